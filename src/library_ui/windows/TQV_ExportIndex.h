// The two dialogs of the index exports ("Export List of the Books to
// Database" and "... to HTML", also "from the Collection"):
// - TQV_ExportIndex asks for the target file and what happens to the
//   books' previews; both stay from one showing to the next.
// - TQV_ExportIndex_Do walks the books with the done mark, shows the
//   counter, the book's name and a bar, and writes the file. It starts its
//   run from a message it queues to itself when shown; Cancel stops the walk
//   before the next book, and then nothing is written. A file that cannot
//   be written is reported and the dialog closes with Cancel, the old file
//   untouched.
// Both are made once by the library window and kept.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

#include "TQV_Mount.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;
class XELLibrary;
class TQV_Library;

// The run's private message, queued to itself by the progress dialog.
inline constexpr std::uint32_t WM_QV_EXPORT_INDEX_RUN = vcl::WM_APP + 0x1005;

class TQV_ExportIndex : public TXELCollectionDialog {
  Q_OBJECT
 public:
  explicit TQV_ExportIndex(QWidget* parent = nullptr);
  ~TQV_ExportIndex() override;
  int ShowModal();
  void FormShow();
  void Button1Click();
  // The chosen preview item: 0 "No", 1 "Only If Exist (Fast)", 2 "Create
  // Preview If Not Exist (Slow)".
  std::int32_t PreviewChoice() const;
  void SetPreviewChoice(std::int32_t item);

  // 0 collection database, 1 HTML page.
  std::int32_t ExportMode = 0;
  // The save dialog (title, default suffix, filter); the chosen path or an
  // empty text. Replaced by tests.
  std::function<QString(const QString& title, const QString& suffix, const QString& filter)> PickSavePath;

  vcl::TsiLang siLang1{"TQV_ExportIndex"};
  QLabel* Label1 = nullptr;
  QLineEdit* TntEditPath = nullptr;
  QPushButton* Button1 = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QRadioButton* RadioItems[3] = {};
  QPushButton* ButtonCancel = nullptr;
  QPushButton* ButtonExport = nullptr;

 private:
  void ApplyLanguage();
  void TraceGeometry();
  QString defaultSuffix_, filter_;
};

class TQV_ExportIndex_Do : public TXELCollectionDialog {
  Q_OBJECT
 public:
  explicit TQV_ExportIndex_Do(QWidget* parent = nullptr);
  ~TQV_ExportIndex_Do() override;
  int ShowModal();
  void FormShow();
  void Dispatch(std::uint32_t message);
  void Button1Click() { StopRequested = true; }
  void RunExport();
  // The name cut with "..." to the room left of the counter.
  QString FitNameToLabel(const QString& name) const;

  double Progress = 0;
  bool StopRequested = false;
  std::int32_t ExportMode = 0;
  // The library whose marked books are exported and the window whose grid
  // the page mirrors.
  TQV_Library* Library = nullptr;

  vcl::TsiLang siLang1{"TQV_ExportIndex_Do"};
  QGroupBox* GroupBox2 = nullptr;
  QLabel* TntLabelFileName = nullptr;
  QLabel* LabelProgressA = nullptr;
  QWidget* PaintBox1 = nullptr;
  QPushButton* Button1 = nullptr;

 private:
  void ApplyLanguage();
  void TraceGeometry();
};

extern TQV_ExportIndex* QV_ExportIndex;
extern TQV_ExportIndex_Do* QV_ExportIndex_Do;
