// Profiles, the shortcut editor and the interface language of the main
// window on Qt's offscreen platform, driven through the "Setup" page's
// controls: the profile list and its buttons, the profile window's OK rules,
// the shortcut editor's grid (keys typed, right clicks, repeats), the keys
// of profiles and the language switch.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TQV_Profile.h"
#include "TQV_ShortCuts.h"
#include "XEL_Keyboard.h"
#include "XEL_Profiles.h"
#include "platform/vcl/vcl_localize.h"
#include "windows_test_app.h"

namespace {

// The first pass over the messages lets what showing the window has queued run before the defaults
// go in, so that a late start step cannot overwrite settings a test makes afterwards. The second
// pass handles what applying the defaults has posted.
void Show(TQV_Main& main) {
  main.resize(1000, 700);
  main.show();
  vcl::ProcessMessages();
  main.SetDefaultOptions(true);
  vcl::ProcessMessages();
}

// The tree owns the new node and the returned pointer only borrows it, so callers can chain a
// SetInt but must not delete it. The name is stored as the node's value, which is what
// XELFindProfile and the list entries go by.
XELOpt* AddProfile(TQV_Main& main, const char* name) {
  XELOpt* p = main.ProfileTree.AddChild();
  p->SetAnsiValue(name);
  return p;
}

QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Setting the index in code does not make Qt emit activated, which it keeps for a choice by the
// user. The signal is therefore emitted by hand, after the index is in place, and the messages are
// run so that the effects are finished on return.
void Choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
  vcl::ProcessMessages();
}

// Row 0 is the heading and column 0 holds the names, so command n sits in row n + 1 and its key
// slot k in column k + 1. The cell has to be current before the key is sent, since the key goes to
// the grid and not to a cell.
void KeyInto(QTableWidget* grid, int row, int column, Qt::Key key, Qt::KeyboardModifiers m = Qt::NoModifier) {
  grid->setCurrentCell(row, column);
  QTest::keyClick(grid, key, m);
}

// The application, with the German interface texts loaded as language 3.
vcl::TsiLangDispatcher& GermanLoaded() {
  WindowsTestApp();
  vcl::TsiLangDispatcher& d = vcl::TsiLangDispatcher::Instance();
  EXPECT_GT(d.LoadLanguageFile(std::string(XEL_TEST_DATA) + "/../data/interface/German.txt", 3), 0);
  return d;
}

// visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
// grid itself. In the shortcut editor a right click empties the key cell it hits.
void RightClick(QTableWidget* grid, int row, int column) {
  const QRect r = grid->visualRect(grid->model()->index(row, column));
  QTest::mouseClick(grid->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
}

}  // namespace

// Two names that differ only in case must stay two entries with two records. Property 517 carries
// the font size here, so the size after each choice tells which record was applied.
TEST(MainProfiles, ListHoldsTheResetTextAndBothCasesEachApplyingItsOwnRecord) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  // Starting from an empty tree makes the list indices predictable: 0 is the reset entry and 1 and
  // 2 are the profiles in the order they are added.
  main.ProfileTree.ClearChildren();
  AddProfile(main, "beta")->SetInt(517, 30);
  AddProfile(main, "Beta")->SetInt(517, 35);
  main.FillProfileList({});
  EXPECT_EQ(Items(main.ComboBoxProfile), (QStringList{QStringLiteral("Reset All Settings by Default"),
                                                      QStringLiteral("beta"), QStringLiteral("Beta")}));
  EXPECT_EQ(main.ComboBoxProfile->currentIndex(), -1);
  // "Beta" is chosen before "beta": a lookup that ignored case would stop at the first record and
  // give 30 instead of 35.
  Choose(main.ComboBoxProfile, 2);
  EXPECT_EQ(main.Options.GetPropFontSize(), 35);
  Choose(main.ComboBoxProfile, 1);
  EXPECT_EQ(main.Options.GetPropFontSize(), 30);
  EXPECT_EQ(main.ComboBoxProfile->currentIndex(), 1) << "the applied entry stays selected";
  // The reset entry, chosen, puts the factory values back.
  ReaderShortCuts[6][1] = 0;
  Choose(main.ComboBoxProfile, 0);
  EXPECT_EQ(main.Options.GetPropFontSize(), 26);
  EXPECT_EQ(ReaderShortCuts, ReaderShortCutsDefault);
}

// OK needs both a usable name and at least one ticked settings box. The steps change one condition
// at a time while the other holds, so each disabled state has a single cause.
TEST(MainProfiles, AddNeedsANameAndAGroupAndStoresTheTrimmedName) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  main.ProfileTree.ClearChildren();
  AddProfile(main, "beta");
  main.FillProfileList({});
  // 29 is neither the default 26 nor a value in any profile, so finding it in the new record shows
  // that it was taken from the options in force.
  main.Options.SetPropFontSize(29);
  WhileModal([&] { QTest::mouseClick(main.BitBtnProfileAdd, Qt::LeftButton); },
             [&](QWidget* w) {
               TQV_Profile& p = *static_cast<TQV_Profile*>(w);
               EXPECT_FALSE(p.BitBtnOK->isEnabled());
               p.Edit1->setText(QStringLiteral("beta"));
               p.Find("CBA_01")->click();
               EXPECT_FALSE(p.BitBtnOK->isEnabled()) << "another profile's name";
               // One ticked item out of several leaves its group box, and the box above all
               // groups, in the grayed middle state.
               EXPECT_EQ(p.Find("CBA")->State(), vcl::cbGrayed);
               EXPECT_EQ(p.CheckBoxAll->State(), vcl::cbGrayed);
               p.Edit1->setText(QStringLiteral("   "));
               EXPECT_FALSE(p.BitBtnOK->isEnabled()) << "blanks only";
               p.Edit1->setText(QStringLiteral("  Night  "));
               EXPECT_TRUE(p.BitBtnOK->isEnabled());
               // The second click unticks the only item again, while the name typed before stays
               // valid.
               p.Find("CBA_01")->click();
               EXPECT_FALSE(p.BitBtnOK->isEnabled()) << "nothing ticked";
               p.Find("CBM_1")->click();
               p.Find("CBM_2")->click();
               EXPECT_FALSE(p.BitBtnOK->isEnabled()) << "the colourising boxes alone do not count";
               // With CBA_01 off the group is empty, so this click ticks all of it. Taking CBA_02
               // out and putting it back then moves the group from checked to grayed and back.
               p.Find("CBA")->click();
               EXPECT_EQ(p.Find("CBA_12")->State(), vcl::cbChecked) << "the group ticks its items";
               p.Find("CBA_02")->click();
               EXPECT_EQ(p.Find("CBA")->State(), vcl::cbGrayed);
               p.Find("CBA_02")->click();
               EXPECT_EQ(p.Find("CBA")->State(), vcl::cbChecked);
               EXPECT_TRUE(p.BitBtnOK->isEnabled());
               // Return in the name field accepts the window just as the OK button would.
               QTest::keyClick(p.Edit1, Qt::Key_Return);
             });
  const XELOpt* night = XELFindProfile(main.ProfileTree, "Night");
  ASSERT_NE(night, nullptr);
  EXPECT_EQ(night->GetInt(517, 0), 29);
  EXPECT_NE(night->Find(519), nullptr) << "font attributes";
  EXPECT_NE(night->Find(132), nullptr);
  EXPECT_EQ(night->Find(768), nullptr) << "another group";
  EXPECT_EQ(main.ComboBoxProfile->currentText(), QStringLiteral("Night"));
}

// Modify rebuilds a record from the ticked boxes and the current options, not from its old values.
// Delete uses the same window, but there the boxes are locked and do not decide whether OK is on.
TEST(MainProfiles, ModifyStoresTheValuesInForceAndDeleteNeedsNoTick) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  main.ProfileTree.ClearChildren();
  XELOpt* p = AddProfile(main, "Big");
  p->SetInt(517, 28);
  p->SetInt(133, 0x4079);
  // The id is noted because the record is looked up again after the edit; the old pointer is not
  // relied on once the window has stored the profile.
  const std::uint32_t id = p->Id();
  XELOpt* plain = AddProfile(main, "Plain");
  plain->SetInt(773, 12);
  main.FillProfileList("Big");
  // The record holds 28 and the options now 41, so the 41 read back below can only be the value in
  // force.
  main.Options.SetPropFontSize(41);
  WhileModal([&] { QTest::mouseClick(main.BitBtnProfileEdit, Qt::LeftButton); },
             [&](QWidget* w) {
               TQV_Profile& d = *static_cast<TQV_Profile*>(w);
               EXPECT_EQ(d.Edit1->text(), QStringLiteral("Big"));
               EXPECT_TRUE(d.Find("CBA_01")->Checked());
               EXPECT_FALSE(d.Edit4->text().isEmpty());
               EXPECT_TRUE(d.BitBtnOK->isEnabled()) << "its own name";
               d.BitBtnOK->click();
             });
  p = main.ProfileTree.Find(id);
  ASSERT_NE(p, nullptr) << "the id is kept";
  EXPECT_EQ(p->GetInt(517, 0), 41);
  EXPECT_EQ(p->Find(133), nullptr) << "a modified profile holds what was ticked";
  // A profile without hot key after one with it leaves the Global field empty.
  main.ShowProfileInEditor(*main.ProfileTree.Find(id));
  XELOpt withKey;
  withKey.SetInt(133, 0x4079);
  // This fills the field first, so that finding it empty for the next profile proves it was
  // cleared and not merely never set.
  main.ShowProfileInEditor(withKey);
  EXPECT_FALSE(QV_Profile->Edit4->text().isEmpty());
  main.ShowProfileInEditor(*plain);
  EXPECT_TRUE(QV_Profile->Edit4->text().isEmpty());
  // Delete: the boxes are off, OK is on, Enter deletes.
  main.FillProfileList("Plain");
  WhileModal([&] { QTest::mouseClick(main.BitBtnProfileDel, Qt::LeftButton); },
             [&](QWidget* w) {
               TQV_Profile& d = *static_cast<TQV_Profile*>(w);
               EXPECT_FALSE(d.Find("CBB_01")->isEnabled());
               EXPECT_TRUE(d.BitBtnOK->isEnabled());
               QTest::keyClick(d.BitBtnOK, Qt::Key_Return);
             });
  EXPECT_EQ(XELFindProfile(main.ProfileTree, "Plain"), nullptr);
  EXPECT_EQ(main.ComboBoxProfile->currentIndex(), -1);
}

// The editor works on its own copy of both key tables and of the profiles' keys, and only OK
// writes them back. A key held twice on the reader side, profiles included, turns both cells red
// and blocks OK.
TEST(MainProfiles, ShortCutEditorRepeatsRowsCancelAndOk) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  main.ProfileTree.ClearChildren();
  // The key tables are globals that outlive a window, so they are set to the defaults here and the
  // reader table is put back at the end for the tests that follow.
  ReaderShortCuts = ReaderShortCutsDefault;
  LibraryShortCuts = LibraryShortCutsDefault;
  AddProfile(main, "one")->SetInt(133, 0x4079);
  AddProfile(main, "two");
  AddProfile(main, "three");
  const auto readerBefore = ReaderShortCuts;
  // Cancel after edits changes nothing.
  WhileModal([&] { main.EditShortCuts(0); },
             [&](QWidget* w) {
               TQV_ShortCuts& e = *static_cast<TQV_ShortCuts*>(w);
               // One heading row, 40 reader commands and a row for each of the three profiles,
               // which makes 41, 42 and 43 the rows of "one", "two" and "three".
               EXPECT_EQ(e.DrawGrid1->rowCount(), 1 + 40 + 3);
               EXPECT_TRUE(e.DrawGrid1->item(43, 0)->text().startsWith(QStringLiteral("Profile - ")));
               EXPECT_EQ(e.DrawGrid2->rowCount(), 1 + 51);
               EXPECT_EQ(e.DrawGrid2->item(51, 0)->text(), QStringLiteral("Simple Search"));
               KeyInto(e.DrawGrid1, 1 + 8, 1, Qt::Key_F7);  // "Line Down" gets F7, as "Next BookMark" has
               EXPECT_FALSE(e.Button1->isEnabled());
               EXPECT_EQ(e.DrawGrid1->item(1 + 8, 1)->background().color(), QColor(0xFF, 0, 0));
               EXPECT_EQ(e.DrawGrid1->item(1 + 12, 1)->background().color(), QColor(0xFF, 0, 0));
               // Clearing the earlier holder of F7 ends the repeat as well as clearing the new one
               // would: what counts is that one cell is left with the key.
               RightClick(e.DrawGrid1, 1 + 12, 1);
               EXPECT_TRUE(e.Button1->isEnabled());
               // A profile's key equal to a reader key counts ...
               KeyInto(e.DrawGrid1, 1 + 40 + 1, 1, Qt::Key_F5);
               EXPECT_FALSE(e.Button1->isEnabled());
               RightClick(e.DrawGrid1, 1 + 40 + 1, 1);
               EXPECT_TRUE(e.Button1->isEnabled());
               // ... a library key equal to it does not.
               e.PageControl1->setCurrentIndex(1);
               KeyInto(e.DrawGrid2, 1, 1, Qt::Key_F5);
               EXPECT_TRUE(e.Button1->isEnabled());
               // A lone modifier is a key too.
               KeyInto(e.DrawGrid2, 2, 2, Qt::Key_Shift, Qt::ShiftModifier);
               // 0x2000 is the Shift flag and 0x10 the key code of Shift itself, so the key
               // pressed alone is stored as 0x2010.
               EXPECT_EQ(e.CellValue(1, 2, 2), 0x2010);
               e.Button2->click();
             });
  EXPECT_EQ(ReaderShortCuts, readerBefore);
  EXPECT_EQ(LibraryShortCuts, LibraryShortCutsDefault);
  EXPECT_NE(main.ProfileTree.FirstChild()->Find(133), nullptr);
  // OK: the tables and the profiles' keys come back; a cleared key goes.
  WhileModal([&] { main.EditShortCuts(0); },
             [&](QWidget* w) {
               TQV_ShortCuts& e = *static_cast<TQV_ShortCuts*>(w);
               KeyInto(e.DrawGrid1, 1 + 8, 3, Qt::Key_F9, Qt::ControlModifier);
               RightClick(e.DrawGrid1, 1 + 40, 3);
               KeyInto(e.DrawGrid1, 1 + 40 + 2, 2, Qt::Key_F11, Qt::AltModifier);
               e.Button1->click();
             });
  // Column 3 is slot 2. Ctrl is 0x4000 and F9 is 0x78, together 0x4078.
  EXPECT_EQ(ReaderShortCuts[8][2], 0x4078);
  const XELOpt* one = XELFindProfile(main.ProfileTree, "one");
  const XELOpt* three = XELFindProfile(main.ProfileTree, "three");
  EXPECT_EQ(one->Find(133), nullptr);
  // Row 43 belongs to "three", and its column 2 is kept in property 130: Alt 0x8000 plus F11 0x7A.
  EXPECT_EQ(three->GetInt(130, 0), 0x807A);
  ReaderShortCuts = ReaderShortCutsDefault;
}

// The two profiles carry sizes 14 and 44, so the font size shows which of them, if either, a key
// has applied.
TEST(MainProfiles, AProfileKeyAppliesItUnlessAReaderCommandHoldsIt) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  main.ProfileTree.ClearChildren();
  ReaderShortCuts = ReaderShortCutsDefault;
  AddProfile(main, "small")->SetInt(517, 14);
  main.ProfileTree.FirstChild()->SetInt(129, 0x4079);  // Ctrl+F10
  AddProfile(main, "large")->SetInt(517, 44);
  main.ProfileTree.Find(1)->SetInt(130, 0x0074);  // F5: "Start Scrolling" has it
  EXPECT_TRUE(main.ReaderKeyDown(0x79, vcl::ssCtrl));
  EXPECT_EQ(main.Options.GetPropFontSize(), 14);
  main.ReaderKeyDown(0x74, 0);
  EXPECT_EQ(main.Options.GetPropFontSize(), 14) << "the reader command wins";
  EXPECT_EQ(main.ComboBoxProfile->currentIndex(), -1) << "a key leaves the list alone";
  // The hot key's message reaches the same dispatch.
  main.Options.SetPropFontSize(20);
  // The argument is laid out as Windows packs it for a hot key: the key code 0x79 in the high
  // word, the modifiers in the low word, here Ctrl (0x0002) with the no-repeat flag (0x4000).
  main.WMHotKey((0x79 << 16) | 0x0002 | 0x4000);
  EXPECT_EQ(main.Options.GetPropFontSize(), 14);
  // F5 ran the scrolling command above, so automatic scrolling may still be on; the same
  // start/stop command switches it off before the window goes.
  if (main.Options.GetAutoScroll() != 0) main.PopMenuScrollChange1Click();
}

// List positions and language numbers differ: entry 0 is language 1 and entry 1 is language 3. The
// switch refills the profile list, which drops the selection of "p", but must not move the options
// page.
TEST(MainProfiles, GermanSwitchesTheTextsAndKeepsThePage) {
  vcl::TsiLangDispatcher& d = GermanLoaded();
  TQV_Main main;
  Show(main);
  main.ProfileTree.ClearChildren();
  AddProfile(main, "p");
  main.FillProfileList("p");
  QTest::mouseClick(main.ToolButton3, Qt::LeftButton);
  vcl::ProcessMessages();
  QWidget* page = main.PanelOptions->ActivePage();
  Choose(main.ComboBoxLanguage, 1);
  EXPECT_EQ(d.ActiveLanguage(), 3);
  EXPECT_EQ(main.LanguageIndex, 1);
  EXPECT_EQ(main.InterfaceCharset, 238);
  EXPECT_EQ(main.ComboBoxProfile->currentIndex(), -1);
  EXPECT_EQ(main.ComboBoxProfile->itemText(0).toStdU16String(), main.siLang1.GetTextIn("ResetDefault", 3));
  // Without this check the comparison above would also pass if language 3 merely repeated the
  // English text.
  EXPECT_NE(main.ComboBoxProfile->itemText(0), QStringLiteral("Reset All Settings by Default"));
  EXPECT_EQ(main.PanelOptions->ActivePage(), page);
  EXPECT_EQ(main.SpeedButtonShortCuts->text().toStdU16String(), main.siLang1.GetTextIn("SpeedButtonShortCuts", 3));
  // The dispatcher is one instance for the whole process, so going back to the first language also
  // keeps German from leaking into later tests.
  Choose(main.ComboBoxLanguage, 0);
  EXPECT_EQ(d.ActiveLanguage(), 1);
  EXPECT_EQ(main.ComboBoxProfile->itemText(0), QStringLiteral("Reset All Settings by Default"));
}

// The start makes neither editor; each is made when first asked for, in the
// interface language in force then, and follows later switches.
TEST(MainProfiles, EditorsMadeAfterALanguageSwitchShowItsTexts) {
  vcl::TsiLangDispatcher& d = GermanLoaded();
  TQV_Main main;
  Show(main);
  EXPECT_EQ(main.findChild<TQV_Profile*>(), nullptr);
  EXPECT_EQ(main.findChild<TQV_ShortCuts*>(), nullptr);
  Choose(main.ComboBoxLanguage, 1);
  ASSERT_EQ(d.ActiveLanguage(), 3);
  TQV_Profile& profile = main.ProfileWindow();
  TQV_ShortCuts& keys = main.ShortCutsWindow();
  // A second request must return the same window, not make another.
  EXPECT_EQ(&main.ProfileWindow(), &profile);
  EXPECT_EQ(&main.ShortCutsWindow(), &keys);
  auto* cancel = profile.findChild<QAbstractButton*>(QStringLiteral("BitBtnCancel"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), QStringLiteral("Abbrechen"));
  EXPECT_EQ(keys.PageControl1->tabText(0), QStringLiteral("Leser"));
  Choose(main.ComboBoxLanguage, 0);
  // The button was made while German was active, so its text in language 1 shows that an existing
  // editor is translated again on a switch.
  EXPECT_EQ(cancel->text().toStdU16String(), profile.siLang1.GetTextIn("BitBtnCancel", 1));
  EXPECT_EQ(keys.PageControl1->tabText(0).toStdU16String(), keys.siLang1.GetTextIn("TabSheet1", 1));
}
