// The command line, Mode.cfg and the folder table of the first instance, and
// the move of an older layout into the books folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "XEL_Folders.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;

std::u16string U(const std::string& s) {
  return win::Utf8ToUtf16(s);
}

// The unnamed stream closes at the end of the statement, so the bytes are written out before the
// next line runs. An existing file is replaced, and the parent folder has to exist already.
void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a match with known contents also
// proves that the file is there.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TempDir {
  win::TempFolder folder{"xel-folders-test"};
  std::string P(const std::string& name = "") const { return folder.Path() + "/" + name; }
};

TEST(CommandLine, SwitchesTable) {
  TempDir t;
  Spit(t.P("book.txt"), "x");
  Spit(t.P("mark.POS"), "x");
  const std::string book = t.P("book.txt");
  struct Case {
    std::vector<std::string> args;
    bool booksSet;
    std::string books;
    bool noScan;
    std::string import;
    std::string pos;
    bool sapi4Old;
  };
  // Switch names match in any letter case. A books path gets a closing slash if it lacks one:
  // "/srv/b" becomes "/srv/b/", "/b/" stays, and an empty value becomes just "/" but still counts
  // as set. An import whose name ends in .POS goes to pendingPosFile and leaves importFile empty.
  const Case cases[] = {
      {{}, false, "", false, "", "", false},
      {{"/books_path=/srv/b"}, true, "/srv/b/", false, "", "", false},
      {{"/BOOKS_PATH=/a", "/BOOKS_PATH=/b/"}, true, "/b/", false, "", "", false},  // the later one wins
      {{"/BOOKS_PATH="}, true, "/", false, "", "", false},
      {{"/noscanlib"}, false, "", true, "", "", false},
      {{"/NOSCANLIBX"}, false, "", false, "", "", false},  // a further character spoils it
      {{"/sapi4_old"}, false, "", false, "", "", true},
      {{"/SAPI4_OLDx"}, false, "", false, "", "", false},
      {{"/import=" + book}, false, "", false, book, "", false},
      {{"/IMPORT=missing.txt"}, false, "", false, "missing.txt", "", false},  // kept as given
      {{"/IMPORT=" + t.P("mark.POS")}, false, "", false, "", t.P("mark.POS"), false},
      {{"plain.txt", "-x"}, false, "", false, "", "", false},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> args;
    for (const auto& a : c.args) args.push_back(U(a));
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const XELCommandLine cmd = XELParseCommandLine(args);
    EXPECT_EQ(cmd.booksPathSet, c.booksSet);
    EXPECT_EQ(cmd.booksPath, U(c.books));
    EXPECT_EQ(cmd.noScanLibrary, c.noScan);
    EXPECT_EQ(cmd.importFile, U(c.import));
    EXPECT_EQ(cmd.pendingPosFile, U(c.pos));
    EXPECT_EQ(cmd.sapi4Old, c.sapi4Old);
  }
}

TEST(CommandLine, MultiAndHandOverFiles) {
  // An argument equal to /MULTI in any letter case, here in second place, lifts the
  // single-instance rule. The whole argument has to match, so "/MULTI2" leaves the rule in force.
  EXPECT_TRUE(XELSingleInstanceRequired({u"/IMPORT=a"}));
  EXPECT_FALSE(XELSingleInstanceRequired({u"x", u"/mUlTi"}));
  EXPECT_TRUE(XELSingleInstanceRequired({u"/MULTI2"}));

  TempDir t;
  Spit(t.P("a.txt"), "a");
  fs::create_directory(t.P("dir"));
  // Two of these seven arguments survive: an import is handed over when it names an existing file
  // that is not a folder.
  const std::vector<std::u16string> files = XELHandOverFiles({
      U("/import=" + t.P("a.txt")),
      u"/IMPORT=",                      // nothing after it
      U("/IMPORT=" + t.P("dir")),       // a folder
      U("/IMPORT=" + t.P("none.txt")),  // missing
      U(t.P("a.txt")),                  // no switch: not handed over
      u"/MULTI",
      U("/IMPORT=" + t.P("dir/../a.txt")),
  });
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], U(t.P("a.txt")));
  EXPECT_EQ(files[1], U(t.P("a.txt")));  // a full path, ".." folded
}

TEST(ModeConfig, Utf16WithBomReadsAsItsAnsiForm) {
  const std::string ansi = "  MODE = 2 \r\nlib=Library\r\n";
  std::string utf16 = "\xFF\xFE";
  // Each byte followed by a zero is little-endian UTF-16, in line with the mark FF FE. The
  // shortcut holds for ASCII text such as this sample; other letters would need a real conversion.
  for (char ch : ansi) {
    utf16.push_back(ch);
    utf16.push_back('\0');
  }
  for (const std::string& bytes : {ansi, utf16}) {
    const XELModeConfig m = XELParseModeConfig(bytes);
    EXPECT_EQ(m.mode, 2);
    EXPECT_EQ(m.lib, u"Library");
  }
  // An 8-bit lib value goes through the ANSI code page (1252 here).
  EXPECT_EQ(XELParseModeConfig("mode=1\nlib=B\xFC"
                               "cher")
                .lib,
            u"B\u00FCcher");
}

TEST(ModeConfig, BadValuesAreIgnoredAndLaterLinesWin) {
  struct Case {
    std::string text;
    int mode;
    std::u16string lib;
  };
  // A rejected value leaves what an earlier line set: after "mode=1" the line "mode=7" changes
  // nothing, whereas "mode=2" replaces it. An empty lib is passed over in the same way. A line
  // splits at its first "=", so " x = y " keeps the second one and loses its outer spaces.
  const Case cases[] = {
      {"", 0, u""},
      {"mode=3", 0, u""},
      {"mode=-1", 0, u""},
      {"mode=x", 0, u""},
      {"mode=1\nmode=7", 1, u""},
      {"mode=1\nmode=2", 2, u""},
      {"mode 2\nlib", 0, u""},  // lines without "=" are ignored
      {"lib=\nlib=A\nlib=", 0, u"A"},
      {"other=1\nLiB = x = y ", 0, u"x = y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const XELModeConfig m = XELParseModeConfig(c.text);
    EXPECT_EQ(m.mode, c.mode);
    EXPECT_EQ(m.lib, c.lib);
  }
}

TEST(Folders, TableOfModesAndSwitches) {
  // programFolderWritable keeps its default here. The rows with their data in /opt/v/ depend on
  // that default counting the program folder as writable.
  XELFolderInputs in;
  in.programFolder = u"/opt/v/";
  in.fallbackDataFolder = u"/home/anna/.local/share/velloquintarium/";
  in.userAppData = u"/home/anna/.local/share/";
  in.commonAppData = u"/usr/share/";
  in.userName = u"anna";
  const std::u16string user = u"/home/anna/.local/share/Velloquintarium Professional/";
  const std::u16string common = u"/usr/share/Velloquintarium Professional/";
  struct Case {
    const char* what;
    XELModeConfig mode;
    std::vector<std::u16string> args;
    std::u16string data, shared, books;
    bool skip;
  };
  // Mode 0 builds the books folder from the user's name, mode 2 uses one without a name, and mode
  // 1 parts the user's data from the shared files. A relative lib goes under the data folder,
  // /opt/v/ + Library + /, while an absolute one is used as it stands. /BOOKS_PATH overrides lib.
  // Migration is skipped in mode 1 and with that switch.
  const Case cases[] = {
      {"mode 0", {0, u""}, {}, u"/opt/v/", u"/opt/v/", u"/opt/v/Books-anna/", false},
      {"mode 0 ignores lib", {0, u"L"}, {}, u"/opt/v/", u"/opt/v/", u"/opt/v/Books-anna/", false},
      {"mode 2", {2, u""}, {}, u"/opt/v/", u"/opt/v/", u"/opt/v/Books/", false},
      {"mode 2 lib", {2, u"Library"}, {}, u"/opt/v/", u"/opt/v/", u"/opt/v/Library/", false},
      {"mode 2 absolute lib", {2, u"/srv/lib/"}, {}, u"/opt/v/", u"/opt/v/", u"/srv/lib/", false},
      {"mode 1", {1, u""}, {}, user, common, user + u"Books/", true},
      {"mode 1 lib", {1, u"/srv/B"}, {}, user, common, u"/srv/B/", true},
      {"books path", {2, u"L"}, {u"/BOOKS_PATH=/e/b"}, u"/opt/v/", u"/opt/v/", u"/e/b/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const XELFolders f = XELComputeFolders(in, XELParseCommandLine(c.args), c.mode);
    EXPECT_EQ(f.ProgramFolder, u"/opt/v/");
    EXPECT_EQ(f.DataFolder, c.data);
    EXPECT_EQ(f.SharedFolder, c.shared);
    EXPECT_EQ(f.BooksFolder, c.books);
    EXPECT_EQ(f.skipBookMigration, c.skip);
    // These five folders follow SharedFolder, not DataFolder. The mode 1 rows prove it, since in
    // the others both are /opt/v/.
    EXPECT_EQ(f.SkinsFolder, c.shared + u"Skins/");
    EXPECT_EQ(f.ScrollSkinsFolder, c.shared + u"SkinsScr/");
    EXPECT_EQ(f.SpeechDictFolder, c.shared + u"SpchDict/");
    EXPECT_EQ(f.ColorDictFolder, c.shared + u"ColorDict/");
    EXPECT_EQ(f.LanguagesFolder, c.shared + u"Languages/");
  }
  // A name that cleans to nothing, and the user folder not found in mode 1.
  in.userName = u" ?|";
  // Without a usable name the hyphen goes too, giving "Books/" and not "Books-/". Changes to the
  // inputs stay in force for the checks below.
  EXPECT_EQ(XELComputeFolders(in, {}, {0, u""}).BooksFolder, u"/opt/v/Books/");
  in.userAppData.clear();
  const XELFolders f = XELComputeFolders(in, {}, {1, u""});
  EXPECT_EQ(f.DataFolder, u"/opt/v/");
  EXPECT_FALSE(f.skipBookMigration);
  // A program folder that cannot be written keeps its data in the user's folder.
  in.programFolderWritable = false;
  EXPECT_EQ(XELComputeFolders(in, {}, {2, u""}).BooksFolder, in.fallbackDataFolder + u"Books/");
}

XELFolders FoldersIn(const TempDir& t, const std::string& books, bool skip = false) {
  XELFolders f;
  f.ProgramFolder = f.DataFolder = f.SharedFolder = U(t.P());
  f.BooksFolder = U(books);
  f.SpeechDictFolder = U(t.P("SpchDict/"));
  f.ColorDictFolder = U(t.P("ColorDict/"));
  f.skipBookMigration = skip;
  return f;
}

TEST(Folders, OlderLayoutMovesIntoTheBooksFolder) {
  TempDir t;
  // Makes Books and, inside it, a folder named like a book. The migration has to tell files from
  // folders and not go by the name alone.
  fs::create_directories(t.P("Books/sub.qlb"));
  Spit(t.P("Books/a.qlb"), "A");
  Spit(t.P("Books/B.QLB"), "B");
  Spit(t.P("Books/note.txt"), "N");
  Spit(t.P("Global.cfg"), "CFG");
  const XELStartFailure r = XELPrepareBooksFolder(FoldersIn(t, t.P("Books-anna/")));
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(Slurp(t.P("Books-anna/a.qlb")), "A");
  EXPECT_EQ(Slurp(t.P("Books-anna/B.QLB")), "B");
  EXPECT_EQ(Slurp(t.P("Books-anna/Global.cfg")), "CFG");
  EXPECT_FALSE(fs::exists(t.P("Global.cfg")));
  EXPECT_FALSE(fs::exists(t.P("Books/a.qlb")));
  EXPECT_TRUE(fs::exists(t.P("Books/note.txt")));  // only books move; the folder stays as it is not empty
  EXPECT_TRUE(fs::is_directory(t.P("Books/sub.qlb")));

  // A second configuration beside the program is dropped when the books
  // folder has one; a book already there is not replaced.
  Spit(t.P("Global.cfg"), "OLD");
  // The same name with different contents: "A" in the books folder has to win, and "A2" has to
  // stay where it is instead of being lost.
  Spit(t.P("Books/a.qlb"), "A2");
  EXPECT_FALSE(XELPrepareBooksFolder(FoldersIn(t, t.P("Books-anna/"))).failed);
  EXPECT_FALSE(fs::exists(t.P("Global.cfg")));
  EXPECT_EQ(Slurp(t.P("Books-anna/Global.cfg")), "CFG");
  EXPECT_EQ(Slurp(t.P("Books-anna/a.qlb")), "A");
  EXPECT_EQ(Slurp(t.P("Books/a.qlb")), "A2");
}

TEST(Folders, TheOnlyConfigurationSurvivesWhenBooksFolderIsTheDataFolder) {
  TempDir t;
  // If the two spellings were compared as text, this file would look like a second copy beside the
  // program and be dropped, although it is the very file the books folder holds.
  Spit(t.P("Global.cfg"), "ONLY");
  // "/BOOKS_PATH=" naming the program folder itself, spelled differently.
  EXPECT_FALSE(XELPrepareBooksFolder(FoldersIn(t, t.P("./"), true)).failed);
  EXPECT_EQ(Slurp(t.P("Global.cfg")), "ONLY");
}

TEST(Folders, BooksFolderThatCannotBeMadeFailsTheStart) {
  TempDir t;
  // A plain file stands where a parent folder is needed, so making the folder fails even for a
  // user with full rights.
  Spit(t.P("file"), "x");
  const XELStartFailure r = XELPrepareBooksFolder(FoldersIn(t, t.P("file/Books/"), true));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.message, kXELMsgNoBooksFolder);
  EXPECT_EQ(r.path, U(t.P("file/Books/")));
  EXPECT_FALSE(XELCheckSharedFolders(FoldersIn(t, t.P())).failed);  // missing folders pass
  EXPECT_TRUE(XELCheckFolderAccess(U(t.P())));
  // The access check above must not leave this file behind in the folder.
  EXPECT_FALSE(fs::exists(t.P("ZOROvoded.tmp")));
}

}  // namespace
