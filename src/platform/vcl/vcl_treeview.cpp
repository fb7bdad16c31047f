/*
 * Shows a tree of owned nodes in a QTreeView, through a model whose indexes point straight at the
 * nodes. Outside an update bracket each change is announced row by row. Inside one the model is in
 * a reset: nodes change silently, deletions leave null slots and ordered additions are merely
 * appended, until the outermost EndUpdate closes the holes, sorts, and restores expansion and
 * selection. The program's selection lives in selected_, and settingCurrent_ marks view changes
 * made by this code so that they are not reported as the user's.
 */
#include "vcl_treeview.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QKeyEvent>
#include <algorithm>

namespace vcl {

// Drops the null slots that Delete leaves inside a bracket. Later siblings move down, so their
// cached rows become stale.
void TTreeNode::Compact() const {
  std::erase_if(children_, [](const std::unique_ptr<TTreeNode>& child) { return child == nullptr; });
  holes_ = 0;
  rowsDirty_ = true;
}

// Renumbers all siblings on the first question after a change, so a series of lookups costs one
// pass. Holes must go first, because the loop dereferences every slot. A node without a parent
// gives 0.
std::int32_t TTreeNode::Index() const {
  if (Parent == nullptr) return 0;
  if (Parent->holes_ > 0) Parent->Compact();
  if (Parent->rowsDirty_) {
    for (std::size_t i = 0; i < Parent->children_.size(); ++i)
      Parent->children_[i]->row_ = static_cast<std::int32_t>(i);
    Parent->rowsDirty_ = false;
  }
  return row_;
}

// Presents the nodes to Qt without copying them. Each valid index carries its node's address, so
// an index must not be used after its node is freed. The root is never shown and corresponds to
// the invalid index.
class TTreeViewModel : public QAbstractItemModel {
 public:
  TTreeViewModel(TTreeView* view, TTreeNode* root) : QAbstractItemModel(view), view_(view), root_(root) {}

  TTreeNode* Node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : root_;
  }
  QModelIndex IndexOf(TTreeNode* node) const {
    if (node == nullptr || node == root_) return {};
    return createIndex(node->Index(), 0, node);
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    TTreeNode* p = Node(parent);
    if (column != 0 || row < 0 || row >= p->Count()) return {};
    return createIndex(row, 0, p->Item(row));
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid()) return {};
    // The parent of a top-level node is the root, which IndexOf turns into the invalid index Qt
    // expects there.
    return IndexOf(Node(child)->Parent);
  }
  int rowCount(const QModelIndex& parent) const override {
    // By Qt's convention only the first column has children.
    if (parent.column() > 0) return 0;
    return Node(parent)->Count();
  }
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    TTreeNode* node = Node(index);
    if (role == Qt::DisplayRole) return node->Text;
    // The bold state is asked anew on each request and not kept in the node, so a changed answer
    // shows at the next repaint.
    if (role == Qt::FontRole && view_->OnBold) {
      QFont font = view_->font();
      font.setBold(view_->OnBold(node));
      return font;
    }
    return {};
  }

  // Inside a bracket the pending reset already covers the change, and row notices must not be
  // mixed into it. The matching End call tests the same condition, so the updating state must not
  // change between the two.
  void BeginInsert(TTreeNode* parent, int row) {
    if (view_->Updating()) return;
    beginInsertRows(IndexOf(parent), row, row);
  }
  void EndInsert() {
    if (!view_->Updating()) endInsertRows();
  }
  void BeginRemove(TTreeNode* parent, int row) {
    if (view_->Updating()) return;
    beginRemoveRows(IndexOf(parent), row, row);
  }
  void EndRemove() {
    if (!view_->Updating()) endRemoveRows();
  }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void Changed(TTreeNode* node) {
    QModelIndex i = IndexOf(node);
    if (!view_->Updating() && i.isValid()) emit dataChanged(i, i);
  }

 private:
  TTreeView* view_;
  TTreeNode* root_;
};

TTreeView::TTreeView(QWidget* parent) : QTreeView(parent), model_(new TTreeViewModel(this, &root_)) {
  setModel(model_);
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Spares the view from measuring each row, which matters with very many nodes; it requires all
  // rows to have the same height.
  setUniformRowHeights(true);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { CurrentChanged(current); });
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    TTreeNode* node = NodeAt(index);
    // While EndUpdate restores the view, nodes are expanded because Expanded is already true, and
    // the program is not to hear of that.
    if (node == nullptr || settingCurrent_) return;
    node->Expanded = true;
    if (OnExpanded) OnExpanded(node);
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    TTreeNode* node = NodeAt(index);
    if (node == nullptr || settingCurrent_) return;
    node->Expanded = false;
    if (OnCollapsed) OnCollapsed(node);
  });
}

TTreeView::~TTreeView() {
  // The callbacks are dropped first, so nothing emitted while the widget is torn down reaches the
  // program through them.
  OnChange = nullptr;
  OnExpanded = nullptr;
  OnCollapsed = nullptr;
}

QModelIndex TTreeView::IndexOf(TTreeNode* node) const {
  return model_->IndexOf(node);
}

// Unlike the model's Node, this gives null and not the root for an invalid index.
TTreeNode* TTreeView::NodeAt(const QModelIndex& index) const {
  return index.isValid() ? model_->Node(index) : nullptr;
}

// A null parent means the top level. The tree owns the new node, and the returned pointer is valid
// until the node is deleted or the tree cleared.
TTreeNode* TTreeView::AddChild(TTreeNode* parent, const QString& text, void* data) {
  TTreeNode* p = parent != nullptr ? parent : &root_;
  auto node = std::make_unique<TTreeNode>();
  node->Text = text;
  node->Data = data;
  node->Parent = p;
  // The slot, which is the row unless earlier deletions of the bracket left
  // holes (the rows are then renumbered when asked for).
  node->row_ = static_cast<std::int32_t>(p->children_.size());
  TTreeNode* raw = node.get();
  // Qt has to be told before the list grows and again afterwards. Outside a bracket no holes
  // remain, so the slot is the true row.
  model_->BeginInsert(p, node->row_);
  p->children_.push_back(std::move(node));
  model_->EndInsert();
  return raw;
}

// Places the new node directly before the sibling; without a sibling it goes to the end of the top
// level.
TTreeNode* TTreeView::Insert(TTreeNode* sibling, const QString& text, void* data) {
  if (sibling == nullptr) return AddChild(nullptr, text, data);
  TTreeNode* p = sibling->Parent;
  // Index closes holes first, so the row is also a valid position in children_ inside a bracket.
  std::int32_t row = sibling->Index();
  auto node = std::make_unique<TTreeNode>();
  node->Text = text;
  node->Data = data;
  node->Parent = p;
  TTreeNode* raw = node.get();
  model_->BeginInsert(p, row);
  p->children_.insert(p->children_.begin() + row, std::move(node));
  // The siblings behind have moved down by one, and the new node has no row_ of its own yet.
  p->rowsDirty_ = true;
  model_->EndInsert();
  return raw;
}

// Without CompareNodes this is a plain append. Outside a bracket the place is found by binary
// search, which relies on the siblings being in order already.
TTreeNode* TTreeView::AddChildInOrder(TTreeNode* parent, const QString& text, void* data) {
  TTreeNode* p = parent != nullptr ? parent : &root_;
  if (!CompareNodes) return AddChild(p, text, data);
  if (Updating()) {
    TTreeNode* node = AddChild(p, text, data);
    // A lone child needs no sorting, and the flag keeps a parent from being listed twice.
    if (!p->orderPending_ && p->Count() > 1) {
      p->orderPending_ = true;
      pendingOrder_.push_back(p);
    }
    return node;
  }
  auto node = std::make_unique<TTreeNode>();
  node->Text = text;
  node->Data = data;
  node->Parent = p;
  // After the last sibling that does not go after it: equal keys keep the
  // order they were filed in.
  auto at = std::upper_bound(
      p->children_.begin(), p->children_.end(), node.get(),
      [this](const TTreeNode* a, const std::unique_ptr<TTreeNode>& b) { return CompareNodes(a, b.get()) < 0; });
  // With siblings keyed B, D, D, a new C lands at row 1 and a new D at row 3.
  const auto row = static_cast<std::int32_t>(at - p->children_.begin());
  // The node made for the comparison is discarded here; AddChild makes its own and leaves clean
  // rows clean.
  if (row == p->Count()) return AddChild(p, text, data);
  TTreeNode* raw = node.get();
  model_->BeginInsert(p, row);
  p->children_.insert(at, std::move(node));
  p->rowsDirty_ = true;
  model_->EndInsert();
  return raw;
}

// Both pending lists hold bare pointers, so a node has to leave them before it is freed. The whole
// subtree is visited, because the descendants are freed with it.
void TTreeView::ForgetPending(TTreeNode* node) {
  if (node->orderPending_) {
    node->orderPending_ = false;
    std::erase(pendingOrder_, node);
  }
  if (node->holesListed_) {
    node->holesListed_ = false;
    std::erase(pendingHoles_, node);
  }
  for (const auto& child : node->children_)
    if (child != nullptr) ForgetPending(child.get());
}

void TTreeView::CloseUpHoles() {
  for (TTreeNode* p : pendingHoles_) {
    p->holesListed_ = false;
    // An Index call during the bracket may have compacted this parent already, leaving no holes.
    if (p->holes_ > 0) p->Compact();
  }
  pendingHoles_.clear();
}

// Has to run after CloseUpHoles, since the comparison dereferences every slot. The stable sort
// keeps equal nodes in the order they were added, as the direct insertion does.
void TTreeView::PutPendingInOrder() {
  for (TTreeNode* p : pendingOrder_) {
    p->orderPending_ = false;
    const auto before = [this](const std::unique_ptr<TTreeNode>& a, const std::unique_ptr<TTreeNode>& b) {
      return CompareNodes(a.get(), b.get()) < 0;
    };
    // Nodes filed in bulk come in order already: one look along the list
    // instead of a sort of 10^5 siblings.
    if (!std::is_sorted(p->children_.begin(), p->children_.end(), before))
      std::stable_sort(p->children_.begin(), p->children_.end(), before);
    p->rowsDirty_ = true;
  }
  pendingOrder_.clear();
}

void TTreeView::Delete(TTreeNode* node) {
  if (node == nullptr || node == &root_) return;
  if (!pendingOrder_.empty() || !pendingHoles_.empty()) ForgetPending(node);
  // The selection is lost when the node itself or one of its ancestors goes. Walking up from the
  // selected node costs only its depth, not a visit to the subtree. OnChange is not called for
  // this.
  for (TTreeNode* n = selected_; n != nullptr; n = n->Parent) {
    if (n == node) {
      selected_ = nullptr;
      break;
    }
  }
  TTreeNode* p = node->Parent;
  if (Updating()) {
    // The slot of a node is its row while the rows are clean, and holes
    // keep them so; stale rows are not renumbered here (a visit to every
    // sibling node), the slot is looked up in the list instead.
    std::size_t slot = static_cast<std::size_t>(node->row_);
    if (p->rowsDirty_) {
      auto at = std::find_if(p->children_.begin(), p->children_.end(),
                             [node](const std::unique_ptr<TTreeNode>& child) { return child.get() == node; });
      slot = static_cast<std::size_t>(at - p->children_.begin());
    }
    ++p->holes_;
    if (!p->holesListed_) {
      p->holesListed_ = true;
      pendingHoles_.push_back(p);
    }
    // Frees the node with its subtree but keeps the slot. Deleting B from A, B, C leaves C in slot
    // 2 until Compact moves it to 1.
    p->children_[slot].reset();
    return;
  }
  if (p->holes_ > 0) p->Compact();
  // After an earlier removal the rows are stale: finding this one in the
  // list of siblings reads the list alone, where renumbering would visit
  // every sibling node. Books that leave the library together (a folder
  // gone) remove their authors one after the other from a parent that may
  // hold hundreds of thousands.
  std::int32_t row;
  if (p->rowsDirty_) {
    auto at = std::find_if(p->children_.begin(), p->children_.end(),
                           [node](const std::unique_ptr<TTreeNode>& child) { return child.get() == node; });
    row = static_cast<std::int32_t>(at - p->children_.begin());
  } else {
    row = node->row_;
  }
  // The view moves its current index off a removed node by itself; the
  // selection here is what the program set, so that move is not a change.
  settingCurrent_ = true;
  model_->BeginRemove(p, row);
  p->children_.erase(p->children_.begin() + row);
  p->rowsDirty_ = true;
  model_->EndRemove();
  // The view may have chosen a neighbour as its current row; clearing it makes the view agree that
  // nothing is selected.
  if (selected_ == nullptr && !Updating()) selectionModel()->clear();
  settingCurrent_ = false;
}

// The bracket makes this a single reset for the view, and it may lie within another bracket. The
// pending lists are emptied before the children are freed, because they point at those nodes. The
// root stays, so its flag and hole count are reset too.
void TTreeView::Clear() {
  BeginUpdate();
  for (TTreeNode* p : pendingOrder_) p->orderPending_ = false;
  pendingOrder_.clear();
  for (TTreeNode* p : pendingHoles_) p->holesListed_ = false;
  pendingHoles_.clear();
  selected_ = nullptr;
  root_.children_.clear();
  root_.holes_ = 0;
  EndUpdate();
}

// Only the text changes; the node keeps its place among its siblings.
void TTreeView::SetText(TTreeNode* node, const QString& text) {
  node->Text = text;
  model_->Changed(node);
}

void TTreeView::SetSelected(TTreeNode* node) {
  if (node == selected_) return;
  selected_ = node;
  // Inside a bracket only selected_ is recorded, and EndUpdate passes it on to the view.
  if (!Updating()) {
    settingCurrent_ = true;
    QModelIndex index = IndexOf(node);
    if (index.isValid()) {
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
      selectionModel()->clear();
    }
    settingCurrent_ = false;
  }
  // CurrentChanged was silenced above, so this is the one notice of the change. Inside a bracket
  // it comes at once, before the view follows.
  if (OnChange) OnChange(node);
}

// Takes over moves made in the view, by mouse or keyboard. Moves caused by this code are left out,
// so selected_ is not overwritten by the view's own choice during a removal or reset.
void TTreeView::CurrentChanged(const QModelIndex& index) {
  if (settingCurrent_ || Updating()) return;
  TTreeNode* node = NodeAt(index);
  if (node == selected_) return;
  selected_ = node;
  if (OnChange) OnChange(node);
}

void TTreeView::Expand(TTreeNode* node) {
  if (node == nullptr) return;
  // Recorded in the node even inside a bracket, where the view is not touched: RestoreViewState
  // reads it afterwards.
  node->Expanded = true;
  if (!Updating()) setExpanded(IndexOf(node), true);
}

void TTreeView::Collapse(TTreeNode* node) {
  if (node == nullptr) return;
  node->Expanded = false;
  if (!Updating()) setExpanded(IndexOf(node), false);
}

void TTreeView::BeginUpdate() {
  // Brackets nest, and only the outermost one starts the reset.
  if (updating_++ == 0) model_->BeginReset();
}

void TTreeView::EndUpdate() {
  // A call without a matching BeginUpdate does nothing, and an inner one only counts down.
  if (updating_ == 0 || --updating_ > 0) return;
  // Holes and order are settled before EndReset, because the view may ask for rows as soon as the
  // reset ends.
  CloseUpHoles();
  if (CompareNodes) PutPendingInOrder();
  settingCurrent_ = true;
  model_->EndReset();
  RestoreViewState(&root_);
  QModelIndex index = IndexOf(selected_);
  if (index.isValid()) selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  settingCurrent_ = false;
}

// A reset makes the view forget what was expanded, so this sets it again from the top down and
// does not go below a collapsed node. Every slot is dereferenced, so the holes have to be closed
// before.
void TTreeView::RestoreViewState(TTreeNode* node) {
  for (const auto& child : node->children_) {
    if (!child->Expanded) continue;
    setExpanded(IndexOf(child.get()), true);
    RestoreViewState(child.get());
  }
}

void TTreeView::Repaint() {
  viewport()->update();
}

void TTreeView::focusInEvent(QFocusEvent* e) {
  QTreeView::focusInEvent(e);
  if (OnEnter) OnEnter();
}

// The program sees the key before the tree does, and setting handled keeps the tree's own
// navigation from acting on it. Keys without a virtual key go straight to QTreeView.
void TTreeView::keyPressEvent(QKeyEvent* e) {
  bool handled = false;
  if (OnKeyDown) {
    std::uint16_t key = VirtualKeyFromQtKey(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0);
    if (key != 0) OnKeyDown(key, ShiftStateOf(e->modifiers()), handled);
  }
  if (handled) {
    e->accept();
    return;
  }
  QTreeView::keyPressEvent(e);
}

// Other modifiers, such as the numeric-pad flag, are dropped; Ctrl with Shift gives ssShift |
// ssCtrl.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  return s;
}

}  // namespace vcl
