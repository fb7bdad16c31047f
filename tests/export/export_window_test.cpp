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

class ExportWindow : public ::testing::Test {
 protected:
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
    window_->Text.ExportBookFile = records_[0];
    window_->FormShowHandler();
  }
  void TearDown() override { delete window_; }

  // True when the action rebuilt the preview.
  bool Rebuilds(const std::function<void()>& action) {
    window_->TntMemo1->setPlainText(QStringLiteral("sentinel"));
    action();
    return window_->TntMemo1->toPlainText() != QStringLiteral("sentinel");
  }

  containertest::TempDir dir_;
  XELLibrary library_;
  std::vector<XELLibraryFile*> records_;
  XELOpt options_;
  TQV_Export* window_ = nullptr;
};

}  // namespace

TEST_F(ExportWindow, PreviewShowsTheFirstLinesOfTheWalk) {
  XELExportText e;
  e.ExportBookFile = records_[0];
  ASSERT_FALSE(e.PrepareBook());
  QString walk = QString::fromStdU16String(e.WalkText(100));
  walk.remove(QLatin1Char('\r'));
  EXPECT_EQ(window_->TntMemo1->toPlainText(), walk);
  EXPECT_EQ(window_->width(), 640);
  EXPECT_EQ(window_->ComboBoxCodepage->count(), static_cast<int>(XELBuildCodePageList().size()));
}

TEST_F(ExportWindow, SettingsFollowTheirRules) {
  EXPECT_FALSE(Rebuilds([&] { window_->RadioGroupBookmark->SetItemIndex(2); }));
  EXPECT_EQ(window_->Text.settings.ExportMode, 2);
  EXPECT_FALSE(Rebuilds([&] { window_->RadioGroupDest->SetItemIndex(2); }));
  EXPECT_FALSE(window_->ComboBoxCodepage->isEnabled());
  window_->RadioGroupDest->SetItemIndex(1);
  EXPECT_TRUE(window_->ComboBoxCodepage->isEnabled());
  EXPECT_TRUE(Rebuilds([&] { window_->RadioGroupAlign->SetItemIndex(1); }));
  EXPECT_FALSE(Rebuilds([&] { window_->RadioGroupAlign->SetItemIndex(1); }));  // no change
  EXPECT_TRUE(Rebuilds([&] { window_->RadioGroupFormat->SetItemIndex(1); }));

  EXPECT_FALSE(Rebuilds([&] { window_->EditLineWidth->setText("15"); }));
  EXPECT_EQ(window_->Text.settings.ExportLineWidth, 70);
  EXPECT_TRUE(Rebuilds([&] { window_->EditLineWidth->setText("40"); }));
  EXPECT_EQ(window_->Text.settings.ExportLineWidth, 40);
  EXPECT_FALSE(Rebuilds([&] { window_->EditLineWidth->setText("4x"); }));
  EXPECT_EQ(window_->Text.settings.ExportLineWidth, 40);

  EXPECT_TRUE(Rebuilds([&] { window_->RadioButtonUnlim->setChecked(true); }));
  EXPECT_FALSE(Rebuilds([&] { window_->EditLineWidth->setText("50"); }));
  EXPECT_EQ(window_->Text.settings.ExportLineWidth, 50);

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
  window_->RadioButtonUnlim->setChecked(true);
  window_->LoadOptions(none);
  EXPECT_TRUE(window_->RadioButtonLimited->isChecked());
  XELOpt off;
  off.SetInt(16, 0);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  off.SetInt(1, screen.width() + 10);
  off.SetInt(3, 639);
  off.SetAnsiString(40, "15");
  off.SetAnsiString(44, "      (UTF-8)");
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
  TQV_Export other;
  other.LoadOptions(saved);
  EXPECT_EQ(other.Text.settings.ExportFileFormat, 1);
  EXPECT_EQ(other.Text.settings.ExportLineWidth, 33);
  EXPECT_TRUE(other.Text.settings.ExportUnlimited);
  other.Text.ExportBookFile = records_[0];
  other.FormShowHandler();  // the saved code page survives the first showing
  EXPECT_EQ(other.ComboBoxCodepage->currentText(), "      (UTF-8)");
  QV_Export = window_;
}

// Export with no folder asks for one; a cancelled question keeps the window.
TEST_F(ExportWindow, ExportAsksForAFolder) {
  int asked = 0;
  window_->PickFolder = [&](const QString&) {
    ++asked;
    return QString();
  };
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
  EXPECT_EQ(win::Utf16ToUtf8(window_->ExportFolder.View()), folder);
  EXPECT_EQ(win::Utf16ToUtf8(options_.GetWideString(270, u"")), folder);
}

// The library's command: two selected books, HTML in 1251, a width typed,
// Export; one page per book.
TEST_F(ExportWindow, ExportTheBooksWritesEverySelectedBook) {
  const std::string folder = dir_.File("pages");
  fs::create_directories(folder);
  options_.SetWideString(270, win::Utf8ToUtf16(folder));
  for (XELLibraryFile* r : records_) r->selected = true;
  QString preview;
  // The user's clicks, once the window shows its preview.
  std::function<void()> act = [&] {
    if (!window_->isVisible() || window_->TntMemo1->toPlainText().isEmpty()) {
      QTimer::singleShot(20, act);
      return;
    }
    window_->RadioGroupDest->buttons[1]->click();
    for (int i = 0; i < window_->ComboBoxCodepage->count(); ++i)
      if (window_->ComboBoxCodepage->itemData(i).toInt() == 1251) window_->ComboBoxCodepage->setCurrentIndex(i);
    window_->EditLineWidth->setText("40");
    preview = window_->TntMemo1->toPlainText();
    window_->ButtonExport->click();
  };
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
    EXPECT_NE(s.str().find("charset=windows-1251"), std::string::npos);
    EXPECT_NE(s.str().find("CODEPAGE: 1251"), std::string::npos);
  }
  // The preview showed the first lines at the typed width.
  const QString firstLine = preview.section('\n', 0, 0);
  EXPECT_LE(firstLine.size(), 40);
  EXPECT_FALSE(firstLine.isEmpty());
}

// The book's file cannot be read any further (a stick pulled out, a damaged
// disk) while the preview is rebuilt: the lines built so far stay, followed
// by "Error".
TEST_F(ExportWindow, APreviewThatCannotReadTheBookEndsWithError) {
  std::string text;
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
  window_->Text.ReleaseBook();
  window_->Text.ExportBookFile = record;
  window_->FormShowHandler();
  const QString first = window_->TntMemo1->toPlainText();
  ASSERT_TRUE(first.trimmed().startsWith("Paragraph")) << first.left(80).toStdString();
  ASSERT_FALSE(first.contains("Error"));
  win::FaultyFileSystem faults;
  {
    win::ScopedFileSystem use(faults);
    faults.Reset();
    faults.CountOnly(win::FaultyFileSystem::kRead);
    faults.FailCall(1, true);
    // All of the book in the preview: past what was read for the first one.
    window_->EditNumOfPreview->setText("1000000");
    EXPECT_TRUE(faults.Fired()) << "the book was read again";
    faults.Reset();
  }
  const QString shown = window_->TntMemo1->toPlainText();
  EXPECT_TRUE(shown.endsWith("\nError")) << shown.right(80).toStdString();
  EXPECT_TRUE(shown.startsWith(first.left(first.size() - 200))) << "the lines built before the failure stay";
  EXPECT_GT(shown.size(), first.size()) << "more of the book than the first preview";
  window_->Text.ReleaseBook();
}
