// The skin lists of the option pages: the names of the "*.zip" files of a
// skin folder in the order the lists show them, the entry of the chosen
// skin, the neighbour a deletion chooses, and the copies of an addition.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XELWideString.h"

// The names (without ".zip", matched ignoring case) of the files of the
// folder, sorted by their upper-cased UTF-16 code units, a name that is the
// start of another first; empty when the folder is missing. Folders and
// other files are not listed.
std::vector<std::u16string> XELListSkinNames(const XELWideString& folder);

// The list's entries: the empty entry (no skin) first, then the names.
std::vector<std::u16string> XELSkinListEntries(const std::vector<std::u16string>& names);

// The position of the chosen skin among the entries (ignoring case; the
// first skin is 1), or 0 when no entry after the empty one matches.
std::int32_t XELFindSkinEntry(const std::vector<std::u16string>& entries, const XELWideString& chosen);

// The entry chosen after deleting entry `deleted` (>= 1) of a list of
// `count` entries: the one after it, else the one before it (the empty
// entry when it was the only skin). Its index in the list before the
// deletion.
std::int32_t XELSkinNeighbour(std::int32_t count, std::int32_t deleted);

// Copies the chosen files into the skin folder under their own names: book
// skins replace a file of that name, scroll skins keep it. Failures are
// skipped. The number of files copied.
std::int32_t XELCopySkinFiles(const std::vector<XELWideString>& files, const XELWideString& folder, bool replace);
