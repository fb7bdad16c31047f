/*
 * Tracks free space below a moving data end in two mirrored indexes: byOffset_ finds neighbours to
 * merge with, bySize_ finds a run that fits. Insert, Erase and ReKey change both together, so an
 * entry in one has its twin in the other. Fit reshapes a cluster's run list and sends what is left
 * over back through AddFreeRun. Committed runs take a detour through pending_ until
 * ReleasePending. Only offsets are managed here; no file bytes are read or moved.
 */
#include "XEL_ContainerSpace.h"

#include <algorithm>
#include <iterator>

void XELContainerSpace::Reset(std::uint64_t dataEnd) {
  dataEnd_ = dataEnd;
  byOffset_.clear();
  bySize_.clear();
  pending_.clear();
}

void XELContainerSpace::Insert(std::uint64_t start, std::uint64_t end) {
  byOffset_.emplace(start, end);
  bySize_.emplace(end - start, start);
}

void XELContainerSpace::Erase(std::map<std::uint64_t, std::uint64_t>::iterator it) {
  bySize_.erase({it->second - it->first, it->first});
  byOffset_.erase(it);
}

// The bounds are passed by value because callers read them from the entry that Erase is about to
// destroy.
void XELContainerSpace::ReKey(std::map<std::uint64_t, std::uint64_t>::iterator& it, std::uint64_t start,
                              std::uint64_t end) {
  Erase(it);
  it = byOffset_.emplace(start, end).first;
  bySize_.emplace(end - start, start);
}

void XELContainerSpace::AddFreeRun(std::uint64_t start, std::uint64_t end) {
  if (start >= end) return;
  if (end == dataEnd_) {
    dataEnd_ = start;
    // A free run may not touch the data end, so one exposed by the move is absorbed too. With the
    // data end at 100 and [40, 60) free, adding [60, 100) moves it to 60, then to 40.
    while (!byOffset_.empty()) {
      auto last = std::prev(byOffset_.end());
      if (last->second != dataEnd_) break;
      dataEnd_ = last->first;
      Erase(last);
    }
    return;
  }
  auto r = byOffset_.lower_bound(start);
  auto s = (r == byOffset_.begin()) ? byOffset_.end() : std::prev(r);
  if (r != byOffset_.end() && r->first == end) {
    std::uint64_t rEnd = r->second;
    if (s != byOffset_.end() && s->second == start) {
      std::uint64_t sStart = s->first;
      Erase(r);
      auto it = byOffset_.find(sStart);
      ReKey(it, sStart, rEnd);
    } else {
      ReKey(r, start, rEnd);
    }
  } else if (s != byOffset_.end() && s->second == start) {
    ReKey(s, s->first, end);
  } else {
    Insert(start, end);
  }
}

// From [100, 200), taking [100, 130) leaves [130, 200).
void XELContainerSpace::TakeFreeRun(std::uint64_t runStart, std::uint64_t start, std::uint64_t end) {
  auto it = byOffset_.find(runStart);
  if (it == byOffset_.end()) return;
  if (start == it->first && end == it->second) {
    Erase(it);
  } else if (start == it->first) {
    ReKey(it, end, it->second);
  } else if (end == it->second) {
    ReKey(it, it->first, start);
  }
}

void XELContainerSpace::Release(const XELContainerFileBlock& run) {
  if (run.committed)
    pending_.push_back({run.start, run.end});
  else
    AddFreeRun(run.start, run.end);
}

void XELContainerSpace::ReleaseAll(std::vector<XELContainerFileBlock>& runs) {
  // From the back, so that runs at the data end move it back in one go.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) Release(*it);
  runs.clear();
}

void XELContainerSpace::ReleasePending() {
  std::vector<FreeRun> pending;
  pending.swap(pending_);
  // Highest start first, so runs at the data end shrink it directly instead of entering the
  // indexes first.
  std::sort(pending.begin(), pending.end(), [](const FreeRun& a, const FreeRun& b) { return a.start > b.start; });
  for (const FreeRun& r : pending) AddFreeRun(r.start, r.end);
}

void XELContainerSpace::InsertRun(std::vector<XELContainerFileBlock>& runs, std::uint64_t start, std::uint64_t end) {
  XELContainerFileBlock b;
  b.start = start;
  b.end = end;
  b.length = static_cast<std::uint32_t>(end - start);
  auto at = runs.end();
  while (at != runs.begin() && std::prev(at)->start > start) --at;
  runs.insert(at, b);
}

void XELContainerSpace::AllocateFresh(std::vector<XELContainerFileBlock>& runs, std::uint64_t need) {
  while (need >= 1 && !bySize_.empty()) {
    // The smallest run that is long enough, the lowest offset among equals.
    auto fit = bySize_.lower_bound({need, 0});
    if (fit == bySize_.end()) {
      auto largest = std::prev(bySize_.end());
      // For a need of 200 a largest run of 50 is taken, leaving 150; a next largest of 37 is
      // refused, as 148 < 150, and the rest comes from the data end.
      if (largest->first < 32 || largest->first * 4 < need) break;
      fit = largest;
    }
    // Copied first, because TakeFreeRun erases the entry that fit points to.
    std::uint64_t runStart = fit->second;
    std::uint64_t take = std::min(need, fit->first);
    TakeFreeRun(runStart, runStart, runStart + take);
    InsertRun(runs, runStart, runStart + take);
    need -= take;
  }
  if (need >= 1) {
    InsertRun(runs, dataEnd_, dataEnd_ + need);
    dataEnd_ += need;
  }
}

void XELContainerSpace::Fit(std::vector<XELContainerFileBlock>& runs, std::uint32_t oldLength,
                            std::uint32_t newLength) {
  if (newLength < oldLength) {
    std::uint64_t need = newLength;
    std::size_t keep = 0;
    // Runs of 100, 50 and 80 cut to 120 keep the first, trim the second to 20 and free the third.
    // The trimmed run still counts in keep.
    for (; keep < runs.size() && need > 0; ++keep) {
      XELContainerFileBlock& r = runs[keep];
      if (r.length <= need) {
        need -= r.length;
        continue;
      }
      std::uint64_t cut = r.start + need;
      std::uint64_t tail = r.end;
      r.end = cut;
      r.length = static_cast<std::uint32_t>(need);
      need = 0;
      AddFreeRun(cut, tail);
    }
    while (runs.size() > keep) {
      AddFreeRun(runs.back().start, runs.back().end);
      runs.pop_back();
    }
    return;
  }
  if (newLength == oldLength) return;
  std::uint64_t need = newLength - oldLength;
  for (XELContainerFileBlock& r : runs) {
    if (need == 0) break;
    if (r.end == dataEnd_) {
      r.end += need;
      dataEnd_ += need;
      r.length += static_cast<std::uint32_t>(need);
      need = 0;
      break;
    }
    auto next = byOffset_.find(r.end);
    if (next == byOffset_.end()) continue;
    std::uint64_t freeLength = next->second - next->first;
    if (need < freeLength) {
      TakeFreeRun(next->first, r.end, r.end + need);
      r.end += need;
      r.length += static_cast<std::uint32_t>(need);
      need = 0;
    } else {
      // The whole free run is swallowed. Neighbours are kept merged, so no further one can adjoin,
      // and the loop moves on to the next run.
      std::uint64_t freeEnd = next->second;
      Erase(next);
      r.end = freeEnd;
      r.length += static_cast<std::uint32_t>(freeLength);
      need -= freeLength;
    }
  }
  AllocateFresh(runs, need);
  if (runs.size() >= 9) {
    // Scattered: give everything back (it merges with its neighbours) and
    // take the whole block again in larger pieces.
    ReleaseAll(runs);
    AllocateFresh(runs, newLength);
  }
}

// Pending runs are not included.
std::vector<XELContainerSpace::FreeRun> XELContainerSpace::FreeRuns() const {
  std::vector<FreeRun> out;
  out.reserve(byOffset_.size());
  for (const auto& [start, end] : byOffset_) out.push_back({start, end});
  return out;
}
