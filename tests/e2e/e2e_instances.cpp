// The real program started several times under an X server: one reader per
// user with the hand-over of "/IMPORT=" files, "/MULTI", a killed reader
// that must not stop the next start, the private temporary folder, and a
// changed setting kept across a restart through Global.cfg.
//
// Each test copies the executable into a fresh folder that is its program
// folder, home, data folder, runtime folder (the instance lock) and
// temporary folder, so tests never meet a reader of the user.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../library/library_test_util.h"
#include "XEL_Config.h"
#include "XEL_Options.h"
#include "e2e_x11.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kCaption = "Velloquintarium Professional";

class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/velloquintarium-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    program_ = dir_ + "/velloquintarium";
    ASSERT_TRUE(e2e::CopyFile(XEL_PROGRAM, program_));
    fs::create_directory(dir_ + "/tmp");
    // Windows come and go while the tree is walked; a vanished one is no error.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = e2e::OpenDisplay();
    ASSERT_NE(display_, nullptr);
  }

  void TearDown() override {
    for (pid_t pid : started_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts the program; `runtime` is the runtime folder of its login (the
  // test's folder unless told), where its trace goes too.
  pid_t Start(const std::vector<std::string>& args, const std::string& runtime = {}) {
    const std::string login = runtime.empty() ? dir_ : runtime;
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("HOME", dir_.c_str(), 1);
      setenv("XDG_DATA_HOME", dir_.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", login.c_str(), 1);
      setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
      setenv("XEL_TRACE_FILE", (login + "/trace.txt").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      std::vector<char*> argv{program_.data()};
      std::vector<std::string> copies = args;
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program_.c_str(), argv.data());
      _exit(127);
    }
    started_.push_back(pid);
    return pid;
  }

  std::vector<Window> Windows() {
    std::vector<Window> found;
    e2e::FindWindows(display_, DefaultRootWindow(display_), kCaption, found);
    return found;
  }

  // Waits until that many reader windows are shown.
  bool WaitForWindows(std::size_t count, int seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (Windows().size() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The exit status, or -1 when the process did not end in time.
  int WaitForExit(pid_t pid, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (Clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(started_, pid);
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::erase(started_, pid);
  }

  // Closes the only reader window and expects a clean end of pid.
  void CloseAndExpectCleanExit(pid_t pid) {
    const std::vector<Window> w = Windows();
    ASSERT_EQ(w.size(), 1u);
    // A reader still finishing its start refuses to close, as it does for
    // the user; the close is asked again until it goes (30 s at most).
    int status = -1;
    for (int tries = 0; tries < 15 && status == -1; ++tries) {
      e2e::CloseWindow(display_, w[0]);
      status = WaitForExit(pid, 2);
    }
    ASSERT_NE(status, -1) << "the reader did not end after its window was closed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::string Trace(const std::string& runtime = {}) const {
    std::ifstream in((runtime.empty() ? dir_ : runtime) + "/trace.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  bool TraceHas(const std::string& line, int seconds, const std::string& runtime = {}) const {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (Trace(runtime).find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::vector<fs::path> TempFolders() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_ + "/tmp"))
      if (e.path().filename().string().rfind("ZOROvoded-", 0) == 0) found.push_back(e.path());
    return found;
  }

  XELWideString BooksFolder() const {
    const passwd* pw = getpwuid(getuid());
    return XELWideString(win::Utf8ToUtf16(dir_ + "/Books-" + std::string(pw ? pw->pw_name : "") + "/"));
  }

  std::string dir_;
  std::string program_;
  Display* display_ = nullptr;
  std::vector<pid_t> started_;
};

TEST_F(Instances, SecondStartHandsOverMultiStartsAnotherAndAKilledReaderBlocksNothing) {
  const std::string book = dir_ + "/book.txt";
  std::ofstream(book) << "Some text.\n";
  const pid_t first = Start({});
  ASSERT_TRUE(WaitForWindows(1)) << "the first reader shows no window";

  // A second start hands its file over and ends without a window; the
  // reader takes it into its import window.
  const pid_t second = Start({"/import=" + book});
  const int status = WaitForExit(second, 45);
  ASSERT_NE(status, -1) << "the second start did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Generous waits: on a loaded machine the first reader may still be busy.
  EXPECT_TRUE(TraceHas("hand-over " + book, 30)) << Trace();
  bool importing = false;
  for (int i = 0; i < 300 && !importing; ++i) {
    importing = e2e::FindWindow(display_, DefaultRootWindow(display_), "Importing...") != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(importing) << "no import window";

  // A plain file name is not handed over.
  const pid_t plain = Start({book});
  const int plainStatus = WaitForExit(plain, 20);
  EXPECT_TRUE(WIFEXITED(plainStatus) && WEXITSTATUS(plainStatus) == 0) << plainStatus;
  EXPECT_EQ(Trace().find("hand-over " + book), Trace().rfind("hand-over " + book));

  // A reader that was killed leaves shared memory behind, but the next
  // start is the reader again.
  Kill(first);
  ASSERT_TRUE(WaitForWindows(0));
  const pid_t next = Start({"/IMPORT=" + book});
  ASSERT_TRUE(WaitForWindows(1)) << "the start after a killed reader shows no window";

  // "/MULTI" in any case starts a second reader.
  const pid_t multi = Start({"/mUlTi"});
  EXPECT_TRUE(WaitForWindows(2)) << "no second reader with /MULTI";
  Kill(multi);
  ASSERT_TRUE(WaitForWindows(1));
  const std::vector<fs::path> leftByKilled = TempFolders();  // a killed reader cannot clean up
  CloseAndExpectCleanExit(next);
  EXPECT_EQ(TempFolders().size(), leftByKilled.size() - 1);
}

// Two logins of one user side by side (two runtime folders): each has its
// reader, and a second start in one login hands its file to that login's
// reader only.
TEST_F(Instances, ASecondStartReachesTheReaderOfItsOwnLogin) {
  const std::string book = dir_ + "/book.txt";
  std::ofstream(book) << "Some text.\n";
  const std::string other = dir_ + "/run-b";
  ASSERT_TRUE(fs::create_directory(other));
  fs::permissions(other, fs::perms::owner_all);
  Start({});
  const pid_t readerB = Start({}, other);
  ASSERT_TRUE(WaitForWindows(2)) << "each login has a reader of its own";
  // The readers open their mailboxes after their first loop run.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // Login B's reader is held still while the second start hands over, so
  // that only a reader of the other login could take the file meanwhile.
  kill(readerB, SIGSTOP);
  const pid_t second = Start({"/import=" + book}, other);
  EXPECT_TRUE(TraceHas("handing over " + book, 30, other)) << Trace(other);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(Trace().find("hand-over"), std::string::npos) << "the other login's reader took the file";
  kill(readerB, SIGCONT);
  const int status = WaitForExit(second, 45);
  ASSERT_NE(status, -1) << "the second start did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(TraceHas("hand-over " + book, 30, other)) << Trace(other);
  EXPECT_EQ(Trace().find("hand-over"), std::string::npos) << "the other login's reader took the file";
  EXPECT_EQ(Windows().size(), 2u);
}

TEST_F(Instances, TemporaryFolderGoesWithItsContentAtClose) {
  const pid_t reader = Start({});
  ASSERT_TRUE(WaitForWindows(1));
  const std::vector<fs::path> temp = TempFolders();
  ASSERT_EQ(temp.size(), 1u);
  EXPECT_EQ(fs::status(temp[0]).permissions() & fs::perms::all, fs::perms::owner_all);  // private
  fs::create_directory(temp[0] / "member");
  std::ofstream(temp[0] / "member" / "left.txt") << "left behind";
  CloseAndExpectCleanExit(reader);
  EXPECT_FALSE(fs::exists(temp[0]));
}

TEST_F(Instances, ChangedSettingIsKeptAcrossARestart) {
  pid_t reader = Start({});
  ASSERT_TRUE(WaitForWindows(1));
  CloseAndExpectCleanExit(reader);
  XELOpt config;
  ASSERT_EQ(XELLoadGlobalConfig(BooksFolder(), config), XELConfigSource::Current) << "no Global.cfg at exit";
  EXPECT_EQ(config.GetInt(kCfgWindowState, -1), 0);  // the first start is full screen
  EXPECT_EQ(config.GetInt(517, 0), 26);

  // The user's choices: a window of 700 x 500 and a reading font of 31.
  config.SetInt(kCfgWindowState, 2);
  config.SetInt(kCfgWindowLeft, 30);
  config.SetInt(kCfgWindowTop, 20);
  config.SetInt(kCfgWindowWidth, 700);
  config.SetInt(kCfgWindowHeight, 500);
  config.SetInt(517, 31);
  XELSaveGlobalConfig(BooksFolder(), config);

  reader = Start({});
  ASSERT_TRUE(WaitForWindows(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, Windows()[0], &a));
  EXPECT_EQ(a.width, 700);
  EXPECT_EQ(a.height, 500);
  CloseAndExpectCleanExit(reader);

  XELOpt again;
  ASSERT_EQ(XELLoadGlobalConfig(BooksFolder(), again), XELConfigSource::Current);
  EXPECT_EQ(again.GetInt(kCfgWindowState, -1), 2);
  EXPECT_EQ(again.GetInt(kCfgWindowWidth, 0), 700);
  EXPECT_EQ(again.GetInt(kCfgWindowHeight, 0), 500);
  EXPECT_EQ(again.GetInt(517, 0), 31);
}

TEST_F(Instances, ModeCfgChoosesTheBooksFolderAndAFailedStartEndsWithZero) {
  // Mode 2 with a books folder of its own, in UTF-16 with a byte-order mark.
  const std::string text = "mode=2\r\nlib=Library\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : text) utf16 += std::string{c, '\0'};
  std::ofstream(dir_ + "/Mode.cfg", std::ios::binary) << utf16;
  pid_t reader = Start({});
  ASSERT_TRUE(WaitForWindows(1));
  CloseAndExpectCleanExit(reader);
  EXPECT_TRUE(fs::exists(dir_ + "/Library/Global.cfg"));

  // A books folder that cannot be made: the message box, then exit code 0
  // and nothing saved.
  std::ofstream(dir_ + "/file") << "x";
  reader = Start({"/BOOKS_PATH=" + dir_ + "/file/books"});
  ASSERT_TRUE(WaitForWindows(1)) << "no message box";
  CloseAndExpectCleanExit(reader);
  EXPECT_FALSE(fs::exists(dir_ + "/file/books"));
}

// The real program scans its books folder at start into the library, and
// keeps the books' records in Global.cfg: after a restart the same books are
// there, taken from the saved records.
TEST_F(Instances, TheBooksOfTheBooksFolderAreInTheLibraryAfterARestart) {
  const std::string books = win::Utf16ToUtf8(BooksFolder().View());
  fs::create_directories(books);
  const char* names[] = {"a.qlb", "b.qlb", "c.qlb"};
  const char16_t* authors[] = {u"Adams", u"Baker", u"Carter"};
  for (int i = 0; i < 3; ++i) {
    XELOpt record;
    record.SetText(kPubInfoAuthor, XELWideString(authors[i]));
    record.SetText(kPubInfoTitle, XELWideString(u"Title"));
    librarytest::MakeBook(books + names[i],
                          {{u"PubInfo", librarytest::TreeBytes(record)}, {u"Text", librarytest::Text("some text")}});
  }
  pid_t reader = Start({});
  ASSERT_TRUE(WaitForWindows(1));
  EXPECT_TRUE(TraceHas("library 3 books", 20)) << Trace();
  CloseAndExpectCleanExit(reader);
  XELOpt config;
  ASSERT_EQ(XELLoadGlobalConfig(BooksFolder(), config), XELConfigSource::Current);
  const XELOpt* cached = config.Find(2311);
  ASSERT_NE(cached, nullptr) << "the books' records are kept for the next start";
  EXPECT_EQ(cached->ChildCount(), 3u);

  fs::remove(dir_ + "/trace.txt");
  reader = Start({"/NOSCANLIB"});  // the saved records alone
  ASSERT_TRUE(WaitForWindows(1));
  EXPECT_TRUE(TraceHas("library 3 books", 20)) << Trace();
  CloseAndExpectCleanExit(reader);
}

}  // namespace
