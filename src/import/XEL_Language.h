// Language modules (.lng): reading, loading into the detector, the module
// list of the library options, and writing (the module builder).
//
// A module is the 16-byte signature "XEL Language 1.0" followed by a book
// container (the book's fixed digest parameters) whose two streams in the
// root folder are secured with the module security:
//   "Info"  an option tree (binary form): 0 name, 1 module id, 3 flags,
//           4 language code, 5 description (UTF-16), 6 code pages as text,
//           7 keyword lines (UTF-16)
//   "Dict"  the compiled word list (XEL_SpellCheck.h), header byte first
// The module security comes from a key table that XELKeys derives for each
// read or write and that is wiped as soon as the container is closed; a run
// of reads (XELSyncLanguageModules) derives it once and wipes it when the
// run ends.
//
// Modules come from other people: every count and offset of a trie is
// checked as it is walked (XEL_SpellCheck.cpp), and a stream is read only
// when its size is below kMaxLanguageStream, whatever the directory says.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "XELWideString.h"
#include "XEL_SpellCheck.h"

class XELOpt;

inline constexpr std::string_view kLanguageSignature = "XEL Language 1.0";
inline constexpr std::u16string_view kLanguageStreamInfo = u"Info";
inline constexpr std::u16string_view kLanguageStreamDict = u"Dict";
// No real word list comes near this; a larger stream is a damaged module.
inline constexpr std::uint64_t kMaxLanguageStream = 64u << 20;

enum XELLanguageInfoId : std::uint32_t {
  kLangInfoName = 0,
  kLangInfoModuleId = 1,
  kLangInfoFlags = 3,
  kLangInfoCode = 4,
  kLangInfoDescription = 5,
  kLangInfoCodepages = 6,
  kLangInfoKeywords = 7,
};

// Results of XELReadLanguageModule.
enum XELLanguageReadResult : int {
  kLangReadOk = 0,
  kLangReadCannotOpen = 1,
  kLangReadShort = 2,
  kLangReadNotModule = 3,
  kLangReadCorrupted = 4,
};

// Reads the streams asked for (either receiver may be null).
int XELReadLanguageModule(const XELWideString& path, std::vector<std::uint8_t>* info, std::vector<std::uint8_t>* dict);

// A line for the import log: the message key ("ErrLang1" to "ErrLang7"),
// the text that follows the key's localised text, and whether it is an
// error line. XELLanguageMessage gives the English text of a key.
using XELLanguageLog = std::function<void(const char* key, const XELWideString& rest, bool error)>;
const char* XELLanguageMessage(std::string_view key);

// Loads a module into the detector: the new dictionary, or none (a module
// of this path already loaded, or a failure, which is logged).
XELSpellCheckDict* XELLoadLanguageModule(XELSpellCheck& detector, const XELWideString& path, const XELLanguageLog& log);
// The steps after reading: the module's "Info" and "Dict" blocks into a
// dictionary (logging as above).
XELSpellCheckDict* XELLoadLanguageModuleBlocks(XELSpellCheck& detector, const XELWideString& path,
                                               const std::vector<std::uint8_t>& info,
                                               const std::vector<std::uint8_t>& dict, const XELLanguageLog& log);

// The code pages the module of a language (its "Info" name, as a book's
// record holds it) lists, in the module's order; none when the folder has
// no readable module of that name. The module named after the language is
// read first; the others only when it is not that language's.
std::vector<std::int32_t> XELLanguageCodepages(const XELWideString& languagesFolder, const XELWideString& language);

// --- The module list of the library options (node 20) --------------------

inline constexpr std::uint32_t kLangListNode = 20;
inline constexpr std::uint32_t kLangListFileName = 304;
inline constexpr std::uint32_t kLangListEnabled = 305;

// Rebuilds node 20 from the ".lng" files of the folder: one child per file
// in name order (ignoring case), enabled as before; every file enabled when
// none of the listed ones was.
void XELLoadLanguageModuleList(XELOpt& node, const XELWideString& languagesFolder);
// Fills the missing defaults of the library options subtree (column and
// sort lists, options 32-36), creates node 20 and rebuilds it.
void XELInitLanguageOptions(XELOpt& libraryOptions, const XELWideString& languagesFolder);
// The enabled module files of node 20, as full paths.
std::vector<XELWideString> XELEnabledLanguageModules(const XELOpt& node, const XELWideString& languagesFolder);

// The library options dialog's language page: copies the picked module
// files into the folder (made when missing) under their own names, then
// rebuilds the list. A file already in the folder is replaced through a
// new copy and a rename, so a failed copy never loses it; picking the
// folder's own file changes nothing. False when any file failed.
bool XELAddLanguageModuleFiles(const std::vector<XELWideString>& files, const XELWideString& languagesFolder,
                               XELOpt& node);
// Deletes a module file of the folder (the dialog asked first; only a plain
// file name is taken) and rebuilds the list. False when it could not be deleted.
bool XELRemoveLanguageModuleFile(const XELWideString& fileName, const XELWideString& languagesFolder, XELOpt& node);
// Before an import run: loads every enabled module that is not loaded yet and
// unloads the dictionaries of modules that are no longer enabled. The files
// are read side by side (at most XELContainer::DefaultWorkers() threads);
// the detector and the log get them in the list's order.
void XELSyncLanguageModules(XELSpellCheck& detector, const XELOpt& node, const XELWideString& languagesFolder,
                            const XELLanguageLog& log);
// The two halves of the sync. Unloads the dictionaries of modules not in
// `enabled`:
void XELDropLanguageModules(XELSpellCheck& detector, const std::vector<XELWideString>& enabled);
// Loads the modules of `paths` not loaded yet, read side by side, into the
// detector in the order given; each logs through logOf(its path). `readers`
// caps the reading threads (0: the container's worker count).
void XELLoadLanguageModules(XELSpellCheck& detector, const std::vector<XELWideString>& paths,
                            const std::function<XELLanguageLog(const XELWideString& path)>& logOf,
                            std::size_t readers = 0);

// --- Writing modules -----------------------------------------------------

struct XELLanguageModuleInfo {
  std::string name;
  std::int32_t moduleId = -1;
  std::int32_t flags = XELSpellCheckDict::kFlagCurrentFormat;
  std::string languageCode;
  std::u16string description;
  std::string codepages;
  std::u16string keywords;
};

// The word as the detector looks it up: mapped and upper-cased.
std::u16string XELLanguageWordForm(const XELSpellCheck& detector, std::u16string_view word);
// The "Info" tree of a module.
void XELLanguageInfoTree(const XELLanguageModuleInfo& info, XELOpt& tree);
// Writes a module with the given stream contents (raw bytes, so that tests
// can write damaged ones); either stream may be left out (null). Throws on
// any failure and leaves no partial file behind.
void XELWriteLanguageModuleStreams(const XELWideString& path, const std::vector<std::uint8_t>* info,
                                   const std::vector<std::uint8_t>* dict);
// Writes a module: the info record and the compiled word list.
void XELWriteLanguageModule(const XELWideString& path, const XELLanguageModuleInfo& info,
                            const std::vector<std::uint8_t>& dict);
