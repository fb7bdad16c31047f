// A damaged Global.cfg in the real program, under Xvfb with a fresh home:
// a first run writes the file; one byte of its digest is flipped and
// GlobalOld.cfg taken away. The next start keeps the damaged file as
// Global.rejected.cfg, says so once (the trace and Error.log name it), and
// after two more closes the kept file is still the damaged one, byte for
// byte, while Global.cfg is a good file again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "XEL_Config.h"
#include "XEL_Options.h"
// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;

class ConfigRejectedReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "config-rejected"; }

  // One start and close; a start that finds the damaged file shows its note,
  // which the user reads and closes first.
  void RunOnce(bool withNote = false) {
    Start();
    ASSERT_TRUE(WaitForTrace("library import", 60)) << "the library window is placed";
    if (withNote) {
      const Window note = WaitForWindow("Global.rejected.cfg", 60);
      ASSERT_NE(note, 0u) << "the note names the kept file";
      e2e::CloseWindow(display_, note);
      ASSERT_TRUE(WaitForNoWindow("Global.rejected.cfg", 30)) << "the note closes";
    }
    CloseAll();
  }
  std::string ErrorLog() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.path().filename() == "Error.log") all += e2e::Slurp(e.path().string());
    return all;
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(ConfigRejectedReal, AFlippedDigestByteIsKeptAsRejectedThroughTwoRuns) {
  RunOnce();
  const std::string books = BooksFolder();
  ASSERT_FALSE(books.empty());
  const std::string cfg = books + "Global.cfg", rejected = books + "Global.rejected.cfg";
  std::string damaged = e2e::Slurp(cfg);
  ASSERT_GT(damaged.size(), 16u);
  damaged[damaged.size() - 5] = static_cast<char>(damaged[damaged.size() - 5] ^ 0x01);
  std::ofstream(cfg, std::ios::binary | std::ios::trunc) << damaged;
  fs::remove(books + "GlobalOld.cfg");

  RunOnce(true);
  EXPECT_EQ(Count(Trace(), "config rejected"), 1) << Trace();
  EXPECT_NE(Trace().find("Global.rejected.cfg"), std::string::npos);
  EXPECT_EQ(e2e::Slurp(rejected), damaged);
  EXPECT_NE(ErrorLog().find("Global.rejected.cfg"), std::string::npos) << ErrorLog();

  RunOnce();
  EXPECT_EQ(Count(Trace(), "config rejected"), 0) << "said once, at the start that found it";
  EXPECT_EQ(e2e::Slurp(rejected), damaged) << "no save replaced the kept file";
  XELOpt saved;
  EXPECT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(books)), saved), XELConfigSource::Current);
}

}  // namespace
