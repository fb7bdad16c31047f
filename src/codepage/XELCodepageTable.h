// The built-in code pages and the walk of their conversion tables.
//
// 195 single- and multi-byte code pages, each with two compact byte tries:
// one from UTF-16 to the page's bytes (encode) and one from the page's
// bytes to UTF-16 (decode). The tables are generated from glibc's iconv by
// tools/gen_codepages and compiled into the program, so a book in a code
// page that the machine has no converter for still reads correctly.
//
// This library sits below the platform layer: the "ANSI" and "OEM"
// conversions of platform/win use it as well as the engine's converter.
//
// Table layout (all offsets are byte positions inside the table):
// - byte 0: 0xC3 encode table (input: UTF-16 units, high byte first),
//   0x36 decode table (input: the page's bytes); anything else converts
//   nothing. The root node starts at position 1.
// - A node is an optional default-output prefix (a type byte 8-11, then
//   type - 7 output bytes: the output of the input read so far when the walk
//   cannot go further) followed by a range node: type T (0-7), low byte L,
//   high byte H, one entry per input byte L..H (one byte each for T 0-6, a
//   16-bit little-endian entry for T 7), then the node's data area.
// - An entry holds a kind in its low bits and an offset d into the data area
//   in the others; kind 0 is no mapping. Per type (kind bits: meaning):
//     0 (1): 1 = output 1 byte: the data byte at d plus the input byte
//     1 (2): k = 1-3 output k bytes
//     2 (2): 1 = child through a 1-byte pointer; 2-3 = output k-1 bytes
//     3 (2): 1-2 = child through a k-byte pointer; 3 = output 1 byte
//     4 (2): 1-3 = child through a k-byte pointer
//     5 (3): 1-3 = child through a k-byte pointer; 4-7 = output k-3 bytes
//     6 (3): 1-4 = child through a k-byte pointer; 5-7 = output k-4 bytes
//     7 (4): 1-4 = child through a k-byte pointer; 5-8 = output k-4 bytes
// - An output of n bytes is the little-endian value stored at d plus the
//   input byte, its low n bytes lowest first (so consecutive inputs with
//   consecutive outputs share one stored value); only those n bytes are
//   stored and read. A child pointer is a k-byte little-endian value at d;
//   the child starts at the pointer's own position plus that value.
// - Decode outputs are UTF-16 units, low byte first (a surrogate pair for a
//   character outside the Basic Multilingual Plane); encode outputs are the
//   page's bytes in text order.
// Every read is checked against the table's length: a damaged table ends
// the character, it never reads past its end.
#pragma once
#include <cstdint>

// One entry of the code-page table.
struct XELCodepageEntry {
  std::int32_t number;           // Windows code-page number; 0 in the end entry
  std::int32_t maxBytesPerChar;  // 1 to 4
  const char* shortName;         // "IBM437", "shift_jis", "GB18030"
  const char* displayName;       // "OEM - United States"
  const std::uint8_t* encodeTable;
  const std::uint8_t* decodeTable;
  std::uint32_t encodeLength;  // in bytes; 0 when the table is missing or damaged
  std::uint32_t decodeLength;
};

inline constexpr int XELCodepageCount = 195;

// The table: XELCodepageCount entries followed by the end entry (number 0).
// The tables' lengths are filled in on the first call (thread-safe).
const XELCodepageEntry* XELCodepageList();

// The entry of a code page; null for 0 and for numbers not in the table.
const XELCodepageEntry* XELCodepageFind(std::int32_t number);

// Where the tables of entry `index` were read from (for the tests that
// compare them with iconv): the glibc converter's name and the stored form
// (0 the converter's bytes; 1 EUC-JP without its 8F sequences; 2 CNS 11643
// planes 1-2 with plane 2 as 8E + two bytes; 3 the Basic Multilingual Plane
// only; 4 the bytes 80-9F that the converter leaves undefined added as the
// C1 controls of the same value).
struct XELCodepageOrigin {
  const char* iconvName;
  int form;
};
XELCodepageOrigin XELCodepageOriginOf(int index);

// The conversion engine on raw buffers: one code page and direction at a
// time. The engine's XELCodepageConverter adds the string-facing calls.
class XELCodepageConverterBase {
 public:
  static constexpr std::int32_t kEncode = 0;  // UTF-16 to bytes
  static constexpr std::int32_t kDecode = 1;  // bytes to UTF-16

  // Selects a code page and direction. False on success (the encoded "?"
  // becomes unknown again); true when the direction is not 0 or 1 or the
  // number is not in the table, and then nothing is selected.
  bool Open(std::int32_t number, std::int32_t direction);

  // Converts up to maxChars characters from input (bytes, or UTF-16 units in
  // host order for encoding) into output. consumed and written are byte
  // counts. Stops at the first character without a mapping, when the next
  // output does not fit, or when the input is used up. Returns the number of
  // characters converted. Allocates nothing.
  std::int32_t Convert(std::int32_t maxChars, const void* input, std::int32_t inputBytes, std::int32_t& consumed,
                       void* output, std::int32_t outputCapacity, std::int32_t& written);

  // Decodes n bytes into out (room for n units: n bytes never give more);
  // a byte that starts no mapped sequence becomes "?". Returns the units
  // written. Sets the direction to decode.
  std::int32_t DecodeInto(const std::uint8_t* bytes, std::int32_t n, char16_t* out);

  // Encodes n units into out (room for n x maximum bytes per character); a
  // unit without a mapping becomes the page's "?" (nothing when "?" cannot
  // be encoded) and sets *usedDefault when given. Returns the bytes written.
  // Sets the direction to encode.
  std::int32_t EncodeInto(const char16_t* text, std::int32_t n, std::uint8_t* out, bool* usedDefault = nullptr);

  const XELCodepageEntry* Selected() const { return selected_; }
  std::int32_t Direction() const { return direction_; }

  // Decoding a multi-byte page looks its two-byte characters up in a flat
  // lead x trail array, made from the tables once per page and shared; off,
  // every character walks the tables (the tests compare the two).
  void SetFlatPairs(bool on) {
    flatPairs_ = on;
    root_[kDecode].ready = false;
  }

 protected:
  const XELCodepageEntry* selected_ = nullptr;
  std::int32_t replacementLength_ = 0;  // 0 not yet known, -1 cannot be encoded, 1-4
  std::uint8_t replacement_[4] = {};
  std::int32_t direction_ = kEncode;

 private:
  // The root node's step for every byte value, per direction: filled on the
  // first conversion after Open, so that a character that ends at the root
  // costs one look-up. step: 0 no mapping, +k child (value its position),
  // -k output of k bytes (value the output).
  struct RootCache {
    bool ready = false;
    bool plain = false;  // false: the root has a prefix or is damaged
    std::int8_t step[256];
    std::uint32_t value[256];
    // The child node of a +k step when it has no prefix: where its entries
    // and data area start, its type and range.
    bool childPlain[256];
    std::uint8_t childType[256], childLo[256], childHi[256];
    std::uint32_t childEntries[256], childData[256];
    // Decode of a multi-byte page: the UTF-16 unit of lead << 8 | trail,
    // 0 where the tables must be walked (longer sequences, no mapping).
    const std::uint16_t* pairs = nullptr;
  };
  void PrepareRoot(const std::uint8_t* table, std::uint32_t length);
  RootCache root_[2];
  bool flatPairs_ = true;
};
