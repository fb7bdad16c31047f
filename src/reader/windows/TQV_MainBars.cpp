// The page bar and the position bar beside the text: their painting, the
// 10 ms timer that lets the page bar grow, and the handlers of their page.
#include <QTimer>

#include "TQV_Main.h"
#include "TQV_TelePrompter.h"
#include "TQV_ViewPages.h"
#include "TXELScroll.h"
#include "XEL_Bars.h"
#include "XEL_OptionPages.h"
#include "platform/win/win_sync.h"

namespace {

// Fills rows [from, to) of the bar at x..x+w on the canvas, and on the
// teleprompter's canvas when it is given.
void FillRows(vcl::TCanvas& canvas, vcl::TCanvas* tele, std::int32_t x, std::int32_t w, const XELBarRows& rows,
              std::int32_t colour) {
  // A bar of width 0 or an empty span of rows draws nothing, so the paint methods pass their
  // plan's rows without testing them first.
  if (rows.Empty() || w <= 0) return;
  const QRect r(x, rows.from, w, rows.to - rows.from);
  for (vcl::TCanvas* c : {&canvas, tele}) {
    if (c == nullptr) continue;
    // The brush colour is put back on each canvas, or whatever draws there next with the brush
    // would take the bar's colour.
    const vcl::TColor was = c->Brush.Color;
    c->Brush.Color = static_cast<vcl::TColor>(colour);
    c->FillRect(r);
    c->Brush.Color = was;
  }
}

}  // namespace

// Needs ViewPages to exist. The View hooks hand in the canvas being painted and say whether the
// paint is forced; the ReaderLoop hooks and the timer paint unforced on the surface's own canvas
// and leave out a bar of width 0.
void TQV_Main::BindBars() {
  View.PaintCursorBar = [this](vcl::TCanvas& canvas, bool forced) { PaintCursorBar(&canvas, forced); };
  View.PaintPositionBar = [this](vcl::TCanvas& canvas, bool forced) { PaintPositionBar(&canvas, forced); };
  ReaderLoop.hooks.PaintCursorBar = [this] {
    if (View.CursorBarWidth > 0 && Scroll != nullptr) PaintCursorBar(&Scroll->Canvas(), false);
  };
  ReaderLoop.hooks.PaintPositionBar = [this] {
    if (View.PositionBarWidth > 0 && Scroll != nullptr) PaintPositionBar(&Scroll->Canvas(), false);
  };
  TimerPosition = new QTimer(this);
  TimerPosition->setObjectName(QStringLiteral("TimerPosition"));
  TimerPosition->setInterval(10);
  connect(TimerPosition, &QTimer::timeout, this, [this] { TimerPositionTimer(); });
  TimerPosition->start();

  TQV_ViewPages& V = *ViewPages;
  // The store is captured by value, because the handlers run long after this function has
  // returned.
  auto guarded = [this](auto store) { return [this, store] { XELGuardedStore(Options, store); }; };
  V.RadioGroupCursorPage->OnClick =
      guarded([this] { Options.SetCursorPageEnabled(ViewPages->RadioGroupCursorPage->ItemIndex() == 0 ? 1 : 0); });
  V.RadioGroupCursorPos->OnClick =
      guarded([this] { Options.SetCursorPosEnabled(ViewPages->RadioGroupCursorPos->ItemIndex() == 0 ? 1 : 0); });
  // The outer lambda may capture by reference, as it is called only within this function; the
  // handler it sets must copy edit and set. A width that is not accepted is ignored, so the option
  // keeps its last good value while a number is being typed.
  auto width = [&](TQV_ViewPages::TEdit* edit, void (XELOptions::*set)(std::int32_t)) {
    edit->OnChange = guarded([this, edit, set] {
      const std::int32_t w = XELParseEditInt(edit->text().toStdU16String(), 0);
      if (XELBarWidthAccepted(w)) (Options.*set)(w);
    });
  };
  width(V.EditCursorPageWidth, &XELOptions::SetCursorPageWidth);
  width(V.EditCursorPosWidth, &XELOptions::SetCursorPosWidth);
  // The picker starts from the stored colour and changes c in place; the result is stored only
  // when it returns true.
  auto colour = [this](TQV_ViewPages::TSpeedButton* b, std::int32_t (XELOptions::*get)() const,
                       void (XELOptions::*set)(std::int32_t)) {
    b->OnClick = [this, get, set] {
      std::uint32_t c = static_cast<std::uint32_t>((Options.*get)());
      if (PickColor && PickColor(c)) (Options.*set)(static_cast<std::int32_t>(c));
    };
  };
  using O = XELOptions;
  colour(V.SpeedButtonPageBack, &O::GetPageBackColor, &O::SetPageBackColor);
  colour(V.SpeedButtonPageCursor, &O::GetPageCursorColor, &O::SetPageCursorColor);
  colour(V.SpeedButtonPosBack, &O::GetPosBackColor, &O::SetPosBackColor);
  colour(V.SpeedButtonPosCursor, &O::GetPosCursorColor, &O::SetPosCursorColor);
  colour(V.SpeedButtonPosBookmark, &O::GetPosBookmarkColor, &O::SetPosBookmarkColor);
}

// Compares the new fill with the one last painted, kept in Scroll->CursorBarPainted, and fills
// only the rows the plan names. That makes it cheap enough for the 10 ms timer.
void TQV_Main::PaintCursorBar(vcl::TCanvas* canvas, bool forced) {
  if (canvas == nullptr || Scroll == nullptr) return;
  const std::uint8_t mode = Options.GetReadingMode();
  if (Options.GetBookMode() == 0 && (mode == 0 || mode == 2)) return;
  // A caller that forces the paint is painting the surface itself.
  const bool show = !forced && canvas == &Scroll->Canvas();
  const std::int32_t x = ViewWidth, w = View.CursorBarWidth, H = ViewHeight;
  const QRect rect(x, 0, w, H);
  // A moved or resized bar makes the remembered fill worthless, so all is planned anew. The value
  // of show was settled before this point: a paint forced here still reaches the screen.
  if (rect != Scroll->CursorBarRect) {
    Scroll->CursorBarRect = rect;
    Scroll->CursorBarPainted = -1;
    forced = true;
  }
  // Without a page time no fill is computed and the plan gets -1, the same value that marks a bar
  // not yet painted.
  std::int32_t fill = -1;
  if (ReaderLoop.PageTime > 0)
    fill = XELPageBarFill(ReaderLoop.PageStopwatch.Elapsed(win::QueryPerformanceCounter()), ReaderLoop.PageTime, H);
  const XELPageBarPaint plan = XELPlanPageBar(fill, Scroll->CursorBarPainted, H, forced);
  if (!plan.paint) return;
  // The teleprompter gets its copy only along with the surface's own canvas; a paint on another
  // canvas stays there.
  vcl::TCanvas* tele = TeleprompterShown && canvas == &Scroll->Canvas() && View.TelePrompterCanvas != nullptr
                           ? View.TelePrompterCanvas
                           : nullptr;
  FillRows(*canvas, tele, x, w, plan.cursor, Options.GetPageCursorColor());
  FillRows(*canvas, tele, x, w, plan.background, Options.GetPageBackColor());
  Scroll->CursorBarPainted = fill;
  // Painted outside a paint of the surface: the changed rows go to the screen.
  if (show) {
    // One rectangle covers both spans, which needs the cursor rows to lie above the background
    // rows. Cursor rows 0 to 40 and background rows 40 to 600 give top 0 and height 600; with
    // cursor rows 100 to 103 alone it is top 100 and height 3.
    const XELBarRows& a = plan.background.Empty() ? plan.cursor : plan.background;
    const std::int32_t top = plan.cursor.Empty() ? a.from : plan.cursor.from;
    Scroll->ShowPicture(QRect(x, top, w, std::max(a.to, plan.cursor.to) - top));
    if (tele != nullptr) telePrompter_->update();
  }
}

// Turns the text positions at the top and bottom of the screen into rows of the bar, and repaints
// the whole bar when its cursor has moved or the paint is forced.
void TQV_Main::PaintPositionBar(vcl::TCanvas* canvas, bool forced) {
  if (canvas == nullptr || Scroll == nullptr) return;
  const bool show = !forced && canvas == &Scroll->Canvas();
  const std::int32_t x = ViewWidth + View.CursorBarWidth, w = View.PositionBarWidth, H = ViewHeight;
  const QRect rect(x, 0, w, H);
  if (rect != Scroll->PositionBarRect) {
    Scroll->PositionBarRect = rect;
    Scroll->PositionBarPainted = -1;
    forced = true;
  }
  const std::int64_t first = OpenBook.textStart, last = OpenBook.textEnd;
  XELParagInfo& index = Engine.ReformatText ? Engine.ParagraphIndex : Engine.LineIndex;
  // With an empty index the position is used as it is, but not below 0: -1 becomes 0.
  auto resolve = [&](std::int64_t p) {
    return index.count > 0 ? index.ResolvePosition(p) : std::max<std::int64_t>(p, 0);
  };
  // Both stay at the text start when nothing is laid out.
  std::int64_t d = first, e = first;
  if (Engine.ScreenLines.first != nullptr && Engine.ScreenLines.first->Line != nullptr &&
      Engine.ScreenLines.last->Line != nullptr) {
    d = resolve(Engine.ScreenLines.first->Line->StartPos);
    e = resolve(Engine.ScreenLines.last->Line->EndPos);
  } else {
    // With no usable screen lines, the first paragraph that has lines decides. The text end is
    // exclusive, so the last position is last - 1.
    const XELRenderParagObject* p = Engine.Paragraphs.first;
    while (p != nullptr && p->first == nullptr) p = p->next;
    // Every line above the window: the reader is past the end.
    if (p != nullptr && p->first->Y < 0) d = e = last - 1;
  }
  std::vector<std::int64_t> marks;
  for (const XELBookmarkObject* b = Engine.Bookmarks.first; b != nullptr; b = b->next) marks.push_back(b->position);
  const XELPositionBarPaint plan = XELPlanPositionBar(d, e, first, last, H, marks);
  // Only the cursor's top row is compared: a new bookmark or colour shows with the next forced
  // paint or move of the cursor.
  if (!forced && plan.top == Scroll->PositionBarPainted) return;
  vcl::TCanvas* tele = TeleprompterShown && View.TelePrompterCanvas != nullptr && canvas != View.TelePrompterCanvas
                           ? View.TelePrompterCanvas
                           : nullptr;
  // The order matters: the background covers the whole bar, the cursor goes over it, and the
  // bookmarks come last so that the cursor does not hide them.
  FillRows(*canvas, tele, x, w, {0, H}, Options.GetPosBackColor());
  FillRows(*canvas, tele, x, w, plan.cursor, Options.GetPosCursorColor());
  for (std::int32_t row : plan.bookmarks) FillRows(*canvas, tele, x, w, {row, row + 1}, Options.GetPosBookmarkColor());
  Scroll->PositionBarPainted = plan.top;
  if (show) {
    Scroll->ShowPicture(rect);
    if (tele != nullptr) telePrompter_->update();
  }
}

void TQV_Main::TimerPositionTimer() {
  if (View.CursorBarWidth > 0 && Scroll != nullptr) PaintCursorBar(&Scroll->Canvas(), false);
}
