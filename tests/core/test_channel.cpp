#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/XEL_Channel.h"

namespace {

std::vector<std::uint8_t> Flat(const XELOptTiny& list) {
  std::vector<std::uint8_t> out(list.SerialisedSize());
  list.Serialise(out.data());
  return out;
}

struct Tracked : XELOptTinyItemData {
  explicit Tracked(int* counter) : counter_(counter) {}
  ~Tracked() override { ++*counter_; }
  int* counter_;
};

}  // namespace

TEST(OptTiny, OneItemHasTheDocumentedFlatFormAndParsesBack) {
  XELOptTiny list;
  list.Resize(1);
  list[0].Id = 7;
  list[0].Type = 2;
  list[0].SetBytes("ABC", 3);
  const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 11, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 0x41, 0x42, 0x43};
  auto flat = Flat(list);
  EXPECT_EQ(flat, expected);

  XELOptTiny back;
  back.Parse(flat.data(), flat.size());
  ASSERT_EQ(back.Count(), 1u);
  EXPECT_EQ(back[0].Id, 7u);
  EXPECT_EQ(back[0].Type, 2u);
  ASSERT_EQ(back[0].Size(), 3);
  EXPECT_EQ(std::memcmp(back[0].Bytes(), "ABC", 3), 0);
}

TEST(OptTiny, TextsAndObjectsRoundTrip) {
  int destroyed = 0;
  XELOptTiny list;
  list.Resize(3);
  list[0].SetText(XELWideString(u"/home/u/Book \u0436.txt"));
  list[1].SetText(XELWideString());  // an empty text is an item without value
  list[2].Id = 9;
  list[2].SetData(std::make_unique<Tracked>(&destroyed));  // lives only in memory
  auto flat = Flat(list);
  EXPECT_EQ(flat.size(), 4u + (12 + 2 * 18) + 12 + 12);

  XELOptTiny back;
  back.Parse(flat.data(), flat.size());
  ASSERT_EQ(back.Count(), 3u);
  EXPECT_EQ(back[0].GetWideString(), u"/home/u/Book \u0436.txt");
  EXPECT_TRUE(back[0].GetText() == XELWideString(u"/home/u/Book \u0436.txt"));
  EXPECT_EQ(back[1].Size(), 0);
  EXPECT_TRUE(back[1].GetText().IsEmpty());
  EXPECT_EQ(back[1].Bytes(), nullptr);
  EXPECT_EQ(back[2].Id, 9u);
  EXPECT_EQ(back[2].Data(), nullptr);

  list.Resize(2);  // items beyond the new count are destroyed with their values
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(list[0].GetWideString(), u"/home/u/Book \u0436.txt");
}

TEST(OptTiny, ShortOrCutFlatFormsLeaveItemsEmpty) {
  XELOptTiny list;
  const std::uint8_t three[] = {1, 0, 0};
  list.Parse(three, sizeof three);
  EXPECT_EQ(list.Count(), 0u);

  // A count of 3 followed by one record: three items, the last two empty.
  const std::uint8_t one[] = {3, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 0x55};
  list.Parse(one, sizeof one);
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list[0].Id, 5u);
  EXPECT_EQ(list[0].Size(), 1);
  EXPECT_EQ(list[1].Id, 0u);
  EXPECT_EQ(list[2].Size(), 0);

  // A record that claims more bytes than are there, or fewer than id and
  // type need, stops the parse without reading past the buffer.
  const std::uint8_t lying[] = {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0};
  list.Parse(lying, sizeof lying);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0].Id, 0u);
  const std::uint8_t tiny[] = {1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  list.Parse(tiny, sizeof tiny);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0].Id, 0u);

  // An absurd count is not allocated.
  const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF};
  list.Parse(huge, sizeof huge);
  EXPECT_EQ(list.Count(), 0u);
}

TEST(OptTiny, OddSizedValuesReadAsTextAndBytes) {
  XELOptTinyItem item;
  item.SetBytes("abcde", 5);
  EXPECT_EQ(item.GetWideString().size(), 2u);
  std::uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  item.ReadBytes(out, 8);
  const std::uint8_t expected[8] = {'a', 'b', 'c', 'd', 'e', 0, 0, 0};
  EXPECT_EQ(std::memcmp(out, expected, 8), 0);
}

TEST(Channel, PeekDropsConsumedNodesButKeepsTheLast) {
  XELChannel channel;
  EXPECT_EQ(channel.Peek(), nullptr);
  channel.Post(1, "x", 1);
  XELChannelNode* first = channel.Peek();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Command(), 1);
  EXPECT_EQ(channel.Peek(), first);  // still pending until marked
  first->MarkConsumed();
  EXPECT_EQ(channel.Peek(), nullptr);  // the consumed last node is kept
  channel.Post(2, nullptr, 0);
  XELChannelNode* second = channel.Peek();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Command(), 2);
  EXPECT_EQ(second->PayloadSize(), 0u);
  second->MarkConsumed();

  for (int i = 0; i < 3; ++i) channel.Post(10 + i, nullptr, 0);
  channel.DropPending();
  EXPECT_EQ(channel.Peek(), nullptr);
  channel.Post(20, nullptr, 0);  // a dropped channel still works
  ASSERT_NE(channel.Peek(), nullptr);
  EXPECT_EQ(channel.Peek()->Command(), 20);
}

// One poster and one reader at full speed: every message arrives once, in
// order, with its payload intact. Run under ThreadSanitizer this shows the
// hand-over is race-free.
TEST(Channel, StressOnePosterOneReaderInOrder) {
  constexpr int kMessages = 200000;
  XELChannel channel;
  std::thread poster([&] {
    for (int i = 0; i < kMessages; ++i) {
      XELOptTiny list;
      list.Resize(1);
      list[0].Id = static_cast<std::uint32_t>(i);
      list[0].SetBytes(&i, sizeof i);
      channel.Post(i % 1000, list);
    }
  });
  int expected = 0;
  while (expected < kMessages) {
    XELChannelNode* node = channel.Peek();
    if (node == nullptr) {
      std::this_thread::yield();
      continue;
    }
    XELOptTiny list;
    list.Parse(node->Payload(), node->PayloadSize());
    ASSERT_EQ(node->Command(), expected % 1000);
    ASSERT_EQ(list.Count(), 1u);
    ASSERT_EQ(list[0].Id, static_cast<std::uint32_t>(expected));
    int value = 0;
    list[0].ReadBytes(&value, sizeof value);
    ASSERT_EQ(value, expected);
    node->MarkConsumed();
    ++expected;
  }
  poster.join();
  EXPECT_EQ(channel.Peek(), nullptr);
}
