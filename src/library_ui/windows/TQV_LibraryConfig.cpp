// The library window's part of the configuration: the library options
// (subtree 1795) taken at start and given back at every save, the saved
// view (selected node and book, sort mode, header sort, trash choice), the
// scan's progress window and tree locks, and the user's command table.
#include <QFontMetrics>
#include <QPainter>
#include <QToolButton>
#include <memory>

#include "TQV_Library.h"
#include "TQV_Main.h"
#include "TQV_Progress.h"
#include "XEL_Keyboard.h"
#include "XEL_Language.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

constexpr std::uint32_t kConfigLibraryOptions = 1795;

// The scan at start and at a mount: the shared progress window with the
// two lines of the scan, and the trees locked while books are filed (when
// the window has been made).
class LibraryScanObserver : public XELLibraryScanObserver {
 public:
  explicit LibraryScanObserver(TQV_Library* window) : window_(window) {}

  void ShowProgress(const XELWideString& caption, std::int32_t maximum) override {
    QWidget* owner = QV_Main != nullptr ? static_cast<QWidget*>(QV_Main) : static_cast<QWidget*>(window_);
    const int lineHeight = owner != nullptr ? owner->fontMetrics().height() : QFontMetrics(QFont()).height();
    progress_ = std::make_unique<XELProgress>(
        owner, maximum, QString::fromStdU16String(std::u16string(caption.View())), 2 * lineHeight,
        [this, lineHeight](QWidget& box, QPainter& painter) {
          painter.fillRect(box.rect(), box.palette().window());
          painter.setPen(box.palette().color(QPalette::WindowText));
          painter.drawText(QRect(0, 0, box.width(), lineHeight), Qt::AlignLeft, line1_);
          painter.drawText(QRect(0, lineHeight, box.width(), lineHeight), Qt::AlignLeft, line2_);
        });
  }
  void SetProgress(std::int32_t position, std::int32_t maximum, const XELWideString& line1,
                   const XELWideString& line2) override {
    line1_ = QString::fromStdU16String(std::u16string(line1.View()));
    line2_ = QString::fromStdU16String(std::u16string(line2.View()));
    if (progress_ != nullptr) progress_->SetMaxAndPosition(position, maximum);
  }
  void HideProgress() override { progress_.reset(); }
  void LockTrees(bool locked) override {
    if (window_ == nullptr) return;
    if (locked)
      window_->BeginTreesUpdate();
    else
      window_->EndTreesUpdate();
  }
  void RefreshCurrentNode() override {
    if (window_ != nullptr) window_->RefreshCurrentNode();
  }

 private:
  TQV_Library* window_;
  std::unique_ptr<XELProgress> progress_;
  QString line1_, line2_;
};

}  // namespace

XELLibraryScanObserver* TQV_Library::ScanObserver() {
  if (scanObserver_ == nullptr) scanObserver_ = std::make_unique<LibraryScanObserver>(this);
  return scanObserver_.get();
}

std::unique_ptr<XELLibraryScanObserver> TQV_Library::ProgressObserver() {
  return std::make_unique<LibraryScanObserver>(nullptr);
}

void TQV_Library::LoadLibraryOptions(XELOpt& configuration, const XELWideString& languagesFolder) {
  BeginTreesUpdate();
  LoadLibraryOptions(Library, configuration, languagesFolder);
  EndTreesUpdate();
}

void TQV_Library::LoadLibraryOptions(XELLibrary& library, XELOpt& configuration, const XELWideString& languagesFolder) {
  XELOpt* stored = configuration.FindOrAdd(kConfigLibraryOptions);
  // A first start gets the column sets, sort keys and import values the
  // program comes with; later starts keep what the user chose.
  // Without a languages folder of its own the import looks beside the program.
  const XELWideString folder = languagesFolder.IsEmpty()
                                   ? XELWideString(win::Utf8ToUtf16(win::ProgramFolder() + "/Languages/"))
                                   : languagesFolder;
  XELInitLanguageOptions(*stored, folder);
  library.options.Assign(*stored);
  library.storePreviewLines = library.options.GetInt(XELLibrary::kOptionStorePreview, 1) == 1;
  library.SetAuthorTreeOptions(library.options.GetInt(XELLibrary::kOptionAuthorHierarchy, 0),
                               library.options.GetInt(XELLibrary::kOptionAuthorFormat, 0));
}

void TQV_Library::RestoreLibraryView(const XELOpt& configuration) {
  ApplyLibraryView(Library.RestoreLibraryState(configuration));
}

void TQV_Library::ApplyLibraryView(const XELLibraryViewState& view) {
  // The button index is the window's; the library's special sort mode
  // belongs to the node views and stays as it is.
  if (view.sortMode >= 0 && view.sortMode <= 2) SortModeIndex = view.sortMode;
  bool down[3] = {false, false, false};
  if (view.SortButtons(down))
    for (std::int32_t m = 0; m < 3; ++m) ToolButtonSort[m]->setChecked(down[m]);
  DeleteToTrash = view.deleteToTrash;
  if (view.selectedNode >= 0) RestoreSelection(view.selectedNode, view.selectedKey, view.currentBook);
}

void TQV_Library::SaveLibraryState(XELOpt& configuration) {
  // A change typed into the edit panel, and every record changed since its
  // book was left, reach the book files before the records are cached.
  if (Library.busy == 0) {
    TntControlExit();
    SaveModifiedBooks();
  }
  if (Shown) SaveColumnWidths();
  XELLibraryViewState view;
  GetSelection(view.selectedNode, view.selectedKey, view.currentBook);
  view.sortMode = SortModeIndex;
  view.deleteToTrash = DeleteToTrash;
  StoreLibraryState(Library, configuration, view);
}

void TQV_Library::SaveLibraryState(XELLibrary& library, XELOpt& configuration, XELLibraryViewState view) {
  if (library.busy == 0) library.SaveModifiedFiles();
  // What a window made with this view would have given back: the button
  // index within its range, and "All books" when no node was saved.
  if (view.sortMode < 0 || view.sortMode > 2) view.sortMode = 0;
  if (view.selectedNode < 0) {
    view.selectedNode = kNodeAllBooks;
    view.selectedKey.Clear();
  }
  StoreLibraryState(library, configuration, view);
}

void TQV_Library::StoreLibraryState(XELLibrary& library, XELOpt& configuration, const XELLibraryViewState& view) {
  configuration.FindOrAdd(kConfigLibraryOptions)->Assign(library.options);
  XELLibraryViewState stored = view;
  stored.sortColumn = library.sortColumn;
  stored.sortReversed = library.sortReversed;
  library.SaveLibraryState(configuration, stored);
}

void TQV_Library::TakeShortcuts() {
  for (std::int32_t i = 0; i < kLibraryCommandCount && i < kXELLibraryCommands; ++i) {
    DefaultShortcuts.primary[i] = LibraryShortCuts[static_cast<std::size_t>(i)][0];
    DefaultShortcuts.alternate[i] = LibraryShortCuts[static_cast<std::size_t>(i)][1];
  }
  Shortcuts = &DefaultShortcuts;
}
