// Directory walkers: the entries of a folder that match a mask, one per
// call, optionally breadth first through its sub-folders. Sub-folders are
// found through the same mask as the files, so a walk that must reach every
// folder uses "*.*". "." and ".." are returned like any other entry (callers
// skip them) and never entered. Folders reached through symbolic links are
// returned but never entered, so a link loop cannot make a walk endless.
// Masks ignore case through the program's character tables.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "XELWideString.h"
#include "platform/win/win_find.h"

class XELFileSearchW {
 public:
  XELFileSearchW() = default;
  ~XELFileSearchW() { Reset(); }
  XELFileSearchW(const XELFileSearchW&) = delete;
  XELFileSearchW& operator=(const XELFileSearchW&) = delete;

  // Resets the walker and positions it on the first matching entry of the
  // folder; false when there is none or the folder cannot be listed.
  bool Start(const XELWideString& folder, const XELWideString& mask, bool recursive);
  // The next matching entry, in this folder or the next pending sub-folder;
  // false when the walk is over (the walker has then reset itself).
  bool Next();
  // Frees the queue and closes the search.
  void Reset();

  // The current entry after a true result.
  bool active = false;
  bool recursive = false;
  XELWideString currentPattern;  // current folder followed by the mask
  win::FindData findData;        // attributes, times, size and name
  XELWideString currentFolder;   // start folder plus sub-path, with a trailing "/"
  XELWideString currentName;
  XELWideString startFolder;
  XELWideString currentSubPath;  // relative to the start folder, no trailing "/"
  XELWideString mask;
  // Set when the system has no UTF-16 search; never the case here.
  bool notImplemented = false;

  bool IsFolder() const { return (findData.attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0; }

 private:
  bool Open();
  void TakeEntry();

  win::DirectorySearch search_;
  std::deque<XELWideString> queue_;  // pending sub-folders, relative paths
};

// A list of UTF-16 text lines.
struct XELTextLineW;
class XELTextW {
 public:
  XELTextW() = default;
  ~XELTextW() { Clear(); }
  XELTextW(const XELTextW&) = delete;
  XELTextW& operator=(const XELTextW&) = delete;

  // Links a new line after the last one.
  XELTextLineW* Append(const XELWideString& text);
  // Deletes the lines from the last to the first.
  void Clear();

  std::int32_t count = 0;
  XELTextLineW* first = nullptr;
  XELTextLineW* last = nullptr;
};

struct XELTextLineW {
  XELTextW* owner = nullptr;
  XELTextLineW* next = nullptr;
  XELTextLineW* previous = nullptr;
  XELWideString text;
};

// The program file's full path.
std::u16string XELGetExeNameW();
