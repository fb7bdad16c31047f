// Helpers of the speech tests: running outside tools and reading their
// output, private scratch files, and pumping a driver until a condition.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace speech_test {

// The standard output of a command of fixed, quoted arguments; empty when
// it failed.
inline std::string Output(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) return {};
  return out;
}

inline bool HaveTool(const char* name) {
  return !Output(std::string("command -v ") + name).empty();
}

inline std::string Scratch(const std::string& name) {
  return ::testing::TempDir() + "speech_" + std::to_string(getpid()) + "_" + name;
}

// Calls pump until done is true or the time-out passes; true when done.
inline bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump();
  }
  return true;
}

// Starts a program of fixed arguments as a child that dies with the test;
// its standard output goes to out (when given).
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& out) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  dup2(devnull, 2);
  dup2(out.empty() ? devnull : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

inline void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Samples louder than the threshold in a raw 16-bit recording.
inline long LoudSamples(const std::string& path, int threshold) {
  std::ifstream in(path, std::ios::binary);
  long loud = 0;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), 2))
    if (std::abs(static_cast<int>(s)) > threshold) ++loud;
  return loud;
}

// The bytes a recording holds so far.
inline std::uintmax_t RecordedBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::uintmax_t>(in.tellg()) : 0;
}

// Waits (bounded) until the recording holds at least `bytes`. A recorder of
// the sink's monitor writes its silence from its start, so a recording that
// grew has started, and one that grew past what it held when a sound ended
// holds that sound's end.
inline bool WaitForRecorded(const std::string& path, std::uintmax_t bytes, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (RecordedBytes(path) < bytes) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A PulseAudio of the test's own on a 22050 Hz mono null sink "xelnull",
// in a fresh runtime folder that the environment (and every child started
// afterwards) points at. Empty dir when it could not start.
struct PrivatePulseServer {
  std::string dir;
  pid_t server = -1;
  bool Start() {
    char folder[] = "/tmp/xel-pulse-XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    dir = folder;
    std::ofstream(dir + "/default.pa") << "load-module module-null-sink sink_name=xelnull rate=22050 channels=1\n"
                                       << "load-module module-native-protocol-unix socket=" << dir
                                       << "/native auth-anonymous=1\n"
                                       << "set-default-sink xelnull\n";
    for (const char* var : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
      setenv(var, dir.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir + "/native").c_str(), 1);
    server = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                    "--use-pid-file=no", "--system=no", "-F", dir + "/default.pa"},
                   "");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access((dir + "/native").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return access((dir + "/native").c_str(), F_OK) == 0;
  }
  // parec recording the sink's monitor as raw 16-bit samples.
  pid_t Record(const std::string& file) const {
    return Spawn({"parec", "-d", "xelnull.monitor", "--format=s16le", "--rate=22050", "--channels=1", "--raw",
                  "--latency-msec=20"},
                 file);
  }
  void Stop() {
    End(server);
    server = -1;
    if (!dir.empty()) Output("rm -rf '" + dir + "'");
    dir.clear();
  }
};

}  // namespace speech_test
