// Duplicate books among the grid's rows, without the window: when two texts
// are alike, how two rows are compared in each duplicate mode, how alike
// rows are linked into groups (the book's duplicate group number and done
// mark), and which books of each group the "Select ... Duplicates" commands
// select. The rows are expected in the order of the mode's special sort
// (100 for mode 0, 101 for mode 1, 103 for mode 2).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

class XELLibraryFile;
class XELSortedKeys;

// Two texts are alike when one is the other, without regard to case, or the
// other followed only by blanks, '-', ':' and uncased units (no digit, no
// cased letter). `grade` receives the length of their caseless common prefix.
// Two empty texts are not alike.
bool XELTextsAlike(std::u16string_view a, std::u16string_view b, std::int32_t& grade);

enum XELDuplicateMode : std::int32_t {
  kDuplicateSeriesAuthorTitle = 0,  // same series, alike author and title
  kDuplicateTitle = 1,              // alike title
  kDuplicateCustom = 2,             // the custom column list
};

struct XELDuplicateScan {
  std::vector<XELLibraryFile*>& rows;
  std::int32_t mode = 0;
  // Column ids of the custom list (mode 2), in order.
  std::vector<std::int32_t> customColumns;
  // The texts the rows were sorted by, when the sort kept them: modes 0
  // and 1 then compare the plain author and title keys instead of reading
  // the books' records (with the same links and grades).
  const XELSortedKeys* sortedKeys = nullptr;
};

// Puts rows i and j into one group and sets both done marks.
void XELLinkDuplicateRows(std::vector<XELLibraryFile*>& rows, std::int32_t i, std::int32_t j);
// Compares rows i and j, links them when alike, and returns the grade: the
// scan in that direction goes on while it is 3 or more (mode 2 always gives 0).
std::int32_t XELCompareDuplicateRows(XELDuplicateScan& scan, std::int32_t i, std::int32_t j);
// Links the alike rows into groups; expects the done marks cleared. Every
// row's group number starts as its own index; rows without a displayed
// author never start a scan but can be linked by a neighbour.
// The comparisons that cannot change a link are left out, so a block of
// titles with one beginning costs its alike pairs, not its square.
// Returns the number of rows with a done mark.
std::int32_t XELFindDuplicates(XELDuplicateScan& scan);
// The same links made by comparing, as described, every pair the walks
// reach: the reference the fast scan is checked against.
void XELFindDuplicatesLiteral(XELDuplicateScan& scan);

// Which book of each group stays unselected.
enum class XELDuplicateKeep {
  kEarliestImport,  // "Select New Duplicates"
  kLatestImport,    // "Select Old Duplicates"
  kFirstRow,        // "Select First Custom Duplicates": the run's first row stays
  kLastRow,         // "Select Last Custom Duplicates": the run's last row stays
};
// After XELFindDuplicates: clears every row's selection, then in each group
// (the rows around its head that carry the head's number) selects every
// listed row but the kept one, and makes the last selected book current.
// By import date the kept row starts as the head; the rows before it,
// nearest first, then the rows after it replace it only when strictly
// earlier (later) imported.
// Returns the number of books selected.
std::int32_t XELSelectDuplicates(std::vector<XELLibraryFile*>& rows, XELDuplicateKeep keep, XELLibraryFile** current);
