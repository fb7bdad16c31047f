// The pieces the ARJ and LZH decoders share: a most-significant-bit-first
// bit reader over a member's packed bytes, the sink decoded bytes go to, and
// the LZ77 decoder with static Huffman codes sent in blocks (ARJ methods 1 to
// 3, LHA -lh4- and -lh5-), parametrised by its window and its position code.
//
// Damaged data never reads or writes outside a table or the window: a code
// table that is not a prefix code, counts beyond a length list, a distance
// beyond the window and a stream that runs far past its end all throw
// XELDecodeError, which the readers turn into a failed member.
#pragma once
#include <cstdint>
#include <memory>

// Thrown by the decoders for damaged data; `what` says what was wrong.
struct XELDecodeError {
  const char* source;
  const char* what;
};

// Where a decoder takes its packed bytes from, one piece at a time.
class XELByteSource {
 public:
  virtual ~XELByteSource() = default;
  // Points `data` at the next piece and returns its length; 0 at the end.
  virtual std::uint32_t Pull(const std::uint8_t*& data) = 0;
};

// A source over one block of memory.
class XELMemorySource : public XELByteSource {
 public:
  XELMemorySource(const std::uint8_t* data, std::uint32_t size) : data_(data), size_(size) {}
  std::uint32_t Pull(const std::uint8_t*& data) override {
    data = data_;
    const std::uint32_t size = size_;
    size_ = 0;
    return size;
  }

 private:
  const std::uint8_t* data_;
  std::uint32_t size_;
};

// Where a decoder puts its output.
class XELByteSink {
 public:
  virtual ~XELByteSink() = default;
  virtual void Put(const std::uint8_t* data, std::uint32_t count) = 0;
};

// Reads bits most significant first. Past the end of the source it reads
// zero bits, as the formats expect of the last code's look-ahead; a decoder
// that goes on far beyond that is reading damaged data, and the reader
// throws.
class XELBitReader {
 public:
  void Start(XELByteSource& source, const char* owner);
  // The next 16 bits, not consumed.
  std::uint32_t Peek() const { return static_cast<std::uint32_t>(bits_ >> 48); }
  // Consumes n bits (0 to 16).
  void Skip(int n) {
    bits_ <<= n;
    count_ -= n;
    if (count_ < 16) Fill();
  }
  // Reads n bits (0 to 16).
  std::uint32_t Get(int n) {
    const std::uint32_t value = n == 0 ? 0 : Peek() >> (16 - n);
    Skip(n);
    return value;
  }

 private:
  void Fill();

  XELByteSource* source_ = nullptr;
  const char* owner_ = "";
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t bits_ = 0;  // valid bits at the top
  int count_ = 0;
  std::uint32_t padding_ = 0;  // zero bytes read past the end
};

// The block decoder's format: the window, the position code's symbol count
// and the width of its count field.
struct XELBlockFormat {
  std::uint32_t window;
  int positionCodes;
  int positionCountBits;
  const char* owner;  // names the reader in its errors
};

class XELBlockDecoder {
 public:
  static constexpr int kCharCodes = 510;  // 256 literals and 254 match lengths
  static constexpr int kLengthCodes = 19;
  static constexpr int kMaxPositionCodes = 17;

  explicit XELBlockDecoder(const XELBlockFormat& format);
  // Decodes `size` bytes of output from the source into the sink; never
  // more, also when the last match of damaged data reaches beyond it.
  void Decode(XELByteSource& source, std::uint64_t size, XELByteSink& sink);

 private:
  std::uint32_t DecodeChar();
  std::uint32_t DecodePosition();
  void ReadLengthList(int count, int countBits, int special);
  void ReadCharLengths();
  // Builds a direct table of 2^tableBits entries for symbols of the given
  // code lengths, longer codes hanging in the trees below its entries.
  void MakeTable(int symbols, const std::uint8_t* lengths, int tableBits, std::uint16_t* table);
  [[noreturn]] void Damaged(const char* what) const;

  XELBlockFormat format_;
  XELBitReader bits_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::uint32_t blockCodes_ = 0;
  std::uint8_t charLength_[kCharCodes];
  std::uint8_t listLength_[kLengthCodes > kMaxPositionCodes ? kLengthCodes : kMaxPositionCodes];
  std::uint16_t charTable_[4096];
  std::uint16_t listTable_[256];
  std::uint16_t left_[2 * kCharCodes - 1];
  std::uint16_t right_[2 * kCharCodes - 1];
};
