/*
 * Checks how clipboard text is decoded and offered, and how global shortcuts are registered,
 * without touching the real system. A fake clipboard and a recording registrar are installed
 * through process-wide setters that return the previous object, and each test or fixture puts that
 * object back at its end. Clipboard tests fill the fake's content, take a snapshot with Read and
 * look at the text or formats found; SetText is judged by what reaches SetData. Shortcut tests
 * compare the exact sequence of register and unregister calls, so both their order and their
 * number matter.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "XEL_Clipboard.h"
#include "XEL_HotKeys.h"
#include "platform/win/win_clipboard.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_hotkey.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A clipboard whose content the test sets, recording what is put on it.
class FakeClipboard : public win::Clipboard {
 public:
  std::vector<std::pair<win::ClipboardFormat, Bytes>> content;
  std::vector<std::pair<std::uint32_t, Bytes>> lastSet;
  bool opened = false;

  bool Open() override { return opened = true; }
  std::vector<win::ClipboardFormat> Formats() override {
    std::vector<win::ClipboardFormat> out;
    for (auto& c : content) out.push_back(c.first);
    return out;
  }
  bool GetData(std::uint32_t format, Bytes& out) override {
    // The first block with the number wins, and a miss leaves the output untouched.
    for (auto& c : content)
      if (c.first.format == format) {
        out = c.second;
        return true;
      }
    return false;
  }
  void Close() override { opened = false; }
  bool SetData(const std::vector<std::pair<std::uint32_t, Bytes>>& formats) override {
    // Kept apart from content, so that SetText does not change what a later Read finds.
    lastSet = formats;
    return true;
  }
};

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = std::make_shared<FakeClipboard>();
    previous = win::SetClipboard(fake);
    previousAcp = win::GetACP();
    previousOem = win::GetOEMCP();
    // With fixed pages the expected characters do not depend on the machine's settings. The old
    // values have to be fetched before this.
    win::SetACP(1252);
    win::SetOEMCP(437);
  }
  // The code-page settings are process-wide: other tests in the same
  // process must find them as they were.
  void TearDown() override {
    win::SetClipboard(previous);
    win::SetACP(previousAcp);
    win::SetOEMCP(previousOem);
  }
  std::uint32_t previousAcp = 0, previousOem = 0;
  void Offer(std::uint32_t format, Bytes bytes, std::u16string name = {}) {
    fake->content.push_back({{format, name}, std::move(bytes)});
  }
  std::u16string Text() {
    // Each call takes a new snapshot, so a test can change the content and ask again.
    XELClipboard cb;
    cb.Read();
    return std::u16string(cb.GetText().View());
  }
  std::shared_ptr<FakeClipboard> fake;
  std::shared_ptr<win::Clipboard> previous;
};

Bytes Lcid(std::uint32_t id) {
  // The id is stored low byte first: 1049 is 0x0419 and becomes 19 04 00 00. This holds for ids
  // below 0x10000, as the upper two bytes are fixed at 0.
  return {Bytes::value_type(id & 0xFF), Bytes::value_type(id >> 8), 0, 0};
}

}  // namespace

TEST_F(ClipboardTest, EightBitTextTakesTheCodePageOfItsLocale) {
  Offer(win::CF_TEXT, {0xC0, 0xE1, 0xE2});
  Offer(win::CF_LOCALE, Lcid(1049));
  EXPECT_EQ(Text(), u"\u0410\u0431\u0432");  // 1251
  fake->content.clear();
  Offer(win::CF_TEXT, {0xC0, 0xE1, 0xE2});
  Offer(win::CF_LOCALE, Lcid(1033));
  EXPECT_EQ(Text(), u"\u00C0\u00E1\u00E2");  // 1252
  fake->content.clear();
  // Without a locale block the ANSI page decides, so it is moved away from the 1252 of SetUp to
  // make its effect visible.
  win::SetACP(1251);
  Offer(win::CF_TEXT, {0xC0, 0xE1, 0xE2, 0x00, 0x41});
  EXPECT_EQ(Text(), u"\u0410\u0431\u0432");  // no locale: ANSI, cut at NUL
}

TEST_F(ClipboardTest, UnicodeTextComesFirstAndIsCutAtNul) {
  // The 8-bit text is offered first on purpose of the check: the Unicode text wins whatever the
  // order of the blocks.
  Offer(win::CF_TEXT, {'x'});
  Offer(win::CF_UNICODETEXT, {'A', 0, 0, 0, 'B', 0});
  EXPECT_EQ(Text(), u"A");
  fake->content.clear();
  Offer(win::CF_UNICODETEXT, {});
  Offer(win::CF_TEXT, {'a', 'b', 'c'});
  EXPECT_EQ(Text(), u"abc");  // an empty Unicode block passes on to the 8-bit text
  fake->content.clear();
  Offer(win::CF_UNICODETEXT, {'A'});
  Offer(win::CF_TEXT, {'a'});
  EXPECT_EQ(Text(), u"");  // one byte is no unit, and the Unicode text decided
  fake->content.clear();
  Offer(win::CF_OEMTEXT, {0x80});  // 437
  EXPECT_EQ(Text(), u"\u00C7");
  fake->content.clear();
  EXPECT_EQ(Text(), u"");
}

TEST_F(ClipboardTest, FormatsByNumberAndRegisteredName) {
  Offer(win::CF_UNICODETEXT, {'a', 0});
  Offer(0xC001, {'{', '}'}, u"Rich Text Format");
  XELClipboard cb;
  cb.Read();
  ASSERT_NE(cb.FindFormatName(XELWideString(u"Rich Text Format")), nullptr);
  EXPECT_EQ(cb.FindFormatName(XELWideString(u"Rich text format")), nullptr);  // ordinal, not ignoring case
  EXPECT_EQ(cb.FindFormat(0xC001), cb.FindFormatName(XELWideString(u"Rich Text Format")));
  EXPECT_EQ(cb.FindFormat(win::CF_UNICODETEXT)->Name.Length(), 0);
  XELMem data;
  cb.FindFormat(0xC001)->ReadData(data);
  EXPECT_EQ(data.Size(), 2u);
  // Read leaves the clipboard open, and reading a format's data does not close it. Clear drops the
  // list of formats and closes it.
  EXPECT_TRUE(fake->opened);
  cb.Clear();
  EXPECT_EQ(cb.first, nullptr);
  EXPECT_FALSE(fake->opened);
}

TEST_F(ClipboardTest, Utf8TextKeepsNulAndStopsAtTheFirstBadSequence) {
  struct Case {
    Bytes bytes;
    std::u16string text;
  } cases[] = {
      {{0x3C, 0x62, 0x3E, 0x00}, std::u16string(u"<b>\0", 4)},
      {{0xD0, 0x96, 'x'}, u"\u0416x"},
      {{'a', 0xFF, 'b'}, u"a"},
      {{'a', 0xE4, 0xB8}, u"a"},                  // cut short at the end
      {{0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},  // kept whole as a surrogate pair
      {{}, u""},
  };
  for (const auto& c : cases) {
    fake->content.clear();
    Offer(0xC002, c.bytes, u"text/html");
    XELClipboard cb;
    cb.Read();
    EXPECT_EQ(cb.FindFormat(0xC002)->ReadUtf8Text().View(), c.text);
  }
}

TEST_F(ClipboardTest, SetTextPutsThreeFormats) {
  // The locale block is derived from LANG: ru_RU must come out as 1049 below.
  setenv("LANG", "ru_RU.UTF-8", 1);
  XELClipboard::SetText(u"abc");
  ASSERT_EQ(fake->lastSet.size(), 3u);
  EXPECT_EQ(fake->lastSet[0].first, win::CF_UNICODETEXT);
  EXPECT_EQ(fake->lastSet[0].second, (Bytes{'a', 0, 'b', 0, 'c', 0, 0, 0}));
  EXPECT_EQ(fake->lastSet[1].first, win::CF_TEXT);
  // The 8-bit block is as large as the Unicode one, (3 + 1) * 2 = 8 bytes, though abc and its NUL
  // need only 4. Just those 4 are compared next.
  EXPECT_EQ(fake->lastSet[1].second.size(), 8u);
  EXPECT_EQ(Bytes(fake->lastSet[1].second.begin(), fake->lastSet[1].second.begin() + 4), (Bytes{'a', 'b', 'c', 0}));
  EXPECT_EQ(fake->lastSet[2].first, win::CF_LOCALE);
  EXPECT_EQ(fake->lastSet[2].second, Lcid(1049));
  // An ANSI form longer than the Unicode block still fits whole.
  win::SetACP(65001);
  XELClipboard::SetText(u"\u4e2d");
  EXPECT_EQ(Bytes(fake->lastSet[1].second.begin(), fake->lastSet[1].second.begin() + 4), (Bytes{0xE4, 0xB8, 0xAD, 0}));
  XELClipboard::SetText(u"");
  EXPECT_EQ(fake->lastSet[0].second, (Bytes{0, 0}));
  unsetenv("LANG");
}

TEST(ClipboardLocales, CodePageTable) {
  EXPECT_EQ(XELClipboard::CodePageFromLCID(1049), 1251u);
  EXPECT_EQ(XELClipboard::CodePageFromLCID(2052), 936u);
  // An id without a known page gives 0 and not some default page.
  EXPECT_EQ(XELClipboard::CodePageFromLCID(1047), 0u);
  EXPECT_EQ(XELClipboard::CodePageFromLCID(20490), 1252u);
  EXPECT_EQ(XELClipboard::CodePageFromLCID(16385), 1256u);
}

TEST(ClipboardLocales, NoClipboardGivesEmptySnapshot) {
  // This test has no fixture, so it must put the previous clipboard back itself.
  auto previous = win::SetClipboard(nullptr);
  XELClipboard cb;
  cb.Read();
  EXPECT_EQ(cb.first, nullptr);
  EXPECT_TRUE(cb.GetText().IsEmpty());
  XELClipboard::SetText(u"x");  // nothing to do, nothing breaks
  win::SetClipboard(previous);
}

namespace {

// Records every registration; refuses the keys listed as taken.
class RecordingRegistrar : public win::HotKeyRegistrar {
 public:
  std::vector<std::string> calls;
  std::vector<std::uint32_t> taken;
  std::map<std::int32_t, std::uint32_t> held;
  bool RegisterHotKey(std::int32_t id, std::uint32_t modifiers, std::uint32_t vk) override {
    // The call is recorded before the refusal is decided, so a refused key leaves a line in calls
    // but no entry in held.
    calls.push_back("reg " + std::to_string(id) + " " + std::to_string(modifiers) + " " + std::to_string(vk));
    for (auto t : taken)
      if (t == vk) return false;
    held[id] = vk;
    return true;
  }
  void UnregisterHotKey(std::int32_t id) override {
    calls.push_back("unreg " + std::to_string(id));
    held.erase(id);
  }
};

class HotKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = std::make_shared<RecordingRegistrar>();
    previous = win::SetHotKeyRegistrar(rec);
  }
  void TearDown() override { win::SetHotKeyRegistrar(previous); }
  // What the owner does when the shortcuts change.
  void Resync(XELGlobalShortCut& list, const std::vector<win::TShortCut>& wanted) {
    // Mark and sweep: clear all marks, mark each wanted shortcut, adding it if it is missing, then
    // remove what stayed unmarked. A kept shortcut thus causes no call, and one listed twice is
    // found the second time. Add returns null for a refused key, which is then skipped.
    list.ClearMarks();
    for (auto sc : wanted) {
      auto* item = list.FindShortCut(sc);
      if (!item) item = list.Add(sc);
      if (item) item->Mark = 1;
    }
    list.RemoveUnmarked(0);
  }
  std::shared_ptr<RecordingRegistrar> rec;
  std::shared_ptr<win::HotKeyRegistrar> previous;
};

constexpr win::TShortCut kCtrlShiftF5 = 0x74 | win::scCtrl | win::scShift;

}  // namespace

TEST_F(HotKeyTest, IdsIncreaseAndRefusedKeysAreNotKept) {
  XELGlobalShortCut list;
  ASSERT_NE(list.Add('A'), nullptr);
  auto* b = list.Add('B');
  ASSERT_NE(list.Add('C'), nullptr);
  EXPECT_EQ(list.first->Id, 1);
  EXPECT_EQ(b->Id, 2);
  EXPECT_EQ(list.last->Id, 3);
  // Deleting an item unregisters it, but its id is not given out again: the next key gets 4, not
  // 2.
  delete b;
  EXPECT_EQ(rec->calls.back(), "unreg 2");
  EXPECT_EQ(list.Add('D')->Id, 4);

  rec->taken = {'E'};
  rec->calls.clear();
  EXPECT_EQ(list.Add('E'), nullptr);
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"reg 5 16384 69"}));  // refused: nothing to unregister
  EXPECT_EQ(list.last->ShortCut, 'D');
}

TEST_F(HotKeyTest, ModifiersBothWays) {
  XELGlobalShortCut list;
  list.Add(kCtrlShiftF5);
  // 0x4006 is MOD_NOREPEAT 0x4000 with MOD_SHIFT 4 and MOD_CONTROL 2.
  EXPECT_EQ(rec->calls.back(), "reg 1 " + std::to_string(0x4006) + " " + std::to_string(0x74));
  EXPECT_EQ(XELGlobalShortCut::ShiftFromModifiers(win::MOD_CONTROL | win::MOD_SHIFT), win::ssCtrl | win::ssShift);
  // Bits that stand for no shift state are dropped. The other direction adds MOD_NOREPEAT, so the
  // two conversions are not exact inverses.
  EXPECT_EQ(XELGlobalShortCut::ShiftFromModifiers(win::MOD_ALT | 0x100), win::ssAlt);
  EXPECT_EQ(XELGlobalShortCut::ModifiersFromShift(win::ssAlt), win::MOD_NOREPEAT | win::MOD_ALT);
}

TEST_F(HotKeyTest, ResyncMakesNoRedundantCallsAndDestructionUnregistersAll) {
  {
    XELGlobalShortCut list;
    Resync(list, {'A', kCtrlShiftF5});
    EXPECT_EQ(rec->calls.size(), 2u);
    rec->calls.clear();
    Resync(list, {'A', kCtrlShiftF5});
    EXPECT_TRUE(rec->calls.empty()) << "an unchanged configuration registers nothing";
    Resync(list, {kCtrlShiftF5, 'Z'});
    // A has id 1 and Ctrl+Shift+F5 id 2 from the first round, so Z gets 3. Its registration comes
    // before the removal of A, since the sweep runs last.
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"reg 3 16384 90", "unreg 1"}));
    EXPECT_EQ(list.FindShortCut(kCtrlShiftF5)->Id, 2);  // kept registration and id
    // A key refused now is tried again at the next re-synchronisation.
    rec->taken = {'Q'};
    rec->calls.clear();
    Resync(list, {kCtrlShiftF5, 'Z', 'Q'});
    rec->taken.clear();
    Resync(list, {kCtrlShiftF5, 'Z', 'Q'});
    // Both attempts carry id 4: a refused registration does not use up its id.
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"reg 4 16384 81", "reg 4 16384 81"}));
  }
  // The list went out of scope still holding ids 2, 3 and 4, and its destructor has to release
  // them all.
  EXPECT_TRUE(rec->held.empty());
}
