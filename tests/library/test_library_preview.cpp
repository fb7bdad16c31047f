// Preview lines from a book's first paragraphs, the cache entry they come
// from, and adding book files to the library.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library_test_util.h"

using namespace librarytest;

namespace {

struct Books {
  // Declared first and so destroyed last: the folder is still there while the library is taken
  // down.
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));

  // Writes a book without a PubInfo stream and with empty options, so the record it returns starts
  // without a title.
  XELLibraryFile& Book(const std::string& name, TextBuilder& text, XELLibraryCollection* collection = nullptr) {
    MakeBook(dir.File(name), {{u"Text", text.Bytes_()}, {u"IndexRaw", text.lines}, {u"Options", {}}});
    return *new XELLibraryFile(library, nullptr, collection != nullptr ? collection : main, "0", dir.Wide(name));
  }
};

// A missing line is shown as "(null)", which keeps it apart from a line whose text is empty.
std::u16string Line(const XELLibraryFile& book, std::size_t i) {
  return book.previewLines[i] != nullptr ? std::u16string(book.previewLines[i]->text.View()) : u"(null)";
}

}  // namespace

TEST(LibraryPreview, LinesFromTheFirstParagraphs) {
  Books b;
  TextBuilder text;
  text.End();  // an empty paragraph is skipped
  for (int i = 0; i < 20; ++i)
    text.Word(u"Line").Space().Word(std::u16string(1, static_cast<char16_t>(u'a' + i))).End();
  XELLibraryFile& book = b.Book("a.qlb", text);
  // Set beforehand so that the check below proves the load resets it.
  book.previewIndexed = true;
  // False means the preview was loaded; refusals and failures return true.
  EXPECT_FALSE(book.LoadPreview());
  ASSERT_NE(book.cacheEntry, nullptr);
  // The preview stops at 16 lines although 20 paragraphs have text, so the last is the one with
  // "a" + 15, "p".
  ASSERT_EQ(book.previewLineCount, 16);
  EXPECT_EQ(Line(book, 0), u"Line a");
  EXPECT_EQ(Line(book, 15), u"Line p");
  EXPECT_FALSE(book.previewIndexed) << "lines of a new preview start outside the index";
  EXPECT_EQ(book.openCount, 0);

  // A second preview reads nothing: the entry becomes the newest.
  TextBuilder other;
  other.Word(u"x").End();
  XELLibraryFile& second = b.Book("b.qlb", other);
  EXPECT_FALSE(second.LoadPreview());
  // With the file gone, a second read would fail and mark the book missing; success shows that the
  // lines came from the cache. Loading the other book first put that one at the head, so the head
  // check proves the entry moved.
  std::filesystem::remove(b.dir.File("a.qlb"));
  EXPECT_FALSE(book.LoadPreview());
  EXPECT_EQ(b.library.cache.head, book.cacheEntry);
  EXPECT_FALSE(book.missing);
}

// Looking at books writes nothing. With "Store Book Preview in Index" the
// main collection's books take their lines into the record once; an
// outside folder's books are never written. Untitled books are used: their
// lines also go into the preview-line index, which is no reason to write.
TEST(LibraryPreview, LookingAtBooksTwiceWritesOnlyTheStoredLinesOnce) {
  for (const bool store : {false, true}) {
    SCOPED_TRACE(store ? "lines stored" : "lines not stored");
    Books b;
    b.library.storePreviewLines = store;
    auto* outside =
        new XELLibraryCollection(b.library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Outside"));
    // Even numbers go to the main collection and odd ones to the outside folder, so every pass
    // covers both kinds side by side.
    std::vector<XELLibraryFile*> books;
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
      TextBuilder text;
      text.Word(u"Line").Space().Word(std::u16string(1, static_cast<char16_t>(u'a' + i % 26))).End();
      text.Word(u"more").End();
      names.push_back((i % 2 != 0 ? "outside" : "main") + std::to_string(i) + ".qlb");
      books.push_back(&b.Book(names.back(), text, i % 2 != 0 ? outside : nullptr));
    }
    // Compares whole file contents, so a changed byte anywhere in a book counts as a write.
    auto snapshot = [&] {
      std::vector<std::string> bytes;
      for (const std::string& n : names) {
        std::ifstream in(b.dir.File(n), std::ios::binary);
        bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      return bytes;
    };
    auto pass = [&] {
      // Without this the second pass would be served from the cache and would not show whether
      // reading a book again leads to a write.
      b.library.cache.Clear();  // every book is read again
      for (XELLibraryFile* book : books) EXPECT_FALSE(book->LoadPreview());
      // Saving is part of the pass, since a book wrongly marked as modified would show up on disk
      // only here.
      b.library.SaveModifiedFiles();
    };
    const std::vector<std::string> before = snapshot();
    pass();
    const std::vector<std::string> first = snapshot();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool written = store && i % 2 == 0;
      EXPECT_EQ(first[i] != before[i], written) << names[i];
    }
    pass();
    // The second pass is compared with the state after the first: once the lines are stored,
    // loading them again must not count as a change.
    EXPECT_EQ(snapshot(), first) << "the second look wrote";
  }
}

TEST(LibraryPreview, ByteBudgetProseTestAndRefusals) {
  Books b;
  TextBuilder wordy;
  for (int i = 0; i < 10; ++i) wordy.Word(std::u16string(300, u'w')).End();
  XELLibraryFile& long1 = b.Book("long.qlb", wordy);
  long1.BuildPreviewLines();
  // Each line costs 600 bytes of text and 8 more. Three lines make 1824, still below 2048; the
  // fourth brings 2432 and is kept, and then the building stops.
  EXPECT_EQ(long1.previewLineCount, 4) << "608 bytes a line: the fourth passes 2048";
  // Lines built from the text stay even when they read as prose, whereas SetPreviewLines takes
  // none in that case.
  EXPECT_TRUE(long1.noAuthorTitle) << "long paragraphs read as prose";

  TextBuilder titled;
  titled.Word(u"Tales").End().Word(u"of").End();
  for (int i = 0; i < 4; ++i) titled.Word(std::u16string(100, u'p')).End();
  XELLibraryFile& heads = b.Book("heads.qlb", titled);
  heads.BuildPreviewLines();
  EXPECT_FALSE(heads.noAuthorTitle) << "two short paragraphs lead";
  EXPECT_EQ(heads.previewLineCount, 6);

  auto* index = new XELLibraryCollection(b.library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Index"));
  XELLibraryFile& listed = b.Book("listed.qlb", titled, index);
  // The file exists and could be read, but books of an outside index are refused before that: no
  // cache entry is made and the book is not marked missing.
  EXPECT_TRUE(listed.LoadPreview());
  EXPECT_EQ(listed.cacheEntry, nullptr);
  EXPECT_FALSE(listed.missing);

  XELLibraryFile& gone = *new XELLibraryFile(b.library, nullptr, b.main, "0", b.dir.Wide("gone.qlb"));
  EXPECT_TRUE(gone.LoadPreview());
  EXPECT_TRUE(gone.missing);

  // Back from missing, an untitled book gets its preview lines.
  std::filesystem::copy_file(b.dir.File("heads.qlb"), b.dir.File("gone.qlb"));
  // The copy now stands under the missing book's name, so clearing the flag can read it and build
  // all six lines without a separate load.
  gone.SetMissing(false);
  EXPECT_EQ(gone.previewLineCount, 6);
  // The count must return to 0 after refused and failed loads as well as after good ones.
  EXPECT_EQ(b.library.busy, 0);
}

TEST(LibraryPreview, AddBookFileReadsOrMakesTheRecord) {
  Books b;
  XELOpt stored;
  stored.SetText(kPubInfoTitle, XELWideString(u"Tales"));
  stored.SetText(kPubInfoCategory, XELWideString(u"Fiction"));
  MakeBook(b.dir.File("a.qlb"), {{u"PubInfo", TreeBytes(stored)}});
  XELLibraryFile* a = b.library.AddBookFile(b.dir.Wide("a.qlb"));
  EXPECT_FALSE(a->missing);
  EXPECT_EQ(a->title.View(), u"Tales");
  // The size text is the file's length in bytes as a decimal number, compared here with the bytes
  // actually on disk.
  EXPECT_EQ(a->bookSizeText, std::to_string(ReadFile(b.dir.File("a.qlb")).size()));
  EXPECT_NE(a->fileSize, 0u) << "the file facts come from the file";
  EXPECT_EQ(a->openCount, 0);
  // Adding the book also enters its stored category into the library's index.
  EXPECT_NE(b.library.categoryIndex.Find(u"Fiction"), nullptr);

  XELOpt options;
  // Without a PubInfo stream the title is taken from this entry of the book's options.
  options.SetWideString(49, u"Made");
  MakeBook(b.dir.File("b.qlb"), {{u"Options", TreeBytes(options)}});
  XELLibraryFile* made = b.library.AddBookFile(b.dir.Wide("b.qlb"));
  EXPECT_FALSE(made->missing);
  EXPECT_EQ(made->title.View(), u"Made");
  EXPECT_NE(ReadPubInfo(b.dir.File("b.qlb")), nullptr) << "the first record is stored in the book";

  WriteFile(b.dir.File("c.qlb"), Text("not a book"));
  XELLibraryFile* bad = b.library.AddBookFile(b.dir.Wide("c.qlb"));
  // A file that is no book still gets a record, marked missing, which is why the count below is 3
  // and not 2.
  EXPECT_TRUE(bad->missing);
  EXPECT_EQ(bad->openCount, 0);
  EXPECT_EQ(b.library.bookCount, 3);
  EXPECT_EQ(b.library.busy, 0);
}

TEST(LibraryPreview, ProseTestOfStoredLines) {
  // The results agree with a balance of lines over 80 units minus shorter ones, prose being above
  // 0: {10, 100, 100} gives 2 - 1 = 1. Two short lines at the start overrule it: {10, 10, 100,
  // 100, 100, 100} would give 2 and is still not prose.
  struct Case {
    std::vector<int> lengths;  // units of each line; 0 is an empty line
    bool titled;
    bool prose;  // noAuthorTitle set and the lines kept as they were
  } cases[] = {
      {{100, 100, 100, 10}, false, true},            // three long, then a short one
      {{10, 10, 100, 100, 100, 100}, false, false},  // two short lines lead
      {{10, 100, 100}, false, true},
      {{80, 81}, false, false},   // 80 units is still short: the balance is 0
      {{100, 100}, true, false},  // a titled book takes its lines whatever they are
      {{5, 0, 7}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lengths));
    XELLibrary library;
    auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    XELLibraryFile& book = *new XELLibraryFile(library, nullptr, main, "0", XELWideString(u"/b/a.qlb"));
    if (c.titled) book.title = XELWideString(u"Title");
    // For an untitled book the flag starts true although none of its lines is in the index yet;
    // the new lines must be entered all the same.
    book.previewIndexed = !c.titled;
    XELOpt lines;
    for (std::size_t i = 0; i < c.lengths.size(); ++i)
      lines.SetText(static_cast<std::uint32_t>(i), XELWideString(std::u16string(c.lengths[i], u'a' + i)));
    // Cleared right before the call, so the later check sees just what SetPreviewLines did.
    library.previewIndexChanged = false;
    book.SetPreviewLines(lines);
    EXPECT_EQ(book.noAuthorTitle, c.prose);
    if (c.prose) {
      EXPECT_EQ(book.previewLineCount, 0);
      continue;
    }
    // Empty lines count here but not in the index: {5, 0, 7} keeps three places and enters two
    // lines.
    ASSERT_EQ(book.previewLineCount, static_cast<std::int32_t>(c.lengths.size()));
    std::size_t indexed = 0;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(book.previewLines[i] == nullptr, c.lengths[i] == 0) << "an empty line keeps its place";
      if (book.previewLines[i] != nullptr) ++indexed;
    }
    std::size_t inIndex = 0;
    for (TBTreeItem* item = library.previewIndex.First(); item != nullptr; item = library.previewIndex.Next(item))
      ++inIndex;
    // A titled book keeps its lines for display but adds none to the index, so the index is not
    // reported as changed either.
    EXPECT_EQ(inIndex, c.titled ? 0 : indexed);
    EXPECT_EQ(library.previewIndexChanged, !c.titled);
    // Taking the lines out twice takes them out once.
    book.SetPreviewLinesIndexed(false);
    book.SetPreviewLinesIndexed(false);
    EXPECT_TRUE(library.previewIndex.Empty());
  }
}
