// The streams of a new book besides its text (see XEL_BuildStreams.h).
#include "XEL_BuildStreams.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "XEL_BookObject.h"
#include "XEL_BookStreams.h"
#include "XEL_BookWrite.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryFile.h"
#include "XEL_Options.h"

namespace {

// Appends the low bytes of the value, lowest first, and drops the bits above them: 0x1234 in two
// bytes gives 34 12.
void PutLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// Writes a block of any size in pieces that fit the 32-bit count of a write.
void WriteBlock(XELContainerOpenedFile& f, const std::uint8_t* data, std::int64_t size, std::int64_t at) {
  constexpr std::int64_t kPiece = std::int64_t{1} << 30;
  // A size of zero leaves the loop at once, so an empty picture table writes nothing here. A block
  // of 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB, each at its own offset.
  for (std::int64_t done = 0; done < size; done += kPiece) {
    std::int64_t n = std::min(kPiece, size - done);
    f.Write(data + done, static_cast<std::int32_t>(n), at + done);
  }
}

std::string Digits(std::int64_t value) {
  return std::to_string(value);
}

// The local date-time (days since 30 December 1899) of a time_t, through the
// same conversion as file times.
double LocalDateTime(std::time_t t) {
  // File times count 100-nanosecond ticks from 1601 and time_t counts seconds from 1970, hence the
  // added seconds between the two epochs before scaling.
  std::uint64_t fileTime = (static_cast<std::uint64_t>(t) + 11644473600ull) * 10000000ull;
  return XELFileTimeToDateTime(1, static_cast<std::uint32_t>(fileTime), static_cast<std::uint32_t>(fileTime >> 32));
}

}  // namespace

XELBuildStreamScope::XELBuildStreamScope(XELBookWriter& out, std::u16string_view name, std::uint8_t level)
    : out_(out), f_(out.CreateStream(name, level)) {}

XELBuildStreamScope::~XELBuildStreamScope() {
  if (f_ == nullptr) return;
  // A destructor that lets an exception out while another is in flight ends the program, so a
  // failing close is swallowed here. Close reports it on the normal path.
  try {
    out_.Container().CloseFile(f_);
  } catch (...) {
    // Already leaving on an error; the book file goes with it.
  }
}

void XELBuildStreamScope::Close() {
  XELContainerOpenedFile* f = f_;
  // Cleared before the container is called: if CloseFile throws, the destructor finds null and
  // does not close the stream a second time. The scope gives no access to the stream afterwards.
  f_ = nullptr;
  out_.Container().CloseFile(f);
}

// The list is taken by value, so sorting it leaves the caller's order alone. The name and data
// pointers still refer to the caller's memory, which must live until the return.
void XELBuildWriteImages(XELBookWriter& out, std::vector<XELBuildPicture> pictures,
                         const std::function<void(std::int64_t, std::int64_t)>& progress) {
  // The table and the data blocks are both written in this order. Entries store sizes but no
  // offsets, so a block is found by adding the sizes before it.
  std::sort(pictures.begin(), pictures.end(),
            [](const XELBuildPicture& a, const XELBuildPicture& b) { return a.number < b.number; });
  XELBuildStreamScope f(out, kStreamImages, out.Level());
  f->WriteDWord(static_cast<std::uint32_t>(pictures.size()), 0);
  // A placeholder: the data offset depends on the lengths of the names and is filled in once the
  // table is built.
  f->WriteDWord(0, 4);
  // The table is small next to the data: gathered, then written at once.
  std::vector<std::uint8_t> table;
  const auto total = static_cast<std::int64_t>(pictures.size());
  for (std::int64_t i = 0; i < total; ++i) {
    if (progress) progress(i, total);
    const XELBuildPicture& p = pictures[static_cast<std::size_t>(i)];
    PutLE(table, static_cast<std::uint32_t>(p.width), 2);
    PutLE(table, static_cast<std::uint32_t>(p.height), 2);
    table.push_back(p.kind);
    // A picture without data, or with a size not above zero, keeps its entry with size 0. The data
    // loop below skips by the same condition, and the two must agree or later blocks shift against
    // their entries.
    PutLE(table, static_cast<std::uint32_t>(p.data != nullptr ? std::max(p.size, 0) : 0), 4);
    std::int32_t length = p.name != nullptr ? std::min(p.name->Length(), kBuildMaxPictureName) : 0;
    PutLE(table, static_cast<std::uint32_t>(length), 2);
    for (std::int32_t k = 0; k < length; ++k) PutLE(table, (*p.name)[k], 2);
  }
  // The 8 bytes are the count and this offset. One picture with a three-unit name takes 2 + 2 + 1
  // + 4 + 2 + 6 = 17 bytes, so its data starts at 25.
  const std::int64_t dataStart = 8 + static_cast<std::int64_t>(table.size());
  WriteBlock(*f, table.data(), static_cast<std::int64_t>(table.size()), 8);
  f->WriteDWord(static_cast<std::uint32_t>(dataStart), 4);
  std::int64_t at = dataStart;
  for (const XELBuildPicture& p : pictures) {
    if (p.data == nullptr || p.size <= 0) continue;
    WriteBlock(*f, p.data, p.size, at);
    at += p.size;
  }
  f.Close();
}

bool XELBuildWriteOriginal(XELBookWriter& out, const XELWideString& sourcePath) {
  win::FileSystem& fs = win::Files();
  win::FileHandle source = XELFileOpen(sourcePath, false);
  if (source == win::INVALID_HANDLE_VALUE) return false;
  // Closes the source on the early returns and on a throw alike. It is declared before the stream
  // scope, so on an error the book's stream is closed first.
  struct Closer {
    win::FileSystem& fs;
    win::FileHandle h;
    ~Closer() { fs.Close(h); }
  } closer{fs, source};
  std::int64_t size = fs.Size(source);
  if (size < 0) throw XELBookBuildError("the source file's size cannot be read");
  // Tested before the stream is created, so an empty source leaves no "Original" stream in the
  // book.
  if (size == 0) return false;
  // A small file takes a buffer of its size (one more byte, so that the
  // first read comes short and ends the copy), not a megabyte.
  const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(size + 1, kBuildCopyChunk));
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(chunk)]);
  XELBuildStreamScope f(out, kStreamOriginal, out.Level());
  std::int64_t at = 0;
  for (;;) {
    std::int64_t got = fs.Read(source, buffer.get(), chunk);
    if (got < 0) throw XELBookBuildError("the source file cannot be read");
    if (got > 0) f->Write(buffer.get(), static_cast<std::int32_t>(got), at);
    at += got;
    // A short read marks the end. A file of exactly 1 MiB fills the first read, and the second
    // returns 0 and stops the loop.
    if (got < chunk) break;
  }
  f.Close();
  return true;
}

std::int32_t XELBuildTextFormat(std::int64_t shortLines, std::int64_t longLines) {
  // Ten short lines against two long ones give 0, nine against two give 1. With no lines at all
  // the result is 0.
  return shortLines >= 5 * longLines ? 0 : 1;
}

void XELBuildCompleteOptions(XELOpt& options, std::int64_t shortLines, std::int64_t longLines,
                             std::uint8_t rightToLeft) {
  options.SetInt(kBookOptPosition, 0);
  options.SetInt(kBookOptSubPosition, 0x4000);
  const std::int32_t format = XELBuildTextFormat(shortLines, longLines);
  options.SetInt(kBuildOptScrollTextFormat, format);
  options.SetInt(kBuildOptBookTextFormat, format);
  options.SetBool(kBuildOptScrollSpaces, true);
  options.SetBool(kBuildOptBookSpaces, true);
  options.SetBool(kBuildOptScrollFontKind, true);
  options.SetBool(kBuildOptBookFontKind, true);
  options.SetBlob(kBuildOptRightToLeft, &rightToLeft, 1);
}

std::string XELBuildNowText() {
  return XELFormatPubInfoDate(LocalDateTime(std::time(nullptr)));
}

void XELBuildPubInfo(XELOpt& record, const XELBuildRecordInput& input) {
  if (!input.documentName.IsEmpty()) record.SetText(kPubInfoFileName, input.documentName);
  std::int64_t size = input.fileSize;
  double date = input.fileDate;
  if (!input.sourcePath.IsEmpty()) {
    std::uint32_t v[6] = {};
    if (XELGetFileInfo(input.sourcePath, v[0], v[1], v[2], v[3], v[4], v[5]) != 0) {
      // The size arrives as two 32-bit halves, low one first: 5 and 1 make 4294967301.
      size = static_cast<std::int64_t>(std::uint64_t{v[0]} | std::uint64_t{v[1]} << 32);
      date = XELFileTimeToDateTime(1, v[4], v[5]);
    } else {
      // When the file cannot be queried, the date becomes unknown and is stored below as empty
      // text, while the size stays the one the caller passed.
      date = 0;
    }
  }
  record.SetAnsiString(kPubInfoFileSizeText, Digits(size));
  record.SetAnsiString(kPubInfoLetterCount, Digits(input.letters));
  record.SetAnsiString(kPubInfoSourceDate, date != 0 ? XELFormatPubInfoDate(date) : std::string());
  record.SetAnsiString(kPubInfoImportDate, input.now);
  record.SetAnsiString(kPubInfoLastAccess, input.now);
  record.SetInt(kPubInfoCompression, input.level);
  record.SetInt(kBuildPubInfoVersion, kBuildPubInfoVersionValue);
  record.SetBool(kPubInfoRightToLeft, input.rightToLeftMode);
  record.SetInt(kPubInfoHasOriginal, input.hasOriginal ? 1 : 0);
  // Set for 1023 letters but not for 1024; a longer book's record is not given the option here.
  if (input.letters < kBuildShortBookLetters) record.SetBool(kPubInfoNoAuthorTitle, true);
}

void XELBuildDecideText(XELWideString& current, bool currentWins, const XELWideString& detected) {
  // An empty detected text never erases the job's text: in this branch it could only fill an empty
  // one, and the other branch ignores it.
  if (currentWins) {
    if (current.IsEmpty()) current = detected;
  } else if (!detected.IsEmpty()) {
    current = detected;
  }
}
