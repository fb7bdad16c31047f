#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "XEL_SAPI.h"

namespace {

TEST(SapiTables, FirstHexNumberAndLanguageName) {
  struct Case {
    const char16_t* text;
    std::uint32_t id;
    const char16_t* name;
  };
  const Case cases[] = {
      {u"409;9", 0x409, u"English (United States)"},
      {u"0", 0, u""},
      {u"", 0, u""},
      {u";;--", 0, u""},
      {u"zz1A", 0x1A, u""},
      {u"412;3", 0x412, u"Korean"},
      {u"x40C", 0x40C, u"French (France)"},
      {u"c0a", 0xC0A, u"Spanish (International Sort)"},
      {u"123456789", 0x23456789, u""},  // the high digit is shifted out
  };
  for (const Case& c : cases) {
    const std::uint32_t id = XELFirstHexNumber(XELWideString(c.text));
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(XELLanguageIdToName(id).View(), std::u16string_view(c.name));
  }
  EXPECT_EQ(XELLanguageIdToName(0x240c).View(), u"French (Congo, DRC)");
  EXPECT_EQ(XELLanguageIdToName(0x435).View(), u"Zulu");
  EXPECT_EQ(XELLanguageIdToName(0x436).View(), u"Afrikaans");
  EXPECT_EQ(XELLanguageTableSize(), 171);
}

TEST(SapiMutex, IsRecursiveAndSerialisesThreads) {
  {
    XEL_SAPI_Mutex outer;
    XEL_SAPI_Mutex inner;  // the same thread again: no deadlock
  }
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  auto body = [&] {
    for (int i = 0; i < 50; ++i) {
      XEL_SAPI_Mutex lock;
      const int now = ++inside;
      most = std::max(most.load(), now);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --inside;
    }
  };
  std::thread a(body);
  std::thread b(body);
  a.join();
  b.join();
  EXPECT_EQ(most.load(), 1);
}

}  // namespace

// A user who never chose a voice reads with the first voice of the
// interface's language in the order the speech page lists them, else the
// first voice of all.
TEST(DefaultSpeechEngine, TheFirstVoiceOfTheInterfaceLanguageElseTheFirst) {
  auto voice = [](const char16_t* engine, const char16_t* language) {
    return XELSpeechVoiceChoice{XELWideString(engine), XELWideString(language)};
  };
  const std::vector<XELSpeechVoiceChoice> voices = {
      voice(u"SAPI4 - Anna", u"Russian"),
      voice(u"SAPI5 - Englisch", u"Englishman's dialect"),  // not "English": a longer word
      voice(u"SAPI5 - en-gb", u"English (Great Britain)"),
      voice(u"SAPI5 - en-us", u"English (United States)"),
      voice(u"SAPI5 - es", u"Spanish - Modern Sort"),
      voice(u"SAPI5 - de", u"German"),
  };
  struct Case {
    int language;
    const char16_t* engine;
  } cases[] = {
      {1, u"SAPI5 - en-gb"}, {2, u"SAPI4 - Anna"},
      {3, u"SAPI5 - de"},    {4, u"SAPI4 - Anna"},  // no French voice: the first
      {5, u"SAPI5 - es"},    {0, u"SAPI4 - Anna"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XELDefaultSpeechEngine(voices, c.language).View(), std::u16string_view(c.engine)) << c.language;
  EXPECT_TRUE(XELDefaultSpeechEngine({}, 1).IsEmpty());
}
