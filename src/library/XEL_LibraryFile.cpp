// The book record: construction and destruction, its stored form, value
// texts, the simple setters, the author forms and its preview lines.
#include "XEL_LibraryFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <mutex>
#include <new>

#include "XELChars.h"
#include "XELMem.h"
#include "XELParse.h"
#include "XELStringUtils.h"
#include "XEL_Compress.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "XEL_PoolChunk.h"
#include "XEL_StoredText.h"

namespace {

// A whole decimal number (optional "-"), or the fallback.
std::int64_t ParseInt64(const std::string& text, std::int64_t fallback) {
  // The sign is skipped here. An empty text or a lone "-" leaves i at the end and gives the
  // fallback. At most 18 digits are taken, so the sum stays below 10^18 and can't overflow 64
  // bits.
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 18) return fallback;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

// Texts longer than this in one line are cut for display only.
std::u16string CutLongLines(std::u16string_view text) {
  std::u16string out;
  // Counts the units since the last CR or LF. Units beyond the limit are skipped while the breaks
  // themselves are kept, so the text still has the same number of lines.
  std::size_t run = 0;
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n')
      run = 0;
    else if (++run > static_cast<std::size_t>(XELLibraryFile::kMaxStoredLine))
      continue;
    out.push_back(c);
  }
  return out;
}

XELWideString AnsiText(const std::string& text) {
  return XELWideString::FromAnsiString(text);
}

}  // namespace

// Address-sanitizer builds keep one block per record, so that a use after
// free still shows.
#if defined(__SANITIZE_ADDRESS__)
void* XELLibraryFile::operator new(std::size_t size) {
  return XELAllocBlock(size);
}
void XELLibraryFile::operator delete(void* block) {
  XELFreeBlock(block);
}
#else
namespace {

// Book records come from chunks of record-sized slots instead of one heap
// block each: a start with 10^5 cached records made as many blocks of
// several hundred bytes, each filled by the allocation wrapper and faulted
// in page by page. A freed record's slot goes to a free list for the
// next record, and the chunks go back to the process allocator when the
// last record is freed. Records are made on the main thread, but tests run
// libraries on threads of their own, hence the lock.
class RecordSlots {
 public:
  // Hands out a slot in order of cheapness: a freed one first, then the next unused one of the
  // current chunk, then the first of a new chunk.
  void* Take(std::size_t size) {
    std::lock_guard lock(mutex_);
    if (size > kSlot) throw std::bad_alloc();  // only XELLibraryFile itself comes here
    ++live_;
    if (free_ != nullptr) {
      void* slot = free_;
      // A free slot holds the address of the next free one in its first bytes, so the list needs
      // no memory of its own.
      free_ = *static_cast<void**>(slot);
      return slot;
    }
    // Before the first chunk both pointers are null and the difference is 0, so the first call
    // comes through here as well.
    if (static_cast<std::size_t>(end_ - next_) < kSlot) {
      std::size_t bytes = 0;
      next_ = chunks_.Take(kSlot, bytes);
      // The end is rounded down to whole slots. With slots of 96 bytes, a chunk of 1000 bytes
      // would end at 960, and the 40 left over are not used.
      end_ = next_ + bytes / kSlot * kSlot;
    }
    void* slot = next_;
    next_ += kSlot;
    return slot;
  }
  // The object's destructor has already run when this is called, so its first bytes may be
  // overwritten with the list link.
  void Give(void* slot) {
    if (slot == nullptr) return;
    std::lock_guard lock(mutex_);
    *static_cast<void**>(slot) = free_;
    free_ = slot;
    // Other records still use the chunks while the count is above zero. When it reaches zero the
    // chunks go, and since the free list and both pointers refer to memory inside them, they must
    // be reset under the same lock.
    if (--live_ > 0) return;
    chunks_.Release();
    free_ = nullptr;
    next_ = end_ = nullptr;
  }

 private:
  // Rounded up to a multiple of 16 so that each slot in a chunk is aligned like the chunk's start,
  // up to 16 bytes. A record of 1000 bytes would take (1000 + 15) / 16 * 16 = 1008.
  static constexpr std::size_t kSlot = (sizeof(XELLibraryFile) + 15) / 16 * 16;
  std::mutex mutex_;
  XELPoolChunks chunks_;
  void* free_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t live_ = 0;
};

RecordSlots& Slots() {
  // Never destroyed: records may outlive static destruction order.
  static auto* slots = new RecordSlots;
  return *slots;
}

}  // namespace

void* XELLibraryFile::operator new(std::size_t size) {
  return Slots().Take(size);
}
void XELLibraryFile::operator delete(void* block) {
  Slots().Give(block);
}
#endif

// The record is linked into the library's book list and counted before its stored form is read,
// because FromPubInfo uses the library's author format and enters the record in the library's
// trees. With a null pubInfo the record enters neither tree here.
XELLibraryFile::XELLibraryFile(XELLibrary& owningLibrary, const XELOpt* pubInfo, XELLibraryCollection* owningCollection,
                               std::string bookSize, XELWideString bookPath)
    : collection(owningCollection), library(&owningLibrary) {
  XELLibraryBusy busy(library);
  XELListLinkBefore<&XELLibraryFile::nextBook, &XELLibraryFile::prevBook>(this, nullptr, library->firstBook,
                                                                          library->lastBook);
  ++library->bookCount;
  path = std::move(bookPath);
  bookSizeText = std::move(bookSize);
  if (pubInfo != nullptr) FromPubInfo(*pubInfo);
}

// Takes the record out of everything in the library that refers to it: cache entry, preview index,
// both trees, the current and edited pointers, the shown list and last the book list. The library
// must therefore outlive its records.
XELLibraryFile::~XELLibraryFile() {
  XELLibraryBusy busy(library);
  openCount = 1;
  Release();
  --library->bookCount;
  if (cacheEntry != nullptr) {
    XELLibraryCacheFile* entry = cacheEntry;
    // Both links are cut before the delete, so the entry's destructor finds no book to reach back
    // into while this record is half destroyed.
    entry->book = nullptr;
    cacheEntry = nullptr;
    delete entry;
  }
  ClearPreviewLines();
  RemoveFromCategoryTree();
  RemoveFromAuthorTree();
  if (library->current == this) library->current = nullptr;
  if (library->edited == this) {
    // Cleared before the callback runs, so a handler that looks at library->edited doesn't find
    // the dying record there.
    library->edited = nullptr;
    if (library->onEditedRemoved) library->onEditedRemoved(nullptr);
  }
  if (listed) {
    selected = false;
    listed = false;
    row = -1;
    XELListUnlink<&XELLibraryFile::nextShown, &XELLibraryFile::prevShown>(this, library->firstShown,
                                                                          library->lastShown);
    // Emptied as a whole instead of having one row taken out; the list of shown records and
    // rowCount are adjusted exactly.
    library->rows.clear();
    --library->rowCount;
  }
  XELListUnlink<&XELLibraryFile::nextBook, &XELLibraryFile::prevBook>(this, library->firstBook, library->lastBook);
}

XELWideString XELLibraryFile::GetCollectionName() const {
  return collection != nullptr ? collection->name : XELWideString();
}

// The member is what follows the last " | " of the file name: "a.zip | b.txt" gives "b.txt". A
// name without that separator has no member and gives an empty text. The 3 below is the
// separator's length.
XELWideString XELLibraryFile::GetMemberName() const {
  std::size_t at = fileName.View().rfind(u" | ");
  if (at == std::u16string_view::npos) return {};
  return XELWideString(fileName.View().substr(at + 3));
}

// The index holds plain pointers to the lines while previewLines owns them, so the lines must
// leave the index before the vector is cleared. The node test skips lines that aren't in the tree.
void XELLibraryFile::ClearPreviewLines() {
  XELLibraryBusy busy(library);
  if (!previewLines.empty()) {
    library->previewIndexChanged = true;
    for (auto& line : previewLines)
      if (line != nullptr && previewIndexed && line->BTreeNode(0) != nullptr) library->previewIndex.Remove(line.get());
  }
  previewLines.clear();
  previewLineCount = 0;
}

// The ids are fixed numbers with gaps; an id without a case gives an empty text. Free texts go
// through CutLongLines, which shortens a copy and leaves the stored value whole.
XELWideString XELLibraryFile::GetColumnText(std::int32_t columnId) const {
  auto text = [](const XELWideString& value) { return XELWideString(CutLongLines(value.View())); };
  auto number = [](std::int64_t value) { return XELWideString::FromAnsiString(std::to_string(value)); };
  switch (columnId) {
    case 1:
      return text(fileName);
    case 2:
      return text(path);
    case 3:
      return text(authorDisplay);
    case 4:
      return text(title);
    case 5:
      return text(category);
    case 6:
      return text(language);
    case 7:
      return text(comments);
    case 8:
      return text(createdBy);
    case 9:
      return text(series);
    case 10:
      return AnsiText(sourceDateText);
    case 11:
      return AnsiText(importDateText);
    case 12:
      return AnsiText(lastAccessText);
    case 14:
      return AnsiText(lastReadText);
    case 15:
      return AnsiText(lastModifiedText);
    case 16:
      return AnsiText(readTimeText);
    case 20:
      return AnsiText(bookSizeText);
    case 21:
      return AnsiText(fileSizeText);
    case 22:
      return AnsiText(letterCountText);
    case 23:
      return number(percent);
    case 24:
      return number(compression);
    // Two flags packed into one number from 0 to 3: noAuthorTitle counts 2 and missing counts 1,
    // so a record with both gives 3.
    case 25:
      return number(2 * (noAuthorTitle ? 1 : 0) + (missing ? 1 : 0));
    case 26:
      return AnsiText(GetNegativeTimeText());
    case 27:
      return text(GetCollectionName());
    case 28:
      return number(hasOriginal);
    default:
      return {};
  }
}

namespace {

// The author's derived forms (see DeriveAuthorForms), made into buffers that
// a caller keeps between books, so that filling 10^5 records from their
// stored form makes no temporary strings for them.
struct AuthorForms {
  // The key starts with the surnames in capitals where a line is marked and is what SetAuthor
  // compares to find repeated authors. Surnames holds one entry ending in a line feed for each
  // marked line.
  std::u16string display, key, surnames, plain;
  // One character for each unit of the display text: '1' in a marked word, '0' in any other, and a
  // blank for spaces, commas added here and line breaks.
  std::string mask;
  // True when every line of the author has a mark; one line without a mark makes it false.
  bool marked = false;
  // Without surname marks the display and plain forms are the author itself.
  bool plainIsAuthor = false;
};

// Puts the words marked with "&" first on each line. With format 1, "John &Smith" gives the
// display "SMITH, John", the key "SMITH John", the surnames "SMITH" with a line feed, the plain
// form "John Smith" and the mask "11111", two blanks, "0000". Format 0 leaves out the comma, 2
// writes "Smith John" and 3 "Smith, John".
void MakeAuthorForms(const std::u16string& author, std::int32_t format, AuthorForms& forms) {
  std::u16string_view text = author;
  forms.display.clear();
  forms.key.clear();
  forms.surnames.clear();
  forms.plain.clear();
  forms.mask.clear();
  // Without any mark there is no word order to change. Display and plain stay empty and
  // plainIsAuthor tells the caller to use the author text for both, which saves two copies.
  if (text.find(u'&') == std::u16string_view::npos) {
    forms.marked = false;
    forms.plainIsAuthor = true;
    forms.key = XELCapitaliseWordsW(author);
    forms.mask.assign(text.size(), '0');
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == u' ') forms.mask[i] = ' ';
    return;
  }
  forms.plainIsAuthor = false;
  forms.marked = true;
  std::u16string& display = forms.display;
  std::u16string& key = forms.key;
  std::u16string& surnames = forms.surnames;
  std::string& mask = forms.mask;
  bool& surnamesMarked = forms.marked;
  auto trimSpaces = [](std::u16string& s) {
    while (!s.empty() && s.back() == u' ') s.pop_back();
  };
  std::size_t i = 0;
  // Each turn takes one line and the run of control units after it. Either may be empty but not
  // both, so the loop moves on every time.
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] >= 0x20) ++i;
    std::u16string_view line = text.substr(start, i - start);
    std::size_t sepStart = i;
    while (i < text.size() && text[i] < 0x20) ++i;
    std::u16string_view separator = text.substr(sepStart, i - sepStart);

    // A line without marks goes into display and key as it stands and adds nothing to the
    // surnames, not even a line feed.
    if (line.find(u'&') == std::u16string_view::npos) {
      display += line;
      key += line;
      for (char16_t c : line) mask.push_back(c > 0x20 ? '0' : ' ');
      surnamesMarked = false;
    } else {
      // The marked words first.
      bool wroteMarked = false;
      for (std::size_t p = 0; p < line.size(); ++p) {
        if (line[p] != u'&') continue;
        // Several marked words on one line stay together with one space between them: "Gabriel
        // &Garcia &Marquez" starts with "GARCIA MARQUEZ".
        if (wroteMarked) {
          display += u' ';
          key += u' ';
          surnames += u' ';
          mask.push_back(' ');
        }
        wroteMarked = true;
        bool afterLetter = false;
        bool first = true;
        for (std::size_t q = p + 1; q < line.size() && line[q] != u' '; ++q) {
          char16_t c = line[q];
          // The next "&" also ends the word. It's left for the outer loop, so "&Smith&Jones"
          // counts as two marked words.
          if (c == u'&') break;
          char16_t upper = XELToUpper(c);
          key += upper;
          surnames += upper;
          // Formats 0 and 1 show surnames in capitals. The others raise only the first letter and
          // any letter after a non-letter, so "&O'Brien" becomes "O'Brien" and "&SMITH" becomes
          // "Smith".
          if (format <= 1 || first || !afterLetter)
            display += upper;
          else
            display += XELToLower(c);
          mask.push_back('1');
          afterLetter = XELIsLetter(c);
          first = false;
        }
      }
      surnames += u'\n';
      std::size_t comma = std::u16string::npos;
      // The comma is written before it's known whether another word follows. Its position is kept
      // so that dropComma can take it back. In the mask it counts as a blank.
      if (format == 1 || format == 3) {
        comma = display.size();
        display += u',';
        mask.push_back(' ');
      }
      // Then the other words, each capitalised.
      bool wroteOther = false;
      for (std::size_t p = 0; p < line.size();) {
        // A marked word was written above, so it's passed over together with the spaces after it.
        // "John &Smith Jr" thus gives "John Jr" here with a single space.
        if (line[p] == u'&') {
          ++p;
          while (p < line.size() && line[p] != u' ' && line[p] != u'&') ++p;
          while (p < line.size() && line[p] == u' ') ++p;
          continue;
        }
        // The space between surnames and the rest waits for the first other unit, so a line made
        // of marked words alone doesn't end in one.
        if (!wroteOther && wroteMarked) {
          display += u' ';
          key += u' ';
          mask.push_back(' ');
        }
        wroteOther = true;
        char16_t c = line[p];
        // The case depends on the unit written last, not on the source. A letter after a letter is
        // lowered, so "JOHN" becomes "John" and "McDonald" becomes "Mcdonald", while "j.r."
        // becomes "J.R.".
        bool lower = !display.empty() && XELIsLetter(display.back());
        char16_t out = lower ? XELToLower(c) : XELToUpper(c);
        display += out;
        key += out;
        mask.push_back(c > 0x20 ? '0' : ' ');
        ++p;
      }
      // Takes back a comma that nothing follows. It runs twice: "&Smith" leaves the comma at the
      // very end at once, while " &Smith" leaves "SMITH," and two spaces, so the comma is last
      // only after the trimming.
      auto dropComma = [&] {
        if (comma != std::u16string::npos && display.size() == comma + 1 && display.back() == u',') {
          display.pop_back();
          mask.resize(display.size());
        }
      };
      dropComma();
      trimSpaces(display);
      // The mask loses the units just trimmed from the display; otherwise the marks of the next
      // line would be shifted against its text.
      mask.resize(std::min(mask.size(), display.size()));
      dropComma();
      trimSpaces(surnames);
      trimSpaces(key);
    }
    display += separator;
    key += separator;
    for (std::size_t k = 0; k < separator.size(); ++k) mask.push_back(' ');
  }
  // The mask follows the display text unit for unit.
  mask.resize(display.size(), ' ');
  for (char16_t c : text)
    if (c != u'&') forms.plain += c;
  // Formats from 4 up drop the surname-first text built above and show the author in its own word
  // order, with capitalised words for 4 and as written for the higher ones. Key and surnames stay
  // as built.
  if (format == 4)
    display = XELCapitaliseWordsW(forms.plain);
  else if (format > 4)
    display = forms.plain;
}

// The parts of a series text: its name and its number text.
std::pair<std::u16string_view, std::u16string_view> SeriesParts(std::u16string_view series) {
  // The last backslash divides name and number: "Dune\3" gives "Dune" and "3", and "A\B\2" gives
  // "A\B" and "2". Both parts are views into the argument, so its text must outlive them.
  std::size_t slash = series.rfind(u'\\');
  if (slash != std::u16string_view::npos) return {series.substr(0, slash), series.substr(slash + 1)};
  // A bare number is the number alone (as XELToInt reads it whole).
  std::size_t digits = !series.empty() && series[0] == u'-' ? 1 : 0;
  // A lone "-" and an empty text are not numbers. "12" gives an empty name and the number "12",
  // while "Dune 12" is a name without a number.
  bool number = series.size() > digits;
  for (std::size_t i = digits; i < series.size() && number; ++i) number = series[i] >= u'0' && series[i] <= u'9';
  if (number) return {{}, series};
  return {series, {}};
}

// The units of a stored text, into a buffer kept between records.
void ReadStoredUnits(const XELOpt& source, std::uint32_t id, std::u16string& units) {
  // Cleared first, so that a record without this text doesn't take over the one left in the buffer
  // by the record before it.
  units.clear();
  if (const XELOpt* child = source.Find(id)) XELReadStoredUnits(*child, units);
}

}  // namespace

// ---------------------------------------------------------------------------
// The stored record.

void XELLibraryFile::ToPubInfo(XELOpt& target, bool withPreviewLines) {
  // A missing record writes nothing at all. For the others this call may also change the record,
  // as it bounds the percentage and may take preview lines out of the library's index.
  if (missing) return;
  // 64-bit values are stored as two 32-bit halves which FromPubInfo joins again: 0x100000005
  // becomes low 5 and high 1.
  target.SetUInt(kPubInfoSizeLow, static_cast<std::uint32_t>(fileSize));
  target.SetUInt(kPubInfoSizeHigh, static_cast<std::uint32_t>(fileSize >> 32));
  target.SetUInt(kPubInfoCreatedLow, static_cast<std::uint32_t>(createdTime));
  target.SetUInt(kPubInfoCreatedHigh, static_cast<std::uint32_t>(createdTime >> 32));
  target.SetUInt(kPubInfoWrittenLow, static_cast<std::uint32_t>(writtenTime));
  target.SetUInt(kPubInfoWrittenHigh, static_cast<std::uint32_t>(writtenTime >> 32));
  const std::pair<std::uint32_t, const XELWideString*> texts[] = {
      {kPubInfoFileName, &fileName},   {kPubInfoAuthor, &author},     {kPubInfoTitle, &title},
      {kPubInfoCategory, &category},   {kPubInfoLanguage, &language}, {kPubInfoComments, &comments},
      {kPubInfoCreatedBy, &createdBy}, {kPubInfoSeries, &series}};
  // Empty texts are not written, and an absent one is read back as empty. A value that target
  // already holds under such an id stays there, so filling a used target can keep old texts.
  for (const auto& [id, value] : texts)
    if (!value->IsEmpty()) target.SetText(id, *value);
  const std::pair<std::uint32_t, const XELAnsiText*> ansi[] = {
      {kPubInfoFileSizeText, &fileSizeText},     {kPubInfoLetterCount, &letterCountText},
      {kPubInfoSourceDate, &sourceDateText},     {kPubInfoImportDate, &importDateText},
      {kPubInfoLastAccess, &lastAccessText},     {kPubInfoLastRead, &lastReadText},
      {kPubInfoLastModified, &lastModifiedText}, {kPubInfoReadTime, &readTimeText}};
  for (const auto& [id, value] : ansi)
    if (!value->empty()) target.SetAnsiString(id, *value);
  // SetPercent and FromPubInfo take the number as given; this is where it's brought into the range
  // 0 to 100.
  percent = std::clamp(percent, 0, 100);
  target.SetInt(kPubInfoPercent, percent);
  target.SetInt(kPubInfoCompression, compression);
  target.SetBool(kPubInfoNoAuthorTitle, noAuthorTitle);
  target.SetBool(kPubInfoRightToLeft, rightToLeft);
  target.SetInt(kPubInfoHasOriginal, hasOriginal);
  // A book with an author or a title doesn't keep its preview lines in the index. This must come
  // before the flag is written, and it also decides whether the lines are stored when the caller
  // didn't ask for them.
  if (!author.IsEmpty() || !title.IsEmpty()) SetPreviewLinesIndexed(false);
  target.SetBool(kPubInfoPreviewIndexed, previewIndexed);
  if (previewLineCount > 0 && (withPreviewLines || previewIndexed)) {
    XELOpt* lines = target.FindOrAdd(kPubInfoPreviewLines);
    // Counts the lines written rather than their slots, so empty slots leave no gaps in the ids.
    // The test after the increment stops at 17 lines, ids 0 to 16.
    std::uint32_t id = 0;
    for (const auto& line : previewLines) {
      if (line == nullptr) continue;
      lines->SetText(id++, line->text);
      if (id > 16) break;
    }
  }
}

XELWideString XELLibraryFile::ReadPubInfoText(const XELOpt& node, std::uint32_t id) {
  // A text with a very long line is kept whole: dropping it here would erase
  // it from the book at the next save. Only the display cuts such lines.
  return node.GetText(id, XELWideString());
}

// Fills the record from its stored form. The record leaves both trees before its author, series
// and category change and goes back once they are complete. A missing record is left untouched.
void XELLibraryFile::FromPubInfo(const XELOpt& source) {
  if (missing) return;
  RemoveFromCategoryTree();
  RemoveFromAuthorTree();
  auto u64 = [&](std::uint32_t low, std::uint32_t high) {
    return static_cast<std::uint64_t>(source.GetUInt(low, 0)) | static_cast<std::uint64_t>(source.GetUInt(high, 0))
                                                                    << 32;
  };
  fileSize = u64(kPubInfoSizeLow, kPubInfoSizeHigh);
  createdTime = u64(kPubInfoCreatedLow, kPubInfoCreatedHigh);
  writtenTime = u64(kPubInfoWrittenLow, kPubInfoWrittenHigh);
  // The texts go into one block of the record's own instead of one heap
  // block each: a library of 100,000 books loads about 1.4 million of them.
  // Author and series, whose derived forms come from them, are read into
  // buffers kept between records, and the forms are made there too: the
  // block is the only allocation for them.
  struct Scratch {
    std::u16string author, series;
    AuthorForms forms;
  };
  // The buffers keep their capacity from call to call. The views taken below point into them or
  // into source, so neither may change before Pack has run.
  thread_local Scratch scratch;
  ReadStoredUnits(source, kPubInfoAuthor, scratch.author);
  const AuthorForms& forms = scratch.forms;
  MakeAuthorForms(scratch.author, library->authorFormat, scratch.forms);
  surnamesMarked = forms.marked;
  authorMask = forms.mask;
  ReadStoredUnits(source, kPubInfoSeries, scratch.series);
  const auto [seriesNamePart, seriesNumberPart] = SeriesParts(scratch.series);
  // Refers to the stored bytes directly, without making a string first. An absent child becomes a
  // null source of length 0.
  auto stored = [&](XELWideString& target, std::uint32_t id) {
    const XELOpt* child = source.Find(id);
    if (child == nullptr) return XELTextBlock::Source{&target, nullptr, 0};
    return XELTextBlock::Source{&target, child->Value(), child->ValueLength()};
  };
  // Units in this process's order are the little-endian bytes Pack takes.
  static_assert(std::endian::native == std::endian::little);
  auto units = [](XELWideString& target, std::u16string_view text) {
    // The length is in bytes, two for each UTF-16 unit, to match ValueLength of the stored texts.
    return XELTextBlock::Source{&target, text.data(), 2 * static_cast<std::uint32_t>(text.size())};
  };
  const std::u16string_view authorText = scratch.author;
  const std::u16string_view plain = forms.plainIsAuthor ? authorText : std::u16string_view(forms.plain);
  const std::u16string_view display = forms.plainIsAuthor ? authorText : std::u16string_view(forms.display);
  // The author with its forms, the series with its parts, the language,
  // the category and the creator repeat from book to book (a catalogue of
  // half a million books names a few thousand of each): the records share
  // one copy of each run. The file name and the title are the record's own.
  const XELTextBlock::Source texts[] = {units(author, authorText),
                                        units(authorPlain, plain),
                                        units(authorDisplay, display),
                                        units(authorSurnames, forms.surnames),
                                        units(authorKey, forms.key),
                                        units(series, scratch.series),
                                        units(seriesName, seriesNamePart),
                                        units(seriesNumberText, seriesNumberPart),
                                        stored(language, kPubInfoLanguage),
                                        stored(category, kPubInfoCategory),
                                        stored(createdBy, kPubInfoCreatedBy),
                                        stored(fileName, kPubInfoFileName),
                                        stored(title, kPubInfoTitle),
                                        stored(comments, kPubInfoComments)};
  // Each number covers that many consecutive entries of texts: five author forms, three series
  // texts, then language, category and creator. That makes the first eleven; the last three belong
  // to no shared run. A change to the order above must be matched here.
  static constexpr std::uint8_t kSharedRuns[] = {5, 3, 1, 1, 1};
  storedTexts.Pack(texts, kSharedRuns);
  seriesNumber = XELToInt(seriesNumberText, 0);
  // Reading the text with two different fallbacks shows whether it is a number: "7" gives 7 both
  // times, while "x" gives 0 and then 1, so it isn't valid. "0" gives 0 twice and is valid.
  seriesNumberValid = XELToInt(seriesNumberText, 1) == seriesNumber;
  fileSizeText = source.GetAnsiString(kPubInfoFileSizeText, "");
  letterCountText = source.GetAnsiString(kPubInfoLetterCount, "");
  sourceDateText = source.GetAnsiString(kPubInfoSourceDate, "");
  importDateText = source.GetAnsiString(kPubInfoImportDate, "");
  lastAccessText = source.GetAnsiString(kPubInfoLastAccess, "");
  lastReadText = source.GetAnsiString(kPubInfoLastRead, "");
  lastModifiedText = source.GetAnsiString(kPubInfoLastModified, "");
  readTimeText = source.GetAnsiString(kPubInfoReadTime, "");
  percent = source.GetInt(kPubInfoPercent, 0);
  compression = source.GetInt(kPubInfoCompression, 0);
  noAuthorTitle = source.GetBool(kPubInfoNoAuthorTitle, false);
  rightToLeft = source.GetBool(kPubInfoRightToLeft, false);
  hasOriginal = source.GetInt(kPubInfoHasOriginal, 0);
  // Must come before the preview lines are read at the end, since SetPreviewLines puts new lines
  // into the index according to this flag. A record without a stored flag counts as indexed.
  SetPreviewLinesIndexed(source.GetBool(kPubInfoPreviewIndexed, true));
  AddToAuthorTree();
  AddToCategoryTree();

  if (!author.IsEmpty() || !title.IsEmpty()) {
    // An author or title contradicts the flag for having neither, so it's cleared, and the record
    // is marked modified so that the correction can be saved.
    if (noAuthorTitle) {
      noAuthorTitle = false;
      modified = true;
    }
  } else if (!noAuthorTitle) {
    std::int64_t sourceSize = ParseInt64(fileSizeText, -1);
    // The fallback -1 keeps an absent or unreadable size out of this range. A source of 0 to 2047
    // is taken to be too small to yield an author or title.
    if (sourceSize >= 0 && sourceSize <= 2047) {
      noAuthorTitle = true;
      modified = true;
    } else {
      static const char16_t* const kNoText[] = {u".EXE", u".COM", u".OVL", u".BIN",  u".DLL", u".JPG", u".JPEG",
                                                u".GIF", u".BMP", u".TIF", u".TIFF", u".ZIP", u".RAR", u".ARJ",
                                                u".LZH", u".HA",  u".NFO", u".DIZ",  u".BBS"};
      XELWideString member = GetMemberName();
      std::u16string_view name = member.View();
      std::size_t folder = name.find_last_of(u"\\/");
      std::size_t dot = name.rfind(u'.');
      // The dot must come after the last folder separator: "a.b\readme" has no extension. A file
      // name without a member gives an empty name here and so matches nothing.
      if (dot != std::u16string_view::npos && (folder == std::u16string_view::npos || dot > folder)) {
        XELWideString extension = XELUpperCase(XELWideString(name.substr(dot)));
        for (const char16_t* known : kNoText)
          if (extension.View() == known) noAuthorTitle = true;
      }
    }
  }
  // Comes last because SetPreviewLines looks at author, title and the index flag, and may itself
  // set noAuthorTitle.
  if (const XELOpt* lines = source.Find(kPubInfoPreviewLines)) SetPreviewLines(*lines);
}

// ---------------------------------------------------------------------------
// Value texts.

std::string XELLibraryFile::GetNegativeTimeText() const {
  // The reading time that is left, as hours and minutes; empty when the letter count or the speed
  // is unusable. The speed is in letters per second: 180000 letters at 50 percent and speed 25
  // leave 90000 / 25 = 3600 seconds, shown as "1:00".
  if (letterCountText.empty() || library->readingSpeed <= 0) return {};
  std::int64_t letters = ParseInt64(letterCountText, 0);
  if (letters <= 0) return {};
  double seconds = static_cast<double>(letters) * (100 - percent) * 0.01 / library->readingSpeed;
  // Rounds to the nearest minute, so less than 30 seconds shows as "0:00".
  auto minutes = static_cast<std::int64_t>(std::floor(seconds / 60.0 + 0.5));
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return buffer;
}

void XELLibraryFile::TouchLastModified() {
  // Stamps the local time and marks the record modified in one step. The setters of descriptive
  // texts end up here; those for reading progress and access times set only the modified flag.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d  %H:%M:%S", &local);
  lastModifiedText = buffer;
  modified = true;
}

namespace {

// Seconds of a read time "h:mm:ss" (any number of hour digits, minutes and
// seconds below 60); 0 for an empty or malformed text, so that a damaged
// record starts counting afresh instead of adding up garbage.
std::int64_t ParseReadTime(const std::string& text) {
  constexpr std::size_t kMaxHourDigits = 12;  // far below any overflow
  std::size_t n = text.size();
  // The colons are found from the end, because only the hours vary in length. The shortest valid
  // text is "0:00:00" with 7 characters, and n - 6 is the number of hour digits.
  if (n < 7 || n - 6 > kMaxHourDigits || text[n - 3] != ':' || text[n - 6] != ':') return 0;
  auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1; };
  std::int64_t hours = 0;
  for (std::size_t i = 0; i + 6 < n; ++i) {
    if (digit(i) < 0) return 0;
    hours = hours * 10 + digit(i);
  }
  const int m1 = digit(n - 5), m2 = digit(n - 4), s1 = digit(n - 2), s2 = digit(n - 1);
  if (m1 < 0 || m2 < 0 || s1 < 0 || s2 < 0 || m1 > 5 || s1 > 5) return 0;
  // "1:02:03" gives 3600 + 2 * 60 + 3 = 3723.
  return hours * 3600 + (m1 * 10 + m2) * 60 + s1 * 10 + s2;
}

}  // namespace

// Converts to seconds, adds and formats again, so that carries come out right: "1:59:50" plus 15
// is 7190 + 15 = 7205 seconds, written "2:00:05". The form written is the one ParseReadTime reads.
// Zero and negative amounts change nothing.
void XELLibraryFile::AddReadTime(std::int32_t seconds) {
  if (seconds <= 0) return;
  std::int64_t total = ParseReadTime(readTimeText) + seconds;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  readTimeText = buffer;
  modified = true;
}

// ---------------------------------------------------------------------------
// Setters.

namespace {

// Text normalisations shared by titles and author lines.

// A text in one pair of quotes (double quotes first, then apostrophes), or
// in quotes followed by a full stop, loses them.
std::u16string StripQuotes(std::u16string t) {
  for (char16_t quote : {u'"', u'\''}) {
    std::size_t n = t.size();
    bool form = n >= 3 && t[0] == quote && (t[n - 1] == quote || (t[n - 1] == u'.' && t[n - 2] == quote));
    if (!form) continue;
    // The quotes go only if they are the sole two of their kind, so a title like "A" and "B" keeps
    // all four. The length taken is n - 2, or n - 3 when a full stop follows the closing quote,
    // which goes too.
    if (std::count(t.begin(), t.end(), quote) == 2) t = t.substr(1, n - (t[n - 1] == quote ? 2 : 3));
    // The first kind of quote that encloses the text ends the search, whether or not it was
    // removed, so at most one pair goes.
    break;
  }
  return t;
}

// 'T h e  E n d' becomes 'The End': the first space of every run goes when
// the text is mostly single letters between spaces.
std::u16string JoinSpacedLetters(std::u16string t) {
  // Counts neighbouring units that are both not spaces, which spaced-out text hardly has. "T h e
  // E n d" has 12 units and no such pair and is joined; "The End" has 7 units and 4 pairs and is
  // returned as it is.
  std::size_t inner = 0;
  for (std::size_t i = 1; i < t.size(); ++i)
    if (t[i] != u' ' && t[i - 1] != u' ') ++inner;
  if (t.size() < 7 || t.size() <= 12 * inner) return t;
  std::u16string out;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (!(t[i] == u' ' && (i == 0 || t[i - 1] != u' '))) out += t[i];
  return out;
}

// False for digits, punctuation and letters of scripts without upper and lower case.
bool IsCased(char16_t c) {
  return XELToUpper(c) != XELToLower(c);
}

// A full stop after a word or a number goes; after an initial it stays.
std::u16string DropFullStop(std::u16string t) {
  // "The End." and "1984." lose the stop. "J. R." keeps it, since the unit before the R is a
  // space, and so does "Wait...", where another stop comes before the last.
  std::size_t n = t.size();
  if (n >= 3 && t[n - 1] == u'.' &&
      ((IsCased(t[n - 2]) && IsCased(t[n - 3])) || (t[n - 2] >= u'0' && t[n - 2] <= u'9')))
    t.pop_back();
  return t;
}

std::u16string TrimControls(std::u16string_view t) {
  std::size_t a = 0, b = t.size();
  while (a < b && t[a] <= 0x20) ++a;
  while (b > a && t[b - 1] <= 0x20) --b;
  return std::u16string(t.substr(a, b - a));
}

// Lines (runs from U+0020 up) with the run below U+0020 after each; the
// run before the first line is the lead.
struct Lines {
  // The lead and then each line with its separator, joined in order, give the text back exactly;
  // SetAuthor relies on this when it rebuilds an author.
  std::u16string lead;
  std::vector<std::pair<std::u16string, std::u16string>> lines;
};
Lines SplitRuns(std::u16string_view text) {
  Lines out;
  std::size_t i = 0;
  while (i < text.size() && text[i] < 0x20) out.lead += text[i++];
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] >= 0x20) ++i;
    std::size_t sep = i;
    while (i < text.size() && text[i] < 0x20) ++i;
    out.lines.emplace_back(std::u16string(text.substr(start, sep - start)), std::u16string(text.substr(sep, i - sep)));
  }
  return out;
}

}  // namespace

// The text is normalised before the comparison, so entering the present title again in quotes
// changes nothing and leaves the modified time alone. A title that isn't empty takes the preview
// lines out of the index before they are built anew.
void XELLibraryFile::SetTitle(XELWideString text) {
  XELWideString normal(DropFullStop(JoinSpacedLetters(StripQuotes(std::u16string(text.View())))));
  if (missing || normal == title) return;
  title = std::move(normal);
  if (!title.IsEmpty()) {
    SetPreviewLinesIndexed(false);
    noAuthorTitle = false;
  }
  TouchLastModified();
  BuildPreviewLines();
}

// Normalises each line by itself, derives the forms, drops repeated authors and only then puts the
// record back into the author tree, so that the tree sees the final forms.
void XELLibraryFile::SetAuthor(XELWideString text) {
  std::u16string joined;
  for (std::u16string_view raw : XELLibrary::SplitLines(text.View())) {
    std::u16string line = DropFullStop(StripQuotes(JoinSpacedLetters(TrimControls(raw))));
    // "&" marks the surname word that follows it; any other "&" goes.
    std::u16string kept;
    // A mark is kept when a letter follows directly. In "Smith & &Jones" the first "&" goes and
    // the second stays.
    for (std::size_t i = 0; i < line.size(); ++i)
      if (line[i] != u'&' || (i + 1 < line.size() && XELIsLetter(line[i + 1]))) kept += line[i];
    joined += kept + u"\r\n";
  }
  while (!joined.empty() && joined.back() <= 0x20) joined.pop_back();
  XELWideString normal(joined);
  if (missing || normal == author) return;
  XELLibraryBusy busy(library);
  // The record leaves the tree while its old author and forms are still in place; they change
  // right below.
  RemoveFromAuthorTree();
  author = std::move(normal);
  DeriveAuthorForms();

  // Of several lines naming the same author (by key) only the last stays.
  Lines lines = SplitRuns(author.View());
  Lines keys = SplitRuns(authorKey.View());
  // Lines and keys are matched by position, which holds only if both have the same number. If a
  // line left no key, nothing is dropped.
  if (lines.lines.size() == keys.lines.size()) {
    std::u16string rebuilt = lines.lead;
    bool dropped = false;
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
      const std::u16string& key = keys.lines[i].first;
      bool later = false;
      for (std::size_t j = i + 1; j < keys.lines.size() && !later; ++j) later = keys.lines[j].first == key;
      // "&Smith John" and "John &Smith" both have the key "SMITH John", so the first of the two
      // lines goes. Lines with an empty key are not compared as equal.
      if (!key.empty() && later) {
        dropped = true;
        continue;
      }
      rebuilt += lines.lines[i].first + lines.lines[i].second;
    }
    if (dropped) {
      while (!rebuilt.empty() && rebuilt.back() <= 0x20) rebuilt.pop_back();
      author = XELWideString(rebuilt);
      // The forms still describe the author with its repeated lines and must be made again from
      // the shortened text.
      DeriveAuthorForms();
    }
  }
  if (!author.IsEmpty()) {
    SetPreviewLinesIndexed(false);
    noAuthorTitle = false;
  }
  AddToAuthorTree();
  TouchLastModified();
  BuildPreviewLines();
}

void XELLibraryFile::SetSeries(XELWideString text) {
  if (missing || text == series) return;
  XELLibraryBusy busy(library);
  std::int32_t n = text.Length();
  // A closing backslash without a number behind it goes: "Dune\" becomes "Dune". After a digit it
  // stays, because "1984" alone would be read as a series number, while "1984\" is the name "1984"
  // without one.
  if (n >= 2 && text[n - 1] == u'\\' && !(text[n - 2] >= u'0' && text[n - 2] <= u'9'))
    text = XELWideString::Copy(text, 0, n - 1);
  RemoveFromAuthorTree();
  series = std::move(text);
  SplitSeries();
  AddToAuthorTree();
  TouchLastModified();
}

// Refreshes the parts after series has changed; FromPubInfo derives the same four fields on its
// own, so both must follow the same rules.
void XELLibraryFile::SplitSeries() {
  const auto [name, number] = SeriesParts(series.View());
  seriesName = XELWideString(name);
  seriesNumberText = XELWideString(number);
  seriesNumber = XELToInt(seriesNumberText, 0);
  seriesNumberValid = XELToInt(seriesNumberText, 1) == seriesNumber;
}

void XELLibraryFile::SetCategory(XELWideString text) {
  if (missing || text == category) return;
  XELLibraryBusy busy(library);
  // Taken out under the old category and put back under the new one; the text must not change
  // while the record is in the tree.
  RemoveFromCategoryTree();
  category = std::move(text);
  AddToCategoryTree();
  TouchLastModified();
}

void XELLibraryFile::SetLanguage(XELWideString text) {
  if (missing) return;
  language = std::move(text);
  TouchLastModified();
}

void XELLibraryFile::SetComments(XELWideString text) {
  if (missing) return;
  comments = std::move(text);
  TouchLastModified();
}

// Stores the value as given; ToPubInfo bounds it when the record is written. Like the four setters
// after it, this marks the record modified without giving it a new modification time.
void XELLibraryFile::SetPercent(std::int32_t value) {
  if (missing) return;
  percent = value;
  modified = true;
}

void XELLibraryFile::SetCompression(std::int32_t value) {
  if (missing) return;
  compression = value;
  modified = true;
}

void XELLibraryFile::SetLastAccess(std::string text) {
  if (missing) return;
  lastAccessText = std::move(text);
  modified = true;
}

void XELLibraryFile::SetLastRead(std::string text) {
  if (missing) return;
  lastReadText = std::move(text);
  modified = true;
}

void XELLibraryFile::SetReadTime(std::string text) {
  if (missing) return;
  readTimeText = std::move(text);
  modified = true;
}

// ---------------------------------------------------------------------------
// Author forms.

void XELLibraryFile::DeriveAuthorForms() {
  thread_local AuthorForms forms;
  thread_local std::u16string units;
  // Copied into a buffer kept by the thread because MakeAuthorForms takes a std::u16string. Must
  // run after each change of author made outside FromPubInfo, or display, key and mask would
  // describe the old text.
  units.assign(author.View());
  MakeAuthorForms(units, library->authorFormat, forms);
  surnamesMarked = forms.marked;
  authorMask = forms.mask;
  authorKey = XELWideString(forms.key);
  authorSurnames = XELWideString(forms.surnames);
  authorPlain = forms.plainIsAuthor ? author : XELWideString(forms.plain);
  authorDisplay = forms.plainIsAuthor ? author : XELWideString(forms.display);
}

// ---------------------------------------------------------------------------
// Preview lines.

void XELLibraryFile::SetPreviewLines(const XELOpt& lines) {
  std::int32_t count = lines.ChildCount();
  // An empty list leaves the present lines as they are.
  if (count <= 0) return;
  XELLibraryBusy busy(library);
  std::int32_t balance = 0;
  std::int32_t lead = 0;
  bool allShort = true;
  for (const XELOpt* child = lines.FirstChild(); child != nullptr; child = lines.NextChild(child)) {
    // Two bytes make one unit, so this asks for at most 80 units. Balance is the number of short
    // lines minus the long ones; lead counts the short lines before the first long one.
    if (child->ValueLength() / 2 <= 80) {
      ++balance;
      if (allShort) ++lead;
    } else {
      --balance;
      allShort = false;
    }
  }
  // Mostly long lines without two short ones at the start don't look like a title page. Lengths
  // 60, 200 and 300 give balance -1 and lead 1, so the lines are refused; 60, 50 and three of 200
  // give -1 and 2 and are taken. A book with an author or title isn't judged.
  if (balance < 0 && lead < 2 && author.IsEmpty() && title.IsEmpty()) {
    noAuthorTitle = true;
    return;
  }
  ClearPreviewLines();
  previewLines.resize(static_cast<std::size_t>(count));
  previewLineCount = count;
  for (std::int32_t i = 0; i < count; ++i) {
    // Slots follow the stored ids. A missing id or an empty text leaves a null slot, which
    // previewLineCount still counts, so loops over the lines must test for null.
    const XELOpt* child = lines.Find(static_cast<std::uint32_t>(i));
    if (child == nullptr) continue;
    XELWideString text = child->AsText();
    if (text.IsEmpty()) continue;
    auto line = std::unique_ptr<XELLibraryFullItem>(new XELLibraryFullItem(this, std::move(text)));
    if (previewIndexed) {
      // The index gets a plain pointer to a line that previewLines owns. The line object stays at
      // its address when the owning pointer is moved below.
      library->previewIndex.Insert(line.get());
      library->previewIndexChanged = true;
    }
    previewLines[static_cast<std::size_t>(i)] = std::move(line);
  }
}

// Moves all lines into or out of the index together with the flag, so that previewIndexed tells
// for every line whether it's in there. Setting the flag elsewhere would make later inserts and
// removals disagree with the index.
void XELLibraryFile::SetPreviewLinesIndexed(bool indexed) {
  if (previewIndexed == indexed) return;
  for (auto& line : previewLines) {
    if (line == nullptr) continue;
    if (indexed)
      library->previewIndex.Insert(line.get());
    else
      library->previewIndex.Remove(line.get());
    library->previewIndexChanged = true;
  }
  previewIndexed = indexed;
}

const XELWideString& XELLibraryFile::ShownAuthor() const {
  // A record whose forms were never derived (filled field by field) has
  // only the stored text; it has no marks to hide then either.
  return authorDisplay.IsEmpty() && authorPlain.IsEmpty() ? author : authorDisplay;
}

// The author without its marks, as offered for editing; RemarkAuthor puts the marks back into the
// edited text.
const XELWideString& XELLibraryFile::EditedAuthor() const {
  return authorPlain.IsEmpty() ? author : authorPlain;
}

namespace {

// The lines of a text: runs of units from U+0020 up, split at CR or LF.
std::vector<std::u16string_view> AuthorLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  // Runs one step past the end so that the last line is closed like the others. Empty lines are
  // left out, and the views are valid as long as the text is.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
    if (i > start) lines.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return lines;
}

std::u16string WithoutMarks(std::u16string_view line) {
  std::u16string plain;
  for (char16_t c : line)
    if (c != u'&') plain += c;
  return plain;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                          static_cast<std::int32_t>(b.size())) == 0;
}

}  // namespace

// Carries the surname marks of the stored author over to an edited text that lacks them. A line
// whose wording is unchanged takes the stored line, a line with marks of its own is kept, and any
// other gets marks on known surnames: with "John &Smith" stored, "Jane Smith" becomes "Jane
// &Smith".
XELWideString XELLibraryFile::RemarkAuthor(const XELWideString& edited) const {
  const std::vector<std::u16string_view> stored = AuthorLines(author.View());
  std::vector<std::u16string_view> marked;  // the marked words, without "&"
  for (std::u16string_view line : stored) {
    for (std::size_t at = line.find(u'&'); at != std::u16string_view::npos; at = line.find(u'&', at + 1)) {
      std::size_t end = at + 1;
      while (end < line.size() && line[end] != u' ' && line[end] != u'&') ++end;
      if (end > at + 1) marked.push_back(line.substr(at + 1, end - at - 1));
    }
  }
  std::u16string out;
  for (std::u16string_view line : AuthorLines(edited.View())) {
    if (!out.empty()) out += u"\r\n";
    // An unchanged line is copied from the stored one instead of being marked word by word, which
    // would also mark an unmarked word that happens to equal a surname.
    const auto same = std::find_if(stored.begin(), stored.end(), [&](std::u16string_view s) {
      return s.find(u'&') != s.npos && WithoutMarks(s) == line;
    });
    if (same != stored.end()) {
      out += *same;
      continue;
    }
    if (line.find(u'&') != std::u16string_view::npos) {  // the user's own marks
      out += line;
      continue;
    }
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t end = line.find(u' ', at);
      if (end == std::u16string_view::npos) end = line.size();
      const std::u16string_view word = line.substr(at, end - at);
      if (!word.empty() &&
          std::any_of(marked.begin(), marked.end(), [&](std::u16string_view m) { return SameNoCase(m, word); }))
        out += u'&';
      out += word;
      // A space is added only where the line had one, and empty words between double spaces are
      // passed through, so the spacing stays as typed.
      if (end < line.size()) out += u' ';
      at = end + 1;
    }
  }
  return XELWideString(out);
}
