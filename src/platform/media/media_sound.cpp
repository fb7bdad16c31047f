/*
 * Plays 16-bit samples through PulseAudio's simple interface, which is loaded on first use. Open
 * loads the client, connects a stream and returns the object that owns it. Write then adds to a
 * count of frames, from which PlayedFrames subtracts the server's latency to find the position.
 * The other methods use the loaded table without checking it, which holds because an object exists
 * only after Open has loaded it.
 */
#include "media_sound.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <string>

#include "win_late_library.h"

namespace media {

namespace {

// The sound server's client, loaded when the first sound is played.
struct PulseApi {
  decltype(&pa_simple_new) New = nullptr;
  decltype(&pa_simple_free) Free = nullptr;
  decltype(&pa_simple_write) Write = nullptr;
  decltype(&pa_simple_get_latency) Latency = nullptr;
  decltype(&pa_simple_drain) Drain = nullptr;
  decltype(&pa_simple_flush) Flush = nullptr;
  decltype(&pa_strerror) StrError = nullptr;
  std::string error;
};

// Null (with the reason in `error`) when the library cannot be loaded.
const PulseApi* Pulse(std::string* error) {
  // pa_strerror is libpulse's, found through libpulse-simple's own needs.
  static const PulseApi api = [] {
    PulseApi a;
    // The load is tried once for the whole process. Its error text is kept in the table, so later
    // calls can report the same reason.
    if (!win::LoadLateApi("libpulse-simple.so.0", &a.error, win::LateEntry{"pa_simple_new", &a.New},
                          win::LateEntry{"pa_simple_free", &a.Free}, win::LateEntry{"pa_simple_write", &a.Write},
                          win::LateEntry{"pa_simple_get_latency", &a.Latency},
                          win::LateEntry{"pa_simple_drain", &a.Drain}, win::LateEntry{"pa_simple_flush", &a.Flush},
                          win::LateEntry{"pa_strerror", &a.StrError}))
      a.New = nullptr;
    return a;
  }();
  if (api.New == nullptr) {
    if (error != nullptr) *error = api.error;
    return nullptr;
  }
  return &api;
}

}  // namespace

struct SoundOutput::Stream {
  pa_simple* simple = nullptr;
};

std::unique_ptr<SoundOutput> SoundOutput::Open(std::int32_t sampleRate, std::int32_t channels,
                                               const std::string& streamName, std::string* error) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = static_cast<std::uint32_t>(sampleRate);
  spec.channels = static_cast<std::uint8_t>(channels);
  // A short target buffer keeps the played position close to what is heard,
  // so word marks follow the voice.
  pa_buffer_attr attr{};
  // The value -1 leaves a setting to the server's default. Only tlength is chosen here: a tenth of
  // a second in bytes, so 44100 Hz stereo gives 44100 * 2 * 2 / 10 = 17640.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(sampleRate * channels * 2 / 10);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const PulseApi* pulse = Pulse(error);
  if (pulse == nullptr) return nullptr;
  int code = 0;
  pa_simple* simple = pulse->New(nullptr, "Velloquintarium", PA_STREAM_PLAYBACK, nullptr, streamName.c_str(), &spec,
                                 nullptr, &attr, &code);
  if (simple == nullptr) {
    if (error != nullptr) *error = pulse->StrError(code);
    return nullptr;
  }
  std::unique_ptr<SoundOutput> out(new SoundOutput());
  out->stream_ = new Stream{simple};
  out->rate_ = sampleRate;
  out->channels_ = channels;
  return out;
}

// Does not wait for sound still queued; a caller that wants the end heard must call Drain first.
SoundOutput::~SoundOutput() {
  if (stream_ != nullptr) {
    Pulse(nullptr)->Free(stream_->simple);
    delete stream_;
  }
}

bool SoundOutput::Write(const std::int16_t* samples, std::size_t frames) {
  int code = 0;
  // The server counts bytes, so 100 stereo frames are 400. Only a successful write is added to
  // written_, which keeps PlayedFrames from counting sound that was never handed over.
  if (Pulse(nullptr)->Write(stream_->simple, samples, frames * static_cast<std::size_t>(channels_) * 2, &code) < 0) {
    return false;
  }
  written_ += static_cast<std::int64_t>(frames);
  return true;
}

// Turns the latency from microseconds into frames: 50000 at 44100 Hz is 2205, so with 10000
// written the position is 7795. The latency can exceed what was written, as at the start, and then
// the position is 0 rather than negative; it is also 0 when the server gives no latency.
std::int64_t SoundOutput::PlayedFrames() {
  int code = 0;
  const pa_usec_t latency = Pulse(nullptr)->Latency(stream_->simple, &code);
  if (latency == static_cast<pa_usec_t>(-1)) return 0;
  const auto waiting = static_cast<std::int64_t>(latency * static_cast<pa_usec_t>(rate_) / 1000000);
  return waiting >= written_ ? 0 : written_ - waiting;
}

bool SoundOutput::Drain() {
  int code = 0;
  return Pulse(nullptr)->Drain(stream_->simple, &code) >= 0;
}

void SoundOutput::Flush() {
  int code = 0;
  Pulse(nullptr)->Flush(stream_->simple, &code);
}

}  // namespace media
