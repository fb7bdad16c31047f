// Display settings applied to the reading view: skins loaded from their zip
// archives once per name, the side bars, the text settings, the colouring
// patterns and the choices the surfaces allow.
#include <gtest/gtest.h>

#include "../formats/zip_builder.h"
#include "../library/library_test_util.h"
#include "XEL_ColorDict.h"
#include "XEL_DisplaySettings.h"
#include "XEL_RenderParag.h"
#include "XEL_Settings.h"

using namespace librarytest;

namespace {

// A folder of skin archives with a loader that only records the paths it is given. Members are
// initialised in the order declared, so dir must stay before folder, and folder before temp. The
// loader captures this, so a copy would go on recording into the original.
struct Skins {
  TempDir dir;
  XELWideString folder = XELWideString(win::Utf8ToUtf16(dir.File("")));
  XELWideString temp = folder;
  std::vector<XELWideString> loaded;
  std::function<void(const XELWideString&)> loader = [this](const XELWideString& p) { loaded.push_back(p); };
  void Make(const std::string& name, std::vector<ziptest::Member> members) {
    std::string zip = ziptest::MakeZip(std::move(members));
    WriteFile(dir.File(name + ".zip"), Bytes(zip.begin(), zip.end()));
  }
};

// Load returns true when the slot took on another name and false when the name is the one it
// already has. The cases run on one slot, since each result depends on the name before it.
TEST(DisplaySettings, ASkinIsLoadedOncePerNameIgnoringCase) {
  Skins s;
  s.Make("Paper",
         {{"page.bmp", std::string(64, 'p')}, {"config.ini", "Name = Old paper\r\nPage\r\n{\r\nTop=25\r\n}\r\n"}});
  XELSkinSlot slot;
  EXPECT_TRUE(slot.Load(s.folder, XELWideString(u"Paper"), s.temp, s.loader));
  EXPECT_TRUE(slot.present);
  EXPECT_TRUE(slot.rescale);
  EXPECT_EQ(slot.description.GetValue("Name"), "Old paper");
  ASSERT_EQ(s.loaded.size(), 1u);
  EXPECT_EQ(s.loaded[0], XELWideString(win::Utf8ToUtf16(s.dir.File("Paper.zip"))));

  // Cleared by hand because a load sets it: if it is still false after the next call, that call
  // left the slot alone.
  slot.rescale = false;
  EXPECT_FALSE(slot.Load(s.folder, XELWideString(u"PAPER"), s.temp, s.loader));
  EXPECT_EQ(s.loaded.size(), 1u) << "the same name in other letter case is not loaded again";
  EXPECT_FALSE(slot.rescale);

  // No name, or no file: the skin is dropped without a word.
  for (const char16_t* name : {u"", u"Nowhere"}) {
    // Both names differ from the one before, Paper to empty and empty to Nowhere, so each counts
    // as a change and returns true although no skin results.
    EXPECT_TRUE(slot.Load(s.folder, XELWideString(name), s.temp, s.loader));
    EXPECT_FALSE(slot.present);
    EXPECT_EQ(slot.description.ChildCount(), 0);
  }
  EXPECT_EQ(s.loaded.size(), 1u);
}

// One archive lacks config.ini and the other has an empty one; both give code 1. The slot
// remembers the name even though Load threw, so the second call returns false instead of raising
// the same error again.
TEST(DisplaySettings, ASkinWithoutItsDescriptionFailsOnceAndIsNotTriedAgain) {
  Skins s;
  s.Make("Bare", {{"page.bmp", "pixels"}});
  s.Make("Empty", {{"CONFIG.INI", ""}});
  for (const char16_t* name : {u"Bare", u"Empty"}) {
    XELSkinSlot slot;
    try {
      slot.Load(s.folder, XELWideString(name), s.temp, s.loader);
      // Reached only when Load did not throw; without it the test would pass with no error at all.
      ADD_FAILURE() << "no error";
    } catch (const XELSkinError& e) {
      EXPECT_EQ(e.Code(), 1);
      EXPECT_STREQ(XELSkinError::Unit(), "Unit1");
    }
    EXPECT_FALSE(slot.present);
    EXPECT_FALSE(slot.Load(s.folder, XELWideString(name), s.temp, s.loader));
  }
  // The description is checked before the loader is called, so a skin that fails never gets to
  // load its pictures.
  EXPECT_TRUE(s.loaded.empty());
}

TEST(DisplaySettings, SideBarsAreRecomputedFromTheSettings) {
  // The total is the sum of the three bars: 8 + 6 + 40 = 54 in mode 1, and 0 + 6 + 40 = 46 in mode
  // 0, where the page cursor takes no room although it is enabled. A bar that is switched off
  // counts as 0 whatever its width.
  struct Case {
    std::uint8_t mode, pageCursor, posCursor, touch;
    XELSideBarWidths expected;
  } cases[] = {
      {1, 1, 1, 1, {8, 6, 40, 54}}, {0, 1, 1, 1, {0, 6, 40, 46}},  // no page cursor outside the page modes
      {5, 1, 0, 0, {8, 0, 0, 8}},   {6, 1, 0, 0, {8, 0, 0, 8}},   {1, 0, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    XELOptions o;
    o.Applying = 1;  // the reading mode is gated under the speed priority
    o.SetReadingMode(c.mode);
    o.SetCursorPageWidth(8);
    o.SetCursorPosWidth(6);
    o.SetTouchButtonSize(40);
    o.SetCursorPageEnabled(c.pageCursor);
    o.SetCursorPosEnabled(c.posCursor);
    o.SetTouchPanel(c.touch);
    XELSideBarWidths w = XELSideBars(o);
    EXPECT_EQ(w.cursorBar, c.expected.cursorBar);
    EXPECT_EQ(w.positionBar, c.expected.positionBar);
    EXPECT_EQ(w.touchPanel, c.expected.touchPanel);
    EXPECT_EQ(w.total, c.expected.total);
  }
}

// The scroll and the book view have separate settings, given opposite values here so that taking
// one from the wrong view shows. The format is inverted on the way: 1 means "Original", so
// ReformatText becomes false.
TEST(DisplaySettings, TextSettingsOfTheViewGoToTheEngineAsTheirLabelsSay) {
  XELOptions o;
  o.Applying = 1;
  o.SetQualityPriority(1);
  o.SetScrollHyphenation(1);  // "Remove"
  o.SetScrollSpaces(0);       // "Original"
  o.SetScrollTextFormat(1);   // "Original"
  o.SetScrollFontWidth(0);    // fixed width
  o.SetFixFirstLineIndent(3);
  o.SetScrollAntialiasing(2);
  o.SetBookHyphenation(0);  // "Do not remove"
  o.SetBookSpaces(1);       // "Reformat"
  o.SetBookFontWidth(1);
  o.SetBookFirstLineIndent(9);
  o.SetCacheSize(11);
  XELRenderParag e;
  XELApplyTextSettings(e, o);
  EXPECT_FALSE(e.BookMode);
  EXPECT_TRUE(e.RemoveHyphenation);
  EXPECT_FALSE(e.ReformatSpaces);
  EXPECT_FALSE(e.ReformatText);
  EXPECT_FALSE(e.Proportional);
  EXPECT_EQ(e.FirstLineIndent, 3);
  // An antialiasing of 2 gives an oversampling of 3; the book view, whose antialiasing is not set
  // here, gets 1 further down.
  EXPECT_EQ(e.Oversampling, 3);
  EXPECT_EQ(e.CachePages, 64);

  // The same engine is used again, so values left over from the scroll view would show if a
  // setting were not written anew.
  o.SetBookMode(1);
  XELApplyTextSettings(e, o);
  EXPECT_TRUE(e.BookMode);
  EXPECT_FALSE(e.RemoveHyphenation);
  EXPECT_TRUE(e.ReformatSpaces);
  EXPECT_TRUE(e.ReformatText);
  EXPECT_TRUE(e.Proportional);
  EXPECT_EQ(e.FirstLineIndent, 9);
  EXPECT_EQ(e.Oversampling, 1);

  const std::int32_t pages[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
  // The cache setting is an index into this table, not a number of pages: index 11 gives the 64
  // checked above.
  for (std::int32_t i = 0; i < 12; ++i) EXPECT_EQ(XELCachePages(i), pages[i]);
}

// Each digit of the strings stands for one choice, 1 if allowed. Choice 0 of the super scroll
// remains in each case, while in modes 2 and 6 not even choice 0 of the anti-flicker does.
TEST(DisplaySettings, ChoicesTheSurfacesAndTheOversamplingAllow) {
  struct Case {
    std::uint8_t mode;
    std::int32_t surfaces, f;
    const char* superScroll;  // 0-3
    const char* antiFlicker;  // 0-4
  } cases[] = {
      {0, 4, 4, "1101", "11111"}, {0, 4, 3, "1010", "11110"},  // 3x3: super scroll 1 and 3 are not possible
      {0, 4, 2, "1100", "11100"}, {0, 1, 4, "1000", "10000"},  // one surface: nothing to flip between
      {0, 3, 4, "1100", "11111"}, {2, 4, 4, "1000", "00000"},  // wave modes
      {6, 4, 4, "1000", "00000"},
  };
  for (const Case& c : cases) {
    XELOptionButtons b = XELAllowedChoices(c.mode, c.surfaces, c.f);
    std::string ss, af;
    for (bool x : b.superScroll) ss += x ? '1' : '0';
    for (bool x : b.antiFlicker) af += x ? '1' : '0';
    // The mode is cast to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(ss, c.superScroll) << int(c.mode) << " " << c.surfaces << " " << c.f;
    EXPECT_EQ(af, c.antiFlicker) << int(c.mode) << " " << c.surfaces << " " << c.f;
  }
}

// The dictionaries are appended out of order, and the one without an Order gives no patterns. In
// the first, the line starting with 0 is off, one has no group and one has nested groups, so only
// a and a2 remain, followed by b from the dictionary with Order 1.
TEST(DisplaySettings, PatternsComeFromSwitchedOnValidEntriesInOrderNumber) {
  XELColorize dictionaries;
  auto& second = dictionaries.Append();
  second.Order = 1;
  second.AddLine(XELWideString(u"1 #FF0000(b)"));
  auto& inactive = dictionaries.Append();
  inactive.AddLine(XELWideString(u"1 #FF0000(never)"));
  auto& first = dictionaries.Append();
  first.Order = 0;
  first.AddLine(XELWideString(u"1 #00FF00(a)"));
  first.AddLine(XELWideString(u"0 #00FF00(off)"));
  first.AddLine(XELWideString(u"1 nogroup"));
  first.AddLine(XELWideString(u"1 #00FF00((nested))"));
  first.AddLine(XELWideString(u"1 #0000FF(a2)"));

  XELRenderParag e;
  XELRebuildPatterns(e, dictionaries, true);
  std::vector<std::u16string> got;
  for (XELRenderTextMark* m = e.Patterns.first; m != nullptr; m = m->next) got.emplace_back(m->Pattern.View());
  EXPECT_EQ(got, (std::vector<std::u16string>{u"#00FF00(a)", u"#0000FF(a2)", u"#FF0000(b)"}));
  // With false the list filled by the previous call must be emptied, not merely left without
  // additions.
  XELRebuildPatterns(e, dictionaries, false);
  EXPECT_EQ(e.Patterns.count, 0);
}

}  // namespace
