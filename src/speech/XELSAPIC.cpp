/*
 * Turns queued words into timed callbacks through a worker pool. Speak adds one timed entry per
 * non-empty word and a last one for the end. Each fires in TimerFired on the timer thread, which
 * hands its value to MainTask on the main thread, where WordReached or EndReached updates the
 * queue or the running state and calls the owner. Stop, Abort and the destructor drop the batch
 * and pump until its tasks have drained, since the callbacks hold plain pointers to the pool
 * object and the pacer.
 */
#include "XELSAPIC.h"

#include "XEL_Threads.h"
#include "XEL_Timing.h"
#include "speech_queue.h"

namespace {

class MultiThreadPool final : public XELSAPICPool {
 public:
  MultiThreadPool(XELSAPIC& pacer, XELMultiThread& pool, XELMultiThreadGroup& group)
      : pacer_(pacer), pool_(pool), group_(group) {
    if (!pool_.HasTimer()) pool_.StartTimer();
    // Kept when its count reaches 0: the same batch serves every Speak.
    batch_ = pool_.NewBatch(false);
  }
  std::int64_t Now() override { return XELMultiThread::Now(); }
  std::int64_t Frequency() override { return pool_.Frequency(); }
  void AddTimed(std::int64_t due, std::uint32_t value) override {
    pool_.AddTimedTask(value, batch_, &Fired, this, due);
  }
  // Runs on the timer thread while the timed entry is still counted, so the batch's count does not
  // touch 0 between an entry and the main-thread task it leads to.
  void PostMain(std::uint32_t value) override {
    XELMultiThreadTask* task = pool_.NewTask(nullptr, &group_, &Main, this);
    task->SetBatch(batch_);
    task->Value1 = value;
    pool_.Submit(task);
  }
  void Drop() override {
    if (batch_->Count() == 0) return;
    batch_->Cancel();
    pool_.WakeTimer();
  }
  bool Dropped() const override { return batch_->Cancelled(); }
  std::int32_t Outstanding() const override { return batch_->Count(); }
  void Pump() override {
    speech::RunWindowPump();
    // The pool's message may wait behind others (or no window may pump):
    // the pacer's own tasks run from here too.
    pool_.RunReady();
    if (batch_->Count() > 0) XELTimerWait(1);
  }

 private:
  static void Fired(void* argument, XELMultiThreadTaskTime* entry) {
    static_cast<MultiThreadPool*>(argument)->pacer_.TimerFired(entry->Value);
  }
  static void Main(void* data, XELMultiThreadTask* task) {
    static_cast<MultiThreadPool*>(data)->pacer_.MainTask(task->Value1);
  }
  XELSAPIC& pacer_;
  XELMultiThread& pool_;
  XELMultiThreadGroup& group_;
  XELMultiThreadDisp* batch_ = nullptr;
};

}  // namespace

std::unique_ptr<XELSAPICPool> XELSAPICMultiThreadPool(XELSAPIC& pacer, XELMultiThread& pool,
                                                      XELMultiThreadGroup& mainGroup) {
  return std::make_unique<MultiThreadPool>(pacer, pool, mainGroup);
}

XELSAPIC::~XELSAPIC() {
  // Nothing may reach a pacer that is gone.
  if (pool != nullptr && pool->Outstanding() > 0) {
    endNotification = false;
    DropAndWait();
  }
  ClearWords();
}

XELSAPIC_Word& XELSAPIC::AddWord(const XELWideString& text, std::int64_t position) {
  XELSAPIC_Word& w = queue.Append();
  w.text = text;
  w.position = position;
  return w;
}

void XELSAPIC::Speak(std::int32_t charsPerSecond, std::int32_t linesPerSecond) {
  if (running) WaitDone();
  endNotification = true;
  running = true;
  if (pool == nullptr) return;
  std::int64_t t = pool->Now();
  const std::int64_t f = pool->Frequency();
  scheduled_.clear();
  for (const XELSAPIC_Word* w = queue.first; w != nullptr; w = w->next) {
    const std::int64_t d = w->text.Length();
    if (d <= 0) continue;
    pool->AddTimed(t, static_cast<std::uint32_t>(scheduled_.size()));
    scheduled_.push_back(w->position);
    // At a frequency of 1000, a 5-unit word with 10 characters and 20 lines a second moves t by
    // 500 + 500, so the next word is due 1000 ticks later.
    if (charsPerSecond > 0) t += f * d / charsPerSecond;
    if (linesPerSecond > 0) t += f * 10 / linesPerSecond;
  }
  pool->AddTimed(t, kEnd);
}

// Dropped entries still run, so the end entry still passes through EndReached and clears running.
// Waiting for 0 from inside a callback would never finish, because the calling task is itself
// counted; hence the limit inTask_.
void XELSAPIC::DropAndWait() {
  pool->Drop();
  while (pool->Outstanding() > inTask_) pool->Pump();
}

void XELSAPIC::Stop() {
  if (pool != nullptr) DropAndWait();
  ClearWords();
}

void XELSAPIC::Abort() {
  if (pool == nullptr) return;
  endNotification = false;
  DropAndWait();
}

void XELSAPIC::ClearWords() {
  queue.Clear();
}

void XELSAPIC::WaitDone() {
  if (pool == nullptr) {
    running = false;
    return;
  }
  while (pool->Outstanding() > inTask_) pool->Pump();
}

void XELSAPIC::TimerFired(std::uint32_t value) {
  // The end always reaches the main thread: it clears the running state.
  if (value != kEnd && pool->Dropped()) return;
  pool->PostMain(value);
}

void XELSAPIC::MainTask(std::uint32_t value) {
  ++inTask_;
  struct Leave {
    std::int32_t& n;
    ~Leave() { --n; }
  } leave{inTask_};
  if (value == kEnd) {
    EndReached();
  } else if (!pool->Dropped() && value < scheduled_.size()) {
    WordReached(scheduled_[value]);
  }
}

// Words skipped on the way to the match are deleted with it; each delete detaches the item, which
// moves queue.first on. A position no longer queued deletes nothing but is still reported.
void XELSAPIC::WordReached(std::int64_t position) {
  XELSAPIC_Word* match = queue.first;
  while (match != nullptr && match->position != position) match = match->next;
  if (match != nullptr)
    while (queue.first != nullptr) {
      const bool last = queue.first == match;
      delete queue.first;
      if (last) break;
    }
  if (OnWord) OnWord(position);
}

void XELSAPIC::EndReached() {
  // Cleared before OnEnd, so an owner that calls Speak from OnEnd does not wait for the run that
  // has just ended.
  running = false;
  if (endNotification && OnEnd) OnEnd();
}
