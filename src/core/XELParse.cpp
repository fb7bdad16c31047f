/*
 * Turns text into numbers and date-time values, and keeps linked name sets that can be searched by
 * name. The readers that work at a position return true on failure, so they chain with || and stop
 * at the first part that does not fit. The date and time readers work on a copy of the position
 * and add to the caller's value only at the end, which lets XELParseDateTime try one after the
 * other on the same text. In the name sets, items link and unlink themselves and drop the sorted
 * index, and the next Find builds it again.
 */
#include "XELParse.h"

#include <algorithm>
#include <cmath>

#include "XELChars.h"

namespace {

bool IsDigit(char16_t u) {
  return u >= u'0' && u <= u'9';
}

int HexDigit(char16_t u) {
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// Days from 1 March of year 0 (proleptic Gregorian), for the day number.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so a leap day falls at the end of the
  // counted year and shifts no later month.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within the year that starts in March: 1 March gives month term 0 and day 0, 30 December
  // gives (153 * 9 + 2) / 5 + 29 = 304.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe);
}

bool IsLeap(std::uint32_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The month must be 1 to 12, since it indexes the table unchecked.
std::uint32_t DaysInMonth(std::uint32_t year, std::uint32_t month) {
  static const std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Digits after the position, as XELReadNumberAt reads them, with their count.
bool ReadDigits(const XELWideString& text, std::int32_t& position, std::uint32_t& value, std::int32_t& digits) {
  // The count keeps what the value loses: "05" and "5" both read as 5, but as fractions they are
  // 50 and 500 milliseconds.
  const std::int32_t start = position;
  if (XELReadNumberAt(text, position, value)) return true;
  digits = position - start;
  return false;
}

}  // namespace

std::int32_t XELToInt(const XELWideString& text, std::int32_t fallback) {
  const std::int32_t n = text.Length();
  if (n == 0) return fallback;
  std::int32_t i = 0;
  const bool negative = text[0] == u'-';
  if (negative) {
    if (n == 1) return fallback;
    i = 1;
  }
  std::uint32_t value = 0;  // wraps in 32 bits, as stored numbers expect
  for (; i < n; ++i) {
    if (!IsDigit(text[i])) return fallback;
    value = value * 10 + static_cast<std::uint32_t>(text[i] - u'0');
  }
  // Negating while unsigned keeps the wrap defined: "-2147483648" comes out as the lowest 32-bit
  // integer.
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

std::int32_t XELHexToInt(const XELWideString& text, std::int32_t fallback) {
  const std::int32_t n = text.Length();
  if (n == 0) return fallback;
  std::uint32_t value = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return fallback;
    // Beyond eight digits only the last eight count; "FFFFFFFF" gives -1.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(value);
}

long double XELToFloat(const XELWideString& text, long double fallback) {
  const std::int32_t n = text.Length();
  if (n == 0) return fallback;
  std::int32_t i = 0;
  bool negative = false;
  if (text[0] == u'-' || text[0] == u'+') {
    negative = text[0] == u'-';
    if (n == 1) return fallback;
    i = 1;
  }
  // Digits with an optional fraction, the scale falling by a tenth per digit.
  auto readNumber = [&](long double& m) {
    // For "1.25" m runs 1, 1.2, 1.25. The index i is shared with the outer function, so reading
    // goes on where the digits stop.
    for (; i < n && IsDigit(text[i]); ++i) m = m * 10 + (text[i] - u'0');
    if (i < n && text[i] == u'.') {
      long double scale = 1;
      for (++i; i < n && IsDigit(text[i]); ++i) {
        scale *= 0.1L;
        m += (text[i] - u'0') * scale;
      }
    }
  };
  long double m = 0;
  readNumber(m);
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    // An exponent mark at the very end is refused here, before the next unit is looked at.
    if (i == n - 1) return fallback;
    ++i;
    bool negativeExponent = false;
    if (text[i] == u'-' || text[i] == u'+') {
      negativeExponent = text[i] == u'-';
      ++i;
    }
    long double exponent = 0;
    readNumber(exponent);
    if (negativeExponent) exponent = -exponent;
    m *= std::pow(10.0L, exponent);
  }
  // Anything left over, such as a blank or a second point, means the text as a whole is no number.
  if (i < n) return fallback;
  // Catches NaN as well as infinity: "0e99999" multiplies zero by an infinite power.
  if (!std::isfinite(m)) return fallback;
  return negative ? -m : m;
}

bool XELReadNumberAt(const XELWideString& text, std::int32_t& position, std::uint32_t& value) {
  const std::int32_t n = text.Length();
  std::int32_t i = position;
  if (i < 0 || i >= n || !IsDigit(text[i])) return true;
  std::uint32_t v = 0;
  for (; i < n && IsDigit(text[i]); ++i) v = v * 10 + static_cast<std::uint32_t>(text[i] - u'0');
  value = v;
  position = i;
  return false;
}

bool XELExpectCharAt(const XELWideString& text, std::int32_t& position, char16_t unit) {
  if (position < 0 || position >= text.Length() || text[position] != unit) return true;
  ++position;
  return false;
}

double XELEncodeDate(std::int32_t year, std::int32_t month, std::int32_t day) {
  // Only the difference of the two counts matters, so their common origin cancels out; 1 January
  // 1900 gives 2.
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                             DaysFromCivil(1899, 12, 30));
}

double XELEncodeTime(std::int32_t hours, std::int32_t minutes, std::int32_t seconds, std::int32_t milliseconds) {
  // Widening the hours first makes the whole sum run in 64 bits. Noon is 43200000 ms, a fraction
  // of 0.5.
  const std::int64_t ms = ((std::int64_t{hours} * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
  return static_cast<double>(ms) / 86400000.0;
}

bool XELReadDateAt(const XELWideString& text, std::int32_t& position, double& dateTime) {
  std::int32_t p = position;
  std::uint32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;
  if (XELReadNumberAt(text, p, year)) return true;
  char16_t separator = 0;
  // A candidate that does not match leaves p in place for the next. The one found must also stand
  // before the day, so "2024-02/01" fails.
  for (char16_t candidate : {u'-', u'/', u'.'}) {
    if (!XELExpectCharAt(text, p, candidate)) {
      separator = candidate;
      break;
    }
  }
  if (separator == 0 || XELReadNumberAt(text, p, month) || XELExpectCharAt(text, p, separator) ||
      XELReadNumberAt(text, p, day)) {
    return true;
  }
  // The month is tested before DaysInMonth runs, which relies on it. 29 February 1900 is refused,
  // as 1900 is no leap year.
  if (year < 1900 || year > 2999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return true;
  }
  dateTime +=
      XELEncodeDate(static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day));
  position = p;
  return false;
}

bool XELReadTimeAt(const XELWideString& text, std::int32_t& position, double& dateTime) {
  std::int32_t p = position;
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  std::uint32_t seconds = 0;
  std::uint32_t fraction = 0;
  std::int32_t digits = 0;
  if (XELReadNumberAt(text, p, hours) || XELExpectCharAt(text, p, u':') || XELReadNumberAt(text, p, minutes)) {
    return true;
  }
  if (!XELExpectCharAt(text, p, u':')) {
    if (XELReadNumberAt(text, p, seconds)) return true;
    // Without a point, digits stays 0 and the fraction counts as zero; a point with no digit after
    // it fails the whole time.
    if (!XELExpectCharAt(text, p, u'.') && ReadDigits(text, p, fraction, digits)) return true;
  }
  if (hours > 23 || minutes > 59 || seconds > 59) return true;
  std::uint32_t ms = fraction;
  // Scales the fraction to milliseconds: ".5" goes 5, 50, 500, while ".1239" is cut to 123. No
  // digits means no scaling.
  for (std::int32_t f = digits; f > 0 && f < 3; ++f) ms *= 10;
  for (std::int32_t f = digits; f > 3; --f) ms /= 10;
  dateTime += XELEncodeTime(static_cast<std::int32_t>(hours), static_cast<std::int32_t>(minutes),
                            static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(ms));
  position = p;
  return false;
}

double XELParseDateTime(const XELWideString& text, bool& dateFound, bool& timeFound) {
  std::int32_t position = 0;
  double value = 0;
  bool date = false;
  bool time = false;
  while (position < text.Length()) {
    // The date is tried first; on "12:30" it fails at the colon without moving the position, and
    // the time reader starts from the same place. Each pass moves forward or returns, so the loop
    // ends.
    if (!date && !XELReadDateAt(text, position, value)) {
      date = true;
    } else if (!time && !XELReadTimeAt(text, position, value)) {
      time = true;
    } else if (text[position] == u' ') {
      ++position;
    } else {
      // Also reached by a second date or a second time; whatever was already added to value is
      // discarded.
      dateFound = false;
      timeFound = false;
      return 0;
    }
  }
  dateFound = date;
  timeFound = time;
  return value;
}

// --- Name sets -------------------------------------------------------------------

XELTagItem::XELTagItem(XELTag* owner_, XELWideString name_) : owner(owner_), name(std::move(name_)) {
  previous = owner->last;
  if (owner->last != nullptr) {
    owner->last->next = this;
  } else {
    owner->first = this;
  }
  owner->last = this;
  // Find compares only counts, so an item deleted and another added between two searches would go
  // unnoticed if the index were not dropped here.
  owner->DropIndex();
  ++owner->count;
}

XELTagItem* XELTagItem::XELTagItemFromWChars(XELTag* owner, const char16_t* name) {
  return new XELTagItem(owner, XELWideString::FromWChars(name));
}

XELTagItem::~XELTagItem() {
  // A set's search key has no owner and was never linked, so there is nothing to undo.
  if (owner == nullptr) return;
  // The index holds plain pointers and would otherwise keep one to the deleted item.
  owner->DropIndex();
  --owner->count;
  (previous != nullptr ? previous->next : owner->first) = next;
  (next != nullptr ? next->previous : owner->last) = previous;
}

// Each delete moves last back to the previous item through the item's destructor, which is what
// ends the loop.
XELTag::~XELTag() {
  while (last != nullptr) delete last;
  DropIndex();
}

void XELTag::DropIndex() {
  index.reset();
  indexSize = 0;
  indexFill = 0;
}

// Sorting and searching must share this order, or the binary search would miss names.
int XELTag::CompareItem(const XELTagItem* a, const XELTagItem* b) {
  return XELCompare(a->name.Data(), a->name.Length(), b->name.Data(), b->name.Length());
}

XELTagItem* XELTag::Find(const XELWideString& name) {
  // Only adding and deleting items drop the index; a name altered in place after a search leaves
  // the old order standing.
  if (indexSize != count) {
    DropIndex();
    if (count > 0) {
      index = std::make_unique<XELTagItem*[]>(static_cast<std::size_t>(count));
      for (XELTagItem* item = first; item != nullptr; item = item->next) index[indexFill++] = item;
      indexSize = count;
      // Stable, so that equal names keep their order of addition and the
      // lower bound is the first one added.
      std::stable_sort(index.get(), index.get() + count,
                       [](const XELTagItem* a, const XELTagItem* b) { return CompareItem(a, b) < 0; });
      indexFill = 0;
    }
  }
  if (indexSize == 0) return nullptr;
  // The key is a member, so a search writes to the set even when the index is ready; searches from
  // several threads need a lock around them.
  key_.name = name;
  XELTagItem** const begin = index.get();
  XELTagItem** const end = begin + indexSize;
  const XELTagItem* key = &key_;
  XELTagItem** const hit = std::lower_bound(
      begin, end, key, [](const XELTagItem* item, const XELTagItem* k) { return CompareItem(item, k) < 0; });
  // The lower bound is the first name not less than the key, which may be a greater one: with "a"
  // and "c" in the set, "b" lands on "c" and gives null.
  if (hit == end || CompareItem(*hit, key) != 0) return nullptr;
  return *hit;
}
