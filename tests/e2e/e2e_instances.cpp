// The real program started several times under an X server: one reader per
// user with the hand-over of "/IMPORT=" files, "/MULTI", a killed reader
// that must not stop the next start, the private temporary folder, and a
// changed setting kept across a restart through Global.cfg.
//
// Each test copies the executable into a fresh folder that is its program
// folder, home, data folder, runtime folder (the instance lock) and
// temporary folder, so tests never meet a reader of the user.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../import/rar_builder.h"
#include "../library/library_test_util.h"
#include "XEL_Config.h"
#include "XEL_LibraryFile.h"
#include "XEL_Options.h"
#include "e2e_x11.h"
// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"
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
    // The language modules that an installation has beside the program:
    // without them every import ends with a warning for the user to read.
    fs::copy(fs::path(XEL_PROGRAM).parent_path() / "Languages", dir_ + "/Languages", fs::copy_options::recursive);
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

  bool Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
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
  // (Another text: the first one is in the library already.)
  const std::string another = dir_ + "/another.txt";
  std::ofstream(another) << "Other text.\n";
  const pid_t next = Start({"/IMPORT=" + another});
  ASSERT_TRUE(TraceHas("opened " + win::Utf16ToUtf8(BooksFolder().View()) + "another.qlb", 60))
      << "the start did not import its file\n"
      << Trace();
  ASSERT_TRUE(WaitForWindows(1)) << "the start after a killed reader shows no window";

  // "/MULTI" in any case starts a second reader.
  const pid_t multi = Start({"/mUlTi"});
  EXPECT_TRUE(WaitForWindows(2)) << "no second reader with /MULTI";
  Kill(multi);
  ASSERT_TRUE(WaitForWindows(1)) << [&] {
    std::string names;
    for (Window w : Windows()) names += e2e::WindowName(display_, w) + "\n";
    return names + Trace();
  }();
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
  ASSERT_TRUE(TraceHas("mailbox open", 60)) << Trace();
  ASSERT_TRUE(TraceHas("mailbox open", 60, other)) << Trace(other);

  // Login B's reader is held still while the second start hands over, so
  // that only a reader of the other login could take the file meanwhile.
  kill(readerB, SIGSTOP);
  const pid_t second = Start({"/import=" + book}, other);
  EXPECT_TRUE(TraceHas("handing over " + book, 30, other)) << Trace(other);
  // A while for the other login's reader to take the file, which it must not.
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
  XWindowAttributes a;
  // The window shows first and takes its saved size then.
  e2e::WaitUntil([&] { return XGetWindowAttributes(display_, Windows()[0], &a) && a.width == 700 && a.height == 500; });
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
// A first start with "/IMPORT=" loads the language modules while its
// window is made: the import decides the text's language with them, and its
// log lists the modules as an import that loads them itself does.
TEST_F(Instances, AFirstStartImportsWithTheLanguageModulesItLoadedAhead) {
  const std::string text = dir_ + "/erzaehlung.txt";
  {
    std::ofstream out(text);
    for (int i = 0; i < 60; ++i)
      out << "Der alte Mann ging jeden Morgen mit seinem Hund durch den Wald, und die Kinder aus dem Dorf "
             "liefen hinter ihnen her, weil sie wissen wollten, wohin er immer so früh geht.\n\n";
  }
  const pid_t reader = Start({"/IMPORT=" + text});
  ASSERT_TRUE(TraceHas("opened ", 60)) << Trace();
  const std::string books = win::Utf16ToUtf8(BooksFolder().View());
  const std::unique_ptr<XELOpt> info = librarytest::ReadPubInfo(books + "erzaehlung.qlb");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetText(kPubInfoLanguage, XELWideString()), XELWideString(u"German"));
  std::string log;  // UTF-16 with its mark
  {
    std::ifstream in(books + "LogImport.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(
          static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    log = win::Utf16ToUtf8(units);
  }
  std::size_t modules = 0;
  for (const auto& e : fs::directory_iterator(dir_ + "/Languages")) modules += e.path().extension() == ".lng";
  // One line a module, each name once; nothing else went wrong.
  std::size_t loaded = 0;
  for (std::size_t at = log.find("Loaded language module"); at != std::string::npos;
       at = log.find("Loaded language module", at + 1))
    ++loaded;
  EXPECT_EQ(loaded, modules) << log;
  EXPECT_NE(log.find("Loaded language module - German"), std::string::npos) << log;
  CloseAndExpectCleanExit(reader);
}

// The archive reader's library is loaded when the first archive opens, not
// by every start: the program names none of it, and a first start with
// "/IMPORT=" of a RAR still imports the text it holds and shows it.
TEST_F(Instances, AFirstStartImportsTheTextOfARarThroughTheLateArchiveLibrary) {
  std::FILE* pipe = popen(("readelf -d '" + program_ + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string needed;
  for (char chunk[4096]; std::fgets(chunk, sizeof chunk, pipe) != nullptr;) needed += chunk;
  pclose(pipe);
  if (needed.empty()) GTEST_SKIP() << "no readelf";
  ASSERT_NE(needed.find("libQt6Widgets"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libarchive"), std::string::npos) << needed;

  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "The lighthouse keeper climbed the stairs every evening and lit the lamp before the ships came in.\n\n";
  const std::string rar = dir_ + "/keeper.rar";
  {
    std::ofstream out(rar, std::ios::binary);
    out << rartest::StoredRar({{"keeper.txt", text}});
  }
  const pid_t reader = Start({"/IMPORT=" + rar});
  ASSERT_TRUE(TraceHas("opened ", 60)) << Trace();
  const std::string books = win::Utf16ToUtf8(BooksFolder().View());
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(books))
    if (e.path().extension() == ".qlb") made.push_back(e.path().filename().string());
  ASSERT_EQ(made.size(), 1u) << Trace();
  EXPECT_NE(Trace().find("opened " + books + made[0]), std::string::npos) << Trace();
  CloseAndExpectCleanExit(reader);
}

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

// What a user sees across starts, on a 1280 x 800 screen: a first start
// with "/IMPORT=" of a text shows the book; after three Page Down keys and
// the window manager's close, the next start shows the same book at the
// same place. F3 without a phrase asks for one and moves nothing; a second
// start with "/IMPORT=" of a position file moves the running reader there.
// A read-only Global.cfg is in force and survives a run byte for byte, and
// a window saved beyond the screen's right edge starts on the screen.
class ReaderKeeps : public Instances {
 protected:
  Window Reader() {
    const std::vector<Window> w = Windows();
    return w.empty() ? 0 : w[0];
  }
  // The reader's picture once it has stopped changing (at most 60 s).
  e2e::Shot SteadyShot() {
    e2e::Shot last = e2e::Grab(display_, Reader());
    for (int i = 0; i < 240; ++i) {
      // Unchanged over this interval is what "steady" means here.
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      e2e::Shot next = e2e::Grab(display_, Reader());
      if (e2e::Difference(last, next) == 0) return next;
      last = std::move(next);
    }
    return last;
  }
  // The reading surface lies below the tool bar; its middle band holds only
  // the book's lines.
  static double TextDifference(const e2e::Shot& a, const e2e::Shot& b) { return e2e::Difference(a, b, 0.2, 0.9); }
  // The book file the trace says was opened after `marker`.
  std::string OpenedBook(const std::string& marker) const {
    const std::string t = Trace();
    const std::size_t at = t.rfind(marker);
    if (at == std::string::npos) return {};
    const std::size_t end = t.find('\n', at);
    return t.substr(at + marker.size(), end == std::string::npos ? std::string::npos : end - at - marker.size());
  }
  static std::int64_t SavedPosition(const std::string& book) {
    const librarytest::Bytes stored = librarytest::ReadStream(book, u"Options");
    XELOpt options;
    if (stored.empty()) return -1;
    XELOpt::ReadFromMemory(options, stored.data(), stored.size());
    const XELOpt* position = options.Find(25);
    return position != nullptr ? position->AsInt64() : -1;
  }
  std::string Cfg(const char* name) const { return win::Utf16ToUtf8(BooksFolder().View()) + name; }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(ReaderKeeps, TheBookThePlaceAndTheSettingsAcrossStarts) {
  const std::string text = dir_ + "/book.txt";
  {
    std::ofstream out(text);
    for (int i = 1; i <= 600; ++i)
      out << "Line " << i << " of the story, with words " << (i * 7919 % 1000) << " and " << (i * 104729 % 997)
          << " to tell one page from another.\n";
  }

  // 1. The first start imports the text and shows it.
  pid_t reader = Start({"/IMPORT=" + text});
  ASSERT_TRUE(WaitForWindows(1)) << "no reader window";
  ASSERT_TRUE(TraceHas("opened ", 60)) << "the imported book was not opened\n" << Trace();
  const std::string book = OpenedBook("opened ");
  ASSERT_TRUE(fs::exists(book)) << book;
  EXPECT_EQ(Trace().find("library window shown"), std::string::npos) << Trace();
  const e2e::Shot first = SteadyShot();
  for (int i = 0; i < 3; ++i) {
    // Each key once the page before it has turned.
    const e2e::Shot before = e2e::Grab(display_, Reader());
    e2e::TypeKey(display_, Reader(), XK_Next);
    e2e::WaitUntil([&] { return TextDifference(before, e2e::Grab(display_, Reader())) > 0.01; });
  }
  const e2e::Shot paged = SteadyShot();
  e2e::WritePpm(paged, "reader_keeps_paged.ppm");
  ASSERT_GT(TextDifference(first, paged), 0.01) << "three Page Down keys moved nothing";
  CloseAndExpectCleanExit(reader);
  const std::int64_t place = SavedPosition(book);
  EXPECT_GT(place, 0) << "the place was not saved into the book";
  ASSERT_TRUE(fs::exists(Cfg("Global.cfg")));
  EXPECT_FALSE(fs::exists(Cfg("GlobalOld.cfg"))) << "a first save makes no GlobalOld.cfg";
  const std::string firstCfg = Slurp(Cfg("Global.cfg"));
  const ino_t firstInode = Inode(Cfg("Global.cfg"));
  {
    XELOpt config;
    ASSERT_EQ(XELLoadGlobalConfig(BooksFolder(), config), XELConfigSource::Current);
    EXPECT_EQ(config.GetText(kCfgLastBook, XELWideString()),
              XELWideString(win::Utf8ToUtf16(fs::path(book).filename().string())));
  }
  const std::unique_ptr<XELOpt> info = librarytest::ReadPubInfo(book);
  ASSERT_NE(info, nullptr);
  EXPECT_GT(info->GetInt(kPubInfoPercent, 0), 0) << "the percent read reached the book's record";

  // 2. The next start shows the same book at the same place.
  fs::remove(dir_ + "/trace.txt");
  reader = Start({});
  ASSERT_TRUE(WaitForWindows(1));
  ASSERT_TRUE(TraceHas("last book opened " + book, 30)) << Trace();
  // The start's steps come in their order, and the book's text is drawn
  // after its open (the warm-up thread's keys are not waited for twice).
  ASSERT_TRUE(TraceHas("book painted", 30)) << Trace();
  {
    const std::string t = Trace();
    std::size_t at = 0;
    for (const char* step : {"main entered", "application made", "splash shown", "main window made",
                             "main window placed", "last book opened ", "book painted"}) {
      const std::size_t next = t.find(step, at);
      ASSERT_NE(next, std::string::npos) << step << " missing or out of order\n" << t;
      at = next;
    }
  }
  const e2e::Shot again = SteadyShot();
  e2e::WritePpm(again, "reader_keeps_again.ppm");
  EXPECT_LT(TextDifference(paged, again), 0.002) << "not the same place after the restart";

  // F3 without a phrase asks for one; cancelled, the reader has not moved.
  e2e::TypeKey(display_, Reader(), XK_F3);
  Window find = 0;
  e2e::WaitUntil(
      [&] { return (find = e2e::FindWindow(display_, DefaultRootWindow(display_), "Search the Text")) != 0; });
  ASSERT_NE(find, 0u) << "F3 without a phrase asks for one";
  ASSERT_TRUE(e2e::WaitUntil([&] { return Viewable(find); })) << "the question shows";
  e2e::TypeKey(display_, find, XK_Escape);
  EXPECT_TRUE(e2e::WaitUntil([&] {
    return e2e::FindWindow(display_, DefaultRootWindow(display_), "Search the Text") == 0;
  })) << "Esc closes the question";
  EXPECT_LT(TextDifference(paged, SteadyShot()), 0.002) << "F3 without a phrase moved the reader";

  // A second start hands a position file over; the running reader offers
  // the jump, and Jump moves it to the middle of the book.
  const std::string pos = dir_ + "/middle.pos";
  std::ofstream(pos, std::ios::binary) << "<book filename=\"" << fs::path(book).stem().string()
                                       << "\"><percent>50.0000</percent></book>";
  const pid_t second = Start({"/IMPORT=" + pos});
  const int status = WaitForExit(second, 45);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Window jump = 0;
  e2e::WaitUntil(
      [&] { return (jump = e2e::FindWindow(display_, DefaultRootWindow(display_), "Import Position")) != 0; });
  ASSERT_NE(jump, 0u) << "the position file was not opened\n" << Trace();
  ASSERT_TRUE(e2e::WaitUntil([&] { return Viewable(jump); })) << "the question shows";
  e2e::TypeKey(display_, jump, XK_space);  // Jump has the focus
  ASSERT_TRUE(TraceHas("position file opened at ", 30)) << Trace();
  EXPECT_GT(TextDifference(paged, SteadyShot()), 0.01) << "the reader did not move to the position";
  CloseAndExpectCleanExit(reader);
  EXPECT_EQ(Slurp(Cfg("GlobalOld.cfg")), firstCfg) << "GlobalOld.cfg is the previous run's file";
  EXPECT_NE(Inode(Cfg("Global.cfg")), firstInode) << "Global.cfg was not written anew";
  EXPECT_GT(SavedPosition(book), place);

  // 3. A read-only Global.cfg with a window saved at 3000,100 on this
  // 1280 x 800 screen: in force, on the screen, and kept byte for byte.
  {
    XELOpt config;
    ASSERT_EQ(XELLoadGlobalConfig(BooksFolder(), config), XELConfigSource::Current);
    config.SetInt(kCfgWindowState, 2);
    config.SetInt(kCfgWindowLeft, 3000);
    config.SetInt(kCfgWindowTop, 100);
    config.SetInt(kCfgWindowWidth, 700);
    config.SetInt(kCfgWindowHeight, 500);
    XELSaveGlobalConfig(BooksFolder(), config);
  }
  fs::permissions(Cfg("Global.cfg"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string locked = Slurp(Cfg("Global.cfg"));
  const std::string lockedOld = Slurp(Cfg("GlobalOld.cfg"));
  reader = Start({});
  ASSERT_TRUE(WaitForWindows(1));
  ASSERT_TRUE(TraceHas("last book opened " + book, 30)) << Trace();
  XWindowAttributes a;
  // The window is placed after it shows.
  e2e::WaitUntil([&] {
    int wx = 0, wy = 0;
    e2e::WindowOrigin(display_, Reader(), wx, wy);
    return XGetWindowAttributes(display_, Reader(), &a) && a.width == 700 && a.height == 500 && wy == 100;
  });
  ASSERT_TRUE(XGetWindowAttributes(display_, Reader(), &a));
  int x = 0, y = 0;
  e2e::WindowOrigin(display_, Reader(), x, y);
  EXPECT_EQ(a.width, 700) << "the read-only configuration is in force";
  EXPECT_EQ(a.height, 500);
  EXPECT_GE(x, 0);
  EXPECT_LE(x + a.width, 1280) << "the window starts off the screen";
  EXPECT_EQ(y, 100);
  CloseAndExpectCleanExit(reader);
  EXPECT_EQ(Slurp(Cfg("Global.cfg")), locked) << "a read-only Global.cfg was replaced";
  EXPECT_EQ(Slurp(Cfg("GlobalOld.cfg")), lockedOld);
  EXPECT_FALSE(fs::exists(Cfg("Global.tmp")));
}

// A large text whose import takes seconds: every paragraph its own, so
// that a page laid out from other lines, or other paragraphs, looks
// different.
std::string WriteLargeNovel(const std::string& path, std::size_t bytes) {
  std::ofstream out(path);
  out << "The First Chapter\n\n";
  std::size_t n = 0;
  for (int i = 0; n < bytes; ++i) {
    const std::string paragraph = "Paragraph " + std::to_string(i) +
                                  " of a long novel, in which the travellers walk on\n"
                                  "through the " +
                                  std::string(static_cast<std::size_t>(i % 7) + 1, 'o') +
                                  "ld forest and count the trees they pass.\n\n";
    out << paragraph;
    n += paragraph.size();
  }
  return path;
}

// Book files in the program's temporary folders.
std::vector<fs::path> BooksUnder(const std::vector<fs::path>& folders) {
  std::vector<fs::path> found;
  for (const fs::path& folder : folders)
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.path().extension() == ".qlb" || e.path().extension() == ".tmp") found.push_back(e.path());
  return found;
}

// A first start with "/IMPORT=" of a large text shows the book's first page
// on the main window while the import window still writes the book; when
// the import ends, the book opens at that same page, and nothing of the
// early page is left (its file, or a last book of its own).
TEST_F(Instances, AFirstStartShowsTheBooksFirstPageWhileTheImportStillRuns) {
  const std::string text = WriteLargeNovel(dir_ + "/novel.txt", 24u << 20);
  const Window root = DefaultRootWindow(display_);
  const pid_t reader = Start({"/IMPORT=" + text});
  ASSERT_TRUE(TraceHas("early page shown", 120)) << Trace();
  const Window import = e2e::FindWindow(display_, root, "Importing...");
  ASSERT_NE(import, 0u) << "the page showed only once the import had ended\n" << Trace();
  std::vector<Window> main = Windows();
  ASSERT_EQ(main.size(), 1u);
  const e2e::Shot early = e2e::Grab(display_, main[0]);
  // What the import window hides of the main window, in its coordinates.
  int mx = 0, my = 0, ix = 0, iy = 0;
  e2e::WindowOrigin(display_, main[0], mx, my);
  e2e::WindowOrigin(display_, import, ix, iy);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(display_, import, &a));
  const std::string books = win::Utf16ToUtf8(BooksFolder().View());
  ASSERT_TRUE(TraceHas("opened " + books + "novel.qlb", 120)) << Trace();
  ASSERT_TRUE(TraceHas("book painted", 30)) << Trace();
  main = Windows();
  ASSERT_EQ(main.size(), 1u);
  // The page below the tool bar, whose clock goes on meanwhile, once the
  // opened book is drawn there (the import window's place repainted too).
  e2e::Shot opened;
  std::size_t compared = 0, differ = 0, ink = 0;
  const auto compare = [&] {
    opened = e2e::Grab(display_, main[0]);
    compared = differ = ink = 0;
    if (early.width != opened.width || early.height != opened.height) return false;
    for (int y = early.height / 20; y < early.height; ++y)
      for (int x = 0; x < early.width; ++x) {
        const int sx = x + mx, sy = y + my;
        if (sx >= ix - 8 && sx < ix + a.width + 8 && sy >= iy - 32 && sy < iy + a.height + 8) continue;
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(early.width) + x;
        ++compared;
        differ += early.pixels[i] != opened.pixels[i];
        ink += opened.pixels[i] != opened.pixels[0];
      }
    return differ == 0 && ink > compared / 200;
  };
  e2e::WaitUntil(compare);
  ASSERT_EQ(early.width, opened.width);
  ASSERT_EQ(early.height, opened.height);
  ASSERT_GT(compared, 0u);
  EXPECT_GT(ink, compared / 200) << "no text on the page";
  EXPECT_EQ(differ, 0u) << "the early page is not the book's first page";
  if (differ != 0 || HasFailure()) {
    e2e::WritePpm(early, "early_page_early.ppm");
    e2e::WritePpm(opened, "early_page_opened.ppm");
  }
  const std::string trace = Trace();
  EXPECT_LT(trace.find("early page dropped"), trace.find("opened " + books)) << trace;
  EXPECT_TRUE(BooksUnder(TempFolders()).empty());
  CloseAndExpectCleanExit(reader);
  XELOpt config;
  ASSERT_EQ(XELLoadGlobalConfig(BooksFolder(), config), XELConfigSource::Current);
  EXPECT_EQ(config.GetText(kCfgLastBook, XELWideString()), XELWideString(u"novel.qlb"));
}

// The early page goes when the import brings no book: Esc in the import
// window after the page showed leaves no book, no file in the temporary
// folder and no last book, and the library window shows; a start that
// finds the file already in the library opens the book it has, with no
// early page left over either.
TEST_F(Instances, ACancelledImportAndABookAlreadyInTheLibraryLeaveNoEarlyPage) {
  const std::string text = WriteLargeNovel(dir_ + "/novel.txt", 40u << 20);
  const std::string books = win::Utf16ToUtf8(BooksFolder().View());
  const Window root = DefaultRootWindow(display_);
  pid_t reader = Start({"/IMPORT=" + text});
  ASSERT_TRUE(TraceHas("early page shown", 120)) << Trace();
  const Window import = e2e::FindWindow(display_, root, "Importing...");
  ASSERT_NE(import, 0u) << Trace();
  e2e::TypeKey(display_, import, XK_Escape);
  ASSERT_TRUE(TraceHas("library window shown", 60)) << Trace();
  EXPECT_NE(Trace().find("early page dropped"), std::string::npos) << Trace();
  EXPECT_EQ(Trace().find("opened "), std::string::npos) << Trace();
  EXPECT_TRUE(BooksUnder(TempFolders()).empty());
  for (const auto& e : fs::directory_iterator(books)) EXPECT_NE(e.path().extension(), ".qlb") << e.path();
  CloseAndExpectCleanExit(reader);
  {
    XELOpt config;
    ASSERT_EQ(XELLoadGlobalConfig(BooksFolder(), config), XELConfigSource::Current);
    EXPECT_TRUE(config.GetText(kCfgLastBook, XELWideString()).IsEmpty());
  }

  // Imported in full, and then given again.
  fs::remove(dir_ + "/trace.txt");
  reader = Start({"/IMPORT=" + text});
  ASSERT_TRUE(TraceHas("opened " + books + "novel.qlb", 180)) << Trace();
  CloseAndExpectCleanExit(reader);
  fs::remove(dir_ + "/trace.txt");
  reader = Start({"/IMPORT=" + text});
  ASSERT_TRUE(TraceHas("start import", 60)) << Trace();
  // The import's warning ("already in the library") waits for the user:
  // Esc closes the message box and then the import window.
  const std::string lastBook = "last book opened " + books + "novel.qlb";
  for (int i = 0; i < 120 && Trace().find(lastBook) == std::string::npos; ++i) {
    // Paces the Esc keys: one every half second to whichever window waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Window target = e2e::FindWindow(display_, root, "Importing...");
    for (Window w : Windows()) {
      XWindowAttributes box{};
      if (XGetWindowAttributes(display_, w, &box) && box.width < 700) target = w;
    }
    if (target != 0 && Trace().find(lastBook) == std::string::npos) e2e::TypeKey(display_, target, XK_Escape);
  }
  ASSERT_TRUE(TraceHas(lastBook, 10)) << Trace();
  const std::string trace = Trace();
  if (trace.find("early page shown") != std::string::npos) {
    EXPECT_LT(trace.find("early page dropped"), trace.find("last book opened")) << trace;
  }
  EXPECT_TRUE(BooksUnder(TempFolders()).empty());
  EXPECT_FALSE(fs::exists(books + "novel (2).qlb"));
  CloseAndExpectCleanExit(reader);
  XELOpt config;
  ASSERT_EQ(XELLoadGlobalConfig(BooksFolder(), config), XELConfigSource::Current);
  EXPECT_EQ(config.GetText(kCfgLastBook, XELWideString()), XELWideString(u"novel.qlb"));
}

// A long text given with "/IMPORT=": Esc in the import window while the
// text is read and analysed ends the import there (no book and no
// half-written file are left) and the reader goes on to its library; the
// next start imports a short text as usual.
TEST_F(Instances, EscDuringTheImportOfALongTextEndsItAndTheNextStartImports) {
  const std::string text = dir_ + "/long.txt";
  {
    std::ofstream out(text);
    const std::string line = "A line of a long book, written again and again until it is long.\n";
    for (std::size_t n = 0; n < (30u << 20); n += line.size()) out << line;
  }
  const Window root = DefaultRootWindow(display_);
  pid_t reader = Start({"/IMPORT=" + text});
  Window import = 0;
  for (int i = 0; i < 600 && import == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    import = e2e::FindWindow(display_, root, "Importing...");
  }
  ASSERT_NE(import, 0u) << "no import window\n" << Trace();
  // The import under way: the window, once drawn, shows its progress move.
  e2e::Shot drawn;
  ASSERT_TRUE(e2e::WaitUntil([&] {
    drawn = e2e::Grab(display_, import);
    return !drawn.pixels.empty() &&
           std::any_of(drawn.pixels.begin(), drawn.pixels.end(), [&](std::uint32_t p) { return p != drawn.pixels[0]; });
  })) << "the import window is drawn";
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::Difference(drawn, e2e::Grab(display_, import)) > 0; }))
      << "the import shows no progress";
  const auto pressed = Clock::now();
  e2e::TypeKey(display_, import, XK_Escape);
  while (e2e::FindWindow(display_, root, "Importing...") != 0 && Clock::now() - pressed < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf(
      "Esc pressed while the import window showed progress; the window closed %lld ms later\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed).count()));
  EXPECT_EQ(e2e::FindWindow(display_, root, "Importing..."), 0u);
  ASSERT_TRUE(TraceHas("library window shown", 30)) << Trace();
  const std::string books = win::Utf16ToUtf8(BooksFolder().View());
  for (const auto& e : fs::directory_iterator(books)) {
    EXPECT_NE(e.path().extension(), ".qlb") << e.path();
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
  CloseAndExpectCleanExit(reader);

  const std::string small = dir_ + "/small.txt";
  std::ofstream(small) << "A short story.\n\nIt begins, goes on for a line, and ends here.\n";
  fs::remove(dir_ + "/trace.txt");
  reader = Start({"/IMPORT=" + small});
  ASSERT_TRUE(TraceHas("opened " + books + "small.qlb", 60)) << Trace();
  CloseAndExpectCleanExit(reader);
}

// A large library restored from its cached records alone ("/NOSCANLIB", no
// book file read): every book is listed, and after the close the records
// are saved back byte for byte as they were stored. Authors with surname
// marks, several lines, series and long texts go through the start's
// record reading and the author trees at a size where slots and buffers are
// reused many times over.
TEST_F(Instances, ALargeCachedLibraryComesBackWholeAfterARestart) {
  constexpr std::uint32_t kBooks = 30000;
  const std::string books = win::Utf16ToUtf8(BooksFolder().View());
  fs::create_directories(books);
  XELOpt config;
  {
    XELLibrary library;
    auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    XELOpt* records = config.FindOrAdd(kConfigBookRecords);
    for (std::uint32_t i = 0; i < kBooks; ++i) {
      auto* book = new XELLibraryFile(library, nullptr, main, "1", XELWideString());
      const std::u16string n = win::Utf8ToUtf16(std::to_string(i * 7919 % kBooks));
      switch (i % 4) {
        case 0:
          book->author = XELWideString(u"Author" + n + u" Name");
          break;
        case 1:
          book->author = XELWideString(u"john &Smith" + n);
          break;
        case 2:
          book->author = XELWideString(u"Ann Lee" + n + u"\r\n&Doe &Roe Bob" + n);
          break;
        default:
          break;
      }
      book->DeriveAuthorForms();
      book->title = XELWideString(u"Title " + n + std::u16string(i % 50, u'x'));
      if (i % 3 == 0) book->series = XELWideString(u"Saga" + n + u"\\" + win::Utf8ToUtf16(std::to_string(i % 9)));
      book->SplitSeries();
      book->category = XELWideString(i % 2 ? u"Fiction\\Classic" : u"Poetry");
      book->importDateText = "2026-12-15  10:" + std::to_string(10 + i % 50) + ":00";
      book->percent = static_cast<std::int32_t>(i % 101);
      XELOpt* record = records->FindOrAdd(i);
      record->SetTextValue(XELWideString(win::Utf8ToUtf16("book" + std::to_string(i) + ".qlb")));
      book->ToPubInfo(*record, false);
    }
  }
  config.SetInt(kConfigVersion, kConfigVersionThis);
  ASSERT_TRUE(XELSaveGlobalConfig(BooksFolder(), config));

  pid_t reader = Start({"/NOSCANLIB"});
  ASSERT_TRUE(WaitForWindows(1));
  EXPECT_TRUE(TraceHas("library " + std::to_string(kBooks) + " books", 180)) << Trace();
  CloseAndExpectCleanExit(reader);

  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(BooksFolder(), saved), XELConfigSource::Current);
  XELOpt* before = config.Find(kConfigBookRecords);
  XELOpt* after = saved.Find(kConfigBookRecords);
  ASSERT_NE(after, nullptr);
  ASSERT_EQ(after->ChildCount(), kBooks);
  std::uint32_t differing = 0;
  for (std::uint32_t i = 0; i < kBooks; ++i) {
    XELOpt* a = before->Find(i);
    XELOpt* b = after->Find(i);
    if (b == nullptr || librarytest::TreeBytes(*a) != librarytest::TreeBytes(*b) || !(a->AsText() == b->AsText()))
      ++differing;
  }
  EXPECT_EQ(differing, 0u) << "records saved back differ from the stored ones";
}

}  // namespace
