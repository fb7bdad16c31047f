// The SAPI 4 speech driver: discovery of the registered engines and their
// modes (each mode one voice), speaking the queued words to the speakers or
// into a WAV file, and the engine's word positions mapped back to text
// positions.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "XELListItem.h"
#include "XEL_SAPI.h"
#include "speech_sapi4.h"

class XELSAPI4;

class XELSAPI4_Engine : public XELOwnedItem<XELSAPI4_Engine> {
 public:
  ~XELSAPI4_Engine() { Detach(); }
  XELWideString valueName;
  XELWideString dllPath;
  std::string classIdText;
  std::shared_ptr<speech::sapi4::ClassFactory> factory;
};

class XELSAPI4_Voice : public XELOwnedItem<XELSAPI4_Voice> {
 public:
  ~XELSAPI4_Voice() { Detach(); }
  XELSAPI4_Engine* engine = nullptr;  // none for a voice of the engine enumerator
  speech::sapi4::ModeId modeId{};
  std::int32_t index = 0;
  XELWideString modeName;
  XELWideString speakerName;
  XELWideString gender;
  XELWideString language;
  std::int32_t speedMin = -1, speedMax = -1, realTimeMin = -1, realTimeMax = -1, pitchMin = -1, pitchMax = -1;
  std::int32_t volume = -1, defaultSpeed = -1, defaultPitch = -1, defaultRealTime = -1;
};

class XELSAPI4_Word : public XELOwnedItem<XELSAPI4_Word> {
 public:
  ~XELSAPI4_Word() { Detach(); }
  std::uint32_t offset = 0xFFFFFFFFu;  // in bytes of the driver's text
  std::int64_t position = -1;
  XELWideString text;
};

class XELSAPI4 {
 public:
  // The engine key whose values the discovery walks.
  static constexpr const char* kEngineKey = "\\SOFTWARE\\Voice\\TextToSpeech\\Engine";
  // How long one engine may take to make its mode enumerator.
  static constexpr std::int32_t kCreationTimeoutMs = 3000;

  XELSAPI4();
  ~XELSAPI4();
  XELSAPI4(const XELSAPI4&) = delete;
  XELSAPI4& operator=(const XELSAPI4&) = delete;

  // Results: 0 done, 1 failed.
  std::int32_t Init(XELSAPI4* source, bool registryWalk);
  std::int32_t OpenVoice(const XELWideString& modeName);
  std::int32_t OpenVoiceToFile(const XELWideString& modeName, const XELWideString& wavPath);
  std::int32_t Speak();
  void WaitDone();
  std::int32_t Stop();
  std::int32_t CloseEngine();
  void ClearQueue();
  std::int32_t SetVoiceParams(std::int32_t volume, std::int32_t speed, std::int32_t pitch, std::int32_t realTime);
  std::int32_t GetVoiceParams(std::int32_t* volume, std::int32_t* speed, std::int32_t* pitch, std::int32_t* realTime);
  void PumpMessages();
  void Clear();

  XELSAPI4_Word& AddWord(const XELWideString& text = {}, std::int64_t position = -1);
  // The text last handed to the engine.
  const XELWideString& Text() const { return text; }
  // Builds the text from the queue (Speak does this first).
  void BuildText();

  // Engine notifications.
  void AudioStart();
  void AudioStop();
  void WordPosition(std::uint32_t byteOffset);

  XELOwnedList<XELSAPI4_Engine> engines;
  XELOwnedList<XELSAPI4_Voice> voices;  // voices.count is the voice count
  XELOwnedList<XELSAPI4_Word> queue;    // queue.current is the cursor
  XELSpeechWordEvent OnWord;
  XELSpeechEndEvent OnEnd;
  std::function<void(const std::string&)> OnError;
  bool speaking = false;
  bool audioStarted = false;
  bool waitFailed = false;
  bool error = false;

 private:
  class Sink;
  std::int32_t Open(const XELWideString& modeName, const std::string& wavPath);
  void Probe(const XELWideString& modeName);
  // Reports a broken engine and drops it with its voices.
  void ReportAndDrop(XELSAPI4_Engine* engine);
  void AddMode(XELSAPI4_Engine* engine, const speech::sapi4::ModeInfo& mode, std::int32_t* count);

  std::unique_ptr<speech::sapi4::Central> central;
  bool fileDestination = false;
  std::unique_ptr<Sink> sink;
  std::shared_ptr<speech::OwnerQueue> owner;
  XELWideString text;
};
