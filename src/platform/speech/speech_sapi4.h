// The SAPI 4 side of the speech layer: the engine registry that engine
// discovery walks, the engines' class factories and mode enumerators, and
// the engine object that speaks one mode to the speakers or into a WAV file
// and reports audio start, word positions (byte offsets) and audio stop.
//
// On Linux the registry holds one engine, espeak-ng; tests install their
// own registry with broken engines.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "speech_queue.h"

namespace speech::sapi4 {

using ModeId = std::array<std::uint8_t, 16>;

// One mode (voice) of an engine, as the mode records carry it.
struct ModeInfo {
  std::u16string modeName;
  std::u16string speaker;
  std::uint16_t gender = 0;    // 1 female, 2 male
  std::uint16_t language = 0;  // a Windows language identifier
  ModeId modeId{};
  // False when the name filled its whole fixed field, with no terminator.
  bool nameTerminated = true;
};

// Where an engine speaks: the speakers, or the WAV file at wavPath.
struct Destination {
  std::string wavPath;
};

// The notifications of an engine, run on the queue of the thread that
// registered them.
class NotifySink {
 public:
  virtual ~NotifySink() = default;
  virtual void AudioStart() = 0;
  virtual void AudioStop() = 0;
  virtual void WordPosition(std::uint64_t timeStamp, std::uint32_t byteOffset) = 0;
};

// An engine opened on one mode and one destination.
class Central {
 public:
  virtual ~Central() = default;
  virtual void Register(NotifySink* sink, std::shared_ptr<OwnerQueue> queue) = 0;
  virtual void UnRegister() = 0;
  // Plain text: the engine reads no tags in it.
  virtual bool TextData(const std::u16string& text) = 0;
  virtual void AudioReset() = 0;
  // A file destination is complete after this.
  virtual bool Flush() = 0;
  virtual bool VolumeSet(std::uint32_t volume) = 0;
  virtual bool VolumeGet(std::uint32_t* volume) = 0;
  virtual bool SpeedSet(std::uint32_t speed) = 0;
  virtual bool SpeedGet(std::uint32_t* speed) = 0;
  virtual bool PitchSet(std::uint16_t pitch) = 0;
  virtual bool PitchGet(std::uint16_t* pitch) = 0;
  virtual bool RealTimeSet(std::uint32_t realTime) = 0;
  virtual bool RealTimeGet(std::uint32_t* realTime) = 0;
};

// A mode enumerator of one engine (or of all engines: EngineEnumerator).
class ModeEnum {
 public:
  virtual ~ModeEnum() = default;
  // The next mode; false at the end.
  virtual bool Next(ModeInfo* mode) = 0;
  virtual std::unique_ptr<Central> Select(const ModeId& modeId, const Destination& destination) = 0;
};

class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  // May take long or never return with a broken engine: callers run it on
  // a thread of its own and give up after a while.
  virtual std::unique_ptr<ModeEnum> CreateInstance() = 0;
};

// Where engines are registered.
class Registry {
 public:
  virtual ~Registry() = default;
  // The engine values (value name, class id text); false when the engine
  // key does not open.
  virtual bool EngineValues(std::vector<std::pair<std::u16string, std::string>>* values) = 0;
  // The engine module of a class; false when the class has no server key.
  virtual bool InprocServer(const std::string& classIdText, std::u16string* modulePath) = 0;
  // The module's class factory for the class; null when the module cannot be
  // loaded or gives none.
  virtual std::shared_ptr<ClassFactory> GetClassObject(const std::u16string& modulePath,
                                                       const std::string& classIdText) = 0;
};

// The registry in use: the system's unless a test installed another.
Registry& EngineRegistry();
// Tests: replaces the registry until called again with null.
void SetEngineRegistry(Registry* registry);

// The enumerator over the modes of every registered engine (the route of
// "/SAPI4_OLD"); its engines speak to the speakers only. Null when there is
// no engine.
std::unique_ptr<ModeEnum> EngineEnumerator();

// The espeak-ng engine's class id text.
inline constexpr const char* kEspeakClassId = "{7E5C0B6A-5F1E-4C8B-9D2A-E59EA4C0A101}";

}  // namespace speech::sapi4
