// The streams of a new book that do not depend on how the markup engine
// keeps its items: the picture table ("Images"), the copy of the source file
// ("Original"), the book's first option record ("Options") and its first
// library record ("PubInfo"). The book builder fills them from the engine's
// results; they are apart so that each layout can be checked on its own.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "XELWideString.h"

class XELBookWriter;
class XELContainerOpenedFile;
class XELOpt;

// A new stream of the book that goes back to the container however the
// scope is left; Close on the normal path lets a failing close reach the
// caller.
class XELBuildStreamScope {
 public:
  XELBuildStreamScope(XELBookWriter& out, std::u16string_view name, std::uint8_t level);
  ~XELBuildStreamScope();
  XELBuildStreamScope(const XELBuildStreamScope&) = delete;
  XELBuildStreamScope& operator=(const XELBuildStreamScope&) = delete;
  XELContainerOpenedFile* operator->() const { return f_; }
  XELContainerOpenedFile& operator*() const { return *f_; }
  XELContainerOpenedFile* Get() const { return f_; }
  void Close();

 private:
  XELBookWriter& out_;
  XELContainerOpenedFile* f_;
};

// An I/O failure of the builder outside the container engine (the source
// file of the "Original" copy could not be read to its end).
class XELBookBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ids of the book's option record that a new book gets.
enum XELBuildOptionId : std::uint32_t {
  kBuildOptScrollTextFormat = 263,  // 0 reformat, 1 as the original lines
  kBuildOptScrollFontKind = 264,    // 1 proportional
  kBuildOptScrollSpaces = 285,      // 1 spaces as in the original
  kBuildOptBookSpaces = 286,
  kBuildOptRightToLeft = 292,
  kBuildOptBookTextFormat = 1287,
  kBuildOptBookFontKind = 1288,
  kBuildOptHeadings = 2306,  // child id = paragraph number, value = pieces before the heading's end
};

// Ids of the library record that only a new book gets.
inline constexpr std::uint32_t kBuildPubInfoVersion = 6;  // value 965
inline constexpr std::int32_t kBuildPubInfoVersionValue = 965;

// A book with fewer letters is "short" (flag 80) and gets no preview lines.
inline constexpr std::int64_t kBuildShortBookLetters = 1024;
// Picture names are stored with a 16-bit length.
inline constexpr std::int32_t kBuildMaxPictureName = 65534;
// The "Original" copy goes through one buffer of this size.
inline constexpr std::int32_t kBuildCopyChunk = 1 << 20;
// "PubInfo" is packed at the highest level whatever the book's level.
inline constexpr std::uint8_t kBuildPubInfoLevel = 9;

// One numbered picture as the "Images" stream stores it.
struct XELBuildPicture {
  std::int32_t number = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t kind = 0;
  const std::uint8_t* data = nullptr;
  std::int32_t size = 0;
  const XELWideString* name = nullptr;  // may be null
};

// Writes "Images": count, offset of the data area, one entry per picture in
// number order, then the data blocks. `progress` sees (done, total) per entry.
void XELBuildWriteImages(XELBookWriter& out, std::vector<XELBuildPicture> pictures,
                         const std::function<void(std::int64_t, std::int64_t)>& progress);

// Copies the file into "Original" through a 1 MiB buffer. False (no stream)
// when the file does not open or is empty; a read error part-way throws
// XELBookBuildError, since a cut copy would pass for the whole source.
bool XELBuildWriteOriginal(XELBookWriter& out, const XELWideString& sourcePath);

// Scroll- and book-mode text format of a new book: reformatted (0) when the
// short lines are at least five times the long ones, else as the original (1).
std::int32_t XELBuildTextFormat(std::int64_t shortLines, std::int64_t longLines);

// The settings a new book starts with (the heading node is filled by the
// builder's walk and kept as it is).
void XELBuildCompleteOptions(XELOpt& options, std::int64_t shortLines, std::int64_t longLines,
                             std::uint8_t rightToLeft);

// "yyyy-mm-dd  hh:nn:ss" of the current local time.
std::string XELBuildNowText();

// What the library record of a new book is made from.
struct XELBuildRecordInput {
  XELWideString sourcePath;    // empty for a document from memory
  XELWideString documentName;  // id 32 when not empty
  std::int64_t fileSize = 0;   // used without a source path
  double fileDate = 0;         // used without a source path; 0 unknown
  std::int64_t letters = 0;
  std::uint8_t level = 1;
  bool rightToLeftMode = false;  // the import window's text runs right to left
  bool hasOriginal = false;
  std::string now;  // the import time as text
};
// Fills the "PubInfo" record except the preview lines (id 96), which come
// from the item walk.
void XELBuildPubInfo(XELOpt& record, const XELBuildRecordInput& input);

// The import job's author or title after the document was read: the job's
// text stays when its "wins" flag is set (and is only filled when empty);
// otherwise a detected text replaces it.
void XELBuildDecideText(XELWideString& current, bool currentWins, const XELWideString& detected);
