// A file system for tests: it passes every call to another implementation
// but can make the n-th call fail, or "lose power" after a given number of
// written bytes. Every write path of books, the configuration and the library
// is tested with it at every step: run the operation with the fault at call
// 1, 2, 3 ... until the fault no longer fires, and check after each run that
// nothing the user owned was lost.
//
//   win::FaultyFileSystem faults;
//   win::ScopedFileSystem use(faults);
//   for (int n = 1;; ++n) {
//     faults.Reset(); faults.FailCall(n);
//     RunTheOperation();
//     CheckTheFilesOnDisk();
//     if (!faults.Fired()) break;
//   }
#pragma once
#include <cstdint>
#include <mutex>

#include "win_file.h"

namespace win {

class FaultyFileSystem final : public FileSystem {
 public:
  // Kinds of calls; a mask of them chooses which calls are counted.
  enum Op : unsigned {
    kOpen = 1u << 0,
    kClose = 1u << 1,
    kSeek = 1u << 2,
    kRead = 1u << 3,
    kWrite = 1u << 4,
    kSync = 1u << 5,
    kTruncate = 1u << 6,
    kSize = 1u << 7,
    kRename = 1u << 8,
    kRemove = 1u << 9,
    kFolder = 1u << 10,  // create, remove and sync folders
    kStat = 1u << 11,
    kAttributes = 1u << 12,
    kAll = 0x1FFFu,
    // The calls that change what is on disk.
    kChanges = kWrite | kSync | kTruncate | kRename | kRemove | kFolder | kAttributes,
  };

  explicit FaultyFileSystem(FileSystem& base = PosixFileSystem());

  // Counting starts again from 0 and no fault is armed.
  void Reset();
  // The n-th counted call from now (1-based) fails with EIO; with sticky
  // set, every counted call after it fails too. 0 disarms.
  void FailCall(std::int64_t n, bool sticky = false);
  // Which kinds of calls are counted (and so may fail); kAll by default.
  void CountOnly(unsigned ops);
  // Power loss: after `bytes` more bytes have been written, the write that
  // crosses the mark writes only the bytes before it and fails, and from then
  // on every call that changes the disk fails. Bytes written before the cut
  // stay on disk. A negative value disarms.
  void CutAfterBytes(std::int64_t bytes);

  // Sync calls succeed at once without reaching the disk: for tests that
  // flush often and check content, not durability.
  void SkipSyncs(bool skip);

  std::int64_t Calls() const;         // counted calls since Reset
  bool Fired() const;                 // an armed fault happened
  std::int64_t BytesWritten() const;  // since Reset

  FileHandle Open(const std::string& path, FileAccess access, FileDisposition disposition) override;
  bool Close(FileHandle h) override;
  std::int64_t Seek(FileHandle h, std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Read(FileHandle h, void* buffer, std::int64_t count) override;
  std::int64_t Write(FileHandle h, const void* data, std::int64_t count) override;
  bool Sync(FileHandle h) override;
  bool Truncate(FileHandle h, std::int64_t size) override;
  std::int64_t Size(FileHandle h) override;
  bool Rename(const std::string& from, const std::string& to, bool replace) override;
  bool Remove(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  bool Stat(const std::string& path, FileStatus* status, bool followLinks) override;
  bool SetReadOnly(const std::string& path, bool readOnly) override;
  bool SyncFolder(const std::string& path) override;

 private:
  // True when this call must fail (errno is then EIO).
  bool Fails(Op op);

  FileSystem& base_;
  mutable std::mutex mutex_;
  unsigned counted_ = kAll;
  std::int64_t calls_ = 0;
  std::int64_t failAt_ = 0;
  bool sticky_ = false;
  bool fired_ = false;
  std::int64_t cutAt_ = -1;  // total written bytes at which power goes
  bool powerOff_ = false;
  bool skipSyncs_ = false;
  std::int64_t written_ = 0;
};

}  // namespace win
