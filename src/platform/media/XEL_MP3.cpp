/*
 * Turns 16-bit samples into MP3 through libmp3lame, opened with dlopen. Load binds the library
 * into one table, g_lame, which every binding shares, and points the binding at the stream
 * functions above the classes. A session's Init opens a stream, known to it only by a handle into
 * g_streams, and sizes its buffers from what the stream reports. Encode then cuts the input into
 * whole chunks, and Finish sends the rest, flushes, fetches the tag and closes. Encoded bytes
 * leave through the owner's WriteHandler, while the tag stays in the session. The order is Load,
 * Init, Encode, Finish.
 */
#include "XEL_MP3.h"

#include <dlfcn.h>
#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "win_late_library.h"

namespace {

// The two rate tables share no value, so the rate alone decides which bit-rate table applies.
constexpr std::array<std::int32_t, 6> kMpeg2Rates = {8000, 11025, 12000, 16000, 22050, 24000};
constexpr std::array<std::int32_t, 3> kMpeg1Rates = {32000, 44100, 48000};
constexpr std::array<std::int32_t, 14> kMpeg2Bitrates = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<std::int32_t, 14> kMpeg1Bitrates = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

template <typename A>
bool Holds(const A& table, std::int32_t value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

// Writes the low byte first by shifting, so the result depends on neither the host's byte order
// nor alignment: 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}

// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
// 24 would not fit a signed int. A negative number stored by Put32 comes back unchanged once the
// caller casts to int32.
std::uint32_t Get32(const std::uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// The library's entry points that the four stream calls use.
struct LameApi {
  lame_t (*init)() = nullptr;
  int (*setInRate)(lame_t, int) = nullptr;
  int (*setOutRate)(lame_t, int) = nullptr;
  int (*setChannels)(lame_t, int) = nullptr;
  int (*setMode)(lame_t, MPEG_mode) = nullptr;
  int (*setBitrate)(lame_t, int) = nullptr;
  int (*setVbr)(lame_t, vbr_mode) = nullptr;
  int (*setOriginal)(lame_t, int) = nullptr;
  int (*setVbrTag)(lame_t, int) = nullptr;
  int (*initParams)(lame_t) = nullptr;
  int (*frameSize)(const lame_t) = nullptr;
  int (*encodeInterleaved)(lame_t, short int*, int, unsigned char*, int) = nullptr;
  int (*encodeMono)(lame_t, const short int*, const short int*, const int, unsigned char*, const int) = nullptr;
  int (*flush)(lame_t, unsigned char*, int) = nullptr;
  int (*close)(lame_t) = nullptr;
  std::size_t (*tagFrame)(lame_t, unsigned char*, std::size_t) = nullptr;
};

// Filled by the first successful Load and not replaced by later ones, so streams already open keep
// the functions they were made with.
LameApi g_lame;

// Owns the encoder behind flags, but has no destructor: erasing the map entry without closing
// flags first would leak it.
struct Stream {
  lame_t flags = nullptr;
  std::int32_t channels = 1;
  std::uint32_t bufferSize = 0;
};

// Streams by handle (from 1). The export encodes on the main thread only;
// the lock keeps tests of several threads honest.
std::mutex g_streamMutex;
std::map<std::uint32_t, Stream> g_streams;
std::uint32_t g_nextStream = 1;

// The caller must hold g_streamMutex for as long as it uses the pointer. Adding streams does not
// move map entries, but CloseStream erases them.
Stream* FindStream(std::uint32_t handle) {
  auto it = g_streams.find(handle);
  return it == g_streams.end() ? nullptr : &it->second;
}

// Takes only rate, mode and bit rate from the record. The three results are written on success
// alone, and the rate and bit rate pair is not checked here: the session does that beforehand.
std::uint32_t InitStream(const std::uint8_t* config, std::uint32_t* samplesPerChunk, std::uint32_t* outputBufferSize,
                         std::uint32_t* stream) {
  const auto rate = static_cast<std::int32_t>(Get32(config + kMP3ConfigRateOffset));
  const auto mode = static_cast<std::int32_t>(Get32(config + kMP3ConfigModeOffset));
  const auto bitrate = static_cast<std::int32_t>(Get32(config + kMP3ConfigBitrateOffset));
  // Keeps the later cast to MPEG_mode within the four known modes, and comes before init so that a
  // refusal has nothing to free.
  if (mode < 0 || mode > 3) return 1;
  lame_t flags = g_lame.init();
  if (flags == nullptr) return 1;
  // In and out rates are equal: the encoder never resamples behind our back.
  const std::int32_t channels = mode == kMP3Mono ? 1 : 2;
  g_lame.setInRate(flags, rate);
  g_lame.setOutRate(flags, rate);
  g_lame.setChannels(flags, channels);
  g_lame.setMode(flags, static_cast<MPEG_mode>(mode));
  // Constant bit rate: the value set next holds for the whole stream.
  g_lame.setVbr(flags, vbr_off);
  g_lame.setBitrate(flags, bitrate);
  g_lame.setOriginal(flags, 1);
  // The first frame is kept for the encoder's information tag (its delay
  // and padding), which the owner writes there once the stream is flushed,
  // so that players give the exact length back.
  g_lame.setVbrTag(flags, 1);
  // The settings above take effect here, so they must all come earlier, and the frame size is
  // asked for only afterwards because it depends on them. The encoder is not in g_streams yet, so
  // a failure has to close it on the spot.
  if (g_lame.initParams(flags) < 0) {
    g_lame.close(flags);
    return 1;
  }
  // A frame is counted per channel. At 44100 Hz it is 1152, which makes a stereo chunk 2304
  // samples and the buffer 1152 * 5 / 4 + 7200 = 8640 bytes.
  const auto frame = static_cast<std::uint32_t>(g_lame.frameSize(flags));
  Stream s;
  s.flags = flags;
  s.channels = channels;
  // The encoder's own rule for the largest output of one call.
  s.bufferSize = frame * 5 / 4 + 7200;
  std::lock_guard lock(g_streamMutex);
  const std::uint32_t handle = g_nextStream++;
  g_streams[handle] = s;
  *samplesPerChunk = frame * static_cast<std::uint32_t>(channels);
  *outputBufferSize = s.bufferSize;
  *stream = handle;
  return 0;
}

// The count covers all channels while lame wants frames, so 2304 stereo samples become 1152. The
// lock is held during the encoding, so the stream cannot be closed under it. The output must have
// room for the bufferSize that InitStream reported.
std::uint32_t EncodeChunk(std::uint32_t handle, std::uint32_t count, const std::int16_t* samples, std::uint8_t* output,
                          std::uint32_t* outputBytes) {
  std::lock_guard lock(g_streamMutex);
  Stream* s = FindStream(handle);
  if (s == nullptr) return 1;
  const auto frames = static_cast<int>(count / static_cast<std::uint32_t>(s->channels));
  int n = 0;
  // The interleaved entry point expects left and right pairs, so a single channel goes through the
  // other one, with the same samples given for both sides.
  if (s->channels == 1)
    n = g_lame.encodeMono(s->flags, samples, samples, frames, output, static_cast<int>(s->bufferSize));
  else
    n = g_lame.encodeInterleaved(s->flags, const_cast<short int*>(samples), frames, output,
                                 static_cast<int>(s->bufferSize));
  // Only a negative number is an error. Zero is normal, since lame holds samples back and may have
  // no finished frame yet.
  if (n < 0) return 1;
  *outputBytes = static_cast<std::uint32_t>(n);
  return 0;
}

// Fetches the last bytes but keeps the stream in the map, because InfoTag still needs the encoder.
// CloseStream is what frees it.
std::uint32_t DeinitStream(std::uint32_t handle, std::uint8_t* output, std::uint32_t* outputBytes) {
  std::lock_guard lock(g_streamMutex);
  Stream* s = FindStream(handle);
  if (s == nullptr) return 1;
  const int n = g_lame.flush(s->flags, output, static_cast<int>(s->bufferSize));
  if (n < 0) return 1;
  *outputBytes = static_cast<std::uint32_t>(n);
  return 0;
}

// When the buffer is too small, lame returns the size it would need and writes nothing, so a
// number above size is a failure just like 0, which means there is no tag.
std::uint32_t InfoTag(std::uint32_t handle, std::uint8_t* output, std::uint32_t size, std::uint32_t* outputBytes) {
  std::lock_guard lock(g_streamMutex);
  Stream* s = FindStream(handle);
  if (s == nullptr) return 1;
  const std::size_t n = g_lame.tagFrame(s->flags, output, size);
  if (n == 0 || n > size) return 1;
  *outputBytes = static_cast<std::uint32_t>(n);
  return 0;
}

// Once erased, the handle is unknown, so closing it a second time returns 1 instead of freeing the
// encoder twice.
std::uint32_t CloseStream(std::uint32_t handle) {
  std::lock_guard lock(g_streamMutex);
  Stream* s = FindStream(handle);
  if (s == nullptr) return 1;
  g_lame.close(s->flags);
  g_streams.erase(handle);
  return 0;
}

template <typename F>
bool Bind(void* module, const char* name, F* out) {
  return win::BindLateSymbol(module, name, out);
}

}  // namespace

// At 22050 Hz a bit rate of 160 is accepted and 192 refused; at 44100 Hz 32 is accepted and 24
// refused. A rate in neither table is refused with any bit rate.
bool XELMP3PairAccepted(std::int32_t sampleRate, std::int32_t bitrate) {
  if (Holds(kMpeg2Rates, sampleRate)) return Holds(kMpeg2Bitrates, bitrate);
  if (Holds(kMpeg1Rates, sampleRate)) return Holds(kMpeg1Bitrates, bitrate);
  return false;
}

// The record must have room for kMP3ConfigSize bytes, all of which are cleared first so that
// nothing from an earlier fill remains.
void XELMP3FillConfig(std::uint8_t* record, std::int32_t sampleRate, std::int32_t mode, std::int32_t bitrate) {
  std::memset(record, 0, kMP3ConfigSize);
  Put32(record + 0, 256);
  Put32(record + 4, 1);
  Put32(record + 8, kMP3ConfigSize);
  Put32(record + kMP3ConfigRateOffset, static_cast<std::uint32_t>(sampleRate));
  Put32(record + kMP3ConfigModeOffset, static_cast<std::uint32_t>(mode));
  Put32(record + kMP3ConfigBitrateOffset, static_cast<std::uint32_t>(bitrate));
  Put32(record + 32, 12);
  // Splits at the same rate as the tables: 24000 gives 0, 32000 gives 1.
  Put32(record + kMP3ConfigMpegOffset, sampleRate >= 32000 ? 1 : 0);
  Put32(record + 60, 1);
  // This field is a single byte, so the next one starts at the odd offset 81, which Put32 can
  // write because it stores byte by byte.
  record[80] = 255;
  Put32(record + 81, 1);
}

// --- XEL_MP3 -----------------------------------------------------------------

XEL_MP3::~XEL_MP3() {
  CloseSessions();
  // The library stays mapped until the process ends: streams of other
  // bindings may still use it.
}

std::int32_t XEL_MP3::Load(const std::string& library) {
  if (module_ != nullptr) return 0;
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of an export, and
  // RTLD_LOCAL keeps the library's names out of other libraries' lookups.
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return 1;
  // Bound into a local table first, so that a library lacking one function never leaves g_lame
  // half filled.
  LameApi api;
  const bool ok =
      Bind(module, "lame_init", &api.init) && Bind(module, "lame_set_in_samplerate", &api.setInRate) &&
      Bind(module, "lame_set_out_samplerate", &api.setOutRate) &&
      Bind(module, "lame_set_num_channels", &api.setChannels) && Bind(module, "lame_set_mode", &api.setMode) &&
      Bind(module, "lame_set_brate", &api.setBitrate) && Bind(module, "lame_set_VBR", &api.setVbr) &&
      Bind(module, "lame_set_original", &api.setOriginal) && Bind(module, "lame_set_bWriteVbrTag", &api.setVbrTag) &&
      Bind(module, "lame_init_params", &api.initParams) && Bind(module, "lame_get_framesize", &api.frameSize) &&
      Bind(module, "lame_encode_buffer_interleaved", &api.encodeInterleaved) &&
      Bind(module, "lame_encode_buffer", &api.encodeMono) && Bind(module, "lame_encode_flush", &api.flush) &&
      Bind(module, "lame_close", &api.close) && Bind(module, "lame_get_lametag_frame", &api.tagFrame);
  if (!ok) {
    dlclose(module);
    return 1;
  }
  {
    std::lock_guard lock(g_streamMutex);
    if (g_lame.init == nullptr) g_lame = api;
  }
  module_ = module;
  beInitStream = InitStream;
  beEncodeChunk = EncodeChunk;
  beDeinitStream = DeinitStream;
  beCloseStream = CloseStream;
  beInfoTag = InfoTag;
  return 0;
}

// The list holds pointers, so the returned reference survives later growth of the list. It ends
// with CloseSessions.
XEL_MP3_Session& XEL_MP3::NewSession() {
  sessions_.push_back(std::make_unique<XEL_MP3_Session>(*this));
  return *sessions_.back();
}

void XEL_MP3::CloseSessions() {
  sessions_.clear();
}

XEL_MP3& XELProgramMP3() {
  static XEL_MP3 mp3;
  return mp3;
}

// --- XEL_MP3_Session -----------------------------------------------------------

XEL_MP3_Session::~XEL_MP3_Session() {
  CloseStream();
}

void XEL_MP3_Session::CloseStream() {
  if (stream != 0 && owner_.beCloseStream != nullptr) owner_.beCloseStream(stream);
  stream = 0;
}

// A refused pair returns before CloseStream, so a stream opened earlier stays open, although
// config already holds the refused values.
std::int32_t XEL_MP3_Session::Init(std::int32_t bitrate, std::int32_t sampleRate, std::int32_t mode) {
  if (!owner_.Loaded()) return 1;
  XELMP3FillConfig(config, sampleRate, mode, bitrate);
  if (!XELMP3PairAccepted(sampleRate, bitrate)) return 1;
  CloseStream();
  samplesPerChunk = outputBufferSize = buffered = 0;
  // A chunk size of 0 is refused because the loop in Encode would then never use up its input.
  if (owner_.beInitStream(config, &samplesPerChunk, &outputBufferSize, &stream) != 0 || samplesPerChunk == 0) {
    stream = 0;
    return 1;
  }
  outputBuffer_.assign(outputBufferSize, 0);
  sampleBuffer_.assign(samplesPerChunk, 0);
  return 0;
}

// A failure closes the stream, so every later Encode or Finish returns 1 until Init succeeds
// again. The handler gets a pointer into a buffer that the next chunk overwrites, so it must use
// or copy the bytes before it returns.
std::int32_t XEL_MP3_Session::EncodeChunk(std::uint32_t count) {
  std::uint32_t bytes = 0;
  if (owner_.beEncodeChunk(stream, count, sampleBuffer_.data(), outputBuffer_.data(), &bytes) != 0) {
    CloseStream();
    return 1;
  }
  ++chunksEncoded;
  if (owner_.WriteHandler && bytes > 0) owner_.WriteHandler(tag, outputBuffer_.data(), bytes);
  return 0;
}

// Between calls buffered stays below samplesPerChunk, because a chunk that fills exactly is
// encoded at once. With chunks of 2304, 304 samples waiting and 5000 new ones, 2000 complete the
// first chunk, 2304 make a second, and the last 696 wait.
std::int32_t XEL_MP3_Session::Encode(const std::int16_t* samples, std::uint32_t count) {
  if (stream == 0) return 1;
  if (buffered + count < samplesPerChunk) {
    std::copy(samples, samples + count, sampleBuffer_.begin() + buffered);
    buffered += count;
    return 0;
  }
  if (buffered > 0) {
    const std::uint32_t take = samplesPerChunk - buffered;
    std::copy(samples, samples + take, sampleBuffer_.begin() + buffered);
    samples += take;
    count -= take;
    buffered = 0;
    if (EncodeChunk(samplesPerChunk) != 0) return 1;
  }
  while (count > 0) {
    if (count < samplesPerChunk) {
      std::copy(samples, samples + count, sampleBuffer_.begin());
      buffered = count;
      break;
    }
    std::copy(samples, samples + samplesPerChunk, sampleBuffer_.begin());
    samples += samplesPerChunk;
    count -= samplesPerChunk;
    if (EncodeChunk(samplesPerChunk) != 0) return 1;
  }
  return 0;
}

std::int32_t XEL_MP3_Session::Finish() {
  if (stream == 0) return 1;
  // The last partial chunk is the end of the speech: it is encoded, not
  // dropped, before the encoder's own flush.
  if (buffered > 0) {
    const std::uint32_t rest = buffered;
    buffered = 0;
    if (EncodeChunk(rest) != 0) return 1;
  }
  std::uint32_t bytes = 0;
  if (owner_.beDeinitStream(stream, outputBuffer_.data(), &bytes) != 0) return 1;
  if (owner_.WriteHandler && bytes > 0) owner_.WriteHandler(tag, outputBuffer_.data(), bytes);
  std::uint32_t tagBytes = 0;
  // Sized like the output buffer for the call, then cut to the bytes really written. A missing tag
  // only leaves infoTag empty; Finish still succeeds. The tag must be fetched after the flush,
  // when the totals are known, and before the stream is closed.
  infoTag.assign(outputBuffer_.size(), 0);
  if (owner_.beInfoTag(stream, infoTag.data(), static_cast<std::uint32_t>(infoTag.size()), &tagBytes) == 0)
    infoTag.resize(tagBytes);
  else
    infoTag.clear();
  CloseStream();
  return 0;
}
