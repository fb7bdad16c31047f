// Style sheets: which rules a sheet gives and the style bits of each.
#include <gtest/gtest.h>

#include <string>

#include "XEL_Import.h"
#include "XEL_ImportDump.h"

namespace {

// "selector=bits" for every rule, separated by blanks.
std::string Rules(XELImport& engine, const std::string& bytes) {
  // The size goes in explicitly, so a sheet may hold zero bytes, as the UTF-16 one below does.
  engine.ParseStyleSheet(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
  std::string out;
  for (const XELImportCSS* rule = engine.firstRule; rule != nullptr; rule = rule->next) {
    if (!out.empty()) out += ' ';
    out += XELDumpText(rule->selector) + '=' + std::to_string(rule->styleBits);
    // Checked here so that every sheet run through the helper also proves it: a value that is not
    // recognised, such as "font-weight: normal", leaves both the bits and the mask at 0.
    EXPECT_EQ(rule->styleBits, rule->styleMask);
  }
  return out;
}

struct CssCase {
  const char* name;
  const char* sheet;
  const char* rules;
};

class StyleSheet : public ::testing::TestWithParam<CssCase> {};

TEST_P(StyleSheet, Rules) {
  XELImport engine;
  EXPECT_EQ(Rules(engine, GetParam().sheet), GetParam().rules) << GetParam().sheet;
}

// The bits add up: bold 1, italic 2, underline 4, line-through 8, so bold with italic gives 3. A
// rule whose declarations are all unknown is still listed, with 0, while a rule with no closing
// brace is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, StyleSheet,
    ::testing::Values(
        CssCase{"BoldItalic", "p.note { font-weight: bold; font-style: italic }", "p.note=3"},
        CssCase{"LastSelectorWord", "h1, .title{text-decoration:underline}", ".title=4"},
        CssCase{"OneUnitSelectorIgnored", "b { font-weight: bold } .x{font-weight:bolder}", ".x=1"},
        CssCase{"AfterSemicolon", ".x{color:red;font-weight:bold}", ".x=1"},
        CssCase{"CaseAndBlanks", ".x { FONT-WEIGHT : BOLD }", ".x=1"},
        CssCase{"UnknownValues",
                ".a { font-weight: 700 } .b { font-weight: normal } .c { text-decoration: underline line-through }",
                ".a=0 .b=0 .c=0"},
        CssCase{"LineThrough", ".s{text-decoration: line-through}", ".s=8"},
        CssCase{"NoColon", ".x{bold;font-style:italic}", ".x=2"},
        CssCase{"UnclosedBraceEnds", ".a{font-style:italic} .b{font-weight:bold", ".a=2"},
        CssCase{"SelectorAfterBrace", ".a{}.b{font-weight:bold}", ".a=0 .b=1"},
        CssCase{"CommentIsText", "/* x */ .a { font-style: italic }", ".a=2"}),
    [](const ::testing::TestParamInfo<CssCase>& info) { return std::string(info.param.name); });

// A second sheet replaces the rules of the first.
TEST(StyleSheetLife, ReplacesTheRules) {
  XELImport engine;
  EXPECT_EQ(Rules(engine, ".a{font-style:italic} .b{font-weight:bold}"), ".a=2 .b=1");
  EXPECT_EQ(Rules(engine, ".c{text-decoration:underline}"), ".c=4");
  // An empty sheet still clears the old rules. The tail pointer needs its own check, because the
  // helper walks from firstRule only.
  EXPECT_EQ(Rules(engine, ""), "");
  EXPECT_EQ(engine.lastRule, nullptr);
}

// A byte-order mark decides the encoding.
TEST(StyleSheetLife, Utf16WithByteOrderMark) {
  const std::u16string sheet = u".\u0436x { font-style: italic }";
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : sheet) {
    // Low byte first, to match the FF FE mark: U+0436 goes out as 36 04.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  XELImport engine;
  // The dump writes the Cyrillic unit as an escape, hence the doubled backslash.
  EXPECT_EQ(Rules(engine, bytes), ".\\u0436x=2");
}

}  // namespace
