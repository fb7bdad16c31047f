#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "XELMem.h"
#include "XELShortStrings.h"
#include "XELWideString.h"

namespace {

using S = XELWideString;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kShared = false;  // every string keeps its own block
#else
constexpr bool kShared = true;
#endif

const std::u16string_view kLetters = u"abcdefghijklmnopqrstuvwxyz";

// Strings of up to 17 units made inside a scope come from the shared blocks;
// what a string does then (shrink, grow, cut at NUL, copy, move, pieces) gives
// the same texts as with blocks of their own, and every block goes back.
TEST(ShortStrings, BehaveLikeStringsOfTheirOwnAndGoBack) {
  const std::int64_t before = XELShortStringLiveBlocks();
  std::vector<S> made;
  {
    XELShortStringScope scope;
    for (int n = 1; n <= 20; ++n) made.push_back(S::FromUnits(kLetters.data(), n));
  }
  EXPECT_EQ(XELShortStringLiveBlocks() - before, kShared ? 17 : 0);
  for (int n = 1; n <= 20; ++n) {
    const S& text = made[n - 1];
    EXPECT_EQ(text.Length(), n);
    EXPECT_EQ(text.View(), kLetters.substr(0, n));
    EXPECT_EQ(text.CStr()[n], u'\0');
  }

  S::SetLength(made[16], 3);  // 17 units -> 3, in place
  EXPECT_EQ(made[16].View(), u"abc");
  S::SetLength(made[6], 3);  // 7 units -> 3, in place
  EXPECT_EQ(made[6].View(), u"abc");
  S::AdjustLength(made[6], 2);  // grows into a block of its own
  EXPECT_EQ(made[6].Length(), 5);
  EXPECT_EQ(made[6].View().substr(0, 3), u"abc");
  made[4][2] = u'\0';  // "abcde" with a NUL: the cutting conversions stop there
  EXPECT_EQ(S::FromWChars(made[4].CStr()).View(), u"ab");
  EXPECT_EQ(S::Trim(made[4]).View(), u"ab");
  S copy = made[8];
  EXPECT_EQ(copy, made[8]);
  S moved = std::move(made[8]);
  EXPECT_EQ(moved.View(), u"abcdefghi");
  EXPECT_EQ(S::Delete(moved, 1, 7).View(), u"ai");
  EXPECT_EQ(S::Insert(moved, 9, S(u"!")).View(), u"abcdefghi!");
  S::SetLength(moved, 0);
  EXPECT_TRUE(moved.IsEmpty());

  // Freed on another thread, as an import's book is.
  std::thread([&made] { made.clear(); }).join();
  copy.Clear();
  EXPECT_EQ(XELShortStringLiveBlocks(), before);
}

// Short strings and texts placed in a record's block both live outside the
// process allocator; each must still be freed (or not) by its own rule: a
// short string packed into a block goes back, a placed text is never freed by
// its value, and a copy of a placed text made in a scope is a short string.
TEST(ShortStrings, LiveBesidePlacedTexts) {
  const std::int64_t before = XELShortStringLiveBlocks();
  XELTextBlock block;
  S a, b, longer;
  {
    XELShortStringScope scope;
    a = S::FromUnits(kLetters.data(), 4);
    b = S::FromUnits(kLetters.data() + 1, 9);
    longer = S::FromUnits(kLetters.data(), 20);
  }
  EXPECT_EQ(XELShortStringLiveBlocks() - before, kShared ? 2 : 0);
  const XELTextBlock::Source sources[] = {XELTextBlock::Own(a), XELTextBlock::Own(b), XELTextBlock::Own(longer)};
  block.Pack(sources);
  EXPECT_EQ(XELShortStringLiveBlocks(), before);  // the short blocks went back
  EXPECT_TRUE(block.Holds(a));
  EXPECT_TRUE(block.Holds(b));
  EXPECT_EQ(a.View(), u"abcd");
  EXPECT_EQ(b.View(), u"bcdefghij");
  EXPECT_EQ(longer.View(), kLetters.substr(0, 20));
  S::SetLength(b, 2);  // a placed text may be shared: a shrink takes a block of its own
  EXPECT_FALSE(block.Holds(b));
  EXPECT_EQ(b.View(), u"bc");
  S moved;
  {
    XELShortStringScope scope;
    moved = std::move(a);  // a placed text is copied, here into a short block
  }
  EXPECT_FALSE(block.Holds(moved));
  EXPECT_EQ(moved.View(), u"abcd");
  EXPECT_EQ(XELShortStringLiveBlocks() - before, kShared ? 1 : 0);
  moved.Clear();
  b.Clear();
  EXPECT_EQ(XELShortStringLiveBlocks(), before);
}

// Many words made and dropped: the blocks are reused and the chunks but one
// go back when none is in use.
TEST(ShortStrings, BlocksAreReusedAndChunksGoBack) {
  if (!kShared) GTEST_SKIP() << "every string has its own block here";
  if (XELShortStringLiveBlocks() != 0) GTEST_SKIP() << "short strings of another test are alive";
  std::vector<S> words;
  {
    XELShortStringScope scope;
    for (int i = 0; i < 50000; ++i) words.push_back(S::FromUnits(kLetters.data() + i % 10, 1 + i % 9));
  }
  const std::int32_t chunks = XELShortStringChunks();
  EXPECT_GT(chunks, 1);
  for (std::size_t i = 0; i < words.size(); i += 2) words[i].Clear();
  {
    XELShortStringScope scope;
    for (std::size_t i = 0; i < words.size(); i += 2) words[i] = S::FromUnits(kLetters.data(), 1 + i % 9);
  }
  EXPECT_EQ(XELShortStringChunks(), chunks);  // the freed blocks were reused
  for (std::size_t i = 0; i < words.size(); ++i)
    ASSERT_EQ(words[i].View(), kLetters.substr(i % 2 == 0 ? 0 : i % 10, 1 + i % 9)) << i;
  words.clear();
  EXPECT_EQ(XELShortStringLiveBlocks(), 0);
  EXPECT_EQ(XELShortStringChunks(), 1);
}

// Threads that make words side by side under batches (as the tokenizer's
// blocks do) get texts of their own each, the blocks they took and did not
// use count as in use only until their batch ends, a nested batch keeps
// them, and once every word is freed, on any thread, the chunks but one go
// back.
TEST(ShortStrings, BatchesOnThreadsGiveBackWhatTheyDidNotUse) {
  if (!kShared) GTEST_SKIP() << "every string has its own block here";
  if (XELShortStringLiveBlocks() != 0) GTEST_SKIP() << "short strings of another test are alive";
  constexpr int kThreads = 4;
  constexpr int kWords = 20000;  // not a whole number of batches
  std::vector<std::vector<S>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      const XELShortStringBatch batch;
      XELShortStringScope scope;
      for (int i = 0; i < kWords; ++i) {
        const XELShortStringBatch nested;  // ending it gives nothing back yet
        made[t].push_back(S::FromUnits(kLetters.data() + (i + t) % 10, 1 + (i + t) % 9));
      }
      // One freed inside the batch goes back to the shared blocks.
      made[t][0].Clear();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(XELShortStringLiveBlocks(), kThreads * (kWords - 1));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 1; i < kWords; ++i)
      ASSERT_EQ(made[t][i].View(), kLetters.substr((i + t) % 10, 1 + (i + t) % 9)) << t << " " << i;
  std::thread([&made] { made.clear(); }).join();
  EXPECT_EQ(XELShortStringLiveBlocks(), 0);
  EXPECT_EQ(XELShortStringChunks(), 1);
}

// Memory that runs out while a batch takes its blocks: the blocks it took
// before the failure go back with the exception instead of counting as in
// use for ever (which would also keep every chunk).
TEST(ShortStrings, ABatchCutShortByMemoryGivesItsBlocksBack) {
  if (!kShared) GTEST_SKIP() << "every string has its own block here";
  if (XELShortStringLiveBlocks() != 0) GTEST_SKIP() << "short strings of another test are alive";
  static bool refuse = false;
  const XELAllocHook before = XELSetAllocHook(XELAllocHook{[](std::size_t size) -> void* {
                                                             if (refuse) throw std::bad_alloc();
                                                             void* block = std::malloc(size == 0 ? 1 : size);
                                                             if (block == nullptr) throw std::bad_alloc();
                                                             return block;
                                                           },
                                                           [](void* block) { std::free(block); }});
  std::vector<S> words;
  bool failed = false;
  {
    const XELShortStringBatch batch;
    XELShortStringScope scope;
    // The first words may take a new chunk; then no more chunks are had.
    words.push_back(S::FromUnits(kLetters.data(), 9));
    refuse = true;
    try {
      for (int i = 0; i < 100000; ++i) words.push_back(S::FromUnits(kLetters.data(), 9));
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    refuse = false;
  }
  XELSetAllocHook(before);
  EXPECT_TRUE(failed);
  EXPECT_EQ(XELShortStringLiveBlocks(), static_cast<std::int64_t>(words.size()));
  words.clear();
  EXPECT_EQ(XELShortStringLiveBlocks(), 0);
  EXPECT_EQ(XELShortStringChunks(), 1);
}

}  // namespace
