// "Search the Text": the small modal window that asks for the phrase to find
// in the open book. Its drop-down list is the run's search history: every
// close adds the typed phrase, trimmed, repeats included.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QComboBox;
class QLabel;
class QPushButton;

class TQV_Find : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_Find(QWidget* parent = nullptr);
  ~TQV_Find() override;

  // Shows the window over its parent; mrOk or mrCancel.
  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;
  // The combo box's whole text, blanks included (what the caller searches).
  QString Phrase() const;
  // The history, in the order the phrases were added.
  QStringList History() const;

  void FormShowHandler();
  // Every close adds the typed phrase to the history.
  bool FormCloseQuery() override;

  vcl::TsiLang siLang1{"TQV_Find"};
  QLabel* Label1 = nullptr;
  QComboBox* TntComboBox1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString Text(const char* key) const;
};

extern TQV_Find* QV_Find;
