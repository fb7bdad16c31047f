// MP3 encoding for the audio export. The encoder is libmp3lame, loaded at
// run time the first time it is asked for (a system without it still runs
// every other export), and reached through four stream calls shaped like
// the encoder library the program was first written for: init a stream from
// a 328-byte configuration record, encode chunks, flush, close.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The configuration record as it is filled; every byte not named is 0.
inline constexpr std::int32_t kMP3ConfigSize = 328;
inline constexpr std::int32_t kMP3ConfigRateOffset = 12;
inline constexpr std::int32_t kMP3ConfigModeOffset = 20;
inline constexpr std::int32_t kMP3ConfigBitrateOffset = 24;
inline constexpr std::int32_t kMP3ConfigMpegOffset = 36;

// MPEG modes: the channel modes of the export window.
enum XELMP3Mode : std::int32_t { kMP3Stereo = 0, kMP3JointStereo = 1, kMP3DualChannel = 2, kMP3Mono = 3 };

// Whether the encoder accepts the pair: MPEG-2 bit rates (8-160 kbit/s)
// below 32000 Hz, MPEG-1 bit rates (32-320 kbit/s) from 32000 Hz on, at the
// nine rates of the export.
bool XELMP3PairAccepted(std::int32_t sampleRate, std::int32_t bitrate);
// Fills the record for a stream (the pair is not checked here).
void XELMP3FillConfig(std::uint8_t* record, std::int32_t sampleRate, std::int32_t mode, std::int32_t bitrate);

class XEL_MP3;

// One encoder stream: 16-bit samples in (interleaved left, right for two
// channels), MP3 bytes out through the owner's write handler.
class XEL_MP3_Session {
 public:
  explicit XEL_MP3_Session(XEL_MP3& owner) : owner_(owner) {}
  ~XEL_MP3_Session();
  XEL_MP3_Session(const XEL_MP3_Session&) = delete;
  XEL_MP3_Session& operator=(const XEL_MP3_Session&) = delete;

  // Results: 0 done, 1 failed or refused.
  std::int32_t Init(std::int32_t bitrate, std::int32_t sampleRate, std::int32_t mode);
  std::int32_t Encode(const std::int16_t* samples, std::uint32_t count);
  // Encodes what waits in the sample buffer, then flushes and closes.
  std::int32_t Finish();

  std::int32_t tag = 0;
  std::uint8_t config[kMP3ConfigSize] = {};
  std::uint32_t samplesPerChunk = 0;
  std::uint32_t outputBufferSize = 0;
  std::uint32_t stream = 0;  // 0: no stream open
  std::uint32_t buffered = 0;
  // After Finish: the information tag that belongs in place of the stream's
  // first frame (empty when the encoder gave none).
  std::vector<std::uint8_t> infoTag;
  // Chunks handed to the encoder (a test looks whether a call was made).
  std::uint32_t chunksEncoded = 0;

 private:
  std::int32_t EncodeChunk(std::uint32_t count);
  void CloseStream();
  XEL_MP3& owner_;
  std::vector<std::int16_t> sampleBuffer_;
  std::vector<std::uint8_t> outputBuffer_;
};

class XEL_MP3 {
 public:
  XEL_MP3() = default;
  ~XEL_MP3();
  XEL_MP3(const XEL_MP3&) = delete;
  XEL_MP3& operator=(const XEL_MP3&) = delete;

  // The system's encoder library.
  static constexpr const char* kLibrary = "libmp3lame.so.0";
  // Loads the encoder library (a file name or path) and its entry points;
  // 0 done (also when it was loaded before), 1 failed: nothing loaded.
  std::int32_t Load(const std::string& library = kLibrary);
  bool Loaded() const { return module_ != nullptr; }

  // A new stream at the end of the list; the newest stream; every stream
  // freed (open ones closed first).
  XEL_MP3_Session& NewSession();
  XEL_MP3_Session* Newest() const { return sessions_.empty() ? nullptr : sessions_.back().get(); }
  void CloseSessions();

  // The entry points, once loaded. Results 0 done; the stream handle is
  // 32 bits, 0 for none.
  std::uint32_t (*beInitStream)(const std::uint8_t* config, std::uint32_t* samplesPerChunk,
                                std::uint32_t* outputBufferSize, std::uint32_t* stream) = nullptr;
  std::uint32_t (*beEncodeChunk)(std::uint32_t stream, std::uint32_t count, const std::int16_t* samples,
                                 std::uint8_t* output, std::uint32_t* outputBytes) = nullptr;
  std::uint32_t (*beDeinitStream)(std::uint32_t stream, std::uint8_t* output, std::uint32_t* outputBytes) = nullptr;
  std::uint32_t (*beCloseStream)(std::uint32_t stream) = nullptr;
  // After the flush: the encoder's information tag for the first frame.
  std::uint32_t (*beInfoTag)(std::uint32_t stream, std::uint8_t* output, std::uint32_t size,
                             std::uint32_t* outputBytes) = nullptr;

  // Receives every block of encoded bytes: (tag, bytes, count).
  std::function<void(std::int32_t, const std::uint8_t*, std::uint32_t)> WriteHandler;

 private:
  void* module_ = nullptr;
  std::vector<std::unique_ptr<XEL_MP3_Session>> sessions_;
};

// The program's one encoder binding, for the whole run of the process.
XEL_MP3& XELProgramMP3();
