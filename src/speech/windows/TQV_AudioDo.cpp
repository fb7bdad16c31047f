/*
 * Runs the audio export behind a modal window. Showing the window resets its labels and posts
 * WM_QV_AUDIO_RUN; WndProc answers with RunExport, which builds one XELAudioRun and passes the
 * books to it in turn through OpenBook, SpeakBook and CloseBook. Run exists only during that loop:
 * progress display and Cancel reach the export through it, and Failures and Written outlast it.
 * LoadEncoder has to be called before the run starts, because RunExport copies MP3Available and
 * does not load the library itself.
 */
#include "TQV_AudioDo.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "TQV_Audio.h"
#include "TQV_Main.h"
#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_ExportWriters.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_MP3.h"
#include "XEL_Options.h"
#include "XEL_StartUp.h"
#include "import/windows/TQV_Password.h"
#include "library_ui/windows/XEL_MainLibraryOptions.h"
#include "platform/win/win_text.h"

TQV_Audio_Do* QV_Audio_Do = nullptr;

namespace {

// Options of a book's "Options" stream that the run reads.
constexpr std::uint32_t kOptBookMode = 284;
// OpenBook reads just one of the next two, chosen by kOptBookMode; the value 0 asks for the
// laid-out paragraphs.
constexpr std::uint32_t kOptScrollFormat = 263;
constexpr std::uint32_t kOptBookFormat = 1287;
constexpr std::uint32_t kOptChapters = 2306;

// The keys must match those that XELRunWindow::ApplyTexts looks up.
const XELLocalisedText kTexts[] = {
    {"TextCaption", {u"Audio files export in progress", nullptr, nullptr, nullptr, nullptr}},
    {"Button1", {u"Cancel", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBox1", {u"Queue", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBox2", {u"Progress", nullptr, nullptr, nullptr, nullptr}},
};

QString Q(const XELWideString& s) {
  return QString::fromStdU16String(std::u16string(s.View()));
}

}  // namespace

void XELAudioBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  // Rounds to the nearest pixel: a 400 pixel bar at 0.333 gives 133.7, floored to 133. The two
  // rectangles share that edge, so together they cover the whole bar.
  const int filled = static_cast<int>(std::floor(width() * fraction + 0.5));
  p.fillRect(0, 0, filled, height(), QColor(0xFF, 0xFF, 0xFF));
  p.fillRect(filled, 0, width() - filled, height(), QColor(0x80, 0x80, 0x80));
}

namespace {

// A group of a run window: a label on the left, a right-aligned one, and a
// bar below them.
QGroupBox* XELRunProgressGroup(QWidget* client, int top, int leftWidth, QLabel*& left, QLabel*& right,
                               XELAudioBar*& bar) {
  auto* box = new QGroupBox(client);
  box->setGeometry(8, top, 416, 64);
  left = new QLabel(box);
  left->setGeometry(8, 18, leftWidth, 16);
  right = new QLabel(box);
  // The width is chosen so that the right label ends where the bar does, at 408: with leftWidth
  // 330 it starts at 340 and is 68 wide, with 200 it starts at 210 and is 198 wide.
  right->setGeometry(leftWidth + 10, 18, 398 - leftWidth, 16);
  right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bar = new XELAudioBar(box);
  bar->setGeometry(8, 40, 400, 15);
  return box;
}

}  // namespace

XELRunWindow::XELRunWindow(QWidget* parent, const char* langName, const char* objectName, const XELLocalisedText* texts,
                           std::size_t count)
    : vcl::TForm(parent), siLang1(langName) {
  XELSetLocalisedTexts(siLang1, texts, count);
  // ApplyTexts uses the button and both groups, so the first texts are set by the call at the end
  // of the constructor, once these exist.
  siLang1.OnLanguageChanged = [this] { ApplyTexts(); };
  // With CustomizeWindowHint and only the title asked for, the frame offers no close button;
  // Button1 is the way to stop.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  setObjectName(QString::fromLatin1(objectName));
  auto* client = new QWidget(this);
  setCentralWidget(client);
  client->setFixedSize(432, 184);
  GroupBox1 = XELRunProgressGroup(client, 4, 330, TntLabelFileName, LabelProgressA, PaintBox1);
  GroupBox2 = XELRunProgressGroup(client, 72, 200, LabelProgressC, LabelProgressB, PaintBox2);
  PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
  PaintBox2->setObjectName(QStringLiteral("PaintBox2"));
  LabelProgressC->setObjectName(QStringLiteral("LabelProgressC"));
  Button1 = new QPushButton(client);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(172, 146, 88, 28);
  // The run of the window under way decides what Cancel stops.
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  ApplyTexts();
}

void XELRunWindow::ApplyTexts() {
  SetCaption(XELLocalisedString(siLang1, "TextCaption"));
  Button1->setText(XELLocalisedString(siLang1, "Button1"));
  GroupBox1->setTitle(XELLocalisedString(siLang1, "GroupBox1"));
  GroupBox2->setTitle(XELLocalisedString(siLang1, "GroupBox2"));
}

std::int32_t XELRunWindow::ShowModal() {
  return XELShowCentredModal(*this, ModalResult, [this] { FormShowHandler(); });
}

// One book as the run holds it while it speaks.
struct TQV_Audio_Do::OpenedBook {
  XELLibraryFile* record = nullptr;
  XELContainer* container = nullptr;
  // Stays open while the book is spoken; the other streams are closed as soon as they are read.
  XELContainerOpenedFile* text = nullptr;
  XELOpt options;
  XELParagInfo index;
  XELParagInfo raw;
  // Points into text, options and raw above, so this struct must stay in place until SpeakBook has
  // returned.
  XELAudioBook book;
};

TQV_Audio_Do::TQV_Audio_Do(QWidget* parent)
    : XELRunWindow(parent, "TQV_Audio_Do", "QV_Audio_Do", kTexts, std::size(kTexts)) {
  QV_Audio_Do = this;
}

TQV_Audio_Do::~TQV_Audio_Do() {
  // Clears the global only if it still names this window, so a window registered later keeps its
  // place.
  if (QV_Audio_Do == this) QV_Audio_Do = nullptr;
}

TQV_Audio_Do& TQV_Audio_Do::Instance() {
  // The constructor stores the new window in QV_Audio_Do, so the result of new needs no other
  // holder.
  if (QV_Audio_Do == nullptr) new TQV_Audio_Do(nullptr);
  return *QV_Audio_Do;
}

XELOpt* TQV_Audio_Do::Options() {
  return XELMainLibraryOptions(LibraryOptions);
}

bool TQV_Audio_Do::LoadEncoder() {
  // The encoder is looked for once per process, as a library that is not
  // there does not appear while the program runs.
  if (!encoderTried_) {
    // Set before the attempt, so a failed load is not repeated either; changing EncoderLibrary
    // after the first call has no effect.
    encoderTried_ = true;
    MP3Available = XELProgramMP3().Load(EncoderLibrary) == 0;
  }
  return MP3Available;
}

void TQV_Audio_Do::FormShowHandler() {
  TntLabelFileName->clear();
  LabelProgressA->clear();
  LabelProgressB->clear();
  LabelProgressC->clear();
  QueueFraction = 0;
  PaintBox1->fraction = PaintBox2->fraction = 0;
  PaintBox1->update();
  PaintBox2->update();
  // Posted and not called directly, so that this handler returns before the long run begins.
  PostMessage(WM_QV_AUDIO_RUN, 0, 0);
}

void TQV_Audio_Do::WndProc(vcl::TMessage& message) {
  if (message.Msg == WM_QV_AUDIO_RUN) {
    RunExport();
    return;
  }
  vcl::TForm::WndProc(message);
}

void TQV_Audio_Do::Button1Click() {
  // Only sets a flag, which RunExport tests before each book. The click gets here because the run
  // keeps pumping messages; between runs there is nothing to cancel.
  if (Run != nullptr) Run->Cancelled = true;
}

void TQV_Audio_Do::ShowProgress() {
  if (Run == nullptr) return;
  LabelProgressB->setText(QString::fromStdU16String(Run->LabelProgressB));
  LabelProgressC->setText(QString::fromStdU16String(Run->LabelProgressC));
  PaintBox2->fraction = Run->BookFraction;
  // repaint draws at once, where update would wait for the event loop while the run holds the main
  // thread.
  PaintBox2->repaint();
}

void TQV_Audio_Do::FitTextToLabel(const XELWideString& name) {
  // With the geometry set in the constructor this is 340 - 8 - 16 = 316 pixels.
  const int room = LabelProgressA->x() - TntLabelFileName->x() - 16;
  const QFontMetrics metrics(TntLabelFileName->font());
  QString text = Q(name);
  if (metrics.horizontalAdvance(text) > room) {
    // Drops one character at a time from the end until the rest fits together with the dots. At n
    // == 1 the cut is taken even if it is too wide, so a long name never ends up blank.
    for (qsizetype n = text.size(); n >= 1; --n) {
      const QString cut = text.left(n) + "...";
      if (metrics.horizontalAdvance(cut) <= room || n == 1) {
        text = cut;
        break;
      }
    }
  }
  TntLabelFileName->setText(text);
}

void TQV_Audio_Do::RunExport() {
  Failures.clear();
  Written.clear();
  Completed = false;
  // While this is false FormCloseQuery refuses to close the window, which would otherwise go away
  // under the run.
  Idle = false;
  // Stands in for the main window's replacements when there is none; it lives until after
  // Run.reset below.
  XELReplace ownReplace;
  Run = std::make_unique<XELAudioRun>(QV_Main != nullptr ? QV_Main->Replace : ownReplace, XELProgramMP3());
  Run->Job = Job;
  Run->Output.MP3Available = MP3Available;
  XELSAPI4* sapi4 = QV_Main != nullptr ? QV_Main->SAPI4.get() : nullptr;
  const bool xml = QV_Main != nullptr && QV_Main->Options.GetSpeechXML() != 0;
  // The driver and the XML setting are captured once, so workers made later in the run get the
  // same values as the first.
  Run->MakeWorker = [sapi4, xml] { return std::make_unique<QV_Audio_Thread>(sapi4, xml); };
  Run->VoiceParams = [](std::int32_t* volume, std::int32_t* speed, std::int32_t* pitch) {
    // Without a settings window the three values are left as the caller had them.
    if (QV_Audio != nullptr) QV_Audio->VoiceParams(volume, speed, pitch);
  };
  Run->ProcessMessages = [] { vcl::ProcessMessages(); };
  Run->OnProgress = [this] { ShowProgress(); };
  XELAudioRun* run = Run.get();
  // The encoder object is shared by the program and outlives the run, while this handler holds a
  // plain pointer to it; it therefore has to be removed before Run is reset.
  XELProgramMP3().WriteHandler = [run](std::int32_t tag, const std::uint8_t* bytes, std::uint32_t count) {
    run->Output.WriteMP3Data(tag, bytes, count);
  };
  try {
    Run->SetWorkerCount(Job.ThreadCount);
    const auto count = static_cast<std::int32_t>(Books.size());
    for (std::int32_t i = 0; i < count && !Run->Cancelled; ++i) {
      // Counts finished books: for the third of four the label shows 3/4 and the bar stands at
      // 0.5.
      QueueFraction = static_cast<double>(i) / count;
      LabelProgressA->setText(QString::number(i + 1) + "/" + QString::number(count));
      FitTextToLabel(XELExtractFileName(Books[static_cast<std::size_t>(i)]->fileName));
      PaintBox1->fraction = QueueFraction;
      PaintBox1->repaint();
      // Lets a Cancel click and the new label texts through between books.
      vcl::ProcessMessages();
      ExportBook(Books[static_cast<std::size_t>(i)]);
    }
    if (!Run->Cancelled) {
      QueueFraction = 1;
      PaintBox1->fraction = 1;
      PaintBox1->repaint();
    }
  } catch (const std::exception& e) {
    // An exception ends the whole queue, not just the current book; the steps after the catch
    // still run, so the window can close.
    Failures.push_back(std::string("the export broke off: ") + e.what());
  } catch (...) {
    Failures.push_back("the export broke off");
  }
  // The worker count goes to zero while the run and its output still exist.
  Run->SetWorkerCount(0);
  // The flag and the list of files are copied out here because Run.reset destroys them.
  const bool cancelled = Run->Cancelled;
  Written = Run->Output.Written;
  XELProgramMP3().WriteHandler = nullptr;
  Run.reset();
  // Completed means every output was written: a run with failures does not
  // count as done (the computer is not turned off after it).
  Completed = !cancelled && Failures.empty();
  Idle = true;
  // mrOk is set after a cancelled or failed run too; the outcome is in Completed and Failures.
  // Idle is set first, so that FormCloseQuery lets the window close.
  ModalResult = mrOk;
}

// Fills `opened` step by step and returns false at the first step that fails, leaving what was
// reached so far. The caller must call CloseBook in either case.
bool TQV_Audio_Do::OpenBook(XELLibraryFile* record, OpenedBook& opened) {
  if (record == nullptr || record->missing) return false;
  // Taken before the further checks and noted in opened.record, so CloseBook releases it on every
  // later return; the return above leaves the record null and takes no reference.
  record->AddRef();
  opened.record = record;
  if (record->container == nullptr || record->securityContext == nullptr) return false;
  record->PrepareRead({});
  if (!record->readPrepared) return false;
  XELContainer& container = *record->container;
  try {
    opened.container = &container;
    opened.text = container.OpenFile(kStreamText, kBookRootFolder, record->securityContext);
    {
      XELScopedStream s(container, container.OpenFile(kStreamOptions, kBookRootFolder, record->securityContext));
      XELOpt::ReadFromContainer(opened.options, *s, 0);
      s.Close();
    }
    const XELOpt& o = opened.options;
    const std::int64_t format =
        o.GetBool(kOptBookMode, false) ? o.GetInt(kOptBookFormat, 0) : o.GetInt(kOptScrollFormat, 0);
    // A book without an "Index" (one that was never laid out) has only its
    // original paragraphs.
    try {
      XELScopedStream s(container, container.OpenFile(kStreamIndex, kBookRootFolder, record->securityContext));
      XELLoadIndex(*s, opened.index);
      s.Close();
    } catch (...) {
      // Drops entries read before the failure, so the count of 0 below selects the original
      // paragraphs. A failure of the raw index is not caught here and refuses the book.
      opened.index.Clear();
    }
    {
      XELScopedStream s(container, container.OpenFile(kStreamIndexRaw, kBookRootFolder, record->securityContext));
      XELLoadIndex(*s, opened.raw);
      s.Close();
    }
    // The laid-out index is used only for format 0 and when it has entries; a format of 1, or an
    // empty index, gives the raw one.
    const XELParagInfo& paragraphs = format == 0 && opened.index.count > 0 ? opened.index : opened.raw;
    opened.book.text = opened.text;
    opened.book.raw = &opened.raw;
    opened.book.edits = opened.options.Find(kBookOptEdits);
    opened.book.pieceEnds =
        XELAudioPieceEnds(opened.index, paragraphs, opened.options.Find(kOptChapters), Job.SplitMode == kSplitChapter);
  } catch (...) {
    return false;
  }
  return true;
}

void TQV_Audio_Do::CloseBook(OpenedBook& opened) {
  if (opened.text != nullptr && opened.container != nullptr) {
    try {
      // The stream is closed before the record is released, since the container was reached
      // through the record.
      opened.container->CloseFile(opened.text);
    } catch (...) {
      // The stream goes with its container all the same.
    }
  }
  opened.text = nullptr;
  if (opened.record != nullptr) opened.record->Release();
  opened.record = nullptr;
}

void TQV_Audio_Do::ExportBook(XELLibraryFile* record) {
  OpenedBook opened;
  const std::string name = win::Utf16ToUtf8(XELExtractFileName(record->fileName).View());
  if (!OpenBook(record, opened)) {
    CloseBook(opened);
    Failures.push_back(name + ": the book cannot be read");
    return;
  }
  XELExportNameSettings s;
  // Without library options the naming settings keep their defaults.
  if (const XELOpt* options = Options()) s = XELExportNameSettings::FromLibraryOptions(*options);
  const XELWideString output =
      record->MakeOutputFileName(Job.ExportFolder, s.nameTemplate, s.underscores, s.transliterate, s.maximumLength);
  if (Job.SAPIKind == 1 || Job.SAPIKind == 2) {
    // Emptied for each book, so that the messages copied below carry the name of the book they
    // belong to.
    Run->Failures.clear();
    Run->SpeakBook(opened.book, XELWideString(std::u16string(XELIncludeTrailingBackslash(Job.ExportFolder).View()) +
                                              std::u16string(output.View())));
    for (const std::string& f : Run->Failures) Failures.push_back(name + ": " + f);
  }
  CloseBook(opened);
  XELStartTrace("audio book done " + name);
}
