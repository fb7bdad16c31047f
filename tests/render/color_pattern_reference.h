// A plain backtracking matcher of the colour pattern language, written
// straight from its description: the pattern is parsed while it is matched,
// "?", "*" and "+" recurse, and nothing is remembered between attempts. It is
// exponential on long words, so it only serves to check the real matcher on
// small inputs (tests and the fuzz target). Error positions follow the same
// conventions as the real matcher: the unit where the expected unit is
// missing or wrong, the "(", ")" or "#" that is not allowed, the first digit
// of an upper bound below the lower one, the first unit of an item that does
// not fit in its class list.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace color_reference {

// FindAll tries the pattern at successive text positions through MatchAt, which walks the pattern
// element by element and passes elements that may have to give units back to GiveBack, which calls
// MatchAt again for the rest. MatchAt returns 0 for a match, 1 for none here, 2 when the text ran
// out, 3 for a pattern error with its position in error_, and kGiveUp past the step limit. On
// success rec_ tells for each pattern unit where its element began and under which state, and
// FindAll reads the bounds and colour groups from it.
struct Match {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::vector<std::array<std::int32_t, 3>> groups;  // start, end, colour
  bool operator==(const Match&) const = default;
};

// code is 0 after a normal end, 1 when the text ran out inside an element and error_ + 1 for a
// pattern error, so an error at unit 4 gives 5. Matches found earlier in the scan are kept.
struct Result {
  std::int32_t code = 0;
  std::vector<Match> matches;
  bool gaveUp = false;  // the step limit ran out: no verdict
};

class Matcher {
 public:
  explicit Matcher(std::int64_t stepLimit = 2'000'000, std::int32_t capacity = 128)
      : limit_(stepLimit), capacity_(capacity) {}

  // Unless null, attributes needs one byte for each text unit; with null an "&" element never
  // matches. Bits 0 and 1 of mode choose where the scan goes on, and bit 2 asks for the groups.
  Result FindAll(const std::u16string& pattern, const std::u16string& text, const std::uint8_t* attributes, int mode) {
    Result out;
    p_ = pattern;
    t_ = text;
    a_ = attributes;
    steps_ = 0;
    if (p_.empty() || t_.empty()) return out;
    rec_.assign(p_.size() + 1, {0, 0});
    std::int32_t i = 0;
    const auto len = static_cast<std::int32_t>(t_.size());
    std::int32_t result = 0;
    while (i < len) {
      // A failed attempt can leave a colour or an open group behind, which must not reach the next
      // one.
      state_ = 0;
      const int r = MatchAt(i, 0);
      if (r == kGiveUp) {
        out.gaveUp = true;
        return out;
      }
      if (r == 2) {
        result += 1;
        break;
      }
      if (r == 3) {
        result = error_ + 1;
        break;
      }
      if (r == 1) {
        ++i;
        continue;
      }
      const std::int32_t s = rec_[0].first;
      const std::int32_t e = rec_[p_.size()].first;
      // Moves on even after an empty match, which is not stored, so the scan cannot stay in place.
      ++i;
      if (s < e) {
        Match m{s, e, {}};
        if (mode & 4) {
          const auto last = static_cast<std::int32_t>(p_.size());
          for (std::int32_t j = 0; j < last; ++j) {
            // A group starts at its "(" and ends where bit 24 is clear again, at the ")", or at
            // the pattern's end. For "#FF0000(ab)" on "ab", unit 7 is the "(" at position 0 and
            // unit 10 the ")" at position 2, so the group is 0, 2, 0xFF0000.
            if (!(rec_[j].second & (1u << 26))) continue;
            std::int32_t l = j + 1;
            while (l < last && (rec_[l].second & ((1u << 24) | (1u << 26))) == (1u << 24)) ++l;
            const std::uint32_t st = rec_[j].second;
            m.groups.push_back(
                {rec_[j].first, rec_[l].first, (st & (1u << 25)) ? static_cast<std::int32_t>(st & 0xFFFFFF) : -1});
          }
        }
        out.matches.push_back(m);
        i = e;
      }
      // 0 stops after the first successful attempt, even an empty one; 1 goes on at the end of the
      // match, 2 at the next word, and 3 one unit after the start, so matches may overlap.
      const int low = mode & 3;
      if (low == 0) break;
      if (low == 2) {
        while (i < len && t_[i] > 32) ++i;
        while (i < len && t_[i] <= 32) ++i;
      }
      if (low == 3) i = s + 1;
    }
    out.code = result;
    return out;
  }

 private:
  static constexpr int kGiveUp = 99;

  int Hex(std::int32_t at) const {
    if (at >= static_cast<std::int32_t>(p_.size())) return -1;
    const char16_t u = p_[at];
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
  }

  // Reads a count at q: n and m (m -1 for {n}, -2 for {n,}); false with error_.
  bool Count(std::int32_t& q, std::int32_t& n, std::int32_t& m) {
    const auto P = static_cast<std::int32_t>(p_.size());
    n = 1;
    m = -1;
    if (q >= P || p_[q] != '{') return true;
    ++q;
    auto spaces = [&] {
      while (q < P && p_[q] == ' ') ++q;
    };
    auto number = [&](std::int32_t& v) {
      v = 0;
      int d = 0;
      while (q < P && p_[q] >= '0' && p_[q] <= '9') {
        // A fourth digit stops the read with q on it, so that digit becomes the error position.
        if (d == 3) return 4;
        v = v * 10 + (p_[q] - '0');
        ++d;
        ++q;
      }
      return d;
    };
    spaces();
    const int nd = number(n);
    if (nd == 0 || nd > 3) return error_ = q, false;
    spaces();
    if (q < P && p_[q] == '}') {
      ++q;
      return true;
    }
    if (q >= P || p_[q] != ',') return error_ = q, false;
    ++q;
    spaces();
    const std::int32_t ms = q;
    const int md = number(m);
    if (md > 3) return error_ = q, false;
    spaces();
    if (q >= P || p_[q] != '}') return error_ = q, false;
    ++q;
    if (md == 0) {
      m = -2;
    } else if (m < n) {
      return error_ = ms, false;
    }
    return true;
  }

  // Parses the class at q ("[" there) into the lists; false with error_.
  bool Class(std::int32_t& q) {
    const auto P = static_cast<std::int32_t>(p_.size());
    acc_.clear();
    ref_.clear();
    accN_ = refN_ = accR_ = refR_ = 0;
    bool refusing = false;
    ++q;
    auto unit = [&](char16_t& u) {
      if (q >= P || p_[q] == ']' || p_[q] == '~' || p_[q] == '-') return false;
      // "^" takes the next unit as it is, which is how a class can list "]", "~" or "-".
      if (p_[q] == '^' && ++q >= P) return false;
      u = p_[q++];
      return true;
    };
    for (;;) {
      if (q >= P) return error_ = q, false;
      if (p_[q] == ']') {
        ++q;
        return true;
      }
      if (p_[q] == '~') {
        // From here on each item goes to the refused list: "[a-z~q]" takes a to z except q.
        refusing = true;
        ++q;
        continue;
      }
      const std::int32_t at = q;
      char16_t lo = 0;
      char16_t hi = 0;
      if (!unit(lo)) return error_ = q, false;
      bool range = false;
      if (q < P && p_[q] == '-') {
        ++q;
        if (!unit(hi)) return error_ = q, false;
        range = true;
      } else {
        hi = lo;
      }
      // Single units and ranges are counted apart for each list, so by default a list has room for
      // 128 of each.
      int& used = refusing ? (range ? refR_ : refN_) : (range ? accR_ : accN_);
      if (used >= capacity_) return error_ = at, false;
      ++used;
      (refusing ? ref_ : acc_).push_back({std::min(lo, hi), std::max(lo, hi)});
    }
  }

  bool InClass(char16_t u) const {
    // Units below 32, such as tabs and line breaks, match no class, not even "[]", which takes all
    // others.
    if (u < 32) return false;
    auto in = [u](const std::vector<std::pair<char16_t, char16_t>>& l) {
      for (const auto& r : l)
        if (u >= r.first && u <= r.second) return true;
      return false;
    };
    if (!acc_.empty() && !in(acc_)) return false;
    return !in(ref_);
  }

  void Fill(std::int32_t from, std::int32_t to, std::int32_t pos, std::uint32_t state) {
    for (std::int32_t j = from; j < to; ++j) rec_[j] = {pos, state};
  }

  // Tries the rest of the pattern at c = k ... lo; the element occupies
  // pattern units [from, next).
  int GiveBack(std::int32_t pos, std::int32_t from, std::int32_t next, std::int32_t lo, std::int32_t k) {
    const std::uint32_t saved = state_;
    // Longest first: "a*b" on "aab b" has "*" start at 1 with k = 3, fails there on the space and
    // succeeds at c = 2. Results 1 and 2 both lead to a shorter try, and state_ is put back
    // because the failed try may have changed it.
    for (std::int32_t c = k; c >= lo; --c) {
      state_ = saved;
      const int r = MatchAt(c, next);
      if (r == 0) {
        Fill(from, next, pos, saved);
        return 0;
      }
      if (r == 3 || r == kGiveUp) return r;
    }
    return 1;
  }

  int MatchAt(std::int32_t pos, std::int32_t i) {
    const auto P = static_cast<std::int32_t>(p_.size());
    const auto L = static_cast<std::int32_t>(t_.size());
    for (;;) {
      if (++steps_ > limit_) return kGiveUp;
      if (i >= P) {
        rec_[P] = {pos, state_};
        return 0;
      }
      const std::int32_t from = i;
      const char16_t u = p_[i];
      std::int32_t b = pos;
      std::int32_t next = i + 1;
      auto wordEnd = [&](std::int32_t at, std::int64_t limit) {
        while (at < L && at < limit && t_[at] > 32) ++at;
        return at;
      };
      if (u == '?') {
        std::int32_t n, m;
        if (!Count(next, n, m)) return 3;
        // "?" takes word units only, and the end of the text gives 1 here, not 2, so the scan goes
        // on.
        for (std::int32_t j = 0; j < n; ++j)
          if (pos + j >= L || t_[pos + j] <= 32) return 1;
        if (m == -1 || m == n) {
          b = pos + n;
        } else {
          const std::int32_t s = pos + n;
          const std::int32_t k = wordEnd(s, m == -2 ? INT64_MAX : std::int64_t{s} + (m - n));
          return GiveBack(pos, from, next, s, k);
        }
      } else if (u == '*' || u == '+') {
        if (u == '+') {
          if (pos >= L) return 2;
          if (t_[pos] <= 32) return 1;
        }
        const std::int32_t shortest = u == '+' ? pos + 1 : pos;
        const std::int32_t k = wordEnd(shortest, INT64_MAX);
        if (next < P) return GiveBack(pos, from, next, shortest, k);
        b = k;
      } else if (u == ' ') {
        while (next < P && p_[next] == ' ') ++next;
        // A run of spaces in the pattern is one element, which needs at least one text unit of 32
        // or less and takes all that follow in a row.
        if (pos >= L) return 2;
        if (t_[pos] > 32) return 1;
        while (b < L && t_[b] <= 32) ++b;
      } else if (u == '!') {
        // Passes if only blanks lie between here and the start of the line or text; 13 and 10 stop
        // the walk back. Like "@", "%" and "$", it takes no text.
        std::int32_t q = pos - 1;
        while (q >= 0 && t_[q] <= 32 && t_[q] != 13 && t_[q] != 10) --q;
        if (q >= 0 && t_[q] > 32) return 1;
      } else if (u == '@') {
        std::int32_t q = pos;
        while (q < L && t_[q] <= 32 && t_[q] != 13 && t_[q] != 10) ++q;
        if (q < L && t_[q] > 32) return 1;
      } else if (u == '%') {
        if (pos > 0 && t_[pos - 1] > 32) return 1;
      } else if (u == '$') {
        if (pos < L && t_[pos] > 32) return 1;
      } else if (u == '#') {
        if (state_ & (1u << 24)) return error_ = i, 3;
        std::uint32_t v = 0;
        for (int d = 1; d <= 6; ++d) {
          const int h = Hex(i + d);
          if (h < 0) return error_ = i + d, 3;
          v = v * 16 + static_cast<std::uint32_t>(h);
        }
        // Keeps the flags, replaces the colour and sets bit 25, without which "(" is an error.
        state_ = (state_ & ~0xFFFFFFu) | v | (1u << 25);
        next = i + 7;
      } else if (u == '&') {
        std::uint32_t v = 0;
        for (int d = 1; d <= 2; ++d) {
          const int h = Hex(i + d);
          if (h < 0) return error_ = i + d, 3;
          v = v * 16 + static_cast<std::uint32_t>(h);
        }
        next = i + 3;
        // One shared bit is enough: "&0C" passes on an attribute of 0x04. No text is taken.
        if (a_ == nullptr || pos >= L || (a_[pos] & v) == 0) return 1;
      } else if (u == '(') {
        if (!(state_ & (1u << 25)) || (state_ & (1u << 24))) return error_ = i, 3;
        state_ |= (1u << 24) | (1u << 26);
      } else if (u == ')') {
        if (!(state_ & (1u << 24))) return error_ = i, 3;
        state_ &= ~(1u << 24);
      } else {
        // A class or a literal, with a count.
        bool isClass = u == '[';
        char16_t literal = u;
        if (isClass) {
          next = i;
          if (!Class(next)) return 3;
        } else if (u == '^') {
          if (i + 1 >= P) return error_ = P, 3;
          literal = p_[i + 1];
          next = i + 2;
        }
        std::int32_t n, m;
        if (!Count(next, n, m)) return 3;
        auto ok = [&](char16_t c) { return isClass ? InClass(c) : c == literal; };
        if (std::int64_t{pos} + n - 1 >= L && n > 0) return 2;
        for (std::int32_t j = 0; j < n; ++j)
          if (!ok(t_[pos + j])) return 1;
        b = pos + n;
        // Takes as many units as it can and never gives one back, unlike "?": "a{1,3}a" finds
        // nothing in "aaab".
        if (m != -1 && m != n) {
          const std::int64_t limit = m == -2 ? INT64_MAX : std::int64_t{pos} + m;
          while (b < L && b < limit && ok(t_[b])) ++b;
        }
      }
      Fill(from, next, pos, state_);
      // Bit 26 stays only on the unit of the "(", so FindAll sees each group start once.
      state_ &= ~(1u << 26);
      pos = b;
      i = next;
    }
  }

  std::u16string p_, t_;
  const std::uint8_t* a_ = nullptr;
  std::vector<std::pair<std::int32_t, std::uint32_t>> rec_;
  std::vector<std::pair<char16_t, char16_t>> acc_, ref_;
  int accN_ = 0, refN_ = 0, accR_ = 0, refR_ = 0;
  // Bits 0 to 23 hold the colour, bit 24 says that a group is open, bit 25 that a colour was set,
  // and bit 26 that a group starts at this unit.
  std::uint32_t state_ = 0;
  std::int32_t error_ = 0;
  std::int64_t steps_ = 0;
  std::int64_t limit_;
  std::int32_t capacity_;
};

}  // namespace color_reference
