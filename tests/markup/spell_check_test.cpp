// The detector as the engine uses it: character classes, the trie look-ups
// and scores, tasks and verdicts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "XEL_SpellCheck.h"
#include "markup_test_util.h"

namespace {

using markup_test::AddDict;
using markup_test::BuildTrie;
using markup_test::W;

TEST(SpellCheck, CharacterClasses) {
  XELSpellCheck detector;
  int separators = 0;
  for (char16_t unit = 0; unit < XELSpellCheck::kClassUnits; ++unit) separators += detector.IsWordChar(unit) ? 0 : 1;
  EXPECT_EQ(separators, 133);
  EXPECT_TRUE(detector.IsWordChar(u'a'));
  EXPECT_FALSE(detector.IsWordChar(u'7'));
  EXPECT_TRUE(detector.IsWordChar(0x20A5));  // left out of the currency run
  EXPECT_TRUE(detector.IsWordChar(0x4E00));
  EXPECT_EQ(detector.MapLetters(XELWideString(u"don\u2019t\u2014it`s")).View(), u"don't-it's");
}

TEST(SpellCheck, CodepageList) {
  XELSpellCheck detector;
  ASSERT_NE(detector.FindCodepage(1251), nullptr);
  EXPECT_EQ(detector.FindCodepage(65001 - 65001 - 3)->maxBytes, 4);  // UTF-8
  EXPECT_EQ(detector.codepages.last->number, -5);
  EXPECT_EQ(detector.FindCodepage(12345), nullptr);
  EXPECT_NE(detector.defaultCodepage, nullptr);
}

TEST(SpellCheck, TrieLookupsAndScores) {
  XELSpellCheck detector;
  XELSpellCheckDict* dict =
      AddDict(detector, {u"CAT", u"CATALOG", u"DOG", u"HOUSE", u"BOAT", u"BOATS", u"IT'S"}, "English");
  ASSERT_NE(dict, nullptr);
  EXPECT_TRUE(dict->Contains(W("CAT")));
  EXPECT_TRUE(dict->Contains(W("CATALOG")));
  EXPECT_FALSE(dict->Contains(W("CATA")));
  EXPECT_FALSE(dict->Contains(W("CATS")));
  EXPECT_FALSE(dict->Contains(XELWideString()));
  EXPECT_TRUE(dict->Contains(XELWideString(u"IT\u2019S")));  // typographic apostrophe
  EXPECT_EQ(dict->PrefixLength(W("CATS")), 3);
  EXPECT_EQ(dict->PrefixLength(W("CATA")), 3);  // walked, but no word ends there
  EXPECT_EQ(dict->PrefixLength(W("XYZ")), 0);
  EXPECT_EQ(dict->ScoreWord(W("DOG")), 9);
  // Unset flags allow compounds: the longest known pieces of 2 or more units add their squares.
  EXPECT_EQ(dict->ScoreWord(W("BOATDOG")), 16 + 9);
  // The walk stops before a character without a child: "DOG" then "X" walk 2 units.
  EXPECT_EQ(dict->ScoreWord(W("DOGX")), 4);
  dict->flags = 0;
  EXPECT_EQ(dict->ScoreWord(W("BOATDOG")), 0);
  // Refused blocks.
  const std::uint8_t bad[] = {0x01, 0x00};
  EXPECT_EQ(detector.NewDictionary(bad, 2), nullptr);
  EXPECT_EQ(detector.NewDictionary(bad, 1), nullptr);
}

TEST(SpellCheck, DamagedTrieIsNoCrash) {
  XELSpellCheck detector;
  std::vector<std::uint8_t> block = BuildTrie({u"ABC", u"ABD"});
  block.resize(block.size() - 3);  // cut into the last node
  XELSpellCheckDict* dict = detector.NewDictionary(block.data(), static_cast<std::int32_t>(block.size()));
  ASSERT_NE(dict, nullptr);
  EXPECT_FALSE(dict->Contains(W("ABD")));
  const std::uint8_t wide[] = {0x00, 0xFF, 0xFF, 0xFF};  // a count far beyond the block
  dict = detector.NewDictionary(wide, 4);
  EXPECT_FALSE(dict->Contains(W("A")));
}

TEST(SpellCheck, TasksAndVerdicts) {
  XELSpellCheck detector;
  detector.PrepareTasks(nullptr);
  EXPECT_EQ(detector.tasks.count, 0);  // nothing without dictionaries
  XELSpellCheckDict* russian = AddDict(detector, {u"DA"}, "Russian", {1251, 20866});
  XELSpellCheckDict* english = AddDict(detector, {u"YES"}, "English", {1252});
  detector.PrepareTasks(nullptr);
  // Five Unicode forms first, then 1251, 20866, 1252.
  ASSERT_EQ(detector.tasks.count, 8);
  EXPECT_EQ(detector.tasks.first->codepage->number, -1);
  EXPECT_EQ(detector.tasks.last->codepage->number, 1252);
  XELSpellCheckTask* cp1252 = detector.tasks.last;
  ASSERT_EQ(cp1252->entries.count, 2);
  EXPECT_EQ(cp1252->entries.first->dict, english);
  EXPECT_EQ(cp1252->entries.last->dict, russian);
  EXPECT_EQ(cp1252->entries.last->excluded, 1);

  // Equal best scores: the earlier task wins.
  EXPECT_EQ(detector.BestCodepage()->number, -1);
  cp1252->entries.last->score = 100;  // an excluded entry never wins a dictionary verdict...
  EXPECT_EQ(detector.BestDict(cp1252->codepage), english);
  EXPECT_EQ(detector.BestCodepage(), cp1252->codepage);  // ...but counts for the code page
  detector.FindCodepage(1251)->task->entries.first->score = 200;
  EXPECT_EQ(detector.BestCodepage()->number, 1251);
  EXPECT_EQ(detector.BestDictName(detector.FindCodepage(1251)).View(), u"Russian");
  detector.ResetScores();
  EXPECT_EQ(detector.BestCodepage()->number, -1);

  detector.PrepareTasks(detector.FindCodepage(866));
  ASSERT_EQ(detector.tasks.count, 1);
  EXPECT_EQ(detector.tasks.first->entries.count, 2);
  EXPECT_EQ(detector.BestDict(detector.FindCodepage(1251)), nullptr);  // no task any more

  EXPECT_EQ(detector.FindDictByName(W("  english ")), english);
  EXPECT_EQ(detector.FindDictByName(W("RUSSIAN")), russian);
  EXPECT_EQ(detector.FindDictByName(W("   ")), nullptr);
}

}  // namespace
