// The AVI writer, checked by what other programs read from its files:
// ffprobe counts the frames and names the codec, ffmpeg decodes them back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "XEL_AVI.h"
#include "win_file_fault.h"

namespace fs = std::filesystem;

namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

class AviTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "xel-avi-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  // Standard output of a command whose arguments are our own temporary paths.
  static std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  static std::string Probe(const std::string& path, const std::string& entries) {
    return Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entries +
               " -of default=noprint_wrappers=1 '" + path + "' 2>&1");
  }
  // The frames ffmpeg decodes, as top-down bgr24 bytes.
  static std::vector<std::uint8_t> Decode(const std::string& path) {
    const std::string out = Run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
    return {out.begin(), out.end()};
  }
  static std::vector<int> PacketSizes(const std::string& path) {
    std::istringstream in(
        Run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + path + "'"));
    std::vector<int> sizes;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) sizes.push_back(std::stoi(line));
    return sizes;
  }

  // Fills the frame with a pattern that differs by frame, pixel and channel.
  static void Pattern(XELAVICodec& c, int frame) {
    vcl::TBitmap* b = c.FrameBitmap();
    for (int y = 0; y < b->Height(); ++y) {
      std::uint8_t* row = b->ScanLine(y);
      for (int x = 0; x < b->Width() * 3; ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 31 + frame * 53);
    }
  }
  // Top-down bytes of the frame bitmap without row padding.
  static std::vector<std::uint8_t> Pixels(XELAVICodec& c) {
    vcl::TBitmap* b = c.FrameBitmap();
    std::vector<std::uint8_t> v;
    for (int y = 0; y < b->Height(); ++y) v.insert(v.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return v;
  }
  // A page of black text on white, as the export draws it.
  static void Text(XELAVICodec& c, int frame) {
    App();
    vcl::TBitmap* b = c.FrameBitmap();
    vcl::TCanvas& cv = b->Canvas();
    cv.Brush.Color = vcl::clWhite;
    cv.FillRect(QRect(0, 0, b->Width(), b->Height()));
    cv.Brush.Style = vcl::bsClear;
    cv.Font.Name = QStringLiteral("DejaVu Serif");
    cv.Font.Height = -18;
    cv.Font.Color = vcl::clBlack;
    for (int line = 0; line * 24 + 30 < b->Height(); ++line)
      cv.TextOut(20, 10 + line * 24,
                 u"Line " + std::u16string(1, static_cast<char16_t>(u'A' + (line + frame) % 26)) +
                     u" of the page: the quick brown fox jumps over the lazy dog.");
  }
  static void Noise(XELAVICodec& c, unsigned seed) {
    std::mt19937 rng(seed);
    vcl::TBitmap* b = c.FrameBitmap();
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width() * 3; ++x) b->ScanLine(y)[x] = static_cast<std::uint8_t>(rng());
  }
  static std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static std::uint32_t At32(const std::vector<std::uint8_t>& d, std::size_t i) {
    return d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (static_cast<std::uint32_t>(d[i + 3]) << 24);
  }

  fs::path dir_;
};

TEST_F(AviTest, ListHoldsUncompressedFirstThenMjpeg) {
  XELAVI list;
  list.Build();
  ASSERT_EQ(list.Count(), 2);
  XELAVICodec* dib = list.First();
  EXPECT_EQ(dib->FourCCText, "DIB ");
  EXPECT_EQ(dib->Handler, XELAVI::TextToFourCC("DIB "));
  EXPECT_EQ(dib->StreamType, XELAVI::TextToFourCC("vids"));
  EXPECT_EQ(dib->Description, u"Uncompressed RGB");
  // The chooser shows a name and the writer for it, never empty boxes.
  EXPECT_EQ(dib->Name, u"DIB");
  EXPECT_EQ(dib->Driver, u"velloquintarium");
  EXPECT_FALSE(dib->IsCompressor);
  EXPECT_FALSE(dib->SupportsQuality);
  EXPECT_EQ(dib->Quality, 0);
  EXPECT_FALSE(dib->HasAbout());
  EXPECT_FALSE(dib->HasConfigure());
  XELAVICodec* mjpg = list.Last();
  EXPECT_EQ(mjpg->FourCCText, "MJPG");
  EXPECT_TRUE(mjpg->IsCompressor);
  EXPECT_TRUE(mjpg->SupportsQuality);
  EXPECT_FALSE(mjpg->HasAbout());
  EXPECT_FALSE(mjpg->HasConfigure());
  EXPECT_EQ(list.At(1), mjpg);
  EXPECT_EQ(list.At(2), nullptr);
  EXPECT_EQ(list.IndexOf(mjpg), 1);

  // Deleting the selected entry unlinks it and clears the selection; a
  // rebuild also leaves nothing selected.
  list.SetSelected(mjpg);
  list.Delete(mjpg);
  EXPECT_EQ(list.Selected(), nullptr);
  EXPECT_EQ(list.Last(), dib);
  EXPECT_EQ(dib->Next, nullptr);
  list.SetSelected(dib);
  list.Build();
  EXPECT_EQ(list.Selected(), nullptr);
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(AviTest, FourCCTextRoundTrip) {
  struct Case {
    std::string text;
    std::uint32_t code;
    std::string back;
  } cases[] = {
      {"DIB ", 0x20424944u, "DIB "},  {"MJPG", 0x47504A4Du, "MJPG"},  {"ab", 0x00006261u, std::string("ab\0\0", 4)},
      {"", 0u, std::string(4, '\0')}, {"vidsX", 0x73646976u, "vids"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XELAVI::TextToFourCC(c.text), c.code) << c.text;
    EXPECT_EQ(XELAVI::FourCCToText(c.code), c.back) << c.text;
  }
}

// Odd widths need row padding and the file stores rows bottom-up; ffmpeg
// must give back exactly the frames that were drawn.
TEST_F(AviTest, UncompressedFramesDecodePixelForPixel) {
  XELAVI list;
  list.Build();
  XELAVICodec& c = *list.First();
  c.Quality = 50;
  const std::string path = Path("dib.avi");
  ASSERT_FALSE(c.Open(U16(path), 721, 1, 25, 10));
  std::vector<std::uint8_t> expected;
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(c.FrameCounter, f);
    Pattern(c, f);
    const auto px = Pixels(c);
    expected.insert(expected.end(), px.begin(), px.end());
    ASSERT_FALSE(c.WriteFrame());
    EXPECT_EQ(c.BytesWritten, 21640);
  }
  EXPECT_FALSE(c.Close());
  EXPECT_EQ(c.FrameBitmap(), nullptr);
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), 224 + 3 * (8 + 21640) + 8 + 3 * 16);

  const std::string probe = Probe(path, "codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames");
  EXPECT_NE(probe.find("codec_name=rawvideo"), std::string::npos) << probe;
  EXPECT_NE(probe.find("pix_fmt=bgr24"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=721"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=10"), std::string::npos) << probe;
  EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=3"), std::string::npos) << probe;
  EXPECT_TRUE(Decode(path) == expected);

  // The headers as written: quality x 100, rate and scale, the format.
  const auto d = ReadAll(path);
  EXPECT_EQ(At32(d, 108 + 40), 5000u);   // strh dwQuality
  EXPECT_EQ(At32(d, 108 + 20), 1u);      // dwScale
  EXPECT_EQ(At32(d, 108 + 24), 25u);     // dwRate
  EXPECT_EQ(At32(d, 172 + 20), 21640u);  // biSizeImage
  EXPECT_EQ(At32(d, 172 + 24), 1440u);
}

TEST_F(AviTest, FullSizeFrameAndRateOverScale) {
  XELAVI list;
  list.Build();
  XELAVICodec& c = *list.First();
  const std::string path = Path("pal.avi");
  ASSERT_FALSE(c.Open(U16(path), 720, 2, 25, 576));
  Pattern(c, 0);
  ASSERT_FALSE(c.WriteFrame());
  EXPECT_EQ(c.BytesWritten, 1244160);
  const std::int64_t told = c.FileSize();
  EXPECT_FALSE(c.Close());
  // What the run measures for its roll-over is what the file becomes.
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), told);
  const std::string probe = Probe(path, "r_frame_rate,nb_read_frames");
  EXPECT_NE(probe.find("r_frame_rate=25/2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=1"), std::string::npos) << probe;
}

TEST_F(AviTest, MjpegAtQuality90KeepsTextReadable) {
  XELAVI list;
  list.Build();
  XELAVICodec& c = *list.Last();
  c.Quality = 90;
  const std::string path = Path("mjpg.avi");
  ASSERT_FALSE(c.Open(U16(path), 720, 1, 25, 568));
  std::vector<std::uint8_t> expected;
  for (int f = 0; f < 4; ++f) {
    Text(c, f);
    const auto px = Pixels(c);
    expected.insert(expected.end(), px.begin(), px.end());
    ASSERT_FALSE(c.WriteFrame());
    EXPECT_GT(c.BytesWritten, 0);
    EXPECT_LT(c.BytesWritten, 1244160);
  }
  EXPECT_FALSE(c.Close());
  const std::string probe = Probe(path, "codec_name,width,height,nb_read_frames");
  EXPECT_NE(probe.find("codec_name=mjpeg"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=4"), std::string::npos) << probe;
  const auto got = Decode(path);
  ASSERT_EQ(got.size(), expected.size());
  double sum = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double e = static_cast<double>(got[i]) - expected[i];
    sum += e * e;
  }
  const double psnr = 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(got.size())));
  EXPECT_GE(psnr, 35.0);
}

// The target data rate is bytes per second: at 51,200 bytes/s and one frame
// a second no frame may be larger, however much detail it holds.
TEST_F(AviTest, MjpegDataRateCapsEveryFrame) {
  XELAVI list;
  list.Build();
  XELAVICodec& c = *list.Last();
  c.Quality = 100;
  for (bool capped : {false, true}) {
    c.DataRateFlag = capped;
    c.DataRate = 50 * 1024;
    const std::string path = Path(capped ? "capped.avi" : "free.avi");
    ASSERT_FALSE(c.Open(U16(path), 320, 1, 1, 240));
    for (unsigned f = 0; f < 3; ++f) {
      Noise(c, f);
      ASSERT_FALSE(c.WriteFrame());
    }
    EXPECT_FALSE(c.Close());
    const auto sizes = PacketSizes(path);
    ASSERT_EQ(sizes.size(), 3u);
    for (int s : sizes) {
      if (capped) {
        EXPECT_LE(s, 51200);
      } else {
        EXPECT_GT(s, 51200);  // the noise really needs the cap
      }
    }
  }
}

TEST_F(AviTest, UnwritableTargetFailsAndKeepsTheBitmapUntilClose) {
  XELAVI list;
  list.Build();
  XELAVICodec& c = *list.First();
  // A "folder" that is a file cannot hold the video, whoever runs the test.
  std::ofstream(Path("plain")) << "x";
  EXPECT_TRUE(c.Open(U16(Path("plain/x.avi")), 64, 1, 25, 48));
  EXPECT_NE(c.FrameBitmap(), nullptr);
  EXPECT_TRUE(c.WriteFrame());
  EXPECT_EQ(c.FrameCounter, 1);
  c.Close();
  EXPECT_EQ(c.FrameBitmap(), nullptr);
}

// A disk that fails at any call: never an exception, and whenever the open
// worked the file still plays the frames written before the failure.
TEST_F(AviTest, EveryFailingCallLeavesAPlayableFile) {
  XELAVI list;
  list.Build();
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  for (XELAVICodec* c : {list.First(), list.Last()}) {
    for (int n = 1;; ++n) {
      const std::string path = Path("f" + std::to_string(n) + c->FourCCText.substr(0, 1) + ".avi");
      faults.Reset();
      faults.FailCall(n);
      int written = 0;
      bool closeFailed = true;
      if (!c->Open(U16(path), 33, 1, 10, 20)) {
        for (int f = 0; f < 4; ++f) {
          Pattern(*c, f);
          if (!c->WriteFrame()) ++written;
        }
        EXPECT_EQ(c->FrameCounter, 4);
        closeFailed = c->Close();
      } else {
        c->Close();
      }
      const bool fired = faults.Fired();
      faults.Reset();
      // The probe is slow: only files that met a fault, and the last run.
      if (!closeFailed && (fired || written == 4)) {
        const std::string probe = Probe(path, "nb_read_frames");
        EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(written)), std::string::npos)
            << "fault at call " << n << ": " << probe;
        if (fired) {
          EXPECT_LT(written, 4) << n;
        }
      }
      if (!fired) {
        EXPECT_EQ(written, 4);
        break;
      }
    }
  }
}

}  // namespace
