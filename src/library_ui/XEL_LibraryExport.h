// The library's exports without the windows: which books each command of
// the Export menu takes, the amount a book counts for in the time-left
// estimate, the copy of a book's imported source file, and the index of
// the chosen books as a collection database or as an HTML page.
//
// Both index files are written beside their target under a temporary name
// and renamed over it only when complete, so a failed run never leaves half
// a file in place of the user's old one.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "XELWideString.h"
#include "XEL_LibraryGrid.h"

class XELLibrary;
class XELLibraryCollection;
class XELLibraryFile;
class XELOpt;

// --- Choosing the books --------------------------------------------------------------
enum class XELExportChoice {
  kBooks,       // the exporters of books (text, audio, pictures): present books
  kOriginals,   // books that keep their imported source file
  kIndex,       // the index exports: every chosen book, missing ones too
  kCollection,  // the index exports "from the Collection": the chosen books of one collection
};
// Clears every book's done mark and sets it on the books the command takes:
// with persistent selection the marked books of the whole library, else the
// selected books of the shown list; the books' exporters and the originals
// leave missing books out and, without persistent selection, books of
// collections other than the main one and outside library folders. Returns
// how many books were marked.
std::int32_t XELMarkExportBooks(XELLibrary& library, XELExportChoice choice, bool persistentSelection,
                                const XELLibraryCollection* collection = nullptr);

// What a book counts for in the estimate of the time left: its letters
// (its file size for the originals) when above 0, else its book size, else 0.
std::int64_t XELExportAmount(const XELLibraryFile& book, bool originals);

// --- Original files ----------------------------------------------------------------
// The name template's settings (library options 5, 12, 13, 14).
struct XELOriginalNameSettings {
  XELWideString nameTemplate = XELWideString(u"%A - %T - %F");
  std::int32_t maximumLength = 64;
  bool transliterate = false;
  bool underscores = false;
  static XELOriginalNameSettings FromLibraryOptions(const XELOpt& options);
};
// The extension of the imported file's name (the archive member's after
// " | "), with its dot; empty when it has none or holds anything but
// letters, digits, '-' and '_', so that it can add nothing to a path.
XELWideString XELOriginalExtension(const XELWideString& fileName);

enum class XELOriginalResult {
  kWritten,
  kEmpty,    // the stream is empty: no file
  kSkipped,  // a missing book, or one without a container or "Original" stream
  kFailed,   // the output could not be created or written: nothing left behind
};
inline constexpr std::int32_t kOriginalPieceSize = 1 << 20;
// Writes the book's "Original" stream into the folder under a name from the
// template that names no existing file (never overwriting one), in pieces
// of 1 MiB. The book's reference is given back on every path; a failed
// write deletes what it had written. `written` receives the path.
XELOriginalResult XELExportOriginalFile(XELLibraryFile& book, const XELWideString& folder,
                                        const XELOriginalNameSettings& names, XELWideString* written = nullptr);

// --- Index exports -------------------------------------------------------------------
class XELIndexExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The HTML form of a cell text: line feed "<br>", tab a blank, other
// control characters dropped, characters with an HTML 4 entity name as the
// entity, then every run of blanks as one blank.
std::u16string XELHtmlIndexEscape(std::u16string_view text);
// Appends UTF-8: a surrogate pair as one four-byte sequence, a surrogate
// without its partner as U+FFFD.
void XELHtmlIndexAppendUtf8(std::string& out, std::u16string_view text);
// The text of a data cell of the page for a column id; `localized` gives the
// library window's "FileCorrupted" and "FileNotBook".
std::u16string XELHtmlIndexCellText(const XELLibraryFile& book, std::int32_t id,
                                    const std::function<std::u16string(const char* key)>& localized);

// What the page shows: the grid's data columns in display order (the check
// column is left out), the grid font's height (negative: pixels of the em),
// and the preview column when `previewWidth` is not negative.
struct XELHtmlIndexLayout {
  XELGridColumns columns;
  std::int32_t fontHeight = -11;
  std::int32_t previewWidth = -1;
  std::u16string previewHeading = u"Text";
  std::u16string version = u"9.6.5";
  std::function<std::u16string(const char* key)> localized;
};
// floor(w * 15 / |h|).
std::int32_t XELHtmlIndexWidth(std::int32_t pixels, std::int32_t fontHeight);
// The table's width: the column widths, the preview's, 24 per column and 8.
std::int32_t XELHtmlIndexTableWidth(const XELHtmlIndexLayout& layout);
// The page for the rows (in the grid's order) that carry the done mark,
// handed out piece by piece in UTF-8.
void XELWriteHtmlIndex(const XELHtmlIndexLayout& layout, const std::vector<XELLibraryFile*>& rows,
                       const std::function<void(std::string_view bytes)>& write);

// The walk of an index export: the books with the done mark in the
// library's order, numbered 0 .. n-1.
struct XELIndexExportRun {
  // Asked before each book and after the last: true stops the walk, and
  // nothing is written then.
  std::function<bool()> stopRequested;
  // Told before each book: its number k (from 0), the count n and the book.
  std::function<void(std::int32_t k, std::int32_t n, XELLibraryFile& book)> beforeBook;
  // Told once the walk is complete, before the file is written.
  std::function<void()> beforeWrite;
  // Item 2 of the preview choice: books without preview lines read them.
  bool createPreviews = false;
};
// The collection database of the chosen books: one record per book, its
// value the book's file name, a missing book's record holding nothing else.
// Returns false when the walk was stopped (no file written); throws
// XELIndexExportError when the file could not be written (the old file
// stays).
bool XELExportIndexDatabase(XELLibrary& library, const XELWideString& path, const XELIndexExportRun& run);
// The HTML page; the walk does what the database's does, then the page is
// written from the grid's rows.
bool XELExportIndexHtml(XELLibrary& library, const XELWideString& path, const XELIndexExportRun& run,
                        const XELHtmlIndexLayout& layout, const std::vector<XELLibraryFile*>& rows);
// Writes a file through a temporary file beside it, synced and renamed over
// it; throws XELIndexExportError and leaves the old file on failure.
void XELWriteFileReplacing(const XELWideString& path,
                           const std::function<void(const std::function<void(std::string_view)>& write)>& produce);
