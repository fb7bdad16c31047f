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

namespace {

constexpr std::uint32_t kBookDigestLength = 8;

}  // namespace

XELContainerSecurity* XELLibraryFile::OpenContainer() {
  // A book outside the books folder belongs to someone else's library:
  // we read it, but never write into it.
  bool writable = IsWritable();
  // An edit interrupted between the old program's delete and move leaves
  // only the working copy: it is the book.
  if (writable) RecoverWorkingCopy(path);
  win::FileHandle file = XELFileOpen(path, writable);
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
  if (callback) waiters.Add(std::move(callback));
  readPrepared = true;
}

void XELLibraryFile::Release() {
  XELLibraryBusy busy(library);
  if (openCount > 1) {
    --openCount;
    return;
  }
  try {
    while (waiters.last != nullptr) delete waiters.last;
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
