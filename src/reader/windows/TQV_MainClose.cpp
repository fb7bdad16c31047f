// The end of the main window: what follows an agreed close, and the first
// steps of its destruction, in the order that keeps every thread and
// desktop service from outliving what it reaches.
#include "TQV_Main.h"
#include "XEL_Timing.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/shell/shell_hotkeys.h"
#include "platform/shell/shell_inhibit.h"

void TQV_Main::CloseDown() {
  // The one save of the close: a second one would make this run's file
  // GlobalOld.cfg and lose the previous run's.
  SaveAllSettings();
  ClosedDown = true;
  // Removed with what is left in it: the folder is the window's own.
  TempFolderOwner.reset();
  // The reader's close ends the program, the library and any other window
  // closing with it. Qt ends it after the last window too, but drops that
  // request when a window shows before it is served.
  if (vcl::TApplication* app = vcl::Application()) app->TerminateQueued();
}

void TQV_Main::FormDestroy() {
  // From here on no book action starts: the library counts as busy. (Not at
  // the close itself: the library window must still close then.)
  if (QV_Library != nullptr)
    QV_Library->DetachCallbacks();
  else if (Library != nullptr)
    Library->busy = 0x10000;  // a library whose window was never made
  if (statisticsTimer_ != nullptr) {
    // The timer's handler runs on this thread: messages go on being
    // processed until the timer thread has ended.
    statisticsTimer_->Stop();
    while (statisticsTimer_->Alive()) {
      vcl::ProcessMessages();
      XELTimerWait(1);
    }
    statisticsTimer_.reset();
  }
  // The screensaver and sleep come back.
  inhibitor_.reset();
  // The clipboard and the system-wide hot keys are released.
  GlobalShortCuts.Clear();
  desktop_.reset();
}
