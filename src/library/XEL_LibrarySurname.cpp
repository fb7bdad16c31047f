// Surname marks ("&" in front of every word of a surname) added from what
// the library's other books say, and an author spread to the books that
// share it: unnamed books whose preview starts with the name, and books
// that hold the same name or surname without marks.
//
// The index look-ups test the first node not below the searched text and
// at most the node before it; the name indexes keep keys that differ only
// in digits ("Agent 007", "Agent 7") as separate, ordered nodes, so every
// text finds its own node.
#include <string>
#include <vector>

#include "XELChars.h"
#include "XEL_Library.h"
#include "XEL_LibraryDetect.h"

using namespace xel_library_lookup;

namespace {

// The word `word` begins the entry, which ends there or goes on with a unit
// that is not a letter.
bool BeginsWithWord(std::u16string_view entry, std::u16string_view word) {
  return IsPrefixNoCase(word, entry) && (entry.size() == word.size() || !XELIsLetter(entry[word.size()]));
}

// The first node not below the text (the last when every one is below), or
// the node before it, whose entry passes the test.
template <typename Test>
XELLibraryIndexItem* FindNear(XELLibrary& library, XELLibraryIndex& index, std::u16string_view text, Test test) {
  XELLibraryIndexItem* node = FirstNotBelowOrLast(library, index, text);
  if (node == nullptr) return nullptr;
  if (test(node->key.View())) return node;
  node = Before(index, node);
  return node != nullptr && test(node->key.View()) ? node : nullptr;
}

// The "&"-marked form of the units: "&" before every word, runs of spaces
// as one space.
std::u16string MarkWords(std::u16string_view units) {
  std::u16string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] == u' ') continue;
    if (i == 0 || units[i - 1] == u' ') out += out.empty() ? u"&" : u" &";
    out += units[i];
  }
  return out;
}

// A line that had no mark, written with single spaces and the marks found.
struct MarkedLine {
  std::u16string text;
  bool changed = false;
};
MarkedLine MarkLine(XELLibrary& library, std::u16string_view line) {
  std::u16string out;
  bool hit = false;
  std::size_t p = 0;
  while (p < line.size()) {
    if (line[p] == u' ') {
      ++p;
      continue;
    }
    if (!out.empty()) out += u' ';
    std::u16string_view rest = line.substr(p);
    XELLibraryIndexItem* surname = FindNear(library, library.surnameIndex, rest,
                                            [&](std::u16string_view entry) { return IsWordPrefixNoCase(entry, rest); });
    bool stands = surname != nullptr;
    if (stands) {
      // A word that other books use as a given name is no surname.
      std::u16string_view e = surname->key.View();
      XELLibraryIndexItem* given = FirstNotBelowOrLast(library, library.markedNameWordIndex, e);
      stands = !(given != nullptr && IsWordPrefixNoCase(e, given->key.View()));
    }
    if (stands) {
      std::size_t n = surname->key.View().size();
      out += MarkWords(rest.substr(0, n));
      hit = true;
      p += n + 1;
    } else {
      std::size_t end = line.find(u' ', p);
      if (end == std::u16string_view::npos) end = line.size();
      out += line.substr(p, end - p);
      p = end;
    }
  }
  if (hit) return {out, true};

  // Two words: the one known as a given name leaves the other as surname.
  std::size_t space = line.find(u' ');
  if (space == std::u16string_view::npos || line.find(u' ', space + 1) != std::u16string_view::npos) return {out};
  for (std::size_t i = 0; i < line.size(); ++i)
    if (i != space && !XELIsLetter(line[i])) return {out};
  auto known = [&](std::u16string_view word) {
    return FindNear(library, library.markedNameWordIndex, word,
                    [&](std::u16string_view entry) { return BeginsWithWord(entry, word); }) != nullptr;
  };
  std::u16string_view first = line.substr(0, space), second = line.substr(space + 1);
  bool firstKnown = known(first), secondKnown = known(second);
  if (firstKnown == secondKnown) return {out};
  std::u16string a(first), b(second);
  return {firstKnown ? a + u" &" + b : u"&" + a + u" " + b, true};
}

}  // namespace

void XELLibraryFile::DetectAuthorSurname() {
  if (author.IsEmpty() || surnamesMarked) return;
  std::u16string result;
  bool changed = false;
  for (std::u16string_view line : XELLibrary::SplitLines(author.View())) {
    if (line.empty() || line.find(u'&') != std::u16string_view::npos) {
      result += line;
    } else {
      MarkedLine marked = MarkLine(*library, line);
      changed = changed || marked.changed;
      result += marked.text;
    }
    result += u'\n';
  }
  if (!changed) return;
  SetAuthor(XELWideString(result));
  RenameIfModified();
}

void XELLibraryFile::CopySurnameMarks(XELLibraryFile& other) {
  std::vector<std::u16string_view> marked = XELLibrary::SplitLines(author.View());
  XELWideString plainText = authorPlain;
  std::vector<std::u16string_view> plain = XELLibrary::SplitLines(plainText.View());
  std::vector<std::u16string> lines;
  for (std::u16string_view line : XELLibrary::SplitLines(other.author.View())) lines.emplace_back(line);
  bool replaced = false;
  for (std::size_t n = 0; n < marked.size() && n < plain.size() && n < lines.size(); ++n) {
    if (marked[n].find(u'&') == std::u16string_view::npos || plain[n].empty()) continue;
    if (XELCompareNoCase(plain[n].data(), static_cast<std::int32_t>(plain[n].size()), lines[n].data(),
                         static_cast<std::int32_t>(lines[n].size())) != 0)
      continue;
    lines[n] = std::u16string(marked[n]);
    replaced = true;
  }
  if (!replaced) return;
  std::u16string joined;
  for (const std::u16string& line : lines) joined += line + u"\r\n";
  other.SetAuthor(XELWideString(joined));
  other.RenameIfModified();
}

namespace {

// Names every unnamed book whose preview line starts with the name. The
// index holds unnamed books' lines in case-insensitive order, so the lines
// with the name as prefix follow each other from the first one not below
// it; the walk restarts whenever naming a book changed the index.
void GiveToUnnamedBooks(XELLibraryFile& book, const XELWideString& name) {
  XELLibrary& library = *book.library;
  TBTree& index = library.previewIndex;
  XELLibraryFullItem key(nullptr, name);
  bool restart = true;
  while (restart) {
    restart = false;
    library.previewIndexChanged = false;
    for (auto* entry = static_cast<XELLibraryFullItem*>(index.Find(&key));
         entry != nullptr && IsPrefixNoCase(name.View(), entry->text.View());
         entry = static_cast<XELLibraryFullItem*>(index.Next(entry))) {
      if (entry->book == &book) continue;
      entry->book->ApplyAuthorCandidate(name, name);
      if (library.previewIndexChanged) {
        restart = true;
        break;
      }
    }
  }
}

bool ContainsAsName(std::u16string_view text, std::u16string_view name) {
  std::int32_t at = XELFindNoCase(text.data(), static_cast<std::int32_t>(text.size()), name.data(),
                                  static_cast<std::int32_t>(name.size()), 1);
  if (at == 0) return false;
  std::size_t start = static_cast<std::size_t>(at - 1), end = start + name.size();
  return (start == 0 || text[start - 1] <= 0x20) && (end == text.size() || text[end] <= 0x20);
}

bool ContainsNoCase(std::u16string_view text, std::u16string_view part) {
  return XELFindNoCase(text.data(), static_cast<std::int32_t>(text.size()), part.data(),
                       static_cast<std::int32_t>(part.size()), 1) != 0;
}

}  // namespace

void XELLibraryFile::PropagateAuthor() {
  if (authorPlain.IsEmpty()) return;
  XELLibraryBusy busy(library);
  GiveToUnnamedBooks(*this, XELWideString(authorPlain));
  if (author == authorDisplay) return;  // no line carries a surname mark
  GiveToUnnamedBooks(*this, XELWideString(authorDisplay));

  // Whole names: books that hold a marked line of this book unmarked.
  XELWideString marked = author, plain = authorPlain;
  std::vector<std::u16string_view> markedLines = XELLibrary::PrintableLines(marked.View());
  std::vector<std::u16string_view> plainLines = XELLibrary::PrintableLines(plain.View());
  XELLibraryIndex& words = library->nameWordIndex;
  for (std::size_t n = 0; n < markedLines.size() && n < plainLines.size(); ++n) {
    std::u16string_view name = plainLines[n];
    if (markedLines[n].find(u'&') == std::u16string_view::npos || name.empty()) continue;
    auto equal = [&](std::u16string_view entry) {
      return XELCompareNoCase(entry.data(), static_cast<std::int32_t>(entry.size()), name.data(),
                              static_cast<std::int32_t>(name.size())) == 0;
    };
    XELLibraryIndexItem* node = FirstNotBelow(*library, words, name);
    if (node == nullptr) continue;
    if (!equal(node->key.View()) && !((node = Before(words, node)) != nullptr && equal(node->key.View()))) continue;
    for (XELLibraryFile* other = library->firstBook; other != nullptr; other = other->nextBook)
      if (!other->surnamesMarked && ContainsAsName(other->author.View(), name)) CopySurnameMarks(*other);
  }

  // Surnames: books whose author holds one of this book's surnames.
  XELWideString surnames = authorSurnames;
  for (std::u16string_view surname : XELLibrary::SplitLines(surnames.View())) {
    if (surname.empty()) continue;
    if (FindNear(*library, words, surname,
                 [&](std::u16string_view entry) { return IsWordPrefixNoCase(surname, entry); }) == nullptr)
      continue;
    for (XELLibraryFile* other = library->firstBook; other != nullptr; other = other->nextBook) {
      if (other->surnamesMarked || !ContainsNoCase(other->author.View(), surname)) continue;
      CopySurnameMarks(*other);
      other->DetectAuthorSurname();
    }
  }
}
