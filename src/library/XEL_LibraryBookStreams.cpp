// What a book record reads from and writes to its open container: option
// records of its streams, the first "PubInfo" record, and the plain text of
// its first paragraphs for the library's preview lines.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "XELKeys.h"
#include "XELStringUtils.h"
#include "XEL_BookObject.h"
#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_Options.h"
#include "XEL_TextAtom.h"

namespace {

// Many paragraphs are read so that enough non-empty ones turn up: up to 300 are fetched, while at
// most 16 of them end up as preview lines.
constexpr std::int32_t kPreviewParagraphs = 300;
constexpr std::int32_t kPreviewParagraphLength = 256;
constexpr std::int32_t kPreviewLines = 16;
constexpr std::uint32_t kPreviewBytes = 2048;
constexpr std::uint8_t kPubInfoLevel = 9;

// Ids 0-5: the book file's size and times, as the record keeps them.
bool StoreFileInfo(XELOpt& record, const XELWideString& path) {
  std::uint32_t v[6] = {};
  // A failed lookup leaves the record untouched, so ids 0 to 5 are replaced together or not at
  // all.
  if (XELGetFileInfo(path, v[0], v[1], v[2], v[3], v[4], v[5]) == 0) return false;
  for (std::uint32_t id = 0; id < 6; ++id) record.SetUInt(id, v[id]);
  return true;
}

// "yyyy-mm-dd  hh':'nn':'ss" of a date-time (days since 30 December 1899).
std::string FormatDateTime(double value) {
  // Infinite, not-a-number and very large values give an empty string, which also keeps the cast
  // to a 64-bit integer below well defined.
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return {};
  double dayPart = std::trunc(value);
  auto days = static_cast<std::int64_t>(dayPart);
  // The fraction counts forward from midnight even for negative values: -1.25 is day -1 at 06:00,
  // because only the distance from the whole part is used.
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - dayPart) * 86400000.0));
  // Rounding can reach a full day, which would print as 24:00:00; the clamp keeps the same date
  // and prints 23:59:59.
  if (ms >= 86400000) ms = 86399999;
  // Civil date from days since 1970-01-01 (30 December 1899 is day -25569).
  std::int64_t z = days - 25569 + 719468;
  // An era is 400 years, or 146097 days. Subtracting 146096 first makes the division round down
  // for negative day numbers too, so the day within the era is never negative.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March as 0, which puts the leap day at the end of the counted year.
  // Value 25569 gives z = 719468, era 4, yoe 369, doy 306 and mp 10, which comes out as 1 January
  // 1970.
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next civil year.
  std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld  %02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60));
  return buffer;
}

}  // namespace

// The percent read of a position in a text of `size` bytes, rounded half up,
// in 64 bits (a 32-bit product overflows past 21 million positions).
std::int32_t XELPercentRead(std::int64_t position, std::uint64_t size) {
  // An empty text or an all-ones size counts as one byte: the division stays valid, position 0
  // gives 0 and any later position ends up clamped to 100.
  if (size == 0 || size == ~std::uint64_t{0}) size = 1;
  long double percent = std::floor(static_cast<long double>(position) * 100.0L / static_cast<long double>(size) + 0.5L);
  return static_cast<std::int32_t>(std::clamp<long double>(percent, 0.0L, 100.0L));
}

std::string XELFormatPubInfoDate(double value) {
  return FormatDateTime(value);
}

// Both statics are built on the first call and live until the program ends, so later calls do no
// work. OpenContainer calls this before it passes the key table to the container.
void XELPinBookKeys() {
  static const XELCrypt books = [] {
    XELCrypt c;
    c.SetSeedArray(XELKeys::BookKeyTable());
    return c;
  }();
  static const XELCrypt digest = XELKeys::Crypt(XELKeyId::ContainerDigest);
}

// Needs a reference that has opened the container. Null has two meanings: the stream is simply not
// there and the record stays as it was, or reading failed and the book is now marked missing.
// LoadRecordFromBook answers null by trying WritePubInfo.
std::unique_ptr<XELOpt> XELLibraryFile::ReadStreamRecord(const std::u16string& folder, const std::u16string& name) {
  if (missing || container == nullptr || securityContext == nullptr ||
      (collection != nullptr && collection->kind == XELLibraryCollection::kOutsideIndex))
    return nullptr;
  try {
    if (!container->FileExists(name, folder)) return nullptr;
    auto tree = std::make_unique<XELOpt>();
    {
      XELContainerOpenedFile* f = container->OpenFile(name, folder, securityContext);
      try {
        XELOpt::ReadFromContainer(*tree, *f, 0);
      } catch (...) {
        // The stream has to be closed before the exception reaches the outer handler, because
        // marking the book missing there closes the container.
        container->CloseFile(f);
        throw;
      }
      container->CloseFile(f);
    }
    container->Flush();
    // Size and times of the file as it is now replace whatever the stream held under ids 0 to 5.
    StoreFileInfo(*tree, XELWideString(std::u16string_view(container->HostName())));
    return tree;
  } catch (...) {
    SetMissing(true);
    return nullptr;
  }
}

// Builds the record from the book's own options and stores it in the book, so it runs only for a
// writable book of the main collection. The file changes between BeginUpdate and EndUpdate, and
// either call may leave the book marked missing, hence the check after each.
std::unique_ptr<XELOpt> XELLibraryFile::WritePubInfo() {
  if (missing || container == nullptr || securityContext == nullptr || collection == nullptr ||
      collection->kind != XELLibraryCollection::kMain || !IsWritable())
    return nullptr;
  BeginUpdate(true);
  if (missing) return nullptr;
  auto record = std::make_unique<XELOpt>();
  try {
    XELOpt options;
    {
      XELScopedStream f(*container, container->OpenFile(kStreamOptions, kBookRootFolder, securityContext));
      XELOpt::ReadFromContainer(options, *f, 0);
    }
    // Set by an author or a title only; the text copied to the file name id does not count, so a
    // book having just that still gets preview lines.
    bool named = false;
    auto copyText = [&](std::uint32_t to, std::uint32_t from) {
      XELWideString text = options.GetText(from, XELWideString());
      if (text.IsEmpty()) return false;
      record->SetText(to, text);
      return true;
    };
    named |= copyText(kPubInfoAuthor, kBookOptAuthor);
    named |= copyText(kPubInfoTitle, kBookOptTitle);
    copyText(kPubInfoFileName, kBookOptAuthorAlt);
    std::string size = options.GetAnsiString(kBookOptFileSize, std::string());
    if (!size.empty()) record->SetAnsiString(kPubInfoFileSizeText, size);
    double imported = options.GetDouble(kBookOptImportDate, 0);
    if (imported != 0) record->SetAnsiString(kPubInfoLastAccess, FormatDateTime(imported));
    // This version keeps the position as a 64-bit value (id 25); books of
    // older versions have only the 32-bit one (id 1).
    const std::int64_t at = XELBookReadingPosition(options);
    std::int32_t percent = XELPercentRead(at, container->FileSize(kStreamText, kBookRootFolder));
    // A zero percent is left out, so a missing id stands for an unread book.
    if (percent != 0) record->SetInt(kPubInfoPercent, percent);
    record->SetInt(kPubInfoCompression, XELBookCompressionLevel(options.GetInt(kBookOptCompression, 1)));

    if (!named) {
      std::unique_ptr<XELOpt> preview = ReadFirstParagraphs(kPreviewParagraphs, kPreviewParagraphLength);
      if (preview != nullptr) {
        XELOpt* lines = record->FindOrAdd(kPubInfoPreviewLines);
        std::uint32_t bytes = 0;
        std::uint32_t n = 0;
        for (XELOpt* line = preview->FirstChild(); line != nullptr; line = preview->NextChild(line)) {
          // Both limits are tested before a line is added, so the last line may pass the byte
          // limit: with 2000 counted, a line of 300 is still taken and the total becomes 2300.
          // Empty lines use up no id, which keeps the stored ids consecutive.
          if (n >= kPreviewLines || bytes >= kPreviewBytes) break;
          if (line->ValueLength() == 0) continue;
          lines->SetText(n++, line->AsText());
          bytes += line->ValueLength();
        }
      }
    }
    {
      XELScopedStream f(*container,
                        container->CreateFile(kStreamPubInfo, kBookRootFolder, kPubInfoLevel, securityContext));
      XELOpt::WriteToContainer(*record, *f, 0);
      f.Close();
    }
    container->Flush();
    EndUpdate();
  } catch (...) {
    // Marking the record missing also drops the reference of the change.
    SetMissing(true);
    return nullptr;
  }
  if (missing) return nullptr;
  // Taken after EndUpdate because the write itself changes the file. These values go into the
  // returned record only, not into the stream just written.
  StoreFileInfo(*record, path);
  return record;
}

// Joins the text atoms between start and end with single spaces, stopping at the first paragraph
// end, and drops one leading tab from each atom.
XELWideString XELLibraryFile::ReadParagraphText(XELContainerOpenedFile& text, std::int32_t maximumLength,
                                                std::uint64_t end, std::uint64_t start) {
  XELTextAtomRead reader(&text, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end));
  const char16_t* table = library != nullptr ? library->lookAlikeTable.get() : nullptr;
  std::u16string result;
  for (;;) {
    std::int32_t kind = reader.Next(false);
    if (kind == kAtomNone || kind == kAtomParagraphEnd) break;
    if (kind != kAtomText) continue;
    XELWideString words = std::move(reader.text);
    if (words.Length() > 0 && words[0] == u'\t') words = XELWideString::Copy(words, 1, words.Length() - 1);
    if (table != nullptr) words = XELFoldLookAlikes(table, words);
    if (!result.empty()) result += u' ';
    result += words.View();
    // The length is tested after a whole atom is appended, so words are never cut and the result
    // may exceed the maximum. A maximum of zero or less stops after the first text atom.
    if (result.size() >= static_cast<std::size_t>(std::max(maximumLength, 0))) {
      result += u" ...";
      break;
    }
  }
  return XELWideString(result);
}

// Has no handler of its own: a stream that fails to open or read throws to the caller, and
// WritePubInfo then marks the book missing.
std::unique_ptr<XELOpt> XELLibraryFile::ReadFirstParagraphs(std::int32_t count, std::int32_t maximumLength) {
  if (container == nullptr || securityContext == nullptr) return nullptr;
  XELLibraryBusy busy(library);
  XELScopedStream text(*container, container->OpenFile(kStreamText, kBookRootFolder, securityContext));
  XELScopedStream lines(*container, container->OpenFile(kStreamIndexRaw, kBookRootFolder, securityContext));
  std::int64_t n = std::min<std::int64_t>(std::max(count, 0), static_cast<std::int64_t>(lines->Size() / 4));
  auto record = std::make_unique<XELOpt>();
  const XELWideString blank(std::u16string_view(u" "));
  std::uint64_t start = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    // The index holds a 4-byte length per paragraph, not an offset, so positions are running sums:
    // lengths 10 and 25 give the ranges 0 to 10 and 10 to 35.
    std::uint64_t end = start + lines->ReadDWord(4 * i);
    XELWideString line = ReadParagraphText(*text, maximumLength, end, start);
    line = XELReplaceCharWithString(line, u'\u00A0', blank);
    record->FindOrAdd(static_cast<std::uint32_t>(i))->SetTextValue(line);
    start = end;
  }
  return record;
}
