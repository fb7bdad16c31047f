// The settings block: which flags each setter raises, the order and count of
// the change callbacks, the update lock, nested flushes and the priority gate.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "XEL_Settings.h"

namespace {

using Flag = XELOptionsFlag;

// Binds all eight callbacks and writes down every call in order.
struct Recorder {
  std::vector<std::string> calls;

  // The callbacks capture this Recorder by address, so it must stay in place and outlive every
  // notification of the options it is bound to. A test that replaces a callback afterwards loses
  // its recording unless the new one calls the old.
  explicit Recorder(XELOptions& o) {
    auto flag = [this](const char* name) {
      // A false argument would be written as, say, relayout(false), so it breaks the comparison
      // with the plain name.
      return [this, name](bool value) { calls.push_back(std::string(name) + (value ? "" : "(false)")); };
    };
    o.OnGeneralChange = flag("general");
    o.OnColorCorrectionChange = flag("colour");
    o.OnPropLayoutChange = flag("prop");
    o.OnFixLayoutChange = flag("fix");
    o.OnBookLayoutChange = flag("book");
    o.OnRelayout = flag("relayout");
    o.OnSpeedChange = [this] { calls.push_back("speed"); };
    o.OnAutoScrollChange = [this](bool running) { calls.push_back(running ? "auto(on)" : "auto(off)"); };
  }
  // Hands over the calls and empties the list, so each expectation covers just what happened since
  // the previous Take.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

// Lists the raised flags in this loop's fixed order, which the expected vectors have to follow. It
// is not the order of the callbacks: colour correction comes second here but is delivered last in
// a flush.
std::vector<Flag> Raised(const XELOptions& o) {
  std::vector<Flag> out;
  for (Flag f :
       {Flag::General, Flag::ColorCorrection, Flag::PropLayout, Flag::FixLayout, Flag::BookLayout, Flag::Relayout}) {
    if (o.IsDirty(f)) out.push_back(f);
  }
  return out;
}

XELWideString W(std::u16string_view text) {
  return XELWideString(text);
}

TEST(XELOptions, StartsEmptyAndUnbound) {
  XELOptions o;
  EXPECT_EQ(o.UpdateLock, 0);
  EXPECT_EQ(o.Applying, 0);
  EXPECT_EQ(o.ControlsUpdating, 0);
  EXPECT_EQ(o.PresetUpdating, 0);
  EXPECT_TRUE(Raised(o).empty());
  EXPECT_FALSE(o.OnGeneralChange || o.OnColorCorrectionChange || o.OnPropLayoutChange || o.OnFixLayoutChange ||
               o.OnBookLayoutChange || o.OnRelayout || o.OnSpeedChange || o.OnAutoScrollChange);
  EXPECT_TRUE(o.GetCurrentAuthor().IsEmpty());
  EXPECT_TRUE(o.GetBookSkin().IsEmpty());
  EXPECT_TRUE(o.GetPropFontName().empty());
  EXPECT_EQ(o.GetQualityPriority(), 0);
  EXPECT_EQ(o.GetGamma(), 0.0);
  // Unbound callbacks are skipped; the flags are still taken down.
  o.NotifyAll();
  o.SetLinesPerSecond(3);
  o.SetAutoScroll(1);
  EXPECT_TRUE(Raised(o).empty());
}

// What each setter raises, checked against every setter of the block. The
// block is in book mode with the Quality priority, so the book-font
// notification brings a relayout and the other two font notifications do not.
enum class Kind { General, Colour, Prop, Fix, Book, Relayout, Speed, Antialiasing, AutoScroll };

// One row of the setter table. The name is compared with the field lists of the settings header,
// and the kind selects the flags and callbacks that ExpectedFor returns.
struct SetterCase {
  const char* name;
  std::function<void(XELOptions&)> set;
  Kind kind;
};

// Turns the setter into its own name and into a lambda that calls it. The value is evaluated
// inside the lambda, so each call passes a fresh one, and the last argument is only the
// enumerator's name, without Kind::.
#define ROW(setter, value, kind)                                 \
  {                                                              \
#setter, [](XELOptions & o) { o.setter(value); }, Kind::kind \
  }
// A setter added to the block needs a row here, or SetterTableCoversTheBlock fails. The rows for
// SetBookMode and SetQualityPriority write the 1 that the test has already set and still expect a
// relayout: these setters notify even when the value stays the same.
const std::vector<SetterCase> kSetters = {
    ROW(SetCacheSize, 3, Relayout),
    ROW(SetDiskCache, 4, Relayout),
    ROW(SetImageUpScale, 150, Relayout),
    ROW(SetTeleprompterMainMonitor, 1, Relayout),
    ROW(SetTeleprompterSecondMonitor, 2, Relayout),
    ROW(SetToolBarButtonFunction, 1, General),
    ROW(SetDisableScreensaver, 1, General),
    ROW(SetTouchButtonSize, 40, Relayout),
    ROW(SetTouchFontSize, 12, Relayout),
    ROW(SetOptionsScale, 2, Relayout),
    ROW(SetBookMode, 1, Relayout),
    ROW(SetScrollTextFormat, 1, Relayout),
    ROW(SetBookTextFormat, 1, Relayout),
    ROW(SetScrollFontWidth, 0, Relayout),
    ROW(SetBookFontWidth, 0, Book),
    ROW(SetScrollSpaces, 1, Relayout),
    ROW(SetBookSpaces, 1, Relayout),
    ROW(SetScrollHyphenation, 1, Relayout),
    ROW(SetBookHyphenation, 1, Relayout),
    ROW(SetReadingMode, 2, Relayout),
    ROW(SetBookSkin, W(u"Paper"), Book),
    ROW(SetScrollSkin, W(u"Night"), Prop),
    ROW(SetScrollAlignment, 2, Relayout),
    ROW(SetBookAlignment, 1, Relayout),
    ROW(SetScrollAntialiasing, 2, Antialiasing),
    ROW(SetBookAntialiasing, 3, Antialiasing),
    ROW(SetAntiFlicker, 4, Relayout),
    ROW(SetScrollMode, 3, Relayout),
    ROW(SetSuperScroll, 2, Relayout),
    ROW(SetTimerMode, 1, General),
    ROW(SetConstantSpeed, 1, Speed),
    ROW(SetLinesPerSecond, 5, Speed),
    ROW(SetCharsPerSecond, 40, Speed),
    ROW(SetCharsPerSecondImage, 20, Speed),
    ROW(SetMaxScrollSpeed, 60, General),
    ROW(SetMultiScrollSpeed, 2, General),
    ROW(SetSkipScrollFrames, 1, General),
    ROW(SetJumpMode, 2, Speed),
    ROW(SetJumpLines, 3, Speed),
    ROW(SetJumpTextLines, 4, Speed),
    ROW(SetJumpPercent, 50, Speed),
    ROW(SetTextCrop, 1, Relayout),
    ROW(SetQualityPriority, 1, Relayout),
    ROW(SetScrollTitle, 1, General),
    ROW(SetTextMovement, 2, General),
    ROW(SetHideToolBar, 1, General),
    ROW(SetClockMode, 3, General),
    ROW(SetClock24, 1, General),
    ROW(SetConfirmations, 1, General),
    ROW(SetMouseClickAction, 6, Relayout),
    ROW(SetMouseWheelAction, 3, General),
    ROW(SetRightToLeft, 1, Relayout),
    ROW(SetWatchFocus, 1, General),
    ROW(SetDisableStyles, 1, Relayout),
    ROW(SetHQScale, 1, Relayout),
    ROW(SetTouchPanel, 1, Relayout),
    ROW(SetToolBarShowFileName, 1, General),
    ROW(SetToolBarShowBookFileName, 1, General),
    ROW(SetToolBarShowAuthor, 1, General),
    ROW(SetToolBarShowTitle, 1, General),
    ROW(SetToolBarShowCategory, 1, General),
    ROW(SetToolBarShowSeries, 1, General),
    ROW(SetToolBarShowCollection, 1, General),
    ROW(SetToolBarShowSourceFileSize, 1, General),
    ROW(SetToolBarShowBookSize, 1, General),
    ROW(SetToolBarShowLetterCount, 1, General),
    ROW(SetToolBarShowCompression, 1, General),
    ROW(SetToolBarShowLanguage, 1, General),
    ROW(SetToolBarShowCreatedBy, 1, General),
    ROW(SetToolBarShowComments, 1, General),
    ROW(SetPropFontName, "Arial", Prop),
    ROW(SetPropFontSize, 14, Prop),
    ROW(SetPropFontBold, 1, Prop),
    ROW(SetPropFontItalic, 1, Prop),
    ROW(SetPropFontUnderline, 1, Prop),
    ROW(SetPropFontStrikeOut, 1, Prop),
    ROW(SetPropKerning, 1, Prop),
    ROW(SetPropInterval, 2, Relayout),
    ROW(SetPropParagInterval, 3, Prop),
    ROW(SetPropMargins, 10, Relayout),
    ROW(SetPropFirstLineIndent, 20, Relayout),
    ROW(SetPropBackColor, 0x00FFFFFF, Prop),
    ROW(SetPropFontColor, 0x00000000, Prop),
    ROW(SetPropFontColorHeader, 0x000000FF, Prop),
    ROW(SetPropFontColorFirstLetter, 0x0000FF00, Prop),
    ROW(SetPropBackColorSelected, 0x00FF0000, Prop),
    ROW(SetFixFontName, "Courier New", Fix),
    ROW(SetFixFontSize, 12, Fix),
    ROW(SetFixFontBold, 1, Fix),
    ROW(SetFixFontItalic, 1, Fix),
    ROW(SetFixFontUnderline, 1, Fix),
    ROW(SetFixFontStrikeOut, 1, Fix),
    ROW(SetFixKerning, 1, Fix),
    ROW(SetFixInterval, 2, Relayout),
    ROW(SetFixMargins, 10, Relayout),
    ROW(SetFixFirstLineIndent, 20, Relayout),
    ROW(SetFixAnyFonts, 1, Fix),
    ROW(SetFixBackColor, 0x00FFFFFF, Fix),
    ROW(SetFixFontColor, 0x00000000, Fix),
    ROW(SetFixFontColorHeader, 0x000000FF, Fix),
    ROW(SetFixFontColorFirstLetter, 0x0000FF00, Fix),
    ROW(SetFixBackColorSelected, 0x00FF0000, Fix),
    ROW(SetBookFontName, "Times New Roman", Book),
    ROW(SetBookFontSize, 16, Book),
    ROW(SetBookFontBold, 1, Book),
    ROW(SetBookFontItalic, 1, Book),
    ROW(SetBookFontUnderline, 1, Book),
    ROW(SetBookFontStrikeOut, 1, Book),
    ROW(SetBookKerning, 1, Book),
    ROW(SetBookInterval, 2, Relayout),
    ROW(SetBookParagInterval, 3, Book),
    ROW(SetBookFirstLineIndent, 20, Relayout),
    ROW(SetBookFontColor, 0x00000000, Book),
    ROW(SetBookFontColorHeader, 0x000000FF, Book),
    ROW(SetBookFontColorFirstLetter, 0x0000FF00, Book),
    ROW(SetBookBackColorSelected, 0x00FF0000, Book),
    ROW(SetToolBarTextColor, 0x00FFFFFF, General),
    ROW(SetToolBarTimeColor, 0x0000FF00, General),
    ROW(SetToolBarTimeNegColor, 0x000000FF, General),
    ROW(SetToolBarPercColor, 0x00FF0000, General),
    ROW(SetAutoScroll, 1, AutoScroll),
    ROW(SetCurrentAuthor, W(u"Author"), General),
    ROW(SetCurrentTitle, W(u"Title"), General),
    ROW(SetCurrentSeries, W(u"Series"), General),
    ROW(SetCurrentFileName, W(u"/books/a.txt"), General),
    ROW(SetCurrentBookFileName, W(u"/books/a.qlb"), General),
    ROW(SetCurrentFileSize, "1 024", General),
    ROW(SetCurrentBookSize, "512", General),
    ROW(SetCurrentCreatedBy, "someone", General),
    ROW(SetCurrentCompression, -1, General),
    ROW(SetColorCorrection, 2, Colour),
    ROW(SetBrightness, -20, Colour),
    ROW(SetContrast, 30, Colour),
    ROW(SetGamma, 1.5, Colour),
    ROW(SetCursorPageWidth, 8, Relayout),
    ROW(SetCursorPosWidth, 8, Relayout),
    ROW(SetPageBackColor, 0x00C0C0C0, Relayout),
    ROW(SetPageCursorColor, 0x00808080, Relayout),
    ROW(SetPosBackColor, 0x00C0C0C0, Relayout),
    ROW(SetPosCursorColor, 0x00808080, Relayout),
    ROW(SetPosBookmarkColor, 0x000000FF, Relayout),
    ROW(SetCursorPageEnabled, 1, Relayout),
    ROW(SetCursorPosEnabled, 1, Relayout),
    ROW(SetAlarmSoundFile, W(u"alarm.wav"), General),
    ROW(SetAlarmSoundContinuous, 1, General),
    ROW(SetAlarmBattery, 1, General),
    ROW(SetBatteryLevel, 10, General),
    ROW(SetSAPIInterface, 3, Relayout),
    ROW(SetSAPIOutput, W(u"default"), Relayout),
    ROW(SetSAPIEngine, W(u"SAPI5 - en"), Relayout),
    ROW(SetSpeechDictionaries, W(u"a.dic"), General),
    ROW(SetSAPI4Volume, 50, General),
    ROW(SetSAPI5Volume, 100, General),
    ROW(SetSAPI4Speed, 150, General),
    ROW(SetSAPI5Speed, 2, General),
    ROW(SetSAPI4Pitch, 100, General),
    ROW(SetSAPI5Pitch, -2, General),
    ROW(SetIdleMode, 1, General),
    ROW(SetSpeechXML, 1, General),
    ROW(SetShowSentence, 1, General),
    ROW(SetColorizing, 1, Relayout),
    ROW(SetColorDictionaries, W(u"names.clr"), Relayout),
};
#undef ROW

// The flags stand in the order Raised lists them, the two call lists in the order of the calls.
struct Expected {
  std::vector<Flag> flags;              // raised while the lock is held
  std::vector<std::string> immediate;   // called at once under the lock
  std::vector<std::string> afterFlush;  // called once the lock is gone
};

Expected ExpectedFor(Kind kind) {
  using F = Flag;
  switch (kind) {
    case Kind::General:
      return {{F::General}, {}, {"general"}};
    case Kind::Colour:
      return {{F::General, F::ColorCorrection}, {}, {"general", "colour"}};
    case Kind::Prop:
      // No general and no relayout here: in book mode the view is not laid out with this font, so
      // the notification stays with its own flag.
      return {{F::PropLayout}, {}, {"prop"}};
    case Kind::Fix:
      return {{F::FixLayout}, {}, {"fix"}};
    case Kind::Book:
      // The one font kind that brings general and relayout along, since the test block is in book
      // mode; in a scroll view it would raise BookLayout alone.
      return {{F::General, F::BookLayout, F::Relayout}, {}, {"general", "book", "relayout"}};
    case Kind::Relayout:
      return {{F::General, F::Relayout}, {}, {"general", "relayout"}};
    case Kind::Speed:
      // The speed callback does not wait for the lock, while the general flag raised by the same
      // setter does.
      return {{F::General}, {"speed"}, {"general"}};
    case Kind::Antialiasing:
      // The same set holds for the scroll and the book setter: the book flag stays down even for
      // SetBookAntialiasing.
      return {{F::General, F::PropLayout, F::FixLayout, F::Relayout}, {}, {"general", "prop", "fix", "relayout"}};
    case Kind::AutoScroll:
      return {{F::General}, {"auto(on)"}, {"general"}};
  }
  return {};
}

// Every setter of the block has its row above.
TEST(XELOptions, SetterTableCoversTheBlock) {
  std::set<std::string> inTable;
  // insert reports false for a name already present, so a doubled row is named in the failure
  // instead of vanishing in the set.
  for (const SetterCase& c : kSetters) EXPECT_TRUE(inTable.insert(c.name).second) << c.name << " twice";
  std::set<std::string> inBlock = {"SetReadingMode", "SetBookSkin", "SetScrollSkin", "SetAutoScroll"};
// Expanding the header's own lists means that a field added there changes inBlock at once and
// fails the comparison until it has a row.
#define NAME_PLAIN(type, name, notify) inBlock.insert("Set" #name);
#define NAME_GATED(name, notify, cheap) inBlock.insert("Set" #name);
  XEL_OPTIONS_PLAIN_FIELDS(NAME_PLAIN)
  XEL_OPTIONS_GATED_FIELDS(NAME_GATED)
#undef NAME_PLAIN
#undef NAME_GATED
  EXPECT_EQ(inTable, inBlock);
}

TEST(XELOptions, EverySetterRaisesItsFlags) {
  // Book mode with the Quality priority, before any callback is bound.
  auto make = [] {
    auto o = std::make_unique<XELOptions>();
    // Under the Speed priority, which is the starting state, the gated setters would do nothing
    // and their rows would raise no flag.
    o->SetQualityPriority(1);
    o->SetBookMode(1);
    return o;
  };
  for (const SetterCase& c : kSetters) {
    SCOPED_TRACE(c.name);
    const Expected e = ExpectedFor(c.kind);

    // The locked and the unlocked run each get a new block: a skin setter is silent when given the
    // name it already holds, so a second call on the same block would not notify.
    auto locked = make();
    Recorder r(*locked);
    locked->UpdateLock = 1;
    c.set(*locked);
    EXPECT_EQ(Raised(*locked), e.flags);
    EXPECT_EQ(r.Take(), e.immediate);
    locked->UpdateLock = 0;
    locked->FlushChanges();
    EXPECT_EQ(r.Take(), e.afterFlush);
    EXPECT_TRUE(Raised(*locked).empty());

    // Without the lock the call flushes at once: the flag callbacks run
    // first, the speed and auto-scroll callbacks after them.
    auto open = make();
    Recorder r2(*open);
    c.set(*open);
    // For SetLinesPerSecond this gives general, speed, whereas under the lock speed comes first
    // and general waits for the flush.
    std::vector<std::string> unlocked = e.afterFlush;
    unlocked.insert(unlocked.end(), e.immediate.begin(), e.immediate.end());
    EXPECT_EQ(r2.Take(), unlocked);
    EXPECT_TRUE(Raised(*open).empty());
  }
}

// The three font notifications re-lay the book out only for the font that the
// current view lays out with.
TEST(XELOptions, FontNotificationsRelayoutOnlyTheViewsFont) {
  // Each row gives the view, the notification called and whether a relayout must follow. With book
  // mode 0 the scroll font width picks the font, 1 for the Prop font and 0 for the Fix font; in
  // book mode only the book font counts, whatever the width.
  struct Case {
    int bookMode, scrollFontWidth;
    void (XELOptions::*notify)();
    Flag own;
    bool relayout;
  };
  const Case cases[] = {
      {0, 1, &XELOptions::NotifyPropLayout, Flag::PropLayout, true},
      {0, 0, &XELOptions::NotifyPropLayout, Flag::PropLayout, false},
      {1, 1, &XELOptions::NotifyPropLayout, Flag::PropLayout, false},
      {0, 0, &XELOptions::NotifyFixLayout, Flag::FixLayout, true},
      {0, 1, &XELOptions::NotifyFixLayout, Flag::FixLayout, false},
      {1, 0, &XELOptions::NotifyFixLayout, Flag::FixLayout, false},
      {1, 0, &XELOptions::NotifyBookLayout, Flag::BookLayout, true},
      {1, 1, &XELOptions::NotifyBookLayout, Flag::BookLayout, true},
      {0, 1, &XELOptions::NotifyBookLayout, Flag::BookLayout, false},
      {0, 0, &XELOptions::NotifyBookLayout, Flag::BookLayout, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "book mode " << c.bookMode << ", scroll font " << c.scrollFontWidth << ", flag "
                                    << static_cast<int>(c.own));
    XELOptions o;
    o.SetBookMode(static_cast<std::uint8_t>(c.bookMode));
    o.SetScrollFontWidth(static_cast<std::uint8_t>(c.scrollFontWidth));
    // Taken only now, after the two setters have flushed their own flags, so that just the flags
    // of the notification are seen.
    o.UpdateLock = 1;
    (o.*c.notify)();
    // A relayout brings General with it, and the three are listed in the order of Raised;
    // otherwise the font's own flag stands alone.
    std::vector<Flag> want =
        c.relayout ? std::vector<Flag>{Flag::General, c.own, Flag::Relayout} : std::vector<Flag>{c.own};
    EXPECT_EQ(Raised(o), want);
  }
}

TEST(XELOptions, PropFontSizeInBookModeDoesNotRelayout) {
  XELOptions o;
  o.SetBookMode(1);
  o.SetScrollFontWidth(1);
  Recorder r(o);
  o.SetPropFontSize(20);
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"prop"}));
  // Leaving book mode puts the Prop font, chosen by width 1, back in use, so the same setter now
  // brings general and relayout. The change of mode notifies as well, and the next Take throws
  // those calls away.
  o.SetBookMode(0);
  r.Take();
  o.SetPropFontSize(22);
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "prop", "relayout"}));
}

TEST(XELOptions, LockedBatchFiresEachCallbackOnceInFlushOrder) {
  XELOptions o;
  // SetScrollAntialiasing below is gated and would raise nothing under the Speed priority.
  o.SetQualityPriority(1);
  Recorder r(o);
  o.UpdateLock = 2;
  // Ten setters touching every flag, most of them more than once.
  o.SetBrightness(10);
  o.SetContrast(5);
  o.SetBookFontSize(18);
  o.SetFixFontSize(11);
  o.SetPropFontSize(13);
  o.SetScrollAntialiasing(2);
  o.SetCacheSize(4);
  o.SetClock24(1);
  o.SetLinesPerSecond(6);
  o.SetAutoScroll(0);
  // Only the two callbacks that never wait for the lock have run.
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"speed", "auto(off)"}));

  // Lowering the lock alone runs nothing; a flush at 1 still waits.
  o.UpdateLock = 1;
  o.FlushChanges();
  EXPECT_TRUE(r.Take().empty());
  o.UpdateLock = 0;
  o.FlushChanges();
  // The calls follow the flush order and not the order of the setters: brightness came first, yet
  // colour is last. Ten setters leave six calls for the flush, as brightness and contrast, for
  // example, share their flags.
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "prop", "fix", "book", "relayout", "colour"}));
  o.FlushChanges();
  EXPECT_TRUE(r.Take().empty());
}

TEST(XELOptions, NotifyAllAndAllButRelayout) {
  XELOptions o;
  Recorder r(o);
  o.NotifyAll();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "prop", "fix", "book", "relayout", "colour"}));
  o.NotifyAllButRelayout();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "prop", "fix", "book", "colour"}));
  o.UpdateLock = 1;
  o.NotifyAllButRelayout();
  EXPECT_EQ(Raised(o), (std::vector<Flag>{Flag::General, Flag::ColorCorrection, Flag::PropLayout, Flag::FixLayout,
                                          Flag::BookLayout}));
  o.UpdateLock = 0;
  o.FlushChanges();
  r.Take();
}

// A relayout raised under the update lock is not lost when everything but
// the relayout is raised behind it.
TEST(XELOptions, AllButRelayoutKeepsAPendingRelayout) {
  XELOptions o;
  Recorder r(o);
  o.UpdateLock = 1;
  o.NotifyRelayout();
  // Has to leave the relayout flag as it is: clearing it here would drop the relayout requested
  // one line earlier.
  o.NotifyAllButRelayout();
  o.UpdateLock = 0;
  o.FlushChanges();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "prop", "fix", "book", "relayout", "colour"}));
}

// A callback that calls setters: the nested flush delivers what it raised and
// whatever else is still raised; the outer flush then finds those flags down
// and calls nobody twice.
TEST(XELOptions, NestedFlushTakesOverTheRaisedFlags) {
  XELOptions o;
  Recorder r(o);
  bool once = true;
  // A copy of the recorder's function, taken before the callback is replaced, so that the call is
  // still written down.
  auto general = o.OnGeneralChange;
  // SetBrightness raises general again, so without the once guard this callback would call itself
  // without end.
  o.OnGeneralChange = [&](bool v) {
    general(v);
    if (std::exchange(once, false)) o.SetBrightness(7);  // colour + general
  };
  o.NotifyAll();
  // The outer flush calls general, and the setter inside it starts a nested flush that delivers
  // its own general and then prop, fix, book, relayout and colour. The outer one goes on with
  // every flag down, so only general appears twice.
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "general", "prop", "fix", "book", "relayout", "colour"}));
  EXPECT_EQ(o.GetBrightness(), 7);
  EXPECT_TRUE(Raised(o).empty());
}

TEST(XELOptions, FlagIsClearedBeforeItsCallbackRuns) {
  XELOptions o;
  Recorder r(o);
  std::vector<bool> seenDuringRelayout;
  auto relayout = o.OnRelayout;
  o.OnRelayout = [&](bool v) {
    // Expected false: if the flag were lowered only after the callback, the flush started by
    // SetClockMode below would find it raised and call the relayout again.
    seenDuringRelayout.push_back(o.IsDirty(Flag::Relayout));
    relayout(v);
    // A relayout that changes a general setting refreshes the controls again.
    if (seenDuringRelayout.size() == 1) o.SetClockMode(2);
  };
  o.SetCacheSize(1);
  EXPECT_EQ(seenDuringRelayout, (std::vector<bool>{false}));
  // SetCacheSize gives general and relayout; the last general comes from SetClockMode, which the
  // size check limits to the first relayout callback.
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "relayout", "general"}));
}

// A callback that holds the lock around its setters: the outer flush still
// delivers the flags that come after its own place in the order; the ones
// before it wait for the next flush.
TEST(XELOptions, FlagsRaisedBehindTheFlushWaitForTheNextOne) {
  XELOptions o;
  Recorder r(o);
  o.OnBookLayoutChange = [&](bool) {
    r.calls.push_back("book");
    // With the lock up SetPropMargins raises its flags but starts no nested flush, which leaves
    // them to the outer flush.
    o.UpdateLock++;
    o.SetPropMargins(4);  // relayout + general, held
    o.UpdateLock--;
  };
  // The block is not in book mode, so this raises the book flag alone; the relayout in the result
  // comes from SetPropMargins.
  o.NotifyBookLayout();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"book", "relayout"}));
  EXPECT_EQ(Raised(o), (std::vector<Flag>{Flag::General}));
  o.FlushChanges();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general"}));
}

TEST(XELOptions, SpeedAndAutoScrollCallbacksIgnoreTheLock) {
  XELOptions o;
  Recorder r(o);
  o.UpdateLock = 3;
  o.SetLinesPerSecond(9);
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"speed"}));
  o.NotifySpeedChanged();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"speed"}));
  o.SetAutoScroll(1);
  o.SetAutoScroll(0);
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"auto(on)", "auto(off)"}));
  EXPECT_EQ(o.GetAutoScroll(), 0);
  EXPECT_EQ(o.GetLinesPerSecond(), 9);
  // Three setter calls have left one flag: their general notification waits for the lock although
  // their direct callbacks have run.
  EXPECT_EQ(Raised(o), (std::vector<Flag>{Flag::General}));
}

// The main window's bracket for applying stored settings under the Speed
// priority: gated values are stored while the applying flag is up.
TEST(XELOptions, ApplyingBracketStoresGatedValues) {
  XELOptions o;
  Recorder r(o);
  o.UpdateLock++;
  o.SetAutoScroll(0);
  // Goes up before the gated setters, which would otherwise store nothing once the priority is 0.
  o.Applying = 1;
  o.SetQualityPriority(0);
  o.SetScrollMode(3);
  o.SetReadingMode(5);
  o.SetPropFontSize(12);
  // Comes down before the flush, so callbacks that read a gated option get the value for the Speed
  // priority.
  o.Applying = 0;
  if (o.UpdateLock > 0) o.UpdateLock--;
  o.FlushChanges();
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"auto(off)", "general", "prop", "relayout"}));
  // Under Speed the getters answer 1 and 0 while 3 and 5 stay stored, as the switch to priority 1
  // below shows.
  EXPECT_EQ(o.GetScrollMode(), 1);
  EXPECT_EQ(o.GetReadingMode(), 0);
  o.SetQualityPriority(1);
  EXPECT_EQ(o.GetScrollMode(), 3);
  EXPECT_EQ(o.GetReadingMode(), 5);
}

// The priority gate for each gated option: stored value, value under Speed.
struct GatedCase {
  const char* name;
  void (XELOptions::*set)(std::uint8_t);
  std::uint8_t (XELOptions::*get)() const;
  std::uint8_t stored;
  // What the getter answers under Speed. It is not always the smaller value: ScrollMode and
  // TextMovement read 1 even when 0 is stored.
  std::uint8_t underSpeed;
};

// ReadingMode has three rows because its answer depends on the stored value: 3 passes through
// unchanged, while 5 and 6 read as 0.
const GatedCase kGated[] = {
    {"ReadingMode", &XELOptions::SetReadingMode, &XELOptions::GetReadingMode, 5, 0},
    {"ReadingMode Speech", &XELOptions::SetReadingMode, &XELOptions::GetReadingMode, 3, 3},
    {"ReadingMode Wave Jump", &XELOptions::SetReadingMode, &XELOptions::GetReadingMode, 6, 0},
    {"ScrollAntialiasing", &XELOptions::SetScrollAntialiasing, &XELOptions::GetScrollAntialiasing, 3, 0},
    {"BookAntialiasing", &XELOptions::SetBookAntialiasing, &XELOptions::GetBookAntialiasing, 2, 0},
    {"AntiFlicker", &XELOptions::SetAntiFlicker, &XELOptions::GetAntiFlicker, 4, 0},
    {"ScrollMode", &XELOptions::SetScrollMode, &XELOptions::GetScrollMode, 3, 1},
    {"ScrollMode Software", &XELOptions::SetScrollMode, &XELOptions::GetScrollMode, 0, 1},
    {"SuperScroll", &XELOptions::SetSuperScroll, &XELOptions::GetSuperScroll, 2, 0},
    {"TextCrop", &XELOptions::SetTextCrop, &XELOptions::GetTextCrop, 1, 0},
    {"TextMovement", &XELOptions::SetTextMovement, &XELOptions::GetTextMovement, 2, 1},
    {"TextMovement Scroll", &XELOptions::SetTextMovement, &XELOptions::GetTextMovement, 0, 1},
};

TEST(XELOptions, GatedGettersReadCheapValuesUnderSpeed) {
  for (const GatedCase& c : kGated) {
    SCOPED_TRACE(c.name);
    XELOptions o;
    // The value has to be stored under priority 1, because the setter does nothing under Speed.
    o.SetQualityPriority(1);
    (o.*c.set)(c.stored);
    EXPECT_EQ((o.*c.get)(), c.stored);

    // From here on the setter is not called again, so each different answer comes from the getter
    // working on the same stored value.
    o.SetQualityPriority(0);
    EXPECT_EQ((o.*c.get)(), c.underSpeed);
    o.Applying = 1;  // settings being applied or saved see the stored value
    EXPECT_EQ((o.*c.get)(), c.stored);
    o.Applying = 0;
    EXPECT_EQ((o.*c.get)(), c.underSpeed);

    o.SetQualityPriority(1);
    EXPECT_EQ((o.*c.get)(), c.stored);
  }
}

TEST(XELOptions, GatedSettersDoNothingUnderSpeed) {
  for (const GatedCase& c : kGated) {
    SCOPED_TRACE(c.name);
    XELOptions o;
    // A known 1 is stored under priority 1 first; it has to survive the setter that is called
    // under Speed.
    o.SetQualityPriority(1);
    (o.*c.set)(1);
    o.SetQualityPriority(0);
    Recorder r(o);
    o.UpdateLock = 1;
    (o.*c.set)(c.stored);
    EXPECT_TRUE(Raised(o).empty());
    o.UpdateLock = 0;
    o.FlushChanges();
    EXPECT_TRUE(r.Take().empty());
    o.SetQualityPriority(1);
    r.Take();
    EXPECT_EQ((o.*c.get)(), 1) << "the value from before the Speed priority comes back";

    // With the applying flag the value is stored and notified under Speed too.
    o.SetQualityPriority(0);
    r.Take();
    o.Applying = 1;
    (o.*c.set)(c.stored);
    EXPECT_FALSE(r.Take().empty());
    EXPECT_EQ((o.*c.get)(), c.stored);
    o.Applying = 0;
    EXPECT_EQ((o.*c.get)(), c.underSpeed);
  }
}

TEST(XELOptions, TimerModeIsNotGated) {
  XELOptions o;
  o.SetTimerMode(1);
  EXPECT_EQ(o.GetQualityPriority(), 0);
  EXPECT_EQ(o.GetTimerMode(), 1);
}

TEST(XELOptions, SkinNamesNotifyOnlyWhenChanged) {
  XELOptions o;
  o.SetBookMode(1);
  Recorder r(o);
  o.SetBookSkin(W(u"Paper"));
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "book", "relayout"}));
  o.SetBookSkin(W(u"Paper"));
  o.SetBookSkin(o.GetBookSkin());
  EXPECT_TRUE(r.Take().empty());
  o.SetBookSkin(W(u"paper"));  // another name for the loader, which may be case-sensitive
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "book", "relayout"}));
  EXPECT_EQ(o.GetBookSkin(), W(u"paper"));
  o.SetBookSkin(XELWideString());
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general", "book", "relayout"}));
  EXPECT_TRUE(o.GetBookSkin().IsEmpty());

  o.SetScrollSkin(W(u"Night"));
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"prop"}));  // book mode: no relayout
  o.SetScrollSkin(W(u"Night"));
  EXPECT_TRUE(r.Take().empty());
}

TEST(XELOptions, TextSettersKeepCopies) {
  XELOptions o;
  XELWideString title(u"Title");
  o.SetCurrentTitle(title);
  // Changing the source afterwards must not reach the block, so the setter needs a copy of its
  // own.
  title = W(u"Other");
  EXPECT_EQ(o.GetCurrentTitle(), W(u"Title"));
  // Assigning a field its own text keeps it (and still notifies).
  Recorder r(o);
  o.SetCurrentTitle(o.GetCurrentTitle());
  EXPECT_EQ(o.GetCurrentTitle(), W(u"Title"));
  // Unlike the skin setters, this one does not compare: the same text still notifies.
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"general"}));
  std::string font = "Liberation Serif";
  o.SetBookFontName(font);
  font.clear();
  EXPECT_EQ(o.GetBookFontName(), "Liberation Serif");
  // If the getter returns a reference, source and target are the same string here, and the text
  // must still survive.
  o.SetBookFontName(o.GetBookFontName());
  EXPECT_EQ(o.GetBookFontName(), "Liberation Serif");
  o.SetCurrentAuthor(XELWideString());
  EXPECT_TRUE(o.GetCurrentAuthor().IsEmpty());
}

TEST(XELOptions, DiskCacheBytesAreShiftedAndClamped) {
  // The size is 1 MiB shifted left by the step, with the step held between 0 and 10: step 4 gives
  // 16 MiB, -1 stays at 1 MiB and 11 stays at 1 GiB. The limit has to apply before the shift: a
  // shift by 44 would push the only set bit out of 64 bits, and one by 64 is undefined.
  const struct {
    std::int32_t step;
    std::int64_t bytes;
  } cases[] = {
      {INT_MIN, 1 << 20}, {-1, 1 << 20},  {0, 1 << 20},  {1, 2 << 20},       {4, 16 << 20},
      {8, 256 << 20},     {9, 512 << 20}, {10, 1 << 30}, {11, 1 << 30},      {40, 1 << 30},
      {44, 1 << 30},      {63, 1 << 30},  {64, 1 << 30}, {INT_MAX, 1 << 30},
  };
  for (const auto& c : cases) {
    XELOptions o;
    o.SetDiskCache(c.step);
    EXPECT_EQ(o.GetDiskCacheBytes(), c.bytes) << "step " << c.step;
  }
}

TEST(XELOptions, CallbacksReceiveTrue) {
  XELOptions o;
  std::vector<bool> seen;
  auto note = [&](bool v) { seen.push_back(v); };
  // The assignment runs from right to left and copies the function into each callback; all copies
  // write to the same vector. The speed and auto-scroll callbacks stay unbound, as NotifyAll does
  // not reach them: six flags give six values.
  o.OnGeneralChange = o.OnColorCorrectionChange = o.OnPropLayoutChange = o.OnFixLayoutChange = o.OnBookLayoutChange =
      o.OnRelayout = note;
  o.NotifyAll();
  EXPECT_EQ(seen, std::vector<bool>(6, true));
}

}  // namespace
