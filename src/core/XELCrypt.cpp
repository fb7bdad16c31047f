#include "XELCrypt.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "XELKeys.h"
#include "XEL_Timing.h"

// The pair table with what it was built from, so that later builds from the
// same key find it. Zero-filled when the last user lets it go: it is key
// material.
class XELCryptTable {
 public:
  XELCryptTable() : pairs(new XELCryptPair[XELCrypt::kValues]) {}
  ~XELCryptTable() {
    explicit_bzero(pairs.get(), XELCrypt::kTableBytes);
    if (!values.empty()) explicit_bzero(values.data(), values.size() * sizeof(std::uint32_t));
    if (nextOnly) explicit_bzero(nextOnly.get(), XELCrypt::kValues * sizeof(std::uint16_t));
    explicit_bzero(seed, sizeof seed);
  }
  XELCryptTable(const XELCryptTable&) = delete;
  XELCryptTable& operator=(const XELCryptTable&) = delete;

  std::unique_ptr<XELCryptPair[]> pairs;
  bool fromSeed = false;
  std::uint8_t seed[10] = {};
  std::vector<std::uint32_t> values;

  // The forward half of the pairs on its own, half the size: the digest of a
  // large file looks it up 32 times per 16 bytes, and it stays in the cache.
  const std::uint16_t* NextOnly() const {
    std::call_once(nextOnce, [this] {
      nextOnly = std::make_unique<std::uint16_t[]>(XELCrypt::kValues);
      for (std::int32_t v = 0; v < XELCrypt::kValues; ++v) nextOnly[v] = pairs[v].next;
    });
    return nextOnly.get();
  }

 private:
  mutable std::once_flag nextOnce;
  mutable std::unique_ptr<std::uint16_t[]> nextOnly;
};

namespace {

// Builds the ring from 65,536 random values in [0, 1), given as a function of
// the index so that both key forms share the arithmetic.
template <typename Value>
void BuildTable(XELCryptPair* t, Value value) {
  XELExtendedPrecision precision;
  for (std::int32_t x = 0; x < XELCrypt::kValues; ++x) {
    t[x].next = static_cast<std::uint16_t>(x + 1);
    t[x].prev = static_cast<std::uint16_t>(x - 1);
  }
  for (std::int32_t i = 0; i < XELCrypt::kValues - 1; ++i) {
    long double p = static_cast<long double>(XELCrypt::kValues - i) * value(i);
    volatile double rounded = static_cast<double>(p);  // the rounding to double is part of the schedule
    double f = std::floor(rounded) + static_cast<double>(i);
    auto a = static_cast<std::uint16_t>(static_cast<std::int64_t>(f) & 0xFFFF);
    auto ii = static_cast<std::uint16_t>(i);
    std::uint16_t ni = t[ii].next, pi = t[ii].prev, na = t[a].next, pa = t[a].prev;
    if (a == ni) {
      t[pi].next = a;
      t[a].prev = pi;
      t[a].next = ii;
      t[ii].prev = a;
      t[ii].next = na;
      t[na].prev = ii;
    } else if (a == pi) {
      t[pa].next = ii;
      t[ii].prev = pa;
      t[ii].next = a;
      t[a].prev = ii;
      t[a].next = ni;
      t[ni].prev = a;
    } else {
      t[ii].next = na;
      t[ii].prev = pa;
      t[na].prev = ii;
      t[pa].next = ii;
      t[a].next = ni;
      t[a].prev = pi;
      t[ni].prev = a;
      t[pi].next = a;
    }
  }
}

// Tables alive somewhere in the process, found again by their key.
std::mutex gCacheMutex;
std::vector<std::weak_ptr<const XELCryptTable>>& Cache() {
  static std::vector<std::weak_ptr<const XELCryptTable>> cache;
  return cache;
}

// The tables used last, most recent first, held even when no transform
// does: a process opens book after book with the same few keys, and every
// book's container lets its transforms go when it closes. Without these
// each book would build its tables again.
std::vector<std::shared_ptr<const XELCryptTable>>& Kept() {
  static std::vector<std::shared_ptr<const XELCryptTable>> kept;
  return kept;
}

std::uint64_t gTableBuilds = 0;

// Moves the table to the front of the kept ones; the caller holds the lock
// and lets the returned one (pushed out at the back, if any) go after
// unlocking, since wiping it takes a while.
std::shared_ptr<const XELCryptTable> Keep(const std::shared_ptr<const XELCryptTable>& table) {
  auto& kept = Kept();
  auto at = std::find(kept.begin(), kept.end(), table);
  if (at == kept.end()) at = kept.insert(kept.end(), table);
  std::rotate(kept.begin(), at, at + 1);
  std::shared_ptr<const XELCryptTable> out;
  if (kept.size() > XELCrypt::kKeptTables) {
    out = std::move(kept.back());
    kept.pop_back();
  }
  return out;
}

template <typename Match>
std::shared_ptr<const XELCryptTable> FindCached(Match match) {
  std::shared_ptr<const XELCryptTable> found, dropped;
  std::lock_guard lock(gCacheMutex);
  auto& cache = Cache();
  for (auto it = cache.begin(); it != cache.end();) {
    auto t = it->lock();
    if (!t) {
      it = cache.erase(it);
      continue;
    }
    if (!found && match(*t)) found = t;
    ++it;
  }
  if (found) dropped = Keep(found);
  return found;
}

std::shared_ptr<const XELCryptTable> Remember(std::shared_ptr<const XELCryptTable> table) {
  std::shared_ptr<const XELCryptTable> dropped;
  std::lock_guard lock(gCacheMutex);
  Cache().push_back(table);
  dropped = Keep(table);
  ++gTableBuilds;
  return table;
}

}  // namespace

XELExtendedPrecision::XELExtendedPrecision() : saved_(ControlWord()) {
  // Precision control (bits 8-9) 11 = 64-bit significand; rounding (10-11) 00 = nearest.
  SetControlWord(static_cast<std::uint16_t>((saved_ & ~0x0F00) | 0x0300));
}

XELExtendedPrecision::~XELExtendedPrecision() {
  SetControlWord(saved_);
}

std::uint16_t XELExtendedPrecision::ControlWord() {
  std::uint16_t cw = 0;
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("fnstcw %0" : "=m"(cw));
#endif
  return cw;
}

void XELExtendedPrecision::SetControlWord(std::uint16_t cw) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("fldcw %0" : : "m"(cw));
#else
  (void)cw;
#endif
}

XELCrypt::XELCrypt() = default;

std::size_t XELCrypt::KeptTables() {
  std::lock_guard lock(gCacheMutex);
  return Kept().size();
}

std::uint64_t XELCrypt::TableBuilds() {
  std::lock_guard lock(gCacheMutex);
  return gTableBuilds;
}

XELCrypt::~XELCrypt() {
  if (!work_.empty()) explicit_bzero(work_.data(), work_.size());
}

XELCrypt::XELCrypt(const XELCrypt& other) : table_(other.table_) {}

XELCrypt& XELCrypt::operator=(const XELCrypt& other) {
  table_ = other.table_;
  return *this;
}

XELCrypt::XELCrypt(XELCrypt&& other) noexcept = default;
XELCrypt& XELCrypt::operator=(XELCrypt&& other) noexcept = default;

void XELCrypt::SetSeed(long double seed) {
  std::uint8_t bytes[10];
  XELKeys::SeedToBytes(seed, bytes);
  SetSeedBytes(bytes);
}

void XELCrypt::SetSeedBytes(const std::uint8_t seed[10]) {
  auto found = FindCached([&](const XELCryptTable& t) { return t.fromSeed && std::memcmp(t.seed, seed, 10) == 0; });
  if (found) {
    table_ = std::move(found);
    return;
  }
  auto table = std::make_shared<XELCryptTable>();
  table->fromSeed = true;
  std::memcpy(table->seed, seed, 10);
  {
    // The ring takes the values in order, once each: drawing them as it goes
    // gives the same table without a megabyte of long doubles to fill,
    // fault in and wipe on every build.
    XELExtendedPrecision precision;
    XELRandomState state{XELKeys::SeedFromBytes(seed), XELKeys::CryptDivisor()};
    BuildTable(table->pairs.get(), [&](std::int32_t) { return XELRandom(state); });
    explicit_bzero(&state, sizeof state);
  }
  table_ = Remember(std::move(table));
}

void XELCrypt::SetSeedArray(const std::uint32_t* values) {
  auto found = FindCached([&](const XELCryptTable& t) {
    return !t.fromSeed && std::memcmp(t.values.data(), values, kValues * sizeof(std::uint32_t)) == 0;
  });
  if (found) {
    table_ = std::move(found);
    return;
  }
  auto table = std::make_shared<XELCryptTable>();
  table->values.assign(values, values + kValues);
  BuildTable(table->pairs.get(), [&](std::int32_t i) { return static_cast<long double>(values[i]) * 0x1p-32L; });
  table_ = Remember(std::move(table));
}

bool XELCrypt::SetSeedArrayBytes(const void* block, std::size_t length) {
  if (block == nullptr || length != static_cast<std::size_t>(kValues) * 4) return false;
  if constexpr (std::endian::native == std::endian::little) {
    // The values are stored little-endian, as this host holds them: a table
    // built before is found from the bytes as they are, without a copy of
    // a quarter megabyte to fill and wipe for every book.
    auto found = FindCached(
        [&](const XELCryptTable& t) { return !t.fromSeed && std::memcmp(t.values.data(), block, length) == 0; });
    if (found) {
      table_ = std::move(found);
      return true;
    }
  }
  const auto* b = static_cast<const std::uint8_t*>(block);
  std::vector<std::uint32_t> values(kValues);
  for (std::int32_t i = 0; i < kValues; ++i) {
    const std::uint8_t* p = b + 4 * i;
    values[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                          static_cast<std::uint32_t>(p[2]) << 16 |
                                          static_cast<std::uint32_t>(p[3]) << 24;
  }
  SetSeedArray(values.data());
  explicit_bzero(values.data(), values.size() * sizeof(std::uint32_t));
  return true;
}

const XELCryptPair* XELCrypt::Pairs() const {
  if (!table_) throw std::logic_error("XELCrypt: no pair table built");
  return table_->pairs.get();
}

std::uint16_t XELCrypt::Next(std::uint16_t v) const {
  return Pairs()[v].next;
}
std::uint16_t XELCrypt::Prev(std::uint16_t v) const {
  return Pairs()[v].prev;
}

void XELCrypt::Scramble(void* buffer, std::int64_t length, int enable) const {
  if (enable == 0 || length < 2) return;
  const XELCryptPair* t = Pairs();
  auto* b = static_cast<std::uint8_t*>(buffer);
  for (std::int64_t d = 1; d < length; d <<= 1) {
    for (std::int64_t s = 0; s < length; s += 2 * d) {
      std::int64_t end = std::min(s + d, length);
      for (std::int64_t i = s; i < end; ++i) {
        std::int64_t j = i + d;
        if (j >= length) j -= length;
        std::uint16_t w = t[static_cast<std::uint16_t>(b[j] << 8 | b[i])].next;
        b[i] = static_cast<std::uint8_t>(w);
        b[j] = static_cast<std::uint8_t>(w >> 8);
      }
    }
  }
}

void XELCrypt::Unscramble(void* buffer, std::int64_t length, int enable) const {
  if (enable == 0 || length < 2) return;
  const XELCryptPair* t = Pairs();
  auto* b = static_cast<std::uint8_t*>(buffer);
  std::int64_t top = 1;
  while (top < length) top <<= 1;
  for (std::int64_t d = top / 2; d >= 1; d /= 2) {
    for (std::int64_t s = (length - 1) / (2 * d) * (2 * d); s >= 0; s -= 2 * d) {
      for (std::int64_t i = std::min(s + d, length) - 1; i >= s; --i) {
        std::int64_t j = i + d;
        if (j >= length) j -= length;
        std::uint16_t w = t[static_cast<std::uint16_t>(b[j] << 8 | b[i])].prev;
        b[i] = static_cast<std::uint8_t>(w);
        b[j] = static_cast<std::uint8_t>(w >> 8);
      }
    }
  }
}

void XELCrypt::Begin(std::int32_t blockSize, std::int32_t rounds) {
  // Only one round is defined; the block sizes in use are 8, 16 and 32.
  if (rounds != 1) throw std::invalid_argument("XELCrypt: only one round is defined");
  if (blockSize < 1 || blockSize > (1 << 20)) throw std::invalid_argument("XELCrypt: bad block size");
  if (!work_.empty()) explicit_bzero(work_.data(), work_.size());
  blockSize_ = blockSize;
  rounds_ = rounds;
  runSize_ = blockSize * rounds;
  pending_ = 0;
  work_.assign(static_cast<std::size_t>(blockSize) + static_cast<std::size_t>(runSize_), 0);
}

void XELCrypt::AddData(const void* data, std::int64_t count) {
  mode_ = 0;
  Feed(static_cast<const std::uint8_t*>(data), count);
}

void XELCrypt::AddDataTransform(const void* data, std::int64_t count) {
  mode_ = 1;
  Feed(static_cast<const std::uint8_t*>(data), count);
}

namespace {

// The butterfly pass over a run whose length is a power of two, where the
// partner index never wraps: unrolled and kept in registers. A digest of a
// settings file of 100,000 books runs it a million times.
template <int N>
void ScrambleRun(const XELCryptPair* t, std::uint8_t* b) {
  for (int d = 1; d < N; d <<= 1) {
    for (int s = 0; s < N; s += 2 * d) {
      for (int i = s; i < s + d; ++i) {
        const std::uint16_t w = t[static_cast<std::uint16_t>(b[i + d] << 8 | b[i])].next;
        b[i] = static_cast<std::uint8_t>(w);
        b[i + d] = static_cast<std::uint8_t>(w >> 8);
      }
    }
  }
}

template <int N>
void ChainRuns(const XELCryptPair* t, std::uint8_t* result, const std::uint8_t*& data, std::int64_t& count) {
  for (; count >= N; data += N, count -= N) {
    std::uint8_t b[N];
    std::memcpy(b, data, N);
    ScrambleRun<N>(t, b);
    for (int k = 0; k < N; ++k) result[k] = static_cast<std::uint8_t>(result[k] + b[k]);
  }
}

// One step of the butterfly on two bytes held in wider lanes.
inline void Pass(const std::uint16_t* next, std::uint32_t& a, std::uint32_t& b) {
  const std::uint32_t w = next[(b << 8) | a];
  a = w & 0xFF;
  b = w >> 8;
}

// The butterfly of a 16-byte run, the same passes as ScrambleRun<16>.
inline void ScrambleLanes16(const std::uint16_t* next, std::uint32_t (&x)[16]) {
  for (int i = 0; i < 16; i += 2) Pass(next, x[i], x[i + 1]);
  for (int s = 0; s < 16; s += 4) {
    Pass(next, x[s], x[s + 2]);
    Pass(next, x[s + 1], x[s + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    Pass(next, x[i], x[i + 4]);
    Pass(next, x[i + 8], x[i + 12]);
  }
  for (int i = 0; i < 8; ++i) Pass(next, x[i], x[i + 8]);
}

// ChainRuns<16> for long inputs: two runs at a time (they are independent;
// only their sum is kept), their bytes in wider lanes and the sums in
// 32-bit lanes, which wrap at a multiple of 256 and so give the same bytes.
void ChainRuns16Long(const std::uint16_t* next, std::uint8_t* result, const std::uint8_t*& data, std::int64_t& count) {
  std::uint32_t sum[16] = {};
  for (; count >= 32; data += 32, count -= 32) {
    std::uint32_t x[16], y[16];
    for (int k = 0; k < 16; ++k) {
      x[k] = data[k];
      y[k] = data[16 + k];
    }
    ScrambleLanes16(next, x);
    ScrambleLanes16(next, y);
    for (int k = 0; k < 16; ++k) sum[k] += x[k] + y[k];
  }
  for (; count >= 16; data += 16, count -= 16) {
    std::uint32_t x[16];
    for (int k = 0; k < 16; ++k) x[k] = data[k];
    ScrambleLanes16(next, x);
    for (int k = 0; k < 16; ++k) sum[k] += x[k];
  }
  for (int k = 0; k < 16; ++k) result[k] = static_cast<std::uint8_t>(result[k] + sum[k]);
}

// From this many bytes on, a feed uses the table of forward steps.
constexpr std::int64_t kLongFeed = std::int64_t{1} << 16;

}  // namespace

void XELCrypt::Feed(const std::uint8_t* data, std::int64_t count) {
  if (work_.empty()) throw std::logic_error("XELCrypt: digest data before Begin");
  std::uint8_t* run = work_.data() + blockSize_;
  // Whole runs of the chaining mode straight from the caller's bytes (the
  // same result as the general path below, without the copy per run).
  if (mode_ == 0 && pending_ == 0 && table_) {
    if (runSize_ == 8) ChainRuns<8>(Pairs(), work_.data(), data, count);
    if (runSize_ == 16 && count >= kLongFeed) ChainRuns16Long(table_->NextOnly(), work_.data(), data, count);
    if (runSize_ == 16) ChainRuns<16>(Pairs(), work_.data(), data, count);
    if (runSize_ == 32) ChainRuns<32>(Pairs(), work_.data(), data, count);
  }
  while (count > 0) {
    std::int64_t n = std::min<std::int64_t>(count, runSize_ - pending_);
    std::memcpy(run + pending_, data, static_cast<std::size_t>(n));
    pending_ += static_cast<std::int32_t>(n);
    data += n;
    count -= n;
    if (pending_ == runSize_) {
      ProcessRun();
      pending_ = 0;
    }
  }
}

void XELCrypt::ProcessRun() {
  std::uint8_t* result = work_.data();
  std::uint8_t* run = result + blockSize_;
  if (mode_ == 0) {
    Scramble(run, runSize_);
    for (std::int32_t k = 0; k < blockSize_; ++k) result[k] = static_cast<std::uint8_t>(result[k] + run[k]);
  } else {
    Scramble(result, static_cast<std::int64_t>(work_.size()));
  }
}

void XELCrypt::FlushBlock() {
  if (pending_ == 0) return;
  std::uint8_t* run = work_.data() + blockSize_;
  std::memset(run + pending_, 0, static_cast<std::size_t>(runSize_ - pending_));
  ProcessRun();
  pending_ = 0;
}

std::vector<std::uint8_t> XELCrypt::End() {
  if (work_.empty()) throw std::logic_error("XELCrypt: End before Begin");
  FlushBlock();
  std::vector<std::uint8_t> digest(work_.begin(), work_.begin() + blockSize_);
  explicit_bzero(work_.data(), work_.size());
  work_.clear();
  work_.shrink_to_fit();
  return digest;
}
