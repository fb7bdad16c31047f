/*
 * Builds the code-page choices and picks the index to preselect, which is valid only for the list
 * it was computed from.
 */
#include "XEL_CodePageList.h"

#include "XELCodepageTable.h"
#include "platform/win/win_text.h"

std::vector<XELCodePageEntry> XELBuildCodePageList() {
  std::vector<XELCodePageEntry> list = {
      {-1, 2, u"      (Unicode)"},
      {-2, 2, u"      (Unicode Big Endian)"},
      {-3, 4, u"      (UTF-8)"},
  };
  // The table ends at the entry numbered 0.
  for (const XELCodepageEntry* e = XELCodepageList(); e->number != 0; ++e)
    list.push_back({e->number, e->maxBytesPerChar, win::Utf8ToUtf16(e->displayName)});
  return list;
}

std::int32_t XELSelectCodePage(const std::vector<XELCodePageEntry>& list, std::int32_t ansiCodePage,
                               std::int32_t configured) {
  std::int32_t selected = 0;
  // Requiring a positive number keeps the negative Unicode entries out of this match.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].number == ansiCodePage && ansiCodePage > 0) selected = static_cast<std::int32_t>(i);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].number == configured) return static_cast<std::int32_t>(i);
  return selected;
}
