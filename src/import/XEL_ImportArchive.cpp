// The archive dispatch and the walks of the five archive kinds. A listing
// pass fills the member list, the chooser may let the user pick members, and
// an extraction pass takes the chosen members one at a time into a fresh
// private folder of the archive (base names only, never over an existing
// file), imports each by type and deletes it; sizes are checked against the
// caps before anything is extracted.
#include <stdlib.h>

#include <string>
#include <type_traits>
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
#include "xel_rar.h"

namespace {

// XELRar in the shape of the other readers: its Open takes the names switch
// first.
struct RarWalk {
  XELRar& rar;
  bool Open(const XELWideString& path, const XELWideString& folder) { return rar.Open(true, path, folder); }
  XELWideString GetEntry(std::int64_t& size) { return rar.GetEntry(size); }
  void SkipEntry() { rar.SkipEntry(); }
  XELWideString ExtractEntry() { return rar.ExtractEntry(); }
  void Close() { rar.Close(); }
  XELArchiveError LastError() const { return rar.LastError(); }
};

}  // namespace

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

void XELImportPipeline::ImportRarArchive(const XELWideString& path, const XELWideString& member,
                                         const XELWideString& sourceName) {
  XELRar rar;
  // The RAR library reports through callbacks. An encrypted member, which
  // libarchive cannot decrypt (so no password is asked for), and a member
  // whose read was stopped are logged by the walk: a message box would only
  // repeat the log line.
  rar.OnError = [this, &rar](const XELWideString& file, const XELWideString& message) {
    const XELArchiveError why = rar.LastError();
    if (why != XELArchiveError::Encrypted && why != XELArchiveError::Stopped && Hooks.reportArchiveError)
      Hooks.reportArchiveError(file, message);
  };
  // The window stays alive while the reading child works, and Cancel ends
  // the member being read.
  rar.StopCheck = [this] {
    if (Hooks.processMessages) Hooks.processMessages();
    return Hooks.cancelRequested && Hooks.cancelRequested();
  };
  // A volume the user refused once is not asked for again in the next pass
  // over the same set.
  bool volumeRefused = false;
  rar.OnChangeVolume = [this, &volumeRefused](const XELWideString& volume) {
    std::string next = !volumeRefused && Hooks.askNextVolume ? Hooks.askNextVolume(volume) : std::string();
    if (next.empty()) volumeRefused = true;
    return next;
  };
  // Both passes use the UTF-16 names. A second pass through the 8-bit entry
  // points would write the same UTF-8 file names on this system, and a
  // failed member no longer ends the walk, so there is nothing to retry.
  RarWalk walk{rar};
  WalkArchive(walk, path, member, sourceName);
}

template <class Reader>
void XELImportPipeline::LogEarlyEnd(Reader& reader, const XELWideString& sourceName) {
  // A walk that stopped before the archive's end leaves members unlisted:
  // the log says so, and why when the reason is a known limit.
  switch (reader.LastError()) {
    case XELArchiveError::None:
    case XELArchiveError::EndOfArchive:
      return;
    case XELArchiveError::UnsupportedHeaderLevel:
      if constexpr (std::is_same_v<Reader, XELLZH>) {
        std::u16string text = Log.Text("ErrLzhLevel");
        const std::size_t at = text.find(u"%d");
        const std::string level = std::to_string(reader.HeaderLevel());
        if (at != std::u16string::npos) text.replace(at, 2, std::u16string(level.begin(), level.end()));
        Log.LogLine(XELWideString(text + std::u16string(sourceName.View())), true);
        return;
      }
      break;
    case XELArchiveError::MissingVolume:
      Log.LogKey("ErrVolume", sourceName);
      return;
    case XELArchiveError::Stopped:
      Log.LogKey("ErrReadStopped", sourceName);
      return;
    default:
      break;
  }
  Log.LogKey("ErrArchiveEnd", sourceName);
}

template <class Reader>
void XELImportPipeline::WalkArchive(Reader& reader, const XELWideString& path, const XELWideString& member,
                                    const XELWideString& sourceName) {
  // The list the chooser shows (names in the ANSI code page) and, by the
  // same position, the names as the reader gave them: choosing by member
  // name and naming the books must not lose what ANSI cannot hold.
  XELArchive& list = *Members;
  list.Clear();
  std::vector<XELWideString> names;
  const std::u16string wanted = XELUpperCaseW(std::u16string(member.View()));
  if (reader.Open(path, {})) {
    for (;;) {
      std::int64_t size = 0;
      XELWideString name = reader.GetEntry(size);
      if (name.IsEmpty()) break;
      XELArchiveFile& record = list.Append();
      record.Name = XELWideString::ToAnsiString(name);
      record.Size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(size));
      record.Extract = member.IsEmpty() || XELUpperCaseW(std::u16string(name.View())) == wanted ? 1 : 0;
      names.push_back(std::move(name));
      reader.SkipEntry();
    }
    LogEarlyEnd(reader, sourceName);
    reader.Close();
  }
  if (names.empty()) return;
  if (member.IsEmpty() && names.size() > 1 && Hooks.chooseMembers && !Hooks.chooseMembers(list, names)) return;

  const XELWideString folder = MakeExtractionFolder();
  if (folder.IsEmpty() || !reader.Open(path, folder)) {
    Log.LogKey("ErrFile3", sourceName);
    return;
  }
  std::int64_t extracted = 0;
  // Files that stay for a later job (nested archives): a later member of
  // the same base name must neither overwrite them nor be taken for them.
  std::unordered_set<std::u16string> kept;
  // Encrypted members are named in one line for the archive.
  std::u16string encrypted;
  // The entries of this opening pair with the records by position: both
  // walks read the same archive from its start.
  std::size_t position = 0;
  for (XELArchiveFile* record = list.first; record != nullptr && position < names.size();
       record = record->next, ++position) {
    std::int64_t size = 0;
    if (reader.GetEntry(size).IsEmpty()) break;
    const XELWideString fileName = XELArchiveMemberFileName(names[position]);
    if (record->Extract == 0 || fileName.IsEmpty()) {
      reader.SkipEntry();
      continue;
    }
    const XELWideString display(std::u16string(sourceName.View()) + u" | " + std::u16string(fileName.View()));
    const XELWideString target = XELArchiveOutputPath(folder, names[position]);
    if (!XELImportSizeAccepted(size) || size > XELImportMaxMemberSize() || extracted + size > kMaxArchiveBytes ||
        XELFileExists(target)) {
      reader.SkipEntry();
      Log.LogKey("ErrMember", display);
      continue;
    }
    extracted += size;
    const XELWideString written = reader.ExtractEntry();
    if (written.IsEmpty() || !XELFileExists(written) || kept.count(std::u16string(written.View())) != 0) {
      const XELArchiveError why = reader.LastError();
      if (why == XELArchiveError::Encrypted) {
        encrypted += (encrypted.empty() ? u"" : u", ") + std::u16string(fileName.View());
        continue;
      }
      Log.LogKey(why == XELArchiveError::MissingVolume ? "ErrVolume"
                 : why == XELArchiveError::Stopped     ? "ErrReadStopped"
                                                       : "ErrMember",
                 display);
      // Cancel stops the member being read and the rest of the archive.
      if (why == XELArchiveError::Stopped && Hooks.cancelRequested && Hooks.cancelRequested()) break;
      continue;
    }
    if (!XELImportMemberFits(written)) {
      XELSetFileAttributes(written, 0);
      XELDeleteFile(written);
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
  if (!encrypted.empty())
    Log.LogKey("ErrEncrypted", XELWideString(std::u16string(sourceName.View()) + u" | " + encrypted));
  // Nothing waits in the folder: it goes now; otherwise at the end of the run.
  if (kept.empty()) {
    const std::string f = win::Utf16ToUtf8(folder.View());
    win::RemoveTree(f.substr(0, f.size() - 1));
    std::erase(extractionFolders_, f.substr(0, f.size() - 1));
  }
}
