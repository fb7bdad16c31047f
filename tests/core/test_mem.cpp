/*
 * Checks raw memory helpers, an owning buffer, a spin lock and a guard for the floating-point
 * state. The copy and fill tests work inside a padded buffer, so a write outside the requested
 * range shows up as a changed sentinel. The buffer test swaps in a counting allocator and follows
 * the number of live blocks through moves and reallocations. The lock is tested first through its
 * visible pointers on one thread, then under contention. The last test, built for x86 only,
 * changes the processor's control state and has to put it back itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstring>
#include <thread>
#include <vector>

#include "XELMem.h"

namespace {

// A buffer with sentinel bytes on both sides of the area under test.
struct Guarded {
  static constexpr std::size_t kPad = 8;
  std::vector<std::uint8_t> bytes;
  explicit Guarded(std::size_t size) : bytes(size + 2 * kPad, 0xA5) {}
  std::uint8_t* Area() { return bytes.data() + kPad; }
  // Needs the size given to the constructor: for 14 it checks bytes 0 to 7 and 22 to 29.
  bool PadsIntact(std::size_t size) const {
    for (std::size_t i = 0; i < kPad; ++i)
      if (bytes[i] != 0xA5 || bytes[kPad + size + i] != 0xA5) return false;
    return true;
  }
};

}  // namespace

TEST(XELMem, CopyAndFillTouchExactlyTheirBytes) {
  for (std::uint32_t count : {0u, 1u, 15u, 16u, 31u, 33u}) {
    std::vector<std::uint8_t> source(count);
    // Values run from 1 to 33 at most, so none equals the 0xA5 already in the target and a skipped
    // byte is noticed.
    for (std::uint32_t i = 0; i < count; ++i) source[i] = static_cast<std::uint8_t>(i + 1);
    Guarded copy(count);
    XELMem::Copy(copy.Area(), source.data(), count);
    EXPECT_TRUE(copy.PadsIntact(count)) << count;
    EXPECT_TRUE(std::equal(source.begin(), source.end(), copy.Area())) << count;

    Guarded fill(count);
    XELMem::Fill(fill.Area(), 0x3C, count);
    EXPECT_TRUE(fill.PadsIntact(count)) << count;
    EXPECT_EQ(XELMem::SpanOfByte(fill.Area(), 0x3C, count), count);
  }
}

TEST(XELMem, WideFillsWriteWholeUnits) {
  Guarded f16(14);
  // The count is in units, not bytes: 7 units fill the 14-byte area.
  XELMem::Fill16(f16.Area(), 0xBEEF, 7);
  EXPECT_TRUE(f16.PadsIntact(14));
  for (int i = 0; i < 7; ++i) {
    std::uint16_t unit;
    std::memcpy(&unit, f16.Area() + 2 * i, 2);
    EXPECT_EQ(unit, 0xBEEF);
  }
  Guarded f32(12);
  XELMem::Fill32(f32.Area() + 0, 0x01020304, 3);
  EXPECT_TRUE(f32.PadsIntact(12));
  for (int i = 0; i < 3; ++i) {
    std::uint32_t unit;
    std::memcpy(&unit, f32.Area() + 4 * i, 4);
    EXPECT_EQ(unit, 0x01020304u);
  }
  // Odd addresses are fine: callers fill inside packed records.
  Guarded odd(9);
  XELMem::Fill16(odd.Area() + 1, 0x1122, 4);
  EXPECT_EQ(odd.Area()[0], 0xA5);
  // Four units from offset 1 cover bytes 1 to 8. The low byte 0x22 is stored first, so the last
  // byte is 0x11.
  EXPECT_EQ(odd.Area()[8], 0x11);
}

TEST(XELMem, SpanOfByteTable) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::uint8_t value;
    // Length of the leading run equal to value; matching bytes after the first difference don't
    // count, so the first case gives 5, not 7.
    std::uint32_t span;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF}, 0xFF, 5},
      {std::vector<std::uint8_t>(6, 0xFF), 0xFF, 6},
      {{0xFF, 0xFE, 0xFF}, 0xFF, 1},
      {{}, 0xFF, 0},
      {{0x00}, 0xFF, 0},
      {std::vector<std::uint8_t>(19, 0), 0, 19},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XELMem::SpanOfByte(c.data.data(), c.value, static_cast<std::uint32_t>(c.data.size())), c.span);
  // The first differing byte at every offset of a long run.
  std::vector<std::uint8_t> run(37, 0xFF);
  for (std::uint32_t at = 0; at < run.size(); ++at) {
    // Differs from 0xFF in a single bit, and is put back below so that each round has just one
    // differing byte.
    run[at] = 0xF7;
    EXPECT_EQ(XELMem::SpanOfByte(run.data(), 0xFF, 37), at);
    run[at] = 0xFF;
  }
}

TEST(XELMem, OwnedBufferFreesThroughTheProcessAllocator) {
  static int live = 0;
  XELAllocHook counting{[](std::size_t size) -> void* {
                          ++live;
                          return std::malloc(size);
                        },
                        [](void* p) {
                          --live;
                          std::free(p);
                        }};
  XELAllocHook previous = XELSetAllocHook(counting);
  {
    XELMem a(100);
    EXPECT_EQ(a.Size(), 100u);
    ASSERT_NE(a.Data(), nullptr);
    XELMem b = std::move(a);
    EXPECT_EQ(a.Data(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.Size(), 0u);
    // The move hands over the block without allocating another.
    EXPECT_EQ(live, 1);
    // A size of zero releases the old block and holds none.
    b.Allocate(0);
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(live, 0);
    b.Allocate(8);
    XELMemInt c(4);
    EXPECT_EQ(live, 2);
  }
  EXPECT_EQ(live, 0);
  XELSetAllocHook(previous);
  // Null members put the built-in allocator back.
  XELSetAllocHook({});
  // Unlike the buffer's Allocate, a raw request for zero bytes still yields a block that must be
  // freed.
  void* block = XELAllocBlock(0);
  EXPECT_NE(block, nullptr);
  XELFreeBlock(block);
  XELFreeBlock(nullptr);
}

TEST(XELSpinLock, LockTryLockUnlock) {
  XELSpinLockWord lock{nullptr};
  XELSpinLockGuard mine, other;
  XELSpinLock::Lock(lock, mine);
  // While held, the lock word points to the holder's guard and the guard points back to the lock;
  // both are null when free.
  EXPECT_EQ(lock.load(), &mine);
  EXPECT_EQ(mine.lock, &lock);
  XELSpinLock::Lock(lock, mine);  // the same guard gets it again at once
  EXPECT_EQ(XELSpinLock::TryLock(lock, mine), nullptr);

  // TryLock returns null on success and the current holder's guard on failure.
  EXPECT_EQ(XELSpinLock::TryLock(lock, other), &mine);
  EXPECT_EQ(lock.load(), &mine);
  XELSpinLock::Unlock(other);  // a failed attempt releases nothing
  EXPECT_EQ(lock.load(), &mine);
  EXPECT_EQ(other.lock, nullptr);

  // One Unlock is enough after three acquisitions by the same guard: they are not counted.
  XELSpinLock::Unlock(mine);
  EXPECT_EQ(lock.load(), nullptr);
  EXPECT_EQ(mine.lock, nullptr);
  XELSpinLock::Unlock(mine);  // a cleared guard does nothing

  EXPECT_EQ(XELSpinLock::TryLock(lock, other), nullptr);
  EXPECT_EQ(lock.load(), &other);
  XELSpinLock::Unlock(other);
  EXPECT_EQ(lock.load(), nullptr);
}

TEST(XELSpinLock, ExcludesOtherThreads) {
  XELSpinLockWord lock{nullptr};
  long counter = 0;  // deliberately not atomic: the lock must protect it
  std::atomic<int> inside{0};
  bool overlapped = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        XELSpinLock::Scoped hold(lock);
        // fetch_add returns the earlier value, so anything but 0 means another thread is between
        // the two atomic steps.
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++counter;
        inside.fetch_sub(1);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, 800);
  EXPECT_EQ(lock.load(), nullptr);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
std::uint16_t X87ControlWord() {
  std::uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
void SetX87ControlWord(std::uint16_t cw) {
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
}
}  // namespace

TEST(XELSafeFPU, ScopeStartsCleanAndRestoresTheCaller) {
  const std::uint16_t callerCw = 0x007F;  // 24-bit precision, all exceptions masked
  const std::uint16_t savedCw = X87ControlWord();
  const int savedRound = std::fegetround();
  SetX87ControlWord(callerCw);
  // Must follow the control word load, which would overwrite the x87 rounding bits. It also means
  // the value to compare at the end is the one read back next, not callerCw.
  std::fesetround(FE_DOWNWARD);  // sets both the x87 and the SSE rounding
  const std::uint16_t before = X87ControlWord();
  {
    XELSafeFPU guard;
    // The mask keeps the exception masks, precision and rounding bits and ignores the rest.
    EXPECT_EQ(X87ControlWord() & 0x0F3F, 0x033F) << "initial state: 64-bit precision, nearest, masked";
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // Outside code that changes everything.
    SetX87ControlWord(0x0C72);
    std::fesetround(FE_UPWARD);
  }
  EXPECT_EQ(X87ControlWord(), before);
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  // This state belongs to the thread and outlives the test; without the restore, later tests would
  // compute with reduced x87 precision and downward rounding.
  SetX87ControlWord(savedCw);
  std::fesetround(savedRound);
}
#endif
