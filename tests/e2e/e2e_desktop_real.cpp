// Desktop services of the real program under Xvfb: with the library's
// "Monitor Clipboard" set to "Automatical Import" (mode 1), a text that
// another X client puts on the clipboard becomes a book of the library; the
// settings wizard, opened by its button on the Setup page and answered
// "I hate scrolling" with the keyboard, leaves Page Down in Global.cfg.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "XEL_Config.h"
#include "XEL_Options.h"
#include "e2e_panel_trace.h"
#include "e2e_real_program.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;

// Books (.qlb) anywhere under the folder.
int CountBooks(const std::string& folder) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".qlb") ++n;
  return n;
}

// Another program that owns the clipboard with a text and answers requests
// for it until it is ended (a child process with its own connection).
pid_t OfferClipboardText(const std::string& text) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) _exit(1);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom targets = XInternAtom(d, "TARGETS", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom plain = XInternAtom(d, "text/plain;charset=utf-8", False);
  XSetSelectionOwner(d, clipboard, w, CurrentTime);
  XFlush(d);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != SelectionRequest) continue;
    const XSelectionRequestEvent& q = e.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = q.requestor;
    reply.xselection.selection = q.selection;
    reply.xselection.target = q.target;
    reply.xselection.time = q.time;
    reply.xselection.property = q.property;
    if (q.target == targets) {
      const Atom offered[] = {targets, utf8, plain, XA_STRING};
      XChangeProperty(d, q.requestor, q.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 4);
    } else if (q.target == utf8 || q.target == plain || q.target == XA_STRING) {
      XChangeProperty(d, q.requestor, q.property, q.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    } else {
      reply.xselection.property = None;
    }
    XSendEvent(d, q.requestor, False, NoEventMask, &reply);
    XFlush(d);
  }
}

class DesktopReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "desktop"; }
  template <class F>
  PanelTrace WaitForTrace(F ready, int seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    PanelTrace t;
    while (Clock::now() < deadline) {
      t = ReadTrace(Trace());
      if (ready(t)) return t;
      e2e::Sleep(100);
    }
    return t;
  }
  void ClickPlace(const Place& p) { Click(p.CX(), p.CY()); }
};

}  // namespace

TEST_F(DesktopReal, TextCopiedByAnotherProgramBecomesALibraryBook) {
  // A first start makes the configuration.
  Start();
  ASSERT_NE(WaitForWindow("Velloquintarium Professional"), 0u);
  ASSERT_TRUE(RealProgram::WaitForTrace("library window shown")) << "the start is finished";
  CloseAll();
  const std::string books = BooksFolder();
  ASSERT_FALSE(books.empty());
  XELOpt config;
  const XELWideString folder(win::Utf8ToUtf16(books));
  ASSERT_EQ(XELLoadGlobalConfig(folder, config), XELConfigSource::Current);
  config.FindOrAdd(1795)->SetInt(38, 1);  // "Automatical Import"
  XELWriteConfigFile(XELWideString(win::Utf8ToUtf16(books + "Global.cfg")), config);
  const int before = CountBooks(books);

  Start();
  ASSERT_NE(WaitForWindow("Velloquintarium Professional"), 0u);
  // The reader shown, it counts clipboard changes.
  ASSERT_TRUE(RealProgram::WaitForTrace("library window shown")) << "the start is finished";
  const pid_t other = OfferClipboardText("A text copied in another program.\nIt has a second line.\n");
  ASSERT_GT(other, 0);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (CountBooks(books) == before && Clock::now() < deadline) e2e::Sleep(200);
  kill(other, SIGTERM);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(CountBooks(books), before + 1) << "the copied text was imported as a book";
  // Named by the whole time stamp, dots and all.
  std::string named;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(books, ec); it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().rfind("ClipBoard - ", 0) == 0) named = it->path().string();
  EXPECT_TRUE(std::regex_match(fs::path(named).filename().string(),
                               std::regex(R"(ClipBoard - \d{4}\.\d{2}\.\d{2} \d{2}-\d{2}\.qlb)")))
      << named;
  SaveScreen(std::string(XEL_SHOT_DIR) + "/clipboard_real.ppm");
  CloseAll();
}

TEST_F(DesktopReal, TheWizardAnsweredIHateScrollingLeavesPageDownInGlobalCfg) {
  Start();
  // A first start shows the library over the reader: closed as a user does.
  const Window library = WaitForWindow("Library");
  ASSERT_NE(library, 0u);
  ASSERT_TRUE(RealProgram::WaitForTrace("library window shown")) << "the start is finished";
  e2e::CloseWindow(display_, library);
  ASSERT_TRUE(WaitForNoWindow("Library", 30));
  PanelTrace t = WaitForTrace([](const PanelTrace& t) { return t.places.count("button Options") > 0; });
  ASSERT_TRUE(t.places["button Options"].Known());
  ClickPlace(t.places["button Options"]);
  t = WaitForTrace([](const PanelTrace& t) { return !t.closed && t.places.count("node 1") > 0; });
  ASSERT_TRUE(t.places["node 1"].Known()) << "the tree shows Setup";
  ClickPlace(t.places["node 1"]);
  t = WaitForTrace(
      [](const PanelTrace& t) { return t.page == "QV_TabSheetSetup" && t.places.count("control BitBtnWIzard") > 0; });
  ASSERT_TRUE(t.places["control BitBtnWIzard"].Known()) << "the Setup page shows the Wizard button";
  ClickPlace(t.places["control BitBtnWIzard"]);
  const Window wizard = WaitForWindow("Wizard", 20);
  ASSERT_NE(wizard, 0u) << "the wizard opens";
  ASSERT_TRUE(WaitForFocus(wizard)) << "the wizard takes the keys";
  // "Next" has the keyboard on each page; on the last one the answer moves
  // to "I hate scrolling" before "Next" ends the wizard.
  for (int page = 0; page < 3; ++page) Key(XK_space);
  Key(XK_ISO_Left_Tab);
  Key(XK_ISO_Left_Tab);
  Key(XK_Down);
  Key(XK_Tab);
  Key(XK_Tab);
  Key(XK_space);
  EXPECT_TRUE(WaitForNoWindow("Wizard", 20)) << "Next on the last page ends the wizard";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/wizard_real.ppm");
  CloseAll();
  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), saved), XELConfigSource::Current);
  EXPECT_EQ(saved.GetInt(271, -1), 1) << "reading mode Page Down";
  EXPECT_EQ(saved.GetInt(294, -1), 1) << "text movement Jump";
}
