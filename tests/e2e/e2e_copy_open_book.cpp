// The book open in the reader copied by the library's "Copy the Books": the
// main window reads a book chosen in the library grid, the library comes
// back through the main window's Library button, and the copy of the open
// book is complete while the reader keeps it open. The copy comes from the
// reader's own open file: it is complete even after the book's path has
// been taken away by another program.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb.
#include <gtest/gtest.h>

#include <QAction>
#include <QToolButton>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <string>

#include "../import/import_test_util.h"
#include "../windows/windows_test_app.h"
#include "TQV_Main.h"
#include "XEL_LibraryFile.h"
#include "e2e_in_process.h"
#include "import/windows/TQV_Import.h"
#include "library_ui/windows/TQV_Library.h"

using namespace importtest;

namespace {

using e2e::App;
using e2e::Pump;

using e2e::WaitFor;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EndToEnd, TheOpenBookIsCopiedFromTheReadersOpenFile) {
  App();
  TQV_Main main;
  e2e::ShowStarted(main);
  librarytest::TempDir dir;
  const std::string books = dir.File("books"), temp = dir.File("temp"), out = dir.File("out");
  for (const std::string& d : {books, temp, out}) std::filesystem::create_directories(d);
  MakeQlb(books + "/Open.qlb", {u"Open", u"book", u"words"});
  MakeQlb(books + "/Other.qlb", {u"Other", u"book"});

  auto* library = new TQV_Library(&main);
  XELOpt configuration;
  library->BooksFolder = W(books + "/");
  library->Library.booksFolder = W(books + "/");
  library->Library.ScanBooksFolder(W(books + "/"), configuration, nullptr);
  main.TempFolder = W(temp + "/");
  TQV_Import::Instance().Pipeline.Library = &library->Library;
  main.ToolButtonLibraryClick();
  ASSERT_TRUE(WaitFor([&] { return library->DeferredRuns > 0; }, 10000));
  library->TntPageControl->SetActivePageIndex(kTreeOthers);
  library->TntTreeViewOther->SetSelected(library->FixedNode(kNodeAllBooks));
  ASSERT_EQ(library->Library.rows.size(), 2u);
  XELLibraryFile* open = nullptr;
  for (XELLibraryFile* b : library->Library.rows)
    if (XELExtractFileName(b->path).View() == u"Open.qlb") open = b;
  ASSERT_NE(open, nullptr);
  library->DrawGrid1->SetSelectedRow(open->row + 1);
  library->ToolButtonOpen->click();
  ASSERT_TRUE(WaitFor([&] { return !library->isVisible(); }, 3000)) << "the library closes for reading";
  ASSERT_EQ(main.OpenBook.record, open);

  // Back to the library through the main window's button; the open book
  // is chosen and copied.
  main.ToolButtonLibraryClick();
  ASSERT_TRUE(WaitFor([&] { return library->isVisible(); }, 5000));
  Pump(200);
  library->TntTreeViewOther->SetSelected(library->FixedNode(kNodeAllBooks));
  for (XELLibraryFile* b : library->Library.rows) b->selected = b == open;
  // The book as the reader holds it (opening it wrote its last-read
  // time); then another program takes the file away.
  const std::string original = Slurp(books + "/Open.qlb");
  std::filesystem::remove(books + "/Open.qlb");
  FileDialogs folders;  // the folder dialog is answered with the out folder
  folders.answers = {{out}};
  library->activateWindow();
  library->DrawGrid1->setFocus();
  ASSERT_TRUE(WaitFor([&] { return library->DrawGrid1->hasFocus(); }, 3000));
  library->MenuItems[kCmdCopyBooks]->trigger();
  Pump(100);
  EXPECT_EQ(folders.titles.size(), 1u) << "the folder dialog showed";

  std::vector<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(out))
    if (e.path().extension() == ".qlb") copies.push_back(e.path().string());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(Slurp(copies[0]), original) << "a complete copy of the open book";
  EXPECT_EQ(main.OpenBook.record, open) << "the reader keeps the book open";
  EXPECT_TRUE(main.OpenBook.IsOpen());
  library->close();
  main.CloseBook();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
