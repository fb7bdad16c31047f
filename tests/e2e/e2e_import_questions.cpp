// The questions the import window asks on a real X server, answered as a
// user answers them: the next volume of a RAR set whose third volume is
// missing (Cancel), an encrypted RAR member (logged, nothing asked), and
// Cancel pressed while a long text's book is being written.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e_import_scene.h"
#include "import/windows/TQV_Files.h"
#include "import/windows/TQV_Password.h"

using namespace importtest;

namespace {

std::string g_screenshot;

using e2e::App;
using e2e::ImportScene;
using e2e::Pump;

// The error lines the import window's log shows.
std::vector<std::string> ErrorLines() {
  std::vector<std::string> lines;
  for (const QString& line : QV_Import->TntMemoLog->toPlainText().split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("ERROR"))) lines.push_back(line.toStdString());
  return lines;
}

// Calls `answer` with each modal window the import shows, as it shows it;
// the member chooser is answered with OK, a message box with only OK (an
// error, the end of the run) is closed with it, and the import window then
// with its button.
std::unique_ptr<QTimer> WatchModals(const std::function<void(QWidget*)>& answer) {
  auto timer = std::make_unique<QTimer>();
  QObject::connect(timer.get(), &QTimer::timeout, [answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == QV_Import) return;
    if (modal == &TQV_Files::Instance()) {
      TQV_Files::Instance().ModalResult = TQV_Files::mrOk;
      return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box != nullptr && box->button(QMessageBox::Cancel) == nullptr) {
      std::printf("message: %s\n", box->text().toStdString().c_str());
      const bool end = box->text().startsWith(QStringLiteral("Errors occurred"));
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
      // The window stays with its log: the user reads it and closes it.
      if (end) QTimer::singleShot(200, [] { QV_Import->Button1->click(); });
      return;
    }
    answer(modal);
  });
  timer->start(50);
  return timer;
}

TEST(EndToEnd, AMissingRarVolumeIsAskedForInAWarning) {
  App();
  TQV_Main main;
  main.show();
  Pump(200);
  ImportScene scene(main);
  for (int n : {1, 2, 4})
    scene.Incoming("rar/volumes-" + std::to_string(n) + ".rar", "BOOK.PART" + std::to_string(n) + ".RAR");
  std::vector<std::string> questions;
  const auto watch = WatchModals([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    questions.push_back(box->text().toStdString());
    std::printf("question: %s\n", questions.back().c_str());
    // The user has no third volume: Cancel.
    box->button(QMessageBox::Cancel)->click();
  });
  scene.import.ImportFiles({W(scene.src + "/BOOK.PART1.RAR")});
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Next Volume is Required" + scene.src + "/BOOK.PART3.RAR");
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("Archive volume missing"), std::string::npos) << line;
    EXPECT_EQ(line.find("CRC"), std::string::npos) << line;
  }
}

// libarchive cannot decrypt RAR members: no password window is shown, and
// each walk names its encrypted member in one log line.
TEST(EndToEnd, AnEncryptedRarMemberIsLoggedWithoutThePasswordWindow) {
  App();
  TQV_Main main;
  main.show();
  Pump(200);
  ImportScene scene(main);
  const XELWideString rar = scene.Incoming("rar/encrypted4.rar", "locked.rar");
  std::vector<std::string> asked;
  const auto watch = WatchModals([&](QWidget* modal) {
    TQV_Password& window = TQV_Password::Instance();
    if (modal != &window) return;
    asked.push_back(window.LabelArchive->text().toStdString() + " | " + window.LabelFileName->text().toStdString());
    window.BitBtn2->click();
  });
  scene.import.AddFile(rar, W("b.txt"));
  scene.import.AddFile(rar, W("d.txt"));
  scene.import.Execute();
  EXPECT_TRUE(asked.empty());
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Encrypted archive member cannot be decrypted - " + U(rar) + " | b.txt"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("Encrypted archive member cannot be decrypted - " + U(rar) + " | d.txt"), std::string::npos)
      << lines[1];
}

// A text of 20 MB in the scene's source folder; its path.
std::string LongText(const ImportScene& scene, const std::string& name) {
  const std::string path = scene.src + "/" + name;
  const std::string line = "A line of a long book, written again and again until it is long.\n";
  std::string text;
  while (text.size() < (20u << 20)) text += line;
  WriteFile(path, Bytes(text.begin(), text.end()));
  return path;
}

// Imports the file and presses Cancel once `now` says so (asked every
// 20 ms while messages are taken); the milliseconds from the press to the
// end of the import, -1 when Cancel was never pressed.
qint64 ImportAndCancel(ImportScene& scene, const std::string& path, const std::function<bool()>& now) {
  QElapsedTimer sinceCancel;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (sinceCancel.isValid() || QV_Import == nullptr || !now()) return;
    sinceCancel.start();
    QV_Import->Button1->click();
  });
  timer.start(20);
  EXPECT_EQ(scene.import.ImportFiles({W(path)}), TQV_Import::mrCancel);
  timer.stop();
  EXPECT_EQ(scene.library.bookCount, 0);
  for (const auto& entry : std::filesystem::directory_iterator(scene.books))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  EXPECT_FALSE(scene.import.isVisible());
  return sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
}

TEST(EndToEnd, CancelDuringTheBuildOfALongTextStopsTheImport) {
  App();
  TQV_Main main;
  main.show();
  Pump(200);
  ImportScene scene(main);
  std::int32_t fillSeen = 0;
  // The file bar moves while the book is written: press Cancel then.
  const qint64 ended = ImportAndCancel(scene, LongText(scene, "long.txt"), [&] {
    fillSeen = QV_Import->FileFill;
    return fillSeen > 0;
  });
  ASSERT_GE(ended, 0);
  std::printf("file bar at %d pixels when Cancel was pressed; the import ended %lld ms later\n", fillSeen,
              static_cast<long long>(ended));
}

// Cancel pressed while the text is still analysed (tokenized, its lines and
// headings found; the file bar not yet moving): the window takes it inside
// the pass that runs, and the import ends without a book.
TEST(EndToEnd, CancelDuringTheAnalysisOfALongTextStopsTheImport) {
  App();
  TQV_Main main;
  main.show();
  Pump(200);
  ImportScene scene(main);
  QElapsedTimer sinceShown;
  const qint64 ended = ImportAndCancel(scene, LongText(scene, "analysed.txt"), [&] {
    if (!QV_Import->isVisible()) return false;
    if (!sinceShown.isValid()) sinceShown.start();
    return sinceShown.elapsed() >= 300 && QV_Import->FileFill <= 0;
  });
  ASSERT_GE(ended, 0);
  std::printf("Cancel pressed %lld ms into the analysis; the import ended %lld ms later\n",
              static_cast<long long>(sinceShown.elapsed() - ended), static_cast<long long>(ended));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_screenshot = argv[1];
  return RUN_ALL_TESTS();
}
