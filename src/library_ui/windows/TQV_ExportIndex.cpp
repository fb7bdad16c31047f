/*
 * Collects the settings of an index export in one dialog and runs the export in a second one. The
 * run dialog takes the path and the preview choice from the first through the global
 * QV_ExportIndex, and passes callbacks to the export functions that refresh the labels and the bar
 * and report StopRequested. The export works on the GUI thread, so a click on Cancel arrives only
 * when a callback processes pending messages. Library and ExportMode must be set on the run dialog
 * before it is shown; the settings dialog has an ExportMode of its own.
 */
#include "TQV_ExportIndex.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "TQV_Library.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryExport.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_forms.h"

TQV_ExportIndex* QV_ExportIndex = nullptr;
TQV_ExportIndex_Do* QV_ExportIndex_Do = nullptr;

namespace {

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

// The number at the end of the RadioGroup1_ keys is the item's index in RadioItems and the value
// PreviewChoice returns, so the order of the three texts must not change alone.
const struct {
  const char* key;
  const char16_t* text;
} kExportTexts[] = {
    {"TextCaption", u"Export Database"},
    {"TextSaveIndex", u"Save As..."},
    {"Label1", u"Save Index As..."},
    {"Button1", u"Browse"},
    {"RadioGroup1", u"Store Book Preview in Database"},
    {"RadioGroup1_0", u"No"},
    {"RadioGroup1_1", u"Only If Exist (Fast)"},
    {"RadioGroup1_2", u"Create Preview If Not Exist (Slow)"},
    {"ButtonCancel", u"Cancel"},
    {"ButtonExport", u"Start Export"},
};

// GroupBox2, Button1 and TextCaption label the window; the last three keys are read by RunExport
// while it works, as the save notice, the preview column's heading and the error text.
const struct {
  const char* key;
  const char16_t* text;
} kRunTexts[] = {
    {"TextCaption", u"Database Exporting"},
    {"GroupBox2", u"Progress"},
    {"Button1", u"Cancel"},
    {"Save", u"Save Database"},
    {"Preview", u"Text"},
    {"TextWriteError", u"The file could not be written:"},
};

void Trace(const char* what, QWidget* w) {
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  XELStartTrace(std::string("export-index ") + what + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                " " + std::to_string(w->width()) + " " + std::to_string(w->height()));
}

// The bar: white up to the share done, grey after it.
class ProgressBox : public QWidget {
 public:
  // Holds a reference, not a copy: the double must outlive the widget, and changing it paints
  // nothing until the owner calls update or repaint.
  ProgressBox(QWidget* parent, const double& progress) : QWidget(parent), progress_(progress) { setFixedSize(400, 15); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Rounds to the nearest pixel: a third of 400 is 133.3, and 133.8 rounded down gives 133. Both
    // rectangles use this edge, so they neither overlap nor leave a gap.
    const int a = static_cast<int>(std::floor(width() * progress_ + 0.5));
    p.fillRect(QRect(0, 0, a, height()), QColor(0xFF, 0xFF, 0xFF));
    p.fillRect(QRect(a, 0, width() - a, height()), QColor(0x80, 0x80, 0x80));
  }

 private:
  const double& progress_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The settings dialog.

TQV_ExportIndex::TQV_ExportIndex(QWidget* parent) : TXELCollectionDialog(parent) {
  QV_ExportIndex = this;
  setObjectName(QStringLiteral("QV_ExportIndex"));
  for (const auto& t : kExportTexts) siLang1.SetText(t.key, 1, t.text);
  auto* column = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  column->addWidget(Label1);
  auto* row = new QHBoxLayout();
  TntEditPath = new QLineEdit(this);
  TntEditPath->setObjectName(QStringLiteral("TntEditPath"));
  Button1 = new QPushButton(this);
  // Keeps Browse from becoming the button that Enter presses while the path is being typed; push
  // buttons in a QDialog are auto-default unless told otherwise.
  Button1->setAutoDefault(false);
  row->addWidget(TntEditPath, 1);
  row->addWidget(Button1);
  column->addLayout(row);
  RadioGroup1 = new QGroupBox(this);
  auto* items = new QVBoxLayout(RadioGroup1);
  // The loop variable is a reference to the array's pointer, so the assignment fills RadioItems
  // itself.
  for (QRadioButton*& item : RadioItems) {
    item = new QRadioButton(RadioGroup1);
    items->addWidget(item);
  }
  RadioItems[1]->setChecked(true);
  column->addWidget(RadioGroup1);
  column->addLayout(AddButtons(ButtonExport, ButtonCancel));
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // The default picker; as a replaceable function it lets Button1Click run without a real file
  // dialog. A cancelled dialog gives an empty string, which the caller takes as no change.
  PickSavePath = [this](const QString& title, const QString& suffix, const QString& filter) {
    QFileDialog dialog(this, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The file dialog does not ask before an existing file is chosen.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(suffix);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                   : QString();
  };
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  ApplyLanguage();
  resize(467, 158);
}

TQV_ExportIndex::~TQV_ExportIndex() {
  if (QV_ExportIndex == this) QV_ExportIndex = nullptr;
}

void TQV_ExportIndex::ApplyLanguage() {
  setWindowTitle(Q(siLang1.GetText("TextCaption")));
  Label1->setText(Q(siLang1.GetText("Label1")));
  Button1->setText(Q(siLang1.GetText("Button1")));
  RadioGroup1->setTitle(Q(siLang1.GetText("RadioGroup1")));
  for (int i = 0; i < 3; ++i) RadioItems[i]->setText(Q(siLang1.GetText("RadioGroup1_" + std::to_string(i))));
  ButtonCancel->setText(Q(siLang1.GetText("ButtonCancel")));
  ButtonExport->setText(Q(siLang1.GetText("ButtonExport")));
}

int TQV_ExportIndex::ShowModal() {
  FormShow();
  // The zero timer fires once exec runs the event loop, when the controls have their places on the
  // screen.
  QTimer::singleShot(0, this, [this] { TraceGeometry(); });
  return exec();
}

void TQV_ExportIndex::FormShow() {
  ApplyLanguage();
  // Button1Click uses the suffix and filter chosen here, so ExportMode must be set before showing.
  // Any mode other than 1 is treated as the database export.
  if (ExportMode == 1) {
    defaultSuffix_ = QStringLiteral("html");
    filter_ = QStringLiteral("HTML (*.htm *.html)");
  } else {
    defaultSuffix_ = QStringLiteral("cfg");
    filter_ = QStringLiteral("*.cfg");
  }
}

void TQV_ExportIndex::Button1Click() {
  const QString chosen =
      PickSavePath ? PickSavePath(Q(siLang1.GetText("TextSaveIndex")), defaultSuffix_, filter_) : QString();
  if (!chosen.isEmpty()) TntEditPath->setText(chosen);
  vcl::ProcessMessages();
}

std::int32_t TQV_ExportIndex::PreviewChoice() const {
  // The result is -1 if no item is checked, so callers have to expect a value outside 0 to 2.
  for (std::int32_t i = 0; i < 3; ++i)
    if (RadioItems[i]->isChecked()) return i;
  return -1;
}

void TQV_ExportIndex::SetPreviewChoice(std::int32_t item) {
  // A number outside 0 to 2 is ignored and the present choice stays.
  if (item >= 0 && item < 3) RadioItems[item]->setChecked(true);
}

void TQV_ExportIndex::TraceGeometry() {
  // The dialog may have closed again before the timer fired; positions of a hidden window would
  // mean nothing.
  if (!isVisible()) return;
  Trace("path", TntEditPath);
  Trace("preview2", RadioItems[2]);
  Trace("start", ButtonExport);
}

// ---------------------------------------------------------------------------
// The run.

TQV_ExportIndex_Do::TQV_ExportIndex_Do(QWidget* parent) : TXELCollectionDialog(parent) {
  QV_ExportIndex_Do = this;
  setObjectName(QStringLiteral("QV_ExportIndex_Do"));
  for (const auto& t : kRunTexts) siLang1.SetText(t.key, 1, t.text);
  auto* column = new QVBoxLayout(this);
  GroupBox2 = new QGroupBox(this);
  auto* inside = new QVBoxLayout(GroupBox2);
  auto* labels = new QHBoxLayout();
  TntLabelFileName = new QLabel(GroupBox2);
  LabelProgressA = new QLabel(GroupBox2);
  LabelProgressA->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labels->addWidget(TntLabelFileName, 1);
  labels->addWidget(LabelProgressA);
  inside->addLayout(labels);
  // The bar reads the dialog's own Progress member, so RunExport only has to change that number
  // and repaint.
  PaintBox1 = new ProgressBox(GroupBox2, Progress);
  inside->addWidget(PaintBox1);
  column->addWidget(GroupBox2);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  Button1 = new QPushButton(this);
  buttons->addWidget(Button1);
  column->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  ApplyLanguage();
  resize(428, 102);
}

TQV_ExportIndex_Do::~TQV_ExportIndex_Do() {
  if (QV_ExportIndex_Do == this) QV_ExportIndex_Do = nullptr;
}

void TQV_ExportIndex_Do::ApplyLanguage() {
  setWindowTitle(Q(siLang1.GetText("TextCaption")));
  GroupBox2->setTitle(Q(siLang1.GetText("GroupBox2")));
  Button1->setText(Q(siLang1.GetText("Button1")));
}

int TQV_ExportIndex_Do::ShowModal() {
  FormShow();
  return exec();
}

void TQV_ExportIndex_Do::FormShow() {
  ApplyLanguage();
  // The dialog is reused, so the name, counter and share of the previous run are wiped before the
  // window appears.
  TntLabelFileName->clear();
  LabelProgressA->clear();
  Progress = 0;
  PaintBox1->update();
  // The run starts once the dialog is on the screen.
  QTimer::singleShot(0, this, [this] { Dispatch(WM_QV_EXPORT_INDEX_RUN); });
}

void TQV_ExportIndex_Do::Dispatch(std::uint32_t message) {
  // Other message numbers are ignored.
  if (message == WM_QV_EXPORT_INDEX_RUN) RunExport();
}

QString TQV_ExportIndex_Do::FitNameToLabel(const QString& name) const {
  if (name.isEmpty()) return name;
  // The room runs from the name's left edge to the counter's, less a gap of 16: with the name at 9
  // and the counter at 380 it is 355 pixels. It follows the positions of the last layout pass.
  const int room = LabelProgressA->x() - TntLabelFileName->x() - 16;
  const QFontMetrics metrics(TntLabelFileName->font());
  const std::u16string fitted = XELFitCellText(name.toStdU16String(), room,
                                               [&](std::u16string_view t) { return metrics.horizontalAdvance(Q(t)); });
  return Q(fitted);
}

void TQV_ExportIndex_Do::TraceGeometry() {
  Trace("cancel", Button1);
}

void TQV_ExportIndex_Do::RunExport() {
  // A Cancel from an earlier run would still be set and would stop this one at once.
  StopRequested = false;
  TraceGeometry();
  // Stays mrOk for a written and for a cancelled export alike; only a caught exception changes it
  // to mrCancel.
  std::int32_t result = mrOk;
  if (Library != nullptr && QV_ExportIndex != nullptr) {
    XELLibrary& library = Library->Library;
    XELIndexExportRun run;
    // Only item 2 lets the run make missing previews.
    run.createPreviews = QV_ExportIndex->PreviewChoice() == 2;
    run.stopRequested = [this] { return StopRequested; };
    // Labels, bar and pending messages at most every 30 ms, and for the
    // first and the last book: half a million books would otherwise spend
    // more time repainting than exporting.
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    run.beforeBook = [&](std::int32_t k, std::int32_t n, XELLibraryFile& book) {
      const auto now = std::chrono::steady_clock::now();
      // With 1000 books, k 0 and k 999 always pass, and those between pass only 30 ms after the
      // last refresh. A skipped refresh also skips the message processing below, so Cancel is
      // noticed at the next one that passes.
      if (k != 0 && k + 1 != n && now - last < std::chrono::milliseconds(30)) return;
      last = now;
      // The share counts finished books while the counter names the one starting: k 250 of 1000
      // gives 0.25 and "251/1000".
      Progress = n > 0 ? static_cast<double>(k) / n : 0;
      const QString counter = QString::number(k + 1) + '/' + QString::number(n);
      LabelProgressA->setText(counter);
      TntLabelFileName->setText(FitNameToLabel(Q(XELExtractFileName(book.path).View())));
      // Paints at once; update would only queue a paint event.
      PaintBox1->repaint();
      XELStartTrace("export-index book " + counter.toStdString());
      // Delivers a waiting click on Cancel, which sets StopRequested for the export to find.
      vcl::ProcessMessages();
    };
    const XELWideString path(QV_ExportIndex->TntEditPath->text().trimmed().toStdU16String());
    run.beforeWrite = [this] {
      TntLabelFileName->setText(Q(siLang1.GetText("Save")));
      LabelProgressA->clear();
      GroupBox2->repaint();
    };
    try {
      bool written = false;
      if (ExportMode == 1) {
        // Every choice but "No" gives the page its previews, whether or not missing ones are made.
        XELHtmlIndexLayout layout = Library->HtmlIndexLayout(QV_ExportIndex->PreviewChoice() != 0);
        layout.previewHeading = siLang1.GetText("Preview");
        // The grid's rows are built before the walk may change the list.
        const std::vector<XELLibraryFile*> rows = library.rows;
        written = XELExportIndexHtml(library, path, run, layout, rows);
      } else {
        written = XELExportIndexDatabase(library, path, run);
      }
      XELStartTrace(written ? "export-index written" : "export-index cancelled");
    } catch (const std::exception& e) {
      // Reported rather than closing as if the file were there.
      result = mrCancel;
      XELStartTrace(std::string("export-index failed ") + e.what());
      vcl::ShowErrorMessage(siLang1.GetText("TextWriteError") + u"\r\n" + std::u16string(path.View()));
    }
  }
  done(result);
}
