// The library options dialog without its window: the page table with the
// tree it builds, which page opens, the option values its controls show and
// the rules by which they are stored back, and the editing of the column,
// sort-key and language lists it holds. TQV_Columns draws and wires them.
//
// Everything works on the dialog's working copy of the library option tree;
// the library takes that copy back only when the dialog closes with OK.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class XELOpt;

// --- Pages ----------------------------------------------------------------------------
inline constexpr std::int32_t kOptionsPageCount = 17;
inline constexpr std::int32_t kOptionsPageLanguages = 12;
inline constexpr std::int32_t kOptionsPageDuplicateSort = 15;
// A page's tree node carries this plus the page number.
inline constexpr std::int32_t kOptionsNodeDataBase = 256;

// The seven sheets the tree switches between.
enum class XELOptionsSheet : std::int32_t { Columns, Sort, Export, Visual, Options, Lang, ImportOpt };

struct XELOptionsPage {
  const char* nodeKey;      // localisation key of the node text
  std::int32_t parent;      // page of the parent node, -1 at the root
  XELOptionsSheet sheet;    // the sheet shown
  std::int32_t list;        // library option of the list the page edits, -1 none
  const char* captionSet;   // group-box caption: text of this key, " - ",
  const char* captionPart;  // and the text of this one (null: no caption)
};
// 0 <= page < kOptionsPageCount.
const XELOptionsPage& XELOptionsPageAt(std::int32_t page);
// The tree's nodes in the order they are added: each root, then its
// children, in display order.
const std::vector<std::int32_t>& XELOptionsTreeOrder();
// The page a node's data names: data 256-272 gives page data - 256; any
// other data (or no node) page 0.
std::int32_t XELOptionsPageOfNode(bool hasNode, std::int64_t data);
// The page to select when the tree is rebuilt: the page of the node that
// was selected (data 256-272), else "Languages"; a pending page 0-16 wins
// once and is cleared to -1.
std::int32_t XELOptionsPageToSelect(bool hasNode, std::int64_t data, std::int32_t& pageToOpen);

// --- Option values of the controls ------------------------------------------------
// The text of the format and number fields, check boxes and item indexes of
// the radio groups and the drop-down list, as the controls show them.
struct XELLibraryOptionValues {
  std::u16string bookFormat;          // 4
  std::u16string exportFormat;        // 5
  std::u16string bookMaxLength;       // 9
  std::u16string exportMaxLength;     // 12
  bool bookTranslit = false;          // 10
  bool bookSpace = false;             // 11
  bool exportTranslit = false;        // 13
  bool exportSpace = false;           // 14
  bool saveOriginal = true;           // 39
  bool skipDuplicates = true;         // 43
  std::int32_t previewDelay = 2;      // 6
  std::int32_t authorTree = 0;        // 7
  std::int32_t comboSorting = 0;      // 8
  std::int32_t authorFormat = 0;      // 15
  std::int32_t shortenAuthor = 0;     // 42
  std::int32_t rightButton = 0;       // 16
  std::int32_t middleButton = 1;      // 17
  std::int32_t storePreview = 1;      // 18
  bool fullTransactions = false;      // 1 (0 = full)
  std::u16string detectChars;         // 32
  std::u16string paragraphSize;       // 33
  std::u16string imageWidth;          // 34
  std::u16string imageHeight;         // 35
  std::int32_t compression = 1;       // 36
  std::int32_t importWith = 0;        // 37
  std::int32_t clipboardMonitor = 0;  // 38, the low byte of the stored value

  // What the controls show for the options (absent ones take their defaults).
  void Load(const XELOpt& options);
  // Stores them back by the rules of each field; a value that fails its
  // rule leaves the option as it was.
  void Store(XELOpt& options) const;
};
// A number field's text as a whole number; `otherwise` when it is none.
std::int32_t XELOptionNumber(std::u16string_view text, std::int32_t otherwise);
// Trimmed of units at or below U+0020 at both ends.
std::u16string XELTrimControls(std::u16string_view text);

// --- Column and sort-key lists --------------------------------------------------------
// The columns the Available list can hold, in its order (13 and 17-19 are
// not offered).
const std::vector<std::int32_t>& XELOfferedColumns();

// One item of a shown list.
struct XELListViewItem {
  std::int32_t column = 0;
  bool selected = false;
  bool reverse = false;  // "Yes" in the Selected sort list
};
using XELListViewItems = std::vector<XELListViewItem>;

// Refills the Available and Selected lists from the list option: Selected
// in stored order, Available the other offered columns in table order; an
// item keeps its selection while it stays in its list. `sortKeys` shows the
// reverse flags. Nothing when there is no list.
void XELFillListViews(const XELOpt* list, bool sortKeys, XELListViewItems& available, XELListViewItems& selected);
// An entry per selected Available item, top to bottom, after the last one.
void XELListAddSelected(XELOpt* list, const XELListViewItems& available);
// The first entry of each selected Selected item's column, bottom to top.
void XELListRemoveSelected(XELOpt* list, const XELListViewItems& selected);
// The selected Selected items one place up (down); a selected item never
// passes another one, and a block at the top (bottom) stays.
void XELListMoveSelected(XELOpt* list, const XELListViewItems& selected, bool up);
// Every entry of a selected item's column gets the opposite reverse flag.
void XELListToggleReverse(XELOpt* list, const XELListViewItems& selected);

// --- Language lists --------------------------------------------------------------------
struct XELLanguageViewItem {
  std::uint32_t entry = 0;  // id of the list entry
  std::u16string caption;   // the module's file name without its extension
  bool selected = false;
};
using XELLanguageViewItems = std::vector<XELLanguageViewItem>;
// Available: the disabled modules; Selected: the enabled ones; in id order.
void XELFillLanguageViews(const XELOpt* list, XELLanguageViewItems& available, XELLanguageViewItems& selected);
// The selected items' entries enabled (or disabled).
void XELLanguageEnableSelected(XELOpt* list, const XELLanguageViewItems& items, bool enabled);
