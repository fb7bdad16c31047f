// Helpers of the lines and headings tests: a plain text through the
// tokenizer and the two passes, and a dump of the line records.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "XEL_Import.h"
#include "XEL_ImportDump.h"

namespace paragraphs_test {

// Tokenizes UTF-8 text the way the plain-text importer hands it over: a
// reflow code first, then the bytes, then the end of the part; the spaces
// after a word counted on the word, as the importer does for a text without
// markup (`foldSpaces` false: a space token each run).
inline void Tokenize(XELImport& engine, std::string_view text, bool foldSpaces = true) {
  engine.Clear();
  engine.AppendControl(kXELCodeReflow);
  engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.foldSpaces = foldSpaces;
  engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
  engine.foldSpaces = false;
  engine.DiscardConsumed();
  engine.partStart = engine.firstItem;
}

// One line record a line: flags, indent/indent class, then the words and
// spaces of the line ("|" between two words with no space between them).
inline std::string DumpLines(const XELImport& engine) {
  std::string out;
  for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) {
    out += line->paragraphStart ? 'P' : '.';
    out += (line->flags & XELImportLine::kShortList) ? 'L' : '.';
    out += line->heading ? 'H' : '.';
    out += line->verse ? 'V' : '.';
    out += ' ' + std::to_string(line->indent) + '/' + std::to_string(line->indentClass) + ' ';
    bool wordBefore = false;
    for (const XELImportItem* item = line->marker->next; item != nullptr && item->kind != kXELItemLineMarker;
         item = item->next) {
      if (item->kind == kXELItemWord) {
        if (wordBefore) out += '|';
        out += XELDumpText(item->text);
        wordBefore = item->SpacesAfter() == 0;
        if (!wordBefore) out += ' ';
      } else if (item->kind == kXELItemSpace) {
        out += ' ';
        wordBefore = false;
      }
    }
    out += '\n';
  }
  return out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string FixturePath(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/text/" + name;
}

// Compares with a golden file; XEL_UPDATE_GOLDEN=1 rewrites it.
inline void ExpectGolden(const std::string& actual, const std::string& goldenName) {
  const std::string path = FixturePath(goldenName);
  if (const char* update = std::getenv("XEL_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, ReadFile(path)) << "golden " << goldenName;
}

}  // namespace paragraphs_test
