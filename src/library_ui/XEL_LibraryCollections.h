// Outside collections of the library window, without the window: the three
// recent lists (library options 288-290) with their menu captions, the
// checks of the connect and disconnect dialogs, and connecting and
// disconnecting a collection.
//
// A recent list holds at most 16 entries. Each entry is a child whose id is
// its number and whose value is its text: "path LF name" (288 library
// folders, 289 index databases) or "folder LF catalogue LF name" (290
// MyHomeLib collections). A new entry takes the highest id + 1 (0 in an
// empty list), so ids only grow and the highest is the newest; the lowest
// goes first when the list is full. Entries are not checked for duplicates.
// Connections live in memory only; the recent lists are what survives.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "XELWideString.h"
#include "XEL_LibraryScan.h"

class XELLibrary;
class XELLibraryCollection;
class XELOpt;

enum XELRecentListId : std::uint32_t {
  kRecentLibraries = 288,
  kRecentDatabases = 289,
  kRecentMyHomeLib = 290,
};
inline constexpr std::int32_t kRecentListLimit = 16;
inline constexpr char16_t kRecentSeparator = u'\n';

// --- Recent lists ---------------------------------------------------------------
// Appends an entry (the list made when absent, the oldest entries dropped
// until fewer than 16 remain); its id.
std::uint32_t XELAddRecentEntry(XELOpt& options, std::uint32_t list, const XELWideString& value);
// An entry's value from its parts: "a LF b" (or "a LF b LF c").
XELWideString XELRecentEntryText(std::u16string_view a, std::u16string_view b, std::u16string_view c = {});
// Deletes the entry; false when the list or the entry is missing.
bool XELRemoveRecentEntry(XELOpt& options, std::uint32_t list, std::uint32_t id);
// The entry's value; false when the list or the entry is missing.
bool XELFindRecentEntry(const XELOpt& options, std::uint32_t list, std::uint32_t id, XELWideString& value);
// The menu caption of an entry: "name - path" for two parts, "second -
// first - third" for three; false (no menu item) for a value without LF.
bool XELRecentCaption(std::u16string_view value, std::u16string& caption);
struct XELRecentItem {
  std::uint32_t id;
  std::u16string caption;
};
// A submenu's items: newest first, entries without LF left out.
std::vector<XELRecentItem> XELRecentMenuItems(const XELOpt& options, std::uint32_t list);

// --- Dialog checks ------------------------------------------------------------------
// The text of a name or path edit: cut at an embedded NUL, without the
// units at or below U+0020 at both ends.
XELWideString XELMountFieldText(std::u16string_view text);
// The collection whose name is exactly this one (any kind, the main
// collection too), or null.
XELLibraryCollection* XELFindCollectionNamed(const XELLibrary& library, std::u16string_view name);
// The connect dialog's OK: a name that no collection bears exactly, and an
// existing folder (folder mode, one trailing "/" ignored) or file.
bool XELMountAllowed(const XELLibrary& library, const XELWideString& name, const XELWideString& path, bool folderMode);
// The names the disconnect dialog offers: collections whose kind's bit is
// set in the mask, in the library's order.
std::vector<XELWideString> XELCollectionNamesByMask(const XELLibrary& library, std::int32_t kindMask);

// --- Connecting and disconnecting ---------------------------------------------------
// Connects an outside library folder (kind 1: the folder's Global.cfg, else
// GlobalOld.cfg, and a walk of the folder and its sub-folders) or an index
// database (kind 2: the file's records alone). A connection that finds no
// book leaves no collection. The number of book records made; `made` is the
// collection (null when none stays).
std::int32_t XELConnectCollection(XELLibrary& library, std::int32_t kind, const XELWideString& name,
                                  const XELWideString& path, const XELLibraryScanOptions& options,
                                  XELLibraryCollection** made = nullptr);

// Connecting through a recent entry of list 288 or 289: nothing happens when
// the entry is gone, has no LF, or its name belongs to a connected
// collection (-1 then). Otherwise `beforeConnect` runs, the collection is
// connected, and when it has books the entry moves to the newest place.
// The number of records made.
std::int32_t XELConnectRecentEntry(XELLibrary& library, std::uint32_t list, std::uint32_t id,
                                   const XELLibraryScanOptions& options,
                                   const std::function<void()>& beforeConnect = {});

// Disconnects the first collection of that kind named exactly `name`:
// every book record of it goes (progress sees each book's 0-based index in
// the library's list before it is looked at), then the collection. False
// when there is no such collection.
bool XELDisconnectCollection(XELLibrary& library, std::int32_t kind, std::u16string_view name,
                             const std::function<void(std::int32_t position)>& progress = {});
