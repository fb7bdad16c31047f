// What the archive readers (XELZIP and its siblings) share: the walk states,
// the reasons a walk or an extraction ended, the rules that turn a member's
// stored name into a name and an output path, and the stream interface an
// extraction can write to.
//
// Every reader follows one sequential contract: Open, then GetEntry until it
// returns the empty name, each entry consumed by exactly one SkipEntry or
// extraction, then Close. The same archive always gives the same entries in
// the same order, because the import pairs two separate walks by position.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/XELWideString.h"

// The walk state of a reader.
enum XELArchiveState : std::int32_t {
  XELArchiveReadHeader = 0,    // the next operation first reads a header
  XELArchiveEntryCurrent = 1,  // a header was read and its entry not yet consumed
  XELArchiveClosed = 2,
};

// Why the last operation of a reader gave nothing (or what went wrong with
// the entry it delivered). Readers keep the last one; the walk's own results
// stay those of the contract (an empty name ends a walk, whether the archive
// ended or was damaged).
enum class XELArchiveError : std::int32_t {
  None = 0,
  NotOpen,         // the reader is not open
  CannotOpen,      // the archive file cannot be opened
  EndOfArchive,    // the walk reached the end normally
  BadHeader,       // a header is cut short, reaches past the file or has a wrong signature
  BadLocalHeader,  // the central directory points at no local header
  ReadError,       // the file layer failed
  DataDescriptor,  // the sizes are only in a data descriptor the walk cannot reach
  Encrypted,       // the member is encrypted
  UnsupportedMethod,
  TooLarge,      // the declared size is beyond what the archive can hold, or beyond the cap
  CorruptData,   // the compressed data cannot be decoded
  SizeMismatch,  // the data decoded to another size than declared
  ChecksumMismatch,
  NoFileName,              // the member has no usable file name (a folder, "..", ...)
  NoFolder,                // no extraction folder was given
  CannotCreate,            // the output file cannot be created
  NotRegular,              // a link, device or other entry that is not a plain file
  UnsupportedHeaderLevel,  // an LZH header in a layout other than level 0
  MissingVolume,           // the next volume of a set is not there
  Stopped,                 // the read ran over its time or memory budget, or the user cancelled it
};

// A short English description, for logs and test messages.
const char* XELArchiveErrorText(XELArchiveError error);

// The extraction folder as kept by a reader: with a trailing "/" added; an
// empty folder stays empty (extraction into a file then refuses, rather than
// writing to the root of the file system).
XELWideString XELArchiveFolder(const XELWideString& folder);

// A stored member name from an archive that writes names in the OEM code
// page: OEM bytes to the ANSI code page (characters ANSI lacks become its
// default character), then to UTF-16, cut at the first NUL.
XELWideString XELArchiveNameFromOem(const char* bytes, std::int32_t count);

// The file-name part of a member name: what follows the last '/', '\' or
// ':'. Empty when that part is empty (a folder entry), "." or "..": such a
// member has no file to write.
XELWideString XELArchiveMemberFileName(const XELWideString& name);

// The output path of a member: the extraction folder (already with its
// trailing "/") joined with the member's file name. Members are flattened:
// no folders of the archive are made, and a name cannot leave the folder.
// Empty when the folder is empty or the member has no file name.
XELWideString XELArchiveOutputPath(const XELWideString& folder, const XELWideString& name);

// A place an extraction writes to at its current position. On a failed
// extraction the reader sets the size back to the position the stream had
// when the extraction began.
class XELArchiveStream {
 public:
  virtual ~XELArchiveStream() = default;
  virtual std::int64_t Position() const = 0;
  virtual void Write(const void* data, std::int32_t length) = 0;
  virtual void SetSize(std::int64_t size) = 0;
};

// The memory stream the skin loaders hand to an extraction and then load a
// picture from.
class XELArchiveMemoryStream : public XELArchiveStream {
 public:
  std::int64_t Position() const override { return position_; }
  void Write(const void* data, std::int32_t length) override;
  void SetSize(std::int64_t size) override;
  void Seek(std::int64_t position) { position_ = position; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};
