/*
 * Holds the process-wide speech lock and the language lookups used when choosing a voice.
 * XEL_SAPI_Mutex takes the one shared mutex for as long as the object lives. The other functions
 * keep no state: one reads a hexadecimal number out of a text, one turns a language identifier
 * into its English name through a fixed table, and one picks the engine whose voice speaks the
 * language of the interface. Failed lookups give 0 or an empty string rather than an error.
 */
#include "XEL_SAPI.h"

#include <iterator>

namespace {

// The mutex is recursive, so a thread that already holds the lock can take it again in a nested
// call without blocking itself. The initialisation of a local static is thread-safe, so two
// threads arriving first together still get the same mutex.
std::recursive_mutex& SpeechMutex() {
  // Made on first use and never destroyed: drivers of threads that end
  // after static destruction may still take it.
  static auto* mutex = new std::recursive_mutex();
  return *mutex;
}

// One row of the table below. The name points to a string literal, which lives as long as the
// program, so rows need no cleanup.
struct LanguageName {
  std::uint32_t id;
  const char16_t* name;
};

// Windows language identifiers and their English names, in the order of
// the program's list; the first pair with an identifier wins.
constexpr LanguageName kLanguages[] = {
    {0x436, u"Afrikaans"},
    {0x41c, u"Albanian"},
    {0x1401, u"Arabic (Algeria)"},
    {0x3c01, u"Arabic (Bahrain)"},
    {0xc01, u"Arabic (Egypt)"},
    {0x801, u"Arabic (Iraq)"},
    {0x2c01, u"Arabic (Jordan)"},
    {0x3401, u"Arabic (Kuwait)"},
    {0x3001, u"Arabic (Lebanon)"},
    {0x1001, u"Arabic (Libya)"},
    {0x1801, u"Arabic (Morocco)"},
    {0x2001, u"Arabic (Oman)"},
    {0x4001, u"Arabic (Qatar)"},
    {0x401, u"Arabic (Saudi Arabia)"},
    {0x2801, u"Arabic (Syria)"},
    {0x1c01, u"Arabic (Tunisia)"},
    {0x3801, u"Arabic (U.A.E.)"},
    {0x2401, u"Arabic (Yemen)"},
    {0x42b, u"Armenian"},
    {0x44d, u"Assamese"},
    {0x82c, u"Azeri (Cyrillic)"},
    {0x42c, u"Azeri (Latin)"},
    {0x42d, u"Basque"},
    {0x423, u"Belarusian"},
    {0x445, u"Bengali"},
    {0x402, u"Bulgarian"},
    {0x455, u"Burmese"},
    {0x403, u"Catalan"},
    {0xc04, u"Chinese (Hong Kong S.A.R.)"},
    {0x1404, u"Chinese (Macau S.A.R.)"},
    {0x804, u"Chinese (PRC)"},
    {0x1004, u"Chinese (Singapore)"},
    {0x404, u"Chinese (Taiwan)"},
    {0x41a, u"Croatian"},
    {0x405, u"Czech"},
    {0x406, u"Danish"},
    {0x465, u"Divehi"},
    {0x813, u"Dutch (Belgium)"},
    {0x413, u"Dutch (Netherlands)"},
    {0xc09, u"English (Australia)"},
    {0x2809, u"English (Belize)"},
    {0x1009, u"English (Canada)"},
    {0x2409, u"English (Caribbean)"},
    {0x1809, u"English (Ireland)"},
    {0x2009, u"English (Jamaica)"},
    {0x1409, u"English (New Zealand)"},
    {0x3409, u"English (Philippines)"},
    {0x1c09, u"English (South Africa)"},
    {0x2c09, u"English (Trinidad)"},
    {0x809, u"English (United Kingdom)"},
    {0x409, u"English (United States)"},
    {0x3009, u"English (Zimbabwe)"},
    {0x425, u"Estonian"},
    {0x438, u"Faroese"},
    {0x429, u"Farsi"},
    {0x40b, u"Finnish"},
    {0x80c, u"French (Belgium)"},
    {0x2c0c, u"French (Cameroon)"},
    {0xc0c, u"French (Canada)"},
    {0x240c, u"French (Congo, DRC)"},
    {0x300c, u"French (Cote d'Ivoire)"},
    {0x40c, u"French (France)"},
    {0x140c, u"French (Luxembourg)"},
    {0x340c, u"French (Mali)"},
    {0x180c, u"French (Monaco)"},
    {0x280c, u"French (Senegal)"},
    {0x100c, u"French (Switzerland)"},
    {0x1c0c, u"French (West Indies)"},
    {0x462, u"Frisian (Netherlands)"},
    {0x42f, u"FYRO Macedonian"},
    {0x83c, u"Gaelic Ireland"},
    {0x43c, u"Gaelic Scotland"},
    {0x456, u"Galician"},
    {0x437, u"Georgian"},
    {0xc07, u"German (Austria)"},
    {0x407, u"German (Germany)"},
    {0x1407, u"German (Liechtenstein)"},
    {0x1007, u"German (Luxembourg)"},
    {0x807, u"German (Switzerland)"},
    {0x408, u"Greek"},
    {0x447, u"Gujarati"},
    {0x40d, u"Hebrew"},
    {0x439, u"Hindi"},
    {0x40e, u"Hungarian"},
    {0x40f, u"Icelandic"},
    {0x421, u"Indonesian"},
    {0x410, u"Italian (Italy)"},
    {0x810, u"Italian (Switzerland)"},
    {0x411, u"Japanese"},
    {0x44b, u"Kannada"},
    {0x460, u"Kashmiri"},
    {0x43f, u"Kazakh"},
    {0x453, u"Khmer"},
    {0x457, u"Konkani"},
    {0x412, u"Korean"},
    {0x440, u"Kyrgyz (Cyrillic)"},
    {0x454, u"Lao"},
    {0x426, u"Latvian"},
    {0x427, u"Lithuanian"},
    {0x83e, u"Malay (Brunei Darussalam)"},
    {0x43e, u"Malay (Malaysia)"},
    {0x44c, u"Malayalam"},
    {0x43a, u"Maltese"},
    {0x458, u"Manipuri"},
    {0x44e, u"Marathi"},
    {0x450, u"Mongolian (Cyrillic)"},
    {0x461, u"Nepali"},
    {0x414, u"Norwegian (Bokmal)"},
    {0x814, u"Norwegian (Nynorsk)"},
    {0x448, u"Oriya"},
    {0x415, u"Polish"},
    {0x416, u"Portuguese (Brazil)"},
    {0x816, u"Portuguese (Portugal)"},
    {0x446, u"Punjabi"},
    {0x417, u"Rhaeto-Romanic"},
    {0x418, u"Romanian"},
    {0x818, u"Romanian (Moldova)"},
    {0x419, u"Russian"},
    {0x819, u"Russian Moldova"},
    {0x43b, u"Sami Lappish"},
    {0x44f, u"Sanskrit"},
    {0xc1a, u"Serbian (Cyrillic)"},
    {0x81a, u"Serbian (Latin)"},
    {0x430, u"Sesotho"},
    {0x459, u"Sindhi"},
    {0x41b, u"Slovak"},
    {0x424, u"Slovenian"},
    {0x42e, u"Sorbian"},
    {0x2c0a, u"Spanish (Argentina)"},
    {0x400a, u"Spanish (Bolivia)"},
    {0x340a, u"Spanish (Chile)"},
    {0x240a, u"Spanish (Colombia)"},
    {0x140a, u"Spanish (Costa Rica)"},
    {0x1c0a, u"Spanish (Dominican Republic)"},
    {0x300a, u"Spanish (Ecuador)"},
    {0x440a, u"Spanish (El Salvador)"},
    {0x100a, u"Spanish (Guatemala)"},
    {0x480a, u"Spanish (Honduras)"},
    {0xc0a, u"Spanish (International Sort)"},
    {0x80a, u"Spanish (Mexico)"},
    {0x4c0a, u"Spanish (Nicaragua)"},
    {0x180a, u"Spanish (Panama)"},
    {0x3c0a, u"Spanish (Paraguay)"},
    {0x280a, u"Spanish (Peru)"},
    {0x500a, u"Spanish (Puerto Rico)"},
    {0x40a, u"Spanish (Traditional Sort)"},
    {0x380a, u"Spanish (Uruguay)"},
    {0x200a, u"Spanish (Venezuela)"},
    {0x441, u"Swahili"},
    {0x41d, u"Swedish"},
    {0x81d, u"Swedish (Finland)"},
    {0x45a, u"Syriac"},
    {0x428, u"Tajik"},
    {0x449, u"Tamil"},
    {0x444, u"Tatar"},
    {0x44a, u"Telugu"},
    {0x41e, u"Thai"},
    {0x451, u"Tibetan"},
    {0x431, u"Tsonga"},
    {0x432, u"Tswana"},
    {0x41f, u"Turkish"},
    {0x442, u"Turkmen"},
    {0x422, u"Ukrainian"},
    {0x420, u"Urdu"},
    {0x843, u"Uzbek (Cyrillic)"},
    {0x443, u"Uzbek (Latin)"},
    {0x433, u"Venda"},
    {0x42a, u"Vietnamese"},
    {0x452, u"Welsh"},
    {0x434, u"Xhosa"},
    {0x435, u"Zulu"},
};

}  // namespace

// Waits until no other thread holds the lock. Each object adds one level on the same thread, and
// the lock becomes free for others when the last of them is gone.
XEL_SAPI_Mutex::XEL_SAPI_Mutex() {
  SpeechMutex().lock();
}

// The unlock must happen on the thread that locked, so an object of this class belongs in a local
// scope and must not be handed to another thread.
XEL_SAPI_Mutex::~XEL_SAPI_Mutex() {
  SpeechMutex().unlock();
}

// Skips everything before the first hexadecimal digit and reads up to the next unit that is not
// one: "409;9" gives 0x409. Letters a to f count as digits wherever they stand, so a word in front
// of the number can end the search early, and "0x409" gives 0 because the 'x' stops the reading. A
// text without digits also gives 0.
std::uint32_t XELFirstHexNumber(const XELWideString& text) {
  // Returns -1 for anything that is not a digit, so one call serves both as the test and as the
  // conversion.
  auto digit = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  const std::u16string_view view = text.View();
  std::size_t i = 0;
  while (i < view.size() && digit(view[i]) < 0) ++i;
  std::uint32_t value = 0;
  // Each digit moves the value up by four bits: 4, then 0x40, then 0x409. Beyond eight significant
  // digits the leading ones are shifted out, so "123456789" ends as 0x23456789.
  for (; i < view.size() && digit(view[i]) >= 0; ++i) value = (value << 4) + static_cast<std::uint32_t>(digit(view[i]));
  return value;
}

XELWideString XELLanguageIdToName(std::uint32_t languageId) {
  // The whole identifier has to match. Its low ten bits are the primary language and the bits
  // above them the regional variant, so 0x409 and 0x809 are separate rows, and a bare 0x9 finds
  // nothing instead of falling back to some kind of English.
  for (const LanguageName& entry : kLanguages) {
    if (entry.id == languageId) return XELWideString(entry.name);
  }
  return {};
}

std::int32_t XELLanguageTableSize() {
  // Taken from the array itself, so the count follows when rows are added or removed.
  return static_cast<std::int32_t>(std::size(kLanguages));
}

XELWideString XELDefaultSpeechEngine(const std::vector<XELSpeechVoiceChoice>& voices, int interfaceLanguage) {
  // The order is tied to the interface language numbers: 1 is English, 2 Russian, and so on up to
  // 5 for Spanish. A new language needs its name here and a wider range check below.
  static constexpr std::u16string_view kNames[] = {u"English", u"Russian", u"German", u"French", u"Spanish"};
  // Has to come first, because the fallback at the end reads the front element.
  if (voices.empty()) return {};
  // Numbers outside 1 to 5 have no name in the list and go straight to the fallback.
  if (interfaceLanguage >= 1 && interfaceLanguage <= 5) {
    const std::u16string_view wanted = kNames[interfaceLanguage - 1];
    // Language names read "English (Great Britain)": the word before the
    // country is the language.
    for (const XELSpeechVoiceChoice& v : voices) {
      const std::u16string_view language = v.language.View();
      // Compares case-sensitively and wants the name to end there or be followed by a space:
      // "English (Ireland)" fits, "Englishman" does not. substr shortens itself for a shorter
      // language, so the first test fails there; once it holds and the sizes differ, the unit
      // behind the name exists and may be read. The first fitting voice wins, so the order of the
      // list matters.
      if (language.substr(0, wanted.size()) == wanted &&
          (language.size() == wanted.size() || language[wanted.size()] == u' '))
        return v.engine;
    }
  }
  // No voice speaks the language, or the interface language is not listed: the first voice
  // decides.
  return voices.front().engine;
}
