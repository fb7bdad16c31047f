// The archive member chooser and the archive password window on the
// offscreen platform: their rows, boxes and answers, and the import's
// handlers that show them. With XEL_SCREENSHOT_DIR set (under xvfb-run with
// QT_QPA_PLATFORM=xcb) the chooser is photographed from the X screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "../import/import_test_util.h"
#include "../import/rar_builder.h"
#include "formats/xel_rar.h"
#include "import/windows/TQV_Files.h"
#include "import/windows/TQV_Import.h"
#include "import/windows/TQV_Password.h"
#include "platform/unrar/unrar.h"
#include "platform/win/win_codepage.h"
#include "windows_test_app.h"

using namespace importtest;

namespace {

void Fill(XELArchive& list, const std::vector<std::pair<std::string, int>>& members) {
  list.Clear();
  std::uint32_t size = 100;
  for (const auto& [name, extract] : members) {
    XELArchiveFile& r = list.Append();
    r.Name = name;
    r.Size = size++;
    r.Extract = extract;
  }
}

std::vector<int> Flags(XELArchive& list) {
  std::vector<int> flags;
  for (XELArchiveFile* r = list.first; r != nullptr; r = r->next) flags.push_back(r->Extract);
  return flags;
}

void Key(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
}

void ClickLabel(QLabel* label) {
  const QPointF at(2, 2);
  QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(label, &release);
}

// Runs `act` once the window's modal loop is running.
void WhenShown(QObject* context, const std::function<void()>& act) {
  QTimer::singleShot(0, context, act);
}

struct Chooser {
  vcl::TApplication& app = WindowsTestApp();
  TQV_Files& window = TQV_Files::Instance();
  Chooser() {
    window.AskForMembers = true;
    Fill(window.Files, {{"one.txt", 1}, {"dir/two.txt", 0}, {"three.txt", 1}});
  }
  ~Chooser() {
    window.hide();
    window.FormClose();
  }
  QTreeWidgetItem* Row(int i) const { return window.TntListView1->topLevelItem(i); }
};

}  // namespace

// The rows stand for the records in list order; the "Select All" box is
// grayed while the flags differ, and a click takes it to checked and then
// to unchecked, marking every record; a row's mark reaches its record.
TEST(MemberChooser, RowsBoxAndMarks) {
  Chooser c;
  c.window.show();
  c.window.FormShowHandler();
  ASSERT_EQ(c.window.TntListView1->topLevelItemCount(), 3);
  EXPECT_EQ(c.Row(1)->text(1), QStringLiteral("101"));
  EXPECT_EQ(c.Row(1)->text(2), QStringLiteral("dir/two.txt"));
  EXPECT_EQ(c.Row(0)->checkState(0), Qt::Checked);
  EXPECT_EQ(c.Row(1)->checkState(0), Qt::Unchecked);
  QTreeWidgetItem* header = c.window.TntListView1->headerItem();
  EXPECT_EQ(header->text(0), QStringLiteral("Extract"));
  EXPECT_EQ(header->text(2), QStringLiteral("Filename"));
  EXPECT_EQ(c.window.CheckBox1->checkState(), Qt::PartiallyChecked);

  c.window.CheckBox1->click();
  EXPECT_EQ(c.window.CheckBox1->checkState(), Qt::Checked);
  EXPECT_EQ(Flags(c.window.Files), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(c.Row(1)->checkState(0), Qt::Checked);
  ClickLabel(c.window.Label1);  // the label works the box
  EXPECT_EQ(c.window.CheckBox1->checkState(), Qt::Unchecked);
  EXPECT_EQ(Flags(c.window.Files), (std::vector<int>{0, 0, 0}));

  // One row checked: grayed; all rows checked one by one: checked.
  c.Row(2)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(Flags(c.window.Files), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(c.window.CheckBox1->checkState(), Qt::PartiallyChecked);
  c.Row(0)->setCheckState(0, Qt::Checked);
  c.window.TntListView1->setCurrentItem(c.Row(1));
  c.window.ListView1DblClick();
  EXPECT_EQ(Flags(c.window.Files), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(c.window.CheckBox1->checkState(), Qt::Checked);
  c.window.ListView1DblClick();
  EXPECT_EQ(Flags(c.window.Files), (std::vector<int>{1, 0, 1}));

  // An empty list shows a checked box.
  c.window.Files.Clear();
  c.window.FormShowHandler();
  EXPECT_EQ(c.window.CheckBox1->checkState(), Qt::Checked);
}

// OK lets the import go on; "Do Not Import", "Abort", Esc and the close box
// do not; every answer leaves the window empty of rows.
TEST(MemberChooser, Answers) {
  Chooser c;
  struct Case {
    const char* what;
    std::function<void(TQV_Files&)> act;
    std::int32_t result;
  };
  const std::vector<Case> cases = {
      {"OK", [](TQV_Files& w) { w.BitBtn1->click(); }, TQV_Files::mrOk},
      {"Do Not Import", [](TQV_Files& w) { w.BitBtn2->click(); }, TQV_Files::mrCancel},
      {"Abort", [](TQV_Files& w) { w.BitBtn3->click(); }, TQV_Files::mrAbort},
      {"Esc", [](TQV_Files& w) { Key(&w, Qt::Key_Escape); }, TQV_Files::mrCancel},
      {"Esc in the list", [](TQV_Files& w) { Key(w.TntListView1, Qt::Key_Escape); }, TQV_Files::mrCancel},
      {"close box", [](TQV_Files& w) { w.close(); }, TQV_Files::mrCancel},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int rows = -1;
    WhenShown(&c.window, [&] {
      rows = c.window.TntListView1->topLevelItemCount();
      k.act(c.window);
    });
    EXPECT_EQ(c.window.ShowModal(), k.result);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(c.window.TntListView1->topLevelItemCount(), 0);
    EXPECT_TRUE(c.window.AskForMembers);
  }
}

// "Import All" answers OK and is remembered: later archives are imported
// whole without the window.
TEST(MemberChooser, ImportAllStopsAsking) {
  Chooser c;
  WhenShown(&c.window, [&] { c.window.BitBtn4->click(); });
  EXPECT_TRUE(c.window.Choose());
  EXPECT_FALSE(c.window.AskForMembers);
  bool shown = false;
  WhenShown(&c.window, [&] {
    shown = c.window.isVisible();
    c.window.BitBtn2->click();
  });
  EXPECT_TRUE(c.window.Choose());
  QCoreApplication::processEvents();
  EXPECT_FALSE(shown);
}

// Through the import: the user clears the second of three members and
// presses OK; the two others are imported, paired by position.
TEST(MemberChooser, ImportExtractsWhatWasLeftChecked) {
  Chooser c;
  Fixture f;
  XELInstallArchiveWindows(f.pipeline);
  std::vector<std::u16string> seen;
  f.pipeline.FrontEnds[static_cast<std::size_t>(XELImportFrontEnd::Text)] =
      [&seen](XELImportPipeline&, const XELImportSource& s) { seen.emplace_back(s.sourceName.View()); };
  const std::string z = Zip({{"a/same.txt", "1"}, {"b/same.txt", "2"}, {"c/same.txt", "3"}});
  WriteFile(f.Src("three.zip"), Bytes(z.begin(), z.end()));
  std::vector<QString> names;
  WhenShown(&c.window, [&] {
    for (int i = 0; i < c.window.TntListView1->topLevelItemCount(); ++i) names.push_back(c.Row(i)->text(2));
    c.Row(1)->setCheckState(0, Qt::Unchecked);
    c.window.BitBtn1->click();
  });
  f.pipeline.Queue.AppendFile(W(f.Src("three.zip")));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  EXPECT_EQ(names, (std::vector<QString>{"a/same.txt", "b/same.txt", "c/same.txt"}));
  const std::u16string n = win::Utf8ToUtf16(f.Src("three.zip")) + u" | same.txt";
  EXPECT_EQ(seen, (std::vector<std::u16string>{n, n}));
  EXPECT_EQ(Flags(c.window.Files), (std::vector<int>{1, 0, 1}));
}

// Names the ANSI code page cannot hold are shown as the archive gave them.
TEST(MemberChooser, RowsShowTheArchivesOwnNames) {
  Chooser c;
  Fixture f;
  const std::uint32_t acp = win::GetACP();
  win::SetACP(1252);
  XELInstallArchiveWindows(f.pipeline);
  std::filesystem::copy_file(std::string(XEL_TEST_DATA) + "/fixtures/rar/unicode.rar", f.Src("unicode.rar"));
  std::vector<QString> names;
  WhenShown(&c.window, [&] {
    for (int i = 0; i < c.window.TntListView1->topLevelItemCount(); ++i) names.push_back(c.Row(i)->text(2));
    c.window.BitBtn2->click();
  });
  f.pipeline.Queue.AppendFile(W(f.Src("unicode.rar")));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  win::SetACP(acp);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names.back(), QStringLiteral("abcdefghijklmnopqrsテスト.txt"));
  // The records keep the ANSI form.
  EXPECT_EQ(c.window.Files.At(3)->Name, "abcdefghijklmnopqrs???.txt");
  EXPECT_TRUE(c.window.WideNames.empty());
}

// The chooser photographed from the X screen, into XEL_SCREENSHOT_DIR when
// that names a folder (the documentation's picture), else into a folder of
// the test's own that goes with it.
TEST(MemberChooser, Screenshot) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const char* asked = std::getenv("XEL_SCREENSHOT_DIR");
  const QString folder = asked != nullptr ? QString::fromUtf8(asked) : scratch.path();
  Chooser c;
  Fill(c.window.Files, {{"Tolstoy - War and Peace.fb2", 1},
                        {"Tolstoy - Anna Karenina.fb2", 0},
                        {"covers/cover.jpg", 0},
                        {"readme.txt", 1}});
  c.window.Files.At(0)->Size = 4718592;
  c.window.Files.At(1)->Size = 3565158;
  bool saved = false;
  // The photograph once the X screen shows what the window draws (the
  // window mapped and painted), or as it is after a generous while.
  QTimer poll;
  QElapsedTimer waited;
  QObject::connect(&poll, &QTimer::timeout, &c.window, [&] {
    if (!c.window.isVisible()) return;
    if (!waited.isValid()) waited.start();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = c.window.geometry();
    const QImage onScreen = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QImage drawn = c.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (onScreen != drawn && waited.elapsed() < 30000) return;
    poll.stop();
    const QRect frame = c.window.frameGeometry();
    saved = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .save(folder + QStringLiteral("/member-chooser.png"));
    c.window.BitBtn2->click();
  });
  poll.start(20);
  c.window.ShowModal();
  EXPECT_TRUE(saved);
  const QImage photo(folder + QStringLiteral("/member-chooser.png"));
  EXPECT_FALSE(photo.isNull());
  EXPECT_GE(photo.width(), c.window.width());
}

namespace {

struct Password {
  vcl::TApplication& app = WindowsTestApp();
  TQV_Password& window = TQV_Password::Instance();
  std::uint32_t acp = win::GetACP();
  Password() {
    win::SetACP(1252);
    window.CheckBox1->setChecked(false);
  }
  ~Password() {
    window.hide();
    // The names shown are the test's: the window is the program's one
    // instance, which later tests of this program see too.
    window.LabelArchive->clear();
    window.LabelFileName->clear();
    win::SetACP(acp);
  }
  // Types the text, then acts, once the window is up.
  std::string Ask(const std::string& typed, const std::function<void()>& act,
                  const XELWideString& member = XELWideString(u"b.txt"),
                  const XELWideString& archive = XELWideString(u"books.rar")) {
    WhenShown(&window, [this, typed, act] {
      window.Edit1->setText(QString::fromUtf8(typed));
      act();
    });
    return window.AskArchivePassword(member, archive);
  }
};

}  // namespace

// OK and Enter give the typed password in the ANSI code page; Cancel, Esc
// and the close box give none; the box is empty after every prompt.
TEST(PasswordWindow, AnswersAndTheBoxIsEmptiedEveryTime) {
  Password p;
  struct Case {
    const char* what;
    std::function<void(TQV_Password&)> act;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"OK", [](TQV_Password& w) { w.BitBtn1->click(); }, "p\xE4ss"},
      {"Enter in the box", [](TQV_Password& w) { Key(w.Edit1, Qt::Key_Return); }, "p\xE4ss"},
      {"Enter on the window", [](TQV_Password& w) { Key(&w, Qt::Key_Enter); }, "p\xE4ss"},
      {"Cancel", [](TQV_Password& w) { w.BitBtn2->click(); }, ""},
      {"Esc in the box", [](TQV_Password& w) { Key(w.Edit1, Qt::Key_Escape); }, ""},
      {"close box", [](TQV_Password& w) { w.close(); }, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A second reference to the box's text keeps its buffer alive: the
    // window must have overwritten it in place.
    QString held;
    EXPECT_EQ(p.Ask("päss",
                    [&] {
                      held = p.window.Edit1->text();
                      k.act(p.window);
                    }),
              k.password);
    EXPECT_EQ(held, QString(4, QChar(0)));
    EXPECT_TRUE(p.window.Edit1->text().isEmpty());
    EXPECT_FALSE(p.window.Edit1->isUndoAvailable());
  }
  // Enter is ignored while OK is disabled.
  p.window.BitBtn1->setEnabled(false);
  EXPECT_EQ(p.Ask("x",
                  [&] {
                    Key(p.window.Edit1, Qt::Key_Return);
                    EXPECT_TRUE(p.window.isVisible());
                    p.window.BitBtn2->click();
                  }),
            "");
  p.window.BitBtn1->setEnabled(true);
}

// The labels name the archive and the member as the ANSI code page shows
// them; "Show Password" is kept from one prompt to the next.
TEST(PasswordWindow, LabelsAndShowPassword) {
  Password p;
  EXPECT_EQ(p.window.Caption(), QStringLiteral("Enter Archive Password"));
  EXPECT_EQ(p.window.Edit1->echoMode(), QLineEdit::Password);
  QString archive, member;
  p.Ask(
      "",
      [&] {
        archive = p.window.LabelArchive->text();
        member = p.window.LabelFileName->text();
        ClickLabel(p.window.Label4);  // the label works the box
        p.window.BitBtn2->click();
      },
      XELWideString(u"Mémoires книга.txt"), XELWideString(u"Café.rar"));
  EXPECT_EQ(archive, QStringLiteral("Café.rar"));
  EXPECT_EQ(member, QStringLiteral("Mémoires ?????.txt"));
  bool checked = false;
  QLineEdit::EchoMode mode = QLineEdit::Password;
  p.Ask("", [&] {
    checked = p.window.CheckBox1->isChecked();
    mode = p.window.Edit1->echoMode();
    p.window.BitBtn2->click();
  });
  EXPECT_TRUE(checked);
  EXPECT_EQ(mode, QLineEdit::Normal);
  p.window.CheckBox1->setChecked(false);
  EXPECT_EQ(p.window.Edit1->echoMode(), QLineEdit::Password);
}

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `act` on the window each time it is found showing, until `done`.
void AnswerWhenShown(QWidget* window, const std::function<void()>& act) {
  auto* timer = new QTimer(window);
  QObject::connect(timer, &QTimer::timeout, window, [window, act] {
    if (window->isVisible()) act();
  });
  timer->start(5);
}

}  // namespace

// Through the import window: a RAR holding a plain text and a FictionBook
// shows the chooser (two members), and after OK both become books.
TEST(MemberChooser, RarOfATextAndAFictionBookThroughTheImportWindow) {
  vcl::TApplication& app = WindowsTestApp();
  (void)app;
  Fixture f;
  TQV_Import window;
  window.Pipeline.Library = &f.library;
  window.Pipeline.SetBooksFolder(W(f.books + "/"));
  window.Pipeline.TempFolder = W(f.temp + "/");
  window.Pipeline.Hooks.prepareLanguages = nullptr;
  std::vector<std::u16string> boxes;
  vcl::SetErrorMessageHandler([&boxes](const std::u16string& text) { boxes.push_back(text); });
  const std::string fixtures = std::string(XEL_TEST_DATA) + "/fixtures/";
  const std::string rar = rartest::StoredRar(
      {{"novel.txt", Slurp(fixtures + "text/novel.txt")}, {"books\\pandoc.fb2", Slurp(fixtures + "fb2/pandoc.fb2")}});
  WriteFile(f.Src("two.rar"), Bytes(rar.begin(), rar.end()));
  TQV_Files& chooser = TQV_Files::Instance();
  chooser.AskForMembers = true;
  int rows = 0;
  AnswerWhenShown(&chooser, [&] {
    rows = chooser.TntListView1->topLevelItemCount();
    chooser.BitBtn1->click();
  });
  window.AddFile(W(f.Src("two.rar")));
  window.Execute();
  vcl::SetErrorMessageHandler(nullptr);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(f.library.bookCount, 2) << window.TntMemoLog->toPlainText().toStdString();
  EXPECT_EQ(f.TempEntries(), 0u);
}

// libarchive cannot decrypt RAR members, so the password window is never
// shown: through the import window, the encrypted members of a RAR 4
// archive are one "cannot be decrypted" line of the log, the end message
// says errors occurred, and the plain members are imported.
TEST(PasswordWindow, EncryptedRarMembersAreLoggedWithoutThePasswordWindow) {
  vcl::TApplication& app = WindowsTestApp();
  (void)app;
  Fixture f;
  TQV_Import window;
  window.Pipeline.Library = &f.library;
  window.Pipeline.SetBooksFolder(W(f.books + "/"));
  window.Pipeline.TempFolder = W(f.temp + "/");
  window.Pipeline.Hooks.prepareLanguages = nullptr;
  // The window stays open with its log after errors: the end message
  // closes it here.
  std::vector<std::u16string> boxes;
  vcl::SetErrorMessageHandler([&](const std::u16string& text) {
    boxes.push_back(text);
    window.ModalResult = TQV_Import::mrOk;
  });
  std::filesystem::copy_file(std::string(XEL_TEST_DATA) + "/fixtures/rar/encrypted4.rar", f.Src("locked.rar"));
  TQV_Files::Instance().AskForMembers = false;
  TQV_Password& password = TQV_Password::Instance();
  int shown = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!password.isVisible()) return;
    ++shown;
    password.BitBtn2->click();
  });
  watch.start(5);
  window.AddFile(W(f.Src("locked.rar")));
  window.Execute();
  vcl::SetErrorMessageHandler(nullptr);
  EXPECT_EQ(shown, 0);
  const std::string log = window.TntMemoLog->toPlainText().toStdString();
  const std::string line =
      "ERROR: Encrypted archive member cannot be decrypted - " + f.Src("locked.rar") + " | b.txt, d.txt";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find("cannot be decrypted", log.find(line) + line.size()), std::string::npos) << log;
  EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Errors occurred during import. Check log."}));
  EXPECT_EQ(f.library.bookCount, 2) << log;
}

namespace {

// Answers the next message box with `button`, keeping its text.
void AnswerMessageBox(QMessageBox::StandardButton button, QString& text) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, button, &text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    text = box->text();
    box->button(button)->click();
    timer->deleteLater();
  });
  timer->start(5);
}

}  // namespace

// The RAR reader's error goes to an error box (message, line break, member);
// the next volume is asked for with OK (the same name back) or Cancel
// (none, the library gives up).
TEST(ArchiveMessages, ErrorBoxAndNextVolumeQuestion) {
  vcl::TApplication& app = WindowsTestApp();
  (void)app;
  XELImportPipeline pipeline;
  XELInstallArchiveWindows(pipeline);
  QString text;
  AnswerMessageBox(QMessageBox::Ok, text);
  pipeline.Hooks.reportArchiveError(XELWideString(u"b.txt"), XELWideString(u"File CRC error"));
  EXPECT_EQ(text, QStringLiteral("File CRC error\r\nb.txt"));
  AnswerMessageBox(QMessageBox::Ok, text);
  EXPECT_EQ(pipeline.Hooks.askNextVolume(XELWideString(u"set.part2.rar")), "set.part2.rar");
  EXPECT_EQ(text, QStringLiteral("Next Volume is Requiredset.part2.rar"));
  AnswerMessageBox(QMessageBox::Cancel, text);
  EXPECT_EQ(pipeline.Hooks.askNextVolume(XELWideString(u"set.part2.rar")), "");
}
