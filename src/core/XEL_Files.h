// The block-cached random-access file XELFile, the chunked memory stream
// XELStream, and the platform flag. XELFile reads and writes through the
// file layer of platform/win (win::Files()), so tests can make any call fail.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "XELCrypt.h"
#include "platform/win/win_file.h"

// Every failure of the file layer: the unit name and the line of the failing
// check identify it, as every engine error does.
class XELFileError : public std::runtime_error {
 public:
  explicit XELFileError(int line);
  static const char* Unit() { return "XEL_Files"; }
  int Line() const { return line_; }

  // The lines of the checks.
  static constexpr int kOpenSize = 166;        // open: the size could not be read (the handle is closed)
  static constexpr int kWriteBackSeek = 186;   // write-back: the seek missed base + dirty from
  static constexpr int kWriteBackShort = 190;  // write-back: fewer bytes written than the dirty range
  static constexpr int kReloadSeek = 217;      // reload: the seek missed the new base
  static constexpr int kReloadShort = 221;     // reload: fewer bytes read than the file holds there
  static constexpr int kNotBound = 320;        // block access while no file is bound
  static constexpr int kTruncateSeek = 385;    // truncation: the end of the file could not be set
  static constexpr int kSync = 391;            // the operating system could not flush the file

 private:
  int line_;
};

class XELFile;

// One cached block of a file.
struct XELFileCluster {
  XELFile* owner = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::int64_t base = -1;        // -1: empty
  std::int32_t validLength = 0;  // bytes of file content in the buffer
  std::int32_t dirtyFrom = 0;    // half-open range changed since the last write-back;
  std::int32_t dirtyTo = 0;      // clean is from = cluster size, to = 0
  bool Dirty() const { return dirtyTo > dirtyFrom; }
};

// A random-access file with a small write-back cache of equal blocks of
// 2^bits bytes, replaced in most-recently-used order. Offsets are signed
// 64-bit, lengths signed 32-bit. Bytes of the cache beyond the file's content
// are always zero, so reads past the end give zeros, never stale bytes.
// One owner, one thread at a time.
class XELFile {
 public:
  XELFile() = default;
  ~XELFile();  // closes; errors are swallowed here, call Close to see them
  XELFile(const XELFile&) = delete;
  XELFile& operator=(const XELFile&) = delete;

  // Binds an open handle (closing a file already bound), with count blocks
  // of 2^bits bytes (bits 1..30; a count below 1 counts as 1). The file owns
  // the handle from here on. The size is read by seeking to the end; when
  // that fails the handle is closed and line 166 thrown.
  void Open(win::FileHandle handle, int bits, int count);
  // Writes back every block, flushes the operating system's buffers and
  // closes the handle; nothing when no file is bound. When a write-back
  // fails the handle is still closed and the error thrown afterwards.
  void Close();
  // Writes back every dirty range, then flushes the operating system's buffers.
  void Flush();

  bool IsOpen() const { return bound_; }
  win::FileHandle Handle() const { return bound_ ? handle_ : win::INVALID_HANDLE_VALUE; }
  std::int64_t FileSize() const { return fileSize_; }
  std::int32_t ClusterSize() const { return clusterSize_; }

  void Write(const void* data, std::int32_t length, std::int64_t offset);
  // Bytes at or past the end of the file read as zero.
  void Read(void* buffer, std::int32_t length, std::int64_t offset);
  // Shrinks the file; a size not below the current one changes nothing (the
  // cache is flushed either way).
  void Truncate(std::int64_t newSize);

  // Keyed range checksum: the digest of [start, end) with digest length L and
  // R rounds, stored directly behind the range. The seed forms build a
  // transform from the seed (shared with any live transform of that seed).
  void WriteChecksum(std::int32_t digestLength, std::int32_t rounds, long double seed, std::int64_t start,
                     std::int64_t end);
  void WriteChecksumWith(std::int32_t digestLength, XELCrypt& crypt, std::int32_t rounds, std::int64_t start,
                         std::int64_t end);
  // True when the digest stored at end does not match, or does not fit in the file.
  bool VerifyChecksum(std::int32_t digestLength, std::int32_t rounds, long double seed, std::int64_t start,
                      std::int64_t end);
  bool VerifyChecksumWith(std::int32_t digestLength, XELCrypt& crypt, std::int32_t rounds, std::int64_t start,
                          std::int64_t end);
  std::vector<std::uint8_t> ComputeChecksumWith(std::int32_t digestLength, XELCrypt& crypt, std::int32_t rounds,
                                                std::int64_t start, std::int64_t end);

  // Byte-wise accessors see the end of the file: 256 for a single byte at or
  // past it, 0 for each such byte of a big-endian value.
  std::int32_t GetByte(std::int64_t offset);
  void PutByte(std::int64_t offset, std::uint8_t value);
  std::uint32_t ReadBE16(std::int64_t offset);
  void WriteBE16(std::int64_t offset, std::uint16_t value);
  std::uint32_t ReadBE32(std::int64_t offset);
  // Block accessors, little-endian.
  std::uint32_t ReadLE16(std::int64_t offset);
  void WriteLE16(std::int64_t offset, std::uint16_t value);
  std::uint32_t ReadLE32(std::int64_t offset);
  std::uint64_t ReadLE64(std::int64_t offset);
  // Cursor accessors advance a caller-held offset.
  std::int32_t ReadByteAt(std::int64_t& cursor);  // advances by 1 also at the end
  std::uint32_t ReadLE16At(std::int64_t& cursor);
  std::uint32_t ReadLE32At(std::int64_t& cursor);
  void WriteByteAt(std::int64_t& cursor, std::uint8_t value);
  void WriteLE16At(std::int64_t& cursor, std::uint16_t value);
  void ReadBlockAt(std::int64_t& cursor, void* buffer, std::int32_t length);
  std::int32_t WriteBlockAt(std::int64_t& cursor, const void* data, std::int32_t length);

  // Bytes from the offset up to a zero byte, the end of the file, or
  // maximumCount bytes.
  std::string ReadAnsiStringAt(std::int32_t maximumCount, std::int64_t offset);
  // Bytes up to a zero byte or the end; the cursor moves past every byte
  // read, the zero byte included.
  std::string ReadAnsiStringAtCursor(std::int64_t& cursor);
  // The UTF-16 units little-endian, no length, no terminator.
  void WriteWideTextAtCursor(std::int64_t& cursor, std::u16string_view text);

 private:
  friend struct XELFileCluster;
  XELFileCluster& GetCluster(std::int64_t base);
  XELFileCluster& ClusterFor(std::int64_t offset) { return GetCluster(offset & mask_); }
  void Reload(XELFileCluster& c, std::int64_t base);
  void WriteBack(XELFileCluster& c);
  void CopyIn(XELFileCluster& c, const std::uint8_t* data, std::int64_t offset, std::int64_t length);
  void WriteBackAll();
  void CloseHandleOnly();
  void Clean(XELFileCluster& c) {
    c.dirtyFrom = clusterSize_;
    c.dirtyTo = 0;
  }

  // Most recently used first.
  std::list<XELFileCluster> clusters_;
  std::int64_t fileSize_ = 0;
  std::int64_t mask_ = 0;
  win::FileHandle handle_ = win::INVALID_HANDLE_VALUE;
  // A handle of 0 is a valid descriptor, so "bound" is its own state.
  bool bound_ = false;
  // Something was written since the last sync: only then is there anything
  // for the operating system to flush.
  bool needsSync_ = false;
  std::int32_t clusterSize_ = 0;
};

// An in-memory byte stream of equal chunks for producers that do not know the
// final size. Every chunk but the last is full; offsets are 32-bit.
class XELStream {
 public:
  explicit XELStream(std::int32_t chunkSize = 16384);
  ~XELStream() { Clear(); }
  XELStream(const XELStream&) = delete;
  XELStream& operator=(const XELStream&) = delete;

  // Set by the creator before the first write (ignored once data is held).
  void SetChunkSize(std::int32_t chunkSize);
  std::int32_t ChunkSize() const { return chunkSize_; }

  void Write(const void* data, std::int32_t length);
  // Copies up to count bytes from the offset; the number copied (0 at or
  // past the end).
  std::int32_t Read(void* buffer, std::int32_t offset, std::int32_t count);
  // Frees every chunk; the chunk size is kept.
  void Clear();

  std::int32_t Length() const;
  std::int32_t ChunkCount() const { return static_cast<std::int32_t>(chunks_.size()); }

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::int32_t lastUsed_ = 0;  // bytes filled in the last chunk
  std::int32_t chunkSize_;
};

// The platform flag: 0 before the first test, 1 on the line with full
// UTF-16 file calls (always the case here), 2 on the other one.
extern std::int32_t XELPlatform;
void XELCheckPlatform();

// The walkers and the file-system wrappers belong to the same unit.
#include "XEL_FilesSystem.h"
#include "XEL_FilesWalk.h"
