/*
 * Turns the arguments, the mode settings and the system's own folders into one table of folders,
 * and prepares the books folder on disk. XELComputeFolders needs the parsed command line and mode
 * first and touches no file; XELPrepareBooksFolder then works from its table, creating the books
 * folder before it moves an older layout's configuration and books there. Paths travel as UTF-16
 * and become UTF-8 where the system or the standard library gets them directly. Start-up failures
 * come back as values with a message and the folder.
 */
#include "XEL_Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "XELChars.h"
#include "XELStringUtils.h"
#include "XELWideString.h"
#include "XEL_FilesSystem.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_file.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

constexpr char16_t kSwitchBooksPath[] = u"/BOOKS_PATH=";  // 12 characters
constexpr char16_t kSwitchNoScanLib[] = u"/NOSCANLIB";    // 10
constexpr char16_t kSwitchImport[] = u"/IMPORT=";         // 8
constexpr char16_t kSwitchSapi4Old[] = u"/SAPI4_OLD";
constexpr char16_t kSwitchMulti[] = u"/MULTI";  // 6

std::u16string Upper(const std::u16string& s) {
  return XELUpperCaseW(s);
}

// Only the head of the argument is upper-cased for the comparison, so sw has to be in capitals and
// the value behind it plays no part.
bool StartsWithSwitch(const std::u16string& arg, std::u16string_view sw) {
  return arg.size() >= sw.size() && Upper(arg.substr(0, sw.size())) == sw;
}

bool IsSwitch(const std::u16string& arg, std::u16string_view sw) {
  return arg.size() == sw.size() && Upper(arg) == sw;
}

// Empty text turns into "/", the root folder, so a caller for which empty means not found has to
// test before calling.
std::u16string WithSlash(std::u16string s) {
  if (s.empty() || s.back() != u'/') s.push_back(u'/');
  return s;
}

bool EndsWithNoCase(const std::u16string& s, std::u16string_view tail) {
  return XELEndsWithNoCase(s.data(), static_cast<std::int32_t>(s.size()), tail.data(),
                           static_cast<std::int32_t>(tail.size()));
}

bool FileExists(const std::u16string& path) {
  return !path.empty() && XELFileExistsW(path);
}

std::u16string FullPath(const std::u16string& path) {
  return XELWideString::ToWideString(XELExpandFileName(XELWideString(path)));
}

// Units up to 32 (blanks and control characters) dropped at both ends.
std::u16string TrimControls(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] <= 32) ++b;
  while (e > b && s[e - 1] <= 32) --e;
  return std::u16string(s.substr(b, e - b));
}

std::u16string Utf16(const std::string& utf8) {
  return win::Utf8ToUtf16(utf8);
}

std::string Utf8(const std::u16string& s) {
  return win::Utf16ToUtf8(s);
}

// A variable that is unset, empty or relative doesn't count. The home folder then serves: HOME
// "/home/u" with ".local/share" gives "/home/u/.local/share/". Without a usable home, or with a
// null homeRelative, the result is empty.
std::u16string EnvFolder(const char* name, const char* homeRelative) {
  const char* v = std::getenv(name);
  if (v && *v == '/') return WithSlash(Utf16(v));
  if (homeRelative == nullptr) return {};
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return WithSlash(Utf16(std::string(home) + "/" + homeRelative));
  return {};
}

XELWideString W(const std::u16string& s) {
  return XELWideString(s);
}

// Moves a file, or copies it and removes the source when the move fails.
void MoveOrCopy(const std::u16string& from, const std::u16string& to) {
  if (XELMoveFile(W(from), W(to))) return;
  if (XELFileExistsW(to)) return;  // never replace a file the target already holds
  if (XELCopyFile(W(from), W(to), 20) == 0)
    XELDeleteFile(W(from));
  else
    XELDeleteFile(W(to));  // a half copy must not pass for the book
}

}  // namespace

std::vector<std::u16string> XELArgumentsFromMain(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf16(argv[i]));
  return args;
}

XELCommandLine XELParseCommandLine(const std::vector<std::u16string>& args) {
  XELCommandLine cmd;
  for (const std::u16string& a : args) {
    if (StartsWithSwitch(a, kSwitchBooksPath)) {
      cmd.booksPathSet = true;
      // The value starts after the 12 characters of the switch: "/BOOKS_PATH=/data/b" gives
      // "/data/b/".
      cmd.booksPath = WithSlash(a.substr(12));
    } else if (a.size() >= 10 && IsSwitch(a, kSwitchNoScanLib)) {
      cmd.noScanLibrary = true;
    } else if (StartsWithSwitch(a, kSwitchImport)) {
      cmd.importFile = a.substr(8);
      if (FileExists(cmd.importFile)) cmd.importFile = FullPath(cmd.importFile);
    }
    if (IsSwitch(a, kSwitchSapi4Old)) cmd.sapi4Old = true;
    if (IsSwitch(a, kSwitchMulti)) cmd.multi = true;
  }
  // Tested after the loop, so the last import decides: "/IMPORT=a.txt" followed by "/IMPORT=b.pos"
  // leaves importFile empty and b.pos pending.
  if (EndsWithNoCase(cmd.importFile, u".pos")) {
    cmd.pendingPosFile = cmd.importFile;
    cmd.importFile.clear();
  }
  return cmd;
}

bool XELSingleInstanceRequired(const std::vector<std::u16string>& args) {
  for (const std::u16string& a : args)
    if (IsSwitch(a, kSwitchMulti)) return false;
  return true;
}

// Unlike XELParseCommandLine, this keeps every import that names an existing file, in the order
// given, and drops the others.
std::vector<std::u16string> XELHandOverFiles(const std::vector<std::u16string>& args) {
  std::vector<std::u16string> files;
  for (const std::u16string& a : args) {
    if (!StartsWithSwitch(a, kSwitchImport)) continue;
    std::u16string name = a.substr(8);
    std::size_t nul = name.find(u'\0');
    if (nul != std::u16string::npos) name.resize(nul);
    if (!FileExists(name)) continue;
    files.push_back(FullPath(name));
  }
  return files;
}

XELModeConfig XELParseModeConfig(const std::string& bytes) {
  XELModeConfig cfg;
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // The two mark bytes count as one unit, and an odd last byte is dropped: 7 bytes hold 7 / 2 -
    // 1 = 2 units.
    const std::size_t units = bytes.size() / 2 - 1;
    text.resize(units);
    for (std::size_t i = 0; i < units; ++i)
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                      (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
  } else {
    text = XELWideString::ToWideString(
        XELWideString::FromAnsiBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size())));
  }
  std::size_t start = 0;
  // The limit is inclusive: start equal to the size is a last, empty line. When the last line has
  // been cut, start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view line(text.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && line.front() == u'\r') line.remove_prefix(1);
    while (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) continue;
    const std::u16string key = Upper(TrimControls(line.substr(0, eq)));
    const std::u16string value = TrimControls(line.substr(eq + 1));
    if (key == u"MODE") {
      // Other values, such as "3" or "01", leave the mode as it was; a later valid line replaces
      // an earlier one.
      if (value == u"0" || value == u"1" || value == u"2") cfg.mode = value[0] - u'0';
    } else if (key == u"LIB") {
      if (!value.empty()) cfg.lib = value;
    }
  }
  return cfg;
}

XELModeConfig XELReadModeConfig(const std::u16string& path) {
  std::ifstream in(Utf8(path), std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read that broke off is dropped whole, so that half a file can't set the mode.
  if (in.bad()) return {};
  return XELParseModeConfig(bytes);
}

XELFolderInputs XELFolderInputs::FromSystem() {
  XELFolderInputs in;
  in.programFolder = WithSlash(Utf16(win::ProgramFolder()));
  in.programFolderWritable = win::IsWritableFolder(win::ProgramFolder());
  in.fallbackDataFolder = WithSlash(Utf16(win::UserDataFolder()));
  in.userAppData = EnvFolder("XDG_DATA_HOME", ".local/share");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string first = dirs ? std::string(dirs).substr(0, std::string(dirs).find(':')) : std::string();
  in.commonAppData = !first.empty() && first[0] == '/' ? WithSlash(Utf16(first)) : u"/usr/local/share/";
  // A user id without a password entry leaves the name empty, and the books folder then carries no
  // name.
  if (const passwd* pw = getpwuid(getuid())) in.userName = Utf16(pw->pw_name);
  return in;
}

XELFolders XELComputeFolders(const XELFolderInputs& in, const XELCommandLine& cmd, const XELModeConfig& mode) {
  XELFolders f;
  f.ProgramFolder = WithSlash(in.programFolder);
  // An installed program cannot write next to itself: its data goes to the
  // user's data folder instead.
  f.DataFolder = in.programFolderWritable ? f.ProgramFolder : WithSlash(in.fallbackDataFolder);
  f.SharedFolder = f.ProgramFolder;
  f.skipBookMigration = cmd.booksPathSet;
  // Mode 1 replaces the data folder and the shared folder, each only when its own input was found.
  // This has to come before the books and skin folders below, which are built on them.
  if (mode.mode == 1) {
    if (!in.userAppData.empty()) {
      f.DataFolder = WithSlash(in.userAppData) + kXELProductFolder + u"/";
      f.skipBookMigration = true;
    }
    if (!in.commonAppData.empty()) f.SharedFolder = WithSlash(in.commonAppData) + kXELProductFolder + u"/";
  }
  // The switch wins over everything. Modes 1 and 2 then take lib, where "Shelf" under "/opt/r/"
  // gives "/opt/r/Shelf/" and "/srv/b" gives "/srv/b/", or else "Books/". Mode 0 ignores lib and
  // puts the login name in, as in "Books-reader/".
  if (cmd.booksPathSet) {
    f.BooksFolder = cmd.booksPath;
  } else if (mode.mode != 0 && !mode.lib.empty()) {
    f.BooksFolder = WithSlash(mode.lib[0] == u'/' ? mode.lib : f.DataFolder + mode.lib);
  } else if (mode.mode != 0) {
    f.BooksFolder = f.DataFolder + u"Books/";
  } else {
    const std::u16string name = XELMakeValidFileNameW(TrimControls(in.userName));
    f.BooksFolder = name.empty() ? f.DataFolder + u"Books/" : f.DataFolder + u"Books-" + name + u"/";
  }
  f.SkinsFolder = f.SharedFolder + u"Skins/";
  f.ScrollSkinsFolder = f.SharedFolder + u"SkinsScr/";
  f.SpeechDictFolder = f.SharedFolder + u"SpchDict/";
  f.ColorDictFolder = f.SharedFolder + u"ColorDict/";
  f.LanguagesFolder = f.SharedFolder + u"Languages/";
  return f;
}

bool XELCheckFolderAccess(const std::u16string& folder) {
  if (!XELDirectoryExistsW(folder)) return true;
  // The probe is a name of its own, made only when no file has it: a file
  // of the user's with the old fixed name is never emptied or removed.
  static std::atomic<std::uint32_t> serial{0};
  // The process id and the serial keep two processes, or two threads of one, from probing with the
  // same name.
  const std::string base = win::Utf16ToUtf8(WithSlash(folder)) + "ZOROvoded-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string probe = base + std::to_string(serial.fetch_add(1)) + ".tmp";
    const win::FileHandle h = win::Files().Open(probe, win::FileAccess::ReadWrite, win::FileDisposition::CreateNew);
    if (h == win::INVALID_HANDLE_VALUE) {
      // A name already taken says nothing about access, so the next serial is tried; another error
      // is a real refusal. errno has to be read before another call can change it.
      if (errno == EEXIST) continue;
      return false;
    }
    win::Files().Close(h);
    return win::Files().Remove(probe);
  }
  return false;
}

bool XELSameFile(const std::u16string& a, const std::u16string& b) {
  struct stat sa {
  }, sb{};
  // stat follows symbolic links, so a link and its target are the same file. A missing file equals
  // nothing, not even itself.
  if (stat(Utf8(a).c_str(), &sa) != 0 || stat(Utf8(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

XELStartFailure XELPrepareBooksFolder(const XELFolders& f) {
  XELStartFailure fail;
  if (XELDirectoryExistsW(f.BooksFolder)) {
    if (!XELCheckFolderAccess(f.BooksFolder)) return {true, kXELMsgNoAccess, f.BooksFolder};
  } else {
    XELForceDirectories(W(f.BooksFolder));
    if (!XELDirectoryExistsW(f.BooksFolder)) return {true, kXELMsgNoBooksFolder, f.BooksFolder};
  }
  // The configuration of the older layout, next to the program. When the
  // books folder is the data folder both names are one file: it stays.
  const std::u16string oldCfg = f.DataFolder + u"Global.cfg";
  const std::u16string newCfg = f.BooksFolder + u"Global.cfg";
  if (XELFileExistsW(oldCfg) && !XELSameFile(oldCfg, newCfg)) {
    // A configuration already in the books folder wins and the old one is deleted. Were both names
    // one file, this would delete the only copy, hence the test above.
    if (XELFileExistsW(newCfg))
      XELDeleteFile(W(oldCfg));
    else
      MoveOrCopy(oldCfg, newCfg);
  }
  // The switch and mode 1 skip just the books; the configuration has been dealt with by now.
  if (f.skipBookMigration) return fail;
  // The books of the older layout.
  const std::u16string old = f.DataFolder + u"Books/";
  if (old == f.BooksFolder || XELSameFile(old, f.BooksFolder) || !XELDirectoryExistsW(old)) return fail;
  if (!XELCheckFolderAccess(old)) return {true, kXELMsgNoAccess, old};
  std::error_code ec;
  // The names are collected before the first move, because changing a folder while an iterator
  // walks it gives unspecified results.
  std::vector<std::filesystem::path> books;
  for (const auto& e : std::filesystem::directory_iterator(Utf8(old), ec)) {
    std::error_code ec2;
    if (e.is_directory(ec2)) continue;
    const std::u16string name = Utf16(e.path().filename().string());
    if (EndsWithNoCase(name, u".qlb")) books.push_back(e.path());
  }
  for (const auto& p : books) {
    const std::u16string name = Utf16(p.filename().string());
    MoveOrCopy(old + name, f.BooksFolder + name);
  }
  XELRemoveDirectory(W(old));  // only when empty
  return fail;
}

// A missing folder passes, since XELCheckFolderAccess accepts it; the first one that fails is
// reported.
XELStartFailure XELCheckSharedFolders(const XELFolders& f) {
  if (!XELCheckFolderAccess(f.SpeechDictFolder)) return {true, kXELMsgNoAccess, f.SpeechDictFolder};
  if (!XELCheckFolderAccess(f.ColorDictFolder)) return {true, kXELMsgNoAccess, f.ColorDictFolder};
  return {};
}
