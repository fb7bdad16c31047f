// XEL_CHM: reads compiled HTML help files (the ITSF container).
//
// Opening reads the file and directory headers and walks the listing chunks
// of the directory into a file list, then reads the reset table and the
// control data of the LZX-compressed section. Any file's bytes can then be
// read: from the uncompressed section directly, from the compressed one by
// decoding whole reset intervals into one cached interval buffer (reading
// forward continues the decoder, reading backward starts again at interval
// 0). Every count, offset and size read from the file is checked against
// the section or file it points into before it is used.
//
// On top of the container, opening also puts the pages in reading order:
// the contents file named by the window definition (or #SYSTEM), else the
// link graph from the start page, then every other .htm/.html file by name,
// then the .txt files. The pages are loaded into memory.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/XELWideString.h"
#include "core/XEL_Files.h"
#include "xel_lzx.h"

class XEL_CHM;

class XEL_CHM_File {
 public:
  XEL_CHM* owner = nullptr;
  XELWideString name;         // without leading '/'
  std::uint32_t section = 0;  // 0 the uncompressed section, else the compressed one
  std::uint64_t offset = 0;   // within the section
  std::uint64_t length = 0;
  std::vector<std::uint8_t> data;  // a loaded page
  bool hasData = false;            // the page loaded whole
  bool plainText = false;
  bool inPageList = false;
  std::uint8_t kind = 0;  // the import engine's kind by extension, for the picture pass
};

// The bytes of one file under the tag scanner.
struct XEL_CHM_Buf {
  std::vector<std::uint8_t> data;
  std::size_t pos = 0;
};

class XEL_CHM {
 public:
  // The code of a named character reference ("amp" -> '&'), 0 when unknown.
  // The markup engine's entity table goes here; without it every named
  // reference stays as written.
  using EntityLookup = std::function<std::int32_t(std::u16string_view)>;

  // Limits for what a damaged file may ask for; kMaxTotalLoad holds for the
  // pages and pictures of one file together.
  static constexpr std::uint32_t kMaxChunkSize = 1u << 20;
  static constexpr std::uint32_t kMaxIntervalBytes = 16u << 20;
  static constexpr std::uint64_t kMaxTotalLoad = 256u << 20;

  XEL_CHM() = default;
  ~XEL_CHM();
  XEL_CHM(const XEL_CHM&) = delete;
  XEL_CHM& operator=(const XEL_CHM&) = delete;

  // 0 on success, 1 when the file cannot be used.
  std::uint8_t Open(const XELWideString& path);
  void Close();
  // Exact name (without leading '/'), letter case ignored; null when absent.
  XEL_CHM_File* FindFile(const XELWideString& name);
  // Up to count bytes of the file from offset into destination; the bytes
  // delivered (fewer on damaged data or past the file's end).
  std::int64_t ReadFile(XEL_CHM_File* file, std::uint8_t* destination, std::int64_t count, std::int64_t offset);

  void SetEntityLookup(EntityLookup lookup) { entities_ = std::move(lookup); }

  // The directory in stored order, and the pages in reading order.
  const std::vector<std::unique_ptr<XEL_CHM_File>>& Files() const { return files_; }
  const std::vector<XEL_CHM_File*>& Pages() const { return pages_; }
  // The directory by offset: reading in this order decodes each reset
  // interval of the compressed section once.
  const std::vector<XEL_CHM_File*>& FilesByOffset() const { return byOffset_; }
  // The whole file into `data`; false (and `data` empty) when fewer bytes
  // arrive than its length, or it is too big to load.
  bool ReadWhole(XEL_CHM_File* file, std::vector<std::uint8_t>& data);
  // ReadWhole for the book's pages and pictures: false, without reading,
  // when another file of the same range was loaded already (many directory
  // entries may name one range) or when the file's total would pass
  // maxTotalLoad or what the two sections hold together.
  bool LoadOnce(XEL_CHM_File* file, std::vector<std::uint8_t>& data);
  std::uint64_t maxTotalLoad = kMaxTotalLoad;  // tests and the import lower it
  // The start file was a contents file; the help file's title.
  bool ContentsFlag() const { return contents_; }
  const XELWideString& Title() const { return title_; }
  std::uint32_t WindowBits() const { return windowBits_; }
  std::uint32_t BytesPerInterval() const { return intervalBytes_; }

  // The tag scanner, also for tests: the next tag's text (empty at the end
  // of the buffer or at an empty tag), and a tag split into name and rest.
  XELWideString ReadTag(XEL_CHM_Buf& buffer) const;
  static void SplitTag(const XELWideString& tag, XELWideString& name, XELWideString& rest);

 private:
  bool OpenContainer(const XELWideString& path);
  bool ReadListing(std::uint32_t firstChunk, std::uint64_t directoryLength);
  void ReadChunkEntries(const std::uint8_t* chunk, std::uint32_t end);
  bool ReadResetTable();
  std::int64_t CompressedRead(std::uint8_t* destination, std::int64_t count, std::uint64_t position);
  std::int64_t DecodeInterval(std::uint64_t interval, bool forced);
  bool DecodeIntervalBlocks(std::uint64_t interval);

  // Page order.
  void BuildPages();
  XEL_CHM_File* StartFromWindows();
  XEL_CHM_File* StartFromSystem();
  void AddPage(XEL_CHM_File* file);
  void ReadContents(XEL_CHM_File* file);
  void WalkLinks(XEL_CHM_File* start);

  XELFile chm_;
  XELLZX lzx_;
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> loadedRanges_;  // section, offset, length
  std::uint64_t totalLoaded_ = 0;
  EntityLookup entities_;
  std::vector<std::unique_ptr<XEL_CHM_File>> files_;
  std::vector<XEL_CHM_File*> byName_;
  std::vector<XEL_CHM_File*> byOffset_;
  std::vector<XEL_CHM_File*> pages_;
  std::uint64_t directoryOffset_ = 0;
  std::uint64_t contentOffset_ = 0;
  std::uint32_t chunkSize_ = 0;
  std::uint64_t compressedLength_ = 0;
  std::uint64_t blockSize_ = 0;
  std::uint32_t blocksPerInterval_ = 0;
  std::uint32_t intervalBytes_ = 0;
  std::uint32_t windowBits_ = 0;
  std::int64_t cachedInterval_ = -1;
  std::int64_t cachedBytes_ = 0;
  XEL_CHM_File* content_ = nullptr;
  std::vector<std::uint64_t> resetTable_;  // compressed offset of every block
  std::vector<std::uint8_t> blockBuffer_;
  std::vector<std::uint8_t> intervalBuffer_;
  std::vector<std::uint8_t> chunk_;
  bool contents_ = false;
  XELWideString title_;
};
