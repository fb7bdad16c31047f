// Collection databases as another installation or an exported index leaves
// them: whatever a folder's Global.cfg holds, the reader returns a tree
// (GlobalOld.cfg, here always good, when Global.cfg cannot be read), never
// throws and never writes; the records it gives connect as an index
// collection and disconnect again without leaving a book behind.
//
// The first byte chooses how the rest becomes Global.cfg: 0 as it is, 1 with
// a digest under the current key appended (the compact tree reader), 2 with
// one under the older key (the legacy reader). Seeds in
// corpus/collection_db/ were written by corpus/collection_db.sh.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "XELKeys.h"
#include "XEL_CollectionDatabase.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "fuzz_opt_roundtrip.h"
#include "platform/win/win_text.h"

namespace {

std::vector<std::uint8_t> Bytes(XELOpt& tree) {
  std::vector<std::uint8_t> b;
  tree.Write(optfuzz::Append, &b);
  return b;
}

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/fuzz-collection-db-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern) + "/";
  }();
  return folder;
}

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static XELCrypt keepCurrent = XELKeys::Crypt(XELKeyId::ConfigCurrent);
  static XELCrypt keepLegacy = XELKeys::Crypt(XELKeyId::ConfigLegacy);
  static std::vector<std::uint8_t> oldBytes;
  if (oldBytes.empty()) {
    XELOpt old;
    old.FindOrAdd(kCollectionRecordList)->SetText(0, XELWideString(u"old.qlb"));
    oldBytes = Bytes(old);
    XELWriteCollectionDatabase(W(Folder() + "GlobalOld.cfg"), old);
  }
  const std::string cfg = Folder() + "Global.cfg";
  std::ofstream(cfg, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  if (data[0] == 1 || data[0] == 2) {
    XELFile f;
    f.Open(XELFileOpen(W(cfg), true), 12, 2);
    XELCrypt crypt = XELKeys::Crypt(data[0] == 1 ? XELKeyId::ConfigCurrent : XELKeyId::ConfigLegacy);
    f.WriteChecksumWith(16, crypt, 1, 0, static_cast<std::int64_t>(size - 1));
    f.Close();
  }
  const std::vector<std::uint8_t> before = FileBytes(cfg);

  std::unique_ptr<XELOpt> tree = XELLoadCollectionDatabase(true, W(Folder()));
  if (tree == nullptr) std::abort();
  if (FileBytes(cfg) != before) std::abort();  // read only
  XELOpt alone;
  const XELCollectionForm form = XELReadCollectionDatabaseFile(W(cfg), alone);
  if (form == XELCollectionForm::None && Bytes(*tree) != oldBytes) std::abort();
  if (form != XELCollectionForm::None && Bytes(*tree) != Bytes(alone)) std::abort();

  // Its records as an index collection, then gone again.
  XELLibrary library;
  auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kOutsideIndex, XELWideString(u"F"));
  const std::int32_t made = library.ScanBooksFolder(XELWideString(), *tree, collection, {});
  if (made != library.bookCount) std::abort();
  delete collection;
  if (library.bookCount != 0 || library.firstBook != nullptr) std::abort();
  return 0;
}
