/*
 * Tests the SAPI4 driver, from finding engines to speaking into a wave file. The discovery test
 * puts a fake registry before the system's own; the class id chooses a factory, the factory gives
 * a mode enumerator, and that gives an engine whose settings are static so that the test can read
 * them. The registry is set for the whole process, so the test that installs the fake puts the
 * default back at its end. The other tests use the system's registry and espeak-ng, or a driver
 * that was never initialised.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "XELSAPI4.h"
#include "speech_queue.h"
#include "speech_test_util.h"
#include "win_text.h"

using speech_test::Output;
using speech_test::Scratch;
namespace s4 = speech::sapi4;

namespace {

// An engine that keeps what it is given, with ranges of its own.
class FakeCentral : public s4::Central {
 public:
  void Register(s4::NotifySink*, std::shared_ptr<speech::OwnerQueue>) override {}
  void UnRegister() override {}
  bool TextData(const std::u16string&) override { return true; }
  void AudioReset() override {}
  bool Flush() override { return true; }
  // The comma expression stores the value and then reports success.
  bool VolumeSet(std::uint32_t v) override { return (volume = v, true); }
  bool VolumeGet(std::uint32_t* v) override { return (*v = volume, true); }
  // A value out of range is accepted and moved to the nearest limit, so a caller can find the
  // range by setting an extreme and reading it back: 0 reads back as 30, a huge value as 300.
  bool SpeedSet(std::uint32_t s) override { return (speed = std::clamp<std::uint32_t>(s, 30, 300), true); }
  bool SpeedGet(std::uint32_t* s) override { return (*s = speed, true); }
  bool PitchSet(std::uint16_t p) override { return (pitch = std::clamp<std::uint16_t>(p, 60, 240), true); }
  bool PitchGet(std::uint16_t* p) override { return (*p = pitch, true); }
  bool RealTimeSet(std::uint32_t r) override { return (realTime = std::clamp<std::uint32_t>(r, 20, 400), true); }
  bool RealTimeGet(std::uint32_t* r) override { return (*r = realTime, true); }
  // The driver gets its engine through Select and keeps it to itself, so the settings are static
  // and can be read without the object. They also outlive any one engine. The volume holds one
  // channel in each 16-bit half.
  inline static std::uint32_t volume = 0xFFFFFFFFu;
  inline static std::uint32_t speed = 120, realTime = 100;
  inline static std::uint16_t pitch = 110;
};

class FakeModes : public s4::ModeEnum {
 public:
  explicit FakeModes(std::vector<s4::ModeInfo> modes) : modes_(std::move(modes)) {}
  // Hands out the modes in turn. At the end it returns false and leaves *mode untouched.
  bool Next(s4::ModeInfo* mode) override {
    if (next_ >= modes_.size()) return false;
    *mode = modes_[next_++];
    return true;
  }
  // Whatever mode and destination are asked for, a new engine is given, and all of them share the
  // static settings.
  std::unique_ptr<s4::Central> Select(const s4::ModeId&, const s4::Destination&) override {
    return std::make_unique<FakeCentral>();
  }

 private:
  std::vector<s4::ModeInfo> modes_;
  std::size_t next_ = 0;
};

// Guards g_released, which the discovery test sets and the hanging factory waits for.
std::mutex g_hangMutex;
std::condition_variable g_hangRelease;
bool g_released = false;

// Stands for one engine's class object. Its kind decides whether CreateInstance gives modes, gives
// an empty list, or blocks as a stuck engine would.
class FakeFactory : public s4::ClassFactory {
 public:
  enum Kind { Modes, NoModes, Hangs };
  explicit FakeFactory(Kind kind) : kind_(kind) {}
  std::unique_ptr<s4::ModeEnum> CreateInstance() override {
    if (kind_ == Hangs) {
      std::unique_lock lock(g_hangMutex);
      // The predicate lets a call that comes after the release return at once and ignores stray
      // wake-ups. The limit of 30 s is far longer than the driver's patience, yet the thread ends
      // even if nobody releases it.
      g_hangRelease.wait_for(lock, std::chrono::seconds(30), [] { return g_released; });
      return std::make_unique<FakeModes>(std::vector<s4::ModeInfo>{});
    }
    // For NoModes the list stays empty, so the engine answers properly but has no voice to offer.
    std::vector<s4::ModeInfo> modes;
    if (kind_ == Modes) {
      s4::ModeInfo a;
      a.modeName = u"Fake Anna";
      a.speaker = u"Anna";
      a.gender = 1;
      a.language = 0x409;
      a.modeId[0] = 1;
      // Copied from the first mode, so only the fields set below differ.
      s4::ModeInfo b = a;
      // The explicit length of 16 keeps the NUL inside the string: 8 units of "Fake Bob", the NUL,
      // and 7 of "ignored". Without it the string would end at the NUL and the cut would not be
      // tested.
      b.modeName = std::u16string(u"Fake Bob\0ignored", 16);
      // Neither of the known genders, so the voice's gender text must come out empty.
      b.gender = 3;
      b.language = 0x412;
      b.modeId[0] = 2;
      s4::ModeInfo full = a;
      full.modeName = std::u16string(262, u'x');
      // Marks a name that fills its field without a closing NUL; the driver has to pass over such
      // a mode.
      full.nameTerminated = false;
      modes = {a, b, full};
    }
    return std::make_unique<FakeModes>(std::move(modes));
  }

 private:
  Kind kind_;
};

// The system's registry (espeak-ng) with broken engines before it.
class FakeRegistry : public s4::Registry {
 public:
  bool EngineValues(std::vector<std::pair<std::u16string, std::string>>* values) override {
    *values = {{u"NoClass", "{1}"}, {u"NoModule", "{2}"}, {u"Hanging", "{3}"}, {u"Empty", "{4}"}, {u"Fake", "{5}"}};
    // The system's values are read into a vector of their own and added behind the fakes, so
    // reading them cannot disturb the fakes already in *values.
    std::vector<std::pair<std::u16string, std::string>> system;
    system_->EngineValues(&system);
    values->insert(values->end(), system.begin(), system.end());
    return true;
  }
  bool InprocServer(const std::string& classId, std::u16string* path) override {
    // No server is registered for this class, so its report later carries no path.
    if (classId == "{1}") return false;
    // A fake id is three characters long, and its digit becomes the file name: "{2}" gives
    // /opt/engines/2.so. Real class ids are longer and go on to the system's registry.
    if (classId.size() == 3) return (*path = u"/opt/engines/" + std::u16string(1, char16_t(classId[1])) + u".so", true);
    return system_->InprocServer(classId, path);
  }
  std::shared_ptr<s4::ClassFactory> GetClassObject(const std::u16string& path, const std::string& classId) override {
    // The module has a path but yields no class object, which is the second way to fail.
    if (classId == "{2}") return nullptr;
    if (classId == "{3}") return std::make_shared<FakeFactory>(FakeFactory::Hangs);
    if (classId == "{4}") return std::make_shared<FakeFactory>(FakeFactory::NoModes);
    if (classId == "{5}") return std::make_shared<FakeFactory>(FakeFactory::Modes);
    return system_->GetClassObject(path, classId);
  }
  // Taken when the fake is constructed, which is before the test installs it, so the pointer
  // cannot lead back to the fake itself.
  s4::Registry* system_ = &s4::EngineRegistry();
};

// The end of each failure report, which names the registry key of the engine concerned.
std::string Advice(const std::string& name) {
  return ". Recommended to delete registry key for disabling it: "
         "\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Voice\\TextToSpeech\\Engine\\" +
         name + "\"";
}

TEST(Sapi4, DiscoveryDropsBrokenEnginesWithTheirReportAndCopiesLists) {
  FakeRegistry registry;
  s4::SetEngineRegistry(&registry);
  std::vector<std::string> reports;
  XELSAPI4 main;
  main.OnError = [&](const std::string& text) { reports.push_back(text); };
  const auto start = std::chrono::steady_clock::now();
  // Without another driver to copy from, Init looks for the engines itself; true takes the route
  // through the registry.
  ASSERT_EQ(main.Init(nullptr, true), 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    // The flag is set under the lock, so the waiting thread cannot miss it. The block ends before
    // the notification, so that thread does not wake into a lock still held.
    std::lock_guard lock(g_hangMutex);
    g_released = true;
  }
  g_hangRelease.notify_all();
  ASSERT_EQ(reports.size(), 3u);
  // The report has a dash with nothing after it, because no path was found for this class.
  EXPECT_EQ(reports[0], "Fail initialize SAPI4 speech engine: NoClass - " + Advice("NoClass"));
  EXPECT_EQ(reports[1], "Fail initialize SAPI4 speech engine: NoModule - /opt/engines/2.so" + Advice("NoModule"));
  EXPECT_EQ(reports[2], "Fail initialize SAPI4 speech engine: Hanging - /opt/engines/3.so" + Advice("Hanging"));
  // The hanging engine costs its 3 s, no more.
  EXPECT_GE(took, 2.9);
  EXPECT_LT(took, 15.0);
  // Fake and espeak-ng are left; the empty engine went without a report.
  ASSERT_EQ(main.engines.count, 2);
  EXPECT_EQ(main.engines.first->valueName.View(), u"Fake");
  EXPECT_EQ(main.engines.last->valueName.View(), u"espeak-ng");
  const XELSAPI4_Voice* anna = main.voices.first;
  ASSERT_NE(anna, nullptr);
  EXPECT_EQ(anna->modeName.View(), u"Fake Anna");
  EXPECT_EQ(anna->gender.View(), u"Female");
  EXPECT_EQ(anna->language.View(), u"English (United States)");
  EXPECT_EQ(anna->index, 0);
  const XELSAPI4_Voice* bob = anna->next;
  EXPECT_EQ(bob->modeName.View(), u"Fake Bob");  // cut at its NUL
  // Gender 3 has no text.
  EXPECT_TRUE(bob->gender.IsEmpty());
  EXPECT_EQ(bob->language.View(), u"Korean");
  EXPECT_EQ(bob->next->engine, main.engines.last);  // the full-length name was skipped
  // Anna has 0 and Bob 1, so the skipped mode used up no index.
  EXPECT_EQ(bob->next->index, 2);
  // -1 stands until the voice has been opened, since the ranges are found only then.
  EXPECT_EQ(bob->speedMin, -1);

  // Opening probes the ranges; volume 50 goes to both channels as 32767.
  ASSERT_EQ(main.OpenVoice(XELWideString(u"Fake Anna")), 0);
  EXPECT_EQ(anna->speedMin, 30);
  EXPECT_EQ(anna->speedMax, 300);
  EXPECT_EQ(anna->pitchMin, 60);
  EXPECT_EQ(anna->pitchMax, 240);
  EXPECT_EQ(anna->realTimeMin, 20);
  EXPECT_EQ(anna->realTimeMax, 400);
  // This is the speed the engine had at the start, not a limit left over from the probe.
  EXPECT_EQ(anna->defaultSpeed, 120);
  // 0xFFFFFFFF is the full 65535 in both channels, hence 100.
  EXPECT_EQ(anna->volume, 100);
  ASSERT_EQ(main.SetVoiceParams(50, 100, 100, 100), 0);
  EXPECT_EQ(FakeCentral::volume, (32767u << 16) | 32767u);
  std::int32_t volume = 0, speed = 0, pitch = 0, realTime = 0;
  ASSERT_EQ(main.GetVoiceParams(&volume, &speed, &pitch, &realTime), 0);
  // Both conversions cut off the fraction: 50 % of 65535 is 32767.5, stored as 32767, and that is
  // 49.998 % on the way back.
  EXPECT_EQ(volume, 49);
  EXPECT_EQ(speed, 100);

  // Another owner copies the lists with their probed ranges.
  XELSAPI4 copy;
  // Given another driver, Init takes over its lists instead of searching, so the hanging engine is
  // not waited for again.
  ASSERT_EQ(copy.Init(&main, true), 0);
  EXPECT_EQ(copy.voices.count, main.voices.count);
  EXPECT_EQ(copy.engines.count, 2);
  EXPECT_EQ(copy.voices.first->speedMax, 300);
  // The fake is a local variable, so the process-wide pointer must not outlive this test.
  s4::SetEngineRegistry(nullptr);
}

TEST(Sapi4, EnumeratorRouteHasNoEnginesAndItsCopyNoVoices) {
  XELSAPI4 main;
  // With false the voices come from an enumerator and not from registered engines, so they have no
  // engine to point to.
  ASSERT_EQ(main.Init(nullptr, false), 0);
  EXPECT_EQ(main.engines.count, 0);
  ASSERT_GT(main.voices.count, 100);
  EXPECT_EQ(main.voices.first->engine, nullptr);
  XELSAPI4 copy;
  // Copying from a driver without engines succeeds, but no voices come along.
  ASSERT_EQ(copy.Init(&main, true), 0);
  EXPECT_EQ(copy.voices.count, 0);
  // Its voices play on the speakers only.
  EXPECT_EQ(main.OpenVoiceToFile(main.voices.first->modeName, XELWideString(u"/tmp/never.wav")), 1);
}

// The synthesiser's library is loaded at its first use, not linked: the
// engine's module is still the library file on disk that speaks.
TEST(Sapi4, TheSystemEngineModuleIsTheSynthesiserFile) {
  std::u16string path;
  ASSERT_TRUE(s4::EngineRegistry().InprocServer(s4::kEspeakClassId, &path));
  const std::string file = win::Utf16ToUtf8(path);
  EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  // Searched for as a part of the name, because the library file may carry a version after ".so".
  EXPECT_NE(std::filesystem::path(file).filename().string().find("libespeak-ng.so"), std::string::npos) << file;
}

TEST(Sapi4, TextAndByteOffsets) {
  XELSAPI4 driver;
  driver.AddWord(XELWideString(u"Hello"), 1);
  driver.AddWord(XELWideString(u"   "), 2);
  driver.AddWord(XELWideString(u" world\u00A0"), 3);
  driver.AddWord(XELWideString(u"a\u00A0b"), 4);
  // Offsets count bytes of UTF-16, two to a unit. "Hello" and its space take 6 units, so "world"
  // starts at 12. "world" with its kept space and the separator takes 7 more, so the last word
  // starts at 26.
  driver.BuildText();
  // The no-break space is replaced after the trim, so it stays as a space.
  EXPECT_EQ(driver.Text().View(), u"Hello world  a b");
  const XELSAPI4_Word* w = driver.queue.first;
  EXPECT_EQ(w->offset, 0u);
  // A word of blanks adds nothing to the text and gets an offset that no position can match.
  EXPECT_EQ(w->next->offset, 0xFFFFFFFFu);
  EXPECT_EQ(w->next->next->offset, 12u);
  EXPECT_EQ(w->next->next->next->offset, 26u);
  std::vector<std::int64_t> heard;
  driver.OnWord = [&](std::int64_t p) { heard.push_back(p); };
  driver.WordPosition(12);
  driver.WordPosition(0);  // before the cursor: from the head again
  driver.WordPosition(26);
  // The search runs off the end of the queue, so no word is reported and the cursor is left null.
  driver.WordPosition(5);  // no word starts there
  EXPECT_EQ(heard, (std::vector<std::int64_t>{3, 1, 4}));
  EXPECT_EQ(driver.queue.current, nullptr);
  // Without an engine nothing can be spoken or set.
  EXPECT_EQ(driver.Speak(), 1);
  EXPECT_TRUE(driver.error);
  EXPECT_EQ(driver.SetVoiceParams(50, 0, 0, 0), 1);
  EXPECT_EQ(driver.OpenVoice(XELWideString(u"No such voice")), 1);
}

TEST(Sapi4, EspeakSpeaksIntoAFileWithWordsAndOneEnd) {
  if (!speech_test::HaveTool("soxi") || !speech_test::HaveTool("espeak-ng")) GTEST_SKIP() << "no sox or espeak-ng";
  const std::string sentence = "Reading aloud through the older interface works as well.";
  const std::string baseline = Scratch("sapi4_baseline.wav");
  Output("espeak-ng -v en-us -w '" + baseline + "' '" + sentence + "'");
  // The command's own recording gives the length to compare with, so no duration is written into
  // the test.
  const double expected = std::stod(Output("soxi -D '" + baseline + "'"));
  std::remove(baseline.c_str());

  XELSAPI4 driver;
  ASSERT_EQ(driver.Init(nullptr, true), 0);
  // Only the system's engine is found, so nothing of the fake registry is left.
  ASSERT_EQ(driver.engines.count, 1);
  EXPECT_FALSE(driver.engines.first->dllPath.IsEmpty());
  const std::string path = Scratch("sapi4.wav");
  // Each char becomes one UTF-16 unit, which is right only for an ASCII path.
  ASSERT_EQ(driver.OpenVoiceToFile(XELWideString(u"English (America)"),
                                   XELWideString(std::u16string(path.begin(), path.end()))),
            0);
  std::vector<std::int64_t> words;
  int ends = 0;
  driver.OnWord = [&](std::int64_t p) { words.push_back(p); };
  driver.OnEnd = [&] { ++ends; };
  std::istringstream in(sentence);
  std::string word;
  std::int64_t position = 0;
  while (in >> word) driver.AddWord(XELWideString(std::u16string(word.begin(), word.end())), position++);
  ASSERT_EQ(driver.Speak(), 0);
  // Speak only starts the job; the end is reported while WaitDone runs.
  EXPECT_EQ(ends, 0);
  driver.WaitDone();
  EXPECT_EQ(ends, 1);
  // The sentence has nine words, and each is reported once.
  EXPECT_EQ(words.size(), 9u);
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  ASSERT_EQ(driver.CloseEngine(), 0);
  EXPECT_EQ(Output("soxi -r '" + path + "'"), "22050\n");
  EXPECT_EQ(Output("soxi -c '" + path + "'"), "1\n");
  EXPECT_EQ(Output("soxi -b '" + path + "'"), "16\n");
  EXPECT_NEAR(std::stod(Output("soxi -D '" + path + "'")), expected, expected * 0.1);
  // Closing the engine must not report a second end.
  EXPECT_EQ(ends, 1);
  std::remove(path.c_str());
}

}  // namespace
