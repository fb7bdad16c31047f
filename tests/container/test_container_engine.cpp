// The container engine on real files: round trips, names, the cluster
// cache, space reuse, the windowed stream and read-only opening.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "container_test_util.h"

using namespace containertest;
namespace F = XELContainerFormat;

namespace {

int LineOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const XELContainerError& e) {
    return e.Line();
  }
  return 0;
}

TEST(ContainerEngine, EmptyBookHasTheDocumentedLayout) {
  TempDir dir;
  for (bool secured : {true, false}) {
    std::string path = dir.File(secured ? "s.qlb" : "u.qlb");
    {
      Box b(secured);
      b.Create(path, 5);
      b.c.Flush();
      EXPECT_FALSE(b.c.Modified());
    }
    Bytes file = ReadFile(path);
    // signature, directory block (13 raw bytes [+ salt] + digest), trailer block.
    ASSERT_EQ(file.size(), secured ? 81u : 65u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 16), kSignature);
    if (!secured) {
      const std::uint8_t* d = file.data() + 16;
      EXPECT_EQ(std::string(d, d + 4), "XEL1");
      EXPECT_EQ(F::Get32(d + 4), 0u);  // free runs
      EXPECT_EQ(F::Get32(d + 8), 0u);  // streams
      EXPECT_EQ(d[12], 5);             // level
      const std::uint8_t* t = file.data() + 16 + 21;
      EXPECT_EQ(std::string(t, t + 4), "XEL1");
      EXPECT_EQ(F::Get32(t + 4), 21u);   // stored directory: 13 + digest
      EXPECT_EQ(F::Get32(t + 8), 0u);    // stored raw
      EXPECT_EQ(F::Get64(t + 12), 16u);  // container start
    }
    Box again(secured);
    again.Open(path);
    EXPECT_TRUE(again.c.Files().empty());
    EXPECT_EQ(again.c.Level(), 5);
    EXPECT_EQ(again.c.DataEnd(), 16u + (secured ? 29u + 36u : 21u + 28u));
  }
}

TEST(ContainerEngine, WriteFlushReopenGivesIdenticalStreams) {
  TempDir dir;
  std::string path = dir.File("book.qlb");
  Streams expected;
  expected[{u"", u"Text"}] = Text(250000, 3);  // three clusters at level 1
  expected[{u"", u"Empty"}] = {};
  expected[{u"", u"Exact"}] = Text(100000, 4);       // exactly one cluster
  expected[{u"", u"OneMore"}] = Text(100001, 5);     // a second cluster of one byte
  expected[{u"Images", u"pic1"}] = Noise(70000, 6);  // does not compress: stored raw
  expected[{u"Images2", u"pic2"}] = Noise(300, 8);
  expected[{u"", u"Nine"}] = Text(950000, 9);  // level 9: two 900,000-byte clusters
  for (bool secured : {true, false}) {
    {
      Box b(secured);
      b.Create(path, 9);
      for (const auto& [key, data] : expected)
        b.Put(key.second, data, key.second == u"Nine" ? 9 : key.second == u"Exact" ? 0 : 1, key.first);
      b.c.Flush();
    }
    Box r(secured);
    r.Open(path);
    EXPECT_EQ(r.All(), expected);
    XELContainerFile* one = r.c.FindFile(u"OneMore", u"");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->ClusterCount(), 2u);
    EXPECT_EQ(r.c.FindFile(u"Exact", u"")->ClusterCount(), 1u);
    EXPECT_EQ(r.c.FindFile(u"Empty", u"")->ClusterCount(), 0u);
    // Level 0 never compresses; noise stays raw at any level; text compresses.
    EXPECT_FALSE(r.c.FindFile(u"Exact", u"")->Cluster(0).Compressed());
    EXPECT_FALSE(r.c.FindFile(u"pic1", u"Images")->Cluster(0).Compressed());
    EXPECT_TRUE(r.c.FindFile(u"Text", u"")->Cluster(0).Compressed());
  }
}

TEST(ContainerEngine, SecuredBlocksDifferEachTimeTheyAreWritten) {
  TempDir dir;
  Bytes first, second;
  for (Bytes* out : {&first, &second}) {
    std::string path = dir.File("same.qlb");
    {
      Box b(true);
      b.Create(path, 1);
      b.Put(u"Text", Text(5000));
    }
    *out = ReadFile(path);
  }
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(first, second);  // the salt differs
  // And a container read with another key table does not open.
  std::string path = dir.File("same.qlb");
  XELContainer other;
  Bytes table = KeyTable();
  std::reverse(table.begin(), table.end());
  XELContainerSecurity* wrong = other.AddSecurityFromTable(table.data(), table.size(), kBlock);
  win::FileHandle h = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  EXPECT_NE(LineOf([&] { other.Open(h, u"", 1 << 20, wrong, kDigest, kSeed, true); }), 0);
}

TEST(ContainerEngine, NamesAreNormalised) {
  EXPECT_EQ(XELContainer::NormaliseName(u"  Te:xt*?  "), u"Text");
  EXPECT_EQ(XELContainer::NormaliseName(u"a\"b/c<d>e@f\\g|h\x7Fi\x01j"), u"abcdefghij");
  EXPECT_EQ(XELContainer::NormaliseFolder(u"  Images\\\\ \\"), u"Images");
  EXPECT_EQ(XELContainer::NormaliseFolder(u"a\\b\\"), u"a\\b");
  TempDir dir;
  Box b(false);
  b.Create(dir.File("n.qlb"));
  b.Put(u"Text", Text(10), 1, u"Folder");
  EXPECT_TRUE(b.c.FileExists(u" Te:xt ", u"Folder\\\\"));
  EXPECT_FALSE(b.c.FileExists(u"text", u"Folder"));  // letter case matters
  EXPECT_EQ(b.c.FileSize(u"Text:", u"Folder"), 10u);
  EXPECT_EQ(b.c.FileSize(u"Missing", u""), ~std::uint64_t{0});
  EXPECT_EQ(b.c.FileSize(XELWideString(u"Te@xt"), XELWideString(u" Folder")), 10u);
  EXPECT_EQ(LineOf([&] { b.c.OpenFile(u"Missing", u"", nullptr); }), kLineOpenMissing);
  // Re-creating a stream discards its content.
  XELContainerOpenedFile* f = b.c.CreateFile(u"Text", u"Folder", 1, nullptr);
  EXPECT_EQ(b.c.FileSize(u"Text", u"Folder"), 0u);
  b.c.CloseFile(f);
}

TEST(ContainerEngine, SecurityMustMatchTheStream) {
  TempDir dir;
  Box b(true);
  b.Create(dir.File("s.qlb"));
  b.Put(u"Secret", Text(100));
  XELContainerOpenedFile* plain = b.c.CreateFile(u"Plain", u"", 1, nullptr);
  b.c.CloseFile(plain);
  EXPECT_EQ(LineOf([&] { b.c.OpenFile(u"Secret", u"", nullptr); }), kLineOpenSecurity);
  EXPECT_EQ(LineOf([&] { b.c.OpenFile(u"Plain", u"", b.security); }), kLineOpenSecurity);
  EXPECT_EQ(LineOf([&] { b.c.AddSecurityFromTable(KeyTable().data(), 1000, kBlock); }), kLineSecurityTable);
}

TEST(ContainerEngine, TinyCacheStillReadsAndWrites) {
  TempDir dir;
  std::string path = dir.File("cache.qlb");
  Bytes big = Text(1000000, 11);
  {
    Box b(true);
    b.Create(path, 1, /*cache*/ 1000);
    b.Put(u"Text", big);
    EXPECT_LE(b.c.CachedBytes(), 100000u);  // at most the one cluster being used
  }
  Box r(true);
  r.Open(path, false, 1000);
  XELContainerOpenedFile* f = r.c.OpenFile(u"Text", u"", r.security);
  // Random positions across clusters: each load evicts the others.
  for (std::int64_t pos : {999990, 5, 500000, 99999, 100000, 300001}) {
    std::uint8_t got[8] = {};
    f->Read(got, 8, pos);
    EXPECT_EQ(0, std::memcmp(got, big.data() + pos, 8)) << pos;
    EXPECT_LE(r.c.CachedBytes(), 100000u);
  }
  // Changing bytes in two clusters under the tiny cache, then reading back.
  f->Write("XYZ", 3, 150000);
  f->Write("ABC", 3, 10);
  r.c.CloseFile(f);
  r.c.Close();
  big[150000] = 'X', big[150001] = 'Y', big[150002] = 'Z';
  big[10] = 'A', big[11] = 'B', big[12] = 'C';
  Box again(true);
  again.Open(path, false, 1000);
  EXPECT_EQ(again.Get(u"Text"), big);
}

TEST(ContainerEngine, FreedSpaceIsReusedAndTheDataEndShrinks) {
  TempDir dir;
  std::string path = dir.File("space.qlb");
  {
    Box b(false);
    b.Create(path, 1);
    b.Put(u"A", Noise(5000, 1));
    b.Put(u"B", Noise(5000, 2));
    b.Put(u"C", Noise(5000, 3));
  }
  std::size_t full = ReadFile(path).size();
  {
    // Dropping the last stream's content: the file gets shorter.
    Box b(false);
    b.Open(path);
    b.Put(u"C", {});
  }
  std::size_t shorter = ReadFile(path).size();
  EXPECT_LT(shorter, full - 4000);
  {
    // Dropping a stream in the middle leaves a free run that the next
    // stream of that size takes again, so the file does not grow.
    Box b(false);
    b.Open(path);
    b.Put(u"A", {});
  }
  {
    Box b(false);
    b.Open(path);
    ASSERT_EQ(b.c.Space().FreeCount(), 1u);
    b.Put(u"D", Noise(4990, 4));
  }
  // The new stream took the hole; at most a directory's worth of gap stays
  // where the old directory was (it cannot be overwritten until the new one
  // is on disk).
  std::size_t reused = ReadFile(path).size();
  EXPECT_LT(reused, shorter + 1000);
  Box r(false);
  r.Open(path);
  EXPECT_EQ(r.Get(u"D"), Noise(4990, 4));
  EXPECT_EQ(r.Get(u"B"), Noise(5000, 2));
  EXPECT_EQ(r.Get(u"A"), Bytes{});
}

TEST(ContainerEngine, UnchangedFlushWritesNothing) {
  TempDir dir;
  std::string path = dir.File("same.qlb");
  {
    Box b(true);
    b.Create(path);
    b.Put(u"Text", Text(1000));
  }
  Bytes before = ReadFile(path);
  {
    Box b(true);
    b.Open(path);
    EXPECT_EQ(b.Get(u"Text"), Text(1000));
    b.c.Flush();
  }
  EXPECT_EQ(ReadFile(path), before);
}

TEST(ContainerEngine, ReadOnlyOpenNeverTouchesTheFile) {
  TempDir dir;
  std::string path = dir.File("ro.qlb");
  {
    Box b(true);
    b.Create(path);
    b.Put(u"Text", Text(3000));
  }
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);  // a read-write open would fail
  Bytes before = ReadFile(path);
  struct stat st0 {};
  stat(path.c_str(), &st0);
  {
    Box b(true);
    b.Open(path, /*readOnly*/ true);
    EXPECT_EQ(b.Get(u"Text"), Text(3000));
    XELContainerOpenedFile* f = b.c.OpenFile(u"Text", u"", b.security);
    EXPECT_EQ(LineOf([&] { f->Write("x", 1, 0); }), kLineReadOnly);
    EXPECT_EQ(LineOf([&] { f->WriteByte('x', 0); }), kLineReadOnly);
    EXPECT_EQ(LineOf([&] { b.c.CreateFile(u"New", u"", 1, nullptr); }), kLineReadOnly);
    b.c.CloseFile(f);
  }
  struct stat st1 {};
  stat(path.c_str(), &st1);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(st0.st_mtim.tv_sec, st1.st_mtim.tv_sec);
  EXPECT_EQ(st0.st_mtim.tv_nsec, st1.st_mtim.tv_nsec);
  chmod(path.c_str(), 0644);
}

// A container opened read-only holds each cluster it reads in a buffer of
// the cluster's own length; once it may write, a write that lengthens the
// last cluster (read so, by the caller or ahead on the workers) grows it to
// the cluster size first. The content after a reopen is the edit's.
TEST(ContainerEngine, AClusterReadReadOnlyGrowsWhenTheContainerMayWriteAgain) {
  TempDir dir;
  for (bool throughWorkers : {false, true}) {
    SCOPED_TRACE(throughWorkers);
    const std::string path = dir.File(throughWorkers ? "w.qlb" : "c.qlb");
    Bytes expected = Text(350000, 11);  // four clusters at level 1, the last of 50,000 bytes
    {
      Box b(true);
      b.Create(path);
      b.Put(u"Text", expected);
    }
    {
      Box b(true);
      b.Open(path, /*readOnly*/ true);
      XELContainerOpenedFile* f = b.c.OpenFile(u"Text", u"", b.security);
      if (throughWorkers) f->ExpectReadThrough();
      Bytes read(expected.size());
      f->Read(read.data(), static_cast<std::int32_t>(read.size()), 0);
      ASSERT_EQ(read, expected);
      win::FileHandle writable =
          win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::OpenExisting);
      win::FileHandle old = b.c.Host();
      b.c.SetHostName(writable, win::Utf8ToUtf16(path));
      win::Files().Close(old);
      b.c.AllowWrites();
      // From inside the last cluster to past its end and into a new one.
      const Bytes edit = Noise(120000, 12);
      f->Write(edit.data(), static_cast<std::int32_t>(edit.size()), 340000);
      expected.resize(340000 + edit.size());
      std::copy(edit.begin(), edit.end(), expected.begin() + 340000);
      b.c.CloseFile(f);
      b.c.Flush();
    }
    Box r(true);
    r.Open(path);
    EXPECT_EQ(r.Get(u"Text"), expected);
  }
}

TEST(ContainerEngine, StreamRangesRejectGapsAndOutsideReads) {
  TempDir dir;
  Box b(false);
  b.Create(dir.File("r.qlb"));
  XELContainerOpenedFile* f = b.c.CreateFile(u"S", u"", 1, nullptr);
  XELContainerFile* s = f->File();
  Bytes data = Text(300);
  EXPECT_EQ(LineOf([&] { s->WriteRange(data.data(), 1, 1); }), kLineWriteRange);  // a gap
  EXPECT_EQ(LineOf([&] { s->WriteRange(data.data(), 0, 0); }), kLineWriteRange);
  EXPECT_EQ(LineOf([&] { s->WriteRange(data.data(), 1, -1); }), kLineWriteRange);
  // 300 bytes bypass the window.
  f->Write(data.data(), 300, 0);
  EXPECT_TRUE(f->WindowEmpty());
  EXPECT_EQ(s->Size(), 300u);
  std::uint8_t byte = 0;
  EXPECT_EQ(LineOf([&] { s->ReadRange(&byte, 0, 0); }), kLineReadRange);
  EXPECT_EQ(LineOf([&] { s->ReadRange(&byte, 1, 300); }), kLineReadRange);
  EXPECT_EQ(LineOf([&] { f->ReadByte(300); }), kLineReadRange);
  // ... unless the window holds bytes written there and not yet stored.
  f->WriteByte('!', 300);
  EXPECT_EQ(f->ReadByte(300), '!');
  EXPECT_EQ(f->Size(), 301u);
  // A write past the end reaches the stream when the window is written back.
  f->WriteByte('?', 400);
  EXPECT_EQ(LineOf([&] { f->WriteByte('x', 0); }), kLineWriteRange);
  b.c.CloseFile(f);
}

TEST(ContainerEngine, WindowedHelpersReachTheStream) {
  TempDir dir;
  std::string path = dir.File("w.qlb");
  {
    Box b(true);
    b.Create(path);
    XELContainerOpenedFile* f = b.c.CreateFile(u"Index", u"", 1, b.security);
    for (std::uint32_t i = 0; i < 1000; ++i) f->WriteDWord(i * 7, 4 * i);
    b.c.CloseFile(f);
    // Two opens share one object; a 16-bit write into a window loaded by a
    // read reaches the stream at close.
    XELContainerOpenedFile* a = b.c.OpenFile(u"Index", u"", b.security);
    XELContainerOpenedFile* c = b.c.OpenFile(u"Index", u"", b.security);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a->ReadDWord(40), 70u);
    a->WriteWord(0xBEEF, 42);
    b.c.CloseFile(a);
    EXPECT_NE(c->File(), nullptr);  // still attached: one open remains
    b.c.CloseFile(c);
    EXPECT_EQ(c->File(), nullptr);
  }
  Box r(true);
  r.Open(path);
  XELContainerOpenedFile* f = r.c.OpenFile(u"Index", u"", r.security);
  EXPECT_EQ(f->File()->Size(), 4000u);
  EXPECT_EQ(f->ReadDWord(40), 70u | 0xBEEF0000u);
  EXPECT_EQ(f->ReadWord(3996), static_cast<std::uint16_t>(999 * 7));
  for (std::uint32_t i = 100; i < 1000; i += 37) EXPECT_EQ(f->ReadDWord(4 * i), i * 7);
  EXPECT_EQ(f->ReadByte(4), 7);
  r.c.CloseFile(f);
}

TEST(ContainerEngine, CloseForgetsSecuritiesAndStreams) {
  TempDir dir;
  Box b(true);
  b.Create(dir.File("c.qlb"));
  b.Put(u"Text", Text(10));
  XELContainerFile* f = b.c.FindFile(u"Text", u"");
  EXPECT_EQ(f->Security(), b.security);
  b.c.Close();
  EXPECT_FALSE(b.c.IsOpen());
  EXPECT_TRUE(b.c.Files().empty());
  EXPECT_EQ(b.c.DirectorySecurity(), nullptr);
}

TEST(ContainerEngine, CopyHostToMakesAWorkingCopy) {
  TempDir dir;
  std::string path = dir.File("orig.qlb");
  Box b(true);
  b.Create(path);
  b.Put(u"Text", Text(2000));
  b.c.Flush();
  std::string copyPath = dir.File("orig.ql~");
  win::FileHandle copy = b.c.CopyHostTo(win::Utf8ToUtf16(copyPath));
  ASSERT_NE(copy, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadFile(copyPath), ReadFile(path));
  win::FileHandle old = b.c.Host();
  b.c.SetHostName(copy, win::Utf8ToUtf16(copyPath));
  win::Files().Close(old);
  b.Put(u"More", Text(50));
  b.c.Close();
  Box r(true);
  r.Open(copyPath);
  EXPECT_EQ(r.Get(u"More"), Text(50));
  EXPECT_EQ(r.Get(u"Text"), Text(2000));
}

}  // namespace

namespace {

TEST(ContainerEngine, ATornEndOpensTheLastCompleteState) {
  TempDir dir;
  std::string path = dir.File("torn.qlb");
  {
    Box b(true);
    b.Create(path);
    b.Put(u"Text", Text(5000));
  }
  Bytes good = ReadFile(path);
  // A write past the old trailer that stopped half way.
  Bytes torn = good;
  Bytes tail = Noise(3000, 5);
  torn.insert(torn.end(), tail.begin(), tail.end());
  WriteFile(path, torn);
  {
    Box r(true);
    r.Open(path, /*readOnly*/ true);
    EXPECT_TRUE(r.c.RecoveredEarlierState());
    EXPECT_EQ(r.Get(u"Text"), Text(5000));
  }
  EXPECT_EQ(ReadFile(path), torn);  // reading changed nothing
  {
    // Opening for writing changes nothing either: the recovery is the
    // caller's to report before it saves.
    Box w(true);
    w.Open(path);
    EXPECT_TRUE(w.c.RecoveredEarlierState());
    EXPECT_FALSE(w.c.Modified());
  }
  EXPECT_EQ(ReadFile(path), torn);
  {
    // The next save replaces the torn end.
    Box w(true);
    w.Open(path);
    w.Put(u"More", Text(10));
  }
  EXPECT_LE(ReadFile(path).size(), good.size() + 200);
  Box r(true);
  r.Open(path, true);
  EXPECT_FALSE(r.c.RecoveredEarlierState());
  EXPECT_EQ(r.Get(u"Text"), Text(5000));
}

// A complete trailer at the end of the file means no save was cut short:
// a damaged directory behind it is an error at once, and the earlier state
// a search would find stays unopened. A torn tail longer than one save
// writes is not searched either.
TEST(ContainerEngine, OnlyATornEndIsSearchedAndOnlyNearTheEnd) {
  TempDir dir;
  std::string path = dir.File("damaged.qlb");
  {
    Box b(true);
    b.Create(path);
    b.Put(u"Text", Text(5000));
  }
  const Bytes good = ReadFile(path);
  const std::size_t T = XELContainerFormat::kTrailerRecord + XELContainerFormat::kSaltLength + kDigest;
  // The book, other bytes, and a copy of its own trailer block: that
  // trailer passes its digest, but its directory would lie in the noise.
  Bytes intact = good;
  Bytes noise = Noise(3000, 7);
  intact.insert(intact.end(), noise.begin(), noise.end());
  intact.insert(intact.end(), good.end() - static_cast<std::ptrdiff_t>(T), good.end());
  WriteFile(path, intact);
  {
    Box r(true);
    EXPECT_THROW(r.Open(path, true), XELContainerError);
  }
  // The same bytes without the trailer copy are a torn save: recovered.
  WriteFile(path, Bytes(intact.begin(), intact.end() - static_cast<std::ptrdiff_t>(T)));
  {
    Box r(true);
    r.Open(path, true);
    EXPECT_TRUE(r.c.RecoveredEarlierState());
  }
  // The book with 5 MB of other data behind it: too long for a torn save.
  Bytes longTail = good;
  Bytes more = Noise(5u << 20, 9);
  longTail.insert(longTail.end(), more.begin(), more.end());
  WriteFile(path, longTail);
  Box r(true);
  EXPECT_THROW(r.Open(path, true), XELContainerError);
}

}  // namespace
