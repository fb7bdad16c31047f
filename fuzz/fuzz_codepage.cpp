// Bytes of outside text files decoded in the built-in code pages. The first
// byte picks the code page; the rest is the text. Single-byte pages must give
// one unit per byte and convert back to the same bytes; UTF-8 must decode to
// text that encodes and decodes again to itself. Seeds in corpus/codepage/
// (one per code page, written with printf; the UTF-8 one carries an overlong
// form, an encoded surrogate and a cut sequence).
#include <cstddef>
#include <cstdint>
#include <string>

#include "XELWideString.h"
#include "platform/win/win_codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const std::uint32_t kPages[] = {1252, 437, 1251, 866, win::CP_UTF8};
  const std::uint32_t codePage = kPages[data[0] % 5];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int count = static_cast<int>(size - 1);

  XELWideString wide = XELWideString::FromCodePage(text, count, codePage);
  const std::int32_t length = wide.Length();
  if (length > count) __builtin_trap();
  if (length > 0 && wide.Data()[length] != 0) __builtin_trap();

  const int units = win::MultiByteToWideChar(codePage, 0, text, count, nullptr, 0);
  std::u16string all(static_cast<std::size_t>(units), u'\0');
  if (units > 0 && win::MultiByteToWideChar(codePage, 0, text, count, all.data(), units) != units) __builtin_trap();
  const int bytes = win::WideCharToMultiByte(codePage, 0, all.data(), units, nullptr, 0);
  std::string back(static_cast<std::size_t>(bytes), '\0');
  if (bytes > 0 && win::WideCharToMultiByte(codePage, 0, all.data(), units, back.data(), bytes) != bytes)
    __builtin_trap();
  if (codePage != win::CP_UTF8) {
    if (units != count || back != std::string(text, static_cast<std::size_t>(count))) __builtin_trap();
  } else {
    std::u16string again(all.size(), u'\0');
    int n = win::MultiByteToWideChar(codePage, 0, back.data(), bytes, again.data(), static_cast<int>(again.size()));
    again.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    if (units > 0 && again != all) __builtin_trap();
  }
  return 0;
}
