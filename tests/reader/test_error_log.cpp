// Error.log lines, the end after an unexpected exception, and the allocation
// wrapper, each failure run in a child process that must end with exit code 0;
// and the allocator's limits on what freed memory it keeps.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "XELMem.h"
#include "XEL_ErrorLog.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The messages of the log's lines, each checked for its "hh:nn:ss " stamp
// and CR LF; a line without them gives "?".
std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back("?");
      break;
    }
    const std::string line = log.substr(at, end - at);
    bool stamped = line.size() >= 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ';
    for (int i : {0, 1, 3, 4, 6, 7})
      stamped = stamped && line.size() > 8 && std::isdigit(static_cast<unsigned char>(line[i]));
    out.push_back(stamped ? line.substr(9) : "?");
    at = end + 2;
  }
  return out;
}

// Runs body in a child process; its exit status.
template <class Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(99);  // the body was to end the process itself
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void Record(const char16_t* text) {
  // The child writes what it was to show next to the log, to be checked.
  std::ofstream(win::Utf16ToUtf8(XELErrorLog::Path()) + ".shown", std::ios::binary) << win::Utf16ToUtf8(text);
}

class ErrorLog : public ::testing::Test {
 protected:
  void SetUp() override {
    XELErrorLog::SetFolder(win::Utf8ToUtf16(folder_.Path() + "/"));
    XELSetFailureDisplay(&Record);
  }
  void TearDown() override { XELSetFailureDisplay(nullptr); }
  std::string Log() const { return Slurp(folder_.Path() + "/Error.log"); }
  std::string Shown() const { return Slurp(folder_.Path() + "/Error.log.shown"); }
  win::TempFolder folder_{"xel-errorlog-test"};
};

TEST_F(ErrorLog, LinesAreTimeBlankMessageCrLfInAnsiAndOnlyAppended) {
  XELErrorLog::Write(XELWideString(u"first \u00E9"));
  XELErrorLog::Write(XELWideString(u"second"));
  EXPECT_EQ(Messages(Log()), (std::vector<std::string>{"first \xE9", "second"})) << Log();
}

TEST_F(ErrorLog, UnexpectedExceptionLogsTwoLinesAndEndsWithZero) {
  for (int run = 0; run < 2; ++run) {
    const int status = InChild([] { XELUnexpectedException(u"ToolButtonLibrary", XELWideString(u"boom")); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const std::vector<std::string> two = {"Internal error at - ToolButtonLibrary", "boom"};
  std::vector<std::string> four = two;
  four.insert(four.end(), two.begin(), two.end());
  EXPECT_EQ(Messages(Log()), four) << Log();  // two runs, four lines
  EXPECT_EQ(Shown(), "Internal error at - ToolButtonLibrary\r\nboom");
  EXPECT_FALSE(XELSaveBlocked().load());  // only the child was blocked
}

TEST_F(ErrorLog, AllocationFailureEndsInOrder) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer refuses the huge request before the allocator sees it";
#endif
  // Through operator new (the new-handler), and through the engine's
  // block allocator.
  auto viaNew = [] {
    XELInstallMemoryWrapper();
    volatile std::size_t huge = std::size_t(1) << 62;
    char* p = new char[huge];
    asm volatile("" : : "r"(p) : "memory");  // keeps the allocation
  };
  auto viaBlock = [] {
    XELInstallMemoryWrapper();
    XELAllocBlock(std::size_t(1) << 62);
  };
  for (int way = 0; way < 2; ++way) {
    const int status = way == 0 ? InChild(viaNew) : InChild(viaBlock);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Shown(), "Not enought RAM");
  }
  EXPECT_EQ(Messages(Log()), (std::vector<std::string>{"Not enought RAM", "Not enought RAM"})) << Log();
}

TEST_F(ErrorLog, WrapperFillsNewBlocksWithFF) {
  XELInstallMemoryWrapper();
  auto* block = static_cast<std::uint8_t*>(XELAllocBlock(64));
  void* viaMem = XELMemGetMem(33);
  XELRemoveMemoryWrapper();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0xFF) << i;
  EXPECT_EQ(static_cast<std::uint8_t*>(viaMem)[32], 0xFF);
  XELFreeBlock(block);
  XELMemFreeMem(viaMem);
  EXPECT_FALSE(XELMemoryWrapperActive());
}

// Resident kilobytes of this process.
long ResidentKB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What an import does to the allocator: large buffers freed on the main
// thread (which makes the allocator's own limits follow it), then a worker
// thread that fills and frees buffers of a few megabytes. The child's exit
// code is the megabytes still resident after the worker ended.
int KeptAfterWorker() {
  const int status = InChild([] {
    XELReturnFreedMemoryEarly();
    {
      std::vector<char*> big;
      for (int i = 0; i < 2; ++i) big.push_back(static_cast<char*>(std::malloc(24 << 20)));
      for (char* b : big) std::memset(b, 1, 24 << 20), std::free(b);
    }
    const long before = ResidentKB();
    std::thread([] {
      for (std::size_t size : {std::size_t{3} << 20, std::size_t{256} << 10}) {
        std::vector<char*> blocks;
        for (int i = 0; i < 8; ++i) blocks.push_back(static_cast<char*>(std::malloc(size)));
        for (char* b : blocks) std::memset(b, 1, size);
        for (char* b : blocks) std::free(b);
      }
    }).join();
    _exit(static_cast<int>(std::min<long>(std::max<long>(ResidentKB() - before, 0) / 1024, 250)));
  });
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessAllocator, FreedBuffersOfAWorkerThreadGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer has its own allocator";
#endif
  // Without the fixed limits the worker's heap keeps some 24 MB (seen only
  // in a fresh process: the wrapper's tests fix the limits for this one);
  // with them at most what a heap keeps at its top.
  EXPECT_LE(KeptAfterWorker(), 2);
}

TEST(ErrorLogFolder, UnwritableLogIsSilent) {
  XELErrorLog::SetFolder(u"/proc/no-such-folder/");
  XELErrorLog::Write(XELWideString(u"lost"));  // nothing happens, nothing throws
  SUCCEED();
}

}  // namespace
