// The colour-dictionary editor: the entries of one colourising dictionary in
// use (mask, comment, on/off), edited in memory with a live preview of a
// sample of the book's text colourised by them, drawn through the print
// engine. The dictionary file is written when the window closes, and only
// when an entry was changed, as a new file moved over the old one.
#pragma once
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XEL_ColorDict.h"
#include "XEL_ColorPattern.h"
#include "XEL_PrintEngine.h"
#include "XEL_PrintVclCanvas.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/vcl/vcl_localize.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The preview box: painted by the editor.
class TQV_ColorPreviewBox : public QWidget {
  Q_OBJECT
 public:
  explicit TQV_ColorPreviewBox(QWidget* parent) : QWidget(parent) {}
  std::function<void(QPainter&)> OnPaint;
  std::function<void(int x, int y)> OnMouseDown;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
};

class TQV_ColorDictEdit : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_ColorDictEdit(QWidget* parent = nullptr);
  ~TQV_ColorDictEdit() override;

  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;

  // Set by the main window before each showing.
  XELColorizeDict* Dictionary = nullptr;
  XELWideString SampleText;
  std::vector<std::uint8_t> SampleStyles;
  // The view's font and colours (0x00BBGGRR) for the preview.
  QString FontName = QStringLiteral("Arial");
  std::int32_t FontSize = 12;
  std::uint32_t TextColor = 0, BackColor = 0xFFFFFF, SelectColor = 0x808080;

  std::int32_t CurrentIndex = -1;
  std::uint32_t CurrentColor = 0;
  bool Updating = false;
  bool PickColorOnClick = false;
  // Set by every change of the entries: only a changed dictionary is written.
  bool Modified = false;
  XEL_PrintEngine Preview;
  XELRegExpColor Matcher;

  // --- Handlers ----------------------------------------------------------------
  void FormShowHandler();
  void TntListView1Change();
  void TntListView1Click();
  void TntEditMaskChange();
  void TntEditCommentChange();
  void TntEditMaskClick();
  void EditColorChange();
  void SpeedButtonSelectColorClick();
  void SpeedButtonInsertClick();
  void SpeedButtonNewClick();
  void SpeedButtonDeleteClick();
  void SpeedButtonUpClick();
  void SpeedButtonDownClick();
  void SaveAs1Click();
  void CheckBoxPreviewClick();
  void PaintBox1Paint(QPainter& painter);
  void PaintBox1MouseDown(int x, int y);
  // Writes a changed dictionary to its own path.
  void CloseQuery();

  // --- Own operations ------------------------------------------------------------
  // Writes the dictionary unless the file already holds it; false on failure.
  bool WriteDictionary(const std::u16string& path);
  XELColorizeItem* EntryAt(std::int32_t index) const;
  void ShowEntry(std::int32_t index);
  // The state colour of a mask: white valid, yellow without a group to
  // colour, orange with a syntax error (0x00BBGGRR).
  std::uint32_t MaskStateColor(const XELWideString& mask);
  void ShowMaskState();
  // The print-engine text of the preview (escape character first).
  std::u16string PreviewText(char16_t& escape);
  void RefillList();

  // The desktop's dialogs; tests replace them.
  std::function<bool(std::uint32_t& color)> PickColor;
  std::function<QString(const QString& proposed)> PickSavePath;

  vcl::TsiLang siLang1{"TQV_ColorDictEdit"};
  QLabel* TntLabelDictName = nullptr;
  QTreeWidget* TntListView1 = nullptr;
  QLineEdit *TntEditMask = nullptr, *TntEditComment = nullptr, *EditColor = nullptr;
  QToolButton *SpeedButtonSelectColor = nullptr, *SpeedButtonInsert = nullptr;
  vcl::TCheckBox *CheckBoxPreview = nullptr, *CheckBoxHide = nullptr;
  QPushButton *SpeedButtonNew = nullptr, *SpeedButtonDelete = nullptr, *SpeedButtonUp = nullptr,
              *SpeedButtonDown = nullptr, *Button1 = nullptr;
  TQV_ColorPreviewBox* PaintBox1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString Text(const char* key) const;
  void TraceControls();
  XEL_PrintEngine_Page_Text* block_ = nullptr;
  std::unique_ptr<vcl::TBitmap> bitmap_;
  std::unique_ptr<XEL_PrintVclCanvas> canvas_;
};

extern TQV_ColorDictEdit* QV_ColorDictEdit;
