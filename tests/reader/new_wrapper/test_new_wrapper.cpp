// The program's global operator new in every form: a pass-through until the
// allocation wrapper is installed, then blocks filled with 0xFF, alignment
// kept, and a failure that ends the process in order (in a child process).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <new>

#include "XEL_ErrorLog.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

// n counts elements, not bytes: ten 32-bit numbers make 40 bytes to check.
template <class T>
bool AllFF(const T* p, std::size_t n) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  for (std::size_t i = 0; i < n * sizeof(T); ++i)
    if (b[i] != 0xFF) return false;
  return true;
}

// 64 is above the usual alignment of new, so new Wide[3] goes through the aligned form of the
// operator.
struct alignas(64) Wide {
  std::uint8_t bytes[64];
};

TEST(NewWrapper, EveryFormFillsWhileInstalledAndKeepsAlignment) {
  XELInstallMemoryWrapper();
  auto* plain = static_cast<std::uint8_t*>(::operator new(40));
  // Without parentheses or braces the elements stay uninitialised, so the fill remains visible;
  // new std::uint32_t[10]() would zero it.
  auto* array = new std::uint32_t[10];
  auto* nothrow = new (std::nothrow) std::uint16_t[9];
  auto* wide = new Wide[3];
  auto* aligned = static_cast<std::uint8_t*>(::operator new (100, std::align_val_t{256}));
  // The wrapper is removed before the checks, so it does not act on allocations made by the test
  // framework.
  XELRemoveMemoryWrapper();
  EXPECT_TRUE(AllFF(plain, 40));
  EXPECT_TRUE(AllFF(array, 10));
  EXPECT_TRUE(AllFF(nothrow, 9));
  EXPECT_TRUE(AllFF(wide, 3));
  EXPECT_TRUE(AllFF(aligned, 100));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
  ::operator delete(plain);
  // These blocks were allocated under the wrapper and are freed without it, so both states must
  // work with the same kind of block.
  delete[] array;
  delete[] nothrow;
  delete[] wide;
  ::operator delete (aligned, std::align_val_t{256});
}

TEST(NewWrapper, WithoutTheWrapperAFailureThrows) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer refuses the huge request before the allocator sees it";
#endif
  // 2^62 bytes are more than a process can address. The size goes through a volatile so that the
  // compiler cannot treat it as a constant.
  EXPECT_THROW(
      {
        volatile std::size_t huge = std::size_t(1) << 62;
        void* p = ::operator new(huge);
        ::operator delete(p);
      },
      std::bad_alloc);
  // The nothrow form reports the same failure with a null pointer.
  EXPECT_EQ(::operator new(std::size_t(1) << 62, std::nothrow), nullptr);
}

TEST(NewWrapper, AFailureWhileInstalledLogsAndEndsWithZero) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer refuses the huge request before the allocator sees it";
#endif
  win::TempFolder folder("xel-new-wrapper-test");
  // Set before the fork, so that both children inherit the folder.
  XELErrorLog::SetFolder(win::Utf8ToUtf16(folder.Path() + "/"));
  for (int form = 0; form < 2; ++form) {
    // The failure ends the process that meets it, so it happens in a child, and the wrapper is
    // never installed in the test process here.
    const pid_t pid = fork();
    if (pid == 0) {
      XELInstallMemoryWrapper();
      volatile std::size_t huge = std::size_t(1) << 62;
      void* p = form == 0 ? ::operator new(huge) : ::operator new (huge, std::align_val_t{64});
      // Counts as a use of p, which keeps the compiler from dropping the allocation.
      asm volatile("" : : "r"(p) : "memory");
      // Reached only if the allocation came back; 99 then differs from the expected 0.
      _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code has a meaning only after a normal exit, so a child killed by a signal stops
    // the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::ifstream in(folder.Path() + "/Error.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One line from each child, 26 characters each, makes 52. Only the length is compared, because
  // the time varies; "hh:nn:ss" is as wide as a real time.
  EXPECT_EQ(log.size(), 2 * std::string("hh:nn:ss Not enought RAM\r\n").size()) << log;
  EXPECT_NE(log.find(" Not enought RAM\r\n"), std::string::npos);
}

}  // namespace
