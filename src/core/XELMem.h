// The lowest helpers of the engine: the process allocator that every raw
// block of the program goes through, block copies and fills, the owned byte
// buffer, the compare-and-swap spin lock and the floating-point guard.
#pragma once
#include <atomic>
#include <cfenv>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Process allocator.
//
// Every block the engine owns through a raw layout (strings, byte buffers,
// list items) is taken from XELAllocBlock and given back with XELFreeBlock.
// The main window installs its own hook at start (one that fills new blocks
// and ends the process when memory runs out); until then the blocks come
// from malloc and a failure throws std::bad_alloc. No hook returns null.
struct XELAllocHook {
  void* (*Alloc)(std::size_t size) = nullptr;
  void (*Free)(void* block) = nullptr;
};

// Installs a hook and returns the previous one, so that a wrapper can
// allocate through the memory manager it replaces. A hook with a null
// member puts the built-in one back.
XELAllocHook XELSetAllocHook(XELAllocHook hook);
XELAllocHook XELGetAllocHook();

// Free memory at the top of any thread's heap beyond a megabyte goes back
// to the system at once. The allocator's own limit follows the largest block
// freed so far: after an import has freed its buffers of several megabytes,
// each worker thread's heap kept megabytes that nothing uses again, and
// malloc_trim never gives back the top of a thread's heap. Lasts for the
// process; the program and the book tool both set it, so the tool's import
// holds what the program's does.
void XELReturnFreedMemoryEarly();

// Gives the system back the free pages inside every thread's heap, not only
// at its top. For a stage that has just freed a block of megabytes that the
// heaps kept (one under the allocator's mapping limit, or freed while
// blocks above it live): the source's bytes freed in the middle of an
// import are otherwise still resident when the later stages reach the peak.
// A call walks the free blocks of every heap: for large frees only.
void XELGiveBackFreePages();

// A block of at least `size` bytes (a zero size still gives a unique block).
void* XELAllocBlock(std::size_t size);
// Frees a block of XELAllocBlock; null does nothing.
void XELFreeBlock(void* block);

// ---------------------------------------------------------------------------
// Block operations and the owned byte buffer.
class XELMem {
 public:
  // Copies count bytes front to back. The areas must not overlap.
  static void Copy(void* destination, const void* source, std::uint32_t count);
  static void Fill(void* destination, std::uint8_t value, std::uint32_t count);
  static void Fill16(void* destination, std::uint16_t value, std::uint32_t count);
  static void Fill32(void* destination, std::uint32_t value, std::uint32_t count);
  // Index of the first of the count bytes that differs from value; count
  // when all of them equal it.
  static std::uint32_t SpanOfByte(const void* data, std::uint8_t value, std::uint32_t count);

  // The buffer: a data pointer (null when empty) and its size in bytes.
  XELMem() = default;
  explicit XELMem(std::uint32_t size) { Allocate(size); }
  XELMem(const XELMem&) = delete;
  XELMem& operator=(const XELMem&) = delete;
  XELMem(XELMem&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  XELMem& operator=(XELMem&& other) noexcept;
  ~XELMem() { Free(); }

  // Replaces the content by a new, uninitialised block of size bytes (a size
  // of 0 leaves the buffer empty).
  void Allocate(std::uint32_t size);
  // Frees the data; the buffer is empty afterwards.
  void Free();

  std::uint8_t* Data() { return data_; }
  const std::uint8_t* Data() const { return data_; }
  std::uint32_t Size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
};

// The same owned buffer under the name the list owners use for their blocks.
using XELMemInt = XELMem;

// ---------------------------------------------------------------------------
// Spin lock.
//
// A lock is one pointer-sized word, null when free and the address of the
// holder's guard variable while held. The guard variable holds the address
// of the lock word it took, so Unlock needs only the guard. A guard must be
// null (default-constructed) before it is first used.
struct XELSpinLockGuard;
using XELSpinLockWord = std::atomic<XELSpinLockGuard*>;
struct XELSpinLockGuard {
  XELSpinLockWord* lock = nullptr;
};

class XELSpinLock {
 public:
  // Waits, asleep until the holder lets go, until the lock is held for the
  // guard. Taking it again with the guard that already holds it returns at
  // once.
  static void Lock(XELSpinLockWord& lock, XELSpinLockGuard& guard);
  // One attempt: null when the lock is now (or already) held for the guard,
  // else the current holder's guard. The guard names the lock word either
  // way, and an Unlock after a failed attempt releases nothing.
  static XELSpinLockGuard* TryLock(XELSpinLockWord& lock, XELSpinLockGuard& guard);
  // Releases the lock the guard names, if the guard still holds it.
  static void Unlock(XELSpinLockGuard& guard);

  // Holds the lock for the scope.
  class Scoped {
   public:
    explicit Scoped(XELSpinLockWord& lock) { XELSpinLock::Lock(lock, guard_); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    ~Scoped() { XELSpinLock::Unlock(guard_); }

   private:
    XELSpinLockGuard guard_;
  };
};

// ---------------------------------------------------------------------------
// Floating-point guard.
//
// Outside code (speech engines) may change the precision, rounding or
// exception masks and leave values on the x87 stack. The guard saves the
// whole floating-point state of the current thread, gives the scope the
// initial state (all exceptions masked, round to nearest, 64-bit x87
// precision, empty register stack) and puts the saved state back exactly.
class XELSafeFPU {
 public:
  XELSafeFPU();
  XELSafeFPU(const XELSafeFPU&) = delete;
  XELSafeFPU& operator=(const XELSafeFPU&) = delete;
  ~XELSafeFPU();

 private:
  std::fenv_t env_{};
#if defined(__x86_64__) || defined(__i386__)
  // The 108-byte save area of FNSAVE: control, status and tag words, the
  // instruction and operand pointers and the eight 80-bit registers.
  alignas(16) std::uint8_t x87_[108]{};
#endif
};
