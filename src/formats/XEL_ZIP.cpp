#include "XEL_ZIP.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "XELLittleEndian.h"
#include "core/XEL_FilesSystem.h"
#include "platform/win/win_file.h"
#include "platform/win/win_text.h"

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kDigitalSignature = 0x05054B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::int64_t kZip64LocatorSize = 20;
constexpr std::int64_t kZip64EndSize = 56;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

constexpr std::int64_t kLocalHeaderSize = 30;
constexpr std::int64_t kCentralHeaderSize = 46;
constexpr std::int64_t kEndRecordSize = 22;
// The end record sits behind a comment of at most 65,535 bytes; the search
// goes further back, for archives with a little data appended, but stops at
// 4 MiB so that a large file that is no archive costs only a few reads.
constexpr std::int64_t kEndSearchSpan = 4194304;

// Archive reads and decoded output move in pieces of this size.
constexpr std::uint32_t kChunk = 262144;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

}  // namespace

XELZIP::~XELZIP() {
  ClearEntries();
  try {
    output_.Close();
  } catch (...) {
  }
  Close();
}

void XELZIP::ClearEntries() {
  while (entries.last != nullptr) delete entries.last;
}

bool XELZIP::Open(const XELWideString& path, const XELWideString& folder) {
  Close();
  try {
    win::FileHandle handle = XELFileOpen(path, false);
    if (handle == win::INVALID_HANDLE_VALUE) return Fail(XELArchiveError::CannotOpen);
    // Three blocks of 1 MiB; a smaller archive gets blocks that just hold
    // it, since clearing and filling megabytes for a skin of a few KB is
    // most of the work of opening it.
    int bits = 12;
    for (const std::int64_t size = win::Files().Size(handle); bits < 20 && (std::int64_t{1} << bits) < size;) ++bits;
    archive_.Open(handle, bits, 3);
    folder_ = XELArchiveFolder(folder);
    buffer_ = nullptr;
    stream_ = nullptr;
    offsetShift_ = 0;
    std::int64_t end = -1;
    centralWalk_ = FindEndRecord(end);
    position_ = 0;
    if (centralWalk_) {
      std::int64_t directorySize = archive_.ReadLE32(end + 12);
      std::int64_t directory = archive_.ReadLE32(end + 16);
      // A ZIP64 archive keeps the real values in its own end record; the
      // directory then ends where that record starts.
      std::int64_t directoryEnd = end;
      if (directory == kZip64Marker || directorySize == kZip64Marker || archive_.ReadLE16(end + 10) == 0xFFFF)
        ReadZip64End(end, directorySize, directory, directoryEnd);
      position_ = directory;
      // Data in front of the archive (a self-extractor whose offsets were
      // not adjusted) moves everything by the same amount: the directory
      // then ends where the end record starts.
      const std::int64_t moved = directoryEnd - directorySize;
      if ((directory < 0 || directory + 4 > end || archive_.ReadLE32(directory) != kCentralSignature) &&
          moved > directory && moved >= 0 && moved + 4 <= end && archive_.ReadLE32(moved) == kCentralSignature) {
        offsetShift_ = moved - directory;
        position_ = moved;
      }
    }
    open_ = true;
    state_ = XELArchiveReadHeader;
    error_ = XELArchiveError::None;
    return true;
  } catch (...) {
    try {
      archive_.Close();
    } catch (...) {
    }
    error_ = XELArchiveError::ReadError;
    return false;
  }
}

bool XELZIP::FindEndRecord(std::int64_t& position) {
  const std::int64_t highest = archive_.FileSize() - kEndRecordSize;
  if (highest < 0) return false;
  const std::int64_t lowest = std::max<std::int64_t>(0, highest - kEndSearchSpan);
  // Backwards in windows of 1 MiB, each overlapping the next by 3 bytes so
  // that a signature across the seam is seen.
  const std::int64_t kWindow = std::min<std::int64_t>(1 << 20, highest - lowest + 1);
  std::unique_ptr<std::uint8_t[]> window(new std::uint8_t[static_cast<std::size_t>(kWindow) + 3]);
  for (std::int64_t top = highest; top >= lowest;) {
    const std::int64_t bottom = std::max(lowest, top - kWindow + 1);
    const auto length = static_cast<std::int32_t>(top - bottom + 4);
    archive_.Read(window.get(), length, bottom);
    for (std::int64_t p = top; p >= bottom; --p)
      if (XELLe32(window.get() + (p - bottom)) == kEndSignature) {
        position = p;
        return true;
      }
    top = bottom - 1;
  }
  return false;
}

bool XELZIP::ReadZip64End(std::int64_t end, std::int64_t& directorySize, std::int64_t& directory,
                          std::int64_t& record) {
  const std::int64_t locator = end - kZip64LocatorSize;
  if (locator < 0 || archive_.ReadLE32(locator) != kZip64LocatorSignature) return false;
  const std::uint64_t stated = archive_.ReadLE64(locator + 8);
  // The record lies in front of its locator; with data in front of the
  // archive its stated offset is short by that amount, and the record then
  // sits right before the locator.
  std::int64_t at = stated <= static_cast<std::uint64_t>(locator) ? static_cast<std::int64_t>(stated) : -1;
  if (at < 0 || at + kZip64EndSize > locator || archive_.ReadLE32(at) != kZip64EndSignature) {
    at = locator - kZip64EndSize;
    if (at < 0 || archive_.ReadLE32(at) != kZip64EndSignature) return false;
  }
  const std::uint64_t size = archive_.ReadLE64(at + 40);
  const std::uint64_t offset = archive_.ReadLE64(at + 48);
  if (size > static_cast<std::uint64_t>(at) || offset > static_cast<std::uint64_t>(at)) return false;
  directorySize = static_cast<std::int64_t>(size);
  directory = static_cast<std::int64_t>(offset);
  record = at;
  return true;
}

void XELZIP::ReadZip64Extra(std::int64_t at, std::int64_t length, bool withOffset) {
  const bool needUnpacked = unpacked_ == kZip64Marker, needPacked = packed_ == kZip64Marker;
  const bool needOffset = withOffset && static_cast<std::uint64_t>(position_ - offsetShift_) == kZip64Marker;
  if (!needUnpacked && !needPacked && !needOffset) return;
  for (const std::int64_t end = at + length; at + 4 <= end;) {
    const std::uint16_t id = archive_.ReadLE16(at);
    const std::int64_t size = archive_.ReadLE16(at + 2);
    const std::int64_t data = at + 4;
    if (data + size > end) break;
    if (id == kZip64ExtraId) {
      // Only the fields that hold the marker are present, in this order.
      std::int64_t p = data;
      auto next = [&](std::uint64_t& value) {
        if (p + 8 > data + size) return false;
        value = archive_.ReadLE64(p);
        p += 8;
        return true;
      };
      std::uint64_t value = 0;
      if (needUnpacked && next(value)) {
        entrySize_ = value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
        if (value < kZip64Marker) unpacked_ = static_cast<std::uint32_t>(value);
      }
      if (needPacked && next(value) && value < kZip64Marker) packed_ = static_cast<std::uint32_t>(value);
      if (needOffset && next(value) && value < static_cast<std::uint64_t>(INT64_MAX) - offsetShift_)
        position_ = static_cast<std::int64_t>(value) + offsetShift_;
      break;
    }
    at = data + size;
  }
  tooLarge_ = unpacked_ == kZip64Marker || packed_ == kZip64Marker;
}

void XELZIP::Close() {
  if (!open_) return;
  open_ = false;
  state_ = XELArchiveClosed;
  try {
    archive_.Close();
  } catch (...) {
    // A read-only archive has nothing to write back; a failed flush of it
    // loses nothing.
  }
}

bool XELZIP::ReadCurrent() {
  if (!open_) {
    if (error_ == XELArchiveError::None) error_ = XELArchiveError::NotOpen;
    return false;
  }
  if (state_ == XELArchiveReadHeader) {
    bool accepted = false;
    try {
      accepted = ReadHeader();
    } catch (const XELFileError&) {
      error_ = XELArchiveError::ReadError;
    }
    if (!accepted) {
      Close();
      return false;
    }
    state_ = XELArchiveEntryCurrent;
  }
  return state_ == XELArchiveEntryCurrent;
}

bool XELZIP::ReadHeader() {
  const std::int64_t size = archive_.FileSize();
  const std::int64_t p = position_;
  if (p == size) return Fail(XELArchiveError::EndOfArchive);
  if (p < 0 || p + 4 > size) return Fail(XELArchiveError::BadHeader);
  std::uint8_t header[kCentralHeaderSize];
  const std::uint32_t signature = archive_.ReadLE32(p);
  std::int64_t nameAt = 0;
  std::uint32_t nameLength = 0;
  if (centralWalk_) {
    // The walk stays in the kind of header it started with: in the central
    // directory a local header or anything else is damage, and after the
    // last central header comes one of the end records.
    if (signature == kEndSignature || signature == kZip64EndSignature || signature == kDigitalSignature)
      return Fail(XELArchiveError::EndOfArchive);
    if (signature != kCentralSignature || p + kCentralHeaderSize > size) return Fail(XELArchiveError::BadHeader);
    archive_.Read(header, kCentralHeaderSize, p);
    nameLength = XELLe16(header + 28);
    const std::int64_t end =
        p + kCentralHeaderSize + nameLength + std::int64_t{XELLe16(header + 30)} + std::int64_t{XELLe16(header + 32)};
    if (end > size) return Fail(XELArchiveError::BadHeader);
    flags_ = XELLe16(header + 8);
    method_ = XELLe16(header + 10);
    storedCrc_ = XELLe32(header + 16);
    packed_ = XELLe32(header + 20);
    unpacked_ = XELLe32(header + 24);
    nameAt = p + kCentralHeaderSize;
    nextHeader_ = end;
    position_ = std::int64_t{XELLe32(header + 42)} + offsetShift_;
    fromCentral_ = true;
    entrySize_ = unpacked_;
    tooLarge_ = false;
    // Made on Unix (host 3): the file type sits in the high half of the
    // external attributes; 0 there means a plain file too. Folders keep
    // their old way (an empty member without a file name).
    const std::uint32_t type = (XELLe32(header + 38) >> 16) & 0170000u;
    notRegular_ = header[5] == 3 && type != 0 && type != 0100000u && type != 0040000u;
    ReadZip64Extra(nameAt + nameLength, XELLe16(header + 30), true);
  } else {
    // Walking local headers (no end record): the central directory that
    // follows the last member ends the walk, so no member is listed twice.
    if (signature == kCentralSignature || signature == kEndSignature) return Fail(XELArchiveError::EndOfArchive);
    if (signature != kLocalSignature || p + kLocalHeaderSize > size) return Fail(XELArchiveError::BadHeader);
    archive_.Read(header, kLocalHeaderSize, p);
    nameLength = XELLe16(header + 26);
    flags_ = XELLe16(header + 6);
    method_ = XELLe16(header + 8);
    storedCrc_ = XELLe32(header + 14);
    packed_ = XELLe32(header + 18);
    unpacked_ = XELLe32(header + 22);
    entrySize_ = unpacked_;
    tooLarge_ = false;
    notRegular_ = false;  // a local header carries no file type
    const std::int64_t data = p + kLocalHeaderSize + nameLength + std::int64_t{XELLe16(header + 28)};
    if (data > size) return Fail(XELArchiveError::BadHeader);
    ReadZip64Extra(p + kLocalHeaderSize + nameLength, XELLe16(header + 28), false);
    // A member too large to list its data by 32-bit sizes cannot be walked past.
    if (tooLarge_) return Fail(XELArchiveError::TooLarge);
    if (data + std::int64_t{packed_} > size) return Fail(XELArchiveError::BadHeader);
    nameAt = p + kLocalHeaderSize;
    position_ = data;
    nextHeader_ = data + packed_;
    fromCentral_ = false;
  }
  name_.assign(nameLength, '\0');
  archive_.Read(name_.data(), static_cast<std::int32_t>(nameLength), nameAt);
  name_.resize(std::strlen(name_.c_str()));
  error_ = XELArchiveError::None;
  return true;
}

XELWideString XELZIP::CurrentName() const {
  if ((flags_ & kFlagUtf8) != 0) return XELWideString::FromWideString(win::Utf8ToUtf16(name_));
  return XELArchiveNameFromOem(name_.data(), static_cast<std::int32_t>(name_.size()));
}

XELWideString XELZIP::GetEntry(std::int64_t& size) {
  if (!ReadCurrent()) return {};
  size = entrySize_;
  return CurrentName();
}

void XELZIP::Consume() {
  position_ = nextHeader_;
  state_ = XELArchiveReadHeader;
}

void XELZIP::SkipEntry() {
  if (!ReadCurrent()) return;
  Consume();
  error_ = XELArchiveError::None;
}

bool XELZIP::LocateData(std::int64_t& data) {
  const std::int64_t size = archive_.FileSize();
  if (!fromCentral_) {
    // A member written to a pipe keeps its sizes in a descriptor behind its
    // data; its local header says 0, which is not its size.
    if ((flags_ & kFlagDataDescriptor) != 0 && packed_ == 0) return Fail(XELArchiveError::DataDescriptor);
    data = position_;
    return true;
  }
  const std::int64_t local = position_;
  if (local < 0 || local + kLocalHeaderSize > size || archive_.ReadLE32(local) != kLocalSignature)
    return Fail(XELArchiveError::BadLocalHeader);
  data = local + kLocalHeaderSize + archive_.ReadLE16(local + 26) + archive_.ReadLE16(local + 28);
  if (data + std::int64_t{packed_} > size) return Fail(XELArchiveError::BadHeader);
  return true;
}

bool XELZIP::CheckMember(Target target) {
  if (notRegular_) return Fail(XELArchiveError::NotRegular);
  if ((flags_ & kFlagEncrypted) != 0) return Fail(XELArchiveError::Encrypted);
  if (tooLarge_) return Fail(XELArchiveError::TooLarge);
  if (method_ == 0) {
    if (packed_ != unpacked_) return Fail(XELArchiveError::SizeMismatch);
  } else if (method_ == Z_DEFLATED) {
    if (unpacked_ > std::uint64_t{packed_} * kMaxDeflateRatio + 64) return Fail(XELArchiveError::TooLarge);
  } else {
    return Fail(XELArchiveError::UnsupportedMethod);
  }
  if (target != Target::File && unpacked_ > kMaxMemoryMember) return Fail(XELArchiveError::TooLarge);
  return true;
}

void XELZIP::EnsureBuffers() {
  if (!in_) in_.reset(new std::uint8_t[kChunk]);
  if (!out_) out_.reset(new std::uint8_t[kChunk]);
}

bool XELZIP::Deliver(const std::uint8_t* bytes, std::uint32_t count) {
  bool full = false;
  if (std::int64_t{count} > std::int64_t{unpacked_} - written_) {
    // More data than the header declared: keep what fits, and fail.
    count = static_cast<std::uint32_t>(std::int64_t{unpacked_} - written_);
    error_ = XELArchiveError::SizeMismatch;
    full = true;
  }
  if (count == 0) return !full;
  crc_ = static_cast<std::uint32_t>(crc32(crc_, bytes, count));
  if (buffer_ != nullptr) {
    // Inflate may have decoded straight into place.
    if (bytes != buffer_->Data() + written_) std::memcpy(buffer_->Data() + written_, bytes, count);
  } else if (stream_ != nullptr) {
    stream_->Write(bytes, static_cast<std::int32_t>(count));
  } else {
    output_.Write(bytes, static_cast<std::int32_t>(count), written_);
  }
  written_ += count;
  return !full;
}

void XELZIP::Decode(std::int64_t data) {
  written_ = 0;
  crc_ = 0;
  EnsureBuffers();
  if (method_ == 0)
    CopyStored(data);
  else
    Inflate(data);
  if (error_ == XELArchiveError::None && written_ != std::int64_t{unpacked_}) error_ = XELArchiveError::SizeMismatch;
  if (error_ == XELArchiveError::None && crc_ != storedCrc_) error_ = XELArchiveError::ChecksumMismatch;
}

void XELZIP::CopyStored(std::int64_t data) {
  std::int64_t remaining = packed_;
  std::int64_t at = data;
  // Reads stay aligned to the archive's 256 KiB boundaries.
  std::int64_t chunk = std::min<std::int64_t>(kChunk - at % kChunk, remaining);
  while (remaining > 0) {
    archive_.Read(in_.get(), static_cast<std::int32_t>(chunk), at);
    at += chunk;
    remaining -= chunk;
    if (!Deliver(in_.get(), static_cast<std::uint32_t>(chunk))) return;
    chunk = std::min<std::int64_t>(remaining, kChunk);
  }
}

void XELZIP::Inflate(std::int64_t data) {
  z_stream z{};
  // The macro passes the version and record size of the zlib we build with.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    error_ = XELArchiveError::CorruptData;
    return;
  }
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  std::int64_t at = data;
  std::int64_t remaining = packed_;
  bool probed = false;
  for (;;) {
    if (z.avail_in == 0) {
      const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, kChunk));
      if (count > 0) archive_.Read(in_.get(), static_cast<std::int32_t>(count), at);
      at += count;
      remaining -= count;
      z.next_in = in_.get();
      z.avail_in = count;
    }
    // Into memory the data is decoded in place, saving a copy; the block
    // has exactly the declared size, so that is also where decoding stops.
    std::uint8_t* piece = out_.get();
    std::uint32_t room = kChunk;
    if (buffer_ != nullptr && written_ < std::int64_t{unpacked_}) {
      piece = buffer_->Data() + written_;
      room = static_cast<std::uint32_t>(std::min<std::int64_t>(kChunk, std::int64_t{unpacked_} - written_));
    }
    z.next_out = piece;
    z.avail_out = room;
    const int result = inflate(&z, Z_SYNC_FLUSH);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    // Every call either consumes input or produces output, and both are
    // bounded (the packed size, the declared size), so the loop ends also
    // on data made to keep it going.
    if (!Deliver(piece, room - z.avail_out)) return;
    if (result == Z_STREAM_END) return;
    if (result != Z_OK) {
      if (!probed) error_ = XELArchiveError::CorruptData;
      return;
    }
    // The declared size is reached: one more call tells whether the data
    // goes on beyond it (an error) or merely has not reached its end mark.
    if (written_ >= std::int64_t{unpacked_}) {
      if (probed) return;
      probed = true;
    }
  }
}

bool XELZIP::ExtractIntoMemoryOrStream(Target target) {
  if (!ReadCurrent()) return false;
  error_ = XELArchiveError::None;
  std::int64_t data = 0;
  const bool usable = LocateData(data) && CheckMember(target);
  if (target == Target::Memory) buffer_->Free();
  if (!usable) {
    // Consumed all the same, so that a walk over a damaged archive moves on.
    Consume();
    return false;
  }
  if (target == Target::Memory && unpacked_ > 0) buffer_->Allocate(unpacked_);
  Decode(data);
  Consume();
  if (error_ == XELArchiveError::None) return true;
  if (target == Target::Memory)
    buffer_->Free();
  else
    stream_->SetSize(streamStart_);
  return false;
}

bool XELZIP::ExtractToMemory(XELMem& buffer) {
  buffer_ = &buffer;
  struct Reset {
    XELMem*& target;
    ~Reset() { target = nullptr; }
  } reset{buffer_};
  return ExtractIntoMemoryOrStream(Target::Memory);
}

bool XELZIP::ExtractToStream(XELArchiveStream& stream) {
  stream_ = &stream;
  streamStart_ = stream.Position();
  struct Reset {
    XELArchiveStream*& target;
    ~Reset() { target = nullptr; }
  } reset{stream_};
  return ExtractIntoMemoryOrStream(Target::Stream);
}

XELWideString XELZIP::ExtractIntoFile() {
  if (!ReadCurrent()) return {};
  error_ = XELArchiveError::None;
  std::int64_t data = 0;
  if (!LocateData(data)) {
    Consume();
    return {};
  }
  const XELWideString path = XELArchiveOutputPath(folder_, CurrentName());
  if (path.IsEmpty()) {
    // A folder entry (or "..", or no folder to write to): nothing to write,
    // and the walk goes on with the next member.
    error_ = folder_.IsEmpty() ? XELArchiveError::NoFolder : XELArchiveError::NoFileName;
    Consume();
    return {};
  }
  if (XELFileExists(path)) {
    Consume();
    return path;
  }
  if (!CheckMember(Target::File)) {
    Consume();
    return path;
  }
  win::FileHandle handle = XELFileCreate(path);
  if (handle == win::INVALID_HANDLE_VALUE) {
    Close();
    error_ = XELArchiveError::CannotCreate;
    return {};
  }
  try {
    output_.Open(handle, 16, 2);
    Decode(data);
    output_.Close();
  } catch (...) {
    // No half-written file is left behind for the import to take.
    try {
      output_.Close();
    } catch (...) {
    }
    XELDeleteFile(path);
    throw;
  }
  Consume();
  if (error_ != XELArchiveError::None) XELDeleteFile(path);
  return path;
}

XELWideString XELZIP::ExtractEntry() {
  try {
    return ExtractIntoFile();
  } catch (...) {
    // The archive stays bound until the reader is destroyed or opened
    // again; every later call reports the end.
    open_ = false;
    error_ = XELArchiveError::ReadError;
    return {};
  }
}
