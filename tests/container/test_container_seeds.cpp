// Real containers as the fuzz target's seeds: each is written here, must
// open and read back, and is copied to $XEL_FUZZ_CORPUS_OUT when that is set
// (the committed seeds in fuzz/corpus/container/ were made that way).
#include <gtest/gtest.h>

#include <cstdlib>

#include "XELKeys.h"
#include "XEL_BookStreams.h"
#include "XEL_Options.h"
#include "container_test_util.h"

using namespace containertest;

namespace {

// One corpus entry. The mode becomes the first byte of the written seed and decides how the test
// reads it back: 0 is a bare directory that isn't opened, 1 a container without keys, 2 one that
// needs the book key table.
struct Seed {
  std::string name;
  std::uint8_t mode;
  Bytes bytes;
};

// Builds the container at path and returns the bytes of the finished file. With change set, a
// second round reopens the closed file and edits it; craftedOptions takes effect in the first
// round alone.
Bytes MakeContainer(const std::string& path, bool bookKeys, bool change, bool craftedOptions = false) {
  for (int round = 0; round < (change ? 2 : 1); ++round) {
    XELContainer c;
    XELContainerSecurity* s = nullptr;
    if (bookKeys)
      s = c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
    // Create and Open must be given the same digest value: 8 with book keys, 0 without. The test
    // below repeats this choice by mode.
    std::uint32_t digest = bookKeys ? 8 : 0;
    long double seed = XELKeys::Seed(XELKeyId::ContainerDigest);
    win::FileHandle h;
    if (round == 0) {
      h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
      // The signature goes into the new, empty file first, so it fills bytes 0 to 15 before Create
      // runs.
      win::Files().Write(h, kSignature.data(), 16);
      c.Create(h, u"", 1 << 20, s, 1, 16, digest, seed);
    } else {
      h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::OpenExisting);
      c.Open(h, u"", 1 << 20, s, digest, seed);
    }
    auto put = [&](const char16_t* name, const char16_t* folder, const Bytes& data, std::uint8_t level) {
      XELContainerOpenedFile* f = c.CreateFile(name, folder, level, s);
      // Empty data skips Write, so the stream is created and closed without ever receiving a byte.
      if (!data.empty()) f->Write(data.data(), static_cast<std::int32_t>(data.size()), 0);
      c.CloseFile(f);
    };
    if (round == 0) {
      put(u"Text", u"", Text(900, 1), 1);
      put(u"Index", u"", Noise(120, 2), 0);
      put(u"Empty", u"", {}, 1);
      put(u"p1", u"Images", Noise(200, 3), 0);
      put(u"p2", u"Images2", Text(300, 4), 9);
      if (craftedOptions) {
        // A book's own options as a damaged or foreign book may hold them: a
        // compression level outside 0-9 and a position far past the text.
        XELOpt options;
        options.SetInt(kBookOptCompression, 300);
        // The low 32 bits of this position are all zero, so code that cut it to 32 bits would see
        // 0 instead of a huge value.
        options.SetInt64(kBookOptPosition, INT64_C(0x7FFFFFFF00000000));
        options.SetInt(kBookOptSubPosition, -1);
        XELContainerOpenedFile* f = c.CreateFile(u"Options", u"", 1, s);
        XELOpt::WriteToContainer(options, *f, 0);
        c.CloseFile(f);
      }
    } else {
      // Index exists from the first round with 120 bytes, so this creates a stream under a name
      // already in use; New adds a fresh one.
      put(u"Index", u"", {}, 0);
      put(u"New", u"", Text(60, 5), 1);
    }
    // Closed before the next round reopens the path and before ReadFile takes the bytes.
    c.Close();
  }
  return ReadFile(path);
}

TEST(ContainerEngine, FuzzSeedsOpen) {
  TempDir dir;
  std::vector<Seed> seeds;
  seeds.push_back({"plain", 1, MakeContainer(dir.File("a"), false, false)});
  seeds.push_back({"plain-changed", 1, MakeContainer(dir.File("b"), false, true)});
  seeds.push_back({"book", 2, MakeContainer(dir.File("c"), true, false)});
  seeds.push_back({"book-changed", 2, MakeContainer(dir.File("d"), true, true)});
  seeds.push_back({"book-options", 2, MakeContainer(dir.File("e"), true, false, true)});
  {
    XELContainerFormat::Directory d;
    d.level = 3;
    d.freeRuns = {{20, 4}, {100, 50}};
    d.streams = {
        XELContainerFormat::StreamRecord{u"F", u"n", 150000, 1, true, {{true, {{30, 60}}}, {false, {{200, 9}}}}},
        XELContainerFormat::StreamRecord{u"F2", u"m", 0, 0, false, {}}};
    seeds.push_back({"directory", 0, XELContainerFormat::BuildDirectory(d)});
  }
  const char* out = std::getenv("XEL_FUZZ_CORPUS_OUT");
  for (const Seed& s : seeds) {
    EXPECT_LT(s.bytes.size(), 4000u) << s.name;  // inside the fuzz smoke run's length
    if (s.mode != 0) {
      std::string path = dir.File(s.name);
      WriteFile(path, s.bytes);
      XELContainer c;
      XELContainerSecurity* sec =
          s.mode == 2 ? c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, 256) : nullptr;
      win::FileHandle h = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
      c.Open(h, u"", 1 << 20, sec, s.mode == 2 ? 8 : 0, XELKeys::Seed(XELKeyId::ContainerDigest), true);
      // The first round writes five streams; the options and the second round can add more, hence
      // a lower bound.
      EXPECT_GE(c.Files().size(), 5u) << s.name;
      EXPECT_EQ(c.FileSize(u"Text", u""), 900u);
    }
    if (out != nullptr) {
      // The braces make a vector holding one byte, the mode, with the seed's bytes appended after
      // it.
      Bytes file{s.mode};
      file.insert(file.end(), s.bytes.begin(), s.bytes.end());
      WriteFile(std::string(out) + "/" + s.name, file);
    }
  }
}

}  // namespace
