#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/XEL_Mailbox.h"

namespace {

using Clock = std::chrono::steady_clock;

// A mailbox name of this test process alone (ctest runs tests in parallel);
// the table's name is removed at the end, as a crash would not.
class MailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string name = u"XELTestMailbox-";
    for (char c : std::to_string(getpid())) name += static_cast<char16_t>(c);
    base_ = XELWideString(name);
    ASSERT_EQ(receiver_.Create(base_, 4), 0);
  }
  void TearDown() override { win::SharedMemory::Remove(base_.View()); }

  std::uint32_t Word(std::uint32_t offset) {
    std::uint32_t v;
    std::memcpy(&v, receiver_.Table() + offset, 4);
    return v;
  }
  void SetWord(std::uint32_t offset, std::uint32_t v) { std::memcpy(receiver_.Table() + offset, &v, 4); }
  bool BlockExists(std::uint32_t sequence) {
    win::SharedMemory probe;
    return probe.Open(receiver_.BlockName(sequence).View()) != nullptr;
  }

  // A second process that opens the mailbox and sends the text.
  pid_t ForkSender(const std::u16string& text, std::uint32_t timeoutMs) {
    pid_t pid = fork();
    if (pid == 0) {
      XELFileMemStream sender;
      if (sender.Open(base_) != 0) _exit(2);
      sender.Send(text.data(), static_cast<std::uint32_t>(text.size() * 2), timeoutMs);
      _exit(0);
    }
    return pid;
  }
  int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  template <class F>
  bool WaitFor(F condition, int seconds = 10) {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  XELWideString base_;
  XELFileMemStream receiver_;
};

}  // namespace

TEST_F(MailboxTest, NewTableHoldsOnlyItsSlotCountAndIsPrivateToTheUser) {
  for (std::uint32_t off = 4; off < 8 + 16 * 4; off += 4) SetWord(off, 0xDEADBEEF);
  ASSERT_EQ(receiver_.Create(base_, 4), 0);  // taking over a stale table clears it
  EXPECT_EQ(Word(0), 4u);
  for (std::uint32_t off = 4; off < 8 + 16 * 4; off += 4) EXPECT_EQ(Word(off), 0u) << off;

  struct stat st;
  std::string path = "/dev/shm" + win::SharedMemoryName(base_.View());
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());

  // A table that others may write is not used.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  XELFileMemStream other;
  EXPECT_EQ(other.Open(base_), 1);
  other.Send("x", 1, 1000);  // without a table: returns at once, nothing happens
  EXPECT_FALSE(other.Receive(nullptr));
}

TEST_F(MailboxTest, SecondProcessHandsOverAPath) {
  const std::u16string path = u"/home/reader/Books/\u0412\u043e\u0439\u043d\u0430 and peace.fb2";
  pid_t child = ForkSender(path, XELFileMemStream::HandOverTimeout);
  ASSERT_TRUE(WaitFor([&] { return receiver_.Receive(nullptr); }));
  EXPECT_TRUE(receiver_.Receive(nullptr));  // asking changes nothing

  XELMem message;
  ASSERT_TRUE(receiver_.Receive(&message));
  ASSERT_EQ(message.Size(), path.size() * 2);
  EXPECT_EQ(std::memcmp(message.Data(), path.data(), message.Size()), 0);
  EXPECT_FALSE(receiver_.Receive(&message));
  auto taken = Clock::now();
  int status = Reap(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The sender notices within a step or so, not at its 30 s time-out.
  EXPECT_LT(Clock::now() - taken, std::chrono::seconds(5));
  EXPECT_EQ(Word(8), 0u);  // slot free again
  EXPECT_EQ(Word(12), 0u);
  EXPECT_FALSE(BlockExists(Word(16)));  // the sender removed its block
}

TEST_F(MailboxTest, SenderWithdrawsAfterItsTimeOutWithoutAReader) {
  pid_t child = ForkSender(u"/tmp/a.txt", 300);
  ASSERT_TRUE(WaitFor([&] { return receiver_.Receive(nullptr); }));
  std::uint32_t sequence = Word(16);
  EXPECT_TRUE(BlockExists(sequence));
  int status = Reap(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Word(8), 0u);
  EXPECT_EQ(Word(12), 0u);
  EXPECT_FALSE(BlockExists(sequence));
  XELMem message;
  EXPECT_FALSE(receiver_.Receive(&message));
}

TEST_F(MailboxTest, KilledSenderLeavesNothingBehind) {
  pid_t child = ForkSender(u"/tmp/b.txt", 60000);
  ASSERT_TRUE(WaitFor([&] { return receiver_.Receive(nullptr); }));
  std::uint32_t sequence = Word(16);
  kill(child, SIGKILL);
  Reap(child);
  // The dead sender's slot and block are swept; the next sender gets through.
  XELMem message;
  EXPECT_FALSE(receiver_.Receive(&message));
  EXPECT_EQ(Word(8), 0u);
  EXPECT_FALSE(BlockExists(sequence));

  pid_t next = ForkSender(u"/tmp/c.txt", 60000);
  ASSERT_TRUE(WaitFor([&] { return receiver_.Receive(&message); }));
  EXPECT_EQ(message.Size(), 20u);
  Reap(next);
}

TEST_F(MailboxTest, ForgedSlotsAreRefusedWithoutReadingPastTheBlock) {
  const std::uint32_t self = static_cast<std::uint32_t>(getpid());
  struct Case {
    std::uint32_t claimed;  // size in the slot
    std::uint32_t real;     // size of the block that is there
    bool taken;
  } cases[] = {
      {16, 16, true},
      {0, 16, true},            // an empty message
      {17, 16, false},          // claims one byte more than is there
      {0xFFFFFFFF, 16, false},  // absurd
      {XELFileMemStream::MaxMessageSize + 1, XELFileMemStream::MaxMessageSize + 1, false},  // above the cap
  };
  std::uint32_t sequence = 100;
  for (const auto& c : cases) {
    win::SharedMemory block;
    ASSERT_NE(block.CreateNew(receiver_.BlockName(sequence).View(), c.real), nullptr);
    std::memset(block.View(), 0x5A, c.real);
    SetWord(16, sequence);
    SetWord(20, c.claimed);
    SetWord(8, self);
    SetWord(12, self);
    XELMem message;
    EXPECT_EQ(receiver_.Receive(&message), c.taken) << c.claimed << " " << c.real;
    if (c.taken) {
      EXPECT_EQ(message.Size(), c.claimed);
    }
    EXPECT_EQ(Word(8), 0u);  // the slot is free either way
    EXPECT_EQ(Word(12), 0u);
    win::SharedMemory::Remove(receiver_.BlockName(sequence).View());
    ++sequence;
  }

  // A slot whose block is gone, and a claimed slot not yet published, are
  // passed over.
  SetWord(8, self);
  SetWord(12, self);
  SetWord(16, 999);
  SetWord(24, self);  // slot 1: claimed, ready 0
  XELMem message;
  EXPECT_FALSE(receiver_.Receive(&message));
  EXPECT_EQ(Word(8), 0u);
  EXPECT_EQ(Word(24), self);
  EXPECT_FALSE(receiver_.Receive(nullptr));

  // A slot count larger than the table is clamped to the table.
  SetWord(0, 0x7FFFFFFF);
  EXPECT_EQ(receiver_.SlotCount(), 4u);
}

TEST_F(MailboxTest, FullMailboxDropsTheMessageAtOnce) {
  const std::uint32_t self = static_cast<std::uint32_t>(getpid());
  for (std::uint32_t i = 0; i < 4; ++i) {
    SetWord(8 + 16 * i, self);
    SetWord(12 + 16 * i, self);
  }
  XELFileMemStream sender;
  ASSERT_EQ(sender.Open(base_), 0);
  auto start = Clock::now();
  sender.Send(u"/x", 4, 60000);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(Word(4), 0u);  // no sequence number was taken
}

TEST_F(MailboxTest, ConcurrentSendersEachGetASlotAndANumberOfTheirOwn) {
  pid_t senders[3];
  for (int i = 0; i < 3; ++i) senders[i] = ForkSender(std::u16string{u'a', static_cast<char16_t>(u'0' + i)}, 20000);
  int seen = 0;
  unsigned mask = 0;
  XELMem message;
  ASSERT_TRUE(WaitFor([&] {
    while (receiver_.Receive(&message)) {
      ++seen;
      char16_t unit;
      std::memcpy(&unit, message.Data() + 2, 2);
      mask |= 1u << (unit - u'0');
    }
    return seen == 3;
  }));
  for (pid_t pid : senders) Reap(pid);
  EXPECT_EQ(mask, 7u);
  EXPECT_EQ(Word(4), 3u);
}

TEST(InstanceLock, OneHolderPerNameAtATime) {
  std::u16string name = u"XELTestLock-";
  for (char c : std::to_string(getpid())) name += static_cast<char16_t>(c);
  win::InstanceLock first, second;
  EXPECT_TRUE(first.Acquire(name));
  EXPECT_FALSE(second.Acquire(name));
  first.Release();
  EXPECT_TRUE(second.Acquire(name));
}

// Two logins of one user, side by side: each runtime folder has its own
// instance lock and its own program mailbox, so a second start in one login
// hands its file to the reader of that login only.
TEST(ProgramMailbox, EachRuntimeFolderHasItsOwnLockAndMailbox) {
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = before != nullptr ? before : "";
  char a[] = "/tmp/xel-runtime-a-XXXXXX";
  char b[] = "/tmp/xel-runtime-b-XXXXXX";
  ASSERT_NE(mkdtemp(a), nullptr);
  ASSERT_NE(mkdtemp(b), nullptr);
  const std::u16string lock = u"XELTestInstance";

  setenv("XDG_RUNTIME_DIR", a, 1);
  win::InstanceLock lockA;
  ASSERT_TRUE(lockA.Acquire(lock));
  const XELWideString nameA = XELFileMemStream::ProgramMailboxName();
  XELFileMemStream readerA;
  ASSERT_EQ(readerA.Create(nameA, XELFileMemStream::ProgramSlots), 0);

  setenv("XDG_RUNTIME_DIR", b, 1);
  win::InstanceLock lockB;
  ASSERT_TRUE(lockB.Acquire(lock)) << "the other login's reader does not hold this login's lock";
  const XELWideString nameB = XELFileMemStream::ProgramMailboxName();
  EXPECT_FALSE(nameA == nameB);
  XELFileMemStream readerB;
  ASSERT_EQ(readerB.Create(nameB, XELFileMemStream::ProgramSlots), 0);

  // Within one login the lock is taken and the name is the same.
  setenv("XDG_RUNTIME_DIR", a, 1);
  win::InstanceLock again;
  EXPECT_FALSE(again.Acquire(lock));
  EXPECT_TRUE(XELFileMemStream::ProgramMailboxName() == nameA);

  // A second start in login B, as the program makes it.
  const pid_t child = fork();
  if (child == 0) {
    setenv("XDG_RUNTIME_DIR", b, 1);
    XELFileMemStream sender;
    if (sender.Open(XELFileMemStream::ProgramMailboxName()) != 0) _exit(2);
    const std::u16string file = u"/books/from-b.txt";
    sender.Send(file.data(), static_cast<std::uint32_t>(file.size() * 2), 20000);
    _exit(0);
  }
  XELMem message;
  bool received = false;
  for (int i = 0; i < 5000 && !received; ++i) {
    received = readerB.Receive(&message);
    if (!received) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(received);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(readerA.Receive(nullptr)) << "login A's reader got login B's file";

  if (saved.empty())
    unsetenv("XDG_RUNTIME_DIR");
  else
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  readerA.SweepDeadSlots();
  win::SharedMemory::Remove(nameA.View());
  win::SharedMemory::Remove(nameB.View());
  lockA.Release();
  lockB.Release();
  std::filesystem::remove_all(a);
  std::filesystem::remove_all(b);
}
