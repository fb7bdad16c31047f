// A hand-made ePub and a Plucker document imported through the import
// window on a real X server and opened in the main window: the reader shows
// the book's chapters in order.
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
#include "XEL_FrontEndEbook.h"
#include "XEL_LibraryFile.h"
#include "e2e_in_process.h"
#include "import/windows/TQV_Import.h"

using namespace importtest;

namespace {

std::string g_screenshot;

using e2e::App;
using e2e::Pump;

TEST(EndToEnd, AnEpubImportsThroughTheWindowAndOpensInTheReader) {
  App();
  TQV_Main main;
  main.show();
  Pump(200);

  librarytest::TempDir dir;
  const std::string books = dir.File("books"), temp = dir.File("temp"), src = dir.File("incoming");
  std::filesystem::create_directories(books);
  std::filesystem::create_directories(temp);
  std::filesystem::create_directories(src);
  const std::string fixtures = std::string(XEL_TEST_DATA) + "/fixtures/";
  WriteFile(src + "/garden.epub", ReadFile(fixtures + "epub/handmade.epub"));
  WriteFile(src + "/plucker.pdb", ReadFile(fixtures + "palm/plucker-v2.pdb"));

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
  XELInstallEbookFrontEnds(import.Pipeline, context);

  // The words on the reading surface's lines, from the book's start.
  auto shown = [&](XELLibraryFile* book) {
    EXPECT_EQ(main.OpenLibraryBook(book), 0);
    main.Scroll->repaint();
    Pump(300);
    std::u16string onScreen;
    for (XELRenderScreenLine* s = main.Engine.ScreenLines.first; s != nullptr; s = s->next) {
      if (s->Line == nullptr) continue;
      for (XELRenderWordObject* w = s->Line->first; w != nullptr; w = w->next) onScreen += w->Text.View();
      onScreen += u'\n';
    }
    return win::Utf16ToUtf8(onScreen);
  };

  EXPECT_EQ(import.ImportFiles({W(src + "/garden.epub")}), TQV_Import::mrOk);
  XELLibraryFile* record = import.LastImportedBook();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(U(record->title), "Hand Made");
  // The cover page that only the guide names comes first, then the spine.
  const std::string text = shown(record);
  const std::size_t cover = text.find("Cover"), morning = text.find("Morning");
  EXPECT_NE(cover, std::string::npos) << text;
  EXPECT_NE(morning, std::string::npos) << text;
  EXPECT_LT(cover, morning) << text;
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  if (!g_screenshot.empty()) {
    const QRect r(main.Scroll->mapToGlobal(QPoint(0, 0)), main.Scroll->size());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .save(QString::fromStdString(g_screenshot));
  }
  main.CloseBook();

  EXPECT_EQ(import.ImportFiles({W(src + "/plucker.pdb")}), TQV_Import::mrOk);
  XELLibraryFile* palm = import.LastImportedBook();
  ASSERT_NE(palm, nullptr);
  const std::string page = shown(palm);
  EXPECT_NE(page.find("Keeper"), std::string::npos) << page;
  EXPECT_NE(page.find("beans"), std::string::npos) << page;
  main.CloseBook();
  EXPECT_EQ(library.bookCount, 2);
  main.Library = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
