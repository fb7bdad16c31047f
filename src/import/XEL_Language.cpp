#include "XEL_Language.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "XELChars.h"
#include "XELCrypt.h"
#include "XELKeys.h"
#include "XEL_BookWrite.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_FilesWalk.h"
#include "XEL_Options.h"
#include "win_file.h"
#include "win_text.h"

namespace {

// The module key table, wiped and freed on every way out.
class LanguageKeyTable {
 public:
  LanguageKeyTable() : block_(new std::uint8_t[XELCrypt::kTableBytes]) { XELKeys::MakeLanguageKeyTable(block_.get()); }
  ~LanguageKeyTable() { explicit_bzero(block_.get(), XELCrypt::kTableBytes); }
  LanguageKeyTable(const LanguageKeyTable&) = delete;
  LanguageKeyTable& operator=(const LanguageKeyTable&) = delete;
  const std::uint8_t* Data() const { return block_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> block_;
};

// The module security; the key table it is made from is wiped at once.
XELContainerSecurity* ModuleSecurity(XELContainer& container) {
  LanguageKeyTable table;
  return container.AddSecurityFromTable(table.Data(), XELCrypt::kTableBytes, XELKeys::kLanguageSecurityBlockSize);
}

// The keys of a run of module reads, made once for the run instead of once a
// module: the key table, and the transforms made from it and from the
// container digest's seed. Holding the transforms keeps their pair tables in
// XELCrypt's shared cache, so every module's container finds them instead
// of building them again; all of it is wiped when the run ends.
class ModuleKeys {
 public:
  ModuleKeys() {
    security_.SetSeedArrayBytes(table_.Data(), XELCrypt::kTableBytes);
    digest_.SetSeed(XELKeys::Seed(XELKeyId::ContainerDigest));
  }
  const std::uint8_t* Table() const { return table_.Data(); }

 private:
  LanguageKeyTable table_;
  XELCrypt security_;
  XELCrypt digest_;
};

constexpr std::uint32_t kModuleCache = 16u << 20;
// Modules are written with their streams stored as they are: every import
// (and the start's warm-up of a book on the command line) reads all of
// them, and decoding the 34 delivered ones coded at level 9 was most of
// that reading's processor time; stored, they take about 2 MB of disk
// against 0.4 MB.
constexpr std::uint8_t kModuleLevel = 0;

void ReadStream(XELContainer& container, XELContainerSecurity* security, std::u16string_view name,
                std::vector<std::uint8_t>& out) {
  const std::uint64_t size = container.FileSize(name, u"");
  if (size == ~std::uint64_t{0} || size > kMaxLanguageStream) throw XELContainerError(0);
  XELContainerOpenedFile* f = container.OpenFile(name, u"", security);
  if (!f) throw XELContainerError(0);
  out.assign(static_cast<std::size_t>(size), 0);
  if (size > 0) f->Read(out.data(), static_cast<std::int32_t>(size), 0);
  container.CloseFile(f);
}

int AppendBytes(void* context, const void* bytes, std::uint32_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  out->insert(out->end(), p, p + count);
  return static_cast<int>(count);
}

// After a failure: the container closes its host when it holds it; a
// failed open or create leaves the host attached to nobody.
void CloseAfterFailure(XELContainer& container, win::FileHandle host) {
  if (container.IsOpen()) {
    try {
      container.Close();
    } catch (...) {
    }
  } else {
    win::Files().Close(host);
  }
}

}  // namespace

namespace {

// Reads a module's streams, with the run's keys when there is a run.
int ReadModule(const XELWideString& path, std::vector<std::uint8_t>* info, std::vector<std::uint8_t>* dict,
               const ModuleKeys* keys) {
  win::FileHandle host = XELFileOpen(path, false);
  if (host == win::INVALID_HANDLE_VALUE) return kLangReadCannotOpen;
  win::FileSystem& fs = win::Files();
  char head[kLanguageSignature.size()];
  if (fs.Seek(host, 0, win::SeekOrigin::Begin) != 0 ||
      fs.Read(host, head, sizeof head) != static_cast<std::int64_t>(sizeof head)) {
    fs.Close(host);
    return kLangReadShort;
  }
  if (std::string_view(head, sizeof head) != kLanguageSignature) {
    fs.Close(host);
    return kLangReadNotModule;
  }
  XELContainer container;
  try {
    XELContainerSecurity* security =
        keys != nullptr
            ? container.AddSecurityFromTable(keys->Table(), XELCrypt::kTableBytes, XELKeys::kLanguageSecurityBlockSize)
            : ModuleSecurity(container);
    container.Open(host, path.View(), kModuleCache, security, kBookDigestLength,
                   XELKeys::Seed(XELKeyId::ContainerDigest), true);
    if (info) ReadStream(container, security, kLanguageStreamInfo, *info);
    if (dict) ReadStream(container, security, kLanguageStreamDict, *dict);
    container.Close();
  } catch (...) {
    CloseAfterFailure(container, host);
    return kLangReadCorrupted;
  }
  return kLangReadOk;
}

// What reading one module gave.
struct ReadModuleResult {
  int result = kLangReadOk;
  std::vector<std::uint8_t> info, dict;
};

// The steps after a read: its log line on failure, else its blocks into the detector.
XELSpellCheckDict* LoadReadModule(XELSpellCheck& detector, const XELWideString& path, const ReadModuleResult& read,
                                  const XELLanguageLog& log) {
  if (read.result != kLangReadOk) {
    static const char* const keys[] = {"ErrLang4", "ErrLang1", "ErrLang2", "ErrLang3", "ErrLang4"};
    if (log) log(keys[read.result >= 1 && read.result <= 3 ? read.result : 0], path, true);
    return nullptr;
  }
  return XELLoadLanguageModuleBlocks(detector, path, read.info, read.dict, log);
}

// Reads the modules side by side, each on its own container and file, on
// at most `readers` threads (0: the container's worker count; one thread
// reads them one after another), and hands each result to `take` on the
// calling thread in the order of the paths. A result is dropped once taken:
// the modules' raw blocks are not all held while the detector is built from
// them.
void ReadModules(const std::vector<XELWideString>& paths, std::size_t readers,
                 const std::function<void(std::size_t, const ReadModuleResult&)>& take) {
  const std::size_t count = paths.size();
  if (count == 0) return;
  // Each reading thread decodes in coder memory of its own (see
  // XELThreadCoderMemory), this one too.
  const XELThreadCoderMemory coder;
  std::vector<ReadModuleResult> results(count);
  // Without memory for the run's keys each read makes its own, as alone.
  std::unique_ptr<const ModuleKeys> keys;
  try {
    keys = std::make_unique<const ModuleKeys>();
  } catch (const std::bad_alloc&) {
  }
  const auto readOne = [&](std::size_t i) {
    try {
      results[i].result = ReadModule(paths[i], &results[i].info, &results[i].dict, keys.get());
    } catch (...) {
      results[i] = ReadModuleResult{kLangReadCorrupted, {}, {}};
    }
  };
  const auto hand = [&](std::size_t i) {
    take(i, results[i]);
    results[i] = ReadModuleResult{};
  };
  const std::size_t threads = std::min<std::size_t>(readers != 0 ? readers : XELContainer::DefaultWorkers(), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      readOne(i);
      hand(i);
    }
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::condition_variable ready;
  std::vector<char> done(count, 0);
  const auto readClaimed = [&](std::size_t i) {
    readOne(i);
    {
      const std::lock_guard hold(lock);
      done[i] = 1;
    }
    ready.notify_all();
  };
  const auto work = [&] {
    const XELThreadCoderMemory coder;
    for (std::size_t i; (i = next.fetch_add(1)) < count;) readClaimed(i);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one read the rest.
  }
  // This thread takes the results in order and, while the next one is not
  // ready, reads a module no thread has claimed yet.
  std::exception_ptr failure;
  try {
    for (std::size_t k = 0; k < count; ++k) {
      for (;;) {
        {
          const std::lock_guard hold(lock);
          if (done[k] != 0) break;
        }
        if (const std::size_t i = next.fetch_add(1); i < count) {
          readClaimed(i);
          continue;
        }
        std::unique_lock hold(lock);
        ready.wait(hold, [&] { return done[k] != 0; });
        break;
      }
      hand(k);
    }
  } catch (...) {
    failure = std::current_exception();
    next.store(count);  // the helpers claim no more
  }
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

int XELReadLanguageModule(const XELWideString& path, std::vector<std::uint8_t>* info, std::vector<std::uint8_t>* dict) {
  return ReadModule(path, info, dict, nullptr);
}

const char* XELLanguageMessage(std::string_view key) {
  static const std::map<std::string_view, const char*> texts = {
      {"ErrLang1", "File open error - "},
      {"ErrLang2", "File read error - "},
      {"ErrLang3", "Not language module - "},
      {"ErrLang4", "Language module is corrupted - "},
      {"ErrLang5", "Attempt to add two language modules with the same ID - "},
      {"ErrLang6", "Loaded language module - "},
      {"ErrLang7", "WARNING: Please UPDATE language module - "},
  };
  auto it = texts.find(key);
  return it == texts.end() ? "" : it->second;
}

XELSpellCheckDict* XELLoadLanguageModule(XELSpellCheck& detector, const XELWideString& path,
                                         const XELLanguageLog& log) {
  if (detector.FindDictByFile(path)) return nullptr;
  ReadModuleResult read;
  read.result = XELReadLanguageModule(path, &read.info, &read.dict);
  return LoadReadModule(detector, path, read, log);
}

XELSpellCheckDict* XELLoadLanguageModuleBlocks(XELSpellCheck& detector, const XELWideString& path,
                                               const std::vector<std::uint8_t>& infoBlock,
                                               const std::vector<std::uint8_t>& dictBlock, const XELLanguageLog& log) {
  auto say = [&](const char* key, const XELWideString& rest, bool error) {
    if (log) log(key, rest, error);
  };
  XELOpt tree;
  try {
    XELOpt::ReadFromMemory(tree, infoBlock.data(), infoBlock.size());
  } catch (const XELOptError&) {
    say("ErrLang4", path, true);
    return nullptr;
  }
  const std::string name = tree.GetAnsiString(kLangInfoName, "");
  const XELWideString wideName = XELWideString::FromAnsiString(name);
  if (wideName.IsEmpty()) {
    say("ErrLang4", path, true);
    return nullptr;
  }
  if (XELSpellCheckDict* other = detector.FindDictByName(wideName)) {
    say("ErrLang5", XELWideString(std::u16string(other->moduleFile.View()) + u", " + std::u16string(path.View())),
        true);
    return nullptr;
  }
  // A word list the detector refuses leaves no half-loaded module.
  XELSpellCheckDict* dict = detector.NewDictionary(dictBlock.data(), dictBlock.size());
  if (!dict) {
    say("ErrLang4", path, true);
    return nullptr;
  }
  dict->name = wideName;
  dict->moduleId = tree.GetInt(kLangInfoModuleId, -1);
  dict->flags = tree.GetInt(kLangInfoFlags, 0);
  dict->languageCode = tree.GetAnsiString(kLangInfoCode, "");
  std::u16string description = tree.GetWideString(kLangInfoDescription, u"");
  dict->description = XELWideString(description.substr(0, description.find(u'\0')));
  dict->SetCodepages(tree.GetAnsiString(kLangInfoCodepages, ""));
  dict->SetKeywords(XELWideString(tree.GetWideString(kLangInfoKeywords, u"")));
  dict->moduleFile = path;
  say("ErrLang6", wideName, false);
  if ((dict->flags & XELSpellCheckDict::kFlagCurrentFormat) == 0) say("ErrLang7", XELExtractFileName(path), true);
  return dict;
}

// --- The module list ----------------------------------------------------------

namespace {

struct ListedModule {
  XELWideString fileName;
  bool enabled = false;
};

bool LessNoCase(const XELWideString& a, const XELWideString& b) {
  return XELCompareNoCase(a.CStr(), a.Length(), b.CStr(), b.Length()) < 0;
}

}  // namespace

std::vector<std::int32_t> XELLanguageCodepages(const XELWideString& languagesFolder, const XELWideString& language) {
  if (language.IsEmpty()) return {};
  const auto ofModule = [&](const XELWideString& path, std::vector<std::int32_t>& pages) {
    std::vector<std::uint8_t> info;
    if (XELReadLanguageModule(path, &info, nullptr) != kLangReadOk) return false;
    XELOpt tree;
    try {
      XELOpt::ReadFromMemory(tree, info.data(), info.size());
    } catch (const XELOptError&) {
      return false;
    }
    if (XELWideString::FromAnsiString(tree.GetAnsiString(kLangInfoName, "")) != language) return false;
    pages = XELParseCodepageNumbers(tree.GetAnsiString(kLangInfoCodepages, ""));
    return true;
  };
  std::vector<std::int32_t> pages;
  const XELWideString named(std::u16string(languagesFolder.View()) + std::u16string(language.View()) + u".lng");
  if (ofModule(named, pages)) return pages;
  XELFileSearchW search;
  for (bool more = search.Start(languagesFolder, XELWideString(u"*.lng"), false); more; more = search.Next()) {
    if (search.IsFolder()) continue;
    const XELWideString path(std::u16string(languagesFolder.View()) + std::u16string(search.currentName.View()));
    if (path != named && ofModule(path, pages)) return pages;
  }
  return {};
}

void XELLoadLanguageModuleList(XELOpt& node, const XELWideString& languagesFolder) {
  std::vector<ListedModule> items;
  if (XELDirectoryExists(languagesFolder)) {
    XELFileSearchW search;
    for (bool more = search.Start(languagesFolder, XELWideString(u"*.lng"), false); more; more = search.Next()) {
      if (search.IsFolder() || search.currentName == XELWideString(u".") || search.currentName == XELWideString(u".."))
        continue;
      items.push_back({search.currentName, false});
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const ListedModule& a, const ListedModule& b) { return LessNoCase(a.fileName, b.fileName); });
  int enabled = 0;
  for (XELOpt* child = node.FirstChild(); child; child = node.NextChild(child)) {
    if (!child->GetBool(kLangListEnabled, false)) continue;
    const XELWideString name = child->GetText(kLangListFileName, XELWideString());
    auto it = std::lower_bound(items.begin(), items.end(), name,
                               [](const ListedModule& m, const XELWideString& n) { return LessNoCase(m.fileName, n); });
    if (it != items.end() && !LessNoCase(name, it->fileName)) {
      if (!it->enabled) ++enabled;
      it->enabled = true;
    }
  }
  node.ClearChildren();
  for (std::size_t i = 0; i < items.size(); ++i) {
    XELOpt* child = node.FindOrAdd(static_cast<std::uint32_t>(i));
    child->SetText(kLangListFileName, items[i].fileName);
    // A new or emptied list enables every module.
    child->SetBool(kLangListEnabled, enabled == 0 || items[i].enabled);
  }
}

void XELInitLanguageOptions(XELOpt& options, const XELWideString& languagesFolder) {
  struct Defaults {
    std::uint32_t subtree;
    std::vector<std::int32_t> values;
  };
  static const Defaults lists[] = {
      {256, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28}},
      {259, {3, 9, 4, 1}},
      {257, {25, 2, 3, 9, 4, 21, 10}},
      {260, {3, 9, 4, 1}},
      {258, {5, 3, 9, 4}},
      {261, {5, 3, 9, 4}},
  };
  for (const Defaults& d : lists) {
    if (options.Find(d.subtree)) continue;
    XELOpt* subtree = options.FindOrAdd(d.subtree);
    for (std::size_t i = 0; i < d.values.size(); ++i)
      subtree->FindOrAdd(static_cast<std::uint32_t>(i))->SetInt(2, d.values[i]);
  }
  static const std::pair<std::uint32_t, std::int32_t> values[] = {
      {32, 32768}, {33, 16384}, {34, 64}, {35, 64}, {36, 1}};
  for (const auto& [id, value] : values)
    if (!options.Find(id)) options.SetInt(id, value);
  XELLoadLanguageModuleList(*options.FindOrAdd(kLangListNode), languagesFolder);
}

std::vector<XELWideString> XELEnabledLanguageModules(const XELOpt& node, const XELWideString& languagesFolder) {
  std::vector<XELWideString> paths;
  for (XELOpt* child = node.FirstChild(); child; child = node.NextChild(child)) {
    const XELWideString name = child->GetText(kLangListFileName, XELWideString());
    if (child->GetBool(kLangListEnabled, false) && !name.IsEmpty())
      paths.emplace_back(std::u16string(languagesFolder.View()) + std::u16string(name.View()));
  }
  return paths;
}

bool XELAddLanguageModuleFiles(const std::vector<XELWideString>& files, const XELWideString& languagesFolder,
                               XELOpt& node) {
  bool ok = XELForceDirectories(languagesFolder);
  win::FileSystem& fs = win::Files();
  for (const XELWideString& source : files) {
    if (!ok) break;
    const XELWideString name = XELExtractFileName(source);
    if (name.IsEmpty()) continue;
    const XELWideString target(std::u16string(languagesFolder.View()) + std::u16string(name.View()));
    const XELWideString temporary(std::u16string(target.View()) + u".new");
    std::error_code ec;
    if (std::filesystem::equivalent(win::Utf16ToUtf8(source.View()), win::Utf16ToUtf8(target.View()), ec)) continue;
    if (XELCopyFile(source, temporary, 20) != 0 ||
        !fs.Rename(win::Utf16ToUtf8(temporary.View()), win::Utf16ToUtf8(target.View()), true)) {
      XELDeleteFile(temporary);
      ok = false;
    }
  }
  XELLoadLanguageModuleList(node, languagesFolder);
  return ok;
}

bool XELRemoveLanguageModuleFile(const XELWideString& fileName, const XELWideString& languagesFolder, XELOpt& node) {
  const XELWideString name = XELExtractFileName(fileName);
  // The name comes from the configuration, which anyone may edit: only a
  // plain file name inside the folder is ever deleted.
  const std::u16string_view plain = name.View();
  bool ok = !name.IsEmpty() && name == fileName && plain.find(u'\\') == std::u16string_view::npos &&
            plain.find(u"..") == std::u16string_view::npos &&
            XELDeleteFile(XELWideString(std::u16string(languagesFolder.View()) + std::u16string(name.View())));
  XELLoadLanguageModuleList(node, languagesFolder);
  return ok;
}

void XELDropLanguageModules(XELSpellCheck& detector, const std::vector<XELWideString>& enabled) {
  for (XELSpellCheckDict* d = detector.FirstDict(); d;) {
    XELSpellCheckDict* next = d->next;
    const bool keep = std::any_of(enabled.begin(), enabled.end(), [&](const XELWideString& p) {
      return XELCompareNoCase(p.CStr(), p.Length(), d->moduleFile.CStr(), d->moduleFile.Length()) == 0;
    });
    if (!keep) detector.DeleteDictionary(d);
    d = next;
  }
}

void XELLoadLanguageModules(XELSpellCheck& detector, const std::vector<XELWideString>& paths,
                            const std::function<XELLanguageLog(const XELWideString& path)>& logOf,
                            std::size_t readers) {
  // The files are read side by side; the dictionaries go into the detector
  // and the log in the list's order, as if each were loaded in turn.
  std::vector<XELWideString> missing;
  for (const XELWideString& path : paths)
    if (!detector.FindDictByFile(path)) missing.push_back(path);
  ReadModules(missing, readers, [&](std::size_t i, const ReadModuleResult& read) {
    if (!detector.FindDictByFile(missing[i])) LoadReadModule(detector, missing[i], read, logOf(missing[i]));
  });
}

void XELSyncLanguageModules(XELSpellCheck& detector, const XELOpt& node, const XELWideString& languagesFolder,
                            const XELLanguageLog& log) {
  const std::vector<XELWideString> enabled = XELEnabledLanguageModules(node, languagesFolder);
  XELDropLanguageModules(detector, enabled);
  XELLoadLanguageModules(detector, enabled, [&log](const XELWideString&) { return log; });
}

// --- Writing modules --------------------------------------------------------------

std::u16string XELLanguageWordForm(const XELSpellCheck& detector, std::u16string_view word) {
  std::u16string form(word);
  detector.NormalizeUnits(form.data(), static_cast<std::int32_t>(form.size()));
  for (char16_t& c : form) c = XELToUpper(c);
  return form;
}

void XELLanguageInfoTree(const XELLanguageModuleInfo& info, XELOpt& tree) {
  tree.SetAnsiString(kLangInfoName, info.name);
  tree.SetInt(kLangInfoModuleId, info.moduleId);
  tree.SetInt(kLangInfoFlags, info.flags);
  tree.SetAnsiString(kLangInfoCode, info.languageCode);
  tree.SetWideString(kLangInfoDescription, info.description);
  tree.SetAnsiString(kLangInfoCodepages, info.codepages);
  tree.SetWideString(kLangInfoKeywords, info.keywords);
}

void XELWriteLanguageModuleStreams(const XELWideString& path, const std::vector<std::uint8_t>* info,
                                   const std::vector<std::uint8_t>* dict) {
  win::FileHandle host = XELFileCreate(path);
  if (host == win::INVALID_HANDLE_VALUE) throw XELContainerError(0);
  win::FileSystem& fs = win::Files();
  XELContainer container;
  try {
    if (fs.Write(host, kLanguageSignature.data(), kLanguageSignature.size()) !=
        static_cast<std::int64_t>(kLanguageSignature.size()))
      throw XELContainerError(0);
    XELContainerSecurity* security = ModuleSecurity(container);
    container.Create(host, path.View(), kModuleCache, security, kModuleLevel, kLanguageSignature.size(),
                     kBookDigestLength, XELKeys::Seed(XELKeyId::ContainerDigest));
    auto write = [&](std::u16string_view name, const std::vector<std::uint8_t>* bytes) {
      if (!bytes) return;
      XELContainerOpenedFile* f = container.CreateFile(name, u"", kModuleLevel, security);
      if (!bytes->empty()) f->Write(bytes->data(), static_cast<std::int32_t>(bytes->size()), 0);
      container.CloseFile(f);
    };
    write(kLanguageStreamInfo, info);
    write(kLanguageStreamDict, dict);
    container.Close();
  } catch (...) {
    CloseAfterFailure(container, host);
    XELDeleteFile(path);
    throw;
  }
}

void XELWriteLanguageModule(const XELWideString& path, const XELLanguageModuleInfo& info,
                            const std::vector<std::uint8_t>& dict) {
  XELOpt tree;
  XELLanguageInfoTree(info, tree);
  std::vector<std::uint8_t> infoBytes;
  tree.Write(AppendBytes, &infoBytes);
  XELWriteLanguageModuleStreams(path, &infoBytes, &dict);
}
