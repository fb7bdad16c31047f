// Where the stored blocks of a container lie in its host file: the free runs
// below the data end (indexed by offset and by size), the data end itself,
// and fitting a cluster's runs to a new stored length.
//
// Crash safety rests on one rule kept here: space that the last committed
// directory still refers to (the old runs of a rewritten cluster, the runs of
// a destroyed stream, the committed directory and trailer) is never handed
// out before the next directory is safely on disk. Such runs wait in the
// pending list; the flush lists them as free in the new directory and only
// then releases them for reuse.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

// One run of a cluster's stored block in the host file.
struct XELContainerFileBlock {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t length = 0;
  // The last committed directory refers to this run: it must not be
  // overwritten or reused until the next directory is on disk.
  bool committed = false;
};

class XELContainerSpace {
 public:
  struct FreeRun {
    std::uint64_t start;
    std::uint64_t end;
  };

  // Empties both indexes and the pending list and sets the data end.
  void Reset(std::uint64_t dataEnd);
  std::uint64_t DataEnd() const { return dataEnd_; }
  void SetDataEnd(std::uint64_t dataEnd) { dataEnd_ = dataEnd; }

  // Returns [start, end) to free space, merging with its neighbours; a run
  // that ends at the data end moves the data end back instead.
  void AddFreeRun(std::uint64_t start, std::uint64_t end);
  // Takes [start, end) out of the free run that starts at runStart (the
  // whole run, its front or its back).
  void TakeFreeRun(std::uint64_t runStart, std::uint64_t start, std::uint64_t end);

  // Gives back a run that a cluster no longer uses: committed runs wait in
  // the pending list, others are free at once.
  void Release(const XELContainerFileBlock& run);
  void ReleaseAll(std::vector<XELContainerFileBlock>& runs);
  // Reserves [start, end) until the next commit (the committed directory and
  // trailer, which lie beyond the data end of the directory itself).
  void AddPending(std::uint64_t start, std::uint64_t end) { pending_.push_back({start, end}); }
  const std::vector<FreeRun>& Pending() const { return pending_; }
  // After a commit: every pending run becomes free space.
  void ReleasePending();

  // Fits a cluster's runs (in rising offset order, holding `oldLength`
  // bytes) to `newLength` bytes: shrink from the end, grow in place into the
  // data end or an adjoining free run, then take free runs (best fit, or the
  // largest when it is at least 32 bytes and a quarter of the need), then
  // the data end. A cluster left with 9 or more runs is laid out afresh.
  // The caller releases committed runs first: only uncommitted runs are
  // changed in place.
  void Fit(std::vector<XELContainerFileBlock>& runs, std::uint32_t oldLength, std::uint32_t newLength);

  // The free runs by offset.
  std::vector<FreeRun> FreeRuns() const;
  std::size_t FreeCount() const { return byOffset_.size(); }

 private:
  void Insert(std::uint64_t start, std::uint64_t end);
  void Erase(std::map<std::uint64_t, std::uint64_t>::iterator it);
  void ReKey(std::map<std::uint64_t, std::uint64_t>::iterator& it, std::uint64_t start, std::uint64_t end);
  // Steps that take new runs from free space, then from the data end.
  void AllocateFresh(std::vector<XELContainerFileBlock>& runs, std::uint64_t need);
  static void InsertRun(std::vector<XELContainerFileBlock>& runs, std::uint64_t start, std::uint64_t end);

  std::uint64_t dataEnd_ = 0;
  std::map<std::uint64_t, std::uint64_t> byOffset_;           // start -> end
  std::set<std::pair<std::uint64_t, std::uint64_t>> bySize_;  // (length, start)
  std::vector<FreeRun> pending_;
};
