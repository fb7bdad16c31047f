// The speech engine on libespeak-ng: its voices, the mapping of the
// drivers' volume, rate and pitch onto the engine's values, and synthesis
// of one text on the calling thread with the word marks of the engine.
//
// espeak-ng keeps one synthesiser per process, so synthesis in this process
// runs one text at a time (callers wait for each other); file jobs of other
// threads go to a speech child process (speech_file.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace speech {

// The engine's own sample rate (mono, 16 bits).
inline constexpr std::int32_t kEngineRate = 22050;

struct VoiceInfo {
  std::string name;         // as `espeak-ng --voices` shows it
  std::string identifier;   // the voice file, e.g. "gmw/en-US"
  std::string language;     // the first language tag, e.g. "en-us"
  std::int32_t gender = 0;  // 1 male, 2 female, 0 none
};

// The engine's voices in its own order; empty when the engine cannot start
// (no voice data).
const std::vector<VoiceInfo>& Voices();
// An address inside the synthesiser's library (null when it cannot be
// loaded): where the engine's module lies on disk.
const void* EngineCode();

// The Windows language identifier of a language tag in hexadecimal ("409"
// for "en-us"), the empty text for a tag the table does not know.
std::string LanguageIdText(std::string_view tag);

// Driver values (volume 0..100, rate and pitch -10..10) as engine values.
std::int32_t EngineVolume(std::int32_t volume);
std::int32_t WordsPerMinute(std::int32_t rate);
std::int32_t EnginePitch(std::int32_t pitch);

struct SpeechJob {
  std::u16string text;
  // true: the text is SSML; false: plain text, read as it stands.
  bool ssml = false;
  std::string voice;  // a voice name; empty: the voice last used (at first the engine's default)
  std::int32_t volume = 100;
  std::int32_t rate = 0;
  std::int32_t pitch = 0;
  // Engine values that replace rate and pitch when set (SAPI 4 engines take
  // words a minute and the engine's own pitch): 0 and -1 leave them unused.
  std::int32_t wordsPerMinute = 0;
  std::int32_t enginePitch = -1;
};

// A word the engine reached: its first sample and the UTF-16 offset of its
// first character in the job's text.
struct WordMark {
  std::int64_t frame = 0;
  std::int32_t offset = 0;
};

// Receives the samples as they are made (kEngineRate, mono) with the words
// that start in them; false stops the synthesis.
using ChunkSink =
    std::function<bool(const std::int16_t* samples, std::size_t count, const std::vector<WordMark>& words)>;

// Synthesises on the calling thread. liveRate, when given, is read while
// speaking: a new value (driver scale) changes the pace from the next
// piece of speech on. False with a reason when the engine or the voice
// cannot be used.
bool Synthesize(const SpeechJob& job, const ChunkSink& sink, std::string* error,
                const std::atomic<std::int32_t>* liveRate = nullptr);

// Whole-text form: all samples and words.
bool SynthesizeAll(const SpeechJob& job, std::vector<std::int16_t>* samples, std::vector<WordMark>* words,
                   std::string* error);

// UTF-8 of UTF-16 text and, for each code point, the offset of its first
// unit (the engine counts positions in code points). Lone surrogates become
// U+FFFD.
std::string Utf8WithOffsets(std::u16string_view text, std::vector<std::int32_t>* offsets);

}  // namespace speech
