// The codec chooser of the video export: the settings window's codec list
// with each entry's FOURCC code, name and driver, and the compression
// settings (quality, target data rate, key frames, frame rate and time
// scale). It changes no entry itself: after OK the settings window reads the
// choice and the settings from its controls.
#pragma once
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class XELAVI;
class XELAVICodec;

class TQV_Video_Codec : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_Video_Codec(QWidget* parent = nullptr);
  ~TQV_Video_Codec() override;
  static TQV_Video_Codec& Instance();

  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;

  // --- Handlers ---------------------------------------------------------------------
  void FormShowHandler();
  void TntListBox1Click();
  void BitBtnAboutClick();
  void BitBtnConfigClick();
  void TrackBarQualityChange();
  void EditQualityChange();
  void SelectCodec(int index);
  void TraceGeometry();

  // The list shown: the settings window's, unless a test gives another.
  XELAVI* Codecs = nullptr;
  XELAVICodec* Selected = nullptr;
  bool Updating = false;

  vcl::TsiLang siLang1{"TQV_Video_Codec"};
  QListWidget* TntListBox1 = nullptr;
  QLineEdit* EditCode = nullptr;
  QLineEdit* TntEditDescr = nullptr;
  QLineEdit* TntEditDriver = nullptr;
  QSlider* TrackBarQuality = nullptr;
  QLineEdit* EditQuality = nullptr;
  QCheckBox* CheckBoxDataRate = nullptr;
  QLineEdit* EditDataRate = nullptr;
  QCheckBox* CheckBoxKeyFrame = nullptr;
  QLineEdit* EditKeyFrame = nullptr;
  QLineEdit* EditFrameRate = nullptr;
  QLineEdit* EditTimeScale = nullptr;
  QPushButton* BitBtnAbout = nullptr;
  QPushButton* BitBtnConfig = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QPushButton* BitBtnOK = nullptr;
  // Quality, data rate and key frames: only for codecs that take a quality.
  std::vector<QWidget*> CompressionControls;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString Text(const char* key) const;
};

extern TQV_Video_Codec* QV_Video_Codec;
