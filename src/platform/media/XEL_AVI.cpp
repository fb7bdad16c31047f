/*
 * Writes video frames into an AVI file and keeps the linked list of encoders that can do so. Open
 * lays down a fixed header with provisional sizes, WriteFrame encodes the shared bitmap and
 * appends it as one chunk, and Close adds the index and patches the sizes and counts. The end of
 * the last complete frame and the in-memory index are the state these steps share: both advance
 * only after a chunk is fully written, so a failed frame leaves the earlier ones usable. The list
 * creates its entries on the heap, and each entry unlinks itself when it is destroyed.
 */
#include "XEL_AVI.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "win_text.h"

namespace {

// The fixed part of the file: RIFF "AVI ", LIST hdrl (avih, LIST strl with
// strh and strf), then the header of LIST movi. Frames start right after.
constexpr std::int64_t kAvihData = 32;
// Offsets count from the start of the file and must agree with the literal positions used in Open.
// The stream list starts at 88, its size and type code take it to 100, and the 8-byte strh header
// puts the data at 108.
constexpr std::int64_t kStrhData = 108;
constexpr std::int64_t kStrfData = 172;
constexpr std::int64_t kMoviSizeField = 216;
constexpr std::int64_t kMoviCode = 220;
constexpr std::int64_t kHeaderSize = 224;

constexpr std::uint32_t kAVIF_HASINDEX = 0x10;
constexpr std::uint32_t kAVIIF_KEYFRAME = 0x10;
constexpr std::int32_t kPelsPerMeter = 1440;

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Copies exactly four characters and no terminator, so the code must have at least four.
void PutCode(std::uint8_t* p, const char* code) {
  std::memcpy(p, code, 4);
}

// libjpeg reports errors by calling error_exit, which must not return.
struct JpegError {
  // Must stay the first member: JpegErrorExit gets a pointer to this part and casts it back to the
  // whole JpegError to reach the jump buffer.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// Replaces the library's message hook, so warnings and trace messages print nothing; errors still
// go through JpegErrorExit.
void JpegSilence(j_common_ptr, int) {}

}  // namespace

// ---------------------------------------------------------------------------
// XELAVICodec

XELAVICodec::~XELAVICodec() {
  // Must come before the members are destroyed, because the index and the file handle are needed
  // to complete the file. The result is dropped here, so a caller who wants to know of a failure
  // calls Close first.
  Close();
  // Unlinking happens here and not in the list's own methods; Delete and Clear both rely on it. A
  // neighbour that does not exist means that the list's first or last pointer takes its place.
  if (Owner) {
    if (Owner->selected_ == this) Owner->selected_ = nullptr;
    if (Prev)
      Prev->Next = Next;
    else
      Owner->first_ = Next;
    if (Next)
      Next->Prev = Prev;
    else
      Owner->last_ = Prev;
  }
}

std::uint8_t* XELAVICodec::BottomUpRow(int y) {
  if (!bitmap_ || y < 0 || y >= bitmap_->Height()) return nullptr;
  return bitmap_->ScanLine(bitmap_->Height() - 1 - y);
}

std::int64_t XELAVICodec::FileSize() const {
  if (!IsOpen()) return 0;
  // The index costs 8 bytes of chunk header and 16 per frame, so a file without frames measures
  // 224 + 8 = 232.
  return end_ + 8 + 16 * static_cast<std::int64_t>(index_.size());
}

// Writes all the bytes or reports false. A short write continues with the remainder, and a result
// of zero or less ends the loop, which would otherwise spin forever on a full disk. Bytes written
// before the failure stay in the file.
bool XELAVICodec::WriteAt(std::int64_t position, const void* data, std::int64_t count) {
  win::FileSystem& fs = win::Files();
  if (fs.Seek(file_, position, win::SeekOrigin::Begin) != position) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    const std::int64_t n = fs.Write(file_, p, count);
    if (n <= 0) return false;
    p += n;
    count -= n;
  }
  return true;
}

bool XELAVICodec::Open(std::u16string_view fileName, std::int32_t width, std::int32_t timeScale, std::int32_t frameRate,
                       std::int32_t height) {
  // A codec holds one file at a time. A file still open is completed first, with the settings it
  // was written with.
  Close();
  if (width < 1 || height < 1 || timeScale < 1 || frameRate < 1) return true;
  // A frame larger than the file may hold can never be written.
  if (XELAVIRowSize(width) * height > kAVIMaxFileSize / 2) return true;
  bitmap_ = std::make_unique<vcl::TBitmap>(width, height, vcl::pf24bit);
  if (bitmap_->Width() != width || bitmap_->Height() != height) return true;
  width_ = width;
  height_ = height;
  scale_ = timeScale;
  rate_ = frameRate;

  file_ = win::Files().Open(win::Utf16ToUtf8(fileName), win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  if (file_ == win::INVALID_HANDLE_VALUE) return true;
  index_.clear();
  maxChunk_ = 0;
  failed_ = false;
  // The first frame goes right behind the header. This position moves only when a whole chunk has
  // been written.
  end_ = kHeaderSize;
  moviStart_ = kMoviCode;
  FrameCounter = 0;
  BytesWritten = 0;

  std::uint8_t h[kHeaderSize] = {};
  PutCode(h, "RIFF");
  PutCode(h + 8, "AVI ");
  PutCode(h + 12, "LIST");
  // List sizes count from the type code that follows them: 212 - 20 = 192 here, and 212 - 96 = 116
  // for the stream list below.
  Put32(h + 16, 192);
  PutCode(h + 20, "hdrl");
  PutCode(h + 24, "avih");
  Put32(h + 28, 56);
  std::uint8_t* avih = h + kAvihData;
  // Microseconds per frame, computed in 64 bits: a time scale of 1 at rate 25 gives 40000.
  Put32(avih + 0, static_cast<std::uint32_t>(1000000ll * timeScale / frameRate));
  Put32(avih + 12, kAVIF_HASINDEX);
  Put32(avih + 24, 1);  // streams
  Put32(avih + 32, static_cast<std::uint32_t>(width));
  Put32(avih + 36, static_cast<std::uint32_t>(height));
  PutCode(h + 88, "LIST");
  Put32(h + 92, 116);
  PutCode(h + 96, "strl");
  PutCode(h + 100, "strh");
  Put32(h + 104, 56);
  std::uint8_t* strh = h + kStrhData;
  Put32(strh + 0, StreamType ? StreamType : kFourCCVids);
  Put32(strh + 4, Handler);
  Put32(strh + 20, static_cast<std::uint32_t>(timeScale));
  Put32(strh + 24, static_cast<std::uint32_t>(frameRate));
  Put32(strh + 40, static_cast<std::uint32_t>(Quality * 100));
  Put16(strh + 52, static_cast<std::uint32_t>(width));
  Put16(strh + 54, static_cast<std::uint32_t>(height));
  PutCode(h + 164, "strf");
  Put32(h + 168, 40);
  std::uint8_t* strf = h + kStrfData;
  Put32(strf + 0, 40);
  Put32(strf + 4, static_cast<std::uint32_t>(width));
  Put32(strf + 8, static_cast<std::uint32_t>(height));  // positive: bottom-up rows
  Put16(strf + 12, 1);
  Put16(strf + 14, 24);
  // The format is fixed from here on. WriteFrame and Close read Handler again for encoding and
  // chunk codes, so it must not change while the file is open.
  Put32(strf + 16, Handler == kFourCCMJPG ? kFourCCMJPG : 0);  // BI_RGB for "DIB "
  Put32(strf + 20, static_cast<std::uint32_t>(XELAVIRowSize(width) * height));
  Put32(strf + 24, kPelsPerMeter);
  Put32(strf + 28, kPelsPerMeter);
  PutCode(h + 212, "LIST");
  // Counts only the "movi" code for now; Close puts in the real size.
  Put32(h + kMoviSizeField, 4);
  PutCode(h + kMoviCode, "movi");
  Put32(h + 4, static_cast<std::uint32_t>(kHeaderSize - 8));
  if (!WriteAt(0, h, kHeaderSize)) {
    // The file stays open but is marked unusable: WriteFrame refuses frames, and Close skips the
    // index and patches, closes the handle and reports failure.
    failed_ = true;
    return true;
  }
  return false;
}

bool XELAVICodec::EncodeJpeg(int quality, std::vector<std::uint8_t>* out) {
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The error handler has to be in place before the compressor is created, since creation itself
  // can report an error.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  // Returns 0 when first reached. An error in a library call below jumps back here with 1, and the
  // encoding ends with false.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width_);
  cinfo.image_height = static_cast<JDIMENSION>(height_);
  cinfo.input_components = 3;
  // A libjpeg-turbo extension that takes the bitmap's blue-green-red rows as they lie, with no
  // swapped copy.
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // JPEG data runs from the top row down, unlike the bottom-up rows of the uncompressed format.
    JSAMPROW row = bitmap_->ScanLine(static_cast<int>(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out->assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

bool XELAVICodec::EncodeFrame(std::vector<std::uint8_t>* out) {
  if (Handler != kFourCCMJPG) {
    // Bottom row first, each row padded with zeros to 4 bytes.
    const std::int64_t row = XELAVIRowSize(width_);
    const std::int64_t used = 3ll * width_;
    out->assign(static_cast<std::size_t>(row * height_), 0);
    for (int y = 0; y < height_; ++y)
      std::memcpy(out->data() + y * row, bitmap_->ScanLine(height_ - 1 - y), static_cast<std::size_t>(used));
    return true;
  }
  const int quality = Quality < 0 ? 0 : (Quality > 100 ? 100 : Quality);
  if (!EncodeJpeg(quality, out)) return false;
  if (!DataRateFlag || DataRate < 1) return true;
  // The budget of one frame: bytes per second times seconds per frame. The
  // highest quality below the asked one whose frame fits is found by halving;
  // when even the lowest does not fit, its frame is written.
  const std::int64_t budget = static_cast<std::int64_t>(DataRate) * scale_ / rate_;
  // With a data rate of 1000000, a scale of 1 and a rate of 25, the budget is 40000 bytes. A frame
  // within it keeps the asked quality.
  if (static_cast<std::int64_t>(out->size()) <= budget) return true;
  int lo = 0, hi = quality - 1;
  std::vector<std::uint8_t> best, trial;
  while (lo <= hi) {
    // The search assumes that size grows with quality. Starting from 75, the range is 0 to 74 and
    // the first trial is 37; if that fits, 38 to 74 remain, otherwise 0 to 36.
    const int mid = (lo + hi) / 2;
    if (!EncodeJpeg(mid, &trial)) return false;
    if (static_cast<std::int64_t>(trial.size()) <= budget) {
      best.swap(trial);
      lo = mid + 1;
    } else {
      if (mid == 0) best.swap(trial);
      hi = mid - 1;
    }
  }
  // Nothing was tried when the asked quality was already 0, so the first encoding stands.
  if (!best.empty()) out->swap(best);
  return true;
}

bool XELAVICodec::WriteFrame() {
  // Counts attempts, including failed ones; the number of frames in the file is the size of the
  // index.
  ++FrameCounter;
  if (!IsOpen() || failed_ || !bitmap_) return true;
  // The caller may have replaced the format or size of the bitmap.
  if (bitmap_->Width() != width_ || bitmap_->Height() != height_ || bitmap_->BitsPerPixel() != 24) return true;
  std::vector<std::uint8_t> data;
  std::int64_t payload = 0, chunk = 0;
  try {
    // The chunk header goes first, so the frame is written with one call.
    data.resize(8);
    std::vector<std::uint8_t> frame;
    if (!EncodeFrame(&frame)) return true;
    payload = static_cast<std::int64_t>(frame.size());
    // Chunks start at even offsets. A payload of 1001 bytes takes 8 + 1001 + 1 = 1010, while the
    // size field and the index still say 1001.
    chunk = 8 + payload + (payload & 1);
    // FileSize already covers the index so far; the extra 16 is this frame's own entry.
    if (FileSize() + chunk + 16 > kAVIMaxFileSize) return true;
    data.insert(data.end(), frame.begin(), frame.end());
    if (payload & 1) data.push_back(0);
    // Room for the entry is made before writing, so that adding it cannot run out of memory once
    // the frame is on disk.
    index_.reserve(index_.size() + 1);
  } catch (const std::bad_alloc&) {
    // A frame that memory cannot hold fails like a full disk does.
    return true;
  }
  PutCode(data.data(), Handler == kFourCCMJPG ? "00dc" : "00db");
  Put32(data.data() + 4, static_cast<std::uint32_t>(payload));
  // On failure the end position stays put, so the next frame or the index overwrites the partial
  // chunk.
  if (!WriteAt(end_, data.data(), chunk)) return true;
  // Offsets count from the "movi" code, so the first frame has 224 - 220 = 4.
  index_.push_back({static_cast<std::uint32_t>(end_ - moviStart_), static_cast<std::uint32_t>(payload)});
  end_ += chunk;
  BytesWritten = payload;
  if (payload > maxChunk_) maxChunk_ = static_cast<std::uint32_t>(payload);
  return false;
}

bool XELAVICodec::Close() {
  bool bad = false;
  if (IsOpen()) {
    bad = failed_;
    if (!failed_) {
      // The index goes where the last complete frame ended, over whatever a
      // failed write left behind; then the sizes and counts.
      std::vector<std::uint8_t> idx(8 + 16 * index_.size());
      PutCode(idx.data(), "idx1");
      Put32(idx.data() + 4, static_cast<std::uint32_t>(16 * index_.size()));
      const char* code = Handler == kFourCCMJPG ? "00dc" : "00db";
      for (std::size_t i = 0; i < index_.size(); ++i) {
        std::uint8_t* e = idx.data() + 8 + 16 * i;
        PutCode(e, code);
        Put32(e + 4, kAVIIF_KEYFRAME);
        Put32(e + 8, index_[i].offset);
        Put32(e + 12, index_[i].size);
      }
      const std::int64_t total = end_ + static_cast<std::int64_t>(idx.size());
      const auto frames = static_cast<std::uint32_t>(index_.size());
      // Peak rate as if each frame were as large as the largest: 40000 bytes at 25 frames per
      // second gives 1000000.
      const std::int64_t maxPerSecond = static_cast<std::int64_t>(maxChunk_) * rate_ / scale_;
      std::uint8_t v[4];
      auto patch = [&](std::int64_t at, std::uint32_t value) {
        Put32(v, value);
        return WriteAt(at, v, 4);
      };
      // The first failing step skips the rest. Truncating removes what a failed frame longer than
      // the index left behind it.
      bad = !WriteAt(end_, idx.data(), static_cast<std::int64_t>(idx.size())) || !win::Files().Truncate(file_, total) ||
            !patch(4, static_cast<std::uint32_t>(total - 8)) ||
            !patch(kAvihData + 4,
                   static_cast<std::uint32_t>(maxPerSecond > 0xFFFFFFFFll ? 0xFFFFFFFFll : maxPerSecond)) ||
            !patch(kAvihData + 16, frames) || !patch(kAvihData + 28, maxChunk_ + 8) || !patch(kStrhData + 32, frames) ||
            !patch(kStrhData + 36, maxChunk_ + 8) ||
            !patch(kMoviSizeField, static_cast<std::uint32_t>(end_ - moviStart_));
    }
    // The handle is closed even when completing the file failed, and an error on closing also
    // counts as failure.
    if (!win::Files().Close(file_)) bad = true;
    file_ = win::INVALID_HANDLE_VALUE;
  }
  // Runs without an open file too, which frees the bitmap of an Open that could not create its
  // file.
  bitmap_.reset();
  index_.clear();
  failed_ = false;
  return bad;
}

// ---------------------------------------------------------------------------
// XELAVI

XELAVI::~XELAVI() {
  Clear();
}

XELAVICodec* XELAVI::Append() {
  auto* c = new XELAVICodec();
  c->Owner = this;
  c->Prev = last_;
  if (last_)
    last_->Next = c;
  else
    first_ = c;
  last_ = c;
  return c;
}

// The destructor closes the file, unlinks the entry and drops the selection if it was this one.
// Null does nothing.
void XELAVI::Delete(XELAVICodec* codec) {
  delete codec;
}

void XELAVI::Clear() {
  while (last_) delete last_;
  selected_ = nullptr;
}

void XELAVI::Build() {
  // Pointers to earlier entries are invalid after this.
  Clear();
  XELAVICodec* dib = Append();
  dib->StreamType = kFourCCVids;
  dib->Handler = kFourCCDIB;
  dib->FourCCText = FourCCToText(kFourCCDIB);
  dib->Description = u"Uncompressed RGB";
  // The frames go into the file as they are, written by this program itself:
  // the chooser names that rather than showing two empty boxes.
  dib->Name = u"DIB";
  dib->Driver = u"velloquintarium";

  XELAVICodec* mjpg = Append();
  mjpg->StreamType = kFourCCVids;
  mjpg->Handler = kFourCCMJPG;
  mjpg->FourCCText = FourCCToText(kFourCCMJPG);
  mjpg->Name = u"MJPG";
  mjpg->Description = u"Motion JPEG";
  mjpg->Driver = u"libjpeg-turbo";
  mjpg->IsCompressor = true;
  mjpg->SupportsQuality = true;
  mjpg->Quality = 75;
  mjpg->KeyFrameEvery = 1;
}

std::string XELAVI::FourCCToText(std::uint32_t code) {
  std::string s(4, '\0');
  // The lowest byte comes first, so the "DIB " code gives back its text with the trailing space.
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((code >> (8 * i)) & 0xFF);
  return s;
}

// The inverse of FourCCToText for four characters. Further characters are ignored, and missing
// ones leave zero bytes, so "DIB" without its space does not equal kFourCCDIB.
std::uint32_t XELAVI::TextToFourCC(std::string_view text) {
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < text.size() && i < 4; ++i)
    code |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i])) << (8 * i);
  return code;
}

int XELAVI::Count() const {
  int n = 0;
  for (auto* c = first_; c; c = c->Next) ++n;
  return n;
}

// Walks from the first entry; an index equal to the count runs off the end and gives null.
XELAVICodec* XELAVI::At(int index) const {
  if (index < 0) return nullptr;
  auto* c = first_;
  while (c && index-- > 0) c = c->Next;
  return c;
}

int XELAVI::IndexOf(const XELAVICodec* codec) const {
  int i = 0;
  for (auto* c = first_; c; c = c->Next, ++i)
    if (c == codec) return i;
  return -1;
}
