// Plays a sound on the sound server without the caller waiting, once or
// looped until stopped: the stand-in for playing a sound by file name (the
// caller reads the file). Without a sound server it plays nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace media {

// 16-bit samples, interleaved.
struct WaveSound {
  std::int32_t rate = 0;
  std::int32_t channels = 0;
  std::vector<std::int16_t> samples;
};

class WavePlayer {
 public:
  WavePlayer() = default;
  ~WavePlayer() { Stop(); }
  WavePlayer(const WavePlayer&) = delete;
  WavePlayer& operator=(const WavePlayer&) = delete;

  // Stops what plays and starts the sound on a thread of its own; false for
  // a sound without samples, one or two channels or a rate of 1000..192000.
  bool Play(std::shared_ptr<const WaveSound> sound, bool loop);
  // Stops at once, throwing away what is not yet heard.
  void Stop();
  bool Playing() const { return playing_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> playing_{false};
};

}  // namespace media
