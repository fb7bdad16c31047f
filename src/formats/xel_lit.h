// XELLit: reads LIT books (the "ITOLITLS" container).
//
// Opening reads the headers, the piece table, the directory of AOLL chunks
// (names with section, offset and size), loads the data of every entry of
// section 0, and reads the section names and the manifest. The file is
// closed before Open returns. An entry of another section is read by
// decoding its whole section through the section's transforms (only LZX is
// known; a DRM-protected section names another and is not read).
//
// The binary markup decoder turns the package ("/meta") and the content
// documents back into text: tag and attribute numbers become names, text is
// written as ASCII with numeric references, and references through the
// manifest become file names. What the import engine makes of it is the
// import front end's business.
//
// Every count, offset and size read from the file is checked against the
// data it points into before it is used; a section's uncompressed size is
// capped before anything is allocated for it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/XELWideString.h"
#include "xel_lzx.h"

struct XELLitEntry {
  XELWideString name;
  std::uint64_t section = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> data;  // section 0 only
  bool hasData = false;
};

struct XELLitManifest {
  std::uint8_t group = 0;       // 0 reading-order documents, 1 other documents, 2 stylesheets, 3 images
  std::int32_t references = 0;  // spine entries that point to it
  XELWideString id;
  XELWideString fileName;  // the path's last part, with unsafe characters replaced
  XELWideString mediaType;
};

class XELLit {
 public:
  // The largest section decoded into memory, and the deepest element nesting.
  static constexpr std::uint64_t kMaxSectionBytes = 256u << 20;
  static constexpr std::int32_t kMaxDepth = 100;
  // What DecodeEntry writes for one book at most: kMaxOutputBytes, and
  // eight times the entries and sections it holds plus kOutputAllowance.
  static constexpr std::uint64_t kMaxOutputBytes = 256u << 20;
  static constexpr std::uint64_t kOutputAllowance = 16u << 20;
  static constexpr char16_t kLzxGuid[] = u"{0A9007C6-4076-11D3-8789-0000F8105754}";

  enum class Mode { Package, Document };

  XELLit() = default;
  ~XELLit() { Clear(); }
  XELLit(const XELLit&) = delete;
  XELLit& operator=(const XELLit&) = delete;

  // 0 on success, 1 when the file is no readable LIT book.
  std::uint8_t Open(const XELWideString& path);
  void Clear();

  // The first entry of the name, letter case ignored; null when absent.
  const XELLitEntry* FindEntry(std::u16string_view name) const;
  // The whole data of the section that holds the entry, after its
  // transforms; false when it cannot be read.
  bool ReadSection(const XELLitEntry& entry, std::vector<std::uint8_t>& out);
  // The LZX transform: `control` from the transform's own control words on,
  // `compressed` the section's content; the reset table is found by the
  // section's name. False on any fault.
  bool ReadLZXSection(const std::uint8_t* control, std::size_t controlLength, const std::uint8_t* compressed,
                      std::size_t compressedLength, const XELWideString& sectionName, std::vector<std::uint8_t>& out);
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of 16 bytes in the byte order of
  // Windows GUIDs.
  static XELWideString GuidToText(const std::uint8_t* guid);

  // --- Markup decoder ------------------------------------------------------------------
  // Decodes the entry's data into the output (which is not cleared); the
  // bytes decoded, or negative: -1 no data or damaged markup, -2 nested too
  // deep.
  std::int64_t DecodeEntry(const XELLitEntry* entry, Mode mode);
  // The decoder over data from `start`; resets nothing. The bytes consumed
  // (up to and including the closing tag of the element it was called for),
  // or negative.
  std::int64_t DecodeMarkup(const std::uint8_t* data, std::int64_t length, Mode mode, std::int64_t start);
  // Clears depth and text state before a document.
  void ResetDecoder() {
    depth_ = 0;
    textSeen_ = false;
  }
  std::string& Output() { return out_; }
  void WriteChar(std::uint32_t code);
  void WriteText(std::u16string_view text);
  // The file name of the first manifest item (groups 0 to 3) whose id equals
  // `id` exactly; empty when none.
  XELWideString ItemPathOfId(std::u16string_view id) const;

  const std::vector<XELLitEntry>& Entries() const { return entries_; }
  const std::vector<XELWideString>& Sections() const { return sections_; }
  std::vector<XELLitManifest>& Manifest(int group) { return manifest_[group]; }
  // The reading order as the front end builds it: items of the manifest.
  std::vector<XELLitManifest*>& Spine() { return spine_; }

 private:
  bool ReadContainer(const XELWideString& path);
  std::int64_t DecodeEntryData(const XELLitEntry& entry, Mode mode);
  bool ReadNameList();
  bool ReadManifest();
  std::int64_t DecodeTag(const std::uint8_t* data, std::int64_t length, Mode mode, std::int64_t& pos,
                         std::uint32_t flags, std::uint32_t tag);

  XELWideString path_;
  std::uint64_t contentOffset_ = 0;
  std::uint32_t directoryChunkSize_ = 0;
  std::uint32_t countChunkSize_ = 0;
  std::uint32_t directoryCheck_ = 0;
  std::uint32_t countCheck_ = 0;
  std::vector<XELLitEntry> entries_;
  std::vector<XELWideString> sections_;
  std::vector<XELLitManifest> manifest_[4];
  std::vector<XELLitManifest*> spine_;
  // Sections decoded by DecodeEntry, by number; an empty one could not be.
  std::map<std::uint64_t, std::vector<std::uint8_t>> decodedSections_;
  std::uint64_t sourceBytes_ = 0;    // loaded entries and decoded sections
  std::uint64_t decodedOutput_ = 0;  // what DecodeEntry has written
  XELLZX lzx_;
  std::string out_;
  std::int32_t depth_ = 0;
  bool textSeen_ = false;
};
