/*
 * Offers espeak-ng through SAPI 4 shaped objects. A registry names the engine and its module, a
 * factory makes a mode enumerator over the voices, and selecting a mode gives an engine object
 * bound to one voice and one destination. That object needs Register before TextData, which either
 * plays the text on a speaking thread or writes it to the WAV file before returning; both report
 * to the sink through the registered queue. EngineEnumerator joins the modes of the engines it can
 * open.
 */
#include "speech_sapi4.h"

#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "speech_engine.h"
#include "speech_file.h"
#include "speech_speaker.h"
#include "win_text.h"

namespace speech::sapi4 {

namespace {

ModeId ModeIdOf(std::size_t voice) {
  // A fixed prefix and the voice's place in the engine's list.
  ModeId id = {0x58, 0x45, 0x4C, 0x34, 0x65, 0x73, 0x70, 0x6B, 0, 0, 0, 0, 0, 0, 0, 0};
  // Low byte first: voice 258 ends in 2, 1, 0, 0. The id holds a place, not a name, so it stays
  // good only while the order of the engine's list does.
  for (int i = 0; i < 4; ++i) id[12 + i] = static_cast<std::uint8_t>(voice >> (8 * i));
  return id;
}

// espeak-ng as a SAPI 4 engine: speed in words a minute (80..450), pitch on
// the engine's 0..100 scale, volume in both 16-bit halves; real time is kept
// as given (100 is the engine's own pace).
class EspeakCentral : public Central {
 public:
  EspeakCentral(std::string voice, Destination destination)
      : voice_(std::move(voice)), destination_(std::move(destination)) {}
  ~EspeakCentral() override {
    if (speaker_) speaker_->Stop();
  }

  void Register(NotifySink* sink, std::shared_ptr<OwnerQueue> queue) override {
    *alive_ = sink;
    queue_ = std::move(queue);
    speaker_ = std::make_unique<Speaker>(queue_);
  }
  void UnRegister() override {
    // Joins the speaking thread first, so its end event is already queued when the slot is
    // emptied; events still waiting then do nothing when they run.
    if (speaker_) speaker_->Stop();
    *alive_ = nullptr;
  }

  bool TextData(const std::u16string& text) override {
    if (!queue_) return false;
    SpeechJob job;
    job.text = text;
    job.voice = voice_;
    // Only the high half counts: 0xFFFFFFFF gives 65535 * 100 / 65535 = 100, and 0x80000000 gives
    // 32768 * 100 / 65535, cut to 50.
    job.volume = static_cast<std::int32_t>((volume_ >> 16) * 100 / 65535);
    // Speed and pitch go straight to the engine's own scales.
    job.wordsPerMinute = static_cast<std::int32_t>(speed_);
    job.enginePitch = pitch_;
    std::shared_ptr<NotifySink*> sink = alive_;
    // Offsets count UTF-16 units and the sink wants bytes: a word at unit 6 is reported at 12.
    auto word = [sink](std::int32_t offset) {
      if (*sink != nullptr) (*sink)->WordPosition(0, static_cast<std::uint32_t>(offset) * 2);
    };
    auto stop = [sink] {
      if (*sink != nullptr) (*sink)->AudioStop();
    };
    auto start = [sink] {
      if (*sink != nullptr) (*sink)->AudioStart();
    };
    if (destination_.wavPath.empty()) {
      speaker_->SetRate(0);
      // Returns while the text is still being spoken; a further TextData cuts it off, because
      // Start ends a running utterance first.
      speaker_->Start(std::move(job), word, stop, start);
      return true;
    }
    std::vector<WordMark> words;
    std::string error;
    // A file that could not be written is reported by the result alone.
    if (!files_.Speak(job, destination_.wavPath, FileFormat{kEngineRate, 1, pieces_ > 0}, &words, &error)) return false;
    // Counted only after a success: while it is 0 the next piece makes a new file, afterwards
    // pieces are appended.
    ++pieces_;
    // The piece is already written here, so the events keep their order but not the pace of
    // speech.
    queue_->Post(start);
    for (const WordMark& w : words) queue_->Post([word, offset = w.offset] { word(offset); });
    queue_->Post(stop);
    return true;
  }
  void AudioReset() override {
    // The stopped utterance still posts its end, so AudioStop follows once the queue is run.
    if (speaker_) speaker_->Stop();
  }
  bool Flush() override {
    if (destination_.wavPath.empty() || pieces_ > 0) return true;
    // Nothing was spoken: the file still becomes a complete, empty one.
    SpeechJob empty;
    std::string error;
    return files_.Speak(empty, destination_.wavPath, FileFormat{kEngineRate, 1, false}, nullptr, &error);
  }
  bool VolumeSet(std::uint32_t volume) override {
    volume_ = volume;
    return true;
  }
  bool VolumeGet(std::uint32_t* volume) override {
    *volume = volume_;
    return true;
  }
  bool SpeedSet(std::uint32_t speed) override {
    // Out of range is clamped, not refused: 1000 is kept, and read back, as 450.
    speed_ = std::clamp<std::uint32_t>(speed, 80, 450);
    return true;
  }
  bool SpeedGet(std::uint32_t* speed) override {
    *speed = speed_;
    return true;
  }
  bool PitchSet(std::uint16_t pitch) override {
    pitch_ = std::min<std::uint16_t>(pitch, 100);
    return true;
  }
  bool PitchGet(std::uint16_t* pitch) override {
    *pitch = pitch_;
    return true;
  }
  bool RealTimeSet(std::uint32_t realTime) override {
    realTime_ = std::clamp<std::uint32_t>(realTime, 50, 200);
    return true;
  }
  bool RealTimeGet(std::uint32_t* realTime) override {
    *realTime = realTime_;
    return true;
  }

 private:
  std::string voice_;
  Destination destination_;
  std::shared_ptr<OwnerQueue> queue_;
  std::unique_ptr<Speaker> speaker_;
  FileSpeaker files_;
  std::uint32_t pieces_ = 0;
  // The sink's slot, shared with queued events so that they can run after this object is gone.
  // UnRegister empties it and must come before the sink's end.
  std::shared_ptr<NotifySink*> alive_ = std::make_shared<NotifySink*>(nullptr);
  std::uint32_t volume_ = 0xFFFFFFFFu;
  std::uint32_t speed_ = 175;
  std::uint16_t pitch_ = 50;
  std::uint32_t realTime_ = 100;
};

class EspeakModes : public ModeEnum {
 public:
  bool Next(ModeInfo* mode) override {
    const std::vector<VoiceInfo>& voices = Voices();
    if (next_ >= voices.size()) return false;
    const VoiceInfo& v = voices[next_];
    mode->modeName = win::Utf8ToUtf16(v.name);
    mode->speaker = u"espeak-ng";
    // The voice list has 1 for male and 2 for female, ModeInfo the reverse, so the two are
    // swapped; other values become 0.
    mode->gender = v.gender == 2 ? 1 : v.gender == 1 ? 2 : 0;
    // The text is read as hexadecimal: "0409" gives 0x0409, which is 1033.
    mode->language = static_cast<std::uint16_t>(std::strtoul(LanguageIdText(v.language).c_str(), nullptr, 16));
    mode->modeId = ModeIdOf(next_);
    // A name of 261 units leaves room for a terminator in the field, one of 262 does not.
    mode->nameTerminated = mode->modeName.size() < 262;
    ++next_;
    return true;
  }
  std::unique_ptr<Central> Select(const ModeId& modeId, const Destination& destination) override {
    const std::vector<VoiceInfo>& voices = Voices();
    for (std::size_t i = 0; i < voices.size(); ++i) {
      if (ModeIdOf(i) == modeId) return std::make_unique<EspeakCentral>(voices[i].name, destination);
    }
    return nullptr;
  }

 private:
  std::size_t next_ = 0;
};

class EspeakFactory : public ClassFactory {
 public:
  std::unique_ptr<ModeEnum> CreateInstance() override {
    if (Voices().empty()) return nullptr;
    return std::make_unique<EspeakModes>();
  }
};

// The module espeak-ng lives in: the engine's file on disk.
std::u16string EspeakModulePath() {
  Dl_info info{};
  if (EngineCode() != nullptr && dladdr(EngineCode(), &info) != 0 && info.dli_fname != nullptr) {
    return win::Utf8ToUtf16(info.dli_fname);
  }
  return {};
}

class SystemRegistry : public Registry {
 public:
  bool EngineValues(std::vector<std::pair<std::u16string, std::string>>* values) override {
    values->clear();
    values->emplace_back(u"espeak-ng", kEspeakClassId);
    return true;
  }
  bool InprocServer(const std::string& classIdText, std::u16string* modulePath) override {
    if (classIdText != kEspeakClassId) return false;
    *modulePath = EspeakModulePath();
    return true;
  }
  std::shared_ptr<ClassFactory> GetClassObject(const std::u16string& modulePath,
                                               const std::string& classIdText) override {
    struct stat st {};
    // The path must be the very text InprocServer gave and name a regular file, links followed;
    // the empty path of a module that was not found fails at stat.
    if (classIdText != kEspeakClassId || modulePath != EspeakModulePath() ||
        ::stat(win::Utf16ToUtf8(modulePath).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return nullptr;
    }
    return std::make_shared<EspeakFactory>();
  }
};

// Not owned: an installed registry must outlive its use. Null selects the system's.
std::atomic<Registry*> g_registry{nullptr};

// Every mode of every engine, each selected through its own engine.
class AllModes : public ModeEnum {
 public:
  explicit AllModes(std::vector<std::unique_ptr<ModeEnum>> engines) : engines_(std::move(engines)) {}
  bool Next(ModeInfo* mode) override {
    while (current_ < engines_.size()) {
      if (engines_[current_]->Next(mode)) {
        // Select searches this list, so it finds only modes that Next has handed out; with equal
        // ids the one listed first wins.
        owners_.emplace_back(mode->modeId, current_);
        return true;
      }
      // A finished engine stays in engines_, since Select still needs it.
      ++current_;
    }
    return false;
  }
  std::unique_ptr<Central> Select(const ModeId& modeId, const Destination& destination) override {
    if (!destination.wavPath.empty()) return nullptr;
    for (const auto& [id, engine] : owners_) {
      if (id == modeId) return engines_[engine]->Select(modeId, destination);
    }
    return nullptr;
  }

 private:
  std::vector<std::unique_ptr<ModeEnum>> engines_;
  std::vector<std::pair<ModeId, std::size_t>> owners_;
  std::size_t current_ = 0;
};

}  // namespace

Registry& EngineRegistry() {
  static SystemRegistry system;
  Registry* installed = g_registry.load();
  return installed != nullptr ? *installed : system;
}

void SetEngineRegistry(Registry* registry) {
  g_registry = registry;
}

std::unique_ptr<ModeEnum> EngineEnumerator() {
  Registry& registry = EngineRegistry();
  std::vector<std::pair<std::u16string, std::string>> values;
  if (!registry.EngineValues(&values)) return nullptr;
  std::vector<std::unique_ptr<ModeEnum>> engines;
  for (const auto& [name, classId] : values) {
    std::u16string path;
    if (!registry.InprocServer(classId, &path)) continue;
    std::shared_ptr<ClassFactory> factory = registry.GetClassObject(path, classId);
    // The enumerator route has no watchdog: it is the one the user picks
    // when the own walk does not suit, with engines known to behave.
    if (factory) {
      // An engine that fails any step is left out and the rest go on. This hold on the factory
      // ends with the round, so an enumerator must not rely on it.
      if (auto modes = factory->CreateInstance()) engines.push_back(std::move(modes));
    }
  }
  if (engines.empty()) return nullptr;
  return std::make_unique<AllModes>(std::move(engines));
}

}  // namespace speech::sapi4
