// Drives the real program under an X server (Xvfb): copies the executable
// into a fresh temporary folder (its program and data folder), starts it,
// waits for its main window, takes a screenshot, asks the window to close
// like a window manager would, and checks that the process ends cleanly.
//
//   e2e_driver start-and-close <executable> <screenshot.ppm>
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

#include "e2e_x11.h"

namespace {

const char* kCaption = "Velloquintarium Professional";

int Fail(const std::string& why) {
  std::fprintf(stderr, "e2e: FAILED: %s\n", why.c_str());
  return 1;
}

// Writes the window's picture as a binary PPM and returns how many different
// colours it has.
std::size_t Screenshot(Display* d, Window w, const std::string& path, int& width, int& height) {
  const e2e::Shot shot = e2e::Grab(d, w);
  width = shot.width;
  height = shot.height;
  if (shot.pixels.empty() || !e2e::WritePpm(shot, path)) return 0;
  std::set<std::uint32_t> colours;
  for (std::uint32_t p : shot.pixels)
    if (colours.size() < 4096) colours.insert(p);
  return colours.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "start-and-close") != 0)
    return Fail("usage: e2e_driver start-and-close <executable> <screenshot.ppm>");
  char folder[] = "/tmp/velloquintarium-e2e-XXXXXX";
  if (!mkdtemp(folder)) return Fail("no temporary folder");
  std::string program = std::string(folder) + "/velloquintarium";
  if (!e2e::CopyFile(argv[2], program)) return Fail("cannot copy the executable");

  Display* d = e2e::OpenDisplay();
  if (!d) return Fail("no X display");

  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", folder, 1);
    setenv("XDG_DATA_HOME", folder, 1);
    // The instance lock lives here: a reader of the user, or another test,
    // must not take this start for a second one.
    setenv("XDG_RUNTIME_DIR", folder, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Window w = 0;
  while (!w && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    w = e2e::FindWindow(d, DefaultRootWindow(d), kCaption);
  }
  int status = 0;
  if (!w) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return Fail("the main window did not appear");
  }
  // Before its first paint the window is one colour (black): the picture
  // is taken once it shows more, or as it is after a generous while.
  int width = 0, height = 0;
  std::size_t colours = Screenshot(d, w, argv[3], width, height);
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (colours < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    colours = Screenshot(d, w, argv[3], width, height);
  }
  std::printf("e2e: window %dx%d, %zu colour(s), screenshot %s\n", width, height, colours, argv[3]);
  if (width < 100 || height < 100 || colours == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return Fail("the main window shows nothing");
  }

  // Close as a window manager does.
  e2e::CloseWindow(d, w);

  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
