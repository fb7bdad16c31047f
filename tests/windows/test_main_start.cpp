// The main window's creation: its steps in order, the folders it makes, the
// configuration it takes over and saves back, start-up failures, Esc as a
// cancel request, and the keys of the shortcut tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "TQV_Main.h"
#include "XEL_Config.h"
#include "XEL_ErrorLog.h"
#include "XEL_Keyboard.h"
#include "XEL_Library.h"
#include "XEL_StartUp.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/vcl/vcl_keys.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_text.h"
#include "windows/TQV_OpenFile.h"
#include "windows_test_app.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MainStart : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    XELSetStartTraceSink([this](const std::string& line) { trace_.push_back(line); });
  }
  void TearDown() override {
    XELSetStartTraceSink(nullptr);
    XELRemoveMemoryWrapper();
    XELSaveBlocked().store(false);
    ReaderShortCuts = ReaderShortCutsDefault;
    LibraryShortCuts = LibraryShortCutsDefault;
    TQV_Main::StartFailureHandler = &TQV_Main::ShowStartFailure;
  }
  // The window's folders inside the test's own folder.
  void Prepare(TQV_Main& w, std::vector<std::u16string> args = {}) {
    w.FolderInputs.programFolder = win::Utf8ToUtf16(P(""));
    w.FolderInputs.fallbackDataFolder = w.FolderInputs.programFolder;
    w.FolderInputs.userName = u"anna";
    w.CommandLineArgs = std::move(args);
  }
  std::string P(const std::string& name) const { return folder_.Path() + "/" + name; }

  win::TempFolder folder_{"xel-main-start-test"};
  std::vector<std::string> trace_;
};

TEST_F(MainStart, StepsRunInOrderAndTheFoldersAreReady) {
  std::string temp;
  {
    TQV_Main w;
    Prepare(w);
    w.FormCreate();
    // Only the steps that did their work, in their order.
    const int ran[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 25, 26, 28, 32};
    ASSERT_EQ(trace_.size(), std::size(ran));
    for (std::size_t i = 0; i < trace_.size(); ++i)
      EXPECT_EQ(trace_[i].rfind("step " + std::to_string(ran[i]) + " ", 0), 0u) << trace_[i];
    EXPECT_TRUE(XELMemoryWrapperActive());
    EXPECT_TRUE(fs::is_directory(P("Books-anna")));
    EXPECT_EQ(w.BooksFolder, XELWideString(win::Utf8ToUtf16(P("Books-anna/"))));
    temp = win::Utf16ToUtf8(w.TempFolder.View());
    struct stat st {};
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(temp.find("/ZOROvoded-"), std::string::npos);
    EXPECT_EQ(w.GlobalConfigSource, XELConfigSource::None);
    EXPECT_EQ(w.ProfileTree.ChildCount(), 10);
    EXPECT_EQ(w.StartValues.windowState, 0);
    EXPECT_EQ(w.CodePageList[static_cast<std::size_t>(w.CodePageIndex)].number,
              static_cast<std::int32_t>(win::GetACP()));  // the ANSI setting
    EXPECT_DOUBLE_EQ(w.SpeedVariation[0], 20.0);
    EXPECT_NEAR(w.SpeedVariation[50], 1.0, 1e-12);
    EXPECT_NEAR(w.SpeedVariation[100], 0.05, 1e-12);
    std::ofstream(temp + "left.txt") << "x";
  }
  EXPECT_FALSE(fs::exists(temp));  // the temporary folder goes with its content
}

TEST_F(MainStart, ConfigurationIsTakenOverAndSavedOnlyWhenAllowed) {
  fs::create_directory(P("Books-anna"));
  const XELWideString books(win::Utf8ToUtf16(P("Books-anna/")));
  {
    XELOpt c;
    c.SetInt(517, 31);
    c.SetInt(kCfgLanguage, 2);
    c.SetInt(kCfgCodePage, 866);
    c.FindOrAdd(kXELConfigShortCuts)->SetInt(1284, 0x4000 | 'K');
    c.FindOrAdd(kCfgProfiles)->FindOrAdd(4)->SetAnsiValue("Only");
    c.FindOrAdd(kCfgBooks)->SetText(3, XELWideString(u"kept.qlb"));
    XELSaveGlobalConfig(books, c);
  }
  const std::string before = Slurp(P("Books-anna/Global.cfg"));
  TQV_Main w;
  Prepare(w);
  w.FormCreate();
  EXPECT_EQ(w.GlobalConfigSource, XELConfigSource::Current);
  EXPECT_EQ(w.DefaultSettings.PropFontSize, 31);
  EXPECT_EQ(w.LanguageIndex, 2);
  EXPECT_EQ(w.CodePageList[static_cast<std::size_t>(w.CodePageIndex)].number, 866);
  EXPECT_EQ(ReaderShortCuts[0][0], 0x4000 | 'K');
  EXPECT_EQ(ReaderShortCuts[6][1], 0x20);    // the rest keeps its defaults
  EXPECT_EQ(w.ProfileTree.ChildCount(), 1);  // no built-in profiles then

  w.SaveAllSettings();  // before the first loop run: nothing is written
  EXPECT_EQ(Slurp(P("Books-anna/Global.cfg")), before);
  w.show();
  vcl::ProcessMessages();
  ASSERT_GT(w.StartMessagesHandled(), 0);
  XELLibrary library;  // the library window's, whose busy count the save respects
  w.Library = &library;
  library.busy = 1;
  w.SaveAllSettings();
  EXPECT_EQ(Slurp(P("Books-anna/Global.cfg")), before);
  library.busy = 0;
  w.Library = nullptr;
  XELSaveBlocked().store(true);
  w.SaveAllSettings();
  EXPECT_EQ(Slurp(P("Books-anna/Global.cfg")), before);
  XELSaveBlocked().store(false);

  w.SaveAllSettings();
  EXPECT_EQ(Slurp(P("Books-anna/GlobalOld.cfg")), before);
  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(books, saved), XELConfigSource::Current);
  EXPECT_EQ(saved.GetInt(517, 0), 31);
  EXPECT_EQ(saved.GetInt(kCfgLanguage, 0), 2);
  EXPECT_EQ(saved.Find(kXELConfigShortCuts)->GetInt(1284, 0), 0x4000 | 'K');
  EXPECT_EQ(saved.Find(kCfgProfiles)->ChildCount(), 1);
  EXPECT_NE(saved.Find(kCfgBooks)->Find(3), nullptr);  // the library's records are carried over
  EXPECT_EQ(saved.GetInt(kCfgVersion, 0), 965);
}

// "Delete all" empties the profile list for good: the next start finds the
// empty list in the configuration and makes no built-in profiles.
TEST_F(MainStart, ProfilesDeletedByTheUserStayDeletedAfterARestart) {
  {
    TQV_Main w;
    Prepare(w);
    w.FormCreate();
    ASSERT_EQ(w.ProfileTree.ChildCount(), 10);
    w.show();
    vcl::ProcessMessages();
    ASSERT_GT(w.StartMessagesHandled(), 0);
    w.Options.SetConfirmations(0);
    QTest::mouseClick(w.BitBtnProfileDelAll, Qt::LeftButton);
    EXPECT_EQ(w.ProfileTree.ChildCount(), 0);
    w.SaveAllSettings();
  }
  TQV_Main w;
  Prepare(w);
  w.FormCreate();
  EXPECT_EQ(w.GlobalConfigSource, XELConfigSource::Current);
  EXPECT_EQ(w.ProfileTree.ChildCount(), 0);
}

// The library and open-file windows come back where they were left, with
// their panes and columns; the go-to values of the last book are written.
TEST_F(MainStart, LibraryAndOpenFileWindowsComeBackWhereTheyWere) {
  const QRect libraryPlace(60, 50, 700, 500), dialogPlace(30, 40, 500, 380);
  {
    TQV_Main w;
    Prepare(w);
    w.FormCreate();
    w.show();
    vcl::ProcessMessages();
    TQV_Library& library = w.LibraryWindow();
    library.setGeometry(libraryPlace);
    library.show();
    vcl::ProcessMessages();
    auto* split = qobject_cast<QSplitter*>(library.TntPageControl->parentWidget());
    ASSERT_NE(split, nullptr);
    split->setSizes({260, libraryPlace.width() - 260});
    library.PaintBoxPreview->setFixedHeight(150);
    auto* dialog = new TQV_OpenFile(&library);
    dialog->setGeometry(dialogPlace);
    dialog->JamShellList1->setColumnWidth(0, 210);
    w.Options.PageNumberMode = 2;
    w.Options.TotalPages = 300;
    w.Options.PageSize = 4000;
    w.SaveAllSettings();
  }
  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(P("Books-anna/"))), saved), XELConfigSource::Current);
  EXPECT_EQ(saved.GetInt(kCfgGotoPosition, -1), 2);
  EXPECT_EQ(saved.GetInt(kCfgGotoPercent, -1), 300);
  EXPECT_EQ(saved.GetInt(kCfgGotoMode, -1), 4000);
  EXPECT_EQ(saved.GetInt(kCfgLibraryPanelWidth, -1), 260);
  EXPECT_EQ(saved.GetInt(kCfgLibraryPreviewHeight, -1), 150);

  TQV_Main w;
  Prepare(w);
  w.FormCreate();
  w.show();
  vcl::ProcessMessages();
  TQV_Library& library = w.LibraryWindow();
  EXPECT_EQ(library.geometry(), libraryPlace);
  library.show();
  vcl::ProcessMessages();
  EXPECT_EQ(library.PaintBoxPreview->height(), 150);
  EXPECT_EQ(qobject_cast<QSplitter*>(library.TntPageControl->parentWidget())->sizes().value(0), 260);
  auto* dialog = new TQV_OpenFile(&library);
  w.PlaceOpenFileWindow(*dialog);
  EXPECT_EQ(dialog->geometry(), dialogPlace);
  EXPECT_EQ(dialog->SavedColumnWidths[0], 210);
}

TEST_F(MainStart, ErrorLogGoesToTheDataFolderWhenTheProgramFolderIsReadOnly) {
  TQV_Main w;
  Prepare(w);
  w.FolderInputs.programFolderWritable = false;
  w.FolderInputs.fallbackDataFolder = win::Utf8ToUtf16(P("data/"));
  w.FormCreate();
  EXPECT_EQ(XELErrorLog::Path(), win::Utf8ToUtf16(P("data/Error.log")));
  EXPECT_TRUE(fs::is_directory(P("data/Books-anna")));
  TQV_Main::WriteErrorLog(XELWideString(u"line"));
  EXPECT_NE(Slurp(P("data/Error.log")).find(" line\r\n"), std::string::npos);
}

TEST_F(MainStart, FailuresStopTheStartWithTheirMessage) {
  static std::u16string message, path;
  TQV_Main::StartFailureHandler = [](const std::u16string& m, const std::u16string& p) {
    message = m;
    path = p;
  };
  std::ofstream(P("file")) << "x";
  TQV_Main w;
  Prepare(w, {win::Utf8ToUtf16("/BOOKS_PATH=" + P("file/books"))});
  w.FormCreate();
  EXPECT_EQ(message, kXELMsgNoBooksFolder);
  EXPECT_EQ(path, win::Utf8ToUtf16(P("file/books/")));
  EXPECT_EQ(trace_.back().rfind("step 11 ", 0), 0u);  // nothing after the failing step
}

// The program's own failure handler: its message box names the folder, and
// its Abort ends the process with exit code 0 (in a process of its own).
TEST_F(MainStart, AFailedStartShowsItsMessageAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(TQV_Main::StartFailureHandler, &TQV_Main::ShowStartFailure);
  std::ofstream(P("file")) << "x";
  EXPECT_EXIT(
      {
        MessageBoxes boxes;
        boxes.whileOpen = [&] { std::cerr << "shown: " << boxes.texts.back().toStdString() << std::endl; };
        TQV_Main w;
        Prepare(w, {win::Utf8ToUtf16("/BOOKS_PATH=" + P("file/books"))});
        w.FormCreate();
      },
      ::testing::ExitedWithCode(0), "shown: .*/file/books/");
}

TEST_F(MainStart, EscIsACancelRequestOnlyWhileALongOperationRuns) {
  TQV_Main w;
  Prepare(w);
  w.FormCreate();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(w.AppMessage(&w, &esc));
  EXPECT_FALSE(w.EscCancelRequested);
  w.EscCancelArmed = true;
  EXPECT_TRUE(w.AppMessage(&w, &esc));
  EXPECT_TRUE(w.EscCancelRequested);
  // The shortcuts never see it meanwhile: the override is taken, so the
  // key comes as a key press instead of running a window's Esc command.
  QKeyEvent offered(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
  offered.ignore();
  EXPECT_TRUE(w.AppMessage(&w, &offered));
  EXPECT_TRUE(offered.isAccepted());
  w.EscCancelArmed = false;
  offered.ignore();
  EXPECT_FALSE(w.AppMessage(&w, &offered));
  EXPECT_FALSE(offered.isAccepted());
  w.EscCancelArmed = true;
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  w.EscCancelRequested = false;
  EXPECT_FALSE(w.AppMessage(&w, &other));
  EXPECT_FALSE(w.EscCancelRequested);
}

// Every key of the default tables can be typed: the one key table knows it.
TEST(ShortCutKeys, EveryDefaultKeyHasAQtKey) {
  for (const auto& row : ReaderShortCutsDefault)
    for (win::TShortCut s : row)
      if (s != 0) {
        EXPECT_NE(vcl::QtKeyFromVirtualKey(s & 0xFF), 0) << s;
      }
  for (const auto& row : LibraryShortCutsDefault)
    for (win::TShortCut s : row)
      if (s != 0) {
        EXPECT_NE(vcl::QtKeyFromVirtualKey(s & 0xFF), 0) << s;
      }
}

}  // namespace
