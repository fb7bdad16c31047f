/*
 * Exports books as numbered pictures (JPEG or BMP) or AVI files, with one frame for each page of
 * text between runs of blank frames. Begin sizes the bitmaps and sets up the text engine,
 * ExportBook then loads and writes one book, and End releases the book and the AVI output. For a
 * text frame the engine's lines are drawn into Page, Page and the header are copied into Frame,
 * and WriteFrame sends Frame to the chosen output. NextPage moves the text on until BookEnded is
 * true. The loops share Stop, which a failed write sets along with FailedFile.
 */
#include "XEL_VideoRun.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "XELStringUtils.h"
#include "XEL_AVI.h"
#include "XEL_BookPicture.h"
#include "XEL_CanvasText.h"
#include "XEL_ExportWriters.h"
#include "XEL_FilesSystem.h"
#include "XEL_Frame.h"
#include "XEL_LibraryFile.h"
#include "XEL_Navigate.h"
#include "XEL_Options.h"
#include "XEL_Settings.h"
#include "XEL_Timing.h"
#include "platform/win/win_text.h"

namespace {

// Book option: the text runs right to left.
constexpr std::uint32_t kBookOptRightToLeft = 292;

// Fills with zeros on the left: 7 in width 4 gives 0007. A longer number is kept whole, so 12345
// in width 4 stays as it is.
std::u16string Pad(std::int64_t n, std::size_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return std::u16string(s.begin(), s.end());
}

std::string Utf8(const XELWideString& s) {
  return win::Utf16ToUtf8(s.View());
}

// A decimal integer as the settings window parses its edits: -1 when the
// text is not one.
std::int32_t EditValue(const std::string& text) {
  // The limit of ten characters includes a sign. A text of -1 gives the same result as an
  // unreadable one; both fail the range checks in XELVideoSettingsFromOptions.
  if (text.empty() || text.size() > 10) return -1;
  std::int64_t v = 0;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return -1;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return static_cast<std::int32_t>(negative ? -v : v);
}

// Copies w x h pixels from the top-left of `from` to (x, y) of `to`,
// clipped to both.
void Blit(vcl::TBitmap& to, std::int32_t x, std::int32_t y, vcl::TBitmap& from, std::int32_t w, std::int32_t h) {
  w = std::min(w, from.Width());
  h = std::min(h, from.Height());
  // A negative x or y skips that many source columns or rows: at x = -5 copying starts with source
  // column 5 and target column 0. The factor 3 is the bytes of a 24-bit pixel, so both bitmaps
  // must have that format.
  const std::int32_t sx = std::max(0, -x), sy = std::max(0, -y);
  const std::int32_t x1 = std::min(x + w, to.Width()), y1 = std::min(y + h, to.Height());
  const std::int32_t n = x1 - (x + sx);
  // memcpy takes an unsigned size, so a copy wholly outside the target has to end here, before a
  // negative n becomes a huge count.
  if (n <= 0) return;
  for (std::int32_t r = y + sy; r < y1; ++r)
    std::memcpy(to.ScanLine(r) + 3 * (x + sx), from.ScanLine(r - y) + 3 * sx, static_cast<std::size_t>(3 * n));
}

void FillBitmap(vcl::TBitmap& b, vcl::TColor colour) {
  for (std::int32_t y = 0; y < b.Height(); ++y) XELFillRow24(b.ScanLine(y), b.Width(), colour);
}

// A bitmap that already fits is left alone with its old pixels, so whoever uses it has to paint
// over them.
void Make24(vcl::TBitmap& b, std::int32_t w, std::int32_t h) {
  if (b.BitsPerPixel() != 24) b.SetPixelFormat(vcl::pf24bit);
  if (b.Width() != w || b.Height() != h) b.SetSize(w, h);
}

// As in the VCL, a set top bit marks a system colour rather than an RGB value; the round trip
// through QColor resolves it to plain RGB.
vcl::TColor Solid(vcl::TColor c) {
  return (c & 0x80000000u) != 0 ? vcl::FromQColor(vcl::ToQColor(c)) : c;
}

}  // namespace

// --- Settings and names -------------------------------------------------------

bool XELVideoSettingsFromOptions(const XELOpt& o, XELVideoSettings& s) {
  // The fields are filled even when the result is false, so the caller must test the result before
  // using s. frameRate and timeScale are not read from o; they are checked as they already stand
  // in s.
  auto edit = [&o](std::uint32_t id, const char* fallback) { return EditValue(o.GetAnsiString(id, fallback)); };
  s.folder = o.GetText(kLibOptExportFolder, XELWideString());
  s.before = edit(291, "100");
  s.after = edit(292, "50");
  s.width = edit(293, "720");
  s.height = edit(294, "568");
  s.left = edit(295, "20");
  s.top = edit(296, "20");
  s.right = edit(297, "20");
  s.bottom = edit(298, "20");
  s.headerMode = std::clamp(o.GetInt(299, 1), 0, 2);
  s.headerKind = std::clamp(o.GetInt(300, 1), 0, 1);
  s.viewMode = std::clamp(o.GetInt(301, 0), 0, 1);
  s.quality = edit(302, "90");
  s.maxFiles = edit(303, "200");
  const std::int32_t format = o.GetInt(321, 0);
  s.outputKind = format == 0 ? 0 : format == 1 ? 1 : 2;
  // The area inside the margins must itself reach 160 by 120: width 720 with margins of 20 leaves
  // 680 and passes, width 190 would leave 150 and fail.
  return s.before >= 0 && s.after >= 0 && s.quality >= 0 && s.quality <= 100 && s.maxFiles >= 0 && s.width >= 160 &&
         s.height >= 120 && s.left >= 0 && s.right >= 0 && s.top >= 0 && s.bottom >= 0 &&
         s.width - s.left - s.right >= 160 && s.height - s.top - s.bottom >= 120 && s.frameRate >= 1 &&
         s.timeScale >= 1;
}

// Subfolders are named after the first frame number they can hold: with maxFiles 200, frame 437
// goes to 000400/000437, because 437 % 200 is 37. BMP uses them whenever maxFiles is at least 1,
// JPEG only when total is larger than maxFiles. A maxFiles of 0 gives one flat folder and returns
// before the modulo could divide by zero.
std::u16string XELVideoFrameName(std::int32_t kind, std::int32_t maxFiles, std::int32_t total, std::int32_t i) {
  const std::u16string name = Pad(i, 6) + (kind == 0 ? u".jpg" : u".bmp");
  const bool folders = maxFiles >= 1 && (kind == 1 || maxFiles < total);
  if (!folders) return name;
  return Pad(i - i % maxFiles, 6) + u"/" + name;
}

std::u16string XELVideoAviName(std::int32_t counter) {
  return Pad(counter, 4) + u".avi";
}

bool XELSaveJpeg(vcl::TBitmap& bitmap, const std::string& path, std::int32_t quality) {
  if (bitmap.BitsPerPixel() != 24 || bitmap.Width() < 1 || bitmap.Height() < 1) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_compress, which already reports
  // through it.
  c.err = jpeg_std_error(&err);
  // A write error of the standard destination ends in error_exit; the stdio
  // destination only reports through ferror, which is checked below.
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = static_cast<JDIMENSION>(bitmap.Width());
  c.image_height = static_cast<JDIMENSION>(bitmap.Height());
  c.input_components = 3;
  // This libjpeg-turbo extension takes rows in the bitmap's own blue, green, red byte order. It
  // must be set before jpeg_set_defaults, which picks the file's colour space from it.
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, std::clamp(quality, 0, 100), TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = bitmap.ScanLine(static_cast<int>(c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // ferror must be read while the stream is open. fclose can still fail when it flushes the last
  // bytes, so both decide the result.
  const bool failed = std::ferror(file) != 0;
  return std::fclose(file) == 0 && !failed;
}

bool XELSaveBmp24(vcl::TBitmap& bitmap, const std::string& path) {
  if (bitmap.BitsPerPixel() != 24 || bitmap.Width() < 1 || bitmap.Height() < 1) return false;
  const std::uint32_t w = static_cast<std::uint32_t>(bitmap.Width()), h = static_cast<std::uint32_t>(bitmap.Height());
  // BMP rows are padded to a multiple of four bytes: 5 pixels need 15 bytes and take 16. The row
  // buffer starts as zeros and only 3 * w bytes are copied in, so the padding stays zero.
  const std::uint32_t stride = (3 * w + 3) / 4 * 4;
  const std::uint32_t image = stride * h;
  std::uint8_t header[54] = {'B', 'M'};
  // Stores the low byte first, as the format requires, whatever the byte order of the machine.
  auto put32 = [&header](int at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) header[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  put32(2, 54 + image);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  header[26] = 1;
  header[28] = 24;
  put32(34, image);
  put32(38, 2835);
  put32(42, 2835);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  std::vector<std::uint8_t> row(stride, 0);
  // A positive height in the header means that the bottom row comes first in the file, so the rows
  // are written from h - 1 down to 0.
  for (std::int32_t y = static_cast<std::int32_t>(h) - 1; ok && y >= 0; --y) {
    std::memcpy(row.data(), bitmap.ScanLine(y), 3 * w);
    ok = std::fwrite(row.data(), 1, stride, file) == stride;
  }
  return std::fclose(file) == 0 && ok;
}

// --- AVI output -------------------------------------------------------------------

bool XELVideoCodecOutput::Open(const XELWideString& fileName, std::int32_t width, std::int32_t timeScale,
                               std::int32_t frameRate, std::int32_t height) {
  // True means failure here, as it does for WriteFrame, and an absent codec counts as one. This is
  // the reverse of XELSaveJpeg and XELSaveBmp24, which return true on success.
  return Codec == nullptr || Codec->Open(fileName.View(), width, timeScale, frameRate, height);
}

vcl::TBitmap* XELVideoCodecOutput::FrameBitmap() {
  return Codec != nullptr ? Codec->FrameBitmap() : nullptr;
}

bool XELVideoCodecOutput::WriteFrame() {
  return Codec == nullptr || Codec->WriteFrame();
}

void XELVideoCodecOutput::Close() {
  if (Codec != nullptr) Codec->Close();
}

std::int64_t XELVideoCodecOutput::FileBytes() const {
  return Codec != nullptr ? Codec->FileSize() : 0;
}

// --- The run ------------------------------------------------------------------

XELVideoExport::XELVideoExport(const XELVideoSettings& settings, const XELVideoReader& reader)
    : Settings(settings), Reader(reader) {
  for (vcl::TBitmap* b : {&Frame, &Page, &BookBackground, &HeaderRender, &HeaderResult, &TextBitmap})
    b->SetPixelFormat(vcl::pf24bit);
  TextBitmap.SetSize(8, 8);
  // View keeps a pointer to Page's canvas and the callbacks hold this, so the object must stay at
  // one address for its whole life. The image callback reads the scaling flag and Background at
  // each call, so later changes reach it.
  View.SurfaceCanvas = &Page.Canvas();
  View.RenderPendingWords = [this](std::uint64_t deadline) { return Engine.RenderPendingWords(deadline); };
  View.LoadBookImage = [this](vcl::TBitmap& bitmap, std::int32_t height, std::int32_t width, std::int32_t index) {
    XELBookImageSettings s;
    s.highQuality = Reader.highQualityScale != nullptr && *Reader.highQualityScale;
    s.metafileBack = Background;
    XELLoadBookImage(Engine.Pictures, Book.imagesStream, bitmap, height, width, index, s);
  };
}

XELVideoExport::~XELVideoExport() {
  End();
}

void XELVideoExport::Progress(std::int32_t phase, double fraction, bool pump) {
  if (OnProgress) OnProgress(phase, fraction, pump);
}

// Must run before ExportBook, which otherwise returns at once. The order inside matters: the first
// ConfigureEngine supplies the header font and F, the header is then measured to get HB, and only
// when PH has given up those rows can Page be sized and the engine configured for its final
// height.
void XELVideoExport::Begin() {
  Stop = false;
  PW = Settings.width - Settings.left - Settings.right;
  PH = Settings.height - Settings.top - Settings.bottom;
  HB = 0;
  Make24(Frame, Settings.width, Settings.height);
  ConfigureEngine();
  if (Settings.headerMode != 0) {
    // Only the height of this probe is used. The two-line header needs it twice, for author and
    // title, plus four rows for the rule: a height of 13 gives an HB of 30.
    const XELWideString probe(u"000000");
    if (Settings.headerKind == 1) {
      RenderHeaderTextSized(probe, 1);
      HB = 2 * HeaderHeight + 4;
    } else {
      RenderHeaderText(probe);
      HB = HeaderHeight;
    }
    PH -= HB;
  }
  Make24(Page, std::max(PW, 1), std::max(PH, 1));
  if (Settings.viewMode == 1) {
    // The reader's geometry replaces the single column made by the first ConfigureEngine; the call
    // below then scales it to the page.
    if (Reader.pageGeometry != nullptr) Engine.Skin.Assign(*Reader.pageGeometry);
    ConfigureEngine();
    MakeBookBackground();
  } else {
    ConfigureEngine();
  }
  begun_ = true;
}

void XELVideoExport::End() {
  // A second call does nothing, so the destructor can run End again after the owner has.
  if (!begun_) return;
  UnloadBook();
  if (Avi != nullptr) Avi->Close();
  begun_ = false;
}

// Copies the reader's options into the engine for the chosen view. It relies on PW and PH being
// set and on Reader.options pointing to live options, and LoadBook runs it again because
// RightToLeft differs from book to book.
void XELVideoExport::ConfigureEngine() {
  const XELOptions& o = *Reader.options;
  XELRenderParag& e = Engine;
  const bool book = Settings.viewMode == 1;
  // Selects the font asked of Reader.textFont: 0 for proportional scrolling text, 1 for
  // fixed-width scrolling text, 2 for the book view.
  std::int32_t type = 2;
  e.BookMode = book;
  if (book) {
    e.ReformatText = o.GetBookTextFormat() == 0;
    e.Proportional = o.GetBookFontWidth() == 1;
    e.RemoveHyphenation = o.GetBookHyphenation() != 0;
    e.ReformatSpaces = o.GetBookSpaces() != 0;
    e.Oversampling = o.GetBookAntialiasing() + 1;
    e.FirstLineIndent = o.GetBookFirstLineIndent();
    e.Alignment = o.GetBookAlignment();
    e.ParagraphInterval = o.GetBookParagInterval();
    e.LineInterval = o.GetBookInterval() - 8;
    e.Kerning = o.GetBookKerning();
    Background = static_cast<vcl::TColor>(o.GetBookBackColorSelected());
    e.HeaderColor = static_cast<vcl::TColor>(o.GetBookFontColorHeader());
    e.FirstLetterColor = static_cast<vcl::TColor>(o.GetBookFontColorFirstLetter());
  } else {
    e.ReformatText = o.GetScrollTextFormat() == 0;
    e.Proportional = o.GetScrollFontWidth() == 1;
    e.RemoveHyphenation = o.GetScrollHyphenation() != 0;
    e.ReformatSpaces = o.GetScrollSpaces() != 0;
    e.Oversampling = o.GetScrollAntialiasing() + 1;
    e.Alignment = o.GetScrollAlignment();
    if (e.Proportional) {
      type = 0;
      e.FirstLineIndent = o.GetPropFirstLineIndent();
      e.ParagraphInterval = o.GetPropParagInterval();
      e.LineInterval = o.GetPropInterval() - 8;
      e.Kerning = o.GetPropKerning();
      Background = static_cast<vcl::TColor>(o.GetPropBackColor());
      e.HeaderColor = static_cast<vcl::TColor>(o.GetPropFontColorHeader());
      e.FirstLetterColor = static_cast<vcl::TColor>(o.GetPropFontColorFirstLetter());
    } else {
      type = 1;
      e.FirstLineIndent = o.GetFixFirstLineIndent();
      e.ParagraphInterval = 0;
      e.LineInterval = o.GetFixInterval() - 8;
      e.Kerning = o.GetFixKerning();
      Background = static_cast<vcl::TColor>(o.GetFixBackColor());
      e.HeaderColor = static_cast<vcl::TColor>(o.GetFixFontColorHeader());
      e.FirstLetterColor = static_cast<vcl::TColor>(o.GetFixFontColorFirstLetter());
    }
  }
  Background = Solid(Background);
  // The options count from 0 and the engine from 1, so a stored 3 means 4. The clamp comes before
  // F is taken, because F multiplies font sizes and divides header sizes and must not be 0.
  e.Oversampling = std::clamp(e.Oversampling, 1, 4);
  F = e.Oversampling;
  e.ReadingMode = 1;
  e.TextCrop = o.GetTextCrop() != 0;
  e.QualityPriority = o.GetQualityPriority() != 0;
  e.CachePages = 4;
  e.RightToLeft = RightToLeft;
  e.MarginSetting = 0;
  e.Margin = 0;

  // The page is drawn as the reading surface draws a second monitor's
  // picture: mirrored when the reader mirrors its main monitor, never
  // colour-corrected, and without the end mark of the reading surface.
  View.SecondMonitor = o.GetTeleprompterMainMonitor() == 1 ? 2 : 1;
  View.MainMonitor = 0;
  View.ColorCorrectionScope = 0;

  vcl::TFont font = Reader.textFont ? Reader.textFont(type) : vcl::TFont();
  TextColor = Solid(font.Color);
  // Text is set F times as large and without smoothing: at F = 2 a 12-point font becomes 24.
  // Header text is reduced by F after drawing.
  font.Size *= F;
  font.Antialiased = false;
  TextBitmap.Canvas().Font = font;
  TextBitmap.Canvas().Brush.Color = Background;
  Measure.Reset();
  e.Measure = &Measure;
  HeaderRender.Canvas().Font = font;
  HeaderRender.Canvas().Brush.Color = Background;
  HeaderRender.Canvas().Brush.Style = vcl::bsSolid;
  Page.Canvas().Brush.Color = Background;
  Page.Canvas().Font = font;

  const std::int32_t pw = std::max(PW, 1), ph = std::max(PH, 1);
  if (book) {
    XELSkinColumn& page = e.Skin;
    // Without a page geometry, one column inside equal margins serves as the page. It is made
    // once; later calls find a count above 0 and only scale it to the new size.
    if (page.count == 0) {
      const std::int32_t m = o.GetPropMargins();
      page.PictureWidth = pw;
      page.PictureHeight = ph;
      page.TextWidth = pw - 2 * m;
      page.AddColumn(m, m, ph - 2 * m);
    }
    page.Scale(pw, ph);
    std::int32_t height = 0;
    // The columns act as one tall window: two columns scaled to 500 rows each give a height of
    // 1000, so moving the text by WindowHeight passes all of them.
    for (XELSkinColumnObject* c = page.first; c != nullptr; c = c->next) height += c->ScaledHeightValue;
    e.WindowWidth = std::max(page.ScaledTextWidthValue, 1);
    e.WindowHeight = std::max(height, 1);
  } else {
    e.WindowWidth = pw;
    e.WindowHeight = ph;
  }
  e.SurfaceWidth = pw;
  e.SurfaceHeight = ph;
  // Comes last, when the settings and sizes above are in place.
  e.Relayout();
}

void XELVideoExport::MakeBookBackground() {
  Make24(BookBackground, std::max(PW, 1), std::max(PH, 1));
  const vcl::TBitmap* skin = Reader.bookSkin;
  if (skin != nullptr && skin->Width() >= 1 && skin->Height() >= 1) {
    // A copy: the scaler may convert its source in place.
    vcl::TBitmap source(skin->Width(), skin->Height());
    source.Image() = skin->Image().copy();
    XELScaleImageInto(source, BookBackground, BookBackground.Height(), BookBackground.Width(), true);
  } else {
    XELDrawNoSkin(BookBackground);
  }
}

void XELVideoExport::RenderScrollPage() {
  View.RenderScrollRows(1, Page.Canvas(), true, 0, PH, 0, 0, QRect(0, 0, PW, PH));
}

void XELVideoExport::RenderBookPage() {
  const XELOptions& o = *Reader.options;
  XELFrameSettings s;
  s.correctionScope = o.GetColorCorrection();
  std::uint8_t table[256];
  if (s.correctionScope != 0) {
    // The export's own table, filled for every page from the reader's values.
    XELColorCorrectionMemo memo;
    // The table starts as the identity and lives only during this call. s points at it, so the
    // frame has to be composed before the function returns.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    XELBuildColorCorrectionTable(o.GetBrightness(), o.GetContrast(), table, o.GetGamma(), memo);
    s.table = table;
  }
  s.mirror = o.GetTeleprompterMainMonitor() == 1;
  XELComposeFrame(Engine, BookBackground, Page, s, [this](XELRenderWordObject& w) { View.RenderWordImageNow(w); });
}

// Renders one text into HeaderResult, which the header's parts share, so the caller must copy it
// out before the next call. Only HeaderWidth by HeaderHeight pixels count, as the bitmap can be
// larger from an earlier text.
void XELVideoExport::RenderHeaderText(const XELWideString& text) {
  vcl::TCanvas& canvas = HeaderRender.Canvas();
  std::int32_t w = 0, h = 0;
  XELCanvasTextSize(canvas, text, w, h);
  // Rounds up so that no drawn column is lost: 101 columns at F = 4 take 26, where plain division
  // would give 25.
  HeaderWidth = (w + F - 1) / F;
  HeaderHeight = (h + F - 1) / F;
  const std::int32_t rw = std::max(HeaderWidth, 1), rh = std::max(HeaderHeight, 1);
  // The work bitmap only grows, so shorter texts reuse it. The area is therefore filled before
  // drawing, or the tail of a longer text would show.
  if (HeaderRender.Width() < F * rw || HeaderRender.Height() < F * rh)
    HeaderRender.SetSize(std::max(HeaderRender.Width(), F * rw), std::max(HeaderRender.Height(), F * rh));
  const QRect area(0, 0, F * rw, F * rh);
  canvas.Brush.Color = Background;
  canvas.Brush.Style = vcl::bsSolid;
  canvas.FillRect(area);
  canvas.Font.Color = TextColor;
  canvas.Brush.Style = vcl::bsClear;
  XELCanvasTextOut(canvas, area, 0, 0, text);
  canvas.Brush.Style = vcl::bsSolid;
  if (F < 2) {
    if (HeaderResult.Width() < rw || HeaderResult.Height() < rh)
      HeaderResult.SetSize(std::max(HeaderResult.Width(), rw), std::max(HeaderResult.Height(), rh));
    Blit(HeaderResult, 0, 0, HeaderRender, rw, rh);
    return;
  }
  // The box filter reduces the whole target: a bitmap of exactly the text's
  // size takes the result, which is then copied into the kept one.
  vcl::TBitmap reduced(rw, rh);
  XELBitmapDownscale(HeaderRender, reduced, F);
  if (HeaderResult.Width() < rw || HeaderResult.Height() < rh)
    HeaderResult.SetSize(std::max(HeaderResult.Width(), rw), std::max(HeaderResult.Height(), rh));
  Blit(HeaderResult, 0, 0, reduced, rw, rh);
}

// Borrows the canvas font for one text and then puts it back. Factor 2 at F = 3 sets size 48,
// which the reduction by F brings to 16.
void XELVideoExport::RenderHeaderTextSized(const XELWideString& text, std::int32_t factor) {
  vcl::TFont& font = HeaderRender.Canvas().Font;
  const vcl::TFont kept = font;
  font.Size = 8 * factor * F;
  font.Height = 0;
  font.Style = 0;
  RenderHeaderText(text);
  font = kept;
}

void XELVideoExport::DrawPageHeader(std::int32_t i) {
  if (Settings.headerMode == 0 || PW <= 0) return;
  const std::int32_t L = Settings.left, T = Settings.top, H = Settings.height, B = Settings.bottom;
  const bool top = Settings.headerMode == 1;
  // A bottom header starts four rows into its strip, which leaves room for the rule above it: with
  // H 568, B 20 and HB 30, y0 is 522.
  const std::int32_t y0 = top ? T : H - B - HB + 4;
  const std::string n = std::to_string(i) + " / " + std::to_string(Total);
  const XELWideString number(std::u16string(n.begin(), n.end()));
  HeaderNumber = number;
  if (Settings.headerKind == 0) {
    RenderHeaderText(number);
    const std::int32_t w = std::min(HeaderWidth, PW), h = std::min(HeaderHeight, HB - 4);
    Blit(Frame, L + PW / 2 - w / 2, y0, HeaderResult, w, h);
    return;
  }
  RenderHeaderTextSized(Author, 1);
  const std::int32_t ah = std::max(0, std::min(HeaderHeight, HB - 4));
  Blit(Frame, L, y0, HeaderResult, std::min(HeaderWidth, PW), ah);
  RenderHeaderTextSized(Title, 1);
  Blit(Frame, L, y0 + ah, HeaderResult, std::min(HeaderWidth, PW), std::min(HeaderHeight, HB - ah));
  // The number is set at twice the size and drawn last, flush right, so it covers the end of a
  // long author or title.
  RenderHeaderTextSized(number, 2);
  const std::int32_t w = std::min(HeaderWidth, PW);
  Blit(Frame, L + PW - w, y0, HeaderResult, w, std::min(HeaderHeight, HB));
  // The two rows of the rule lie in the spare rows between header and page. With T 20 and HB 30 a
  // top header has them at 47 and 48, and the page starts at 50.
  const std::int32_t D = top ? T + HB - 3 : H - B - HB + 1;
  for (std::int32_t y : {D, D + 1})
    if (y >= 0 && y < Frame.Height() && L < Frame.Width())
      XELFillRow24(Frame.ScanLine(y) + 3 * L, std::min(PW, Frame.Width() - L), TextColor);
}

void XELVideoExport::ComposeBlankFrame(std::int32_t i) {
  FillBitmap(Frame, Background);
  DrawPageHeader(i);
}

void XELVideoExport::ComposeTextFrame(std::int32_t i) {
  // Page covers only the area inside the margins, so the whole frame is filled first to remove
  // what the previous frame left there.
  FillBitmap(Frame, Background);
  const std::int32_t y = Settings.headerMode == 1 ? Settings.top + HB : Settings.top;
  Blit(Frame, Settings.left, y, Page, PW, PH);
  DrawPageHeader(i);
}

// --- Paging -----------------------------------------------------------------------

namespace {

// False for a line whose text has no height; NextPage steps over such lines, so none of them
// starts a page.
bool HasRows(const XELRenderLineObject* l) {
  return l->TextTop < l->TextBottom;
}

}  // namespace

void XELVideoExport::NextPage() {
  XELRenderParag& e = Engine;
  XELRenderLineObject* found = nullptr;
  // With lines on screen, the next page begins at the first line with rows after the last visible
  // one. With none, the search starts at the beginning of the text, and a line whose bottom
  // already lies above the window's lower edge is dropped, so that the text moves by a whole page
  // instead.
  if (e.ScreenLines.last != nullptr && e.ScreenLines.last->Line != nullptr) {
    for (XELRenderLineObject* l = e.ScreenLines.last->Line->Next(); l != nullptr; l = l->Next())
      if (HasRows(l)) {
        found = l;
        break;
      }
  } else if (e.Paragraphs.first != nullptr) {
    XELRenderLineObject* l = e.Paragraphs.first->first;
    while (l != nullptr && !HasRows(l)) l = l->Next();
    if (l != nullptr && l->Y + l->Height < e.WindowHeight) l = nullptr;
    found = l;
  }
  // A line already at the top (taller than the page, say) would stay there
  // for ever: the text then moves by a page.
  if (found != nullptr && found->Y != 0) {
    found->MoveTo(0, true);
    return;
  }
  XELRenderParagObject* p = e.Paragraphs.last;
  // In a window of 528, a last line at 700 goes to 172 and the next time to -356. That negative
  // position is what lets BookEnded become true.
  if (p != nullptr && p->last != nullptr) p->last->MoveTo(p->last->Y - e.WindowHeight, true);
}

std::int32_t XELVideoExport::GetPagePosition() {
  return XELGetTextPosition(Engine, 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(Engine.TextSize)));
}

bool XELVideoExport::BookEnded() const {
  // An empty screen alone is not the end, since lines may still lie below it; the last line must
  // also have passed the top. A book without paragraphs counts as ended at once, so the loops in
  // ExportFrames do not run for it.
  if (Engine.ScreenLines.first != nullptr) return false;
  const XELRenderParagObject* p = Engine.Paragraphs.last;
  return p == nullptr || p->last == nullptr || p->last->Y < 0;
}

double XELVideoExport::TextFraction() {
  // Sizes 0 and 1 both divide by 1, so an empty text causes no division by zero.
  const std::uint64_t size = Engine.TextSize < 2 ? 1 : Engine.TextSize;
  return std::clamp(static_cast<double>(static_cast<std::uint32_t>(GetPagePosition())) / static_cast<double>(size), 0.0,
                    1.0);
}

// --- Books ----------------------------------------------------------------------

void XELVideoExport::GoToStart() {
  // Puts the first line a quarter of the page down, at 124 for a PH of 498. ExportFrames calls
  // this again after counting, so that the counting and the writing pass start from the same
  // position.
  XELRenderParag& e = Engine;
  e.GoToPosition(XELReaderBook::SubPositionY(kSubPositionDefault, e.SurfaceHeight), 0);
  e.WaveOffset = 0;
  e.WaveExtraOffset = 0;
  if (e.Paragraphs.first != nullptr && e.Paragraphs.first->first != nullptr)
    e.Paragraphs.first->first->MoveTo(PH / 4, true);
}

bool XELVideoExport::LoadBook(XELLibraryFile& record) {
  // True means that the book was not loaded. This return comes before UnloadBook, so a book opened
  // earlier stays open.
  if (record.missing) return true;
  UnloadBook();
  if (Book.Open(record, [this] { Engine.Clear(); }) != XELOpenBookResult::Opened) {
    Engine.TextStream = nullptr;
    return true;
  }
  // Option ids belong to their own set: 292 is the text direction here, but the number of closing
  // blank frames in the library options. The flag must be read before ConfigureEngine, which hands
  // it to the engine.
  RightToLeft = Book.options.GetBool(kBookOptRightToLeft, false);
  ConfigureEngine();
  GoToStart();
  Author = XELTrim(record.ShownAuthor());
  // The header gives the author a single line, so line breaks are removed: A, CR, LF, B becomes
  // A;B. A lone LF vanishes without a separator.
  std::u16string flat;
  for (char16_t c : Author.View())
    if (c == u'\r')
      flat += u';';
    else if (c != u'\n')
      flat += c;
  Author = XELWideString(flat);
  Title = XELTrim(record.title);
  return false;
}

void XELVideoExport::UnloadBook() {
  if (!Book.IsOpen()) return;
  Book.Release();
  Engine.Clear();
  // The stream went with the released book, so the engine must not keep its pointer.
  Engine.TextStream = nullptr;
}

void XELVideoExport::ExportBook(XELLibraryFile& record, const XELOpt* libraryOptions) {
  if (!begun_) return;
  if (LoadBook(record)) {
    // A book that cannot be loaded is noted by file name and leaves Stop untouched, so it does not
    // end the run.
    Skipped.push_back(XELExtractFileName(record.fileName.IsEmpty() ? record.path : record.fileName));
    Engine.Clear();
    return;
  }
  XELExportNameSettings names;
  if (libraryOptions != nullptr) names = XELExportNameSettings::FromLibraryOptions(*libraryOptions);
  const XELWideString name = record.MakeOutputFileName(Settings.folder, names.nameTemplate, names.underscores,
                                                       names.transliterate, names.maximumLength);
  const XELWideString folder(std::u16string(XELIncludeTrailingBackslash(Settings.folder).View()) +
                             std::u16string(name.View()) + u"/");
  // Recorded before any frame is written, so the list also holds folders whose export then fails
  // or is stopped.
  BookFolders.push_back(folder);
  ExportFrames(folder);
  Engine.Clear();
}

void XELVideoExport::BlankFrames(const XELWideString& folder, std::int32_t count, std::int32_t phase, std::int32_t& i) {
  // The caller's i is advanced here so that numbering runs on through the whole book: after 100
  // blank frames, 0 to 99, the first page of text is frame 100.
  if (count < 1 || Stop) return;
  Progress(phase, 0, true);
  for (std::int32_t k = 0; k < count && !Stop; ++k) {
    ComposeBlankFrame(i);
    WriteFrame(folder, i);
    ++i;
    Progress(phase, static_cast<double>(k + 1) / count, true);
  }
}

void XELVideoExport::ExportFrames(const XELWideString& folder) {
  if (!XELForceDirectories(folder)) {
    FailedFile = folder;
    Stop = true;
    return;
  }
  aviFiles_ = 0;
  aviOpen_ = false;
  Total = 0;
  // The header shows the total, so the pages are first counted by paging through the book without
  // drawing: 100 frames before, 12 pages and 50 frames after give 162. GoToStart then takes the
  // text back for the real pass.
  if (Settings.headerMode != 0) {
    Progress(kCounting, 0, true);
    Total = std::max(Settings.before, 0) + std::max(Settings.after, 0);
    while (!Stop && !BookEnded()) {
      ++Total;
      NextPage();
      Progress(kCounting, TextFraction(), false);
    }
    GoToStart();
  }
  std::int32_t i = 0;
  BlankFrames(folder, Settings.before, kBlankBefore, i);
  if (!Stop && Engine.Paragraphs.first != nullptr && Engine.Paragraphs.first->first != nullptr) {
    Progress(kText, 0, true);
    bool kept = false;
    if (Reader.highQualityScale != nullptr) {
      // The flag belongs to the reader, so its value is kept and put back after the loop, also
      // when the loop was stopped.
      kept = *Reader.highQualityScale;
      *Reader.highQualityScale = true;
    }
    while (!Stop && !BookEnded()) {
      if (Settings.viewMode == 1)
        RenderBookPage();
      else
        RenderScrollPage();
      // The page is already in its bitmap, so the lines can move on before the frame is composed.
      // Moving them before the rendering above would lose the first page.
      NextPage();
      ComposeTextFrame(i);
      WriteFrame(folder, i);
      ++i;
      Progress(kText, TextFraction(), true);
    }
    if (Reader.highQualityScale != nullptr) *Reader.highQualityScale = kept;
  }
  BlankFrames(folder, Settings.after, kBlankAfter, i);
  // Finishes the last AVI file of this book. The next book starts again at 0001, as aviFiles_ is
  // reset at the top.
  if (Settings.outputKind == 2 && Avi != nullptr) Avi->Close();
  aviOpen_ = false;
}

void XELVideoExport::WriteFrame(const XELWideString& folder, std::int32_t i) {
  const std::u16string base(folder.View());
  if (Settings.outputKind == 2) {
    if (Avi == nullptr) {
      Stop = true;
      return;
    }
    // A frame of 720 by 568 takes 1226880 bytes. The limit is tested only for an open file, so a
    // new file takes at least one frame even when that frame alone exceeds AviLimit.
    const std::int64_t frameBytes = 3 * static_cast<std::int64_t>(Frame.Width()) * Frame.Height();
    // Before a frame that could take the file past the limit (an index
    // entry and chunk headers included), the next numbered file begins.
    if (aviOpen_ && Avi->FileBytes() + frameBytes + 64 > AviLimit) {
      Avi->Close();
      aviOpen_ = false;
    }
    if (!aviOpen_) {
      const XELWideString name(base + XELVideoAviName(++aviFiles_));
      aviOpen_ = true;
      aviName_ = name;
      if (Avi->Open(name, Frame.Width(), Settings.timeScale, Settings.frameRate, Frame.Height())) {
        FailedFile = name;
        Stop = true;
        return;
      }
    }
    vcl::TBitmap* target = Avi->FrameBitmap();
    if (target != nullptr) Blit(*target, 0, 0, Frame, Frame.Width(), Frame.Height());
    if (Avi->WriteFrame()) {
      FailedFile = aviName_;
      Stop = true;
      return;
    }
    ++FramesWritten;
    return;
  }
  const std::u16string relative = XELVideoFrameName(Settings.outputKind, Settings.maxFiles, Total, i);
  const std::size_t slash = relative.find(u'/');
  // A folder that could not be made shows up below, because the picture in it then cannot be
  // opened for writing.
  if (slash != std::u16string::npos) XELForceDirectories(XELWideString(base + relative.substr(0, slash + 1)));
  const XELWideString path(base + relative);
  const bool ok =
      Settings.outputKind == 0 ? XELSaveJpeg(Frame, Utf8(path), Settings.quality) : XELSaveBmp24(Frame, Utf8(path));
  if (!ok) {
    FailedFile = path;
    // Stop stays set until the next Begin clears it, so one failed picture also leaves later books
    // of the run without frames.
    Stop = true;
    return;
  }
  ++FramesWritten;
}
