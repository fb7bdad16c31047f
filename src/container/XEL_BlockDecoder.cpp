#include "XEL_BlockDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace XELBlockDecoder {

namespace {

constexpr int kMaxCodeLength = 20;
constexpr int kMaxGroups = 6;
constexpr int kMaxAlphabet = 258;
constexpr int kMaxSelectors = 18002;
constexpr int kGroupSize = 50;
// Codes up to this long decode with one table look-up; longer ones (rare:
// the encoder keeps them to 17 bits and short codes carry the bulk) through
// the canonical limits.
constexpr int kTableBits = 10;
// The inverse transform's walks: how many, from what block length, and the
// chunks of output slots they take.
constexpr std::uint32_t kMaxPlaces = 900000;  // the largest block
constexpr std::uint32_t kPlaceMask = (1u << 20) - 1;
constexpr std::uint32_t kMark = 1u << 20;
constexpr int kWindowBits = 8;
constexpr int kWalks = 16;
constexpr std::uint32_t kWalkFrom = 8192;
constexpr std::uint32_t kChunk = 4096;
constexpr std::uint32_t kMaxChunks = kMaxPlaces / kChunk + kWalks + 2;

// The CRC of bzip2: polynomial 0x04C11DB7, most significant bit first.
struct CrcTables {
  std::uint32_t t[8][256];
  CrcTables() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t c = b << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (std::uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  }
};
// Made on first use, so that no other static's start-up can find it empty.
const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Eight bytes a step: the byte-wise table's chain of dependent look-ups
// would cost a millisecond a cluster.
std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const auto& t = Tables().t;
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t x = crc ^ Be32(p);
    const std::uint32_t y = Be32(p + 4);
    crc = t[7][x >> 24] ^ t[6][(x >> 16) & 0xFF] ^ t[5][(x >> 8) & 0xFF] ^ t[4][x & 0xFF] ^ t[3][y >> 24] ^
          t[2][(y >> 16) & 0xFF] ^ t[1][(y >> 8) & 0xFF] ^ t[0][y & 0xFF];
  }
  for (; n > 0; --n, ++p) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
  return crc;
}

// Bits most significant first. Past the input it reads zeros and counts
// them, so that a stream that needed them is refused at the end.
class Bits {
 public:
  Bits(const std::uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}

  void Refill() {
    if (count_ > 56) return;
    if (end_ - p_ >= 8) {
      std::uint64_t w = 0;
      for (int i = 0; i < 8; ++i) w = (w << 8) | p_[i];
      // The bytes past the whole ones taken land in the same places on the
      // next refill, so or-ing them in early is harmless.
      buffer_ |= w >> count_;
      const int bytes = (63 - count_) >> 3;
      p_ += bytes;
      count_ += bytes * 8;
      return;
    }
    while (count_ <= 56) {
      std::uint64_t b = 0;
      if (p_ < end_)
        b = *p_++;
      else
        ++padding_;
      buffer_ |= b << (56 - count_);
      count_ += 8;
    }
  }
  // n <= 32, and the buffer holds at least n bits (after a Refill).
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(buffer_ >> (64 - n)); }
  void Skip(int n) {
    buffer_ <<= n;
    count_ -= n;
  }
  std::uint32_t Get(int n) {
    Refill();
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // True when the bits used so far all came from the input.
  bool Within() const { return padding_ * 8 <= static_cast<std::size_t>(count_); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
  std::size_t padding_ = 0;
};

// One coding table: a look-up of the first kTableBits bits, and for longer
// codes the canonical order's limits (the codes of a length, left-aligned to
// kMaxCodeLength bits, all lie below that length's limit).
struct Table {
  std::uint16_t fast[1 << kTableBits];  // symbol << 5 | length; 0: a longer code
  std::uint32_t limit[kMaxCodeLength + 2];
  std::uint32_t first[kMaxCodeLength + 2];   // the length's first code
  std::uint16_t offset[kMaxCodeLength + 2];  // its first symbol's place in perm
  std::uint16_t perm[kMaxAlphabet];
  int maxLength = 0;

  // False unless the lengths make a complete prefix code (every stream the
  // encoder writes has one; libbz2 decodes the others in its own way).
  bool Build(const std::uint8_t* lengths, int alphabet) {
    int count[kMaxCodeLength + 1] = {};
    for (int s = 0; s < alphabet; ++s) ++count[lengths[s]];
    std::uint32_t kraft = 0;
    maxLength = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
      kraft += static_cast<std::uint32_t>(count[l]) << (kMaxCodeLength - l);
      if (count[l] != 0) maxLength = l;
    }
    if (kraft != (1u << kMaxCodeLength)) return false;
    std::uint32_t code = 0;
    std::uint16_t place = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
      first[l] = code;
      offset[l] = place;
      for (int s = 0; s < alphabet; ++s)
        if (lengths[s] == l) perm[place++] = static_cast<std::uint16_t>(s);
      code += static_cast<std::uint32_t>(count[l]);
      limit[l] = code << (kMaxCodeLength - l);
      code <<= 1;
    }
    std::memset(fast, 0, sizeof fast);
    for (int l = 1; l <= kTableBits && l <= maxLength; ++l)
      for (int i = 0; i < count[l]; ++i) {
        const std::uint32_t c = first[l] + static_cast<std::uint32_t>(i);
        const auto entry = static_cast<std::uint16_t>(perm[offset[l] + i] << 5 | l);
        const std::uint32_t from = c << (kTableBits - l);
        for (std::uint32_t j = 0; j < (1u << (kTableBits - l)); ++j) fast[from + j] = entry;
      }
    return true;
  }

  int Decode(Bits& bits) const {
    bits.Refill();
    const std::uint16_t e = fast[bits.Peek(kTableBits)];
    if (e != 0) {
      bits.Skip(e & 31);
      return e >> 5;
    }
    const std::uint32_t v = bits.Peek(kMaxCodeLength);
    int l = kTableBits + 1;
    while (v >= limit[l]) ++l;  // the code is complete: the last limit is 2^20
    bits.Skip(l);
    return perm[offset[l] + ((v >> (kMaxCodeLength - l)) - first[l])];
  }
};

struct FreeWith {
  const Memory* memory;
  void operator()(std::uint32_t* p) const {
    if (memory != nullptr && memory->give != nullptr)
      memory->give(memory->opaque, p);
    else
      delete[] p;
  }
};
using WorkArray = std::unique_ptr<std::uint32_t[], FreeWith>;

WorkArray TakeWork(std::size_t entries, const Memory* memory) {
  if (memory != nullptr && memory->take != nullptr)
    return WorkArray(static_cast<std::uint32_t*>(memory->take(memory->opaque, entries * 4)), FreeWith{memory});
  return WorkArray(new (std::nothrow) std::uint32_t[entries], FreeWith{nullptr});
}

struct Decoder {
  Decoder(const std::uint8_t* src, std::size_t length, std::uint8_t* dest, std::size_t expected, std::uint32_t* work,
          std::uint32_t max)
      : bits(src, length), out(dest), outEnd(dest + expected), tt(work), blockMax(max) {}

  Bits bits;
  std::uint8_t* out;
  std::uint8_t* outEnd;
  std::uint32_t* tt;
  std::uint32_t blockMax;
  Table tables[kMaxGroups];
  std::uint8_t selectors[kMaxSelectors];
  // Output slots past the working array (each walk's last chunk is part
  // empty).
  std::uint8_t extra[(kWalks + 1) * kChunk];

  // One block after its magic; false on anything this decoder leaves to
  // libbz2. Its check value goes to `crc`.
  bool Block(std::uint32_t& crc) {
    const std::uint32_t storedCrc = bits.Get(32);
    if (bits.Get(1) != 0) return false;  // randomised
    const std::uint32_t origin = bits.Get(24);

    // The bytes used, as 16 ranges of 16.
    std::uint8_t symbolToByte[256];
    int inUse = 0;
    const std::uint32_t ranges = bits.Get(16);
    for (int r = 0; r < 16; ++r)
      if ((ranges >> (15 - r) & 1) != 0) {
        const std::uint32_t used = bits.Get(16);
        for (int b = 0; b < 16; ++b)
          if ((used >> (15 - b) & 1) != 0) symbolToByte[inUse++] = static_cast<std::uint8_t>(r * 16 + b);
      }
    if (inUse == 0) return false;
    const int alphabet = inUse + 2;

    const int groups = static_cast<int>(bits.Get(3));
    if (groups < 2 || groups > kMaxGroups) return false;
    const int selectorCount = static_cast<int>(bits.Get(15));
    if (selectorCount < 1 || selectorCount > kMaxSelectors) return false;
    {
      std::uint8_t order[kMaxGroups];
      for (int g = 0; g < groups; ++g) order[g] = static_cast<std::uint8_t>(g);
      for (int i = 0; i < selectorCount; ++i) {
        int j = 0;
        for (;;) {
          bits.Refill();
          if (bits.Peek(1) == 0) break;
          bits.Skip(1);
          if (++j >= groups) return false;
        }
        bits.Skip(1);
        const std::uint8_t g = order[j];
        for (; j > 0; --j) order[j] = order[j - 1];
        order[0] = g;
        selectors[i] = g;
      }
    }
    for (int g = 0; g < groups; ++g) {
      std::uint8_t lengths[kMaxAlphabet];
      int current = static_cast<int>(bits.Get(5));
      for (int s = 0; s < alphabet; ++s) {
        for (;;) {
          if (current < 1 || current > kMaxCodeLength) return false;
          if (bits.Get(1) == 0) break;
          current += bits.Get(1) == 0 ? 1 : -1;
        }
        lengths[s] = static_cast<std::uint8_t>(current);
      }
      if (!tables[g].Build(lengths, alphabet)) return false;
    }

    // The symbols: move-to-front indexes and runs of the front byte, each
    // byte kept in the low 8 bits of its place in tt.
    std::uint8_t front[256];
    for (int i = 0; i < inUse; ++i) front[i] = symbolToByte[i];
    std::uint32_t counts[256] = {};
    const int endOfBlock = inUse + 1;
    std::uint32_t n = 0;
    std::uint32_t run = 0;
    int runBit = 0;
    int selector = 0;
    int left = 0;
    const Table* table = nullptr;
    for (;;) {
      if (left == 0) {
        if (selector >= selectorCount) return false;
        table = &tables[selectors[selector++]];
        left = kGroupSize;
      }
      --left;
      const int symbol = table->Decode(bits);
      if (symbol <= 1) {
        // RUNA and RUNB: a run length in bijective base 2.
        if (runBit > 20) return false;
        run += static_cast<std::uint32_t>(symbol + 1) << runBit;
        ++runBit;
        continue;
      }
      if (run != 0) {
        if (run > blockMax - n) return false;
        const std::uint8_t b = front[0];
        counts[b] += run;
        for (std::uint32_t end = n + run; n < end; ++n) tt[n] = b;
        run = 0;
        runBit = 0;
      }
      if (symbol == endOfBlock) break;
      if (n >= blockMax) return false;
      const int index = symbol - 1;
      const std::uint8_t b = front[index];
      std::memmove(front + 1, front, static_cast<std::size_t>(index));
      front[0] = b;
      ++counts[b];
      tt[n++] = b;
    }
    if (origin >= n) return false;

    // The inverse transform. Each place learns the place that follows it in
    // the text, and the text is the walk round them from `origin`. That walk
    // is a chain of dependent loads over an array of megabytes, nearly every
    // one a cache miss, so it is cut into several walks run side by side:
    // each starts at a marked place and stops at the next marked place it
    // comes to, and their pieces, put in order, make the text.
    std::uint32_t start[257];
    {
      std::uint32_t sum = 0;
      for (int b = 0; b < 256; ++b) {
        start[b] = sum;
        sum += counts[b];
      }
      start[256] = sum;
    }
    {
      std::uint32_t next[256];
      std::memcpy(next, start, sizeof next);
      for (std::uint32_t i = 0; i < n; ++i) tt[next[tt[i] & 0xFF]++] |= i << 8;
    }
    // A place's byte is the one whose range of places holds it (the places
    // are sorted by their bytes), so the array keeps only the following place
    // (20 bits), the mark, and in its top byte the walks' output.
    for (std::uint32_t i = 0; i < n; ++i) tt[i] >>= 8;
    std::uint8_t byteAt[(kMaxPlaces >> kWindowBits) + 1];
    for (std::uint32_t w = 0, b = 0; (w << kWindowBits) < n; ++w) {
      while (start[b + 1] <= (w << kWindowBits)) ++b;
      byteAt[w] = static_cast<std::uint8_t>(b);
    }
    const auto byteOf = [&](std::uint32_t place) {
      std::uint32_t b = byteAt[place >> kWindowBits];
      while (start[b + 1] <= place) ++b;
      return static_cast<std::uint8_t>(b);
    };
    const auto put = [&](std::uint32_t slot, std::uint8_t b) {
      if (slot < blockMax)
        tt[slot] = (tt[slot] & 0x00FFFFFFu) | std::uint32_t{b} << 24;
      else
        extra[slot - blockMax] = b;
    };
    const auto get = [&](std::uint32_t slot) {
      return slot < blockMax ? static_cast<std::uint8_t>(tt[slot] >> 24) : extra[slot - blockMax];
    };

    // The walks: the first from `origin`, the others from places spread over
    // the array. Each writes its output a chunk of slots at a time.
    struct Walk {
      std::uint32_t place, first, slot, slotEnd, length, endsAt;
      bool done;
    };
    Walk walks[kWalks];
    int walkCount = 0;
    const int wanted = n >= kWalkFrom ? kWalks : 1;
    for (int j = 0; j < wanted; ++j) {
      const std::uint32_t place = j == 0 ? origin : static_cast<std::uint32_t>(std::uint64_t{n} * j / wanted);
      if ((tt[place] & kMark) != 0) continue;
      tt[place] |= kMark;
      walks[walkCount++] = Walk{place, place, 0, 0, 0, 0, false};
    }
    std::uint32_t chunks = 0;
    std::uint8_t chunkOwner[kMaxChunks];
    for (int active = walkCount; active > 0;) {
      for (int j = 0; j < walkCount; ++j) {
        Walk& w = walks[j];
        if (w.done) continue;
        const std::uint32_t e = tt[w.place];
        if ((e & kMark) != 0 && w.length != 0) {
          w.done = true;
          w.endsAt = w.place;
          --active;
          continue;
        }
        if (w.slot == w.slotEnd) {
          chunkOwner[chunks] = static_cast<std::uint8_t>(j);
          w.slot = chunks * kChunk;
          w.slotEnd = w.slot + kChunk;
          ++chunks;
        }
        put(w.slot++, byteOf(w.place));
        ++w.length;
        w.place = e & kPlaceMask;
        // Its next load starts now, while the other walks take their step,
        // instead of holding the processor's window until this walk's turn.
        __builtin_prefetch(tt + w.place);
      }
    }
    // The pieces in order: each walk goes on where the next one started.
    int order[kWalks];
    int pieces = 0;
    std::uint32_t total = 0;
    for (int j = 0; pieces < walkCount;) {
      order[pieces++] = j;
      total += walks[j].length;
      int next = -1;
      for (int k = 0; k < walkCount; ++k)
        if (walks[k].first == walks[j].endsAt) next = k;
      if (next <= 0) break;
      j = next;
    }
    if (total != n) {
      // A text that repeats itself (a run of one byte, say) makes several
      // loops of places; then the walk from `origin` goes round its loop as
      // often as the length says, as libbz2's does.
      std::uint32_t place = origin;
      for (std::uint32_t i = 0; i < n; ++i) {
        put(i, byteOf(place));
        place = tt[place] & kPlaceMask;
      }
      chunks = (n + kChunk - 1) / kChunk;
      std::memset(chunkOwner, 0, chunks);
      order[0] = 0;
      pieces = 1;
      walks[0].length = n;
    }

    // Undo the first run-length step on the way out: four equal bytes are
    // followed by a count of more.
    std::uint8_t* const blockStart = out;
    int last = -1;
    int same = 0;
    for (int piece = 0; piece < pieces; ++piece) {
      const int j = order[piece];
      std::uint32_t left = walks[j].length;
      for (std::uint32_t c = 0; c < chunks && left > 0; ++c) {
        if (chunkOwner[c] != j) continue;
        const std::uint32_t take = std::min(left, kChunk);
        left -= take;
        for (std::uint32_t slot = c * kChunk, end = slot + take; slot < end; ++slot) {
          const std::uint8_t b = get(slot);
          if (same == 4) {
            if (b > outEnd - out) return false;
            std::memset(out, last, b);
            out += b;
            same = 0;
            last = -1;
            continue;
          }
          if (out == outEnd) return false;
          *out++ = b;
          if (b == last) {
            ++same;
          } else {
            last = b;
            same = 1;
          }
        }
      }
    }
    if (same == 4) return false;  // a run without its count: libbz2 reads past the block
    crc = ~Crc(0xFFFFFFFFu, blockStart, static_cast<std::size_t>(out - blockStart));
    return crc == storedCrc;
  }
};

}  // namespace

bool Decode(const std::uint8_t* src, std::size_t length, std::uint8_t* dest, std::size_t expected,
            const Memory* memory) {
  if (length < 4 || src[0] != 'B' || src[1] != 'Z' || src[2] != 'h' || src[3] < '1' || src[3] > '9') return false;
  const std::uint32_t blockMax = 100000u * static_cast<std::uint32_t>(src[3] - '0');
  std::uint8_t none = 0;
  if (dest == nullptr) {
    dest = &none;
    expected = 0;
  }
  WorkArray work = TakeWork(blockMax, memory);
  if (!work) return false;
  auto d = std::make_unique<Decoder>(src + 4, length - 4, dest, expected, work.get(), blockMax);
  std::uint32_t combined = 0;
  for (;;) {
    const std::uint32_t high = d->bits.Get(24);
    const std::uint32_t low = d->bits.Get(24);
    if (high == 0x314159u && low == 0x265359u) {
      std::uint32_t crc = 0;
      if (!d->Block(crc) || !d->bits.Within()) return false;
      // The stream's check value folds in each block's, as bzip2 does.
      combined = ((combined << 1) | (combined >> 31)) ^ crc;
      continue;
    }
    if (high != 0x177245u || low != 0x385090u) return false;
    break;
  }
  return d->bits.Get(32) == combined && d->bits.Within() && d->out == d->outEnd;
}

}  // namespace XELBlockDecoder
