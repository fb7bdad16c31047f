// Drives the real program under an X server (Xvfb): copies the executable
// into a fresh temporary folder (its program and data folder), starts it,
// waits for its main window, takes a screenshot, asks the window to close
// like a window manager would, and checks that the process ends cleanly.
//
//   e2e_driver start-and-close <executable> <screenshot.ppm>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

const char* kCaption = "Velloquintarium Professional";

int Fail(const std::string& why) {
  std::fprintf(stderr, "e2e: FAILED: %s\n", why.c_str());
  return 1;
}

std::string WindowName(Display* d, Window w) {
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

Window FindWindow(Display* d, Window root, const std::string& caption) {
  Window parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    if (WindowName(d, children[i]) == caption) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
    }
    if (!found) found = FindWindow(d, children[i], caption);
  }
  if (children) XFree(children);
  return found;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  return in && out && chmod(to.c_str(), 0755) == 0;
}

// Writes the window's picture as a binary PPM and returns how many different
// colours it has.
std::size_t Screenshot(Display* d, Window w, const std::string& path, int& width, int& height) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  width = a.width;
  height = a.height;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  std::set<unsigned long> colours;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << a.width << " " << a.height << "\n255\n";
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      if (colours.size() < 4096) colours.insert(p);
      char rgb[3] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF)};
      out.write(rgb, 3);
    }
  XDestroyImage(img);
  return colours.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "start-and-close") != 0)
    return Fail("usage: e2e_driver start-and-close <executable> <screenshot.ppm>");
  char folder[] = "/tmp/velloquintarium-e2e-XXXXXX";
  if (!mkdtemp(folder)) return Fail("no temporary folder");
  std::string program = std::string(folder) + "/velloquintarium";
  if (!CopyFile(argv[2], program)) return Fail("cannot copy the executable");

  Display* d = XOpenDisplay(nullptr);
  if (!d) return Fail("no X display");

  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", folder, 1);
    setenv("XDG_DATA_HOME", folder, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  Window w = 0;
  while (!w && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    w = FindWindow(d, DefaultRootWindow(d), kCaption);
  }
  int status = 0;
  if (!w) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return Fail("the main window did not appear");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let it paint
  int width = 0, height = 0;
  std::size_t colours = Screenshot(d, w, argv[3], width, height);
  std::printf("e2e: window %dx%d, %zu colour(s), screenshot %s\n", width, height, colours, argv[3]);
  if (width < 100 || height < 100 || colours == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return Fail("the main window shows nothing");
  }

  // Close as a window manager does: WM_DELETE_WINDOW through WM_PROTOCOLS.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);

  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t done = 0;
  while (done == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = waitpid(pid, &status, WNOHANG);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return Fail("the program did not end after its window was closed");
  }
  XCloseDisplay(d);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Fail("the program did not exit cleanly (status " + std::to_string(status) + ")");
  std::printf("e2e: clean exit\n");
  return 0;
}
