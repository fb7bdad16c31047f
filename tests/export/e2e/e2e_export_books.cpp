// "Export the Books" on a real X server, in-process: two books of the
// library window selected, its menu command opens the export window, HTML
// and code page 1251 are clicked, a width is typed and Export pressed. The
// preview shows the first lines of the first book; html5lib reads both pages.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../e2e/e2e_in_process.h"
#include "../../library/library_test_util.h"
#include "TQV_Main.h"
#include "XEL_ExportText.h"
#include "export/windows/TQV_Export.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_text.h"
#include "xelbook_lib.h"

namespace fs = std::filesystem;

namespace {

// Keeps handling window events on the test's own thread, so painting and timers go on while it
// waits. `done` is asked once more after the loop: a condition met in the last pass still counts,
// even past `ms`, and running out of time gives false. `done` therefore runs at least twice and
// must have no side effects.
template <typename Done>
bool WaitFor(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) vcl::ProcessMessages();
  return done();
}

TEST(EndToEnd, ExportTheBooksWritesTwoPages) {
  e2e::App();
  TQV_Main main;
  main.resize(640, 400);
  main.show();
  ASSERT_TRUE(WaitFor([&] { return main.windowHandle() != nullptr && main.windowHandle()->isExposed(); }, 10000));

  librarytest::TempDir dir;
  const std::string books = dir.File("books"), out = dir.File("out");
  fs::create_directories(out);
  // The same story goes into one folder twice; the scan below finding 2 books shows that the
  // second import did not replace the first.
  for (int k = 0; k < 2; ++k) {
    std::ostringstream made, err;
    ASSERT_EQ(xelbook::Import({std::string(XEL_TEST_DATA) + "/fixtures/export/story.txt"}, books, made, err,
                              std::string(XEL_SOURCE_DIR) + "/data/languages"),
              0)
        << err.str();
  }
  // Owned by `main` through Qt's parent link, so it is never deleted here.
  auto* library = new TQV_Library(&main);
  XELOpt configuration;
  const XELWideString folder(win::Utf8ToUtf16(books + "/"));
  library->BooksFolder = folder;
  library->Library.booksFolder = folder;
  ASSERT_EQ(library->Library.ScanBooksFolder(folder, configuration, nullptr), 2);
  library->Library.options.SetWideString(270, win::Utf8ToUtf16(out));
  main.ToolButtonLibraryClick();
  ASSERT_TRUE(
      WaitFor([&] { return library->windowHandle() != nullptr && library->windowHandle()->isExposed(); }, 10000));
  ASSERT_EQ(library->Library.rows.size(), 2u);
  for (XELLibraryFile* b : library->Library.rows) b->selected = true;
  // The command acts on the grid's selection only when the grid has the keys.
  library->activateWindow();
  library->DrawGrid1->setFocus();
  ASSERT_TRUE(WaitFor([&] { return library->DrawGrid1->hasFocus(); }, 5000));

  QString preview;
  // Held in a named std::function captured by reference, so that it can queue itself again every
  // 20 ms until the export window is visible and its preview has text.
  std::function<void()> act = [&] {
    TQV_Export* w = QV_Export;
    if (w == nullptr || !w->isVisible() || w->TntMemo1->toPlainText().isEmpty()) {
      QTimer::singleShot(20, act);
      return;
    }
    w->RadioGroupDest->buttons[1]->click();
    // The entry is looked up by its data, so its place in the list does not matter.
    for (int i = 0; i < w->ComboBoxCodepage->count(); ++i)
      if (w->ComboBoxCodepage->itemData(i).toInt() == 1251) w->ComboBoxCodepage->setCurrentIndex(i);
    // With the old number selected, the insert replaces it; otherwise the digits would be added to
    // it.
    w->EditLineWidth->selectAll();
    w->EditLineWidth->insert("50");
    preview = w->TntMemo1->toPlainText();
    w->ButtonExport->click();
  };
  // Queued before the command is triggered: the checks after `trigger()` do not wait, so `act` has
  // to run from the event loop while that call is still in progress.
  QTimer::singleShot(0, act);
  ASSERT_NE(library->MenuItems[22], nullptr);
  EXPECT_EQ(library->MenuItems[22]->text().remove('&'), "Export the Books");
  library->MenuItems[22]->trigger();

  // The preview: the first book's first lines at width 50.
  XELExportText walk;
  walk.ExportBookFile = library->Library.rows.front();
  // PrepareBook returns true on failure.
  ASSERT_FALSE(walk.PrepareBook());
  walk.settings.ExportLineWidth = 50;
  QString expected = QString::fromStdU16String(walk.WalkText(100));
  // The walk ends lines with CR LF, while the text of a QPlainTextEdit has LF alone.
  expected.remove('\r');
  walk.ReleaseBook();
  EXPECT_EQ(preview, expected);

  std::vector<std::string> pages;
  // The paths are collected first because the loop below adds its .pre files to the same folder.
  for (const auto& e : fs::directory_iterator(out)) pages.push_back(e.path().string());
  ASSERT_EQ(pages.size(), 2u);
  for (const std::string& page : pages) {
    EXPECT_EQ(page.substr(page.size() - 4), ".htm");
    // Without namespaces the plain path body/pre matches. A page lacking that element makes the
    // script fail, and so gives a nonzero exit status.
    const std::string command =
        "/usr/bin/python3 -c \"import sys,html5lib; p=html5lib.HTMLParser(namespaceHTMLElements=False); "
        "d=p.parse(open(sys.argv[1],'rb').read(), transport_encoding='windows-1251'); "
        "sys.stdout.buffer.write(d.find('body/pre').text.encode('utf-8'))\" '" +
        page + "' > '" + page + ".pre'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(page + ".pre");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("CODEPAGE: 1251"), std::string::npos) << s.str().substr(0, 300);
    EXPECT_NE(s.str().find("FERRYMAN"), std::string::npos);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
