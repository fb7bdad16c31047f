// A plain text in KOI8-R imported through the import window on a real X
// server and opened in the main window: the reader shows its Cyrillic text.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot of the reading surface goes (PNG).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <memory>
#include <string>

#include "../import/import_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "XEL_FrontEnd.h"
#include "XEL_LibraryFile.h"
#include "e2e_in_process.h"
#include "import/windows/TQV_Import.h"

using namespace importtest;

namespace {

std::string g_screenshot;

using e2e::App;
using e2e::Pump;

TEST(EndToEnd, AKoi8TextImportsThroughTheWindowAndOpensInTheReader) {
  App();
  TQV_Main main;
  main.show();
  Pump(200);

  librarytest::TempDir dir;
  const std::string books = dir.File("books"), temp = dir.File("temp"), src = dir.File("incoming");
  std::filesystem::create_directories(books);
  std::filesystem::create_directories(temp);
  std::filesystem::create_directories(src);
  WriteFile(src + "/aphorisms.txt", ReadFile(std::string(XEL_TEST_DATA) + "/fixtures/languages/russian.koi8r.txt"));

  XELLibrary library;
  new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  library.booksFolder = W(books);
  main.Library = &library;
  main.TempFolder = W(temp + "/");

  TQV_Import import;
  // The language modules of the source tree; the test program has no
  // Languages folder of its own.
  auto context = std::make_shared<XELFrontEndContext>();
  context->languagesFolder = W(std::string(XEL_TEST_DATA) + "/../data/languages/");
  import.Pipeline.Hooks.prepareLanguages = nullptr;
  XELInstallTextFrontEnds(import.Pipeline, context);

  EXPECT_EQ(import.ImportFiles({W(src + "/aphorisms.txt")}), TQV_Import::mrOk);
  XELLibraryFile* record = import.LastImportedBook();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(U(record->language), "Russian");
  EXPECT_EQ(library.bookCount, 1);

  ASSERT_EQ(main.OpenLibraryBook(record), 0);
  main.Scroll->repaint();
  Pump(300);
  std::u16string onScreen;
  for (XELRenderScreenLine* s = main.Engine.ScreenLines.first; s != nullptr; s = s->next) {
    if (s->Line == nullptr) continue;
    for (XELRenderWordObject* w = s->Line->first; w != nullptr; w = w->next) onScreen += w->Text.View();
    onScreen += u'\n';
  }
  const std::string text = win::Utf16ToUtf8(onScreen);
  EXPECT_NE(text.find("Аппетит"), std::string::npos) << text;
  EXPECT_NE(text.find("Кащеев"), std::string::npos) << text;
  if (!g_screenshot.empty()) {
    const QRect r(main.Scroll->mapToGlobal(QPoint(0, 0)), main.Scroll->size());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .save(QString::fromStdString(g_screenshot));
  }
  main.CloseBook();
  main.Library = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
