/*
 * Finds speech voices, opens one at a time and speaks a queue of words through it, reporting back
 * which word is being spoken. Init fills the engine and voice lists; Open picks a voice by its
 * mode name and obtains the central object that the parameter, speaking and closing calls work on.
 * Speak joins the queued words into one text and records each word's byte offset, which
 * WordPosition later uses to turn an engine offset back into a source position. The speaking flag
 * ties it together: Speak sets it, AudioStop clears it, and WaitDone pumps notifications until it
 * falls.
 */
#include "XELSAPI4.h"

#include <condition_variable>
#include <thread>

#include "XELStringUtils.h"
#include "win_text.h"

// Forwards the engine's notifications to the driver. Of a word notification only the byte offset
// is passed on, since that alone is matched against the queue.
class XELSAPI4::Sink : public speech::sapi4::NotifySink {
 public:
  explicit Sink(XELSAPI4& driver) : driver_(driver) {}
  void AudioStart() override { driver_.AudioStart(); }
  void AudioStop() override { driver_.AudioStop(); }
  void WordPosition(std::uint64_t, std::uint32_t byteOffset) override { driver_.WordPosition(byteOffset); }

 private:
  XELSAPI4& driver_;
};

namespace {

XELWideString Wide(std::u16string_view text) {
  // Mode records are fixed fields: their strings end at the first NUL.
  return XELWideString(text.substr(0, text.find(u'\0')));
}

}  // namespace

XELSAPI4::XELSAPI4() : sink(std::make_unique<Sink>(*this)), owner(speech::OwnerQueue::Current()) {}

XELSAPI4::~XELSAPI4() {
  Clear();
}

// The engine is closed first, which waits for a running utterance. Voices go before engines
// because each voice holds a plain pointer to its engine.
void XELSAPI4::Clear() {
  CloseEngine();
  voices.Clear();
  while (engines.last != nullptr) delete engines.last;
  ClearQueue();
}

void XELSAPI4::ClearQueue() {
  queue.Clear();
}

XELSAPI4_Word& XELSAPI4::AddWord(const XELWideString& wordText, std::int64_t position) {
  auto& word = queue.Append();
  word.text = wordText;
  word.position = position;
  return word;
}

// The message is built before the deletion because it reads the engine's fields. The engine is
// dropped even when no OnError is set, and the caller must not use the pointer afterwards.
void XELSAPI4::ReportAndDrop(XELSAPI4_Engine* engine) {
  if (OnError) {
    const std::string name = XELWideString::ToAnsiString(engine->valueName);
    OnError("Fail initialize SAPI4 speech engine: " + name + " - " + XELWideString::ToAnsiString(engine->dllPath) +
            ". Recommended to delete registry key for disabling it: \"HKEY_LOCAL_MACHINE" + kEngineKey + "\\" + name +
            "\"");
  }
  for (XELSAPI4_Voice* v = voices.first; v != nullptr;) {
    // Deleting a voice detaches it from the list, so its successor is fetched first.
    XELSAPI4_Voice* next = v->next;
    if (v->engine == engine) delete v;
    v = next;
  }
  delete engine;
}

// A mode whose name is not terminated is skipped and uses up no index, so indexes stay consecutive
// over all engines of one Init. The mode id is kept only for a voice with an engine; Open finds
// the others again by name.
void XELSAPI4::AddMode(XELSAPI4_Engine* engine, const speech::sapi4::ModeInfo& mode, std::int32_t* count) {
  if (!mode.nameTerminated) return;
  auto& voice = voices.Append();
  voice.engine = engine;
  voice.index = (*count)++;
  voice.modeName = Wide(mode.modeName);
  voice.speakerName = Wide(mode.speaker);
  voice.gender = mode.gender == 1   ? XELWideString(u"Female")
                 : mode.gender == 2 ? XELWideString(u"Male")
                                    : XELWideString();
  voice.language = XELLanguageIdToName(mode.language);
  if (engine != nullptr) voice.modeId = mode.modeId;
}

// Fills the lists in one of three ways: from another driver, from the engine enumerator, or by
// walking the registry. Only a missing enumerator gives 1; a single broken engine is reported and
// dropped while the rest go on.
std::int32_t XELSAPI4::Init(XELSAPI4* source, bool registryWalk) {
  XEL_SAPI_Mutex lock;
  speech::sapi4::Registry& registry = speech::sapi4::EngineRegistry();
  if (source != nullptr) {
    for (XELSAPI4_Engine* from = source->engines.first; from != nullptr; from = from->next) {
      if (!from->factory) continue;
      auto& copy = engines.Append();
      copy.valueName = from->valueName;
      copy.dllPath = from->dllPath;
      copy.classIdText = from->classIdText;
      // The copy asks for a class object of its own instead of sharing the source's factory.
      copy.factory = registry.GetClassObject(XELWideString::ToWideString(from->dllPath), from->classIdText);
      if (!copy.factory) {
        ReportAndDrop(&copy);
        continue;
      }
      for (XELSAPI4_Voice* v = source->voices.first; v != nullptr; v = v->next) {
        // Voices are copied engine by engine so that their pointers can be turned to the new
        // engine. Voices without an engine match none and are not copied.
        if (v->engine != from) continue;
        auto& voice = voices.Append();
        voice.engine = &copy;
        voice.modeId = v->modeId;
        voice.index = v->index;
        voice.modeName = v->modeName;
        voice.speakerName = v->speakerName;
        voice.gender = v->gender;
        voice.language = v->language;
        // With the ranges copied, a voice already probed in the source has speedMin at 0 or more
        // and Probe passes over it.
        voice.speedMin = v->speedMin;
        voice.speedMax = v->speedMax;
        voice.realTimeMin = v->realTimeMin;
        voice.realTimeMax = v->realTimeMax;
        voice.pitchMin = v->pitchMin;
        voice.pitchMax = v->pitchMax;
        voice.volume = v->volume;
        voice.defaultSpeed = v->defaultSpeed;
        voice.defaultPitch = v->defaultPitch;
        voice.defaultRealTime = v->defaultRealTime;
      }
    }
    return 0;
  }
  std::int32_t count = 0;
  if (!registryWalk) {
    std::unique_ptr<speech::sapi4::ModeEnum> all = speech::sapi4::EngineEnumerator();
    if (!all) {
      error = true;
      return 1;
    }
    speech::sapi4::ModeInfo mode;
    while (all->Next(&mode)) AddMode(nullptr, mode, &count);
    return 0;
  }
  std::vector<std::pair<std::u16string, std::string>> values;
  if (!registry.EngineValues(&values)) return 0;
  for (const auto& [valueName, classIdText] : values) {
    auto& engine = engines.Append();
    engine.valueName = Wide(valueName);
    engine.classIdText = classIdText;
    std::u16string path;
    if (!registry.InprocServer(classIdText, &path)) {
      ReportAndDrop(&engine);
      continue;
    }
    engine.dllPath = Wide(path);
    engine.factory = registry.GetClassObject(path, classIdText);
    if (!engine.factory) {
      ReportAndDrop(&engine);
      continue;
    }
    // The enumerator is made on a thread of its own. One that does not come
    // back in time is abandoned, not killed: killing a thread can leave the
    // locks it holds taken for the rest of the run.
    struct Creation {
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
      std::unique_ptr<speech::sapi4::ModeEnum> modes;
    };
    // Held by both this function and the thread, so a thread that finishes after the timeout still
    // writes into live memory. The factory is captured by value for the same reason.
    auto creation = std::make_shared<Creation>();
    std::thread([creation, factory = engine.factory] {
      std::unique_ptr<speech::sapi4::ModeEnum> modes;
      // An exception leaving a thread's function would end the whole program. Caught here, it
      // leaves modes null, which is handled below like any failed creation.
      try {
        modes = factory->CreateInstance();
      } catch (...) {
      }
      std::lock_guard guard(creation->mutex);
      creation->modes = std::move(modes);
      creation->finished = true;
      creation->done.notify_all();
    }).detach();
    std::unique_ptr<speech::sapi4::ModeEnum> modes;
    {
      std::unique_lock wait(creation->mutex);
      // The predicate covers a thread that finished before the wait began as well as spurious
      // wakeups. After a timeout modes stays null and the engine is reported.
      creation->done.wait_for(wait, std::chrono::milliseconds(kCreationTimeoutMs), [&] { return creation->finished; });
      if (creation->finished) modes = std::move(creation->modes);
    }
    if (!modes) {
      ReportAndDrop(&engine);
      continue;
    }
    const std::int32_t before = voices.count;
    speech::sapi4::ModeInfo mode;
    while (modes->Next(&mode)) AddMode(&engine, mode, &count);
    // An engine without modes is left out without a word.
    if (voices.count == before) delete &engine;
  }
  return 0;
}

std::int32_t XELSAPI4::OpenVoice(const XELWideString& modeName) {
  return Open(modeName, {});
}

std::int32_t XELSAPI4::OpenVoiceToFile(const XELWideString& modeName, const XELWideString& wavPath) {
  return Open(modeName, win::Utf16ToUtf8(wavPath.View()));
}

// The previous voice is closed before the name is looked up, so even a failed call leaves no voice
// open. The first voice with the name wins. An unknown name returns 1 without setting error.
std::int32_t XELSAPI4::Open(const XELWideString& modeName, const std::string& wavPath) {
  CloseEngine();
  XEL_SAPI_Mutex lock;
  XELSAPI4_Voice* voice = voices.first;
  while (voice != nullptr && !(voice->modeName == modeName)) voice = voice->next;
  if (voice == nullptr) return 1;
  const speech::sapi4::Destination destination{wavPath};
  if (voice->engine != nullptr) {
    if (!voice->engine->factory) return 1;
    std::unique_ptr<speech::sapi4::ModeEnum> modes = voice->engine->factory->CreateInstance();
    if (modes) central = modes->Select(voice->modeId, destination);
  } else {
    // The enumerator's voices play on the speakers only.
    if (!wavPath.empty()) return 1;
    std::unique_ptr<speech::sapi4::ModeEnum> all = speech::sapi4::EngineEnumerator();
    speech::sapi4::ModeInfo mode;
    while (all && all->Next(&mode)) {
      if (Wide(mode.modeName) == modeName) {
        central = all->Select(mode.modeId, destination);
        break;
      }
    }
  }
  if (!central) {
    error = true;
    return 1;
  }
  fileDestination = !wavPath.empty();
  central->Register(sink.get(), owner);
  Probe(modeName);
  return 0;
}

// Learns a voice's ranges by setting the lowest and then the highest values and reading back what
// the engine kept. The current settings are saved first as the defaults and put back at the end. A
// speedMin of 0 or more marks a voice as done.
void XELSAPI4::Probe(const XELWideString& modeName) {
  for (XELSAPI4_Voice* v = voices.first; v != nullptr; v = v->next) {
    if (!(v->modeName == modeName) || v->speedMin >= 0) continue;
    std::int32_t volume = 0, speed = 0, pitch = 0, realTime = 0;
    GetVoiceParams(&volume, &speed, &pitch, &realTime);
    v->volume = volume;
    v->defaultSpeed = speed;
    v->defaultPitch = pitch;
    v->defaultRealTime = realTime;
    std::int32_t unused = 0;
    SetVoiceParams(volume, 0, 0, 0);
    GetVoiceParams(&unused, &v->speedMin, &v->pitchMin, &v->realTimeMin);
    // The cast makes -1 of 0xFFFFFFFF, and SetVoiceParams casts it back, so the engine receives
    // the largest unsigned value.
    SetVoiceParams(volume, static_cast<std::int32_t>(0xFFFFFFFFu), 0xFFFF, static_cast<std::int32_t>(0xFFFFFFFFu));
    GetVoiceParams(&unused, &v->speedMax, &v->pitchMax, &v->realTimeMax);
    SetVoiceParams(volume, speed, pitch, realTime);
  }
}

std::int32_t XELSAPI4::SetVoiceParams(std::int32_t volume, std::int32_t speed, std::int32_t pitch,
                                      std::int32_t realTime) {
  if (!central) {
    error = true;
    return 1;
  }
  // Scales percent to 16 bits and puts the same level in both halves: 50 gives 32767, or 0x7FFF,
  // and so 0x7FFF7FFF.
  const std::uint32_t v = static_cast<std::uint32_t>(volume) * 65535u / 100u;
  central->VolumeSet((v & 0xFFFF) | (v << 16));
  central->SpeedSet(static_cast<std::uint32_t>(speed));
  central->PitchSet(static_cast<std::uint16_t>(pitch));
  central->RealTimeSet(static_cast<std::uint32_t>(realTime));
  return 0;
}

// The volume is read from the upper half only, where 0xFFFF gives 100. Without an open voice the
// outputs are left untouched.
std::int32_t XELSAPI4::GetVoiceParams(std::int32_t* volume, std::int32_t* speed, std::int32_t* pitch,
                                      std::int32_t* realTime) {
  if (!central) {
    error = true;
    return 1;
  }
  std::uint32_t v = 0, s = 0, r = 0;
  std::uint16_t p = 0;
  central->VolumeGet(&v);
  central->SpeedGet(&s);
  central->PitchGet(&p);
  central->RealTimeGet(&r);
  *volume = static_cast<std::int32_t>((v >> 16) * 100 / 65535);
  *speed = static_cast<std::int32_t>(s);
  *pitch = p;
  *realTime = static_cast<std::int32_t>(r);
  return 0;
}

// Offsets count bytes, two for each UTF-16 unit: "Hi" and "you" become "Hi you" with offsets 0 and
// 6. A word that is empty after trimming adds neither text nor space and keeps the offset
// 0xFFFFFFFF.
void XELSAPI4::BuildText() {
  std::u16string built;
  bool first = true;
  for (XELSAPI4_Word* w = queue.first; w != nullptr; w = w->next) {
    w->offset = 0xFFFFFFFFu;
    XELWideString trimmed = XELTrim(w->text);
    for (std::int32_t i = 0; i < trimmed.Length(); ++i) {
      if (trimmed[i] == u'\u00A0') trimmed[i] = u' ';
    }
    if (trimmed.IsEmpty()) continue;
    if (!first) built += u' ';
    first = false;
    w->offset = static_cast<std::uint32_t>(built.size() * 2);
    built += trimmed.View();
  }
  text = XELWideString(built);
}

std::int32_t XELSAPI4::Speak() {
  if (!central) {
    error = true;
    return 1;
  }
  // The running utterance must end first, because BuildText rewrites the offsets its word
  // notifications are matched against.
  if (speaking) WaitDone();
  BuildText();
  speaking = true;
  XEL_SAPI_Mutex lock;
  // The engine reads the text as plain text: a book's backslashes are no
  // engine tags. The end always comes later, through the engine's audio
  // stop, once per utterance and never inside this call.
  if (!central->TextData(std::u16string(text.View()))) {
    // A refused text brings no audio stop, so the flag is taken back here; otherwise WaitDone
    // would wait for an end that never comes.
    speaking = false;
    error = true;
    return 1;
  }
  return 0;
}

void XELSAPI4::PumpMessages() {
  owner->RunPending();
  speech::RunWindowPump();
  // Skipped when the calls above have already delivered the end, so WaitDone can leave at once.
  if (speaking) owner->WaitAndRun(20);
}

// The lock is taken anew for each round, so it is free between rounds. An exception from the pump
// counts as the end of speech, which keeps the loop from running on.
void XELSAPI4::WaitDone() {
  while (speaking) {
    try {
      XEL_SAPI_Mutex lock;
      PumpMessages();
    } catch (...) {
      waitFailed = true;
      speaking = false;
    }
  }
}

// Leaves speaking set: AudioStop clears it when the engine reports the end.
std::int32_t XELSAPI4::Stop() {
  if (speaking && central) central->AudioReset();
  return 0;
}

// Waits for the speech to end, then unregisters the sink before the reset so that the reset
// reports nothing to the driver. A file destination is flushed while the central object still
// exists.
std::int32_t XELSAPI4::CloseEngine() {
  WaitDone();
  XEL_SAPI_Mutex lock;
  if (!central) return 0;
  central->UnRegister();
  central->AudioReset();
  if (fileDestination) central->Flush();
  central.reset();
  fileDestination = false;
  return 0;
}

void XELSAPI4::AudioStart() {
  audioStarted = true;
}

void XELSAPI4::AudioStop() {
  audioStarted = false;
  // Cleared before OnEnd, so a handler that calls Speak does not wait for the utterance that has
  // just ended.
  speaking = false;
  if (OnEnd) {
    XELSafeFPU fpu;
    OnEnd();
  }
}

// Searches forward from the last word found, or from the head when the offset lies before it, as
// at the start of a new utterance. Only an exact match is reported: with words at 0 and 6, offset
// 4 calls nothing and clears the cursor, and a following 6 is then found from the head.
void XELSAPI4::WordPosition(std::uint32_t byteOffset) {
  XELSafeFPU fpu;
  XELSAPI4_Word* w = queue.current;
  if (w == nullptr || byteOffset < w->offset) w = queue.first;
  for (; w != nullptr; w = w->next) {
    queue.current = w;
    if (w->offset == byteOffset) {
      if (OnWord) OnWord(w->position);
      return;
    }
  }
  queue.current = nullptr;
}
