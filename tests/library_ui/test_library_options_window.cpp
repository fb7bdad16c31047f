// The library options dialog on Qt's offscreen platform, opened the way the
// program opens it (the library window's "Options" button over a main
// window started in a private folder) and on its own: the column list of a
// sort mode edited and applied to the grid after OK, Cancel leaving every
// option as it was, the pages opened first, last and by request, the font
// sample and colour swatches, and the language modules copied into and
// deleted from the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../library/library_test_util.h"
#include "../windows/windows_test_app.h"
#include "TQV_Main.h"
#include "XEL_Language.h"
#include "XEL_LibraryGrid.h"
#include "library_ui/windows/TQV_Columns.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui_test_util.h"
#include "platform/vcl/vcl_localize.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using librarytest::TreeBytes;

using libuitest::ColumnIds;
using libuitest::WaitFor;

// Reads the column ids from the items' user data instead of their captions, so the result does not
// depend on the interface language.
std::vector<std::int32_t> ListColumns(const QTreeWidget* list) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    ids.push_back(list->topLevelItem(i)->data(0, Qt::UserRole).toInt());
  return ids;
}

// Clears the old selection first, so only the given rows stay marked. Each row must exist, as the
// item is used without a check.
void SelectRows(QTreeWidget* list, std::initializer_list<int> rows) {
  list->clearSelection();
  for (int r : rows) list->topLevelItem(r)->setSelected(true);
}

// Finds an item by its exact caption and returns null if there is none. The tests use the result
// at once, so they ask only for modules they expect in that list.
QTreeWidgetItem* Row(QTreeWidget* list, const QString& caption) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0) == caption) return list->topLevelItem(i);
  return nullptr;
}

// cmp exits with 0 only when both files can be read and hold the same bytes, so a missing file
// counts as different.
bool SameFiles(const std::string& a, const std::string& b) {
  return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

const std::string kModules = std::string(XEL_TEST_DATA) + "/../data/languages/";

// Every test gets a fresh private folder, because the test framework builds a new fixture object
// for each one. Files and options left by one test therefore never reach the next.
class LibraryOptionsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before the first widget is made, so this comes before
    // everything else.
    WindowsTestApp();
    fs::create_directories(folder_.File("Books-anna/"));
  }
  // The caller must keep the returned main window for the whole test. The tests themselves reach
  // the library window through the global pointer QV_Library, which is checked here together with
  // the work it runs after starting.
  std::unique_ptr<TQV_Main> Start() {
    auto w = libuitest::StartLibraryWindow(folder_.File(""));
    EXPECT_TRUE(QV_Library != nullptr && QV_Library->DeferredRuns > 0);
    return w;
  }
  // Runs `steps` on the dialog once the Options button (or View >
  // "Options") has shown it.
  void WithOptionsDialog(const std::function<void(TQV_Columns&)>& steps, bool fromMenu = false) {
    // The click further down does not return until the dialog is closed, so the steps have to be
    // queued before it and run from the dialog's own event loop. The steps must end by pressing OK
    // or Cancel, or the click would never return. The flag shows afterwards that they really ran.
    bool ran = false;
    QTimer::singleShot(0, [&] {
      // A failed assertion here leaves only the queued function, not the test. The flag then stays
      // false and is reported after the click.
      ASSERT_TRUE(WaitFor([] { return QV_Columns != nullptr && QV_Columns->isVisible(); }, 5000));
      steps(*QV_Columns);
      ran = true;
    });
    if (fromMenu)
      QV_Library->MenuItems[kCmdOptions]->trigger();
    else
      QV_Library->ToolButtonColumns->click();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(QV_Library->ToolButtonColumns->isChecked()) << "released whatever the result";
  }
  librarytest::TempDir folder_;
};

TEST_F(LibraryOptionsWindow, AColumnAddedToSet1AndMovedUpShowsThereInTheGridAfterOk) {
  auto main = Start();
  TQV_Library& w = *QV_Library;
  ASSERT_TRUE(w.MenuItems[kCmdOptions]->isEnabled());
  const std::vector<std::int32_t> before = ColumnIds(w);
  ASSERT_EQ(before.size(), 24u);
  WithOptionsDialog([](TQV_Columns& d) {
    EXPECT_EQ(d.CurrentPage(), kOptionsPageLanguages) << "the first opening shows the languages";
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Library Options"));
    // The tree node is chosen as a user would do it, which fills the two lists for that page. In
    // these lists B holds the columns in use and A the ones on offer.
    d.TreeView->setCurrentItem(d.PageNode(4));  // Set 1 > Columns
    SelectRows(d.TntListViewColumnsB, {0, 3});  // "FileName" and "Title"
    d.BitBtnColumnsB->click();
    EXPECT_EQ(ListColumns(d.TntListViewColumnsA), (std::vector<std::int32_t>{1, 4}));
    // Row 0 of the offer is column 1. It returns to the end of the list in use, not to its old
    // place, which the assertion on the last item confirms.
    SelectRows(d.TntListViewColumnsA, {0});
    d.BitBtnColumnsA->click();
    ASSERT_EQ(ListColumns(d.TntListViewColumnsB).back(), 1);
    SelectRows(d.TntListViewColumnsB, {d.TntListViewColumnsB->topLevelItemCount() - 1});
    // Two of 24 columns went out and one came back, so the list has 23 rows and the new one is row
    // 22. Twenty clicks of one place each bring it to row 2. This works only if the item stays
    // selected after every click.
    for (int i = 0; i < 20; ++i) d.BitBtnColumnsUp->click();
    EXPECT_EQ(ListColumns(d.TntListViewColumnsB)[2], 1);
    EXPECT_TRUE(d.TntListViewColumnsB->topLevelItem(2)->isSelected()) << "a moved item stays selected";
    d.ButtonOk->click();
  });
  // Column 1 now stands third and column 4 is missing, because it was taken out and not put back.
  std::vector<std::int32_t> expected = {2,  3,  1,  5,  6,  7,  8,  9,  10, 11, 12, 14,
                                        15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  EXPECT_EQ(ColumnIds(w), expected) << "the grid of sort mode A shows the new order";
  EXPECT_EQ(w.DrawGrid1->ColumnWidths().size(), expected.size());
  // The next opening reopens the page last shown.
  WithOptionsDialog([](TQV_Columns& d) {
    EXPECT_EQ(d.CurrentPage(), 4);
    EXPECT_EQ(ListColumns(d.TntListViewColumnsB).size(), 23u);
    d.TreeView->setCurrentItem(d.PageNode(7));
    d.ButtonCancel->click();
  });
  // The dialog object outlives its closing, so a page asked for on it now takes effect at the next
  // opening. It wins over page 7, which was selected last, and is used up by that opening.
  QV_Columns->PageToOpen = kOptionsPageDuplicateSort;
  WithOptionsDialog([](TQV_Columns& d) {
    EXPECT_EQ(d.CurrentPage(), kOptionsPageDuplicateSort);
    EXPECT_EQ(d.GroupBoxSort->title(), QStringLiteral("Duplicate custom - Sort"));
    EXPECT_EQ(d.PageToOpen, -1);
    d.ButtonCancel->click();
  });
  WithOptionsDialog([](TQV_Columns& d) {
    EXPECT_EQ(d.CurrentPage(), kOptionsPageDuplicateSort) << "the page last selected";
    d.TreeView->setCurrentItem(d.PageNode(16));
    EXPECT_EQ(d.GroupBoxColumns->title(), QStringLiteral("Duplicate custom - Filter"));
    d.ButtonCancel->click();
  });
}

TEST_F(LibraryOptionsWindow, CancelAfterListFontAndColourChangesLeavesTheOptionsAsTheyWere) {
  auto main = Start();
  TQV_Library& w = *QV_Library;
  w.SaveColumnWidths();  // as the command does before it opens the dialog
  // A byte image of the whole option tree is compared, so a change to any option would show and
  // not just one to those edited below.
  const auto before = TreeBytes(w.Library.options);
  WithOptionsDialog([](TQV_Columns& d) {
    // The choosers are replaced by functions that answer at once. Returning true stands for the
    // user accepting, so no second window opens on the test platform.
    d.ChooseFont = [](QFont& f) {
      f = QFont(QStringLiteral("DejaVu Serif"), 14);
      f.setBold(true);
      return true;
    };
    d.ChooseColor = [](std::uint32_t& c) {
      c = 0x0000FF;
      return true;
    };
    d.SpeedButtonFont->click();
    d.SpeedButtonFontColor->click();
    d.SpeedButtonColor[1]->click();
    // Edits reach the dialog's working copy straight away. That proves the changes were really
    // made, so the unchanged options after Cancel mean they were thrown away and not that the
    // buttons did nothing.
    EXPECT_EQ(d.WorkOptions.GetAnsiString(265, ""), "DejaVu Serif");
    EXPECT_EQ(d.WorkOptions.GetUInt(273, 0), 0x0000FFu);
    d.TreeView->setCurrentItem(d.PageNode(5));  // Set 1 > Sort
    SelectRows(d.TntListViewSortB, {0});
    // The button turns the direction of the marked sort key, and the second column of the list
    // says "Yes" for a reversed one.
    d.BitBtn1->click();
    EXPECT_EQ(d.TntListViewSortB->topLevelItem(0)->text(1), QStringLiteral("Yes"));
    d.TreeView->setCurrentItem(d.PageNode(3));
    d.EditBookLength->setText(QStringLiteral("99"));
    d.ButtonCancel->click();
  });
  EXPECT_EQ(TreeBytes(w.Library.options), before);
  // OK takes them: the author tree gets the new colour.
  WithOptionsDialog(
      [](TQV_Columns& d) {
        d.ChooseColor = [](std::uint32_t& c) {
          c = 0x0000FF;
          return true;
        };
        d.SpeedButtonColor[1]->click();
        d.EditBookLength->setText(QStringLiteral("99"));
        d.ButtonOk->click();
      },
      true);
  EXPECT_EQ(w.Library.options.GetInt(9, 0), 99);
  // Colours are stored with red in the lowest byte, so 0x0000FF is pure red and not blue. The
  // author tree shows it as its background as soon as OK is pressed.
  EXPECT_EQ(w.TntTreeViewAuthor->palette().color(QPalette::Base), QColor(255, 0, 0));
}

TEST_F(LibraryOptionsWindow, SwatchesAndTheFontSampleKeepColumnZeroInAnUnusedColour) {
  // Made directly and shown without a library window, so nothing blocks and the buttons can be
  // pressed in line.
  TQV_Columns d;
  d.show();
  // Black and white lie at the two ends of the range, where a marker colour got by a plain shift
  // up or down could run over; the third is an ordinary light tint.
  for (std::uint32_t colour : {0x000000u, 0xFFFFFFu, 0xE0FFE0u}) {
    d.PaintColorSwatch(0, colour);
    const QImage& p = d.SwatchPicture[0];
    // The three bytes are taken apart with red lowest: 0xE0FFE0 gives red E0, green FF and blue
    // E0. The pixel at (1, 1) lies inside the swatch, past column 0, which must differ from it in
    // each row.
    EXPECT_EQ(p.pixelColor(1, 1), QColor(colour & 0xFF, (colour >> 8) & 0xFF, colour >> 16));
    for (int y = 0; y < p.height(); ++y) EXPECT_NE(p.pixelColor(0, y), p.pixelColor(1, 1)) << colour << " row " << y;
  }
  // "Default" resets font and colours and keeps the font colour.
  d.WorkOptions.SetUInt(271, 0x123456);
  d.WorkOptions.SetAnsiString(265, "DejaVu Sans");
  d.WorkOptions.SetUInt(274, 0);
  d.Button2->click();
  EXPECT_EQ(d.WorkOptions.GetAnsiString(265, ""), "Arial");
  // The fallback of 1 differs from both the old value 0 and the expected white, so a missing
  // option would fail the check too.
  EXPECT_EQ(d.WorkOptions.GetUInt(274, 1), 0xFFFFFFu);
  EXPECT_EQ(d.WorkOptions.GetUInt(271, 0), 0x123456u);
  // The sample is black text on white, whatever the font colour.
  int dark = 0;
  // A pixel counts as dark when its brightest channel is below 60. Text drawn in the font colour
  // 0x123456 would have a brightest channel of 0x56, which is 86, and would not count. Column 0 is
  // left out because it holds the odd colour.
  for (int y = 0; y < d.FontPicture.height(); ++y)
    for (int x = 1; x < d.FontPicture.width() - 1; ++x) dark += d.FontPicture.pixelColor(x, y).value() < 60 ? 1 : 0;
  // A loose limit instead of an exact picture, since the shapes of the letters depend on the fonts
  // installed.
  EXPECT_GT(dark, 50);
  EXPECT_EQ(d.FontPicture.pixelColor(d.FontPicture.width() - 2, 0), QColor(Qt::white));
  d.ButtonCancel->click();
}

TEST_F(LibraryOptionsWindow, LanguageModulesAreCopiedInAndOnlyDisabledPlainNamesDeleted) {
  const std::string languages = folder_.File("Languages/");
  fs::create_directories(languages);
  fs::copy_file(kModules + "English.lng", languages + "English.lng");
  // This file lies one level above the language folder, just where the name "../victim.lng" set
  // below would lead.
  std::ofstream(folder_.File("victim.lng")) << "keep me";

  TQV_Columns d;
  d.LanguagesFolder = XELWideString(win::Utf8ToUtf16(languages));
  XELLoadLanguageModuleList(*d.WorkOptions.FindOrAdd(kLangListNode), d.LanguagesFolder);
  // A configuration someone edited: a name that leaves the folder.
  XELOpt* hostile = d.WorkOptions.FindOrAdd(kLangListNode)->FindOrAdd(7);
  hostile->SetWideString(kLangListFileName, u"../victim.lng");
  d.show();
  ASSERT_EQ(d.CurrentPage(), kOptionsPageLanguages);
  ASSERT_EQ(d.TntListViewLangB->topLevelItemCount(), 1);
  ASSERT_EQ(d.TntListViewLangA->topLevelItemCount(), 1);
  // With the question switched off, nothing but the check of the name stands between the button
  // and the file.
  d.ConfirmationsOn = [] { return false; };
  d.TntListViewLangA->topLevelItem(0)->setSelected(true);
  d.BitBtnLangMinus->click();
  EXPECT_TRUE(fs::exists(folder_.File("victim.lng"))) << "a name with a folder in it is never deleted";
  EXPECT_EQ(d.TntListViewLangA->topLevelItemCount(), 0) << "the reload lists the folder's files only";

  // Stands in for the file chooser and also checks the title and filter it is given. The two paths
  // lie outside the language folder, so the modules have to be copied in.
  d.ChooseLanguageFiles = [](const QString& title, const QString& filter) {
    EXPECT_EQ(title, QStringLiteral("Copy Languages"));
    EXPECT_EQ(filter, QStringLiteral("Language files (*.lng)|*.lng"));
    return std::vector<XELWideString>{XELWideString(win::Utf8ToUtf16(kModules + "French.lng")),
                                      XELWideString(win::Utf8ToUtf16(kModules + "German.lng"))};
  };
  d.BitBtnLangPlus->click();
  EXPECT_TRUE(SameFiles(kModules + "French.lng", languages + "French.lng"));
  EXPECT_TRUE(SameFiles(kModules + "German.lng", languages + "German.lng"));
  // New modules come in disabled beside an enabled one.
  EXPECT_EQ(d.TntListViewLangB->topLevelItemCount(), 1);
  EXPECT_EQ(d.TntListViewLangA->topLevelItemCount(), 2);

  // Deleting asks first; No keeps the file.
  QStringList asked;
  bool answer = false;
  d.ConfirmationsOn = [] { return true; };
  // Records each question and gives the current answer. Since the answer is captured by reference,
  // changing the variable later changes the reply without setting a new function.
  d.Confirm = [&](const QString& q) {
    asked << q;
    return answer;
  };
  Row(d.TntListViewLangA, QStringLiteral("French"))->setSelected(true);
  d.BitBtnLangMinus->click();
  EXPECT_EQ(asked, QStringList{QStringLiteral("Are you sure, what you want to delete selected languages?")});
  EXPECT_TRUE(fs::exists(languages + "French.lng"));
  answer = true;
  Row(d.TntListViewLangA, QStringLiteral("French"))->setSelected(true);
  // Rows are now marked in both lists at once. The button must take only those in the disabled
  // list, so French goes and English stays.
  Row(d.TntListViewLangB, QStringLiteral("English"))->setSelected(true);  // enabled: never deleted
  d.BitBtnLangMinus->click();
  EXPECT_FALSE(fs::exists(languages + "French.lng"));
  EXPECT_TRUE(fs::exists(languages + "English.lng"));

  // The enabled module disabled, then one deleted without asking: the
  // reload finds none enabled and enables every module left.
  Row(d.TntListViewLangB, QStringLiteral("English"))->setSelected(true);
  d.BitBtnLangB->click();
  EXPECT_EQ(d.TntListViewLangB->topLevelItemCount(), 0);
  d.ConfirmationsOn = [] { return false; };
  asked.clear();
  Row(d.TntListViewLangA, QStringLiteral("German"))->setSelected(true);
  d.BitBtnLangMinus->click();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_FALSE(fs::exists(languages + "German.lng"));
  // English was disabled just before, so finding it here again shows that the reload enabled it.
  // Without that, the program would be left with no enabled language.
  ASSERT_EQ(d.TntListViewLangB->topLevelItemCount(), 1);
  EXPECT_EQ(d.TntListViewLangB->topLevelItem(0)->text(0), QStringLiteral("English"));
  d.ButtonCancel->click();
  EXPECT_TRUE(SameFiles(kModules + "English.lng", languages + "English.lng"));
}

// The reader's tool bar and Book page take texts of this dialog at every
// start without making it: the same texts its component gives once made,
// in the interface language with English for what a language lacks.
TEST(LibraryOptionsTexts, TheDialogsTextsWithoutMakingIt) {
  WindowsTestApp();
  // The whole test rests on there being no dialog yet, so it also fails if a test run earlier in
  // the same process left one behind.
  ASSERT_EQ(QV_Columns, nullptr);
  // The process id in the name keeps test programs running at the same time from sharing the file.
  const std::string path = testing::TempDir() + "/columns_texts." + std::to_string(getpid()) + ".txt";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before it is handed over. It translates just two texts, so that the others have to fall back
  // to English.
  std::ofstream(path, std::ios::binary) << "TQV_Columns.CompressionLevel_5=Normal (de)\nTQV_Columns.Column_1=Spalte\n";
  vcl::TsiLangDispatcher& d = vcl::TsiLangDispatcher::Instance();
  d.LoadLanguageFileLater(path, 3);
  ASSERT_TRUE(d.SetActiveLanguage(3));
  const std::vector<std::string> keys = {"CompressionLevel_5", "CompressionLevel_9", "Column_1", "Column_2",
                                         "TextCaption"};
  std::vector<std::u16string> before;
  for (const std::string& key : keys) before.push_back(TQV_Columns::Text(key));
  EXPECT_EQ(before[0], u"Normal (de)");
  // This key is not in the file, so the English text is used although language 3 is active.
  EXPECT_EQ(before[1], u"Best");
  EXPECT_EQ(before[2], u"Spalte");
  // The item is put together from its level and the translated text, so it follows the language as
  // well.
  EXPECT_EQ(TQV_Columns::CompressionLevelItems().value(5), QStringLiteral("5 - Normal (de)"));
  EXPECT_EQ(QV_Columns, nullptr) << "the texts alone make no dialog";
  TQV_Columns::Instance();
  // With the dialog now made, its own component is asked for the same keys. The two ways must
  // agree, or the tool bar would show other words than the dialog.
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(TQV_Columns::Text(keys[i]), QV_Columns->siLang1.GetText(keys[i])) << keys[i];
  // Making the dialog must not change what the static call returns, for translated texts and
  // fallbacks alike.
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(TQV_Columns::Text(keys[i]), before[i]) << keys[i];
  // Back to language 1, the English one: the text follows the switch and is not kept from the
  // earlier calls.
  d.SetActiveLanguage(1);
  EXPECT_EQ(TQV_Columns::Text("CompressionLevel_5"), u"Normal");
  delete QV_Columns;
  std::remove(path.c_str());
}

}  // namespace
