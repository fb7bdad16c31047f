/*
 * Changes a book's reading state in two phases: ReadBook copies the text size and options out and
 * closes the book, then WriteBook makes one edit of the file. The record's fields are set between
 * the two, so that the save picks them up.
 */
#include "XEL_LibraryReadState.h"

#include <algorithm>
#include <cmath>

#include "XEL_BookObject.h"
#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"

namespace {

bool InMainCollection(const XELLibraryFile& book) {
  return book.collection != nullptr && book.collection->kind == XELLibraryCollection::kMain;
}

// Opens the book to read its text size and options, and closes it again.
bool ReadBook(XELLibraryFile& book, std::uint64_t& textSize, XELOpt& options) {
  XELBookObject object;
  if (object.Open(book)) {
    book.SetMissing(true);
    return false;
  }
  textSize = object.textSize;
  options.Assign(object.options);
  object.Close();
  return true;
}

// One edit of the book file: the options stream when given, then the record.
bool WriteBook(XELLibraryFile& book, XELOpt* options) {
  book.BeginUpdate(true);
  // A failed BeginUpdate shows only in the missing flag, so it is tested before the container is
  // used.
  if (book.missing) return false;
  try {
    if (options != nullptr) {
      auto level = static_cast<std::uint8_t>(XELBookCompressionLevel(options->GetInt(kBookOptCompression, 1)));
      XELContainer& c = *book.container;
      XELScopedStream s(c, c.CreateFile(kStreamOptions, kBookRootFolder, level, book.securityContext));
      XELOpt::WriteToContainer(*options, *s, 0);
      s.Close();
    }
    book.SavePubInfo();
  } catch (...) {
    book.SetMissing(true);
    return false;
  }
  if (book.missing) return false;
  book.EndUpdate();
  return !book.missing;
}

}  // namespace

std::int64_t XELPositionAtPercent(std::uint64_t size, double percent) {
  const long double p = std::clamp(static_cast<long double>(percent), 0.0L, 100.0L);
  // Must come before size - 1, which would wrap around for an unsigned zero.
  if (size == 0) return 0;
  // For 1000 bytes at 50 percent, 999 * 50 * 0.01 = 499.5 gives 499.
  return static_cast<std::int64_t>(std::floor(static_cast<long double>(size - 1) * p * 0.01L));
}

bool XELSetStoredPercent(XELLibraryFile& book, double percent) {
  if (!InMainCollection(book)) return false;
  percent = std::clamp(percent, 0.0, 100.0);
  std::uint64_t size = 0;
  XELOpt options;
  if (!ReadBook(book, size, options)) return false;
  options.SetInt64(kBookOptPosition, XELPositionAtPercent(size, percent));
  // The record gets a whole number, 12.5 becoming 13, while the position above uses the unrounded
  // percent.
  book.SetPercent(static_cast<std::int32_t>(std::floor(percent + 0.5)));
  return WriteBook(book, &options);
}

bool XELResetStoredReadTime(XELLibraryFile& book) {
  if (!InMainCollection(book)) return false;
  std::uint64_t size = 0;
  XELOpt options;
  // Size and options go unused here; the call proves that the book opens.
  if (!ReadBook(book, size, options)) return false;
  book.SetReadTime(std::string());
  // Null leaves the options stream, and with it the reading position, unwritten.
  return WriteBook(book, nullptr);
}
