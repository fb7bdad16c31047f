// The bytes on disk: the directory's coding, the bzip2 rule, and one
// corrupt file for every check of the reader, each of which must give its
// error and never a crash.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <optional>

#include "container_test_util.h"
#include "win_file_fault.h"

using namespace containertest;
namespace F = XELContainerFormat;

namespace {

// Builds directories and whole container files in memory, breaks them in a chosen place and
// asserts which check stops the reader, told apart by the line number that the thrown
// XELContainerError carries. LineOf turns a call into that number, or into 0 when nothing is
// thrown; an exception of another type passes through to the test. The earlier tests call the
// coding functions directly. The ContainerCorrupt tests go through Forge, which seals cluster,
// directory and trailer with matching digests, and then Check, which opens and reads the result. A
// further group fails file calls while a container is being stored.
int LineOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const XELContainerError& e) {
    return e.Line();
  }
  return 0;
}

TEST(ContainerFormat, DirectoryRoundTripSharesFolderPrefixes) {
  F::Directory d;
  d.level = 7;
  d.freeRuns = {{100, 20}, {300, 5}};
  F::StreamRecord a{u"Images", u"a.png", 5, 0, true, {{false, {{16, 13}}}}};
  // 250,000 bytes at level 1 need three clusters of at most 100,000 each, and the parser refuses a
  // count that does not fit the size. The clusters hold two, no and one run, so the offsets below
  // also cover a cluster without any run.
  F::StreamRecord b{u"Images2", u"b.png", 250000,
                    1,          false,    {{true, {{29, 10}, {50, 3}}}, {false, {}}, {true, {{200, 7}}}}};
  F::StreamRecord c{u"images", u"c", 0, 9, false, {}};
  d.streams = {a, b, c};
  Bytes raw = F::BuildDirectory(d);
  // The second record shares "Images" (P = 6) and stores the suffix "2";
  // the third shares nothing: letter case is not ignored.
  std::size_t second = 13 + 32 + 19 + 2 * 5 + 2 * 6 + 1 + 16;
  // The first record starts at 45, after the 13-byte head and two 16-byte free runs, and takes 19
  // + 10 + 12 + 1 + 16 = 58 bytes, so this one starts at 103. Its shared length is at byte 14, its
  // suffix length at byte 16, and the name and then the suffix follow the 19-byte head.
  EXPECT_EQ(F::Get16(raw.data() + second + 14), 6);
  EXPECT_EQ(F::Get16(raw.data() + second + 16), 1);
  EXPECT_EQ(F::Get16(raw.data() + second + 19 + 10), u'2');
  // All cluster bytes of a record come before its runs: three bytes, then 2 + 0 + 1 runs of 16
  // bytes. That puts the third record at 103 + 82 = 185.
  std::size_t third = second + 19 + 10 + 2 + 3 * 1 + 3 * 16;
  EXPECT_EQ(F::Get16(raw.data() + third + 14), 0);
  EXPECT_EQ(raw[second + 18], 1);      // level 1, not secured
  EXPECT_EQ(raw[13 + 32 + 18], 0x80);  // level 0, secured
  F::Directory back = F::ParseDirectory(raw.data(), static_cast<std::uint32_t>(raw.size()));
  EXPECT_EQ(back.level, 7);
  ASSERT_EQ(back.streams.size(), 3u);
  EXPECT_EQ(back.streams[1].folder, u"Images2");
  EXPECT_EQ(back.streams[2].folder, u"images");
  EXPECT_EQ(back.streams[1].clusters[0].runs[1].offset, 50u);
  EXPECT_TRUE(back.streams[1].clusters[2].compressed);
  // Coding the parsed directory again must give the same bytes, which also covers the fields not
  // compared one by one above, such as the free runs.
  EXPECT_EQ(F::BuildDirectory(back), raw);
}

TEST(ContainerFormat, NamesAreCutAtTheirFirstNul) {
  F::Directory d;
  d.streams = {F::StreamRecord{u"Fo", u"Name", 0, 1, false, {}}};
  Bytes raw = F::BuildDirectory(d);
  // Without free runs the only record starts at 13 and its name at 32, so the third UTF-16 unit is
  // bytes 36 and 37. The stored name length stays 4: the parser must still step over all four
  // units to find the folder, even though it keeps just two.
  raw[13 + 19 + 4] = 0;  // third unit of the name
  raw[13 + 19 + 5] = 0;
  F::Directory back = F::ParseDirectory(raw.data(), static_cast<std::uint32_t>(raw.size()));
  EXPECT_EQ(back.streams[0].name, u"Na");
  EXPECT_EQ(back.streams[0].folder, u"Fo");
}

TEST(ContainerFormat, CompressionIsKeptOnlyWhenSmaller) {
  Bytes text = Text(50000), noise = Noise(50000), out;
  // The result tells the caller how to store the block: 1 means that the output holds a smaller
  // compressed form, 0 that the input is to be stored raw. The 8 is the length of the digest that
  // is added to a stored block.
  EXPECT_EQ(F::Compress(text.data(), 50000, 0, 8, out), 0);  // level 0: always raw
  EXPECT_EQ(F::Compress(noise.data(), 50000, 9, 8, out), 0);
  ASSERT_EQ(F::Compress(text.data(), 50000, 1, 8, out), 1);
  EXPECT_LT(out.size(), 50000u);
  Bytes back(50000);
  EXPECT_TRUE(F::Decompress(out.data(), static_cast<std::uint32_t>(out.size()), back.data(), 50000));
  EXPECT_EQ(back, text);
  // Any other length than the expected one is a failure, and nothing is
  // written past the room given.
  Bytes small(49999 + 16, 0xAB);
  EXPECT_FALSE(F::Decompress(out.data(), static_cast<std::uint32_t>(out.size()), small.data(), 49999));
  EXPECT_EQ(small[49999], 0xAB);
  // One byte more than the block holds: a short result has to fail as well, or the end of the
  // buffer would pass for data.
  Bytes large(50001);
  EXPECT_FALSE(F::Decompress(out.data(), static_cast<std::uint32_t>(out.size()), large.data(), 50001));
}

// A worker codes into room it keeps: the block it hands on is the one made
// without that room, sized to its bytes plus the salt and digest a store
// appends, not to the whole cluster's room.
TEST(ContainerFormat, CoderMemoryMakesTheSameBlocksAtTheirSize) {
  // 300,000 bytes exceed the bzip2 block size at levels 1 and 2 (100,000 and 200,000) but fit into
  // one block at level 9 (900,000), so the kept room has to serve different sizes in turn.
  const Bytes text = Text(300000), noise = Noise(300000);
  F::CoderMemory memory;
  for (int level : {1, 2, 9}) {
    SCOPED_TRACE(level);
    for (int round = 0; round < 2; ++round) {  // the second round reuses the room
      Bytes alone, kept;
      ASSERT_EQ(F::Compress(text.data(), 300000, static_cast<std::uint8_t>(level), 8, alone), 1);
      ASSERT_EQ(F::Compress(text.data(), 300000, static_cast<std::uint8_t>(level), 8, kept, &memory), 1);
      EXPECT_EQ(kept, alone);
      // The lower bound lets a store append salt and digest without a new allocation; the upper
      // bound catches a block that still owns room for the whole cluster.
      EXPECT_GE(kept.capacity(), kept.size() + F::kSaltLength + 8);
      EXPECT_LT(kept.capacity(), kept.size() + 1024);
      Bytes noiseOut;
      EXPECT_EQ(F::Compress(noise.data(), 300000, static_cast<std::uint8_t>(level), 8, noiseOut, &memory), 0);
    }
  }
  memory.Release();
  EXPECT_TRUE(memory.Empty());
}

TEST(ContainerFormat, ThreadCoderMemoryLastsItsScopeAndLeavesAWorkersAlone) {
  EXPECT_EQ(XELThreadCoderMemory::Current(), nullptr);
  {
    const XELThreadCoderMemory outer;
    F::CoderMemory* const memory = XELThreadCoderMemory::Current();
    ASSERT_NE(memory, nullptr);
    {
      // The inner scope must neither replace the outer memory nor take it away when it ends, since
      // the outer user may still hold the pointer. The checks inside and after this block cover
      // both.
      const XELThreadCoderMemory inner;  // a thread that has one keeps it
      EXPECT_EQ(XELThreadCoderMemory::Current(), memory);
    }
    EXPECT_EQ(XELThreadCoderMemory::Current(), memory);
    // The same memory serves coding and then decoding, so whatever the coder leaves in it must not
    // disturb the decoder.
    const Bytes text = Text(200000);
    Bytes out;
    ASSERT_EQ(F::Compress(text.data(), 200000, 2, 8, out, memory), 1);
    Bytes back(200000);
    EXPECT_TRUE(F::Decompress(out.data(), static_cast<std::uint32_t>(out.size()), back.data(), 200000, memory));
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(XELThreadCoderMemory::Current(), nullptr);
}

// Raw directories that break one rule each.
TEST(ContainerFormat, ParserRejectsEveryBrokenLength) {
  F::Directory d;
  d.freeRuns = {{1000, 10}};
  d.streams = {F::StreamRecord{u"F", u"Name", 10, 1, false, {{false, {{16, 18}}}}},
               F::StreamRecord{u"F", u"Other", 0, 1, false, {}}};
  // The edits below each start from this valid directory, and the check after it makes sure that
  // an error comes from the edit and not from the starting bytes.
  const Bytes good = F::BuildDirectory(d);
  ASSERT_NO_THROW(F::ParseDirectory(good.data(), static_cast<std::uint32_t>(good.size())));
  // Numbers are little-endian, so an edit of a field's last byte makes it huge. From the record's
  // start, the size is at 0, the cluster count at 8, the name length at 12, the shared prefix at
  // 14 and the level at 18. Setting byte 13 to 0x70, for example, turns a name length of 4 into
  // 0x7004, or 28,676 units, far past the end.
  const std::size_t rec = 13 + 16;  // first stream record
  // After the 19-byte head come four name units (8 bytes) and one folder unit (2 bytes), so the
  // cluster byte is at 29 + 29 = 58. Cutting the directory to that length makes it the first byte
  // missing.
  const std::size_t clusterByte = rec + 19 + 8 + 2;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> edit;
    int line;
  } cases[] = {
      {"shorter than its head", [](Bytes& b) { b.resize(12); }, kLineDirShort},
      {"wrong magic", [](Bytes& b) { b[3] = '2'; }, kLineDirMagic},
      {"free runs past the end", [](Bytes& b) { b[4] = 200; }, kLineDirFreeRuns},
      {"a huge free-run count", [](Bytes& b) { b[7] = 0xFF; }, kLineDirFreeRuns},
      {"one stream too many", [](Bytes& b) { b[8] = 3; }, kLineDirStreamHead},
      {"a huge stream count", [](Bytes& b) { b[11] = 0x7F; }, kLineDirStreamHead},
      {"name past the end", [=](Bytes& b) { b[rec + 13] = 0x70; }, kLineDirNames},
      {"shared prefix longer than the last folder", [=](Bytes& b) { b[rec + 14] = 1; }, kLineDirNames},
      {"level 10", [=](Bytes& b) { b[rec + 18] = 10; }, kLineDirLevel},
      {"a huge cluster count", [=](Bytes& b) { b[rec + 11] = 0x40; }, kLineDirClusterByte},
      {"cluster count below the size", [=](Bytes& b) { b[rec + 2] = 0x10; }, kLineDirClusterCount},
      {"cluster count above the size", [=](Bytes& b) { b[rec] = 0; }, kLineDirClusterCount},
      {"cluster byte past the end", [=](Bytes& b) { b.resize(clusterByte); }, kLineDirClusterByte},
      {"cluster runs past the end", [=](Bytes& b) { b[clusterByte] = 0x7F; }, kLineDirClusterRuns},
  };
  // The expected lines also fix the order of the checks: a huge cluster count must fail for its
  // missing cluster bytes before it is compared with the size. Setting byte 2 of the size to 0x10
  // gives 1,048,586 bytes, which need eleven level-1 clusters where one is stored.
  for (const Case& c : cases) {
    Bytes b = good;
    c.edit(b);
    EXPECT_EQ(LineOf([&] { F::ParseDirectory(b.data(), static_cast<std::uint32_t>(b.size())); }), c.line) << c.what;
  }
}

TEST(ContainerFormat, LayoutRejectsRunsOutsideOrOverlapping) {
  auto with = [](std::vector<F::Run> free, std::vector<F::Run> runs) {
    F::Directory d;
    d.freeRuns = std::move(free);
    F::StreamRecord s{u"", u"S", 1, 1, false, {{false, std::move(runs)}}};
    d.streams = {s};
    return d;
  };
  // The data area is 16 up to but not including 70. Runs may touch, as the free run 16 to 20 and
  // the cluster run from 20 do, may leave a gap, as 50 to 60 does, and may end exactly at 70.
  EXPECT_NO_THROW(F::CheckLayout(with({{16, 4}}, {{20, 30}, {60, 10}}), 16, 70));
  struct Case {
    const char* what;
    F::Directory d;
  } cases[] = {
      {"before the start", with({}, {{10, 10}})},
      {"past the data end", with({}, {{60, 11}})},
      {"empty run", with({}, {{20, 0}})},
      {"offset overflow", with({}, {{~0ull - 2, 8}})},
      {"two runs overlap", with({}, {{20, 30}, {49, 5}})},
      {"a free run overlaps a cluster", with({{40, 4}}, {{20, 30}})},
      {"runs out of order", with({}, {{40, 5}, {20, 5}})},
  };
  // The overflow case starts at 2^64 - 3, so its offset plus 8 wraps round to 5 and would look
  // like an end inside the data; the check has to hold without trusting that sum. The last case
  // overlaps nothing: runs of one cluster must also ascend.
  for (const Case& c : cases) EXPECT_EQ(LineOf([&] { F::CheckLayout(c.d, 16, 70); }), kLineLayoutRun) << c.what;
}

// Whole files, forged with the tests' digest seed: a signature, one raw
// cluster of stream "S" at offset 16, the directory and the trailer.
class ContainerCorrupt : public ::testing::Test {
 protected:
  ContainerCorrupt() { digest_.SetSeed(kSeed); }

  // Appends the digest to a payload, as each block of an unsecured container has it. With correct
  // digests a forged field gets past the digest check and reaches the later check that a case is
  // about.
  Bytes Seal(Bytes payload) {
    // Works on a copy, so that the seeded digest_ stays as it was for the next block.
    XELCrypt d = digest_;
    d.Begin(kDigest, 1);
    d.AddData(payload.data(), static_cast<std::int64_t>(payload.size()));
    Bytes tag = d.End();
    payload.insert(payload.end(), tag.begin(), tag.end());
    return payload;
  }

  struct Shape {
    Bytes cluster = Text(50);
    std::uint64_t size = 50;
    bool compressed = false;
    // The 50 payload bytes plus the 8-byte digest, directly after the 16-byte signature. A test
    // that changes the cluster's length must change this run too, or the digest is looked for in
    // the wrong place.
    std::vector<F::Run> runs = {{16, 58}};
    std::vector<F::Run> freeRuns;
    std::optional<Bytes> rawDirectory;  // replaces the built one
    // The trailer's raw length: 0 says that the directory is stored as it is, another value is the
    // length it should have once decompressed.
    std::uint32_t rawField = 0;
    bool packDirectory = false;
    // Replaces the directory length in the trailer, which otherwise counts the sealed directory
    // with its digest.
    std::optional<std::uint32_t> storedField;
    char trailerMagic = '1';
  };

  // With the default Shape the cluster ends at 74, the directory takes 51 + 8 bytes and the
  // trailer 20 + 8, for 161 bytes in all. The reader starts from the end, so the trailer has to be
  // the last thing in the file.
  Bytes Forge(const Shape& s) {
    Bytes file(kSignature.begin(), kSignature.end());
    Bytes cluster = Seal(s.cluster);
    file.insert(file.end(), cluster.begin(), cluster.end());
    F::Directory d;
    d.level = 1;
    d.freeRuns = s.freeRuns;
    d.streams = {F::StreamRecord{u"", u"S", s.size, 1, false, {{s.compressed, s.runs}}}};
    Bytes raw = s.rawDirectory ? *s.rawDirectory : F::BuildDirectory(d);
    std::uint32_t rawField = s.rawField;
    if (s.packDirectory) {
      // Small directories never get smaller; pack this one anyway.
      Bytes packed(raw.size() + 600);
      unsigned int length = static_cast<unsigned int>(packed.size());
      EXPECT_EQ(
          BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length, reinterpret_cast<char*>(raw.data()),
                                   static_cast<unsigned int>(raw.size()), 1, 0, 30),
          BZ_OK);
      packed.resize(length);
      raw = packed;
    }
    Bytes dir = Seal(raw);
    file.insert(file.end(), dir.begin(), dir.end());
    Bytes record;
    F::PutTrailer(record, {s.storedField ? *s.storedField : static_cast<std::uint32_t>(dir.size()), rawField, 16});
    // Changed before the trailer is sealed, so its digest matches and the magic itself is what
    // gets refused.
    record[3] = static_cast<std::uint8_t>(s.trailerMagic);
    Bytes trailer = Seal(record);
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
  }

  // The line of the first error of opening the file and reading its streams.
  int Check(const Bytes& file, unsigned failOps = 0, std::int64_t failCall = 0) {
    std::string path = dir_.File("c.qlb");
    // Written before the faulty file system is in place, so that the calls counted below are those
    // of the reader.
    WriteFile(path, file);
    win::FaultyFileSystem faults;
    win::ScopedFileSystem use(faults);
    if (failOps != 0) {
      faults.CountOnly(failOps);
      faults.FailCall(failCall);
    }
    // Opening finds faults in the trailer, the directory and the layout, but a bad cluster shows
    // up just when its stream is read, hence the call of All.
    return LineOf([&] {
      Box b(false);
      b.Open(path, true);
      b.All();
    });
  }

  TempDir dir_;
  XELCrypt digest_;
};

TEST_F(ContainerCorrupt, EveryReadingCheckGivesItsError) {
  const Bytes good = Forge({});
  ASSERT_EQ(Check(good), 0);
  {
    Box b(false);
    WriteFile(dir_.File("g.qlb"), good);
    b.Open(dir_.File("g.qlb"), true);
    EXPECT_EQ(b.Get(u"S"), Text(50));
  }
  auto shape = [](auto edit) {
    Shape s;
    edit(s);
    return s;
  };
  // Counts from the end of the file, where the trailer block is the last 28 bytes: 20 hits the
  // trailer, 40 lands in the directory before it. The digests are left as they were, so they no
  // longer match.
  auto flip = [&](std::size_t from_end) {
    Bytes b = good;
    b[b.size() - from_end] ^= 0x20;
    return b;
  };
  // A read goes trailer, directory, cluster, with one seek and one read each. Call 1 therefore
  // belongs to the trailer and call 3 to the cluster.
  const unsigned kSeek = win::FaultyFileSystem::kSeek, kRead = win::FaultyFileSystem::kRead;
  struct Case {
    const char* what;
    Bytes file;
    int line;
    unsigned failOps = 0;
    std::int64_t failCall = 0;
  } cases[] = {
      {"file shorter than a trailer", Bytes(good.begin(), good.begin() + 20), kLineBlockNegative},
      {"empty file", Bytes{}, kLineBlockNegative},
      {"seek to the trailer fails", good, kLineBlockSeek, kSeek, 1},
      {"trailer read fails", good, kLineBlockShortRead, kRead, 1},
      {"trailer digest", flip(20), kLineBlockDigest},
      {"trailer magic", Forge(shape([](Shape& s) { s.trailerMagic = '2'; })), kLineTrailerMagic},
      {"directory length below its digest", Forge(shape([](Shape& s) { s.storedField = 7; })), kLineTrailerBad},
      {"directory length past the start", Forge(shape([](Shape& s) { s.storedField = 5000; })), kLineTrailerBad},
      {"directory digest", flip(40), kLineBlockDigest},
      {"raw directory claimed compressed", Forge(shape([](Shape& s) { s.rawField = 64; })), kLineDirDecompress},
      {"compressed directory of another length",
       Forge(shape([](Shape& s) { s.packDirectory = true, s.rawField = 40; })), kLineDirDecompress},
      {"compressed directory claims 4 GB",
       Forge(shape([](Shape& s) { s.packDirectory = true, s.rawField = 0xFFFFFFF0u; })), kLineDirDecompress},
      {"raw directory too short", Forge(shape([](Shape& s) {
         s.rawDirectory = Bytes{'X', 'E', 'L', '1'};
       })),
       kLineDirShort},
      {"directory magic",
       Forge(shape([](Shape& s) { s.rawDirectory = Bytes{'X', 'E', 'L', '2', 0, 0, 0, 0, 0, 0, 0, 0, 1}; })),
       kLineDirMagic},
      {"free runs past the directory",
       Forge(shape([](Shape& s) { s.rawDirectory = Bytes{'X', 'E', 'L', '1', 1, 0, 0, 0, 0, 0, 0, 0, 1}; })),
       kLineDirFreeRuns},
      {"stream head past the directory",
       Forge(shape([](Shape& s) { s.rawDirectory = Bytes{'X', 'E', 'L', '1', 0, 0, 0, 0, 1, 0, 0, 0, 1, 5}; })),
       kLineDirStreamHead},
      {"cluster runs outside the data", Forge(shape([](Shape& s) {
         s.runs = {{16, 5000}};
       })),
       kLineLayoutRun},
      {"free run over a cluster", Forge(shape([](Shape& s) {
         s.freeRuns = {{20, 4}};
       })),
       kLineLayoutRun},
      {"cluster seek fails", good, kLineClusterSeek, kSeek, 3},
      {"cluster read fails", good, kLineClusterRead, kRead, 3},
      {"cluster shorter than its digest", Forge(shape([](Shape& s) {
         s.runs = {{16, 8}}, s.freeRuns = {{24, 50}};
       })),
       kLineClusterShort},
      {"cluster digest",
       [&] {
         // Byte 20 lies in the cluster's payload, which starts at 16. Directory and trailer stay
         // whole, so the file opens and the error comes from reading the stream.
         Bytes b = good;
         b[20] ^= 1;
         return b;
       }(),
       kLineClusterDigest},
      {"raw cluster shorter than its range", Forge(shape([](Shape& s) { s.size = 60; })), kLineClusterDecompress},
      {"raw cluster longer than its range", Forge(shape([](Shape& s) { s.size = 40; })), kLineClusterDecompress},
      {"raw cluster claimed compressed", Forge(shape([](Shape& s) { s.compressed = true; })), kLineClusterDecompress},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.file, c.failOps, c.failCall), c.line) << c.what;
}

TEST_F(ContainerCorrupt, ClusterLargerThanItsStreamClusterIsRefused) {
  // 100,001 raw bytes cannot be a level-1 cluster: refused before anything
  // is allocated or copied.
  Shape s;
  s.cluster = Text(100001);
  s.size = 100000;
  // 100,001 payload bytes and the 8-byte digest. The run and the digest are right, which leaves
  // the length as the one thing to refuse.
  s.runs = {{16, 100009}};
  EXPECT_EQ(Check(Forge(s)), kLineClusterDecompress);
  // A compressed cluster that inflates past its range is refused too.
  Bytes big = Text(100000), packed;
  // Packed from 100,000 bytes while the stream claims 99,999, so the decoder meets one byte too
  // many.
  ASSERT_EQ(F::Compress(big.data(), 100000, 1, 8, packed), 1);
  Shape z;
  z.cluster = packed;
  z.size = 99999;
  z.compressed = true;
  z.runs = {{16, packed.size() + 8}};
  EXPECT_EQ(Check(Forge(z)), kLineClusterDecompress);
}

TEST_F(ContainerCorrupt, DuplicateStreamsAreRefused) {
  F::Directory d;
  d.level = 1;
  // Both records are well formed and empty, so the repeated pair of folder and name is the one
  // thing wrong.
  d.streams = {F::StreamRecord{u"", u"S", 0, 1, false, {}}, F::StreamRecord{u"", u"S", 0, 1, false, {}}};
  Shape s;
  s.rawDirectory = F::BuildDirectory(d);
  EXPECT_EQ(Check(Forge(s)), kLineDirDuplicate);
}

TEST(ContainerWriteErrors, LevelAboveNineAndAClosedHostAreRefused) {
  TempDir dir;
  Box b(false);
  EXPECT_EQ(LineOf([&] { b.Create(dir.File("l.qlb"), 10); }), kLineCreateLevel);
  // The same Box is used again: a refused level must leave the container able to create a book.
  b.Create(dir.File("h.qlb"), 1);
  EXPECT_EQ(LineOf([&] { b.c.CreateFile(u"S", u"", 10, nullptr); }), kLineCreateLevel);
  XELContainerOpenedFile* f = b.c.CreateFile(u"S", u"", 1, nullptr);
  // The bytes stay in memory until CloseFile stores the cluster, which is why the missing host is
  // noticed there and not here.
  f->Write(Text(1000).data(), 1000, 0);
  // A container whose host went away cannot store its clusters.
  win::FileHandle host = b.c.Host();
  b.c.SetHostName(win::INVALID_HANDLE_VALUE, u"");
  EXPECT_EQ(LineOf([&] { b.c.CloseFile(f); }), kLineStoreClosed);
  // The handle was swapped out, not closed. It goes back in so that the Box has its host again
  // when it is torn down.
  b.c.SetHostName(host, u"");
}

// Errors of writing: a failing host at each step of a flush.
TEST(ContainerWriteErrors, FailedCallsOfAFlushGiveTheirErrors) {
  TempDir dir;
  std::string path = dir.File("w.qlb");
  const unsigned kSeek = win::FaultyFileSystem::kSeek, kWrite = win::FaultyFileSystem::kWrite,
                 kOpen = win::FaultyFileSystem::kOpen, kSync = win::FaultyFileSystem::kSync;
  struct Case {
    const char* what;
    unsigned ops;
    std::int64_t call;
    int line;
  } cases[] = {
      {"seek to a cluster run", kSeek, 1, kLineStoreSeek},  {"cluster write, and the reopen", kWrite | kOpen, 1, 0},
      {"seek to the directory", kSeek, 2, kLineFlushSeek},  {"directory write", kWrite, 2, kLineFlushDirWrite},
      {"trailer write", kWrite, 3, kLineFlushTrailerWrite}, {"sync", kSync, 1, kLineFlushSync},
  };
  for (const Case& c : cases) {
    // Declared before the fault objects and so destroyed after them: the container closes on the
    // working file system again.
    Box b(false);
    b.Create(path, 1);
    XELContainerOpenedFile* f = b.c.CreateFile(u"S", u"", 1, nullptr);
    Bytes data = Text(1000);
    f->Write(data.data(), 1000, 0);
    // Put in place after the create and the write, so that call 1 is the first one made by
    // CloseFile or Flush. The cluster is stored first, then the directory, then the trailer, which
    // gives writes 1, 2 and 3.
    win::FaultyFileSystem faults;
    win::ScopedFileSystem use(faults);
    faults.CountOnly(c.ops);
    // A line of 0 marks the case in which the failure lasts: the write and the attempt to open the
    // file again must both fail before the store gives up with kLineStoreWrite. The other cases
    // fail a single call.
    faults.FailCall(c.call, /*sticky*/ c.line == 0);
    int line = LineOf([&] {
      b.c.CloseFile(f);
      b.c.Flush();
    });
    EXPECT_EQ(line, c.line == 0 ? kLineStoreWrite : c.line) << c.what;
  }
}

}  // namespace

namespace {

// A cluster whose payload the bzip2 program wrote (see
// tests/fixtures/container/README.md) decodes like one of our own.
TEST_F(ContainerCorrupt, ClusterFromTheBzip2ProgramDecodes) {
  Bytes packed = ReadFile(std::string(XEL_TEST_DATA) + "/fixtures/container/chapter.txt.bz2");
  ASSERT_GT(packed.size(), 100u);
  std::string text;
  // This must give the fixture's text byte for byte. The lines add up to 56,893 bytes, which fit
  // into one level-1 cluster, as Forge writes just one.
  for (int i = 1; i <= 2000; ++i) text += std::to_string(i) + " the reader turns a page\n";
  Shape s;
  s.cluster = packed;
  s.size = text.size();
  s.compressed = true;
  // The run is sized from the fixture itself, plus the 8-byte digest that Seal adds.
  s.runs = {{16, packed.size() + 8}};
  std::string path = dir_.File("bz.qlb");
  WriteFile(path, Forge(s));
  Box b(false);
  b.Open(path, true);
  EXPECT_EQ(b.Get(u"S"), Bytes(text.begin(), text.end()));
  // One byte less than the stream holds is a failure, not a short stream.
  s.size = text.size() - 1;
  EXPECT_EQ(Check(Forge(s)), kLineClusterDecompress);
}

}  // namespace
