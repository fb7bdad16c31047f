// The command line, Mode.cfg and the data folders of the first instance.
//
// Everything here is computed from plain inputs (the arguments, the bytes of
// Mode.cfg, the program folder, the user's data folders and name), so that the
// folder table can be tested without a real installation. Folder texts always
// end with "/". An absolute folder is one that starts with "/" (where Windows
// paths would contain ":").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What the switches of one start asked for. Later arguments override earlier
// ones; arguments that match no switch are ignored.
struct XELCommandLine {
  bool booksPathSet = false;
  std::u16string booksPath;  // "/BOOKS_PATH=" with "/" added
  bool noScanLibrary = false;
  std::u16string importFile;      // "/IMPORT=" (a full path when the file exists)
  std::u16string pendingPosFile;  // "/IMPORT=" naming a ".pos" file
  bool sapi4Old = false;
  bool multi = false;  // "/MULTI": no single-instance check
};

// Arguments as the program got them, without the program's own name (UTF-8
// on Linux, turned into UTF-16 here).
std::vector<std::u16string> XELArgumentsFromMain(int argc, char** argv);
XELCommandLine XELParseCommandLine(const std::vector<std::u16string>& args);
// False when any argument is "/MULTI" in any case.
bool XELSingleInstanceRequired(const std::vector<std::u16string>& args);
// The files a second start hands over: each "/IMPORT=" argument naming an
// existing file (not a folder), as a full path, cut at an embedded NUL.
std::vector<std::u16string> XELHandOverFiles(const std::vector<std::u16string>& args);

// Mode.cfg: "mode" 0, 1 or 2 and "lib".
struct XELModeConfig {
  std::int32_t mode = 0;
  std::u16string lib;
};
// Reads the bytes of Mode.cfg: UTF-16LE after FF FE, else 8-bit text in the
// ANSI code page. Empty bytes give the defaults.
XELModeConfig XELParseModeConfig(const std::string& bytes);
// Reads the file; a missing or unreadable file gives the defaults.
XELModeConfig XELReadModeConfig(const std::u16string& path);

// What the folders are made from; each folder text ends with "/".
struct XELFolderInputs {
  std::u16string programFolder;
  // Where the program may write when its own folder is read-only (an
  // installed program): the per-user data folder of the program.
  std::u16string fallbackDataFolder;
  bool programFolderWritable = true;
  std::u16string userAppData;    // $XDG_DATA_HOME; empty when not found
  std::u16string commonAppData;  // the first of $XDG_DATA_DIRS; empty when not found
  std::u16string userName;       // the login name
  // The real ones of this process.
  static XELFolderInputs FromSystem();
};

struct XELFolders {
  std::u16string ProgramFolder;
  std::u16string DataFolder;
  std::u16string SharedFolder;
  std::u16string BooksFolder;
  std::u16string SkinsFolder;
  std::u16string ScrollSkinsFolder;
  std::u16string SpeechDictFolder;
  std::u16string ColorDictFolder;
  std::u16string LanguagesFolder;
  // "/BOOKS_PATH=" given, or mode 1 with the per-user folder found: the
  // books of an older layout are not moved.
  bool skipBookMigration = false;
};

// The product's folder name under the application-data folders.
inline constexpr char16_t kXELProductFolder[] = u"Velloquintarium Professional";

XELFolders XELComputeFolders(const XELFolderInputs& in, const XELCommandLine& cmd, const XELModeConfig& mode);

// A start-up failure: the fixed English message and the folder it names.
struct XELStartFailure {
  bool failed = false;
  std::u16string message;  // ends with "\r\n"
  std::u16string path;
};

inline constexpr char16_t kXELMsgNoBooksFolder[] = u"Can not create directory for the books:\r\n";
inline constexpr char16_t kXELMsgNoAccess[] =
    u"Full access rights (Read, Write, Create, Erase, Modify, File-scan) must be granted for the directory:\r\n";
inline constexpr char16_t kXELMsgNoTempFolder[] = u"Can not create temporary directory:\r\n";

// True when the folder is missing, or when a test file can be made and
// removed in it.
bool XELCheckFolderAccess(const std::u16string& folder);

// Creates the books folder (or tests its access) and moves the configuration
// and the books of an older layout into it. Moves that fail are silent.
XELStartFailure XELPrepareBooksFolder(const XELFolders& folders);
// The access checks of the speech and colour dictionary folders.
XELStartFailure XELCheckSharedFolders(const XELFolders& folders);
// True when both names denote one file on disk.
bool XELSameFile(const std::u16string& a, const std::u16string& b);
