// The export window on Qt's offscreen platform: its settings and their
// acceptance rules, which changes rebuild the preview, its options subtree,
// and the library's "Export the Books" from the selection to the files.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../container/container_test_util.h"
#include "../windows/windows_test_app.h"
#include "XEL_CodePageList.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "export/windows/TQV_Export.h"
#include "export_books.h"
#include "platform/win/win_file_fault.h"
#include "story_book.h"

using namespace export_test;
namespace fs = std::filesystem;

namespace {

// Each test gets two imported story books and the window already shown on the first of them. The
// window works on options_ through a plain pointer, so a test can put entries there before an
// action and read back what the window stored. The record pointers are plain too, and the fixture
// never deletes them.
class ExportWindow : public ::testing::Test {
 protected:
  // The application object has to exist before the first widget is made. A failed assertion in
  // here returns early with window_ still null, which the delete in TearDown accepts.
  void SetUp() override {
    WindowsTestApp();
    for (int k = 0; k < 2; ++k) {
      XELLibraryFile* r = ImportStory(dir_.File("books" + std::to_string(k)), library_);
      ASSERT_NE(r, nullptr);
      r->title = XELWideString(k == 0 ? u"First" : u"Second");
      records_.push_back(r);
    }
    window_ = &TQV_Export::Instance();
    window_->LibraryOptions = &options_;
    // No test ever waits on the shell's folder picker.
    window_->PickFolder = [](const QString&) { return QString(); };
    // The book and the options are set before the window is shown, because showing it builds the
    // preview from that book.
    window_->Text.ExportBookFile = records_[0];
    window_->FormShowHandler();
  }
  // GoogleTest runs this before the fixture's members are destroyed, so the window goes while the
  // options and the library it points to still exist.
  void TearDown() override { delete window_; }

  // True when the action rebuilt the preview.
  bool Rebuilds(const std::function<void()>& action) {
    // The memo is overwritten by hand first, so even a rebuild that gives the same lines as before
    // is noticed: any rebuild replaces the sentinel.
    window_->TntMemo1->setPlainText(QStringLiteral("sentinel"));
    action();
    return window_->TntMemo1->toPlainText() != QStringLiteral("sentinel");
  }

  // Declared first and so destroyed last: the folder outlives the library whose book files lie in
  // it.
  containertest::TempDir dir_;
  XELLibrary library_;
  std::vector<XELLibraryFile*> records_;
  XELOpt options_;
  TQV_Export* window_ = nullptr;
};

}  // namespace

TEST_F(ExportWindow, PreviewShowsTheFirstLinesOfTheWalk) {
  // A second, independent walk over the same book with untouched settings gives the expected text,
  // so the window's starting values must agree with the defaults of the settings.
  XELExportText e;
  e.ExportBookFile = records_[0];
  ASSERT_FALSE(e.PrepareBook());
  // 100 is also the window's starting number of preview lines. The walk ends its lines with CR LF
  // while the memo gives back bare line feeds, hence the removal of the carriage returns below.
  QString walk = QString::fromStdU16String(e.WalkText(100));
  walk.remove(QLatin1Char('\r'));
  EXPECT_EQ(window_->TntMemo1->toPlainText(), walk);
  EXPECT_EQ(window_->width(), 640);
  EXPECT_EQ(window_->ComboBoxCodepage->count(), static_cast<int>(XELBuildCodePageList().size()));
}

TEST_F(ExportWindow, SettingsFollowTheirRules) {
  // The bookmark mode is stored, but the preview shows no bookmark blocks, so there is nothing to
  // rebuild.
  EXPECT_FALSE(Rebuilds([&] { window_->RadioGroupBookmark->SetItemIndex(2); }));
  EXPECT_EQ(window_->Text.settings.ExportMode, 2);
  // The destination does not touch the line layout either. It does govern the code page box, which
  // index 2 disables and index 1 enables again.
  EXPECT_FALSE(Rebuilds([&] { window_->RadioGroupDest->SetItemIndex(2); }));
  EXPECT_FALSE(window_->ComboBoxCodepage->isEnabled());
  window_->RadioGroupDest->SetItemIndex(1);
  EXPECT_TRUE(window_->ComboBoxCodepage->isEnabled());
  EXPECT_TRUE(Rebuilds([&] { window_->RadioGroupAlign->SetItemIndex(1); }));
  EXPECT_FALSE(Rebuilds([&] { window_->RadioGroupAlign->SetItemIndex(1); }));  // no change
  EXPECT_TRUE(Rebuilds([&] { window_->RadioGroupFormat->SetItemIndex(1); }));

  // A refused width leaves the last accepted one in force: after "15" the setting is still 70, and
  // no rebuild is spent on it.
  EXPECT_FALSE(Rebuilds([&] { window_->EditLineWidth->setText("15"); }));
  EXPECT_EQ(window_->Text.settings.ExportLineWidth, 70);
  EXPECT_TRUE(Rebuilds([&] { window_->EditLineWidth->setText("40"); }));
  EXPECT_EQ(window_->Text.settings.ExportLineWidth, 40);
  // Text with a digit in front is refused as a whole. Reading only the leading 4 would have
  // changed the stored 40.
  EXPECT_FALSE(Rebuilds([&] { window_->EditLineWidth->setText("4x"); }));
  EXPECT_EQ(window_->Text.settings.ExportLineWidth, 40);

  EXPECT_TRUE(Rebuilds([&] { window_->RadioButtonUnlim->setChecked(true); }));
  // With unlimited lines the width has no effect on the layout, so 50 is accepted and stored
  // without a rebuild.
  EXPECT_FALSE(Rebuilds([&] { window_->EditLineWidth->setText("50"); }));
  EXPECT_EQ(window_->Text.settings.ExportLineWidth, 50);

  // Zero is a valid indent, whereas zero preview lines are refused below and the count stays at
  // 100.
  EXPECT_TRUE(Rebuilds([&] { window_->EditIndent->setText("0"); }));
  EXPECT_EQ(window_->Text.settings.ExportIndent, 0);
  EXPECT_FALSE(Rebuilds([&] { window_->EditNumOfPreview->setText("0"); }));
  EXPECT_EQ(window_->Text.settings.ExportPreviewLines, 100);
  EXPECT_TRUE(Rebuilds([&] { window_->EditNumOfPreview->setText("1"); }));
  // The whole first piece shows, even past the line count.
  EXPECT_FALSE(window_->TntMemo1->toPlainText().isEmpty());
}

TEST_F(ExportWindow, OptionsSubtree) {
  XELOpt none;
  // Unlimited is checked first so that the return to the limited default, caused by loading an
  // empty tree, can be seen.
  window_->RadioButtonUnlim->setChecked(true);
  window_->LoadOptions(none);
  EXPECT_TRUE(window_->RadioButtonLimited->isChecked());
  XELOpt off;
  off.SetInt(16, 0);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // A left edge 10 pixels beyond the screen's width and a window width of 639, one below the 640
  // the window keeps, are both values that loading must ignore.
  off.SetInt(1, screen.width() + 10);
  off.SetInt(3, 639);
  // The loaded text goes into the edit field as it is, but passes the same check as typed text:
  // the field shows "15" while the setting stays 70.
  off.SetAnsiString(40, "15");
  // The code page is stored by its label in the list, and the leading spaces belong to that label.
  off.SetAnsiString(44, "      (UTF-8)");
  // Taken before loading, because a refused position shows only as a window that has not moved.
  const QPoint before = window_->pos();
  window_->LoadOptions(off);
  EXPECT_TRUE(window_->RadioButtonUnlim->isChecked());
  EXPECT_TRUE(window_->Text.settings.ExportUnlimited);
  EXPECT_EQ(window_->width(), 640);
  EXPECT_EQ(window_->pos().x(), before.x());
  EXPECT_EQ(window_->EditLineWidth->text(), "15");
  EXPECT_EQ(window_->Text.settings.ExportLineWidth, 70);
  EXPECT_EQ(window_->ComboBoxCodepage->currentText(), "      (UTF-8)");

  window_->RadioGroupDest->SetItemIndex(1);
  window_->EditLineWidth->setText("33");
  XELOpt saved;
  window_->SaveOptions(saved);
  // A second window that shares nothing with the first but the saved tree, so the values found in
  // it must have gone through SaveOptions and LoadOptions.
  TQV_Export other;
  other.LoadOptions(saved);
  EXPECT_EQ(other.Text.settings.ExportFileFormat, 1);
  EXPECT_EQ(other.Text.settings.ExportLineWidth, 33);
  EXPECT_TRUE(other.Text.settings.ExportUnlimited);
  other.Text.ExportBookFile = records_[0];
  other.FormShowHandler();  // the saved code page survives the first showing
  EXPECT_EQ(other.ComboBoxCodepage->currentText(), "      (UTF-8)");
  // Points the global back at the fixture's window before the local one is destroyed at the end of
  // this scope.
  QV_Export = window_;
}

// Export with no folder asks for one; a cancelled question keeps the window.
TEST_F(ExportWindow, ExportAsksForAFolder) {
  int asked = 0;
  // An empty string is the picker's answer for a cancelled question.
  window_->PickFolder = [&](const QString&) {
    ++asked;
    return QString();
  };
  // A relative path does not count as a folder, so Export still has to ask.
  window_->TntEditPath->setText("relative/folder");
  window_->ModalResult = TQV_Export::mrNone;
  window_->ButtonExportClick();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(window_->ModalResult, TQV_Export::mrNone);
  const std::string folder = dir_.File("chosen");
  fs::create_directories(folder);
  window_->PickFolder = [&](const QString&) { return QString::fromStdString(folder); };
  window_->ButtonExportClick();
  EXPECT_EQ(window_->ModalResult, TQV_Export::mrOk);
  // The picked folder is used for this export and also remembered in the library's options under
  // entry 270.
  EXPECT_EQ(win::Utf16ToUtf8(window_->ExportFolder.View()), folder);
  EXPECT_EQ(win::Utf16ToUtf8(options_.GetWideString(270, u"")), folder);
}

// The library's command: two selected books, HTML in 1251, a width typed,
// Export; one page per book.
TEST_F(ExportWindow, ExportTheBooksWritesEverySelectedBook) {
  const std::string folder = dir_.File("pages");
  fs::create_directories(folder);
  // With the folder already stored under the entry that remembers the last pick, Export has no
  // need to ask.
  options_.SetWideString(270, win::Utf8ToUtf16(folder));
  for (XELLibraryFile* r : records_) r->selected = true;
  QString preview;
  // The user's clicks, once the window shows its preview.
  std::function<void()> act = [&] {
    // The command below does not return until the window closes, so the clicks run from a timer
    // inside its event loop. Until the window is visible with a filled preview, the function puts
    // itself off by another 20 ms.
    if (!window_->isVisible() || window_->TntMemo1->toPlainText().isEmpty()) {
      QTimer::singleShot(20, act);
      return;
    }
    window_->RadioGroupDest->buttons[1]->click();
    // The page is looked up by the number stored with each item, since its place in the list and
    // its label may change.
    for (int i = 0; i < window_->ComboBoxCodepage->count(); ++i)
      if (window_->ComboBoxCodepage->itemData(i).toInt() == 1251) window_->ComboBoxCodepage->setCurrentIndex(i);
    window_->EditLineWidth->setText("40");
    // Copied before the click on Export, which ends the window's showing.
    preview = window_->TntMemo1->toPlainText();
    window_->ButtonExport->click();
  };
  // Queued before the blocking call, as nothing after that call runs while the window is open.
  QTimer::singleShot(0, act);
  TQV_Export::ExporttheBooks1Click(records_);
  std::vector<std::string> pages;
  for (const auto& e : fs::directory_iterator(folder)) pages.push_back(e.path().string());
  ASSERT_EQ(pages.size(), 2u);
  for (const std::string& page : pages) {
    EXPECT_EQ(page.substr(page.size() - 4), ".htm");
    std::ifstream in(page, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // The chosen page must appear both in the HTML charset and in the tagged header written with
    // the text.
    EXPECT_NE(s.str().find("charset=windows-1251"), std::string::npos);
    EXPECT_NE(s.str().find("CODEPAGE: 1251"), std::string::npos);
  }
  // The preview showed the first lines at the typed width.
  const QString firstLine = preview.section('\n', 0, 0);
  EXPECT_LE(firstLine.size(), 40);
  EXPECT_FALSE(firstLine.isEmpty());
}

// Until the user picks a code page, a book is written in the first code
// page its language's module lists that holds every character of it: a
// Russian book in 1251, which iconv reads back to the book's words. A book
// whose title no Cyrillic page holds is written in UTF-8. With Latin-1
// picked the end message names the book whose characters became question
// marks, and only a picked code page is saved with the window.
TEST_F(ExportWindow, ARussianBookKeepsItsTextByDefaultAndLatin1NamesIt) {
  const std::string fixture = std::string(XEL_TEST_DATA) + "/fixtures/export/russian.txt";
  // Imports the same Russian text into a folder of its own and adds it to the library under the
  // given title. The importer prints the new book's path followed by a line end, which has to be
  // trimmed before the path can be opened.
  auto importBook = [&](const std::string& folder, const char16_t* title) -> XELLibraryFile* {
    std::ostringstream out, err;
    EXPECT_EQ(xelbook::Import({fixture}, dir_.File(folder), out, err, kLanguagesFolder), 0) << err.str();
    std::string path = out.str();
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    XELLibraryFile* book = library_.AddBookFile(XELWideString(win::Utf8ToUtf16(path)));
    if (book != nullptr) book->title = XELWideString(title);
    return book;
  };
  XELLibraryFile* book = importBook("ru", u"Собака Баскервилей");
  ASSERT_NE(book, nullptr);
  // The default code page follows from this language, so a wrong value here would explain a
  // failure further down.
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string(book->language.View())), "Russian");
  XELLibraryFile* mixed = importBook("ru-el", u"Собака Баскервилей (Σκύλος)");
  ASSERT_NE(mixed, nullptr);

  TQV_Export fresh;  // no saved options: the window's own first choice
  fresh.LibraryOptions = &options_;
  fresh.LanguagesFolder = XELWideString(win::Utf8ToUtf16(kLanguagesFolder + "/"));
  fresh.PickFolder = [](const QString&) { return QString(); };
  fresh.Text.ExportBookFile = book;
  fresh.FormShowHandler();
  fresh.Text.ReleaseBook();
  EXPECT_EQ(fresh.ComboBoxCodepage->currentData().toInt(), 1251) << fresh.ComboBoxCodepage->currentText().toStdString();

  // Each export gets a fresh folder, so exactly one file must be found there. The message is what
  // ExportBooks returns, and it is empty when there is nothing to report.
  auto exportInto = [&](const std::string& name, XELLibraryFile* record, QString& message) {
    const std::string folder = dir_.File(name);
    fs::create_directories(folder);
    fresh.ExportFolder = XELWideString(win::Utf8ToUtf16(folder));
    message = fresh.ExportBooks({record});
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : files[0].string();
  };
  // Decoding with iconv checks the bytes independently of the program's own tables. The result is
  // written beside the page, after exportInto has counted that folder's files.
  auto decoded = [&](const std::string& file, const char* page) {
    const std::string back = file + ".utf8";
    EXPECT_EQ(std::system(("iconv -f " + std::string(page) + " -t UTF-8 '" + file + "' > '" + back + "'").c_str()), 0)
        << page;
    std::ifstream in(back, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Compares word by word because the export lays the lines out anew. ASCII punctuation at a
  // word's end is dropped, and the cast keeps UTF-8 bytes above 127 from reaching ispunct as
  // negative numbers. The count at the end stops a missing or empty fixture from passing
  // unnoticed.
  auto expectEveryWord = [&](const std::string& text) {
    std::ifstream source(fixture, std::ios::binary);
    std::string word;
    int words = 0;
    while (source >> word) {
      while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.back()))) word.pop_back();
      if (word.empty()) continue;
      ++words;
      EXPECT_NE(text.find(word), std::string::npos) << word;
    }
    EXPECT_GT(words, 30);  // the fixture has 39
  };
  QString message;
  const std::string cp1251 = exportInto("own", book, message);
  EXPECT_TRUE(message.isEmpty()) << message.toStdString();
  const std::string ownText = decoded(cp1251, "CP1251");
  EXPECT_NE(ownText.find("CODEPAGE: 1251"), std::string::npos);
  // A character the page lacks is written as a question mark, so finding none means nothing was
  // replaced.
  EXPECT_EQ(ownText.find('?'), std::string::npos);
  expectEveryWord(ownText);

  // Greek letters in the title: no Cyrillic page holds the book, UTF-8 does.
  const std::string utf8 = exportInto("mixed", mixed, message);
  EXPECT_TRUE(message.isEmpty()) << message.toStdString();
  const std::string mixedText = decoded(utf8, "UTF-8");
  // The header gives UTF-8 as page -3.
  EXPECT_NE(mixedText.find("CODEPAGE: -3"), std::string::npos);
  EXPECT_NE(mixedText.find("Σκύλος"), std::string::npos);
  expectEveryWord(mixedText);

  // Entry 44 holds the code page label. It must be absent here, although two exports have already
  // chosen pages by themselves.
  XELOpt unpicked;
  fresh.SaveOptions(unpicked);
  EXPECT_EQ(unpicked.Find(44), nullptr) << "the book's own code page is chosen again for the next book";

  for (int i = 0; i < fresh.ComboBoxCodepage->count(); ++i)
    if (fresh.ComboBoxCodepage->itemData(i).toInt() == 1252) fresh.ComboBoxCodepage->setCurrentIndex(i);
  // The loop above changes nothing when the list has no such page, so the choice is confirmed
  // before the export relies on it.
  ASSERT_EQ(fresh.ComboBoxCodepage->currentData().toInt(), 1252);
  const std::string latin = decoded(exportInto("latin1", book, message), "CP1252");
  EXPECT_NE(latin.find('?'), std::string::npos);
  EXPECT_TRUE(message.contains(QString::fromStdU16String(fresh.siLang1.GetText("TextCharsReplaced"))))
      << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("Собака Баскервилей"))) << message.toStdString();
  XELOpt picked;
  fresh.SaveOptions(picked);
  EXPECT_NE(picked.Find(44), nullptr);
  QV_Export = window_;
}

// The book's file cannot be read any further (a stick pulled out, a damaged
// disk) while the preview is rebuilt: the lines built so far stay, followed
// by "Error".
TEST_F(ExportWindow, APreviewThatCannotReadTheBookEndsWithError) {
  std::string text;
  // The book must be far longer than what the first preview reads. Otherwise the larger preview
  // could be built without another read and the fault would never strike.
  for (int p = 0; p < 4000; ++p)
    text += "Paragraph " + std::to_string(p) +
            " of the long book, where the ferryman wrote every crossing into his ledger.\r\n\r\n";
  const std::string source = dir_.File("long.txt");
  std::ofstream(source, std::ios::binary) << text;
  std::ostringstream out, err;
  ASSERT_EQ(xelbook::Import({source}, dir_.File("long"), out, err, kLanguagesFolder), 0) << err.str();
  std::string path = out.str();
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  XELLibraryFile* record = library_.AddBookFile(XELWideString(win::Utf8ToUtf16(path)));
  ASSERT_NE(record, nullptr);
  // The fixture's first book is let go before another record takes its place.
  window_->Text.ReleaseBook();
  window_->Text.ExportBookFile = record;
  window_->FormShowHandler();
  const QString first = window_->TntMemo1->toPlainText();
  ASSERT_TRUE(first.trimmed().startsWith("Paragraph")) << first.left(80).toStdString();
  ASSERT_FALSE(first.contains("Error"));
  win::FaultyFileSystem faults;
  {
    // The faulty file system is in use only inside this block. Only reads are counted, so the
    // first read from here on is the one that fails.
    win::ScopedFileSystem use(faults);
    faults.Reset();
    faults.CountOnly(win::FaultyFileSystem::kRead);
    faults.FailCall(1, true);
    // All of the book in the preview: past what was read for the first one.
    window_->EditNumOfPreview->setText("1000000");
    // Without this check the test could go on without a fault having happened at all.
    EXPECT_TRUE(faults.Fired()) << "the book was read again";
    faults.Reset();
  }
  const QString shown = window_->TntMemo1->toPlainText();
  EXPECT_TRUE(shown.endsWith("\nError")) << shown.right(80).toStdString();
  // The last 200 characters of the first preview are left out, so only the part well before its
  // end has to match exactly.
  EXPECT_TRUE(shown.startsWith(first.left(first.size() - 200))) << "the lines built before the failure stay";
  EXPECT_GT(shown.size(), first.size()) << "more of the book than the first preview";
  window_->Text.ReleaseBook();
}
