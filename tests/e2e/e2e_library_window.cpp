// The library window on a real X server: the main window's Library command
// opens it over a scanned books folder, the screen shows what the window
// drew (its trees with the books' authors and categories, the list of
// books), and activating the main window closes it again.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is where the screenshot goes (PNG).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTableView>
#include <QWindow>
#include <string>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "library_ui/windows/TQV_Library.h"

using namespace librarytest;

namespace {

std::string g_screenshot;

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "e2e_library_window";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) vcl::ProcessMessages();
}

template <typename Done>
bool WaitFor(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) vcl::ProcessMessages();
  return done();
}

void MakeRecordBook(const std::string& path, const std::u16string& author, const std::u16string& title,
                    const std::u16string& category) {
  XELOpt record;
  record.SetText(kPubInfoAuthor, XELWideString(author));
  record.SetText(kPubInfoTitle, XELWideString(title));
  record.SetText(kPubInfoCategory, XELWideString(category));
  MakeBook(path, {{u"PubInfo", TreeBytes(record)}, {u"Text", Text(std::string(300, 'x'))}});
}

std::vector<QString> Children(vcl::TTreeNode* node) {
  std::vector<QString> out;
  for (std::int32_t i = 0; i < node->Count(); ++i) out.push_back(node->Item(i)->Text);
  return out;
}

// The part of the screen under a widget; it must be what the widget drew.
QImage GrabChecked(QWidget* widget, const std::string& saveAs) {
  widget->repaint();
  Pump(300);
  const QRect onScreen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage shot = screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB888);
  if (!saveAs.empty()) shot.save(QString::fromStdString(saveAs));
  const QImage drawn = widget->grab().toImage().convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(shot.size(), drawn.size());
  int differing = 0;
  for (int y = 0; y < std::min(shot.height(), drawn.height()); ++y)
    for (int x = 0; x < std::min(shot.width(), drawn.width()); ++x)
      differing += shot.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
  EXPECT_LT(differing, shot.width() * shot.height() / 100) << "the screen does not show the window";
  return shot;
}

// Text pixels: dark ones on the light background of the views.
int DarkPixels(const QImage& image, const QRect& r) {
  int n = 0;
  const QRect c = r.intersected(image.rect());
  for (int y = c.top(); y <= c.bottom(); ++y)
    for (int x = c.left(); x <= c.right(); ++x) n += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
  return n;
}

TEST(EndToEnd, TheLibraryCommandShowsTheBooksFolderAndTheReaderTakesOverAgain) {
  App();
  TQV_Main main;
  main.resize(640, 400);
  main.show();
  ASSERT_TRUE(WaitFor([&] { return main.windowHandle() != nullptr && main.windowHandle()->isExposed(); }, 10000));

  TempDir books;
  MakeRecordBook(books.File("a.qlb"), u"Adams", u"First", u"Fiction\\Fantasy");
  MakeRecordBook(books.File("b.qlb"), u"Baker", u"Second", u"Drama");
  MakeRecordBook(books.File("c.qlb"), u"Carter", u"Third", u"Fiction");
  // The start-up scan fills the library window's library before it is shown.
  auto* library = new TQV_Library(&main);
  XELOpt configuration;
  XELWideString folder = books.Wide("");
  library->BooksFolder = folder;
  library->Library.booksFolder = folder;
  ASSERT_EQ(library->Library.ScanBooksFolder(folder, configuration, nullptr), 3);

  main.ToolButtonLibraryClick();
  ASSERT_EQ(QV_Library, library);
  ASSERT_TRUE(
      WaitFor([&] { return library->windowHandle() != nullptr && library->windowHandle()->isExposed(); }, 10000));
  ASSERT_TRUE(WaitFor([&] { return library->DeferredRuns > 0; }, 5000));
  EXPECT_TRUE(library->Shown);
  EXPECT_EQ(library->windowTitle(), "Library");

  // Every book is listed under "All books"; the trees hold their authors and
  // categories.
  EXPECT_EQ((library->DrawGrid1->RowCount() - 1), 3);
  EXPECT_EQ(Children(library->FixedNode(kNodeAuthorsRoot)), (std::vector<QString>{"Adams", "Baker", "Carter"}));
  EXPECT_EQ(Children(library->FixedNode(kNodeCategoriesRoot)), (std::vector<QString>{"Drama", "Fiction"}));

  // On screen: the author page, its three authors drawn as text.
  library->TntPageControl->SetActivePageIndex(kTreeAuthors);
  library->RefreshCurrentNode();
  Pump(200);
  const QImage shot = GrabChecked(library, g_screenshot);
  vcl::TTreeView* tree = library->TntTreeViewAuthor;
  for (const char* name : {"Adams", "Baker", "Carter"}) {
    vcl::TTreeNode* node = nullptr;
    for (std::int32_t i = 0; i < library->FixedNode(kNodeAuthorsRoot)->Count(); ++i)
      if (library->FixedNode(kNodeAuthorsRoot)->Item(i)->Text == name)
        node = library->FixedNode(kNodeAuthorsRoot)->Item(i);
    ASSERT_NE(node, nullptr) << name;
    QRect item = tree->visualRect(tree->IndexOf(node));
    item.moveTopLeft(tree->viewport()->mapTo(library, item.topLeft()));
    EXPECT_GT(DarkPixels(shot, item), 20) << "the author " << name << " is drawn";
  }
  QRect rows(library->DrawGrid1->viewport()->mapTo(library, QPoint(0, 0)), library->DrawGrid1->viewport()->size());
  EXPECT_GT(DarkPixels(shot, rows), 50) << "the list shows the books";

  // Going back to the reading window closes the library within a tick.
  main.activateWindow();
  if (!WaitFor([&] { return main.isActiveWindow(); }, 3000)) QApplication::setActiveWindow(&main);
  EXPECT_TRUE(WaitFor([&] { return !library->isVisible(); }, 3000)) << "the library window closes";
  EXPECT_FALSE(library->Shown);
  EXPECT_TRUE(library->StopRequested);
  EXPECT_TRUE(main.isVisible());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
