// The loader of Global.cfg: whatever lies in the books folder, the start
// never fails and never ends; it loads Global.cfg or falls back to
// GlobalOld.cfg (here always a good one). What loads is taken over as the
// start does, and a save of it loads back the same.
//
// The first byte chooses how the rest becomes Global.cfg: 0 as it is, 1 with
// a digest under the current key appended (so the tree reader is reached),
// 2 with one under the legacy key (the conversion). Seeds in
// corpus/global_cfg/ were written by fuzz/corpus/global_cfg.sh.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "XELKeys.h"
#include "XEL_Config.h"
#include "XEL_DefaultSettings.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "XEL_Keyboard.h"
#include "XEL_Options.h"
#include "platform/win/win_file_fault.h"
#include "platform/win/win_text.h"

namespace {

int Append(void* context, const void* bytes, std::uint32_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count);
  return 0;
}

std::vector<std::uint8_t> Bytes(XELOpt& tree) {
  std::vector<std::uint8_t> b;
  tree.Write(Append, &b);
  return b;
}

std::string NewFolder() {
  char pattern[] = "/tmp/fuzz-global-cfg-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  return std::string(pattern) + "/";
}

// Where the input lies beside a good GlobalOld.cfg, and where it is saved.
const std::string& Folder() {
  static const std::string folder = NewFolder();
  return folder;
}
const std::string& SaveFolder() {
  static const std::string folder = NewFolder();
  return folder;
}

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Syncs only cost time here; the key tables stay built between runs.
  static win::FaultyFileSystem noSyncs;
  static win::ScopedFileSystem use(noSyncs);
  noSyncs.SkipSyncs(true);
  static XELCrypt keepCurrent = XELKeys::Crypt(XELKeyId::ConfigCurrent);
  static XELCrypt keepLegacy = XELKeys::Crypt(XELKeyId::ConfigLegacy);
  static std::vector<std::uint8_t> oldBytes;
  if (oldBytes.empty()) {
    XELOpt old;
    old.SetInt(517, 19);
    oldBytes = Bytes(old);
    XELWriteConfigFile(W(Folder() + "GlobalOld.cfg"), old);
  }
  const XELWideString folder = W(Folder());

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

  XELOpt tree;
  const XELConfigSource source = XELLoadGlobalConfig(folder, tree);
  if (source == XELConfigSource::None) std::abort();  // GlobalOld.cfg is good
  if (source == XELConfigSource::Old && Bytes(tree) != oldBytes) std::abort();

  // Taken over as the start does.
  XELDefaultSettings defaults;
  defaults.LoadFromConfig(tree);
  XELReaderShortCutTable reader = ReaderShortCutsDefault;
  XELLibraryShortCutTable library = LibraryShortCutsDefault;
  XELLoadShortCuts(tree.Find(kXELConfigShortCuts), reader, library);
  XELReadStartWindowValues(tree, 1024, 768);

  // Saved and loaded again, the same tree.
  XELSaveGlobalConfig(W(SaveFolder()), tree);
  XELOpt back;
  if (XELLoadGlobalConfig(W(SaveFolder()), back) != XELConfigSource::Current || Bytes(back) != Bytes(tree))
    std::abort();
  return 0;
}
