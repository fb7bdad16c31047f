// What one part of a document leaves open must not reach into the next
// part, and the clean-up's searches (a tag's ">", a comment's "-->", an open
// tag or element to close) stay linear in the input however the tags are
// arranged: the engine counts every item and record they step over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_html_passes_util.h"

namespace {

using namespace html_test;

TEST(PartBoundaries, UnclosedPreEndsWithItsPart) {
  XELImport engine;
  RunParts(engine, {{"one.htm", "<pre>a  b\nc</pre><pre>d  e\n"}, {"two.htm", "<p>f  g\nh</p>"}}, Stop::kNormalised);
  const std::string tokens = Compact(engine);
  // The first part keeps its blanks and line breaks; the second folds them.
  EXPECT_NE(tokens.find("d _2 e |"), std::string::npos) << tokens;
  EXPECT_NE(tokens.find("f _ g _ h"), std::string::npos) << tokens;
}

TEST(PartBoundaries, UnterminatedCommentLeavesTheNextPart) {
  XELImport engine;
  RunParts(engine, {{"", "a <!-- b"}, {"", "<!-- c --> d"}}, Stop::kNormalised);
  EXPECT_EQ(Compact(engine), "{11} a _ <!-- _ b $ _ d $");
}

struct Shape {
  const char* name;
  std::string head;         // repeated n times
  std::string tail;         // then this, n times
  std::string prefix = "";  // once, first
};

std::string Repeat(const std::string& text, int n) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

class ScanWork : public ::testing::TestWithParam<Shape> {};

// The clean-up of the shape at two sizes: the search steps per input byte
// stay small and do not grow with the size (a quadratic search would make
// them grow fourfold from one size to the next).
TEST_P(ScanWork, LinearInTheInput) {
  const Shape& shape = GetParam();
  double perByte[2] = {0, 0};
  const int sizes[2] = {2000, 8000};
  for (int k = 0; k < 2; ++k) {
    const std::string html = shape.prefix + Repeat(shape.head, sizes[k]) + Repeat(shape.tail, sizes[k]);
    XELImport engine;
    engine.scanSteps = 0;
    RunParts(engine, {{"", html}}, Stop::kNormalised);
    perByte[k] = static_cast<double>(engine.scanSteps) / static_cast<double>(html.size());
    EXPECT_LE(perByte[k], 4.0) << shape.name << " at " << html.size() << " bytes: " << engine.scanSteps << " steps";
  }
  EXPECT_LE(perByte[1], perByte[0] * 1.5 + 0.5) << shape.name;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ScanWork,
    ::testing::Values(
        Shape{"StrayLessThan", "x <a ", ""}, Shape{"UnmatchedClosingTags", "w<br>", "</x>"},
        Shape{"UnclosedStyleTags", "w<b>", "y</strong>"}, Shape{"UnterminatedComments", "x <!-- ", ""},
        Shape{"OpenAnnotationsInFictionBook", "<fictionbook><title-info>", "<annotation>a</p></annotation>"},
        // Elements looked for inside an outer one that many others follow.
        Shape{"AuthorsAfterManyOpenTags", "<b>", "<author>x</author>", "<fictionbook><description><title-info>"},
        Shape{"VersesAfterManyOpenTags", "<b>", "<v>x</v>", "<fictionbook><body><stanza>"},
        Shape{"ListEntriesAfterManyOpenTags", "<b>", "<li>x", "<ul>"}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Package files on the element path: many items whose "<" never closes.
TEST(ScanWork, PackageWithStrayLessThanIsLinear) {
  std::uint64_t steps[2] = {0, 0};
  const int sizes[2] = {2000, 8000};
  for (int k = 0; k < 2; ++k) {
    const std::string document = "<package><manifest>" + Repeat("<item id=x ", sizes[k]);
    XELImport engine;
    engine.AppendBytes(document.data(), static_cast<std::int32_t>(document.size()));
    engine.TokenizeItems(engine.detector.FindCodepage(-3));
    engine.ParseMarkupElements();
    steps[k] = engine.scanSteps;
    EXPECT_LE(steps[k], 4u * document.size());
  }
  EXPECT_LE(steps[1], steps[0] * 6);
}

}  // namespace
