// The AVI codec list and writer of the video export. Linux has no codec
// manager or AVI library, so the list holds the two encoders we carry
// ourselves, "DIB " (uncompressed RGB, always first) and "MJPG" (every frame
// a baseline JPEG through libjpeg-turbo), and each entry writes its own RIFF
// AVI 1.0 file: "AVI " with avih, strh and strf, LIST movi with 00db or 00dc
// chunks padded to an even size, and idx1 with key-frame flags. The sizes
// and counts in the headers are written at Close, also after a failed write,
// so that a file whose disk filled up still plays the frames before the
// failure.
//
// Every file call goes through win::Files(), so a failing disk gives a
// result of true, never an exception.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl_graphics.h"
#include "win_file.h"

class XELAVI;

// FOURCC codes as 32-bit values with the four characters in file order
// (the first character in the lowest byte).
constexpr std::uint32_t XELMakeFourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}
inline constexpr std::uint32_t kFourCCVids = XELMakeFourCC('v', 'i', 'd', 's');
inline constexpr std::uint32_t kFourCCDIB = XELMakeFourCC('D', 'I', 'B', ' ');
inline constexpr std::uint32_t kFourCCMJPG = XELMakeFourCC('M', 'J', 'P', 'G');

// The bytes of one bottom-up row of a 24-bit frame: 3 per pixel, padded to a
// multiple of 4.
constexpr std::int64_t XELAVIRowSize(std::int64_t width) {
  return ((3 * width + 3) / 4) * 4;
}

// AVI 1.0 readers keep 32-bit offsets and many stop at 2 GiB; the writer
// refuses a frame that would take the file past this size, and the export
// run starts a new numbered file well before it (FileSize).
inline constexpr std::int64_t kAVIMaxFileSize = 0x7FFFFFFFll;

class XELAVICodec {
 public:
  ~XELAVICodec();
  XELAVICodec(const XELAVICodec&) = delete;
  XELAVICodec& operator=(const XELAVICodec&) = delete;

  // Both encoders are built in and have no dialogs of their own.
  bool HasAbout() const { return false; }
  bool HasConfigure() const { return false; }
  void About() {}
  void Configure() {}

  // Creates the file (replacing one of that name) and the frame bitmap of
  // width x height. True on failure; what was created stays until Close.
  // Frames per second are frameRate / timeScale.
  bool Open(std::u16string_view fileName, std::int32_t width, std::int32_t timeScale, std::int32_t frameRate,
            std::int32_t height);
  // Writes the frame bitmap's current contents as the next frame. True on
  // failure; the frame counter goes up either way.
  bool WriteFrame();
  // Completes the headers and the index, closes the file and frees the frame
  // bitmap; nothing happens when no file is open. True when the file could
  // not be completed (the run may then report the book as failed).
  bool Close();

  // The frame bitmap (nullptr while closed): 24 bits, blue-green-red. The
  // caller draws into it through its canvas or its scan lines; the file
  // stores it bottom-up, as a device-independent bitmap does.
  vcl::TBitmap* FrameBitmap() { return bitmap_.get(); }
  // Row y counted from the bottom of the frame (0 = bottom row), the order
  // in which rows go into the file.
  std::uint8_t* BottomUpRow(int y);
  bool IsOpen() const { return file_ != win::INVALID_HANDLE_VALUE; }
  // What the file will measure once closed: the bytes written so far plus
  // the index Close appends. 0 while closed.
  std::int64_t FileSize() const;

  XELAVICodec* Next = nullptr;
  XELAVICodec* Prev = nullptr;
  XELAVI* Owner = nullptr;

  std::int32_t FrameCounter = 0;   // index of the next frame to write
  std::uint32_t StreamType = 0;    // "vids"
  std::uint32_t Handler = 0;       // "DIB " or "MJPG"
  std::string FourCCText;          // the handler's four characters
  std::u16string Name;             // short name, shown in the settings window
  std::u16string Description;      // shown in the codec chooser's list
  std::u16string Driver;           // the library that encodes
  std::int32_t Quality = 0;        // 0 to 100
  std::int32_t KeyFrameEvery = 0;  // every MJPEG frame is a key frame anyway
  std::int32_t DataRate = 0;       // bytes per second
  std::int64_t BytesWritten = 0;   // payload bytes of the last frame written
  bool IsCompressor = false;       // false only for "DIB "
  bool SupportsQuality = false;
  bool KeyFramesFlag = false;
  bool DataRateFlag = false;

 private:
  friend class XELAVI;
  XELAVICodec() = default;

  struct IndexEntry {
    std::uint32_t offset;  // from the "movi" code
    std::uint32_t size;
  };
  bool WriteAt(std::int64_t position, const void* data, std::int64_t count);
  bool EncodeFrame(std::vector<std::uint8_t>* out);
  bool EncodeJpeg(int quality, std::vector<std::uint8_t>* out);

  std::unique_ptr<vcl::TBitmap> bitmap_;
  win::FileHandle file_ = win::INVALID_HANDLE_VALUE;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t scale_ = 1;
  std::int32_t rate_ = 1;
  std::int64_t moviStart_ = 0;  // file offset of the "movi" code
  std::int64_t end_ = 0;        // end of the last frame written completely
  std::uint32_t maxChunk_ = 0;
  bool failed_ = false;  // a header write failed: the file cannot be completed
  std::vector<IndexEntry> index_;
};

class XELAVI {
 public:
  XELAVI() = default;
  ~XELAVI();
  XELAVI(const XELAVI&) = delete;
  XELAVI& operator=(const XELAVI&) = delete;

  // Clears the list and fills it again: "DIB " first, then "MJPG".
  void Build();
  // Closes and deletes every entry, last first; nothing stays selected.
  void Clear();
  // Unlinks and deletes one entry (closing it first).
  void Delete(XELAVICodec* codec);

  static std::string FourCCToText(std::uint32_t code);
  static std::uint32_t TextToFourCC(std::string_view text);

  XELAVICodec* First() const { return first_; }
  XELAVICodec* Last() const { return last_; }
  XELAVICodec* Selected() const { return selected_; }
  void SetSelected(XELAVICodec* codec) { selected_ = codec; }
  int Count() const;
  XELAVICodec* At(int index) const;             // nullptr outside the list
  int IndexOf(const XELAVICodec* codec) const;  // -1 when not in the list

 private:
  friend class XELAVICodec;
  XELAVICodec* Append();
  XELAVICodec* first_ = nullptr;
  XELAVICodec* last_ = nullptr;
  XELAVICodec* selected_ = nullptr;
};
