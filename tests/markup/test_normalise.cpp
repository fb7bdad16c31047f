// The clean-up pass and the lists and styles pass on small HTML fixtures,
// compared with golden dumps (tests/fixtures/html/*.golden).
#include <gtest/gtest.h>

#include "test_html_passes_util.h"

namespace {

using namespace html_test;

struct GoldenCase {
  const char* name;
  std::vector<Part> parts;  // fixture files with the names their parts carry
  const char* styleSheet;   // fixture file or ""
};

class NormaliseGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(NormaliseGolden, MatchesDump) {
  const GoldenCase& c = GetParam();
  std::vector<Part> parts;
  for (const Part& part : c.parts) parts.push_back({part.name, ReadFixture(part.bytes)});
  const std::string css = *c.styleSheet != 0 ? ReadFixture(c.styleSheet) : std::string();
  XELImport engine;
  RunParts(engine, parts, Stop::kListsAndStyles, css);
  ExpectGolden(GoldenForm(engine), std::string(c.name) + ".golden");
  // Every open element, list and class of a part ends with it.
  EXPECT_EQ(engine.firstStyle, nullptr);
  EXPECT_EQ(engine.firstNumber, nullptr);
  EXPECT_EQ(engine.firstClass, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, NormaliseGolden,
    ::testing::Values(
        GoldenCase{"comments", {{"", "comments.html"}}, ""}, GoldenCase{"references", {{"", "references.html"}}, ""},
        GoldenCase{"whitespace", {{"", "whitespace.html"}}, ""}, GoldenCase{"pre", {{"", "pre.html"}}, ""},
        GoldenCase{"classes", {{"", "classes.html"}}, "classes.css"},
        GoldenCase{"headings", {{"", "headings.html"}}, ""}, GoldenCase{"linebreaks", {{"", "linebreaks.html"}}, ""},
        GoldenCase{"lists", {{"", "lists.html"}}, ""}, GoldenCase{"styles", {{"", "styles.html"}}, ""},
        // Spaces, pictures and runs of line breaks around line breaks, nested
        // headings, and a part that starts with line breaks.
        GoldenCase{"settle", {{"", "settle.html"}, {"text/settle-two.html", "settle-two.html"}}, ""},
        GoldenCase{"multipart",
                   {{"text/part-one.html", "part-one.html"}, {"text/part-two.html", "part-two.html"}},
                   "classes.css"}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
