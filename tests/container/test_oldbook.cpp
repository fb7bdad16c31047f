// Old-format books: the header checks, the reader against damaged files, and
// the conversion into book containers that read the same text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "XEL_OldBook.h"
#include "XEL_OldBookConvert.h"
#include "container_test_util.h"
#include "oldbook_maker.h"
#include "win_file_fault.h"

using namespace oldbook;

namespace {

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

std::int64_t Convert(const std::string& path, std::string* newPath = nullptr, std::uint8_t level = 1) {
  XELWideString out;
  std::int64_t r = XELConvertOldBook(W(path), out, level, 1 << 22);
  if (newPath != nullptr) *newPath = win::Utf16ToUtf8(out.View());
  return r;
}

Bytes SomeOptions() {
  XELOpt t;
  t.SetInt(7, 1234);
  t.SetText(32, XELWideString(u"Title"));
  t.FindOrAdd(2048)->SetBlob(1, "\x10\0\0\0x", 5);  // a bookmark of the old file
  t.SetInt64(25, 999);
  return Compact(t);
}

// One paragraph per line, and a run crossing a line end.
Book Sample() {
  Book b;
  std::u16string two(200, u'a');
  b.lines = {Cat({TextRun(two), End(), Spaces(5)}), Cat({TextRun(u"second"), Spaces(1), TextRun(u"line")}),
             TextRun(u"third")};
  b.paragraphEnds = {0};  // lines 1 and 2 share one paragraph
  b.options = SomeOptions();
  return b;
}

}  // namespace

TEST(OldBookHeader, ChecksUse64BitArithmeticAndTheFileSize) {
  Book book = Sample();
  const Bytes good = Layout(book);
  const auto size = static_cast<std::int64_t>(good.size());
  XELOldBookHeader h;
  ASSERT_TRUE(XELOldBookCheckHeader(good.data(), size, h));
  EXPECT_EQ(h.paragraphCount, 3);
  EXPECT_EQ(h.lineCount, 4);

  struct Case {
    const char* what;
    std::size_t at;
    std::int64_t value;
  };
  const Case cases[] = {
      {"header size 41", 16, 41},
      {"one paragraph entry", 24, 1},
      {"one line entry", 32, 1},
      {"negative paragraph count", 24, -2},
      {"text area empty (A = 40)", 20, 40},
      {"A below 40", 20, -100},
      // 4 x N1 wraps to 4 in 32 bits, which would make B = A + 4 look right.
      {"paragraph count that wraps 32-bit sums", 24, 0x40000001},
      {"line count that wraps 32-bit sums", 32, 0x40000004},
      {"C one past the end", 36, -1},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    std::int64_t v = c.value;
    if (c.at == 36) v = OptionsAt(good) + 1;
    Put32(b, c.at, v);
    EXPECT_FALSE(XELOldBookCheckHeader(b.data(), size, h)) << c.what;
  }
  // The wrapped counts with A and B set so that the 32-bit sums would match.
  Bytes wrap = good;
  Put32(wrap, 20, 44);
  Put32(wrap, 24, 0x40000001);
  Put32(wrap, 28, 48);
  EXPECT_FALSE(XELOldBookCheckHeader(wrap.data(), size, h));
  Bytes sig = good;
  sig[15] = 'x';
  EXPECT_FALSE(XELOldBookCheckHeader(sig.data(), size, h));
  // The tail digest must fit behind C.
  EXPECT_FALSE(XELOldBookCheckHeader(good.data(), OptionsAt(good) + 15, h));
}

TEST(OldBookConvert, GivesABookThatReadsTheSameText) {
  containertest::TempDir dir;
  const std::string path = dir.File("Sample.book");
  Write(path, Sample());
  std::string newPath;
  const std::int64_t size = Convert(path, &newPath);
  ASSERT_GT(size, 0);
  EXPECT_EQ(newPath, dir.File("Sample.qlb"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(size, static_cast<std::int64_t>(std::filesystem::file_size(newPath)));

  OpenBook book(newPath);
  ASSERT_TRUE(book.c.IsOpen());
  EXPECT_EQ(book.Text(), std::string(200, 'a') + "|<5>second<1>linethird");
  EXPECT_FALSE(book.Has(u"PubInfo"));
  EXPECT_FALSE(book.Has(u"Images"));
  const std::vector<std::int64_t> lines = book.Index(u"IndexRaw");
  const std::vector<std::int64_t> paragraphs = book.Index(u"Index");
  ASSERT_EQ(lines.size(), 4u);
  const auto end = static_cast<std::int64_t>(book.c.FileSize(u"Text", u""));
  EXPECT_EQ(lines.back(), end);
  // Lines 2 and 3 share the second paragraph.
  EXPECT_EQ(paragraphs, (std::vector<std::int64_t>{0, lines[1], end}));
  EXPECT_EQ(book.Text(lines[1], lines[2]), "second<1>line");
  EXPECT_EQ(book.Text(lines[2], lines[3]), "third");

  XELOpt options;
  book.Options(options);
  EXPECT_EQ(options.Find(2048), nullptr);
  EXPECT_EQ(options.Find(25)->AsInt64(), 0);
  EXPECT_EQ(options.GetInt(7, 0), 1234);
  EXPECT_EQ(options.GetWideString(32, u""), u"Title");
}

TEST(OldBookConvert, NeverWritesOverAnotherBookOfTheSameName) {
  containertest::TempDir dir;
  const std::string path = dir.File("Sample.book");
  Write(path, Sample());
  {
    std::ofstream other(dir.File("Sample.qlb"), std::ios::binary);
    other << "another book";
  }
  {
    std::ofstream other(dir.File("Sample-01.qlb"), std::ios::binary);
    other << "and another";
  }
  std::string newPath;
  ASSERT_GT(Convert(path, &newPath), 0);
  EXPECT_EQ(newPath, dir.File("Sample-02.qlb"));
  EXPECT_EQ(ReadBytes(dir.File("Sample.qlb")), Bytes({'a', 'n', 'o', 't', 'h', 'e', 'r', ' ', 'b', 'o', 'o', 'k'}));
  EXPECT_EQ(ReadBytes(dir.File("Sample-01.qlb")).size(), 11u);
  OpenBook book(newPath);
  EXPECT_TRUE(book.c.IsOpen());
}

TEST(OldBookConvert, OneLineBookAndRunsCrossingTheLineEnd) {
  containertest::TempDir dir;
  Book one;
  one.lines = {Cat({TextRun(u"only"), End()})};
  one.options = SomeOptions();
  Write(dir.File("one.book"), one);
  std::string p1;
  ASSERT_GT(Convert(dir.File("one.book"), &p1), 0);
  OpenBook b1(p1);
  EXPECT_EQ(b1.Text(), "only|");
  EXPECT_EQ(b1.Index(u"Index").size(), 2u);
  EXPECT_EQ(b1.Index(u"IndexRaw").size(), 2u);

  // A run that claims 3 units where 1 is left ends its line; the bytes up to
  // the next line are skipped. A 0 at the very end of a line ends it too.
  Book cut;
  cut.lines = {Cat({TextRun(u"ab"), Bytes{3, 'x', 0}}), Cat({TextRun(u"next"), Bytes{0}}), TextRun(u"z")};
  cut.options = SomeOptions();
  Write(dir.File("cut.book"), cut);
  std::string p2;
  ASSERT_GT(Convert(dir.File("cut.book"), &p2), 0);
  OpenBook b2(p2);
  EXPECT_EQ(b2.Text(), "abnextz");
  EXPECT_EQ(b2.Index(u"IndexRaw").size(), 4u);
}

TEST(OldBookConvert, DigestsChooseTheFormOfTheOptionRecord) {
  containertest::TempDir dir;
  Book legacy;
  legacy.lines = {TextRun(u"old")};
  legacy.options = kLegacyExample;
  legacy.legacy = true;
  legacy.badTail = true;  // only the head digest matches, under seed B
  Write(dir.File("legacy.book"), legacy);
  std::string p;
  ASSERT_GT(Convert(dir.File("legacy.book"), &p), 0);
  OpenBook b(p);
  EXPECT_EQ(b.Text(), "old");
  XELOpt t;
  b.Options(t);
  EXPECT_EQ(t.GetInt(3, 0), 300);
  EXPECT_EQ(t.GetWideString(300, u""), u"Hi");
  EXPECT_EQ(t.Find(25)->AsInt64(), 0);
}

// Files that are not old books, or damaged ones: -1, the file untouched,
// nothing new left in the folder.
TEST(OldBookConvert, DamagedFilesAreLeftAlone) {
  containertest::TempDir dir;
  const Bytes goodLayout = Layout(Sample());
  const std::int64_t c = OptionsAt(goodLayout);
  struct Case {
    const char* what;
    Bytes bytes;
    bool digests;
    bool legacy = false;
    bool badHead = false;
    bool badTail = false;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}, false});
  cases.push_back({"no digests", goodLayout, false});
  cases.push_back({"compact record, head and tail digests wrong", goodLayout, true, false, true, true});
  cases.push_back(
      {"compact record, only the head matches (it is checked under seed B)", goodLayout, true, false, false, true});
  {
    Bytes b = goodLayout;
    Put32(b, 16, 41);
    cases.push_back({"header size 41", b, true});
  }
  {
    Bytes b = goodLayout;  // a line entry before the previous one
    Put32(b, static_cast<std::size_t>(c - 16 - 8), 40);
    cases.push_back({"line table going backwards", b, true});
  }
  {
    Bytes b = goodLayout;  // the last line entry past the text area
    Put32(b, static_cast<std::size_t>(c - 16 - 4), 0x7FFFFFFF);
    cases.push_back({"line table beyond the text", b, true});
  }
  {
    Bytes b = goodLayout;  // a paragraph entry past the text area
    Put32(b, 40 + 200 * 2 + 1, 0);
    Put32(b, static_cast<std::size_t>(c - 16 - 16 - 4), -8);
    cases.push_back({"paragraph table beyond the text", b, true});
  }
  {
    Bytes b(goodLayout.begin(), goodLayout.begin() + c);
    Bytes junk = {0x00, 0x00, 0x09, 0x01, 0xFF};  // a record that claims more than there is
    b.insert(b.end(), junk.begin(), junk.end());
    b.resize(b.size() + 16);
    cases.push_back({"damaged option record", b, true});
  }
  for (const Case& k : cases) {
    const std::string path = dir.File("bad.book");
    WriteFile(path, k.bytes, k.digests, k.legacy, k.badHead, k.badTail);
    const Bytes before = ReadBytes(path);
    EXPECT_EQ(Convert(path), -1) << k.what;
    EXPECT_EQ(ReadBytes(path), before) << k.what;
    EXPECT_FALSE(std::filesystem::exists(dir.File("bad.qlb"))) << k.what;
  }
}

// Every call of the conversion made to fail in turn: either the old book is
// there as it was and no new file is left, or the conversion succeeded.
TEST(OldBookConvert, FailureAtEveryCallLosesNothing) {
  containertest::TempDir dir;
  const std::string path = dir.File("f.book");
  Write(path, Sample());
  const Bytes original = ReadBytes(path);
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  for (int n = 1;; ++n) {
    faults.Reset();
    faults.FailCall(n);
    std::string newPath;
    const std::int64_t r = Convert(path, &newPath);
    const bool fired = faults.Fired();
    faults.Reset();
    if (r > 0) {
      OpenBook b(dir.File("f.qlb"));
      ASSERT_TRUE(b.c.IsOpen()) << n;
      EXPECT_EQ(b.Text(), std::string(200, 'a') + "|<5>second<1>linethird") << n;
      // A failed delete of the old file leaves both; the next scan converts
      // it again.
      if (std::filesystem::exists(path)) {
        EXPECT_EQ(ReadBytes(path), original) << n;
      }
    } else {
      EXPECT_EQ(ReadBytes(path), original) << n;
      EXPECT_FALSE(std::filesystem::exists(dir.File("f.qlb"))) << n;
    }
    std::filesystem::remove(dir.File("f.qlb"));
    if (!std::filesystem::exists(path)) WriteFile(path, original);
    if (!fired) break;
    ASSERT_LT(n, 2000);
  }
}

// Writes the seeds of the fuzz target when XEL_FUZZ_CORPUS_OUT names a
// folder: each file is one mode byte and an old book (digests included).
TEST(OldBookConvert, FuzzSeeds) {
  const char* out = getenv("XEL_FUZZ_CORPUS_OUT");
  containertest::TempDir dir;
  Book legacy;
  legacy.lines = {TextRun(u"old"), Cat({End(), Spaces(3)})};
  legacy.options = kLegacyExample;
  legacy.legacy = true;
  Book cut;
  cut.lines = {Cat({TextRun(u"ab"), Bytes{3, 'x', 0}}), Cat({TextRun(u"next"), Bytes{0}})};
  cut.options = SomeOptions();
  const std::pair<const char*, std::pair<std::uint8_t, Book>> seeds[] = {
      {"sample", {0, Sample()}}, {"legacy", {1, legacy}}, {"cut-run", {0, cut}}};
  for (const auto& [name, seed] : seeds) {
    const std::string path = dir.File(name);
    Write(path, seed.second);
    Bytes bytes = ReadBytes(path);
    bytes.insert(bytes.begin(), seed.first);
    EXPECT_GT(bytes.size(), 60u);
    if (out != nullptr) {
      std::ofstream f(std::string(out) + "/" + name, std::ios::binary);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
}
