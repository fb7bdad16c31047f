// Finding a phrase in the open book. The phrase is split into words; it
// matches where its i-th word occurs, whatever the case, anywhere inside the
// i-th of consecutive text runs (a run: the characters between spaces,
// paragraph ends and other non-text atoms). The search reads the book's
// "Text" stream run by run, never lays text out, and wraps around: from
// where it started to the end of the book, then from the first position back
// to where it started.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "XELListItem.h"
#include "XELWideString.h"
#include "XEL_TextAtom.h"

class XELContainerOpenedFile;
class XELParagInfo;
class XELOpt;

class XELFindTextWord : public XELOwnedItem<XELFindTextWord> {
 public:
  ~XELFindTextWord() { Detach(); }
  XELWideString text;
};

// The search state of the main window.
class XELFindText {
 public:
  XELOwnedList<XELFindTextWord> words;
  // Where the next search begins.
  std::int64_t current = 0;
  // S: where the search was started; E1: the end of the first leg (the end
  // of the book); B2, E2: the second leg (the first position, S).
  std::int64_t searchStart = 0;
  std::int64_t firstLegEnd = 0;
  std::int64_t secondLegStart = 0;
  std::int64_t secondLegEnd = 0;
  // 0 first leg, 1 second leg, 2 the whole book searched.
  std::int32_t leg = 0;

  // Positions to 0 and the words freed; the leg stays.
  void Clear();
  // Clear, then one word per maximal run of characters above 32.
  void SetPhrase(const XELWideString& phrase);
  // Sets the legs up for a search that starts at `start` in [first, end).
  void Begin(std::int64_t start, std::int64_t first, std::int64_t end);
};

// The runs of a text. SkipToText: where the first run at or after pos
// begins, `end` when none begins before it. ReadRun: the first run at or
// after pos, with pos moved just after it; with no run before end, an empty
// text and pos = end.
class XELFindRuns {
 public:
  virtual ~XELFindRuns() = default;
  virtual std::int64_t SkipToText(std::int64_t pos, std::int64_t end) = 0;
  virtual XELWideString ReadRun(std::int64_t& pos, std::int64_t end) = 0;
};

// The runs of a book's "Text" stream (edited paragraphs read in place of the
// stored ones). One atom reader serves as long as the search reads on from
// where it stopped; the run found by SkipToText is kept for the ReadRun that
// follows it.
class XELBookFindRuns final : public XELFindRuns {
 public:
  XELBookFindRuns(XELContainerOpenedFile* stream, XELParagInfo* index, const XELOpt* edits, std::int64_t textEnd);
  std::int64_t SkipToText(std::int64_t pos, std::int64_t end) override;
  XELWideString ReadRun(std::int64_t& pos, std::int64_t end) override;

 private:
  // The next text atom from pos: its start, or -1 with none before end.
  std::int64_t NextText(std::int64_t pos, std::int64_t end);

  XELContainerOpenedFile* stream_;
  XELParagInfo* index_;
  const XELOpt* edits_;
  std::int64_t textEnd_;
  std::unique_ptr<XELTextAtomRead> reader_;
  // The run the last NextText found: where it starts and ends.
  // cacheFrom_ is where that search began (-1: nothing kept).
  std::int64_t cacheFrom_ = -1;
  std::int64_t runStart_ = -1;
  std::int64_t runEnd_ = -1;
  XELWideString runText_;
};

// True when the word does not occur in the run, compared through the
// upper-case table.
bool XELWordMissingInRun(const XELWideString& word, const XELWideString& run);

struct XELFindOutcome {
  bool found = false;
  // Where the text is placed: the start of the hit, or where the search
  // began when nothing was found.
  std::int64_t hit = 0;
  // Found: the position after the hit's last run.
  std::int64_t hitEnd = 0;
};

// Find Next: attempts from the current position until the phrase matches or
// the book is searched through. The progress (0..256) is reported after
// every failed attempt that read a run. A book with first >= end finds
// nothing and changes nothing.
XELFindOutcome XELFindNext(XELFindText& find, XELFindRuns& runs, std::int64_t first, std::int64_t end,
                           const std::function<void(std::int32_t)>& progress = {});
