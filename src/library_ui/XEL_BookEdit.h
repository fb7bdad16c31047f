// What the batch edits of book records and the book information editor
// compute, apart from their windows: merging entered lines into a book's
// lines, the full series text, the values common to the edited books, the
// letter-case styles, splitting a picked line into series and number, the
// lines picked into a field, the author candidates offered for a book's
// first lines and the sorted lists of the editor's drop-downs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The lines of a multi-line text, split at CR, LF or CR LF.
std::vector<std::u16string> XELSplitFieldLines(std::u16string_view text);

// A book's multi-line field after the editor: mode 0 the entered text;
// mode 1 the entered lines (trimmed, non-empty) that are not yet among the
// current ones appended; any other mode the first equal current line of each
// entered line removed. Lines compare ordinally, with case; modes 1 and 2
// end every line with CR LF.
std::u16string XELMergeFieldText(std::u16string_view current, std::u16string_view entered, std::int32_t mode);

// The full series text (name, backslash, number) after the editor changed
// the series name, the number or both; the book's own values fill in what
// was not changed.
std::u16string XELComposeSeries(bool seriesChanged, bool numberChanged, std::u16string_view series,
                                std::u16string_view number, std::u16string_view bookSeries,
                                std::u16string_view bookNumber);

// The texts that every edited book shares: a text differing (with case) in
// any book becomes empty and stays so.
struct XELEditCommon {
  enum Field { kFileName, kTitle, kAuthor, kCategory, kComments, kSeries, kNumber, kCount };
  std::u16string text[kCount];
  bool differs[kCount] = {};
  std::int32_t books = 0;
  void Add(const std::u16string (&values)[kCount]);
};

// A field's text in a case style: 1 upper, 2 lower, 3 every word
// capitalised, 4 every line capitalised, 5 as 3 with the last word of every
// line upper case; 0 and others leave it.
std::u16string XELApplyCaseStyle(std::u16string_view text, std::int32_t style);

// A line picked into the series field: series and number, as the editor
// splits them ("Foundation 007" gives "Foundation" and "7", "A - B - 3"
// gives "A - B" and "3", "Sub-Series-Three" gives "Sub-Series" and "Three").
void XELSplitSeriesText(std::u16string_view text, std::u16string& series, std::u16string& number);

// The last word of every line moved to its front ("Leo Tolstoy" gives
// "Tolstoy Leo"); the control characters between lines are kept.
std::u16string XELMoveLastWordFirst(std::u16string_view text);

// A picked line (character references already decoded) in a field's text.
// Fields: 0 author, 1 title, 3 category, 4 comments; `add` appends, else
// the line replaces the text. The series field goes through
// XELPickSeriesText.
std::u16string XELPickLineText(std::int32_t field, bool add, std::u16string_view current, std::u16string_view line);
// The text given to the series split for a picked line; false when nothing
// is to change (an empty line added).
bool XELPickSeriesText(bool add, std::u16string_view series, std::u16string_view number, std::u16string_view line,
                       std::u16string& text);

// The sorted list of the editor's drop-downs. Mode 0: names without case;
// 1: depth (TABs in the name), then names; 2: score descending, letters
// descending, then names. Equal entries keep the order they were added in.
class XELCategorySort {
 public:
  struct Item {
    std::u16string name;
    std::int32_t number = 0;  // depth in modes 0 and 1, the score in mode 2
    std::int32_t letters = 0;
    // The name with every TAB shown as a backslash.
    std::u16string DisplayName() const;
  };
  explicit XELCategorySort(std::int32_t mode) : mode_(mode) {}
  // The index of the new entry.
  std::size_t Add(std::u16string name, std::int32_t score = 0, std::int32_t letters = 0);
  Item& At(std::size_t i) { return items_[i]; }
  std::size_t Count() const { return items_.size(); }
  // The entries in the mode's order.
  std::vector<const Item*> Sort() const;

 private:
  std::int32_t mode_;
  std::vector<Item> items_;
};

// How many of the sorted candidates are offered: entry i is taken while
// its score is at least 3.125 x i.
std::size_t XELCandidatesOffered(const std::vector<std::int32_t>& sortedScores);

// One author the library knows, with the number it was filed under.
struct XELAuthorName {
  std::u16string key;
  std::int32_t number = 0;
};
// The authors offered for a book's first lines, best first. Lines of fewer
// than three units are not scanned; names filed under number 1 never take
// part. `elapsed` gives the seconds since the scan began; the scan stops
// when it reaches 0.4. `coverage` and `score` are the similarity tests
// (percent of the second text's units found in the first; units covered by
// shared pieces).
std::vector<std::u16string> XELAuthorCandidates(
    const std::vector<std::u16string>& lines, const std::vector<XELAuthorName>& authors,
    const std::function<double()>& elapsed,
    const std::function<std::int32_t(const std::u16string& v, const std::u16string& w)>& coverage,
    const std::function<std::int32_t(const std::u16string& v, const std::u16string& w)>& score);
