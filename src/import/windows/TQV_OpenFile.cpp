/*
 * Runs a modal dialog for choosing files, in which a folder tree, a file list, a type box and a
 * name field are kept in step. Two file system models sit behind proxies that ask the dialog, row
 * by row, what may be shown. SetCurrentFolder is the path for folder changes, whether they come
 * from the tree, a typed path, a double click or the showing itself. The list's selection writes
 * the name field and typed text selects rows in return; the shared flag busy_ stops each direction
 * from setting off the other. Folders load in the background, so typed names are also kept in
 * pendingNames_ and selected again once the folder has arrived.
 */
#include "TQV_OpenFile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "XELChars.h"
#include "XELStringUtils.h"
#include "XEL_Drives.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_OpenFile* QV_OpenFile = nullptr;
// Shared by all instances: until the first showing the list proxy rejects every row, and
// FormShowHandler lifts this for good.
bool TQV_OpenFile::NoItems = true;

// Entries pair by position with the lines of TextFilter, so both must change together. Each piece
// carries its dot, is in upper case and has no spaces, because MatchesFilter compares it whole
// with an upper-cased extension. The empty entry lets every file through.
const char16_t* const TQV_OpenFile::kFilterExtensions[kFilterCount] = {
    u".QLB;.TXT;.RTF;.DOC;.DOCX;.HTM;.HTML;.SHTML;.XML;.XHTML;.PDB;.PRC;.TCR;.LIT;.CHM;.FB2;.FB1;.EPUB;.ZIP;.RAR;.ARJ;"
    u".LZH;.HA",
    u".TXT",
    u".TXT;.RTF;.DOC;.DOCX",
    u".HTM;.HTML;.SHTML;.XML;.XHTML",
    u".PDB;.PRC;.TCR",
    u".LIT",
    u".CHM",
    u".FB2;.XML",
    u".EPUB",
    u".ZIP;.RAR;.ARJ;.LZH;.HA",
    u"",
};

// The add filters of the tree and the list, and the list's column captions.
class TQV_OpenFileProxy : public QSortFilterProxyModel {
 public:
  // The source model set on this proxy must be a QFileSystemModel, since the overrides below cast
  // to it unchecked. With `list` true the rows are judged by ListAcceptsItem, otherwise by
  // TreeAcceptsFolder.
  TQV_OpenFileProxy(TQV_OpenFile* dialog, bool list) : QSortFilterProxyModel(dialog), dialog_(dialog), list_(list) {}
  QStringList captions;
  void Refresh() { invalidate(); }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* model = static_cast<QFileSystemModel*>(sourceModel());
    const QString path = model->filePath(model->index(row, 0, parent));
    return list_ ? dialog_->ListAcceptsItem(path) : dialog_->TreeAcceptsFolder(path);
  }
  // Folders first, then by name without case, as the shell lists them.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    // The indexes belong to the source model, so they can be passed to it without mapping. The
    // sorted column plays no part: names decide whichever column is asked for.
    auto* model = static_cast<QFileSystemModel*>(sourceModel());
    const bool leftFolder = model->isDir(left), rightFolder = model->isDir(right);
    if (leftFolder != rightFolder) return leftFolder;
    return model->fileName(left).compare(model->fileName(right), Qt::CaseInsensitive) < 0;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Sections without a caption of their own fall through to the source model's header text.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions.size())
      return captions[section];
    return QSortFilterProxyModel::headerData(section, orientation, role);
  }

 private:
  TQV_OpenFile* dialog_;
  bool list_;
};

namespace {

bool IsControlOrDel(char16_t c) {
  return c < 0x20 || c == 0x7F;
}

// A typed path: characters no path may hold are dropped. "/" separates
// folders; ":" and "\" are ordinary characters of Linux names.
std::u16string CleanPath(std::u16string_view text) {
  // Dropped characters leave no gap: "/tmp/a?b" becomes "/tmp/ab".
  std::u16string out;
  for (char16_t c : text)
    if (!IsControlOrDel(c) && std::u16string_view(u"\"*<>?@|").find(c) == std::u16string_view::npos) out.push_back(c);
  return out;
}

// A quoted name: no folder part; a separator becomes "_".
std::u16string CleanFileName(std::u16string_view text) {
  // Example: "a/b?.txt" gives "a_b.txt". Keeping a separator would turn the name into a path,
  // which can equal no name in the list.
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'/' || c == u'\\')
      out.push_back(u'_');
    else if (!IsControlOrDel(c) && std::u16string_view(u"\"*<>?@|").find(c) == std::u16string_view::npos)
      out.push_back(c);
  }
  return out;
}

std::u16string FileNameOf(const QString& path) {
  return QFileInfo(path).fileName().toStdU16String();
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                          static_cast<std::int32_t>(b.size())) == 0;
}

}  // namespace

TQV_OpenFile::TQV_OpenFile(QWidget* parent) : vcl::TForm(parent) {
  // The global follows the dialog made last; the destructor clears it only if it still points to
  // the dialog going away.
  QV_OpenFile = this;
  siLang1.SetText("TextCaption", 1, u"Open");
  // FormShowHandler splits this text at the line breaks into the entries of the type box, so a
  // translation must keep the number and order of the lines.
  siLang1.SetText("TextFilter", 1,
                  u"Any supported files\nFiles TXT\nFiles TXT, RTF, DOC\nFiles HTM, HTML, SHTML, XML, XHTML\n"
                  u"PALM or PSION books - PDB, PRC, TCR\nMicrosoft books - LIT\nMicrosoft HELP - CHM\n"
                  u"FictionBook - FB2, XML\nFiles ePub\nArchives ZIP, RAR, ARJ, LZH, HA\nAny files");
  siLang1.SetText("TextName", 1, u"Name");
  siLang1.SetText("TextTotalSize", 1, u"Total Size");
  siLang1.SetText("TextType", 1, u"Type");
  siLang1.SetText("TextDateModified", 1, u"Date Modified");
  siLang1.SetText("TextAttributes", 1, u"Attributes");
  SetCaption(QString::fromStdU16String(siLang1.GetText("TextCaption")));
  siLang1.OnLanguageChanged = [this] {
    SetCaption(QString::fromStdU16String(siLang1.GetText("TextCaption")));
    // The handler is installed before the list's proxy is created, hence the test.
    if (listProxy_ != nullptr) SetColumnCaptions();
  };

  resize(640, 460);
  setMinimumSize(320, 240);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* column = new QVBoxLayout(client);

  auto* top = new QHBoxLayout;
  JamShellCombo1 = new QComboBox(client);
  JamShellCombo1->setEditable(false);
  top->addWidget(JamShellCombo1, 1);
  static const char* const kStyles[4] = {"Icons", "List", "Details", "Small icons"};
  for (int i = 0; i < 4; ++i) {
    SpeedButtons[static_cast<std::size_t>(i)] = new QToolButton(client);
    SpeedButtons[static_cast<std::size_t>(i)]->setText(QString::fromLatin1(kStyles[i]));
    SpeedButtons[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
    top->addWidget(SpeedButtons[static_cast<std::size_t>(i)]);
    // The button's index is cast straight to ViewStyle, so the order of kStyles has to follow that
    // enumeration.
    connect(SpeedButtons[static_cast<std::size_t>(i)], &QToolButton::clicked, this,
            [this, i] { SetViewStyle(static_cast<ViewStyle>(i)); });
  }
  column->addLayout(top);

  auto* splitter = new QSplitter(client);
  treeModel_ = new QFileSystemModel(this);
  treeModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  treeModel_->setRootPath(QStringLiteral("/"));
  treeProxy_ = new TQV_OpenFileProxy(this, false);
  treeProxy_->setSourceModel(treeModel_);
  JamShellTree1 = new QTreeView(splitter);
  JamShellTree1->setModel(treeProxy_);
  // The columns exist only once the model is set, so this must come after setModel. The tree keeps
  // just the name column.
  for (int c = 1; c < treeModel_->columnCount(); ++c) JamShellTree1->hideColumn(c);
  JamShellTree1->setHeaderHidden(true);
  JamShellTree1->setMinimumWidth(50);

  listModel_ = new QFileSystemModel(this);
  listModel_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
  listProxy_ = new TQV_OpenFileProxy(this, true);
  listProxy_->setSourceModel(listModel_);
  JamShellList1 = new QTreeView(splitter);
  JamShellList1->setModel(listProxy_);
  // Rows arrive bit by bit as a folder is read; dynamic sorting puts each in its place, so the
  // single sort call below is enough.
  listProxy_->setDynamicSortFilter(true);
  listProxy_->sort(0);
  JamShellList1->setRootIsDecorated(false);
  JamShellList1->setItemsExpandable(false);
  JamShellList1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  JamShellList1->setSelectionBehavior(QAbstractItemView::SelectRows);
  splitter->addWidget(JamShellTree1);
  splitter->addWidget(JamShellList1);
  splitter->setSizes({220, 420});
  column->addWidget(splitter, 1);

  auto* names = new QHBoxLayout;
  Label1 = vcl::Named(new QLabel(QStringLiteral("Filename"), client), "Label1");
  // A QLabel has no click signal, so eventFilter watches for the mouse release instead.
  Label1->installEventFilter(this);
  TntEditFilenames = new QLineEdit(client);
  Button1 = vcl::Named(new QPushButton(QStringLiteral("OK"), client), "Button1");
  names->addWidget(Label1);
  names->addWidget(TntEditFilenames, 1);
  names->addWidget(Button1);
  column->addLayout(names);
  auto* types = new QHBoxLayout;
  TntComboBox1 = new QComboBox(client);
  TntComboBox1->setMaxVisibleItems(20);
  Button2 = vcl::Named(new QPushButton(QStringLiteral("Cancel"), client), "Button2");
  types->addWidget(TntComboBox1, 1);
  types->addWidget(Button2);
  column->addLayout(types);

  // Disabled until shown.
  JamShellList1->setEnabled(false);
  JamShellTree1->setEnabled(false);
  JamShellCombo1->setEnabled(false);

  connect(TntComboBox1, &QComboBox::currentIndexChanged, this, [this] { TntComboBox1Change(); });
  // setModel gives the view a new selection model, so this connection has to be made after it;
  // setting another model later would leave it tied to the old one.
  connect(JamShellList1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { JamShellList1SelectItem(); });
  connect(JamShellList1, &QTreeView::doubleClicked, this, [this] { JamShellList1DblClick(); });
  // The view hands out proxy indexes, which must be mapped back before the file model can name the
  // path.
  connect(JamShellTree1, &QTreeView::clicked, this,
          [this](const QModelIndex& index) { SetCurrentFolder(treeModel_->filePath(treeProxy_->mapToSource(index))); });
  connect(TntEditFilenames, &QLineEdit::textChanged, this, [this] { TntEditFilenamesChange(); });
  connect(listModel_, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
    // Other folders report here too, so only the one being shown counts. Names typed before its
    // rows existed found nothing to select and get their second chance now.
    if (path != currentFolder_ || pendingNames_.empty()) return;
    // Without the flag the selection change would rewrite the name field while the user may still
    // be typing in it.
    busy_ = true;
    SelectNames(pendingNames_);
    busy_ = false;
  });
  // Enter in the name field takes the chosen items, as OK does.
  connect(TntEditFilenames, &QLineEdit::returnPressed, this, [this] { ModalResult = mrOk; });
  vcl::LocaliseWidgetTexts(this, siLang1);
  connect(Button1, &QPushButton::clicked, this, [this] { ModalResult = mrOk; });
  connect(Button2, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
}

TQV_OpenFile::~TQV_OpenFile() {
  if (QV_OpenFile == this) QV_OpenFile = nullptr;
}

// Takes the text from the last dot on, in upper case, and looks for it among the pieces of the
// filter. "/x/Book.fb2" gives ".FB2", which ".FB2;.XML" holds. An empty filter matches everything,
// even names without an extension.
bool TQV_OpenFile::MatchesFilter(const XELWideString& path, const XELWideString& filter) {
  if (filter.IsEmpty()) return true;
  const std::u16string_view p = path.View();
  const std::size_t slash = p.find_last_of(u'/');
  const std::size_t dot = p.find_last_of(u'.');
  // A dot before the last slash belongs to a folder: in "/a.b/readme" the dot is at 2 and the
  // slash at 4, so the file has no extension.
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return false;
  const std::u16string extension = XELUpperCaseW(std::u16string(p.substr(dot)));
  const std::u16string_view list = filter.View();
  // Pieces are compared whole, so ".DOC" does not match ".DOCX". For the last piece end is the
  // list's size, which makes start one larger and ends the loop.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(u';', start);
    if (end == std::u16string_view::npos) end = list.size();
    if (list.substr(start, end - start) == extension) return true;
    start = end + 1;
  }
  return false;
}

bool TQV_OpenFile::IsDrive(const QString& path) const {
  return std::any_of(Drives.begin(), Drives.end(),
                     [&](const QString& d) { return d.compare(path, Qt::CaseInsensitive) == 0; });
}

// Only existing files are held against the filter. Folders must pass under every file type,
// because the proxy can map the current folder only while all its parents are accepted.
bool TQV_OpenFile::ListAcceptsItem(const QString& path) const {
  if (NoItems) return false;
  if (path.isEmpty() || IsDrive(path)) return true;
  const QFileInfo info(path);
  if (info.exists() && !info.isDir()) return MatchesFilter(XELWideString(path.toStdU16String()), Filter);
  return true;
}

bool TQV_OpenFile::TreeAcceptsFolder(const QString& path) const {
  if (path.isEmpty() || IsDrive(path)) return true;
  const QFileInfo info(path);
  return !(info.exists() && !info.isDir());
}

// Does nothing when the path is not a folder, so currentFolder_ keeps its old value.
void TQV_OpenFile::SetCurrentFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (!info.isDir()) return;
  // The absolute, cleaned form is needed because directoryLoaded compares its path with this text:
  // "/home/a/../b/" is stored as "/home/b".
  currentFolder_ = QDir::cleanPath(info.absoluteFilePath());
  // Names typed for the previous folder must not be selected in the new one when it loads. A
  // caller that wants names selected here has to set them after this call.
  pendingNames_.clear();
  listModel_->setRootPath(currentFolder_);
  JamShellList1->setRootIndex(listProxy_->mapFromSource(listModel_->index(currentFolder_)));
  const QModelIndex node = treeProxy_->mapFromSource(treeModel_->index(currentFolder_));
  // This moves the current row without a clicked signal, so it does not lead back into this
  // method.
  JamShellTree1->setCurrentIndex(node);
  JamShellTree1->expand(node);
  JamShellCombo1->clear();
  JamShellCombo1->addItem(currentFolder_);
  JamShellLink1Change();
  // For drivers of the running program: names typed from now on are looked
  // for in this folder.
  XELStartTrace("open folder " + currentFolder_.toStdString());
}

// Gives the rows loaded so far under the shown folder, in display order and after filtering; a
// folder still being read yields few or none.
std::vector<QModelIndex> TQV_OpenFile::ListRows() const {
  std::vector<QModelIndex> rows;
  const QModelIndex root = JamShellList1->rootIndex();
  for (int r = 0; r < listProxy_->rowCount(root); ++r) rows.push_back(listProxy_->index(r, 0, root));
  return rows;
}

QString TQV_OpenFile::PathOfListRow(const QModelIndex& proxyIndex) const {
  return listModel_->filePath(listProxy_->mapToSource(proxyIndex));
}

std::vector<QString> TQV_OpenFile::SelectedPaths() const {
  // selectedRows returns only rows selected in all their columns, in no promised order. The sort
  // brings them into display order, which is also the order of the names in the name field.
  QModelIndexList selected = JamShellList1->selectionModel()->selectedRows(0);
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<QString> paths;
  for (const QModelIndex& i : selected) {
    const QString path = PathOfListRow(i);
    if (!path.isEmpty()) paths.push_back(path);
  }
  return paths;
}

// Returns an empty string for quoted text, for text without "/" and for a path that is no folder.
// A relative path is resolved against the working directory of the process.
QString TQV_OpenFile::TypedFolder() const {
  const std::u16string text = TntEditFilenames->text().toStdU16String();
  if (text.find(u'"') != std::u16string::npos) return {};
  const std::u16string cleaned = CleanPath(text);
  if (cleaned.find(u'/') == std::u16string::npos) return {};
  const QFileInfo info(QString::fromStdU16String(cleaned));
  return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

// The handlers of the buttons, keys and double click only set ModalResult; they do not close the
// window themselves.
std::int32_t TQV_OpenFile::ShowModal() {
  return XELShowDialogModal(
      *this, ModalResult, [this] { FormShowHandler(); }, [this] { FormCloseQuery(); });
}

void TQV_OpenFile::FormShowHandler() {
  // The places of the machine, as the library's drive list finds them.
  Drives.clear();
  XELShellDrives places;
  places.Fill();
  // Trailing slashes are cut because IsDrive compares with model paths, which have none:
  // "/media/usb/" becomes "/media/usb", while "/" stays as it is.
  for (XELShellDrivesItem* p = places.first; p != nullptr; p = p->next) {
    QString path = QString::fromStdU16String(std::u16string(p->path.View()));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    Drives.push_back(path);
  }
  // Must precede TntComboBox1Change below, whose refresh makes the proxy ask again about rows it
  // has rejected so far.
  NoItems = false;
  JamShellList1->setEnabled(true);
  JamShellTree1->setEnabled(true);
  JamShellCombo1->setEnabled(true);

  // The chosen file type survives between showings.
  const int remembered = TntComboBox1->currentIndex();
  {
    // Clearing and refilling would fire the change handler with passing indexes and refilter each
    // time; it is called once afterwards instead.
    const QSignalBlocker quiet(TntComboBox1);
    TntComboBox1->clear();
    TntComboBox1->addItems(QString::fromStdU16String(siLang1.GetText("TextFilter")).split(QLatin1Char('\n')));
    // On the first showing the box was empty and its index -1, which becomes entry 0.
    TntComboBox1->setCurrentIndex(remembered < 1 ? 0 : remembered);
  }
  TntComboBox1Change();
  SetColumnCaptions();
  RebuildNameField();
  // A starting folder serves one showing only. Later showings stay in the folder last open, and
  // the home folder is used when there has been none.
  if (!StartingFolder.isEmpty()) {
    SetCurrentFolder(StartingFolder);
    StartingFolder.clear();
  } else if (currentFolder_.isEmpty()) {
    SetCurrentFolder(QDir::homePath());
  }
  // Typing names is the quickest way to choose: the name field takes the keys.
  TntEditFilenames->setFocus();
  TntEditFilenames->selectAll();
  // A saved width of 0 means none and leaves the column alone. The widths are applied once and
  // then reset.
  for (int c = 0; c < 4; ++c)
    if (SavedColumnWidths[static_cast<std::size_t>(c)] != 0 && c < listProxy_->columnCount())
      JamShellList1->setColumnWidth(c, SavedColumnWidths[static_cast<std::size_t>(c)]);
  SavedColumnWidths = {};
}

void TQV_OpenFile::TntComboBox1Change() {
  const int i = TntComboBox1->currentIndex();
  // The index selects the extensions, for example 7 gives ".FB2;.XML". An index outside the table,
  // such as -1 for an empty box, gives the empty filter and so all files.
  Filter = i >= 0 && i < kFilterCount ? XELWideString(std::u16string(kFilterExtensions[i])) : XELWideString();
  listProxy_->Refresh();
  // Refreshing rebuilds the proxy's mapping, so the list is rooted at the current folder again.
  if (!currentFolder_.isEmpty())
    JamShellList1->setRootIndex(listProxy_->mapFromSource(listModel_->index(currentFolder_)));
  SetColumnCaptions();
}

void TQV_OpenFile::SetColumnCaptions() {
  static const char* const kKeys[5] = {"TextName", "TextTotalSize", "TextType", "TextDateModified", "TextAttributes"};
  QStringList captions;
  // The number of captions follows the model: QFileSystemModel has four columns, so min(5, 4)
  // announces sections 0 to 3.
  for (int c = 0; c < std::min(5, listModel_->columnCount()); ++c)
    captions << QString::fromStdU16String(siLang1.GetText(kKeys[c]));
  listProxy_->captions = captions;
  // The header shows new texts only after this signal; assigning the captions alone does not
  // redraw it.
  emit listProxy_->headerDataChanged(Qt::Horizontal, 0, static_cast<int>(captions.size()) - 1);
}

void TQV_OpenFile::JamShellLink1Change() {
  // While the window is hidden this can be skipped, since FormShowHandler sets the captions and
  // the name field itself.
  if (!isVisible()) return;
  SetColumnCaptions();
  RebuildNameField();
}

void TQV_OpenFile::JamShellList1SelectItem() {
  RebuildNameField();
  // For drivers of the running program: how many items OK would take now.
  XELStartTrace("open chosen " + std::to_string(JamShellList1->selectionModel()->selectedRows(0).size()));
}

// Writes the selection into the name field: nothing for no rows, the bare name for one, and for
// two a text like "a.txt" "b.txt" with the quotes, the form TntEditFilenamesChange reads back.
void TQV_OpenFile::RebuildNameField() {
  // When busy, the selection is changing because of typed text, which must stay as the user left
  // it.
  if (busy_) return;
  busy_ = true;
  std::vector<std::u16string> names;
  for (const QString& path : SelectedPaths()) names.push_back(FileNameOf(path));
  std::u16string text;
  if (names.size() == 1) {
    text = names[0];
  } else {
    for (const std::u16string& n : names) text += (text.empty() ? u"\"" : u" \"") + n + u"\"";
  }
  TntEditFilenames->setText(QString::fromStdU16String(text));
  busy_ = false;
}

// Runs at each change of the text. Unquoted text with "/" is a path that may change the folder,
// other unquoted text is one name, and text with quotes is a list of names. Whatever names result
// replace the selection, so a half-typed name clears it.
void TQV_OpenFile::TntEditFilenamesChange() {
  if (busy_) return;
  busy_ = true;
  const std::u16string text = TntEditFilenames->text().toStdU16String();
  std::vector<std::u16string> names;
  if (text.find(u'"') == std::u16string::npos) {
    const std::u16string cleaned = CleanPath(text);
    if (cleaned.find(u'/') != std::u16string::npos) {
      const QFileInfo info(QString::fromStdU16String(cleaned));
      QString folder;
      // The path of a file opens its folder and selects the file: "/home/b/a.txt" opens "/home/b"
      // and looks for "a.txt". A path that does not exist leaves the folder unchanged.
      if (info.isFile()) {
        folder = info.absolutePath();
        names.push_back(info.fileName().toStdU16String());
      } else if (info.isDir()) {
        folder = info.absoluteFilePath();
      }
      if (!folder.isEmpty()) {
        SetCurrentFolder(folder);
        SetColumnCaptions();
      }
    } else if (!cleaned.empty()) {
      names.push_back(cleaned);
    }
  } else {
    // Each name runs from an opening quote to the next quote or the end.
    for (std::size_t open = text.find(u'"'); open != std::u16string::npos;) {
      // In the text "a.txt" "b.txt" the first quotes are at 0 and 6, giving a.txt, and the search
      // goes on from 7 to the quote at 8. A last quote left open takes the rest, so names are
      // matched while being typed.
      const std::size_t close = text.find(u'"', open + 1);
      const std::size_t end = close == std::u16string::npos ? text.size() : close;
      std::u16string name = CleanFileName(std::u16string_view(text).substr(open + 1, end - open - 1));
      if (!name.empty()) names.push_back(std::move(name));
      if (close == std::u16string::npos) break;
      open = text.find(u'"', close + 1);
    }
  }
  for (std::u16string& n : names) n = n.substr(0, n.find(u'\0'));
  // Has to follow SetCurrentFolder, which empties this list. The selection below reaches only rows
  // already loaded; directoryLoaded uses the stored names for the others.
  pendingNames_ = names;
  SelectNames(names);
  busy_ = false;
}

// Selects the rows whose whole name equals one of the names, ignoring case, so "A.txt" and "a.txt"
// in one folder are both taken. Callers hold busy_, or the selection change would overwrite the
// name field.
void TQV_OpenFile::SelectNames(const std::vector<std::u16string>& names) {
  // Each range runs from the first column to the last, hidden ones included, because SelectedPaths
  // counts only rows selected throughout.
  QItemSelection selection;
  for (const QModelIndex& row : ListRows()) {
    const std::u16string name = FileNameOf(PathOfListRow(row));
    if (std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return SameName(n, name); }))
      selection.select(row, row.siblingAtColumn(listProxy_->columnCount() - 1));
  }
  // One change of the selection for all of them.
  JamShellList1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Works on the whole selection, not just the row clicked: a single file in it accepts the dialog,
// and only a selection without files opens a folder.
void TQV_OpenFile::JamShellList1DblClick() {
  const std::vector<QString> paths = SelectedPaths();
  for (const QString& path : paths)
    if (QFileInfo(path).isFile()) {
      ModalResult = mrOk;
      return;
    }
  // The default action on folders: the first one opens in the list.
  for (const QString& path : paths)
    if (QFileInfo(path).isDir()) {
      SetCurrentFolder(path);
      return;
    }
}

void TQV_OpenFile::Label1Click() {
  // Resets the columns to widths of 80, 160, 240 and 320 pixels.
  for (int c = 0; c < 4 && c < listProxy_->columnCount(); ++c) JamShellList1->setColumnWidth(c, 80 * (c + 1));
}

void TQV_OpenFile::SetViewStyle(ViewStyle style) {
  Style = style;
  // Details show every column; the other styles the names with their icons.
  const bool details = style == vsReport;
  JamShellList1->setHeaderHidden(!details);
  // Starts at 1 so that the name column stays visible in every style.
  for (int c = 1; c < listProxy_->columnCount(); ++c) JamShellList1->setColumnHidden(c, !details);
  JamShellList1->setIconSize(style == vsIcon ? QSize(32, 32) : QSize(16, 16));
}

// Never refuses to close. The views stay disabled until FormShowHandler enables them for the next
// showing.
bool TQV_OpenFile::FormCloseQuery() {
  JamShellList1->setEnabled(false);
  JamShellTree1->setEnabled(false);
  JamShellCombo1->setEnabled(false);
  return true;
}

void TQV_OpenFile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    event->accept();  // the Escape character goes no further
    return;
  }
  vcl::TForm::keyPressEvent(event);
}

bool TQV_OpenFile::eventFilter(QObject* watched, QEvent* event) {
  // The event is still passed on, so the label handles its click as usual.
  if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) Label1Click();
  return vcl::TForm::eventFilter(watched, event);
}
