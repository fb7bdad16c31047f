// The real program started with the interface language set to Spanish
// (configuration id 9 = 3), driven under Xvfb as a user drives it: the
// library window, its Export menu, the open-file and import windows and the
// export window come up in Spanish. The menu items are compared by what
// the screen shows: the width of their ink against the Spanish and the
// English texts drawn in the same font.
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
#include "e2e_real_program.h"

namespace {

namespace fs = std::filesystem;
using e2e::Sleep;

int Lum(unsigned long p) {
  return static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
}

// Which columns of a w x h picture hold ink: pixels far from the
// background (the top left pixel), so that a highlighted item counts too.
std::vector<bool> InkColumns(const std::vector<unsigned long>& pixels, int w, int h) {
  std::vector<bool> columns(static_cast<std::size_t>(w), false);
  if (pixels.empty()) return columns;
  const int background = Lum(pixels[0]);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (std::abs(Lum(pixels[static_cast<std::size_t>(y * w + x)]) - background) > 96)
        columns[static_cast<std::size_t>(x)] = true;
  // From the first inked column on.
  std::size_t first = 0;
  while (first < columns.size() && !columns[first]) ++first;
  std::size_t last = columns.size();
  while (last > first && !columns[last - 1]) --last;
  return std::vector<bool>(columns.begin() + static_cast<std::ptrdiff_t>(first),
                           columns.begin() + static_cast<std::ptrdiff_t>(last));
}

// The inked columns of a text drawn in the application's font, as a menu
// draws its items.
std::vector<bool> DrawnInk(const QString& text) {
  QImage image(1200, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setFont(QGuiApplication::font());
    p.setPen(Qt::black);
    p.drawText(10, 28, text);
  }
  std::vector<unsigned long> pixels;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
  return InkColumns(pixels, image.width(), image.height());
}

// How many columns differ between two ink patterns, the shorter one padded.
int Mismatch(const std::vector<bool>& a, const std::vector<bool>& b) {
  int differ = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    differ += (i < a.size() && a[i]) != (i < b.size() && b[i]) ? 1 : 0;
  return differ;
}

class SpanishReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "spanish"; }

  // Where the Export menu shows an item: "library menu <name> x y w h".
  bool MenuPlace(const std::string& item, std::size_t from, int& x, int& y, int& w, int& h) {
    const std::string trace = Trace();
    std::istringstream lines(trace.size() > from ? trace.substr(from) : std::string());
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b, n;
      in >> a >> b >> n;
      if (a == "library" && b == "menu" && n == item) found = static_cast<bool>(in >> x >> y >> w >> h);
    }
    return found;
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
  ASSERT_NE(WaitForWindow("Library"), 0u);
  Sleep(1000);
  CloseAll();
  SetLanguageInConfig(3);

  Start();
  const Window library = WaitForWindow("Biblioteca");
  ASSERT_NE(library, 0u) << "the library's caption is Spanish from the start";
  Sleep(1500);

  // A book imported through the open-file window, which is Spanish too.
  // "Archivo" (Alt+A), its first item: "Importar el libro desde un archivo".
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find("library import ") != std::string::npos; }));
  Key(XK_a, Mod1Mask);
  Sleep(800);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/spanish_real_file_menu.ppm");
  Key(XK_Return);
  const Window open = WaitForWindow("Abrir", 30);
  if (open == 0) SaveScreen(std::string(XEL_SHOT_DIR) + "/spanish_real_no_open.ppm");
  ASSERT_NE(open, 0u) << "the open-file window";
  Sleep(500);
  Key(XK_a, ControlMask);
  Type("pick/uno.txt");
  Sleep(2000);
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Abrir", 30));
  ASSERT_TRUE(WaitForNoWindow("Importando...", 120));
  Sleep(1000);
  int rx = 0, ry = 0;
  ASSERT_TRUE(GridRow(rx, ry));
  Click(rx, ry);
  Sleep(500);

  // The Export menu (Alt+P, as in English): its items show the Spanish texts.
  const std::size_t before = Trace().size();
  for (int attempt = 0; attempt < 3; ++attempt) {
    Key(XK_p, Mod1Mask);
    if (WaitForTrace(
            [&](const std::string& t) { return t.find("library menu ExporttheBooks1", before) != std::string::npos; },
            10))
      break;
    Key(XK_Escape);
  }
  Sleep(500);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/spanish_real_export_menu.ppm");
  struct Item {
    const char* name;
    QString spanish, english;
  } items[] = {
      // Not the first item, which the keyboard highlights.
      {"ExporttheBookstoWAVMP31", QStringLiteral("Exportar los libros a archivos WAV/MP3"),
       QStringLiteral("Export the Books to WAV/MP3 Files")},
      {"ExportIndex1", QStringLiteral("Exportar la lista de libros a una base de datos"),
       QStringLiteral("Export List of the Books to Database")},
      {"ExportList1", QStringLiteral("Exportar la lista de libros a HTML"),
       QStringLiteral("Export List of the Books to HTML")},
      {"ExportOriginalBook1", QStringLiteral("Exportar el libro original"), QStringLiteral("Export the Original Book")},
  };
  for (const Item& item : items) {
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
  Sleep(1500);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/spanish_real_export_window.ppm");
  if (exportWindow != 0) e2e::CloseWindow(display_, exportWindow);
  Sleep(1000);
  e2e::CloseWindow(display_, library);
  Sleep(800);
  CloseAll();
}
