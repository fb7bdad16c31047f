// Directory search with the wildcard rules of the program's masks: "*" any
// run, "?" one character, "*.*" everything (names without a dot included),
// "*." names without an extension, "name.*" also the bare "name". Case is
// ignored through a folding function the caller gives (the engine passes
// its own upper-case table; the default folds ASCII only).
//
// Entries come in the order of their folded names, so every walk of the same
// folder gives the same order. "." and ".." are listed like any other entry.
// A symbolic link is described by its target (kind, size, times) and carries
// FILE_ATTRIBUTE_REPARSE_POINT; a broken one is listed as a plain link.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win_file.h"

namespace win {

using CharFold = char16_t (*)(char16_t);
char16_t AsciiUpper(char16_t c);

// True when the name matches the mask under the rules above.
bool MatchesMask(std::u16string_view name, std::u16string_view mask, CharFold fold = AsciiUpper);

// One entry of a search.
struct FindData {
  std::uint32_t attributes = 0;
  std::int64_t creationTime = 0;  // FILETIME
  std::int64_t lastAccessTime = 0;
  std::int64_t lastWriteTime = 0;
  std::int64_t size = 0;
  std::u16string name;  // UTF-16 form of the name (bytes that are not UTF-8 become U+FFFD)
};

// A search over one folder, FindFirstFile/FindNextFile style.
class DirectorySearch {
 public:
  // Lists the folder (UTF-8 path; "" is the current folder) and positions on
  // the first entry matching the mask; false when none matches or the folder
  // cannot be read (errno tells which).
  bool First(const std::string& folder, std::u16string_view mask, CharFold fold = AsciiUpper);
  // The next matching entry; false at the end.
  bool Next();
  void Close();
  bool IsOpen() const { return open_; }
  const FindData& Data() const { return data_; }

 private:
  bool Take();

  std::string folder_;
  std::vector<std::string> names_;  // matching names, in order
  std::size_t next_ = 0;
  FindData data_;
  bool open_ = false;
};

}  // namespace win
