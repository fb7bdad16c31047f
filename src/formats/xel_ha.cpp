/*
 * Reads archive headers and unpacks members by plain copying or through one of two
 * arithmetic-coded decoders. ReadHeader sets the method, the sizes and the data position that
 * Decode depends on, so it has to succeed first. Each decoder restarts its model and the
 * arithmetic decoder for every member, then asks the model for symbols until the end symbol; the
 * model finds a symbol with Threshold and must consume it with one Take before the next. Decoded
 * bytes reach the sink through PieceWriter, and damage found in the packed data leaves as a thrown
 * XELDecodeError.
 */
#include "xel_ha.h"

#include "xel_ha_models.h"

namespace {

// Bytes the arithmetic decoder may read past the end of a member's data:
// its start reads two, and the last symbols look a little ahead. A decoder
// that reads more has lost its way in damaged data.
constexpr std::uint32_t kMaxPadding = 16;
constexpr std::uint32_t kOutputPiece = 65536;

constexpr int kStored = 0;
constexpr int kAsc = 1;
constexpr int kHsc = 2;
constexpr int kFolder = 14;
constexpr int kSpecial = 15;

// Decoded bytes collected into pieces before they go to the sink.
class PieceWriter {
 public:
  explicit PieceWriter(XELByteSink& sink) : sink_(sink), buffer_(new std::uint8_t[kOutputPiece]) {}
  void Put(std::uint8_t byte) {
    buffer_[count_++] = byte;
    if (count_ == kOutputPiece) Flush();
  }
  // There is no flush on destruction, so a decoder must call this after its last byte or the final
  // piece is lost.
  void Flush() {
    sink_.Put(buffer_.get(), count_);
    count_ = 0;
  }

 private:
  XELByteSink& sink_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t count_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic decoder

void XELHaArithDecoder::Start(XELByteSource& source) {
  source_ = &source;
  next_ = end_ = nullptr;
  padding_ = 0;
  high_ = 0xFFFF;
  low_ = 0;
  // An empty holder makes the first NextBit load a fresh byte, the third one of the data.
  holder_ = 0;
  const int first = NextByte();
  const int second = NextByte();
  value_ = static_cast<std::uint16_t>(((first < 0 ? 0 : first) << 8) | (second < 0 ? 0 : second));
}

// Gives -1 for the first kMaxPadding calls past the end and throws on the next one.
int XELHaArithDecoder::NextByte() {
  if (next_ == end_) {
    const std::uint8_t* data = nullptr;
    const std::uint32_t length = source_->Pull(data);
    if (length == 0) {
      if (++padding_ > kMaxPadding) throw XELDecodeError{xelha::kOwner, "the packed data ends too early"};
      return -1;
    }
    next_ = data;
    end_ = data + length;
  }
  return *next_++;
}

// A loaded byte sits in bits 8 to 1 with a marker 1 below it: 0xA5 becomes 0x14B, and bit 8 is the
// next bit out. Once eight bits are used the marker has reached bit 8, the low byte is 0 and a new
// byte is loaded. Past the end 0x100 supplies a single 1 bit, so every further bit counts as
// padding.
int XELHaArithDecoder::NextBit() {
  holder_ = static_cast<std::uint16_t>(holder_ << 1);
  if ((holder_ & 0xFF) == 0) {
    const int byte = NextByte();
    holder_ = byte < 0 ? 0x100 : static_cast<std::uint16_t>(byte * 2 + 1);
  }
  return (holder_ >> 8) & 1;
}

// Scales the position of value_ between low_ and high_ to 0..total-1. With the full range, value_
// 0x8000 and total 4 this is (32769 * 4 - 1) / 65536 = 2. A total of at most 16 bits keeps the
// product within 32 bits.
std::uint32_t XELHaArithDecoder::Threshold(std::uint32_t total) {
  if (total == 0 || total > 0xFFFF) xelha::Damaged("a total of no codes");
  const std::uint32_t range = std::uint32_t{static_cast<std::uint16_t>(high_ - low_)} + 1;
  const std::uint32_t offset = std::uint32_t{static_cast<std::uint16_t>(value_ - low_)} + 1;
  return static_cast<std::uint16_t>((offset * total - 1) / range);
}

void XELHaArithDecoder::Take(std::uint32_t lo, std::uint32_t hi, std::uint32_t total) {
  const std::uint32_t range = std::uint32_t{static_cast<std::uint16_t>(high_ - low_)} + 1;
  // high_ has to be set first, as both lines need the old low_. From the full range, codes 2 to 3
  // of 4 give high_ 0xBFFF and low_ 0x8000; two shifts then bring back the full range.
  high_ = static_cast<std::uint16_t>(low_ + range * hi / total - 1);
  low_ = static_cast<std::uint16_t>(low_ + range * lo / total);
  while (((high_ ^ low_) & 0x8000) == 0) {
    low_ = static_cast<std::uint16_t>(low_ << 1);
    high_ = static_cast<std::uint16_t>((high_ << 1) | 1);
    value_ = static_cast<std::uint16_t>((value_ << 1) | NextBit());
  }
  // Here low_ begins with 01 and high_ with 10, so the top bits differ though the range is small.
  // Dropping the second bit widens the range again; without this it could become too narrow to
  // tell the codes apart.
  while ((low_ & 0x4000) != 0 && (high_ & 0x4000) == 0) {
    low_ = static_cast<std::uint16_t>((low_ << 1) & 0x7FFF);
    high_ = static_cast<std::uint16_t>((high_ << 1) | 0x8001);
    value_ = static_cast<std::uint16_t>(((value_ << 1) ^ 0x8000) | NextBit());
  }
}

// ---------------------------------------------------------------------------
// ASC and HSC

XELHaAscDecoder::XELHaAscDecoder() : model_(new xelha::AscModel), window_(new std::uint8_t[xelha::AscModel::kWindow]) {}
// Defined here because deleting the model needs its full type, which the header only declares.
XELHaAscDecoder::~XELHaAscDecoder() = default;

void XELHaAscDecoder::Decode(XELByteSource& source, XELByteSink& sink) {
  constexpr std::uint32_t kWindow = xelha::AscModel::kWindow;
  XELHaArithDecoder coder;
  xelha::AscModel& model = *model_;
  model.Start();
  coder.Start(source);
  std::uint8_t* const window = window_.get();
  // Nothing of an earlier member may show through a damaged match.
  std::memset(window, 0, kWindow);
  std::uint32_t at = 0;
  PieceWriter out(sink);
  for (;;) {
    // The symbol arguments matter to an encoding coder; while decoding they are placeholders that
    // the model overwrites.
    const auto type = model.CodeType(coder, xelha::AscModel::kLiteral);
    if (type == xelha::AscModel::kEnd) break;
    if (type == xelha::AscModel::kLiteral) {
      const auto c = static_cast<std::uint8_t>(model.CodeLiteral(coder, 0));
      window[at] = c;
      if (++at == kWindow) at = 0;
      out.Put(c);
      continue;
    }
    const std::uint32_t distance = model.CodePosition(coder, 0);
    const std::uint32_t length = model.CodeLength(coder, 3);
    // Distance 0 is the byte just written. Adding two windows keeps the unsigned sum from going
    // below zero: at position 0, distance 0 gives 62399 % 31200 = 31199, the last byte of the
    // ring.
    std::uint32_t from = (at + 2 * kWindow - 1 - distance % kWindow) % kWindow;
    // Copied byte by byte because source and target may overlap: distance 0 with length 5 repeats
    // the last byte five times.
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint8_t c = window[from];
      if (++from == kWindow) from = 0;
      window[at] = c;
      if (++at == kWindow) at = 0;
      out.Put(c);
    }
  }
  out.Flush();
}

XELHaHscDecoder::XELHaHscDecoder() : model_(new xelha::HscModel) {}
XELHaHscDecoder::~XELHaHscDecoder() = default;

void XELHaHscDecoder::Decode(XELByteSource& source, XELByteSink& sink) {
  XELHaArithDecoder coder;
  xelha::HscModel& model = *model_;
  model.Start();
  coder.Start(source);
  PieceWriter out(sink);
  for (int c; (c = model.Code(coder, 0)) != xelha::HscModel::kEscape;) out.Put(static_cast<std::uint8_t>(c));
  out.Flush();
}

// ---------------------------------------------------------------------------
// Reader

XEL_HA::~XEL_HA() = default;

bool XEL_HA::ReadHeader() {
  const std::int64_t size = archive_.FileSize();
  if (cursor_ >= size) return Fail(XELArchiveError::EndOfArchive);
  std::int64_t at = cursor_;
  if (at + 17 > size) return Fail(XELArchiveError::BadHeader);
  std::uint8_t head[17];
  archive_.Read(head, 17, at);
  at += 17;
  // Tested before the version, since the high half of 0xFF would fail that check.
  if (head[0] == 0xFF) {
    method_ = kStored;
  } else {
    // Another format version or an unknown method: the walk ends here.
    method_ = head[0] & 0x0F;
    // The high half is the version and the low half the method: 0x21 is version 2, method 1.
    // Methods 14 and 15 pass so that they are listed, and Decodable turns them down later.
    if ((head[0] >> 4) != 2) return Fail(XELArchiveError::BadHeader);
    if (method_ > kHsc && method_ < kFolder) return Fail(XELArchiveError::UnsupportedMethod);
  }
  packed_ = XELLe32(head + 1);
  unpacked_ = XELLe32(head + 5);
  storedCrc_ = XELLe32(head + 9);
  // The path and the name, each up to its NUL.
  auto text = [&](std::string& out) {
    out.clear();
    for (;;) {
      if (at >= size) return false;
      const int byte = archive_.GetByte(at++);
      if (byte == 0) return true;
      out.push_back(static_cast<char>(byte));
    }
  };
  if (!text(path_) || !text(name_) || at >= size) return Fail(XELArchiveError::BadHeader);
  // One length byte, then that many bytes to pass over; the packed data begins behind them.
  const std::int64_t machine = archive_.GetByte(at++);
  at += machine;
  if (at > size) return Fail(XELArchiveError::BadHeader);
  data_ = at;
  next_ = at + static_cast<std::int64_t>(packed_);
  error_ = XELArchiveError::None;
  return true;
}

XELWideString XEL_HA::ListedName() const {
  std::string listed = path_;
  if (!listed.empty() && listed.back() != '\\') listed.push_back('\\');
  listed += name_;
  return XELArchiveNameFromOem(listed.data(), static_cast<std::int32_t>(listed.size()));
}

XELWideString XEL_HA::OutputName() const {
  if (method_ == kFolder || method_ == kSpecial) return {};
  return XELArchiveNameFromOem(name_.data(), static_cast<std::int32_t>(name_.size()));
}

XELArchiveError XEL_HA::Decodable() const {
  return method_ <= kHsc ? XELArchiveError::None : XELArchiveError::UnsupportedMethod;
}

void XEL_HA::Decode(XELByteSink& sink) {
  if (unpacked_ == 0) return;
  if (method_ == kStored) {
    CopyStored(sink);
    return;
  }
  XELArchiveRangeSource source = DataSource();
  if (method_ == kAsc) {
    // Made on first use and kept for later members, so an archive without this method never
    // allocates the model.
    if (!asc_) asc_.reset(new XELHaAscDecoder);
    asc_->Decode(source, sink);
  } else {
    if (!hsc_) hsc_.reset(new XELHaHscDecoder);
    hsc_->Decode(source, sink);
  }
}
