// Conversions between 8-bit code pages and UTF-16, as the engine calls them
// by code-page number. The "ANSI" and "OEM" code pages are settings of the
// program, never the C locale: 1252 and 437 by default, 1251 and 866 where
// the interface language or the locale is Russian.
//
// Built in: UTF-8 (65001) and the program's 195 code-page tables
// (src/codepage). Another converter can plug in through
// SetCodePageConverter and is asked first.
#pragma once
#include <cstdint>
#include <string_view>

namespace win {

inline constexpr std::uint32_t CP_ACP = 0;    // the "ANSI" code page setting
inline constexpr std::uint32_t CP_OEMCP = 1;  // the "OEM" code page setting
inline constexpr std::uint32_t CP_UTF8 = 65001;

std::uint32_t GetACP();
std::uint32_t GetOEMCP();
void SetACP(std::uint32_t codePage);
void SetOEMCP(std::uint32_t codePage);

// The default pair for an interface language or locale name ("ru",
// "ru_RU.UTF-8", "Russian"): 1251/866 for Russian, 1252/437 otherwise.
struct CodePagePair {
  std::uint32_t ansi;
  std::uint32_t oem;
};
CodePagePair DefaultCodePages(std::string_view languageOrLocale);

// Bytes to UTF-16. sourceBytes -1 means NUL-terminated (the NUL is
// converted too). With outCapacity 0 the result is the number of units the
// conversion needs and nothing is written. The result is the number of units
// written; 0 when the code page is unknown, the source is empty, or the
// output does not hold the whole result (nothing usable is written then).
// Ill-formed UTF-8 becomes U+FFFD; flags are accepted for
// the callers' sake and ignored.
int MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* source, int sourceBytes, char16_t* out,
                        int outCapacity);

// UTF-16 to bytes, with the same conventions (sourceUnits -1 means
// NUL-terminated). A character the code page cannot hold becomes '?' and
// sets *usedDefault when given.
int WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* source, int sourceUnits, char* out,
                        int outCapacity, bool* usedDefault = nullptr);

// True when MultiByteToWideChar/WideCharToMultiByte know the code page.
bool IsValidCodePage(std::uint32_t codePage);

// A converter asked before the built-in tables. Each function returns -1
// when it does not know the code page (the built-in tables are tried
// next), else what the functions above return. Code pages arrive resolved
// (never CP_ACP or CP_OEMCP). Null functions remove the converter.
struct CodePageConverter {
  int (*ToWide)(std::uint32_t codePage, const char* source, int sourceBytes, char16_t* out, int outCapacity) = nullptr;
  int (*FromWide)(std::uint32_t codePage, const char16_t* source, int sourceUnits, char* out, int outCapacity,
                  bool* usedDefault) = nullptr;
};
void SetCodePageConverter(CodePageConverter converter);

}  // namespace win
