// The node indexes behind the library's trees: counted key paths, filing a
// book under its authors, series and categories, and the back-history.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "XELChars.h"
#include "XELMem.h"
#include "XEL_Library.h"
#include "XEL_LineWalk.h"
#include "XEL_PoolChunk.h"
#include "XEL_SortKeys.h"

namespace {

struct KeyPath {
  std::u16string key;
  std::int32_t level;
};

// The lines of a text as XELLibrary::SplitLines gives them, without a list.
template <typename Each>
void ForEachLine(std::u16string_view text, Each each) {
  XELAnyLine(text, [&](std::u16string_view line) {
    each(line);
    return false;
  });
}

// The next line of XELLibrary::PrintableLines at or after `at`; false at the end.
bool NextPrintableLine(std::u16string_view text, std::size_t& at, std::u16string_view& line) {
  while (at < text.size() && text[at] < 0x20) ++at;
  const std::size_t start = at;
  while (at < text.size() && text[at] >= 0x20) ++at;
  line = text.substr(start, at - start);
  return at > start;
}

// A TAB-separated key path and where its prefixes end: the prefix ending at
// ends[k] is filed at level k + 1, the last one being the whole path.
// Filing runs once per book at start-up, so the path is built in a buffer
// kept between books instead of a list of new strings per book.
struct PathScratch {
  std::u16string path;
  std::vector<std::size_t> ends;
  bool busy = false;

  void EndPath() {
    ends.clear();
    for (std::size_t i = 0; i < path.size(); ++i)
      if (path[i] == u'\t') ends.push_back(i);
    ends.push_back(path.size());
  }
  void AppendWithTabs(std::u16string_view text) {
    const std::size_t from = path.size();
    path += text;
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(from), path.end(), u'\\', u'\t');
  }
};

// The thread's scratch buffer, or a fresh one when a callback of the filing
// files another book meanwhile.
template <typename Use>
void WithScratch(Use use) {
  thread_local PathScratch shared;
  if (shared.busy) {
    PathScratch own;
    use(own);
    return;
  }
  shared.busy = true;
  struct Done {
    PathScratch& s;
    ~Done() { s.busy = false; }
  } done{shared};
  use(shared);
}

// The author key paths of a book, line by line: `each(scratch, marked)` for
// each author line, with the line's path in the scratch and whether the line
// carries surname marks.
template <typename Each>
void ForEachAuthorLine(const XELLibraryFile& book, std::int32_t hierarchy, Each each) {
  const std::u16string_view seriesName =
      !book.author.IsEmpty() && !book.seriesName.IsEmpty() ? book.seriesName.View() : std::u16string_view();
  const std::u16string_view authors = book.author.View();
  const std::u16string_view displays = book.authorDisplay.View();
  WithScratch([&](PathScratch& scratch) {
    std::size_t authorAt = 0, displayAt = 0;
    std::u16string_view authorLine, displayLine;
    bool withDisplay = true;
    while (NextPrintableLine(authors, authorAt, authorLine)) {
      withDisplay = withDisplay && NextPrintableLine(displays, displayAt, displayLine);
      scratch.path.assign(withDisplay ? displayLine : std::u16string_view());
      if (!seriesName.empty()) {
        scratch.path += u'\t';
        scratch.AppendWithTabs(seriesName);
      }
      if (hierarchy == 1 && !scratch.path.empty()) {
        const char16_t letter = scratch.path[0] == u'\t' ? u' ' : scratch.path[0];
        scratch.path.insert(0, {u' ', letter, u' ', u'\t'});
      }
      scratch.EndPath();
      each(scratch, authorLine.find(u'&') != std::u16string_view::npos);
    }
  });
}

// The category key paths of a book: `each(scratch)` for each line.
template <typename Each>
void ForEachCategoryLine(const XELLibraryFile& book, Each each) {
  WithScratch([&](PathScratch& scratch) {
    ForEachLine(book.category.View(), [&](std::u16string_view line) {
      scratch.path.clear();
      scratch.AppendWithTabs(line);
      scratch.EndPath();
      each(scratch);
    });
  });
}

// The prefixes of a scratch path from the top level down.
void AddPrefixes(const PathScratch& scratch, std::vector<KeyPath>& out) {
  for (std::size_t k = 0; k < scratch.ends.size(); ++k)
    out.push_back({scratch.path.substr(0, scratch.ends[k]), static_cast<std::int32_t>(k + 1)});
}

// As lists, for the look-ups that walk a book's nodes in the window.
struct AuthorLine {
  std::vector<KeyPath> paths;
  bool marked;
};
std::vector<AuthorLine> AuthorPaths(const XELLibraryFile& book, std::int32_t hierarchy) {
  std::vector<AuthorLine> out;
  ForEachAuthorLine(book, hierarchy, [&](const PathScratch& scratch, bool marked) {
    out.push_back({{}, marked});
    AddPrefixes(scratch, out.back().paths);
  });
  return out;
}

std::vector<KeyPath> CategoryPaths(const XELLibraryFile& book) {
  std::vector<KeyPath> out;
  ForEachCategoryLine(book, [&](const PathScratch& scratch) { AddPrefixes(scratch, out); });
  return out;
}

// Word-tails of a line: from each word start to the end of the line.
template <typename Each>
void WordTails(std::u16string_view line, Each each) {
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] != u' ' && (i == 0 || line[i - 1] == u' ')) each(line.substr(i));
}

// Everything filed in the author-name, surname and name-word indexes.
template <typename Each>
void NameKeys(const XELLibraryFile& book, Each each) {
  XELLibrary& lib = *book.library;
  ForEachLine(book.authorKey.View(), [&](std::u16string_view line) { each(lib.authorNameIndex, line, 0); });
  if (!(book.author == book.authorKey)) {
    ForEachLine(book.authorPlain.View(), [&](std::u16string_view line) {
      if (!line.empty()) each(lib.authorNameIndex, line, 1);
    });
    ForEachLine(book.author.View(), [&](std::u16string_view line) {
      if (!line.empty()) each(lib.authorNameIndex, line, 2);
    });
  }
  ForEachLine(book.authorSurnames.View(), [&](std::u16string_view line) {
    if (!line.empty()) each(lib.surnameIndex, line, 0);
  });
  ForEachLine(book.author.View(), [&](std::u16string_view line) {
    if (line.find(u'&') != std::u16string_view::npos) {
      WordTails(line, [&](std::u16string_view tail) {
        if (tail[0] != u'&') each(lib.markedNameWordIndex, tail, 0);
      });
    } else {
      WordTails(line, [&](std::u16string_view tail) { each(lib.nameWordIndex, tail, 0); });
    }
  });
}

// The first node with a view after the one whose view is `after`.
XELLibraryIndexItem* NextShownNode(XELLibraryIndex& index, const std::vector<KeyPath>& paths, std::int32_t skipLevel,
                                   const void* after) {
  bool passed = after == nullptr;
  for (const KeyPath& path : paths) {
    if (path.level == skipLevel) continue;
    XELLibraryIndexItem* node = index.Find(path.key);
    if (node == nullptr || node->viewNode == nullptr) continue;
    if (passed) return node;
    if (node->viewNode == after) passed = true;
  }
  return nullptr;
}

// Deepest level first within each line.
std::vector<KeyPath> DeepestFirst(std::vector<KeyPath> paths) {
  std::vector<KeyPath> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i + 1 == paths.size() || paths[i + 1].level == 1) {
      for (std::size_t k = i + 1; k-- > start;) out.push_back(paths[k]);
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

std::vector<std::u16string_view> XELLibrary::PrintableLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] < 0x20) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] >= 0x20) ++i;
    if (i > start) lines.push_back(text.substr(start, i - start));
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Node records.

void* XELLibraryIndexItem::operator new(std::size_t size) {
  return XELAllocBlock(size);
}
void XELLibraryIndexItem::operator delete(void* block) {
  XELFreeBlock(block);
}

XELLibraryIndexItem::~XELLibraryIndexItem() {
  DetachUndo();
}

void XELLibraryIndexItem::Init() {
  viewNode = nullptr;
  view = nullptr;
  undoEntry = nullptr;
  number = 0;
  level = 0;
  count = 0;
  surnameCount = 0;
  key.Clear();
  keyOrderSet = false;
  sortKey = nullptr;
  sortKeyLength = 0;
  marked = false;
}

void XELLibraryIndexItem::SetKeyOrder() {
  // The sort key's plain order is the natural, case-blind order, and no key
  // unit is 0 where another key of the same start still has units (a key
  // ends after a whole letter or digit run), so the 0 padding orders a key
  // before its longer neighbours as the compare does.
  thread_local std::vector<char16_t> units;
  units.clear();
  const auto n = XELAppendSortKey(units, key.CStr(), key.Length(), XELSortKeyRule::kNaturalNoCase);
  for (std::int32_t word = 0; word < 4; ++word) keyOrder[word] = XELSortKeyPrefix(units.data(), n, 4 * word);
  keyOrderSet = true;
}

namespace {

int CompareKeyTexts(const char16_t* x, std::int32_t xLength, const char16_t* y, std::int32_t yLength) {
  int order = XELCompareNaturalNoCase(x, xLength, y, yLength);
  return order != 0 ? order : XELCompareNoCase(x, xLength, y, yLength);
}

std::u16string_view CutAtNul(std::u16string_view key) {
  std::size_t nul = key.find(u'\0');
  return nul == std::u16string_view::npos ? key : key.substr(0, nul);
}

}  // namespace

int XELLibraryIndexItem::CompareKeys(void*, TBTreeItem* a, TBTreeItem* b) {
  const auto* p = static_cast<XELLibraryIndexItem*>(a);
  const auto* q = static_cast<XELLibraryIndexItem*>(b);
  if (p->keyOrderSet && q->keyOrderSet) {
    for (int word = 0; word < 4; ++word)
      if (p->keyOrder[word] != q->keyOrder[word]) return p->keyOrder[word] < q->keyOrder[word] ? -1 : 1;
    // Both sort keys at hand: their plain order is the natural one, so only
    // keys that are equal there need their texts.
    if (p->sortKey != nullptr && q->sortKey != nullptr) {
      const int order = XELCompareSortKeys(p->sortKey, p->sortKeyLength, q->sortKey, q->sortKeyLength);
      if (order != 0) return order;
      return XELCompareNoCase(p->key.CStr(), p->key.Length(), q->key.CStr(), q->key.Length());
    }
  }
  return CompareKeyTexts(p->key.CStr(), p->key.Length(), q->key.CStr(), q->key.Length());
}

void XELLibraryIndexItem::DetachUndo() {
  if (undoEntry != nullptr && undoEntry->owner != nullptr) undoEntry->owner->Detach(undoEntry);
  undoEntry = nullptr;
}

// ---------------------------------------------------------------------------
// Indexes.

XELLibraryIndex::XELLibraryIndex(XELLibrary& library)
    : tree(0, &XELLibraryIndexItem::CompareKeys, nullptr), library_(library) {}

XELLibraryIndex::~XELLibraryIndex() {
  Clear();
}

std::uint64_t XELLibraryIndex::HashOf(std::u16string_view key) {
  std::uint64_t h = 14695981039346656037u;
  for (char16_t unit : key) h = (h ^ XELToUpper(unit)) * 1099511628211u;
  return h ^ (h >> 29);
}

namespace {

bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                          static_cast<std::int32_t>(b.size())) == 0;
}

constexpr std::uint32_t kPoolStep = 16;
// Blocks above this come from the process allocator one by one: a key of
// thousands of units is rare, and a list per size up to it would be long.
constexpr std::uint32_t kPoolLargest = 4096;

}  // namespace

std::size_t XELLibraryIndex::SlotOf(std::u16string_view key, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  for (;;) {
    const Slot& slot = slots_[i];
    if (slot.node == nullptr || (slot.hash == hash && SameKey(slot.node->key.View(), key))) return i;
    i = (i + 1) & mask;
  }
}

void XELLibraryIndex::AddToTable(XELLibraryIndexItem* node) {
  if ((used_ + 1) * 2 > slots_.size()) {
    decltype(slots_) old(std::max<std::size_t>(64, slots_.size() * 2), Slot{0, nullptr});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& moved : old) {
      if (moved.node == nullptr) continue;
      std::size_t i = static_cast<std::size_t>(moved.hash) & mask;
      while (slots_[i].node != nullptr) i = (i + 1) & mask;
      slots_[i] = moved;
    }
  }
  slots_[SlotOf(node->key.View(), node->keyHash)] = Slot{node->keyHash, node};
  ++used_;
}

void XELLibraryIndex::RemoveFromTable(XELLibraryIndexItem* node) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(node->keyHash) & mask;
  while (slots_[i].node != nullptr && slots_[i].node != node) i = (i + 1) & mask;
  if (slots_[i].node == nullptr) return;
  // Backward shift: later members of the run move up into the gap unless
  // their home slot lies cyclically after it, so no probe stops early.
  std::size_t gap = i;
  for (std::size_t j = (i + 1) & mask; slots_[j].node != nullptr; j = (j + 1) & mask) {
    const std::size_t home = static_cast<std::size_t>(slots_[j].hash) & mask;
    if (((j - home) & mask) >= ((j - gap) & mask)) {
      slots_[gap] = slots_[j];
      gap = j;
    }
  }
  slots_[gap] = Slot{0, nullptr};
  --used_;
}

void* XELLibraryIndex::TakeBlock(std::uint32_t bytes) {
  if (bytes > kPoolLargest) return XELAllocBlock(bytes);
  const std::size_t sizeClass = bytes / kPoolStep;
  if (sizeClass < freeBlocks_.size() && freeBlocks_[sizeClass] != nullptr) {
    void* block = freeBlocks_[sizeClass];
    freeBlocks_[sizeClass] = *static_cast<void**>(block);
    return block;
  }
  if (static_cast<std::size_t>(chunkEnd_ - chunkNext_) < bytes) {
    // Chunks grow to huge pages (see XELPoolChunks). The list keeps each
    // chunk's address with its low bit set for one from operator new: chunks
    // are aligned far beyond it.
    const std::size_t size = XELPoolChunks::NextSize(chunks_.size(), bytes);
    bool fromNew = false;
    char* chunk = XELPoolChunks::Allocate(size, fromNew);
    chunks_.push_back(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(chunk) | (fromNew ? 1u : 0u)));
    chunkNext_ = chunk;
    chunkEnd_ = chunk + size;
  }
  void* block = chunkNext_;
  chunkNext_ += bytes;
  return block;
}

void XELLibraryIndex::GiveBlock(void* block, std::uint32_t bytes) {
  if (bytes > kPoolLargest) {
    XELFreeBlock(block);
    return;
  }
  const std::size_t sizeClass = bytes / kPoolStep;
  if (sizeClass >= freeBlocks_.size()) freeBlocks_.resize(sizeClass + 1, nullptr);
  *static_cast<void**>(block) = freeBlocks_[sizeClass];
  freeBlocks_[sizeClass] = block;
}

void XELLibraryIndex::ReleasePool() {
  for (void* chunk : chunks_) {
    const auto bits = reinterpret_cast<std::uintptr_t>(chunk);
    XELPoolChunks::Free(reinterpret_cast<void*>(bits & ~std::uintptr_t{1}), (bits & 1) != 0);
  }
  chunks_.clear();
  chunkNext_ = chunkEnd_ = nullptr;
  freeBlocks_.clear();
}

XELLibraryIndexItem* XELLibraryIndex::NewNode(std::u16string_view key) {
  sortKeyUnits_.clear();
  const auto length = static_cast<std::int32_t>(key.size());
  const std::int32_t sortLength = XELAppendSortKey(sortKeyUnits_, key.data(), length, XELSortKeyRule::kNaturalNoCase);
  // The node, then its sort key, then its text and a NUL.
  const std::size_t units = static_cast<std::size_t>(sortLength) + key.size() + 1;
  const std::size_t wanted = sizeof(XELLibraryIndexItem) + units * sizeof(char16_t);
  const auto bytes = static_cast<std::uint32_t>((wanted + kPoolStep - 1) / kPoolStep * kPoolStep);
  void* block = TakeBlock(bytes);
  auto* node = ::new (block) XELLibraryIndexItem();
  auto* text = reinterpret_cast<char16_t*>(static_cast<char*>(block) + sizeof(XELLibraryIndexItem));
  std::copy(sortKeyUnits_.begin(), sortKeyUnits_.begin() + sortLength, text);
  node->sortKey = text;
  node->sortKeyLength = sortLength;
  text += sortLength;
  std::copy(key.begin(), key.end(), text);
  text[key.size()] = u'\0';
  node->key.Borrow(text, length);
  for (std::int32_t word = 0; word < 4; ++word)
    node->keyOrder[word] = XELSortKeyPrefix(node->sortKey, sortLength, 4 * word);
  node->keyOrderSet = true;
  node->poolBytes = bytes;
  return node;
}

XELLibraryIndexItem* XELLibraryIndex::Find(std::u16string_view key) {
  if (used_ == 0) return nullptr;
  key = CutAtNul(key);
  return slots_[SlotOf(key, HashOf(key))].node;
}

XELLibraryIndexItem* XELLibraryFile::FindAuthorTreeNode(std::u16string_view key) const {
  return library->authorIndex.Find(key);
}
XELLibraryIndexItem* XELLibraryFile::FindAuthorNameNode(std::u16string_view key) const {
  return library->authorNameIndex.Find(key);
}
XELLibraryIndexItem* XELLibraryFile::FindSurnameNode(std::u16string_view key) const {
  return library->surnameIndex.Find(key);
}
XELLibraryIndexItem* XELLibraryFile::FindMarkedNameWordNode(std::u16string_view key) const {
  return library->markedNameWordIndex.Find(key);
}
XELLibraryIndexItem* XELLibraryFile::FindNameWordNode(std::u16string_view key) const {
  return library->nameWordIndex.Find(key);
}

XELLibraryIndexItem* XELLibraryIndex::Count(std::u16string_view key, std::int32_t level) {
  key = CutAtNul(key);
  const std::uint64_t hash = HashOf(key);
  if (used_ != 0) {
    if (XELLibraryIndexItem* node = slots_[SlotOf(key, hash)].node) {
      ++node->count;
      return node;
    }
  }
  XELLibraryIndexItem* node = NewNode(key);
  node->keyHash = hash;
  node->level = level;
  node->count = 1;
  AddToTable(node);
  if (bulk_ > 0) {
    // Reported when the bracket ends, in key order (see EndBulk).
    pending_.push_back(node);
    return node;
  }
  tree.Insert(node);
  if (onNodeAdded) onNodeAdded(node);
  return node;
}

void XELLibraryIndex::Uncount(std::u16string_view key) {
  XELLibraryIndexItem* node = Find(key);
  if (node == nullptr) return;
  if (--node->count < 1) {
    if (onNodeRemoved) onNodeRemoved(node);
    if (node->BTreeNode(tree.Slot()) != nullptr) {
      tree.Remove(node);
    } else {
      auto at = std::find(pending_.rbegin(), pending_.rend(), node);
      if (at != pending_.rend()) pending_.erase(std::next(at).base());
    }
    RemoveFromTable(node);
    FreeNode(node);
  }
}

void XELLibraryIndex::FreeNode(XELLibraryIndexItem* node) {
  node->DetachUndo();
  const std::uint32_t bytes = node->poolBytes;
  node->~XELLibraryIndexItem();
  GiveBlock(node, bytes);
  if (used_ == 0) ReleasePool();
}

void XELLibraryIndex::Clear() {
  std::vector<XELLibraryIndexItem*> nodes;
  for (TBTreeItem* item = tree.First(); item != nullptr; item = tree.Next(item))
    nodes.push_back(static_cast<XELLibraryIndexItem*>(item));
  nodes.insert(nodes.end(), pending_.begin(), pending_.end());
  pending_.clear();
  tree.Clear();
  slots_.clear();
  used_ = 0;
  for (XELLibraryIndexItem* node : nodes) {
    node->DetachUndo();
    const std::uint32_t bytes = node->poolBytes;
    node->~XELLibraryIndexItem();
    if (bytes > kPoolLargest) XELFreeBlock(node);
  }
  ReleasePool();
}

void XELLibraryIndex::EndBulk() {
  if (bulk_ > 0) --bulk_;
  if (bulk_ > 0 || pending_.empty()) return;
  // Sorted first, on the words of each sort key held beside the node
  // pointer (most keys of a library share their first units, "Surname..."):
  // only ties of all four look at the nodes, and no two keys are ever
  // equal. An empty tree (the start-up's records-only scan files every node
  // here) is then built from them in one pass; otherwise the inserts follow
  // one another down the same path of the tree.
  struct Entry {
    std::uint64_t words[4];
    XELLibraryIndexItem* node;
  };
  std::vector<Entry> entries;
  entries.reserve(pending_.size());
  std::int32_t deepest = 0;
  for (XELLibraryIndexItem* node : pending_) {
    entries.push_back({{node->keyOrder[0], node->keyOrder[1], node->keyOrder[2], node->keyOrder[3]}, node});
    deepest = std::max(deepest, node->level);
  }
  pending_.clear();
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    for (int word = 0; word < 4; ++word)
      if (a.words[word] != b.words[word]) return a.words[word] < b.words[word];
    return XELLibraryIndexItem::CompareKeys(nullptr, a.node, b.node) < 0;
  });
  {
    std::vector<TBTreeItem*> sorted;
    sorted.reserve(entries.size());
    for (const Entry& entry : entries) sorted.push_back(entry.node);
    tree.FillSorted(sorted.data(), sorted.size());
  }
  if (!onNodeAdded) return;
  // The trees hear of the new nodes level by level, each level in key
  // order: a node's parent is always there before it, and the siblings
  // under every parent arrive already in order, so the trees have nothing
  // left to sort.
  for (std::int32_t level = 0; level <= deepest; ++level)
    for (const Entry& entry : entries)
      if (entry.node->level == level) onNodeAdded(entry.node);
}

XELLibraryBulkFiling::XELLibraryBulkFiling(XELLibrary& library) : library_(library) {
  for (XELLibraryIndex* index : {&library_.categoryIndex, &library_.authorIndex, &library_.authorNameIndex,
                                 &library_.surnameIndex, &library_.markedNameWordIndex, &library_.nameWordIndex})
    index->BeginBulk();
}

XELLibraryBulkFiling::~XELLibraryBulkFiling() {
  for (XELLibraryIndex* index : {&library_.categoryIndex, &library_.authorIndex, &library_.authorNameIndex,
                                 &library_.surnameIndex, &library_.markedNameWordIndex, &library_.nameWordIndex})
    index->EndBulk();
}

std::int32_t XELLibraryIndex::NodeCount() {
  std::int32_t n = 0;
  for (TBTreeItem* item = tree.First(); item != nullptr; item = tree.Next(item)) ++n;
  return n;
}

void XELLibraryIndex::SaveMarkedNames(XELOpt& record) {
  std::uint32_t id = 0;
  for (TBTreeItem* item = tree.First(); item != nullptr; item = tree.Next(item)) {
    auto* node = static_cast<XELLibraryIndexItem*>(item);
    if (node->marked) record.SetText(id++, node->key);
  }
}

void XELLibraryIndex::LoadMarkedNames(const XELOpt& record) {
  if (!onMark) return;
  for (const XELOpt* child = record.FirstChild(); child != nullptr; child = record.NextChild(child)) {
    XELWideString name = child->AsText();
    XELLibraryIndexItem* node = Find(name.View());
    if (node == nullptr || node->key.View() != CutAtNul(name.View())) continue;
    node->marked = true;
    onMark(node);
  }
}

// ---------------------------------------------------------------------------
// Back-history.

XELLibraryTreeUndoItem& XELLibraryTreeUndo::Add(XELLibraryIndexItem& node) {
  node.DetachUndo();
  auto* entry = new XELLibraryTreeUndoItem();
  entry->owner = this;
  entry->nodeRecord = &node;
  XELListLinkBefore<&XELLibraryTreeUndoItem::next, &XELLibraryTreeUndoItem::prev>(entry, nullptr, first, last);
  node.undoEntry = entry;
  ++count;
  return *entry;
}

void XELLibraryTreeUndo::Detach(XELLibraryTreeUndoItem* entry) {
  if (count > 0) --count;
  if (entry->nodeRecord != nullptr) entry->nodeRecord->undoEntry = nullptr;
  entry->nodeRecord = nullptr;
  XELListUnlink<&XELLibraryTreeUndoItem::next, &XELLibraryTreeUndoItem::prev>(entry, first, last);
  entry->owner = nullptr;
  delete entry;
}

void XELLibraryTreeUndo::Clear() {
  while (last != nullptr) Detach(last);
}

// ---------------------------------------------------------------------------
// Filing a book.

void XELLibraryFile::AddToAuthorTree() {
  if (inAuthorTree) return;
  XELLibraryBusy busy(library);
  inAuthorTree = true;
  std::int32_t hierarchy = library->authorHierarchyOption;
  std::int32_t authorLevel = hierarchy == 1 ? 2 : 1;
  XELLibraryIndex& index = library->authorIndex;
  ForEachAuthorLine(*this, hierarchy, [&](const PathScratch& scratch, bool marked) {
    const std::u16string_view path = scratch.path;
    for (std::size_t k = 0; k < scratch.ends.size(); ++k) {
      const auto level = static_cast<std::int32_t>(k + 1);
      XELLibraryIndexItem* node = index.Count(path.substr(0, scratch.ends[k]), level);
      if (marked && level == authorLevel) ++node->surnameCount;
    }
  });
  NameKeys(*this, [](XELLibraryIndex& index, std::u16string_view key, std::int32_t level) { index.Count(key, level); });
}

void XELLibraryFile::RemoveFromAuthorTree() {
  if (!inAuthorTree) return;
  XELLibraryBusy busy(library);
  inAuthorTree = false;
  std::int32_t hierarchy = library->authorHierarchyOption;
  std::int32_t authorLevel = hierarchy == 1 ? 2 : 1;
  XELLibraryIndex& index = library->authorIndex;
  // Deepest level first within each line.
  ForEachAuthorLine(*this, hierarchy, [&](const PathScratch& scratch, bool marked) {
    const std::u16string_view path = scratch.path;
    for (std::size_t k = scratch.ends.size(); k-- > 0;) {
      const std::u16string_view key = path.substr(0, scratch.ends[k]);
      if (marked && static_cast<std::int32_t>(k + 1) == authorLevel) {
        XELLibraryIndexItem* node = index.Find(key);
        if (node != nullptr && node->surnameCount > 0) --node->surnameCount;
      }
      index.Uncount(key);
    }
  });
  NameKeys(*this, [](XELLibraryIndex& index, std::u16string_view key, std::int32_t) { index.Uncount(key); });
}

void XELLibraryFile::AddToCategoryTree() {
  if (inCategoryTree) return;
  XELLibraryBusy busy(library);
  inCategoryTree = true;
  XELLibraryIndex& index = library->categoryIndex;
  ForEachCategoryLine(*this, [&](const PathScratch& scratch) {
    const std::u16string_view path = scratch.path;
    for (std::size_t k = 0; k < scratch.ends.size(); ++k)
      index.Count(path.substr(0, scratch.ends[k]), static_cast<std::int32_t>(k + 1));
  });
}

void XELLibraryFile::RemoveFromCategoryTree() {
  if (!inCategoryTree) return;
  XELLibraryBusy busy(library);
  inCategoryTree = false;
  XELLibraryIndex& index = library->categoryIndex;
  ForEachCategoryLine(*this, [&](const PathScratch& scratch) {
    const std::u16string_view path = scratch.path;
    for (std::size_t k = scratch.ends.size(); k-- > 0;) index.Uncount(path.substr(0, scratch.ends[k]));
  });
}

XELLibraryIndexItem* XELLibraryFile::FindNextAuthorNode(const void* viewNode) {
  if (!inAuthorTree) return nullptr;
  std::vector<KeyPath> paths;
  for (AuthorLine& line : AuthorPaths(*this, library->authorHierarchy)) {
    std::vector<KeyPath> deep = DeepestFirst(std::move(line.paths));
    paths.insert(paths.end(), deep.begin(), deep.end());
  }
  return NextShownNode(library->authorIndex, paths, library->authorHierarchy == 1 ? 1 : 0, viewNode);
}

XELLibraryIndexItem* XELLibraryFile::FindNextCategoryNode(const void* viewNode) {
  if (!inCategoryTree) return nullptr;
  return NextShownNode(library->categoryIndex, DeepestFirst(CategoryPaths(*this)), 0, viewNode);
}

void XELLibrary::SetAuthorTreeOptions(std::int32_t hierarchy, std::int32_t format) {
  if (hierarchy == authorHierarchyOption && format == authorFormat) return;
  XELLibraryBusy busy(this);
  // Unfiling recomputes each book's keys from the options they were filed
  // under, so every book leaves the indexes before the options change.
  for (XELLibraryFile* book = firstBook; book != nullptr; book = book->nextBook) {
    book->RemoveFromAuthorTree();
    book->RemoveFromCategoryTree();
  }
  bool formatChanged = format != authorFormat;
  authorHierarchyOption = hierarchy;
  authorHierarchy = hierarchy;
  authorFormat = format;
  for (XELLibraryFile* book = firstBook; book != nullptr; book = book->nextBook) {
    if (formatChanged) book->DeriveAuthorForms();
    book->AddToAuthorTree();
    book->AddToCategoryTree();
  }
}
