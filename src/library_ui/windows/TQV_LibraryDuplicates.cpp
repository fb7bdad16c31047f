// The library window's duplicate search: the shown list's hook for the
// "Duplicates", "Duplicated titles" and "Duplicates custom" nodes, and the
// "Select New Duplicates" / "Select Old Duplicates" commands; the custom
// duplicate commands and the comparison with an outside collection.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabBar>

#include "TQV_Columns.h"
#include "TQV_LibFindDiff.h"
#include "TQV_Library.h"
#include "XEL_LibraryDuplicates.h"
#include "XEL_LibraryGrid.h"
#include "XEL_StartUp.h"

namespace {

// Library option: the custom duplicate column list.
constexpr std::uint32_t kOptionCustomDuplicateColumns = 322;
// The options dialog's page of the custom duplicate sort keys.
constexpr std::int32_t kCustomDuplicatesPage = 15;

// The special sort each duplicate mode expects its rows in.
std::int32_t DuplicateSort(std::int32_t mode) {
  return mode == kDuplicateSeriesAuthorTitle ? 100 : mode == kDuplicateTitle ? 101 : 103;
}

}  // namespace

void TQV_Library::FindDuplicates(std::int32_t mode) {
  // The rows in the order the node asks for, so that alike books stand
  // together.
  Library.rows.clear();
  XELSortRequest request = XELSortRequestOf(Library, SortModeIndex);
  if (request.specialMode != DuplicateSort(mode)) {
    request.specialMode = DuplicateSort(mode);
    request.customKeys = XELReadListOption(Library.options.FindOrAdd(kOptionCustomDuplicateKeys));
  }
  // The sort's keys go on to the scan, which then compares them instead of
  // reading every book's record again.
  XELSortedKeys sortedKeys;
  XELSortRows(Library, XELResolveSortKeys(request), &sortedKeys);
  XELDuplicateScan scan{Library.rows, mode, {}, &sortedKeys};
  if (mode == kDuplicateCustom)
    for (const XELListEntry& e : XELReadListOption(Library.options.FindOrAdd(kOptionCustomDuplicateColumns)))
      scan.customColumns.push_back(e.column);
  const std::int32_t linked = XELFindDuplicates(scan);
  XELStartTrace("library duplicates mode " + std::to_string(mode) + " " + std::to_string(linked) + " linked");
}

void TQV_Library::SelectDuplicates(bool keepEarliest) {
  const std::int32_t savedSort = Library.sortMode;
  Library.sortMode = 100;
  if (Library.firstShown != nullptr) {
    Library.rows.clear();
    Library.ClearProcessedMarks();
    FindDuplicates(kDuplicateSeriesAuthorTitle);
    XELLibraryFile* current = Library.current;
    const std::int32_t selected = XELSelectDuplicates(
        Library.rows, keepEarliest ? XELDuplicateKeep::kEarliestImport : XELDuplicateKeep::kLatestImport, &current);
    Library.current = current;
    XELStartTrace("library duplicates " + std::to_string(selected) + " selected");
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

void TQV_Library::SelectCustomDuplicates(bool keepFirst) {
  const std::int32_t savedSort = Library.sortMode;
  Library.sortMode = 103;
  if (Library.firstShown != nullptr) {
    Library.rows.clear();
    Library.ClearProcessedMarks();
    FindDuplicates(kDuplicateCustom);
    XELLibraryFile* current = Library.current;
    XELSelectDuplicates(Library.rows, keepFirst ? XELDuplicateKeep::kFirstRow : XELDuplicateKeep::kLastRow, &current);
    Library.current = current;
  }
  Library.rows.clear();
  Library.sortMode = savedSort;
  RefreshGridRows();
}

void TQV_Library::SelectFirstCustomDuplicates1Click() {
  SelectCustomDuplicates(true);
}

void TQV_Library::SelectLastCustomDuplicates1Click() {
  SelectCustomDuplicates(false);
}

void TQV_Library::CustomDuplicatesSettings1Click() {
  TQV_Columns::Instance().PageToOpen = kCustomDuplicatesPage;
  RunCommand(kCmdOptions);
}

TQV_LibFindDiff& TQV_Library::FindDiffDialog() {
  if (QV_LibFindDiff == nullptr) new TQV_LibFindDiff(this);
  return *QV_LibFindDiff;
}

void TQV_Library::BuildComparisonCommands() {
  ShownList.compareCollections = [this](XELLibraryCollection* collection) { MarkCollectionDuplicates(collection); };
  // The custom duplicate commands have no entry in the command table: they
  // are items of the Search menu, after the other duplicate commands.
  QMenu* search =
      MenuItems[kCmdSelectOldDup] != nullptr ? qobject_cast<QMenu*>(MenuItems[kCmdSelectOldDup]->parent()) : nullptr;
  if (search == nullptr) return;
  const struct {
    const char* name;
    const char* caption;
    void (TQV_Library::*click)();
  } items[] = {
      {"SelectFirstCustomDuplicates1", "Select First Custom Duplicates",
       &TQV_Library::SelectFirstCustomDuplicates1Click},
      {"SelectLastCustomDuplicates1", "Select Last Custom Duplicates", &TQV_Library::SelectLastCustomDuplicates1Click},
      {"CustomDuplicatesSettings1", "Custom Duplicates Settings", &TQV_Library::CustomDuplicatesSettings1Click},
  };
  for (const auto& item : items) {
    QAction* action = search->addAction(QString::fromLatin1(item.caption));
    action->setObjectName(QString::fromLatin1(item.name));
    connect(action, &QAction::triggered, this, [this, click = item.click] {
      if (!RefusedWhileBusy("duplicates")) (this->*click)();
    });
  }
  TraceMenuPlaces(search);
  if (MenuItems[kCmdFindDiffColl] != nullptr)
    TraceMenuPlaces(qobject_cast<QMenu*>(MenuItems[kCmdFindDiffColl]->parent()));
  if (MenuItems[kCmdDelete] != nullptr) TraceMenuPlaces(qobject_cast<QMenu*>(MenuItems[kCmdDelete]->parent()));
}

void TQV_Library::TraceNodePlaces() {
  auto trace = [](const std::string& what, const QPoint& at, const QRect& r) {
    XELStartTrace("library " + what + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(r.width()) + " " + std::to_string(r.height()));
  };
  QTabBar* tabs = TntPageControl->tabBar();
  for (int i = 0; i < tabs->count(); ++i)
    trace("page " + std::to_string(i), tabs->mapToGlobal(tabs->tabRect(i).topLeft()), tabs->tabRect(i));
  // The Other tree lies under the others until its page is chosen: its
  // places are those it takes then.
  for (std::int32_t kind :
       {kNodeDuplicates, kNodeDuplicatedTitles, kNodeCollectionDifferences, kNodeCollectionDuplicates, kNodeAllBooks}) {
    vcl::TTreeNode* node = FixedNode(kind);
    if (node == nullptr) continue;
    const QRect r = TntTreeViewOther->visualRect(TntTreeViewOther->IndexOf(node));
    trace("node " + std::to_string(kind), TntTreeViewOther->viewport()->mapToGlobal(r.topLeft()), r);
  }
}

void TQV_Library::MarkCollectionDuplicates(XELLibraryCollection* collection) {
  if (collection == nullptr || collection->kind == XELLibraryCollection::kMain) return;
  XELSortRequest request = XELSortRequestOf(Library, SortModeIndex);
  request.specialMode = 102;
  request.diffPairs = FindDiffDialog().DiffPairs();
  const std::vector<XELSortKey> keys = XELResolveSortKeys(request);
  Library.rows.clear();
  XELSortRows(Library, keys);
  std::vector<XELLibraryFile*>& rows = Library.rows;
  const auto count = static_cast<std::int32_t>(rows.size());
  auto isMain = [](const XELLibraryFile* b) {
    return b->collection != nullptr && b->collection->kind == XELLibraryCollection::kMain;
  };
  if (keys.empty()) {
    // No field compared: every book equals every other, so each side has a
    // counterpart as soon as the other side has a book. (The pairwise scan
    // would walk the whole list for every book.)
    bool anyMain = false, anyOther = false;
    for (const XELLibraryFile* b : rows) {
      anyMain = anyMain || isMain(b);
      anyOther = anyOther || b->collection == collection;
    }
    if (anyMain && anyOther)
      for (XELLibraryFile* b : rows) b->workMark = isMain(b) || b->collection == collection;
    return;
  }
  auto visit = [&](std::int32_t i, std::int32_t j) {
    XELLibraryFile* a = rows[static_cast<std::size_t>(i)];
    XELLibraryFile* b = rows[static_cast<std::size_t>(j)];
    if (a->workMark && b->workMark) return true;
    if (XELCompareBooks(keys, *a, *b) != 0) return false;
    if (isMain(a) && b->collection == collection) a->workMark = b->workMark = true;
    return true;
  };
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t j = i - 1; j >= 0 && visit(i, j); --j) {
    }
    for (std::int32_t j = i + 1; j < count && visit(i, j); ++j) {
    }
  }
}

void TQV_Library::CompareWithCollection(std::int32_t nodeKind) {
  TQV_LibFindDiff& dialog = FindDiffDialog();
  dialog.Library = &Library;
  dialog.SaveChecks();
  const int result = dialog.ShowModal();
  ShownList.compareResult = result;
  ShownList.compareMarkedOnly = dialog.CheckBoxMarked->isChecked();
  if (result == TQV_LibFindDiff::mrOk) {
    ShownList.compareCollection = dialog.CollectionName;
    DrawGrid1->Repaint();
    PaintBoxPreview->update();
    QApplication::processEvents();
    Library.ClearFoundMarks();
    TntPageControl->SetActivePageIndex(kTreeOthers);
    ReselectNode(FixedNode(nodeKind));
    XELStartTrace("library compare " + std::to_string(Library.rows.size()) + " listed");
  } else {
    dialog.LoadChecks();
  }
  PaintBoxPreview->update();
}

void TQV_Library::FindDiffColl1Click() {
  CompareWithCollection(kNodeCollectionDifferences);
}

void TQV_Library::FindDuplColl1Click() {
  CompareWithCollection(kNodeCollectionDuplicates);
}
