// The audio export's settings window: the voice (with its format, learnt
// for a SAPI 4 voice by a short test utterance), WAV or MP3 with frequency,
// channels and bit rate, the number of workers, volume, speed and pitch,
// the splitting, the dictionaries, "Turn off computer" and the folder. It
// exports nothing itself: it keeps the run window's job up to date, and
// Start Export closes it with OK.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "XELListItem.h"
#include "XELSAPI4.h"
#include "XELSAPI5.h"
#include "XEL_AudioThread.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class XELOpt;
struct XELAudioJob;

class TQV_Audio : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_Audio(QWidget* parent = nullptr);
  ~TQV_Audio() override;
  static TQV_Audio& Instance();

  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;

  // --- Handlers --------------------------------------------------------------------
  void FormShowHandler();
  void ComboBoxSAPIInterfaceChange();
  void TntComboBoxSAPIEngineChange();
  void UpdateBitrate();
  void ComboBoxBitrateChange();
  void ButtonExportClick();
  void ButtonBrowseClick();
  void Timer1Timer();
  void FormCloseQueryHandler();

  // --- Operations --------------------------------------------------------------------
  void BuildCodecLists();
  void FillVoiceList(const QString& wanted, bool reset);
  void ShowVoiceFormat();
  void FillValueList(QComboBox* box, std::vector<std::int32_t>& values, std::int32_t defaultValue,
                     const QString& suffix, const char* const* names, const std::int32_t* table, std::int32_t count);
  void EnableVoiceControls(bool on);
  void ApplyJob(bool allowed);
  XELWideString MakeProbeFileName();
  void ReadProbeResult(const XELWideString& path, XELSAPICodecItem* codec);
  // The track bars' volume, speed and pitch (read for every piece sent).
  void VoiceParams(std::int32_t* volume, std::int32_t* speed, std::int32_t* pitch) const;
  bool TurnOffChecked() const;

  // The job written into (the run window's, unless a test gives another).
  XELAudioJob* Job = nullptr;
  // The library's options (id 270, the destination folder); null: the main
  // window's library.
  XELOpt* LibraryOptions = nullptr;
  // The shell's folder picker: the chosen folder, empty when cancelled.
  std::function<QString(const QString& title)> PickFolder;

  // --- State -------------------------------------------------------------------------
  XELSAPI4 SAPI4;
  XELSAPI5 SAPI5;
  XELSAPICodec SAPI4Codecs;
  XELSAPICodec SAPI5Codecs;
  XELSAPI4_Voice* ChosenSAPI4 = nullptr;
  XELSAPICodecItem* ChosenSAPI4Codec = nullptr;
  XELSAPI5_Voice* ChosenSAPI5 = nullptr;
  XELSAPICodecItem* ChosenSAPI5Codec = nullptr;
  // The voice last chosen here: the window shows it again at its next
  // showing in this run (else the reader's own voice).
  QString LastVoice;
  std::vector<std::int32_t> FrequencyValues, ChannelValues, BitrateValues;
  std::unique_ptr<QV_Audio_Thread> Worker;
  XELAudioTask Probes;
  std::int32_t ProbeCounter = 0;
  bool ThreadWarningPending = true;

  vcl::TsiLang siLang1{"TQV_Audio"};
  QLineEdit* TntEditPath = nullptr;
  QPushButton* ButtonBrowse = nullptr;
  QComboBox* ComboBoxSAPIInterface = nullptr;
  QComboBox* TntComboBoxSAPIEngine = nullptr;
  QLineEdit* TntEditSAPIVoice = nullptr;
  QLineEdit* TntEditSAPILanguage = nullptr;
  QLineEdit* TntEditSAPIGender = nullptr;
  QComboBox* ComboBoxFileFormat = nullptr;
  QComboBox* ComboBoxFrequency = nullptr;
  QComboBox* ComboBoxChannels = nullptr;
  QComboBox* ComboBoxBitrate = nullptr;
  QComboBox* ComboBoxMulti = nullptr;
  QSlider* TrackBarVolume = nullptr;
  QSlider* TrackBarSpeed = nullptr;
  QSlider* TrackBarPitch = nullptr;
  QLabel* LabelVolume = nullptr;
  QLabel* LabelSpeed = nullptr;
  QLabel* LabelPitch = nullptr;
  QPushButton* ButtonSpeechDefault = nullptr;
  QRadioButton* RadioButtonNoSplit = nullptr;
  QRadioButton* RadioButtonSplitB = nullptr;
  QRadioButton* RadioButtonSplitC = nullptr;
  QRadioButton* RadioButtonSplitD = nullptr;
  QLineEdit* EditSplitB = nullptr;
  QLineEdit* EditSplitC = nullptr;
  QLineEdit* EditSplitD = nullptr;
  QCheckBox* CheckBoxDict = nullptr;
  QCheckBox* CheckBoxTurnOff = nullptr;
  QRadioButton* RadioButtonSync = nullptr;
  QRadioButton* RadioButtonAsync = nullptr;
  QPushButton* ButtonExport = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QTimer* Timer1 = nullptr;
  // The labels that go on and off with the voice.
  std::vector<QWidget*> VoiceControls;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  XELOpt* Options();
  void ApplyTexts();
  void TraceGeometry();
  void StartProbe(XELSAPICodecItem* codec);
  // The SAPI 4 voice or SAPI 5 voice of the chosen entry.
  void ResolveChosenVoice();
  QString Text(const char* key) const;
};

extern TQV_Audio* QV_Audio;

// The write speeds: how many workers speak side by side.
inline constexpr std::int32_t kAudioWriteSpeeds[16] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32, 48, 64, 96};
