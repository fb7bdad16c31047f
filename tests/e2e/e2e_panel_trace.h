// Where the options panel's button, tree nodes and the shown page's
// controls are on the screen, as the program's start-up trace reports them
// ("options ..." lines), for the end-to-end tests that click them.
#pragma once
#include <map>
#include <sstream>
#include <string>

namespace {

struct Place {
  int x = 0, y = 0, w = 0, h = 0;
  bool Known() const { return w > 0 && h > 0; }
  int CX() const { return x + w / 2; }
  int CY() const { return y + h / 2; }
};

// The last place the trace gave each "options ..." name, the shown page and
// whether the panel was last reported closed.
struct PanelTrace {
  std::map<std::string, Place> places;
  std::string page;
  bool closed = false;
};

PanelTrace ReadTrace(const std::string& text) {
  PanelTrace t;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string a, kind, name;
    in >> a >> kind;
    if (a != "options") continue;
    if (kind == "closed") {
      t.closed = true;
      continue;
    }
    in >> name;
    if (kind == "page") {
      t.page = name;
      t.closed = false;
      continue;
    }
    Place p;
    in >> p.x >> p.y >> p.w >> p.h;
    t.places[kind + " " + name] = p;
    if (kind != "button") t.closed = false;
  }
  return t;
}

}  // namespace
