// The options of the main window's library (the file-name templates and
// export settings), for the export windows that were not handed any: looked
// up once the library is there, then kept.
#pragma once
#include "TQV_Main.h"
#include "XEL_Library.h"

inline XELOpt* XELMainLibraryOptions(XELOpt*& kept) {
  if (kept == nullptr && QV_Main != nullptr && QV_Main->Library != nullptr) kept = &QV_Main->Library->options;
  return kept;
}
