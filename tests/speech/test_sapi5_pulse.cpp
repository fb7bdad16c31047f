// Speaking aloud: a private PulseAudio on a null sink, started by the test
// in its own runtime folder and ended with it, plays the speech; parec
// records the sink's monitor. Without a server the speech runs silent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "XELSAPI5.h"
#include "speech_engine.h"
#include "speech_queue.h"
#include "speech_speaker.h"
#include "speech_test_util.h"

using Clock = std::chrono::steady_clock;

namespace {

// Twelve words: the tests below expect twelve marks and twelve word reports, so a change in the
// word count changes those numbers too.
const char* const kSentence = "Every word of this sentence should be heard before it is reported.";

using speech_test::End;
using speech_test::Spawn;

// Gives each test its own server and skips the test, rather than failing it, where the tools are
// absent or the server does not start.
class PrivatePulse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!speech_test::HaveTool("pulseaudio") || !speech_test::HaveTool("parec")) GTEST_SKIP() << "no pulseaudio";
    if (!pulse_.Start()) GTEST_SKIP() << "the private PulseAudio did not start";
    dir_ = pulse_.dir;
  }
  // Runs even when SetUp skipped or the test broke off at a failed ASSERT. The recorder goes
  // first, while the server it reads from is still up; a test that has ended its recorder sets
  // recorder_ back to -1, so that a used pid is not ended again.
  void TearDown() override {
    End(recorder_);
    pulse_.Stop();
  }

  speech_test::PrivatePulseServer pulse_;
  std::string dir_;
  pid_t recorder_ = -1;
};

void QueueWords(XELSAPI5& driver, const std::string& sentence) {
  // Blanks of any length separate words, and positions count up from 0, so position i is the i-th
  // word. Each char becomes one UTF-16 unit, which is right for ASCII text only.
  std::istringstream in(sentence);
  std::string word;
  std::int64_t position = 0;
  while (in >> word) driver.AddWord(XELWideString(std::u16string(word.begin(), word.end())), position++);
}

// First and last sample louder than the threshold; -1 when none.
std::pair<std::int64_t, std::int64_t> LoudSpan(const std::vector<std::int16_t>& samples, int threshold) {
  std::int64_t first = -1;
  std::int64_t last = -1;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The sample becomes an int before abs, so -32768 gives 32768 without overflow. With threshold
    // 500 the samples 0, 600, -700, 3 give first 1 and last 2.
    if (std::abs(samples[i]) > threshold) {
      if (first < 0) first = static_cast<std::int64_t>(i);
      last = static_cast<std::int64_t>(i);
    }
  }
  return {first, last};
}

TEST_F(PrivatePulse, SpeechIsHeardAndEachWordReportedOnlyAfterItsAudio) {
  // What the engine makes of the text, and where each word starts in it.
  XELSAPI5 driver;
  ASSERT_EQ(driver.Init(), 0);
  // In text mode the speech text is the bare words joined by spaces, without volume, rate or pitch
  // tags, so it can serve as the text of a synthesis job as it stands.
  driver.xml = false;
  QueueWords(driver, kSentence);
  driver.BuildSpeechText();
  speech::SpeechJob job;
  job.text = std::u16string(driver.SpeechText().View());
  std::vector<std::int16_t> reference;
  std::vector<speech::WordMark> marks;
  // Synthesis without playback gives the yardstick: the samples the engine makes and the frame at
  // which each word begins.
  ASSERT_TRUE(speech::SynthesizeAll(job, &reference, &marks, nullptr));
  ASSERT_EQ(marks.size(), 12u);
  // Quiet samples before the first and after the last loud one are left out, so the duration
  // compared below is that of the voice alone.
  const auto [refFirst, refLast] = LoudSpan(reference, 500);
  const double spoken = static_cast<double>(refLast - refFirst) / speech::kEngineRate;

  const std::string recording = dir_ + "/monitor.raw";
  // The recording's rate has to match the engine's, because sample distances in both are divided
  // by kEngineRate later.
  recorder_ = Spawn({"parec", "-d", "xelnull.monitor", "--format=s16le", "--rate=22050", "--channels=1", "--raw",
                     "--latency-msec=20"},
                    recording);
  // Speaking before the recorder delivers data would lose the start of the sentence and shorten
  // the span heard.
  ASSERT_TRUE(speech_test::WaitForRecorded(recording, 1)) << "the recorder started";

  std::vector<std::pair<std::int64_t, double>> words;
  int ends = 0;
  std::vector<std::string> notices;
  speech::SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
  driver.OnWord = [&](std::int64_t position) { words.emplace_back(position, 0.0); };
  const auto start = Clock::now();
  // The time is taken inside the callback, in seconds since just before Speak, so it includes any
  // delay in starting playback.
  driver.OnWord = [&](std::int64_t position) {
    words.emplace_back(position, std::chrono::duration<double>(Clock::now() - start).count());
  };
  driver.OnEnd = [&] { ++ends; };
  ASSERT_EQ(driver.Speak(), 0);
  EXPECT_TRUE(driver.speaking);
  driver.WaitUntilDone();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  // The speech's end reaches the recording: 0.3 s more of the monitor.
  speech_test::WaitForRecorded(recording, speech_test::RecordedBytes(recording) + 22050 * 2 * 3 / 10);
  End(recorder_);
  recorder_ = -1;
  // The handler refers to the local notices, so it must not outlive this test.
  speech::SetNoticeHandler(nullptr);

  EXPECT_TRUE(driver.HadSound());
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(ends, 1);
  ASSERT_EQ(words.size(), marks.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].first, static_cast<std::int64_t>(i));
    // None before its audio: the word's first sample cannot have been
    // played earlier than its place in the speech allows.
    const double due = static_cast<double>(marks[i].frame) / speech::kEngineRate;
    // The 0.05 s allows for timing jitter: a word due at 1.00 s may be reported at 0.96 s but not
    // at 0.94 s. Late reports are not limited here.
    EXPECT_GE(words[i].second, due - 0.05) << "word " << i;
  }
  EXPECT_GE(took, spoken * 0.9);

  std::ifstream in(recording, std::ios::binary);
  std::vector<std::int16_t> heard((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The constructor above made one element of each byte and used up the stream, so the file is
  // read a second time. Its size halved is the number of samples, an odd last byte is dropped, and
  // the little-endian bytes land two to a sample.
  in.clear();
  in.seekg(0, std::ios::end);
  heard.resize(static_cast<std::size_t>(in.tellg()) / 2);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(heard.data()), static_cast<std::streamsize>(heard.size() * 2));
  const auto [first, last] = LoudSpan(heard, 500);
  ASSERT_GE(first, 0) << "the monitor heard nothing";
  const double heardSeconds = static_cast<double>(last - first) / speech::kEngineRate;
  std::printf(
      "spoken %.2f s, heard on the monitor %.2f s, first word after %.3f s, last word after %.3f s (due %.3f s)\n",
      spoken, heardSeconds, words.front().second, words.back().second,
      static_cast<double>(marks.back().frame) / speech::kEngineRate);
  // Lost audio would shorten the span and gaps would stretch it: a sentence of 4.0 s must be heard
  // over more than 3.2 s and less than 6.0 s.
  EXPECT_GT(heardSeconds, spoken * 0.8);
  EXPECT_LT(heardSeconds, spoken * 1.5);
}

TEST_F(PrivatePulse, StopEndsAtOnceWithOneEnd) {
  XELSAPI5 driver;
  ASSERT_EQ(driver.Init(), 0);
  int ends = 0;
  driver.OnEnd = [&] { ++ends; };
  // Three sentences, so that plenty is left unspoken when the stop comes.
  QueueWords(driver, std::string(kSentence) + " " + kSentence + " " + kSentence);
  const auto start = Clock::now();
  ASSERT_EQ(driver.Speak(), 0);
  // The stop comes a moment into the speech, as a user's would; the driver
  // is speaking from Speak on, so no state marks the moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopAt = Clock::now();
  EXPECT_EQ(driver.Stop(), 0);
  driver.WaitUntilDone();
  std::printf("stopped after %.3f s\n", std::chrono::duration<double>(Clock::now() - stopAt).count());
  // Counted from before Speak, so the 0.3 s sleep is included. The volume test requires the same
  // three sentences to sound for over 6 s, so finishing within 3 s means they were cut short.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 3.0);
  // The stop brings the end event itself, and the utterance it cut off must not add a second.
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(driver.speaking);
  // A new utterance after the stop speaks and ends once more.
  driver.ClearQueue();
  QueueWords(driver, "again");
  ASSERT_EQ(driver.Speak(), 0);
  driver.WaitUntilDone();
  EXPECT_EQ(ends, 2);
}

TEST(SilentSpeech, WithoutAServerEveryEventComesAtTheVoicesPaceAndTheOwnerIsToldOnce) {
  char folder[] = "/tmp/xel-nopulse-XXXXXX";
  // mkdtemp writes the folder's final name into the array, which therefore cannot be a string
  // literal.
  ASSERT_NE(mkdtemp(folder), nullptr);
  // A server address where none listens: the client neither finds one nor
  // starts one.
  setenv("PULSE_SERVER", (std::string("unix:") + folder + "/none").c_str(), 1);
  speech::ResetNoticeForTests();
  std::vector<std::string> notices;
  speech::SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });

  XELSAPI5 driver;
  ASSERT_EQ(driver.Init(), 0);
  driver.xml = false;
  std::vector<std::int64_t> words;
  int ends = 0;
  driver.OnWord = [&](std::int64_t position) { words.push_back(position); };
  driver.OnEnd = [&] { ++ends; };
  QueueWords(driver, kSentence);
  driver.BuildSpeechText();
  speech::SpeechJob job;
  job.text = std::u16string(driver.SpeechText().View());
  std::vector<std::int16_t> reference;
  ASSERT_TRUE(speech::SynthesizeAll(job, &reference, nullptr, nullptr));
  // The whole sample count, with the silence around the voice, since silent speech is paced over
  // all of it.
  const double length = static_cast<double>(reference.size()) / speech::kEngineRate;

  // The queue is not refilled between the rounds: Speak leaves the words in place, and the second
  // round reports all twelve again. words is cleared each time while ends keeps adding up.
  for (int round = 0; round < 2; ++round) {
    words.clear();
    const auto start = Clock::now();
    ASSERT_EQ(driver.Speak(), 0);
    driver.WaitUntilDone();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(driver.HadSound());
    EXPECT_EQ(words.size(), 12u);
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
    EXPECT_EQ(ends, round + 1);
    EXPECT_GE(took, length * 0.9);
  }
  // Two silent rounds, yet a single notice.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "No sound output: speech is silent");
  speech::SetNoticeHandler(nullptr);
  rmdir(folder);
}

}  // namespace

namespace {

// Mean absolute sample over from up to but not including to, with the range cut to the recording;
// an empty range gives 0. For samples 3, -5, 4 and the range -1 to 2, indexes 0 and 1 count and
// the result is 4.
double MeanLevel(const std::vector<std::int16_t>& s, std::int64_t from, std::int64_t to) {
  double sum = 0;
  std::int64_t n = 0;
  for (std::int64_t i = std::max<std::int64_t>(0, from); i < to && i < static_cast<std::int64_t>(s.size()); ++i, ++n)
    sum += std::abs(static_cast<int>(s[static_cast<std::size_t>(i)]));
  return n > 0 ? sum / static_cast<double>(n) : 0;
}

}  // namespace

TEST_F(PrivatePulse, VolumeMovedWhileSpeakingChangesTheLevelHeard) {
  XELSAPI5 driver;
  ASSERT_EQ(driver.Init(), 0);
  driver.xml = false;
  std::string text;
  for (int i = 0; i < 3; ++i) text += std::string(kSentence) + " ";
  QueueWords(driver, text);
  const std::string recording = dir_ + "/volume.raw";
  recorder_ = Spawn({"parec", "-d", "xelnull.monitor", "--format=s16le", "--rate=22050", "--channels=1", "--raw",
                     "--latency-msec=20"},
                    recording);
  ASSERT_TRUE(speech_test::WaitForRecorded(recording, 1)) << "the recorder started";
  ASSERT_EQ(driver.Speak(), 0);
  // Pumping messages instead of sleeping keeps the driver served while the time passes, and the
  // loop also ends if the speech does.
  const auto moved = Clock::now() + std::chrono::milliseconds(2500);
  while (driver.speaking && Clock::now() < moved) driver.PumpMessages();
  ASSERT_TRUE(driver.speaking) << "the text lasts longer than the wait";
  // As the speech page's volume track bar does while the voice speaks.
  ASSERT_EQ(driver.SetVoiceParams(10, driver.rate, driver.pitch), 0);
  driver.WaitUntilDone();
  speech_test::WaitForRecorded(recording, speech_test::RecordedBytes(recording) + 22050 * 2 * 3 / 10);
  End(recorder_);
  recorder_ = -1;

  std::ifstream in(recording, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> heard(bytes.size() / 2);
  std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
  // A threshold of 20, not 500: the speech after the change is quiet, and a high threshold could
  // place its end too early.
  const auto [first, last] = LoudSpan(heard, 20);
  ASSERT_GE(first, 0);
  const std::int64_t second = speech::kEngineRate;
  // The length keeps the two windows on either side of the change made 2.5 s after the start. In a
  // span of 7 s the first window covers 0.2 to 2.0 s and the second 4.0 to 6.8 s; the 0.2 s
  // margins keep out the edges of the speech.
  ASSERT_GT(last - first, 6 * second);
  const double before = MeanLevel(heard, first + second / 5, first + 2 * second);
  const double after = MeanLevel(heard, last - 3 * second, last - second / 5);
  EXPECT_GT(before, 200);
  // Compared as a ratio, so the voice's own loudness does not matter: a level of 1000 before must
  // fall below 300.
  EXPECT_LT(after, before * 0.3) << "before " << before << " after " << after;
}
