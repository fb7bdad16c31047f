// The library window's duplicate search: the shown list's hook for the
// "Duplicates", "Duplicated titles" and "Duplicates custom" nodes, and the
// "Select New Duplicates" / "Select Old Duplicates" commands.
#include "TQV_Library.h"
#include "XEL_LibraryDuplicates.h"
#include "XEL_LibraryGrid.h"

namespace {

// Library option: the custom duplicate column list.
constexpr std::uint32_t kOptionCustomDuplicateColumns = 322;

}  // namespace

void TQV_Library::FindDuplicates(std::int32_t mode) {
  // The rows in the order the node asks for, so that alike books stand
  // together.
  Library.rows.clear();
  XELSortRows(Library, XELResolveSortKeys(XELSortRequestOf(Library, SortModeIndex)));
  XELDuplicateScan scan{Library.rows, mode, {}};
  if (mode == kDuplicateCustom)
    for (const XELListEntry& e : XELReadListOption(Library.options.FindOrAdd(kOptionCustomDuplicateColumns)))
      scan.customColumns.push_back(e.column);
  XELFindDuplicates(scan);
}

void TQV_Library::SelectDuplicates(bool keepEarliest) {
  const std::int32_t savedSort = Library.sortMode;
  Library.sortMode = 100;
  if (Library.firstShown != nullptr) {
    Library.rows.clear();
    Library.ClearProcessedMarks();
    FindDuplicates(kDuplicateSeriesAuthorTitle);
    XELLibraryFile* current = Library.current;
    XELSelectDuplicates(Library.rows,
                        keepEarliest ? XELDuplicateKeep::kEarliestImport : XELDuplicateKeep::kLatestImport, &current);
    Library.current = current;
  }
  Library.rows.clear();
  Library.sortMode = savedSort;
  RefreshGridRows();
}

void TQV_Library::SelectNewDupClick() {
  SelectDuplicates(true);
}

void TQV_Library::SelectOldDupClick() {
  SelectDuplicates(false);
}
