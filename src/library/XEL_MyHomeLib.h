// MyHomeLib collections: another e-library program's catalogue (an ".inpx"
// ZIP file of ".inp" book lists) and a folder of ZIP archives holding the
// books. Connecting one makes a record per catalogue line, pointing into an
// archive ("archive | name.ext"); nothing is unpacked until a book is read
// or copied, and nothing is written to the catalogue or the folder.
//
// A book list is UTF-8 text, one book a line (LF, CR or CR LF), up to 14
// fields each ended by the byte 0x04. The catalogue's structure.info, which
// some catalogues carry to name another field order, is not read: the
// fields are always taken in the classic order below.
//
//   0 authors   2 title   3 series   4 number in the series ("0" = none)
//   5 file name without extension (required)   6 file size
//   9 extension (required)   10 date   11 language code
//
// The catalogue is outside input: a book list's base name, a file name or an
// extension holding "/", "\", ":" or ".." gives no record, so that no record
// can name a path outside the library folder or an archive member outside
// the import's folder.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string_view>

#include "XELWideString.h"

class XELLibraryCollection;
class XELOpt;

inline constexpr std::int32_t kMyHomeLibFieldCount = 14;
using XELMyHomeLibFields = std::array<std::u16string_view, kMyHomeLibFieldCount>;

// UTF-8 to UTF-16 that loses nothing after a fault: a byte-order mark and
// NUL characters are dropped, every malformed sequence (overlong forms,
// surrogates, code points past U+10FFFF, cut sequences) becomes U+FFFD, and
// code points above U+FFFF become surrogate pairs.
XELWideString XELMyHomeLibDecodeUtf8(const std::uint8_t* bytes, std::int64_t count);

// The catalogue's author field ("Surname,First,Middle:" per author) as the
// library's author text: one author a line (CR LF between), a '&' in front
// of every word of the surname.
XELWideString XELConvertMyHomeLibAuthors(std::u16string_view field);

// The fields of one line (without its line end); missing fields are empty.
void XELSplitMyHomeLibLine(std::u16string_view line, XELMyHomeLibFields& fields);

// The "Source file date" of field 10: "yyyy-mm-dd  hh:nn:ss" with a time,
// "yyyy-mm-dd" without; empty when the field holds no valid date.
std::string XELMyHomeLibDate(std::u16string_view field);

// True when a name taken from the catalogue may become part of a path.
bool XELMyHomeLibSafeName(std::u16string_view name);

// Fills `record` (a "PubInfo" node, emptied first) from the line's fields
// for a book in `archive`; false (no record) without file name or
// extension, or when either is not a safe name.
bool XELMyHomeLibRecord(const XELWideString& archive, const XELMyHomeLibFields& fields, XELOpt& record);

// A member whose extension is ".inp" (case ignored) is a book list.
bool XELMyHomeLibIsList(const XELWideString& member);
// The base name of a book list member ("fb2-012" for "fb2-012.inp"): the
// text after the last '\' or ':', without its extension. A '/' stays part
// of it (and makes it unsafe).
XELWideString XELMyHomeLibListBase(const XELWideString& member);

// A connect holds every book list it reads in memory (its bytes, then its
// text) and a record per line; both are capped by what the computer can
// hold: half of its memory, or of the process's address-space limit when
// that is lower. A catalogue book record costs at most this many bytes (a
// realistic line takes about 0.9 KB: the record object, its file name and
// title, its share of the author and series texts that records of one
// author share, and of the index nodes).
inline constexpr std::int64_t kMyHomeLibRecordBytes = 1024;
// Bytes the list's bytes and its UTF-16 text take, a byte of the list.
inline constexpr std::int64_t kMyHomeLibListBytesPerByte = 3;
std::int64_t XELMyHomeLibMemoryBudget();
// Book records one connect may make; a catalogue that holds more connects
// nothing (the records already made are removed again).
std::int64_t XELMyHomeLibMaxRecords();
// The largest book list read: a larger one is skipped, as one that cannot
// be unpacked, by its stated size before anything is read.
std::int64_t XELMyHomeLibMaxListSize();

// The records of one book list (its bytes) whose books are in `archive`,
// at most `maxRecords` of them; the number made. `full` (when given) is set
// when the list held more usable lines than that.
std::int32_t XELAddMyHomeLibList(XELLibraryCollection& collection, const XELWideString& archive,
                                 const std::uint8_t* bytes, std::int64_t count, std::int64_t maxRecords = INT32_MAX,
                                 bool* full = nullptr);

// The number of ".inp" members of the catalogue; 0 when it cannot be opened.
std::int32_t XELCountMyHomeLibLists(const XELWideString& catalogue);

// Reads the catalogue (collection->location2) of a kind-3 collection whose
// location is the library folder with its trailing "/", making a book record
// per usable line. A list whose archive is missing from the folder, or
// whose base name is not safe, is skipped. `step` runs once per book list
// (also one skipped). The number of book records made. A catalogue that
// fails on the way (more records than XELMyHomeLibMaxRecords, memory that
// runs out, a read that throws) leaves no record behind and gives 0.
std::int32_t XELLoadMyHomeLibCatalog(XELLibraryCollection& collection, const std::function<void()>& step = {},
                                     std::int64_t maxRecords = -1, std::int64_t maxListSize = -1);
