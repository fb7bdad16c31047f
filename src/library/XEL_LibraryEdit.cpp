// Every change of a book file after its import goes through one protocol:
// BeginUpdate, the caller's stream writes, SavePubInfo, EndUpdate. With full
// transactions the edit runs on a working copy (".ql~") that replaces the
// book file only when the edit is complete, by an atomic rename over it: the
// book file is never deleted first, so at every moment one complete book
// lies at its path. A failure marks the book missing and keeps the working
// copy on disk; nothing here throws.
#include <string_view>

#include "XELChars.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "win_text.h"

namespace {

std::string Utf8(const XELWideString& path) {
  return win::Utf16ToUtf8(path.View());
}

bool SameNoCase(const XELWideString& a, const XELWideString& b) {
  return XELCompareNoCase(a.CStr(), a.Length(), b.CStr(), b.Length()) == 0;
}

// True when the file starts like a book container.
bool LooksLikeBook(const XELWideString& path) {
  win::FileHandle file = XELFileOpen(path, false);
  if (file == win::INVALID_HANDLE_VALUE) return false;
  char head[kBookSignature.size()] = {};
  win::FileSystem& fs = win::Files();
  bool ok = fs.Read(file, head, sizeof head) == static_cast<std::int64_t>(sizeof head) &&
            std::string_view(head, sizeof head) == kBookSignature;
  fs.Close(file);
  return ok;
}

// A name beside `path` that nothing uses yet: path + suffix + 1, 2, ...
XELWideString UnusedName(const XELWideString& path, std::u16string_view suffix) {
  for (int n = 1;; ++n) {
    std::u16string candidate(path.View());
    candidate += suffix;
    for (char c : std::to_string(n)) candidate += static_cast<char16_t>(c);
    XELWideString name(candidate);
    if (XELGetFileAttributes(name) == -1) return name;
  }
}

// Syncs the folder of a path after a rename; a crash before the folder
// reaches the disk leaves the old or the new name, each a complete book.
void SyncFolderOf(const XELWideString& path) {
  XELWideString folder = XELExtractFilePath(path);
  win::Files().SyncFolder(folder.IsEmpty() ? std::string(".") : Utf8(folder));
}

}  // namespace

XELWideString XELLibraryFile::WorkingCopyPathOf(const XELWideString& bookPath) {
  return XELChangeFileExt(bookPath, XELWideString(u".ql~"));
}

bool XELLibraryFile::IsWritable() const {
  if (collection != nullptr && collection->kind == XELLibraryCollection::kOutsideIndex) return false;
  if (collection != nullptr && collection->kind != XELLibraryCollection::kMain) return true;
  const XELWideString& folder = library->booksFolder;
  if (folder.IsEmpty()) return true;
  std::u16string prefix(folder.View());
  if (prefix.back() != u'/') prefix += u'/';
  std::u16string_view own = path.View();
  if (own.size() <= prefix.size() || own.substr(0, prefix.size()) != prefix) return false;
  // No step out of the folder on the way down.
  std::u16string_view rest = own.substr(prefix.size());
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find(u'/', start);
    if (end == std::u16string_view::npos) end = rest.size();
    std::u16string_view part = rest.substr(start, end - start);
    if (part.empty() || part == u"." || part == u"..") return false;
    start = end + 1;
  }
  return true;
}

bool XELLibraryFile::RecoverWorkingCopy(const XELWideString& bookPath) {
  if (XELFileExists(bookPath)) return true;
  XELWideString copy = WorkingCopyPathOf(bookPath);
  if (!XELFileExists(copy) || !LooksLikeBook(copy)) return false;
  // The edit that made it was interrupted after the book file had gone:
  // the working copy is the newest complete book.
  if (!win::Files().Rename(Utf8(copy), Utf8(bookPath), false)) return false;
  SyncFolderOf(bookPath);
  return true;
}

void XELLibraryFile::BeginUpdate(bool prepareRead) {
  if (missing || (collection != nullptr && collection->kind == XELLibraryCollection::kOutsideIndex)) return;
  XELLibraryBusy busy(library);
  workingCopy = false;
  workingCopyPath.Clear();
  savedInEdit_ = false;
  ownPath_ = path;
  try {
    openForEdit_ = true;
    AddRef();
    openForEdit_ = false;
    if (prepareRead) PrepareRead({});
    // A book of another folder, or a file the user made read-only, stays
    // open for reading: the caller's writes fail as container errors and
    // nothing reaches the file.
    if (missing || !IsWritable() || !MakeWritable()) return;
    workingCopy = library->TransactionsOption() == 0;
    if (!workingCopy) return;
    XELWideString copyPath = WorkingCopyPathOf(path);
    // A leftover working copy may hold the only record of an edit that
    // could not be committed: move it aside instead of overwriting it.
    if (XELGetFileAttributes(copyPath) != -1 && !XELMoveFile(copyPath, UnusedName(copyPath, u""))) {
      workingCopy = false;
      SetMissing(true);
      return;
    }
    workingCopyPath = copyPath;
    win::FileHandle copy = container->CopyHostTo(workingCopyPath.View());
    if (copy == win::INVALID_HANDLE_VALUE) {
      workingCopyPath.Clear();
      workingCopy = false;
      SetMissing(true);
      return;
    }
    win::FileHandle book = container->Host();
    container->SetHostName(copy, workingCopyPath.View());
    win::Files().Close(book);
  } catch (...) {
    openForEdit_ = false;
    SetMissing(true);
  }
}

bool XELLibraryFile::CommitWorkingCopy() {
  win::FileSystem& fs = win::Files();
  win::FileHandle copy = container->Host();
  if (copy == win::INVALID_HANDLE_VALUE || !fs.Sync(copy)) return false;
  std::string from = Utf8(workingCopyPath);
  bool moved;
  if (path == ownPath_) {
    moved = fs.Rename(from, Utf8(path), true);
  } else {
    // Renamed during the edit: the working copy takes the new name only
    // when nothing stands there, and replaces nothing but the book's own
    // file, which goes once the new one is in place.
    moved = fs.Rename(from, Utf8(path), false);
    if (moved) {
      SyncFolderOf(path);
      fs.Remove(Utf8(ownPath_));
    } else if (XELGetFileAttributes(path) != -1) {
      path = ownPath_;
      moved = fs.Rename(from, Utf8(path), true);
    }
  }
  if (!moved) return false;
  SyncFolderOf(path);
  // The open handle follows the file to its new name.
  container->SetHostName(copy, path.View());
  workingCopyPath.Clear();
  return true;
}

void XELLibraryFile::EndUpdate() {
  if (missing || (collection != nullptr && collection->kind == XELLibraryCollection::kOutsideIndex)) return;
  XELLibraryBusy busy(library);
  if (!IsWritable() || (container != nullptr && container->ReadOnly())) {
    Release();
    return;
  }
  try {
    if (container == nullptr) {
      SetMissing(true);
      return;
    }
    container->Flush();
    if (workingCopy && !workingCopyPath.IsEmpty() && !CommitWorkingCopy()) {
      // The book file is the version from before the edit; the record
      // still differs from it, and the working copy stays for recovery.
      if (savedInEdit_) modified = true;
      SetMissing(true);
      return;
    }
    RefreshFileInfo();
    Release();
  } catch (...) {
    if (savedInEdit_ && workingCopy) modified = true;
    SetMissing(true);
  }
}

void XELLibraryFile::SavePubInfo() {
  if (missing || !modified || collection == nullptr || collection->kind != XELLibraryCollection::kMain || !IsWritable())
    return;
  // A protected file keeps the record as modified for a later save.
  if (container != nullptr && container->ReadOnly()) return;
  if (container == nullptr || securityContext == nullptr) {
    SetMissing(true);
    return;
  }
  XELLibraryBusy busy(library);
  try {
    XELOpt record;
    ToPubInfo(record, true);
    XELContainerOpenedFile* stream = container->CreateFile(kStreamPubInfo, kBookRootFolder, 9, securityContext);
    XELOpt::WriteToContainer(record, *stream, 0);
    container->CloseFile(stream);
    container->Flush();
    // Only a record that reached the file counts as saved.
    modified = false;
    savedInEdit_ = true;
  } catch (...) {
    SetMissing(true);
  }
}

void XELLibraryFile::RefreshFileInfo() {
  std::uint32_t sizeLow = 0, sizeHigh = 0, createdLow = 0, createdHigh = 0, writtenLow = 0, writtenHigh = 0;
  if (XELGetFileInfo(path, sizeLow, sizeHigh, createdLow, createdHigh, writtenLow, writtenHigh) == 0) {
    bookSizeText = "-1";
    return;
  }
  fileSize = static_cast<std::uint64_t>(sizeHigh) << 32 | sizeLow;
  createdTime = static_cast<std::uint64_t>(createdHigh) << 32 | createdLow;
  writtenTime = static_cast<std::uint64_t>(writtenHigh) << 32 | writtenLow;
  bookSizeText = std::to_string(fileSize);
}

void XELLibraryFile::SetMissing(bool value) {
  if (missing == value) return;
  missing = value;
  if (value) {
    if (container != nullptr) {
      win::FileHandle host = container->Host();
      if (host != win::INVALID_HANDLE_VALUE) win::Files().Close(host);
      container->SetHostName(win::INVALID_HANDLE_VALUE, u"");
      openCount = 1;
      Release();
    }
    RemoveFromCategoryTree();
    RemoveFromAuthorTree();
  } else {
    AddToCategoryTree();
    AddToAuthorTree();
    BuildPreviewLines();
  }
}

void XELLibraryFile::RenameFile(XELWideString newPath) {
  if (missing || newPath == path || collection == nullptr || collection->kind != XELLibraryCollection::kMain ||
      !IsWritable())
    return;
  if (workingCopy && !workingCopyPath.IsEmpty()) {
    // EndUpdate puts the working copy under the new name.
    path = std::move(newPath);
    return;
  }
  XELLibraryBusy busy(library);
  XELWideString folder = XELExtractFilePath(newPath);
  if (!folder.IsEmpty()) XELForceDirectories(folder);
  bool moved;
  if (!SameNoCase(path, newPath)) {
    moved = XELMoveFile(path, newPath);
  } else {
    // Only the letter case changes: through a name of its own, so that no
    // working copy or other file is touched on the way.
    XELWideString step = UnusedName(path, u".ren~");
    moved = XELMoveFile(path, step);
    if (moved && !XELMoveFile(step, newPath)) {
      XELMoveFile(step, path);
      moved = false;
    }
  }
  if (!moved) {
    SetMissing(true);
    return;
  }
  SyncFolderOf(newPath);
  path = std::move(newPath);
  // An open handle stays valid across a rename; only the name changes.
  if (container != nullptr && container->IsOpen()) container->SetHostName(container->Host(), path.View());
}
