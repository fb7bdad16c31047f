// The book builder (see XEL_BookBuilder.h).
#include "XEL_BookBuilder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "XELStringUtils.h"
#include "XEL_BookStreams.h"
#include "XEL_BookWrite.h"
#include "XEL_BuildStreams.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_Import.h"
#include "XEL_LibraryFile.h"
#include "XEL_Options.h"
#include "XEL_TextAtom.h"

namespace {

constexpr std::int32_t kPreviewLineUnits = 256;
constexpr std::uint32_t kPreviewLineLimit = 300;
constexpr std::int32_t kStyleStanza = 8;
constexpr std::int32_t kStyleLinkOff = 9;

bool IsParagraphEnd(const XELImportItem* item) {
  return item->kind == kXELItemLineBreak || item->kind == kXELItemEndOfPart;
}

// Picture kinds that may become pictures of the book.
bool IsBookPictureKind(std::uint8_t kind) {
  switch (kind) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 15:
      return true;
    default:
      return false;
  }
}

// Thrown from a progress step when the host reports a cancel.
struct BuildCancelled {};

// The attribute switches in the order they are brought up to date.
enum State { kBold, kItalic, kUnderline, kStrike, kStanza, kLink, kStates };

class Builder {
 public:
  Builder(XELImport& engine, XELBookBuildJob& job, XELBookBuildHost& host) : e_(engine), job_(job), host_(host) {}

  XELBookBuildResult Run();
  void Abandon() { out_.Abandon(); }

 private:
  void SetFill(std::int32_t value);
  void Progress(std::int64_t i, std::int64_t n);
  void Walk();
  void PutText(std::u16string_view text);
  void PutSpaces(std::uint32_t count);
  void BringStates();
  void PutNumber(std::int32_t type, std::uint32_t value);
  void LineItem(XELImportLine& line);
  void Control(const XELImportItem& item);
  void Picture(XELImportImage& picture);
  void StartLink(const XELWideString& name);
  bool WriteImages();
  void PreviewLines(XELOpt& record);
  XELBookBuildResult Fail(const char* key);

  XELImport& e_;
  XELBookBuildJob& job_;
  XELBookBuildHost& host_;
  XELBookWriter out_;
  std::int32_t fill_ = 0;
  std::int32_t width_ = 0;

  XELTextAtomWrite writer_;
  std::vector<std::int64_t> paragraphs_{0};
  std::vector<std::int64_t> rawParagraphs_{0};
  XELOpt options_;
  XELOpt* headings_ = nullptr;
  bool wanted_[kStates] = {};
  bool written_[kStates] = {};
  std::uint32_t linkTarget_ = 0;
  const XELImportLine* previousLine_ = nullptr;
  std::int64_t pieces_ = 0;
  std::int64_t letters_ = 0;
  std::int32_t pictures_ = 0;
  std::u16string scratch_;
};

void Builder::SetFill(std::int32_t value) {
  fill_ = value;
  host_.SetFileFill(value);
  // The window has just let its messages run: a Cancel among them ends the
  // book here (the unfinished file goes with the writer).
  if (value >= 0 && host_.Cancelled()) throw BuildCancelled();
}

void Builder::Progress(std::int64_t i, std::int64_t n) {
  if (n <= 0) return;
  auto value = static_cast<std::int32_t>(i * width_ / n);
  if (value != fill_) SetFill(value);
}

void Builder::PutNumber(std::int32_t type, std::uint32_t value) {
  std::uint8_t bytes[4];
  std::int32_t count = value < 0x100u ? 1 : value < 0x10000u ? 2 : value < 0x1000000u ? 3 : 4;
  for (std::int32_t k = 0; k < count; ++k) bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
  writer_.Put(kAtomObject, type, count, bytes);
}

void Builder::BringStates() {
  for (int s = kBold; s <= kStrike; ++s) {
    if (wanted_[s] == written_[s]) continue;
    writer_.Put(kAtomStyle, 2 * s + (wanted_[s] ? 0 : 1), 0, nullptr);
    written_[s] = wanted_[s];
  }
  if (wanted_[kStanza] != written_[kStanza]) {
    // Verse has no closing style: it ends with its paragraph.
    if (wanted_[kStanza]) writer_.Put(kAtomStyle, kStyleStanza, 0, nullptr);
    written_[kStanza] = wanted_[kStanza];
  }
  if (wanted_[kLink] != written_[kLink]) {
    if (wanted_[kLink])
      PutNumber(kAtomObjectLink, linkTarget_);
    else
      writer_.Put(kAtomStyle, kStyleLinkOff, 0, nullptr);
    written_[kLink] = wanted_[kLink];
  }
}

void Builder::PutSpaces(std::uint32_t count) {
  if (count >= 1)
    writer_.Put(kAtomSpaces, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(count, 0x7FFFFFFF)), nullptr);
}

void Builder::PutText(std::u16string_view text) {
  BringStates();
  const auto length = static_cast<std::int32_t>(text.size());
  letters_ += length;
  if (pieces_ == 0) {
    // A paragraph's first piece starts with a tab; it is not counted as a letter.
    scratch_.assign(1, u'\t');
    scratch_.append(text);
    writer_.Put(kAtomText, 0, static_cast<std::int32_t>(scratch_.size()), scratch_.data());
  } else {
    writer_.Put(kAtomText, 0, length, text.data());
  }
  ++pieces_;
}

void Builder::LineItem(XELImportLine& line) {
  if (line.paragraphStart != 0) {
    if (previousLine_ != nullptr && previousLine_->heading != 0) {
      auto id = static_cast<std::uint32_t>(paragraphs_.size() - 1);
      headings_->SetInt(id, static_cast<std::int32_t>(std::min<std::int64_t>(pieces_, 0x7FFFFFFF)));
    }
    const auto position = static_cast<std::int64_t>(writer_.position);
    if (paragraphs_.back() < position) {
      paragraphs_.push_back(position);
      pieces_ = 0;
    }
    previousLine_ = &line;
  }
  wanted_[kStanza] = line.verse != 0;
}

void Builder::StartLink(const XELWideString& name) {
  XELImportUrl* url = e_.FindLinkTarget(name);
  if (url == nullptr) return;
  // The target is the line that holds the anchor; a part boundary before any
  // line means the anchor has no line of its own.
  for (const XELImportItem* it = url->token; it != nullptr; it = it->prev) {
    if (it->kind == kXELItemEndOfPart) return;
    if (const XELImportLine* line = it->Line()) {
      linkTarget_ = static_cast<std::uint32_t>(line->index);
      wanted_[kLink] = true;
      return;
    }
  }
}

void Builder::Control(const XELImportItem& item) {
  switch (item.value) {
    case kXELCodeBoldOn:
    case kXELCodeBoldOff:
      wanted_[kBold] = item.value == kXELCodeBoldOn;
      break;
    case kXELCodeItalicOn:
    case kXELCodeItalicOff:
      wanted_[kItalic] = item.value == kXELCodeItalicOn;
      break;
    case kXELCodeUnderlineOn:
    case kXELCodeUnderlineOff:
      wanted_[kUnderline] = item.value == kXELCodeUnderlineOn;
      break;
    case kXELCodeStrikeOn:
    case kXELCodeStrikeOff:
      wanted_[kStrike] = item.value == kXELCodeStrikeOn;
      break;
    case kXELCodeStanzaOn:
    case kXELCodeStanzaOff:
      wanted_[kStanza] = item.value == kXELCodeStanzaOn;
      break;
    case kXELCodeLinkOn:
      StartLink(item.text.Wide());
      break;
    case kXELCodeLinkOff:
      wanted_[kLink] = false;
      break;
    default:
      break;
  }
}

void Builder::Picture(XELImportImage& picture) {
  if (picture.pictureNumber == -1) {
    if (picture.kind == 0) picture.kind = XELImport::FileKindOfName(picture.name);
    if (IsBookPictureKind(picture.kind)) {
      if (picture.data == nullptr || picture.size <= 0)
        picture.pictureNumber = -2;
      else if (host_.CheckPicture(picture))
        picture.pictureNumber = pictures_++;
      // A refused picture stays unnumbered and is checked at its next reference.
    }
  }
  if (picture.pictureNumber >= 0) PutNumber(kAtomObjectPicture, static_cast<std::uint32_t>(picture.pictureNumber));
}

void Builder::Walk() {
  // The paragraph arrays are sized once from the counts: grown by doubling
  // they would hold up to twice the room, and the old and new arrays at once,
  // while all the tokens are still alive.
  std::int64_t n = 0;
  std::size_t starts = 0;
  std::size_t ends = 0;
  for (const XELImportItem* item = e_.firstItem; item != nullptr; item = item->next) {
    ++n;
    if (item->kind == kXELItemLineBreak || item->kind == kXELItemEndOfPart) {
      ++ends;
    } else if (const XELImportLine* line = item->Line(); line != nullptr && line->paragraphStart != 0) {
      ++starts;
    }
  }
  // Each with its first entry and the end of the text.
  paragraphs_.reserve(paragraphs_.size() + starts + 1);
  rawParagraphs_.reserve(rawParagraphs_.size() + ends + 1);
  std::int64_t i = 0;
  for (XELImportItem* item = e_.firstItem; item != nullptr; item = item->next, ++i) {
    Progress(i, n);
    switch (item->kind) {
      case kXELItemWord:
        if (!item->text.IsEmpty()) PutText(item->text.View());
        PutSpaces(item->SpacesAfter());
        break;
      case kXELItemSpace:
        PutSpaces(item->value);
        break;
      case kXELItemLineBreak:
      case kXELItemEndOfPart:
        std::fill(std::begin(written_), std::end(written_), false);
        writer_.Put(kAtomParagraphEnd, 0, 0, nullptr);
        rawParagraphs_.push_back(static_cast<std::int64_t>(writer_.position));
        break;
      case kXELItemLineMarker:
        if (XELImportLine* line = item->Line()) LineItem(*line);
        break;
      case kXELItemControl:
        Control(*item);
        break;
      case kXELItemPicture:
        if (XELImportImage* picture = item->Image(); picture != nullptr && picture->pictureNumber != -2)
          Picture(*picture);
        break;
      default:
        break;
    }
  }
}

bool Builder::WriteImages() {
  std::vector<XELBuildPicture> found;
  for (const XELImportImage* p = e_.firstImage; p != nullptr; p = p->next) {
    if (p->pictureNumber < 0) continue;
    if (static_cast<std::int32_t>(found.size()) >= pictures_) break;
    found.push_back({p->pictureNumber, p->width, p->height, p->kind, p->data, p->size, &p->name});
  }
  if (static_cast<std::int32_t>(found.size()) != pictures_) return false;
  XELBuildWriteImages(out_, std::move(found), [this](std::int64_t i, std::int64_t n) { Progress(i, n); });
  SetFill(-1);
  return true;
}

void Builder::PreviewLines(XELOpt& record) {
  XELOpt* lines = record.FindOrAdd(kPubInfoPreviewLines);
  std::u16string line;
  std::uint32_t k = 0;
  for (const XELImportItem* item = e_.firstItem; item != nullptr; item = item->next) {
    if (item->kind == kXELItemWord && !item->text.IsEmpty()) {
      if (!line.empty()) line += u' ';
      if (job_.lookAlikeTable != nullptr)
        line += XELFoldLookAlikes(job_.lookAlikeTable, item->text.Wide()).View();
      else
        line += item->text.View();
      if (line.size() >= static_cast<std::size_t>(kPreviewLineUnits)) {
        line += u" ...";
        // The rest of the paragraph is not shown.
        while (item->next != nullptr && !IsParagraphEnd(item->next)) item = item->next;
      }
    } else if (IsParagraphEnd(item) && !line.empty()) {
      lines->SetText(k++, XELWideString(line));
      line.clear();
      if (k >= kPreviewLineLimit) break;
    }
  }
}

// The name the new book file is given, before it is made unique: the
// source file's name without its extension, or the job's name for a job
// without a file. A job's name is no file name: only a last dot followed by
// a blank-free tail ("text.html") starts an extension there; the clipboard's
// "ClipBoard - 2026.12.17 04-05" is kept whole, time stamp and all.
XELWideString BookBaseName(const XELBookBuildJob& job) {
  if (!job.sourcePath.IsEmpty()) return XELExtractFileNameNoExt(job.sourcePath);
  const std::u16string_view name = job.documentName.View();
  const std::size_t dot = name.find_last_of(u".");
  if (dot == std::u16string_view::npos || name.find_first_of(u" \t", dot) != std::u16string_view::npos)
    return XELExtractFileName(job.documentName);
  return XELExtractFileNameNoExt(job.documentName);
}

XELBookBuildResult Builder::Fail(const char* key) {
  host_.ConsistencyFailure(key);
  out_.Abandon();
  XELBookBuildResult result;
  result.status = XELBookBuildStatus::kInconsistent;
  result.errorKey = key;
  return result;
}

XELBookBuildResult Builder::Run() {
  fill_ = host_.FileFill();
  width_ = std::max(host_.ProgressWidth(), 0);
  XELBookBuildResult result;

  XELWideString fileName = host_.UniqueBookFileName(job_.booksFolder, BookBaseName(job_));
  const XELWideString path(std::u16string(job_.booksFolder.View()) + std::u16string(fileName.View()));
  // The book is written under a name the library does not take for a book
  // and renamed when it is complete, so that not even a crash leaves a
  // half-written ".qlb" for the next scan of the books folder.
  const XELWideString temporary = XELChangeFileExt(path, XELWideString(u".tmp"));
  if (!out_.Begin(temporary, job_.level, job_.cacheBytes)) return result;
  out_.Container().SetSyncCommits(job_.durable);
  // A scratch book is read once, at once: its streams are stored as they
  // are, not coded while the window waits for the page. The container
  // keeps the job's level, the one the window shows.
  if (!job_.durable) out_.SetStreamLevel(0);

  {
    XELBuildStreamScope text(out_, kStreamText, out_.Level());
    writer_.stream = text.Get();
    writer_.position = 0;
    headings_ = options_.FindOrAdd(kBuildOptHeadings);
    Walk();
    const auto end = static_cast<std::int64_t>(writer_.position);
    if (paragraphs_.back() < end) paragraphs_.push_back(end);
    if (rawParagraphs_.back() < end) rawParagraphs_.push_back(end);
    writer_.stream = nullptr;
    text.Close();
  }
  SetFill(-1);

  try {
    out_.WriteIndex(kStreamIndex, paragraphs_);
  } catch (const XELBookWriteError&) {
    return Fail("ErrSys2");
  }
  try {
    out_.WriteIndex(kStreamIndexRaw, rawParagraphs_);
  } catch (const XELBookWriteError&) {
    return Fail("ErrSys3");
  }
  // Eight bytes a line, written now: the original's copy and the book's
  // last streams, where the import reaches its peak, need none of them.
  std::vector<std::int64_t>().swap(paragraphs_);
  std::vector<std::int64_t>().swap(rawParagraphs_);
  if (pictures_ >= 1 && !WriteImages()) return Fail("ErrSys4");

  bool hasOriginal = false;
  if (!job_.originalPath.IsEmpty()) hasOriginal = XELBuildWriteOriginal(out_, job_.originalPath);

  XELBuildCompleteOptions(options_, e_.shortLines, e_.longLines, e_.languageFlag);
  {
    XELBuildStreamScope f(out_, kStreamOptions, out_.Level());
    XELOpt::WriteToContainer(options_, *f, 0);
    f.Close();
  }

  XELOpt record;
  XELBuildRecordInput input;
  input.sourcePath = job_.sourcePath;
  input.documentName = job_.documentName;
  input.fileSize = job_.fileSize;
  input.fileDate = job_.fileDate;
  input.letters = letters_;
  input.level = job_.level;
  input.rightToLeftMode = job_.rightToLeftMode;
  input.hasOriginal = hasOriginal;
  input.now = XELBuildNowText();
  XELBuildPubInfo(record, input);
  if (letters_ >= kBuildShortBookLetters) PreviewLines(record);
  {
    XELBuildStreamScope f(out_, kStreamPubInfo, job_.durable ? kBuildPubInfoLevel : out_.Level());
    XELOpt::WriteToContainer(record, *f, 0);
    f.Close();
  }
  out_.Finish();
  if (!XELMoveFile(temporary, path)) {
    XELDeleteFile(temporary);
    throw XELBookBuildError("the new book cannot be put in its place");
  }

  XELBuildDecideText(job_.currentAuthor, (job_.currentFlags & 1u) != 0, e_.author);
  XELBuildDecideText(job_.currentTitle, (job_.currentFlags & 2u) != 0, e_.bookTitle);
  if ((job_.currentFlags & 4u) != 0)
    XELBuildDecideText(job_.currentSeries, true, e_.series);
  else
    job_.currentSeries = e_.series;

  XELImportedBook book;
  book.path = path;
  book.author = job_.currentAuthor;
  book.title = job_.currentTitle;
  book.series = job_.currentSeries;
  book.language = e_.language;
  book.comments = e_.annotation;
  book.headerAuthor = e_.headerAuthor != 0;
  result.record = host_.AddImportedBook(book);
  result.status = XELBookBuildStatus::kBuilt;
  result.path = path;
  return result;
}

}  // namespace

bool XELBookBuildHost::CheckPicture(XELImportImage& picture) {
  return picture.data != nullptr && picture.size > 0;
}

XELWideString XELBookBuildHost::UniqueBookFileName(const XELWideString& booksFolder, const XELWideString& baseName) {
  std::u16string base(XELMakeValidFileName(baseName).View());
  if (base.empty()) base = u"book";
  std::u16string name = base + u".qlb";
  for (std::int32_t n = 2; XELPathExists(XELWideString(std::u16string(booksFolder.View()) + name)); ++n)
    name = base + u" (" + std::u16string(XELWideString::FromAnsiString(std::to_string(n)).View()) + u").qlb";
  return XELWideString(name);
}

XELBookBuildResult XELBuildBook(XELImport& engine, XELBookBuildJob& job, XELBookBuildHost& host) {
  Builder builder(engine, job, host);
  try {
    return builder.Run();
  } catch (const BuildCancelled&) {
    builder.Abandon();
    XELBookBuildResult result;
    result.status = XELBookBuildStatus::kCancelled;
    return result;
  }
}
