// Program entry: one reader per user. A second start hands its "/IMPORT="
// files to the running reader and ends; "/MULTI" starts another reader.
// Every way out ends with exit code 0.
#include <QApplication>
#include <QThreadPool>
#include <exception>
#include <thread>

#include "TQV_Main.h"
#include "TQV_Progress.h"
#include "TQV_Splash.h"
#include "XELKeys.h"
#include "XEL_BookObject.h"
#include "XEL_Cores.h"
#include "XEL_ErrorLog.h"
#include "XEL_FilesSystem.h"
#include "XEL_Folders.h"
#include "XEL_ImportFrontEnds.h"
#include "XEL_Mailbox.h"
#include "XEL_StartUp.h"
#include "XEL_Timing.h"
#include "platform/speech/speech_engine.h"
#include "platform/win/win_shm.h"
#include "platform/win/win_text.h"

namespace {

// The per-user lock marks the running reader. It goes with its process, so a
// reader that crashed never stops the next start.
constexpr char16_t kInstanceMarker[] = u"Velloquintarium_Professional_is_Started";

void HandOverToRunningInstance(const std::vector<std::u16string>& args) {
  const XELWideString name = XELFileMemStream::ProgramMailboxName();
  for (const std::u16string& file : XELHandOverFiles(args)) {
    XELFileMemStream mailbox;
    if (mailbox.Open(name) != 0 && mailbox.Create(name, XELFileMemStream::ProgramSlots) != 0) return;
    XELStartTrace("handing over " + win::Utf16ToUtf8(file));
    mailbox.Send(file.data(), static_cast<std::uint32_t>(file.size() * 2), XELFileMemStream::HandOverTimeout);
  }
}

// The name of the object whose event handler failed, for the log.
std::u16string FailingSender() {
  return QV_Main != nullptr ? QV_Main->LastEventReceiver.toStdU16String() : std::u16string();
}

[[noreturn]] void ReportCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    XELUnexpectedException(FailingSender(), XELWideString::FromAnsiChars(e.what()));
  } catch (...) {
    XELUnexpectedException(FailingSender(), XELWideString(u"Unknown exception"));
  }
}

// The folders as the main window's creation computes them, to start the
// language modules and the command line's file; the window's creation
// finds the thread at work.
void StartImportWarmUp(const std::vector<std::u16string>& args) {
  const XELCommandLine line = XELParseCommandLine(args);
  const XELWideString file(line.importFile);
  if (file.IsEmpty() || !XELFileExists(file)) return;
  const XELFolderInputs inputs = XELFolderInputs::FromSystem();
  const XELFolders folders = XELComputeFolders(inputs, line, XELReadModeConfig(inputs.programFolder + u"Mode.cfg"));
  XELStartLanguageWarmUp(XELWideString(folders.LanguagesFolder), file);
}

// Work of the start that needs no window, done while the window system
// connects and the windows are made, in the order the start needs it: the
// configuration's key (the global configuration is read with it), the book
// key table (its step and every secured book wait for it), the scramblers
// that every book's open pins (on the main thread they held up the reopen
// of the last book) and the speech engine's voices (the speech drivers'
// start lists them). Each is made once behind its own lock, so whoever
// needs one first simply waits for it.
std::jthread StartWarmUp() {
  return std::jthread([] {
    // The containers' digest first: the import of the command line's file
    // needs it for the language modules within milliseconds (its own thread
    // builds their table meanwhile) and finds it made here.
    XELKeys::Crypt(XELKeyId::ContainerDigest);
    XELKeys::Crypt(XELKeyId::ConfigCurrent);
    XELKeys::BookKeyTable();
    XELPinBookKeys();
    speech::Voices();
  });
}

// The precise timers' wait step is measured by ten timed waits of a
// millisecond each: on the main thread the reading engine's constructor
// slept through them (12 ms of every start). Measured here from the first
// instant, it is ready long before the engine asks; a caller that comes
// earlier waits only for the rest.
std::jthread StartTimerCalibration() {
  return std::jthread([] { XELTimerCalibrate(); });
}

}  // namespace

int main(int argc, char** argv) {
  XELStartTrace("main entered");
  const std::vector<std::u16string> args = XELArgumentsFromMain(argc, argv);
  win::InstanceLock marker;
  if (XELSingleInstanceRequired(args) && !marker.Acquire(kInstanceMarker)) {
    HandOverToRunningInstance(args);
    return 0;
  }
  std::jthread calibration = StartTimerCalibration();
  std::jthread warmUp = StartWarmUp();
  // The command line's file is read and analysed while the window is made:
  // started here, it is as far on as it can be when the import needs it.
  StartImportWarmUp(args);
  vcl::TApplication app(argc, argv);
  // Qt's own pool of worker threads (the toolkit's background work) takes
  // the cores this process may use, as the program's pools do, not the
  // machine's.
  QThreadPool::globalInstance()->setMaxThreadCount(static_cast<int>(XELUsableCores()));
  QApplication::setApplicationName(QStringLiteral("Velloquintarium Professional"));
  XELStartTrace("application made");
  {
    auto splash = std::make_unique<TQV_Splash>();
    QV_Splash = splash.get();
    splash->show();
    splash->repaint();
    app.ProcessMessages();
    XELStartTrace("splash shown");

    auto main = std::make_unique<TQV_Main>();
    XELStartTrace("main window made");
    main->CommandLineArgs = args;
    main->HandOverEnabled = true;
    // The start message runs the reading loop until the window closes.
    main->ReaderLoopOnStart = true;
    main->FormCreate();
    // The progress window is made at once: the library's folder scan at the
    // start reports to it. The other windows are made at their first use
    // (the import window by the first import), which keeps them off the
    // path to the first page.
    TQV_Progress::Instance();

    splash.reset();
    QV_Splash = nullptr;
    main->ApplyStartPlacement();
    XELStartTrace("main window placed");
    // An exception that no window caught ends up here, or, where it cannot
    // unwind through the event loop, in the terminate handler.
    std::set_terminate([] {
      if (std::current_exception()) ReportCurrentException();
      XELUnexpectedException(FailingSender(), XELWideString(u"Terminated"));
    });
    try {
      app.Run();
    } catch (...) {
      ReportCurrentException();
    }
    // The close has saved the configuration; a loop that ended another way
    // (the last window gone without the close) saves it here.
    if (!main->ClosedDown) main->SaveAllSettings();
    main.reset();
  }
  XELRemoveMemoryWrapper();
  return 0;
}
