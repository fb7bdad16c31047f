// Long streams are compressed and decoded on a pool of workers: the host
// file must be the same byte for byte as with one worker, reads must give
// the same bytes and the same errors, and a failed write must leave no book.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "XELKeys.h"
#include "XEL_BookWrite.h"
#include "XEL_Files.h"
#include "XEL_PremadeBlocks.h"
#include "container_test_util.h"
#include "win_file_fault.h"

namespace {

using namespace containertest;

XELMem MemOf(const Bytes& bytes) {
  XELMem mem(static_cast<std::uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), mem.Data());
  return mem;
}

// Sets the pool size of the containers made in its scope.
class Workers {
 public:
  explicit Workers(std::uint32_t n) { XELContainer::SetDefaultWorkers(n); }
  ~Workers() { XELContainer::SetDefaultWorkers(0); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
};

// Secured blocks end in a salt from the clock; a fixed one makes two writes
// comparable.
class FixedSalt {
 public:
  FixedSalt() {
    XELContainer::SetSaltSource([](std::uint8_t* salt) {
      for (int i = 0; i < 8; ++i) salt[i] = static_cast<std::uint8_t>(0x5A + i);
    });
  }
  ~FixedSalt() { XELContainer::SetSaltSource(nullptr); }
  FixedSalt(const FixedSalt&) = delete;
  FixedSalt& operator=(const FixedSalt&) = delete;
};

struct Case {
  bool secured;
  std::uint8_t level;
  std::uint32_t cache;  // a small cache stores clusters while the stream is still written
};

class ContainerParallel : public ::testing::TestWithParam<Case> {
 protected:
  // The streams of a book: text, original, pictures (noise: stored raw),
  // and a short one that never reaches the pool.
  static Streams Content(std::uint8_t level) {
    const std::size_t C = std::max<std::size_t>(level, 1) * 100000;
    return {{{u"", u"Text"}, Text(C * 7 / 2, 3)},
            {{u"", u"Original"}, Text(C * 4 + 17, 4)},
            {{u"", u"Pictures"}, Noise(C * 3 + 5, 5)},
            {{u"", u"Info"}, Text(1000, 6)}};
  }

  // With workers 0 the count set by the caller stays (writes on two
  // threads at once).
  Bytes Write(const std::string& path, std::uint32_t workers) {
    const Case& k = GetParam();
    std::optional<Workers> use;
    if (workers != 0) use.emplace(workers);
    Box box(k.secured);
    box.Create(path, k.level, k.cache);
    for (const auto& [key, data] : Content(k.level)) {
      XELContainerOpenedFile* f = box.c.CreateFile(key.second, key.first, k.level, box.security);
      // In pieces, as the book builder writes, so that clusters fill one by one.
      for (std::size_t at = 0; at < data.size(); at += 65536) {
        auto n = static_cast<std::int32_t>(std::min<std::size_t>(65536, data.size() - at));
        f->Write(data.data() + at, n, static_cast<std::int64_t>(at));
      }
      box.c.CloseFile(f);
    }
    box.c.Close();
    return ReadFile(path);
  }

  Streams Read(const std::string& path, std::uint32_t workers) {
    std::optional<Workers> use;
    if (workers != 0) use.emplace(workers);
    Box box(GetParam().secured);
    box.Open(path, true, GetParam().cache);
    return box.All();
  }

  TempDir dir_;
};

TEST_P(ContainerParallel, SameFileAndSameBytesWithOneFourAndEightWorkers) {
  FixedSalt salt;
  const Bytes one = Write(dir_.File("one.qlb"), 1);
  const Bytes four = Write(dir_.File("four.qlb"), 4);
  ASSERT_EQ(one.size(), four.size());
  EXPECT_TRUE(one == four) << "the files differ";
  const Streams expected = Content(GetParam().level);
  EXPECT_TRUE(Read(dir_.File("four.qlb"), 4) == expected);
  EXPECT_TRUE(Read(dir_.File("four.qlb"), 1) == expected);
  // Eight workers: at level 9 the coders run on a pool of four of them
  // while reads decode on all eight.
  const Bytes eight = Write(dir_.File("eight.qlb"), 8);
  EXPECT_TRUE(one == eight) << "the files differ";
  EXPECT_TRUE(Read(dir_.File("eight.qlb"), 8) == expected);
}

TEST_P(ContainerParallel, ACorruptClusterFailsTheSameWayWithFourWorkers) {
  // Damage a byte inside the first cluster of "Original" (decoded on the
  // pool since a whole read is announced) or the third (read ahead once the
  // first two are read).
  for (std::uint32_t cluster : {0u, 2u}) {
    const std::string path = dir_.File("bad" + std::to_string(cluster) + ".qlb");
    Write(path, 1);
    std::uint64_t at = 0;
    {
      Box box(GetParam().secured);
      box.Open(path, true);
      XELContainerFile* f = box.c.FindFile(u"Original", u"");
      ASSERT_NE(f, nullptr);
      ASSERT_GE(f->ClusterCount(), 3u);
      at = f->Cluster(cluster).Runs().front().start + 5;
    }
    Bytes bytes = ReadFile(path);
    bytes[at] ^= 0x55;
    WriteFile(path, bytes);
    auto lineOf = [&](std::uint32_t workers) {
      Workers use(workers);
      Box box(GetParam().secured);
      box.Open(path, true);
      try {
        box.Get(u"Original");
      } catch (const XELContainerError& e) {
        return e.Line();
      }
      return 0;
    };
    const int one = lineOf(1);
    EXPECT_NE(one, 0) << cluster;
    EXPECT_EQ(lineOf(4), one) << cluster;
  }
}

// A read announced from the first cluster (a copy, a search) decodes every
// cluster ahead, the first one too; one that stops early and closes the
// stream leaves nothing behind that a later read would see.
TEST_P(ContainerParallel, AnAnnouncedReadGivesTheSameBytesAndMayStopEarly) {
  const std::string path = dir_.File("through.qlb");
  Write(path, 1);
  const Streams expected = Content(GetParam().level);
  const Bytes& original = expected.at({u"", u"Original"});
  Workers use(4);
  Box box(GetParam().secured);
  box.Open(path, true, GetParam().cache);
  XELContainerOpenedFile* f = box.c.OpenFile(u"Original", u"", box.security);
  const std::uint32_t chunk = f->File()->ClusterSize();
  f->ExpectReadThrough();
  Bytes first(chunk);
  f->Read(first.data(), static_cast<std::int32_t>(chunk), 0);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), original.begin()));
  box.c.CloseFile(f);
  f = box.c.OpenFile(u"Original", u"", box.security);
  f->ExpectReadThrough();
  Bytes back(original.size());
  for (std::size_t at = 0; at < back.size(); at += chunk) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(chunk, back.size() - at));
    f->Read(back.data() + at, n, static_cast<std::int64_t>(at));
  }
  box.c.CloseFile(f);
  EXPECT_TRUE(back == original);
  EXPECT_TRUE(box.All() == expected);
}

// The workers are the process's: books written and read on two threads at
// once share them, and each gets its own bytes (a close waits for its own
// jobs only, a worker's coder memory serves whichever book comes next).
TEST_P(ContainerParallel, TwoBooksAtOnceShareTheWorkers) {
  FixedSalt salt;
  const Bytes reference = Write(dir_.File("reference.qlb"), 1);
  const Streams expected = Content(GetParam().level);
  Workers use(4);
  // Short clusters give more hand-offs for the same time.
  const int rounds = GetParam().level == 1 ? 3 : 1;
  for (int round = 0; round < rounds; ++round) {
    const std::string path = dir_.File("both" + std::to_string(round) + ".qlb");
    Bytes written;
    Streams read;
    std::thread writer([&] { written = Write(path, 0); });
    std::thread reader([&] { read = Read(dir_.File("reference.qlb"), 0); });
    writer.join();
    reader.join();
    EXPECT_TRUE(written == reference) << round;
    EXPECT_TRUE(read == expected) << round;
  }
}

// A process forked after the workers started (as the memory-limit tests
// do) has none of their threads: its writes and reads still finish, on
// workers of its own, and give the same file.
TEST_P(ContainerParallel, AForkedChildWritesWithWorkersOfItsOwn) {
  FixedSalt salt;
  const Bytes reference = Write(dir_.File("parent.qlb"), 4);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(120);  // a child left waiting on a worker that is not there ends here
    const bool same =
        Write(dir_.File("child.qlb"), 4) == reference && Read(dir_.File("child.qlb"), 4) == Content(GetParam().level);
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

TEST_P(ContainerParallel, OriginalBlocksCodedAheadGiveTheSameFile) {
  // The original's bytes premade as an import does while it analyses the
  // text; a second set made from bytes that changed since (one byte in the
  // second cluster, as when the file is written meanwhile) and one at
  // another level must be passed over.
  FixedSalt salt;
  const std::uint8_t level = GetParam().level;
  const Bytes original = Content(level).at({u"", u"Original"});
  const Bytes one = Write(dir_.File("one.qlb"), 1);
  Bytes changed = original;
  changed[std::max<std::size_t>(level, 1) * 100000 + 7] ^= 0x20;
  const XELPremadeBlocks stale(MemOf(changed), level, 4);
  const XELPremadeBlocks otherLevel(MemOf(original), level == 1 ? 9 : 1, 4);
  XELPremadeBlocks premade(MemOf(original), level, 4);
  premade.Finish();
  const Bytes four = Write(dir_.File("four.qlb"), 4);
  ASSERT_EQ(one.size(), four.size());
  EXPECT_TRUE(one == four) << "the files differ";
  EXPECT_TRUE(Read(dir_.File("four.qlb"), 4) == Content(level));
}

TEST_P(ContainerParallel, ClosesThatGoOnAtOnceGiveTheSameFile) {
  // A book writer's closes leave the last clusters coding on the pool. What
  // follows a close must still meet the host in the one-worker order: the
  // next stream's stores, a read and a write of a closed stream, a stream
  // replaced, one deleted, and a flush in the middle.
  FixedSalt salt;
  const Case& k = GetParam();
  const Streams content = Content(k.level);
  const Bytes tail = Text(5000, 11);
  auto write = [&](const std::string& path, std::uint32_t workers) {
    Workers use(workers);
    Box box(k.secured);
    box.Create(path, k.level, k.cache);
    box.c.SetCloseAhead(true);
    for (const auto& [key, data] : content) {
      XELContainerOpenedFile* f = box.c.CreateFile(key.second, key.first, k.level, box.security);
      for (std::size_t at = 0; at < data.size(); at += 65536) {
        auto n = static_cast<std::int32_t>(std::min<std::size_t>(65536, data.size() - at));
        f->Write(data.data() + at, n, static_cast<std::int64_t>(at));
      }
      box.c.CloseFile(f);
      if (key.second == u"Pictures") {
        // The original, closed before: read back, then written past its end.
        EXPECT_TRUE(box.Get(u"Original") == content.at({u"", u"Original"}));
        XELContainerOpenedFile* t = box.c.OpenFile(u"Original", u"", box.security);
        t->Write(tail.data(), static_cast<std::int32_t>(tail.size()), static_cast<std::int64_t>(t->Size()));
        box.c.CloseFile(t);
        box.c.Flush();
      }
    }
    box.Put(u"Info", Text(3000, 12), k.level);
    EXPECT_TRUE(box.c.DeleteFile(u"Pictures", u""));
    box.Put(u"Last", Text(1500, 13), k.level);
    box.c.Close();
    return ReadFile(path);
  };
  const Bytes one = write(dir_.File("one.qlb"), 1);
  const Bytes four = write(dir_.File("four.qlb"), 4);
  ASSERT_EQ(one.size(), four.size());
  EXPECT_TRUE(one == four) << "the files differ";
  Streams expected = content;
  expected.erase({u"", u"Pictures"});
  expected[{u"", u"Original"}].insert(expected[{u"", u"Original"}].end(), tail.begin(), tail.end());
  expected[{u"", u"Info"}] = Text(3000, 12);
  expected[{u"", u"Last"}] = Text(1500, 13);
  EXPECT_TRUE(Read(dir_.File("four.qlb"), 4) == expected);
}

INSTANTIATE_TEST_SUITE_P(Books, ContainerParallel,
                         ::testing::Values(Case{false, 1, 16u << 20}, Case{true, 1, 16u << 20},
                                           Case{false, 9, 16u << 20}, Case{true, 9, 16u << 20}, Case{true, 1, 250000},
                                           Case{false, 9, 1u << 20}),
                         [](const auto& info) {
                           return std::string(info.param.secured ? "Secured" : "Plain") + "Level" +
                                  std::to_string(info.param.level) + "Cache" + std::to_string(info.param.cache);
                         });

// Every file call of a book write that the pool takes part in fails in
// turn: the write stops with the error and the writer leaves no file.
TEST(ContainerParallelFaults, AFailedClusterWriteLeavesNoBook) {
  TempDir dir;
  const std::string path = dir.File("book-" + std::to_string(getpid()) + ".qlb");
  const XELWideString wide(win::Utf8ToUtf16(path));
  const Bytes text = Text(460000, 8);
  const Bytes original = Text(330000, 9);
  Workers use(4);
  bool sawClusterWriteFail = false;
  for (std::int64_t n = 1;; ++n) {
    bool fired = false;
    bool failed = false;
    {
      win::FaultyFileSystem faults;
      win::ScopedFileSystem scope(faults);
      faults.CountOnly(win::FaultyFileSystem::kWrite | win::FaultyFileSystem::kSeek | win::FaultyFileSystem::kSync |
                       win::FaultyFileSystem::kTruncate);
      faults.FailCall(n, true);
      try {
        XELBookWriter out;
        if (!out.Begin(wide, 1, 4u << 20)) {
          failed = true;
        } else {
          for (const auto& [name, data] : {std::pair{u"Text", &text}, std::pair{u"Original", &original}}) {
            XELContainerOpenedFile* f = out.CreateStream(name);
            for (std::size_t at = 0; at < data->size(); at += 32768) {
              auto k = static_cast<std::int32_t>(std::min<std::size_t>(32768, data->size() - at));
              f->Write(data->data() + at, k, static_cast<std::int64_t>(at));
            }
            out.Container().CloseFile(f);
          }
          out.Finish();
        }
      } catch (const XELContainerError& e) {
        failed = true;
        if (e.Line() == kLineStoreWrite || e.Line() == kLineStoreSeek) sawClusterWriteFail = true;
      }
      fired = faults.Fired();
    }
    if (!fired) {
      // Past the last call: the book is whole.
      EXPECT_FALSE(failed);
      XELContainer c;
      XELContainerSecurity* s =
          c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
      c.Open(win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting), wide.View(), 16u << 20,
             s, kBookDigestLength, XELKeys::Seed(XELKeyId::ContainerDigest), true);
      XELContainerOpenedFile* f = c.OpenFile(u"Text", kBookRootFolder, s);
      Bytes back(f->File()->Size());
      f->Read(back.data(), static_cast<std::int32_t>(back.size()), 0);
      EXPECT_TRUE(back == text);
      break;
    }
    EXPECT_TRUE(failed) << "call " << n;
    EXPECT_FALSE(std::filesystem::exists(path)) << "call " << n << " left a book";
  }
  EXPECT_TRUE(sawClusterWriteFail);
}

}  // namespace

TEST(PremadeBlocks, AClusterIsTakenAsTheCoderMakesItAndOnlyThen) {
  const std::size_t C = 100000;
  Bytes bytes = Text(C * 2 + 300, 9);
  const Bytes noise = Noise(C, 3);
  std::copy(noise.begin(), noise.end(), bytes.begin() + C);  // stored raw: result 0
  const auto fresh = [](const std::uint8_t* raw, std::uint32_t n, std::uint8_t level, std::vector<std::uint8_t>& out) {
    return XELContainerFormat::Compress(raw, n, level, 0, out);  // no set alive: coded here
  };
  struct Piece {
    std::size_t at;
    std::uint32_t length;
  };
  std::vector<std::vector<std::uint8_t>> expected;
  std::vector<int> results;
  const Piece pieces[] = {{0, C}, {C, C}, {2 * C, 300}};
  for (const Piece& p : pieces) {
    expected.emplace_back();
    results.push_back(fresh(bytes.data() + p.at, p.length, 1, expected.back()));
  }
  ASSERT_EQ(results[0], 1);
  ASSERT_EQ(results[1], 0);
  {
    XELPremadeBlocks premade(MemOf(bytes), 1, 3);
    premade.Finish();
    // Once every cluster is coded the set keeps each coded result's bytes
    // only (not the coder's room for a whole cluster) and the bytes of a
    // cluster stored raw: the source is gone.
    std::size_t held = 0;
    for (std::size_t i = 0; i < 3; ++i) held += results[i] == 1 ? expected[i].size() : pieces[i].length;
    EXPECT_EQ(premade.HeldBytes(), held);
    for (std::size_t i = 0; i < 3; ++i) {
      std::vector<std::uint8_t> out;
      int result = -1;
      ASSERT_TRUE(XELPremadeBlocks::Take(bytes.data() + pieces[i].at, pieces[i].length, 1, out, result)) << i;
      EXPECT_EQ(result, results[i]) << i;
      if (result == 1) {
        EXPECT_TRUE(out == expected[i]) << i;
      }
    }
    // Each result was handed out once and the set let it go: the writer
    // stores it, and a cluster asked for again is coded anew.
    EXPECT_EQ(premade.HeldBytes(), 0u);
    std::vector<std::uint8_t> out;
    int result = -1;
    EXPECT_FALSE(XELPremadeBlocks::Take(bytes.data(), C, 1, out, result));
    // Not a cluster's bounds, another level, or other bytes: not premade.
    EXPECT_FALSE(XELPremadeBlocks::Take(bytes.data() + 1, C, 1, out, result));
    EXPECT_FALSE(XELPremadeBlocks::Take(bytes.data(), C, 2, out, result));
    // One byte changed where the quick fingerprint does not look, in a
    // coded cluster and in one stored raw: checked byte for byte all the same.
    for (const std::size_t at : {std::size_t{0}, C}) {
      Bytes other(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + C));
      other[C / 2] ^= 1;
      EXPECT_FALSE(XELPremadeBlocks::Take(other.data(), C, 1, out, result)) << at;
    }
  }
  // Withdrawn with the set; and one worker premakes nothing.
  std::vector<std::uint8_t> out;
  int result = -1;
  EXPECT_FALSE(XELPremadeBlocks::Take(bytes.data(), C, 1, out, result));
  const XELPremadeBlocks single(MemOf(bytes), 1, 1);
  EXPECT_FALSE(XELPremadeBlocks::Take(bytes.data(), C, 1, out, result));
}
