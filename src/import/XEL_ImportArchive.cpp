// The archive dispatch and the ZIP walk. Members are extracted one at a time
// into a fresh private folder of the archive (base names only, never over an
// existing file), imported by type and deleted; sizes are checked against the
// caps before anything is extracted.
#include <stdlib.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "XELStringUtils.h"
#include "XEL_FilesSystem.h"
#include "XEL_ImportDispatch.h"
#include "XEL_ZIP.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"
#include "xel_arj.h"
#include "xel_ha.h"
#include "xel_lzh.h"

void XELImportPipeline::ImportArchive(const XELWideString& path, const XELWideString& member,
                                      const XELWideString& sourceName) {
  static const char16_t* const kArchives[] = {u".ZIP", u".RAR", u".ARJ", u".LZH", u".HA"};
  const std::u16string ext = XELImportUpperExt(path);
  for (std::size_t i = 0; i < std::size(kArchives); ++i) {
    if (ext != kArchives[i]) continue;
    if (Walkers[i])
      Walkers[i](*this, path, member, sourceName);
    else
      Log.LogKey("ErrFormat", sourceName);
    return;
  }
  ImportFileByType(path, sourceName);
}

XELWideString XELImportPipeline::MakeExtractionFolder() {
  std::string base = win::Utf16ToUtf8(TempFolder.View());
  if (base.empty()) base = "/tmp/";
  if (base.back() != '/') base.push_back('/');
  std::string pattern = base + "archive-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  extractionFolders_.push_back(pattern);
  return XELWideString(win::Utf8ToUtf16(pattern + "/"));
}

void XELImportPipeline::RemoveExtractionFolders() {
  for (const std::string& folder : extractionFolders_) win::RemoveTree(folder);
  extractionFolders_.clear();
}

void XELImportPipeline::ImportZipArchive(const XELWideString& path, const XELWideString& member,
                                         const XELWideString& sourceName) {
  XELZIP zip;
  WalkArchive(zip, path, member, sourceName);
}

void XELImportPipeline::ImportSequentialArchive(std::size_t kind, const XELWideString& path,
                                                const XELWideString& member, const XELWideString& sourceName) {
  if (kind == 2) {
    XELArj arj;
    WalkArchive(arj, path, member, sourceName);
  } else if (kind == 3) {
    XELLZH lzh;
    WalkArchive(lzh, path, member, sourceName);
  } else if (kind == 4) {
    XEL_HA ha;
    WalkArchive(ha, path, member, sourceName);
  }
}

template <class Reader>
void XELImportPipeline::WalkArchive(Reader& reader, const XELWideString& path, const XELWideString& member,
                                    const XELWideString& sourceName) {
  struct Entry {
    XELWideString name;
    bool extract;
  };
  std::vector<Entry> list;
  const std::u16string wanted = XELUpperCaseW(std::u16string(member.View()));
  if (reader.Open(path, {})) {
    for (;;) {
      std::int64_t size = 0;
      XELWideString name = reader.GetEntry(size);
      if (name.IsEmpty()) break;
      const bool extract = member.IsEmpty() || XELUpperCaseW(std::u16string(name.View())) == wanted;
      list.push_back({std::move(name), extract});
      reader.SkipEntry();
    }
    reader.Close();
  }
  if (list.empty()) return;

  const XELWideString folder = MakeExtractionFolder();
  if (folder.IsEmpty() || !reader.Open(path, folder)) {
    Log.LogKey("ErrFile3", sourceName);
    return;
  }
  std::int64_t extracted = 0;
  // Files that stay for a later job (nested archives): a later member of
  // the same base name must not be taken for them.
  std::unordered_set<std::u16string> kept;
  for (const Entry& entry : list) {
    std::int64_t size = 0;
    if (reader.GetEntry(size).IsEmpty()) break;
    const XELWideString fileName = XELArchiveMemberFileName(entry.name);
    if (!entry.extract || fileName.IsEmpty()) {
      reader.SkipEntry();
      continue;
    }
    const XELWideString display(std::u16string(sourceName.View()) + u" | " + std::u16string(fileName.View()));
    if (!XELImportSizeAccepted(size) || extracted + size > kMaxArchiveBytes) {
      reader.SkipEntry();
      Log.LogKey("ErrMember", display);
      continue;
    }
    extracted += size;
    const XELWideString written = reader.ExtractEntry();
    if (written.IsEmpty() || !XELFileExists(written) || kept.count(std::u16string(written.View())) != 0) {
      Log.LogKey("ErrMember", display);
      continue;
    }
    if (ImportFileByType(written, display)) {
      XELSetFileAttributes(written, 0);
      XELDeleteFile(written);
    } else {
      kept.insert(std::u16string(written.View()));
    }
  }
  reader.Close();
  // Nothing waits in the folder: it goes now; otherwise at the end of the run.
  if (kept.empty()) {
    const std::string f = win::Utf16ToUtf8(folder.View());
    win::RemoveTree(f.substr(0, f.size() - 1));
    std::erase(extractionFolders_, f.substr(0, f.size() - 1));
  }
}
