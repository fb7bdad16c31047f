#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/XELKeys.h"
#include "core/XEL_Files.h"
#include "platform/win/win_file_fault.h"
#include "platform/win/win_folders.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FileTest : public ::testing::Test {
 protected:
  win::TempFolder tmp_{"xel-files"};
  std::string P(const std::string& name) const { return tmp_.Path() + "/" + name; }
  // Opens (creating) a file through the file layer and binds it.
  void Bind(XELFile& f, const std::string& name, int bits = 4, int count = 2) {
    auto h = win::Files().Open(P(name), win::FileAccess::ReadWrite, win::FileDisposition::OpenAlways);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    f.Open(h, bits, count);
  }
};

TEST_F(FileTest, UnboundFileThrowsOnEveryAccess) {
  XELFile f;
  EXPECT_FALSE(f.IsOpen());
  std::uint8_t b[4];
  try {
    f.GetByte(0);
    FAIL();
  } catch (const XELFileError& e) {
    EXPECT_EQ(e.Line(), 320);
    EXPECT_STREQ(XELFileError::Unit(), "XEL_Files");
  }
  EXPECT_THROW(f.Read(b, 4, 0), XELFileError);
  EXPECT_THROW(f.Write(b, 4, 0), XELFileError);
  EXPECT_NO_THROW(f.Flush());
  EXPECT_NO_THROW(f.Close());
}

// Descriptor 0 is a file like any other: binding it must work and closing
// must close it.
TEST_F(FileTest, DescriptorZeroIsAValidHandle) {
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  int fd = open(P("zero").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 0), 0);
  close(fd);
  {
    XELFile f;
    f.Open(0, 4, 2);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Handle(), 0);
    f.Write("abc", 3, 0);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(fcntl(0, F_GETFD), -1);  // closed
  }
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(Slurp(P("zero")), "abc");
}

TEST_F(FileTest, EmptyFileEdges) {
  XELFile f;
  Bind(f, "empty");
  EXPECT_EQ(f.FileSize(), 0);
  EXPECT_EQ(f.GetByte(0), 256);
  std::int64_t cursor = 0;
  EXPECT_EQ(f.ReadAnsiStringAtCursor(cursor), "");
  EXPECT_EQ(cursor, 0);
  EXPECT_EQ(f.ReadByteAt(cursor), 256);
  EXPECT_EQ(cursor, 1);  // advances also at the end
  EXPECT_EQ(f.ReadBE16(0), 0u);
}

TEST_F(FileTest, WritesGrowTheFileOnlyPastItsEnd) {
  Spit(P("f"), "0123456789");
  XELFile f;
  Bind(f, "f");
  EXPECT_EQ(f.FileSize(), 10);
  f.Write("AB", 2, 8);  // ends exactly at the size
  EXPECT_EQ(f.FileSize(), 10);
  f.Write("XYZ", 3, 8);  // one byte past it
  EXPECT_EQ(f.FileSize(), 11);
  EXPECT_EQ(Slurp(P("f")), "0123456789");  // still in the cache
  f.Flush();
  EXPECT_EQ(Slurp(P("f")), "01234567XYZ");
  EXPECT_EQ(f.ReadBE16(10), static_cast<std::uint32_t>('Z') << 8);  // one byte left
}

TEST_F(FileTest, LeastRecentlyUsedBlockIsWrittenBackBeforeReuse) {
  XELFile f;
  Bind(f, "lru", 4, 2);  // two blocks of 16 bytes
  f.Write(std::string(16, 'a').data(), 16, 0);
  f.Write(std::string(16, 'b').data(), 16, 16);
  EXPECT_EQ(Slurp(P("lru")), "");
  f.Write(std::string(16, 'c').data(), 16, 32);  // replaces the block of 'a'
  EXPECT_EQ(Slurp(P("lru")), std::string(16, 'a'));
  char buf[16];
  f.Read(buf, 16, 0);  // back from disk, replacing 'b' (written back now)
  EXPECT_EQ(std::string(buf, 16), std::string(16, 'a'));
  EXPECT_EQ(Slurp(P("lru")), std::string(16, 'a') + std::string(16, 'b'));
  f.Close();
  EXPECT_EQ(Slurp(P("lru")), std::string(16, 'a') + std::string(16, 'b') + std::string(16, 'c'));
}

// Only the changed bytes of a block go back to disk: a byte changed on disk
// by someone else outside the dirty range survives the write-back.
TEST_F(FileTest, WriteBackWritesOnlyTheDirtyRange) {
  Spit(P("d"), std::string(16, '.'));
  XELFile f;
  Bind(f, "d", 4, 1);
  EXPECT_EQ(f.GetByte(0), '.');
  f.PutByte(5, 'x');
  f.PutByte(7, 'y');
  {
    std::fstream out(P("d"), std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(0);
    out << 'Q';
    out.seekp(15);
    out << 'R';
  }
  f.Flush();
  EXPECT_EQ(Slurp(P("d")), "Q....x.y.......R");
}

TEST_F(FileTest, TruncateCutsCachedBlocksAtOnce) {
  XELFile f;
  Bind(f, "t", 4, 2);
  f.Write(std::string(40, 'z').data(), 40, 0);
  f.Truncate(40);  // not below: only the flush
  EXPECT_EQ(Slurp(P("t")), std::string(40, 'z'));
  f.Truncate(100);
  EXPECT_EQ(f.FileSize(), 40);
  f.Truncate(20);
  EXPECT_EQ(f.FileSize(), 20);
  EXPECT_EQ(f.GetByte(39), 256);
  EXPECT_EQ(f.GetByte(20), 256);
  EXPECT_EQ(f.GetByte(19), 'z');
  EXPECT_EQ(Slurp(P("t")), std::string(20, 'z'));
  f.Write("!", 1, 24);  // a gap of four bytes
  f.Close();
  EXPECT_EQ(Slurp(P("t")), std::string(20, 'z') + std::string(4, '\0') + "!");
}

// Reads past the end give zeros, never bytes a block held before.
TEST_F(FileTest, ReadsPastTheEndAreZeros) {
  Spit(P("r"), std::string(20, 'x'));
  XELFile f;
  Bind(f, "r", 4, 1);  // one block: every access reuses its buffer
  char buf[16];
  f.Read(buf, 16, 0);
  EXPECT_EQ(std::string(buf, 16), std::string(16, 'x'));
  f.Read(buf, 16, 16);  // 4 bytes of content, then the end
  EXPECT_EQ(std::string(buf, 16), std::string(4, 'x') + std::string(12, '\0'));
  f.Read(buf, 8, 100);
  EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));
  f.Truncate(2);
  f.Read(buf, 16, 0);
  EXPECT_EQ(std::string(buf, 16), std::string(2, 'x') + std::string(14, '\0'));
  EXPECT_EQ(f.ReadLE32(0), 0x7878u);
}

// The logical size runs ahead of the disk while blocks are dirty: a block in
// between is a gap of zeros, not a short read.
TEST_F(FileTest, GapBetweenDirtyBlocksReadsAsZeros) {
  XELFile f;
  Bind(f, "gap", 4, 2);
  f.Write("head", 4, 0);
  f.Write("tail", 4, 48);
  EXPECT_EQ(f.FileSize(), 52);
  char buf[16];
  ASSERT_NO_THROW(f.Read(buf, 16, 16));
  EXPECT_EQ(std::string(buf, 16), std::string(16, '\0'));
  f.Close();
  EXPECT_EQ(Slurp(P("gap")), "head" + std::string(44, '\0') + "tail");
}

TEST_F(FileTest, TypedAccessorsAndCursors) {
  XELFile f;
  Bind(f, "typed", 4, 2);
  std::int64_t c = 0;
  f.WriteByteAt(c, 0x01);
  f.WriteLE16At(c, 0x0302);
  EXPECT_EQ(f.WriteBlockAt(c, "\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11", 14), 14);
  EXPECT_EQ(c, 17);
  f.WriteBE16(17, 0xA1B2);
  f.WriteLE16(19, 0xC3D4);
  struct Case {
    const char* what;
    std::uint64_t got, want;
  } cases[] = {
      {"LE16", f.ReadLE16(1), 0x0302},
      {"LE32", f.ReadLE32(0), 0x04030201},
      {"LE64", f.ReadLE64(8), 0x100F'0E0D'0C0B'0A09ull},
      {"BE16", f.ReadBE16(17), 0xA1B2},
      {"BE32", f.ReadBE32(15), 0x1011A1B2},
      {"LE16 past block", f.ReadLE16(15), 0x1110},
      {"LE16 written", f.ReadLE16(19), 0xC3D4},
      {"BE32 at end", f.ReadBE32(19), 0xD4C30000},
      {"LE32 at end", f.ReadLE32(19), 0xC3D4},
  };
  for (const auto& k : cases) EXPECT_EQ(k.got, k.want) << k.what;
  std::int64_t r = 0;
  EXPECT_EQ(f.ReadByteAt(r), 1);
  EXPECT_EQ(f.ReadLE16At(r), 0x0302u);
  EXPECT_EQ(f.ReadLE32At(r), 0x07060504u);
  std::uint8_t blk[3];
  f.ReadBlockAt(r, blk, 3);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(blk[2], 0x0a);
}

TEST_F(FileTest, TextHelpers) {
  XELFile f;
  Bind(f, "text", 4, 2);
  f.Write("abc\0defghijklmnopqrstu", 22, 0);
  EXPECT_EQ(f.ReadAnsiStringAt(10, 0), "abc");
  EXPECT_EQ(f.ReadAnsiStringAt(3, 4), "def");
  EXPECT_EQ(f.ReadAnsiStringAt(100, 4), "defghijklmnopqrstu");
  std::int64_t c = 0;
  EXPECT_EQ(f.ReadAnsiStringAtCursor(c), "abc");
  EXPECT_EQ(c, 4);  // past the zero byte
  EXPECT_EQ(f.ReadAnsiStringAtCursor(c), "defghijklmnopqrstu");
  EXPECT_EQ(c, 22);
  std::int64_t w = 22;
  f.WriteWideTextAtCursor(w, u"");
  EXPECT_EQ(w, 22);
  f.WriteWideTextAtCursor(w, u"\u00e9\u4e2d");
  EXPECT_EQ(w, 26);
  EXPECT_EQ(f.ReadLE16(22), 0x00e9u);
  EXPECT_EQ(f.ReadLE16(24), 0x4e2du);
}

TEST_F(FileTest, KeyedChecksumDetectsAnyChangedByte) {
  const long double seed = XELKeys::Seed(XELKeyId::ConfigCurrent);
  std::string content = "option tree bytes: 0123456789abcdef!";
  const auto n = static_cast<std::int64_t>(content.size());
  {
    XELFile f;
    Bind(f, "cfg", 4, 3);
    f.Write(content.data(), static_cast<std::int32_t>(n), 0);
    f.WriteChecksum(16, 1, seed, 0, n);
    EXPECT_EQ(f.FileSize(), n + 16);
    EXPECT_FALSE(f.VerifyChecksum(16, 1, seed, 0, n));
    EXPECT_TRUE(f.VerifyChecksum(16, 1, seed, 0, n + 1));  // digest would pass the end
    XELCrypt other = XELKeys::Crypt(XELKeyId::ConfigLegacy);
    EXPECT_TRUE(f.VerifyChecksumWith(16, other, 1, 0, n));
    f.Close();
  }
  const std::string good = Slurp(P("cfg"));
  ASSERT_EQ(good.size(), content.size() + 16);
  XELCrypt crypt = XELKeys::Crypt(XELKeyId::ConfigCurrent);
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
    Spit(P("cfg"), bad);
    XELFile f;
    Bind(f, "cfg", 4, 3);
    EXPECT_TRUE(f.VerifyChecksumWith(16, crypt, 1, 0, f.FileSize() - 16)) << i;
  }
  Spit(P("cfg"), good);
  XELFile f;
  Bind(f, "cfg", 22, 3);  // another block size, the same digest
  EXPECT_FALSE(f.VerifyChecksumWith(16, crypt, 1, 0, f.FileSize() - 16));
  auto digest = f.ComputeChecksumWith(16, crypt, 1, 0, n);
  EXPECT_EQ(std::string(digest.begin(), digest.end()), good.substr(content.size()));
  // A range past the end is digested as zeros and ends.
  EXPECT_EQ(f.ComputeChecksumWith(16, crypt, 1, 0, n + 100).size(), 16u);
}

TEST_F(FileTest, IoErrorsThrowTheirLinesAndCloseStillReleasesTheHandle) {
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  struct Case {
    unsigned op;
    int line;
  } writeCases[] = {{win::FaultyFileSystem::kSeek, 186}, {win::FaultyFileSystem::kWrite, 190}};
  for (const auto& k : writeCases) {
    faults.Reset();
    XELFile f;
    Bind(f, "io", 4, 1);
    f.Write("data", 4, 0);
    faults.CountOnly(k.op);
    faults.FailCall(1);
    try {
      f.Flush();
      ADD_FAILURE() << "no error";
    } catch (const XELFileError& e) {
      EXPECT_EQ(e.Line(), k.line);
    }
    faults.CountOnly(win::FaultyFileSystem::kAll);
    faults.FailCall(0);
    f.Close();  // the block stayed dirty: the retry writes it
    EXPECT_EQ(Slurp(P("io")), "data");
  }
  Spit(P("io"), std::string(64, 'q'));
  struct Case2 {
    unsigned op;
    int line;
  } readCases[] = {{win::FaultyFileSystem::kSeek, 217}, {win::FaultyFileSystem::kRead, 221}};
  for (const auto& k : readCases) {
    faults.Reset();
    XELFile f;
    Bind(f, "io", 4, 1);
    faults.CountOnly(k.op);
    faults.FailCall(1);
    try {
      f.GetByte(20);
      ADD_FAILURE() << "no error";
    } catch (const XELFileError& e) {
      EXPECT_EQ(e.Line(), k.line);
    }
  }
  // A file whose size cannot be read is not taken for empty.
  faults.Reset();
  faults.CountOnly(win::FaultyFileSystem::kSeek);
  {
    XELFile g;
    auto h = win::Files().Open(P("io"), win::FileAccess::ReadWrite, win::FileDisposition::OpenExisting);
    faults.FailCall(1);
    try {
      g.Open(h, 4, 1);
      ADD_FAILURE() << "no error";
    } catch (const XELFileError& e) {
      EXPECT_EQ(e.Line(), 166);
    }
    EXPECT_FALSE(g.IsOpen());
    EXPECT_EQ(fcntl(static_cast<int>(h), F_GETFD), -1);  // closed
  }
  faults.Reset();
  faults.CountOnly(win::FaultyFileSystem::kAll);
  XELFile f;
  Bind(f, "io", 4, 1);
  f.Write("x", 1, 0);
  faults.FailCall(1, true);
  EXPECT_THROW(f.Close(), XELFileError);
  EXPECT_FALSE(f.IsOpen());
}

// Only written data needs the operating system's flush: a read-only session
// never syncs, a written one reports a failed sync.
TEST_F(FileTest, SyncOnlyAfterWritesAndItsFailureIsReported) {
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  faults.CountOnly(win::FaultyFileSystem::kSync);
  faults.FailCall(1, true);
  Spit(P("s"), "content");
  XELFile f;
  Bind(f, "s", 4, 2);
  EXPECT_EQ(f.GetByte(0), 'c');
  EXPECT_NO_THROW(f.Flush());
  EXPECT_NO_THROW(f.Close());
  Bind(f, "s", 4, 2);
  f.PutByte(0, 'C');
  try {
    f.Close();
    ADD_FAILURE() << "no error";
  } catch (const XELFileError& e) {
    EXPECT_EQ(e.Line(), 391);
  }
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(Slurp(P("s")), "Content");  // written back, only not synced
}

// The checksum step flushes the written blocks to the disk before it reads
// them for the digest; a file with nothing written needs no sync.
TEST_F(FileTest, ChecksumFlushesWrittenDataToTheDisk) {
  win::FaultyFileSystem counter;
  win::ScopedFileSystem use(counter);
  Spit(P("c"), "0123456789");
  XELFile f;
  Bind(f, "c", 4, 2);
  counter.Reset();
  counter.CountOnly(win::FaultyFileSystem::kSync);
  f.VerifyChecksum(16, 1, 0.25L, 0, 4);
  EXPECT_EQ(counter.Calls(), 0);
  f.PutByte(3, 'x');
  f.WriteChecksum(16, 1, 0.25L, 0, 10);
  EXPECT_GE(counter.Calls(), 1);
  const std::int64_t before = counter.Calls();
  f.PutByte(4, 'y');
  f.VerifyChecksum(16, 1, 0.25L, 0, 10);
  EXPECT_GT(counter.Calls(), before);
  f.Close();
}

int OpenDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

// A protected file written with a failure at every call in turn: either the
// operation reports the error, or the file is complete and verifies; the
// handle is released either way.
TEST_F(FileTest, ChecksummedWriteWithAFailureAtEveryCall) {
  win::FaultyFileSystem faults;
  faults.SkipSyncs(true);
  win::ScopedFileSystem use(faults);
  XELCrypt crypt = XELKeys::Crypt(XELKeyId::ConfigCurrent);
  std::string content(100, 'c');
  const int before = OpenDescriptors();
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    faults.Reset();
    faults.FailCall(n);
    bool threw = false;
    try {
      XELFile f;
      auto h = win::Files().Open(P("prot"), win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
      if (h == win::INVALID_HANDLE_VALUE) throw XELFileError(0);
      f.Open(h, 5, 2);
      f.Write(content.data(), 100, 0);
      f.WriteChecksumWith(16, crypt, 1, 0, 100);
      f.Close();
    } catch (const XELFileError&) {
      threw = true;
    }
    EXPECT_EQ(OpenDescriptors(), before);
    if (!threw) {
      faults.FailCall(0);
      XELFile f;
      f.Open(win::Files().Open(P("prot"), win::FileAccess::Read, win::FileDisposition::OpenExisting), 5, 2);
      EXPECT_EQ(f.FileSize(), 116);
      EXPECT_FALSE(f.VerifyChecksumWith(16, crypt, 1, 0, 100));
    }
    if (!faults.Fired()) break;
    ASSERT_LT(n, 200);
  }
}

// Any power cut while a file is written through the cache leaves the bytes
// written so far, a prefix of each write-back, and never garbage.
TEST_F(FileTest, PowerCutLeavesOnlyWrittenBytes) {
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  std::string data(100, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26);
  for (std::int64_t cut = 0; cut < 100; cut += 7) {
    faults.Reset();
    Spit(P("cut"), "");
    faults.CutAfterBytes(cut);
    XELFile f;
    Bind(f, "cut", 4, 2);
    // The cut shows as an error of a write-back: on eviction or at the close.
    EXPECT_THROW(
        {
          f.Write(data.data(), 100, 0);
          f.Close();
        },
        XELFileError);
    try {
      f.Close();  // when the write threw, the close fails too; either way the handle goes
    } catch (const XELFileError&) {
    }
    EXPECT_FALSE(f.IsOpen());
    std::string disk = Slurp(P("cut"));
    EXPECT_LE(disk.size(), 100u);
    for (std::size_t i = 0; i < disk.size(); ++i) {
      ASSERT_TRUE(disk[i] == data[i] || disk[i] == '\0') << cut << " " << i;
    }
  }
}

TEST(XELStream, ChunksAndReads) {
  XELStream s(8);
  std::uint8_t buf[32];
  EXPECT_EQ(s.Read(buf, 0, 4), 0);
  s.Write("01234567", 8);
  EXPECT_EQ(s.ChunkCount(), 1);
  s.Write("8", 1);
  EXPECT_EQ(s.ChunkCount(), 2);
  s.Write("9abcdefghijklmno", 16);
  EXPECT_EQ(s.Length(), 25);
  EXPECT_EQ(s.Read(buf, 25, 4), 0);
  EXPECT_EQ(s.Read(buf, 3, 20), 20);  // spans three chunks
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 20), "3456789abcdefghijklm");
  EXPECT_EQ(s.Read(buf, 22, 10), 3);
  EXPECT_EQ(s.Read(buf, 0, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "01");
  EXPECT_EQ(s.Read(buf, -1, 2), 0);
  s.Clear();
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.ChunkSize(), 8);
}

}  // namespace

namespace {

// Random operations against a plain byte string as the model: reads always
// see exactly what was written (zeros in gaps and past the end), whatever the
// block size, the number of blocks and the order of evictions, and the disk
// holds the model after the close.
class FileModelTest : public FileTest {};

TEST_F(FileModelTest, RandomOperationsMatchAPlainByteString) {
  win::FaultyFileSystem fast;
  fast.SkipSyncs(true);
  win::ScopedFileSystem use(fast);
  for (int seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const int bits = 3 + static_cast<int>(rng() % 3);
    const int count = 1 + static_cast<int>(rng() % 3);
    const std::string name = "model" + std::to_string(seed);
    std::string model(static_cast<std::size_t>(rng() % 40), '\0');
    for (auto& c : model) c = static_cast<char>('a' + rng() % 26);
    Spit(P(name), model);
    XELFile f;
    Bind(f, name, bits, count);
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
      const std::int64_t span = static_cast<std::int64_t>(model.size()) + 24;
      const std::int64_t at = static_cast<std::int64_t>(rng() % static_cast<unsigned>(span));
      const auto len = static_cast<std::int32_t>(1 + rng() % 40);
      switch (rng() % 7) {
        case 0:
        case 1: {
          std::string data(static_cast<std::size_t>(len), '\0');
          for (auto& c : data) c = static_cast<char>('A' + rng() % 26);
          f.Write(data.data(), len, at);
          if (model.size() < static_cast<std::size_t>(at + len)) model.resize(static_cast<std::size_t>(at + len), '\0');
          model.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(len), data);
          break;
        }
        case 2: {
          std::string got(static_cast<std::size_t>(len), '?');
          f.Read(got.data(), len, at);
          std::string want(static_cast<std::size_t>(len), '\0');
          for (std::int32_t i = 0; i < len; ++i) {
            if (static_cast<std::size_t>(at + i) < model.size())
              want[static_cast<std::size_t>(i)] = model[static_cast<std::size_t>(at + i)];
          }
          ASSERT_EQ(got, want);
          break;
        }
        case 3: {
          std::int32_t b = f.GetByte(at);
          std::int32_t want = static_cast<std::size_t>(at) < model.size()
                                  ? static_cast<unsigned char>(model[static_cast<std::size_t>(at)])
                                  : 256;
          ASSERT_EQ(b, want);
          break;
        }
        case 4:
          if (rng() % 4 == 0) {
            f.Truncate(at);
            if (static_cast<std::size_t>(at) < model.size()) model.resize(static_cast<std::size_t>(at));
          }
          break;
        case 5:
          if (rng() % 3 == 0) f.Flush();
          break;
        case 6:
          if (rng() % 8 == 0) {
            f.Close();
            ASSERT_EQ(Slurp(P(name)), model);
            Bind(f, name, bits, count);
          }
          break;
      }
      ASSERT_EQ(f.FileSize(), static_cast<std::int64_t>(model.size()));
    }
    f.Close();
    ASSERT_EQ(Slurp(P(name)), model);
  }
}

}  // namespace

namespace {

// Appends of any size and reads at any offset against a plain string.
TEST(XELStream, RandomAppendsAndReadsMatchAPlainString) {
  std::mt19937 rng(11);
  for (std::int32_t chunk : {1, 3, 8, 100}) {
    XELStream s(chunk);
    std::string model;
    for (int step = 0; step < 300; ++step) {
      if (rng() % 2 == 0) {
        std::string data(rng() % 30, '\0');
        for (auto& c : data) c = static_cast<char>(rng());
        s.Write(data.data(), static_cast<std::int32_t>(data.size()));
        model += data;
      } else {
        auto offset = static_cast<std::int32_t>(rng() % (model.size() + 5));
        auto count = static_cast<std::int32_t>(rng() % 40);
        std::string got(static_cast<std::size_t>(count), '?');
        std::int32_t n = s.Read(got.data(), offset, count);
        std::string want = static_cast<std::size_t>(offset) < model.size()
                               ? model.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count))
                               : std::string();
        ASSERT_EQ(n, static_cast<std::int32_t>(want.size()));
        ASSERT_EQ(got.substr(0, want.size()), want);
      }
      ASSERT_EQ(s.Length(), static_cast<std::int32_t>(model.size()));
      ASSERT_EQ(s.ChunkCount(), (s.Length() + chunk - 1) / chunk);
    }
  }
}

}  // namespace
