// What the commands and the mouse compute apart from the window: the copied
// text and its separators, the word under the pointer, the position-bar
// click, the Ctrl-drag, the speed limits and the bounds after full screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "XEL_Commands.h"

namespace {

// Paragraph layouts built by hand: each paragraph a list of lines, each line
// a list of words; "+word" is joined to the word before it, "_3" is a space
// word of three spaces, "" alone stands for a line without words.
struct Words {
  XELRenderParag e;
  std::vector<XELRenderWordObject*> all;

  explicit Words(const std::vector<std::vector<std::vector<std::u16string>>>& paragraphs) {
    std::int32_t x = 0;
    for (const auto& lines : paragraphs) {
      XELRenderParagObject& p = e.Paragraphs.Append(std::make_unique<XELRenderParagObject>(&e));
      for (const auto& words : lines) {
        XELRenderLineObject& l = p.Append();
        x = 0;
        for (const std::u16string& w : words) {
          if (w.empty()) continue;
          XELRenderWordObject& o = l.Append();
          if (w[0] == u'_') {
            o.SpaceCount = w[1] - u'0';
          } else {
            o.Joined = w[0] == u'+';
            o.Text = XELWideString(o.Joined ? w.substr(1) : w);
            all.push_back(&o);
          }
          o.X = x;
          x += 100;
        }
      }
    }
  }
  std::u16string Copy(std::size_t from, std::size_t to, bool proportional, bool reformat) {
    e.SelectionStart = all[from];
    e.SelectionEnd = all[to];
    return XELSelectionText(e, proportional, reformat);
  }
};

TEST(Commands, AppendLeavesExactlyOneEmptyLineBeforeTheNewText) {
  EXPECT_EQ(XELAppendPrefix(u"old"), u"old\r\n\r\n");
  EXPECT_EQ(XELAppendPrefix(u"old\r\n"), u"old\r\n\r\n");
  EXPECT_EQ(XELAppendPrefix(u"old\r\n\r\n"), u"old\r\n\r\n");
  // An empty clipboard gets the selection alone, with no empty lines before it.
  EXPECT_EQ(XELAppendPrefix(u""), u"");
}

TEST(Commands, CopiedTextKeepsParagraphsEmptyLinesAndJoinedWords) {
  Words w({{{u"The", u"quick", u"bro", u"+wn"}, {u"fox", u"jumps."}},  // paragraph of two lines
           {{u""}},                                                    // an empty line
           {{u"Over", u"_3", u"the"}, {u"dog"}}});
  // Proportional: one space between words, none before a joined one, a new
  // line for the paragraph and one for the empty line between.
  EXPECT_EQ(w.Copy(1, 8, true, true), u"quick brown fox jumps.\r\n\r\nOver the dog");
  // Fixed width, original spaces: the three spaces of the source stay.
  EXPECT_EQ(w.Copy(6, 7, false, false), u"Over   the");
  // Fixed width, reformat: one space.
  EXPECT_EQ(w.Copy(6, 7, false, true), u"Over the");
  // A single word, and no selection at all.
  EXPECT_EQ(w.Copy(3, 3, true, true), u"wn");
  w.e.SelectionStart = nullptr;
  EXPECT_EQ(XELSelectionText(w.e, true, true), u"");
}

TEST(Commands, TheWordUnderThePointerAndItsJoinedParts) {
  Words w({{{u"one", u"tw", u"+o", u"three"}}});
  XELRenderLineObject* l = w.e.Paragraphs.first->first;
  EXPECT_EQ(XELWordAtX(l, -5, false), nullptr) << "left of the first word";
  EXPECT_EQ(XELWordAtX(l, -5, true), w.all[0]);
  EXPECT_EQ(XELWordAtX(l, 250, false), w.all[2]);
  EXPECT_EQ(XELJoinedStart(w.all[2]), w.all[1]);
  EXPECT_EQ(XELJoinedEnd(w.all[1]), w.all[2]);
  EXPECT_TRUE(XELWordBefore(w.all[0], w.all[3]));
  EXPECT_FALSE(XELWordBefore(w.all[3], w.all[0]));
}

TEST(Commands, APositionBarClickNearABookmarkJumpsToIt) {
  // A 100-pixel bar (surface 103) over positions 0..1000: a bookmark at 500
  // has its mark at 50.
  const std::vector<std::int64_t> marks = {100, 500};
  EXPECT_EQ(XELPositionBarTarget(marks, 54, 103, 0, 1000), 500) << "4 pixels away";
  EXPECT_EQ(XELPositionBarTarget(marks, 46, 103, 0, 1000), 500);
  EXPECT_EQ(XELPositionBarTarget(marks, 55, 103, 0, 1000), 549) << "5 pixels away: the height's own position";
  EXPECT_EQ(XELPositionBarTarget({}, 100, 103, 0, 1000), 999) << "the bottom is the last position";
  EXPECT_EQ(XELPositionBarTarget({}, -20, 103, 0, 1000), 0);
  EXPECT_EQ(XELPositionBarTarget(marks, 50, 3, 0, 1000), 0) << "no bar height: no division by 0";
}

TEST(Commands, CtrlDragMovesByTheBookOverTheSurfaceHeight) {
  // 1,000,000 positions over 500 pixels: 2000 positions a pixel.
  EXPECT_EQ(XELCtrlDragTarget(400000, 1, 0, 1000000, 500), 402000);
  EXPECT_EQ(XELCtrlDragTarget(400000, -10, 0, 1000000, 500), 380000);
  EXPECT_EQ(XELCtrlDragTarget(400000, 1000, 0, 1000000, 500), 999999) << "kept within the book";
  EXPECT_EQ(XELCtrlDragTarget(400000, -1000, 0, 1000000, 500), 0);
  EXPECT_EQ(XELCtrlDragTarget(5, 10, 0, 1000, 0), 0) << "no surface height";
}

TEST(Commands, SpeedStaysWithinOneAndFiveThousand) {
  EXPECT_EQ(XELSpeedStep(5000, 1), 5000);
  EXPECT_EQ(XELSpeedStep(4999, 1), 5000);
  EXPECT_EQ(XELSpeedStep(1, -1), 1);
  EXPECT_EQ(XELSpeedStep(2, -1), 1);
  EXPECT_EQ(XELSpeedDrag(4990, 50), 5000);
  EXPECT_EQ(XELSpeedDrag(10, -50), 1);
  EXPECT_EQ(XELSpeedDrag(10, 7), 17);
}

TEST(Commands, LeavingFullScreenKeepsTheWindowInsideTheWorkArea) {
  // The window was larger than the work area it comes back to.
  const XELBounds b = XELWindowedBounds({-50, 10, 1600, 1000}, {0, 30, 1280, 770});
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 30);
  EXPECT_EQ(b.width, 1280);
  EXPECT_EQ(b.height, 770);
  const XELBounds same = XELWindowedBounds({100, 100, 640, 480}, {0, 0, 1280, 1024});
  EXPECT_EQ(same.left, 100);
  EXPECT_EQ(same.width, 640);
  EXPECT_EQ(same.height, 480);
  // A remembered left beyond the work area: moved back, never a negative
  // width.
  const XELBounds beyond = XELWindowedBounds({3000, 100, 700, 500}, {0, 0, 1280, 800});
  EXPECT_EQ(beyond.left, 580);
  EXPECT_EQ(beyond.top, 100);
  EXPECT_EQ(beyond.width, 700);
  EXPECT_EQ(beyond.height, 500);
}

}  // namespace
