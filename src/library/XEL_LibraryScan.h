// Filling the library from a books folder at start-up (and from a mounted
// outside library), and putting the library view back as it was saved.
//
// An unchanged library loads without opening a book: the configuration keeps
// a copy of every book's "PubInfo" record under kConfigBookRecords, and a
// book whose file still has the recorded size and last-write second is built
// from that copy alone. Only new or changed books are opened; old-format
// ".book" files of the main collection are converted on the way, and a
// working copy left by an interrupted edit whose book file is gone becomes
// the book again.
//
// The window side (progress window, tree-view locks, the refresh of the book
// list) is reached through XELLibraryScanObserver, whose members do nothing
// by default, so that the scan runs the same in tests and tools.
#pragma once
#include <cstdint>
#include <string>

#include "XELWideString.h"
#include "XEL_BTree.h"

class XELLibrary;
class XELLibraryCollection;
class XELOpt;

// Configuration ids the scan and the view restore read.
enum XELLibraryConfigId : std::uint32_t {
  kConfigVersion = 22,             // version of the program that saved it
  kConfigSelectedNode = 1796,      // -1: none
  kConfigSelectedKey = 1797,       // key text of the selected node
  kConfigCurrentBook = 1798,       // file name of the current book
  kConfigSortMode = 1799,          // 0, 1, 2: the three sort buttons
  kConfigSortColumn = 1800,        // grid column of the header sort, 0 none
  kConfigSortReversed = 1801,      // header sort runs backwards
  kConfigDeleteToTrash = 1802,     // deleted books go to the trash
  kConfigBookRecords = 2311,       // one cached "PubInfo" record per book
  kConfigMarkedCategories = 2313,  // key texts of the marked category nodes
};

// Configurations saved by versions below this one carry records that must be
// written back into their books once.
inline constexpr std::int32_t kConfigVersionCurrentRecords = 720;
// The version this program writes.
inline constexpr std::int32_t kConfigVersionThis = 965;

// Interface texts the scan shows (the window passes its translations).
struct XELLibraryScanTexts {
  XELWideString collectionMain{u"MAIN"};
  XELWideString loading{u"Loading ..."};
  XELWideString saving{u"Saving ..."};
  XELWideString fileCount{u"File - "};
  XELWideString timeLeft{u"Time left - "};
};

class XELLibraryScanObserver {
 public:
  virtual ~XELLibraryScanObserver() = default;
  // The progress window: shown with its caption and maximum, moved (with the
  // two lines it paints), hidden. Called on the main thread; the window
  // repaints at its own throttled rate.
  virtual void ShowProgress(const XELWideString& caption, std::int32_t maximum) {
    (void)caption;
    (void)maximum;
  }
  virtual void SetProgress(std::int32_t position, std::int32_t maximum, const XELWideString& line1,
                           const XELWideString& line2) {
    (void)position;
    (void)maximum;
    (void)line1;
    (void)line2;
  }
  virtual void HideProgress() {}
  // True before the records are filed into the trees, false afterwards, so
  // that the tree views do not repaint book by book.
  virtual void LockTrees(bool locked) { (void)locked; }
  // The scan is over: the window rebuilds its book list.
  virtual void RefreshCurrentNode() {}
};

struct XELLibraryScanOptions {
  // Set by the command-line switch that skips the folder walk: the books are
  // then the cached records alone.
  bool noScan = false;
  XELLibraryScanTexts texts;
  XELLibraryScanObserver* observer = nullptr;
};

// The two progress lines for `done` of `total` books after `elapsedSeconds`:
// "File - done / total", and "Time left - h:mm:ss" while an estimate above
// zero exists (empty otherwise).
void XELLibraryScanProgressLines(std::int32_t done, std::int32_t total, double elapsedSeconds,
                                 const XELLibraryScanTexts& texts, XELWideString& line1, XELWideString& line2);

// Orders the cached records of a configuration by their file names, case
// ignored (a proper prefix first). For TBTree and XELOpt::SetSecondIndex.
int XELCompareRecordKeys(void* context, TBTreeItem* a, TBTreeItem* b);

// The library view as saved with the settings (options 1796 to 1802). The
// window applies the selection, the sort buttons and the trash choice; the
// restore itself sets the library's sort fields and the marked categories.
struct XELLibraryViewState {
  std::int32_t selectedNode = -1;
  XELWideString selectedKey;
  XELWideString currentBook;
  std::int32_t sortMode = 0;
  std::int32_t sortColumn = 0;
  bool sortReversed = false;
  bool deleteToTrash = true;

  static XELLibraryViewState Read(const XELOpt& configuration);
  void Write(XELOpt& configuration) const;
  // Which of the three sort buttons are down: a header sort puts all three
  // up; otherwise the button of the sort mode is down and the others up. An
  // unknown mode leaves the buttons as they are (false).
  bool SortButtons(bool (&down)[3]) const;
};
