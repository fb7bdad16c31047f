// The keyboard command tables: 40 reader commands with three shortcuts each
// ("Set 1", "Set 2", "Global") and 51 library commands with two. A shortcut
// is the class library's code (virtual key + 0x2000 Shift + 0x4000 Ctrl +
// 0x8000 Alt; 0 none). The command numbers are part of the configuration
// format: subtree 2308 keeps reader command c, shortcut s under
// 1284 + 3c + s and library command c, shortcut s under 1154 + 2c + s.
#pragma once
#include <array>
#include <cstdint>

#include "platform/win/win_shortcut.h"

class XELOpt;

inline constexpr int kXELReaderCommands = 40;
inline constexpr int kXELReaderShortCutSlots = 3;
inline constexpr int kXELLibraryCommands = 51;
inline constexpr int kXELLibraryShortCutSlots = 2;

inline constexpr std::uint32_t kXELConfigShortCuts = 2308;
inline constexpr std::uint32_t kXELReaderShortCutBase = 1284;
inline constexpr std::uint32_t kXELReaderShortCutLegacyBase = 1024;
inline constexpr std::uint32_t kXELLibraryShortCutBase = 1154;

using XELReaderShortCutTable = std::array<std::array<win::TShortCut, kXELReaderShortCutSlots>, kXELReaderCommands>;
using XELLibraryShortCutTable = std::array<std::array<win::TShortCut, kXELLibraryShortCutSlots>, kXELLibraryCommands>;

// The current tables (process-wide, holding the defaults from program load)
// and their never-changed default copies.
extern XELReaderShortCutTable ReaderShortCuts;
extern XELLibraryShortCutTable LibraryShortCuts;
extern const XELReaderShortCutTable ReaderShortCutsDefault;
extern const XELLibraryShortCutTable LibraryShortCutsDefault;

// English command texts (keys "TA_0".."TA_39" and "TB_0".."TB_50" of the
// shortcuts window).
const char16_t* XELReaderCommandText(int command);
const char16_t* XELLibraryCommandText(int command);

// Resets both tables from their defaults, then applies every child of the
// subtree in ascending id order (the two-shortcut reader form, the library
// form and the three-shortcut reader form; other ids and entries beyond a
// table are ignored). Null: the tables keep what they hold.
void XELLoadShortCuts(const XELOpt* subtree, XELReaderShortCutTable& reader, XELLibraryShortCutTable& library);
// Writes every entry, empty ones as 0, into subtree 2308 of the tree.
void XELStoreShortCuts(const XELReaderShortCutTable& reader, const XELLibraryShortCutTable& library, XELOpt& tree);
// The first reader row (from 0 upward) that holds the shortcut; -1 when none.
int XELFindReaderCommand(const XELReaderShortCutTable& reader, win::TShortCut shortCut);
int XELFindLibraryCommand(const XELLibraryShortCutTable& library, win::TShortCut shortCut);
