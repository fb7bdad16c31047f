#include "XEL_Config.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "XELKeys.h"
#include "XEL_Cores.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "XEL_MemoryBudget.h"
#include "XEL_Options.h"
#include "XEL_OptionsShared.h"
#include "platform/win/win_text.h"

namespace {

constexpr std::int32_t kDigestLength = 16;
constexpr std::int32_t kDigestRounds = 1;
// The file goes through the block cache in 4 MiB blocks, three of them.
constexpr int kBlockBits = 22;
constexpr int kBlockCount = 3;

XELWideString Join(const XELWideString& folder, const char16_t* name) {
  return XELWideString(std::u16string(folder.View()) + name);
}

// Files from this size on have their digest folded by threads while the
// caller reads the file and its tree; smaller ones are not worth a thread.
constexpr std::int64_t kDigestBesideFrom = std::int64_t{1} << 20;

// Room for a file's bytes. A large library's file goes to huge pages where
// the system has them: read into fresh 4 KB pages, its 20 MB fault 5,000
// times, which took longer than the read itself.
std::shared_ptr<std::uint8_t[]> NewFileBytes(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{1} << 21;
  if (size >= kHugePage) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (void* block = std::aligned_alloc(kHugePage, rounded)) {
      madvise(block, rounded, MADV_HUGEPAGE);
      return std::shared_ptr<std::uint8_t[]>(static_cast<std::uint8_t*>(block), [](std::uint8_t* b) { std::free(b); });
    }
  }
  return std::make_shared_for_overwrite<std::uint8_t[]>(size);
}

// The digest of a file's bytes, folded by threads that start before the
// bytes are there: the first to come builds the key's table (the first use
// of the key in the process: its schedule takes a few milliseconds, longer
// than reading a large library's file), and each takes the next piece of
// whole runs once the read has passed its end. The digest adds up the
// scrambled runs of the bytes, each scrambled on its own, so every folder
// keeps a sum of its own; the sums added are the same digest. The caller
// reads the file and its tree meanwhile, then folds what is left.
class DigestFolders {
 public:
  // Up to `helpers` threads; none for a small file, which the caller folds
  // alone in Matches.
  DigestFolders(XELKeyId key, std::int64_t end, std::size_t helpers) : FKey(key), FEnd(end) {
    FSums.resize(helpers + 1);
    // A thread takes a good part of a millisecond to start in a fresh
    // process: the caller starts two, the first of which builds the key's
    // table at once, and the second starts the others.
    try {
      if (helpers >= 1) FThreads.emplace_back([this] { Fold(1); });
      if (helpers >= 2) FThreads.emplace_back([this, helpers] { StartOthers(2, helpers); });
    } catch (const std::exception&) {
      // Fewer threads, or none: the calling thread folds what is left.
    }
  }
  DigestFolders(const DigestFolders&) = delete;
  DigestFolders& operator=(const DigestFolders&) = delete;
  // A read that failed, or a file refused before its digest, leaves the
  // folders waiting: they are let go and joined.
  ~DigestFolders() {
    Publish(kAbandoned);
    for (std::thread& t : FThreads) t.join();
  }

  // Where the bytes will be: before the first Publish.
  void SetBytes(const std::uint8_t* bytes) { FBytes = bytes; }
  // Bytes [0, available) are read.
  void Publish(std::int64_t available) {
    FAvailable.store(available, std::memory_order_release);
    FAvailable.notify_all();
  }

  // True when the digest stored behind the bytes matches; the caller folds
  // what the threads have not taken and waits for them. Throws when the
  // key's table cannot be built.
  bool Matches() {
    Fold(0);
    for (std::thread& t : FThreads) t.join();
    FThreads.clear();
    if (FFailed.load()) throw std::runtime_error("the configuration's key cannot be used");
    std::uint8_t sum[kDigestLength] = {};
    for (const auto& part : FSums)
      for (std::size_t k = 0; k < part.size(); ++k) sum[k] = static_cast<std::uint8_t>(sum[k] + part[k]);
    return std::equal(sum, sum + kDigestLength, FBytes + FEnd);
  }

 private:
  static constexpr std::int64_t kRun = std::int64_t{kDigestLength} * kDigestRounds;
  static constexpr std::int64_t kPiece = std::int64_t{1} << 19;
  static_assert(kPiece % kRun == 0, "only the last piece may end inside a run");
  static constexpr std::int64_t kAbandoned = -1;

  // Folders from..last: this thread is `from`, and waits for the others it
  // started.
  void StartOthers(std::size_t from, std::size_t last) {
    std::vector<std::thread> others;
    try {
      others.reserve(last - from);
      for (std::size_t i = from + 1; i <= last; ++i) others.emplace_back([this, i] { Fold(i); });
    } catch (const std::exception&) {
      // Fewer threads: the others fold what is left.
    }
    Fold(from);
    for (std::thread& t : others) t.join();
  }

  // Pieces are taken in rising order, so the one piece that ends inside a
  // run is the last that its folder is given.
  void Fold(std::size_t folder) {
    try {
      // The key's table is built once: the other folders wait for it here.
      XELCrypt crypt = XELKeys::Crypt(FKey);
      crypt.Begin(kDigestLength, kDigestRounds);
      const std::int64_t pieces = (FEnd + kPiece - 1) / kPiece;
      for (std::int64_t i = FNext++; i < pieces; i = FNext++) {
        const std::int64_t from = i * kPiece;
        const std::int64_t to = std::min(FEnd, from + kPiece);
        std::int64_t available = FAvailable.load(std::memory_order_acquire);
        while (available < to) {
          if (available == kAbandoned) return;
          FAvailable.wait(available, std::memory_order_acquire);
          available = FAvailable.load(std::memory_order_acquire);
        }
        crypt.AddData(FBytes + from, to - from);
      }
      FSums[folder] = crypt.End();
    } catch (const std::exception&) {
      FFailed.store(true);
    }
  }

  const XELKeyId FKey;
  const std::int64_t FEnd;
  const std::uint8_t* FBytes = nullptr;
  std::atomic<std::int64_t> FAvailable{0};
  std::atomic<std::int64_t> FNext{0};
  std::atomic<bool> FFailed{false};
  std::vector<std::vector<std::uint8_t>> FSums;
  std::vector<std::thread> FThreads;
};

// How many threads help fold the digest of a file of that many bytes: with
// the caller, which folds too, one a usable core.
std::size_t DigestHelpers(std::int64_t size) {
  if (size < kDigestBesideFrom) return 0;
  return std::min<std::size_t>(XELUsableCores(), 8) - 1;
}

// The whole file read into bytes; returns its size (-1 when it cannot be
// read to its end). The handle is closed. The digest's folders are started
// before the bytes have room, and take each piece as the read passes it.
std::int64_t ReadWholeFile(win::FileHandle h, std::shared_ptr<std::uint8_t[]>& bytes,
                           std::unique_ptr<DigestFolders>& digest) {
  win::FileSystem& files = win::Files();
  struct Closer {
    win::FileSystem& files;
    win::FileHandle h;
    ~Closer() { files.Close(h); }
  } closer{files, h};
  const std::int64_t size = files.Seek(h, 0, win::SeekOrigin::End);
  if (size < 0 || files.Seek(h, 0, win::SeekOrigin::Begin) != 0) return -1;
  if (size <= kDigestLength) return size;
  // A file beyond what this computer can hold (one replaced by something
  // else, or a sparse file) is refused as damaged before it is read: read
  // whole, it would take the system's memory and the program with it.
  if (size > XELMemoryBudget()) return -1;
  digest = std::make_unique<DigestFolders>(XELKeyId::ConfigCurrent, size - kDigestLength, DigestHelpers(size));
  bytes = NewFileBytes(static_cast<std::size_t>(size));
  digest->SetBytes(bytes.get());
  // Read in steps of a few pieces, so that the folders start on the first
  // ones while the rest is read.
  constexpr std::int64_t kStep = std::int64_t{1} << 21;
  std::int64_t done = 0;
  while (done < size) {
    const std::int64_t n = files.Read(h, bytes.get() + done, std::min(kStep, size - done));
    if (n <= 0) return -1;
    done += n;
    digest->Publish(done);
  }
  return size;
}

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(what);
}

void SyncFolder(const XELWideString& folder) {
  if (!win::Files().SyncFolder(win::Utf16ToUtf8(folder.View())))
    Fail("the folder of the configuration cannot be synced");
}

}  // namespace

bool XELLoadConfigFile(const XELWideString& path, XELOpt& tree, bool* converted) {
  tree.ClearChildren();
  if (converted) *converted = false;
  if (!XELFileExists(path)) return false;
  // Read only: a configuration the user made read-only is still the
  // user's configuration.
  win::FileHandle h = XELFileOpen(path, false);
  if (h == win::INVALID_HANDLE_VALUE) return false;
  try {
    // One read of the whole file: the digest and the tree both work on these
    // bytes, so a large library's file is not copied through a block cache.
    std::shared_ptr<std::uint8_t[]> bytes;
    std::unique_ptr<DigestFolders> digest;
    const std::int64_t size = ReadWholeFile(h, bytes, digest);
    if (size <= kDigestLength) return false;
    const std::int64_t end = size - kDigestLength;
    const auto length = static_cast<std::uint64_t>(size);
    // The tree is read while the digest is folded beside it. A tree of a
    // file whose digest fails is thrown away, so what is loaded is the same
    // as reading after the check.
    bool parsed = false;
    try {
      // The tree keeps the bytes for its long values (emptied, it lets
      // them go), instead of a copy of each.
      XELOptSharedBlock block(bytes, length);
      // The book records stay bytes: the library's start reads each once
      // (XELOptSharedBlock), and the tree is emptied after it.
      block.LeaveUnparsed(kCfgBooks);
      XELOpt::ReadFrom(tree, block, 0, kXELOptLineMemory, false);
      parsed = true;
    } catch (const std::exception&) {
      // A tree that cannot be read is a damaged file like any other.
    }
    const bool current = digest->Matches();
    if (current) {
      if (!parsed) tree.ClearChildren();
      return parsed;
    }
    tree.ClearChildren();
    DigestFolders legacy(XELKeyId::ConfigLegacy, end, DigestHelpers(size));
    legacy.SetBytes(bytes.get());
    legacy.Publish(size);
    if (!legacy.Matches()) return false;
    XELOpt::ReadLegacyFromMemory(tree, bytes.get(), length);
    bytes.reset();
    // The legacy last book was an 8-bit name and is forgotten.
    tree.SetAnsiString(kCfgLegacyLastBook, std::string());
    // Written as a new file that replaces the legacy one: a failure keeps
    // the legacy file as it was.
    // A folder or file that cannot be written keeps the legacy file, and
    // its settings still apply.
    const XELWideString next = Join(path, u"~");
    try {
      XELWriteConfigFile(next, tree);
    } catch (const std::exception&) {
      XELDeleteFile(next);
      return true;
    }
    if (!win::Files().Rename(win::Utf16ToUtf8(next.View()), win::Utf16ToUtf8(path.View()), true)) {
      XELDeleteFile(next);
      return true;
    }
    if (converted) *converted = true;
    return true;
  } catch (const std::exception&) {
    // A tree that cannot be read is a damaged file like any other.
    tree.ClearChildren();
    return false;
  }
}

XELConfigSource XELLoadGlobalConfig(const XELWideString& booksFolder, XELOpt& tree, XELWideString* rejected) {
  const XELWideString current = Join(booksFolder, kXELGlobalCfg);
  if (XELLoadConfigFile(current, tree)) return XELConfigSource::Current;
  const XELWideString kept = Join(booksFolder, kXELGlobalRejectedCfg);
  // A copy, not a move: a read that failed on the way (a busy network
  // share) leaves a good Global.cfg that the next start reads again.
  if (XELFileExists(current) && !XELFileExists(kept)) {
    if (XELCopyFile(current, kept, 18) == 0) {
      SyncFolder(booksFolder);
      if (rejected != nullptr) *rejected = kept;
    } else {
      XELDeleteFile(kept);
    }
  }
  if (XELLoadConfigFile(Join(booksFolder, kXELGlobalOldCfg), tree)) return XELConfigSource::Old;
  tree.ClearChildren();
  return XELConfigSource::None;
}

void XELWriteConfigFile(const XELWideString& path, XELOpt& tree) {
  win::FileHandle h = XELFileCreate(path);
  if (h == win::INVALID_HANDLE_VALUE) Fail("the configuration cannot be created");
  XELFile file;
  file.Open(h, kBlockBits, kBlockCount);
  const std::uint64_t end = XELOpt::WriteToFile(tree, file, 0);
  XELCrypt crypt = XELKeys::Crypt(XELKeyId::ConfigCurrent);
  file.WriteChecksumWith(kDigestLength, crypt, kDigestRounds, 0, static_cast<std::int64_t>(end));
  file.Close();  // writes back, syncs and closes; throws on failure
}

bool XELGlobalConfigLocked(const XELWideString& booksFolder) {
  const std::uint32_t a = win::GetFileAttributes(win::Utf16ToUtf8(Join(booksFolder, kXELGlobalCfg).View()));
  return a != win::INVALID_FILE_ATTRIBUTES && (a & win::FILE_ATTRIBUTE_READONLY) != 0;
}

bool XELSaveGlobalConfig(const XELWideString& booksFolder, XELOpt& tree) {
  const XELWideString current = Join(booksFolder, kXELGlobalCfg);
  const XELWideString temporary = Join(booksFolder, kXELGlobalTmp);
  const XELWideString old = Join(booksFolder, kXELGlobalOldCfg);
  if (XELGlobalConfigLocked(booksFolder)) return false;
  XELWriteConfigFile(temporary, tree);
  // The new file's name must be on disk before the old file gives up its.
  SyncFolder(booksFolder);
  if (XELFileExists(current)) {
    if (XELFileExists(old) && !XELDeleteFile(old)) Fail("GlobalOld.cfg cannot be removed");
    if (!XELMoveFile(current, old)) Fail("Global.cfg cannot be renamed");
  }
  if (!XELMoveFile(temporary, current)) Fail("Global.tmp cannot be renamed");
  SyncFolder(booksFolder);
  return true;
}

XELStartWindowValues XELReadStartWindowValues(const XELOpt& config, std::int32_t screenWidth,
                                              std::int32_t screenHeight) {
  XELStartWindowValues v;
  v.codePage = config.GetInt(kCfgCodePage, v.codePage);
  if (config.Find(kCfgLastBook) != nullptr) {
    v.lastBookName = config.GetText(kCfgLastBook, XELWideString());
  } else if (config.Find(kCfgLegacyLastBook) != nullptr) {
    v.lastBookName = XELWideString::FromAnsiString(config.GetAnsiString(kCfgLegacyLastBook, std::string()));
  }
  std::u16string folder(config.GetText(kCfgLastFolder, XELWideString()).View());
  while (!folder.empty() && !XELDirectoryExistsW(folder)) {
    if (folder.back() == u'/') folder.pop_back();
    const std::size_t slash = folder.rfind(u'/');
    folder.resize(slash == std::u16string::npos ? 0 : slash);
  }
  v.lastFolder = XELWideString(folder);
  v.language = config.GetInt(kCfgLanguage, v.language);
  v.windowState = config.GetInt(kCfgWindowState, 0);
  v.left = config.GetInt(kCfgWindowLeft, 0);
  v.top = config.GetInt(kCfgWindowTop, 0);
  v.width = config.GetInt(kCfgWindowWidth, screenWidth);
  v.height = config.GetInt(kCfgWindowHeight, screenHeight);
  return v;
}

void XELStoreStartWindowValues(const XELStartWindowValues& v, XELOpt& config) {
  config.SetInt(kCfgCodePage, v.codePage);
  if (!v.lastBookName.IsEmpty()) config.SetText(kCfgLastBook, v.lastBookName);
  if (!v.lastFolder.IsEmpty()) config.SetText(kCfgLastFolder, v.lastFolder);
  config.SetInt(kCfgVersion, kXELProgramVersion);
  config.SetInt(kCfgWindowState, v.windowState);
  // Negative coordinates (a monitor left of or above the primary one) are
  // kept as they are: the Int form stores them in four bytes.
  config.SetInt(kCfgWindowLeft, v.left);
  config.SetInt(kCfgWindowTop, v.top);
  config.SetInt(kCfgWindowWidth, v.width);
  config.SetInt(kCfgWindowHeight, v.height);
  config.SetInt(kCfgLanguage, v.language);
}

bool XELReadWindowRect(const XELOpt& config, std::uint32_t id, XELWindowRect& r) {
  const XELOpt* node = config.Find(id);
  if (node == nullptr || node->ValueLength() != 8) return false;
  const std::array<std::uint16_t, 4> w = XELReadFourWords(config, id);
  r = {w[0], w[1], w[2], w[3]};
  return true;
}

void XELStoreWindowRect(XELOpt& config, std::uint32_t id, const XELWindowRect& r) {
  auto word = [](std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
  XELStoreFourWords(config, id, {word(r.left), word(r.top), word(r.width), word(r.height)});
}

std::array<std::uint16_t, 4> XELReadFourWords(const XELOpt& config, std::uint32_t id) {
  std::array<std::uint16_t, 4> words{};
  const XELOpt* node = config.Find(id);
  if (node == nullptr || node->Value() == nullptr) return words;
  const std::uint8_t* v = node->Value();
  for (std::uint32_t i = 0; i < 4 && 2 * i + 1 < node->ValueLength(); ++i)
    words[i] = static_cast<std::uint16_t>(v[2 * i] | (v[2 * i + 1] << 8));
  return words;
}

void XELStoreFourWords(XELOpt& config, std::uint32_t id, const std::array<std::uint16_t, 4>& words) {
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  config.SetBlob(id, bytes, sizeof bytes);
}

XELWindowRect XELFitWindowRect(XELWindowRect r, std::int32_t minWidth, std::int32_t minHeight, std::int32_t screenWidth,
                               std::int32_t screenHeight) {
  r.width = std::min(std::max(r.width, minWidth), screenWidth);
  r.height = std::min(std::max(r.height, minHeight), screenHeight);
  r.left = std::max(0, std::min(r.left, screenWidth - r.width));
  r.top = std::max(0, std::min(r.top, screenHeight - r.height));
  return r;
}

void XELCreateBuiltInProfiles(XELOpt& profiles) {
  struct Colours {
    std::int32_t number;
    const char* name;
    std::int32_t back, propText, fixText, header, first, selected;
  };
  static const Colours kColours[] = {
      {1, "Colors White/Black", 0xFFFFFF, 0x000000, 0x000000, 0x0000FF, 0x008000, 0xC0C0C0},
      {2, "Colors Gray/White", 0x808080, 0xC0C0C0, 0xC0C0C0, 0x00FFFF, 0xFFFFFF, 0x800000},
      {3, "Colors Blue/Cyan", 0x800000, 0xFFFF00, 0xFFFF00, 0xFF00FF, 0x00FF00, 0x808080},
      {4, "Colors Black/Green", 0x000000, 0x00C000, 0x00C000, 0xFFFF00, 0x00FF00, 0x008080},
      {5, "Colors Black/Gray", 0x000000, 0x808080, 0x808080, 0x0000A5, 0xA0A0A0, 0x800000},
      {6, "Colors XEL Reader default", 0xA4BBB8, 0x533F00, 0x4A3800, 0x0000A5, 0xFFFFFF, 0x808080},
      {7, "Colors Light Yellow/Black", 0xD8E9EC, 0x000000, 0x000000, 0x0000FF, 0xD00000, 0xC08000},
      {8, "Colors White/Gray", 0xFFFFFF, 0x808080, 0x808080, 0xFF0000, 0x4080FF, 0x80C040},
  };
  for (const Colours& c : kColours) {
    XELOpt* p = profiles.FindOrAdd(static_cast<std::uint32_t>(c.number));
    p->ClearChildren();
    p->SetAnsiValue(c.name);
    for (std::uint32_t base : {512u, 768u}) {
      p->SetInt(base + 3, c.back);
      p->SetInt(base + 4, base == 512 ? c.propText : c.fixText);
      p->SetInt(base + 32, c.header);
      p->SetInt(base + 33, c.first);
      p->SetInt(base + 34, c.selected);
    }
  }
  for (const auto& [number, size] : {std::pair{10u, 28}, std::pair{11u, 20}}) {
    XELOpt* p = profiles.FindOrAdd(number);
    p->ClearChildren();
    p->SetAnsiValue(size == 28 ? "Font - 28" : "Font - 20");
    p->SetInt(517, size);
  }
}

bool XELIsCarriedConfigId(std::uint32_t id) {
  switch (id) {
    case kCfgGotoPercent:
    case kCfgGotoMode:
    case kCfgGotoPosition:
    case kCfgTouchButtons:
    case 1795:  // library options
    case 2312:  // library window bounds
    case 2313:  // library view state
    case 2315:  // open-file window bounds
    case 2316:  // export window
      return true;
    default:
      return id >= 1792 && id <= 1804;  // library and open-file window values
  }
}

void XELCopyCarriedConfig(const XELOpt& from, XELOpt& to) {
  for (const XELOpt* c = from.FirstChild(); c != nullptr; c = from.NextChild(c))
    if (XELIsCarriedConfigId(c->Id())) to.FindOrAdd(c->Id())->Assign(*c);
}
