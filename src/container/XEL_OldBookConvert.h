// Converting an old-format book (".book") into a book container (".qlb")
// with the "Text", "Index", "IndexRaw" and "Options" streams. A converted
// book has no "Images", "Original" or "PubInfo" stream; the library builds
// its record when it meets the new file.
#pragma once
#include <cstdint>

#include "XELWideString.h"

// Book option ids that the conversion and the re-save touch.
inline constexpr std::uint32_t kBookOptReadingPositionOld = 1;  // 32-bit, older books
inline constexpr std::uint32_t kBookOptReadingPosition = 25;    // 64-bit
inline constexpr std::uint32_t kBookOptBookmarks = 2048;
inline constexpr std::uint32_t kBookOptEditedParagraphs = 2049;

// Converts the old book at oldPath into a new book at the same path with
// the extension ".qlb" (set in newPath once the file was recognised) at the
// given compression level, deletes the old file and returns the new file's
// size. -1 when the file is not an old book or the conversion failed; the
// old file is then untouched and no new file is left behind.
std::int64_t XELConvertOldBook(const XELWideString& oldPath, XELWideString& newPath, std::uint8_t level,
                               std::uint32_t cacheLimit);
