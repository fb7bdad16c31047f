// The keyboard commands of the library window: 51 entries, each with a
// primary and an alternate shortcut (class-library codes, 0 = none). The
// table's values belong to the reader's settings; the library window reads
// them through an XELLibraryShortcuts. Entries 32-49 run only through their
// menu item's own shortcut, never through the window's key dispatcher.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/win_shortcut.h"

inline constexpr std::int32_t kLibraryCommandCount = 51;

enum XELLibraryCommandId : std::int32_t {
  kCmdImportFile = 0,
  kCmdImportClipboard = 1,
  kCmdReadBook = 2,
  kCmdEditBooks = 3,
  kCmdDetectAuthorTitle = 4,
  kCmdDetectAuthorSurname = 5,
  kCmdResetSurname = 6,
  kCmdSetPercent0 = 7,
  kCmdSetPercent100 = 8,
  kCmdRenameBooks = 9,
  kCmdRepackBooks = 10,
  kCmdDelete = 11,
  kCmdFind = 12,
  kCmdPreviousNode = 13,
  kCmdPersistentSelection = 14,
  kCmdSelect = 15,
  kCmdDeselect = 16,
  kCmdInvert = 17,
  kCmdSortMode1 = 18,
  kCmdSortMode2 = 19,
  kCmdSortMode3 = 20,
  kCmdOptions = 21,
  kCmdExportBooks = 22,
  kCmdCopyBooks = 23,
  kCmdExportAudio = 24,
  kCmdPageCategories = 25,
  kCmdPageAuthors = 26,
  kCmdPageOthers = 27,
  kCmdStoreEdits = 28,
  kCmdSaveAll = 29,
  kCmdCloseLibrary = 30,
  kCmdCloseApplication = 31,
  kCmdChangeCase = 32,
  kCmdExportImages = 33,
  kCmdMountExternalLibrary = 34,
  kCmdUnMountExternalLibrary = 35,
  kCmdMountExternalIndex = 36,
  kCmdUnMountExternalIndex = 37,
  kCmdExportIndex = 38,
  kCmdCopyFromExtLibrary = 39,
  kCmdCopyBooksCollection = 42,
  kCmdFindDiffColl = 40,
  kCmdFindDuplColl = 41,
  kCmdExportIndexCollection = 43,
  kCmdExportList = 44,
  kCmdExportListCollection = 45,
  kCmdSimpleSearch = 46,
  kCmdSelectNewDup = 47,
  kCmdSelectOldDup = 48,
  kCmdExportOriginal = 49,
  kCmdImportReadPosition = 50,
};

struct XELLibraryCommandInfo {
  const char* menuItem;     // name of its menu item; null for the three page commands and 28
  const char16_t* caption;  // the menu item's English caption
  win::TShortCut primary;   // default shortcuts
  win::TShortCut alternate;
};

// The entry's description (0 <= entry < kLibraryCommandCount).
const XELLibraryCommandInfo& XELLibraryCommand(std::int32_t entry);
// Whether the window's key dispatcher runs the entry (all but 32-49).
bool XELLibraryCommandDispatched(std::int32_t entry);
// Whether the entry has a menu item (all but 25-28).
bool XELLibraryCommandHasMenuItem(std::int32_t entry);

struct XELLibraryShortcuts {
  XELLibraryShortcuts() { SetDefaults(); }
  void SetDefaults();
  win::TShortCut primary[kLibraryCommandCount] = {};
  win::TShortCut alternate[kLibraryCommandCount] = {};
};

// The lowest entry whose primary or alternate shortcut is `code`; -1 when
// none (or when the code is 0).
std::int32_t XELFindLibraryCommand(const XELLibraryShortcuts& table, win::TShortCut code);

// A shortcut as the menus write it: "Shift+", "Ctrl+", "Alt+" in that order,
// then the key's name ("Enter", "Space", "Del", "Esc", "F3", "A", ...);
// empty for 0.
std::u16string XELShortCutToText(win::TShortCut code);

// The hint of the persistent-selection button: each of the first three '%'
// of the text replaced by the primary shortcut text of Select, Deselect and
// Invert in turn (empty for a command without one).
std::u16string XELPersistentSelectionHint(std::u16string_view text, const XELLibraryShortcuts& table);
