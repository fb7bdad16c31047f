// Page and line steps over a book laid out with a real font (Liberation
// Serif): for every case of lines around the screen, the step moves the
// text so that the line the case names lands on its edge.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../render/real_font_util.h"
#include "XEL_Navigate.h"

namespace {

// The window in pixels. Landing edges are worked out from the height, so a quarter of it is 60.
constexpr int kW = 320;
constexpr int kH = 240;

// Builds the same text on every run. Paragraph p has 4 + (p * 7) % 45 words, so p = 0 gives 4, p =
// 6 gives 46 and p = 7 drops back to 8. The word list is entered at p, so neighbouring paragraphs
// start differently.
std::vector<std::u16string> Paragraphs(int count) {
  const std::u16string words[] = {u"quiet", u"lamps",  u"burned", u"along", u"the",     u"harbour", u"while",
                                  u"ships", u"waited", u"for",    u"a",     u"morning", u"tide."};
  std::vector<std::u16string> out;
  for (int p = 0; p < count; ++p) {
    std::u16string t;
    const int n = 4 + (p * 7) % 45;  // from a short line to several lines
    for (int k = 0; k < n; ++k) t += (k ? u" " : u"") + words[(p + k) % 13];
    out.push_back(t);
  }
  return out;
}

int Top(const XELRenderLineObject* l) {
  return l->Y + l->TextTop;
}
int Bottom(const XELRenderLineObject* l) {
  return l->Y + l->TextBottom;
}

// The laid-out line that starts at the position (lines are made anew as the
// text moves, so they are found again by their position).
const XELRenderLineObject* LineAt(const XELRenderParag& e, std::int64_t start) {
  // Only an exact start matches; a position in the middle of a line gives null, as does a line
  // that is not laid out.
  for (const XELRenderParagObject* p = e.Paragraphs.first; p != nullptr; p = p->next)
    for (const XELRenderLineObject* l = p->first; l != nullptr; l = l->next)
      if (l->StartPos == start) return l;
  return nullptr;
}

// Shifts the text by d pixels, down when d is positive, by giving the first line a new absolute y
// and letting the others follow. Line pointers taken before the call must not be used after it.
void MoveBy(XELRenderParag& e, int d) {
  XELRenderParagObject* p = e.Paragraphs.first;
  if (p != nullptr && p->first != nullptr) p->first->MoveTo(p->first->Y + d, true);
}

// One starting view: place runs once the book is laid out, and k is the case XELFindReferenceLines
// must then report.
struct Screen {
  const char* what;
  int paragraphs;
  std::function<void(realfont::RealEngine&)> place;
  int k;
};

enum Step { kPageDown, kPageUp, kLineDown, kLineUp };

// Where the step must leave the text: the line (by position) and which of
// its edges stands where; none when the step does not move.
struct Landing {
  // -1 stands for "does not move". Expected also yields it when the line it wants is null, so the
  // test then demands a distance of 0.
  std::int64_t line = -1;
  enum Edge { TopEdge, BottomEdge, LineY } edge = TopEdge;
  int at = 0;
};

// Must run before the text moves, since it reads the reference lines; it hands back start
// positions because these outlive the move.
Landing Expected(Step step, const XELReferenceLines& r, int g) {
  auto pos = [](const XELRenderLineObject* l) { return l != nullptr ? l->StartPos : -1; };
  const XELRenderLineObject* F = r.A != nullptr ? r.A->Next() : nullptr;
  switch (step) {
    case kPageDown:
      if (r.k == 4 || r.k == 6 || r.k == 7) return {pos(r.N), Landing::TopEdge, g};
      if (r.k == 2 || r.k == 3) return {pos(r.Z), Landing::BottomEdge, g};
      return {};
    case kPageUp:
      if (r.k == 1 || r.k == 3 || r.k == 7) return {pos(r.P), Landing::BottomEdge, kH};
      if (r.k == 2 || r.k == 6) return {pos(r.A), Landing::TopEdge, kH};
      return {};
    case kLineDown:
      if (r.k == 1) return {pos(r.P), Landing::BottomEdge, g};
      // With k = 2 the following line takes the y that r.A had, so the text moves by exactly one
      // line: with lines at y 60 and 84 it goes up 24. Line up is the mirror image, putting r.A at
      // F->Y.
      if (r.k == 2)
        return F != nullptr ? Landing{pos(F), Landing::LineY, r.A->Y} : Landing{pos(r.Z), Landing::BottomEdge, g};
      if (r.k == 3 || r.k == 7)
        return F != nullptr ? Landing{pos(F), Landing::TopEdge, g} : Landing{pos(r.Z), Landing::BottomEdge, g};
      if (r.k == 4 || r.k == 6) return {pos(r.N), Landing::BottomEdge, kH};
      return {};
    case kLineUp:
      if (r.k == 1 || r.k == 3 || r.k == 7) return {pos(r.P), Landing::TopEdge, g};
      if (r.k == 2)
        return F != nullptr ? Landing{pos(r.A), Landing::LineY, F->Y} : Landing{pos(r.A), Landing::TopEdge, kH};
      if (r.k == 6) {
        const XELRenderLineObject* Q = r.Z != nullptr ? r.Z->Prev() : nullptr;
        return Q != nullptr ? Landing{pos(Q), Landing::BottomEdge, kH} : Landing{pos(r.A), Landing::TopEdge, kH};
      }
      return {};
  }
  return {};
}

TEST(NavigateRealFonts, EveryCaseOfPageAndLineStepsLandsOnItsLine) {
  const realfont::Face face{"Liberation Serif", 16, 2};
  // Six views by four steps. Three pairs expect no movement: k = 1 with page down, and k = 4 with
  // page up or line up.
  const Screen screens[] = {
      {"start of the book: nothing before the screen", 40, [](realfont::RealEngine& t) { t.e.GoToPosition(kH / 4, 0); },
       6},
      {"inside the book, a line cut at the top", 40,
       [](realfont::RealEngine& t) {
         t.e.GoToPosition(0, t.book.words[300].start);
         MoveBy(t.e, -7);
       },
       7},
      {"end of the book", 40, [](realfont::RealEngine& t) { XELPlaceBookEnd(t.e, t.book.words.back().start + 6, kH); },
       3},
      {"past the end: every line above the screen", 40,
       [](realfont::RealEngine& t) {
         // The end first stands at 180 - g, a quarter above the bottom; raising it by 240 leaves
         // it at -60 - g, above the window.
         XELPlaceBookEnd(t.e, t.book.words.back().start + 6, kH);
         MoveBy(t.e, -kH);
       },
       1},
      {"the text below the screen", 40,
       [](realfont::RealEngine& t) {
         t.e.GoToPosition(kH / 4, 0);
         MoveBy(t.e, kH);
       },
       4},
      {"a short book wholly on the screen", 2, [](realfont::RealEngine& t) { t.e.GoToPosition(kH / 4, 0); }, 2},
  };
  const Step steps[] = {kPageDown, kPageUp, kLineDown, kLineUp};
  const char* names[] = {"Page Down", "Page Up", "Line Down", "Line Up"};
  for (const Screen& s : screens)
    for (Step step : steps) {
      SCOPED_TRACE(std::string(s.what) + ", " + names[step]);
      // A fresh engine for each pair, because placing and stepping change the layout and would
      // leak into the next step.
      realfont::RealEngine t(face, kW, kH, 0);
      ASSERT_TRUE(t.font.IsInstalled()) << "scripts/install-deps.sh installs the Liberation fonts";
      t.Lay(Paragraphs(s.paragraphs));
      s.place(t);
      const int g = t.e.LineHeight / 20;
      const XELReferenceLines r = XELFindReferenceLines(t.e, kH);
      ASSERT_EQ(r.k, s.k);
      const Landing want = Expected(step, r, g);
      int d = 0;
      switch (step) {
        case kPageDown:
          d = XELPageDownDistance(t.e, kH);
          break;
        case kPageUp:
          d = XELPageUpDistance(t.e, kH);
          break;
        case kLineDown:
          d = XELLineDownDistance(t.e, kH);
          break;
        case kLineUp:
          d = XELLineUpDistance(t.e, kH);
          break;
      }
      // Without a landing line there is nothing to look up, so the distance itself is checked.
      if (want.line < 0) {
        EXPECT_EQ(d, 0);
        continue;
      }
      MoveBy(t.e, d);
      const XELRenderLineObject* l = LineAt(t.e, want.line);
      ASSERT_NE(l, nullptr) << "the landing line is laid out";
      const int edge = want.edge == Landing::TopEdge ? Top(l) : want.edge == Landing::BottomEdge ? Bottom(l) : l->Y;
      EXPECT_EQ(edge, want.at) << "moved by " << d;
    }
}

TEST(NavigateRealFonts, TheEndOfTheBookStandsAQuarterAboveTheBottom) {
  realfont::RealEngine t({"Liberation Serif", 16, 2}, kW, kH, 0);
  t.Lay(Paragraphs(40));
  // The + 6 depends on the generated text: paragraph 39 has 4 + 273 % 45 = 7 words and ends in
  // "while", five letters, plus one. Changing the word list or the paragraph count can change that
  // last word.
  const std::int64_t end = t.book.words.back().start + 6;
  XELPlaceBookEnd(t.e, end, kH);
  const XELRenderLineObject* last = t.e.Paragraphs.last->last;
  EXPECT_EQ(Bottom(last), 3 * kH / 4 - t.e.LineHeight / 20);
  // Numbers start at 0, so 39 is the last of 40 paragraphs; this proves the edge measured above
  // belongs to the book's end and not merely to the last paragraph laid out.
  EXPECT_EQ(t.e.Paragraphs.last->Number, 39);
}

}  // namespace
