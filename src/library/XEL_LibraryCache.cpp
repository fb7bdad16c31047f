// The preview cache: first paragraphs of recently previewed books, most
// recently used at the head, at most kLimit entries.
#include "XEL_Library.h"

// An entry links itself in at the head and sets the book's pointer back to it, so creating it is
// all that Add has to do.
XELLibraryCacheFile::XELLibraryCacheFile(XELLibraryCache& owner, XELLibraryFile* forBook, std::unique_ptr<XELOpt> lines)
    : cache(&owner), book(forBook), preview(std::move(lines)) {
  XELListLinkBefore<&XELLibraryCacheFile::prev, &XELLibraryCacheFile::next>(this, nullptr, cache->tail, cache->head);
  if (book != nullptr) book->cacheEntry = this;
  ++cache->count;
  // The new entry is already linked and counted here, so the one dropped is the least recently
  // used.
  if (cache->count > XELLibraryCache::kLimit) delete cache->tail;
}

// Unlinks the entry and clears the book's pointer to it, so a plain delete is enough; Clear
// depends on this to advance head.
XELLibraryCacheFile::~XELLibraryCacheFile() {
  if (book != nullptr) book->cacheEntry = nullptr;
  book = nullptr;
  --cache->count;
  XELListUnlink<&XELLibraryCacheFile::prev, &XELLibraryCacheFile::next>(this, cache->tail, cache->head);
}

void XELLibraryCacheFile::MoveToFront() {
  XELListUnlink<&XELLibraryCacheFile::prev, &XELLibraryCacheFile::next>(this, cache->tail, cache->head);
  XELListLinkBefore<&XELLibraryCacheFile::prev, &XELLibraryCacheFile::next>(this, nullptr, cache->tail, cache->head);
}

XELLibraryCacheFile& XELLibraryCache::Add(XELLibraryFile* book, std::unique_ptr<XELOpt> preview) {
  return *new XELLibraryCacheFile(*this, book, std::move(preview));
}

void XELLibraryCache::Clear() {
  while (head != nullptr) delete head;
}
