// The library window of the real program with books imported through its
// open-file dialog and the Export menu's items found in the start-up trace:
// the scene of the Export menu's end-to-end tests.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"

namespace e2e_export {

using e2e::Sleep;
using e2e::Slurp;

inline void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class LibraryExportReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "export"; }

  // The last trace line "<first> <second> x y w h".
  bool Place(const std::string& first, const std::string& second, int& x, int& y, int& w, int& h) {
    std::istringstream lines(Trace());
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b;
      in >> a >> b;
      if (a == first && b == second) found = static_cast<bool>(in >> x >> y >> w >> h);
    }
    return found;
  }
  bool WaitForTrace(const std::function<bool(const std::string&)>& ready, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (ready(Trace())) return true;
      Sleep(100);
    }
    return false;
  }
  // Where the grid's first row is.
  bool GridRow(int& x, int& y) {
    std::istringstream lines(Trace());
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b;
      int gx = 0, gy = 0, header = 0;
      in >> a >> b;
      if (a == "library" && b == "grid" && (in >> gx >> gy >> header)) {
        x = gx + 20;
        y = gy + header + header / 2;
        found = true;
      }
    }
    return found;
  }
  // Opens the Export menu and clicks the item of that name.
  void ExportMenuItem(const std::string& name) {
    int x = 0, y = 0, w = 0, h = 0;
    const std::size_t before = Trace().size();
    for (int attempt = 0; attempt < 3; ++attempt) {
      Key(XK_p, Mod1Mask);
      if (WaitForTrace(
              [&](const std::string& t) { return t.find("library menu " + name, before) != std::string::npos; }, 10))
        break;
      Key(XK_Escape);
    }
    std::istringstream lines(Trace().substr(before));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b, item;
      in >> a >> b >> item;
      if (a == "library" && b == "menu" && item == name) in >> x >> y >> w >> h;
    }
    ASSERT_GT(w, 0) << "the menu shows " << name;
    Click(x + w / 2, y + h / 2);
  }
  void ImportTwoBooks() {
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find("library import ") != std::string::npos; }));
    ASSERT_TRUE(Place("library", "import", x, y, w, h));
    Click(x + w / 2, y + h / 2);
    ASSERT_NE(WaitForWindow("Open", 30), 0u) << "the open-file dialog";
    Sleep(500);
    Key(XK_a, ControlMask);
    Type("pick/");
    Sleep(2500);
    Key(XK_a, ControlMask);
    Type("\"one.txt\" \"two.fb2\"");
    Sleep(2500);
    Key(XK_Return);
    ASSERT_TRUE(WaitForNoWindow("Open", 30));
    ASSERT_TRUE(WaitForNoWindow("Importing...", 120));
    Sleep(1000);
  }
};

}  // namespace e2e_export
