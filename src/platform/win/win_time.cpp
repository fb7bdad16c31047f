/*
 * Splits 100 ns tick counts and packed DOS stamps into calendar fields with integer arithmetic,
 * and asks the C library only for the local offset. Splitting a tick count applies no time zone,
 * so a caller that wants local fields shifts the count first and then splits the result. Both
 * splitters use the same month lengths, one to walk through the year and the other to check a day.
 */
#include "win_time.h"

#include <ctime>

namespace win {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

bool FileTimeToLocalFileTime(std::int64_t utc, std::int64_t* local) {
  // Ticks 116444736000000000 give 0 here, the start of 1970. The fraction of a second dropped by
  // the division survives in the result, because the offset is added to the full tick count.
  std::int64_t seconds = utc / kTicksPerSecond - kEpochDelta;
  if (utc < 0) return false;
  time_t t = static_cast<time_t>(seconds);
  struct tm tmLocal;
  if (localtime_r(&t, &tmLocal) == nullptr) return false;
  *local = utc + static_cast<std::int64_t>(tmLocal.tm_gmtoff) * kTicksPerSecond;
  // Just after 1601 a zone west of Greenwich can push the count below zero; *local is then already
  // written.
  return *local >= 0;
}

bool FileTimeToSystemTime(std::int64_t fileTime, SYSTEMTIME* out) {
  if (fileTime < 0) return false;
  std::int64_t days = fileTime / (86400 * kTicksPerSecond);
  std::int64_t rest = fileTime % (86400 * kTicksPerSecond);
  // 1601-01-01 was a Monday.
  int dayOfWeek = static_cast<int>((days + 1) % 7);
  int year = 1601;
  // Leaves in days the zero-based day of the year found: 365 passes 1601 and ends as day 0 of
  // 1602.
  for (;;) {
    int len = IsLeap(year) ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++year;
    if (year > 30827) return false;
  }
  int month = 1;
  while (days >= DaysInMonth(year, month)) {
    days -= DaysInMonth(year, month);
    ++month;
  }
  out->wYear = static_cast<std::uint16_t>(year);
  out->wMonth = static_cast<std::uint16_t>(month);
  out->wDay = static_cast<std::uint16_t>(days + 1);
  out->wDayOfWeek = static_cast<std::uint16_t>(dayOfWeek);
  out->wHour = static_cast<std::uint16_t>(rest / (3600 * kTicksPerSecond));
  out->wMinute = static_cast<std::uint16_t>(rest / (60 * kTicksPerSecond) % 60);
  out->wSecond = static_cast<std::uint16_t>(rest / kTicksPerSecond % 60);
  out->wMilliseconds = static_cast<std::uint16_t>(rest / 10'000 % 1000);
  return true;
}

bool DosDateTimeToSystemTime(std::uint32_t dosDateTime, SYSTEMTIME* out) {
  int year = 1980 + static_cast<int>(dosDateTime >> 25);
  int month = static_cast<int>(dosDateTime >> 21 & 15);
  int day = static_cast<int>(dosDateTime >> 16 & 31);
  int hour = static_cast<int>(dosDateTime >> 11 & 31);
  int minute = static_cast<int>(dosDateTime >> 5 & 63);
  int second = static_cast<int>(dosDateTime & 31) * 2;
  // The month is tested before DaysInMonth runs, which keeps its table index valid. Stored seconds
  // of 30 and 31 double to 60 and 62 and are refused.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  *out = SYSTEMTIME{};
  out->wYear = static_cast<std::uint16_t>(year);
  out->wMonth = static_cast<std::uint16_t>(month);
  out->wDay = static_cast<std::uint16_t>(day);
  out->wHour = static_cast<std::uint16_t>(hour);
  out->wMinute = static_cast<std::uint16_t>(minute);
  out->wSecond = static_cast<std::uint16_t>(second);
  return true;
}

}  // namespace win
