// X11 helpers of the end-to-end drivers: windows found by caption, closing a
// window as a window manager does, and copying the executable into a
// private program folder.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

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

inline bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  return in && out && chmod(to.c_str(), 0755) == 0;
}

}  // namespace e2e
