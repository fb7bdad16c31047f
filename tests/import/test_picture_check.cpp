// The picture check and the PNG and GIF loaders, against pictures made by
// netpbm (tests/fixtures/pictures, see its README) and headers patched to
// claim sizes no picture of a book may have.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "XEL_Import.h"
#include "XEL_Options.h"
#include "XEL_Picture.h"
#include "XEL_PictureLoaders.h"
#include "vcl_graphics.h"

namespace {

// A file that cannot be opened is recorded as a failure, but the function still returns, with an
// empty vector. The test goes on, so a missing fixture can also show up as later failures.
std::vector<std::uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(XEL_TEST_DATA) + "/fixtures/pictures/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture record over bytes the test owns.
struct Picture {
  // The record points into the vector held beside it, so the object has to outlive every use of
  // the record. An empty vector is given as a null pointer with size 0, because data() of an empty
  // vector may or may not be null.
  Picture(std::vector<std::uint8_t> data, std::uint8_t kind) : bytes(std::move(data)) {
    record.data = bytes.empty() ? nullptr : bytes.data();
    record.size = static_cast<std::int32_t>(bytes.size());
    record.kind = kind;
    // No picture has a size of -1, so a test can tell whether the check wrote a size: refused and
    // undecodable pictures are expected to keep these values.
    record.width = record.height = -1;
  }
  // The record is destroyed before the vector. Clearing the pointer first means that, by then, the
  // record no longer refers to memory that belongs to the vector.
  ~Picture() {
    record.data = nullptr;
    record.size = 0;
  }
  std::vector<std::uint8_t> bytes;
  XELImportImage record;
};

const XELPictureLimits kDefaults;  // 64 x 64
// These are minimum sizes only. The 40 x 30 fixtures need them to get past the 64 x 64 default,
// while the upper bound on huge pictures still applies.
const XELPictureLimits kAnySize{1, 1};

// Writes the most significant byte first, the order PNG uses: 16000, or 0x3E80, becomes 00 00 3E
// 80. The caller must make sure that four bytes exist from the given offset on.
void PutBe32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// Writes the least significant byte first, as GIF, BMP and metafiles do, and drops whatever lies
// above the given number of bytes. For example, -60000 cast to unsigned is 0xFFFF15A0 and is
// stored as A0 15 FF FF.
void PutLe(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(PictureCheck, KindsAndSizeLimits) {
  struct Case {
    const char* file;
    std::uint8_t kind;
    XELPictureLimits limits;
    bool accepted;
    // Kept apart from the kind passed in, because the check rewrites the record's kind when
    // another format turns out to decode.
    std::uint8_t kindAfter;
    std::int32_t width, height;
  };
  // The two rows for narrow63.png with limits of their own fix the boundary: the picture is 63 x
  // 80, so a minimum of 63 x 81 refuses it for its height alone and 63 x 80 accepts it. The
  // minimum is therefore inclusive. The same file tried as GIF ends with kind PNG although it is
  // refused, so the kind that decoded stays even then.
  const Case cases[] = {
      // Named after another format: the kind that decoded stays.
      {"png-named.gif", kXELPictureGif, kDefaults, true, kXELPicturePng, 80, 70},
      // No extension: JPEG, PNG and GIF fail before BMP decodes.
      {"bmp-noext", kXELPictureNoExtension, kDefaults, true, kXELPictureBmp, 80, 70},
      {"halves.jpg", kXELPictureNoExtension, kAnySize, true, kXELPictureJpeg, 40, 30},
      {"halves.jpg", kXELPictureJpeg, kAnySize, true, kXELPictureJpeg, 40, 30},
      {"halves.gif", kXELPictureGif, kAnySize, true, kXELPictureGif, 40, 30},
      {"halves.bmp", kXELPictureBmp, kAnySize, true, kXELPictureBmp, 40, 30},
      {"interlaced.png", kXELPicturePng, kDefaults, true, kXELPicturePng, 80, 70},
      // Below the minimum: refused, and never retried as another kind.
      {"narrow63.png", kXELPicturePng, kDefaults, false, kXELPicturePng, -1, -1},
      {"narrow63.png", kXELPictureGif, kDefaults, false, kXELPicturePng, -1, -1},
      {"halves.jpg", kXELPictureJpeg, kDefaults, false, kXELPictureJpeg, -1, -1},
      {"narrow63.png", kXELPicturePng, XELPictureLimits{63, 81}, false, kXELPicturePng, -1, -1},
      {"narrow63.png", kXELPicturePng, XELPictureLimits{63, 80}, true, kXELPicturePng, 63, 80},
      // Nothing decodes: the old kind is put back.
      {"text.jpg", kXELPictureJpeg, kAnySize, false, kXELPictureJpeg, -1, -1},
      {"text.jpg", kXELPictureNoExtension, kAnySize, false, kXELPictureNoExtension, -1, -1},
      {"cut.jpg", kXELPictureJpeg, kAnySize, false, kXELPictureJpeg, -1, -1},
      // Kinds the check does not know are tried as JPEG, PNG and GIF.
      {"png-named.gif", 12, kDefaults, true, kXELPicturePng, 80, 70},
      {"halves.bmp", 12, kAnySize, false, 12, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as kind " + std::to_string(c.kind));
    // Each case gets its own record, since the check writes the kind and the size into it.
    Picture p(Fixture(c.file), c.kind);
    EXPECT_EQ(XELCheckPicture(p.record, c.limits), c.accepted);
    EXPECT_EQ(p.record.kind, c.kindAfter);
    EXPECT_EQ(p.record.width, c.width);
    EXPECT_EQ(p.record.height, c.height);
  }
}

// XELCheckPictureAs tries only the kind in the record and leaves that kind alone, so a PNG marked
// as GIF is undecodable here although XELCheckPicture accepts it. Its result also separates data
// that does not decode from a picture whose size is not allowed, which the plain true or false
// cannot do.
TEST(PictureCheck, ResultOfOneKind) {
  Picture gif(Fixture("png-named.gif"), kXELPictureGif);
  EXPECT_EQ(XELCheckPictureAs(gif.record, kDefaults), kXELPictureUndecodable);
  EXPECT_EQ(gif.record.kind, kXELPictureGif);
  Picture narrow(Fixture("narrow63.png"), kXELPicturePng);
  EXPECT_EQ(XELCheckPictureAs(narrow.record, kDefaults), kXELPictureRefused);
  Picture empty({}, kXELPicturePng);
  EXPECT_EQ(XELCheckPictureAs(empty.record, kAnySize), kXELPictureUndecodable);
  EXPECT_FALSE(XELCheckPicture(empty.record, kAnySize));
}

TEST(PictureCheck, LimitsComeFromTheLibraryOptions) {
  XELOpt options;
  EXPECT_EQ(XELPictureLimitsOf(options).minWidth, 64);
  EXPECT_EQ(XELPictureLimitsOf(options).minHeight, 64);
  // The two values differ, so reading one option in place of the other would show.
  options.SetInt(kXELOptionMinImageWidth, 10);
  options.SetInt(kXELOptionMinImageHeight, 20);
  EXPECT_EQ(XELPictureLimitsOf(options).minWidth, 10);
  EXPECT_EQ(XELPictureLimitsOf(options).minHeight, 20);
}

// Headers claiming huge pictures are refused from the header: decoding them
// would take gigabytes.
TEST(PictureCheck, HugeHeadersAreRefusedWithoutDecoding) {
  struct Case {
    const char* name;
    const char* file;
    std::uint8_t kind;
    // A plain function pointer, so the lambdas in the table may not capture anything.
    void (*patch)(std::vector<std::uint8_t>&);
  };
  const Case cases[] = {
      {"PNG 16000 x 16000", "halves.png", kXELPicturePng,
       [](std::vector<std::uint8_t>& d) {
         // A PNG starts with 8 signature bytes, then the length and the type of the header chunk,
         // 4 bytes each. That puts the width at offset 16 and the height at 20.
         PutBe32(d, 16, 16000);
         PutBe32(d, 20, 16000);
       }},
      {"PNG 100000 x 1", "wide.png", kXELPicturePng, [](std::vector<std::uint8_t>&) {}},
      {"GIF screen 65535 x 65535", "halves.gif", kXELPictureGif,
       [](std::vector<std::uint8_t>& d) {
         // The screen size follows the 6-byte GIF signature as two 16-bit numbers, so 65535 is the
         // largest value each can hold.
         PutLe(d, 6, 65535, 2);
         PutLe(d, 8, 65535, 2);
       }},
      {"BMP 60000 x -60000", "halves.bmp", kXELPictureBmp,
       [](std::vector<std::uint8_t>& d) {
         // Width and height are signed 32-bit numbers, 4 and 8 bytes into the info header that
         // follows the 14-byte file header. A negative height means rows stored from the top down,
         // so the size has to be judged by its magnitude: -60000 taken as it stands would look
         // small.
         PutLe(d, 18, 60000, 4);
         PutLe(d, 22, static_cast<std::uint32_t>(-60000), 4);
       }},
      {"JPEG 65000 x 65000", "halves.jpg", kXELPictureJpeg,
       [](std::vector<std::uint8_t>& d) {
         // The search starts behind the two-byte start marker. Adding 9 to the index, rather than
         // subtracting it from the size, keeps the highest write, at i + 8, in range without
         // wrapping round on a short vector.
         for (std::size_t i = 2; i + 9 < d.size(); ++i)
           if (d[i] == 0xFF && d[i + 1] == 0xC0) {
             // The marker FF C0 is followed by a 2-byte length and a precision byte, then the
             // height at i + 5 and the width at i + 7, high byte first. 0xFDE8 is 65000.
             d[i + 5] = d[i + 7] = 0xFD;
             d[i + 6] = d[i + 8] = 0xE8;
             return;
           }
         // FAIL returns from the lambda only. The loop below still runs the check on the unpatched
         // bytes.
         FAIL() << "no frame header";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = Fixture(c.file);
    c.patch(bytes);
    Picture p(bytes, c.kind);
    EXPECT_EQ(XELCheckPictureAs(p.record, kAnySize), kXELPictureRefused);
    EXPECT_FALSE(XELCheckPicture(p.record, kAnySize));
    EXPECT_EQ(p.record.kind, c.kind);
    // A width still at -1 shows that the claimed size was never copied into the record.
    EXPECT_EQ(p.record.width, -1);
  }
  // The loaders refuse them on their own, leaving the bitmap unsized.
  std::vector<std::uint8_t> png = Fixture("halves.png");
  PutBe32(png, 16, 16000);
  PutBe32(png, 20, 16000);
  vcl::TBitmap bitmap;
  XELPngReadState state;
  EXPECT_FALSE(XELLoadPng(state, png.data(), static_cast<std::uint32_t>(png.size()), bitmap));
  std::vector<std::uint8_t> gif = Fixture("halves.gif");
  PutLe(gif, 6, 65535, 2);
  PutLe(gif, 8, 65535, 2);
  std::vector<std::uint8_t> palette(kXELGifPaletteBytes);
  // The palette buffer belongs to the caller and has to stay alive for as long as the work record
  // is used.
  XELGifWork work{palette.data(), static_cast<std::uint32_t>(palette.size())};
  EXPECT_FALSE(XELLoadGif(work, gif.data(), static_cast<std::uint32_t>(gif.size()), bitmap));
  // Both loaders were given this same bitmap, so a width of 0 clears the two of them at once.
  EXPECT_EQ(bitmap.Width(), 0);
}

TEST(PictureLoaders, PngComesOutAs24BitBlueGreenRed) {
  vcl::TBitmap bitmap;
  XELPngReadState state;
  std::vector<std::uint8_t> grey = Fixture("grey16-trns.png");
  // 16-bit grey with a transparency chunk: alpha added, then dropped.
  ASSERT_TRUE(XELLoadPng(state, grey.data(), static_cast<std::uint32_t>(grey.size()), bitmap));
  // The loader has consumed the file to its last byte. The same state is used again for the loads
  // below, which succeed only if each load starts over from the beginning of its own data.
  EXPECT_EQ(state.position, grey.size());
  ASSERT_EQ(bitmap.BitsPerPixel(), 24);
  ASSERT_EQ(bitmap.Width(), 4);
  ASSERT_EQ(bitmap.Height(), 2);
  // Four pixels of three equal bytes each, 12 bytes a row, going from black to white.
  const std::uint8_t expected[12] = {0, 0, 0, 0x40, 0x40, 0x40, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF};
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(bitmap.ScanLine(y), expected, 12), 0) << "row " << y;

  for (const char* file : {"halves.png", "interlaced.png"}) {
    SCOPED_TRACE(file);
    std::vector<std::uint8_t> png = Fixture(file);
    vcl::TBitmap halves;
    ASSERT_TRUE(XELLoadPng(state, png.data(), static_cast<std::uint32_t>(png.size()), halves));
    ASSERT_EQ(halves.BitsPerPixel(), 24);
    // The bottom row is looked at because it shows that the picture was filled all the way down,
    // for the interlaced file as well.
    const int y = halves.Height() - 1;
    const std::uint8_t* row = halves.ScanLine(y);
    EXPECT_EQ(row[0], 0x00);  // left: red, stored blue-green-red
    EXPECT_EQ(row[2], 0xFF);
    // Three bytes a pixel: in the 80 pixels wide interlaced.png the last pixel starts at byte 237.
    const std::uint8_t* last = row + 3 * (halves.Width() - 1);
    EXPECT_EQ(last[0], 0xFF);  // right: blue
    EXPECT_EQ(last[2], 0x00);
  }
  std::vector<std::uint8_t> cut = Fixture("halves.png");
  // Half of the file keeps the header intact but ends too early, so the failure has to be noticed
  // while the rest is being read.
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(XELLoadPng(state, cut.data(), static_cast<std::uint32_t>(cut.size()), bitmap));
}

// An interlaced GIF stores its rows in four passes: every 8th from row 0, every 8th from row 4,
// every 4th from row 2, then the odd rows. With 20 rows the stored order begins 0, 8, 16, 4, 12.
// Row y of the fixture has the grey level 10 * y, so any row put in the wrong place is found.
TEST(PictureLoaders, InterlacedGifRowsLandInPlace) {
  std::vector<std::uint8_t> gif = Fixture("rows-interlaced.gif");
  std::vector<std::uint8_t> palette(kXELGifPaletteBytes);
  XELGifWork work{palette.data(), static_cast<std::uint32_t>(palette.size())};
  vcl::TBitmap bitmap;
  ASSERT_TRUE(XELLoadGif(work, gif.data(), static_cast<std::uint32_t>(gif.size()), bitmap));
  ASSERT_EQ(bitmap.BitsPerPixel(), 8);
  ASSERT_EQ(bitmap.Width(), 6);
  ASSERT_EQ(bitmap.Height(), 20);
  // The palette record: version 0x300, the entry count, then red, green, blue, 0.
  EXPECT_EQ(palette[0] | (palette[1] << 8), 0x300);
  const int count = palette[2] | (palette[3] << 8);
  for (int y = 0; y < 20; ++y) {
    // The last of the six pixels is read here and the first one below, so both ends of the row are
    // covered.
    const std::uint8_t index = bitmap.ScanLine(y)[5];
    // This has to stop the test, because the index is used to address the palette on the next
    // line.
    ASSERT_LT(index, count);
    EXPECT_EQ(palette[4 + 4 * index], 10 * y) << "row " << y;
    EXPECT_EQ(bitmap.Image().pixel(0, y), qRgb(10 * y, 10 * y, 10 * y)) << "row " << y;
  }
  // The class library's conversion to 24 bits goes through the palette.
  bitmap.SetPixelFormat(vcl::pf24bit);
  // Row 19 has the grey level 190, and the first byte of a 24-bit pixel is its blue.
  EXPECT_EQ(bitmap.ScanLine(19)[0], 190);

  // The same image on a screen it leaves is refused.
  std::vector<std::uint8_t> off = Fixture("off-screen.gif");
  EXPECT_FALSE(XELLoadGif(work, off.data(), static_cast<std::uint32_t>(off.size()), bitmap));
  Picture p(off, kXELPictureGif);
  EXPECT_FALSE(XELCheckPicture(p.record, kAnySize));
}

TEST(PictureLoaders, ReadFunctionsStopAtTheEnd) {
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  // Position 3 of 5 leaves two bytes for a request of four. The output starts as nines, so the
  // zeros expected behind 4 and 5 must have been written by the read function. The position then
  // stops at 5 instead of running on to 7.
  XELPngReadState png{data, 5, 3};
  std::uint8_t out[4] = {9, 9, 9, 9};
  XELPngReadBytes(&png, out, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{4, 5, 0, 0}));
  EXPECT_EQ(png.position, 5u);
  std::memset(out, 9, 4);
  // Without a state there is nothing to read, and the whole output is still zeroed.
  XELPngReadBytes(nullptr, out, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));

  XELGifWork gif;
  gif.data = data;
  gif.size = 5;
  gif.position = 2;
  // The GIF reader reports a short read through its return value: three bytes are left from
  // position 2, then none.
  EXPECT_EQ(XELGifReadBytes(&gif, out, 4), 3);
  EXPECT_EQ(gif.position, 5u);
  EXPECT_EQ(XELGifReadBytes(&gif, out, 4), 0);
  EXPECT_EQ(XELGifReadBytes(nullptr, out, 4), 0);
}

namespace {

// Builds just the fixed header. The frame is in hundredths of a millimetre, so 2540 means 25.4 mm,
// and its left and top edges stay 0, which makes right and bottom the width and height.
std::vector<std::uint8_t> EnhancedMetafile(std::int32_t frameRight, std::int32_t frameBottom) {
  std::vector<std::uint8_t> d(108, 0);
  PutLe(d, 0, 1, 4);  // header record
  PutLe(d, 4, 108, 4);
  PutLe(d, 32, static_cast<std::uint32_t>(frameRight), 4);
  PutLe(d, 36, static_cast<std::uint32_t>(frameBottom), 4);
  PutLe(d, 40, 0x464D4520, 4);  // " EMF"
  PutLe(d, 72, 1024, 4);        // reference device: 1024 x 768 pixels, 320 x 240 mm
  PutLe(d, 76, 768, 4);
  PutLe(d, 80, 320, 4);
  PutLe(d, 84, 240, 4);
  return d;
}

// Builds the 22-byte placeable header and room for the 18-byte metafile header behind it. Left and
// top stay 0, and inch gives the number of units in one inch.
std::vector<std::uint8_t> PlaceableMetafile(std::uint16_t right, std::uint16_t bottom, std::uint16_t inch) {
  std::vector<std::uint8_t> d(22 + 18, 0);
  PutLe(d, 0, 0x9AC6CDD7, 4);
  PutLe(d, 10, right, 2);
  PutLe(d, 12, bottom, 2);
  PutLe(d, 14, inch, 2);
  // The checksum is the exclusive or of the ten 16-bit words before it, so it has to be computed
  // after all the fields are set. For 1440, 720 and 1440 the two equal words cancel out: 0xCDD7 ^
  // 0x9AC6 ^ 0x02D0 gives 0x55C1.
  std::uint32_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= d[2 * i] | (d[2 * i + 1] << 8);
  PutLe(d, 20, sum, 2);
  PutLe(d, 22, 1, 2);  // the metafile's own header follows
  return d;
}

}  // namespace

TEST(PictureCheck, MetafilesAreMeasuredFromTheirHeader) {
  std::int32_t w = 0, h = 0;
  // 25.4 x 12.7 mm at 3.2 pixels per millimetre.
  ASSERT_TRUE(XELMetafileSize(EnhancedMetafile(2540, 1270).data(), 108, w, h));
  // The exact results are 81.28 and 40.64, so the size is rounded to the nearest pixel and not cut
  // off.
  EXPECT_EQ(w, 81);
  EXPECT_EQ(h, 41);
  // One inch by half an inch at 96 pixels per inch.
  std::vector<std::uint8_t> wmf = PlaceableMetafile(1440, 720, 1440);
  ASSERT_TRUE(XELMetafileSize(wmf.data(), wmf.size(), w, h));
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 48);
  wmf[20] ^= 1;  // checksum broken
  EXPECT_FALSE(XELMetafileSize(wmf.data(), wmf.size(), w, h));
  // The helper computes a matching checksum for this header too, so the zero units per inch alone
  // must cause the refusal.
  EXPECT_FALSE(XELMetafileSize(PlaceableMetafile(1440, 720, 0).data(), 40, w, h));
  std::vector<std::uint8_t> plain(40, 0);  // a metafile without a placeable header has no size
  EXPECT_FALSE(XELMetafileSize(plain.data(), plain.size(), w, h));

  Picture emf(EnhancedMetafile(25400, 25400), kXELPictureMetafile);
  EXPECT_TRUE(XELCheckPicture(emf.record, kDefaults));
  // 254 mm at 3.2 pixels per millimetre is 812.8, rounded up.
  EXPECT_EQ(emf.record.width, 813);
  EXPECT_EQ(emf.record.height, 813);
  Picture small(PlaceableMetafile(1440, 720, 1440), kXELPictureMetafile);
  // This one measures 96 x 48: wide enough, but its height is below 64.
  EXPECT_EQ(XELCheckPictureAs(small.record, kDefaults), kXELPictureRefused);
}
