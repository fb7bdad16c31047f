// The two models of HA archives, written once for both directions of the
// arithmetic coder: the ASC model (LZ77 over a 31,200-byte window, every
// symbol coded adaptively) and the HSC model (orders 0 to 4 of the preceding
// bytes with escapes to shorter contexts).
//
// A model codes a symbol through its Coder. A decoding coder (kDecoding)
// gives the threshold the model looks the symbol up by; an encoding coder
// is handed the symbol. Both then take the symbol's interval, so the model's
// counts and updates are the same code in both directions. Every count,
// limit and 16-bit wrap belongs to the format.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "xel_huffman.h"

namespace xelha {

constexpr const char* kOwner = "xel_ha";

[[noreturn]] inline void Damaged(const char* what) {
  throw XELDecodeError{kOwner, what};
}

// A tree of cumulative counts over N codes: leaves t[N .. 2N-1], inner
// node i the sum of 2i and 2i+1, t[1] the total.
template <int N>
struct FrequencyTree {
  // t[0] is not used, and the contents are undefined until Fill has run. N has to be a power of
  // two so that all leaves lie at the same depth and keep their order.
  std::uint16_t t[2 * N];

  void Fill(std::uint16_t v) {
    for (int i = N; i < 2 * N; ++i) t[i] = v;
    Rebuild();
  }
  void Rebuild() {
    // Runs downwards so that both children are final before their parent is summed.
    for (int i = N - 1; i >= 1; --i) t[i] = static_cast<std::uint16_t>(t[2 * i] + t[2 * i + 1]);
  }
  std::uint16_t Leaf(int c) const { return t[N + c]; }
  std::uint16_t Total() const { return t[1]; }
  // Adds the step to the leaf and all nodes above it. At the limit the leaves are halved, but a
  // count of 1 stays, so a code that is present cannot vanish. The sums need rebuilding because
  // halves round down: leaves 3 and 5 become 1 + 2 = 3, not 4.
  void Add(int c, std::uint16_t step, std::uint16_t limit) {
    for (int i = N + c; i > 0; i >>= 1) t[i] = static_cast<std::uint16_t>(t[i] + step);
    if (t[1] >= limit) {
      for (int i = N; i < 2 * N; ++i)
        if (t[i] > 1) t[i] >>= 1;
      Rebuild();
    }
  }
  // Takes the whole count of the leaf out of every node above it, leaving the code with an
  // interval of width 0.
  void Remove(int c) {
    const std::uint16_t v = t[N + c];
    for (int i = N + c; i > 0; i >>= 1) t[i] = static_cast<std::uint16_t>(t[i] - v);
  }
  // The code whose interval holds x; its interval is [lo, lo + leaf).
  int Find(std::uint32_t x, std::uint32_t& lo) const {
    std::uint32_t sum = 0;
    // Compares x with the left child and steps to its sibling when x lies beyond. With leaves 2,
    // 0, 3, 1 and x = 4, the left half holds 2, so the search goes right with sum 2; 2 + 3 exceeds
    // 4, which gives code 2 with lo 2. x must be below the total, which the callers check first.
    int node = 2;
    for (;;) {
      if (sum + t[node] <= x) {
        sum += t[node];
        ++node;
      }
      if (node >= N) break;
      node *= 2;
    }
    lo = sum;
    return node - N;
  }
  // The start of code c's interval.
  std::uint32_t Start(int c) const {
    // Adds up the left siblings on the way to the root, which is the sum of all leaves before c.
    // This is the `lo` that Find returns for the same code.
    std::uint32_t sum = 0;
    for (int i = N + c; i > 1; i >>= 1)
      if ((i & 1) != 0) sum += t[i - 1];
    return sum;
  }
};

// Codes one code of a tree against the tree's own total: decoding finds it
// by the threshold, encoding is given it.
template <class Coder, int N>
int CodeInTree(Coder& coder, const FrequencyTree<N>& tree, std::uint32_t total, int code) {
  std::uint32_t lo = 0;
  if constexpr (Coder::kDecoding) {
    const std::uint32_t x = coder.Threshold(total);
    if (x >= tree.Total()) Damaged("a code beyond its tree");
    code = tree.Find(x, lo);
  } else {
    lo = tree.Start(code);
  }
  const std::uint32_t width = tree.Leaf(code);
  if (width == 0) Damaged("a code of count 0");
  coder.Take(lo, lo + width, total);
  return code;
}

// ---------------------------------------------------------------------------
// ASC

class AscModel {
 public:
  static constexpr std::uint16_t kWindow = 31200;
  // The values are used in arithmetic: kLiteral and kMatch index the pair of counts and are
  // shifted into typeContext_ as bits.
  enum Type { kLiteral = 0, kMatch = 1, kEnd = 2 };

  // Must run before each member. The trees of seen literals and lengths start empty, so the first
  // of each comes through an escape tree, where every code has count 1. Positions start with slot
  // 0 alone.
  void Start() {
    charEscapeStep_ = 1;
    lengthEscapeStep_ = 8;
    seen_ = 0;
    typeContext_ = 0;
    positionLimit_ = 1;
    activePositions_ = 1;
    for (auto& pair : typeCounts_) pair[0] = pair[1] = 40;
    chars_.Fill(0);
    charEscapes_.Fill(1);
    lengths_.Fill(0);
    lengthEscapes_.Fill(1);
    positions_.Fill(0);
    positions_.Add(0, 24, 6000);
  }

  std::uint16_t Seen() const { return seen_; }

  template <class Coder>
  Type CodeType(Coder& coder, Type type) {
    // The two previous types choose the pair of counts. Literal takes [0, a), match [a, i) and the
    // end one last unit: with counts 40 and 40 the total is 81, and only threshold 80 means the
    // end.
    std::uint16_t* counts = typeCounts_[typeContext_];
    const std::uint16_t a = counts[0];
    const auto i = static_cast<std::uint16_t>(counts[0] + counts[1]);
    const std::uint32_t total = std::uint32_t{i} + 1;
    if constexpr (Coder::kDecoding) {
      const std::uint32_t x = coder.Threshold(total);
      type = x < a ? kLiteral : x < i ? kMatch : kEnd;
    }
    if (type == kEnd) {
      coder.Take(i, total, total);
      return type;
    }
    if (type == kLiteral)
      coder.Take(0, a, total);
    else
      coder.Take(a, i, total);
    counts[type] = static_cast<std::uint16_t>(counts[type] + 40);
    // i is the sum from before this symbol was counted. From 80, 148 symbols in one context bring
    // the sum to 6000; the next makes it 6040 and halves it to 3020.
    if (i >= 6000) {
      for (int k = 0; k < 2; ++k) counts[k] = counts[k] == 0 ? 1 : static_cast<std::uint16_t>(counts[k] >> 1);
    }
    // Keeps the last two types: a match followed by a literal gives binary 10, context 2.
    typeContext_ = static_cast<std::uint16_t>((typeContext_ * 2 + type) & 3);
    return type;
  }

  template <class Coder>
  int CodeLiteral(Coder& coder, int c) {
    // The escape interval lies above the counts of the literals seen so far. For the first literal
    // it is the entire range, 1 of 1, and costs no bits.
    const std::uint32_t total = std::uint32_t{chars_.Total()} + charEscapeStep_;
    bool inTree = false;
    std::uint32_t x = 0;
    if constexpr (Coder::kDecoding) {
      x = coder.Threshold(total);
      inTree = x < chars_.Total();
    } else {
      inTree = chars_.Leaf(c) != 0;
    }
    if (inTree) {
      std::uint32_t lo = 0;
      if constexpr (Coder::kDecoding)
        c = chars_.Find(x, lo);
      else
        lo = chars_.Start(c);
      coder.Take(lo, lo + chars_.Leaf(c), total);
    } else {
      coder.Take(chars_.Total(), total, total);
      c = CodeInTree(coder, charEscapes_, charEscapes_.Total(), c);
      // Each byte value is escaped once and from then on is coded from chars_. When the last one
      // has left, the step becomes 0 and the escape interval has no width.
      charEscapes_.Remove(c);
      charEscapeStep_ = charEscapes_.Total() != 0 ? static_cast<std::uint16_t>(charEscapeStep_ + 1) : 0;
      // Unseen values near c become more likely: for c = 65 those from 57 to 72. Both upper bounds
      // are exclusive, so value 255 gets no such raise, and values already seen stay out.
      for (int j = std::max(c - 8, 0); j < std::min(c + 8, 255); ++j)
        if (charEscapes_.Leaf(j) != 0) charEscapes_.Add(j, 1, 1000);
    }
    chars_.Add(c, 1, 1000);
    // A literal whose count arrives at 3 makes escapes less likely. The floor of 1 also lifts a
    // step of 0 back to 1.
    if (chars_.Leaf(c) == 3)
      charEscapeStep_ = charEscapeStep_ > 1 ? static_cast<std::uint16_t>(charEscapeStep_ - 1) : 1;
    if (seen_ < kWindow) ++seen_;
    return c;
  }

  // The distance value: the match's source is that many bytes before the
  // last byte written.
  template <class Coder>
  std::uint32_t CodePosition(Coder& coder, std::uint32_t distance) {
    // Opens position slots as the data grows; slot p from 2 on covers distances 2^(p-1) to 2^p -
    // 1. With 5 bytes seen, slots 1, 2 and 3 open and the limit goes from 1 to 8.
    while (seen_ > positionLimit_ && activePositions_ < 16) {
      positions_.Add(activePositions_, 24, 6000);
      ++activePositions_;
      positionLimit_ = static_cast<std::uint16_t>(positionLimit_ * 2);
    }
    int p = 0;
    if constexpr (!Coder::kDecoding) {
      while (p < 16 && (1u << p) <= distance) ++p;
    }
    p = CodeInTree(coder, positions_, positions_.Total(), p);
    positions_.Add(p, 24, 6000);
    // Slots 0 and 1 hold one distance each, so no further bits follow.
    if (p <= 1) return static_cast<std::uint32_t>(p);
    const std::uint32_t base = 1u << (p - 1);
    // The newest slot is cut to the distances that exist. With 5 bytes seen and limit 8, slot 3
    // starts at 4 and has 5 - 4 = 1 value, distance 4. Older slots are used in full.
    const std::uint32_t n = positionLimit_ / 2 == base ? static_cast<std::uint32_t>(seen_ - positionLimit_ / 2) : base;
    if (n == 0 || n > 0xFFFF) Damaged("a match position beyond the data");
    std::uint32_t y = distance - base;
    if constexpr (Coder::kDecoding) {
      y = coder.Threshold(n);
      if (y >= n) Damaged("a match position beyond the data");
    }
    // Places inside a slot are equally likely, each taking 1 of n.
    coder.Take(y, y + 1, n);
    return base + y;
  }

  // The match length, 3 to 786.
  template <class Coder>
  std::uint32_t CodeLength(Coder& coder, std::uint32_t length) {
    const std::uint32_t total = std::uint32_t{lengths_.Total()} + lengthEscapeStep_;
    const std::uint32_t value = length - 3;
    // Codes 0 to 14 are the lengths 3 to 17, code 15 is the length 786, and each code from 16 on
    // covers 16 lengths. Length 55 gives value 52, code 37 / 16 + 16 = 18 and remainder 5;
    // decoding computes 2 * 16 + 5 + 15 + 3 = 55.
    int l = 0;
    std::uint32_t y = 0;
    if constexpr (!Coder::kDecoding) {
      if (value <= 14) {
        l = static_cast<int>(value);
      } else if (value == 783) {
        l = 15;
      } else {
        l = static_cast<int>((value - 15) / 16 + 16);
        y = (value - 15) % 16;
      }
    }
    bool inTree = false;
    std::uint32_t x = 0;
    if constexpr (Coder::kDecoding) {
      x = coder.Threshold(total);
      inTree = x < lengths_.Total();
    } else {
      inTree = lengths_.Leaf(l) != 0;
    }
    if (inTree) {
      std::uint32_t lo = 0;
      if constexpr (Coder::kDecoding)
        l = lengths_.Find(x, lo);
      else
        lo = lengths_.Start(l);
      coder.Take(lo, lo + lengths_.Leaf(l), total);
    } else {
      coder.Take(lengths_.Total(), total, total);
      l = CodeInTree(coder, lengthEscapes_, lengthEscapes_.Total(), l);
      lengthEscapes_.Remove(l);
      // The same scheme as for literals, but with steps of 8, the weight one use adds to a length.
      lengthEscapeStep_ = lengthEscapes_.Total() != 0 ? static_cast<std::uint16_t>(lengthEscapeStep_ + 8) : 0;
      for (int j = std::max(l - 4, 0); j < std::min(l + 4, 63); ++j)
        if (lengthEscapes_.Leaf(j) != 0) lengthEscapes_.Add(j, 1, 6000);
    }
    lengths_.Add(l, 8, 6000);
    // 24 is reached after three uses of 8 unless halving came in between. A step of 8 or less
    // falls to 1.
    if (lengths_.Leaf(l) == 24)
      lengthEscapeStep_ = lengthEscapeStep_ > 8 ? static_cast<std::uint16_t>(lengthEscapeStep_ - 8) : 1;
    std::uint32_t result = 0;
    if (l <= 14) {
      result = static_cast<std::uint32_t>(l);
    } else if (l == 15) {
      result = 783;
    } else {
      if constexpr (Coder::kDecoding) y = coder.Threshold(16);
      if (y >= 16) Damaged("a match length beyond its code");
      coder.Take(y, y + 1, 16);
      result = static_cast<std::uint32_t>(l - 16) * 16 + y + 15;
    }
    length = result + 3;
    // The match counts as data seen, up to one window, and CodePosition derives the reachable
    // distances from it. It must therefore be updated after the position of this match has been
    // coded.
    if (seen_ < kWindow) seen_ = static_cast<std::uint16_t>(std::min<std::uint32_t>(seen_ + length, kWindow));
    return length;
  }

 private:
  // A literal has a count in either chars_ or charEscapes_, not in both; an escape moves it from
  // one to the other. The two length trees work alike.
  FrequencyTree<256> chars_;
  FrequencyTree<256> charEscapes_;
  FrequencyTree<64> lengths_;
  FrequencyTree<64> lengthEscapes_;
  FrequencyTree<16> positions_;
  std::uint16_t typeCounts_[4][2] = {};
  std::uint16_t typeContext_ = 0;
  std::uint16_t charEscapeStep_ = 1;
  std::uint16_t lengthEscapeStep_ = 8;
  std::uint16_t seen_ = 0;
  // Equals 2^(activePositions_ - 1): the two are only changed together in CodePosition.
  std::uint16_t positionLimit_ = 1;
  std::uint16_t activePositions_ = 1;
};

// ---------------------------------------------------------------------------
// HSC

class HscModel {
 public:
  static constexpr int kContexts = 10000;
  // Block i below kContexts belongs to context i for good and starts its character list, so one
  // index serves for both. The other 22760 blocks form the free list. All indices stay below
  // 0x8000, which leaves bit 15 free for Pending and keeps kEmpty distinct.
  static constexpr int kBlocks = 32760;
  static constexpr int kHashSize = 16384;
  static constexpr std::uint16_t kEmpty = 0xFFFF;
  static constexpr int kEscape = 256;
  static constexpr std::uint16_t kTotalLimit = 8000;

  HscModel() : state_(new State) {}

  void Start() {
    State& s = *state_;
    std::fill(std::begin(s.heads), std::end(s.heads), kEmpty);
    for (int i = 0; i < kContexts; ++i) {
      Context& c = s.contexts[i];
      c = Context{};
      // The recency list is bounded by `first` and `last` alone. The `next` of the last context
      // and the `prev` of the first are not valid links and must not be followed.
      c.next = static_cast<std::uint16_t>(i + 1);
      c.prev = i == 0 ? kEmpty : static_cast<std::uint16_t>(i - 1);
      // Marks a context that was never in use; MakeContext then has no hash chain or blocks to
      // release.
      c.order = 0xFF;
      s.blocks[i].link = kEmpty;
    }
    s.first = 0;
    s.last = kContexts - 1;
    for (int i = kContexts; i < kBlocks; ++i)
      s.blocks[i].link = i + 1 < kBlocks ? static_cast<std::uint16_t>(i + 1) : kEmpty;
    s.freeHead = kContexts;
    std::memset(s.bytes, 0, sizeof s.bytes);
    std::memset(s.mask, 0, sizeof s.mask);
    s.maskCount = 0;
    s.highestOrder = 4;
    // EscapeEstimate compares these counters with 16, so at the start order 0 gets an escape count
    // of 2 and the longer orders get 1.
    s.initialEscape[0] = 16;
    for (int k = 1; k <= 4; ++k) s.initialEscape[k] = 15;
    s.drop = 2500;
    s.noEscape = 0;
    s.releaseCursor = 0;
    s.hashes[0] = 0;
    s.releases = s.recycled = 0;
    std::int32_t z = 10;
    for (int i = 0; i < kHashSize; ++i) {
      // Multiplies z by 16807 modulo 2147483647, split so that no product overflows 32 signed
      // bits. The first step gives 168070, whose low 14 bits are 4230.
      z = 16807 * (z % 127773) - 2836 * (z / 127773);
      if (z <= 0) z += 2147483647;
      s.scatter[i] = static_cast<std::uint16_t>(z & 0x3FFF);
    }
  }

  // What the model went through, for tests: blocks released for want of
  // free ones, contexts recycled, and the highest order (3 once the drop
  // counter ran out).
  std::uint32_t Releases() const { return state_->releases; }
  std::uint32_t Recycled() const { return state_->recycled; }
  int HighestOrder() const { return state_->highestOrder; }

  // Codes one byte (or kEscape, the end of the data) and updates the model;
  // the result is the byte, or kEscape at the end.
  template <class Coder>
  int Code(Coder& coder, int symbol) {
    State& s = *state_;
    // Hashed once for the symbol, from the bytes before it. hashes[0] stays 0 from Start, so the
    // order 0 context is always in bucket 0.
    for (int k = 1; k <= 4; ++k) s.hashes[k] = Hash(k, s.bytes);
    s.updateCount = 0;
    while (s.maskCount > 0) s.mask[s.maskStack[--s.maskCount]] = false;
    s.searchLength = 5;
    std::uint16_t c = FindNext();
    // Contexts are added for the orders above the longest one found. With order 2 found and
    // highest order 4, lowestNew is 3 and bound 5, so orders 4 and 3 are made; with none found,
    // orders 4 down to 0.
    const int lowestNew = c == kEmpty ? 0 : s.contexts[c].order + 1;
    int bound = s.highestOrder + 1;
    for (;;) {
      if (c == kEmpty) {
        symbol = CodeOrderMinusOne(coder, symbol);
        break;
      }
      // An empty mask means that nothing has escaped yet for this symbol. Each escape masks the
      // characters of its context and goes on to the next shorter one.
      const int result = s.maskCount == 0 ? CodeFirst(coder, c, symbol) : CodeMasked(coder, c, symbol);
      if (result != kEscape) {
        symbol = result;
        MoveToFront(c);
        break;
      }
      c = FindNext();
    }
    // The end changes no counts and creates no context; the pending updates are dropped when the
    // model restarts.
    if (symbol == kEscape) return kEscape;
    const auto ch = static_cast<std::uint8_t>(symbol);
    // The pending updates must be applied before MakeContext, which may recycle a context that
    // they name.
    Update(ch);
    while (bound > lowestNew) MakeContext(--bound, ch);
    // Shifted last, because MakeContext stores and hashes the bytes that preceded the symbol.
    s.bytes[3] = s.bytes[2];
    s.bytes[2] = s.bytes[1];
    s.bytes[1] = s.bytes[0];
    s.bytes[0] = ch;
    return symbol;
  }

 private:
  struct Context {
    std::uint8_t order = 0xFF;
    std::uint8_t bytes[4] = {};
    std::uint16_t hashLink = kEmpty;
    std::uint16_t prev = kEmpty;
    std::uint16_t next = kEmpty;
    std::uint16_t total = 0;
    std::uint8_t charCount = 0;  // characters minus one
    // Characters with a count below 3, the base of the escape estimate.
    std::uint8_t lowCount = 0;
    std::uint8_t refresh = 0;
  };
  struct Block {
    std::uint8_t ch = 0;
    std::uint16_t count = 0;
    std::uint16_t link = kEmpty;
  };
  struct Pending {
    std::uint16_t context;  // bit 15: the context receives a new character
    // The block to count up, or with bit 15 set the last block of the list, behind which the new
    // one is linked.
    std::uint16_t block;
  };
  struct State {
    Context contexts[kContexts];
    Block blocks[kBlocks];
    std::uint16_t heads[kHashSize];
    std::uint16_t scatter[kHashSize];
    std::uint16_t first, last, freeHead, releaseCursor;
    bool mask[256];
    // Lists the mask entries that are set, so clearing them does not touch all 256.
    std::uint8_t maskStack[256];
    int maskCount;
    Pending updates[5];
    int updateCount;
    std::uint16_t hashes[5];
    int searchLength;
    std::uint8_t noEscape;
    std::uint8_t initialEscape[5];
    std::uint8_t highestOrder;
    std::uint16_t drop;
    std::uint8_t bytes[4];
    std::uint32_t releases, recycled;
  };

  std::uint16_t Hash(int order, const std::uint8_t* b) const {
    const std::uint16_t* scatter = state_->scatter;
    std::uint16_t h = 0;
    if (order >= 1) h = scatter[b[0]];
    if (order >= 2) h = scatter[(b[1] + h) & 0x3FFF];
    if (order >= 3) h = scatter[(b[2] + h) & 0x3FFF];
    if (order >= 4) h = scatter[(b[3] + h) & 0x3FFF];
    return h;
  }

  std::uint16_t FindNext() {
    State& s = *state_;
    // Searches from just below the order tried last, so repeated calls walk towards shorter
    // contexts. Different contexts can share a bucket, hence the comparison of order and bytes;
    // the step count bounds the walk along a chain.
    for (int k = s.searchLength - 1; k >= 0; --k) {
      int steps = 0;
      for (std::uint16_t c = s.heads[s.hashes[k]]; c != kEmpty && steps <= kContexts;
           c = s.contexts[c].hashLink, ++steps) {
        const Context& context = s.contexts[c];
        if (context.order == k && std::memcmp(context.bytes, s.bytes, static_cast<std::size_t>(k)) == 0) {
          s.searchLength = k;
          return c;
        }
      }
    }
    return kEmpty;
  }

  std::uint16_t EscapeEstimate(const Context& c, std::uint32_t e) const {
    // A context seen once says little by itself, so the counter of its order decides, raised by
    // escapes and lowered by hits in such contexts.
    if (c.total == 1) return state_->initialEscape[c.order] >= 16 ? 2 : 1;
    if (c.charCount == 255) return 1;
    const std::uint32_t n = c.charCount;
    // Many characters for few counts suggest that more are to come. Counts 1, 1, 1, 3 give e = 3
    // and total 6, so 3 * 8 / 6 = 4; four characters of count 1 give 4 * 8 / 4 = 8, plus 2 is 10.
    if (n != 0 && 2 * (n + 1) >= c.total) {
      e = static_cast<std::uint16_t>(e * 2 * (n + 1) / c.total);
      if (n + 1 == c.total) e = static_cast<std::uint16_t>(e + (n + 1) / 2);
    }
    return e == 0 ? 1 : static_cast<std::uint16_t>(e);
  }

  void MaskContext(std::uint16_t c) {
    State& s = *state_;
    for (std::uint16_t b = c; b != kEmpty; b = s.blocks[b].link) {
      const std::uint8_t ch = s.blocks[b].ch;
      if (!s.mask[ch]) {
        s.mask[ch] = true;
        s.maskStack[s.maskCount++] = ch;
      }
    }
  }
  std::uint16_t LastBlock(std::uint16_t c) const {
    while (state_->blocks[c].link != kEmpty) c = state_->blocks[c].link;
    return c;
  }
  void CountFound(const Context& c) {
    std::uint8_t& counter = state_->initialEscape[c.order];
    if (c.total == 1 && counter != 0) --counter;
  }
  void CountEscaped(const Context& c) {
    std::uint8_t& counter = state_->initialEscape[c.order];
    if (c.total == 1 && counter < 32) ++counter;
  }

  template <class Coder>
  int CodeFirst(Coder& coder, std::uint16_t c, int symbol) {
    State& s = *state_;
    Context& context = s.contexts[c];
    const std::uint16_t esc = EscapeEstimate(context, context.lowCount);
    std::uint16_t tot = context.total;
    int shift = 0;
    // After five symbols in a row without an escape the context weighs double against the escape,
    // and at ten fourfold if its total is at most 4. Total 3 with escape 1 then becomes 12 + 1;
    // threshold 9 shifts back to 2, and 12 gives 3, beyond the counts, which is the escape.
    if (s.noEscape >= 5) {
      shift = tot <= 4 && s.noEscape == 10 ? 2 : 1;
      tot = static_cast<std::uint16_t>(tot << shift);
    }
    const std::uint32_t total = std::uint32_t{tot} + esc;
    std::uint32_t x = 0;
    if constexpr (Coder::kDecoding) x = coder.Threshold(total) >> shift;
    std::uint32_t sum = 0;
    std::uint16_t b = c;
    for (; b != kEmpty; b = s.blocks[b].link) {
      if constexpr (Coder::kDecoding) {
        if (sum + s.blocks[b].count > x) break;
      } else {
        if (s.blocks[b].ch == symbol) break;
      }
      sum += s.blocks[b].count;
    }
    s.updateCount = 1;
    if (b != kEmpty) {
      const std::uint32_t start = sum << shift;
      coder.Take(start, start + (std::uint32_t{s.blocks[b].count} << shift), total);
      CountFound(context);
      s.updates[0] = {c, b};
      if (s.noEscape < 10) ++s.noEscape;
      return s.blocks[b].ch;
    }
    coder.Take(tot, total, total);
    CountEscaped(context);
    MaskContext(c);
    s.updates[0] = {static_cast<std::uint16_t>(c | 0x8000), LastBlock(c)};
    s.noEscape = 0;
    return kEscape;
  }

  template <class Coder>
  int CodeMasked(Coder& coder, std::uint16_t c, int symbol) {
    State& s = *state_;
    Context& context = s.contexts[c];
    // Masked characters cannot be the symbol, or a longer context would have coded it. Leaving
    // them out of the sums gives their share to the others; if none remain, only the escape is
    // left.
    std::uint32_t tot = 0, low = 0;
    for (std::uint16_t b = c; b != kEmpty; b = s.blocks[b].link)
      if (!s.mask[s.blocks[b].ch]) {
        tot += s.blocks[b].count;
        if (s.blocks[b].count < 3) ++low;
      }
    const std::uint16_t esc = EscapeEstimate(context, low);
    const std::uint32_t total = tot + esc;
    std::uint32_t x = 0;
    if constexpr (Coder::kDecoding) x = coder.Threshold(total);
    std::uint32_t sum = 0;
    std::uint16_t b = c;
    for (; b != kEmpty; b = s.blocks[b].link) {
      if (s.mask[s.blocks[b].ch]) continue;
      if constexpr (Coder::kDecoding) {
        if (sum + s.blocks[b].count > x) break;
      } else {
        if (s.blocks[b].ch == symbol) break;
      }
      sum += s.blocks[b].count;
    }
    if (b != kEmpty) {
      coder.Take(sum, sum + s.blocks[b].count, total);
      CountFound(context);
      s.updates[s.updateCount++] = {c, b};
      ++s.noEscape;
      return s.blocks[b].ch;
    }
    coder.Take(tot, total, total);
    CountEscaped(context);
    MaskContext(c);
    s.updates[s.updateCount++] = {static_cast<std::uint16_t>(c | 0x8000), LastBlock(c)};
    return kEscape;
  }

  template <class Coder>
  int CodeOrderMinusOne(Coder& coder, int symbol) {
    State& s = *state_;
    // Every unmasked byte and the end take one unit each. With 3 bytes masked the total is 254: 0
    // to 252 pick a byte in ascending order and 253 is the end.
    const std::uint32_t total = 257 - static_cast<std::uint32_t>(s.maskCount);
    std::uint32_t n = 0;
    if constexpr (Coder::kDecoding) {
      n = coder.Threshold(total);
      symbol = kEscape;
      std::uint32_t below = 0;
      for (int ch = 0; ch < 256; ++ch) {
        if (s.mask[ch]) continue;
        if (below == n) {
          symbol = ch;
          break;
        }
        ++below;
      }
      if (symbol == kEscape && n != below) Damaged("a symbol beyond the last order");
    } else {
      for (int ch = 0; ch < symbol && ch < 256; ++ch)
        if (!s.mask[ch]) ++n;
    }
    coder.Take(n, n + 1, total);
    return symbol;
  }

  void MoveToFront(std::uint16_t c) {
    State& s = *state_;
    if (c == s.first) return;
    Context& context = s.contexts[c];
    // The last context has no valid `next`, so only `last` moves back.
    if (c == s.last) {
      s.last = context.prev;
    } else {
      s.contexts[context.next].prev = context.prev;
      s.contexts[context.prev].next = context.next;
    }
    s.contexts[s.first].prev = c;
    context.next = s.first;
    s.first = c;
  }

  void Update(std::uint8_t ch) {
    State& s = *state_;
    while (s.updateCount > 0) {
      const Pending u = s.updates[--s.updateCount];
      const std::uint16_t c = u.context & 0x7FFF;
      Context& context = s.contexts[c];
      std::uint16_t counted = u.block;
      if ((u.context & 0x8000) != 0) {
        // The context being updated must be named, since it has already left the pending list;
        // losing its last block here would break the link made below.
        if (s.freeHead == kEmpty) ReleaseBlocks(c);
        const std::uint16_t n = s.freeHead;
        s.blocks[u.block].link = n;
        s.freeHead = s.blocks[n].link;
        s.blocks[n] = Block{ch, 1, kEmpty};
        ++context.charCount;
        ++context.lowCount;
        counted = n;
      } else {
        Block& b = s.blocks[u.block];
        b.count = static_cast<std::uint16_t>(b.count + 1);
        if (b.count == 3) --context.lowCount;
      }
      context.total = static_cast<std::uint16_t>(context.total + 1);
      // When the average count is more than twice that of the character just counted, the
      // statistics fit poorly and refresh drops. Total 30 over 5 characters averages 6, above 2 *
      // 2 for a character of count 2.
      if (context.total / (context.charCount + 1) > 2 * s.blocks[counted].count)
        --context.refresh;
      else if (context.refresh < 4)
        ++context.refresh;
      if (context.refresh == 0 || context.total >= kTotalLimit) {
        // Leaves refresh at 1 if it had run out, so the next poor fit halves the counts again.
        // Counts of 1 stay at 1 below, and total and lowCount are rebuilt.
        ++context.refresh;
        context.total = 0;
        context.lowCount = 0;
        for (std::uint16_t b = c; b != kEmpty; b = s.blocks[b].link) {
          Block& block = s.blocks[b];
          if (block.count > 1) {
            block.count >>= 1;
            context.total = static_cast<std::uint16_t>(context.total + block.count);
            if (block.count < 3) ++context.lowCount;
          } else {
            context.total = static_cast<std::uint16_t>(context.total + 1);
            ++context.lowCount;
          }
        }
      }
    }
  }

  bool Busy(std::uint16_t c, std::uint16_t applying) const {
    if (c == applying) return true;
    for (int i = 0; i < state_->updateCount; ++i)
      if ((state_->updates[i].context & 0x7FFF) == c) return true;
    return false;
  }

  void ReleaseBlocks(std::uint16_t applying) {
    State& s = *state_;
    std::uint16_t c = s.releaseCursor;
    for (int steps = 0;; ++steps) {
      if (steps > kContexts) Damaged("no blocks to release");
      // The cursor goes round the contexts and carries on where the last release stopped. A
      // context with a single block has nothing to give.
      c = c + 1 == kContexts ? 0 : static_cast<std::uint16_t>(c + 1);
      if (s.blocks[c].link != kEmpty && !Busy(c, applying)) break;
    }
    s.releaseCursor = c;
    ++s.releases;
    Context& context = s.contexts[c];
    Block& first = s.blocks[c];
    std::uint32_t smallest = 0xFFFF;
    for (std::uint16_t b = c; b != kEmpty; b = s.blocks[b].link)
      smallest = std::min<std::uint32_t>(smallest, s.blocks[b].count);
    // Counts below d go and the others are divided by d, so at least one block comes free: 1, 4, 7
    // gives d = 2 and leaves 2 and 3.
    const std::uint32_t d = smallest + 1;
    // The first block is tied to its context and cannot be freed. It takes over the first
    // surviving character, or the last one if none survives, and the blocks from `second` to r go
    // to the free list.
    if (first.count < d) {
      const std::uint16_t second = first.link;
      std::uint16_t r = second;
      while (s.blocks[r].count < d && s.blocks[r].link != kEmpty) r = s.blocks[r].link;
      const std::uint16_t after = s.blocks[r].link;
      first.ch = s.blocks[r].ch;
      first.count = s.blocks[r].count;
      s.blocks[r].link = s.freeHead;
      s.freeHead = second;
      first.link = after;
      // One character is left; it keeps its count undivided.
      if (after == kEmpty) {
        context.charCount = 0;
        context.total = first.count;
        context.lowCount = context.total < 3 ? 1 : 0;
        return;
      }
    }
    first.count = static_cast<std::uint16_t>(first.count / d);
    context.total = first.count;
    context.lowCount = first.count < 3 ? 1 : 0;
    context.charCount = 0;
    std::uint16_t previous = c;
    for (std::uint16_t b = first.link; b != kEmpty;) {
      Block& block = s.blocks[b];
      const std::uint16_t next = block.link;
      if (block.count < d) {
        s.blocks[previous].link = next;
        block.link = s.freeHead;
        s.freeHead = b;
      } else {
        block.count = static_cast<std::uint16_t>(block.count / d);
        context.total = static_cast<std::uint16_t>(context.total + block.count);
        ++context.charCount;
        if (block.count < 3) ++context.lowCount;
        previous = b;
      }
      b = next;
    }
  }

  void MakeContext(int order, std::uint8_t ch) {
    State& s = *state_;
    // The least recently used context is taken over and moved to the front.
    const std::uint16_t n = s.last;
    Context& context = s.contexts[n];
    s.last = context.prev;
    s.contexts[s.first].prev = n;
    context.next = s.first;
    s.first = n;
    if (context.order != 0xFF) {
      ++s.recycled;
      // Once 2500 contexts of order 4 have been recycled, no more of them are made; those that
      // exist can still be found.
      if (context.order == 4 && --s.drop == 0) s.highestOrder = 3;
      const std::uint16_t h = Hash(context.order, context.bytes);
      // Unlinked by the hash of its old bytes, so this must come before order and bytes are
      // overwritten.
      if (s.heads[h] == n) {
        s.heads[h] = context.hashLink;
      } else {
        std::uint16_t p = s.heads[h];
        for (int steps = 0; p != kEmpty && s.contexts[p].hashLink != n && steps <= kContexts; ++steps)
          p = s.contexts[p].hashLink;
        if (p != kEmpty && s.contexts[p].hashLink == n) s.contexts[p].hashLink = context.hashLink;
      }
      // The extra blocks go back to the free list as one chain; block n itself stays with the
      // context.
      const std::uint16_t second = s.blocks[n].link;
      if (second != kEmpty) {
        s.blocks[LastBlock(second)].link = s.freeHead;
        s.freeHead = second;
      }
    }
    s.blocks[n] = Block{ch, 1, kEmpty};
    context.total = 1;
    context.lowCount = 1;
    context.refresh = 4;
    context.charCount = 0;
    context.order = static_cast<std::uint8_t>(order);
    // All four bytes are stored, though only the first `order` of them are compared and hashed.
    std::memcpy(context.bytes, s.bytes, 4);
    const std::uint16_t h = Hash(order, s.bytes);
    context.hashLink = s.heads[h];
    s.heads[h] = n;
  }

  std::unique_ptr<State> state_;
};

}  // namespace xelha
