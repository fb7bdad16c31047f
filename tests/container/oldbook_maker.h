// Makes old-format books for the tests and the fuzz seeds: no program in
// Debian writes them, so this is their generator (see
// tests/fixtures/oldbook/README.md). It also opens the books that the
// conversion and the re-save write, and renders their text for comparison.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "XELKeys.h"
#include "XEL_BookWrite.h"
#include "XEL_Files.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"
#include "XEL_TextAtom.h"
#include "win_text.h"

namespace oldbook {

using Bytes = std::vector<std::uint8_t>;

// --- The old text coding ---------------------------------------------------
inline Bytes TextRun(std::u16string_view s) {
  Bytes out{static_cast<std::uint8_t>(s.size())};
  for (char16_t c : s) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}
inline Bytes Spaces(int w) {
  return {0, static_cast<std::uint8_t>(w)};
}
inline Bytes End() {
  return {0, 0};
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Compact(XELOpt& tree) {
  Bytes out;
  tree.Write(
      [](void* c, const void* b, std::uint32_t n) {
        auto* o = static_cast<Bytes*>(c);
        o->insert(o->end(), static_cast<const std::uint8_t*>(b), static_cast<const std::uint8_t*>(b) + n);
        return 0;
      },
      &out);
  return out;
}

// A tree in the legacy form: ids 3 (integer 300), 5 (one child 1 = true),
// 300 (the text "Hi").
inline const Bytes kLegacyExample = {0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x2C, 0x01, 0xFF, 0xFF, 0x05,
                                     0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C,
                                     0x01, 0x04, 0x00, 0x48, 0x00, 0x69, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

struct Book {
  std::vector<Bytes> lines;                // the coded text of each line
  std::vector<std::size_t> paragraphEnds;  // a paragraph ends after these lines (the last line always ends one)
  Bytes options;                           // the option record as stored
  bool legacy = false;                     // digests under seed B (the record in the legacy form)
  bool badTail = false;                    // the tail digest damaged
  bool badHead = false;                    // the head digest damaged
};

inline void Put32(Bytes& b, std::size_t at, std::int64_t v) {
  for (int k = 0; k < 4; ++k)
    b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * k));
}

// The bytes without digests (zeros where they go).
inline Bytes Layout(const Book& book) {
  Bytes b(40, 0);
  std::memcpy(b.data(), "Velloquintarium", 16);
  std::vector<std::int64_t> lineAt{40}, paraAt{40};
  for (std::size_t i = 0; i < book.lines.size(); ++i) {
    b.insert(b.end(), book.lines[i].begin(), book.lines[i].end());
    lineAt.push_back(static_cast<std::int64_t>(b.size()));
    bool ends = i + 1 == book.lines.size();
    for (std::size_t e : book.paragraphEnds) ends = ends || e == i;
    if (ends) paraAt.push_back(static_cast<std::int64_t>(b.size()));
  }
  const auto a = static_cast<std::int64_t>(b.size());
  for (std::int64_t v : paraAt) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
  }
  const auto bt = static_cast<std::int64_t>(b.size());
  for (std::int64_t v : lineAt) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
  }
  b.resize(b.size() + 16);  // head digest
  const auto c = static_cast<std::int64_t>(b.size());
  b.insert(b.end(), book.options.begin(), book.options.end());
  b.resize(b.size() + 16);  // tail digest
  Put32(b, 16, 40);
  Put32(b, 20, a);
  Put32(b, 24, static_cast<std::int64_t>(paraAt.size()));
  Put32(b, 28, bt);
  Put32(b, 32, static_cast<std::int64_t>(lineAt.size()));
  Put32(b, 36, c);
  return b;
}

inline std::int64_t OptionsAt(const Bytes& b) {
  return static_cast<std::int64_t>(b[36] | b[37] << 8 | b[38] << 16 | static_cast<std::uint32_t>(b[39]) << 24);
}

// Writes raw bytes to a file, then (when asked) the two digests.
inline void WriteFile(const std::string& path, const Bytes& bytes, bool digests = false, bool legacy = false,
                      bool badHead = false, bool badTail = false) {
  XELFile f;
  f.Open(XELFileCreate(XELWideString(win::Utf8ToUtf16(path))), 12, 4);
  f.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
  if (digests) {
    const long double seed = XELKeys::Seed(legacy ? XELKeyId::OldBookB : XELKeyId::OldBookA);
    const std::int64_t c = OptionsAt(bytes), size = static_cast<std::int64_t>(bytes.size());
    f.WriteChecksum(16, 1, seed, 0, c - 16);
    f.WriteChecksum(16, 1, seed, c, size - 16);
    const std::uint8_t flip = 0x5A;
    if (badHead) f.PutByte(c - 16, static_cast<std::uint8_t>(f.GetByte(c - 16) ^ flip));
    if (badTail) f.PutByte(size - 16, static_cast<std::uint8_t>(f.GetByte(size - 16) ^ flip));
  }
  f.Close();
}

inline void Write(const std::string& path, const Book& book) {
  WriteFile(path, Layout(book), true, book.legacy, book.badHead, book.badTail);
}

// --- Reading the books written by the engine -----------------------------------
struct OpenBook {
  explicit OpenBook(const std::string& path) {
    win::FileHandle h = XELFileOpen(XELWideString(win::Utf8ToUtf16(path)), false);
    if (h == win::INVALID_HANDLE_VALUE) return;
    security = c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
    c.Open(h, u"book", 1 << 22, security, kBookDigestLength, XELKeys::Seed(XELKeyId::ContainerDigest), true);
  }
  ~OpenBook() {
    if (c.IsOpen()) c.Close();
  }
  bool Has(std::u16string_view name) const { return c.FileExists(name, u""); }
  Bytes Stream(std::u16string_view name) {
    Bytes out;
    XELContainerOpenedFile* f = c.OpenFile(name, u"", security);
    out.resize(f->Size());
    if (!out.empty()) f->Read(out.data(), static_cast<std::int32_t>(out.size()), 0);
    c.CloseFile(f);
    return out;
  }
  // Positions from the u32 differences, 0 first.
  std::vector<std::int64_t> Index(std::u16string_view name) {
    Bytes b = Stream(name);
    std::vector<std::int64_t> out{0};
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
      out.push_back(out.back() + static_cast<std::int64_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16 |
                                                           static_cast<std::uint32_t>(b[i + 3]) << 24));
    return out;
  }
  void Options(XELOpt& tree) {
    XELContainerOpenedFile* f = c.OpenFile(u"Options", u"", security);
    XELOpt::ReadFromContainer(tree, *f, 0);
    c.CloseFile(f);
  }
  // The text as a string: runs as they are, "<n>" for n spaces, "|" for a
  // paragraph end; from..to in stream positions.
  std::string Text(std::int64_t from = 0, std::int64_t to = -1) {
    XELContainerOpenedFile* f = c.OpenFile(u"Text", u"", security);
    if (to < 0) to = static_cast<std::int64_t>(f->Size());
    XELTextAtomRead r(f, from, to);
    std::string out;
    for (int guard = 0; guard < 1000000; ++guard) {
      std::int32_t k = r.Next(false);
      if (k == kAtomNone) break;
      if (k == kAtomText) out += win::Utf16ToUtf8(r.text.View());
      if (k == kAtomSpaces) out += "<" + std::to_string(r.countOrLength) + ">";
      if (k == kAtomParagraphEnd) out += "|";
    }
    c.CloseFile(f);
    return out;
  }

  XELContainer c;
  XELContainerSecurity* security = nullptr;
};

}  // namespace oldbook
