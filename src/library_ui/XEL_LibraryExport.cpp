/*
 * Chooses books for an export by setting work marks on them, then copies original files out of the
 * books' containers or writes an index of the marked books, as an HTML table or through the
 * collection database writer. The index exports read those marks, so marking has to come first.
 * Both walk the marked books before the target path is used, which is where stop requests,
 * progress calls and preview building happen, so a stopped run leaves the target as it was. The
 * HTML page then streams through a buffer into a temporary file that replaces the target at the
 * end. The copy of an original takes one book per call and does not look at the marks.
 */
#include "XEL_LibraryExport.h"

#include <algorithm>
#include <memory>

#include "XEL_BookStreams.h"
#include "XEL_CollectionDatabase.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_MarkupTables.h"
#include "XEL_Options.h"
#include "XEL_Timing.h"
#include "XEL_XML.h"
#include "platform/win/win_file.h"
#include "platform/win/win_text.h"

namespace {

// A decimal text of digits only; 0 for anything else.
std::int64_t DecimalOf(const std::string& text) {
  // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the loop needs no overflow
  // check. Longer texts give 0, even if they are mostly leading zeros.
  if (text.empty() || text.size() > 18) return 0;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string Utf8(const XELWideString& s) {
  return win::Utf16ToUtf8(s.View());
}

// A book without a collection counts as belonging to the main one.
bool MainOrFolder(const XELLibraryFile& b) {
  const std::int32_t kind = b.collection != nullptr ? b.collection->kind : XELLibraryCollection::kMain;
  return kind == XELLibraryCollection::kMain || kind == XELLibraryCollection::kOutsideFolder;
}

// The fixed pieces of the page.
constexpr std::string_view kHead =
    "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
    "<title>Untitled Document</title>\r\n</head>\r\n\r\n<body>\r\n<table width=\"";
constexpr std::string_view kTableOpenEnd = "\" border=\"1\">\r\n";
constexpr std::string_view kRowStart = "  <tr>\r\n";
constexpr std::string_view kRowEnd = "  </tr>\r\n";
constexpr std::string_view kHeadingStart = "    <th width=\"";
constexpr std::string_view kHeadingMiddle = "\" scope=\"col\">";
constexpr std::string_view kHeadingEnd = "</th>\r\n";
constexpr std::string_view kEmptyHeadingEnd = "&nbsp;</th>\r\n";
constexpr std::string_view kCellStart = "    <td>";
constexpr std::string_view kCellEnd = "</td>\r\n";
constexpr std::string_view kIdPrefix = "ID=";
constexpr std::string_view kEmptyCell = "    <td>&nbsp;</td>\r\n";
constexpr std::string_view kFootStart = "</table>\r\n<p>Velloquintarium Professional ";
constexpr std::string_view kFootEnd = "</p>\r\n</body>\r\n</html>\r\n";
// Appears only in the ID row. The preview cells come from PreviewText, since XELHtmlIndexCellText
// returns an empty text for this id.
constexpr std::int32_t kPreviewColumnId = 32;
constexpr std::int32_t kPreviewLineLimit = 16;

// The page's pieces go out through a small buffer, so that no copy of the
// whole page is ever held.
class PageSink {
 public:
  // Keeps a reference to the function, not a copy, so the function has to outlive the sink.
  explicit PageSink(const std::function<void(std::string_view)>& write) : write_(write) {}
  // Does not flush: whatever is still buffered is lost unless the user of the sink calls Flush at
  // the end.
  ~PageSink() = default;
  void Bytes(std::string_view bytes) {
    buffer_ += bytes;
    // Tested after appending, so the buffer can pass 1 MiB by the length of one piece.
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  void Text(std::u16string_view text) {
    XELHtmlIndexAppendUtf8(buffer_, text);
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  void Number(std::int64_t n) { Bytes(std::to_string(n)); }
  void Flush() {
    if (!buffer_.empty()) write_(buffer_);
    buffer_.clear();
  }

 private:
  const std::function<void(std::string_view)>& write_;
  std::string buffer_;
};

std::u16string PreviewText(const XELLibraryFile& book) {
  std::u16string joined;
  std::int32_t taken = 0;
  for (const auto& line : book.previewLines) {
    // Skipped before the limit is tested, so null and empty lines do not use up any of the 16
    // places.
    if (line == nullptr || line->text.IsEmpty()) continue;
    if (taken == kPreviewLineLimit) break;
    // XELHtmlIndexEscape later drops the CR and turns the LF into a break: lines "A", "" and "B"
    // join as "A\r\nB" and show as "A<br>B".
    if (taken > 0) joined += u"\r\n";
    joined += line->text.View();
    ++taken;
  }
  return joined;
}

// Walks the chosen books in the library's order; false when stopped.
bool WalkChosen(XELLibrary& library, const XELIndexExportRun& run,
                const std::function<void(std::int32_t k, XELLibraryFile& book)>& each) {
  std::int32_t n = 0;
  // Counted in a pass of its own because beforeBook receives the total along with the zero-based
  // position, from the first book on.
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook) n += b->workMark ? 1 : 0;
  std::int32_t k = 0;
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook) {
    if (!b->workMark) continue;
    if (run.stopRequested && run.stopRequested()) return false;
    if (run.beforeBook) run.beforeBook(k, n, *b);
    // Lines that exist already are kept, and a missing book is left without a preview.
    if (run.createPreviews && b->previewLineCount == 0 && !b->missing) b->BuildPreviewLines();
    if (each) each(k, *b);
    ++k;
  }
  // Cancel pressed while the last book was handled still counts.
  return !(run.stopRequested && run.stopRequested());
}

}  // namespace

std::int32_t XELMarkExportBooks(XELLibrary& library, XELExportChoice choice, bool persistentSelection,
                                const XELLibraryCollection* collection) {
  library.ClearProcessedMarks();
  std::int32_t count = 0;
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook) {
    const bool chosen = persistentSelection ? b->marked : b->listed && b->selected;
    if (!chosen) continue;
    // Inside this switch "continue" goes on to the next book and leaves this one unmarked, while
    // "break" leads to the marking below.
    switch (choice) {
      case XELExportChoice::kBooks:
        // The limit to the main collection and outside folders applies only to selected rows;
        // persistent marks can bring in books of other kinds.
        if (b->missing || (!persistentSelection && !MainOrFolder(*b))) continue;
        break;
      case XELExportChoice::kOriginals:
        if (b->missing || b->hasOriginal == 0 || (!persistentSelection && !MainOrFolder(*b))) continue;
        break;
      case XELExportChoice::kIndex:
        // Missing books stay in: an index can list a book whose file is not there.
        break;
      case XELExportChoice::kCollection:
        // Compared by address, so a null collection picks the books that have none.
        if (b->collection != collection) continue;
        break;
    }
    b->workMark = true;
    ++count;
  }
  return count;
}

std::int64_t XELExportAmount(const XELLibraryFile& book, bool originals) {
  const std::int64_t first = DecimalOf(originals ? book.fileSizeText : book.letterCountText);
  // Falls back to the book size when the preferred text is empty, zero or not pure digits: "" with
  // a book size of "5120" gives 5120, and "1,024" also counts as unreadable. The result is 0 when
  // neither can be read.
  return first > 0 ? first : DecimalOf(book.bookSizeText);
}

// --- Original files --------------------------------------------------------------------

XELOriginalNameSettings XELOriginalNameSettings::FromLibraryOptions(const XELOpt& options) {
  XELOriginalNameSettings s;
  s.nameTemplate = options.GetText(5, s.nameTemplate);
  s.maximumLength = options.GetInt(12, s.maximumLength);
  s.transliterate = options.GetBool(13, s.transliterate);
  s.underscores = options.GetBool(14, s.underscores);
  return s;
}

// Returns the extension with its dot, or an empty text. For "books.zip | dir/a.fb2" the part after
// the bar is "dir/a.fb2", the part after the separator "a.fb2", and the result ".fb2".
XELWideString XELOriginalExtension(const XELWideString& fileName) {
  std::u16string_view name = fileName.View();
  if (const std::size_t bar = name.find(u" | "); bar != std::u16string_view::npos) name = name.substr(bar + 3);
  if (const std::size_t sep = name.find_last_of(u"/\\"); sep != std::u16string_view::npos) name = name.substr(sep + 1);
  const std::size_t dot = name.rfind(u'.');
  // The length includes the dot, so at most 15 characters may follow it. A dot at the very end
  // gives no extension.
  if (dot == std::u16string_view::npos || dot + 1 == name.size() || name.size() - dot > 16) return {};
  for (char16_t c : name.substr(dot + 1)) {
    const bool plain =
        (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_';
    if (!plain) return {};
  }
  return XELWideString(std::u16string(name.substr(dot)));
}

XELOriginalResult XELExportOriginalFile(XELLibraryFile& book, const XELWideString& folder,
                                        const XELOriginalNameSettings& names, XELWideString* written) {
  if (book.missing) return XELOriginalResult::kSkipped;
  if (book.collection != nullptr && book.collection->kind == XELLibraryCollection::kOutsideIndex)
    return XELOriginalResult::kSkipped;
  // One reference for the copy, given back on every path.
  struct Reference {
    // Declared before the stream's closer, and locals are destroyed in reverse order, so the
    // stream is closed before the reference is given back.
    explicit Reference(XELLibraryFile& b) : book(b) { book.AddRef(); }
    ~Reference() {
      if (book.openCount > 0) book.Release();
    }
    XELLibraryFile& book;
  } reference(book);
  if (book.container == nullptr || book.securityContext == nullptr) return XELOriginalResult::kSkipped;
  book.PrepareRead({});
  if (!book.readPrepared) return XELOriginalResult::kSkipped;
  XELContainer& container = *book.container;
  XELContainerOpenedFile* stream = nullptr;
  try {
    if (!container.FileExists(kStreamOriginal, kBookRootFolder)) return XELOriginalResult::kSkipped;
    stream = container.OpenFile(kStreamOriginal, kBookRootFolder, book.securityContext);
  } catch (...) {
    // Trouble in finding or opening the stream counts as skipped; kFailed is kept for problems
    // with the target name, the output file or the copying.
    return XELOriginalResult::kSkipped;
  }
  struct Closer {
    ~Closer() {
      // An exception leaving a destructor would end the program, so a failed close is swallowed
      // here.
      try {
        container.CloseFile(stream);
      } catch (...) {
      }
    }
    XELContainer& container;
    XELContainerOpenedFile* stream;
  } closer{container, stream};
  const std::uint64_t size = stream->Size();
  // Returns before a name is chosen or a folder made, so an empty original leaves nothing on disk.
  if (size == 0) return XELOriginalResult::kEmpty;
  const XELWideString path =
      book.MakeFileNameFromTemplate(XELIncludeTrailingBackslash(folder), XELOriginalExtension(book.fileName),
                                    names.underscores, names.transliterate, names.maximumLength, names.nameTemplate);
  if (path.IsEmpty()) return XELOriginalResult::kFailed;
  XELForceDirectories(XELExtractFilePath(path));
  // Never over a file that appeared since the name was chosen.
  win::FileHandle h = win::Files().Open(Utf8(path), win::FileAccess::ReadWrite, win::FileDisposition::CreateNew);
  // Nothing is removed here: a file found under this name is not ours.
  if (h == win::INVALID_HANDLE_VALUE) return XELOriginalResult::kFailed;
  bool ok = true;
  try {
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, kOriginalPieceSize)));
    stream->ExpectReadThrough();
    // Steps by the whole piece even after a short last one, which merely carries the position past
    // the end. With a piece size P and a size of 2.5 P the reads are P, P and 0.5 P, and the loop
    // ends at 3 P.
    for (std::uint64_t at = 0; ok && at < size; at += piece.size()) {
      const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(kOriginalPieceSize, size - at));
      stream->Read(piece.data(), count, static_cast<std::int64_t>(at));
      ok = win::Files().Write(h, piece.data(), count) == count;
    }
  } catch (...) {
    ok = false;
  }
  // Close stands first so that it runs even after a failed copy; with the operands swapped the
  // handle would stay open. A failing close also fails the export.
  ok = win::Files().Close(h) && ok;
  if (!ok) {
    // Reached only after this call created the file, so just its own partial copy is deleted.
    win::Files().Remove(Utf8(path));
    return XELOriginalResult::kFailed;
  }
  if (written != nullptr) *written = path;
  return XELOriginalResult::kWritten;
}

// --- Index exports ---------------------------------------------------------------------------

std::u16string XELHtmlIndexEscape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 8);
  for (char16_t c : text) {
    // Line feed and tab have to be tested before the general control test below, which drops the
    // other codes under 32, the CR among them.
    if (c == 10) {
      out += u"<br>";
    } else if (c == 9) {
      out += u' ';
    } else if (c < 32) {
      continue;
    } else if (const char* name = XELEntityNameOfCode(c)) {
      out += u'&';
      for (const char* p = name; *p != 0; ++p) out += static_cast<char16_t>(*p);
      out += u';';
    } else {
      out += c;
    }
  }
  // Runs of blanks become one.
  std::u16string collapsed;
  collapsed.reserve(out.size());
  // Done last so that blanks made from tabs merge too: "a", tab, blank, "b", CR, LF, "c" first
  // becomes "a  b<br>c", then "a b<br>c".
  for (char16_t c : out)
    if (!(c == u' ' && !collapsed.empty() && collapsed.back() == u' ')) collapsed += c;
  return collapsed;
}

void XELHtmlIndexAppendUtf8(std::string& out, std::u16string_view text) {
  win::AppendUtf8(out, text);
}

std::u16string XELHtmlIndexCellText(const XELLibraryFile& book, std::int32_t id,
                                    const std::function<std::u16string(const char* key)>& localized) {
  auto ansi = [](const std::string& t) { return std::u16string(XELWideString::FromAnsiString(t).View()); };
  // Where the page differs from the grid: multi-line texts keep their lines
  // (they become "<br>"), numbers are not grouped, Original is left empty.
  switch (id) {
    case 5:
      return std::u16string(book.category.View());
    case 7:
      return std::u16string(book.comments.View());
    case 20:
      return ansi(book.bookSizeText);
    case 21:
      return ansi(book.fileSizeText);
    case 22:
      return ansi(book.letterCountText);
    case 28:
      return {};
    default:
      if (id < 1 || id > 27) return {};
      // Without a localizer, every key other than "FileCorrupted" gives "Not text".
      return XELCellText(
          book, id, localized ? localized : [](const char* key) -> std::u16string {
            return std::string_view(key) == "FileCorrupted" ? u"Corrupted" : u"Not text";
          });
  }
}

// Scales a width by 15 over the font height, whose sign is ignored: 100 pixels at height -20 give
// 75, and at 13 they give 115. Height 0 returns the width unchanged, which also avoids a division
// by zero.
std::int32_t XELHtmlIndexWidth(std::int32_t pixels, std::int32_t fontHeight) {
  // Widened before negating, because the lowest 32-bit value has no positive counterpart.
  const std::int64_t h = fontHeight < 0 ? -static_cast<std::int64_t>(fontHeight) : fontHeight;
  if (h == 0) return pixels;
  const std::int64_t scaled = static_cast<std::int64_t>(pixels) * 15;
  // floor, also for a negative width
  return static_cast<std::int32_t>(scaled >= 0 ? scaled / h : -((-scaled + h - 1) / h));
}

// Adds up the already rounded column widths, the same numbers the headings show, plus 24 per
// column and 8 for the table. Columns of 100 and 60 at font height 15 give 100 + 60 + 48 + 8 =
// 216.
std::int32_t XELHtmlIndexTableWidth(const XELHtmlIndexLayout& layout) {
  std::int64_t w = 0;
  std::int32_t c = 0;
  for (const XELGridColumn& column : layout.columns) {
    if (column.id == kGridColumnCheck) continue;
    w += XELHtmlIndexWidth(column.width, layout.fontHeight);
    ++c;
  }
  // A width of 0 still makes a preview column; only a negative one turns it off. XELWriteHtmlIndex
  // uses the same test, and the two must agree or the table width will not fit its columns.
  if (layout.previewWidth >= 0) {
    w += XELHtmlIndexWidth(layout.previewWidth, layout.fontHeight);
    ++c;
  }
  return static_cast<std::int32_t>(w + 24 * c + 8);
}

void XELWriteHtmlIndex(const XELHtmlIndexLayout& layout, const std::vector<XELLibraryFile*>& rows,
                       const std::function<void(std::string_view bytes)>& write) {
  PageSink page(write);
  // This one list drives the headings, the ID row and the cells, which keeps them in the same
  // order and number.
  std::vector<const XELGridColumn*> columns;
  for (const XELGridColumn& c : layout.columns)
    if (c.id != kGridColumnCheck) columns.push_back(&c);
  const bool preview = layout.previewWidth >= 0;
  page.Bytes(kHead);
  page.Number(XELHtmlIndexTableWidth(layout));
  page.Bytes(kTableOpenEnd);
  page.Bytes(kRowStart);
  auto heading = [&](std::int32_t width, std::u16string_view caption) {
    page.Bytes(kHeadingStart);
    page.Number(XELHtmlIndexWidth(width, layout.fontHeight));
    page.Bytes(kHeadingMiddle);
    // Captions come from the localisation files: escaped like the cells.
    const std::u16string text = XELHtmlIndexEscape(caption);
    // Tested after escaping, so a caption made only of dropped control characters also gets the
    // non-breaking blank.
    if (text.empty()) {
      page.Bytes(kEmptyHeadingEnd);
    } else {
      page.Text(text);
      page.Bytes(kHeadingEnd);
    }
  };
  for (const XELGridColumn* c : columns) heading(c->width, c->caption.View());
  if (preview) heading(layout.previewWidth, layout.previewHeading);
  page.Bytes(kRowEnd);
  // Depends on the row list alone: the ID row is written even when none of the rows carries a work
  // mark.
  if (!rows.empty()) {
    page.Bytes(kRowStart);
    auto idCell = [&](std::int32_t id) {
      page.Bytes(kCellStart);
      page.Bytes(kIdPrefix);
      page.Number(id);
      page.Bytes(kCellEnd);
    };
    for (const XELGridColumn* c : columns) idCell(c->id);
    if (preview) idCell(kPreviewColumnId);
    page.Bytes(kRowEnd);
  }
  auto cell = [&](const std::u16string& text) {
    if (text.empty()) {
      page.Bytes(kEmptyCell);
      return;
    }
    page.Bytes(kCellStart);
    page.Text(XELHtmlIndexEscape(text));
    page.Bytes(kCellEnd);
  };
  for (XELLibraryFile* book : rows) {
    // The row list sets the order and the work mark decides what is written; a marked book absent
    // from the list does not appear.
    if (book == nullptr || !book->workMark) continue;
    page.Bytes(kRowStart);
    for (const XELGridColumn* c : columns) cell(XELHtmlIndexCellText(*book, c->id, layout.localized));
    if (preview) cell(PreviewText(*book));
    page.Bytes(kRowEnd);
  }
  page.Bytes(kFootStart);
  page.Text(layout.version);
  page.Bytes(kFootEnd);
  // Needed for the tail of the page, since the sink's destructor does not write it.
  page.Flush();
}

// Own failures are thrown as XELIndexExportError, while an exception from produce passes through
// unchanged. In both cases the old target stays until the rename succeeds.
void XELWriteFileReplacing(const XELWideString& path,
                           const std::function<void(const std::function<void(std::string_view)>& write)>& produce) {
  if (path.IsEmpty()) throw XELIndexExportError("no file name");
  const std::string target = Utf8(path);
  // Placed beside the target so that the rename stays within one folder.
  const std::string temporary = target + ".tmp~";
  win::FileSystem& files = win::Files();
  win::FileHandle h = files.Open(temporary, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  if (h == win::INVALID_HANDLE_VALUE) throw XELIndexExportError("the file cannot be created");
  bool ok = true;
  try {
    produce([&](std::string_view bytes) {
      // After a failed write, later pieces are ignored while produce runs to its end; the failure
      // is reported below.
      if (ok && files.Write(h, bytes.data(), static_cast<std::int64_t>(bytes.size())) !=
                    static_cast<std::int64_t>(bytes.size()))
        ok = false;
    });
  } catch (...) {
    files.Close(h);
    files.Remove(temporary);
    throw;
  }
  // Synced before the rename, so that the target's name does not come to stand for data that has
  // not reached the disk.
  ok = ok && files.Sync(h);
  ok = files.Close(h) && ok;
  // A failed write, sync or close skips the rename, and the temporary file is removed.
  if (!ok || !files.Rename(temporary, target, true)) {
    files.Remove(temporary);
    throw XELIndexExportError("the file cannot be written");
  }
  const std::u16string folder = XELExtractFilePathW(std::u16string(path.View()));
  // Makes the rename itself lasting; its result is not checked. A path without a folder part means
  // the current folder, hence ".".
  files.SyncFolder(win::Utf16ToUtf8(folder.empty() ? std::u16string(u".") : folder));
}

bool XELExportIndexDatabase(XELLibrary& library, const XELWideString& path, const XELIndexExportRun& run) {
  XELCollectionDatabaseWriter writer;
  const bool complete = WalkChosen(library, run, [&](std::int32_t, XELLibraryFile& book) {
    // A missing book writes its name alone.
    writer.Add(book);
  });
  // The writer has only gathered books so far; leaving here skips both beforeWrite and the write.
  if (!complete) return false;
  if (run.beforeWrite) run.beforeWrite();
  try {
    writer.Write(path);
  } catch (const XELCollectionDatabaseError& e) {
    // Rethrown as the type the HTML export uses, so a caller can handle write failures of both in
    // one place.
    throw XELIndexExportError(e.what());
  }
  return true;
}

bool XELExportIndexHtml(XELLibrary& library, const XELWideString& path, const XELIndexExportRun& run,
                        const XELHtmlIndexLayout& layout, const std::vector<XELLibraryFile*>& rows) {
  // Runs without a per-book action, for progress, stop requests and previews. It has to come
  // before the page is written, because PreviewText only reads lines that already exist.
  if (!WalkChosen(library, run, {})) return false;
  if (run.beforeWrite) run.beforeWrite();
  XELWriteFileReplacing(
      path, [&](const std::function<void(std::string_view)>& write) { XELWriteHtmlIndex(layout, rows, write); });
  return true;
}
