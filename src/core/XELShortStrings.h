// Short strings from shared blocks.
//
// A text of millions of words keeps a string per word, most of them a few
// letters: from the process allocator each takes a 32- or 48-byte chunk for
// 8 to 40 bytes. While an XELShortStringScope is alive on a thread, the
// XELWideString values that thread makes of up to 17 units take blocks of
// exactly their size (any even size from 8 to 40 bytes) from shared chunks
// instead. The block's
// count word says where it came from, so such a value is freed, copied and
// moved like any other, on any thread, after the scope has ended too.
// (Under AddressSanitizer every string keeps its own block.)
#pragma once
#include <cstddef>
#include <cstdint>

class XELShortStringScope {
 public:
  XELShortStringScope();
  ~XELShortStringScope();
  XELShortStringScope(const XELShortStringScope&) = delete;
  XELShortStringScope& operator=(const XELShortStringScope&) = delete;
};

// While an XELShortStringBatch is alive on a thread, that thread's short
// strings come from blocks it takes from the shared chunks many at a time,
// so that threads making words side by side do not meet at the shared lock
// for every word. The blocks it took and did not use go back when the
// outermost batch on the thread ends; until then they count as in use.
class XELShortStringBatch {
 public:
  XELShortStringBatch();
  ~XELShortStringBatch();
  XELShortStringBatch(const XELShortStringBatch&) = delete;
  XELShortStringBatch& operator=(const XELShortStringBatch&) = delete;
};

// Blocks handed out and not freed yet; chunks held (for tests).
std::int64_t XELShortStringLiveBlocks();
std::int32_t XELShortStringChunks();
// Blocks of XELTextBlock handed out and not freed yet (for tests): they come
// from chunks of their own, not one by one from the process allocator.
std::int64_t XELTextBlockLiveBlocks();
// A block of `bytes` from the chunks of XELTextBlock (their 16-byte steps,
// no header of its own; from the heap under the address sanitizer), and its
// return with the same size.
void* XELTakeTextBytes(std::size_t bytes);
void XELGiveTextBytes(void* block, std::size_t bytes);
// Distinct shared runs of XELTextBlock in use (for tests).
std::int64_t XELTextBlockSharedRuns();
