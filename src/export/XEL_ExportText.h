// The text export's engine: a library book read on its own (independently of
// the book open in the reading window), walked paragraph by paragraph or raw
// line by raw line, each piece reflowed into lines, and the lines turned into
// text with CR LF line ends, optional empty lines and interleaved bookmark
// blocks. It also makes the tagged header and bookmark blocks by which the
// import knows an exported file again.
//
// The export window holds one of these and forwards to it; the preview and
// the TXT, HTML, Word and e-book writers share its walk, which itself writes
// nothing. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "XELWideString.h"
#include "XEL_ExportLines.h"
#include "XEL_ExportReflow.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"
#include "XEL_TextAtom.h"

class XELContainer;
class XELContainerOpenedFile;
class XELContainerSecurity;
class XELLibraryFile;

class XELExportText {
 public:
  XELExportText() = default;
  ~XELExportText();
  XELExportText(const XELExportText&) = delete;
  XELExportText& operator=(const XELExportText&) = delete;

  // --- Preparing a book ------------------------------------------------------
  // Opens `ExportBookFile`'s container (one reference, given back by
  // ReleaseBook exactly once) and loads the text stream, both paragraph
  // indexes, the book's options, its edited paragraphs and its bookmarks.
  // false when prepared; true when the book cannot be prepared (missing,
  // not readable, or a stream missing or damaged).
  bool PrepareBook();
  // The loading part of PrepareBook on an open container. false on success.
  bool PrepareStreams(XELContainer& container, XELContainerSecurity* security);
  // Gives back what preparation took and empties every per-book list;
  // harmless when nothing is prepared.
  void ReleaseBook();

  // --- The walk ---------------------------------------------------------------
  // The pieces of the book: the paragraphs of "Index" with "DOS - Reformat",
  // the raw lines of "IndexRaw" with "WIN - Original".
  std::int32_t PieceCount() const;
  // Sets StartsParagraph for the piece and reflows it into ExportLines.
  void ReflowPiece(std::int32_t piece);
  // Replaces ExportLines with the first lines of [start, end) of the "Text"
  // stream; at least one line. A long range gives the rest window by window.
  void ReflowRange(std::int64_t start, std::int64_t end);
  // Replaces ExportLines with the reflowed range's next window of lines;
  // false when the range has no more.
  bool ReflowMoreLines();
  // The text of the reflowed piece's lines (ExportLines and the windows
  // after it), each with CR LF, bookmark blocks before the lines they belong
  // to while BookmarkCursor is set; adds the lines written to `lines`.
  // WriteParagraphText hands the text to `put` a window at a time, so that
  // a paragraph of any length is written in bounded memory.
  XELWideString GetParagraphText(std::int32_t& lines);
  void AppendParagraphText(std::u16string& out, std::int32_t& lines);
  void WriteParagraphText(std::int32_t& lines, const std::function<void(std::u16string_view)>& put);
  // The text of the whole walk, stopping after the piece that brings the
  // line count to `lineLimit` (0: no limit); what the preview shows.
  std::u16string WalkText(std::int32_t lineLimit);

  // --- Tagged blocks ------------------------------------------------------------
  // The header block: the markers, the record's author and title, and
  // ExportCodepage.
  XELWideString MakeTaggedHeader() const;
  // One bookmark's block: its place in the book as a percentage and its text.
  XELWideString MakeBookmarkBlock(const XELBookmarkObject& bookmark) const;
  // The blocks of the bookmarks from BookmarkCursor on, which lie beyond
  // the last line of a mixed export; the cursor ends at none.
  XELWideString TakeRemainingBookmarkBlocks();

  // --- Fields -----------------------------------------------------------------
  XELExportSettings settings;
  std::int32_t ExportCodepage = 0;  // the code page the file is written in (-1 UTF-16LE ...)

  XELLibraryFile* ExportBookFile = nullptr;  // set by the caller before PrepareBook
  XELContainerOpenedFile* ExportTextStream = nullptr;
  std::int64_t ExportTextStart = 0;
  std::int64_t ExportTextSize = 0;
  XELParagInfo ExportParagIndex;  // "Index"
  XELParagInfo ExportRawIndex;    // "IndexRaw"
  XELOpt ExportBookOptions;
  XELOpt* ExportEditedParagraphs = nullptr;  // child 2049 of the options, or null
  XELBookmark ExportBookmarks;
  XELExportParagObject ExportLines;
  bool StartsParagraph = true;
  XELBookmarkObject* BookmarkCursor = nullptr;  // set by a writer of mixed text

 private:
  void EmptyBookLists();
  void CloseTextStream();
  void ReleaseBookReference();

  XELContainer* container_ = nullptr;  // of ExportTextStream
  XELLibraryFile* referenced_ = nullptr;
  XELExportReflow reflow_;
  std::unique_ptr<XELTextAtomRead> reader_;  // of the piece being reflowed
  std::u16string window_;                    // WriteParagraphText's text of one window
};
