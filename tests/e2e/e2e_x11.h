// X11 helpers of the end-to-end drivers: windows found by caption, closing a
// window as a window manager does, and copying the executable into a
// private program folder.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {

// Windows of the program come and go while the tests walk the tree (the
// splash, Qt's own helper windows): a request on one that has just gone
// fails with BadWindow, which Xlib's default handler turns into an exit. The
// failed request's result says enough; the error itself is ignored.
inline Display* OpenDisplay() {
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  return XOpenDisplay(nullptr);
}

inline std::string WindowName(Display* d, Window w) {
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (name.empty()) {
    char* n = nullptr;
    if (XFetchName(d, w, &n) && n) {
      name = n;
      XFree(n);
    }
  }
  return name;
}

// True for a splash window (_NET_WM_WINDOW_TYPE_SPLASH).
inline bool IsSplash(Display* d, Window w) {
  Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom splash = XInternAtom(d, "_NET_WM_WINDOW_TYPE_SPLASH", False);
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool is = false;
  if (XGetWindowProperty(d, w, type, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success &&
      data) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long k = 0; k < count; ++k) is = is || atoms[k] == splash;
    XFree(data);
  }
  return is;
}

// A window's title is the caption, or the caption followed by a blank and
// more (the main window adds its version and the open book's author and
// title).
inline bool CaptionMatches(const std::string& name, const std::string& caption) {
  return name == caption || name.rfind(caption + " ", 0) == 0;
}

// Every viewable window with that caption, below root. The splash shown
// while the reader starts carries the caption too, and is not counted.
inline void FindWindows(Display* d, Window root, const std::string& caption, std::vector<Window>& found) {
  Window parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    if (CaptionMatches(WindowName(d, children[i]), caption) && !IsSplash(d, children[i])) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found.push_back(children[i]);
    }
    FindWindows(d, children[i], caption, found);
  }
  if (children) XFree(children);
}

inline Window FindWindow(Display* d, Window root, const std::string& caption) {
  std::vector<Window> found;
  FindWindows(d, root, caption, found);
  return found.empty() ? 0 : found.front();
}

// WM_DELETE_WINDOW through WM_PROTOCOLS.
inline void CloseWindow(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

// A window's picture as 0xRRGGBB pixels, row by row.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// The picture of a rectangle of a window (in its coordinates).
inline Shot GrabRegion(Display* d, Window w, int x0, int y0, int width, int height) {
  Shot shot;
  if (width <= 0 || height <= 0) return shot;
  XImage* img =
      XGetImage(d, w, x0, y0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!img) return shot;
  shot.width = width;
  shot.height = height;
  shot.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF));
  XDestroyImage(img);
  return shot;
}

inline Shot Grab(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return Shot();
  return GrabRegion(d, w, 0, 0, a.width, a.height);
}

inline bool WritePpm(const Shot& shot, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
  for (std::uint32_t p : shot.pixels) {
    const char rgb[3] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF)};
    out.write(rgb, 3);
  }
  return static_cast<bool>(out);
}

// The share of pixels that differ between two pictures of one size, in the
// band of rows from `from` to `to` (fractions of the height): 1 when the
// sizes differ.
inline double Difference(const Shot& a, const Shot& b, double from = 0, double to = 1) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1;
  const int first = static_cast<int>(a.height * from);
  const int last = static_cast<int>(a.height * to);
  std::size_t differ = 0, all = 0;
  for (int y = first; y < last; ++y)
    for (int x = 0; x < a.width; ++x) {
      const std::size_t i =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x);
      differ += a.pixels[i] != b.pixels[i];
      ++all;
    }
  return all == 0 ? 1 : static_cast<double>(differ) / static_cast<double>(all);
}

// Gives the window the keyboard and types one key through XTest, as a user
// at the keyboard does (the window takes what the X server sends it).
inline void TypeKey(Display* d, Window w, KeySym key) {
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  const KeyCode code = XKeysymToKeycode(d, key);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

// Where the window's top-left corner is on the screen.
inline void WindowOrigin(Display* d, Window w, int& x, int& y) {
  Window child;
  x = y = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
}

inline bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  return in && out && chmod(to.c_str(), 0755) == 0;
}

}  // namespace e2e
