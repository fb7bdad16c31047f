// The start's early page on the main window: the thread that writes it tells
// the window through its message queue, so the page shows at the window's
// next message (no timer's turn needed); a window that is gone by then is
// told nothing and no page file outlives it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TQV_MainEarlyPage.h"
#include "XEL_FrontEnd.h"
#include "XEL_ImportFrontEnds.h"
#include "windows_test_app.h"

namespace {

namespace fs = std::filesystem;

const std::string kModules = std::string(XEL_SOURCE_DIR) + "/data/languages/";

// A plain text large enough for an early page, and the window's temporary
// folder.
struct EarlyStart {
  librarytest::TempDir dir;
  const std::string text = dir.File("novel.txt");
  const std::string temp = dir.File("temp") + "/";
  EarlyStart() {
    std::string body;
    for (int i = 0; body.size() < (2u << 20); ++i)
      body += "Paragraph " + std::to_string(i) + " tells of the harbour and the ships that came in at night.\n\n";
    librarytest::WriteFile(text, librarytest::Bytes(body.begin(), body.end()));
    fs::create_directories(temp);
  }
  std::size_t Books() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(temp)) n += e.path().extension() == ".qlb" ? 1 : 0;
    return n;
  }
  // Starts the thread on the text and waits until it has ended (the page
  // made, when one was wanted).
  std::shared_ptr<XELFrontEndContext> Run() const {
    const XELWideString modules(win::Utf8ToUtf16(kModules));
    XELStartLanguageWarmUp(modules, XELWideString(win::Utf8ToUtf16(text)));
    std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(modules);
    context->WaitForStage(2);
    return context;
  }
};

TEST(MainEarlyPage, ThePageShowsAtTheWindowsNextMessage) {
  WindowsTestApp();
  const EarlyStart start;
  TQV_Main main;
  main.TempFolder = XELWideString(win::Utf8ToUtf16(start.temp));
  XELMainWantEarlyPage(main);
  const std::shared_ptr<XELFrontEndContext> context = start.Run();
  EXPECT_FALSE(XELMainShowsEarlyPage(main));
  // Posted messages alone: no timer runs here.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(XELMainShowsEarlyPage(main));
  EXPECT_TRUE(main.OpenBook.IsOpen());
  XELMainDropEarlyPage(main);
  EXPECT_FALSE(XELMainShowsEarlyPage(main));
  EXPECT_FALSE(main.OpenBook.IsOpen());
  EXPECT_EQ(start.Books(), 0u);
  XELFrontEndDropAhead(*context);
}

// Whether the window goes before the thread has written the page or after
// (the news then waits in the queue), nothing shows and no file is left.
TEST(MainEarlyPage, AWindowGoneBeforeItTookThePageGetsNothingAndLeavesNoFile) {
  WindowsTestApp();
  for (const bool pageWritten : {false, true}) {
    SCOPED_TRACE(pageWritten ? "page written" : "page not written yet");
    const EarlyStart start;
    std::shared_ptr<XELFrontEndContext> context;
    {
      TQV_Main main;
      main.TempFolder = XELWideString(win::Utf8ToUtf16(start.temp));
      XELMainWantEarlyPage(main);
      if (pageWritten) {
        context = start.Run();
        EXPECT_EQ(start.Books(), 1u);
      }
    }
    if (!pageWritten) context = start.Run();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(XELTakeEarlyPage().IsEmpty());
    EXPECT_EQ(start.Books(), 0u);
    XELFrontEndDropAhead(*context);
  }
}

}  // namespace
