// Author and title of a book that came without them, guessed from its
// preview lines: names the library already knows at the start of a line or
// typed with spaced letters, "Author. Title" in one paragraph, one line
// written "SURNAME Name", and a name-shaped paragraph two unnamed books share.
//
// Every change goes through the record setters, so the book is re-filed and
// leaves the preview-line index exactly as after a manual edit. Main thread
// only: the library's search key and preview-index flag are shared.
#include "XEL_LibraryDetect.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "XELChars.h"
#include "XEL_Library.h"
#include "XEL_Progress.h"

// ---------------------------------------------------------------------------
// Index look-ups.

namespace xel_library_lookup {

XELLibraryIndexItem* FirstNotBelow(XELLibrary& library, XELLibraryIndex& index, std::u16string_view key) {
  library.searchKey.key = XELWideString(key);
  return static_cast<XELLibraryIndexItem*>(index.tree.Find(&library.searchKey));
}

XELLibraryIndexItem* FirstNotBelowOrLast(XELLibrary& library, XELLibraryIndex& index, std::u16string_view key) {
  XELLibraryIndexItem* node = FirstNotBelow(library, index, key);
  return node != nullptr ? node : static_cast<XELLibraryIndexItem*>(index.tree.Last());
}

XELLibraryIndexItem* Before(XELLibraryIndex& index, XELLibraryIndexItem* node) {
  return node != nullptr ? static_cast<XELLibraryIndexItem*>(index.tree.Prev(node)) : nullptr;
}

bool IsPrefixNoCase(std::u16string_view name, std::u16string_view text) {
  if (name.empty() || name.size() > text.size()) return false;
  auto n = static_cast<std::int32_t>(name.size());
  return XELCommonPrefixLengthNoCase(name.data(), n, text.data(), static_cast<std::int32_t>(text.size())) >= n;
}

bool IsWordPrefixNoCase(std::u16string_view name, std::u16string_view text) {
  return IsPrefixNoCase(name, text) && (text.size() == name.size() || text[name.size()] == u' ');
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && text[a] <= 0x20) ++a;
  while (b > a && text[b - 1] <= 0x20) --b;
  return text.substr(a, b - a);
}

}  // namespace xel_library_lookup

using namespace xel_library_lookup;

namespace {

bool HasCase(char16_t unit) {
  return XELToUpper(unit) != XELToLower(unit);
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                          static_cast<std::int32_t>(b.size())) == 0;
}

bool IsUpperForm(std::u16string_view text) {
  for (char16_t c : text)
    if (XELToUpper(c) != c) return false;
  return true;
}

// Upper case at the start and after a unit without case, lower elsewhere.
bool IsTitleCaseForm(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool upper = i == 0 || !HasCase(text[i - 1]);
    if ((upper ? XELToUpper(c) : XELToLower(c)) != c) return false;
  }
  return true;
}

// One name per line: trimmed, "\" removed, empty lines and lines repeating
// an earlier one (case ignored) dropped, joined with CR LF.
std::u16string NormaliseNameList(std::u16string_view text) {
  std::vector<std::u16string> taken;
  for (std::u16string_view raw : XELLibrary::SplitLines(text)) {
    std::u16string line(TrimBlanks(raw));
    std::erase(line, u'\\');
    if (line.empty()) continue;
    bool seen = false;
    for (const std::u16string& t : taken) seen = seen || EqualNoCase(t, line);
    if (!seen) taken.push_back(std::move(line));
  }
  std::u16string out;
  for (const std::u16string& line : taken) out += (out.empty() ? u"" : u"\r\n") + line;
  return out;
}

// The new author lines in front of the book's own, trimmed.
XELWideString PrependAuthor(std::u16string_view lines, const XELWideString& existing) {
  std::u16string joined(lines);
  if (!existing.IsEmpty()) joined += u"\r\n" + std::u16string(existing.View());
  return XELWideString(TrimBlanks(joined));
}

bool IsSeparator(char16_t c) {
  return std::u16string_view(u" .;:-/\\,").find(c) != std::u16string_view::npos;
}

void AddUnique(std::vector<XELWideString>& list, const XELWideString& text) {
  for (const XELWideString& t : list)
    if (EqualNoCase(t.View(), text.View())) return;
  list.push_back(text);
}

bool InMainCollection(const XELLibraryFile& book) {
  return book.collection != nullptr && book.collection->kind == XELLibraryCollection::kMain;
}

// The book's first paragraphs as a list, or false when its preview cannot
// be read (LoadPreview then marked it missing).
bool LoadParagraphs(XELLibraryFile& book, XELLibraryText& paragraphs) {
  if (book.LoadPreview() || book.cacheEntry == nullptr || book.cacheEntry->preview == nullptr) return false;
  paragraphs.Fill(*book.cacheEntry->preview);
  return true;
}

bool IsEmptyParagraph(const XELLibraryTextItem* item) {
  return item != nullptr && item->text.IsEmpty();
}

}  // namespace

// ---------------------------------------------------------------------------
// Text tests.

bool XELIsTitleLike(std::u16string_view text) {
  text = TrimBlanks(text);
  if (text.size() < 3) return false;
  std::size_t run = 1, cased = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    run = i > 0 && text[i] == text[i - 1] ? run + 1 : 1;
    if (run >= 5) return false;
    if (HasCase(text[i])) ++cased;
  }
  return 3 * cased >= text.size();
}

bool XELIsNameShaped(std::u16string_view text) {
  // Positions count from 1; a separator at position s followed by one unit
  // and a full stop at s + 2 is an initial.
  std::size_t lastSeparator = 0, spaces = 0, initials = 0;
  for (std::size_t p = 2; p <= text.size(); ++p) {
    char16_t c = text[p - 1];
    if (c >= 0x41) continue;
    if (p == lastSeparator + 2) {
      if (c != u'.') return false;
      ++initials;
    } else {
      if (c != u' ') return false;
      ++spaces;
    }
    lastSeparator = p;
  }
  if (spaces > 4) return false;
  return spaces >= 1 || initials == 1 || initials == 2;
}

int XELCompareTextItemsNoCase(const XELLibraryTextItem* a, const XELLibraryTextItem* b) {
  return XELCompareNoCase(a->text.CStr(), a->text.Length(), b->text.CStr(), b->text.Length());
}

std::uint32_t XELNameShapeFlags(std::u16string_view line) {
  std::size_t space = line.find(u' ');
  if (space == std::u16string_view::npos || line.find(u' ', space + 1) != std::u16string_view::npos) return 1;
  for (char16_t c : line)
    if (c != u' ' && !HasCase(c)) return 2;
  std::u16string_view first = line.substr(0, space), second = line.substr(space);
  std::uint32_t flags = 0;
  if (IsUpperForm(first)) flags |= 4;
  if (IsTitleCaseForm(first)) flags |= 8;
  if (IsUpperForm(second)) flags |= 16;
  if (IsTitleCaseForm(second)) flags |= 32;
  return flags;
}

// ---------------------------------------------------------------------------
// Candidates from the author-name index.

XELWideString XELLibraryFile::FindAuthorPrefix(std::u16string_view line) {
  if (missing || noAuthorTitle || !author.IsEmpty() || !title.IsEmpty() || !InMainCollection(*this)) return {};
  XELLibraryIndex& names = library->authorNameIndex;
  XELLibraryIndexItem* node = FirstNotBelow(*library, names, line);
  if (node == nullptr)
    node = static_cast<XELLibraryIndexItem*>(names.tree.Last());
  else if (!IsPrefixNoCase(node->key.View(), line))
    node = Before(names, node);
  // Only these two neighbours: a shorter name further back is not found.
  return node != nullptr && IsPrefixNoCase(node->key.View(), line) ? node->key : XELWideString();
}

std::int32_t XELLibraryFile::AuthorMatchLength(std::u16string_view text) {
  XELLibraryIndex& names = library->authorNameIndex;
  XELLibraryIndexItem* node = FirstNotBelowOrLast(*library, names, text);
  if (node == nullptr) return 0;
  auto common = [&](const XELLibraryIndexItem* n) {
    return XELCommonPrefixLengthNoCase(n->key.CStr(), n->key.Length(), text.data(),
                                       static_cast<std::int32_t>(text.size()));
  };
  std::int32_t r = common(node);
  if (r >= node->key.Length()) return r;
  XELLibraryIndexItem* before = Before(names, node);
  return before != nullptr ? std::max(r, common(before)) : r;
}

XELWideString XELLibraryFile::FindLetterSpacedAuthor(std::u16string_view line) {
  if (missing || noAuthorTitle || !author.IsEmpty() || !title.IsEmpty() || !InMainCollection(*this)) return {};
  std::u16string joined;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u' ') continue;
    if (i > 0 && line[i - 1] != u' ') return {};
    joined += line[i];
  }
  if (joined.empty()) return {};
  // Put word breaks back where they make the text run further along a name.
  std::int32_t best = AuthorMatchLength(joined);
  std::size_t inserted = 0;
  for (std::size_t i = 2; i < line.size() + inserted; ++i) {
    std::u16string tried = joined;
    tried.insert(std::min(i - 1, tried.size()), 1, u' ');
    std::int32_t score = AuthorMatchLength(tried);
    if (score > best) {
      joined = std::move(tried);
      best = score;
      ++inserted;
      ++i;
    }
  }
  XELLibraryIndex& names = library->authorNameIndex;
  XELLibraryIndexItem* node = FirstNotBelowOrLast(*library, names, joined);
  if (node != nullptr && !IsPrefixNoCase(node->key.View(), joined)) node = Before(names, node);
  return node != nullptr && IsPrefixNoCase(node->key.View(), joined) ? node->key : XELWideString();
}

// ---------------------------------------------------------------------------
// Applying a candidate.

namespace {

// How well a neighbour of the author's paragraph serves as the title.
std::int32_t NextScore(XELLibraryFile& book, const XELLibraryTextItem* at, const XELLibraryTextItem* next) {
  if (next == nullptr || book.FindAuthorNameNode(next->text.View()) != nullptr || !XELIsTitleLike(next->text.View()))
    return 0;
  std::int32_t score = 1;
  if (at->next != next) score += 1;
  if (IsEmptyParagraph(next->next)) score += 2;
  if (IsUpperForm(next->text.View())) score += 2;
  return score;
}

std::int32_t PreviousScore(XELLibraryFile& book, const XELLibraryTextItem* at, const XELLibraryTextItem* previous) {
  if (previous == nullptr || book.FindAuthorNameNode(previous->text.View()) != nullptr ||
      !XELIsTitleLike(previous->text.View()))
    return 0;
  std::int32_t score = 1;
  if (previous->next != at) score += 1;
  if (previous->prevText == nullptr)
    score += 3;
  else if (IsEmptyParagraph(previous->prev))
    score += 2;
  if (IsUpperForm(previous->text.View())) score += 2;
  return score;
}

// The title next to the author's paragraph, or null; a tie goes to the
// paragraph before it.
const XELLibraryTextItem* TitleAround(XELLibraryFile& book, const XELLibraryTextItem* at) {
  std::int32_t next = NextScore(book, at, at->nextText);
  std::int32_t previous = PreviousScore(book, at, at->prevText);
  if (previous >= next && previous >= 1) return at->prevText;
  return next >= 1 ? at->nextText : nullptr;
}

}  // namespace

void XELLibraryFile::ApplyAuthorCandidate(const XELWideString& candidate, const XELWideString& line) {
  if (missing || noAuthorTitle || !InMainCollection(*this)) return;
  if (!title.IsEmpty()) {
    std::u16string_view name = TrimBlanks(candidate.View());
    if (!name.empty()) SetAuthor(PrependAuthor(name, author));
    DetectAuthorSurname();
    RenameIfModified();
    return;
  }
  XELLibraryText paragraphs;
  if (!LoadParagraphs(*this, paragraphs)) return;
  std::u16string authors(candidate.View());
  std::u16string_view lineText = line.View();
  bool found = false;
  std::u16string foundTitle;
  for (const XELLibraryTextItem* p = paragraphs.firstText; p != nullptr && !found; p = p->nextText) {
    std::u16string_view text = p->text.View();
    const XELLibraryTextItem* around = nullptr;
    if (EqualNoCase(text, lineText)) {
      around = p;
    } else if (lineText.size() < text.size() && IsPrefixNoCase(lineText, text)) {
      // "Author. Title" or "Author, Author. Title" in one paragraph.
      std::u16string rest(text.substr(lineText.size()));
      for (;;) {
        std::size_t skip = 0;
        while (skip < rest.size() && IsSeparator(rest[skip])) ++skip;
        rest.erase(0, skip);
        if (rest.empty()) {
          around = p;
          break;
        }
        XELWideString name = FindAuthorPrefix(rest);
        if (name.IsEmpty()) {
          foundTitle = rest;
          found = true;
          break;
        }
        authors = NormaliseNameList(authors + u"\r\n" + std::u16string(name.View()));
        std::u16string after = rest.substr(
            static_cast<std::size_t>(std::min<std::int32_t>(name.Length(), static_cast<std::int32_t>(rest.size()))));
        rest = XELIsTitleLike(after) ? after : std::u16string();
      }
    }
    if (around != nullptr) {
      if (const XELLibraryTextItem* t = TitleAround(*this, around)) {
        foundTitle = std::u16string(t->text.View());
        found = true;
      }
    }
  }
  if (!found) return;
  std::u16string_view names = TrimBlanks(authors);
  if (!names.empty()) SetAuthor(PrependAuthor(names, author));
  SetTitle(XELWideString(foundTitle));
  DetectAuthorSurname();
  RenameIfModified();
}

bool XELLibraryFile::SetAuthorTitleFromText(const XELWideString& text) {
  std::size_t stop = text.View().find(u". ");
  if (stop == std::u16string_view::npos) return true;
  std::u16string_view name = TrimBlanks(text.View().substr(0, stop));
  std::u16string_view rest = TrimBlanks(text.View().substr(stop + 2));
  if (name.empty() || rest.size() < 3) return true;
  SetTitle(XELWideString(rest));
  SetAuthor(XELWideString(name));
  DetectAuthorSurname();
  RenameIfModified();
  return false;
}

void XELLibraryFile::RenameIfModified() {
  if (modified) RenameByTemplate();
}

// ---------------------------------------------------------------------------
// The whole detection.

void XELLibraryFile::DetectAuthorTitle(const XELWideString& caption) {
  if (missing || noAuthorTitle || previewLineCount == 0 ||
      (collection != nullptr && collection->kind == XELLibraryCollection::kOutsideIndex))
    return;
  XELLibraryBusy busy(library);
  XELProgressScope progress(2 * previewLineCount, caption);
  std::int32_t position = 0;

  std::vector<XELWideString> prefixed, spaced, spacedLines;
  bool seen = false;
  for (const auto& entry : previewLines) {
    if (entry == nullptr || entry->text.IsEmpty()) continue;
    const XELWideString& line = entry->text;
    XELWideString name = FindAuthorPrefix(line.View());
    if (!name.IsEmpty()) {
      seen = true;
      AddUnique(prefixed, name);
    } else if (seen) {
      break;  // the names at the top of the page have ended
    }
    name = FindLetterSpacedAuthor(line.View());
    if (!name.IsEmpty()) {
      seen = true;
      std::size_t before = spaced.size();
      AddUnique(spaced, name);
      if (spaced.size() > before) spacedLines.push_back(line);
    }
    progress.SetPosition(++position);
  }
  // Last found first, so that the earliest line ends up as the first author.
  for (std::size_t i = prefixed.size(); i-- > 0;) ApplyAuthorCandidate(prefixed[i], prefixed[i]);
  for (std::size_t i = spaced.size(); i-- > 0;) ApplyAuthorCandidate(spaced[i], spacedLines[i]);
  if (!author.IsEmpty() || DetectAuthorByCapitals()) return;

  // Other unnamed books that share a preview line. Naming a book changes
  // the preview-line index, which ends the walk over it.
  library->previewIndexChanged = false;
  TBTree& index = library->previewIndex;
  // Books that share many lines (the same licence or preface) meet here once
  // per shared line; a pair that named nobody the first time names nobody
  // again, so each book is compared once. Without this, importing many books
  // of one series costs the square of their number times their preview.
  std::unordered_set<const XELLibraryFile*> compared;
  for (std::size_t n = 0; n < previewLines.size(); ++n) {
    if (previewLines[n] == nullptr || previewLines[n]->text.IsEmpty()) continue;
    XELLibraryFullItem key(nullptr, previewLines[n]->text);
    for (auto* entry = static_cast<XELLibraryFullItem*>(index.Find(&key));
         entry != nullptr && EqualNoCase(entry->text.View(), key.text.View());
         entry = static_cast<XELLibraryFullItem*>(index.Next(entry))) {
      if (entry->book == this || !compared.insert(entry->book).second) continue;
      DetectFromSharedParagraph(*entry->book);
      if (library->previewIndexChanged) return;
    }
    progress.SetPosition(++position);
  }
}

// ---------------------------------------------------------------------------
// Name shapes and shared paragraphs.

bool XELLibraryFile::DetectAuthorByCapitals() {
  if (missing || noAuthorTitle || previewLineCount < 4 || !InMainCollection(*this)) return false;
  for (const auto& entry : previewLines)
    if (entry == nullptr || entry->text.IsEmpty()) return false;
  XELLibraryFullItem* upperFirst = nullptr;  // "DOE John"
  XELLibraryFullItem* allUpper = nullptr;    // "DOE JOHN"
  std::int32_t upperFirstCount = 0, allUpperCount = 0;
  for (const auto& entry : previewLines) {
    entry->shapeFlags = XELNameShapeFlags(entry->text.View());
    if (entry->shapeFlags == 36) {
      upperFirst = entry.get();
      ++upperFirstCount;
    } else if (entry->shapeFlags == 20) {
      allUpper = entry.get();
      ++allUpperCount;
    }
  }
  XELLibraryFullItem* chosen = upperFirstCount == 1 ? upperFirst : allUpperCount == 1 ? allUpper : nullptr;
  if (chosen == nullptr) return false;
  // The setters may free the preview lines: work on a copy of the text.
  XELWideString line = chosen->text;
  ApplyAuthorCandidate(line, line);
  PropagateAuthor();
  return true;
}

bool XELLibraryFile::IsSharedAuthorParagraph(const XELLibraryTextItem& mine, const XELLibraryTextItem& theirs) const {
  const XELLibraryTextItem* a = mine.nextText;
  const XELLibraryTextItem* b = theirs.nextText;
  return XELIsNameShaped(mine.text.View()) && a != nullptr && b != nullptr &&
         !EqualNoCase(a->text.View(), b->text.View()) && XELIsTitleLike(a->text.View()) &&
         XELIsTitleLike(b->text.View());
}

void XELLibraryFile::DetectFromSharedParagraph(XELLibraryFile& other) {
  if (missing || noAuthorTitle || other.missing || other.noAuthorTitle || !InMainCollection(*this)) return;
  XELLibraryText mine, theirs;
  if (!LoadParagraphs(*this, mine) || !LoadParagraphs(other, theirs)) return;
  auto compare = [](void*, const XELLibraryTextItem* a, const XELLibraryTextItem* b) {
    return XELCompareTextItemsNoCase(a, b);
  };
  mine.Sort(compare, nullptr);
  theirs.Sort(compare, nullptr);
  const std::vector<XELLibraryTextItem*>& x = mine.index;
  const std::vector<XELLibraryTextItem*>& y = theirs.index;
  auto name = [this](XELLibraryFile& book, const XELLibraryTextItem& paragraph) {
    // A book of another collection is compared but never changed.
    if (&book != this && !InMainCollection(book)) return;
    book.SetAuthor(paragraph.text);
    book.SetTitle(paragraph.nextText->text);
    book.DetectAuthorSurname();
    book.RenameIfModified();
  };
  std::size_t j = 0, i = 0;
  while (j < x.size() && i < y.size()) {
    int order = XELCompareTextItemsNoCase(x[j], y[i]);
    if (order < 0) {
      ++j;
      continue;
    }
    if (order > 0) {
      ++i;
      continue;
    }
    std::size_t lastJ = j, lastI = i;
    while (lastJ + 1 < x.size() && XELCompareTextItemsNoCase(x[lastJ + 1], y[i]) == 0) ++lastJ;
    while (lastI + 1 < y.size() && XELCompareTextItemsNoCase(y[lastI + 1], x[j]) == 0) ++lastI;
    bool passed = false;
    if (XELIsNameShaped(x[j]->text.View())) {
      for (std::size_t k = j; k <= lastJ; ++k) {
        for (std::size_t l = i; l <= lastI; ++l) {
          if (!IsSharedAuthorParagraph(*x[k], *y[l])) continue;
          passed = true;
          name(*this, *x[k]);
          name(other, *y[l]);
        }
      }
    }
    if (passed) return;
    j = lastJ + 1;
    i = lastI + 1;
  }
}
