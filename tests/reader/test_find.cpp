// Finding a phrase over the runs of a text: the phrase words against
// consecutive runs, the wrap past the end of the book, a search that finds
// nothing, and the phrase split into words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XEL_Find.h"

namespace {

// Runs of a text, one position per unit and one position between two runs
// (a space), starting at position 10.
class Runs : public XELFindRuns {
 public:
  explicit Runs(const std::vector<std::u16string>& words) {
    std::int64_t at = first;
    for (const auto& w : words) {
      starts.push_back(at);
      texts.push_back(w);
      at += static_cast<std::int64_t>(w.size()) + 1;
    }
    end = at;
  }
  std::int64_t SkipToText(std::int64_t pos, std::int64_t limit) override {
    for (std::int64_t s : starts)
      if (s >= pos) return s < limit ? s : limit;
    return limit;
  }
  XELWideString ReadRun(std::int64_t& pos, std::int64_t limit) override {
    ++reads;
    for (std::size_t i = 0; i < starts.size(); ++i)
      if (starts[i] >= pos && starts[i] < limit) {
        pos = starts[i] + static_cast<std::int64_t>(texts[i].size());
        return XELWideString(texts[i]);
      }
    pos = limit;
    return {};
  }
  std::int64_t Start(std::size_t run) const { return starts[run]; }
  std::int64_t End(std::size_t run) const { return starts[run] + static_cast<std::int64_t>(texts[run].size()); }

  std::int64_t first = 10;
  std::int64_t end = 0;
  int reads = 0;
  std::vector<std::int64_t> starts;
  std::vector<std::u16string> texts;
};

std::vector<std::u16string> Words(const XELFindText& f) {
  std::vector<std::u16string> out;
  for (XELFindTextWord* w = f.words.first; w != nullptr; w = w->next) out.emplace_back(w->text.View());
  return out;
}

TEST(Find, ThePhraseIsSplitAtSpacesAndControlCharacters) {
  XELFindText f;
  f.leg = 2;
  f.SetPhrase(XELWideString(u"  own\tFO\r\nx  "));
  EXPECT_EQ(Words(f), (std::vector<std::u16string>{u"own", u"FO", u"x"}));
  EXPECT_EQ(f.leg, 2) << "clearing keeps the leg";
  f.SetPhrase(XELWideString(u" \t "));
  EXPECT_TRUE(Words(f).empty());
}

TEST(Find, EachWordMatchesInsideItsRunWhateverTheCase) {
  Runs r({u"The", u"quick", u"Brown", u"fox", u"jumps", u"brown", u"dog"});
  XELFindText f;
  f.SetPhrase(XELWideString(u"own FO"));
  f.Begin(r.first, r.first, r.end);
  XELFindOutcome o = XELFindNext(f, r, r.first, r.end);
  ASSERT_TRUE(o.found);
  EXPECT_EQ(o.hit, r.Start(2)) << "Brown";
  EXPECT_EQ(o.hitEnd, r.End(3)) << "the selection runs to the end of fox";
  EXPECT_EQ(f.current, r.End(2)) << "Find Next goes on after the hit's first run";
  EXPECT_EQ(f.leg, 0);

  // "brown dog" does not match "own FO": the whole book is searched, and
  // from then on every Find Next finds nothing and places the text where
  // the search began.
  for (int i = 0; i < 2; ++i) {
    o = XELFindNext(f, r, r.first, r.end);
    EXPECT_FALSE(o.found);
    EXPECT_EQ(o.hit, r.first);
    EXPECT_EQ(f.leg, 2);
    EXPECT_EQ(f.current, r.first);
  }
}

TEST(Find, APhraseBeforeTheStartIsFoundAfterTheWrapWithTheProgressGoingOn) {
  Runs r({u"alpha", u"beta", u"gamma", u"delta", u"epsilon", u"zeta"});
  XELFindText f;
  f.SetPhrase(XELWideString(u"BETA"));
  const std::int64_t start = r.Start(3);  // delta
  f.Begin(start, r.first, r.end);
  std::vector<std::int32_t> progress;
  const XELFindOutcome o = XELFindNext(f, r, r.first, r.end, [&](std::int32_t p) { progress.push_back(p); });
  ASSERT_TRUE(o.found);
  EXPECT_EQ(o.hit, r.Start(1));
  EXPECT_EQ(f.leg, 1);
  // Progress over the searched distance: it only grows, and the second leg
  // goes on from where the first ended.
  ASSERT_GE(progress.size(), 4u);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  EXPECT_LE(progress.back(), 256);
}

TEST(Find, NotFoundEndsWithoutLoopingAndAnEmptyPhraseTakesTheNextRun) {
  Runs r({u"one", u"two", u"three"});
  XELFindText f;
  f.SetPhrase(XELWideString(u"four"));
  f.Begin(r.Start(1), r.first, r.end);
  const XELFindOutcome none = XELFindNext(f, r, r.first, r.end);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.hit, r.Start(1));
  EXPECT_LE(r.reads, 4) << "each run is read once";

  f.SetPhrase(XELWideString(u"   "));
  f.Begin(r.Start(1) + 1, r.first, r.end);  // inside "two"
  const XELFindOutcome any = XELFindNext(f, r, r.first, r.end);
  ASSERT_TRUE(any.found);
  EXPECT_EQ(any.hit, r.Start(2));

  // An empty book, or one whose start is not before its end, finds nothing.
  Runs empty({});
  f.SetPhrase(XELWideString(u"x"));
  f.Begin(empty.first, empty.first, empty.first);
  EXPECT_FALSE(XELFindNext(f, empty, empty.first, empty.first).found);
}

TEST(Find, APhraseAcrossTheEndOfTheBookDoesNotMatch) {
  // "zeta alpha" would only match by joining the last run to the first.
  Runs r({u"alpha", u"beta", u"zeta"});
  XELFindText f;
  f.SetPhrase(XELWideString(u"zeta alpha"));
  f.Begin(r.first, r.first, r.end);
  EXPECT_FALSE(XELFindNext(f, r, r.first, r.end).found);
}

}  // namespace
