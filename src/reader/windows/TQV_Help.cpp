/*
 * Keeps one text browser inside a window and loads local HTML files into it. The constructor
 * builds the caption and the browser, ShowPage loads a file before raising the window, and
 * CurrentPage asks the browser, so no second record of the page is kept.
 */
#include "TQV_Help.h"

#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>

#include "XEL_StartUp.h"
#include "platform/vcl/vcl_english_texts.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_Help* QV_Help = nullptr;

TQV_Help::TQV_Help(QWidget* parent) : vcl::TForm(parent) {
  // The first instance claims the global pointer; the destructor clears it only for that instance.
  if (QV_Help == nullptr) QV_Help = this;
  setObjectName(QStringLiteral("QV_Help"));
  static constexpr vcl::EnglishText kEnglish[] = {
      {"TextCaption", u"Velloquintarium Professional Help"},
  };
  vcl::SetEnglishTexts(siLang1, kEnglish);
  auto caption = [this] { SetCaption(QString::fromStdU16String(siLang1.GetText("TextCaption"))); };
  caption();
  siLang1.OnLanguageChanged = caption;
  setWindowFlags(Qt::Window);
  resize(720, 560);
  Browser = new QTextBrowser(this);
  Browser->setObjectName(QStringLiteral("Browser"));
  // Pages link to each other; a link leaving the help stays unopened
  // rather than starting another program.
  Browser->setOpenLinks(true);
  Browser->setOpenExternalLinks(false);
  setCentralWidget(Browser);
}

TQV_Help::~TQV_Help() {
  if (QV_Help == this) QV_Help = nullptr;
}

void TQV_Help::ShowPage(const QString& file, bool activate) {
  // The page is loaded before the trace, which reads the title from the new document.
  Browser->setSource(QUrl::fromLocalFile(file));
  XELStartTrace("help shown " + file.toStdString() + " title " + Browser->documentTitle().toStdString());
  show();
  raise();
  if (activate) activateWindow();
}

QString TQV_Help::CurrentPage() const {
  return Browser->source().toLocalFile();
}

void TQV_Help::keyPressEvent(QKeyEvent* event) {
  // Esc with a modifier goes on to the base class.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  vcl::TForm::keyPressEvent(event);
}
