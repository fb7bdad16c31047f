// Sound playback on the sound server: one stream of 16-bit samples that the
// caller writes in pieces and that tells how far playback has got. Without
// a server the stream cannot open, and callers fall back to silence.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace media {

class SoundOutput {
 public:
  // Opens a playback stream; null (with the server's reason in error) when
  // there is no sound server to play on.
  static std::unique_ptr<SoundOutput> Open(std::int32_t sampleRate, std::int32_t channels,
                                           const std::string& streamName, std::string* error);
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Blocks while the server's buffer is full; false when the stream broke.
  bool Write(const std::int16_t* samples, std::size_t frames);
  // Frames that have left the speakers: written less what still waits in
  // the server's buffers.
  std::int64_t PlayedFrames();
  std::int64_t WrittenFrames() const { return written_; }
  // Waits until everything written has been played.
  bool Drain();
  // Throws away everything not yet played.
  void Flush();

 private:
  SoundOutput() = default;
  struct Stream;
  Stream* stream_ = nullptr;
  std::int32_t rate_ = 0;
  std::int32_t channels_ = 1;
  std::int64_t written_ = 0;
};

}  // namespace media
