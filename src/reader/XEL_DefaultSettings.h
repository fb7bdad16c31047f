// The built-in default of every reader setting, the configuration id under
// which Global.cfg keeps it, and the transfers between the three places a
// setting lives: this record of defaults, the settings block XELOptions and
// an option tree (the global configuration, or a book's option record for the
// few values a book keeps of its own).
//
// The record starts with the built-in values; loading the global
// configuration replaces each one whose id is present, and exit stores the
// settings block back under the same ids. Opening a book lays the book's own
// view (and speed) values over the settings block, each falling back to the
// record's value, and saving the reading position stores them into the book.
//
// Every setting is one row of XEL_DEFAULT_SETTINGS_ROWS; the record's fields
// and the table that the transfers walk are both made from it, so a setting
// cannot be in one and missing from the other.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "XELWideString.h"

class XELOpt;
class XELOptions;
class XELLibraryFile;

// How a value is kept in an option tree.
enum class XELDefaultKind : std::uint8_t {
  Int,         // 0-4 bytes little-endian, zero-extended
  Bool,        // one byte, 0 = false; read back as 0 or 1
  TextFormat,  // Int; 0 "Reformat", 1 "Original", anything else reads as 1
  DiskCache,   // Int; a step outside the nine items "1MB".."256MB" reads as 4
  String,      // 8-bit characters, no terminator
  Text,        // UTF-16LE units, no terminator
  Double,      // 8 bytes IEEE 754
  SaveOnly,    // Int written at exit; the start takes no value from it
};

// Which values a book keeps in its own option record.
enum class XELDefaultBook : std::uint8_t {
  None,
  FontKind,  // taken from the book whatever the call, before everything else
  View,      // text format, view, spaces, hyphenation, direction
  Speed,     // stored into the book only when automatic reading ran while it was open
};

// X(type, Name, built-in default, configuration id, kind, book id, book group).
// Name is the XELOptions setting (Get<Name>/Set<Name>). The book id is the id
// in the book's option record (0: not kept per book).
// clang-format off
#define XEL_DEFAULT_SETTINGS_ROWS(X) \
  /* Proportional font (scroll view, proportional text) */ \
  X(std::string,   PropFontName,              "Comic Sans MS",  512,  String,     0,    None) \
  X(std::int32_t,  PropFontSize,              26,               517,  Int,        0,    None) \
  X(std::uint8_t,  PropFontBold,              0,                519,  Bool,       0,    None) \
  X(std::uint8_t,  PropFontItalic,            0,                520,  Bool,       0,    None) \
  X(std::uint8_t,  PropFontUnderline,         0,                521,  Bool,       0,    None) \
  X(std::uint8_t,  PropFontStrikeOut,         0,                528,  Bool,       0,    None) \
  X(std::int32_t,  PropMargins,               5,                513,  Int,        0,    None) \
  X(std::int32_t,  PropInterval,              0,                514,  Int,        0,    None) \
  X(std::int32_t,  PropKerning,               0,                529,  Int,        0,    None) \
  X(std::int32_t,  PropParagInterval,         8,                530,  Int,        0,    None) \
  X(std::int32_t,  PropFirstLineIndent,       8,                532,  Int,        0,    None) \
  X(std::int32_t,  PropBackColor,             0xA4BBB8,         515,  Int,        0,    None) \
  X(std::int32_t,  PropFontColor,             0x533F00,         516,  Int,        0,    None) \
  X(std::int32_t,  PropFontColorHeader,       0x0000A5,         544,  Int,        0,    None) \
  X(std::int32_t,  PropFontColorFirstLetter,  0xFFFFFF,         545,  Int,        0,    None) \
  X(std::int32_t,  PropBackColorSelected,     0x808080,         546,  Int,        0,    None) \
  /* Fixed-width font (scroll view, fixed-width text) */ \
  X(std::string,   FixFontName,               "Lucida Console", 768,  String,     0,    None) \
  X(std::int32_t,  FixFontSize,               12,               773,  Int,        0,    None) \
  X(std::uint8_t,  FixFontBold,               0,                775,  Bool,       0,    None) \
  X(std::uint8_t,  FixFontItalic,             0,                776,  Bool,       0,    None) \
  X(std::uint8_t,  FixFontUnderline,          0,                777,  Bool,       0,    None) \
  X(std::uint8_t,  FixFontStrikeOut,          0,                784,  Bool,       0,    None) \
  X(std::uint8_t,  FixAnyFonts,               0,                786,  Bool,       0,    None) \
  X(std::int32_t,  FixMargins,                15,               769,  Int,        0,    None) \
  X(std::int32_t,  FixInterval,               4,                770,  Int,        0,    None) \
  X(std::int32_t,  FixKerning,                0,                785,  Int,        0,    None) \
  X(std::int32_t,  FixFirstLineIndent,        8,                788,  Int,        0,    None) \
  X(std::int32_t,  FixBackColor,              0xA4BBB8,         771,  Int,        0,    None) \
  X(std::int32_t,  FixFontColor,              0x4A3800,         772,  Int,        0,    None) \
  X(std::int32_t,  FixFontColorHeader,        0x0000A5,         800,  Int,        0,    None) \
  X(std::int32_t,  FixFontColorFirstLetter,   0xFFFFFF,         801,  Int,        0,    None) \
  X(std::int32_t,  FixBackColorSelected,      0x808080,         802,  Int,        0,    None) \
  /* Book-view font (the page background comes from the book skin) */ \
  X(std::string,   BookFontName,              "Arial",          1536, String,     0,    None) \
  X(std::int32_t,  BookFontSize,              12,               1541, Int,        0,    None) \
  X(std::uint8_t,  BookFontBold,              0,                1543, Bool,       0,    None) \
  X(std::uint8_t,  BookFontItalic,            0,                1544, Bool,       0,    None) \
  X(std::uint8_t,  BookFontUnderline,         0,                1545, Bool,       0,    None) \
  X(std::uint8_t,  BookFontStrikeOut,         0,                1552, Bool,       0,    None) \
  X(std::int32_t,  BookInterval,              0,                1538, Int,        0,    None) \
  X(std::int32_t,  BookKerning,               0,                1553, Int,        0,    None) \
  X(std::int32_t,  BookParagInterval,         8,                1554, Int,        0,    None) \
  X(std::int32_t,  BookFirstLineIndent,       4,                1556, Int,        0,    None) \
  X(std::int32_t,  BookFontColor,             0x000000,         1540, Int,        0,    None) \
  X(std::int32_t,  BookFontColorHeader,       0x0000A5,         1568, Int,        0,    None) \
  X(std::int32_t,  BookFontColorFirstLetter,  0xFF0000,         1569, Int,        0,    None) \
  X(std::int32_t,  BookBackColorSelected,     0x808080,         1570, Int,        0,    None) \
  /* Text format of the two views */ \
  X(std::uint8_t,  BookMode,                  0,                284,  Bool,       284,  View) \
  X(std::uint8_t,  ScrollTextFormat,          0,                263,  TextFormat, 263,  View) \
  X(std::uint8_t,  BookTextFormat,            0,                1287, TextFormat, 1287, View) \
  X(std::uint8_t,  ScrollFontWidth,           1,                264,  Bool,       264,  FontKind) \
  X(std::uint8_t,  BookFontWidth,             1,                1288, Bool,       1288, FontKind) \
  X(std::uint8_t,  ScrollSpaces,              1,                285,  Bool,       285,  View) \
  X(std::uint8_t,  BookSpaces,                1,                286,  Bool,       286,  View) \
  X(std::uint8_t,  ScrollHyphenation,         1,                287,  Bool,       287,  View) \
  X(std::uint8_t,  BookHyphenation,           1,                288,  Bool,       288,  View) \
  X(std::uint8_t,  ScrollAlignment,           0,                274,  Int,        0,    None) \
  X(std::uint8_t,  BookAlignment,             0,                1298, Int,        0,    None) \
  X(std::uint8_t,  ScrollAntialiasing,        0,                259,  Int,        0,    None) \
  X(std::uint8_t,  BookAntialiasing,          0,                1283, Int,        0,    None) \
  /* The global id keeps the direction a book starts with; the book keeps its own */ \
  X(std::uint8_t,  RightToLeft,               0,                293,  Bool,       292,  View) \
  /* Reading modes, speed and scrolling */ \
  X(std::uint8_t,  ReadingMode,               0,                271,  Int,        0,    None) \
  X(std::uint8_t,  ConstantSpeed,             1,                258,  Bool,       258,  Speed) \
  X(std::int32_t,  LinesPerSecond,            50,               256,  Int,        256,  Speed) \
  X(std::int32_t,  CharsPerSecond,            30,               257,  Int,        257,  Speed) \
  X(std::int32_t,  CharsPerSecondImage,       50,               309,  Int,        309,  Speed) \
  X(std::int32_t,  MaxScrollSpeed,            40,               268,  Int,        0,    None) \
  X(std::int32_t,  MultiScrollSpeed,          120,              270,  Int,        0,    None) \
  X(std::uint8_t,  SkipScrollFrames,          0,                302,  Bool,       0,    None) \
  X(std::uint8_t,  ScrollMode,                1,                265,  Int,        0,    None) \
  X(std::uint8_t,  TimerMode,                 1,                316,  SaveOnly,   0,    None) \
  X(std::uint8_t,  AntiFlicker,               0,                266,  Int,        0,    None) \
  X(std::uint8_t,  SuperScroll,               0,                267,  Int,        0,    None) \
  X(std::uint8_t,  TextMovement,              0,                294,  Int,        0,    None) \
  X(std::uint8_t,  QualityPriority,           1,                272,  Bool,       0,    None) \
  X(std::int32_t,  JumpMode,                  0,                336,  Int,        0,    None) \
  X(std::int32_t,  JumpLines,                 100,              337,  Int,        0,    None) \
  X(std::int32_t,  JumpTextLines,             3,                338,  Int,        0,    None) \
  X(std::int32_t,  JumpPercent,               50,               339,  Int,        0,    None) \
  /* General options, tool bar, mouse and caches */ \
  X(std::int32_t,  CacheSize,                 0,                273,  Int,        0,    None) \
  X(std::int32_t,  DiskCache,                 4,                29,   DiskCache,  0,    None) \
  X(std::uint8_t,  TextCrop,                  1,                269,  Bool,       0,    None) \
  X(std::uint8_t,  DisableStyles,             0,                297,  Bool,       0,    None) \
  X(std::uint8_t,  HQScale,                   0,                306,  Bool,       0,    None) \
  X(std::int32_t,  ImageUpScale,              100,              298,  Int,        0,    None) \
  X(std::uint8_t,  WatchFocus,                1,                295,  Bool,       0,    None) \
  X(std::uint8_t,  Confirmations,             1,                282,  Bool,       0,    None) \
  X(std::int32_t,  ToolBarButtonFunction,     1,                308,  Int,        0,    None) \
  X(std::int32_t,  DisableScreensaver,        0,                310,  Int,        0,    None) \
  X(std::uint8_t,  HideToolBar,               0,                277,  Bool,       0,    None) \
  X(std::uint8_t,  ScrollTitle,               1,                279,  Bool,       0,    None) \
  X(std::uint8_t,  ClockMode,                 0,                290,  Int,        0,    None) \
  X(std::uint8_t,  Clock24,                   1,                303,  Bool,       0,    None) \
  X(std::int32_t,  ToolBarTextColor,          0xC8C8C8,         352,  Int,        0,    None) \
  X(std::int32_t,  ToolBarTimeColor,          0xC8C8C8,         353,  Int,        0,    None) \
  X(std::int32_t,  ToolBarTimeNegColor,       0xC8C8C8,         354,  Int,        0,    None) \
  X(std::int32_t,  ToolBarPercColor,          0xC8C8C8,         355,  Int,        0,    None) \
  X(std::uint8_t,  ToolBarShowFileName,       1,                320,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowBookFileName,   0,                321,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowAuthor,         1,                322,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowTitle,          1,                323,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowCategory,       0,                324,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowSeries,         0,                325,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowCollection,     0,                326,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowSourceFileSize, 1,                327,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowBookSize,       0,                328,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowLetterCount,    0,                329,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowCompression,    0,                330,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowLanguage,       0,                331,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowCreatedBy,      0,                332,  Bool,       0,    None) \
  X(std::uint8_t,  ToolBarShowComments,       0,                333,  Bool,       0,    None) \
  X(std::uint8_t,  MouseClickAction,          0,                289,  Int,        0,    None) \
  X(std::uint8_t,  MouseWheelAction,          1,                291,  Int,        0,    None) \
  X(std::int32_t,  TeleprompterMainMonitor,   0,                300,  Int,        0,    None) \
  X(std::int32_t,  TeleprompterSecondMonitor, 0,                301,  Int,        0,    None) \
  X(std::uint8_t,  TouchPanel,                0,                312,  Bool,       0,    None) \
  X(std::int32_t,  TouchButtonSize,           64,               313,  Int,        0,    None) \
  X(std::int32_t,  TouchFontSize,             20,               314,  Int,        0,    None) \
  X(std::int32_t,  OptionsScale,              1,                315,  Int,        0,    None) \
  X(XELWideString, BookSkin,                  XELWideString(),  23,   Text,       0,    None) \
  X(XELWideString, ScrollSkin,                XELWideString(),  299,  Text,       0,    None) \
  /* Colour correction, bars and alarm */ \
  X(std::int32_t,  ColorCorrection,           0,                64,   Int,        0,    None) \
  X(std::int32_t,  Brightness,                0,                65,   Int,        0,    None) \
  X(std::int32_t,  Contrast,                  0,                66,   Int,        0,    None) \
  X(double,        Gamma,                     1.0,              67,   Double,     0,    None) \
  X(std::uint8_t,  CursorPageEnabled,         1,                80,   Bool,       0,    None) \
  X(std::int32_t,  CursorPageWidth,           8,                81,   Int,        0,    None) \
  X(std::int32_t,  PageBackColor,             0xA4BBB8,         82,   Int,        0,    None) \
  X(std::int32_t,  PageCursorColor,           0xF0F0F0,         83,   Int,        0,    None) \
  X(std::uint8_t,  CursorPosEnabled,          0,                84,   Bool,       0,    None) \
  X(std::int32_t,  CursorPosWidth,            12,               85,   Int,        0,    None) \
  X(std::int32_t,  PosBackColor,              0x408080,         86,   Int,        0,    None) \
  X(std::int32_t,  PosCursorColor,            0xFFFFFF,         87,   Int,        0,    None) \
  X(std::int32_t,  PosBookmarkColor,          0x0000FF,         88,   Int,        0,    None) \
  X(XELWideString, AlarmSoundFile,            XELWideString(),  96,   Text,       0,    None) \
  X(std::uint8_t,  AlarmSoundContinuous,      0,                97,   Bool,       0,    None) \
  X(std::uint8_t,  AlarmBattery,              1,                100,  Bool,       0,    None) \
  X(std::int32_t,  BatteryLevel,              10,               101,  Int,        0,    None) \
  /* Speech and colourising */ \
  X(std::int32_t,  SAPIInterface,             3,                112,  Int,        0,    None) \
  X(XELWideString, SAPIOutput,                XELWideString(),  113,  Text,       0,    None) \
  X(XELWideString, SAPIEngine,                XELWideString(),  114,  Text,       0,    None) \
  X(XELWideString, SpeechDictionaries,        XELWideString(),  128,  Text,       0,    None) \
  X(std::int32_t,  SAPI4Volume,               -1,               115,  Int,        0,    None) \
  X(std::int32_t,  SAPI4Speed,                -1,               117,  Int,        0,    None) \
  X(std::int32_t,  SAPI4Pitch,                -1,               119,  Int,        0,    None) \
  X(std::int32_t,  SAPI5Volume,               100,              116,  Int,        0,    None) \
  X(std::int32_t,  SAPI5Speed,                0,                118,  Int,        0,    None) \
  X(std::int32_t,  SAPI5Pitch,                0,                120,  Int,        0,    None) \
  X(std::uint8_t,  IdleMode,                  1,                121,  Bool,       0,    None) \
  X(std::uint8_t,  SpeechXML,                 0,                122,  Bool,       0,    None) \
  X(std::uint8_t,  ShowSentence,              0,                123,  Bool,       0,    None) \
  X(std::uint8_t,  Colorizing,                0,                132,  Bool,       0,    None) \
  X(XELWideString, ColorDictionaries,         XELWideString(),  131,  Text,       0,    None)
// clang-format on

struct XELDefaultSettings;

// One row of the table: what the transfers need to know of a setting.
struct XELDefaultRow {
  const char* name;  // the XELOptions setting
  std::uint32_t id;  // in the global configuration
  XELDefaultKind kind;
  std::uint32_t bookId;  // in a book's option record; 0 when not kept per book
  XELDefaultBook book;
  // The configuration's value (when present) into the record.
  void (*load)(const XELDefaultRow& row, XELDefaultSettings& defaults, const XELOpt& config);
  // The record's value into the settings block, through the setter.
  void (*apply)(const XELDefaultSettings& defaults, XELOptions& settings);
  // The book's value, or the record's when the book has none, through the setter.
  void (*overlay)(const XELDefaultRow& row, const XELDefaultSettings& defaults, const XELOpt& book,
                  XELOptions& settings);
  // The settings block's stored value into a tree under `id`.
  void (*store)(const XELDefaultRow& row, const XELOptions& settings, XELOpt& tree, std::uint32_t id);
};

// Page numbering a book starts with when it keeps none of its own.
inline constexpr std::int32_t kDefaultPageNumberMode = 0;
inline constexpr std::int32_t kDefaultTotalPages = 100;
inline constexpr std::int32_t kDefaultPageSize = 2500;

struct XELDefaultSettings {
#define XEL_DEFAULT_SETTINGS_FIELD(type, name, value, id, kind, bookId, book) type name{value};
  XEL_DEFAULT_SETTINGS_ROWS(XEL_DEFAULT_SETTINGS_FIELD)
#undef XEL_DEFAULT_SETTINGS_FIELD

  // Every row, in the order of the list above.
  static std::span<const XELDefaultRow> Rows();
  // The row with that global configuration id, or null.
  static const XELDefaultRow* Find(std::uint32_t id);

  // Replaces each value whose id the configuration holds, with the rules of
  // the row's kind (a text format above 1 reads as 1, a disk-cache step
  // outside the list as 4).
  void LoadFromConfig(const XELOpt& config);
  // Stores every setting of the block under its id (what exit writes). The
  // values stored, not what the Speed priority lets the gated getters show;
  // the right-to-left id keeps the default direction, not the open book's.
  static void StoreToConfig(XELOptions& settings, XELOpt& config);

  // Every value through its setter, the default direction and the page
  // numbering. The caller holds the update lock and the applying flag.
  void ApplyAll(XELOptions& settings) const;
  // The book's font kinds (264, 1288), falling back to the record.
  void ApplyFontKinds(const XELOpt& book, XELOptions& settings) const;
  // The book's view values, its speed kind and then the speed of that kind
  // (lines per second when constant, else characters per second and image
  // speed), each falling back to the record.
  void ApplyBookValues(const XELOpt& book, XELOptions& settings) const;
  // The values a book keeps into its option record: the font kinds and view
  // values always, the speed values only when `withSpeed`.
  static void StoreBookValues(const XELOptions& settings, XELOpt& book, bool withSpeed);
};

// The open book's library data into the settings block (author, title,
// series, file names, size texts, compression); empty texts and compression
// -1 without a book.
void XELCopyBookInfo(const XELLibraryFile* record, XELOptions& settings);
