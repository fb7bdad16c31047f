/*
 * Tests the file helpers against real files: splitting and cleaning of path names, opening,
 * moving, copying, sizes and times, path expansion and the trash. Strings go in through `W` (UTF-8
 * to wide) and come back through `U`, so the expectations can be written as plain UTF-8. Tests on
 * disk derive from `FsTest`, whose `P` turns a short name into a path inside that test's temporary
 * folder, and `Slurp` reads results back without the helpers under test. The last test decodes a
 * date from a zip fixture through the cached file reader.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/XEL_Files.h"
#include "core/XEL_Timing.h"
#include "platform/win/win_file_fault.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

XELWideString W(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}
std::string U(const XELWideString& s) {
  return win::Utf16ToUtf8(s.View());
}
std::string U(const std::u16string& s) {
  return win::Utf16ToUtf8(s);
}

// Binary mode keeps the bytes as they are. A file that can't be opened yields an empty string, so
// a missing file and an empty one look alike here.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder part keeps its trailing slash and the extension keeps its dot. Only the last dot of
// the name counts, so "a.tar.gz" gives ".gz" and "a.tar", while the dot in "/books.d/readme"
// belongs to the folder and leaves the extension empty.
TEST(XELPathHelpers, SplittingTable) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
    const char* noExt;
  } cases[] = {
      {"/books/a.txt", "/books/", "a.txt", ".txt", "a"},
      {"a.txt", "", "a.txt", ".txt", "a"},
      {"/books.d/readme", "/books.d/", "readme", "", "readme"},
      {"a.tar.gz", "", "a.tar.gz", ".gz", "a.tar"},
      {"/books/a.b.txt", "/books/", "a.b.txt", ".txt", "a.b"},
      {"c:a.txt", "", "c:a.txt", ".txt", "c:a"},  // ':' is an ordinary character
      {"/", "/", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    XELWideString p = W(c.path);
    EXPECT_EQ(U(XELExtractFilePath(p)), c.folder);
    EXPECT_EQ(U(XELExtractFileName(p)), c.name);
    EXPECT_EQ(U(XELExtractFileExt(p)), c.ext);
    EXPECT_EQ(U(XELExtractFileNameNoExt(p)), c.noExt);
    // The UTF-16 string variants must agree with the XELWideString ones on every row.
    std::u16string w = win::Utf8ToUtf16(c.path);
    EXPECT_EQ(U(XELExtractFilePathW(w)), c.folder);
    EXPECT_EQ(U(XELExtractFileNameW(w)), c.name);
    EXPECT_EQ(U(XELExtractFileExtW(w)), c.ext);
    EXPECT_EQ(U(XELExtractFileNameNoExtW(w)), c.noExt);
  }
  // The dot in "/x.y" is part of the folder, so the new extension is appended to "book" and
  // nothing is cut off.
  EXPECT_EQ(U(XELChangeFileExt(W("/x.y/book"), W(".qlb"))), "/x.y/book.qlb");
  EXPECT_EQ(U(XELChangeFileExt(W("book.txt"), W(".qlb"))), "book.qlb");
  // A backslash becomes an underscore, while ':' and '?' are dropped. The next case shows that '/'
  // and '@' vanish as well, along with control characters and 0x7F.
  EXPECT_EQ(U(XELMakeValidFileName(W("a\\b:c?.txt"))), "a_bc.txt");
  EXPECT_EQ(U(XELMakeValidFileName(W("x/y@z|\"<*>\x01\x7f"))), "xyz");
  // For a whole path the separators and ':' survive; just the '?' goes.
  EXPECT_EQ(U(XELMakeValidPathW(u"a/b\\:c?.txt")), "a/b\\:c.txt");
}

class FsTest : public ::testing::Test {
 protected:
  win::TempFolder tmp_{"xel-fs"};
  std::string P(const std::string& name) const { return tmp_.Path() + "/" + name; }
};

TEST_F(FsTest, ForceDirectories) {
  // An empty path is refused, a trailing slash is accepted, and a folder that already exists
  // counts as success.
  EXPECT_FALSE(XELForceDirectories(XELWideString()));
  EXPECT_TRUE(XELForceDirectories(W(P("a/b/"))));
  EXPECT_TRUE(XELDirectoryExists(W(P("a/b"))));
  EXPECT_TRUE(XELDirectoryExists(W(P("a/b/"))));
  EXPECT_TRUE(XELForceDirectories(W(P("a/b"))));
  EXPECT_TRUE(XELDirectoryExists(W("/")));
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the next call looks at it.
  std::ofstream(P("file")) << "x";
  // A regular file in the middle of the path can't become a folder, so the call fails.
  EXPECT_FALSE(XELForceDirectories(W(P("file/sub"))));
  // Neither c nor c/d exists yet; both must be made on the way to the file.
  auto h = XELFileCreateWithFolders(W(P("c/d/e.txt")));
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
  win::Files().Close(h);
  EXPECT_TRUE(XELFileExists(W(P("c/d/e.txt"))));
  // A folder is not a file to XELFileExists, but XELPathExists accepts either kind.
  EXPECT_FALSE(XELFileExists(W(P("c/d"))));
  EXPECT_TRUE(XELPathExists(W(P("c/d"))));
  EXPECT_FALSE(XELPathExists(W(P("nothing"))));
  EXPECT_EQ(XELGetFileAttributes(W(P("nothing"))), -1);
}

// Reading never touches the user's read-only mark; writing lifts it.
TEST_F(FsTest, OpenForReadingKeepsTheReadOnlyMark) {
  std::ofstream(P("ro")) << "keep";
  ASSERT_EQ(chmod(P("ro").c_str(), 0444), 0);
  auto h = XELFileOpen(W(P("ro")), false);
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
  win::Files().Close(h);
  EXPECT_EQ(XELGetFileAttributes(W(P("ro"))), static_cast<std::int32_t>(win::FILE_ATTRIBUTE_READONLY));
  // Opening for writing takes the mark off, and it stays off after the handle is closed.
  h = XELFileOpenW(win::Utf8ToUtf16(P("ro")), true);
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
  win::Files().Close(h);
  EXPECT_EQ(XELGetFileAttributes(W(P("ro"))) & 1, 0);
  EXPECT_EQ(XELFileOpen(W(P("missing")), true), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(XELFileOpen(W(P("missing")), false), win::INVALID_HANDLE_VALUE);
  EXPECT_TRUE(XELSetFileAttributes(W(P("ro")), 1));
  EXPECT_EQ(XELGetFileAttributesW(win::Utf8ToUtf16(P("ro"))) & 1, 1);
  h = XELFileOpenAlways(W(P("new")));
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
  win::Files().Close(h);
  EXPECT_TRUE(XELFileExistsW(win::Utf8ToUtf16(P("new"))));
}

TEST_F(FsTest, MoveNeverReplacesAndDeleteRemoves) {
  std::ofstream(P("a")) << "A";
  std::ofstream(P("b")) << "B";
  // The target exists, so the move fails and b must still hold its own text.
  EXPECT_FALSE(XELMoveFile(W(P("a")), W(P("b"))));
  EXPECT_EQ(Slurp(P("b")), "B");
  EXPECT_TRUE(XELMoveFile(W(P("a")), W(P("c"))));
  EXPECT_TRUE(XELDeleteFile(W(P("c"))));
  EXPECT_FALSE(XELDeleteFile(W(P("c"))));
  EXPECT_TRUE(XELCreateDirectory(W(P("dir"))));
  // Unlike XELForceDirectories, this call reports an existing folder as a failure.
  EXPECT_FALSE(XELCreateDirectory(W(P("dir"))));
  EXPECT_TRUE(XELRemoveDirectory(W(P("dir"))));
}

TEST_F(FsTest, CopyFileCodes) {
  std::ofstream(P("empty"));
  // An empty source is no error: the copy returns 0 and still creates the target.
  EXPECT_EQ(XELCopyFile(W(P("empty")), W(P("empty2")), 16), 0);
  EXPECT_TRUE(XELFileExists(W(P("empty2"))));
  EXPECT_EQ(XELGetFileSize(W(P("empty2"))), 0);
  std::string big(100000, 'q');
  // One odd byte deep in the uniform data exposes blocks that were swapped, repeated or shifted,
  // which a file of equal bytes would hide.
  big[77777] = 'Z';
  std::ofstream(P("big"), std::ios::binary) << big;
  EXPECT_EQ(XELCopyFile(W(P("big")), W(P("big2")), 12), 0);
  EXPECT_EQ(Slurp(P("big2")), big);
  // Code 1 stands for a source that can't be used and 2 for a target that can't; the handle-based
  // copy below follows the same numbering.
  EXPECT_EQ(XELCopyFile(W(P("missing")), W(P("x")), 12), 1);
  EXPECT_EQ(XELCopyFile(W(P("big")), W(P("nofolder/x")), 12), 2);
  EXPECT_EQ(XELCopyFileData(win::INVALID_HANDLE_VALUE, 3, 12), 1);
  EXPECT_EQ(XELCopyFileData(3, win::INVALID_HANDLE_VALUE, 12), 2);
  // I/O errors come back as their codes.
  win::FaultyFileSystem faults;
  // Declared after `faults`, so it is destroyed first and never outlives the file system it refers
  // to.
  win::ScopedFileSystem use(faults);
  struct Case {
    unsigned op;
    std::int32_t code;
  } cases[] = {{win::FaultyFileSystem::kRead, 3},
               {win::FaultyFileSystem::kSeek, 3},
               {win::FaultyFileSystem::kWrite, 4},
               {win::FaultyFileSystem::kSync, 4}};
  // Each round narrows the counting to one kind of operation and makes the first such call fail.
  // Read and seek errors must give 3, write and sync errors 4.
  for (const auto& c : cases) {
    faults.Reset();
    faults.CountOnly(c.op);
    faults.FailCall(1);
    EXPECT_EQ(XELCopyFile(W(P("big")), W(P("big3")), 12), c.code) << c.op;
  }
}

TEST_F(FsTest, SizeAndTimesComeFromStat) {
  // A name with wildcard characters: a search with the name as mask would
  // find the wrong file.
  std::ofstream(P("a?.txt")) << "12345";
  // This name also fits "a?.txt" read as a mask, but holds 1 byte against 5, so picking the wrong
  // file shows in the size.
  std::ofstream(P("ab.txt")) << "1";
  EXPECT_EQ(XELGetFileSize(W(P("a?.txt"))), 5);
  EXPECT_EQ(XELGetFileSize(W(P("missing"))), -1);
  // Held open for writing by someone else: still there.
  int fd = open(P("ab.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  // Two bytes appended to the one already there make 3, and the size is asked for while the
  // descriptor is still open.
  ASSERT_EQ(write(fd, "23", 2), 2);
  EXPECT_EQ(XELGetFileSize(W(P("ab.txt"))), 3);
  close(fd);

  // The nines are markers: after the failed call, `sl` must still hold its 9.
  std::uint32_t sl = 9, sh = 9, cl = 9, ch = 9, wl = 9, wh = 9;
  EXPECT_EQ(XELGetFileInfo(W(P("missing")), sl, sh, cl, ch, wl, wh), 0);
  EXPECT_EQ(sl, 9u);
  // UTIME_OMIT leaves the access time alone; just the modification time is set.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};  // 2001-09-09 01:46:40 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, P("a?.txt").c_str(), times, 0), 0);
  ASSERT_EQ(XELGetFileInfo(W(P("a?.txt")), sl, sh, cl, ch, wl, wh), 1);
  EXPECT_EQ(sl, 5u);
  EXPECT_EQ(sh, 0u);
  // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
  // undefined.
  std::int64_t written = static_cast<std::int64_t>(static_cast<std::uint64_t>(wh) << 32 | wl);
  // File times count 100-nanosecond ticks from 1601, which lies 11644473600 seconds before the
  // Unix epoch.
  EXPECT_EQ(written, (1000000000LL + 11644473600LL) * 10000000);
  // The expected value below is in UTC, so the zone is fixed to make local time equal to it; tzset
  // makes the C library take up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2001-09-09 is day 37143 after 1899-12-30.
  EXPECT_DOUBLE_EQ(XELFileTimeToDateTime(1, wl, wh), 37143.0 + (1 * 3600 + 46 * 60 + 40) / 86400.0);
  // Packed DOS form: years since 1980 (21 for 2001), month, day, hour, minute, then seconds
  // halved, so 20 means 40 seconds.
  std::uint32_t dos = (21u << 25) | (9u << 21) | (9u << 16) | (1u << 11) | (46u << 5) | 20u;
  EXPECT_DOUBLE_EQ(XELFileTimeToDateTime(2, dos, 0), 37143.0 + (1 * 3600 + 46 * 60 + 40) / 86400.0);
  // An unknown kind gives 0, and so does an all-zero DOS value.
  EXPECT_EQ(XELFileTimeToDateTime(3, wl, wh), 0.0);
  EXPECT_EQ(XELFileTimeToDateTime(2, 0, 0), 0.0);
}

TEST_F(FsTest, ExpandFileName) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // "." is dropped and ".." takes "b" with it. A trailing slash is kept, ".." at the root stays at
  // the root, and a relative name is put behind the current folder.
  EXPECT_EQ(U(XELExpandFileName(W("/a/./b/../c"))), "/a/c");
  EXPECT_EQ(U(XELExpandFileName(W("/a/b/"))), "/a/b/");
  EXPECT_EQ(U(XELExpandFileName(W("/.."))), "/");
  EXPECT_EQ(U(XELExpandFileName(W("x.txt"))), std::string(cwd) + "/x.txt");
  EXPECT_TRUE(XELExpandFileName(XELWideString()).IsEmpty());
  EXPECT_EQ(XELLoadLibrary(W(P("none.so"))), nullptr);
}

// The recycle bin is the desktop's trash: the item and its record go there,
// and an item no trash can take stays where it is.
TEST_F(FsTest, RecycleBinIsTheFreedesktopTrash) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards `old`
  // serves just to tell an unset variable from an empty one.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", P("data").c_str(), 1);
  std::ofstream(P("doomed name.txt")) << "x";
  std::ofstream(P("second")) << "1";
  ASSERT_TRUE(XELDeleteToRecycleBin(W(P("doomed name.txt"))));
  EXPECT_FALSE(XELFileExists(W(P("doomed name.txt"))));
  EXPECT_EQ(Slurp(P("data/Trash/files/doomed name.txt")), "x");
  std::string info = Slurp(P("data/Trash/info/doomed name.txt.trashinfo"));
  // The record holds the original path with the space written as %20, while the trashed file
  // itself keeps the plain space in its name.
  EXPECT_NE(info.find("[Trash Info]\nPath=" + tmp_.Path() + "/doomed%20name.txt\nDeletionDate="), std::string::npos)
      << info;
  // The same name again gets a new name in the trash.
  std::ofstream(P("doomed name.txt")) << "y";
  ASSERT_TRUE(XELDeleteToRecycleBin(W(P("doomed name.txt"))));
  EXPECT_EQ(Slurp(P("data/Trash/files/doomed name.txt.2")), "y");
  ASSERT_EQ(mkdir(P("folder").c_str(), 0755), 0);
  EXPECT_TRUE(XELDeleteToRecycleBin(W(P("folder"))));
  EXPECT_TRUE(XELDirectoryExists(W(P("data/Trash/files/folder"))));
  EXPECT_FALSE(XELDeleteToRecycleBin(W(P("missing"))));
  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace

namespace {

// The DOS date-time that zip wrote into a real archive, read through the
// cached file and decoded by the date helpers.
TEST(XELDosDates, DecodeWhatZipWrote) {
  XELFile f;
  auto h = win::Files().Open(XEL_TEST_DATA "/fixtures/dosdate/stamp.zip", win::FileAccess::Read,
                             win::FileDisposition::OpenExisting);
  ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
  f.Open(h, 16, 2);
  ASSERT_EQ(f.ReadLE32(0), 0x04034B50u);
  // In a zip local header the time is at offset 10 and the date at 12; the date goes into the high
  // half, as the DOS form wants.
  std::uint32_t dos = f.ReadLE16(12) << 16 | f.ReadLE16(10);
  win::SYSTEMTIME st;
  XELDosDateToSystemTime(st, static_cast<std::int32_t>(dos));
  EXPECT_EQ(st.wYear, 2020);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wHour, 13);
  EXPECT_EQ(st.wMinute, 45);
  // DOS time has two-second steps, so 58 is stored as 29 and an even value survives exactly.
  EXPECT_EQ(st.wSecond, 58);
  // 2020-02-29 is day 43890 after 1899-12-30.
  EXPECT_DOUBLE_EQ(XELFileTimeToDateTime(2, dos, 0), 43890.0 + (13 * 3600 + 45 * 60 + 58) / 86400.0);
}

}  // namespace
