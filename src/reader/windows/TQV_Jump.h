// The jump dialog: the open book's state ("Current State") beside what an
// imported position file names ("New Position"), differences marked in
// colour, so that the user sees whether the file belongs to the open book
// before jumping to its position or searching the library for its book.
#pragma once
#include <QColor>
#include <QString>
#include <cstdint>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TQV_Main;
class XELXMLData;
struct XELPosFileFields;

class TQV_JumpPos : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2, mrRetry = 4 };
  // The marks of the "New Position" fields (0x00BBGGRR).
  static constexpr std::uint32_t kDifferent = 0x0000FF;  // red
  static constexpr std::uint32_t kUsable = 0x00FF00;     // lime green

  explicit TQV_JumpPos(QWidget* parent = nullptr);
  ~TQV_JumpPos() override;

  // The main window whose book is the current state (QV_Main unless set).
  TQV_Main* Main = nullptr;

  // Empties the "New Position" fields and fills them from a parsed position
  // file; true when it names a book.
  bool LoadPosition(const XELXMLData& record);
  // Jump (OK), Search (Retry) or Close (Cancel).
  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;
  // Fills the current state and colours the new position.
  void FormShowHandler();
  // The "New Position" fields as they stand.
  XELPosFileFields NewPosition() const;
  // The colour a field shows now.
  static QColor FieldColor(const QLineEdit* edit);

  vcl::TsiLang siLang1{"TQV_JumpPos"};
  QLineEdit* TntEditBookFileName = nullptr;
  QLineEdit* TntEditPosition = nullptr;
  QLineEdit* TntEditAuthor = nullptr;
  QLineEdit* TntEditTitle = nullptr;
  QLineEdit* TntEditBookFileNameImport = nullptr;
  QLineEdit* TntEditPositionImport = nullptr;
  QLineEdit* TntEditAuthorImport = nullptr;
  QLineEdit* TntEditTitleImport = nullptr;
  QPlainTextEdit* TntMemoFragment = nullptr;
  QPushButton* ButtonSearch = nullptr;
  QPushButton* ButtonGo = nullptr;
  QPushButton* ButtonClose = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString Text(const char* key) const;
  void Mark(QLineEdit* edit, std::uint32_t bgr);
  void MarkPlain(QLineEdit* edit);
};

extern TQV_JumpPos* QV_JumpPos;
