// The end of the real program as a user brings it about: the reader closed
// twice at once, closed the moment it shows (while its start is still
// running), and closed while the library window stands open. Either way both windows go,
// and the process ends with code 0 (with the configuration written once the
// start had run).
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_real_program.h"

namespace {

constexpr char kReader[] = "Velloquintarium Professional";

class ExitReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "exit"; }

  // Sends the reader a close whenever it shows until the process ends (at
  // most `seconds`); the exit status, or -1 when it stayed.
  int CloseReaderUntilGone(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (Clock::now() < deadline) {
      if (Window main = e2e::FindWindow(display_, DefaultRootWindow(display_), kReader))
        e2e::CloseWindow(display_, main);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      e2e::Sleep(100);
    }
    return -1;
  }
  // Waits for the process to end by itself; its exit status, or -1.
  int WaitForEnd(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (Clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      e2e::Sleep(100);
    }
    return -1;
  }
  bool ConfigWritten() const {
    const std::string books = BooksFolder();
    return !books.empty() && std::filesystem::exists(books + "Global.cfg");
  }
};

// Two closes queued at once (a window manager's second request, or a user
// clicking again on a slow machine): the second finds the reader closed
// down, saves nothing and shows nothing, and the program ends without a
// further request.
TEST_F(ExitReal, ReaderClosedTwiceAtOnceEndsTheProgram) {
  Start();
  const Window library = WaitForWindow("Library");
  ASSERT_NE(library, 0u);
  ASSERT_TRUE(WaitForTrace("library import "));
  e2e::CloseWindow(display_, library);
  ASSERT_TRUE(WaitForNoWindow("Library", 30));
  const Window main = WaitForWindow(kReader, 30);
  ASSERT_NE(main, 0u);
  e2e::CloseWindow(display_, main);
  e2e::CloseWindow(display_, main);
  const int status = WaitForEnd(60);
  ASSERT_NE(status, -1) << "the process stayed after its windows closed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(ConfigWritten());
}

// The close comes while the start message still runs (the library being
// filled, the start book looked for): the rest of the start must not bring
// up the library or start the reading loop of a closed window.
TEST_F(ExitReal, ReaderClosedAsSoonAsItShowsEndsTheProgram) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("start " + std::to_string(run + 1));
    Start();
    ASSERT_NE(WaitForWindow(kReader), 0u);
    const int status = CloseReaderUntilGone(60);
    ASSERT_NE(status, -1) << "the process stayed after its window closed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// The reader is closed once, with the library window in front of it: the
// library closes with it and does not bring the reader back.
TEST_F(ExitReal, ReaderClosedWithTheLibraryOpenEndsTheProgram) {
  Start();
  const Window library = WaitForWindow("Library");
  ASSERT_NE(library, 0u);
  ASSERT_TRUE(WaitForTrace("library import "));
  const Window main = e2e::FindWindow(display_, DefaultRootWindow(display_), kReader);
  ASSERT_NE(main, 0u);
  e2e::CloseWindow(display_, main);
  const int status = WaitForEnd(60);
  ASSERT_NE(status, -1) << "the process stayed after one close of the reader";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(ConfigWritten());
}

}  // namespace
