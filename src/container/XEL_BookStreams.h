// The named streams of a book container and the ids of the book's own option
// record (its "Options" stream), shared by every reader and writer of books.
// Every stream lives in the root folder (the empty name) and is secured with
// the book's one security object.
#pragma once
#include <cstdint>
#include <string_view>

inline constexpr std::u16string_view kBookRootFolder = u"";
inline constexpr std::u16string_view kStreamText = u"Text";          // text atoms
inline constexpr std::u16string_view kStreamIndex = u"Index";        // u32 length per formatted paragraph
inline constexpr std::u16string_view kStreamIndexRaw = u"IndexRaw";  // u32 length per line of the original
inline constexpr std::u16string_view kStreamOptions = u"Options";    // the book's option tree
inline constexpr std::u16string_view kStreamPubInfo = u"PubInfo";    // the library record
inline constexpr std::u16string_view kStreamImages = u"Images";      // pictures; absent without pictures
inline constexpr std::u16string_view kStreamOriginal = u"Original";  // the imported source file

// A book file starts with these 16 bytes (no terminator).
inline constexpr std::string_view kBookSignature = "XELContainer 1.0";

// Ids of the book's option record.
enum XELBookOptionId : std::uint32_t {
  kBookOptPositionOld = 1,  // 32-bit text position of older versions, used only without id 25
  kBookOptSubPosition = 2,  // the current line's top, 16.16 fraction of the layout height
  kBookOptAuthorAlt = 8,
  kBookOptPosition = 25,  // the reading position, signed 64-bit
  kBookOptAuthor = 48,
  kBookOptTitle = 49,
  kBookOptFileSize = 50,    // 8-bit text
  kBookOptImportDate = 51,  // date-time (double)
  kBookOptGoToPages = 98,
  kBookOptGoToPageSize = 103,
  kBookOptGoToMode = 104,
  kBookOptCompression = 281,  // level used when the stream is rewritten, default 1
  kBookOptBookmarks = 2048,   // children 0, 1, 2 ...: 32-bit position, then the UTF-16 caption
  kBookOptEdits = 2049,       // edited paragraphs by line number, as text atoms
};

// The compression level of a book's streams as stored under id 281: a value
// outside bzip2's 0-9 (a damaged or foreign "Options" stream) means the
// default, 1, so that the book can still be written.
inline std::int32_t XELBookCompressionLevel(std::int64_t stored) {
  return stored >= 0 && stored <= 9 ? static_cast<std::int32_t>(stored) : 1;
}
