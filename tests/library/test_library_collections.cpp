// The library's collections, lists, look-ups, batch save, and the preview
// cache's limit and order.
#include <gtest/gtest.h>

#include "library_test_util.h"

using namespace librarytest;

namespace {

// Exercises the library's in-memory bookkeeping: collections with their books, look-ups by file
// name, the shown rows, batch saving and the bounded preview cache. Constructing a collection or a
// book with new enters it in the library passed in, so the tests build their state through
// constructors and then read it back from the library's own lists. Deleting an object, or calling
// Clear on the library, takes it out again. Only the batch save test touches book files, inside a
// temporary folder.
XELWideString W(std::u16string_view text) {
  return XELWideString(text);
}

// The record is reachable through the library as soon as it is constructed, so the caller gets a
// reference and must not treat it as a local object. The null argument means that the book starts
// without a stored record.
XELLibraryFile& Book(XELLibrary& lib, XELLibraryCollection* collection, std::u16string path) {
  return *new XELLibraryFile(lib, nullptr, collection, "0", XELWideString(path));
}

// The paths come out in the order of the library-wide list, which runs across collections, so a
// test can see both which books are left and how they are ordered.
std::vector<std::u16string> BookPaths(XELLibrary& lib) {
  std::vector<std::u16string> out;
  for (XELLibraryFile* b = lib.firstBook; b != nullptr; b = b->nextBook) out.emplace_back(b->path.View());
  return out;
}

}  // namespace

TEST(LibraryCollections, FourKindsNumberedFrom4096AndDestroyedWithTheirBooks) {
  std::vector<std::u16string> events;
  XELLibrary lib;
  lib.onCollectionAdded = [&](XELLibraryCollection* c) { events.push_back(u"+" + std::u16string(c->name.View())); };
  lib.onCollectionRemoved = [&](XELLibraryCollection* c) { events.push_back(u"-" + std::u16string(c->name.View())); };
  auto* main = new XELLibraryCollection(lib, XELLibraryCollection::kMain, W(u"Main"));
  auto* folder = new XELLibraryCollection(lib, XELLibraryCollection::kOutsideFolder, W(u"Folder"));
  auto* index = new XELLibraryCollection(lib, XELLibraryCollection::kOutsideIndex, W(u"Index"));
  auto* myHome = new XELLibraryCollection(lib, XELLibraryCollection::kMyHomeLib, W(u"MyHome"));
  EXPECT_EQ(main->node.number, 4096);
  EXPECT_EQ(myHome->node.number, 4099);
  EXPECT_EQ(main->node.owner, main);
  Book(lib, main, u"/m1");
  Book(lib, folder, u"/f1");
  Book(lib, main, u"/m2");
  Book(lib, index, u"/i1");
  Book(lib, myHome, u"/h1");
  Book(lib, folder, u"/f2");
  EXPECT_EQ(lib.bookCount, 6);

  // Folder's two books stand second and last in the library list. Both must go with their
  // collection, and the other four must close up in their old order.
  delete folder;
  EXPECT_EQ(BookPaths(lib), (std::vector<std::u16string>{u"/m1", u"/m2", u"/i1", u"/h1"}));
  EXPECT_EQ(lib.bookCount, 4);
  delete myHome;
  auto* again = new XELLibraryCollection(lib, XELLibraryCollection::kOutsideFolder, W(u"Again"));
  // The expected number is relative to Index, the last collection left after two deletions, so the
  // check does not depend on an absolute value.
  EXPECT_EQ(again->node.number, index->node.number + 1);
  EXPECT_EQ(index->kind, XELLibraryCollection::kOutsideIndex);

  lib.Clear();
  EXPECT_EQ(lib.bookCount, 0);
  EXPECT_EQ(lib.firstCollection, nullptr);
  // Clear removes the remaining collections from last to first: Again, Index, Main. The two
  // explicit deletions come earlier in the log, at the moment they happened.
  EXPECT_EQ(events, (std::vector<std::u16string>{u"+Main", u"+Folder", u"+Index", u"+MyHome", u"-Folder", u"-MyHome",
                                                 u"+Again", u"-Again", u"-Index", u"-Main"}));
}

TEST(LibraryCollections, LookUpsRowsAndMarks) {
  XELLibrary lib;
  auto* main = new XELLibraryCollection(lib, XELLibraryCollection::kMain, W(u"Main"));
  XELLibraryFile& a = Book(lib, main, u"/x/books/tales.qlb");
  XELLibraryFile& b = Book(lib, main, u"/x/books/Poems.qlb");
  XELLibraryFile& c = Book(lib, main, u"/x/books/b.qlb");
  // Only the part after the last slash counts, and letter case is ignored, so a path in a
  // different folder still finds the book.
  EXPECT_EQ(lib.FindFileByName(W(u"/ELSEWHERE/TALES.QLB")), &a);
  EXPECT_EQ(lib.FindFileByName(W(u"poems.qlb")), &b);
  EXPECT_EQ(lib.FindFileByName(W(u"none.qlb")), nullptr);

  // Owning books is not enough for rows: until AddShown is called the list is empty and there is
  // no current book.
  lib.BuildRows();
  EXPECT_TRUE(lib.rows.empty());
  EXPECT_EQ(lib.current, nullptr);

  a.percent = 5;
  b.percent = 1;
  c.percent = 5;
  for (XELLibraryFile* book : {&a, &b, &c}) lib.AddShown(book);
  // The comparer's sign decides the order. With percents 5, 1 and 5, b comes first, while a
  // against c gives 0, so they stay in the order they were added and a lands in row 1.
  lib.comparer = [](XELLibraryFile* x, XELLibraryFile* y) { return x->percent - y->percent; };
  lib.BuildRows();
  EXPECT_EQ(lib.rows, (std::vector<XELLibraryFile*>{&b, &a, &c})) << "equal keys keep their order";
  EXPECT_EQ(a.row, 1);
  // With no current book beforehand, building the rows makes the first one current and selected.
  EXPECT_EQ(lib.current, &b);
  EXPECT_TRUE(b.selected);

  for (XELLibraryFile* book : {&a, &b, &c}) {
    book->workMark = true;
    book->found = 2;
  }
  lib.ClearProcessedMarks();
  lib.ClearFoundMarks();
  lib.DeselectAll();
  EXPECT_FALSE(a.workMark || b.found || b.selected);
  // Clearing the list resets each book's row to -1 and its listed flag, but the records themselves
  // live on.
  lib.ClearShownList();
  EXPECT_EQ(lib.rowCount, 0);
  EXPECT_EQ(lib.current, nullptr);
  EXPECT_EQ(a.row, -1);
  EXPECT_FALSE(c.listed);
}

TEST(LibraryCollections, SaveModifiedFilesWritesOnlyPresentClosedMainBooks) {
  TempDir dir;
  XELLibrary lib;
  auto* main = new XELLibraryCollection(lib, XELLibraryCollection::kMain, W(u"Main"));
  auto* folder = new XELLibraryCollection(lib, XELLibraryCollection::kOutsideFolder, W(u"Folder"));
  MakeBook(dir.File("a.qlb"), {});
  MakeBook(dir.File("b.qlb"), {});
  Bytes outside = ReadFile(dir.File("b.qlb"));
  XELLibraryFile& other = Book(lib, folder, std::u16string(dir.Wide("b.qlb").View()));
  other.SetPercent(3);
  int progressCalls = 0;
  // A changed book outside the main collection does not count as work, so the call returns false
  // without reporting progress.
  EXPECT_FALSE(lib.SaveModifiedFiles([&](std::int32_t, std::int32_t) { ++progressCalls; }));
  EXPECT_EQ(progressCalls, 0);

  XELLibraryFile& mine = Book(lib, main, std::u16string(dir.Wide("a.qlb").View()));
  mine.SetPercent(30);
  XELLibraryFile& gone = Book(lib, main, std::u16string(dir.Wide("gone.qlb").View()));
  gone.SetPercent(1);
  gone.SetMissing(true);
  std::vector<std::pair<int, int>> steps;
  EXPECT_TRUE(lib.SaveModifiedFiles([&](std::int32_t done, std::int32_t total) { steps.emplace_back(done, total); }));
  // The total is 1 because neither the missing book nor the one in Folder is counted. Progress
  // runs from (0, 1) to (1, 1).
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));
  EXPECT_FALSE(mine.modified);
  EXPECT_EQ(ReadPubInfo(dir.File("a.qlb"))->GetInt(kPubInfoPercent, 0), 30);
  EXPECT_EQ(ReadFile(dir.File("b.qlb")), outside);
  EXPECT_TRUE(other.modified);
  EXPECT_EQ(lib.busy, 0);
}

TEST(LibraryCache, KeepsItsLimitAndItsOrder) {
  XELLibrary lib;
  auto* main = new XELLibraryCollection(lib, XELLibraryCollection::kMain, W(u"Main"));
  std::vector<XELLibraryFile*> books;
  // The loop includes kLimit itself and so makes 257 books, one more than the cache may hold.
  for (int i = 0; i <= XELLibraryCache::kLimit; ++i) books.push_back(&Book(lib, main, u"/b" + std::u16string(1, u'a')));
  lib.cache.Clear();  // nothing to clear
  EXPECT_EQ(lib.cache.count, 0);

  for (int i = 0; i < XELLibraryCache::kLimit; ++i) lib.cache.Add(books[i], std::make_unique<XELOpt>());
  EXPECT_EQ(lib.cache.count, 256);
  books[0]->cacheEntry->MoveToFront();  // the oldest becomes the newest
  lib.cache.head->MoveToFront();        // the head stays the head
  EXPECT_EQ(lib.cache.head->book, books[0]);
  // After the move the tail is books[1], so adding the 257th entry pushes that one out and leaves
  // books[2] as the tail.
  lib.cache.Add(books[256], std::make_unique<XELOpt>());
  EXPECT_EQ(lib.cache.count, 256);
  EXPECT_EQ(books[1]->cacheEntry, nullptr) << "the least recently used one went";
  EXPECT_NE(books[0]->cacheEntry, nullptr);
  EXPECT_EQ(lib.cache.tail->book, books[2]);

  // A record destroyed with its entry in the middle keeps the others' order.
  XELLibraryCacheFile* before = books[100]->cacheEntry->next;
  // Links run from newest to oldest: next of entry 100 is entry 99 and prev is entry 101. Deleting
  // the book must join these two and lower the count to 255.
  XELLibraryCacheFile* after = books[100]->cacheEntry->prev;
  delete books[100];
  EXPECT_EQ(before->prev, after);
  EXPECT_EQ(after->next, before);
  EXPECT_EQ(lib.cache.count, 255);
  lib.cache.Clear();
  EXPECT_EQ(lib.cache.count, 0);
  // Clear also resets the pointer in the book, which would otherwise lead to a destroyed entry.
  EXPECT_EQ(books[0]->cacheEntry, nullptr);
}
