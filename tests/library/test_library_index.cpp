// Filing books in the author, series and category indexes: counts, shared
// nodes, keys that are equal only in natural order, option changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>

#include "XELChars.h"
#include "library_test_util.h"

using namespace librarytest;

namespace {

// Shared fixture: a library, one collection and a log of the author nodes that get dropped. The
// callback set in the constructor holds a pointer to this object, so a Trees must stay where it
// was built and not be copied.
struct Trees {
  std::vector<std::u16string> removed;  // outlives the library, whose end removes nodes
  XELLibrary library;
  // Members are built in declaration order, so the library this constructor takes already exists.
  // Keep the pointer below it.
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));

  Trees() {
    library.authorIndex.onNodeRemoved = [this](XELLibraryIndexItem* node) {
      removed.push_back(std::u16string(node->key.View()));
    };
  }
  // Files one new book and returns it by reference; a test takes it out again with delete on its
  // address. An empty argument leaves its field unset in the record rather than setting it to an
  // empty text. In the texts, "\r\n" separates several authors or categories and a backslash
  // separates levels.
  XELLibraryFile& Book(std::u16string author, std::u16string series = u"", std::u16string category = u"") {
    XELOpt record;
    if (!author.empty()) record.SetText(kPubInfoAuthor, XELWideString(author));
    if (!series.empty()) record.SetText(kPubInfoSeries, XELWideString(series));
    if (!category.empty()) record.SetText(kPubInfoCategory, XELWideString(category));
    // Id and path are the same for each book, so the trees built here differ by author, series and
    // category alone.
    return *new XELLibraryFile(library, &record, main, "0", XELWideString(u"/b.qlb"));
  }
};

// key (TABs shown as "/") -> count.
std::map<std::u16string, int> Counts(XELLibraryIndex& index) {
  // The map sorts by plain code units, so comparing two results checks keys and counts but says
  // nothing about the order of the nodes in the index. Tests that care about order walk the tree
  // themselves.
  std::map<std::u16string, int> out;
  for (TBTreeItem* item = index.tree.First(); item != nullptr; item = index.tree.Next(item)) {
    auto* node = static_cast<XELLibraryIndexItem*>(item);
    std::u16string key(node->key.View());
    for (char16_t& c : key)
      if (c == u'\t') c = u'/';
    out[key] = node->count;
  }
  return out;
}

using CountMap = std::map<std::u16string, int>;

bool AllEmpty(XELLibrary& lib) {
  // Covers all six indexes, since one author alone is filed in several of them; a count left
  // behind in just one makes this false.
  for (XELLibraryIndex* index : {&lib.categoryIndex, &lib.authorIndex, &lib.authorNameIndex, &lib.surnameIndex,
                                 &lib.markedNameWordIndex, &lib.nameWordIndex})
    if (!index->tree.Empty()) return false;
  return true;
}

}  // namespace

// A node lives as long as its count: two books by one author give one node with 2, and the removal
// callback runs when the second book goes, not the first.
TEST(LibraryIndex, BooksShareNodesByCount) {
  Trees t;
  XELLibraryFile& a = t.Book(u"John Smith");
  XELLibraryFile& b = t.Book(u"John Smith");
  EXPECT_EQ(Counts(t.library.authorIndex), (CountMap{{u"John Smith", 2}}));
  delete &a;
  EXPECT_EQ(Counts(t.library.authorIndex), (CountMap{{u"John Smith", 1}}));
  EXPECT_TRUE(t.removed.empty());
  delete &b;
  EXPECT_EQ(t.removed, std::vector<std::u16string>{u"John Smith"});
  EXPECT_TRUE(AllEmpty(t.library));
}

// A two-author book gets its series path once under each author. The last part of the series text
// is the number in the series and makes no level: "Saga\Part\2" gives Saga and Saga/Part, while
// "\5" has a number but no name and so adds nothing below Cy Dee.
TEST(LibraryIndex, SeriesHangUnderEveryAuthor) {
  Trees t;
  t.Book(u"Ann Lee\r\nBob Ray", u"Saga\\Part\\2");
  t.Book(u"Cy Dee", u"\\5");
  EXPECT_EQ(Counts(t.library.authorIndex), (CountMap{{u"Ann Lee", 1},
                                                     {u"Ann Lee/Saga", 1},
                                                     {u"Ann Lee/Saga/Part", 1},
                                                     {u"Bob Ray", 1},
                                                     {u"Bob Ray/Saga", 1},
                                                     {u"Bob Ray/Saga/Part", 1},
                                                     {u"Cy Dee", 1}}));
  // Each name is filed whole and again from its later word on, so "Ann Lee" gives "Ann Lee" and
  // "Lee" but no "Ann".
  EXPECT_EQ(Counts(t.library.nameWordIndex),
            (CountMap{{u"Ann Lee", 1}, {u"Lee", 1}, {u"Bob Ray", 1}, {u"Ray", 1}, {u"Cy Dee", 1}, {u"Dee", 1}}));
}

// "Vol 01" and "Vol 1" tie when digit runs compare as numbers, yet must be two nodes; "Vol 1" and
// "VOL 1" differ in case alone and share one. Mixing these up would make a deleted book lower the
// wrong count.
TEST(LibraryIndex, KeysEqualOnlyInNaturalOrderStayApartAndDrop) {
  Trees t;
  XELLibraryFile& a = t.Book(u"Ann Lee", u"Vol 01\\1", u"Vol 01");
  XELLibraryFile& b = t.Book(u"Ann Lee", u"Vol 1\\2", u"Vol 1");
  XELLibraryFile& c = t.Book(u"Ann Lee", u"VOL 1\\3", u"vol 1");
  EXPECT_EQ(Counts(t.library.categoryIndex), (CountMap{{u"Vol 01", 1}, {u"Vol 1", 2}}));
  EXPECT_EQ(Counts(t.library.authorIndex), (CountMap{{u"Ann Lee", 3}, {u"Ann Lee/Vol 01", 1}, {u"Ann Lee/Vol 1", 2}}));
  // This book gave the shared node its text "Vol 1". The node must survive on the count of c,
  // whose own category is spelt "vol 1".
  delete &b;
  delete &a;
  EXPECT_EQ(Counts(t.library.categoryIndex), (CountMap{{u"Vol 1", 1}})) << "the node keeps the first filed text";
  delete &c;
  EXPECT_TRUE(AllEmpty(t.library)) << "every count dropped to zero";
}

TEST(LibraryIndex, AlphabetLevelAndSurnames) {
  Trees t;
  // With 1 as first option a letter level stands above the authors, its key being the letter
  // between two spaces. With 0 as second option a marked surname comes first in capitals: "John
  // &Stone" becomes "STONE John".
  t.library.SetAuthorTreeOptions(1, 0);
  XELLibraryFile& a = t.Book(u"smith Al");
  t.Book(u"John &Stone", u"Tales\\1");
  // Both letters fold into one node, which keeps the first text " s ". The nodes below keep the
  // prefix they were filed with, hence " S " in front of STONE John.
  EXPECT_EQ(Counts(t.library.authorIndex),
            (CountMap{{u" s ", 2}, {u" s /smith Al", 1}, {u" S /STONE John", 1}, {u" S /STONE John/Tales", 1}}));
  // Levels in a key are separated by a TAB; the "/" in the expected maps comes from Counts.
  XELLibraryIndexItem* stone = t.library.authorIndex.Find(u" S \tSTONE John");
  ASSERT_NE(stone, nullptr);
  EXPECT_EQ(stone->surnameCount, 1);
  // Levels count from 1 at the top, so an author below a letter is at 2.
  EXPECT_EQ(stone->level, 2);
  EXPECT_EQ(Counts(t.library.surnameIndex), (CountMap{{u"STONE", 1}}));
  EXPECT_EQ(Counts(t.library.markedNameWordIndex), (CountMap{{u"John &Stone", 1}}));
  // An author is filed here under three forms. For "John &Stone" they are three different texts
  // with 1 each; for the unmarked "smith Al" they are equal ignoring case and meet in one node
  // with 3.
  EXPECT_EQ(Counts(t.library.authorNameIndex),
            (CountMap{{u"Smith Al", 3}, {u"STONE John", 1}, {u"John Stone", 1}, {u"John &Stone", 1}}));

  // Options: unchanged values change nothing; a change refiles every book.
  CountMap before = Counts(t.library.authorIndex);
  t.library.SetAuthorTreeOptions(1, 0);
  EXPECT_EQ(Counts(t.library.authorIndex), before);
  // Turns the letter level off and switches the marked name to the form "Stone, John". The
  // unmarked "smith Al" keeps its text, and the series node moves along under the new author key.
  t.library.SetAuthorTreeOptions(0, 3);
  EXPECT_EQ(Counts(t.library.authorIndex),
            (CountMap{{u"smith Al", 1}, {u"Stone, John", 1}, {u"Stone, John/Tales", 1}}));
  // One book leaves by delete and the other through Clear, after the refiling, so both ways must
  // uncount the keys of the current options, not those used at first filing.
  delete &a;
  t.library.Clear();
  EXPECT_TRUE(AllEmpty(t.library));
}

// A missing book still exists but counts nowhere. The flag is set twice to show that a repeated
// call does not uncount again, which would spoil the counts once books share nodes.
TEST(LibraryIndex, MissingBooksLeaveTheTreesAndComeBack) {
  Trees t;
  XELLibraryFile& a = t.Book(u"Ann Lee", u"", u"Fiction\\Classic");
  EXPECT_EQ(Counts(t.library.categoryIndex), (CountMap{{u"Fiction", 1}, {u"Fiction/Classic", 1}}));
  a.SetMissing(true);
  EXPECT_TRUE(AllEmpty(t.library));
  a.SetMissing(true);
  EXPECT_TRUE(AllEmpty(t.library));
  a.SetMissing(false);
  EXPECT_EQ(Counts(t.library.categoryIndex), (CountMap{{u"Fiction", 1}, {u"Fiction/Classic", 1}}));
  // A new category first has to drop the whole old path: both Fiction and Fiction/Classic are
  // gone, not just the deepest level.
  a.SetCategory(XELWideString(u"Poems"));
  EXPECT_EQ(Counts(t.library.categoryIndex), (CountMap{{u"Poems", 1}}));
  // The trailing backslash means an empty number; it is cut off, so the stored series is "Saga"
  // and one level is filed.
  a.SetSeries(XELWideString(u"Saga\\"));
  EXPECT_EQ(a.series.View(), u"Saga");
  EXPECT_EQ(Counts(t.library.authorIndex), (CountMap{{u"Ann Lee", 1}, {u"Ann Lee/Saga", 1}}));
}

TEST(LibraryIndex, NextNodesOfABookAndMarkedNames) {
  Trees t;
  XELLibraryFile& a = t.Book(u"", u"", u"A\\B\r\nC");
  // The array serves for its addresses alone, as distinct marks for view nodes; the ints are never
  // set or read.
  int views[3];
  t.library.categoryIndex.Find(u"A\tB")->viewNode = &views[0];
  t.library.categoryIndex.Find(u"A")->viewNode = &views[1];
  t.library.categoryIndex.Find(u"C")->viewNode = &views[2];
  // The search is resumed by passing the view node found last, with null to start. For "A\B" and
  // "C" it goes A/B, A, C, then null: up one path to its top before the next category starts.
  EXPECT_EQ(a.FindNextCategoryNode(nullptr)->viewNode, &views[0]) << "deepest level first";
  EXPECT_EQ(a.FindNextCategoryNode(&views[0])->viewNode, &views[1]);
  EXPECT_EQ(a.FindNextCategoryNode(&views[1])->viewNode, &views[2]);
  EXPECT_EQ(a.FindNextCategoryNode(&views[2]), nullptr);

  t.library.categoryIndex.Find(u"C")->marked = true;
  XELOpt saved;
  t.library.categoryIndex.SaveMarkedNames(saved);
  // Marked names are stored under ids counting from 0, and C is the one marked node.
  EXPECT_EQ(saved.GetText(0, XELWideString()).View(), u"C");
  XELOpt names;
  // The text "a" differs from the node A in case alone. Find would accept it, but loading marks
  // must not, so the callback reports A/B and nothing else.
  names.SetText(0, XELWideString(u"a"));
  names.SetText(1, XELWideString(u"A\tB"));
  std::vector<std::u16string> marked;
  t.library.categoryIndex.onMark = [&](XELLibraryIndexItem* node) {
    marked.push_back(std::u16string(node->key.View()));
  };
  t.library.categoryIndex.LoadMarkedNames(names);
  EXPECT_EQ(marked, std::vector<std::u16string>{u"A\tB"}) << "saved names match exactly";
}

// With the letter level on, the walk from the deepest node upwards has to stop at the author.
TEST(LibraryIndex, NextAuthorNodesSkipTheAlphabetLevel) {
  Trees t;
  t.library.SetAuthorTreeOptions(1, 0);
  XELLibraryFile& a = t.Book(u"Ann Lee", u"Saga\\1");
  int views[3];
  // The letter node gets a view node too, so it would be a possible answer if the walk went one
  // level too far.
  t.library.authorIndex.Find(u" A ")->viewNode = &views[0];
  t.library.authorIndex.Find(u" A \tAnn Lee")->viewNode = &views[1];
  t.library.authorIndex.Find(u" A \tAnn Lee\tSaga")->viewNode = &views[2];
  EXPECT_EQ(a.FindNextAuthorNode(nullptr)->viewNode, &views[2]);
  EXPECT_EQ(a.FindNextAuthorNode(&views[2])->viewNode, &views[1]);
  EXPECT_EQ(a.FindNextAuthorNode(&views[1]), nullptr) << "the letter node is never the book's place";
}

// The back history points at node records, so an entry must go when its node is destroyed or it
// would point at freed memory. Deleting the only Ann Lee book destroys that node; the collection's
// entry stays until Clear.
TEST(LibraryIndex, BackHistoryEntriesLeaveWithTheirNodes) {
  Trees t;
  XELLibraryFile& a = t.Book(u"Ann Lee");
  XELLibraryIndexItem* node = t.library.authorIndex.Find(u"Ann Lee");
  t.library.treeUndo.Add(*node);
  t.library.treeUndo.Add(t.main->node);
  EXPECT_EQ(t.library.treeUndo.count, 2);
  delete &a;
  EXPECT_EQ(t.library.treeUndo.count, 1);
  EXPECT_EQ(t.library.treeUndo.first->nodeRecord, &t.main->node);
  t.library.Clear();
  EXPECT_EQ(t.library.treeUndo.count, 0);
}

TEST(LibraryIndex, LookUpsByKeyIgnoreCaseOnly) {
  Trees t;
  // This book has no author, so the five author indexes are still empty for the first round of
  // look-ups. It also serves later to find names of another book, as the look-ups search the
  // library's indexes and not the book's own names.
  XELLibraryFile& probe = t.Book(u"");
  using Find = XELLibraryIndexItem* (XELLibraryFile::*)(std::u16string_view) const;
  const Find all[] = {&XELLibraryFile::FindAuthorTreeNode, &XELLibraryFile::FindAuthorNameNode,
                      &XELLibraryFile::FindSurnameNode, &XELLibraryFile::FindMarkedNameWordNode,
                      &XELLibraryFile::FindNameWordNode};
  for (Find find : all) EXPECT_EQ((probe.*find)(u"anything"), nullptr) << "an empty index";

  // One marked and one unmarked name: "&" puts Smith in the surname and marked-word indexes, while
  // Jane Doe is found by full name and word tail.
  t.Book(u"John &Smith\r\nJane Doe");
  struct Case {
    Find find;
    std::u16string key;
    bool found;
  } cases[] = {
      {&XELLibraryFile::FindAuthorTreeNode, u"smith JOHN", true},
      {&XELLibraryFile::FindAuthorTreeNode, u"SMITH", false},  // a proper prefix
      {&XELLibraryFile::FindAuthorTreeNode, u"", false},
      {&XELLibraryFile::FindAuthorNameNode, u"jane doe", true},
      {&XELLibraryFile::FindSurnameNode, u"Smith", true},
      {&XELLibraryFile::FindSurnameNode, u"Doe", false},                // not marked
      {&XELLibraryFile::FindMarkedNameWordNode, u"john &SMITH", true},  // word tails
      {&XELLibraryFile::FindNameWordNode, u"doe", true},
      {&XELLibraryFile::FindNameWordNode, u"jane", false},
  };
  // A key that is only the start of a filed one must give null: "SMITH" does not find the SMITH
  // John node, nor "jane" the Jane Doe one.
  for (const Case& c : cases) {
    XELLibraryIndexItem* node = (probe.*c.find)(c.key);
    EXPECT_EQ(node != nullptr, c.found) << std::string(c.key.begin(), c.key.end());
    if (node != nullptr) {
      // A non-null result is not enough; the node must carry the key asked for, not a neighbour in
      // the index.
      EXPECT_EQ(
          XELCompareNoCase(node->key.CStr(), node->key.Length(), c.key.data(), static_cast<std::int32_t>(c.key.size())),
          0);
    }
  }
}

// Filing compares the first units of the keys' sort keys held in the nodes
// and reads the key texts only when those agree: the order must stay the
// texts' own (natural and case-blind, then case-blind), also where keys share
// long starts, digit runs, case and accents, or end where another goes on.
TEST(LibraryIndex, HeldKeyStartsKeepTheTextsOrder) {
  // The expected order, worked out from the full texts. "Vol 01" against "Vol 1" ties in the first
  // comparison and is settled by the second; "Vol 1" against "VOL 1" gives 0 in both, which means
  // one node.
  auto reference = [](const std::u16string& a, const std::u16string& b) {
    const auto na = static_cast<std::int32_t>(a.size()), nb = static_cast<std::int32_t>(b.size());
    const int order = XELCompareNaturalNoCase(a.data(), na, b.data(), nb);
    return order != 0 ? order : XELCompareNoCase(a.data(), na, b.data(), nb);
  };
  // Hand-picked edges: leading zeros, digit runs of different lengths, a key that is the start of
  // another, TABs, sharp s against "SS", Cyrillic in both cases and the highest code unit.
  std::vector<std::u16string> keys = {u"a",
                                      u"A",
                                      u"a1",
                                      u"a01",
                                      u"a001",
                                      u"a10",
                                      u"a9",
                                      u"a 1",
                                      u"ab",
                                      u"a\tb",
                                      u"a\t",
                                      u"\u00e4",
                                      u"\u00c4b",
                                      u"stra\u00dfe",
                                      u"STRASSE",
                                      u"0",
                                      u"00",
                                      u"000000000",
                                      u"123456789",
                                      u"1234567890",
                                      u"99999999999",
                                      u"Vol 01",
                                      u"Vol 1",
                                      u"VOL 1",
                                      u"vol 1x",
                                      u"Surname1234567 Anna",
                                      u"Surname1234568 Anna",
                                      u"Surname123456 Anna",
                                      u"Surname1234567 Ann",
                                      u"Surname1234567 Anna\tSeries 1\t2",
                                      u"Surname1234567 Anna\tSeries 10",
                                      u"\u0416\u0443\u043a",
                                      u"\u0436\u0443\u043a\u043e\u0432",
                                      u"~",
                                      u"\uffff"};
  // A fixed seed gives the same number sequence on each run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::u16string alphabet = u"aAbB09 1\t\u00e4\u00c4\u00df";
  for (int i = 0; i < 800; ++i) {
    // Half of the random keys share the start "Surname", so that many comparisons cannot be
    // decided by the held units and must go on to the texts.
    std::u16string key = i % 2 == 0 ? u"Surname" : u"";
    const int length = 1 + static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) key += alphabet[random() % alphabet.size()];
    keys.push_back(key);
  }

  XELLibrary library;
  std::vector<std::u16string> shuffled = keys;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  // Filing in shuffled order makes the tree find each place by comparing, instead of always adding
  // at the end. Repeated keys just raise a count.
  for (const std::u16string& key : shuffled) library.categoryIndex.Count(key, 1);

  std::vector<XELLibraryIndexItem*> nodes;
  for (TBTreeItem* item = library.categoryIndex.tree.First(); item != nullptr;
       item = library.categoryIndex.tree.Next(item))
    nodes.push_back(static_cast<XELLibraryIndexItem*>(item));
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    // Strictly less, so two neighbours that compare equal, which should have shared a node, fail
    // as well as a wrong order.
    EXPECT_LT(reference(std::u16string(nodes[i - 1]->key.View()), std::u16string(nodes[i]->key.View())), 0)
        << "nodes " << i - 1 << " and " << i << " out of order";
  }
  // Every key is there once (equal texts ignoring case share a node).
  for (const std::u16string& key : keys) EXPECT_NE(library.categoryIndex.Find(key), nullptr);
  // Any two nodes compare as their texts do.
  for (int i = 0; i < 20000; ++i) {
    // Both picks may hit the same node; then 0 is expected on both sides.
    XELLibraryIndexItem* a = nodes[random() % nodes.size()];
    XELLibraryIndexItem* b = nodes[random() % nodes.size()];
    const int expected = reference(std::u16string(a->key.View()), std::u16string(b->key.View()));
    const int got = XELLibraryIndexItem::CompareKeys(nullptr, a, b);
    // Signs are compared, not values, because a comparison may return any positive or negative
    // number.
    ASSERT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0))
        << std::string(a->key.View().begin(), a->key.View().end()) << " / "
        << std::string(b->key.View().begin(), b->key.View().end());
  }
}

// Nodes live in the index's own pool and its own hash table: filing and
// dropping many keys in any order (the table closes the gaps a dropped key
// leaves in a probe run, the pool hands freed blocks out again) must keep
// every look-up, count and the order right, also for a key far longer than
// the pool's blocks and once the index has been emptied and filled again.
TEST(LibraryIndex, ManyKeysFiledAndDroppedInAnyOrder) {
  // A random mix of filing and dropping runs against a plain map as the model, and after each
  // round the index must agree with it in both directions: each key looked up, and the number of
  // nodes counted.
  XELLibrary library;
  XELLibraryIndex& index = library.categoryIndex;
  std::mt19937 random(11);
  std::map<std::u16string, int> reference;  // upper-case key -> count
  // The index treats keys equal ignoring case as one, so the model folds them to upper case before
  // use.
  auto upper = [](std::u16string key) {
    for (char16_t& c : key) c = XELToUpper(c);
    return key;
  };
  std::vector<std::u16string> keys;
  for (int i = 0; i < 3000; ++i) {
    std::u16string key = u"Key " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    for (char c : std::to_string(random() % 1000)) key += static_cast<char16_t>(c);
    // Some keys are all upper case, so "KEY A12" can meet "Key a12" and has to land on the same
    // node.
    if (i % 7 == 0) key = upper(key);
    keys.push_back(key);
  }
  keys.push_back(std::u16string(5000, u'x') + u"1");
  for (int round = 0; round < 2; ++round) {
    for (int step = 0; step < 20000; ++step) {
      const std::u16string& key = keys[random() % keys.size()];
      // Two steps in three file and one drops, so the index grows while nodes keep disappearing.
      if (random() % 3 != 0) {
        index.Count(key, 1);
        ++reference[upper(key)];
      } else {
        // The key may not be filed at the moment. Dropping it must then change nothing, just as
        // the model skips it.
        index.Uncount(key);
        auto found = reference.find(upper(key));
        // The decrement applies to the count, not the iterator, and runs only when the key was
        // found; at 0 the entry goes, as the node does.
        if (found != reference.end() && --found->second == 0) reference.erase(found);
      }
    }
    for (const std::u16string& key : keys) {
      XELLibraryIndexItem* node = index.Find(key);
      auto found = reference.find(upper(key));
      // Asserts rather than expects, since the checks below read through the iterator and need it
      // to be valid whenever there is a node.
      ASSERT_EQ(node != nullptr, found != reference.end()) << std::string(key.begin(), key.end());
      if (node != nullptr) {
        EXPECT_EQ(node->count, found->second);
        EXPECT_EQ(upper(std::u16string(node->key.View())), found->first);
      }
    }
    std::int32_t n = 0;
    for (TBTreeItem* item = index.tree.First(); item != nullptr; item = index.tree.Next(item), ++n) {
      TBTreeItem* next = index.tree.Next(item);
      if (next != nullptr) {
        EXPECT_LT(XELLibraryIndexItem::CompareKeys(nullptr, item, next), 0);
      }
    }
    // The look-ups above would not notice a surplus node; comparing the totals does.
    EXPECT_EQ(n, static_cast<std::int32_t>(reference.size()));
    // Every key dropped to nothing: the index is empty, then filled again.
    for (const auto& [key, count] : reference) {
      // Drops with the upper-case text, whatever case the node was filed in. The model is cleared
      // after the loop, as erasing inside it would break the iteration.
      for (int k = 0; k < count; ++k) index.Uncount(key);
    }
    reference.clear();
    EXPECT_TRUE(index.tree.Empty());
    EXPECT_EQ(index.Find(keys[0]), nullptr);
  }
}

// A whole list filed in a bulk bracket must leave the indexes exactly as
// filing the books one by one does (same nodes, counts, levels and order,
// the same nodes reported to the trees), also when books leave again inside
// the bracket and when the library ends inside one. The bracket reports its
// nodes at its end, each after its parent and each level in key order.
TEST(LibraryIndex, BulkFilingEndsAsFilingOneByOne) {
  // What one run leaves for comparison. The list "added" holds the reported author keys first and
  // then one "level N" text per node still in the tree, so readers of it must stop at the first of
  // those.
  struct Filed {
    std::vector<std::u16string> added;
    std::vector<CountMap> counts;
    std::size_t beforeBracket = 0;
    std::vector<std::u16string> kept;  // the author index's keys at the end
  };
  // Each run has its own library and the same seed, so both file the same books and the bracket is
  // the one difference.
  auto run = [](bool bulk) {
    Trees t;
    Filed filed;
    t.library.authorIndex.onNodeAdded = [&](XELLibraryIndexItem* node) {
      filed.added.push_back(std::u16string(node->key.View()));
    };
    std::mt19937 random(5);
    // Filed before the bracket opens, so its two author nodes are reported at once in either run;
    // beforeBracket remembers where the bracket's own reports begin.
    t.Book(u"Zed &Early", u"Saga\\1");
    filed.beforeBracket = filed.added.size();
    {
      // The optional opens the bracket in one run and stays empty in the other. It ends with this
      // block, before the counts are read, so the waiting nodes are in the trees by then.
      std::optional<XELLibraryBulkFiling> bracket;
      if (bulk) bracket.emplace(t.library);
      std::vector<XELLibraryFile*> books;
      for (int i = 0; i < 400; ++i) {
        std::u16string author = u"Name" + std::u16string(1, static_cast<char16_t>(u'A' + random() % 26)) + u" &Sur" +
                                std::u16string(1, static_cast<char16_t>(u'a' + random() % 5));
        for (char c : std::to_string(random() % 40)) author += static_cast<char16_t>(c);
        std::u16string series = i % 3 == 0 ? u"Series " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) : u"";
        books.push_back(&t.Book(author, series, i % 2 ? u"sf\\space" : u"Prose"));
      }
      // Takes out 45 of the 400 books (0, 9, up to 396) while the bracket is open. Nodes that only
      // they used must vanish without being reported; shared ones must just lose a count.
      for (int i = 0; i < 400; i += 9) delete books[static_cast<std::size_t>(i)];
    }
    for (XELLibraryIndex* index : {&t.library.categoryIndex, &t.library.authorIndex, &t.library.authorNameIndex,
                                   &t.library.surnameIndex, &t.library.markedNameWordIndex, &t.library.nameWordIndex})
      filed.counts.push_back(Counts(*index));
    for (TBTreeItem* item = t.library.authorIndex.tree.First(); item != nullptr;
         item = t.library.authorIndex.tree.Next(item))
      filed.kept.emplace_back(static_cast<XELLibraryIndexItem*>(item)->key.View());
    // Levels travel with the nodes.
    for (TBTreeItem* item = t.library.authorIndex.tree.First(); item != nullptr;
         item = t.library.authorIndex.tree.Next(item)) {
      auto* node = static_cast<XELLibraryIndexItem*>(item);
      filed.added.push_back(u"level " + std::u16string(1, static_cast<char16_t>(u'0' + node->level)));
    }
    return filed;
  };
  const Filed one = run(false);
  const Filed bulk = run(true);
  auto sorted = [](std::vector<std::u16string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  // Nodes that came and went inside the bracket were never shown; the rest
  // was reported once each.
  std::vector<std::u16string> reports(bulk.added.begin(),
                                      bulk.added.begin() + static_cast<std::ptrdiff_t>(bulk.kept.size()));
  // Compared with the nodes kept by the same run, not with the other run's reports: filing one by
  // one also reported nodes of books deleted later.
  EXPECT_EQ(sorted(reports), sorted(bulk.kept));
  EXPECT_EQ(bulk.kept, one.kept);
  // Parents first, and the keys of one level in the index's order.
  auto tabs = [](const std::u16string& key) { return std::count(key.begin(), key.end(), u'\t'); };
  std::map<std::u16string, std::size_t> reportedAt;
  // The rfind from position 0 tests for the prefix "level ", where the reports end.
  for (std::size_t i = 0; i < bulk.added.size() && bulk.added[i].rfind(u"level ", 0) != 0; ++i) {
    const std::u16string& key = bulk.added[i];
    reportedAt[key] = i;
    // The parent's key is the text before the last TAB; it must already be in the map, or a view
    // would have nowhere to hang the child.
    if (const std::size_t tab = key.rfind(u'\t'); tab != std::u16string::npos) {
      EXPECT_TRUE(reportedAt.count(key.substr(0, tab))) << i;
    }
    // Neighbours are compared when both came from the bracket and have equally many TABs. With two
    // earlier reports the first pair is entries 2 and 3.
    if (i > bulk.beforeBracket && tabs(key) == tabs(bulk.added[i - 1])) {
      // Loose items with just a key set, so that the index's own comparison can judge two reported
      // texts.
      XELLibraryIndexItem x, y;
      x.key = XELWideString(bulk.added[i - 1]);
      y.key = XELWideString(key);
      EXPECT_LT(XELLibraryIndexItem::CompareKeys(nullptr, &x, &y), 0) << i;
    }
  }
  ASSERT_EQ(bulk.counts.size(), one.counts.size());
  for (std::size_t i = 0; i < one.counts.size(); ++i) EXPECT_EQ(bulk.counts[i], one.counts[i]) << "index " << i;
  // Guards the test itself: equal counts would prove little if the author index held just a few
  // nodes.
  EXPECT_GT(one.counts[1].size(), 100u);

  // The library ends inside a bracket: the waiting nodes go with it.
  auto* library = new XELLibrary;
  // Opened directly and not ended on purpose. Until the end of the bracket a new node can be found
  // by Find but is not yet in the tree, so the destructor has to release it from where it waits.
  library->authorIndex.BeginBulk();
  library->authorIndex.Count(u"Left waiting", 1);
  EXPECT_NE(library->authorIndex.Find(u"left WAITING"), nullptr);
  EXPECT_TRUE(library->authorIndex.tree.Empty());
  delete library;
}
