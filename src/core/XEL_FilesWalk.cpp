/*
 * Lists the entries of a folder that match a mask, one per call, and can go on into sub-folders.
 * Start opens the first folder and Next moves on; both hand a found entry to TakeEntry, which
 * fills the public fields and, in a recursive walk, queues sub-folders. When a folder runs out,
 * Next takes the oldest queued path, which makes the walk breadth first. The rest is a doubly
 * linked list of text lines and a lookup of the running executable's path.
 */
#include "XEL_FilesWalk.h"

#include <unistd.h>

#include "XELChars.h"
#include "XEL_Timing.h"
#include "platform/win/win_text.h"

namespace {

char16_t FoldName(char16_t c) {
  return XELToUpper(c);
}

std::string Utf8(const XELWideString& s) {
  return win::Utf16ToUtf8(s.View());
}

bool IsDotEntry(const std::u16string& name) {
  return name == u"." || name == u"..";
}

XELWideString Joined(std::u16string_view a, std::u16string_view b, std::u16string_view c = {}) {
  std::u16string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return XELWideString(s);
}

}  // namespace

bool XELFileSearchW::Open() {
  currentPattern = Joined(currentFolder.View(), mask.View());
  // The folder without its trailing "/" (the root keeps it).
  std::string folder = Utf8(currentFolder);
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return search_.First(folder, mask.View(), FoldName);
}

void XELFileSearchW::TakeEntry() {
  findData = search_.Data();
  // File names on this system hold no NUL, so nothing is cut.
  currentName = XELWideString(findData.name);
  // Links are listed but never entered: a link to a folder above would make
  // the walk endless.
  if (recursive && IsFolder() && (findData.attributes & win::FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      !IsDotEntry(findData.name)) {
    queue_.push_back(currentSubPath.IsEmpty() ? currentName : Joined(currentSubPath.View(), u"/", currentName.View()));
  }
}

bool XELFileSearchW::Start(const XELWideString& folder, const XELWideString& maskText, bool recurse) {
  if (active) Reset();
  notImplemented = false;
  recursive = recurse;
  startFolder = folder;
  currentFolder = XELIncludeTrailingBackslash(folder);
  currentSubPath.Clear();
  mask = maskText;
  if (!Open()) {
    search_.Close();
    return false;
  }
  TakeEntry();
  active = true;
  return true;
}

bool XELFileSearchW::Next() {
  if (!active || !search_.IsOpen()) return false;
  if (search_.Next()) {
    TakeEntry();
    return true;
  }
  search_.Close();
  while (!queue_.empty()) {
    XELWideString sub = std::move(queue_.front());
    queue_.pop_front();
    // The queue holds paths relative to the start folder: with start "/a" and sub "b/c" this gives
    // "/a/b/c/".
    currentFolder = XELIncludeTrailingBackslash(Joined(XELIncludeTrailingBackslash(startFolder).View(), sub.View()));
    currentSubPath = std::move(sub);
    // A sub-folder that cannot be listed or has no match is passed over, and the loop tries the
    // next one.
    if (Open()) {
      TakeEntry();
      return true;
    }
  }
  Reset();
  return false;
}

void XELFileSearchW::Reset() {
  queue_.clear();
  active = false;
  search_.Close();
}

XELTextLineW* XELTextW::Append(const XELWideString& text) {
  auto* line = new XELTextLineW;
  line->owner = this;
  line->text = text;
  line->previous = last;
  if (last) {
    last->next = line;
  } else {
    first = line;
  }
  last = line;
  ++count;
  return line;
}

void XELTextW::Clear() {
  // Works from the tail, so last and the new tail's next stay valid after each deletion.
  while (last) {
    XELTextLineW* line = last;
    last = line->previous;
    if (last) last->next = nullptr;
    if (count > 0) --count;
    delete line;
  }
  first = nullptr;
}

std::u16string XELGetExeNameW() {
  char buf[4096];
  // readlink adds no terminator, so n alone gives the length; a path over 4095 bytes would be cut.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return win::Utf8ToUtf16(std::string_view(buf, static_cast<std::size_t>(n)));
}
