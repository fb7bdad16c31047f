// The video export's settings window: export folder, view mode and the
// reader's font for it, blank frames, image size and margins, page header,
// JPEG, BMP or AVI with the codec chooser. Wrong values turn their edit red
// and keep Start Export disabled; nothing is exported here. The run window
// reads the validated settings below after the window closed with OK.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

#include "XELWideString.h"
#include "XEL_AVI.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class XELOpt;
namespace optpanel {
class TSpeedButton;
}

// The video export's stored settings, children of the library's options.
inline constexpr std::uint32_t kLibOptVideoBefore = 291;
inline constexpr std::uint32_t kLibOptVideoAfter = 292;
inline constexpr std::uint32_t kLibOptVideoWidth = 293;
inline constexpr std::uint32_t kLibOptVideoHeight = 294;
inline constexpr std::uint32_t kLibOptVideoLeft = 295;
inline constexpr std::uint32_t kLibOptVideoTop = 296;
inline constexpr std::uint32_t kLibOptVideoRight = 297;
inline constexpr std::uint32_t kLibOptVideoBottom = 298;
inline constexpr std::uint32_t kLibOptVideoHeaderMode = 299;
inline constexpr std::uint32_t kLibOptVideoHeaderKind = 300;
inline constexpr std::uint32_t kLibOptVideoViewMode = 301;
inline constexpr std::uint32_t kLibOptVideoQuality = 302;
inline constexpr std::uint32_t kLibOptVideoMaxFiles = 303;
inline constexpr std::uint32_t kLibOptVideoCodecName = 320;
inline constexpr std::uint32_t kLibOptVideoFormat = 321;

class TQV_Video : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_Video(QWidget* parent = nullptr);
  ~TQV_Video() override;
  static TQV_Video& Instance();

  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;

  // --- Handlers ---------------------------------------------------------------------
  void FormShowHandler();
  void EditChange();
  void ButtonExportClick();
  void ButtonBrowseClick();
  void SpeedButtonFontClick();
  void BitBtnCodecClick();
  void RadioGroupViewModeClick();
  void RadioGroupModeClick();
  void UpdateFontPreview();
  void TraceGeometry();

  // --- What the run reads (valid after Start Export) ---------------------------------
  XELWideString ExportFolder;
  std::int32_t BlankBefore = 100, BlankAfter = 50;
  std::int32_t HeaderMode = 1;  // 0 disabled, 1 top, 2 bottom
  std::int32_t HeaderKind = 1;  // 0 page number, 1 full information
  std::int32_t OutputKind = 0;  // 0 JPEG, 1 BMP, 2 AVI
  std::int32_t JpegQuality = 90;
  std::int32_t MaxFiles = 200;
  std::int32_t ImageWidth = 720, ImageHeight = 568;
  std::int32_t MarginLeft = 20, MarginTop = 20, MarginRight = 20, MarginBottom = 20;
  std::int32_t FrameRate = 25, TimeScale = 1;
  XELAVI Codecs;
  // 0 scroll mode, 1 book mode.
  std::int32_t ViewMode() const;
  bool AllValid() const { return allValid_; }

  // The library's options; null: the main window's library.
  XELOpt* LibraryOptions = nullptr;
  // The shell's folder picker: the chosen folder, empty when cancelled.
  std::function<QString(const QString& title)> PickFolder;

  vcl::TsiLang siLang1{"TQV_Video"};
  QLineEdit* TntEditPath = nullptr;
  QPushButton* ButtonBrowse = nullptr;
  QGroupBox* RadioGroupViewMode = nullptr;
  QButtonGroup* ViewModeButtons = nullptr;
  optpanel::TSpeedButton* SpeedButtonFont = nullptr;
  QLineEdit *EditBefore = nullptr, *EditAfter = nullptr;
  QLineEdit *EditWidth = nullptr, *EditHeight = nullptr;
  QGroupBox* RadioGroupMode = nullptr;
  QButtonGroup* ModeButtons = nullptr;
  QGroupBox* RadioGroupHeader = nullptr;
  QButtonGroup* HeaderButtons = nullptr;
  QLineEdit *EditLeft = nullptr, *EditTop = nullptr, *EditRight = nullptr, *EditBottom = nullptr;
  QRadioButton *RadioButtonJPEG = nullptr, *RadioButtonBMP = nullptr, *RadioButtonAVI = nullptr;
  QLineEdit* EditQuality = nullptr;
  QLineEdit* EditMaxFiles = nullptr;
  QLineEdit* TntEditCodec = nullptr;
  QPushButton* BitBtnCodec = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QPushButton* ButtonExport = nullptr;

  // Whether validation painted the edit red.
  static bool IsRed(const QLineEdit* edit);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  XELOpt* Options();
  QString Text(const char* key) const;
  // The reader's text type for the view mode: 2 book, 0 proportional, 1 fixed.
  std::int32_t TextType() const;
  bool allValid_ = false;
};

extern TQV_Video* QV_Video;
