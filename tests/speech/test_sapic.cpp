// The silent word pacer on a made-up clock (the pool's timer thread and
// main-thread group played by the test), and once on the real worker pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "XELSAPIC.h"
#include "XEL_Threads.h"
#include "speech_queue.h"

namespace {

constexpr std::int64_t kFrequency = 1'000'000;  // ticks a second

// A pool whose clock moves only when the test says.
class FakePool final : public XELSAPICPool {
 public:
  explicit FakePool(XELSAPIC& pacer) : pacer_(pacer) {}
  std::int64_t now = 5'000;
  std::int64_t Now() override { return now; }
  std::int64_t Frequency() override { return kFrequency; }
  void AddTimed(std::int64_t due, std::uint32_t value) override {
    timed_.emplace(std::make_pair(due, seq_++), value);
    ++count_;
  }
  void PostMain(std::uint32_t value) override {
    main_.push_back(value);
    ++count_;
  }
  void Drop() override {
    if (count_ > 0) dropped_ = true;
  }
  bool Dropped() const override { return dropped_; }
  std::int32_t Outstanding() const override { return count_; }
  void Pump() override {
    FireDue();
    RunMain();
  }
  // Moves the clock to t, firing and delivering what falls due on the way.
  void AdvanceTo(std::int64_t t) {
    while (!timed_.empty() && timed_.begin()->first.first <= t) {
      now = std::max(now, timed_.begin()->first.first);
      FireDue();
      RunMain();
    }
    now = std::max(now, t);
    FireDue();
    RunMain();
  }
  std::size_t Pending() const { return timed_.size(); }

 private:
  void FireDue() {
    while (!timed_.empty() && (dropped_ || timed_.begin()->first.first <= now)) {
      const std::uint32_t v = timed_.begin()->second;
      timed_.erase(timed_.begin());
      pacer_.TimerFired(v);
      Done();
    }
  }
  void RunMain() {
    while (!main_.empty()) {
      const std::uint32_t v = main_.front();
      main_.erase(main_.begin());
      pacer_.MainTask(v);
      Done();
    }
  }
  void Done() {
    if (--count_ == 0) dropped_ = false;  // the batch serves the next Speak
  }
  XELSAPIC& pacer_;
  std::map<std::pair<std::int64_t, int>, std::uint32_t> timed_;
  std::vector<std::uint32_t> main_;
  int seq_ = 0;
  std::int32_t count_ = 0;
  bool dropped_ = false;
};

struct Paced {
  XELSAPIC pacer;
  FakePool* pool = nullptr;
  std::vector<std::pair<std::int64_t, std::int64_t>> words;  // (time, position)
  std::vector<std::int64_t> ends;
  Paced() {
    auto p = std::make_unique<FakePool>(pacer);
    pool = p.get();
    pacer.pool = std::move(p);
    pacer.OnWord = [this](std::int64_t position) { words.emplace_back(pool->now, position); };
    pacer.OnEnd = [this] { ends.push_back(pool->now); };
  }
};

TEST(Pacer, VariableSpeedCharsPerSecond) {
  Paced p;
  p.pacer.AddWord(XELWideString(u"abc"), 100);
  p.pacer.AddWord(XELWideString(u"abcdef"), 200);
  const std::int64_t t0 = p.pool->now;
  p.pacer.Speak(30, 0);
  EXPECT_TRUE(p.pacer.running);
  p.pool->AdvanceTo(t0 + kFrequency);
  ASSERT_EQ(p.words.size(), 2u);
  EXPECT_EQ(p.words[0], std::make_pair(t0, std::int64_t{100}));
  EXPECT_EQ(p.words[1].first - t0, kFrequency / 10);  // 3 units at 30 a second
  ASSERT_EQ(p.ends.size(), 1u);
  EXPECT_EQ(p.ends[0] - t0, 3 * kFrequency / 10);
  EXPECT_FALSE(p.pacer.running);
  EXPECT_EQ(p.pacer.queue.count, 0);  // reached words leave the queue
}

TEST(Pacer, ConstantSpeedLinesPerSecond) {
  Paced p;
  for (const char16_t* w : {u"a", u"longerword", u"mid"}) p.pacer.AddWord(XELWideString(w), p.pacer.queue.count);
  const std::int64_t t0 = p.pool->now;
  p.pacer.Speak(0, 50);
  p.pool->AdvanceTo(t0 + 2 * kFrequency);
  ASSERT_EQ(p.words.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p.words[i].first - t0, static_cast<std::int64_t>(i) * kFrequency / 5);
  EXPECT_EQ(p.ends.at(0) - t0, 3 * kFrequency / 5);
}

TEST(Pacer, EmptyWordsTakeNoTime) {
  Paced p;
  p.pacer.AddWord({}, 1);
  p.pacer.AddWord({}, 2);
  p.pacer.Speak(10, 0);
  p.pool->AdvanceTo(p.pool->now);
  EXPECT_TRUE(p.words.empty());
  EXPECT_EQ(p.ends.size(), 1u);
}

TEST(Pacer, AbortThenSpeakRepacesFromNow) {
  Paced p;
  for (int i = 0; i < 4; ++i) p.pacer.AddWord(XELWideString(u"abcde"), 10 * (i + 1));
  const std::int64_t t0 = p.pool->now;
  p.pacer.Speak(10, 0);  // half a second a word
  p.pool->AdvanceTo(t0 + kFrequency / 2);
  ASSERT_EQ(p.words.size(), 2u);
  p.pacer.Abort();
  EXPECT_TRUE(p.ends.empty());
  EXPECT_FALSE(p.pacer.running);
  EXPECT_EQ(p.pacer.queue.count, 2);  // the words not reached stay
  const std::int64_t t1 = t0 + kFrequency / 2 + 1234;
  p.pool->now = t1;
  p.pacer.Speak(50, 0);  // faster: a tenth of a second a word
  p.pool->AdvanceTo(t1 + kFrequency);
  ASSERT_EQ(p.words.size(), 4u);
  EXPECT_EQ(p.words[2], std::make_pair(t1, std::int64_t{30}));
  EXPECT_EQ(p.words[3], std::make_pair(t1 + kFrequency / 10, std::int64_t{40}));
  ASSERT_EQ(p.ends.size(), 1u);
  EXPECT_EQ(p.ends[0], t1 + 2 * kFrequency / 10);
}

TEST(Pacer, StopCallsOnEndOnceAndNoMoreWords) {
  Paced p;
  for (int i = 0; i < 5; ++i) p.pacer.AddWord(XELWideString(u"word"), i);
  const std::int64_t t0 = p.pool->now;
  p.pacer.Speak(8, 0);
  p.pool->AdvanceTo(t0);
  ASSERT_EQ(p.words.size(), 1u);
  p.pacer.Stop();
  EXPECT_EQ(p.ends.size(), 1u);
  EXPECT_EQ(p.pacer.queue.count, 0);
  EXPECT_EQ(p.pool->Outstanding(), 0);
  p.pool->AdvanceTo(t0 + 10 * kFrequency);
  EXPECT_EQ(p.words.size(), 1u);
  EXPECT_EQ(p.ends.size(), 1u);
  // The batch is usable again.
  p.pacer.AddWord(XELWideString(u"again"), 9);
  p.pacer.Speak(8, 0);
  p.pool->AdvanceTo(p.pool->now + kFrequency);
  EXPECT_EQ(p.words.back().second, 9);
  EXPECT_EQ(p.ends.size(), 2u);
}

// The reader stops the pacer from its end callback when the text is over,
// and queues the next chunk from it otherwise.
TEST(Pacer, StopAndSpeakFromInsideOnEnd) {
  Paced p;
  int chunks = 0;
  p.pacer.OnEnd = [&] {
    p.ends.push_back(p.pool->now);
    if (++chunks < 3) {
      p.pacer.AddWord(XELWideString(u"next"), 10 * chunks);
      p.pacer.Speak(40, 0);
    } else {
      p.pacer.Stop();
    }
  };
  p.pacer.AddWord(XELWideString(u"first"), 0);
  p.pacer.Speak(40, 0);
  p.pool->AdvanceTo(p.pool->now + 10 * kFrequency);
  EXPECT_EQ(p.ends.size(), 3u);
  EXPECT_EQ(p.words.size(), 3u);
  EXPECT_EQ(p.pool->Outstanding(), 0);
  EXPECT_FALSE(p.pacer.running);
}

TEST(Pacer, TenThousandWordsDriftUnderOnePercent) {
  Paced p;
  std::int64_t units = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::u16string w(static_cast<std::size_t>(1 + (i * 7) % 11), u'x');
    units += static_cast<std::int64_t>(w.size());
    p.pacer.AddWord(XELWideString(w), i);
  }
  const std::int64_t t0 = p.pool->now;
  p.pacer.Speak(5000, 0);
  p.pool->AdvanceTo(t0 + 100 * kFrequency);
  ASSERT_EQ(p.words.size(), 10000u);
  ASSERT_EQ(p.ends.size(), 1u);
  const double expected = static_cast<double>(units) / 5000.0;
  const double paced = static_cast<double>(p.ends[0] - t0) / kFrequency;
  EXPECT_LT(std::abs(paced - expected) / expected, 0.01);
}

TEST(Pacer, NoPoolPacesNothing) {
  XELSAPIC pacer;
  int calls = 0;
  pacer.OnEnd = [&] { ++calls; };
  pacer.AddWord(XELWideString(u"x"), 1);
  pacer.Speak(10, 0);
  pacer.Stop();
  EXPECT_EQ(calls, 0);
}

// The program's pool: words and the end reach the main thread in order
// through the main-thread group (no timing is checked).
TEST(Pacer, RealPoolDeliversInOrder) {
  XELMultiThread pool;
  std::atomic<bool> ready{false};
  pool.SetMainThreadCallback([&] { ready = true; });
  XELMultiThreadGroup* group = pool.AddGroup(-256, 0);
  XELSAPIC pacer;
  pacer.pool = XELSAPICMultiThreadPool(pacer, pool, *group);
  std::vector<std::int64_t> words;
  int ends = 0;
  pacer.OnWord = [&](std::int64_t p) { words.push_back(p); };
  pacer.OnEnd = [&] { ++ends; };
  for (int i = 0; i < 5; ++i) pacer.AddWord(XELWideString(u"ab"), 100 + i);
  pacer.Speak(1000, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ends == 0 && std::chrono::steady_clock::now() < end) {
    if (ready.exchange(false)) pool.RunReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(words, (std::vector<std::int64_t>{100, 101, 102, 103, 104}));
  EXPECT_EQ(ends, 1);
  // Stop while pacing slowly: one end, during the stop, whose wait pumps
  // the window as the program's does.
  speech::SetWindowPump([&] {
    if (ready.exchange(false)) pool.RunReady();
  });
  for (int i = 0; i < 5; ++i) pacer.AddWord(XELWideString(u"abcdef"), 200 + i);
  pacer.Speak(1, 0);
  pacer.Stop();
  speech::SetWindowPump(nullptr);
  EXPECT_EQ(ends, 2);
  EXPECT_LE(words.size(), 6u);
  EXPECT_EQ(pacer.queue.count, 0);
  EXPECT_FALSE(pacer.running);
}

}  // namespace
