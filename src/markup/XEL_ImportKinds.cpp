// Picture and document kinds: one byte shared by the output stream's data
// items, the engine's images, the book's picture stream and the readers.
#include <array>

#include "XEL_Import.h"
#include "core/XELChars.h"

std::string XELImport::PictureKindName(std::uint32_t kind) {
  static constexpr std::array<const char*, 16> kNames = {"",     "JPEG", "PNG",    "GIF",      "SHP", "NONSHP",
                                                         "EMF",  "MAC",  "PMMETA", "MetaFile", "BMP", "DiBitmap",
                                                         "HTML", "TXT",  "CSS",    ""};
  const std::uint32_t low = kind & 0xFF;
  return low < kNames.size() ? kNames[low] : "";
}

std::uint8_t XELImport::FileKindOfName(const XELWideString& name) {
  // The extension runs from the last "." that no "\" or ":" follows. A "/"
  // does not end the search: part names inside containers use "/", and a
  // dotted folder name before a file without extension gives no known kind.
  const std::u16string_view text = name.View();
  std::size_t dot = std::u16string_view::npos;
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == u'\\' || text[i] == u':') break;
    if (text[i] == u'.') {
      dot = i;
      break;
    }
  }
  if (dot == std::u16string_view::npos) return 15;
  const std::u16string_view extension = text.substr(dot);
  struct Entry {
    std::u16string_view extension;
    std::uint8_t kind;
  };
  static constexpr Entry kKinds[] = {
      {u".jpg", 1},  {u".jpeg", 1},  {u".png", 2},  {u".gif", 3},    {u".bmp", 10},   {u".txt", 13},
      {u".css", 14}, {u".html", 12}, {u".htm", 12}, {u".xhtml", 12}, {u".shtml", 12}, {u".asp", 12},
      {u".pl", 12},  {u".cgi", 12},  {u".jsp", 12}, {u".php", 12},
  };
  for (const Entry& entry : kKinds) {
    if (XELCompareNoCase(extension.data(), static_cast<std::int32_t>(extension.size()), entry.extension.data(),
                         static_cast<std::int32_t>(entry.extension.size())) == 0)
      return entry.kind;
  }
  return 0;
}
