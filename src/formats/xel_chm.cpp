/*
 * Opens a compiled help file and arranges its HTML and text files as an ordered list of pages with
 * their bytes loaded. OpenContainer reads the directory into files_, sorts the indexes and then
 * reads the reset table; the sort must come first because FindFile searches byName_. BuildPages
 * takes its order from the contents file or from the links of a start page, and appends the pages
 * that neither reached. File contents come through ReadFile, which reads section 0 straight from
 * the container and other sections through an LZX decoder with a cache of one interval.
 */
#include "xel_chm.h"

#include <algorithm>
#include <cstring>

#include "core/XELChars.h"
#include "core/XEL_FilesSystem.h"
#include "core/XEL_XML.h"
#include "xel_archive_reader.h"

namespace {

constexpr std::uint32_t kNoChunk = 0xFFFFFFFFu;
constexpr std::uint64_t kMaxLoad = 256u << 20;  // the largest file read whole into memory
const char16_t kResetTableName[] =
    u"::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable";
const char16_t kContentName[] = u"::DataSpace/Storage/MSCompressed/Content";
const char16_t kControlName[] = u"::DataSpace/Storage/MSCompressed/ControlData";

XELWideString W(std::u16string_view text) {
  return XELWideString::FromUnits(text.data(), static_cast<std::int32_t>(text.size()));
}

// Both the sort of byName_ and the binary search in FindFile go through this comparison. If the
// two used different orders, lookups would miss names that are present.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size()));
}
bool StartsNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// The extension from the last '.' that follows the last '\' or ':'.
std::u16string_view Extension(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  const std::size_t separator = name.find_last_of(u"\\:");
  if (separator != std::u16string_view::npos && separator > dot) return {};
  return name.substr(dot);
}
bool IsHtml(std::u16string_view name) {
  const auto ext = Extension(name);
  return EqualsNoCase(ext, u".htm") || EqualsNoCase(ext, u".html");
}
bool IsText(std::u16string_view name) {
  return EqualsNoCase(Extension(name), u".txt");
}

// A 7-bit-per-byte number, most significant group first; a byte below 0x80
// ends it, and so does the end of the entry area.
std::uint64_t ReadVarint(const std::uint8_t* chunk, std::uint32_t& pos, std::uint32_t end) {
  std::uint64_t value = 0;
  while (pos < end) {
    const std::uint8_t byte = chunk[pos++];
    // The bytes 0x81 0x05 give 1, then (1 << 7) | 5 = 133. The high bit of the first byte says
    // that another group follows.
    value = (value << 7) | (byte & 0x7F);
    if (byte < 0x80) break;
  }
  return value;
}

// The integer conversion of a numeric character reference: decimal after
// optional spaces and a sign, or hexadecimal after x, X, $, 0x or 0X.
// Anything that does not convert whole gives 0.
std::int64_t ConvertNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int base = 10;
  if (i < text.size() && (text[i] == u'x' || text[i] == u'X' || text[i] == u'$')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return 0;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return 0;
    value = value * base + digit;
    // Checked after each digit, so the value stays below 2^31 and the next multiplication by 10 or
    // 16 cannot overflow 64 bits.
    if (value > 0x7FFFFFFF) return 0;
  }
  return negative ? -value : value;
}

// Words of a tag's rest: split at spaces outside double quotes.
std::vector<std::u16string> SplitWords(std::u16string_view text) {
  std::vector<std::u16string> words;
  std::u16string word;
  bool quoted = false;
  for (char16_t c : text) {
    // The quotes stay in the word, because LinkOf needs the opening one to match its prefix and
    // the closing one to find the link's end.
    if (c == u'"') quoted = !quoted;
    if (c == u' ' && !quoted) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The link of a word that begins with the prefix: from after the prefix up
// to the next double quote, or to the word's end.
std::u16string LinkOf(const std::u16string& word, std::u16string_view prefix) {
  if (!StartsNoCase(word, prefix)) return {};
  // The search starts behind the opening quote, which belongs to the prefix. In href="a.htm" the
  // prefix takes 6 characters and the closing quote is at 11, so 5 characters are returned.
  const std::size_t end = word.find(u'"', prefix.size());
  return word.substr(prefix.size(), end == std::u16string::npos ? std::u16string::npos : end - prefix.size());
}

}  // namespace

XEL_CHM::~XEL_CHM() {
  Close();
}

void XEL_CHM::Close() {
  resetTable_.clear();
  try {
    chm_.Close();
  } catch (const XELFileError&) {
  }
  blockBuffer_.clear();
  intervalBuffer_.clear();
  chunk_.clear();
  // These three lists hold plain pointers to the objects that files_ owns, so they are emptied
  // before those objects are destroyed.
  pages_.clear();
  byName_.clear();
  byOffset_.clear();
  while (!files_.empty()) files_.pop_back();  // last first
  content_ = nullptr;
  cachedInterval_ = -1;
  cachedBytes_ = 0;
  loadedRanges_.clear();
  totalLoaded_ = 0;
  // Zero here makes CompressedRead return nothing until ReadResetTable has accepted a new layout.
  intervalBytes_ = 0;
  blocksPerInterval_ = 0;
  contents_ = false;
  title_ = {};
}

// Returns 0 on success and 1 on failure. A failure at any step, a file error while building the
// pages included, releases what was gathered so far.
std::uint8_t XEL_CHM::Open(const XELWideString& path) {
  try {
    if (!OpenContainer(path)) {
      Close();
      return 1;
    }
    BuildPages();
    return 0;
  } catch (const XELFileError&) {
    Close();
    return 1;
  }
}

bool XEL_CHM::OpenContainer(const XELWideString& path) {
  Close();
  const win::FileHandle handle = XELFileOpen(path, false);
  if (handle == win::INVALID_HANDLE_VALUE) return false;
  chm_.Open(handle, 16, 2);
  const std::uint64_t size = static_cast<std::uint64_t>(chm_.FileSize());
  if (size < 88) return false;
  std::uint8_t header[96];
  chm_.Read(header, sizeof header, 0);
  if (std::memcmp(header, "ITSF", 4) != 0) return false;
  const std::uint32_t version = XELLe32(header + 4);
  if (version == 3) {
    if (size < 96) return false;
  } else if (version != 2) {
    return false;
  }
  const std::uint32_t headerLength = XELLe32(header + 8);
  const std::uint64_t directory = XELLe64(header + 72);
  const std::uint64_t directoryLength = XELLe64(header + 80);
  // Version 3 stores the content offset in its last 8 bytes, which is why it needs 96 bytes. In
  // version 2 the content follows the directory: a directory at 120 with a length of 8,276 puts it
  // at 8,396.
  contentOffset_ = version == 3 ? XELLe64(header + 88) : directory + directoryLength;
  if (directory < headerLength || directory > size - 84) return false;
  std::uint8_t itsp[84];
  chm_.Read(itsp, sizeof itsp, static_cast<std::int64_t>(directory));
  if (std::memcmp(itsp, "ITSP", 4) != 0 || XELLe32(itsp + 4) != 1 || XELLe32(itsp + 8) != 84) return false;
  chunkSize_ = XELLe32(itsp + 16);
  // A listing chunk has 20 bytes in front of its entries. The lower bound also keeps chunkSize_ -
  // 20 in ReadListing from wrapping below zero.
  if (chunkSize_ < 20 || chunkSize_ > kMaxChunkSize) return false;
  directoryOffset_ = directory + 84;
  chunk_.assign(chunkSize_, 0);
  ReadListing(XELLe32(itsp + 32), directoryLength);

  byName_.clear();
  byOffset_.clear();
  for (auto& file : files_) byName_.push_back(file.get());
  byOffset_ = byName_;
  // The stable sort keeps names that compare equal in directory order. FindFile takes the first of
  // such a run, so the entry listed first wins.
  std::stable_sort(byName_.begin(), byName_.end(), [](const XEL_CHM_File* a, const XEL_CHM_File* b) {
    return CompareNoCase(a->name.View(), b->name.View()) < 0;
  });
  std::stable_sort(byOffset_.begin(), byOffset_.end(),
                   [](const XEL_CHM_File* a, const XEL_CHM_File* b) { return a->offset < b->offset; });
  cachedInterval_ = -1;
  return ReadResetTable();
}

bool XEL_CHM::ReadListing(std::uint32_t chunkIndex, std::uint64_t directoryLength) {
  // Every chunk is read at most once, so a chain that loops ends; chunks
  // must lie inside both the directory and the file.
  const std::uint64_t fileSize = static_cast<std::uint64_t>(chm_.FileSize());
  const std::uint64_t room = fileSize > directoryOffset_ ? fileSize - directoryOffset_ : 0;
  // Counts whole chunks: with 100,000 bytes of room, a directory length of 33,000 and chunks of
  // 4,096 bytes, 8 fit and the valid indexes are 0 to 7.
  const std::uint64_t chunks = std::min(room, directoryLength) / chunkSize_;
  std::vector<bool> seen(static_cast<std::size_t>(chunks), false);
  while (chunkIndex != kNoChunk) {
    if (chunkIndex >= chunks || seen[chunkIndex]) break;
    seen[chunkIndex] = true;
    chm_.Read(chunk_.data(), static_cast<std::int32_t>(chunkSize_),
              static_cast<std::int64_t>(directoryOffset_ + static_cast<std::uint64_t>(chunkIndex) * chunkSize_));
    // A chunk of another kind ends the chain without an error; the entries read before it are
    // kept.
    if (std::memcmp(chunk_.data(), "PMGL", 4) != 0) break;
    const std::uint32_t freeArea = XELLe32(chunk_.data() + 4);
    // The free area lies at the chunk's end. In a chunk of 4,096 bytes, 500 free bytes end the
    // entries at 3,596; a value above 4,076 cannot be right and gives 20, which means no entries.
    const std::uint32_t end = freeArea > chunkSize_ - 20 ? 20 : chunkSize_ - freeArea;
    ReadChunkEntries(chunk_.data(), end);
    chunkIndex = XELLe32(chunk_.data() + 16);
  }
  return true;
}

void XEL_CHM::ReadChunkEntries(const std::uint8_t* chunk, std::uint32_t end) {
  std::uint32_t pos = 20;
  while (pos < end) {
    // Takes at least one byte while pos is below end, so the loop advances even when the rest of
    // an entry is empty or cut off.
    const std::uint64_t nameLength = ReadVarint(chunk, pos, end);
    const std::uint32_t nameEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(pos + nameLength, end));
    std::u16string name;
    while (pos < nameEnd) {
      std::uint32_t c = 0;
      const int n = XELUtf8DecodeChar(chunk + pos, nameEnd - pos, c);
      if (n < 1) break;
      name += static_cast<char16_t>(c & 0xFFFF);
      pos += static_cast<std::uint32_t>(n);
    }
    const std::uint64_t section = ReadVarint(chunk, pos, end);
    const std::uint64_t offset = ReadVarint(chunk, pos, end);
    const std::uint64_t length = ReadVarint(chunk, pos, end);
    // Leading slashes are dropped, so /index.htm is found as index.htm. A name with nothing else
    // makes no file; its three numbers have been read by then, so pos already stands at the next
    // entry.
    const std::size_t first = name.find_first_not_of(u'/');
    if (first == std::u16string::npos) continue;
    auto file = std::make_unique<XEL_CHM_File>();
    file->owner = this;
    file->name = W(std::u16string_view(name).substr(first));
    file->section = static_cast<std::uint32_t>(section);
    file->offset = offset;
    file->length = length;
    files_.push_back(std::move(file));
  }
}

bool XEL_CHM::ReadResetTable() {
  XEL_CHM_File* table = FindFile(W(kResetTableName));
  content_ = FindFile(W(kContentName));
  XEL_CHM_File* control = FindFile(W(kControlName));
  if (table == nullptr || content_ == nullptr || control == nullptr) return false;
  // The table and the compressed data are read straight from the file: both
  // must lie in the uncompressed section, inside the file.
  const std::uint64_t fileSize = static_cast<std::uint64_t>(chm_.FileSize());
  // Each comparison makes the next subtraction safe from wrapping. In a file of 1,000 bytes with
  // content at 300, a file at offset 600 may be 100 bytes long: 600 is within 700, and 100 within
  // the 100 left; 101 is refused.
  auto inside = [&](const XEL_CHM_File* file) {
    return file->section == 0 && contentOffset_ <= fileSize && file->offset <= fileSize - contentOffset_ &&
           file->length <= fileSize - contentOffset_ - file->offset;
  };
  if (!inside(table) || !inside(content_)) return false;
  std::uint8_t header[40];
  if (ReadFile(table, header, 40, 0) != 40) return false;
  const std::uint32_t entries = XELLe32(header + 4);
  const std::uint32_t headerLength = XELLe32(header + 12);
  if (XELLe32(header) != 2 || entries < 1) return false;
  compressedLength_ = XELLe64(header + 24);
  blockSize_ = XELLe64(header + 32);
  // Dividing the space avoids a product that could overflow: a table of 56 bytes with a header of
  // 40 has room for (56 - 40) / 8 = 2 entries.
  if (headerLength > table->length || entries > (table->length - headerLength) / 8) return false;
  // The last block ends at compressedLength_, so this bound keeps the reads of
  // DecodeIntervalBlocks inside the content file.
  if (compressedLength_ > content_->length) return false;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(entries) * 8);
  chm_.Read(raw.data(), static_cast<std::int32_t>(raw.size()),
            static_cast<std::int64_t>(contentOffset_ + table->offset + headerLength));
  resetTable_.resize(entries);
  for (std::uint32_t i = 0; i < entries; ++i) resetTable_[i] = XELLe64(raw.data() + 8 * i);

  std::uint8_t data[24];
  // The control data must lie in section 0 as well: intervalBytes_ is still 0 here, so reading it
  // from a compressed section delivers nothing and the container is refused.
  if (control->length < 24 || ReadFile(control, data, 24, 0) != 24 || std::memcmp(data + 4, "LZXC", 4) != 0)
    return false;
  std::uint64_t interval = XELLe32(data + 12);
  std::uint64_t window = XELLe32(data + 16);
  // Version 2 of the control data counts in units of 32 KiB: a stored 2 becomes 65,536. Other
  // versions are taken as bytes.
  if (XELLe32(data + 8) == 2) {
    interval <<= 15;
    window <<= 15;
  }
  // A window of 0 or 1 would make the divisor window / 2 zero. A window of 65,536 has frames of
  // 32,768, so an interval of 65,536 is accepted and holds two blocks.
  if (window <= 1 || interval == 0 || interval % (window / 2) != 0) return false;
  // The decoder takes windows of 2^15 to 2^21 bytes, and each block of the
  // reset table is one frame of half a window.
  if ((window & (window - 1)) != 0 || window < (1u << XELLZX::kMinWindowBits) ||
      window > (1u << XELLZX::kMaxWindowBits) || blockSize_ != window / 2)
    return false;
  const std::uint64_t blocks = interval / (window / 2);
  // Since blockSize_ equals half the window, this product is the interval itself. The limit bounds
  // the size of intervalBuffer_.
  if (blocks * blockSize_ > kMaxIntervalBytes) return false;
  blocksPerInterval_ = static_cast<std::uint32_t>(blocks);
  intervalBytes_ = static_cast<std::uint32_t>(blocks * blockSize_);
  // Ends as the base-2 logarithm of the window, 16 for 65,536, which is the form the decoder's
  // Init takes.
  windowBits_ = 0;
  while ((window >> windowBits_) > 1) ++windowBits_;
  intervalBuffer_.assign(intervalBytes_, 0);
  return true;
}

XEL_CHM_File* XEL_CHM::FindFile(const XELWideString& name) {
  const auto at = std::lower_bound(
      byName_.begin(), byName_.end(), name.View(),
      [](const XEL_CHM_File* file, std::u16string_view key) { return CompareNoCase(file->name.View(), key) < 0; });
  if (at == byName_.end() || CompareNoCase((*at)->name.View(), name.View()) != 0) return nullptr;
  return *at;
}

// Returns the number of bytes delivered, which may be less than asked for. A null file, a negative
// offset or one at the end gives 0, and so does a file error, even after some bytes were copied.
std::int64_t XEL_CHM::ReadFile(XEL_CHM_File* file, std::uint8_t* destination, std::int64_t count, std::int64_t offset) {
  if (file == nullptr || offset < 0 || static_cast<std::uint64_t>(offset) >= file->length) return 0;
  count = static_cast<std::int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count < 0 ? 0 : count),
                                                            file->length - static_cast<std::uint64_t>(offset)));
  if (count < 1) return 0;
  try {
    if (file->section == 0) {
      const std::uint64_t fileSize = static_cast<std::uint64_t>(chm_.FileSize());
      if (contentOffset_ > fileSize || file->offset > fileSize - contentOffset_ ||
          static_cast<std::uint64_t>(offset) >= fileSize - contentOffset_ - file->offset)
        return 0;
      const std::uint64_t at = contentOffset_ + file->offset + static_cast<std::uint64_t>(offset);
      count = static_cast<std::int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), fileSize - at));
      for (std::int64_t done = 0; done < count;) {
        const std::int32_t piece = static_cast<std::int32_t>(std::min<std::int64_t>(count - done, 1 << 30));
        chm_.Read(destination + done, piece, static_cast<std::int64_t>(at) + done);
        done += piece;
      }
      return count;
    }
    std::int64_t delivered = 0;
    // CompressedRead stops at the end of an interval. With intervals of 65,536 bytes, 10,000 bytes
    // from position 60,000 arrive as 5,536 and then 4,464. An interval that cannot be decoded ends
    // the loop with what came before it.
    while (delivered < count) {
      const std::int64_t piece = CompressedRead(destination + delivered, count - delivered,
                                                file->offset + static_cast<std::uint64_t>(offset + delivered));
      if (piece < 1) break;
      delivered += piece;
    }
    return delivered;
  } catch (const XELFileError&) {
    return 0;
  }
}

std::int64_t XEL_CHM::CompressedRead(std::uint8_t* destination, std::int64_t count, std::uint64_t position) {
  if (intervalBytes_ == 0 || content_ == nullptr) return 0;
  // With intervals of 65,536 bytes, position 70,000 is 4,464 bytes into interval 1. The limit
  // below rounds up: 5 table blocks at 2 per interval make (5 + 1) / 2 = 3 intervals, so 0 to 2
  // are accepted.
  const std::uint64_t interval = position / intervalBytes_;
  // An interval past the reset table holds nothing; never decode towards it.
  if (interval >= (resetTable_.size() + blocksPerInterval_ - 1) / blocksPerInterval_) return 0;
  const std::uint64_t start = interval * intervalBytes_;
  std::int64_t decoded = DecodeInterval(interval, false);
  // The first try carries the decoder's window forward from earlier intervals. If damage there
  // stops it, the second starts a fresh decoder at this interval, so one bad interval need not
  // hide those after it.
  if (decoded < 1) decoded = DecodeInterval(interval, true);
  if (decoded < 1) return 0;
  const std::int64_t available = static_cast<std::int64_t>(start + static_cast<std::uint64_t>(decoded) - position);
  const std::int64_t n = std::min(count, available);
  if (n < 1) return 0;
  std::memcpy(destination, intervalBuffer_.data() + (position - start), static_cast<std::size_t>(n));
  return n;
}

std::int64_t XEL_CHM::DecodeInterval(std::uint64_t interval, bool forced) {
  if (cachedInterval_ >= 0 && static_cast<std::uint64_t>(cachedInterval_) == interval) return cachedBytes_;
  std::uint64_t from = static_cast<std::uint64_t>(cachedInterval_) + 1;
  // Going forward continues with the decoder as it stands: from cached interval 3 to 5, intervals
  // 4 and 5 are decoded. Going back, or with nothing cached, needs a fresh decoder and starts at
  // interval 0, unless forced starts it at the wanted one.
  if (forced || cachedInterval_ < 0 || static_cast<std::uint64_t>(cachedInterval_) >= interval) {
    if (lzx_.Init(static_cast<int>(windowBits_))) return 0;
    lzx_.Reset();
    from = forced ? interval : 0;
  }
  // The buffer is about to be overwritten. Dropping the cache mark first means that a failure or
  // an exception cannot leave it claiming an interval the buffer no longer holds.
  cachedInterval_ = -1;
  cachedBytes_ = 0;
  for (std::uint64_t j = from; j <= interval; ++j)
    if (!DecodeIntervalBlocks(j)) return 0;
  // Counts the blocks that the table really has. With 5 blocks at 2 per interval, interval 2 has
  // just block 4, so one block size is reported instead of two.
  std::int64_t bytes = 0;
  for (std::uint32_t i = 0; i < blocksPerInterval_; ++i)
    if (interval * blocksPerInterval_ + i < resetTable_.size()) bytes += static_cast<std::int64_t>(blockSize_);
  cachedInterval_ = static_cast<std::int64_t>(interval);
  cachedBytes_ = bytes;
  return bytes;
}

bool XEL_CHM::DecodeIntervalBlocks(std::uint64_t interval) {
  for (std::uint32_t i = 0; i < blocksPerInterval_; ++i) {
    const std::uint64_t b = interval * blocksPerInterval_ + i;
    if (b >= resetTable_.size()) break;
    const std::uint64_t from = resetTable_[b];
    // A block ends where the next one starts, and the last at compressedLength_. Offsets that run
    // backwards are refused below, before the difference is used as a length.
    const std::uint64_t to = b + 1 < resetTable_.size() ? resetTable_[b + 1] : compressedLength_;
    if (from > to || to > compressedLength_) return false;
    std::uint8_t* out = intervalBuffer_.data() + static_cast<std::size_t>(i) * blockSize_;
    const std::uint32_t length = static_cast<std::uint32_t>(to - from);
    // No frame compresses to nothing; writers end the table with an empty
    // block, which stands for no data. Empty blocks anywhere else would only
    // make a small file decode to any number of zeros.
    if (length == 0) {
      if (b + 1 < resetTable_.size()) return false;
      std::memset(out, 0, blockSize_);
      continue;
    }
    blockBuffer_.resize(length);
    chm_.Read(blockBuffer_.data(), static_cast<std::int32_t>(length),
              static_cast<std::int64_t>(contentOffset_ + content_->offset + from));
    if (lzx_.Decompress(blockBuffer_.data(), out, static_cast<std::int32_t>(blockSize_),
                        static_cast<std::int32_t>(length)))
      return false;
  }
  return true;
}

bool XEL_CHM::ReadWhole(XEL_CHM_File* file, std::vector<std::uint8_t>& data) {
  data.clear();
  if (file == nullptr || file->length > kMaxLoad) return false;
  // What a section can hold at most: the file behind the content offset, or
  // the blocks of the reset table.
  const std::uint64_t room = file->section == 0 ? static_cast<std::uint64_t>(chm_.FileSize())
                                                : static_cast<std::uint64_t>(resetTable_.size()) * blockSize_;
  // Checked before the buffer is resized, so a false length in the directory cannot cause a large
  // allocation. The read is whole or nothing: a short one leaves the data empty.
  if (file->offset > room || file->length > room - file->offset) return false;
  data.resize(static_cast<std::size_t>(file->length));
  if (ReadFile(file, data.data(), static_cast<std::int64_t>(file->length), 0) !=
      static_cast<std::int64_t>(file->length)) {
    data.clear();
    return false;
  }
  return true;
}

bool XEL_CHM::LoadOnce(XEL_CHM_File* file, std::vector<std::uint8_t>& data) {
  data.clear();
  // The files of an honest help file never share bytes, so together they
  // hold at most what both sections hold: ranges that overlap (each one
  // byte further on, say) cannot load the same bytes again and again.
  const std::uint64_t fileSize = static_cast<std::uint64_t>(chm_.FileSize());
  const std::uint64_t sections = (fileSize > contentOffset_ ? fileSize - contentOffset_ : 0) +
                                 static_cast<std::uint64_t>(resetTable_.size()) * blockSize_;
  const std::uint64_t bound = std::min(maxTotalLoad, sections);
  // The inner minimum keeps the subtraction from wrapping. With a bound of 1,000 and 900 already
  // loaded, a file of 100 bytes passes and one of 101 is refused.
  if (file == nullptr || file->length > bound - std::min(totalLoaded_, bound)) return false;
  // A second file with the same section, offset and length is refused, so of two names for one
  // range the earlier page gets the data.
  if (!loadedRanges_.emplace(file->section, file->offset, file->length).second) return false;
  totalLoaded_ += file->length;
  return ReadWhole(file, data);
}

// --- Page order -----------------------------------------------------------

void XEL_CHM::AddPage(XEL_CHM_File* file) {
  // The flag keeps a file from being listed twice, and it is also what ends the walk over pages
  // that link to each other.
  if (file == nullptr || file->inPageList || file->owner != this) return;
  file->inPageList = true;
  pages_.push_back(file);
}

// The order of the steps is the order of the pages: contents or links first, then the HTML files
// left over, then the text files, both by name. Loading comes last, so when the limit of LoadOnce
// runs short, earlier pages are served first. A contents file is read for its entries and not
// added as a page itself at that step.
void XEL_CHM::BuildPages() {
  XEL_CHM_File* start = StartFromWindows();
  if (start == nullptr) start = StartFromSystem();
  if (start != nullptr) {
    if (contents_) {
      ReadContents(start);
    } else {
      AddPage(start);
      WalkLinks(start);
    }
  }
  chunk_.clear();
  chunk_.shrink_to_fit();
  for (XEL_CHM_File* file : byName_)
    if (!file->inPageList && IsHtml(file->name.View())) AddPage(file);
  for (XEL_CHM_File* file : byName_)
    if (!file->inPageList && IsText(file->name.View())) {
      file->plainText = true;
      AddPage(file);
    }
  for (XEL_CHM_File* page : pages_)
    if (page->length > 0) page->hasData = LoadOnce(page, page->data);
}

XEL_CHM_File* XEL_CHM::StartFromWindows() {
  XEL_CHM_File* windows = FindFile(W(u"#WINDOWS"));
  std::uint8_t definition[116];
  if (windows == nullptr || windows->length < 116 || ReadFile(windows, definition, 116, 0) != 116) return nullptr;
  const bool unicode = definition[12] != 0;
  const std::uint32_t titleAt = XELLe32(definition + 28);
  const std::uint32_t contentsAt = XELLe32(definition + 104);
  const std::uint32_t others[2] = {XELLe32(definition + 108), XELLe32(definition + 112)};
  XEL_CHM_File* strings = FindFile(W(u"#STRINGS"));
  if (strings == nullptr || titleAt >= strings->length || contentsAt >= strings->length) return nullptr;
  // The chunk buffer is reused for the string pool, since the directory has been read by now.
  // BuildPages frees it once a start has been looked for.
  if (!ReadWhole(strings, chunk_)) return nullptr;
  auto readString = [&](std::uint32_t at, XELWideString& out) {
    const std::size_t size = chunk_.size();
    if (at >= size) return false;
    if (unicode) {
      // Steps in pairs counted from the string's own start, so two zero bytes that belong to
      // neighbouring characters are not taken for the terminator. A string without one is refused.
      for (std::size_t p = at; p + 1 < size; p += 2)
        if (chunk_[p] == 0 && chunk_[p + 1] == 0) {
          std::u16string text;
          for (std::size_t q = at; q < p; q += 2) text += static_cast<char16_t>(XELLe16(chunk_.data() + q));
          out = W(text);
          return true;
        }
      return false;
    }
    const auto* begin = chunk_.data() + at;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(begin, 0, size - at));
    if (nul == nullptr) return false;
    out = XELWideString::FromAnsiBuffer(begin, static_cast<std::int32_t>(nul - begin));
    return true;
  };
  XELWideString text;
  if (!readString(titleAt, title_) || !readString(contentsAt, text)) return nullptr;
  contents_ = true;
  if (XEL_CHM_File* file = FindFile(text); file != nullptr && file->length > 0) return file;
  // BuildPages chooses between contents and links by this flag, so it must be false again before
  // one of the other two files is returned as a start page.
  contents_ = false;
  for (std::uint32_t at : others) {
    if (!readString(at, text)) return nullptr;
    if (XEL_CHM_File* file = FindFile(text); file != nullptr && file->length > 0) return file;
  }
  return nullptr;
}

XEL_CHM_File* XEL_CHM::StartFromSystem() {
  XEL_CHM_File* system = FindFile(W(u"#SYSTEM"));
  std::vector<std::uint8_t> data;
  if (system == nullptr || system->length < 4 || !ReadWhole(system, data)) return nullptr;
  XELWideString contentsName;
  bool found = false;
  // Records start at byte 4 with a 2-byte code and a 2-byte length. One at 4 with 6 bytes of data
  // is followed by the next at 4 + 4 + 6 = 14; a record that runs past the data ends the loop.
  for (std::size_t p = 4; p + 4 < data.size();) {
    const std::uint32_t code = XELLe16(data.data() + p);
    const std::uint32_t length = XELLe16(data.data() + p + 2);
    if (p + 4 + length > data.size()) break;
    const std::uint8_t* record = data.data() + p + 4;
    if (code == 0 || code == 3) {
      const auto* nul = static_cast<const std::uint8_t*>(std::memchr(record, 0, length));
      if (nul == nullptr) return nullptr;
      XELWideString text = XELWideString::FromAnsiBuffer(record, static_cast<std::int32_t>(nul - record));
      if (code == 0) {
        contentsName = text;
        found = true;
      } else {
        title_ = text;
      }
    }
    p += 4 + length;
  }
  if (!found) return nullptr;
  XEL_CHM_File* file = FindFile(contentsName);
  if (file == nullptr || file->length == 0) return nullptr;
  contents_ = true;
  return file;
}

XELWideString XEL_CHM::ReadTag(XEL_CHM_Buf& buffer) const {
  const auto& data = buffer.data;
  while (buffer.pos < data.size() && data[buffer.pos] != '<') ++buffer.pos;
  if (buffer.pos >= data.size()) return {};
  ++buffer.pos;
  std::u16string tag;
  std::u16string reference;
  bool inReference = false;
  auto endReference = [&] {
    // A reference cut by the end of the tag stays as written.
    if (inReference) tag += u'&' + reference;
    inReference = false;
  };
  for (; buffer.pos < data.size() && data[buffer.pos] != '>'; ++buffer.pos) {
    const char16_t c = data[buffer.pos];
    if (!inReference) {
      if (c == u'&') {
        inReference = true;
        reference.clear();
      } else {
        tag += c;
      }
      continue;
    }
    if (c == u' ') {
      tag += u"& ";
      inReference = false;
      continue;
    }
    if (c != u';') {
      reference += c;
      continue;
    }
    inReference = false;
    if (!reference.empty() && reference[0] == u'#') {
      const std::int64_t value = ConvertNumber(std::u16string_view(reference).substr(1));
      // Accepts 32 to 65,535 and drops the rest, along with the soft hyphen (173). &#65; gives A,
      // and &#xA0; is 160, the no-break space, which becomes a plain space.
      if (value > 31 && value < 65536 && value != 173) tag += static_cast<char16_t>(value == 160 ? 32 : value);
    } else {
      // Without a lookup function, or with a name it does not resolve, the reference stays in the
      // text as written.
      const std::int32_t code = entities_ ? entities_(reference) : 0;
      if (code > 0 && code < 65536)
        tag += static_cast<char16_t>(code);
      else
        tag += u'&' + reference + u';';
    }
  }
  endReference();
  if (buffer.pos < data.size()) ++buffer.pos;  // the '>'
  return W(tag);
}

// Splits param name="Local" value="a.htm" into param and the text from name on. The outputs must
// be objects other than the tag, because the view into the tag is still read after name has been
// assigned.
void XEL_CHM::SplitTag(const XELWideString& tag, XELWideString& name, XELWideString& rest) {
  const std::u16string_view text = tag.View();
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'"') quoted = !quoted;
    if (text[i] == u' ' && !quoted) {
      name = W(text.substr(0, i));
      std::size_t from = i + 1;
      while (from < text.size() && text[from] == u' ') ++from;
      rest = W(text.substr(from));
      return;
    }
  }
  name = tag;
  rest = {};
}

void XEL_CHM::ReadContents(XEL_CHM_File* file) {
  XEL_CHM_Buf buffer;
  if (!ReadWhole(file, buffer.data)) return;
  static constexpr std::u16string_view kParam = u"param name=\"Local\"";
  static constexpr std::u16string_view kValue = u"value=\"";
  static constexpr std::u16string_view kOpen[] = {u"HTML", u"BODY", u"OBJECT"};
  static constexpr std::u16string_view kClose[] = {u"/HTML", u"/BODY", u"/OBJECT"};
  int level = 0;  // 0 outside, 1 HTML, 2 BODY, 3 OBJECT
  for (;;) {
    const XELWideString tag = ReadTag(buffer);
    if (tag.IsEmpty()) break;
    XELWideString name, rest;
    SplitTag(tag, name, rest);
    // Only the closing tag of the innermost open level steps back, so /BODY inside an OBJECT
    // changes nothing.
    if (level > 0 && EqualsNoCase(name.View(), kClose[level - 1])) {
      --level;
      continue;
    }
    if (level < 3) {
      if (EqualsNoCase(name.View(), kOpen[level])) ++level;
      continue;
    }
    const std::u16string_view text = tag.View();
    // The two patterns have 18 and 7 characters; a tag of 25 or fewer has no room for a value.
    if (text.size() <= 25 || !StartsNoCase(text, kParam)) continue;
    std::size_t at = std::u16string_view::npos;
    // In param name="Local" value="a.htm" the match is at 19, so the value runs from 26 up to the
    // quote at 31. An empty or unclosed value is skipped below.
    for (std::size_t i = kParam.size() - 1; i + kValue.size() <= text.size(); ++i)
      if (StartsNoCase(text.substr(i), kValue)) {
        at = i;
        break;
      }
    if (at == std::u16string_view::npos) continue;
    const std::size_t from = at + kValue.size();
    const std::size_t to = text.find(u'"', from);
    if (to == std::u16string_view::npos || to == from) continue;
    const std::u16string_view value = text.substr(from, to - from);
    if (XEL_CHM_File* page = FindFile(W(value)); page != nullptr && !page->inPageList) {
      if (IsText(value)) page->plainText = true;
      AddPage(page);
    }
  }
}

// Depth-first pre-order over the links, with an explicit stack: a long chain
// of pages must not be bounded by the depth of the call stack.
void XEL_CHM::WalkLinks(XEL_CHM_File* start) {
  struct Frame {
    XEL_CHM_Buf buffer;
    bool inHtml = false;
    std::vector<std::u16string> links;  // of the current tag, not yet followed
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto push = [&](XEL_CHM_File* file) {
    Frame frame;
    // A page that cannot be read leaves the frame's data empty; its first ReadTag then finds
    // nothing and the frame is popped.
    ReadWhole(file, frame.buffer.data);
    stack.push_back(std::move(frame));
  };
  push(start);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    // Links already collected are followed before the next tag is read. If A links to B and C, and
    // B to D, the pages come out as A, B, D, C: A's frame resumes at C once the frames above it
    // are gone.
    if (frame.next < frame.links.size()) {
      const std::u16string link = frame.links[frame.next++];
      XEL_CHM_File* file = FindFile(W(link));
      if (file == nullptr || file->inPageList) continue;
      if (IsHtml(link)) {
        AddPage(file);
        push(file);  // `frame` is not used after this
      } else if (IsText(link)) {
        file->plainText = true;
        AddPage(file);
      }
      continue;
    }
    const XELWideString tag = ReadTag(frame.buffer);
    if (tag.IsEmpty()) {
      stack.pop_back();
      continue;
    }
    XELWideString name, rest;
    SplitTag(tag, name, rest);
    // Tags in front of the HTML tag are ignored, and after /HTML or /BODY links count again only
    // when another HTML tag opens.
    if (!frame.inHtml) {
      frame.inHtml = EqualsNoCase(name.View(), u"HTML");
      continue;
    }
    if (EqualsNoCase(name.View(), u"/HTML") || EqualsNoCase(name.View(), u"/BODY")) {
      frame.inHtml = false;
      continue;
    }
    frame.links.clear();
    frame.next = 0;
    for (const auto& word : SplitWords(rest.View())) {
      std::u16string link = LinkOf(word, u"href=\"");
      if (link.empty()) link = LinkOf(word, u"src=\"");
      if (!link.empty()) frame.links.push_back(std::move(link));
    }
  }
}
