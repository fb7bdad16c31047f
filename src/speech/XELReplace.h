// Pronunciation dictionaries: the text to be spoken as a list of single
// characters, each tagged with the source position of the word it came
// from, rewritten by the dictionaries in use in their order, and read back
// run by run so that every spoken piece can still be tied to its place in
// the book.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XELListItem.h"
#include "XELWideString.h"
#include "XEL_Timing.h"

class XELReplace;
class XELReplaceDict;
class XELReplaceList;

// One character of the text to be spoken. Separators between the appended
// words carry the position -127.
struct XELReplaceSymb {
  XELReplaceSymb* next = nullptr;
  XELReplaceSymb* prev = nullptr;
  XELReplace* owner = nullptr;
  char16_t character = 0;
  std::int64_t position = -1;
};

inline constexpr std::int64_t kXELReplaceSeparator = -127;
// Lines longer than this are cut; the rest of the line is dropped.
inline constexpr std::int32_t kXELReplaceMaxLine = 16384;

class XELReplaceListItem : public XELOwnedItem<XELReplaceListItem> {
 public:
  ~XELReplaceListItem() { Detach(); }
  XELWideString text;           // without its flags, with its trailing '*' prefix mark
  XELWideString pronunciation;  // empty: the text is deleted
};

// One of the four entry lists of a dictionary, with its sorted index.
class XELReplaceList : public XELOwnedList<XELReplaceListItem> {
 public:
  bool caseSensitive = false;
  // The entries sorted by their text; valid when it holds every entry.
  XELPointerIndex sorted;
  // The prefix-marked entries by their text without the mark, for the
  // lookups that the sorted index alone can miss.
  XELPointerIndex prefixed;
  std::int32_t longestPrefix = 0;
  bool IndexValid() const { return sorted.Count() == count; }
  void BuildIndex();
  void FreeIndex();
  void Clear();
};

class XELReplaceDict : public XELOwnedItem<XELReplaceDict> {
 public:
  enum ListKind { Plain = 0, Star = 1, Dollar = 2, DollarStar = 3 };
  XELReplaceDict();
  ~XELReplaceDict() { Detach(); }

  XELReplaceList lists[4];
  XELWideString name;  // the file name without its extension
  XELWideString path;
  std::int32_t order = -1;  // 0, 1, ... for the dictionaries in use
  bool selected = false;
  bool indexesStale = true;
  bool notLoaded = true;

  // One line of a dictionary: the new entry, or null for a line that adds
  // nothing. Marks the indexes stale.
  XELReplaceListItem* ParseLine(const XELWideString& line);
  // Every line of a dictionary file's units after its byte-order mark.
  void ParseUnits(const char16_t* units, std::int64_t count);
  // Reads the file once (nothing from a file without the byte-order mark),
  // then builds the indexes.
  void LoadFile();
  void BuildIndexes();
  // Applies this dictionary to its owner's character list.
  void Apply();
  // Looks one list up at the node: the node after the replaced characters,
  // or the node itself when nothing matched.
  XELReplaceSymb* ReplaceAt(XELReplaceList& list, XELReplaceSymb* node);

  XELReplace* replace = nullptr;
};

class XELReplace {
 public:
  XELReplace();
  ~XELReplace();
  XELReplace(const XELReplace&) = delete;
  XELReplace& operator=(const XELReplace&) = delete;

  XELReplaceSymb* first = nullptr;
  XELReplaceSymb* last = nullptr;
  XELOwnedList<XELReplaceDict> dicts;  // in the order the folder scan found them

  // One word with its source position; a space separator goes before it
  // when the list is not empty.
  void AppendText(const XELWideString& text, std::int64_t position);
  void ClearChars();
  void ApplyDicts();
  // The run that starts at the node (separators skipped): its text and
  // position, and the node after it. No node: none, position -127.
  XELReplaceSymb* ReadRun(XELReplaceSymb* node, XELWideString& text, std::int64_t& position) const;
  void SetDictOrder(const XELWideString& text);
  XELWideString GetDictNames() const;
  void ClearDicts();
  void Clear();

  // A new dictionary at the end of the list, not loaded, not in use.
  XELReplaceDict& AddDict(const XELWideString& name, const XELWideString& path);

  // Node storage: characters come and go by the million, so they live in
  // blocks with a free list instead of one allocation each.
  XELReplaceSymb* NewSymb(char16_t c, std::int64_t position);
  void FreeSymb(XELReplaceSymb* s);
  void InsertBefore(XELReplaceSymb* s, XELReplaceSymb* before);
  void Unlink(XELReplaceSymb* s);

 private:
  std::vector<std::unique_ptr<XELReplaceSymb[]>> blocks_;
  std::int32_t blockUsed_ = 0;
  XELReplaceSymb* free_ = nullptr;
};
