// The alarm's sound: WAV files made by sox read whole, refusals, and
// playing looped on a private PulseAudio's null sink until stopped.
#include <gtest/gtest.h>

#include <fstream>

#include "XELWav.h"
#include "platform/media/media_wave_player.h"
#include "speech_test_util.h"

namespace {

// Checks the reading of WAV files apart from their playing. The first test has sox write tones of
// known length and format, then compares what the reader returns with those figures before trying
// input it must refuse. The second passes a decoded tone to the player and judges the result from
// what a recorder on the same server captured. Each test is skipped where its tools are missing,
// and the process id in scratch names keeps parallel runs apart.
std::string Scratch(const std::string& name) {
  return ::testing::TempDir() + "wave_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(AlarmSound, WholeFilesAsSoxWritesThem) {
  if (!speech_test::HaveTool("sox")) GTEST_SKIP() << "no sox";
  const struct {
    const char* bits;
    std::int32_t channels, rate;
  } cases[] = {{"16", 1, 22050}, {"8", 2, 8000}, {"16", 2, 44100}};
  for (const auto& c : cases) {
    const std::string file = Scratch(std::string(c.bits) + std::to_string(c.channels) + ".wav");
    // Stderr is folded into the output, so even a warning from sox fails here.
    ASSERT_EQ(speech_test::Output("sox -n -r " + std::to_string(c.rate) + " -b " + c.bits + " -c " +
                                  std::to_string(c.channels) + " " + file + " synth 0.5 sine 440 2>&1"),
              "");
    std::vector<std::int16_t> samples;
    std::int32_t rate = 0, channels = 0;
    ASSERT_TRUE(XELReadWavFile(file, samples, rate, channels, 1 << 20)) << c.bits << "/" << c.channels;
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
    // Half a second, counted over all channels: 8000 Hz stereo gives 8000 / 2 * 2 = 8000 samples.
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(c.rate / 2 * c.channels));
    std::int32_t peak = 0;
    for (std::int16_t v : samples) peak = std::max(peak, std::abs(static_cast<std::int32_t>(v)));
    // Unscaled 8-bit samples could not pass this, so it also shows that they are widened to the
    // 16-bit range.
    EXPECT_GT(peak, 10000) << "a sine near full scale";
    // The limit is half the frames the file holds, for example 2000 against 4000 at 8000 Hz.
    EXPECT_FALSE(XELReadWavFile(file, samples, rate, channels, static_cast<std::uint32_t>(c.rate / 4)))
        << "longer than allowed";
    std::remove(file.c_str());
  }
  std::vector<std::int16_t> samples;
  std::int32_t rate = 0, channels = 0;
  EXPECT_FALSE(XELReadWavFile(Scratch("missing.wav"), samples, rate, channels, 1 << 20));
  const std::string text = Scratch("text.wav");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // read.
  std::ofstream(text) << "not a sound at all";
  EXPECT_FALSE(XELReadWavFile(text, samples, rate, channels, 1 << 20));
  std::remove(text.c_str());
  media::WavePlayer player;
  EXPECT_FALSE(player.Play(std::make_shared<media::WaveSound>(), false)) << "nothing to play";
}

TEST(AlarmSound, PlaysLoopedOnTheSoundServerUntilStopped) {
  if (!speech_test::HaveTool("pulseaudio") || !speech_test::HaveTool("parec") || !speech_test::HaveTool("sox"))
    GTEST_SKIP() << "no pulseaudio";
  speech_test::PrivatePulseServer pulse;
  if (!pulse.Start()) GTEST_SKIP() << "the private PulseAudio did not start";
  const std::string file = Scratch("bell.wav"), recording = Scratch("heard.raw");
  ASSERT_EQ(speech_test::Output("sox -n -r 22050 -b 16 -c 1 " + file + " synth 0.3 sine 880 2>&1"), "");
  auto sound = std::make_shared<media::WaveSound>();
  ASSERT_TRUE(XELReadWavFile(file, sound->samples, sound->rate, sound->channels, 1 << 20));
  // parec may take a while to connect on a loaded machine.
  const pid_t recorder = pulse.Record(recording);
  // Playing starts only once recording is under way, or the first passes could be missed.
  ASSERT_TRUE(speech_test::WaitForRecorded(recording, 1)) << "the recorder started";
  {
    media::WavePlayer player;
    ASSERT_TRUE(player.Play(sound, true));
    // Heard for longer than the sound lasts, once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // One pass has 22050 * 0.3 = 6615 samples, so over 11025 loud ones at that rate need a second
    // pass. The deadline keeps a silent player from hanging the test.
    while (speech_test::LoudSamples(recording, 1000) <= 22050 / 2 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(player.Playing()) << "a looped sound goes on past its length";
    player.Stop();
    EXPECT_FALSE(player.Playing());
  }
  speech_test::End(recorder);
  pulse.Stop();
  std::ifstream in(recording, std::ios::binary);
  long loud = 0;
  // Samples near the wave's zero crossings are not counted, so the total understates the time
  // heard.
  for (std::int16_t s = 0; in.read(reinterpret_cast<char*>(&s), 2);) loud += std::abs(static_cast<int>(s)) > 1000;
  EXPECT_GT(loud, 22050 / 2) << "more than the sound's 0.3 s was heard";
  std::remove(file.c_str());
  std::remove(recording.c_str());
}
