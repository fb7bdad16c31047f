// The full-text search of the library: a phrase looked for in the text of
// a book file, range by range of its "Index" stream.
#include <exception>
#include <vector>

#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryMatch.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"
#include "XEL_TextAtom.h"

namespace {

// The book's open reference for the length of one search. Opening counts
// a reference even when it fails, and marking a book missing drops what it
// holds: on every way out the count goes back to what it was before.
class BookReference {
 public:
  explicit BookReference(XELLibraryFile& book) : book_(book), before_(book.openCount) { book_.AddRef(); }
  ~BookReference() {
    while (book_.openCount > before_ && book_.openCount > 0) {
      const std::int32_t count = book_.openCount;
      book_.Release();
      if (book_.openCount == count) --book_.openCount;
    }
  }
  BookReference(const BookReference&) = delete;
  BookReference& operator=(const BookReference&) = delete;

 private:
  XELLibraryFile& book_;
  std::int32_t before_;
};

// A stream that is not there (or not openable) is the missing-stream case;
// what goes wrong later while reading is a plain failure.
XELContainerOpenedFile* OpenStream(XELLibraryFile& book, std::u16string_view name, bool& missingStream) {
  try {
    return book.container->OpenFile(name, kBookRootFolder, book.securityContext);
  } catch (...) {
    missingStream = true;
    return nullptr;
  }
}

// True when the phrase is nowhere; missingStream tells the caller to mark
// the book missing once every stream is closed again.
bool ScanOpenedBook(XELLibraryFile& book, const XELSearchPhrase& phrase, bool& missingStream) {
  XELContainer& container = *book.container;
  XELContainerOpenedFile* f = OpenStream(book, kStreamText, missingStream);
  if (f == nullptr) return true;
  XELScopedStream text(container, f);
  f = OpenStream(book, kStreamIndex, missingStream);
  if (f == nullptr) return true;
  XELScopedStream index(container, f);
  f = OpenStream(book, kStreamOptions, missingStream);
  if (f == nullptr) return true;
  XELOpt options;
  {
    XELScopedStream o(container, f);
    XELOpt::ReadFromContainer(options, *o, 0);
  }
  const XELOpt* edits = options.Find(kBookOptEdits);
  f = OpenStream(book, kStreamIndexRaw, missingStream);
  if (f == nullptr) return true;
  XELParagInfo lines;
  {
    XELScopedStream raw(container, f);
    XELLoadIndex(*raw, lines);
  }
  text->ExpectReadThrough();
  return XELScanBookText(container, *text, *index, lines, edits, phrase);
}

}  // namespace

bool XELContentFailsPhrase(XELLibraryFile& book, const XELSearchPhrase& phrase) {
  if (book.collection != nullptr && book.collection->kind >= XELLibraryCollection::kOutsideIndex) return true;
  bool missingStream = false;
  bool fails = true;
  {
    BookReference reference(book);
    if (book.missing || book.container == nullptr || book.securityContext == nullptr) return true;
    book.PrepareRead({});
    try {
      fails = ScanOpenedBook(book, phrase, missingStream);
    } catch (...) {
      // A book that cannot be read simply does not match.
      fails = true;
    }
    // Marking it missing closes the container: only after its streams.
    if (missingStream) book.SetMissing(true);
  }
  return fails || missingStream;
}

bool XELScanBookText(XELContainer&, XELContainerOpenedFile& text, XELContainerOpenedFile& index, XELParagInfo& lines,
                     const XELOpt* edits, const XELSearchPhrase& phrase) {
  // The "Index" values in blocks: the range of value n runs from the sum
  // of the values before it for n units.
  const std::uint64_t n = index.Size() / 4;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(n, 16384) * 4));
  std::u16string words;
  std::int64_t start = 0;
  for (std::uint64_t i = 0; i < n;) {
    const std::uint64_t count = std::min<std::uint64_t>(n - i, block.size() / 4);
    index.Read(block.data(), static_cast<std::int32_t>(count * 4), static_cast<std::int64_t>(i * 4));
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint8_t* v = block.data() + 4 * k;
      const std::uint32_t length = v[0] | v[1] << 8 | v[2] << 16 | static_cast<std::uint32_t>(v[3]) << 24;
      const std::int64_t end = start + length;
      XELReadBookTextRange(text, lines, start, end, edits, words);
      if (!phrase.Fails(words)) return false;
      start = end;
    }
    i += count;
  }
  return true;
}

void XELReadBookTextRange(XELContainerOpenedFile& text, XELParagInfo& lines, std::int64_t start, std::int64_t end,
                          const XELOpt* edits, std::u16string& out) {
  out.clear();
  XELTextAtomRead reader(&text, start, end, &lines, edits);
  for (std::int32_t kind; (kind = reader.Next(true)) != kAtomNone;) {
    if (kind != kAtomText) continue;
    std::u16string_view atom = reader.text.View();
    if (!atom.empty() && atom.front() == u'\t') atom.remove_prefix(1);
    out += atom;
    out += u' ';
  }
}
