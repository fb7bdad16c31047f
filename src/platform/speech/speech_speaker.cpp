#include "speech_speaker.h"

#include <chrono>
#include <cstdio>
#include <deque>

#include "media_sound.h"

namespace speech {

namespace {

std::mutex g_noticeMutex;
std::function<void(const std::string&)> g_notice;
std::atomic<bool> g_noticeGiven{false};

// Pieces of 10 ms: the played position is checked between them, so a word
// is reported within about that much of being heard.
constexpr std::size_t kPieceFrames = kEngineRate / 100;

}  // namespace

void SetNoticeHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(g_noticeMutex);
  g_notice = std::move(handler);
}

void ResetNoticeForTests() {
  g_noticeGiven = false;
}

Speaker::Speaker(std::shared_ptr<OwnerQueue> owner) : owner_(std::move(owner)) {}

Speaker::~Speaker() {
  Stop();
}

void Speaker::Start(SpeechJob job, std::function<void(std::int32_t)> onWord, std::function<void()> onEnd,
                    std::function<void()> onStart) {
  Stop();
  stop_ = false;
  rate_.store(job.rate, std::memory_order_relaxed);
  gain_.store(100, std::memory_order_relaxed);
  thread_ = std::thread(&Speaker::Run, this, std::move(job), std::move(onWord), std::move(onEnd), std::move(onStart));
}

void Speaker::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void Speaker::Run(SpeechJob job, std::function<void(std::int32_t)> onWord, std::function<void()> onEnd,
                  std::function<void()> onStart) {
  std::string error;
  std::unique_ptr<media::SoundOutput> out = media::SoundOutput::Open(kEngineRate, 1, "speech", &error);
  hadSound_ = out != nullptr;
  if (out == nullptr && !g_noticeGiven.exchange(true)) {
    std::function<void(const std::string&)> notice;
    {
      std::lock_guard lock(g_noticeMutex);
      notice = g_notice;
    }
    owner_->Post([notice] {
      if (notice) {
        notice(kSilentNotice);
      } else {
        std::fprintf(stderr, "%s\n", kSilentNotice);
      }
    });
  }

  std::deque<WordMark> pending;
  std::vector<std::int16_t> scaled;
  std::int64_t written = 0;
  const auto start = std::chrono::steady_clock::now();
  auto played = [&]() -> std::int64_t {
    if (out != nullptr) return out->PlayedFrames();
    // Silent: the voice's pace is one engine frame per 1/22050 s.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto frames = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kEngineRate / 1000000;
    return std::min<std::int64_t>(frames, written);
  };
  auto release = [&](std::int64_t upTo) {
    // A word counts as reached once its first piece has been played: before
    // the server starts playing, its reported position creeps a few frames
    // ahead of what is heard.
    while (!pending.empty() && pending.front().frame + static_cast<std::int64_t>(kPieceFrames) <= upTo) {
      const std::int32_t offset = pending.front().offset;
      pending.pop_front();
      if (onWord) owner_->Post([onWord, offset] { onWord(offset); });
    }
  };
  auto wait = [&](std::int64_t frames) {
    // Blocks until playback reaches frames, releasing words on the way. The
    // server's reported latency may stay a little above zero after the last
    // sample, so the wait ends half a second after the audio is due anyway.
    const std::int64_t ahead = std::max<std::int64_t>(0, frames - played());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead * 1000 / kEngineRate + 500);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      const std::int64_t now = played();
      release(now);
      if (now >= frames) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  Synthesize(
      job,
      [&](const std::int16_t* samples, std::size_t count, const std::vector<WordMark>& words) {
        pending.insert(pending.end(), words.begin(), words.end());
        if (onStart && written == 0 && count > 0) owner_->Post(onStart);
        for (std::size_t at = 0; at < count && !stop_; at += kPieceFrames) {
          const std::size_t n = std::min(kPieceFrames, count - at);
          if (out != nullptr) {
            const std::int16_t* piece = samples + at;
            const std::int32_t gain = gain_.load(std::memory_order_relaxed);
            if (gain != 100) {
              scaled.resize(n);
              for (std::size_t i = 0; i < n; ++i)
                scaled[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(piece[i] * gain / 100, -32768, 32767));
              piece = scaled.data();
            }
            if (!out->Write(piece, n)) {
              // The server went away mid-utterance: the rest runs silent.
              out.reset();
            }
          }
          written += static_cast<std::int64_t>(n);
          if (out == nullptr) {
            // Keep no more than 50 ms ahead of the pace.
            wait(written - kEngineRate / 20);
          } else {
            release(played());
          }
        }
        return !stop_.load();
      },
      &error, &rate_);

  if (!stop_) {
    wait(written);
    if (out != nullptr && !stop_) out->Drain();
    release(written + kEngineRate);
  } else if (out != nullptr) {
    out->Flush();
  }
  if (onEnd) owner_->Post(onEnd);
}

}  // namespace speech
