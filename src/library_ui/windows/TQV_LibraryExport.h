// The library's Export menu hands the chosen books (their done marks) to
// exporters that run in windows of their own: the audio export (settings
// window, then its run window) and the picture sequence. Each is reached
// through one function that the program installs when the exporter's
// windows are part of it; until then the command's menu item stays
// disabled.
#pragma once
#include <functional>

#include "XEL_LibraryExport.h"

// What an exporter's windows report back to the library window.
struct XELExporterRun {
  // The settings window closed with OK, so the run window was shown.
  bool accepted = false;
  // The run ended without Cancel and without a failure.
  bool completed = false;
  // The settings window's "Turn off computer" box was checked.
  bool turnOff = false;
};

// Shows the exporter's settings window modally and, when it closes with OK,
// its run window, which exports every book whose done mark is set, in the
// order of the library's list of all books (QV_Library->Library).
using XELExporterWindows = std::function<XELExporterRun()>;

// "Export the Books to WAV/MP3 Files": QV_Audio, then QV_Audio_Do.
extern XELExporterWindows XELAudioExportWindows;
// "Export Image Sequence": QV_Video, then QV_Video_Do.
extern XELExporterWindows XELVideoExportWindows;
