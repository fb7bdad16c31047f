// The heading pass: chapter words, chains of chapter numbers, page numbers
// taken out, verse, the capital title block and headings by style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XEL_HeadingNumbers.h"
#include "core/XELChars.h"
#include "markup_test_util.h"
#include "test_paragraphs_util.h"

namespace {

using paragraphs_test::DumpLines;
using paragraphs_test::Tokenize;

// Stands in for a language dictionary's chapter words.
std::int32_t FakeChapterWords(const void*, std::u16string_view word) {
  struct Entry {
    std::u16string_view text;
    std::int32_t level;
  };
  static constexpr Entry kWords[] = {{u"CHAPTER", 0}, {u"BOOK", 1}, {u"PROLOGUE", 2}, {u"EPILOGUE", 4}};
  for (const Entry& entry : kWords) {
    if (word.size() != entry.text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) same = XELToUpper(word[i]) == entry.text[i];
    if (same) return entry.level;
  }
  return -1;
}

void Passes(XELImport& engine, std::string_view text, bool chapterWords = true) {
  Tokenize(engine, text);
  engine.BuildParagraphs(16384);
  engine.DetectHeadings(chapterWords ? &FakeChapterWords : nullptr, nullptr);
}

// The texts of the heading lines, joined by "/".
std::string Headings(const XELImport& engine) {
  std::string out;
  for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) {
    if (line->heading == 0) continue;
    XELImportItem* cursor = line->marker->next;
    out += (out.empty() ? "" : "/") + XELDumpText(engine.ReadLine(cursor));
  }
  return out;
}

std::string Verse(const XELImport& engine) {
  std::string out;
  for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) out += line->verse ? 'V' : '.';
  return out;
}

// A body paragraph of `lines` hard-wrapped lines, then a blank line.
std::string Body(int lines) {
  std::string out = "The story goes on here with a long line of ordinary words in it\n";
  for (int i = 1; i < lines; ++i) out += "and on again with more of the same words until the line is full\n";
  return out + "\n";
}

TEST(Headings, FixturesMatchTheirGoldenDumps) {
  for (const char* name : {"gpl-3.txt", "novel.txt", "indented.txt"}) {
    XELImport engine;
    Passes(engine, paragraphs_test::ReadFile(paragraphs_test::FixturePath(name)));
    paragraphs_test::ExpectGolden(DumpLines(engine), std::string(name) + ".headings.golden");
  }
}

TEST(Headings, ChapterWordLines) {
  XELImport engine;
  Passes(engine,
         "Prologue\n\n" + Body(3) + "Chapter 1\n\n" + Body(4) + "Chapter 2\n\n" + Body(4) + "Epilogue\n\n" + Body(2));
  EXPECT_EQ(Headings(engine), "Prologue/Chapter 1/Chapter 2/Epilogue");
  // A chapter word inside body text, or on a line of more than ten words, is
  // no heading.
  Passes(engine, Body(2) + "Chapter one of the book was long and it went on for many pages\n\n" + Body(2) +
                     "The chapter\nwas long\n\n" + Body(2));
  EXPECT_EQ(Headings(engine), "");
  // A chapter word counts first on its line or after its number, never
  // further in: these one-line paragraphs are sentences.
  Passes(engine, Body(2) + "as book of a Larger Work; and\n\n" + Body(2) + "12. Book the first\n\n" + Body(2));
  EXPECT_EQ(Headings(engine), "12. Book the first");
}

TEST(Headings, ChainOfChapterNumbersFarApart) {
  // "Section" is no chapter word here and the final stop keeps the shape rule
  // out: only the chain 1, 2, 3, 4 (about 30 lines apart) makes headings.
  std::string text;
  for (int n = 1; n <= 4; ++n) text += "Section " + std::to_string(n) + ".\n\n" + Body(28);
  XELImport engine;
  Passes(engine, text);
  EXPECT_EQ(Headings(engine), "Section 1./Section 2./Section 3./Section 4.");

  // Three members are too few; lines ten apart are too close; a chain that
  // starts at 25 has too few links for its first number.
  std::string three, close, late;
  for (int n = 1; n <= 3; ++n) three += "Section " + std::to_string(n) + ".\n\n" + Body(28);
  for (int n = 1; n <= 4; ++n) close += "Section " + std::to_string(n) + ".\n\n" + Body(8);
  for (int n = 25; n <= 28; ++n) late += "Section " + std::to_string(n) + ".\n\n" + Body(28);
  for (const std::string& other : {three, close, late}) {
    Passes(engine, other);
    EXPECT_EQ(Headings(engine), "");
  }
}

TEST(Headings, PageNumbersAreTakenOut) {
  struct Case {
    const char* name;
    std::vector<std::string> numbers;
  };
  const Case cases[] = {
      {"bare decimal numbers", {"12", "13", "14"}},
      {"bare Roman numbers", {"IV", "V", "VI"}},
      {"page words with their numbers", {"p. 7", "p. 8"}},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const std::string& number : c.numbers) text += Body(3) + number + "\n\n";
    XELImport engine;
    Passes(engine, text + Body(2));
    EXPECT_EQ(Headings(engine), "") << c.name;
    int emptied = 0;
    for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) {
      if (line->headingWords == 0 && line->flags == 0 && line->chars == 0 && line->marker->next->kind == kXELItemWord)
        ++emptied;
    }
    EXPECT_EQ(emptied, static_cast<int>(c.numbers.size())) << c.name;
  }
  // A number without its successor is not a page number: its line keeps
  // its measures.
  XELImport engine;
  Passes(engine, Body(3) + "12\n\n" + Body(3) + "40\n\n" + Body(2));
  std::string kept;
  for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) {
    const XELImportItem* first = line->marker->next;
    if (first != nullptr && first->kind == kXELItemWord && !first->text.IsEmpty() && first->text.View()[0] >= u'0' &&
        first->text.View()[0] <= u'9')
      kept += XELDumpText(first->text) + "/" + std::to_string(line->chars) + " ";
  }
  EXPECT_EQ(kept, "12/2 40/2 ");
}

TEST(Headings, ShortCapitalisedLinesAreVerseWhenTheRunIsLongEnough) {
  XELImport engine;
  Passes(engine, Body(2) + "Roses are red\nViolets are blue\nSugar is sweet\nAnd so are you\n\n" + Body(2));
  EXPECT_EQ(Verse(engine), "...VVVV.....");
  EXPECT_EQ(Headings(engine), "");
  Passes(engine, Body(2) + "Roses are red\nViolets are blue\n\n" + Body(2));
  EXPECT_EQ(Verse(engine), "..........");
  // Three lines count when blank lines stand around them.
  Passes(engine, Body(2) + "Roses are red\nViolets are blue\nSugar is sweet\n\n" + Body(2));
  EXPECT_EQ(Verse(engine), "...VVV.....");
}

TEST(Headings, CapitalTitleBlockAtTheStart) {
  XELImport engine;
  Passes(engine, "ANNA WREN\n\nTHE LIGHTHOUSE KEEPER\n\n" + Body(3) + Body(3));
  EXPECT_EQ(Headings(engine), "ANNA WREN/THE LIGHTHOUSE KEEPER");
  // Capitals later in the text alone do not make a block; three headings in
  // a row are body text.
  Passes(engine, Body(3) + Body(3) + "A\nB\nC\n\n" + Body(2));
  EXPECT_EQ(Headings(engine), "");
}

TEST(Headings, FictionBookTitlesDecideAlone) {
  XELImport engine;
  engine.AppendItem(kXELItemControl)->value = kXELCodeParagraphPerLine;
  engine.AppendItem(kXELItemControl)->value = kXELCodeFbTitleOn;
  markup_test::AddTokens(engine, {"Real", " ", "title", "\n"});
  engine.AppendItem(kXELItemControl)->value = kXELCodeFbTitleOff;
  markup_test::AddTokens(engine, {"Chapter", " ", "1", "\n", "BODY", " ", "TEXT", "\n", "$end"});
  engine.partStart = engine.firstItem;
  engine.BuildParagraphs(16384);
  engine.DetectHeadings(&FakeChapterWords, nullptr);
  EXPECT_EQ(Headings(engine), "Real title");
}

TEST(Headings, BoldParagraphs) {
  const auto bold = [](XELImport& engine, const char* text) {
    engine.AppendItem(kXELItemControl)->value = kXELCodeBoldOn;
    markup_test::AddTokens(engine, {text});
    engine.AppendItem(kXELItemControl)->value = kXELCodeBoldOff;
    markup_test::AddTokens(engine, {"\n"});
  };
  const auto plain = [](XELImport& engine) { markup_test::AddTokens(engine, {"plain", " ", "words", "\n"}); };
  struct Case {
    const char* name;
    const char* shape;  // b bold line, p plain line, e empty line
    const char* headings;
  };
  const Case cases[] = {
      {"single bold paragraph", "pebep", "Bold"},
      {"three bold paragraphs in a row", "pbbbp", ""},
      {"two bold separated by an empty line", "pebebep", ""},
  };
  for (const Case& c : cases) {
    XELImport engine;
    engine.AppendItem(kXELItemControl)->value = kXELCodeParagraphPerLine;
    for (const char* s = c.shape; *s != '\0'; ++s) {
      if (*s == 'b') bold(engine, "Bold");
      if (*s == 'p') plain(engine);
      if (*s == 'e') markup_test::AddTokens(engine, {"\n"});
    }
    markup_test::AddTokens(engine, {"$end"});
    engine.partStart = engine.firstItem;
    engine.BuildParagraphs(16384);
    engine.DetectHeadings(nullptr, nullptr);
    EXPECT_EQ(Headings(engine), c.headings) << c.name;
  }
}

TEST(Headings, ChapterWordsOfTheNamedLanguagesDictionary) {
  XELImport engine;
  const std::vector<std::uint8_t> words = XELSpellCheckCompileWords({u"GLAVA"});
  XELSpellCheckDict* dict = engine.detector.NewDictionary(words.data(), words.size());
  dict->name = XELWideString(u"Testish");
  // "Chapter" has a level of another use, not a chapter word.
  dict->SetKeywords(XELWideString(u"0=Glava\n7=Chapter\n"));
  const std::string text = "Glava one.\n\n" + Body(3) + "Chapter two.\n\n" + Body(3);
  Tokenize(engine, text);
  engine.BuildParagraphs(16384);
  engine.DetectHeadings(XELWideString(u" testish "));
  EXPECT_EQ(Headings(engine), "Glava one.");
  Tokenize(engine, text);
  engine.BuildParagraphs(16384);
  engine.DetectHeadings(XELWideString(u"NoSuchLanguage"));
  EXPECT_EQ(Headings(engine), "");
}

}  // namespace
