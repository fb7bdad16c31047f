// The walk that the ARJ, LZH and HA readers share: archives whose members
// follow each other as a header and its packed data, read from the start
// (or from a header found near it) to the end.
//
// A reader supplies the format: how the first header is found, how one header
// is read, which members it can decode and how. The walk itself follows the
// archive contract of XEL_Archive.h: Open, GetEntry until the empty name,
// one SkipEntry or ExtractEntry per entry, Close. After a member the walk
// always goes on at the header the current one points to, which lies beyond
// it, so listing and extraction see the same entries and no damaged size
// can send the walk back.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "XEL_Archive.h"
#include "core/XELLittleEndian.h"
#include "core/XELWideString.h"
#include "core/XEL_Files.h"
#include "xel_huffman.h"

// A member's packed bytes straight from the archive's cache, in pieces of
// up to 64 KiB; the source ends at the end of the range or of the file.
class XELArchiveRangeSource : public XELByteSource {
 public:
  XELArchiveRangeSource(XELFile& file, std::int64_t start, std::uint64_t length);
  std::uint32_t Pull(const std::uint8_t*& data) override;

 private:
  XELFile& file_;
  std::int64_t at_;
  std::int64_t end_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

class XELSequentialArchive {
 public:
  virtual ~XELSequentialArchive();
  XELSequentialArchive(const XELSequentialArchive&) = delete;
  XELSequentialArchive& operator=(const XELSequentialArchive&) = delete;

  // Opens the archive read-only (closing one this reader held), keeps the
  // extraction folder and finds the first entry. True when the file can be
  // read as this kind of archive.
  bool Open(const XELWideString& path, const XELWideString& folder);
  // The current entry's name (reading its header when needed) and unpacked
  // size; the empty name at the end of the walk or at a damaged header,
  // after which the reader is closed.
  XELWideString GetEntry(std::int64_t& size);
  void SkipEntry();
  // Extracts the current entry into the extraction folder under the file
  // name of the member (no folders of the archive are made). The result is
  // the path, also when nothing was written (the file existed already, the
  // member cannot be decoded, or its data was damaged and the file deleted
  // again): a caller tells success by the existence of the file. Empty when
  // nothing is left, when the member has no file name, or when the file
  // cannot be created (the reader closes). A failure of the file layer ends
  // the walk: every later call reports the end.
  XELWideString ExtractEntry();
  void Close();

  bool IsOpen() const { return open_; }
  XELArchiveState State() const { return state_; }
  XELArchiveError LastError() const { return error_; }

 protected:
  XELSequentialArchive() = default;

  // Right after the file is bound: positions cursor_ on the first header.
  // False when the file is not this kind of archive.
  virtual bool FindStart() = 0;
  // Reads the header at cursor_: sets the fields below (data_, next_,
  // unpacked_) and anything the reader keeps. False at the end of the
  // archive or at a damaged header, with error_ saying which.
  virtual bool ReadHeader() = 0;
  virtual XELWideString ListedName() const = 0;
  // The name whose file-name part names the output file; empty for entries
  // that never make a file (folders).
  virtual XELWideString OutputName() const { return ListedName(); }
  // None when the current member can be decoded; else why it cannot (it is
  // then listed but not written).
  virtual XELArchiveError Decodable() const { return XELArchiveError::None; }
  // Decodes the current member's data into the sink; damaged data throws
  // XELDecodeError. The sink refuses more bytes than the unpacked size.
  virtual void Decode(XELByteSink& sink) = 0;
  // The checksum over the bytes written: started, updated, compared. The
  // CRC-32 of ZIP unless the format has its own.
  virtual void StartCheck() { crc_ = 0; }
  virtual void UpdateCheck(const std::uint8_t* data, std::uint32_t count);
  virtual bool CheckMatches() const { return crc_ == storedCrc_; }

  // Reads the current header when the state asks for one; false when the
  // walk has ended.
  bool ReadCurrent();
  bool Fail(XELArchiveError error) {
    error_ = error;
    return false;
  }
  XELArchiveRangeSource DataSource() { return XELArchiveRangeSource(archive_, data_, packed_); }
  // Copies a stored member's packed bytes to the sink.
  void CopyStored(XELByteSink& sink);

  XELFile archive_;
  std::int64_t cursor_ = 0;   // where the next header is read
  std::int64_t data_ = 0;     // the current member's packed data
  std::uint64_t packed_ = 0;  // its length
  std::int64_t next_ = 0;     // the header after it
  std::uint64_t unpacked_ = 0;
  std::uint32_t storedCrc_ = 0;  // the checksum the header gives
  std::uint32_t crc_ = 0;        // the running checksum
  XELArchiveError error_ = XELArchiveError::NotOpen;

 private:
  class OutputSink;
  XELWideString ExtractIntoFile();
  void Consume() {
    cursor_ = next_;
    state_ = XELArchiveReadHeader;
  }

  XELFile output_;
  XELWideString folder_;
  bool open_ = false;
  XELArchiveState state_ = XELArchiveClosed;
};

// The CRC-32 of ZIP, ARJ and HA over decoded bytes.
std::uint32_t XELArchiveCrc32(std::uint32_t crc, const std::uint8_t* data, std::uint32_t count);
