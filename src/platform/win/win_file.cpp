/*
 * Turns file requests into POSIX and Linux system calls and puts times and attributes into Windows
 * form. The free functions at the end reach the disk through Files(), which picks the installed
 * replacement or else the one shared POSIX object. That object keeps no state of its own: a handle
 * is the descriptor number, and error codes travel through errno. Stat feeds the attribute and
 * time helpers, while WriteFileAtomic chains open, write, sync, close and rename in an order that
 * must hold for the old content to survive a crash.
 */
#include "win_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace win {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;

int Fd(FileHandle h) {
  return static_cast<int>(h);
}

// The upper bound matters because Fd narrows to int: 0x100000003 would otherwise turn into
// descriptor 3.
bool ValidHandle(FileHandle h) {
  return h >= 0 && h <= INT32_MAX;
}

std::string NameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// st may describe a link's target while name and isLink belong to the path itself.
// FILE_ATTRIBUTE_NORMAL appears only when no other bit is set.
std::uint32_t AttributesFrom(const struct stat& st, const std::string& name, bool isLink) {
  std::uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0) a |= FILE_ATTRIBUTE_READONLY;
  // Dot files are the hidden files of the desktop.
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  if (isLink) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return a;
}

class PosixFiles final : public FileSystem {
 public:
  FileHandle Open(const std::string& path, FileAccess access, FileDisposition disposition) override {
    int flags = O_CLOEXEC | (access == FileAccess::Read ? O_RDONLY : O_RDWR);
    switch (disposition) {
      case FileDisposition::OpenExisting:
        break;
      case FileDisposition::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
      case FileDisposition::OpenAlways:
        flags |= O_CREAT;
        break;
      case FileDisposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    }
    if (path.empty()) {
      errno = ENOENT;
      return INVALID_HANDLE_VALUE;
    }
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    // A folder opens fine for reading on POSIX; a file handle never names one.
    struct stat st;
    // Asking the open descriptor rather than the path leaves no gap in which the name could come
    // to mean something else.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      // Set after close, which may itself overwrite errno.
      errno = EISDIR;
      return INVALID_HANDLE_VALUE;
    }
    return fd;
  }

  bool Close(FileHandle h) override {
    if (!ValidHandle(h)) {
      errno = EBADF;
      return false;
    }
    // close() must not be retried on EINTR: the descriptor is gone either way.
    return ::close(Fd(h)) == 0 || errno == EINTR;
  }

  std::int64_t Seek(FileHandle h, std::int64_t offset, SeekOrigin origin) override {
    if (!ValidHandle(h)) {
      errno = EBADF;
      return -1;
    }
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(Fd(h), static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<std::int64_t>(r);
  }

  std::int64_t Read(FileHandle h, void* buffer, std::int64_t count) override {
    if (!ValidHandle(h) || count < 0) {
      errno = !ValidHandle(h) ? EBADF : EINVAL;
      return -1;
    }
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    // read may deliver less than asked, so the loop goes on until count is met or the file ends.
    // An error after some bytes yields the short count, since the position has already moved; only
    // an error before the first byte gives -1.
    while (done < count) {
      ssize_t n = ::read(Fd(h), p + done, static_cast<std::size_t>(count - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? done : -1;
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  std::int64_t Write(FileHandle h, const void* data, std::int64_t count) override {
    if (!ValidHandle(h) || count < 0) {
      errno = !ValidHandle(h) ? EBADF : EINVAL;
      return -1;
    }
    const auto* p = static_cast<const char*>(data);
    std::int64_t done = 0;
    // Partial writes continue from done. As in Read, a late error shows only as a count below the
    // one asked for, so callers must compare the two, as WriteFileAtomic does.
    while (done < count) {
      ssize_t n = ::write(Fd(h), p + done, static_cast<std::size_t>(count - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? done : -1;
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  bool Sync(FileHandle h) override {
    if (!ValidHandle(h)) {
      errno = EBADF;
      return false;
    }
    // A descriptor opened read-only may refuse fsync on some file systems;
    // there is nothing of ours to flush then.
    if (::fsync(Fd(h)) == 0) return true;
    return errno == EINVAL || errno == EROFS;
  }

  bool Truncate(FileHandle h, std::int64_t size) override {
    if (!ValidHandle(h) || size < 0) {
      errno = !ValidHandle(h) ? EBADF : EINVAL;
      return false;
    }
    int r;
    do {
      r = ::ftruncate(Fd(h), static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0;
  }

  std::int64_t Size(FileHandle h) override {
    struct stat st;
    if (!ValidHandle(h) || fstat(Fd(h), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }

  bool Rename(const std::string& from, const std::string& to, bool replace) override {
    if (from.empty() || to.empty()) {
      errno = ENOENT;
      return false;
    }
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two codes mean that the kernel or file system lacks the call or the flag; others,
    // EEXIST among them, are the real answer and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without renameat2 support: a hard link fails when the
    // target exists, so link-then-unlink never replaces anything.
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
      }
      return ::rename(from.c_str(), to.c_str()) == 0;
    }
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    return ::unlink(from.c_str()) == 0;
  }

  bool Remove(const std::string& path) override {
    if (path.empty()) {
      errno = ENOENT;
      return false;
    }
    return ::unlink(path.c_str()) == 0;
  }

  bool CreateFolder(const std::string& path) override {
    if (path.empty()) {
      errno = ENOENT;
      return false;
    }
    return ::mkdir(path.c_str(), 0777) == 0;
  }

  bool RemoveFolder(const std::string& path) override {
    if (path.empty()) {
      errno = ENOENT;
      return false;
    }
    return ::rmdir(path.c_str()) == 0;
  }

  bool Stat(const std::string& path, FileStatus* status, bool followLinks) override {
    if (path.empty()) {
      errno = ENOENT;
      return false;
    }
    struct stat lst;
    if (::lstat(path.c_str(), &lst) != 0) return false;
    bool isLink = S_ISLNK(lst.st_mode);
    struct stat st = lst;
    // A link to something missing still exists as a link.
    if (isLink && followLinks && ::stat(path.c_str(), &st) != 0) st = lst;
    struct statx sx;
    std::int64_t birth = 0;
    // For a broken link that is to be followed this call fails, which leaves birth at 0 and the
    // creation time at the link's own last write. The mask tells whether the file system supplied
    // a birth time at all.
    if (::statx(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME)) {
      birth = UnixToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    }
    status->attributes = AttributesFrom(st, NameOf(path), isLink);
    status->isFolder = S_ISDIR(st.st_mode);
    status->isLink = isLink;
    status->size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    status->lastWriteTime = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    status->lastAccessTime = UnixToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    status->creationTime = birth != 0 ? birth : status->lastWriteTime;
    return true;
  }

  bool SetReadOnly(const std::string& path, bool readOnly) override {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    // Setting and clearing are not mirror images: 0664 becomes 0444, and clearing then gives 0644,
    // because only the owner's bit comes back.
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    // No chmod when nothing changes, so the call also succeeds on a file whose mode the user may
    // not alter.
    if (mode == (st.st_mode & 07777)) return true;
    return ::chmod(path.c_str(), mode) == 0;
  }

  bool SyncFolder(const std::string& path) override {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
  }
};

std::atomic<FileSystem*> gCurrent{nullptr};

}  // namespace

FileSystem& PosixFileSystem() {
  static PosixFiles files;
  return files;
}

FileSystem& Files() {
  FileSystem* fs = gCurrent.load(std::memory_order_acquire);
  return fs ? *fs : PosixFileSystem();
}

// exchange hands back the former pointer, so nested scopes work as long as they end in reverse
// order.
ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(gCurrent.exchange(&fs)) {}
ScopedFileSystem::~ScopedFileSystem() {
  gCurrent.store(previous_);
}

std::int64_t UnixToFileTime(std::int64_t seconds, std::int64_t nanoseconds) {
  // Unix time 0 becomes 116444736000000000. Nanoseconds below a full 100 are dropped.
  return (seconds + kEpochDelta) * 10'000'000 + nanoseconds / 100;
}

std::int64_t FileTimeToUnixSeconds(std::int64_t fileTime) {
  std::int64_t s = fileTime / 10'000'000;
  // Division truncates toward zero, so negative times need rounding down: for -1 the quotient is 0
  // and the remainder -1, which makes s -1.
  if (fileTime % 10'000'000 < 0) --s;
  return s - kEpochDelta;
}

std::uint32_t GetFileAttributes(const std::string& path) {
  FileStatus st;
  if (!Files().Stat(path, &st, true)) return INVALID_FILE_ATTRIBUTES;
  return st.attributes;
}

bool WriteFileAtomic(const std::string& path, const void* data, std::int64_t size) {
  FileSystem& fs = Files();
  auto slash = path.find_last_of('/');
  // "dir/a" gives "dir", "a" gives ".", and "/a" keeps the slash, since an empty string would not
  // name the root.
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  // Beside the target, because rename cannot cross file systems. A leftover from an interrupted
  // run is emptied by CreateAlways.
  std::string temp = path + ".new~";
  FileHandle h = fs.Open(temp, FileAccess::ReadWrite, FileDisposition::CreateAlways);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The sync must precede the rename; otherwise a crash could leave the target's name on data that
  // never reached the disk. A short write counts as failure.
  bool ok = fs.Write(h, data, size) == size && fs.Sync(h);
  // Close stands first in the expression so that the handle is released even after a failed write.
  ok = fs.Close(h) && ok;
  if (ok) ok = fs.Rename(temp, path, true);
  if (!ok) {
    fs.Remove(temp);
    return false;
  }
  fs.SyncFolder(folder);
  return true;
}

}  // namespace win
