/*
 * Drives one walk over header-and-data archives: a derived reader parses the headers and decodes,
 * while this code keeps the position, the state and the output file. ReadCurrent reads a header
 * while the state asks for one, so listing a member before skipping or extracting it does not read
 * its header twice. Consuming a member moves cursor_ to next_ and asks for a header again. Decoded
 * bytes pass through OutputSink, which limits their number, updates the checksum and writes them;
 * size and checksum are judged after the output is closed, and a mismatch deletes the file.
 */
#include "xel_archive_reader.h"

#include <zlib.h>

#include <algorithm>

#include "core/XEL_FilesSystem.h"

namespace {

constexpr std::uint32_t kPiece = 65536;

}  // namespace

std::uint32_t XELArchiveCrc32(std::uint32_t crc, const std::uint8_t* data, std::uint32_t count) {
  return static_cast<std::uint32_t>(crc32(crc, data, count));
}

void XELSequentialArchive::UpdateCheck(const std::uint8_t* data, std::uint32_t count) {
  crc_ = XELArchiveCrc32(crc_, data, count);
}

// Copies the packed length, not the unpacked one. When the two disagree, a longer range makes the
// sink throw and a shorter one is reported by ExtractIntoFile as a size mismatch.
void XELSequentialArchive::CopyStored(XELByteSink& sink) {
  XELArchiveRangeSource source = DataSource();
  const std::uint8_t* data = nullptr;
  for (std::uint32_t count; (count = source.Pull(data)) > 0;) sink.Put(data, count);
}

XELArchiveRangeSource::XELArchiveRangeSource(XELFile& file, std::int64_t start, std::uint64_t length)
    : file_(file), at_(start), buffer_(new std::uint8_t[kPiece]) {
  // Cuts the range at the end of the file: in a file of 100,000 bytes, start 99,000 and length
  // 5,000 leave room for 1,000. A start at or past the end leaves none, so Pull returns 0 at once.
  const std::uint64_t room = start < file.FileSize() ? static_cast<std::uint64_t>(file.FileSize() - start) : 0;
  end_ = start + static_cast<std::int64_t>(std::min(length, room));
}

std::uint32_t XELArchiveRangeSource::Pull(const std::uint8_t*& data) {
  if (at_ >= end_) return 0;
  const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(kPiece, end_ - at_));
  file_.Read(buffer_.get(), static_cast<std::int32_t>(count), at_);
  at_ += count;
  data = buffer_.get();
  return count;
}

// Writes decoded bytes at the output's end, through the reader's checksum;
// refuses bytes beyond the member's unpacked size.
class XELSequentialArchive::OutputSink : public XELByteSink {
 public:
  OutputSink(XELSequentialArchive& reader) : reader_(reader) {}
  void Put(const std::uint8_t* data, std::uint32_t count) override {
    if (count == 0) return;
    // Compared as a remainder, which cannot wrap because written never passes unpacked_. With 10
    // declared and 8 written, a piece of 3 exceeds the remaining 2 and is refused before it
    // touches the checksum or the file.
    if (count > reader_.unpacked_ - written) throw XELDecodeError{"archive", "more data than the member's size"};
    reader_.UpdateCheck(data, count);
    reader_.output_.Write(data, static_cast<std::int32_t>(count), static_cast<std::int64_t>(written));
    written += count;
  }
  std::uint64_t written = 0;

 private:
  XELSequentialArchive& reader_;
};

XELSequentialArchive::~XELSequentialArchive() {
  try {
    output_.Close();
  } catch (...) {
  }
  Close();
}

bool XELSequentialArchive::Open(const XELWideString& path, const XELWideString& folder) {
  Close();
  try {
    win::FileHandle handle = XELFileOpen(path, false);
    if (handle == win::INVALID_HANDLE_VALUE) return Fail(XELArchiveError::CannotOpen);
    archive_.Open(handle, 16, 3);
    folder_ = XELArchiveFolder(folder);
    cursor_ = 0;
    open_ = true;
    state_ = XELArchiveReadHeader;
    error_ = XELArchiveError::None;
    // FindStart may itself call Close and still return true, as XELArj does when its main header
    // cannot be read. That is why open_ and state_ are set before the call and left alone after
    // it.
    if (FindStart()) return true;
    if (error_ == XELArchiveError::None) error_ = XELArchiveError::BadHeader;
  } catch (...) {
    error_ = XELArchiveError::ReadError;
  }
  open_ = false;
  state_ = XELArchiveClosed;
  try {
    archive_.Close();
  } catch (...) {
  }
  return false;
}

void XELSequentialArchive::Close() {
  if (!open_) return;
  open_ = false;
  state_ = XELArchiveClosed;
  try {
    archive_.Close();
  } catch (...) {
    // A read-only archive has nothing to write back.
  }
}

bool XELSequentialArchive::ReadCurrent() {
  if (!open_) {
    // Keeps the reason the walk ended, such as EndOfArchive; NotOpen is filled in when no reason
    // was recorded.
    if (error_ == XELArchiveError::None) error_ = XELArchiveError::NotOpen;
    return false;
  }
  if (state_ == XELArchiveReadHeader) {
    bool accepted = false;
    const std::int64_t header = cursor_;
    try {
      accepted = ReadHeader();
    } catch (const XELFileError&) {
      error_ = XELArchiveError::ReadError;
    } catch (const XELDecodeError&) {
      error_ = XELArchiveError::BadHeader;
    }
    if (!accepted) {
      Close();
      return false;
    }
    // Whatever a header says, the walk only ever moves forward.
    if (next_ <= header) next_ = header + 1;
    state_ = XELArchiveEntryCurrent;
  }
  return state_ == XELArchiveEntryCurrent;
}

XELWideString XELSequentialArchive::GetEntry(std::int64_t& size) {
  if (!ReadCurrent()) return {};
  size = static_cast<std::int64_t>(unpacked_);
  return ListedName();
}

void XELSequentialArchive::SkipEntry() {
  if (!ReadCurrent()) return;
  Consume();
  error_ = XELArchiveError::None;
}

XELWideString XELSequentialArchive::ExtractEntry() {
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

XELWideString XELSequentialArchive::ExtractIntoFile() {
  if (!ReadCurrent()) return {};
  error_ = XELArchiveError::None;
  const XELWideString path = XELArchiveOutputPath(folder_, OutputName());
  if (path.IsEmpty()) {
    error_ = folder_.IsEmpty() ? XELArchiveError::NoFolder : XELArchiveError::NoFileName;
    Consume();
    return {};
  }
  if (XELFileExists(path)) {
    Consume();
    return path;
  }
  error_ = Decodable();
  if (error_ != XELArchiveError::None) {
    Consume();
    return path;
  }
  win::FileHandle handle = XELFileCreate(path);
  if (handle == win::INVALID_HANDLE_VALUE) {
    Close();
    error_ = XELArchiveError::CannotCreate;
    return {};
  }
  OutputSink sink(*this);
  try {
    output_.Open(handle, 16, 2);
    StartCheck();
    Decode(sink);
    output_.Close();
  } catch (const XELDecodeError&) {
    // Damaged data costs just this member: the error is kept and the walk goes on. Other
    // exceptions are rethrown below, and ExtractEntry then ends the walk.
    error_ = XELArchiveError::CorruptData;
    try {
      output_.Close();
    } catch (...) {
    }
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
  // The first error wins, so a corrupt member is not relabelled as a size or checksum mismatch.
  if (error_ == XELArchiveError::None && sink.written != unpacked_) error_ = XELArchiveError::SizeMismatch;
  if (error_ == XELArchiveError::None && !CheckMatches()) error_ = XELArchiveError::ChecksumMismatch;
  if (error_ != XELArchiveError::None) XELDeleteFile(path);
  return path;
}
