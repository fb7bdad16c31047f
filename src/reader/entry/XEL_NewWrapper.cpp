// The program's global operator new and delete, in every form (plain, array,
// no-throw, aligned). While the allocation wrapper is in force, new blocks are
// filled with 0xFF and a failure ends the process in order; otherwise they
// behave as the standard ones (the new-handler, then std::bad_alloc).
#include <cstdlib>
#include <new>

#include "XEL_ErrorLog.h"

namespace {

// Serves the forms without an alignment. The wrapper's state is read once, before the loop, so a
// request begun without the wrapper ends without it.
void* Allocate(std::size_t size) {
  if (XELMemoryWrapperActive()) return XELMemGetMem(size);
  for (;;) {
    // malloc may return null for size 0, which would look like a failure here, so at least one
    // byte is asked for.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    // Fetched anew on each round, because a handler may free memory, install another handler or
    // remove itself. Returning from it means "try again"; with none installed the loop ends in the
    // exception.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  std::size_t align = static_cast<std::size_t>(alignment);
  // posix_memalign takes only powers of two that are multiples of the pointer size: with 8-byte
  // pointers, an alignment of 4 is raised to 8.
  if (align < sizeof(void*)) align = sizeof(void*);
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, align, size == 0 ? 1 : size) == 0) {
      // Fills the size asked for, so a request of 0 bytes writes nothing.
      if (XELMemoryWrapperActive()) __builtin_memset(p, 0xFF, size);
      return p;
    }
    if (XELMemoryWrapperActive()) XELOutOfMemory();
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
// An exception leaving a noexcept function would end the process, so whatever is thrown, also by a
// new-handler, becomes null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

// Every form of delete ends in free, whether or not the wrapper is in force by then. Blocks from
// XELMemGetMem must therefore be ones that free accepts.
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  std::free(block);
}
// free needs neither size nor alignment, and it also takes blocks from posix_memalign.
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
