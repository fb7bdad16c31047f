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
// the rate and the dictionary in use. On "Colorizing Text" an imported .clr
// is put in use and its mask edited in the editor, whose preview shows the
// sample's letters in the mask's colour.
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "../speech/speech_test_util.h"
#include "XEL_Config.h"
#include "XEL_Options.h"
// After gtest: the X11 headers define macros gtest uses as names.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#include "e2e_real_program.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using e2e::Sleep;
using e2e::Slurp;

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

class DictReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "dict"; }
  void SetUp() override {
    if (!speech_test::HaveTool("pulseaudio") || !speech_test::HaveTool("parec")) GTEST_SKIP() << "no pulseaudio";
    if (!pulse_.Start()) GTEST_SKIP() << "the private PulseAudio did not start";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    e2e::RealProgram::SetUp();
  }
  void TearDown() override {
    speech_test::End(recorder_);
    e2e::RealProgram::TearDown();
    pulse_.Stop();
  }
  // Starts the reader and closes the library a first start shows over it.
  void StartReader() {
    Start();
    if (Window library = WaitForWindow("Library")) {
      ASSERT_TRUE(WaitForTrace("library window shown")) << "the start is finished";
      e2e::CloseWindow(display_, library);
      ASSERT_TRUE(WaitForUnmapped(library));
    }
  }
  // Waits for a place in the trace (written after `after` bytes of it).
  Place WaitPlace(const std::string& key, std::size_t after = 0, int seconds = 30) {
    Place found;
    WaitForTrace(
        [&](const std::string& t) {
          auto places = Places(t.size() > after ? t.substr(after) : std::string());
          if (places.count(key) == 0 || !places[key].Known()) return false;
          found = places[key];
          return true;
        },
        seconds);
    return found;
  }
  bool WaitTrace(const std::string& text, std::size_t after = 0, int seconds = 30) {
    return WaitForTraceAfter(after, text, seconds);
  }
  // A click and then a user's pause: nothing marks a click handled inside
  // one window, and what follows waits on its own state.
  void ClickAt(const Place& p, int dx = 0) {
    Click(dx == 0 ? p.CX() : p.x + dx, p.CY());
    Sleep(200);
  }
  // Typing with the mask's marks too.
  void TypeText(const std::string& text) {
    for (char c : text) {
      if (c == '#')
        Key(XK_numbersign);
      else if (c == '(')
        Key(XK_parenleft);
      else if (c == ')')
        Key(XK_parenright);
      else
        Type(std::string(1, c));
    }
    Sleep(200);  // a user's pause after typing; the checks after it wait on the screen
  }
  // Opens the panel when closed and shows the node's page.
  void ShowNode(int node, const char* shown) {
    std::size_t mark = Trace().size();
    const std::string t = Trace();
    const std::size_t closed = t.rfind("options closed"), page = t.rfind("options page");
    if (page == std::string::npos || (closed != std::string::npos && closed > page))
      ClickAt(WaitPlace("options button Options"));
    const Place n = WaitPlace("options node " + std::to_string(node));
    ASSERT_TRUE(n.Known()) << "node " << node;
    mark = Trace().size();
    ClickAt(n);
    ASSERT_TRUE(WaitTrace(std::string("options page ") + shown, mark)) << shown;
  }
  // Pixels of a screen rectangle near the colour (0x00BBGGRR).
  int Near(const Place& p, std::uint32_t colour, int tolerance = 60) {
    const int r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
    int n = 0;
    for (unsigned long v : Grab(p.x, p.y, p.w, p.h)) {
      const int pr = static_cast<int>(v >> 16 & 0xFF), pg = static_cast<int>(v >> 8 & 0xFF),
                pb = static_cast<int>(v & 0xFF);
      n += std::abs(pr - r) + std::abs(pg - g) + std::abs(pb - b) <= tolerance ? 1 : 0;
    }
    return n;
  }

  speech_test::PrivatePulseServer pulse_;
  pid_t recorder_ = -1;
};

}  // namespace

TEST_F(DictReal, VoicePronunciationDictionaryEditorAndRestart) {
  // A dictionary that is never touched, and a source in the other syntax.
  fs::create_directories(dir_ + "/SpchDict");
  {
    std::ofstream spare(dir_ + "/SpchDict/Spare.dic", std::ios::binary);
    spare << '\xFF' << '\xFE';
    for (char c : std::string("x=y\r\n")) spare << c << '\0';
  }
  const std::string spareBefore = Slurp(dir_ + "/SpchDict/Spare.dic");
  std::ofstream(dir_ + "/pets.txt") << "Katze /i : <cat>  // German\r\nHund : <dog>\r\n";
  StartReader();

  // "Speech mode": the last voice of the list.
  ShowNode(13, "QV_TabSheetSpeech");
  Place engine = WaitPlace("options control TntComboBoxSAPIEngine");
  ASSERT_TRUE(engine.Known());
  std::size_t mark = Trace().size();
  ClickAt(engine);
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
  ClickAt(speed, speed.w - 8);

  // "Pronunciation Dictionary": import, put in use, focus its row.
  ShowNode(15, "QV_TabSheetSpeechDict");
  mark = Trace().size();
  ClickAt(WaitPlace("options control BitBtnDictAdd"));
  ASSERT_TRUE(TakesKeys("Copy Speech Dictionaries", 30)) << "the file chooser";
  Type(dir_ + "/pets.txt");
  Key(XK_Return);
  const Place available = WaitPlace("options row TntListViewDictA.0", mark);
  ASSERT_TRUE(available.Known()) << "the imported dictionary is listed";
  const std::string converted = speech_test::Output("iconv -f UTF-16 -t UTF-8 '" + dir_ + "/SpchDict/pets.dic'");
  EXPECT_NE(converted.find("Katze=cat\r\n$Hund=dog"), std::string::npos) << converted;
  // Rows are in name order: "Spare" comes first, "pets" second.
  const Place pets = WaitPlace("options row TntListViewDictA.1", mark);
  ASSERT_TRUE(pets.Known());
  ClickAt(pets);
  mark = Trace().size();
  ClickAt(WaitPlace("options control BitBtnDictA"));
  const Place active = WaitPlace("options row TntListViewDictB.0", mark);
  ASSERT_TRUE(active.Known()) << "pets in use";
  ClickAt(active);

  // The panel closed by its button (the keys go to the reading surface
  // again), Ctrl+D opens the editor on the focused row of "Active".
  mark = Trace().size();
  ClickAt(WaitPlace("options button Options"));
  ASSERT_TRUE(WaitTrace("options closed", mark));
  mark = Trace().size();
  Key(XK_d, ControlMask);
  const Place editA = WaitPlace("spchdict control TntEditA", mark);
  ASSERT_TRUE(editA.Known()) << "Ctrl+D opens the editor";
  const auto places = Places(Trace().substr(mark));
  ClickAt(editA);
  Type("bird");
  ClickAt(places.at("spchdict control TntEditB"));
  Type("feathered friend");
  ClickAt(places.at("spchdict control SpeedButtonApply"));
  // Apply leaves "bird" in the Text field (its new row is selected).
  const std::string recording = dir_ + "/heard.raw";
  recorder_ = pulse_.Record(recording);
  // The recorder writes the sink's silence from its start.
  ASSERT_TRUE(WaitForFile(recording, 30)) << "the recorder started";
  std::size_t spoken = Trace().size();
  ClickAt(places.at("spchdict control SpeedButtonSpeak"));
  ASSERT_TRUE(WaitTrace("spchdict speak 5 feathered friend", spoken)) << "Test & Speak speaks the pronunciation";
  ASSERT_TRUE(WaitTrace("spchdict spoken", spoken, 30));
  // The sound's end reaches the monitor after the voice has finished.
  e2e::WaitUntil([&] { return speech_test::LoudSamples(recording, 1000) > 2000; }, 30);
  speech_test::End(recorder_);
  recorder_ = -1;
  EXPECT_GT(speech_test::LoudSamples(recording, 1000), 2000) << "the sink heard the pronunciation";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/dict_real_editor.ppm");

  // Close asks whether to save (confirmations are on); Enter answers Yes.
  mark = Trace().size();
  const Window editor = WaitForWindow("Edit pronunciation dictionary", 30);
  ASSERT_NE(editor, 0u);
  ClickAt(places.at("spchdict control Button1"));
  ASSERT_TRUE(WaitForFocusLeaving(editor, 30)) << "Close asks whether to save";
  Key(XK_Return);
  ASSERT_TRUE(WaitTrace("spchdict closed", mark));
  const std::string written = speech_test::Output("iconv -f UTF-16 -t UTF-8 '" + dir_ + "/SpchDict/pets.dic'");
  EXPECT_NE(written.find("bird=feathered friend\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("Katze=cat\r\n"), std::string::npos) << written;
  EXPECT_EQ(Slurp(dir_ + "/SpchDict/Spare.dic"), spareBefore) << "an untouched dictionary keeps its bytes";
  CloseAll();

  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), saved), XELConfigSource::Current);
  const std::string engineSetting = win::Utf16ToUtf8(saved.GetText(114, XELWideString()).View());
  EXPECT_EQ(engineSetting.rfind("SAPI5 - ", 0), 0u) << engineSetting;
  EXPECT_GT(saved.GetInt(118, 0), 0) << "the rate moved right";
  EXPECT_EQ(win::Utf16ToUtf8(saved.GetText(128, XELWideString()).View()), "pets\r\n");

  // A second start keeps the dictionary in use.
  StartReader();
  ShowNode(15, "QV_TabSheetSpeechDict");
  const auto again = Places(Trace());
  EXPECT_TRUE(again.count("options row TntListViewDictB.0") > 0) << "pets still in use";
  EXPECT_NE(Trace().find("TntListViewDictB.0 "), std::string::npos);
  CloseAll();
}

TEST_F(DictReal, ColourDictionaryImportedActivatedAndEdited) {
  std::ofstream(dir_ + "/names.txt") << "1 #0000FF(ABC)  letters\r\n";
  // A book on the reading surface, with the words the masks colour.
  {
    std::ofstream story(dir_ + "/story.txt");
    for (int i = 0; i < 40; ++i) story << "Say ABC and XYZ and go on. ";
    story << "\n";
  }
  Start({"/IMPORT=" + dir_ + "/story.txt"});
  ASSERT_TRUE(WaitTrace("opened ", 0, 90)) << "the imported book opens";
  if (Window library = WaitForWindow("Library", 5)) {
    e2e::CloseWindow(display_, library);
    ASSERT_TRUE(WaitForUnmapped(library));
  }
  ShowNode(27, "QV_TabSheetTextColor");
  std::size_t mark = Trace().size();
  ClickAt(WaitPlace("options control BitBtnColorAdd"));
  ASSERT_TRUE(TakesKeys("Copy Colorizing Dictionaries", 30)) << "the file chooser";
  Type(dir_ + "/names.txt");
  Key(XK_Return);
  const Place available = WaitPlace("options row TntListViewColorA.0", mark);
  ASSERT_TRUE(available.Known()) << "the imported dictionary is listed";
  ClickAt(available);
  mark = Trace().size();
  ClickAt(WaitPlace("options control BitBtnColorA"));
  const Place active = WaitPlace("options row TntListViewColorB.0", mark);
  ASSERT_TRUE(active.Known()) << "names in use";
  ClickAt(WaitPlace("options control CheckBoxColorizing"));
  ClickAt(active);
  mark = Trace().size();
  ClickAt(WaitPlace("options control BitBtnColorEdit"));
  const Place preview = WaitPlace("colordict control PaintBox1", mark);
  ASSERT_TRUE(preview.Known()) << "Edit opens the editor";
  const auto places = Places(Trace().substr(mark));
  // No book is open: the sample is the alphabet, its "ABC" in red.
  e2e::WaitUntil([&] { return Near(preview, 0x0000FF) > 20; }, 30);
  EXPECT_GT(Near(preview, 0x0000FF), 20) << "the mask's colour in the preview";
  EXPECT_EQ(Near(preview, 0x00FF00), 0);

  // The entry chosen, its mask rewritten to colour "XYZ" green.
  const Place list = places.at("colordict control TntListView1");
  Click(list.x + 120, list.y + 34);
  Sleep(300);  // a user's pause: the entry's mask fills the field with no mark of its own
  ClickAt(places.at("colordict control TntEditMask"));
  Key(XK_End);
  for (int i = 0; i < 14; ++i) Key(XK_BackSpace);
  TypeText("#00FF00(XYZ)");
  e2e::WaitUntil([&] { return Near(preview, 0x00FF00) > 20 && Near(preview, 0x0000FF, 30) == 0; }, 30);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/dict_real_colour.ppm");
  EXPECT_GT(Near(preview, 0x00FF00), 20) << "the new colour in the preview";
  EXPECT_EQ(Near(preview, 0x0000FF, 30), 0) << "the old colour is gone";
  mark = Trace().size();
  ClickAt(places.at("colordict control Button1"));
  ASSERT_TRUE(WaitTrace("colordict closed", mark));
  // The reading surface above the panel shows the words in the new colour.
  XWindowAttributes screen;
  XGetWindowAttributes(display_, DefaultRootWindow(display_), &screen);
  const Place surface{0, 60, screen.width, 300};
  e2e::WaitUntil([&] { return Near(surface, 0x00FF00, 120) > 20; }, 30);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/dict_real_colour_page.ppm");
  EXPECT_GT(Near(surface, 0x00FF00, 120), 20) << "XYZ in green on the reading surface";
  int ink = 0;
  for (unsigned long v : Grab(active.x, active.y, active.w, active.h))
    ink += ((v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF)) < 3 * 200 ? 1 : 0;
  EXPECT_GT(ink, 10) << "the active row is drawn (selected, with its name)";
  const std::string written = speech_test::Output("iconv -f UTF-16 -t UTF-8 '" + dir_ + "/ColorDict/names.clr'");
  EXPECT_NE(written.find("1 #00FF00(XYZ)  letters\r\n"), std::string::npos) << written;
  CloseAll();
  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), saved), XELConfigSource::Current);
  EXPECT_EQ(win::Utf16ToUtf8(saved.GetText(131, XELWideString()).View()), "names\r\n");
  EXPECT_EQ(saved.GetInt(132, 0), 1) << "colourising on";
}
