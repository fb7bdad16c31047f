// A whole document made by a converter through every pass: its sections
// come out as headings, its paragraphs, lists and links as the reader
// shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_html_passes_util.h"

namespace {

using namespace html_test;

// The words and spaces between each opening control `on` and the next
// `off`, as text; with `withTarget` the opener's text goes first, then "=".
std::vector<std::string> Ranges(const XELImport& engine, std::uint32_t on, std::uint32_t off, bool withTarget = false) {
  std::vector<std::string> ranges;
  std::string* open = nullptr;
  for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
    if (item->kind == kXELItemControl && item->value == on) {
      ranges.emplace_back(withTarget ? XELDumpText(item->text) + "=" : std::string());
      open = &ranges.back();
    } else if (item->kind == kXELItemControl && item->value == off) {
      open = nullptr;
    } else if (open != nullptr && item->kind == kXELItemWord) {
      *open += XELDumpText(item->text);
    } else if (open != nullptr && item->kind == kXELItemSpace) {
      *open += ' ';
    }
  }
  return ranges;
}

// The text of every line record that starts a paragraph.
std::vector<std::string> Paragraphs(const XELImport& engine) {
  std::vector<std::string> paragraphs;
  for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) {
    XELImportItem* cursor = line->marker->next;
    const std::string text = XELDumpText(engine.ReadLine(cursor));
    if (line->paragraphStart && !text.empty() && text != " ") paragraphs.push_back(text);
  }
  return paragraphs;
}

class ConverterDocument : public ::testing::TestWithParam<const char*> {};

TEST_P(ConverterDocument, SectionsParagraphsAndLinks) {
  XELImport engine;
  RunParts(engine, {{"", ReadFixture(GetParam())}});

  EXPECT_EQ(engine.titleElementText.View(), u"The Lighthouse Keeper");
  EXPECT_EQ(Ranges(engine, kXELCodeDocTitleOn, kXELCodeDocTitleOff), std::vector<std::string>{"The Lighthouse Keeper"});
  EXPECT_EQ(Ranges(engine, kXELCodeHeadingOn, kXELCodeHeadingOff),
            (std::vector<std::string>{"The Lighthouse Keeper", "Arrival", "The Lamp", "Night Watch"}));
  EXPECT_EQ(Ranges(engine, kXELCodeLinkOn, kXELCodeLinkOff, true),
            (std::vector<std::string>{"#the-lamp=the second chapter", "notes.html=harbour notes"}));
  EXPECT_EQ(Ranges(engine, kXELCodeItalicOn, kXELCodeItalicOff), std::vector<std::string>{"grey"});
  EXPECT_EQ(Ranges(engine, kXELCodeBoldOn, kXELCodeBoldOff), std::vector<std::string>{"two bags"});

  const std::vector<std::string> paragraphs = Paragraphs(engine);
  const std::vector<std::string> expected = {
      "The keeper came to the island on a grey morning. He carried two bags and a letter from the harbour master.",
      "See the second chapter for the lamp, or the harbour notes for the tides.",
      "The lamp had three parts:",
      "1. the burner,",
      "2. the lens,",
      "3. the clockwork.",
      "Things he kept near it:",
      "\\u2022 oil",
      "\\u2022 matches",
      "He wrote: \\u201CAll quiet & calm at 100%41 past nine.\\u201D",
  };
  for (const std::string& paragraph : expected) {
    EXPECT_NE(std::find(paragraphs.begin(), paragraphs.end(), paragraph), paragraphs.end()) << paragraph;
  }

  // The section's anchor names the first word of its heading.
  const XELImportUrl* lamp = engine.FindLinkTarget(XELWideString(u"#the-lamp"));
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(lamp->token, nullptr);
  ASSERT_NE(lamp->token->next, nullptr);
  EXPECT_EQ(lamp->token->next->text.View(), u"The");
  // The page's own link targets: the anchor and the other file.
  EXPECT_NE(engine.FindLinkTarget(XELWideString(u"notes.html")), nullptr);

  // The code block keeps its line breaks and spaces.
  std::string compact = Compact(engine);
  EXPECT_NE(compact.find("{12} tide _3 02:10 | ~ wind _3 NW _ 4 {11}"), std::string::npos) << compact;
}

INSTANTIATE_TEST_SUITE_P(Pandoc, ConverterDocument, ::testing::Values("pandoc-html4.html", "pandoc-html5.html"));

}  // namespace
