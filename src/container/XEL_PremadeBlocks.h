// Blocks coded before the stream that stores them is written.
//
// An import keeps a copy of its source file in the book, but the book is
// written only after the whole analysis of the text; until then the
// machine's other cores are idle. XELPremadeBlocks codes the file's clusters
// on a few threads of its own while the analysis runs, and the container's
// coder (XELContainerFormat::Compress) takes a premade result for a cluster
// whose bytes and level are exactly those premade, instead of coding the
// cluster again. bzip2 makes the same bytes from the same input, block size
// and work factor, so the book is the same byte for byte; a cluster that
// differs in any byte (the file changed on disk meanwhile) is coded as
// before.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XELMem.h"

class XELPremadeBlocks {
 public:
  // Starts coding `bytes` (taken over, not copied) in clusters of max(level, 1) x 100,000
  // bytes on threads of its own: one fewer than the container's `workers`
  // (the caller's thread goes on with its own work), at most 4. Nothing is
  // premade without bytes (they are freed), at level 0 or with fewer than 2 workers (a
  // one-core machine codes every cluster when it writes it, as without this).
  XELPremadeBlocks(XELMem bytes, std::uint8_t level, std::uint32_t workers);
  // The same over bytes that others hold too (the import's engine reads
  // them meanwhile): the set keeps its reference until every cluster is
  // coded, then lets go; null is no bytes.
  XELPremadeBlocks(std::shared_ptr<const XELMem> bytes, std::uint8_t level, std::uint32_t workers);
  // Stops the coding that has not begun, waits for the rest and withdraws
  // the results: clusters coded later are coded anew.
  ~XELPremadeBlocks();
  XELPremadeBlocks(const XELPremadeBlocks&) = delete;
  XELPremadeBlocks& operator=(const XELPremadeBlocks&) = delete;

  // Codes on the calling thread what the threads have not begun and waits
  // for the rest: every cluster is premade (or failed) afterwards.
  void Finish();

  // The bytes of the coded results the set holds (the source aside).
  std::size_t HeldBytes() const;

  // The premade result of Compress for exactly these bytes at this level:
  // true with `result` (1 coded, in `out`; 0 store raw) when one of the live
  // sets holds such a cluster coded, false when none does; a cluster not yet
  // coded is left to the caller (never waited for). A result is handed out
  // once and the set lets it go: the writer stores it, and the set's room
  // shrinks as the stream is written rather than at the end of the book.
  // Safe on any thread.
  static bool Take(const std::uint8_t* raw, std::uint32_t length, std::uint8_t level, std::vector<std::uint8_t>& out,
                   int& result);

  struct State;

 private:
  std::shared_ptr<State> state_;
};
