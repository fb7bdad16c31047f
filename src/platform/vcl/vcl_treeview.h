// The class library's tree view on Qt: nodes that carry a data pointer,
// appended as the last child or inserted before a sibling, deleted, and a
// change event that fires for every change of the selected node, whether
// the user or the program made it (also for "no selection"). The view is a
// QTreeView over a model of the nodes; inside BeginUpdate/EndUpdate the
// model sends no per-node signals and is reset once at the end, so that
// filing 10^5 nodes costs no 10^5 view updates.
#pragma once
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vcl_keys.h"

namespace vcl {

class TTreeViewModel;

class TTreeNode {
 public:
  QString Text;
  void* Data = nullptr;
  TTreeNode* Parent = nullptr;
  bool Expanded = false;

  std::int32_t Count() const {
    if (holes_ > 0) Compact();
    return static_cast<std::int32_t>(children_.size());
  }
  TTreeNode* Item(std::int32_t i) const {
    if (holes_ > 0) Compact();
    return children_[static_cast<std::size_t>(i)].get();
  }
  // The position among its siblings.
  std::int32_t Index() const;

 private:
  friend class TTreeView;
  friend class TTreeViewModel;
  // Drops the empty slots that nodes deleted inside an update bracket left.
  void Compact() const;
  // Inside an update bracket a deleted node leaves an empty slot (so that
  // the rows of its siblings stay valid); the slots go at the bracket's end.
  mutable std::vector<std::unique_ptr<TTreeNode>> children_;
  mutable std::int32_t holes_ = 0;
  mutable std::int32_t row_ = 0;
  mutable bool rowsDirty_ = false;  // the children's rows must be renumbered
  bool orderPending_ = false;       // children appended in a bracket, not yet in order
  bool holesListed_ = false;        // among the view's parents to close up
};

class TTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit TTreeView(QWidget* parent = nullptr);
  ~TTreeView() override;

  // The invisible root: its children are the root nodes.
  TTreeNode& Items() { return root_; }
  // A node appended as the last child of `parent` (a root node when null).
  TTreeNode* AddChild(TTreeNode* parent, const QString& text, void* data);
  // A node inserted right before `sibling`, under the same parent.
  TTreeNode* Insert(TTreeNode* sibling, const QString& text, void* data);
  // A node filed among the children of `parent` in the order of
  // CompareNodes. Outside an update bracket it goes to its place at once
  // (a binary search among the siblings); inside one it is appended, and the
  // outermost EndUpdate sorts each parent that got nodes once, so that
  // filing 10^5 nodes in any order costs n log n, not n^2.
  TTreeNode* AddChildInOrder(TTreeNode* parent, const QString& text, void* data);
  // The order of AddChildInOrder: negative when a goes before b.
  std::function<int(const TTreeNode* a, const TTreeNode* b)> CompareNodes;
  // Deletes the node and its children; a deleted selected node leaves the
  // tree without a selection (no change event). Inside an update bracket a
  // deletion takes constant time: the siblings close up once, when the
  // outermost bracket ends, so that a parent losing most of 10^5 children
  // costs one pass, not one per child.
  void Delete(TTreeNode* node);
  void Clear();
  void SetText(TTreeNode* node, const QString& text);

  TTreeNode* Selected() const { return selected_; }
  // Selects the node (or none) and fires OnChange when that changes the
  // selected node.
  void SetSelected(TTreeNode* node);
  void Expand(TTreeNode* node);
  void Collapse(TTreeNode* node);

  // Nested; the model is reset when the outermost bracket ends.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return updating_ > 0; }
  // Repaints the visible nodes (fonts may have changed).
  void Repaint();

  std::int32_t Tag = 0;
  std::function<void(TTreeNode* node)> OnChange;
  std::function<void(TTreeNode* node)> OnExpanded;
  std::function<void(TTreeNode* node)> OnCollapsed;
  // Asked when a node is drawn: true for a bold font.
  std::function<bool(TTreeNode* node)> OnBold;
  std::function<void()> OnEnter;
  // Every key press; set handled to keep the view from acting on it.
  std::function<void(std::uint16_t key, TShiftState shift, bool& handled)> OnKeyDown;

  QModelIndex IndexOf(TTreeNode* node) const;
  TTreeNode* NodeAt(const QModelIndex& index) const;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void CurrentChanged(const QModelIndex& index);
  void RestoreViewState(TTreeNode* node);
  void ForgetPending(TTreeNode* node);
  void PutPendingInOrder();
  void CloseUpHoles();
  TTreeNode root_;
  std::vector<TTreeNode*> pendingOrder_;  // parents whose children wait for their order
  std::vector<TTreeNode*> pendingHoles_;  // parents with slots of deleted nodes
  TTreeViewModel* model_;
  TTreeNode* selected_ = nullptr;
  std::int32_t updating_ = 0;
  bool settingCurrent_ = false;
};

// The shift state of Qt modifiers.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);

}  // namespace vcl
