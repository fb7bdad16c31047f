/*
 * Maps named POSIX shared memory, tells whether a process lives, and holds the per-user instance
 * lock. Each way of getting a block first closes the old one, turns the name into a POSIX name,
 * opens a descriptor and ends in Map, which alone sets view_ and size_. The descriptor is closed
 * on return, since a mapping stays valid without it. InstanceLock instead keeps its descriptor
 * open, because the lock lasts as long as that does.
 */
#include "win_shm.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "win_text.h"

namespace win {

namespace {

// Only blocks this user made, and that nobody else may write, are used.
bool Trusted(int fd, struct stat& st) {
  if (fstat(fd, &st) != 0) return false;
  // Mode 0600 passes; 0640 leaves 040 under the mask and is refused.
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string SharedMemoryName(std::u16string_view name) {
  std::string text = Utf16ToUtf8(name);
  for (char& c : text)
    if (c == '/' || c == '\0') c = '_';
  // For user 1000 the name "a/b" becomes "/u1000-a_b"; a POSIX name may hold only the leading
  // slash.
  std::string full = "/u" + std::to_string(geteuid()) + "-" + text;
  if (full.size() > NAME_MAX) return {};
  return full;
}

void* SharedMemory::Map(int fd, std::uint32_t size) {
  if (size == 0) return nullptr;
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return nullptr;
  // The members are set only on success, so after a failure the object stays closed.
  view_ = view;
  size_ = size;
  return view_;
}

void* SharedMemory::Create(std::u16string_view name, std::uint32_t size) {
  Close();
  std::string posix = SharedMemoryName(name);
  if (posix.empty() || size == 0) return nullptr;
  Fd fd(shm_open(posix.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat st;
  if (fd.get() < 0 || !Trusted(fd.get(), st)) return nullptr;
  // A block only grows here: shrinking it would make another process fault when it touches mapped
  // pages past the new end.
  if (static_cast<std::uint64_t>(st.st_size) < size && ftruncate(fd.get(), size) != 0) return nullptr;
  return Map(fd.get(), size);
}

void* SharedMemory::CreateNew(std::u16string_view name, std::uint32_t size) {
  Close();
  std::string posix = SharedMemoryName(name);
  if (posix.empty() || size == 0) return nullptr;
  // O_EXCL makes the open fail if the name exists, so a descriptor got here belongs to a block
  // made by this call.
  int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int raw = shm_open(posix.c_str(), flags, 0600);
  if (raw < 0 && errno == EEXIST) {
    // Names are never handed out twice while a mailbox lives; one that
    // exists was left behind by a process that died.
    shm_unlink(posix.c_str());
    raw = shm_open(posix.c_str(), flags, 0600);
  }
  Fd fd(raw);
  if (fd.get() < 0 || ftruncate(fd.get(), size) != 0) {
    // The name was made by this call, so it is taken back when the block cannot be sized.
    if (fd.get() >= 0) shm_unlink(posix.c_str());
    return nullptr;
  }
  void* view = Map(fd.get(), size);
  if (view == nullptr) shm_unlink(posix.c_str());
  return view;
}

void* SharedMemory::Open(std::u16string_view name) {
  Close();
  std::string posix = SharedMemoryName(name);
  if (posix.empty()) return nullptr;
  Fd fd(shm_open(posix.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat st;
  if (fd.get() < 0 || !Trusted(fd.get(), st)) return nullptr;
  // A block has size 0 between its creation and ftruncate, so opening it that early fails; the
  // upper limit keeps the cast to 32 bits exact.
  if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) return nullptr;
  return Map(fd.get(), static_cast<std::uint32_t>(st.st_size));
}

void SharedMemory::Close() {
  if (view_ != nullptr) munmap(view_, size_);
  view_ = nullptr;
  size_ = 0;
}

bool SharedMemory::Remove(std::u16string_view name) {
  std::string posix = SharedMemoryName(name);
  return !posix.empty() && shm_unlink(posix.c_str()) == 0;
}

std::uint32_t GetCurrentProcessId() {
  return static_cast<std::uint32_t>(getpid());
}

bool ProcessExists(std::uint32_t pid) {
  // kill gives 0 and negative ids a group meaning, and an id above INT_MAX would turn negative in
  // the cast.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  // Signal 0 delivers nothing and only checks the target; EPERM means that the process exists but
  // may not be signalled.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  std::string folder = "/tmp/velloquintarium-" + std::to_string(geteuid());
  // The result is ignored because the folder usually exists already; the lstat below decides, and
  // does not follow a link put in its place.
  mkdir(folder.c_str(), 0700);
  struct stat st;
  // The shared /tmp is only used through a folder of our own.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return {};
  return folder;
}

std::u16string RuntimeFolderKey() {
  const std::string folder = RuntimeFolder();
  struct stat st;
  if (folder.empty() || stat(folder.c_str(), &st) != 0) return {};
  char key[48];
  // Device 0x1a and inode 0x2b give "1a.2b"; two 64-bit numbers need at most 34 characters with
  // the dot and the null.
  std::snprintf(key, sizeof key, "%llx.%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return Utf8ToUtf16(key);
}

bool InstanceLock::Acquire(std::u16string_view name) {
  Release();
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return false;
  std::string text = Utf16ToUtf8(name);
  for (char& c : text)
    if (c == '/') c = '_';
  std::string path = folder + "/" + text + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB fails at once instead of waiting. The lock belongs to this open of the file, so a
  // second InstanceLock in the same process is refused too.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  // The lock file itself stays on disk; its presence says nothing about whether the lock is held.
  if (fd_ >= 0) close(fd_);  // closing drops the lock
  fd_ = -1;
}

}  // namespace win
