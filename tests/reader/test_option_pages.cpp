// The rules of the options panel that need no window: number boxes with
// their parse defaults and ranges, the page-cache texts, the wheel's speed
// steps, presets, smart hints, the panel's scale rule and caption gradient,
// and the colour-correction tables the colour page drives.
#include <gtest/gtest.h>

#include <set>

#include "XEL_Frame.h"
#include "XEL_OptionPages.h"

namespace {

struct EditCase {
  const char* box;
  std::int32_t before;
  const char16_t* typed;
  std::int32_t after;
};

}  // namespace

TEST(OptionPages, NumberBoxesStoreOnlyValuesInRangeAndNeverClamp) {
  const EditCase cases[] = {
      {"EditLinesPerSec", 7, u"", 7},             // emptied: the parse default 0 is out of range
      {"EditLinesPerSec", 7, u"6000", 7},         // above the range: kept, not clamped to 5000
      {"EditLinesPerSec", 7, u"4999", 4999},      // stored
      {"EditLinesPerSec", 7, u"1", 1},            // the first key of "12"
      {"EditLinesPerSec", 1, u"12", 12},          // the second
      {"EditLinesPerSec", 7, u"12a", 7},          // half-typed rubbish
      {"EditLinesPerSec", 7, u"0", 7},            //
      {"EditPropKerning", 0, u"-5", -5},          // proportional kerning takes -5
      {"EditPropKerning", 0, u"-500", 0},         // but not -500
      {"EditFixKerning", 0, u"-5", -5},           //
      {"EditFixKerning", 0, u"-500", -500},       // the fixed-width kerning does
      {"EditFixKerning", 0, u"-1001", 0},         //
      {"EditPropMargins", 5, u"100000", 100000},  // above half the width: still stored
      {"EditPropMargins", 5, u"-1", 5},           //
      {"EditFixMargins", 5, u"0", 0},             //
      {"EditMaxScrollSpeed", 60, u"5000", 5000},  // its arrows stop at 100, typing does not
      {"EditMaxScrollSpeed", 60, u"5001", 60},    //
      {"EditCharsPerSecImage", 3, u"0", 0},       // 0 is allowed here
      {"EditCharsPerSecImage", 3, u"101", 3},     //
      {"EditPropInterval", 2, u"-100", -100},     //
      {"EditPropInterval", 2, u"-101", 2},        //
      {"EditFixFirstLineIndent", 4, u"33", 4},    //
      {"EditBookFirstLineIndent", 4, u" 32 ", 32},
      {"EditBookParagInterval", 4, u"+7", 7},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(std::string(c.box));
    const XELNumberEdit* rule = XELFindNumberEdit(c.box);
    ASSERT_NE(rule, nullptr);
    XELOptions o;
    (o.*rule->set)(c.before);
    XELApplyNumberEdit(o, *rule, c.typed);
    EXPECT_EQ((o.*rule->get)(), c.after) << "typed \""
                                         << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed))
                                         << "\"";
  }
  // The arrows of the super-scroll box stop at 100; the margins' at 256
  // until the surface is laid out.
  EXPECT_EQ(XELFindNumberEdit("EditMaxScrollSpeed")->upDownMax, 100);
  EXPECT_EQ(XELFindNumberEdit("EditPropMargins")->upDownMax, 256);
  EXPECT_EQ(XELParseEditInt(u"99999999999", -7), -7);
  EXPECT_EQ(XELParseEditInt(u"-2147483648", 0), INT32_MIN);
}

TEST(OptionPages, CacheEntriesShowPagesAndTheirMemory) {
  EXPECT_EQ(XELCacheSizeItemText(0, 1024, 768), "6 MB");
  EXPECT_EQ(XELCacheSizeItemText(15, 1024, 768), "1536 MB");
  EXPECT_EQ(kCachePages[0], 1);
  EXPECT_EQ(kCachePages[15], 256);
  // Halves round up; a tiny surface still shows 1 MB.
  EXPECT_EQ(XELCacheMegabytes(0, 256, 256), 1);    // 0.5 MB
  EXPECT_EQ(XELCacheMegabytes(0, 16, 16), 1);      // far below
  EXPECT_EQ(XELCacheMegabytes(1, 1024, 64), 1);    // exactly 1
  EXPECT_EQ(XELCacheMegabytes(16, 1024, 768), 0);  // no entry
  // 64-bit: a large surface and 256 pages do not overflow.
  EXPECT_EQ(XELCacheMegabytes(15, 7680, 4320), 64800);
}

TEST(OptionPages, WheelSpeedStepsStayInOneToFiveThousand) {
  struct Step {
    std::int32_t from, direction, factor, step;
  };
  const Step steps[] = {
      {1, -1, 2, 2}, {12, -1, 14, 13}, {4500, -1, 4500, 4501}, {4999, -1, 4999, 5000}, {5000, -1, 5000, 5000},
      {2, 1, 1, 1},  {1, 1, 1, 1},     {120, 1, 100, 119},     {5000, 1, 4166, 4999},  {7, 0, 7, 7},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(XELSpeedByFactor(s.from, s.direction), s.factor) << s.from << " " << s.direction;
    EXPECT_EQ(XELSpeedByStep(s.from, s.direction), s.step) << s.from << " " << s.direction;
  }
}

TEST(OptionPages, PresetsMatchAndCycle) {
  // Scroll settings: format, proportional, spaces.
  EXPECT_EQ(XELMatchPreset(false, 0, 1, 1), 0);
  EXPECT_EQ(XELMatchPreset(false, 1, 1, 1), 1);
  EXPECT_EQ(XELMatchPreset(false, 1, 0, 0), 2);
  EXPECT_EQ(XELMatchPreset(false, 1, 1, 0), -1);  // "Original" in the scroll view needs fixed width
  EXPECT_EQ(XELMatchPreset(false, 0, 0, 1), -1);
  EXPECT_EQ(XELMatchPreset(true, 1, 1, 0), 2);  // the book view takes either font
  EXPECT_EQ(XELMatchPreset(true, 1, 0, 0), 2);
  EXPECT_EQ(XELNextPreset(0), 1);
  EXPECT_EQ(XELNextPreset(1), 2);
  EXPECT_EQ(XELNextPreset(2), 0);
  EXPECT_EQ(XELNextPreset(-1), 0);
  EXPECT_EQ(XELPresetSettings(true, 2).proportional, -1);
  EXPECT_EQ(XELPresetSettings(false, 2).proportional, 0);
}

TEST(OptionPages, SmartHintsWarnOnPagesOfTheOtherMode) {
  using P = XELHintPage;
  EXPECT_EQ(XELSmartHintKey(P::ScrollProp, true, true, 1), "SmartHintScroll");
  EXPECT_EQ(XELSmartHintKey(P::ScrollProp, false, false, 0), "SmartHintProp");
  EXPECT_EQ(XELSmartHintKey(P::ScrollProp, false, true, 0), "");
  EXPECT_EQ(XELSmartHintKey(P::ScrollFix, false, true, 0), "SmartHintMono");
  EXPECT_EQ(XELSmartHintKey(P::ScrollFix, false, false, 0), "");
  EXPECT_EQ(XELSmartHintKey(P::ScrollOther, true, false, 0), "SmartHintScroll");
  EXPECT_EQ(XELSmartHintKey(P::Book, false, true, 0), "SmartHintBook");
  EXPECT_EQ(XELSmartHintKey(P::Book, true, true, 1), "");
  EXPECT_EQ(XELSmartHintKey(P::Speech, false, true, 0), "SmartHintSpeech");
  EXPECT_EQ(XELSmartHintKey(P::Speech, false, true, 3), "");
  EXPECT_EQ(XELSmartHintKey(P::Speech, true, true, 4), "");
  EXPECT_EQ(XELSmartHintKey(P::None, true, true, 0), "");
}

TEST(OptionPages, TreeHasTwentyEightNodesWithTheirDataInOrder) {
  std::set<std::int32_t> numbers;
  for (const XELOptionNode& n : kOptionNodes) {
    numbers.insert(n.number);
    if (n.parent >= 0) {
      // Parents come before their children.
      bool seen = false;
      for (const XELOptionNode& m : kOptionNodes) {
        if (&m == &n) break;
        seen = seen || m.number == n.parent;
      }
      EXPECT_TRUE(seen) << n.key;
    }
  }
  EXPECT_EQ(numbers.size(), 28u);
  EXPECT_EQ(*numbers.rbegin(), 27);
  int speeds = 0;
  for (const XELOptionNode& n : kOptionNodes) speeds += std::string(n.key) == "TreeSpeed" ? 1 : 0;
  EXPECT_EQ(speeds, 3);
  EXPECT_EQ(XELOptionNodeNumber(256 + 5), 5);
  EXPECT_EQ(XELOptionNodeNumber(283), 27);
  EXPECT_EQ(XELOptionNodeNumber(284), 0);
  EXPECT_EQ(XELOptionNodeNumber(0), 0);
}

TEST(OptionPages, ScaleFitsTheWindowOrFallsBack) {
  // Panel 640 x 340 at factor 1.
  EXPECT_EQ(XELFitOptionsScale(3, 1, 640, 340, 2000, 1100), 3);
  EXPECT_EQ(XELFitOptionsScale(3, 1, 640, 340, 1400, 800), 2);  // x3 does not fit, x2 does
  EXPECT_EQ(XELFitOptionsScale(3, 1, 640, 340, 1000, 600), 1);
  EXPECT_EQ(XELFitOptionsScale(2, 1, 640, 340, 1280, 900), 1);  // "less than": equal does not fit
  // Measured at factor 2 the panel's lengths are divided by 2 first.
  EXPECT_EQ(XELFitOptionsScale(3, 2, 1280, 680, 2000, 1100), 3);
  EXPECT_EQ(XELFitOptionsScale(1, 3, 1920, 1020, 2000, 1100), 1);
}

TEST(OptionPages, CaptionGradientRunsFromOneColourToTheOther) {
  EXPECT_EQ(XELCaptionGradient(0x000000, 0xFFFFFF, 0, 256), 0x000000u);
  EXPECT_EQ(XELCaptionGradient(0x000000, 0xFFFFFF, 255, 256), 0xFFFFFFu);
  EXPECT_EQ(XELCaptionGradient(0x000000, 0x0000FF, 1, 3), 0x000080u);  // 127.5 rounds up
  EXPECT_EQ(XELCaptionGradient(0x123456, 0xFFFFFF, 0, 1), 0x123456u);  // one pixel: colour a
}

TEST(OptionPages, ColourTablesOfTheColourPage) {
  std::uint8_t t[256];
  XELColorCorrectionMemo memo;
  ASSERT_TRUE(XELBuildColorCorrectionTable(0, 0, t, 1.0, memo));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  EXPECT_FALSE(XELBuildColorCorrectionTable(0, 0, t, 1.0, memo)) << "the same values again: no work";
  ASSERT_TRUE(XELBuildColorCorrectionTable(100, 0, t, 1.0, memo));
  EXPECT_EQ(t[0], 100);
  EXPECT_EQ(t[255], 255);
  ASSERT_TRUE(XELBuildColorCorrectionTable(-100, 0, t, 1.0, memo));
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 155);
  ASSERT_TRUE(XELBuildColorCorrectionTable(-100, -100, t, 1.0, memo));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], 78);
  ASSERT_TRUE(XELBuildColorCorrectionTable(0, 0, t, 2.0, memo));
  EXPECT_EQ(t[128], 181);
  EXPECT_FALSE(XELBuildColorCorrectionTable(0, 0, t, 4.5, memo)) << "out of range: nothing";
  EXPECT_EQ(t[128], 181);
  EXPECT_DOUBLE_EQ(XELGammaFromTrackBar(1), 1.014);
  EXPECT_DOUBLE_EQ(XELGammaFromTrackBar(-1), 0.986);
  EXPECT_DOUBLE_EQ(XELGammaFromTrackBar(-100), 0.25);
  EXPECT_DOUBLE_EQ(XELGammaFromTrackBar(100), 4.0);
  EXPECT_EQ(XELGammaEditTrackBarPosition(2.0), 50);
  EXPECT_EQ(XELGammaEditTrackBarPosition(1.5), 29);
  EXPECT_EQ(XELShortestFloatText(1.014), u"1.014");
  EXPECT_EQ(XELShortestFloatText(2.0), u"2");
  EXPECT_EQ(XELShortestFloatText(0.25), u"0.25");
}

TEST(OptionPages, FontSizeGivesTheParagraphInterval) {
  EXPECT_EQ(XELParagIntervalForSize(30), 10);
  EXPECT_EQ(XELParagIntervalForSize(26), 8);
  EXPECT_EQ(XELParagIntervalForSize(8), 2);
}
