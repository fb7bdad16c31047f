// The colour pattern matcher XELRegExpColor: checks the masks of the
// colourising dictionaries and finds their matches in a text, with the ranges
// to colour and their colours.
//
// The pattern language works on UTF-16 units; a blank is any unit of 32 or
// below and a word is a maximal run of units above 32. Elements, left to right:
//   ?        one unit above 32 (takes a count)
//   * +      a run of 0 / 1 or more units above 32, within the current word
//   spaces   a run of 1 or more blanks in the text
//   ! @      only blanks back to the line start / on to the line end
//   % $      start / end of a word
//   #RRGGBB  sets the colour of the groups that follow (not inside a group)
//   &HH      the unit's attribute byte shares a bit with HH
//   ( )      open / close the coloured group (needs a colour; no nesting)
//   [...]    a character class: items, ranges a-z, "~" refuses what follows,
//            "^" quotes; takes a count
//   ^x, x    that unit literally; takes a count
// Counts: {n}, {n,m}, {n,} (n 1-3 digits, m 0-3 digits, spaces around them).
// "?", "*" and "+" give units back when the rest of the pattern fails; a
// class or a literal with a variable count takes what it can and keeps it.
//
// Backtracking over long words is exponential when done naively. The matcher
// remembers, for every point where it can backtrack, which text positions the
// rest of the pattern is already known to fail at (the outcome depends only
// on the position and the pattern unit, because the state word at a pattern
// unit is fixed by the pattern before it), so each such pair is tried once per
// search. A step budget per search stops whatever is left of pathological
// work; below the budget every result is the one of plain backtracking.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/XELListItem.h"
#include "core/XELWideString.h"

// One coloured group of a match: [start, end) in the text and the colour as
// written after "#" (0xRRGGBB), -1 when the group has none.
struct XELRegExpColorGroup {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::int32_t color = -1;
};

// One match of a search, [start, end) in the text, with its groups (only when
// the search asked for them).
class XELRegExpColorItem : public XELOwnedItem<XELRegExpColorItem> {
 public:
  ~XELRegExpColorItem() { Detach(); }

  std::int32_t start = 0;
  std::int32_t end = 0;
  std::int32_t groupCount = 0;
  // groupCount records: the inline slot for one group, a separate array for more.
  XELRegExpColorGroup* groups = nullptr;
  XELRegExpColorGroup inlineGroup;

  // Makes room for count groups (count 0 frees them).
  void SetGroupCount(std::int32_t count);

 private:
  std::unique_ptr<XELRegExpColorGroup[]> groupArray_;
};

class XELRegExpColor {
 public:
  // The state word kept while a pattern is walked.
  static constexpr std::uint32_t kColorMask = 0x00FFFFFFu;
  static constexpr std::uint32_t kInGroup = 1u << 24;
  static constexpr std::uint32_t kColorSet = 1u << 25;
  static constexpr std::uint32_t kOpensGroup = 1u << 26;

  // Results of one match attempt.
  static constexpr std::int32_t kMatch = 0;
  static constexpr std::int32_t kNoMatch = 1;
  static constexpr std::int32_t kTextEnded = 2;
  static constexpr std::int32_t kPatternError = 3;

  // Search modes: the low two bits say where the search goes on after a
  // match; kModeGroups asks for the group records.
  static constexpr std::int32_t kModeFirst = 0;
  static constexpr std::int32_t kModeAfterMatch = 1;
  static constexpr std::int32_t kModeNextWord = 2;
  static constexpr std::int32_t kModeOverlap = 3;
  static constexpr std::int32_t kModeGroups = 4;

  static constexpr std::int32_t kDefaultClassCapacity = 128;

  XELRegExpColor() = default;
  ~XELRegExpColor();
  XELRegExpColor(const XELRegExpColor&) = delete;
  XELRegExpColor& operator=(const XELRegExpColor&) = delete;

  // 0: valid with at least one group (also the empty pattern); -1: valid
  // without a group; otherwise 1 + the position of the first error. Clears
  // the matches.
  std::int32_t CheckPattern(const XELWideString& pattern);

  // Clears the matches, then appends one per match in text order. 0 when the
  // search ran to its end; 1 + the position of a pattern error met during the
  // search; 1 when an attempt needed more text than was left (or the step
  // budget ran out) and the search stopped there. attributes: one style byte
  // per text unit, or null.
  std::int32_t FindAll(const XELWideString& pattern, const char16_t* text, std::int32_t textLength,
                       const std::uint8_t* attributes, std::int32_t mode);

  // True when the class parsed last does not accept the unit (units below 32
  // are refused by the callers).
  bool ClassRefuses(char16_t unit) const;

  // The four class lists with max(capacity, 1) places each.
  void AllocBuffers(std::int32_t capacity);
  void FreeBuffers();
  void ClearMatches() { Matches.Clear(); }

  // The matches of the last search.
  XELOwnedList<XELRegExpColorItem> Matches;

  // The result value: the position of a pattern error, as the last search or
  // check left it.
  std::int32_t Result() const { return result_; }
  // Work done by the last search, in steps (element tests, units scanned,
  // positions tried), and whether it reached the budget.
  std::int64_t Steps() const { return steps_; }
  bool BudgetExhausted() const { return exhausted_; }
  // The budget of the next searches; 0 restores the automatic one, which
  // grows with the text and the pattern.
  void SetStepBudget(std::int64_t steps) { fixedBudget_ = steps; }
  std::int64_t StepBudgetFor(std::int32_t textLength) const;
  // The memory one search may give to remembering failed continuations;
  // 0 restores the default.
  void SetMemoLimit(std::int64_t bytes) { memoLimit_ = bytes; }
  static constexpr std::int64_t kDefaultMemoBytes = std::int64_t{32} << 20;

 private:
  enum class Kind : std::uint8_t {
    AnyUnit,    // ?
    Star,       // *
    Plus,       // +
    Blanks,     // one or more spaces
    LineStart,  // !
    LineEnd,    // @
    WordStart,  // %
    WordEnd,    // $
    Color,      // #RRGGBB
    Attribute,  // &HH
    Open,       // (
    Close,      // )
    Class,      // [...]
    Literal,    // ^x or x
    End,        // the end of the pattern
    Error       // the first invalid element; unit is the error position
  };
  static constexpr std::int32_t kUnlimited = 0x7FFFFFFF;
  static constexpr std::int32_t kBudgetExhausted = 4;

  struct Element {
    Kind kind = Kind::End;
    std::int32_t unit = 0;  // first pattern unit
    std::int32_t countMin = 1;
    std::int32_t countMax = 1;  // kUnlimited for {n,}
    char16_t literal = 0;
    std::uint32_t value = 0;  // colour or attribute mask
    std::int32_t classIndex = -1;
    std::int32_t memoSlot = -1;  // backtracking element with more pattern after it
    bool Variable() const { return countMax != countMin; }
  };

  // A class as four item lists (accepted units and ranges, refused units and
  // ranges), with a bit table for the units below 256.
  struct ClassLists {
    std::vector<char16_t> units, refusedUnits;
    std::vector<char16_t> ranges, refusedRanges;  // low, high pairs
  };
  struct CompiledClass {
    ClassLists lists;
    std::array<std::uint64_t, 4> low{};
  };

  enum class StartTest : std::uint8_t { None, Unit, NonBlank, Blank };

  // Everything compiled from one pattern.
  struct Compiled {
    std::int32_t capacity = -1;  // of the class lists it was checked against
    std::vector<Element> elements;
    std::vector<CompiledClass> classes;
    std::int32_t memoSlots = 0;
    std::int32_t groupElements = 0;
    std::int32_t errorAt = -1;
    // The start filter: the first element that consumes text, when only
    // position tests, colours and group marks come before it, and whether
    // one of those is "%".
    StartTest startTest = StartTest::None;
    std::int32_t startElement = 0;
    bool startsAtWord = false;
  };

  // A parsed count: absent (matches once), valid, or an error at errorAt.
  struct Count {
    bool present = false;
    bool valid = true;
    std::int32_t n = 1;
    std::int32_t m = -1;  // -1 {n}, -2 {n,}, else the upper bound
    std::int32_t next = 0;
    std::int32_t errorAt = 0;
  };

  struct Record {
    std::int32_t pos = 0;
    std::uint32_t state = 0;
  };

  // A backtracking point: the element, where it started, the state before it,
  // and the end of the run being tried (from k down to lo).
  struct Frame {
    std::int32_t element;
    std::int32_t pos;
    std::uint32_t state;
    std::int32_t c;
    std::int32_t lo;
    std::int32_t k;
  };

  // What the search knows about the rest of the pattern after one
  // backtracking element: positions where it fails, as bits, and the last
  // run of such positions as an interval.
  struct Memo {
    std::vector<std::uint64_t> bits;
    std::uint64_t generation = 0;
    std::int32_t failFrom = 1;
    std::int32_t failTo = 0;
  };

  // Per-search cache of the run of units an element matches.
  struct RunCache {
    std::int32_t from = -1;
    std::int32_t end = -1;
  };

  // --- Syntax -------------------------------------------------------------
  // Walks the pattern from the unit, building the elements up to the end or
  // the first error; returns the error position or -1.
  std::int32_t CheckSyntax(std::int32_t firstUnit);
  void Compile(const XELWideString& pattern);
  Count ParseCount(std::int32_t position) const;
  // Parses a class whose "[" is at the position into the four lists; the
  // position after "]", or -1 with errorAt set.
  std::int32_t ParseClass(std::int32_t position, std::int32_t& errorAt);
  static bool ListsAccept(const ClassLists& lists, char16_t unit);
  bool ElementAccepts(const Element& e, char16_t unit) const;

  // --- Matching -----------------------------------------------------------
  std::int32_t MatchAt(std::int32_t position);
  // A single element without backtracking: kMatch with the next position in
  // b, kNoMatch or kTextEnded.
  std::int32_t MatchElement(const Element& e, std::int32_t pos, std::int32_t& b, std::uint32_t& state);
  template <class Accepts>
  std::int32_t RunEnd(RunCache& cache, std::int32_t pos, Accepts accepts);
  std::int32_t WordRunEnd(std::int32_t pos);
  std::int32_t BlankRunEnd(std::int32_t pos);
  std::int32_t ElementRunEnd(std::int32_t index, std::int32_t pos);
  bool AtLineStart(std::int32_t pos);
  bool AtLineEnd(std::int32_t pos);
  Memo& MemoOf(std::int32_t slot);
  void MarkFailed(std::int32_t slot, std::int32_t pos);
  // The largest position in [lo, hi] not known to fail, or lo - 1.
  std::int32_t NextCandidate(std::int32_t slot, std::int32_t lo, std::int32_t hi);
  void NoteFailedRun(std::int32_t slot, std::int32_t from, std::int32_t to);
  void CollectGroups(XELRegExpColorItem& item) const;
  // Where the attempts of a search cannot start: the first position from i
  // on where an attempt could do anything but fail with kNoMatch.
  void PrepareStartFilter();
  std::int32_t NextStart(std::int32_t i) const;

  // Borrowed for one call.
  const char16_t* pattern_ = nullptr;
  std::int32_t patternLength_ = 0;
  const char16_t* text_ = nullptr;
  std::int32_t textLength_ = 0;
  const std::uint8_t* attributes_ = nullptr;

  std::uint32_t state_ = 0;
  std::int32_t result_ = 0;

  // The four class lists of the class parsed last.
  std::int32_t classCapacity_ = 0;
  ClassLists lists_;
  bool buffersAllocated_ = false;

  // The compiled pattern. The layout runs every active pattern over each
  // paragraph with one matcher, so compiled forms of other patterns wait in
  // a small cache and are swapped in when their pattern comes again.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
  };
  std::unordered_map<std::u16string, Compiled, TextHash, std::equal_to<>> cache_;
  static constexpr std::size_t kCacheSize = 256;
  // Elements, a class counting as 16, in the whole cache.
  static constexpr std::int64_t kCacheWeight = 1 << 18;
  static std::int64_t CacheWeight(const Compiled& c);
  std::int64_t cacheWeight_ = 0;
  std::u16string compiledText_;
  bool compiled_ = false;
  Compiled c_;

  // Per search.
  std::vector<Record> records_;
  std::vector<Frame> frames_;
  std::vector<Memo> memos_;
  std::vector<RunCache> runCaches_;
  std::uint64_t generation_ = 0;
  RunCache wordRun_, blankRun_, lineStart_, lineEnd_;
  std::int64_t steps_ = 0;
  std::int64_t budget_ = 0;
  std::int64_t fixedBudget_ = 0;
  bool exhausted_ = false;
  std::int64_t memoLimit_ = 0;
  std::int64_t memoWordsLeft_ = 0;
};
