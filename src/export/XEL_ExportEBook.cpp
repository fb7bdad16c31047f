/*
 * Builds an XHTML page from a book's text and has an external converter turn it into an ePub.
 * Create empties the text and properties, SetProperty, SetText and SetTarget fill the state, and
 * RunWizard writes the page from it and starts the conversion. Release drops the text, so it
 * belongs after RunWizard. A true result means failure throughout, or for Missing that no
 * converter was found.
 */
#include "XEL_ExportEBook.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "platform/automation/automation_process.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

// Text for an XHTML page: the five markup characters escaped, and the
// control characters XML does not allow left out.
void AppendXml(std::string& out, std::u16string_view text) {
  std::u16string clean;
  clean.reserve(text.size());
  for (char16_t u : text) {
    switch (u) {
      case u'&':
        clean += u"&amp;";
        break;
      case u'<':
        clean += u"&lt;";
        break;
      case u'>':
        clean += u"&gt;";
        break;
      // Needed because the same escaping serves the quoted content attributes of the page's head.
      case u'"':
        clean += u"&quot;";
        break;
      default:
        // Each line break unit becomes a blank, so CR LF gives two; the other characters below
        // 0x20, except the tab, vanish.
        if (u >= 0x20 || u == u'\t') clean += u;
        if (u == u'\r' || u == u'\n') clean += u' ';
        break;
    }
  }
  XELExportAppendUtf8(out, clean);
}

// The lines of a piece joined by single blanks.
std::u16string JoinLines(std::u16string_view text) {
  std::u16string joined;
  bool blank = false;
  for (char16_t u : text) {
    const bool space = u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == 0xA0;
    if (space) {
      // A run of blanks is only noted here and written before the next character, so none leads or
      // trails: " a \r\n b " gives "a b".
      blank = !joined.empty();
      continue;
    }
    if (blank) joined += u' ';
    blank = false;
    joined += u;
  }
  return joined;
}

std::vector<std::u16string> Lines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string line = JoinLines(text.substr(start, end - start));
    // CR LF splits twice, and the empty line between the two is dropped here along with the blank
    // ones.
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

XELEBookCompilerConvert::XELEBookCompilerConvert(std::vector<std::string> programs, int timeoutMs)
    : converter_(std::move(programs), timeoutMs) {}

bool XELEBookCompilerConvert::Create() {
  author_.clear();
  title_.clear();
  comment_.clear();
  text_.clear();
  return Missing();
}

bool XELEBookCompilerConvert::Missing() {
  return converter_.Probe() == automation::EBookConverter::Kind::None;
}

bool XELEBookCompilerConvert::SetProperty(const std::u16string& name, const std::u16string& value) {
  if (name == u"AUTHOR")
    author_ = value;
  else if (name == u"NAME")
    title_ = value;
  else if (name == u"COMMENT")
    comment_ = value;
  else
    return true;
  return false;
}

bool XELEBookCompilerConvert::SetText(std::int32_t offset, const std::u16string& chunk, std::uint32_t count) {
  if (offset < 0 || count > chunk.size()) return true;
  const std::size_t end = static_cast<std::size_t>(offset) + count;
  // Chunks may come in any order and may overlap, the later one winning. A gap is filled with
  // U+0000: three units at offset 5 of an empty text make it 8 long with five zeros in front,
  // which AppendXml would leave out.
  if (text_.size() < end) text_.resize(end);
  std::copy_n(chunk.begin(), count, text_.begin() + offset);
  return false;
}

void XELEBookCompilerConvert::SetTarget(const XELWideString& path, std::vector<Piece> pieces) {
  target_ = std::u16string(path.View());
  pieces_ = std::move(pieces);
}

std::string XELEBookCompilerConvert::MakePage() const {
  std::string page =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>";
  AppendXml(page, title_);
  page += "</title>\n";
  // One author a line in the record: one creator each.
  for (const std::u16string& a : Lines(author_)) {
    page += "<meta name=\"author\" content=\"";
    AppendXml(page, a);
    page += "\"/>\n";
  }
  page += "<meta name=\"description\" content=\"";
  AppendXml(page, comment_);
  page += "\"/>\n</head>\n<body>\n";
  // Pieces of one paragraph (the raw lines of a text kept in its lines)
  // make one paragraph or heading.
  for (std::size_t k = 0; k < pieces_.size();) {
    // Gathers the run of neighbouring pieces with the same paragraph number: 4, 4, 5 gives a group
    // of two, then one. A negative number never joins.
    std::size_t next = k + 1;
    while (next < pieces_.size() && pieces_[next].paragraph >= 0 && pieces_[next].paragraph == pieces_[k].paragraph)
      ++next;
    // Offsets outside the text are pulled to its ends, since substr throws when its start lies
    // past the end.
    const auto clamp = [&](std::int64_t at) {
      return static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(text_.size())));
    };
    const std::size_t from = clamp(pieces_[k].offset);
    // A piece has no length of its own: it ends where the next group begins, or at the end of the
    // text. Pieces must therefore be in text order; one that would end before its start comes out
    // empty.
    const std::size_t to = next < pieces_.size() ? clamp(pieces_[next].offset) : text_.size();
    const std::u16string_view piece = std::u16string_view(text_).substr(from, to > from ? to - from : 0);
    // The first piece of a group decides for the whole group whether it is a heading.
    if (pieces_[k].heading) {
      const std::u16string heading = JoinLines(piece);
      if (!heading.empty()) {
        page += "<h1>";
        AppendXml(page, heading);
        page += "</h1>\n";
      }
    } else if (pieces_[k].paragraph >= 0) {
      // A paragraph's reflowed lines join again.
      const std::u16string whole = JoinLines(piece);
      if (!whole.empty()) {
        page += "<p>";
        AppendXml(page, whole);
        page += "</p>\n";
      }
    } else {
      // The bookmark blocks after the text keep their lines.
      for (const std::u16string& line : Lines(piece)) {
        page += "<p>";
        AppendXml(page, line);
        page += "</p>\n";
      }
    }
    k = next;
  }
  page += "</body>\n</html>\n";
  return page;
}

bool XELEBookCompilerConvert::RunWizard(std::int32_t mode) {
  (void)mode;
  if (Missing() || target_.empty()) return true;
  const std::string folder = automation::MakePrivateFolder("velloquintarium-page-");
  if (folder.empty()) return true;
  const std::string html = folder + "/book.xhtml";
  bool failed = true;
  {
    // The inner block closes the stream before the converter opens the page.
    std::ofstream out(html, std::ios::binary);
    out << MakePage();
    failed = !out;
  }
  if (!failed) {
    automation::EBookMetadata meta;
    meta.title = win::Utf16ToUtf8(title_);
    for (const std::u16string& a : Lines(author_)) meta.authors.push_back(win::Utf16ToUtf8(a));
    meta.comment = win::Utf16ToUtf8(comment_);
    failed = !converter_.Convert(html, meta, win::Utf16ToUtf8(target_));
  }
  // Reached after success and failure alike, as nothing returns early once the folder exists. The
  // converter must be done with the page by now.
  win::RemoveTree(folder);
  return failed;
}

void XELEBookCompilerConvert::Release() {
  // Clearing alone would keep the room of a whole book, so the string is also asked to give it
  // back.
  text_.clear();
  text_.shrink_to_fit();
}
