// The picture-sequence export's run window: the marked books drawn page by
// page into numbered pictures or AVI files by XELVideoExport, with a bar for
// the queue of books and one for the phase of the book (counting the pages,
// blank frames before, text, blank frames after), and Cancel. The run starts
// from the window's own posted message once it is shown; the window refuses
// to close while it runs and closes itself at the end.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "XEL_VideoRun.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"
#include "speech/windows/TQV_AudioDo.h"

class XELLibraryFile;
class XELOpt;
class TQV_Library;

inline constexpr std::uint32_t WM_QV_VIDEO_RUN = vcl::WM_APP + 0x1004;

class TQV_Video_Do : public XELRunWindow {
  Q_OBJECT
 public:
  explicit TQV_Video_Do(QWidget* parent = nullptr);
  ~TQV_Video_Do() override;
  static TQV_Video_Do& Instance();

  void RunExport();
  void Button1Click() override;
  // The file name fitted before LabelProgressA, with "..." when cut.
  QString FitLabelText(const QString& text) const;

  // The run's settings (from the settings window), its books in library
  // order, the library options of the file-name template and the AVI writer.
  XELVideoSettings Settings;
  std::vector<XELLibraryFile*> Books;
  const XELOpt* LibraryOptions = nullptr;
  XELVideoAviOutput* Avi = nullptr;
  // What the run reads of the reader; filled from the main window when
  // there is one.
  XELVideoReader Reader;

  // What the last run came to: stopped by Cancel, and the one message of
  // skipped books and failures (empty when everything was written).
  bool Cancelled = false;
  QString Summary;
  std::vector<XELWideString> BookFolders;
  std::int64_t FramesWritten = 0;

 protected:
  void WndProc(vcl::TMessage& message) override;
  bool FormCloseQuery() override;

 private:
  void FormShowHandler() override;
  void ShowPhase(std::int32_t phase, double fraction, bool pump);
  void TraceCancelPlace();
  bool mayClose_ = true;
  std::int32_t phase_ = -1;
  XELVideoExport* run_ = nullptr;
};

extern TQV_Video_Do* QV_Video_Do;

// The run over the books with the settings and the selected codec of the
// settings window QV_Video, which has just closed with Start Export; the
// skipped books and failures in one message at the end. True when every
// book was written whole. The library window installs it as the settings
// window's run.
bool XELVideoRunWindow(const std::vector<XELLibraryFile*>& books);
