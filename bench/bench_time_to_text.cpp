// Time from start to a book's text, as a user waits for it, against
// FBReader (Debian's `fbreader`) on the same files: each program started on
// an X server in a fresh home, pinned to the same cores, its top-level
// window polled until the book's text is drawn on it. The two programs run
// in turns in one process (XEL_BENCH_REPS repetitions, 3 unless told), so
// that a busy machine weighs on both alike.
//   TimeToText/text5, fb2, text1  a 5 MB plain text, a 5 MB FictionBook (the
//       same text) and a 1 MB text; `_busy` the same with four processes
//       spinning on the cores the readers are not pinned to.
//   first_s, reopen_s    ours: seconds to the text at the first open
//       (`/IMPORT=FILE`) and at the next start without arguments, on the
//       book shown last (medians); fbreader_* the same for FBReader, which
//       is started with the file and then without arguments.
//   first_of_fbreader, reopen_of_fbreader   ours over FBReader's medians.
//   rss_*_MB             resident memory while reading (once the program
//       is idle after showing the text) after the first open and the
//       reopen; peak_MB the highest resident size during the first open;
//       *_of_fbreader ratios.
//   cpu_first_s          processor time of the first open (start, import,
//       the page) until the reader is idle, for comparing idle with busy.
//   window_only_s        ours: the start to the main window alone (no book).
//   load, usable_cores, reader_cores   the 1-minute load average at the
//       end of the case, the cores this process may use (its affinity mask
//       and its control group's quota), the readers' cores.
// Without `fbreader` on PATH only our figures. With XEL_BENCH_SHOTS=FOLDER
// the part of each picture that counted as the text is written there (PPM),
// and each reader's memory map while reading (smaps).
// XEL_BENCH_PROGRAM names another build of the program to start instead
// (its Languages folder beside it). XEL_BENCH_CORES=N pins the readers to
// N cores (4 unless told).
//
// Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" bench_time_to_text
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/e2e/e2e_x11.h"
#include "bench_import_tool.h"
#include "bench_load.h"
#include "core/XEL_Cores.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCaption = "Velloquintarium Professional";

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string all = path != nullptr ? path : "";
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string candidate = all.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A figure of a process's memory in MB from /proc: "VmRSS:" its resident
// size now, "VmHWM:" the highest it has been.
double MemoryMB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size()) / 1024.0;
  return 0;
}

// The readers' cores: the first XEL_BENCH_CORES (4) usable ones; the rest
// are where the load of a busy case spins.
std::vector<int> ReaderCores() {
  const std::vector<int> all = bench::AllowedCores();
  const char* wanted = std::getenv("XEL_BENCH_CORES");
  const std::size_t n = std::clamp<std::size_t>(wanted != nullptr ? std::atoi(wanted) : 4, 1, all.size());
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Four processes spinning, each on one of the cores the readers do not
// use (on the readers' own when there are no others), for a busy machine.
std::vector<int> LoadCores(const std::vector<int>& readers) {
  std::vector<int> others;
  for (int c : bench::AllowedCores())
    if (std::find(readers.begin(), readers.end(), c) == readers.end()) others.push_back(c);
  return others.empty() ? readers : others;
}

struct Rect {
  int x, y, w, h;
  bool Holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The part of a window that is looked at for text: its lower right quarter
// (a page of text fills it; the progress windows of an import sit at the
// top left, and their picture may stay there a moment after they close),
// left and right of the scroll bar and above the status bar.
struct Band {
  int x0, y0, x1, y1;
};
using BandOf = Band (*)(int width, int height);

Band TextBand(int width, int height) {
  return {width / 2, height / 2, width - width / 10, height - height / 6};
}

// FBReader's page: its whole text area below the tool bar and above the
// window's lower edge; it shows no progress window over it, and a page of
// a short-lined text leaves the right of the window blank.
Band FBReaderBand(int width, int height) {
  return {width / 20, height / 6, width - width / 20, height - height / 20};
}

// The band's picture alone, read from the X server: a grab of the whole
// window costs the server and the bench several times as much, and the
// bench polls every few milliseconds while the program starts, so a whole
// grab would delay what it measures.
struct BandShot {
  Band band{};
  e2e::Shot shot;  // the band's pixels, row by row
  std::uint32_t At(int x, int y) const {
    return shot.pixels[static_cast<std::size_t>(y - band.y0) * shot.width + (x - band.x0)];
  }
};

BandShot GrabBand(Display* d, Window w, BandOf bandOf) {
  BandShot out;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return out;
  out.band = bandOf(a.width, a.height);
  out.shot = e2e::GrabRegion(d, w, out.band.x0, out.band.y0, out.band.x1 - out.band.x0, out.band.y1 - out.band.y0);
  return out;
}

// Rows of the band that cross the edges of glyphs many times: drawn text.
// The commonest colour there is the page; a row counts when it changes
// between page and ink at least 20 times. An empty page, a window not
// painted yet (all black) or a block left by a closed window crosses few
// edges. Parts that other windows cover count as page: the picture there
// is theirs.
int TextRows(const BandShot& grab, const std::vector<Rect>& covered) {
  if (grab.shot.pixels.empty()) return 0;
  const auto [x0, y0, x1, y1] = grab.band;
  std::vector<std::uint32_t> band;
  for (int y = y0; y < y1; y += 4)
    for (int x = x0; x < x1; x += 4) band.push_back(grab.At(x, y));
  if (band.empty()) return 0;
  std::sort(band.begin(), band.end());
  std::uint32_t page = band.front();
  std::size_t best = 0;
  for (std::size_t i = 0; i < band.size();) {
    std::size_t j = i;
    while (j < band.size() && band[j] == band[i]) ++j;
    if (j - i > best) best = j - i, page = band[i];
    i = j;
  }
  const auto channel = [](std::uint32_t p, int s) { return static_cast<int>((p >> s) & 0xFF); };
  const auto ink = [&](int x, int y) {
    for (const Rect& r : covered)
      if (r.Holds(x, y)) return false;
    const std::uint32_t p = grab.At(x, y);
    int d = 0;
    for (int s : {0, 8, 16}) d += std::abs(channel(p, s) - channel(page, s));
    return d > 160;
  };
  int rows = 0;
  for (int y = y0; y < y1; ++y) {
    int edges = 0;
    bool before = false;
    for (int x = x0; x < x1; ++x) {
      const bool now = ink(x, y);
      edges += now != before;
      before = now;
    }
    rows += edges >= 20;
  }
  return rows;
}

// A program started in its own fresh home.
class Run {
 public:
  Run(Display* d, std::string home, std::vector<int> cores, BandOf band)
      : display_(d), home_(std::move(home)), cores_(std::move(cores)), band_(band) {}
  ~Run() { Stop(); }

  void Start(const std::string& program, const std::vector<std::string>& args) {
    start_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      if (!cores_.empty()) bench::PinTo(cores_);
      if (chdir(home_.c_str()) != 0) _exit(126);
      setenv("HOME", home_.c_str(), 1);
      setenv("XDG_DATA_HOME", home_.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);
      setenv("TMPDIR", (home_ + "/tmp").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      std::vector<std::string> copies{program};
      copies.insert(copies.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  // Seconds from the start until a window whose title `matches` shows at
  // least `rows` rows of text (or 0 when it never does within a minute).
  double WaitForText(const std::function<bool(const std::string&)>& matches, int rows) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      if (Window w = Find(matches); w != 0) {
        const BandShot grab = GrabBand(display_, w, band_);
        if (TextRows(grab, Covering(w)) >= rows) {
          const double seconds = Since(start_);
          // What counted as the text, for a look at it.
          if (const char* folder = std::getenv("XEL_BENCH_SHOTS"))
            e2e::WritePpm(grab.shot, std::string(folder) + "/time-to-text-" + std::to_string(++shots_) + ".ppm");
          return seconds;
        }
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  double Resident() const { return pid_ > 0 ? MemoryMB(pid_, "VmRSS:") : 0; }
  // Waits until the program has settled after showing the text: two
  // seconds, then until it uses less than a twentieth of a core over half a
  // second (a first open shows its page while the import still writes the
  // book), at most half a minute.
  void WaitUntilIdle() const {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long tick = sysconf(_SC_CLK_TCK);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (long before = CpuTicks(); pid_ > 0 && Clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const long now = CpuTicks();
      if ((now - before) * 40 < tick) return;
      before = now;
    }
  }
  double Peak() const { return pid_ > 0 ? MemoryMB(pid_, "VmHWM:") : 0; }
  // User and system time of the process in clock ticks, from /proc.
  long CpuTicks() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields 14 and 15 count from after the command's closing parenthesis,
    // field 3 on.
    std::size_t at = all.rfind(')');
    if (at == std::string::npos) return 0;
    std::istringstream fields(all.substr(at + 2));
    std::string field;
    long user = 0, system = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
      if (n == 14) user = std::atol(field.c_str());
      if (n == 15) system = std::atol(field.c_str());
    }
    return user + system;
  }
  // A copy of the process's memory map with each mapping's resident size,
  // to see what the resident figure holds.
  void KeepMemoryMap(const std::string& path) const {
    if (pid_ <= 0) return;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/smaps");
    std::ofstream(path) << in.rdbuf();
  }
  // Closes the program's windows as a user does and waits for its end.
  void Close(const std::function<bool(const std::string&)>& matches) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (pid_ > 0 && Clock::now() < deadline) {
      if (Window w = Find(matches)) e2e::CloseWindow(display_, w);
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Stop();
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // Where the other viewable top-level windows lie over `w`, in its
  // coordinates.
  std::vector<Rect> Covering(Window w) {
    std::vector<Rect> out;
    int ox = 0, oy = 0;
    e2e::WindowOrigin(display_, w, ox, oy);
    Window root = DefaultRootWindow(display_), parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &n)) return out;
    // Children come bottom first: only those after `w` lie over it (all of
    // them when `w` is not a child of the root).
    const bool listed = std::find(children, children + n, w) != children + n;
    for (unsigned int i = 0, above = listed ? 0 : 1; i < n; ++i) {
      if (children[i] == w) {
        above = 1;
        continue;
      }
      XWindowAttributes a;
      if (!above || !XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable || a.width < 8 ||
          a.height < 8)
        continue;
      int x = 0, y = 0;
      e2e::WindowOrigin(display_, children[i], x, y);
      out.push_back({x - ox, y - oy, a.width, a.height});
    }
    if (children) XFree(children);
    return out;
  }
  Window Find(const std::function<bool(const std::string&)>& matches) {
    std::vector<Window> all;
    Collect(DefaultRootWindow(display_), matches, all);
    return all.empty() ? 0 : all.front();
  }
  void Collect(Window root, const std::function<bool(const std::string&)>& matches, std::vector<Window>& found) {
    Window parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) {
      if (matches(e2e::WindowName(display_, children[i])) && !e2e::IsSplash(display_, children[i])) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable && a.width > 200)
          found.push_back(children[i]);
      }
      Collect(children[i], matches, found);
    }
    if (children) XFree(children);
  }

  Display* display_;
  std::string home_;
  std::vector<int> cores_;
  BandOf band_;
  pid_t pid_ = -1;
  Clock::time_point start_;
  static inline int shots_ = 0;
};

// A fresh home with the program (and its language modules) copied in, as
// an installed program has them.
std::string FreshHome(const char* tag) {
  std::string folder = "/tmp/bench-time-to-text-" + std::string(tag) + "-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return {};
  const char* other = std::getenv("XEL_BENCH_PROGRAM");
  e2e::CopyFile(other != nullptr && *other != '\0' ? other : XEL_PROGRAM, folder + "/velloquintarium");
  std::filesystem::create_directory(folder + "/Languages");
  for (const auto& e : std::filesystem::directory_iterator(XEL_LANGUAGES))
    std::filesystem::copy_file(e.path(), folder + "/Languages/" + e.path().filename().string());
  std::filesystem::create_directory(folder + "/tmp");
  return folder;
}

// Enough rows for a few lines of text on the page.
constexpr int kTextRows = 40;

struct Figures {
  std::vector<double> first, reopen, rssImported, rssReopened, peak, cpuFirst;
};

using Title = std::function<bool(const std::string&)>;

// One reader in one home: started with the file (the first open), closed,
// started again without arguments (the reopen of the book read last); the
// time to the text and the resident memory while reading, each time.
void FirstAndReopen(Display* d, const std::string& home, const std::vector<int>& cores, BandOf band,
                    const std::string& program, const std::string& fileArgument, const Title& book,
                    const Title& windows, Figures& out) {
  for (int pass = 0; pass < 2; ++pass) {
    Run run(d, home, cores, band);
    run.Start(program, pass == 0 ? std::vector<std::string>{fileArgument} : std::vector<std::string>{});
    const double t = run.WaitForText(book, kTextRows);
    if (t > 0) {
      (pass == 0 ? out.first : out.reopen).push_back(t);
      run.WaitUntilIdle();
      (pass == 0 ? out.rssImported : out.rssReopened).push_back(run.Resident());
      if (const char* folder = std::getenv("XEL_BENCH_SHOTS"))
        run.KeepMemoryMap(std::string(folder) + "/" + std::filesystem::path(program).filename().string() +
                          (pass == 0 ? "-first-" : "-reopen-") + std::to_string(out.peak.size()) + ".smaps");
      if (pass == 0) {
        out.peak.push_back(run.Peak());
        out.cpuFirst.push_back(static_cast<double>(run.CpuTicks()) / static_cast<double>(sysconf(_SC_CLK_TCK)));
      }
    }
    run.Close(windows);
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

bool OurCaption(const std::string& n) {
  return e2e::CaptionMatches(n, kCaption);
}
bool OurWindows(const std::string& n) {
  return e2e::CaptionMatches(n, kCaption) || n == "Library";
}

// Ours: `/IMPORT=` of the file at the start. The main window's title names
// the book only when the book has a title, so the caption alone is looked for.
void Ours(Display* d, const std::vector<int>& cores, const std::string& name, const std::string& bytes, Figures& out) {
  const std::string home = FreshHome("ours");
  if (home.empty()) return;
  const std::string source = home + "/" + name;
  bench::WriteSource(source, bytes);
  FirstAndReopen(d, home, cores, TextBand, home + "/velloquintarium", "/IMPORT=" + source, OurCaption, OurWindows, out);
}

// FBReader: the file named at the start. Its top-level window is titled
// "FBReader - " and the book's name; the GTK widgets inside it are
// unnamed child windows.
void Theirs(Display* d, const std::vector<int>& cores, const std::string& fbreader, const std::string& name,
            const std::string& bytes, Figures& out) {
  std::string home = "/tmp/bench-time-to-text-fbreader-XXXXXX";
  if (mkdtemp(home.data()) == nullptr) return;
  std::filesystem::create_directory(home + "/tmp");
  const std::string source = home + "/" + name;
  bench::WriteSource(source, bytes);
  const auto window = [](const std::string& n) { return n.rfind("FBReader", 0) == 0; };
  FirstAndReopen(d, home, cores, FBReaderBand, fbreader, source, window, window, out);
}

double Ratio(const std::vector<double>& ours, const std::vector<double>& theirs) {
  const double t = bench::Median(theirs);
  return t > 0 ? bench::Median(ours) / t : 0;
}

int Repetitions() {
  const char* wanted = std::getenv("XEL_BENCH_REPS");
  return std::clamp(wanted != nullptr ? std::atoi(wanted) : 3, 1, 9);
}

enum class Machine { kIdle, kBusy };

void TimeToText(benchmark::State& state, const std::string& name, const std::string& bytes, Machine machine) {
  Display* d = e2e::OpenDisplay();
  if (d == nullptr) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  const std::vector<int> cores = ReaderCores();
  const std::string fbreader = OnPath("fbreader");
  Figures ours, theirs;
  std::vector<double> bare;
  for (auto _ : state) {
    std::optional<bench::SpinLoad> load;
    if (machine == Machine::kBusy) load.emplace(LoadCores(cores));
    for (int i = 0, n = Repetitions(); i < n; ++i) {
      Ours(d, cores, name, bytes, ours);
      if (!fbreader.empty()) Theirs(d, cores, fbreader, name, bytes, theirs);
    }
    // The start to the main window alone, in a fresh home without a book.
    for (int i = 0; i < 3; ++i) {
      const std::string home = FreshHome("bare");
      Run run(d, home, cores, TextBand);
      run.Start(home + "/velloquintarium", {});
      const double t = run.WaitForText(OurCaption, 0);
      if (t > 0) bare.push_back(t);
      run.Close(OurWindows);
      std::error_code ec;
      std::filesystem::remove_all(home, ec);
    }
    state.counters["load"] = bench::OneMinuteLoad();
  }
  XCloseDisplay(d);
  if (ours.first.empty() || ours.reopen.empty()) {
    state.SkipWithError("the text never showed");
    return;
  }
  state.counters["usable_cores"] = static_cast<double>(XELUsableCores());
  state.counters["reader_cores"] = static_cast<double>(cores.size());
  state.counters["first_s"] = bench::Median(ours.first);
  state.counters["reopen_s"] = bench::Median(ours.reopen);
  state.counters["window_only_s"] = bench::Median(bare);
  state.counters["rss_first_MB"] = bench::Median(ours.rssImported);
  state.counters["rss_reopen_MB"] = bench::Median(ours.rssReopened);
  state.counters["peak_MB"] = bench::Median(ours.peak);
  state.counters["cpu_first_s"] = bench::Median(ours.cpuFirst);
  if (theirs.first.empty() || theirs.reopen.empty()) {
    if (!fbreader.empty()) state.SetLabel("FBReader's text never showed");
    return;
  }
  state.counters["fbreader_first_s"] = bench::Median(theirs.first);
  state.counters["fbreader_reopen_s"] = bench::Median(theirs.reopen);
  state.counters["fbreader_rss_first_MB"] = bench::Median(theirs.rssImported);
  state.counters["fbreader_rss_reopen_MB"] = bench::Median(theirs.rssReopened);
  state.counters["fbreader_peak_MB"] = bench::Median(theirs.peak);
  state.counters["fbreader_cpu_first_s"] = bench::Median(theirs.cpuFirst);
  state.counters["first_of_fbreader"] = Ratio(ours.first, theirs.first);
  state.counters["reopen_of_fbreader"] = Ratio(ours.reopen, theirs.reopen);
  state.counters["rss_first_of_fbreader"] = Ratio(ours.rssImported, theirs.rssImported);
  state.counters["rss_reopen_of_fbreader"] = Ratio(ours.rssReopened, theirs.rssReopened);
  state.counters["peak_of_fbreader"] = Ratio(ours.peak, theirs.peak);
}

std::string OneMegabyte() {
  return bench::FiveMegabytes().substr(0, 1u << 20);
}

// Each book on an idle machine, then each with the load beside it.
const bool kRegistered = [] {
  const struct {
    const char* name;
    const char* file;
    std::string (*bytes)();
  } books[] = {{"text5", "licence.txt", bench::FiveMegabytes},
               {"fb2", "licence.fb2", bench::FictionBook},
               {"text1", "licence.txt", OneMegabyte}};
  for (Machine machine : {Machine::kIdle, Machine::kBusy})
    for (const auto& book : books) {
      const std::string name = std::string("TimeToText/") + book.name + (machine == Machine::kBusy ? "_busy" : "");
      benchmark::RegisterBenchmark(
          name.c_str(),
          [book, machine](benchmark::State& state) { TimeToText(state, book.file, book.bytes(), machine); })
          ->Iterations(1)
          ->Unit(benchmark::kSecond)
          ->UseRealTime();
    }
  return true;
}();

}  // namespace
