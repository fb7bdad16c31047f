/*
 * Converts mono 16-bit samples to another rate with libsamplerate, spreads them over several
 * channels and builds the WAV header for such samples. The converter works on floats, so
 * ResampleMono16 goes from short to float, converts, and goes back. The library is loaded by the
 * first call that really changes a rate, and its function table is the only state kept here.
 */
#include "media_resample.h"

#include <samplerate.h>

#include <cstring>
#include <string>

#include "win_late_library.h"

namespace media {

namespace {

// The resampler, loaded when the first sound needs another rate.
struct SampleRateApi {
  decltype(&src_short_to_float_array) ToFloat = nullptr;
  decltype(&src_simple) Simple = nullptr;
  decltype(&src_float_to_short_array) ToShort = nullptr;
};

// Null when the library cannot be loaded.
const SampleRateApi* SampleRate() {
  // Runs once, even with several threads calling, and a failed load is remembered rather than
  // tried again. Simple doubles as the mark of success, so it is cleared on failure.
  static const SampleRateApi api = [] {
    SampleRateApi a;
    if (!win::LoadLateApi("libsamplerate.so.0", nullptr, win::LateEntry{"src_short_to_float_array", &a.ToFloat},
                          win::LateEntry{"src_simple", &a.Simple},
                          win::LateEntry{"src_float_to_short_array", &a.ToShort}))
      a.Simple = nullptr;
    return a;
  }();
  return api.Simple != nullptr ? &api : nullptr;
}

}  // namespace

std::vector<std::int16_t> ResampleMono16(const std::vector<std::int16_t>& samples, std::int32_t fromRate,
                                         std::int32_t toRate) {
  if (fromRate == toRate || samples.empty()) return samples;
  const SampleRateApi* api = SampleRate();
  if (api == nullptr) return {};
  std::vector<float> in(samples.size());
  api->ToFloat(samples.data(), in.data(), static_cast<int>(samples.size()));
  const double ratio = static_cast<double>(toRate) / fromRate;
  // The product is cut to a whole number, so 16 spare frames leave room for rounding: 1000 samples
  // from 16000 to 44100 Hz give 2756 + 16 = 2772.
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(samples.size()) * ratio) + 16);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  // Speech needs no more than the medium sinc converter; the best one costs
  // several times as much for no audible difference.
  if (api->Simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return {};
  // The converter reports how many frames it really made, which can be fewer than the space
  // offered; the unused tail must not become sound.
  std::vector<std::int16_t> result(static_cast<std::size_t>(data.output_frames_gen));
  api->ToShort(out.data(), result.data(), static_cast<int>(result.size()));
  return result;
}

// With two channels, {5, 9} becomes {5, 5, 9, 9}. A count of 1 or less returns the samples as they
// are.
std::vector<std::int16_t> DuplicateChannels(const std::vector<std::int16_t>& samples, std::int32_t channels) {
  if (channels <= 1) return samples;
  std::vector<std::int16_t> out(samples.size() * static_cast<std::size_t>(channels));
  std::size_t k = 0;
  for (const std::int16_t s : samples) {
    for (std::int32_t c = 0; c < channels; ++c) out[k++] = s;
  }
  return out;
}

namespace {
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
}  // namespace

// The RIFF size leaves out the first 8 bytes of the 44, hence the 36. For 1000 stereo frames at
// 22050 Hz the data is 4000 bytes, the RIFF size 4036, the byte rate 88200 and the block 4 bytes.
void MakeWavHeader(std::uint8_t h[kWavHeaderSize], std::uint32_t frames, std::int32_t rate, std::int32_t channels) {
  const auto ch = static_cast<std::uint32_t>(channels);
  const std::uint32_t dataBytes = frames * ch * 2;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, dataBytes + 36);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, ch);
  Put32(h + 24, static_cast<std::uint32_t>(rate));
  Put32(h + 28, static_cast<std::uint32_t>(rate) * ch * 2);
  Put16(h + 32, ch * 2);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

}  // namespace media
