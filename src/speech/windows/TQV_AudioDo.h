// The audio export's run window: the marked books spoken one after another
// into WAV or MP3 files by the run (XELAudioRun), with a bar for the queue
// of books and one for the book, and Cancel. The run starts from the
// window's own posted message once it is shown, and the window closes
// itself at the end.
#pragma once
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XEL_AudioRun.h"
#include "XEL_ParagInfo.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QLabel;
class QGroupBox;
class QPushButton;
class XELLibraryFile;
class XELOpt;
class XELContainer;
class XELContainerOpenedFile;

inline constexpr std::uint32_t WM_QV_AUDIO_RUN = vcl::WM_APP + 0x1003;

// A bar filled from the left in white up to its fraction, grey after it.
class XELAudioBar : public QWidget {
 public:
  explicit XELAudioBar(QWidget* parent) : QWidget(parent) {}
  double fraction = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct XELLocalisedText;

// The run windows of the audio and the picture-sequence export: a group for
// the queue of books (the book's name, its counter, a bar), one for the
// book (its phase, its share, a bar) and Cancel, shown modally at the
// centre of the screen.
class XELRunWindow : public vcl::TForm {
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;
  virtual void Button1Click() = 0;

  vcl::TsiLang siLang1;
  QPushButton* Button1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* TntLabelFileName = nullptr;
  QLabel* LabelProgressA = nullptr;
  QLabel* LabelProgressB = nullptr;
  QLabel* LabelProgressC = nullptr;
  XELAudioBar* PaintBox1 = nullptr;
  XELAudioBar* PaintBox2 = nullptr;

 protected:
  // `texts` hold the window's texts in every language, among them its
  // caption ("TextCaption"), Cancel's ("Button1") and the groups' titles.
  XELRunWindow(QWidget* parent, const char* langName, const char* objectName, const XELLocalisedText* texts,
               std::size_t count);
  virtual void FormShowHandler() = 0;

 private:
  void ApplyTexts();
};

class TQV_Audio_Do : public XELRunWindow {
  Q_OBJECT
 public:
  explicit TQV_Audio_Do(QWidget* parent = nullptr);
  ~TQV_Audio_Do() override;
  static TQV_Audio_Do& Instance();

  // The encoder library, loaded the first time it is asked for; false when
  // it is not there (an MP3 job is then refused before it starts).
  bool LoadEncoder();
  // The library the encoder is looked for in (tests name a missing one).
  std::string EncoderLibrary = "libmp3lame.so.0";

  void RunExport();
  void Button1Click() override;

  // The job, written by the settings window, and the marked books.
  XELAudioJob Job;
  std::vector<XELLibraryFile*> Books;
  // The library's options (name template 5, 12-14); null: the main window's library.
  XELOpt* LibraryOptions = nullptr;
  bool MP3Available = false;
  bool Completed = false;
  bool Idle = true;
  // What went wrong in the last run, one line each; empty when every book
  // was written whole.
  std::vector<std::string> Failures;
  // Output files written by the last run.
  std::vector<XELWideString> Written;
  // The run of the current show (null between runs).
  std::unique_ptr<XELAudioRun> Run;

  double QueueFraction = 0;

 protected:
  void WndProc(vcl::TMessage& message) override;
  bool FormCloseQuery() override { return Idle; }

 private:
  struct OpenedBook;
  void FormShowHandler() override;
  void ExportBook(XELLibraryFile* book);
  bool OpenBook(XELLibraryFile* book, OpenedBook& opened);
  void CloseBook(OpenedBook& opened);
  void ShowProgress();
  void FitTextToLabel(const XELWideString& name);
  XELOpt* Options();
  bool encoderTried_ = false;
};

extern TQV_Audio_Do* QV_Audio_Do;
