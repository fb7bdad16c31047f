// Speaking aloud: the engine's samples go to the sound server, and each word
// is reported when playback reaches it, the end after the last sample. With
// no sound server the speech runs silent at the voice's own pace and every
// event still comes; the program is told once.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "speech_engine.h"
#include "speech_queue.h"

namespace speech {

// The text the program is given, once per process, when speech is silent.
inline constexpr const char* kSilentNotice = "No sound output: speech is silent";

// Receives that text on the owner's thread (the program shows and logs it).
// Without a handler the text goes to the standard error stream.
void SetNoticeHandler(std::function<void(const std::string&)> handler);
// Tests: allows the notice again.
void ResetNoticeForTests();

class Speaker {
 public:
  // Events are posted to owner and run when its thread pumps.
  explicit Speaker(std::shared_ptr<OwnerQueue> owner);
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Starts one utterance, after stopping one still running. onWord gets the
  // UTF-16 offset of each word in the job's text; onEnd runs once per
  // utterance, also after Stop; onStart, when given, when the first samples
  // go out.
  void Start(SpeechJob job, std::function<void(std::int32_t)> onWord, std::function<void()> onEnd,
             std::function<void()> onStart = {});
  // Ends the running utterance at once; what is not played is thrown away.
  void Stop();
  // The rate (driver scale) of the running and later utterances.
  void SetRate(std::int32_t rate) { rate_.store(rate, std::memory_order_relaxed); }
  // The level of the running utterance, in percent of the level it was
  // synthesised at (a volume moved while speaking); each Start resets it to
  // 100.
  void SetGain(std::int32_t percent) { gain_.store(percent, std::memory_order_relaxed); }
  // False when the last utterance had to run silent.
  bool HadSound() const { return hadSound_.load(); }

 private:
  void Run(SpeechJob job, std::function<void(std::int32_t)> onWord, std::function<void()> onEnd,
           std::function<void()> onStart);

  std::shared_ptr<OwnerQueue> owner_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int32_t> rate_{0};
  std::atomic<std::int32_t> gain_{100};
  std::atomic<bool> hadSound_{true};
};

}  // namespace speech
