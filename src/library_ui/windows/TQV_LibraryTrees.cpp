// The library window's trees: the fixed nodes, the nodes the library's
// indexes add and remove, the change of the selected node that rebuilds the
// shown list, the back-history and the saved view.
#include <algorithm>
#include <exception>

#include "TQV_Library.h"
#include "XELChars.h"
#include "XEL_FilesSystem.h"

namespace {

QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

XELLibraryIndexItem* RecordOf(vcl::TTreeNode* node) {
  return node != nullptr ? static_cast<XELLibraryIndexItem*>(node->Data) : nullptr;
}

// Forgets the tree nodes of a subtree that is about to be deleted.
void ForgetNodes(vcl::TTreeNode* node) {
  if (XELLibraryIndexItem* record = RecordOf(node)) {
    record->viewNode = nullptr;
    record->view = nullptr;
  }
  for (std::int32_t i = 0; i < node->Count(); ++i) ForgetNodes(node->Item(i));
}

}  // namespace

vcl::TTreeView* TQV_Library::TreeOfPage(std::int32_t page) const {
  switch (page) {
    case kTreeCategories:
      return TntTreeViewCategory;
    case kTreeAuthors:
      return TntTreeViewAuthor;
    case kTreeOthers:
      return TntTreeViewOther;
    default:
      return nullptr;
  }
}

vcl::TTreeView* TQV_Library::GetActiveTreeView() const {
  return TreeOfPage(TntPageControl->ActivePageIndex());
}

vcl::TTreeNode* TQV_Library::FixedNode(std::int32_t kind) const {
  std::int32_t i = XELFixedNodeIndex(kind);
  return i < 0 ? nullptr : static_cast<vcl::TTreeNode*>(FixedNodes[i].viewNode);
}

void TQV_Library::BeginTreesUpdate() {
  TntTreeViewCategory->BeginUpdate();
  TntTreeViewAuthor->BeginUpdate();
  TntTreeViewOther->BeginUpdate();
}

void TQV_Library::EndTreesUpdate() {
  TntTreeViewOther->EndUpdate();
  TntTreeViewAuthor->EndUpdate();
  TntTreeViewCategory->EndUpdate();
}

bool TQV_Library::SaveModifiedBooks() {
  // A book whose file has gone is marked missing as it is saved, and its
  // author, series and category nodes may leave the trees with it. Inside
  // the brackets those removals cost nothing each and the trees close up
  // once; a few books save outside them, so that the trees keep their
  // scroll positions after an ordinary edit.
  constexpr std::int32_t kManyBooks = 64;
  bool bracketed = false;
  struct Close {
    TQV_Library* window;
    const bool& bracketed;
    ~Close() {
      if (bracketed) window->EndTreesUpdate();
    }
  } close{this, bracketed};
  return Library.SaveModifiedFiles([&](std::int32_t done, std::int32_t total) {
    if (done == 0 && total >= kManyBooks && !bracketed) {
      BeginTreesUpdate();
      bracketed = true;
    }
  });
}

void TQV_Library::BuildFixedNodes() {
  BeginTreesUpdate();
  for (std::int32_t page = 0; page < 3; ++page) TreeOfPage(page)->Clear();
  for (std::int32_t i = 0; i < kFixedNodeCount; ++i) {
    const XELFixedNode& fixed = XELFixedNodeAt(i);
    vcl::TTreeView* tree = TreeOfPage(fixed.tree);
    XELLibraryIndexItem& record = FixedNodes[i];
    record.viewNode = tree->AddChild(nullptr, Q(siLang1.GetText(fixed.key)), &record);
    record.view = tree;
    record.number = fixed.kind;
  }
  TntTreeViewCategory->SetSelected(FixedNode(kNodeCategoriesRoot));
  TntTreeViewAuthor->SetSelected(FixedNode(kNodeAuthorsRoot));
  TntTreeViewOther->SetSelected(FixedNode(kNodeAllBooks));
  EndTreesUpdate();
}

int TQV_Library::CompareTreeNodes(const vcl::TTreeNode* a, const vcl::TTreeNode* b) {
  auto* x = static_cast<XELLibraryIndexItem*>(a->Data);
  auto* y = static_cast<XELLibraryIndexItem*>(b->Data);
  if (x == nullptr || y == nullptr) return x == nullptr ? (y == nullptr ? 0 : -1) : 1;
  return XELLibraryIndexItem::CompareKeys(nullptr, x, y);
}

void TQV_Library::BindCallbacks() {
  TntTreeViewAuthor->CompareNodes = &TQV_Library::CompareTreeNodes;
  TntTreeViewCategory->CompareNodes = &TQV_Library::CompareTreeNodes;
  Library.onCollectionAdded = [this](XELLibraryCollection* c) { OnCollectionAdded(c); };
  Library.onCollectionRemoved = [this](XELLibraryCollection* c) { OnCollectionRemoved(c); };
  Library.authorIndex.onNodeAdded = [this](XELLibraryIndexItem* r) { OnAuthorNodeAdded(r); };
  Library.authorIndex.onNodeRemoved = [this](XELLibraryIndexItem* r) { OnIndexNodeRemoved(r); };
  Library.categoryIndex.onNodeAdded = [this](XELLibraryIndexItem* r) { OnCategoryNodeAdded(r); };
  Library.categoryIndex.onNodeRemoved = [this](XELLibraryIndexItem* r) { OnIndexNodeRemoved(r); };
  Library.categoryIndex.onMark = [this](XELLibraryIndexItem* r) { OnCategoryNodeMarked(r); };
}

void TQV_Library::FileExistingNodes() {
  // As the scan's filing reports them: level by level, each level in the
  // index's order, so that a parent is there before its children.
  BeginTreesUpdate();
  for (XELLibraryIndex* index : {&Library.authorIndex, &Library.categoryIndex}) {
    std::int32_t deepest = 0;
    for (TBTreeItem* item = index->tree.First(); item != nullptr; item = index->tree.Next(item))
      deepest = std::max(deepest, static_cast<XELLibraryIndexItem*>(item)->level);
    for (std::int32_t level = 0; level <= deepest; ++level)
      for (TBTreeItem* item = index->tree.First(); item != nullptr; item = index->tree.Next(item)) {
        auto* record = static_cast<XELLibraryIndexItem*>(item);
        if (record->level != level) continue;
        if (index == &Library.authorIndex)
          OnAuthorNodeAdded(record);
        else
          OnCategoryNodeAdded(record);
      }
  }
  // The categories the user left open (read with the view) open again.
  for (TBTreeItem* item = Library.categoryIndex.tree.First(); item != nullptr;
       item = Library.categoryIndex.tree.Next(item))
    OnCategoryNodeMarked(static_cast<XELLibraryIndexItem*>(item));
  for (XELLibraryCollection* c = Library.firstCollection; c != nullptr; c = c->next) OnCollectionAdded(c);
  EndTreesUpdate();
}

void TQV_Library::OnAuthorNodeAdded(XELLibraryIndexItem* record) {
  NodeAdded(record, TntTreeViewAuthor, kNodeAuthor, Library.authorIndex, kNodeAuthorsRoot);
}

void TQV_Library::OnCategoryNodeAdded(XELLibraryIndexItem* record) {
  NodeAdded(record, TntTreeViewCategory, kNodeCategory, Library.categoryIndex, kNodeCategoriesRoot);
}

void TQV_Library::NodeAdded(XELLibraryIndexItem* record, vcl::TTreeView* tree, std::int32_t kind,
                            XELLibraryIndex& index, std::int32_t rootKind) {
  if (record->key.IsEmpty()) return;
  record->view = tree;
  record->number = kind;
  std::u16string_view parentKey = XELNodeParentKey(record->key.View());
  vcl::TTreeNode* parent = nullptr;
  if (!parentKey.empty()) {
    std::u16string parentCopy(parentKey);  // the look-up reuses the library's search key
    XELLibraryIndexItem* parentRecord = index.Find(parentCopy);
    if (parentRecord == nullptr || parentRecord->viewNode == nullptr) {
      record->view = nullptr;
      return;
    }
    parent = static_cast<vcl::TTreeNode*>(parentRecord->viewNode);
  } else {
    parent = FixedNode(rootKind);
  }
  // The siblings stand in the index's order (CompareNodes): the node goes
  // before the next record of the index under the same parent, or last.
  record->viewNode = tree->AddChildInOrder(parent, Q(XELNodeText(record->key.View())), record);
}

void TQV_Library::OnIndexNodeRemoved(XELLibraryIndexItem* record) {
  auto* node = static_cast<vcl::TTreeNode*>(record->viewNode);
  auto* tree = static_cast<vcl::TTreeView*>(record->view);
  if (node == nullptr || tree == nullptr) return;
  ForgetNodes(node);
  tree->Delete(node);
}

void TQV_Library::OnCategoryNodeMarked(XELLibraryIndexItem* record) {
  if (record->viewNode != nullptr && record->marked)
    TntTreeViewCategory->Expand(static_cast<vcl::TTreeNode*>(record->viewNode));
}

void TQV_Library::OnCollectionAdded(XELLibraryCollection* collection) {
  vcl::TTreeNode* root = FixedNode(kNodeCollectionsRoot);
  if (root == nullptr) return;
  collection->node.viewNode = TntTreeViewOther->AddChild(root, Q(collection->name.View()), &collection->node);
  collection->node.view = TntTreeViewOther;
}

void TQV_Library::OnCollectionRemoved(XELLibraryCollection* collection) {
  OnIndexNodeRemoved(&collection->node);
}

bool TQV_Library::NodeIsBold(const XELLibraryIndexItem* record) {
  return record->surnameCount == record->count;
}

void TQV_Library::ReselectNode(vcl::TTreeNode* node) {
  vcl::TTreeView* tree = GetActiveTreeView();
  if (tree == nullptr || node == nullptr) return;
  if (tree->Selected() == node) tree->SetSelected(nullptr);
  tree->SetSelected(node);
}

void TQV_Library::RefreshCurrentNode() {
  vcl::TTreeView* tree = GetActiveTreeView();
  if (tree == nullptr) return;
  vcl::TTreeNode* node = tree->Selected();
  if (node == nullptr) {
    // "All books" belongs to the other tree; the two others fall back to
    // their first root node.
    node = tree == TntTreeViewOther ? FixedNode(kNodeAllBooks)
                                    : (tree->Items().Count() > 0 ? tree->Items().Item(0) : nullptr);
  }
  ReselectNode(node);
  tree->Repaint();
}

void TQV_Library::TntPageControlChange() {
  RefreshCurrentNode();
}

void TQV_Library::TntTreeViewOtherChange(vcl::TTreeView* sender, vcl::TTreeNode* node) {
  if (sender == nullptr || node == nullptr || Library.busy != 0) return;
  XELLibraryIndexItem* record = RecordOf(node);
  std::int32_t kind = record != nullptr ? record->number : 0;
  if (record != nullptr) XELHistoryVisit(Library, *record);
  ShownList.stopRequested = &StopRequested;
  if (ShownList.progress == nullptr) ShownList.progress = &searchProgress_;
  searchProgress_.detail.Clear();
  try {
    // A search, a duplicate scan or a comparison lets messages run between
    // books: it is the library's one long job until the list is built.
    XELLibraryBusy job(&Library);
    XELRebuildShownList(Library, kind, record, ShownList);
  } catch (const std::exception& e) {
    vcl::ShowErrorMessage(siLang1.GetText("Text09") + u"\r\n" + QString::fromUtf8(e.what()).toStdU16String() +
                          std::u16string(searchProgress_.detail.View()));
  } catch (...) {
    vcl::ShowErrorMessage(siLang1.GetText("Text09") + std::u16string(searchProgress_.detail.View()));
  }
  ForcedSort = ShownList.forcedSort;
  Library.sortMode = ForcedSort;
  RefreshGridRows();
}

void TQV_Library::KeepBookListed(XELLibraryFile* book) {
  vcl::TTreeView* tree = GetActiveTreeView();
  if (book == nullptr || tree == nullptr || tree->Selected() == nullptr) return;
  XELLibraryIndexItem* record = RecordOf(tree->Selected());
  if (record == nullptr) return;
  std::int32_t belongs = XELKeepBookDecision(record->number, record, *book, ShownList);
  if (belongs < 0) return;
  // The rows stay sorted: the book goes to its place (or leaves its row)
  // instead of the whole list being sorted again for every imported book.
  // The selection counters follow the one book, without a walk over the
  // list: a new book comes in unselected, one taken out loses its selection.
  // (A row array not built yet is sorted afresh, and counted again.)
  const bool rowsKept = !Library.rows.empty();
  if (belongs == 0 && book->listed) Selection.Select(book, false);
  sortKeys_ = XELResolveSortKeys(XELSortRequestOf(Library, SortModeIndex));
  XELPlaceShownBook(Library, book, belongs == 1, sortKeys_);
  RefreshGridRows(!rowsKept);
}

// ---------------------------------------------------------------------------
// Back-history and the saved view.

void TQV_Library::ToolButtonBackClick() {
  TntControlExit();
  XELHistoryTarget target = XELHistoryBack(Library);
  XELLibraryIndexItem* record = target.record;
  if (record == nullptr || record->view == nullptr || record->viewNode == nullptr) return;
  auto* tree = static_cast<vcl::TTreeView*>(record->view);
  TntPageControl->SetActivePageIndex(tree->Tag);
  tree->SetSelected(nullptr);
  tree->SetSelected(static_cast<vcl::TTreeNode*>(record->viewNode));
  if (target.row >= 0 && target.row < static_cast<std::int32_t>(Library.rows.size())) {
    Selection.Press(target.row, XELGridSelection::kPlain);
    ScrollToRow(target.row);
  }
  ShowCurrentBook();
}

void TQV_Library::GetSelection(std::int32_t& kind, XELWideString& key, XELWideString& fileName) const {
  kind = 0;
  key.Clear();
  fileName.Clear();
  vcl::TTreeView* tree = GetActiveTreeView();
  if (XELLibraryIndexItem* record = RecordOf(tree != nullptr ? tree->Selected() : nullptr)) {
    kind = record->number;
    key = record->key;
  }
  if (Library.current != nullptr) fileName = XELExtractFileName(Library.current->path);
}

void TQV_Library::RestoreSelection(std::int32_t kind, const XELWideString& key, const XELWideString& fileName) {
  XELRestoreTarget target = XELRestoreTargetOf(kind);
  vcl::TTreeView* tree = TreeOfPage(target.page);
  TntPageControl->SetActivePageIndex(target.page);
  tree->SetSelected(FixedNode(target.fixedKind));
  if (kind == kNodeAuthor || kind == kNodeCategory) {
    XELLibraryIndex& index = kind == kNodeAuthor ? Library.authorIndex : Library.categoryIndex;
    XELLibraryIndexItem* record = index.Find(key.View());
    if (record != nullptr && record->viewNode != nullptr)
      tree->SetSelected(static_cast<vcl::TTreeNode*>(record->viewNode));
  }
  // Only a plain file name is put after the books folder.
  XELWideString path = XELLibrary::BookPathFromStoredName(BooksFolder, fileName);
  if (path.IsEmpty()) return;
  Library.BuildRows();
  for (XELLibraryFile* book : Library.rows) {
    if (XELCompareNoCase(book->path.CStr(), book->path.Length(), path.CStr(), path.Length()) != 0) continue;
    Selection.Press(book->row, XELGridSelection::kPlain);
    ScrollToRow(book->row);
    ShowCurrentBook();
    return;
  }
}
