#include "TQV_Import.h"

#include <malloc.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "TQV_Files.h"
#include "TQV_Main.h"
#include "XEL_ImportFrontEnds.h"
#include "XEL_Library.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_Import* QV_Import = nullptr;

// A progress bar of the import window: white up to the fill, grey after it;
// the file bar with a negative fill shows only the button face.
class TQV_ImportBar : public QWidget {
 public:
  TQV_ImportBar(TQV_Import& window, bool fileBar, QWidget* parent)
      : QWidget(parent), window_(window), fileBar_(fileBar) {
    setFixedHeight(16);
    setMinimumWidth(16);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const std::int32_t fill = fileBar_ ? window_.FileFill : window_.OverallFill;
    if (fileBar_ && fill < 0) {
      p.fillRect(rect(), palette().button());
      return;
    }
    const int f = std::clamp(fill, 0, width());
    p.fillRect(QRect(0, 0, f, height()), QColor(0xFF, 0xFF, 0xFF));
    p.fillRect(QRect(f, 0, width() - f, height()), QColor(0x80, 0x80, 0x80));
  }
  void resizeEvent(QResizeEvent*) override {
    if (!fileBar_) window_.Panel1Resize();
  }

 private:
  TQV_Import& window_;
  bool fileBar_;
};

TQV_Import::TQV_Import(QWidget* parent) : vcl::TForm(parent) {
  QV_Import = this;
  std::size_t count = 0;
  const XELImportTextEntry* texts = XELImportEnglishTexts(count);
  for (std::size_t i = 0; i < count; ++i) siLang1.SetText(texts[i].key, 1, texts[i].text);
  SetCaption(QString::fromStdU16String(siLang1.GetText("TextCaption")));
  siLang1.OnLanguageChanged = [this] { SetCaption(QString::fromStdU16String(siLang1.GetText("TextCaption"))); };
  Pipeline.Log.Texts = [this](std::string_view key) { return siLang1.GetText(std::string(key)); };
  Pipeline.Log.OnLine = [this](const XELWideString& text) {
    TntMemoLog->appendPlainText(QString::fromStdU16String(std::u16string(text.View())));
  };
  Pipeline.Hooks.processMessages = [this] { TakeMessages(); };
  Pipeline.Hooks.cancelRequested = [this] { return EscCancelRequested || ModalResult == mrCancel; };
  Pipeline.Hooks.counter = [this](std::int32_t begun, std::int32_t total, double ratio) {
    OverallRatio = ratio;
    SetOverallFill(static_cast<std::int32_t>(std::floor(PaintBoxProgress->width() * ratio + 0.5)));
    ShowCounter(begun, total);
  };
  Pipeline.Hooks.fileName = [this](const XELWideString& path) { ShowFileName(path); };
  XELInstallArchiveWindows(Pipeline);
  Pipeline.FileProgress = [this](double share) { SetFileShare(share); };
  XELInstallFrontEnds(Pipeline);

  resize(615, 460);
  setMinimumSize(320, 240);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  Panel1 = new QWidget(client);
  Panel1->setFixedHeight(80);
  auto* panel = new QVBoxLayout(Panel1);
  panel->setContentsMargins(15, 8, 15, 8);
  auto* labels = new QHBoxLayout;
  TntLabelFileName = new QLabel(Panel1);
  LabelPercent = new QLabel(QStringLiteral("0/0"), Panel1);
  LabelPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labels->addWidget(TntLabelFileName, 1);
  labels->addWidget(LabelPercent, 0);
  panel->addLayout(labels);
  PaintBoxProgress = new TQV_ImportBar(*this, false, Panel1);
  PaintBoxProgressFile = new TQV_ImportBar(*this, true, Panel1);
  panel->addWidget(PaintBoxProgress);
  panel->addWidget(PaintBoxProgressFile);
  column->addWidget(Panel1);

  TntMemoLog = new QPlainTextEdit(client);
  TntMemoLog->setReadOnly(true);
  TntMemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  column->addWidget(TntMemoLog, 1);

  auto* buttons = new QWidget(client);
  buttons->setFixedHeight(38);
  auto* row = new QHBoxLayout(buttons);
  row->addStretch(1);
  Button1 = vcl::Named(new QPushButton(QStringLiteral("Cancel"), buttons), "Button1");
  row->addWidget(Button1);
  column->addWidget(buttons);
  connect(Button1, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
  vcl::LocaliseWidgetTexts(this, siLang1);
}

TQV_Import::~TQV_Import() {
  Pipeline.Queue.Clear();
  if (QV_Import == this) QV_Import = nullptr;
}

void TQV_Import::AddFile(const XELWideString& path, const XELWideString& member) {
  Pipeline.Queue.AppendFile(path, member);
}

TQV_Import& TQV_Import::Instance() {
  if (QV_Import == nullptr) new TQV_Import;
  return *QV_Import;
}

std::int32_t TQV_Import::Execute() {
  if (Pipeline.Queue.Empty() || isVisible()) return mrNone;
  return ShowModal();
}

std::int32_t TQV_Import::ImportFiles(const std::vector<XELWideString>& paths) {
  for (const XELWideString& p : paths) AddFile(p);
  return Execute();
}

void TQV_Import::LogLine(const XELWideString& text, bool isError) {
  Pipeline.Log.LogLine(text, isError);
}

void TQV_Import::TakeMainWindowSetup() {
  if (QV_Main == nullptr) return;
  if (Pipeline.Library == nullptr) Pipeline.Library = QV_Main->Library;
  if (Pipeline.TempFolder.IsEmpty()) Pipeline.TempFolder = QV_Main->TempFolder;
  // The language modules live in the shared folder of the folder table
  // (beside the program, or the common data folder in Mode.cfg's mode 1).
  const std::u16string& languages = QV_Main->Folders.LanguagesFolder;
  if (!languages.empty() && languages != languagesFolder_) {
    languagesFolder_ = languages;
    // The new front ends bring their own engine: the modules must be loaded
    // into its detector, not into the one the constructor's front ends had.
    Pipeline.Hooks.prepareLanguages = nullptr;
    XELInstallFrontEnds(Pipeline, XELWideString(languages));
  }
  if (Pipeline.BooksFolder().IsEmpty() && Pipeline.Library != nullptr && !Pipeline.Library->booksFolder.IsEmpty()) {
    std::u16string folder(Pipeline.Library->booksFolder.View());
    if (folder.back() != u'/') folder.push_back(u'/');
    Pipeline.SetBooksFolder(XELWideString(folder));
  }
}

std::int32_t TQV_Import::ShowModal() {
  TakeMainWindowSetup();
  ModalResult = mrNone;
  // What showing the window does: an empty log view, no errors yet, and the
  // run started from the message loop.
  TntMemoLog->clear();
  Pipeline.Log.ErrorsLogged = false;
  setWindowModality(Qt::ApplicationModal);
  show();
  PostMessage(WM_QV_IMPORT_RUN);
  while (ModalResult == mrNone) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  hide();
  return ModalResult;
}

void TQV_Import::WndProc(vcl::TMessage& message) {
  if (message.Msg == WM_QV_IMPORT_RUN) {
    RunQueue();
    return;
  }
  vcl::TForm::WndProc(message);
}

void TQV_Import::RunQueue() {
  if (running_) return;
  running_ = true;
  EscCancelRequested = false;
  EscCancelArmed = true;
  QCoreApplication::instance()->installEventFilter(this);
  const XELImportPipeline::RunResult result = Pipeline.Run();
  // A book's build frees hundreds of megabytes in many blocks and on several
  // threads; give them back to the system, or the reader holds them for the
  // rest of the run. Trimming takes a tenth of a second: it waits until the
  // caller has shown the book the user waits for.
  QTimer::singleShot(kTrimDelayMs, QCoreApplication::instance(), [] { malloc_trim(0); });
  QCoreApplication::instance()->removeEventFilter(this);
  EscCancelRequested = false;
  EscCancelArmed = false;
  running_ = false;
  if (result != XELImportPipeline::RunResult::Done) {
    ModalResult = mrCancel;
    return;
  }
  // With errors the window stays open with its log until the user closes it.
  if (Pipeline.Log.ErrorsLogged)
    vcl::ShowErrorMessage(u"Errors occurred during import. Check log.");
  else
    ModalResult = mrOk;
}

void TQV_Import::TakeMessages() {
  // Every paint of the window waits for a round trip to the display server,
  // which a busy machine answers late: a bar repainted at each of its pixels
  // cost a 5 MB import a quarter of a second. The bars and the log are
  // painted, and Cancel and Esc taken, a few dozen times a second.
  if (!messagesSoon_.exchange(false) && pumpClock_.isValid() && pumpClock_.elapsed() < kMessageIntervalMs) return;
  pumpClock_.start();
  vcl::ProcessMessages();
}

void TQV_Import::SetOverallFill(std::int32_t fill) {
  if (fill == OverallFill) return;
  OverallFill = fill;
  PaintBoxProgress->update();
  TakeMessages();
}

void TQV_Import::Panel1Resize() {
  const auto fill = static_cast<std::int32_t>(std::floor(PaintBoxProgress->width() * OverallRatio + 0.5));
  if (fill == OverallFill) return;
  OverallFill = fill;
  PaintBoxProgress->update();
}

void TQV_Import::SetFileShare(double share) {
  const std::int32_t fill =
      share < 0 ? -1 : static_cast<std::int32_t>(std::floor(PaintBoxProgressFile->width() * share + 0.5));
  if (fill == FileFill) return;
  FileFill = fill;
  PaintBoxProgressFile->update();
  TakeMessages();
}

void TQV_Import::ShowCounter(std::int32_t begun, std::int32_t total) {
  LabelPercent->setText(QStringLiteral("%1/%2").arg(begun).arg(total));
}

std::u16string TQV_Import::FitPathToWidth(std::u16string_view path,
                                          const std::function<int(std::u16string_view)>& measure, int width) {
  if (measure(path) <= width) return std::u16string(path);
  auto candidate = [path](std::size_t from) { return u"..." + std::u16string(path.substr(from)); };
  // Dropping more of the front never widens the text: the first fitting
  // start is found by bisection over 1 .. length - 1.
  std::size_t lo = 1, hi = path.size();  // hi: no fitting start found below it yet
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (measure(candidate(mid)) <= width)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo >= path.size()) return std::u16string(path);
  return candidate(lo);
}

void TQV_Import::ShowFileName(const XELWideString& path) {
  const QFontMetrics metrics(TntLabelFileName->font());
  const int width = LabelPercent->x() - TntLabelFileName->x() - 4;
  const std::u16string text = FitPathToWidth(
      path.View(),
      [&metrics](std::u16string_view s) {
        return metrics.horizontalAdvance(QString::fromStdU16String(std::u16string(s)));
      },
      width);
  TntLabelFileName->setText(QString::fromStdU16String(text));
}

void TQV_Import::closeEvent(QCloseEvent* e) {
  // The close box is Cancel: during a run it stops before the next job.
  ModalResult = mrCancel;
  e->ignore();
}

bool TQV_Import::eventFilter(QObject* watched, QEvent* e) {
  if (EscCancelArmed && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
    EscCancelRequested = true;
    return true;
  }
  return vcl::TForm::eventFilter(watched, e);
}

void TQV_Import::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    return;
  }
  vcl::TForm::keyPressEvent(e);
}
