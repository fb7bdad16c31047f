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

#include "TQV_Main.h"
#include "TXELScroll.h"
#include "e2e_import_scene.h"

using importtest::U;

namespace {

std::string g_screenshot;

using e2e::App;
using e2e::Pump;

TEST(EndToEnd, AnEpubImportsThroughTheWindowAndOpensInTheReader) {
  App();
  TQV_Main main;
  main.show();
  Pump(200);

  e2e::ImportScene scene(main);
  TQV_Import& import = scene.import;
  const auto shown = [&scene](XELLibraryFile* book) { return scene.Shown(book); };

  EXPECT_EQ(import.ImportFiles({scene.Incoming("epub/handmade.epub", "garden.epub")}), TQV_Import::mrOk);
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

  EXPECT_EQ(import.ImportFiles({scene.Incoming("palm/plucker-v2.pdb", "plucker.pdb")}), TQV_Import::mrOk);
  XELLibraryFile* palm = import.LastImportedBook();
  ASSERT_NE(palm, nullptr);
  const std::string page = shown(palm);
  EXPECT_NE(page.find("Keeper"), std::string::npos) << page;
  EXPECT_NE(page.find("beans"), std::string::npos) << page;
  main.CloseBook();
  EXPECT_EQ(scene.library.bookCount, 2);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
