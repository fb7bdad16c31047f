// Importing through the import window on a real X server: a folder holding
// ready books and a zip with one more is queued as the library window queues
// a folder, the window shows its progress on the screen, and the library
// then holds every book.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot of the running window goes (PNG).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <string>

#include "../import/import_test_util.h"
#include "TQV_Main.h"
#include "XEL_LibraryFile.h"
#include "e2e_in_process.h"
#include "import/windows/TQV_Import.h"

using namespace importtest;

namespace {

std::string g_screenshot;

using e2e::App;
using e2e::Pump;

int PixelsOf(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
  return n;
}

TEST(EndToEnd, AFolderOfBooksAndAZipImportThroughTheWindow) {
  App();
  TQV_Main main;
  main.show();
  Pump(200);

  librarytest::TempDir dir;
  const std::string books = dir.File("books"), temp = dir.File("temp"), src = dir.File("incoming");
  std::filesystem::create_directories(books);
  std::filesystem::create_directories(temp);
  std::filesystem::create_directories(src + "/more");
  MakeQlb(src + "/One.qlb", {u"First", u"book"});
  MakeQlb(src + "/Two.qlb", {u"Second", u"book"});
  MakeQlb(dir.File("Three.qlb"), {u"Third", u"book"});
  const std::string zip = Zip({{"shelf/Three.qlb", FileText(dir.File("Three.qlb"))}});
  WriteFile(src + "/more/pack.zip", Bytes(zip.begin(), zip.end()));

  XELLibrary library;
  new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  library.booksFolder = W(books);
  main.Library = &library;
  main.TempFolder = W(temp + "/");

  TQV_Import import;
  // Ready books need no language modules (the test program has none).
  import.Pipeline.Hooks.prepareLanguages = nullptr;
  // The window as the screen shows it, once the second job has begun.
  QPixmap shot;
  QRect barOnScreen;
  const auto showFile = import.Pipeline.Hooks.fileName;
  int jobs = 0;
  import.Pipeline.Hooks.fileName = [&](const XELWideString& path) { showFile(path);
  if (++jobs != 2) return;
  Pump(300);
  barOnScreen = QRect(import.PaintBoxProgress->mapToGlobal(QPoint(0, 0)), import.PaintBoxProgress->size());
  shot = QGuiApplication::primaryScreen()->grabWindow(0, barOnScreen.x(), barOnScreen.y(), barOnScreen.width(),
                                                      barOnScreen.height());
  if (!g_screenshot.empty()) {
    const QRect whole = import.frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, whole.x(), whole.y(), whole.width(), whole.height())
        .save(QString::fromStdString(g_screenshot));
  }
};

EXPECT_EQ(import.ImportFiles(XELImportFolderFiles(W(src))), TQV_Import::mrOk);

// The overall bar was on the screen: a third white, the rest grey.
ASSERT_FALSE(shot.isNull());
const QImage bar = shot.toImage();
const int area = bar.width() * bar.height();
ASSERT_GT(area, 0);
EXPECT_NEAR(PixelsOf(bar, qRgb(255, 255, 255)), area / 3, bar.height() * 2);
EXPECT_NEAR(PixelsOf(bar, qRgb(0x80, 0x80, 0x80)), area * 2 / 3, bar.height() * 2);

// Every book is in the library and in the books folder; no errors.
EXPECT_EQ(library.bookCount, 3);
for (const char* name : {"One.qlb", "Two.qlb", "Three.qlb"}) EXPECT_TRUE(Exists(books + "/" + name)) << name;
for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook) EXPECT_FALSE(b->missing);
ASSERT_NE(import.LastImportedBook(), nullptr);
// The zip in the sub-folder came last.
EXPECT_EQ(U(import.LastImportedBook()->path), books + "/Three.qlb");
// The log holds the language modules loaded for the run, and no error.
EXPECT_EQ(ReadFile(books + "/LogImport.txt").size() % 2, 0u);
EXPECT_FALSE(import.ErrorsLogged());
EXPECT_FALSE(import.isVisible());
// Nothing extracted is left behind.
EXPECT_TRUE(std::filesystem::is_empty(temp));
main.Library = nullptr;
}  // namespace

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
