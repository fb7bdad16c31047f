// Calendar times as the program's files and dialogs carry them: SYSTEMTIME
// fields, FILETIME (100 ns units since 1601-01-01) in UTC or local time, and
// the 32-bit DOS date-time of archives. Local time follows the process's
// time zone (TZ), as localtime_r sees it.
#pragma once
#include <cstdint>

namespace win {

struct SYSTEMTIME {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;
  std::uint16_t wDayOfWeek = 0;  // 0 = Sunday
  std::uint16_t wDay = 0;
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;
};

// UTC to local FILETIME; false when the time cannot be represented.
bool FileTimeToLocalFileTime(std::int64_t utc, std::int64_t* local);
// Fields of a FILETIME (no time-zone change); false for negative values or
// years past 30827.
bool FileTimeToSystemTime(std::int64_t fileTime, SYSTEMTIME* out);

// The fields of a DOS date-time (date in the high 16 bits: years since 1980,
// month, day; time in the low 16 bits: hours, minutes, seconds / 2); false
// when a field is out of range (month 0, day 31 of April ...).
bool DosDateTimeToSystemTime(std::uint32_t dosDateTime, SYSTEMTIME* out);

}  // namespace win
