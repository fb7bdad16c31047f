#include "win_codepage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win_text.h"

namespace win {
namespace {

// Upper halves (0x80-0xFF) of the built-in single-byte code pages; the lower
// half is ASCII. Bytes that Windows leaves undefined in 1252 and 1251 map to
// the C1 control of the same value, as the system converter does. Made with:
//   python3 -c "for b in range(128,256): print(hex(ord(bytes([b]).decode('cp1252'))))"
// (and cp437, cp1251, cp866), undefined bytes kept as their own value.
const char16_t k1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
const char16_t k437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
const char16_t k1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
const char16_t k866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

const char16_t* UpperHalf(std::uint32_t codePage) {
  switch (codePage) {
    case 1252: return k1252;
    case 437: return k437;
    case 1251: return k1251;
    case 866: return k866;
    default: return nullptr;
  }
}

std::atomic<std::uint32_t> g_acp{0};
std::atomic<std::uint32_t> g_oemcp{0};
std::atomic<int (*)(std::uint32_t, const char*, int, char16_t*, int)> g_toWide{nullptr};
std::atomic<int (*)(std::uint32_t, const char16_t*, int, char*, int, bool*)> g_fromWide{nullptr};

// The settings start from the locale's name (never from its conversion
// functions) until the program sets them from its interface language.
CodePagePair FromEnvironment() {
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
  g_oemcp.compare_exchange_strong(none, pair.oem);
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
  EnsureDefaults();
  if (codePage > CP_OEMCP) g_acp.store(codePage);
}

void SetOEMCP(std::uint32_t codePage) {
  EnsureDefaults();
  if (codePage > CP_OEMCP) g_oemcp.store(codePage);
}

CodePagePair DefaultCodePages(std::string_view name) {
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  bool russian = name.size() >= 2 && lower(name[0]) == 'r' && lower(name[1]) == 'u' &&
                 (name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.' || name[2] == '@' ||
                  name.substr(0, 7) == "Russian" || name.substr(0, 7) == "russian");
  return russian ? CodePagePair{1251, 866} : CodePagePair{1252, 437};
}

bool IsValidCodePage(std::uint32_t codePage) {
  codePage = Resolve(codePage);
  if (codePage == CP_UTF8 || UpperHalf(codePage) != nullptr) return true;
  if (auto toWide = g_toWide.load()) {
    char16_t unit;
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
  if (sourceBytes < 0) sourceBytes = static_cast<int>(std::strlen(source)) + 1;
  if (sourceBytes == 0) return 0;
  codePage = Resolve(codePage);
  if (auto toWide = g_toWide.load()) {
    int done = toWide(codePage, source, sourceBytes, out, outCapacity);
    if (done >= 0) return done;
  }
  std::u16string result;
  if (codePage == CP_UTF8) {
    result = Utf8ToUtf16(source, static_cast<std::size_t>(sourceBytes));
  } else if (const char16_t* upper = UpperHalf(codePage)) {
    result.resize(static_cast<std::size_t>(sourceBytes));
    for (int i = 0; i < sourceBytes; ++i) {
      auto byte = static_cast<unsigned char>(source[i]);
      result[static_cast<std::size_t>(i)] = byte < 0x80 ? char16_t{byte} : upper[byte - 0x80];
    }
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
  } else if (const char16_t* upper = UpperHalf(codePage)) {
    result.resize(static_cast<std::size_t>(sourceUnits));
    for (int i = 0; i < sourceUnits; ++i) {
      char16_t unit = source[i];
      int byte = -1;
      if (unit < 0x80) {
        byte = unit;
      } else {
        for (int b = 0; b < 128; ++b)
          if (upper[b] == unit) {
            byte = 0x80 + b;
            break;
          }
      }
      if (byte < 0) {
        byte = '?';
        if (usedDefault != nullptr) *usedDefault = true;
      }
      result[static_cast<std::size_t>(i)] = static_cast<char>(byte);
    }
  } else {
    return 0;
  }
  return Deliver(result, out, outCapacity);
}

}  // namespace win
