// The picture-sequence export of a 400-page book at 720 x 568 into an MJPEG
// AVI file, the whole run as the run window drives it (layout, page and
// frame composition, JPEG encoding, writing), against ffmpeg encoding the
// same composed frames (saved raw) to MJPEG at that size and a matching
// quality with one thread. Reported: our frames a second, ffmpeg's, and the
// ratio of the two rates (above 1: faster than ffmpeg). Processor time of
// ffmpeg is taken from its own "-benchmark" line, so the raw frames' reading
// is counted and the start of the process is not.
//
// One round each: a round is hundreds of frames.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "XEL_AVI.h"
#include "XEL_DefaultSettings.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_Settings.h"
#include "XEL_VideoRun.h"
#include "platform/win/win_folders.h"
#include "win_text.h"
#include "xelbook_lib.h"

namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "bench_video_export";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

struct Scene {
  win::TempFolder tmp{"xel-bench-video"};
  XELLibrary library;
  XELOptions options;
  XELOpt libraryOptions;
  XELLibraryFile* book = nullptr;

  Scene() {
    App();
    XELDefaultSettings().ApplyAll(options);
    // About 400 pages of the default font at 680 x 528 (XEL_BENCH_VIDEO_PARAGRAPHS).
    const char* env = std::getenv("XEL_BENCH_VIDEO_PARAGRAPHS");
    const int paragraphs = env != nullptr ? std::max(1, std::atoi(env)) : 950;
    std::string text;
    for (int p = 0; p < paragraphs; ++p)
      text += "Paragraph " + std::to_string(p) +
              " of the river book, where the ferryman wrote every crossing into his ledger before the sun went "
              "down over the reeds and the herons.\r\n\r\n";
    const std::string folder = tmp.Path();
    std::ofstream(folder + "/river.txt", std::ios::binary) << text;
    std::ostringstream out, err;
    xelbook::Import({folder + "/river.txt"}, folder + "/books", out, err,
                    std::string(XEL_SOURCE_DIR) + "/data/languages");
    std::string path = out.str();
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    book = library.AddBookFile(XELWideString(win::Utf8ToUtf16(path)));
  }

  XELVideoReader Reader() {
    XELVideoReader r;
    r.options = &options;
    r.textFont = [this](std::int32_t type) {
      vcl::TFont f;
      f.Height = 0;
      f.Name = QString::fromStdString(type == 1 ? options.GetFixFontName() : options.GetPropFontName());
      f.Size = type == 1 ? options.GetFixFontSize() : options.GetPropFontSize();
      f.Color = type == 1 ? options.GetFixFontColor() : options.GetPropFontColor();
      return f;
    };
    return r;
  }
};

// The codec layer's writer, keeping every tenth frame it is handed raw for
// the baseline; the time that takes is left out of ours.
class RawSampleOutput final : public XELVideoAviOutput {
 public:
  RawSampleOutput(XELVideoAviOutput& inner, std::ofstream& raw) : inner_(inner), raw_(raw) {}
  bool Open(const XELWideString& fileName, std::int32_t width, std::int32_t timeScale, std::int32_t frameRate,
            std::int32_t height) override {
    return inner_.Open(fileName, width, timeScale, frameRate, height);
  }
  vcl::TBitmap* FrameBitmap() override { return inner_.FrameBitmap(); }
  bool WriteFrame() override {
    if (vcl::TBitmap* frame = inner_.FrameBitmap(); frame != nullptr && frames_++ % 10 == 0) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int y = 0; y < frame->Height(); ++y)
        raw_.write(reinterpret_cast<const char*>(frame->ScanLine(y)), 3 * frame->Width());
      saving += std::chrono::steady_clock::now() - t0;
    }
    return inner_.WriteFrame();
  }
  void Close() override { inner_.Close(); }
  std::int64_t FileBytes() const override { return inner_.FileBytes(); }
  std::chrono::duration<double> saving{0};

 private:
  XELVideoAviOutput& inner_;
  std::ofstream& raw_;
  std::int64_t frames_ = 0;
};

void BM_VideoExportMjpegAgainstFfmpeg(benchmark::State& state) {
  Scene scene;
  if (scene.book == nullptr) {
    state.SkipWithError("the book could not be imported");
    return;
  }
  XELVideoSettings settings;
  settings.outputKind = 2;
  settings.before = settings.after = 0;
  settings.folder = XELWideString(win::Utf8ToUtf16(scene.tmp.Path() + "/out"));
  fs::create_directories(scene.tmp.Path() + "/out");
  XELAVI codecs;
  codecs.Build();
  XELAVICodec* mjpeg = codecs.At(1);
  mjpeg->Quality = 90;
  XELVideoCodecOutput avi(mjpeg);
  const std::string raw = scene.tmp.Path() + "/frames.bgr";
  std::int64_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::ofstream rawOut(raw, std::ios::binary | std::ios::trunc);
    XELVideoExport run(settings, scene.Reader());
    RawSampleOutput sampled(avi, rawOut);
    run.Avi = &sampled;
    const auto start = std::chrono::steady_clock::now();
    run.Begin();
    run.ExportBook(*scene.book, &scene.libraryOptions);
    run.End();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start - sampled.saving).count();
    frames = run.FramesWritten;
  }
  const double ours = seconds > 0 ? frames / seconds : 0;
  // ffmpeg on the saved frames: libjpeg quality 90 is about mjpeg's -q:v 3.
  const std::string out = Shell(
      "ffmpeg -nostdin -hide_banner -benchmark -threads 1 -f rawvideo -pix_fmt bgr24 "
      "-s 720x568 -i '" +
      raw + "' -threads 1 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -f avi -y /dev/null 2>&1");
  double utime = 0;
  std::int64_t baseFrames = fs::file_size(raw) / (720 * 568 * 3);
  if (const auto at = out.find("utime="); at != std::string::npos) utime = std::atof(out.c_str() + at + 6);
  const double base = utime > 0 ? baseFrames / utime : 0;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["ours_fps"] = ours;
  state.counters["ffmpeg_fps"] = base;
  state.counters["ratio"] = base > 0 ? ours / base : 0;
}
BENCHMARK(BM_VideoExportMjpegAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
