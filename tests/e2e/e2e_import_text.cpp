// A plain text in KOI8-R, HTML pages and FictionBooks imported through
// the import window on a real X server and opened in the main window: the
// reader shows their text.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot of the reading surface goes (PNG).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TQV_Main.h"
#include "TXELScroll.h"
#include "e2e_import_scene.h"

using importtest::U;

namespace {

std::string g_screenshot;

using e2e::App;
using e2e::Pump;

TEST(EndToEnd, AKoi8TextImportsThroughTheWindowAndOpensInTheReader) {
  App();
  TQV_Main main;
  main.show();
  Pump(200);

  e2e::ImportScene scene(main);
  TQV_Import& import = scene.import;
  XELLibrary& library = scene.library;

  EXPECT_EQ(import.ImportFiles({scene.Incoming("languages/russian.koi8r.txt", "aphorisms.txt")}), TQV_Import::mrOk);
  XELLibraryFile* record = import.LastImportedBook();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(U(record->language), "Russian");
  EXPECT_EQ(library.bookCount, 1);

  const auto shown = [&scene](XELLibraryFile* book) { return scene.Shown(book); };
  const std::string text = shown(record);
  EXPECT_NE(text.find("Аппетит"), std::string::npos) << text;
  EXPECT_NE(text.find("Кащеев"), std::string::npos) << text;
  if (!g_screenshot.empty()) {
    const QRect r(main.Scroll->mapToGlobal(QPoint(0, 0)), main.Scroll->size());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .save(QString::fromStdString(g_screenshot));
  }
  main.CloseBook();

  // An HTML page and a FictionBook, both made by pandoc, the same way: their
  // text without tags on the reading surface.
  struct Case {
    const char* fixture;
    const char* name;
    std::vector<std::string> words;
  } cases[] = {{"html/pandoc-html5.html", "keeper.html", {"Lighthouse", "Arrival"}},
               {"fb2/pandoc.fb2", "lantern.fb2", {"Lantern", "Chapter", "dark"}}};
  for (const Case& c : cases) {
    EXPECT_EQ(import.ImportFiles({scene.Incoming(c.fixture, c.name)}), TQV_Import::mrOk) << c.name;
    XELLibraryFile* book = import.LastImportedBook();
    ASSERT_NE(book, nullptr) << c.name;
    const std::string page = shown(book);
    for (const std::string& word : c.words) EXPECT_NE(page.find(word), std::string::npos) << word << " in " << page;
    EXPECT_EQ(page.find('<'), std::string::npos) << page;
    main.CloseBook();
  }

  // A FictionBook with a cover and a picture, made by pandoc: the cover is
  // the book's first line, drawn on the surface in its own colour.
  EXPECT_EQ(import.ImportFiles({scene.Incoming("fb2/pictures.fb2", "harbour.fb2")}), TQV_Import::mrOk);
  XELLibraryFile* pictured = import.LastImportedBook();
  ASSERT_NE(pictured, nullptr);
  EXPECT_NE(shown(pictured).find("Harbour"), std::string::npos);
  bool coverOnScreen = false;
  for (XELRenderScreenLine* s = main.Engine.ScreenLines.first; s != nullptr; s = s->next)
    for (XELRenderWordObject* w = s->Line != nullptr ? s->Line->first : nullptr; w != nullptr; w = w->next)
      coverOnScreen = coverOnScreen || w->PictureIndex == 0;
  EXPECT_TRUE(coverOnScreen);
  const QRect area(main.Scroll->mapToGlobal(QPoint(0, 0)), main.Scroll->size());
  const QImage grab =
      QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  int coverPixels = 0;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x) {
      const QColor c = grab.pixelColor(x, y);
      coverPixels += std::abs(c.red() - 0xC0) < 24 && std::abs(c.green() - 0x40) < 24 && std::abs(c.blue() - 0x20) < 24;
    }
  EXPECT_GT(coverPixels, 2000) << "the 160x120 cover is drawn";
  main.CloseBook();

  // A page without a charset whose only picture is inline as a data URI
  // shows its English text, not the garbage of a UTF-16 reading; a comment
  // that never closes leaves the text after it on the page.
  EXPECT_EQ(import.ImportFiles({scene.Incoming("html/inline-picture.html", "notes.html")}), TQV_Import::mrOk);
  XELLibraryFile* inlined = import.LastImportedBook();
  ASSERT_NE(inlined, nullptr);
  const std::string notes = shown(inlined);
  EXPECT_NE(notes.find("keeper"), std::string::npos) << notes;
  EXPECT_NE(notes.find("harbour"), std::string::npos) << notes;
  main.CloseBook();
  const std::string openComment =
      "<html><body><p>Before the comment.</p><!-- never closed\n<p>After the comment.</p></body></html>\n";
  importtest::WriteFile(scene.src + "/open-comment.html", containertest::Bytes(openComment.begin(), openComment.end()));
  EXPECT_EQ(import.ImportFiles({importtest::W(scene.src + "/open-comment.html")}), TQV_Import::mrOk);
  XELLibraryFile* commented = import.LastImportedBook();
  ASSERT_NE(commented, nullptr);
  EXPECT_NE(shown(commented).find("After"), std::string::npos);
  main.CloseBook();

  EXPECT_EQ(library.bookCount, 6);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
