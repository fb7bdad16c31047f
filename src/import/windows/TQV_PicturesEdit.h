// The pictures editor: the pictures of the book open in the reader one at a
// time, with name, format and size; picture files added after the others,
// the last picture deleted, and the book's "Images" stream rewritten when
// the window closes after a change. The paragraph text editor shows it
// modally.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "XELWideString.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class XELOpt;
class XELReaderBook;
namespace vcl {
class TBitmap;
}

class TQV_ImagesEdit : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_ImagesEdit(QWidget* parent = nullptr);
  ~TQV_ImagesEdit() override;

  // --- What the window works on (the main window's by default) ---------------
  // The open book; its picture list is edited in place.
  XELReaderBook* Book = nullptr;
  // The library's option tree (minimum picture sizes, compression).
  XELOpt* LibraryOptions = nullptr;
  // Draws picture n at its own size into the bitmap.
  std::function<void(vcl::TBitmap& bitmap, std::int32_t height, std::int32_t width, std::int32_t n)> LoadImage;

  // Shows the window modally until it closes; then ModalResult.
  std::int32_t ShowModal();

  // --- Event handlers -----------------------------------------------------------
  void FormShowHandler();
  void SpeedButtonDecClick();
  void SpeedButtonIncClick();
  void EditNumChange();
  void ButtonAddClick();
  void ButtonDelClick();
  bool FormCloseQuery() override;
  void ShowCurrentImage();
  // Rewrites the book's "Images" stream; false when the book file could not
  // be changed (it then keeps its old pictures).
  bool SaveImages();

  // "Name|*.a;*.b|..." as the class library's dialogs take it, in Qt's form.

  vcl::TsiLang siLang1{"TQV_ImagesEdit"};
  bool Modified = false;
  std::int32_t ModalResult = mrNone;

  QLineEdit* EditNum = nullptr;
  QToolButton* SpeedButtonInc = nullptr;
  QToolButton* SpeedButtonDec = nullptr;
  QLineEdit* EditTotal = nullptr;
  QLineEdit* EditFormat = nullptr;
  QLineEdit* EditWidth = nullptr;
  QLineEdit* EditHeight = nullptr;
  QLineEdit* TntEditFileName = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* ButtonAdd = nullptr;
  QPushButton* ButtonDel = nullptr;
  QPushButton* ButtonClose = nullptr;

 private:
  void TakeMainWindowSetup();
  std::int32_t Count() const;
  // The number in EditNum, or -1.
  std::int32_t Number() const;
  QString Text(const char* key) const;
};

extern TQV_ImagesEdit* QV_ImagesEdit;
