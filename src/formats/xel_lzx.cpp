#include "xel_lzx.h"

#include <algorithm>
#include <cstring>
#include <new>

// Bits are taken most-significant first from 16-bit little-endian words.
// Past the end of the input the words read as zero; how far the reader went
// past the end is what the input-exhaustion rule looks at.
struct XELLZX::Bits {
  const std::uint8_t* in;
  std::size_t length;
  std::size_t pos = 0;  // the next byte to read; may lie past the end
  std::uint32_t buffer = 0;
  int left = 0;

  void Ensure(int n) {
    while (left < n) {
      std::uint32_t word = 0;
      if (pos + 1 < length)
        word = in[pos] | static_cast<std::uint32_t>(in[pos + 1]) << 8;
      else if (pos < length)
        word = in[pos];
      pos += 2;
      buffer |= word << (16 - left);
      left += 16;
    }
  }
  std::uint32_t Peek(int n) const { return buffer >> (32 - n); }
  void Remove(int n) {
    buffer <<= n;
    left -= n;
  }
  std::uint32_t Read(int n) {
    if (n == 0) return 0;
    Ensure(n);
    const std::uint32_t value = Peek(n);
    Remove(n);
    return value;
  }
  void Empty() {
    buffer = 0;
    left = 0;
  }
  bool Exhausted() const { return pos > length + 2 || (pos > length && left < 16); }

  // One symbol through a decode table; false when the table cannot resolve it.
  template <int Symbols, int TableBits>
  bool Symbol(const Tree<Symbols, TableBits>& tree, int symbols, int& symbol) {
    Ensure(16);
    std::uint32_t s = tree.table[Peek(TableBits)];
    if (s >= static_cast<std::uint32_t>(symbols)) {
      std::uint32_t mask = 1u << (31 - TableBits);
      do {
        if (mask < (1u << 16) || s == 0xFFFF) return false;
        const std::uint32_t index = (s << 1) | ((buffer & mask) ? 1 : 0);
        if (index >= std::size(tree.table)) return false;
        s = tree.table[index];
        mask >>= 1;
      } while (s >= static_cast<std::uint32_t>(symbols));
    }
    Remove(tree.lengths[s]);
    symbol = static_cast<int>(s);
    return true;
  }
};

XELLZX::XELLZX()
    : pre_(new Tree<kPreSymbols, kPreBits>()),
      main_(new Tree<kMainMax, kMainBits>()),
      length_(new Tree<kLengthSymbols, kLengthBits>()),
      aligned_(new Tree<kAlignedSymbols, kAlignedBits>()) {}

XELLZX::~XELLZX() = default;

bool XELLZX::Init(int windowBits) {
  if (windowBits < kMinWindowBits || windowBits > kMaxWindowBits) return true;
  const std::uint32_t size = 1u << windowBits;
  if (allocated_ < size) {
    window_.reset();
    allocated_ = 0;
    window_.reset(new (std::nothrow) std::uint8_t[size]);
    if (!window_) return true;
    allocated_ = size;
  }
  // A fresh window: a damaged stream can never show bytes of an earlier one.
  std::memset(window_.get(), 0, size);
  windowSize_ = size;
  for (int i = 0; i < 51; ++i) extraBits_[i] = static_cast<std::uint8_t>(i < 4 ? 0 : std::min((i - 2) / 2, 17));
  positionBase_[0] = 0;
  for (int i = 1; i < 51; ++i) positionBase_[i] = positionBase_[i - 1] + (1u << extraBits_[i - 1]);
  positionSlots_ = windowBits == 20 ? 42 : windowBits == 21 ? 50 : 2 * windowBits;
  mainSymbols_ = 256 + 8 * positionSlots_;
  r0_ = r1_ = r2_ = 1;
  headerRead_ = false;
  frames_ = 0;
  blockRemaining_ = 0;
  blockLength_ = 0;
  blockType_ = 0;
  e8Size_ = 0;
  e8Position_ = 0;
  e8Started_ = false;
  endInsideMatch_ = false;
  windowPos_ = 0;
  produced_ = 0;
  std::memset(main_->lengths, 0, sizeof main_->lengths);
  std::memset(length_->lengths, 0, sizeof length_->lengths);
  return false;
}

void XELLZX::Reset() {
  blockType_ = 0;
  blockLength_ = 0;
  headerRead_ = false;
  std::memset(main_->lengths, 0, kMainMax);
  std::memset(length_->lengths, 0, kLengthSymbols);
  r0_ = r1_ = r2_ = 1;
}

// Canonical Huffman decode table: codes up to tableBits long fill direct
// entries; longer ones hang below them as binary nodes stored after the
// direct entries (node n at 2n and 2n + 1). An over-full or incomplete code
// fails, except the code where every length is 0 (its lookups fail instead).
bool XELLZX::MakeDecodeTable(int symbols, int tableBits, const std::uint8_t* lengths, std::uint16_t* table) {
  std::uint32_t pos = 0;
  std::uint32_t tableMask = 1u << tableBits;
  std::uint32_t bitMask = tableMask >> 1;
  for (int bit = 1; bit <= tableBits; ++bit, bitMask >>= 1) {
    for (int s = 0; s < symbols; ++s) {
      if (lengths[s] != bit) continue;
      const std::uint32_t leaf = pos;
      if ((pos += bitMask) > tableMask) return false;
      std::fill(table + leaf, table + leaf + bitMask, static_cast<std::uint16_t>(s));
    }
  }
  if (pos == tableMask) return true;
  std::fill(table + pos, table + tableMask, 0xFFFF);
  std::uint32_t nextNode = std::max<std::uint32_t>(tableMask >> 1, static_cast<std::uint32_t>(symbols));
  pos <<= 16;
  tableMask <<= 16;
  bitMask = 1u << 15;
  for (int bit = tableBits + 1; bit <= 16; ++bit, bitMask >>= 1) {
    for (int s = 0; s < symbols; ++s) {
      if (lengths[s] != bit) continue;
      if (pos >= tableMask) return false;
      std::uint32_t leaf = pos >> 16;
      for (int fill = 0; fill < bit - tableBits; ++fill) {
        if (table[leaf] == 0xFFFF) {
          table[nextNode << 1] = 0xFFFF;
          table[(nextNode << 1) + 1] = 0xFFFF;
          table[leaf] = static_cast<std::uint16_t>(nextNode++);
        }
        leaf = static_cast<std::uint32_t>(table[leaf]) << 1;
        if ((pos >> (15 - fill)) & 1) ++leaf;
      }
      table[leaf] = static_cast<std::uint16_t>(s);
      pos += bitMask;
    }
  }
  if (pos == tableMask) return true;
  for (int s = 0; s < symbols; ++s)
    if (lengths[s] != 0) return false;
  return true;
}

// Code lengths [first, last) as deltas against the previous ones, through a
// pretree sent in front of them. Runs may pass `last` by up to 50 entries,
// which the spare entries of every length array absorb.
bool XELLZX::ReadLengths(Bits& bits, std::uint8_t* lengths, int first, int last) {
  for (int i = 0; i < kPreSymbols; ++i) pre_->lengths[i] = static_cast<std::uint8_t>(bits.Read(4));
  if (!MakeDecodeTable(kPreSymbols, kPreBits, pre_->lengths, pre_->table)) return false;
  for (int x = first; x < last;) {
    int z = 0;
    if (!bits.Symbol(*pre_, kPreSymbols, z)) return false;
    if (z == 17) {
      for (int y = static_cast<int>(bits.Read(4)) + 4; y > 0; --y) lengths[x++] = 0;
    } else if (z == 18) {
      for (int y = static_cast<int>(bits.Read(5)) + 20; y > 0; --y) lengths[x++] = 0;
    } else if (z == 19) {
      int y = static_cast<int>(bits.Read(1)) + 4;
      if (!bits.Symbol(*pre_, kPreSymbols, z)) return false;
      if (z > 16) return false;
      z = lengths[x] - z;
      if (z < 0) z += 17;
      for (; y > 0; --y) lengths[x++] = static_cast<std::uint8_t>(z);
    } else {
      z = lengths[x] - z;
      if (z < 0) z += 17;
      lengths[x++] = static_cast<std::uint8_t>(z);
    }
  }
  return true;
}

bool XELLZX::ReadBlockHeader(Bits& bits) {
  if (blockType_ == 3 && (blockLength_ & 1)) {
    ++bits.pos;  // the pad byte behind an odd uncompressed block
    bits.Empty();
  }
  if (windowPos_ == windowSize_) {
    // The window has been filled: the stream starts over here.
    std::memset(main_->lengths, 0, kMainMax);
    std::memset(length_->lengths, 0, kLengthSymbols);
    r0_ = r1_ = r2_ = 1;
    headerRead_ = false;
  }
  if (!headerRead_) {
    std::uint32_t size = 0;
    if (bits.Read(1)) {
      size = bits.Read(16) << 16;
      size |= bits.Read(16);
    }
    e8Size_ = size;
    headerRead_ = true;
  }
  blockType_ = static_cast<int>(bits.Read(3));
  blockLength_ = bits.Read(16) << 8;
  blockLength_ |= bits.Read(8);
  blockRemaining_ = blockLength_;
  switch (blockType_) {
    case 2:
      for (int i = 0; i < kAlignedSymbols; ++i) aligned_->lengths[i] = static_cast<std::uint8_t>(bits.Read(3));
      if (!MakeDecodeTable(kAlignedSymbols, kAlignedBits, aligned_->lengths, aligned_->table)) return false;
      [[fallthrough]];
    case 1:
      if (!ReadLengths(bits, main_->lengths, 0, 256) || !ReadLengths(bits, main_->lengths, 256, mainSymbols_) ||
          !MakeDecodeTable(mainSymbols_, kMainBits, main_->lengths, main_->table))
        return false;
      if (main_->lengths[0xE8] != 0) e8Started_ = true;
      if (!ReadLengths(bits, length_->lengths, 0, kLengthSymbols - 1) ||
          !MakeDecodeTable(kLengthSymbols, kLengthBits, length_->lengths, length_->table))
        return false;
      return true;
    case 3: {
      e8Started_ = true;
      bits.Ensure(16);
      if (bits.left > 16) bits.pos -= 2;
      bits.Empty();
      std::uint32_t r[3];
      for (auto& value : r) {
        value = 0;
        for (int i = 0; i < 4; ++i, ++bits.pos)
          if (bits.pos < bits.length) value |= static_cast<std::uint32_t>(bits.in[bits.pos]) << (8 * i);
      }
      r0_ = r[0];
      r1_ = r[1];
      r2_ = r[2];
      return true;
    }
    default:
      return false;
  }
}

bool XELLZX::DecodeRun(Bits& bits, std::uint32_t run) {
  std::uint8_t* const window = window_.get();
  const std::uint32_t start = windowPos_;
  const std::uint32_t end = start + run;
  std::uint32_t pos = start;
  if (blockType_ == 3) {
    if (bits.pos > bits.length || bits.length - bits.pos < run) return false;
    std::memcpy(window + pos, bits.in + bits.pos, run);
    bits.pos += run;
    windowPos_ = end;
    return true;
  }
  const bool aligned = blockType_ == 2;
  while (pos < end) {
    int symbol = 0;
    if (!bits.Symbol(*main_, mainSymbols_, symbol)) return false;
    if (symbol < 256) {
      window[pos++] = static_cast<std::uint8_t>(symbol);
    } else {
      symbol -= 256;
      std::uint32_t length = symbol & 7;
      if (length == 7) {
        int extra = 0;
        if (!bits.Symbol(*length_, kLengthSymbols, extra)) return false;
        length += static_cast<std::uint32_t>(extra);
      }
      length += 2;
      const int slot = symbol >> 3;
      std::uint32_t offset;
      if (slot == 0) {
        offset = r0_;
      } else if (slot == 1) {
        offset = r1_;
        r1_ = r0_;
        r0_ = offset;
      } else if (slot == 2) {
        offset = r2_;
        r2_ = r0_;
        r0_ = offset;
      } else {
        const int extra = extraBits_[slot];
        offset = positionBase_[slot] - 2;
        if (aligned && extra >= 3) {
          offset += bits.Read(extra - 3) << 3;
          int low = 0;
          if (!bits.Symbol(*aligned_, kAlignedSymbols, low)) return false;
          offset += static_cast<std::uint32_t>(low);
        } else {
          offset += bits.Read(extra);
        }
        r2_ = r1_;
        r1_ = r0_;
        r0_ = offset;
      }
      if (length > end - pos) {
        // Only the last call of a stream may end inside a match: some LIT
        // writers compress past the end of the data they declare.
        if (!endInsideMatch_) return false;
        length = end - pos;
      }
      // A match may reach neither before the first byte of the stream nor
      // around the whole window.
      if (offset == 0 || offset > windowSize_ || offset > produced_ + (pos - start)) return false;
      std::uint32_t from = pos >= offset ? pos - offset : pos + windowSize_ - offset;
      if (offset >= length && from + length <= windowSize_) {
        // A source behind the destination never overlaps it here; one that
        // wrapped round the window may start just ahead of it (or on it, at
        // an offset of the whole window). Copying forward byte by byte is
        // what the format means, and that is what memmove does then.
        std::memmove(window + pos, window + from, length);
        pos += length;
      } else {
        for (std::uint32_t i = 0; i < length; ++i) {
          window[pos++] = window[from++];
          if (from == windowSize_) from = 0;
        }
      }
    }
    if ((pos & (kFrameSize - 1)) == 0) bits.Remove(bits.left & 15);
  }
  windowPos_ = end;
  return true;
}

void XELLZX::TranslateE8(std::uint8_t* out, std::int32_t length) {
  const std::int64_t size = static_cast<std::int32_t>(e8Size_);
  std::int64_t position = static_cast<std::int32_t>(e8Position_);
  std::uint8_t* p = out;
  std::uint8_t* const end = out + length - 10;
  while (p < end) {
    if (*p++ != 0xE8) {
      ++position;
      continue;
    }
    const std::int64_t absolute = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 |
                                                            static_cast<std::uint32_t>(p[3]) << 24);
    if (absolute >= -position && absolute < size) {
      const std::uint32_t relative = static_cast<std::uint32_t>(absolute >= 0 ? absolute - position : absolute + size);
      p[0] = static_cast<std::uint8_t>(relative);
      p[1] = static_cast<std::uint8_t>(relative >> 8);
      p[2] = static_cast<std::uint8_t>(relative >> 16);
      p[3] = static_cast<std::uint8_t>(relative >> 24);
    }
    p += 4;
    position += 5;
  }
}

bool XELLZX::Decompress(const std::uint8_t* in, std::uint8_t* out, std::int32_t outLength, std::int32_t inLength) {
  if (outLength < 0 || inLength < 0 || !window_ || windowSize_ == 0) return true;
  Bits bits{in, static_cast<std::size_t>(inLength)};
  std::uint32_t wanted = static_cast<std::uint32_t>(outLength);
  std::uint8_t* o = out;
  while (wanted > 0) {
    if (blockRemaining_ == 0 && !ReadBlockHeader(bits)) return true;
    if (bits.Exhausted()) return true;
    const std::uint32_t run = std::min(blockRemaining_, wanted);
    blockRemaining_ -= run;
    wanted -= run;
    if (windowPos_ >= windowSize_) windowPos_ -= windowSize_;
    if (run > windowSize_ - windowPos_) return true;
    const std::uint32_t start = windowPos_;
    if (!DecodeRun(bits, run)) return true;
    std::memcpy(o, window_.get() + start, run);
    o += run;
    produced_ += run;
  }
  // The E8 translation works frame by frame, also when one call decodes
  // several frames (a LIT book decodes a whole window at a time).
  std::int32_t done = 0;
  do {
    const std::int32_t length = std::min(outLength - done, kFrameSize);
    const std::uint32_t before = frames_++;
    if (before < 32768 && e8Size_ != 0 && length > 6 && e8Started_) TranslateE8(out + done, length);
    e8Position_ += static_cast<std::uint32_t>(length);
    done += length;
  } while (done < outLength);
  return false;
}
