#include "XEL_PremadeBlocks.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "XEL_Compress.h"
#include "XEL_ContainerFormat.h"

namespace {

// A slot is taken once: its result goes to the writer that stores the
// cluster, and the set keeps nothing of it (a cluster asked for again is
// coded anew, to the same bytes).
enum class SlotState : std::uint8_t { kWaiting, kCoding, kDone, kFailed, kTaken };

struct Slot {
  std::size_t offset = 0;
  std::uint32_t length = 0;
  std::uint64_t sample = 0;
  SlotState state = SlotState::kWaiting;
  int result = 0;
  std::vector<std::uint8_t> out;
  // A cluster stored raw: its bytes, kept to check a cluster against once
  // the source is gone (a coded one is checked against its decoded output).
  std::vector<std::uint8_t> raw;
};

// A cheap fingerprint to pass over most clusters without comparing them
// whole: the length and bytes from the start, the end and every 4 KiB.
std::uint64_t Sample(const std::uint8_t* bytes, std::uint32_t length) {
  std::uint64_t h = 1469598103934665603ull ^ length;
  const auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(length, 64); ++i) mix(bytes[i]);
  for (std::uint32_t i = 64; i < length; i += 4096) mix(bytes[i]);
  for (std::uint32_t i = length > 64 ? length - 64 : 0; i < length; ++i) mix(bytes[i]);
  return h;
}

// The least source whose freeing hands the free pages back.
constexpr std::uint32_t kGiveBackFrom = 1u << 20;

// A thread coding a premade block finds no premade block for it.
thread_local bool tCoding = false;

}  // namespace

struct XELPremadeBlocks::State {
  // The source, until every cluster is coded (or given up): an import holds
  // it through the whole analysis of its text otherwise. A Take comparing
  // with it holds its own reference, so it goes with the last reader.
  std::shared_ptr<const XELMem> bytes;
  std::uint8_t level = 0;
  std::vector<Slot> slots;
  std::size_t finished = 0;  // slots done or failed
  std::mutex mutex;
  std::condition_variable done;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;

  // Codes the slot unless another thread began it.
  void CodeSlot(Slot& s, std::unique_lock<std::mutex>& lock) {
    if (s.state != SlotState::kWaiting) return;
    s.state = SlotState::kCoding;
    lock.unlock();
    std::vector<std::uint8_t> out;
    int result = -1;
    const bool wasCoding = tCoding;
    tCoding = true;
    std::vector<std::uint8_t> raw;
    try {
      const std::uint8_t* source = bytes->Data() + s.offset;
      result = XELContainerFormat::Compress(source, s.length, level, 0, out, XELThreadCoderMemory::Current());
      if (result == 0) raw.assign(source, source + s.length);
    } catch (...) {
      result = -1;
      std::vector<std::uint8_t>().swap(raw);
    }
    tCoding = wasCoding;
    // The coder sizes its output for the whole cluster; the set keeps every
    // result until the book is written, so a result keeps only its bytes
    // (a cluster stored raw needs none): else the set holds as much as the
    // source again.
    if (result == 1)
      out.shrink_to_fit();
    else
      std::vector<std::uint8_t>().swap(out);
    lock.lock();
    s.state = result < 0 ? SlotState::kFailed : SlotState::kDone;
    s.result = result;
    s.out = std::move(out);
    s.raw = std::move(raw);
    std::shared_ptr<const XELMem> source = SlotFinished();
    done.notify_all();
    if (source != nullptr) {
      // The last cluster is coded: the source goes (unless a Take still
      // compares with it), and its pages with it, away from the lock.
      lock.unlock();
      // A small file's room is reused as it is: a run of many files takes
      // no walk over the heaps for each.
      const bool giveBack = source.use_count() == 1 && source->Size() >= kGiveBackFrom;
      source.reset();
      if (giveBack) XELGiveBackFreePages();
      lock.lock();
    }
  }

  // Under the mutex, as a slot leaves the waiting and coding states: the
  // source, taken out of the set, once every slot has.
  std::shared_ptr<const XELMem> SlotFinished() {
    if (++finished == slots.size()) return std::move(bytes);
    return nullptr;
  }

  void Code() {
    // Behind the import's own thread when the cores are few: a nicer thread
    // (no privilege needed, and never raised again, so the end of an import
    // waits at most for one block coded at this priority). The writer never
    // waits for these threads; a busy machine only loses the head start.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
    const XELThreadCoderMemory coder;
    for (std::size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < slots.size();) {
      std::unique_lock<std::mutex> lock(mutex);
      CodeSlot(slots[i], lock);
    }
  }
};

namespace {

std::mutex gLiveMutex;
std::vector<std::shared_ptr<XELPremadeBlocks::State>> gLive;
std::atomic<int> gLiveCount{0};

}  // namespace

XELPremadeBlocks::XELPremadeBlocks(XELMem bytes, std::uint8_t level, std::uint32_t workers)
    : XELPremadeBlocks(
          bytes.Size() > 0 && level != 0 && workers >= 2 ? std::make_shared<const XELMem>(std::move(bytes)) : nullptr,
          level, workers) {}

XELPremadeBlocks::XELPremadeBlocks(std::shared_ptr<const XELMem> bytes, std::uint8_t level, std::uint32_t workers) {
  const std::size_t size = bytes != nullptr ? bytes->Size() : 0;
  if (level == 0 || size == 0 || workers < 2) return;
  state_ = std::make_shared<State>();
  State& s = *state_;
  s.bytes = std::move(bytes);
  s.level = level;
  const std::size_t cluster = std::size_t{std::max<std::uint8_t>(level, 1)} * 100000;
  for (std::size_t at = 0; at < size; at += cluster) {
    Slot slot;
    slot.offset = at;
    slot.length = static_cast<std::uint32_t>(std::min(cluster, size - at));
    slot.sample = Sample(s.bytes->Data() + at, slot.length);
    s.slots.push_back(std::move(slot));
  }
  {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    gLive.push_back(state_);
    gLiveCount.fetch_add(1);
  }
  const std::size_t count = std::min<std::size_t>({workers - 1u, 4u, s.slots.size()});
  try {
    for (std::size_t i = 0; i < count; ++i) s.threads.emplace_back([&s] { s.Code(); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: what is not premade is coded when written.
  }
}

XELPremadeBlocks::~XELPremadeBlocks() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    gLive.erase(std::remove(gLive.begin(), gLive.end(), state_), gLive.end());
    gLiveCount.fetch_sub(1);
  }
  state_->stop = true;
  for (std::thread& t : state_->threads) t.join();
}

void XELPremadeBlocks::Finish() {
  if (!state_) return;
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (Slot& slot : s.slots) {
    s.CodeSlot(slot, lock);
    s.done.wait(lock, [&slot] { return slot.state != SlotState::kWaiting && slot.state != SlotState::kCoding; });
  }
}

std::size_t XELPremadeBlocks::HeldBytes() const {
  if (!state_) return 0;
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::size_t held = 0;
  if (state_->bytes) held += state_->bytes->Size();
  for (const Slot& slot : state_->slots) held += slot.out.capacity() + slot.raw.capacity();
  return held;
}

bool XELPremadeBlocks::Take(const std::uint8_t* raw, std::uint32_t length, std::uint8_t level,
                            std::vector<std::uint8_t>& out, int& result) {
  if (gLiveCount.load(std::memory_order_acquire) == 0 || tCoding || raw == nullptr || length == 0) return false;
  std::vector<std::shared_ptr<State>> live;
  {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    live = gLive;
  }
  std::uint64_t sample = 0;
  bool sampled = false;
  for (const std::shared_ptr<State>& state : live) {
    if (state->level != level) continue;
    for (Slot& slot : state->slots) {
      if (slot.length != length) continue;
      if (!sampled) {
        sample = Sample(raw, length);
        sampled = true;
      }
      if (slot.sample != sample) continue;
      std::shared_ptr<const XELMem> source;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        source = state->bytes;
      }
      if (source) {
        // Some cluster is still to be coded: the source is here to compare.
        if (std::memcmp(source->Data() + slot.offset, raw, length) != 0) continue;
        std::lock_guard<std::mutex> lock(state->mutex);
        // Not done yet: the caller codes it, as it would without the set
        // (a block begun and not finished is finished for nothing).
        if (slot.state == SlotState::kWaiting) {
          slot.state = SlotState::kFailed;
          state->SlotFinished();
        }
        if (slot.state != SlotState::kDone) return false;
        out = std::move(slot.out);
        result = slot.result;
        slot.state = SlotState::kTaken;
        return true;
      }
      // Every cluster is coded and the source is gone: the cluster is taken
      // only when it is byte for byte what was coded, its raw copy or its
      // coded output decoded again.
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (slot.state != SlotState::kDone) continue;
        if (slot.result == 0 && (slot.raw.size() != length || std::memcmp(slot.raw.data(), raw, length) != 0)) continue;
        // Taken whether or not its check below passes: a result that does
        // not decode to these bytes is of no use to a later Take either.
        out = std::move(slot.out);
        result = slot.result;
        slot.state = SlotState::kTaken;
        std::vector<std::uint8_t>().swap(slot.raw);
      }
      if (result == 1) {
        std::vector<std::uint8_t> decoded(length);
        if (!XELContainerFormat::Decompress(out.data(), static_cast<std::uint32_t>(out.size()), decoded.data(), length,
                                            nullptr) ||
            std::memcmp(decoded.data(), raw, length) != 0) {
          out.clear();
          continue;
        }
      }
      return true;
    }
  }
  return false;
}
