// Arbitrary bytes as a skin, loaded the way the main window loads one: the
// text up to the first NUL byte is the archive's "CONFIG.INI", the bytes
// after it the picture member named by the description's FileName. Both go
// into a stored zip that the skin slot opens; the slot parses the
// description and hands the archive to the book and the scroll loader, with
// the font sections applied to a settings block. No input may throw out of
// the slot; a loaded book skin must have a picture of at least 128 pixels a
// side and columns inside its design page. Seeds in corpus/skin/ (see
// README.skin.md) come from tests/fixtures/skins.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "XEL_Image.h"
#include "XEL_Settings.h"
#include "XEL_SpeedControl.h"
#include "platform/win/win_text.h"
#include "reader/XEL_DisplaySettings.h"
#include "reader/XEL_Skin.h"

namespace {

namespace fs = std::filesystem;

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A zip of stored members, as zip -0 writes it.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out, directory;
  for (const auto& member : members) {
    const std::string& name = member.first;
    const std::string& data = member.second;
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    auto shared = [&](std::string& s) {
      Put16(s, 10);  // version needed
      Put16(s, 0);   // flags
      Put16(s, 0);   // stored
      Put32(s, 0);   // time and date
      Put32(s, crc);
      Put32(s, static_cast<std::uint32_t>(data.size()));
      Put32(s, static_cast<std::uint32_t>(data.size()));
      Put16(s, static_cast<std::uint32_t>(name.size()));
      Put16(s, 0);
    };
    Put32(out, 0x04034B50);
    shared(out);
    out += name;
    out += data;
    Put32(directory, 0x02014B50);
    Put16(directory, 20);
    shared(directory);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, 0);
    Put32(directory, offset);
    directory += name;
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(members.size()));
  Put16(out, static_cast<std::uint32_t>(members.size()));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, at);
  Put16(out, 0);
  return out;
}

XELWideString W(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}

struct Scratch {
  std::string folder;
  Scratch() {
    std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/xel-fuzz-skin-XXXXXX" : "/tmp/xel-fuzz-skin-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    folder = pattern + "/";
  }
  ~Scratch() { fs::remove_all(folder); }
};

// The picture member's name: the description's FileName when it has one.
std::string PictureName(const std::uint8_t* text, std::size_t size) {
  XELOptIni description;
  try {
    XELOptIni::LoadFromMemory(description, text, size);
  } catch (const std::exception&) {
    return "a.bmp";
  }
  std::string fileName;
  bool jpeg = false;
  XELCheckSkinImage(description, fileName, jpeg);
  return fileName.empty() ? "a.bmp" : fileName;
}

void Load(const Scratch& scratch, XELSkinKind kind) {
  XELSkinSlot slot;
  vcl::TBitmap picture(0, 0);
  std::int32_t state = kSkinNone;
  bool fonts = true;
  XELSkinTarget target{picture, state, fonts};
  XELSkinReport report = [&](const std::string&) { state = kSkinError; };
  XELOptions options;
  options.SetQualityPriority(1);
  XELSkinColumn geometry;
  try {
    slot.Load(
        W(scratch.folder), W("skin"), W(scratch.folder + "temp/"),
        [&](const XELWideString& zip) {
          if (kind == XELSkinKind::Book)
            XELLoadBookSkin(slot.description, zip, target, geometry, options, report);
          else
            XELLoadScrollSkin(slot.description, zip, target, options, 800, report,
                              [&](const XELOptIni& section, bool proportional) {
                                XELApplySkinFont(options, section,
                                                 proportional ? XELSkinFont::Proportional : XELSkinFont::FixedWidth);
                              });
        },
        report);
  } catch (const XELSkinError&) {
    return;  // no description: no skin
  }
  if (state != kSkinLoaded) return;
  if (picture.Width() < 128 || picture.Height() < 128) __builtin_trap();
  if (kind != XELSkinKind::Book) return;
  if (geometry.first == nullptr) __builtin_trap();
  for (XELSkinColumnObject* c = geometry.first; c != nullptr; c = c->next)
    if (c->Left < 0 || c->Left + geometry.TextWidth > geometry.PictureWidth ||
        c->Top + c->Height > geometry.PictureHeight)
      __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t textSize = split != nullptr ? static_cast<std::size_t>(split - data) : size;
  std::vector<std::pair<std::string, std::string>> members{
      {"CONFIG.INI", std::string(reinterpret_cast<const char*>(data), textSize)}};
  if (split != nullptr)
    members.emplace_back(PictureName(data, textSize),
                         std::string(reinterpret_cast<const char*>(split + 1), size - textSize - 1));
  const std::string zip = StoredZip(members);
  if (FILE* f = std::fopen((scratch.folder + "skin.zip").c_str(), "wb")) {
    std::fwrite(zip.data(), 1, zip.size(), f);
    std::fclose(f);
  }
  fs::create_directories(scratch.folder + "temp");
  Load(scratch, XELSkinKind::Book);
  Load(scratch, XELSkinKind::Scroll);
  return 0;
}
