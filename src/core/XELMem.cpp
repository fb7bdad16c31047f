#include "XELMem.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win/win_sync.h"

namespace {

void* DefaultAlloc(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void DefaultFree(void* block) {
  std::free(block);
}

// Read on every allocation from any thread; replaced at start-up only.
std::atomic<void* (*)(std::size_t)> g_alloc{&DefaultAlloc};
std::atomic<void (*)(void*)> g_free{&DefaultFree};

}  // namespace

XELAllocHook XELSetAllocHook(XELAllocHook hook) {
  XELAllocHook previous = XELGetAllocHook();
  if (hook.Alloc == nullptr || hook.Free == nullptr) hook = XELAllocHook{&DefaultAlloc, &DefaultFree};
  g_alloc.store(hook.Alloc);
  g_free.store(hook.Free);
  return previous;
}

XELAllocHook XELGetAllocHook() {
  return XELAllocHook{g_alloc.load(), g_free.load()};
}

void* XELAllocBlock(std::size_t size) {
  void* block = g_alloc.load(std::memory_order_relaxed)(size);
  if (block == nullptr) throw std::bad_alloc();  // a hook that breaks its promise
  return block;
}

void XELFreeBlock(void* block) {
  if (block != nullptr) g_free.load(std::memory_order_relaxed)(block);
}

// The copies and fills go through memcpy/memset and simple loops: the
// compiler turns them into the widest moves the processor has, which is what
// the hand-made 16-byte groups were for.
void XELMem::Copy(void* destination, const void* source, std::uint32_t count) {
  if (count != 0) std::memcpy(destination, source, count);
}

void XELMem::Fill(void* destination, std::uint8_t value, std::uint32_t count) {
  if (count != 0) std::memset(destination, value, count);
}

void XELMem::Fill16(void* destination, std::uint16_t value, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::uint32_t i = 0; i < count; ++i) std::memcpy(out + 2 * std::size_t{i}, &value, 2);
}

void XELMem::Fill32(void* destination, std::uint32_t value, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::uint32_t i = 0; i < count; ++i) std::memcpy(out + 4 * std::size_t{i}, &value, 4);
}

std::uint32_t XELMem::SpanOfByte(const void* data, std::uint8_t value, std::uint32_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Whole words first: the colour finder scans megabytes of 0xFF.
  std::uint64_t pattern = 0x0101010101010101ull * value;
  std::uint32_t i = 0;
  for (; count - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (word != pattern) break;
  }
  for (; i < count; ++i)
    if (bytes[i] != value) return i;
  return count;
}

XELMem& XELMem::operator=(XELMem&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void XELMem::Allocate(std::uint32_t size) {
  Free();
  if (size == 0) return;
  data_ = static_cast<std::uint8_t*>(XELAllocBlock(size));
  size_ = size;
}

void XELMem::Free() {
  XELFreeBlock(data_);
  data_ = nullptr;
  size_ = 0;
}

// ---------------------------------------------------------------------------

void XELSpinLock::Lock(XELSpinLockWord& lock, XELSpinLockGuard& guard) {
  for (;;) {
    XELSpinLockGuard* expected = nullptr;
    if (lock.compare_exchange_strong(expected, &guard, std::memory_order_acquire) || expected == &guard) break;
    // The waiter sleeps until the word changes rather than spinning or
    // waking every millisecond to look: on a busy machine a holder that
    // lost its core keeps the lock for a whole time slice, and a waiter
    // polling meanwhile burns processor time and still wakes late.
    lock.wait(expected, std::memory_order_relaxed);
  }
  guard.lock = &lock;
}

XELSpinLockGuard* XELSpinLock::TryLock(XELSpinLockWord& lock, XELSpinLockGuard& guard) {
  XELSpinLockGuard* expected = nullptr;
  guard.lock = &lock;
  if (lock.compare_exchange_strong(expected, &guard, std::memory_order_acquire) || expected == &guard) return nullptr;
  return expected;
}

void XELSpinLock::Unlock(XELSpinLockGuard& guard) {
  XELSpinLockWord* lock = guard.lock;
  if (lock == nullptr) return;
  guard.lock = nullptr;
  XELSpinLockGuard* expected = &guard;
  // The wake-up costs a system call only while a thread waits.
  if (lock->compare_exchange_strong(expected, nullptr, std::memory_order_release)) lock->notify_all();
}

// ---------------------------------------------------------------------------

XELSafeFPU::XELSafeFPU() {
  std::fegetenv(&env_);
#if defined(__x86_64__) || defined(__i386__)
  // FNSAVE stores the whole x87 state and then initialises the unit, as
  // FNINIT would.
  __asm__ __volatile__("fnsave %0" : "=m"(x87_) : : "memory");
#endif
  // The SSE unit (MXCSR) gets its defaults too: on x86-64 that is where
  // ordinary double arithmetic runs.
  std::fesetenv(FE_DFL_ENV);
}

XELSafeFPU::~XELSafeFPU() {
  std::fesetenv(&env_);
#if defined(__x86_64__) || defined(__i386__)
  __asm__ __volatile__("frstor %0" : : "m"(x87_) : "memory");
#endif
}

void XELReturnFreedMemoryEarly() {
  // Setting either limit stops the allocator from moving both. Blocks below
  // 32 MB (the highest its own rule would go) stay in the heaps, reused
  // without fresh pages: an import's buffers come and go many times, and
  // mapping each one on its own slowed it down. What a heap keeps at its top
  // is the limit that matters for memory; below a megabyte the heaps of a
  // FictionBook's import shrank and grew again so often that it slowed down.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

void XELGiveBackFreePages() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}
