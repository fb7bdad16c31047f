// Pronunciation dictionaries (".dic") are shared between users: any file
// must load without harm, its entries must be what the line rules allow,
// and applying it to text built from the same bytes must keep every spoken
// run tied to a word that was appended.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/win/win_text.h"
#include "speech/XELReplace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("fuzz.dic", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  XELReplace replace;
  XELReplaceDict& dict = replace.AddDict(XELWideString(u"fuzz"), XELWideString(win::Utf8ToUtf16(path)));
  replace.SetDictOrder(XELWideString(u"fuzz\r\n"));
  // The text: the file's units cut into words at units up to a space.
  std::set<std::int64_t> positions;
  std::u16string word;
  std::int64_t position = 0;
  for (std::size_t i = 0; i + 1 < size && i < 4096; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit <= 0x20) {
      if (!word.empty()) {
        replace.AppendText(XELWideString(word), position);
        positions.insert(position);
      }
      word.clear();
      position += 3;
    } else {
      word.push_back(unit);
    }
  }
  if (!word.empty()) {
    replace.AppendText(XELWideString(word), position);
    positions.insert(position);
  }
  replace.ApplyDicts();
  if (dict.notLoaded || dict.indexesStale) __builtin_trap();
  const bool marked = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  for (const XELReplaceList& list : dict.lists) {
    if (!marked && list.count != 0) __builtin_trap();
    if (list.sorted.Count() != list.count) __builtin_trap();
    for (const XELReplaceListItem* e = list.first; e != nullptr; e = e->next) {
      if (e->text.IsEmpty() || e->text.View() == u"*") __builtin_trap();
      if (e->text.Length() > kXELReplaceMaxLine) __builtin_trap();
      for (char16_t u : e->text.View())
        if (u < 0x20) __builtin_trap();
    }
  }
  XELWideString run;
  std::int64_t at = 0;
  for (XELReplaceSymb* n = replace.ReadRun(replace.first, run, at); at != kXELReplaceSeparator;
       n = replace.ReadRun(n, run, at)) {
    if (positions.count(at) == 0 || run.IsEmpty()) __builtin_trap();
  }
  return 0;
}
