// The picture-sequence export: books laid out page by page with an engine of
// their own, each page composed into a frame (margins, optional header,
// blank frames before and after the text) and written as a numbered JPEG or
// BMP file or as a frame of an AVI file.
//
// The run window drives one XELVideoExport per run; everything here works
// without windows, so tests run the same code the window does.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XELWideString.h"
#include "XEL_ExportWriters.h"
#include "XEL_ReaderBook.h"
#include "XEL_ReadingView.h"
#include "XEL_RenderParag.h"
#include "vcl_graphics.h"

class XELLibraryFile;
class XELOptions;
class XELOpt;
class XELSkinColumn;

// The validated values of the settings window.
struct XELVideoSettings {
  std::int32_t before = 100, after = 50;
  std::int32_t headerMode = 1;  // 0 none, 1 top, 2 bottom
  std::int32_t headerKind = 1;  // 0 page number, 1 author, title and number
  std::int32_t outputKind = 0;  // 0 JPEG, 1 BMP, 2 AVI
  std::int32_t quality = 90;
  std::int32_t maxFiles = 200;
  std::int32_t width = 720, height = 568;
  std::int32_t left = 20, top = 20, right = 20, bottom = 20;
  std::int32_t frameRate = 25, timeScale = 1;
  std::int32_t viewMode = 0;  // 0 scroll, 1 book
  XELWideString folder;
};

// The stored settings (library options 270, 291-303 and 321) as the
// settings window validates them; false when one
// of them is out of range (the window would keep Start Export disabled).
bool XELVideoSettingsFromOptions(const XELOpt& libraryOptions, XELVideoSettings& out);

// Frame names: i padded with zeros to six digits, in the sub-folder of its
// block of Max Files when sub-folders are used ("000100/000123.jpg"); the
// AVI files of a book are "0001.avi", "0002.avi" ...
std::u16string XELVideoFrameName(std::int32_t outputKind, std::int32_t maxFiles, std::int32_t total, std::int32_t i);
std::u16string XELVideoAviName(std::int32_t counter);

// 24-bit pictures to files (UTF-8 paths); false when the file could not be
// written whole.
bool XELSaveJpeg(vcl::TBitmap& bitmap, const std::string& path, std::int32_t quality);
bool XELSaveBmp24(vcl::TBitmap& bitmap, const std::string& path);

// What the run reads of the reader: its settings block, its fonts, its book
// skin and page geometry, and its high-quality scaling flag.
struct XELVideoReader {
  const XELOptions* options = nullptr;
  // The reader's text font of a type (0 proportional, 1 fixed width, 2 book).
  std::function<vcl::TFont(std::int32_t textType)> textFont;
  // The book skin's picture, null or empty when no skin is loaded.
  const vcl::TBitmap* bookSkin = nullptr;
  const XELSkinColumn* pageGeometry = nullptr;
  bool* highQualityScale = nullptr;
};

// The AVI writer the run hands frames to (the codec layer's selected entry).
class XELVideoAviOutput {
 public:
  virtual ~XELVideoAviOutput() = default;
  // True on failure, as the codec layer reports.
  virtual bool Open(const XELWideString& fileName, std::int32_t width, std::int32_t timeScale, std::int32_t frameRate,
                    std::int32_t height) = 0;
  // The bitmap the next frame is drawn into (valid while a file is open).
  virtual vcl::TBitmap* FrameBitmap() = 0;
  virtual bool WriteFrame() = 0;
  virtual void Close() = 0;
  // Bytes the open file holds so far.
  virtual std::int64_t FileBytes() const = 0;
};

class XELAVICodec;

// The writer over an entry of the AVI codec layer (null: every open fails).
class XELVideoCodecOutput final : public XELVideoAviOutput {
 public:
  explicit XELVideoCodecOutput(XELAVICodec* codec) : Codec(codec) {}
  bool Open(const XELWideString& fileName, std::int32_t width, std::int32_t timeScale, std::int32_t frameRate,
            std::int32_t height) override;
  vcl::TBitmap* FrameBitmap() override;
  bool WriteFrame() override;
  void Close() override;
  std::int64_t FileBytes() const override;
  XELAVICodec* Codec;
};

// One run over the marked books.
class XELVideoExport {
 public:
  enum Phase : std::int32_t { kCounting = 0, kBlankBefore = 1, kText = 2, kBlankAfter = 3 };

  XELVideoExport(const XELVideoSettings& settings, const XELVideoReader& reader);
  ~XELVideoExport();
  XELVideoExport(const XELVideoExport&) = delete;
  XELVideoExport& operator=(const XELVideoExport&) = delete;

  XELVideoSettings Settings;
  XELVideoReader Reader;
  XELVideoAviOutput* Avi = nullptr;
  // An AVI file is closed and the next one opened before a frame that could
  // take it past this many bytes.
  std::int64_t AviLimit = std::int64_t(1) << 30;

  // Set by Cancel; also by a failed write.
  bool Stop = false;
  // Phase, its fraction, and whether the window may process messages now
  // (not during the counting pass).
  std::function<void(std::int32_t phase, double fraction, bool pump)> OnProgress;

  // What the run came to.
  std::vector<XELWideString> Skipped;  // file names of skipped books
  XELWideString FailedFile;            // the picture or AVI file that could not be written
  std::vector<XELWideString> BookFolders;
  std::int64_t FramesWritten = 0;

  // Steps of the run: the engine and bitmaps, every marked book, the end.
  void Begin();
  void ExportBook(XELLibraryFile& record, const XELOpt* libraryOptions);
  void End();

  // --- Frame composition (public for tests) ---
  std::int32_t PW = 0, PH = 0, HB = 0;
  std::int32_t Total = 0;  // frames of the current book; 0 without a header
  std::int32_t F = 1;
  vcl::TColor Background = 0xFFFFFF;
  vcl::TColor TextColor = 0;
  vcl::TBitmap Frame, Page, BookBackground, HeaderRender, HeaderResult;
  std::int32_t HeaderWidth = 0, HeaderHeight = 0;
  XELWideString Author, Title;
  XELWideString HeaderNumber;  // "i / N" of the last header drawn
  bool RightToLeft = false;

  XELRenderParag Engine;
  vcl::TBitmap TextBitmap;
  XELCanvasMeasure Measure{TextBitmap.Canvas()};
  XELReadingView View{Engine};
  XELReaderBook Book{Engine};

  void ConfigureEngine();
  void MakeBookBackground();
  void RenderScrollPage();
  void RenderBookPage();
  void RenderHeaderText(const XELWideString& text);
  void RenderHeaderTextSized(const XELWideString& text, std::int32_t factor);
  void DrawPageHeader(std::int32_t i);
  void ComposeBlankFrame(std::int32_t i);
  void ComposeTextFrame(std::int32_t i);
  void NextPage();
  std::int32_t GetPagePosition();
  bool BookEnded() const;
  // Loads the record into the engine at the start; true when it is to be skipped.
  bool LoadBook(XELLibraryFile& record);
  void UnloadBook();
  void ExportFrames(const XELWideString& bookFolder);
  void WriteFrame(const XELWideString& bookFolder, std::int32_t i);
  // Back to the start of the loaded book, its first line a quarter down.
  void GoToStart();

 private:
  void Progress(std::int32_t phase, double fraction, bool pump);
  double TextFraction();
  void BlankFrames(const XELWideString& bookFolder, std::int32_t count, std::int32_t phase, std::int32_t& i);
  std::int32_t aviFiles_ = 0;  // AVI files opened for the current book
  bool aviOpen_ = false;
  XELWideString aviName_;
  bool begun_ = false;
};
