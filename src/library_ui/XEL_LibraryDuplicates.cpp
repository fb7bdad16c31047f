#include "XEL_LibraryDuplicates.h"

#include "XELChars.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryGrid.h"

namespace {

std::int32_t Length(std::u16string_view text) {
  return static_cast<std::int32_t>(text.size());
}

std::u16string_view View(const XELWideString& text) {
  return text.View();
}

}  // namespace

bool XELTextsAlike(std::u16string_view a, std::u16string_view b, std::int32_t& grade) {
  const std::int32_t n = XELCommonPrefixLengthNoCase(a.data(), Length(a), b.data(), Length(b));
  grade = n;
  if (n == 0) return false;
  if (n < Length(a) && n < Length(b)) return false;
  std::u16string_view rest =
      Length(a) > n ? a.substr(static_cast<std::size_t>(n)) : b.substr(static_cast<std::size_t>(n));
  for (char16_t unit : rest) {
    if (unit == u' ' || unit == u'-' || unit == u':') continue;
    if (unit >= u'0' && unit <= u'9') return false;
    if (XELToUpper(unit) != XELToLower(unit)) return false;
  }
  return true;
}

void XELLinkDuplicateRows(std::vector<XELLibraryFile*>& rows, std::int32_t i, std::int32_t j) {
  XELLibraryFile& a = *rows[static_cast<std::size_t>(i)];
  XELLibraryFile& b = *rows[static_cast<std::size_t>(j)];
  if (a.workMark) {
    if (b.workMark && i >= j)
      a.duplicateGroup = b.duplicateGroup;
    else
      b.duplicateGroup = a.duplicateGroup;
  } else {
    a.duplicateGroup = b.duplicateGroup;
  }
  a.workMark = true;
  b.workMark = true;
}

std::int32_t XELCompareDuplicateRows(XELDuplicateScan& scan, std::int32_t i, std::int32_t j) {
  const XELLibraryFile& a = *scan.rows[static_cast<std::size_t>(i)];
  const XELLibraryFile& b = *scan.rows[static_cast<std::size_t>(j)];
  std::int32_t grade = 0;
  switch (scan.mode) {
    case kDuplicateSeriesAuthorTitle: {
      if (a.title.IsEmpty()) return 0;
      std::u16string_view sa = View(a.series), sb = View(b.series);
      if (XELCompareNoCase(sa.data(), Length(sa), sb.data(), Length(sb)) != 0) return 0;
      if (XELTextsAlike(View(a.authorDisplay), View(b.authorDisplay), grade) &&
          XELTextsAlike(View(a.title), View(b.title), grade))
        XELLinkDuplicateRows(scan.rows, i, j);
      return grade;
    }
    case kDuplicateTitle:
      if (XELTextsAlike(View(a.title), View(b.title), grade)) XELLinkDuplicateRows(scan.rows, i, j);
      return grade;
    case kDuplicateCustom: {
      std::int32_t local = 3;
      for (std::int32_t column : scan.customColumns) {
        bool freeText = false, unused = false;
        XELWideString va = XELGetColumnValue(a, column, freeText);
        XELWideString vb = XELGetColumnValue(b, column, unused);
        const bool alike = XELTextsAlike(View(va), View(vb), local);
        if (!alike || (freeText && local < 3)) {
          local = 0;
          break;
        }
      }
      if (local > 0) XELLinkDuplicateRows(scan.rows, i, j);
      return 0;
    }
    default:
      return 0;
  }
}

void XELFindDuplicates(XELDuplicateScan& scan) {
  const auto count = static_cast<std::int32_t>(scan.rows.size());
  for (std::int32_t i = 0; i < count; ++i) scan.rows[static_cast<std::size_t>(i)]->duplicateGroup = i;
  auto bothDone = [&](std::int32_t i, std::int32_t j) {
    return scan.rows[static_cast<std::size_t>(i)]->workMark && scan.rows[static_cast<std::size_t>(j)]->workMark;
  };
  for (std::int32_t i = 0; i < count; ++i) {
    if (scan.rows[static_cast<std::size_t>(i)]->authorDisplay.IsEmpty()) continue;
    for (std::int32_t j = i - 1; j >= 0; --j) {
      if (bothDone(i, j)) continue;
      if (XELCompareDuplicateRows(scan, i, j) < 3) break;
    }
    for (std::int32_t j = i + 1; j < count; ++j) {
      if (bothDone(i, j)) continue;
      if (XELCompareDuplicateRows(scan, i, j) < 3) break;
    }
  }
}

std::int32_t XELSelectDuplicates(std::vector<XELLibraryFile*>& rows, XELDuplicateKeep keep, XELLibraryFile** current) {
  const auto count = static_cast<std::int32_t>(rows.size());
  for (XELLibraryFile* book : rows) book->selected = false;
  // Import dates are "yyyy-mm-dd  hh:nn:ss": their text order is their time order.
  auto better = [keep](const XELLibraryFile& candidate, const XELLibraryFile& kept) {
    return keep == XELDuplicateKeep::kEarliestImport ? candidate.importDateText < kept.importDateText
                                                     : candidate.importDateText > kept.importDateText;
  };
  std::int32_t selected = 0;
  for (std::int32_t h = 0; h < count; ++h) {
    if (rows[static_cast<std::size_t>(h)]->duplicateGroup != h) continue;
    auto inRun = [&](std::int32_t r) {
      return r >= 0 && r < count && rows[static_cast<std::size_t>(r)]->duplicateGroup == h;
    };
    std::int32_t first = h, last = h;
    while (inRun(first - 1)) --first;
    while (inRun(last + 1)) ++last;
    if (first == last) continue;
    std::int32_t kept = h;
    for (std::int32_t r = h - 1; r >= first; --r)
      if (better(*rows[static_cast<std::size_t>(r)], *rows[static_cast<std::size_t>(kept)])) kept = r;
    for (std::int32_t r = h + 1; r <= last; ++r)
      if (better(*rows[static_cast<std::size_t>(r)], *rows[static_cast<std::size_t>(kept)])) kept = r;
    for (std::int32_t r = first; r <= last; ++r) {
      XELLibraryFile* book = rows[static_cast<std::size_t>(r)];
      if (r == kept || !book->listed) continue;
      book->selected = true;
      if (current != nullptr) *current = book;
      ++selected;
    }
  }
  return selected;
}
