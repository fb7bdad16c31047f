// The alarm page of the options: the running clock and the alarm time in
// the tool bar's digits, arming the alarm, and choosing and trying its
// sound. The alarm itself is tested by the window's 200 ms tick.
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>

#include "TQV_Main.h"
#include "TQV_ViewPages.h"
#include "XEL_FilesSystem.h"
#include "XEL_OptionPages.h"
#include "XEL_StartUp.h"
#include "platform/win/win_text.h"

namespace {

// The digits' picture in the box: centred where it is smaller, else from
// the edge; x given when it is placed otherwise.
void DrawDigits(QPainter& p, QWidget* box, const vcl::TBitmap& work, const QRect& used, int x = -1) {
  if (x < 0) x = used.width() < box->width() ? (box->width() - used.width()) / 2 : 0;
  const int y = used.height() < box->height() ? (box->height() - used.height()) / 2 : 0;
  p.drawImage(QRect(x, y, used.width(), used.height()), work.Image(), used);
}

}  // namespace

namespace {
std::int32_t XELAlarmNextWholeHour(std::int32_t hour) {
  return (hour + 1) % 24;
}

// A click on the hours or the minutes of the time box selects that field,
// so that the digits typed next replace it. (A bare cursor between the
// digits would make "14" into "0145", which the box refuses.)
class SelectClickedSection : public QObject {
 public:
  explicit SelectClickedSection(QTimeEdit* box) : QObject(box), box_(box) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease)
      QTimer::singleShot(0, box_, [box = box_] {
        if (box->currentSection() != QDateTimeEdit::NoSection) box->setSelectedSection(box->currentSection());
      });
    return false;
  }

 private:
  QTimeEdit* box_;
};
}  // namespace

void TQV_Main::BindAlarmPage() {
  TQV_ViewPages& V = *ViewPages;
  V.PaintBoxTime->OnPaint = [this](QPainter& p) { PaintBoxTimePaint(p); };
  V.PaintBoxAlarm->OnPaint = [this](QPainter& p) { PaintBoxAlarmPaint(p); };
  connect(V.DateTimePickerAlarm, &QTimeEdit::timeChanged, this, [this] { DateTimePickerAlarmChange(); });
  if (auto* edit = V.DateTimePickerAlarm->findChild<QLineEdit*>())
    edit->installEventFilter(new SelectClickedSection(V.DateTimePickerAlarm));
  V.CheckBoxAlarm->OnClick = [this] { CheckBoxAlarmClick(); };
  auto guarded = [this](auto store) { return [this, store] { XELGuardedStore(Options, store); }; };
  V.TntEditSound->OnChange =
      guarded([this] { Options.SetAlarmSoundFile(XELWideString(ViewPages->TntEditSound->text().toStdU16String())); });
  V.RadioGroupSoundMode->OnClick =
      guarded([this] { Options.SetAlarmSoundContinuous(ViewPages->RadioGroupSoundMode->ItemIndex() == 1 ? 1 : 0); });
  V.CheckBoxAlarmBattery->OnClick =
      guarded([this] { Options.SetAlarmBattery(ViewPages->CheckBoxAlarmBattery->Checked() ? 1 : 0); });
  V.EditBatteryLevel->OnChange = guarded([this] {
    const std::int32_t level = XELParseEditInt(ViewPages->EditBatteryLevel->text().toStdU16String(), -1);
    if (level >= 1 && level <= 100) Options.SetBatteryLevel(level);
  });
  connect(V.BitBtnPlay, &QPushButton::clicked, this, [this] { BitBtnPlayClick(); });
  connect(V.BitBtnStop, &QPushButton::clicked, this, [this] { BitBtnStopClick(); });
  connect(V.BitBtnBrowse, &QPushButton::clicked, this, [this] { BitBtnBrowseClick(); });
  ChooseAlarmSound = [this](const QString& title, const QString& filter, const QString& start) {
    return QFileDialog::getOpenFileName(this, title, start, filter).toStdU16String();
  };

  XELTimerTick::Hooks& h = TimeTick.hooks;
  h.RepaintOptionsClock = [this] {
    ViewPages->PaintBoxTime->update();
    ViewPages->PaintBoxAlarm->update();
  };
  // The tick disarms an alarm that fires before its message shows: the
  // page's box follows, so the alarm fires once.
  auto show = h.ShowAlarm;
  h.ShowAlarm = [this, show](const std::u16string& text) {
    if (!TimeTick.AlarmEnabled && ViewPages->CheckBoxAlarm->Checked()) ViewPages->CheckBoxAlarm->SetChecked(false);
    XELStartTrace("alarm shown " + win::Utf16ToUtf8(text));
    if (show) show(text);
  };
}

void TQV_Main::RestoreAlarm() {
  std::int32_t hour = 0, minute = 0;
  if (ViewPages == nullptr || !XELLoadAlarm(GlobalConfig, hour, minute)) return;
  ViewPages->DateTimePickerAlarm->setTime(QTime(hour, minute));
  ViewPages->CheckBoxAlarm->SetChecked(true);  // its click arms the alarm at the picker's time
}

void TQV_Main::PaintBoxTimePaint(QPainter& p) {
  QWidget* box = ViewPages->PaintBoxTime;
  p.fillRect(box->rect(), box->palette().window());
  std::int32_t hour = 0, minute = 0;
  std::int64_t day = 0;
  QTime now = QTime::currentTime();
  if (TimeTick.hooks.LocalTime) {
    TimeTick.hooks.LocalTime(hour, minute, day);
    if (hour != now.hour() || minute != now.minute()) now = QTime(hour, minute, 0);
  }
  const QRect used = DrawDigitString("a" + FormatClockTime(true, now));
  DrawDigits(p, box, DigitWork, used);
}

void TQV_Main::PaintBoxAlarmPaint(QPainter& p) {
  TQV_ViewPages& V = *ViewPages;
  QWidget* box = V.PaintBoxAlarm;
  p.fillRect(box->rect(), box->palette().window());
  if (!V.DateTimePickerAlarm->isEnabled()) {
    // Not armed: the picker offers the next whole hour.
    std::int32_t hour = QTime::currentTime().hour(), minute = 0;
    std::int64_t day = 0;
    if (TimeTick.hooks.LocalTime) TimeTick.hooks.LocalTime(hour, minute, day);
    const QTime next(XELAlarmNextWholeHour(hour), 0);
    if (V.DateTimePickerAlarm->time() != next) V.DateTimePickerAlarm->setTime(next);
    return;
  }
  const QRect used = DrawDigitString("a" + FormatClockTime(false, V.DateTimePickerAlarm->time()));
  const int x = box->width() > used.width() - 8 ? std::max(0, (box->width() - 4 - used.width()) / 2) : 0;
  DrawDigits(p, box, DigitWork, used, x);
}

void TQV_Main::DateTimePickerAlarmChange() {
  const QTime t = ViewPages->DateTimePickerAlarm->time();
  TimeTick.AlarmHour = t.hour();
  TimeTick.AlarmMinute = t.minute();
  ViewPages->PaintBoxAlarm->update();
}

void TQV_Main::CheckBoxAlarmClick() {
  const bool armed = ViewPages->CheckBoxAlarm->Checked();
  ViewPages->DateTimePickerAlarm->setEnabled(armed);
  DateTimePickerAlarmChange();
  TimeTick.AlarmEnabled = armed;
}

void TQV_Main::BitBtnPlayClick() {
  const XELWideString& file = Options.GetAlarmSoundFile();
  if (file.IsEmpty() || !XELFileExists(file) || !TimeTick.hooks.PlaySound) return;
  if (TimeTick.hooks.StopSound) TimeTick.hooks.StopSound();
  TimeTick.hooks.PlaySound(std::u16string(file.View()), Options.GetAlarmSoundContinuous() != 0);
}

void TQV_Main::BitBtnStopClick() {
  if (TimeTick.hooks.StopSound) TimeTick.hooks.StopSound();
}

void TQV_Main::BitBtnBrowseClick() {
  const std::u16string chosen =
      ChooseAlarmSound(QString::fromStdU16String(siLang1.GetText("AlarmTitle")),
                       vcl::FileDialogFilter(QString::fromStdU16String(siLang1.GetText("AlarmFilter"))),
                       QString::fromStdU16String(std::u16string(Options.GetAlarmSoundFile().View())));
  if (chosen.empty()) return;
  Options.SetAlarmSoundFile(XELWideString(chosen));
}
