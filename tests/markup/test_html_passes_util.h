// Helpers of the markup pass tests: HTML parts through the tokenizer and
// the passes in the order the import pipeline runs them, and a compact
// one-line form of the token list.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "XEL_Import.h"
#include "XEL_ImportDump.h"
#include "test_paragraphs_util.h"

namespace html_test {

// One document part: the file name its file-start item carries (none when
// empty) and its bytes (UTF-8).
struct Part {
  std::string name;
  std::string bytes;
};

enum class Stop { kNormalised, kListsAndStyles, kAll };

// Hands the parts over as a markup importer does (paragraph-per-line mode
// first, an end-of-part item after each part), then runs the pipeline's
// per-part loop up to `stop`: tokenizing, the tagged header, the clean-up,
// lists and styles, lines and paragraphs, headings.
inline void RunParts(XELImport& engine, const std::vector<Part>& parts, Stop stop = Stop::kAll,
                     std::string_view styleSheet = {}) {
  engine.Clear();
  if (!styleSheet.empty())
    engine.ParseStyleSheet(reinterpret_cast<const std::uint8_t*>(styleSheet.data()),
                           static_cast<std::int64_t>(styleSheet.size()));
  engine.AppendControl(kXELCodeParagraphPerLine);
  for (const Part& part : parts) {
    if (!part.name.empty()) {
      std::u16string name(part.name.begin(), part.name.end());
      engine.AppendControlItem(kXELItemFileStart, 0, XELWideString(name));
    }
    engine.AppendBytes(part.bytes.data(), static_cast<std::int32_t>(part.bytes.size()));
    engine.AppendControlItem(kXELItemEndOfPart, 0);
  }
  engine.CountParts();
  engine.readItem = nullptr;
  engine.partStart = nullptr;
  for (;;) {
    XELImportItem* const before = engine.lastItem;
    const std::int32_t result = engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
    engine.DiscardConsumed();
    engine.partStart = before != nullptr ? before->next : engine.firstItem;
    if (engine.partStart != nullptr) {
      engine.ReadTaggedHeader();
      engine.NormaliseMarkup();
      if (stop != Stop::kNormalised) engine.ResolveListsAndStyles();
      if (stop == Stop::kAll) {
        engine.BuildParagraphs(16384);
        engine.DetectHeadings(XELWideString());
      }
    }
    if (result != XELImport::kTokenizePart) break;
  }
  engine.ClearOutput();
}

inline void RunHtml(XELImport& engine, std::string_view html, Stop stop = Stop::kAll) {
  RunParts(engine, {{"", std::string(html)}}, stop);
}

// Words as they stand, "_" a space item ("_3" for a count above 1), "|" a
// line break, "{n}" a control ("{19:target}" with its text), "[name]" a
// picture, "#name" an anchor, "@name" a file start, "$" an end of part,
// "~" a line marker; other kinds as "(kind)". Items are separated by one
// blank.
inline std::string Compact(const XELImport& engine, const XELImportItem* from = nullptr) {
  std::string out;
  for (const XELImportItem* item = from != nullptr ? from : engine.firstItem; item != nullptr; item = item->next) {
    if (!out.empty()) out += ' ';
    switch (item->kind) {
      case kXELItemWord:
        out += XELDumpText(item->text);
        break;
      case kXELItemSpace:
        out += item->value == 1 ? std::string("_") : "_" + std::to_string(item->value);
        break;
      case kXELItemLineBreak:
        out += '|';
        break;
      case kXELItemControl:
        out += '{' + std::to_string(item->value);
        if (!item->text.IsEmpty()) out += ':' + XELDumpText(item->text);
        out += '}';
        break;
      case kXELItemPicture:
        out += '[' + (item->Image() != nullptr ? XELDumpText(item->Image()->name) : std::string()) + ']';
        break;
      case kXELItemAnchor:
        out += '#' + XELDumpText(item->text);
        break;
      case kXELItemFileStart:
        out += '@' + XELDumpText(item->text);
        break;
      case kXELItemEndOfPart:
        out += '$';
        break;
      case kXELItemLineMarker:
        out += '~';
        break;
      default:
        out += '(' + std::to_string(item->kind) + ')';
        break;
    }
  }
  return out;
}

// Compact() with a line break after every line-break item and end of part:
// the form of the golden files.
inline std::string GoldenForm(const XELImport& engine) {
  std::string out;
  for (char c : Compact(engine) + ' ') {
    if (c == ' ' && !out.empty() && (out.back() == '|' || out.back() == '$')) {
      out += '\n';
    } else if (!(c == ' ' && !out.empty() && out.back() == '\n')) {
      out += c;
    }
  }
  return out;
}

inline std::string FixturePath(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/html/" + name;
}

inline std::string ReadFixture(const std::string& name) {
  return paragraphs_test::ReadFile(FixturePath(name));
}

// Compares with a golden file beside the fixtures; XEL_UPDATE_GOLDEN=1
// rewrites it.
inline void ExpectGolden(const std::string& actual, const std::string& goldenName) {
  const std::string path = FixturePath(goldenName);
  if (const char* update = std::getenv("XEL_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, paragraphs_test::ReadFile(path)) << "golden " << goldenName;
}

}  // namespace html_test
