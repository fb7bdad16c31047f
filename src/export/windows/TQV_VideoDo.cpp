/*
 * Runs the video export behind a progress window. XELVideoRunWindow copies the settings window's
 * values into one XELVideoSettings, hands over the books and shows the window. FormShowHandler
 * posts a message to its own window and WndProc turns it into RunExport, so the show handler can
 * return before the long work starts. RunExport works inside that message, and the ProcessMessages
 * calls between steps are what let a Cancel click through. Button1Click then just raises flags,
 * which the book loop tests. Failures are gathered in Summary, which XELVideoRunWindow shows once
 * the window has closed.
 */
#include "TQV_VideoDo.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <cmath>

#include "TQV_Main.h"
#include "TQV_Video.h"
#include "XEL_AVI.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_StartUp.h"
#include "import/windows/TQV_Password.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_text.h"
#include "speech/windows/TQV_AudioDo.h"

TQV_Video_Do* QV_Video_Do = nullptr;

namespace {

// The first of the five slots holds the text and the others are null. The keys are looked up as
// literal strings below, four of them through the table in ShowPhase, so a key renamed here has to
// be renamed there too.
const XELLocalisedText kTexts[] = {
    {"TextCaption", {u"Export Image Sequence", nullptr, nullptr, nullptr, nullptr}},
    {"CalcPages", {u"Counting the number of pages", nullptr, nullptr, nullptr, nullptr}},
    {"BlankImagesBefore", {u"Blank Images Before", nullptr, nullptr, nullptr, nullptr}},
    {"Text", {u"Text", nullptr, nullptr, nullptr, nullptr}},
    {"BlankImagesAfter", {u"Blank Images After", nullptr, nullptr, nullptr, nullptr}},
    {"Button1", {u"Cancel", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBox1", {u"Queue", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBox2", {u"Progress", nullptr, nullptr, nullptr, nullptr}},
    {"TextSkipped", {u"These books could not be read and were skipped:", nullptr, nullptr, nullptr, nullptr}},
    {"TextStopped",
     {u"The export was stopped; the pictures written so far are kept.", nullptr, nullptr, nullptr, nullptr}},
    {"TextWriteError", {u"This file could not be written:", nullptr, nullptr, nullptr, nullptr}},
    {"TextNoFolder", {u"No export folder was chosen, or it is not a full path:", nullptr, nullptr, nullptr, nullptr}},
};

QString Q(const XELWideString& s) {
  return QString::fromStdU16String(std::u16string(s.View()));
}

// The one message of a run that did not write everything; not modal, so a
// driver of the program sees it and the library stays usable.
void ShowSummary(QWidget* parent, const QString& caption, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
  // open() returns at once, so the box must outlive this function: it lives on the heap and
  // deletes itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("VideoExportSummary"));
  box->open();
  XELStartTrace("video summary shown");
}

}  // namespace

TQV_Video_Do::TQV_Video_Do(QWidget* parent)
    : XELRunWindow(parent, "TQV_Video_Do", "QV_Video_Do", kTexts, std::size(kTexts)) {
  QV_Video_Do = this;
}

TQV_Video_Do::~TQV_Video_Do() {
  // The test keeps a window that is being destroyed from wiping out the pointer of one constructed
  // after it.
  if (QV_Video_Do == this) QV_Video_Do = nullptr;
}

TQV_Video_Do& TQV_Video_Do::Instance() {
  // The result of new is not stored here because the constructor registers the window in
  // QV_Video_Do.
  if (QV_Video_Do == nullptr) new TQV_Video_Do(nullptr);
  return *QV_Video_Do;
}

void TQV_Video_Do::FormShowHandler() {
  TntLabelFileName->clear();
  LabelProgressA->clear();
  LabelProgressB->clear();
  LabelProgressC->clear();
  PaintBox1->fraction = PaintBox2->fraction = 0;
  PaintBox1->repaint();
  PaintBox2->repaint();
  PostMessage(WM_QV_VIDEO_RUN, 0, 0);
  TraceCancelPlace();
}

void TQV_Video_Do::TraceCancelPlace() {
  // Where Cancel is, for drivers of the running program; traced again at
  // every phase, once the window manager has surely placed the window.
  const QPoint at = Button1->mapToGlobal(QPoint(0, 0));
  XELStartTrace("video run cancel " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                std::to_string(Button1->width()) + " " + std::to_string(Button1->height()));
}

void TQV_Video_Do::WndProc(vcl::TMessage& message) {
  if (message.Msg == WM_QV_VIDEO_RUN) {
    RunExport();
    return;
  }
  vcl::TForm::WndProc(message);
}

bool TQV_Video_Do::FormCloseQuery() {
  // A close request can arrive in the middle of a run because messages are pumped there. It is
  // refused while RunExport still works on the window's labels and bars.
  if (!mayClose_) return false;
  if (Avi != nullptr) Avi->Close();
  return true;
}

// Outside a run run_ is null and the click does nothing. Stop ends the loop in RunExport before
// the next book; Cancelled records that the user asked for it, which Stop alone does not tell.
void TQV_Video_Do::Button1Click() {
  if (run_ != nullptr) {
    run_->Stop = true;
    Cancelled = true;
  }
}

// The room is the gap between the two labels less 16 pixels. The text loses one character at a
// time from its end until it fits together with the dots: "abcdef" is tried whole, then as
// "abcde...", "abcd..." and so on. If not even one character fits, the first one with the dots is
// returned although it is too wide.
QString TQV_Video_Do::FitLabelText(const QString& text) const {
  const int room = LabelProgressA->x() - TntLabelFileName->x() - 16;
  const QFontMetrics metrics(TntLabelFileName->font());
  if (metrics.horizontalAdvance(text) <= room) return text;
  for (qsizetype n = text.size() - 1; n >= 1; --n) {
    const QString cut = text.left(n) + QStringLiteral("...");
    if (metrics.horizontalAdvance(cut) <= room) return cut;
  }
  return text.left(1) + QStringLiteral("...");
}

void TQV_Video_Do::ShowPhase(std::int32_t phase, double fraction, bool pump) {
  static const char* const kPhaseKeys[] = {"CalcPages", "BlankImagesBefore", "Text", "BlankImagesAfter"};
  // RunExport resets phase_ to -1, so phase 0 of the first book counts as a change. Within one
  // phase just the percentage and the bar move. The range test also guards the index into
  // kPhaseKeys.
  if (phase >= 0 && phase < 4 && phase != phase_) {
    phase_ = phase;
    LabelProgressC->setText(XELLocalisedString(siLang1, kPhaseKeys[phase]));
    TraceCancelPlace();
    XELStartTrace(std::string("video run phase ") + kPhaseKeys[phase]);
  }
  // Rounding down keeps 100% for the real end of a phase: 0.999 shows 99%.
  LabelProgressB->setText(QString::number(static_cast<int>(std::floor(100 * fraction))) + QStringLiteral("%"));
  PaintBox2->fraction = fraction;
  PaintBox2->repaint();
  if (pump) vcl::ProcessMessages();
}

void TQV_Video_Do::RunExport() {
  Cancelled = false;
  phase_ = -1;
  Summary.clear();
  BookFolders.clear();
  FramesWritten = 0;
  XELVideoReader& reader = Reader;
  if (QV_Main != nullptr) {
    reader.options = &QV_Main->Options;
    reader.textFont = [](std::int32_t type) { return QV_Main->CreateTextFont(type); };
    if (QV_Main->BookSkinState == kSkinLoaded) reader.bookSkin = &QV_Main->BookSkinPicture;
    reader.pageGeometry = &QV_Main->Engine.Skin;
    reader.highQualityScale = &QV_Main->HighQualityScale;
  }
  QStringList failures;
  if (reader.options == nullptr) {
    ModalResult = mrOk;
    return;
  }
  // An empty or relative export folder would put the book folders at the
  // root of the file system or wherever the program runs: the run refuses
  // it. A missing folder is made with the book folders.
  if (Settings.folder.IsEmpty() || Settings.folder.View().front() != u'/') {
    Summary = XELLocalisedString(siLang1, "TextNoFolder") + "\n" + Q(Settings.folder);
    ModalResult = mrOk;
    return;
  }
  // The refusals above return before this line and so leave the window closable.
  mayClose_ = false;
  XELVideoExport run(Settings, reader);
  run.Avi = Avi;
  run.OnProgress = [this](std::int32_t phase, double fraction, bool pump) { ShowPhase(phase, fraction, pump); };
  // run lives on this stack frame, so run_ must be null again before the function returns, or a
  // later Cancel click would write to a dead object. The catch blocks below make sure an exception
  // from the loop does not skip that reset.
  run_ = &run;
  try {
    run.Begin();
    const auto count = static_cast<std::int32_t>(Books.size());
    for (std::int32_t c = 0; c < count && !run.Stop; ++c) {
      XELLibraryFile* book = Books[static_cast<std::size_t>(c)];
      // The bar counts the books already done, the label the current one: the third of four shows
      // 3/4 with the bar at 0.5. The bar is set to 1 after the loop, unless the run was stopped.
      PaintBox1->fraction = static_cast<double>(c) / count;
      LabelProgressA->setText(QString::number(c + 1) + "/" + QString::number(count));
      TntLabelFileName->setText(FitLabelText(Q(XELExtractFileName(book->fileName))));
      PaintBox1->repaint();
      vcl::ProcessMessages();
      run.ExportBook(*book, LibraryOptions);
      XELStartTrace("video book done " + win::Utf16ToUtf8(XELExtractFileName(book->fileName).View()));
    }
    if (!run.Stop) {
      PaintBox1->fraction = 1;
      PaintBox1->repaint();
    }
  } catch (const std::exception& e) {
    failures << QString::fromUtf8(e.what());
  } catch (...) {
    failures << QStringLiteral("?");
  }
  run.End();
  run_ = nullptr;
  BookFolders = run.BookFolders;
  FramesWritten = run.FramesWritten;
  if (!run.Skipped.empty()) {
    QString text = XELLocalisedString(siLang1, "TextSkipped");
    for (const XELWideString& name : run.Skipped) text += "\n" + Q(name);
    failures << text;
  }
  if (!run.FailedFile.IsEmpty()) failures << XELLocalisedString(siLang1, "TextWriteError") + "\n" + Q(run.FailedFile);
  // A stop that comes with a FailedFile but without Cancel is explained by the write error alone.
  // After Cancel the stopped text is added in either case.
  if (Cancelled || (run.Stop && run.FailedFile.IsEmpty())) failures << XELLocalisedString(siLang1, "TextStopped");
  Summary = failures.join(QStringLiteral("\n\n"));
  XELStartTrace(std::string("video export ") + (Cancelled ? "cancelled" : "ended") + " frames " +
                std::to_string(FramesWritten));
  mayClose_ = true;
  ModalResult = mrOk;
}

bool XELVideoRunWindow(const std::vector<XELLibraryFile*>& books) {
  if (QV_Video == nullptr || books.empty()) return false;
  const TQV_Video& w = *QV_Video;
  XELVideoSettings s;
  s.folder = w.ExportFolder;
  s.before = w.BlankBefore;
  s.after = w.BlankAfter;
  s.headerMode = w.HeaderMode;
  s.headerKind = w.HeaderKind;
  s.outputKind = w.OutputKind;
  s.quality = w.JpegQuality;
  s.maxFiles = w.MaxFiles;
  s.width = w.ImageWidth;
  s.height = w.ImageHeight;
  s.left = w.MarginLeft;
  s.top = w.MarginTop;
  s.right = w.MarginRight;
  s.bottom = w.MarginBottom;
  s.frameRate = w.FrameRate;
  s.timeScale = w.TimeScale;
  s.viewMode = w.ViewMode();
  TQV_Video_Do& run = TQV_Video_Do::Instance();
  // The window is a shared instance that outlives this local writer, so run.Avi is cleared after
  // ShowModal. The writer is handed over for output kind 2, AVI; for pictures the pointer stays
  // null.
  XELVideoCodecOutput avi(w.Codecs.Selected());
  run.Settings = s;
  run.Avi = s.outputKind == 2 ? &avi : nullptr;
  run.Books = books;
  if (QV_Library != nullptr) run.LibraryOptions = &QV_Library->Library.options;
  run.ShowModal();
  run.Books.clear();
  run.Avi = nullptr;
  if (!run.Summary.isEmpty())
    ShowSummary(QV_Library != nullptr ? static_cast<QWidget*>(QV_Library) : nullptr, run.windowTitle(), run.Summary);
  // Skipped books fill Summary too, so a run that reached its end but skipped one book returns
  // false.
  return !run.Cancelled && run.Summary.isEmpty();
}
