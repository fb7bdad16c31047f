/*
 * Fills a library collection from a zipped catalogue of book lists without opening the books
 * themselves. Loading walks the members of the catalogue, takes each ".inp" list whose book
 * archive exists, and extracts it to memory. The list is then decoded from UTF-8 and cut into
 * lines and fields, and each usable line becomes a record from which a library book is built.
 * Limits derived from the memory budget bound the size of a list and the number of records. A load
 * is all or nothing: running out of room or an exception removes every book it added.
 */
#include "XEL_MyHomeLib.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "XELMem.h"
#include "XELParse.h"
#include "XELStringUtils.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_MarkupTables.h"
#include "XEL_MemoryBudget.h"
#include "XEL_Options.h"
#include "XEL_ZIP.h"

namespace {

// A single unit, U+0004, that closes a field. There is no escape for it, so a field cannot contain
// it.
constexpr char16_t kFieldEnd = u'\x0004';

// Expects a code point of at most 0x10FFFF, which DecodeOne guarantees. Above 0xFFFF it writes a
// surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
void AppendCodePoint(std::u16string& out, std::uint32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The length of the well-formed sequence at p and its code point; 0 when the
// bytes there start no well-formed sequence.
int DecodeOne(const std::uint8_t* p, std::int64_t available, std::uint32_t& c) {
  // Needs at least one available byte. The lead byte fixes the length, the payload bits and the
  // smallest value that length may encode.
  const std::uint8_t b = p[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  int length;
  std::uint32_t minimum;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    c = b & 0x1F;
    minimum = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    c = b & 0x0F;
    minimum = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    c = b & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end when the text stops inside
  // a sequence.
  if (available < length) return 0;
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Refuses overlong forms, surrogates and values beyond Unicode: E0 80 80 decodes to 0, below the
  // minimum of 0x800, and F4 90 80 80 to 0x110000.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

std::u16string Collapsed(std::u16string_view text) {
  return std::u16string(XELTrim(XELCollapseSpaces(XELWideString(text))).View());
}

std::string Two(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

std::int64_t XELMyHomeLibMemoryBudget() {
  return XELMemoryBudget();
}

std::int64_t XELMyHomeLibMaxRecords() {
  // Capped at INT32_MAX because the number of books made is returned as a 32-bit count.
  return std::min<std::int64_t>(XELMyHomeLibMemoryBudget() / kMyHomeLibRecordBytes, INT32_MAX);
}

std::int64_t XELMyHomeLibMaxListSize() {
  return XELMyHomeLibMemoryBudget() / kMyHomeLibListBytesPerByte;
}

// Files one list and returns the number of books made. Lines that give no record are passed over
// and do not count towards maxRecords.
std::int32_t XELAddMyHomeLibList(XELLibraryCollection& collection, const XELWideString& archive,
                                 const std::uint8_t* bytes, std::int64_t count, std::int64_t maxRecords, bool* full) {
  if (full != nullptr) *full = false;
  XELLibraryBusy busy(collection.library);
  // The whole list is filed before anything reads the trees.
  XELLibraryBulkFiling bulk(*collection.library);
  const XELWideString text = XELMyHomeLibDecodeUtf8(bytes, count);
  // Both objects serve every line: the split overwrites all fields and XELMyHomeLibRecord clears
  // the record first, so nothing carries over from the line before.
  XELOpt record;
  XELMyHomeLibFields fields;
  std::int32_t made = 0;
  const std::u16string_view all = text.View();
  std::size_t p = 0;
  while (p < all.size()) {
    if (all[p] == u'\n' || all[p] == u'\r') {
      ++p;
      continue;
    }
    std::size_t end = all.find_first_of(u"\r\n", p);
    if (end == std::u16string_view::npos) end = all.size();
    XELSplitMyHomeLibLine(all.substr(p, end - p), fields);
    if (XELMyHomeLibRecord(archive, fields, record)) {
      // Tested only when another usable record is at hand, so a list with exactly maxRecords
      // records is not full. With a limit of 2, it is the third usable line that sets the flag.
      if (made >= maxRecords) {
        if (full != nullptr) *full = true;
        break;
      }
      // The pointer is not kept here: the book joins the library's own list, through which
      // XELLoadMyHomeLibCatalog finds it again if the load has to be undone.
      new XELLibraryFile(*collection.library, &record, &collection, std::string(), XELWideString());
      ++made;
    }
    p = end;
  }
  return made;
}

// Never fails: E2 82 41 becomes U+FFFD followed by "A".
XELWideString XELMyHomeLibDecodeUtf8(const std::uint8_t* bytes, std::int64_t count) {
  std::u16string out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  if (count > 0) out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count;) {
    std::uint32_t c = 0;
    const int k = DecodeOne(bytes + i, count - i, c);
    if (k == 0) {
      out.push_back(u'\uFFFD');
      ++i;
      // The continuation bytes of a broken sequence count as one fault.
      while (i < count && (bytes[i] & 0xC0) == 0x80) ++i;
      continue;
    }
    i += k;
    // NUL and the byte order mark U+FEFF are dropped wherever they stand, not only at the start.
    if (c != 0 && c != 0xFEFF) AppendCodePoint(out, c);
  }
  return XELWideString(out);
}

// Authors are separated by ":", and within one author the surname comes before the first ",". "Van
// Dorn,Ann,B:" becomes "&Van &Dorn Ann B"; further authors follow on lines of their own.
XELWideString XELConvertMyHomeLibAuthors(std::u16string_view field) {
  std::u16string result;
  std::size_t p = 0;
  while (p < field.size()) {
    if (field[p] == u':') {
      ++p;
      continue;
    }
    std::size_t end = field.find_first_of(u":,", p);
    if (end == std::u16string_view::npos) end = field.size();
    std::u16string surname = Collapsed(field.substr(p, end - p));
    // Every word of the surname gets its own "&". The spaces are collapsed beforehand, as a double
    // space would leave an "&" with no word behind it.
    if (!surname.empty()) surname = XELReplaceCharWithStringW(u"&" + surname, u' ', u" &");
    p = end;
    // The search starts at the comma that ended the surname, or at the ":" itself when the author
    // has no other names, which leaves the names empty.
    std::size_t namesEnd = field.find(u':', p);
    if (namesEnd == std::u16string_view::npos) namesEnd = field.size();
    std::u16string names(field.substr(p, namesEnd - p));
    for (char16_t& c : names)
      if (c == u',') c = u' ';
    names = Collapsed(names);
    p = namesEnd;
    std::u16string author = surname;
    if (!surname.empty() && !names.empty()) author += u' ';
    author += names;
    if (result.empty())
      result = author;
    else
      result += u"\r\n" + author;
  }
  return XELWideString(result);
}

// Sets every field: those missing from a short line become empty, and text after the last field is
// ignored. Two separators in a row give an empty field, so later fields keep their positions.
void XELSplitMyHomeLibLine(std::u16string_view line, XELMyHomeLibFields& fields) {
  std::size_t p = 0;
  for (auto& field : fields) {
    if (p >= line.size()) {
      field = {};
      continue;
    }
    std::size_t end = line.find(kFieldEnd, p);
    if (end == std::u16string_view::npos) {
      field = line.substr(p);
      p = line.size();
    } else {
      field = line.substr(p, end - p);
      p = end + 1;
    }
  }
}

// Returns "yyyy-mm-dd", followed by two spaces and "hh:mm:ss" when the field has a time, or an
// empty string when it has no date.
std::string XELMyHomeLibDate(std::u16string_view field) {
  if (field.empty()) return {};
  bool hasDate = false;
  bool hasTime = false;
  const double value = XELParseDateTime(XELWideString(field), hasDate, hasTime);
  if (!hasDate) return {};
  using namespace std::chrono;
  const double dayNumber = std::floor(value);
  // The whole part counts days from 30 December 1899, so 25569 is 1970-01-01. The fraction is the
  // time of day: 0.5 gives 43200 seconds, or 12:00:00.
  const year_month_day day{sys_days{1899y / December / 30} + days{static_cast<int>(dayNumber)}};
  std::string text = std::to_string(static_cast<int>(day.year())) + "-" + Two(static_cast<int>(unsigned(day.month()))) +
                     "-" + Two(static_cast<int>(unsigned(day.day())));
  if (!hasTime) return text;
  // Whole seconds, as the parser's fraction of a day rounds to them.
  auto seconds = static_cast<int>(std::lround((value - dayNumber) * 86400.0));
  // A fraction just below 1 can round up to 86400, which would print as 24:00:00.
  if (seconds >= 86400) seconds = 86399;
  return text + "  " + Two(seconds / 3600) + ":" + Two(seconds / 60 % 60) + ":" + Two(seconds % 60);
}

// For names that become part of a path. Two dots in a row are refused even inside a name, single
// dots pass, and so does an empty name, so callers test for that themselves.
bool XELMyHomeLibSafeName(std::u16string_view name) {
  return name.find_first_of(u"/\\:") == std::u16string_view::npos && name.find(u"..") == std::u16string_view::npos;
}

// Returns false, with the record left empty, when the file name or extension is missing or
// refused. Other fields are optional and are set only when they hold something.
bool XELMyHomeLibRecord(const XELWideString& archive, const XELMyHomeLibFields& fields, XELOpt& record) {
  record.ClearChildren();
  const std::u16string_view name = fields[5];
  const std::u16string_view extension = fields[9];
  if (name.empty() || extension.empty()) return false;
  if (!XELMyHomeLibSafeName(name) || !XELMyHomeLibSafeName(extension)) return false;
  // The book's source names the archive and the member in it, as in "a.zip | 12.fb2".
  std::u16string source(archive.View());
  source.append(u" | ").append(name).append(u".").append(extension);
  record.SetWideString(kPubInfoFileName, source);
  if (!fields[0].empty()) {
    const XELWideString authors = XELConvertMyHomeLibAuthors(fields[0]);
    if (!authors.IsEmpty()) record.SetText(kPubInfoAuthor, authors);
  }
  if (!fields[2].empty()) record.SetWideString(kPubInfoTitle, std::u16string(fields[2]));
  if (!fields[6].empty())
    record.SetAnsiString(kPubInfoFileSizeText, XELWideString::ToAnsiString(XELWideString(fields[6])));
  const std::u16string_view seriesName = fields[3];
  // A number of "0" means none. Series "Saga" with number "3" is stored as "Saga\3", and a number
  // without a series as "\3".
  const std::u16string_view number = fields[4] == u"0" ? std::u16string_view() : fields[4];
  if (!seriesName.empty() || !number.empty()) {
    std::u16string series(seriesName);
    if (!number.empty()) series.append(u"\\").append(number);
    record.SetWideString(kPubInfoSeries, series);
  }
  const std::string date = XELMyHomeLibDate(fields[10]);
  if (!date.empty()) record.SetAnsiString(kPubInfoSourceDate, date);
  if (!fields[11].empty()) {
    const char* language = XELLangCodeNameOfCode(fields[11]);
    // A code the language table does not know leaves the language unset.
    if (language != nullptr) record.SetText(kPubInfoLanguage, XELWideString::FromAnsiChars(language));
  }
  return true;
}

// The last dot must be followed by exactly three units; setting bit 0x20 makes the comparison
// ignore ASCII case.
bool XELMyHomeLibIsList(const XELWideString& member) {
  const std::u16string_view name = member.View();
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || name.size() - dot != 4) return false;
  return (name[dot + 1] | 0x20) == u'i' && (name[dot + 2] | 0x20) == u'n' && (name[dot + 3] | 0x20) == u'p';
}

// Drops the folder and the extension: "lists\fb2-01.inp" gives "fb2-01". A member named just
// ".inp" gives an empty base, which the loader skips.
XELWideString XELMyHomeLibListBase(const XELWideString& member) {
  const std::u16string_view name = member.View();
  const std::size_t cut = name.find_last_of(u"\\:");
  std::u16string_view base = cut == std::u16string_view::npos ? name : name.substr(cut + 1);
  const std::size_t dot = base.rfind(u'.');
  if (dot != std::u16string_view::npos) base = base.substr(0, dot);
  return XELWideString(base);
}

std::int32_t XELCountMyHomeLibLists(const XELWideString& catalogue) {
  XELZIP zip;
  std::int32_t count = 0;
  try {
    if (!zip.Open(catalogue, XELWideString())) return 0;
    for (;;) {
      std::int64_t size = 0;
      const XELWideString member = zip.GetEntry(size);
      if (member.IsEmpty()) break;
      if (XELMyHomeLibIsList(member)) ++count;
      // Each entry has to be skipped or extracted before GetEntry can move on to the next.
      zip.SkipEntry();
    }
  } catch (const std::exception&) {
    // A catalogue that fails to read counts what was seen before.
  }
  zip.Close();
  zip.ClearEntries();
  return count;
}

// Negative limits select those of the memory budget. Returns the number of books added, or 0 when
// the catalogue cannot be opened or the load was undone.
std::int32_t XELLoadMyHomeLibCatalog(XELLibraryCollection& collection, const std::function<void()>& step,
                                     std::int64_t maxRecords, std::int64_t maxListSize) {
  XELLibraryBusy busy(collection.library);
  if (maxRecords < 0) maxRecords = XELMyHomeLibMaxRecords();
  if (maxListSize < 0) maxListSize = XELMyHomeLibMaxListSize();
  // Records are appended to the library's list: those after this one are
  // the connect's own.
  XELLibraryFile* const before = collection.library->lastBook;
  XELZIP zip;
  std::int64_t made = 0;
  bool failed = false;
  try {
    if (!zip.Open(collection.location2, XELWideString())) return 0;
    for (;;) {
      std::int64_t size = 0;
      const XELWideString member = zip.GetEntry(size);
      if (member.IsEmpty()) break;
      if (!XELMyHomeLibIsList(member)) {
        zip.SkipEntry();
        continue;
      }
      const XELWideString base = XELMyHomeLibListBase(member);
      // The two parts are joined without a separator, so the location has to end with its own.
      const XELWideString archive(std::u16string(collection.location.View()) + std::u16string(base.View()) + u".zip");
      XELMem bytes;
      // The size is checked before extraction, so that an oversized list never reaches memory. A
      // list that fails these tests is passed over without failing the load.
      if (size >= 0 && size <= maxListSize && !base.IsEmpty() && XELMyHomeLibSafeName(base.View()) &&
          XELFileExists(archive)) {
        // The extraction consumes the member whether it succeeds or not.
        if (zip.ExtractToMemory(bytes) && bytes.Size() > 0) {
          bool full = false;
          // Each list gets only the room the earlier ones left, which makes the limit hold for the
          // whole catalogue.
          made += XELAddMyHomeLibList(collection, archive, bytes.Data(), bytes.Size(), maxRecords - made, &full);
          bytes.Free();
          if (full) {
            failed = true;
            break;
          }
        }
      } else {
        zip.SkipEntry();
      }
      // Runs once for each list, filed or passed over, but not for other members, in step with
      // XELCountMyHomeLibLists. A std::exception thrown from it undoes the load.
      if (step) step();
    }
  } catch (const std::exception&) {
    // Out of memory or a read that broke off: half a catalogue is not the
    // catalogue, and the memory its records hold is wanted back.
    failed = true;
  }
  zip.Close();
  zip.ClearEntries();
  // The undo below deletes from the end back to the remembered book. It relies on each deletion
  // moving lastBook back, and on nothing else adding books during the load, as those would be
  // deleted too.
  if (!failed) return static_cast<std::int32_t>(made);
  while (collection.library->lastBook != before) delete collection.library->lastBook;
  return 0;
}
