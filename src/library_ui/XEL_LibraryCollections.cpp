/*
 * Keeps the recent lists as children of an option tree and connects or disconnects outside
 * collections of a library. Connecting through a recent entry ties the two together: the entry's
 * text is split into path and name, the collection is scanned in, and only a scan that made books
 * renews the entry. Collections and books are walked through the library's own linked lists, so
 * results follow the order of those lists.
 */
#include "XEL_LibraryCollections.h"

#include "XELStringUtils.h"
#include "XEL_CollectionDatabase.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "XEL_Timing.h"

namespace {

// The parts of an entry between its LF characters.
std::vector<std::u16string_view> Parts(std::u16string_view value) {
  // The views point into the text behind `value`, which must outlive them. There is at least one
  // part: a text without LF comes back whole, and an LF at the end adds an empty last part.
  std::vector<std::u16string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t lf = value.find(kRecentSeparator, start);
    if (lf == std::u16string_view::npos) {
      parts.push_back(value.substr(start));
      return parts;
    }
    parts.push_back(value.substr(start, lf - start));
    start = lf + 1;
  }
}

XELOpt* FindEntry(const XELOpt& options, std::uint32_t list, std::uint32_t id) {
  const XELOpt* entries = options.Find(list);
  return entries == nullptr ? nullptr : entries->Find(id);
}

}  // namespace

std::uint32_t XELAddRecentEntry(XELOpt& options, std::uint32_t list, const XELWideString& value) {
  // Room is made before the id is chosen. With ids 0 to 15 in the list, entry 0 goes and the new
  // one gets 16. The loop relies on the deletion of a child taking it out of its parent.
  XELOpt* entries = options.FindOrAdd(list);
  while (entries->ChildCount() >= kRecentListLimit) delete entries->FirstChild();
  std::uint32_t id = 0;
  // Ends with the id of the last child plus one, which is the highest only while the children
  // stand in ascending order.
  for (XELOpt* e = entries->FirstChild(); e != nullptr; e = entries->NextChild(e)) id = e->Id() + 1;
  entries->SetText(id, value);
  return id;
}

XELWideString XELRecentEntryText(std::u16string_view a, std::u16string_view b, std::u16string_view c) {
  std::u16string value(a);
  value.append(1, kRecentSeparator).append(b);
  // An empty third part adds no separator, so the entry keeps its two-part form and caption.
  if (!c.empty()) value.append(1, kRecentSeparator).append(c);
  return XELWideString(value);
}

bool XELRemoveRecentEntry(XELOpt& options, std::uint32_t list, std::uint32_t id) {
  XELOpt* entry = FindEntry(options, list, id);
  if (entry == nullptr) return false;
  delete entry;
  return true;
}

bool XELFindRecentEntry(const XELOpt& options, std::uint32_t list, std::uint32_t id, XELWideString& value) {
  const XELOpt* entry = FindEntry(options, list, id);
  // On failure `value` keeps what it held.
  if (entry == nullptr) return false;
  value = entry->AsText();
  return true;
}

bool XELRecentCaption(std::u16string_view value, std::u16string& caption) {
  const std::size_t d = value.find(kRecentSeparator);
  if (d == std::u16string_view::npos) return false;
  // Two parts "D:\Books LF Main" give "Main - D:\Books"; three parts "a LF b LF c" give "b - a -
  // c". Any further LF stays inside the last part.
  const std::size_t f = value.find(kRecentSeparator, d + 1);
  std::u16string_view first = value.substr(0, d);
  caption.clear();
  if (f == std::u16string_view::npos) {
    caption.append(value.substr(d + 1)).append(u" - ").append(first);
  } else {
    caption.append(value.substr(d + 1, f - d - 1)).append(u" - ").append(first).append(u" - ");
    caption.append(value.substr(f + 1));
  }
  return true;
}

std::vector<XELRecentItem> XELRecentMenuItems(const XELOpt& options, std::uint32_t list) {
  std::vector<XELRecentItem> items;
  const XELOpt* entries = options.Find(list);
  if (entries == nullptr) return items;
  for (XELOpt* e = entries->FirstChild(); e != nullptr; e = entries->NextChild(e)) {
    XELRecentItem item{e->Id(), {}};
    if (XELRecentCaption(e->AsText().View(), item.caption)) items.push_back(std::move(item));
  }
  // The children were gathered oldest first, so the list is turned round here.
  return {items.rbegin(), items.rend()};
}

XELWideString XELMountFieldText(std::u16string_view text) {
  return XELTrim(XELWideString(text));
}

XELLibraryCollection* XELFindCollectionNamed(const XELLibrary& library, std::u16string_view name) {
  for (XELLibraryCollection* c = library.firstCollection; c != nullptr; c = c->next)
    if (c->name.View() == name) return c;
  return nullptr;
}

bool XELMountAllowed(const XELLibrary& library, const XELWideString& name, const XELWideString& path, bool folderMode) {
  if (name.IsEmpty() || XELFindCollectionNamed(library, name.View()) != nullptr) return false;
  if (path.IsEmpty()) return false;
  // The disk is asked last, only once the name and path have passed the cheaper tests.
  return folderMode ? XELDirectoryExists(XELExcludeTrailingBackslash(path)) : XELFileExists(path);
}

std::vector<XELWideString> XELCollectionNamesByMask(const XELLibrary& library, std::int32_t kindMask) {
  std::vector<XELWideString> names;
  for (XELLibraryCollection* c = library.firstCollection; c != nullptr; c = c->next)
    if (c->kind >= 0 && c->kind < 31 && (kindMask >> c->kind & 1) != 0) names.push_back(c->name);
  return names;
}

std::int32_t XELConnectCollection(XELLibrary& library, std::int32_t kind, const XELWideString& name,
                                  const XELWideString& path, const XELLibraryScanOptions& options,
                                  XELLibraryCollection** made) {
  // Cleared at once, so that a connection without books leaves the caller a null pointer.
  if (made != nullptr) *made = nullptr;
  const bool folder = kind == XELLibraryCollection::kOutsideFolder;
  std::unique_ptr<XELOpt> tree = XELLoadCollectionDatabase(folder, path);
  auto* collection = new XELLibraryCollection(library, kind, name);
  // Set before the scan, which takes it as the folder to walk. For an index the scan gets an empty
  // folder and has only the records of the tree to work from.
  if (folder) collection->location = XELIncludeTrailingBackslash(path);
  std::int32_t n = 0;
  try {
    n = library.ScanBooksFolder(folder ? collection->location : XELWideString(), *tree, collection, options);
  } catch (const std::exception&) {
    // Whatever could not be read connects nothing, as an empty folder.
    n = 0;
  }
  if (n <= 0) {
    delete collection;
    return 0;
  }
  if (made != nullptr) *made = collection;
  return n;
}

std::int32_t XELConnectRecentEntry(XELLibrary& library, std::uint32_t list, std::uint32_t id,
                                   const XELLibraryScanOptions& options, const std::function<void()>& beforeConnect) {
  // List 290 is refused here, as only the other two map to a kind below.
  if (list != kRecentLibraries && list != kRecentDatabases) return -1;
  XELWideString value;
  if (!XELFindRecentEntry(library.options, list, id, value)) return -1;
  // The parts are views into `value`, so it must stay alive and unchanged while they are used.
  const std::vector<std::u16string_view> parts = Parts(value.View());
  if (parts.size() < 2) return -1;
  // The name is everything after the first LF.
  const XELWideString path(parts[0]);
  const XELWideString name(value.View().substr(parts[0].size() + 1));
  if (XELFindCollectionNamed(library, name.View()) != nullptr) return -1;
  if (beforeConnect) beforeConnect();
  const std::int32_t kind =
      list == kRecentLibraries ? XELLibraryCollection::kOutsideFolder : XELLibraryCollection::kOutsideIndex;
  XELLibraryCollection* collection = nullptr;
  const std::int32_t n = XELConnectCollection(library, kind, name, path, options, &collection);
  if (n > 0) {
    // Removed before the new entry is added, so a full list of 16 loses no other entry. With ids
    // 2, 3 and 4, connecting through 3 leaves 2, 4 and 5. When no book was found the entry keeps
    // its place.
    XELRemoveRecentEntry(library.options, list, id);
    // A folder is stored as the collection holds it, with its trailing backslash; an index path is
    // stored unchanged.
    const XELWideString& stored = kind == XELLibraryCollection::kOutsideFolder ? collection->location : path;
    XELAddRecentEntry(library.options, list, XELRecentEntryText(stored.View(), name.View()));
  }
  return n;
}

bool XELDisconnectCollection(XELLibrary& library, std::int32_t kind, std::u16string_view name,
                             const std::function<void(std::int32_t position)>& progress) {
  XELLibraryCollection* collection = nullptr;
  for (XELLibraryCollection* c = library.firstCollection; c != nullptr && collection == nullptr; c = c->next)
    if (c->kind == kind && c->name.View() == name) collection = c;
  if (collection == nullptr) return false;
  // Held until the function returns, so it spans the removal of the books and of the collection.
  XELLibraryBusy busy(&library);
  std::int32_t position = 0;
  for (XELLibraryFile* book = library.firstBook; book != nullptr; ++position) {
    if (progress) progress(position);
    // Read before the book may be deleted, since its link goes with it.
    XELLibraryFile* next = book->nextBook;
    if (book->collection == collection) delete book;
    book = next;
  }
  // Deleted only after the books, because each of them was matched through its pointer to this
  // collection.
  delete collection;
  return true;
}
