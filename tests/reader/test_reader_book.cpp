// Opening library books in the reader: streams and their truncation rules,
// the saved position, bookmarks, failures that leave no book open, and
// saving the position back into the book.
#include <gtest/gtest.h>

#include "../library/library_test_util.h"
#include "XEL_BookStreams.h"
#include "XEL_ReaderBook.h"
#include "XEL_Settings.h"
#include "fixed_layout.h"

using namespace librarytest;

namespace {

// Low byte first; bits above the sixteenth are dropped.
void PutU16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, which makes the whole value little-endian.
void PutU32(Bytes& b, std::uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}

// The members stand in the order of the stream's table. An entry takes 11 bytes and two more for
// each unit of the name, so "a.png" takes 21 and "b" takes 13.
struct Picture {
  std::uint16_t width, height;
  std::uint8_t kind;
  std::uint32_t length;
  std::u16string name;
};

// An "Images" stream: count, data offset, the table, then `dataBytes` bytes.
Bytes ImagesStream(std::int32_t count, const std::vector<Picture>& table, std::size_t dataBytes) {
  Bytes b;
  // The count is written as given and not taken from the table, so a test can make the two
  // disagree; -1 goes out as FF FF FF FF.
  PutU32(b, static_cast<std::uint32_t>(count));
  Bytes entries;
  for (const Picture& p : table) {
    PutU16(entries, p.width);
    PutU16(entries, p.height);
    entries.push_back(p.kind);
    PutU32(entries, p.length);
    PutU16(entries, static_cast<std::uint32_t>(p.name.size()));
    for (char16_t c : p.name) PutU16(entries, c);
  }
  // The offset counts from the start of the stream, and the 8 covers the count and the offset
  // itself. With entries of 21 and 13 bytes the data begins at 42.
  PutU32(b, static_cast<std::uint32_t>(8 + entries.size()));
  b.insert(b.end(), entries.begin(), entries.end());
  b.insert(b.end(), dataBytes, 0xAB);
  return b;
}

// The position in four bytes, then the text's units with neither a length nor an end mark: the
// reader has to work out the text's length from the size of the value.
Bytes BookmarkValue(std::int32_t position, const std::u16string& text) {
  Bytes b;
  PutU32(b, static_cast<std::uint32_t>(position));
  for (char16_t c : text) PutU16(b, c);
  return b;
}

// A library with one book whose streams the test chooses.
struct Shelf {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main;
  XELLibraryFile* book = nullptr;
  Bytes text;
  Bytes lines;

  Shelf() { main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main")); }

  // Three paragraphs of text atoms with their indexes, and the option record.
  void Make(XELOpt& options, std::vector<std::pair<std::u16string, Bytes>> extra = {}, bool withIndex = true) {
    TextBuilder t;
    t.Word(u"First").Space().Word(u"paragraph").End();
    t.Word(u"Second").End();
    t.Word(u"Third").Space().Word(u"one").End();
    text = t.Bytes_();
    // Four bytes for each paragraph, its length with the low byte first; tests use this to work
    // out where a paragraph starts.
    lines = t.lines;
    std::vector<std::pair<std::u16string, Bytes>> streams = {{u"Text", text}, {u"Options", TreeBytes(options)}};
    if (withIndex) {
      streams.push_back({u"Index", lines});
      streams.push_back({u"IndexRaw", lines});
    }
    // An extra stream takes the place of the one with the same name and is appended only if there
    // is none, so a test can damage a single stream of an otherwise complete book and the
    // container never gets two of a name.
    for (auto& s : extra) {
      bool replaced = false;
      for (auto& have : streams)
        if (have.first == s.first) {
          have.second = s.second;
          replaced = true;
        }
      if (!replaced) streams.push_back(s);
    }
    MakeBook(dir.File("book.qlb"), streams);
    Record("book.qlb");
  }
  // Only makes the library's record of the book. The file is not needed here, so a test can record
  // a name that does not exist and see the opening fail.
  void Record(const std::string& name) { book = new XELLibraryFile(library, nullptr, main, "0", dir.Wide(name)); }
};

// An engine with fixed metrics on a 400 x 600 surface, reformatting the text.
void ReadingSurface(XELRenderParag& engine, FixedMeasure& measure) {
  // The engine keeps only this pointer, so the measure has to outlive it; the tests therefore
  // declare the measure first.
  engine.Measure = &measure;
  engine.ReformatText = true;
  engine.Proportional = true;
  engine.WindowWidth = engine.SurfaceWidth = 400;
  engine.WindowHeight = engine.SurfaceHeight = 600;
}

TEST(ReaderBook, OpensAtItsSavedPositionWithItsIndexesAndBookmarks) {
  Shelf shelf;
  XELOpt options;
  // Needs more than 32 bits and lies far past the end of this short text: it must come back whole
  // and not be cut to the text's length.
  options.SetInt64(kBookOptPosition, 0x1'0000'0010LL);
  options.SetInt(kBookOptPositionOld, 7);  // ignored beside id 25
  options.SetInt(kBookOptSubPosition, 0x8000);
  options.SetInt(kBookOptGoToMode, 2);
  options.SetInt(kBookOptGoToPageSize, 1800);
  XELOpt* marks = options.FindOrAdd(kBookOptBookmarks);
  // The position 40 is stored before the position 20, but the reader's list has to come out
  // ordered by position.
  Bytes a = BookmarkValue(40, u"Chapter");
  Bytes four = BookmarkValue(50, u"");
  Bytes five = BookmarkValue(20, u"");
  five.push_back('x');  // an odd trailing byte is no unit
  marks->SetBlob(0, a.data(), static_cast<std::uint32_t>(a.size()));
  // Only the four position bytes: too short to be a bookmark. The next value has one byte more and
  // is kept, with an empty text because one byte makes no unit.
  marks->SetBlob(1, four.data(), 4);
  marks->SetBlob(2, five.data(), static_cast<std::uint32_t>(five.size()));
  options.FindOrAdd(kBookOptEdits)->SetText(3, XELWideString(u"edited"));
  shelf.Make(options);

  XELRenderParag engine;
  XELReaderBook reader(engine);
  int released = 0;
  ASSERT_EQ(reader.Open(*shelf.book, [&] { ++released; }), XELOpenBookResult::Opened);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.record, shelf.book);
  EXPECT_EQ(reader.lastBookName, XELWideString(u"book.qlb"));
  EXPECT_EQ(shelf.book->openCount, 1);
  EXPECT_EQ(reader.textEnd, static_cast<std::int32_t>(shelf.text.size()));

  // Running sums of the lengths from 0, the end of the text last.
  ASSERT_EQ(reader.paragraphIndex.count, 4);
  EXPECT_EQ(reader.paragraphIndex.PositionAt(0), 0);
  EXPECT_EQ(reader.paragraphIndex.PositionAt(3), static_cast<std::int64_t>(shelf.text.size()));
  EXPECT_EQ(reader.lineIndex.count, 4);

  std::int64_t position = 0;
  std::int32_t sub = 0;
  reader.SavedPosition(position, sub);
  EXPECT_EQ(position, 0x1'0000'0010LL);
  EXPECT_EQ(sub, 0x8000);
  // The sub-position is a fraction of the height in 65536ths: 0x8000 is one half, so 300 of 600.
  EXPECT_EQ(XELReaderBook::SubPositionY(sub, 600), 300);

  XELOptions settings;
  reader.ApplyGoToValues(settings);
  EXPECT_EQ(settings.PageNumberMode, 2);
  // The record holds a mode and a page size but no page count, so the count is 100.
  EXPECT_EQ(settings.TotalPages, 100);
  EXPECT_EQ(settings.PageSize, 1800);

  // The 4-byte bookmark is skipped; the bookmarks leave the option record.
  ASSERT_EQ(reader.bookmarks.count, 2);
  EXPECT_EQ(reader.bookmarks.first->position, 20);
  EXPECT_EQ(reader.bookmarks.first->text, XELWideString());
  EXPECT_EQ(reader.bookmarks.last->text, XELWideString(u"Chapter"));
  EXPECT_EQ(reader.options.Find(kBookOptBookmarks), nullptr);
  // The edited paragraphs are copied and stay in the record.
  EXPECT_EQ(reader.edits.GetText(3, XELWideString()), XELWideString(u"edited"));
  EXPECT_NE(reader.options.Find(kBookOptEdits), nullptr);
  EXPECT_TRUE(reader.pictures.count == 0 && reader.imagesStream == nullptr);

  // This was the only reference, so the count falls to 0 and the book's container is closed as
  // well.
  reader.Release();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(shelf.book->openCount, 0);
  EXPECT_EQ(shelf.book->container, nullptr);
  EXPECT_EQ(released, 0) << "the waiter is for the library taking the book back, not for our own release";
}

TEST(ReaderBook, PositionFallsBackToTheOlderIdThenToTheStart) {
  struct Case {
    bool old;
    std::int64_t position;
  } cases[] = {{true, 5000}, {false, 0}};
  for (const Case& c : cases) {
    Shelf shelf;
    XELOpt options;
    if (c.old) options.SetInt(kBookOptPositionOld, 5000);
    shelf.Make(options);
    XELRenderParag engine;
    XELReaderBook reader(engine);
    ASSERT_EQ(reader.Open(*shelf.book, {}), XELOpenBookResult::Opened);
    // Starts at -1, so the 0 of the second case has to be written by the call.
    std::int64_t position = -1;
    std::int32_t sub = 0;
    reader.SavedPosition(position, sub);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(sub, kSubPositionDefault);
    EXPECT_EQ(XELReaderBook::SubPositionY(sub, 600), 150) << "a quarter down the view";
  }
}

// An empty stream still gives one entry, the 0 at the start. Of six bytes the first four give the
// length 5 and the last two are dropped. In the last case 0xFFFFFFFF + 2 has to give 0x100000001;
// a 32-bit sum would wrap round to 1.
TEST(ReaderBook, IndexStreamsIgnoreATrailingPartialValue) {
  struct Case {
    Bytes index;
    std::vector<std::int64_t> entries;
  } cases[] = {
      {{}, {0}},
      {{5, 0, 0, 0, 9, 9}, {0, 5}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}, {0, 0xFFFFFFFFLL, 0x100000001LL}},  // 64-bit sums
  };
  for (const Case& c : cases) {
    Shelf shelf;
    XELOpt options;
    shelf.Make(options, {{u"Index", c.index}});
    XELRenderParag engine;
    XELReaderBook reader(engine);
    ASSERT_EQ(reader.Open(*shelf.book, {}), XELOpenBookResult::Opened);
    ASSERT_EQ(reader.paragraphIndex.count, static_cast<std::int32_t>(c.entries.size()));
    for (std::size_t i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ(reader.paragraphIndex.PositionAt(static_cast<std::int32_t>(i)), c.entries[i]);
  }
}

// The two pictures need 5 + 7 = 12 bytes of data. With 11 the second ends one byte past the stream
// and only the first is kept; with 4 the first does not fit, which ends the list before the second
// is looked at. A count of 9 does no harm, because reading stops where the entries no longer fit.
TEST(ReaderBook, PictureTableEndsAtTheFirstEntryThatDoesNotFit) {
  const Picture a{10, 20, 2, 5, u"a.png"};
  const Picture b{30, 40, 1, 7, u"b"};
  struct Case {
    const char* what;
    Bytes images;
    std::vector<std::u16string> names;
  } cases[] = {
      {"both", ImagesStream(2, {a, b}, 12), {u"a.png", u"b"}},
      {"shorter than 4 bytes", Bytes{2, 0, 0}, {}},
      {"count larger than the table", ImagesStream(9, {a, b}, 12), {u"a.png", u"b"}},
      {"count smaller than the table", ImagesStream(1, {a, b}, 12), {u"a.png"}},
      {"second picture's data beyond the stream", ImagesStream(2, {a, b}, 11), {u"a.png"}},
      {"first picture's data beyond the stream", ImagesStream(2, {a, b}, 4), {}},
      {"negative count", ImagesStream(-1, {a, b}, 12), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shelf shelf;
    XELOpt options;
    shelf.Make(options, {{u"Images", c.images}});
    XELRenderParag engine;
    XELReaderBook reader(engine);
    ASSERT_EQ(reader.Open(*shelf.book, {}), XELOpenBookResult::Opened);
    // Holds for every case, also for the stream of three bytes and for those that yield no
    // picture.
    EXPECT_NE(reader.imagesStream, nullptr) << "the stream stays open for drawing";
    ASSERT_EQ(reader.pictures.count, static_cast<std::int32_t>(c.names.size()));
    std::size_t k = 0;
    for (XELImageListObject* p = reader.pictures.first; p != nullptr; p = p->next, ++k)
      EXPECT_EQ(p->name, XELWideString(c.names[k]));
    if (c.names.size() == 2) {
      XELImageListObject* second = reader.pictures.last;
      // The offset field starts at byte 4 of the stream. Its two low bytes are enough here: the
      // offset is 42, so the second picture lies at 47.
      std::uint64_t dataOffset = c.images[4] | c.images[5] << 8;
      EXPECT_EQ(second->position, dataOffset + 5);  // right after the first picture's data
      EXPECT_EQ(second->size, 7u);
      EXPECT_EQ(second->width, 30);
      EXPECT_EQ(second->height, 40);
      EXPECT_EQ(second->kind, 1);
    }
  }
}

// Every failed opening leaves no book, gives the reference back and never
// runs its own release callback.
TEST(ReaderBook, FailedOpeningsLeaveNoBookAndHoldNoReference) {
  struct Case {
    const char* what;
    XELOpenBookResult result;
  } cases[] = {
      {"missing file", XELOpenBookResult::NotABook},
      {"not a book", XELOpenBookResult::NotABook},
      {"no Text stream", XELOpenBookResult::Corrupt},
      {"no Index stream", XELOpenBookResult::LoadFailed},
      {"Options not an option record", XELOpenBookResult::LoadFailed},
  };
  for (const Case& c : cases) {
    // Each failure runs twice, the second time with a reference already held by someone else. A
    // failed opening may give back its own reference but not that one.
    for (bool otherHolder : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (otherHolder ? ", held elsewhere" : ""));
      Shelf shelf;
      XELOpt options;
      std::string what = c.what;
      if (what == "missing file") {
        shelf.Record("none.qlb");
      } else if (what == "not a book") {
        WriteFile(shelf.dir.File("junk.qlb"), Text("XELContainer 1.0 but nothing after it"));
        shelf.Record("junk.qlb");
      } else if (what == "no Text stream") {
        // Built directly, because Make would add a Text stream.
        MakeBook(shelf.dir.File("book.qlb"), {{u"Options", TreeBytes(options)}});
        shelf.Record("book.qlb");
      } else if (what == "no Index stream") {
        shelf.Make(options, {}, false);
      } else {
        // Replaces the option record with three bytes that cannot be read as one; the rest of the
        // book is intact.
        shelf.Make(options, {{u"Options", Bytes{0xFF, 0xFF, 0xFF}}});
      }
      if (otherHolder) shelf.book->AddRef();
      XELRenderParag engine;
      XELReaderBook reader(engine);
      int released = 0;
      EXPECT_EQ(reader.Open(*shelf.book, [&] { ++released; }), c.result);
      EXPECT_FALSE(reader.IsOpen());
      EXPECT_EQ(reader.textStream, nullptr);
      EXPECT_EQ(reader.container, nullptr);
      EXPECT_EQ(released, 0);
      // The list of waiters may not have been made at all; if it was, the reader's entry must be
      // gone, or the library would later call back into a reader that has no book.
      EXPECT_TRUE(shelf.book->waiters == nullptr || shelf.book->waiters->count == 0);
      // The name is kept even though the opening failed.
      EXPECT_FALSE(reader.lastBookName.IsEmpty());
      if (c.result == XELOpenBookResult::NotABook) {
        // A file that is there but is no book is marked in the same way as one that is absent. The
        // other failures are checked by the reference count instead.
        EXPECT_TRUE(shelf.book->missing);
      } else {
        EXPECT_EQ(shelf.book->openCount, otherHolder ? 1 : 0);
        EXPECT_EQ(shelf.book->container != nullptr, otherHolder) << "the other holder keeps the book open";
        // Gives back the reference the test itself took above.
        if (otherHolder) shelf.book->Release();
      }
    }
  }
}

// A compression level outside 0-9 in the book's own options (a damaged or
// foreign book) must not make every save fail and the book go missing.
TEST(ReaderBook, AnOutOfRangeCompressionLevelStillSaves) {
  // The values just outside 0 to 9, the two on either side of what one byte holds, and the largest
  // 32-bit number. 256 would pass for 0 if only its low byte were looked at.
  for (std::int32_t stored : {-1, 10, 255, 256, 0x7FFFFFFF}) {
    Shelf shelf;
    XELOpt options;
    options.SetInt(kBookOptCompression, stored);
    shelf.Make(options);
    XELRenderParag engine;
    XELReaderBook reader(engine);
    ASSERT_EQ(reader.Open(*shelf.book, {}), XELOpenBookResult::Opened) << stored;
    XELOptions settings;
    EXPECT_TRUE(reader.SavePosition(5, 0, settings, "2024-01-02  03:04:05")) << stored;
    EXPECT_FALSE(shelf.book->missing) << stored;
    // Released before the file is read, so that the reader no longer holds the book open.
    reader.Release();
    Bytes saved = ReadStream(shelf.dir.File("book.qlb"), u"Options");
    XELOpt back;
    XELOpt::ReadFromMemory(back, saved.data(), saved.size());
    // Reading the 5 back from the file proves that the save reached it, beyond what SavePosition
    // returned.
    EXPECT_EQ(back.Find(kBookOptPosition)->AsInt64(), 5) << stored;
  }
}

TEST(ReaderBook, SavingWritesThePositionBookmarksAndPercentIntoTheBook) {
  Shelf shelf;
  XELOpt options;
  options.SetInt(kBookOptCompression, 3);
  options.FindOrAdd(kBookOptEdits)->SetText(1, XELWideString(u"kept"));
  shelf.Make(options);
  XELRenderParag engine;
  XELReaderBook reader(engine);
  ASSERT_EQ(reader.Open(*shelf.book, {}), XELOpenBookResult::Opened);
  // Added to the reader's list only; saving has to carry it into the stored record.
  reader.bookmarks.Add(12, XELWideString(u"Here"));
  XELOptions settings;
  settings.PageNumberMode = 1;
  settings.TotalPages = 250;
  settings.PageSize = 2500;
  // This view value is expected in the book under id 263. The speed set next is left out, since
  // nothing is being read automatically.
  settings.SetScrollTextFormat(1);
  settings.SetCharsPerSecond(44);
  std::int64_t middle = static_cast<std::int64_t>(shelf.text.size() / 2);
  ASSERT_TRUE(reader.SavePosition(middle, 0x2000, settings, "2024-01-02  03:04:05"));
  // The position lies at half the text's size, so the library's record shows 50 percent. The
  // record is updated along with the book's file.
  EXPECT_EQ(shelf.book->percent, 50);
  EXPECT_EQ(shelf.book->lastReadText, "2024-01-02  03:04:05");
  EXPECT_EQ(reader.options.Find(kBookOptBookmarks), nullptr) << "the bookmarks stay the reader's";
  reader.Release();

  Bytes stored = ReadStream(shelf.dir.File("book.qlb"), u"Options");
  XELOpt saved;
  XELOpt::ReadFromMemory(saved, stored.data(), stored.size());
  EXPECT_EQ(saved.Find(kBookOptPosition)->AsInt64(), middle);
  EXPECT_EQ(saved.GetInt(kBookOptSubPosition, 0), 0x2000);
  EXPECT_EQ(saved.GetInt(kBookOptGoToMode, 0), 1);
  EXPECT_EQ(saved.GetInt(kBookOptGoToPages, 0), 250);
  // The level the book came with is within 0 to 9 and stays as it was.
  EXPECT_EQ(saved.GetInt(kBookOptCompression, 0), 3);
  EXPECT_EQ(saved.GetInt(263, 0), 1) << "the book's own view values";
  EXPECT_EQ(saved.Find(257), nullptr) << "no speed without automatic reading";
  EXPECT_EQ(saved.Find(kBookOptEdits)->GetText(1, XELWideString()), XELWideString(u"kept"));
  XELOpt* marks = saved.Find(kBookOptBookmarks);
  ASSERT_NE(marks, nullptr);
  ASSERT_EQ(marks->ChildCount(), 1);
  Bytes mark(marks->FirstChild()->Value(), marks->FirstChild()->Value() + marks->FirstChild()->ValueLength());
  // The stored bookmark has the same form the opening reads: the position 12 in four bytes, then
  // the four units of the text.
  EXPECT_EQ(mark, BookmarkValue(12, u"Here"));

  // Opening again finds the saved position and the bookmark.
  ASSERT_EQ(reader.Open(*shelf.book, {}), XELOpenBookResult::Opened);
  std::int64_t position = 0;
  std::int32_t sub = 0;
  reader.SavedPosition(position, sub);
  EXPECT_EQ(position, middle);
  EXPECT_EQ(sub, 0x2000);
  ASSERT_EQ(reader.bookmarks.count, 1);
  EXPECT_EQ(reader.bookmarks.first->text, XELWideString(u"Here"));
}

TEST(ReaderBook, TheLibraryTakingTheBookBackClosesIt) {
  Shelf shelf;
  XELOpt options;
  shelf.Make(options);
  XELRenderParag engine;
  XELReaderBook reader(engine);
  int released = 0;
  // The callback runs when the library wants the book back, and here it is the callback that
  // releases the reader. It captures the reader by reference, so the reader has to live as long as
  // it can be called.
  ASSERT_EQ(reader.Open(*shelf.book,
                        [&] {
                          ++released;
                          reader.Release();
                        }),
            XELOpenBookResult::Opened);
  // Marking the book as missing is what makes the library call its waiters. The callback must run
  // once, even though it releases the book in the middle of that call.
  shelf.book->SetMissing(true);
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(shelf.book->openCount, 0);
  EXPECT_EQ(shelf.book->container, nullptr);
  XELOptions settings;
  // With no book open there is nothing to save into, so the call reports failure.
  EXPECT_FALSE(reader.SavePosition(0, 0, settings, ""));
}

}  // namespace

namespace {

TEST(ReaderBook, TheSavedPositionsLineSitsAtItsSubPositionOfTheSurface) {
  Shelf shelf;
  XELOpt probe;
  shelf.Make(probe);  // to learn where the second paragraph starts
  // The second paragraph starts where the first ends, so its position is the first length in the
  // index. Its two low bytes are enough for so short a paragraph. The second Shelf gets the same
  // text, so the position holds there too.
  std::int64_t second = shelf.lines[0] | shelf.lines[1] << 8;
  Shelf book;
  XELOpt options;
  options.SetInt64(kBookOptPosition, second);
  options.SetInt(kBookOptSubPosition, 0x4000);
  book.Make(options);

  FixedMeasure measure;
  XELRenderParag engine;
  ReadingSurface(engine, measure);
  XELReaderBook reader(engine);
  ASSERT_EQ(reader.Open(*book.book, {}), XELOpenBookResult::Opened);
  // The layout comes first: the move below then works on paragraphs that exist, and the search
  // after it looks through their lines.
  engine.Relayout();
  reader.GoToSavedPosition();
  const XELRenderLineObject* found = nullptr;
  for (XELRenderParagObject* p = engine.Paragraphs.first; p != nullptr; p = p->next)
    for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next)
      if (l->StartPos <= second && second < l->EndPos) found = l;
  ASSERT_NE(found, nullptr);
  // 0x4000 of 65536 is a quarter, and a quarter of 600 is 150.
  EXPECT_EQ(found->Y, 150) << "a quarter down a 600-pixel surface";
  ASSERT_NE(engine.ScreenLines.first, nullptr);
  EXPECT_EQ(engine.ScreenLines.first->Line->StartPos, 0) << "the lines above it are laid out too";

  // Releasing also empties the engine: its paragraphs belong to the text of this book, and it must
  // not keep a pointer to a stream that is being closed.
  reader.Release();
  EXPECT_EQ(engine.Paragraphs.count, 0);
  EXPECT_EQ(engine.TextStream, nullptr);
}

}  // namespace

namespace {

// A book closed in its middle: the settings applied at its opening lay the
// text out at the saved place at once, and the page is the one the older
// order (laid out at the text start, then moved to the place) gave, line
// for line.
TEST(ReaderBook, TheFirstLayoutGoesToTheSavedPlaceAndGivesTheSamePage) {
  Shelf shelf;
  TextBuilder t;
  std::vector<std::u16string> paragraphs;
  // The letter changes with each paragraph and the number of exclamation marks runs from 0 to 4,
  // so paragraphs differ in length and a page laid out from a wrong start has other line
  // positions.
  for (int p = 0; p < 400; ++p)
    paragraphs.push_back(u"Paragraph " + std::u16string(1, char16_t(u'a' + p % 26)) +
                         u" of a book read to its middle and closed there" + std::u16string(p % 5, u'!'));
  AddParagraphs(t, paragraphs);
  // The place: the third line of paragraph 250, a third down the surface.
  std::int64_t start250 = 0;
  // Adds up the lengths of paragraphs 0 to 249, each put together from four bytes with the low one
  // first, to get the start of paragraph 250.
  for (int p = 0; p < 250; ++p) {
    std::uint32_t length = 0;
    for (int k = 0; k < 4; ++k) length |= std::uint32_t{t.lines[static_cast<std::size_t>(4 * p + k)]} << (8 * k);
    start250 += length;
  }
  XELOpt options;
  options.SetInt64(kBookOptPosition, start250 + 30);
  options.SetInt(kBookOptSubPosition, 0x5555);
  MakeBook(shelf.dir.File("book.qlb"),
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
  shelf.Record("book.qlb");

  // The comparison covers all four members, so two pages are equal only if each line has the same
  // paragraph, range and height on the surface.
  struct Line {
    std::int32_t paragraph;
    std::int64_t start, end;
    std::int32_t y;
    bool operator==(const Line&) const = default;
  };
  // One whole session from opening to release, with an engine of its own, so the second run cannot
  // profit from the first one's layout. With placed false it lays out from the text start and then
  // moves; with placed true the first layout already goes to the saved place.
  auto open = [&shelf](bool placed) {
    FixedMeasure measure;
    XELRenderParag engine;
    ReadingSurface(engine, measure);
    XELReaderBook reader(engine);
    EXPECT_EQ(reader.Open(*shelf.book, {}), XELOpenBookResult::Opened);
    // Has to stand between Open and Relayout: the saved position is known only after the opening,
    // and the layout is what uses it up.
    if (placed) reader.PlaceFirstLayout();
    engine.Relayout();
    if (placed) {
      // The saved paragraph is 250. The limit of 200 leaves room for the paragraphs laid out above
      // it and still rules out a layout from the start.
      EXPECT_GT(engine.Paragraphs.first->Number, 200) << "the text start was laid out";
      EXPECT_EQ(engine.OpeningPosition, -1) << "the place is used once";
    }
    reader.GoToSavedPosition();
    std::vector<Line> lines;
    // The lines are copied out as plain values, because the release below empties the engine.
    for (XELRenderParagObject* p = engine.Paragraphs.first; p != nullptr; p = p->next)
      for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next)
        lines.push_back({p->Number, l->StartPos, l->EndPos, l->Y});
    const std::int64_t top = engine.ScreenLines.first != nullptr ? engine.ScreenLines.first->Line->StartPos : -1;
    reader.Release();
    return std::make_pair(lines, top);
  };
  const auto before = open(false);
  const auto now = open(true);
  // Two empty lists would compare as equal, so this comes before the comparison.
  ASSERT_FALSE(now.first.empty());
  EXPECT_TRUE(before.first == now.first) << before.first.size() << " lines against " << now.first.size();
  EXPECT_EQ(before.second, now.second);
  // 0x5555 is 21845 of 65536, about a third, which puts the line some 200 pixels down.
  const std::int32_t third = XELReaderBook::SubPositionY(0x5555, 600);
  bool shown = false;
  // The saved line must both hold the position and sit at that height; either one alone is not
  // enough.
  for (const Line& l : now.first) shown = shown || (l.start <= start250 + 30 && start250 + 30 < l.end && l.y == third);
  EXPECT_TRUE(shown) << "the saved line a third down the 600-pixel surface";
}

}  // namespace
