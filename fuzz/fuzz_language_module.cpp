// Arbitrary bytes as a language module. The first byte chooses:
// - 0: the bytes after it are a whole module file, read through the
//   signature check and the secured container (slow: the module key is
//   derived for every read);
// - any other: two bytes of "Info" length, the "Info" block, and the rest the
//   "Dict" block, loaded as a module's streams would be; then words made
//   of the input are looked up in the trie (a damaged trie must answer
//   without reading outside its block), the input is detected as a text,
//   and the same words compiled into a
//   word list of their own must all be found.
// Seeds in corpus/language_module/ are the delivered modules of
// data/languages/ cut small, and stream pairs written by the module writer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "XEL_Language.h"
#include "win_text.h"

namespace {

void LookUp(const XELSpellCheckDict* d, const std::u16string& w) {
  const auto n = static_cast<std::int32_t>(w.size());
  const bool found = d->Contains(w.data(), n);
  const std::int32_t p = d->PrefixLength(w.data(), n);
  if (p < 0 || p > n || (found && p != n)) __builtin_trap();
  if (d->Score(w.data(), n) < 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static XELSpellCheck* detector = new XELSpellCheck;
  detector->ClearDictionaries();
  if (data[0] == 0) {
    char path[] = "/tmp/fuzz-language-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 0;
    const bool written = write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1);
    close(fd);
    if (written) XELLoadLanguageModule(*detector, XELWideString(win::Utf8ToUtf16(path)), nullptr);
    unlink(path);
    return 0;
  }
  if (size < 3) return 0;
  const std::size_t infoLength = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
  const std::vector<std::uint8_t> info(data + 3, data + 3 + infoLength);
  const std::vector<std::uint8_t> dict(data + 3 + infoLength, data + size);
  XELSpellCheckDict* d = XELLoadLanguageModuleBlocks(*detector, XELWideString(u"/fuzz.lng"), info, dict, nullptr);

  // Words of the input: its bytes as UTF-16 units, cut at zero units.
  std::vector<std::u16string> words(1);
  for (std::size_t i = 3; i + 1 < size && words.size() < 64; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0)
      words.emplace_back();
    else if (words.back().size() < 40)
      words.back().push_back(unit);
  }
  if (d) {
    for (const std::u16string& w : words) LookUp(d, w);
    // The input itself as a text to detect, in every code page the module lists.
    detector->PrepareTasks(nullptr);
    XELWideString language;
    XELSpellCheckCodepage* cp = XELSpellCheckDetect(*detector, data, size, 4096, &language);
    if (!cp || language != d->name) __builtin_trap();
  }

  // Stored words are in their looked-up form: no typographic apostrophes.
  for (std::u16string& w : words)
    for (char16_t& c : w)
      if (c == 0x2018 || c == 0x2019) c = u'\'';
  std::vector<std::uint8_t> block = XELSpellCheckCompileWords(words, (data[0] & 2) != 0);
  XELSpellCheckDict* own = detector->NewDictionary(block.data(), block.size());
  if (!own) __builtin_trap();
  for (const std::u16string& w : words)
    if (!w.empty() && !own->Contains(w.data(), static_cast<std::int32_t>(w.size()))) __builtin_trap();
  return 0;
}
