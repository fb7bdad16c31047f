/*
 * Holds the default and current shortcut tables, converts them to and from numbered configuration
 * entries, and finds the command that a shortcut belongs to. A table's row index is the command
 * number, and the default builders, the text arrays and the configuration ids share it, so a row
 * cannot move in one place alone. Loading lays the stored values over the defaults. Storing
 * therefore writes every slot, because a cleared shortcut that was left out would come back as its
 * default on the next load.
 */
#include "XEL_Keyboard.h"

#include "XEL_Options.h"

namespace {

// Virtual keys of the default shortcuts.
enum : std::uint16_t {
  kBack = 0x08,
  kReturn = 0x0D,
  kEscape = 0x1B,
  kSpace = 0x20,
  kPrior = 0x21,
  kNext = 0x22,
  kEnd = 0x23,
  kHome = 0x24,
  kUp = 0x26,
  kDown = 0x28,
  kInsert = 0x2D,
  kDelete = 0x2E,
  kMultiply = 0x6A,
  kAdd = 0x6B,
  kSubtract = 0x6D,
  kDivide = 0x6F,
  kF3 = 0x72,
  kF5 = 0x74,
  kF6 = 0x75,
  kF7 = 0x76,
  kF8 = 0x77,
  kOem5 = 0xDC,  // "\" on US keyboards
};

// The virtual-key code of a letter or digit equals its uppercase ASCII code, so character literals
// work as keys: Ctrl('F') is 0x46 | 0x4000 = 0x4046.
constexpr win::TShortCut Ctrl(std::uint16_t key) {
  return static_cast<win::TShortCut>(key | win::scCtrl);
}
constexpr win::TShortCut Alt(std::uint16_t key) {
  return static_cast<win::TShortCut>(key | win::scAlt);
}

// The braces zero every slot first, so a command without a line here, such as 18, has no default
// shortcut. The third slot stays empty in each row.
constexpr XELReaderShortCutTable MakeReaderDefaults() {
  XELReaderShortCutTable t{};
  t[0][0] = kInsert;
  t[1][0] = kDivide;
  t[2][0] = kAdd;
  t[3][0] = kSubtract;
  t[4][0] = kOem5;
  t[5][0] = kMultiply;
  t[6][0] = kNext;
  t[6][1] = kSpace;
  t[7][0] = kPrior;
  t[8][0] = kDown;
  t[9][0] = kUp;
  t[10][0] = kF5;
  t[11][0] = kF6;
  t[12][0] = kF7;
  t[13][0] = kF8;
  t[14][0] = Ctrl(kHome);
  t[15][0] = Ctrl(kEnd);
  t[16][0] = Ctrl('F');
  t[17][0] = kF3;
  t[19][0] = Ctrl('E');
  t[20][0] = Ctrl('S');
  t[24][0] = Ctrl('H');
  t[25][0] = Ctrl('C');
  t[25][1] = Ctrl(kInsert);
  t[26][0] = kEscape;
  t[31][0] = Ctrl('D');
  t[32][0] = Ctrl(kBack);
  t[33][0] = Ctrl('B');
  return t;
}

// A shortcut may appear in both tables, as Ctrl+F does in reader row 16 and library row 12. The
// two do not clash because a lookup searches one table only.
constexpr XELLibraryShortCutTable MakeLibraryDefaults() {
  XELLibraryShortCutTable t{};
  t[1][0] = Ctrl('P');
  t[2][0] = kReturn;
  t[3][0] = kSpace;
  t[11][0] = kDelete;
  t[11][1] = Ctrl(kDelete);
  t[12][0] = Ctrl('F');
  t[13][0] = Ctrl('Z');
  t[15][0] = Ctrl('S');
  t[16][0] = Ctrl('D');
  t[17][0] = Ctrl('E');
  t[18][0] = Ctrl('1');
  t[19][0] = Ctrl('2');
  t[20][0] = Ctrl('3');
  t[30][0] = kEscape;
  t[31][0] = Alt('X');
  t[46][0] = kF3;
  return t;
}

// Indexed by command number. A text inserted in the middle would shift every later label away from
// its shortcuts, and one too few would leave a null pointer in the last element.
const char16_t* const kReaderTexts[kXELReaderCommands] = {
    u"Auto Scroll Start/Stop",
    u"Quality / Speed",
    u"Faster to Scroll",
    u"Slower to Scroll",
    u"Full screen",
    u"Options",
    u"Page Down",
    u"Page Up",
    u"Line Down",
    u"Line Up",
    u"Start Scrolling",
    u"Stop Scrolling",
    u"Next BookMark",
    u"Previous BookMark",
    u"Move to the beginning of the text",
    u"Move by the end of the text",
    u"Find",
    u"Find Next",
    u"Add Bookmark",
    u"Edit Selected Text",
    u"Save the Book",
    u"Open Library",
    u"Open Bookmarks / Chapters",
    u"Move to Percent",
    u"Show/Hide ToolBar",
    u"Copy",
    u"Close Application",
    u"Minimize Application",
    u"Minimize Application to Tray",
    u"Increase font size",
    u"Decrease font size",
    u"Speech Dictionary",
    u"Back",
    u"Append",
    u"Save Position",
    u"Bring to Front",
    u"Send to Back",
    u"Activate",
    u"Maximize",
    u"Restore",
};

const char16_t* const kLibraryTexts[kXELLibraryCommands] = {
    u"Import the Book from the File",
    u"Import text from the Clipboard",
    u"Read the Book",
    u"Edit the Books Info",
    u"Detect Author and Title",
    u"Detect Author Surname",
    u"Reset Surname",
    u"Set Percent at 0%",
    u"Set Percent at 100%",
    u"Rename the Books",
    u"Repack the Books",
    u"Delete the Books",
    u"Find the Books",
    u"Previous Tree Node",
    u"Persistent selection",
    u"Persistent selection - Select",
    u"Persistent selection - Deselect",
    u"Persistent selection - Invert",
    u"Apply sort mode 1",
    u"Apply sort mode 2",
    u"Apply sort mode 3",
    u"Options",
    u"Export the Books",
    u"Copy the Books",
    u"Export the Books to WAV/MP3 Files",
    u"Category",
    u"Authors",
    u"Others",
    u"Save the Book",
    u"Save All",
    u"Close Library",
    u"Close Application",
    u"Change Case",
    u"Export Image Sequence",
    u"Connect External Library",
    u"Disconnect External Library",
    u"Connect External Database",
    u"Disconnect External Database",
    u"Export List of the Books to Database",
    u"Copy the Books from the External Library to Main Library",
    u"Find Differences Between the Main Library and External Collection",
    u"Find Duplicates Between the Main Library and External Collection",
    u"Copy the Books from the Collection",
    u"Export List of the Books to Database from the Collection",
    u"Export List of the Books to HTML",
    u"Export List of the Books to HTML from the Collection",
    u"Simple Search",
    u"Select New Duplicates",
    u"Select Old Duplicates",
    u"Export the Original Book",
    u"Import Read Position",
};

template <class Table>
int FindRow(const Table& table, win::TShortCut shortCut) {
  // 0 marks an empty slot. Without this test it would match the first row with a free slot, which
  // in the default reader table is row 0.
  if (shortCut == 0) return -1;
  for (std::size_t c = 0; c < table.size(); ++c)
    for (win::TShortCut s : table[c])
      if (s == shortCut) return static_cast<int>(c);
  return -1;
}

}  // namespace

const XELReaderShortCutTable ReaderShortCutsDefault = MakeReaderDefaults();
const XELLibraryShortCutTable LibraryShortCutsDefault = MakeLibraryDefaults();
// The current tables are separate arrays, so changing them leaves intact the defaults that
// XELLoadShortCuts resets to.
XELReaderShortCutTable ReaderShortCuts = MakeReaderDefaults();
XELLibraryShortCutTable LibraryShortCuts = MakeLibraryDefaults();

// A number outside the table gives an empty string, not null, so the result can be used without a
// null test.
const char16_t* XELReaderCommandText(int command) {
  return command >= 0 && command < kXELReaderCommands ? kReaderTexts[command] : u"";
}

const char16_t* XELLibraryCommandText(int command) {
  return command >= 0 && command < kXELLibraryCommands ? kLibraryTexts[command] : u"";
}

void XELLoadShortCuts(const XELOpt* subtree, XELReaderShortCutTable& reader, XELLibraryShortCutTable& library) {
  // This test has to come before the reset, otherwise a missing subtree would wipe the caller's
  // shortcuts.
  if (subtree == nullptr) return;
  reader = ReaderShortCutsDefault;
  library = LibraryShortCutsDefault;
  for (const XELOpt* c = subtree->FirstChild(); c != nullptr; c = subtree->NextChild(c)) {
    const std::uint32_t id = c->Id();
    const auto value = static_cast<win::TShortCut>(c->AsUInt() & 0xFFFF);
    // The three id ranges, 1024 to 1103, 1154 to 1255 and 1284 to 1403, do not overlap, so the
    // order of the tests does not matter. The order of the children does: two-slot reader entries
    // have the lowest ids, so three-slot entries for the same command are applied later and win.
    if (id >= kXELReaderShortCutLegacyBase && id < kXELReaderShortCutLegacyBase + 2 * kXELReaderCommands) {
      const std::uint32_t k = id - kXELReaderShortCutLegacyBase;
      // Id 1027 gives k = 3, which is command 1, slot 1. This form has no third slot, so that one
      // keeps its default unless a three-slot entry sets it.
      reader[k / 2][k % 2] = value;
    } else if (id >= kXELLibraryShortCutBase && id < kXELLibraryShortCutBase + 2 * kXELLibraryCommands) {
      const std::uint32_t k = id - kXELLibraryShortCutBase;
      library[k / 2][k % 2] = value;
    } else if (id >= kXELReaderShortCutBase && id < kXELReaderShortCutBase + 3 * kXELReaderCommands) {
      const std::uint32_t k = id - kXELReaderShortCutBase;
      // Id 1291 gives k = 7, which is command 2, slot 1.
      reader[k / 3][k % 3] = value;
    }
  }
}

void XELStoreShortCuts(const XELReaderShortCutTable& reader, const XELLibraryShortCutTable& library, XELOpt& tree) {
  // Two-slot reader entries already in the subtree are not removed here. They have no effect on
  // the next load, because every three-slot entry is written below and overrides them.
  XELOpt* sub = tree.FindOrAdd(kXELConfigShortCuts);
  for (int c = 0; c < kXELReaderCommands; ++c)
    for (int s = 0; s < kXELReaderShortCutSlots; ++s) sub->SetInt(kXELReaderShortCutBase + 3 * c + s, reader[c][s]);
  for (int c = 0; c < kXELLibraryCommands; ++c)
    for (int s = 0; s < kXELLibraryShortCutSlots; ++s) sub->SetInt(kXELLibraryShortCutBase + 2 * c + s, library[c][s]);
}

int XELFindReaderCommand(const XELReaderShortCutTable& reader, win::TShortCut shortCut) {
  return FindRow(reader, shortCut);
}

int XELFindLibraryCommand(const XELLibraryShortCutTable& library, win::TShortCut shortCut) {
  return FindRow(library, shortCut);
}
