// Settings profiles: named snapshots of a chosen part of the reader's
// settings, kept as children of the profile store (configuration subtree
// 2304). A profile record's value is its name in ANSI bytes; its children
// are settings under the ids the configuration uses for them, a few grouped
// into sub-records, and its own shortcuts (129, 130 and the system-wide 133).
//
// Applying walks the record in ascending id order through the settings
// block's setters without lifting the priority gate, so a record's priority
// (272) decides only for the gated ids after it. The factory reset, in
// contrast, stores everything whatever the priority.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "XEL_Keyboard.h"

class XELOpt;
class XELOptions;

inline constexpr std::uint32_t kProfileShortCut1 = 129;
inline constexpr std::uint32_t kProfileShortCut2 = 130;
inline constexpr std::uint32_t kProfileHotKey = 133;
inline constexpr std::uint32_t kProfileKeyboard = 283;
inline constexpr std::uint32_t kProfileToolBarColors = 352;

// What applying a record asks of the window besides the settings block.
struct XELProfileHooks {
  XELReaderShortCutTable* reader = nullptr;
  XELLibraryShortCutTable* library = nullptr;
  std::function<void()> speechDictionariesChanged;  // after 128
  std::function<void()> colorDictionariesChanged;   // after 131
  std::function<void()> shortCutsChanged;           // after 283
};

// True for an id a profile record may hold at its top level (settings and
// sub-records; the profile's own shortcuts are not settings).
bool XELIsProfileSettingId(std::uint32_t id);

// Applies the record's settings through the setters, in ascending id order,
// under the update lock (raised here, lowered and flushed at the end).
// Ids outside the record format are ignored; a missing id changes nothing.
void XELApplyProfileRecord(const XELOpt& record, XELOptions& settings, const XELProfileHooks& hooks);

// Writes the setting (or group) that a profile-window box stands for into the
// record: plain ids from the settings block as it reports them (gated ones
// under Speed priority give their neutral values), 257 and 298 with their
// child, 300 as two bytes, 352 as the four tool-bar colours, 292 the
// direction, the sub-records 64, 82, 86, 96, 112, 115 and 283 (all reader
// and library keys, zeros included) as a node with their values as children.
void XELCaptureProfileSetting(std::uint32_t id, XELOptions& settings, const XELReaderShortCutTable& reader,
                              const XELLibraryShortCutTable& library, XELOpt& record);

// The factory values of the display settings (not speech, colourising, the
// touch switch, the battery alarm, skipping frames or the timer mode) and
// both keyboard tables, stored whatever the priority; one flush at the end.
// `shortCutsChanged` runs after the tables are reset, inside the lock.
void XELResetFactorySettings(XELOptions& settings, XELReaderShortCutTable& reader, XELLibraryShortCutTable& library,
                             const std::function<void()>& shortCutsChanged);

// A profile name as stored: trimmed of characters up to blank at both ends.
std::string XELTrimProfileName(const std::string& name);
// The first record (ascending id) whose name equals `name` byte for byte.
XELOpt* XELFindProfile(const XELOpt& store, const std::string& name);
// True when another record than `except` carries the name.
bool XELProfileNameTaken(const XELOpt& store, const std::string& name, const XELOpt* except);
// The names in the list's case-insensitive order (ties in store order).
std::vector<std::string> XELProfileListNames(const XELOpt& store);
// The first record (ascending id) whose 129, 130 or 133 equals the shortcut.
XELOpt* XELProfileByShortCut(const XELOpt& store, win::TShortCut shortCut);
// A profile's shortcut under 129, 130 or 133 (its low 16 bits; 0 when absent).
win::TShortCut XELProfileShortCut(const XELOpt& record, std::uint32_t id);
