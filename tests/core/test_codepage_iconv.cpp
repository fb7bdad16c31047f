// Every built-in code page against glibc's iconv, on a sample of its byte
// sequences (decoding) and of the Basic Multilingual Plane (encoding).
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "XELCodepageTable.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Owns one iconv descriptor. iconv_open reports failure as (iconv_t)-1, so ok() tests for that
// value and the destructor closes only a descriptor that was really opened.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  enum Result { kOk, kIncomplete, kInvalid };
  Result Run(const Bytes& in, Bytes& out) {
    // Null buffers put the descriptor back into its initial state, so a sequence that failed
    // earlier cannot influence this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* inPtr = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
    std::size_t inLeft = in.size(), outLeft = sizeof buffer;
    char* outPtr = buffer;
    // EINVAL is iconv's answer to input that stops inside a character; visit reacts to it by
    // adding another byte. Other errors count as invalid.
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
      return errno == EINVAL ? kIncomplete : kInvalid;
    // Some converters hold back a character until they know what follows it. This second call
    // makes them write it out; without it the output could lack its last character.
    if (inLeft != 0 || iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return kInvalid;
    out.assign(buffer, outPtr);
    return kOk;
  }

 private:
  iconv_t cd_;
};

// The tables keep some converters' bytes in another form (see
// XELCodepageOriginOf); nullopt when the table leaves the sequence out.
std::optional<Bytes> Stored(int form, const Bytes& b) {
  // The first byte is read without a length check, so b must not be empty.
  if (form == 1 && b[0] == 0x8F) return std::nullopt;
  if (form == 2 && b.size() == 4) {
    // Form 2 drops the second byte of these sequences: 8E A2 A1 A1 is stored as 8E A1 A1. Other
    // four-byte sequences have no stored form.
    if (b[0] == 0x8E && b[1] == 0xA2) return Bytes{0x8E, b[2], b[3]};
    return std::nullopt;
  }
  return b;
}

// True for one code point above U+FFFF: in little-endian order the high byte of the first unit is
// at index 1, and D8 to DB there marks a high surrogate.
bool IsPair(const Bytes& utf16le) {
  return utf16le.size() == 4 && utf16le[1] >= 0xD8 && utf16le[1] <= 0xDB;
}

std::u16string Units(const Bytes& utf16le) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2)
    s += static_cast<char16_t>(utf16le[i] | (utf16le[i + 1] << 8));
  return s;
}

// The parameter is an index into XELCodepageList, not a code page number.
class CodepageAgainstIconv : public ::testing::TestWithParam<int> {};

TEST_P(CodepageAgainstIconv, SampleAgrees) {
  const int index = GetParam();
  const XELCodepageEntry& page = XELCodepageList()[index];
  const XELCodepageOrigin origin = XELCodepageOriginOf(index);
  SCOPED_TRACE(std::to_string(page.number) + " " + origin.iconvName);
  Iconv dec("UTF-16LE", origin.iconvName), enc(origin.iconvName, "UTF-16LE");
  ASSERT_TRUE(dec.ok() && enc.ok());

  XELCodepageConverterBase ours;
  ASSERT_FALSE(ours.Open(page.number, 1));
  auto decode = [&](const Bytes& b) {
    // One unit per byte is the room given to the decoder, which is why keptByTable below skips
    // sequences that yield more units than bytes.
    std::u16string out(b.size(), u'\0');
    out.resize(ours.DecodeInto(b.data(), static_cast<std::int32_t>(b.size()), out.data()));
    return out;
  };

  // Seeding with the page number gives each page the same sample on every run.
  std::mt19937 rng(page.number);
  std::set<char16_t> seen;
  int compared = 0;
  // Walks the byte sequences of the converter: every single byte, a spread of
  // second bytes after each lead byte, a few random bytes deeper down.
  auto visit = [&](auto&& self, Bytes& prefix) -> void {
    std::vector<int> next;
    if (prefix.empty()) {
      for (int b = 0; b < 256; ++b) next.push_back(b);
    } else if (prefix.size() == 1) {
      for (int b = 0; b < 256; b += 5) next.push_back(b);
      for (int b : {0x30, 0x39, 0x40, 0x7E, 0x7F, 0x80, 0xA1, 0xFE, 0xFF}) next.push_back(b);
    } else {
      for (int i = 0; i < 4; ++i) next.push_back(static_cast<int>(rng() % 256));
    }
    for (int b : next) {
      prefix.push_back(static_cast<std::uint8_t>(b));
      Bytes out;
      Iconv::Result r = dec.Run(prefix, out);
      auto stored = Stored(origin.form, prefix);
      // Compared are sequences the table stores and that give some output of at most one unit per
      // byte. Under form 3 a surrogate pair also needs a four-byte sequence: a pair from two bytes
      // is skipped.
      const bool keptByTable = stored && !out.empty() && out.size() / 2 <= prefix.size() &&
                               !(origin.form == 3 && IsPair(out) && prefix.size() < 4);
      if (r == Iconv::kOk && keptByTable) {
        ASSERT_EQ(decode(*stored), Units(out)) << "bytes " << prefix.size() << " first " << int(prefix[0]);
        for (char16_t u : Units(out)) seen.insert(u);
        ++compared;
      } else if (r == Iconv::kInvalid && prefix.size() == 1) {
        // Under form 4 an undefined byte from 80 to 9F decodes to the unit of the same number,
        // 0x85 to U+0085; elsewhere an undefined byte gives '?'.
        const bool c1 = origin.form == 4 && b >= 0x80 && b < 0xA0;
        ASSERT_EQ(decode(prefix), c1 ? std::u16string(1, static_cast<char16_t>(b)) : u"?") << "byte " << b;
      } else if (r == Iconv::kIncomplete &&
                 static_cast<int>(prefix.size()) < (origin.form == 2 ? 4 : page.maxBytesPerChar)) {
        self(self, prefix);
      }
      prefix.pop_back();
    }
  };
  Bytes prefix;
  visit(visit, prefix);
  // Guards against a run that passes because hardly anything was compared.
  EXPECT_GT(compared, 60);

  // Encoding: Latin and general punctuation in full, a spread of the rest of
  // the plane, and every unit the decode sample met.
  ASSERT_FALSE(ours.Open(page.number, 0));
  Bytes question;
  // The replacement is taken from the converter itself, since '?' need not be byte 3F in every
  // page.
  ASSERT_EQ(enc.Run({'?', 0}, question), Iconv::kOk);
  std::set<char16_t> units(seen);
  for (int u = 0; u < 0x300; ++u) units.insert(static_cast<char16_t>(u));
  for (int u = 0x2000; u < 0x2100; ++u) units.insert(static_cast<char16_t>(u));
  for (int u = 0x300; u < 0x10000; u += 7) units.insert(static_cast<char16_t>(u));
  for (char16_t u : units) {
    // A lone surrogate is not a character, so there is nothing to compare.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    Bytes out, want = question;
    if (enc.Run({static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)}, out) == Iconv::kOk && !out.empty()) {
      auto stored = Stored(origin.form, out);
      // A stored form longer than the page allows leaves want at the replacement.
      if (stored && static_cast<int>(stored->size()) <= page.maxBytesPerChar) want = *stored;
    } else if (Bytes ignored; origin.form == 4 && u >= 0x80 && u < 0xA0 &&
                              dec.Run({static_cast<std::uint8_t>(u)}, ignored) == Iconv::kInvalid) {
      want = {static_cast<std::uint8_t>(u)};  // a byte the page leaves undefined
    }
    std::uint8_t got[8];
    std::int32_t n = ours.EncodeInto(&u, 1, got);
    ASSERT_EQ(Bytes(got, got + n), want) << "unit " << std::hex << int(u);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPages, CodepageAgainstIconv, ::testing::Range(0, XELCodepageCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "cp" + std::to_string(XELCodepageList()[info.param].number);
                         });

}  // namespace
