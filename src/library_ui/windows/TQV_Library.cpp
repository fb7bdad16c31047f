#include "TQV_Library.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "TQV_Main.h"
#include "XEL_StartUp.h"
#include "export/windows/TQV_Export.h"
#include "platform/vcl/vcl_keys.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_Library* QV_Library = nullptr;

namespace {

QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The English texts of the window; other languages come from the
// language files.
const struct {
  const char* key;
  const char16_t* text;
} kEnglish[] = {
    {"TextCaption", u"Library"},
    {"Sheet_1", u"Categories"},
    {"Sheet_2", u"Authors"},
    {"Sheet_3", u"Others"},
    {"TextHintPers", u"Persistent selectionSelect '%'Deselect '%'Invert '%'"},
    {"Searching", u"Searching"},
    {"Find01", u"File - "},
    {"Find02", u"Time left - "},
    {"Text09", u"Error during file search"},
    {"Status_1", u"Total books: "},
    {"Status_2", u"Selected books: "},
    {"Status_3", u"Size of the selected books: "},
    {"Status_4", u"Marked books: "},
    {"Status_5", u"Size of the marked books: "},
    {"Status_6", u"Listed books: "},
    {"TextEditA", u"Use menu"},
    {"TextEditB", u" or press '%' for group editing"},
    {"FileCorrupted", u"Corrupted"},
    {"FileNotBook", u"Not text"},
    {"FileOriginal", u"Yes"},
};

// The menus and the entries each holds, in menu order.
const struct {
  const char16_t* caption;
  std::int32_t entries[16];
} kMenus[] = {
    {u"&File", {0, 1, 50, 2, 29, 30, 31, -1}},
    {u"&Edit", {3, 4, 5, 6, 32, 7, 8, 9, 10, 11, -1}},
    {u"&Search", {12, 46, 13, 47, 48, -1}},
    {u"Se&lect", {14, 15, 16, 17, -1}},
    {u"&View", {18, 19, 20, 21, -1}},
    // Alt+X is "Close Application".
    {u"Ex&port", {22, 24, 33, 49, 23, 42, 38, 44, -1}},
    {u"&Collections", {34, 35, 36, 37, 39, 40, 41, 43, 45, -1}},
};

// The commands whose windows or batch runs are not built yet, each with
// the part of the program that brings it; their menu items stay disabled
// and their keys do nothing until then.
bool CommandBuilt(std::int32_t entry) {
  switch (entry) {
    case kCmdImportFile:
    case kCmdImportClipboard:
    case kCmdReadBook:
    case kCmdPreviousNode:
    case kCmdPersistentSelection:
    case kCmdSelect:
    case kCmdDeselect:
    case kCmdInvert:
    case kCmdSortMode1:
    case kCmdSortMode2:
    case kCmdSortMode3:
    case kCmdOptions:
    case kCmdExportBooks:
    case kCmdCopyBooks:
    case kCmdCopyFromExtLibrary:
    case kCmdCopyBooksCollection:
    case kCmdPageCategories:
    case kCmdPageAuthors:
    case kCmdPageOthers:
    case kCmdStoreEdits:
    case kCmdSaveAll:
    case kCmdCloseLibrary:
    case kCmdCloseApplication:
    case kCmdMountExternalLibrary:
    case kCmdUnMountExternalLibrary:
    case kCmdMountExternalIndex:
    case kCmdUnMountExternalIndex:
    case kCmdFind:
    case kCmdSimpleSearch:
    case kCmdImportReadPosition:
    case kCmdSelectNewDup:
    case kCmdSelectOldDup:
    case kCmdSetPercent0:
    case kCmdSetPercent100:
    case kCmdExportIndex:
    case kCmdExportIndexCollection:
    case kCmdExportList:
    case kCmdExportListCollection:
    case kCmdExportOriginal:
    case kCmdEditBooks:
    case kCmdDetectAuthorTitle:
    case kCmdDetectAuthorSurname:
    case kCmdResetSurname:
    case kCmdRenameBooks:
    case kCmdChangeCase:
    case kCmdDelete:
    case kCmdRepackBooks:
    case kCmdFindDiffColl:
    case kCmdFindDuplColl:
      return true;
    default:
      return false;
  }
}

QKeySequence KeySequenceOf(win::TShortCut code) {
  std::uint16_t vk = 0;
  vcl::TShiftState shift = 0;
  vcl::ShortCutToKey(code, vk, shift);
  int key = vk != 0 ? vcl::QtKeyFromVirtualKey(vk) : 0;
  if (key == 0) return {};
  if (shift & vcl::ssShift) key |= Qt::ShiftModifier;
  if (shift & vcl::ssCtrl) key |= Qt::ControlModifier;
  if (shift & vcl::ssAlt) key |= Qt::AltModifier;
  return QKeySequence(key);
}

}  // namespace

TQV_Library::TQV_Library(QWidget* parent) : TQV_Library(parent, std::make_unique<XELLibrary>()) {}

TQV_Library::TQV_Library(QWidget* parent, std::unique_ptr<XELLibrary> library)
    : vcl::TForm(parent), LibraryOwner(std::move(library)), Library(*LibraryOwner) {
  QV_Library = this;
  for (const auto& t : kEnglish) siLang1.SetText(t.key, 1, t.text);
  for (std::int32_t i = 0; i < kFixedNodeCount; ++i)
    siLang1.SetText(XELFixedNodeAt(i).key, 1, XELFixedNodeAt(i).english);
  siLang1.OnLanguageChanged = [this] {
    ApplyLanguage();
    UpdateStatusBar();
    // The column headers are the options dialog's texts.
    if (isVisible()) {
      SaveColumnWidths();
      BuildGridColumns();
      DrawGrid1->update();
    }
  };
  for (XELLibraryIndexItem& record : FixedNodes) record.Init();
  Library.comparer = nullptr;  // the grid's sort comes with its columns
  BuildForm();
  BuildMenus();
  BuildCollectionMenus();
  // The form declares 640 x 460 at 96 pixels per inch.
  const int ppi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  setMinimumSize(640 * ppi / 96, 460 * ppi / 96);
  resize(minimumSize().expandedTo(QSize(900, 600)));
  BuildFixedNodes();
  TntPageControl->SetActivePageIndex(kTreeOthers);
  BindCallbacks();
  FileExistingNodes();
  BuildSearchControls();
  BuildExportCommands();
  BuildBatchEditControls();
  ShownList.findDuplicates = [this](std::int32_t mode) { FindDuplicates(mode); };
  ToolButtonDelete = BuildMaintenanceCommands();
  BuildComparisonCommands();
  // Every menu item and tool button exists now: their texts become the component's.
  vcl::RegisterWidgetTexts(this, siLang1);
  // Deleting or unmounting the previewed book must not leave the panel and
  // the pane on a freed record.
  Library.onEditedRemoved = [this](XELLibraryFile*) { OnPreviewBookGone(); };
  ApplyLanguage();
  if (QV_Main != nullptr) {
    QV_Main->Library = &Library;
    QV_Main->installEventFilter(this);
  }
}

TQV_Library::~TQV_Library() {
  DetachCallbacks();
  Library.onCollectionAdded = nullptr;
  Library.onCollectionRemoved = nullptr;
  if (QV_Main != nullptr && QV_Main->Library == &Library) QV_Main->Library = nullptr;
  if (QV_Library == this) QV_Library = nullptr;
}

void TQV_Library::BuildForm() {
  auto* toolBar = addToolBar(QStringLiteral("ToolBar1"));
  toolBar->setMovable(false);
  auto button = [&](const QString& text, bool checkable) {
    auto* b = new QToolButton(toolBar);
    b->setText(text);
    b->setCheckable(checkable);
    toolBar->addWidget(b);
    return b;
  };
  ToolButtonBack = button(QStringLiteral("Back"), false);
  ToolButtonCheck = button(QStringLiteral("Persistent"), true);
  ToolButtonMaximize = button(QStringLiteral("Maximize"), false);
  ToolButtonClose = button(QStringLiteral("Close"), false);
  ToolButtonAddFile = button(QStringLiteral("Import"), false);
  ToolButtonAddClip = button(QStringLiteral("Clipboard"), false);
  ToolButtonOpen = button(QStringLiteral("Read"), false);
  for (std::int32_t m = 0; m < 3; ++m) {
    ToolButtonSort[m] = button(QStringLiteral("Sort %1").arg(QChar(u'A' + m)), true);
    connect(ToolButtonSort[m], &QToolButton::clicked, this, [this, m] {
      if (!RefusedWhileBusy("ToolButtonSort")) ApplySortMode(m);
    });
  }
  ToolButtonColumns = button(QStringLiteral("Options"), true);
  // Named so that their captions are texts of the window's component.
  ToolButtonBack->setObjectName(QStringLiteral("ToolButtonBack"));
  ToolButtonCheck->setObjectName(QStringLiteral("ToolButtonCheck"));
  ToolButtonMaximize->setObjectName(QStringLiteral("ToolButtonMaximize"));
  ToolButtonClose->setObjectName(QStringLiteral("ToolButtonClose"));
  ToolButtonAddFile->setObjectName(QStringLiteral("ToolButtonAddFile"));
  ToolButtonAddClip->setObjectName(QStringLiteral("ToolButtonAddClip"));
  ToolButtonAddClip->setToolTip(Q(XELLibraryCommand(kCmdImportClipboard).caption));
  ToolButtonOpen->setObjectName(QStringLiteral("ToolButtonOpen"));
  for (std::int32_t m = 0; m < 3; ++m) ToolButtonSort[m]->setObjectName(QStringLiteral("ToolButtonSort%1").arg(m + 1));
  ToolButtonColumns->setObjectName(QStringLiteral("ToolButtonColumns"));
  connect(ToolButtonColumns, &QToolButton::clicked, this, [this] {
    if (!RefusedWhileBusy("ToolButtonColumns")) ToolButtonColumnsClick();
  });
  connect(ToolButtonAddFile, &QToolButton::clicked, this, [this] {
    if (!RefusedWhileBusy("ToolButtonAddFile")) ToolButtonAddFileClick();
  });
  connect(ToolButtonAddClip, &QToolButton::clicked, this, [this] {
    if (!RefusedWhileBusy("ToolButtonAddClip")) RunCommand(kCmdImportClipboard);
  });
  connect(ToolButtonOpen, &QToolButton::clicked, this, [this] { ToolButtonOpenClick(); });
  connect(ToolButtonCheck, &QToolButton::clicked, this, [this] { SetPersistentSelection(!PersistentSelection); });
  connect(ToolButtonBack, &QToolButton::clicked, this, [this] {
    if (!RefusedWhileBusy("ToolButtonBack")) ToolButtonBackClick();
  });
  connect(ToolButtonMaximize, &QToolButton::clicked, this, [this] { ToolButtonMaximizeClick(); });
  connect(ToolButtonClose, &QToolButton::clicked, this, [this] { ToolButtonCloseClick(); });

  auto* splitter = new QSplitter(this);
  TntPageControl = new vcl::TPageControl(splitter);
  TntPageControl->setTabPosition(QTabWidget::West);
  TntTreeViewCategory = new vcl::TTreeView();
  TntTreeViewAuthor = new vcl::TTreeView();
  TntTreeViewOther = new vcl::TTreeView();
  vcl::TTreeView* trees[3] = {TntTreeViewCategory, TntTreeViewAuthor, TntTreeViewOther};
  for (std::int32_t i = 0; i < 3; ++i) {
    vcl::TTreeView* tree = trees[i];
    tree->Tag = i;
    tree->setFont(QFont(QStringLiteral("Arial")));
    tree->setIndentation(19);
    TntPageControl->addTab(tree, QString());
    tree->OnChange = [this, tree](vcl::TTreeNode* node) { TntTreeViewOtherChange(tree, node); };
    tree->OnEnter = [this, tree] { TntPageControl->SetActivePageIndex(tree->Tag); };
    tree->OnKeyDown = [this](std::uint16_t key, vcl::TShiftState shift, bool& handled) {
      handled = DispatchCommandKey(key, shift);
    };
  }
  TntTreeViewAuthor->OnBold = [](vcl::TTreeNode* node) {
    return node->Data != nullptr && NodeIsBold(static_cast<XELLibraryIndexItem*>(node->Data));
  };
  auto keepExpanded = [](vcl::TTreeNode* node) {
    if (node->Data != nullptr) static_cast<XELLibraryIndexItem*>(node->Data)->marked = node->Expanded;
  };
  TntTreeViewCategory->OnExpanded = keepExpanded;
  TntTreeViewCategory->OnCollapsed = keepExpanded;
  TntPageControl->OnChange = [this] { TntPageControlChange(); };

  auto* right = new QWidget(splitter);
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  BuildGrid(right);
  column->addWidget(DrawGrid1, 1);
  BuildEditPanel(right);
  column->addWidget(PanelEdit);
  column->addWidget(PaintBoxPreview);
  splitter->setStretchFactor(1, 3);
  setCentralWidget(splitter);

  TimerForPreview = new QTimer(this);
  TimerForPreview->setInterval(50);
  connect(TimerForPreview, &QTimer::timeout, this, [this] { PreviewTimerTick(); });
}

void TQV_Library::BuildEditPanel(QWidget* parent) {
  PanelEdit = new QWidget(parent);
  PanelEdit->setObjectName(QStringLiteral("PanelEdit"));
  auto* halves = new QHBoxLayout(PanelEdit);
  halves->setContentsMargins(0, 0, 0, 0);
  PanelEditLeft = new QWidget(PanelEdit);
  PanelEditRight = new QWidget(PanelEdit);
  // Each half gets half the width, and never less than its labels and the
  // least its boxes need (the trees beside give way first).
  for (QWidget* half : {PanelEditLeft, PanelEditRight}) {
    half->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    halves->addWidget(half, 1);
  }
  auto label = [](QWidget* owner, const char* name, const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromLatin1(text), owner);
    l->setObjectName(QString::fromLatin1(name));
    l->setBuddy(buddy);
    return l;
  };
  // The labels stand in a column of their own, as wide as the longest of
  // them in the interface language: the boxes keep the rest of each half.
  auto* left = new QGridLayout(PanelEditLeft);
  left->setContentsMargins(2, 2, 2, 2);
  left->setVerticalSpacing(2);
  TntMemoCategory = new QPlainTextEdit(PanelEditLeft);
  TntMemoComments = new QPlainTextEdit(PanelEditLeft);
  LabelCategory = label(PanelEditLeft, "LabelCategory", "Category", TntMemoCategory);
  LabelComments = label(PanelEditLeft, "LabelComments", "Comments", TntMemoComments);
  left->addWidget(LabelCategory, 0, 0, Qt::AlignTop);
  left->addWidget(TntMemoCategory, 0, 1);
  left->addWidget(LabelComments, 1, 0, Qt::AlignTop);
  left->addWidget(TntMemoComments, 1, 1);
  left->setColumnStretch(1, 1);

  auto* right = new QGridLayout(PanelEditRight);
  right->setContentsMargins(2, 2, 2, 2);
  right->setVerticalSpacing(2);
  TntMemoAuthor = new QPlainTextEdit(PanelEditRight);
  TntEditTitle = new QLineEdit(PanelEditRight);
  TntEditSeries = new QLineEdit(PanelEditRight);
  TntEditNumber = new QLineEdit(PanelEditRight);
  LabelAuthor = label(PanelEditRight, "LabelAuthor", "Author", TntMemoAuthor);
  LabelTitle = label(PanelEditRight, "LabelTitle", "Title", TntEditTitle);
  LabelSeries = label(PanelEditRight, "LabelSeries", "Series", TntEditSeries);
  LabelNumber = label(PanelEditRight, "LabelNumber", "Number", TntEditNumber);
  right->addWidget(LabelAuthor, 0, 0, Qt::AlignTop);
  right->addWidget(TntMemoAuthor, 0, 1, 1, 2);
  right->addWidget(LabelTitle, 1, 0);
  right->addWidget(TntEditTitle, 1, 1, 1, 2);
  right->addWidget(LabelSeries, 2, 0);
  right->addWidget(TntEditSeries, 2, 1, 1, 2);
  right->addWidget(LabelNumber, 3, 0);
  right->addWidget(TntEditNumber, 3, 1);
  // The find buttons, added with the search commands.
  EditButtons = new QHBoxLayout();
  EditButtons->setSpacing(2);
  right->addLayout(EditButtons, 3, 2);
  right->setColumnStretch(1, 1);
  right->setColumnStretch(2, 1);
  // The store button under the comments: the left half has the room that
  // a long word of some languages needs.
  SpeedButtonStore = new QToolButton(PanelEditLeft);
  SpeedButtonStore->setObjectName(QStringLiteral("SpeedButtonStore"));
  SpeedButtonStore->setText(QStringLiteral("Store"));
  SpeedButtonStore->setToolTip(QStringLiteral("Store the changes of the book"));
  SpeedButtonStore->setEnabled(false);
  EditButtons->addStretch(1);
  left->addWidget(SpeedButtonStore, 2, 1, Qt::AlignRight);
  // Clicking it takes the focus from the box, which stores; a click
  // without focus in a box stores too.
  SpeedButtonStore->setFocusPolicy(Qt::NoFocus);
  connect(SpeedButtonStore, &QToolButton::clicked, this, [this] { RunCommand(kCmdStoreEdits); });
  for (QWidget* w : std::initializer_list<QWidget*>{TntMemoAuthor, TntEditTitle, TntEditSeries, TntEditNumber,
                                                    TntMemoCategory, TntMemoComments})
    w->installEventFilter(this);
  for (QPlainTextEdit* m : {TntMemoAuthor, TntMemoCategory, TntMemoComments})
    connect(m, &QPlainTextEdit::textChanged, this, [this] { UpdateStoreButton(); });
  for (QLineEdit* e : {TntEditTitle, TntEditSeries, TntEditNumber})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateStoreButton(); });
  LayoutEditPanel();
}

void TQV_Library::LayoutEditPanel() {
  // The panel is 153 pixels high at 96 pixels per inch, or as high as its
  // rows need in the font in force, whichever is more; the memos share
  // what the one-line boxes leave.
  const QFontMetrics metrics(TntEditTitle->font());
  const int line = TntEditTitle->sizeHint().height();
  const int memo = metrics.lineSpacing() * 2 + 2 * TntMemoAuthor->frameWidth() + 4;
  for (QPlainTextEdit* m : {TntMemoAuthor, TntMemoCategory, TntMemoComments}) {
    m->setMinimumHeight(memo);
    m->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  }
  // The number box holds a few digits; the others take what is left.
  TntEditNumber->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("00000")) + line / 2);
  const int ppi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  const int button = SpeedButtonStore->sizeHint().height();
  const int rows = std::max(memo + 3 * line + 3 * 2, 2 * memo + button + 2 * 2) + 4;
  PanelEdit->setFixedHeight(std::max(153 * ppi / 96, rows));
}

bool TQV_Library::EditPanelDiffers() const {
  // The boxes were filled from the record; any text that is not the
  // record's any more is a change still to store.
  const XELLibraryFile* b = Preview.book;
  if (b == nullptr || b->missing || !TntEditTitle->isEnabled()) return false;
  return TntEditTitle->text() != Q(b->title.View()) || TntEditSeries->text() != Q(b->seriesName.View()) ||
         TntEditNumber->text() != Q(b->seriesNumberText.View()) ||
         TntMemoAuthor->toPlainText() != Q(b->author.View()) ||
         TntMemoCategory->toPlainText() != Q(b->category.View()) ||
         TntMemoComments->toPlainText() != Q(b->comments.View());
}

void TQV_Library::UpdateStoreButton() {
  if (SpeedButtonStore != nullptr) SpeedButtonStore->setEnabled(EditPanelDiffers());
}

void TQV_Library::BuildMenus() {
  for (const auto& menu : kMenus) {
    QMenu* m = menuBar()->addMenu(Q(menu.caption));
    m->setObjectName(QStringLiteral("Menu") + Q(menu.caption).remove(QLatin1Char('&')));
    for (std::int32_t entry : menu.entries) {
      if (entry < 0) break;
      QAction* action = m->addAction(Q(XELLibraryCommand(entry).caption));
      action->setObjectName(QString::fromLatin1(XELLibraryCommand(entry).menuItem));
      action->setEnabled(CommandBuilt(entry));
      MenuItems[entry] = action;
      connect(action, &QAction::triggered, this, [this, entry] { RunCommand(entry); });
    }
    // Marking needs the marks shown: off until persistent selection is on.
    for (std::int32_t entry : {kCmdSelect, kCmdDeselect, kCmdInvert})
      if (MenuItems[entry] != nullptr) MenuItems[entry]->setEnabled(PersistentSelection);
    if (std::u16string_view(menu.caption) == u"&Edit") {
      // Not a command of the table either: no shortcut of its own.
      QAction* reset = m->addAction(QStringLiteral("Reset \"Read Time\""));
      reset->setObjectName(QStringLiteral("ResetReadTime1"));
      connect(reset, &QAction::triggered, this, [this] {
        if (!RefusedWhileBusy("ResetReadTime1")) ResetReadTime1Click();
      });
    }
    if (std::u16string_view(menu.caption) == u"&View") {
      // Not a command of the table: it has no shortcut of its own.
      QAction* autosize = m->addAction(QStringLiteral("Autosize Visible Columns Width"));
      autosize->setObjectName(QStringLiteral("AutosizeVisibleColumnsWidth1"));
      connect(autosize, &QAction::triggered, this, [this] { AutosizeVisibleColumnsWidth1Click(); });
    }
  }
}

void TQV_Library::ApplyLanguage() {
  vcl::ApplyWidgetTexts(this, siLang1);
  ToolButtonCheck->setToolTip(Q(XELPersistentSelectionHint(siLang1.GetText("TextHintPers"), *Shortcuts)));
  setWindowTitle(Q(siLang1.GetText("TextCaption")));
  for (int i = 0; i < 3; ++i) TntPageControl->setTabText(i, Q(siLang1.GetText("Sheet_" + std::to_string(i + 1))));
  ShownList.texts.searching = XELWideString(siLang1.GetText("Searching"));
  ShownList.texts.fileCount = XELWideString(siLang1.GetText("Find01"));
  ShownList.texts.timeLeft = XELWideString(siLang1.GetText("Find02"));
  BeginTreesUpdate();
  for (std::int32_t i = 0; i < kFixedNodeCount; ++i) {
    auto* node = static_cast<vcl::TTreeNode*>(FixedNodes[i].viewNode);
    auto* tree = static_cast<vcl::TTreeView*>(FixedNodes[i].view);
    if (node != nullptr && tree != nullptr) tree->SetText(node, Q(siLang1.GetText(XELFixedNodeAt(i).key)));
  }
  EndTreesUpdate();
}

void TQV_Library::showEvent(QShowEvent* e) {
  vcl::TForm::showEvent(e);
  if (!e->spontaneous()) DoShow();
}

void TQV_Library::DoShow() {
  CloseRequested = false;
  BeenActive = isActiveWindow();
  LastImportedBook = nullptr;
  // Time spent in the library is no reading time of the open book.
  if (QV_Main != nullptr) QV_Main->EndReadingSession();
  BeginTreesUpdate();
  ApplyLanguage();
  TntTreeViewCategory->Expand(FixedNode(kNodeCategoriesRoot));
  TntTreeViewAuthor->Expand(FixedNode(kNodeAuthorsRoot));
  EndTreesUpdate();
  if (QV_Main != nullptr) QV_Main->installEventFilter(this);
  TakeShortcuts();
  ApplyMenuShortcuts();
  ToolButtonCheck->setToolTip(Q(XELPersistentSelectionHint(siLang1.GetText("TextHintPers"), *Shortcuts)));
  ApplyLibraryFont();
  UpdateCollectionMenus();
  UpdateExportCommands();
  // The time still needed to read a book is reckoned at the reader's speed.
  if (QV_Main != nullptr) Library.readingSpeed = QV_Main->Options.GetCharsPerSecond();
  BuildGridColumns();
  Library.rows.clear();
  RefreshCurrentNode();
  PostMessage(WM_QV_LIBRARY_DEFERRED);
  TimerForPreview->start();
  Shown = true;
}

void TQV_Library::WndProc(vcl::TMessage& message) {
  if (message.Msg == WM_QV_LIBRARY_DEFERRED) {
    RunDeferredAction();
    return;
  }
  vcl::TForm::WndProc(message);
}

void TQV_Library::RunDeferredAction() {
  ++DeferredRuns;
  // Now that the window is on the screen it can take the focus.
  if (!BeenActive) activateWindow();
  RefreshGridRows();
  TraceGeometry();
  if (DeferredAction == 1) {
    DeferredAction = 0;
    if (OnDeferredSearch) OnDeferredSearch();
  } else if (DeferredAction == 2) {
    DeferredAction = 0;
    XELWideString path = PendingPositionFile != nullptr ? *PendingPositionFile : XELWideString();
    if (ImportReadPositionFile) ImportReadPositionFile(path);
    if (PendingPositionFile != nullptr) PendingPositionFile->Clear();
  }
}

bool TQV_Library::FormCloseQuery() {
  SaveColumnWidths();
  LastImportedBook = nullptr;
  Shown = false;
  CloseRequested = false;
  TimerForPreview->stop();
  if (QV_Main != nullptr) QV_Main->MarkSessionStart();
  return true;
}

void TQV_Library::closeEvent(QCloseEvent* e) {
  vcl::TForm::closeEvent(e);
  // Back to the reader, unless the reader has closed down: the program then
  // closes its remaining windows on the way out, and a reader shown again
  // would hold the program open.
  if (e->isAccepted() && QV_Main != nullptr && !QV_Main->ClosedDown) QV_Main->show();
}

bool TQV_Library::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) {
    StopRequested = false;
    if (Shown) BeenActive = true;
  }
  return vcl::TForm::event(e);
}

bool TQV_Library::eventFilter(QObject* watched, QEvent* e) {
  if (QV_Main != nullptr && watched == QV_Main && e->type() == QEvent::WindowActivate) {
    // The user went back to the reading window: long loops stop, and the
    // preview timer closes this window at its next tick.
    StopRequested = true;
    // Only a return from this window: the reader's own activation that
    // arrives after this window was shown, before it ever had the focus
    // (the first start shows both at once), is no request to close.
    if (Shown && BeenActive) CloseRequested = true;
  }
  if (e->type() == QEvent::FocusIn && watched != QV_Main) TntControlEnter();
  if (e->type() == QEvent::FocusOut && watched != QV_Main) EditControlLeft(watched, static_cast<QFocusEvent*>(e));
  return vcl::TForm::eventFilter(watched, e);
}

void TQV_Library::DetachCallbacks() {
  Library.busy = 0x10000;
  Library.authorIndex.onNodeAdded = nullptr;
  Library.authorIndex.onNodeRemoved = nullptr;
  Library.categoryIndex.onNodeAdded = nullptr;
  Library.categoryIndex.onNodeRemoved = nullptr;
  Library.categoryIndex.onMark = nullptr;
  Library.onEditedRemoved = nullptr;
}

bool TQV_Library::DispatchCommandKey(std::uint16_t key, vcl::TShiftState shift) {
  if (key == 0) return false;
  std::int32_t entry = XELFindLibraryCommand(*Shortcuts, vcl::ShortCut(key, shift));
  if (!XELLibraryCommandDispatched(entry)) return false;
  RunCommand(entry);
  return true;
}

bool TQV_Library::RefusedWhileBusy(const char* command) {
  if (Library.busy == 0) return false;
  // For drivers of the running program: the command came and was refused.
  XELStartTrace(std::string("library busy, refused ") + command);
  return true;
}

void TQV_Library::RunCommand(std::int32_t entry) {
  // Every command of the table acts on the records or the shown list, which
  // the running job walks.
  if (entry >= 0 && entry < kLibraryCommandCount &&
      RefusedWhileBusy(XELLibraryCommand(entry).menuItem != nullptr ? XELLibraryCommand(entry).menuItem : "command"))
    return;
  // A command whose window is not there yet does nothing, as its disabled
  // menu item says; a later part of the window that builds it enables it.
  if (entry >= 0 && entry < kLibraryCommandCount && MenuItems[entry] != nullptr && !MenuItems[entry]->isEnabled())
    return;
  switch (entry) {
    case kCmdSortMode1:
    case kCmdSortMode2:
    case kCmdSortMode3:
      ApplySortMode(entry - kCmdSortMode1);
      break;
    case kCmdSaveAll:
      TntControlExit();
      if (QV_Main != nullptr) {
        QV_Main->SaveReadingPosition();
        QV_Main->SaveAllSettings();
      }
      break;
    case kCmdPreviousNode:
      ToolButtonBackClick();
      break;
    case kCmdPageCategories:
    case kCmdPageAuthors:
    case kCmdPageOthers:
      TntPageControl->SetActivePageIndex(entry - kCmdPageCategories);
      TreeOfPage(entry - kCmdPageCategories)->setFocus();
      break;
    case kCmdStoreEdits:
      TntControlExit();
      break;
    case kCmdImportFile:
      ToolButtonAddFileClick();
      break;
    case kCmdImportClipboard:
      ToolButtonAddClipClick();
      break;
    case kCmdReadBook:
      ToolButtonOpenClick();
      break;
    case kCmdPersistentSelection:
      SetPersistentSelection(!PersistentSelection);
      break;
    case kCmdSelect:
    case kCmdDeselect:
    case kCmdInvert:
      if (PersistentSelection) {
        for (XELLibraryFile* b : Library.rows)
          if (b->selected) b->marked = entry == kCmdSelect ? true : entry == kCmdDeselect ? false : !b->marked;
        DrawGrid1->Repaint();
        UpdateStatusBar();
      }
      break;
    case kCmdCloseLibrary:
      ToolButtonCloseClick();
      break;
    case kCmdCloseApplication:
      CloseApplication1Click();
      break;
    case kCmdExportBooks:
      ToolButtonExportClick();
      break;
    case kCmdExportAudio:
      ExporttheBookstoWAVMP31Click();
      break;
    case kCmdExportImages:
      ExportImageSequence1Click();
      break;
    case kCmdExportOriginal:
      ExportOriginalBook1Click();
      break;
    case kCmdExportIndex:
    case kCmdExportIndexCollection:
    case kCmdExportList:
    case kCmdExportListCollection:
      RunIndexExport(entry == kCmdExportList || entry == kCmdExportListCollection ? 1 : 0,
                     entry == kCmdExportIndexCollection || entry == kCmdExportListCollection);
      break;
    case kCmdCopyBooks:
      ToolButtonCopyClick();
      break;
    case kCmdCopyBooksCollection:
      CopytheBooksCollect1Click();
      break;
    case kCmdCopyFromExtLibrary:
      CopyfromExtLibrary1Click();
      break;
    case kCmdMountExternalLibrary:
      MountExternalLibrary1Click();
      break;
    case kCmdUnMountExternalLibrary:
      UnMountExternalLibrary1Click();
      break;
    case kCmdMountExternalIndex:
      MountExternalIndex1Click();
      break;
    case kCmdUnMountExternalIndex:
      UnMountExternalIndex1Click();
      break;
    case kCmdOptions:
      ToolButtonColumnsClick();
      break;
    case kCmdFind:
      ToolButtonFindClick();
      break;
    case kCmdSimpleSearch:
      SimpleSearch1Click();
      break;
    case kCmdImportReadPosition:
      ImportReadPosition1Click();
      break;
    case kCmdSelectNewDup:
      SelectNewDupClick();
      break;
    case kCmdSetPercent0:
    case kCmdSetPercent100:
      SetPercentOfSelection(entry == kCmdSetPercent0 ? 0 : 100);
      break;
    case kCmdSelectOldDup:
      SelectOldDupClick();
      break;
    case kCmdDelete:
      ToolButtonDeleteClick();
      break;
    case kCmdRepackBooks:
      RepacktheBooks1Click();
      break;
    case kCmdFindDiffColl:
      FindDiffColl1Click();
      break;
    case kCmdFindDuplColl:
      FindDuplColl1Click();
      break;
    default:
      // The batch edits of book records (TQV_LibraryBatchEdit.cpp).
      RunBatchEditCommand(entry);
      break;
  }
}

void TQV_Library::ApplyMenuShortcuts() {
  for (std::int32_t i = 0; i < kLibraryCommandCount; ++i)
    if (MenuItems[i] != nullptr) MenuItems[i]->setShortcut(KeySequenceOf(Shortcuts->primary[i]));
}

void TQV_Library::ClearMenuShortcuts() {
  for (QAction* action : MenuItems)
    if (action != nullptr) action->setShortcut(QKeySequence());
}

void TQV_Library::TraceGeometry() {
  // Where the grid's header and the preview pane are on the screen, for the
  // start-up trace that drivers of the running program read.
  if (!Shown) return;
  const QPoint grid = DrawGrid1->viewport()->mapToGlobal(QPoint(0, 0));
  std::string line = "library grid " + std::to_string(grid.x()) + " " + std::to_string(grid.y()) + " " +
                     std::to_string(DrawGrid1->DefaultRowHeight()) + " columns";
  for (std::int32_t w : DrawGrid1->ColumnWidths()) line += " " + std::to_string(w);
  XELStartTrace(line);
  const QPoint import = ToolButtonAddFile->mapToGlobal(QPoint(0, 0));
  TraceOptionsButton();
  TraceNodePlaces();
  XELStartTrace("library import " + std::to_string(import.x()) + " " + std::to_string(import.y()) + " " +
                std::to_string(ToolButtonAddFile->width()) + " " + std::to_string(ToolButtonAddFile->height()));
  const QPoint pane = PaintBoxPreview->mapToGlobal(QPoint(0, 0));
  XELStartTrace("library preview " + std::to_string(pane.x()) + " " + std::to_string(pane.y()) + " " +
                std::to_string(PaintBoxPreview->width()) + " " + std::to_string(PaintBoxPreview->height()));
}

void TQV_Library::SetPreviewBook(XELLibraryFile* book) {
  Preview.book = book;
  Library.edited = book;
}

void TQV_Library::OnPreviewBookGone() {
  Preview.book = nullptr;
  previewSkipped_ = nullptr;
  ShowNoBook(false);
}

void TQV_Library::TntControlEnter() {
  ClearMenuShortcuts();
}

void TQV_Library::ToolButtonCloseClick() {
  close();
}

void TQV_Library::ToolButtonMaximizeClick() {
  setWindowState(isMaximized() ? Qt::WindowNoState : Qt::WindowMaximized);
}

void TQV_Library::CloseApplication1Click() {
  close();
  if (QV_Main != nullptr) QV_Main->close();
}
