// The help window: the program's own HTML help pages, shown in the program
// (links between the pages are followed in the window; no outside browser
// is needed). One window, kept for the run, shows the asked-for topic.
#pragma once
#include <QString>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QKeyEvent;
class QTextBrowser;

class TQV_Help : public vcl::TForm {
  Q_OBJECT
 public:
  explicit TQV_Help(QWidget* parent = nullptr);
  ~TQV_Help() override;

  // Shows the page (an existing HTML file) and brings the window up; with
  // `activate` it also takes the keys.
  void ShowPage(const QString& file, bool activate = true);
  // The page shown now (its absolute path).
  QString CurrentPage() const;

  vcl::TsiLang siLang1{"TQV_Help"};
  // Set by a caller whose own control keeps the keys (the options tree):
  // the next showing does not activate the window.
  static inline bool KeepFocus = false;

 protected:
  // Esc closes the help, as it closes the program's other windows.
  void keyPressEvent(QKeyEvent* event) override;

 public:
  QTextBrowser* Browser = nullptr;
};

extern TQV_Help* QV_Help;
