/*
 * Compiles a colour pattern, written in a compact wildcard syntax, into a list of elements and
 * searches a UTF-16 text with it, collecting matches and their coloured groups. CheckPattern and
 * FindAll both go through Compile, which parses with CheckSyntax and prepares the start filter, or
 * takes an earlier result from the cache. FindAll lets NextStart pass over hopeless positions and
 * calls MatchAt for the others; a successful attempt leaves its trace in records_, from which
 * CollectGroups reads the groups. Run caches, memos and the step counter are tied to one search,
 * so FindAll resets them before the first attempt.
 */
#include "XEL_ColorPattern.h"

#include <algorithm>
#include <bit>

namespace {

constexpr char16_t kCR = 13;
constexpr char16_t kLF = 10;

// Fixed counts up to this size are tested unit by unit; longer ones go
// through the cached run ends.
constexpr std::int32_t kDirectCount = 8;

// Gives -1 for a unit that is no hex digit, which CheckSyntax turns into the error position.
int HexValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  return -1;
}

// Tabs and other control units count as blanks here, but CR and LF do not, because the line tests
// must stop at them.
bool IsLineBlank(char16_t unit) {
  return unit <= 32 && unit != kCR && unit != kLF;
}

}  // namespace

// Earlier groups are dropped first, so no pointer to the old array survives. A single group lives
// inside the item and saves an allocation; a negative count is taken as 0 and leaves groups null.
void XELRegExpColorItem::SetGroupCount(std::int32_t count) {
  groupArray_.reset();
  groups = nullptr;
  groupCount = std::max(count, 0);
  if (groupCount == 1) {
    inlineGroup = {};
    groups = &inlineGroup;
  } else if (groupCount > 1) {
    groupArray_ = std::make_unique<XELRegExpColorGroup[]>(static_cast<std::size_t>(groupCount));
    groups = groupArray_.get();
  }
}

XELRegExpColor::~XELRegExpColor() {
  ClearMatches();
  FreeBuffers();
}

// The capacity limits each of the four lists of a class separately. A range takes two units, low
// and high, hence the doubled reserve. FreeBuffers comes first because it also empties the cache
// and resets the capacity, which is set again right after it.
void XELRegExpColor::AllocBuffers(std::int32_t capacity) {
  FreeBuffers();
  classCapacity_ = std::max(capacity, 1);
  const auto places = static_cast<std::size_t>(classCapacity_);
  lists_.units.reserve(places);
  lists_.refusedUnits.reserve(places);
  lists_.ranges.reserve(2 * places);
  lists_.refusedRanges.reserve(2 * places);
  buffersAllocated_ = true;
}

void XELRegExpColor::FreeBuffers() {
  cache_.clear();
  cacheWeight_ = 0;
  lists_ = ClassLists{};
  classCapacity_ = 0;
  buffersAllocated_ = false;
}

// A positive fixedBudget_ overrides the formula. Otherwise, for 999 text units and 10 elements,
// the result is 4194304 + 64 * 1000 * 10 = 4834304 steps. The sum is done in 64 bits, so a long
// text cannot overflow it.
std::int64_t XELRegExpColor::StepBudgetFor(std::int32_t textLength) const {
  if (fixedBudget_ > 0) return fixedBudget_;
  // Memoised matching needs a few steps per text unit and element; the
  // budget leaves a wide margin for that and stops only runaway searches.
  const std::int64_t elements = std::clamp<std::int64_t>(static_cast<std::int64_t>(c_.elements.size()), 1, 64);
  return (std::int64_t{1} << 22) + 64 * (static_cast<std::int64_t>(textLength) + 1) * elements;
}

// --- Syntax ------------------------------------------------------------------

XELRegExpColor::Count XELRegExpColor::ParseCount(std::int32_t position) const {
  // Reads an optional count at the position. Without a "{" nothing is consumed and next stays at
  // the position. "{3}" gives n = 3 and m = -1, "{3,}" gives m = -2 for no upper limit, and
  // "{3,5}" gives m = 5; CheckSyntax turns the negative marks into real limits. Spaces are allowed
  // around the numbers.
  Count count;
  count.next = position;
  if (position >= patternLength_ || pattern_[position] != u'{') return count;
  count.present = true;
  std::int32_t q = position + 1;
  auto skipSpaces = [&] {
    while (q < patternLength_ && pattern_[q] == u' ') ++q;
  };
  // Up to three digits; returns how many were read.
  auto readNumber = [&](std::int32_t& value) {
    value = 0;
    std::int32_t digits = 0;
    while (q < patternLength_ && pattern_[q] >= u'0' && pattern_[q] <= u'9') {
      // A fourth digit is reported as 4 without being consumed, so q still points at it. For
      // "{1234}" the error position is therefore that of the "4".
      if (digits == 3) return 4;
      value = value * 10 + (pattern_[q] - u'0');
      ++digits;
      ++q;
    }
    return digits;
  };
  auto fail = [&](std::int32_t at) {
    count.valid = false;
    count.errorAt = at;
    return count;
  };

  skipSpaces();
  const std::int32_t nDigits = readNumber(count.n);
  if (nDigits == 0 || nDigits > 3) return fail(q);
  skipSpaces();
  if (q >= patternLength_) return fail(q);
  if (pattern_[q] == u'}') {
    count.m = -1;
    count.next = q + 1;
    return count;
  }
  if (pattern_[q] != u',') return fail(q);
  ++q;
  skipSpaces();
  const std::int32_t mStart = q;
  const std::int32_t mDigits = readNumber(count.m);
  if (mDigits > 3) return fail(q);
  skipSpaces();
  if (q >= patternLength_ || pattern_[q] != u'}') return fail(q);
  if (mDigits == 0) {
    count.m = -2;
  } else if (count.m < count.n) {
    // An upper limit below the lower one is reported where the upper number begins: in "{5,3}" at
    // the "3".
    return fail(mStart);
  }
  count.next = q + 1;
  return count;
}

// Fills lists_ from the class whose "[" is at the position and returns the position after the "]",
// or -1 with errorAt set. A "~" switches to the refused lists for the rest of the class: "[a-f~c]"
// accepts a to f without c. The previous class in lists_ is overwritten, so the caller must copy
// what it wants to keep.
std::int32_t XELRegExpColor::ParseClass(std::int32_t position, std::int32_t& errorAt) {
  lists_.units.clear();
  lists_.refusedUnits.clear();
  lists_.ranges.clear();
  lists_.refusedRanges.clear();
  const auto capacity = static_cast<std::size_t>(classCapacity_);
  bool refusing = false;
  std::int32_t q = position + 1;
  // One unit of an item: "^" quotes the next unit; "]", "~" and "-" cannot
  // stand for themselves unquoted.
  auto readUnit = [&](char16_t& unit) {
    if (q >= patternLength_) return false;
    char16_t u = pattern_[q];
    if (u == u']' || u == u'~' || u == u'-') return false;
    if (u == u'^') {
      if (++q >= patternLength_) return false;
      u = pattern_[q];
    }
    unit = u;
    ++q;
    return true;
  };
  for (;;) {
    if (q >= patternLength_) {
      errorAt = q;
      return -1;
    }
    const char16_t u = pattern_[q];
    if (u == u']') return q + 1;
    if (u == u'~') {
      refusing = true;
      ++q;
      continue;
    }
    const std::int32_t itemAt = q;
    char16_t low = 0;
    // A "]" never gets here, since the loop handles it first. What fails is an unquoted "-" in
    // front, or a "^" with nothing after it.
    if (!readUnit(low)) {
      errorAt = q;
      return -1;
    }
    if (q < patternLength_ && pattern_[q] == u'-') {
      ++q;
      char16_t high = 0;
      if (!readUnit(high)) {
        errorAt = q;
        return -1;
      }
      std::vector<char16_t>& ranges = refusing ? lists_.refusedRanges : lists_.ranges;
      // The list holds two units per range, so its size is halved before the comparison. The error
      // points at the start of the item that no longer fits.
      if (ranges.size() / 2 >= capacity) {
        errorAt = itemAt;
        return -1;
      }
      // The bounds are sorted, so "9-0" means the same as "0-9" and ListsAccept can rely on low
      // before high.
      ranges.push_back(std::min(low, high));
      ranges.push_back(std::max(low, high));
    } else {
      std::vector<char16_t>& units = refusing ? lists_.refusedUnits : lists_.units;
      if (units.size() >= capacity) {
        errorAt = itemAt;
        return -1;
      }
      units.push_back(low);
    }
  }
}

bool XELRegExpColor::ListsAccept(const ClassLists& lists, char16_t unit) {
  auto inRanges = [unit](const std::vector<char16_t>& ranges) {
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
      if (unit >= ranges[i] && unit <= ranges[i + 1]) return true;
    return false;
  };
  auto inUnits = [unit](const std::vector<char16_t>& units) {
    return std::find(units.begin(), units.end(), unit) != units.end();
  };
  // With no accepted units or ranges, everything is accepted that is not refused: "[~a]" takes all
  // but "a". A unit found in both kinds of list is refused.
  if ((!lists.units.empty() || !lists.ranges.empty()) && !inUnits(lists.units) && !inRanges(lists.ranges)) return false;
  return !inUnits(lists.refusedUnits) && !inRanges(lists.refusedRanges);
}

bool XELRegExpColor::ClassRefuses(char16_t unit) const {
  return !ListsAccept(lists_, unit);
}

bool XELRegExpColor::ElementAccepts(const Element& e, char16_t unit) const {
  if (e.kind == Kind::Literal) return unit == e.literal;
  // Units below 32, such as CR, LF and tab, never match a class, even if its lists name them. A
  // quoted literal can still match them.
  if (unit < 32) return false;
  const CompiledClass& c = c_.classes[static_cast<std::size_t>(e.classIndex)];
  // One bit per unit in four 64-bit words: "a" is 97, so it is bit 33 of word 1. CheckSyntax fills
  // the words from the same lists that the slower test below uses, so both paths agree.
  if (unit < 256) return (c.low[unit >> 6] >> (unit & 63)) & 1;
  return ListsAccept(c.lists, unit);
}

// Translates the pattern from firstUnit into c_.elements and returns -1, or the zero-based
// position of the first error. The list ends with an end element or an error element, so MatchAt
// needs no bounds check on its index. Elements in front of an error are kept, and a search can run
// them until it reaches the error element.
std::int32_t XELRegExpColor::CheckSyntax(std::int32_t firstUnit) {
  c_.elements.clear();
  c_.classes.clear();
  c_.memoSlots = 0;
  c_.groupElements = 0;
  std::uint32_t state = 0;
  std::int32_t i = firstUnit;
  std::int32_t errorAt = -1;
  while (errorAt < 0) {
    Element e;
    e.unit = i;
    if (i >= patternLength_) {
      e.unit = patternLength_;
      c_.elements.push_back(e);
      break;
    }
    const char16_t u = pattern_[i];
    bool takesCount = false;
    switch (u) {
      case u'?':
        e.kind = Kind::AnyUnit;
        takesCount = true;
        ++i;
        break;
      case u'*':
        e.kind = Kind::Star;
        ++i;
        break;
      case u'+':
        e.kind = Kind::Plus;
        ++i;
        break;
      case u' ':
        e.kind = Kind::Blanks;
        while (i < patternLength_ && pattern_[i] == u' ') ++i;
        break;
      case u'!':
        e.kind = Kind::LineStart;
        ++i;
        break;
      case u'@':
        e.kind = Kind::LineEnd;
        ++i;
        break;
      case u'%':
        e.kind = Kind::WordStart;
        ++i;
        break;
      case u'$':
        e.kind = Kind::WordEnd;
        ++i;
        break;
      case u'#':
      case u'&': {
        // A group has a single colour, taken where it opens, so a colour change inside the
        // parentheses is an error.
        if (u == u'#' && (state & kInGroup) != 0) {
          errorAt = i;
          break;
        }
        e.kind = u == u'#' ? Kind::Color : Kind::Attribute;
        const std::int32_t digits = u == u'#' ? 6 : 2;
        // The digits are read from the highest down: "#FF8000" builds the value 0xFF8000. An error
        // points at the first digit that is missing or not hexadecimal, so for "#12G" it is at the
        // "G".
        for (std::int32_t d = 1; d <= digits && errorAt < 0; ++d) {
          const int h = i + d < patternLength_ ? HexValue(pattern_[i + d]) : -1;
          if (h < 0)
            errorAt = i + d;
          else
            e.value = (e.value << 4) | static_cast<std::uint32_t>(h);
        }
        if (errorAt >= 0) break;
        if (e.kind == Kind::Color) state = (state & ~kColorMask) | e.value | kColorSet;
        i += digits + 1;
        break;
      }
      case u'(':
        // A group needs a colour set earlier in the pattern, and groups do not nest. An unclosed
        // group is accepted; CollectGroups then lets it run to the end of the match.
        if ((state & kColorSet) == 0 || (state & kInGroup) != 0) {
          errorAt = i;
          break;
        }
        e.kind = Kind::Open;
        state |= kInGroup;
        ++c_.groupElements;
        ++i;
        break;
      case u')':
        if ((state & kInGroup) == 0) {
          errorAt = i;
          break;
        }
        e.kind = Kind::Close;
        state &= ~kInGroup;
        ++i;
        break;
      case u'[': {
        const std::int32_t next = ParseClass(i, errorAt);
        if (next < 0) break;
        e.kind = Kind::Class;
        e.classIndex = static_cast<std::int32_t>(c_.classes.size());
        CompiledClass& c = c_.classes.emplace_back();
        // A copy is needed because the next ParseClass clears lists_.
        c.lists = lists_;
        for (int unit = 32; unit < 256; ++unit)
          if (ListsAccept(c.lists, static_cast<char16_t>(unit))) c.low[unit >> 6] |= std::uint64_t{1} << (unit & 63);
        takesCount = true;
        i = next;
        break;
      }
      case u'^':
        if (i + 1 >= patternLength_) {
          errorAt = patternLength_;
          break;
        }
        e.kind = Kind::Literal;
        e.literal = pattern_[i + 1];
        takesCount = true;
        i += 2;
        break;
      default:
        e.kind = Kind::Literal;
        e.literal = u;
        takesCount = true;
        ++i;
        break;
    }
    if (errorAt >= 0) break;
    // Counts belong to "?", literals and classes. After any other element a "{" is not read as a
    // count, and the next round takes it as a literal.
    if (takesCount) {
      const Count count = ParseCount(i);
      if (!count.valid) {
        errorAt = count.errorAt;
        break;
      }
      if (count.present) {
        e.countMin = count.n;
        // The marks of ParseCount become limits here: "{3}" gives 3 to 3, "{3,}" gives 3 to
        // kUnlimited.
        e.countMax = count.m == -1 ? count.n : count.m == -2 ? kUnlimited : count.m;
        i = count.next;
      }
    }
    c_.elements.push_back(e);
  }
  if (errorAt >= 0) {
    Element e;
    e.kind = Kind::Error;
    e.unit = errorAt;
    c_.elements.push_back(e);
  }
  // Backtracking points: the rest of the pattern after them is memoised.
  for (std::size_t k = 0; k + 1 < c_.elements.size(); ++k) {
    Element& e = c_.elements[k];
    const bool backtracks = e.kind == Kind::Star || e.kind == Kind::Plus || (e.kind == Kind::AnyUnit && e.Variable());
    // An element directly before the end gets no slot: nothing after it can fail, so MatchAt takes
    // the longest run without trying shorter ones.
    if (backtracks && c_.elements[k + 1].kind != Kind::End) e.memoSlot = c_.memoSlots++;
  }
  return errorAt;
}

// A class counts as much as 16 elements: a pattern with 10 elements and 2 classes weighs 42.
std::int64_t XELRegExpColor::CacheWeight(const Compiled& c) {
  return static_cast<std::int64_t>(c.elements.size()) + 16 * static_cast<std::int64_t>(c.classes.size());
}

// Leaves the compiled form of the pattern in c_. The form held before is parked in the cache under
// its own text, which must happen before compiledText_ is overwritten, since that is the key. A
// compiled form counts only for the class capacity it was made with, because the capacity decides
// whether a class is an error.
void XELRegExpColor::Compile(const XELWideString& pattern) {
  if (!buffersAllocated_) AllocBuffers(kDefaultClassCapacity);
  const std::u16string_view view = pattern.View();
  if (compiled_ && c_.capacity == classCapacity_ && view == compiledText_) return;
  if (compiled_) {
    // Bounded in count and in size: a shared dictionary may hold many long
    // patterns full of classes.
    const std::int64_t weight = CacheWeight(c_);
    if (cache_.size() >= kCacheSize || cacheWeight_ + weight > kCacheWeight) {
      cache_.clear();
      cacheWeight_ = 0;
    }
    // The slot may already hold a form of this text made with another capacity. Its weight is
    // taken off again, so that the total still matches the contents after the swap.
    Compiled& slot = cache_[compiledText_];
    cacheWeight_ += weight - CacheWeight(slot);
    std::swap(c_, slot);
  }
  compiledText_.assign(view);
  // pattern_ points into compiledText_, so it has to be set after the assignment, which may move
  // the storage.
  pattern_ = compiledText_.data();
  patternLength_ = static_cast<std::int32_t>(compiledText_.size());
  compiled_ = true;
  const auto hit = cache_.find(view);
  if (hit != cache_.end() && hit->second.capacity == classCapacity_) {
    // The form moves out of the cache instead of being copied. After the swap c_ is the hit, so
    // its weight is what leaves the total, and the emptied entry goes with it.
    std::swap(c_, hit->second);
    cacheWeight_ -= CacheWeight(c_);
    cache_.erase(hit);
    // The class lists show the pattern's last class, as after a compile.
    if (!c_.classes.empty()) lists_ = c_.classes.back().lists;
    return;
  }
  c_.capacity = classCapacity_;
  c_.errorAt = CheckSyntax(0);
  PrepareStartFilter();
}

// The elements before the first one that consumes text either pass or fail
// with kNoMatch at the attempt's own position (they never stop a search), so
// a position where one of them or the first consuming element must fail can
// be passed over without an attempt: a failed attempt only moves on by one.
void XELRegExpColor::PrepareStartFilter() {
  c_.startTest = StartTest::None;
  c_.startsAtWord = false;
  std::size_t f = 0;
  for (; f < c_.elements.size(); ++f) {
    const Kind k = c_.elements[f].kind;
    if (k == Kind::WordStart) c_.startsAtWord = true;
    if (k != Kind::Color && k != Kind::Open && k != Kind::Close && k != Kind::WordStart && k != Kind::WordEnd &&
        k != Kind::LineStart && k != Kind::LineEnd && k != Kind::Attribute)
      break;
  }
  // The index of the first element that is not a pure test or mark. NextStart reads it. Elements
  // that can match nothing, such as "*" or a count starting at 0, get no unit test, since any
  // position could succeed with them.
  c_.startElement = static_cast<std::int32_t>(f);
  if (f >= c_.elements.size()) return;
  const Element& e = c_.elements[f];
  if ((e.kind == Kind::Literal || e.kind == Kind::Class) && e.countMin >= 1)
    c_.startTest = StartTest::Unit;
  else if ((e.kind == Kind::AnyUnit && e.countMin >= 1) || e.kind == Kind::Plus)
    c_.startTest = StartTest::NonBlank;
  else if (e.kind == Kind::Blanks)
    c_.startTest = StartTest::Blank;
}

// Returns the first position from i on that is worth an attempt, or the text length when there is
// none. With startsAtWord set, a candidate must also be at the text start or follow a blank.
std::int32_t XELRegExpColor::NextStart(std::int32_t i) const {
  const Element& e = c_.elements[static_cast<std::size_t>(c_.startElement)];
  const char16_t* t = text_;
  const bool word = c_.startsAtWord;
  auto atWord = [t, word](std::int32_t p) { return !word || p == 0 || t[p - 1] <= 32; };
  std::int32_t end = textLength_;
  if (c_.startTest == StartTest::Unit) {
    // A class or literal that needs more text than is left must be tried:
    // that attempt may stop the search.
    end = static_cast<std::int32_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(textLength_) - e.countMin + 1));
    if (e.kind == Kind::Literal) {
      const char16_t unit = e.literal;
      for (; i < end; ++i)
        if (t[i] == unit && atWord(i)) return i;
    } else {
      for (; i < end; ++i)
        if (ElementAccepts(e, t[i]) && atWord(i)) return i;
    }
    return std::min(i, textLength_);
  }
  switch (c_.startTest) {
    case StartTest::NonBlank:
      for (; i < end; ++i)
        if (t[i] > 32 && atWord(i)) return i;
      break;
    case StartTest::Blank:
      for (; i < end; ++i)
        if (t[i] <= 32 && atWord(i)) return i;
      break;
    default:
      for (; i < end; ++i)
        if (atWord(i)) return i;
      break;
  }
  return i;
}

// Returns 0 for an empty pattern or a valid one with a group, -1 for a valid one without a group,
// and otherwise the error position plus 1, so that an error at the first unit differs from
// success. result_ keeps the position without the added 1.
std::int32_t XELRegExpColor::CheckPattern(const XELWideString& pattern) {
  ClearMatches();
  if (pattern.IsEmpty()) return 0;
  Compile(pattern);
  if (c_.errorAt >= 0) {
    result_ = c_.errorAt;
    return c_.errorAt + 1;
  }
  return c_.groupElements > 0 ? 0 : -1;
}

// --- Runs and line tests -----------------------------------------------------
// Each keeps the last run it found, so that the attempts of one search, which
// move from left to right, scan every run about once.

// The end of the run of units that pass the test, starting at pos, through
// the cache of the last such run (valid for every position inside it).
template <class Accepts>
std::int32_t XELRegExpColor::RunEnd(RunCache& cache, std::int32_t pos, Accepts accepts) {
  if (pos >= cache.from && pos <= cache.end) return cache.end;
  std::int32_t e = pos;
  while (e < textLength_ && accepts(text_[e])) {
    // The scan has run into the cached run and takes over its end. With 10 to 20 cached and pos 7,
    // only units 7, 8 and 9 are tested.
    if (e == cache.from) {
      e = cache.end;
      break;
    }
    ++e;
    ++steps_;
  }
  cache = {pos, e};
  return e;
}

std::int32_t XELRegExpColor::WordRunEnd(std::int32_t pos) {
  return RunEnd(wordRun_, pos, [](char16_t u) { return u > 32; });
}

std::int32_t XELRegExpColor::BlankRunEnd(std::int32_t pos) {
  return RunEnd(blankRun_, pos, [](char16_t u) { return u <= 32; });
}

std::int32_t XELRegExpColor::ElementRunEnd(std::int32_t index, std::int32_t pos) {
  const Element& el = c_.elements[static_cast<std::size_t>(index)];
  // The cache is kept per element, because a run found with one element's test means nothing for
  // another.
  return RunEnd(runCaches_[static_cast<std::size_t>(index)], pos, [&](char16_t u) { return ElementAccepts(el, u); });
}

// lineStart_: the units strictly between from and end are blanks other than
// CR and LF; from is where a backward scan stopped (-1 at the text start).
bool XELRegExpColor::AtLineStart(std::int32_t pos) {
  // Scans back over blanks to the text start or the nearest other unit. In CR LF space space "x",
  // position 4 scans back to the LF at 1 and is a line start, although it is indented.
  std::int32_t q = pos - 1;
  while (q >= 0 && IsLineBlank(text_[q])) {
    if (q > lineStart_.from && q < lineStart_.end) {
      q = lineStart_.from;
      break;
    }
    --q;
    ++steps_;
  }
  lineStart_ = {q, pos};
  return q < 0 || text_[q] == kCR || text_[q] == kLF;
}

// lineEnd_: the units in [from, end) are blanks other than CR and LF; end is
// where a forward scan stopped (the text length at the end).
bool XELRegExpColor::AtLineEnd(std::int32_t pos) {
  // The forward counterpart of AtLineStart: blanks before the line break or the text end are
  // ignored.
  std::int32_t q = pos;
  while (q < textLength_ && IsLineBlank(text_[q])) {
    if (q >= lineEnd_.from && q < lineEnd_.end) {
      q = lineEnd_.end;
      break;
    }
    ++q;
    ++steps_;
  }
  lineEnd_ = {pos, q};
  return q >= textLength_ || text_[q] == kCR || text_[q] == kLF;
}

// --- Memo of failed continuations -------------------------------------------

XELRegExpColor::Memo& XELRegExpColor::MemoOf(std::int32_t slot) {
  Memo& memo = memos_[static_cast<std::size_t>(slot)];
  if (memo.generation != generation_) {
    // Beyond the memory limit of a search a backtracking point keeps only its
    // interval: still exact, and the step budget bounds the extra work.
    const auto words = (static_cast<std::int64_t>(textLength_) + 1 + 63) / 64;
    if (words <= memoWordsLeft_) {
      memo.bits.assign(static_cast<std::size_t>(words), 0);
      memoWordsLeft_ -= words;
    } else {
      memo.bits.clear();
    }
    memo.generation = generation_;
    // From above to is the empty interval, so no position counts as failed yet.
    memo.failFrom = 1;
    memo.failTo = 0;
  }
  return memo;
}

// Records that the pattern after this backtracking point fails at pos. The position alone is
// enough as key, because the state carries colour and group marks that no element tests.
void XELRegExpColor::MarkFailed(std::int32_t slot, std::int32_t pos) {
  Memo& memo = MemoOf(slot);
  if (!memo.bits.empty()) memo.bits[static_cast<std::size_t>(pos) >> 6] |= std::uint64_t{1} << (pos & 63);
}

void XELRegExpColor::NoteFailedRun(std::int32_t slot, std::int32_t from, std::int32_t to) {
  if (from > to) return;
  Memo& memo = MemoOf(slot);
  // Overlapping or adjacent runs are joined: 5..9 and 10..12 become 5..12. A separate run replaces
  // the old one. Forgetting a failure costs only repeated steps, whereas a wrongly noted position
  // would lose matches, so the caller must pass a range in which every position has failed.
  if (memo.failFrom <= memo.failTo && from <= memo.failTo + 1 && to + 1 >= memo.failFrom) {
    memo.failFrom = std::min(memo.failFrom, from);
    memo.failTo = std::max(memo.failTo, to);
  } else {
    memo.failFrom = from;
    memo.failTo = to;
  }
}

// Returns the highest position from hi down to lo not known to fail, or lo - 1 when there is none.
// Going from high to low makes the longest run win.
std::int32_t XELRegExpColor::NextCandidate(std::int32_t slot, std::int32_t lo, std::int32_t hi) {
  const Memo& memo = MemoOf(slot);
  std::int32_t c = hi;
  while (c >= lo) {
    ++steps_;
    if (c >= memo.failFrom && c <= memo.failTo) {
      c = memo.failFrom - 1;
      continue;
    }
    if (memo.bits.empty()) return c;
    const int bit = c & 63;
    // Masks the bits above c. Bit 63 is handled apart, because a shift by 64 is undefined.
    const std::uint64_t below = bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (bit + 1)) - 1;
    const std::uint64_t open = ~memo.bits[static_cast<std::size_t>(c) >> 6] & below;
    if (open != 0) {
      // The highest open bit is the next candidate. For c = 70 the mask covers bits 0 to 6 of word
      // 1; if bits 6 and 5 have failed, bit 4 is the highest open one and the candidate is 68.
      const std::int32_t candidate = (c & ~63) + (63 - std::countl_zero(open));
      return candidate >= lo ? candidate : lo - 1;
    }
    c = (c & ~63) - 1;
  }
  return lo - 1;
}

// --- Matching ----------------------------------------------------------------

std::int32_t XELRegExpColor::MatchElement(const Element& e, std::int32_t pos, std::int32_t& b, std::uint32_t& state) {
  // Elements that only test or mark consume nothing and leave b here, so the next element starts
  // at the same position.
  b = pos;
  switch (e.kind) {
    case Kind::AnyUnit:  // a fixed count; variable ones backtrack in MatchAt
      if (WordRunEnd(pos) - static_cast<std::int64_t>(pos) < e.countMin) return kNoMatch;
      b = pos + e.countMin;
      return kMatch;
    case Kind::Blanks:
      if (pos >= textLength_) return kTextEnded;
      if (text_[pos] > 32) return kNoMatch;
      b = BlankRunEnd(pos);
      return kMatch;
    case Kind::LineStart:
      return AtLineStart(pos) ? kMatch : kNoMatch;
    case Kind::LineEnd:
      return AtLineEnd(pos) ? kMatch : kNoMatch;
    case Kind::WordStart:
      return pos == 0 || text_[pos - 1] <= 32 ? kMatch : kNoMatch;
    case Kind::WordEnd:
      return pos >= textLength_ || text_[pos] <= 32 ? kMatch : kNoMatch;
    case Kind::Color:
      state = (state & ~kColorMask) | e.value | kColorSet;
      return kMatch;
    case Kind::Attribute:
      // Without attributes, a pattern with "&" cannot match. Otherwise one bit in common with the
      // mask is enough.
      if (attributes_ == nullptr || pos >= textLength_) return kNoMatch;
      return (attributes_[pos] & e.value) != 0 ? kMatch : kNoMatch;
    case Kind::Open:
      state |= kInGroup | kOpensGroup;
      return kMatch;
    case Kind::Close:
      state &= ~kInGroup;
      return kMatch;
    case Kind::Class:
    case Kind::Literal: {
      const std::int32_t n = e.countMin;
      // Too little text is left for the lowest count. Later positions have even less, so this code
      // can end the whole search and not just the attempt.
      if (static_cast<std::int64_t>(pos) + n > textLength_) return kTextEnded;
      // The index comes from the address, so e must refer to an element inside c_.elements, not to
      // a copy.
      const auto index = static_cast<std::int32_t>(&e - c_.elements.data());
      if (!e.Variable() && n <= kDirectCount) {
        for (std::int32_t j = 0; j < n; ++j) {
          ++steps_;
          if (!ElementAccepts(e, text_[pos + j])) return kNoMatch;
        }
        b = pos + n;
        return kMatch;
      }
      const std::int32_t runEnd = ElementRunEnd(index, pos);
      if (runEnd - pos < n) return kNoMatch;
      // A variable count takes as much as it can and never gives units back: "a{2,4}" on six "a"
      // takes 4. For the same reason "a{1,3}a" does not match "aaa": the first element takes all
      // three and the second finds no text.
      b = e.Variable() && e.countMax != kUnlimited
              ? static_cast<std::int32_t>(std::min<std::int64_t>(runEnd, static_cast<std::int64_t>(pos) + e.countMax))
          : e.Variable() ? runEnd
                         : pos + n;
      return kMatch;
    }
    case Kind::Star:
    case Kind::Plus:
    case Kind::End:
    case Kind::Error:
      break;
  }
  return kNoMatch;
}

// One attempt from the first element at the position, backtracking through
// an explicit stack of frames (no recursion, so a long pattern cannot exhaust
// the call stack). Each frame tries the rest of the pattern at c = k, k - 1,
// ... lo; a continuation that fails is remembered for the whole search.
std::int32_t XELRegExpColor::MatchAt(std::int32_t position) {
  frames_.clear();
  std::uint32_t state = state_;
  std::int32_t pos = position;
  std::size_t index = 0;
  for (;;) {
    // steps_ runs on over all attempts of a search and also includes units scanned by the run and
    // line tests, so the budget covers the search as a whole.
    if (++steps_ > budget_) {
      exhausted_ = true;
      return kBudgetExhausted;
    }
    const Element& e = c_.elements[index];
    std::int32_t code = kMatch;
    std::int32_t b = pos;
    bool pushed = false;
    switch (e.kind) {
      case Kind::End:
        records_[index] = {pos, state};
        // Elements with a frame get their records here, when their final choice is known. The
        // longer runs each frame tried before, c + 1 to k, have all failed and are noted for later
        // attempts.
        for (const Frame& f : frames_) {
          records_[static_cast<std::size_t>(f.element)] = {f.pos, f.state};
          NoteFailedRun(c_.elements[static_cast<std::size_t>(f.element)].memoSlot, f.c + 1, f.k);
        }
        frames_.clear();
        return kMatch;
      case Kind::Error:
        // Unlike running out of text, an error ends the search even while frames are open. FindAll
        // adds 1 to this position.
        result_ = e.unit;
        return kPatternError;
      case Kind::Star:
      case Kind::Plus:
      case Kind::AnyUnit: {
        if (e.kind == Kind::AnyUnit && !e.Variable()) {
          code = MatchElement(e, pos, b, state);
          break;
        }
        std::int32_t lo = pos;
        std::int32_t k = pos;
        if (e.kind == Kind::Plus) {
          if (pos >= textLength_)
            code = kTextEnded;
          else if (text_[pos] <= 32)
            code = kNoMatch;
          else
            lo = pos + 1;
        } else if (e.kind == Kind::AnyUnit) {
          if (WordRunEnd(pos) - static_cast<std::int64_t>(pos) < e.countMin)
            code = kNoMatch;
          else
            lo = pos + e.countMin;
        }
        if (code != kMatch) break;
        k = WordRunEnd(pos);
        // lo already contains the lowest count, so only the difference is added. For "?{2,4}" at
        // 10 in a word ending at 20, lo is 12 and k is 14, which gives the candidates 14, 13 and
        // 12.
        if (e.kind == Kind::AnyUnit && e.countMax != kUnlimited)
          k = static_cast<std::int32_t>(
              std::min<std::int64_t>(k, static_cast<std::int64_t>(lo) + (e.countMax - e.countMin)));
        if (e.memoSlot < 0) {
          b = k;  // nothing follows: the longest run
          break;
        }
        // The current candidate starts at k + 1, one beyond the range, so that the common step
        // below, which searches from c - 1, begins with k.
        frames_.push_back({static_cast<std::int32_t>(index), pos, state, k + 1, lo, k});
        pushed = true;
        break;
      }
      default:
        code = MatchElement(e, pos, b, state);
        break;
    }
    if (!pushed && code == kMatch) {
      // The record is written before kOpensGroup is cleared, so the flag shows up only in the
      // record of the opening element. CollectGroups finds the groups by it.
      records_[index] = {pos, state};
      state &= ~kOpensGroup;
      pos = b;
      ++index;
      continue;
    }
    // The evaluation running in the top frame failed (or a frame was just
    // pushed): move the top frame to its next candidate, popping exhausted
    // frames, whose own evaluation then counts as failed.
    bool fresh = pushed;
    bool resumed = false;
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const std::int32_t slot = c_.elements[static_cast<std::size_t>(f.element)].memoSlot;
      // A frame just pushed has tried nothing yet, and its k + 1 must not be marked as failed.
      if (!fresh) MarkFailed(slot, f.c);
      fresh = false;
      const std::int32_t c = NextCandidate(slot, f.lo, f.c - 1);
      if (c >= f.lo) {
        f.c = c;
        state = f.state;
        pos = c;
        index = static_cast<std::size_t>(f.element) + 1;
        resumed = true;
        break;
      }
      // All of lo to k has failed. Popping the frame makes the element itself fail, so the loop
      // goes on with the frame below, whose candidate led here.
      NoteFailedRun(slot, f.lo, f.k);
      frames_.pop_back();
      code = kNoMatch;
    }
    // If no frame was open, the element's own code is returned, for example kTextEnded. After a
    // pop it is kNoMatch: running out of text behind one candidate does not rule out a match from
    // a later start.
    if (!resumed) return code;
  }
}

// Must run right after a successful MatchAt, since the next attempt overwrites records_. The last
// record is that of the end element and holds the end of the match.
void XELRegExpColor::CollectGroups(XELRegExpColorItem& item) const {
  const std::size_t last = c_.elements.size() - 1;
  item.SetGroupCount(c_.groupElements);
  std::int32_t g = 0;
  for (std::size_t j = 0; j < last && g < c_.groupElements; ++j) {
    const Record& open = records_[j];
    if ((open.state & kOpensGroup) == 0) continue;
    // Goes on to the first record outside the group. A closing element clears kInGroup before it
    // is recorded, so its own position is the group's end, not part of the group.
    std::size_t l = j + 1;
    while (l < last && (records_[l].state & (kInGroup | kOpensGroup)) == kInGroup) ++l;
    XELRegExpColorGroup& group = item.groups[g++];
    group.start = open.pos;
    group.end = records_[l].pos;
    group.color = (open.state & kColorSet) != 0 ? static_cast<std::int32_t>(open.state & kColorMask) : -1;
  }
}

// Returns 0 when the search ran to its end, 1 when it stopped for lack of text or steps, and the
// error position plus 1 for a pattern error. Matches found before the stop stay in Matches. Null
// or empty input gives 0 and no matches.
std::int32_t XELRegExpColor::FindAll(const XELWideString& pattern, const char16_t* text, std::int32_t textLength,
                                     const std::uint8_t* attributes, std::int32_t mode) {
  ClearMatches();
  result_ = 0;
  steps_ = 0;
  exhausted_ = false;
  if (pattern.IsEmpty() || text == nullptr || textLength <= 0) return 0;
  Compile(pattern);
  text_ = text;
  textLength_ = textLength;
  attributes_ = attributes;
  ++generation_;  // memos of earlier searches become stale
  memos_.resize(static_cast<std::size_t>(c_.memoSlots));
  // Runs and line scans hold positions in one text and would give wrong ends in another, so they
  // start empty for each search.
  runCaches_.assign(c_.elements.size(), RunCache{});
  wordRun_ = blankRun_ = lineStart_ = lineEnd_ = RunCache{};
  records_.assign(c_.elements.size(), Record{});
  budget_ = StepBudgetFor(textLength);
  memoWordsLeft_ = memoLimit_ > 0 ? memoLimit_ / 8 : kDefaultMemoBytes / 8;

  const bool filtered = c_.startTest != StartTest::None || c_.startsAtWord;
  std::int32_t i = 0;
  while (i < textLength) {
    if (filtered) {
      const std::int32_t next = NextStart(i);
      // Positions passed over count as steps too, so that filtering is not free of the budget.
      steps_ += next - i;
      i = next;
      if (i >= textLength) break;
    }
    state_ = 0;
    const std::int32_t r = MatchAt(i);
    if (r == kBudgetExhausted) {
      result_ = 1;
      break;
    }
    if (r == kTextEnded || r == kPatternError) {
      ++result_;
      break;
    }
    if (r == kNoMatch) {
      ++i;
      continue;
    }
    const std::int32_t s = records_.front().pos;
    const std::int32_t e = records_.back().pos;
    // Moves on by at least one unit even after an empty match, which is not added to Matches;
    // without this the loop would not end.
    ++i;
    if (s < e) {
      XELRegExpColorItem& item = Matches.Append();
      item.start = s;
      item.end = e;
      i = e;
      if ((mode & kModeGroups) != 0) CollectGroups(item);
    }
    // The low two bits choose where the next attempt starts; the group flag was tested separately
    // above. After a match from 4 to 9, kModeAfterMatch goes on at 9, kModeOverlap at 5, and
    // kModeNextWord at the start of the next word after 9.
    switch (mode & 3) {
      case kModeFirst:
        i = textLength;
        break;
      case kModeAfterMatch:
        break;
      case kModeNextWord:
        while (i < textLength && text[i] > 32) ++i;
        while (i < textLength && text[i] <= 32) ++i;
        break;
      case kModeOverlap:
        i = s + 1;
        break;
    }
  }
  // Text and attributes belong to the caller and may be gone after the return, so no pointer to
  // them is kept.
  text_ = nullptr;
  textLength_ = 0;
  attributes_ = nullptr;
  return result_;
}
