// The reading state of a closed book written straight into its file: the
// stored reading position moved to a percentage of the text ("Set Percent
// at 0%" / "at 100%") and the time spent reading cleared ("Reset Read
// Time"). Books outside the main collection are left alone. A book that
// cannot be opened, or whose rewrite fails, is marked missing.
#pragma once
#include <cstdint>

class XELLibraryFile;

// The stored position for `percent` (clamped to 0-100) of a text of `size`
// bytes: floor((size - 1) * percent / 100), never below 0 (an empty text
// stores 0).
std::int64_t XELPositionAtPercent(std::uint64_t size, double percent);
// The book's option 25 becomes that position, its record's percent
// floor(percent + 0.5); true when the book file was rewritten.
bool XELSetStoredPercent(XELLibraryFile& book, double percent);
// The book's Read Time emptied in its record and file; true when written.
bool XELResetStoredReadTime(XELLibraryFile& book);
