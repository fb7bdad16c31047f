// The speech and dictionary pages of the real program, driven with XTest
// under Xvfb as a user drives them, with a private PulseAudio on a null
// sink: the Options button; on "Speech mode" a voice picked from the list
// (its details as espeak-ng lists the voice); on its "Speed" page the rate
// moved; on "Pronunciation Dictionary" a file of the other list syntax
// imported through Add and the file dialog, put in use, its row focused;
// the panel closed and Ctrl+D on the reading surface opens the editor; an
// entry typed, applied, tried with Test & Speak (heard on the sink); Close
// and Yes write it. The file then holds the entry (read back with iconv), an
// untouched dictionary keeps its bytes, and a second start keeps the voice,
// the rate and the dictionary in use.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "../speech/speech_test_util.h"
#include "XEL_Config.h"
#include "XEL_Options.h"
#include "e2e_x11.h"
// After gtest: the X11 headers define macros gtest uses as names.
// clang-format off
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Place {
  int x = 0, y = 0, w = 0, h = 0;
  bool Known() const { return w > 0 && h > 0; }
  int CX() const { return x + w / 2; }
  int CY() const { return y + h / 2; }
};

// The last place of each "<window> <kind> <name> x y w h" line of the trace.
std::map<std::string, Place> Places(const std::string& text) {
  std::map<std::string, Place> places;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string window, kind, name;
    in >> window >> kind >> name;
    Place p;
    if (in >> p.x >> p.y >> p.w >> p.h) places[window + " " + kind + " " + name] = p;
  }
  return places;
}

long LoudSamples(const std::string& path, int threshold) {
  std::ifstream in(path, std::ios::binary);
  long loud = 0;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), 2))
    if (std::abs(static_cast<int>(s)) > threshold) ++loud;
  return loud;
}

class DictReal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!speech_test::HaveTool("pulseaudio") || !speech_test::HaveTool("parec")) GTEST_SKIP() << "no pulseaudio";
    if (!pulse_.Start()) GTEST_SKIP() << "the private PulseAudio did not start";
    // Digits only: the path is typed into the file dialog.
    dir_ = "/tmp/xeldict" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/tmp");
    program_ = dir_ + "/velloquintarium";
    ASSERT_TRUE(e2e::CopyFile(XEL_PROGRAM, program_));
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
  void Start() {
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
      char* argv[] = {program_.data(), nullptr};
      execv(program_.c_str(), argv);
      _exit(127);
    }
    // A first start shows the library over the reader: closed as a user
    // closes it.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      if (Window library = e2e::FindWindow(display_, DefaultRootWindow(display_), "Library")) {
        Pause(1000);
        e2e::CloseWindow(display_, library);
        break;
      }
      Pause(200);
    }
    Pause(1000);
  }
  std::string Trace() const { return ReadAll(dir_ + "/trace.txt"); }
  // Waits for a place in the trace (written after `after` bytes of it).
  Place WaitPlace(const std::string& key, std::size_t after = 0, int seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      const std::string t = Trace();
      auto places = Places(t.size() > after ? t.substr(after) : std::string());
      if (places.count(key) > 0 && places[key].Known()) return places[key];
      Pause(100);
    }
    return {};
  }
  bool WaitTrace(const std::string& text, std::size_t after = 0, int seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      const std::string t = Trace();
      if (t.size() > after && t.find(text, after) != std::string::npos) return true;
      Pause(100);
    }
    return false;
  }
  void Click(const Place& p, int dx = 0) {
    XTestFakeMotionEvent(display_, -1, (dx == 0 ? p.CX() : p.x + dx), p.CY(), CurrentTime);
    XSync(display_, False);
    Pause(150);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    Pause(50);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    Pause(500);
  }
  void Key(KeySym sym, bool control = false, bool shift = false) {
    if (control) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Control_L), True, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), False, CurrentTime);
    if (control) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Control_L), False, CurrentTime);
    XSync(display_, False);
    Pause(60);
  }
  // Lower-case letters, digits, '/', '.', '_' and spaces.
  void Type(const std::string& text) {
    for (char c : text) {
      if (c == '/')
        Key(XK_slash);
      else if (c == '.')
        Key(XK_period);
      else if (c == '_')
        Key(XK_minus, false, true);
      else if (c == ' ')
        Key(XK_space);
      else if (c >= 'A' && c <= 'Z')
        Key(XStringToKeysym(std::string(1, static_cast<char>(c + 32)).c_str()), false, true);
      else
        Key(XStringToKeysym(std::string(1, c).c_str()));
    }
    Pause(200);
  }
  void CloseAll() {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int status = -1;
    while (Clock::now() < deadline) {
      if (Window main = e2e::FindWindow(display_, DefaultRootWindow(display_), "Velloquintarium Professional"))
        e2e::CloseWindow(display_, main);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      Pause(300);
    }
    ASSERT_EQ(pid_, -1) << "the reader ends";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string BooksFolder() const {
    const passwd* pw = getpwuid(getuid());
    return dir_ + "/Books-" + std::string(pw ? pw->pw_name : "") + "/";
  }
  // Opens the panel when closed and shows the node's page.
  void ShowNode(int node, const char* shown) {
    std::size_t mark = Trace().size();
    const std::string t = Trace();
    const std::size_t closed = t.rfind("options closed"), page = t.rfind("options page");
    if (page == std::string::npos || (closed != std::string::npos && closed > page))
      Click(WaitPlace("options button Options"));
    const Place n = WaitPlace("options node " + std::to_string(node));
    ASSERT_TRUE(n.Known()) << "node " << node;
    mark = Trace().size();
    Click(n);
    ASSERT_TRUE(WaitTrace(std::string("options page ") + shown, mark)) << shown;
  }

  speech_test::PrivatePulseServer pulse_;
  pid_t recorder_ = -1;
  std::string dir_, program_;
  Display* display_ = nullptr;
  pid_t pid_ = -1;
};

TEST_F(DictReal, VoicePronunciationDictionaryEditorAndRestart) {
  // A dictionary that is never touched, and a source in the other syntax.
  fs::create_directories(dir_ + "/SpchDict");
  {
    std::ofstream spare(dir_ + "/SpchDict/Spare.dic", std::ios::binary);
    spare << '\xFF' << '\xFE';
    for (char c : std::string("x=y\r\n")) spare << c << '\0';
  }
  const std::string spareBefore = ReadAll(dir_ + "/SpchDict/Spare.dic");
  std::ofstream(dir_ + "/pets.txt") << "Katze /i : <cat>  // German\r\nHund : <dog>\r\n";
  Start();

  // "Speech mode": the last voice of the list.
  ShowNode(13, "QV_TabSheetSpeech");
  Place engine = WaitPlace("options control TntComboBoxSAPIEngine");
  ASSERT_TRUE(engine.Known());
  std::size_t mark = Trace().size();
  Click(engine);
  Key(XK_End);
  Key(XK_Return);
  ASSERT_TRUE(WaitTrace("speech voice ", mark)) << "the page shows the picked voice's details";
  const std::string t = Trace();
  const std::size_t at = t.rfind("speech voice ");
  const std::string details = t.substr(at + 13, t.find('\n', at) - at - 13);
  const std::string voiceName = details.substr(0, details.find('|'));
  const std::string gender = details.substr(details.rfind('|') + 1);
  // espeak-ng lists the name with '_' for spaces, and the gender as "/M" or "/F".
  std::string listed = voiceName;
  std::replace(listed.begin(), listed.end(), ' ', '_');
  const std::string voices = speech_test::Output("espeak-ng --voices");
  ASSERT_FALSE(voiceName.empty());
  const std::size_t row = voices.find(" " + listed + " ");
  ASSERT_NE(row, std::string::npos) << voiceName << " in espeak-ng --voices";
  const std::string line = voices.substr(voices.rfind('\n', row) + 1, voices.find('\n', row) - voices.rfind('\n', row));
  EXPECT_NE(line.find(gender == "Male" ? "/M " : "/F "), std::string::npos) << line << " " << gender;

  // Its "Speed" page: the rate track bar clicked on its right half.
  ShowNode(14, "QV_TabSheetSpeechSpeed");
  const Place speed = WaitPlace("options control TrackBarSpeed");
  ASSERT_TRUE(speed.Known());
  Click(speed, speed.w - 8);

  // "Pronunciation Dictionary": import, put in use, focus its row.
  ShowNode(15, "QV_TabSheetSpeechDict");
  mark = Trace().size();
  Click(WaitPlace("options control BitBtnDictAdd"));
  Pause(1500);
  Type(dir_ + "/pets.txt");
  Key(XK_Return);
  const Place available = WaitPlace("options row TntListViewDictA.0", mark);
  ASSERT_TRUE(available.Known()) << "the imported dictionary is listed";
  const std::string converted = speech_test::Output("iconv -f UTF-16 -t UTF-8 '" + dir_ + "/SpchDict/pets.dic'");
  EXPECT_NE(converted.find("Katze=cat\r\n$Hund=dog"), std::string::npos) << converted;
  // Rows are in name order: "Spare" comes first, "pets" second.
  const Place pets = WaitPlace("options row TntListViewDictA.1", mark);
  ASSERT_TRUE(pets.Known());
  Click(pets);
  mark = Trace().size();
  Click(WaitPlace("options control BitBtnDictA"));
  const Place active = WaitPlace("options row TntListViewDictB.0", mark);
  ASSERT_TRUE(active.Known()) << "pets in use";
  Click(active);

  // The panel closed by its button (the keys go to the reading surface
  // again), Ctrl+D opens the editor on the focused row of "Active".
  mark = Trace().size();
  Click(WaitPlace("options button Options"));
  ASSERT_TRUE(WaitTrace("options closed", mark));
  mark = Trace().size();
  Key(XK_d, true);
  const Place editA = WaitPlace("spchdict control TntEditA", mark);
  ASSERT_TRUE(editA.Known()) << "Ctrl+D opens the editor";
  const auto places = Places(Trace().substr(mark));
  Click(editA);
  Type("bird");
  Click(places.at("spchdict control TntEditB"));
  Type("feathered friend");
  Click(places.at("spchdict control SpeedButtonApply"));
  // Apply leaves "bird" in the Text field (its new row is selected).
  const std::string recording = dir_ + "/heard.raw";
  recorder_ = pulse_.Record(recording);
  Pause(500);
  std::size_t spoken = Trace().size();
  Click(places.at("spchdict control SpeedButtonSpeak"));
  ASSERT_TRUE(WaitTrace("spchdict speak 5 feathered friend", spoken)) << "Test & Speak speaks the pronunciation";
  ASSERT_TRUE(WaitTrace("spchdict spoken", spoken, 30));
  Pause(500);
  speech_test::End(recorder_);
  recorder_ = -1;
  EXPECT_GT(LoudSamples(recording, 1000), 2000) << "the sink heard the pronunciation";
  e2e::WritePpm(e2e::Grab(display_, DefaultRootWindow(display_)), std::string(XEL_SHOT_DIR) + "/dict_real_editor.ppm");

  // Close asks whether to save (confirmations are on); Enter answers Yes.
  mark = Trace().size();
  Click(places.at("spchdict control Button1"));
  Pause(800);
  Key(XK_Return);
  ASSERT_TRUE(WaitTrace("spchdict closed", mark));
  const std::string written = speech_test::Output("iconv -f UTF-16 -t UTF-8 '" + dir_ + "/SpchDict/pets.dic'");
  EXPECT_NE(written.find("bird=feathered friend\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("Katze=cat\r\n"), std::string::npos) << written;
  EXPECT_EQ(ReadAll(dir_ + "/SpchDict/Spare.dic"), spareBefore) << "an untouched dictionary keeps its bytes";
  CloseAll();

  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), saved), XELConfigSource::Current);
  const std::string engineSetting = win::Utf16ToUtf8(saved.GetText(114, XELWideString()).View());
  EXPECT_EQ(engineSetting.rfind("SAPI5 - ", 0), 0u) << engineSetting;
  EXPECT_GT(saved.GetInt(118, 0), 0) << "the rate moved right";
  EXPECT_EQ(win::Utf16ToUtf8(saved.GetText(128, XELWideString()).View()), "pets\r\n");

  // A second start keeps the dictionary in use.
  Start();
  ShowNode(15, "QV_TabSheetSpeechDict");
  const auto again = Places(Trace());
  EXPECT_TRUE(again.count("options row TntListViewDictB.0") > 0) << "pets still in use";
  EXPECT_NE(Trace().find("TntListViewDictB.0 "), std::string::npos);
  CloseAll();
}

}  // namespace
