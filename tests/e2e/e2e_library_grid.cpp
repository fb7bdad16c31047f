// Adding a folder of books through the library window on a real X server,
// choosing one in the book grid with the mouse and reading it: the import
// takes the folder's books (its sub-folder too, other types left out), the
// grid shows them, a click selects the second row, "Read" closes the library
// and the reading surface shows the book's words.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot of the grid goes (PNG).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <string>

#include "../import/import_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryFile.h"
#include "e2e_in_process.h"
#include "import/windows/TQV_Import.h"
#include "library_ui/windows/TQV_Library.h"

using namespace importtest;

namespace {

std::string g_screenshot;

using e2e::App;
using e2e::Pump;

template <typename Done>
bool WaitFor(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) vcl::ProcessMessages();
  return done();
}

int DarkPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 64 ? 1 : 0;
  return n;
}

TEST(EndToEnd, AFolderAddedInTheLibraryIsReadFromTheGrid) {
  App();
  TQV_Main main;
  main.resize(640, 400);
  main.show();
  ASSERT_TRUE(WaitFor([&] { return main.windowHandle() != nullptr && main.windowHandle()->isExposed(); }, 10000));
  ASSERT_TRUE(WaitFor([&] { return main.StartMessagesHandled() > 0; }, 10000));
  // Black text on a pale page.
  XELOptions& o = main.Options;
  ++o.UpdateLock;
  o.SetScrollFontWidth(1);
  o.SetPropFontName("Liberation Serif");
  o.SetPropFontSize(24);
  o.SetPropFontColor(0x000000);
  o.SetPropFontColorFirstLetter(0x000000);
  o.SetPropBackColor(0xE0F8FF);
  --o.UpdateLock;
  o.FlushChanges();

  librarytest::TempDir dir;
  const std::string books = dir.File("books"), temp = dir.File("temp"), src = dir.File("incoming");
  std::filesystem::create_directories(books);
  std::filesystem::create_directories(temp);
  std::filesystem::create_directories(src + "/shelf");
  MakeQlb(src + "/Alpha.qlb", {u"Alpha", u"words"});
  MakeQlb(src + "/shelf/Beta.qlb", {u"Beta", u"words"});
  WriteFile(src + "/shelf/notes.xyz", Bytes{'n', 'o'});

  auto* library = new TQV_Library(&main);
  XELOpt configuration;
  library->BooksFolder = W(books + "/");
  library->Library.booksFolder = W(books + "/");
  library->Library.ScanBooksFolder(W(books + "/"), configuration, nullptr);
  main.TempFolder = W(temp + "/");
  TQV_Import::Instance().Pipeline.Library = &library->Library;
  main.ToolButtonLibraryClick();
  ASSERT_TRUE(WaitFor([&] { return library->DeferredRuns > 0; }, 10000));

  library->AddFilesAndFolders({W(src)}, {u"qlb"});
  EXPECT_EQ(library->Library.bookCount, 2);
  EXPECT_FALSE(Exists(books + "/notes.xyz"));
  // "All books", sorted by the file name column of the default set.
  library->TntPageControl->SetActivePageIndex(kTreeOthers);
  library->TntTreeViewOther->SetSelected(library->FixedNode(kNodeAllBooks));
  ASSERT_EQ(library->DrawGrid1->RowCount() - 1, 2);
  ASSERT_EQ(library->Columns.size(), 1u);
  EXPECT_EQ(library->Columns[0].id, 1);

  // A click on the second book row, drawn where the grid says it is.
  library->raise();
  library->activateWindow();
  Pump(200);
  TXELDrawGrid* grid = library->DrawGrid1;
  const QRect cell = grid->CellRect(0, 2);
  const QPoint at = cell.center();
  QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(grid->viewport(), &press);
  QCoreApplication::sendEvent(grid->viewport(), &release);
  XELLibraryFile* chosen = library->Library.current;
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->row, 1);
  EXPECT_TRUE(chosen->selected);
  EXPECT_EQ(library->StatusText(2), u"Selected books: 1");
  EXPECT_EQ(XELExtractFileName(chosen->path).View(), u"Beta.qlb");

  grid->repaint();
  Pump(200);
  const QRect onScreen(grid->viewport()->mapToGlobal(QPoint(0, 0)), grid->viewport()->size());
  const QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                          .toImage();
  if (!g_screenshot.empty()) shot.save(QString::fromStdString(g_screenshot));
  // The selected row is in the highlight colour on the screen.
  const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
  const QColor seen = shot.pixelColor(cell.right() - 2, cell.center().y());
  EXPECT_LT(std::abs(seen.red() - highlight.red()) + std::abs(seen.green() - highlight.green()) +
                std::abs(seen.blue() - highlight.blue()),
            30);

  library->ToolButtonOpen->click();
  EXPECT_TRUE(WaitFor([&] { return !library->isVisible(); }, 3000)) << "the library closes for reading";
  ASSERT_EQ(main.OpenBook.record, chosen);
  EXPECT_FALSE(chosen->missing);
  EXPECT_FALSE(chosen->lastReadText.empty());
  main.Scroll->repaint();
  Pump(300);
  EXPECT_GT(DarkPixels(main.Scroll->Picture()), 100) << "the reader shows the book's words";
  main.CloseBook();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
