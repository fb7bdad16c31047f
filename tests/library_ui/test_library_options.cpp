// The library options dialog's rules without its window: which page opens,
// how each field is stored back, and the editing of the column, sort-key and
// language lists in the working tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XEL_LibraryOptions.h"
#include "XEL_Options.h"

namespace {

// The list's entries as (entry id, column, reverse).
struct Entry {
  // The three values are read from one list entry: its own id, the number in child 2 and the flag
  // in child 3. Comparing ids as well as columns lets a test notice an entry that was renumbered,
  // not only one that moved.
  std::uint32_t id;
  std::int32_t column;
  bool reverse;
  bool operator==(const Entry& o) const { return id == o.id && column == o.column && reverse == o.reverse; }
};
// Walks the list in its stored order. An entry without child 2 comes out with column -1, and one
// without child 3 counts as not reversed, so a missing value shows in the comparison instead of
// being skipped.
std::vector<Entry> Entries(const XELOpt& list) {
  std::vector<Entry> out;
  for (XELOpt* e = list.FirstChild(); e != nullptr; e = list.NextChild(e))
    out.push_back({e->Id(), e->GetInt(2, -1), e->GetBool(3, false)});
  return out;
}
std::vector<std::int32_t> Columns(const XELListViewItems& items) {
  std::vector<std::int32_t> out;
  for (const XELListViewItem& i : items) out.push_back(i.column);
  return out;
}
// Gives the marked rows by column rather than by row number, so that a test can tell whether the
// selection followed an item after a move.
std::vector<std::int32_t> SelectedColumns(const XELListViewItems& items) {
  std::vector<std::int32_t> out;
  for (const XELListViewItem& i : items)
    if (i.selected) out.push_back(i.column);
  return out;
}
// Replaces the selection rather than adding to it: all rows are cleared first, so an empty row
// list just unselects everything. The order of the row numbers has no effect, and each must be
// below the list's size.
void Select(XELListViewItems& items, std::initializer_list<std::size_t> rows) {
  for (XELListViewItem& i : items) i.selected = false;
  for (std::size_t r : rows) items[r].selected = true;
}
// Fills option 256 with entries whose ids run from 0 in the order given, so {1, 2, 3} becomes ids
// 0, 1, 2 holding columns 1, 2, 3. Each entry gets child 2 only; without child 3 it reads as not
// reversed.
XELOpt& ListOf(XELOpt& root, std::initializer_list<std::int32_t> columns) {
  XELOpt& list = *root.FindOrAdd(256);
  std::uint32_t id = 0;
  for (std::int32_t c : columns) list.FindOrAdd(id++)->SetInt(2, c);
  return list;
}

}  // namespace

TEST(LibraryOptionsPages, FirstOpeningIsLanguagesThenTheLastPageAndAPendingPageActsOnce) {
  std::int32_t pending = -1;
  EXPECT_EQ(XELOptionsPageToSelect(false, 0, pending), kOptionsPageLanguages);
  // The remembered value is a page number plus 256, so 263 stands for page 7.
  EXPECT_EQ(XELOptionsPageToSelect(true, 256 + 7, pending), 7) << "Set 2 > Sort reopens";
  EXPECT_EQ(XELOptionsPageToSelect(true, 3, pending), kOptionsPageLanguages) << "data outside 256-272";
  // A waiting page wins over the remembered one and is set back to -1 when used. That is why the
  // same call gives page 15 the first time and page 7 the second.
  pending = kOptionsPageDuplicateSort;
  EXPECT_EQ(XELOptionsPageToSelect(true, 256 + 7, pending), 15);
  EXPECT_EQ(pending, -1);
  EXPECT_EQ(XELOptionsPageToSelect(true, 256 + 7, pending), 7);
  pending = 17;  // no such page: ignored and kept
  EXPECT_EQ(XELOptionsPageToSelect(true, 256 + 7, pending), 7);
  EXPECT_EQ(pending, 17);
  // Without a stored value the page is 0. With one, 256 is subtracted: 272 gives 16, the last of
  // the 17 pages, while 273 would give 17 and falls back to 0.
  EXPECT_EQ(XELOptionsPageOfNode(false, 0), 0);
  EXPECT_EQ(XELOptionsPageOfNode(true, 272), 16);
  EXPECT_EQ(XELOptionsPageOfNode(true, 273), 0);
}

TEST(LibraryOptionsPages, TheTreeHoldsEveryPageOnceUnderItsParentWithItsList) {
  std::vector<std::int32_t> order = XELOptionsTreeOrder();
  ASSERT_EQ(order.size(), 17u);
  EXPECT_EQ(order.front(), kOptionsPageLanguages);
  std::vector<bool> seen(17, false);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const XELOptionsPage& p = XELOptionsPageAt(order[i]);
    seen[static_cast<std::size_t>(order[i])] = true;
    // A negative parent marks a page at the top level. For the others the parent has to come
    // earlier in the order, since a tree built in one pass can hang a node only under one that
    // already exists.
    if (p.parent >= 0) {
      EXPECT_TRUE(seen[static_cast<std::size_t>(p.parent)]) << "parent first: " << order[i];
    }
  }
  // The lists the pages edit.
  const std::int32_t lists[17] = {256, 257, 258, -1, 256, 259, 257, 260, 258, 261, -1, -1, 20, -1, 323, 323, 322};
  // A list of -1 means that the page edits none. Several pages share a list: 0 and 4 both edit
  // 256, and 14 and 15 both edit 323.
  for (std::int32_t page = 0; page < 17; ++page) EXPECT_EQ(XELOptionsPageAt(page).list, lists[page]) << page;
  EXPECT_STREQ(XELOptionsPageAt(16).captionSet, "TreeDub");
  EXPECT_STREQ(XELOptionsPageAt(16).captionPart, "TreeSetFilter");
}

TEST(LibraryOptionsStore, NumberFieldsAreStoredOnlyWithinTheirRules) {
  struct Case {
    std::uint32_t id;
    // A pointer to member lets one table drive different edit fields: each row says which text to
    // overwrite, and under which option id the result should land.
    std::u16string XELLibraryOptionValues::*field;
    std::u16string text;
    bool stored;
  };
  using V = XELLibraryOptionValues;
  // The rows sit on both sides of each limit: option 9 takes 8 but not 7, option 32 takes 128 to
  // 1048575, option 33 starts at 32 and option 34 at 1. Blanks around a number are accepted, while
  // an empty text, letters or a trailing "x" leave the option alone. 99999999999 does not fit 32
  // bits and must not wrap round into an accepted value.
  const Case cases[] = {
      {9, &V::bookMaxLength, u"7", false},
      {9, &V::bookMaxLength, u"8", true},
      {9, &V::bookMaxLength, u"", false},
      {9, &V::bookMaxLength, u"abc", false},
      {12, &V::exportMaxLength, u" 200 ", true},
      {12, &V::exportMaxLength, u"12x", false},
      {32, &V::detectChars, u"127", false},
      {32, &V::detectChars, u"128", true},
      {32, &V::detectChars, u"1048575", true},
      {32, &V::detectChars, u"1048576", false},
      {32, &V::detectChars, u"99999999999", false},
      {33, &V::paragraphSize, u"31", false},
      {33, &V::paragraphSize, u"32", true},
      {34, &V::imageWidth, u"0", false},
      {34, &V::imageWidth, u"1", true},
      {35, &V::imageHeight, u"-5", false},
      {35, &V::imageHeight, u"", false},
  };
  for (const Case& c : cases) {
    XELOpt options;
    // 4242 is a marker that no text in the table spells, so finding it again after Store means the
    // field was refused, and anything else means it was written.
    options.SetInt(c.id, 4242);
    XELLibraryOptionValues v;
    v.Load(options);
    v.*c.field = c.text;
    v.Store(options);
    // Narrowed only for the failure message; the texts in the table are plain ASCII, so no
    // character is lost.
    const std::string text(c.text.begin(), c.text.end());
    EXPECT_EQ(options.GetInt(c.id, 0) != 4242, c.stored) << c.id << " '" << text << "'";
  }
  // The loop above proves only that an option changed. Here the stored numbers themselves are
  // checked, starting from an empty tree.
  XELOpt options;
  XELLibraryOptionValues v;
  v.Load(options);
  v.detectChars = u"1048575";
  v.bookMaxLength = u"8";
  v.Store(options);
  EXPECT_EQ(options.GetInt(32, 0), 1048575);
  EXPECT_EQ(options.GetInt(9, 0), 8);
}

TEST(LibraryOptionsStore, BackslashLeavesTheBookFormatButStaysInTheExportFormat) {
  XELOpt options;
  XELLibraryOptionValues v;
  v.Load(options);
  EXPECT_EQ(v.bookFormat, u"%A - %T - %F");
  EXPECT_EQ(v.bookMaxLength, u"128");
  EXPECT_EQ(v.exportMaxLength, u"64");
  // Both formats lose the blanks, tabs and line ends around them. The backslash inside is then
  // treated differently: option 4 ends up as %A%T, while option 5 keeps it between the two fields.
  v.bookFormat = u"  %A\\%T \t";
  v.exportFormat = u" %A\\%T\r\n";
  v.Store(options);
  EXPECT_EQ(options.GetWideString(4, {}), u"%A%T");
  EXPECT_EQ(options.GetWideString(5, {}), u"%A\\%T");
}

TEST(LibraryOptionsStore, ClipboardMonitorShowsItsLowByteAndStoresTheBareIndex) {
  XELOpt options;
  // 0x0300 | 2 is 0x0302. Loading keeps the low byte, 2, and storing writes back just that number,
  // so the 3 in the upper byte is gone even though the user changed nothing.
  options.SetInt(38, 0x0300 | 2);
  XELLibraryOptionValues v;
  v.Load(options);
  EXPECT_EQ(v.clipboardMonitor, 2);
  v.Store(options);
  EXPECT_EQ(options.GetInt(38, -1), 2);
}

TEST(LibraryOptionsStore, DefaultsRadioGroupsAndTransactions) {
  XELOpt options;
  XELLibraryOptionValues v;
  v.Load(options);
  EXPECT_FALSE(v.fullTransactions) << "absent option 1 means disabled transactions";
  EXPECT_EQ(v.previewDelay, 2);
  EXPECT_EQ(v.middleButton, 1);
  EXPECT_TRUE(v.saveOriginal);
  v.fullTransactions = true;
  v.previewDelay = 5;
  v.authorFormat = -1;  // no item chosen: the option stays as it was
  v.compression = -1;
  v.Store(options);
  // The option holds the opposite of the field: switching full transactions on writes 0.
  EXPECT_EQ(options.GetInt(1, -1), 0);
  EXPECT_EQ(options.GetInt(6, -1), 5);
  // A choice of -1 must not even create the option. Find returning null shows that, where reading
  // with a default could not tell an absent option from a stored one.
  EXPECT_EQ(options.Find(15), nullptr);
  EXPECT_EQ(options.Find(36), nullptr);
  // Untouched defaults are written out too: the tree began empty, yet option 17 now holds 1 and
  // not the fallback of -1.
  EXPECT_EQ(options.GetInt(17, -1), 1);
}

TEST(LibraryOptionsLists, AddedEntriesTakeTheLastIdPlusOne) {
  XELOpt root;
  XELOpt& list = *root.FindOrAdd(256);
  XELListViewItems available, selected;
  // The list functions change only the option tree, so the views are filled again after each edit
  // before they are compared. A filled view offers the columns that the list does not yet hold.
  XELFillListViews(&list, false, available, selected);
  EXPECT_EQ(Columns(available), XELOfferedColumns());
  EXPECT_TRUE(selected.empty());
  Select(available, {2, 0, 4});  // columns 3, 1 and 5: added in list order
  XELListAddSelected(&list, available);
  EXPECT_EQ(Entries(list), (std::vector<Entry>{{0, 1, false}, {1, 3, false}, {2, 5, false}}));
  XELFillListViews(&list, false, available, selected);
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{1, 3, 5}));
  EXPECT_TRUE(SelectedColumns(selected).empty()) << "items that change lists arrive unselected";
  // Row 1 is column 3, the entry with id 1. Removing it leaves ids 0 and 2, and the next entry
  // added takes 3: a gap is not filled again, so a new entry always lands behind the last one.
  Select(selected, {1});
  XELListRemoveSelected(&list, selected);
  XELFillListViews(&list, false, available, selected);
  EXPECT_EQ(Columns(available)[1], 3) << "back at its place in the offered table, unselected";
  EXPECT_FALSE(available[1].selected);
  Select(available, {available.size() - 1});  // column 28
  XELListAddSelected(&list, available);
  EXPECT_EQ(Entries(list), (std::vector<Entry>{{0, 1, false}, {2, 5, false}, {3, 28, false}}));
}

TEST(LibraryOptionsLists, UpAndDownFollowTheMarkingRule) {
  XELOpt root;
  XELOpt& list = ListOf(root, {1, 2, 3, 4, 5});
  XELListViewItems available, selected;
  XELFillListViews(&list, false, available, selected);

  // Row 0 has nowhere to go, and row 1 may not jump over a selected row that is stuck, so repeated
  // Up clicks keep the block in its order.
  Select(selected, {0, 1});
  XELListMoveSelected(&list, selected, true);
  XELFillListViews(&list, false, available, selected);
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{1, 2, 3, 4, 5})) << "a block at the top stays";

  // Columns 3 and 4 move as a block: column 2, which stood above them, ends up below both.
  Select(selected, {2, 3});
  XELListMoveSelected(&list, selected, true);
  XELFillListViews(&list, false, available, selected);
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{1, 3, 4, 2, 5}));
  EXPECT_EQ(SelectedColumns(selected), (std::vector<std::int32_t>{3, 4})) << "both stay selected";

  Select(selected, {4});
  XELListMoveSelected(&list, selected, false);
  XELFillListViews(&list, false, available, selected);
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{1, 3, 4, 2, 5})) << "Down on the last";

  // From 1, 3, 4, 2, 5 the rows holding 1 and 4 each trade places with the unselected row below: 4
  // with 2, and 1 with 3. The result is 3, 1, 2, 4, 5.
  Select(selected, {0, 2});
  XELListMoveSelected(&list, selected, false);
  XELFillListViews(&list, false, available, selected);
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{3, 1, 2, 4, 5}));
  // A move must leave nothing behind on the entry nodes themselves; an entry's column and flag
  // live in its children.
  for (XELOpt* e = list.FirstChild(); e != nullptr; e = list.NextChild(e)) EXPECT_EQ(e->ValueLength(), 0u);
}

TEST(LibraryOptionsLists, AReversedKeyKeepsItsFlagWhenMoved) {
  XELOpt root;
  XELOpt& list = *root.FindOrAdd(259);
  // The child count is read before the new entry is added, so the ids become 0, 1 and 2.
  for (std::int32_t c : {3, 9, 4}) list.FindOrAdd(static_cast<std::uint32_t>(list.ChildCount()))->SetInt(2, c);
  XELListViewItems available, selected;
  XELFillListViews(&list, true, available, selected);
  Select(selected, {1});
  XELListToggleReverse(&list, selected);
  XELFillListViews(&list, true, available, selected);
  EXPECT_TRUE(selected[1].reverse);
  // No row is marked again between the steps: the toggled key is still selected after the refill,
  // and Up and later Down act on it. Its flag has to travel with column 9 and not stay behind at
  // the row.
  XELListMoveSelected(&list, selected, true);
  XELFillListViews(&list, true, available, selected);
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{9, 3, 4}));
  EXPECT_TRUE(selected[0].reverse);
  EXPECT_FALSE(selected[1].reverse);
  XELListMoveSelected(&list, selected, false);
  XELFillListViews(&list, true, available, selected);
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{3, 9, 4}));
  EXPECT_TRUE(selected[1].reverse);
  EXPECT_TRUE(selected[1].selected);
  // The same list filled with false as the second argument hides the flag, since only sort keys
  // have a direction.
  XELFillListViews(&list, false, available, selected);
  EXPECT_FALSE(selected[1].reverse) << "column lists show no reverse flag";
}

TEST(LibraryOptionsLists, ColumnsOutsideTheOfferedTableShowOnlyInSelected) {
  XELOpt root;
  XELOpt& list = ListOf(root, {13, 17, 4, 18, 19, -1});
  XELListViewItems available, selected;
  XELFillListViews(&list, false, available, selected);
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{13, 17, 4, 18, 19}));
  // Of the six entries, 13, 17, 18 and 19 are not in the offered table and -1 is not shown at all.
  // Only column 4 takes a place away from the offer, which is why removing the other four leaves
  // this count at 23.
  EXPECT_EQ(available.size(), 23u);
  for (std::int32_t c : {13, 17, 18, 19}) {
    Select(selected, {});
    // Marked by column and not by row, because the views are not filled again between the passes.
    for (XELListViewItem& i : selected) i.selected = i.column == c;
    XELListRemoveSelected(&list, selected);
  }
  XELFillListViews(&list, false, available, selected);
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{4}));
  EXPECT_EQ(available.size(), 23u) << "removed columns without an offer are gone from both lists";
}

TEST(LibraryOptionsLists, WithoutAListEveryButtonDoesNothing) {
  XELListViewItems available = {{1, true, false}}, selected = {{2, true, false}};
  // With no list the fill must leave both views as they are, not empty them; the two single rows
  // set up above make the difference visible.
  XELFillListViews(nullptr, false, available, selected);
  XELListAddSelected(nullptr, available);
  XELListRemoveSelected(nullptr, selected);
  XELListMoveSelected(nullptr, selected, true);
  XELListToggleReverse(nullptr, selected);
  EXPECT_EQ(Columns(available), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(Columns(selected), (std::vector<std::int32_t>{2}));
}

TEST(LibraryOptionsLanguages, EnabledModulesAreSelectedAndCaptionsLoseTheExtension) {
  XELOpt list;
  const std::pair<std::u16string, bool> modules[] = {
      {u"English.lng", true}, {u"French.lng", false}, {u"x.y.lng", true}};
  for (std::size_t i = 0; i < 3; ++i) {
    XELOpt* e = list.FindOrAdd(static_cast<std::uint32_t>(i));
    // Child 304 holds the module's file name and child 305 its enabled flag. A module without the
    // flag counts as disabled, as French does here.
    e->SetWideString(304, modules[i].first);
    if (modules[i].second) e->SetBool(305, true);
  }
  XELLanguageViewItems available, selected;
  XELFillLanguageViews(&list, available, selected);
  ASSERT_EQ(available.size(), 1u);
  EXPECT_EQ(available[0].caption, u"French");
  ASSERT_EQ(selected.size(), 2u);
  // Only the last extension is cut, so "x.y.lng" keeps its inner dot.
  EXPECT_EQ(selected[1].caption, u"x.y");
  selected[0].selected = true;
  // Passing false disables the marked modules. English loses its place among the enabled ones, and
  // the refill shows two modules available and one selected.
  XELLanguageEnableSelected(&list, selected, false);
  XELFillLanguageViews(&list, available, selected);
  EXPECT_EQ(available.size(), 2u);
  EXPECT_EQ(selected.size(), 1u);
}
