// Strict parsers of whole strings (integers, hexadecimal, floating point,
// dates and times) and XELTag, a set of names with a lazily built sorted index.
//
// A parser takes the whole text or gives the caller's default: no blanks, no
// "+" on integers, no "0x", the decimal point always "." whatever the user's
// separator. Integer arithmetic wraps in 32 bits as the stored data expects
// ("4294967297" reads as 1). Positions of the At readers are 0-based; they
// return false on success and leave position and value alone on failure.
#pragma once
#include <cstdint>
#include <memory>

#include "XELWideString.h"

// The string's ToInt: an optional "-" and decimal digits.
std::int32_t XELToInt(const XELWideString& text, std::int32_t fallback);
// The string's HexToInt: hexadecimal digits only, either case.
std::int32_t XELHexToInt(const XELWideString& text, std::int32_t fallback);
// The string's ToFloat: [sign] digits [. digits] [e|E [sign] digits [. digits]],
// computed in extended precision; an overflow gives the default.
long double XELToFloat(const XELWideString& text, long double fallback);

// Decimal digits at the position into value (32-bit, wrapping).
bool XELReadNumberAt(const XELWideString& text, std::int32_t& position, std::uint32_t& value);
// The unit at the position; the position moves past it.
bool XELExpectCharAt(const XELWideString& text, std::int32_t& position, char16_t unit);

// A date-time value: days since 30 December 1899, the time of day as the fraction.
// year sep month sep day, sep one of "-", "/", "." (the same twice), year
// 1900-2999, a real calendar day; the day number is added to the value.
bool XELReadDateAt(const XELWideString& text, std::int32_t& position, double& dateTime);
// h:mm[:ss[.fraction]], hours 0-23; the time of day is added to the value.
bool XELReadTimeAt(const XELWideString& text, std::int32_t& position, double& dateTime);
// A date and a time in either order, either one optional, separated by spaces.
// Anything else gives 0 with both flags false.
double XELParseDateTime(const XELWideString& text, bool& dateFound, bool& timeFound);

// The day number and the time fraction of the date-time value.
double XELEncodeDate(std::int32_t year, std::int32_t month, std::int32_t day);
double XELEncodeTime(std::int32_t hours, std::int32_t minutes, std::int32_t seconds, std::int32_t milliseconds);

// --- Name sets -------------------------------------------------------------------

class XELTag;

// One name of a set. The markup tables derive their records from it. Items
// are made with new and belong to their set: deleting one unlinks it.
class XELTagItem {
 public:
  // A new item appended to the owner.
  XELTagItem(XELTag* owner, XELWideString name);
  // The same, the name read up to its NUL.
  static XELTagItem* XELTagItemFromWChars(XELTag* owner, const char16_t* name);
  XELTagItem(const XELTagItem&) = delete;
  XELTagItem& operator=(const XELTagItem&) = delete;
  virtual ~XELTagItem();

  XELTagItem* next = nullptr;
  XELTagItem* previous = nullptr;
  XELTag* owner = nullptr;
  XELWideString name;

 private:
  friend class XELTag;
  // The search key of a set: linked to nothing.
  XELTagItem() = default;
};

class XELTag {
 public:
  XELTag() = default;
  XELTag(const XELTag&) = delete;
  XELTag& operator=(const XELTag&) = delete;
  // Destroys every item, last first.
  ~XELTag();

  // The first item added with exactly that name, or null. The sorted index is
  // built on the first search after a change.
  XELTagItem* Find(const XELWideString& name);
  static int CompareItem(const XELTagItem* a, const XELTagItem* b);

  XELTagItem* first = nullptr;
  XELTagItem* last = nullptr;
  std::int32_t count = 0;
  // The item count the index was built for; 0 = no index.
  std::int32_t indexSize = 0;
  std::int32_t indexFill = 0;
  std::unique_ptr<XELTagItem*[]> index;

 private:
  friend class XELTagItem;
  void DropIndex();
  XELTagItem key_;
};
