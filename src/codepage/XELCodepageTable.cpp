#include "XELCodepageTable.h"

#include <atomic>
#include <cstddef>
#include <memory>

// The generated tables, one blob assembled into read-only data: a C array
// of 4.5 MB would slow every build down for nothing.
__asm__(
    ".pushsection .rodata.xel_codepages,\"a\",@progbits\n"
    ".globl xel_codepage_blob\n"
    ".hidden xel_codepage_blob\n"
    "xel_codepage_blob:\n"
    ".incbin \"" XEL_CODEPAGE_BLOB
    "\"\n"
    ".globl xel_codepage_blob_end\n"
    ".hidden xel_codepage_blob_end\n"
    "xel_codepage_blob_end:\n"
    ".byte 0\n"
    ".popsection\n");
extern "C" const std::uint8_t xel_codepage_blob[] __attribute__((visibility("hidden")));
extern "C" const std::uint8_t xel_codepage_blob_end[] __attribute__((visibility("hidden")));

namespace {

struct StoredEntry {
  std::int32_t number;
  std::int32_t maxBytesPerChar;
  const char* shortName;
  const char* displayName;
  std::uint32_t encodeEnd;  // offset of the encode table's length word
  std::uint32_t decodeEnd;
  const char* iconvName;
  int form;
};

// codepages.inc carries a checksum of the blob, so that a build cache sees
// a new blob as a change of this file.
const StoredEntry kStored[] = {
#include "codepages.inc"
};
static_assert(sizeof kStored / sizeof kStored[0] == XELCodepageCount);

// Places a table that ends at `end` and starts at `start`. The generator
// writes the tables one after another, each followed by its 32-bit length,
// so where a table starts follows from where the one before it ended: the
// blob itself is not read here. Reading the 390 length words touched every
// part of the 4.5 MB blob, and the kernel maps the neighbours of each page
// it faults in, so the whole blob stayed resident for the rest of the run
// although a reader converts with one or two pages. A range that does not
// fit the blob leaves the table empty.
void Place(std::uint32_t start, std::uint32_t end, const std::uint8_t*& table, std::uint32_t& length) {
  const std::size_t size = static_cast<std::size_t>(xel_codepage_blob_end - xel_codepage_blob);
  table = nullptr;
  length = 0;
  if (std::size_t(end) + 4 > size || start > end) return;
  table = xel_codepage_blob + start;
  length = end - start;
}

struct Table {
  XELCodepageEntry entries[XELCodepageCount + 1];
  Table() {
    std::uint32_t next = 0;  // where the next table starts
    for (int i = 0; i < XELCodepageCount; ++i) {
      const StoredEntry& s = kStored[i];
      XELCodepageEntry& e = entries[i];
      e.number = s.number;
      e.maxBytesPerChar = s.maxBytesPerChar;
      e.shortName = s.shortName;
      e.displayName = s.displayName;
      Place(next, s.encodeEnd, e.encodeTable, e.encodeLength);
      Place(s.encodeEnd + 4, s.decodeEnd, e.decodeTable, e.decodeLength);
      next = s.decodeEnd + 4;
    }
    entries[XELCodepageCount] = XELCodepageEntry{0, 0, "", "", nullptr, nullptr, 0, 0};
  }
};

const Table& TheTable() {
  static const Table table;
  return table;
}

// What an entry's kind means in each node type: 0 none, +k child through a
// k-byte pointer, -k output of k bytes.
struct KindTable {
  signed char step[8][16];
  std::uint8_t kindBits[8];
  constexpr KindTable() : step{}, kindBits{1, 2, 2, 2, 2, 3, 3, 4} {
    step[0][1] = -1;
    for (int k = 1; k <= 3; ++k) step[1][k] = static_cast<signed char>(-k);
    step[2][1] = 1;
    step[2][2] = -1;
    step[2][3] = -2;
    step[3][1] = 1;
    step[3][2] = 2;
    step[3][3] = -1;
    for (int k = 1; k <= 3; ++k) step[4][k] = static_cast<signed char>(k);
    for (int k = 1; k <= 3; ++k) step[5][k] = static_cast<signed char>(k);
    for (int k = 4; k <= 7; ++k) step[5][k] = static_cast<signed char>(-(k - 3));
    for (int k = 1; k <= 4; ++k) step[6][k] = static_cast<signed char>(k);
    for (int k = 5; k <= 7; ++k) step[6][k] = static_cast<signed char>(-(k - 4));
    for (int k = 1; k <= 4; ++k) step[7][k] = static_cast<signed char>(k);
    for (int k = 5; k <= 8; ++k) step[7][k] = static_cast<signed char>(-(k - 4));
  }
};
constexpr KindTable kKinds;

inline std::uint32_t ReadLittle(const std::uint8_t* p, int k) {
  switch (k) {
    case 1:
      return p[0];
    case 2:
      return p[0] | (p[1] << 8);
    case 3:
      return p[0] | (p[1] << 8) | (p[2] << 16);
    default:
      return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
  }
}

}  // namespace

const XELCodepageEntry* XELCodepageList() {
  return TheTable().entries;
}

const XELCodepageEntry* XELCodepageFind(std::int32_t number) {
  if (number == 0) return nullptr;
  for (const XELCodepageEntry* e = XELCodepageList(); e->number != 0; ++e)
    if (e->number == number) return e;
  return nullptr;
}

XELCodepageOrigin XELCodepageOriginOf(int index) {
  if (index < 0 || index >= XELCodepageCount) return {"", 0};
  return {kStored[index].iconvName, kStored[index].form};
}

bool XELCodepageConverterBase::Open(std::int32_t number, std::int32_t direction) {
  const XELCodepageEntry* entry = XELCodepageFind(number);
  if (direction < 0 || direction > 1 || entry == nullptr) {
    selected_ = nullptr;
    root_[0].ready = root_[1].ready = false;
    return true;
  }
  // The root look-ups depend on the tables only: selecting the same page
  // again keeps them.
  if (entry != selected_) root_[0].ready = root_[1].ready = false;
  selected_ = entry;
  direction_ = direction;
  replacementLength_ = 0;
  return false;
}

namespace {

// A range node, read once and checked against the table's length.
struct RangeNode {
  const std::uint8_t* entries;
  std::uint32_t data;  // position of the data area
  std::uint8_t type, lo, hi;
};

inline bool ReadRangeNode(const std::uint8_t* table, std::uint32_t length, std::uint32_t at, RangeNode& node) {
  if (std::uint64_t(at) + 3 > length) return false;
  node.type = table[at];
  if (node.type > 7) return false;
  node.lo = table[at + 1];
  node.hi = table[at + 2];
  if (node.hi < node.lo) return false;
  const std::uint64_t data = std::uint64_t(at) + 3 + std::uint64_t(node.hi - node.lo + 1) * (node.type == 7 ? 2 : 1);
  if (data > length) return false;
  node.entries = table + at + 3;
  node.data = static_cast<std::uint32_t>(data);
  return true;
}

// One step from a node on input byte b: 0 no mapping, +k child through a
// k-byte pointer, -k output of k bytes; `value` is the output (input byte
// added) or the child's position.
inline int Step(const std::uint8_t* table, std::uint32_t length, const RangeNode& node, std::uint8_t b,
                std::uint32_t& value) {
  if (b < node.lo || b > node.hi) return 0;
  const std::uint32_t i = b - node.lo;
  const std::uint32_t raw =
      node.type == 7 ? std::uint32_t(node.entries[2 * i] | (node.entries[2 * i + 1] << 8)) : node.entries[i];
  const std::uint32_t bits = kKinds.kindBits[node.type];
  const int step = kKinds.step[node.type][raw & ((1u << bits) - 1)];
  if (step == 0) return 0;
  const std::uint64_t at = std::uint64_t(node.data) + (raw >> bits);
  const int k = step < 0 ? -step : step;
  if (at + k > length) return 0;
  const std::uint32_t stored = ReadLittle(table + at, k);
  if (step < 0) {
    value = stored + b;
    return step;
  }
  const std::uint64_t child = at + stored;
  if (child >= length) return 0;
  value = static_cast<std::uint32_t>(child);
  return step;
}

inline void Store(std::uint8_t* out, std::uint32_t value, int k) {
  if (k == 2) {  // one UTF-16 unit, or a double-byte character
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    return;
  }
  for (int i = 0; i < k; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

namespace {

// The walk below the root: from `node` at input position j, until an output,
// no mapping or the end of the input. Keeps the pending output of prefixes.
inline void WalkFrom(const std::uint8_t* table, std::uint32_t length, const std::uint8_t* in, std::uint32_t end,
                     std::uint32_t swap, std::uint32_t node, std::uint32_t j, std::uint32_t& pendingValue,
                     int& pendingBytes, std::uint32_t& pendingEnd) {
  for (;;) {
    if (node >= length) return;
    const std::uint8_t t = table[node];
    if (t >= 8 && t <= 11) {
      const int n = t - 7;
      if (std::uint64_t(node) + 1 + n > length) return;
      pendingValue = ReadLittle(table + node + 1, n);
      pendingBytes = n;
      pendingEnd = j;
      node += 1 + n;
    }
    RangeNode r;
    if (j >= end || !ReadRangeNode(table, length, node, r)) return;
    std::uint32_t value = 0;
    const int s = Step(table, length, r, in[j ^ swap], value);
    if (s == 0) return;
    if (s < 0) {
      pendingValue = value;
      pendingBytes = -s;
      pendingEnd = j + 1;
      return;
    }
    node = value;
    ++j;
  }
}

// GB18030 maps the planes above the Basic Multilingual Plane linearly onto
// the four-byte sequences 90 30 81 30 to E3 32 9A 35, so they are computed
// rather than stored. Sets the output (UTF-16 units or the page's bytes, as
// Store writes them) and returns the input bytes taken; 0 when the input at
// `in` is no such sequence (or pair of surrogates).
inline std::uint32_t Gb18030Supplementary(std::int32_t direction, const std::uint8_t* in, std::uint32_t left,
                                          std::uint32_t& value) {
  constexpr std::uint32_t kPlanes = 0x100000;
  if (left < 4) return 0;
  if (direction == XELCodepageConverterBase::kDecode) {
    const std::uint8_t b0 = in[0], b1 = in[1], b2 = in[2], b3 = in[3];
    if (b0 < 0x90 || b0 > 0xE3 || b1 < 0x30 || b1 > 0x39 || b2 < 0x81 || b2 > 0xFE || b3 < 0x30 || b3 > 0x39) return 0;
    const std::uint32_t index = (((b0 - 0x90u) * 10 + (b1 - 0x30u)) * 126 + (b2 - 0x81u)) * 10 + (b3 - 0x30u);
    if (index >= kPlanes) return 0;
    const std::uint32_t high = 0xD800 + (index >> 10), low = 0xDC00 + (index & 0x3FF);
    value = high | (low << 16);
    return 4;
  }
  // Encoding reads units in host order (little-endian).
  const std::uint32_t high = in[0] | (in[1] << 8u), low = in[2] | (in[3] << 8u);
  if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return 0;
  std::uint32_t index = ((high - 0xD800) << 10) + (low - 0xDC00);
  std::uint8_t b[4];
  b[3] = static_cast<std::uint8_t>(0x30 + index % 10);
  index /= 10;
  b[2] = static_cast<std::uint8_t>(0x81 + index % 126);
  index /= 126;
  b[1] = static_cast<std::uint8_t>(0x30 + index % 10);
  b[0] = static_cast<std::uint8_t>(0x90 + index / 10);
  value = b[0] | (b[1] << 8u) | (b[2] << 16u) | (static_cast<std::uint32_t>(b[3]) << 24u);
  return 4;
}

constexpr std::int32_t kGb18030 = 54936;

// The flat two-byte array of a page's decode table, made on first use and
// kept for the run (128 KB a page, only for pages that are used).
const std::uint16_t* PairTable(const XELCodepageEntry* page, const std::uint8_t* table, std::uint32_t length,
                               const bool (&childPlain)[256], const std::uint32_t (&childEntries)[256],
                               const std::uint32_t (&childData)[256], const std::uint8_t (&childType)[256],
                               const std::uint8_t (&childLo)[256], const std::uint8_t (&childHi)[256]) {
  static std::atomic<std::uint16_t*> slots[XELCodepageCount] = {};
  const std::ptrdiff_t index = page - XELCodepageList();
  if (index < 0 || index >= XELCodepageCount) return nullptr;
  if (std::uint16_t* ready = slots[index].load(std::memory_order_acquire)) return ready;
  auto made = std::make_unique<std::uint16_t[]>(65536);
  for (int lead = 0; lead < 256; ++lead) {
    if (!childPlain[lead]) continue;
    const RangeNode child{table + childEntries[lead], childData[lead], childType[lead], childLo[lead], childHi[lead]};
    for (int trail = child.lo; trail <= child.hi; ++trail) {
      std::uint32_t value = 0;
      // Only a character that ends on the trail byte with one unit: what the
      // walk would give for these two bytes whatever follows them.
      if (Step(table, length, child, static_cast<std::uint8_t>(trail), value) == -2)
        made[(lead << 8) | trail] = static_cast<std::uint16_t>(value);
    }
  }
  std::uint16_t* expected = nullptr;
  if (slots[index].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return made.release();
  return expected;
}

}  // namespace

void XELCodepageConverterBase::PrepareRoot(const std::uint8_t* table, std::uint32_t length) {
  RootCache& cache = root_[direction_];
  cache.ready = true;
  cache.pairs = nullptr;
  RangeNode root;
  cache.plain = ReadRangeNode(table, length, 1, root);
  if (!cache.plain) return;
  for (int b = 0; b < 256; ++b) {
    std::uint32_t value = 0;
    cache.step[b] = static_cast<std::int8_t>(Step(table, length, root, static_cast<std::uint8_t>(b), value));
    cache.value[b] = value;
    // A child without a prefix is read here once too.
    RangeNode child;
    cache.childPlain[b] = cache.step[b] > 0 && ReadRangeNode(table, length, value, child);
    if (cache.childPlain[b]) {
      cache.childEntries[b] = static_cast<std::uint32_t>(child.entries - table);
      cache.childData[b] = child.data;
      cache.childType[b] = child.type;
      cache.childLo[b] = child.lo;
      cache.childHi[b] = child.hi;
    }
  }
  if (direction_ == kDecode && flatPairs_ && selected_->maxBytesPerChar >= 2)
    cache.pairs = PairTable(selected_, table, length, cache.childPlain, cache.childEntries, cache.childData,
                            cache.childType, cache.childLo, cache.childHi);
}

std::int32_t XELCodepageConverterBase::Convert(std::int32_t maxChars, const void* input, std::int32_t inputBytes,
                                               std::int32_t& consumed, void* output, std::int32_t outputCapacity,
                                               std::int32_t& written) {
  consumed = 0;
  written = 0;
  if (selected_ == nullptr || input == nullptr || inputBytes <= 0 || maxChars <= 0) return 0;
  const std::uint8_t* table = direction_ == kEncode ? selected_->encodeTable : selected_->decodeTable;
  const std::uint32_t length = direction_ == kEncode ? selected_->encodeLength : selected_->decodeLength;
  if (table == nullptr || length < 1) return 0;
  // Encode tables are keyed by the high byte of each unit first: reading
  // byte j ^ 1 walks little-endian units that way without a swapped copy.
  std::uint32_t swap;
  if (table[0] == 0xC3) {
    swap = 1;
    inputBytes &= ~1;
  } else if (table[0] == 0x36) {
    swap = 0;
  } else {
    return 0;
  }
  // The root's step for each byte value is worked out once per selection:
  // most characters end there.
  const RootCache& root = root_[direction_];
  if (!root.ready) PrepareRoot(table, length);
  const std::uint8_t* in = static_cast<const std::uint8_t*>(input);
  std::uint8_t* out = static_cast<std::uint8_t*>(output);
  const std::uint32_t end = static_cast<std::uint32_t>(inputBytes);
  const std::uint32_t capacity = outputCapacity > 0 ? static_cast<std::uint32_t>(outputCapacity) : 0;
  std::uint32_t pos = 0, done = 0;
  std::int32_t chars = 0;
  while (chars < maxChars && pos < end) {
    if (root.plain) {
      // Characters that end at the root, one look-up each.
      bool full = false;
      const std::uint16_t* pairs = root.pairs;
      while (chars < maxChars && pos < end) {
        const std::uint8_t b = in[pos ^ swap];
        const int step = root.step[b];
        if (step >= 0) {
          // A two-byte character of a decoded multi-byte page: one look-up.
          if (step == 0 || pairs == nullptr || pos + 1 >= end) break;
          const std::uint16_t unit = pairs[(b << 8) | in[pos + 1]];
          if (unit == 0) break;
          if (done + 2 > capacity) {
            full = true;
            break;
          }
          Store(out + done, unit, 2);
          done += 2;
          ++chars;
          pos += 2;
          continue;
        }
        const std::uint32_t k = static_cast<std::uint32_t>(-step);
        if (done + k > capacity) {
          full = true;
          break;
        }
        Store(out + done, root.value[b], static_cast<int>(k));
        done += k;
        ++chars;
        ++pos;
      }
      if (full || chars >= maxChars || pos >= end) break;
    }
    std::uint32_t pendingEnd = pos, pendingValue = 0;
    int pendingBytes = 0;
    if (root.plain) {
      const std::uint8_t b = in[pos ^ swap];
      const int step = root.step[b];
      if (step > 0 && root.childPlain[b] && pos + 1 < end) {
        // Two-level characters (double-byte pages, UTF-16 units) without
        // reading the child node again.
        const RangeNode child{table + root.childEntries[b], root.childData[b], root.childType[b], root.childLo[b],
                              root.childHi[b]};
        std::uint32_t value = 0;
        const int s = Step(table, length, child, in[(pos + 1) ^ swap], value);
        if (s < 0) {
          pendingValue = value;
          pendingBytes = -s;
          pendingEnd = pos + 2;
        } else if (s > 0) {
          WalkFrom(table, length, in, end, swap, value, pos + 2, pendingValue, pendingBytes, pendingEnd);
        }
      } else if (step > 0) {
        WalkFrom(table, length, in, end, swap, root.value[b], pos + 1, pendingValue, pendingBytes, pendingEnd);
      }
    } else {
      // A root with a default-output prefix, or a damaged one.
      WalkFrom(table, length, in, end, swap, 1, pos, pendingValue, pendingBytes, pendingEnd);
    }
    if (pendingEnd == pos && selected_->number == kGb18030) {
      const std::uint32_t taken = Gb18030Supplementary(direction_, in + pos, end - pos, pendingValue);
      if (taken > 0) {
        pendingBytes = 4;
        pendingEnd = pos + taken;
      }
    }
    // An output that consumes nothing (a prefix at the root of a damaged
    // table) would repeat forever: it counts as no mapping.
    if (pendingEnd == pos) break;
    if (done + pendingBytes > capacity) break;
    Store(out + done, pendingValue, pendingBytes);
    done += pendingBytes;
    ++chars;
    pos = pendingEnd;
  }
  consumed = static_cast<std::int32_t>(pos);
  written = static_cast<std::int32_t>(done);
  return chars;
}

std::int32_t XELCodepageConverterBase::DecodeInto(const std::uint8_t* bytes, std::int32_t n, char16_t* out) {
  direction_ = kDecode;
  std::int32_t units = 0, at = 0;
  while (at < n && units < n) {
    std::int32_t consumed = 0, written = 0;
    Convert(n, bytes + at, n - at, consumed, out + units, (n - units) * 2, written);
    if (consumed > 0) {
      at += consumed;
      units += written / 2;
    } else {
      out[units++] = u'?';
      ++at;
    }
  }
  return units;
}

std::int32_t XELCodepageConverterBase::EncodeInto(const char16_t* text, std::int32_t n, std::uint8_t* out,
                                                  bool* usedDefault) {
  if (selected_ == nullptr || n <= 0) return 0;
  direction_ = kEncode;
  const std::int32_t capacity = n * selected_->maxBytesPerChar;
  std::int32_t done = 0, at = 0;
  while (at < n) {
    std::int32_t consumed = 0, written = 0;
    Convert(n - at, text + at, (n - at) * 2, consumed, out + done, capacity - done, written);
    if (consumed > 0) {
      at += consumed / 2;
      done += written;
      continue;
    }
    if (replacementLength_ == 0) {
      const char16_t question = u'?';
      std::int32_t c = 0, w = 0;
      Convert(1, &question, 2, c, replacement_, 4, w);
      replacementLength_ = c > 0 && w > 0 ? w : -1;
    }
    if (usedDefault != nullptr) *usedDefault = true;
    ++at;
    if (replacementLength_ > 0 && done + replacementLength_ <= capacity) {
      for (std::int32_t i = 0; i < replacementLength_; ++i) out[done + i] = replacement_[i];
      done += replacementLength_;
    }
  }
  return done;
}
