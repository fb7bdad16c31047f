/*
 * Builds small linked lists whose links live inside the items, then changes them and checks the
 * state that is left. Items come from the lists' own append and insert calls, and most are then
 * destroyed directly with delete, so that the item's destructor has to repair its neighbours, the
 * ends, the count, the position index and the cursor. A shared walker checks the links after each
 * removal in the first test. The later tests count allocator calls, sorted insertion and task ids.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "XELListItem.h"

namespace {

// Walks the list both ways and checks that links, owner pointers, ends and
// count agree; returns the names in order.
template <class List>
std::vector<std::string> Names(List& list) {
  std::vector<std::string> names;
  using Item = std::remove_pointer_t<decltype(list.first)>;
  // After the loop this is the last item visited, or null for an empty list, so one comparison
  // with list.last covers both cases.
  Item* previous = nullptr;
  for (Item* item = list.first; item != nullptr; item = item->next) {
    EXPECT_EQ(item->prev, previous);
    EXPECT_EQ(item->owner, &list);
    names.push_back(item->Name);
    previous = item;
  }
  EXPECT_EQ(list.last, previous);
  EXPECT_EQ(list.count, static_cast<std::int32_t>(names.size()));
  return names;
}

XELArchiveFile& AddMember(XELArchive& archive, const char* name) {
  XELArchiveFile& member = archive.Append();
  member.Name = name;
  return member;
}

}  // namespace

// Sizes 1 to 4 with every victim give 10 combinations: sole item, head, middle and tail. For size
// 3 and victim 1 the walk must return a, c.
TEST(XELOwnedList, DestroyingAnItemUnlinksItAtEveryPosition) {
  const std::vector<std::string> all = {"a", "b", "c", "d"};
  for (std::size_t size = 1; size <= all.size(); ++size) {
    for (std::size_t victim = 0; victim < size; ++victim) {
      XELArchive archive;
      std::vector<XELArchiveFile*> items;
      for (std::size_t i = 0; i < size; ++i) items.push_back(&AddMember(archive, all[i].c_str()));
      delete items[victim];
      std::vector<std::string> expected(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(victim));
      EXPECT_EQ(Names(archive), expected) << "size " << size << " victim " << victim;
      if (expected.empty()) {
        EXPECT_EQ(archive.first, nullptr);
        EXPECT_EQ(archive.last, nullptr);
      }
    }
  }
}

TEST(XELOwnedList, IndexIsDroppedAndRebuiltAfterAChange) {
  XELArchive archive;
  XELArchiveFile& a = AddMember(archive, "a");
  AddMember(archive, "b");
  XELArchiveFile& c = AddMember(archive, "c");
  // The first lookup fills the index for all three items, not just for the one asked for.
  ASSERT_EQ(archive.At(2), &c);
  EXPECT_EQ(archive.index.size(), 3u);
  delete &a;
  EXPECT_TRUE(archive.index.empty()) << "destroying an item drops the index";
  // With a gone the positions shift down: b is 0, c is 1, and 2 is past the end.
  EXPECT_EQ(archive.At(0)->Name, "b");
  EXPECT_EQ(archive.At(1), &c);
  EXPECT_EQ(archive.At(2), nullptr);
  EXPECT_EQ(archive.At(-1), nullptr);
  AddMember(archive, "d");
  EXPECT_TRUE(archive.index.empty()) << "adding an item drops the index";
  EXPECT_EQ(archive.At(2)->Name, "d");
}

TEST(XELOwnedList, CursorIsClearedWhenItsItemGoes) {
  XELArchive archive;
  XELArchiveFile& a = AddMember(archive, "a");
  XELArchiveFile& b = AddMember(archive, "b");
  archive.current = &b;
  delete &a;
  EXPECT_EQ(archive.current, &b);
  delete &b;
  EXPECT_EQ(archive.current, nullptr);
  EXPECT_EQ(archive.count, 0);
}

// An item with two texts of its own, like a place of the drive list.
class TwoTexts : public XELOwnedItem<TwoTexts> {
 public:
  // Unlinks while the object is still a whole TwoTexts; its two texts are destroyed only after
  // this body ends.
  ~TwoTexts() { Detach(); }
  XELWideString path;
  XELWideString displayName;
};

TEST(XELOwnedList, ItemsAndPayloadComeFromTheProcessAllocatorAndAreFreed) {
  static int live = 0;
  // The hook goes in before the list exists and comes out after the inner scope, so each block
  // counted on allocation is also counted on release.
  XELAllocHook previous = XELSetAllocHook({[](std::size_t size) -> void* {
                                             ++live;
                                             return std::malloc(size);
                                           },
                                           [](void* p) {
                                             --live;
                                             std::free(p);
                                           }});
  {
    XELOwnedList<TwoTexts> drives;
    for (int i = 0; i < 5; ++i) {
      TwoTexts& drive = drives.Append();
      drive.path = XELWideString(u"/media/disk");
      drive.displayName = XELWideString(u"Disk");
    }
    // Five items, each with one block for itself and one for each of its two texts: 5 * 3 = 15.
    EXPECT_EQ(live, 15);
    drives.Clear();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(drives.first, nullptr);
    drives.Append().path = XELWideString(u"/");
    TwoTexts unlinked;  // never in a list: destruction frees only its payload
    unlinked.path = XELWideString(u"x");
  }
  EXPECT_EQ(live, 0) << "the list's destructor frees what is left";
  XELSetAllocHook(previous);
}

TEST(XELAudioLists, QueueOrderAndTaskIds) {
  XELAudioQuenue queue;
  auto item = [](std::int32_t key, const char16_t* text) {
    auto entry = std::make_unique<XELAudioQuenueItem>();
    entry->key = key;
    entry->text = XELWideString::FromWChars(text);
    return entry;
  };
  queue.Insert(item(5, u"a"));
  queue.Insert(item(1, u"b"));
  queue.Insert(item(5, u"c"));  // before the older item of the same key
  queue.Insert(item(9, u"d"));
  queue.Insert(item(3, u"e"));
  std::u16string order;
  for (XELAudioQuenueItem* q = queue.first; q != nullptr; q = q->next) order += q->text.View();
  // Keys ascend, and an equal key goes in front: a, ba, bca, bcad, becad.
  EXPECT_EQ(order, u"becad");
  delete queue.last;
  EXPECT_EQ(queue.last->text.View(), u"a");
  EXPECT_EQ(queue.last->next, nullptr);

  XELAudioTask tasks;
  XELAudioTaskItem& t0 = tasks.AddTask();
  XELAudioTaskItem& t1 = tasks.AddTask();
  EXPECT_EQ(t0.id, 0);
  EXPECT_EQ(t1.id, 1);
  delete &t0;
  EXPECT_EQ(tasks.Find(0), nullptr);
  EXPECT_EQ(tasks.Find(1), &t1);
  // One task is left here, so an id taken from the count would be 1 and collide with t1.
  EXPECT_EQ(tasks.AddTask().id, 2) << "ids are never reused";
}
