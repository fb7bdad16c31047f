/*
 * Takes a snapshot of the clipboard's formats as a list of items, hands out their contents on
 * demand, and can put a text on the clipboard in three formats. Read opens the clipboard and keeps
 * it in held_, where it stays open until Clear runs, which the next Read and the destructor also
 * call. Items hold no bytes: ReadData goes through the owning list to that source each time, so an
 * item delivers data only while its list holds the clipboard. GetText picks a text format among
 * the items and converts it, while SetText is static and leaves any snapshot alone.
 */
#include "XEL_Clipboard.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "XEL_XML.h"
#include "platform/win/win_clipboard.h"
#include "platform/win/win_codepage.h"

// Empties the result first, so a missing owner, a list without a source, a format that cannot be
// fetched and a block of zero bytes all end the same way. The caller cannot tell these cases
// apart.
void XELClipboardItem::ReadData(XELMem& out) const {
  out.Free();
  auto* list = static_cast<XELClipboard*>(owner);
  if (!list || !list->Source()) return;
  std::vector<std::uint8_t> bytes;
  if (!list->Source()->GetData(Format, bytes) || bytes.empty()) return;
  // A clipboard block larger than 4 GiB is not text anyone imports.
  if (bytes.size() > 0xFFFFFFFFu) return;
  out.Allocate(static_cast<std::uint32_t>(bytes.size()));
  XELMem::Copy(out.Data(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

XELWideString XELClipboardItem::ReadUtf8Text() const {
  XELMem data;
  ReadData(data);
  std::u16string text;
  const std::uint8_t* p = data.Data();
  const std::int64_t n = data.Size();
  std::int64_t i = 0;
  std::uint32_t c;
  // k is the length in bytes of the sequence just decoded. A result of 0 or less ends the loop and
  // keeps the text gathered so far.
  for (int k; i < n && (k = XELUtf8DecodeChar(p + i, n - i, c)) > 0; i += k) {
    // A code point beyond the 16-bit plane is kept whole as a surrogate pair.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits (0x3D) give 0xD83D, the lower ten
      // (0x200) give 0xDE00.
      text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      text.push_back(c > 0x10FFFF ? char16_t(0xFFFD) : static_cast<char16_t>(c));
    }
  }
  return XELWideString(text);
}

XELClipboard::~XELClipboard() {
  Clear();
}

// Items go before the source they read from. A second call finds held_ empty and closes nothing.
void XELClipboard::Clear() {
  XELOwnedList<XELClipboardItem>::Clear();  // each item unlinks itself
  if (held_) {
    held_->Close();
    held_.reset();
  }
}

void XELClipboard::Read() {
  Clear();
  auto cb = win::GetClipboard();
  if (!cb || !cb->Open()) return;
  // Kept only after Open has succeeded: otherwise the list stays empty and Source() stays null.
  held_ = cb;
  for (const auto& f : cb->Formats()) {
    XELClipboardItem& item = Append();
    item.Format = f.format;
    // Registered names are read into an 80-unit buffer and cut at NUL.
    item.Name = XELWideString::FromWideString(f.name.substr(0, 79));
  }
}

XELClipboardItem* XELClipboard::FindFormat(std::uint32_t format) const {
  for (auto* i = first; i; i = i->next)
    if (i->Format == format) return i;
  return nullptr;
}

XELClipboardItem* XELClipboard::FindFormatName(const XELWideString& name) const {
  for (auto* i = first; i; i = i->next)
    if (i->Name == name) return i;
  return nullptr;
}

// A format that is present but delivers no bytes does not end the search; the next one is tried.
XELWideString XELClipboard::GetText() const {
  XELMem data;
  if (auto* item = FindFormat(win::CF_UNICODETEXT)) {
    item->ReadData(data);
    if (data.Size() > 0) {
      std::int32_t units = static_cast<std::int32_t>(data.Size() / 2);
      // A single byte makes no UTF-16 unit: the answer is then empty, without a look at the 8-bit
      // formats.
      if (units < 1) return {};
      // Copy through an aligned buffer: the bytes need not be 2-aligned.
      std::u16string text(static_cast<std::size_t>(units), u'\0');
      XELMem::Copy(text.data(), data.Data(), static_cast<std::uint32_t>(units) * 2);
      return XELWideString::FromWideString(text);
    }
  }
  if (auto* item = FindFormat(win::CF_TEXT)) {
    item->ReadData(data);
    if (auto* locale = FindFormat(win::CF_LOCALE)) {
      XELMem lc;
      locale->ReadData(lc);
      std::uint32_t lcid = 0;
      // The locale id is stored low byte first; a block shorter than 4 bytes leaves the upper bits
      // zero. Bytes 09 04 00 00 give 0x0409, which is 1033 and leads to code page 1252.
      for (std::uint32_t k = 0; k < 4 && k < lc.Size(); ++k) lcid |= std::uint32_t(lc.Data()[k]) << (8 * k);
      std::uint32_t cp = CodePageFromLCID(lcid);
      if (cp != 0 && data.Size() > 0) {
        XELWideString text = XELWideString::FromCodePage(data.Data(), static_cast<std::int32_t>(data.Size()), cp);
        // An unknown locale or an empty conversion falls through to the ANSI code page below.
        if (!text.IsEmpty()) return text;
      }
    }
    if (data.Size() > 0)
      return XELWideString::FromCodePage(data.Data(), static_cast<std::int32_t>(data.Size()), win::CP_ACP);
  }
  if (auto* item = FindFormat(win::CF_OEMTEXT)) {
    item->ReadData(data);
    if (data.Size() > 0)
      return XELWideString::FromCodePage(data.Data(), static_cast<std::int32_t>(data.Size()), win::CP_OEMCP);
  }
  return {};
}

void XELClipboard::SetText(const std::u16string& text) {
  auto cb = win::GetClipboard();
  if (!cb) return;
  const std::size_t n = text.size();
  // The two extra zero bytes are the terminating NUL unit.
  std::vector<std::uint8_t> unicode(2 * n + 2, 0);
  XELMem::Copy(unicode.data(), text.data(), static_cast<std::uint32_t>(2 * n));
  // The 8-bit block is as large as the Unicode one, or larger when the ANSI
  // code page needs more bytes than that (UTF-8 as ANSI).
  std::string ansi;
  if (n > 0) {
    // The first call only asks for the size. The length is passed explicitly, so the result
    // carries no terminator; the zero-filled block below supplies it.
    int need = win::WideCharToMultiByte(win::CP_ACP, 0, text.data(), static_cast<int>(n), nullptr, 0);
    if (need > 0) {
      ansi.resize(static_cast<std::size_t>(need));
      win::WideCharToMultiByte(win::CP_ACP, 0, text.data(), static_cast<int>(n), ansi.data(), need);
    }
  }
  // Three units give 8 bytes here; if they need 9 bytes in the ANSI code page, the block grows to
  // 10.
  std::vector<std::uint8_t> eight(std::max(2 * n + 2, ansi.size() + 1), 0);
  XELMem::Copy(eight.data(), ansi.data(), static_cast<std::uint32_t>(ansi.size()));
  std::uint32_t lcid = win::GetSystemDefaultLCID();
  std::vector<std::uint8_t> locale = {static_cast<std::uint8_t>(lcid), static_cast<std::uint8_t>(lcid >> 8),
                                      static_cast<std::uint8_t>(lcid >> 16), static_cast<std::uint8_t>(lcid >> 24)};
  cb->SetData({{win::CF_UNICODETEXT, unicode}, {win::CF_TEXT, eight}, {win::CF_LOCALE, locale}});
}

// Matches the whole id, sublanguage included: 1033 is found, but a bare language number such as 9
// gives 0.
std::uint32_t XELClipboard::CodePageFromLCID(std::uint32_t lcid) {
  static const struct {
    std::uint32_t codePage;
    std::initializer_list<std::uint32_t> ids;
  } table[] = {
      {874, {1054}},
      {932, {1041}},
      {936, {2052, 4100}},
      {949, {1042}},
      {950, {1028, 3076, 5124}},
      {1250, {1029, 1038, 1045, 1048, 1050, 1051, 1052, 1060, 2074}},
      {1251, {1026, 1049, 1058, 1059, 1071, 1087, 1088, 1092, 1104, 2092, 2115, 3098}},
      {1252, {1027,  1030,  1031,  1033,  1034,  1035,  1036,  1039,  1040,  1043,  1044,  1046,  1053,  1057,
              1069,  1078,  1080,  1086,  1089,  1110,  2055,  2057,  2058,  2060,  2064,  2067,  2068,  2070,
              2077,  2110,  3079,  3081,  3082,  3084,  4103,  4105,  4106,  4108,  5127,  5129,  5130,  5132,
              6153,  6154,  6156,  7177,  7178,  8201,  8202,  9225,  9226,  10249, 10250, 11273, 11274, 12297,
              12298, 13321, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490}},
      {1253, {1032}},
      {1254, {1055, 1068, 1091}},
      {1255, {1037}},
      {1256,
       {1025, 1056, 1065, 2049, 3073, 4097, 5121, 6145, 7169, 8193, 9217, 10241, 11265, 12289, 13313, 14337, 15361,
        16385}},
      {1257, {1061, 1062, 1063}},
      {1258, {1066}},
  };
  for (const auto& row : table)
    for (std::uint32_t id : row.ids)
      if (id == lcid) return row.codePage;
  return 0;
}
