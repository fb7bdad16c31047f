// The main window's slow timer: every 200 ms the pointer and the tool bar
// hide or show, a held gauge zone repeats, the gauge and the status bar are
// painted, the caption follows the open book, and the alarms are tested.
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "TQV_Main.h"
#include "XELWav.h"
#include "XEL_StatusBar.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/media/media_wave_player.h"
#include "platform/win/win_sync.h"
#include "platform/win/win_text.h"

void TQV_Main::BindTimerTime() {
  TimerTime = new QTimer(this);
  TimerTime->setObjectName(QStringLiteral("TimerTime"));
  TimerTime->setInterval(200);
  connect(TimerTime, &QTimer::timeout, this, [this] { TimerTimeTimer(); });

  XELTimerTick::Hooks& h = TimeTick.hooks;
  h.Now = [] { return win::QueryPerformanceCounter(); };
  h.PointerPos = [](std::int32_t& x, std::int32_t& y) {
    const QPoint p = QCursor::pos();
    x = p.x();
    y = p.y();
  };
  h.ToGauge = [this](std::int32_t& x, std::int32_t& y) {
    const QPoint p = PaintBoxToolBarGauge->mapFromGlobal(QPoint(x, y));
    x = p.x();
    y = p.y();
  };
  // A blank cursor over the program's windows, taken back when the pointer
  // moves; another override (a wait cursor) stays as it was.
  h.SetPointerHidden = [blank = std::make_shared<bool>(false)](bool hidden) {
    if (hidden == *blank) return;
    *blank = hidden;
    if (hidden)
      QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else
      QGuiApplication::restoreOverrideCursor();
  };
  h.ShowToolBar = [this](bool visible) { ShowToolBar(visible); };
  h.Faster = [this] { RunChromeCommand(ChromeCommand::Faster); };
  h.Slower = [this] { RunChromeCommand(ChromeCommand::Slower); };
  h.RepaintToolBar = [this] { RepaintToolBar(); };
  // The clock and alarm boxes of the options panel come with the panel.
  h.StopAutoReading = [this] { PopMenuScrollChange1Click(); };
  h.LocalTime = [](std::int32_t& hour, std::int32_t& minute, std::int64_t& day) {
    const QDateTime now = QDateTime::currentDateTime();
    hour = now.time().hour();
    minute = now.time().minute();
    day = now.date().toJulianDay();
  };
  // The sound plays on the sound server from a thread of its own, so the
  // reader never waits for it; without a server it is silent.
  h.PlaySound = [this](const std::u16string& file, bool loop) {
    // WAV files of up to three minutes at 48 kHz.
    auto sound = std::make_shared<media::WaveSound>();
    if (!XELReadWavFile(win::Utf16ToUtf8(file), sound->samples, sound->rate, sound->channels, 48000 * 180))
      return false;
    if (alarmPlayer_ == nullptr) alarmPlayer_ = std::make_unique<media::WavePlayer>();
    return alarmPlayer_->Play(sound, loop);
  };
  h.StopSound = [this] {
    if (alarmPlayer_ != nullptr) alarmPlayer_->Stop();
  };
  h.ShowAlarm = [this](const std::u16string& text) {
    QMessageBox::information(this, windowTitle(), QString::fromStdU16String(text));
  };
  h.BatteryPercent = [this] { return XELReadBatteryPercent(PowerSupplyFolder); };
}

void TQV_Main::TimerTimeTimer() {
  XELTimerTick& t = TimeTick;
  t.WindowVisible = isVisible();
  // The Library button stays down while the library window shows.
  if (ToolButtonLibrary != nullptr) {
    const bool libraryShown = QV_Library != nullptr && QV_Library->isVisible();
    if (ToolButtonLibrary->isChecked() != libraryShown) ToolButtonLibrary->setChecked(libraryShown);
    t.LibraryShown = libraryShown;
  }
  t.AutoReading = Options.GetAutoScroll() != 0;
  if (ToolButtonScroll != nullptr && ToolButtonScroll->isChecked() != t.AutoReading)
    ToolButtonScroll->setChecked(t.AutoReading);
  t.ToolBarVisible = ToolBar1 != nullptr && ToolBar1->isVisible();
  t.OptionsShown = ToolButton3 != nullptr && ToolButton3->isChecked();
  t.HideToolBarOption = Options.GetHideToolBar() != 0;
  t.ToolBarHiddenByUser = ToolBarHiddenByUser;
  t.BatteryAlarm = Options.GetAlarmBattery() != 0;
  t.BatteryLevel = Options.GetBatteryLevel();
  t.AlarmSoundFile = std::u16string(Options.GetAlarmSoundFile().View());
  t.AlarmSoundContinuous = Options.GetAlarmSoundContinuous() != 0;
  t.Tick();
  UpdateCaption();
}
