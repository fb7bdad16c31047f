/*
 * Plays one sound at a time on a worker thread, which opens its own output and watches stop_
 * between short pieces.
 */
#include "media_wave_player.h"

#include <algorithm>

#include "media_sound.h"

namespace media {

bool WavePlayer::Play(std::shared_ptr<const WaveSound> sound, bool loop) {
  Stop();
  if (sound == nullptr || sound->channels < 1 || sound->channels > 2 || sound->rate < 1000 || sound->rate > 192000 ||
      sound->samples.size() < static_cast<std::size_t>(sound->channels))
    return false;
  // Cleared only after Stop has joined the old thread, which would otherwise miss its signal. The
  // new thread holds its own share of the sound, so the caller may let go of it.
  stop_ = false;
  playing_ = true;
  thread_ = std::thread([this, sound, loop] {
    std::unique_ptr<SoundOutput> out = SoundOutput::Open(sound->rate, sound->channels, "Alarm", nullptr);
    // Pieces of 50 ms, so that a stop is taken at once.
    const auto channels = static_cast<std::size_t>(sound->channels);
    // At 44100 Hz a piece is 2205 frames; the last one is shortened to what remains.
    const std::size_t piece = static_cast<std::size_t>(std::max(sound->rate / 20, 1));
    const std::size_t frames = sound->samples.size() / channels;
    if (out != nullptr) {
      do {
        for (std::size_t f = 0; f < frames && !stop_; f += piece)
          if (!out->Write(sound->samples.data() + f * channels, std::min(piece, frames - f))) stop_ = true;
      } while (loop && !stop_);
      if (stop_)
        out->Flush();
      else
        out->Drain();
    }
    playing_ = false;
  });
  return true;
}

void WavePlayer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  playing_ = false;
}

}  // namespace media
