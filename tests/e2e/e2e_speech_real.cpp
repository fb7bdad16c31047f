// Reading aloud in the real program, as a user does it: a book imported on
// the first start; then, with a voice and the Speech mode in Global.cfg,
// Ins starts reading and a private PulseAudio on a null sink hears it while
// successive screenshots show the mark (the selection colour) moving over
// the words in reading order and the view following the spoken word below
// the screen; a close while it speaks is refused; Ins stops it. The
// "Sentence" highlight marks the whole chunk; the Cursor mode moves the mark
// by itself without a sound.
//
// The executable runs from a fresh folder that is also its home, data,
// runtime and temporary folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../speech/speech_test_util.h"
#include "XELSAPI5.h"
#include "XEL_Config.h"
#include "XEL_Options.h"
#include "e2e_x11.h"
// After gtest: the X11 headers define macros gtest uses as names.
// clang-format off
#include <X11/keysym.h>
// clang-format on
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kCaption = "Velloquintarium Professional";
// The selection background the reader paints the spoken words with, and
// the rows of the tool bar above the text.
constexpr std::uint32_t kMarkColor = 0xC0C0C0;
constexpr int kToolBarRows = 40;

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The box of the mark's pixels in a shot; empty when there are none.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long pixels = 0;
  bool Empty() const { return pixels == 0; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

Box MarkBox(const e2e::Shot& shot) {
  Box b;
  for (int y = kToolBarRows; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                      static_cast<std::size_t>(x)] == kMarkColor) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        ++b.pixels;
      }
  return b;
}

using speech_test::LoudSamples;

class SpeechReal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!speech_test::HaveTool("pulseaudio") || !speech_test::HaveTool("parec")) GTEST_SKIP() << "no pulseaudio";
    if (!pulse_.Start()) GTEST_SKIP() << "the private PulseAudio did not start";
    char folder[] = "/tmp/velloquintarium-e2e-speech-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    program_ = dir_ + "/velloquintarium";
    ASSERT_TRUE(e2e::CopyFile(XEL_PROGRAM, program_));
    fs::copy(fs::path(XEL_PROGRAM).parent_path() / "Languages", dir_ + "/Languages", fs::copy_options::recursive);
    fs::create_directory(dir_ + "/tmp");
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = e2e::OpenDisplay();
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    speech_test::End(recorder_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    pulse_.Stop();
    if (!HasFailure()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  void Start(const std::vector<std::string>& args) {
    fs::remove(dir_ + "/trace.txt");
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("HOME", dir_.c_str(), 1);
      setenv("XDG_DATA_HOME", dir_.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
      setenv("XEL_TRACE_FILE", (dir_ + "/trace.txt").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      std::vector<char*> argv{program_.data()};
      std::vector<std::string> copies = args;
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program_.c_str(), argv.data());
      _exit(127);
    }
  }
  std::string Trace() const {
    std::ifstream in(dir_ + "/trace.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool TraceHas(const std::string& line, int seconds) const {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (Trace().find(line) != std::string::npos) return true;
      Sleep(100);
    }
    return false;
  }
  Window Reader(int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (Window w = e2e::FindWindow(display_, DefaultRootWindow(display_), kCaption)) return w;
      Sleep(100);
    }
    return 0;
  }
  bool Running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Closes the reader and expects a clean end (a reader still starting
  // refuses, so the close is asked again).
  void CloseAndExpectCleanExit() {
    int status = -1;
    for (int tries = 0; tries < 15 && status == -1; ++tries) {
      if (Window w = e2e::FindWindow(display_, DefaultRootWindow(display_), kCaption)) e2e::CloseWindow(display_, w);
      const auto deadline = Clock::now() + std::chrono::seconds(2);
      while (Clock::now() < deadline && status == -1) {
        if (waitpid(pid_, &status, WNOHANG) != pid_) status = -1;
        Sleep(50);
      }
    }
    ASSERT_NE(status, -1) << "the reader did not end after its window was closed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    pid_ = -1;
  }
  XELWideString BooksFolder() const {
    const passwd* pw = getpwuid(getuid());
    return XELWideString(win::Utf8ToUtf16(dir_ + "/Books-" + std::string(pw ? pw->pw_name : "") + "/"));
  }
  // Changes values of Global.cfg while the reader is not running.
  void Configure(const std::function<void(XELOpt&)>& change) {
    // A configuration the reader saved, or a new one naming the last book.
    XELOpt config;
    if (XELLoadGlobalConfig(BooksFolder(), config) != XELConfigSource::Current)
      config.SetText(kCfgLastBook, XELWideString(u"story.qlb"));
    change(config);
    ASSERT_TRUE(XELSaveGlobalConfig(BooksFolder(), config));
  }
  // The reader's mark over `seconds`, a shot every 200 ms.
  std::vector<Box> WatchMark(Window w, int seconds, const std::string& shots) {
    std::vector<Box> boxes;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int n = 0;
    while (Clock::now() < deadline) {
      const e2e::Shot shot = e2e::Grab(display_, w);
      const Box b = MarkBox(shot);
      if (!b.Empty() && (boxes.empty() || b.left != boxes.back().left || b.top != boxes.back().top)) {
        boxes.push_back(b);
        if (n < 40) e2e::WritePpm(shot, std::string(XEL_SHOT_DIR) + "/" + shots + std::to_string(n++) + ".ppm");
      }
      Sleep(200);
    }
    return boxes;
  }

  speech_test::PrivatePulseServer pulse_;
  std::string dir_;
  std::string program_;
  Display* display_ = nullptr;
  pid_t pid_ = -1;
  pid_t recorder_ = -1;
};

// Moves in reading order (down the lines, along a line) and jumps back up
// when the view follows the spoken word below the screen.
struct Path {
  int forward = 0, follows = 0, backward = 0;
};

Path Walk(const std::vector<Box>& boxes) {
  Path p;
  for (std::size_t i = 1; i < boxes.size(); ++i) {
    const Box &a = boxes[i - 1], &b = boxes[i];
    // Marks of neighbouring lines overlap a little: a line below starts
    // more than half a mark lower.
    if (b.top > a.top + a.Height() / 2 || (std::abs(b.top - a.top) < a.Height() / 2 && b.left > a.left))
      ++p.forward;
    else if (b.top + 2 * a.Height() < a.top)
      ++p.follows;
    else
      ++p.backward;
  }
  return p;
}

TEST_F(SpeechReal, SpeechModeReadsAloudMarksWordsFollowsAndRefusesClose) {
  // The voice the program will list first for English.
  XELWideString voice;
  {
    XELSAPI5 probe;
    ASSERT_EQ(probe.Init(), 0);
    for (const XELSAPI5_Voice* v = probe.voices.first; v != nullptr && voice.IsEmpty(); v = v->next)
      if (v->language.View().find(u"English") != std::u16string_view::npos) voice = v->description;
    if (voice.IsEmpty() && probe.voices.first != nullptr) voice = probe.voices.first->description;
  }
  ASSERT_FALSE(voice.IsEmpty()) << "no voice";

  const std::string text = dir_ + "/story.txt";
  {
    std::ofstream out(text);
    for (int i = 1; i <= 80; ++i) out << "Go on now " << i << " more. Say it and see it go by.\n";
  }
  Start({"/IMPORT=" + text});
  ASSERT_NE(Reader(), 0u);
  ASSERT_TRUE(TraceHas("opened ", 60)) << Trace();
  ASSERT_TRUE(TraceHas("book painted", 60)) << Trace();
  CloseAndExpectCleanExit();

  Configure([&](XELOpt& c) {
    c.SetInt(271, 3);  // Speech mode
    c.SetInt(112, 3);  // SAPI 4 and SAPI 5
    c.SetText(114, XELWideString(u"SAPI5 - " + std::u16string(voice.View())));
    c.SetInt(118, 10);      // the fastest rate
    c.SetBool(123, false);  // mark the word
    c.SetInt(517, 40);      // large letters: few words fill the screen
    // The mark is drawn in the shown font's "selected background": a colour
    // nothing else on the surface has.
    c.SetInt(546, static_cast<std::int32_t>(kMarkColor));
    c.SetInt(802, static_cast<std::int32_t>(kMarkColor));
  });

  Start({});
  const Window w = Reader();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(TraceHas("last book opened", 60)) << Trace();
  ASSERT_TRUE(TraceHas("book painted", 60)) << Trace();
  EXPECT_TRUE(MarkBox(e2e::Grab(display_, w)).Empty()) << "a mark before reading started";

  const std::string recording = dir_ + "/speech.raw";
  recorder_ = pulse_.Record(recording);
  ASSERT_TRUE(speech_test::WaitForRecorded(recording, 1)) << "the recorder started";
  e2e::TypeKey(display_, w, XK_Insert);
  const std::vector<Box> boxes = WatchMark(w, 20, "speech_mark_");
  ASSERT_GE(boxes.size(), 8u) << "the mark hardly moved";
  const Path path = Walk(boxes);
  EXPECT_GE(path.forward, 6);
  EXPECT_GE(path.follows, 1) << "the view did not follow the spoken word below the screen";
  EXPECT_LE(path.backward, 1);
  for (const Box& b : boxes) EXPECT_LT(b.Height(), 120) << "more than a word marked";

  // While it speaks the window refuses to close.
  e2e::CloseWindow(display_, w);
  // Nothing marks a refusal: the window is given the time a close takes.
  Sleep(2000);
  EXPECT_TRUE(Running()) << "the reader closed while reading aloud";
  EXPECT_NE(e2e::FindWindow(display_, DefaultRootWindow(display_), kCaption), 0u);

  e2e::TypeKey(display_, w, XK_Insert);  // stop
  // Closing asks again while the reader still speaks.
  speech_test::End(recorder_);
  recorder_ = -1;
  EXPECT_GT(LoudSamples(recording, 1000), 22050 / 2) << "the monitor heard no speech";
  CloseAndExpectCleanExit();

  // The "Sentence" highlight marks the whole chunk.
  Configure([&](XELOpt& c) { c.SetBool(123, true); });
  Start({});
  const Window s = Reader();
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(TraceHas("last book opened", 60)) << Trace();
  ASSERT_TRUE(TraceHas("book painted", 60)) << Trace();
  e2e::TypeKey(display_, s, XK_Insert);
  const std::vector<Box> sentences = WatchMark(s, 4, "speech_sentence_");
  ASSERT_FALSE(sentences.empty()) << "no chunk marked";
  // A loaded machine may grab a frame while the view repaints, so the
  // largest chunk is weighed against the usual word, not against one shot.
  std::vector<long> words;
  for (const Box& b : boxes) words.push_back(b.pixels);
  std::nth_element(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(words.size() / 2), words.end());
  long chunk = 0;
  for (const Box& b : sentences) chunk = std::max(chunk, b.pixels);
  EXPECT_GT(chunk, 3 * words[words.size() / 2]) << "the chunk is no larger than a word";
  e2e::TypeKey(display_, s, XK_Insert);
  CloseAndExpectCleanExit();

  // The Cursor mode moves the mark by itself, silently.
  Configure([&](XELOpt& c) {
    c.SetInt(271, 4);
    c.SetBool(123, false);
  });
  const std::string silent = dir_ + "/cursor.raw";
  recorder_ = pulse_.Record(silent);
  Start({});
  const Window k = Reader();
  ASSERT_NE(k, 0u);
  ASSERT_TRUE(TraceHas("last book opened", 60)) << Trace();
  ASSERT_TRUE(TraceHas("book painted", 60)) << Trace();
  e2e::TypeKey(display_, k, XK_Insert);
  const std::vector<Box> cursor = WatchMark(k, 5, "cursor_mark_");
  EXPECT_GE(cursor.size(), 5u) << "the cursor mode did not move the mark";
  EXPECT_GE(Walk(cursor).forward, 4);
  e2e::TypeKey(display_, k, XK_Insert);
  CloseAndExpectCleanExit();
  speech_test::End(recorder_);
  recorder_ = -1;
  EXPECT_EQ(LoudSamples(silent, 1000), 0) << "the cursor mode made a sound";
}

}  // namespace

// The speech chain (the synthesiser, the sound server's client with its
// codecs, the resampler) is loaded by the first use of speech: the program
// names none of it, so no start pays the loader for it. The test above
// reads aloud through it.
TEST(SpeechLoadedLate, TheProgramNamesNoneOfTheSpeechLibraries) {
  if (!speech_test::HaveTool("readelf")) GTEST_SKIP() << "no readelf";
  const std::string needed = speech_test::Output("readelf -d '" XEL_PROGRAM "'");
  // The listing was read: the program's own windows need Qt.
  ASSERT_NE(needed.find("libQt6Widgets"), std::string::npos) << needed;
  for (const char* name : {"libespeak-ng", "libpulse", "libsamplerate", "libsndfile"})
    EXPECT_EQ(needed.find(name), std::string::npos) << name;
}
