// The library's audio export: the settings window for the given books and,
// when it closes with Start Export, the run window that speaks them into
// WAV or MP3 files.
#pragma once
#include <vector>

class TQV_Library;
class XELLibraryFile;

// The books in library order (the missing ones are left out). True when the
// run completed with every output written; false after Cancel in either
// window, an MP3 job without the encoder (refused before it starts, with a
// message), or any failure (named in one message at the end).
bool XELRunAudioExport(TQV_Library& library, const std::vector<XELLibraryFile*>& books);

// The books the library's command exports: the selected ones that are not
// missing, in the list's order.
std::vector<XELLibraryFile*> XELAudioExportChosenBooks(const std::vector<XELLibraryFile*>& rows);

// The settings window's "Turn off computer" as the user left it.
bool XELAudioExportTurnOffChecked();
