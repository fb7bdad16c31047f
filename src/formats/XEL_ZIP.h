// XELZIP: reads the members of ZIP files, stored or deflated, one at a time,
// into a file of the extraction folder, into memory or into a stream.
//
// The reader walks the central directory when it finds the end record, and
// the local headers from the start of the file when it does not. Sizes and
// offsets are the 32-bit ones of the classic format (no ZIP64), read as
// unsigned values; every size and offset is checked against the file before
// it is used, and a walk always moves forward, so a damaged or crafted
// archive ends the walk or fails one member, never more.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "XEL_Archive.h"
#include "core/XELListItem.h"
#include "core/XELMem.h"
#include "core/XELWideString.h"
#include "core/XEL_Files.h"

class XELZIP;

// A record of the reader's entry list. The reader itself never adds records;
// ClearEntries frees them, last first.
class XELZIP_File : public XELOwnedItem<XELZIP_File> {
 public:
  ~XELZIP_File() { Detach(); }
  XELZIP* reader = nullptr;
  std::string name;  // as stored
};

class XELZIP {
 public:
  // The largest member that is extracted into memory or into a stream.
  static constexpr std::uint32_t kMaxMemoryMember = 256u << 20;
  // Deflate cannot expand data more than about 1032 times; a member that
  // claims more is refused before anything is allocated for it.
  static constexpr std::uint64_t kMaxDeflateRatio = 1032;

  XELZIP() = default;
  ~XELZIP();
  XELZIP(const XELZIP&) = delete;
  XELZIP& operator=(const XELZIP&) = delete;

  // Opens the archive read-only (closing an archive this reader held) and
  // keeps the extraction folder; the folder may be empty for callers that
  // extract only into memory or a stream. True when the file can be read.
  bool Open(const XELWideString& path, const XELWideString& folder);
  // The name of the current entry (reading its header when needed) and its
  // unpacked size; the empty name at the end of the walk or at a damaged
  // header, after which the reader is closed. Calling it again without
  // consuming the entry returns the same entry.
  XELWideString GetEntry(std::int64_t& size);
  // Consumes the current entry.
  void SkipEntry();
  // Extracts the current entry into a file of the extraction folder named by
  // the member's file name (the archive's folders are not made). The result
  // is the path, also when the file already existed (nothing is written
  // then) and when the checksum failed (the file is deleted again): a caller
  // tells success by the existence of the file. Empty when nothing is left,
  // when the member has no file name (a folder), or when the file cannot be
  // created (the reader closes). Any failure of the file layer is caught: the
  // reader then reports the end of the archive from here on.
  XELWideString ExtractEntry();
  // Extracts the current entry into a new block of its unpacked size. On
  // any failure the buffer is left empty; false then (see LastError). A
  // failure of the file layer passes to the caller.
  bool ExtractToMemory(XELMem& buffer);
  // Writes the current entry at the stream's position; on a failure the
  // stream's size is set back to where the extraction began.
  bool ExtractToStream(XELArchiveStream& stream);
  void Close();
  void ClearEntries();

  bool IsOpen() const { return open_; }
  XELArchiveState State() const { return state_; }
  // Why the last operation gave nothing, or what failed in it.
  XELArchiveError LastError() const { return error_; }

  XELOwnedList<XELZIP_File> entries;

 private:
  enum class Target { File, Memory, Stream };

  bool ReadCurrent();
  bool ReadHeader();
  bool FindEndRecord(std::int64_t& position);
  // The central directory's size and offset from the ZIP64 end record that
  // the locator in front of the end record at `end` names; false without one.
  bool ReadZip64End(std::int64_t end, std::int64_t& directorySize, std::int64_t& directory, std::int64_t& record);
  // Takes the 64-bit values of the fields that hold 0xFFFFFFFF from the
  // ZIP64 extra field (id 1) in [at, at + length); a member whose sizes need
  // more than 32 bits is listed but marked too large.
  void ReadZip64Extra(std::int64_t at, std::int64_t length, bool withOffset);
  void Consume();
  XELWideString CurrentName() const;
  // Where the current entry's data starts, checked against the file.
  bool LocateData(std::int64_t& data);
  // The checks that need no data: method, encryption, plausible sizes.
  bool CheckMember(Target target);
  // Decodes the consumed entry's data from the position into the target.
  void Decode(std::int64_t data);
  void CopyStored(std::int64_t data);
  void Inflate(std::int64_t data);
  // Hands decoded bytes to the target; false once the declared size is full.
  bool Deliver(const std::uint8_t* bytes, std::uint32_t count);
  bool Fail(XELArchiveError error) {
    error_ = error;
    return false;
  }
  bool ExtractIntoMemoryOrStream(Target target);
  XELWideString ExtractIntoFile();
  void EnsureBuffers();

  XELFile archive_;
  XELFile output_;
  XELWideString folder_;
  std::int64_t position_ = 0;  // the next header, or after one: its data or local header
  std::int64_t nextHeader_ = 0;
  std::int64_t written_ = 0;
  std::int64_t offsetShift_ = 0;  // bytes in front of an archive whose offsets ignore them
  std::uint16_t flags_ = 0;
  std::uint16_t method_ = 0;
  std::uint32_t packed_ = 0;
  std::uint32_t unpacked_ = 0;
  std::int64_t entrySize_ = 0;  // the unpacked size as listed, 64-bit for ZIP64 members
  bool tooLarge_ = false;       // sizes beyond 32 bits: listed, not extracted
  bool notRegular_ = false;     // a link or device stored by a Unix zip: listed, not extracted
  std::uint32_t storedCrc_ = 0;
  std::uint32_t crc_ = 0;
  std::string name_;
  XELMem* buffer_ = nullptr;
  XELArchiveStream* stream_ = nullptr;
  std::int64_t streamStart_ = 0;
  std::unique_ptr<std::uint8_t[]> in_;
  std::unique_ptr<std::uint8_t[]> out_;
  bool open_ = false;
  bool fromCentral_ = false;
  bool centralWalk_ = false;
  XELArchiveState state_ = XELArchiveClosed;
  XELArchiveError error_ = XELArchiveError::NotOpen;
};
