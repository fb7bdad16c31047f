#include "XEL_LibraryDuplicates.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "XELChars.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryGrid.h"
#include "XEL_RowParts.h"

namespace {

std::int32_t Length(std::u16string_view text) {
  return static_cast<std::int32_t>(text.size());
}

std::u16string_view View(const XELWideString& text) {
  return text.View();
}

}  // namespace

bool XELTextsAlike(std::u16string_view a, std::u16string_view b, std::int32_t& grade) {
  const std::int32_t n = XELCommonPrefixLengthNoCase(a.data(), Length(a), b.data(), Length(b));
  grade = n;
  if (n == 0) return false;
  if (n < Length(a) && n < Length(b)) return false;
  std::u16string_view rest =
      Length(a) > n ? a.substr(static_cast<std::size_t>(n)) : b.substr(static_cast<std::size_t>(n));
  for (char16_t unit : rest) {
    if (unit == u' ' || unit == u'-' || unit == u':') continue;
    if (unit >= u'0' && unit <= u'9') return false;
    if (XELToUpper(unit) != XELToLower(unit)) return false;
  }
  return true;
}

void XELLinkDuplicateRows(std::vector<XELLibraryFile*>& rows, std::int32_t i, std::int32_t j) {
  XELLibraryFile& a = *rows[static_cast<std::size_t>(i)];
  XELLibraryFile& b = *rows[static_cast<std::size_t>(j)];
  if (a.workMark) {
    if (b.workMark && i >= j)
      a.duplicateGroup = b.duplicateGroup;
    else
      b.duplicateGroup = a.duplicateGroup;
  } else {
    a.duplicateGroup = b.duplicateGroup;
  }
  a.workMark = true;
  b.workMark = true;
}

std::int32_t XELCompareDuplicateRows(XELDuplicateScan& scan, std::int32_t i, std::int32_t j) {
  const XELLibraryFile& a = *scan.rows[static_cast<std::size_t>(i)];
  const XELLibraryFile& b = *scan.rows[static_cast<std::size_t>(j)];
  std::int32_t grade = 0;
  switch (scan.mode) {
    case kDuplicateSeriesAuthorTitle: {
      if (a.title.IsEmpty()) return 0;
      std::u16string_view sa = View(a.series), sb = View(b.series);
      if (XELCompareNoCase(sa.data(), Length(sa), sb.data(), Length(sb)) != 0) return 0;
      if (XELTextsAlike(View(a.authorDisplay), View(b.authorDisplay), grade) &&
          XELTextsAlike(View(a.title), View(b.title), grade))
        XELLinkDuplicateRows(scan.rows, i, j);
      return grade;
    }
    case kDuplicateTitle:
      if (XELTextsAlike(View(a.title), View(b.title), grade)) XELLinkDuplicateRows(scan.rows, i, j);
      return grade;
    case kDuplicateCustom: {
      std::int32_t local = 3;
      for (std::int32_t column : scan.customColumns) {
        bool freeText = false, unused = false;
        XELWideString va = XELGetColumnValue(a, column, freeText);
        XELWideString vb = XELGetColumnValue(b, column, unused);
        const bool alike = XELTextsAlike(View(va), View(vb), local);
        if (!alike || (freeText && local < 3)) {
          local = 0;
          break;
        }
      }
      if (local > 0) XELLinkDuplicateRows(scan.rows, i, j);
      return 0;
    }
    default:
      return 0;
  }
}

void XELFindDuplicatesLiteral(XELDuplicateScan& scan) {
  const auto count = static_cast<std::int32_t>(scan.rows.size());
  for (std::int32_t i = 0; i < count; ++i) scan.rows[static_cast<std::size_t>(i)]->duplicateGroup = i;
  auto bothDone = [&](std::int32_t i, std::int32_t j) {
    return scan.rows[static_cast<std::size_t>(i)]->workMark && scan.rows[static_cast<std::size_t>(j)]->workMark;
  };
  for (std::int32_t i = 0; i < count; ++i) {
    if (scan.rows[static_cast<std::size_t>(i)]->authorDisplay.IsEmpty()) continue;
    for (std::int32_t j = i - 1; j >= 0; --j) {
      if (bothDone(i, j)) continue;
      if (XELCompareDuplicateRows(scan, i, j) < 3) break;
    }
    for (std::int32_t j = i + 1; j < count; ++j) {
      if (bothDone(i, j)) continue;
      if (XELCompareDuplicateRows(scan, i, j) < 3) break;
    }
  }
}

namespace {

bool Separator(char16_t unit) {
  return unit == u' ' || unit == u'-' || unit == u':';
}

// A unit that may follow the shorter of two alike texts.
bool MayTrail(char16_t unit) {
  if (Separator(unit)) return true;
  if (unit >= u'0' && unit <= u'9') return false;
  return XELToUpper(unit) == XELToLower(unit);
}

// Whether the upper-case form of every unit that may trail may trail too:
// then two alike texts have the same key (below). Checked once over the
// case tables; without it the scan falls back to the pairwise one.
bool KeysAreSound() {
  static const bool sound = [] {
    for (std::uint32_t u = 0; u < 65536; ++u) {
      const auto unit = static_cast<char16_t>(u);
      if (MayTrail(unit) && !MayTrail(XELToUpper(unit))) return false;
    }
    return true;
  }();
  return sound;
}

// Whether the upper-case keys of texts tell what the texts do: upper case
// of upper case changes nothing, and a unit may trail exactly when its upper
// case may. Then two texts' caseless common prefix is their keys' common
// prefix and the keys are alike exactly when the texts are.
bool UpperKeysAreSound() {
  static const bool sound = [] {
    for (std::uint32_t u = 0; u < 65536; ++u) {
      const auto unit = static_cast<char16_t>(u);
      const char16_t upper = XELToUpper(unit);
      if (XELToUpper(upper) != upper || MayTrail(unit) != MayTrail(upper)) return false;
    }
    return true;
  }();
  return sound;
}

// Series texts as numbers, equal without regard to case: equal numbers
// (0 for none). A text is copied only when it is new.
class SeriesIds {
 public:
  std::int32_t Of(std::u16string_view text) {
    if (text.empty()) return 0;
    key_.assign(text);
    for (char16_t& unit : key_) unit = XELToUpper(unit);
    auto found = ids_.find(key_);
    if (found != ids_.end()) return found->second;
    const auto id = static_cast<std::int32_t>(ids_.size()) + 1;
    ids_.emplace(key_, id);
    return id;
  }

 private:
  std::u16string key_;
  std::unordered_map<std::u16string, std::int32_t> ids_;
};

// A hash of the alike key: the upper-case text without the units that may
// trail at its end. One text is alike another only when both have the same
// key, so only when both have the same hash (equal hashes of unequal keys
// only make more candidates, which are then compared).
std::uint64_t AlikeHash(std::u16string_view text) {
  std::size_t length = text.size();
  while (length > 0 && MayTrail(XELToUpper(text[length - 1]))) --length;
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t k = 0; k < length; ++k) {
    hash ^= XELToUpper(text[k]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Two texts share a caseless prefix of 3 or more units exactly when both
// have 3 units and the same first three upper-case units: -1 for shorter texts.
std::int64_t Prefix3(std::u16string_view text) {
  if (text.size() < 3) return -1;
  return static_cast<std::int64_t>(XELToUpper(text[0])) | static_cast<std::int64_t>(XELToUpper(text[1])) << 16 |
         static_cast<std::int64_t>(XELToUpper(text[2])) << 32;
}

// The scan without its quadratic walks, with the same links in the same
// order. In the pairwise scan, a row's walk in one direction goes on over a
// stretch of rows that all share its run key (mode 1: the title's first
// three units; mode 0: the series and the author's first three units): over
// them the grade is 3 or more, so only those that can be alike (the same
// alike key: of the title, or of the author in mode 0) do anything. Those
// candidates are found in the run's rows ordered by key; every other row is
// compared as the pairwise scan compares it, and stretches of rows that the
// pairwise scan skips (both done) are jumped over.
class FastScan {
 public:
  explicit FastScan(XELDuplicateScan& scan) : scan_(scan), count_(static_cast<std::int32_t>(scan.rows.size())) {
    const XELSortedKeys* keys = scan.sortedKeys;
    if (keys != nullptr && keys->RowCount() == scan.rows.size() && UpperKeysAreSound()) {
      authorKey_ = keys->KeyOf(XELSortKey::kPlainAuthor);
      titleKey_ = keys->KeyOf(XELSortKey::kPlainTitle);
      if (authorKey_ >= 0 && titleKey_ >= 0) keys_ = keys;
    }
  }

  // Returns the number of rows with a done mark.
  std::int32_t Run() {
    Prepare();
    for (std::int32_t i = 0; i < count_; ++i) {
      if (authorless_[At(i)] != 0) continue;
      Walk(i, -1);
      Walk(i, +1);
    }
    return static_cast<std::int32_t>(std::count(done_.begin(), done_.end(), std::uint8_t{1}));
  }

 private:
  XELLibraryFile& Row(std::int32_t i) const { return *scan_.rows[static_cast<std::size_t>(i)]; }
  // The texts compared: the sort's upper-case keys when it kept them.
  std::u16string_view Author(std::int32_t i) const {
    return keys_ != nullptr ? keys_->Text(At(i), authorKey_) : Row(i).authorDisplay.View();
  }
  std::u16string_view Title(std::int32_t i) const {
    return keys_ != nullptr ? keys_->Text(At(i), titleKey_) : Row(i).title.View();
  }
  // The done marks of the records, kept in row order: a link sets them in
  // both, and the walks read them here without a trip to the records.
  bool Done(std::int32_t i) const { return done_[At(i)] != 0; }
  static std::size_t At(std::int32_t i) { return static_cast<std::size_t>(i); }
  // The rows are in sort order, so their records and texts lie all over
  // the heap: ask for the record of a row some rows ahead of i, and for the
  // texts of a row whose record has had time to arrive, so that the misses
  // overlap instead of coming one after another.
  void Prefetch(std::size_t i, std::size_t end) const {
    constexpr std::size_t kRecordAhead = 16;
    constexpr std::size_t kTextAhead = 8;
    if (i + kRecordAhead < end) __builtin_prefetch(scan_.rows[i + kRecordAhead], 1);
    if (i + kTextAhead < end) {
      const XELLibraryFile& b = *scan_.rows[i + kTextAhead];
      if (keys_ == nullptr) {
        for (const XELWideString* text : {&b.title, &b.authorDisplay})
          if (text->Data() != nullptr) __builtin_prefetch(text->Data());
      }
      if (b.series.Data() != nullptr) __builtin_prefetch(b.series.Data());
    }
  }
  bool SameRun(std::int32_t a, std::int32_t b) const {
    return prefix_[At(a)] >= 0 && prefix_[At(a)] == prefix_[At(b)] && series_[At(a)] == series_[At(b)];
  }
  // Whether comparing row i with row j stops the walk without a link, as
  // the arrays tell: texts of 3 units or more whose first three differ
  // share fewer than 3 and are not alike; in mode 0 a row without a title,
  // or a neighbour of another series, gives grade 0.
  bool StopsWithoutLink(std::int32_t i, std::int32_t j) const {
    if (scan_.mode == kDuplicateSeriesAuthorTitle && (titleless_[At(i)] != 0 || series_[At(i)] != series_[At(j)]))
      return true;
    return prefix_[At(i)] >= 0 && prefix_[At(j)] >= 0 && prefix_[At(i)] != prefix_[At(j)];
  }

  void Prepare() {
    const auto n = At(count_);
    prefix_.assign(n, -1);
    series_.assign(n, 0);
    hash_.assign(n, 0);
    walks_.assign(n, 0);
    done_.assign(n, 0);
    authorless_.assign(n, 0);
    titleless_.assign(n, 0);
    runStart_.resize(n);
    runEnd_.resize(n);
    keyFrom_.resize(n);
    keyTo_.resize(n);
    back_.resize(n);
    forward_.resize(n);
    order_.resize(n);
    const bool titles = scan_.mode == kDuplicateTitle;
    XELLargeVector<std::uint64_t> seriesHash(titles ? 0 : n);
    // Each row is read once, the parts side by side; every row's group
    // number starts as its own index.
    XELForRowParts(n, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t r = begin; r < end; ++r) {
        Prefetch(r, end);
        const auto i = static_cast<std::int32_t>(r);
        XELLibraryFile& b = Row(i);
        b.duplicateGroup = i;
        const std::u16string_view text = titles ? Title(i) : Author(i);
        prefix_[r] = Prefix3(text);
        // Mode 0 runs keep to one series; a row without a title stops its
        // walks at the first comparison.
        if (!titles) seriesHash[r] = SeriesHash(b.series.View());
        hash_[r] = AlikeHash(text);
        titleless_[r] = Title(i).empty() ? 1 : 0;
        authorless_[r] = Author(i).empty() ? 1 : 0;
        done_[r] = b.workMark ? 1 : 0;
        walks_[r] = prefix_[r] >= 0 && (titles || titleless_[r] == 0) ? 1 : 0;
        back_[r] = forward_[r] = order_[r] = i;
      }
    });
    if (!titles) NumberSeries(seriesHash);
    for (std::int32_t i = 0; i < count_;) {
      std::int32_t end = i;
      while (end + 1 < count_ && SameRun(i, end + 1)) ++end;
      for (std::int32_t r = i; r <= end; ++r) {
        runStart_[At(r)] = i;
        runEnd_[At(r)] = end;
      }
      // The run's rows by key, each key's rows in row order, and where each
      // row's key begins and ends there.
      if (end > i)
        std::sort(order_.begin() + i, order_.begin() + end + 1, [this](std::int32_t a, std::int32_t b) {
          return hash_[At(a)] != hash_[At(b)] ? hash_[At(a)] < hash_[At(b)] : a < b;
        });
      for (std::int32_t from = i; from <= end;) {
        std::int32_t to = from + 1;
        while (to <= end && hash_[At(order_[At(to)])] == hash_[At(order_[At(from)])]) ++to;
        for (std::int32_t k = from; k < to; ++k) {
          keyFrom_[At(order_[At(k)])] = from;
          keyTo_[At(order_[At(k)])] = to;
        }
        from = to;
      }
      i = end + 1;
    }
  }

  // A hash of the upper-case series text; 0 only for no series.
  static std::uint64_t SeriesHash(std::u16string_view text) {
    if (text.empty()) return 0;
    std::uint64_t hash = 1469598103934665603ull;
    for (char16_t unit : text) {
      hash ^= XELToUpper(unit);
      hash *= 1099511628211ull;
    }
    return hash | 1;
  }

  // Equal numbers for series equal without regard to case (0 for none): a
  // row's number is the first row of its series plus one. A series is
  // compared with the first row of its hash only; should two series share
  // a hash, the rows are numbered by their texts instead.
  void NumberSeries(const XELLargeVector<std::uint64_t>& hashes) {
    std::unordered_map<std::uint64_t, std::int32_t> first;
    for (std::int32_t i = 0; i < count_; ++i) {
      const std::uint64_t hash = hashes[At(i)];
      if (hash == 0) continue;
      const auto [at, added] = first.emplace(hash, i);
      if (added) {
        series_[At(i)] = i + 1;
        continue;
      }
      const std::u16string_view a = Row(at->second).series.View(), b = Row(i).series.View();
      if (XELCompareNoCase(a.data(), Length(a), b.data(), Length(b)) != 0) {
        SeriesIds ids;
        for (std::int32_t r = 0; r < count_; ++r) series_[At(r)] = ids.Of(Row(r).series.View());
        return;
      }
      series_[At(i)] = series_[At(at->second)];
    }
  }

  // The nearest row from j on in the direction that is not done (-1 or
  // count_ when none): done marks are never taken back, so the jumps keep.
  std::int32_t NotDone(std::int32_t j, std::int32_t step) {
    XELLargeVector<std::int32_t>& link = step < 0 ? back_ : forward_;
    std::int32_t r = j;
    while (r >= 0 && r < count_ && Done(r)) {
      const std::int32_t next = link[At(r)];
      r = next == r ? r + step : next;
    }
    while (j >= 0 && j < count_ && j != r && Done(j)) {
      const std::int32_t next = link[At(j)];
      link[At(j)] = r;
      j = next == j ? j + step : next;
    }
    return r;
  }

  // XELCompareDuplicateRows on the keys and the series numbers: the same
  // grade and the same link.
  std::int32_t CompareKeys(std::int32_t i, std::int32_t j) {
    std::int32_t grade = 0;
    if (scan_.mode == kDuplicateSeriesAuthorTitle) {
      if (titleless_[At(i)] != 0 || series_[At(i)] != series_[At(j)]) return 0;
      if (!XELTextsAlike(Author(i), Author(j), grade)) return grade;
    }
    if (!XELTextsAlike(Title(i), Title(j), grade)) return grade;
    XELLinkDuplicateRows(scan_.rows, i, j);
    done_[At(i)] = done_[At(j)] = 1;
    return grade;
  }

  // Compares i with j as the pairwise scan does; false when the walk stops.
  bool Step(std::int32_t i, std::int32_t j) {
    if (Done(i) && Done(j)) return true;
    if (keys_ != nullptr) return CompareKeys(i, j) >= 3;
    const std::int32_t grade = XELCompareDuplicateRows(scan_, i, j);
    done_[At(i)] = Row(i).workMark ? 1 : 0;
    done_[At(j)] = Row(j).workMark ? 1 : 0;
    return grade >= 3;
  }

  void Walk(std::int32_t i, std::int32_t step) {
    std::int32_t j = i + step;
    while (j >= 0 && j < count_) {
      if (Done(i) && Done(j)) {
        j = NotDone(j, step);
        continue;
      }
      if (walks_[At(i)] != 0 && SameRun(i, j)) {
        // A stretch of the same run: its candidates in order, then on
        // beyond the stretch.
        // Its rows with i's key: kept for i's own run, searched for in
        // another one (reached by jumping over rows that are done).
        std::pair<const std::int32_t*, const std::int32_t*> byKey;
        if (runStart_[At(j)] == runStart_[At(i)]) {
          byKey = {order_.data() + keyFrom_[At(i)], order_.data() + keyTo_[At(i)]};
        } else {
          byKey = std::equal_range(order_.data() + runStart_[At(j)], order_.data() + runEnd_[At(j)] + 1, hash_[At(i)],
                                   KeyOrder{hash_});
        }
        if (step < 0) {
          auto it = std::upper_bound(byKey.first, byKey.second, j);
          while (it != byKey.first) {
            const std::int32_t c = *--it;
            if (c != i && !Step(i, c)) return;
          }
        } else {
          for (auto it = std::lower_bound(byKey.first, byKey.second, j); it != byKey.second; ++it)
            if (*it != i && !Step(i, *it)) return;
        }
        j = step < 0 ? runStart_[At(j)] - 1 : runEnd_[At(j)] + 1;
        continue;
      }
      if (StopsWithoutLink(i, j) || !Step(i, j)) return;
      j += step;
    }
  }

  // Rows against keys, for the search in a run ordered by key.
  struct KeyOrder {
    const XELLargeVector<std::uint64_t>& hash;
    bool operator()(std::int32_t row, std::uint64_t key) const { return hash[At(row)] < key; }
    bool operator()(std::uint64_t key, std::int32_t row) const { return key < hash[At(row)]; }
  };

  XELDuplicateScan& scan_;
  const std::int32_t count_;
  const XELSortedKeys* keys_ = nullptr;
  std::int32_t authorKey_ = -1, titleKey_ = -1;
  XELLargeVector<std::int64_t> prefix_;
  XELLargeVector<std::int32_t> series_, runStart_, runEnd_, keyFrom_, keyTo_, back_, forward_, order_;
  XELLargeVector<std::uint64_t> hash_;
  XELLargeVector<std::uint8_t> walks_, done_, authorless_, titleless_;
};

}  // namespace

std::int32_t XELFindDuplicates(XELDuplicateScan& scan) {
  if (scan.mode == kDuplicateCustom || !KeysAreSound()) {
    // Mode 2 stops each walk at its first comparison: the pairwise scan
    // is linear there already.
    XELFindDuplicatesLiteral(scan);
    std::int32_t done = 0;
    for (const XELLibraryFile* book : scan.rows) done += book->workMark ? 1 : 0;
    return done;
  }
  return FastScan(scan).Run();
}

std::int32_t XELSelectDuplicates(std::vector<XELLibraryFile*>& rows, XELDuplicateKeep keep, XELLibraryFile** current) {
  const auto count = static_cast<std::int32_t>(rows.size());
  for (XELLibraryFile* book : rows) book->selected = false;
  // Import dates are "yyyy-mm-dd  hh:nn:ss": their text order is their time order.
  auto better = [keep](const XELLibraryFile& candidate, const XELLibraryFile& kept) {
    return keep == XELDuplicateKeep::kEarliestImport ? candidate.importDateText < kept.importDateText
                                                     : candidate.importDateText > kept.importDateText;
  };
  std::int32_t selected = 0;
  for (std::int32_t h = 0; h < count; ++h) {
    if (rows[static_cast<std::size_t>(h)]->duplicateGroup != h) continue;
    auto inRun = [&](std::int32_t r) {
      return r >= 0 && r < count && rows[static_cast<std::size_t>(r)]->duplicateGroup == h;
    };
    std::int32_t first = h, last = h;
    while (inRun(first - 1)) --first;
    while (inRun(last + 1)) ++last;
    if (first == last) continue;
    std::int32_t kept = keep == XELDuplicateKeep::kFirstRow ? first : keep == XELDuplicateKeep::kLastRow ? last : h;
    if (keep == XELDuplicateKeep::kEarliestImport || keep == XELDuplicateKeep::kLatestImport) {
      for (std::int32_t r = h - 1; r >= first; --r)
        if (better(*rows[static_cast<std::size_t>(r)], *rows[static_cast<std::size_t>(kept)])) kept = r;
      for (std::int32_t r = h + 1; r <= last; ++r)
        if (better(*rows[static_cast<std::size_t>(r)], *rows[static_cast<std::size_t>(kept)])) kept = r;
    }
    for (std::int32_t r = first; r <= last; ++r) {
      XELLibraryFile* book = rows[static_cast<std::size_t>(r)];
      if (r == kept || !book->listed) continue;
      book->selected = true;
      if (current != nullptr) *current = book;
      ++selected;
    }
  }
  return selected;
}
