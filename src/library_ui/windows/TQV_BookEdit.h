// The book information editor: author, title, series and number, category
// and comments of one book or of many at once, with the numbered first
// lines of the first book to pick from (TXELBookView), the library's
// authors that those lines name and its categories in drop-down lists,
// case buttons per field and the "=", "+", "-" merge choice for author and
// category lines. The library window fills it, shows it and applies what
// was marked modified; the dialog itself changes no record.
#pragma once
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/vcl_localize.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QToolButton;
class XELLibrary;
class XELLibraryFile;
class XELOpt;

// A focusable, unpainted control: painting, presses and the mouse leaving
// go to its owner's handlers.
class TXELBookView : public QWidget {
  Q_OBJECT
 public:
  explicit TXELBookView(QWidget* parent = nullptr);
  std::function<void(QPainter& painter)> OnPaint;
  std::function<void(Qt::MouseButton button, int x, int y)> OnMouseDown;
  std::function<void(int x, int y)> OnMouseMove;
  std::function<void(int delta)> OnMouseWheel;
  std::function<void()> OnLeave;
  bool FocusFlag = false;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
};

class TQV_LibEdit : public QDialog {
  Q_OBJECT
 public:
  enum ModalResultValue : int { mrNone = 0, mrOk = 1, mrCancel = 2 };
  explicit TQV_LibEdit(QWidget* parent = nullptr);
  ~TQV_LibEdit() override;

  // Shows the dialog modally (FormShow first); mrOk or mrCancel.
  int ShowModal();
  void FormShow();
  void SetActiveField(std::int32_t field);
  // Mode 0 adds the line to the active field, 2 replaces its text.
  void PickLine(std::int32_t mode, const std::u16string& text);
  void SetSeriesFromText(const std::u16string& text);
  void SpeedButtonClick(std::int32_t tag);
  // The view's lines (InfoLines in id order).
  std::vector<std::u16string> Lines() const;
  // The offered authors, in their order.
  std::vector<std::u16string> AuthorItems() const;
  std::vector<std::u16string> CategoryItems() const;

  XELLibraryFile* BookRecord = nullptr;
  // The library whose authors and categories are offered.
  XELLibrary* Library = nullptr;
  bool NextRequested = false;
  std::int32_t ActiveField = -1;
  const XELOpt* InfoLines = nullptr;
  std::unique_ptr<XELOpt> OwnedInfoLines;
  std::int32_t LineHeight = 16;
  std::int32_t NumberColumnWidth = 20;
  std::int32_t HoverY = 0;
  bool Hovering = false;

  vcl::TsiLang siLang1{"TQV_LibEdit"};
  QLabel* LabelFileName = nullptr;
  TXELBookView* BookView = nullptr;
  QScrollBar* ScrollBoxInfo = nullptr;
  QPlainTextEdit* TntMemoAuthor = nullptr;
  QLineEdit* TntEditTitle = nullptr;
  QLineEdit* TntEditSeries = nullptr;
  QLineEdit* TntEditNumber = nullptr;
  QPlainTextEdit* TntMemoCategory = nullptr;
  QPlainTextEdit* TntMemoComments = nullptr;
  QComboBox* TntComboBoxAuthor = nullptr;
  QComboBox* TntComboBoxCategory = nullptr;
  QRadioButton* RadioGroupAuthor[3] = {};
  QRadioButton* RadioGroupCategory[3] = {};
  QPushButton* BitBtnCancelNext = nullptr;
  QPushButton* BitBtnOKNext = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QPushButton* BitBtnOK = nullptr;
  QLabel* FieldLabels[7] = {};  // Label1 ... Label7 (Label6 unused)
  std::vector<QToolButton*> SpeedButtons;

  // The merge choices: 0 "=", 1 "+", 2 "-".
  std::int32_t AuthorMode() const;
  std::int32_t CategoryMode() const;
  void SetModes(std::int32_t author, std::int32_t category);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void BuildForm();
  void ApplyLanguage();
  void FillAuthorCandidates();
  void FillCategories();
  void PaintBookView(QPainter& painter);
  void BookViewMouseDown(Qt::MouseButton button, int y);
  void UpdateScrollRange();
  bool FormKeyDown(QKeyEvent* e);
  void TraceControls();
};

extern TQV_LibEdit* QV_LibEdit;
