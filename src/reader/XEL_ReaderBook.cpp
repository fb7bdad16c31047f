#include "XEL_ReaderBook.h"

#include <ctime>

#include "XEL_BookObject.h"
#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_DefaultSettings.h"
#include "XEL_LibraryFile.h"
#include "XEL_Settings.h"

namespace {

// Widths in the "Images" table: u16 width, u16 height, u8 kind, u32 length,
// u16 name length.
constexpr std::uint64_t kPictureEntryBytes = 11;
constexpr std::uint64_t kPictureTableStart = 8;

}  // namespace

XELWideString XELBookFileName(const XELWideString& path) {
  std::u16string_view p = path.View();
  std::size_t cut = p.find_last_of(u"/\\");
  return XELWideString(cut == std::u16string_view::npos ? p : p.substr(cut + 1));
}

XELReaderBook::XELReaderBook(XELRenderParag& layout)
    : engine(layout),
      options(layout.BookOptions),
      paragraphIndex(layout.ParagraphIndex),
      lineIndex(layout.LineIndex),
      bookmarks(layout.Bookmarks),
      pictures(layout.Pictures),
      edits(layout.EditedParagraphs) {}

XELReaderBook::~XELReaderBook() {
  Release();
}

void XELReaderBook::LoadIndex(XELContainerOpenedFile& stream, XELParagInfo& list) {
  XELLoadIndex(stream, list);
}

void XELReaderBook::LoadPictures(XELContainerOpenedFile& stream, XELImageList& list) {
  list.Clear();
  std::uint64_t size = stream.Size();
  if (size < 4) return;
  std::int32_t count = static_cast<std::int32_t>(stream.ReadDWord(0));
  std::uint64_t dataOffset = size >= 8 ? stream.ReadDWord(4) : 0;
  std::uint64_t p = kPictureTableStart;
  std::uint64_t q = dataOffset;
  // A table that claims more than fits before the data ends early: every
  // check is against bytes that are there, never against the count.
  for (std::int32_t i = 0; i < count; ++i) {
    if (p + kPictureEntryBytes > dataOffset) break;
    auto at = static_cast<std::int64_t>(p);
    std::uint16_t width = stream.ReadWord(at);
    std::uint16_t height = stream.ReadWord(at + 2);
    std::uint8_t kind = stream.ReadByte(at + 4);
    std::uint32_t length = stream.ReadDWord(at + 5);
    std::uint16_t nameLength = stream.ReadWord(at + 9);
    p += kPictureEntryBytes;
    if (p + 2ull * nameLength > dataOffset || q + length > size) break;
    XELImageListObject& picture = list.Append();
    picture.width = width;
    picture.height = height;
    picture.kind = kind;
    picture.position = static_cast<std::int64_t>(q);
    picture.size = length;
    if (nameLength > 0) {
      std::u16string name(nameLength, u'\0');
      stream.Read(name.data(), 2 * nameLength, static_cast<std::int64_t>(p));
      picture.name = XELWideString(name);
    }
    p += 2ull * nameLength;
    q += length;
  }
  list.BuildIndex();
}

void XELReaderBook::TakeBookmarks(XELOpt& options, XELBookmark& bookmarks) {
  // The bookmarks live in the reader until the position is saved, which
  // writes them back.
  XELTakeBookmarks(options, bookmarks);
}

XELOpenBookResult XELReaderBook::Open(XELLibraryFile& book, std::function<void()> onRelease) {
  Release();
  // The name is kept whatever becomes of the opening: the next start tries
  // this book again.
  lastBookName = XELBookFileName(book.path);

  book.AddRef();
  referenced_ = &book;
  container = book.container.get();
  opened = book.securityContext != nullptr;
  if (container == nullptr || !opened) {
    DropReference();
    container = nullptr;
    opened = false;
    return XELOpenBookResult::NotABook;
  }
  book.PrepareRead([this, onRelease = std::move(onRelease)](XELLibraryFile*) {
    // The library takes the book file back: the reference is no longer ours
    // to give back, and the container with its opened streams goes.
    waiter_ = nullptr;
    referenced_ = nullptr;
    textStream = nullptr;
    imagesStream = nullptr;
    engine.TextStream = nullptr;
    container = nullptr;
    security = nullptr;
    opened = false;
    if (onRelease) onRelease();
  });
  waiter_ = book.waiters != nullptr ? book.waiters->last : nullptr;
  security = book.securityContext;
  if (security == nullptr) {
    DropReference();
    return XELOpenBookResult::NoSecurity;
  }

  try {
    textStream = container->OpenFile(kStreamText, kBookRootFolder, security);
    imagesStream = nullptr;
    if (container->FileExists(kStreamImages, kBookRootFolder))
      imagesStream = container->OpenFile(kStreamImages, kBookRootFolder, security);
  } catch (...) {
    DropReference();
    return XELOpenBookResult::Corrupt;
  }

  try {
    textSize = textStream->Size();
    textStart = 0;
    textEnd = static_cast<std::int32_t>(static_cast<std::uint32_t>(textSize));
    {
      // Both indexes are read whole: announced first, their clusters are
      // decoded side by side on the container's workers while this thread
      // sums the first, instead of one after another as it reaches them.
      XELScopedStream paragraphs(*container, container->OpenFile(kStreamIndex, kBookRootFolder, security));
      XELScopedStream lines(*container, container->OpenFile(kStreamIndexRaw, kBookRootFolder, security));
      paragraphs->ExpectReadThrough();
      lines->ExpectReadThrough();
      LoadIndex(*paragraphs, paragraphIndex);
      paragraphs.Close();
      LoadIndex(*lines, lineIndex);
      lines.Close();
    }
    pictures.Clear();
    if (imagesStream != nullptr) LoadPictures(*imagesStream, pictures);
    {
      XELScopedStream s(*container, container->OpenFile(kStreamOptions, kBookRootFolder, security));
      XELOpt::ReadFromContainer(options, *s, 0);
      s.Close();
    }
    TakeBookmarks(options, bookmarks);
    edits.ClearChildren();
    if (const XELOpt* e = options.Find(kBookOptEdits)) edits.Assign(*e);
  } catch (...) {
    DropReference();
    return XELOpenBookResult::LoadFailed;
  }
  engine.TextStream = textStream;
  engine.TextSize = textSize;
  record = &book;
  return XELOpenBookResult::Opened;
}

void XELReaderBook::DropReference() {
  // The streams go with the container when ours is the last reference; with
  // another holder they must be given back one by one.
  if (container != nullptr) {
    for (XELContainerOpenedFile** f : {&textStream, &imagesStream}) {
      if (*f == nullptr) continue;
      XELContainerOpenedFile* stream = *f;
      *f = nullptr;
      try {
        container->CloseFile(stream);
      } catch (...) {
        // The reference goes back all the same.
      }
    }
  }
  textStream = nullptr;
  imagesStream = nullptr;
  engine.TextStream = nullptr;
  engine.TextSize = 0;
  if (waiter_ != nullptr) {
    // Unregistered silently: the callback would close the book from inside
    // the opening or the release.
    waiter_->callback = nullptr;
    delete waiter_;
    waiter_ = nullptr;
  }
  if (referenced_ != nullptr) {
    XELLibraryFile* book = referenced_;
    referenced_ = nullptr;
    book->Release();
  }
  container = nullptr;
  opened = false;
  security = nullptr;
}

void XELReaderBook::Release() {
  DropReference();
  record = nullptr;
  autoReadUsed = false;
  speedMeasuring = false;
  textStart = 0;
  textEnd = 0;
  textSize = 0;
  engine.ScreenLines.Clear();
  engine.WaveLines.Clear();
  engine.Clear();
}

void XELReaderBook::SavedPosition(std::int64_t& position, std::int32_t& subPosition) const {
  position = XELBookReadingPosition(options);
  subPosition = options.GetInt(kBookOptSubPosition, kSubPositionDefault);
}

std::int32_t XELReaderBook::SubPositionY(std::int32_t subPosition, std::int32_t viewHeight) {
  return XELSubPositionY(subPosition, viewHeight);
}

void XELReaderBook::PlaceFirstLayout() {
  SavedPosition(engine.OpeningPosition, engine.OpeningSubPosition);
}

void XELReaderBook::GoToSavedPosition() {
  // A settings change that laid nothing out leaves no place for later.
  engine.OpeningPosition = -1;
  if (engine.Measure == nullptr) return;
  std::int64_t position = 0;
  std::int32_t subPosition = 0;
  SavedPosition(position, subPosition);
  engine.GoToPosition(SubPositionY(subPosition, engine.SurfaceHeight), position);
  engine.WaveOffset = 0;
  engine.WaveExtraOffset = 0;
  XELRenderParagObject* first = engine.Paragraphs.first;
  // Moving the first line to its own place lays out the lines around it and
  // builds the lists of lines on screen.
  if (first != nullptr && first->first != nullptr) first->first->MoveTo(first->first->Y, true);
}

void XELReaderBook::ApplyGoToValues(XELOptions& settings) const {
  settings.PageNumberMode = options.GetInt(kBookOptGoToMode, kGoToModeDefault);
  settings.TotalPages = options.GetInt(kBookOptGoToPages, kGoToPagesDefault);
  settings.PageSize = options.GetInt(kBookOptGoToPageSize, kGoToPageSizeDefault);
}

bool XELReaderBook::SavePosition(std::int64_t position, std::int32_t subPosition, const XELOptions& settings,
                                 const std::string& lastRead, std::int32_t percent, std::int32_t streamLevel) {
  // A record the library marked missing has taken its book file back.
  if (record == nullptr || container == nullptr || record->missing) return false;
  // Marking the record missing on a failure below runs the release
  // callback, which may close this book: keep what the edit needs.
  XELLibraryFile* book = record;
  options.SetInt64(kBookOptPosition, position);
  options.SetInt(kBookOptSubPosition, subPosition);
  options.SetInt(kBookOptGoToMode, settings.PageNumberMode);
  options.SetInt(kBookOptGoToPages, settings.TotalPages);
  options.SetInt(kBookOptGoToPageSize, settings.PageSize);
  // The book's own view values; its speed only when the user read it with
  // automatic reading, so that a book merely looked into keeps its pace.
  XELDefaultSettings::StoreBookValues(settings, options, autoReadUsed);
  if (XELOpt* old = options.Find(kBookOptBookmarks)) delete old;
  if (bookmarks.count > 0) {
    XELOpt* list = options.FindOrAdd(kBookOptBookmarks);
    std::uint32_t n = 0;
    for (XELBookmarkObject* b = bookmarks.first; b != nullptr; b = b->next) {
      std::u16string_view text = b->text.View();
      std::string value(4 + 2 * text.size(), '\0');
      auto pos = static_cast<std::uint32_t>(b->position);
      for (int k = 0; k < 4; ++k) value[static_cast<std::size_t>(k)] = static_cast<char>(pos >> (8 * k));
      for (std::size_t k = 0; k < text.size(); ++k) {
        value[4 + 2 * k] = static_cast<char>(text[k] & 0xFF);
        value[5 + 2 * k] = static_cast<char>(text[k] >> 8);
      }
      list->SetBlob(n++, value.data(), static_cast<std::uint32_t>(value.size()));
    }
  }
  if (XELOpt* old = options.Find(kBookOptEdits)) delete old;
  if (edits.ChildCount() > 0) options.FindOrAdd(kBookOptEdits)->Assign(edits);

  book->SetPercent(percent >= 0 ? percent : XELPercentRead(position, textSize));
  book->SetLastRead(lastRead);
  // The library lists the book with the direction it was last read in.
  if (const bool rtl = settings.GetRightToLeft() != 0; !book->missing && book->rightToLeft != rtl) {
    book->rightToLeft = rtl;
    book->modified = true;
  }
  bool written = false;
  book->BeginUpdate(false);
  if (!book->missing) {
    try {
      auto level = static_cast<std::uint8_t>(XELBookCompressionLevel(streamLevel));
      XELContainer& c = *book->container;
      XELScopedStream s(c, c.CreateFile(kStreamOptions, kBookRootFolder, level, book->securityContext));
      XELOpt::WriteToContainer(options, *s, 0);
      s.Close();
      written = true;
      // Percent, date, direction and reading time reach the book's own
      // record in the same edit.
      book->SavePubInfo();
    } catch (...) {
      book->SetMissing(true);
      written = false;
    }
    if (!book->missing) book->EndUpdate();
    written = written && !book->missing;
  }
  // The bookmarks stay the reader's; the record gets them again at the next
  // save.
  if (XELOpt* list = options.Find(kBookOptBookmarks)) delete list;
  return written;
}

std::string XELReaderBook::NowText() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d  %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::int32_t XELReaderBook::CompressionLevel() const {
  return container != nullptr ? container->Level() : -1;
}
