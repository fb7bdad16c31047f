// The archive password window: names the archive and the member whose data
// is encrypted and takes the password, shown with '*' unless "Show
// Password" is checked (a choice kept from one prompt to the next). The
// typed password never outlives the prompt: it is read once and the box is
// emptied on every way out.
#pragma once
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "XELWideString.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TQV_Password : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_Password(QWidget* parent = nullptr);
  ~TQV_Password() override;
  // The program's password window, made (hidden) on first use.
  static TQV_Password& Instance();

  // The import's password handler: shows the archive's and the member's
  // file names (as the ANSI code page shows them) and returns the typed
  // password in the ANSI code page after OK, empty after anything else.
  std::string AskArchivePassword(const XELWideString& member, const XELWideString& archive);
  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;

  // --- Event handlers ---------------------------------------------------------------
  void CheckBox1Click();
  void Label4Click();

  vcl::TsiLang siLang1{"TQV_Password"};
  QLabel* Label2 = nullptr;
  QLabel* LabelArchive = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* LabelFileName = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QLabel* Label4 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyTexts();
  // Overwrites the box's text before emptying it.
  void WipeEdit();
};

extern TQV_Password* QV_Password;

// A text of an archive window in the five interface languages (English,
// Russian, German, French, Spanish), set into its localisation component.
struct XELLocalisedText {
  const char* key;
  const char16_t* text[5];
};
void XELSetLocalisedTexts(vcl::TsiLang& lang, const XELLocalisedText* texts, std::size_t count);
QString XELLocalisedString(const vcl::TsiLang& lang, const char* key);
// Shows a dialog modally at the centre of the screen until it is answered.
std::int32_t XELShowCentredModal(vcl::TForm& form, std::int32_t& modalResult, const std::function<void()>& onShow);

// Overwrites a buffer that held a secret; the compiler may not drop it.
void XELWipeSecret(void* data, std::size_t size);
