#include "XEL_SpellCheck.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "XELChars.h"
#include "XELCodepageTable.h"
#include "win_codepage.h"
#include "win_text.h"

namespace {

// The separators of word ends: punctuation, digits, signs and symbols.
struct UnitRange {
  char16_t first, last;
};
constexpr UnitRange kSeparators[] = {
    {0x0021, 0x0040}, {0x005B, 0x005F}, {0x007B, 0x007E}, {0x00A1, 0x00AC}, {0x00AE, 0x00B3}, {0x00B5, 0x00BF},
    {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x2017, 0x2017}, {0x201C, 0x201E}, {0x2020, 0x2022}, {0x2026, 0x2026},
    {0x2030, 0x2030}, {0x2039, 0x203A}, {0x203C, 0x203C}, {0x203E, 0x203E}, {0x2044, 0x2044}, {0x207F, 0x207F},
    {0x20A3, 0x20A4}, {0x20A7, 0x20A7}, {0x20AA, 0x20AC}, {0x2105, 0x2105}, {0x2113, 0x2113}, {0x2116, 0x2116},
    {0x2122, 0x2122}, {0x2126, 0x2126}, {0x212E, 0x212E}, {0x2153, 0x2154}, {0x215B, 0x215E}, {0x2190, 0x2195},
    {0x21A8, 0x21A8}, {0x2202, 0x2202}, {0x2206, 0x2206}, {0x220F, 0x220F}, {0x2211, 0x2212}, {0x2215, 0x2215},
    {0x2219, 0x221A}, {0x221E, 0x221F}, {0x2229, 0x2229}, {0x222B, 0x222B}, {0x2248, 0x2248}, {0x2260, 0x2261},
    {0x2264, 0x2265}, {0x2302, 0x2302}, {0x2310, 0x2310}, {0x2320, 0x2321},
};
// Typographic quotes and accents read as the apostrophe, dashes as the hyphen.
constexpr char16_t kApostrophes[] = {0x0060, 0x00B4, 0x2018, 0x2019, 0x201A, 0x201B, 0x2032, 0x2033};
constexpr char16_t kDashes[] = {0x2013, 0x2014, 0x2015};

// Little-endian reads inside a block; the caller has checked the bounds.
std::uint32_t Read16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

bool IsSpace(char16_t c) {
  return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

bool IsNoise(char16_t c) {
  return c == 0 || (c >= 0x80 && c <= 0x9F);
}

template <typename T>
void Unlink(T* item, T*& first, T*& last) {
  if (item->prev)
    item->prev->next = item->next;
  else
    first = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    last = item->prev;
  item->next = item->prev = nullptr;
}

template <typename T>
void LinkLast(T* item, T*& first, T*& last) {
  item->prev = last;
  item->next = nullptr;
  if (last)
    last->next = item;
  else
    first = item;
  last = item;
}

}  // namespace

// --- Dictionary -------------------------------------------------------------

std::vector<std::int32_t> XELParseCodepageNumbers(std::string_view text) {
  std::vector<std::int32_t> numbers;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::int64_t value = 0;
    bool tooLarge = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (!tooLarge) value = value * 10 + (text[i] - '0');
      if (value > std::numeric_limits<std::int32_t>::max()) tooLarge = true;
    }
    if (tooLarge || value <= 0) continue;
    const auto number = static_cast<std::int32_t>(value);
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
  }
  return numbers;
}

void XELSpellCheckDict::SetCodepages(std::string_view text) {
  codepages.clear();
  for (const std::int32_t number : XELParseCodepageNumbers(text))
    codepages.push_back({number, owner ? owner->FindCodepage(number) : nullptr});
}

void XELSpellCheckDict::SetKeywords(const XELWideString& text) {
  keywords.clear();
  const char16_t* units = text.CStr();
  const std::int32_t n = text.Length();
  auto trimmed = [](const char16_t* p, std::int32_t len) {
    std::int32_t a = 0, b = len;
    while (a < b && p[a] <= 0x20) ++a;
    while (b > a && p[b - 1] <= 0x20) --b;
    return std::u16string_view(p + a, static_cast<std::size_t>(b - a));
  };
  std::int32_t at = 0;
  while (at < n) {
    std::int32_t end = at;
    while (end < n && units[end] >= 32) ++end;
    std::u16string_view line = trimmed(units + at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    std::int32_t number = -1;
    std::u16string_view word = line;
    auto eq = line.find(u'=');
    if (eq != std::u16string_view::npos) {
      std::u16string_view digits = trimmed(line.data(), static_cast<std::int32_t>(eq));
      word = trimmed(line.data() + eq + 1, static_cast<std::int32_t>(line.size() - eq - 1));
      bool ok = !digits.empty() && digits.size() <= 9;
      std::int32_t value = 0;
      for (char16_t c : digits) {
        if (c < u'0' || c > u'9')
          ok = false;
        else
          value = value * 10 + (c - u'0');
      }
      number = ok ? value : -1;
    }
    if (word.empty()) continue;
    const auto wordLength = static_cast<std::int32_t>(word.size());
    bool repeat = std::any_of(keywords.begin(), keywords.end(), [&](const XELSpellCheckDictKeyword& k) {
      return k.number == number && XELCompareNoCase(k.text.CStr(), k.text.Length(), word.data(), wordLength) == 0;
    });
    if (!repeat) keywords.push_back({XELWideString(word), number});
  }
}

std::int32_t XELSpellCheckDict::ChapterWordLevel(std::u16string_view word) const {
  const auto length = static_cast<std::int32_t>(word.size());
  for (const XELSpellCheckDictKeyword& k : keywords) {
    if (k.number < 0 || k.number > 5) continue;
    if (XELCompareNoCase(k.text.CStr(), k.text.Length(), word.data(), length) == 0) return k.number;
  }
  return -1;
}

namespace {

// The count of branch units of the node at `node` and the size of its
// head; false when the head runs past the block.
inline bool NodeCount(const std::uint8_t* block, std::size_t size, std::size_t node, std::uint64_t& count,
                      std::size_t& head) {
  if (node >= size) return false;
  const std::uint8_t b = block[node];
  head = 1;
  if (b < 0x80) {
    count = static_cast<std::uint64_t>(b) + 1;
  } else if ((b & 0x40) == 0) {
    if (size - node < 2) return false;
    count = ((static_cast<std::uint64_t>(b & 63) << 8) | block[node + 1]) + 129;
    head = 2;
  } else {
    if (size - node < 3) return false;
    count = ((static_cast<std::uint64_t>(b & 63) << 16) | static_cast<std::uint64_t>(block[node + 1]) << 8 |
             block[node + 2]) +
            16513;
    head = 3;
  }
  return true;
}

inline std::uint32_t PairBit(char16_t a, char16_t b) {
  return ((static_cast<std::uint32_t>(a) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(b) * 0x85EBCA77u)) >> 16;
}

inline void SetBit(std::vector<std::uint64_t>& bits, std::uint32_t i) {
  bits[i >> 6] |= std::uint64_t(1) << (i & 63);
}

inline bool HasBit(const std::vector<std::uint64_t>& bits, std::uint32_t i) {
  return (bits[i >> 6] >> (i & 63)) & 1;
}

}  // namespace

void XELSpellCheckDict::IndexRootUnits() {
  rootUnits.clear();
  rootParents.clear();
  firstPairs.clear();
  const std::uint8_t* block = trie.data();
  const std::size_t size = trie.size();
  const auto width = static_cast<std::size_t>(pointerWidth);
  const std::uint32_t bias = width == 2 ? 0x4000u : width == 3 ? 0x400000u : 0x40000000u;
  const std::uint32_t endBit = width == 2 ? 0x8000u : width == 3 ? 0x800000u : 0x80000000u;
  std::uint64_t count;
  std::size_t head;
  if (!NodeCount(block, size, 0, count, head) || count * (2 + width) > size - head) return;
  std::vector<std::uint64_t> units(65536 / 64, 0), parents(65536 / 64, 0), pairs(65536 / 64, 0);
  for (std::uint64_t k = 0; k < count; ++k) {
    const auto c = static_cast<char16_t>(Read16(block + head + 2 * k));
    SetBit(units, c);
    const std::uint8_t* p = block + head + 2 * count + k * width;
    std::uint32_t value = 0;
    for (std::size_t b = 0; b < std::min<std::size_t>(width, 4); ++b)
      value |= static_cast<std::uint32_t>(p[b]) << (8 * b);
    const std::int64_t offset = static_cast<std::int64_t>(value & (endBit - 1)) - bias;
    if (offset == 0) continue;
    const std::int64_t child = offset;  // the root lies at 0
    std::uint64_t n;
    std::size_t h;
    // A child the walk could not read leaves the filters off: they must
    // never turn away a word the walk would take.
    if (child < 0 || child >= static_cast<std::int64_t>(size) ||
        !NodeCount(block, size, static_cast<std::size_t>(child), n, h) ||
        n * (2 + width) > size - static_cast<std::size_t>(child) - h)
      return;
    SetBit(parents, c);
    for (std::uint64_t j = 0; j < n; ++j)
      SetBit(pairs, PairBit(c, static_cast<char16_t>(Read16(block + child + h + 2 * j))));
  }
  rootUnits = std::move(units);
  rootParents = std::move(parents);
  firstPairs = std::move(pairs);
}

std::int32_t XELSpellCheckDict::Walk(const char16_t* word, std::int32_t length, bool* wordEnd) const {
  *wordEnd = false;
  if (length <= 0 || trie.empty()) return 0;
  if (!rootUnits.empty()) {
    auto unit = [&](std::int32_t i) {
      const char16_t c = rightToLeft ? word[length - 1 - i] : word[i];
      return c == 0x2018 || c == 0x2019 ? char16_t(0x0027) : c;
    };
    const char16_t c = unit(0);
    if (!HasBit(rootUnits, c)) return 0;
    // What the walk would return: a unit with no child ends it at 0,
    // a second unit that is no branch of the child at 1.
    if (length >= 2 && !HasBit(firstPairs, PairBit(c, unit(1)))) return HasBit(rootParents, c) ? 1 : 0;
  }
  const std::uint8_t* block = trie.data();
  const std::size_t size = trie.size();
  const auto width = static_cast<std::size_t>(pointerWidth);
  const std::uint32_t bias = width == 2 ? 0x4000u : width == 3 ? 0x400000u : 0x40000000u;
  const std::uint32_t endBit = width == 2 ? 0x8000u : width == 3 ? 0x800000u : 0x80000000u;
  std::size_t node = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    char16_t c = rightToLeft ? word[length - 1 - i] : word[i];
    if (c == 0x2018 || c == 0x2019) c = 0x0027;
    // The node's count of branch characters.
    std::size_t head;
    std::uint64_t count;
    if (!NodeCount(block, size, node, count, head)) return i;
    // The whole node must lie inside the block.
    if (count * (2 + width) > size - node - head) return i;
    const std::uint8_t* chars = block + node + head;
    const std::uint8_t* pointers = chars + 2 * count;
    std::uint64_t lo = 0, hi = count;
    while (lo < hi) {
      std::uint64_t mid = (lo + hi) / 2;
      std::uint32_t m = Read16(chars + 2 * mid);
      if (m < c)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo >= count || Read16(chars + 2 * lo) != c) return i;
    const std::uint8_t* p = pointers + lo * width;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < std::min<std::size_t>(width, 4); ++k)
      value |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    const bool ends = (value & endBit) != 0;
    const std::int64_t offset = static_cast<std::int64_t>(value & (endBit - 1)) - bias;
    if (i == length - 1) {
      *wordEnd = ends;
      return ends ? length : length - 1;
    }
    if (offset == 0) return i;
    // Negative offsets point back into the block; both ways stay inside it.
    const std::int64_t target = static_cast<std::int64_t>(node) + offset;
    if (target < 0 || target >= static_cast<std::int64_t>(size)) return i;
    node = static_cast<std::size_t>(target);
  }
  return length;
}

bool XELSpellCheckDict::Contains(const char16_t* word, std::int32_t length) const {
  bool wordEnd;
  Walk(word, length, &wordEnd);
  return wordEnd;
}

std::int32_t XELSpellCheckDict::PrefixLength(const char16_t* word, std::int32_t length) const {
  bool wordEnd;
  return Walk(word, length, &wordEnd);
}

std::int32_t XELSpellCheckDict::Score(const char16_t* word, std::int32_t length) const {
  if (length <= 0) return 0;
  if (Contains(word, length)) return length * length;
  if ((flags & kFlagSplitCompounds) == 0) return 0;
  std::int32_t total = 0;
  // Most units of a long run start no word: the root's bit says so without
  // a walk (what Walk itself would answer first).
  const bool rootTest = !rightToLeft && !rootUnits.empty();
  while (length >= 2) {
    if (rootTest) {
      const char16_t c = word[0] == 0x2018 || word[0] == 0x2019 ? char16_t(0x0027) : word[0];
      if (!HasBit(rootUnits, c)) {
        ++word;
        --length;
        continue;
      }
    }
    std::int32_t p = PrefixLength(word, length);
    if (p >= 2)
      total += p * p;
    else
      p = 1;
    word += p;
    length -= p;
  }
  return total;
}

// --- Remembered scores ------------------------------------------------------------

// Words of a text by their units, each with one score per dictionary, in an
// open-addressing table of entry numbers. Bounded: long runs (an 8-bit text
// read as UTF-16 is one) and words past the limit are scored without it.
//
// The dictionary trials of one sample run side by side, and they ask for
// the same words: so any number of threads may find and add words at once.
// Finding a word takes no lock: an entry is whole before its number is
// published in its slot, and entries never move. A new word is added under
// a lock. A score is written by whichever thread works it out first; every
// thread works out the same value, so which one wins does not matter.
class XELSpellCheckScoreMemo {
 public:
  static constexpr std::int32_t kLongestWord = 48;
  static constexpr std::size_t kMostWords = std::size_t(1) << 16;

  // Not while another thread uses the memo.
  void Clear(std::int32_t dicts) {
    // The chunks stay while the number of dictionaries does: every book's
    // detection fills the first of them again, and a memo off between two
    // (0) keeps them for the next.
    if (dicts > 0 && dicts != chunkDicts_) {
      for (std::unique_ptr<Chunk>& chunk : chunks_) chunk.reset();
      chunkDicts_ = dicts;
    }
    dicts_ = dicts;
    // Only the slots taken are emptied: a detection of a short text takes
    // few of them.
    for (const std::uint32_t at : taken_) slots_[at].store(0, std::memory_order_relaxed);
    taken_.clear();
    if (dicts > 0 && slots_ == nullptr) slots_ = std::make_unique<std::atomic<std::uint32_t>[]>(kSlots);
    count_ = 0;
  }

  std::int32_t* Find(const char16_t* word, std::int32_t length) {
    if (length > kLongestWord || length <= 0 || dicts_ <= 0) return nullptr;
    std::uint32_t hash = 2166136261u;
    for (std::int32_t i = 0; i < length; ++i) hash = (hash ^ word[i]) * 16777619u;
    std::size_t at = hash & (kSlots - 1);
    if (std::int32_t* found = Probe(word, length, hash, at)) return found;
    const std::lock_guard<std::mutex> hold(addLock_);
    // Another thread may have added it (or others at this slot) meanwhile.
    if (std::int32_t* found = Probe(word, length, hash, at)) return found;
    if (count_ >= kMostWords) return nullptr;
    const std::size_t n = count_;
    std::unique_ptr<Chunk>& chunk = chunks_[n / kChunkWords];
    if (chunk == nullptr) {
      chunk = std::make_unique<Chunk>();
      chunk->scores = std::make_unique<std::int32_t[]>(kChunkWords * static_cast<std::size_t>(dicts_));
    }
    Entry& e = chunk->entries[n % kChunkWords];
    e.hash = hash;
    e.length = length;
    std::memcpy(e.units, word, static_cast<std::size_t>(length) * sizeof(char16_t));
    std::int32_t* scores = ScoresOf(n);
    std::fill(scores, scores + dicts_, -1);
    ++count_;
    taken_.push_back(static_cast<std::uint32_t>(at));
    slots_[at].store(static_cast<std::uint32_t>(n + 1), std::memory_order_release);
    return scores;
  }

 private:
  static constexpr std::size_t kSlots = kMostWords * 2;
  static constexpr std::size_t kChunkWords = 1024;
  struct Entry {
    std::uint32_t hash;
    std::int32_t length;
    char16_t units[kLongestWord];
  };
  struct Chunk {
    Entry entries[kChunkWords];
    std::unique_ptr<std::int32_t[]> scores;
  };

  std::int32_t* ScoresOf(std::size_t n) const {
    return chunks_[n / kChunkWords]->scores.get() + (n % kChunkWords) * static_cast<std::size_t>(dicts_);
  }

  // The word's scores, or none with `at` on the empty slot that ended the
  // search.
  std::int32_t* Probe(const char16_t* word, std::int32_t length, std::uint32_t hash, std::size_t& at) const {
    const auto bytes = static_cast<std::size_t>(length) * sizeof(char16_t);
    for (std::uint32_t n; (n = slots_[at].load(std::memory_order_acquire)) != 0; at = (at + 1) & (kSlots - 1)) {
      const Entry& e = chunks_[(n - 1) / kChunkWords]->entries[(n - 1) % kChunkWords];
      if (e.hash == hash && e.length == length && std::memcmp(e.units, word, bytes) == 0) return ScoresOf(n - 1);
    }
    return nullptr;
  }

  std::int32_t dicts_ = 0;
  std::int32_t chunkDicts_ = 0;  // the scores a word of the chunks has room for
  std::unique_ptr<std::atomic<std::uint32_t>[]> slots_;
  std::unique_ptr<Chunk> chunks_[kMostWords / kChunkWords];
  std::size_t count_ = 0;             // under addLock_
  std::vector<std::uint32_t> taken_;  // the slots filled, under addLock_
  std::mutex addLock_;
};

// --- Task -------------------------------------------------------------------

XELSpellCheckTask::~XELSpellCheckTask() {
  while (first) {
    XELSpellCheckTaskDict* e = first;
    first = e->next;
    delete e;
  }
}

XELSpellCheckTaskDict* XELSpellCheckTask::Add(XELSpellCheckDict* dict, bool excluded) {
  auto* e = new XELSpellCheckTaskDict;
  e->owner = this;
  e->dict = dict;
  e->excluded = excluded ? 1 : 0;
  LinkLast(e, first, last);
  return e;
}

XELSpellCheckTaskDict* XELSpellCheckTask::Find(const XELSpellCheckDict* dict) const {
  for (XELSpellCheckTaskDict* e = first; e; e = e->next)
    if (e->dict == dict) return e;
  return nullptr;
}

namespace {

// The compound scores of one long run (an 8-bit text read as UTF-16 is one
// run of half a million units) by the splitting dictionaries together: one
// pass over the run with a table of which dictionaries' roots hold each
// unit, instead of a pass for each. The same sums as Score.
constexpr std::int32_t kJointRun = 1024;

struct JointSplit {
  std::vector<const XELSpellCheckDict*> dicts;
  std::vector<std::int32_t> scores;

  const std::int32_t* Find(const XELSpellCheckDict* d) const {
    for (std::size_t k = 0; k < dicts.size(); ++k)
      if (dicts[k] == d) return &scores[k];
    return nullptr;
  }

  void Compute(const XELSpellCheckTaskDict* first, const char16_t* word, std::int32_t length) {
    std::vector<const XELSpellCheckDict*> walking;
    std::vector<std::size_t> slots;  // their places in `scores`
    for (const XELSpellCheckTaskDict* e = first; e && !e->excluded; e = e->next) {
      const XELSpellCheckDict* d = e->dict;
      if ((d->flags & XELSpellCheckDict::kFlagSplitCompounds) == 0 || d->rightToLeft || d->rootUnits.empty() ||
          Find(d) != nullptr || walking.size() == 32)
        continue;
      dicts.push_back(d);
      if (d->Contains(word, length)) {
        scores.push_back(length * length);
      } else {
        scores.push_back(0);
        walking.push_back(d);
        slots.push_back(scores.size() - 1);
      }
    }
    if (walking.empty()) return;
    thread_local std::vector<std::uint32_t> roots;
    roots.assign(65536, 0u);
    for (std::size_t k = 0; k < walking.size(); ++k) {
      const std::vector<std::uint64_t>& bits = walking[k]->rootUnits;
      for (std::size_t w = 0; w < bits.size(); ++w)
        for (std::uint64_t b = bits[w]; b != 0; b &= b - 1)
          roots[w * 64 + static_cast<std::size_t>(__builtin_ctzll(b))] |= std::uint32_t(1) << k;
    }
    // Where each dictionary's walk goes on (the units before it were taken
    // by its last piece).
    std::vector<std::int32_t> next(walking.size(), 0), total(walking.size(), 0);
    for (std::int32_t i = 0; i + 2 <= length; ++i) {
      const char16_t c = word[i] == 0x2018 || word[i] == 0x2019 ? char16_t(0x0027) : word[i];
      for (std::uint32_t m = roots[c]; m != 0; m &= m - 1) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(m));
        if (next[k] > i) continue;
        const std::int32_t p = walking[k]->PrefixLength(word + i, length - i);
        if (p >= 2) {
          total[k] += p * p;
          next[k] = i + p;
        }
      }
    }
    for (std::size_t k = 0; k < walking.size(); ++k) scores[slots[k]] = total[k];
  }
};

}  // namespace

void XELSpellCheckTask::ScoreWord(const char16_t* word, std::int32_t length, std::int32_t stripped,
                                  std::int32_t times) {
  if (length <= 0) return;
  bool known = false;
  std::int32_t* remembered = owner ? owner->RememberedScores(word, length) : nullptr;
  JointSplit joint;
  if (!remembered && length >= kJointRun) joint.Compute(first, word, length);
  for (XELSpellCheckTaskDict* e = first; e && !e->excluded; e = e->next) {
    // Whole numbers throughout: adding them n at a time gives the very sums
    // of adding them one by one.
    e->score += static_cast<double>(stripped) * times;
    std::int32_t s;
    if (const std::int32_t* split = joint.dicts.empty() ? nullptr : joint.Find(e->dict)) {
      s = *split;
    } else if (remembered) {
      // Other threads may be scoring the same word (see the memo).
      const std::atomic_ref<std::int32_t> r(remembered[e->dict->slot]);
      s = r.load(std::memory_order_relaxed);
      if (s < 0) {
        s = e->dict->Score(word, length);
        r.store(s, std::memory_order_relaxed);
      }
    } else {
      s = e->dict->Score(word, length);
    }
    if (s > 0) {
      e->score += static_cast<double>(s) * times;
      known = true;
    }
  }
  if (known) wordHits += times;
  if (std::any_of(word, word + length, [](char16_t c) { return c >= 0x80; })) {
    wideWords += times;
    if (known) wideWordHits += times;
  }
}

void XELSpellCheckTask::Penalise(double amount) {
  for (XELSpellCheckTaskDict* e = first; e; e = e->next) e->score -= amount;
}

void XELSpellCheckTask::AddMarkup(std::int32_t units) {
  for (XELSpellCheckTaskDict* e = first; e; e = e->next) e->markupCount += units;
}

std::int32_t XELSpellCheckTask::ScoreRun(const char16_t* run, std::int32_t length, std::int32_t times) {
  // Words are short; a longer run is scored on a heap copy.
  char16_t local[256];
  std::u16string heap;
  char16_t* w = local;
  if (length > static_cast<std::int32_t>(std::size(local))) {
    heap.assign(run, static_cast<std::size_t>(length));
    w = heap.data();
  } else {
    std::memcpy(local, run, static_cast<std::size_t>(length) * sizeof(char16_t));
  }
  owner->NormalizeUnits(w, length);
  for (std::int32_t i = 0; i < length; ++i) w[i] = XELToUpper(w[i]);
  std::int32_t a = 0, b = length;
  while (a < b && !owner->IsWordChar(w[a])) ++a;
  while (b > a && !owner->IsWordChar(w[b - 1])) --b;
  if (b > a) ScoreWord(w + a, b - a, length - (b - a), times);
  return length;
}

// --- Detector ---------------------------------------------------------------

XELSpellCheck::XELSpellCheck()
    : classes_(new std::uint8_t[kClassUnits]()), memo_(std::make_unique<XELSpellCheckScoreMemo>()) {
  for (const UnitRange& r : kSeparators)
    for (char32_t c = r.first; c <= r.last; ++c) classes_[c] = 1;
  for (char16_t c : kApostrophes) classes_[c] = 0x27;
  for (char16_t c : kDashes) classes_[c] = 0x2D;

  // The installed code pages are the built-in tables.
  const XELCodepageEntry* list = XELCodepageList();
  for (int i = 0; i < XELCodepageCount; ++i) {
    const XELCodepageEntry& cp = list[i];
    if (cp.number < 16 || cp.number > 65535) continue;
    AddCodepage(cp.number, cp.maxBytesPerChar, std::to_string(cp.number) + "  (" + cp.displayName + ")");
  }
  const auto ansi = static_cast<std::int32_t>(win::GetACP());
  for (XELSpellCheckCodepage* c = firstCodepage_; c; c = c->next)
    if (c->number == ansi) {
      defaultCodepage_ = c;
      break;
    }
  // The program's ANSI, OEM and Macintosh code pages by their symbolic numbers.
  const std::int32_t symbolic[3] = {ansi, static_cast<std::int32_t>(win::GetOEMCP()), 10000};
  for (std::int32_t n = 0; n < 3; ++n) {
    bool listed = false;
    for (XELSpellCheckCodepage* c = firstCodepage_; c; c = c->next) listed |= c->number == n;
    const XELCodepageEntry* real = XELCodepageFind(symbolic[n]);
    if (!listed && real)
      AddCodepage(n, real->maxBytesPerChar, std::to_string(real->number) + "  (" + real->displayName + ")");
  }
  AddCodepage(kXELCodepageUTF16LE, 2, "      (Unicode)");
  AddCodepage(kXELCodepageUTF16BE, 2, "      (Unicode Big Endian)");
  AddCodepage(kXELCodepageUTF8, 4, "      (UTF-8)");
  AddCodepage(kXELCodepageUTF32LE, 4, "      (UTF-32)");
  AddCodepage(kXELCodepageUTF32BE, 4, "      (UTF-32 Big Endian)");
  if (!defaultCodepage_) defaultCodepage_ = lastCodepage_;
}

XELSpellCheck::~XELSpellCheck() {
  ClearDictionaries();
  while (firstCodepage_) {
    XELSpellCheckCodepage* c = firstCodepage_;
    firstCodepage_ = c->next;
    delete c;
  }
}

void XELSpellCheck::AddCodepage(std::int32_t number, std::int32_t maxBytes, std::string display) {
  ClearTasks();
  auto* c = new XELSpellCheckCodepage;
  c->owner = this;
  c->number = number;
  c->maxBytesPerChar = maxBytes;
  c->display = std::move(display);
  LinkLast(c, firstCodepage_, lastCodepage_);
  ++codepageCount_;
  index_.clear();
}

XELSpellCheckCodepage* XELSpellCheck::FindCodepage(std::int32_t number) {
  if (index_.empty() && codepageCount_ > 0) {
    for (XELSpellCheckCodepage* c = firstCodepage_; c; c = c->next) index_.push_back(c);
    std::stable_sort(index_.begin(), index_.end(), [](const XELSpellCheckCodepage* a, const XELSpellCheckCodepage* b) {
      return a->number < b->number;
    });
  }
  auto it = std::lower_bound(index_.begin(), index_.end(), number,
                             [](const XELSpellCheckCodepage* c, std::int32_t n) { return c->number < n; });
  return it != index_.end() && (*it)->number == number ? *it : nullptr;
}

void XELSpellCheck::ResetHits() {
  for (XELSpellCheckDict* d = firstDict_; d; d = d->next) d->hits = 0;
}

void XELSpellCheck::ClearTasks() {
  while (firstTask_) {
    XELSpellCheckTask* t = firstTask_;
    firstTask_ = t->next;
    if (t->codepage) t->codepage->task = nullptr;
    delete t;
  }
  lastTask_ = nullptr;
  memo_->Clear(0);
  ResetHits();
}

std::int32_t* XELSpellCheck::RememberedScores(const char16_t* word, std::int32_t length) {
  return memo_->Find(word, length);
}

void XELSpellCheck::ClearDictionaries() {
  ClearTasks();
  while (firstDict_) DeleteDictionary(firstDict_);
}

void XELSpellCheck::DeleteDictionary(XELSpellCheckDict* dict) {
  if (!dict || dict->owner != this) return;
  ClearTasks();
  if (lastFound_ == dict) lastFound_ = nullptr;
  Unlink(dict, firstDict_, lastDict_);
  delete dict;
}

const std::uint8_t* XELSpellCheckDict::Lookup() const {
  std::call_once(lookupOnce_, [this] {
    lookup_ = std::make_unique_for_overwrite<std::uint8_t[]>(65536);
    std::memset(lookup_.get(), 255, 65536);
  });
  return lookup_.get();
}

XELSpellCheckDict* XELSpellCheck::NewDictionary(const std::uint8_t* block, std::size_t length) {
  if (!block || length < 2 || (block[0] & 0x0F) != 0) return nullptr;
  ClearTasks();
  auto* d = new XELSpellCheckDict;
  d->owner = this;
  d->pointerWidth = ((block[0] >> 4) & 3) + 2;
  d->rightToLeft = (block[0] >> 7) & 1;
  d->trie.assign(block + 1, block + length);
  d->IndexRootUnits();
  LinkLast(d, firstDict_, lastDict_);
  return d;
}

void XELSpellCheck::NormalizeUnits(char16_t* units, std::int32_t length) const {
  for (std::int32_t i = 0; i < length; ++i) {
    char16_t c = units[i];
    if (c < kClassUnits && classes_[c] > 31) units[i] = classes_[c];
  }
}

XELWideString XELSpellCheck::NormalizeWord(const XELWideString& word) const {
  XELWideString copy = word;
  if (copy.Length() > 0) NormalizeUnits(copy.Data(), copy.Length());
  return copy;
}

XELSpellCheckTask* XELSpellCheck::NewTask(XELSpellCheckCodepage* codepage) {
  auto* t = new XELSpellCheckTask;
  t->owner = this;
  t->codepage = codepage;
  codepage->task = t;
  LinkLast(t, firstTask_, lastTask_);
  return t;
}

void XELSpellCheck::PrepareTasks(XELSpellCheckCodepage* preset) {
  ClearTasks();
  if (!firstDict_) return;
  dictCount_ = 0;
  for (XELSpellCheckDict* d = firstDict_; d; d = d->next) d->slot = dictCount_++;
  memo_->Clear(dictCount_);
  if (preset) {
    XELSpellCheckTask* t = NewTask(preset);
    for (XELSpellCheckDict* d = firstDict_; d; d = d->next) {
      d->score = 0;
      t->Add(d, false);
    }
    return;
  }
  for (XELSpellCheckCodepage* c = firstCodepage_; c; c = c->next) {
    if (c->number >= 0) continue;
    XELSpellCheckTask* t = NewTask(c);
    for (XELSpellCheckDict* d = firstDict_; d; d = d->next) t->Add(d, false);
  }
  for (XELSpellCheckDict* d = firstDict_; d; d = d->next) {
    d->score = 0;
    for (const XELSpellCheckDictCodepage& dc : d->codepages) {
      if (!dc.codepage) continue;
      XELSpellCheckTask* t = dc.codepage->task ? dc.codepage->task : NewTask(dc.codepage);
      if (!t->Find(d)) t->Add(d, false);
    }
  }
  for (XELSpellCheckTask* t = firstTask_; t; t = t->next)
    for (XELSpellCheckDict* d = firstDict_; d; d = d->next)
      if (!t->Find(d)) t->Add(d, true);
}

void XELSpellCheck::ResetScores() {
  memo_->Clear(firstTask_ ? dictCount_ : 0);
  for (XELSpellCheckTask* t = firstTask_; t; t = t->next) {
    t->wordHits = 0;
    t->wideWords = 0;
    t->wideWordHits = 0;
    t->nulBytes = false;
    t->validMultiByteUtf8 = false;
    for (XELSpellCheckTaskDict* e = t->first; e; e = e->next) {
      e->score = 0;
      e->markupCount = 0;
    }
  }
}

XELSpellCheckCodepage* XELSpellCheck::BestCodepage() const {
  XELSpellCheckCodepage* best = nullptr;
  XELSpellCheckCodepage* onlyWide = nullptr;
  double bestScore = 0;
  for (XELSpellCheckTask* t = firstTask_; t; t = t->next) {
    if (!t->first) continue;
    const bool wide = IsWideForm(t->codepage->number);
    // Read as UTF-16 or UTF-32, 8-bit text is a run of unrelated letters
    // that no dictionary knows and nothing penalises: without evidence of
    // its own such a reading would win every text whose words are in no
    // dictionary (names, markup, data) and make it garbage.
    if (wide && t->wordHits == 0 && !t->nulBytes) {
      if (!onlyWide) onlyWide = t->codepage;  // the answer when nothing else is offered
      continue;
    }
    double high = t->first->score;
    for (XELSpellCheckTaskDict* e = t->first->next; e; e = e->next) high = std::max(high, e->score);
    if (!best || high > bestScore || (high == bestScore && IsWideForm(best->number) && !wide)) {
      best = t->codepage;
      bestScore = high;
    }
  }
  // A text mostly in a language written in ASCII, with its letters beyond
  // ASCII in another language (a manual page translated only in its
  // headings): under the best page its words beyond ASCII are garbage that
  // no dictionary knows but by chance, while under another 8-bit page many
  // of them are words. That page is the text's; the best one would turn
  // the other language's letters into Latin ones.
  if (best != nullptr && best->number >= 0 && best->task != nullptr && best->task->wideWords > 0) {
    const std::int32_t chance = best->task->wideWordHits;
    XELSpellCheckCodepage* reading = nullptr;
    for (XELSpellCheckTask* t = firstTask_; t; t = t->next) {
      if (t->codepage->number < 0 || t->wideWordHits < 5 || t->wideWordHits < 4 * (chance + 1) ||
          4 * t->wideWordHits < t->wideWords)
        continue;
      if (!reading || t->wideWordHits > reading->task->wideWordHits) reading = t->codepage;
    }
    if (reading) best = reading;
  }
  return best ? best : onlyWide;
}

XELSpellCheckDict* XELSpellCheck::BestDictionary(const XELSpellCheckCodepage* codepage) const {
  if (!codepage || !codepage->task) return nullptr;
  XELSpellCheckTaskDict* best = nullptr;
  for (XELSpellCheckTaskDict* e = codepage->task->first; e && !e->excluded; e = e->next)
    if (!best || e->score > best->score) best = e;
  return best ? best->dict : nullptr;
}

XELWideString XELSpellCheck::BestLanguage(const XELSpellCheckCodepage* codepage) const {
  XELSpellCheckDict* d = BestDictionary(codepage);
  return d ? d->name : XELWideString();
}

XELSpellCheckDict* XELSpellCheck::FindDictByName(const XELWideString& name) {
  XELWideString key = XELWideString::Trim(name);
  if (key.IsEmpty()) return nullptr;
  auto same = [&](const XELSpellCheckDict* d) {
    return XELCompareNoCase(d->name.CStr(), d->name.Length(), key.CStr(), key.Length()) == 0;
  };
  if (lastFound_ && same(lastFound_)) return lastFound_;
  for (XELSpellCheckDict* d = firstDict_; d; d = d->next)
    if (same(d)) return lastFound_ = d;
  return nullptr;
}

XELSpellCheckDict* XELSpellCheck::CountHit(const XELWideString& language, std::int32_t weight) {
  XELSpellCheckDict* d = FindDictByName(language);
  if (d && weight > 0)
    d->hits = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{d->hits} + weight, std::numeric_limits<std::int32_t>::max()));
  return d;
}

XELSpellCheckDict* XELSpellCheck::MostHits() const {
  XELSpellCheckDict* best = firstDict_;
  for (XELSpellCheckDict* d = firstDict_; d; d = d->next)
    if (d->hits > best->hits) best = d;
  return best;
}

XELSpellCheckDict* XELSpellCheck::FindDictByFile(const XELWideString& path) const {
  for (XELSpellCheckDict* d = firstDict_; d; d = d->next)
    if (XELCompareNoCase(d->moduleFile.CStr(), d->moduleFile.Length(), path.CStr(), path.Length()) == 0) return d;
  return nullptr;
}

// --- Plain-text samples -------------------------------------------------------

namespace {

// 0, 1 and 2 are the program's ANSI, OEM and Macintosh code pages.
std::int32_t RealPage(std::int32_t number) {
  if (number == 0) return static_cast<std::int32_t>(win::GetACP());
  if (number == 1) return static_cast<std::int32_t>(win::GetOEMCP());
  if (number == 2) return 10000;
  return number;
}

// XELSpellCheckDecode into a buffer that detection keeps from task to task:
// growing it zero-fills, and a sample of a megabyte is decoded dozens of times.
void DecodeInto(std::int32_t number, const std::uint8_t* bytes, std::size_t size, std::size_t maxUnits,
                std::u16string& out) {
  // Sized, not cleared, where every unit is written.
  switch (number) {
    case kXELCodepageUTF16LE:
    case kXELCodepageUTF16BE: {
      const std::size_t n = std::min(size / 2, maxUnits);
      out.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = bytes + 2 * i;
        out[i] = number == kXELCodepageUTF16LE ? static_cast<char16_t>(p[0] | p[1] << 8)
                                               : static_cast<char16_t>(p[1] | p[0] << 8);
      }
      return;
    }
    case kXELCodepageUTF32LE:
    case kXELCodepageUTF32BE: {
      const std::size_t n = std::min(size / 4, maxUnits);
      out.clear();
      out.reserve(n);
      for (std::size_t i = 0; i < n && out.size() < maxUnits; ++i) {
        const std::uint8_t* p = bytes + 4 * i;
        std::uint32_t v = number == kXELCodepageUTF32LE
                              ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                              : (p[3] | p[2] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[0]) << 24);
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
          out.push_back(0xFFFD);
        } else if (v >= 0x10000) {
          v -= 0x10000;
          out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
          out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
          out.push_back(static_cast<char16_t>(v));
        }
      }
      return;
    }
    case kXELCodepageUTF8: {
      out = win::Utf8ToUtf16(reinterpret_cast<const char*>(bytes), std::min(size, maxUnits * 3));
      if (out.size() > maxUnits) out.resize(maxUnits);
      return;
    }
    default:
      break;
  }
  XELCodepageConverterBase converter;
  if (converter.Open(RealPage(number), XELCodepageConverterBase::kDecode)) {
    out.clear();
    return;
  }
  // Units never outnumber bytes.
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(size, std::min<std::size_t>(maxUnits * 4, 1u << 30)));
  out.resize(static_cast<std::size_t>(n));
  out.resize(static_cast<std::size_t>(converter.DecodeInto(bytes, n, out.data())));
  if (out.size() > maxUnits) out.resize(maxUnits);
}

}  // namespace

std::u16string XELSpellCheckDecode(std::int32_t number, const std::uint8_t* bytes, std::size_t size,
                                   std::size_t maxUnits) {
  std::u16string out;
  DecodeInto(number, bytes, size, maxUnits, out);
  return out;
}

namespace {

// The scan of one decoded text as detection does it: words end at spaces,
// tabs, line breaks and noise units; a word touching noise is penalised,
// any other is scored `times` over. Stops once `scored` reaches `limit`.
void ScanUnits(XELSpellCheckTask* t, const char16_t* text, std::size_t n, std::size_t limit, std::size_t& scored,
               std::int32_t times) {
  std::size_t i = 0;
  while (i < n && scored < limit) {
    if (IsSpace(text[i]) || IsNoise(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && !IsSpace(text[end]) && !IsNoise(text[end])) ++end;
    const auto length = static_cast<std::int32_t>(end - i);
    // A word touching a special character is taken for noise.
    const int noisy = (i > 0 && IsNoise(text[i - 1])) + (end < n && IsNoise(text[end]));
    if (noisy)
      t->Penalise(static_cast<double>(length + noisy) * times);
    else
      t->ScoreRun(text + i, length, times);
    scored += static_cast<std::size_t>(length);
    i = end;
  }
}

bool IsBlankByte(std::uint8_t b) {
  return b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0D;
}

// The sample cut at blank bytes (space, tab, CR, LF) into byte runs, each
// distinct run numbered once. In every code page of one byte a character
// and in UTF-8 a blank byte is a blank unit and no other byte is, so the
// decoded text is these runs decoded one by one, and a run scores alike
// wherever it stands: such a code page decodes and scores each distinct
// run once and counts the others. Most words of a text are repeats, and
// most code pages tried are of one byte.
struct ByteRuns {
  struct Run {
    std::uint32_t at, length;  // its first occurrence
  };
  std::vector<Run> runs;
  std::vector<std::uint32_t> ids;     // the occurrences in order
  std::vector<std::uint32_t> starts;  // and their offsets
  std::vector<std::uint32_t> counts;  // occurrences of each run
  std::size_t blanks = 0;             // blank bytes
  std::size_t extent = 0;             // bytes cut

  void Build(const std::uint8_t* bytes, std::size_t size) {
    extent = size;
    std::vector<std::uint32_t> slots(1024, 0u);
    std::size_t i = 0;
    while (i < size) {
      if (IsBlankByte(bytes[i])) {
        ++i;
        ++blanks;
        continue;
      }
      std::size_t end = i;
      std::uint32_t hash = 2166136261u;
      while (end < size && !IsBlankByte(bytes[end])) hash = (hash ^ bytes[end++]) * 16777619u;
      const auto length = static_cast<std::uint32_t>(end - i);
      std::size_t mask = slots.size() - 1, at = hash & mask;
      std::uint32_t id = 0;
      for (;; at = (at + 1) & mask) {
        const std::uint32_t n = slots[at];
        if (n == 0) {
          runs.push_back({static_cast<std::uint32_t>(i), length});
          counts.push_back(0);
          id = static_cast<std::uint32_t>(runs.size() - 1);
          slots[at] = id + 1;
          hashes.push_back(hash);
          if (runs.size() * 2 > slots.size()) Grow(slots);
          break;
        }
        const Run& r = runs[n - 1];
        if (hashes[n - 1] == hash && r.length == length && std::memcmp(bytes + r.at, bytes + i, length) == 0) {
          id = n - 1;
          break;
        }
      }
      ids.push_back(id);
      starts.push_back(static_cast<std::uint32_t>(i));
      ++counts[id];
      i = end;
    }
  }

 private:
  void Grow(std::vector<std::uint32_t>& slots) {
    slots.assign(slots.size() * 2, 0u);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      std::size_t at = hashes[k] & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = static_cast<std::uint32_t>(k + 1);
    }
  }
  std::vector<std::uint32_t> hashes;
};

// Whether a code page of up to two bytes a character reads a blank byte as
// that blank whatever byte comes before it, and no pair of bytes as a
// blank: then its text, too, is its runs decoded one by one. Worked out
// once a code page.
bool PairsKeepBlanks(XELCodepageConverterBase& converter, std::int32_t page) {
  static std::mutex lock;
  static std::map<std::int32_t, bool> known;
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (const auto it = known.find(page); it != known.end()) return it->second;
  }
  bool keeps = true;
  for (int lead = 0; lead < 256 && keeps; ++lead) {
    char16_t alone[4];
    const std::uint8_t one = static_cast<std::uint8_t>(lead);
    const std::int32_t n = converter.DecodeInto(&one, 1, alone);
    if (n != 1 || IsSpace(alone[0]) != IsBlankByte(one)) {
      keeps = false;
      break;
    }
    for (std::uint8_t blank : {0x20, 0x09, 0x0A, 0x0D}) {
      const std::uint8_t pair[2] = {one, blank};
      char16_t units[4];
      if (converter.DecodeInto(pair, 2, units) != n + 1 || units[n] != blank || !std::equal(alone, alone + n, units)) {
        keeps = false;
        break;
      }
    }
    for (int next = 0; next < 256 && keeps && lead >= 0x80; ++next) {
      const std::uint8_t pair[2] = {one, static_cast<std::uint8_t>(next)};
      char16_t units[4];
      const std::int32_t m = converter.DecodeInto(pair, 2, units);
      for (std::int32_t k = 0; k < m; ++k)
        if (IsSpace(units[k]) && !(m == 2 && IsBlankByte(pair[k]))) keeps = false;
    }
  }
  const std::lock_guard<std::mutex> hold(lock);
  known[page] = keeps;
  return keeps;
}

// How a code page reads runs of bytes apart: one unit per byte through a
// table, pairs through the converter, or UTF-8. `ok` is false for a code
// page that cannot (longer characters, or blanks that are not the blank
// bytes).
struct RunDecoder {
  bool ok = false;
  bool utf8 = false;
  bool pairs = false;    // through the converter
  bool checked = false;  // only where Matches says so
  char16_t table[256] = {};
  mutable XELCodepageConverterBase converter;

  explicit RunDecoder(const XELSpellCheckCodepage& codepage) {
    if (codepage.number == kXELCodepageUTF8) {
      ok = utf8 = true;
      return;
    }
    if (codepage.number < 0) return;
    const std::int32_t page = RealPage(codepage.number);
    if (converter.Open(page, XELCodepageConverterBase::kDecode)) return;
    if (codepage.maxBytesPerChar > 2) {
      // Longer characters: read whole, and the runs are used where the
      // text proves to be them decoded one by one (Matches).
      pairs = checked = true;
      return;
    }
    if (codepage.maxBytesPerChar == 2) {
      ok = pairs = PairsKeepBlanks(converter, page);
      return;
    }
    // Every byte alone decodes as it does among the others, to one unit.
    // Worked out once a code page: detection of a short sample tries dozens.
    static std::mutex lock;
    static std::map<std::int32_t, std::u16string> tables;  // empty: not so
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (const auto it = tables.find(page); it != tables.end()) {
        ok = it->second.size() == 256;
        if (ok) std::copy(it->second.begin(), it->second.end(), table);
        return;
      }
    }
    std::uint8_t all[256];
    for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
    char16_t whole[256];
    ok = converter.DecodeInto(all, 256, whole) == 256;
    for (int b = 0; b < 256 && ok; ++b) {
      char16_t one[2];
      ok = converter.DecodeInto(all + b, 1, one) == 1 && one[0] == whole[b] && IsSpace(one[0]) == IsBlankByte(all[b]);
      table[b] = one[0];
    }
    const std::lock_guard<std::mutex> hold(lock);
    tables[page] = ok ? std::u16string(table, 256) : std::u16string();
  }

  // The bytes of the sample this code page reads (XELSpellCheckDecode).
  std::size_t ByteCap(std::size_t size, std::size_t maxUnits) const {
    if (utf8) return std::min(size, maxUnits * 3);
    if (pairs) return std::min({size, maxUnits * 4, std::size_t(1) << 30});
    return std::min({size, maxUnits, std::size_t(1) << 30});
  }

  void Decode(const std::uint8_t* bytes, std::size_t size, std::u16string& out) const {
    if (utf8) {
      out = win::Utf8ToUtf16(reinterpret_cast<const char*>(bytes), size);
      return;
    }
    if (pairs) {
      out.resize(size);
      out.resize(static_cast<std::size_t>(converter.DecodeInto(bytes, static_cast<std::int32_t>(size), out.data())));
      return;
    }
    out.resize(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = table[bytes[i]];
  }
};

// Where the whole sample is read and the budget is never reached, every
// occurrence of a run counts and their order does not matter: each
// distinct run is scored once, as many times over as it occurs. False
// (nothing scored) when the text would be cut.
bool ScoreCounted(XELSpellCheckTask* t, const RunDecoder& decoder, const ByteRuns& sample, const std::uint8_t* bytes,
                  std::size_t unitCap, std::size_t limit) {
  std::u16string text;
  std::size_t allUnits = sample.blanks, allScored = 0;
  for (std::uint32_t id = 0; id < sample.runs.size(); ++id) {
    const ByteRuns::Run& r = sample.runs[id];
    decoder.Decode(bytes + r.at, r.length, text);
    std::size_t scored = 0;
    for (char16_t c : text) scored += !IsSpace(c) && !IsNoise(c);
    allUnits += text.size() * sample.counts[id];
    allScored += scored * sample.counts[id];
  }
  if (allUnits > unitCap || allScored >= limit) return false;
  for (std::uint32_t id = 0; id < sample.runs.size(); ++id) {
    const ByteRuns::Run& r = sample.runs[id];
    decoder.Decode(bytes + r.at, r.length, text);
    std::size_t ignored = 0;
    ScanUnits(t, text.data(), text.size(), std::numeric_limits<std::size_t>::max(), ignored,
              static_cast<std::int32_t>(sample.counts[id]));
  }
  return true;
}

// Whether every run of the sample decodes alone as it does between blanks:
// a blank after it or before it is a unit of its own and changes none of
// its units, and blanks in a row are themselves. For the code pages of
// longer characters, whose tables are not tried whole.
bool RunsStandAlone(const RunDecoder& decoder, const ByteRuns& sample, const std::uint8_t* bytes) {
  const std::uint8_t blanks[4] = {0x20, 0x09, 0x0A, 0x0D};
  std::vector<std::uint8_t> joined;
  std::u16string alone, both;
  for (std::uint8_t first : blanks)
    for (std::uint8_t second : blanks) {
      const std::uint8_t pair[2] = {first, second};
      decoder.Decode(pair, 2, both);
      if (both != std::u16string{first, second}) return false;
    }
  for (const ByteRuns::Run& r : sample.runs) {
    decoder.Decode(bytes + r.at, r.length, alone);
    for (std::uint8_t blank : blanks) {
      joined.assign(bytes + r.at, bytes + r.at + r.length);
      joined.push_back(blank);
      decoder.Decode(joined.data(), joined.size(), both);
      if (both.size() != alone.size() + 1 || both.back() != blank || both.compare(0, alone.size(), alone) != 0)
        return false;
      joined.pop_back();
      joined.insert(joined.begin(), blank);
      decoder.Decode(joined.data(), joined.size(), both);
      if (both.size() != alone.size() + 1 || both.front() != blank || both.compare(1, alone.size(), alone) != 0)
        return false;
    }
  }
  return true;
}

// Whether a text decoded whole is the sample's runs decoded one by one,
// with each blank byte its own unit.
bool Matches(const std::u16string& whole, const RunDecoder& decoder, const ByteRuns& sample,
             const std::uint8_t* bytes) {
  std::vector<std::u16string> decoded(sample.runs.size());
  for (std::uint32_t id = 0; id < sample.runs.size(); ++id)
    decoder.Decode(bytes + sample.runs[id].at, sample.runs[id].length, decoded[id]);
  std::size_t unit = 0, previousEnd = 0;
  auto blanks = [&](std::size_t from, std::size_t to) {
    for (std::size_t b = from; b < to; ++b, ++unit)
      if (unit >= whole.size() || whole[unit] != bytes[b]) return false;
    return true;
  };
  for (std::size_t k = 0; k < sample.ids.size(); ++k) {
    const std::u16string& run = decoded[sample.ids[k]];
    if (!blanks(previousEnd, sample.starts[k])) return false;
    if (whole.size() - unit < run.size() || whole.compare(unit, run.size(), run) != 0) return false;
    unit += run.size();
    previousEnd = sample.starts[k] + sample.runs[sample.ids[k]].length;
  }
  return blanks(previousEnd, sample.extent) && unit == whole.size();
}

// One task over the byte runs: the same scores as decoding the sample
// whole (XELSpellCheckDecode's limits: one-byte pages read min(size, units)
// bytes, UTF-8 min(size, 3 x units) bytes cut to `units` units) and
// scanning it.
void ScanRuns(XELSpellCheckTask* t, const RunDecoder& decoder, const ByteRuns& sample, const std::uint8_t* bytes,
              std::size_t size, std::size_t maxUnits, std::size_t limit) {
  const std::size_t byteCap = decoder.ByteCap(size, maxUnits);
  const std::size_t unitCap = maxUnits;
  // Per run: its decoded units and scored units in this code page (-1 not
  // yet known), and how many whole occurrences were counted.
  std::vector<std::int32_t> units(sample.runs.size(), -1), scoredUnits(sample.runs.size(), 0),
      times(sample.runs.size(), 0);
  std::u16string text;
  auto measure = [&](std::uint32_t id) {
    const ByteRuns::Run& r = sample.runs[id];
    decoder.Decode(bytes + r.at, r.length, text);
    std::size_t s = 0;
    for (char16_t c : text) s += !IsSpace(c) && !IsNoise(c);
    units[id] = static_cast<std::int32_t>(text.size());
    scoredUnits[id] = static_cast<std::int32_t>(s);
  };
  if (sample.extent <= byteCap && ScoreCounted(t, decoder, sample, bytes, maxUnits, limit)) return;
  std::size_t scored = 0, unit = 0, previousEnd = 0;
  for (std::size_t k = 0; k < sample.ids.size() && scored < limit; ++k) {
    const std::uint32_t id = sample.ids[k];
    const std::size_t start = sample.starts[k];
    if (start >= byteCap) break;
    unit += start - previousEnd;  // the blanks before it, a unit each
    if (unit >= unitCap) break;
    if (units[id] < 0) measure(id);
    const std::size_t length = sample.runs[id].length;
    previousEnd = start + length;
    if (start + length > byteCap || unit + static_cast<std::size_t>(units[id]) > unitCap ||
        scored + static_cast<std::size_t>(scoredUnits[id]) >= limit) {
      // The run the sample's end or the budget cuts: scanned as it stands.
      decoder.Decode(bytes + start, std::min(start + length, byteCap) - start, text);
      if (text.size() > unitCap - unit) text.resize(unitCap - unit);
      ScanUnits(t, text.data(), text.size(), limit, scored, 1);
      unit += text.size();
      continue;
    }
    ++times[id];
    scored += static_cast<std::size_t>(scoredUnits[id]);
    unit += static_cast<std::size_t>(units[id]);
  }
  for (std::size_t id = 0; id < sample.runs.size(); ++id) {
    if (times[id] == 0) continue;
    const ByteRuns::Run& r = sample.runs[id];
    decoder.Decode(bytes + r.at, r.length, text);
    std::size_t ignored = 0;
    ScanUnits(t, text.data(), text.size(), std::numeric_limits<std::size_t>::max(), ignored, times[id]);
  }
}

}  // namespace

XELSpellCheckCodepage* XELSpellCheckDetect(XELSpellCheck& detector, const std::uint8_t* bytes, std::size_t size,
                                           std::int32_t budget, XELWideString* language) {
  detector.ResetScores();
  const std::size_t limit = budget > 0 ? static_cast<std::size_t>(budget) : 0;
  // A few more units than the budget, so that the last word is whole.
  const std::size_t maxUnits = limit + 256;
  const bool nulBytes = std::memchr(bytes, 0, std::min(size, limit * 4 + 1024)) != nullptr;
  std::u16string text;
  ByteRuns sample;
  bool cut = false;
  for (XELSpellCheckTask* t = detector.FirstTask(); t; t = t->next) {
    t->nulBytes = nulBytes;
    const RunDecoder decoder(*t->codepage);
    // Offsets of the runs are 32 bits.
    const bool runsFit = std::min(size, maxUnits * 4) < (std::size_t(1) << 32);
    if (decoder.ok && !decoder.checked && runsFit) {
      if (!cut) sample.Build(bytes, std::min(size, maxUnits * 4));
      cut = true;
      ScanRuns(t, decoder, sample, bytes, size, maxUnits, limit);
      continue;
    }
    if (decoder.checked && runsFit) {
      if (!cut) sample.Build(bytes, std::min(size, maxUnits * 4));
      cut = true;
      if (RunsStandAlone(decoder, sample, bytes)) {
        ScanRuns(t, decoder, sample, bytes, size, maxUnits, limit);
        continue;
      }
    }
    DecodeInto(t->codepage->number, bytes, size, maxUnits, text);
    if (decoder.checked && runsFit) {
      if (sample.extent <= decoder.ByteCap(size, maxUnits) && Matches(text, decoder, sample, bytes) &&
          ScoreCounted(t, decoder, sample, bytes, maxUnits, limit))
        continue;
    }
    std::size_t scored = 0;
    ScanUnits(t, text.data(), text.size(), limit, scored, 1);
  }
  XELSpellCheckCodepage* best = detector.BestCodepage();
  if (language) *language = detector.BestLanguage(best);
  return best;
}

// --- Compiling word lists ---------------------------------------------------------

namespace {

// The word list as a tree while it is compiled.
struct TrieNode {
  std::vector<std::pair<char16_t, std::uint32_t>> branches;  // unit, child node (0 = none)
  std::vector<bool> ends;
};

std::size_t CountBytes(std::size_t count) {
  return count <= 128 ? 1 : count <= 16512 ? 2 : 3;
}

}  // namespace

std::vector<std::uint8_t> XELSpellCheckCompileWords(std::vector<std::u16string> words, bool rightToLeft) {
  for (auto& w : words)
    if (rightToLeft) std::reverse(w.begin(), w.end());
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::vector<TrieNode> nodes(1);
  for (const std::u16string& w : words) {
    if (w.empty()) continue;
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      TrieNode& n = nodes[at];
      auto it = std::lower_bound(n.branches.begin(), n.branches.end(), w[i],
                                 [](const std::pair<char16_t, std::uint32_t>& b, char16_t c) { return b.first < c; });
      std::size_t k = static_cast<std::size_t>(it - n.branches.begin());
      if (it == n.branches.end() || it->first != w[i]) {
        n.branches.insert(it, {w[i], 0});
        n.ends.insert(n.ends.begin() + static_cast<std::ptrdiff_t>(k), false);
      }
      if (i + 1 == w.size()) {
        nodes[at].ends[k] = true;
        break;
      }
      if (nodes[at].branches[k].second == 0) {
        nodes.emplace_back();
        nodes[at].branches[k].second = static_cast<std::uint32_t>(nodes.size() - 1);
      }
      at = nodes[at].branches[k].second;
    }
  }
  // A node has at least one branch: an empty list is a root holding U+0000,
  // which ends no word and has no child.
  if (nodes[0].branches.empty()) {
    nodes[0].branches.push_back({0, 0});
    nodes[0].ends.push_back(false);
  }
  // Nodes are laid out depth first, each before its children, so every
  // offset is positive; the width is the smallest that holds them all.
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    std::uint32_t n = stack.back();
    stack.pop_back();
    if (nodes[n].branches.empty()) continue;
    order.push_back(n);
    for (auto it = nodes[n].branches.rbegin(); it != nodes[n].branches.rend(); ++it)
      if (it->second) stack.push_back(it->second);
  }
  for (std::size_t width = 2; width <= 4; ++width) {
    const std::int64_t maxOffset = width == 2 ? 0x3FFF : width == 3 ? 0x3FFFFF : 0x3FFFFFFF;
    std::vector<std::int64_t> position(nodes.size(), -1);
    std::int64_t size = 0;
    for (std::uint32_t n : order) {
      position[n] = size;
      const std::size_t c = nodes[n].branches.size();
      size += static_cast<std::int64_t>(CountBytes(c) + c * (2 + width));
    }
    bool fits = true;
    for (std::uint32_t n : order)
      for (const auto& b : nodes[n].branches)
        if (b.second && position[b.second] >= 0 && position[b.second] - position[n] > maxOffset) fits = false;
    if (!fits) continue;
    const std::uint32_t bias = width == 2 ? 0x4000u : width == 3 ? 0x400000u : 0x40000000u;
    const std::uint32_t endBit = width == 2 ? 0x8000u : width == 3 ? 0x800000u : 0x80000000u;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size) + 1);
    out.push_back(static_cast<std::uint8_t>((width - 2) << 4 | (rightToLeft ? 0x80 : 0)));
    for (std::uint32_t n : order) {
      const TrieNode& node = nodes[n];
      const std::size_t c = node.branches.size();
      if (c <= 128) {
        out.push_back(static_cast<std::uint8_t>(c - 1));
      } else if (c <= 16512) {
        const std::size_t v = c - 129;
        out.push_back(static_cast<std::uint8_t>(0x80 | v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
      } else {
        const std::size_t v = c - 16513;
        out.push_back(static_cast<std::uint8_t>(0xC0 | v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
      }
      for (const auto& b : node.branches) {
        out.push_back(static_cast<std::uint8_t>(b.first));
        out.push_back(static_cast<std::uint8_t>(b.first >> 8));
      }
      for (std::size_t k = 0; k < c; ++k) {
        const std::uint32_t child = node.branches[k].second;
        const bool hasNode = child && position[child] >= 0;
        // No child is an offset of 0, stored as the bias.
        std::uint32_t value = (hasNode ? static_cast<std::uint32_t>(position[child] - position[n]) : 0) + bias;
        if (node.ends[k]) value |= endBit;
        for (std::size_t byte = 0; byte < width; ++byte) out.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
      }
    }
    return out;
  }
  return {};  // beyond 1 GB: never a word list of ours
}
