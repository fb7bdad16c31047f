// The detector: character classes, the compiled word list, scores, tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "XEL_Language.h"
#include "XEL_SpellCheck.h"

namespace {

XELWideString W(std::u16string_view s) {
  return XELWideString(s);
}

XELSpellCheckDict* AddDict(XELSpellCheck& sc, const std::vector<std::u16string>& words, const char* name,
                           const char* codepages = "", bool rightToLeft = false) {
  std::vector<std::uint8_t> block = XELSpellCheckCompileWords(words, rightToLeft);
  XELSpellCheckDict* d = sc.NewDictionary(block.data(), block.size());
  d->name = XELWideString::FromAnsiString(name);
  d->flags = XELSpellCheckDict::kFlagCurrentFormat;
  d->SetCodepages(codepages);
  return d;
}

int Score(const XELSpellCheckDict* d, std::u16string_view w) {
  return d->Score(w.data(), static_cast<std::int32_t>(w.size()));
}

}  // namespace

TEST(SpellCheckClasses, SeparatorsReplacementsAndNormalising) {
  XELSpellCheck sc;
  int separators = 0;
  for (char32_t c = 0; c < XELSpellCheck::kClassUnits; ++c) separators += sc.ClassOf(static_cast<char16_t>(c)) == 1;
  EXPECT_EQ(separators, 133);
  // Around the gaps of the list: U+20A5, U+20A6, U+20A8, U+20A9 are letters here.
  for (char16_t c : {u'!', u'@', u'[', u'_', u'{', u'~', u'\u00A1', u'\u00BF', u'\u00D7', u'\u20A3', u'\u20AC',
                     u'\u2321', u'\u2026'})
    EXPECT_FALSE(sc.IsWordChar(c)) << std::hex << static_cast<int>(c);
  for (char16_t c : {u'A', u'z', u'\u00AD', u'\u00B4', u'\u00C0', u'\u20A5', u'\u20A6', u'\u20A8', u'\u20A9', u'\u0416',
                     u'\u2400', u'\uFFFD'})
    EXPECT_TRUE(sc.IsWordChar(c)) << std::hex << static_cast<int>(c);
  EXPECT_EQ(sc.NormalizeWord(W(u"\u2018it\u2019s\u00B4`\u2032\u2033")).View(), u"'it's''''");
  EXPECT_EQ(sc.MapLetters(W(u"a\u2013b\u2014c\u2015")).View(), u"a-b-c-");
  EXPECT_TRUE(sc.NormalizeWord(XELWideString()).IsEmpty());
}

TEST(SpellCheckTrie, EveryListedWordIsFoundAndRandomOthersAreNot) {
  // Root fan-outs of 1-, 2- and 3-byte counts, and lists large enough for
  // every pointer width.
  struct Case {
    std::size_t words;
    int alphabet;  // distinct units per position
    int maxLength;
    bool rightToLeft;
    int width;
  };
  const Case cases[] = {
      {50, 26, 6, false, 2}, {3000, 200, 4, false, 3},   {40000, 20000, 3, false, 3},
      {800, 33, 9, true, 2}, {300000, 40, 12, false, 4},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(static_cast<unsigned>(c.words));
    std::uniform_int_distribution<int> unit(0, c.alphabet - 1), length(1, c.maxLength);
    std::set<std::u16string> words;
    while (words.size() < c.words) {
      std::u16string w(static_cast<std::size_t>(length(rng)), u'\0');
      for (char16_t& u : w) u = static_cast<char16_t>(0x400 + unit(rng));
      // Stored words are in their looked-up form: no typographic apostrophes.
      std::replace(w.begin(), w.end(), u'\u2018', u'\u3000');
      std::replace(w.begin(), w.end(), u'\u2019', u'\u3001');
      words.insert(w);
    }
    XELSpellCheck sc;
    std::vector<std::uint8_t> block = XELSpellCheckCompileWords({words.begin(), words.end()}, c.rightToLeft);
    ASSERT_FALSE(block.empty());
    XELSpellCheckDict* d = sc.NewDictionary(block.data(), block.size());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pointerWidth, c.width) << c.words;
    EXPECT_EQ(d->rightToLeft, c.rightToLeft ? 1 : 0);
    // The lookup table kept with every dictionary, made when first asked for.
    const std::uint8_t* lookup = d->Lookup();
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(std::count(lookup, lookup + 65536, std::uint8_t{255}), 65536);
    EXPECT_EQ(d->Lookup(), lookup);
    for (const std::u16string& w : words)
      ASSERT_TRUE(d->Contains(w.data(), static_cast<std::int32_t>(w.size()))) << c.words;
    int tried = 0;
    while (tried < 2000) {
      std::u16string w(static_cast<std::size_t>(length(rng)) + 1, u'\0');
      for (char16_t& u : w) u = static_cast<char16_t>(0x400 + unit(rng) + (tried % 7 == 0));
      if (words.count(w)) continue;
      ++tried;
      ASSERT_FALSE(d->Contains(w.data(), static_cast<std::int32_t>(w.size())));
    }
  }
}

TEST(SpellCheckTrie, PrefixLengthScoresAndCompoundSplitting) {
  XELSpellCheck sc;
  XELSpellCheckDict* d =
      AddDict(sc, {u"CAT", u"CATS", u"CATSUP", u"DOG", u"HOUSE", u"HOUSEBOAT", u"BOAT", u"AB"}, "Test");
  struct Row {
    std::u16string word;
    int prefix;
  };
  const Row rows[] = {
      {u"CAT", 3},    {u"CA", 1},   {u"CATX", 3}, {u"XCAT", 0}, {u"CATSX", 4},
      {u"HOUSEB", 5}, {u"DOGS", 2}, {u"", 0},     {u"AB", 2},   {u"ABX", 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(d->PrefixLength(r.word.data(), static_cast<std::int32_t>(r.word.size())), r.prefix)
        << std::string(r.word.begin(), r.word.end());
  EXPECT_EQ(Score(d, u"CAT"), 9);
  EXPECT_EQ(Score(d, u"HOUSEBOAT"), 81);
  EXPECT_EQ(Score(d, u"CATDOG"), 0);  // no compound splitting
  d->flags = XELSpellCheckDict::kFlagCurrentFormat | XELSpellCheckDict::kFlagSplitCompounds;
  // Seven units, prefix length 4, the last three a word: 16 + 9.
  EXPECT_EQ(Score(d, u"CATSDOG"), 25);
  // A remainder of one unit adds nothing; a unit that starts nothing is passed over.
  EXPECT_EQ(Score(d, u"CATSDOGZ"), 16 + 4);
  EXPECT_EQ(Score(d, u"ZZCATS"), 16);
  // U+2018 and U+2019 are looked up as the apostrophe.
  XELSpellCheckDict* e = AddDict(sc, {u"DON'T"}, "Other");
  EXPECT_TRUE(e->Contains(W(u"DON\u2019T")));
  EXPECT_TRUE(e->Contains(W(u"DON\u2018T")));
  // A right-to-left dictionary stores and looks up words reversed.
  XELSpellCheckDict* r = AddDict(sc, {u"\u05E9\u05DC\u05D5\u05DD"}, "Hebrew", "", true);
  EXPECT_TRUE(r->Contains(W(u"\u05E9\u05DC\u05D5\u05DD")));
  EXPECT_FALSE(r->Contains(W(u"\u05DD\u05D5\u05DC\u05E9")));
}

TEST(SpellCheckTrie, RefusedBlocksAndDamagedTriesNeverReadOutside) {
  XELSpellCheck sc;
  const std::vector<std::vector<std::uint8_t>> refused = {{}, {0x00}, {0x01, 0x00}, {0x0F, 0, 0, 0}, {0x18, 0}};
  for (const auto& b : refused) EXPECT_EQ(sc.NewDictionary(b.data(), b.size()), nullptr);
  EXPECT_EQ(sc.FirstDict(), nullptr);
  // Width 2, root with one branch 'A' whose child lies far outside, one
  // pointing back before the block, and counts claiming more than is there.
  auto node = [](std::uint16_t ch, std::uint16_t pointer) {
    return std::vector<std::uint8_t>{0x00, static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(ch >> 8),
                                     static_cast<std::uint8_t>(pointer), static_cast<std::uint8_t>(pointer >> 8)};
  };
  std::vector<std::vector<std::uint8_t>> damaged = {
      node('A', 0x4000 + 0x3000),  // child past the end
      node('A', 0x4000 - 0x100),   // child before the start (negative after the bias)
      node('A', 0x4000 + 3),       // child inside the root node, reading garbage
      {0x7F, 'A', 0},              // 128 branches claimed, one there
      {0xBF, 0xFF, 'A', 0},        // 2-byte count
      {0xFF, 0xFF, 0xFF, 'A', 0},  // 3-byte count
      {0x80},                      // a count cut short
  };
  for (auto& body : damaged) {
    std::vector<std::uint8_t> block{0x00};
    block.insert(block.end(), body.begin(), body.end());
    XELSpellCheckDict* d = sc.NewDictionary(block.data(), block.size());
    ASSERT_NE(d, nullptr);
    for (std::u16string w : {u"A", u"AA", u"AAAA", u"B"}) {
      d->Contains(w.data(), static_cast<std::int32_t>(w.size()));
      EXPECT_LE(d->PrefixLength(w.data(), static_cast<std::int32_t>(w.size())), static_cast<std::int32_t>(w.size()));
    }
  }
  // The word-end bit is still read at the last unit of a valid root.
  std::vector<std::uint8_t> ok{0x00};
  auto n = node('A', 0xC000);  // word end, offset 0: no child
  ok.insert(ok.end(), n.begin(), n.end());
  XELSpellCheckDict* d = sc.NewDictionary(ok.data(), ok.size());
  EXPECT_TRUE(d->Contains(W(u"A")));
  EXPECT_FALSE(d->Contains(W(u"AA")));
  // The compiler writes exactly that for a one-word list.
  EXPECT_EQ(XELSpellCheckCompileWords({u"A"}, false), ok);
  EXPECT_EQ(XELSpellCheckCompileWords({u"A", u"", u"A"}, true)[0], 0x80);
  // No words: still a list the detector takes, that knows nothing.
  std::vector<std::uint8_t> none = XELSpellCheckCompileWords({u""}, false);
  XELSpellCheckDict* empty = sc.NewDictionary(none.data(), none.size());
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->Contains(std::u16string(1, u'\0').data(), 1));
  EXPECT_EQ(empty->PrefixLength(W(u"A").CStr(), 1), 0);
}

TEST(SpellCheckDict, CodepagesAndKeywordLines) {
  XELSpellCheck sc;
  XELSpellCheckDict* d = AddDict(sc, {u"A"}, "X");
  d->SetCodepages("1251, 20866;866 x1251 0 -5 1251 99999999999 65001");
  std::vector<std::int32_t> numbers;
  for (const auto& c : d->codepages) numbers.push_back(c.number);
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1251, 20866, 866, 5, 65001}));
  EXPECT_EQ(d->codepages[0].codepage, sc.FindCodepage(1251));
  EXPECT_EQ(d->codepages[3].codepage, nullptr);  // 5 is no code page

  d->SetKeywords(W(u"  0=Chapter\r\n1 = Part\nPrologue\n0=chapter\nx=Word\n2=\n\t=Alone\n 12 =Twelve=Eq\nPrologue "));
  struct Want {
    std::u16string text;
    std::int32_t number;
  };
  const Want want[] = {{u"Chapter", 0}, {u"Part", 1},   {u"Prologue", -1},
                       {u"Word", -1},   {u"Alone", -1}, {u"Twelve=Eq", 12}};
  ASSERT_EQ(d->keywords.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(d->keywords[i].text.View(), want[i].text);
    EXPECT_EQ(d->keywords[i].number, want[i].number);
  }
}

TEST(SpellCheckTasks, UnicodeFormsFirstExcludedLastAndTieRules) {
  XELSpellCheck sc;
  sc.PrepareTasks(nullptr);
  EXPECT_EQ(sc.FirstTask(), nullptr);  // nothing without dictionaries
  XELWideString language(u"x");
  const std::uint8_t text[] = "the house";
  EXPECT_EQ(XELSpellCheckDetect(sc, text, sizeof text - 1, 100, &language), nullptr);
  EXPECT_TRUE(language.IsEmpty());
  XELSpellCheckDict* en = AddDict(sc, {u"THE", u"HOUSE"}, "English", "1252");
  XELSpellCheckDict* ru = AddDict(sc, {u"\u0414\u041E\u041C"}, "Russian", "1251 20866");
  XELSpellCheckDict* none = AddDict(sc, {u"ZZ"}, "Bare");
  sc.PrepareTasks(nullptr);
  std::vector<std::int32_t> order;
  for (XELSpellCheckTask* t = sc.FirstTask(); t; t = t->next) order.push_back(t->codepage->number);
  EXPECT_EQ(order, (std::vector<std::int32_t>{-1, -2, -3, -4, -5, 1252, 1251, 20866}));
  XELSpellCheckTask* cyr = sc.FindCodepage(1251)->task;
  ASSERT_NE(cyr, nullptr);
  EXPECT_EQ(cyr->first->dict, ru);
  EXPECT_FALSE(cyr->first->excluded);
  EXPECT_EQ(cyr->first->next->dict, en);
  EXPECT_TRUE(cyr->first->next->excluded);
  EXPECT_EQ(cyr->last->dict, none);
  EXPECT_TRUE(cyr->last->excluded);

  // Excluded records are never scored and never win.
  cyr->ScoreRun(u"(house),", 8);
  EXPECT_EQ(cyr->first->score, 3);  // the stripped units only
  EXPECT_EQ(cyr->first->next->score, 0);
  cyr->first->next->score = 1000;
  EXPECT_EQ(sc.BestDictionary(sc.FindCodepage(1251)), ru);
  EXPECT_EQ(sc.BestLanguage(sc.FindCodepage(1251)).View(), u"Russian");

  // Equal tasks: the first byte reading built wins (UTF-8); a UTF-16 or
  // UTF-32 reading needs evidence of its own (NUL bytes in the sample, or
  // words a dictionary knows) and even then loses a tie. Equal records: the
  // earlier loaded.
  sc.ResetScores();
  EXPECT_EQ(cyr->first->next->score, 0);
  EXPECT_EQ(sc.BestCodepage()->number, -3);
  XELSpellCheckTask* utf16 = sc.FindCodepage(-1)->task;
  utf16->Penalise(-5);  // ahead, but without evidence
  EXPECT_EQ(sc.BestCodepage()->number, -3);
  utf16->nulBytes = true;
  EXPECT_EQ(sc.BestCodepage()->number, -1);
  utf16->Penalise(5);  // level again: the byte reading wins the tie
  EXPECT_EQ(sc.BestCodepage()->number, -3);
  sc.ResetScores();
  EXPECT_FALSE(utf16->nulBytes);
  sc.FindCodepage(1252)->task->ScoreRun(u"the", 3);
  sc.FindCodepage(-3)->task->ScoreRun(u"the", 3);
  EXPECT_EQ(sc.BestCodepage()->number, -3);
  EXPECT_EQ(sc.BestDictionary(sc.FindCodepage(-2)), en);
  // A word with nothing left after stripping scores nothing; noise lowers every record.
  XELSpellCheckTask* utf8 = sc.FindCodepage(-3)->task;
  utf8->ScoreRun(u"--", 2);
  EXPECT_EQ(utf8->first->score, 9);
  utf8->Penalise(4);
  EXPECT_EQ(utf8->first->score, 5);
  EXPECT_EQ(utf8->last->score, -4);

  // A preset code page: one task holding every dictionary.
  sc.PrepareTasks(sc.FindCodepage(1251));
  int tasks = 0, entries = 0;
  for (XELSpellCheckTask* t = sc.FirstTask(); t; t = t->next, ++tasks)
    for (XELSpellCheckTaskDict* e = t->first; e; e = e->next, ++entries) EXPECT_FALSE(e->excluded);
  EXPECT_EQ(tasks, 1);
  EXPECT_EQ(entries, 3);
  EXPECT_EQ(sc.FindCodepage(1252)->task, nullptr);
  // Loading or deleting a dictionary clears the tasks.
  sc.DeleteDictionary(none);
  EXPECT_EQ(sc.FirstTask(), nullptr);
  EXPECT_EQ(sc.FindCodepage(1251)->task, nullptr);
  EXPECT_EQ(sc.BestCodepage(), nullptr);
  EXPECT_EQ(sc.BestDictionary(sc.FindCodepage(1251)), nullptr);
}

TEST(SpellCheck, CodepageListAndLookupsByNameAndFile) {
  XELSpellCheck sc;
  EXPECT_GT(sc.CodepageCount(), 190);
  ASSERT_NE(sc.FindCodepage(1251), nullptr);
  EXPECT_EQ(sc.FindCodepage(1251)->display, "1251  (ANSI - Cyrillic)");
  EXPECT_EQ(sc.FindCodepage(-5)->display, "      (UTF-32 Big Endian)");
  EXPECT_EQ(sc.FindCodepage(-3)->maxBytesPerChar, 4);
  EXPECT_NE(sc.FindCodepage(0), nullptr);
  EXPECT_NE(sc.FindCodepage(1), nullptr);
  EXPECT_EQ(sc.FindCodepage(12345), nullptr);
  ASSERT_NE(sc.DefaultCodepage(), nullptr);
  EXPECT_GE(sc.DefaultCodepage()->number, 16);  // the program's ANSI code page

  XELSpellCheckDict* en = AddDict(sc, {u"A"}, "English");
  XELSpellCheckDict* ru = AddDict(sc, {u"A"}, "Russian");
  en->moduleFile = W(u"/x/English.lng");
  ru->moduleFile = W(u"/x/Russian.lng");
  EXPECT_EQ(sc.FindDictByName(W(u"  rUSSIAN \t")), ru);
  EXPECT_EQ(sc.FindDictByName(W(u"english")), en);
  EXPECT_EQ(sc.FindDictByName(W(u"English")), en);  // the cached one
  EXPECT_EQ(sc.FindDictByName(W(u"  ")), nullptr);
  EXPECT_EQ(sc.FindDictByName(W(u"French")), nullptr);
  EXPECT_EQ(sc.FindDictByFile(W(u"/X/russian.LNG")), ru);
  EXPECT_EQ(sc.FindDictByFile(W(u"/x/French.lng")), nullptr);
  // A document without any recognised part takes the first dictionary.
  EXPECT_EQ(sc.MostHits(), en);
  EXPECT_EQ(sc.CountHit(W(u" russian")), ru);
  EXPECT_EQ(sc.CountHit(W(u"French")), nullptr);
  EXPECT_EQ(sc.MostHits(), ru);
  sc.PrepareTasks(nullptr);
  EXPECT_EQ(ru->hits, 0);
  sc.DeleteDictionary(ru);
  EXPECT_EQ(sc.FindDictByName(W(u"Russian")), nullptr);
  sc.ClearDictionaries();
  EXPECT_EQ(sc.FirstDict(), nullptr);
}
