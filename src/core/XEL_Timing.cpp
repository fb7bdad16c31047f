/*
 * Collects mostly independent helpers around one larger piece, a timer that runs its handler on
 * the main thread at a set rate. Constructing a timer calibrates the counter first, derives a
 * period from it and then starts a thread. That thread asks a schedule whether a tick is due,
 * queues the handler, waits for it to finish and then sleeps until the next deadline or a change
 * of settings. What a queued tick needs once the timer is gone lives in a reference-counted block.
 * The search expects an order such as the sort leaves, and the text, path, colour and date helpers
 * keep no state between calls.
 */
#include "XEL_Timing.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "XELKeys.h"
#include "XELMem.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_post.h"
#include "platform/win/win_power.h"
#include "platform/win/win_sync.h"

// ------------------------------------------------------------ sorting

void XELSort(XELPointerIndex& index, XELSortCompare compare, void* context) {
  const std::int32_t n = index.Count();
  void** a = index.items.data();
  // Each group of up to four is ordered on its own. An exchange can carry an item past an equal
  // one, so the order of equal items inside a group is not kept.
  for (std::int32_t c = 0; c < n; c += 4) {
    std::int32_t e = std::min(c + 4, n);
    for (std::int32_t i = c; i < e; ++i) {
      for (std::int32_t j = i + 1; j < e; ++j) {
        if (compare(context, a[i], a[j]) > 0) std::swap(a[i], a[j]);
      }
    }
  }
  if (n > 4) {
    std::vector<void*> other(static_cast<std::size_t>(n));
    void** from = a;
    void** to = other.data();
    // Each pass merges neighbouring runs of width w from one buffer into the other. With n = 10,
    // the pass for w = 4 merges 0-3 with 4-7 and copies 8-9, whose right run is empty; the pass
    // for w = 8 merges 0-7 with 8-9.
    for (std::int32_t w = 4; w < n; w *= 2) {
      for (std::int32_t d = 0; d < n; d += 2 * w) {
        std::int32_t m = std::min(d + w, n), h = std::min(m + w, n);
        std::int32_t l = d, r = m, o = d;
        // An equal pair gives the left item only: taking both at once (one
        // from each run) would put a later equal left item behind the right
        // one, and equal items must keep their order across merges.
        while (l < m && r < h) {
          if (compare(context, from[l], from[r]) <= 0) {
            to[o++] = from[l++];
          } else {
            to[o++] = from[r++];
          }
        }
        while (l < m) to[o++] = from[l++];
        while (r < h) to[o++] = from[r++];
      }
      std::swap(from, to);
    }
    // After an odd number of passes the result lies in the spare buffer, so the vectors trade
    // contents; n = 5 to 8 takes one pass and ends here.
    if (from != a) index.items.swap(other);
  }
  index.fill = 0;
}

std::int32_t XELBinarySearch(const XELPointerIndex& index, const void* key, XELSearchCompare compare, void* context) {
  const std::int32_t n = index.Count();
  if (n < 1) return -1;
  // The bounds are positions counted from 1, with 0 and n + 1 as sentinels that are never probed.
  // Items up to lo are below the key and items from hi on are not. With three items all below the
  // key, lo goes 2, 3 while hi stays 4, and the result is 3.
  std::int32_t lo = 0, hi = n + 1;
  while (hi - lo > 1) {
    std::int32_t mid = (lo + hi) >> 1;
    if (mid == lo) break;
    if (compare(context, index.items[static_cast<std::size_t>(mid - 1)], key) < 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return hi - 1;
}

// ------------------------------------------------------------ generator

long double XELRandomSeed() {
  auto counter = static_cast<std::uint64_t>(win::QueryPerformanceCounter());
  long double r = 0;
  long double weight = 0.5L;
  // Bit k weighs 2^-(k+1), so the fastest changing bit of the counter moves the seed most. A
  // counter of 6 (bits 1 and 2) gives 0.25 + 0.125 = 0.375.
  for (int k = 0; k < 64; ++k, weight *= 0.5L) {
    if ((counter >> k) & 1u) r += weight;
  }
  return r;
}

long double XELRandom(XELRandomState& state) {
  long double s = state.s;
  if (!(s > 0) || !std::isfinite(s)) return -1;
  const long double delta = XELKeys::RandomIncrement();
  long double x = state.x;
  // Each round keeps the fraction of s + x / s and enlarges s, so the divisor differs from round
  // to round. Values below 0.5 are passed over, and the accepted half [0.5, 1) is stretched to [0,
  // 1) on return: 0.75 gives 0.5. The state keeps the unstretched x.
  do {
    x = x / s;
    x = s + x;
    x = x - floorl(x);
    s = s + delta;
  } while (x < 0.5L);
  state.x = x;
  state.s = s;
  return 2 * x - 1;
}

// ------------------------------------------------------------ timing

std::atomic<std::int64_t> XELPerfFrequency{win::QueryPerformanceFrequency()};
// One millisecond in ticks stands in until calibration stores a measured value.
std::atomic<std::int64_t> XELPerfWaitStep{win::QueryPerformanceFrequency() / 1000};
std::atomic<bool> XELTimerNeedsCalibration{true};

namespace {

win::Event& WaitEvent() {
  // Never signalled: a timed wait on it is the program's precise sleep.
  static win::Event event(false, false);
  return event;
}

}  // namespace

std::uint32_t XELTimerWait(std::uint32_t milliseconds) {
  return WaitEvent().Wait(milliseconds);
}

void XELTimerCalibrate() {
  static std::once_flag once;
  std::call_once(once, [] {
    WaitEvent();
    const std::int64_t f = win::QueryPerformanceFrequency();
    std::int64_t step = f;
    // This wait is not measured; it lets the first measured interval start right after a wake-up,
    // like the later ones.
    XELTimerWait(1);
    std::int64_t previous = win::QueryPerformanceCounter();
    for (int i = 0; i < 10; ++i) {
      XELTimerWait(1);
      std::int64_t now = win::QueryPerformanceCounter();
      // The shortest of the ten waits counts, because a busy machine can only lengthen them.
      step = std::min(step, now - previous);
      previous = now;
    }
    // The counter is CLOCK_MONOTONIC, whose declared frequency is exact: a
    // correction from timed waits (meant for counters that run at another
    // rate than they declare) could only go wrong here, when a loaded
    // machine oversleeps the waits. So the frequency stays as declared.
    const std::int64_t frequency = f;
    XELPerfWaitStep.store(step);
    XELPerfFrequency.store(frequency);
    // Cleared last, so a thread that finds the flag false also sees the stored step and frequency.
    XELTimerNeedsCalibration.store(false);
  });
}

// The base moves by whole periods only, so late calls do not shift the rhythm. With base 0, period
// 100 and maxCatchUp 2, now = 150 moves the base to 100; now = 250 counts one missed tick and
// jumps to 200. With maxCatchUp 3 the latter moves to 100 only, and the next call gives another
// tick at once. The period must not be 0, since it divides.
bool XELTimerSchedule::TakeTick(std::int64_t now) {
  if (base + period > now) return false;
  if (base + 2 * period <= now) ++missed;
  std::int64_t k = (now - base) / period;
  if (k < maxCatchUp) {
    base += period;
  } else {
    base += k * period;
  }
  return true;
}

// What the timer thread and the ticks queued on the main thread share: a tick
// queued there may run after the timer is gone, and then does nothing. The
// thread sleeps on `changed` until its next tick is due, the main thread has
// run the handler, or the owner changed something (`changes` counts that).
struct XELTimerShared {
  std::mutex mutex;
  std::condition_variable changed;
  // True from just before a tick is queued until it has run; guarded by the mutex.
  bool pending = false;
  std::uint64_t changes = 0;
  // Cleared when the thread's loop ends. A queued tick must check it before it touches the timer
  // object.
  std::atomic<bool> active{true};
};

XELTimer::XELTimer(std::int32_t maxCatchUp, std::function<void()> handler)
    : handler_(std::move(handler)), maxCatchUp_(maxCatchUp), shared_(std::make_shared<XELTimerShared>()) {
  // Must come before SetRate, which computes the period from the calibrated frequency. The thread
  // starts last because it reads the members set up here.
  if (XELTimerNeedsCalibration.load()) XELTimerCalibrate();
  SetRate(10.0);
  thread_ = std::thread([this] { Execute(); });
}

XELTimer::~XELTimer() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void XELTimer::Wake() {
  {
    // Counting under the mutex means a change cannot slip in between the sleeper's check and its
    // sleep. Callers store the new value first and wake afterwards.
    std::lock_guard lock(shared_->mutex);
    ++shared_->changes;
  }
  shared_->changed.notify_all();
}

void XELTimer::SetEnabled(bool on) {
  enabled_.store(on);
  Wake();
}

void XELTimer::SetPrecise(bool on) {
  precise_.store(on);
  Wake();
}

void XELTimer::Stop() {
  running_.store(false);
  Wake();
}

bool XELTimer::SetRate(double ticksPerSecond) {
  // Written as a negation so that a NaN is refused too.
  if (!(ticksPerSecond > 0)) return false;
  double rate = std::min(ticksPerSecond, 1000.0);
  rate_.store(rate);
  // Rounds to the nearest whole number, halves upwards: 2.5 gives 3. The period below uses the
  // unrounded rate; at 60 per second and 1,000,000,000 ticks per second it is 16,666,666.
  wholeRate_.store(static_cast<std::int32_t>(std::floor(rate + 0.5)));
  auto period = static_cast<std::int64_t>(static_cast<double>(XELPerfFrequency.load()) / rate);
  period_.store(std::max<std::int64_t>(period, 1));
  if (shared_ != nullptr) Wake();
  return true;
}

void XELTimer::Execute() {
  const std::shared_ptr<XELTimerShared> shared = shared_;
  XELTimerSchedule schedule;
  schedule.base = win::QueryPerformanceCounter();
  schedule.maxCatchUp = maxCatchUp_;
  while (running_.load()) {
    std::uint64_t seen;
    {
      std::lock_guard lock(shared->mutex);
      // Taken before the settings are read. A change made after this point makes the count differ,
      // so the wait below returns at once instead of sleeping on old settings.
      seen = shared->changes;
    }
    if (enabled_.load()) {
      schedule.period = period_.load();
      std::int64_t now = win::QueryPerformanceCounter();
      if (schedule.TakeTick(now)) {
        missed_.store(schedule.missed);
        // Like a synchronised call: the thread waits until the handler has
        // run on the main thread, but a stop request ends the wait.
        {
          std::lock_guard lock(shared->mutex);
          // Set before queuing; otherwise a tick that ran immediately would clear the flag first
          // and the thread would wait for a completion already past.
          shared->pending = true;
        }
        win::RunOnMainThread(
            [shared, this] {
              // The handler runs without the mutex, so it may call SetRate or SetEnabled, which
              // lock it. After the active check fails, only the shared block is used, never the
              // timer.
              if (shared->active.load() && handler_) handler_();
              std::lock_guard lock(shared->mutex);
              shared->pending = false;
              shared->changed.notify_all();
            },
            false);
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return !shared->pending || !running_.load(); });
        // Looks again without sleeping, since the schedule may still have a backlog to hand out.
        continue;
      }
      // Within one wait step of the deadline a sleep could overshoot it, so the loop spins.
      if (precise_.load() && now + XELPerfWaitStep.load() >= schedule.base + schedule.period) continue;
    }
    // Asleep until the next tick is due (the counter is the steady clock's
    // CLOCK_MONOTONIC in nanoseconds) or the owner changes something: looking every
    // millisecond would cost processor time all the program's life, and
    // most of it no tick is wanted at all. A precise timer wakes one wait
    // step early and spins the rest as before.
    std::unique_lock lock(shared->mutex);
    const auto changed = [&] { return shared->changes != seen || !running_.load(); };
    if (!enabled_.load()) {
      shared->changed.wait(lock, changed);
    } else {
      std::int64_t due = schedule.base + schedule.period;
      if (precise_.load()) due -= XELPerfWaitStep.load();
      shared->changed.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due)), changed);
    }
  }
  // Comes before alive_ drops, so once Alive gives false no queued tick will start the handler.
  shared->active.store(false);
  alive_.store(false);
}

// ------------------------------------------------------------ texts

std::string XELIntToTextPadded(std::int64_t number, std::int32_t width) {
  std::string s = std::to_string(number);
  if (static_cast<std::int32_t>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

std::string XELSecondsToText(long double seconds) {
  std::string result;
  if (seconds < 0) {
    result = "-";
    seconds = -seconds;
  }
  if (!std::isfinite(seconds)) seconds = 0;
  // The cap keeps the value within a signed 64-bit integer before the cast. For 3725.9, s is 3725,
  // hours 1, minutes 62 - 60 = 2 and seconds 5, giving "1:02:05".
  auto s = static_cast<std::int64_t>(floorl(std::min(seconds, 9.0e18L)));
  std::int64_t hours = s / 3600;
  std::int64_t minutes = s / 60 - hours * 60;
  return result + std::to_string(hours) + ":" + XELIntToTextPadded(minutes, 2) + ":" + XELIntToTextPadded(s % 60, 2);
}

std::string XELGroupDigits(const std::string& text) {
  // Bytes up to 32 count as blanks; they are compared unsigned so that bytes from 128 on are not
  // trimmed as negative values.
  std::size_t a = 0, b = text.size();
  while (a < b && static_cast<unsigned char>(text[a]) <= 32) ++a;
  while (b > a && static_cast<unsigned char>(text[b - 1]) <= 32) --b;
  std::string t = text.substr(a, b - a);
  std::string result;
  // Takes groups off the right while more than three bytes remain, so "123456" leaves "123" for
  // the last step and gets no leading blank.
  while (t.size() > 3) {
    std::string g = t.substr(t.size() - 3);
    result = result.empty() ? g : g + " " + result;
    t.resize(t.size() - 3);
  }
  if (!t.empty()) result = result.empty() ? t : t + " " + result;
  return result;
}

std::string XELOemToAnsi(const std::string& text) {
  if (text.empty()) return text;
  int n = static_cast<int>(text.size());
  // Both buffers are sized by the input's byte count, and a result of 0 or less from either
  // conversion returns the input unchanged.
  std::u16string wide(text.size(), u'\0');
  int units = win::MultiByteToWideChar(win::CP_OEMCP, 0, text.data(), n, wide.data(), n);
  if (units <= 0) return text;
  std::string out(text.size(), '\0');
  int bytes = win::WideCharToMultiByte(win::CP_ACP, 0, wide.data(), units, out.data(), n);
  if (bytes <= 0) return text;
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

namespace {

template <typename S>
S IncludeTrailing(const S& path) {
  using C = typename S::value_type;
  if (path.empty()) return S(1, static_cast<C>('/'));
  if (path.back() == static_cast<C>('/')) return path;
  return path + static_cast<C>('/');
}

template <typename S>
S ExcludeTrailing(const S& path) {
  using C = typename S::value_type;
  // The root "/" becomes an empty text, and "a//" becomes "a/".
  if (!path.empty() && path.back() == static_cast<C>('/')) return path.substr(0, path.size() - 1);
  return path;
}

}  // namespace

std::string XELIncludeTrailingBackslashA(const std::string& path) {
  return IncludeTrailing(path);
}
std::u16string XELIncludeTrailingBackslashW(const std::u16string& path) {
  return IncludeTrailing(path);
}
XELWideString XELIncludeTrailingBackslash(const XELWideString& path) {
  return XELWideString(IncludeTrailing(std::u16string(path.View())));
}
std::u16string XELExcludeTrailingBackslashW(const std::u16string& path) {
  return ExcludeTrailing(path);
}
XELWideString XELExcludeTrailingBackslash(const XELWideString& path) {
  return XELWideString(ExcludeTrailing(std::u16string(path.View())));
}

// ------------------------------------------------------------ colours

std::uint32_t XELColorToRGB(std::uint32_t color) {
  if ((color & 0x80000000u) == 0) return color & 0x00FFFFFFu;
  // The default desktop palette, by system colour index (0x00BBGGRR).
  static const std::uint32_t kSystem[] = {
      0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
      0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
      0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
  // Only the low byte selects the entry: 0x80000005 gives 0xFFFFFF. Indices past the table give
  // black.
  std::uint32_t i = color & 0xFF;
  return i < sizeof kSystem / sizeof kSystem[0] ? kSystem[i] : 0;
}

std::uint32_t XELContrastColor(std::uint32_t color) {
  std::uint32_t rgb = XELColorToRGB(color);
  double r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  // The weights add up to about 1, so l runs from 0 to about 255. Pure green gives about 182 and
  // gets black; pure red gives about 54 and gets white.
  double l = 0.2122249 * r + 0.71551272 * g + 0.07226238 * b;
  return l >= 136.8418077 ? 0x000000u : 0xFFFFFFu;
}

bool XELFindUnusedColor(const std::uint8_t* bits, std::int64_t stride, std::uint32_t& out, std::int32_t left,
                        std::int32_t top, std::int32_t right, std::int32_t bottom) {
  // One bit for each 24-bit colour, 2 MiB in all, allocated on every call.
  constexpr std::uint32_t kBytes = (1u << 24) / 8;
  std::vector<std::uint8_t> seen(kBytes, 0);
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::uint8_t* row = bits + static_cast<std::int64_t>(y) * stride;
    for (std::int32_t x = left; x < right; ++x) {
      const std::uint8_t* px = row + 3 * static_cast<std::int64_t>(x);
      // Blue goes to the top, so the bit number is itself the colour as 0x00BBGGRR.
      std::uint32_t bit = static_cast<std::uint32_t>(px[0]) << 16 | static_cast<std::uint32_t>(px[1]) << 8 | px[2];
      seen[bit >> 3] = static_cast<std::uint8_t>(seen[bit >> 3] | (1u << (bit & 7)));
    }
  }
  // The first byte other than 0xFF has a clear bit, which ends the search below. If byte 0 is
  // 0x07, colours 0 to 2 occur and the result is 3. An empty rectangle gives 0.
  std::uint32_t i = XELMem::SpanOfByte(seen.data(), 0xFF, kBytes);
  if (i == kBytes) return false;
  std::uint32_t b = 0;
  while ((seen[i] >> b) & 1u) ++b;
  out = i * 8 + b;
  return true;
}

// ------------------------------------------------------------ radix index

XELTreeIndexFixed::XELTreeIndexFixed(std::int32_t bitsPerLevel)
    : bits_(std::clamp(bitsPerLevel, 1, 16)),
      slots_(1 << bits_),
      mask_(static_cast<std::uint32_t>(slots_ - 1)),
      capacity_(std::uint64_t{1} << bits_) {
  root_ = NewNode();
}

XELTreeIndexFixed::~XELTreeIndexFixed() {
  Clear();
  delete[] root_;
}

void** XELTreeIndexFixed::NewNode() const {
  // The parentheses zero the slots; Set and Get take a null slot as an absent branch.
  return new void*[static_cast<std::size_t>(slots_)]();
}

void XELTreeIndexFixed::FreeNode(void** node, std::int32_t level, std::int32_t slots) {
  // Slots of a level 1 node hold the caller's pointers, which are left alone; only higher levels
  // hold child nodes.
  if (level >= 2) {
    for (std::int32_t i = 0; i < slots; ++i) {
      if (node[i]) FreeNode(static_cast<void**>(node[i]), level - 1, slots);
    }
  }
  delete[] node;
}

void XELTreeIndexFixed::Set(std::uint32_t key, void* pointer) {
  while (key >= capacity_) {
    void** grown = NewNode();
    // Every key stored so far has 0 as its new top digit, so the old tree belongs in slot 0. With
    // 5 bits per level, key 1000 grows the tree from capacity 32 to 1024 and then goes to slot 31
    // and, below it, slot 8.
    grown[0] = root_;
    root_ = grown;
    ++levels_;
    capacity_ = levels_ * bits_ >= 64 ? UINT64_MAX : std::uint64_t{1} << (levels_ * bits_);
  }
  void** node = root_;
  for (std::int32_t n = levels_ - 1; n >= 1; --n) {
    std::uint32_t slot = n * bits_ >= 32 ? 0 : (key >> (n * bits_)) & mask_;
    if (!node[slot]) node[slot] = NewNode();
    node = static_cast<void**>(node[slot]);
  }
  node[key & mask_] = pointer;
}

void* XELTreeIndexFixed::Get(std::uint32_t key) const {
  // Without this check the digits above the top level would be ignored: with one level of 5 bits,
  // key 33 would read the entry of key 1.
  if (key >= capacity_) return nullptr;
  void* p = root_;
  for (std::int32_t n = levels_ - 1; n >= 0; --n) {
    std::uint32_t slot = n * bits_ >= 32 ? 0 : (key >> (n * bits_)) & mask_;
    p = static_cast<void**>(p)[slot];
    // An absent branch and a stored null look the same to the caller.
    if (!p) return nullptr;
  }
  return p;
}

void XELTreeIndexFixed::Clear() {
  if (levels_ >= 2) {
    for (std::int32_t i = 0; i < slots_; ++i) {
      if (root_[i]) FreeNode(static_cast<void**>(root_[i]), levels_ - 1, slots_);
      // With one level left these slots are read as the caller's pointers, so no address of a
      // freed node may stay in them.
      root_[i] = nullptr;
    }
  }
  levels_ = 1;
  capacity_ = std::uint64_t{1} << bits_;
}

// ------------------------------------------------------------ system

bool XELShutdownWindows() {
  return !win::ShutdownComputer();
}

void XELDosDateToSystemTime(win::SYSTEMTIME& out, std::int32_t dosDateTime) {
  out = win::SYSTEMTIME{};
  if (dosDateTime <= 0) return;
  win::SYSTEMTIME st;
  // Converted into a separate record, so a failed conversion leaves the result all zero.
  if (win::DosDateTimeToSystemTime(static_cast<std::uint32_t>(dosDateTime), &st)) out = st;
}

void XELFileTimeToSystemTime(win::SYSTEMTIME& out, std::uint32_t low, std::uint32_t high) {
  out = win::SYSTEMTIME{};
  auto utc = static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32 | low);
  std::int64_t local;
  if (!win::FileTimeToLocalFileTime(utc, &local)) return;
  win::SYSTEMTIME st;
  if (win::FileTimeToSystemTime(local, &st)) out = st;
}

void XELFileDateToSystemTime(win::SYSTEMTIME& out, std::uint32_t low, std::uint32_t high) {
  // A FILETIME counts 100 ns steps from 1601, so a high half of 0 covers only its first 429
  // seconds or so, which leaves that case free to mark a DOS value.
  if (high != 0) {
    XELFileTimeToSystemTime(out, low, high);
  } else {
    XELDosDateToSystemTime(out, static_cast<std::int32_t>(low));
  }
}

std::int32_t XELCompareSystemTime(const win::SYSTEMTIME& a, const win::SYSTEMTIME& b) {
  // Ordered from year to second, so the first difference decides: 1 March is later than 28
  // February although its day is smaller. Milliseconds and the day of week are not compared.
  const std::uint16_t fa[] = {a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond};
  const std::uint16_t fb[] = {b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond};
  for (int i = 0; i < 6; ++i) {
    if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
  }
  return 0;
}
