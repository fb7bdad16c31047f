/*
 * Drives espeak-ng to turn text into samples with word positions, and lists its voices. Synthesize
 * converts the text, takes the engine lock, starts the engine if needed, sets voice and parameters
 * and runs the blocking Synth call. During that call the engine calls OnSynth, which finds the job
 * through g_state and passes samples and words to the caller's sink. The lock is held all that
 * time, so a sink must not call Synthesize itself.
 */
#include "speech_engine.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "win_late_library.h"
#include "win_text.h"

namespace speech {

namespace {

// The synthesiser's library, loaded by the first use of speech (the start's
// warm-up lists the voices off the main thread).
struct EspeakApi {
  // Null here is the one sign that loading failed; Start and Voices test it before they use any
  // other entry.
  decltype(&espeak_Initialize) Initialize = nullptr;
  decltype(&espeak_SetSynthCallback) SetSynthCallback = nullptr;
  decltype(&espeak_ListVoices) ListVoices = nullptr;
  decltype(&espeak_ng_InitializePath) InitializePath = nullptr;
  decltype(&espeak_SetVoiceByName) SetVoiceByName = nullptr;
  decltype(&espeak_SetParameter) SetParameter = nullptr;
  decltype(&espeak_Synth) Synth = nullptr;
  std::string error;
};

// Filled once by the first caller, while other threads wait for the static to be ready. A failed
// load is kept too, with its reason in error, and is not tried again.
const EspeakApi& Espeak() {
  static const EspeakApi api = [] {
    EspeakApi a;
    if (!win::LoadLateApi("libespeak-ng.so.1", &a.error, win::LateEntry{"espeak_Initialize", &a.Initialize},
                          win::LateEntry{"espeak_SetSynthCallback", &a.SetSynthCallback},
                          win::LateEntry{"espeak_ListVoices", &a.ListVoices},
                          win::LateEntry{"espeak_ng_InitializePath", &a.InitializePath},
                          win::LateEntry{"espeak_SetVoiceByName", &a.SetVoiceByName},
                          win::LateEntry{"espeak_SetParameter", &a.SetParameter},
                          win::LateEntry{"espeak_Synth", &a.Synth}))
      a.Initialize = nullptr;
    return a;
  }();
  return api;
}

// One synthesiser per process: every engine call runs under this lock.
std::mutex& EngineMutex() {
  static std::mutex m;
  return m;
}

// Under EngineMutex.
bool g_started = false;
// Keeps a failed start from being repeated: later calls of Start report the error at once.
bool g_startFailed = false;

// What OnSynth needs of the running job. It lives on the stack of Synthesize and points at that
// call's locals, so g_state may be used only while Synth runs.
struct SynthState {
  const ChunkSink* sink = nullptr;
  const std::vector<std::int32_t>* offsets = nullptr;
  const std::atomic<std::int32_t>* liveRate = nullptr;
  std::int32_t rate = 0;
  bool stopped = false;
  std::vector<WordMark> words;
};
SynthState* g_state = nullptr;

// Runs inside Synth, on the thread that called it, once for each piece of audio. Returning 1 tells
// the engine to stop, 0 to go on.
int OnSynth(short* wav, int count, espeak_EVENT* events) {
  SynthState& s = *g_state;
  s.words.clear();
  for (espeak_EVENT* e = events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    if (e->type != espeakEVENT_WORD) continue;
    // Positions count code points of the text from 1.
    const std::int32_t index = e->text_position - 1;
    // An index outside the table is dropped, as it has no offset to report.
    if (index < 0 || index >= static_cast<std::int32_t>(s.offsets->size())) continue;
    // The engine gives the time in milliseconds: 500 becomes frame 500 * 22050 / 1000 = 11025. The
    // table turns the code point index into a UTF-16 offset.
    s.words.push_back(WordMark{std::int64_t{e->audio_position} * kEngineRate / 1000, (*s.offsets)[index]});
  }
  if (s.liveRate != nullptr) {
    const std::int32_t rate = s.liveRate->load(std::memory_order_relaxed);
    if (rate != s.rate) {
      s.rate = rate;
      Espeak().SetParameter(espeakRATE, WordsPerMinute(rate), 0);
    }
  }
  // The engine marks the end with a null wav; without words there is nothing to pass on. A null
  // wav with words still reaches the sink, with a count of 0, so a sink must accept a null
  // pointer.
  if (wav == nullptr && s.words.empty()) return s.stopped ? 1 : 0;
  if (!(*s.sink)(wav, wav == nullptr ? 0 : static_cast<std::size_t>(count), s.words)) s.stopped = true;
  return s.stopped ? 1 : 0;
}

// Under EngineMutex.
bool Start(std::string* error) {
  const EspeakApi& espeak = Espeak();
  if (espeak.Initialize == nullptr) {
    if (error != nullptr) *error = "espeak-ng cannot be loaded: " + espeak.error;
    return false;
  }
  if (!g_started && !g_startFailed) {
    // Synchronous output hands the samples to the callback and returns from Synth only when the
    // text is done, which g_state relies on. The result is the sample rate or an error, so one
    // comparison catches a failed start and a rate that would make the frame numbers wrong.
    const int rate = espeak.Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate != kEngineRate) {
      g_startFailed = true;
    } else {
      g_started = true;
      espeak.SetSynthCallback(OnSynth);
    }
  }
  if (g_startFailed && error != nullptr) *error = "espeak-ng cannot start (no voice data)";
  return g_started;
}

// Tags must be written in lower case: LanguageIdText lowers only the text it looks up.
struct LanguageId {
  const char* tag;
  const char* id;
};
// Tags of espeak-ng's voices and the Windows language identifiers that name
// the same language; a tag with a region is looked up whole first, then by
// its language alone.
constexpr LanguageId kLanguageIds[] = {
    {"af", "436"},    {"ar", "401"},      {"bg", "402"},    {"ca", "403"},     {"cmn", "804"},    {"cs", "405"},
    {"cy", "452"},    {"da", "406"},      {"de", "407"},    {"el", "408"},     {"en", "809"},     {"en-gb", "809"},
    {"en-us", "409"}, {"en-029", "2409"}, {"es", "c0a"},    {"es-419", "80a"}, {"et", "425"},     {"eu", "42d"},
    {"fa", "429"},    {"fi", "40b"},      {"fr", "40c"},    {"fr-be", "80c"},  {"fr-ch", "100c"}, {"fr-fr", "40c"},
    {"ga", "83c"},    {"gd", "43c"},      {"gu", "447"},    {"he", "40d"},     {"hi", "439"},     {"hr", "41a"},
    {"hu", "40e"},    {"hy", "42b"},      {"id", "421"},    {"is", "40f"},     {"it", "410"},     {"ja", "411"},
    {"ka", "437"},    {"kk", "43f"},      {"kn", "44b"},    {"ko", "412"},     {"ky", "440"},     {"lt", "427"},
    {"lv", "426"},    {"mk", "42f"},      {"ml", "44c"},    {"mr", "44e"},     {"ms", "43e"},     {"mt", "43a"},
    {"my", "455"},    {"nb", "414"},      {"ne", "461"},    {"nl", "413"},     {"or", "448"},     {"pa", "446"},
    {"pl", "415"},    {"pt", "816"},      {"pt-br", "416"}, {"ro", "418"},     {"ru", "419"},     {"sd", "459"},
    {"sk", "41b"},    {"sl", "424"},      {"sq", "41c"},    {"sr", "81a"},     {"sv", "41d"},     {"sw", "441"},
    {"ta", "449"},    {"te", "44a"},      {"tr", "41f"},    {"tt", "444"},     {"uk", "422"},     {"ur", "420"},
    {"vi", "42a"},    {"yue", "c04"},     {"zh", "804"},
};

}  // namespace

// "en-AU" is lowered to "en-au", which is not in the table, and is then looked up as "en", giving
// "809". The cut is at the first dash, so the second lookup has no dash left and the recursion
// ends there.
std::string LanguageIdText(std::string_view tag) {
  std::string lower(tag);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : kLanguageIds) {
    if (lower == entry.tag) return entry.id;
  }
  const std::size_t dash = lower.find('-');
  if (dash != std::string::npos) return LanguageIdText(std::string_view(lower).substr(0, dash));
  return {};
}

// Built once and kept for the run, including an empty list after a failure. Callers share the one
// vector by reference.
const std::vector<VoiceInfo>& Voices() {
  static const std::vector<VoiceInfo> voices = [] {
    std::vector<VoiceInfo> list;
    std::lock_guard lock(EngineMutex());
    // The list needs the data folder's place only. Starting the synthesiser
    // here read its phoneme tables (most of a megabyte, kept for the run) at
    // every start of the program, though most runs never speak; the first
    // speech starts it.
    const EspeakApi& espeak = Espeak();
    if (espeak.Initialize == nullptr || g_startFailed) return list;
    // ListVoices needs the data path; a started engine has set it already.
    if (!g_started) espeak.InitializePath(nullptr);
    const espeak_VOICE** all = espeak.ListVoices(nullptr);
    // The array belongs to the engine and ends with a null pointer. The strings are copied, so the
    // list does not depend on it later.
    for (std::size_t i = 0; all != nullptr && all[i] != nullptr; ++i) {
      const espeak_VOICE* v = all[i];
      VoiceInfo info;
      info.name = v->name != nullptr ? v->name : "";
      info.identifier = v->identifier != nullptr ? v->identifier : "";
      // languages: a priority byte, then a NUL-terminated tag, repeated.
      if (v->languages != nullptr && v->languages[0] != 0) info.language = v->languages + 1;
      info.gender = v->gender == 1 ? 1 : v->gender == 2 ? 2 : 0;
      list.push_back(std::move(info));
    }
    return list;
  }();
  return voices;
}

std::int32_t EngineVolume(std::int32_t volume) {
  return std::clamp(volume, 0, 200);
}

// Ten steps triple the pace, starting from 175 at rate 0. Rate 5 gives 303; rate 10 would give 525
// and is cut to 450; rate -10 would give 58 and is raised to 80.
std::int32_t WordsPerMinute(std::int32_t rate) {
  const double wpm = 175.0 * std::pow(3.0, static_cast<double>(rate) / 10.0);
  return std::clamp(static_cast<std::int32_t>(std::lround(wpm)), 80, 450);
}

// Five engine units a step around the middle: -10 gives 0, 3 gives 65, 10 gives 100.
std::int32_t EnginePitch(std::int32_t pitch) {
  return std::clamp(50 + 5 * pitch, 0, 100);
}

// For "a", an emoji outside the basic plane and "b", the offsets are 0, 1 and 3, because the emoji
// takes two UTF-16 units but is one code point to the engine.
std::string Utf8WithOffsets(std::u16string_view text, std::vector<std::int32_t>* offsets) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto at = static_cast<std::int32_t>(i);
    char32_t c = win::CodePointAt(text, i);
    // NUL would end the engine's text early.
    if (c == 0) c = ' ';
    if (offsets != nullptr) offsets->push_back(at);
    win::AppendUtf8(out, c);
  }
  return out;
}

bool Synthesize(const SpeechJob& job, const ChunkSink& sink, std::string* error,
                const std::atomic<std::int32_t>* liveRate) {
  std::vector<std::int32_t> offsets;
  const std::string text = Utf8WithOffsets(job.text, &offsets);
  // The conversion above touches no engine state, so it is done before waiting for the lock.
  std::lock_guard lock(EngineMutex());
  if (!Start(error)) return false;
  // Setting a voice loads its dictionary: only a change of voice does it.
  static std::string current;
  if (!job.voice.empty() && job.voice != current) {
    // Forgotten before the attempt: if it fails, the next job that names a voice sets it again,
    // even the one used before.
    current.clear();
    if (Espeak().SetVoiceByName(job.voice.c_str()) != EE_OK) {
      if (error != nullptr) *error = "espeak-ng has no voice " + job.voice;
      return false;
    }
    current = job.voice;
  }
  SynthState state;
  state.sink = &sink;
  state.offsets = &offsets;
  state.liveRate = liveRate;
  // Records the pace the job starts with, so that OnSynth acts only on later changes. A live rate
  // takes the place of job.rate.
  state.rate = liveRate != nullptr ? liveRate->load(std::memory_order_relaxed) : job.rate;
  // The engine keeps its parameters between jobs, so all three are set every time; the last
  // argument, 0, makes the values absolute.
  Espeak().SetParameter(espeakVOLUME, EngineVolume(job.volume), 0);
  Espeak().SetParameter(espeakRATE, job.wordsPerMinute > 0 ? job.wordsPerMinute : WordsPerMinute(state.rate), 0);
  Espeak().SetParameter(espeakPITCH, job.enginePitch >= 0 ? job.enginePitch : EnginePitch(job.pitch), 0);
  // A fixed pace in words a minute must hold for the whole job, so OnSynth gets no live rate to
  // replace it with.
  if (job.wordsPerMinute > 0) state.liveRate = nullptr;
  g_state = &state;
  // Plain text is never read as markup, and phoneme input is never on: a
  // book's text must not steer the engine.
  const unsigned flags = espeakCHARS_UTF8 | (job.ssml ? espeakSSML : 0u);
  // The size counts the closing NUL as well.
  const espeak_ERROR result =
      Espeak().Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr, nullptr);
  g_state = nullptr;
  if (result != EE_OK) {
    if (error != nullptr) *error = "espeak-ng refused the text";
    return false;
  }
  return true;
}

// Both vectors are emptied first, and samples made before a failure stay in place. words may be
// null, samples may not.
bool SynthesizeAll(const SpeechJob& job, std::vector<std::int16_t>* samples, std::vector<WordMark>* words,
                   std::string* error) {
  samples->clear();
  if (words != nullptr) words->clear();
  return Synthesize(
      job,
      [&](const std::int16_t* s, std::size_t n, const std::vector<WordMark>& w) {
        samples->insert(samples->end(), s, s + n);
        if (words != nullptr) words->insert(words->end(), w.begin(), w.end());
        return true;
      },
      error);
}

// Asking for the address loads the library but does not start the synthesiser.
const void* EngineCode() {
  return reinterpret_cast<const void*>(Espeak().Synth);
}

}  // namespace speech
