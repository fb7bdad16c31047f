// Reading old-format books (see XEL_OldBook.h).
#include "XEL_OldBook.h"

#include <cstring>

#include "XELKeys.h"
#include "XEL_Files.h"

namespace {

constexpr char kSignature[16] = {'V', 'e', 'l', 'l', 'o', 'q', 'u', 'i', 'n', 't', 'a', 'r', 'i', 'u', 'm', '\0'};

// The file stores signed 32-bit values; they are widened before anything is
// added or multiplied.
std::int64_t Signed32(const std::uint8_t* p) {
  std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  return static_cast<std::int32_t>(v);
}

// A table of ascending offsets inside the text area [40, A]. Entries are
// zero-extended, as the old program read them.
bool ReadTable(XELFile& file, std::int64_t at, std::int64_t count, std::int64_t textEnd,
               std::vector<std::int64_t>& out) {
  out.clear();
  out.reserve(static_cast<std::size_t>(count));
  std::int64_t previous = kOldBookHeaderSize;
  for (std::int64_t i = 0; i < count; ++i) {
    std::int64_t v = file.ReadLE32(at + 4 * i);
    // An entry outside the text, or one going backwards, would make the text
    // pass read past the text or go over it again and again.
    if (v < previous || v > textEnd) return false;
    out.push_back(v);
    previous = v;
  }
  return true;
}

}  // namespace

bool XELOldBookCheckHeader(const std::uint8_t* header, std::int64_t fileSize, XELOldBookHeader& out) {
  if (std::memcmp(header, kSignature, sizeof kSignature) != 0) return false;
  if (Signed32(header + 16) != kOldBookHeaderSize) return false;
  XELOldBookHeader h;
  h.paragraphTable = Signed32(header + 20);
  h.paragraphCount = Signed32(header + 24);
  h.lineTable = Signed32(header + 28);
  h.lineCount = Signed32(header + 32);
  h.options = Signed32(header + 36);
  if (h.paragraphCount < 2 || h.lineCount < 2 || h.paragraphTable <= kOldBookHeaderSize) return false;
  if (h.lineTable != h.paragraphTable + 4 * h.paragraphCount) return false;
  if (h.options != h.lineTable + 4 * h.lineCount + kOldBookDigestLength) return false;
  // The tail digest sits behind the option record, so C + 16 must fit; with
  // that every table lies inside the file and no count exceeds its size / 4.
  if (h.options + kOldBookDigestLength > fileSize) return false;
  out = h;
  return true;
}

XELOldBookForm XELOldBookCheckDigests(XELFile& file, const XELOldBookHeader& header) {
  const std::int64_t tail = file.FileSize() - kOldBookDigestLength;
  const std::int64_t head = header.options - kOldBookDigestLength;
  // The shared transforms of the built-in keys: a scan of a folder full of
  // old books builds each pair table once, not once per file.
  XELCrypt seedA = XELKeys::Crypt(XELKeyId::OldBookA);
  XELCrypt seedB = XELKeys::Crypt(XELKeyId::OldBookB);
  // VerifyChecksumWith is true on a mismatch.
  if (!file.VerifyChecksumWith(kOldBookDigestLength, seedA, 1, header.options, tail)) return XELOldBookForm::Compact;
  if (!file.VerifyChecksumWith(kOldBookDigestLength, seedB, 1, header.options, tail)) return XELOldBookForm::Legacy;
  if (!file.VerifyChecksumWith(kOldBookDigestLength, seedB, 1, 0, head)) return XELOldBookForm::Legacy;
  return XELOldBookForm::NotABook;
}

bool XELReadOldBook(XELFile& file, XELOldBook& book, bool checkDigests) {
  std::uint8_t header[kOldBookHeaderSize];
  if (file.FileSize() < kOldBookHeaderSize) return false;
  file.Read(header, kOldBookHeaderSize, 0);
  if (!XELOldBookCheckHeader(header, file.FileSize(), book.header)) return false;
  const XELOldBookHeader& h = book.header;
  if (checkDigests) {
    XELOldBookForm form = XELOldBookCheckDigests(file, h);
    if (form == XELOldBookForm::NotABook) return false;
    book.legacy = form == XELOldBookForm::Legacy;
  }
  if (!ReadTable(file, h.paragraphTable, h.paragraphCount, h.paragraphTable, book.paragraphs)) return false;
  if (!ReadTable(file, h.lineTable, h.lineCount, h.paragraphTable, book.lines)) return false;
  book.options.ClearChildren();
  // The header check keeps C below 2^31.
  const auto at = static_cast<std::uint32_t>(h.options);
  if (book.legacy)
    XELOpt::ReadLegacyFromFile(book.options, file, at);
  else
    XELOpt::ReadFromFile(book.options, file, at);
  return true;
}

void XELOldBookReadText(XELFile& file, const XELOldBook& book, XELOldBookTextSink& sink) {
  std::vector<char16_t> units(255);
  std::uint8_t bytes[2 * 255];
  std::size_t p = book.paragraphs.size() > 1 ? 1 : book.paragraphs.size();
  std::int64_t cursor = book.lines.empty() ? 0 : book.lines[0];
  for (std::size_t line = 1; line < book.lines.size(); ++line) {
    const std::int64_t end = book.lines[line];
    while (cursor < end) {
      const std::int32_t b = file.ReadByteAt(cursor);
      if (b == 256) break;  // the end of the file (never inside the checked text area)
      if (b != 0) {
        if (cursor + 2 * b > end) break;
        file.ReadBlockAt(cursor, bytes, 2 * b);
        for (std::int32_t i = 0; i < b; ++i)
          units[static_cast<std::size_t>(i)] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        sink.Text(units.data(), b);
      } else {
        if (cursor >= end) break;
        const std::int32_t w = file.ReadByteAt(cursor);
        if (w > 0)
          sink.Spaces(w);
        else
          sink.ParagraphEnd();
      }
    }
    cursor = end;
    bool paragraphEnds = false;
    if (p < book.paragraphs.size() && cursor >= book.paragraphs[p]) {
      paragraphEnds = true;
      ++p;
    }
    sink.LineEnd(static_cast<std::int32_t>(line), paragraphEnds);
  }
}
