#include "XEL_FictionBookScan.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace xel_fictionbook_scan {

namespace {

bool IsXmlBlank(std::uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// One markup construct of a FictionBook's bytes.
struct XmlTag {
  enum Kind { kOpen, kClose, kEmpty, kOther } kind = kOther;  // kOther: comment, declaration, instruction
  std::string name;                                           // in lower case
  std::size_t end = 0;                                        // the byte after it
};

// The construct at `at` (a '<'); false for one the walks do not take: a
// CDATA section, one without an end, a nameless tag or a '>' in a quoted
// value (the engine ends a tag at the first word that ends with '>').
bool ReadXmlTag(std::string_view bytes, std::size_t at, XmlTag& tag) {
  tag.name.clear();
  tag.kind = XmlTag::kOther;
  const auto skipTo = [&](std::string_view close, std::size_t from) {
    const std::size_t found = bytes.find(close, from);
    if (found == std::string_view::npos) return false;
    tag.end = found + close.size();
    return true;
  };
  const std::string_view here = bytes.substr(at);
  if (here.starts_with("<![CDATA[")) return false;
  if (here.starts_with("<!--")) return skipTo("-->", at + 4);
  if (here.starts_with("<?")) return skipTo("?>", at + 2);
  if (here.starts_with("<!")) {
    // A declaration with a '[' before its '>' holds markup of its own. The
    // '[' is looked for up to the '>' only: a search to the end of the bytes
    // at each declaration made a run of them quadratic.
    const std::size_t close = here.find('>');
    if (close == std::string_view::npos || here.substr(0, close).find('[') != std::string_view::npos) return false;
    tag.end = at + close + 1;
    return true;
  }
  std::size_t i = at + 1;
  const bool closing = i < bytes.size() && bytes[i] == '/';
  if (closing) ++i;
  for (; i < bytes.size() && !IsXmlBlank(static_cast<std::uint8_t>(bytes[i])) && bytes[i] != '>' && bytes[i] != '/';
       ++i) {
    const char c = bytes[i];
    tag.name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (tag.name.empty()) return false;
  char quote = 0;
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (quote != 0) {
      if (c == '>') return false;
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i >= bytes.size()) return false;
  tag.kind = closing ? XmlTag::kClose : bytes[i - 1] == '/' ? XmlTag::kEmpty : XmlTag::kOpen;
  tag.end = i + 1;
  return true;
}

// The letters a run of text between tags makes at least: ASCII letters and
// digits, and letters beyond ASCII as the reading takes them (UTF-8 Latin,
// Greek and Cyrillic; a one-byte page's upper quarter). References and
// everything else count nothing: a blank, a mark or a character the
// tokenizer sets apart.
std::int64_t LettersAtLeast(std::string_view run, TextReading reading) {
  std::int64_t letters = 0;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(run[i]);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
      ++letters;
    } else if (byte == '&') {
      // Looked for within a reference's length only: a search to the run's
      // end at each '&' made a run of them quadratic.
      const std::size_t semicolon = run.substr(i, 13).find(';');
      if (semicolon != std::string_view::npos) i += semicolon;
    } else if (reading == TextReading::kUpperQuarterLetters) {
      letters += byte >= 0xC0 ? 1 : 0;
    } else if (reading == TextReading::kUtf8 && byte >= 0xC3 && byte <= 0xD4 && i + 1 < run.size() &&
               (static_cast<std::uint8_t>(run[i + 1]) & 0xC0u) == 0x80u) {
      const std::uint32_t code = (byte & 0x1Fu) << 6 | (static_cast<std::uint8_t>(run[i + 1]) & 0x3Fu);
      if ((code >= 0xC0 && code <= 0x24F) || (code >= 0x370 && code <= 0x52F)) ++letters;
      ++i;
    }
  }
  return letters;
}

}  // namespace

std::string_view FictionBookBeginning(std::string_view bytes, std::string& endTags, std::size_t textBytes) {
  std::vector<std::string> open;
  // The body elements among `open`, counted as they open and close: a
  // search of the stack at each run of text made a deeply nested file's
  // walk quadratic.
  std::size_t bodies = 0;
  std::size_t text = 0;
  bool described = false;
  bool titled = false;
  XmlTag tag;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lt = std::min(bytes.find('<', at), bytes.size());
    if (bodies > 0)
      for (std::size_t i = at; i < lt; ++i) text += IsXmlBlank(static_cast<std::uint8_t>(bytes[i])) ? 0 : 1;
    if (lt == bytes.size() || !ReadXmlTag(bytes, lt, tag)) return {};
    at = tag.end;
    if (tag.kind == XmlTag::kOther) continue;
    if (open.empty() && (tag.kind != XmlTag::kOpen || tag.name != "fictionbook")) return {};
    if (tag.name == "image" || tag.name == "img" || tag.name == "a" || tag.name == "pre" || tag.name == "binary")
      return {};
    if (tag.kind == XmlTag::kOpen) {
      titled = titled || (tag.name == "title" && bodies > 0);
      bodies += tag.name == "body" ? 1 : 0;
      open.push_back(tag.name);
    } else if (tag.kind == XmlTag::kClose) {
      if (open.empty() || open.back() != tag.name) return {};
      bodies -= tag.name == "body" ? 1 : 0;
      open.pop_back();
      if (open.empty()) return {};
      described = described || tag.name == "description";
      if (tag.name == "p" && described && titled && text >= textBytes && bodies > 0) {
        if (at > bytes.size() / 2) return {};
        endTags.clear();
        for (auto name = open.rbegin(); name != open.rend(); ++name) endTags += "</" + *name + ">";
        return bytes.substr(0, at);
      }
    }
  }
  return {};
}

bool BoundRestLines(std::string_view rest, TextReading reading, RestLines& bound) {
  static constexpr std::string_view kInline[] = {"emphasis", "strong", "strikethrough", "sub", "code", "a"};
  static constexpr std::string_view kBlock[] = {"p",           "v",          "subtitle", "text-author", "title",
                                                "section",     "body",       "poem",     "stanza",      "epigraph",
                                                "cite",        "empty-line", "image",    "date",        "annotation",
                                                "fictionbook", "table",      "tr",       "td",          "th"};
  const auto among = [](const auto& names, const std::string& name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
  };
  bool text = false;       // the run since the last tag that may end a line has text
  bool paragraph = false;  // inside a paragraph with only inline tags so far
  std::int64_t letters = 0;
  std::int32_t binary = 0;
  XmlTag tag;
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t lt = std::min(rest.find('<', at), rest.size());
    if (binary == 0) {
      const std::string_view run = rest.substr(at, lt - at);
      text =
          text || std::any_of(run.begin(), run.end(), [](char c) { return !IsXmlBlank(static_cast<std::uint8_t>(c)); });
      if (paragraph) letters += LettersAtLeast(run, reading);
    }
    if (lt == rest.size()) break;
    if (!ReadXmlTag(rest, lt, tag)) return false;
    at = tag.end;
    if (tag.kind == XmlTag::kOther) continue;
    if (tag.name == "binary") {
      binary += tag.kind == XmlTag::kOpen ? 1 : tag.kind == XmlTag::kClose ? -1 : 0;
    } else if (binary > 0 || among(kInline, tag.name)) {
      continue;
    } else if (tag.name == "sup") {
      text = true;  // its handler writes a mark of its own
      continue;
    } else if (!among(kBlock, tag.name)) {
      return false;
    }
    if (paragraph && tag.kind == XmlTag::kClose && tag.name == "p" && letters >= kLongLineLetters) ++bound.longLines;
    if (text) ++bound.lines;
    text = false;
    paragraph = tag.kind == XmlTag::kOpen && tag.name == "p";
    letters = 0;
  }
  if (text) ++bound.lines;
  return binary == 0;
}

}  // namespace xel_fictionbook_scan
