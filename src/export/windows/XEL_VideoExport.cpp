/*
 * Books are filtered before the settings window opens, so a selection with only null or missing
 * entries returns false without showing the user anything.
 */
#include "XEL_VideoExport.h"

#include "TQV_Video.h"
#include "XEL_LibraryFile.h"

std::function<bool(const std::vector<XELLibraryFile*>& books)> XELVideoExportRun;

bool XELRunVideoExport(const std::vector<XELLibraryFile*>& books) {
  std::vector<XELLibraryFile*> marked;
  for (XELLibraryFile* b : books)
    if (b != nullptr && !b->missing) marked.push_back(b);
  if (marked.empty()) return false;
  if (TQV_Video::Instance().ShowModal() != TQV_Video::mrOk) return false;
  // Calling an empty std::function would throw, so an uninstalled run gives false instead.
  return XELVideoExportRun ? XELVideoExportRun(marked) : false;
}
