/*
 * Turns stored member names into output paths, gives error codes their wording and implements the
 * in-memory target of an extraction. A path is made by cutting the name to its last component and
 * joining that to the slash-ended folder; an empty string at either stage means refusal and is
 * passed on as an empty path. The memory stream pairs a byte vector with a write position, so a
 * caller can note the position, write, and later cut back to it.
 */
#include "XEL_Archive.h"

#include <algorithm>
#include <cstring>

#include "core/XEL_Timing.h"

const char* XELArchiveErrorText(XELArchiveError error) {
  switch (error) {
    case XELArchiveError::None:
      return "no error";
    case XELArchiveError::NotOpen:
      return "the archive is not open";
    case XELArchiveError::CannotOpen:
      return "the archive cannot be opened";
    case XELArchiveError::EndOfArchive:
      return "end of the archive";
    case XELArchiveError::BadHeader:
      return "a header is damaged or reaches past the end of the archive";
    case XELArchiveError::BadLocalHeader:
      return "the central directory points at no local header";
    case XELArchiveError::ReadError:
      return "the archive cannot be read";
    case XELArchiveError::DataDescriptor:
      return "the member's sizes are only in a data descriptor";
    case XELArchiveError::Encrypted:
      return "the member is encrypted";
    case XELArchiveError::UnsupportedMethod:
      return "the member's compression method is not supported";
    case XELArchiveError::TooLarge:
      return "the member's declared size is too large";
    case XELArchiveError::CorruptData:
      return "the member's compressed data is damaged";
    case XELArchiveError::SizeMismatch:
      return "the member's data does not have its declared size";
    case XELArchiveError::ChecksumMismatch:
      return "the member's checksum does not match";
    case XELArchiveError::NoFileName:
      return "the member has no file name";
    case XELArchiveError::NoFolder:
      return "no extraction folder was given";
    case XELArchiveError::CannotCreate:
      return "the output file cannot be created";
    case XELArchiveError::NotRegular:
      return "the member is a link or another entry that is not a plain file";
    case XELArchiveError::UnsupportedHeaderLevel:
      return "the header is in a layout (level) the reader does not read";
    case XELArchiveError::MissingVolume:
      return "the next volume of the set is missing";
    case XELArchiveError::Stopped:
      return "the read was stopped (time or memory budget, or Cancel)";
  }
  // Reached only by a value outside the enumerators, since every case above returns; leaving out a
  // default lets compilers warn about an unhandled new one.
  return "unknown error";
}

XELWideString XELArchiveFolder(const XELWideString& folder) {
  // Applying this twice is harmless: "/out" becomes "/out/", which then stays as it is.
  if (folder.IsEmpty() || folder[folder.Length() - 1] == u'/') return folder;
  std::u16string text(folder.View());
  text += u'/';
  return XELWideString(text);
}

XELWideString XELArchiveNameFromOem(const char* bytes, std::int32_t count) {
  // The count bounds the read, so the bytes need no terminating NUL.
  if (bytes == nullptr || count < 1) return {};
  return XELWideString::FromAnsiString(XELOemToAnsi(std::string(bytes, static_cast<std::size_t>(count))));
}

XELWideString XELArchiveMemberFileName(const XELWideString& name) {
  std::u16string_view view = name.View();
  // The last separator of any kind wins: "a/b\c.jpg" gives "c.jpg", and "a/b/" gives an empty
  // name.
  std::size_t cut = view.find_last_of(u"/\\:");
  std::u16string_view file = cut == std::u16string_view::npos ? view : view.substr(cut + 1);
  if (file.empty() || file == u"." || file == u"..") return {};
  return XELWideString(file);
}

XELWideString XELArchiveOutputPath(const XELWideString& folder, const XELWideString& name) {
  XELWideString file = XELArchiveMemberFileName(name);
  if (folder.IsEmpty() || file.IsEmpty()) return {};
  std::u16string path(XELArchiveFolder(folder).View());
  path += file.View();
  return XELWideString(path);
}

void XELArchiveMemoryStream::Write(const void* data, std::int32_t length) {
  if (length < 1) return;
  // Writing overwrites from the position and grows the vector only past its end: with 10 bytes and
  // position 6, 3 more bytes keep the size at 10, while 8 make it 14.
  std::size_t end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(length);
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, data, static_cast<std::size_t>(length));
  position_ = static_cast<std::int64_t>(end);
}

void XELArchiveMemoryStream::SetSize(std::int64_t size) {
  bytes_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  // Pulls the position back after a cut; otherwise the next Write would leave a gap of zero bytes
  // before its data.
  position_ = std::min<std::int64_t>(position_, static_cast<std::int64_t>(bytes_.size()));
}
