// File names of books from the library's name template ("%A - %T - %F").
//
// The template's "\" separates folders; on disk the name uses "/". Every
// component of a name, whatever it came from (a field, the template's own
// text, or the original file name of an archive member), is cleaned the
// same way, so no field can add a separator, a "." or ".." component or an
// absolute path: the name always stays inside the folder it is made for.
#include <algorithm>
#include <vector>

#include "XELChars.h"
#include "XELStringUtils.h"
#include "XEL_FilesSystem.h"
#include "XEL_FilesWalk.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_Timing.h"

namespace {

bool IsHigh(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

// The characters a file name cannot hold, dropped from the template's text.
bool IsDropped(char16_t c) {
  return c < 32 || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' || c == u'?' || c == u'@' ||
         c == u'|' || c == 127;
}

std::u16string ToStd(const XELWideString& s) {
  return std::u16string(s.View());
}

// The name of the original file: after the first " | " for an archive
// member, else the file-name part of the path (either separator, since the
// path may come from another system).
std::u16string OriginalName(const XELWideString& fileName) {
  const std::u16string name = ToStd(fileName);
  const std::size_t bar = name.find(u" | ");
  if (bar != std::u16string::npos) return name.substr(bar + 3);
  const std::size_t slash = name.find_last_of(u"/\\");
  return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

// One component of a name: CR becomes ";", LF goes, what a file name cannot
// hold goes, trailing blanks, dashes and underscores and leading blanks go;
// an empty or dot-only component becomes "-".
std::u16string CleanComponent(std::u16string part) {
  std::u16string c;
  for (char16_t u : part) {
    if (u == u'\r')
      c.push_back(u';');
    else if (u != u'\n')
      c.push_back(u);
  }
  c = XELMakeValidFileNameW(c);
  while (!c.empty() && (c.back() == u' ' || c.back() == u'-' || c.back() == u'_')) c.pop_back();
  std::size_t lead = 0;
  while (lead < c.size() && c[lead] == u' ') ++lead;
  c.erase(0, lead);
  if (c.empty() || std::all_of(c.begin(), c.end(), [](char16_t u) { return u == u'.'; })) c = u"-";
  return c;
}

// Splits at "\" (and, for an original name, which may come from any system,
// at "/" too), cleans every component and joins them with "\". A "/" that
// is not a separator is dropped by the cleaning.
std::u16string CleanPath(const std::u16string& raw, bool slashSeparates) {
  std::u16string out;
  std::u16string part;
  auto flush = [&] {
    if (!out.empty()) out.push_back(u'\\');
    out += CleanComponent(part);
    part.clear();
  };
  for (char16_t u : raw) {
    if (u == u'\\' || (slashSeparates && u == u'/'))
      flush();
    else
      part.push_back(u);
  }
  flush();
  return out;
}

// The value of a template field, empty when the letter names none.
std::u16string FieldValue(const XELLibraryFile& book, char16_t letter) {
  switch (letter) {
    case u'A':
      return ToStd(book.authorDisplay.IsEmpty() ? book.author : book.authorDisplay);
    case u'T':
      return ToStd(book.title);
    case u'F':
      return ToStd(book.series);
    case u'S':
      return ToStd(book.seriesName);
    case u'N':
      return ToStd(book.seriesNumberText);
    case u'C':
      return ToStd(book.category);
    case u'L':
      return ToStd(book.language);
    case u'O':
      return OriginalName(book.fileName);
    default:
      return {};
  }
}

bool IsFieldLetter(char16_t c) {
  return c == u'A' || c == u'T' || c == u'F' || c == u'S' || c == u'N' || c == u'C' || c == u'L' || c == u'O';
}

// True when the path lies below the folder (no component leaves it).
bool StaysInside(const std::u16string& folder, const std::u16string& path) {
  std::u16string base = folder;
  if (!base.empty() && base.back() != u'/') base.push_back(u'/');
  if (path.compare(0, base.size(), base) != 0) return false;
  std::size_t start = base.size();
  for (;;) {
    const std::size_t slash = path.find(u'/', start);
    const std::u16string part =
        path.substr(start, slash == std::u16string::npos ? std::u16string::npos : slash - start);
    if (part.empty() || part == u"." || part == u"..") return false;
    if (slash == std::u16string::npos) return true;
    start = slash + 1;
  }
}

const std::int32_t kFieldSteps[12] = {192, 128, 96, 64, 48, 32, 24, 16, 12, 8, 6, 4};

}  // namespace

XELWideString XELLibraryFile::CutField(std::int32_t limit, const XELWideString& text) {
  const std::int32_t n = text.Length();
  if (n < limit) return text;
  std::int32_t keep = limit < 12 ? limit : limit - 3;
  if (keep < 0) keep = 0;
  // Never between the two halves of a surrogate pair.
  if (keep > 0 && keep < n && IsHigh(text[keep - 1])) --keep;
  XELWideString cut = XELWideString::Copy(text, 0, keep);
  if (limit >= 12) cut = XELWideString::Insert(cut, cut.Length(), XELWideString(u"..."));
  return cut;
}

XELWideString XELLibraryFile::ExpandTemplate(const XELWideString& nameTemplate, std::int32_t fieldLimit,
                                             bool underscores, bool transliterate) const {
  const std::u16string t = ToStd(nameTemplate);
  std::u16string raw;
  bool noField = true;
  for (std::size_t i = 0; i < t.size();) {
    const char16_t c = t[i];
    if (c == u'%') {
      if (i + 1 >= t.size()) break;
      std::u16string value = FieldValue(*this, t[i + 1]);
      if (!value.empty()) {
        if (value.back() == u'\\') value.pop_back();
        std::replace(value.begin(), value.end(), u'\\', u'-');
        raw += ToStd(CutField(fieldLimit, XELWideString(value)));
        noField = false;
      }
      i += 2;
    } else if (c == u'*') {
      if (i + 1 >= t.size()) break;
      const bool present = IsFieldLetter(t[i + 1]) && !FieldValue(*this, t[i + 1]).empty();
      i += 2;
      if (i < t.size() && t[i] == u'"') {
        ++i;
        if (!present) {
          // Skip to the matching quote: nested groups count as pairs.
          int counter = 1;
          while (i < t.size()) {
            const char16_t u = t[i++];
            if (u == u'*') {
              counter += 2;
            } else if (u == u'"') {
              if (counter == 1) break;
              --counter;
            }
          }
        }
      }
    } else {
      if (c == u'\\')
        raw.push_back(c);
      else if (c != u'"' && !IsDropped(c))
        raw.push_back(c);
      ++i;
    }
  }
  std::u16string result = CleanPath(raw, false);
  if (raw.empty() || noField) {
    // The original name without its extension; cleaned like any other name,
    // so an archive member's folders cannot leave the target folder.
    std::u16string original = OriginalName(fileName);
    const std::size_t dot = original.find_last_of(u'.');
    const std::size_t sep = original.find_last_of(u"/\\");
    if (dot != std::u16string::npos && (sep == std::u16string::npos || dot > sep)) original.erase(dot);
    result = original.empty() ? std::u16string() : CleanPath(original, true);
  }
  if (transliterate) {
    const std::string ascii = XELTransliterate(XELWideString(result));
    result = XELMakeValidFileNameW(std::u16string(ascii.begin(), ascii.end()));
  }
  if (underscores) std::replace(result.begin(), result.end(), u' ', u'_');
  if (result.empty()) result = u"Book";
  std::replace(result.begin(), result.end(), u'\\', u'/');
  return XELWideString(result);
}

XELWideString XELLibraryFile::MakeUniquePath(const XELWideString& folder, const XELWideString& extension,
                                             bool underscores, bool transliterate, std::int32_t fieldLimit,
                                             const XELWideString& nameTemplate) const {
  std::u16string name = ToStd(ExpandTemplate(nameTemplate, fieldLimit, underscores, transliterate));
  const std::u16string dir = ToStd(XELIncludeTrailingBackslash(folder));
  if (!StaysInside(dir, dir + name)) name = u"Book";
  const std::u16string base = dir + name, ext = ToStd(extension);
  auto usable = [&](const std::u16string& candidate) {
    if (!XELFileExistsW(candidate)) return true;
    const std::u16string own = ToStd(path);
    return XELCompareNoCase(candidate.data(), static_cast<std::int32_t>(candidate.size()), own.data(),
                            static_cast<std::int32_t>(own.size())) == 0;
  };
  std::u16string candidate = base + ext;
  for (std::int32_t k = 1; !usable(candidate); ++k) {
    const std::string digits = std::to_string(k);
    candidate = base + (k < 10 ? u"-0" : u"-") + std::u16string(digits.begin(), digits.end()) + ext;
  }
  return XELWideString(candidate);
}

XELWideString XELLibraryFile::MakeFileNameFromTemplate(const XELWideString& folder, const XELWideString& extension,
                                                       bool underscores, bool transliterate, std::int32_t maximumLength,
                                                       const XELWideString& nameTemplate) const {
  XELWideString result;
  for (int i = 0; i < 12; ++i) {
    if (i + 1 < 12 && kFieldSteps[i + 1] >= maximumLength) continue;
    result = MakeUniquePath(folder, extension, underscores, transliterate, kFieldSteps[i], nameTemplate);
    const std::int32_t nameLength = XELExtractFileName(result).Length();
    if (nameLength <= maximumLength + 4 && result.Length() < 250) return result;
  }
  return result;
}

XELWideString XELLibraryFile::MakeOutputFileName(const XELWideString& folder, const XELWideString& nameTemplate,
                                                 bool underscores, bool transliterate, std::int32_t fieldLimit) const {
  const std::u16string name = ToStd(ExpandTemplate(nameTemplate, fieldLimit, underscores, transliterate));
  // The name may hold sub-folders: search where its last component lies.
  const std::size_t slash = name.find_last_of(u'/');
  const std::u16string sub = slash == std::u16string::npos ? u"" : name.substr(0, slash + 1);
  const std::u16string last = slash == std::u16string::npos ? name : name.substr(slash + 1);
  const XELWideString where(ToStd(XELIncludeTrailingBackslash(folder)) + sub);
  std::u16string suffix;
  for (std::int32_t k = 0;; ++k) {
    XELFileSearchW search;
    bool taken = false;
    for (bool more = search.Start(where, XELWideString(last + suffix + u"*.*"), false); more; more = search.Next()) {
      const std::u16string entry = ToStd(search.currentName);
      if (entry != u"." && entry != u"..") {
        taken = true;
        break;
      }
    }
    if (!taken) return XELWideString(name + suffix);
    const std::string digits = std::to_string(k);
    suffix = u"-" + std::u16string(digits.begin(), digits.end());
  }
}

void XELLibraryFile::RenameByTemplate() {
  if (!collection || collection->kind != XELLibraryCollection::kMain || !library) return;
  const XELOpt& o = library->options;
  const XELWideString nameTemplate = o.GetText(XELLibrary::kOptionNameTemplate, XELWideString(u"%A - %T - %F"));
  const std::int32_t maximum = o.GetInt(XELLibrary::kOptionNameLength, 128);
  const bool transliterate = o.GetBool(XELLibrary::kOptionTransliterate, false);
  const bool underscores = o.GetBool(XELLibrary::kOptionUnderscores, false);
  const XELWideString target = MakeFileNameFromTemplate(XELExtractFilePath(path), XELWideString(u".qlb"), underscores,
                                                        transliterate, maximum, nameTemplate);
  if (!target.IsEmpty()) RenameFile(target);
}
