// View services of the reading surface: "Back" through the position
// history, and the double click that jumps to the start of the paragraph
// under the pointer.
#include "TQV_Main.h"

void TQV_Main::Back1Click() {
  const std::int64_t cur = SavePositionToHistory(false);
  std::int64_t target = UndoPos.Back();
  // The screen's own position was just recorded: the step back is the one
  // before it.
  if (target == cur) target = UndoPos.Back();
  if (target == XELUndoPos::kNone || target == -1) return;
  PlaceAtTop(target);
}

void TQV_Main::SurfaceDblClick() {
  // The marked lines: those of the selection the click made, else the line
  // under the pointer.
  XELRenderLineObject* from = nullptr;
  XELRenderLineObject* to = nullptr;
  if (Engine.SelectionStart != nullptr && Engine.SelectionEnd != nullptr) {
    from = Engine.SelectionStart->Line();
    to = Engine.SelectionEnd->Line();
  } else {
    for (XELRenderScreenLine* s = Engine.ScreenLines.first; s != nullptr; s = s->next)
      if (s->Line != nullptr && DragY >= s->Line->Y && DragY < s->Line->Y + s->Line->Height) {
        from = to = s->Line;
        break;
      }
  }
  const XELParagInfo& index = Engine.ReformatText ? Engine.ParagraphIndex : Engine.LineIndex;
  for (XELRenderLineObject* l = from; l != nullptr; l = l->Next()) {
    const XELRenderParagObject* p = l->Paragraph();
    if (p != nullptr && p->Number >= 0) {
      if (p->Number < index.count) PendingJump = index.PositionAt(p->Number);
      break;
    }
    if (l == to) break;
  }
}

void TQV_Main::TakePendingJump() {
  if (PendingJump == -1) return;
  SavePositionToHistory(true);
  PlaceAtTop(PendingJump);
  PendingJump = -1;
}
