/*
 * Expands LZ77 data packed with block-wise Huffman codes, turning bits from a byte source into
 * literals and matches that pass through a circular window to a sink. Decode takes one symbol at a
 * time from DecodeChar, which loads new code tables whenever a block is used up, and asks
 * DecodePosition for the distance of a match. Both look up the leading bits of a 16-bit peek in a
 * table and walk left_ and right_ for longer codes. The code-length code and the position code
 * share listTable_ and listLength_, so a block header must be read in its fixed order.
 */
#include "xel_huffman.h"

#include <algorithm>
#include <cstring>

namespace {

// Zero bytes a stream may read past its end: the look-ahead of the bit
// reader and of the last code. Beyond this the data has run out.
constexpr std::uint32_t kMaxPadding = 64;

}  // namespace

void XELBitReader::Start(XELByteSource& source, const char* owner) {
  source_ = &source;
  owner_ = owner;
  next_ = end_ = nullptr;
  bits_ = 0;
  count_ = 0;
  padding_ = 0;
  // Peek does not refill, so the buffer has to be primed before the first read.
  Fill();
}

// Leaves at least 57 valid bits, placing each new byte just below those already held: with count_
// at 20 it is shifted left by 36.
void XELBitReader::Fill() {
  while (count_ <= 56) {
    if (next_ == end_) {
      const std::uint8_t* data = nullptr;
      const std::uint32_t length = source_->Pull(data);
      if (length == 0) {
        if (++padding_ > kMaxPadding) throw XELDecodeError{owner_, "the packed data ends too early"};
        // Only the count grows, because the shifts in Skip have already left zeros below the valid
        // bits.
        count_ += 8;
        continue;
      }
      next_ = data;
      end_ = data + length;
    }
    bits_ |= static_cast<std::uint64_t>(*next_++) << (56 - count_);
    count_ += 8;
  }
}

XELBlockDecoder::XELBlockDecoder(const XELBlockFormat& format)
    : format_(format), window_(new std::uint8_t[format.window]) {}

void XELBlockDecoder::Damaged(const char* what) const {
  throw XELDecodeError{format_.owner, what};
}

void XELBlockDecoder::MakeTable(int symbols, const std::uint8_t* lengths, int tableBits, std::uint16_t* table) {
  std::uint32_t count[17] = {};
  std::uint32_t start[18] = {};
  std::uint32_t weight[17] = {};
  bool any = false;
  for (int i = 0; i < symbols; ++i) {
    if (lengths[i] > 16) Damaged("a code length above 16");
    ++count[lengths[i]];
    any = any || lengths[i] != 0;
  }
  const std::uint32_t size = 1u << tableBits;
  if (!any) {
    // No codes at all: nothing can be decoded right, but the table must
    // not keep entries of an earlier block.
    std::fill(table, table + size, std::uint16_t{0});
    return;
  }
  // Lays the codes out by length in a 16-bit code space. A complete code fills all 65,536 places
  // and wraps to 0: lengths 1, 2, 2 start at 0 and 0x8000 and end at 0x10000. An incomplete code
  // leaves a remainder and is refused.
  for (int i = 1; i <= 16; ++i) start[i + 1] = (start[i] + (count[i] << (16 - i))) & 0xFFFF;
  if (start[17] != 0) Damaged("the code lengths do not form a prefix code");
  const int shift = 16 - tableBits;
  for (int i = 1; i <= tableBits; ++i) {
    start[i] >>= shift;
    weight[i] = 1u << (tableBits - i);
  }
  for (int i = tableBits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);
  // Entries for codes longer than tableBits must start at 0, which the tree building below takes
  // as "no node yet". If no code is longer, the start has wrapped to 0 and the whole table is
  // cleared before being filled.
  for (std::uint32_t i = start[tableBits + 1] >> shift; i < size; ++i) table[i] = 0;

  const auto nodes = static_cast<std::uint32_t>(2 * symbols - 1);
  // Tree nodes are numbered from `symbols` up, so a lookup tells a node from a symbol by comparing
  // with that count. It also keeps the trees apart in left_ and right_: character nodes start at
  // 510, while a 19-symbol list ends at 36.
  std::uint32_t available = static_cast<std::uint32_t>(symbols);
  const std::uint32_t mask = 1u << (15 - tableBits);
  for (int symbol = 0; symbol < symbols; ++symbol) {
    const int length = lengths[symbol];
    if (length == 0) continue;
    std::uint32_t code = start[length];
    const std::uint32_t next = code + weight[length];
    if (length <= tableBits) {
      if (next > size) Damaged("a code reaches beyond its table");
      // A short code owns every entry that begins with it, so the bits after it do not matter.
      for (std::uint32_t i = code; i < next; ++i) table[i] = static_cast<std::uint16_t>(symbol);
    } else {
      std::uint16_t* p = &table[code >> shift];
      for (int i = length - tableBits; i != 0; --i) {
        if (*p == 0) {
          if (available >= nodes) Damaged("a code tree has too many nodes");
          left_[available] = right_[available] = 0;
          *p = static_cast<std::uint16_t>(available++);
        } else if (*p < symbols) {
          Damaged("a code is the prefix of another");
        }
        p = (code & mask) != 0 ? &right_[*p] : &left_[*p];
        code = (code << 1) & 0xFFFF;
      }
      *p = static_cast<std::uint16_t>(symbol);
    }
    start[length] = next & 0xFFFF;
  }
}

void XELBlockDecoder::ReadLengthList(int count, int countBits, int special) {
  const int n = static_cast<int>(bits_.Get(countBits));
  // A zero count means one symbol that takes no bits: every entry yields it, and its length of 0
  // makes Skip consume nothing.
  if (n == 0) {
    const std::uint32_t symbol = bits_.Get(countBits);
    if (symbol >= static_cast<std::uint32_t>(count)) Damaged("a single code beyond its list");
    std::fill(listLength_, listLength_ + count, std::uint8_t{0});
    std::fill(listTable_, listTable_ + 256, static_cast<std::uint16_t>(symbol));
    return;
  }
  if (n > count) Damaged("more code lengths than the list holds");
  int i = 0;
  while (i < n) {
    const std::uint32_t window = bits_.Peek();
    std::uint32_t length = window >> 13;
    // Three bits give lengths up to 6; 7 is extended by one for each 1 bit that follows, up to a
    // closing 0. So 111110 is length 9 and takes 9 - 3 = 6 bits.
    if (length == 7) {
      for (std::uint32_t mask = 1u << 12; (window & mask) != 0; mask >>= 1) ++length;
      if (length > 16) Damaged("a code length above 16");
    }
    bits_.Skip(length < 7 ? 3 : static_cast<int>(length) - 3);
    listLength_[i++] = static_cast<std::uint8_t>(length);
    // After the length numbered `special`, two bits give a run of up to three zero lengths.
    // Passing -1 turns this off, as i is at least 1 here.
    if (i == special) {
      const int zeros = static_cast<int>(bits_.Get(2));
      if (i + zeros > count) Damaged("more code lengths than the list holds");
      for (int z = 0; z < zeros; ++z) listLength_[i++] = 0;
    }
  }
  std::fill(listLength_ + i, listLength_ + count, std::uint8_t{0});
  MakeTable(count, listLength_, 8, listTable_);
}

void XELBlockDecoder::ReadCharLengths() {
  const int n = static_cast<int>(bits_.Get(9));
  if (n == 0) {
    const std::uint32_t symbol = bits_.Get(9);
    if (symbol >= static_cast<std::uint32_t>(kCharCodes)) Damaged("a single code beyond its list");
    std::fill(charLength_, charLength_ + kCharCodes, std::uint8_t{0});
    std::fill(charTable_, charTable_ + 4096, static_cast<std::uint16_t>(symbol));
    return;
  }
  if (n > kCharCodes) Damaged("more code lengths than the list holds");
  int i = 0;
  while (i < n) {
    const std::uint32_t window = bits_.Peek();
    std::uint32_t k = listTable_[window >> 8];
    for (std::uint32_t mask = 1u << 7; k >= kLengthCodes; mask >>= 1) k = (window & mask) != 0 ? right_[k] : left_[k];
    bits_.Skip(listLength_[k]);
    if (k <= 2) {
      // Symbols 0 to 2 are runs of unused characters: 1, 3 to 18, or 20 to 531 zeros. Higher
      // symbols are a length plus 2, so 18 means 16 bits.
      const int zeros = k == 0 ? 1 : k == 1 ? static_cast<int>(bits_.Get(4)) + 3 : static_cast<int>(bits_.Get(9)) + 20;
      if (i + zeros > kCharCodes) Damaged("more code lengths than the list holds");
      std::fill(charLength_ + i, charLength_ + i + zeros, std::uint8_t{0});
      i += zeros;
    } else {
      charLength_[i++] = static_cast<std::uint8_t>(k - 2);
    }
  }
  std::fill(charLength_ + i, charLength_ + kCharCodes, std::uint8_t{0});
  MakeTable(kCharCodes, charLength_, 12, charTable_);
}

std::uint32_t XELBlockDecoder::DecodeChar() {
  if (blockCodes_ == 0) {
    blockCodes_ = bits_.Get(16);
    // A count of 0 stands for 65,536 codes, as the 16-bit counter wraps.
    if (blockCodes_ == 0) blockCodes_ = 0x10000;
    ReadLengthList(kLengthCodes, 5, 3);
    ReadCharLengths();
    // Overwrites the list table that ReadCharLengths has just used, so it must come last.
    ReadLengthList(format_.positionCodes, format_.positionCountBits, -1);
  }
  --blockCodes_;
  const std::uint32_t window = bits_.Peek();
  std::uint32_t symbol = charTable_[window >> 4];
  // The table index used the top 12 bits, so the walk starts at bit 3 and goes down one bit per
  // node.
  for (std::uint32_t mask = 1u << 3; symbol >= kCharCodes; mask >>= 1)
    symbol = (window & mask) != 0 ? right_[symbol] : left_[symbol];
  bits_.Skip(charLength_[symbol]);
  return symbol;
}

std::uint32_t XELBlockDecoder::DecodePosition() {
  const std::uint32_t window = bits_.Peek();
  std::uint32_t symbol = listTable_[window >> 8];
  const auto codes = static_cast<std::uint32_t>(format_.positionCodes);
  for (std::uint32_t mask = 1u << 7; symbol >= codes; mask >>= 1)
    symbol = (window & mask) != 0 ? right_[symbol] : left_[symbol];
  bits_.Skip(listLength_[symbol]);
  if (symbol == 0) return 0;
  // The symbol is the bit length of the distance, whose top 1 is implied: symbol 4 gives 8 plus
  // three more bits, 8 to 15.
  return (1u << (symbol - 1)) + bits_.Get(static_cast<int>(symbol) - 1);
}

void XELBlockDecoder::Decode(XELByteSource& source, std::uint64_t size, XELByteSink& sink) {
  if (size == 0) return;
  bits_.Start(source, format_.owner);
  // Makes the first DecodeChar read a block header, even if the previous member stopped inside a
  // block.
  blockCodes_ = 0;
  std::memset(listLength_, 0, sizeof listLength_);
  std::memset(listTable_, 0, sizeof listTable_);
  const std::uint32_t windowSize = format_.window;
  std::uint8_t* const window = window_.get();
  // Nothing of an earlier member may show through a match that reaches
  // before the start of this one.
  std::memset(window, 0, windowSize);
  std::uint64_t left = size;  // output still to produce
  std::uint32_t p = 0;
  // The window is handed over but not cleared, so its bytes stay available to matches until new
  // output overwrites them.
  auto flush = [&](std::uint32_t count) {
    sink.Put(window, count);
    p = 0;
  };
  while (left > 0) {
    const std::uint32_t c = DecodeChar();
    if (c <= 255) {
      window[p++] = static_cast<std::uint8_t>(c);
      --left;
      if (p == windowSize) flush(p);
      continue;
    }
    // Symbols 256 to 509 stand for match lengths 3 to 256.
    std::uint32_t length = c - 253;
    const std::uint32_t distance = DecodePosition();
    if (distance >= windowSize) Damaged("a match reaches outside the window");
    if (length > left) length = static_cast<std::uint32_t>(left);
    left -= length;
    // Distance 0 is the byte just written. A source before the window's start wraps to its end:
    // with a window of 8192, p = 10 and distance 20 give 8181.
    std::uint32_t from = p >= distance + 1 ? p - distance - 1 : p + windowSize - distance - 1;
    if (from < p && p + length < windowSize) {
      // Neither end wraps: a straight copy, byte by byte since the source
      // may overlap what it writes.
      const std::uint8_t* s = window + from;
      std::uint8_t* d = window + p;
      for (std::uint32_t i = 0; i < length; ++i) d[i] = s[i];
      p += length;
      continue;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
      window[p] = window[from];
      if (++from == windowSize) from = 0;
      if (++p == windowSize) flush(p);
    }
  }
  if (p > 0) sink.Put(window, p);
}
