// The real program started with the interface language set to Spanish
// (configuration id 9 = 3), driven under Xvfb as a user drives it: the
// library window, its Export menu, the open-file and import windows and the
// export and video settings windows come up in Spanish. The menu items and
// the video window's buttons are compared by what the screen shows: the
// columns of their ink against the Spanish and the English texts drawn in
// the same font.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "XEL_Config.h"
#include "XEL_Options.h"
#include "platform/win/win_text.h"

// After gtest and Qt: the X11 headers define macros both use as names.
#include "e2e_ink.h"
#include "e2e_real_program.h"

namespace {

namespace fs = std::filesystem;
using e2e::DrawnInk;
using e2e::InkColumns;
using e2e::Mismatch;
using e2e::Sleep;

// A text the screen shows, by the name the trace places it under.
struct ShownText {
  const char* name;
  QString spanish, english;
};

class SpanishReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "spanish"; }

  // Where the trace last put a control after `from` bytes: the line
  // "<head> x y w h", e.g. "library menu <item>" or "video <control>".
  bool TracePlace(const std::string& head, std::size_t from, int& x, int& y, int& w, int& h) {
    const std::string trace = Trace();
    std::istringstream lines(trace.size() > from ? trace.substr(from) : std::string());
    bool found = false;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(head + " ", 0) == 0) {
        std::istringstream in(line.substr(head.size() + 1));
        found = static_cast<bool>(in >> x >> y >> w >> h);
      }
    return found;
  }
  bool MenuPlace(const std::string& item, std::size_t from, int& x, int& y, int& w, int& h) {
    return TracePlace("library menu " + item, from, x, y, w, h);
  }
  // Opens the Export menu (Alt+P, as in English) until the trace shows its
  // items; the trace's size before, from which they are looked up. A click
  // on the book's row first gives the library the keys (no window manager
  // gives it back the focus when a window over it closes).
  std::size_t OpenExportMenu() {
    const std::size_t before = Trace().size();
    for (int attempt = 0; attempt < 3; ++attempt) {
      int rx = 0, ry = 0;
      if (GridRow(rx, ry)) Click(rx, ry);
      if (!TakesKeys("Biblioteca", 30)) continue;
      Key(XK_p, Mod1Mask);
      if (WaitForTrace(
              [&](const std::string& t) { return t.find("library menu ExporttheBooks1", before) != std::string::npos; },
              10))
        break;
      Key(XK_Escape);
    }
    return before;
  }
  void SetLanguageInConfig(int index) {
    const std::string books = BooksFolder();
    ASSERT_NE(books, "");
    XELOpt cfg;
    XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(books)), cfg);
    cfg.SetInt(9, index);
    ASSERT_TRUE(XELSaveGlobalConfig(XELWideString(win::Utf8ToUtf16(books)), cfg));
  }
};

}  // namespace

TEST_F(SpanishReal, LibraryMenusOpenFileImportAndExportWindowsInSpanish) {
  int argc = 1;
  char name[] = "e2e_spanish_real";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  fs::create_directories(dir_ + "/pick");
  std::ofstream(dir_ + "/pick/uno.txt", std::ios::binary)
      << "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nAUTHOR: Ibarra Lucia\r\nTITLE: El faro\r\n"
         "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\nEl faro ardia toda la noche sobre el puerto.\r\n";
  // A first start makes the books folder and its configuration.
  Start();
  ASSERT_TRUE(TakesKeys("Library"));
  CloseAll();
  SetLanguageInConfig(3);

  Start();
  const Window library = WaitForWindow("Biblioteca");
  ASSERT_NE(library, 0u) << "the library's caption is Spanish from the start";
  ASSERT_TRUE(WaitForFocus(library));

  // A book imported through the open-file window, which is Spanish too.
  // "Archivo" (Alt+A), its first item: "Importar el libro desde un archivo".
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find("library import ") != std::string::npos; }));
  const int popups = PopupsShown();
  // A key that comes while the window is still settling its focus can be
  // lost (seen once on a busy machine); a user then presses it again.
  bool opened = false;
  for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
    Key(XK_a, Mod1Mask);
    opened = WaitForPopup(popups, 5);
  }
  ASSERT_TRUE(opened) << "the file menu opens";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/spanish_real_file_menu.ppm");
  Key(XK_Return);
  const Window open = WaitForWindow("Abrir", 30);
  if (open == 0) SaveScreen(std::string(XEL_SHOT_DIR) + "/spanish_real_no_open.ppm");
  ASSERT_NE(open, 0u) << "the open-file window";
  ASSERT_TRUE(WaitForFocus(open));
  Key(XK_a, ControlMask);
  Type("pick/uno.txt");
  // The dialog lists the folder behind the typed path on its own thread and
  // shows nothing when it is done: a user's pause before Enter.
  Sleep(2000);
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Abrir", 30));
  ASSERT_TRUE(WaitForNoWindow("Importando...", 120));
  int rx = 0, ry = 0;
  ASSERT_TRUE(GridRow(rx, ry));
  Click(rx, ry);
  ASSERT_TRUE(WaitForFocus(library)) << "the click gives the library the keys";

  // The Export menu (Alt+P, as in English): its items show the Spanish texts.
  const std::size_t before = OpenExportMenu();
  ASSERT_TRUE(WaitForPopup(0, 30)) << "the export menu shows";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/spanish_real_export_menu.ppm");
  const ShownText items[] = {
      // Not the first item, which the keyboard highlights.
      {"ExporttheBookstoWAVMP31", QStringLiteral("Exportar los libros a archivos WAV/MP3"),
       QStringLiteral("Export the Books to WAV/MP3 Files")},
      {"ExportIndex1", QStringLiteral("Exportar la lista de libros a una base de datos"),
       QStringLiteral("Export List of the Books to Database")},
      {"ExportList1", QStringLiteral("Exportar la lista de libros a HTML"),
       QStringLiteral("Export List of the Books to HTML")},
      {"ExportOriginalBook1", QStringLiteral("Exportar el libro original"), QStringLiteral("Export the Original Book")},
  };
  for (const ShownText& item : items) {
    ASSERT_TRUE(MenuPlace(item.name, before, x, y, w, h)) << item.name;
    // The item (these have no shortcut column), its left edge apart.
    const int left = x + 4, top = y + 1, width = w - 8, height = h - 2;
    const std::vector<bool> shown = InkColumns(Grab(left, top, width, height), width, height);
    const std::vector<bool> spanish = DrawnInk(item.spanish), english = DrawnInk(item.english);
    const int toSpanish = Mismatch(shown, spanish), toEnglish = Mismatch(shown, english);
    EXPECT_LE(toSpanish, std::max<int>(4, static_cast<int>(spanish.size()) / 20))
        << item.name << ": " << shown.size() << " columns shown, Spanish " << spanish.size() << ", English "
        << english.size();
    EXPECT_LT(toSpanish, toEnglish) << item.name;
  }

  // "Exportar los libros": the export window, in Spanish.
  ASSERT_TRUE(MenuPlace("ExporttheBooks1", before, x, y, w, h));
  Click(x + w / 2, y + h / 2);
  const Window exportWindow = WaitForWindow("Exportar el libro", 30);
  EXPECT_NE(exportWindow, 0u) << "the export window's caption is Spanish";
  if (exportWindow != 0) {
    // Before its first paint a window's place is black.
    e2e::Shot shot;
    ShotWhen(exportWindow, "spanish_real_export_window.ppm", shot,
             [](const e2e::Shot& s) { return Dark(s) < static_cast<int>(s.pixels.size()) / 2; });
    e2e::CloseWindow(display_, exportWindow);
  }
  ASSERT_TRUE(WaitForNoWindow("Exportar el libro", 15));

  // "Exportar secuencia de imágenes": the video settings window, its caption
  // and its buttons in Spanish, compared by their ink.
  const std::size_t menuAgain = OpenExportMenu();
  ASSERT_TRUE(MenuPlace("ExportImageSequence1", menuAgain, x, y, w, h));
  const std::size_t beforeVideo = Trace().size();
  Click(x + w / 2, y + h / 2);
  const Window video = WaitForWindow("Exportar secuencia de imágenes", 30);
  EXPECT_NE(video, 0u) << "the video settings window's caption is Spanish";
  ASSERT_TRUE(WaitForTrace(
      [beforeVideo](const std::string& t) { return t.find("video cancel ", beforeVideo) != std::string::npos; }, 15));
  const ShownText buttons[] = {
      {"export", e2e::LanguageFileText(std::string(XEL_LANGUAGES) + "/Spanish.txt", "TQV_Video.ButtonExport"),
       QStringLiteral("Start Export")},
      {"cancel", e2e::LanguageFileText(std::string(XEL_LANGUAGES) + "/Spanish.txt", "TQV_Video.ButtonCancel"),
       QStringLiteral("Cancel")},
  };
  // The buttons painted with one of their texts.
  e2e::WaitUntil(
      [&] {
        for (const ShownText& button : buttons) {
          if (!TracePlace(std::string("video ") + button.name, beforeVideo, x, y, w, h)) return false;
          const std::vector<bool> shown = InkColumns(Grab(x + 4, y + 4, w - 8, h - 8), w - 8, h - 8);
          if (!e2e::InkMatches(shown, DrawnInk(button.spanish), DrawnInk(button.english))) return false;
        }
        return true;
      },
      30);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/spanish_real_video_window.ppm");
  for (const ShownText& button : buttons) {
    ASSERT_FALSE(button.spanish.isEmpty()) << button.name;
    ASSERT_TRUE(TracePlace(std::string("video ") + button.name, beforeVideo, x, y, w, h)) << button.name;
    // Inside the button's frame.
    const int left = x + 4, top = y + 4, width = w - 8, height = h - 8;
    const std::vector<bool> shown = InkColumns(Grab(left, top, width, height), width, height);
    const std::vector<bool> spanish = DrawnInk(button.spanish), english = DrawnInk(button.english);
    EXPECT_TRUE(e2e::InkMatches(shown, spanish, english))
        << button.name << ": " << shown.size() << " columns shown, Spanish " << spanish.size() << " (differ "
        << Mismatch(shown, spanish) << "), English " << english.size() << " (differ " << Mismatch(shown, english)
        << ")\n"
        << e2e::InkText(shown) << "\n"
        << e2e::InkText(spanish);
  }
  if (video != 0) e2e::CloseWindow(display_, video);
  EXPECT_TRUE(WaitForNoWindow("Exportar secuencia de imágenes", 15));
  e2e::CloseWindow(display_, library);
  ASSERT_TRUE(WaitForUnmapped(library));
  CloseAll();
}
