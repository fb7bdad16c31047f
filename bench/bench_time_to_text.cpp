// Time from start to a book's text, as a user waits for it: the real
// program started on an X server in a fresh home, its window polled until
// the book's text is drawn on it.
//   BM_FirstOpen/text, BM_FirstOpen/fb2  `velloquintarium /IMPORT=FILE` of a
//       5 MB plain text and of a 5 MB FictionBook (the same text): seconds
//       to the text (median of three fresh homes).
//   reopen        the program started again, without arguments, on the
//       book it showed last: seconds to the text.
//   window_only   the program's start to its main window alone (no book).
//   rss_ratio     resident memory while reading the book just imported over
//       the same book opened at the later start (goal: at most 1.5).
// With `fbreader` on PATH the same files are opened there in a fresh home
// and `fbreader_*` columns with the ratios to it are printed; otherwise
// only our figures. With XEL_BENCH_SHOTS=FOLDER the part of each picture
// that counted as the text is written there (PPM). XEL_BENCH_PROGRAM names another build
// of the program to start instead (its Languages folder beside it), so that
// two builds can be run in turns on the same machine.
//
// Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" bench_time_to_text
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../tests/e2e/e2e_x11.h"
#include "bench_import_tool.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCaption = "Velloquintarium Professional";

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

// Resident memory of a process in MB, from /proc.
double ResidentMB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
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

Band TextBand(int width, int height) {
  return {width / 2, height / 2, width - width / 10, height - height / 6};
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

BandShot GrabBand(Display* d, Window w) {
  BandShot out;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return out;
  out.band = TextBand(a.width, a.height);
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
  Run(Display* d, std::string home) : display_(d), home_(std::move(home)) {}
  ~Run() { Stop(); }

  void Start(const std::string& program, const std::vector<std::string>& args) {
    start_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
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
        const BandShot grab = GrabBand(display_, w);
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
  double Resident() const { return pid_ > 0 ? ResidentMB(pid_) : 0; }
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
  std::vector<double> first, reopen, rssImported, rssReopened;
};

using Title = std::function<bool(const std::string&)>;

// One reader in one home: started with the file (the first open), closed,
// started again without arguments (the reopen of the book read last); the
// time to the text and the resident memory while reading, each time.
void FirstAndReopen(Display* d, const std::string& home, const std::string& program, const std::string& fileArgument,
                    const Title& book, const Title& windows, Figures& out) {
  for (int pass = 0; pass < 2; ++pass) {
    Run run(d, home);
    run.Start(program, pass == 0 ? std::vector<std::string>{fileArgument} : std::vector<std::string>{});
    const double t = run.WaitForText(book, kTextRows);
    if (t > 0) {
      (pass == 0 ? out.first : out.reopen).push_back(t);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      (pass == 0 ? out.rssImported : out.rssReopened).push_back(run.Resident());
    }
    run.Close(windows);
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// Ours: `/IMPORT=` of the file at the start. The main window's title names
// the book only when the book has a title, so the caption alone is looked for.
void Ours(Display* d, const std::string& name, const std::string& bytes, Figures& out) {
  const std::string home = FreshHome("ours");
  if (home.empty()) return;
  const std::string source = home + "/" + name;
  bench::WriteSource(source, bytes);
  FirstAndReopen(
      d, home, home + "/velloquintarium", "/IMPORT=" + source,
      [](const std::string& n) { return e2e::CaptionMatches(n, kCaption); },
      [](const std::string& n) { return e2e::CaptionMatches(n, kCaption) || n == "Library"; }, out);
}

// FBReader, when installed: the file named at the start.
void Theirs(Display* d, const std::string& fbreader, const std::string& name, const std::string& bytes, Figures& out) {
  std::string home = "/tmp/bench-time-to-text-fbreader-XXXXXX";
  if (mkdtemp(home.data()) == nullptr) return;
  std::filesystem::create_directory(home + "/tmp");
  const std::string source = home + "/" + name;
  bench::WriteSource(source, bytes);
  const auto window = [](const std::string& n) { return n.find("FBReader") != std::string::npos; };
  FirstAndReopen(d, home, fbreader, source, window, window, out);
}

void TimeToText(benchmark::State& state, const std::string& name, const std::string& bytes) {
  Display* d = e2e::OpenDisplay();
  if (d == nullptr) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  Figures ours;
  for (auto _ : state)
    for (int i = 0; i < 3; ++i) Ours(d, name, bytes, ours);
  if (ours.first.empty() || ours.reopen.empty()) {
    state.SkipWithError("the text never showed");
    XCloseDisplay(d);
    return;
  }
  // The start to the main window alone, in a fresh home without a book.
  std::vector<double> bare;
  for (int i = 0; i < 3; ++i) {
    const std::string home = FreshHome("bare");
    Run run(d, home);
    run.Start(home + "/velloquintarium", {});
    const double t = run.WaitForText([](const std::string& n) { return e2e::CaptionMatches(n, kCaption); }, 0);
    if (t > 0) bare.push_back(t);
    run.Close([](const std::string& n) { return e2e::CaptionMatches(n, kCaption) || n == "Library"; });
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  state.counters["first_s"] = Median(ours.first);
  state.counters["reopen_s"] = Median(ours.reopen);
  state.counters["window_only_s"] = Median(bare);
  state.counters["rss_imported_MB"] = Median(ours.rssImported);
  state.counters["rss_reopened_MB"] = Median(ours.rssReopened);
  const double reopened = Median(ours.rssReopened);
  state.counters["rss_ratio"] = reopened > 0 ? Median(ours.rssImported) / reopened : 0;
  if (const std::string fbreader = OnPath("fbreader"); !fbreader.empty()) {
    Figures theirs;
    for (int i = 0; i < 3; ++i) Theirs(d, fbreader, name, bytes, theirs);
    if (!theirs.first.empty() && !theirs.reopen.empty()) {
      state.counters["fbreader_first_s"] = Median(theirs.first);
      state.counters["fbreader_reopen_s"] = Median(theirs.reopen);
      state.counters["fbreader_rss_MB"] = Median(theirs.rssImported);
      state.counters["first_of_fbreader"] = Median(ours.first) / Median(theirs.first);
      state.counters["reopen_of_fbreader"] = Median(ours.reopen) / Median(theirs.reopen);
    }
  }
  XCloseDisplay(d);
}

void BM_FirstOpenText(benchmark::State& state) {
  TimeToText(state, "licence.txt", bench::FiveMegabytes());
}
BENCHMARK(BM_FirstOpenText)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FirstOpenFictionBook(benchmark::State& state) {
  TimeToText(state, "licence.fb2", bench::FictionBook());
}
BENCHMARK(BM_FirstOpenFictionBook)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
