// The container's own bzip2 block decoder against libbz2: on what the
// encoder writes it must take the stream and give libbz2's bytes; on
// anything damaged it either gives libbz2's bytes too or stands aside, and
// the container's decompression then answers exactly as libbz2 does.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "XEL_BlockDecoder.h"
#include "XEL_ContainerFormat.h"

namespace F = XELContainerFormat;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::filesystem::path& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  Bytes out(most);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(most));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

Bytes Pack(const Bytes& raw, int level) {
  unsigned int room = static_cast<unsigned int>(raw.size() + raw.size() / 64 + 700);
  Bytes out(room);
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &room,
                                     const_cast<char*>(reinterpret_cast<const char*>(raw.data())),
                                     static_cast<unsigned int>(raw.size()), level, 0, 30),
            BZ_OK);
  out.resize(room);
  return out;
}

// libbz2's verdict on a payload expected to give `expected` bytes, the way
// the container asks it: the bytes, or nothing.
std::optional<Bytes> Library(const Bytes& packed, std::size_t expected) {
  Bytes out(expected + 1);
  unsigned int length = static_cast<unsigned int>(out.size());
  const int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length,
                                           const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                                           static_cast<unsigned int>(packed.size()), 0, 0);
  if (r != BZ_OK || length != expected) return std::nullopt;
  out.resize(length);
  return out;
}

// Real files of every kind the books hold: the project's fixtures (texts,
// markup, pictures, archives) and the system's own texts and programs.
std::vector<std::filesystem::path> Samples() {
  std::vector<std::filesystem::path> out;
  for (const char* folder : {"/tests/fixtures/text", "/tests/fixtures/fb2", "/tests/fixtures/pictures",
                             "/tests/fixtures/rtf", "/tests/fixtures/epub", "/tests/fixtures/palm"}) {
    const std::filesystem::path dir = std::string(XEL_SOURCE_DIR) + folder;
    if (!std::filesystem::is_directory(dir)) continue;
    int taken = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file() && e.file_size() > 0 && taken++ < 6) out.push_back(e.path());
  }
  for (const char* file : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                           "/usr/bin/bzip2", "/usr/bin/cmake", "/etc/services"})
    if (std::filesystem::exists(file)) out.emplace_back(file);
  return out;
}

// Made-up contents for the shapes real files rarely have: long runs (the
// first run-length step and its counts), a text that repeats itself exactly
// (several loops in the inverse transform), every byte value, noise, and a
// book's UTF-16 text of one whole cluster.
std::vector<std::pair<std::string, Bytes>> Shapes() {
  std::vector<std::pair<std::string, Bytes>> out;
  out.emplace_back("one byte", Bytes{'x'});
  out.emplace_back("zeros", Bytes(1000000, 0));
  Bytes ab;
  for (int i = 0; i < 300000; ++i) ab.push_back(i % 2 == 0 ? 'a' : 'b');
  out.emplace_back("ab repeated", ab);
  Bytes runs;
  for (int i = 0; runs.size() < 400000; ++i) runs.insert(runs.end(), static_cast<std::size_t>(i % 300 + 1), i % 7);
  out.emplace_back("runs of every length", runs);
  Bytes fours;
  for (int i = 0; i < 100000; ++i) fours.insert(fours.end(), 4, static_cast<std::uint8_t>(i % 3));
  out.emplace_back("runs of exactly four", fours);
  Bytes all;
  for (int i = 0; i < 200000; ++i) all.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
  out.emplace_back("every byte value", all);
  std::mt19937 random(85);
  Bytes noise(300000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  out.emplace_back("noise", noise);
  const Bytes text = ReadFile(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/text/gpl-3.txt", 1u << 20);
  Bytes utf16;
  for (int copy = 0; utf16.size() < 900000; ++copy)
    for (std::uint8_t c : std::to_string(copy) + std::string(text.begin(), text.end())) {
      if (utf16.size() == 900000) break;
      utf16.push_back(c);
      utf16.push_back(0);
    }
  out.emplace_back("UTF-16 cluster", utf16);
  return out;
}

void ExpectSame(const std::string& what, const Bytes& raw, int level) {
  SCOPED_TRACE(what + " at level " + std::to_string(level));
  const Bytes packed = Pack(raw, level);
  Bytes mine(raw.size() + 16, 0xAB);
  ASSERT_TRUE(XELBlockDecoder::Decode(packed.data(), packed.size(), mine.data(), raw.size()));
  EXPECT_EQ(mine[raw.size()], 0xAB);
  mine.resize(raw.size());
  EXPECT_TRUE(mine == raw);
  // And through the container's entry, with a worker's coder memory.
  F::CoderMemory memory;
  Bytes back(raw.size());
  ASSERT_TRUE(F::Decompress(packed.data(), static_cast<std::uint32_t>(packed.size()), back.data(),
                            static_cast<std::uint32_t>(raw.size()), &memory));
  EXPECT_TRUE(back == raw);
}

TEST(BlockDecoder, TakesEveryEncodedFileAtEveryLevel) {
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 10u);
  for (const auto& path : samples) {
    const Bytes raw = ReadFile(path, 2u << 20);
    for (int level = 1; level <= 9; level += 2) ExpectSame(path.string(), raw, level);
  }
  for (const auto& [what, raw] : Shapes())
    for (int level : {1, 2, 9}) ExpectSame(what, raw, level);
}

// Damaged payloads: bits flipped all over, a stream cut short, another
// stream's header. Whatever the decoder says must agree with libbz2.
TEST(BlockDecoder, AgreesWithLibraryOnDamagedPayloads) {
  std::vector<std::pair<std::string, Bytes>> sources = Shapes();
  sources.emplace_back("licence", ReadFile(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/text/gpl-3.txt", 60000));
  std::mt19937 random(1842);
  int refused = 0;
  for (const auto& [what, raw] : sources) {
    if (raw.size() > 400000) continue;
    const Bytes good = Pack(raw, 1);
    for (int trial = 0; trial < 40; ++trial) {
      Bytes bad = good;
      if (trial == 0) {
        bad.resize(bad.size() / 2);
      } else if (trial == 1) {
        bad[3] = '0';  // no block size
      } else {
        // Mostly in the headers and tables, where one bit changes most.
        const std::size_t span = trial % 2 == 0 ? std::min<std::size_t>(bad.size(), 200) : bad.size();
        for (int flips = 1 + trial % 3; flips > 0; --flips)
          bad[random() % span] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      }
      SCOPED_TRACE(what + " trial " + std::to_string(trial));
      const auto library = Library(bad, raw.size());
      Bytes mine(raw.size() + 1, 0xCD);
      if (XELBlockDecoder::Decode(bad.data(), bad.size(), mine.data(), raw.size())) {
        ASSERT_TRUE(library.has_value());
        EXPECT_TRUE(Bytes(mine.begin(), mine.end() - 1) == *library);
      }
      EXPECT_EQ(mine.back(), 0xCD);
      Bytes back(raw.size());
      const bool ok = F::Decompress(bad.data(), static_cast<std::uint32_t>(bad.size()), back.data(),
                                    static_cast<std::uint32_t>(raw.size()));
      EXPECT_EQ(ok, library.has_value());
      if (ok && library) {
        EXPECT_TRUE(back == *library);
      }
      refused += ok ? 0 : 1;
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
