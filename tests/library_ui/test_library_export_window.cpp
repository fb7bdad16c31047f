// The Export menu of the library window (offscreen), run from its menu items
// with the grid focused: the index export's two dialogs with their counter
// and Cancel, a file that cannot be written, the original files into a
// picked folder, and the hand-over to the audio exporter with the shutdown
// after a completed run only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../library/library_test_util.h"
#include "../windows/windows_test_app.h"
#include "XEL_CollectionDatabase.h"
#include "XEL_LibraryExport.h"
#include "XEL_StartUp.h"
#include "library_ui/windows/TQV_ExportIndex.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui/windows/TQV_Mount.h"
#include "platform/win/win_power.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

struct ExportWindow {
  bool app = (WindowsTestApp(), true);
  librarytest::TempDir dir;
  std::unique_ptr<TQV_Library> window = std::make_unique<TQV_Library>();
  XELLibraryCollection* mainC =
      new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::vector<XELLibraryFile*> books;

  explicit ExportWindow(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "book" + std::to_string(i) + ".qlb";
      librarytest::MakeBook(dir.File(name), {{u"Text", {}}, {u"Original", {'o', static_cast<std::uint8_t>('0' + i)}}});
      XELOpt record;
      record.SetText(kPubInfoTitle, W("Title " + std::to_string(i)));
      record.SetText(kPubInfoFileName, W("source" + std::to_string(i) + ".txt"));
      auto* b = new XELLibraryFile(window->Library, &record, mainC, "10", dir.Wide(name));
      b->hasOriginal = 1;
      books.push_back(b);
    }
    window->show();
    vcl::ProcessMessages();
    window->RefreshCurrentNode();
    vcl::ProcessMessages();
    for (XELLibraryFile* b : window->Library.rows) b->selected = true;
    window->DrawGrid1->setFocus();
    vcl::ProcessMessages();
  }
  ~ExportWindow() {
    if (window) window->hide();
  }
};

// Fills the settings dialog once it is up and starts the export. Each retry
// is a new timer that owns its copy of the path: a function holding itself
// would never be freed.
void StartExportWhenShown(const std::string& path, int delay = 0) {
  QTimer::singleShot(delay, [path] {
    if (QV_ExportIndex == nullptr || !QV_ExportIndex->isVisible()) {
      StartExportWhenShown(path, 10);
      return;
    }
    QV_ExportIndex->TntEditPath->setText(QString::fromStdString(path));
    QV_ExportIndex->ButtonExport->click();
  });
}

// What the progress dialog's counter and bar show, read whenever the run
// lets messages through, as a user watching it would see them.
struct ProgressWatch {
  std::vector<QString> counters;
  std::vector<double> shares;
  std::function<void(const QString& counter)> onCounter;
  QTimer timer;

  ProgressWatch() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      TQV_ExportIndex_Do* run = QV_ExportIndex_Do;
      if (run == nullptr || !run->isVisible()) return;
      const QString counter = run->LabelProgressA->text();
      if (counter.isEmpty() || (!counters.empty() && counters.back() == counter)) return;
      counters.push_back(counter);
      shares.push_back(run->Progress);
      if (onCounter) onCounter(counter);
    });
    timer.start(0);
  }
};

TEST(LibraryExportWindow, HtmlListThroughBothDialogs) {
  ExportWindow w(3);
  ASSERT_TRUE(w.window->DrawGrid1->hasFocus());
  ASSERT_TRUE(w.window->MenuItems[kCmdExportList]->isEnabled());
  // The audio and picture windows are part of the program.
  EXPECT_TRUE(w.window->MenuItems[kCmdExportAudio]->isEnabled());
  EXPECT_TRUE(w.window->MenuItems[kCmdExportImages]->isEnabled());
  const std::string page = w.dir.File("list.html");
  ProgressWatch watch;
  StartExportWhenShown(page);
  w.window->MenuItems[kCmdExportList]->trigger();
  ASSERT_GE(watch.counters.size(), 2u);
  EXPECT_EQ(watch.counters.front(), "1/3");
  EXPECT_EQ(watch.counters.back(), "3/3");
  EXPECT_DOUBLE_EQ(watch.shares.back(), 2.0 / 3.0) << "the bar is not full during the last book";
  EXPECT_EQ(QV_ExportIndex_Do->result(), TQV_ExportIndex_Do::mrOk);
  EXPECT_EQ(QV_ExportIndex_Do->LabelProgressA->text(), "") << "the counter is emptied while the file is written";
  EXPECT_EQ(QV_ExportIndex_Do->TntLabelFileName->text(), "Save Database");
  std::ifstream in(page, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The window's columns without stored options: the file name alone.
  for (const char* name : {"source0.txt", "source1.txt", "source2.txt"})
    EXPECT_NE(text.find(std::string("<td>") + name + "</td>"), std::string::npos) << text;
  // Item 1 by default: the preview column is there.
  EXPECT_NE(text.find("ID=32"), std::string::npos);
  // A long name is cut with "..." to the room left of the counter.
  const QString fitted = QV_ExportIndex_Do->FitNameToLabel(QString(400, 'n'));
  EXPECT_TRUE(fitted.endsWith("...")) << fitted.toStdString();
  EXPECT_GT(fitted.size(), 3);
  EXPECT_EQ(QV_ExportIndex_Do->FitNameToLabel("a.qlb"), "a.qlb");
  // The path and the preview choice stay for the next showing.
  EXPECT_EQ(QV_ExportIndex->TntEditPath->text().toStdString(), page);
  EXPECT_EQ(QV_ExportIndex->PreviewChoice(), 1);
}

TEST(LibraryExportWindow, CancelDuringTheLastBookWritesNothing) {
  ExportWindow w(3);
  const std::string file = w.dir.File("index.cfg");
  ProgressWatch watch;
  watch.onCounter = [](const QString& counter) {
    if (counter == "3/3") QV_ExportIndex_Do->Button1->click();
  };
  StartExportWhenShown(file);
  w.window->MenuItems[kCmdExportIndex]->trigger();
  EXPECT_EQ(watch.counters.back(), "3/3");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(QV_ExportIndex_Do->result(), TQV_ExportIndex_Do::mrOk);
}

TEST(LibraryExportWindow, DatabaseFromTheChosenCollection) {
  ExportWindow w(2);
  auto* index = new XELLibraryCollection(w.window->Library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Idx"));
  new XELLibraryCollection(w.window->Library, XELLibraryCollection::kMyHomeLib, XELWideString(u"Home"));
  for (const char* name : {"x.qlb", "y.qlb"}) new XELLibraryFile(w.window->Library, nullptr, index, "1", W(name));
  w.window->SetPersistentSelection(true);
  for (XELLibraryFile* b = w.window->Library.firstBook; b != nullptr; b = b->nextBook) b->marked = true;
  QStringList offered;
  QString caption;
  // Held by the test, not by itself, so that it is freed at the end.
  std::function<void()> pick;
  pick = [&] {
    if (QV_UnMount == nullptr || !QV_UnMount->isVisible()) {
      QTimer::singleShot(10, pick);
      return;
    }
    caption = QV_UnMount->windowTitle();
    for (int i = 0; i < QV_UnMount->TntComboBoxName->count(); ++i) offered << QV_UnMount->TntComboBoxName->itemText(i);
    QV_UnMount->TntComboBoxName->setCurrentIndex(static_cast<int>(offered.indexOf("Idx")));
    QV_UnMount->BitBtnOK->click();
  };
  QTimer::singleShot(0, pick);
  const std::string file = w.dir.File("collection.cfg");
  StartExportWhenShown(file);
  w.window->MenuItems[kCmdExportIndexCollection]->trigger();
  EXPECT_EQ(caption, "Select Collection");
  EXPECT_EQ(offered, (QStringList{"MAIN", "Idx"})) << "kinds 0, 1 and 2";
  XELOpt tree;
  ASSERT_EQ(XELReadCollectionDatabaseFile(W(file), tree), XELCollectionForm::Compact);
  std::vector<std::string> names;
  for (XELOpt* r = tree.Find(kCollectionRecordList)->FirstChild(); r != nullptr;
       r = tree.Find(kCollectionRecordList)->NextChild(r))
    names.push_back(win::Utf16ToUtf8(r->AsText().View()));
  EXPECT_EQ(names, (std::vector<std::string>{"x.qlb", "y.qlb"}));
}

TEST(LibraryExportWindow, AFileThatCannotBeWrittenIsReported) {
  ExportWindow w(2);
  std::u16string shown;
  vcl::SetErrorMessageHandler([&](const std::u16string& text) { shown = text; });
  const std::string file = w.dir.File("no/such/folder/index.cfg");
  StartExportWhenShown(file);
  w.window->MenuItems[kCmdExportIndex]->trigger();
  vcl::SetErrorMessageHandler(nullptr);
  EXPECT_NE(shown.find(u"could not be written"), std::u16string::npos);
  EXPECT_EQ(QV_ExportIndex_Do->result(), TQV_ExportIndex_Do::mrCancel);
}

TEST(LibraryExportWindow, OriginalFilesIntoThePickedFolder) {
  ExportWindow w(2);
  fs::create_directories(w.dir.File("out"));
  int picks = 0;
  w.window->PickExportFolder = [&](const QString& title) {
    ++picks;
    EXPECT_EQ(title, "Select the destination directory");
    return QString::fromStdString(w.dir.File("out"));
  };
  // Without the grid's focus the command does nothing.
  w.window->TntPageControl->setFocus();
  vcl::ProcessMessages();
  w.window->MenuItems[kCmdExportOriginal]->trigger();
  EXPECT_EQ(picks, 0);
  w.window->DrawGrid1->setFocus();
  vcl::ProcessMessages();
  std::vector<std::string> lines;
  XELSetStartTraceSink([&](const std::string& line) {
    if (line.rfind("library export ", 0) == 0) lines.push_back(line);
  });
  w.window->MenuItems[kCmdExportOriginal]->trigger();
  XELSetStartTraceSink(nullptr);
  EXPECT_EQ(picks, 1);
  // The progress lines: no time left for the first two books.
  EXPECT_EQ(lines, (std::vector<std::string>{"library export File - 1 / 2 | ", "library export File - 2 / 2 | "}));
  std::vector<std::string> contents;
  for (const auto& e : fs::directory_iterator(w.dir.File("out"))) {
    EXPECT_EQ(e.path().extension(), ".txt");
    std::ifstream in(e.path(), std::ios::binary);
    contents.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"o0", "o1"}));
  for (XELLibraryFile* b : w.books) EXPECT_EQ(b->openCount, 0);
}

TEST(LibraryExportWindow, AudioHandOverShutsDownOnlyAfterACompletedRun) {
  int shutdowns = 0;
  bool shutdownWorks = true;
  auto previous = win::SetShutdownHandler([&] {
    ++shutdowns;
    return shutdownWorks;
  });
  std::vector<std::size_t> handed;
  XELExporterRun outcome;
  XELLibrary* library = nullptr;
  // Installed before the window is shown, as the program does at start.
  XELAudioExportWindows = [&] {
    std::size_t n = 0;
    for (XELLibraryFile* b = library->firstBook; b != nullptr; b = b->nextBook) n += b->workMark ? 1 : 0;
    handed.push_back(n);
    return outcome;
  };
  ExportWindow w(2);
  library = &w.window->Library;
  ASSERT_TRUE(w.window->MenuItems[kCmdExportAudio]->isEnabled());
  // Persistent selection: the marked books, whatever the grid shows.
  w.window->SetPersistentSelection(true);
  for (XELLibraryFile* b : w.books) b->marked = true;
  auto run = [&](XELExporterRun result) {
    outcome = result;
    w.window->show();
    w.window->activateWindow();
    w.window->DrawGrid1->setFocus();
    vcl::ProcessMessages();
    EXPECT_TRUE(w.window->DrawGrid1->hasFocus());
    EXPECT_TRUE(w.window->MenuItems[kCmdExportAudio]->isEnabled());
    w.window->MenuItems[kCmdExportAudio]->trigger();
    vcl::ProcessMessages();
  };
  run({true, false, true});  // cancelled
  EXPECT_EQ(shutdowns, 0);
  run({true, true, false});  // completed, box not checked
  EXPECT_EQ(shutdowns, 0);
  EXPECT_EQ(handed, (std::vector<std::size_t>{2, 2}));
  run({true, true, true});
  EXPECT_EQ(shutdowns, 1);
  EXPECT_FALSE(w.window->isVisible()) << "the library window is closed first";
  w.window.reset();
  {
    // A shutdown that fails is reported.
    ExportWindow again(1);
    library = &again.window->Library;
    again.window->SetPersistentSelection(true);
    again.books[0]->marked = true;
    std::u16string shown;
    vcl::SetErrorMessageHandler([&](const std::u16string& text) { shown = text; });
    shutdownWorks = false;
    outcome = {true, true, true};
    again.window->MenuItems[kCmdExportAudio]->trigger();
    vcl::ProcessMessages();
    EXPECT_EQ(shutdowns, 2);
    EXPECT_EQ(shown, u"The computer could not be turned off.");
    vcl::SetErrorMessageHandler(nullptr);
  }
  XELAudioExportWindows = nullptr;
  win::SetShutdownHandler(previous);
}

}  // namespace
