// The code-page list and its selection.
#include <gtest/gtest.h>

#include "XEL_CodePageList.h"

namespace {

TEST(CodePageList, UnicodeFormsFirstThenTheTable) {
  const std::vector<XELCodePageEntry> list = XELBuildCodePageList();
  // Must stop the test on failure, since the lines below index entries 0 to 2 directly.
  ASSERT_EQ(list.size(), 3u + 195u);
  EXPECT_EQ(list[0].number, -1);
  EXPECT_EQ(list[0].name, u"      (Unicode)");
  EXPECT_EQ(list[1].number, -2);
  EXPECT_EQ(list[2].number, -3);
  EXPECT_EQ(list[2].maxBytes, 4);
  for (std::size_t i = 3; i < list.size(); ++i) EXPECT_GT(list[i].number, 0);
}

TEST(CodePageList, SelectionFollowsAnsiThenTheConfiguration) {
  const std::vector<XELCodePageEntry> list = XELBuildCodePageList();
  // The selection returns an index into the list, not a code-page number, so the number is looked
  // up here.
  auto numberOf = [&](std::int32_t index) { return list[static_cast<std::size_t>(index)].number; };
  // As a signed value this is -65536, which matches no entry: listed numbers are -1, -2, -3 or
  // positive.
  const std::int32_t none = static_cast<std::int32_t>(0xFFFF0000u);
  EXPECT_EQ(numberOf(XELSelectCodePage(list, 1252, none)), 1252);
  EXPECT_EQ(numberOf(XELSelectCodePage(list, 1252, 866)), 866);
  EXPECT_EQ(numberOf(XELSelectCodePage(list, 1252, -3)), -3);
  // An ANSI page the table lacks and no listed configured page: the first entry.
  EXPECT_EQ(XELSelectCodePage(list, 12345, none), 0);
  // A configured number that isn't listed counts as none.
  EXPECT_EQ(XELSelectCodePage(list, 12345, 54321), 0);
}

}  // namespace
