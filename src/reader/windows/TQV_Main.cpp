#include "TQV_Main.h"

#include <QTimer>

#include "TQV_MainEarlyPage.h"
#include "TQV_TelePrompter.h"
#include "TQV_ViewPages.h"
#include "TXELScroll.h"
#include "XEL_PosFile.h"
#include "XEL_StartUp.h"
#include "XEL_Timing.h"
#include "platform/media/media_wave_player.h"
#include "platform/shell/shell_hotkeys.h"
#include "platform/shell/shell_inhibit.h"
#include "platform/vcl/vcl_widget_texts.h"
#include "platform/win/win_post.h"

TQV_Main* QV_Main = nullptr;

namespace {

// The English texts of the main window; the other languages are loaded from
// the language files.
const struct {
  const char* key;
  const char16_t* text;
} kEnglish[] = {
    {"Err00", u"The is not the Velloquintarium file"},
    {"Err01", u"The is book is corrupted"},
    {"TextConvert", u"Converting file ..."},
    {"TextConfigRejected",
     u"The settings file could not be read. The program starts with the previous or the default settings; "
     u"the damaged file is kept as:"},
};

}  // namespace

TQV_Main::TQV_Main(QWidget* parent) : vcl::TForm(parent) {
  QV_Main = this;
  for (const auto& t : kEnglish) siLang1.SetText(t.key, 1, t.text);
  SetCaption(QStringLiteral("Velloquintarium Professional"));
  BindReadingSurface();
  BindFrame();
  BindReadingLoop();
  BindChrome();
  BindCommands();
  BindOptions();
  BindViewPages();
  BindProfiles();
  BindSpeech();
  BindSpeechPages();
  BindDesktop();
  // The speech and colour pages come after the panel's texts were taken.
  vcl::RegisterWidgetTexts(PanelOptions, siLang1);
  resize(800, 600);
  desktop_ = std::make_unique<shell::DesktopServices>();
  Options.OnRelayout = [this](bool value) { ApplyDisplaySettings(value); };
  win::SetMainWindowPoster([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) { PostMessage(msg, w, l); });
}

TQV_Main::~TQV_Main() {
  // The start's early page goes before the window's last saves, and the
  // thread writing one tells this window nothing more.
  XELMainDropEarlyPage(*this);
  FormDestroy();
  win::SetMainWindowPoster(nullptr);
  if (QV_Main == this) QV_Main = nullptr;
}

void TQV_Main::FormShow() {
  // Keys go to the reading surface.
  if (Scroll != nullptr) Scroll->setFocus();
  // Clipboard changes count from the first showing on.
  IgnoreClipboardChange = false;
  // The start is finished from the message loop, once the window is visible.
  PostMessage(WM_QV_MAIN_START);
}

void TQV_Main::WndProc(vcl::TMessage& message) {
  switch (message.Msg) {
    case WM_QV_MAIN_START:
      HandleStart();
      break;
    case WM_QV_POOL_RESULTS:
      WMRunMainThreadTasks();
      break;
    case win::WM_HOTKEY:
      WMHotKey(message.LParam);
      break;
    default:
      vcl::TForm::WndProc(message);
  }
}

void TQV_Main::HandleStart() {
  // The first pass fills the settings block with the stored defaults; its
  // flush applies them to the view.
  if (startMessages_ == 0) SetDefaultOptions(true);
  ++startMessages_;
  // The interface language of the configuration, once the window shows.
  if (startMessages_ == 1) ComboBoxLanguageChange();
  // The slow timer runs from the end of the start.
  if (startMessages_ == 1 && TimerTime != nullptr) TimerTime->start();
  // The program's own start (not a window made by a test): the library,
  // then the reading loop, which runs inside the first start message until
  // the window closes.
  if (ReaderLoopOnStart && startMessages_ == 1) {
    // Each step lets window messages run, the user's close among them: a
    // window that has closed down starts nothing more (no library window
    // after it, no reading loop that would keep a program with no window).
    for (void (TQV_Main::*step)() :
         {&TQV_Main::StartLibrary, &TQV_Main::LoadSpeechDictionaries, &TQV_Main::LoadColorDictionaries,
          &TQV_Main::OpenStartBook, &TQV_Main::WMReaderLoop}) {
      if (ClosedDown) return;
      (this->*step)();
    }
  }
}

void TQV_Main::ShowError(const std::string& key) {
  vcl::ShowErrorMessage(siLang1.GetText(key));
}
