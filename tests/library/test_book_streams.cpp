// A book record on its container: references and their waiters, the
// signature check, option records of streams, the first "PubInfo" record,
// preview paragraphs, the book object and position translation.
#include <gtest/gtest.h>

#include "XEL_BookObject.h"
#include "XEL_Files.h"
#include "XEL_TextAtom.h"
#include "library_test_util.h"

using namespace librarytest;

namespace {

// Packs each value as four bytes, lowest byte first, so 10 becomes 0A 00 00 00. TextBuilder::End
// writes its line lengths in the same layout, so the result can stand as an "Index" stream without
// building any text.
Bytes Lengths(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (std::uint32_t v : values)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  return out;
}

// The folder is declared before the library, so it is destroyed after it, and the book files
// outlast the library that refers to them.
struct Shelf {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));

  XELLibraryFile* Book(const std::string& name, const std::vector<std::pair<std::u16string, Bytes>>& streams,
                       XELLibraryCollection* collection = nullptr) {
    MakeBook(dir.File(name), streams);
    return Record(name, collection);
  }
  // Makes the library record without touching the disk, so a test can point it at a damaged file
  // or at none. Book writes the container first and then comes here.
  XELLibraryFile* Record(const std::string& name, XELLibraryCollection* collection = nullptr) {
    return new XELLibraryFile(library, nullptr, collection != nullptr ? collection : main, "0", dir.Wide(name));
  }
};

// The callback fills a fresh tree. A callback that does nothing still gives the bytes of an empty
// tree, which stands for a book with an "Options" stream but no settings; the tests treat that
// differently from a book without the stream.
Bytes OptionsBytes(const std::function<void(XELOpt&)>& fill) {
  XELOpt o;
  fill(o);
  return TreeBytes(o);
}

// ---------------------------------------------------------------------------

TEST(BookReferences, FirstOpensLastClosesWaitersRunNewestFirst) {
  Shelf s;
  XELLibraryFile* book = s.Book("a.qlb", {{u"Text", {}}});
  std::vector<int> calls;
  // The first reference opens the file, so the container and the security context exist from here
  // until the last release.
  book->AddRef();
  ASSERT_NE(book->container, nullptr);
  ASSERT_NE(book->securityContext, nullptr);
  // Kept just to compare addresses: a second opening under the later references would show as
  // another container.
  XELContainer* first = book->container.get();
  book->PrepareRead([&](XELLibraryFile* r) {
    EXPECT_EQ(r, book);
    calls.push_back(1);
  });
  book->AddRef();
  book->AddRef();
  EXPECT_EQ(book->container.get(), first);  // opened once
  book->PrepareRead([&](XELLibraryFile*) { calls.push_back(2); });
  book->PrepareRead([&](XELLibraryFile*) { calls.push_back(3); });
  // Three AddRef calls and three PrepareRead calls give 3, so a waiter holds no reference and
  // cannot keep the book open by itself.
  EXPECT_EQ(book->openCount, 3);
  book->Release();
  book->Release();
  EXPECT_TRUE(calls.empty());  // a waiter runs only at the last release
  EXPECT_NE(book->container, nullptr);
  book->Release();
  // The waiters were queued as 1, 2, 3 and run in reverse.
  EXPECT_EQ(calls, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(book->container, nullptr);
  EXPECT_EQ(book->securityContext, nullptr);
  EXPECT_EQ(book->openCount, 0);
  EXPECT_EQ(s.library.busy, 0);
}

TEST(BookReferences, OnlyRealBookFilesOpen) {
  Shelf s;
  MakeBook(s.dir.File("good.qlb"), {{u"Text", {}}});
  Bytes good = ReadFile(s.dir.File("good.qlb"));
  struct Case {
    const char* name;
    // Called once to write the file and again to compare it afterwards, so it must give the same
    // bytes both times. The altered cases work on a copy and leave the good bytes whole.
    std::function<Bytes()> bytes;  // null: no file at all
  };
  const Case cases[] = {
      {"first byte",
       [&] {
         Bytes b = good;
         b[0] ^= 1;
         return b;
       }},
      {"sixteenth byte",
       [&] {
         Bytes b = good;
         // The signature "XELContainer 1.0" fills bytes 0 to 15, so this changes its last
         // character and leaves the rest of the book intact.
         b[15] = '1';
         return b;
       }},
      {"shorter than the signature", [] { return Text("XELContainer"); }},
      {"signature only", [] { return Text("XELContainer 1.0"); }},
      {"empty", [] { return Bytes(); }},
      {"vanished", nullptr},
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.name) + ".qlb";
    if (c.bytes) WriteFile(s.dir.File(name), c.bytes());
    XELLibraryFile* book = s.Record(name);
    book->AddRef();
    // The test learns of a failed opening from the record's state: it is marked missing and holds
    // neither container nor security context. Release is still called to balance AddRef.
    EXPECT_TRUE(book->missing) << c.name;
    EXPECT_EQ(book->container, nullptr) << c.name;
    EXPECT_EQ(book->securityContext, nullptr) << c.name;
    book->Release();
    EXPECT_EQ(book->openCount, 0) << c.name;
    if (c.bytes) {
      EXPECT_EQ(ReadFile(s.dir.File(name)), c.bytes()) << c.name << ": the file must stay as it was";
    }
  }
  // The unaltered file opens, which shows that the first two cases fail because of their one
  // changed byte and not because of how the book was made.
  XELLibraryFile* book = s.Record("good.qlb");
  book->AddRef();
  EXPECT_FALSE(book->missing);
  book->Release();
}

TEST(BookStreams, ReadStreamRecordAddsTheFileFacts) {
  Shelf s;
  XELLibraryCollection* index =
      new XELLibraryCollection(s.library, XELLibraryCollection::kOutsideIndex, XELWideString(u"X"));
  Bytes options = OptionsBytes([](XELOpt& o) { o.SetInt(7, 77); });
  XELLibraryFile* book = s.Book("a.qlb", {{u"Options", options}});
  XELLibraryFile* foreign = s.Book("b.qlb", {{u"Options", options}}, index);
  book->AddRef();
  std::unique_ptr<XELOpt> tree = book->ReadStreamRecord(u"", u"Options");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetInt(7, 0), 77);
  std::uint64_t size = ReadFile(s.dir.File("a.qlb")).size();
  EXPECT_EQ(tree->GetUInt(0, 0), static_cast<std::uint32_t>(size));
  // The default of 9 differs from the expected 0, so this passes only when the entry is really in
  // the tree.
  EXPECT_EQ(tree->GetUInt(1, 9), 0u);
  EXPECT_NE(tree->GetUInt(4, 0) | tree->GetUInt(5, 0), 0u);
  // A stream that is not there gives null but leaves the record usable; it is not marked missing
  // as it is after a failed opening.
  EXPECT_EQ(book->ReadStreamRecord(u"", u"PubInfo"), nullptr);  // no such stream
  EXPECT_FALSE(book->missing);
  book->Release();
  foreign->AddRef();
  // The stream is there with the same bytes as in the first book. The refusal comes from the
  // collection the record belongs to.
  EXPECT_EQ(foreign->ReadStreamRecord(u"", u"Options"), nullptr);
  foreign->Release();
}

TEST(BookStreams, PercentReadRoundsHalfUpIn64Bits) {
  struct Case {
    std::int64_t position;
    std::uint64_t size;
    std::int32_t percent;
  };
  // 4994 of 10000 is 49.94 and gives 50, while 4940 is 49.40 and gives 49. A size of zero gives 0
  // instead of a division, and a position past the end stays at 100.
  const Case cases[] = {
      {5000, 10000, 50},
      {4999, 10000, 50},
      {4994, 10000, 50},
      {4940, 10000, 49},
      {0, 0, 0},
      {0, ~std::uint64_t{0}, 0},  // no "Text" stream
      {30000000, 60000000, 50},   // the product passes 32 bits
      {3000000000LL, 4000000000ULL, 75},
      {20000, 10000, 100},
      {-5, 10000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(XELPercentRead(c.position, c.size), c.percent) << c.position << "/" << c.size;
  // Dates are days with a fraction: 45658 is 2025-01-01, .5 is noon and 1/86400 is one second. In
  // the next line day 2 is 1900-01-01, so day 0 is 1899-12-30, and .25 is six in the morning.
  EXPECT_EQ(XELFormatPubInfoDate(45658.5 + 1.0 / 86400), "2025-01-01  12:00:01");
  EXPECT_EQ(XELFormatPubInfoDate(2.25), "1900-01-01  06:00:00");
}

TEST(BookStreams, WritePubInfoFromTheBookOptions) {
  Shelf s;
  TextBuilder text;
  text.Word(u"Hello").End();
  Bytes body = text.Bytes_();
  Bytes padded = body;
  // The round size makes the percentage easy to follow. "IndexRaw" still describes just the one
  // real paragraph at the front.
  padded.resize(10000, 0);  // a text of 10,000 bytes
  Bytes options = OptionsBytes([](XELOpt& o) {
    o.SetText(48, XELWideString(u"Author Name"));
    o.SetText(49, XELWideString(u"The Title"));
    o.SetText(8, XELWideString(u"Alt"));
    o.SetAnsiString(50, "12 KB");
    o.SetDouble(51, 45658.75);
    // The two positions give different results, so the record shows which was used: 4999 of 10000
    // would be 50 percent, 3000 is 30.
    o.SetInt(1, 4999);
    o.SetInt64(25, 3000);  // this version's position wins
    o.SetInt(281, 5);
  });
  XELLibraryFile* book = s.Book("a.qlb", {{u"Text", padded}, {u"IndexRaw", text.lines}, {u"Options", options}});
  book->AddRef();
  std::unique_ptr<XELOpt> record = book->WritePubInfo();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(book->openCount, 1);  // the change gave its reference back
  // The record numbers its entries differently from the options: 48, 49 and 8 there become 33, 34
  // and 32 here, 50 becomes 48, 51 becomes 52 and 281 becomes 65.
  EXPECT_EQ(XELWideString::ToWideString(record->GetText(33, XELWideString())), u"Author Name");
  EXPECT_EQ(XELWideString::ToWideString(record->GetText(34, XELWideString())), u"The Title");
  EXPECT_EQ(XELWideString::ToWideString(record->GetText(32, XELWideString())), u"Alt");
  EXPECT_EQ(record->GetAnsiString(48, ""), "12 KB");
  EXPECT_EQ(record->GetAnsiString(52, ""), "2025-01-01  18:00:00");
  EXPECT_EQ(record->GetInt(64, -1), 30);
  EXPECT_EQ(record->GetInt(65, -1), 5);
  EXPECT_EQ(record->Find(96), nullptr);  // named books get no preview lines
  // The file is measured after the call, so the expected size is the one the file has once the
  // record has been written into it.
  EXPECT_EQ(record->GetUInt(0, 0), static_cast<std::uint32_t>(ReadFile(s.dir.File("a.qlb")).size()));
  book->Release();
  // What was returned is what the book holds (less the file facts).
  std::unique_ptr<XELOpt> stored = ReadPubInfo(s.dir.File("a.qlb"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetInt(64, -1), 30);
  // Entry 0, the file size, is added to the returned tree and is not stored in the stream.
  EXPECT_EQ(stored->Find(0), nullptr);
}

TEST(BookStreams, WritePubInfoTakesPreviewLinesFromAnUnnamedBook) {
  Shelf s;
  TextBuilder text;
  text.Word(u"First").Space().Word(u"line").End();
  text.End();  // an empty paragraph gives no line
  // With the first line this makes 31 paragraphs that hold text, more than the 16 lines the record
  // takes.
  for (int i = 0; i < 30; ++i) text.Word(u"Line\u00A0" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))).End();
  XELLibraryFile* book = s.Book("a.qlb", {{u"Text", text.Bytes_()},
                                          {u"IndexRaw", text.lines},
                                          {u"Options", OptionsBytes([](XELOpt& o) { o.SetInt(1, 0); })}});
  book->AddRef();
  std::unique_ptr<XELOpt> record = book->WritePubInfo();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Find(64), nullptr);  // position 0: no percent
  const XELOpt* lines = record->Find(96);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->ChildCount(), 16);
  EXPECT_EQ(XELWideString::ToWideString(lines->GetText(0, XELWideString())), u"First line");
  EXPECT_EQ(XELWideString::ToWideString(lines->GetText(1, XELWideString())), u"Line a");
  book->Release();

  // Long lines stop at 2048 bytes of text.
  TextBuilder longText;
  for (int i = 0; i < 10; ++i) longText.Word(std::u16string(300, u'w')).End();
  XELLibraryFile* wordy =
      s.Book("b.qlb",
             {{u"Text", longText.Bytes_()}, {u"IndexRaw", longText.lines}, {u"Options", OptionsBytes([](XELOpt&) {})}});
  wordy->AddRef();
  record = wordy->WritePubInfo();
  ASSERT_NE(record, nullptr);
  // Three paragraphs make 1824 bytes, still under the limit, so a fourth is taken; it brings the
  // total to 2432 and ends the list. The paragraph that crosses the limit counts as a line.
  EXPECT_EQ(record->Find(96)->ChildCount(), 4);  // 3 x 608 bytes < 2048 <= 4 x 608
  wordy->Release();
}

TEST(BookStreams, WritePubInfoRefusals) {
  Shelf s;
  XELLibraryCollection* outside =
      new XELLibraryCollection(s.library, XELLibraryCollection::kOutsideFolder, XELWideString(u"O"));
  Bytes options = OptionsBytes([](XELOpt& o) { o.SetText(48, XELWideString(u"A")); });
  XELLibraryFile* foreign = s.Book("f.qlb", {{u"Text", {}}, {u"Options", options}}, outside);
  foreign->AddRef();
  EXPECT_EQ(foreign->WritePubInfo(), nullptr);
  // Refusing a book because of its collection says nothing about its file, so the record stays
  // usable.
  EXPECT_FALSE(foreign->missing);
  foreign->Release();

  XELLibraryFile* bare = s.Book("n.qlb", {{u"Text", {}}});  // no "Options"
  Bytes before = ReadFile(s.dir.File("n.qlb"));
  bare->AddRef();
  EXPECT_EQ(bare->WritePubInfo(), nullptr);
  // Without "Options" the book counts as unusable: the record is marked missing and the container
  // is closed at once, before the caller's Release. That Release is still due and brings the count
  // to 0.
  EXPECT_TRUE(bare->missing);
  EXPECT_EQ(bare->container, nullptr);
  bare->Release();
  EXPECT_EQ(bare->openCount, 0);
  EXPECT_EQ(ReadFile(s.dir.File("n.qlb")), before);
}

TEST(BookStreams, FirstParagraphsForThePreview) {
  Shelf s;
  TextBuilder text;
  std::u16string words;
  for (int i = 0; i < 60; ++i) text.Word(u"word" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10))).Space();
  text.End();
  text.Word(std::u16string(1000, u'x')).End();
  text.Word(u"\tTabbed\u00A0text").End();
  XELLibraryFile* book = s.Book("a.qlb", {{u"Text", text.Bytes_()}, {u"IndexRaw", text.lines}});
  book->AddRef();
  std::unique_ptr<XELOpt> first = book->ReadFirstParagraphs(300, 256);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ChildCount(), 3);
  std::u16string many = XELWideString::ToWideString(first->GetText(0, XELWideString()));
  // 52 words of 5 units and their blanks make 311 units; the word that
  // reaches 256 is the 43rd (42 x 6 + 5 = 257).
  EXPECT_EQ(many.size(), 257u + 4u);
  EXPECT_EQ(many.substr(many.size() - 4), u" ...");
  std::u16string single = XELWideString::ToWideString(first->GetText(1, XELWideString()));
  // The limit of 256 is checked between words, so a single long word is kept whole, and the dots
  // are still added.
  EXPECT_EQ(single, std::u16string(1000, u'x') + u" ...");
  // The leading tab is dropped and the no-break space becomes a blank. A paragraph below the limit
  // gets no dots.
  EXPECT_EQ(XELWideString::ToWideString(first->GetText(2, XELWideString())), u"Tabbed text");
  book->Release();

  TextBuilder lots;
  for (int i = 0; i < 500; ++i) lots.Word(u"p").End();
  XELLibraryFile* big = s.Book("b.qlb", {{u"Text", lots.Bytes_()}, {u"IndexRaw", lots.lines}});
  big->AddRef();
  first = big->ReadFirstParagraphs(300, 256);
  // The limit of 300 paragraphs cuts the 500, and the entries are numbered from 0, so 299 is the
  // last.
  EXPECT_EQ(first->ChildCount(), 300);
  EXPECT_NE(first->Find(299), nullptr);
  big->Release();
}

// ---------------------------------------------------------------------------

TEST(BookObject, OpensLoadsIndexesAndReleasesOnce) {
  Shelf s;
  // Entry 2049 holds the edits of paragraphs, keyed by paragraph number. Its presence alone is
  // what makes Open set editsRecord.
  Bytes options = OptionsBytes([](XELOpt& o) { o.FindOrAdd(2049)->SetBlob(0, "\x00", 1); });
  XELLibraryFile* book = s.Book("a.qlb", {{u"Text", Bytes(15, 0)},
                                          {u"Options", options},
                                          {u"Index", Lengths({10, 0, 5})},
                                          {u"IndexRaw", Bytes{15, 0, 0, 0, 9, 9}}});
  XELBookObject b;
  ASSERT_FALSE(b.Open(*book));
  EXPECT_EQ(book->openCount, 1);
  EXPECT_EQ(b.textSize, 15u);
  EXPECT_NE(b.editsRecord, nullptr);
  ASSERT_FALSE(b.LoadIndexes());
  std::vector<std::int64_t> got;
  for (std::int64_t position : b.paragraphIndex.Positions()) got.push_back(position);
  // Positions are running sums of the lengths 10, 0 and 5, starting at 0. The empty paragraph
  // repeats 10, and the last value is the text size, so there is one position more than there are
  // lengths.
  EXPECT_EQ(got, (std::vector<std::int64_t>{0, 10, 10, 15}));
  EXPECT_EQ(b.lineIndex.count, 2);  // one length; the 2 trailing bytes are ignored
  b.Close();
  // A second Close must not release again; the reference was already given back by the first.
  b.Close();
  EXPECT_EQ(book->openCount, 0);
  EXPECT_EQ(book->container, nullptr);

  XELLibraryFile* plain = s.Book("b.qlb", {{u"Text", {}}, {u"Options", OptionsBytes([](XELOpt&) {})}, {u"Index", {}}});
  ASSERT_FALSE(b.Open(*plain));
  EXPECT_EQ(b.editsRecord, nullptr);
  // Open and LoadIndexes return true on failure. Here the failure also gives the reference back
  // and clears libraryFile, so no Close is needed.
  EXPECT_TRUE(b.LoadIndexes());  // no "IndexRaw": closed again
  EXPECT_EQ(plain->openCount, 0);
  EXPECT_EQ(b.libraryFile, nullptr);
}

TEST(BookObject, FailedOpeningsHoldNoReference) {
  Shelf s;
  WriteFile(s.dir.File("junk.qlb"), Text("not a book at all"));
  XELLibraryFile* junk = s.Record("junk.qlb");
  XELBookObject b;
  EXPECT_TRUE(b.Open(*junk));
  EXPECT_EQ(junk->openCount, 0);
  EXPECT_TRUE(junk->missing);
  EXPECT_TRUE(b.Open(*junk));  // a missing record takes no reference either
  EXPECT_EQ(junk->openCount, 0);

  XELLibraryFile* noOptions = s.Book("n.qlb", {{u"Text", {}}});
  std::vector<int> calls;
  noOptions->AddRef();
  // This waiter would run if the failed Open gave back one reference too many, since that would
  // bring the count to 0 while the other user still holds the book.
  noOptions->PrepareRead([&](XELLibraryFile*) { calls.push_back(1); });
  EXPECT_TRUE(b.Open(*noOptions));
  EXPECT_EQ(noOptions->openCount, 1);  // the other user's reference stays
  EXPECT_TRUE(calls.empty());
  noOptions->Release();
  EXPECT_EQ(calls, std::vector<int>{1});
}

// A rewrite as the re-save does it: the old text walked with its edits,
// every atom copied, and the kept positions translated on the way.
TEST(AddrTranslate, PositionsSurviveARewriteWithAnEditedParagraph) {
  Shelf s;
  TextBuilder text;
  text.Word(u"one").End();
  text.Word(u"two").End();
  text.Word(u"three").Space().Word(u"four").End();
  XELStream patch;
  XELTextAtomWritePatch pw(&patch);
  const std::u16string longer = u"TWO, much longer now";
  // An edit is stored as the atoms of the whole new paragraph, its end included. It goes under key
  // 1 below, the number of the paragraph "two" counted from 0.
  pw.Put(kAtomText, 0, static_cast<std::int32_t>(longer.size()), longer.data());
  pw.Put(kAtomParagraphEnd, 0, 0, nullptr);
  Bytes edited(static_cast<std::size_t>(patch.Length()));
  patch.Read(edited.data(), 0, static_cast<std::int32_t>(edited.size()));
  Bytes options = OptionsBytes(
      [&](XELOpt& o) { o.FindOrAdd(2049)->SetBlob(1, edited.data(), static_cast<std::uint32_t>(edited.size())); });
  XELLibraryFile* book = s.Book(
      "a.qlb", {{u"Text", text.Bytes_()}, {u"IndexRaw", text.lines}, {u"Index", text.lines}, {u"Options", options}});
  XELBookObject old;
  ASSERT_FALSE(old.Open(*book));
  ASSERT_FALSE(old.LoadIndexes());
  ASSERT_NE(old.editsRecord, nullptr);
  const std::uint64_t third = static_cast<std::uint64_t>(old.lineIndex.PositionAt(2));
  // A word here takes one byte for its length and two for each unit, so "three" is 1 + 10 bytes,
  // and the blank is one more.
  const std::uint64_t four = third + 1 + 10 + 1;  // "three", one space, then "four"

  XELAddrTranslate keep;
  for (std::uint64_t p : {std::uint64_t{0}, third, four}) keep.Add(p);
  XELStream rewritten;
  XELTextAtomWritePatch w(&rewritten);
  XELTextAtomRead r(old.textStream, 0, static_cast<std::int64_t>(old.textSize), &old.lineIndex, old.editsRecord);
  int lookUps = 0;
  for (std::int32_t kind; (kind = r.Next(true)) != kAtomNone;) {
    auto at = static_cast<std::uint64_t>(r.lastAtomStart);
    // The last look-up left an interval that holds no kept position strictly inside it, so an atom
    // starting there needs no look-up. The bounds themselves are not skipped, as a kept position
    // may lie on them.
    if (!(keep.lowerBound < at && at < keep.upperBound)) {
      ++lookUps;
      // The new position must be taken before the atom is copied, while the length of the new text
      // is still the place where this atom will start.
      if (XELAddrTranslateItem* item = keep.Find(at))
        item->newPosition = static_cast<std::uint64_t>(rewritten.Length());
    }
    if (kind == kAtomText) w.Put(kind, 0, r.text.Length(), r.text.Data());
    if (kind == kAtomSpaces) w.Put(kind, 0, r.countOrLength, nullptr);
    if (kind == kAtomParagraphEnd) w.Put(kind, 0, 0, nullptr);
  }
  EXPECT_LT(lookUps, 8);  // the bounds spare most look-ups
  // The new paragraph has 20 units in place of 3, at two bytes each, so what follows moves by 34
  // bytes. Position 0 lies before the edit and stays.
  const std::uint64_t grown = 2 * (longer.size() - 3);
  EXPECT_EQ(keep.Find(0)->newPosition, 0u);
  EXPECT_EQ(keep.Find(third)->newPosition, third + grown);
  EXPECT_EQ(keep.Find(four)->newPosition, four + grown);
  // The new text holds "four" where its position now says.
  Bytes bytes(static_cast<std::size_t>(rewritten.Length()));
  rewritten.Read(bytes.data(), 0, static_cast<std::int32_t>(bytes.size()));
  // The atom of "four" is 9 bytes long, one for the length and 8 for the letters, so this makes
  // sure it lies wholly inside the new text before its bytes are read.
  ASSERT_LT(four + grown + 9, bytes.size());
  EXPECT_EQ(bytes[four + grown], 4);
  EXPECT_EQ(bytes[four + grown + 1], 'f');
  old.Close();
  EXPECT_EQ(book->openCount, 0);
}

TEST(AddrTranslate, FindSetsTheBoundsOfItsNeighbours) {
  XELAddrTranslate t;
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  EXPECT_EQ(t.Find(5), nullptr);
  EXPECT_EQ(t.lowerBound, 0u);
  EXPECT_EQ(t.upperBound, kAll);
  // Added in falling order on purpose: the bounds found below must follow the values, not the
  // order of adding.
  t.Add(200);
  t.Add(100);
  struct Case {
    std::uint64_t p;
    bool found;
    std::uint64_t lower, upper;
  };
  // A miss gives the nearest kept positions on both sides, or 0 and the largest value where there
  // is none. A hit gives its predecessor and itself, so finding 200 leaves 100 and 200.
  const Case cases[] = {
      {150, false, 100, 200}, {250, false, 200, kAll}, {50, false, 0, 100}, {100, true, 0, 100}, {200, true, 100, 200}};
  for (const Case& c : cases) {
    XELAddrTranslateItem* item = t.Find(c.p);
    EXPECT_EQ(item != nullptr, c.found) << c.p;
    if (item != nullptr) {
      EXPECT_EQ(item->oldPosition, c.p);
    }
    EXPECT_EQ(t.lowerBound, c.lower) << c.p;
    EXPECT_EQ(t.upperBound, c.upper) << c.p;
  }
  // The cache: a repeat Add changes nothing; an inserting Add resets it.
  XELAddrTranslateItem* last = t.Find(200);
  last->newPosition = 7;
  t.Add(200);
  EXPECT_EQ(t.lastItem, last);
  EXPECT_EQ(t.lowerBound, 100u);
  t.Add(300);
  EXPECT_EQ(t.lastItem, nullptr);
  // An upper bound of 0 lets no position pass as lying between the bounds, so the next one is
  // looked up again. Old bounds such as 200 to the largest value would hide the newly added 300.
  EXPECT_EQ(t.upperBound, 0u);
  // Inserting another position resets the cache but keeps the translations already stored; an item
  // not yet translated holds kUnknown.
  EXPECT_EQ(t.Find(200)->newPosition, 7u);
  EXPECT_EQ(t.Find(300)->newPosition, XELAddrTranslateItem::kUnknown);
  t.Clear();
  EXPECT_EQ(t.Find(200), nullptr);
}

}  // namespace
