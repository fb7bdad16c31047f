// ".clr" dictionaries are shared between users: any file must load without
// harm, and its entries must be what the line rules allow. The input is the
// whole file; the masks then name dictionaries whose order is set from the
// same file's text and read back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win_text.h"
#include "render/XEL_ColorDict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An in-memory file, reached by path like any dictionary, so that runs
  // never wait for a disk.
  static const int fd = memfd_create("fuzz.clr", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  XELColorizeDict dict;
  dict.File = XELWideString(win::Utf8ToUtf16(path));
  const std::int32_t result = dict.LoadFile();
  const bool marked = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  if (result != (marked ? 0 : 1)) __builtin_trap();
  for (const XELColorizeItem* i = dict.first; i != nullptr; i = i->next) {
    const std::u16string_view mask = i->Mask.View(), comment = i->Comment.View();
    if (mask.size() >= static_cast<std::size_t>(XELColorizeDict::kMaxLineUnits)) __builtin_trap();
    for (char16_t u : mask)
      if (u < 32) __builtin_trap();
    for (char16_t u : comment)
      if (u < 32) __builtin_trap();
    if (mask.find(u"  ") != std::u16string_view::npos || (!mask.empty() && mask[0] == u' ')) __builtin_trap();
    if (!comment.empty() && (comment.front() == u' ' || comment.back() <= 32)) __builtin_trap();
  }

  // The order text read back sets the same order again.
  XELColorize list;
  std::u16string orderText;
  int n = 0;
  for (const XELColorizeItem* i = dict.first; i != nullptr && n < 16; i = i->next, ++n) {
    auto d = std::make_unique<XELColorizeDict>();
    d->Name = i->Mask;
    list.Append(std::move(d));
    if (n % 2 == 0) orderText += std::u16string(i->Mask.View()) + u"\n";
  }
  list.SetOrderFromText(XELWideString(orderText));
  std::vector<std::int32_t> orders;
  for (const XELColorizeDict* d = list.first; d != nullptr; d = d->next) orders.push_back(d->Order);
  list.SetOrderFromText(list.GetOrderText());
  std::size_t k = 0;
  for (const XELColorizeDict* d = list.first; d != nullptr; d = d->next)
    if (d->Order != orders[k++]) __builtin_trap();
  return 0;
}
