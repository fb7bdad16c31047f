// Re-saving a book: streams copied at the new level, edited paragraphs
// merged into the text with every stored position moved, damaged books
// marked missing, and a failure at any file call never losing the book.
#include <gtest/gtest.h>

#include <filesystem>

#include "../container/oldbook_maker.h"
#include "XEL_BookStreams.h"
#include "XEL_LibraryResave.h"
#include "library_test_util.h"
#include "win_file_fault.h"

using namespace librarytest;

namespace {

Bytes Patch(const std::function<void(XELTextAtomWritePatch&)>& fill) {
  XELStream s;
  XELTextAtomWritePatch w(&s);
  fill(w);
  Bytes out(static_cast<std::size_t>(s.Length()));
  if (!out.empty()) s.Read(out.data(), 0, static_cast<std::int32_t>(out.size()));
  return out;
}

std::uint32_t Sum(const Bytes& lines, std::size_t n) {  // start of line n from u32 lengths
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < n; ++i)
    at += static_cast<std::uint32_t>(lines[4 * i] | lines[4 * i + 1] << 8 | lines[4 * i + 2] << 16 |
                                     lines[4 * i + 3] << 24);
  return at;
}

Bytes Mark(std::int32_t position, char16_t caption) {
  Bytes v(4);
  std::memcpy(v.data(), &position, 4);
  v.push_back(static_cast<std::uint8_t>(caption));
  v.push_back(0);
  return v;
}

struct Sample {
  Bytes text, lines, options, images = Text("picture bytes");
  std::uint32_t p2 = 0;  // the old start of the third paragraph
};

// Three paragraphs; the second is edited. Bookmarks at the start of the
// third paragraph and inside its first run; the reading position at the
// start of its second word.
Sample MakeSample(bool withEdits, std::int32_t extraParagraphStart = -1) {
  Sample s;
  TextBuilder b;
  b.Word(u"Alpha").Space().Word(u"beta").End().Word(u"Gamma").End().Word(u"Delta").Space().Word(u"epsilon").End();
  s.text = b.Bytes_();
  s.lines = b.lines;
  s.p2 = Sum(s.lines, 2);
  XELOpt o;
  o.SetInt(7, 77);
  XELOpt* marks = o.FindOrAdd(kBookOptBookmarks);
  Bytes m0 = Mark(static_cast<std::int32_t>(s.p2), u'a'), m1 = Mark(static_cast<std::int32_t>(s.p2 + 3), u'b');
  marks->SetBlob(0, m0.data(), static_cast<std::uint32_t>(m0.size()));
  marks->SetBlob(1, m1.data(), static_cast<std::uint32_t>(m1.size()));
  marks->SetBlob(2, "\1\0\0\0", 4);  // too short to be a bookmark: kept as it is
  o.SetInt64(kBookOptPosition, s.p2 + 1 + 10 + 1);
  XELOpt* edits = o.FindOrAdd(kBookOptEdits);
  if (withEdits) {
    Bytes e = Patch([](XELTextAtomWritePatch& w) {
      std::u16string t = u"Gamma, much longer now";
      w.Put(kAtomText, 0, static_cast<std::int32_t>(t.size()), t.data());
      w.Put(kAtomParagraphEnd, 0, 0, nullptr);
    });
    edits->SetBlob(1, e.data(), static_cast<std::uint32_t>(e.size()));
  }
  s.options = TreeBytes(o);
  if (extraParagraphStart >= 0) {  // an "Index" entry that no line, bookmark or position names
    Bytes index;
    std::uint32_t first = static_cast<std::uint32_t>(extraParagraphStart);
    std::uint32_t rest = static_cast<std::uint32_t>(s.text.size()) - first;
    for (std::uint32_t v : {first, rest})
      for (int k = 0; k < 4; ++k) index.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    s.images = index;  // carried in the "Index" slot below
  }
  return s;
}

struct Shelf {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  XELLibraryCollection* outside =
      new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Other"));
};

void WriteSample(const std::string& path, const Sample& s, bool badIndex = false) {
  MakeBook(path, {{u"Text", s.text},
                  {u"IndexRaw", s.lines},
                  {u"Index", badIndex ? s.images : s.lines},
                  {u"Options", s.options},
                  {u"Images", Text("picture bytes")},
                  {u"PubInfo", Text("stale")}});
}

const char* kMerged = "Alpha<1>beta|Gamma, much longer now|Delta<1>epsilon|";

}  // namespace

TEST(Resave, WithoutEditsCopiesEveryStreamAtTheNewLevel) {
  Shelf s;
  const Sample sample = MakeSample(false);
  WriteSample(s.dir.File("a.qlb"), sample);
  auto* record = new XELLibraryFile(s.library, nullptr, s.outside, "0", s.dir.Wide("a.qlb"));
  std::vector<std::int32_t> steps;
  ASSERT_EQ(XELWriteBookContainer(*record, 0, [&](std::int32_t p) { steps.push_back(p); }), XELResaveResult::kDone);
  const std::string path = s.dir.File("a.qlb");
  EXPECT_FALSE(Exists(s.dir.File("a.tmp")));
  EXPECT_EQ(ReadStream(path, u"Text"), sample.text);
  EXPECT_EQ(ReadStream(path, u"Options"), sample.options);  // edits record empty: copied, not converted
  EXPECT_EQ(ReadStream(path, u"Index"), sample.lines);
  EXPECT_EQ(ReadStream(path, u"Images"), Text("picture bytes"));
  std::unique_ptr<XELOpt> pub = ReadPubInfo(path);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(pub->GetInt(65, -1), 0);  // the new compression
  oldbook::OpenBook book(path);
  for (XELContainerFile* f : book.c.Files()) {
    const bool pub = f->Name() == u"PubInfo";
    EXPECT_EQ(f->Level(), pub ? 9 : 0) << win::Utf16ToUtf8(f->Name());
    EXPECT_EQ(f->ClusterSize(), pub ? 900000u : 100000u) << win::Utf16ToUtf8(f->Name());
  }
  ASSERT_FALSE(steps.empty());
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(steps.back(), 256);
  EXPECT_EQ(record->openCount, 0);
}

// A book another holder has open is not replaced under it: the holder's
// later write lands in the book, and the re-save works once it lets go.
TEST(Resave, ABookHeldElsewhereIsNotReplacedUnderItsHolder) {
  Shelf s;
  const Sample sample = MakeSample(false);
  WriteSample(s.dir.File("a.qlb"), sample);
  auto* record = new XELLibraryFile(s.library, nullptr, s.outside, "0", s.dir.Wide("a.qlb"));
  record->AddRef();
  ASSERT_NE(record->container, nullptr);
  EXPECT_EQ(XELWriteBookContainer(*record, 0), XELResaveResult::kBusy);
  EXPECT_EQ(record->openCount, 1);
  EXPECT_FALSE(Exists(s.dir.File("a.tmp")));
  // The holder writes into the book it holds (as the reader saves its
  // position), then lets go.
  const Bytes note = Text("written while held");
  record->BeginUpdate(false);
  XELContainerOpenedFile* f = record->container->CreateFile(u"Note", u"", 1, record->securityContext);
  f->Write(note.data(), static_cast<std::int32_t>(note.size()), 0);
  record->container->CloseFile(f);
  record->EndUpdate();
  record->Release();
  EXPECT_EQ(record->openCount, 0);
  EXPECT_EQ(ReadStream(s.dir.File("a.qlb"), u"Note"), note);
  EXPECT_EQ(XELWriteBookContainer(*record, 0), XELResaveResult::kDone);
  EXPECT_EQ(ReadStream(s.dir.File("a.qlb"), u"Note"), note);
  EXPECT_EQ(ReadStream(s.dir.File("a.qlb"), u"Text"), sample.text);
}

TEST(Resave, MergesEditedParagraphsAndMovesPositions) {
  Shelf s;
  const Sample sample = MakeSample(true);
  WriteSample(s.dir.File("b.qlb"), sample);
  auto* record = new XELLibraryFile(s.library, nullptr, s.main, "0", s.dir.Wide("b.qlb"));
  ASSERT_EQ(XELWriteBookContainer(*record, 9), XELResaveResult::kDone);
  const std::string path = win::Utf16ToUtf8(record->path.View());  // renamed after the template
  ASSERT_TRUE(Exists(path));
  EXPECT_FALSE(Exists(s.dir.File("b.qlb")) && path != s.dir.File("b.qlb"));
  oldbook::OpenBook book(path);
  EXPECT_EQ(book.Text(), kMerged);
  const std::vector<std::int64_t> lines = book.Index(u"IndexRaw");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(book.Index(u"Index"), lines);
  EXPECT_EQ(book.Text(lines[1], lines[2]), "Gamma, much longer now|");
  EXPECT_EQ(lines[3], static_cast<std::int64_t>(book.c.FileSize(u"Text", u"")));
  EXPECT_EQ(ReadStream(path, u"Images"), Text("picture bytes"));

  XELOpt o;
  book.Options(o);
  EXPECT_EQ(o.Find(kBookOptEdits), nullptr);
  EXPECT_EQ(o.GetInt(7, 0), 77);
  const XELOpt* marks = o.Find(kBookOptBookmarks);
  ASSERT_NE(marks, nullptr);
  std::int32_t m0, m1;
  std::memcpy(&m0, marks->Find(0)->Value(), 4);
  std::memcpy(&m1, marks->Find(1)->Value(), 4);
  EXPECT_EQ(m0, lines[2]);  // the start of the same paragraph
  EXPECT_EQ(m1, lines[2]);  // inside a run: the nearest key below
  EXPECT_EQ(marks->Find(0)->ValueLength(), 6u);
  EXPECT_EQ(marks->Find(2)->ValueLength(), 4u);
  EXPECT_EQ(o.Find(kBookOptPosition)->AsInt64(), lines[2] + 12);
  EXPECT_EQ(book.Text(lines[2] + 12, lines[3]), "epsilon|");
}

TEST(Resave, AParagraphStartNoKeyNamesMarksTheBookMissing) {
  Shelf s;
  const Sample sample = MakeSample(true, 5);
  WriteSample(s.dir.File("c.qlb"), sample, true);
  const Bytes before = ReadFile(s.dir.File("c.qlb"));
  auto* record = new XELLibraryFile(s.library, nullptr, s.outside, "0", s.dir.Wide("c.qlb"));
  EXPECT_EQ(XELWriteBookContainer(*record, 1), XELResaveResult::kMissing);
  EXPECT_TRUE(record->missing);
  EXPECT_EQ(ReadFile(s.dir.File("c.qlb")), before);
  EXPECT_FALSE(Exists(s.dir.File("c.tmp")));

  auto* gone = new XELLibraryFile(s.library, nullptr, s.outside, "0", s.dir.Wide("none.qlb"));
  EXPECT_EQ(XELWriteBookContainer(*gone, 1), XELResaveResult::kNotOpened);
  EXPECT_EQ(gone->openCount, 0);
  EXPECT_FALSE(Exists(s.dir.File("none.tmp")));

  // Outside the library's books folder a book is only read.
  WriteSample(s.dir.File("foreign.qlb"), MakeSample(true));
  const Bytes foreign = ReadFile(s.dir.File("foreign.qlb"));
  s.library.booksFolder = s.dir.Wide("books/");
  auto* other = new XELLibraryFile(s.library, nullptr, s.main, "0", s.dir.Wide("foreign.qlb"));
  EXPECT_EQ(XELWriteBookContainer(*other, 1), XELResaveResult::kNotOpened);
  EXPECT_EQ(ReadFile(s.dir.File("foreign.qlb")), foreign);
  EXPECT_FALSE(Exists(s.dir.File("foreign.tmp")));
}

// Every file call of a re-save made to fail in turn: the book file is either
// the old one, byte for byte, or the complete new one; no ".tmp" is left.
TEST(Resave, FailureAtEveryCallNeverLosesTheBook) {
  Shelf s;
  const std::string path = s.dir.File("d.qlb");
  WriteSample(path, MakeSample(true));
  const Bytes original = ReadFile(path);
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  int done = 0;
  for (int n = 1;; ++n) {
    auto* record = new XELLibraryFile(s.library, nullptr, s.outside, "0", s.dir.Wide("d.qlb"));
    faults.Reset();
    faults.FailCall(n);
    const XELResaveResult r = XELWriteBookContainer(*record, 1);
    const bool fired = faults.Fired();
    faults.Reset();
    ASSERT_TRUE(Exists(path)) << n;
    EXPECT_FALSE(Exists(s.dir.File("d.tmp"))) << n;
    if (ReadFile(path) != original) {
      oldbook::OpenBook book(path);
      ASSERT_TRUE(book.c.IsOpen()) << n;
      EXPECT_EQ(book.Text(), kMerged) << n;
      ++done;
      WriteFile(path, original);
    }
    if (r == XELResaveResult::kDone) {
      EXPECT_GE(done, 1) << n;
    }
    if (!fired) {
      EXPECT_EQ(r, XELResaveResult::kDone);
      break;
    }
    ASSERT_LT(n, 5000);
  }
  EXPECT_GE(done, 1);
}

// Many paragraphs, every third one edited, a bookmark at every paragraph
// start and one at every second atom: each bookmark that named the start of
// a paragraph names the start of the same paragraph afterwards, and the
// text reads as the edited book did.
TEST(Resave, EveryParagraphKeepsItsBookmarkAcrossManyEdits) {
  Shelf s;
  TextBuilder b;
  XELOpt o;
  XELOpt* marks = o.FindOrAdd(kBookOptBookmarks);
  XELOpt* edits = o.FindOrAdd(kBookOptEdits);
  std::string want;
  std::vector<std::string> paragraphs;
  std::uint32_t markId = 0;
  const int count = 120;
  for (int i = 0; i < count; ++i) {
    const std::int32_t start = b.stream.Length();
    Bytes m = Mark(start, u'p');
    marks->SetBlob(markId++, m.data(), static_cast<std::uint32_t>(m.size()));
    std::u16string word = u"w" + std::u16string(static_cast<std::size_t>(i % 7 + 1), u'a');
    b.Word(word).Space();
    Bytes mid = Mark(b.stream.Length(), u'q');  // the start of the second word's atom
    marks->SetBlob(markId++, mid.data(), static_cast<std::uint32_t>(mid.size()));
    b.Word(u"end").End();
    std::string text = win::Utf16ToUtf8(word) + "<1>end|";
    if (i % 3 == 1) {
      std::u16string edited = u"edited paragraph " + std::u16string(static_cast<std::size_t>(i % 5), u'x');
      Bytes e = Patch([&](XELTextAtomWritePatch& w) {
        w.Put(kAtomText, 0, static_cast<std::int32_t>(edited.size()), edited.data());
        w.Put(kAtomParagraphEnd, 0, 0, nullptr);
      });
      edits->SetBlob(static_cast<std::uint32_t>(i), e.data(), static_cast<std::uint32_t>(e.size()));
      text = win::Utf16ToUtf8(edited) + "|";
    }
    paragraphs.push_back(text);
    want += text;
  }
  o.SetInt64(kBookOptPosition, 0);
  MakeBook(s.dir.File("many.qlb"),
           {{u"Text", b.Bytes_()}, {u"IndexRaw", b.lines}, {u"Index", b.lines}, {u"Options", TreeBytes(o)}});
  auto* record = new XELLibraryFile(s.library, nullptr, s.outside, "0", s.dir.Wide("many.qlb"));
  ASSERT_EQ(XELWriteBookContainer(*record, 1), XELResaveResult::kDone);

  oldbook::OpenBook book(s.dir.File("many.qlb"));
  EXPECT_EQ(book.Text(), want);
  const std::vector<std::int64_t> lines = book.Index(u"IndexRaw");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count + 1));
  XELOpt after;
  book.Options(after);
  const XELOpt* moved = after.Find(kBookOptBookmarks);
  ASSERT_NE(moved, nullptr);
  for (int i = 0; i < count; ++i) {
    std::int32_t start, mid;
    std::memcpy(&start, moved->Find(static_cast<std::uint32_t>(2 * i))->Value(), 4);
    std::memcpy(&mid, moved->Find(static_cast<std::uint32_t>(2 * i + 1))->Value(), 4);
    EXPECT_EQ(start, lines[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(book.Text(start, lines[static_cast<std::size_t>(i) + 1]), paragraphs[static_cast<std::size_t>(i)]) << i;
    if (i % 3 == 1) {
      // Its atom is gone with the edit: the paragraph's start stands in.
      EXPECT_EQ(mid, start) << i;
    } else {
      EXPECT_EQ(book.Text(mid, lines[static_cast<std::size_t>(i) + 1]), "end|") << i;
    }
  }
}
