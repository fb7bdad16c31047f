#include "media_sound.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace media {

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
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(sampleRate * channels * 2 / 10);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  int code = 0;
  pa_simple* simple = pa_simple_new(nullptr, "Velloquintarium", PA_STREAM_PLAYBACK, nullptr, streamName.c_str(), &spec,
                                    nullptr, &attr, &code);
  if (simple == nullptr) {
    if (error != nullptr) *error = pa_strerror(code);
    return nullptr;
  }
  std::unique_ptr<SoundOutput> out(new SoundOutput());
  out->stream_ = new Stream{simple};
  out->rate_ = sampleRate;
  out->channels_ = channels;
  return out;
}

SoundOutput::~SoundOutput() {
  if (stream_ != nullptr) {
    pa_simple_free(stream_->simple);
    delete stream_;
  }
}

bool SoundOutput::Write(const std::int16_t* samples, std::size_t frames) {
  int code = 0;
  if (pa_simple_write(stream_->simple, samples, frames * static_cast<std::size_t>(channels_) * 2, &code) < 0) {
    return false;
  }
  written_ += static_cast<std::int64_t>(frames);
  return true;
}

std::int64_t SoundOutput::PlayedFrames() {
  int code = 0;
  const pa_usec_t latency = pa_simple_get_latency(stream_->simple, &code);
  if (latency == static_cast<pa_usec_t>(-1)) return 0;
  const auto waiting = static_cast<std::int64_t>(latency * static_cast<pa_usec_t>(rate_) / 1000000);
  return waiting >= written_ ? 0 : written_ - waiting;
}

bool SoundOutput::Drain() {
  int code = 0;
  return pa_simple_drain(stream_->simple, &code) >= 0;
}

void SoundOutput::Flush() {
  int code = 0;
  pa_simple_flush(stream_->simple, &code);
}

}  // namespace media
