// Shared helpers of the container tests: a private temporary folder, a key
// table and a digest seed of the tests' own, and writing and reading whole
// containers.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "XEL_Compress.h"
#include "win_text.h"

namespace containertest {

// Box::Create and Box::Open both pass this seed and kDigest, so a container made by one Box is
// opened by another with matching digest settings.
inline constexpr long double kSeed = 0.318309886183790671537767526745L;
inline constexpr std::uint32_t kDigest = 8;
inline constexpr std::uint32_t kBlock = 256;
// Exactly 16 characters: Box::Create writes 16 bytes from here and passes the same 16 to the
// container, so a change of length must change both.
inline const std::string kSignature = "XELContainer 1.0";

using Bytes = std::vector<std::uint8_t>;
using Streams = std::map<std::pair<std::u16string, std::u16string>, Bytes>;  // (folder, name) -> content

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xelcontainerXXXXXX").string();
    // mkdtemp replaces the six X's in place, which is why the pattern is a writable local string.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Built once, on the first call, by a fixed xorshift generator. Each run gets the same bytes, so
// separate Box objects use equal keys, and the reference stays valid until the program exits.
inline const Bytes& KeyTable() {
  static const Bytes table = [] {
    Bytes t(262144);
    std::uint32_t x = 2463534242u;
    for (auto& b : t) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<std::uint8_t>(x);
    }
    return t;
  }();
  return table;
}

// Text-like content that compresses, or noise that does not.
inline Bytes Text(std::size_t n, std::uint32_t seed = 1) {
  static const char* words[] = {"the ", "book ", "reader ", "turns ", "a ", "page ", "slowly, ", "and\r\n"};
  Bytes out;
  out.reserve(n);
  std::uint32_t x = seed * 2654435761u + 1;
  while (out.size() < n) {
    // The low bits of this generator repeat quickly (the lowest three every 8 steps), so the word
    // is picked from the top byte.
    x = x * 1664525u + 1013904223u;
    // The size check cuts the last word short, so the result has exactly n bytes.
    for (const char* w = words[(x >> 24) % 8]; *w != 0 && out.size() < n; ++w)
      out.push_back(static_cast<std::uint8_t>(*w));
  }
  return out;
}
inline Bytes Noise(std::size_t n, std::uint32_t seed = 7) {
  Bytes out(n);
  // Xorshift never leaves zero, so the lowest bit is forced on. Seeds 6 and 7 therefore give the
  // same noise.
  std::uint32_t x = seed | 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 7);
  }
  return out;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty result, the same as an empty file.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A container opened on a path, with the tests' security (when secured) as
// the directory security and the security of every stream.
struct Box {
  XELContainer c;
  // Stays null in an unsecured Box, and is passed on as null by the methods below.
  XELContainerSecurity* security = nullptr;

  explicit Box(bool secured) {
    if (secured) security = c.AddSecurityFromTable(KeyTable().data(), KeyTable().size(), kBlock);
  }
  void Create(const std::string& path, std::uint8_t level = 1, std::uint32_t cache = 16u << 20) {
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    // The signature fills the first 16 bytes before the container is created on the same handle.
    win::Files().Write(h, kSignature.data(), 16);
    c.Create(h, win::Utf8ToUtf16(path), cache, security, level, 16, kDigest, kSeed);
  }
  void Open(const std::string& path, bool readOnly = false, std::uint32_t cache = 16u << 20) {
    win::FileHandle h = win::Files().Open(path, readOnly ? win::FileAccess::Read : win::FileAccess::ReadWrite,
                                          win::FileDisposition::OpenExisting);
    c.Open(h, win::Utf8ToUtf16(path), cache, security, kDigest, kSeed, readOnly);
  }
  void Put(const std::u16string& name, const Bytes& data, std::uint8_t level = 1, const std::u16string& folder = u"") {
    XELContainerOpenedFile* f = c.CreateFile(name, folder, level, security);
    // Empty data skips the write but still leaves a stream of that name.
    if (!data.empty()) f->Write(data.data(), static_cast<std::int32_t>(data.size()), 0);
    c.CloseFile(f);
  }
  Bytes Get(const std::u16string& name, const std::u16string& folder = u"") {
    XELContainerOpenedFile* f = c.OpenFile(name, folder, security);
    Bytes out(f->File()->Size());
    if (!out.empty()) f->Read(out.data(), static_cast<std::int32_t>(out.size()), 0);
    c.CloseFile(f);
    return out;
  }
  Streams All() {
    Streams out;
    // The map sorts by folder and name, so two containers compare equal whatever order they list
    // their streams in.
    for (XELContainerFile* f : c.Files()) out[{f->Folder(), f->Name()}] = Get(f->Name(), f->Folder());
    return out;
  }
};

}  // namespace containertest
