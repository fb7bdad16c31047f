// The global configuration file Global.cfg in the books folder: loading
// (with GlobalOld.cfg as fall-back and the conversion of the legacy form),
// the values the start takes over, the built-in profiles, and saving.
//
// A file is the option tree in its compact form followed by a 16-byte keyed
// digest of every byte before it. A file whose digest matches but whose tree
// cannot be read counts as damaged like one whose digest does not match: the
// next candidate is tried, then the built-in defaults apply. The start never
// ends because of its configuration.
//
// Saving writes Global.tmp, syncs it and the folder, and only then turns
// Global.cfg into GlobalOld.cfg and Global.tmp into Global.cfg (folder synced
// again), so a crash at any point leaves the old or the new configuration.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "XELWideString.h"

class XELOpt;

inline constexpr char16_t kXELGlobalCfg[] = u"Global.cfg";
inline constexpr char16_t kXELGlobalTmp[] = u"Global.tmp";
inline constexpr char16_t kXELGlobalOldCfg[] = u"GlobalOld.cfg";
// Where a Global.cfg that could not be read is kept for the user: the saves
// rotate Global.cfg and GlobalOld.cfg and would delete it otherwise.
inline constexpr char16_t kXELGlobalRejectedCfg[] = u"Global.rejected.cfg";

// Ids of the configuration that are not settings of the settings block.
enum XELConfigId : std::uint32_t {
  kCfgCodePage = 3,
  kCfgLegacyLastBook = 6,
  kCfgLanguage = 9,
  kCfgLastBook = 18,
  kCfgLastFolder = 20,
  kCfgVersion = 22,
  kCfgWindowState = 32,
  kCfgWindowLeft = 33,
  kCfgWindowTop = 34,
  kCfgWindowWidth = 35,
  kCfgWindowHeight = 36,
  kCfgGotoPercent = 98,
  kCfgAlarm = 99,  // an armed alarm clock: hour x 60 + minute; absent when none is armed
  kCfgGotoMode = 103,
  kCfgGotoPosition = 104,
  kCfgLibraryPanelWidth = 1792,
  kCfgLibraryPreviewHeight = 1793,
  kCfgLibraryWindowState = 1794,
  kCfgOpenFileTreeWidth = 1803,
  kCfgOpenFileColumns = 1804,
  kCfgLibraryRect = 2312,
  kCfgOpenFileRect = 2315,
  kCfgProfiles = 2304,
  kCfgBooks = 2311,
  kCfgTouchButtons = 2314,
};

// The program version number written under id 22, and the version text
// shown on the splash and in the product caption.
inline constexpr std::int32_t kXELProgramVersion = 965;
inline constexpr char kXELVersionText[] = "9.6.5";

// Which file was loaded.
enum class XELConfigSource { None, Current, Old };

// Reads one candidate into the tree (emptied first). False, with the tree
// empty, when it is missing, 16 bytes or shorter, cannot be opened for
// reading, has a digest that matches neither seed, or holds a
// tree that cannot be read. A legacy file is first rewritten in the compact
// form (its last book, id 6, forgotten).
bool XELLoadConfigFile(const XELWideString& path, XELOpt& tree, bool* converted = nullptr);
// Global.cfg, else GlobalOld.cfg, of the folder (ending with "/"). A
// Global.cfg that is there but cannot be read is copied to
// Global.rejected.cfg unless one is there already (the first damaged file
// is the one the user may want back); `rejected` then gets its path.
XELConfigSource XELLoadGlobalConfig(const XELWideString& booksFolder, XELOpt& tree, XELWideString* rejected = nullptr);

// Writes the tree and its digest into a new file at path (replacing one) and
// syncs it; throws on any failure.
void XELWriteConfigFile(const XELWideString& path, XELOpt& tree);
// The whole save of the configuration into the folder; throws on any
// failure (the caller ends the process then). A Global.cfg without write
// permission is the user's way of keeping a configuration as it is: nothing
// is written then, and the result is false.
bool XELSaveGlobalConfig(const XELWideString& booksFolder, XELOpt& tree);
bool XELGlobalConfigLocked(const XELWideString& booksFolder);

// Window and last-use values the start takes over from the configuration.
struct XELStartWindowValues {
  std::int32_t codePage = static_cast<std::int32_t>(0xFFFF0000u);
  XELWideString lastBookName;
  XELWideString lastFolder;
  std::int32_t language = -1;  // item of the four interface languages
  std::int32_t windowState = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;   // the screen's when absent
  std::int32_t height = 0;  // the screen's when absent
};
// Reads the values; screen width and height are the defaults of 35 and 36.
// A last folder that no longer exists loses trailing elements until one
// exists (or nothing is left).
XELStartWindowValues XELReadStartWindowValues(const XELOpt& config, std::int32_t screenWidth,
                                              std::int32_t screenHeight);
// Stores them (an empty last book or last folder is not written).
void XELStoreStartWindowValues(const XELStartWindowValues& values, XELOpt& config);

// The rectangle of a window kept in the configuration as one 8-byte value
// of four unsigned 16-bit numbers: left, top, width, height.
struct XELWindowRect {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
};
// False (and r unchanged) when the value is absent or not 8 bytes long.
bool XELReadWindowRect(const XELOpt& config, std::uint32_t id, XELWindowRect& r);
// Values outside 0..65535 are stored at the nearest end.
void XELStoreWindowRect(XELOpt& config, std::uint32_t id, const XELWindowRect& r);
// Four unsigned 16-bit numbers under one id (the column widths); missing
// ones are 0.
std::array<std::uint16_t, 4> XELReadFourWords(const XELOpt& config, std::uint32_t id);
void XELStoreFourWords(XELOpt& config, std::uint32_t id, const std::array<std::uint16_t, 4>& words);
// A stored rectangle brought onto the screen: the size between the window's
// minimum and the screen's, the corner no further than the size allows.
XELWindowRect XELFitWindowRect(XELWindowRect r, std::int32_t minWidth, std::int32_t minHeight, std::int32_t screenWidth,
                               std::int32_t screenHeight);

// Profiles 1 to 8, 10 and 11 into the profile tree (an existing child of that
// number is reused, its options overwritten).
void XELCreateBuiltInProfiles(XELOpt& profiles);

// Subtrees and values of the configuration whose owners (the library and
// open-file windows, the export window, the touch buttons) read them at
// start and write them at save. Until an owner exists the loaded values are
// carried over unchanged, so a save never drops them.
bool XELIsCarriedConfigId(std::uint32_t id);
void XELCopyCarriedConfig(const XELOpt& from, XELOpt& to);
