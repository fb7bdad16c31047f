// The program's own file chooser for importing books: a folder tree, a
// folder box and a file list that share one current folder, a file-type
// filter, several items chosen at once, and a name field that takes one
// name, a typed path, or several names in double quotes. Built on Qt's
// file-system model; the library window sets the starting folder, shows it
// modally and, after OK, takes the current folder and the selected items.
#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "XELWideString.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QToolButton;
class QTreeView;
class TQV_OpenFileProxy;

class TQV_OpenFile : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };
  enum ViewStyle : std::int32_t { vsIcon = 0, vsList = 1, vsReport = 2, vsSmallIcon = 3 };
  // The file types: the extension lists of the entries of "TextFilter".
  static constexpr std::int32_t kFilterCount = 11;
  static const char16_t* const kFilterExtensions[kFilterCount];

  explicit TQV_OpenFile(QWidget* parent = nullptr);
  ~TQV_OpenFile() override;

  // True without a filter, or when the path's extension (with its dot,
  // upper-cased) is one of the filter's ";"-separated entries.
  static bool MatchesFilter(const XELWideString& path, const XELWideString& filter);

  // --- For the caller ---------------------------------------------------------------
  // The folder shown at the next showing (used once); empty for none.
  QString StartingFolder;
  // The column widths applied once at the next showing (0 keeps a width).
  std::array<std::uint16_t, 4> SavedColumnWidths{};
  std::int32_t ShowModal();
  QString CurrentFolder() const { return currentFolder_; }
  // Full paths of the selected items of the list, in list order.
  std::vector<QString> SelectedPaths() const;
  // The folder whose path was typed into the name field (without quotes),
  // when it exists; empty otherwise. OK with such a path chooses that folder.
  QString TypedFolder() const;
  XELWideString Filter;  // the chosen type's extension list; empty for "Any files"
  std::int32_t ModalResult = mrNone;

  // --- The shared current folder and the add filters ------------------------------
  void SetCurrentFolder(const QString& folder);
  bool ListAcceptsItem(const QString& path) const;
  bool TreeAcceptsFolder(const QString& path) const;
  // While set (from program start to the first showing) the list takes no items.
  static bool NoItems;
  std::vector<QString> Drives;  // mount points of the machine

  // --- Event handlers ---------------------------------------------------------------
  void FormShowHandler();
  void TntComboBox1Change();
  void JamShellLink1Change();
  void JamShellList1SelectItem();
  void TntEditFilenamesChange();
  void JamShellList1DblClick();
  void Label1Click();
  void SetViewStyle(ViewStyle style);
  bool FormCloseQuery() override;
  // Rebuilds the name field from the list's selection.
  void RebuildNameField();
  // Sets the list's column captions.
  void SetColumnCaptions();

  vcl::TsiLang siLang1{"TQV_OpenFile"};
  QTreeView* JamShellTree1 = nullptr;
  QComboBox* JamShellCombo1 = nullptr;
  QTreeView* JamShellList1 = nullptr;
  std::array<QToolButton*, 4> SpeedButtons{};
  QLabel* Label1 = nullptr;
  QLineEdit* TntEditFilenames = nullptr;
  QComboBox* TntComboBox1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  ViewStyle Style = vsReport;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The list's rows (column 0) of the current folder, in view order.
  std::vector<QModelIndex> ListRows() const;
  QString PathOfListRow(const QModelIndex& proxyIndex) const;
  void SelectNames(const std::vector<std::u16string>& names);
  bool IsDrive(const QString& path) const;

  QFileSystemModel* treeModel_ = nullptr;
  QFileSystemModel* listModel_ = nullptr;
  TQV_OpenFileProxy* treeProxy_ = nullptr;
  TQV_OpenFileProxy* listProxy_ = nullptr;
  QString currentFolder_;
  // Names taken from the name field for a folder whose items are still
  // being listed: selected once they are there.
  std::vector<std::u16string> pendingNames_;
  bool busy_ = false;
};

extern TQV_OpenFile* QV_OpenFile;
