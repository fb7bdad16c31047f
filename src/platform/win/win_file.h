// The file layer: every open, read, write, sync, truncate, rename, remove and
// stat of the program goes through one narrow interface, so that tests can
// swap in an implementation that fails any call or "loses power" after any
// byte (see win_file_fault.h). Paths are UTF-8 with "/" separators; callers
// that hold UTF-16 paths convert with Utf16ToUtf8 (win_text.h).
//
// Handles are plain descriptors: 0 is a valid handle, INVALID_HANDLE_VALUE
// (-1) means failure. Failures set errno (the fault injector uses EIO).
#pragma once
#include <cstdint>
#include <string>

namespace win {

using FileHandle = std::intptr_t;
inline constexpr FileHandle INVALID_HANDLE_VALUE = -1;

// Attribute bits as the program tests them.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
// A symbolic link. Walkers never descend into a folder reached through one.
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

enum class FileAccess { Read, ReadWrite };
enum class FileDisposition {
  OpenExisting,  // fails when missing
  CreateAlways,  // creates, or empties an existing file
  OpenAlways,    // opens, or creates when missing
  CreateNew,     // fails when the file exists
};
enum class SeekOrigin { Begin, Current, End };

// What stat tells about a path. Times are FILETIME values: 100 ns units since
// 1601-01-01 UTC. The creation time is the birth time where the file system
// records one, else the last-write time.
struct FileStatus {
  std::uint32_t attributes = INVALID_FILE_ATTRIBUTES;
  std::int64_t size = 0;
  std::int64_t creationTime = 0;
  std::int64_t lastAccessTime = 0;
  std::int64_t lastWriteTime = 0;
  bool isFolder = false;
  bool isLink = false;  // the path itself is a symbolic link
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Files are made with mode 0666 less the umask; no sharing rules exist on
  // POSIX, so other programs may hold the same file open.
  virtual FileHandle Open(const std::string& path, FileAccess access, FileDisposition disposition) = 0;
  virtual bool Close(FileHandle h) = 0;
  // The new position, or -1.
  virtual std::int64_t Seek(FileHandle h, std::int64_t offset, SeekOrigin origin) = 0;
  // Bytes transferred from the current position (a short count at the end of
  // the file), or -1. The position advances by the count.
  virtual std::int64_t Read(FileHandle h, void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(FileHandle h, const void* data, std::int64_t count) = 0;
  // Flushes the operating system's buffers of the file to the disk.
  virtual bool Sync(FileHandle h) = 0;
  // Sets the end of the file at size (shrinks or extends with zeros).
  virtual bool Truncate(FileHandle h, std::int64_t size) = 0;
  virtual std::int64_t Size(FileHandle h) = 0;

  // Moves a file or folder. With replace false the move fails when the target
  // exists (never a check-then-move race: the kernel refuses it).
  virtual bool Rename(const std::string& from, const std::string& to, bool replace) = 0;
  // Removes a file or a symbolic link (never a folder).
  virtual bool Remove(const std::string& path) = 0;
  virtual bool CreateFolder(const std::string& path) = 0;
  virtual bool RemoveFolder(const std::string& path) = 0;  // empty folders only
  // followLinks false describes a symbolic link itself.
  virtual bool Stat(const std::string& path, FileStatus* status, bool followLinks = true) = 0;
  // Read-only maps to the owner's write permission: set removes every write
  // bit, clear gives the owner write permission back.
  virtual bool SetReadOnly(const std::string& path, bool readOnly) = 0;
  // Flushes a folder's entries (after a rename that must survive a crash).
  virtual bool SyncFolder(const std::string& path) = 0;
};

// The POSIX implementation.
FileSystem& PosixFileSystem();

// The file system every caller uses: the POSIX one unless a test installed
// another one.
FileSystem& Files();

// Installs a replacement for the lifetime of the object (tests only; not
// meant to be switched while other threads do I/O).
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// FILETIME (100 ns since 1601 UTC) from Unix seconds and nanoseconds, and back.
std::int64_t UnixToFileTime(std::int64_t seconds, std::int64_t nanoseconds);
std::int64_t FileTimeToUnixSeconds(std::int64_t fileTime);

// The attributes of a path, INVALID_FILE_ATTRIBUTES when it does not exist.
// A symbolic link reports its target's kind plus FILE_ATTRIBUTE_REPARSE_POINT.
std::uint32_t GetFileAttributes(const std::string& path);

// Writes a whole file crash-safely: a new file beside it, synced, then moved
// over the target (and the folder synced). The old content stays intact
// until the move. False on any failure, with the target untouched.
bool WriteFileAtomic(const std::string& path, const void* data, std::int64_t size);

}  // namespace win
