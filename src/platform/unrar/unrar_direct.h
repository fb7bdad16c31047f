// The archive-handle interface read with libarchive in this process. Only
// the reading child (velloquintarium-unrar) and tests of the layer itself
// call it: libarchive has no time or memory budget of its own, and a
// damaged archive can make it loop or allocate without end, so the program
// reads archives through unrar.h, which runs these calls in that child.
#pragma once
#include <string>

#include "unrar.h"

namespace unrar::direct {

struct Archive;

// As RAROpenArchiveEx, RARCloseArchive, RARSetCallback and RARReadHeaderEx.
Archive* Open(RAROpenArchiveDataEx* data);
int Close(Archive* archive);
void SetCallback(Archive* archive, UNRARCALLBACK callback, std::intptr_t userData);
int ReadHeader(Archive* archive, RARHeaderDataEx* header);
// Skips the entry of the last header, or extracts it into `destination`
// (a whole path, UTF-8) when the operation is RAR_EXTRACT and a
// destination is given.
int Process(Archive* archive, int operation, const std::string* destination);

}  // namespace unrar::direct
