// Crafted skins load in bounded memory and show the error picture: a
// member that inflates to 192 MB (a real deflate "bomb"), a JPEG whose
// header claims 60,000 x 60,000 pixels, and a 128 x 60,000 BMP strip. Each
// load runs in a child process whose peak memory growth is measured.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "../formats/zip_builder.h"
#include "../library/library_test_util.h"
#include "XEL_DisplaySettings.h"
#include "XEL_Settings.h"
#include "XEL_Skin.h"
#include "XEL_SpeedControl.h"

using namespace librarytest;

namespace {

// Builds small skin zips whose contents are huge, misdeclared or deeply nested, loads each through
// XELSkinSlot in a forked child and checks how the load ended. A test writes its zip into a
// TempDir and calls LoadInChild, whose child sends its state, memory growth and first message
// through a pipe as one text line, which the parent parses into an Outcome. A new process for each
// load matters because ru_maxrss is a peak that never falls, so one load would hide the growth of
// the next.
std::string FixtureBytes(const std::string& name) {
  Bytes b = ReadFile(std::string(XEL_TEST_DATA) + "/fixtures/skins/" + name);
  return std::string(b.begin(), b.end());
}

// A BMP file header and info header for a 24-bit w x h picture (rows not
// included).
std::string BmpHeader(std::uint32_t w, std::uint32_t h) {
  std::string b = FixtureBytes("page.bmp").substr(0, 54);
  // BMP rows are padded to a multiple of 4 bytes: w = 8000 gives 24,000, and with h = 8000 the
  // pixel data is 192,000,000 bytes.
  const std::uint32_t row = (3 * w + 3) / 4 * 4;
  ziptest::Builder::Patch32(b, 2, static_cast<std::uint32_t>(54 + static_cast<std::uint64_t>(row) * h));
  ziptest::Builder::Patch32(b, 18, w);
  ziptest::Builder::Patch32(b, 22, h);
  ziptest::Builder::Patch32(b, 34, static_cast<std::uint32_t>(static_cast<std::uint64_t>(row) * h));
  return b;
}

// A member holding `head` followed by `zeros` zero bytes, deflated in
// pieces, so that the test never holds the inflated bytes.
ziptest::Member Bomb(const std::string& name, const std::string& head, std::uint64_t zeros) {
  z_stream z{};
  // Negative window bits give a raw deflate stream without the zlib header, the form a zip member
  // of method 8 holds.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string packed;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
  const std::string block(1 << 20, '\0');
  char out[1 << 16];
  auto feed = [&](const std::string& in, std::size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(n);
    // Output that fills the whole buffer may mean that more is pending, so deflate is called again
    // until it leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      packed.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(head, head.size(), Z_NO_FLUSH);
  for (std::uint64_t left = zeros; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
    feed(block, n, Z_NO_FLUSH);
    left -= n;
  }
  feed(block, 0, Z_FINISH);
  deflateEnd(&z);
  ziptest::Member m(name, std::string(), 8);
  m.raw = packed;
  // The size and checksum are the true ones of the inflated data, so a mismatch cannot be the
  // reason for a refusal.
  m.unpackedOverride = static_cast<std::int64_t>(head.size() + zeros);
  m.crcOverride = static_cast<std::int64_t>(crc);
  return m;
}

std::string Description(bool book, const std::string& file) {
  if (book)
    return "Mode=0\nImage[0]\n{\nFileName=" + file +
           "\n}\nImageWidth=800\nImageHeight=600\nTextWidth=350\nColumn[0]\n{\nLeft=40\nTop=30\nHeight=540\n}\n";
  return "Mode=1\nImage[0]\n{\nFileName=" + file + "\n}\n";
}

struct Outcome {
  bool exited = false;
  std::int32_t state = -1;
  long growthKiB = -1;
  std::string message;
};

// Loads the skin zip in a child, as the display settings do; its state, the
// first message and how far its peak resident memory grew.
Outcome LoadInChild(const std::string& zipPath, bool book, const std::string& tempFolder) {
  int pipes[2];
  if (pipe(pipes) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    rusage before{};
    // Taken in the child just before the load, so only what the load adds counts as growth.
    getrusage(RUSAGE_SELF, &before);
    vcl::TBitmap picture(0, 0);
    std::int32_t state = kSkinNone;
    bool fonts = false;
    std::string message;
    XELSkinTarget target{picture, state, fonts};
    XELSkinReport report = [&](const std::string& m) {
      if (message.empty()) message = m;
      state = kSkinError;
    };
    XELOptions options;
    XELSkinColumn geometry;
    XELSkinSlot slot;
    const std::string folder = zipPath.substr(0, zipPath.rfind('/') + 1);
    std::string name = zipPath.substr(folder.size());
    // Drops the four characters of ".zip": "/tmp/t/skin0.zip" is split into the folder "/tmp/t/"
    // and the name "skin0".
    name.resize(name.size() - 4);
    try {
      slot.Load(
          XELWideString(win::Utf8ToUtf16(folder)), XELWideString(win::Utf8ToUtf16(name)),
          XELWideString(win::Utf8ToUtf16(tempFolder)),
          [&](const XELWideString& zip) {
            if (book)
              XELLoadBookSkin(slot.description, zip, target, geometry, options, report);
            else
              XELLoadScrollSkin(slot.description, zip, target, options, 800, report, [](const XELOptIni&, bool) {});
          },
          report);
    } catch (const XELSkinError&) {
      // The exception leaves state as it was, so a load that throws before any report sends
      // kSkinNone.
      message = "no description";
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // The message goes last because it may contain spaces; the parent splits only at the first
    // two.
    const std::string line =
        std::to_string(state) + " " + std::to_string(after.ru_maxrss - before.ru_maxrss) + " " + message;
    if (write(pipes[1], line.data(), line.size()) < 0) _exit(2);
    // _exit skips the exit handlers and buffered output copied from the test process, which would
    // otherwise run or print twice.
    _exit(0);
  }
  // While the parent keeps a write end open, read never returns 0 and the loop below would hang.
  close(pipes[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
  close(pipes[0]);
  int status = 0;
  waitpid(child, &status, 0);
  Outcome o;
  // A child killed by a signal, for instance after a crash, counts as not exited.
  o.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const std::size_t a = line.find(' '), b = line.find(' ', a + 1);
  if (a == std::string::npos || b == std::string::npos) return o;
  o.state = std::stoi(line.substr(0, a));
  o.growthKiB = std::stol(line.substr(a + 1, b - a - 1));
  o.message = line.substr(b + 1);
  return o;
}

}  // namespace

TEST(SkinHostile, CraftedPicturesGiveTheErrorPictureInBoundedMemory) {
  TempDir dir;
  std::string jpeg = FixtureBytes("page.jpg");
  // FF C0 starts the baseline frame header: two marker bytes, two length bytes and one precision
  // byte, so the height is at offsets 5 and 6 and the width at 7 and 8.
  const std::size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // 60000 = 0xEA60, height then width.
  jpeg[sof + 5] = jpeg[sof + 7] = '\xEA';
  jpeg[sof + 6] = jpeg[sof + 8] = '\x60';
  const struct {
    const char* what;
    bool book;
    ziptest::Member picture;
    const char* message;
  } cases[] = {
      {"a member that inflates to 192 MB", true, Bomb("page.bmp", BmpHeader(8000, 8000), 192'000'000),
       "File page.bmp is corrupted"},
      {"a JPEG header of 60000 x 60000", true, ziptest::Member("page.jpg", jpeg), "File page.jpg is corrupted"},
      {"a 128 x 60000 strip", false, Bomb("strip.bmp", BmpHeader(128, 60000), 384ull * 60000),
       "File strip.bmp is corrupted"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string file = c.picture.name;
    const std::string zip = ziptest::MakeZip({ziptest::Member("CONFIG.INI", Description(c.book, file)), c.picture});
    const std::string path = dir.File("skin" + std::to_string(n++) + ".zip");
    WriteFile(path, Bytes(zip.begin(), zip.end()));
    ASSERT_LT(zip.size(), 1u << 20) << c.what;
    const Outcome o = LoadInChild(path, c.book, dir.File(""));
    ASSERT_TRUE(o.exited) << c.what;
    EXPECT_EQ(o.state, kSkinError) << c.what;
    EXPECT_EQ(o.message, c.message) << c.what;
    // The limit is 49,152 KiB, while the first picture fully inflated would take 187,500 KiB.
    EXPECT_LT(o.growthKiB, 48 * 1024) << c.what << ": peak memory grew by " << o.growthKiB << " KiB";
  }
}

TEST(SkinHostile, AnOversizedDescriptionIsNoSkin) {
  TempDir dir;
  // Four MiB of zeros follow a valid first line, and the picture is the intact fixture, so only
  // the description can stop the load.
  ziptest::Member description = Bomb("CONFIG.INI", "Mode=0\n", 4u << 20);
  const std::string zip = ziptest::MakeZip({description, ziptest::Member("page.bmp", FixtureBytes("page.bmp"))});
  WriteFile(dir.File("big.zip"), Bytes(zip.begin(), zip.end()));
  const Outcome o = LoadInChild(dir.File("big.zip"), true, dir.File(""));
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.message, "no description");
  EXPECT_EQ(o.state, kSkinNone);
}

TEST(SkinHostile, ADescriptionNestedTooDeepGivesTheErrorPicture) {
  TempDir dir;
  std::string ini = "Mode=0\r\n";
  // Opens 66 blocks one inside the other and closes none. The same text goes to both loaders,
  // which must give the same state and message.
  for (int i = 0; i < 66; ++i) ini += "k\r\n{\r\n";
  for (const bool book : {true, false}) {
    const std::string zip = ziptest::MakeZip({ziptest::Member("CONFIG.INI", ini)});
    const std::string path = dir.File(book ? "deep.zip" : "deepscroll.zip");
    WriteFile(path, Bytes(zip.begin(), zip.end()));
    const Outcome o = LoadInChild(path, book, dir.File(""));
    ASSERT_TRUE(o.exited) << book;
    EXPECT_EQ(o.state, kSkinError) << book;
    EXPECT_EQ(o.message, "File CONFIG.INI is corrupted") << book;
  }
}
