// The import window: every import of the program runs through it. Callers
// put jobs into its queue and show it modally (AddFile + Execute, or
// ImportFiles); its run loop works the jobs on the main thread while the
// window keeps processing messages, shows the job counter, two bars, the
// current file and the log, and offers Cancel. After it has closed,
// LastImportedBook() is the record of the last book the run added.
#pragma once
#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "XEL_ImportDispatch.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TQV_ImportBar;

// The window's private message that starts a run.
inline constexpr std::uint32_t WM_QV_IMPORT_RUN = vcl::WM_APP + 0x1007;

class TQV_Import : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_Import(QWidget* parent = nullptr);
  ~TQV_Import() override;
  // The program's import window, made (hidden) on first use.
  static TQV_Import& Instance();

  // --- Starting an import ----------------------------------------------------------
  // Appends a file job (kind 0); `member` names the archive members to
  // import (case ignored), empty for all.
  void AddFile(const XELWideString& path, const XELWideString& member = {});
  // Shows the window modally when the queue holds jobs and returns the modal
  // result (mrOk after a run without errors; mrCancel after Cancel, an
  // escaped failure, or the user closing the window that stayed open with
  // errors); mrNone when there was nothing to do, or when the window is
  // already showing (its run reaches the jobs).
  std::int32_t Execute();
  // The hand-over and the clipboard: appends the files and shows the window
  // only when it is not showing already (a running loop reaches them).
  std::int32_t ImportFiles(const std::vector<XELWideString>& paths);
  XELLibraryFile* LastImportedBook() const { return Pipeline.LastImportedBook; }
  // Another thread has posted a message that should not wait out the pump's
  // interval (the start's early page): the run's next wait takes messages
  // at once. Callable from any thread, once the message is posted.
  static void TakeMessagesSoon() { messagesSoon_.store(true); }

  // --- The log -----------------------------------------------------------------------
  // Shows the line, sets ErrorsLogged when isError and appends it to
  // LogImport.txt in the books folder.
  void LogLine(const XELWideString& text, bool isError);
  bool ErrorsLogged() const { return Pipeline.Log.ErrorsLogged; }

  // The file label's text: the path when it fits, else "..." and the
  // shortest end of it that fits, else the path. `measure` gives a text's
  // width in pixels; found by bisection.
  static std::u16string FitPathToWidth(std::u16string_view path, const std::function<int(std::u16string_view)>& measure,
                                       int width);

  // The run loop (the private message's handler).
  void RunQueue();
  // Shows the window modally until ModalResult is set.
  std::int32_t ShowModal();

  vcl::TsiLang siLang1{"TQV_Import"};
  XELImportPipeline Pipeline;
  std::int32_t ModalResult = mrNone;
  // A long job is running / the user asked it to stop. While armed, Esc
  // pressed in any window of the program is taken as the request.
  bool EscCancelArmed = false;
  bool EscCancelRequested = false;
  // Share of jobs done, and the filled pixels of both bars (-1: none yet;
  // for the file bar: hidden).
  double OverallRatio = 0;
  std::int32_t OverallFill = -1;
  std::int32_t FileFill = -1;

  QWidget* Panel1 = nullptr;
  QLabel* TntLabelFileName = nullptr;
  QLabel* LabelPercent = nullptr;
  QWidget* PaintBoxProgress = nullptr;
  QWidget* PaintBoxProgressFile = nullptr;
  QPlainTextEdit* TntMemoLog = nullptr;
  QPushButton* Button1 = nullptr;

 protected:
  void WndProc(vcl::TMessage& message) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  friend class TQV_ImportBar;
  void Panel1Resize();
  // Lets pending messages run, at most once in kMessageIntervalMs.
  void TakeMessages();
  void SetOverallFill(std::int32_t fill);
  void SetFileShare(double share);
  void ShowCounter(std::int32_t begun, std::int32_t total);
  void ShowFileName(const XELWideString& path);
  // The books and temporary folders and the library of the main window, for
  // a run whose caller set none.
  void TakeMainWindowSetup();
  static constexpr qint64 kMessageIntervalMs = 40;
  static constexpr int kTrimDelayMs = 500;
  QElapsedTimer pumpClock_;
  static inline std::atomic<bool> messagesSoon_{false};
  bool running_ = false;
  std::u16string languagesFolder_;  // the folder the front ends load modules from
};

// The program's import window, or null before it is made and after it goes.
extern TQV_Import* QV_Import;
