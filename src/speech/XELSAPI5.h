// The SAPI 5 speech driver on the speech platform layer (espeak-ng): voice
// and output lists, queued items with their text positions, the speech text
// in plain or XML form, speaking to the speakers or into WAV files, and the
// mapping of the engine's word events back to text positions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "XELListItem.h"
#include "XEL_MarkupTables.h"
#include "XEL_SAPI.h"

namespace speech {
class OwnerQueue;
class Speaker;
class FileSpeaker;
}  // namespace speech

class XELSAPI5;

class XELSAPI5_Voice : public XELOwnedItem<XELSAPI5_Voice> {
 public:
  ~XELSAPI5_Voice() { Detach(); }
  std::int32_t index = 0;
  XELWideString description;
  XELWideString name;
  XELWideString gender;
  XELWideString language;
};

class XELSAPI5_Output : public XELOwnedItem<XELSAPI5_Output> {
 public:
  ~XELSAPI5_Output() { Detach(); }
  std::int32_t index = 0;
  XELWideString description;
};

class XELSAPI5_XMLTag : public XELOwnedItem<XELSAPI5_XMLTag> {
 public:
  ~XELSAPI5_XMLTag() { Detach(); }
  std::int32_t kind = 0;  // 0 volume, 1 rate, 2 pitch
  std::int32_t value = 0;
};

class XELSAPI5_Word : public XELOwnedItem<XELSAPI5_Word> {
 public:
  ~XELSAPI5_Word() { Detach(); }
  std::int32_t offset = -1;  // in units of the speech text, -1 until built
  std::int64_t position = -1;
  XELWideString text;
  std::int32_t volume = 100;
  std::int32_t rate = 0;
  std::int32_t pitch = 0;
  std::int32_t silence = 0;
};

class XELSAPI5 {
 public:
  XELSAPI5();
  ~XELSAPI5();
  XELSAPI5(const XELSAPI5&) = delete;
  XELSAPI5& operator=(const XELSAPI5&) = delete;

  // Results: 0 done, 1 failed (the error flag is set).
  std::int32_t Init(void* ownerComponent = nullptr);
  std::int32_t OpenVoice(std::int32_t voiceIndex, std::int32_t outputIndex);
  // formatType: 6 + 4 i for 16-bit mono at the i-th of 8000, 11025, 12000,
  // 16000, 22050, 24000, 32000, 44100, 48000 Hz; one more for stereo.
  std::int32_t OpenVoiceToFile(std::int32_t voiceIndex, std::int32_t formatType, const XELWideString& fileName);
  std::int32_t SetVoiceParams(std::int32_t volume, std::int32_t rate, std::int32_t pitch);
  std::int32_t Speak();
  std::int32_t Stop();
  std::int32_t FinishFileOutput();
  void ClearQueue();
  void WaitUntilDone();
  void PumpMessages();

  // A new item at the tail of the queue with the driver's current volume,
  // rate and pitch; the caller sets its text and position.
  XELSAPI5_Word& AddWord(const XELWideString& text = {}, std::int64_t position = -1);

  // The text last built from the queue (XML or plain).
  const XELWideString& SpeechText() const { return speechText; }
  // Builds the speech text from the queue (Speak does this first).
  void BuildSpeechText();
  // The engine's form of the speech text: SSML for the XML form.
  static std::u16string EngineText(const XELWideString& speechText, bool xml, std::vector<std::int32_t>* offsets);

  // The engine reached the unit at characterPosition of the speech text.
  void OnWordBoundary(std::int32_t characterPosition);
  void OnEndStream();

  // Sample rate and channels of a format type; false when unknown.
  static bool FormatOfType(std::int32_t formatType, std::int32_t* rate, std::int32_t* channels);

  std::int32_t outputMode = 0;  // 0 speakers, 1 file, 2 asynchronous to a file with a wait
  bool error = false;
  XELOwnedList<XELSAPI5_Voice> voices;  // voices.count is the voice count
  XELOwnedList<XELSAPI5_Output> outputs;
  XELOwnedList<XELSAPI5_XMLTag> tags;
  XELOwnedList<XELSAPI5_Word> queue;  // queue.current is the word cursor
  std::int32_t volume = 100;
  std::int32_t rate = 0;
  std::int32_t pitch = 0;
  XELSpeechWordEvent OnWord;
  XELSpeechEndEvent OnEnd;
  bool xml = true;
  bool speaking = false;
  bool fileOpen = false;
  // Speaks files through the given speaker (and its speech child) instead
  // of one of the driver's own; after Init.
  void UseFileSpeaker(std::shared_ptr<speech::FileSpeaker> files);
  // False when the last utterance to the speakers had no sound output.
  bool HadSound() const;

 private:
  struct Voice;
  void ReleaseVoice();
  void SelectVoice(std::int32_t voiceIndex);
  void PostEnd();

  std::unique_ptr<Voice> voice;  // null before Init and when it failed
  XELWideString speechText;
  XELHTML_Check_Entities entities;
};
