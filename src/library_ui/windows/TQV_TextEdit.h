// The paragraph text editor: one line of the open book (an entry of its
// raw paragraph index) as tagged text; "Apply" stores it back as text atoms
// in the book's record of edited paragraphs, which every reader of the line
// then reads in place of the original. The reader's "Edit Selected Text"
// opens it on the line of the first selected word.
#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>

#include "platform/vcl/vcl_localize.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class XELOpt;
class XELRenderParag;

class TQV_TextEdit : public QDialog {
  Q_OBJECT
 public:
  enum ModalResultValue : int { mrNone = 0, mrOk = 1, mrCancel = 2 };
  explicit TQV_TextEdit(QWidget* parent = nullptr);
  ~TQV_TextEdit() override;

  int ShowModal();
  void FormShow();
  void EditParagNumChange();
  void EnableControls(bool setText);
  void LoadLine();
  void ParseAndStore(bool store);
  void ButtonApplyClick();
  void ButtonRemoveClick();
  void ButtonImagesClick();
  void CheckBoxMarkedClick();
  void SpeedButton_Click(const QString& tag);
  // Whether the line has a stored patch.
  bool LineHasPatch() const;

  // The open book's layout engine: its indexes, "Text" stream, edited and
  // marked paragraphs.
  XELRenderParag* Engine = nullptr;
  // After every change of the book: relayout and repaint of the reader.
  std::function<void()> OnBookChanged;
  std::int32_t LineNumber = -1;
  std::int32_t LastLine = 0;
  std::int64_t SelectionStart = -1;
  std::int64_t SelectionEnd = -1;
  std::int32_t ParagraphNumber = -1;
  std::int32_t MarkValue = -1;

  vcl::TsiLang siLang1{"TQV_TextEdit"};
  QPlainTextEdit* TntMemo1 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* EditParagNum = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QCheckBox* CheckBoxIndent = nullptr;
  QLabel* LabelIndent = nullptr;
  QCheckBox* CheckBoxMarked = nullptr;
  QLabel* LabelMarked = nullptr;
  QPushButton* ButtonImages = nullptr;
  QPushButton* ButtonRemove = nullptr;
  QPushButton* ButtonApply = nullptr;
  QPushButton* ButtonClose = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void ApplyLanguage();
  void SetNumberColour(std::uint32_t bgr);
  bool FormKeyDown(QKeyEvent* e);
  void TraceLine();
  bool settingMark_ = false;
};

extern TQV_TextEdit* QV_TextEdit;
