// Helpers of the audio export tests: WAV files of known samples, and a
// stand-in speech worker whose pieces finish when and how the test says.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "XELWav.h"
#include "XEL_AudioThread.h"
#include "media_resample.h"
#include "win_file.h"
#include "win_text.h"

namespace audio_test {

// A 16-bit PCM WAV file of frames x channels samples, each sample = value.
inline void WriteWav(const std::string& path, std::int32_t rate, std::int32_t channels, std::uint32_t frames,
                     std::int16_t value) {
  std::uint8_t header[media::kWavHeaderSize];
  media::MakeWavHeader(header, frames, rate, channels);
  std::vector<std::int16_t> samples(std::size_t{frames} * static_cast<std::size_t>(channels), value);
  auto& fs = win::Files();
  const win::FileHandle h = fs.Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  fs.Write(h, header, sizeof header);
  fs.Write(h, samples.data(), static_cast<std::int64_t>(samples.size() * 2));
  fs.Close(h);
}

struct WavInfo {
  bool ok = false;
  std::int32_t rate = 0;
  std::int32_t channels = 0;
  std::int32_t blockAlign = 0;
  std::vector<std::int16_t> samples;
};

inline WavInfo ReadWav(const std::string& path) {
  WavInfo info;
  XELWav wav;
  wav.Handle = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  if (wav.Handle == win::INVALID_HANDLE_VALUE || wav.ReadHeader() != 0) return info;
  info.ok = true;
  info.rate = wav.SampleRate;
  info.channels = wav.Stereo ? 2 : 1;
  info.blockAlign = wav.BlockAlign;
  info.samples.resize(std::size_t{wav.FrameCount} * static_cast<std::size_t>(info.channels));
  if (wav.FrameCount > 0 && wav.ReadFrames(info.samples.data(), 0, wav.FrameCount) != 0) info.ok = false;
  return info;
}

// How the stand-in workers behave, shared by all of them.
struct FakeControl {
  std::mutex mutex;
  std::condition_variable cond;
  // Pieces allowed to finish; with holdAll clear every piece finishes at once.
  bool holdAll = false;
  std::set<std::int32_t> released;
  // Pieces that fail (reply 7 with result 1) every time, or the first n times.
  std::map<std::int32_t, std::int32_t> failTimes;
  // Pieces whose worker reports an engine failure (code 4) once.
  std::set<std::int32_t> engineFailure;
  // Pieces that never answer the first time.
  std::set<std::int32_t> hangOnce;
  // What each piece finished with (in finishing order) and what was spoken.
  std::vector<std::int32_t> finished;
  std::map<std::int32_t, std::u16string> texts;
  std::map<std::int32_t, std::int32_t> attempts;
  std::int32_t rate = 8000;
  std::uint32_t frames = 100;

  void Release(std::int32_t piece) {
    std::lock_guard lock(mutex);
    released.insert(piece);
    cond.notify_all();
  }
  std::size_t FinishedCount() {
    std::lock_guard lock(mutex);
    return finished.size();
  }
};

// Answers the SAPI 5 commands: open (remembers path and job), speak (keeps
// the text), finish (writes piece + 1 as every sample, then replies 7).
class FakeWorker : public XELAudioWorker {
 public:
  explicit FakeWorker(FakeControl& control) : control_(control), thread_([this] { Execute(); }) {}
  ~FakeWorker() override {
    run = 0;
    {
      std::lock_guard lock(control_.mutex);
      control_.cond.notify_all();
    }
    thread_.join();
  }

 private:
  void Reply(std::int32_t code, std::int32_t result) {
    XELOptTiny list;
    list.Resize(2);
    list[0].Id = static_cast<std::uint32_t>(job_);
    list[1].Id = static_cast<std::uint32_t>(result);
    output.Post(code, list);
  }
  void Execute() {
    while (run.load() != 0) {
      XELChannelNode* node = input.Peek();
      if (node == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      XELOptTiny items;
      if (node->Payload() != nullptr) items.Parse(node->Payload(), node->PayloadSize());
      const std::int32_t code = node->Command();
      node->MarkConsumed();
      if (code == kAudioOpenSAPI5) {
        path_ = win::Utf16ToUtf8(items[1].GetWideString());
        job_ = static_cast<std::int32_t>(items[3].Id);
        Reply(5, 0);
      } else if (code == kAudioSpeakSAPI5) {
        std::lock_guard lock(control_.mutex);
        control_.texts[job_] = items[0].GetWideString();
      } else if (code == kAudioFinishSAPI5) {
        Finish();
      }
    }
    running = 0;
  }
  void Finish() {
    std::unique_lock lock(control_.mutex);
    const std::int32_t attempt = control_.attempts[job_]++;
    if (control_.hangOnce.count(job_) != 0 && attempt == 0) return;  // never answers
    if (control_.engineFailure.erase(job_) != 0) {
      lock.unlock();
      output.Post(kAudioEngineFailure, nullptr, 0);
      return;
    }
    // A stopped worker is told only by its flag: look at it now and then.
    while (!control_.cond.wait_for(lock, std::chrono::milliseconds(5), [this] {
      return run.load() == 0 || !control_.holdAll || control_.released.count(job_) != 0;
    })) {
    }
    if (run.load() == 0) return;
    auto fail = control_.failTimes.find(job_);
    if (fail != control_.failTimes.end() && (fail->second < 0 || attempt < fail->second)) {
      lock.unlock();
      Reply(7, 1);
      return;
    }
    control_.finished.push_back(job_);
    const std::int32_t rate = control_.rate;
    const std::uint32_t frames = control_.frames;
    lock.unlock();
    WriteWav(path_, rate, 1, frames, static_cast<std::int16_t>(job_ + 1));
    Reply(6, 0);
    Reply(7, 0);
  }

  FakeControl& control_;
  std::string path_;
  std::int32_t job_ = -1;
  std::thread thread_;
};

}  // namespace audio_test
