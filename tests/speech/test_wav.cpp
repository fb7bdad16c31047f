/*
 * Checks reading and writing WAV files against fixtures and against files made on the spot. For
 * reading, a file handle is put into the XELWav and ReadHeader must succeed before the format
 * fields or ReadFrames are used. For writing, ReserveHeader comes first, then the samples, and
 * WriteHeader last, when the frame count is known. The header and read calls return 0 for success
 * and 1 for refusal. Where the sox tools are installed, their results are compared as well.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "XELWav.h"
#include "win_file.h"

namespace {

std::string Fixture(const char* name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/wav/" + name;
}

// Opens a fixture and reads its header; the result of ReadHeader.
int ReadFixture(XELWav& wav, const char* name) {
  wav.Handle = win::Files().Open(Fixture(name), win::FileAccess::Read, win::FileDisposition::OpenExisting);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and so do not
  // compile in a function returning int.
  EXPECT_NE(wav.Handle, win::INVALID_HANDLE_VALUE) << name;
  return wav.ReadHeader();
}

// A frame is one sample for each channel, so the 882 frames of the stereo fixture are 1764
// samples, or 0.02 s at 44100. A file with no frames at all is accepted too.
struct Accepted {
  const char* file;
  int rate;
  bool stereo;
  bool bits16;
  std::uint32_t frames;
};

TEST(Wav, AcceptedFilesGiveTheirFormatAndFrameCount) {
  const Accepted cases[] = {
      {"empty_data.wav", 22050, false, true, 0},       {"sine_mono16.wav", 8000, false, true, 400},
      {"sine_stereo16.wav", 44100, true, true, 882},   {"u8_mono.wav", 8000, false, false, 3},
      {"list_ffmpeg.wav", 16000, false, true, 320},    {"fmt18.wav", 8000, false, true, 400},
      {"list_odd.wav", 8000, false, true, 400},        {"data_first.wav", 8000, false, true, 400},
      {"espeak_hello.wav", 22050, false, true, 15798},
  };
  for (const Accepted& c : cases) {
    XELWav wav;
    ASSERT_EQ(ReadFixture(wav, c.file), 0) << c.file;
    EXPECT_EQ(wav.SampleRate, c.rate) << c.file;
    EXPECT_EQ(wav.Stereo, c.stereo) << c.file;
    EXPECT_EQ(wav.Bits16, c.bits16) << c.file;
    EXPECT_EQ(wav.FrameCount, c.frames) << c.file;
    // Bytes in one frame: 4 for 16-bit stereo, 2 for 16-bit mono, 1 for 8-bit mono.
    EXPECT_EQ(wav.BlockAlign, (c.stereo ? 2 : 1) * (c.bits16 ? 2 : 1)) << c.file;
  }
}

TEST(Wav, RefusedFiles) {
  for (const char* name : {"float32.wav", "pcm24.wav", "three_channels.wav", "rate96k.wav", "trailing_bytes.wav",
                           "espeak_stdout.wav", "ffmpeg_pipe.wav", "no_data.wav", "no_fmt.wav"}) {
    XELWav wav;
    EXPECT_EQ(ReadFixture(wav, name), 1) << name;
  }
}

TEST(Wav, EightBitSamplesAreWidened) {
  XELWav wav;
  ASSERT_EQ(ReadFixture(wav, "u8_mono.wav"), 0);
  // Filled with a value that none of the expected samples has, so a slot left unwritten cannot
  // pass.
  std::vector<std::int16_t> buffer(6, 0x5555);
  ASSERT_EQ(wav.ReadFrames(buffer.data(), 0, 3), 0);
  // Eight-bit WAV samples are unsigned around 128 and become (b - 128) * 256: 128 gives 0, 0 gives
  // -32768 and 255 gives 32512.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], -32768);
  EXPECT_EQ(buffer[2], 32512);
  // A read past the data's end is short and fails.
  EXPECT_EQ(wav.ReadFrames(buffer.data(), 2, 3), 1);
}

TEST(Wav, StereoFramesMatchSox) {
  XELWav wav;
  ASSERT_EQ(ReadFixture(wav, "sine_stereo16.wav"), 0);
  std::vector<std::int16_t> ours(wav.FrameCount * 2);
  ASSERT_EQ(wav.ReadFrames(ours.data(), 0, wav.FrameCount), 0);
  const std::string command = "sox '" + Fixture("sine_stereo16.wav") + "' -t s16 - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) GTEST_SKIP() << "no sox";
  // The 16 spare samples let a longer output from sox show up as a different count instead of
  // being cut to fit.
  std::vector<std::int16_t> theirs(ours.size() + 16);
  const std::size_t n = fread(theirs.data(), 2, theirs.size(), pipe);
  // popen starts a shell and succeeds even without sox; the missing program shows only in the exit
  // status.
  if (pclose(pipe) != 0) GTEST_SKIP() << "no sox";
  ASSERT_EQ(n, ours.size());
  theirs.resize(n);
  EXPECT_EQ(ours, theirs);
  // From a frame on: the second half of the data.
  std::vector<std::int16_t> tail(ours.size() / 2);
  // Start and count are in frames: frame 441 is sample 882 of the interleaved data.
  ASSERT_EQ(wav.ReadFrames(tail.data(), wav.FrameCount / 2, wav.FrameCount / 2), 0);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), ours.begin() + static_cast<std::ptrdiff_t>(ours.size() / 2)));
}

TEST(Wav, WrittenHeaderIsTheFortyFourBytesAndReadsBack) {
  // The process id keeps test runs at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "wav_written_" + std::to_string(getpid()) + ".wav";
  {
    XELWav wav;
    wav.Handle = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    // Leaves the file position at 44, so that the samples written next follow the header's place.
    ASSERT_EQ(wav.ReserveHeader(), 0);
    EXPECT_EQ(win::Files().Seek(wav.Handle, 0, win::SeekOrigin::Current), 44);
    std::vector<std::int16_t> samples(22050, 7);
    ASSERT_EQ(win::Files().Write(wav.Handle, samples.data(), 44100), 44100);
    ASSERT_EQ(wav.WriteHeader(22050, 22050, false), 0);
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char h[44];
  ASSERT_EQ(std::fread(h, 1, 44, f), 44u);
  std::fclose(f);
  // WAV numbers are little-endian, so they are put together byte by byte, whatever the machine's
  // own order.
  auto u32 = [&](int at) { return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | h[at + 3] << 24; };
  auto u16 = [&](int at) { return h[at] | h[at + 1] << 8; };
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44100 bytes of data plus the other 36 of the
  // header.
  EXPECT_EQ(u32(4), 44136);
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 1);
  EXPECT_EQ(u32(24), 22050);
  // Bytes a second: 22050 frames of 2 bytes.
  EXPECT_EQ(u32(28), 44100);
  EXPECT_EQ(u16(32), 2);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(u32(40), 44100);
  XELWav back;
  back.Handle = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  ASSERT_EQ(back.ReadHeader(), 0);
  EXPECT_EQ(back.FrameCount, 22050u);
  // soxi, when there, agrees.
  FILE* pipe = popen(("soxi -s '" + path + "' 2>/dev/null").c_str(), "r");
  char line[64] = {};
  // Without soxi the pipe gives no line, and this check is passed over.
  if (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr) {
    EXPECT_EQ(std::stol(line), 22050);
  }
  if (pipe != nullptr) pclose(pipe);
  std::remove(path.c_str());
}

TEST(Wav, HeaderOfAFileClosedUnwrittenIsZerosAndRefused) {
  const std::string path = ::testing::TempDir() + "wav_zero_" + std::to_string(getpid()) + ".wav";
  {
    XELWav wav;
    wav.Handle = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    ASSERT_EQ(wav.ReserveHeader(), 0);
  }
  XELWav back;
  back.Handle = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  // The reserved bytes are still zeros, so there is no RIFF mark to recognise and the file is
  // refused.
  EXPECT_EQ(back.ReadHeader(), 1);
  std::remove(path.c_str());
}

}  // namespace
