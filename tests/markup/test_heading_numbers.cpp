// Chapter numbers of heading lines: Roman and decimal reading, the printed
// width of a number, and the chains that tell chapter numbers from page numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XEL_HeadingNumbers.h"

namespace {

// Added to a Roman value so that it stays distinct from the same decimal number: "IV" reads as R +
// 4, "4" as plain 4.
constexpr std::int32_t R = XELRomanNumberMark;

// Values are read in order into the slots. A zero takes no slot, so "0.5" gives 5 in the first
// one; a number that is too large is skipped and reading goes on, so the 3 after the long digit
// run is still found. A fifth number is dropped. Roman letters may repeat, as in "IIII", but "IIX"
// is refused.
TEST(HeadingNumbers, ParseRomanAndDecimalNumbers) {
  struct Case {
    std::u16string text;
    bool found;
    std::int32_t slots[4];
  } cases[] = {
      {u"XIV.", true, {R + 14, -1, -1, -1}},
      {u"xiv", true, {R + 14, -1, -1, -1}},
      {u"\u2163", true, {R + 4, -1, -1, -1}},
      {u"\u2173", true, {R + 4, -1, -1, -1}},  // small Roman numeral four
      {u"X\u2163", true, {R + 14, -1, -1, -1}},
      {u"MCMXCIV", true, {R + 1994, -1, -1, -1}},
      {u"I.", true, {R + 1, -1, -1, -1}},
      {u"IV.,.", true, {R + 4, -1, -1, -1}},
      {u"IIII", true, {R + 4, -1, -1, -1}},
      {u"IIX", false, {-1, -1, -1, -1}},
      {u"Chapter 12", true, {12, -1, -1, -1}},
      {u"1.2.3", true, {1, 2, 3, -1}},
      {u"1.2.3.4.5", true, {1, 2, 3, 4}},
      {u"0", false, {-1, -1, -1, -1}},
      {u"007", true, {7, -1, -1, -1}},
      {u"0.5", true, {5, -1, -1, -1}},
      {u"", false, {-1, -1, -1, -1}},
      {u".", false, {-1, -1, -1, -1}},
      {u"Mixer", false, {-1, -1, -1, -1}},
      // Numbers too large to tell from a Roman-marked one are no numbers.
      {u"1073741823", true, {1073741823, -1, -1, -1}},
      {u"1073741824", false, {-1, -1, -1, -1}},
      {u"99999999999999999999 3", true, {3, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    // -1 marks a free slot. The array is made anew for each case because the parser fills free
    // slots and leaves taken ones alone.
    std::int32_t slots[4] = {-1, -1, -1, -1};
    const std::string label(c.text.begin(), c.text.end());
    EXPECT_EQ(XELParseHeadingNumber(c.text, slots), c.found) << label;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(slots[i], c.slots[i]) << label << " slot " << i;
  }
}

// Three calls share one array: "Part 2" takes slot 0, "IV" slot 1, and "7-8" the last two. A true
// result means that a number was read, not that it was stored.
TEST(HeadingNumbers, NumbersGoIntoTheFreeSlotsOnly) {
  std::int32_t slots[4] = {-1, -1, -1, -1};
  EXPECT_TRUE(XELParseHeadingNumber(u"Part 2", slots));
  EXPECT_TRUE(XELParseHeadingNumber(u"IV", slots));
  EXPECT_TRUE(XELParseHeadingNumber(u"7-8", slots));
  EXPECT_EQ(slots[0], 2);
  EXPECT_EQ(slots[1], R + 4);
  EXPECT_EQ(slots[2], 7);
  EXPECT_EQ(slots[3], 8);
  // Full: the number is read but has nowhere to go.
  EXPECT_TRUE(XELParseHeadingNumber(u"9", slots));
  EXPECT_EQ(slots[3], 8);
}

// Only 0 to 9999 have a width. Anything else, Roman-marked numbers included, gives the same large
// negative value.
TEST(HeadingNumbers, DigitCount) {
  struct Case {
    std::int32_t n, width;
  } cases[] = {
      {0, 1},
      {9, 1},
      {10, 2},
      {99, 2},
      {100, 3},
      {999, 3},
      {1000, 4},
      {9999, 4},
      {10000, -1073741824},
      {-1, -1073741824},
      {R + 1, -1073741824},
  };
  for (const auto& c : cases) EXPECT_EQ(XELDigitCount(c.n), c.width) << c.n;
}

// Sets the first two slots only; b left at -1 means the line has no second number.
XELNumberedLine Line(std::int32_t index, std::int32_t a, std::int32_t b = -1) {
  XELNumberedLine line;
  line.lineIndex = index;
  line.numbers[0] = a;
  line.numbers[1] = b;
  return line;
}

// Both lines with 6 link to the 7, and the 5 links to the nearer 6. For 1.1 the second slot finds
// 1.2 before the first slot finds 2.3, so the link is in slot 1. From 1.2 both slots reach 2.3,
// and the lower slot is reported.
TEST(HeadingNumbers, LinksGoToTheFirstLaterNumberOneGreaterInTheSameSlot) {
  const std::vector<XELNumberedLine> lines = {
      Line(0, 5), Line(1, 6), Line(2, 6), Line(3, 7), Line(4, 1, 1), Line(5, 1, 2), Line(6, 2, 3), Line(7, 9),
  };
  const auto links = XELLinkNumberedLines(lines, 4);
  const std::int32_t next[] = {1, 3, 3, -1, 5, 6, -1, -1};
  const std::int32_t slot[] = {0, 0, 0, -1, 1, 0, -1, -1};
  ASSERT_EQ(links.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(links[i].next, next[i]) << i;
    EXPECT_EQ(links[i].slot, slot[i]) << i;
  }
  // With one slot only the first numbers count: 1.1 now goes to 2.3.
  const auto first = XELLinkNumberedLines(lines, 1);
  EXPECT_EQ(first[4].next, 6);
  EXPECT_EQ(first[5].next, 6);

  // A line is a member if it has a link or is the target of one: the 7 and 2.3 end their chains
  // and still count, while the lone 9 does not.
  const auto members = XELChainMembers(links);
  const bool expected[] = {true, true, true, true, true, true, true, false};
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(members[i], expected[i]) << i;
}

// The average gap is the distance from first to last line over the number of links: 48 / 3 = 16 is
// too close, 90 / 3 = 30 is enough. With three links a start of 14 passes and 15 does not. Roman
// chains fail even at a spacing that decimal ones pass. The unlinked 50 stays unmarked and does
// not break the chain around it.
TEST(HeadingNumbers, ChapterChainsNeedFourMembersFarApartAndASmallStart) {
  struct Case {
    const char* what;
    std::vector<XELNumberedLine> lines;
    std::vector<bool> heading;
  } cases[] = {
      {"Part 1 to Part 4, 30 lines apart",
       {Line(10, 1), Line(40, 2), Line(70, 3), Line(100, 4)},
       {true, true, true, true}},
      {"three members", {Line(10, 1), Line(40, 2), Line(70, 3)}, {false, false, false}},
      {"16 lines apart on average", {Line(0, 1), Line(16, 2), Line(32, 3), Line(48, 4)}, {false, false, false, false}},
      {"start too high for three links",
       {Line(0, 15), Line(30, 16), Line(60, 17), Line(90, 18)},
       {false, false, false, false}},
      {"start just low enough", {Line(0, 14), Line(30, 15), Line(60, 16), Line(90, 17)}, {true, true, true, true}},
      {"Roman numbers",
       {Line(0, R + 1), Line(30, R + 2), Line(60, R + 3), Line(90, R + 4)},
       {false, false, false, false}},
      {"an odd line between",
       {Line(0, 1), Line(20, 50), Line(30, 2), Line(60, 3), Line(90, 4)},
       {true, false, true, true, true}},
      {"sections by their second number",
       {Line(0, 1, 1), Line(30, 1, 2), Line(60, 1, 3), Line(90, 1, 4)},
       {true, true, true, true}},
  };
  for (const auto& c : cases) {
    const auto links = XELLinkNumberedLines(c.lines, 4);
    EXPECT_EQ(XELChapterNumberLines(c.lines, links), c.heading) << c.what;
  }
}

// Two chains that merge into one tail: both heads qualify, the shared tail
// is marked once, and a large part stays quick (n log n, one sweep).
TEST(HeadingNumbers, MergingChainsAndManyLines) {
  const std::vector<XELNumberedLine> merged = {Line(0, 1), Line(5, 1), Line(40, 2), Line(80, 3), Line(120, 4)};
  const auto links = XELLinkNumberedLines(merged, 4);
  EXPECT_EQ(links[0].next, 2);
  EXPECT_EQ(links[1].next, 2);
  EXPECT_EQ(XELChapterNumberLines(merged, links), (std::vector<bool>{true, true, true, true, true}));

  // One chain of 200000 lines with a gap of 20, above the refused 16. Comparing every pair would
  // take about 20 billion steps. Marks on both the first and the last line show that the chain was
  // followed to its end.
  std::vector<XELNumberedLine> many;
  for (std::int32_t i = 0; i < 200000; ++i) many.push_back(Line(i * 20, i + 1));
  const auto manyLinks = XELLinkNumberedLines(many, 4);
  const auto heading = XELChapterNumberLines(many, manyLinks);
  EXPECT_EQ(manyLinks.back().next, -1);
  EXPECT_EQ(manyLinks.front().next, 1);
  EXPECT_TRUE(heading.front());
  EXPECT_TRUE(heading.back());
}

}  // namespace
