// The archive walk as the user meets it: RAR archives made by the rar tool,
// the member chooser's say over which members are extracted, members asked
// for by name, encrypted members, and hostile archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "import_test_util.h"
#include "rar_builder.h"

using namespace importtest;

namespace {

namespace fs = std::filesystem;
const std::string kRar = std::string(XEL_TEST_DATA) + "/fixtures/rar/";

struct Seen {
  std::u16string name;
  std::string bytes;
};

// Every member the text front end receives, with its bytes as read then.
void Record(Fixture& f, std::vector<Seen>& seen) {
  f.pipeline.FrontEnds[static_cast<std::size_t>(XELImportFrontEnd::Text)] = [&seen](XELImportPipeline&,
                                                                                    const XELImportSource& s) {
    seen.push_back({std::u16string(s.sourceName.View()), FileText(U(s.path))});
  };
}

std::vector<std::u16string> Names(const std::vector<Seen>& seen) {
  std::vector<std::u16string> names;
  for (const Seen& s : seen) names.push_back(s.name);
  return names;
}

// Copies fixtures into the source folder; the path of the first.
std::string CopyIn(Fixture& f, std::initializer_list<const char*> names) {
  std::string first;
  for (const char* name : names) {
    fs::copy_file(kRar + name, f.Src(name));
    if (first.empty()) first = f.Src(name);
  }
  return first;
}

// The four volumes of the solid RAR 5 fixture, copied in under the names a
// multi-volume RAR archive needs to find its next volume; the first one.
std::string CopyInVolumes(Fixture& f) {
  std::string first;
  for (int n = 1; n <= 4; ++n) {
    const std::string name = "volumes.part0" + std::to_string(n) + ".rar";
    fs::copy_file(kRar + "volumes-" + std::to_string(n) + ".rar", f.Src(name));
    if (first.empty()) first = f.Src(name);
  }
  return first;
}

void RunOne(Fixture& f, const std::string& path, const std::string& member = {}) {
  f.pipeline.Queue.AppendFile(W(path), W(member));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  // Nothing stays behind in the temporary folder.
  EXPECT_EQ(f.TempEntries(), 0u);
}

std::string Zip3() {
  return Zip({{"one.txt", "1"}, {"dir/two.txt", "22"}, {"three.txt", "333"}});
}

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}
bool HaveZip() {
  return HaveTool("zip");
}

}  // namespace

// Regular members of RAR 4 and RAR 5 archives (stored, solid, in volumes)
// are imported by their file names; folders are not members; links are
// refused and logged.
TEST(ImportArchiveWalk, RarMembersAreImported) {
  {
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    const std::string rar = CopyIn(f, {"links.rar"});
    RunOne(f, rar);
    const std::u16string r = win::Utf8ToUtf16(rar);
    EXPECT_EQ(Names(seen), (std::vector<std::u16string>{r + u" | test.txt", r + u" | test.txt"}));
    for (const Seen& s : seen) EXPECT_EQ(s.bytes, "test text document\r\n");
    EXPECT_EQ(f.lines, (std::vector<std::u16string>{u"ERROR: Archive member not extracted - " + r + u" | testlink"}));
  }
  {
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    const std::string rar = CopyIn(f, {"stored5.rar"});
    RunOne(f, rar);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, win::Utf8ToUtf16(rar) + u" | helloworld.txt");
    EXPECT_EQ(seen[0].bytes, "hello libarchive test suite!\n");
    EXPECT_TRUE(f.lines.empty());
  }
  {
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    const std::string rar = CopyInVolumes(f);
    RunOne(f, rar);
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0].name, win::Utf8ToUtf16(rar) + u" | cebula.txt");
    EXPECT_EQ(seen[0].bytes.size(), 814u);
    EXPECT_EQ(seen[8].name, win::Utf8ToUtf16(rar) + u" | elf-Linux-ARMv7-ls");
    EXPECT_EQ(seen[8].bytes.size(), 90808u);
    EXPECT_TRUE(f.lines.empty());
  }
}

// The volumes of a set copied in under the names `name(n)` gives, except
// those in `missing`; the path of the first.
std::string CopyInVolumesAs(Fixture& f, const std::function<std::string(int)>& name, std::vector<int> missing = {}) {
  for (int n = 1; n <= 4; ++n)
    if (std::find(missing.begin(), missing.end(), n) == missing.end())
      fs::copy_file(kRar + "volumes-" + std::to_string(n) + ".rar", f.Src(name(n)));
  return f.Src(name(1));
}

// Volume names from another system come in capitals: the set is found
// whatever the letter case, and the member that spans the volumes arrives
// whole.
TEST(ImportArchiveWalk, RarVolumesAreFoundWhateverTheirLetterCase) {
  for (const char* stem : {"BOOK.PART", "Book.Part", "book.PART"}) {
    SCOPED_TRACE(stem);
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    const bool upper = std::string(stem).back() == 'T';
    const std::string rar =
        CopyInVolumesAs(f, [&](int n) { return stem + std::to_string(n) + (upper ? ".RAR" : ".rar"); });
    int asked = 0;
    f.pipeline.Hooks.askNextVolume = [&](const XELWideString&) {
      ++asked;
      return std::string();
    };
    RunOne(f, rar);
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[8].name, win::Utf8ToUtf16(rar) + u" | elf-Linux-ARMv7-ls");
    EXPECT_EQ(seen[8].bytes.size(), 90808u);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(f.lines.empty());
  }
}

// A set with its third volume missing: the next volume is asked for, by its
// name. Refused, the walk says a volume is missing (never "File CRC error")
// and asks no more; answered after the volume was put in place, the walk
// goes on through it.
TEST(ImportArchiveWalk, AMissingRarVolumeIsAskedFor) {
  const auto name = [](int n) { return "set.part" + std::to_string(n) + ".rar"; };
  {
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    const std::string rar = CopyInVolumesAs(f, name, {3});
    std::vector<std::string> asked;
    std::vector<std::string> boxes;
    f.pipeline.Hooks.askNextVolume = [&](const XELWideString& volume) {
      asked.push_back(U(volume));
      return std::string();
    };
    f.pipeline.Hooks.reportArchiveError = [&](const XELWideString& member, const XELWideString& message) {
      boxes.push_back(U(message) + ": " + U(member));
    };
    RunOne(f, rar);
    EXPECT_EQ(asked, std::vector<std::string>{f.Src(name(3))});
    for (const std::string& box : boxes) EXPECT_EQ(box.find("CRC"), std::string::npos) << box;
    ASSERT_FALSE(f.lines.empty());
    for (const auto& line : f.lines)
      EXPECT_EQ(line.rfind(u"ERROR: Archive volume missing - " + win::Utf8ToUtf16(rar), 0), 0u)
          << U(XELWideString(line));
    EXPECT_LT(seen.size(), 9u);
  }
  {
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    const std::string rar = CopyInVolumesAs(f, name, {3});
    int asked = 0;
    f.pipeline.Hooks.askNextVolume = [&](const XELWideString& volume) {
      // The user finds the volume and answers OK.
      if (++asked == 1) fs::copy_file(kRar + "volumes-3.rar", U(volume));
      return XELWideString::ToAnsiString(volume);
    };
    RunOne(f, rar);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_TRUE(f.lines.empty());
  }
}

// UTF-16 names survive the walk whatever the ANSI code page holds; a member
// asked for by name is found ignoring case, and only it is imported.
TEST(ImportArchiveWalk, RarUnicodeNamesAndMemberAskedFor) {
  Fixture f;
  std::vector<Seen> seen;
  Record(f, seen);
  const std::string rar = CopyIn(f, {"unicode.rar"});
  bool chooserShown = false;
  f.pipeline.Hooks.chooseMembers = [&](XELArchive&, const auto&) { return chooserShown = true; };
  RunOne(f, rar, "ABCDEFGHIJKLMNOPQRSテスト.TXT");
  EXPECT_FALSE(chooserShown);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, win::Utf8ToUtf16(rar) + u" | abcdefghijklmnopqrsテスト.txt");
  EXPECT_EQ(seen[0].bytes.size(), 16u);
  EXPECT_TRUE(f.lines.empty());
}

// Encrypted members cannot be decrypted (libarchive reads no encrypted RAR
// data), so no password is asked for: the archive's encrypted members are
// named in one line of the log, no message box repeats it, and the plain
// members beside them are imported. libarchive 3.6 flags RAR 4 encryption
// only: RAR 5 members fail as damaged data, with the reader's message.
TEST(ImportArchiveWalk, EncryptedRarMembersAreLoggedOncePerArchive) {
  for (const bool rar4 : {true, false}) {
    SCOPED_TRACE(rar4 ? "RAR 4" : "RAR 5");
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    const std::string rar = CopyIn(f, {rar4 ? "encrypted4.rar" : "encrypted5.rar"});
    std::vector<std::u16string> boxes;
    f.pipeline.Hooks.reportArchiveError = [&](const XELWideString& member, const XELWideString& message) {
      boxes.push_back(std::u16string(message.View()) + u": " + std::u16string(member.View()));
    };
    RunOne(f, rar);
    const std::u16string r = win::Utf8ToUtf16(rar);
    EXPECT_EQ(Names(seen), (std::vector<std::u16string>{r + u" | a.txt", r + u" | c.txt"}));
    if (rar4) {
      EXPECT_EQ(f.lines, (std::vector<std::u16string>{u"ERROR: Encrypted archive member cannot be decrypted - " + r +
                                                      u" | b.txt, d.txt"}));
      EXPECT_TRUE(boxes.empty());
    } else {
      const std::u16string text = u"ERROR: Archive member not extracted - ";
      EXPECT_EQ(f.lines, (std::vector<std::u16string>{text + r + u" | b.txt", text + r + u" | d.txt"}));
      EXPECT_EQ(boxes, (std::vector<std::u16string>{u"File CRC error: b.txt", u"File CRC error: d.txt"}));
    }
    EXPECT_TRUE(f.pipeline.Log.ErrorsLogged);
  }
}

// libarchive's 125-byte archive whose member makes libarchive allocate
// without end: the reading child stops at its memory limit, the member is
// one "Archive read stopped" line, and the import goes on with the next
// file of the queue.
TEST(ImportArchiveWalk, AStalledRarMemberIsStoppedAndTheImportGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  // The child's address-space cap cannot stand over AddressSanitizer's
  // shadow reservation, so an instrumented child reads this member to its end.
  GTEST_SKIP() << "the reading child runs without its memory cap under AddressSanitizer";
#endif
  Fixture f;
  std::vector<Seen> seen;
  Record(f, seen);
  const std::string stall = f.Src("stall.rar");
  fs::copy_file(std::string(XEL_TEST_DATA) + "/fixtures/libarchive-tests/test_read_format_rar_unbound_staticdata.rar",
                stall);
  const std::string next = CopyIn(f, {"stored5.rar"});
  f.pipeline.Queue.AppendFile(W(stall), W(""));
  f.pipeline.Queue.AppendFile(W(next), W(""));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  EXPECT_EQ(f.TempEntries(), 0u);
  EXPECT_EQ(f.lines, (std::vector<std::u16string>{u"ERROR: Archive read stopped - " + win::Utf8ToUtf16(stall) +
                                                  u" | poc_b76.txt"}));
  EXPECT_EQ(Names(seen), (std::vector<std::u16string>{win::Utf8ToUtf16(next) + u" | helloworld.txt"}));
}

// ZIP and ARJ members encrypted by Info-ZIP and ARJ (made at test time):
// one clear error line each, no prompt, the plain member beside them
// imported.
TEST(ImportArchiveWalk, EncryptedZipAndArjMembersAreLoggedWithoutAPrompt) {
  struct Case {
    const char* archive;
    const char* tool;
    const char* commands;
  };
  const Case cases[] = {
      {"enc.zip", "zip", "zip -q enc.zip plain.txt && zip -qP secret enc.zip locked.txt"},
      {"enc.arj", "arj", "arj a -y enc.arj plain.txt && arj a -y -gsecret enc.arj locked.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    if (!HaveTool(c.tool)) {
      std::printf("%s not installed: %s not tried\n", c.tool, c.archive);
      continue;
    }
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    WriteFile(f.Src("plain.txt"), Bytes{'o', 'p', 'e', 'n'});
    WriteFile(f.Src("locked.txt"), Bytes{'h', 'i', 'd', 'd', 'e', 'n'});
    ASSERT_EQ(std::system(("cd '" + f.src + "' && (" + c.commands + ") >/dev/null 2>&1").c_str()), 0);
    RunOne(f, f.Src(c.archive));
    const std::u16string a = win::Utf8ToUtf16(f.Src(c.archive));
    ASSERT_EQ(Names(seen), (std::vector<std::u16string>{a + u" | plain.txt"}));
    EXPECT_EQ(seen[0].bytes, "open");
    EXPECT_EQ(f.lines, (std::vector<std::u16string>{u"ERROR: Encrypted archive member cannot be decrypted - " + a +
                                                    u" | locked.txt"}));
  }
}

// The chooser sees one record per member in archive order (ANSI name, size,
// marked); its answer decides what is extracted, paired by position.
TEST(ImportArchiveWalk, ChooserDecidesWhichMembersAreExtracted) {
  const std::string z = Zip3();
  struct Case {
    const char* what;
    bool answer;
    std::vector<int> unmark;
    std::vector<std::u16string> imported;
  };
  const std::vector<Case> cases = {
      {"OK with all", true, {}, {u"one.txt", u"two.txt", u"three.txt"}},
      {"OK with the middle one cleared", true, {1}, {u"one.txt", u"three.txt"}},
      {"OK with none", true, {0, 1, 2}, {}},
      {"Do Not Import, Abort, Esc", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    WriteFile(f.Src("three.zip"), Bytes(z.begin(), z.end()));
    int shown = 0;
    f.pipeline.Hooks.chooseMembers = [&](XELArchive& list, const std::vector<XELWideString>& names) {
      ++shown;
      EXPECT_EQ(&list, f.pipeline.Members);
      EXPECT_EQ(list.count, 3);
      std::vector<std::string> ansi;
      for (XELArchiveFile* r = list.first; r != nullptr; r = r->next) {
        ansi.push_back(r->Name);
        EXPECT_EQ(r->Extract, 1);
      }
      EXPECT_EQ(ansi, (std::vector<std::string>{"one.txt", "dir/two.txt", "three.txt"}));
      EXPECT_EQ(names.size(), 3u);
      if (names.size() == 3u) {
        EXPECT_EQ(names[1].View(), u"dir/two.txt");
      }
      EXPECT_EQ(list.At(2)->Size, 3u);
      for (int i : c.unmark) list.At(i)->Extract = 0;
      return c.answer;
    };
    RunOne(f, f.Src("three.zip"));
    EXPECT_EQ(shown, 1);
    std::vector<std::u16string> expected;
    for (const auto& n : c.imported) expected.push_back(win::Utf8ToUtf16(f.Src("three.zip")) + u" | " + n);
    EXPECT_EQ(Names(seen), expected);
    // Skipping an archive is the user's choice, not an error.
    EXPECT_TRUE(f.lines.empty());
  }
}

// One member, or a member asked for by name: the chooser is not shown.
TEST(ImportArchiveWalk, ChooserIsNotShownForOneMemberOrANamedOne) {
  Fixture f;
  std::vector<Seen> seen;
  Record(f, seen);
  const std::string one = Zip({{"only.txt", "x"}});
  const std::string z = Zip3();
  WriteFile(f.Src("one.zip"), Bytes(one.begin(), one.end()));
  WriteFile(f.Src("three.zip"), Bytes(z.begin(), z.end()));
  int shown = 0;
  f.pipeline.Hooks.chooseMembers = [&](XELArchive&, const auto&) {
    ++shown;
    return false;
  };
  f.pipeline.Queue.AppendFile(W(f.Src("one.zip")));
  RunOne(f, f.Src("three.zip"), "DIR/Two.TXT");
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(Names(seen), (std::vector<std::u16string>{win::Utf8ToUtf16(f.Src("one.zip")) + u" | only.txt",
                                                      win::Utf8ToUtf16(f.Src("three.zip")) + u" | two.txt"}));
  // The list keeps the last archive's members, only the named one marked.
  ASSERT_EQ(f.pipeline.Members->count, 3);
  EXPECT_EQ(f.pipeline.Members->At(0)->Extract, 0);
  EXPECT_EQ(f.pipeline.Members->At(1)->Extract, 1);
}

// Symbolic links stored by Info-ZIP (zip -y) are listed but not extracted:
// nothing is created or read outside the private folder, and the plain
// member beside them is imported.
TEST(ImportArchiveWalk, ZipSymlinkMembersAreRefused) {
  if (!HaveZip()) GTEST_SKIP() << "zip not installed";
  Fixture f;
  std::vector<Seen> seen;
  Record(f, seen);
  const std::string work = f.Src("work");
  fs::create_directories(work);
  WriteFile(f.Src("secret.txt"), Bytes{'s', 'e', 'c', 'r', 'e', 't'});
  fs::create_symlink(f.Src("secret.txt"), work + "/link.txt");
  fs::create_symlink("/etc", work + "/etc");
  WriteFile(work + "/plain.txt", Bytes{'o', 'k'});
  ASSERT_EQ(std::system(("cd '" + work + "' && zip -qy ../links.zip link.txt etc plain.txt").c_str()), 0);
  RunOne(f, f.Src("links.zip"));
  const std::u16string z = win::Utf8ToUtf16(f.Src("links.zip"));
  ASSERT_EQ(Names(seen), (std::vector<std::u16string>{z + u" | plain.txt"}));
  EXPECT_EQ(seen[0].bytes, "ok");
  EXPECT_EQ(f.lines, (std::vector<std::u16string>{u"ERROR: Archive member not extracted - " + z + u" | link.txt",
                                                  u"ERROR: Archive member not extracted - " + z + u" | etc"}));
  EXPECT_EQ(FileText(f.Src("secret.txt")), "secret");
}

// RAR members named to leave the folder land in the private folder under
// their file names; a name with no file name of its own ("dir/..") is
// passed over like a folder.
TEST(ImportArchiveWalk, RarNamesCannotLeaveThePrivateFolder) {
  Fixture f;
  std::vector<Seen> seen;
  Record(f, seen);
  const std::string rar = rartest::StoredRar(
      {{"../up.txt", "1"}, {"/etc/abs.txt", "2"}, {"..\\..\\win.txt", "3"}, {"c:evil.txt", "4"}, {"dir/..", "5"}});
  WriteFile(f.Src("evil.rar"), Bytes(rar.begin(), rar.end()));
  RunOne(f, f.Src("evil.rar"));
  const std::u16string r = win::Utf8ToUtf16(f.Src("evil.rar"));
  EXPECT_EQ(Names(seen),
            (std::vector<std::u16string>{r + u" | up.txt", r + u" | abs.txt", r + u" | win.txt", r + u" | evil.txt"}));
  for (const char* outside : {"up.txt", "win.txt", "evil.txt"}) {
    EXPECT_FALSE(Exists(f.dir.File(outside))) << outside;
    EXPECT_FALSE(Exists(f.temp + "/" + outside)) << outside;
  }
  EXPECT_FALSE(Exists("/etc/abs.txt"));
}

// A member of 1 GiB of zeros (about 4 MB packed) is refused before anything
// is written; the walk ends at once.
TEST(ImportArchiveWalk, ZipBombIsRefusedBeforeExtraction) {
  if (!HaveZip()) GTEST_SKIP() << "zip not installed";
  Fixture f;
  std::vector<Seen> seen;
  Record(f, seen);
  WriteFile(f.Src("small.txt"), Bytes{'h', 'i'});
  // The zeros never touch the disk: zip reads them from a pipe as member "-".
  const std::string command =
      "cd '" + f.src + "' && head -c 1073741824 /dev/zero | zip -q1 bomb.zip - && zip -q bomb.zip small.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  RunOne(f, f.Src("bomb.zip"));
  const std::u16string z = win::Utf8ToUtf16(f.Src("bomb.zip"));
  EXPECT_EQ(Names(seen), (std::vector<std::u16string>{z + u" | small.txt"}));
  EXPECT_EQ(f.lines, (std::vector<std::u16string>{u"ERROR: Archive member not extracted - " + z + u" | -"}));
}

// A member whose file name is already taken by a nested archive kept for a
// later job is not written over it.
TEST(ImportArchiveWalk, KeptNestedArchiveIsNotOverwritten) {
  Fixture f;
  std::vector<Seen> seen;
  Record(f, seen);
  const std::string inner = Zip({{"in.txt", "inner"}});
  const std::string z = Zip({{"a/book.zip", inner}, {"b/book.zip", "not an archive"}});
  WriteFile(f.Src("outer.zip"), Bytes(z.begin(), z.end()));
  RunOne(f, f.Src("outer.zip"));
  const std::u16string o = win::Utf8ToUtf16(f.Src("outer.zip"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, o + u" | book.zip | in.txt");
  EXPECT_EQ(seen[0].bytes, "inner");
  EXPECT_EQ(f.lines, (std::vector<std::u16string>{u"ERROR: Archive member not extracted - " + o + u" | book.zip"}));
}

namespace {

// LZH archives made by jlha at header levels 1 and 2 with -lh5-, -lh6- and
// -lh7- import their members as the files they were made of. A walk that
// stops before the archive's end says so: a level-3 header names its level.
// Folder and link entries are passed over, junk after the end mark is not
// read.
TEST(ImportArchiveWalk, LzhArchivesOfEveryLevelImportAndEarlyStopsAreLogged) {
  const std::string lzh = std::string(XEL_TEST_DATA) + "/fixtures/lzh/";
  const std::string story = FileText(lzh + "levels/story.txt");
  const std::string note = FileText(lzh + "levels/note.txt");
  struct Case {
    const char* file;
    const char* line;
    std::size_t imported;
  };
  const Case cases[] = {
      {"libarchive-header3.lzh", "ERROR: LZH header level 3 is not supported - ", 0},
      {"libarchive-withjunk.lzh", nullptr, 2},
      {"lh5.lzh", nullptr, 4},
      {"levels/lh5-level1.lzh", nullptr, 2},
      {"levels/lh5-level2.lzh", nullptr, 2},
      {"levels/lh6-level1.lzh", nullptr, 2},
      {"levels/lh6-level2.lzh", nullptr, 2},
      {"levels/lh7-level1.lzh", nullptr, 2},
      {"levels/lh7-level2.lzh", nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Fixture f;
    std::vector<Seen> seen;
    Record(f, seen);
    const std::string copy = f.Src(fs::path(c.file).filename().string());
    fs::copy_file(lzh + c.file, copy);
    f.pipeline.Hooks.chooseMembers = {};
    RunOne(f, copy);
    ASSERT_EQ(seen.size(), c.imported);
    if (c.line == nullptr) {
      EXPECT_TRUE(f.lines.empty());
    } else {
      ASSERT_EQ(f.lines.size(), 1u);
      EXPECT_EQ(U(XELWideString(f.lines[0])), c.line + copy);
    }
    if (std::string(c.file).find("level") != std::string::npos) {
      EXPECT_EQ(seen[0].name, win::Utf8ToUtf16(copy) + u" | story.txt");
      EXPECT_EQ(seen[0].bytes, story);
      EXPECT_EQ(seen[1].bytes, note);
    }
  }
}

}  // namespace

namespace {

// Members are extracted only up to what the import can hold in half of the
// computer's memory (and never beyond the size of a file).
TEST(ImportArchiveWalk, TheMemberCapFollowsWhatTheImportCanHold) {
  const std::int64_t cap = XELImportMaxMemberSize();
  EXPECT_LE(cap, kImportMaxFileSize);
  EXPECT_GE(cap, std::int64_t{1} << 20);
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0) {
    EXPECT_LE(cap * kImportPeakBytesPerSourceByte, std::int64_t{pages} * page / 2 + (std::int64_t{1} << 20));
    // Pages of markup imported together hold to the densest tags.
    EXPECT_LE(XELImportMaxMarkupLoad() * (kImportPeakBytesPerSourceByte + kImportPeakBytesPerBreak / 3),
              std::int64_t{pages} * page / 2 + (std::int64_t{1} << 20));
    EXPECT_LT(XELImportMaxMarkupLoad(), cap);
  }
}

}  // namespace

namespace {

// The estimate counts every byte and, on top, every CR, LF, '<', '{' and
// '\\' byte: those can each start a line record and tokens.
TEST(ImportArchiveWalk, ThePeakEstimateCountsBreaksAndMarkupOpenings) {
  Fixture f;
  struct Case {
    const char* text;
    std::int64_t breaks;
  };
  for (const Case& c : {Case{"", 0}, Case{"plain words", 0}, Case{"\n\n\n", 3}, Case{"a\r\nb\rc", 3},
                        Case{"<b>x</b>", 2}, Case{"{\\rtf1 x}", 2}}) {
    SCOPED_TRACE(c.text);
    const std::string text(c.text);
    WriteFile(f.Src("member.txt"), Bytes(text.begin(), text.end()));
    EXPECT_EQ(
        XELImportPeakEstimate(W(f.Src("member.txt"))),
        static_cast<std::int64_t>(text.size()) * kImportPeakBytesPerSourceByte + c.breaks * kImportPeakBytesPerBreak);
  }
  EXPECT_EQ(XELImportPeakEstimate(W(f.Src("missing.txt"))), -1);
  EXPECT_FALSE(XELImportMemberFits(W(f.Src("missing.txt"))));
}

// A member of empty lines small enough for the size cap but whose lines
// would need more than half of the memory is refused once extracted, with
// the member's line in the log; the plain member beside it is imported.
TEST(ImportArchiveWalk, AMemberOfEmptyLinesBeyondWhatTheImportCanHoldIsRefused) {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) GTEST_SKIP() << "the system does not say its memory";
  const std::int64_t half = std::int64_t{pages} * page / 2;
  const std::int64_t lines = half / (kImportPeakBytesPerSourceByte + kImportPeakBytesPerBreak) + (1 << 20);
  if (lines > XELImportMaxMemberSize() || lines > (std::int64_t{256} << 20))
    GTEST_SKIP() << "too much memory for a member of empty lines to go beyond it here";
  Fixture f;
  std::vector<Seen> seen;
  Record(f, seen);
  const std::string z = Zip({{"empty.txt", std::string(static_cast<std::size_t>(lines), '\n')}, {"ok.txt", "ok"}});
  WriteFile(f.Src("lines.zip"), Bytes(z.begin(), z.end()));
  RunOne(f, f.Src("lines.zip"));
  const std::u16string name = win::Utf8ToUtf16(f.Src("lines.zip"));
  EXPECT_EQ(Names(seen), (std::vector<std::u16string>{name + u" | ok.txt"}));
  EXPECT_EQ(f.lines, (std::vector<std::u16string>{u"ERROR: Archive member not extracted - " + name + u" | empty.txt"}));
}

}  // namespace
