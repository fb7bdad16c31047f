// A new user's first hour in the real program, fresh home, on an X server:
// - Speech mode with no voice ever chosen: F5 is heard on a private
//   PulseAudio's null sink, the mark moves, and the voice taken is kept in
//   Global.cfg as the user's choice.
// - F1 shows the program's help window with the reading topic, the options
//   tree's Help node the contents; the reading menu opens at the pointer
//   with "Speech Dictionary" greyed (no dictionary exists); Ctrl+F4 closes
//   the book and the surface keeps none of its text.
// - An alarm typed two minutes ahead on the Alarm page outlives the panel's
//   reopening and a restart, then shows its message and plays its sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "../speech/speech_test_util.h"
#include "XEL_Config.h"
#include "XEL_Options.h"
#include "e2e_panel_trace.h"
#include "e2e_real_program.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
const char* kCaption = "Velloquintarium Professional";
constexpr int kToolBarRows = 40;

class FirstHour : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "first-hour"; }
  void SetUp() override {
    e2e::RealProgram::SetUp();
    if (HasFatalFailure()) return;
    // The help pages beside the program, as the build delivers them.
    fs::copy(fs::path(XEL_PROGRAM).parent_path() / "Help", dir_ + "/Help", fs::copy_options::recursive);
  }
  void TearDown() override {
    speech_test::End(recorder_);
    e2e::RealProgram::TearDown();
    pulse_.Stop();
  }
  bool StartPulse() { return speech_test::HaveTool("pulseaudio") && speech_test::HaveTool("parec") && pulse_.Start(); }
  // A first start imports the book; the reader then opens it at every start.
  void FirstStartWithBook() {
    const std::string text = dir_ + "/story.txt";
    {
      std::ofstream out(text);
      for (int i = 1; i <= 80; ++i) out << "Go on now " << i << " more. Say it and see it go by.\n";
    }
    Start({"/IMPORT=" + text});
    ASSERT_NE(WaitForWindow(kCaption), 0u);
    ASSERT_TRUE(WaitForTrace("opened ", 60)) << Trace();
    ASSERT_TRUE(WaitForTrace("book painted", 60)) << Trace();
    CloseAll();
  }
  void Restart() {
    Start();
    ASSERT_NE(WaitForWindow(kCaption), 0u);
    ASSERT_TRUE(WaitForTrace("last book opened", 60)) << Trace();
    ASSERT_TRUE(WaitForTrace("book painted", 60)) << Trace();
  }
  XELWideString Books() const { return XELWideString(win::Utf8ToUtf16(BooksFolder())); }
  void Configure(const std::function<void(XELOpt&)>& change) {
    XELOpt config;
    ASSERT_EQ(XELLoadGlobalConfig(Books(), config), XELConfigSource::Current);
    change(config);
    ASSERT_TRUE(XELSaveGlobalConfig(Books(), config));
  }
  PanelTrace Panel(const std::function<bool(const PanelTrace&)>& ready, int seconds = 20) {
    PanelTrace t;
    WaitForTrace([&](const std::string& trace) { return ready(t = ReadTrace(trace)); }, seconds);
    return t;
  }
  void ClickAt(const Place& p) { Click(p.CX(), p.CY()); }
  PanelTrace ShowPage(int node, const std::string& page) {
    PanelTrace t = Panel([](const PanelTrace& t) { return t.places.count("button Options") > 0; });
    if (t.closed || t.page.empty()) ClickAt(t.places["button Options"]);
    const std::string name = "node " + std::to_string(node);
    t = Panel([&](const PanelTrace& t) { return !t.closed && t.places.count(name) > 0; });
    ClickAt(t.places[name]);
    t = Panel([&](const PanelTrace& t) { return t.page == page && !t.closed; }, 5);
    for (int i = 0; i < 30 && t.page != page; ++i) {  // a node below the tree's visible part
      // Each step shows the next node's page before the next key goes.
      const std::size_t mark = TraceMark();
      Key(XK_Down);
      WaitForTraceAfter(mark, "options page ", 20);
      t = ReadTrace(Trace());
    }
    return t;
  }
  void ClosePanel() {
    PanelTrace t = ReadTrace(Trace());
    ClickAt(t.places["button Options"]);
    Panel([](const PanelTrace& t) { return t.closed; });
  }
  // The reader's window on the screen.
  void MainRect(int& x, int& y, int& w, int& h) {
    const Window main = WaitForWindow(kCaption, 5);
    e2e::WindowOrigin(display_, main, x, y);
    XWindowAttributes a;
    XGetWindowAttributes(display_, main, &a);
    w = a.width;
    h = a.height;
  }
  // Pixels of the selection colour the spoken words are marked with.
  long MarkPixels(int& top, int& left) {
    int x, y, w, h;
    MainRect(x, y, w, h);
    const std::vector<unsigned long> p = Grab(x, y + kToolBarRows, w, h - kToolBarRows);
    long n = 0;
    top = left = 1 << 30;
    for (int j = 0; j < h - kToolBarRows; ++j)
      for (int i = 0; i < w; ++i)
        if (p[static_cast<std::size_t>(j * w + i)] == 0xC0C0C0) {
          ++n;
          top = std::min(top, j);
          left = std::min(left, i);
        }
    return n;
  }

  speech_test::PrivatePulseServer pulse_;
  pid_t recorder_ = -1;
};

TEST_F(FirstHour, SpeechModeSpeaksWithTheVoiceItTookAndKeepsIt) {
  if (!StartPulse()) GTEST_SKIP() << "no private PulseAudio";
  FirstStartWithBook();
  if (HasFatalFailure()) return;
  Configure([](XELOpt& c) {
    c.SetInt(271, 3);  // the Speech mode, no voice named
    // The spoken word is marked in the fonts' "selected background": one
    // colour nothing else on the surface has.
    c.SetInt(546, 0xC0C0C0);
    c.SetInt(802, 0xC0C0C0);
  });
  Restart();
  if (HasFatalFailure()) return;
  const std::string recording = dir_ + "/speech.raw";
  recorder_ = pulse_.Record(recording);
  // The recorder writes the sink's silence from its start: F5 once it runs.
  WaitForFile(recording, 30);
  Key(XK_F5);
  // The mark's places until it has moved and the voice is heard.
  std::vector<std::pair<int, int>> marks;
  e2e::WaitUntil([&] {
    int top = 0, left = 0;
    if (MarkPixels(top, left) > 0 && (marks.empty() || marks.back() != std::make_pair(top, left)))
      marks.emplace_back(top, left);
    return marks.size() >= 2 && speech_test::LoudSamples(recording, 1000) > 0;
  });
  speech_test::End(recorder_);
  recorder_ = -1;
  EXPECT_GT(speech_test::LoudSamples(recording, 1000), 0) << "nothing heard after F5";
  EXPECT_GE(marks.size(), 2u) << "the mark did not move";
  Key(XK_F6);
  // A reader still speaking refuses to close: CloseAll asks until it ends.
  CloseAll();
  XELOpt config;
  ASSERT_EQ(XELLoadGlobalConfig(Books(), config), XELConfigSource::Current);
  const std::string engine = win::Utf16ToUtf8(config.GetWideString(114, u""));
  EXPECT_TRUE(engine.rfind("SAPI4 - ", 0) == 0 || engine.rfind("SAPI5 - ", 0) == 0)
      << "the voice taken is the user's choice now: '" << engine << "'";
}

TEST_F(FirstHour, HelpTheReadingMenuAndClosingTheBook) {
  FirstStartWithBook();
  if (HasFatalFailure()) return;
  Restart();
  if (HasFatalFailure()) return;

  // F1 over the book: the help window with the reading topic.
  Key(XK_F1);
  const Window help = WaitForWindow("Velloquintarium Professional Help", 20);
  ASSERT_NE(help, 0u) << Trace();
  EXPECT_TRUE(WaitForTrace("Help/English/reading.html title Reading a book", 5)) << Trace();
  SaveScreen(std::string(XEL_SHOT_DIR) + "/first_hour_help.ppm");
  e2e::CloseWindow(display_, help);
  ASSERT_TRUE(WaitForNoWindow("Velloquintarium Professional Help", 10));

  // The options tree's Help node: the contents.
  ShowPage(21, "QV_TabSheetAbout");
  EXPECT_TRUE(WaitForTrace("Help/English/index.html title Velloquintarium Professional Help", 10)) << Trace();
  if (Window w = WaitForWindow("Velloquintarium Professional Help", 10)) e2e::CloseWindow(display_, w);
  WaitForNoWindow("Velloquintarium Professional Help", 10);
  ClosePanel();

  // The reading menu, at the pointer, with what cannot run greyed.
  int x, y, w, h;
  MainRect(x, y, w, h);
  const int px = x + w / 3, py = y + h / 3;
  XTestFakeMotionEvent(display_, -1, px, py, CurrentTime);
  XSync(display_, False);
  e2e::Sleep(200);  // a user's hand comes to rest before the click, as Click does
  XTestFakeButtonEvent(display_, 3, True, CurrentTime);
  XTestFakeButtonEvent(display_, 3, False, CurrentTime);
  XSync(display_, False);
  ASSERT_TRUE(WaitForTrace("menu shown at ", 10)) << Trace();
  ASSERT_TRUE(WaitForPopup(0, 30)) << "the menu is on the screen";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/first_hour_menu.ppm");
  const std::string trace = Trace();
  const std::string shown = trace.substr(trace.rfind("menu shown at "));
  const std::string line = shown.substr(0, shown.find('\n'));
  EXPECT_NE(line.find(" SpeechDictionary1"), std::string::npos) << line;
  EXPECT_EQ(line.find(" PopMenuClosetheBook1"), std::string::npos) << line;
  // The menu's window stands where the pointer clicked.
  bool placed = false;
  {
    Window root = DefaultRootWindow(display_), parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(display_, root, &root, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
          std::abs(a.x - px) <= 4 && std::abs(a.y - py) <= 4)
        placed = true;
    }
    if (children) XFree(children);
  }
  EXPECT_TRUE(placed) << "no menu window at the pointer " << px << "," << py;
  Key(XK_Escape);  // closes the menu
  EXPECT_TRUE(WaitForPopupsGone(0)) << "Escape closes the menu";

  // Ctrl+F4: the book closes and none of its text stays on the surface.
  const int textTop = y + kToolBarRows + 10, textHeight = h - kToolBarRows - 60;
  ASSERT_GT(Dark(Grab(x, textTop, w * 2 / 3, textHeight)), 50) << "the book's text shows";
  Key(XK_F4, ControlMask);
  // The surface drawn again without the book.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Dark(Grab(x, textTop, w * 2 / 3, textHeight)) != 0 && Clock::now() < deadline) e2e::Sleep(100);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/first_hour_closed.ppm");
  EXPECT_EQ(Dark(Grab(x, textTop, w * 2 / 3, textHeight)), 0) << "the closed book's text stayed";
  CloseAll();
}

TEST_F(FirstHour, AnAlarmTypedTwoMinutesAheadOutlivesThePanelAndARestart) {
  if (!StartPulse() || !speech_test::HaveTool("sox")) GTEST_SKIP() << "no private PulseAudio or sox";
  ASSERT_EQ(e2e::RunProgram({"/usr/bin/sox", "-n", "-r", "22050", "-b", "16", "-c", "1", dir_ + "/bell.wav", "synth",
                             "2", "sine", "880"}),
            0);
  FirstStartWithBook();
  if (HasFatalFailure()) return;
  Configure([&](XELOpt& c) { c.SetText(96, XELWideString(win::Utf8ToUtf16(dir_ + "/bell.wav"))); });
  Restart();
  if (HasFatalFailure()) return;

  PanelTrace t = ShowPage(19, "QV_TabSheetAlarm");
  ASSERT_EQ(t.page, "QV_TabSheetAlarm") << Trace();
  // Not too near a minute's end: typing and the restart take a few seconds.
  std::time_t now = std::time(nullptr);
  if (std::localtime(&now)->tm_sec > 40) {
    e2e::Sleep((61 - std::localtime(&now)->tm_sec) * 1000);
    now = std::time(nullptr);
  }
  const std::time_t at = now + 120;
  const std::tm alarm = *std::localtime(&at);
  char hh[3], mm[3], hhmm[6];
  std::snprintf(hh, sizeof hh, "%02d", alarm.tm_hour);
  std::snprintf(mm, sizeof mm, "%02d", alarm.tm_min);
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", alarm.tm_hour, alarm.tm_min);
  const Place picker = t.places["control DateTimePickerAlarm"];
  ASSERT_TRUE(picker.Known());
  const std::vector<unsigned long> greyed = Grab(picker.x, picker.y, picker.w, picker.h);
  ClickAt(t.places["control CheckBoxAlarm"]);
  Click(picker.x + 9, picker.CY());  // between the hour's digits: the click selects the hours
  // Two digits fill the hours and the picker moves on to the minutes by
  // itself (a click there would depend on where the fonts the machine has
  // draw their digits).
  Type(hh);
  Type(mm);
  // Screenshots for whoever reads the results, checked by nothing: taken
  // once the picker shows the time typed (drawn no longer greyed).
  const auto armedShown = [&] { return Grab(picker.x, picker.y, picker.w, picker.h) != greyed; };
  e2e::WaitUntil(armedShown);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/first_hour_alarm_typed.ppm");
  ClosePanel();
  // Reopened and closed again, the alarm stays armed.
  t = ShowPage(19, "QV_TabSheetAlarm");
  e2e::WaitUntil(armedShown);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/first_hour_alarm_reopened.ppm");
  ClosePanel();
  CloseAll();

  const std::string recording = dir_ + "/alarm.raw";
  recorder_ = pulse_.Record(recording);
  Restart();
  if (HasFatalFailure()) return;
  const Window main = WaitForWindow(kCaption);
  ASSERT_TRUE(WaitForTrace(std::string("alarm shown Alarm - ") + hhmm, 200)) << Trace();
  // The message: a second window of the reader's caption, with the keys.
  Window message = 0;
  ASSERT_TRUE(e2e::WaitUntil([&] {
    std::vector<Window> shown;
    e2e::FindWindows(display_, DefaultRootWindow(display_), kCaption, shown);
    for (Window w : shown)
      if (w != main) message = w;
    return message != 0;
  })) << "the alarm's message shows";
  ASSERT_TRUE(WaitForFocus(message));
  // The bell plays while the message shows.
  e2e::WaitUntil([&] { return speech_test::LoudSamples(recording, 1000) > 22050 / 2; });
  SaveScreen(std::string(XEL_SHOT_DIR) + "/first_hour_alarm_message.ppm");
  Key(XK_Return);  // the message's OK
  EXPECT_TRUE(WaitForUnmapped(message));
  speech_test::End(recorder_);
  recorder_ = -1;
  EXPECT_GT(speech_test::LoudSamples(recording, 1000), 22050 / 2) << "the alarm's sound was not heard";
  CloseAll();
}

}  // namespace
