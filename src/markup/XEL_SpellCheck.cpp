/*
 * Looks words up in compiled tries and ranks code pages and dictionaries by score. A compiled word
 * list is one format byte followed by trie nodes; NewDictionary keeps a copy of the nodes, and
 * every lookup walks them one UTF-16 unit per node. PrepareTasks pairs code pages with
 * dictionaries in tasks, and the scores held in the task entries decide BestCodepage and BestDict.
 * Tasks point at dictionaries and code page entries without owning them, so they are cleared
 * before the dictionary list changes, and PrepareTasks has to run again afterwards.
 */
#include "XEL_SpellCheck.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codepage/XELCodepageTable.h"
#include "core/XELChars.h"
#include "core/XELStringUtils.h"
#include "win_codepage.h"

namespace {

// Separators: punctuation, digits and symbols that never belong to a word.
struct Range {
  char16_t from;
  char16_t to;
};
// Both ends are inclusive. The gaps matter: letters, the soft hyphen 0xAD and the units of the two
// tables below are left out, while 0xD7 and 0xF7 are listed singly because they sit among the
// Latin-1 letters.
constexpr Range kSeparators[] = {
    {0x21, 0x40},     {0x5B, 0x5F},     {0x7B, 0x7E},     {0xA1, 0xAC},     {0xAE, 0xB3},     {0xB5, 0xBF},
    {0xD7, 0xD7},     {0xF7, 0xF7},     {0x2017, 0x2017}, {0x201C, 0x201E}, {0x2020, 0x2022}, {0x2026, 0x2026},
    {0x2030, 0x2030}, {0x2039, 0x203A}, {0x203C, 0x203C}, {0x203E, 0x203E}, {0x2044, 0x2044}, {0x207F, 0x207F},
    {0x20A3, 0x20A4}, {0x20A7, 0x20A7}, {0x20AA, 0x20AC}, {0x2105, 0x2105}, {0x2113, 0x2113}, {0x2116, 0x2116},
    {0x2122, 0x2122}, {0x2126, 0x2126}, {0x212E, 0x212E}, {0x2153, 0x2154}, {0x215B, 0x215E}, {0x2190, 0x2195},
    {0x21A8, 0x21A8}, {0x2202, 0x2202}, {0x2206, 0x2206}, {0x220F, 0x220F}, {0x2211, 0x2212}, {0x2215, 0x2215},
    {0x2219, 0x221A}, {0x221E, 0x221F}, {0x2229, 0x2229}, {0x222B, 0x222B}, {0x2248, 0x2248}, {0x2260, 0x2261},
    {0x2264, 0x2265}, {0x2302, 0x2302}, {0x2310, 0x2310}, {0x2320, 0x2321},
};
constexpr char16_t kApostrophes[] = {0x60, 0xB4, 0x2018, 0x2019, 0x201A, 0x201B, 0x2032, 0x2033};
constexpr char16_t kDashes[] = {0x2013, 0x2014, 0x2015};

struct UnicodeForm {
  std::int32_t number;
  std::int32_t maxBytes;
  const char* text;
};
// The negative numbers keep these apart from real code page numbers; PrepareTasks picks them out
// by that sign alone.
constexpr UnicodeForm kUnicodeForms[] = {{-1, 2, "      (Unicode)"},
                                         {-2, 2, "      (Unicode Big Endian)"},
                                         {-3, 4, "      (UTF-8)"},
                                         {-4, 4, "      (UTF-32)"},
                                         {-5, 4, "      (UTF-32 Big Endian)"}};

std::uint32_t ReadLE(const std::uint8_t* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// One step of the trie walk from the node at `node`: the child offset of the
// branch character, or -1 when the character is not there. `wordEnd` is set
// from the branch's word-end bit.
std::int64_t Branch(const std::uint8_t* trie, std::size_t size, std::int32_t width, std::int64_t node, char16_t unit,
                    bool& wordEnd) {
  // A child offset comes straight from the block and may point anywhere, so it is checked here, on
  // the next step, before anything is read.
  if (node < 0 || static_cast<std::size_t>(node) >= size) return -1;
  const std::uint8_t* p = trie + node;
  const std::size_t room = size - static_cast<std::size_t>(node);
  std::size_t header;
  std::uint32_t count;
  // The top bits of the first byte give the header size, and each longer form starts counting
  // where the shorter one ends: 1 to 128 branches in one byte, 129 to 16512 in two, 16513 and up
  // in three. The bytes 0x80 0x47 mean 71 + 129 = 200 branches.
  if (p[0] < 128) {
    header = 1, count = p[0] + 1u;
  } else if ((p[0] & 0x40) == 0) {
    if (room < 2) return -1;
    header = 2, count = ((p[0] & 63u) << 8 | p[1]) + 129u;
  } else {
    if (room < 3) return -1;
    header = 3, count = ((p[0] & 63u) << 16 | p[1] << 8 | p[2]) + 16513u;
  }
  const std::size_t pointerBytes = static_cast<std::size_t>(width);
  // Dividing the room instead of multiplying the count avoids any overflow. Once this holds, all
  // units and pointers of the node lie inside the block, so the search below needs no further
  // checks.
  if ((room - header) / (2 + pointerBytes) < count) return -1;  // a node running past the block
  const std::uint8_t* units = p + header;
  std::uint32_t low = 0;
  std::uint32_t high = count;
  // The binary search relies on the units being stored in ascending order, as CompileNode writes
  // them.
  while (low < high) {
    const std::uint32_t middle = (low + high) / 2;
    const char16_t branch = static_cast<char16_t>(units[2 * middle] | units[2 * middle + 1] << 8);
    if (branch == unit) {
      // The pointers follow all the units as a parallel array, so the same index serves both.
      const std::uint8_t* pointer = units + 2 * count + middle * pointerBytes;
      const int bits = width == 2 ? 15 : width == 3 ? 23 : 31;
      const std::uint32_t raw = ReadLE(pointer, width >= 4 ? 4 : width);
      wordEnd = ((raw >> bits) & 1) != 0;
      // The bits below the word-end bit hold the offset from this node's start plus a bias of half
      // their range, which allows backward links. With width 4, 0xC0000007 is a word end whose
      // child lies 7 bytes further on.
      const std::int64_t offset = static_cast<std::int64_t>(raw & ((1u << bits) - 1)) - (std::int64_t{1} << (bits - 1));
      // A stored offset of zero means that nothing follows. Returning 0 for it is unambiguous
      // because 0 is the root, which is no node's child.
      return offset == 0 ? 0 : node + offset;
    }
    if (branch < unit) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return -1;
}

// Walks the word; the number of units walked and whether the walk ended on
// a word end.
std::int32_t Walk(const XELSpellCheckDict& dict, const XELWideString& word, bool& whole) {
  whole = false;
  const std::int32_t n = word.Length();
  if (n == 0 || dict.trie.Size() == 0) return 0;
  std::u16string units(word.View());
  // A right-to-left trie is keyed from the last unit of the word to the first.
  if (dict.rightToLeft != 0) units.assign(units.rbegin(), units.rend());
  std::int64_t node = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    char16_t unit = units[static_cast<std::size_t>(i)];
    // Typographic quotes are looked up as the plain apostrophe, so the dictionary has to store its
    // words with the plain one.
    if (unit == 0x2018 || unit == 0x2019) unit = u'\'';
    bool wordEnd = false;
    const std::int64_t child = Branch(dict.trie.Data(), dict.trie.Size(), dict.pointerWidth, node, unit, wordEnd);
    if (child < 0) return i;
    // The last unit counts only if a word ends on it: with "cat" stored, "cat" gives 3 and "ca"
    // gives 1.
    if (i == n - 1) {
      whole = wordEnd;
      return wordEnd ? n : i;
    }
    if (child == 0) return i;
    node = child;
  }
  return n;
}

}  // namespace

// --- Compiling words ----------------------------------------------------------------

namespace {

// Writes the node for words[first, last), all sharing their first `depth`
// units (the words sorted, none shorter than depth + 1).
void CompileNode(const std::vector<std::u16string>& words, std::size_t first, std::size_t last, std::size_t depth,
                 std::vector<std::uint8_t>& out) {
  struct Branch {
    char16_t unit;
    bool end;
    std::size_t from;  // words that go on past this unit
    std::size_t to;
  };
  std::vector<Branch> branches;
  for (std::size_t i = first; i < last;) {
    const char16_t unit = words[i][depth];
    Branch branch{unit, false, i, i};
    std::size_t j = i;
    for (; j < last && words[j][depth] == unit; ++j) {
      if (words[j].size() == depth + 1) {
        branch.end = true;
        // Moving `from` past the ending word keeps it out of the child node, where reading its
        // unit at depth + 1 would run off its end.
        ++branch.from;  // a word ending here sorts first
      }
    }
    branch.to = j;
    branches.push_back(branch);
    i = j;
  }
  // Child offsets are measured from here, so they stay valid when NewDictionary strips the format
  // byte in front of the root.
  const std::size_t start = out.size();
  const std::size_t count = branches.size();
  if (count <= 128) {
    out.push_back(static_cast<std::uint8_t>(count - 1));
  } else if (count <= 129 + 16383) {
    const std::size_t c = count - 129;
    out.push_back(static_cast<std::uint8_t>(0x80 | c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  } else {
    const std::size_t c = count - 16513;
    out.push_back(static_cast<std::uint8_t>(0xC0 | c >> 16));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  for (const Branch& branch : branches) {
    out.push_back(static_cast<std::uint8_t>(branch.unit));
    out.push_back(static_cast<std::uint8_t>(branch.unit >> 8));
  }
  const std::size_t pointers = out.size();
  // The pointer table is reserved before any child is written, because the children are appended
  // behind it. It is filled in by index, as the recursion may reallocate `out`.
  out.resize(out.size() + 4 * count);
  for (std::size_t i = 0; i < count; ++i) {
    // 0x40000000 is the bias that Branch subtracts, so a branch without a child keeps offset zero.
    std::uint32_t raw = 0x40000000u | (branches[i].end ? 0x80000000u : 0u);
    if (branches[i].from < branches[i].to) {
      // The child starts at the current end of the output. For "a" and "ab" the root takes 1 + 2 +
      // 4 bytes, so the pointer of "a" becomes 0xC0000007.
      raw += static_cast<std::uint32_t>(out.size() - start);
      CompileNode(words, branches[i].from, branches[i].to, depth + 1, out);
    }
    for (int b = 0; b < 4; ++b) out[pointers + 4 * i + b] = static_cast<std::uint8_t>(raw >> (8 * b));
  }
}

}  // namespace

// Sorting groups words with a common prefix and puts a shorter word before its extensions, both of
// which CompileNode depends on. The empty word is dropped because it has no first unit to branch
// on. An empty list yields the format byte alone, which NewDictionary refuses.
std::vector<std::uint8_t> XELSpellCheckCompileWords(std::vector<std::u16string> words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  if (!words.empty() && words.front().empty()) words.erase(words.begin());
  std::vector<std::uint8_t> block{0x20};  // pointer width 4
  if (words.empty()) return block;
  CompileNode(words, 0, words.size(), 0, block);
  return block;
}

// --- Dictionaries ---------------------------------------------------------------------

bool XELSpellCheckDict::Contains(const XELWideString& word) const {
  bool whole = false;
  Walk(*this, word, whole);
  return whole;
}

std::int32_t XELSpellCheckDict::PrefixLength(const XELWideString& word) const {
  bool whole = false;
  return Walk(*this, word, whole);
}

// A whole word earns the square of its length; otherwise the squares of the pieces found are added
// up, which favours few long pieces over many short ones. With only "cat" stored, "cat" scores 9,
// while "catcat" scores 4 for the first piece of 2, skips a "t" and adds 9 for the final "cat", 13
// in all.
std::int32_t XELSpellCheckDict::ScoreWord(const XELWideString& word) const {
  const std::int32_t n = word.Length();
  if (Contains(word)) return n * n;
  if ((flags & kCompoundWords) == 0) return 0;  // unset flags (-1) allow compounds
  std::int32_t score = 0;
  std::int32_t at = 0;
  while (n - at >= 2) {
    std::int32_t p = PrefixLength(XELWideString::Copy(word, at, n - at));
    if (p >= 2) {
      score += p * p;
    } else {
      // A piece shorter than two units earns nothing, but the position still has to advance or the
      // loop would not end.
      p = 1;
    }
    at += p;
  }
  return score;
}

XELSpellCheckTask::~XELSpellCheckTask() {
  // The entry may already point to a newer task, since AddTask overwrites the link; only a link to
  // this task is cut.
  if (codepage != nullptr && codepage->task == this) codepage->task = nullptr;
  Detach();
}

// --- The detector ---------------------------------------------------------------------

XELSpellCheck::XELSpellCheck() {
  // The class table holds 1 for a separator and the replacement unit itself for apostrophes and
  // dashes; MapLetters tells the two kinds apart by value.
  for (const Range& range : kSeparators)
    for (char32_t unit = range.from; unit <= range.to; ++unit) classes_[unit] = 1;
  for (char16_t unit : kApostrophes) classes_[unit] = u'\'';
  for (char16_t unit : kDashes) classes_[unit] = u'-';

  // The list ends with an entry numbered 0.
  for (const XELCodepage* page = XELCodepageList(); page->number != 0; ++page) {
    XELSpellCheckCodepage& entry = codepages.Append();
    entry.number = page->number;
    entry.maxBytes = page->maxBytesPerChar;
    entry.displayText = page->displayName;
  }
  defaultCodepage = FindCodepage(static_cast<std::int32_t>(win::GetACP()));
  for (const UnicodeForm& form : kUnicodeForms) {
    XELSpellCheckCodepage& entry = codepages.Append();
    entry.number = form.number;
    entry.maxBytes = form.maxBytes;
    entry.displayText = form.text;
  }
  // The Unicode forms have just been appended, so `last` is not null and there is a default even
  // when the system's code page is not in the list.
  if (defaultCodepage == nullptr) defaultCodepage = codepages.last;
}

XELSpellCheck::~XELSpellCheck() {
  ClearTasks();
  ClearDictionaries();
}

// The low four bits of the format byte must be zero; bits 4 and 5 hold the pointer width less 2,
// and bit 7 marks right-to-left, so 0x20 means width 4, left to right. The block is copied and the
// caller may free it. The detector owns the result, which lasts until ClearDictionaries. Existing
// tasks are dropped because they do not list the new dictionary.
XELSpellCheckDict* XELSpellCheck::NewDictionary(const std::uint8_t* block, std::int32_t length) {
  if (block == nullptr || length < 2 || (block[0] & 0x0F) != 0) return nullptr;
  ClearTasks();
  auto dict = std::make_unique<XELSpellCheckDict>();
  dict->detector = this;
  dict->pointerWidth = ((block[0] >> 4) & 3) + 2;
  dict->rightToLeft = (block[0] & 0x80) != 0 ? 1 : 0;
  dict->trie.Allocate(static_cast<std::uint32_t>(length - 1));
  std::memcpy(dict->trie.Data(), block + 1, static_cast<std::size_t>(length - 1));
  return &dictionaries.Append(std::move(dict));
}

void XELSpellCheck::ClearDictionaries() {
  ClearTasks();
  // The cached pointer would otherwise dangle, and the next FindDictByName would read through it.
  lastFound = nullptr;
  dictionaries.Clear();
}

void XELSpellCheck::ResetHits() {
  for (XELSpellCheckDict* dict = dictionaries.first; dict != nullptr; dict = dict->next) dict->hits = 0;
}

void XELSpellCheck::ClearTasks() {
  tasks.Clear();
  ResetHits();
}

XELSpellCheckCodepage* XELSpellCheck::FindCodepage(std::int32_t number) const {
  for (XELSpellCheckCodepage* entry = codepages.first; entry != nullptr; entry = entry->next)
    if (entry->number == number) return entry;
  return nullptr;
}

XELSpellCheckDict* XELSpellCheck::FindDictByName(const XELWideString& name) {
  const XELWideString trimmed = XELTrim(name);
  if (trimmed.IsEmpty()) return nullptr;
  const auto same = [&](const XELSpellCheckDict* dict) {
    return XELCompareNoCase(dict->name.CStr(), dict->name.Length(), trimmed.CStr(), trimmed.Length()) == 0;
  };
  // The name is compared again on the cached dictionary, so a renamed one is not returned by
  // mistake. If several share a name, the one found last is kept.
  if (lastFound != nullptr && same(lastFound)) return lastFound;
  for (XELSpellCheckDict* dict = dictionaries.first; dict != nullptr; dict = dict->next) {
    if (same(dict)) return lastFound = dict;
  }
  return nullptr;
}

XELSpellCheckTask* XELSpellCheck::AddTask(XELSpellCheckCodepage* entry) {
  XELSpellCheckTask& task = tasks.Append();
  task.codepage = entry;
  entry->task = &task;
  return &task;
}

// Without `forced`, every Unicode form gets a task with all dictionaries, and every other code
// page gets one only if some dictionary names it. Each task ends up listing each dictionary once,
// with the excluded ones last.
void XELSpellCheck::PrepareTasks(XELSpellCheckCodepage* forced) {
  ClearTasks();
  if (dictionaries.first == nullptr) return;
  const auto addEntry = [](XELSpellCheckTask* task, XELSpellCheckDict* dict, bool excluded) {
    XELSpellCheckTaskDict& entry = task->entries.Append();
    entry.dict = dict;
    entry.excluded = excluded ? 1 : 0;
  };
  if (forced != nullptr) {
    XELSpellCheckTask* task = AddTask(forced);
    for (XELSpellCheckDict* dict = dictionaries.first; dict != nullptr; dict = dict->next) {
      dict->score = 0;
      addEntry(task, dict, false);
    }
    return;
  }
  for (XELSpellCheckCodepage* entry = codepages.first; entry != nullptr; entry = entry->next) {
    if (entry->number >= 0) continue;
    XELSpellCheckTask* task = AddTask(entry);
    for (XELSpellCheckDict* dict = dictionaries.first; dict != nullptr; dict = dict->next) addEntry(task, dict, false);
  }
  for (XELSpellCheckDict* dict = dictionaries.first; dict != nullptr; dict = dict->next) {
    dict->score = 0;
    for (XELSpellCheckDictCodepage* page = dict->codepages.first; page != nullptr; page = page->next) {
      if (page->entry == nullptr) continue;
      // The entry's link to its task lets dictionaries that name the same code page share one
      // task.
      XELSpellCheckTask* task = page->entry->task != nullptr ? page->entry->task : AddTask(page->entry);
      // A dictionary may name a code page twice, or one of the Unicode forms, whose tasks already
      // list it.
      bool held = false;
      for (const XELSpellCheckTaskDict* entry = task->entries.first; entry != nullptr; entry = entry->next)
        held = held || entry->dict == dict;
      if (!held) addEntry(task, dict, false);
    }
  }
  // This pass has to come last: BestDict stops at the first excluded entry, so one placed earlier
  // would hide the usable dictionaries behind it.
  for (XELSpellCheckTask* task = tasks.first; task != nullptr; task = task->next) {
    for (XELSpellCheckDict* dict = dictionaries.first; dict != nullptr; dict = dict->next) {
      bool held = false;
      for (const XELSpellCheckTaskDict* entry = task->entries.first; entry != nullptr; entry = entry->next)
        held = held || entry->dict == dict;
      if (!held) addEntry(task, dict, true);
    }
  }
}

// Clears the entries but keeps the tasks, so scoring can start again without PrepareTasks. The
// dictionaries' own scores and hits are not touched.
void XELSpellCheck::ResetScores() {
  for (XELSpellCheckTask* task = tasks.first; task != nullptr; task = task->next) {
    for (XELSpellCheckTaskDict* entry = task->entries.first; entry != nullptr; entry = entry->next) {
      entry->score = 0;
      entry->markupCount = 0;
    }
  }
}

// A task counts for its best single entry, not for the sum, and excluded dictionaries take part.
// On a tie the earlier task wins: with entries of 3 and 8 in the first task and 8 in the second,
// the first is chosen. Null when there are no tasks.
XELSpellCheckCodepage* XELSpellCheck::BestCodepage() const {
  XELSpellCheckCodepage* best = nullptr;
  double bestScore = 0;
  for (const XELSpellCheckTask* task = tasks.first; task != nullptr; task = task->next) {
    double high = 0;
    bool any = false;
    for (const XELSpellCheckTaskDict* entry = task->entries.first; entry != nullptr; entry = entry->next) {
      // The first entry is taken whatever its value, so a task with only negative scores keeps a
      // negative best.
      if (!any || entry->score > high) high = entry->score;
      any = true;
    }
    if (best == nullptr || high > bestScore) {
      best = task->codepage;
      bestScore = high;
    }
  }
  return best;
}

// Unlike BestCodepage, this ignores excluded dictionaries. The first usable one is accepted even
// with a score of zero, so a result does not prove that any word matched. Null when the code page
// has no task.
XELSpellCheckDict* XELSpellCheck::BestDict(const XELSpellCheckCodepage* entry) const {
  if (entry == nullptr || entry->task == nullptr) return nullptr;
  XELSpellCheckDict* best = nullptr;
  double bestScore = 0;
  for (const XELSpellCheckTaskDict* item = entry->task->entries.first; item != nullptr && item->excluded == 0;
       item = item->next) {
    if (best == nullptr || item->score > bestScore) {
      best = item->dict;
      bestScore = item->score;
    }
  }
  return best;
}

XELWideString XELSpellCheck::BestDictName(const XELSpellCheckCodepage* entry) const {
  const XELSpellCheckDict* dict = BestDict(entry);
  return dict != nullptr ? dict->name : XELWideString();
}

XELWideString XELSpellCheck::MapLetters(const XELWideString& word) const {
  XELWideString mapped = word;
  for (std::int32_t i = 0; i < mapped.Length(); ++i) {
    const char16_t unit = mapped[i];
    // Values up to 31 are class codes such as the separator's 1 and leave the unit alone; higher
    // ones are the unit to put in its place. 0x2019 becomes an apostrophe and 0x2014 a hyphen, so
    // the length never changes.
    if (unit < kClassUnits && classes_[unit] > 31) mapped[i] = classes_[unit];
  }
  return mapped;
}
