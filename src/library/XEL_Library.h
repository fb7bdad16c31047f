// The in-memory library: every book record of every mounted collection, the
// collections, the shown list and grid rows of the library window, the node
// indexes behind its trees, the preview cache and the back-history of tree
// selections. One instance lives in the library window for the whole run;
// the window installs the callbacks. All of it runs on the main thread; the
// busy counter tells the rest of the program that library work is under way.
//
//   XEL_Library.cpp        the library, collections, rows, saving records
//   XEL_LibraryIndex.cpp   node indexes, filing, back-history
//   XEL_LibraryCache.cpp   the preview cache
//   XEL_LibraryScan.cpp    the folder scan at start-up and the view restore
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "XELWideString.h"
#include "XEL_BTree.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryLists.h"
#include "XEL_LibraryScan.h"
#include "XEL_Options.h"
#include "XEL_PoolChunk.h"

class XELLibraryTreeUndoItem;

// The key text of an index node. A node an index files keeps its key in
// the index's own pool, beside the node (no block of its own); a node made
// elsewhere (a fixed node, a search key) owns a copy of what it is given.
class XELLibraryIndexKey {
 public:
  XELLibraryIndexKey() = default;
  XELLibraryIndexKey(const XELLibraryIndexKey&) = delete;
  XELLibraryIndexKey& operator=(const XELLibraryIndexKey&) = delete;
  XELLibraryIndexKey& operator=(XELWideString text) {
    owned_ = std::move(text);
    units_ = owned_.CStr();
    length_ = owned_.Length();
    return *this;
  }
  // Points at units that outlive the key (the pool of its index).
  void Borrow(const char16_t* units, std::int32_t length) {
    owned_.Clear();
    units_ = units;
    length_ = length;
  }
  void Clear() { *this = XELWideString(); }
  std::int32_t Length() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  // NUL-terminated, never null.
  const char16_t* CStr() const { return units_; }
  std::u16string_view View() const { return {units_, static_cast<std::size_t>(length_)}; }
  operator XELWideString() const { return XELWideString(View()); }

 private:
  const char16_t* units_ = u"";
  std::int32_t length_ = 0;
  XELWideString owned_;
};

// A node of a tree index (a counted key path), the embedded node of a
// collection, or a fixed node of the window.
class XELLibraryIndexItem : public TBTreeItem {
 public:
  XELLibraryIndexItem() = default;
  ~XELLibraryIndexItem();
  XELLibraryIndexItem(const XELLibraryIndexItem&) = delete;
  XELLibraryIndexItem& operator=(const XELLibraryIndexItem&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  void Init();
  // Natural, case-insensitive order of the keys; keys that compare equal
  // there but differ in text (e.g. "Vol 01" and "Vol 1") are ordered by
  // their case-insensitive text, so each is one node of its own.
  static int CompareKeys(void* context, TBTreeItem* a, TBTreeItem* b);
  // Detaches and frees the back-history entry that points here.
  void DetachUndo();

  void* viewNode = nullptr;
  void* view = nullptr;
  XELLibraryTreeUndoItem* undoEntry = nullptr;
  std::int32_t number = 0;
  std::int32_t level = 0;
  std::int32_t count = 0;
  std::int32_t surnameCount = 0;
  XELLibraryIndexKey key;  // levels separated by TAB
  // The first units of the key's natural, case-blind sort key, four to a
  // word (0 past its end), set when the node is filed: most comparisons of
  // a filing decide on them without a trip to the key's own block. Nodes
  // with equal words (or either without them) compare their keys.
  std::uint64_t keyOrder[4] = {0, 0, 0, 0};
  bool keyOrderSet = false;
  // Sets keyOrder from key; every change of key must call it again.
  void SetKeyOrder();
  // The whole sort key, for nodes an index filed (in its pool; null for
  // others): ties of keyOrder compare it instead of the texts.
  const char16_t* sortKey = nullptr;
  std::int32_t sortKeyLength = 0;
  // The bytes of the node's pool block (0: not from a pool).
  std::uint32_t poolBytes = 0;
  // The hash of the key's upper-case form, set by the index.
  std::uint64_t keyHash = 0;
  XELLibraryCollection* owner = nullptr;
  bool marked = false;
};

class XELLibraryIndex {
 public:
  using NodeCallback = std::function<void(XELLibraryIndexItem* node)>;
  explicit XELLibraryIndex(XELLibrary& library);
  ~XELLibraryIndex();
  XELLibraryIndex(const XELLibraryIndex&) = delete;
  XELLibraryIndex& operator=(const XELLibraryIndex&) = delete;

  // The node whose key equals `key` case-insensitively, or null.
  XELLibraryIndexItem* Find(std::u16string_view key);
  // One more filing under the key (a new node at that level when absent).
  XELLibraryIndexItem* Count(std::u16string_view key, std::int32_t level);
  // One filing less; the node is freed when its count falls below 1.
  void Uncount(std::u16string_view key);
  // Frees every node (and its back-history entry).
  void Clear();
  void SaveMarkedNames(XELOpt& record);
  void LoadMarkedNames(const XELOpt& record);
  std::int32_t NodeCount();
  // Inside a bracket (nested), new nodes are looked up and counted at once,
  // but join `tree` and are reported (onNodeAdded) only when the outermost
  // bracket ends: sorted, in one pass, parents before children. Only code
  // that reads no `tree` and no view of the nodes in between may open one.
  void BeginBulk() { ++bulk_; }
  void EndBulk();

  NodeCallback onNodeAdded;
  NodeCallback onNodeRemoved;
  NodeCallback onMark;
  TBTree tree;

 private:
  // Exact look-ups go by a hash of the key's upper-case form, the equality
  // the tree's order keeps unique: filing a book looks up about ten keys,
  // most of them already there. Open addressing over one array (linear
  // probing, a power of two of slots at most half full): no block per node.
  // Each slot keeps its node's hash, so that probing past other keys and
  // growing the table read the array alone, not the nodes.
  struct Slot {
    std::uint64_t hash;
    XELLibraryIndexItem* node;
  };
  static std::uint64_t HashOf(std::u16string_view key);
  std::size_t SlotOf(std::u16string_view key, std::uint64_t hash) const;
  void AddToTable(XELLibraryIndexItem* node);
  void RemoveFromTable(XELLibraryIndexItem* node);
  // Nodes and their keys come from blocks of the index's own pool: filing
  // 10^5 new keys costs no 10^5 allocations, and a freed node's block goes
  // back to a list of its size for the next one.
  XELLibraryIndexItem* NewNode(std::u16string_view key);
  void FreeNode(XELLibraryIndexItem* node);
  void* TakeBlock(std::uint32_t bytes);
  void GiveBlock(void* block, std::uint32_t bytes);
  void ReleasePool();
  XELLibrary& library_;
  std::vector<Slot, XELPoolArrayAllocator<Slot>> slots_;
  std::size_t used_ = 0;
  std::vector<void*> chunks_;
  char* chunkNext_ = nullptr;
  char* chunkEnd_ = nullptr;
  std::vector<void*> freeBlocks_;  // by size in 16-byte steps, linked through their first word
  std::vector<char16_t> sortKeyUnits_;
  std::int32_t bulk_ = 0;
  std::vector<XELLibraryIndexItem*> pending_;  // filed in a bracket, not yet in `tree`
};

// A bulk bracket over every node index of a library (see BeginBulk): for a
// whole list of records filed at once.
class XELLibraryBulkFiling {
 public:
  explicit XELLibraryBulkFiling(XELLibrary& library);
  ~XELLibraryBulkFiling();
  XELLibraryBulkFiling(const XELLibraryBulkFiling&) = delete;
  XELLibraryBulkFiling& operator=(const XELLibraryBulkFiling&) = delete;

 private:
  XELLibrary& library_;
};

// Back-history of selected tree nodes.
class XELLibraryTreeUndo;
class XELLibraryTreeUndoItem {
 public:
  XELLibraryTreeUndoItem* next = nullptr;
  XELLibraryTreeUndoItem* prev = nullptr;
  XELLibraryTreeUndo* owner = nullptr;
  XELLibraryIndexItem* nodeRecord = nullptr;
  std::int32_t row = 0;  // grid row of the current book when the node was last shown
};
class XELLibraryTreeUndo {
 public:
  XELLibraryTreeUndo() = default;
  ~XELLibraryTreeUndo() { Clear(); }
  XELLibraryTreeUndo(const XELLibraryTreeUndo&) = delete;
  XELLibraryTreeUndo& operator=(const XELLibraryTreeUndo&) = delete;
  // A new entry at the end pointing at the node (whose old entry goes).
  XELLibraryTreeUndoItem& Add(XELLibraryIndexItem& node);
  // Lowers the count, clears both back-links, unlinks and frees the entry.
  void Detach(XELLibraryTreeUndoItem* entry);
  void Clear();

  XELLibraryTreeUndoItem* first = nullptr;
  XELLibraryTreeUndoItem* last = nullptr;
  std::int32_t count = 0;
};

// The most-recently-used cache of first paragraphs (at most kLimit entries).
class XELLibraryCache;
class XELLibraryCacheFile {
 public:
  // Links the entry at the head, points the book at it, and drops the least
  // recently used entry when the cache grows past its limit.
  XELLibraryCacheFile(XELLibraryCache& cache, XELLibraryFile* book, std::unique_ptr<XELOpt> preview);
  ~XELLibraryCacheFile();
  XELLibraryCacheFile(const XELLibraryCacheFile&) = delete;
  XELLibraryCacheFile& operator=(const XELLibraryCacheFile&) = delete;
  void MoveToFront();

  XELLibraryCacheFile* prev = nullptr;  // towards the head
  XELLibraryCacheFile* next = nullptr;  // towards the tail
  XELLibraryCache* cache = nullptr;
  XELLibraryFile* book = nullptr;
  std::unique_ptr<XELOpt> preview;
};
class XELLibraryCache {
 public:
  static constexpr std::int32_t kLimit = 256;
  XELLibraryCache() = default;
  ~XELLibraryCache() { Clear(); }
  XELLibraryCache(const XELLibraryCache&) = delete;
  XELLibraryCache& operator=(const XELLibraryCache&) = delete;
  // A new entry for the book (the cache owns it).
  XELLibraryCacheFile& Add(XELLibraryFile* book, std::unique_ptr<XELOpt> preview);
  void Clear();

  std::int32_t count = 0;
  XELLibraryCacheFile* tail = nullptr;  // least recently used
  XELLibraryCacheFile* head = nullptr;  // most recently used
};

class XELLibraryCollection {
 public:
  enum Kind : std::int32_t { kMain = 0, kOutsideFolder = 1, kOutsideIndex = 2, kMyHomeLib = 3 };
  // Appends the collection to the library's list (node number 4096, or the
  // last collection's + 1) and tells the window.
  XELLibraryCollection(XELLibrary& library, std::int32_t kind, XELWideString name);
  // Destroys the collection's records first.
  ~XELLibraryCollection();
  XELLibraryCollection(const XELLibraryCollection&) = delete;
  XELLibraryCollection& operator=(const XELLibraryCollection&) = delete;

  std::int32_t kind = kMain;
  XELWideString name;
  XELLibraryCollection* next = nullptr;
  XELLibraryCollection* prev = nullptr;
  XELLibrary* library = nullptr;
  XELWideString location;
  XELWideString location2;
  XELLibraryIndexItem node;
};

class XELLibrary {
 public:
  using RecordCallback = std::function<void(XELLibraryFile* book)>;
  using CollectionCallback = std::function<void(XELLibraryCollection* collection)>;
  using Comparer = std::function<int(XELLibraryFile* a, XELLibraryFile* b)>;

  // Library options the library itself reads.
  enum Option : std::uint32_t {
    kOptionTransactions = 1,     // 0 full transactions, 1 (default) direct writes
    kOptionNameTemplate = 4,     // "%A - %T - %F"
    kOptionAuthorHierarchy = 7,  // 0 author - series, 1 alphabet - author - series
    kOptionNameLength = 9,       // 128
    kOptionTransliterate = 10,   // off
    kOptionUnderscores = 11,     // off
    kOptionAuthorFormat = 15,
    kOptionStorePreview = 18,  // 1 = store preview lines in the index
    kOptionCompression = 36,   // level of new and repacked books, default 1
  };

  XELLibrary();
  ~XELLibrary();
  XELLibrary(const XELLibrary&) = delete;
  XELLibrary& operator=(const XELLibrary&) = delete;

  // Destroys the back-history, the cache, every record and every collection.
  void Clear();
  // A record for a book file in the main collection, filled from its stored
  // record; a book that cannot be read comes back missing.
  XELLibraryFile* AddBookFile(const XELWideString& bookPath);
  // Fills a record from its book's "PubInfo" stream, building and storing a
  // first one when the book has none; a book that cannot be read is marked
  // missing.
  void LoadRecordFromBook(XELLibraryFile& book);
  // Writes every present, modified, closed record of a main collection into
  // its book; true when there was at least one. `progress` sees (done, total).
  bool SaveModifiedFiles(const std::function<void(std::int32_t done, std::int32_t total)>& progress = {});
  XELLibraryFile* FindFileByName(const XELWideString& pathOrName) const;
  void BuildRows();
  void ClearShownList();
  void DeselectAll();
  void ClearProcessedMarks();
  void ClearFoundMarks();
  // Links a record at the end of the shown list (the window's operation).
  void AddShown(XELLibraryFile* book);
  void SetAuthorTreeOptions(std::int32_t hierarchy, std::int32_t format);

  // --- Folder scan and view restore (XEL_LibraryScan.cpp) -------------------
  // Fills the collection (the first one when null; a main collection is made
  // when the library has none) with one record per book of the folder (of
  // its sub-folders too for an outside library), and returns how many records it made (missing ones
  // included). Unchanged books come from the configuration's cached records;
  // new and changed ones are read from their files. A collection of an
  // outside index, or options.noScan, takes the cached records alone. Ends
  // by writing modified records back into their books.
  std::int32_t ScanBooksFolder(const XELWideString& folder, XELOpt& configuration, XELLibraryCollection* collection,
                               const XELLibraryScanOptions& options = {});
  // Marks the saved category nodes, sets the sort fields and returns the
  // saved view for the window to apply.
  XELLibraryViewState RestoreLibraryState(const XELOpt& configuration);
  // What the next start-up needs: one cached record per present book of the
  // main collection (child 2311, replaced), the marked category nodes (2313,
  // replaced), the view and the current configuration version.
  void SaveLibraryState(XELOpt& configuration, const XELLibraryViewState& view);

  // Raises and lowers `busy` (never below 0).
  void Enter() { ++busy; }
  void Leave() {
    if (busy > 0) --busy;
  }
  // Library options, read with their defaults.
  std::int32_t TransactionsOption() const;
  std::int32_t CompressionLevel() const;
  // Splits a text into lines at CR, LF or CR LF.
  static std::vector<std::u16string_view> SplitLines(std::u16string_view text);
  // Lines as runs of units from U+0020 up; the runs below it between them
  // are skipped.
  static std::vector<std::u16string_view> PrintableLines(std::u16string_view text);
  // A book path for a name stored in a configuration: only a plain file
  // name (no folder part, not "." or "..") is joined to the folder; any
  // other name gives an empty path.
  static XELWideString BookPathFromStoredName(const XELWideString& folder, const XELWideString& storedName);

  // --- Fields ------------------------------------------------------------------
  std::vector<XELLibraryFile*> rows;  // empty when it must be rebuilt
  std::int32_t rowCount = 0;
  std::int32_t authorHierarchy = 0;
  std::int32_t authorHierarchyOption = 0;
  std::int32_t authorFormat = 0;
  TBTree previewIndex;
  XELLibraryCollection* firstCollection = nullptr;
  XELLibraryCollection* lastCollection = nullptr;
  XELLibraryFile* firstBook = nullptr;
  XELLibraryFile* lastBook = nullptr;
  std::int32_t bookCount = 0;
  XELLibraryFile* firstShown = nullptr;
  XELLibraryFile* lastShown = nullptr;
  XELLibraryFile* current = nullptr;
  XELLibraryFile* edited = nullptr;
  RecordCallback onEditedRemoved;
  Comparer comparer;
  XELLibraryIndexItem searchKey;
  CollectionCallback onCollectionAdded;
  CollectionCallback onCollectionRemoved;
  // A book whose last save was cut short opened at its last complete state:
  // told as it opens, before anything can be written to it (the window
  // layer logs it).
  RecordCallback onBookRecovered;
  XELOpt options;
  XELLibraryCache cache;
  XELLibraryIndex categoryIndex{*this};
  XELLibraryIndex authorIndex{*this};
  XELLibraryIndex authorNameIndex{*this};
  XELLibraryIndex surnameIndex{*this};
  XELLibraryIndex markedNameWordIndex{*this};
  XELLibraryIndex nameWordIndex{*this};
  XELLibraryTreeUndo treeUndo;
  std::unique_ptr<char16_t[]> lookAlikeTable;
  std::int32_t diskCacheBytes = 4194304;
  std::int32_t readingSpeed = 50;
  std::int32_t busy = 0;
  std::int32_t sortColumn = 0;
  std::int32_t sortMode = 0;
  bool sortReversed = false;
  bool previewIndexChanged = false;
  bool storePreviewLines = false;
  // The folder of the main collection's books. Records whose file lies
  // elsewhere (from a foreign configuration) are opened read-only and never
  // written, moved or restored. Empty: no such rule (tests, tools).
  XELWideString booksFolder;
};

// Raises the library's busy counter for a scope.
class XELLibraryBusy {
 public:
  explicit XELLibraryBusy(XELLibrary* library) : library_(library) {
    if (library_ != nullptr) library_->Enter();
  }
  ~XELLibraryBusy() {
    if (library_ != nullptr) library_->Leave();
  }
  XELLibraryBusy(const XELLibraryBusy&) = delete;
  XELLibraryBusy& operator=(const XELLibraryBusy&) = delete;

 private:
  XELLibrary* library_;
};
