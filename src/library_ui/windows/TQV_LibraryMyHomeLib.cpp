// Connecting a MyHomeLib collection: the dialog, then the catalogue read
// with the trees' updating suspended and a progress display counting book
// lists. A catalogue that gives no book leaves no collection and no message.
#include "TQV_Library.h"
#include "TQV_MountMyHomeLib.h"
#include "XEL_LibraryCollections.h"
#include "XEL_MyHomeLib.h"
#include "XEL_StartUp.h"
#include "XEL_Timing.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_text.h"

std::int32_t TQV_Library::ReadMyHomeLibCatalog(XELLibraryCollection* collection) {
  if (collection == nullptr) return 0;
  siLang1.SetText("Text12", 1, u"Loading Catalog");
  BeginTreesUpdate();
  std::int32_t made = 0;
  const std::int32_t lists = XELCountMyHomeLibLists(collection->location2);
  if (lists > 0) {
    XELLibraryScanObserver* progress = ScanObserver();
    progress->ShowProgress(XELWideString(siLang1.GetText("Text12")), lists);
    std::int32_t done = 0;
    made = XELLoadMyHomeLibCatalog(*collection,
                                   [&] { progress->SetProgress(++done, lists, XELWideString(), XELWideString()); });
    progress->HideProgress();
  }
  EndTreesUpdate();
  RefreshCurrentNode();
  return made;
}

void TQV_Library::ConnectaListofBooksClick() {
  if (QV_MountMyHomeLib == nullptr) new TQV_MountMyHomeLib(this);
  QV_MountMyHomeLib->Library = &Library;
  if (QV_MountMyHomeLib->ShowModal() != TQV_MountMyHomeLib::mrOk) return;
  vcl::ProcessMessages();
  const XELWideString name = QV_MountMyHomeLib->CollectionName;
  auto* collection = new XELLibraryCollection(Library, XELLibraryCollection::kMyHomeLib, name);
  collection->location = XELIncludeTrailingBackslash(QV_MountMyHomeLib->LibraryPath);
  collection->location2 = QV_MountMyHomeLib->DatabaseFile;
  const std::int32_t books = LoadMyHomeLibCatalog ? LoadMyHomeLibCatalog(collection) : 0;
  // For drivers of the running program, as the other connections say it.
  XELStartTrace("library collection " + win::Utf16ToUtf8(name.View()) + " " + std::to_string(books) + " books");
  if (books <= 0) {
    delete collection;
    return;
  }
  XELAddRecentEntry(Library.options, kRecentMyHomeLib,
                    XELRecentEntryText(collection->location.View(), collection->location2.View(), name.View()));
  UpdateCollectionMenus();
}
