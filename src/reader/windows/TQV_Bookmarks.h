// The bookmarks window: the bookmarks or the chapter headings of the open
// book with their percent, bookmarks added, re-worded and deleted, a jump
// to a bookmark, a chapter or a typed percent, and the reading position
// saved to or imported from a position file. It works on the main window's
// open book and is shown modally over it.
#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <vector>

#include "XEL_PosFile.h"
#include "XEL_XML.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TQV_Main;
class XELBookmarkObject;

class TQV_Bookmarks : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2, mrRetry = 4 };

  explicit TQV_Bookmarks(QWidget* parent = nullptr);
  ~TQV_Bookmarks() override;

  // The main window whose book the window shows (QV_Main unless set).
  TQV_Main* Main = nullptr;
  // Set by the caller to the current text position before showing; on OK
  // the position to go to.
  std::int32_t TargetPosition = 0;
  // 0 bookmarks, 1 chapters; 0 books font, 1 system font. Both stay from
  // one showing to the next.
  std::uint8_t ListMode = 0;
  std::uint8_t MemoFontMode = 0;
  // The bookmark whose text the memo shows; looked up in the book's list
  // before every use, since the list may have changed.
  XELBookmarkObject* MemoEntry = nullptr;

  // OK, Cancel, or Retry for a library search from the jump dialog.
  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;

  // --- The file dialogs and the confirmation (tests replace them) ---------------
  // The chosen file, or empty when cancelled.
  std::function<QString(const QString& title, const QString& proposed)> ChooseSaveFile;
  std::function<QString(const QString& title)> ChooseOpenFile;
  std::function<bool(const QString& question)> Confirm;

  // --- Event handlers -----------------------------------------------------------
  void FormShowHandler();
  void AddBookmarkClick();
  void Button3Click();  // delete the selected bookmarks
  void ToolButtonDelAllClick();
  void ToolButtonPosClick();
  void TntListView1DblClick();  // also the Go to button
  void TntListView1Changing(QTreeWidgetItem* item);
  void TntListView1Change(QTreeWidgetItem* item);
  void TntListView1SelectItem();
  void TntMemo1Exit();
  void ToolButtonBookmarkClick();
  void ToolButtonChaptersClick();
  void ToolButtonLargeClick();
  void ToolButtonSmallClick();
  void ToolButtonExportClick();
  void ToolButtonImportClick();

  // --- Own operations -------------------------------------------------------------
  void FillBookmarks(bool select);
  void FillChapters(bool select);
  void StoreMemoText();
  void SyncToolButtons();
  void ApplyMemoFont();
  // True while the entry is still one of the open book's bookmarks.
  bool IsBookmark(const XELBookmarkObject* entry) const;

  // --- Position files -----------------------------------------------------------------
  // 0 on success, 1 when the file cannot be written.
  std::int32_t WritePositionFile(const XELWideString& path);
  // The "Save Position" command: asks for a file and writes it.
  void SavePositionFileAs();
  // 0 on success, 1 on failure; the parsed file goes into PositionRecord.
  std::int32_t ReadPositionFile(const XELWideString& path);
  XELXMLData PositionRecord{XELXMLData::kElement};

  vcl::TsiLang siLang1{"TQV_Bookmarks"};
  QToolBar* ToolBar1 = nullptr;
  QToolButton* ToolButtonBookmark = nullptr;
  QToolButton* ToolButtonChapters = nullptr;
  QToolButton* ToolButtonAdd = nullptr;
  QToolButton* ToolButtonGoto = nullptr;
  QToolButton* ToolButtonPos = nullptr;
  QToolButton* ToolButtonDel = nullptr;
  QToolButton* ToolButtonDelAll = nullptr;
  QToolButton* ToolButtonLarge = nullptr;
  QToolButton* ToolButtonSmall = nullptr;
  QToolButton* ToolButtonExport = nullptr;
  QToolButton* ToolButtonImport = nullptr;
  QToolButton* ToolButtonClose = nullptr;
  QWidget* PaintBox1 = nullptr;  // the stretching spacer
  QTreeWidget* TntListView1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QPlainTextEdit* TntMemo1 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString Text(const char* key) const;
  TQV_Main* MainWindow() const;
  void ShowMemo(const XELWideString& text);
  // The row whose data is the entry, or null.
  QTreeWidgetItem* RowOf(const XELBookmarkObject* entry) const;
  XELBookmarkObject* EntryOf(const QTreeWidgetItem* row) const;
  // One row: its position, its text and its data (the entry, or the
  // paragraph number + 1); the rule selects one when asked.
  struct ListRow {
    std::int64_t position;
    XELWideString text;
    QVariant data;
  };
  void FillRows(const std::vector<ListRow>& rows, bool select);
  void ApplyListFont();
  // Set while the list is refilled: its signals then change nothing.
  bool filling_ = false;
};

extern TQV_Bookmarks* QV_Bookmarks;
