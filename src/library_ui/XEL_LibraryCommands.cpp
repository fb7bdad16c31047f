/*
 * Holds the fixed table of library commands and answers questions about it: what an entry is
 * called, which entry a key code starts and how a shortcut is written. The table only supplies the
 * defaults; XELLibraryShortcuts copies them into its own arrays, and both the key lookup and the
 * hint text read that copy, so changed shortcuts take effect there without touching the table. A
 * key code carries the virtual key in its low byte and the Shift, Ctrl and Alt flags above it.
 */
#include "XEL_LibraryCommands.h"

namespace {

using win::scAlt;
using win::scCtrl;
using win::scShift;

// Windows virtual-key codes.
constexpr win::TShortCut kEnter = 0x0D, kSpace = 0x20, kDel = 0x2E, kEsc = 0x1B, kF3 = 0x72;
// Works for digits and capital letters only, whose virtual-key codes equal their ASCII codes. A
// small 'p' would be 0x70, which is F1.
constexpr win::TShortCut Key(char c) {
  return static_cast<win::TShortCut>(c);
}

// Rows are found by position, so their order must match XELLibraryCommandId: a row put in or moved
// without changing the enum shifts the commands after it. A null first field is what
// XELLibraryCommandHasMenuItem tests.
const XELLibraryCommandInfo kCommands[kLibraryCommandCount] = {
    {"ImporttheBookfromtheFile1", u"Import the Book from the File", 0, 0},
    {"ImporttextfromtheClipboard1", u"Import text from the Clipboard", scCtrl | Key('P'), 0},
    {"ReadtheBook1", u"Read the Book", kEnter, 0},
    {"Editthebooks1", u"Edit the Books Info", kSpace, 0},
    {"Detectauthorandtitle1", u"Detect Author and Title", 0, 0},
    {"DetectAuthorSurname1", u"Detect Author Surname", 0, 0},
    {"DeleteSurname1", u"Reset Surname", 0, 0},
    {"SetPercentto01", u"Set Percent at 0%", 0, 0},
    {"SetPercentto1001", u"Set Percent at 100%", 0, 0},
    {"RenametheBooks1", u"Rename the Books", 0, 0},
    {"RepacktheBooks1", u"Repack the Books", 0, 0},
    {"DeletetheBooks1", u"Delete the Books", kDel, scCtrl | kDel},
    {"FindtheBooks1", u"Find the Books", scCtrl | Key('F'), 0},
    {"Previoustreenode1", u"Previous Tree Node", scCtrl | Key('Z'), 0},
    {"Persistentselection1", u"Persistent selection", 0, 0},
    {"Select1", u"Select", scCtrl | Key('S'), 0},
    {"Deselect1", u"Deselect", scCtrl | Key('D'), 0},
    {"Invert1", u"Invert", scCtrl | Key('E'), 0},
    {"Applysortmode11", u"Apply sort mode 1", scCtrl | Key('1'), 0},
    {"Applysortmode21", u"Apply sort mode 2", scCtrl | Key('2'), 0},
    {"Applysortmode31", u"Apply sort mode 3", scCtrl | Key('3'), 0},
    {"Options1", u"Options", 0, 0},
    {"ExporttheBooks1", u"Export the Books", 0, 0},
    {"CopytheBooks1", u"Copy the Books", 0, 0},
    {"ExporttheBookstoWAVMP31", u"Export the Books to WAV/MP3 Files", 0, 0},
    {nullptr, u"Categories", 0, 0},
    {nullptr, u"Authors", 0, 0},
    {nullptr, u"Others", 0, 0},
    {nullptr, u"Store the edited texts", 0, 0},
    {"SaveAll1", u"Save All", 0, 0},
    {"CloseLibrary1", u"Close Library", kEsc, 0},
    {"CloseApplication1", u"Close Application", scAlt | Key('X'), 0},
    {"ChangeCaseoftheBooksInfo1", u"Change Case", 0, 0},
    {"ExportImageSequence1", u"Export Image Sequence", 0, 0},
    {"MountExternalLibrary1", u"Connect External Library", 0, 0},
    {"UnMountExternalLibrary1", u"Disconnect External Library", 0, 0},
    {"MountExternalIndex1", u"Connect External Database", 0, 0},
    {"UnMountExternalIndex1", u"Disconnect External Database", 0, 0},
    {"ExportIndex1", u"Export List of the Books to Database", 0, 0},
    {"CopyfromExtLibrary1", u"Copy the Books from the External Library to Main Library", 0, 0},
    {"FindDiffColl1", u"Find Differences Between the Main Library and External Collection", 0, 0},
    {"FindDuplColl1", u"Find Duplicates Between the Main Library and External Collection", 0, 0},
    {"CopytheBooksCollect1", u"Copy the Books from the Collection", 0, 0},
    {"ExportIndexCollect1", u"Export List of the Books to Database from the Collection", 0, 0},
    {"ExportList1", u"Export List of the Books to HTML", 0, 0},
    {"ExportListCollect1", u"Export List of the Books to HTML from the Collection", 0, 0},
    {"SimpleSearch1", u"Simple Search", kF3, 0},
    {"SelectNewDup", u"Select New Duplicates", 0, 0},
    {"SelectOldDup", u"Select Old Duplicates", 0, 0},
    {"ExportOriginalBook1", u"Export the Original Book", 0, 0},
    {"ImportReadPosition1", u"Import Read Position", 0, 0},
};

// Names only the keys whose text cannot be worked out from the code; for the rest the caller gets
// null and tries letters, digits, the number pad and function keys.
const char16_t* KeyName(std::uint16_t vk) {
  switch (vk) {
    case 0x08:
      return u"BkSp";
    case 0x09:
      return u"Tab";
    case 0x0D:
      return u"Enter";
    case 0x1B:
      return u"Esc";
    case 0x20:
      return u"Space";
    case 0x21:
      return u"PgUp";
    case 0x22:
      return u"PgDn";
    case 0x23:
      return u"End";
    case 0x24:
      return u"Home";
    case 0x25:
      return u"Left";
    case 0x26:
      return u"Up";
    case 0x27:
      return u"Right";
    case 0x28:
      return u"Down";
    case 0x2D:
      return u"Ins";
    case 0x2E:
      return u"Del";
    default:
      return nullptr;
  }
}

}  // namespace

const XELLibraryCommandInfo& XELLibraryCommand(std::int32_t entry) {
  // The index is not checked here, so the caller must keep it within the table.
  return kCommands[entry];
}

bool XELLibraryCommandDispatched(std::int32_t entry) {
  // 31 and 50 are dispatched, 32 and 49 are not. The limits are plain numbers and have to move
  // with the enum if entries are renumbered.
  return entry >= 0 && entry < kLibraryCommandCount && (entry < 32 || entry > 49);
}

bool XELLibraryCommandHasMenuItem(std::int32_t entry) {
  return entry >= 0 && entry < kLibraryCommandCount && kCommands[entry].menuItem != nullptr;
}

// Overwrites both shortcuts of every entry, so changes made to the table before the call are lost.
void XELLibraryShortcuts::SetDefaults() {
  for (std::int32_t i = 0; i < kLibraryCommandCount; ++i) {
    primary[i] = kCommands[i].primary;
    alternate[i] = kCommands[i].alternate;
  }
}

std::int32_t XELFindLibraryCommand(const XELLibraryShortcuts& table, win::TShortCut code) {
  // Zero means no shortcut and fills many slots; without this test code 0 would match entry 0
  // under the defaults.
  if (code == 0) return -1;
  for (std::int32_t i = 0; i < kLibraryCommandCount; ++i)
    if (table.primary[i] == code || table.alternate[i] == code) return i;
  return -1;
}

std::u16string XELShortCutToText(win::TShortCut code) {
  std::uint16_t vk = code & 0xFF;
  // Modifier flags without a key give an empty text, not a bare "Ctrl+".
  if (vk == 0) return {};
  std::u16string name;
  if (const char16_t* known = KeyName(vk)) {
    // Codes are compared as virtual keys, not characters: 0x61 is 'a' in ASCII but falls through
    // to the number pad as "Num 1".
    name = known;
  } else if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
    name = std::u16string(1, static_cast<char16_t>(vk));
  } else if (vk >= 0x60 && vk <= 0x69) {
    name = u"Num " + std::u16string(1, static_cast<char16_t>(u'0' + (vk - 0x60)));
  } else if (vk >= 0x70 && vk <= 0x87) {
    // F1 is 0x70, so 0x72 gives 2 + 1, "F3", and the last code, 0x87, gives "F24".
    std::string digits = std::to_string(vk - 0x70 + 1);
    name = u"F" + std::u16string(digits.begin(), digits.end());
  } else {
    // A key without a name drops its modifiers as well.
    return {};
  }
  std::u16string text;
  if (code & scShift) text += u"Shift+";
  if (code & scCtrl) text += u"Ctrl+";
  if (code & scAlt) text += u"Alt+";
  return text + name;
}

std::u16string XELPersistentSelectionHint(std::u16string_view text, const XELLibraryShortcuts& table) {
  // The order here decides which '%' stands for which command.
  const std::int32_t commands[3] = {kCmdSelect, kCmdDeselect, kCmdInvert};
  std::u16string out;
  std::int32_t replaced = 0;
  for (char16_t c : text) {
    if (c == u'%' && replaced < 3) {
      // The counter moves on even when a command has no shortcut, so later marks keep their
      // commands. With the defaults "%/%/%" gives "Ctrl+S/Ctrl+D/Ctrl+E", and a fourth '%' is
      // copied as it stands.
      out += XELShortCutToText(table.primary[commands[replaced++]]);
    } else {
      out += c;
    }
  }
  return out;
}
