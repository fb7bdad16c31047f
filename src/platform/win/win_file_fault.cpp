/*
 * Forwards file calls to a base file system and injects errors on the way. Each override asks
 * Fails, which counts the call and decides on the fault; Open looks at the power state before
 * that, and Write also keeps the byte total that triggers the power cut. Both fault marks are
 * stored as absolute totals, so they are worked out from what has been counted when they are
 * armed. One mutex guards the state and is released before the base is called.
 */
#include "win_file_fault.h"

#include <cerrno>

namespace win {

FaultyFileSystem::FaultyFileSystem(FileSystem& base) : base_(base) {}

// Leaves the choice of counted calls and the skipping of syncs as they were.
void FaultyFileSystem::Reset() {
  std::lock_guard lock(mutex_);
  calls_ = 0;
  failAt_ = 0;
  sticky_ = false;
  fired_ = false;
  cutAt_ = -1;
  powerOff_ = false;
  written_ = 0;
}

void FaultyFileSystem::FailCall(std::int64_t n, bool sticky) {
  std::lock_guard lock(mutex_);
  // With 4 calls counted, FailCall(2) stores 6, so the second counted call from now fails.
  failAt_ = n > 0 ? calls_ + n : 0;
  sticky_ = sticky;
}

void FaultyFileSystem::CountOnly(unsigned ops) {
  std::lock_guard lock(mutex_);
  counted_ = ops;
}

void FaultyFileSystem::CutAfterBytes(std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  cutAt_ = bytes < 0 ? -1 : written_ + bytes;
  powerOff_ = false;
}

void FaultyFileSystem::SkipSyncs(bool skip) {
  std::lock_guard lock(mutex_);
  skipSyncs_ = skip;
}

std::int64_t FaultyFileSystem::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool FaultyFileSystem::Fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

std::int64_t FaultyFileSystem::BytesWritten() const {
  std::lock_guard lock(mutex_);
  return written_;
}

bool FaultyFileSystem::Fails(Op op) {
  std::lock_guard lock(mutex_);
  // Comes before the counting, so after a power cut changing calls fail whatever CountOnly chose
  // and do not advance calls_.
  if (powerOff_ && (op & kChanges) != 0) {
    errno = EIO;
    return true;
  }
  if ((op & counted_) == 0) return false;
  ++calls_;
  if (failAt_ > 0 && (calls_ == failAt_ || (sticky_ && calls_ > failAt_))) {
    fired_ = true;
    errno = EIO;
    return true;
  }
  return false;
}

FileHandle FaultyFileSystem::Open(const std::string& path, FileAccess access, FileDisposition disposition) {
  // kOpen is not part of kChanges, so Fails alone would let a file be created, emptied or opened
  // for writing after the power cut.
  bool changes = access != FileAccess::Read || disposition != FileDisposition::OpenExisting;
  {
    std::lock_guard lock(mutex_);
    if (powerOff_ && changes) {
      errno = EIO;
      return INVALID_HANDLE_VALUE;
    }
  }
  if (Fails(kOpen)) return INVALID_HANDLE_VALUE;
  return base_.Open(path, access, disposition);
}

bool FaultyFileSystem::Close(FileHandle h) {
  // A failed close still releases the descriptor, as POSIX close does.
  bool fail = Fails(kClose);
  bool ok = base_.Close(h);
  // Set again because the base close may have changed errno.
  if (fail) errno = EIO;
  return ok && !fail;
}

std::int64_t FaultyFileSystem::Seek(FileHandle h, std::int64_t offset, SeekOrigin origin) {
  if (Fails(kSeek)) return -1;
  return base_.Seek(h, offset, origin);
}

std::int64_t FaultyFileSystem::Read(FileHandle h, void* buffer, std::int64_t count) {
  if (Fails(kRead)) return -1;
  return base_.Read(h, buffer, count);
}

std::int64_t FaultyFileSystem::Write(FileHandle h, const void* data, std::int64_t count) {
  if (Fails(kWrite)) return -1;
  std::int64_t allowed = count;
  {
    std::lock_guard lock(mutex_);
    // With cutAt_ at 150 and 140 bytes written, a write of 25 passes only 10 on and returns at
    // most 10; with 150 written it returns -1. A write that ends exactly on the mark goes through,
    // and the next one with data cuts the power.
    if (cutAt_ >= 0 && written_ + count > cutAt_) {
      allowed = cutAt_ - written_;
      powerOff_ = true;
      fired_ = true;
    }
  }
  std::int64_t n = allowed > 0 ? base_.Write(h, data, allowed) : 0;
  if (n > 0) {
    std::lock_guard lock(mutex_);
    written_ += n;
  }
  if (allowed < count) {
    errno = EIO;
    return n > 0 ? n : -1;
  }
  return n;
}

bool FaultyFileSystem::Sync(FileHandle h) {
  // Asked first, so a skipped sync is still counted and can be made to fail.
  if (Fails(kSync)) return false;
  {
    std::lock_guard lock(mutex_);
    if (skipSyncs_) return true;
  }
  return base_.Sync(h);
}
bool FaultyFileSystem::Truncate(FileHandle h, std::int64_t size) {
  return !Fails(kTruncate) && base_.Truncate(h, size);
}

std::int64_t FaultyFileSystem::Size(FileHandle h) {
  if (Fails(kSize)) return -1;
  return base_.Size(h);
}

bool FaultyFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
  return !Fails(kRename) && base_.Rename(from, to, replace);
}
bool FaultyFileSystem::Remove(const std::string& path) {
  return !Fails(kRemove) && base_.Remove(path);
}
bool FaultyFileSystem::CreateFolder(const std::string& path) {
  return !Fails(kFolder) && base_.CreateFolder(path);
}
bool FaultyFileSystem::RemoveFolder(const std::string& path) {
  return !Fails(kFolder) && base_.RemoveFolder(path);
}
bool FaultyFileSystem::Stat(const std::string& path, FileStatus* status, bool followLinks) {
  return !Fails(kStat) && base_.Stat(path, status, followLinks);
}
bool FaultyFileSystem::SetReadOnly(const std::string& path, bool readOnly) {
  return !Fails(kAttributes) && base_.SetReadOnly(path, readOnly);
}
bool FaultyFileSystem::SyncFolder(const std::string& path) {
  if (Fails(kFolder)) return false;
  {
    std::lock_guard lock(mutex_);
    if (skipSyncs_) return true;
  }
  return base_.SyncFolder(path);
}

}  // namespace win
