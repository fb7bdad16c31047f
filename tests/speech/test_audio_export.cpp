// The audio export: the MP3 encoder binding (accepted pairs, chunks, the
// flush), the output files (split rules and the WAV limit), the speech
// worker's commands, and the run's scheduler with stand-in workers and with
// real espeak-ng workers, checked by soxi, ffprobe and mpg123.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "XELReplace.h"
#include "XEL_AudioOutput.h"
#include "XEL_AudioRun.h"
#include "XEL_AudioThread.h"
#include "XEL_MP3.h"
#include "XEL_Options.h"
#include "XEL_Timing.h"
#include "audio_test_util.h"
#include "speech_book_util.h"
#include "speech_engine.h"
#include "speech_test_util.h"

namespace {

using audio_test::FakeControl;
using audio_test::FakeWorker;
using audio_test::ReadWav;
using audio_test::WriteWav;

// Builds the value byte by byte, so the result depends neither on the machine's byte order nor on
// alignment. The bytes 0, 1, 0, 0 give 256. The top byte is widened to unsigned before the shift,
// because a byte of 128 or more shifted by 24 would not fit a signed int.
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

// Bare names, sorted because a directory iterator promises no order. In expected lists a numbered
// name comes first: "b - 002.wav" sorts before "b.wav", since a space is smaller than a dot.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- MP3 ---------------------------------------------------------------------------

struct Mp3Sink {
  std::vector<std::uint8_t> bytes;
  std::int32_t calls = 0;
  void Attach(XEL_MP3& mp3) {
    // The handler holds a pointer to this sink, so the sink must stay where it is while the
    // encoder can still deliver bytes. The first argument is ignored, so the output of several
    // sessions would end up in one buffer.
    mp3.WriteHandler = [this](std::int32_t, const std::uint8_t* b, std::uint32_t n) {
      ++calls;
      bytes.insert(bytes.end(), b, b + n);
    };
  }
};

TEST(AudioMp3, AcceptedPairsOfRateAndBitrate) {
  XEL_MP3 mp3;
  ASSERT_EQ(mp3.Load(), 0);
  struct Case {
    std::int32_t rate, bitrate;
    bool accepted;
  };
  // Each rate belongs to an MPEG version with its own Layer III bit rates. 144 exists for 22050 Hz
  // but not for 44100, 192 the other way round, 16 is too low for 32000 Hz, and 160 is the highest
  // at 16000. 96000 is not an MP3 rate at all, so it fails with any bit rate.
  const Case cases[] = {{44100, 128, true},  {44100, 144, false}, {22050, 144, true}, {22050, 192, false},
                        {96000, 128, false}, {96000, 64, false},  {8000, 8, true},    {48000, 320, true},
                        {32000, 16, false},  {16000, 160, true}};
  for (const Case& c : cases) {
    // Every pair gets a session of its own, so a refused one cannot affect the next. Init returns
    // 0 on success, and stream must be non-zero in exactly those cases. The accepted sessions stay
    // open until CloseSessions.
    XEL_MP3_Session& s = mp3.NewSession();
    EXPECT_EQ(s.Init(c.bitrate, c.rate, 3) == 0, c.accepted) << c.rate << " " << c.bitrate;
    EXPECT_EQ(s.stream != 0, c.accepted);
  }
  mp3.CloseSessions();
}

TEST(AudioMp3, MonoRecordAndBufferingUnderAChunk) {
  XEL_MP3 mp3;
  ASSERT_EQ(mp3.Load(), 0);
  Mp3Sink sink;
  sink.Attach(mp3);
  XEL_MP3_Session& s = mp3.NewSession();
  ASSERT_EQ(s.Init(32, 11025, 3), 0);
  // The record is read at fixed byte offsets, so moving a field breaks these checks. Offsets 12
  // and 24 must hold the rate and bit rate given to Init, here 11025 and 32.
  EXPECT_EQ(Le32(s.config + 0), 256u);
  EXPECT_EQ(Le32(s.config + 8), 328u);
  EXPECT_EQ(Le32(s.config + 12), 11025u);
  EXPECT_EQ(Le32(s.config + 20), 3u);
  EXPECT_EQ(Le32(s.config + 24), 32u);
  EXPECT_EQ(Le32(s.config + 36), 0u);
  EXPECT_EQ(s.config[80], 255);
  EXPECT_EQ(s.samplesPerChunk, 576u);

  std::vector<std::int16_t> samples(4 * 576, 1000);
  // 100 samples are less than a chunk of 576, so they wait in the buffer and no bytes reach the
  // sink. The next call brings 476 + 576 = 1052 more, which makes 1152, or exactly two chunks.
  EXPECT_EQ(s.Encode(samples.data(), 100), 0);
  EXPECT_EQ(s.chunksEncoded, 0u);
  EXPECT_EQ(s.buffered, 100u);
  EXPECT_EQ(sink.calls, 0);
  // The rest of a chunk and exactly one more: two chunks, nothing waiting.
  EXPECT_EQ(s.Encode(samples.data(), 476 + 576), 0);
  EXPECT_EQ(s.chunksEncoded, 2u);
  EXPECT_EQ(s.buffered, 0u);

  // A library that cannot be loaded must give errors and not a crash: NewSession still hands out a
  // session, and its Init and Encode return 1. Encode is called twice to see that the error stays
  // the same on repeated calls.
  XEL_MP3 missing;
  EXPECT_EQ(missing.Load("libxel-no-such-encoder.so"), 1);
  EXPECT_FALSE(missing.Loaded());
  XEL_MP3_Session& none = missing.NewSession();
  EXPECT_EQ(none.Init(64, 22050, 3), 1);
  EXPECT_EQ(none.Encode(samples.data(), 10), 1);
  EXPECT_EQ(none.Encode(samples.data(), 10), 1);
}

TEST(AudioMp3, FinishEncodesTheLastPartialChunkAndFfprobeReadsIt) {
  if (!speech_test::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  XEL_MP3 mp3;
  ASSERT_EQ(mp3.Load(), 0);
  Mp3Sink sink;
  sink.Attach(mp3);
  XEL_MP3_Session& s = mp3.NewSession();
  ASSERT_EQ(s.Init(64, 22050, 3), 0);
  // Two seconds and a bit: the last partial chunk is the end of the audio.
  std::vector<std::int16_t> samples(2 * 22050 + 300);
  // A square wave that changes sign every 25 samples, so one period is 50 samples, or 441 Hz at
  // 22050.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(8000 * ((i / 25) % 2 == 0 ? 1 : -1));
  ASSERT_EQ(s.Encode(samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
  // The 44400 samples must not be a multiple of the chunk, or Finish would have nothing left to
  // encode. With chunks of 576, 77 of them take 44352 samples and 48 remain.
  EXPECT_GT(s.buffered, 0u);
  // Read before Finish, which must add exactly one chunk for the remainder and then reset stream
  // to 0.
  const std::uint32_t chunksBefore = s.chunksEncoded;
  ASSERT_EQ(s.Finish(), 0);
  EXPECT_EQ(s.chunksEncoded, chunksBefore + 1);
  EXPECT_EQ(s.stream, 0u);
  const std::string path = speech_test::Scratch("flush.mp3");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before ffprobe opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.bytes.data()), static_cast<std::streamsize>(sink.bytes.size()));
  const std::string probe = speech_test::Output(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of default=nw=1 '" + path + "'");
  EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=22050"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("bit_rate=64000"), std::string::npos) << probe;
  std::filesystem::remove(path);
}

// --- Output files ------------------------------------------------------------------

struct OutputCase {
  const char* name;
  std::int32_t split;
  // Split length in seconds. With the rate it gives the limit in frames: 60 s at 8000 Hz is
  // 480000.
  std::int32_t seconds;
  std::int32_t rate;
  std::int32_t channels;
  std::vector<std::uint32_t> pieces;                         // frames of each piece
  std::vector<std::pair<std::string, std::uint32_t>> files;  // name and frames
};

TEST(AudioOutput, SplitRulesAndNames) {
  // At 300 s and 8000 Hz the limit is 2400000 frames. A paragraph split lets 1500000 + 1000000 run
  // over it and starts the next file at the following piece. A hard split cuts inside a piece: 300
  // s at 22050 Hz is 6615000 frames, and of 8820000 the other 2205000 go to the second file. A
  // total of exactly 480000 at 60 s must not leave an empty second file.
  const OutputCase cases[] = {
      {"no split", kSplitNone, 0, 8000, 1, {100, 200, 300}, {{"b.wav", 600}}},
      {"paragraph 300 s",
       kSplitParagraph,
       300,
       8000,
       1,
       {1500000, 1000000, 1000000},
       {{"b - 001.wav", 2500000}, {"b - 002.wav", 1000000}}},
      {"hard 300 s at 22050",
       kSplitHard,
       300,
       22050,
       1,
       {4410000, 4410000},
       {{"b - 001.wav", 6615000}, {"b - 002.wav", 2205000}}},
      {"chapter",
       kSplitChapter,
       60,
       8000,
       1,
       {400000, 100000, 30000},
       {{"b - 001.wav", 500000}, {"b - 002.wav", 30000}}},
      {"hard, exactly L", kSplitHard, 60, 8000, 1, {200000, 280000}, {{"b - 001.wav", 480000}}},
      {"paragraph, trailing empty file", kSplitParagraph, 60, 8000, 1, {200000, 280000}, {{"b - 001.wav", 480000}}},
      {"stereo", kSplitNone, 0, 16000, 2, {1000, 500}, {{"b.wav", 1500}}},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    librarytest::TempDir dir;
    XEL_MP3 mp3;
    XELAudioOutput out(mp3);
    out.SplitMode = c.split;
    out.SplitSeconds = c.seconds;
    out.BeginBook(dir.Wide("b"));
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      // The pieces lie in the same folder as the output, so the exact listing after EndBook also
      // catches a piece left behind.
      const std::string piece = dir.File("000" + std::to_string(k) + ".wav");
      // Each piece has its own sample value, k + 1, so the joined audio shows a lost, repeated or
      // swapped piece as well as a wrong length.
      WriteWav(piece, c.rate, c.channels, c.pieces[k], static_cast<std::int16_t>(k + 1));
      out.AppendPiece(W(piece));
      EXPECT_FALSE(std::filesystem::exists(piece));
    }
    out.EndBook();
    EXPECT_TRUE(out.Failures.empty());
    std::vector<std::string> expected;
    for (const auto& f : c.files) expected.push_back(f.first);
    EXPECT_EQ(FilesIn(dir.File("")), expected);
    // The audio of all files, in order, is the pieces' audio in order.
    std::vector<std::int16_t> all;
    for (const auto& f : c.files) {
      const auto info = ReadWav(dir.File(f.first));
      ASSERT_TRUE(info.ok) << f.first;
      EXPECT_EQ(info.rate, c.rate);
      EXPECT_EQ(info.channels, c.channels);
      EXPECT_EQ(info.blockAlign, 2 * c.channels);
      EXPECT_EQ(info.samples.size(), std::size_t{f.second} * static_cast<std::size_t>(c.channels)) << f.first;
      // A 44-byte header followed by two bytes per sample: 600 mono frames make 1244 bytes, 1500
      // stereo frames 6044. Any extra chunk or padding in the file would fail here.
      EXPECT_EQ(std::filesystem::file_size(dir.File(f.first)), 44u + std::uint64_t{f.second} * 2 * c.channels);
      all.insert(all.end(), info.samples.begin(), info.samples.end());
    }
    // The expected audio is built from the pieces alone, without regard to the files. Wherever a
    // split falls, joining the files must give back the same samples.
    std::vector<std::int16_t> want;
    for (std::size_t k = 0; k < c.pieces.size(); ++k)
      want.insert(want.end(), std::size_t{c.pieces[k]} * static_cast<std::size_t>(c.channels),
                  static_cast<std::int16_t>(k + 1));
    EXPECT_TRUE(all == want);
  }
}

TEST(AudioOutput, WavLimitStartsANumberedFurtherFile) {
  librarytest::TempDir dir;
  XEL_MP3 mp3;
  XELAudioOutput out(mp3);
  // The limit counts samples over all channels. Three pieces of 700 stereo frames are 4200
  // samples, which fill two files of 2000 and leave 200 for a third.
  out.WavLimitFrames = 2000;  // 1000 frames of stereo
  out.BeginBook(dir.Wide("b"));
  for (int k = 0; k < 3; ++k) {
    const std::string piece = dir.File("p" + std::to_string(k) + ".wav");
    WriteWav(piece, 8000, 2, 700, static_cast<std::int16_t>(k + 1));
    out.AppendPiece(W(piece));
  }
  out.EndBook();
  // The first file keeps its plain name when a further one is needed, so the numbers start at 002.
  EXPECT_EQ(FilesIn(dir.File("")), (std::vector<std::string>{"b - 002.wav", "b - 003.wav", "b.wav"}));
  EXPECT_EQ(ReadWav(dir.File("b.wav")).samples.size(), 2000u);
  EXPECT_EQ(ReadWav(dir.File("b - 002.wav")).samples.size(), 2000u);
  EXPECT_EQ(ReadWav(dir.File("b - 003.wav")).samples.size(), 200u);
  EXPECT_EQ(out.Written.size(), 3u);
}

TEST(AudioOutput, CutTemporaryFileAddsWhatItHoldsAndMissingOneAddsNothing) {
  librarytest::TempDir dir;
  const std::string piece = dir.File("0000.wav");
  WriteWav(piece, 8000, 1, 1000, 7);
  // The header still announces 1000 frames, but the file now ends after 400 samples and one odd
  // byte. The output must hold the 400 whole samples and drop the half one.
  std::filesystem::resize_file(piece, 44 + 2 * 400 + 1);
  XEL_MP3 mp3;
  XELAudioOutput out(mp3);
  out.BeginBook(dir.Wide("b"));
  out.AppendPiece(W(piece));
  out.AppendPiece(dir.Wide("0001.wav"));  // never written
  out.EndBook();
  EXPECT_FALSE(std::filesystem::exists(piece));
  EXPECT_EQ(ReadWav(dir.File("b.wav")).samples, std::vector<std::int16_t>(400, 7));
}

TEST(AudioOutput, MonoPieceWithStereoChosenIsEncodedMono) {
  if (!speech_test::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  librarytest::TempDir dir;
  XEL_MP3 mp3;
  ASSERT_EQ(mp3.Load(), 0);
  XELAudioOutput out(mp3);
  // Passes the encoder's bytes on to the output object, which writes them to its file. It refers
  // to out, so out must exist as long as the encoder may call it.
  mp3.WriteHandler = [&out](std::int32_t tag, const std::uint8_t* b, std::uint32_t n) { out.WriteMP3Data(tag, b, n); };
  out.OutputMP3 = true;
  out.MP3Available = true;
  out.ChannelMode = 0;
  out.Bitrate = 32;
  out.BeginBook(dir.Wide("b"));
  WriteWav(dir.File("0000.wav"), 22050, 1, 22050, 3000);
  out.AppendPiece(dir.Wide("0000.wav"));
  out.EndBook();
  ASSERT_TRUE(out.Failures.empty());
  const std::string probe =
      speech_test::Output("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of default=nw=1 '" +
                          dir.File("b.mp3") + "'");
  EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;

  // An encoder that refuses the pair leaves no audio: named as a failure,
  // and the empty file is not left behind.
  XELAudioOutput refused(mp3);
  // The same loaded encoder with a pair it does not accept: for 22050 Hz the Layer III bit rates
  // end at 160. Loading has worked, so the failure can come from the session alone.
  refused.OutputMP3 = true;
  refused.MP3Available = true;
  refused.Bitrate = 320;  // not an MPEG-2 bit rate
  refused.BeginBook(dir.Wide("r"));
  WriteWav(dir.File("0001.wav"), 22050, 1, 2000, 3000);
  refused.AppendPiece(dir.Wide("0001.wav"));
  refused.EndBook();
  EXPECT_FALSE(refused.Failures.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("r.mp3")));
}

// --- The speech worker ------------------------------------------------------------

struct Reply {
  // All fields start at -1 so that a time-out differs from any real reply. Zero would not do,
  // because code 0 is the answer to a SAPI 4 open and result 0 means success.
  std::int32_t code = -1, job = -1, result = -1;
};

// The next reply of the worker, or code -1 after the time-out.
Reply NextReply(XELAudioWorker& w, int seconds = 60) {
  Reply r;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Peek leaves the node in the channel. Code, job and result are all taken out before
    // MarkConsumed, and the node is not touched after it.
    if (XELChannelNode* node = w.output.Peek()) {
      r.code = node->Command();
      XELAudioParseReply(*node, &r.job, &r.result);
      node->MarkConsumed();
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return r;
}

// Empty when espeak-ng offers no voice; the tests that need speech check for that and skip.
XELWideString FirstVoice() {
  const auto& voices = speech::Voices();
  return voices.empty() ? XELWideString() : W(voices.front().name);
}

TEST(AudioWorker, CommandsAndReplies) {
  const XELWideString voice = FirstVoice();
  if (voice.IsEmpty()) GTEST_SKIP() << "no espeak-ng voice";
  librarytest::TempDir dir;
  QV_Audio_Thread w(nullptr, false);

  // A command of the wrong size and code 4 are consumed without a reply; a
  // voice that differs only in case is no voice.
  XELAudioPost(w.input, kAudioOpenSAPI5, {voice, dir.Wide("a.wav")});
  XELAudioPost(w.input, kAudioEngineFailure, {});
  std::u16string upper(voice.View());
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  // A voice name without lower-case ASCII letters is unchanged by the loop. The open would then be
  // a valid one, so this part is left out.
  if (!(XELWideString(upper) == voice)) {
    XELAudioPost(w.input, kAudioOpenSAPI5, {XELWideString(upper), dir.Wide("b.wav"), 22, 41});
    // The first reply must already be the one for job 41. That also shows that the short open and
    // the code 4 sent before it were consumed without an answer.
    Reply r = NextReply(w);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.job, 41);
    EXPECT_EQ(r.result, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("b.wav")));
    // The failed open left a driver: finish it.
    XELAudioPost(w.input, kAudioFinishSAPI5, {});
    EXPECT_EQ(NextReply(w).code, 7);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.wav")));

  // A whole job; a second open before the finish is ignored.
  XELAudioPost(w.input, kAudioOpenSAPI5, {voice, dir.Wide("c.wav"), 22, 7});
  // Job 8 must not answer: the replies read below are 5, 6 and 7 in turn, so a second 5 would take
  // the place of the 6. The missing d.wav confirms that nothing was opened for it.
  XELAudioPost(w.input, kAudioOpenSAPI5, {voice, dir.Wide("d.wav"), 22, 8});
  XELAudioPost(w.input, kAudioParamsSAPI5, {100, 0, 0});
  XELAudioPost(w.input, kAudioSpeakSAPI5, {XELWideString(u"Hello from the worker."), 0});
  XELAudioPost(w.input, kAudioFinishSAPI5, {});
  Reply open = NextReply(w);
  EXPECT_EQ(open.code, 5);
  EXPECT_EQ(open.job, 7);
  EXPECT_EQ(open.result, 0);
  Reply end = NextReply(w);
  EXPECT_EQ(end.code, 6);
  EXPECT_EQ(end.result, 0);
  Reply finish = NextReply(w);
  EXPECT_EQ(finish.code, 7);
  EXPECT_EQ(finish.job, 7);
  EXPECT_EQ(finish.result, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("d.wav")));
  const auto info = ReadWav(dir.File("c.wav"));
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.rate, 22050);
  EXPECT_EQ(info.channels, 1);
  // More than half a second of sound, enough to tell spoken text from a file with just a header or
  // a click.
  EXPECT_GT(info.samples.size(), 22050u / 2);

  // Commands of a stopped worker are dropped with it.
  w.run = 0;
  while (w.running.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Posted after running has turned 0, so the worker cannot pick it up in a last pass of its loop.
  XELAudioPost(w.input, kAudioOpenSAPI5, {voice, dir.Wide("e.wav"), 22, 9});
  // A reply that should not come has no state to wait on: a moment in which
  // a running worker would have answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(w.output.Peek(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.File("e.wav")));
}

TEST(AudioWorker, SapiFourCommandsWithoutADriverGiveNoReply) {
  QV_Audio_Thread w(nullptr, false);
  // Without an open there is no job to answer for. If one of these three did reply, that reply
  // would be read below in place of the one for job 5.
  XELAudioPost(w.input, kAudioSpeakSAPI4, {XELWideString(u"x")});
  XELAudioPost(w.input, kAudioFinishSAPI4, {});
  XELAudioPost(w.input, kAudioParamsSAPI4, {1, 2, 3, 4});
  // Without the main window's SAPI 4 lists an open fails with its job id.
  XELAudioPost(w.input, kAudioOpenSAPI4, {XELWideString(u"v"), XELWideString(u"/nonexistent/x.wav"), 5});
  Reply r = NextReply(w);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.job, 5);
  EXPECT_EQ(r.result, 1);
}

// --- The scheduler with stand-in workers -----------------------------------------

struct SchedulerRun {
  // Members are built in this order and destroyed in reverse. The run refers to replace and mp3,
  // and its workers refer to control, so all three must stay declared before run.
  speech_test::BuiltBook book;
  librarytest::TempDir out;
  XELReplace replace;
  XEL_MP3 mp3;
  FakeControl control;
  XELAudioRun run{replace, mp3};
  XELAudioBook audioBook;
  std::function<void()> onPump;

  SchedulerRun(const std::vector<std::u16string>& paragraphs, std::int32_t workers) : book(paragraphs) {
    run.Job.ThreadCount = workers;
    run.Job.SAPIKind = 2;
    run.Job.ExportFolder = W(out.File(""));
    run.Job.UseDictionaries = false;
    run.MakeWorker = [this] { return std::make_unique<FakeWorker>(control); };
    // onPump is looked up at each call, so a test can set it after construction. Through it a test
    // watches the run from inside and steers it while SpeakBook is still working.
    run.ProcessMessages = [this] {
      if (onPump) onPump();
    };
    audioBook.text = book.text;
    audioBook.raw = &book.raw;
    // Without chapters each paragraph is a piece of its own, so piece numbers in these tests are
    // paragraph numbers from 0.
    audioBook.pieceEnds = XELAudioPieceEnds(book.raw, book.raw, nullptr, false);
  }
  void Speak() {
    // The workers start here, so control, onPump and the time-outs must be set before Speak is
    // called.
    run.SetWorkerCount(run.Job.ThreadCount);
    run.SpeakBook(audioBook, W(out.File("book")));
    run.SetWorkerCount(0);
  }
  // The samples of the output, one value per piece appended.
  std::vector<std::int16_t> PiecesInOutput() {
    std::vector<std::int16_t> order;
    for (std::int16_t v : ReadWav(out.File("book.wav")).samples)
      if (order.empty() || order.back() != v) order.push_back(v);
    return order;
  }
};

TEST(AudioScheduler, PiecesAreAppendedInTextOrderWhateverOrderTheyFinish) {
  SchedulerRun s({u"Zero here", u"One here", u"Two here", u"Three here"}, 4);
  // With four workers and everything held, all four pieces are out at the same time, and the
  // finishing order is up to the test.
  s.control.holdAll = true;
  const std::int32_t order[] = {2, 0, 3, 1};
  std::size_t releases = 0;
  std::size_t finishes = 0;
  std::u16string lastPercent, lastCounter;
  // For each piece appended: whether the run had taken piece 1's answer (the
  // last of the four) by then.
  std::map<std::int32_t, bool> oneDoneWhenAppended;
  s.run.OnProgress = [&] {
    // A changed percentage is counted as one answer taken by the run, and a changed counter as one
    // more piece appended, the newest being Appended.back(). In the order 2, 0, 3, 1, piece 0 is
    // appended after two answers and the others after the fourth.
    if (s.run.LabelProgressB != lastPercent) ++finishes;
    if (s.run.LabelProgressC != lastCounter && !s.run.Appended.empty())
      oneDoneWhenAppended[s.run.Appended.back()] = finishes == 4;
    lastPercent = s.run.LabelProgressB;
    lastCounter = s.run.LabelProgressC;
  };
  // The next piece is let go once the run has taken the previous one.
  s.onPump = [&] {
    // A new piece is released once the run has taken the one before it. Releasing several together
    // would leave their order to thread timing.
    if (s.run.Sent.size() == 4 && releases < 4 && finishes == releases) s.control.Release(order[releases++]);
  };
  s.Speak();
  EXPECT_EQ(s.control.finished, (std::vector<std::int32_t>{2, 0, 3, 1}));
  // 0 goes as soon as it is there; 1, 2 and 3 wait for 1.
  EXPECT_EQ(oneDoneWhenAppended, (std::map<std::int32_t, bool>{{0, false}, {1, true}, {2, true}, {3, true}}));
  EXPECT_EQ(s.run.Appended, (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(s.PiecesInOutput(), (std::vector<std::int16_t>{1, 2, 3, 4}));
  EXPECT_EQ(FilesIn(s.out.File("")), (std::vector<std::string>{"book.wav"}));
  EXPECT_EQ(s.run.LabelProgressB, u"100.0%");
  EXPECT_EQ(s.run.LabelProgressC, u"4/4");
}

TEST(AudioScheduler, WhatIsSentOfEachParagraph) {
  SchedulerRun s({u"A long hyphen-", u"ated word here", u"... !", u"42", u"\t- Said he"}, 2);
  s.Speak();
  // The punctuation paragraph is never sent, digits are.
  EXPECT_EQ(s.run.Sent, (std::vector<std::int32_t>{0, 1, 3, 4}));
  // A word hyphenated across two paragraphs is spoken whole: "ated" moves to piece 0, and piece 1
  // starts at "word here".
  EXPECT_EQ(s.control.texts[0], u"A long hyphenated");
  EXPECT_EQ(s.control.texts[1], u"word here");
  EXPECT_EQ(s.control.texts[3], u"42");
  EXPECT_EQ(s.control.texts[4], u"Said he");
  // Piece 2 is unsent but still counts as appended, or the pieces after it would wait for it and
  // the progress would stop short of 100%. It adds no sound, so the value 3 is missing from the
  // output.
  EXPECT_EQ(s.run.Appended, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(s.PiecesInOutput(), (std::vector<std::int16_t>{1, 2, 4, 5}));
  EXPECT_EQ(s.run.LabelProgressB, u"100.0%");
}

TEST(AudioScheduler, ChapterSplitFromParagraphZero) {
  SchedulerRun s({u"Chapter one", u"text of one", u"Chapter two", u"text of two"}, 2);
  XELOpt chapters;
  chapters.FindOrAdd(0);
  chapters.FindOrAdd(2);
  s.audioBook.pieceEnds = XELAudioPieceEnds(s.book.raw, s.book.raw, &chapters, true);
  // A piece ends where a chapter starts. The chapter at paragraph 0 therefore gives a first piece
  // from 0 to 0, which is empty and not sent, and the two chapters become pieces 1 and 2.
  EXPECT_EQ(s.audioBook.pieceEnds, (std::vector<std::int64_t>{0, s.book.raw.PositionAt(2), s.book.raw.Last()}));
  s.Speak();
  EXPECT_EQ(s.run.Sent, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(s.control.texts[1], u"Chapter one text of one");
  // Fewer than two chapters: one piece per paragraph.
  XELOpt one;
  one.FindOrAdd(1);
  EXPECT_EQ(XELAudioPieceEnds(s.book.raw, s.book.raw, &one, true).size(), 4u);
}

TEST(AudioScheduler, EngineFailureRestartsEveryBusySlot) {
  SchedulerRun s({u"Zero", u"One", u"Two", u"Three"}, 3);
  // Holding everything keeps pieces 0 and 2 busy when piece 1 reports the engine failure. If they
  // could finish first, they would not be sent again and the order checked below would change.
  s.control.holdAll = true;
  s.control.engineFailure = {1};
  bool released = false;
  s.onPump = [&] {
    // Once the failure has sent every busy piece back and they are out
    // again, let everything finish.
    if (!released && s.run.Sent.size() >= 6) {
      released = true;
      for (int k = 0; k < 4; ++k) s.control.Release(k);
    }
  };
  s.Speak();
  // Must stop the test on failure, since the next check reads six entries from the start of Sent.
  ASSERT_GE(s.run.Sent.size(), 6u);
  EXPECT_EQ(std::vector<std::int32_t>(s.run.Sent.begin(), s.run.Sent.begin() + 6),
            (std::vector<std::int32_t>{0, 1, 2, 0, 1, 2}));
  // Each piece appears once although three were sent twice, and the restart is not recorded as a
  // failure.
  EXPECT_EQ(s.PiecesInOutput(), (std::vector<std::int16_t>{1, 2, 3, 4}));
  EXPECT_TRUE(s.run.Failures.empty());
}

TEST(AudioScheduler, FailingPieceIsRetriedThenSkippedAndNamed) {
  SchedulerRun s({u"Zero", u"One", u"Two"}, 2);
  // Piece 0 fails on its first attempt and succeeds on the second. The negative count makes piece
  // 1 fail every time, so it gets one attempt plus kMaxRetries.
  s.control.failTimes = {{0, 1}, {1, -1}};
  s.Speak();
  EXPECT_EQ(s.control.attempts[0], 2);
  EXPECT_EQ(s.control.attempts[1], 1 + XELAudioRun::kMaxRetries);
  ASSERT_EQ(s.run.Failures.size(), 1u);
  // The message counts pieces from 1, so the piece with index 1 is named as piece 2.
  EXPECT_NE(s.run.Failures[0].find("piece 2"), std::string::npos);
  EXPECT_EQ(s.PiecesInOutput(), (std::vector<std::int16_t>{1, 3}));
}

TEST(AudioScheduler, SilentWorkerIsRestartedAfterItsTimeOut) {
  SchedulerRun s({u"Zero", u"One"}, 1);
  s.control.hangOnce = {0};
  // The worker sends no error, so the time-out is the one way forward. With nothing added per unit
  // of text it is a flat 300 ms, which keeps the test short.
  s.run.PieceTimeoutBase = std::chrono::milliseconds(300);
  s.run.PieceTimeoutPerUnit = std::chrono::microseconds(0);
  s.Speak();
  EXPECT_EQ(s.control.attempts[0], 2);
  EXPECT_EQ(s.PiecesInOutput(), (std::vector<std::int16_t>{1, 2}));
}

TEST(AudioScheduler, CancelKeepsWhatWasAppendedAndLeavesNoTemporaryFile) {
  SchedulerRun s({u"Zero", u"One", u"Two", u"Three", u"Four"}, 3);
  s.control.holdAll = true;
  s.onPump = [&] {
    // Piece 1 stays held, so piece 0 is appended while piece 2 finishes and has to wait.
    // Cancelling at that point leaves a finished piece that must reach neither the output nor the
    // folder listing.
    if (s.run.Sent.size() >= 3 && s.control.released.empty()) {
      s.control.Release(0);
      s.control.Release(2);
    }
    if (s.run.Appended.size() == 1 && s.control.FinishedCount() == 2) s.run.Cancelled = true;
  };
  s.Speak();
  EXPECT_EQ(s.run.Appended, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(FilesIn(s.out.File("")), (std::vector<std::string>{"book.wav"}));
  EXPECT_EQ(s.PiecesInOutput(), (std::vector<std::int16_t>{1}));
}

TEST(AudioScheduler, BookWithoutPiecesIsDone) {
  // The index then holds just the start position 0, which gives no piece ends. The run must return
  // without creating even an empty output file.
  SchedulerRun s({}, 2);
  EXPECT_TRUE(s.audioBook.pieceEnds.empty());
  s.Speak();
  EXPECT_TRUE(s.run.Appended.empty());
  EXPECT_TRUE(FilesIn(s.out.File("")).empty());
}

// --- Real workers ------------------------------------------------------------------

struct RealRun {
  speech_test::BuiltBook book;
  librarytest::TempDir out;
  XELReplace replace;
  XEL_MP3 mp3;
  XELAudioRun run{replace, mp3};

  RealRun(const std::vector<std::u16string>& paragraphs, std::int32_t workers, bool mp3Output) : book(paragraphs) {
    run.Job.ThreadCount = workers;
    run.Job.SAPIKind = 2;
    run.Job.VoiceName = FirstVoice();
    run.Job.SAPI5Format = 22;  // 22050 Hz mono
    run.Job.ExportFolder = W(out.File(""));
    run.Job.UseDictionaries = false;
    run.Job.OutputMP3 = mp3Output;
    run.Job.Bitrate = 32;
    if (mp3Output) {
      // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
      // used in a constructor.
      EXPECT_EQ(mp3.Load(), 0);
      run.Output.MP3Available = true;
      mp3.WriteHandler = [this](std::int32_t t, const std::uint8_t* b, std::uint32_t n) {
        run.Output.WriteMP3Data(t, b, n);
      };
    }
    run.MakeWorker = [] { return std::make_unique<QV_Audio_Thread>(nullptr, false); };
    XELAudioBook b;
    b.text = book.text;
    b.raw = &book.raw;
    b.pieceEnds = XELAudioPieceEnds(book.raw, book.raw, nullptr, false);
    run.SetWorkerCount(workers);
    run.SpeakBook(b, W(out.File("book")));
    run.SetWorkerCount(0);
  }
};

// The lengths in seconds of the stretches of speech between silences of
// 150 ms or more.
std::vector<double> SpokenStretches(const audio_test::WavInfo& wav) {
  // 22050 / 100 is cut to 220 samples, slightly under 10 ms, so fifteen quiet steps are just short
  // of 150 ms.
  const std::size_t step = static_cast<std::size_t>(wav.rate / 100);  // 10 ms
  std::vector<double> stretches;
  std::size_t loudFrom = 0, quiet = 0;
  bool inSpeech = false;
  for (std::size_t at = 0; at + step <= wav.samples.size(); at += step) {
    int peak = 0;
    for (std::size_t i = at; i < at + step; ++i) peak = std::max(peak, std::abs(static_cast<int>(wav.samples[i])));
    if (peak > 600) {
      if (!inSpeech) loudFrom = at;
      inSpeech = true;
      quiet = 0;
    } else if (inSpeech && ++quiet >= 15) {
      // The position is that of the fifteenth quiet step, so the length includes the fourteen
      // quiet ones before it, about 0.14 s. Both recordings are measured the same way, so this
      // does not disturb the comparison.
      stretches.push_back(static_cast<double>(at - loudFrom) / wav.rate);
      inSpeech = false;
    }
  }
  // Speech with fewer than fifteen quiet steps after it is still open here and is counted up to
  // the end of the recording.
  if (inSpeech) stretches.push_back(static_cast<double>(wav.samples.size() - loudFrom) / wav.rate);
  return stretches;
}

const std::vector<std::u16string> kRealBook = {u"The first paragraph speaks a few words.", u"A second one follows it.",
                                               u"...", u"Then a third, with the number 42.",
                                               u"And the last paragraph ends the book."};

TEST(AudioExportReal, OneWorkerAndSeveralGiveTheSameAudio) {
  if (FirstVoice().IsEmpty()) GTEST_SKIP() << "no espeak-ng voice";
  RealRun one(kRealBook, 1, false);
  RealRun three(kRealBook, 3, false);
  EXPECT_TRUE(one.run.Failures.empty());
  EXPECT_TRUE(three.run.Failures.empty());
  const auto a = ReadWav(one.out.File("book.wav"));
  const auto b = ReadWav(three.out.File("book.wav"));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.rate, 22050);
  EXPECT_GT(a.samples.size(), 22050u * 3);
  // espeak-ng's voice carries a little from one utterance to the next in
  // the same process, so the samples are not the same: the spoken pieces,
  // told apart by the silences between them, must come in the same order
  // with about the same lengths.
  const std::vector<double> one1 = SpokenStretches(a), three3 = SpokenStretches(b);
  // With at least two stretches there is an order to compare.
  ASSERT_GE(one1.size(), 2u);
  EXPECT_NEAR(static_cast<double>(a.samples.size()), static_cast<double>(b.samples.size()), 0.02 * a.samples.size());
  // The loop below indexes both lists by the length of the first, so a different count has to end
  // the test here.
  ASSERT_EQ(one1.size(), three3.size());
  // The slack is a tenth of the stretch plus 50 ms: a stretch of 2 s may differ by 0.25 s. The
  // fixed part keeps short stretches from failing over a few steps of 10 ms.
  for (std::size_t k = 0; k < one1.size(); ++k) EXPECT_NEAR(one1[k], three3[k], 0.1 * one1[k] + 0.05) << k;
  EXPECT_EQ(FilesIn(three.out.File("")), (std::vector<std::string>{"book.wav"}));
  if (speech_test::HaveTool("soxi")) {
    // Output keeps the newline that the tool prints, so the expected text ends in one too.
    EXPECT_EQ(speech_test::Output("soxi -r '" + one.out.File("book.wav") + "'"), "22050\n");
    EXPECT_EQ(speech_test::Output("soxi -c '" + one.out.File("book.wav") + "'"), "1\n");
    EXPECT_EQ(speech_test::Output("soxi -b '" + one.out.File("book.wav") + "'"), "16\n");
    EXPECT_EQ(speech_test::Output("soxi -s '" + one.out.File("book.wav") + "'"),
              std::to_string(a.samples.size()) + "\n");
  }
}

TEST(AudioExportReal, Mp3IsCbrAndAsLongAsTheWav) {
  if (FirstVoice().IsEmpty()) GTEST_SKIP() << "no espeak-ng voice";
  if (!speech_test::HaveTool("ffprobe") || !speech_test::HaveTool("mpg123"))
    GTEST_SKIP() << "ffprobe or mpg123 missing";
  RealRun wav(kRealBook, 2, false);
  RealRun mp3(kRealBook, 2, true);
  EXPECT_TRUE(mp3.run.Failures.empty());
  const std::string file = mp3.out.File("book.mp3");
  const std::string probe = speech_test::Output(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of default=nw=1 '" + file + "'");
  EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=22050"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("bit_rate=32000"), std::string::npos) << probe;
  // Constant bit rate: the file is the bit rate times the duration.
  const std::string back = mp3.out.File("back.wav");
  // The exit status is not looked at here. If decoding fails and leaves no file, ReadWav reports
  // it through ok.
  speech_test::Output("mpg123 -q -w '" + back + "' '" + file + "'");
  const auto decoded = ReadWav(back);
  const auto original = ReadWav(wav.out.File("book.wav"));
  ASSERT_TRUE(decoded.ok);
  ASSERT_TRUE(original.ok);
  // Both files are mono at 22050 Hz, so samples divided by the rate are seconds. The fixed slack
  // of 0.1 s is 2205 samples, a little under four frames of 576.
  const double a = static_cast<double>(decoded.samples.size()) / 22050.0;
  const double b = static_cast<double>(original.samples.size()) / 22050.0;
  // The two runs speak the book apart, and espeak-ng's voice carries a little
  // from one utterance to the next in a worker, so the WAV itself varies by
  // up to about 2% between runs (see the test above); the encoder's padding
  // adds a few frames of 576 samples on top.
  EXPECT_NEAR(a, b, 0.02 * b + 0.1);
}

}  // namespace
