/*
 * Gathers the next stretch of a book to be spoken and hands it on in rewritten form. Runs are read
 * one by one from the speech position, trimmed, and appended to the replacer together with their
 * book positions, until a run ends a sentence or the next paragraph begins. Only then are the
 * dictionaries applied, to the whole list at once, and the runs that remain go to the caller's
 * queue.
 */
#include "XEL_SpeechChunk.h"

#include <string>

#include "XELReplace.h"
#include "XELStringUtils.h"
#include "XEL_ParagInfo.h"
#include "XEL_RenderBookText.h"

// The mark itself counts: "a." has 2 units and does not end a chunk, "No." has 3 and does.
bool XELEndsSentence(const XELWideString& run) {
  const std::int32_t n = run.Length();
  if (n <= 2) return false;
  const char16_t c = run[n - 1];
  return c == u'.' || c == u'!' || c == u'?' || c == u';' || c == u':';
}

namespace {

// A reference position is not compared with textEnd, so it never counts as the end here.
bool AtEnd(const XELSpeechBook& book, std::int64_t position) {
  return !XELIsReferencePosition(position) && position >= book.textEnd;
}

}  // namespace

bool XELReadSpeechChunk(const XELSpeechBook& book, std::int64_t& position, XELReplace& replace,
                        const std::function<void(const XELWideString& text, std::int64_t position)>& queue,
                        std::int64_t& first, std::int64_t& last) {
  first = last = -1;
  replace.ClearChars();
  if (AtEnd(book, position)) return false;
  // The chunk never crosses the start of a paragraph of the layout in use.
  std::int64_t chunkEnd = book.textEnd;
  // With one paragraph, or in the last one, there is no next start and chunkEnd stays at textEnd.
  if (book.chunkIndex != nullptr && book.chunkIndex->count > 1) {
    const std::int64_t plain =
        book.rawIndex != nullptr ? book.rawIndex->ResolvePosition(position) : std::max<std::int64_t>(position, 0);
    const std::int32_t i = book.chunkIndex->Locate(plain);
    if (i >= 0 && i + 1 < book.chunkIndex->count) chunkEnd = book.chunkIndex->PositionAt(i + 1);
  }
  while (XELIsReferencePosition(position) || position < chunkEnd) {
    std::int64_t runStart = -1;
    const std::int64_t before = position;
    XELWideString run = XELBookTextReadRunJoined(book.text, book.rawIndex, book.edits, position, chunkEnd, runStart);
    if (runStart == -1) break;
    if (position == before) break;       // nothing more can be read from here
    if (run.View() == u"\t-") continue;  // a dialogue dash is not spoken
    std::u16string text(run.View());
    if (!text.empty() && text[0] == u'\t') text.erase(0, 1);
    XELWideString trimmed = XELTrim(XELWideString(text));
    if (trimmed.IsEmpty()) continue;
    std::u16string spoken(trimmed.View());
    for (char16_t& c : spoken)
      if (c == 0x00A0) c = u' ';
    const XELWideString word(spoken);
    replace.AppendText(word, runStart);
    if (first == -1) first = runStart;
    last = runStart;
    if (XELEndsSentence(word)) break;
  }
  replace.ApplyDicts();
  XELWideString text;
  std::int64_t at = 0;
  // ReadRun reports the end of the list through `at`, so that is tested before a run is queued.
  for (XELReplaceSymb* n = replace.ReadRun(replace.first, text, at); at != kXELReplaceSeparator;
       n = replace.ReadRun(n, text, at))
    queue(text, at);
  replace.ClearChars();
  return true;
}
