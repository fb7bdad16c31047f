/*
 * Runs the file layer on real files inside a temporary folder that every fixture test gets anew.
 * The tests reach it through win::Files(), which a ScopedFileSystem can point at a
 * FaultyFileSystem that counts calls, fails a chosen one or cuts writing off after some bytes.
 * File contents are prepared and compared through plain streams, so the layer under test does not
 * vouch for itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win/win_file.h"
#include "platform/win/win_file_fault.h"
#include "platform/win/win_folders.h"

namespace {

// A file that cannot be opened reads as an empty string, so this alone cannot tell a missing file
// from an empty one.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& text) {
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the caller goes on. Existing content is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

class WinFile : public ::testing::Test {
 protected:
  win::TempFolder tmp_{"xel-winfile"};
  std::string P(const std::string& name) const { return tmp_.Path() + "/" + name; }
};

TEST_F(WinFile, DispositionsTable) {
  auto& fs = win::Files();
  Spit(P("old"), "old content");
  // The rows run in order on the same folder. "old" is used several times, and the row that
  // empties it has to come last; each missing name is used once, because some rows leave the file
  // behind.
  struct Case {
    const char* name;
    win::FileDisposition disposition;
    bool opens;
    const char* contentAfter;  // nullptr: the file does not exist afterwards
  } cases[] = {
      {"old", win::FileDisposition::OpenExisting, true, "old content"},
      {"missing1", win::FileDisposition::OpenExisting, false, nullptr},
      {"old", win::FileDisposition::OpenAlways, true, "old content"},
      {"missing2", win::FileDisposition::OpenAlways, true, ""},
      {"old", win::FileDisposition::CreateNew, false, "old content"},
      {"missing3", win::FileDisposition::CreateNew, true, ""},
      {"old", win::FileDisposition::CreateAlways, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = fs.Open(P(c.name), win::FileAccess::ReadWrite, c.disposition);
    EXPECT_EQ(h != win::INVALID_HANDLE_VALUE, c.opens);
    if (h != win::INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(fs.Close(h));
    }
    if (c.contentAfter) {
      EXPECT_EQ(Slurp(P(c.name)), c.contentAfter);
    } else {
      // Slurp would give "" here too, so absence is checked through the attributes.
      EXPECT_EQ(win::GetFileAttributes(P(c.name)), win::INVALID_FILE_ATTRIBUTES);
    }
  }
  // A folder is never opened as a file.
  EXPECT_EQ(fs.Open(tmp_.Path(), win::FileAccess::Read, win::FileDisposition::OpenExisting), win::INVALID_HANDLE_VALUE);
}

TEST_F(WinFile, ReadWriteSeekTruncateSize) {
  auto& fs = win::Files();
  auto h = fs.Open(P("f"), win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs.Write(h, "hello world", 11), 11);
  EXPECT_EQ(fs.Size(h), 11);
  // Offset 6 is the 'w' of "hello world", which leaves 11 - 6 = 5 bytes for the larger read below.
  EXPECT_EQ(fs.Seek(h, 6, win::SeekOrigin::Begin), 6);
  char buf[16] = {};
  EXPECT_EQ(fs.Read(h, buf, 16), 5);  // short at the end
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(fs.Read(h, buf, 16), 0);
  // The position is still 11, past the new end, so the seek to the end that follows must use the
  // new size and give 5.
  EXPECT_TRUE(fs.Truncate(h, 5));
  EXPECT_EQ(fs.Seek(h, 0, win::SeekOrigin::End), 5);
  EXPECT_TRUE(fs.Sync(h));
  EXPECT_TRUE(fs.Close(h));
  EXPECT_EQ(Slurp(P("f")), "hello");
}

TEST_F(WinFile, RenameWithoutReplaceRefusesAnExistingTarget) {
  auto& fs = win::Files();
  Spit(P("a"), "A");
  Spit(P("b"), "B");
  EXPECT_FALSE(fs.Rename(P("a"), P("b"), false));
  // errno is checked before Slurp makes further system calls that could change it.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Slurp(P("b")), "B");
  EXPECT_EQ(Slurp(P("a")), "A");
  EXPECT_TRUE(fs.Rename(P("a"), P("c"), false));
  EXPECT_EQ(Slurp(P("c")), "A");
  EXPECT_TRUE(fs.Rename(P("c"), P("b"), true));
  EXPECT_EQ(Slurp(P("b")), "A");
}

TEST_F(WinFile, StatAttributesTimesAndLinks) {
  auto& fs = win::Files();
  Spit(P("plain"), "12345");
  Spit(P(".dot"), "");
  ASSERT_EQ(mkdir(P("dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink(P("dir").c_str(), P("dirlink").c_str()), 0);
  // The target is never created, so this link leads nowhere.
  ASSERT_EQ(symlink(P("nowhere").c_str(), P("broken").c_str()), 0);

  win::FileStatus st;
  ASSERT_TRUE(fs.Stat(P("plain"), &st));
  EXPECT_EQ(st.attributes, win::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(st.size, 5);
  struct stat raw;
  ASSERT_EQ(stat(P("plain").c_str(), &raw), 0);
  // The two clocks are compared in whole seconds, which drops the fraction that the file time also
  // carries.
  EXPECT_EQ(win::FileTimeToUnixSeconds(st.lastWriteTime), raw.st_mtim.tv_sec);
  EXPECT_GT(st.creationTime, 0);

  EXPECT_EQ(win::GetFileAttributes(P(".dot")), win::FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(win::GetFileAttributes(P("dir")), win::FILE_ATTRIBUTE_DIRECTORY);
  // A link to a folder carries the folder bit of its target together with its own link bit.
  EXPECT_EQ(win::GetFileAttributes(P("dirlink")), win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_REPARSE_POINT);
  // A broken link still has attributes, unlike a missing file. Only the link bit is checked here.
  EXPECT_EQ(win::GetFileAttributes(P("broken")) & win::FILE_ATTRIBUTE_REPARSE_POINT, win::FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(win::GetFileAttributes(P("missing")), win::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(win::GetFileAttributes(""), win::INVALID_FILE_ATTRIBUTES);

  EXPECT_TRUE(fs.SetReadOnly(P("plain"), true));
  // The match is exact: NORMAL stands alone and gives way once another attribute is set.
  EXPECT_EQ(win::GetFileAttributes(P("plain")), win::FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(fs.SetReadOnly(P("plain"), false));
  EXPECT_EQ(win::GetFileAttributes(P("plain")), win::FILE_ATTRIBUTE_NORMAL);
}

TEST(WinFileTime, UnixRoundTrip) {
  // File times count 100 ns steps from 1601, and this is the number of steps up to 1970.
  EXPECT_EQ(win::UnixToFileTime(0, 0), 116444736000000000LL);
  // 15,000,000 steps are 1.5 s and give 1. One step before 1970 gives -1, so the division rounds
  // down and not towards zero.
  EXPECT_EQ(win::FileTimeToUnixSeconds(116444736000000000LL + 15'000'000), 1);
  EXPECT_EQ(win::FileTimeToUnixSeconds(116444736000000000LL - 1), -1);
}

TEST_F(WinFile, FaultAtTheNthCountedCall) {
  win::FaultyFileSystem faults;
  // Declared after faults, so it is destroyed first, while the object it refers to still exists.
  win::ScopedFileSystem use(faults);
  auto& fs = win::Files();
  ASSERT_EQ(&fs, &faults);
  // Only writes advance the counter. Open and Close do not, so call 2 is the write of "cd" and the
  // total at the end is 3.
  faults.CountOnly(win::FaultyFileSystem::kWrite);
  faults.FailCall(2);
  auto h = fs.Open(P("f"), win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs.Write(h, "ab", 2), 2);
  EXPECT_FALSE(faults.Fired());
  EXPECT_EQ(fs.Write(h, "cd", 2), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(faults.Fired());
  EXPECT_EQ(fs.Write(h, "ef", 2), 2);  // not sticky
  EXPECT_TRUE(fs.Close(h));
  EXPECT_EQ(Slurp(P("f")), "abef");
  EXPECT_EQ(faults.Calls(), 3);
}

TEST_F(WinFile, PowerLossCutsTheWriteAndStopsEveryChange) {
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  auto& fs = win::Files();
  auto h = fs.Open(P("f"), win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  // The budget spans several writes: "abc" uses 3 of the 5 bytes, so "defg" gets only "de" through
  // and returns 2.
  faults.CutAfterBytes(5);
  EXPECT_EQ(fs.Write(h, "abc", 3), 3);
  EXPECT_EQ(fs.Write(h, "defg", 4), 2);  // only the bytes before the cut
  EXPECT_TRUE(faults.Fired());
  EXPECT_EQ(fs.Write(h, "x", 1), -1);
  EXPECT_FALSE(fs.Sync(h));
  EXPECT_FALSE(fs.Truncate(h, 0));
  EXPECT_FALSE(fs.Rename(P("f"), P("g"), true));
  EXPECT_EQ(fs.Open(P("new"), win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways),
            win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs.Seek(h, 0, win::SeekOrigin::Begin), 0);  // reading still works
  char buf[8];
  EXPECT_EQ(fs.Read(h, buf, 8), 5);
  fs.Close(h);
  EXPECT_EQ(Slurp(P("f")), "abcde");
}

// The atomic whole-file write keeps either the old or the new content at
// every failing step, and never leaves its temporary file behind.
TEST_F(WinFile, AtomicWriteNeverLosesTheOldContent) {
  Spit(P("cfg"), "old");
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  // Each round fails one step later than the last. The first round in which no fault fires has
  // passed the final step, so every step has been tried and the loop ends.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    // Clears the count and the fired state of the previous round; otherwise n would not count from
    // the start of this write.
    faults.Reset();
    faults.FailCall(n);
    bool ok = win::WriteFileAtomic(P("cfg"), "new content", 11);
    std::string now = Slurp(P("cfg"));
    if (!faults.Fired()) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(now, "new content");
      break;
    }
    // New content is accepted only together with success. A call that reports failure must have
    // left the old file in place.
    EXPECT_TRUE(now == "old" || (ok && now == "new content")) << now;
    EXPECT_NE(access(P("cfg.new~").c_str(), F_OK), 0);
    // Keeps the loop from running forever should a fault fire in every round.
    ASSERT_LT(n, 50);
  }
  // The cuts run from 0 to 10 bytes, all short of the 11 to be written, so no round can succeed.
  for (std::int64_t cut = 0; cut < 11; ++cut) {
    // The loop above ended with the new content in place, so the old one is written again for each
    // cut.
    Spit(P("cfg"), "old");
    faults.Reset();
    faults.CutAfterBytes(cut);
    EXPECT_FALSE(win::WriteFileAtomic(P("cfg"), "new content", 11));
    EXPECT_EQ(Slurp(P("cfg")), "old");
  }
}

}  // namespace
