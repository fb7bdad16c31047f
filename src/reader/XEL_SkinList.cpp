/*
 * Lists the zip files of a skin folder as names, finds and replaces the chosen one in that list,
 * and copies new files into the folder. Names come out sorted without their extension; the list
 * entries put an empty one in front of them, so an index into the entries is one more than the
 * index into the names. Lookup and deletion both work on those shifted indices.
 */
#include "XEL_SkinList.h"

#include <algorithm>

#include "XELChars.h"
#include "XEL_FilesSystem.h"
#include "XEL_FilesWalk.h"

namespace {

bool LessNoCase(const std::u16string& a, const std::u16string& b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                          static_cast<std::int32_t>(b.size())) < 0;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                          static_cast<std::int32_t>(b.size())) == 0;
}

}  // namespace

std::vector<std::u16string> XELListSkinNames(const XELWideString& folder) {
  std::vector<std::u16string> names;
  XELFileSearchW search;
  for (bool more = search.Start(folder, XELWideString(u"*.zip"), false); more; more = search.Next()) {
    if (search.IsFolder()) continue;
    const std::u16string name(search.currentName.View());
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    if (name.size() < 4 || !SameNoCase(std::u16string_view(name).substr(name.size() - 4), u".zip")) continue;
    names.push_back(name.substr(0, name.size() - 4));
  }
  std::stable_sort(names.begin(), names.end(), LessNoCase);
  return names;
}

std::vector<std::u16string> XELSkinListEntries(const std::vector<std::u16string>& names) {
  std::vector<std::u16string> entries{std::u16string()};
  entries.insert(entries.end(), names.begin(), names.end());
  return entries;
}

std::int32_t XELFindSkinEntry(const std::vector<std::u16string>& entries, const XELWideString& chosen) {
  // The search skips entry 0, so 0 can double as the answer for no match.
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (SameNoCase(entries[i], chosen.View())) return static_cast<std::int32_t>(i);
  return 0;
}

std::int32_t XELSkinNeighbour(std::int32_t count, std::int32_t deleted) {
  // With 4 entries, deleting 1 gives 2, but deleting 3, the last, gives 2 as well.
  return deleted + 1 < count ? deleted + 1 : deleted - 1;
}

std::int32_t XELCopySkinFiles(const std::vector<XELWideString>& files, const XELWideString& folder, bool replace) {
  std::int32_t copied = 0;
  for (const XELWideString& file : files) {
    // No separator is inserted, so the folder must already end with one.
    const XELWideString target(std::u16string(folder.View()) + std::u16string(XELExtractFileName(file).View()));
    if (!replace && XELFileExists(target)) continue;
    if (XELCopyFile(file, target, 16) == 0) ++copied;
  }
  return copied;
}
