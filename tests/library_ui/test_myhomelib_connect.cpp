// Connecting a MyHomeLib collection through the library window's menu and
// its dialog (offscreen): the dialog's checks, the connection, the recent
// entry and connecting again from it after a disconnect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "../windows/windows_test_app.h"
#include "XEL_LibraryCollections.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui/windows/TQV_Mount.h"
#include "library_ui/windows/TQV_MountMyHomeLib.h"
#include "platform/win/win_text.h"

namespace {

// Ends in a slash, so the tests append bare names to it.
const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/inpx/";

QString S(const std::string& s) {
  return QString::fromStdString(s);
}

// Each test gets a fresh window whose library holds one collection, MAIN, and no books. Connect
// drives the real menu action and dialog; Books and the window's grid and menus then show what
// came of it.
class MyHomeLibConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget, so this call precedes the window.
    // That is also why window is filled here and not by an initializer.
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    window->show();
    vcl::ProcessMessages();
  }
  void TearDown() override {
    window->hide();
    window.reset();
  }
  // The zero timer is queued before the trigger, so fill runs from the event loop once the action
  // has opened its dialog. Queued after it, fill would come too late for a dialog that holds
  // trigger() until it closes. For the same reason fill has to end the dialog itself, through OK
  // or Cancel.
  void WithDialog(QAction* action, const std::function<void()>& fill) {
    QTimer::singleShot(0, fill);
    action->trigger();
    vcl::ProcessMessages();
  }
  void Connect(const std::string& name, const std::string& catalogue = "zip.inpx") {
    WithDialog(window->ConnectaListofBooks, [&] {
      // A failed ASSERT leaves only this lambda, not the test that called Connect.
      ASSERT_NE(QV_MountMyHomeLib, nullptr);
      QV_MountMyHomeLib->TntEditFile->setText(S(kFixtures + catalogue));
      QV_MountMyHomeLib->TntEditPath->setText(S(kFixtures + "lib"));
      QV_MountMyHomeLib->TntEditName->setText(S(name));
      // click() does nothing on a disabled button, so a refused entry is reported here and not as
      // a puzzling book count later.
      ASSERT_TRUE(QV_MountMyHomeLib->BitBtnOK->isEnabled());
      QV_MountMyHomeLib->BitBtnOK->click();
    });
  }
  // Tells a missing collection (-1) from one that is there without books (0). With no match c is
  // null and the count is thrown away.
  std::int32_t Books(const std::u16string& name) {
    XELLibraryCollection* c = XELFindCollectionNamed(window->Library, name);
    std::int32_t n = 0;
    for (XELLibraryFile* b = window->Library.firstBook; b != nullptr; b = b->nextBook) n += b->collection == c;
    return c == nullptr ? -1 : n;
  }
  std::unique_ptr<TQV_Library> window;
};

TEST_F(MyHomeLibConnect, TheDialogOffersOkOnlyForUsableEntries) {
  // A second collection of another kind shows that the name check is not limited to the main one.
  new XELLibraryCollection(window->Library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Taken"));
  TQV_MountMyHomeLib dialog;
  dialog.Library = &window->Library;
  EXPECT_EQ(dialog.windowTitle(), "Connect MyHomeLib Library");
  const std::string file = kFixtures + "zip.inpx";
  const std::string folder = kFixtures + "lib";
  // Each refused row spoils one entry and keeps the other two usable, so a failure points at one
  // check. Names clash by exact case: "MAIN" is refused while "main" passes. Blanks around an
  // entry and a slash after the folder do no harm.
  const struct {
    std::string file, folder, name;
    bool ok;
  } cases[] = {
      {file, folder, "Home", true},
      {"  " + file + " ", folder + "/", "  Home  ", true},
      {file, folder, "", false},
      {file, folder, "   ", false},
      {file, folder, "MAIN", false},
      {file, folder, "main", true},
      {file, folder, "Taken", false},
      {file, folder, "taken", true},
      {file + ".gone", folder, "Home", false},
      {folder, folder, "Home", false},  // a folder is no file
      {file, file, "Home", false},      // a file is no folder
      {file, folder + "/gone", "Home", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " | " + c.folder + " | " + c.name);
    // Clears what the row before left in the edits; otherwise OK could start out enabled.
    dialog.FormShow();
    EXPECT_FALSE(dialog.BitBtnOK->isEnabled());
    dialog.TntEditFile->setText(S(c.file));
    dialog.TntEditPath->setText(S(c.folder));
    dialog.TntEditName->setText(S(c.name));
    // No events are processed after the edits are set, so the button has to follow the text
    // changes at once.
    EXPECT_EQ(dialog.BitBtnOK->isEnabled(), c.ok);
  }
  // What the caller reads is trimmed.
  dialog.TntEditFile->setText(S(" " + file + "  "));
  dialog.TntEditName->setText(S("  Home "));
  EXPECT_EQ(win::Utf16ToUtf8(dialog.DatabaseFile.View()), file);
  EXPECT_EQ(win::Utf16ToUtf8(dialog.CollectionName.View()), "Home");
  // Every showing starts empty.
  dialog.FormShow();
  EXPECT_TRUE(dialog.TntEditFile->text().isEmpty());
  EXPECT_TRUE(dialog.TntEditPath->text().isEmpty());
  EXPECT_TRUE(dialog.TntEditName->text().isEmpty());
}

TEST_F(MyHomeLibConnect, BrowseFillsTheEditsAndRunsOneAtATime) {
  TQV_MountMyHomeLib dialog;
  dialog.Library = &window->Library;
  dialog.FormShow();
  int pickers = 0;
  // The pickers are replaceable functions, so the test answers for the user and no system dialog
  // opens.
  dialog.PickFile = [&](const QString& title) {
    ++pickers;
    EXPECT_EQ(title, "Select MyHomeLib Database");
    // Without the Browsing guard this call would enter PickFile again and never end. The count of
    // 1 after the outer click shows that both nested clicks were dropped.
    dialog.Button1Click();  // a second click while the picker is open
    dialog.Button2Click();
    return S(kFixtures + "zip.inpx");
  };
  dialog.PickFolder = [&](const QString& title) {
    ++pickers;
    EXPECT_EQ(title, "Select MyHomeLib Library Path");
    // An empty string is how a picker reports that the user cancelled.
    return QString();
  };
  dialog.Button1Click();
  EXPECT_EQ(pickers, 1);
  EXPECT_EQ(dialog.TntEditFile->text(), S(kFixtures + "zip.inpx"));
  // The guard has to be down again here, or the Button2Click below would be ignored.
  EXPECT_FALSE(dialog.Browsing);
  dialog.TntEditPath->setText("kept");
  dialog.Button2Click();  // cancelled: the edit keeps its text
  // The count proves the picker was asked, so the text was kept because of the empty answer and
  // not because the click was dropped.
  EXPECT_EQ(pickers, 2);
  EXPECT_EQ(dialog.TntEditPath->text(), "kept");
  dialog.PickFolder = [&](const QString&) { return S(kFixtures + "lib"); };
  dialog.Button2Click();
  dialog.TntEditName->setText("Home");
  EXPECT_TRUE(dialog.BitBtnOK->isEnabled());
}

TEST_F(MyHomeLibConnect, EscDoesNotCloseTheDialog) {
  // Starts false, so the test also fails if the lambda never runs.
  bool stillOpen = false;
  WithDialog(window->ConnectaListofBooks, [&] {
    // A plain QDialog rejects itself on this key. sendEvent delivers at once and does not take
    // ownership, so the event may live on the stack.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(QV_MountMyHomeLib, &esc);
    // Lets a queued close take effect before visibility is read.
    vcl::ProcessMessages();
    stillOpen = QV_MountMyHomeLib->isVisible();
    QV_MountMyHomeLib->BitBtnCancel->click();
  });
  EXPECT_TRUE(stillOpen);
  // MAIN is still the only collection, so Cancel connected nothing.
  EXPECT_EQ(window->Library.firstCollection->next, nullptr);
}

TEST_F(MyHomeLibConnect, ConnectsListsDisconnectsAndConnectsAgainFromTheRecentEntry) {
  Connect("Home");
  EXPECT_EQ(Books(u"Home"), 6);
  // One grid row is the heading. MAIN has no books, so the other rows are all from Home.
  EXPECT_EQ(window->DrawGrid1->RowCount() - 1, 6);
  XELLibraryCollection* home = XELFindCollectionNamed(window->Library, u"Home");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->kind, XELLibraryCollection::kMyHomeLib);
  // The dialog was given the folder without a slash at its end; the stored location has one, and
  // so has the recent entry below.
  EXPECT_EQ(win::Utf16ToUtf8(home->location.View()), kFixtures + "lib/");
  EXPECT_TRUE(window->DisconnectaListofBooks1->isEnabled());
  const QString entry = S(kFixtures + "zip.inpx - " + kFixtures + "lib/ - Home");
  ASSERT_EQ(window->Recentbooklists1->actions().size(), 1);
  EXPECT_EQ(window->Recentbooklists1->actions()[0]->text(), entry);

  WithDialog(window->DisconnectaListofBooks1, [&] {
    ASSERT_NE(QV_UnMount, nullptr);
    QV_UnMount->BitBtnOK->click();
  });
  // -1 and not 0: the collection itself is gone, not just its books.
  EXPECT_EQ(Books(u"Home"), -1);
  EXPECT_EQ(window->Library.bookCount, 0);

  // The entry outlives the disconnect and connects without a dialog, so it is triggered directly
  // and not through WithDialog.
  window->Recentbooklists1->actions()[0]->trigger();
  vcl::ProcessMessages();
  EXPECT_EQ(Books(u"Home"), 6);
  EXPECT_EQ(window->DrawGrid1->RowCount() - 1, 6);
  // Connecting again must reuse the entry, not add a second one.
  ASSERT_EQ(window->Recentbooklists1->actions().size(), 1);
  EXPECT_EQ(window->Recentbooklists1->actions()[0]->text(), entry);
}

TEST_F(MyHomeLibConnect, ACatalogueWithoutBooksLeavesNoCollectionAndNoEntry) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::string empty = (std::filesystem::temp_directory_path() / ("xelmhl-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(empty);
  WithDialog(window->ConnectaListofBooks, [&] {
    QV_MountMyHomeLib->TntEditFile->setText(S(kFixtures + "zip.inpx"));
    // The folder exists, so the dialog accepts it. The catalogue that gives six books with the
    // right folder gives none here, which puts the refusal in the connection and not in the
    // dialog.
    QV_MountMyHomeLib->TntEditPath->setText(S(empty));
    QV_MountMyHomeLib->TntEditName->setText("Nothing");
    QV_MountMyHomeLib->BitBtnOK->click();
  });
  std::filesystem::remove_all(empty);
  EXPECT_EQ(Books(u"Nothing"), -1);
  EXPECT_FALSE(window->Recentbooklists1->menuAction()->isEnabled());
  EXPECT_FALSE(window->DisconnectaListofBooks1->isEnabled());
}

}  // namespace
