// The options panel of the main window: opening and closing it, the options
// tree and its pages, the smart hints, scaling, the about picture, and the
// settings block's general and font callbacks that keep the window and the
// visible page in line with the settings.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "TQV_Help.h"
#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TXELScroll.h"
#include "XEL_Image.h"
#include "XEL_LibraryFile.h"
#include "XEL_OptionPages.h"
#include "XEL_StartUp.h"
#include "XEL_Timing.h"
#include "library_ui/windows/TQV_Columns.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_sync.h"
#include "platform/win/win_text.h"

namespace {

// BindOptions stores these texts as language 1 before it builds the tree, and Text() later looks
// them up by key, so a key changed here must change wherever it is asked for. The smart hint texts
// are found through the key that XELSmartHintKey returns.
const struct {
  const char* key;
  const char16_t* text;
} kOptionsEnglish[] = {
    {"SmartHintScroll",
     u"ATTENTION!!!\nBook mode selected, but you are trying to change the settings for scrolling mode.\nYou can change "
     u"mode in the section \"Mode\"."},
    {"SmartHintBook",
     u"ATTENTION!!!\nScroll mode selected, but you are trying to change the settings for book mode.\nYou can change "
     u"mode in the section \"Mode\"."},
    {"SmartHintProp",
     u"ATTENTION!!!\nMonospaced font is selected, but you are trying to change the settings for proportional "
     u"font.\nYou can change font mode in the section \"Mode->Scroll mode\"."},
    {"SmartHintMono",
     u"ATTENTION!!!\nProportional font is selected, but you are trying to change the settings for monospaced "
     u"font.\nYou can change font mode in the section \"Mode->Scroll mode\"."},
    {"SmartHintSpeech",
     u"ATTENTION!!!\nSpeech mode NOT selected, but you are trying to change the settings for speech mode.\nYou can "
     u"change mode in the section \"Mode\"."},
    {"Color_0", u"Background"},
    {"Color_1", u"Text"},
    {"Color_2", u"Heading"},
    {"Color_3", u"First letter"},
    {"Color_4", u"Cursor"},
    {"Color_5", u"Bookmark"},
    {"Color_Tool_Text", u"Text"},
    {"Color_Tool_Time", u"Time"},
    {"Color_Tool_TimeNeg", u"Time Negative"},
    {"Color_Tool_Perc", u"Percent"},
    {"ToolBarButtonA", u"Change Text Mode"},
    {"ToolBarButtonB", u"Back"},
};

// The version the about picture carries.
constexpr char16_t kVersionText[] = u"9.6.5";

QString Text(const vcl::TsiLang& lang, const std::string& key) {
  return QString::fromStdU16String(lang.GetText(key));
}

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}

// The panel stays anchored to the window's lower left corner.
class PanelAnchor : public QObject {
 public:
  // The anchor is made without a parent; BindOptions hands it to the window afterwards, so it goes
  // when the window goes and main_ stays valid for its whole life.
  explicit PanelAnchor(TQV_Main& main) : main_(main) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The panel is placed in window coordinates: a window 700 high and a panel 400 high give a top
    // of 300.
    if (watched == &main_ && event->type() == QEvent::Resize && main_.PanelOptions != nullptr)
      main_.PanelOptions->move(0, main_.height() - main_.PanelOptions->height());
    // A filter sees the event before the window has handled it, so the trace waits for the next
    // turn of the event loop, when the new geometry is in place. Naming the window as context
    // drops the call if the window is gone by then.
    if (watched == &main_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
      QTimer::singleShot(0, &main_, [m = &main_] { m->TracePanelGeometry(); });
    // The event is only watched; returning true would keep the window from handling its own
    // resize.
    return false;
  }

 private:
  TQV_Main& main_;
};

// Smart hints of the controls of the mode-bound pages.
class HintFilter : public QObject {
 public:
  explicit HintFilter(TQV_Main& main) : QObject(&main), main_(main) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The widget test must come before the cast below, since a filter can be given any QObject.
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    QString hint;
    // Without a smart hint the event goes on, and the control shows its ordinary tooltip if it has
    // one.
    if (!main_.GetSmartHint(w, hint)) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), hint, w, QRect(), kSmartHintPause);
    // Consuming the event keeps the control's own tooltip from replacing the hint just shown.
    return true;
  }

 private:
  TQV_Main& main_;
};

}  // namespace

// Wires the panel in a fixed order: the texts first, because the tree reads them; then the panel,
// because the handlers capture its controls; the tree and the hints last, once the pages have
// their controls. The popup menu has to be built before this runs, as its Options item is rewired
// here.
void TQV_Main::BindOptions() {
  for (const auto& t : kOptionsEnglish) siLang1.SetText(t.key, 1, t.text);
  for (const XELOptionNode& n : kOptionNodes) siLang1.SetText(n.key, 1, n.text);
  // The three "Speed" nodes share one key and text.
  PanelOptions = new TQV_OptionsPanel(this);
  TQV_OptionsPanel& P = *PanelOptions;
  // The height is remembered here because OptionsClick sets the panel back to it at each opening;
  // ScaleOptionsPanel keeps it in line with the scale.
  PanelOptionsHeight = P.height();
  // A closed panel is hidden, which keeps the keys and the focus from it as
  // well as disabling it would, while its controls keep their own states.
  P.hide();
  auto* anchor = new PanelAnchor(*this);
  anchor->setParent(this);
  installEventFilter(anchor);

  // Returns false and leaves the colour untouched when the dialog is cancelled, so callers store
  // only on true.
  PickColor = [this](std::uint32_t& color) {
    const QColor c = QColorDialog::getColor(vcl::ToQColor(color), this, QString());
    if (!c.isValid()) return false;
    color = vcl::FromQColor(c);
    return true;
  };
  PickFont = [this](vcl::TFont& font, bool fixedOnly) {
    bool ok = false;
    QFontDialog::FontDialogOptions o = QFontDialog::ScalableFonts | QFontDialog::NonScalableFonts;
    if (fixedOnly) o |= QFontDialog::MonospacedFonts;
    QFont initial(font.Name);
    // A stored size below 8 opens the dialog at 8, the same lower limit the result gets.
    initial.setPointSize(std::max(font.Size, 8));
    initial.setBold((font.Style & vcl::fsBold) != 0);
    initial.setItalic((font.Style & vcl::fsItalic) != 0);
    initial.setUnderline((font.Style & vcl::fsUnderline) != 0);
    initial.setStrikeOut((font.Style & vcl::fsStrikeOut) != 0);
    const QFont chosen = QFontDialog::getFont(&ok, initial, this, QString(), o);
    if (!ok) return false;
    // The name is stored as chosen; sizes start at 8 points.
    font.Name = chosen.family();
    // Qt reports a point size of -1 for a font whose size is set in pixels; the limit turns that
    // into 8 as well.
    font.Size = std::max(chosen.pointSize(), 8);
    // The style is built anew from the four flags, so nothing of the former style survives the
    // choice.
    font.Style = static_cast<vcl::TFontStyles>(
        (chosen.bold() ? vcl::fsBold : 0) | (chosen.italic() ? vcl::fsItalic : 0) |
        (chosen.underline() ? vcl::fsUnderline : 0) | (chosen.strikeOut() ? vcl::fsStrikeOut : 0));
    return true;
  };

  // The panel itself.
  P.PaintBoxCaption->OnPaint = [this](QPainter& p) { PaintBoxCaptionPaint(p); };
  // Closing takes the same way as the menu item, so the tool button's checked state, which
  // OptionsClick reads, changes along with the panel.
  connect(P.BitBtnCloseOpt, &QToolButton::clicked, this, [this] { PopMenuOptions1Click(); });
  P.TreeView->OnChange = [this](vcl::TTreeNode*) { TreeViewChange(); };
  // The about picture is drawn when its page first shows, not at the start.
  P.PaintBoxAbout->OnPaint = [this](QPainter& p) {
    // A width of 0 means the picture is still to be made. ScaleOptionsPanel sets it back to 0 to
    // have the picture drawn for the new size.
    if (AboutImage.Width() == 0) PrepareAboutImage();
    p.drawImage(0, 0, AboutImage.Image());
  };
  connect(P.BitBtnScaleA, &QPushButton::clicked, this, [this] { BitBtnScaleClick(1); });
  connect(P.BitBtnScaleB, &QPushButton::clicked, this, [this] { BitBtnScaleClick(2); });
  connect(P.BitBtnScaleC, &QPushButton::clicked, this, [this] { BitBtnScaleClick(3); });

  // Guarded handlers: each writes one setting unless the page is being filled.
  auto guarded = [this](auto store) { return [this, store] { XELGuardedStore(Options, store); }; };
  // These helpers live only as long as BindOptions, but the handlers they make live on, so the
  // handlers capture the control and the setter by value and never by reference.
  auto group = [&](TQV_OptionsPanel::TRadioGroup* g, auto store) {
    g->OnClick = guarded([g, store] { store(g->ItemIndex()); });
  };
  auto box = [&](vcl::TCheckBox* c, void (XELOptions::*set)(std::uint8_t)) {
    c->OnClick = guarded([this, c, set] { (Options.*set)(c->Checked() ? 1 : 0); });
  };
  using O = XELOptions;
  // Groups written with i == 0 ? 1 : 0 store 1 for their first item; those that pass i store the
  // index itself. The order of the items on the panel is therefore part of what a setting means,
  // and moving an item changes what is stored.
  group(P.RadioGroupSFontWidth, [this](int i) { Options.SetScrollFontWidth(i == 0 ? 1 : 0); });
  group(P.RadioGroupBFontWidth, [this](int i) { Options.SetBookFontWidth(i == 0 ? 1 : 0); });
  group(P.RadioGroupSTextFormating, [this](int i) { Options.SetScrollTextFormat(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupBTextFormating, [this](int i) { Options.SetBookTextFormat(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupSSpaces, [this](int i) { Options.SetScrollSpaces(i == 0 ? 1 : 0); });
  group(P.RadioGroupBSpaces, [this](int i) { Options.SetBookSpaces(i == 0 ? 1 : 0); });
  group(P.RadioGroupSHyphen, [this](int i) { Options.SetScrollHyphenation(i == 0 ? 1 : 0); });
  group(P.RadioGroupBHyphen, [this](int i) { Options.SetBookHyphenation(i == 0 ? 1 : 0); });
  group(P.RadioGroupSAlign, [this](int i) { Options.SetScrollAlignment(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupBAlign, [this](int i) { Options.SetBookAlignment(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupSAntialiasing, [this](int i) { Options.SetScrollAntialiasing(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupBAntialiasing, [this](int i) { Options.SetBookAntialiasing(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupTextMovement, [this](int i) { Options.SetTextMovement(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupScrollMode, [this](int i) { Options.SetScrollMode(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupMouseWheel, [this](int i) { Options.SetMouseWheelAction(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupBiDiMode, [this](int i) {
    Options.SetRightToLeft(i == 1 ? 1 : 0);
    // The open book's record keeps the same direction.
    if (OpenBook.IsOpen() && OpenBook.record != nullptr && OpenBook.record->rightToLeft != (i == 1)) {
      OpenBook.record->rightToLeft = i == 1;
      // Marked only on a real change of direction, so choosing the same item again leaves the
      // book's record unmodified.
      OpenBook.record->modified = true;
    }
  });
  group(P.RadioGroupNegativeTime, [this](int i) { Options.SetClockMode(static_cast<std::uint8_t>(i)); });
  group(P.RadioGroupTextSelection, [this](int i) {
    Options.SetMouseClickAction(static_cast<std::uint8_t>(i));
    // A flag left on would make the pointer change the speed as soon as the speed action was
    // chosen again, before any click.
    if (Options.GetMouseClickAction() != kClickSpeed) SpeedDragFlag = false;
  });
  group(P.RadioGroupTeleA, [this](int i) { Options.SetTeleprompterMainMonitor(i); });
  group(P.RadioGroupTeleB, [this](int i) { Options.SetTeleprompterSecondMonitor(i); });
  group(P.RadioGroupToolBarButton, [this](int i) { Options.SetToolBarButtonFunction(i == 1 ? 1 : 0); });
  group(P.RadioGroupSleep, [this](int i) { Options.SetDisableScreensaver(i == 1 ? 1 : 0); });
  group(P.RadioGroupColorCorrection, [this](int i) { Options.SetColorCorrection(i); });
  // Priority: every notification follows, so the gated controls of the page
  // are enabled or disabled at once.
  P.RadioGroupSearchMode->OnClick = [this] {
    // When the guard refuses the store there is nothing to announce, and the notification is left
    // out too.
    if (!XELGuardedStore(Options, [this] {
          Options.SetQualityPriority(PanelOptions->RadioGroupSearchMode->ItemIndex() == 0 ? 1 : 0);
        }))
      return;
    Options.NotifyAll();
  };
  box(P.CheckBoxFixAnyFonts, &O::SetFixAnyFonts);
  box(P.CheckBoxTextCrop, &O::SetTextCrop);
  box(P.CheckBoxDisableStyles, &O::SetDisableStyles);
  box(P.CheckBoxScrolltheTitle, &O::SetScrollTitle);
  box(P.CheckBoxHideToolBar, &O::SetHideToolBar);
  box(P.CheckBoxConfirmations, &O::SetConfirmations);
  box(P.CheckBoxFocus, &O::SetWatchFocus);
  box(P.CheckBoxSkipScrollFrames, &O::SetSkipScrollFrames);
  box(P.CheckBoxClock24, &O::SetClock24);
  box(P.CheckBoxHQScale, &O::SetHQScale);
  // Box i of CheckBoxTB gets setter i, so this list has to keep the order in which the panel
  // creates its boxes.
  const std::array<void (XELOptions::*)(std::uint8_t), 14> tb = {
      &O::SetToolBarShowFileName,    &O::SetToolBarShowBookFileName,   &O::SetToolBarShowAuthor,
      &O::SetToolBarShowTitle,       &O::SetToolBarShowCategory,       &O::SetToolBarShowSeries,
      &O::SetToolBarShowCollection,  &O::SetToolBarShowSourceFileSize, &O::SetToolBarShowBookSize,
      &O::SetToolBarShowLetterCount, &O::SetToolBarShowCompression,    &O::SetToolBarShowLanguage,
      &O::SetToolBarShowCreatedBy,   &O::SetToolBarShowComments};
  for (std::size_t i = 0; i < tb.size(); ++i) box(P.CheckBoxTB[i], tb[i]);

  auto radio = [&](TQV_OptionsPanel::TRadioButton* r, auto store) { r->OnClick = guarded(store); };
  radio(P.RadioButtonConst, [this] { Options.SetConstantSpeed(1); });
  radio(P.RadioButtonVar, [this] { Options.SetConstantSpeed(0); });
  // The button's index is the stored value; it is captured by value because the loop variable is
  // gone when the handler runs.
  for (std::uint8_t i = 0; i < 5; ++i) radio(P.RadioButtonAntiFlicker[i], [this, i] { Options.SetAntiFlicker(i); });
  for (std::uint8_t i = 0; i < 4; ++i) radio(P.RadioButtonSuperScroll[i], [this, i] { Options.SetSuperScroll(i); });
  radio(P.RadioButtonTimeHigh, [this] { Options.SetTimerMode(0); });
  radio(P.RadioButtonTimeEco, [this] { Options.SetTimerMode(1); });
  // The mode buttons store the view, then the reading mode.
  for (std::uint8_t i = 0; i < 7; ++i)
    radio(P.RadioButtonModeS[i], [this, i] {
      Options.SetBookMode(0);
      Options.SetReadingMode(i);
    });
  // The book view offers only modes 1, 3 and 4, while the scroll view offers 0 to 6. Mode 3 exists
  // in both, so the reading mode alone doesn't tell which button is meant and BookMode has to be
  // stored with it.
  const std::pair<TQV_OptionsPanel::TRadioButton*, std::uint8_t> bookModes[] = {
      {P.RadioButtonModeB1, 1}, {P.RadioButtonModeB3, 3}, {P.RadioButtonModeB4, 4}};
  for (const auto& [button, mode] : bookModes)
    radio(button, [this, m = mode] {
      Options.SetBookMode(1);
      Options.SetReadingMode(m);
    });

  // Number boxes of the table.
  const std::pair<TQV_OptionsPanel::TEdit*, const char*> numbers[] = {
      {P.EditLinesPerSec, "EditLinesPerSec"},
      {P.EditCharsPerSec, "EditCharsPerSec"},
      {P.EditCharsPerSecImage, "EditCharsPerSecImage"},
      {P.EditMaxScrollSpeed, "EditMaxScrollSpeed"},
      {P.EditMultiScrollSpeed, "EditMultiScrollSpeed"},
      {P.EditPropMargins, "EditPropMargins"},
      {P.EditFixMargins, "EditFixMargins"},
      {P.EditPropInterval, "EditPropInterval"},
      {P.EditFixInterval, "EditFixInterval"},
      {P.EditBookInterval, "EditBookInterval"},
      {P.EditPropKerning, "EditPropKerning"},
      {P.EditBookKerning, "EditBookKerning"},
      {P.EditFixKerning, "EditFixKerning"},
      {P.EditPropParagInterval, "EditPropParagInterval"},
      {P.EditBookParagInterval, "EditBookParagInterval"},
      {P.EditFixFirstLineIndent, "EditFixFirstLineIndent"},
      {P.EditBookFirstLineIndent, "EditBookFirstLineIndent"},
  };
  for (const auto& [edit, name] : numbers) {
    // The rule is looked up once by name and used through the pointer at each change. Every name
    // in the list above needs an entry among the number edit rules, since the handler dereferences
    // the pointer without a test.
    const XELNumberEdit* rule = XELFindNumberEdit(name);
    edit->OnChange = guarded([this, e = edit, rule] { XELApplyNumberEdit(Options, *rule, U16(e->text())); });
  }
  P.EditPropFirstLineIndent->OnChange = guarded([this] {
    // The fallback of -1 lies outside 0..32, so a text that is no number leaves the setting alone,
    // just as 40 does.
    const std::int32_t v = XELParseEditInt(U16(PanelOptions->EditPropFirstLineIndent->text()), -1);
    if (v >= 0 && v <= 32) Options.SetPropFirstLineIndent(v);
  });
  P.EditImageUpScale->OnChange = [this] { EditImageUpScaleChange(PanelOptions->EditImageUpScale->text()); };

  // Caches and the open book's compression.
  connect(P.ComboBoxCacheSize, QOverload<int>::of(&QComboBox::activated), this,
          [this](int i) { XELGuardedStore(Options, [this, i] { Options.SetCacheSize(i >= 0 && i <= 15 ? i : 0); }); });
  // The activated signal comes only from a choice by the user, so filling the box from the
  // settings doesn't reach this handler. An index outside 0..8 is stored as 3.
  connect(P.ComboBoxDiskCache, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
    XELGuardedStore(Options, [this, i] { Options.SetDiskCache(i >= 0 && i <= 8 ? i : 3); });
    // Books opened from now on use the new size.
    if (Library != nullptr) Library->diskCacheBytes = static_cast<std::int32_t>(Options.GetDiskCacheBytes());
  });
  // The levels are named as in the library options, in the interface language.
  TQV_Columns::SetItemTexts(ComboBoxCompressionCurrent, TQV_Columns::CompressionLevelItems());
  // Another level rewrites the open book with it; the library's list then
  // shows the new size and compression.
  connect(ComboBoxCompressionCurrent, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int level) {
    // Unlike activated, currentIndexChanged also fires when the program sets the box. Comparing
    // with the book's present level keeps such a change from rewriting the whole book, and the
    // range test drops the -1 that an emptied box reports.
    const bool stored = XELGuardedStore(Options, [this, level] {
      if (level >= 0 && level <= 9 && OpenBook.IsOpen() && level != OpenBook.CompressionLevel())
        ResaveBook(OpenBook.record, level, true);
    });
    if (stored && QV_Library != nullptr) QV_Library->RefreshCurrentNode();
  });
  // The box is a member of the window and not of the panel, so it is moved onto the book page
  // here.
  ComboBoxCompressionCurrent->setParent(P.QV_TabSheetBook);
  // In line with the fields above, right of their captions.
  ComboBoxCompressionCurrent->setGeometry(140, 8 + 7 * 26, 160, 22);
  // Qt hides a widget when its parent changes, so without this call the box would stay invisible.
  ComboBoxCompressionCurrent->show();

  // Presets and colour correction.
  P.RadioGroupPresetS->OnClick = [this] { ApplyPreset(false); };
  P.RadioGroupPresetB->OnClick = [this] { ApplyPreset(true); };
  // Each of the three corrections has a slider and a number box, and both go to methods of their
  // own without the guarded wrapper used above.
  connect(P.TrackBarBrightness, &QSlider::valueChanged, this, [this](int v) { TrackBarBrightnessChange(v); });
  connect(P.TrackBarContrast, &QSlider::valueChanged, this, [this](int v) { TrackBarContrastChange(v); });
  connect(P.TrackBarGamma, &QSlider::valueChanged, this, [this](int v) { TrackBarGammaChange(v); });
  P.EditBrightness->OnChange = [this] { EditBrightnessChange(PanelOptions->EditBrightness->text()); };
  P.EditContrast->OnChange = [this] { EditContrastChange(PanelOptions->EditContrast->text()); };
  P.EditGamma->OnChange = [this] { EditGammaChange(PanelOptions->EditGamma->text()); };

  // Fonts and colours.
  P.SpeedButtonProp->OnClick = [this] { SpeedButtonFontClick(0); };
  // The argument is the number of the font: 0, 1 and 2 in the order of these three buttons.
  P.SpeedButtonFix->OnClick = [this] { SpeedButtonFontClick(1); };
  P.SpeedButtonBook->OnClick = [this] { SpeedButtonFontClick(2); };
  // Makes a handler from a getter and setter pair. The settings keep colours as signed numbers and
  // the dialog takes unsigned ones; the casts carry the bits over unchanged.
  auto colour = [this](TQV_OptionsPanel::TSpeedButton* b, std::int32_t (XELOptions::*get)() const,
                       void (XELOptions::*set)(std::int32_t)) {
    b->OnClick = [this, get, set] {
      std::uint32_t c = static_cast<std::uint32_t>((Options.*get)());
      // An empty PickColor or a cancelled dialog both skip the setter, so the setting isn't
      // written at all.
      if (PickColor && PickColor(c)) (Options.*set)(static_cast<std::int32_t>(c));
    };
  };
  colour(P.SpeedButtonPropBackColor, &O::GetPropBackColor, &O::SetPropBackColor);
  colour(P.SpeedButtonPropFontColor, &O::GetPropFontColor, &O::SetPropFontColor);
  colour(P.SpeedButtonPropFontColorHeader, &O::GetPropFontColorHeader, &O::SetPropFontColorHeader);
  colour(P.SpeedButtonPropFontColorFirstLetter, &O::GetPropFontColorFirstLetter, &O::SetPropFontColorFirstLetter);
  colour(P.SpeedButtonPropBackColorSelected, &O::GetPropBackColorSelected, &O::SetPropBackColorSelected);
  colour(P.SpeedButtonFixBackColor, &O::GetFixBackColor, &O::SetFixBackColor);
  colour(P.SpeedButtonFixFontColor, &O::GetFixFontColor, &O::SetFixFontColor);
  colour(P.SpeedButtonFixFontColorHeader, &O::GetFixFontColorHeader, &O::SetFixFontColorHeader);
  colour(P.SpeedButtonFixFontColorFirstLetter, &O::GetFixFontColorFirstLetter, &O::SetFixFontColorFirstLetter);
  colour(P.SpeedButtonFixBackColorSelected, &O::GetFixBackColorSelected, &O::SetFixBackColorSelected);
  colour(P.SpeedButtonBookFontColor, &O::GetBookFontColor, &O::SetBookFontColor);
  colour(P.SpeedButtonBookFontColorHeader, &O::GetBookFontColorHeader, &O::SetBookFontColorHeader);
  colour(P.SpeedButtonBookFontColorFirstLetter, &O::GetBookFontColorFirstLetter, &O::SetBookFontColorFirstLetter);
  colour(P.SpeedButtonBookBackColorSelected, &O::GetBookBackColorSelected, &O::SetBookBackColorSelected);

  // The menu's "Options" item moves the tool button as a click on it would.
  if (PopupMenu1 != nullptr)
    for (QAction* a : PopupMenu1->actions())
      if (a->objectName() == QStringLiteral("PopMenuOptions1")) {
        // BuildPopupMenu has already tied this item to RunChromeCommand; without the disconnect
        // one click would run both. That method also clears the menu and makes new actions, so
        // running it again would lose the connection made here.
        disconnect(a, &QAction::triggered, this, nullptr);
        connect(a, &QAction::triggered, this, [this] { PopMenuOptions1Click(); });
      }

  // The settings block's callbacks.
  Options.OnGeneralChange = [this](bool value) { OptionsChanged(value); };
  Options.OnPropLayoutChange = [this](bool value) { PropFontChanged(value); };
  Options.OnFixLayoutChange = [this](bool value) { FixFontChanged(value); };
  Options.OnBookLayoutChange = [this](bool value) { BookFontChanged(value); };

  // Another interface language: the tree takes its texts again, on the same page.
  auto languageChanged = siLang1.OnLanguageChanged;
  // The handler installed earlier is kept as a copy and runs first, so whoever set it still hears
  // of a new language; it may be empty, hence the test.
  siLang1.OnLanguageChanged = [this, languageChanged] {
    if (languageChanged) languageChanged();
    TQV_Columns::SetItemTexts(ComboBoxCompressionCurrent, TQV_Columns::CompressionLevelItems());
    BuildOptionsTree();
  };

  BuildOptionsTree();
  // The hint filters go onto the controls present at this moment, so this call follows all the
  // changes to the pages.
  EnableOptionPageHints();
}

// --- Opening, closing, tree -----------------------------------------------------

void TQV_Main::PopMenuOptions1Click() {
  // In Qt, setChecked doesn't emit clicked, so the button is flipped first and OptionsClick is
  // then called by hand.
  if (ToolButton3 != nullptr) ToolButton3->setChecked(!ToolButton3->isChecked());
  OptionsClick();
}

// The tool button's checked state decides, not the panel's visibility: callers must set the button
// before the call. Without a tool button the panel is hidden.
void TQV_Main::OptionsClick() {
  TQV_OptionsPanel& P = *PanelOptions;
  if (ToolButton3 != nullptr && ToolButton3->isChecked()) {
    // The full height is restored before scaling because the fit is worked out from the panel's
    // present height, and set again afterwards because scaling changes PanelOptionsHeight.
    P.resize(P.width(), PanelOptionsHeight);
    // A stored scale outside 1..3 is brought to the nearest end: 0 becomes 1 and 7 becomes 3.
    ScaleOptionsPanel(std::clamp(Options.GetOptionsScale(), 1, 3));
    P.resize(P.width(), PanelOptionsHeight);
    P.move(0, height() - P.height());
    P.show();
    P.raise();
    // The page shows the settings as they are now.
    Options.NotifyAllButRelayout();
  } else {
    P.hide();
  }
  TracePanelGeometry();
  // Opening and closing both give the focus back to the reading surface, so keys go to the text
  // again.
  if (Scroll != nullptr) Scroll->setFocus();
  InvalidateView();
}

// Fills the tree in the current language and selects the same node as before. The page on show
// isn't touched, because TreeViewChange ignores the selection changes made here.
void TQV_Main::BuildOptionsTree() {
  vcl::TTreeView& tree = *PanelOptions->TreeView;
  // Clearing and selecting report changes of their own; the flag makes TreeViewChange return at
  // once until the tree is whole again.
  OptionsTreeUpdating = true;
  // The selection is kept as a node number, since Clear destroys the nodes themselves. With
  // nothing selected, as at the first filling, node 0 is taken.
  std::int32_t selected = 0;
  if (tree.Selected() != nullptr)
    selected = XELOptionNodeNumber(reinterpret_cast<std::intptr_t>(tree.Selected()->Data));
  tree.BeginUpdate();
  tree.Clear();
  std::array<vcl::TTreeNode*, kOptionNodeCount> nodes{};
  for (const XELOptionNode& n : kOptionNodes) {
    // A parent is found only if it was added earlier, so kOptionNodes has to list each parent
    // before its children; otherwise the child would be added with no parent.
    vcl::TTreeNode* parent = n.parent >= 0 ? nodes[static_cast<std::size_t>(n.parent)] : nullptr;
    // Data holds a plain number, the base plus the node's number, and not an address.
    // XELOptionNodeNumber turns it back wherever a node is read.
    nodes[static_cast<std::size_t>(n.number)] =
        tree.AddChild(parent, Text(siLang1, n.key),
                      reinterpret_cast<void*>(static_cast<std::intptr_t>(kOptionNodeDataBase + n.number)));
  }
  tree.SetSelected(nodes[static_cast<std::size_t>(selected)]);
  for (vcl::TTreeNode* n : nodes) tree.Expand(n);
  tree.EndUpdate();
  tree.expandAll();
  OptionsTreeUpdating = false;
}

// Shows the page of the selected node. The node number is also the index into OptionPages, so the
// table of nodes and the list of pages have to stay in the same order.
void TQV_Main::TreeViewChange() {
  if (OptionsTreeUpdating) return;
  OptionsTreeUpdating = true;
  vcl::TTreeNode* node = PanelOptions->TreeView->Selected();
  // With no node selected the first page is shown.
  const std::int32_t n = node != nullptr ? XELOptionNodeNumber(reinterpret_cast<std::intptr_t>(node->Data)) : 0;
  // The former value is put back instead of 0, so a caller that was already updating the controls
  // keeps its guard.
  const std::uint8_t was = Options.ControlsUpdating;
  Options.ControlsUpdating = 1;
  PanelOptions->QV_PageControl->setCurrentWidget(PanelOptions->OptionPages[static_cast<std::size_t>(n)]);
  Options.ControlsUpdating = was;
  // Runs after the page has changed and the flag is restored, so the controls of the new page show
  // the present settings.
  Options.NotifyAllButRelayout();
  // Node 21 opens the help as well as its page. KeepFocus is on only for the length of this call,
  // so help opened elsewhere isn't affected.
  if (n == 21) {
    TQV_Help::KeepFocus = true;
    AppHelp(XELHelpTopic::Contents);
    TQV_Help::KeepFocus = false;
  }
  OptionsTreeUpdating = false;
  TracePanelGeometry();
}

void TQV_Main::TracePanelGeometry() {
  // Where the Options button, the tree's nodes and the shown page's
  // controls are on the screen, for the end-to-end tests that click them
  // (the start-up trace, written only when asked for).
  if (std::getenv("XEL_TRACE_FILE") == nullptr) return;
  // Writes one line with a name, the screen position and the size: a 24 by 24 button at (120, 40)
  // gives "options button Options 120 40 24 24". The rectangle must be in the coordinates of w,
  // because w does the mapping to the screen.
  auto line = [](const std::string& what, QWidget* w, const QRect& local) {
    const QPoint at = w->mapToGlobal(local.topLeft());
    XELStartTrace("options " + what + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(local.width()) + " " + std::to_string(local.height()));
  };
  if (ToolButton3 != nullptr && ToolButton3->isVisible()) line("button Options", ToolButton3, ToolButton3->rect());
  if (ToolButtonDosWin != nullptr && ToolButtonDosWin->isVisible())
    line("button TextMode", ToolButtonDosWin, ToolButtonDosWin->rect());
  if (ToolButton2 != nullptr && ToolButton2->isVisible()) line("button AddBookmark", ToolButton2, ToolButton2->rect());
  TQV_OptionsPanel& P = *PanelOptions;
  // A closed panel gives a single line; the controls on its pages can't be clicked then.
  if (!P.isVisible()) {
    XELStartTrace("options closed");
    return;
  }
  // Walks the tree with a stack of its own instead of recursion. Children are taken from the back,
  // so the lines come out with the last child first and a reader must go by node number, not by
  // order.
  std::vector<vcl::TTreeNode*> stack{&P.TreeView->Items()};
  while (!stack.empty()) {
    vcl::TTreeNode* n = stack.back();
    stack.pop_back();
    for (int i = 0; i < n->Count(); ++i) stack.push_back(n->Item(i));
    // The root only holds the top nodes and has no row of its own.
    if (n == &P.TreeView->Items()) continue;
    // Qt gives an invalid rectangle for a row that isn't visible, such as one under a collapsed
    // node. Valid ones are relative to the viewport, not to the tree widget, so the viewport is
    // passed for the mapping.
    const QRect r = P.TreeView->visualRect(P.TreeView->IndexOf(n));
    if (r.isValid())
      line("node " + std::to_string(XELOptionNodeNumber(reinterpret_cast<std::intptr_t>(n->Data))),
           P.TreeView->viewport(), r);
  }
  QWidget* page = P.ActivePage();
  XELStartTrace("options page " + page->objectName().toStdString());
  // Names starting with "qt_" belong to the inner parts of Qt's widgets and are left out. A
  // control inside a radio group is written as group, dot and name, which keeps equal names in two
  // groups apart.
  for (QWidget* w : page->findChildren<QWidget*>())
    if (w->isVisible() && !w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
      line("control " +
               (qobject_cast<optpanel::TRadioGroup*>(w->parentWidget()) != nullptr
                    ? w->parentWidget()->objectName().toStdString() + "."
                    : std::string()) +
               w->objectName().toStdString(),
           w, w->rect());
}

void TQV_Main::PaintBoxCaptionPaint(QPainter& painter) {
  const int w = PanelOptions->PaintBoxCaption->width(), h = PanelOptions->PaintBoxCaption->height();
  // An image without width or height would be null, and there would be nothing to paint into.
  if (w <= 0 || h <= 0) return;
  QImage bar(w, h, QImage::Format_RGB32);
  const std::uint32_t a = XELColorToRGB(0x80000002u), b = XELColorToRGB(0x8000001Bu);
  // The gradient runs sideways, so its colour is computed once per column and repeated down the
  // rows.
  for (int c = 0; c < w; ++c) {
    const std::uint32_t v = XELCaptionGradient(a, b, c, w);
    // The value has red in its lowest byte and blue in the third, the reverse of QRgb: 0xFF8040 is
    // red 0x40, green 0x80 and blue 0xFF. Copying it straight would swap red and blue.
    const QRgb rgb =
        qRgb(static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v >> 16 & 0xFF));
    for (int y = 0; y < h; ++y) bar.setPixel(c, y, rgb);
  }
  painter.drawImage(0, 0, bar);
}

// --- Smart hints ------------------------------------------------------------------

namespace {

// Which hint group a page belongs to.
XELHintPage HintPageOf(const TQV_OptionsPanel& P, const QWidget* page) {
  // Pages are told apart by their pointers. One that isn't listed falls through to None and gets
  // no hints, so a new page tied to a mode has to be added here.
  if (page == P.QV_TabSheetFontProp) return XELHintPage::ScrollProp;
  if (page == P.QV_TabSheetFontFix) return XELHintPage::ScrollFix;
  if (page == P.QV_TabSheetScrollFormat || page == P.QV_TabSheetScrollScroll || page == P.QV_TabSheetScrollSkin)
    return XELHintPage::ScrollOther;
  if (page == P.QV_TabSheetBookFormat || page == P.QV_TabSheetFontBook || page == P.QV_TabSheetBookSkin)
    return XELHintPage::Book;
  if (page == P.QV_TabSheetSpeech || page == P.QV_TabSheetSpeechSpeed || page == P.QV_TabSheetSpeechDict)
    return XELHintPage::Speech;
  return XELHintPage::None;
}

}  // namespace

void TQV_Main::EnableOptionPageHints() {
  // One filter serves all the pages; it keeps no state per control and belongs to the window.
  auto* filter = new HintFilter(*this);
  for (QWidget* page : PanelOptions->OptionPages) {
    if (HintPageOf(*PanelOptions, page) == XELHintPage::None) continue;
    page->installEventFilter(filter);
    // A tooltip event goes first to the control under the pointer, so the controls need the filter
    // as well as their page. The search takes in nested children, but a control created later
    // isn't covered.
    for (QWidget* w : page->findChildren<QWidget*>()) w->installEventFilter(filter);
  }
}

// Finds the page by walking up from the control to the first parent with a hint group, then lets
// the current modes decide. The hint is written only when the result is true.
bool TQV_Main::GetSmartHint(QWidget* control, QString& hint) {
  XELHintPage kind = XELHintPage::None;
  for (QWidget* w = control; w != nullptr && kind == XELHintPage::None; w = w->parentWidget())
    kind = HintPageOf(*PanelOptions, w);
  if (kind == XELHintPage::None) return false;
  const std::string key =
      XELSmartHintKey(kind, Options.GetBookMode() != 0, Options.GetScrollFontWidth() == 1, Options.GetReadingMode());
  // An empty key means that the page has no warning for the present modes.
  if (key.empty()) return false;
  hint = Text(siLang1, key);
  return true;
}

// --- Scaling and the about picture ---------------------------------------------------

void TQV_Main::ScaleOptionsPanel(std::int32_t factor) {
  TQV_OptionsPanel& P = *PanelOptions;
  // The factor asked for is absolute, while the controls carry the scale applied last, so each
  // change goes from s to n and not from 1.
  const std::int32_t s = OptionsScaleApplied;
  const std::int32_t h = P.height() > 0 ? P.height() : PanelOptionsHeight;
  // The fit also takes the window's size, so n can differ from the factor asked for; everything
  // below works with n.
  const std::int32_t n = XELFitOptionsScale(factor, s, P.width(), h, width(), height());
  if (n == s) return;
  ScaleControlTree(&P, n, s);
  QFont f = P.font();
  // Dividing before multiplying goes back to the size at scale 1: 24 pixels at scale 2 become 3 *
  // (24 / 2) = 36 at scale 3.
  f.setPixelSize(n * (f.pixelSize() / s));
  P.setFont(f);
  PanelOptionsHeight = n * (PanelOptionsHeight / s);
  // Recorded only after the whole tree has been scaled, since the calls above still need the old
  // scale as divisor.
  OptionsScaleApplied = n;
  // The about picture is made again at the new size when it next paints.
  AboutImage.SetSize(0, 0);
  P.PaintBoxAbout->update();
  // Swatches and previews are painted again at their new sizes.
  Options.NotifyAllButRelayout();
}

void TQV_Main::ScaleControlTree(QWidget* control, std::int32_t a, std::int32_t b) {
  // The division comes first: a length of 25 becomes 50 at scale 2, then 3 * (50 / 2) = 75 at
  // scale 3. Lengths that are multiples of b lose nothing, while 51 at scale 2 would also give 75.
  auto scale = [a, b](int length) { return a * (length / b); };
  auto self = [&] {
    const QRect g = control->geometry();
    const int w = scale(g.width()), h = scale(g.height());
    // The panel keeps to the window's lower left corner instead of having its position scaled.
    if (control == PanelOptions) {
      control->setGeometry(0, height() - h, w, h);
    } else if (!(control->parentWidget() != nullptr && control->parentWidget() == PanelOptions->QV_PageControl)) {
      // Pages are placed by the page control itself.
      control->setGeometry(scale(g.left()), scale(g.top()), w, h);
    }
    // A speed button's picture has a size of its own and has to grow along with the button; the
    // icon size follows the picture.
    if (auto* sb = qobject_cast<optpanel::TSpeedButton*>(control)) {
      sb->Glyph.SetSize(scale(sb->Glyph.Width()), scale(sb->Glyph.Height()));
      sb->setIconSize(QSize(sb->Glyph.Width(), sb->Glyph.Height()));
    }
  };
  // Only the controls of the panel; the inner parts of Qt's own widgets
  // follow their owners.
  auto ours = [](QWidget* w) {
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_"));
  };
  std::vector<QWidget*> children;
  // Only these kinds are searched for children: the panel, the page control, its pages, group
  // boxes and up-down controls. A new kind of container has to be added here, or what it holds
  // keeps its old size.
  const bool container = control == PanelOptions || control == PanelOptions->QV_PageControl ||
                         control->parentWidget() == PanelOptions->QV_PageControl ||
                         qobject_cast<QGroupBox*>(control) != nullptr || qobject_cast<optpanel::TUpDown*>(control);
  if (container)
    for (QObject* o : control->children())
      if (o->isWidgetType() && ours(static_cast<QWidget*>(o))) children.push_back(static_cast<QWidget*>(o));
  // When growing, the parent is resized before its children, and when shrinking after them, so the
  // children have room in their parent throughout. With a equal to b nothing is changed.
  if (a > b) self();
  for (QWidget* c : children) ScaleControlTree(c, a, b);
  if (a < b) self();
}

// Stores the factor asked for, even if a smaller one was applied. OptionsClick starts from the
// stored value, so the wish is tried again at the next opening, perhaps in a larger window.
void TQV_Main::BitBtnScaleClick(std::int32_t factor) {
  ScaleOptionsPanel(factor);
  Options.SetOptionsScale(factor);
  vcl::ProcessMessages();
}

// Called by the about page's paint handler when AboutImage has no width. It draws at the fixed
// size of 264 by 136 and fits the result to the paint box afterwards.
void TQV_Main::PrepareAboutImage() {
  // The about picture: the program's name on a soft gradient, and the
  // version at (177, 57).
  vcl::TBitmap picture(264, 136, vcl::pf24bit);
  {
    // The painter has a block of its own so that it ends before the canvas starts drawing on the
    // same image.
    QPainter p(&picture.Image());
    QLinearGradient g(0, 0, 0, 136);
    g.setColorAt(0, QColor(0x2E, 0x4A, 0x7A));
    g.setColorAt(1, QColor(0x9C, 0xB8, 0xD8));
    p.fillRect(QRect(0, 0, 264, 136), g);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(8, 10, 248, 40), Qt::AlignLeft | Qt::TextWordWrap, QStringLiteral("Velloquintarium Professional"));
  }
  vcl::TCanvas& canvas = picture.Canvas();
  // A clear brush leaves the gradient visible behind the version text.
  canvas.Brush.Style = vcl::bsClear;
  canvas.Font = vcl::TFont();
  canvas.Font.Color = vcl::clBlack;
  canvas.TextOut(177, 57, kVersionText);
  const QSize box = PanelOptions->PaintBoxAbout->size();
  AboutImage.SetSize(picture.Width(), picture.Height());
  // A deep copy, so the pixels no longer depend on the local bitmap, which goes at the end of this
  // method.
  AboutImage.Image() = picture.Image().copy();
  // Resampling is needed only when the box differs from 264 by 136, as after a change of scale.
  if (box.width() != picture.Width() || box.height() != picture.Height()) {
    vcl::TBitmap scaled(box.width(), box.height(), vcl::pf24bit);
    // The resampler refuses sides under 4 pixels: the unscaled picture stays.
    if (XELImage::ResampleBitmap(picture, scaled) == 0) AboutImage.Image() = scaled.Image().copy();
  }
}
