/*
 * Checks three helpers of the text view by hand-computed numbers. The speed control links
 * neighbouring events and keeps the links ordered by speed, the reformat buffer holds words whose
 * width follows their characters, and the skin columns scale from picture to window size. In the
 * first two, deleting an element directly must also update what its owner holds.
 */
#include <gtest/gtest.h>

#include "XEL_SpeedControl.h"

namespace {

// The pointers still belong to the control, so the list has to be fetched again after events are
// removed.
std::vector<XELSpeedControlLink*> LinksBySpeed(XELSpeedControl& t) {
  std::vector<XELSpeedControlLink*> out;
  for (auto* i = t.Links.First(); i; i = t.Links.Next(i)) out.push_back(static_cast<XELSpeedControlLink*>(i));
  return out;
}

}  // namespace

TEST(SpeedControl, LinksCarrySpeedAndStaySortedBySpeed) {
  XELSpeedControl t;
  t.AddEventAt(0, 1000);
  t.AddEventAt(50, 1000);  // 0 ticks apart: span 1
  t.AddEventAt(60, 1100);
  t.AddEventAt(90, 1110);
  // The links arise with speeds 50 / 1, 10 / 100 and 30 / 10 and come back as 0.1, 3 and 50. The
  // slowest is checked by distance and span, as 0.1 has no exact binary value.
  auto links = LinksBySpeed(t);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0]->Distance, 10);
  EXPECT_EQ(links[0]->Span, 100);
  EXPECT_EQ(links[1]->Speed, 3.0L);
  EXPECT_EQ(links[2]->Span, 1);
  EXPECT_EQ(links[2]->Speed, 50.0L);
  EXPECT_EQ(t.count, 4);
}

TEST(SpeedControl, RemovingEventsJoinsOrDropsLinks) {
  XELSpeedControl t;
  t.AddEventAt(0, 0);
  t.AddEventAt(10, 100);
  t.AddEventAt(40, 250);
  delete t.first->next;  // the middle one: its neighbours are joined
  auto links = LinksBySpeed(t);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]->Distance, 40);
  EXPECT_EQ(links[0]->Span, 250);
  EXPECT_EQ(t.first->LinkNext, links[0]);
  EXPECT_EQ(t.last->LinkPrev, links[0]);

  t.AddEventAt(100, 300);
  // Events at 40 and 100 remain, so the one link left covers 60.
  delete t.first;  // the first: only its own link goes
  links = LinksBySpeed(t);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]->Distance, 60);
  EXPECT_EQ(t.first->LinkPrev, nullptr);

  t.EstimateCount = 3;
  t.Estimate = 5;
  t.Reset();
  EXPECT_TRUE(t.Links.Empty());
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.first, nullptr);
  EXPECT_EQ(t.Estimate, -1);
  EXPECT_EQ(t.EstimateCount, 0);
}

TEST(ReformatText, CharactersKeepTheWordCountsInStep) {
  XELReformatText buffer;
  buffer.MinCharWidth = 2;
  XELReformatTextWord& word = buffer.Append();
  // Kerning counts for the first character too, and a character adds at least 1 however negative
  // it is.
  word.Kerning = -3;
  word.AddChar(u'a', 10, 0, 255);  // adds max(-3 + 10, 1) = 7
  word.AddChar(u'i', 1, 2, 255);   // width raised to 2: adds max(-1, 1) = 1
  EXPECT_EQ(word.Width, 8);
  EXPECT_EQ(word.CharCount(), 2);
  EXPECT_EQ(word.XELOwnedList<XELReformatTextChar>::last->Width, 2);
  // Takes away the 7 this character had added, not its own width of 10, which leaves 8 - 7 = 1.
  delete word.XELOwnedList<XELReformatTextChar>::first;
  EXPECT_EQ(word.Width, 1);
  EXPECT_EQ(word.CharCount(), 1);
  word.Clear();
  EXPECT_EQ(word.Width, 0);
  buffer.Append();
  buffer.Clear();
  EXPECT_EQ(buffer.count, 0);
}

TEST(SkinColumn, ScalesToTheWindowWithLimits) {
  XELSkinColumn skin;
  skin.PictureWidth = 800;
  skin.PictureHeight = 600;
  skin.TextWidth = 500;
  XELSkinColumnObject& col = skin.AddColumn(150, 40, 520);
  EXPECT_EQ(col.ScaledLeftValue, 150);  // scaled values start as the picture's
  // The factors are 1000 / 800 = 1.25 across and 300 / 600 = 0.5 down. The left edge becomes 150 x
  // 1.25 = 187.5, rounded to 188.
  skin.Scale(1000, 300);
  EXPECT_EQ(skin.ScaledTextWidthValue, 625);
  EXPECT_EQ(col.ScaledLeftValue, 188);
  EXPECT_EQ(col.ScaledTopValue, 20);
  EXPECT_EQ(col.ScaledHeightValue, 260);
  EXPECT_EQ(col.ScaledTextWidth(1000), 625);
  EXPECT_EQ(col.ScaledLeft(1000), 188);
  EXPECT_EQ(col.ScaledTop(300), 20);
  EXPECT_EQ(col.ScaledHeight(300), 260);

  // Its left edge would scale to 87500 and is held at 65535.
  XELSkinColumnObject& thin = skin.AddColumn(70000, 0, 1);
  skin.Scale(1000, 100);  // height 1 x 1/6 rounds to 0: at least 1
  EXPECT_EQ(thin.ScaledHeightValue, 1);
  EXPECT_EQ(thin.ScaledLeftValue, 65535);

  XELSkinColumn copy;
  // Scaled values are copied along with the columns, so the copy needs no Scale call of its own.
  copy.Assign(skin);
  EXPECT_EQ(copy.count, 2);
  EXPECT_EQ(copy.first->ScaledLeftValue, skin.first->ScaledLeftValue);
  EXPECT_EQ(copy.ScaledTextWidthValue, skin.ScaledTextWidthValue);
}
