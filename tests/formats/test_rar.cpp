#include <archive.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/xel_rar.h"
#include "lzx_oracle.h"
#include "platform/unrar/unrar.h"
#include "platform/win/win_text.h"

// libarchive asks malloc for whatever a damaged header claims and copes with
// a null answer; under the address sanitizer that answer must be null too.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

namespace fs = std::filesystem;
using lzxtest::Bytes;

XELWideString W(const std::string& utf8) {
  return XELWideString::FromWideString(win::Utf8ToUtf16(utf8));
}
std::string U(const XELWideString& text) {
  return win::Utf16ToUtf8(text.View());
}
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
// Standard output of a command, and whether it ran cleanly (exit 0 and
// nothing on standard error: bsdtar reports some failures only there).
struct CommandRun {
  std::string out;
  bool clean = false;
  bool timedOut = false;  // `timeout` ended it: no answer either way
};
CommandRun RunCommand(const std::string& command) {
  const std::string errors = testing::TempDir() + "/rar_stderr." + std::to_string(getpid());
  CommandRun run;
  FILE* pipe = popen((command + " 2>" + errors).c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.clean = status == 0 && fs::file_size(errors) == 0;
  run.timedOut = WIFEXITED(status) && WEXITSTATUS(status) == 124;
  return run;
}
bool HaveBsdtar() {
  return std::system("bsdtar --version >/dev/null 2>&1") == 0;
}
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
std::vector<std::string> RarFixtures() {
  std::vector<std::string> paths;
  const std::string shared = lzxtest::SharedFixtures();
  if (shared.empty()) return paths;
  for (const auto& entry : fs::directory_iterator(shared + "/libarchive-tests"))
    if (entry.path().extension() == ".rar") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}
fs::path FreshFolder(const char* name) {
  const fs::path folder = fs::path(testing::TempDir()) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}
// A reader whose extraction errors are collected as "file: message".
void CollectErrors(XELRar& rar, std::vector<std::string>& errors) {
  rar.OnError = [&errors](const XELWideString& file, const XELWideString& message) {
    errors.push_back(U(file) + ": " + U(message));
  };
}
// The volumes of a set are committed as NAME.volNN.rar; RAR finds a set's
// next volume only under its own naming, NAME.partNN.rar, so a test copies
// them under that name before reading.
bool LaterVolume(const std::string& path) {
  const auto part = path.rfind(".vol");
  return part != std::string::npos && path.find_first_not_of("0", part + 4) != std::string::npos &&
         path[path.find_first_not_of("0", part + 4)] != '1';
}
bool FirstOfSet(const std::string& path) {
  return path.find(".vol") != std::string::npos && !LaterVolume(path);
}
// The set whose first volume is `first`, copied into `folder` under RAR's
// volume names; the path of the copy of the first volume.
std::string VolumesUnderRarNames(const std::string& first, const fs::path& folder) {
  const std::string stem =
      fs::path(first).filename().string().substr(0, fs::path(first).filename().string().rfind(".vol"));
  std::string opened;
  for (const auto& entry : fs::directory_iterator(fs::path(first).parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem + ".vol", 0) != 0) continue;
    const std::string copy = (folder / (stem + ".part" + name.substr(stem.size() + 4))).string();
    fs::copy_file(entry.path(), copy);
    if (entry.path() == fs::path(first)) opened = copy;
  }
  return opened;
}

// Every single-volume RAR fixture that bsdtar lists cleanly: the same
// members (folders left out), and each member's bytes as `bsdtar -xOf`
// gives them, or an error where bsdtar reports one.
TEST(Rar, ListsAndExtractsAsBsdtar) {
  if (!HaveBsdtar()) GTEST_SKIP() << "bsdtar (libarchive-tools) not installed";
  const auto fixtures = RarFixtures();
  if (fixtures.empty()) GTEST_SKIP() << "shared fixtures not found";
  int archives = 0, members = 0, failures = 0;
  for (const std::string& path : fixtures) {
    if (path.find(".vol") != std::string::npos) continue;
    // bsdtar tries every format and reads the ZIP that this RAR carries at
    // its end; the RAR layer reads the RAR.
    if (path.find("zip_in_rar") != std::string::npos) continue;
    // bsdtar reads this one without a limit, taking up to a gigabyte; the
    // reading child stops it at its memory limit (AStalledMemberIsStopped).
    if (path.find("unbound_staticdata") != std::string::npos) continue;
    const CommandRun names = RunCommand("timeout 5 bsdtar -tf " + Quote(path));
    const CommandRun verbose = RunCommand("timeout 5 bsdtar -tvf " + Quote(path));
    if (!names.clean || !verbose.clean) continue;
    SCOPED_TRACE(path);
    std::vector<std::string> expected, links;
    const auto nameLines = Lines(names.out), verboseLines = Lines(verbose.out);
    ASSERT_EQ(nameLines.size(), verboseLines.size());
    for (std::size_t i = 0; i < nameLines.size(); ++i) {
      if (verboseLines[i][0] != 'd') expected.push_back(nameLines[i]);
      // Links and entries of unknown type have no bytes bsdtar would print.
      const char type = verboseLines[i][0];
      if (type == 'l' || type == '?' || verboseLines[i].find(" link to ") != std::string::npos)
        links.push_back(nameLines[i]);
    }

    const fs::path folder = FreshFolder("rar_out");
    XELRar rar;
    std::vector<std::string> errors;
    CollectErrors(rar, errors);
    ASSERT_TRUE(rar.Open(true, W(path), W(folder.string())));
    std::vector<std::string> listed;
    for (;;) {
      std::int64_t size = -1;
      const XELWideString name = rar.GetEntry(size);
      if (name.IsEmpty()) break;
      listed.push_back(U(name));
      if (std::count(links.begin(), links.end(), U(name))) {
        rar.SkipEntry();
        continue;
      }
      // A busy machine can make the oracle time out: then it has not spoken.
      const CommandRun oracle = RunCommand("timeout 5 bsdtar -xOf " + Quote(path) + " " + Quote(U(name)));
      const XELWideString out = rar.ExtractEntry();
      if (oracle.timedOut) {
        if (!out.IsEmpty()) fs::remove(U(out));
        continue;
      }
      if (!oracle.clean) {
        EXPECT_TRUE(out.IsEmpty() || !fs::exists(U(out))) << U(name) << ": bsdtar fails, we extract";
        ++failures;
        continue;
      }
      if (XELArchiveMemberFileName(name).IsEmpty()) continue;
      ASSERT_FALSE(out.IsEmpty()) << U(name) << ": " << (errors.empty() ? "" : errors.back());
      const Bytes ours = lzxtest::Slurp(U(out));
      EXPECT_EQ(std::string(ours.begin(), ours.end()), oracle.out) << U(name);
      EXPECT_EQ(static_cast<std::int64_t>(ours.size()), size) << U(name);
      fs::remove(U(out));
      ++members;
    }
    EXPECT_EQ(listed, expected);
    ++archives;
  }
  EXPECT_GT(archives, 10);
  EXPECT_GT(members, 20);
  std::printf("compared %d archives, %d members, %d failures as bsdtar\n", archives, members, failures);
}

// Encrypted members cannot be decrypted, so no password is asked for: each
// fails with an error and the walk goes on to the next member; nothing
// partial is left in the folder. libarchive flags encrypted RAR 4 members;
// its RAR 5 reader (3.6) does not, and those members fail as damaged data.
TEST(Rar, EncryptedMembersFailOneByOne) {
  const std::string shared = lzxtest::SharedFixtures();
  if (shared.empty()) GTEST_SKIP() << "shared fixtures not found";
  for (const char* name : {"test_read_format_rar4_encrypted.rar", "test_read_format_rar5_encrypted.rar",
                           "test_read_format_rar4_solid_encrypted.rar"}) {
    SCOPED_TRACE(name);
    const fs::path folder = FreshFolder("rar_enc");
    XELRar rar;
    std::vector<std::string> errors;
    CollectErrors(rar, errors);
    ASSERT_TRUE(rar.Open(true, W(shared + "/libarchive-tests/" + name), W(folder.string())));
    int entries = 0, extracted = 0;
    for (std::int64_t size; !rar.GetEntry(size).IsEmpty(); ++entries) {
      if (!rar.ExtractEntry().IsEmpty()) ++extracted;
    }
    EXPECT_GE(entries, 1);
    const bool rar4 = std::string(name).find("rar4") != std::string::npos;
    EXPECT_EQ(static_cast<int>(errors.size()) + extracted, entries);
    ASSERT_FALSE(errors.empty());
    if (rar4) {
      EXPECT_NE(errors[0].find("Encrypted file: cannot be decrypted"), std::string::npos) << errors[0];
    }
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_GT(fs::file_size(entry), 0u) << entry.path();
  }
}

// Damaged archives end cleanly: every walk stops, extraction errors carry
// the library's message, and nothing is extracted past the archive.
TEST(Rar, DamagedArchivesEndCleanly) {
  const std::vector<std::string> fixtures = RarFixtures();
  if (fixtures.empty()) GTEST_SKIP() << "shared fixtures not found";
  const char* const known[] = {"File CRC error",
                               "Volume is not valid RAR archive",
                               "Unknown archive format",
                               "Volume open error",
                               "File create error",
                               "File close error",
                               "Read error",
                               "Write error",
                               "Encrypted file: cannot be decrypted",
                               "Archive read stopped",
                               "Unknown Error"};
  for (const std::string& path : fixtures) {
    if (LaterVolume(path)) continue;
    // libarchive 3.6 reads this archive after freeing its buffer (the fault
    // the fixture was made for, mended in later libarchive): the address
    // sanitizer stops there, inside the library.
    if (archive_version_number() < 3007000 && path.find("data_ready_pointer_leak") != std::string::npos) continue;
    SCOPED_TRACE(path);
    const fs::path folder = FreshFolder("rar_any");
    XELRar rar;
    rar.OnError = [&](const XELWideString&, const XELWideString& message) {
      EXPECT_NE(std::find(std::begin(known), std::end(known), U(message)), std::end(known)) << U(message);
    };
    if (!rar.Open(true, W(path), W(folder.string()))) continue;
    int entries = 0;
    for (std::int64_t size; !rar.GetEntry(size).IsEmpty() && entries < 100000; ++entries) rar.ExtractEntry();
    EXPECT_LT(entries, 100000);
    EXPECT_FALSE(rar.IsOpen());
  }
}

// libarchive's 125-byte archive whose 4-byte member makes libarchive 3.6
// allocate without end: the reading child stops at its memory limit, at the
// member's time budget, or at the user's Cancel (a stop check that answers
// yes once the member has run for twenty checks, about a second: a 4-byte
// member that still runs then has stalled). Each way the member fails as
// stopped, leaves no file, and the walk ends cleanly after it.
TEST(Rar, AStalledMemberIsStopped) {
  const std::string archive =
      lzxtest::SharedFixtures() + "/libarchive-tests/test_read_format_rar_unbound_staticdata.rar";
  const unrar::RARChildLimits defaults = unrar::RARGetChildLimits();
  struct Case {
    const char* what;
    unrar::RARChildLimits limits;
    int cancelAfter;  // stop checks before Cancel; 0 for none
  };
  const Case cases[] = {
      {"memory limit", defaults, 0},
      {"time budget", {0, 1, defaults.bytesPerSecond}, 0},
      {"Cancel", {0, 600, defaults.bytesPerSecond}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__)
    // The child's address-space cap cannot stand over AddressSanitizer's
    // shadow reservation, so an instrumented child runs without it.
    if (std::string(c.what) == "memory limit") continue;
#endif
    unrar::RARSetChildLimits(c.limits);
    const fs::path folder = FreshFolder("rar_stall");
    XELRar rar;
    std::vector<std::string> errors;
    CollectErrors(rar, errors);
    int checks = 0;
    if (c.cancelAfter > 0) rar.StopCheck = [&] { return ++checks > c.cancelAfter; };
    ASSERT_TRUE(rar.Open(true, W(archive), W(folder.string())));
    std::int64_t size = 0;
    ASSERT_EQ(U(rar.GetEntry(size)), "poc_b76.txt");
    EXPECT_TRUE(rar.ExtractEntry().IsEmpty());
    EXPECT_EQ(rar.LastError(), XELArchiveError::Stopped);
    if (c.cancelAfter > 0) {
      EXPECT_GT(checks, c.cancelAfter);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Archive read stopped"), std::string::npos) << errors[0];
    EXPECT_TRUE(rar.GetEntry(size).IsEmpty());
    EXPECT_FALSE(rar.IsOpen());
    EXPECT_TRUE(fs::is_empty(folder));
  }
  unrar::RARSetChildLimits(defaults);
}

// The volumes of a set are read as one archive.
TEST(Rar, MultiVolumeSets) {
  const auto fixtures = RarFixtures();
  if (fixtures.empty()) GTEST_SKIP() << "shared fixtures not found";
  int sets = 0;
  for (const std::string& path : fixtures) {
    if (!FirstOfSet(path)) continue;
    SCOPED_TRACE(path);
    const fs::path folder = FreshFolder("rar_vol");
    const fs::path volumes = FreshFolder("rar_vol_set");
    XELRar rar;
    ASSERT_TRUE(rar.Open(true, W(VolumesUnderRarNames(path, volumes)), W(folder.string())));
    int extracted = 0;
    for (std::int64_t size; !rar.GetEntry(size).IsEmpty();) {
      const XELWideString out = rar.ExtractEntry();
      if (out.IsEmpty()) continue;
      EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(U(out))), size) << U(out);
      ++extracted;
    }
    EXPECT_GT(extracted, 0);
    ++sets;
  }
  EXPECT_GT(sets, 0);
}

// The library's callback: passwords and volume names are cut to the buffer
// the library gives; without a handler a volume request stops the library.
TEST(Rar, CallbackBoundsItsBuffers) {
  XELRar rar;
  const std::string shared = lzxtest::SharedFixtures();
  if (shared.empty()) GTEST_SKIP() << "shared fixtures not found";
  ASSERT_TRUE(rar.Open(true, W(shared + "/libarchive-tests/test_read_format_rar.rar"), W(testing::TempDir())));
  char password[8];
  std::memset(password, 'x', sizeof password);
  EXPECT_EQ(XELRar::Callback(unrar::UCM_NEEDPASSWORD, 0, reinterpret_cast<std::intptr_t>(password), 5), 0);
  EXPECT_STREQ(password, "");  // nobody is asked: the empty password
  EXPECT_EQ(password[1], 'x');

  std::vector<char> volume(unrar::kVolumeNameSize, 0);
  std::strcpy(volume.data(), "book.part2.rar");
  EXPECT_EQ(
      XELRar::Callback(unrar::UCM_CHANGEVOLUME, 0, reinterpret_cast<std::intptr_t>(volume.data()), unrar::RAR_VOL_ASK),
      -1);
  EXPECT_EQ(XELRar::Callback(unrar::UCM_CHANGEVOLUME, 0, reinterpret_cast<std::intptr_t>(volume.data()),
                             unrar::RAR_VOL_NOTIFY),
            0);
  rar.OnChangeVolume = [](const XELWideString& name) {
    EXPECT_EQ(U(name), "book.part2.rar");
    return std::string(5000, 'v');
  };
  EXPECT_EQ(
      XELRar::Callback(unrar::UCM_CHANGEVOLUME, 0, reinterpret_cast<std::intptr_t>(volume.data()), unrar::RAR_VOL_ASK),
      1);
  EXPECT_EQ(std::strlen(volume.data()), static_cast<std::size_t>(unrar::kVolumeNameSize - 1));
  rar.OnChangeVolume = [](const XELWideString&) { return std::string(); };
  EXPECT_EQ(
      XELRar::Callback(unrar::UCM_CHANGEVOLUME, 0, reinterpret_cast<std::intptr_t>(volume.data()), unrar::RAR_VOL_ASK),
      -1);
  EXPECT_EQ(XELRar::Callback(unrar::UCM_PROCESSDATA, 0, 0, 0), 0);
}

TEST(Rar, MissingFileAndUnopenedReader) {
  XELRar rar;
  std::int64_t size = 7;
  EXPECT_TRUE(rar.GetEntry(size).IsEmpty());
  EXPECT_EQ(size, 7);
  EXPECT_TRUE(rar.ExtractEntry().IsEmpty());
  EXPECT_FALSE(rar.Open(true, W(testing::TempDir() + "/no such.rar"), W(testing::TempDir())));
  EXPECT_EQ(rar.LastError(), XELArchiveError::CannotOpen);
}

}  // namespace
