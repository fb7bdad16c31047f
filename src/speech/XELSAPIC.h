// The silent word pacer: the speech driver of the Cursor reading mode. It
// speaks nothing; it walks the queued words at the reading speed and
// reports each word when its time comes, then the end, exactly as a voice
// would, so that the spoken-word mark moves through the text by itself.
//
// Timing runs on the worker pool: one timed entry per word on the pool's
// timer thread, whose results come back to the main thread as tasks of the
// pool's main-thread group. The pool is reached through XELSAPICPool, so
// that tests pace on a clock of their own.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XELListItem.h"
#include "XEL_SAPI.h"

class XELMultiThread;
class XELMultiThreadGroup;
class XELSAPIC;

class XELSAPIC_Word : public XELOwnedItem<XELSAPIC_Word> {
 public:
  ~XELSAPIC_Word() { Detach(); }
  std::int32_t offset = -1;  // the pacer builds no engine text
  std::int64_t position = -1;
  XELWideString text;
};

// What the pacer needs of a worker pool: its clock, timed entries that run
// on the timer thread, tasks for the main thread, and one batch counting
// both that can be dropped (its pending entries then run at once).
class XELSAPICPool {
 public:
  virtual ~XELSAPICPool() = default;
  virtual std::int64_t Now() = 0;
  virtual std::int64_t Frequency() = 0;
  // pacer.TimerFired(value) on the timer thread at `due`.
  virtual void AddTimed(std::int64_t due, std::uint32_t value) = 0;
  // pacer.MainTask(value) on the main thread; callable from the timer thread.
  virtual void PostMain(std::uint32_t value) = 0;
  // Drops the batch and wakes the timer thread (nothing when none is outstanding).
  virtual void Drop() = 0;
  virtual bool Dropped() const = 0;
  // Timed entries and main-thread tasks not yet finished.
  virtual std::int32_t Outstanding() const = 0;
  // Handles pending window messages and waits a little for more.
  virtual void Pump() = 0;
};

// The pool of the program: timed entries on its timer thread, main-thread
// tasks in the given group (negative priority), delivered when the main
// window handles the pool's message.
std::unique_ptr<XELSAPICPool> XELSAPICMultiThreadPool(XELSAPIC& pacer, XELMultiThread& pool,
                                                      XELMultiThreadGroup& mainGroup);

class XELSAPIC {
 public:
  XELSAPIC() = default;
  ~XELSAPIC();
  XELSAPIC(const XELSAPIC&) = delete;
  XELSAPIC& operator=(const XELSAPIC&) = delete;

  // Set by the owner once, right after construction.
  std::unique_ptr<XELSAPICPool> pool;
  XELSpeechWordEvent OnWord;
  XELSpeechEndEvent OnEnd;

  XELOwnedList<XELSAPIC_Word> queue;
  XELSAPIC_Word& AddWord(const XELWideString& text = {}, std::int64_t position = -1);

  // Paces the queue: a word of d units lasts d / C + 10 / L seconds
  // (C characters, L lines a second; 0 leaves its part out), a word without
  // text takes no time, and the first word is reached at once.
  void Speak(std::int32_t charsPerSecond, std::int32_t linesPerSecond);
  // Ends the pacing (OnEnd is still called once) and empties the queue.
  void Stop();
  // Ends the pacing without OnEnd; the words not reached stay queued.
  void Abort();
  void ClearWords();
  void WaitDone();

  bool running = false;
  bool endNotification = true;

  // Pool callbacks.
  void TimerFired(std::uint32_t value);
  void MainTask(std::uint32_t value);

 private:
  static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
  void WordReached(std::int64_t position);
  void EndReached();
  void DropAndWait();
  // The positions of the words scheduled by the last Speak, by entry value;
  // changed only while nothing is outstanding.
  std::vector<std::int64_t> scheduled_;
  // Main-thread tasks of the pacer now running: a stop from inside OnWord
  // or OnEnd cannot wait for the task it runs in.
  std::int32_t inTask_ = 0;
};
