/*
 * Turns a book name, author, title, percent and text fragment into the bytes of a small XML
 * document, and reads such a document back into text fields. Writing goes through XELPosFileBytes,
 * which strips and joins the texts, and then XELWritePosFile, which stores the bytes. Reading goes
 * through XELReadPosFile or XELParsePosFile into an XML tree, from which XELInterpretPosFile then
 * picks the fields. XELPosPercentValue and XELPercentToPosition turn the percent text into a place
 * in the book. No state is kept between calls: the caller owns the tree and must have it parsed
 * before it is interpreted.
 */
#include "XEL_PosFile.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "XELChars.h"
#include "XELStringUtils.h"
#include "XEL_FilesSystem.h"
#include "XEL_XML.h"
#include "platform/win/win_file.h"

namespace {

// A unit for which the encoder returns no bytes is left out without an error.
void Append(std::string& out, std::u16string_view text) {
  std::uint8_t buffer[6];
  for (const char16_t unit : text) {
    const int n = XELUtf8EncodeChar(buffer, sizeof buffer, unit);
    if (n > 0) out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
}

// The text goes in unescaped, so it must have passed XELPosFileText or XELPosFileName first; a "<"
// in a title would otherwise open a new element.
void Line(std::string& out, std::u16string_view open, const XELWideString& text, std::u16string_view close) {
  Append(out, open);
  Append(out, text.View());
  Append(out, close);
  out += "\r\n";
}

bool SameName(const XELWideString& name, std::u16string_view wanted) {
  return XELCompareNoCase(name.CStr(), name.Length(), wanted.data(), static_cast<std::int32_t>(wanted.size())) == 0;
}

}  // namespace

XELWideString XELPosFileText(const XELWideString& text) {
  return XELRemoveChars(text, XELWideString(u"\t<>&"));
}

XELWideString XELPosFileName(const XELWideString& name) {
  return XELRemoveChars(name, XELWideString(u"\t<>&\""));
}

std::string XELPosPercentText(std::int32_t millionths) {
  // Five significant digits first, then four decimals: 12.3456 is 12.346,
  // shown 12.3460; 99.99999 rounds up to 100.00.
  const double value = millionths * 0.0001;
  char buffer[64];
  // Precision 4 in scientific form is one digit before the point and four after it: 123456
  // millionths give 1.2346e+01, read back as 12.346. to_chars ignores the locale, so the point
  // stays ".".
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 4);
  double rounded = 0;
  std::from_chars(buffer, r.ptr, rounded, std::chars_format::scientific);
  r = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 4);
  return std::string(buffer, r.ptr);
}

std::string XELPosFileBytes(const XELWideString& bookFileName, const XELWideString& author, const XELWideString& title,
                            std::int32_t millionths, const XELWideString& fragment) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  const XELWideString name = XELPosFileName(bookFileName);
  if (name.IsEmpty()) return out;
  Line(out, u"<book filename=\"", name, u"\">");
  const XELWideString a = XELPosFileText(author);
  if (!a.IsEmpty()) Line(out, u"<author>", a, u"</author>");
  const XELWideString t = XELPosFileText(title);
  if (!t.IsEmpty()) Line(out, u"<title>", t, u"</title>");
  if (millionths >= 0) {
    out += "<percent>" + XELPosPercentText(millionths) + "</percent>\r\n";
  }
  const XELWideString f = XELPosFileText(fragment);
  if (!f.IsEmpty()) Line(out, u"<fragment>", f, u"</fragment>");
  out += "</book>\r\n";
  return out;
}

bool XELWritePosFile(const XELWideString& path, const std::string& bytes) {
  const win::FileHandle h = XELFileCreate(path);
  if (h == win::INVALID_HANDLE_VALUE) return false;
  win::FileSystem& fs = win::Files();
  const bool written =
      fs.Write(h, bytes.data(), static_cast<std::int64_t>(bytes.size())) == static_cast<std::int64_t>(bytes.size());
  // The handle is closed even after a short write, and a failing close also makes the result
  // false.
  const bool closed = fs.Close(h);
  return written && closed;
}

void XELParsePosFile(const std::uint8_t* bytes, std::int64_t size, XELXMLData& root) {
  if (size > kPosFileReadLimit) size = kPosFileReadLimit;
  XELXMLData::Parse(&root, XELUtf8ToWide(bytes, size));
}

bool XELReadPosFile(const XELWideString& path, XELXMLData& root) {
  const win::FileHandle h = XELFileOpen(path, false);
  if (h == win::INVALID_HANDLE_VALUE) return false;
  win::FileSystem& fs = win::Files();
  const std::int64_t size = fs.Seek(h, 0, win::SeekOrigin::End);
  // A file larger than any position file is read only up to the limit: its
  // position comes first, and the rest cannot make the parse any better.
  const std::int64_t wanted = std::min(size, kPosFileReadLimit);
  // A negative size would turn into a huge vector length, so it is raised to 0 here; the test
  // below then rejects it, and an empty file, before anything is read.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)));
  // Finding the size left the file position at the end, so it goes back to 0 before the read.
  const bool ok = size > 0 && fs.Seek(h, 0, win::SeekOrigin::Begin) == 0 && fs.Read(h, buffer.data(), wanted) == wanted;
  fs.Close(h);
  if (!ok) return false;
  XELParsePosFile(buffer.data(), wanted, root);
  return true;
}

bool XELInterpretPosFile(const XELXMLData& root, XELPosFileFields& out) {
  out = XELPosFileFields();
  const XELXMLData* book = root.FirstChild;
  while (book != nullptr && !(book->Kind == XELXMLData::kElement && SameName(book->Name, u"book"))) book = book->Next;
  if (book == nullptr) return false;
  const XELXMLDataValue* attr = book->FirstAttr;
  while (attr != nullptr && !SameName(attr->Name, u"filename")) attr = attr->Next;
  if (attr == nullptr) return false;
  out.fileName = attr->Value;
  for (const XELXMLData* child = book->FirstChild; child != nullptr; child = child->Next) {
    // An element counts only when its first child is a text node, whose Name holds the text. If a
    // tag occurs twice, the later one overwrites the earlier.
    if (child->Kind != XELXMLData::kElement || child->FirstChild == nullptr ||
        child->FirstChild->Kind != XELXMLData::kText)
      continue;
    const XELWideString& text = child->FirstChild->Name;
    if (SameName(child->Name, u"author"))
      out.author = text;
    else if (SameName(child->Name, u"title"))
      out.title = text;
    else if (SameName(child->Name, u"percent"))
      out.percent = text;
    else if (SameName(child->Name, u"fragment"))
      out.fragment = text;
  }
  return true;
}

bool XELParseNumber(const XELWideString& text, double& out) {
  // The stored form has "."; the user's separator is understood as well.
  const XELWideString shown = XELTrim(XELFixDecimalSeparator(true, text));
  std::string ascii;
  for (const char16_t unit : shown.View()) {
    // The cast to char would mangle such a unit, so the whole text is refused.
    if (unit > 0x7F) return false;
    ascii += static_cast<char>(unit);
  }
  const char* begin = ascii.data();
  const char* end = begin + ascii.size();
  // from_chars takes a leading minus but no plus, so "+5" is read from the 5 on.
  if (begin != end && *begin == '+') ++begin;
  double value = 0;
  const auto r = std::from_chars(begin, end, value);
  // The end test refuses trailing characters, as in "12%"; the finite test refuses "inf" and
  // "nan", which from_chars accepts. `out` is untouched on failure.
  if (begin == end || r.ec != std::errc() || r.ptr != end || !std::isfinite(value)) return false;
  out = value;
  return true;
}

double XELPosPercentValue(const XELWideString& text) {
  double value = -1;
  return XELParseNumber(text, value) ? value : -1;
}

std::int64_t XELPercentToPosition(std::int32_t first, std::int32_t end, long double p) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(p >= 0 && p <= 100) || end <= first) return -1;
  const long double span = static_cast<long double>(end) - first - 1;
  // With first 100, end 201 and p 12.346 the span is 100, the floor of 12.346 is 12, and the
  // result is 112.
  return first + static_cast<std::int64_t>(std::floor(span * p * 0.01L));
}
