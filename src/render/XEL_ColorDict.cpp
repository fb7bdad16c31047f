/*
 * Reads colouring dictionaries from UTF-16 text files and converts the order of the active ones to
 * and from text. LoadFile cuts the file into lines and gives each to AddLine, which parses it and
 * appends an item. The dictionaries form a linked list in which a negative Order marks one as
 * inactive. GetOrderText writes the names of the active ones in order, and SetOrderFromText turns
 * such a text back into numbers.
 */
#include "XEL_ColorDict.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/XELChars.h"
#include "core/XEL_Files.h"
#include "platform/win/win_text.h"

namespace {

// Up to the first NUL: the in-memory texts never carry one.
std::u16string_view CutAtNul(std::u16string_view text) {
  return text.substr(0, text.find(u'\0'));
}

// Calls f with every line of the text: the maximal runs of units of 32 or more.
template <class F>
void ForEachLine(std::u16string_view text, F f) {
  std::size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && text[p] < 32) ++p;
    std::size_t e = p;
    while (e < text.size() && text[e] >= 32) ++e;
    if (e > p) f(text.substr(p, e - p));
    p = e;
  }
}

}  // namespace

// Valid only while the owner of an item is an XELColorizeDict, as the cast is not checked.
XELColorizeDict* XELColorizeItem::Dict() const {
  return static_cast<XELColorizeDict*>(owner);
}

// A line is a number, blanks, a mask, at least two blanks and a comment: "12 foo bar  note" gives
// state 12, mask "foo bar" and comment "note". Without a leading number followed by a blank,
// nothing is added and null is returned.
XELColorizeItem* XELColorizeDict::AddLine(const XELWideString& line) {
  const std::u16string_view text = line.View();
  const std::size_t size = text.size();
  std::size_t p = 0;
  std::uint32_t state = 0;  // wraps like the 32-bit value it is stored as
  while (p < size && text[p] >= u'0' && text[p] <= u'9') {
    state = state * 10 + static_cast<std::uint32_t>(text[p] - u'0');
    ++p;
  }
  if (p == 0 || p >= size || text[p] != u' ') return nullptr;
  while (p < size && text[p] == u' ') ++p;
  const std::size_t maskStart = p;
  std::size_t k = maskStart;
  while (k + 1 < size && !(text[k] == u' ' && text[k + 1] == u' ')) ++k;
  // No double blank was found, so the whole rest is the mask and the comment stays empty.
  if (k + 1 >= size) k = size;
  std::size_t c = k;
  while (c < size && text[c] == u' ') ++c;
  std::size_t commentEnd = size;
  while (commentEnd > c && text[commentEnd - 1] <= 32) --commentEnd;

  auto item = std::make_unique<XELColorizeItem>();
  item->State = static_cast<std::int32_t>(state);
  item->Mask = XELWideString(CutAtNul(text.substr(maskStart, k - maskStart)));
  item->Comment = XELWideString(CutAtNul(text.substr(c, commentEnd - c)));
  return &Append(std::move(item));
}

std::int32_t XELColorizeDict::LoadFile() {
  const win::FileHandle handle =
      win::Files().Open(win::Utf16ToUtf8(File.View()), win::FileAccess::Read, win::FileDisposition::OpenExisting);
  if (handle == win::INVALID_HANDLE_VALUE) return 1;
  XELFile file;
  file.Open(handle, 16, 3);
  const std::int64_t size = file.FileSize();
  // The file must start with the little-endian UTF-16 byte order mark; without it the load fails
  // with 1.
  if (size < 2 || file.ReadLE16(0) != 0xFEFF) {
    file.Close();
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  std::int64_t p = 2;
  while (p < size) {
    std::int64_t e = p;
    while (e < size && file.ReadLE16(e) >= 32) e += 2;
    if (e > p) {
      // Units beyond kMaxLineUnits are dropped, since reading goes on after the true end of the
      // line.
      const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(e - p, 2 * kMaxLineUnits));
      bytes.resize(static_cast<std::size_t>(n));
      file.Read(bytes.data(), n, p);
      std::u16string units(static_cast<std::size_t>(n / 2), u'\0');
      for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      // A line that does not parse is skipped and the load still returns 0.
      AddLine(XELWideString(units));
    }
    p = e + 2;
    while (p < size && file.ReadLE16(p) < 32) p += 2;
  }
  file.Close();
  return 0;
}

XELWideString XELColorize::GetOrderText() const {
  std::vector<const XELColorizeDict*> active;
  for (const XELColorizeDict* d = first; d != nullptr; d = d->next)
    if (d->Order >= 0) active.push_back(d);
  // Stable, so dictionaries with equal Order keep their list order.
  std::stable_sort(active.begin(), active.end(),
                   [](const XELColorizeDict* a, const XELColorizeDict* b) { return a->Order < b->Order; });
  std::u16string text;
  for (const XELColorizeDict* d : active) {
    text += d->Name.View();
    text += u"\r\n";
  }
  return XELWideString(text);
}

void XELColorize::SetOrderFromText(const XELWideString& text) {
  // Dictionaries the text does not name stay at -1 and so become inactive.
  for (XELColorizeDict* d = first; d != nullptr; d = d->next) d->Order = -1;
  std::int32_t n = 0;
  ForEachLine(text.View(), [&](std::u16string_view line) {
    line = CutAtNul(line);
    if (line.empty()) return;
    const auto length = static_cast<std::int32_t>(line.size());
    // Only dictionaries still at -1 take a number, so a repeated name changes nothing: "B", "A",
    // "B" gives B 0 and A 1. Unknown names use up no number.
    for (XELColorizeDict* d = first; d != nullptr; d = d->next)
      if (d->Order == -1 && XELCompare(d->Name.CStr(), d->Name.Length(), line.data(), length) == 0) d->Order = n++;
  });
}
