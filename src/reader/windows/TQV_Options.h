// The options panel of the main window: a caption bar, the options tree on
// the left and one page of settings on the right. The controls behave as the
// class library's do: setting a radio group's item or an edit's text from
// code fires its event like a click or a keystroke, which is why every
// handler of the pages is guarded by XELOptions::ControlsUpdating.
#pragma once
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "XEL_OptionPages.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/vcl/vcl_treeview.h"

class QComboBox;
class QPushButton;

namespace optpanel {

// A group of radio buttons with one item index (-1: none). Setting the
// index from code fires OnClick when it changes, as a click would.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& caption, const std::vector<QString>& items, QWidget* parent);
  std::int32_t ItemIndex() const { return index_; }
  void SetItemIndex(std::int32_t index);
  std::int32_t Count() const { return static_cast<std::int32_t>(buttons_.size()); }
  QRadioButton* Button(std::int32_t i) const { return buttons_[static_cast<std::size_t>(i)]; }
  std::function<void()> OnClick;

 private:
  std::vector<QRadioButton*> buttons_;
  std::int32_t index_ = -1;
};

// A radio button whose OnClick fires when it becomes checked, from code too.
class TRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  TRadioButton(const QString& text, QWidget* parent);
  // Checks it (and unchecks the others of its parent) without an event
  // when it is already checked.
  void SetChecked(bool checked);
  std::function<void()> OnClick;
};

// An edit box whose OnChange fires for every change of its text, typed or
// set from code.
class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent);
  std::function<void()> OnChange;
  // Sets the text only when it differs, so that the caret of a box being
  // typed in stays where it is.
  void SetTextIfDiffers(const QString& text);
};

// The two arrows beside a number box: each click writes the box's value
// plus or minus one, kept within the limits.
class TUpDown : public QWidget {
  Q_OBJECT
 public:
  TUpDown(TEdit* associate, std::int32_t min, std::int32_t max, QWidget* parent);
  std::int32_t Min, Max;
  void Step(std::int32_t delta);

 private:
  TEdit* associate_;
};

// A flat button that shows a 24-bit glyph picture (colour swatches and font
// previews are painted into it).
class TSpeedButton : public QToolButton {
  Q_OBJECT
 public:
  TSpeedButton(std::int32_t glyphWidth, std::int32_t glyphHeight, QWidget* parent);
  vcl::TBitmap Glyph;
  // Shows the glyph as painted; its lower-left pixel's colour is taken as
  // transparent, as the class library draws speed-button glyphs.
  void GlyphChanged();
  std::function<void()> OnClick;
};

// A box painted by a callback (the caption bar, the about picture).
class TPaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit TPaintBox(QWidget* parent) : QWidget(parent) {}
  std::function<void(QPainter&)> OnPaint;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace optpanel

// The panel and every control on it, by the names the handlers use.
class TQV_OptionsPanel : public QWidget {
  Q_OBJECT
 public:
  using TRadioGroup = optpanel::TRadioGroup;
  using TRadioButton = optpanel::TRadioButton;
  using TEdit = optpanel::TEdit;
  using TUpDown = optpanel::TUpDown;
  using TSpeedButton = optpanel::TSpeedButton;
  using TPaintBox = optpanel::TPaintBox;

  explicit TQV_OptionsPanel(QWidget* parent);

  // The size the panel is designed at (factor 1).
  static constexpr int kDesignedWidth = 640;
  static constexpr int kDesignedHeight = 340;
  static constexpr int kTreeWidth = 178;

  TPaintBox* PaintBoxCaption = nullptr;
  QToolButton* BitBtnCloseOpt = nullptr;
  vcl::TTreeView* TreeView = nullptr;
  QStackedWidget* QV_PageControl = nullptr;
  // Pages by node number (the three "Speed" nodes of scroll and book mode
  // share one page); a page is a child of the page control.
  std::array<QWidget*, kOptionNodeCount> OptionPages{};
  QWidget *QV_TabSheetBook, *QV_TabSheetSetup, *QV_TabSheetModeNew, *QV_TabSheetScrollFormat, *QV_TabSheetScrollScroll,
      *QV_TabSheetSpeed, *QV_TabSheetFontProp, *QV_TabSheetFontFix, *QV_TabSheetBookFormat, *QV_TabSheetFontBook,
      *QV_TabSheetBookSkin, *QV_TabSheetColor, *QV_TabSheetSpeech, *QV_TabSheetSpeechSpeed, *QV_TabSheetSpeechDict,
      *QV_TabSheetCursor, *QV_TabSheetToolBar, *QV_TabSheetOptions, *QV_TabSheetAlarm, *QV_TabSheetTele,
      *QV_TabSheetAbout, *QV_TabSheetScrollSkin, *QV_TabSheetTouch, *QV_TabSheetMouse, *QV_TabSheetJump,
      *QV_TabSheetTextColor;

  // Books info.
  TEdit *TntEditAuthor, *TntEditTitle, *EditCreatedBy, *TntEditFileName, *TntEditBookFileName, *EditSourceFileSize,
      *EditBookSize;
  // Setup.
  QComboBox* ComboBoxCacheSize = nullptr;
  QComboBox* ComboBoxDiskCache = nullptr;
  TRadioGroup *RadioGroupToolBarButton, *RadioGroupSleep;
  QPushButton *BitBtnScaleA, *BitBtnScaleB, *BitBtnScaleC;
  // Mode.
  QLabel *LabelScrollMode, *LabelBookMode;
  std::array<TRadioButton*, 7> RadioButtonModeS{};
  TRadioButton *RadioButtonModeB1, *RadioButtonModeB3, *RadioButtonModeB4;
  // Scroll and book formats.
  TRadioGroup *RadioGroupPresetS, *RadioGroupSTextFormating, *RadioGroupSFontWidth, *RadioGroupSSpaces,
      *RadioGroupSHyphen, *RadioGroupSAlign, *RadioGroupSAntialiasing;
  TRadioGroup *RadioGroupPresetB, *RadioGroupBTextFormating, *RadioGroupBFontWidth, *RadioGroupBSpaces,
      *RadioGroupBHyphen, *RadioGroupBAlign, *RadioGroupBAntialiasing;
  // Scroll mode settings.
  TRadioGroup* RadioGroupScrollMode;
  std::array<TRadioButton*, 5> RadioButtonAntiFlicker{};
  std::array<TRadioButton*, 4> RadioButtonSuperScroll{};
  TRadioButton *RadioButtonTimeHigh, *RadioButtonTimeEco;
  // Speed.
  TRadioButton *RadioButtonConst, *RadioButtonVar;
  QLabel *LabelSpeedConst, *LabelSpeedVar, *LabelSpeedVarImage;
  TEdit *EditLinesPerSec, *EditCharsPerSec, *EditCharsPerSecImage, *EditMaxScrollSpeed, *EditMultiScrollSpeed;
  TUpDown *UpDownConst, *UpDownVar, *UpDownVarImage, *UpDownMaxScrollSpeed, *UpDownMultiScrollSpeed;
  vcl::TCheckBox* CheckBoxSkipScrollFrames;
  // Jump mode.
  TRadioButton *RadioButtonJumpLines, *RadioButtonJumpTextLines, *RadioButtonJumpPercent;
  TEdit *EditJumpLines, *EditJumpTextLines, *EditJumpPercent;
  // Fonts.
  TSpeedButton *SpeedButtonProp, *SpeedButtonFix, *SpeedButtonBook;
  TSpeedButton *SpeedButtonPropBackColor, *SpeedButtonPropFontColor, *SpeedButtonPropFontColorHeader,
      *SpeedButtonPropFontColorFirstLetter, *SpeedButtonPropBackColorSelected;
  TSpeedButton *SpeedButtonFixBackColor, *SpeedButtonFixFontColor, *SpeedButtonFixFontColorHeader,
      *SpeedButtonFixFontColorFirstLetter, *SpeedButtonFixBackColorSelected;
  TSpeedButton *SpeedButtonBookFontColor, *SpeedButtonBookFontColorHeader, *SpeedButtonBookFontColorFirstLetter,
      *SpeedButtonBookBackColorSelected;
  TEdit *EditPropInterval, *EditPropKerning, *EditPropMargins, *EditPropParagInterval, *EditPropFirstLineIndent;
  TEdit *EditFixInterval, *EditFixKerning, *EditFixMargins, *EditFixFirstLineIndent;
  TEdit *EditBookInterval, *EditBookKerning, *EditBookParagInterval, *EditBookFirstLineIndent;
  TUpDown *UpDownPropMargins, *UpDownFixMargins;
  vcl::TCheckBox* CheckBoxFixAnyFonts;
  // Colour correction.
  TRadioGroup* RadioGroupColorCorrection;
  QSlider *TrackBarBrightness, *TrackBarContrast, *TrackBarGamma;
  TEdit *EditBrightness, *EditContrast, *EditGamma;
  // Tool bar.
  vcl::TCheckBox *CheckBoxScrolltheTitle, *CheckBoxHideToolBar;
  TRadioGroup* RadioGroupNegativeTime;
  std::array<vcl::TCheckBox*, 14> CheckBoxTB{};
  TSpeedButton *SpeedButtonToolBarText, *SpeedButtonToolBarTime, *SpeedButtonToolBarTimeNeg, *SpeedButtonToolBarPerc;
  // Options.
  QLabel* LabelTextCrop;
  vcl::TCheckBox *CheckBoxTextCrop, *CheckBoxDisableStyles, *CheckBoxHQScale, *CheckBoxFocus, *CheckBoxConfirmations,
      *CheckBoxClock24;
  TEdit* EditImageUpScale;
  TRadioGroup *RadioGroupSearchMode, *RadioGroupTextMovement, *RadioGroupBiDiMode;
  // Mouse.
  TRadioGroup *RadioGroupTextSelection, *RadioGroupMouseWheel;
  // Teleprompter.
  TRadioGroup *RadioGroupTeleA, *RadioGroupTeleB;
  // About.
  TPaintBox* PaintBoxAbout;

  // The page shown (null before any).
  QWidget* ActivePage() const { return QV_PageControl->currentWidget(); }
  bool PageShown(QWidget* page) const { return ActivePage() == page; }

 private:
  void BuildPages();
};
