/*
 * Brings dictionary files into a folder and builds and saves the text of dictionaries held in
 * memory. An import reads the source whole, decodes it to UTF-16, converts the other list syntax
 * if asked to, and creates a new target file. For saving, the two text builders produce the units
 * and XELWriteDictionaryFile stores them. Both paths go through WithMark, so files written here
 * start with FF FE and hold UTF-16LE. Each step works on the complete content in memory.
 */
#include "XEL_DictFiles.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "XEL_FilesSystem.h"
#include "XEL_XML.h"
#include "platform/win/win_file.h"
#include "platform/win/win_text.h"

namespace {

// Lines as both passes of the conversion see them: from each unit above
// 0x1F to the next LF, cut at an embedded NUL.
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::u16string_view> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    // Skips line ends, tabs and other control units before a line, so blank lines yield no entry.
    // A CR before the LF stays at the end of the line until Trim removes it.
    if (text[i] <= 0x1F) {
      ++i;
      continue;
    }
    std::size_t end = text.find(u'\n', i);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(i, end - i);
    // Only the rest of this line is lost: "a", NUL, "b", LF, "c" gives the lines "a" and "c". A
    // line never starts with NUL, so the cut leaves at least one unit.
    const std::size_t nul = line.find(u'\0');
    if (nul != std::u16string_view::npos) line = line.substr(0, nul);
    lines.push_back(line);
    i = end + 1;
  }
  return lines;
}

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && s.front() <= 0x20) s.remove_prefix(1);
  while (!s.empty() && s.back() <= 0x20) s.remove_suffix(1);
  return s;
}

bool Has(std::u16string_view s, std::u16string_view what) {
  return s.find(what) != std::u16string_view::npos;
}

// A ':' with a '<' after it and a '>' after that '<': the places of the
// three, or false.
bool AngleEntry(std::u16string_view s, std::size_t& colon, std::size_t& open, std::size_t& close) {
  // In "tomato : <t ah>" the places are 7, 9 and 14. On false some of the outputs may hold npos or
  // be unset, so callers use them only after true.
  colon = s.find(u':');
  if (colon == std::u16string_view::npos) return false;
  open = s.find(u'<', colon + 1);
  if (open == std::u16string_view::npos) return false;
  close = s.find(u'>', open + 1);
  return close != std::u16string_view::npos;
}

void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  // The search resumes behind the inserted text, so a replacement is not scanned again. One pass
  // therefore turns four spaces into two, which is why ConvertLine repeats the call for double
  // spaces.
  for (std::size_t at = s.find(from); at != std::u16string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The converted line, or nothing for a line that is dropped.
std::optional<std::u16string> ConvertLine(std::u16string_view raw) {
  std::u16string_view t = Trim(raw);
  // The comment goes first, so that a "/i" or an angle bracket inside it has no effect on the
  // entry.
  const std::size_t comment = t.find(u"//");
  if (comment != std::u16string_view::npos) t = Trim(t.substr(0, comment));
  std::u16string line(t);
  std::replace(line.begin(), line.end(), u'\t', u' ');
  // Without "/i" the line gets '$', the prefix of the dollar list; with it the mark is removed and
  // no prefix is added. The second Trim clears blanks that the removed mark left at either end.
  const std::size_t mark = line.find(u"/i");
  if (mark != std::u16string::npos)
    line.erase(mark, 2);
  else
    line.insert(line.begin(), u'$');
  line = std::u16string(Trim(line));
  std::size_t colon = 0, open = 0, close = 0;
  if (AngleEntry(line, colon, open, close)) {
    // An '=' before the '<' drops the line. With no '=' at all, find returns npos, the largest
    // value, and the test is false.
    if (line.find(u'=') < open) return std::nullopt;
    std::u16string_view text = std::u16string_view(line).substr(0, colon);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    // "$tomato : <t ah>" becomes "$tomato=t ah"; whatever follows the '>' is left out.
    line = std::u16string(text) + u"=" + line.substr(open + 1, close - open - 1);
  }
  while (line.find(u"  ") != std::u16string::npos) ReplaceAll(line, u"  ", u" ");
  // Comes after the collapsing of spaces, so blanks written as "##" survive: "a####b" keeps two
  // spaces.
  ReplaceAll(line, u"##", u" ");
  return line;
}

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& bytes) {
  win::FileSystem& fs = win::Files();
  const win::FileHandle h = fs.Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  if (h == win::INVALID_HANDLE_VALUE) return false;
  const std::int64_t size = fs.Size(h);
  // The size is checked before the buffer is allocated.
  bool ok = size >= 0 && size <= kXELDictImportMaxBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    std::int64_t done = 0;
    while (ok && done < size) {
      // A read may deliver fewer bytes than asked for, hence the loop. An end of data before the
      // announced size counts as failure, and the handle is closed in either case.
      const std::int64_t n = fs.Read(h, bytes.data() + done, size - done);
      if (n <= 0) ok = false;
      done += n > 0 ? n : 0;
    }
  }
  fs.Close(h);
  return ok;
}

// Low byte first: U+0416 is stored as 16 04.
std::vector<std::uint8_t> WithMark(const std::u16string& units) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 + 2 * units.size());
  bytes.push_back(0xFF);
  bytes.push_back(0xFE);
  for (char16_t c : units) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

}  // namespace

XELWideString XELDecodeDictionaryBytes(const std::uint8_t* bytes, std::int64_t count) {
  if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    std::u16string units;
    // Needs both bytes of a unit: FF FE 41 00 42 decodes to "A", and the lone 42 is ignored.
    for (std::int64_t i = 2; i + 1 < count; i += 2) {
      const auto c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
      if (c == 0) break;
      units.push_back(c);
    }
    return XELWideString(units);
  }
  if (XELLooksLikeUtf8(bytes, count)) return XELUtf8ToWide(bytes, count);
  // The narrowing is harmless for imports, whose 64 MiB limit lies far below the 32-bit maximum.
  return XELWideString::FromAnsiBuffer(bytes, static_cast<std::int32_t>(count));
}

XELWideString XELConvertDictionaryText(const XELWideString& text) {
  const std::vector<std::u16string_view> lines = SplitLines(text.View());
  std::int64_t dic = 0, other = 0;
  for (std::u16string_view raw : lines) {
    const std::u16string_view line = Trim(raw);
    if (line.empty()) continue;
    // A ';' alone votes for ".dic" and a "//" alone for the other syntax; a line with both does
    // not vote. Without either, "word=sound" counts for ".dic" and "word : <sound>" for the other
    // one, while a line with both '=' and ':' is passed over.
    const bool semicolon = Has(line, u";"), slashes = Has(line, u"//");
    if (semicolon && !slashes) {
      ++dic;
    } else if (slashes && !semicolon) {
      ++other;
    } else if (!semicolon && !slashes) {
      const bool equals = Has(line, u"="), colon = Has(line, u":");
      std::size_t c = 0, o = 0, e = 0;
      if (equals && !colon)
        ++dic;
      else if (colon && !equals && AngleEntry(line, c, o, e))
        ++other;
    }
  }
  // Only a strict majority converts. The lines ";head", "a=b" and "c : <d>" give 2 to 1, so that
  // text stays as it is, and so does one in which no line voted.
  if (dic >= other) return text;
  std::u16string out;
  for (std::u16string_view raw : lines) {
    const std::optional<std::u16string> line = ConvertLine(raw);
    if (!line) continue;
    out += *line;
    out += u"\r\n";
  }
  return XELWideString(out);
}

XELDictImportResult XELImportDictionaryFile(const std::u16string& source, const std::u16string& folder,
                                            const std::u16string& extension, bool convert) {
  const std::u16string target = folder + XELExtractFileNameNoExtW(source) + extension;
  if (XELFileExistsW(target)) return XELDictImportResult::TargetExists;
  std::vector<std::uint8_t> bytes;
  if (!ReadWhole(win::Utf16ToUtf8(source), bytes) || bytes.size() <= 2) return XELDictImportResult::SourceUnusable;
  XELWideString text = XELDecodeDictionaryBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  if (convert) text = XELConvertDictionaryText(text);
  const std::vector<std::uint8_t> out = WithMark(std::u16string(text.View()));
  win::FileSystem& fs = win::Files();
  const std::string path = win::Utf16ToUtf8(target);
  // CreateNew: a file that appeared meanwhile is not replaced either.
  const win::FileHandle h = fs.Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateNew);
  // The target is looked up again to tell a file that appeared since the first check from a folder
  // that cannot be written.
  if (h == win::INVALID_HANDLE_VALUE)
    return XELFileExistsW(target) ? XELDictImportResult::TargetExists : XELDictImportResult::TargetNotCreated;
  const bool ok =
      fs.Write(h, out.data(), static_cast<std::int64_t>(out.size())) == static_cast<std::int64_t>(out.size());
  fs.Close(h);
  if (!ok) {
    // A half-written copy would be listed as a dictionary.
    fs.Remove(path);
    return XELDictImportResult::TargetNotCreated;
  }
  return XELDictImportResult::Imported;
}

std::u16string XELEscapeDictText(std::u16string_view text, std::int32_t kind) {
  std::u16string out;
  std::size_t i = 0;
  // The reader takes "$$" and "**" as literal marks only where a mark could
  // stand: a '$' only at the very start, a '*' at the start or after the
  // case mark. Doubling anywhere else would come back as a different text.
  const bool starFirst = kind == XELReplaceDict::Plain || kind == XELReplaceDict::Dollar;
  if (i < text.size() && text[i] == u'$' && kind == XELReplaceDict::Plain) {
    out += u"$$";
    ++i;
  } else if (i < text.size() && text[i] == u'*' && starFirst) {
    out += u"**";
    ++i;
  }
  for (; i < text.size(); ++i) {
    out.push_back(text[i]);
    // Keeps the separator recognisable: the text "a=b" with the pronunciation "c" is written as
    // "a==b=c".
    if (text[i] == u'=') out.push_back(u'=');
  }
  return out;
}

const char16_t* XELDictListPrefix(std::int32_t kind) {
  switch (kind) {
    case XELReplaceDict::DollarStar:
      return u"$*";
    case XELReplaceDict::Dollar:
      return u"$";
    case XELReplaceDict::Star:
      return u"*";
    default:
      return u"";
  }
}

std::u16string XELSpeechDictFileText(const XELReplaceDict& dict) {
  std::u16string out = u";Dictionary created by Velloquintarium Professional - ";
  out += kXELProductAddress;
  out += u"\r\n\r\n";
  bool firstGroup = true;
  for (std::int32_t kind : kXELDictRowOrder) {
    // The separator belongs to the group, not to its entries, so an empty list still leaves its
    // empty line.
    if (!firstGroup) out += u"\r\n";
    firstGroup = false;
    const XELReplaceList& list = dict.lists[kind];
    for (void* p : list.sorted.items) {
      const auto* e = static_cast<const XELReplaceListItem*>(p);
      out += XELDictListPrefix(kind);
      out += XELEscapeDictText(e->text.View(), kind);
      out += u'=';
      out += e->pronunciation.View();
      out += u"\r\n";
    }
  }
  return out;
}

std::u16string XELColorDictFileText(const XELColorizeDict& dict) {
  std::u16string out = u";Dictionary for colorizing text created by Velloquintarium Professional - ";
  out += kXELProductAddress;
  out += u"\r\n\r\n";
  for (const XELColorizeItem* e = dict.first; e != nullptr; e = e->next) {
    const std::string state = std::to_string(e->State);
    // The digits and a minus sign are ASCII, so widening each char gives the right UTF-16 unit.
    out.append(state.begin(), state.end());
    out += u' ';
    out += e->Mask.View();
    if (!e->Comment.IsEmpty()) {
      out += u"  ";
      out += e->Comment.View();
    }
    out += u"\r\n";
  }
  return out;
}

bool XELWriteDictionaryFile(const std::u16string& path, const std::u16string& units) {
  const std::vector<std::uint8_t> bytes = WithMark(units);
  const std::string target = win::Utf16ToUtf8(path);
  std::vector<std::uint8_t> old;
  // An unchanged file is not touched at all. A missing, unreadable or oversized old file makes
  // ReadWhole fail and is simply written anew.
  if (ReadWhole(target, old) && old == bytes) return true;
  return win::WriteFileAtomic(target, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}
