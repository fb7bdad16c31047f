/*
 * Supplies the program's key material: built-in seeds and texts derived or set once in a single
 * static state, which a key file may override. Accessors that hand out key values read that state
 * through Use(), which marks the keys as used, and from then on LoadKeyFile refuses to change
 * anything. So a key file has to be loaded before the first table, seed or text is requested.
 * Tables are built on first demand: Crypt turns a seed into a pair table, and the book and
 * language tables are repeated text scrambled through such an XELCrypt.
 */
#include "XELKeys.h"

#include <string.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// SplitMix64: the built-in values are this generator's output for the
// FNV-1a hash of "velloquintarium:key:<name>", so anyone can recompute them.
std::uint64_t SplitMix64(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t Derive(const char* name) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  std::string label = std::string("velloquintarium:key:") + name;
  for (unsigned char c : label) {
    h ^= c;
    h *= 0x100000001B3ULL;
  }
  return SplitMix64(h);
}

// A fraction in [0, 1) with all 64 bits of the value as its significand.
long double Fraction(std::uint64_t v) {
  // Scaling by a power of two only changes the exponent, so no bit is lost: v = 2^63 gives exactly
  // 0.5.
  return static_cast<long double>(v) * 0x1p-64L;
}

// Indexed by XELKeyId, so the order must follow the enum; the assertion below catches only a
// differing count. Each name also feeds Derive, so renaming an entry changes its built-in seed as
// well as its key-file name.
constexpr const char* kNames[] = {"config-current", "config-legacy", "container-digest", "old-book-a",
                                  "old-book-b",     "book-table",    "book-key-derived", "language-table"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<std::size_t>(XELKeyId::Count));

struct KeyState {
  std::array<long double, static_cast<std::size_t>(XELKeyId::Count)> seeds{};
  long double divisor = 0;
  long double increment = 0;
  std::string bookKeyText;
  std::string languageKeyText;

  KeyState() {
    for (std::size_t i = 0; i < seeds.size(); ++i) seeds[i] = Fraction(Derive(kNames[i]));
    // Well below 1, so that x / s stretches the value 3 to 16 times and the
    // generator is chaotic; a divisor above 1 would make it settle on a
    // fixed point and every draw alike.
    divisor = 0.0625L + 0.25L * Fraction(Derive("crypt-divisor"));
    // Small and positive: the divisor drifts by about 0.01 over one key schedule.
    increment = (1.0L + Fraction(Derive("random-increment"))) * 0x1p-24L;
    bookKeyText = "Velloquintarium Professional book key 1";
    languageKeyText = "Velloquintarium Professional language key 1";
  }
};

// Serialises LoadKeyFile calls. The accessors do not take it, so loading belongs before other
// threads start using keys.
std::mutex gMutex;
// Set by Use() and never cleared: tables already built from the old values could not follow a
// later change.
std::atomic<bool> gUsed{false};

// Gives access without marking the keys as used, which is what lets LoadKeyFile read and replace
// the state.
KeyState& State() {
  static KeyState state;
  return state;
}

const KeyState& Use() {
  gUsed.store(true);
  return State();
}

// Wipes the values when the static holder in BookKeyTable is destroyed at exit; explicit_bzero is
// not optimised away as a plain memset could be.
struct BookTableHolder {
  std::vector<std::uint32_t> values;
  ~BookTableHolder() {
    if (!values.empty()) explicit_bzero(values.data(), values.size() * sizeof(std::uint32_t));
  }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

namespace XELKeys {

long double CryptDivisor() {
  return Use().divisor;
}
long double RandomIncrement() {
  return Use().increment;
}

long double Seed(XELKeyId id) {
  return Use().seeds.at(static_cast<std::size_t>(id));
}

// Does not count as use of the keys. The id must be below Count, since the index is unchecked.
const char* Name(XELKeyId id) {
  return kNames[static_cast<std::size_t>(id)];
}

const std::string& BookKeyText() {
  return Use().bookKeyText;
}

const std::string& LanguageKeyText() {
  return Use().languageKeyText;
}

}  // namespace XELKeys

namespace {

// The text repeated with its terminating NUL until the table block is full.
void FillWithText(std::uint8_t* block, const std::string& text) {
  // The extra byte is the terminating NUL: "AB" fills the block as 41 42 00 41 42 00 and so on,
  // cut off wherever the block ends.
  std::size_t period = text.size() + 1;
  for (std::size_t i = 0; i < XELCrypt::kTableBytes; ++i) {
    std::size_t k = i % period;
    block[i] = k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0;
  }
}

}  // namespace

namespace XELKeys {

void MakeLanguageKeyTable(std::uint8_t* block) {
  FillWithText(block, LanguageKeyText());
  Crypt(XELKeyId::LanguageTable).Scramble(block, static_cast<std::int64_t>(XELCrypt::kTableBytes));
}

const std::uint32_t* BookKeyTable() {
  static BookTableHolder holder;
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<std::uint8_t> block(XELCrypt::kTableBytes);
    FillWithText(block.data(), BookKeyText());
    Crypt(XELKeyId::BookTable).Scramble(block.data(), static_cast<std::int64_t>(block.size()));
    holder.values.resize(XELCrypt::kValues);
    for (std::size_t i = 0; i < holder.values.size(); ++i) {
      const std::uint8_t* p = block.data() + 4 * i;
      // Assembled byte by byte, so the result does not depend on the host's byte order: 01 02 03
      // 04 becomes 0x04030201.
      holder.values[i] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    explicit_bzero(block.data(), block.size());
  });
  return holder.values.data();
}

// Each id has one static XELCrypt, seeded on its first request; the returned copy shares that
// table but has its own digest state. The pinned instance keeps the table alive however many
// others are built in between. An id out of range throws from once.at before pinned is indexed.
XELCrypt Crypt(XELKeyId id) {
  static std::array<XELCrypt, static_cast<std::size_t>(XELKeyId::Count)> pinned;
  static std::array<std::once_flag, static_cast<std::size_t>(XELKeyId::Count)> once;
  auto i = static_cast<std::size_t>(id);
  std::call_once(once.at(i), [&] { pinned[i].SetSeed(Seed(id)); });
  return pinned[i];
}

}  // namespace XELKeys

namespace {

// Reads key-file text into the state; false with the reason on the first
// bad line (the state may then be half changed: callers parse into a copy).
bool ParseKeyText(const std::string& text, KeyState& next, std::string* error) {
  auto fail = [&](int number, const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(at, eol - at);
    // Skips the newline; after a last line without one this passes the end and stops the loop.
    at = eol + 1;
    ++number;
    // Comments are cut before the line is split, so a text value cannot contain '#'. It may
    // contain '=', because only the first one separates name from value.
    auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trimmed(line);
    if (line.empty()) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) return fail(number, "no '='");
    std::string name = Trimmed(line.substr(0, eq));
    std::string value = Trimmed(line.substr(eq + 1));
    if (name == "book-key-text" || name == "language-key-text") {
      if (value.empty()) return fail(number, "empty text");
      (name == "book-key-text" ? next.bookKeyText : next.languageKeyText) = value;
      continue;
    }
    // A name given twice is not an error: the later line overwrites the earlier.
    long double* target = nullptr;
    for (std::size_t i = 0; i < next.seeds.size(); ++i) {
      if (name == kNames[i]) target = &next.seeds[i];
    }
    if (name == "crypt-divisor") target = &next.divisor;
    if (name == "random-increment") target = &next.increment;
    if (!target) return fail(number, "unknown key");
    if (value.size() != 20) return fail(number, "not 20 hexadecimal digits");
    std::uint8_t bytes[10];
    for (int k = 0; k < 10; ++k) {
      int hi = HexDigit(value[static_cast<std::size_t>(2 * k)]);
      int lo = HexDigit(value[static_cast<std::size_t>(2 * k + 1)]);
      if (hi < 0 || lo < 0) return fail(number, "not hexadecimal");
      // The digits run from the most significant byte down, while the x87 layout stores that byte
      // last. For 3FFE8000000000000000, bytes[9] = 3F, bytes[8] = FE and bytes[7] = 80, which is
      // 0.5.
      bytes[9 - k] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    long double v = XELKeys::SeedFromBytes(bytes);
    // Turns away infinities and NaNs, which 20 valid digits can still spell.
    if (!std::isfinite(v)) return fail(number, "not a number");
    // The generator divides by the divisor and needs a positive increment.
    if ((target == &next.divisor || target == &next.increment) && !(v > 0)) return fail(number, "must be positive");
    *target = v;
  }
  return true;
}

}  // namespace

namespace XELKeys {

bool CheckKeyText(const std::string& text, std::string* error) {
  // Parsed into a throwaway state, so the check works even after keys are in use.
  KeyState scratch;
  return ParseKeyText(text, scratch, error);
}

bool LoadKeyFile(const std::string& utf8Path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::lock_guard lock(gMutex);
  if (gUsed.load()) return fail("keys are already in use");
  std::ifstream in(utf8Path, std::ios::binary);
  if (!in) return fail("cannot read the key file");
  // A key file is a few lines; anything large is not one.
  std::string text;
  char buf[4096];
  // The last read usually comes up short and fails, yet gcount still reports its bytes: a
  // 5,000-byte file arrives as 4,096 and then 904.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > (64u << 10)) return fail("the key file is too large");
  }
  // Working on a copy keeps the live state untouched when a later line is bad. It starts from the
  // current values, so keys the file leaves out stay as they are.
  KeyState next = State();
  if (!ParseKeyText(text, next, error)) return false;
  State() = next;
  return true;
}

long double SeedFromBytes(const std::uint8_t bytes[10]) {
  // Only 10 bytes are copied in, and a long double usually occupies more, so the rest is set
  // beforehand.
  long double v = 0;
  std::memcpy(&v, bytes, 10);
  return v;
}

void SeedToBytes(long double seed, std::uint8_t bytes[10]) {
  std::memcpy(bytes, &seed, 10);
}

}  // namespace XELKeys
