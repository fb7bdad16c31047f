// The keyed byte transform behind every digest and secured block of the
// program: a keyed permutation of the 65,536 16-bit values (the pair table,
// a ring with forward and backward links), a butterfly pass over a buffer
// through that table, its exact inverse, and a block driver that folds a byte
// stream into a short keyed digest. It is integrity and obfuscation, not
// encryption.
//
// Pair tables are shared: building one costs 65,535 ring exchanges, so every
// XELCrypt built from the same seed or value table while another one is alive
// shares that table instead of building it again, and copies of an XELCrypt
// share the table (each copy keeps its own digest state). The kKeptTables
// tables used last stay alive with no XELCrypt holding them, so a process
// that opens book after book builds each key's table once. A table is
// zero-filled when its last user lets it go and it has left the kept ones
// (or at exit).
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The key schedule relies on the 80-bit extended type (64-bit significand).
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 80-bit extended type");

struct XELCryptPair {
  std::uint16_t next;
  std::uint16_t prev;
};

class XELCryptTable;

class XELCrypt {
 public:
  static constexpr std::int32_t kValues = 65536;
  static constexpr std::size_t kTableBytes = kValues * sizeof(XELCryptPair);  // 262,144
  // Tables kept alive after their last user: the keys of one book (its
  // digest, its security, the language modules') with room to spare.
  static constexpr std::size_t kKeptTables = 4;

  // How many tables are kept now (at most kKeptTables), and how many this
  // process has built so far.
  static std::size_t KeptTables();
  static std::uint64_t TableBuilds();

  XELCrypt();
  ~XELCrypt();
  XELCrypt(const XELCrypt& other);
  XELCrypt& operator=(const XELCrypt& other);
  XELCrypt(XELCrypt&& other) noexcept;
  XELCrypt& operator=(XELCrypt&& other) noexcept;

  // Builds the pair table from an 80-bit seed through the XELRandom
  // generator. The floating-point control word is left as it was found.
  void SetSeed(long double seed);
  // The same with the seed as its 10 bytes (little-endian x87 layout).
  void SetSeedBytes(const std::uint8_t seed[10]);
  // Builds the pair table from 65,536 values, value[i] / 2^32 serving as the
  // i-th random value (the last value is not used).
  void SetSeedArray(const std::uint32_t* values);
  // The same from a 262,144-byte block read as little-endian 32-bit values;
  // false (and nothing built) for any other length.
  bool SetSeedArrayBytes(const void* block, std::size_t length);

  bool HasTable() const { return table_ != nullptr; }
  // Ring links; the table must be built.
  std::uint16_t Next(std::uint16_t v) const;
  std::uint16_t Prev(std::uint16_t v) const;

  // Forward transform in place; nothing for enable 0 or length below 2.
  void Scramble(void* buffer, std::int64_t length, int enable = 1) const;
  // Its exact inverse with the same arguments.
  void Unscramble(void* buffer, std::int64_t length, int enable = 1) const;

  // Digest of a byte stream: Begin, any number of AddData (chaining mode) or
  // AddDataTransform (transform mode), End. Only one round is defined: other
  // round counts and block sizes below 1 are refused (std::invalid_argument).
  void Begin(std::int32_t blockSize, std::int32_t rounds);
  void AddData(const void* data, std::int64_t count);
  void AddDataTransform(const void* data, std::int64_t count);
  // Pads and processes a partly filled run and returns the blockSize-byte
  // digest; the digest state is gone afterwards.
  std::vector<std::uint8_t> End();

 private:
  void Feed(const std::uint8_t* data, std::int64_t count);
  void ProcessRun();
  void FlushBlock();
  const XELCryptPair* Pairs() const;

  std::shared_ptr<const XELCryptTable> table_;
  std::vector<std::uint8_t> work_;  // result block, then the input run
  std::int32_t blockSize_ = 0;
  std::int32_t rounds_ = 0;
  std::int32_t runSize_ = 0;
  std::int32_t pending_ = 0;
  std::uint8_t mode_ = 0;  // 0 chaining, 1 transform
};

// Keeps the x87 unit at a 64-bit significand and round-to-nearest while it
// lives, and restores the caller's control word afterwards.
class XELExtendedPrecision {
 public:
  XELExtendedPrecision();
  ~XELExtendedPrecision();
  XELExtendedPrecision(const XELExtendedPrecision&) = delete;
  XELExtendedPrecision& operator=(const XELExtendedPrecision&) = delete;

  static std::uint16_t ControlWord();
  static void SetControlWord(std::uint16_t cw);

 private:
  std::uint16_t saved_;
};
