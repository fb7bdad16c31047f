// Profiles, shortcuts, a system-wide hot key and the interface language of
// the real program, driven with XTest under Xvfb as a user drives them:
//  1. a fresh start; on the "Setup" page a profile is made with Add (name
//     typed, a group ticked, Enter); the built-in "Font - 28" is picked from
//     the list; in the shortcut editor the new profile gets Ctrl+F10 (Set 1)
//     and Ctrl+F11 (Global); closed.
//  2. started again: the profile is listed; Ctrl+F11 pressed while the
//     library window has the focus applies it; "German" is chosen; closed.
//  3. started again: the interface is German (the options tree and the
//     "Setup" page compared with the German texts drawn in the panel's
//     font); the Global key is cleared in the editor and the key can be
//     grabbed by another program again.
// Global.cfg is read after each run.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <map>
#include <sstream>

#include "XEL_Config.h"
#include "XEL_Options.h"
#include "platform/win/win_text.h"

// After gtest and Qt: the X11 headers define macros both use as names.
#include "e2e_ink.h"
#include "e2e_real_program.h"

namespace {

struct Place {
  int x = 0, y = 0, w = 0, h = 0;
  bool Known() const { return w > 0 && h > 0; }
};

// The last place each "<prefix> <name...>" line of the trace gave.
std::map<std::string, Place> Places(const std::string& trace, const std::string& prefix) {
  std::map<std::string, Place> places;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix + " ", 0) != 0) continue;
    std::istringstream in(line.substr(prefix.size() + 1));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() < 5) continue;
    Place p;
    const std::size_t n = words.size();
    p.x = std::stoi(words[n - 4]);
    p.y = std::stoi(words[n - 3]);
    p.w = std::stoi(words[n - 2]);
    p.h = std::stoi(words[n - 1]);
    std::string name;
    for (std::size_t i = 0; i + 4 < n; ++i) name += (i ? " " : "") + words[i];
    places[name] = p;
  }
  return places;
}

int grabError = 0;
int OnGrabError(Display*, XErrorEvent* e) {
  grabError = e->error_code;
  return 0;
}

class ProfilesReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "profiles"; }

  void ClickAt(const Place& p) { Click(p.x + p.w / 2, p.y + p.h / 2); }
  void RightClickAt(const Place& p) {
    XTestFakeMotionEvent(display_, -1, p.x + p.w / 2, p.y + p.h / 2, CurrentTime);
    XSync(display_, False);
    e2e::Sleep(100);  // paces the input: the pointer there before the button, as Click does
    XTestFakeButtonEvent(display_, 3, True, CurrentTime);
    XTestFakeButtonEvent(display_, 3, False, CurrentTime);
    XSync(display_, False);
    e2e::Sleep(300);  // paces the input, as Click does
  }
  void Wheel(const Place& p, int notches) {
    XTestFakeMotionEvent(display_, -1, p.x + p.w / 2, p.y + p.h / 2, CurrentTime);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(display_, 5, True, CurrentTime);
      XTestFakeButtonEvent(display_, 5, False, CurrentTime);
      XSync(display_, False);
      e2e::Sleep(80);  // paces the notches as a turned wheel sends them
    }
  }
  // Waits until the trace holds a place under that name (after `from` bytes).
  Place WaitPlace(const std::string& prefix, const std::string& name, std::size_t from = 0, int seconds = 30) {
    Place found;
    WaitForTrace(
        [&](const std::string& t) {
          if (t.size() <= from) return false;
          auto places = Places(t.substr(from), prefix);
          if (!places.count(name) || !places[name].Known()) return false;
          found = places[name];
          return true;
        },
        seconds);
    return found;
  }
  bool WaitTrace(const std::string& text, std::size_t from = 0, int seconds = 30) {
    return WaitForTraceAfter(from, text, seconds);
  }
  // The first start shows the library over the reader; it is closed, the
  // panel opened and the "Setup" page shown.
  void OpenSetupPage(const std::string& libraryCaption) {
    const Window library = WaitForWindow(libraryCaption);
    ASSERT_NE(library, 0u) << "the library shows at start";
    ASSERT_TRUE(WaitForFocus(library));
    e2e::CloseWindow(display_, library);
    ASSERT_TRUE(WaitForUnmapped(library));
    const Place options = WaitPlace("options", "button Options");
    ASSERT_TRUE(options.Known());
    ClickAt(options);
    const Place setup = WaitPlace("options", "node 1");
    ASSERT_TRUE(setup.Known());
    ClickAt(setup);
    ASSERT_TRUE(WaitPlace("options", "control ComboBoxProfile").Known());
  }
  void CloseEverything(const std::string& libraryCaption) {
    if (Window library = WaitForWindow(libraryCaption, 3)) e2e::CloseWindow(display_, library);
    CloseAll();
  }
  void LoadConfig(XELOpt& cfg) {
    ASSERT_NE(BooksFolder(), "");
    const XELConfigSource from = XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), cfg);
    ASSERT_TRUE(from == XELConfigSource::Current || from == XELConfigSource::Old);
  }
  const XELOpt* Profile(const XELOpt& cfg, const std::string& name) {
    const XELOpt* store = cfg.Find(kCfgProfiles);
    if (store == nullptr) return nullptr;
    for (const XELOpt* p = store->FirstChild(); p != nullptr; p = store->NextChild(p))
      if (p->AsAnsiString() == name) return p;
    return nullptr;
  }
  // Whether the last "hot keys" line after `from` holds Ctrl+F11 (or not).
  static bool HotKeysAfter(const std::string& trace, std::size_t from, bool held) {
    const std::size_t at = trace.rfind("hot keys");
    if (at == std::string::npos || at < from) return false;
    std::istringstream line(trace.substr(at + 8, trace.find('\n', at) - at - 8));
    bool found = false;
    for (int key = 0; line >> key;) found = found || key == 0x407A;
    return found == held;
  }
  // Presses the key with the modifiers held.
  void Chord(KeySym sym, unsigned modifiers) { Key(sym, modifiers); }
};

}  // namespace

TEST_F(ProfilesReal, MakePickKeyRestartHotKeyGermanAndClear) {
  // For the fonts the German texts are drawn in.
  int argc = 1;
  char name0[] = "e2e_profiles_real";
  char* argv[] = {name0, nullptr};
  QGuiApplication app(argc, argv);

  // --- 1: a profile made with Add, a built-in one picked, keys given.
  Start();
  OpenSetupPage("Library");
  ClickAt(WaitPlace("options", "control BitBtnProfileAdd"));
  const Place name = WaitPlace("profile", "control Edit1");
  ASSERT_TRUE(name.Known()) << "Add opens the profile window";
  ClickAt(name);
  Type("Night");
  ClickAt(WaitPlace("profile", "control CBA"));
  Key(XK_Return);
  ASSERT_TRUE(WaitTrace("|Night")) << "the list holds the new profile";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/profiles_real_list.ppm");
  // The list: Night is selected (last); one up is "Font - 28".
  const int popups = PopupsShown();
  ClickAt(WaitPlace("options", "control ComboBoxProfile"));
  ASSERT_TRUE(WaitForPopup(popups, 30)) << "the profile list opens";
  Key(XK_Up);
  Key(XK_Return);
  ASSERT_TRUE(WaitForPopupsGone(popups, 30)) << "the profile list closes";
  // The shortcut editor: Night is the first profile row (41).
  std::size_t mark = Trace().size();
  ClickAt(WaitPlace("options", "control SpeedButtonShortCuts"));
  const Place grid = WaitPlace("shortcuts", "cell 1 1", mark);
  ASSERT_TRUE(grid.Known()) << "the editor shows";
  mark = Trace().size();
  Wheel(grid, 20);
  Place set1 = WaitPlace("shortcuts", "cell 41 1", mark);
  ASSERT_TRUE(set1.Known()) << "the profile rows come into view";
  ClickAt(set1);
  Key(XK_F10, ControlMask);
  ClickAt(WaitPlace("shortcuts", "cell 41 3", mark));
  Key(XK_F11, ControlMask);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/profiles_real_shortcuts.ppm");
  const Place ok = WaitPlace("shortcuts", "button OK", mark);
  std::size_t keysMark = Trace().size();
  ClickAt(ok);
  ASSERT_TRUE(WaitForTrace([&](const std::string& t) { return HotKeysAfter(t, keysMark, true); }))
      << "OK takes the keys";
  CloseEverything("Library");
  {
    XELOpt cfg;
    LoadConfig(cfg);
    EXPECT_EQ(cfg.GetInt(517, 0), 28) << "the picked built-in profile";
    const XELOpt* night = Profile(cfg, "Night");
    ASSERT_NE(night, nullptr) << "the profile is saved";
    EXPECT_EQ(night->GetInt(517, 0), 26);
    EXPECT_EQ(night->GetInt(129, 0), 0x4079);
    EXPECT_EQ(night->GetInt(133, 0), 0x407A);
  }

  // --- 2: after a restart the profile is there; its Global key applies it
  // while the library has the focus; German is chosen.
  Start();
  ASSERT_TRUE(WaitTrace("|Night")) << "the profile survives the restart";
  const Window library = WaitForWindow("Library");
  ASSERT_NE(library, 0u);
  ASSERT_TRUE(WaitForFocus(library));
  mark = Trace().size();
  Chord(XK_F11, ControlMask);
  ASSERT_TRUE(WaitTrace("applied profile Night", mark)) << "the hot key applies the profile";
  e2e::CloseWindow(display_, library);
  ASSERT_TRUE(WaitForUnmapped(library));
  ClickAt(WaitPlace("options", "button Options"));
  ClickAt(WaitPlace("options", "node 1"));
  const int shown = PopupsShown();
  ClickAt(WaitPlace("options", "control ComboBoxLanguage"));
  ASSERT_TRUE(WaitForPopup(shown, 30)) << "the language list opens";
  const Place first = WaitPlace("options", "node 0");
  const std::vector<unsigned long> english = Grab(first.x, first.y, first.w, first.h);
  Key(XK_Down);
  Key(XK_Return);
  ASSERT_TRUE(WaitTrace("language 3")) << "German is active";
  // The tree drawn again in German.
  e2e::WaitUntil([&] { return Grab(first.x, first.y, first.w, first.h) != english; });
  SaveScreen(std::string(XEL_SHOT_DIR) + "/profiles_real_german.ppm");
  CloseEverything("Bibliothek");
  {
    XELOpt cfg;
    LoadConfig(cfg);
    EXPECT_EQ(cfg.GetInt(517, 0), 26) << "the hot key applied the profile";
    EXPECT_EQ(cfg.GetInt(kCfgLanguage, -1), 1);
  }

  // --- 3: German after the restart; the Global key cleared unregisters it.
  Start();
  ASSERT_TRUE(WaitTrace("language 3 Automatisches Scrollen")) << "the menus are German";
  {
    // While the reader holds the hot key, nobody else can grab it.
    ASSERT_TRUE(WaitForTrace([&](const std::string& t) { return HotKeysAfter(t, 0, true); })) << Trace();
    grabError = 0;
    XErrorHandler old = XSetErrorHandler(OnGrabError);
    const KeyCode f11 = XKeysymToKeycode(display_, XK_F11);
    XGrabKey(display_, f11, ControlMask, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    EXPECT_EQ(grabError, BadAccess) << "Ctrl+F11 is the reader's";
    XSetErrorHandler(old);
  }
  OpenSetupPage("Bibliothek");
  SaveScreen(std::string(XEL_SHOT_DIR) + "/profiles_real_german_setup.ppm");
  {
    // The tree and the Setup page show German, not English: each text's
    // ink against the German and the English text drawn in the panel's font.
    QFont panel = QGuiApplication::font();
    panel.setPixelSize(12);
    const std::string german = std::string(XEL_LANGUAGES) + "/German.txt";
    const struct {
      const char* place;
      const char* key;
      QString english;
    } shown[] = {
        // Nodes the tree shows without the selection's highlight and focus line.
        {"node 0", "TQV_Main.TreeBook", QStringLiteral("Books Info")},
        {"node 2", "TQV_Main.TreeModeNew", QStringLiteral("Mode")},
        {"node 12", "TQV_Main.TreeColor", QStringLiteral("Color Correction")},
        {"node 16", "TQV_Main.TreeCursor", QStringLiteral("Bars")},
        {"node 17", "TQV_Main.TreeToolBar", QStringLiteral("ToolBar")},
        {"node 27", "TQV_Main.TreeColorDict", QStringLiteral("Colorizing Text")},
        {"control LabelCacheSize", "TQV_Main.LabelCacheSize", QStringLiteral("Cache, Pages - RAM")},
        {"control LabelDiskCache", "TQV_Main.LabelDiskCache", QStringLiteral("Cache - Disk")},
        {"control LabelScale", "TQV_Main.LabelScale", QStringLiteral("Options Panel Scale")},
    };
    for (const auto& s : shown) {
      const QString text = e2e::LanguageFileText(german, s.key);
      ASSERT_FALSE(text.isEmpty()) << s.key;
      const Place p = WaitPlace("options", s.place);
      ASSERT_TRUE(p.Known()) << s.place;
      const std::vector<bool> ink = e2e::InkColumns(Grab(p.x, p.y, p.w, p.h), p.w, p.h);
      const std::vector<bool> expected = e2e::DrawnInk(text, panel), english = e2e::DrawnInk(s.english, panel);
      EXPECT_TRUE(e2e::InkMatches(ink, expected, english))
          << s.place << " \"" << text.toStdString() << "\": " << ink.size() << " columns shown, German "
          << expected.size() << " (differ " << e2e::Mismatch(ink, expected) << "), English " << english.size()
          << " (differ " << e2e::Mismatch(ink, english) << ")";
    }
  }
  mark = Trace().size();
  ClickAt(WaitPlace("options", "control SpeedButtonShortCuts"));
  ASSERT_TRUE(WaitPlace("shortcuts", "cell 1 1", mark).Known());
  mark = Trace().size();
  Wheel(WaitPlace("shortcuts", "cell 1 1"), 20);
  RightClickAt(WaitPlace("shortcuts", "cell 41 3", mark));
  const Place clear = WaitPlace("shortcuts", "button OK", mark);
  keysMark = Trace().size();
  ClickAt(clear);
  ASSERT_TRUE(WaitForTrace([&](const std::string& t) { return HotKeysAfter(t, keysMark, false); }))
      << "OK gives the key back";
  {
    grabError = 0;
    XErrorHandler old = XSetErrorHandler(OnGrabError);
    const KeyCode f11 = XKeysymToKeycode(display_, XK_F11);
    XGrabKey(display_, f11, ControlMask, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    EXPECT_EQ(grabError, 0) << "the cleared key was given back";
    XUngrabKey(display_, f11, ControlMask, DefaultRootWindow(display_));
    XSync(display_, False);
    XSetErrorHandler(old);
  }
  CloseEverything("Bibliothek");
  XELOpt cfg;
  LoadConfig(cfg);
  const XELOpt* night = Profile(cfg, "Night");
  ASSERT_NE(night, nullptr);
  EXPECT_EQ(night->Find(133), nullptr);
  EXPECT_EQ(night->GetInt(129, 0), 0x4079);
}
