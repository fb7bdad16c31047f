// The dictionary pages and the speech pages of the options panel, and the
// two dictionary editors, on Qt's offscreen platform: the folder scans, the
// order commands through the pages' buttons, delete sparing dictionaries in
// use, the import through the Add button, the voice chosen from the
// settings, and the editors' commands with what they write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "XEL_StartUp.h"
#include "platform/win/win_text.h"
#include "settings/windows/TQV_ColorDictEdit.h"
#include "speech/windows/TQV_SpchDictEdit.h"
#include "speech/windows/TQV_SpeechPages.h"
#include "windows_test_app.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteUtf16(const fs::path& path, const std::string& utf8) {
  std::ofstream out(path, std::ios::binary);
  out << '\xFF' << '\xFE';
  for (char16_t c : win::Utf8ToUtf16(utf8)) out << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
}

std::string Utf16File(const fs::path& path) {
  const std::string b = ReadBytes(path);
  std::u16string u;
  for (std::size_t i = 2; i + 1 < b.size(); i += 2)
    u.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8));
  return win::Utf16ToUtf8(u);
}

std::vector<std::string> Rows(QTreeWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
  return out;
}

void SelectRows(QTreeWidget* list, std::initializer_list<int> rows) {
  list->clearSelection();
  for (int r : rows) list->topLevelItem(r)->setSelected(true);
}

class DictPages : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    main_ = std::make_unique<TQV_Main>();
    TQV_Main& w = *main_;
    w.FolderInputs.programFolder = win::Utf8ToUtf16(folder_.Path() + "/");
    w.FolderInputs.fallbackDataFolder = w.FolderInputs.programFolder;
    w.FolderInputs.userName = u"anna";
    w.FormCreate();
    w.resize(1000, 700);
    w.show();
    vcl::ProcessMessages();
    w.SetDefaultOptions(true);
    vcl::ProcessMessages();
    speechDir_ = fs::path(win::Utf16ToUtf8(w.Folders.SpeechDictFolder));
    colorDir_ = fs::path(win::Utf16ToUtf8(w.Folders.ColorDictFolder));
    fs::create_directories(speechDir_);
    fs::create_directories(colorDir_);
    w.SpeechPages->Confirm = [this](const QString&) {
      ++questions_;
      return true;
    };
  }
  void TearDown() override { main_.reset(); }
  // Opens the panel on the node of that number.
  void Page(std::int32_t number) {
    TQV_Main& w = *main_;
    if (!w.ToolButton3->isChecked()) QTest::mouseClick(w.ToolButton3, Qt::LeftButton);
    std::vector<vcl::TTreeNode*> stack{&w.PanelOptions->TreeView->Items()};
    while (!stack.empty()) {
      vcl::TTreeNode* n = stack.back();
      stack.pop_back();
      if (n->Data == reinterpret_cast<void*>(static_cast<std::intptr_t>(256 + number)))
        w.PanelOptions->TreeView->SetSelected(n);
      for (int i = 0; i < n->Count(); ++i) stack.push_back(n->Item(i));
    }
    vcl::ProcessMessages();
  }
  void Click(QPushButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
    vcl::ProcessMessages();
  }
  win::TempFolder folder_{"xel-dict-pages-test"};
  std::unique_ptr<TQV_Main> main_;
  fs::path speechDir_, colorDir_;
  int questions_ = 0;
};

TEST_F(DictPages, EmptyFolderGivesEmptyListsAndAnEmptySetting) {
  TQV_Main& w = *main_;
  w.Options.SetSpeechDictionaries(XELWideString(u"gone\r\n"));
  w.LoadSpeechDictionaries();
  Page(15);
  TQV_SpeechPages& S = *w.SpeechPages;
  EXPECT_TRUE(Rows(S.Dict.ListA).empty());
  EXPECT_TRUE(Rows(S.Dict.ListB).empty());
  Click(S.Dict.BitBtnA);
  EXPECT_TRUE(w.Options.GetSpeechDictionaries().IsEmpty());
}

TEST_F(DictPages, PronunciationListsFollowTheButtons) {
  TQV_Main& w = *main_;
  for (const char* name : {"a", "b", "c", "d"}) WriteUtf16(speechDir_ / (std::string(name) + ".dic"), "x=y\r\n");
  std::ofstream(speechDir_ / "nomark.dic") << "x=y\r\n";  // no byte-order mark: not listed
  ASSERT_TRUE(fs::exists(speechDir_ / "a.dic")) << speechDir_;
  w.LoadSpeechDictionaries();
  ASSERT_EQ(w.Replace.dicts.count, 4);
  Page(15);
  ASSERT_TRUE(w.PanelOptions->PageShown(w.PanelOptions->QV_TabSheetSpeechDict));
  TQV_SpeechPages& S = *w.SpeechPages;
  EXPECT_EQ(Rows(S.Dict.ListA), (std::vector<std::string>{"a", "b", "c", "d"}));
  SelectRows(S.Dict.ListA, {0, 1, 2, 3});
  Click(S.Dict.BitBtnA);
  EXPECT_EQ(Rows(S.Dict.ListB), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(win::Utf16ToUtf8(w.Options.GetSpeechDictionaries().View()), "a\r\nb\r\nc\r\nd\r\n");
  // Rows 2 and 3 move up together; the first row cannot.
  SelectRows(S.Dict.ListB, {1, 2});
  Click(S.Dict.BitBtnUp);
  EXPECT_EQ(Rows(S.Dict.ListB), (std::vector<std::string>{"b", "c", "a", "d"}));
  Click(S.Dict.BitBtnUp);
  EXPECT_EQ(Rows(S.Dict.ListB), (std::vector<std::string>{"b", "c", "a", "d"}));
  SelectRows(S.Dict.ListB, {3});
  Click(S.Dict.BitBtnDown);
  EXPECT_EQ(Rows(S.Dict.ListB), (std::vector<std::string>{"b", "c", "a", "d"}));
  // Out and back in: at the end.
  SelectRows(S.Dict.ListB, {0});
  Click(S.Dict.BitBtnB);
  EXPECT_EQ(Rows(S.Dict.ListA), (std::vector<std::string>{"b"}));
  SelectRows(S.Dict.ListA, {0});
  Click(S.Dict.BitBtnA);
  EXPECT_EQ(Rows(S.Dict.ListB), (std::vector<std::string>{"c", "a", "d", "b"}));
  EXPECT_EQ(win::Utf16ToUtf8(w.Options.GetSpeechDictionaries().View()), "c\r\na\r\nd\r\nb\r\n");
  // Delete spares every dictionary in use; confirmations off: no question.
  w.Options.SetConfirmations(0);
  SelectRows(S.Dict.ListB, {0, 1});
  Click(S.Dict.BitBtnDel);
  EXPECT_EQ(questions_, 0);
  EXPECT_EQ(Rows(S.Dict.ListB).size(), 4u);
  EXPECT_TRUE(fs::exists(speechDir_ / "c.dic"));
  // One taken out can go, after the question when confirmations are on.
  w.Options.SetConfirmations(1);
  SelectRows(S.Dict.ListB, {0});
  Click(S.Dict.BitBtnB);
  SelectRows(S.Dict.ListA, {0});
  Click(S.Dict.BitBtnDel);
  EXPECT_EQ(questions_, 1);
  EXPECT_TRUE(Rows(S.Dict.ListA).empty());
  EXPECT_FALSE(fs::exists(speechDir_ / "c.dic"));
}

TEST_F(DictPages, AProfileWithTheActiveListsRebuildsBothPages) {
  TQV_Main& w = *main_;
  for (const char* name : {"a", "b", "c"}) WriteUtf16(speechDir_ / (std::string(name) + ".dic"), "x=y\r\n");
  w.LoadSpeechDictionaries();
  Page(15);
  TQV_SpeechPages& S = *w.SpeechPages;
  ASSERT_EQ(Rows(S.Dict.ListA), (std::vector<std::string>{"a", "b", "c"}));
  XELOpt record;
  record.SetAnsiValue("reading");
  record.SetText(128, XELWideString(u"c\r\na\r\n"));
  w.ApplyProfile(record);
  vcl::ProcessMessages();
  EXPECT_EQ(Rows(S.Dict.ListB), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(Rows(S.Dict.ListA), (std::vector<std::string>{"b"}));
  // The colourising lists follow their own active list the same way.
  WriteUtf16(colorDir_ / "names.clr", "1 #0000FF(Anna)  girl\r\n");
  WriteUtf16(colorDir_ / "spare.clr", "1 (x)\r\n");
  w.LoadColorDictionaries();
  Page(27);
  ASSERT_EQ(Rows(S.Color.ListA), (std::vector<std::string>{"names", "spare"}));
  XELOpt colours;
  colours.SetAnsiValue("colours");
  colours.SetText(131, XELWideString(u"spare\r\n"));
  w.ApplyProfile(colours);
  vcl::ProcessMessages();
  EXPECT_EQ(Rows(S.Color.ListB), (std::vector<std::string>{"spare"}));
  EXPECT_EQ(Rows(S.Color.ListA), (std::vector<std::string>{"names"}));
}

TEST_F(DictPages, AddImportsChosenFilesIntoAvailable) {
  TQV_Main& w = *main_;
  w.LoadSpeechDictionaries();
  Page(15);
  const std::string source = folder_.Path() + "/Cities.txt";
  std::ofstream(source) << "Köln : <kölen> // city\r\n";
  w.SpeechPages->PickFiles = [&](const QString&, const QString&) {
    return QStringList{QString::fromStdString(source)};
  };
  Click(w.SpeechPages->Dict.BitBtnAdd);
  EXPECT_EQ(Rows(w.SpeechPages->Dict.ListA), (std::vector<std::string>{"Cities"}));
  EXPECT_EQ(Utf16File(speechDir_ / "Cities.dic"), "$Köln=kölen\r\n");
}

TEST_F(DictPages, VoiceChoiceFollowsInterfaceAndOutput) {
  TQV_Main& w = *main_;
  ASSERT_NE(w.SAPI4->voices.first, nullptr);
  const std::u16string name(w.SAPI4->voices.first->modeName.View());
  // "SAPI5" alone with a SAPI 4 engine setting chooses no voice.
  w.Options.SetSAPIEngine(XELWideString(u"SAPI4 - " + name));
  w.Options.SetSAPIInterface(2);
  EXPECT_EQ(w.SAPI4VoiceIndex, -1);
  EXPECT_EQ(w.SAPI5VoiceIndex, -1);
  w.Options.SetSAPIInterface(3);
  EXPECT_GE(w.SAPI4VoiceIndex, 0);
  // A vanished output is replaced by the first and stored.
  w.Options.SetSAPIOutput(XELWideString(u"Gone"));
  w.Options.SetSAPIEngine(XELWideString(u"SAPI5 - " + std::u16string(w.SAPI5->voices.first->description.View())));
  EXPECT_GE(w.SAPI5VoiceIndex, 0);
  EXPECT_EQ(w.Options.GetSAPIOutput().View(), w.SAPI5->outputs.first->description.View());
  // The page shows the voice's details; "Default" sets 100, 0, 0.
  Page(13);
  TQV_SpeechPages& S = *w.SpeechPages;
  EXPECT_EQ(S.TntEditSAPIVoice->text().toStdU16String(), std::u16string(w.SAPI5->voices.first->name.View()));
  S.TrackBarSpeed->setValue(5);
  EXPECT_EQ(w.Options.GetSAPI5Speed(), 5);
  EXPECT_EQ(S.LabelSpeed->text(), QStringLiteral("5"));
  Click(S.ButtonSpeechDefault);
  EXPECT_EQ(w.Options.GetSAPI5Speed(), 0);
  EXPECT_EQ(S.TrackBarSpeed->value(), 0);
  // Picking an engine from the list switches to the Speech mode.
  w.Options.SetReadingMode(0);
  S.TntComboBoxSAPIEngine->setCurrentIndex(S.TntComboBoxSAPIEngine->count() - 1);
  vcl::ProcessMessages();
  EXPECT_EQ(w.Options.GetReadingMode(), 3);
  EXPECT_EQ(w.Options.GetSAPIEngine().View(), S.TntComboBoxSAPIEngine->currentText().toStdU16String());
}

// The editors are windows of their own that most runs never open: the main
// window makes them when first asked for, and the reading menu's dictionary
// named before then is the one the speech editor starts with.
TEST_F(DictPages, TheEditorsAreMadeAtTheirFirstUse) {
  TQV_Main& w = *main_;
  EXPECT_EQ(QV_SpchDictEdit, nullptr);
  EXPECT_EQ(QV_ColorDictEdit, nullptr);
  WriteUtf16(speechDir_ / "pets.dic", "cat=dog\r\n");
  WriteUtf16(speechDir_ / "other.dic", "x=y\r\n");
  w.Options.SetSpeechDictionaries(XELWideString(u"pets\r\nother\r\n"));
  w.LoadSpeechDictionaries();
  XELReplaceDict* first = w.Replace.dicts.first;
  XELReplaceDict* second = first->next;
  ASSERT_NE(second, nullptr);
  w.SpeechDictMenuTarget = first;
  TQV_SpchDictEdit& e = w.SpeechDictEditor();
  EXPECT_EQ(&e, QV_SpchDictEdit);
  EXPECT_EQ(e.Dictionary, first);
  // Once made, the menu names its dictionary to the editor.
  ASSERT_NE(w.View.SpeechDictEditCurrent, nullptr);
  *w.View.SpeechDictEditCurrent = second;
  EXPECT_EQ(e.Dictionary, second);
  EXPECT_EQ(&w.SpeechDictEditor(), &e);
  TQV_ColorDictEdit& c = w.ColorDictEditor();
  EXPECT_EQ(&c, QV_ColorDictEdit);
  EXPECT_TRUE(static_cast<bool>(c.PickColor));
}

TEST_F(DictPages, SpeechEditorCommands) {
  TQV_Main& w = *main_;
  WriteUtf16(speechDir_ / "pets.dic", "cat*=dog\r\nant=bee\r\nbat=cow\r\ncod=eel\r\nemu=fox\r\n");
  WriteUtf16(speechDir_ / "other.dic", "x=y\r\n");
  w.Options.SetSpeechDictionaries(XELWideString(u"pets\r\nother\r\n"));
  w.LoadSpeechDictionaries();
  const std::string otherBefore = ReadBytes(speechDir_ / "other.dic");
  TQV_SpchDictEdit& e = w.SpeechDictEditor();
  e.Dictionary = w.Replace.dicts.first->name.View() == u"other" ? w.Replace.dicts.first->next : w.Replace.dicts.first;
  ASSERT_EQ(e.Dictionary->name.View(), u"pets");
  e.FormShowHandler();
  ASSERT_EQ(e.RowCount(), 5);
  // A trailing '*' marks a prefix entry of the plain list.
  EXPECT_EQ(e.RowText(2).toStdString(), "cat*");
  // Test: "cats" with cat*=dog gives "dogs".
  e.TntEditA->setText(QStringLiteral("cats"));
  e.SpeedButtonTestClick();
  EXPECT_EQ(e.TntEditB->text(), QStringLiteral("dogs"));
  // Apply on a focused row replaces its entry, which stays selected.
  e.SelectRow(0);
  EXPECT_EQ(e.TntEditA->text(), QStringLiteral("ant"));
  e.TntEditB->setText(QStringLiteral("wasp"));
  e.SpeedButtonApplyClick();
  EXPECT_EQ(e.RowCount(), 5);
  EXPECT_EQ(e.TntListView1->indexOfTopLevelItem(e.TntListView1->currentItem()), 0);
  EXPECT_EQ(e.TntListView1->currentItem()->text(1), QStringLiteral("wasp"));
  // New + Apply of a text already there: two amber rows, found by Find.
  e.SpeedButtonNewClick();
  e.TntEditA->setText(QStringLiteral("bat"));
  e.TntEditB->setText(QStringLiteral("owl"));
  e.SpeedButtonApplyClick();
  ASSERT_EQ(e.RowCount(), 6);
  EXPECT_EQ(e.RowColor(0), 0xFFFFFFu);
  EXPECT_EQ(e.RowColor(1), 0x00C0FFu);
  EXPECT_EQ(e.RowColor(2), 0x00C0FFu);
  EXPECT_EQ(e.RowColor(3), 0xF0F0F0u);
  e.SpeedButtonNewClick();
  e.MenuFindClick();
  EXPECT_EQ(e.TntListView1->indexOfTopLevelItem(e.TntListView1->currentItem()), 2);
  // Apply with an empty Text removes the focused entry only.
  e.TntEditA->clear();
  e.SpeedButtonApplyClick();
  EXPECT_EQ(e.RowCount(), 5);
  // Deleting rows 3-5 (1-based) with the focus on row 5 selects row 2.
  w.Options.SetConfirmations(0);
  e.SelectRow(4);
  for (int r : {2, 3}) e.TntListView1->topLevelItem(r)->setSelected(true);
  e.SpeedButtonDeleteClick();
  ASSERT_EQ(e.RowCount(), 2);
  EXPECT_EQ(e.TntListView1->indexOfTopLevelItem(e.TntListView1->currentItem()), 1);
  // Closing writes the changed dictionary; the other stays byte for byte.
  e.CloseQuery();
  EXPECT_EQ(Utf16File(speechDir_ / "pets.dic"),
            ";Dictionary created by Velloquintarium Professional - https://velloquintarium.org\r\n\r\n\r\n\r\n\r\n"
            "ant=wasp\r\nbat=cow\r\n");
  EXPECT_EQ(ReadBytes(speechDir_ / "other.dic"), otherBefore);
  // An editor shown and closed without a change writes nothing.
  e.Dictionary = e.Dictionary->next != nullptr ? e.Dictionary->next : e.Dictionary->prev;
  e.FormShowHandler();
  e.CloseQuery();
  EXPECT_EQ(ReadBytes(speechDir_ / "other.dic"), otherBefore);
}

TEST_F(DictPages, SpeechEditorTestMatchesWholeWordsOnlyAtTheStart) {
  TQV_Main& w = *main_;
  WriteUtf16(speechDir_ / "cat.dic", "cat=dog\r\n");
  w.Options.SetSpeechDictionaries(XELWideString(u"cat\r\n"));
  w.LoadSpeechDictionaries();
  TQV_SpchDictEdit& e = w.SpeechDictEditor();
  e.Dictionary = w.Replace.dicts.first;
  e.FormShowHandler();
  e.TntEditA->setText(QStringLiteral("my cat"));
  e.SpeedButtonTestClick();
  EXPECT_EQ(e.TntEditB->text(), QStringLiteral("my cat"));
  e.TntEditA->setText(QStringLiteral("cat"));
  e.SpeedButtonTestClick();
  EXPECT_EQ(e.TntEditB->text(), QStringLiteral("dog"));
}

TEST_F(DictPages, ColourPageAndEditor) {
  TQV_Main& w = *main_;
  WriteUtf16(colorDir_ / "names.clr", ";header\r\n\r\n1 #0000FF(Anna)  girl\r\n");
  WriteUtf16(colorDir_ / "spare.clr", "1 (x)\r\n");
  w.LoadColorDictionaries();
  Page(27);
  TQV_SpeechPages& S = *w.SpeechPages;
  EXPECT_EQ(Rows(S.Color.ListA), (std::vector<std::string>{"names", "spare"}));
  SelectRows(S.Color.ListA, {0});
  Click(S.Color.BitBtnA);
  EXPECT_EQ(win::Utf16ToUtf8(w.Options.GetColorDictionaries().View()), "names\r\n");
  const std::string spareBefore = ReadBytes(colorDir_ / "spare.clr");

  TQV_ColorDictEdit& e = w.ColorDictEditor();
  e.Dictionary = w.ColorDictionaries.first;
  e.SampleText = XELWideString(u"Anna and Bob");
  e.FormShowHandler();
  ASSERT_EQ(e.TntListView1->topLevelItemCount(), 1);
  EXPECT_EQ(e.MaskStateColor(XELWideString(u"#0000FF(abc)")), 0xFFFFFFu);
  EXPECT_EQ(e.MaskStateColor(XELWideString(u"abc")), 0x00FFFFu);
  EXPECT_EQ(e.MaskStateColor(XELWideString(u"(abc")), 0x00C0FFu);
  char16_t escape = 0;
  const std::u16string text = e.PreviewText(escape);
  EXPECT_NE(text.find(std::u16string(1, escape) + u"c0000FFAnna"), std::u16string::npos);
  // Picking on a digit of "#00FF00(x)" takes the six digits; longer runs are cut.
  e.TntListView1->setCurrentItem(e.TntListView1->topLevelItem(0));
  e.TntEditMask->setText(QStringLiteral("#00FF00(x)"));
  e.TntEditMask->setCursorPosition(3);
  e.TntEditMaskClick();
  EXPECT_EQ(e.TntEditMask->selectedText(), QStringLiteral("00FF00"));
  EXPECT_EQ(e.EditColor->text(), QStringLiteral("00FF00"));
  EXPECT_EQ(e.CurrentColor, 0x00FF00u);
  e.TntEditMask->setText(QStringLiteral("#12345678(x)"));
  e.TntEditMask->setCursorPosition(0);
  e.TntEditMaskClick();
  EXPECT_EQ(e.EditColor->text(), QStringLiteral("123456"));
  // A new entry, written on closing.
  e.TntEditMask->setText(QStringLiteral("#00FF00(Bob)"));
  e.SpeedButtonNewClick();
  e.CloseQuery();
  EXPECT_EQ(Utf16File(colorDir_ / "names.clr"),
            ";Dictionary for colorizing text created by Velloquintarium Professional - "
            "https://velloquintarium.org\r\n\r\n1 #00FF00(Bob)  girl\r\n1 \r\n");
  EXPECT_EQ(ReadBytes(colorDir_ / "spare.clr"), spareBefore);
}

}  // namespace
