// The main window's ties to the desktop: the tray icon, the clipboard
// monitor that imports text copied in other programs, the find window, the
// settings wizard, the font-size steps and the link on the about picture.
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

#include "TQV_Find.h"
#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TQV_Wizard.h"
#include "XEL_Desktop.h"
#include "XEL_OptionPages.h"
#include "library_ui/windows/TQV_Library.h"

namespace {

constexpr char kProductVersion[] = "9.6.5";
// The product's home page, opened by a click on the about picture.
constexpr char kHomePage[] = "https://velloquintarium.org/";

// A small picture for the notification area: the program has no icon file.
QIcon TrayPicture() {
  QPixmap pixmap(32, 32);
  pixmap.fill(QColor(0x20, 0x40, 0x80));
  QPainter p(&pixmap);
  p.setPen(QColor(0xC8, 0xC8, 0xC8));
  for (int y = 8; y <= 24; y += 4) p.drawLine(6, y, 26, y);
  return QIcon(pixmap);
}

// A mouse press on the about picture.
class AboutClick : public QObject {
 public:
  explicit AboutClick(TQV_Main& main) : QObject(&main), main_(main) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) main_.PaintBoxAboutMouseDown();
    return QObject::eventFilter(watched, event);
  }

 private:
  TQV_Main& main_;
};

}  // namespace

void TQV_Main::BindDesktop() {
  siLang1.SetText("ClipMonDisable", 1, u"Clipboard monitoring disabled");
  siLang1.SetText("ClipMonEnable", 1, u"Clipboard monitoring enabled");
  siLang1.SetText("BitBtnWIzard", 1, u"Wizard");
  // The tip holds at most 63 characters.
  TrayTip = QStringLiteral("Velloquintarium Professional %1").arg(QLatin1String(kProductVersion)).left(63);

  AskFindPhrase = [this](XELWideString& phrase) {
    if (FindWindow().ShowModal() != TQV_Find::mrOk) return false;
    // An empty phrase finds nothing: asking again at once would only
    // bring the window back.
    if (QV_Find->Phrase().trimmed().isEmpty()) return false;
    phrase = XELWideString(QV_Find->Phrase().toStdU16String());
    return true;
  };

  TQV_OptionsPanel& P = *PanelOptions;
  auto* wizard = new QPushButton(QString::fromStdU16String(siLang1.GetText("BitBtnWIzard")), P.QV_TabSheetSetup);
  wizard->setObjectName(QStringLiteral("BitBtnWIzard"));
  // Beside the ShortCuts button, clear of the profile and language rows.
  wizard->setGeometry(136, 226, 120, 24);
  connect(wizard, &QPushButton::clicked, this, [this] { BitBtnWIzardClick(); });
  auto languageChanged = siLang1.OnLanguageChanged;
  siLang1.OnLanguageChanged = [this, languageChanged, wizard] {
    if (languageChanged) languageChanged();
    wizard->setText(QString::fromStdU16String(siLang1.GetText("BitBtnWIzard")));
  };
  P.PaintBoxAbout->installEventFilter(new AboutClick(*this));

  // The size of the jump: its kind, and each edit taken only within its range.
  auto guarded = [this](auto store) { return [this, store] { XELGuardedStore(Options, store); }; };
  P.RadioButtonJumpLines->OnClick = guarded([this] { Options.SetJumpMode(0); });
  P.RadioButtonJumpTextLines->OnClick = guarded([this] { Options.SetJumpMode(1); });
  P.RadioButtonJumpPercent->OnClick = guarded([this] { Options.SetJumpMode(2); });
  const struct {
    optpanel::TEdit* edit;
    std::int32_t most;
    void (XELOptions::*set)(std::int32_t);
  } jumps[] = {{P.EditJumpLines, 5000, &XELOptions::SetJumpLines},
               {P.EditJumpTextLines, 100, &XELOptions::SetJumpTextLines},
               {P.EditJumpPercent, 100, &XELOptions::SetJumpPercent}};
  for (const auto& j : jumps)
    j.edit->OnChange = guarded([this, edit = j.edit, most = j.most, set = j.set] {
      const std::int32_t v = XELParseEditInt(edit->text().toStdU16String(), 0);
      if (v >= 1 && v <= most) (Options.*set)(v);
    });

  if (QClipboard* clipboard = QGuiApplication::clipboard())
    connect(clipboard, &QClipboard::dataChanged, this, [this] { WMDrawClipboard(); });
  BindTouchPage();
}

// --- Tray -------------------------------------------------------------------

void TQV_Main::MinimizeApplicationtoTray1Click() {
  const std::uint8_t mode = Options.GetReadingMode();
  const std::uint8_t technique = Options.GetScrollMode();
  if (Options.GetAutoScroll() != 0 && mode != 3 && mode != 4 &&
      (Options.GetWatchFocus() != 0 || technique == 2 || technique == 3))
    PopMenuScrollChange1Click();
  // Without a notification area the window could not come back: it is
  // minimised instead.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    showMinimized();
    return;
  }
  if (TrayIcon == nullptr) {
    TrayIcon = new QSystemTrayIcon(TrayPicture(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) WMTrayIcon(1);
      if (reason == QSystemTrayIcon::Context) WMTrayIcon(2);
      if (reason == QSystemTrayIcon::MiddleClick) WMTrayIcon(3);
    });
  }
  TrayIcon->setToolTip(TrayTip);
  TrayIcon->show();
  hide();
  InTray = true;
}

void TQV_Main::RestoreFromTray() {
  InTray = false;
  if (TrayIcon != nullptr) TrayIcon->hide();
  show();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

std::int32_t TQV_Main::ClipboardMonitorOption() const {
  return Library != nullptr ? Library->options.GetInt(38, 0) : 0;
}

void TQV_Main::SetClipboardMonitorOption(std::int32_t value) {
  if (Library != nullptr) Library->options.SetInt(38, value);
}

void TQV_Main::WMTrayIcon(std::int32_t button) {
  if (button == 1 || button == 3) {
    RestoreFromTray();
    return;
  }
  if (button != 2) return;
  bool enabled = false;
  SetClipboardMonitorOption(XELToggledClipboardMonitor(ClipboardMonitorOption(), enabled));
  const QString text = QString::fromStdU16String(siLang1.GetText(enabled ? "ClipMonEnable" : "ClipMonDisable"));
  QMessageBox::information(nullptr, windowTitle(), text);
}

// --- Clipboard monitor ------------------------------------------------------

void TQV_Main::WMDrawClipboard() {
  // The program's own writes are never imported: those of this window are
  // flagged, and while this process owns the clipboard the change is ours.
  if (IgnoreClipboardChange || OwnClipboardChange) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard != nullptr && clipboard->ownsClipboard()) return;
  if ((ClipboardMonitorOption() & 0xFF) == 0 || (QV_Library == nullptr && LibraryAtStart == nullptr)) return;
  // The import runs from the message loop: the notice may come while the
  // clipboard's owner is still answering.
  QTimer::singleShot(0, this, [this] {
    static bool importing = false;
    if (importing || (QV_Library == nullptr && LibraryAtStart == nullptr)) return;
    importing = true;
    TQV_Library& library = LibraryWindow();
    const std::int32_t mode = ClipboardMonitorOption() & 0xFF;
    if (Options.GetAutoScroll() != 0) PopMenuScrollChange1Click();
    SaveReadingPosition();
    const bool libraryDown = ToolButtonLibrary != nullptr && ToolButtonLibrary->isChecked();
    if (library.isVisible() != libraryDown) library.setVisible(libraryDown);
    library.ToolButtonAddClipClick();
    if (mode == 2) {
      library.OpenLastImported();
      if (InTray)
        RestoreFromTray();
      else if (isMinimized())
        showNormal();
      raise();
      activateWindow();
    }
    importing = false;
  });
}

// --- Wizard, font size, about link -----------------------------------------

void TQV_Main::BitBtnWIzardClick() {
  if (Options.GetAutoScroll() != 0) PopMenuScrollChange1Click();
  if (WizardWindow().ShowModal() != TQV_Wizard::mrOk) return;
  XELApplyWizardAnswers(Options, QV_Wizard->Answers());
}

// The find window and the wizard are made at their first use (a start that
// only reads needs neither) and live as long as the main window.
TQV_Find& TQV_Main::FindWindow() {
  if (QV_Find == nullptr) new TQV_Find(this);
  return *QV_Find;
}

TQV_Wizard& TQV_Main::WizardWindow() {
  if (QV_Wizard == nullptr) new TQV_Wizard(this);
  return *QV_Wizard;
}

void TQV_Main::ChangeFontSize(std::int32_t delta) {
  if (Options.GetBookMode() != 0) {
    const std::int32_t now = Options.GetBookFontSize(), next = XELSteppedFontSize(now, delta);
    if (next != now) Options.SetBookFontSize(next);
  } else if (Options.GetScrollFontWidth() == 1) {
    const std::int32_t now = Options.GetPropFontSize(), next = XELSteppedFontSize(now, delta);
    if (next != now) Options.SetPropFontSize(next);
  } else {
    const std::int32_t now = Options.GetFixFontSize(), next = XELSteppedFontSize(now, delta);
    if (next != now) Options.SetFixFontSize(next);
  }
}

void TQV_Main::PaintBoxAboutMouseDown() {
  // The desktop's handler, started with the address as its one argument
  // (no shell reads it); a desktop without xdg-open opens nothing.
  QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(kHomePage)});
}
