/*
 * Rewrites text for speech by replacing dictionary entries with their pronunciations. XELReplace
 * holds the text as a doubly linked list of characters, each tagged with the position of the text
 * it came from, and its dictionaries edit that list in place. A dictionary parses
 * "text=pronunciation" lines into four lists, by case sensitivity and by whether an entry may
 * match inside a run, and searches them through sorted indexes. The usual path is AddDict and
 * SetDictOrder, then AppendText for the pieces, ApplyDicts, and ReadRun to collect the result;
 * ClearChars makes room for the next text.
 */
#include "XELReplace.h"

#include <algorithm>
#include <string>

#include "XELChars.h"
#include "XEL_Files.h"
#include "platform/win/win_file.h"
#include "platform/win/win_text.h"

namespace {

// Nodes are allocated this many at a time; NewSymb starts another block when the last one is used
// up.
constexpr std::int32_t kBlockNodes = 4096;

char16_t Fold(char16_t c, bool caseSensitive) {
  return caseSensitive ? c : XELToUpper(c);
}

// Units of an entry's text that must match: without its prefix mark.
std::int32_t MatchLength(const XELWideString& text, bool* prefix) {
  // "ab*" gives 2 with prefix set, "ab" gives 2 without it. Only the last unit counts as the mark.
  std::int32_t n = text.Length();
  *prefix = n > 0 && text[n - 1] == u'*';
  return *prefix ? n - 1 : n;
}

// The entry against the text that starts at the node, ordered as a compare
// of the entry with that text; 0 is a match.
int MatchCompare(const XELReplaceListItem& entry, bool caseSensitive, const XELReplaceSymb* node) {
  // The order must agree with SortCompare, since the binary search steers by it. Without a mark
  // the entry has to end at a word end: "cat" matches before a comma or at the end of the text,
  // but against "cats" it gives -1 and the search moves on to higher entries.
  bool prefix = false;
  const std::int32_t n = MatchLength(entry.text, &prefix);
  for (std::int32_t i = 0; i < n; ++i) {
    // The text ran out first, so the longer entry sorts above it.
    if (node == nullptr) return 1;
    const char16_t a = Fold(entry.text[i], caseSensitive), b = Fold(node->character, caseSensitive);
    if (a != b) return a < b ? -1 : 1;
    // The walk does not stop at separators. They hold a space, so an entry that contains a space
    // can match across two appended texts.
    node = node->next;
  }
  if (prefix || node == nullptr) return 0;
  // The word goes on: a whole-word entry is below it.
  return XELIsWordChar(node->character) ? -1 : 0;
}

int SortCompare(void* context, const void* a, const void* b) {
  const bool caseSensitive = *static_cast<const bool*>(context);
  const XELWideString& x = static_cast<const XELReplaceListItem*>(a)->text;
  const XELWideString& y = static_cast<const XELReplaceListItem*>(b)->text;
  return caseSensitive ? XELCompare(x.CStr(), x.Length(), y.CStr(), y.Length())
                       : XELCompareNoCase(x.CStr(), x.Length(), y.CStr(), y.Length());
}

int SearchCompare(void* context, const void* item, const void* key) {
  return MatchCompare(*static_cast<const XELReplaceListItem*>(item), *static_cast<const bool*>(context),
                      static_cast<const XELReplaceSymb*>(key));
}

// The prefix-marked entries sorted by their text without the mark.
int PrefixSortCompare(void* context, const void* a, const void* b) {
  // Taking one unit off the length is valid because BuildIndex puts only entries ending in the
  // mark into this list.
  const bool caseSensitive = *static_cast<const bool*>(context);
  const XELWideString& x = static_cast<const XELReplaceListItem*>(a)->text;
  const XELWideString& y = static_cast<const XELReplaceListItem*>(b)->text;
  return caseSensitive ? XELCompare(x.CStr(), x.Length() - 1, y.CStr(), y.Length() - 1)
                       : XELCompareNoCase(x.CStr(), x.Length() - 1, y.CStr(), y.Length() - 1);
}

// The start of the text at a node, copied out of the linked list so that it can be compared as a
// plain string. It carries the case flag itself, so the search needs no context.
struct PrefixKey {
  const char16_t* units;
  std::int32_t length;
  bool caseSensitive;
};

int PrefixSearchCompare(void* context, const void* item, const void* key) {
  (void)context;
  const auto* k = static_cast<const PrefixKey*>(key);
  const XELWideString& x = static_cast<const XELReplaceListItem*>(item)->text;
  return k->caseSensitive ? XELCompare(x.CStr(), x.Length() - 1, k->units, k->length)
                          : XELCompareNoCase(x.CStr(), x.Length() - 1, k->units, k->length);
}

// Splits a stream of units into lines: runs of units not below 0x20, each
// cut at the line limit.
class LineSplitter {
 public:
  // The unfinished line survives between calls of Feed, so a line may straddle two chunks. The
  // caller must call Flush at the end, or a last line without a line break is lost.
  explicit LineSplitter(XELReplaceDict& dict) : dict_(dict) {}
  void Feed(const char16_t* units, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
      const char16_t c = units[i];
      // Any control unit ends a line, a tab included. "\r\n" flushes twice, and the second time
      // the line is empty and nothing is parsed.
      if (c < 0x20) {
        Flush();
      } else if (static_cast<std::int32_t>(line_.size()) < kXELReplaceMaxLine) {
        line_.push_back(c);
      }
    }
  }
  void Flush() {
    if (!line_.empty()) dict_.ParseLine(XELWideString(line_));
    line_.clear();
  }

 private:
  XELReplaceDict& dict_;
  std::u16string line_;
};

}  // namespace

// ---- lists ----

void XELReplaceList::BuildIndex() {
  // The sorted vectors hold plain pointers to the entries, which the linked list owns. Marked
  // entries go into both vectors, because the main search may find them too; longestPrefix is
  // their greatest length without the mark and bounds the second search in ReplaceAt.
  if (IndexValid() && sorted.Count() > 0) return;
  sorted.items.clear();
  prefixed.items.clear();
  longestPrefix = 0;
  for (XELReplaceListItem* e = first; e != nullptr; e = e->next) {
    sorted.items.push_back(e);
    bool prefix = false;
    const std::int32_t n = MatchLength(e->text, &prefix);
    if (prefix) {
      prefixed.items.push_back(e);
      longestPrefix = std::max(longestPrefix, n);
    }
  }
  if (!sorted.items.empty()) XELSort(sorted, &SortCompare, &caseSensitive);
  if (!prefixed.items.empty()) XELSort(prefixed, &PrefixSortCompare, &caseSensitive);
}

void XELReplaceList::FreeIndex() {
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<void*>().swap(sorted.items);
  std::vector<void*>().swap(prefixed.items);
  longestPrefix = 0;
}

// The index has to go along with the entries, or its pointers would dangle.
void XELReplaceList::Clear() {
  XELOwnedList<XELReplaceListItem>::Clear();
  FreeIndex();
}

// ---- one dictionary ----

XELReplaceDict::XELReplaceDict() {
  // BuildIndex hands this flag to the sort and ReplaceAt to the search, so it must not change
  // while an index exists.
  lists[Dollar].caseSensitive = true;
  lists[DollarStar].caseSensitive = true;
}

// Returns the new entry, or null when the line is refused. "a==b=c" gives the text "a=b" and the
// pronunciation "c". A leading "$" makes the entry case-sensitive, and a "*" after it or in its
// place lets it match inside a run; doubling either mark makes it literal, so "$$5=x" stands for
// "$5". "*ing" matches at the end of "going" but not in "goings", for which "*ing*" is needed.
XELReplaceListItem* XELReplaceDict::ParseLine(const XELWideString& line) {
  // Makes ApplyDicts go through LoadFile again, which then rebuilds the indexes even if the file
  // was read long ago.
  indexesStale = true;
  const std::u16string_view u = line.View();
  const std::size_t length = u.size();
  // The first '=' that is not doubled separates the text from the pronunciation.
  std::size_t sep = std::u16string_view::npos;
  for (std::size_t i = 0; i < length; ++i) {
    if (u[i] != u'=') continue;
    if (i + 1 < length && u[i + 1] == u'=') {
      ++i;
      continue;
    }
    sep = i;
    break;
  }
  if (sep == std::u16string_view::npos) return nullptr;
  std::u16string text;
  for (std::size_t i = 0; i < sep; ++i) {
    text.push_back(u[i]);
    if (u[i] == u'=') ++i;  // "==" is one '='
  }
  if (text.empty()) return nullptr;
  bool caseSensitive = false, anywhere = false;
  if (text[0] == u'$') {
    if (text.size() == 1) return nullptr;
    if (text[1] != u'$') caseSensitive = true;
    text.erase(0, 1);
  }
  if (text[0] == u'*') {
    if (text.size() == 1) return nullptr;
    if (text[1] != u'*') anywhere = true;
    text.erase(0, 1);
  }
  // A text that is only the prefix mark would match every word: refused.
  if (text == u"*") return nullptr;
  // The sum relies on DollarStar following Dollar and Star following Plain in the enumeration.
  XELReplaceList& list = lists[(caseSensitive ? Dollar : Plain) + (anywhere ? 1 : 0)];
  auto item = std::make_unique<XELReplaceListItem>();
  item->text = XELWideString(text);
  // Everything after the separator is kept as it stands; a doubled '=' is not reduced here.
  item->pronunciation = XELWideString(std::u16string(u.substr(sep + 1)));
  XELReplaceListItem& added = list.Append(std::move(item));
  // The old index lacks the new entry, so it is dropped and BuildIndex makes a new one.
  list.FreeIndex();
  return &added;
}

void XELReplaceDict::ParseUnits(const char16_t* units, std::int64_t count) {
  LineSplitter lines(*this);
  lines.Feed(units, count);
  lines.Flush();
}

// Reads the file at most once, then brings the indexes up to date in either case. It therefore
// also serves a dictionary that only gained entries through ParseLine.
void XELReplaceDict::LoadFile() {
  if (notLoaded) {
    // Cleared before the attempt, so a file that is missing or fails is not tried again.
    notLoaded = false;
    const win::FileHandle handle =
        win::Files().Open(win::Utf16ToUtf8(path.View()), win::FileAccess::Read, win::FileDisposition::OpenExisting);
    if (handle != win::INVALID_HANDLE_VALUE) {
      try {
        XELFile file;
        file.Open(handle, 16, 2);
        const std::int64_t size = file.FileSize();
        // Only a file that begins with the UTF-16 little-endian byte order mark is parsed; another
        // one adds no entries.
        if (size >= 2 && file.ReadLE16(0) == 0xFEFF) {
          LineSplitter lines(*this);
          constexpr std::int32_t kChunk = 1 << 16;
          std::vector<std::uint8_t> bytes(kChunk);
          std::u16string units;
          for (std::int64_t p = 2; p + 1 < size; p += kChunk) {
            // Rounded down to whole units: a file of 7 bytes has 5 after the mark, of which 4 are
            // read and the odd one is ignored.
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kChunk, (size - p) & ~std::int64_t{1}));
            file.Read(bytes.data(), n, p);
            units.resize(static_cast<std::size_t>(n / 2));
            for (std::size_t i = 0; i < units.size(); ++i)
              units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            lines.Feed(units.data(), static_cast<std::int64_t>(units.size()));
          }
          lines.Flush();
        }
        file.Close();
      } catch (...) {
        // An unreadable file leaves what was read so far.
      }
    }
  }
  BuildIndexes();
}

void XELReplaceDict::BuildIndexes() {
  for (XELReplaceList& list : lists) list.BuildIndex();
  indexesStale = false;
}

// Tries one list at the node and replaces at most one match. Returns the node itself when nothing
// matched, otherwise the first node after the replaced text, which is null at the end. The two
// cannot be confused, because ParseLine refuses texts without a unit to match, so a match always
// removes the node.
XELReplaceSymb* XELReplaceDict::ReplaceAt(XELReplaceList& list, XELReplaceSymb* node) {
  if (list.count == 0) return node;
  const XELReplaceListItem* entry = nullptr;
  const std::int32_t at = XELBinarySearch(list.sorted, node, &SearchCompare, &list.caseSensitive);
  if (at >= 0 && at < list.sorted.Count()) {
    const auto* candidate = static_cast<const XELReplaceListItem*>(list.sorted.items[static_cast<std::size_t>(at)]);
    // Checked again, so that whatever index the search returns, only a real match is used.
    if (MatchCompare(*candidate, list.caseSensitive, node) == 0) entry = candidate;
  }
  if (entry == nullptr && list.longestPrefix > 0) {
    // Prefix-marked entries break the order the search relies on ("ab*"
    // before "abc" although "abd" matches only the first): try every
    // prefix of the text at the node, longest first.
    char16_t key[64];
    std::int32_t k = 0;
    // The key buffer holds 64 units, which bounds the prefixes tried here.
    const std::int32_t limit = std::min<std::int32_t>(list.longestPrefix, 64);
    for (const XELReplaceSymb* s = node; s != nullptr && k < limit; s = s->next) key[k++] = s->character;
    // With "ab*" and "abc*" in the list and "abcd" in the text, the key "abc" is tried before
    // "ab", so the more specific entry wins in this search.
    for (; k > 0 && entry == nullptr; --k) {
      const PrefixKey pk{key, k, list.caseSensitive};
      const std::int32_t i = XELBinarySearch(list.prefixed, &pk, &PrefixSearchCompare, nullptr);
      if (i >= 0 && i < list.prefixed.Count()) {
        const auto* candidate =
            static_cast<const XELReplaceListItem*>(list.prefixed.items[static_cast<std::size_t>(i)]);
        if (PrefixSearchCompare(nullptr, candidate, &pk) == 0) entry = candidate;
      }
    }
  }
  if (entry == nullptr) return node;
  bool prefix = false;
  const std::int32_t n = MatchLength(entry->text, &prefix);
  // Read now, because the node is freed below. Every new character takes this position, so the
  // result stays one run even if the match covered several.
  const std::int64_t position = node->position;
  XELReplaceSymb* follow = node;
  for (std::int32_t i = 0; i < n && follow != nullptr; ++i) {
    XELReplaceSymb* gone = follow;
    // Step on before freeing, since FreeSymb reuses the next link.
    follow = follow->next;
    replace->Unlink(gone);
    replace->FreeSymb(gone);
  }
  const XELWideString& p = entry->pronunciation;
  // Inserting each character before the same follow node keeps them in order. An empty
  // pronunciation simply removes the text.
  for (std::int32_t i = 0; i < p.Length(); ++i) replace->InsertBefore(replace->NewSymb(p[i], position), follow);
  return follow;
}

void XELReplaceDict::Apply() {
  // The first list with a match wins, so case-sensitive entries go before the others, and entries
  // bound to the start of a run before those allowed anywhere.
  static constexpr ListKind kAtStart[] = {Dollar, Plain, DollarStar, Star};
  static constexpr ListKind kInside[] = {DollarStar, Star};
  XELReplaceSymb* node = replace->first;
  bool runStart = true;
  std::int64_t position = 0;
  while (node != nullptr) {
    if (runStart) {
      while (node != nullptr && node->position == kXELReplaceSeparator) node = node->next;
      if (node == nullptr) break;
      position = node->position;
    }
    // Without a match the walk goes on by one character. After a match it resumes behind the
    // inserted text, so a dictionary does not work on its own output, while the dictionaries after
    // it do.
    XELReplaceSymb* reached = node->next;
    auto tryLists = [&](const ListKind* kinds, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        XELReplaceSymb* r = ReplaceAt(lists[kinds[i]], node);
        if (r != node) {
          reached = r;
          return;
        }
      }
    };
    if (runStart)
      tryLists(kAtStart, 4);
    else
      tryLists(kInside, 2);
    node = reached;
    // A change of position starts a new run. In "cats" at position 5 the "c" is tried against four
    // lists and the other letters against two.
    runStart = node == nullptr || node->position != position;
  }
}

// ---- the replacer ----

XELReplace::XELReplace() = default;

XELReplace::~XELReplace() {
  Clear();
}

// Freed nodes are used up before the blocks. All fields are set, because a recycled node still
// carries its old values.
XELReplaceSymb* XELReplace::NewSymb(char16_t c, std::int64_t position) {
  XELReplaceSymb* s = free_;
  if (s != nullptr) {
    free_ = s->next;
  } else {
    if (blocks_.empty() || blockUsed_ == kBlockNodes) {
      blocks_.push_back(std::make_unique<XELReplaceSymb[]>(kBlockNodes));
      blockUsed_ = 0;
    }
    s = &blocks_.back()[static_cast<std::size_t>(blockUsed_++)];
  }
  s->next = s->prev = nullptr;
  s->owner = this;
  s->character = c;
  s->position = position;
  return s;
}

// The node must be unlinked first: its next link becomes the link of the free list.
void XELReplace::FreeSymb(XELReplaceSymb* s) {
  s->owner = nullptr;
  s->prev = nullptr;
  s->next = free_;
  free_ = s;
}

// A null before appends at the end, as AppendText uses it.
void XELReplace::InsertBefore(XELReplaceSymb* s, XELReplaceSymb* before) {
  XELListLinkBefore<&XELReplaceSymb::next, &XELReplaceSymb::prev>(s, before, first, last);
}

void XELReplace::Unlink(XELReplaceSymb* s) {
  XELListUnlink<&XELReplaceSymb::next, &XELReplaceSymb::prev>(s, first, last);
}

// Texts after the first are preceded by a separator space. "go" at 1 and "on" at 2 become g, o,
// space, o, n, with the space at kXELReplaceSeparator.
void XELReplace::AppendText(const XELWideString& text, std::int64_t position) {
  if (first != nullptr) InsertBefore(NewSymb(u' ', kXELReplaceSeparator), nullptr);
  for (std::int32_t i = 0; i < text.Length(); ++i) InsertBefore(NewSymb(text[i], position), nullptr);
}

void XELReplace::ClearChars() {
  first = last = nullptr;
  // Free nodes may lie in blocks about to be released, so the list is dropped as a whole and the
  // kept block is filled again from its start. Node pointers held elsewhere are invalid after
  // this.
  free_ = nullptr;
  // Keep one block for the next text; the others go.
  if (blocks_.size() > 1) blocks_.resize(1);
  blockUsed_ = 0;
}

// Goes through the orders from 0 upwards, each dictionary working on the result of those before
// it. An order of -1 is never reached, so such a dictionary is off and its file is not read here.
void XELReplace::ApplyDicts() {
  std::int32_t highest = -1;
  for (const XELReplaceDict* d = dicts.first; d != nullptr; d = d->next) highest = std::max(highest, d->order);
  for (std::int32_t order = 0; order <= highest; ++order)
    for (XELReplaceDict* d = dicts.first; d != nullptr; d = d->next) {
      if (d->order != order) continue;
      if (d->indexesStale) d->LoadFile();
      d->Apply();
    }
}

// Collects the next run and returns the node to pass in next time. Null can come with a last run
// still in text, so the end is known by position being kXELReplaceSeparator and not by the
// returned node.
XELReplaceSymb* XELReplace::ReadRun(XELReplaceSymb* node, XELWideString& text, std::int64_t& position) const {
  text = XELWideString();
  position = kXELReplaceSeparator;
  while (node != nullptr && node->position == kXELReplaceSeparator) node = node->next;
  if (node == nullptr) return nullptr;
  position = node->position;
  std::u16string run;
  for (; node != nullptr && node->position == position; node = node->next) run.push_back(node->character);
  text = XELWideString(run);
  return node;
}

// Takes one name per line. Dictionaries not named end at -1, which switches them off, and unknown
// names use up no number.
void XELReplace::SetDictOrder(const XELWideString& text) {
  for (XELReplaceDict* d = dicts.first; d != nullptr; d = d->next) d->order = -1;
  std::int32_t next = 0;
  const std::u16string_view u = text.View();
  std::size_t i = 0;
  while (i < u.size()) {
    while (i < u.size() && u[i] < 0x20) ++i;
    const std::size_t start = i;
    while (i < u.size() && u[i] >= 0x20) ++i;
    if (i == start) continue;
    const std::u16string_view line = u.substr(start, i - start);
    // A name given twice counts at its first place, because its dictionary is no longer at -1.
    // Dictionaries that share a name get successive numbers.
    for (XELReplaceDict* d = dicts.first; d != nullptr; d = d->next)
      if (d->order == -1 && d->name.View() == line) d->order = next++;
  }
}

// Lists the active dictionaries in order, in the form SetDictOrder reads, so passing the result
// back restores the same order as long as the names are unique.
XELWideString XELReplace::GetDictNames() const {
  std::int32_t highest = -1;
  for (const XELReplaceDict* d = dicts.first; d != nullptr; d = d->next) highest = std::max(highest, d->order);
  std::u16string names;
  for (std::int32_t order = 0; order <= highest; ++order)
    for (const XELReplaceDict* d = dicts.first; d != nullptr; d = d->next)
      if (d->order == order) {
        names += d->name.View();
        names += u"\r\n";
      }
  return XELWideString(names);
}

void XELReplace::ClearDicts() {
  dicts.Clear();
}

void XELReplace::Clear() {
  ClearChars();
  ClearDicts();
}

// Only records the path; LoadFile opens it later. The link back to this replacer is what Apply and
// ReplaceAt edit the text through.
XELReplaceDict& XELReplace::AddDict(const XELWideString& name, const XELWideString& path) {
  auto dict = std::make_unique<XELReplaceDict>();
  dict->name = name;
  dict->path = path;
  dict->replace = this;
  return dicts.Append(std::move(dict));
}
