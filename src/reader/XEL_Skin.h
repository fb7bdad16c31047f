// Book and scroll skins: the "CONFIG.INI" description of a skin zip checked
// rule by rule, its picture (BMP or JPEG) decoded, the page columns of a
// book skin, the font sections applied to the settings, and the picture
// that stands in for a skin whose description is broken.
//
// Every check returns the text the user sees on the error picture, or the
// empty text when it passed; the first broken rule ends a load.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "XELWideString.h"
#include "XEL_OptIni.h"
#include "vcl_graphics.h"

class XELOptions;
class XELSkinColumn;

enum class XELSkinKind : std::uint8_t { Book, Scroll };

// Skin states of the main window.
inline constexpr std::int32_t kSkinNone = 0;
inline constexpr std::int32_t kSkinError = 1;
inline constexpr std::int32_t kSkinLoaded = 2;

// What one kind of skin keeps in the main window, by reference.
struct XELSkinTarget {
  vcl::TBitmap& picture;
  std::int32_t& state;
  bool& applyFonts;
};

// Reports a broken rule (the main window draws the error picture).
using XELSkinReport = std::function<void(const std::string& message)>;

// --- Values of a description ---

// A decimal integer with an optional sign that fits in 32 bits.
bool XELSkinInt(const std::string& value, std::int32_t& result);
// The result of reading a colour code: pairs of hexadecimal digits, the
// first pair the lowest byte (red), at most four pairs.
enum class XELSkinColorCode : std::uint8_t { Ok, Empty, Odd, NotHex };
XELSkinColorCode XELSkinColor(const std::string& code, std::int32_t& color);

// --- Pictures ---

// Width, height and bits per pixel as a picture's header states them.
struct XELSkinPictureInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits = 0;
};
// Header checks only: false for data that is not a picture of its kind or
// that claims a size beyond the caps.
bool XELSkinBmpInfo(const std::uint8_t* data, std::size_t size, XELSkinPictureInfo& info);
bool XELSkinJpegInfo(const std::uint8_t* data, std::size_t size, XELSkinPictureInfo& info);
// Decodes a BMP or JPEG held in memory. 24-bit pictures (and colour JPEGs)
// land in `picture` as 24-bit; other depths only report their bits, with
// the picture left 8-bit of the stated size. False for damaged data.
bool XELDecodeSkinPicture(const std::uint8_t* data, std::size_t size, bool jpeg, vcl::TBitmap& picture,
                          std::int32_t& bits);

// A skin's members are read into memory whole: larger ones are refused by
// their stated size before anything is read (a picture member is then
// "corrupted", a description no description at all). 64 MB holds a 24-bit
// page of more than 20 million pixels.
inline constexpr std::int64_t kSkinMaxPictureMember = 64 << 20;
inline constexpr std::int64_t kSkinMaxDescriptionMember = 1 << 20;
// The error picture's message for a description the parser refuses; worded
// like the message of a broken picture member.
inline constexpr const char* kSkinBrokenDescription = "File CONFIG.INI is corrupted";

// --- Descriptions ---

// "Image[0]" and its "FileName" with a BMP or JPEG extension.
std::string XELCheckSkinImage(const XELOptIni& description, std::string& fileName, bool& jpeg);
// Finds the member named fileName (whole name, any case) in the zip,
// decodes it into the picture and checks its depth and size.
std::string XELReadSkinPicture(const XELWideString& zipPath, const std::string& fileName, bool jpeg,
                               vcl::TBitmap& picture);
// Empties the page geometry: no columns, design size and text width 0.
void XELClearSkinGeometry(XELSkinColumn& geometry);
// Design size, text width and columns of a book skin into the geometry,
// each stored as soon as it passes.
std::string XELReadBookSkinGeometry(const XELOptIni& description, XELSkinColumn& geometry);

// The largest font size a skin may set, in points.
inline constexpr std::int32_t kSkinMaxFontSize = 1638;
// The target of a font section: the book font ("Font"), the proportional
// ("FontProp") or the fixed-width ("FontMono") font of scroll skins.
enum class XELSkinFont : std::uint8_t { Book, Proportional, FixedWidth };
// Applies a font section key by key; settings applied before a broken key
// stay. The caller holds the settings block's update lock.
std::string XELApplySkinFont(XELOptions& options, const XELOptIni& section, XELSkinFont font);

// Loads a book skin whose description is read: every rule, the picture, the
// page geometry and (when asked) the "Font" section. Broken rules go to
// `report`; the state becomes 2 once picture and geometry pass.
void XELLoadBookSkin(const XELOptIni& description, const XELWideString& zipPath, XELSkinTarget target,
                     XELSkinColumn& geometry, XELOptions& options, const XELSkinReport& report);
// Loads a scroll skin; with its fonts asked for, the margins are converted
// to pixels of `textWidth` and each font section goes to `loadFont`.
using XELSkinFontLoader = std::function<void(const XELOptIni& section, bool proportional)>;
void XELLoadScrollSkin(const XELOptIni& description, const XELWideString& zipPath, XELSkinTarget target,
                       XELOptions& options, std::int32_t textWidth, const XELSkinReport& report,
                       const XELSkinFontLoader& loadFont);

// Draws the error picture: "Skin filename - " and the skin's name on the
// first line, the message below, white on black.
void XELDrawSkinError(vcl::TBitmap& picture, const XELWideString& skinName, const std::string& message);
