// XELLZX: the LZX decoder (LZ77 over a sliding window with Huffman-coded
// literals, matches and repeated offsets, as found in cabinet files,
// compiled HTML help and LIT books).
//
// One object holds one window and the state of one compressed stream, so
// that consecutive Decompress calls continue the stream. Every call starts
// reading its input at a 16-bit boundary with an empty bit buffer. A call
// may decode one frame (32 KiB of output, as compiled HTML help does) or
// several in a row (a whole window, as LIT books do).
#pragma once
#include <cstdint>
#include <memory>

class XELLZX {
 public:
  static constexpr int kMinWindowBits = 15;
  static constexpr int kMaxWindowBits = 21;
  static constexpr int kFrameSize = 32768;

  XELLZX();
  ~XELLZX();
  XELLZX(const XELLZX&) = delete;
  XELLZX& operator=(const XELLZX&) = delete;

  // Prepares a new stream with a window of 2^bits bytes (15..21). The window
  // is reused when it is big enough and cleared either way. True on failure.
  bool Init(int windowBits);
  // Starts again at a reset point of the stream: the trees, the repeated
  // offsets and the stream header are forgotten; the window position, the
  // frame count and the E8 translation state are kept.
  void Reset();
  // Decodes exactly outLength bytes from `in` (inLength bytes) into `out`,
  // continuing the stream. True on failure; the stream is then unusable
  // until the next Init.
  bool Decompress(const std::uint8_t* in, std::uint8_t* out, std::int32_t outLength, std::int32_t inLength);
  // For the last call of a stream: a match that runs past the wanted bytes
  // is cut there instead of failing. Init switches it off.
  void AllowEndInsideMatch() { endInsideMatch_ = true; }

  std::uint32_t WindowSize() const { return windowSize_; }
  int PositionSlots() const { return positionSlots_; }
  int MainSymbols() const { return mainSymbols_; }
  std::uint32_t Frames() const { return frames_; }

 private:
  static constexpr int kPreSymbols = 20, kPreBits = 6;
  static constexpr int kMainMax = 656, kMainBits = 12;
  static constexpr int kLengthSymbols = 250, kLengthBits = 12;
  static constexpr int kAlignedSymbols = 8, kAlignedBits = 7;
  static constexpr int kSpare = 64;  // a run of code lengths may pass the last symbol

  struct Bits;  // the bit reader of one call
  template <int Symbols, int TableBits>
  struct Tree {
    std::uint16_t table[(1 << TableBits) + 2 * Symbols];
    std::uint8_t lengths[Symbols + kSpare];
  };

  static bool MakeDecodeTable(int symbols, int tableBits, const std::uint8_t* lengths, std::uint16_t* table);
  bool ReadLengths(Bits& bits, std::uint8_t* lengths, int first, int last);
  bool ReadBlockHeader(Bits& bits);
  bool DecodeRun(Bits& bits, std::uint32_t run);
  void TranslateE8(std::uint8_t* out, std::int32_t length);

  std::unique_ptr<std::uint8_t[]> window_;
  std::uint32_t allocated_ = 0;
  std::uint32_t windowSize_ = 0;
  std::uint32_t windowPos_ = 0;
  std::uint64_t produced_ = 0;  // bytes decoded since Init: a match may not reach before them
  std::uint32_t positionBase_[51] = {};
  std::uint8_t extraBits_[51] = {};
  int positionSlots_ = 0;
  int mainSymbols_ = 0;
  std::uint32_t r0_ = 1, r1_ = 1, r2_ = 1;
  bool headerRead_ = false;
  std::uint32_t frames_ = 0;
  std::uint32_t blockRemaining_ = 0;
  std::uint32_t blockLength_ = 0;
  int blockType_ = 0;
  std::uint32_t e8Size_ = 0;
  std::uint32_t e8Position_ = 0;
  bool e8Started_ = false;
  bool endInsideMatch_ = false;
  std::unique_ptr<Tree<kPreSymbols, kPreBits>> pre_;
  std::unique_ptr<Tree<kMainMax, kMainBits>> main_;
  std::unique_ptr<Tree<kLengthSymbols, kLengthBits>> length_;
  std::unique_ptr<Tree<kAlignedSymbols, kAlignedBits>> aligned_;
};
