// What the speech drivers share: the process-wide speech mutex, the
// floating-point guard around engine events (XELSafeFPU, in XELMem.h), the
// language names of Windows language identifiers and the parser of the
// first hexadecimal number of a text.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "XELMem.h"
#include "XELWideString.h"

// Holds the speech mutex for its scope. The mutex is recursive for the
// thread that holds it, so a callback run under it may call a driver again.
class XEL_SAPI_Mutex {
 public:
  XEL_SAPI_Mutex();
  ~XEL_SAPI_Mutex();
  XEL_SAPI_Mutex(const XEL_SAPI_Mutex&) = delete;
  XEL_SAPI_Mutex& operator=(const XEL_SAPI_Mutex&) = delete;
};

// The value of the first run of hexadecimal digits, 0 when there is none;
// 32 bits, high digits of a longer run shifted out.
std::uint32_t XELFirstHexNumber(const XELWideString& text);

// The English name of a Windows language identifier, empty when unknown.
XELWideString XELLanguageIdToName(std::uint32_t languageId);
// The number of identifiers the table knows.
std::int32_t XELLanguageTableSize();

// The closures of the drivers: a word reached (its 64-bit text position)
// and the end of speech.
using XELSpeechWordEvent = std::function<void(std::int64_t)>;
using XELSpeechEndEvent = std::function<void()>;

// A voice the engine setting can name: its whole setting text ("SAPI4 - "
// or "SAPI5 - " and the voice) and its language name.
struct XELSpeechVoiceChoice {
  XELWideString engine;
  XELWideString language;
};

// The voice a user who never chose one reads with: the first of `voices`
// (in the order the speech page lists them) whose language is the interface
// language (1 English, 2 Russian, 3 German, 4 French, 5 Spanish), else the
// first voice; empty when there is none.
XELWideString XELDefaultSpeechEngine(const std::vector<XELSpeechVoiceChoice>& voices, int interfaceLanguage);
