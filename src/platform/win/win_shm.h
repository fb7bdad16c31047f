// Named shared memory between the processes of one user, and the per-user
// lock that marks a running instance.
//
// Windows names a paging-file block and frees it with its last handle. Here a
// block is POSIX shared memory named after the user ("/u<uid>-<name>"), made
// with mode 0600; a block that another user owns, or that others may write,
// is refused. POSIX blocks outlive a crash, so whoever makes a block removes
// its name when done, and the mailbox sweeps what dead processes left.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace win {

// The POSIX name of a block of this user; empty when the name cannot be one
// (too long). "/" inside the name becomes "_".
std::string SharedMemoryName(std::u16string_view name);

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory() { Close(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the block with size bytes or, when it exists, opens it (grown to
  // size when smaller) and maps size bytes for writing. The view, or null.
  void* Create(std::u16string_view name, std::uint32_t size);
  // Creates a block that must not exist yet. A block of that name left by a
  // process that died is removed and made again. The view, or null.
  void* CreateNew(std::u16string_view name, std::uint32_t size);
  // Opens an existing block and maps all of it for writing. The view, or null.
  void* Open(std::u16string_view name);
  // Unmaps and closes; the name stays until Remove.
  void Close();

  void* View() const { return view_; }
  // The mapped size, as the block really is (not as anyone claims).
  std::uint32_t Size() const { return size_; }

  // Removes the name; mapped views stay valid. False when there was none.
  static bool Remove(std::u16string_view name);

 private:
  void* Map(int fd, std::uint32_t size);
  void* view_ = nullptr;
  std::uint32_t size_ = 0;
};

std::uint32_t GetCurrentProcessId();
// False only when no process of that id exists (a process of another user
// counts as existing).
bool ProcessExists(std::uint32_t pid);

// The user's runtime folder of this login: $XDG_RUNTIME_DIR, else a private
// folder /tmp/velloquintarium-<uid> (made when missing). Empty when that
// folder cannot be used.
std::string RuntimeFolder();
// A short text naming the runtime folder (its device and inode), so that
// what is keyed by it differs between two runtime folders of one user;
// empty when there is none.
std::u16string RuntimeFolderKey();

// An exclusive lock of this user, held while the object lives: a locked file
// in the runtime folder. The lock goes with the process.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this object now holds the lock of that name; false when
  // another holder has it (or the lock file cannot be made).
  bool Acquire(std::u16string_view name);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace win
