/*
 * Gives random access to a file through a few cached blocks of equal size, and keeps a separate
 * in-memory byte stream made of chunks. XELFile's reads and writes work on the block that covers
 * an offset; GetCluster keeps the blocks in order of use and, on a miss, writes back and reloads
 * the one unused for longest. Writes stay in the cache and move the logical size fileSize_ ahead
 * of the disk until Flush or Close writes them back and syncs. Block bytes past the logical end
 * are kept zero, which reads and checksums rely on. The typed accessors and cursor methods are
 * built on the same block access.
 */
#include "XEL_Files.h"

#include <string.h>

#include <algorithm>
#include <cstring>

std::int32_t XELPlatform = 0;

void XELCheckPlatform() {
  // Every file call takes a full Unicode path (UTF-8 at the kernel).
  XELPlatform = 1;
}

XELFileError::XELFileError(int line)
    : std::runtime_error(std::string("XEL_Files, line ") + std::to_string(line)), line_(line) {}

// ---------------------------------------------------------------- XELFile

XELFile::~XELFile() {
  // An exception must not leave a destructor. Close has released the handle before it throws, so
  // only the news of the failure is lost: callers that need it must call Close themselves.
  try {
    Close();
  } catch (const XELFileError&) {
    // The caller did not close explicitly; nothing more can be done here.
  }
}

// Takes over the handle. The range check and the closing of a former file come first, so if either
// throws, the new handle has not been taken.
void XELFile::Open(win::FileHandle handle, int bits, int count) {
  // The upper limit keeps 1 << bits within a positive 32-bit int.
  if (bits < 1 || bits > 30) throw std::invalid_argument("XELFile: cluster bits out of range");
  if (bound_) Close();
  // GetCluster needs at least one block to reuse.
  if (count < 1) count = 1;
  handle_ = handle;
  bound_ = true;
  needsSync_ = false;
  clusterSize_ = 1 << bits;
  // The negative power of two clears the low bits of an offset. With 12 bits the block size is
  // 4096, and 10000 & -4096 gives the block base 8192.
  mask_ = -static_cast<std::int64_t>(clusterSize_);
  std::int64_t size = win::Files().Seek(handle, 0, win::SeekOrigin::End);
  if (size < 0) {
    // Taking the file for empty would let the next append overwrite its
    // start: the file is given up instead (the handle is ours to close).
    CloseHandleOnly();
    throw XELFileError(XELFileError::kOpenSize);
  }
  fileSize_ = size;
  clusters_.clear();
  for (int i = 0; i < count; ++i) {
    XELFileCluster& c = clusters_.emplace_back();
    c.owner = this;
    // Not cleared here: an empty block is always reloaded before use.
    c.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(clusterSize_));
    // No block base is negative, so -1 marks a block that no lookup can match.
    c.base = -1;
    c.validLength = 0;
    Clean(c);
  }
}

// Drops the cached blocks without writing them back; whoever wants their changes kept must call
// WriteBackAll first.
void XELFile::CloseHandleOnly() {
  win::Files().Close(handle_);
  handle_ = win::INVALID_HANDLE_VALUE;
  bound_ = false;
  needsSync_ = false;
  clusters_.clear();
  fileSize_ = 0;
}

void XELFile::Close() {
  if (!bound_) return;
  try {
    WriteBackAll();
  } catch (...) {
    // The handle is released even when the changes cannot be written, so the object ends up
    // unbound and a further Close does nothing.
    CloseHandleOnly();
    throw;
  }
  // The sync needs the open handle, but its failure is reported only after the handle is closed.
  bool synced = !needsSync_ || win::Files().Sync(handle_);
  CloseHandleOnly();
  if (!synced) throw XELFileError(XELFileError::kSync);
}

void XELFile::WriteBackAll() {
  for (auto& c : clusters_) WriteBack(c);
}

// Written blocks must reach the system before the sync. A failed sync leaves needsSync_ set, so
// the next Flush or Close tries again.
void XELFile::Flush() {
  if (!bound_) return;
  WriteBackAll();
  if (needsSync_) {
    if (!win::Files().Sync(handle_)) throw XELFileError(XELFileError::kSync);
    needsSync_ = false;
  }
}

// Writes just the dirty span, not the whole block. The block is marked clean only after a complete
// write, so a failure keeps its changes for another attempt.
void XELFile::WriteBack(XELFileCluster& c) {
  if (c.base < 0 || !c.Dirty()) return;
  auto& fs = win::Files();
  std::int64_t at = c.base + c.dirtyFrom;
  if (fs.Seek(handle_, at, win::SeekOrigin::Begin) != at) throw XELFileError(XELFileError::kWriteBackSeek);
  std::int64_t n = c.dirtyTo - c.dirtyFrom;
  // Set before the write, because even one that fails half way may have changed the file.
  needsSync_ = true;
  if (fs.Write(handle_, c.buffer.get() + c.dirtyFrom, n) != n) throw XELFileError(XELFileError::kWriteBackShort);
  Clean(c);
}

void XELFile::Reload(XELFileCluster& c, std::int64_t base) {
  // Must come before base changes, as the old contents belong at the old position. If it throws,
  // the block still holds them.
  WriteBack(c);
  // A block that starts at or past the logical end has no content: it becomes all zeros without
  // touching the disk.
  std::int64_t valid = std::min<std::int64_t>(clusterSize_, fileSize_ - base);
  if (valid < 0) valid = 0;
  c.base = base;
  c.validLength = static_cast<std::int32_t>(valid);
  Clean(c);
  // Everything past the content stays zero: reads there never see old bytes.
  std::memset(c.buffer.get() + valid, 0, static_cast<std::size_t>(clusterSize_ - valid));
  if (valid <= 0) return;
  auto& fs = win::Files();
  if (fs.Seek(handle_, base, win::SeekOrigin::Begin) != base) {
    std::memset(c.buffer.get(), 0, static_cast<std::size_t>(valid));
    throw XELFileError(XELFileError::kReloadSeek);
  }
  std::int64_t n = fs.Read(handle_, c.buffer.get(), valid);
  if (n < 0) {
    std::memset(c.buffer.get(), 0, static_cast<std::size_t>(clusterSize_));
    throw XELFileError(XELFileError::kReloadShort);
  }
  if (n < valid) {
    std::memset(c.buffer.get() + n, 0, static_cast<std::size_t>(valid - n));
    // The logical size may be ahead of the disk: bytes that other blocks have
    // not written back yet are a gap of zeros. Bytes that the disk has but
    // did not deliver are an error.
    std::int64_t onDisk = fs.Size(handle_);
    if (onDisk < 0 || onDisk > base + n) {
      std::memset(c.buffer.get(), 0, static_cast<std::size_t>(clusterSize_));
      throw XELFileError(XELFileError::kReloadShort);
    }
  }
}

// The front block is the one used last. The result refers to a slot, not to a fixed part of the
// file: a later miss may load another base into it, so finish with it before asking for the next
// block.
XELFileCluster& XELFile::GetCluster(std::int64_t base) {
  if (!bound_) throw XELFileError(XELFileError::kNotBound);
  for (auto it = clusters_.begin(); it != clusters_.end(); ++it) {
    if (it->base == base) {
      if (it != clusters_.begin()) clusters_.splice(clusters_.begin(), clusters_, it);
      return clusters_.front();
    }
  }
  // Miss: the least recently used block is reloaded and moves to the front.
  clusters_.splice(clusters_.begin(), clusters_, std::prev(clusters_.end()));
  XELFileCluster& c = clusters_.front();
  Reload(c, base);
  return c;
}

// Takes the whole range of the write and copies the part that falls into this block. The dirty
// span is a single range: writes to 10..20 and 100..110 make it 10..110, and the bytes between are
// valid because the block was loaded first.
void XELFile::CopyIn(XELFileCluster& c, const std::uint8_t* data, std::int64_t offset, std::int64_t length) {
  std::int64_t start = std::max(offset, c.base);
  std::int64_t end = std::min(offset + length, c.base + clusterSize_);
  if (start >= end) return;
  std::memcpy(c.buffer.get() + (start - c.base), data + (start - offset), static_cast<std::size_t>(end - start));
  c.dirtyFrom = std::min(c.dirtyFrom, static_cast<std::int32_t>(start - c.base));
  if (end - c.base > c.dirtyTo) {
    c.dirtyTo = static_cast<std::int32_t>(end - c.base);
    c.validLength = std::max(c.validLength, c.dirtyTo);
    // The logical size grows here, before anything is on disk.
    fileSize_ = std::max(fileSize_, c.base + c.validLength);
  }
}

void XELFile::Write(const void* data, std::int32_t length, std::int64_t offset) {
  if (length <= 0) return;
  if (offset < 0) throw std::invalid_argument("XELFile: negative offset");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::int64_t p = offset;
  std::int64_t end = offset + length;
  while (p < end) {
    XELFileCluster& c = ClusterFor(p);
    CopyIn(c, bytes, offset, length);
    // Moves to the start of the next block. With 4096-byte blocks, 200 bytes at offset 4000 put 96
    // into the first block and 104 into the second.
    p = (p & mask_) + clusterSize_;
  }
}

// Fills the whole buffer and does not report a short read: what lies past the end arrives as
// zeros.
void XELFile::Read(void* buffer, std::int32_t length, std::int64_t offset) {
  if (length <= 0) return;
  if (offset < 0) throw std::invalid_argument("XELFile: negative offset");
  if (!bound_) throw XELFileError(XELFileError::kNotBound);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t p = offset;
  std::int64_t end = offset + length;
  while (p < end) {
    if (p >= fileSize_) {
      // Nothing past the end is content: no block is loaded for it.
      std::memset(out + (p - offset), 0, static_cast<std::size_t>(end - p));
      break;
    }
    XELFileCluster& c = ClusterFor(p);
    std::int64_t stop = std::min(end, c.base + clusterSize_);
    // Past the logical end nothing is content, whatever a block holds.
    std::int64_t content = std::min(stop, std::max(p, fileSize_));
    if (content > p)
      std::memcpy(out + (p - offset), c.buffer.get() + (p - c.base), static_cast<std::size_t>(content - p));
    if (stop > content) std::memset(out + (content - offset), 0, static_cast<std::size_t>(stop - content));
    p = stop;
  }
}

// Only shrinks; a size at or above the present one just flushes. The flush comes first so that no
// dirty span is left that could later write bytes back beyond the new end.
void XELFile::Truncate(std::int64_t newSize) {
  Flush();
  if (newSize < 0) newSize = 0;
  if (fileSize_ <= newSize) return;
  fileSize_ = newSize;
  for (auto& c : clusters_) {
    if (c.base < 0) continue;
    // Blocks wholly past the new end are emptied; the one across it keeps its front and is zeroed
    // behind. For a new size of 5000, the block at 4096 keeps 904 bytes.
    if (c.base >= newSize) {
      c.base = -1;
      c.validLength = 0;
      Clean(c);
      std::memset(c.buffer.get(), 0, static_cast<std::size_t>(clusterSize_));
    } else if (c.base + c.validLength > newSize) {
      auto keep = static_cast<std::int32_t>(newSize - c.base);
      std::memset(c.buffer.get() + keep, 0, static_cast<std::size_t>(clusterSize_ - keep));
      c.validLength = keep;
    }
  }
  needsSync_ = true;
  if (!win::Files().Truncate(handle_, newSize)) throw XELFileError(XELFileError::kTruncateSeek);
}

// ------------------------------------------------------ keyed checksums

std::vector<std::uint8_t> XELFile::ComputeChecksumWith(std::int32_t digestLength, XELCrypt& crypt, std::int32_t rounds,
                                                       std::int64_t start, std::int64_t end) {
  // The digest covers what is on disk: the blocks are written back and the
  // operating system flushes them (the cache stays valid).
  Flush();
  crypt.Begin(digestLength, rounds);
  // The range is start up to but not including end. A negative start counts as 0, and an empty
  // range adds no data.
  std::int64_t p = std::max<std::int64_t>(start, 0);
  while (p < end) {
    XELFileCluster& c = ClusterFor(p);
    // Whole block spans: bytes past the content are zero, and every step
    // moves on, so a range past the end cannot loop.
    std::int64_t n = std::min(end, c.base + clusterSize_) - p;
    crypt.AddData(c.buffer.get() + (p - c.base), n);
    p += n;
  }
  return crypt.End();
}

// The digest goes directly behind the range it covers, so it is not part of its own input. It
// lands in the cache like any write and reaches the disk with the next Flush or Close.
void XELFile::WriteChecksumWith(std::int32_t digestLength, XELCrypt& crypt, std::int32_t rounds, std::int64_t start,
                                std::int64_t end) {
  std::vector<std::uint8_t> digest = ComputeChecksumWith(digestLength, crypt, rounds, start, end);
  Write(digest.data(), static_cast<std::int32_t>(digest.size()), end);
}

// True means failure: the digest differs or does not fit into the file. The size test matters
// because Read would fill a missing digest with zeros instead of failing.
bool XELFile::VerifyChecksumWith(std::int32_t digestLength, XELCrypt& crypt, std::int32_t rounds, std::int64_t start,
                                 std::int64_t end) {
  Flush();
  if (end < 0 || end + digestLength > fileSize_) return true;
  std::vector<std::uint8_t> digest = ComputeChecksumWith(digestLength, crypt, rounds, start, end);
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(digestLength));
  Read(stored.data(), digestLength, end);
  return digest != stored;
}

void XELFile::WriteChecksum(std::int32_t digestLength, std::int32_t rounds, long double seed, std::int64_t start,
                            std::int64_t end) {
  XELCrypt crypt;
  crypt.SetSeed(seed);
  WriteChecksumWith(digestLength, crypt, rounds, start, end);
}

bool XELFile::VerifyChecksum(std::int32_t digestLength, std::int32_t rounds, long double seed, std::int64_t start,
                             std::int64_t end) {
  // The same test as in VerifyChecksumWith, made before the seed is set up.
  if (end < 0 || end + digestLength > fileSize_) return true;
  XELCrypt crypt;
  crypt.SetSeed(seed);
  return VerifyChecksumWith(digestLength, crypt, rounds, start, end);
}

// ------------------------------------------------------ typed accessors

std::int32_t XELFile::GetByte(std::int64_t offset) {
  if (offset < 0) return 256;
  if (!clusters_.empty()) {
    XELFileCluster& front = clusters_.front();
    if (front.base >= 0 && (offset & mask_) == front.base) {
      return offset < fileSize_ ? front.buffer[static_cast<std::size_t>(offset - front.base)] : 256;
    }
  }
  XELFileCluster& c = ClusterFor(offset);
  return offset < fileSize_ ? c.buffer[static_cast<std::size_t>(offset - c.base)] : 256;
}

void XELFile::PutByte(std::int64_t offset, std::uint8_t value) {
  if (offset < 0) throw std::invalid_argument("XELFile: negative offset");
  CopyIn(ClusterFor(offset), &value, offset, 1);
}

// Bytes outside the file count as 0: if the last byte is 0x12, reading there gives 0x1200. A
// negative offset is treated likewise, whereas the little-endian reads throw for it.
std::uint32_t XELFile::ReadBE16(std::int64_t offset) {
  auto byte = [&](std::int64_t o) -> std::uint32_t {
    std::int32_t b = GetByte(o);
    return b > 255 ? 0 : static_cast<std::uint32_t>(b);
  };
  return byte(offset) << 8 | byte(offset + 1);
}

void XELFile::WriteBE16(std::int64_t offset, std::uint16_t value) {
  PutByte(offset, static_cast<std::uint8_t>(value >> 8));
  PutByte(offset + 1, static_cast<std::uint8_t>(value));
}

std::uint32_t XELFile::ReadBE32(std::int64_t offset) {
  return ReadBE16(offset) << 16 | ReadBE16(offset + 2);
}

// Put together byte by byte, so the result does not depend on the machine's byte order. Read
// supplies zeros past the end.
std::uint32_t XELFile::ReadLE16(std::int64_t offset) {
  std::uint8_t b[2];
  Read(b, 2, offset);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8;
}

void XELFile::WriteLE16(std::int64_t offset, std::uint16_t value) {
  std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  Write(b, 2, offset);
}

std::uint32_t XELFile::ReadLE32(std::int64_t offset) {
  std::uint8_t b[4];
  Read(b, 4, offset);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::uint64_t XELFile::ReadLE64(std::int64_t offset) {
  std::uint8_t b[8];
  Read(b, 8, offset);
  std::uint64_t v = 0;
  // Starts with the highest byte, so that b[0] ends up lowest.
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

// The cursor moves on even when the result is 256, so a loop has to test the value to stop at the
// end.
std::int32_t XELFile::ReadByteAt(std::int64_t& cursor) {
  return GetByte(cursor++);
}

std::uint32_t XELFile::ReadLE16At(std::int64_t& cursor) {
  std::uint32_t v = ReadLE16(cursor);
  // Moved only after the read, so an exception leaves the cursor in place.
  cursor += 2;
  return v;
}

std::uint32_t XELFile::ReadLE32At(std::int64_t& cursor) {
  std::uint32_t v = ReadLE32(cursor);
  cursor += 4;
  return v;
}

void XELFile::WriteByteAt(std::int64_t& cursor, std::uint8_t value) {
  PutByte(cursor++, value);
}

void XELFile::WriteLE16At(std::int64_t& cursor, std::uint16_t value) {
  WriteLE16(cursor, value);
  cursor += 2;
}

void XELFile::ReadBlockAt(std::int64_t& cursor, void* buffer, std::int32_t length) {
  Read(buffer, length, cursor);
  // A negative length transfers nothing and must not move the cursor backwards.
  cursor += std::max(length, 0);
}

// Returns the length as given; a failed write shows as an exception, not in the result.
std::int32_t XELFile::WriteBlockAt(std::int64_t& cursor, const void* data, std::int32_t length) {
  Write(data, length, cursor);
  cursor += std::max(length, 0);
  return length;
}

// For text in a field of limited width: stops at a NUL, at the end of the file or after
// maximumCount bytes. The caller has to step over the field itself.
std::string XELFile::ReadAnsiStringAt(std::int32_t maximumCount, std::int64_t offset) {
  std::string s;
  for (std::int32_t i = 0; i < maximumCount; ++i) {
    std::int32_t b = GetByte(offset + i);
    if (b == 0 || b > 255) break;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

// The terminator is consumed but not returned: "AB" and a NUL at offset 10 leave the cursor at 13.
// At the end of the file the cursor stays there.
std::string XELFile::ReadAnsiStringAtCursor(std::int64_t& cursor) {
  std::string s;
  for (;;) {
    std::int32_t b = GetByte(cursor);
    if (b > 255) break;
    ++cursor;
    if (b == 0) break;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

// Stores each unit low byte first, with neither length nor terminator, so the reader must learn
// the length elsewhere. Two units move the cursor by 4.
void XELFile::WriteWideTextAtCursor(std::int64_t& cursor, std::u16string_view text) {
  if (text.empty()) return;
  std::vector<std::uint8_t> bytes(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(text[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), cursor);
  cursor += static_cast<std::int64_t>(bytes.size());
}

// ---------------------------------------------------------------- XELStream

XELStream::XELStream(std::int32_t chunkSize) : chunkSize_(chunkSize > 0 ? chunkSize : 16384) {}

// Ignored once there is data, since Length and Read work out positions from one common chunk size.
// After Clear it can be changed again.
void XELStream::SetChunkSize(std::int32_t chunkSize) {
  if (chunks_.empty() && chunkSize > 0) chunkSize_ = chunkSize;
}

std::int32_t XELStream::Length() const {
  if (chunks_.empty()) return 0;
  // All chunks but the last are full. Three chunks of 16384 with 100 bytes used in the last make
  // 32868.
  return static_cast<std::int32_t>(chunks_.size() - 1) * chunkSize_ + lastUsed_;
}

void XELStream::Write(const void* data, std::int32_t length) {
  if (length <= 0) return;
  // Offsets are 32-bit: a stream stays below 2 GiB.
  if (static_cast<std::int64_t>(Length()) + length > INT32_MAX) throw std::length_error("XELStream: 2 GiB reached");
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    // A full last chunk is followed by a new one only when more data comes, so a chunk is not left
    // empty after a write.
    if (chunks_.empty() || lastUsed_ == chunkSize_) {
      chunks_.emplace_back(new std::uint8_t[static_cast<std::size_t>(chunkSize_)]);
      lastUsed_ = 0;
    }
    std::int32_t n = std::min(length, chunkSize_ - lastUsed_);
    std::memcpy(chunks_.back().get() + lastUsed_, p, static_cast<std::size_t>(n));
    lastUsed_ += n;
    p += n;
    length -= n;
  }
}

// Returns the number of bytes copied and leaves the rest of the buffer untouched, unlike
// XELFile::Read with its zeros.
std::int32_t XELStream::Read(void* buffer, std::int32_t offset, std::int32_t count) {
  std::int32_t length = Length();
  if (offset < 0 || count <= 0 || offset >= length) return 0;
  count = std::min(count, length - offset);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    std::int32_t at = offset + done;
    std::size_t chunk = static_cast<std::size_t>(at / chunkSize_);
    std::int32_t in = at % chunkSize_;
    // Copies up to the end of one chunk at a time: with chunks of 16384, 10 bytes from offset
    // 16380 come as 4 and then 6.
    std::int32_t n = std::min(count - done, chunkSize_ - in);
    std::memcpy(out + done, chunks_[chunk].get() + in, static_cast<std::size_t>(n));
    done += n;
  }
  return done;
}

void XELStream::Clear() {
  chunks_.clear();
  lastUsed_ = 0;
}
