/*
 * Searches a book for a phrase by matching its words, in order, against consecutive text runs.
 * XELFindNext starts an attempt at the stored position, asks the run source where the next run
 * begins, then reads one run per word until a word is missing or the phrase is complete.
 * XELFindText carries the position and the leg from one call to the next, so Begin has to follow
 * SetPhrase, which zeroes the positions.
 */
#include "XEL_Find.h"

#include <algorithm>
#include <cmath>

#include "XELChars.h"

void XELFindText::Clear() {
  current = searchStart = firstLegEnd = secondLegStart = secondLegEnd = 0;
  words.Clear();
}

void XELFindText::SetPhrase(const XELWideString& phrase) {
  Clear();
  const std::u16string_view p = phrase.View();
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] <= 32) ++i;
    const std::size_t from = i;
    while (i < p.size() && p[i] > 32) ++i;
    if (i > from) words.Append().text = XELWideString(p.substr(from, i - from));
  }
}

// A search from 600 in a book of 0 to 1000 gets the legs 600 to 1000 and 0 to 600. The leg goes
// back to 0 here, which Clear doesn't do.
void XELFindText::Begin(std::int64_t start, std::int64_t first, std::int64_t end) {
  current = searchStart = secondLegEnd = start;
  firstLegEnd = end;
  secondLegStart = first;
  leg = 0;
}

XELBookFindRuns::XELBookFindRuns(XELContainerOpenedFile* stream, XELParagInfo* index, const XELOpt* edits,
                                 std::int64_t textEnd)
    : stream_(stream), index_(index), edits_(edits), textEnd_(textEnd) {}

// The limit is checked at non-text atoms alone, so the start returned can lie at or past end; both
// callers compare it themselves.
std::int64_t XELBookFindRuns::NextText(std::int64_t pos, std::int64_t end) {
  // A run already found that is also the first one at or after pos.
  if (cacheFrom_ >= 0 && cacheFrom_ <= pos && pos <= runStart_) return runStart_;
  // The reader can go on only from where it stands; a jump, as at the wrap to the second leg,
  // needs a new one.
  if (reader_ == nullptr || reader_->position != pos)
    reader_ = std::make_unique<XELTextAtomRead>(stream_, pos, textEnd_, index_, edits_);
  cacheFrom_ = pos;
  for (std::int32_t kind; (kind = reader_->Next(true)) != kAtomNone;) {
    if (kind != kAtomText) {
      // Past the limit nothing more is wanted.
      if (reader_->position >= end) break;
      continue;
    }
    runStart_ = reader_->lastAtomStart;
    runEnd_ = reader_->position;
    runText_ = reader_->text;
    return runStart_;
  }
  runStart_ = runEnd_ = -1;
  cacheFrom_ = -1;
  return -1;
}

std::int64_t XELBookFindRuns::SkipToText(std::int64_t pos, std::int64_t end) {
  const std::int64_t at = NextText(pos, end);
  return at >= 0 && at < end ? at : end;
}

XELWideString XELBookFindRuns::ReadRun(std::int64_t& pos, std::int64_t end) {
  const std::int64_t at = NextText(pos, end);
  if (at < 0 || at >= end) {
    // No run before the limit: the search moves on to the limit, so that it
    // never reads the same place twice.
    pos = end;
    return {};
  }
  pos = runEnd_;
  cacheFrom_ = -1;  // taken
  return runText_;
}

bool XELWordMissingInRun(const XELWideString& word, const XELWideString& run) {
  return XELFindNoCase(run.CStr(), run.Length(), word.CStr(), word.Length(), 1) < 1;
}

XELFindOutcome XELFindNext(XELFindText& find, XELFindRuns& runs, std::int64_t first, std::int64_t end,
                           const std::function<void(std::int32_t)>& progress) {
  XELFindOutcome out;
  out.hit = find.searchStart;
  if (first >= end) return out;
  const long double scale = 256.0L / static_cast<long double>(end - first);
  const std::int64_t S = find.searchStart;
  const std::int64_t E1 = find.firstLegEnd;
  const std::int64_t B2 = find.secondLegStart;
  const std::int64_t E2 = find.secondLegEnd;
  for (;;) {
    std::int64_t pos = find.current;
    std::int64_t hit = S;
    std::int64_t covered = -1;
    std::int64_t resume = -1;
    bool exhausted = false;
    // The first run of the attempt, wrapping past the end of the book.
    if (find.leg == 0) {
      hit = pos = runs.SkipToText(pos, E1);
      if (pos >= E1) {
        pos = B2;
        find.leg = 1;
        hit = pos = runs.SkipToText(pos, E2);
        exhausted = pos >= E2;
      }
    } else if (find.leg == 1) {
      hit = pos = runs.SkipToText(pos, E2);
      exhausted = pos >= E2;
    } else {
      exhausted = true;
    }
    // Each word of the phrase against the next run.
    bool matched = !exhausted;
    for (XELFindTextWord* w = find.words.first; matched && w != nullptr; w = w->next) {
      // The count runs across both legs: with S 600, E1 1000 and B2 0, position 100 in the second
      // leg gives 100 + 400 = 500.
      covered = find.leg == 0 ? pos - S : (pos - B2) + (E1 - S);
      const XELWideString run = runs.ReadRun(pos, end);
      if (find.leg == 0 && pos >= E1) {
        pos = B2;
        find.leg = 1;
      } else if (find.leg == 1 && pos >= E2) {
        exhausted = true;
        matched = false;
        break;
      }
      // The next attempt starts after the first run of this one, not after the last. With the
      // words a b and the runs a, a, b, the second attempt thus begins at the second a and
      // matches.
      if (resume == -1) resume = pos;
      if (XELWordMissingInRun(w->text, run)) matched = false;
    }
    if (exhausted) {
      // Leg 2 makes further calls end at once with nothing found until Begin sets the legs up
      // again.
      find.leg = 2;
      find.current = S;
      out.hit = S;
      return out;
    }
    if (matched) {
      find.current = resume == -1 ? pos : resume;
      out.found = true;
      out.hit = hit;
      out.hitEnd = pos;
      return out;
    }
    find.current = resume;
    if (covered != -1 && progress)
      progress(static_cast<std::int32_t>(std::clamp(std::floor(covered * scale), 0.0L, 256.0L)));
  }
}
