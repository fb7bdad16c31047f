/*
 * Turns raw bytes into UTF-16 strings, and marked-up text into a linked tree. XELDecodeTextByBom
 * picks a decoder from the leading bytes, and the UTF-8 conversions step through their buffer with
 * XELUtf8DecodeChar. Parse empties the root, then walks the text once, remembering only the
 * innermost open element. Nodes and attributes link themselves in when constructed and out when
 * destroyed, so creating or deleting one is enough to keep the lists right.
 */
#include "XEL_XML.h"

#include <string>
#include <string_view>
#include <vector>

#include "XELChars.h"

// ---------------------------------------------------------------------------
// UTF-8

int XELUtf8DecodeChar(const std::uint8_t* p, std::int64_t available, std::uint32_t& out) {
  out = 0xFFFFFFFF;
  if (available <= 0) return -1;
  std::uint8_t b = p[0];
  if (b < 0x80) {
    out = b;
    return 1;
  }
  // The leading one bits give the sequence length: 0xE2 is 11100010, so k is 3. A single one bit
  // marks a continuation byte, which cannot start a sequence.
  int k = 0;
  while (k < 8 && (b & (0x80 >> k))) ++k;
  if (k == 1 || k >= 7) return -1;
  if (available < k) return -1;
  // The first byte keeps its 7 - k low bits and each later byte adds six. E2 82 AC gives 2, then 2
  // * 64 + 2 = 130, then 130 * 64 + 44 = 0x20AC.
  std::uint32_t value = b & ((1u << (7 - k)) - 1);
  for (int i = 1; i < k; ++i) {
    if ((p[i] & 0xC0) != 0x80) return -1;
    value = value * 64 + (p[i] & 0x3F);
  }
  out = value;
  return k;
}

int XELUtf8EncodeChar(std::uint8_t* buffer, std::int64_t length, std::uint32_t c) {
  if (length <= 0 || c >= 0x80000000u) return -1;
  if (c <= 0x7F) {
    buffer[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  int k = c <= 0x7FF ? 2 : c <= 0xFFFF ? 3 : c <= 0x1FFFFF ? 4 : c <= 0x3FFFFFF ? 5 : 6;
  if (length < k) return -1;
  static const std::uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  buffer[0] = static_cast<std::uint8_t>(kLead[k] + (c >> (6 * (k - 1))));
  for (int i = 1; i < k; ++i) buffer[i] = static_cast<std::uint8_t>(0x80 + ((c >> (6 * (k - 1 - i))) & 0x3F));
  return k;
}

namespace {

// A code point as UTF-16: one unit, a surrogate pair, or U+FFFD past U+10FFFF.
void AppendCodePoint(std::u16string& out, std::uint32_t c) {
  if (c <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(c));
  } else if (c <= 0x10FFFF) {
    // The 20 bits left are split ten and ten: U+1F600 becomes 0xF600, then 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(u'\uFFFD');
  }
}

XELWideString FromUtf16(const std::u16string& s) {
  return XELWideString(std::u16string_view(s));
}

// Shared by the byte and the wide variant, so a wide unit above 0xFF also answers no. It accepts
// at most four bytes a sequence where the decoder takes six, and a sequence cut off by the end
// counts as malformed.
template <typename Byte>
bool LooksLikeUtf8(const Byte* p, std::int64_t n) {
  bool seen = false;
  for (std::int64_t i = 0; i < n;) {
    auto b = static_cast<std::uint32_t>(p[i]);
    if (b > 0xFF) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    int follow = b >= 0xC0 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF7 ? 3 : -1;
    if (follow < 0 || n - i - 1 < follow) return false;
    for (int j = 1; j <= follow; ++j) {
      auto f = static_cast<std::uint32_t>(p[i + j]);
      if (f < 0x80 || f > 0xBF) return false;
    }
    seen = true;
    i += 1 + follow;
  }
  return seen;
}

}  // namespace

XELWideString XELUtf8ToWide(const std::uint8_t* p, std::int64_t n) {
  std::u16string out;
  // A sequence never yields more units than it has bytes, so n is room enough; the test keeps a
  // negative n from becoming a huge size.
  if (n > 0) out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n;) {
    std::uint32_t c;
    int k = XELUtf8DecodeChar(p + i, n - i, c);
    if (k < 0) break;
    i += k;
    if (c != 0 && c != 0xFEFF) AppendCodePoint(out, c);
  }
  return FromUtf16(out);
}

XELWideString XELUtf8BytesToWide(const XELWideString& w) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(w.Length()));
  for (char16_t u : w.View()) {
    if (u > 0xFF) return {};
    bytes.push_back(static_cast<std::uint8_t>(u));
  }
  std::u16string out;
  auto n = static_cast<std::int64_t>(bytes.size());
  for (std::int64_t i = 0; i < n;) {
    std::uint32_t c;
    int k = XELUtf8DecodeChar(bytes.data() + i, n - i, c);
    if (k < 0 || c == 0 || c > 0xFFFF) return {};
    i += k;
    if (c != 0xFEFF) out.push_back(static_cast<char16_t>(c));
  }
  return FromUtf16(out);
}

bool XELLooksLikeUtf8(const std::uint8_t* p, std::int64_t n) {
  return LooksLikeUtf8(p, n);
}

bool XELLooksLikeUtf8W(const XELWideString& w) {
  return LooksLikeUtf8(w.CStr(), w.Length());
}

XELWideString XELDecodeTextByBom(const std::uint8_t* p, std::int64_t n) {
  auto ansi = [&] { return XELWideString::FromAnsiBufferTwin(p, static_cast<std::int32_t>(n)); };
  // The mark tests below read up to p[3], so a shorter buffer is taken as ANSI whatever it starts
  // with.
  if (n < 4) return ansi();
  std::u16string out;
  auto utf32 = [&](bool bigEndian) {
    for (std::int64_t i = 4; i + 4 <= n; i += 4) {
      const std::uint8_t* q = p + i;
      std::uint32_t v = bigEndian ? (std::uint32_t(q[0]) << 24 | std::uint32_t(q[1]) << 16 | q[2] << 8 | q[3])
                                  : (std::uint32_t(q[3]) << 24 | std::uint32_t(q[2]) << 16 | q[1] << 8 | q[0]);
      AppendCodePoint(out, v);
    }
    return FromUtf16(out);
  };
  // FF FE also opens the UTF-16 mark, so the longer UTF-32 mark has to be tested first.
  if (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) return utf32(false);
  if (p[0] == 0xFF && p[1] == 0xFE) {
    for (std::int64_t i = 2; i + 2 <= n; i += 2) {
      auto u = static_cast<char16_t>(p[i] | p[i + 1] << 8);
      if (u == 0) break;
      out.push_back(u);
    }
    return FromUtf16(out);
  }
  if (p[0] == 0xFE && p[1] == 0xFF) {
    for (std::int64_t i = 2; i + 2 <= n; i += 2) out.push_back(static_cast<char16_t>(p[i] << 8 | p[i + 1]));
    return FromUtf16(out);
  }
  if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return XELUtf8ToWide(p + 3, n - 3);
  if (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) return utf32(true);
  return ansi();
}

// ---------------------------------------------------------------------------
// XML nodes

XELXMLDataValue::XELXMLDataValue(XELXMLData* element, XELWideString name, XELWideString value)
    : Prev(element->LastAttr), Element(element), Name(std::move(name)), Value(std::move(value)) {
  if (Prev)
    Prev->Next = this;
  else
    element->FirstAttr = this;
  element->LastAttr = this;
}

XELXMLDataValue::~XELXMLDataValue() {
  if (Prev)
    Prev->Next = Next;
  else
    Element->FirstAttr = Next;
  if (Next)
    Next->Prev = Prev;
  else
    Element->LastAttr = Prev;
}

XELXMLData::XELXMLData(std::uint8_t kind, XELXMLData* parent, XELWideString name)
    : Parent(parent), Kind(kind), Name(std::move(name)) {
  if (!parent) return;
  Prev = parent->LastChild;
  if (Prev)
    Prev->Next = this;
  else
    parent->FirstChild = this;
  parent->LastChild = this;
}

// The children go first, while this node's fields are still there for their destructors to update;
// only then does the node leave its parent's list.
XELXMLData::~XELXMLData() {
  Clear(this);
  if (!Parent) return;
  if (Prev)
    Prev->Next = Next;
  else
    Parent->FirstChild = Next;
  if (Next)
    Next->Prev = Prev;
  else
    Parent->LastChild = Prev;
}

// Without recursion: a file may nest elements far deeper than the stack
// allows, so the subtree is taken apart from its last leaf upwards.
void XELXMLData::Clear(XELXMLData* node) {
  XELXMLData* n = node;
  for (;;) {
    if (n->LastChild) {
      n = n->LastChild;
      continue;
    }
    if (n == node) break;
    // The parent is read before the delete. The destructor calls Clear again, but n has no
    // children left, so that call frees only attributes. Unlinking then moves the parent's
    // LastChild to the previous sibling, which lets the loop advance.
    XELXMLData* up = n->Parent;
    delete n;
    n = up;
  }
  while (node->LastAttr) delete node->LastAttr;
}

// ---------------------------------------------------------------------------
// XML reader

namespace {

bool IsBlank(char16_t u) {
  return u <= 0x20;
}

bool SameNameNoCase(std::u16string_view a, const XELWideString& b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.CStr(), b.Length()) == 0;
}

// An end before the start gives an empty string, where the unsigned subtraction would wrap; the
// comment "<!-->" depends on it.
XELWideString Units(std::u16string_view s, std::size_t from, std::size_t to) {
  return to > from ? XELWideString(s.substr(from, to - from)) : XELWideString();
}

// Attributes between `p` and `end`: name=value or name="value", as written.
void ReadAttributes(XELXMLData* element, std::u16string_view s, std::size_t p, std::size_t end) {
  while (p < end) {
    if (IsBlank(s[p]) || s[p] == u'=') {
      ++p;
      continue;
    }
    // The "=" must follow the name at once: in "a = 1" both a and 1 read as names without a value.
    std::size_t nameStart = p;
    while (p < end && !IsBlank(s[p]) && s[p] != u'=') ++p;
    std::size_t nameEnd = p;
    if (p >= end || s[p] != u'=') continue;  // a name without a value is dropped
    ++p;
    std::size_t valueStart, valueEnd;
    // Only double quotes let a value hold blanks: id="a b" n=5 gives "a b" and "5". Without a
    // closing quote the value runs to the end of the region.
    if (p < end && s[p] == u'"') {
      valueStart = ++p;
      while (p < end && s[p] != u'"') ++p;
      valueEnd = p;
      if (p < end) ++p;
    } else {
      valueStart = p;
      while (p < end && !IsBlank(s[p])) ++p;
      valueEnd = p;
    }
    // The constructor appends the attribute to the element, which then owns it; a repeated name
    // gives a second entry.
    new XELXMLDataValue(element, Units(s, nameStart, nameEnd), Units(s, valueStart, valueEnd));
  }
}

}  // namespace

void XELXMLData::Parse(XELXMLData* root, const XELWideString& text) {
  Clear(root);
  std::u16string_view s = text.View();
  const std::size_t n = s.size();
  XELXMLData* parent = root;
  std::size_t i = 0;
  while (i < n) {
    if (IsBlank(s[i])) {
      ++i;
      continue;
    }
    if (s[i] != u'<') {
      std::size_t j = s.find(u'<', i);
      if (j == std::u16string_view::npos) j = n;
      // Text is copied as written, entities included, with its trailing blanks but not its leading
      // ones. A U+0000 cuts the copy short, though reading still resumes at the next tag.
      std::size_t nul = s.find(u'\0', i);
      new XELXMLData(kText, parent, Units(s, i, nul < j ? nul : j));
      i = j;
      continue;
    }
    if (n - i - 1 >= 3 && s.substr(i + 1, 3) == u"!--") {
      // The dashes of "<!--" count, so "<!-->" is an empty comment.
      std::size_t k = i + 4;
      while (k < n && !(s[k] == u'>' && s[k - 1] == u'-' && s[k - 2] == u'-')) ++k;
      std::size_t end = k < n ? k - 2 : n;
      new XELXMLData(kComment, parent, Units(s, i + 4, end));
      // For an unterminated comment k is n, so this steps past the end and the loop stops.
      i = k + 1;
      continue;
    }
    // The first ">" ends the tag, even inside quotes. It lies at i + 1 or later, so s[i + 1] can
    // be read below.
    std::size_t close = s.find(u'>', i + 1);
    if (close == std::u16string_view::npos) break;  // an unterminated tag ends the text
    char16_t second = s[i + 1];
    // The attributes end before a closing "/" or "?", which is also kept out
    // of a name written without a blank before it.
    bool empty = second != u'/' && second != u'?' && s[close - 1] == u'/';
    bool pi = second == u'?';
    // "<br/>" ends its region at the slash, which leaves the name "br". In "<?>" the position test
    // keeps the opening "?" from counting as the closing one too.
    std::size_t regionEnd = close - ((empty || (pi && s[close - 1] == u'?' && close - 1 > i + 1)) ? 1 : 0);
    std::size_t nameStart = i + 1 + ((second == u'/' || pi) ? 1 : 0);
    std::size_t nameEnd = nameStart;
    while (nameEnd < regionEnd && !IsBlank(s[nameEnd])) ++nameEnd;
    std::u16string_view name = s.substr(nameStart, nameEnd > nameStart ? nameEnd - nameStart : 0);
    if (second == u'/') {
      // A closing tag looks outwards for its element and closes those left open inside it: in
      // "<a><b></a>" the parent goes from b back to the root. One that matches no open element is
      // ignored.
      for (XELXMLData* e = parent; e && e != root; e = e->Parent) {
        if (e->Kind == kElement && SameNameNoCase(name, e->Name)) {
          parent = e->Parent;
          break;
        }
      }
    } else {
      auto* node = new XELXMLData(pi ? kProcessing : kElement, parent, Units(s, nameStart, nameEnd));
      ReadAttributes(node, s, nameEnd, regionEnd);
      if (!pi && !empty) parent = node;
    }
    i = close + 1;
  }
}
