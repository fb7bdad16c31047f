// Opening a book file into the record's container, and counting the
// references to it: the first reference opens the container, the last one
// calls the waiters (last registered first) and closes it.
#include <string_view>

#include "XELKeys.h"
#include "XEL_BookObject.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "win_text.h"

namespace {

constexpr std::uint32_t kBookDigestLength = 8;

}  // namespace

win::FileHandle XELLibraryFile::OpenForWriting(const XELWideString& bookPath) {
  return win::Files().Open(win::Utf16ToUtf8(bookPath.View()), win::FileAccess::ReadWrite,
                           win::FileDisposition::OpenExisting);
}

bool XELLibraryFile::MakeWritable() {
  if (container == nullptr || !container->IsOpen()) return false;
  if (!container->ReadOnly()) return true;
  win::FileHandle file = OpenForWriting(path);
  if (file == win::INVALID_HANDLE_VALUE) return false;
  // Readers of the open container go on through the new handle.
  win::FileHandle old = container->Host();
  container->SetHostName(file, path.View());
  win::Files().Close(old);
  container->AllowWrites();
  return true;
}

XELContainerSecurity* XELLibraryFile::OpenContainer() {
  // Books are opened for reading; only an edit of a book of the books folder
  // opens it for writing (BeginUpdate), and a file the user protected stays
  // read-only: its permissions are never changed.
  bool writable = openForEdit_ && IsWritable();
  // An edit interrupted between the old program's delete and move leaves
  // only the working copy: it is the book.
  if (IsWritable()) RecoverWorkingCopy(path);
  win::FileHandle file = writable ? OpenForWriting(path) : win::INVALID_HANDLE_VALUE;
  if (file == win::INVALID_HANDLE_VALUE) {
    writable = false;
    file = XELFileOpen(path, false);
  }
  if (file == win::INVALID_HANDLE_VALUE) return nullptr;
  win::FileSystem& fs = win::Files();
  char head[kBookSignature.size()];
  if (fs.Seek(file, 0, win::SeekOrigin::Begin) != 0 ||
      fs.Read(file, head, sizeof head) != static_cast<std::int64_t>(sizeof head) ||
      std::string_view(head, sizeof head) != kBookSignature) {
    fs.Close(file);
    return nullptr;
  }
  try {
    XELPinBookKeys();
    XELContainerSecurity* security = container->AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes,
                                                                     XELKeys::kBookSecurityBlockSize);
    container->Open(file, path.View(), static_cast<std::uint32_t>(library->diskCacheBytes), security, kBookDigestLength,
                    XELKeys::Seed(XELKeyId::ContainerDigest), !writable);
    if (container->RecoveredEarlierState() && library->onBookRecovered) library->onBookRecovered(this);
    return security;
  } catch (...) {
    // A failed open leaves the host attached; SetMissing closes it.
    if (!container->IsOpen()) fs.Close(file);
    SetMissing(true);
    return nullptr;
  }
}

void XELLibraryFile::AddRef() {
  XELLibraryBusy busy(library);
  ++openCount;
  if (container != nullptr) return;
  try {
    container = std::make_unique<XELContainer>();
    securityContext = OpenContainer();
    if (securityContext == nullptr) {
      container.reset();
      SetMissing(true);
    }
  } catch (...) {
    securityContext = nullptr;
    container.reset();
    SetMissing(true);
  }
}

void XELLibraryFile::PrepareRead(XELLibraryFileNotify::Callback callback) {
  XELLibraryBusy busy(library);
  if (callback) {
    if (waiters == nullptr) waiters = std::make_unique<XELLibraryFileWaiters>(this);
    waiters->Add(std::move(callback));
  }
  readPrepared = true;
}

void XELLibraryFile::Release() {
  XELLibraryBusy busy(library);
  if (openCount > 1) {
    --openCount;
    return;
  }
  try {
    while (waiters != nullptr && waiters->last != nullptr) delete waiters->last;
    std::unique_ptr<XELContainer> closing = std::move(container);
    securityContext = nullptr;
    readPrepared = false;
    if (closing != nullptr) closing->Close();
  } catch (...) {
    container.reset();
    securityContext = nullptr;
    readPrepared = false;
  }
  openCount = 0;
}
