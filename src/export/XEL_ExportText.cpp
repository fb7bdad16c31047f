#include "XEL_ExportText.h"

#include <cmath>

#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_TextAtom.h"

namespace {

// The markers and keys of the tagged blocks; the import looks for the
// header's start marker and keys (ASCII, case-sensitive).
constexpr std::u16string_view kLineEnd = u"\r\n";
constexpr std::u16string_view kHeaderStart = u"_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_";
constexpr std::u16string_view kHeaderFinish = u"_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_";
constexpr std::u16string_view kAuthorKey = u"AUTHOR: ";
constexpr std::u16string_view kTitleKey = u"TITLE: ";
constexpr std::u16string_view kCodepageKey = u"CODEPAGE: ";
constexpr std::u16string_view kBookmarkStart = u"_###BOOKMARK#START###_";
constexpr std::u16string_view kBookmarkFinish = u"_###BOOKMARK#FINISH###_";

void AppendAscii(std::u16string& out, const std::string& text) {
  out.append(text.begin(), text.end());
}

// A bookmark's place as "12.0625%": the fraction cut to four digits, not
// rounded. A book with an empty text puts every bookmark at 0.0000%.
void AppendPercent(std::u16string& out, std::int32_t position, std::int64_t start, std::int64_t size) {
  const long double span = static_cast<long double>(size - start);
  long double q =
      span == 0 ? 0.0L : static_cast<long double>(static_cast<std::int64_t>(position) - start) * 100.0L / span;
  // A position before the start (only in a damaged book) is written with
  // its sign in front of the same digits a positive one would have.
  const bool negative = q < 0;
  if (negative) q = -q;
  const long double whole = std::floor(q);
  auto fraction = static_cast<std::int64_t>(std::floor((q - whole) * 10000.0L));
  fraction = std::min<std::int64_t>(std::max<std::int64_t>(fraction, 0), 9999);
  const auto wholeValue = static_cast<std::int64_t>(whole);
  if (negative && (wholeValue > 0 || fraction > 0)) out += u'-';
  AppendAscii(out, std::to_string(wholeValue));
  out += u'.';
  const std::string digits = std::to_string(fraction);
  out.append(4 - digits.size(), u'0');
  AppendAscii(out, digits);
  out += u'%';
}

}  // namespace

XELExportText::~XELExportText() {
  ReleaseBook();
}

// ---------------------------------------------------------------------------
// Preparing and releasing.

void XELExportText::EmptyBookLists() {
  ExportBookmarks.Clear();
  ExportEditedParagraphs = nullptr;
  ExportBookOptions.ClearChildren();
  ExportRawIndex.Clear();
  ExportParagIndex.Clear();
}

bool XELExportText::PrepareBook() {
  // A book still prepared from before is given back first, its stream
  // before the reference that may close its container.
  CloseTextStream();
  ReleaseBookReference();
  EmptyBookLists();
  ExportTextStart = 0;
  ExportTextSize = 0;
  XELLibraryFile* record = ExportBookFile;
  if (record == nullptr || record->missing) return true;
  // A record of an outside index database has no book file behind it.
  if (record->collection != nullptr && record->collection->kind == XELLibraryCollection::kOutsideIndex) return true;
  // From here on the reference stays until ReleaseBook, also on failure.
  record->AddRef();
  referenced_ = record;
  if (record->container == nullptr || record->securityContext == nullptr) return true;
  record->PrepareRead({});
  if (!record->readPrepared) return true;
  return PrepareStreams(*record->container, record->securityContext);
}

bool XELExportText::PrepareStreams(XELContainer& container, XELContainerSecurity* security) {
  CloseTextStream();
  EmptyBookLists();
  ExportTextStart = 0;
  ExportTextSize = 0;
  try {
    ExportTextStream = container.OpenFile(kStreamText, kBookRootFolder, security);
    container_ = &container;
    ExportTextSize = static_cast<std::int64_t>(ExportTextStream->Size());
    {
      XELScopedStream s(container, container.OpenFile(kStreamIndex, kBookRootFolder, security));
      XELLoadIndex(*s, ExportParagIndex);
      s.Close();
    }
    {
      XELScopedStream s(container, container.OpenFile(kStreamIndexRaw, kBookRootFolder, security));
      XELLoadIndex(*s, ExportRawIndex);
      s.Close();
    }
    {
      XELScopedStream s(container, container.OpenFile(kStreamOptions, kBookRootFolder, security));
      XELOpt::ReadFromContainer(ExportBookOptions, *s, 0);
      s.Close();
    }
    ExportEditedParagraphs = ExportBookOptions.Find(kBookOptEdits);
    XELTakeBookmarks(ExportBookOptions, ExportBookmarks);
  } catch (...) {
    return true;
  }
  return false;
}

void XELExportText::CloseTextStream() {
  reader_.reset();
  XELContainerOpenedFile* stream = ExportTextStream;
  XELContainer* container = container_;
  ExportTextStream = nullptr;
  container_ = nullptr;
  if (stream == nullptr || container == nullptr) return;
  try {
    container->CloseFile(stream);
  } catch (...) {
    // The stream goes with its container all the same.
  }
}

void XELExportText::ReleaseBookReference() {
  XELLibraryFile* record = referenced_;
  referenced_ = nullptr;
  if (record != nullptr) record->Release();
}

void XELExportText::ReleaseBook() {
  // Our own stream goes first: another holder of the book (the reader) may
  // keep the container open after our reference is given back.
  CloseTextStream();
  ReleaseBookReference();
  ExportBookFile = nullptr;
  EmptyBookLists();
  ExportLines.Clear();
  BookmarkCursor = nullptr;
  ExportTextStart = 0;
  ExportTextSize = 0;
}

// ---------------------------------------------------------------------------
// The walk.

std::int32_t XELExportText::PieceCount() const {
  const XELParagInfo& index = settings.ExportReformatText ? ExportParagIndex : ExportRawIndex;
  return index.count > 1 ? index.count - 1 : 0;
}

void XELExportText::ReflowPiece(std::int32_t piece) {
  if (settings.ExportReformatText) {
    StartsParagraph = true;
    ReflowRange(ExportParagIndex.PositionAt(piece), ExportParagIndex.PositionAt(piece + 1));
    return;
  }
  // A raw line starts a paragraph only where a paragraph of "Index" starts.
  const std::int64_t start = ExportRawIndex.PositionAt(piece);
  const std::int32_t entry = ExportParagIndex.Locate(start);
  StartsParagraph = entry >= 0 && ExportParagIndex.PositionAt(entry) == start;
  ReflowRange(start, ExportRawIndex.PositionAt(piece + 1));
}

void XELExportText::ReflowRange(std::int64_t start, std::int64_t end) {
  reader_ = std::make_unique<XELTextAtomRead>(ExportTextStream, start, end, &ExportRawIndex, ExportEditedParagraphs);
  reflow_.Run(*reader_, start, StartsParagraph, settings, ExportLines);
}

bool XELExportText::ReflowMoreLines() {
  return reader_ != nullptr && reflow_.More(ExportLines);
}

void XELExportText::WriteParagraphText(std::int32_t& lines, const std::function<void(std::u16string_view)>& put) {
  if (settings.ExportReformatText && settings.ExportReformatSpaces && ExportLines.LineCount() == 0) return;
  bool written = false;
  do {
    window_.clear();
    for (const XELExportLineObject& line : ExportLines.Lines()) {
      // A bookmark's block stands before the first line that ends at or
      // after it, whether or not that line is written.
      while (BookmarkCursor != nullptr && BookmarkCursor->position <= line.EndPos) {
        window_ += MakeBookmarkBlock(*BookmarkCursor).View();
        BookmarkCursor = BookmarkCursor->next;
      }
      if (settings.ExportReformatSpaces && line.WordCount == 0) continue;
      if (line.WordCount > 0) written = true;
      line.AppendText(window_);
      window_ += kLineEnd;
      ++lines;
    }
    put(window_);
  } while (ReflowMoreLines());
  if (settings.ExportAddEmptyLines && written) put(kLineEnd);
}

void XELExportText::AppendParagraphText(std::u16string& out, std::int32_t& lines) {
  WriteParagraphText(lines, [&out](std::u16string_view text) { out += text; });
}

XELWideString XELExportText::GetParagraphText(std::int32_t& lines) {
  std::u16string text;
  AppendParagraphText(text, lines);
  return XELWideString(text);
}

std::u16string XELExportText::WalkText(std::int32_t lineLimit) {
  std::u16string text;
  std::int32_t lines = 0;
  const std::int32_t pieces = PieceCount();
  for (std::int32_t piece = 0; piece < pieces; ++piece) {
    ReflowPiece(piece);
    AppendParagraphText(text, lines);
    if (lineLimit > 0 && lines >= lineLimit) break;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Tagged blocks.

XELWideString XELExportText::MakeTaggedHeader() const {
  std::u16string text;
  text += kHeaderStart;
  text += kLineEnd;
  text += kAuthorKey;
  if (ExportBookFile != nullptr) text += ExportBookFile->ShownAuthor().View();
  text += kLineEnd;
  text += kTitleKey;
  if (ExportBookFile != nullptr) text += ExportBookFile->title.View();
  text += kLineEnd;
  text += kCodepageKey;
  AppendAscii(text, std::to_string(ExportCodepage));
  text += kLineEnd;
  text += kHeaderFinish;
  text += kLineEnd;
  text += kLineEnd;
  return XELWideString(text);
}

XELWideString XELExportText::MakeBookmarkBlock(const XELBookmarkObject& bookmark) const {
  std::u16string text;
  text += kLineEnd;
  text += kBookmarkStart;
  text += u"    ";
  AppendPercent(text, bookmark.position, ExportTextStart, ExportTextSize);
  text += kLineEnd;
  text += bookmark.text.View();
  text += kLineEnd;
  text += kBookmarkFinish;
  text += kLineEnd;
  text += kLineEnd;
  return XELWideString(text);
}

XELWideString XELExportText::TakeRemainingBookmarkBlocks() {
  std::u16string text;
  for (; BookmarkCursor != nullptr; BookmarkCursor = BookmarkCursor->next)
    text += MakeBookmarkBlock(*BookmarkCursor).View();
  return XELWideString(text);
}
