// Tokenizing a long run of bytes in blocks side by side.
//
// A plain text or a markup file is one long run of byte chunks, and walking
// it one character at a time is the largest share of an import that the
// calling thread does alone. The tokenizer's state between two characters
// is its pending run only; right after a line break that run is the line
// break, which the next character, whatever it is, flushes first. So the run
// is cut after line breaks into blocks, each block is tokenized from an
// empty state by an engine of its own on its own thread, and the token
// lists are spliced in order: the list is the one a single walk makes,
// token for token. The calling thread takes the first block itself, so the
// state it carries in (a run pending from earlier items) goes on as in one
// walk, and it takes over the last block's pending run at the end, which
// items after the byte chunks may still continue.
//
// A cut is made only where one walk has a character boundary whatever the
// bytes before: in a single-byte code page after the byte of a line feed,
// in UTF-16 and UTF-32 after a line feed unit at a whole unit from the
// run's start, in UTF-8 after a line feed byte with three ASCII bytes
// before it (no character of up to four bytes can then span the cut).
// Other code pages (double-byte and shifting ones) are tokenized in one
// walk.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "XEL_Import.h"
#include "core/XELMem.h"
#include "core/XELShortStrings.h"

namespace {

// Runs shorter than this stay in one walk: starting the threads and their
// engines would cost more than they save.
constexpr std::int64_t kSideBySideFrom = 256 * 1024;
// The least bytes a block gets.
constexpr std::int64_t kMinBlock = 96 * 1024;
// The most blocks a run is cut into.
constexpr std::uint32_t kMaxBlocks = 16;
// A block's walk looks at its stop flag this often (bytes).
constexpr std::int32_t kStopCheckBytes = 1 << 16;

struct ByteChunk {
  XELImportBin* item;
  std::int64_t start;  // the offset of its first byte (of the part read) in the run
  std::int32_t from;   // the first byte read in it
};

// A position in the run as the chunk holding the byte before it and the
// offset after that byte: a cut at a chunk's end stays in that chunk.
struct RunPosition {
  XELImportBin* item;
  std::int32_t offset;
};

RunPosition PositionOf(const std::vector<ByteChunk>& chunks, std::int64_t at) {
  std::size_t i = 0;
  while (i + 1 < chunks.size() && chunks[i + 1].start < at) ++i;
  return {chunks[i].item, static_cast<std::int32_t>(chunks[i].from + (at - chunks[i].start))};
}

}  // namespace

bool XELImport::SafeTokenCut(const std::uint8_t* before, std::int32_t count, std::int64_t offset) const {
  if (count < 1) return false;
  const std::uint8_t last = before[count - 1];
  switch (inputEncoding) {
    case -3:
      if (last != 0x0A) return false;
      for (std::int32_t i = 0; i + 1 < count; ++i)
        if (before[i] >= 0x80) return false;
      return true;
    case -1:
    case -2:
      return offset % 2 == 0 && count >= 2 &&
             (inputEncoding == -1 ? before[count - 2] == 0x0A && last == 0 : before[count - 2] == 0 && last == 0x0A);
    case -4:
    case -5:
      if (offset % 4 != 0 || count < 4) return false;
      return inputEncoding == -4 ? before[0] == 0x0A && before[1] == 0 && before[2] == 0 && last == 0
                                 : before[0] == 0 && before[1] == 0 && before[2] == 0 && last == 0x0A;
    default:
      return byteTablePage_ == inputEncoding && byteTableUsable_ && byteMapped_[last] && byteTable_[last] == u'\n';
  }
}

bool XELImport::DecodeBytesUntil(XELImportBin* endItem, std::int32_t endOffset, const std::atomic<bool>* stop) {
  std::uint8_t window[4];
  constexpr std::int32_t kPollBytes = 1 << 16;
  std::int64_t sinceCheck = 0;
  for (;;) {
    const std::int32_t stopAt = readItem == endItem ? endOffset : readItem->used;
    if (readOffset >= stopAt) {
      if (readItem == endItem) return true;
      // A character may have ended in the following chunk.
      readOffset -= readItem->used;
      readItem = readItem->next;
      continue;
    }
    if (++sinceCheck >= kStopCheckBytes) {
      sinceCheck = 0;
      if (stop != nullptr) {
        if (stop->load(std::memory_order_relaxed)) return false;
      } else {
        Poll(kPollBytes / 8);
      }
    }
    if (readOffset + readWindow <= readItem->used) {
      readOffset += DecodeChar(readItem->buffer + readOffset, readWindow, false);
    } else {
      const std::int32_t copied = ReadBytes(readItem, readOffset, readWindow, window);
      readOffset += DecodeChar(window, copied, false);
    }
  }
}

std::exception_ptr XELImport::RunBlocksSideBySide(
    std::size_t count, const std::function<void()>& prepare,
    const std::function<void(std::size_t, const std::atomic<bool>&)>& block, const std::function<void()>& first) {
  try {
    prepare();
  } catch (...) {
    return std::current_exception();
  }
  std::vector<std::exception_ptr> failures(count);
  // The blocks' tokens are this engine's: so are the side records they name.
  itemLinks.Share(true);
  std::vector<std::thread> threads;
  threads.reserve(count);
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> done{0};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  const auto run = [&](std::size_t b) {
    try {
      block(b, stop);
    } catch (...) {
      failures[b] = std::current_exception();
      stop.store(true, std::memory_order_relaxed);
    }
    {
      std::lock_guard hold(doneLock);
      done.fetch_add(1);
    }
    doneSignal.notify_all();
  };
  try {
    for (std::size_t b = 1; b < count; ++b) threads.emplace_back(run, b);
    // The first block here: Poll runs on this thread only.
    first();
    // Cancel is taken while the other blocks finish.
    std::unique_lock wait(doneLock);
    while (done.load() < threads.size()) {
      if (doneSignal.wait_for(wait, std::chrono::milliseconds(100), [&] { return done.load() >= threads.size(); }))
        break;
      wait.unlock();
      Poll(kPollSteps);
      wait.lock();
    }
  } catch (...) {
    failures[0] = std::current_exception();
    stop.store(true, std::memory_order_relaxed);
  }
  for (std::thread& thread : threads) thread.join();
  itemLinks.Share(false);
  for (const std::exception_ptr& failure : failures)
    if (failure != nullptr) return failure;
  return nullptr;
}

bool XELImport::TokenizeBytesSideBySide() {
  tokenizedBlocks = 1;
  if (tokenizeWorkers <= 1 || readItem == nullptr || readItem->kind != kXELBinBytes) return false;
  if (inputEncoding >= 0) {
    // Single-byte pages only, through their table.
    if (!ReadThroughByteTable()) return false;
  } else if (inputEncoding < -5 || readWindow > 4) {
    return false;
  }

  std::vector<ByteChunk> chunks;
  std::int64_t total = 0;
  for (XELImportBin* item = readItem; item != nullptr && item->kind == kXELBinBytes; item = item->next) {
    const std::int32_t from = item == readItem ? readOffset : 0;
    chunks.push_back({item, total, from});
    total += std::max(0, item->used - from);
  }
  if (total < kSideBySideFrom) return false;
  const std::uint32_t blocks = static_cast<std::uint32_t>(
      std::min<std::int64_t>({static_cast<std::int64_t>(tokenizeWorkers), kMaxBlocks, total / kMinBlock}));
  if (blocks < 2) return false;

  // The cuts: the first safe place at or after each even share of the run.
  std::uint8_t lineFeed = 0x0A;
  if (inputEncoding >= 0) {
    // A page's line feed may be any byte (0x25 in EBCDIC).
    int found = -1;
    for (int byte = 0; byte < 256 && found < 0; ++byte)
      if (byteMapped_[byte] && byteTable_[byte] == u'\n') found = byte;
    if (found < 0) return false;
    lineFeed = static_cast<std::uint8_t>(found);
  }
  // The bytes of a line feed unit after its line feed byte.
  const std::int64_t unitRest = inputEncoding == -1 ? 1 : inputEncoding == -4 ? 3 : 0;
  const auto chunkAt = [&](std::int64_t at) {
    std::size_t low = 0;
    std::size_t high = chunks.size() - 1;
    while (low < high) {
      const std::size_t middle = (low + high + 1) / 2;
      if (chunks[middle].start <= at)
        low = middle;
      else
        high = middle - 1;
    }
    return low;
  };
  const auto byteAt = [&](std::int64_t at) {
    std::size_t k = chunkAt(at);
    while (chunks[k].item->used - chunks[k].from <= at - chunks[k].start) ++k;  // empty chunks
    return chunks[k].item->buffer[chunks[k].from + (at - chunks[k].start)];
  };
  // The next line feed byte at or after `at`; total when none.
  const auto nextLineFeed = [&](std::int64_t at) -> std::int64_t {
    for (std::size_t k = chunkAt(at); k < chunks.size(); ++k) {
      const ByteChunk& c = chunks[k];
      const std::int64_t length = c.item->used - c.from;
      const std::int64_t local = std::max<std::int64_t>(0, at - c.start);
      if (local >= length) continue;
      const std::uint8_t* base = c.item->buffer + c.from;
      const void* hit = std::memchr(base + local, lineFeed, static_cast<std::size_t>(length - local));
      if (hit != nullptr) return c.start + (static_cast<const std::uint8_t*>(hit) - base);
    }
    return total;
  };
  std::vector<std::int64_t> cuts{0};
  for (std::uint32_t b = 1; b < blocks; ++b) {
    std::int64_t at = std::max(total * b / blocks, cuts.back() + kMinBlock);
    std::int64_t cut = -1;
    while (at < total && cut < 0) {
      const std::int64_t hit = nextLineFeed(at);
      const std::int64_t candidate = hit + 1 + unitRest;
      if (candidate >= total) break;
      std::uint8_t before[4];
      const std::int32_t have = static_cast<std::int32_t>(std::min<std::int64_t>(4, candidate));
      for (std::int32_t i = 0; i < have; ++i) before[i] = byteAt(candidate - have + i);
      if (SafeTokenCut(before, have, candidate)) cut = candidate;
      at = hit + 1;
    }
    if (cut < 0) break;
    cuts.push_back(cut);
  }
  if (cuts.size() < 2) return false;
  cuts.push_back(total);
  const std::size_t count = cuts.size() - 1;

  // Blocks 1.. on threads, each with an engine whose tokens are this
  // engine's from the start.
  struct Block {
    RunPosition begin{};
    RunPosition end{};
    std::unique_ptr<XELImport> engine;
  };
  std::vector<Block> work(count);
  for (std::size_t b = 0; b < count; ++b) {
    work[b].begin = b == 0 ? RunPosition{readItem, readOffset} : PositionOf(chunks, cuts[b]);
    work[b].end = PositionOf(chunks, cuts[b + 1]);
  }
  // The blocks' engines are made (and later destroyed) on this thread:
  // making one registers it with process-wide tables that are not locked.
  const std::exception_ptr failure = RunBlocksSideBySide(
      count,
      [&] {
        for (std::size_t b = 1; b < count; ++b) {
          auto engine = std::make_unique<XELImport>();
          engine->itemPool.LendTo(&itemPool);
          engine->inputEncoding = inputEncoding;
          engine->readWindow = readWindow;
          // Spaces after a word go on the word in every block, as in one walk:
          // a space token for each would double the tokens of a plain text.
          engine->foldSpaces = foldSpaces;
          engine->byteTablePage_ = byteTablePage_;
          engine->byteTableUsable_ = byteTableUsable_;
          std::memcpy(engine->byteTable_, byteTable_, sizeof byteTable_);
          std::memcpy(engine->byteMapped_, byteMapped_, sizeof byteMapped_);
          engine->readItem = work[b].begin.item;
          engine->readOffset = work[b].begin.offset;
          work[b].engine = std::move(engine);
        }
      },
      [&](std::size_t b, const std::atomic<bool>& stop) {
        // Each block's words take their short texts from blocks its thread
        // took ahead, not one at a time past the lock the other blocks
        // take too.
        const XELShortStringBatch shortTexts;
        XELImport& engine = *work[b].engine;
        const XELImportTextArena::Scope ownTexts(engine.texts);
        if (engine.DecodeBytesUntil(work[b].end.item, work[b].end.offset, &stop) && b + 1 < count) engine.FlushRun();
      },
      [&] {
        const XELShortStringBatch shortTexts;
        DecodeBytesUntil(work[0].end.item, work[0].end.offset, nullptr);
        FlushRun();
      });

  // Splice in order: every token made becomes this engine's, also when a
  // block failed, so that clearing the engine frees them.
  for (std::size_t b = 1; b < count; ++b) {
    XELImport* engine = work[b].engine.get();
    if (engine == nullptr) continue;
    itemPool.Adopt(engine->itemPool);
    texts.Adopt(engine->texts);
    if (engine->firstItem != nullptr) {
      if (lastItem != nullptr) {
        lastItem->next = engine->firstItem;
        engine->firstItem->prev = lastItem;
      } else {
        firstItem = engine->firstItem;
      }
      lastItem = engine->lastItem;
      engine->firstItem = engine->lastItem = nullptr;
    }
    producedUnits += engine->producedUnits;
  }
  if (failure != nullptr) std::rethrow_exception(failure);

  // The last block's pending run goes on here.
  XELImport& tail = *work[count - 1].engine;
  if (tail.runLength > 0) {
    if (runBuffer == nullptr) {
      runBuffer = static_cast<char16_t*>(XELAllocBlock(kXELBinChunk * sizeof(char16_t)));
      runCapacity = kXELBinChunk;
    }
    std::memcpy(runBuffer, tail.runBuffer, static_cast<std::size_t>(tail.runLength) * sizeof(char16_t));
  }
  runLength = tail.runLength;
  runFlags = tail.runFlags;
  readItem = work[count - 1].end.item;
  readOffset = work[count - 1].end.offset;
  tokenizedBlocks = static_cast<std::uint32_t>(count);
  return true;
}
