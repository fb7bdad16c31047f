/*
 * Reads the book as runs of text by stepping an atom reader over a range and acting on the kind of
 * atom it returns. Each call builds its own reader, so the position that the caller passes in and
 * gets back is what links one call to the next. Reading therefore goes on from the returned
 * position, which lies after the text already handed out.
 */
#include "XEL_RenderBookText.h"

#include "XELChars.h"
#include "XEL_ParagInfo.h"
#include "XEL_TextAtom.h"

namespace {

// The end of the whole text: the last entry of the index, else the caller's.
std::int64_t TextEnd(XELParagInfo* index, std::int64_t fallback) {
  return index != nullptr && index->count > 0 ? index->Last() : fallback;
}

// The next atom that is not spaces (paragraph ends are counted when asked).
std::int32_t NextNotSpaces(XELTextAtomRead& reader) {
  std::int32_t kind;
  while ((kind = reader.Next(true)) == kAtomSpaces) {
  }
  return kind;
}

}  // namespace

std::int64_t XELBookTextSkipToText(XELContainerOpenedFile* stream, XELParagInfo* index, const XELOpt* edits,
                                   std::int64_t start, std::int64_t end) {
  XELTextAtomRead reader(stream, start, end, index, edits);
  for (std::int32_t kind; (kind = reader.Next(true)) != kAtomNone;)
    if (kind == kAtomText) return reader.lastAtomStart;
  return end;
}

XELWideString XELBookTextReadRun(XELContainerOpenedFile* stream, XELParagInfo* index, const XELOpt* edits,
                                 std::int64_t& position, std::int64_t end, std::int32_t& paragraphEnds) {
  paragraphEnds = 0;
  XELTextAtomRead reader(stream, position, end, index, edits);
  for (std::int32_t kind; (kind = reader.Next(true)) != kAtomNone;) {
    if (kind == kAtomParagraphEnd) ++paragraphEnds;
    if (kind == kAtomText) {
      position = reader.position;
      return reader.text;
    }
  }
  position = reader.position;
  return {};
}

XELWideString XELBookTextReadRunJoined(XELContainerOpenedFile* stream, XELParagInfo* index, const XELOpt* edits,
                                       std::int64_t& position, std::int64_t end, std::int64_t& runStart) {
  XELWideString run;
  {
    XELTextAtomRead reader(stream, position, end, index, edits);
    std::int32_t kind;
    while ((kind = reader.Next(true)) != kAtomNone && kind != kAtomText) {
    }
    position = reader.position;
    if (kind == kAtomNone) {
      runStart = -1;
      return {};
    }
    runStart = reader.lastAtomStart;
    run = reader.text;
  }
  const std::int32_t n = run.Length();
  if (n < 2) return run;

  // Bounded by the end of the whole text and not by the caller's end, so a word that starts inside
  // the range can be completed from beyond it.
  XELTextAtomRead reader(stream, position, TextEnd(index, end), index, edits);
  if (run[n - 1] == u'-' && XELIsLetter(run[n - 2])) {
    // A word hyphenated at a line end: its rest opens the next paragraph.
    XELWideString head = XELWideString::Copy(run, 0, n - 1);
    // Both calls move the reader, in this order. On failure position still lies just after the
    // first run, so whatever was looked at here is read again by the next call. "exam-", a
    // paragraph end and "ple" give "example".
    if (NextNotSpaces(reader) != kAtomParagraphEnd || NextNotSpaces(reader) != kAtomText) return head;
    position = reader.position;
    return XELWideString(std::u16string(head.View()) + std::u16string(reader.text.View()));
  }
  std::u16string joined(run.View());
  // The atom that ends the loop does not move position, so it is left for the next call.
  while (reader.Next(true) == kAtomText) {
    joined += reader.text.View();
    position = reader.position;
  }
  return XELWideString(joined);
}
