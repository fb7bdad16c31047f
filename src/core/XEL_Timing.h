// Sorting, the chaotic generator, timing and the timer thread, and the small
// shared helpers (durations, padded numbers, trailing separators, colours,
// the fixed radix index, shutdown, dates and digit groups).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "XELWideString.h"
#include "platform/win/win_time.h"

// ------------------------------------------------------------ sorting

// The record XELSort and XELBinarySearch work on: an array of pointers owned
// by the record (the items belong to the owner's list) and the fill position
// its owner uses while filling it.
struct XELPointerIndex {
  std::vector<void*> items;
  std::int32_t fill = 0;
  std::int32_t Count() const { return static_cast<std::int32_t>(items.size()); }
};

// compare(context, a, b): negative, 0 or positive for a before, equal to or
// after b.
using XELSortCompare = int (*)(void* context, const void* a, const void* b);
// compare(context, item, key).
using XELSearchCompare = int (*)(void* context, const void* item, const void* key);

// Sorts runs of four by exchange, then merges runs of doubling width (equal
// items keep their order across merges, the left run first). Sets fill to 0.
void XELSort(XELPointerIndex& index, XELSortCompare compare, void* context);
// The index of the first item not below the key (Count when all are below);
// -1 for an empty index.
std::int32_t XELBinarySearch(const XELPointerIndex& index, const void* key, XELSearchCompare compare, void* context);

// ------------------------------------------------------------ generator

// State of the chaotic generator: the current value x in [0, 1) and the
// divisor s. The owner sets both before the first draw.
struct XELRandomState {
  long double x = 0;
  long double s = 0;
};

// An 80-bit value in [0, 1) from the performance counter: the counter's bits
// read in reverse order as a binary fraction.
long double XELRandomSeed();

// The next value in [0, 1), advancing the state. A divisor that is not a
// positive finite number is refused: the result is then -1 and the state is
// left as it was. Uses 80-bit arithmetic throughout.
long double XELRandom(XELRandomState& state);

// ------------------------------------------------------------ timing

// Counter ticks per second as the whole program uses them, and the smallest
// number of ticks one 1 ms XELTimerWait was measured to take. Valid after
// XELTimerCalibrate (every user calls it first when XELTimerNeedsCalibration).
extern std::atomic<std::int64_t> XELPerfFrequency;
extern std::atomic<std::int64_t> XELPerfWaitStep;
extern std::atomic<bool> XELTimerNeedsCalibration;

// Measures the counter against 1 ms and 50 ms waits; runs once per process
// (later calls return at once).
void XELTimerCalibrate();
// Waits that long on an event that is never signalled; returns the wait
// result (WAIT_TIMEOUT).
std::uint32_t XELTimerWait(std::uint32_t milliseconds);

// When ticks are due: the deadline arithmetic of XELTimer, apart from the
// thread so that it can be tested on a made-up clock.
struct XELTimerSchedule {
  std::int64_t base = 0;    // counter value of the last produced deadline
  std::int64_t period = 1;  // ticks between two ticks, at least 1
  std::int32_t maxCatchUp = 2;
  std::int32_t missed = 0;
  // True when a tick is due at counter value now; it then moves the deadline
  // (one period, or over the whole backlog from maxCatchUp periods on) and
  // counts a tick two or more periods late as missed.
  bool TakeTick(std::int64_t now);
};

// A thread that runs its handler on the main thread (win::RunOnMainThread,
// waiting for it) rate times per second while enabled. Created running with
// a rate of 10; the owner sets the rate before enabling it. The destructor
// stops the thread (the owner's main thread must not be blocked meanwhile).
struct XELTimerShared;

class XELTimer {
 public:
  XELTimer(std::int32_t maxCatchUp, std::function<void()> handler);
  ~XELTimer();
  XELTimer(const XELTimer&) = delete;
  XELTimer& operator=(const XELTimer&) = delete;

  // Clamps to at most 1000 per second and recomputes the period. A rate of 0
  // or below (or not a number) is refused: false, nothing changes.
  bool SetRate(double ticksPerSecond);
  double Rate() const { return rate_.load(); }
  std::int32_t WholeRate() const { return wholeRate_.load(); }
  std::int64_t Period() const { return period_.load(); }
  std::int32_t MissedTicks() const { return missed_.load(); }

  void SetEnabled(bool on);
  bool Enabled() const { return enabled_.load(); }
  // Precise: no sleep when the next tick is nearer than one wait step.
  void SetPrecise(bool on);
  bool Alive() const { return alive_.load(); }
  // Asks the loop to end; Alive drops when it has.
  void Stop();

 private:
  void Execute();
  // Tells the sleeping thread that the rate, the flags or the running
  // state changed.
  void Wake();

  std::function<void()> handler_;
  std::atomic<std::int64_t> period_{1};
  std::atomic<double> rate_{10.0};
  std::atomic<std::int32_t> wholeRate_{10};
  std::atomic<std::int32_t> missed_{0};
  std::int32_t maxCatchUp_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> alive_{true};
  std::atomic<bool> running_{true};
  std::atomic<bool> precise_{true};
  // Shared with the ticks queued on the main thread, which may run after
  // the timer is gone.
  std::shared_ptr<XELTimerShared> shared_;
  std::thread thread_;
};

// ------------------------------------------------------------ texts

// Hours (unpadded), minutes and seconds (two digits) joined by ":", with a
// leading "-" for negative values; the fraction is dropped.
std::string XELSecondsToText(long double seconds);
// The decimal text with leading "0" up to the width.
std::string XELIntToTextPadded(std::int64_t number, std::int32_t width);
// The trimmed text with a blank before every group of three characters
// counted from the right ("1234567" gives "1 234 567").
std::string XELGroupDigits(const std::string& text);
// OEM code-page text in the ANSI code page; the text itself when the
// conversion fails.
std::string XELOemToAnsi(const std::string& text);

// Paths end their folder part with "/" on this system; the helpers keep
// their names from the separator they stand for. The include forms give "/"
// for an empty path; the exclude forms remove exactly one trailing "/".
inline constexpr char16_t XELPathDelimiter = u'/';
std::string XELIncludeTrailingBackslashA(const std::string& path);
std::u16string XELIncludeTrailingBackslashW(const std::u16string& path);
XELWideString XELIncludeTrailingBackslash(const XELWideString& path);
std::u16string XELExcludeTrailingBackslashW(const std::u16string& path);
XELWideString XELExcludeTrailingBackslash(const XELWideString& path);

// ------------------------------------------------------------ colours

// A colour value 0x00BBGGRR; system colours (high bit set) resolve through
// the default desktop palette.
std::uint32_t XELColorToRGB(std::uint32_t color);
// Black or white, whichever reads on the colour.
std::uint32_t XELContrastColor(std::uint32_t color);
// The first colour value that no pixel of the rectangle [left, right) x
// [top, bottom) of a 24-bit picture (bytes blue, green, red; rows of stride
// bytes from bits) has; false when all 2^24 occur (out untouched).
bool XELFindUnusedColor(const std::uint8_t* bits, std::int64_t stride, std::uint32_t& out, std::int32_t left,
                        std::int32_t top, std::int32_t right, std::int32_t bottom);

// ------------------------------------------------------------ radix index

// A sparse radix tree from 32-bit keys to pointers (not owned) with 2^b slots
// per node; it grows by levels when a key does not fit.
class XELTreeIndexFixed {
 public:
  explicit XELTreeIndexFixed(std::int32_t bitsPerLevel = 5);
  ~XELTreeIndexFixed();
  XELTreeIndexFixed(const XELTreeIndexFixed&) = delete;
  XELTreeIndexFixed& operator=(const XELTreeIndexFixed&) = delete;

  void Set(std::uint32_t key, void* pointer);
  void* Get(std::uint32_t key) const;
  // Frees every node below the root; one level remains.
  void Clear();

  std::int32_t Levels() const { return levels_; }
  std::uint64_t Capacity() const { return capacity_; }

 private:
  static void FreeNode(void** node, std::int32_t level, std::int32_t slots);
  void** NewNode() const;

  void** root_;
  std::int32_t levels_ = 1;
  std::int32_t bits_;
  std::int32_t slots_;
  std::uint32_t mask_;
  std::uint64_t capacity_;
};

// ------------------------------------------------------------ system

// Shuts the computer down (win::ShutdownComputer, replaced in tests); true
// on failure.
bool XELShutdownWindows();

// The fields of a DOS date-time; all zero for a date of 0 or below or one
// that cannot be converted. Day of week stays 0.
void XELDosDateToSystemTime(win::SYSTEMTIME& out, std::int32_t dosDateTime);
// The local time of a FILETIME given as halves; all zero when it cannot be
// converted.
void XELFileTimeToSystemTime(win::SYSTEMTIME& out, std::uint32_t low, std::uint32_t high);
// A FILETIME when high is not 0, else a DOS date-time in low.
void XELFileDateToSystemTime(win::SYSTEMTIME& out, std::uint32_t low, std::uint32_t high);
// -1 when a is earlier, 1 when later, 0 when equal to the second.
std::int32_t XELCompareSystemTime(const win::SYSTEMTIME& a, const win::SYSTEMTIME& b);
