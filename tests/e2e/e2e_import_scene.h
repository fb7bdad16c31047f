// What the import end-to-end tests share: a main window with a library in a
// private folder, the import window with every front end reading the
// language modules of the source tree, and the words the reading surface
// shows for a book.
#pragma once
#include <filesystem>
#include <string>

#include "../import/import_test_util.h"
#include "TQV_Main.h"
#include "XEL_ImportFrontEnds.h"
#include "XEL_LibraryFile.h"
#include "e2e_in_process.h"
#include "import/windows/TQV_Import.h"

namespace e2e {

struct ImportScene {
  TQV_Main& main;
  librarytest::TempDir dir;
  std::string books = dir.File("books"), temp = dir.File("temp"), src = dir.File("incoming");
  XELLibrary library;
  TQV_Import import;

  explicit ImportScene(TQV_Main& window) : main(window) {
    std::filesystem::create_directories(books);
    std::filesystem::create_directories(temp);
    std::filesystem::create_directories(src);
    new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    library.booksFolder = importtest::W(books);
    main.Library = &library;
    main.TempFolder = importtest::W(temp + "/");
    import.Pipeline.Hooks.prepareLanguages = nullptr;
    XELInstallFrontEnds(import.Pipeline, importtest::W(std::string(XEL_TEST_DATA) + "/../data/languages/"));
  }
  ~ImportScene() { main.Library = nullptr; }

  // A copy of a fixture of tests/fixtures in the incoming folder, under a
  // name of its own; its path.
  XELWideString Incoming(const std::string& fixture, const std::string& name) const {
    const std::string path = src + "/" + name;
    importtest::WriteFile(path, importtest::ReadFile(std::string(XEL_TEST_DATA) + "/fixtures/" + fixture));
    return importtest::W(path);
  }

  // Opens the book and gives the words of the reading surface's lines, one
  // line a line.
  std::string Shown(XELLibraryFile* book) {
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
  }
};

}  // namespace e2e
