// Converting an old-format book (".book") into a book container (".qlb")
// with the "Text", "Index", "IndexRaw" and "Options" streams. A converted
// book has no "Images", "Original" or "PubInfo" stream; the library builds
// its record when it meets the new file.
#pragma once
#include <cstdint>

#include "XELWideString.h"

// Converts the old book at oldPath into a new book at the same path with
// the extension ".qlb" (set in newPath once the file was recognised) at the
// given compression level, deletes the old file and returns the new file's
// size. -1 when the file is not an old book or the conversion failed; the
// old file is then untouched and no new file is left behind.
std::int64_t XELConvertOldBook(const XELWideString& oldPath, XELWideString& newPath, std::uint8_t level,
                               std::uint32_t cacheLimit);
