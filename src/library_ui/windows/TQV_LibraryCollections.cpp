// The library window's Collections menu: connecting an outside library
// folder or index database through QV_Mount, disconnecting through
// QV_UnMount, and the three recent lists with their six submenus.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "TQV_Library.h"
#include "TQV_Main.h"
#include "TQV_Mount.h"
#include "XEL_LibraryCollections.h"
#include "XEL_StartUp.h"
#include "platform/win/win_text.h"

namespace {

// The view is copied into a std::u16string first because fromStdU16String takes that type and not
// a view.
QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

// BuildCollectionMenus puts these texts into siLang1, and UnMount looks them up by key for its
// progress caption. A key passed to UnMount has to match one here. Text11 serves both the index
// and the MyHomeLib disconnect.
const struct {
  const char* key;
  const char16_t* text;
} kCollectionTexts[] = {
    {"Text10", u"Disconnecting External Library"},
    {"Text11", u"Disconnecting External Index"},
};

// The result of new is not kept here: the code relies on the dialog's constructor to set QV_Mount,
// which the next line dereferences. The one dialog is used again on later calls, so its Library
// pointer is set each time.
TQV_Mount& MountDialog(TQV_Library& window) {
  if (QV_Mount == nullptr) new TQV_Mount(&window);
  QV_Mount->Library = &window.Library;
  return *QV_Mount;
}

// Works like MountDialog: the constructor has to set QV_UnMount, and a dialog left from an earlier
// call gets this window's library before it is used.
TQV_UnMount& UnMountDialog(TQV_Library& window) {
  if (QV_UnMount == nullptr) new TQV_UnMount(&window);
  QV_UnMount->Library = &window.Library;
  return *QV_UnMount;
}

// For drivers of the running program: which collection came or went.
void TraceCollection(const XELWideString& name, const std::string& what) {
  XELStartTrace("library collection " + win::Utf16ToUtf8(name.View()) + " " + what);
}

}  // namespace

// Runs without a window of its own, so it reaches both windows through their global pointers.
// Either may still be null, and then its texts keep their default value.
XELLibraryScanTexts TQV_Library::ScanTexts() {
  // The main window's texts name the collection and the captions, the
  // library window's the progress lines, each in the interface language.
  XELLibraryScanTexts texts;
  if (QV_Main != nullptr) {
    texts.collectionMain = XELWideString(QV_Main->siLang1.GetText("CollectionMain"));
    texts.loading = XELWideString(QV_Main->siLang1.GetText("Loading"));
    texts.saving = XELWideString(QV_Main->siLang1.GetText("Saving"));
  }
  if (QV_Library != nullptr) {
    texts.fileCount = XELWideString(QV_Library->siLang1.GetText("Find01"));
    texts.timeLeft = XELWideString(QV_Library->siLang1.GetText("Find02"));
  }
  return texts;
}

namespace {

// Built anew for each scan, so the texts are read from the language tables at that moment. The
// observer belongs to the window, which has to outlive the scan.
XELLibraryScanOptions ScanOptions(TQV_Library& window) {
  XELLibraryScanOptions options;
  options.observer = window.ScanObserver();
  options.texts = TQV_Library::ScanTexts();
  return options;
}

// Connect External Library / Database.
void Mount(TQV_Library& window, bool folder) {
  // Both connect commands run through here. The folder flag picks the dialog's mode, the
  // collection kind and the recent list, and these three have to agree.
  TQV_Mount& dialog = MountDialog(window);
  dialog.FolderMode = folder;
  if (dialog.ShowModal() != TQV_Mount::mrOk) return;
  // Pending messages are handled before the long scan starts, so that the closed dialog can
  // disappear from the screen.
  vcl::ProcessMessages();
  const std::int32_t kind = folder ? XELLibraryCollection::kOutsideFolder : XELLibraryCollection::kOutsideIndex;
  XELLibraryCollection* made = nullptr;
  const XELWideString name = dialog.CollectionName;
  const XELWideString path = dialog.CollectionPath;
  // The number of books decides what follows: with zero or less there is no refresh, no recent
  // entry and no menu update, and made is not touched.
  const std::int32_t books = XELConnectCollection(window.Library, kind, name, path, ScanOptions(window), &made);
  TraceCollection(name, std::to_string(books) + " books");
  if (books <= 0) return;
  // The scan's own refresh came while the library was busy filing.
  window.RefreshCurrentNode();
  // A folder is remembered by the location the new collection holds, an index by the path from the
  // dialog. made is read only for a folder, and only after the check that books came in.
  const XELWideString& stored = folder ? made->location : path;
  XELAddRecentEntry(window.Library.options, folder ? kRecentLibraries : kRecentDatabases,
                    XELRecentEntryText(stored.View(), name.View()));
  window.UpdateCollectionMenus();
}

// Disconnect External Library / Database / MyHomeLib Library.
void UnMount(TQV_Library& window, std::int32_t captionNumber, std::int32_t kind, const char* progressKey) {
  // Shared by the three disconnect commands. The dialog gives back only a name, so the collection
  // is looked up again before anything is changed.
  TQV_UnMount& dialog = UnMountDialog(window);
  dialog.CaptionNumber = captionNumber;
  // The dialog takes a bit mask of kinds, with bit n offering kind n. A kind of 2, for example,
  // gives 1 << 2 = 4, so that kind alone is offered.
  dialog.KindMask = 1 << kind;
  if (dialog.ShowModal() == TQV_UnMount::mrOk) {
    vcl::ProcessMessages();
    XELLibrary& library = window.Library;
    bool found = false;
    // Both kind and name have to match, so a collection of another kind with the same name is left
    // alone. The walk ends at the first match.
    for (XELLibraryCollection* c = library.firstCollection; c != nullptr && !found; c = c->next)
      found = c->kind == kind && c->name == dialog.CollectionName;
    if (found) {
      XELLibraryScanObserver* progress = window.ScanObserver();
      // Taken before books are removed, so the progress maximum stays fixed even if the library's
      // own count changes during the work.
      const std::int32_t total = library.bookCount;
      progress->ShowProgress(XELWideString(window.siLang1.GetText(progressKey)), total);
      // The trees stay locked while their books go away. The lock has to be released before the
      // node is refreshed and the preview and current book are shown again.
      window.BeginTreesUpdate();
      XELDisconnectCollection(library, kind, dialog.CollectionName.View(), [&](std::int32_t position) {
        progress->SetProgress(position, total, XELWideString(), XELWideString());
      });
      window.EndTreesUpdate();
      window.RefreshCurrentNode();
      window.PaintBoxPreview->update();
      window.ShowCurrentBook();
      progress->HideProgress();
      TraceCollection(dialog.CollectionName, "gone");
    }
  }
  // Also reached after a cancelled dialog or a name that was not found; the menus are then simply
  // filled again from the same data.
  window.UpdateCollectionMenus();
}

}  // namespace

// Adds the recent submenus and the MyHomeLib commands to the menu that already holds the mount
// command. It needs MenuItems to be filled beforehand.
void TQV_Library::BuildCollectionMenus() {
  for (const auto& t : kCollectionTexts) siLang1.SetText(t.key, 1, t.text);
  QMenu* menu = nullptr;
  for (QAction* a : menuBar()->actions())
    if (a->menu() != nullptr && a->menu()->actions().contains(MenuItems[kCmdMountExternalLibrary])) menu = a->menu();
  // Without that menu nothing is built, and the catalogue reader is not set either.
  if (menu == nullptr) return;
  // The parent menu owns the new submenu. A null before makes Qt append at the end, which the
  // groups after the index commands rely on.
  auto submenu = [&](QAction* before, const char* name, const char16_t* caption) {
    auto* m = new QMenu(Q(caption), menu);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    menu->insertMenu(before, m);
    return m;
  };
  // Library folders, then index databases, then MyHomeLib collections,
  // each group ended by a separator, before the copy and compare commands.
  QAction* afterLibraries = MenuItems[kCmdMountExternalIndex];
  // Each insertion goes in front of the same action, so the order of the calls is the order on the
  // screen.
  RecentLib1 = submenu(afterLibraries, "RecentLib1", u"Recent External Libraries");
  RemoveRecentLib1 = submenu(afterLibraries, "RemoveRecentLib1", u"Remove from Recent External Libraries");
  menu->insertSeparator(afterLibraries);
  // The list is taken only now, after the library submenus went in, because they shift the
  // positions behind them.
  const QList<QAction*> actions = menu->actions();
  const qsizetype indexAt = actions.indexOf(MenuItems[kCmdUnMountExternalIndex]);
  // With the disconnect command at 7 of 10 actions, the new groups go before action 8. At 9 of 10
  // there is no follower, and null makes them go to the end.
  QAction* afterIndexes = indexAt + 1 < actions.size() ? actions[indexAt + 1] : nullptr;
  RecentIndex1 = submenu(afterIndexes, "RecentIndex1", u"Recent External Databases");
  RemoveRecentIndex1 = submenu(afterIndexes, "RemoveRecentIndex1", u"Remove from Recent External Databases");
  menu->insertSeparator(afterIndexes);
  ConnectaListofBooks = new QAction(QStringLiteral("Connect MyHomeLib Library"), menu);
  ConnectaListofBooks->setObjectName(QStringLiteral("ConnectaListofBooks"));
  // The busy check is made at the click and not when the menu is built, since a job may start or
  // end in between.
  connect(ConnectaListofBooks, &QAction::triggered, this, [this] {
    if (!RefusedWhileBusy("ConnectaListofBooks")) ConnectaListofBooksClick();
  });
  // Has to be set before UpdateCollectionMenus below, because FillRecentMenu disables the entries
  // that open a MyHomeLib library while there is no reader.
  LoadMyHomeLibCatalog = [this](XELLibraryCollection* collection) { return ReadMyHomeLibCatalog(collection); };
  menu->insertAction(afterIndexes, ConnectaListofBooks);
  DisconnectaListofBooks1 = new QAction(QStringLiteral("Disconnect MyHomeLib Library"), menu);
  DisconnectaListofBooks1->setObjectName(QStringLiteral("DisconnectaListofBooks1"));
  connect(DisconnectaListofBooks1, &QAction::triggered, this, [this] {
    if (!RefusedWhileBusy("DisconnectaListofBooks1")) DisconnectaListofBooks1Click();
  });
  menu->insertAction(afterIndexes, DisconnectaListofBooks1);
  Recentbooklists1 = submenu(afterIndexes, "Recentbooklists1", u"Recent MyHomeLib Libraries");
  RemovefromRecentbooklists1 =
      submenu(afterIndexes, "RemovefromRecentbooklists1", u"Remove from Recent MyHomeLib Libraries");
  menu->insertSeparator(afterIndexes);
  // Empty lists and nothing connected until the options come.
  UpdateCollectionMenus();
}

// Refills the six submenus and enables each disconnect command only while a collection of its kind
// is connected. The refill deletes the old items, so a handler of such an item must not call this
// directly.
void TQV_Library::UpdateCollectionMenus() {
  FillRecentMenu(RecentLib1, kRecentLibraries, &TQV_Library::OpenRecentLibrary);
  FillRecentMenu(RemoveRecentLib1, kRecentLibraries, &TQV_Library::RemoveRecentLibrary);
  FillRecentMenu(RecentIndex1, kRecentDatabases, &TQV_Library::OpenRecentDatabase);
  FillRecentMenu(RemoveRecentIndex1, kRecentDatabases, &TQV_Library::RemoveRecentDatabase);
  FillRecentMenu(Recentbooklists1, kRecentMyHomeLib, &TQV_Library::OpenRecentMyHomeLib);
  FillRecentMenu(RemovefromRecentbooklists1, kRecentMyHomeLib, &TQV_Library::RemoveRecentMyHomeLib);
  // Indexed by collection kind. Kinds outside 0 to 3 are passed over, which keeps the index inside
  // the array.
  bool kinds[4] = {false, false, false, false};
  for (XELLibraryCollection* c = Library.firstCollection; c != nullptr; c = c->next)
    if (c->kind >= 0 && c->kind < 4) kinds[c->kind] = true;
  if (MenuItems[kCmdUnMountExternalLibrary] != nullptr)
    MenuItems[kCmdUnMountExternalLibrary]->setEnabled(kinds[XELLibraryCollection::kOutsideFolder]);
  if (MenuItems[kCmdUnMountExternalIndex] != nullptr)
    MenuItems[kCmdUnMountExternalIndex]->setEnabled(kinds[XELLibraryCollection::kOutsideIndex]);
  if (DisconnectaListofBooks1 != nullptr) DisconnectaListofBooks1->setEnabled(kinds[XELLibraryCollection::kMyHomeLib]);
}

// One routine serves both the open and the remove submenus: the member pointer says what a click
// does. A submenu that was not built is passed over.
void TQV_Library::FillRecentMenu(QMenu* menu, std::uint32_t list, void (TQV_Library::*click)(std::uint32_t id)) {
  if (menu == nullptr) return;
  // QMenu::clear deletes the actions the menu owns, and their connections go with them, so
  // repeated fills do not add up handlers.
  menu->clear();
  // Without the catalogue reader a MyHomeLib entry can only be removed.
  const bool opens = click != &TQV_Library::OpenRecentMyHomeLib || LoadMyHomeLibCatalog != nullptr;
  for (const XELRecentItem& item : XELRecentMenuItems(Library.options, list)) {
    QAction* action = menu->addAction(Q(item.caption));
    action->setData(item.id);
    action->setEnabled(opens);
    // The lambda runs long after the loop, so it keeps its own copy of the id and no reference to
    // the item.
    const std::uint32_t id = item.id;
    connect(action, &QAction::triggered, this, [this, click, id] {
      if (!RefusedWhileBusy("recent")) (this->*click)(id);
    });
  }
  // With no entries left, the submenu's own line in the parent menu is greyed.
  menu->menuAction()->setEnabled(!menu->isEmpty());
}

void TQV_Library::MountExternalLibrary1Click() {
  Mount(*this, true);
}

void TQV_Library::MountExternalIndex1Click() {
  Mount(*this, false);
}

void TQV_Library::UnMountExternalLibrary1Click() {
  UnMount(*this, 0, XELLibraryCollection::kOutsideFolder, "Text10");
}

void TQV_Library::UnMountExternalIndex1Click() {
  UnMount(*this, 1, XELLibraryCollection::kOutsideIndex, "Text11");
}

// Uses the caption number and progress text of the index command; only the kind limits the choice
// to MyHomeLib collections.
void TQV_Library::DisconnectaListofBooks1Click() {
  UnMount(*this, 1, XELLibraryCollection::kMyHomeLib, "Text11");
}

// The recent-entry commands run from a click on one of the items that the
// rebuild deletes: the rebuild waits until that click has returned.
void TQV_Library::OpenRecentLibrary(std::uint32_t id) {
  OpenRecent(kRecentLibraries, id);
}

void TQV_Library::OpenRecentDatabase(std::uint32_t id) {
  OpenRecent(kRecentDatabases, id);
}

// A negative result ends without a trace and zero is traced but changes nothing; only a positive
// count refreshes the node and the menus.
void TQV_Library::OpenRecent(std::uint32_t list, std::uint32_t id) {
  const std::int32_t books =
      XELConnectRecentEntry(Library, list, id, ScanOptions(*this), [] { vcl::ProcessMessages(); });
  if (books >= 0) XELStartTrace("library recent " + std::to_string(list) + " " + std::to_string(books) + " books");
  if (books <= 0) return;
  RefreshCurrentNode();
  // A zero timer fires once control is back in the event loop. With the window as its context, the
  // call is dropped if the window is destroyed first.
  QTimer::singleShot(0, this, [this] { UpdateCollectionMenus(); });
}

void TQV_Library::OpenRecentMyHomeLib(std::uint32_t id) {
  if (LoadMyHomeLibCatalog == nullptr) return;
  XELWideString value;
  if (!XELFindRecentEntry(Library.options, kRecentMyHomeLib, id, value)) return;
  // A view into value, so value has to stay unchanged while the parts are cut out.
  const std::u16string_view v = value.View();
  // An entry holds location, second location and name, split by a one-character separator. With
  // separators at 3 and 6, the location is characters 0 to 2, the second location is 4 and 5, and
  // the name starts at 7. An entry with fewer than two separators is ignored.
  const std::size_t first = v.find(kRecentSeparator);
  const std::size_t second = first == std::u16string_view::npos ? first : v.find(kRecentSeparator, first + 1);
  if (second == std::u16string_view::npos) return;
  const XELWideString name(v.substr(second + 1));
  // A collection name has to be unique in the library, so an entry whose name is already connected
  // does nothing.
  if (XELFindCollectionNamed(Library, name.View()) != nullptr) return;
  vcl::ProcessMessages();
  // The reader fills an existing collection, so it is made with both locations first and deleted
  // again if no books come in.
  auto* collection = new XELLibraryCollection(Library, XELLibraryCollection::kMyHomeLib, name);
  collection->location = XELWideString(v.substr(0, first));
  collection->location2 = XELWideString(v.substr(first + 1, second - first - 1));
  const std::int32_t books = LoadMyHomeLibCatalog(collection);
  XELStartTrace("library recent " + std::to_string(kRecentMyHomeLib) + " " + std::to_string(books) + " books");
  if (books <= 0) {
    delete collection;
    return;
  }
  // The old entry is removed before the new one is added, and this happens only after a successful
  // load, so a failed one leaves the list as it was.
  XELRemoveRecentEntry(Library.options, kRecentMyHomeLib, id);
  XELAddRecentEntry(Library.options, kRecentMyHomeLib,
                    XELRecentEntryText(collection->location.View(), collection->location2.View(), name.View()));
  QTimer::singleShot(0, this, [this] { UpdateCollectionMenus(); });
}

// The connected collections do not change here, so only the two submenus of this list are
// refilled, after the click has returned. An id that cannot be removed leaves the menus alone.
void TQV_Library::RemoveRecentLibrary(std::uint32_t id) {
  if (!XELRemoveRecentEntry(Library.options, kRecentLibraries, id)) return;
  QTimer::singleShot(0, this, [this] {
    FillRecentMenu(RecentLib1, kRecentLibraries, &TQV_Library::OpenRecentLibrary);
    FillRecentMenu(RemoveRecentLib1, kRecentLibraries, &TQV_Library::RemoveRecentLibrary);
  });
}

void TQV_Library::RemoveRecentDatabase(std::uint32_t id) {
  if (!XELRemoveRecentEntry(Library.options, kRecentDatabases, id)) return;
  QTimer::singleShot(0, this, [this] {
    FillRecentMenu(RecentIndex1, kRecentDatabases, &TQV_Library::OpenRecentDatabase);
    FillRecentMenu(RemoveRecentIndex1, kRecentDatabases, &TQV_Library::RemoveRecentDatabase);
  });
}

// Needs no catalogue reader, so an entry that cannot be opened can still be taken off the list.
void TQV_Library::RemoveRecentMyHomeLib(std::uint32_t id) {
  if (!XELRemoveRecentEntry(Library.options, kRecentMyHomeLib, id)) return;
  QTimer::singleShot(0, this, [this] {
    FillRecentMenu(Recentbooklists1, kRecentMyHomeLib, &TQV_Library::OpenRecentMyHomeLib);
    FillRecentMenu(RemovefromRecentbooklists1, kRecentMyHomeLib, &TQV_Library::RemoveRecentMyHomeLib);
  });
}
