// The controls of the option pages that belong to the view: the book and
// scroll skin pages, the page and position bars' page, and the alarm page.
// They are built into the options panel's pages of those names and reached
// through TQV_Main::ViewPages.
#pragma once
#include <QComboBox>
#include <QPushButton>
#include <QTimeEdit>

#include "TQV_Options.h"

class TQV_ViewPages {
 public:
  using TRadioGroup = TQV_OptionsPanel::TRadioGroup;
  using TEdit = TQV_OptionsPanel::TEdit;
  using TUpDown = TQV_OptionsPanel::TUpDown;
  using TSpeedButton = TQV_OptionsPanel::TSpeedButton;
  using TPaintBox = TQV_OptionsPanel::TPaintBox;

  explicit TQV_ViewPages(TQV_OptionsPanel& panel);

  // Book skins.
  TPaintBox* PaintBoxSkin = nullptr;
  QComboBox* TntComboBoxSkins = nullptr;
  QPushButton *BitBtnBookSkinAdd = nullptr, *BitBtnBookSkinDel = nullptr;
  // Scroll skins.
  TPaintBox* PaintBoxScrollSkin = nullptr;
  QComboBox* TntComboBoxScrollSkins = nullptr;
  QPushButton *BitBtnScrSkinAdd = nullptr, *BitBtnScrSkinDel = nullptr;
  // Page bar ("Progress Bar") and position bar ("Navigation Bar").
  TRadioGroup *RadioGroupCursorPage = nullptr, *RadioGroupCursorPos = nullptr;
  TEdit *EditCursorPageWidth = nullptr, *EditCursorPosWidth = nullptr;
  TUpDown *UpDownCursorPageWidth = nullptr, *UpDownCursorPosWidth = nullptr;
  TSpeedButton *SpeedButtonPageBack = nullptr, *SpeedButtonPageCursor = nullptr;
  TSpeedButton *SpeedButtonPosBack = nullptr, *SpeedButtonPosCursor = nullptr, *SpeedButtonPosBookmark = nullptr;
  // Alarm clock.
  TPaintBox *PaintBoxTime = nullptr, *PaintBoxAlarm = nullptr;
  vcl::TCheckBox* CheckBoxAlarm = nullptr;
  QTimeEdit* DateTimePickerAlarm = nullptr;
  TEdit* TntEditSound = nullptr;
  QPushButton *BitBtnBrowse = nullptr, *BitBtnPlay = nullptr, *BitBtnStop = nullptr;
  TRadioGroup* RadioGroupSoundMode = nullptr;
  vcl::TCheckBox* CheckBoxAlarmBattery = nullptr;
  TEdit* EditBatteryLevel = nullptr;
};
