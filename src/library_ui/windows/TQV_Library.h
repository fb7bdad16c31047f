// The library window: the books of every collection in three trees
// (categories, authors, other lists) and a list of the books of the selected
// node, with the back-history of visited nodes, the keyboard command table
// and the menu. It is made once and kept; closing only hides it, so the
// next showing finds the same nodes, list and history.
//
//   TQV_Library.cpp        life cycle, deferred action, commands and menus
//   TQV_LibraryTrees.cpp   fixed and dynamic nodes, the trees' events,
//                          the shown list, history and the saved view
//   TQV_LibraryGrid.cpp    the book grid: columns and sort, drawing,
//                          selection, status bar, preview, edit panel,
//                          adding books and reading one
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "TQV_LibraryExport.h"
#include "TXEL_DrawGrid.h"
#include "XEL_Library.h"
#include "XEL_LibraryCommands.h"
#include "XEL_LibraryGrid.h"
#include "XEL_LibraryScan.h"
#include "XEL_LibraryView.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"
#include "platform/vcl/vcl_treeview.h"

class QAction;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class QPainter;
class QStatusBar;
class QLabel;
class QTimer;
class QToolButton;
class TQV_LibFind;
class TQV_LibFindSimple;
class XELProgress;
class XELSearchMatcher;
struct XELSearchCriteria;

// Posted to itself at every showing: work that needs the visible window.
inline constexpr std::uint32_t WM_QV_LIBRARY_DEFERRED = vcl::WM_APP + 0x1002;

class TQV_Library;

class TQV_Library : public vcl::TForm {
  Q_OBJECT
 public:
  explicit TQV_Library(QWidget* parent = nullptr);
  // The window of a library that was started without it (scanned, its
  // view read): the trees take the library's nodes and collections as the
  // window is made. The caller applies the view once the books folder is
  // set (ApplyLibraryView).
  TQV_Library(QWidget* parent, std::unique_ptr<XELLibrary> library);
  ~TQV_Library() override;

  vcl::TsiLang siLang1{"TQV_Library"};
  // The fixed nodes' records, in the order of XELFixedNodeAt. Declared
  // before the library, whose back-history points at them.
  XELLibraryIndexItem FixedNodes[kFixedNodeCount];
  // The window owns its library: one made with it, or one handed over.
  std::unique_ptr<XELLibrary> LibraryOwner;
  XELLibrary& Library;
  // The command table: the reader's settings once they are bound, the
  // defaults until then.
  XELLibraryShortcuts DefaultShortcuts;
  XELLibraryShortcuts* Shortcuts = &DefaultShortcuts;
  // The search and comparison state and the operations later commands
  // plug in; the searches of the "Found" node read it.
  XELShownListContext ShownList;
  // The sort order the selected node imposes (0 none).
  std::int32_t ForcedSort = 0;
  // The main window's books folder (with its trailing separator).
  XELWideString BooksFolder;

  std::int32_t CurrentRow = -1;
  std::int32_t SortModeIndex = 0;
  std::int32_t DeferredAction = 0;
  XELLibraryFile* LastImportedBook = nullptr;
  bool CloseRequested = false;
  // The window has had the focus since it was last shown.
  bool BeenActive = false;
  bool Shown = false;
  bool StopRequested = false;
  bool PreviewBusy = false;
  // The main window's pending reading-position file (deferred action 2).
  XELWideString* PendingPositionFile = nullptr;
  // Where the file import's dialog starts: the folder it showed when it
  // was last closed with OK. Without a main window only; the program keeps
  // it in the main window's configuration.
  XELWideString ImportFolder;
  // Deleted books go to the trash (kept with the saved view).
  bool DeleteToTrash = true;

  // --- The library's part of the configuration ---
  // At start, before the books are filed: the library options from the
  // configuration's subtree 1795 (made with the defaults when missing), and
  // what hangs on them (author tree arrangement, stored preview lines).
  void LoadLibraryOptions(XELOpt& configuration, const XELWideString& languagesFolder);
  // The same for a library that has no window yet.
  static void LoadLibraryOptions(XELLibrary& library, XELOpt& configuration, const XELWideString& languagesFolder);
  // After the scan: the marked categories, the selected node and book, the
  // sort mode with its buttons, the header sort and the trash choice.
  void RestoreLibraryView(const XELOpt& configuration);
  // The window's part of that: the view read from the configuration.
  void ApplyLibraryView(const XELLibraryViewState& view);
  // When the settings are saved: pending edits and modified records go to
  // their books first; then the options, the view and the cached records
  // go into the configuration.
  void SaveLibraryState(XELOpt& configuration);
  // The same for a library whose window was never made: the view saved is
  // the one read at start, as the window would have shown it.
  static void SaveLibraryState(XELLibrary& library, XELOpt& configuration, XELLibraryViewState view);
  // The scan's progress window and tree locks.
  XELLibraryScanObserver* ScanObserver();
  // The progress window alone, for a scan before the window is made.
  static std::unique_ptr<XELLibraryScanObserver> ProgressObserver();

  // Controls.
  QToolButton* ToolButtonBack = nullptr;
  QToolButton* ToolButtonCheck = nullptr;
  QToolButton* ToolButtonMaximize = nullptr;
  QToolButton* ToolButtonClose = nullptr;
  vcl::TPageControl* TntPageControl = nullptr;
  vcl::TTreeView* TntTreeViewCategory = nullptr;
  vcl::TTreeView* TntTreeViewAuthor = nullptr;
  vcl::TTreeView* TntTreeViewOther = nullptr;
  TXELDrawGrid* DrawGrid1 = nullptr;
  QWidget* PaintBoxPreview = nullptr;
  QStatusBar* TntStatusBar1 = nullptr;
  QLabel* StatusPanels[6] = {};
  QToolButton* ToolButtonSort[3] = {};
  QToolButton* ToolButtonAddFile = nullptr;
  QToolButton* ToolButtonAddClip = nullptr;
  QToolButton* ToolButtonOpen = nullptr;
  QToolButton* ToolButtonColumns = nullptr;  // "Options"
  QLineEdit* TntEditTitle = nullptr;
  QLineEdit* TntEditSeries = nullptr;
  QLineEdit* TntEditNumber = nullptr;
  QPlainTextEdit* TntMemoAuthor = nullptr;
  QPlainTextEdit* TntMemoCategory = nullptr;
  QPlainTextEdit* TntMemoComments = nullptr;
  // The edit panel: category and comments on the left, author, title,
  // series and number on the right, each box with its label.
  QWidget* PanelEdit = nullptr;
  QWidget* PanelEditLeft = nullptr;
  QWidget* PanelEditRight = nullptr;
  QLabel* LabelAuthor = nullptr;
  QLabel* LabelCategory = nullptr;
  QLabel* LabelComments = nullptr;
  QLabel* LabelTitle = nullptr;
  QLabel* LabelSeries = nullptr;
  QLabel* LabelNumber = nullptr;
  // Stores the panel's changes; enabled while a box differs from the record.
  QToolButton* SpeedButtonStore = nullptr;
  class QHBoxLayout* EditButtons = nullptr;
  void BuildEditPanel(QWidget* parent);
  // The library scan's texts in the interface language.
  static XELLibraryScanTexts ScanTexts();
  // Sizes the panel's rows for the font in force.
  void LayoutEditPanel();
  bool EditPanelDiffers() const;
  void UpdateStoreButton();
  QTimer* TimerForPreview = nullptr;
  // The menu item of each command entry; null for 25-28.
  QAction* MenuItems[kLibraryCommandCount] = {};

  // --- Life cycle and commands ---
  void RunDeferredAction();
  std::int32_t DeferredRuns = 0;  // how many times the deferred message arrived
  void DetachCallbacks();
  // Runs the command bound to the key; true when one ran.
  bool DispatchCommandKey(std::uint16_t key, vcl::TShiftState shift);
  // Runs the command of an entry (7 and 8: "Set Percent" with 0 and 100).
  void RunCommand(std::int32_t entry);
  // One long job at a time. A job that walks records and lets window
  // messages run between them (repack, exports, copies, searches, scans)
  // holds the library's busy count for its whole run; a command that would
  // change or free records meanwhile does nothing, as a book action on a
  // busy library does. True when the command named must stop here.
  bool RefusedWhileBusy(const char* command);
  // Deferred action 1 (look the reading position's book up) and 2 (import
  // a reading-position file).
  std::function<void()> OnDeferredSearch;
  std::function<void(const XELWideString& path)> ImportReadPositionFile;
  // The import files its books into this library and its lists (the main
  // window's imports too).
  void BindImport(class TQV_Import& import);
  void ApplyMenuShortcuts();
  void ClearMenuShortcuts();
  // The edit panel's controls: entering one takes the menu shortcuts away,
  // leaving it gives them back.
  void TntControlEnter();
  void TntControlExit();
  // The store itself: the typed changes into the record, saved.
  void StoreEditPanel();
  // After a store: the book's node when it left the list (or the authors
  // tree has its letter level), and its row.
  void GoToEditedBook(XELLibraryFile* book);
  // A box of the panel lost the focus: store, and the grid takes it back.
  void EditControlLeft(QObject* control, class QFocusEvent* e);
  void ToolButtonCloseClick();
  void ToolButtonMaximizeClick();
  // The library's preview book was destroyed: the panel and pane drop it.
  void OnPreviewBookGone();
  void CloseApplication1Click();
  // The localised caption (and page captions, fixed node texts).
  void ApplyLanguage();

  // --- Trees ---
  vcl::TTreeView* GetActiveTreeView() const;
  vcl::TTreeView* TreeOfPage(std::int32_t page) const;
  vcl::TTreeNode* FixedNode(std::int32_t kind) const;
  void ReselectNode(vcl::TTreeNode* node);
  void RefreshCurrentNode();
  void KeepBookListed(XELLibraryFile* book);
  void TntTreeViewOtherChange(vcl::TTreeView* sender, vcl::TTreeNode* node);
  void TntPageControlChange();
  void OnAuthorNodeAdded(XELLibraryIndexItem* record);
  void OnCategoryNodeAdded(XELLibraryIndexItem* record);
  void OnIndexNodeRemoved(XELLibraryIndexItem* record);
  void OnCategoryNodeMarked(XELLibraryIndexItem* record);
  void OnCollectionAdded(XELLibraryCollection* collection);
  void OnCollectionRemoved(XELLibraryCollection* collection);
  // Bold: every book of the node has its surname marked.
  static bool NodeIsBold(const XELLibraryIndexItem* record);
  // The order of a dynamic node among its siblings: its index's order.
  static int CompareTreeNodes(const vcl::TTreeNode* a, const vcl::TTreeNode* b);
  // All three trees' update brackets.
  void BeginTreesUpdate();
  void EndTreesUpdate();
  // The library's "save modified books"; when many are due, inside the
  // trees' brackets (books whose files have gone leave the trees together).
  bool SaveModifiedBooks();

  // --- Book list, history and saved view ---
  // `recountSelection` false: the caller kept the selection counters.
  void RefreshGridRows(bool recountSelection = true);
  // The grid's keys: Ctrl+A marks every listed book selected (the current
  // book stays); every other key goes to the command dispatcher.
  bool DrawGrid1KeyDown(std::uint16_t key, vcl::TShiftState shift);
  bool SelectingAll = false;
  void ShowCurrentBook();
  void ScrollToRow(std::int32_t row);
  void ToolButtonBackClick();
  void GetSelection(std::int32_t& kind, XELWideString& key, XELWideString& fileName) const;
  void RestoreSelection(std::int32_t kind, const XELWideString& key, const XELWideString& fileName);

  // --- The grid (TQV_LibraryGrid.cpp) ---
  XELGridColumns Columns;
  XELGridSelection Selection{Library};
  XELPreviewState Preview;
  bool PersistentSelection = false;
  bool ColumnsSettled = true;
  bool GridHadFocus = false;
  std::int32_t MouseDownRow = -1;
  std::int32_t MouseDownCol = -1;
  void BuildGridColumns();
  void LayoutGridColumns();
  void SaveColumnWidths();
  void ApplySortMode(std::int32_t mode);
  void DrawGrid1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  void DrawGrid1MouseUp(Qt::MouseButton button, int x, int y);
  void DrawGrid1ColumnMoved(std::int32_t from, std::int32_t to);
  void DrawGrid1DrawCell(QPainter& painter, std::int32_t column, std::int32_t row, const QRect& rect);
  void DrawGrid1MouseWheel(bool down);
  void SetPersistentSelection(bool on);
  void UpdateStatusBar();
  // The library font (options 265-271) on the trees, panel, preview and
  // grid, and the trees' colours (272-274); the grid's row height follows.
  void ApplyLibraryFont();
  void AutosizeVisibleColumnsWidth1Click();
  // "Options" (TQV_LibraryOptions.cpp): the options dialog on a copy of the
  // library options; after OK the copy is taken back and applied.
  void ToolButtonColumnsClick();
  // Duplicates (TQV_LibraryDuplicates.cpp): the shown list's duplicate
  // search of a mode over the rows in the node's order, and the commands
  // that select all but the first (New) or last (Old) imported book of each
  // group of same series, author and title.
  void FindDuplicates(std::int32_t mode);
  void SelectDuplicates(bool keepEarliest);
  void SelectNewDupClick();
  void SelectOldDupClick();
  // Reading state (TQV_LibraryReadState.cpp): the selected, present books
  // of the main collection each processed, then the node shown again.
  void ForSelectedMainBooks(const std::function<void(XELLibraryFile* book)>& process);
  void SetPercentOfSelection(std::int32_t percent);
  void SetBookPercent(XELLibraryFile* book, double percent);
  void ResetReadTime1Click();
  void ResetBookReadTime(XELLibraryFile* book);
  // Book file maintenance (TQV_LibraryMaintenance.cpp): "Delete the Books"
  // (the grid must have the focus; the confirmation when the reader's
  // confirmations are on; files to the trash or deleted for good, a file
  // that stays keeps its record) and "Repack the Books" (the selected main
  // books rewritten at option 36, Esc or the reader's activation stop it).
  QToolButton* BuildMaintenanceCommands();
  QToolButton* ToolButtonDelete = nullptr;
  class TQV_Delete& DeleteDialog();
  bool ConfirmationsOn() const;
  void ToolButtonDeleteClick();
  void RepacktheBooks1Click();
  // Rewrites one book at a level: the reader's rewrite, or the engine's
  // without a reader; replaceable by tests.
  std::function<void(XELLibraryFile* book, std::int32_t level)> ResaveBookFile;
  // While a repack runs: its Esc request (the reader's, or the window's own
  // without a reader).
  bool* EscRequested = nullptr;
  // The custom duplicates and the collection comparison
  // (TQV_LibraryDuplicates.cpp).
  void BuildComparisonCommands();
  void SelectCustomDuplicates(bool keepFirst);
  void SelectFirstCustomDuplicates1Click();
  void SelectLastCustomDuplicates1Click();
  void CustomDuplicatesSettings1Click();
  class TQV_LibFindDiff& FindDiffDialog();
  // Sets the done marks of the pairs of equal books of the main collection
  // and the collection, by the dialog's compared fields.
  void MarkCollectionDuplicates(XELLibraryCollection* collection);
  void FindDiffColl1Click();
  void FindDuplColl1Click();
  void CompareWithCollection(std::int32_t nodeKind);
  // For drivers of the running program: where a menu's items are when it
  // opens, and where the Other tree's fixed nodes are.
  void TraceMenuPlaces(QMenu* menu);
  void TraceNodePlaces();
  // Batch edits of book records (TQV_LibraryBatchEdit.cpp): the selected,
  // present books (of the main collection when `mainOnly`) that `accept`
  // takes, processed in the library's order; then the modified records are
  // saved and the node listed again.
  void RunBatch(bool mainOnly, const std::function<bool(XELLibraryFile* book)>& accept,
                const std::function<void(XELLibraryFile* book)>& process);
  void SaveBatchEdits();
  void ToolButtonEditClick();
  // The tool buttons "Edit" and "Detect" and the commands of the table that
  // run through this file.
  void BuildBatchEditControls();
  void RunBatchEditCommand(std::int32_t entry);
  QToolButton* ToolButtonEdit = nullptr;
  QToolButton* ToolButtonDetect = nullptr;
  void ApplyBookEdits(class TQV_LibEdit& dialog, XELLibraryFile* shown);
  void ChangeCaseoftheBooksInfo1Click();
  void ToolButtonDetectClick();
  void DetectAuthorSurname1Click();
  void DeleteSurname1Click();
  void RenametheBooks1Click();
  class TQV_LibEdit& BookEditDialog();
  class TQV_LibChangeCase& ChangeCaseDialog();
  // The grid's status texts as shown (for tests).
  std::u16string StatusText(std::int32_t panel) const;
  void ShowNoBook(bool several);
  // One tick of the 50 ms preview timer (also the pending close request).
  void PreviewTimerTick();
  void PaintPreview(QPainter& painter);
  // The book whose file the preview reads; replaceable by tests.
  std::function<bool(XELLibraryFile* book)> LoadBookPreview;
  // "Read the Book": the selected row's book in the reading window.
  void ToolButtonOpenClick();
  // Imports the files and folders (folders by the extension list, every
  // file when it is empty) and makes the first shown book current.
  void AddFilesAndFolders(const std::vector<XELWideString>& paths, const std::vector<std::u16string>& extensions);
  void ToolButtonAddFileClick();
  void ToolButtonAddClipClick();
  // The record of a book file the import wrote (or a copy) with the found
  // metadata; also kept as LastImportedBook.
  XELLibraryFile* AddImportedBook(bool stampLastAccess, bool keepAmpersands, const XELWideString& path,
                                  const XELWideString& author, const XELWideString& title,
                                  const XELWideString& comments, const XELWideString& language,
                                  const XELWideString& series, bool save);
  XELLibraryFile* CopyBookToMainLibrary(const XELWideString& source, bool saveNow);
  // Queues the import of a MyHomeLib catalogue's book from its archive.
  static void QueueCatalogueBook(class TQV_Import& import, const XELLibraryFile& book);
  void OpenLastImported();
  // Reads the book in the reading window; false when it could not be opened.
  std::function<std::int32_t(XELLibraryFile* book)> OpenInReader;

  // --- Outside collections (TQV_LibraryCollections.cpp) ---
  // The Collections menu's connect, disconnect and recent-list commands.
  // Each recent item carries its entry's id; a submenu rebuilt because of
  // one of its own items' clicks is rebuilt after that click has returned.
  QMenu* RecentLib1 = nullptr;
  QMenu* RemoveRecentLib1 = nullptr;
  QMenu* RecentIndex1 = nullptr;
  QMenu* RemoveRecentIndex1 = nullptr;
  QMenu* Recentbooklists1 = nullptr;
  QMenu* RemovefromRecentbooklists1 = nullptr;
  QAction* ConnectaListofBooks = nullptr;
  QAction* DisconnectaListofBooks1 = nullptr;
  // The MyHomeLib catalogue reader: the number of books it made in the
  // collection. Until it exists, MyHomeLib entries cannot be connected.
  std::function<std::int32_t(XELLibraryCollection* collection)> LoadMyHomeLibCatalog;
  void BuildCollectionMenus();
  void UpdateCollectionMenus();
  void FillRecentMenu(QMenu* menu, std::uint32_t list, void (TQV_Library::*click)(std::uint32_t id));
  void MountExternalLibrary1Click();
  void MountExternalIndex1Click();
  void UnMountExternalLibrary1Click();
  void UnMountExternalIndex1Click();
  void DisconnectaListofBooks1Click();
  // Connect MyHomeLib Library, and the catalogue reader that it and the
  // recent MyHomeLib entries use (installed as LoadMyHomeLibCatalog).
  void ConnectaListofBooksClick();
  // Copy the Books: the chosen books of the main collection and of outside
  // library folders into a folder picked in the folder dialog.
  void ToolButtonCopyClick();
  // Copy the Books from the Collection (kinds 0 and 1, picked by name), and
  // Copy the Books from the External Library to Main Library (a folder's
  // books copied into the books folder; a MyHomeLib collection's imported).
  void CopytheBooksCollect1Click();
  void CopyfromExtLibrary1Click();
  // The collection dialog with its caption and kind mask: the first
  // collection of those kinds with the chosen name; null when cancelled.
  XELLibraryCollection* PickCollection(std::int32_t captionNumber, std::int32_t kindMask);
  // Sets the done flag of each chosen book of the masked kinds (of `only`
  // when given) and counts them.
  std::int32_t MarkBooksToCopy(std::int32_t kindMask, const XELLibraryCollection* only);
  // Copies the books with the done flag into a picked folder.
  void CopyBooksToFolder(std::int32_t count);
  std::int32_t ReadMyHomeLibCatalog(XELLibraryCollection* collection);
  void OpenRecentLibrary(std::uint32_t id);
  void OpenRecentDatabase(std::uint32_t id);
  void OpenRecentMyHomeLib(std::uint32_t id);
  void OpenRecent(std::uint32_t list, std::uint32_t id);
  void RemoveRecentLibrary(std::uint32_t id);
  void RemoveRecentDatabase(std::uint32_t id);
  void RemoveRecentMyHomeLib(std::uint32_t id);

  // --- Exports (TQV_LibraryExport.cpp) ---
  void BuildExportCommands();
  // The audio and picture commands are there when their windows are.
  void UpdateExportCommands();
  void ToolButtonExportClick();
  void ExporttheBookstoWAVMP31Click();
  void ExportImageSequence1Click();
  void ExportOriginalBook1Click();
  XELOriginalResult ExportOriginalFile(XELLibraryFile* book, const XELWideString& folder);
  // The index exports: mode 0 database, 1 HTML page; of one collection.
  void RunIndexExport(std::int32_t mode, bool fromCollection);
  // What the HTML page mirrors of the grid.
  XELHtmlIndexLayout HtmlIndexLayout(bool withPreview);
  // The folder picker of the original files; replaced by tests.
  std::function<QString(const QString& title)> PickExportFolder;
  XELExporterRun RunExporterWindows(const XELExporterWindows& windows);
  void EndExportCommand(bool releaseConverters);

  // --- Searches (TQV_LibrarySearch.cpp) ---
  QToolButton* ToolButtonFind = nullptr;
  QToolButton* SpeedButtonFindAuthor = nullptr;
  QToolButton* SpeedButtonFindSeries = nullptr;
  // The criteria dialog and the simple search, made on first use.
  TQV_LibFind& FindDialog();
  TQV_LibFindSimple& SimpleFindDialog();
  void BuildSearchControls();
  void ToolButtonFindClick();
  void SimpleSearch1Click();
  void SpeedButtonFindAuthorClick();
  void SpeedButtonFindSeriesClick();
  void ImportReadPosition1Click();
  // A reading-position file: the jump dialog, then Jump, Search or Close.
  void ImportPositionFile(const XELWideString& path);
  // The "Found" node's test of a book against the criteria in force.
  bool MatchesSearch(XELLibraryFile* book);
  void UpdateFindButtons();
  // The shown list's search state from the criteria dialog.
  void SyncSearchState();
  // The open dialog of position files; replaceable by tests.
  std::function<QString(const QString& title)> ChoosePositionFile;
  // The text lines of a progress display and their painters.
  std::int32_t ProgressLineHeight = 0;
  QString ProgressLine1, ProgressLine2, ProgressLine3;
  void PaintTwoProgressLines(QWidget& box, QPainter& painter);
  void PaintThreeProgressLines(QWidget& box, QPainter& painter);

 protected:
  void WndProc(vcl::TMessage& message) override;
  bool FormCloseQuery() override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildForm();
  void BuildMenus();
  void BuildFixedNodes();
  void BindCallbacks();
  // The nodes and collections of a library filed before the window was made.
  void FileExistingNodes();
  // The options and the view into the configuration, with either window.
  static void StoreLibraryState(XELLibrary& library, XELOpt& configuration, const XELLibraryViewState& view);
  void DoShow();
  void NodeAdded(XELLibraryIndexItem* record, vcl::TTreeView* tree, std::int32_t kind, XELLibraryIndex& index,
                 std::int32_t rootKind);
  void BuildGrid(QWidget* parent);
  void GridSelectRow(std::int32_t row);
  bool GridMoveKey(std::uint16_t key, vcl::TShiftState shift);
  void OpenBook(XELLibraryFile* book);
  // Takes the reader's library command table (the user's shortcuts).
  void TakeShortcuts();
  void SetPreviewBook(XELLibraryFile* book);
  void TraceGeometry();
  void TraceOptionsButton();
  std::unique_ptr<XELLibraryScanObserver> scanObserver_;
  std::vector<XELSortKey> sortKeys_;
  // The book whose preview read was tried while it stays the preview book.
  XELLibraryFile* previewSkipped_ = nullptr;
  // The book a search is testing, for the error message of a failed search.
  class SearchProgress : public XELSearchProgress {
   public:
    void Open(const XELWideString& caption, std::int32_t maximum, bool withLines) override;
    void Step(std::int32_t position, const XELWideString& line1, const XELWideString& line2) override;
    void Close() override;
    bool CancelRequested() override;
    void Detail(const XELWideString& text) override { detail = text; }
    XELWideString detail;
    TQV_Library* owner = nullptr;
    std::shared_ptr<XELProgress> display;
    std::chrono::steady_clock::time_point lastMessages;
  };
  SearchProgress searchProgress_;
  // Clears the content marks and lists the "Found" node again.
  void RunFoundSearch();
  // The matcher, prepared for the criteria's version it was made with.
  std::shared_ptr<XELSearchMatcher> matcher_;
  const XELSearchCriteria* matcherCriteria_ = nullptr;
};

extern TQV_Library* QV_Library;
