// The library's picture and video export: the settings window and, when it
// closes with Start Export, the run window that draws the books into
// pictures or AVI files.
#pragma once
#include <functional>
#include <vector>

class XELLibraryFile;

// Shows the settings window (QV_Video) modally; after Start Export hands the
// books to the run. True when the run reports that it completed.
bool XELRunVideoExport(const std::vector<XELLibraryFile*>& books);

// The run window over the books, reading its settings from QV_Video; the
// run installs it. While it is empty, Start Export only stores the settings.
extern std::function<bool(const std::vector<XELLibraryFile*>& books)> XELVideoExportRun;
