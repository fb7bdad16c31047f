// Global.cfg: every setting, profile and shortcut through a save and a load,
// the rotation into GlobalOld.cfg, damaged and legacy files, and saves cut
// at every byte and failing at every call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "XELKeys.h"
#include "XEL_Config.h"
#include "XEL_DefaultSettings.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "XEL_Keyboard.h"
#include "XEL_MemoryBudget.h"
#include "XEL_Options.h"
#include "XEL_OptionsShared.h"
#include "XEL_Settings.h"
#include "XEL_TimerTick.h"
#include "platform/win/win_file_fault.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int Append(void* context, const void* bytes, std::uint32_t count) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count);
  return 0;
}

Bytes Serialise(XELOpt& tree) {
  Bytes b;
  tree.Write(Append, &b);
  return b;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The bytes followed by their digest under that key.
void SpitWithDigest(const std::string& path, const std::string& bytes, XELKeyId key) {
  Spit(path, bytes);
  XELFile f;
  f.Open(XELFileOpen(XELWideString(win::Utf8ToUtf16(path)), true), 12, 1);
  XELCrypt crypt = XELKeys::Crypt(key);
  f.WriteChecksumWith(16, crypt, 1, 0, static_cast<std::int64_t>(bytes.size()));
  f.Close();
}

class Config : public ::testing::Test {
 protected:
  win::TempFolder folder_{"xel-config-test"};
  XELWideString Folder() const { return XELWideString(win::Utf8ToUtf16(folder_.Path() + "/")); }
  std::string P(const std::string& name) const { return folder_.Path() + "/" + name; }
};

// A value other than the built-in one, valid for the setting.
void SetOther(const XELDefaultRow& row, XELOpt& tree, int salt) {
  switch (row.kind) {
    case XELDefaultKind::Bool: {
      XELOpt none;
      XELDefaultSettings d;
      XELOpt probe;
      XELOptions s;
      s.Applying = 1;
      row.apply(d, s);
      row.store(row, s, probe, row.id);
      tree.SetBool(row.id, !probe.GetBool(row.id, false));
      break;
    }
    case XELDefaultKind::TextFormat:
      tree.SetInt(row.id, 1);
      break;
    case XELDefaultKind::DiskCache:
      tree.SetInt(row.id, 7);
      break;
    case XELDefaultKind::String:
      tree.SetAnsiString(row.id, "Font " + std::to_string(salt));
      break;
    case XELDefaultKind::Text:
      tree.SetText(row.id, XELWideString(u"t\u00E9xt " + win::Utf8ToUtf16(std::to_string(salt))));
      break;
    case XELDefaultKind::Double:
      tree.SetDouble(row.id, 1.75);
      break;
    case XELDefaultKind::SaveOnly:
      break;
    case XELDefaultKind::Int: {
      XELDefaultSettings d;
      XELOptions s;
      s.Applying = 1;
      XELOpt probe;
      row.apply(d, s);
      row.store(row, s, probe, row.id);
      // One step from the default stays inside every setting's range.
      tree.SetInt(row.id, probe.GetInt(row.id, 0) + 1);
      break;
    }
  }
}

TEST_F(Config, EverySettingProfileAndShortcutSurvivesSaveAndLoad) {
  XELOpt changed;
  int salt = 0;
  for (const XELDefaultRow& row : XELDefaultSettings::Rows()) SetOther(row, changed, ++salt);
  // The start takes the values over, the settings block gets them, exit
  // writes the block back with the window values, profiles and shortcuts.
  XELDefaultSettings defaults;
  defaults.LoadFromConfig(changed);
  XELOptions settings;
  ++settings.UpdateLock;
  settings.Applying = 1;
  defaults.ApplyAll(settings);
  settings.Applying = 0;
  --settings.UpdateLock;

  XELOpt saved;
  XELDefaultSettings::StoreToConfig(settings, saved);
  XELStartWindowValues win;
  win.left = -1600;  // a monitor left of the primary one
  win.top = -20;
  win.width = 1024;
  win.height = 700;
  win.windowState = 2;
  win.language = 3;
  win.lastBookName = XELWideString(u"B\u00FCcher.qlb");
  XELStoreStartWindowValues(win, saved);
  XELOpt* profiles = saved.FindOrAdd(kCfgProfiles);
  XELCreateBuiltInProfiles(*profiles);
  profiles->FindOrAdd(12)->SetAnsiValue("Mine");
  profiles->Find(12)->SetInt(517, 33);
  XELReaderShortCutTable reader = ReaderShortCutsDefault;
  XELLibraryShortCutTable library = LibraryShortCutsDefault;
  reader[39][2] = 0x4000 | 'Q';  // a global shortcut
  reader[6][1] = 0;              // a default removed
  library[50][1] = 0x8000 | 0x2000 | 'R';
  XELStoreShortCuts(reader, library, saved);
  // Books of the library with gaps where mounted collections' books were
  // (the library writes them itself: they are not carried).
  XELOpt carried;
  XELOpt* books = carried.FindOrAdd(kCfgBooks);
  books->SetText(0, XELWideString(u"a.qlb"));
  books->SetText(5, XELWideString(u"b.qlb"));
  XELCopyCarriedConfig(carried, saved);
  EXPECT_EQ(saved.Find(kCfgBooks), nullptr);
  saved.FindOrAdd(kCfgBooks)->Assign(*books);

  XELSaveGlobalConfig(Folder(), saved);
  XELOpt loaded;
  ASSERT_EQ(XELLoadGlobalConfig(Folder(), loaded), XELConfigSource::Current);
  EXPECT_EQ(Serialise(loaded), Serialise(saved));

  for (const XELDefaultRow& row : XELDefaultSettings::Rows()) {
    if (row.kind == XELDefaultKind::SaveOnly) continue;
    SCOPED_TRACE(row.name);
    const XELOpt* a = changed.Find(row.id);
    const XELOpt* b = loaded.Find(row.id);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Bytes(a->Value(), a->Value() + a->ValueLength()), Bytes(b->Value(), b->Value() + b->ValueLength()));
  }
  const XELStartWindowValues back = XELReadStartWindowValues(loaded, 1, 1);
  EXPECT_EQ(back.left, -1600);
  EXPECT_EQ(back.top, -20);
  EXPECT_EQ(back.width, 1024);
  EXPECT_EQ(back.windowState, 2);
  EXPECT_EQ(back.language, 3);
  EXPECT_EQ(back.lastBookName, win.lastBookName);
  EXPECT_EQ(loaded.GetInt(kCfgVersion, 0), 965);
  XELReaderShortCutTable r2{};
  XELLibraryShortCutTable l2{};
  XELLoadShortCuts(loaded.Find(kXELConfigShortCuts), r2, l2);
  EXPECT_EQ(r2, reader);
  EXPECT_EQ(l2, library);
  EXPECT_EQ(loaded.Find(kCfgProfiles)->Find(12)->GetInt(517, 0), 33);
  const XELOpt* gaps = loaded.Find(kCfgBooks);
  ASSERT_NE(gaps, nullptr);
  EXPECT_EQ(gaps->ChildCount(), 2);
  EXPECT_NE(gaps->Find(5), nullptr);
}

TEST_F(Config, SavesRotateIntoGlobalOld) {
  XELOpt t;
  t.SetInt(256, 1);
  XELSaveGlobalConfig(Folder(), t);  // a first save makes no GlobalOld.cfg
  EXPECT_TRUE(fs::exists(P("Global.cfg")));
  EXPECT_FALSE(fs::exists(P("GlobalOld.cfg")));
  EXPECT_FALSE(fs::exists(P("Global.tmp")));
  const std::string first = Slurp(P("Global.cfg"));
  t.SetInt(256, 2);
  XELSaveGlobalConfig(Folder(), t);
  EXPECT_EQ(Slurp(P("GlobalOld.cfg")), first);
  const std::string second = Slurp(P("Global.cfg"));
  t.SetInt(256, 3);
  XELSaveGlobalConfig(Folder(), t);
  EXPECT_EQ(Slurp(P("GlobalOld.cfg")), second);  // the older one is gone
  XELOpt back;
  XELLoadGlobalConfig(Folder(), back);
  EXPECT_EQ(back.GetInt(256, 0), 3);
}

// A Global.cfg the user made read-only is read, and no save replaces it.
TEST_F(Config, AReadOnlyGlobalCfgIsReadAndKept) {
  XELOpt t;
  t.SetInt(517, 31);
  XELSaveGlobalConfig(Folder(), t);
  const std::string kept = Slurp(P("Global.cfg"));
  fs::permissions(P("Global.cfg"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  XELOpt back;
  ASSERT_EQ(XELLoadGlobalConfig(Folder(), back), XELConfigSource::Current);
  EXPECT_EQ(back.GetInt(517, 0), 31);
  EXPECT_TRUE(XELGlobalConfigLocked(Folder()));
  back.SetInt(517, 12);
  EXPECT_FALSE(XELSaveGlobalConfig(Folder(), back));
  EXPECT_EQ(Slurp(P("Global.cfg")), kept);
  EXPECT_FALSE(fs::exists(P("GlobalOld.cfg")));
  EXPECT_FALSE(fs::exists(P("Global.tmp")));
  fs::permissions(P("Global.cfg"), fs::perms::owner_write, fs::perm_options::add);
}

// Global.cfg spoiled in several ways: the start takes GlobalOld.cfg, or the
// built-in defaults when that is spoiled too.
TEST_F(Config, DamagedFilesFallBackToTheOldOneThenTheDefaults) {
  XELOpt t;
  t.SetInt(256, 1);
  XELSaveGlobalConfig(Folder(), t);
  t.SetInt(256, 2);
  XELSaveGlobalConfig(Folder(), t);
  const std::string good = Slurp(P("Global.cfg"));
  const std::string old = Slurp(P("GlobalOld.cfg"));

  // A tree that cannot be read behind a digest that matches: a record
  // claiming a value of 2 GB.
  SpitWithDigest(P("x"), std::string("\x00\x00\x3E\x05\xFF\xFF\xFF\x7F", 8), XELKeyId::ConfigCurrent);
  const std::string unreadable = Slurp(P("x"));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string flipped = good;
  flipped[3] = static_cast<char>(flipped[3] ^ 1);
  const Case cases[] = {
      {"a changed byte", flipped},
      {"cut short", good.substr(0, good.size() - 1)},
      {"16 bytes", good.substr(0, 16)},
      {"empty", ""},
      {"digest valid, tree unreadable", unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spit(P("Global.cfg"), c.bytes);
    Spit(P("GlobalOld.cfg"), old);
    XELOpt back;
    EXPECT_EQ(XELLoadGlobalConfig(Folder(), back), XELConfigSource::Old);
    EXPECT_EQ(back.GetInt(256, 0), 1);
    Spit(P("GlobalOld.cfg"), c.bytes);
    EXPECT_EQ(XELLoadGlobalConfig(Folder(), back), XELConfigSource::None);
    EXPECT_EQ(back.ChildCount(), 0);
  }
  fs::remove(P("Global.cfg"));
  fs::remove(P("GlobalOld.cfg"));
  XELOpt back;
  EXPECT_EQ(XELLoadGlobalConfig(Folder(), back), XELConfigSource::None);
}

// A damaged Global.cfg is set aside as Global.rejected.cfg, byte for byte,
// and stays there through the saves that follow and through a later damaged
// file (the first one is kept).
TEST_F(Config, ADamagedGlobalCfgIsKeptAsRejectedThroughLaterSaves) {
  XELOpt t;
  t.SetInt(256, 7);
  XELSaveGlobalConfig(Folder(), t);
  std::string damaged = Slurp(P("Global.cfg"));
  damaged[damaged.size() - 3] = static_cast<char>(damaged[damaged.size() - 3] ^ 0x10);  // in the digest
  Spit(P("Global.cfg"), damaged);
  XELOpt back;
  XELWideString rejected;
  EXPECT_EQ(XELLoadGlobalConfig(Folder(), back, &rejected), XELConfigSource::None);
  EXPECT_EQ(rejected, XELWideString(win::Utf8ToUtf16(P("Global.rejected.cfg"))));
  EXPECT_EQ(Slurp(P("Global.rejected.cfg")), damaged);
  // Two closes: without the rejected copy the second one would have
  // deleted the damaged file for good.
  XELSaveGlobalConfig(Folder(), back);
  XELSaveGlobalConfig(Folder(), back);
  EXPECT_EQ(Slurp(P("Global.rejected.cfg")), damaged);
  // A good file is not touched, nor named.
  rejected.Clear();
  EXPECT_EQ(XELLoadGlobalConfig(Folder(), back, &rejected), XELConfigSource::Current);
  EXPECT_TRUE(rejected.IsEmpty());
  // A second damaged file leaves the first rejected one as it was.
  Spit(P("Global.cfg"), "spoiled");
  EXPECT_EQ(XELLoadGlobalConfig(Folder(), back, &rejected), XELConfigSource::Old);
  EXPECT_TRUE(rejected.IsEmpty());
  EXPECT_EQ(Slurp(P("Global.rejected.cfg")), damaged);
}

// A file of a large library (several MiB, its digest checked beside the
// reading of its tree): whole, it loads; spoiled anywhere the tree is still
// readable, or readable only up to a cut behind a matching digest, it is
// refused as a small one is, and nothing of it stays in the tree.
TEST_F(Config, LargeFilesLoadWholeAndDamagedOnesAreRefused) {
  const auto large = [](XELOpt& tree) {
    tree.SetInt(256, 2);
    XELOpt* books = tree.FindOrAdd(2311);
    for (std::uint32_t i = 0; i < 30000; ++i) {
      XELOpt* b = books->FindOrAdd(i);
      b->SetWideValue(u"Book number " + win::Utf8ToUtf16(std::to_string(i)) + u".qlb");
      b->SetInt(0, static_cast<std::int32_t>(20000 + i));
      b->SetWideString(3, u"An author of many books");
    }
  };
  XELOpt t;
  large(t);
  XELSaveGlobalConfig(Folder(), t);
  XELOpt small;
  small.SetInt(256, 1);
  XELSaveGlobalConfig(Folder(), small);  // the large one becomes GlobalOld.cfg
  const std::string good = Slurp(P("GlobalOld.cfg"));
  const std::string old = Slurp(P("Global.cfg"));
  ASSERT_GT(good.size(), 2u << 20);

  Spit(P("Global.cfg"), good);
  XELOpt back;
  ASSERT_EQ(XELLoadGlobalConfig(Folder(), back), XELConfigSource::Current);
  // The book records stay the file's bytes until something asks for them.
  EXPECT_TRUE(XELOptChildrenUnparsed(*back.Find(2311)));
  EXPECT_EQ(back.Find(2311)->ChildCount(), 30000);
  EXPECT_EQ(back.Find(2311)->Find(29999)->AsWideString(), u"Book number 29999.qlb");
  EXPECT_EQ(Serialise(back), Serialise(t));

  // A character of the last book's author changed: the tree reads, the
  // digest does not match.
  std::string lateByte = good;
  lateByte[good.size() - 30] = static_cast<char>(lateByte[good.size() - 30] ^ 0x20);
  // The same in the first piece of the digest, and in one in the middle
  // (the digest's pieces are folded apart and added).
  const std::string author("A\0n\0 \0a\0u\0t\0h\0o\0r\0", 18);
  const std::size_t early = good.find(author);
  const std::size_t middle = good.find(author, good.size() / 2);
  ASSERT_NE(middle, std::string::npos);
  std::string earlyByte = good;
  earlyByte[early] = 'a';
  std::string middleByte = good;
  middleByte[middle] = 'a';
  // The first half of the tree behind a digest of its own.
  SpitWithDigest(P("x"), good.substr(0, good.size() / 2), XELKeyId::ConfigCurrent);
  const std::string cutSigned = Slurp(P("x"));
  // Signed with the legacy key, the compact bytes are no legacy tree.
  SpitWithDigest(P("x"), good.substr(0, good.size() - 16), XELKeyId::ConfigLegacy);
  const std::string legacyKey = Slurp(P("x"));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a late byte changed", lateByte},
      {"an early byte changed", earlyByte},
      {"a byte in the middle changed", middleByte},
      {"the digest cut off", good.substr(0, good.size() - 16)},
      {"digest valid, tree cut", cutSigned},
      {"compact tree under the legacy key", legacyKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spit(P("Global.cfg"), c.bytes);
    Spit(P("GlobalOld.cfg"), old);
    EXPECT_EQ(XELLoadGlobalConfig(Folder(), back), XELConfigSource::Old);
    EXPECT_EQ(back.GetInt(256, 0), 1);
    EXPECT_EQ(back.Find(2311), nullptr);
  }
}

// A large file is folded by threads while it is still being read: a read
// that fails at any step must let them go and fall back to GlobalOld.cfg.
// A Global.cfg larger than the memory budget (here a sparse file, in a
// child whose address space is limited) is refused as damaged without being
// read: the child's peak memory stays where it was.
TEST_F(Config, AFileBeyondTheMemoryBudgetIsRefusedUnread) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
  const std::string path = P("Global.cfg");
  const pid_t child = fork();
  if (child == 0) {
    const auto status = [](const char* key) {
      std::ifstream in("/proc/self/status");
      std::string line;
      while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
      return 0L;
    };
    const rlim_t space = static_cast<rlim_t>(status("VmSize:")) * 1024 + (rlim_t{2} << 30);
    const rlimit limit{space, space};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    const std::int64_t size = XELMemoryBudget() + 1;
    if (truncate(path.c_str(), size) != 0) {
      const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd < 0 || ftruncate(fd, size) != 0) _exit(4);
      close(fd);
    }
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    const long before = status("VmRSS:");
    XELOpt tree;
    const bool loaded = XELLoadConfigFile(XELWideString(win::Utf8ToUtf16(path)), tree);
    const long gained = status("VmHWM:") - before;
    _exit(loaded ? 5 : gained > (64 << 10) ? 6 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3, 4: set-up failed; 5: loaded; 6: read into memory";
  fs::remove(path);
}

TEST_F(Config, ALargeFileWhoseReadFailsAtAnyStepFallsBackToTheOldOne) {
  XELOpt large;
  XELOpt* books = large.FindOrAdd(2311);
  for (std::uint32_t i = 0; i < 100000; ++i)
    books->FindOrAdd(i)->SetWideValue(u"Book number " + win::Utf8ToUtf16(std::to_string(i)) + u".qlb");
  XELOpt small;
  small.SetInt(256, 1);
  XELSaveGlobalConfig(Folder(), small);
  XELSaveGlobalConfig(Folder(), large);  // the small one becomes GlobalOld.cfg
  ASSERT_GT(fs::file_size(P("Global.cfg")), std::uintmax_t{4} << 20);
  win::FaultyFileSystem faults;
  faults.CountOnly(win::FaultyFileSystem::kRead);
  for (std::int64_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "failing read " << n);
    XELOpt back;
    XELConfigSource source;
    {
      win::ScopedFileSystem use(faults);
      faults.Reset();
      faults.FailCall(n);
      source = XELLoadGlobalConfig(Folder(), back);
    }
    if (!faults.Fired()) {
      EXPECT_EQ(source, XELConfigSource::Current);
      EXPECT_EQ(back.Find(2311)->ChildCount(), 100000);
      break;
    }
    EXPECT_EQ(source, XELConfigSource::Old);
    EXPECT_EQ(back.GetInt(256, 0), 1);
  }
}

// The legacy form: 16-bit ids and sizes, each record closed by FFFF.
void LegacyNode(std::string& out, std::uint16_t id, const std::string& value) {
  out.push_back(static_cast<char>(id & 0xFF));
  out.push_back(static_cast<char>(id >> 8));
  out.push_back(static_cast<char>(value.size() & 0xFF));
  out.push_back(static_cast<char>(value.size() >> 8));
  out += value;
  out += "\xFF\xFF";
}

TEST_F(Config, LegacyFileIsRewrittenInTheCompactForm) {
  std::string tree("\x00\x00\x00\x00", 4);
  LegacyNode(tree, 517, std::string("\x1F", 1));
  LegacyNode(tree, 6, "old.qlb");
  tree += "\xFF\xFF";
  SpitWithDigest(P("Global.cfg"), tree, XELKeyId::ConfigLegacy);
  XELOpt back;
  bool converted = false;
  ASSERT_TRUE(XELLoadConfigFile(XELWideString(win::Utf8ToUtf16(P("Global.cfg"))), back, &converted));
  EXPECT_TRUE(converted);
  EXPECT_EQ(back.GetInt(517, 0), 31);
  EXPECT_EQ(back.GetAnsiString(6, "x"), "");  // the last book is forgotten
  EXPECT_TRUE(XELReadStartWindowValues(back, 1, 1).lastBookName.IsEmpty());
  ASSERT_TRUE(XELLoadConfigFile(XELWideString(win::Utf8ToUtf16(P("Global.cfg"))), back, &converted));
  EXPECT_FALSE(converted);  // the second load needs no conversion
  EXPECT_EQ(back.GetInt(517, 0), 31);
}

// A save that stops at any byte or fails at any call leaves a configuration
// that loads as the old one or the new one, never nothing.
TEST_F(Config, SaveCutAtEveryByteOrFailingAtEveryCallKeepsOldOrNew) {
  XELOpt oldTree, newTree;
  for (std::uint32_t i = 0; i < 40; ++i) {
    oldTree.SetInt(256 + i, static_cast<std::int32_t>(i));
    newTree.SetText(256 + i, XELWideString(u"new value"));
  }
  const Bytes oldBytes = Serialise(oldTree), newBytes = Serialise(newTree);
  win::FaultyFileSystem faults;
  for (int mode = 0; mode < 2; ++mode) {
    for (std::int64_t n = mode == 0 ? 0 : 1;; ++n) {
      SCOPED_TRACE(testing::Message() << (mode == 0 ? "cut after byte " : "failing call ") << n);
      fs::remove(P("Global.cfg"));
      fs::remove(P("GlobalOld.cfg"));
      fs::remove(P("Global.tmp"));
      XELSaveGlobalConfig(Folder(), oldTree);
      {
        win::ScopedFileSystem use(faults);
        faults.Reset();
        if (mode == 0)
          faults.CutAfterBytes(n);
        else
          faults.FailCall(n);
        try {
          XELSaveGlobalConfig(Folder(), newTree);
        } catch (const std::exception&) {
        }
      }
      XELOpt back;
      ASSERT_NE(XELLoadGlobalConfig(Folder(), back), XELConfigSource::None);
      const Bytes got = Serialise(back);
      EXPECT_TRUE(got == oldBytes || got == newBytes);
      if (!faults.Fired()) {
        EXPECT_EQ(got, newBytes);
        break;
      }
    }
  }
}

TEST(ConfigValues, LastFolderFallsBackToAnExistingParent) {
  win::TempFolder t("xel-config-test");
  XELOpt c;
  c.SetText(kCfgLastFolder, XELWideString(win::Utf8ToUtf16(t.Path() + "/gone/deeper/")));
  EXPECT_EQ(XELReadStartWindowValues(c, 1, 1).lastFolder, XELWideString(win::Utf8ToUtf16(t.Path())));
  XELOpt none;
  const XELStartWindowValues d = XELReadStartWindowValues(none, 1920, 1080);
  EXPECT_EQ(d.windowState, 0);  // full screen
  EXPECT_EQ(d.width, 1920);
  EXPECT_EQ(d.height, 1080);
  EXPECT_EQ(d.language, -1);
  EXPECT_EQ(d.codePage, static_cast<std::int32_t>(0xFFFF0000u));
}

TEST(ConfigValues, BuiltInProfiles) {
  XELOpt p;
  p.FindOrAdd(3)->SetInt(999, 1);  // an existing profile is overwritten
  XELCreateBuiltInProfiles(p);
  std::vector<std::uint32_t> ids;
  for (XELOpt* c = p.FirstChild(); c; c = p.NextChild(c)) ids.push_back(c->Id());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11}));
  EXPECT_EQ(p.Find(3)->AsAnsiString(), "Colors Blue/Cyan");
  EXPECT_EQ(p.Find(3)->Find(999), nullptr);
  EXPECT_EQ(p.Find(6)->GetInt(516, 0), 0x533F00);
  EXPECT_EQ(p.Find(6)->GetInt(772, 0), 0x4A3800);
  EXPECT_EQ(p.Find(10)->ChildCount(), 1);
  EXPECT_EQ(p.Find(11)->GetInt(517, 0), 20);
}

}  // namespace

// A window's rectangle is four little-endian 16-bit words; a value of another
// length is no rectangle, and a rectangle from a larger screen is brought
// onto this one.
TEST(ConfigValues, WindowRectanglesAreStoredAsFourWordsAndFitTheScreen) {
  XELOpt c;
  XELStoreWindowRect(c, kCfgLibraryRect, {200, 150, 700, 500});
  const XELOpt* node = c.Find(kCfgLibraryRect);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->ValueLength(), 8u);
  EXPECT_EQ(node->Value()[0], 200);
  EXPECT_EQ(node->Value()[4], 700 & 0xFF);
  EXPECT_EQ(node->Value()[5], 700 >> 8);
  XELWindowRect r;
  ASSERT_TRUE(XELReadWindowRect(c, kCfgLibraryRect, r));
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 150);
  EXPECT_EQ(r.width, 700);
  EXPECT_EQ(r.height, 500);
  c.SetInt(kCfgOpenFileRect, 5);
  EXPECT_FALSE(XELReadWindowRect(c, kCfgOpenFileRect, r));
  EXPECT_FALSE(XELReadWindowRect(c, 9999, r));
  EXPECT_EQ(r.left, 200) << "unchanged when there is no rectangle";

  struct Case {
    XELWindowRect stored, fitted;
  } cases[] = {
      {{200, 150, 700, 500}, {200, 150, 700, 500}},  // fits as it is
      {{900, 700, 700, 500}, {324, 268, 700, 500}},  // corner pulled back onto the screen
      {{0, 0, 300, 200}, {0, 0, 640, 460}},          // below the window's minimum
      {{10, 10, 3000, 2000}, {0, 0, 1024, 768}},     // larger than the screen
  };
  for (const Case& k : cases) {
    const XELWindowRect f = XELFitWindowRect(k.stored, 640, 460, 1024, 768);
    EXPECT_EQ(f.left, k.fitted.left);
    EXPECT_EQ(f.top, k.fitted.top);
    EXPECT_EQ(f.width, k.fitted.width);
    EXPECT_EQ(f.height, k.fitted.height);
  }
  std::array<std::uint16_t, 4> columns{120, 80, 0, 65535};
  XELStoreFourWords(c, kCfgOpenFileColumns, columns);
  EXPECT_EQ(XELReadFourWords(c, kCfgOpenFileColumns), columns);
}

// An armed alarm is kept over a restart; a disarmed one leaves nothing.
TEST(AlarmConfig, AnArmedAlarmComesBackAndADisarmedOneDoesNot) {
  XELOpt config;
  XELTimerTick tick;
  tick.AlarmEnabled = true;
  tick.AlarmHour = 23;
  tick.AlarmMinute = 59;
  XELStoreAlarm(tick, config);
  std::int32_t hour = -1, minute = -1;
  ASSERT_TRUE(XELLoadAlarm(config, hour, minute));
  EXPECT_EQ(hour, 23);
  EXPECT_EQ(minute, 59);
  tick.AlarmEnabled = false;
  XELStoreAlarm(tick, config);
  EXPECT_FALSE(XELLoadAlarm(config, hour, minute));
  // A value that is no time of day arms nothing.
  for (std::int32_t stored : {-5, 24 * 60, 100000}) {
    config.SetInt(kCfgAlarm, stored);
    EXPECT_FALSE(XELLoadAlarm(config, hour, minute)) << stored;
  }
}
