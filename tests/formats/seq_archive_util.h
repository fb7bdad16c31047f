// Helpers of the ARJ, LZH and HA reader tests: walking a reader, extracting
// every member into a folder, and running the Debian tools that serve as
// oracles when they are installed.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/XELWideString.h"
#include "formats/XEL_Archive.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace seqtest {

inline XELWideString W(const std::string& utf8) {
  return XELWideString::FromWideString(win::Utf8ToUtf16(utf8));
}
inline std::string U(const XELWideString& text) {
  return win::Utf16ToUtf8(text.View());
}
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
inline bool Exists(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.good();
}
inline std::string Expected(const std::string& name) {
  return Slurp(std::string(XEL_TEST_DATA) + "/fixtures/arj/expected/" + name);
}

inline std::optional<std::string> RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
inline bool Have(const std::string& probe) {
  return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
}

// The rows between the first two lines of dashes of a tool's listing, split
// into words.
inline std::vector<std::vector<std::string>> TableRows(const std::string& listing) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(listing);
  int dashes = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("----", 0) == 0) {
      if (++dashes == 2) break;
      continue;
    }
    if (dashes != 1) continue;
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

struct Entry {
  std::string name;
  std::int64_t size;
  bool operator==(const Entry&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << e.name << " (" << e.size << ")";
}

// Lists with GetEntry and SkipEntry, checking that a second GetEntry gives
// the same entry and that the reader ends closed.
template <class Reader>
std::vector<Entry> List(const std::string& path, XELArchiveError* end = nullptr) {
  Reader reader;
  std::vector<Entry> entries;
  if (!reader.Open(W(path), {})) return entries;
  for (;;) {
    std::int64_t size = -1;
    XELWideString name = reader.GetEntry(size);
    if (name.IsEmpty()) break;
    std::int64_t again = -1;
    EXPECT_EQ(reader.GetEntry(again), name);
    EXPECT_EQ(again, size);
    entries.push_back({U(name), size});
    reader.SkipEntry();
    if (entries.size() > 1000) break;
  }
  EXPECT_FALSE(reader.IsOpen());
  if (end != nullptr) *end = reader.LastError();
  return entries;
}

struct Extracted {
  std::string name;
  std::string path;                 // as ExtractEntry returned it
  std::optional<std::string> data;  // the file's bytes when it exists
  XELArchiveError error;
};

// Extracts every entry into the folder.
template <class Reader>
std::vector<Extracted> ExtractAll(const std::string& archive, const std::string& folder) {
  Reader reader;
  std::vector<Extracted> out;
  if (!reader.Open(W(archive), W(folder))) return out;
  std::int64_t size = 0;
  for (XELWideString name; !(name = reader.GetEntry(size)).IsEmpty() && out.size() < 1000;) {
    const std::string path = U(reader.ExtractEntry());
    Extracted e{U(name), path, std::nullopt, reader.LastError()};
    if (!path.empty() && Exists(path)) e.data = Slurp(path);
    out.push_back(std::move(e));
  }
  return out;
}

// A test with a private temporary folder and sub-folders made on demand.
class FolderTest : public ::testing::Test {
 protected:
  win::TempFolder tmp_{"xel-archive"};
  std::string Folder(const std::string& name) const {
    const std::string folder = tmp_.Path() + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
  }
};

}  // namespace seqtest
