// Filling the settings block from the defaults and the open book.
#include "TQV_Main.h"

namespace {

// Lets the batch go: the applying flag off, the update lock one lower.
void EndBatch(XELOptions& o) {
  o.Applying = 0;
  if (o.UpdateLock > 0) --o.UpdateLock;
}

}  // namespace

void TQV_Main::SetDefaultOptions(bool all) {
  // One batch: the change callbacks run once, after the last setter; only
  // the speed and automatic-reading callbacks run at once.
  ++Options.UpdateLock;
  try {
    Options.SetAutoScroll(0);
    // The Quality-gated settings are stored whatever the priority.
    Options.Applying = 1;
    // Without a book the engine's record is empty; a half-opened book's is
    // not looked at.
    XELOpt none;
    const XELOpt& book = OpenBook.IsOpen() ? OpenBook.options : none;
    DefaultSettings.ApplyFontKinds(book, Options);
    if (all) DefaultSettings.ApplyAll(Options);
    DefaultSettings.ApplyBookValues(book, Options);
    CopyBookInfoToOptions();
  } catch (...) {
    // A failing callback must not leave the block locked or ungated.
    EndBatch(Options);
    throw;
  }
  EndBatch(Options);
  Options.FlushChanges();
  RefillSkinLists();
}

void TQV_Main::CopyBookInfoToOptions() {
  XELCopyBookInfo(OpenBook.record, Options);
  // The window manager draws the caption: a repaint of the window stands
  // for the caption strip.
  update();
}
