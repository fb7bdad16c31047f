// Books without files for the library window's tests: records made in
// memory and filed into the library's indexes through their setters.
#pragma once
#include <QElapsedTimer>
#include <memory>
#include <string>
#include <vector>

#include "../windows/windows_test_app.h"
#include "TQV_Main.h"
#include "XEL_Library.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_text.h"

namespace libuitest {

inline XELLibraryFile* Book(XELLibrary& library, XELLibraryCollection* collection, std::u16string author,
                            std::u16string category = {}, std::u16string series = {}) {
  static int serial = 0;
  std::string n = std::to_string(++serial);
  auto* book = new XELLibraryFile(library, nullptr, collection, "100",
                                  XELWideString(u"/books/book" + std::u16string(n.begin(), n.end()) + u".qlb"));
  if (!series.empty()) book->SetSeries(XELWideString(series));
  if (!author.empty()) book->SetAuthor(XELWideString(author));
  if (!category.empty()) book->SetCategory(XELWideString(category));
  book->AddToAuthorTree();
  book->AddToCategoryTree();
  return book;
}

// Lets window messages run until `done` holds or `ms` have passed.
template <typename Done>
bool WaitFor(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) vcl::ProcessMessages();
  return done();
}

inline std::vector<std::int32_t> ColumnIds(const TQV_Library& w) {
  std::vector<std::int32_t> ids;
  for (const XELGridColumn& c : w.Columns) ids.push_back(c.id);
  return ids;
}

// A main window as the program makes it in `programFolder` (with its
// trailing separator), with the library started the way its first loop run
// starts it; the library window is not made yet.
inline std::unique_ptr<TQV_Main> StartLibraryOnly(const std::string& programFolder) {
  auto w = std::make_unique<TQV_Main>();
  w->FolderInputs.programFolder = win::Utf8ToUtf16(programFolder);
  w->FolderInputs.fallbackDataFolder = w->FolderInputs.programFolder;
  w->FolderInputs.userName = u"anna";
  w->FormCreate();
  w->show();
  vcl::ProcessMessages();
  w->StartLibrary();
  return w;
}

// The same with the library window shown.
inline std::unique_ptr<TQV_Main> StartLibraryWindow(const std::string& programFolder) {
  auto w = StartLibraryOnly(programFolder);
  w->ToolButtonLibraryClick();
  WaitFor([] { return QV_Library != nullptr && QV_Library->DeferredRuns > 0; }, 5000);
  return w;
}

}  // namespace libuitest
