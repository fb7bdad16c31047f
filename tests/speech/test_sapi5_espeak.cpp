/*
 * Tests the SAPI5 driver with espeak-ng voices, comparing its list and its wave files with what
 * the espeak-ng and soxi commands say. A job goes through Init, OpenVoiceToFile, queued words and
 * Speak; FinishFileOutput then completes the file. Word and end events wait in the queue of the
 * thread that owns the driver, so the tests call RunPending before they count them. The last test
 * does all this on a second thread, where the speech runs in a child process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "XELSAPI5.h"
#include "XELWav.h"
#include "speech_queue.h"
#include "speech_test_util.h"
#include "win_file.h"
#include "win_text.h"

using speech_test::HaveTool;
using speech_test::Output;
using speech_test::Scratch;

namespace {

// Thirteen words, the number of word events expected below.
const char* const kSentence = "The quick brown fox jumps over the lazy dog near the river bank.";

// Queues the words of a sentence with positions 1000 + their index.
void QueueWords(XELSAPI5& driver, const std::string& sentence) {
  std::istringstream in(sentence);
  std::string word;
  std::int64_t position = 1000;
  while (in >> word) driver.AddWord(XELWideString(std::u16string(word.begin(), word.end())), position++);
}

// Finds a voice by its exact description and gives -1 if there is none, so callers check the
// result before using it as an index.
std::int32_t VoiceIndex(XELSAPI5& driver, const char16_t* description) {
  for (auto* v = driver.voices.first; v != nullptr; v = v->next) {
    if (v->description.View() == description) return v->index;
  }
  return -1;
}

double SoxiSeconds(const std::string& path) {
  const std::string out = Output("soxi -D '" + path + "'");
  // Without soxi's output the answer is -1, which fails the comparisons instead of making stod
  // throw.
  return out.empty() ? -1 : std::stod(out);
}

TEST(Sapi5Espeak, VoicesMatchTheEspeakCommand) {
  XELSAPI5 driver;
  ASSERT_EQ(driver.Init(), 0);
  const std::string listing = Output("espeak-ng --voices");
  if (listing.empty()) GTEST_SKIP() << "no espeak-ng command";
  std::set<std::string> theirs;
  std::istringstream lines(listing);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string priority, language, ageGender, name;
    // Only the first four columns are read; the name is the fourth and holds no spaces in this
    // listing.
    fields >> priority >> language >> ageGender >> name;
    // The command shows spaces of names as underscores.
    for (char& c : name) c = c == '_' ? ' ' : c;
    theirs.insert(name);
  }
  std::set<std::string> ours;
  for (auto* v = driver.voices.first; v != nullptr; v = v->next) {
    std::string name = win::Utf16ToUtf8(v->description.View());
    // Changed in the same way as the command's names, so a name with a real underscore still
    // compares equal.
    for (char& c : name) c = c == '_' ? ' ' : c;
    ours.insert(name);
    EXPECT_EQ(v->name, v->description);
    EXPECT_TRUE(v->gender.View() == u"Male" || v->gender.View() == u"Female" || v->gender.IsEmpty());
  }
  std::vector<std::string> onlyOurs;
  std::vector<std::string> onlyTheirs;
  // set_difference needs sorted input, which a set gives. Taking both differences makes a failure
  // show the names that are missing on either side.
  std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
  std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs));
  EXPECT_EQ(onlyOurs, std::vector<std::string>{});
  EXPECT_EQ(onlyTheirs, std::vector<std::string>{});
  // The set drops repeated names, so equal counts also show that the driver lists no voice twice.
  EXPECT_EQ(driver.voices.count, static_cast<std::int32_t>(theirs.size()));
  ASSERT_EQ(driver.outputs.count, 1);
  EXPECT_EQ(driver.outputs.first->description.View(), u"Default");
  // The language names come through the Windows identifiers of the tags.
  const std::int32_t us = VoiceIndex(driver, u"English (America)");
  // Stops here if the voice was not found, since -1 must not reach At.
  ASSERT_GE(us, 0);
  EXPECT_EQ(driver.voices.At(us)->language.View(), u"English (United States)");
  EXPECT_EQ(driver.voices.At(VoiceIndex(driver, u"German"))->language.View(), u"German (Germany)");
  EXPECT_EQ(driver.voices.At(VoiceIndex(driver, u"French (France)"))->language.View(), u"French (France)");
}

TEST(Sapi5Espeak, EveryFormatCodeWritesItsFormatAtTheVoicesPace) {
  if (!HaveTool("soxi") || !HaveTool("espeak-ng")) GTEST_SKIP() << "no sox or espeak-ng";
  const std::string baseline = Scratch("baseline.wav");
  Output(std::string("espeak-ng -v en-us -w '") + baseline + "' '" + kSentence + "'");
  const double expected = SoxiSeconds(baseline);
  // Also catches a failed recording, which SoxiSeconds reports as -1.
  ASSERT_GT(expected, 1.0);
  std::remove(baseline.c_str());

  XELSAPI5 driver;
  ASSERT_EQ(driver.Init(), 0);
  const std::int32_t voice = VoiceIndex(driver, u"English (America)");
  const std::int32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  for (std::int32_t i = 0; i < 9; ++i) {
    for (std::int32_t stereo = 0; stereo < 2; ++stereo) {
      // The codes go up by 4 for each rate, with stereo one above mono: 22050 Hz mono is 6 + 4 * 4
      // = 22, and 48000 Hz stereo is 39.
      const std::int32_t code = 6 + 4 * i + stereo;
      const std::string path = Scratch("format" + std::to_string(code) + ".wav");
      std::vector<std::int64_t> words;
      int ends = 0;
      // The callbacks refer to variables of this pass, so they are set anew before the next job
      // can report anything.
      driver.OnWord = [&](std::int64_t p) { words.push_back(p); };
      driver.OnEnd = [&] { ++ends; };
      ASSERT_EQ(driver.OpenVoiceToFile(voice, code, XELWideString(std::u16string(path.begin(), path.end()))), 0);
      EXPECT_EQ(driver.outputMode, 1);
      // The driver is used for all the passes; without this the earlier sentences would be spoken
      // again.
      driver.ClearQueue();
      driver.xml = stereo == 0;  // both speech texts
      QueueWords(driver, kSentence);
      ASSERT_EQ(driver.Speak(), 0) << code;
      // Events come when the owner pumps, never inside Speak.
      EXPECT_EQ(ends, 0);
      // The file has to be finished before soxi measures it.
      ASSERT_EQ(driver.FinishFileOutput(), 0);
      speech::OwnerQueue::Current()->RunPending();
      EXPECT_EQ(ends, 1);
      EXPECT_EQ(words.size(), 13u) << code;
      EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
      EXPECT_EQ(Output("soxi -r '" + path + "'"), std::to_string(rates[i]) + "\n");
      EXPECT_EQ(Output("soxi -c '" + path + "'"), std::to_string(stereo + 1) + "\n");
      EXPECT_EQ(Output("soxi -b '" + path + "'"), "16\n");
      // The length must not depend on the format: samples written at one rate under a header with
      // another would play too fast or too slow.
      EXPECT_NEAR(SoxiSeconds(path), expected, expected * 0.1) << code;
      std::remove(path.c_str());
    }
  }
  EXPECT_EQ(driver.OpenVoiceToFile(voice, 42, XELWideString(u"/nonexistent/x.wav")), 1);
  // Code 22 is valid, so here the path alone makes the call fail.
  EXPECT_EQ(driver.OpenVoiceToFile(voice, 22, XELWideString(u"/nonexistent/x.wav")), 1);
}

TEST(Sapi5Espeak, XmlRateAndVolumeReachTheEngine) {
  XELSAPI5 driver;
  ASSERT_EQ(driver.Init(), 0);
  // Speaks the sentence at the given volume and rate, and returns the number of frames and the
  // mean absolute sample.
  auto speak = [&](std::int32_t volume, std::int32_t rate) {
    const std::string path = Scratch("xml.wav");
    EXPECT_EQ(driver.OpenVoiceToFile(0, 22, XELWideString(std::u16string(path.begin(), path.end()))), 0);
    driver.ClearQueue();
    driver.SetVoiceParams(volume, rate, 0);
    QueueWords(driver, kSentence);
    EXPECT_EQ(driver.Speak(), 0);
    driver.FinishFileOutput();
    speech::OwnerQueue::Current()->RunPending();
    XELWav wav;
    wav.Handle = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
    EXPECT_EQ(wav.ReadHeader(), 0);
    // One sample for each frame is enough because code 22 is mono.
    std::vector<std::int16_t> samples(wav.FrameCount);
    EXPECT_EQ(wav.ReadFrames(samples.data(), 0, wav.FrameCount), 0);
    std::remove(path.c_str());
    double energy = 0;
    for (const std::int16_t s : samples) energy += std::abs(s);
    // The mean does not grow with the length of the speech, so recordings can be compared for
    // loudness. The max avoids dividing by zero when there are no samples.
    return std::make_pair(static_cast<double>(wav.FrameCount), energy / std::max<std::size_t>(1, samples.size()));
  };
  const auto slow = speak(100, -10);
  const auto fast = speak(100, 10);
  const auto quiet = speak(20, 0);
  const auto loud = speak(100, 0);
  // Both run at the same sample rate, so the frame counts compare the durations directly.
  EXPECT_GT(slow.first, fast.first * 2);
  EXPECT_LT(quiet.second, loud.second * 0.5);
}

TEST(Sapi5Espeak, EmptyTextEndsThroughThePump) {
  XELSAPI5 driver;
  ASSERT_EQ(driver.Init(), 0);
  int ends = 0;
  driver.OnEnd = [&] { ++ends; };
  driver.xml = false;
  // The queue has a word but the text comes out empty. Speak still succeeds and the end is
  // reported, whereas the empty queue below is an error.
  driver.AddWord(XELWideString(u"   "), 1);
  ASSERT_EQ(driver.Speak(), 0);
  EXPECT_EQ(ends, 0);
  // No job is running, although the end event is still waiting.
  EXPECT_FALSE(driver.speaking);
  speech::OwnerQueue::Current()->RunPending();
  EXPECT_EQ(ends, 1);
  // Stop while not speaking does nothing.
  EXPECT_EQ(driver.Stop(), 0);
  driver.ClearQueue();
  EXPECT_EQ(driver.Speak(), 1);  // an empty queue
}

TEST(Sapi5Espeak, FileJobsOfAnotherThreadRunInTheSpeechChild) {
  const std::string path = Scratch("worker.wav");
  std::uint32_t frames = 0;
  std::uint32_t firstFrames = 0;
  int ends = 0;
  bool childUsed = false;
  std::thread worker([&] {
    // Created on the worker, so its events go to that thread's queue, which the worker pumps
    // itself below.
    XELSAPI5 driver;
    // An ASSERT in here leaves only the lambda; the test goes on after the join, and its checks on
    // the file then fail.
    ASSERT_EQ(driver.Init(), 0);
    driver.OnEnd = [&] { ++ends; };
    ASSERT_EQ(driver.OpenVoiceToFile(0, 35, XELWideString(std::u16string(path.begin(), path.end()))), 0);
    QueueWords(driver, "first piece");
    ASSERT_EQ(driver.Speak(), 0);
    {
      XELWav wav;
      wav.Handle = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
      // The header is read between two pieces, so it must already be right after the first Speak
      // and not only when the file is finished.
      ASSERT_EQ(wav.ReadHeader(), 0);
      firstFrames = wav.FrameCount;
    }
    // Asked while the driver still exists, because the child is looked for among the running
    // children of this process.
    childUsed = !Output("pgrep -P " + std::to_string(getpid()) + " -f velloquintarium-speech").empty();
    driver.ClearQueue();
    QueueWords(driver, "and a second piece after it");
    ASSERT_EQ(driver.Speak(), 0);  // appended to the same file
    driver.FinishFileOutput();
    speech::OwnerQueue::Current()->RunPending();
  });
  // The worker writes path's file and the counters without a lock, so they are read only after the
  // join.
  worker.join();
  XELWav wav;
  wav.Handle = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  ASSERT_EQ(wav.ReadHeader(), 0);
  frames = wav.FrameCount;
  EXPECT_EQ(wav.SampleRate, 44100);
  EXPECT_TRUE(wav.Stereo);
  EXPECT_GT(firstFrames, 0u);
  // Six more words follow the first two, so the file must grow to more than twice its length; a
  // second piece that replaced the first would not be noticed from the header alone.
  EXPECT_GT(frames, firstFrames * 2);
  // One end for each Speak, and none from finishing the file.
  EXPECT_EQ(ends, 2);
  // Without pgrep the output is empty and childUsed stays false whatever happened, so it is
  // checked only when the tool is there.
  if (HaveTool("pgrep")) {
    EXPECT_TRUE(childUsed);
  }
  if (HaveTool("soxi")) {
    // soxi -s counts samples per channel, which equals the frames even in stereo.
    EXPECT_EQ(Output("soxi -s '" + path + "'"), std::to_string(frames) + "\n");
  }
  std::remove(path.c_str());
}

}  // namespace
