#include "XEL_CollectionDatabase.h"

#include <algorithm>

#include "XELKeys.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryFile.h"
#include "XEL_Timing.h"
#include "platform/win/win_text.h"

namespace {

constexpr std::int32_t kDigestLength = 16;
constexpr std::int32_t kDigestRounds = 1;
// Three cache blocks of 4 MiB, as the configuration file uses; a small file
// gets smaller blocks (each block is cleared when it is taken).
constexpr int kBlockBits = 22;
constexpr int kBlockCount = 3;

bool DigestMatches(XELFile& file, XELKeyId key, std::int64_t end) {
  XELCrypt crypt = XELKeys::Crypt(key);
  return !file.VerifyChecksumWith(kDigestLength, crypt, kDigestRounds, 0, end);
}

int BlockBitsFor(std::int64_t size) {
  int bits = 16;
  while (bits < kBlockBits && (std::int64_t{1} << bits) < size) ++bits;
  return bits;
}

std::string Utf8(const XELWideString& path) {
  return win::Utf16ToUtf8(path.View());
}

}  // namespace

XELCollectionForm XELReadCollectionDatabaseFile(const XELWideString& path, XELOpt& tree) {
  tree.ClearChildren();
  if (path.IsEmpty() || !XELFileExists(path)) return XELCollectionForm::None;
  win::FileHandle h = XELFileOpen(path, false);
  if (h == win::INVALID_HANDLE_VALUE) return XELCollectionForm::None;
  try {
    XELFile file;
    file.Open(h, BlockBitsFor(XELGetFileSize(path)), kBlockCount);
    const std::int64_t size = file.FileSize();
    if (size <= kDigestLength) return XELCollectionForm::None;
    const std::int64_t end = size - kDigestLength;
    XELCollectionForm form = XELCollectionForm::None;
    if (DigestMatches(file, XELKeyId::ConfigCurrent, end))
      form = XELCollectionForm::Compact;
    else if (DigestMatches(file, XELKeyId::ConfigLegacy, end))
      form = XELCollectionForm::Legacy;
    if (form == XELCollectionForm::None) return form;
    // The tree is read from one copy of the bytes, as the configuration
    // loader reads it (the blocks are in the cache after the digest); the
    // copy goes before the records are used.
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(end));
    for (std::int64_t done = 0; done < end;) {
      const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(end - done, std::int64_t{1} << 30));
      file.Read(bytes.get() + done, n, done);
      done += n;
    }
    file.Close();
    if (form == XELCollectionForm::Compact)
      XELOpt::ReadFromMemory(tree, bytes.get(), static_cast<std::uint64_t>(end));
    else
      XELOpt::ReadLegacyFromMemory(tree, bytes.get(), static_cast<std::uint64_t>(end));
    return form;
  } catch (const std::exception&) {
    // Damaged under a valid digest (a length past the end, nesting too
    // deep) or unreadable: the next candidate is tried.
    tree.ClearChildren();
    return XELCollectionForm::None;
  }
}

std::unique_ptr<XELOpt> XELLoadCollectionDatabase(bool isFolder, const XELWideString& path) {
  auto tree = std::make_unique<XELOpt>();
  if (isFolder) {
    const std::u16string folder = XELIncludeTrailingBackslashW(std::u16string(path.View()));
    for (const char16_t* name : {u"Global.cfg", u"GlobalOld.cfg"})
      if (XELReadCollectionDatabaseFile(XELWideString(folder + name), *tree) != XELCollectionForm::None) break;
  } else {
    XELReadCollectionDatabaseFile(path, *tree);
  }
  return tree;
}

XELCollectionDatabaseWriter::XELCollectionDatabaseWriter() {
  records_ = root_.FindOrAdd(kCollectionRecordList);
}

XELOpt& XELCollectionDatabaseWriter::Add(XELLibraryFile& book, const XELWideString& key) {
  XELOpt* record = records_->SetText(next_++, key.IsEmpty() ? XELExtractFileName(book.path) : key);
  book.ToPubInfo(*record, true);
  return *record;
}

void XELCollectionDatabaseWriter::Write(const XELWideString& path) {
  XELWriteCollectionDatabase(path, root_);
}

void XELWriteCollectionDatabase(const XELWideString& path, XELOpt& tree) {
  // A name of our own beside the target: same folder, so the rename is
  // atomic, and never one of the user's files.
  const XELWideString temporary(std::u16string(path.View()) + u".tmp~");
  auto fail = [&](const char* what, int line) {
    XELDeleteFile(temporary);
    throw XELCollectionDatabaseError(what, line);
  };
  win::FileHandle h = XELFileCreate(temporary);
  if (h == win::INVALID_HANDLE_VALUE) throw XELCollectionDatabaseError("the database cannot be created", __LINE__);
  try {
    XELFile file;
    file.Open(h, kBlockBits, kBlockCount);
    const std::uint64_t end = XELOpt::WriteToFile(tree, file, 0);
    XELCrypt crypt = XELKeys::Crypt(XELKeyId::ConfigCurrent);
    file.WriteChecksumWith(kDigestLength, crypt, kDigestRounds, 0, static_cast<std::int64_t>(end));
    file.Close();  // writes back, syncs and closes; throws on failure
  } catch (const XELCollectionDatabaseError&) {
    throw;
  } catch (const std::exception&) {
    fail("the database cannot be written", __LINE__);
  }
  if (!win::Files().Rename(Utf8(temporary), Utf8(path), true)) fail("the database cannot be renamed", __LINE__);
  const std::u16string folder = XELExtractFilePathW(std::u16string(path.View()));
  if (!win::Files().SyncFolder(win::Utf16ToUtf8(folder.empty() ? std::u16string(u".") : folder)))
    throw XELCollectionDatabaseError("the folder of the database cannot be synced", __LINE__);
}
