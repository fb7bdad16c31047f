/*
 * Tests a list of colouring entries read from UTF-16 text files, and the ordering of several such
 * lists by name. A dictionary gets its path and name first, and LoadFile then appends one entry
 * for each line that parses; the tests walk the linked items and compare them as UTF-8. Fixture
 * files cover the accepted and refused encodings, while long lines and file errors are produced on
 * the spot. The last test passes loaded masks on to the pattern matcher, so it depends on the
 * parsing checked before it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/XEL_Files.h"
#include "platform/win/win_file_fault.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"
#include "render/XEL_ColorDict.h"
#include "render/XEL_ColorPattern.h"

namespace {

// Ends in a slash, so a test appends the bare file name.
const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/clr/";

// Takes a view with its length, so text with a zero unit in the middle arrives whole; one case of
// EntryLines relies on that.
XELWideString W(std::u16string_view text) {
  return XELWideString(text);
}
std::string U8(const XELWideString& text) {
  return win::Utf16ToUtf8(text.View());
}

// A detached copy of an item, so whole lists can be compared with == and outlive changes to the
// dictionary.
struct Entry {
  std::int32_t state;
  std::string mask, comment;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const XELColorizeDict& d) {
  std::vector<Entry> out;
  for (const XELColorizeItem* i = d.first; i != nullptr; i = i->next)
    out.push_back({i->State, U8(i->Mask), U8(i->Comment)});
  return out;
}

// Only sets the path and the name. Nothing is read until the test calls LoadFile, which lets it
// add entries or install a faulty file system first.
std::unique_ptr<XELColorizeDict> DictFor(const std::string& path, std::u16string_view name = u"d") {
  auto d = std::make_unique<XELColorizeDict>();
  d->File = XELWideString(win::Utf8ToUtf16(path));
  d->Name = W(name);
  return d;
}

// A line is an entry only if it begins with digits followed by a space. The mask then runs to the
// first double space, so "1 a b c" is all mask, and the rest is the comment without its outer
// spaces. A zero unit cuts the mask or the comment it stands in: "ab", zero, "c" gives "ab".
TEST(ColorDict, EntryLines) {
  const struct {
    std::u16string line;
    bool entry;
    Entry expected;
  } cases[] = {
      {u"1 abc  note", true, {1, "abc", "note"}},
      {u"1 a b c", true, {1, "a b c", ""}},
      {u"0   #FF0000(+)    two  spaced  ", true, {0, "#FF0000(+)", "two  spaced"}},
      {u"1 ", true, {1, "", ""}},
      {u"1    ", true, {1, "", ""}},
      {u"1 abc  ", true, {1, "abc", ""}},
      {u"42 x", true, {42, "x", ""}},
      {u"4294967297 x", true, {1, "x", ""}},  // 32-bit arithmetic wraps
      {std::u16string(u"1 ab\0c  no\0te", 13), true, {1, "ab", "no"}},
      {u"12abc", false, {}},
      {u"-1 abc", false, {}},
      {u"1", false, {}},
      {u" 1 abc", false, {}},
      {u"; comment", false, {}},
      {u"", false, {}},
  };
  // One dictionary takes all the lines, so count and last also show that each entry is appended
  // and that a refused line leaves the list as it was.
  XELColorizeDict d;
  for (const auto& c : cases) {
    const std::int32_t before = d.count;
    XELColorizeItem* item = d.AddLine(W(c.line));
    const std::string label = win::Utf16ToUtf8(c.line);
    ASSERT_EQ(item != nullptr, c.entry) << label;
    if (item == nullptr) {
      EXPECT_EQ(d.count, before) << label;
      continue;
    }
    EXPECT_EQ(d.count, before + 1);
    EXPECT_EQ(d.last, item);
    EXPECT_EQ(item->Dict(), &d);
    EXPECT_EQ((Entry{item->State, U8(item->Mask), U8(item->Comment)}), c.expected) << label;
  }
}

// The fixtures were made by iconv from one text; see their README.
TEST(ColorDict, LoadsTheFileFormsMadeByIconv) {
  // Non-ASCII text is spelled as UTF-8 bytes because Entries converts to UTF-8. A state above 1,
  // such as 7, is kept as read.
  const std::vector<Entry> expected = {
      {1, "#FF0000(%Tolstoy$)", "author names"},
      {0, "#00FF00(?{2,3})x", ""},
      {1, "#0000FF(+ing$)", ""},
      {1, "a b c", ""},
      {7, "", ""},
      {1, "#FF00FF(\xd0\x9b\xd0\xb5\xd0\xb2)", "\xd1\x80\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9"},
      {1, "ab", ""},  // the tab ends the line; "cd" alone is no entry
  };
  const struct {
    const char* file;
    std::int32_t result;
    std::size_t entries;
  } cases[] = {
      {"crlf.clr", 0, expected.size()},
      {"lf.clr", 0, expected.size()},
      {"blank_lines.clr", 0, expected.size()},
      {"bom_only.clr", 0, 0},
      {"no_bom.clr", 1, 0},
      {"big_endian.clr", 1, 0},
      {"missing.clr", 1, 0},
  };
  // Result 0 with no entries (only a byte order mark) differs from result 1, where the file is
  // missing or does not begin with a little-endian mark. With entries = 0 the expected range is
  // empty.
  for (const auto& c : cases) {
    auto d = DictFor(kFixtures + c.file);
    EXPECT_EQ(d->LoadFile(), c.result) << c.file;
    const std::vector<Entry> got = Entries(*d);
    EXPECT_EQ(got, std::vector<Entry>(expected.begin(), expected.begin() + static_cast<long>(c.entries))) << c.file;
    EXPECT_EQ(d->count, static_cast<std::int32_t>(c.entries));
  }
}

TEST(ColorDict, LoadingAppendsAndTheIndexFollowsChanges) {
  auto d = DictFor(kFixtures + "crlf.clr");
  // Added before loading, so it must stay first: 1 + 7 entries from the file = 8.
  d->AddLine(W(u"1 kept"));
  ASSERT_EQ(d->LoadFile(), 0);
  ASSERT_EQ(d->count, 8);
  EXPECT_EQ(U8(d->first->Mask), "kept");
  EXPECT_EQ(d->BuildIndex().size(), 8u);
  EXPECT_EQ(d->At(7), d->last);
  // Deleting an item takes it out of its dictionary, which lowers count and empties the index.
  // Pointers to that item are dead from here on.
  delete d->At(0);
  EXPECT_EQ(d->count, 7);
  EXPECT_TRUE(d->index.empty());  // dropped by the change, rebuilt on demand
  EXPECT_EQ(d->At(0), d->first);
  d->Clear();
  EXPECT_EQ(d->count, 0);
  EXPECT_EQ(d->first, nullptr);
}

TEST(ColorDict, OverlongLinesAreCutAndReadingGoesOn) {
  win::TempFolder tmp("xel-clr");
  const std::string path = tmp.Path() + "/long.clr";
  std::u16string text = u"\xFEFF";
  // The "1 " counts towards the limit, so the mask keeps kMaxLineUnits - 2 units. The rest of the
  // line, comment included, must be skipped up to the line end; otherwise its remains could be
  // taken for the start of "1 next". That last line has no line end and still counts.
  text += u"1 " + std::u16string(20000, u'x') + u"  comment beyond the cut\r\n1 next";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(2 * text.size()));
  auto d = DictFor(path);
  ASSERT_EQ(d->LoadFile(), 0);
  ASSERT_EQ(d->count, 2);
  EXPECT_EQ(d->first->Mask.Length(), XELColorizeDict::kMaxLineUnits - 2);
  EXPECT_TRUE(d->first->Comment.IsEmpty());
  EXPECT_EQ(U8(d->last->Mask), "next");
}

TEST(ColorDict, ReadErrorsOfTheFileLayerPropagate) {
  // Declared before the scope object that installs it, so it is destroyed after the scope has
  // ended.
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  faults.CountOnly(win::FaultyFileSystem::kRead);
  faults.FailCall(1);
  auto d = DictFor(kFixtures + "crlf.clr");
  EXPECT_THROW(d->LoadFile(), XELFileError);
  faults.Reset();
  faults.CountOnly(win::FaultyFileSystem::kOpen);
  faults.FailCall(1);
  // A failed open is reported as result 1, like a missing file, while a failed read throws.
  // Callers have to handle both.
  EXPECT_EQ(d->LoadFile(), 1);
}

TEST(ColorDict, OrderText) {
  XELColorize list;
  // The list takes ownership; the returned pointer stays usable only while the dictionary is in
  // the list.
  auto add = [&](std::u16string_view name) {
    auto d = std::make_unique<XELColorizeDict>();
    d->Name = W(name);
    return &list.Append(std::move(d));
  };
  XELColorizeDict* a = add(u"A");
  XELColorizeDict* b = add(u"B");
  XELColorizeDict* c = add(u"C");
  EXPECT_EQ(a->Order, -1);
  EXPECT_TRUE(list.GetOrderText().IsEmpty());

  const struct {
    std::u16string text;
    std::int32_t a, b, c;
    std::u16string order;
  } cases[] = {
      {u"B\r\nX\r\nA", 1, 0, -1, u"B\r\nA\r\n"},
      {u"B\nX\nA\n", 1, 0, -1, u"B\r\nA\r\n"},
      {u"\r\n\r\nC\t\tA\r\n", 1, -1, 0, u"C\r\nA\r\n"},
      {u"a", -1, -1, -1, u""},                    // names compare case-sensitively
      {u"A\r\nA\r\nB", 0, 1, -1, u"A\r\nB\r\n"},  // a second mention numbers nothing
      {u" A", -1, -1, -1, u""},
      {u"", -1, -1, -1, u""},
  };
  // The text is split at line ends and tabs, and empty parts are skipped. Numbers go to
  // dictionaries found, not to lines: in "B, X, A" the unknown X uses none, so B gets 0 and A gets
  // 1.
  for (const auto& t : cases) {
    // 7 is a stale value: dictionaries the text does not name must come back to -1, which also
    // keeps them out of the order text.
    a->Order = b->Order = c->Order = 7;
    list.SetOrderFromText(W(t.text));
    EXPECT_EQ(a->Order, t.a) << win::Utf16ToUtf8(t.text);
    EXPECT_EQ(b->Order, t.b) << win::Utf16ToUtf8(t.text);
    EXPECT_EQ(c->Order, t.c) << win::Utf16ToUtf8(t.text);
    EXPECT_EQ(list.GetOrderText().View(), t.order) << win::Utf16ToUtf8(t.text);
  }

  // Two dictionaries of one name both take numbers from the same line.
  XELColorizeDict* a2 = add(u"A");
  list.SetOrderFromText(W(u"A\r\nC"));
  EXPECT_EQ(a->Order, 0);
  EXPECT_EQ(a2->Order, 1);
  EXPECT_EQ(c->Order, 2);
  EXPECT_EQ(list.GetOrderText().View(), u"A\r\nA\r\nC\r\n");
  list.Clear();
  EXPECT_EQ(list.count, 0);
}

// What the display settings do with the dictionaries: every switched-on
// entry whose pattern checks with a group becomes a colouring pattern.
TEST(ColorDict, EntriesOfTheFixtureCheckAndMatch) {
  auto d = DictFor(kFixtures + "crlf.clr");
  ASSERT_EQ(d->LoadFile(), 0);
  XELRegExpColor matcher;
  // "a b c" and "ab" have state 1 like the masks kept, but contain no group in parentheses, so
  // they drop out.
  std::vector<std::string> usable;
  for (const XELColorizeItem* i = d->first; i != nullptr; i = i->next)
    if (i->IsOn() && matcher.CheckPattern(i->Mask) == 0) usable.push_back(U8(i->Mask));
  EXPECT_EQ(usable,
            (std::vector<std::string>{"#FF0000(%Tolstoy$)", "#0000FF(+ing$)", "#FF00FF(\xd0\x9b\xd0\xb5\xd0\xb2)"}));
  const std::u16string text = u"reading Tolstoy, Tolstoy \u041b\u0435\u0432";
  // The third entry is "#0000FF(+ing$)".
  ASSERT_EQ(matcher.FindAll(d->first->next->next->Mask, text.data(), static_cast<std::int32_t>(text.size()), nullptr,
                            XELRegExpColor::kModeNextWord | XELRegExpColor::kModeGroups),
            0);
  ASSERT_EQ(matcher.Matches.count, 1);
  // The group spans the whole word "reading", units 0 to 7 with the end exclusive, not just "ing".
  // The colour keeps the digits as written in the mask, without swapping red and blue.
  EXPECT_EQ(matcher.Matches.first->groups[0].start, 0);
  EXPECT_EQ(matcher.Matches.first->groups[0].end, 7);
  EXPECT_EQ(matcher.Matches.first->groups[0].color, 0x0000FF);
}

}  // namespace
