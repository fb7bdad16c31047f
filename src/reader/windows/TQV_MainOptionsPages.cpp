// The settings as the window and the option pages show them: the general
// callback (both halves), the font callbacks with their swatches and
// previews, the font dialogs, the text-format presets and the wheel's speed
// steps.
#include <sys/resource.h>

#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TXELScroll.h"
#include "XELChars.h"
#include "XELWideString.h"
#include "XEL_CanvasText.h"
#include "XEL_OptionPages.h"
#include "XEL_SkinList.h"
#include "XEL_Timing.h"
#include "platform/shell/shell_inhibit.h"
#include "platform/win/win_sync.h"
#include "platform/win/win_text.h"

namespace {

QString Num(std::int32_t v) {
  return QString::number(v);
}

// Acts only when the state differs, so a refresh of a page that already shows the settings makes
// no call on the control. Box and Item below keep the same rule for check boxes and radio groups.
template <class Button>
void Check(Button* b, bool on) {
  if (b->isChecked() != on) b->setChecked(on);
}

void Box(vcl::TCheckBox* c, bool on) {
  if (c->Checked() != on) c->SetChecked(on);
}

void Item(optpanel::TRadioGroup* g, std::int32_t i) {
  if (g->ItemIndex() != i) g->SetItemIndex(i);
}

// The gamma as the edit box shows it, with the locale's decimal separator.
QString GammaText(double g) {
  // The number arrives with a plain point, which gives way to the locale's separator: 1.5 shows as
  // 1,5 where a comma is used.
  QString t = QString::fromStdU16String(XELShortestFloatText(g));
  const QString point = QLocale::system().decimalPoint();
  // An empty separator must not reach replace(): it would delete the point and turn 1.5 into 15.
  if (!point.isEmpty()) t.replace(QLatin1Char('.'), point);
  return t;
}

// The icon of the text-mode button for the "Back" function (image 9).
QIcon BackIcon() {
  QPixmap pixmap(23, 23);
  // A new QPixmap holds undefined pixels, so it is cleared to transparent before the strokes go
  // on.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 2));
  // The shaft runs along y = 11 from x = 5 to 18; the two short strokes start at its left end, (5,
  // 11), which makes the arrow point left.
  p.drawLine(5, 11, 18, 11);
  p.drawLine(5, 11, 10, 6);
  p.drawLine(5, 11, 10, 16);
  return QIcon(pixmap);
}

}  // namespace

// --- The general callback ------------------------------------------------------------

void TQV_Main::OptionsChanged(bool) {
  // Pixel rate and the super-scroll period follow the speed settings.
  ApplySpeedSettings();
  // Read once here and used for the priority, the screensaver, the hints and the scroll button, so
  // these agree within one pass even if a setter further down changes a setting.
  const bool running = Options.GetAutoScroll() != 0;
  const std::uint8_t mode = Options.GetReadingMode();
  // Priority: raised while the text moves by itself (not while it is read
  // aloud); a refused raise is ignored.
  const bool raise = running && mode != 3 && mode != 4;
  // The flag records the state wanted, not whether the system granted it. A refused raise is
  // therefore not tried again on each callback, only after the wanted state has gone down and up
  // once more.
  if (raise != priorityRaised_) {
    priorityRaised_ = raise;
    // On Unix a lower nice value means a larger share of the processor, and a negative one usually
    // needs a privilege. Both outcomes are accepted, so the result is not looked at.
    setpriority(PRIO_PROCESS, 0, raise ? -10 : 0);
  }
  // The screensaver: held off while reading runs, and always with "Always".
  // The desktop's per-process inhibitor is released at exit, so a crash
  // never leaves the screensaver switched off.
  if (inhibitor_ != nullptr) inhibitor_->Hold(running || Options.GetDisableScreensaver() == 1);
  // [speech] Stopping the voice when reading stops belongs to reading aloud.

  // Tool buttons show their hints only while reading is off.
  if (ToolBar1 != nullptr) {
    for (QToolButton* b : ToolBar1->findChildren<QToolButton*>()) {
      // The tooltip is saved in the "hint" property before it can be blanked for the first time.
      // Without the copy the text would be lost once reading starts, as the empty tooltip is then
      // all the button has.
      if (!b->property("hint").isValid()) b->setProperty("hint", b->toolTip());
      const QString want = running ? QString() : b->property("hint").toString();
      if (b->toolTip() != want) b->setToolTip(want);
    }
  }
  if (ToolButtonDosWin != nullptr) {
    // Function 1 selects image 9, any other value image 8. The "image" property remembers which
    // one is up; while unset it reads as 0, matches neither, and so the first pass always dresses
    // the button.
    const int image = Options.GetToolBarButtonFunction() == 1 ? 9 : 8;
    if (ToolButtonDosWin->property("image").toInt() != image) {
      // Image 8 is the button's own; image 9 the arrow of "Back".
      if (!ToolButtonDosWin->property("image8").isValid())
        ToolButtonDosWin->setProperty("image8", ToolButtonDosWin->icon());
      ToolButtonDosWin->setProperty("image", image);
      ToolButtonDosWin->setIcon(image == 9 ? BackIcon() : ToolButtonDosWin->property("image8").value<QIcon>());
      const QString hint = QString::fromStdU16String(siLang1.GetText(image == 9 ? "ToolBarButtonB" : "ToolBarButtonA"));
      // The loop over the tool buttons has already run in this pass, so the new hint must be put
      // on the button here. While reading runs it is only stored, and that loop shows it on the
      // first pass after reading stops.
      ToolButtonDosWin->setProperty("hint", hint);
      if (!running) ToolButtonDosWin->setToolTip(hint);
    }
  }
  if (ToolButtonScroll != nullptr && ToolButtonScroll->isChecked() != running) ToolButtonScroll->setChecked(running);
  if (PopupMenu1 != nullptr) {
    // The popup entries tagged 8, 19 and 11 are usable only while a mouse click selects text;
    // entries without a tag or with another one are left as they are.
    const bool selecting = Options.GetMouseClickAction() == kClickSelection;
    for (QAction* a : PopupMenu1->actions()) {
      const QVariant tag = a->property("tag");
      if (tag.isValid() && (tag.toInt() == 8 || tag.toInt() == 19 || tag.toInt() == 11) && a->isEnabled() != selecting)
        a->setEnabled(selecting);
    }
  }

  TQV_OptionsPanel& P = *PanelOptions;
  {
    // The old guard value is kept and put back at the end of the block, not simply cleared,
    // because this callback can be entered with the guard already up. Clearing it would let the
    // page be refilled at the bottom while the caller is still changing controls.
    const std::uint8_t was = Options.ControlsUpdating;
    Options.ControlsUpdating = 1;
    if (P.PageShown(P.QV_TabSheetSpeed)) {
      // The two speed settings exclude each other: the fields of the one in use are enabled and
      // those of the other are greyed. The greyed fields still get their values in
      // ShowOptionPageValues.
      const bool constant = Options.GetConstantSpeed() != 0;
      Check(constant ? P.RadioButtonConst : P.RadioButtonVar, true);
      for (QWidget* w : std::initializer_list<QWidget*>{P.LabelSpeedConst, P.EditLinesPerSec, P.UpDownConst})
        w->setEnabled(constant);
      for (QWidget* w : std::initializer_list<QWidget*>{P.LabelSpeedVar, P.EditCharsPerSec, P.UpDownVar,
                                                        P.LabelSpeedVarImage, P.EditCharsPerSecImage, P.UpDownVarImage})
        w->setEnabled(!constant);
    }
    if (P.PageShown(P.QV_TabSheetJump)) {
      // A jump mode outside 0 to 2 matches none of the tests and leaves the radio buttons as they
      // stand.
      const std::int32_t j = Options.GetJumpMode();
      if (j == 0) Check(P.RadioButtonJumpLines, true);
      if (j == 1) Check(P.RadioButtonJumpTextLines, true);
      if (j == 2) Check(P.RadioButtonJumpPercent, true);
    }
    // The Quality/Speed gate: the gated controls of the visible page.
    const bool quality = Options.GetQualityPriority() != 0;
    if (P.PageShown(P.QV_TabSheetSetup)) P.ComboBoxCacheSize->setEnabled(quality);
    if (P.PageShown(P.QV_TabSheetScrollFormat)) P.RadioGroupSAntialiasing->setEnabled(quality);
    if (P.PageShown(P.QV_TabSheetBookFormat)) P.RadioGroupBAntialiasing->setEnabled(quality);
    if (P.PageShown(P.QV_TabSheetScrollScroll)) P.RadioGroupScrollMode->setEnabled(quality);
    if (P.PageShown(P.QV_TabSheetOptions))
      for (QWidget* w : std::initializer_list<QWidget*>{P.RadioGroupTextMovement, P.LabelTextCrop, P.CheckBoxTextCrop})
        w->setEnabled(quality);
    if (P.PageShown(P.QV_TabSheetModeNew)) {
      P.LabelScrollMode->setEnabled(quality);
      P.LabelBookMode->setEnabled(quality);
      for (QWidget* w : P.RadioButtonModeS) w->setEnabled(quality);
      for (QWidget* w : std::initializer_list<QWidget*>{P.RadioButtonModeB1, P.RadioButtonModeB3, P.RadioButtonModeB4})
        w->setEnabled(quality);
    }
    // The open book's fields.
    if (P.PageShown(P.QV_TabSheetBook)) {
      // View() gives only a view, while fromStdU16String wants a string object, hence the
      // temporary copy.
      auto wide = [](const XELWideString& s) { return QString::fromStdU16String(std::u16string(s.View())); };
      P.TntEditAuthor->SetTextIfDiffers(wide(Options.GetCurrentAuthor()));
      P.TntEditTitle->SetTextIfDiffers(wide(Options.GetCurrentTitle()));
      P.EditCreatedBy->SetTextIfDiffers(QString::fromStdString(Options.GetCurrentCreatedBy()));
      P.TntEditFileName->SetTextIfDiffers(wide(Options.GetCurrentFileName()));
      P.TntEditBookFileName->SetTextIfDiffers(wide(Options.GetCurrentBookFileName()));
      P.EditSourceFileSize->SetTextIfDiffers(QString::fromStdString(XELGroupDigits(Options.GetCurrentFileSize())));
      P.EditBookSize->SetTextIfDiffers(QString::fromStdString(XELGroupDigits(Options.GetCurrentBookSize())));
    }
    Options.ControlsUpdating = was;
  }
  // The presets the settings match.
  if (Options.PresetUpdating == 0) {
    // PresetUpdating is up while the index is set, because ApplyPreset returns at once when it
    // sees it. Otherwise merely showing the matching preset could store that preset's values
    // again. The outer test skips the matching while ApplyPreset is still part-way through its own
    // stores, when the settings are a mix of old and new.
    if (P.PageShown(P.QV_TabSheetScrollFormat)) {
      Options.PresetUpdating = 1;
      P.RadioGroupPresetS->SetItemIndex(XELMatchPreset(false, Options.GetScrollTextFormat(),
                                                       Options.GetScrollFontWidth(), Options.GetScrollSpaces()));
      Options.PresetUpdating = 0;
    }
    if (P.PageShown(P.QV_TabSheetBookFormat)) {
      Options.PresetUpdating = 1;
      P.RadioGroupPresetB->SetItemIndex(
          XELMatchPreset(true, Options.GetBookTextFormat(), Options.GetBookFontWidth(), Options.GetBookSpaces()));
      Options.PresetUpdating = 0;
    }
  }
  // Entering book mode with no book skin named takes the first skin. The
  // mode's radio button runs this with the guard already up, so the store
  // raises the guard itself rather than wait for it to fall: a skipped store
  // would never be made up, as the mode is remembered below either way.
  const bool bookMode = Options.GetBookMode() != 0;
  // LastBookMode makes this fire on the change into book mode only. An empty skin name while the
  // mode stays on is not filled in by later passes.
  if (bookMode && !LastBookMode && Options.GetBookSkin().IsEmpty()) {
    const std::vector<std::u16string> skins = XELListSkinNames(BookSkinFolder);
    // With no skins in the folder the name stays empty and book mode is entered all the same.
    if (!skins.empty()) {
      const std::uint8_t was = Options.ControlsUpdating;
      Options.ControlsUpdating = 1;
      Options.SetBookSkin(XELWideString(skins.front()));
      Options.ControlsUpdating = was;
      FillBookSkinList(true);
    }
  }
  LastBookMode = bookMode;
  // Book mode knows only Page Down, Speech and Cursor.
  if (bookMode) {
    // A mode carried over from the scrolling view is brought into range: 0, 2 or 5 becomes 1,
    // while 3 and 4 are kept.
    const std::uint8_t m = Options.GetReadingMode();
    if (m != 1 && m != 3 && m != 4) Options.SetReadingMode(1);
  }
  // This is done even when the guard is up, as it stands before the early return; only the filling
  // of the page below depends on the guard.
  View.TimerMode = Options.GetTimerMode();
  // [speech] The voice named by the settings is chosen by reading aloud.

  if (Options.ControlsUpdating != 0) return;
  // This point is reached only with the guard down, so setting it to a plain 0 afterwards restores
  // what was there. It is up during the fill so that control changes made by the fill can be told
  // from the user's own.
  Options.ControlsUpdating = 1;
  ShowOptionPageValues();
  Options.ControlsUpdating = 0;
}

// Fills the controls of the active page from the settings. OptionsChanged calls it with
// ControlsUpdating raised, and a caller elsewhere has to do the same. Pages that are not active
// are skipped, so their controls may be out of date until a call finds them active. Most writes
// compare first, which keeps the caret and selection of an edit in progress from being disturbed
// by an equal value.
void TQV_Main::ShowOptionPageValues() {
  TQV_OptionsPanel& P = *PanelOptions;
  QWidget* page = P.ActivePage();
  if (page == P.QV_TabSheetSetup) {
    // The setting serves as an index into the sixteen entries, so a value outside 0 to 15 is first
    // corrected in the settings themselves, to 0, and not just for display.
    if (Options.GetCacheSize() < 0 || Options.GetCacheSize() > 15) Options.SetCacheSize(0);
    // Entry texts follow the reading surface's size.
    const int w = Scroll != nullptr ? Scroll->width() : 0, h = Scroll != nullptr ? Scroll->height() : 0;
    // A list of any other length is rebuilt from nothing. One that already has sixteen entries
    // keeps them, and only texts that differ are replaced, so a resize of the reading surface does
    // not drop the selection.
    if (P.ComboBoxCacheSize->count() != 16) P.ComboBoxCacheSize->clear();
    for (int i = 0; i < 16; ++i) {
      // The numbers 3 and 8 are minimum field widths; shorter texts are padded on the left, which
      // lines the entries up in a fixed-width font.
      const QString t = QStringLiteral("%1 - %2")
                            .arg(kCachePages[static_cast<std::size_t>(i)], 3)
                            .arg(QString::fromStdString(XELCacheSizeItemText(i, w, h)), 8);
      if (P.ComboBoxCacheSize->count() <= i)
        P.ComboBoxCacheSize->addItem(t);
      else if (P.ComboBoxCacheSize->itemText(i) != t)
        P.ComboBoxCacheSize->setItemText(i, t);
    }
    // The selection comes after the loop because clearing and refilling the list changes the
    // current index.
    if (P.ComboBoxCacheSize->currentIndex() != Options.GetCacheSize())
      P.ComboBoxCacheSize->setCurrentIndex(Options.GetCacheSize());
    if (P.ComboBoxDiskCache->currentIndex() != Options.GetDiskCache())
      P.ComboBoxDiskCache->setCurrentIndex(Options.GetDiskCache());
    Item(P.RadioGroupToolBarButton, Options.GetToolBarButtonFunction());
    Item(P.RadioGroupSleep, Options.GetDisableScreensaver());
  } else if (page == P.QV_TabSheetBook) {
    // Without an open book the index is -1, which leaves the combo box with no entry selected.
    // With one, the level is clamped to 0 to 9 to stay inside the list.
    const std::int32_t level = OpenBook.IsOpen() ? std::clamp(OpenBook.CompressionLevel(), 0, 9) : -1;
    if (ComboBoxCompressionCurrent->currentIndex() != level) ComboBoxCompressionCurrent->setCurrentIndex(level);
  } else if (page == P.QV_TabSheetSpeed) {
    P.EditLinesPerSec->SetTextIfDiffers(Num(Options.GetLinesPerSecond()));
    P.EditCharsPerSec->SetTextIfDiffers(Num(Options.GetCharsPerSecond()));
    P.EditCharsPerSecImage->SetTextIfDiffers(Num(Options.GetCharsPerSecondImage()));
    P.EditMaxScrollSpeed->SetTextIfDiffers(Num(Options.GetMaxScrollSpeed()));
    P.EditMultiScrollSpeed->SetTextIfDiffers(Num(Options.GetMultiScrollSpeed()));
    Box(P.CheckBoxSkipScrollFrames, Options.GetSkipScrollFrames() != 0);
  } else if (page == P.QV_TabSheetJump) {
    P.EditJumpLines->SetTextIfDiffers(Num(Options.GetJumpLines()));
    P.EditJumpTextLines->SetTextIfDiffers(Num(Options.GetJumpTextLines()));
    P.EditJumpPercent->SetTextIfDiffers(Num(Options.GetJumpPercent()));
  } else if (page == P.QV_TabSheetFontProp || page == P.QV_TabSheetFontFix) {
    // The margins' arrows reach half the width of the laid-out text area.
    if (TextWidth > 0) (page == P.QV_TabSheetFontProp ? P.UpDownPropMargins : P.UpDownFixMargins)->Max = TextWidth / 2;
  }
  // A second chain starts here because both font pages share the margin step above and then still
  // need their own fields. In that step a text area 800 wide gives the arrows a maximum of 400,
  // the point where two equal margins would meet; with no width known the old maximum stays.
  if (page == P.QV_TabSheetFontProp) {
    P.EditPropInterval->SetTextIfDiffers(Num(Options.GetPropInterval()));
    P.EditPropKerning->SetTextIfDiffers(Num(Options.GetPropKerning()));
    P.EditPropMargins->SetTextIfDiffers(Num(Options.GetPropMargins()));
    P.EditPropParagInterval->SetTextIfDiffers(Num(Options.GetPropParagInterval()));
    P.EditPropFirstLineIndent->SetTextIfDiffers(Num(Options.GetPropFirstLineIndent()));
  } else if (page == P.QV_TabSheetFontFix) {
    P.EditFixInterval->SetTextIfDiffers(Num(Options.GetFixInterval()));
    P.EditFixKerning->SetTextIfDiffers(Num(Options.GetFixKerning()));
    P.EditFixMargins->SetTextIfDiffers(Num(Options.GetFixMargins()));
    P.EditFixFirstLineIndent->SetTextIfDiffers(Num(Options.GetFixFirstLineIndent()));
    Box(P.CheckBoxFixAnyFonts, Options.GetFixAnyFonts() != 0);
  } else if (page == P.QV_TabSheetFontBook) {
    P.EditBookInterval->SetTextIfDiffers(Num(Options.GetBookInterval()));
    P.EditBookKerning->SetTextIfDiffers(Num(Options.GetBookKerning()));
    P.EditBookParagInterval->SetTextIfDiffers(Num(Options.GetBookParagInterval()));
    P.EditBookFirstLineIndent->SetTextIfDiffers(Num(Options.GetBookFirstLineIndent()));
  } else if (page == P.QV_TabSheetModeNew) {
    // The choice mirrors the rule in OptionsChanged: in book mode everything except 3 and 4 shows
    // as the first button. Outside it the mode is used directly as an index, and the limit of 6
    // keeps a larger value from reaching past the buttons.
    const std::uint8_t m = Options.GetReadingMode();
    if (Options.GetBookMode() != 0)
      Check(m == 3 ? P.RadioButtonModeB3 : m == 4 ? P.RadioButtonModeB4 : P.RadioButtonModeB1, true);
    else if (m <= 6)
      Check(P.RadioButtonModeS[m], true);
  } else if (page == P.QV_TabSheetScrollFormat || page == P.QV_TabSheetBookFormat) {
    // One branch serves both format pages, with the flag picking the control and the setting
    // together. Each pair must name the same view, or one page would show the other's values.
    const bool book = page == P.QV_TabSheetBookFormat;
    // Here and for hyphenation the "on" choice is the first item: a non-zero setting selects item
    // 0 and zero selects item 1.
    Item(book ? P.RadioGroupBSpaces : P.RadioGroupSSpaces,
         (book ? Options.GetBookSpaces() : Options.GetScrollSpaces()) != 0 ? 0 : 1);
    Item(book ? P.RadioGroupBHyphen : P.RadioGroupSHyphen,
         (book ? Options.GetBookHyphenation() : Options.GetScrollHyphenation()) != 0 ? 0 : 1);
    // The order is the other way round for this group: a non-zero setting selects item 1.
    Item(book ? P.RadioGroupBTextFormating : P.RadioGroupSTextFormating,
         (book ? Options.GetBookTextFormat() : Options.GetScrollTextFormat()) != 0 ? 1 : 0);
    // Width 1, the proportional one, is item 0; any other value shows as item 1.
    Item(book ? P.RadioGroupBFontWidth : P.RadioGroupSFontWidth,
         (book ? Options.GetBookFontWidth() : Options.GetScrollFontWidth()) == 1 ? 0 : 1);
    Item(book ? P.RadioGroupBAlign : P.RadioGroupSAlign,
         book ? Options.GetBookAlignment() : Options.GetScrollAlignment());
    Item(book ? P.RadioGroupBAntialiasing : P.RadioGroupSAntialiasing,
         book ? Options.GetBookAntialiasing() : Options.GetScrollAntialiasing());
  } else if (page == P.QV_TabSheetScrollScroll) {
    Item(P.RadioGroupScrollMode, Options.GetScrollMode());
    // The setting indexes the row of buttons directly, so it is checked against the last index
    // first. A value beyond it, here or for the super scroll below, leaves the buttons unchanged.
    if (Options.GetAntiFlicker() <= 4) Check(P.RadioButtonAntiFlicker[Options.GetAntiFlicker()], true);
    if (Options.GetSuperScroll() <= 3) Check(P.RadioButtonSuperScroll[Options.GetSuperScroll()], true);
    Check(Options.GetTimerMode() == 0 ? P.RadioButtonTimeHigh : P.RadioButtonTimeEco, true);
  } else if (page == P.QV_TabSheetTele) {
    Item(P.RadioGroupTeleA, Options.GetTeleprompterMainMonitor());
    // With a single screen the group is greyed and shows item 0, whatever the setting holds. The
    // setting itself is not written here, so the choice can show again once a second screen is
    // present.
    const bool second = QGuiApplication::screens().size() >= 2;
    P.RadioGroupTeleB->setEnabled(second);
    Item(P.RadioGroupTeleB, second ? Options.GetTeleprompterSecondMonitor() : 0);
  } else if (page == P.QV_TabSheetOptions) {
    Box(P.CheckBoxTextCrop, Options.GetTextCrop() != 0);
    Box(P.CheckBoxDisableStyles, Options.GetDisableStyles() != 0);
    Box(P.CheckBoxHQScale, Options.GetHQScale() != 0);
    P.EditImageUpScale->setText(Num(Options.GetImageUpScale()));
    Item(P.RadioGroupSearchMode, Options.GetQualityPriority() != 0 ? 0 : 1);
    // Only scroll modes 0 and 1 leave this choice to the user. In the others the box is locked and
    // shown ticked even if the stored setting is off, so what it shows must not be read back as
    // the setting.
    const bool software = Options.GetScrollMode() <= 1;
    P.CheckBoxFocus->setEnabled(software);
    Box(P.CheckBoxFocus, software ? Options.GetWatchFocus() != 0 : true);
    Item(P.RadioGroupTextMovement, Options.GetTextMovement());
    Item(P.RadioGroupBiDiMode, Options.GetRightToLeft() != 0 ? 1 : 0);
    Box(P.CheckBoxConfirmations, Options.GetConfirmations() != 0);
    Box(P.CheckBoxClock24, Options.GetClock24() != 0);
  } else if (page == P.QV_TabSheetMouse) {
    Item(P.RadioGroupTextSelection, Options.GetMouseClickAction());
    Item(P.RadioGroupMouseWheel, Options.GetMouseWheelAction());
  } else if (page == P.QV_TabSheetToolBar) {
    Box(P.CheckBoxScrolltheTitle, Options.GetScrollTitle() != 0);
    Box(P.CheckBoxHideToolBar, Options.GetHideToolBar() != 0);
    Item(P.RadioGroupNegativeTime, Options.GetClockMode());
    // The order must match that of CheckBoxTB, since the two are paired by position alone. The
    // loop runs over the number of boxes, so adding a box there needs a new entry here as well, or
    // it would read past the fourteen flags.
    const std::uint8_t flags[] = {
        Options.GetToolBarShowFileName(),    Options.GetToolBarShowBookFileName(),   Options.GetToolBarShowAuthor(),
        Options.GetToolBarShowTitle(),       Options.GetToolBarShowCategory(),       Options.GetToolBarShowSeries(),
        Options.GetToolBarShowCollection(),  Options.GetToolBarShowSourceFileSize(), Options.GetToolBarShowBookSize(),
        Options.GetToolBarShowLetterCount(), Options.GetToolBarShowCompression(),    Options.GetToolBarShowLanguage(),
        Options.GetToolBarShowCreatedBy(),   Options.GetToolBarShowComments()};
    for (std::size_t i = 0; i < P.CheckBoxTB.size(); ++i) Box(P.CheckBoxTB[i], flags[i] != 0);
    DrawColorSwatch(P.SpeedButtonToolBarText, static_cast<std::uint32_t>(Options.GetToolBarTextColor()),
                    "Color_Tool_Text");
    DrawColorSwatch(P.SpeedButtonToolBarTime, static_cast<std::uint32_t>(Options.GetToolBarTimeColor()),
                    "Color_Tool_Time");
    DrawColorSwatch(P.SpeedButtonToolBarTimeNeg, static_cast<std::uint32_t>(Options.GetToolBarTimeNegColor()),
                    "Color_Tool_TimeNeg");
    DrawColorSwatch(P.SpeedButtonToolBarPerc, static_cast<std::uint32_t>(Options.GetToolBarPercColor()),
                    "Color_Tool_Perc");
  } else if (page == P.QV_TabSheetColor) {
    Item(P.RadioGroupColorCorrection, Options.GetColorCorrection());
    // The slider and the edit box show the same number and are both written from the setting,
    // never one from the other.
    if (P.TrackBarBrightness->value() != Options.GetBrightness())
      P.TrackBarBrightness->setValue(Options.GetBrightness());
    if (P.TrackBarContrast->value() != Options.GetContrast()) P.TrackBarContrast->setValue(Options.GetContrast());
    P.EditBrightness->SetTextIfDiffers(Num(Options.GetBrightness()));
    P.EditContrast->SetTextIfDiffers(Num(Options.GetContrast()));
    // The slider has whole positions only, so the gamma is converted for it. The edit box takes
    // its text from the setting and not from the slider, and so does not show the slider's
    // rounding.
    const std::int32_t gammaPosition = XELGammaTrackBarPosition(Options.GetGamma());
    if (P.TrackBarGamma->value() != gammaPosition) P.TrackBarGamma->setValue(gammaPosition);
    P.EditGamma->SetTextIfDiffers(GammaText(Options.GetGamma()));
  }
  // [speech] The speech pages are filled by reading aloud's own settings.
  ShowViewPageValues();
  ShowTouchPage();
}

// --- Font callbacks, swatches and previews ------------------------------------------------

namespace {

using O = XELOptions;
using Getter = std::int32_t (XELOptions::*)() const;

// The colours of a text type on its font page: each swatch's button, colour
// and name, and the preview's four colours (first letter, heading, text,
// background).
struct FontPageColours {
  // Pointers to getters are held instead of colours, so the values are read from the settings at
  // the moment of drawing. The text is a language key, which is why the page background and the
  // selection background can share "Color_0".
  std::vector<std::tuple<optpanel::TSpeedButton*, Getter, const char*>> swatches;
  // The order is that of the colour parameters of DrawFontPreview; RepaintFontPage passes the four
  // on by position.
  std::array<Getter, 4> preview;
};

// Type 0 is the proportional text and 1 the fixed one; any other value gives the book's colours.
// The book has four swatches instead of five, having no button for a page background.
FontPageColours ColoursOf(const TQV_OptionsPanel& P, std::int32_t type) {
  if (type == 0)
    return {{{P.SpeedButtonPropBackColor, &O::GetPropBackColor, "Color_0"},
             {P.SpeedButtonPropFontColor, &O::GetPropFontColor, "Color_1"},
             {P.SpeedButtonPropFontColorHeader, &O::GetPropFontColorHeader, "Color_2"},
             {P.SpeedButtonPropFontColorFirstLetter, &O::GetPropFontColorFirstLetter, "Color_3"},
             {P.SpeedButtonPropBackColorSelected, &O::GetPropBackColorSelected, "Color_0"}},
            {&O::GetPropFontColorFirstLetter, &O::GetPropFontColorHeader, &O::GetPropFontColor, &O::GetPropBackColor}};
  if (type == 1)
    return {{{P.SpeedButtonFixBackColor, &O::GetFixBackColor, "Color_0"},
             {P.SpeedButtonFixFontColor, &O::GetFixFontColor, "Color_1"},
             {P.SpeedButtonFixFontColorHeader, &O::GetFixFontColorHeader, "Color_2"},
             {P.SpeedButtonFixFontColorFirstLetter, &O::GetFixFontColorFirstLetter, "Color_3"},
             {P.SpeedButtonFixBackColorSelected, &O::GetFixBackColorSelected, "Color_0"}},
            {&O::GetFixFontColorFirstLetter, &O::GetFixFontColorHeader, &O::GetFixFontColor, &O::GetFixBackColor}};
  // The book view's page colour comes from its skin: the preview stands on
  // the selection background.
  return {{{P.SpeedButtonBookFontColor, &O::GetBookFontColor, "Color_1"},
           {P.SpeedButtonBookFontColorHeader, &O::GetBookFontColorHeader, "Color_2"},
           {P.SpeedButtonBookFontColorFirstLetter, &O::GetBookFontColorFirstLetter, "Color_3"},
           {P.SpeedButtonBookBackColorSelected, &O::GetBookBackColorSelected, "Color_0"}},
          {&O::GetBookFontColorFirstLetter, &O::GetBookFontColorHeader, &O::GetBookFontColor,
           &O::GetBookBackColorSelected}};
}

}  // namespace

// The three font callbacks differ only in the text type they pass: 0 proportional, 1 fixed, 2
// book. The argument is ignored, and the swatches and the preview are redrawn in full each time.
void TQV_Main::PropFontChanged(bool) {
  RepaintFontPage(0);
}

void TQV_Main::FixFontChanged(bool) {
  RepaintFontPage(1);
}

void TQV_Main::BookFontChanged(bool) {
  RepaintFontPage(2);
}

void TQV_Main::RepaintFontPage(std::int32_t textType) {
  TQV_OptionsPanel& P = *PanelOptions;
  QWidget* page = textType == 0 ? P.QV_TabSheetFontProp : textType == 1 ? P.QV_TabSheetFontFix : P.QV_TabSheetFontBook;
  // A hidden page is not drawn, so a colour changed meanwhile appears there only when this runs
  // again with the page shown.
  if (!P.PageShown(page)) return;
  const FontPageColours colours = ColoursOf(P, textType);
  // Reads one colour through its member pointer and turns it into the unsigned form the drawing
  // methods take.
  auto c = [this](Getter get) { return static_cast<std::uint32_t>((Options.*get)()); };
  for (const auto& [button, get, name] : colours.swatches) DrawColorSwatch(button, c(get), name);
  optpanel::TSpeedButton* preview = textType == 0   ? P.SpeedButtonProp
                                    : textType == 1 ? P.SpeedButtonFix
                                                    : P.SpeedButtonBook;
  DrawFontPreview(preview, textType, c(colours.preview[0]), c(colours.preview[1]), c(colours.preview[2]),
                  c(colours.preview[3]));
}

namespace {

// The glyph's first and last columns in a colour found nowhere between
// them: the lower-left pixel is the transparent colour of a speed button.
void FrameUnused(vcl::TBitmap& glyph) {
  const int w = glyph.Width(), h = glyph.Height();
  // Below three columns nothing would be left between the two outer ones.
  if (w < 3 || h < 1) return;
  std::uint32_t unused = 0;
  // The search leaves out the outer columns, which are about to be painted over anyway. If it
  // finds no free colour the glyph stays as it is.
  if (!XELFindUnusedColor(glyph.ScanLine(0), glyph.Image().bytesPerLine(), unused, 1, 0, w - 1, h)) return;
  vcl::TCanvas& c = glyph.Canvas();
  c.Brush.Style = vcl::bsSolid;
  c.Brush.Color = unused;
  c.FillRect(QRect(0, 0, 1, h));
  c.FillRect(QRect(w - 1, 0, 1, h));
}

}  // namespace

// Paints the colour, writes its name over it in a contrasting colour, then frames the glyph and
// tells the button. The glyph must already have its size, as one that is too small is left
// untouched without any message.
void TQV_Main::DrawColorSwatch(optpanel::TSpeedButton* button, std::uint32_t color, const std::string& nameKey) {
  vcl::TBitmap& glyph = button->Glyph;
  const int w = glyph.Width(), h = glyph.Height();
  if (w < 3 || h < 1) return;
  vcl::TCanvas& c = glyph.Canvas();
  c.Brush.Style = vcl::bsSolid;
  // Only the low 24 bits are colour; whatever the top byte carries is dropped, here and for the
  // contrast colour.
  c.Brush.Color = color & 0xFFFFFF;
  // In a glyph 40 wide this covers columns 1 to 38 and leaves 0 and 39 for FrameUnused.
  const QRect inner(1, 0, w - 2, h);
  c.FillRect(inner);
  // A fresh font clears any style left on the canvas by earlier drawing.
  c.Font = vcl::TFont();
  c.Font.Name = button->font().family();
  // A negative height asks for the size of the characters without the extra leading. Qt reports a
  // pixel size of -1 for a font set in points, so the lower bound of 8 covers that case too.
  c.Font.Height = -std::max(button->font().pixelSize(), 8);
  c.Font.Color = XELContrastColor(color & 0xFFFFFF);
  // With the solid brush still set, the text would get a background box of its own.
  c.Brush.Style = vcl::bsClear;
  const std::u16string name = siLang1.GetText(nameKey);
  // Clipping to the inner area cuts a long name at the edge and keeps it out of the frame columns.
  c.ExtTextOut(inner.left() + 2, inner.top(), vcl::ETO_CLIPPED, &inner, name);
  // The name drawn is also the button's name for screen readers.
  button->setAccessibleName(QString::fromStdU16String(name));
  // The frame comes after all other drawing, because its colour has to differ from every pixel now
  // in the glyph, including the edges of the letters. The button is told last, when the picture is
  // complete.
  FrameUnused(glyph);
  button->GlyphChanged();
}

// Draws the sample alphabet enlarged by a factor taken from the antialiasing setting, reduces it
// to the real size and centres it in the glyph. The preview thus shows the smoothing in use as
// well as the font, spacing and colours. Like DrawColorSwatch it skips a glyph that is too small.
void TQV_Main::DrawFontPreview(optpanel::TSpeedButton* button, std::int32_t textType, std::uint32_t firstLetter,
                               std::uint32_t heading, std::uint32_t text, std::uint32_t background) {
  static constexpr char16_t kSample[] = u"AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz";
  vcl::TBitmap& glyph = button->Glyph;
  const int gw = glyph.Width(), gh = glyph.Height();
  if (gw < 3 || gh < 1) return;
  const std::int32_t aa = textType == 2 ? Options.GetBookAntialiasing() : Options.GetScrollAntialiasing();
  // Settings 0 to 3 become factors 1 to 4, and values outside that range take the nearest end.
  const std::int32_t k = std::clamp(aa, 0, 3) + 1;
  // The book can be laid out either way, so its font width setting decides; type 1 is always
  // spaced as fixed text.
  const bool proportional = textType == 0 || (textType == 2 && Options.GetBookFontWidth() == 1);
  vcl::TFont font = CreateTextFont(textType);
  font.Size *= k;
  // The font's own smoothing is used only at factor 1. At higher factors the letters are drawn
  // hard-edged and the reduction does the smoothing.
  font.Antialiased = k == 1;
  // The bitmap starts at one pixel just to have a canvas to measure on, as its real height depends
  // on the font.
  vcl::TBitmap work(1, 1, vcl::pf24bit);
  vcl::TCanvas& wc = work.Canvas();
  wc.Font = font;
  wc.Brush.Color = background & 0xFFFFFF;
  wc.Brush.Style = vcl::bsSolid;
  const std::int32_t h = std::max(wc.TextHeight(kSample), 1);
  // The height is rounded up to a multiple of k so that it divides evenly: 50 at factor 4 becomes
  // 53 / 4 * 4 = 52, or 13 rows after reduction. The width needs no rounding: a glyph of 202 gives
  // 200 * 4 = 800, which comes back as the 200 columns between the frame.
  work.SetSize((gw - 2) * k, (h + k - 1) / k * k);
  wc.FillRect(QRect(0, 0, work.Width(), work.Height()));
  wc.Brush.Style = vcl::bsClear;
  const std::int32_t kerning = textType == 0   ? Options.GetPropKerning()
                               : textType == 1 ? Options.GetFixKerning()
                                               : Options.GetBookKerning();
  // Fixed text gives each letter the same cell, as wide as the widest character of the font, even
  // if the font chosen is itself proportional.
  const std::int32_t widest = QFontMetrics(font.ToQFont()).maxWidth();
  std::int32_t x = 0;
  bool body = false;
  const std::u16string_view sample(kSample);
  for (std::size_t i = 0; i < sample.size() && x < work.Width(); ++i) {
    // The first letter has its own colour and the second is always in the heading colour. The rest
    // turn to the text colour once the pen has passed two fifths of the width: with 800 columns,
    // from the first letter that starts beyond 320.
    if (i >= 2 && !body && x > 2 * work.Width() / 5) body = true;
    wc.Font.Color = i == 0 ? firstLetter : body ? text : heading;
    wc.Font.Color &= 0xFFFFFF;
    const std::u16string_view ch = sample.substr(i, 1);
    wc.TextOut(x, 0, ch);
    std::int32_t advance = (proportional ? wc.TextWidth(ch) : widest) + kerning;
    // Strong negative kerning could stop the pen or move it backwards: a letter 10 wide with
    // kerning -12 would give -2. Such a step becomes 1, so the letters still move to the right.
    if (advance < 2) advance = 1;
    x += advance;
  }
  // The helper may hand back the work bitmap itself, and then there is nothing to reduce. This
  // pointer is there to hold a separate bitmap, and must outlive the drawing below, which still
  // uses the result.
  std::unique_ptr<vcl::TBitmap> owned;
  vcl::TBitmap* reduced = XELCreateReducedBitmap(work, k, owned);
  if (reduced != &work) XELBitmapDownscale(work, *reduced, k);
  vcl::TCanvas& g = glyph.Canvas();
  g.Brush.Style = vcl::bsSolid;
  g.Brush.Color = background & 0xFFFFFF;
  // The whole inner area is filled first, because a sample lower than the glyph leaves strips
  // above and below it.
  g.FillRect(QRect(1, 0, gw - 2, gh));
  // Centres the sample: a glyph 30 high and a sample of 13 give 15 - 6 = 9. A sample of 40 gives
  // -5, and the clip below then cuts it at top and bottom.
  const int top = gh / 2 - reduced->Height() / 2;
  {
    // The block ends the painter before FrameUnused reads and paints the same image. The clip
    // keeps the sample off the two frame columns.
    QPainter p(&glyph.Image());
    p.setClipRect(QRect(1, 0, gw - 2, gh));
    p.drawImage(1, top, reduced->Image());
  }
  FrameUnused(glyph);
  button->GlyphChanged();
}

namespace {

// The setters of one text type's font.
struct FontSetters {
  void (XELOptions::*color)(std::int32_t);
  void (XELOptions::*name)(const std::string&);
  void (XELOptions::*size)(std::int32_t);
  std::array<void (XELOptions::*)(std::uint8_t), 4> styles;  // bold, italic, underline, strike-out
};

// Indexed by text type, so the rows must stay in the order proportional, fixed, book. The four
// style setters are matched by position with the style list in StoreTextFont.
const FontSetters kFontSetters[3] = {
    {&O::SetPropFontColor,
     &O::SetPropFontName,
     &O::SetPropFontSize,
     {&O::SetPropFontBold, &O::SetPropFontItalic, &O::SetPropFontUnderline, &O::SetPropFontStrikeOut}},
    {&O::SetFixFontColor,
     &O::SetFixFontName,
     &O::SetFixFontSize,
     {&O::SetFixFontBold, &O::SetFixFontItalic, &O::SetFixFontUnderline, &O::SetFixFontStrikeOut}},
    {&O::SetBookFontColor,
     &O::SetBookFontName,
     &O::SetBookFontSize,
     {&O::SetBookFontBold, &O::SetBookFontItalic, &O::SetBookFontUnderline, &O::SetBookFontStrikeOut}},
};

}  // namespace

// Writes the font's colour, name, size and four styles into the settings of one text type. Types
// outside 0 to 2 take the nearest row of the table.
void TQV_Main::StoreTextFont(const vcl::TFont& font, std::int32_t textType) {
  const FontSetters& set = kFontSetters[std::clamp(textType, 0, 2)];
  // The lock is a count, not a flag, so this can run inside another locked stretch. It is held
  // over all seven stores so that they can be handed on together by the flush at the end instead
  // of one by one with a half-changed font.
  ++Options.UpdateLock;
  (Options.*set.color)(static_cast<std::int32_t>(font.Color));
  (Options.*set.name)(font.Name.toStdString());
  (Options.*set.size)(font.Size);
  const vcl::TFontStyle styles[] = {vcl::fsBold, vcl::fsItalic, vcl::fsUnderline, vcl::fsStrikeOut};
  for (std::size_t i = 0; i < 4; ++i) (Options.*set.styles[i])((font.Style & styles[i]) != 0 ? 1 : 0);
  // The count is kept from falling below zero, and the flush comes after the release, once this
  // method's own hold is gone.
  if (Options.UpdateLock > 0) --Options.UpdateLock;
  Options.FlushChanges();
}

void TQV_Main::SpeedButtonFontClick(std::int32_t textType) {
  vcl::TFont font = CreateTextFont(textType);
  // For fixed text the dialog is limited to fixed-pitch fonts, unless the box on its page allows
  // any font.
  const bool fixedOnly = textType == 1 && !PanelOptions->CheckBoxFixAnyFonts->Checked();
  // The dialog works on a local copy of the font. If none is installed or the user cancels,
  // nothing has been stored.
  if (!PickFont || !PickFont(font, fixedOnly)) return;
  StoreTextFont(font, textType);
  // A new proportional or book font brings its paragraph interval.
  if (textType == 0) Options.SetPropParagInterval(XELParagIntervalForSize(font.Size));
  // The interval is worked out from the size just picked and replaces whatever was set before.
  // Fixed text has no paragraph interval on its page and gets none here.
  if (textType == 2) Options.SetBookParagInterval(XELParagIntervalForSize(font.Size));
}

// --- Presets and the text-mode button ---------------------------------------------------

void TQV_Main::ApplyPreset(bool book) {
  // Stops changes of the group's index that the program makes itself, in OptionsChanged or
  // ToolButtonDosWinClick, from being stored as a user's choice.
  if (Options.PresetUpdating != 0) return;
  Options.PresetUpdating = 1;
  // Held over the mode and the three format stores, so that the text need not be laid out for a
  // combination that belongs to no preset.
  ++Options.UpdateLock;
  TQV_OptionsPanel& P = *PanelOptions;
  const std::int32_t item = (book ? P.RadioGroupPresetB : P.RadioGroupPresetS)->ItemIndex();
  // An index of -1, no preset selected, stores nothing; the other view's group is still cleared
  // below.
  if (item >= 0 && item <= 2) {
    const XELPresetValues v = XELPresetSettings(book, item);
    if (book) {
      // Choosing a preset of the other view also switches to that view, and the mode is stored
      // only if it really changes.
      if (Options.GetBookMode() == 0) Options.SetBookMode(1);
      Options.SetBookTextFormat(v.textFormat);
      std::int32_t proportional = v.proportional;
      if (proportional < 0) {
        // "Original" takes the kind of the book font itself.
        const QFontInfo info(CreateTextFont(2).ToQFont());
        // QFontInfo describes the font Qt actually uses, which may be a substitute for the one
        // named in the settings. A fixed-pitch result gives 0, any other 1.
        proportional = info.fixedPitch() ? 0 : 1;
      }
      Options.SetBookFontWidth(static_cast<std::uint8_t>(proportional));
      Options.SetBookSpaces(v.spaces);
    } else {
      if (Options.GetBookMode() != 0) Options.SetBookMode(0);
      Options.SetScrollTextFormat(v.textFormat);
      Options.SetScrollFontWidth(static_cast<std::uint8_t>(v.proportional));
      Options.SetScrollSpaces(v.spaces);
    }
  }
  (book ? P.RadioGroupPresetS : P.RadioGroupPresetB)->SetItemIndex(-1);
  // Lowered before the flush, so that an OptionsChanged set off by it can again match the presets
  // and show the result.
  Options.PresetUpdating = 0;
  if (Options.UpdateLock > 0) --Options.UpdateLock;
  Options.FlushChanges();
}

// Either goes back or moves the current view on to its next preset. The starting point is matched
// from the settings, not read from the radio group, which OptionsChanged keeps current only while
// its page is shown.
void TQV_Main::ToolButtonDosWinClick() {
  if (Options.GetToolBarButtonFunction() == 1) {
    ExecuteCommand(kReaderCmdBack);
    return;
  }
  TQV_OptionsPanel& P = *PanelOptions;
  const bool book = Options.GetBookMode() != 0;
  const std::int32_t matched =
      book ? XELMatchPreset(true, Options.GetBookTextFormat(), Options.GetBookFontWidth(), Options.GetBookSpaces())
           : XELMatchPreset(false, Options.GetScrollTextFormat(), Options.GetScrollFontWidth(),
                            Options.GetScrollSpaces());
  (book ? P.RadioGroupPresetS : P.RadioGroupPresetB)->SetItemIndex(-1);
  optpanel::TRadioGroup* g = book ? P.RadioGroupPresetB : P.RadioGroupPresetS;
  // The same item again would fire nothing: clear it first.
  Options.PresetUpdating = 1;
  // Done with PresetUpdating up, so ApplyPreset ignores the cleared index. The flag is down again
  // for the final SetItemIndex, which is the one meant to have the preset applied.
  g->SetItemIndex(-1);
  Options.PresetUpdating = 0;
  g->SetItemIndex(XELNextPreset(matched));
}

// --- Speed steps of the wheel --------------------------------------------------------------

namespace {

// Stores the step's new speed in use (lines or characters per second) and
// flashes the zone of its direction; nothing when the step stays put.
void StepSpeed(TQV_Main& main, std::int32_t direction, std::int32_t (*step)(std::int32_t, std::int32_t)) {
  XELOptions& o = main.Options;
  // The same setting that greys one half of the speed page decides here which speed the wheel
  // changes; the other one keeps its value.
  const bool constant = o.GetConstantSpeed() != 0;
  const std::int32_t s = constant ? o.GetLinesPerSecond() : o.GetCharsPerSecond();
  const std::int32_t n = step(s, direction);
  // An unchanged result, such as at the end of the range, returns before the stopwatch is
  // restarted, so no flash suggests a change that did not happen.
  if (n == s) return;
  if (constant)
    o.SetLinesPerSecond(n);
  else
    o.SetCharsPerSecond(n);
  (direction < 0 ? main.FasterStopwatch : main.SlowerStopwatch).Restart(win::QueryPerformanceCounter());
}

}  // namespace

// Passes the step function to StepSpeed, which does the rest; a negative direction restarts the
// stopwatch for "faster", any other the one for "slower".
void TQV_Main::ChangeSpeedByFactor(std::int32_t direction) {
  StepSpeed(*this, direction, XELSpeedByFactor);
}

// Same path as ChangeSpeedByFactor with another step function, so both obey the same rule for an
// unchanged speed.
void TQV_Main::ChangeSpeedByStep(std::int32_t direction) {
  StepSpeed(*this, direction, XELSpeedByStep);
}
