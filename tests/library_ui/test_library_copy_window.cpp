// "Copy the Books" in the library window (offscreen): run from its menu item
// with the grid focused, the chosen books land in the picked folder with a
// Global.cfg, and connecting that folder shows the same books.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../windows/windows_test_app.h"
#include "XEL_CollectionDatabase.h"
#include "XEL_LibraryCollections.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_text.h"

namespace {

struct Folder {
  std::string path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xelcopywinXXXXXX").string();
    path = mkdtemp(pattern.data());
    path += "/";
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

TEST(CopyTheBooksWindow, CopiesTheSelectedBooksAndTheFolderConnects) {
  WindowsTestApp();
  Folder dir;
  auto window = std::make_unique<TQV_Library>();
  auto* main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::filesystem::create_directories(dir.path + "books");
  std::filesystem::create_directories(dir.path + "out");
  for (const char* title : {"Alpha", "Beta", "Gamma"}) {
    std::ofstream(dir.path + "books/" + title + ".qlb") << "content of " << title;
    XELOpt record;
    record.SetText(kPubInfoTitle, W(title));
    new XELLibraryFile(window->Library, &record, main, "10", W(dir.path + "books/" + title + ".qlb"));
  }
  // A book of an index database is never copied.
  auto* index = new XELLibraryCollection(window->Library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Idx"));
  XELOpt other;
  other.SetText(kPubInfoTitle, W("Indexed"));
  new XELLibraryFile(window->Library, &other, index, "10", W(dir.path + "books/Alpha.qlb"));
  window->show();
  vcl::ProcessMessages();
  window->RefreshCurrentNode();
  vcl::ProcessMessages();
  window->SetPersistentSelection(true);
  std::int32_t marked = 0;
  for (XELLibraryFile* b = window->Library.firstBook; b != nullptr; b = b->nextBook) {
    b->marked = true;
    ++marked;
  }
  ASSERT_EQ(marked, 4);
  int picks = 0;
  window->PickCopyFolder = [&](const QString&) {
    ++picks;
    return QString::fromStdString(dir.path + "out");
  };
  // With the focus elsewhere the command does nothing.
  window->TntPageControl->setFocus();
  window->MenuItems[kCmdCopyBooks]->trigger();
  EXPECT_EQ(picks, 0);
  window->DrawGrid1->setFocus();
  vcl::ProcessMessages();
  ASSERT_TRUE(window->DrawGrid1->hasFocus());
  window->MenuItems[kCmdCopyBooks]->trigger();
  vcl::ProcessMessages();
  EXPECT_EQ(picks, 1);

  std::size_t copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path + "out")) copies += e.path().extension() == ".qlb";
  EXPECT_EQ(copies, 3u);
  // Connecting the folder shows the same three books, records found by name.
  XELLibraryScanOptions options;
  const std::int32_t books = XELConnectCollection(window->Library, XELLibraryCollection::kOutsideFolder, W("Copied"),
                                                  W(dir.path + "out"), options);
  EXPECT_EQ(books, 3);
  std::vector<std::string> titles;
  XELLibraryCollection* copied = XELFindCollectionNamed(window->Library, u"Copied");
  for (XELLibraryFile* b = window->Library.firstBook; b != nullptr; b = b->nextBook)
    if (b->collection == copied) titles.push_back(win::Utf16ToUtf8(b->title.View()));
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  window->hide();
}

}  // namespace
