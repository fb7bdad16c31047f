/*
 * Turns bytes into UTF-16 and back for a numbered code page, after replacing the two setting
 * numbers by the pages they currently stand for. A conversion goes to the plugged-in converter if
 * there is one, and on a negative answer to the built-in UTF-8 routine or code-page table.
 * Built-in results are finished in a temporary string and then handed to the caller's buffer by
 * one shared routine. The settings and the converter's functions are process-wide atomics, and the
 * settings are filled in on first use.
 */
#include "win_codepage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "XELCodepageTable.h"
#include "win_text.h"

namespace win {
namespace {

// The built-in code-page tables convert every page but UTF-8. One converter
// per thread keeps its selection (and the root look-ups worked out for it)
// from one call to the next.
XELCodepageConverterBase& ConverterFor(const XELCodepageEntry* page) {
  thread_local XELCodepageConverterBase converter;
  // Reopens only when the page changes, so a run of calls for one page keeps the look-ups; the
  // encoding direction shares this converter.
  if (converter.Selected() != page) converter.Open(page->number, XELCodepageConverterBase::kDecode);
  return converter;
}

// 0 means not set yet; a nonzero g_acp also tells readers that g_oemcp is filled.
std::atomic<std::uint32_t> g_acp{0};
std::atomic<std::uint32_t> g_oemcp{0};
std::atomic<int (*)(std::uint32_t, const char*, int, char16_t*, int)> g_toWide{nullptr};
std::atomic<int (*)(std::uint32_t, const char16_t*, int, char*, int, bool*)> g_fromWide{nullptr};

// The settings start from the locale's name (never from its conversion
// functions) until the program sets them from its interface language.
CodePagePair FromEnvironment() {
  // The first variable that is not empty decides alone: LC_ALL=C with LANG=ru_RU gives 1252/437.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return DefaultCodePages(value);
  }
  return DefaultCodePages("");
}

void EnsureDefaults() {
  if (g_acp.load(std::memory_order_acquire) != 0) return;
  CodePagePair pair = FromEnvironment();
  std::uint32_t none = 0;
  // The OEM page goes in before the release store of g_acp, so a thread that sees g_acp set never
  // reads an OEM page of 0. The exchanges keep a value another thread stored first.
  g_oemcp.compare_exchange_strong(none, pair.oem);
  // A failed exchange writes the value it found into none, so it must be 0 again here.
  none = 0;
  g_acp.compare_exchange_strong(none, pair.ansi, std::memory_order_release);
}

std::uint32_t Resolve(std::uint32_t codePage) {
  if (codePage == CP_ACP) return GetACP();
  if (codePage == CP_OEMCP) return GetOEMCP();
  return codePage;
}

// Copies a finished conversion into the caller's buffer under the common
// rules: capacity 0 asks for the length, a short buffer fails.
template <class Unit>
int Deliver(const std::basic_string<Unit>& result, Unit* out, int outCapacity) {
  if (result.size() > 0x7FFFFFFF) return 0;
  int length = static_cast<int>(result.size());
  if (outCapacity == 0) return length;
  if (outCapacity < length || out == nullptr) return 0;
  std::memcpy(out, result.data(), result.size() * sizeof(Unit));
  return length;
}

}  // namespace

std::uint32_t GetACP() {
  EnsureDefaults();
  return g_acp.load(std::memory_order_acquire);
}

std::uint32_t GetOEMCP() {
  EnsureDefaults();
  return g_oemcp.load();
}

void SetACP(std::uint32_t codePage) {
  // Without this, storing g_acp first would make the defaults look done and leave g_oemcp at 0.
  EnsureDefaults();
  // 0 and 1 are ignored: they name the settings themselves, and 0 marks an unset one.
  if (codePage > CP_OEMCP) g_acp.store(codePage);
}

void SetOEMCP(std::uint32_t codePage) {
  EnsureDefaults();
  if (codePage > CP_OEMCP) g_oemcp.store(codePage);
}

CodePagePair DefaultCodePages(std::string_view name) {
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  // What follows "ru" must end the language code, so "ru_RU.UTF-8" gives 1251/866 but "run" gives
  // 1252/437.
  bool russian = name.size() >= 2 && lower(name[0]) == 'r' && lower(name[1]) == 'u' &&
                 (name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.' || name[2] == '@' ||
                  name.substr(0, 7) == "Russian" || name.substr(0, 7) == "russian");
  return russian ? CodePagePair{1251, 866} : CodePagePair{1252, 437};
}

bool IsValidCodePage(std::uint32_t codePage) {
  codePage = Resolve(codePage);
  if (codePage == CP_UTF8 || XELCodepageFind(static_cast<std::int32_t>(codePage)) != nullptr) return true;
  if (auto toWide = g_toWide.load()) {
    char16_t unit;
    // Probes with one byte; even a result of 0 means the page is known.
    return toWide(codePage, "a", 1, &unit, 1) >= 0;
  }
  return false;
}

void SetCodePageConverter(CodePageConverter converter) {
  bool whole = converter.ToWide != nullptr && converter.FromWide != nullptr;
  g_toWide.store(whole ? converter.ToWide : nullptr);
  g_fromWide.store(whole ? converter.FromWide : nullptr);
}

int MultiByteToWideChar(std::uint32_t codePage, std::uint32_t /*flags*/, const char* source, int sourceBytes,
                        char16_t* out, int outCapacity) {
  if (source == nullptr || outCapacity < 0) return 0;
  // The terminator counts as input: "ab" with -1 is 3 bytes.
  if (sourceBytes < 0) sourceBytes = static_cast<int>(std::strlen(source)) + 1;
  if (sourceBytes == 0) return 0;
  codePage = Resolve(codePage);
  if (auto toWide = g_toWide.load()) {
    int done = toWide(codePage, source, sourceBytes, out, outCapacity);
    // A 0 from the converter is final too; the built-in tables are not tried after it.
    if (done >= 0) return done;
  }
  std::u16string result;
  if (codePage == CP_UTF8) {
    result = Utf8ToUtf16(source, static_cast<std::size_t>(sourceBytes));
  } else if (const XELCodepageEntry* page = XELCodepageFind(static_cast<std::int32_t>(codePage))) {
    // n bytes never give more than n units.
    result.resize(static_cast<std::size_t>(sourceBytes));
    result.resize(static_cast<std::size_t>(
        ConverterFor(page).DecodeInto(reinterpret_cast<const std::uint8_t*>(source), sourceBytes, result.data())));
  } else {
    return 0;
  }
  return Deliver(result, out, outCapacity);
}

int WideCharToMultiByte(std::uint32_t codePage, std::uint32_t /*flags*/, const char16_t* source, int sourceUnits,
                        char* out, int outCapacity, bool* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = false;
  if (source == nullptr || outCapacity < 0) return 0;
  if (sourceUnits < 0) sourceUnits = static_cast<int>(std::char_traits<char16_t>::length(source)) + 1;
  if (sourceUnits == 0) return 0;
  codePage = Resolve(codePage);
  if (auto fromWide = g_fromWide.load()) {
    int done = fromWide(codePage, source, sourceUnits, out, outCapacity, usedDefault);
    if (done >= 0) return done;
  }
  std::string result;
  if (codePage == CP_UTF8) {
    result = Utf16ToUtf8(source, static_cast<std::size_t>(sourceUnits));
  } else if (const XELCodepageEntry* page = XELCodepageFind(static_cast<std::int32_t>(codePage))) {
    // Worst-case size, in 64 bits because the product can pass the int range: 2^30 units at 2
    // bytes each make 2^31 and return 0, however short the real result would be.
    const std::int64_t capacity = std::int64_t(sourceUnits) * page->maxBytesPerChar;
    if (capacity > 0x7FFFFFFF) return 0;
    result.resize(static_cast<std::size_t>(capacity));
    result.resize(static_cast<std::size_t>(ConverterFor(page).EncodeInto(
        source, sourceUnits, reinterpret_cast<std::uint8_t*>(result.data()), usedDefault)));
  } else {
    return 0;
  }
  return Deliver(result, out, outCapacity);
}

}  // namespace win
