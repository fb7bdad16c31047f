// The record of default settings: the built-in values, loading them from
// and storing them into the global configuration tree, and the values a
// book keeps of its own.
#include <gtest/gtest.h>

#include <set>

#include "XEL_DefaultSettings.h"
#include "XEL_Options.h"
#include "XEL_Settings.h"

namespace {

// Applies as the main window does: one batch with the priority gate lifted.
void ApplyAll(const XELDefaultSettings& d, XELOptions& s) {
  // UpdateLock is counted and may nest, while Applying is a plain switch: a caller that had
  // already set it would find it 0 after this call. The two are undone in reverse order, so the
  // gate closes before the lock is released.
  ++s.UpdateLock;
  s.Applying = 1;
  d.ApplyAll(s);
  s.Applying = 0;
  --s.UpdateLock;
}

// Lays one book over settings that ApplyAll has already filled. The record d is passed along
// because it supplies the value wherever the book has none of its own.
void ApplyBook(const XELDefaultSettings& d, const XELOpt& book, XELOptions& s) {
  ++s.UpdateLock;
  s.Applying = 1;
  d.ApplyFontKinds(book, s);
  d.ApplyBookValues(book, s);
  s.Applying = 0;
  --s.UpdateLock;
}

// Two trees hold the same ids with the same bytes.
void ExpectSameTree(const XELOpt& a, const XELOpt& b) {
  // Equal counts together with finding each id of a in b make the two id sets equal, as long as
  // ids do not repeat within a tree. The order of the children is not compared. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  ASSERT_EQ(a.ChildCount(), b.ChildCount());
  for (const XELOpt* x = a.FirstChild(); x != nullptr; x = a.NextChild(x)) {
    SCOPED_TRACE(x->Id());
    const XELOpt* y = b.Find(x->Id());
    ASSERT_NE(y, nullptr);
    // Built from pointer and length, so zero bytes inside a value count, and a flag kept in one
    // byte differs from the same number kept in a longer value.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x->Value()), x->ValueLength()),
              std::string(reinterpret_cast<const char*>(y->Value()), y->ValueLength()));
  }
}

}  // namespace

// Checks the table itself, without loading anything. A repeated id would make two settings
// overwrite each other in the configuration tree, so each row needs its own.
TEST(DefaultSettings, EveryRowHasItsOwnIdsAndABookGroupMatchingItsBookId) {
  std::set<std::uint32_t> ids, bookIds;
  for (const XELDefaultRow& row : XELDefaultSettings::Rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(ids.insert(row.id).second) << "id used twice";
    // Holds in both directions: a row with a book id must name a book group, and a row without one
    // must have None.
    EXPECT_EQ(row.bookId != 0, row.book != XELDefaultBook::None);
    // A bookId of 0 means that a book does not keep the setting. Many rows may share it, so it
    // must stay out of the uniqueness check.
    if (row.bookId != 0) {
      EXPECT_TRUE(bookIds.insert(row.bookId).second);
    }
  }
  // What a book keeps of its own.
  EXPECT_EQ(bookIds, (std::set<std::uint32_t>{284, 263, 1287, 264, 1288, 285, 286, 287, 288, 292, 258, 256, 257, 309}));
}

TEST(DefaultSettings, TheFirstStartShowsTheBuiltInValues) {
  XELDefaultSettings d;
  // An empty tree holds no ids, so each value applied below has to come from the record's built-in
  // ones.
  d.LoadFromConfig(XELOpt());  // no Global.cfg
  XELOptions s;
  ApplyAll(d, s);

  EXPECT_EQ(s.GetReadingMode(), 0) << "Scroll";
  EXPECT_EQ(s.GetConstantSpeed(), 1);
  EXPECT_EQ(s.GetLinesPerSecond(), 50);
  EXPECT_EQ(s.GetQualityPriority(), 1);
  EXPECT_TRUE(s.GetBookSkin().IsEmpty());
  EXPECT_TRUE(s.GetScrollSkin().IsEmpty());
  EXPECT_EQ(s.PageNumberMode, 0);
  EXPECT_EQ(s.TotalPages, 100);
  EXPECT_EQ(s.PageSize, 2500);

  // A sample of every kind of value, against the configuration ids they are
  // saved under.
  XELOpt saved;
  // Going through StoreToConfig checks the built-in value, the setter and the id it is saved under
  // in one step.
  XELDefaultSettings::StoreToConfig(s, saved);
  struct Int {
    std::uint32_t id;
    std::int32_t value;
  } ints[] = {{517, 26},        {513, 5},        {530, 8},       {515, 0xA4BBB8}, {516, 0x533F00}, {545, 0xFFFFFF},
              {773, 12},        {769, 15},       {770, 4},       {772, 0x4A3800}, {1541, 12},      {1556, 4},
              {1569, 0xFF0000}, {257, 30},       {309, 50},      {268, 40},       {270, 120},      {265, 1},
              {29, 4},          {298, 100},      {308, 1},       {291, 1},        {313, 64},       {314, 20},
              {315, 1},         {352, 0xC8C8C8}, {83, 0xF0F0F0}, {85, 12},        {86, 0x408080},  {88, 0x0000FF},
              {101, 10},        {112, 3},        {115, -1},      {117, -1},       {119, -1},       {116, 100},
              {337, 100},       {338, 3},        {339, 50}};
  // The fallback 12345 is none of the expected values, so an id that was not stored fails instead
  // of passing by chance.
  for (const Int& i : ints) EXPECT_EQ(saved.GetInt(i.id, 12345), i.value) << i.id;
  struct Flag {
    std::uint32_t id;
    bool value;
  } flags[] = {{519, false}, {264, true}, {1288, true}, {285, true}, {288, true},  {269, true},  {272, true},
               {295, true},  {282, true}, {279, true},  {303, true}, {320, true},  {321, false}, {327, true},
               {80, true},   {84, false}, {100, true},  {121, true}, {132, false}, {293, false}, {284, false}};
  // The ASSERT protects the dereference on the next line. The opposite of the expected flag serves
  // as fallback, so a value that cannot be read never looks right.
  for (const Flag& f : flags) {
    ASSERT_NE(saved.Find(f.id), nullptr) << f.id;
    EXPECT_EQ(saved.Find(f.id)->ValueLength(), 1u) << f.id << " is kept in one byte";
    EXPECT_EQ(saved.GetBool(f.id, !f.value), f.value) << f.id;
  }
  EXPECT_EQ(saved.GetAnsiString(512, ""), "Comic Sans MS");
  EXPECT_EQ(saved.GetAnsiString(768, ""), "Lucida Console");
  EXPECT_EQ(saved.GetAnsiString(1536, ""), "Arial");
  EXPECT_EQ(saved.GetDouble(67, 0), 1.0);
}

// Sends changed values through two starts and exits. A setting that is loaded but not stored, or
// stored under another id, shows up as a difference between the trees at the end.
TEST(DefaultSettings, StoredValuesComeBackAtTheNextStart) {
  // A configuration where every value differs from its built-in one.
  XELDefaultSettings d;
  // Nothing has been loaded into d yet, so b receives the built-in values, from which the changed
  // ones are derived.
  XELOptions builtIn;
  ApplyAll(d, builtIn);
  XELOpt b;
  XELDefaultSettings::StoreToConfig(builtIn, b);
  XELOpt changed;
  // Each kind needs its own way of changing a value, because the new one must still be valid: a
  // value that loading conforms would not come back equal to what was put in.
  for (const XELDefaultRow& row : XELDefaultSettings::Rows()) {
    switch (row.kind) {
      case XELDefaultKind::String:
        changed.SetAnsiString(row.id, b.GetAnsiString(row.id, "") + " Bold");
        break;
      case XELDefaultKind::Text:
        changed.SetText(row.id, XELWideString(u"text"));
        break;
      case XELDefaultKind::Double:
        changed.SetDouble(row.id, b.GetDouble(row.id, 0) + 1.5);
        break;
      case XELDefaultKind::Bool:
        changed.SetBool(row.id, !b.GetBool(row.id, false));
        break;
      case XELDefaultKind::TextFormat:
        // Swaps 0 and 1. Adding 1 to a format of 1 would give 2, which loads as 1 and would fail
        // the last comparison.
        changed.SetInt(row.id, 1 - b.GetInt(row.id, 0));
        break;
      case XELDefaultKind::DiskCache:
        // Keeps the step within 0 to 8: the built-in 4 becomes 5, and an 8 would wrap to 0. A 9
        // would be loaded as 4.
        changed.SetInt(row.id, (b.GetInt(row.id, 0) + 1) % 9);
        break;
      case XELDefaultKind::Int:
        changed.SetInt(row.id, b.GetInt(row.id, 0) + 1);
        break;
      case XELDefaultKind::SaveOnly:  // the start takes no value from it
        // Kept at its built-in value because a changed one would not reach the settings, and the
        // tree written at exit would then differ from the one loaded.
        changed.SetInt(row.id, b.GetInt(row.id, 0));
        break;
    }
  }
  d.LoadFromConfig(changed);
  XELOptions s;
  ApplyAll(d, s);
  XELOpt atExit;
  XELDefaultSettings::StoreToConfig(s, atExit);

  // The next start loads what exit wrote and shows the same settings.
  XELDefaultSettings next;
  next.LoadFromConfig(atExit);
  XELOptions t;
  ApplyAll(next, t);
  XELOpt again;
  XELDefaultSettings::StoreToConfig(t, again);
  // The first comparison shows that a second round alters nothing more, the second that the first
  // round lost nothing. A value dropped at the first load could pass the former but not the
  // latter.
  ExpectSameTree(atExit, again);
  ExpectSameTree(changed, again);
}

// Sets a different mix of flags for the three fonts, then checks neighbours that should have
// stayed 0 as well. Two flags with exchanged ids would show as one missing and another wrongly
// set.
TEST(DefaultSettings, EachStyleFlagIsReadBackFromItsOwnId) {
  XELDefaultSettings d;
  XELOptions s;
  ApplyAll(d, s);
  s.SetFixFontItalic(1);
  s.SetFixFontBold(0);
  s.SetBookFontStrikeOut(1);
  s.SetPropFontUnderline(1);
  XELOpt config;
  XELDefaultSettings::StoreToConfig(s, config);

  XELDefaultSettings next;
  next.LoadFromConfig(config);
  XELOptions t;
  ApplyAll(next, t);
  struct Case {
    const char* what;
    std::uint8_t value, expected;
  } cases[] = {
      {"fixed italic", t.GetFixFontItalic(), 1},        {"fixed bold", t.GetFixFontBold(), 0},
      {"fixed underline", t.GetFixFontUnderline(), 0},  {"fixed strike-out", t.GetFixFontStrikeOut(), 0},
      {"book strike-out", t.GetBookFontStrikeOut(), 1}, {"book italic", t.GetBookFontItalic(), 0},
      {"prop underline", t.GetPropFontUnderline(), 1},  {"prop bold", t.GetPropFontBold(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
}

// Each case stores one id in a fresh configuration and reads it back after load, apply and store.
// Steps outside 0 to 8 fall back to 4, and text formats other than 0 become 1. The flag 0x100
// loads as 0 because its first byte is 0, while 2 loads as 1.
TEST(DefaultSettings, LoadingConformsValuesThatCannotBeShown) {
  struct Case {
    std::uint32_t id;
    std::int32_t stored;
    std::int32_t loaded;
  } cases[] = {
      {29, -1, 4},  {29, 9, 4},      {29, 1000, 4}, {29, 8, 8},  {29, 0, 0},  // disk-cache step
      {263, 2, 1},  {263, -1, 1},    {263, 1, 1},   {263, 0, 0},              // scroll text format
      {1287, 7, 1}, {1287, 0, 0},                                             // book text format
      {284, 2, 1},  {284, 0x100, 0},                                          // a flag is its first byte
      {271, 6, 6},                                                            // an enumeration is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " = " << c.stored);
    XELOpt config;
    config.SetInt(c.id, c.stored);
    XELDefaultSettings d;
    d.LoadFromConfig(config);
    XELOptions s;
    ApplyAll(d, s);
    XELOpt saved;
    XELDefaultSettings::StoreToConfig(s, saved);
    // The fallback -99 is no expected result, so an id missing from the saved tree fails too.
    EXPECT_EQ(saved.GetInt(c.id, -99), c.loaded);
  }
}

// With 272 off, some getters report fixed values in place of the stored ones. Storing through them
// would overwrite the user's choices at exit, for example the reading mode 5 with 0.
TEST(DefaultSettings, SpeedPriorityStillStoresTheGatedValues) {
  XELOpt config;
  config.SetBool(272, false);  // Speed
  config.SetInt(271, 5);       // Jump
  config.SetInt(259, 2);
  config.SetInt(1283, 3);
  config.SetInt(266, 4);
  config.SetInt(267, 2);
  config.SetInt(265, 3);
  config.SetInt(294, 2);
  config.SetBool(269, true);
  XELDefaultSettings d;
  d.LoadFromConfig(config);
  XELOptions s;
  ApplyAll(d, s);

  // The gated getters report the Speed values ...
  EXPECT_EQ(s.GetQualityPriority(), 0);
  EXPECT_EQ(s.GetReadingMode(), 0);
  EXPECT_EQ(s.GetScrollAntialiasing(), 0);
  EXPECT_EQ(s.GetScrollMode(), 1);
  EXPECT_EQ(s.GetTextMovement(), 1);
  EXPECT_EQ(s.GetTextCrop(), 0);
  // ... but the values stored are the configuration's, and exit keeps them.
  XELOpt atExit;
  XELDefaultSettings::StoreToConfig(s, atExit);
  EXPECT_EQ(s.Applying, 0) << "storing leaves the gate as it was";
  // Different fallbacks, -1 and -2, make an id that is missing from both trees fail rather than
  // compare equal.
  for (std::uint32_t id : {271u, 259u, 1283u, 266u, 267u, 265u, 294u, 269u, 272u})
    EXPECT_EQ(atExit.GetInt(id, -1), config.GetInt(id, -2)) << id;
  // Turning the priority back on, with Applying still 0, makes the same getters return what was
  // loaded: 5 for the mode that read 0 above.
  s.SetQualityPriority(1);
  EXPECT_EQ(s.GetReadingMode(), 5);
  EXPECT_EQ(s.GetBookAntialiasing(), 3);
  EXPECT_EQ(s.GetAntiFlicker(), 4);
}

// Id 293 holds the default direction and 292 the book's own. Loading 293 sets both
// DefaultRightToLeft and the current direction, and a book then replaces only the latter.
TEST(DefaultSettings, TheDefaultDirectionIsKeptApartFromTheBooks) {
  XELOpt config;
  config.SetBool(293, true);
  XELDefaultSettings d;
  d.LoadFromConfig(config);
  XELOptions s;
  ApplyAll(d, s);
  EXPECT_EQ(s.DefaultRightToLeft, 1);
  EXPECT_EQ(s.GetRightToLeft(), 1);

  // A left-to-right book changes the current direction, not the default.
  XELOpt book;
  book.SetBool(292, false);
  ApplyBook(d, book, s);
  EXPECT_EQ(s.GetRightToLeft(), 0);
  XELOpt atExit;
  XELDefaultSettings::StoreToConfig(s, atExit);
  EXPECT_TRUE(atExit.GetBool(293, false));
  EXPECT_EQ(atExit.Find(292), nullptr);
  XELOpt saved;
  // The mirror of the exit above: the book's tree gets the current direction under 292 and nothing
  // under 293, so reading one book cannot change the default for others.
  XELDefaultSettings::StoreBookValues(s, saved, false);
  EXPECT_FALSE(saved.GetBool(292, true));
  EXPECT_EQ(saved.Find(293), nullptr);
}

TEST(DefaultSettings, ABookLaysItsOwnValuesOverTheSettings) {
  XELOpt config;
  config.SetInt(256, 70);  // global lines per second
  config.SetInt(257, 40);  // global characters per second
  config.SetInt(309, 60);
  config.SetBool(287, false);
  XELDefaultSettings d;
  d.LoadFromConfig(config);

  // Flag 258 decides which of the book's speeds count. When it is 0, the book's 22 and 33 are
  // taken and its 11 lines are ignored, leaving 70; when it is 1, only the 11 is taken and 40 and
  // 60 stay. Without the flag the settings remain as they were.
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::int32_t>> book;
    std::uint8_t constant;
    std::int32_t lines, chars, image;
  } cases[] = {
      {"no values of its own", {}, 1, 70, 40, 60},
      {"variable speed", {{258, 0}, {256, 11}, {257, 22}, {309, 33}}, 0, 70, 22, 33},
      {"variable speed, no speeds", {{258, 0}}, 0, 70, 40, 60},
      {"constant speed", {{258, 1}, {256, 11}, {257, 22}, {309, 33}}, 1, 11, 40, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh settings for each case, so speeds from the previous book cannot pass for the record's.
    XELOptions s;
    ApplyAll(d, s);
    XELOpt book;
    // Id 258 is a flag and is written as one, the others as integers. The casts to void give both
    // branches of the conditional the same type.
    for (auto [id, value] : c.book) id == 258 ? (void)book.SetBool(id, value != 0) : (void)book.SetInt(id, value);
    ApplyBook(d, book, s);
    EXPECT_EQ(s.GetConstantSpeed(), c.constant);
    EXPECT_EQ(s.GetLinesPerSecond(), c.lines);
    EXPECT_EQ(s.GetCharsPerSecond(), c.chars);
    EXPECT_EQ(s.GetCharsPerSecondImage(), c.image);
    EXPECT_EQ(s.GetScrollHyphenation(), 0) << "the record's value where the book has none";
  }

  // View values, a text format above 1 as "Original".
  XELOptions s;
  ApplyAll(d, s);
  XELOpt book;
  book.SetInt(263, 2);
  book.SetInt(1287, 1);
  book.SetBool(284, true);
  book.SetBool(264, false);
  book.SetBool(286, false);
  book.SetBool(287, true);
  ApplyBook(d, book, s);
  EXPECT_EQ(s.GetScrollTextFormat(), 1);
  EXPECT_EQ(s.GetBookTextFormat(), 1);
  EXPECT_EQ(s.GetBookMode(), 1);
  EXPECT_EQ(s.GetScrollFontWidth(), 0);
  EXPECT_EQ(s.GetBookFontWidth(), 1);
  EXPECT_EQ(s.GetBookSpaces(), 0);
  EXPECT_EQ(s.GetScrollHyphenation(), 1);
}

TEST(DefaultSettings, ABookKeepsItsSpeedOnlyWhenAutomaticReadingRan) {
  XELDefaultSettings d;
  XELOptions s;
  ApplyAll(d, s);
  s.SetBookMode(1);
  s.SetScrollTextFormat(1);
  s.SetConstantSpeed(0);
  s.SetCharsPerSecond(44);
  s.SetPropFontSize(40);

  for (bool withSpeed : {false, true}) {
    SCOPED_TRACE(withSpeed);
    XELOpt book;
    // Id 25 is not among the ids a book keeps through this record, so it shows that storing adds
    // to the book's tree rather than replacing it.
    book.SetInt(25, 1234);  // the book's other values stay
    XELDefaultSettings::StoreBookValues(s, book, withSpeed);
    EXPECT_EQ(book.GetInt(25, 0), 1234);
    EXPECT_TRUE(book.GetBool(284, false));
    EXPECT_EQ(book.GetInt(263, 0), 1);
    for (std::uint32_t id : {1287u, 264u, 1288u, 285u, 286u, 287u, 288u, 292u}) EXPECT_NE(book.Find(id), nullptr) << id;
    // Variable speed: characters a second and the picture speed, no lines.
    for (std::uint32_t id : {258u, 257u, 309u}) EXPECT_EQ(book.Find(id) != nullptr, withSpeed) << id;
    // Constant speed is off, so the lines per second are left out even when the speed is stored;
    // they belong to the other kind of scrolling.
    EXPECT_EQ(book.Find(256), nullptr);
    EXPECT_EQ(book.Find(517), nullptr) << "fonts are not the book's";
    EXPECT_EQ(book.GetInt(257, 0), withSpeed ? 44 : 0);
  }
}
