/*
 * Loads a LIT container into memory and turns its binary markup back into tagged text. Opening
 * runs in a fixed order: the directory fills the entry list, and the section names and the
 * manifest are then looked up in it. Decoding an entry takes its own bytes, or a slice of its
 * section, which is decompressed once and cached by number. The markup decoder and the tag decoder
 * call each other for nested elements, appending to one output string and sharing the nesting
 * depth and the text flag. Two running totals, bytes loaded and text written, last for the whole
 * book and limit what decoding may produce.
 */
#include "xel_lit.h"

#include <algorithm>
#include <cstring>

#include "core/XELChars.h"
#include "core/XEL_Files.h"
#include "core/XEL_FilesSystem.h"
#include "core/XEL_XML.h"
#include "xel_archive_reader.h"
#include "xel_lit_tables.h"

namespace {

XELWideString W(std::u16string_view text) {
  return XELWideString::FromUnits(text.data(), static_cast<std::int32_t>(text.size()));
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                                  static_cast<std::int32_t>(b.size())) == 0;
}

// One directory number: groups of 7 bits, most significant first, the high
// bit set while more follow. Every byte is charged to the budget; the number
// ends where the budget does.
std::uint64_t ReadEncInt(const std::uint8_t* chunk, std::size_t& pos, std::int64_t& budget) {
  // Bytes 0x81 0x05 give (1 << 7) | 5 = 133.
  std::uint64_t value = 0;
  while (budget > 0) {
    // The chunk's length is not checked here: the caller must pass a budget no larger than the
    // bytes left in the chunk from pos. Both move together, so pos plus budget stays constant.
    const std::uint8_t byte = chunk[pos++];
    --budget;
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

// UTF-8 bytes to UTF-16, each code point kept in 16 bits, up to the end or
// an invalid sequence; at most `chars` characters when that is not negative.
// `pos` moves past what was decoded.
std::u16string DecodeUtf8Chars(const std::uint8_t* data, std::size_t length, std::size_t& pos, std::int64_t chars) {
  std::u16string out;
  // A negative limit counts as none, because it never reaches 0.
  while (pos < length && chars != 0) {
    std::uint32_t code = 0;
    const int n = XELUtf8DecodeChar(data + pos, static_cast<std::int64_t>(length - pos), code);
    // On an invalid sequence pos stays in front of it and the text so far is returned. A caller
    // that needs an exact count has to compare the length of the result.
    if (n < 1) break;
    pos += static_cast<std::size_t>(n);
    out += static_cast<char16_t>(code);
    if (chars > 0) --chars;
  }
  return out;
}

// The last part of a manifest path, safe as a file name.
std::u16string SafeFileName(std::u16string_view path) {
  // With no separator the whole path is the name; a path that ends in one gives an empty name. For
  // example "css/a?b.css" becomes "a_b.css".
  const std::size_t cut = path.find_last_of(u"/\\:");
  std::u16string name(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
  for (char16_t& c : name)
    if (c < 0x20 || c == 0x7F || c == u'"' || std::u16string_view(u"?<>*|;").find(c) != std::u16string_view::npos)
      c = u'_';
  return name;
}

// Bounds-checked reads with 64-bit ranges over a file the caller owns. The file must outlive this
// object, which keeps a reference to it and takes its size once, at construction.
class LitFile {
 public:
  explicit LitFile(XELFile& file) : file_(file), size_(static_cast<std::uint64_t>(file.FileSize())) {}
  std::uint64_t Size() const { return size_; }
  // Subtracting instead of adding keeps a huge offset from wrapping round. With a size of 100,
  // offset 90 and length 20 fail because 20 > 10.
  bool Holds(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  // False when the range is not inside the file.
  bool Read(std::uint8_t* to, std::uint64_t offset, std::uint64_t length) {
    if (!Holds(offset, length)) return false;
    // The file takes a 32-bit count, so long ranges go in steps of 1 GiB. A length of 0 succeeds
    // without reading.
    for (std::uint64_t done = 0; done < length;) {
      const std::uint64_t step = std::min<std::uint64_t>(length - done, 1u << 30);
      file_.Read(to + done, static_cast<std::int32_t>(step), static_cast<std::int64_t>(offset + done));
      done += step;
    }
    return true;
  }

 private:
  XELFile& file_;
  std::uint64_t size_;
};

}  // namespace

void XELLit::Clear() {
  entries_.clear();
  sections_.clear();
  for (auto& group : manifest_) group.clear();
  // The spine points into the manifest items dropped above, so the two must be emptied together.
  spine_.clear();
  decodedSections_.clear();
  sourceBytes_ = 0;
  decodedOutput_ = 0;
  out_.clear();
  contentOffset_ = 0;
  depth_ = 0;
  textSeen_ = false;
}

std::uint8_t XELLit::Open(const XELWideString& path) {
  Clear();
  path_ = path;
  // An exception, such as a failed allocation, counts as an unreadable book and does not reach the
  // caller.
  try {
    // The order matters: the name list and the manifest are themselves entries that ReadContainer
    // loads. For "/meta" only its presence is tested here.
    if (ReadContainer(path) && ReadNameList() && FindEntry(u"/meta") != nullptr && ReadManifest()) return 0;
  } catch (...) {
  }
  // Drops whatever was loaded before the failure, so no half-read book remains.
  Clear();
  return 1;
}

bool XELLit::ReadContainer(const XELWideString& path) {
  const win::FileHandle handle = XELFileOpen(path, false);
  if (handle == win::INVALID_HANDLE_VALUE) return false;
  XELFile cached;
  cached.Open(handle, 18, 4);
  LitFile file(cached);
  std::uint8_t header[40];
  if (!file.Read(header, 0, 40) || std::memcmp(header, "ITOLITLS", 8) != 0 || XELLe32(header + 8) != 1) return false;
  const std::uint64_t headerLength = XELLe32(header + 12);
  const std::uint64_t pieceCount = XELLe32(header + 16);
  const std::uint64_t secondaryLength = XELLe32(header + 20);
  // Pieces 0 to 4 are used below, hence the minimum of five. The sum is done in 64 bits from
  // 32-bit values and cannot overflow, and it ties the piece count to the file size before the two
  // vectors are allocated.
  if (pieceCount < 5 || !file.Holds(0, headerLength + secondaryLength + 16 * pieceCount)) return false;

  std::vector<std::uint64_t> pieceOffset(pieceCount), pieceSize(pieceCount);
  for (std::uint64_t i = 0; i < pieceCount; ++i) {
    std::uint8_t entry[16];
    if (!file.Read(entry, 40 + 16 * i, 16)) return false;
    pieceOffset[i] = XELLe64(entry);
    pieceSize[i] = XELLe64(entry + 8);
    // From here on a piece's range is known to lie inside the file.
    if (!file.Holds(pieceOffset[i], pieceSize[i])) return false;
  }

  // The secondary header: its version, the CAOL block and the ITSF block.
  const std::uint64_t secondary = 40 + 16 * pieceCount;
  std::uint8_t lead[8];
  if (!file.Read(lead, secondary, 8) || lead[0] != 2) return false;
  // The byte at 4 is the distance from the start of the secondary header to the CAOL block.
  const std::uint64_t caol = secondary + lead[4];
  // 48 bytes of CAOL followed by 32 bytes of ITSF.
  std::uint8_t blocks[80];
  if (!file.Read(blocks, caol, 80)) return false;
  if (std::memcmp(blocks, "CAOL", 4) != 0 || XELLe32(blocks + 4) != 2) return false;
  // These four values are kept to be compared with the headers of pieces 1 and 2 further down.
  directoryChunkSize_ = XELLe32(blocks + 20);
  countChunkSize_ = XELLe32(blocks + 24);
  directoryCheck_ = XELLe32(blocks + 28);
  countCheck_ = XELLe32(blocks + 32);
  const std::uint8_t* itsf = blocks + 48;
  if (std::memcmp(itsf, "ITSF", 4) != 0 || XELLe32(itsf + 4) != 4) return false;
  // Offsets of section 0 entries are relative to this position in the file.
  contentOffset_ = XELLe64(itsf + 16);
  // The ITSF block has to end exactly where the headers do. With a header length of 40, five
  // pieces and a secondary length of 232 that end is 352, so CAOL must start at 272.
  if (caol + 80 != headerLength + secondaryLength + 16 * pieceCount) return false;

  std::uint8_t piece[32];
  if (!file.Read(piece, pieceOffset[0], 8) || XELLe32(piece) != 0x1FE || XELLe32(piece + 4) != 0) return false;

  // The directory: AOLL chunks of named entries.
  if (!file.Read(piece, pieceOffset[1], 32) || std::memcmp(piece, "IFCM", 4) != 0) return false;
  const std::uint64_t chunkSize = XELLe32(piece + 8);
  const std::uint64_t chunkCount = XELLe32(piece + 24);
  // At least 64 bytes leave room for the 48 bytes before the first entry and the 2-byte count at
  // the end of a chunk.
  if (chunkSize != directoryChunkSize_ || XELLe32(piece + 12) != directoryCheck_ || chunkSize < 64) return false;
  // Piece 1 lies inside the file, so this equality also bounds the chunk count and, when there are
  // chunks, the chunk size.
  if (pieceSize[1] != 32 + chunkCount * chunkSize) return false;
  // Without chunks the check above says nothing about the chunk size, so nothing is allocated for
  // it.
  std::vector<std::uint8_t> chunk(chunkCount > 0 ? chunkSize : 0);
  // Entries may all name one range of the content: what they load together
  // never exceeds the content itself, so a small file cannot ask for more.
  const std::uint64_t contentSize = contentOffset_ <= file.Size() ? file.Size() - contentOffset_ : 0;
  std::uint64_t loaded = 0;
  for (std::uint64_t j = 0; j < chunkCount; ++j) {
    if (!file.Read(chunk.data(), pieceOffset[1] + 32 + j * chunkSize, chunkSize)) return false;
    // Chunks of another kind are skipped, not treated as damage.
    if (std::memcmp(chunk.data(), "AOLL", 4) != 0) continue;
    const std::uint64_t quickReference = XELLe32(chunk.data() + 4);
    if (quickReference >= chunkSize) return false;
    // Entries lie between the first 48 bytes and the quick reference area at the end. A chunk of
    // 8192 with a quick reference of 100 leaves 8044 bytes, from 48 to 8091. The result can be
    // zero or negative, and the loop below then does not run.
    std::int64_t budget = static_cast<std::int64_t>(chunkSize) - 48 - static_cast<std::int64_t>(quickReference);
    std::uint32_t count = XELLe16(chunk.data() + chunkSize - 2);
    // 0 stands for 65536: as many entries as the chunk holds.
    const bool asMany = count == 0;
    if (asMany) count = 65536;
    std::size_t pos = 48;
    for (; count > 0 && budget > 0; --count) {
      const std::uint64_t nameLength = ReadEncInt(chunk.data(), pos, budget);
      // The 3 stands for the numbers after the name, which take at least a byte each: a name of 10
      // bytes needs a budget of 13. Where the count is open, running short is the normal end of
      // the chunk; with a stated count it is damage.
      if (nameLength >= (1u << 31) || budget < static_cast<std::int64_t>(nameLength) + 3) {
        if (asMany) break;
        return false;
      }
      XELLitEntry entry;
      entry.name = W(XELUtf8ToWide(chunk.data() + pos, static_cast<std::int64_t>(nameLength)).View());
      pos += nameLength;
      budget -= static_cast<std::int64_t>(nameLength);
      entry.section = ReadEncInt(chunk.data(), pos, budget);
      entry.offset = ReadEncInt(chunk.data(), pos, budget);
      entry.size = ReadEncInt(chunk.data(), pos, budget);
      // Entries that fail this test are still listed, with hasData left false. The order of the
      // comparisons matters: the offset is checked against the file size first, so the subtraction
      // cannot wrap and the later sum cannot overflow.
      if (entry.section == 0 && nameLength > 1 && entry.size >= 1 && entry.size < (1u << 31) &&
          entry.offset <= file.Size() && contentOffset_ <= file.Size() - entry.offset &&
          file.Holds(contentOffset_ + entry.offset, entry.size)) {
        loaded += entry.size;
        // Tested before the resize, so nothing is allocated for the entry that goes over. With
        // 1000 bytes of content, a second entry of 600 makes 1200 and ends the reading.
        if (loaded > contentSize) return false;
        sourceBytes_ += entry.size;
        entry.data.resize(entry.size);
        entry.hasData = file.Read(entry.data.data(), contentOffset_ + entry.offset, entry.size);
      }
      entries_.push_back(std::move(entry));
    }
  }

  // Piece 2 must repeat the count chunk size and check value from the CAOL block; its chunks are
  // not read.
  if (!file.Read(piece, pieceOffset[2], 16) || XELLe32(piece + 8) != countChunkSize_ ||
      XELLe32(piece + 12) != countCheck_)
    return false;
  if (pieceSize[3] != 16 || pieceSize[4] != 16) return false;
  cached.Close();
  return true;
}

// Fills sections_ in file order, so that a name's index is the section number the entries carry.
bool XELLit::ReadNameList() {
  const XELLitEntry* list = FindEntry(u"::DataSpace/NameList");
  if (list == nullptr || !list->hasData || list->data.size() < 4) return false;
  const std::vector<std::uint8_t>& data = list->data;
  const std::uint32_t count = XELLe16(data.data() + 2);
  std::size_t pos = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pos + 2 > data.size()) return false;
    const std::size_t length = XELLe16(data.data() + pos);
    pos += 2;
    // A name is a 16-bit length, that many 16-bit units and two closing bytes: a length of 12
    // takes 2 + 24 + 2 = 28 bytes. The closing bytes are skipped without a look at their value.
    if (length > 128 || pos + 2 * length + 2 > data.size()) return false;
    std::u16string name;
    for (std::size_t k = 0; k < length; ++k) name += static_cast<char16_t>(XELLe16(data.data() + pos + 2 * k));
    pos += 2 * length + 2;
    sections_.push_back(W(name));
  }
  return true;
}

bool XELLit::ReadManifest() {
  const XELLitEntry* entry = FindEntry(u"/manifest");
  if (entry == nullptr) return false;
  const std::vector<std::uint8_t>& data = entry->data;
  // A manifest entry without data counts as empty: the loop does not run and the result is an
  // empty manifest, not a failure.
  const std::size_t size = entry->hasData ? data.size() : 0;
  std::size_t pos = 0;
  // A length byte and that many characters; false when they run past the end.
  const auto text = [&](XELWideString& out) {
    if (pos >= size) return false;
    const std::size_t length = data[pos++];
    // The length counts characters, and a character takes at least one byte, so this is a quick
    // lower bound. The decoder itself stops at the end of the data.
    if (length == 0 || length > size - pos) return false;
    out = W(DecodeUtf8Chars(data.data(), size, pos, static_cast<std::int64_t>(length)));
    return !out.IsEmpty();
  };
  while (pos < size) {
    // A length byte and that many bytes, which are skipped.
    const std::size_t directory = data[pos++];
    if (directory == 0 || directory > size - pos) return false;
    pos += directory;
    for (std::uint8_t group = 0; group < 4; ++group) {
      // The data may end in front of a group; what was read so far then stands.
      if (pos == size) return true;
      if (pos + 4 > size) return false;
      const std::uint32_t count = XELLe32(data.data() + pos);
      pos += 4;
      // The count reserves nothing. One that is too large runs into the end of the data and fails
      // there.
      for (std::uint32_t i = 0; i < count; ++i) {
        if (pos + 4 > size) return false;
        // Four bytes in front of the item are skipped, and one byte after its media type below.
        pos += 4;
        XELLitManifest item;
        item.group = group;
        XELWideString path;
        if (!text(item.id) || !text(path) || !text(item.mediaType)) return false;
        if (pos >= size) return false;
        ++pos;
        item.fileName = W(SafeFileName(path.View()));
        manifest_[group].push_back(std::move(item));
      }
    }
  }
  return true;
}

// Searches from the front on each call. The pointer goes into entries_ and is valid until the next
// Clear or Open.
const XELLitEntry* XELLit::FindEntry(std::u16string_view name) const {
  for (const XELLitEntry& entry : entries_)
    if (EqualsNoCase(entry.name.View(), name)) return &entry;
  return nullptr;
}

XELWideString XELLit::GuidToText(const std::uint8_t* g) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out = u"{";
  const auto put = [&](std::uint8_t byte) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  };
  // The first three fields are stored low byte first and are turned round: bytes C6 07 90 0A print
  // as 0A9007C6. The last eight bytes keep their order.
  for (int i : {3, 2, 1, 0}) put(g[i]);
  out += u'-';
  put(g[5]);
  put(g[4]);
  out += u'-';
  put(g[7]);
  put(g[6]);
  out += u'-';
  put(g[8]);
  put(g[9]);
  out += u'-';
  for (int i = 10; i < 16; ++i) put(g[i]);
  out += u'}';
  return W(out);
}

bool XELLit::ReadSection(const XELLitEntry& entry, std::vector<std::uint8_t>& out) {
  out.clear();
  if (entry.section == 0) {
    if (!entry.hasData) return false;
    out = entry.data;
    return true;
  }
  // The section number comes straight from the directory and has not been checked before this
  // point.
  if (entry.section >= sections_.size()) return false;
  const std::u16string storage = u"::DataSpace/Storage/" + std::u16string(sections_[entry.section].View());
  const XELLitEntry* list = FindEntry(storage + u"/Transform/List");
  const XELLitEntry* content = FindEntry(storage + u"/Content");
  const XELLitEntry* control = FindEntry(storage + u"/ControlData");
  if (list == nullptr || content == nullptr || control == nullptr || !list->hasData || !content->hasData ||
      !control->hasData)
    return false;
  // A copy, because the output of one transform becomes the input of the next while the entry
  // keeps its own bytes. With an empty transform list the content is returned as it is.
  std::vector<std::uint8_t> data = content->data;
  std::size_t controlPos = 0;
  for (std::size_t t = 0; t + 16 <= list->data.size(); t += 16) {
    const std::vector<std::uint8_t>& words = control->data;
    if (controlPos + 4 > words.size()) return false;
    // The first word counts the words that follow it, so 7 means (7 + 1) * 4 = 32 bytes. Done in
    // 64 bits, the sum cannot overflow.
    const std::uint64_t length = (static_cast<std::uint64_t>(XELLe32(words.data() + controlPos)) + 1) * 4;
    if (length > words.size() - controlPos) return false;
    if (GuidToText(list->data.data() + t).View() != kLzxGuid) return false;
    std::vector<std::uint8_t> decoded;
    if (!ReadLZXSection(words.data() + controlPos, words.size() - controlPos, data.data(), data.size(),
                        sections_[entry.section], decoded))
      return false;
    data = std::move(decoded);
    // The next transform's control words start right behind these.
    controlPos += length;
  }
  out = std::move(data);
  return true;
}

bool XELLit::ReadLZXSection(const std::uint8_t* control, std::size_t controlLength, const std::uint8_t* compressed,
                            std::size_t compressedLength, const XELWideString& sectionName,
                            std::vector<std::uint8_t>& out) {
  out.clear();
  if (controlLength <= 31 || std::memcmp(control + 4, "LZXC", 4) != 0) return false;
  // The window is 14 bits plus the bit length of the control value: 2 has two bits and gives 16, a
  // window of 64 KiB; 4 gives 17, or 128 KiB. The value can push this up to 46, so the range is
  // checked before it is used as a shift.
  int windowBits = 14;
  for (std::uint32_t v = XELLe32(control + 12); v != 0; v >>= 1) ++windowBits;
  if (windowBits < XELLZX::kMinWindowBits || windowBits > XELLZX::kMaxWindowBits) return false;
  const XELLitEntry* table = FindEntry(u"::DataSpace/Storage/" + std::u16string(sectionName.View()) + u"/Transform/" +
                                       kLzxGuid + u"/InstanceData/ResetTable");
  if (table == nullptr || !table->hasData || table->data.size() < 40) return false;
  const std::uint8_t* t = table->data.data();
  // The offset of the entries in the table, then the uncompressed size, then the output bytes that
  // one entry covers.
  const std::uint64_t first = XELLe32(t + 12);
  const std::uint64_t total = XELLe64(t + 16);
  const std::uint64_t frame = XELLe32(t + 32);
  if (first > table->data.size() || total > kMaxSectionBytes) return false;
  const std::uint64_t entries = (table->data.size() - first) / 8;
  // Every table entry stands for one frame: the size cannot exceed them.
  if (frame == 0 || total > entries * frame) return false;
  if (lzx_.Init(windowBits)) return false;
  const std::uint64_t window = std::uint64_t{1} << windowBits;
  out.resize(total);
  // The counter holds the output between the last window boundary and the frame that entry i
  // starts. It begins at one frame because the loop begins at entry 1. With a window of 65536 and
  // frames of 32768 it reaches the window at entries 2, 4, 6 and so on.
  std::uint64_t remaining = total, output = 0, input = 0, counter = frame;
  for (std::uint64_t i = 1; i < entries; ++i) {
    if (counter == window) {
      counter = 0;
      // An entry matters only where a whole window ends; a table may also
      // list the end of the compressed data after the last frame.
      const std::uint64_t end = XELLe64(t + first + 8 * i);
      if (remaining >= window) {
        // The end must lie inside the compressed data and not before the current input, or the
        // length passed below would be wrong.
        if (end > compressedLength || end < input) return false;
        // Windows are decoded independently, so no state may carry over from the previous one.
        lzx_.Reset();
        if (lzx_.Decompress(compressed + input, out.data() + output, static_cast<std::int32_t>(window),
                            static_cast<std::int32_t>(end - input)))
          return false;
        output += window;
        remaining -= window;
        input = end;
      }
    }
    counter += frame;
  }
  // A whole window still left means the table gave no end for it.
  if (remaining >= window) return false;
  // The last, shorter part has no table entry of its own to end it: its input runs to the end of
  // the compressed data.
  if (remaining > 0) {
    lzx_.Reset();
    lzx_.AllowEndInsideMatch();
    if (lzx_.Decompress(compressed + input, out.data() + output, static_cast<std::int32_t>(remaining),
                        static_cast<std::int32_t>(compressedLength - input)))
      return false;
  }
  return true;
}

// --- Markup decoder -----------------------------------------------------------------

void XELLit::WriteChar(std::uint32_t code) {
  switch (code) {
    case u'"':
      out_ += "&quot;";
      return;
    case u'&':
      out_ += "&amp;";
      return;
    case u'<':
      out_ += "&lt;";
      return;
    case u'>':
      out_ += "&gt;";
      return;
    default:
      break;
  }
  // Control characters below 32 go out unchanged here, unlike in WriteText. Code 233 becomes
  // "&#233;".
  if (code < 128)
    out_ += static_cast<char>(code);
  else
    out_ += "&#" + std::to_string(code) + ";";
}

void XELLit::WriteText(std::u16string_view text) {
  // Works on 16-bit units, so that 252 becomes "&#252;".
  for (char16_t unit : text)
    if (unit >= 32 && unit <= 126)
      out_ += static_cast<char>(unit);
    else
      out_ += "&#" + std::to_string(static_cast<std::uint32_t>(unit)) + ";";
}

XELWideString XELLit::ItemPathOfId(std::u16string_view id) const {
  for (const auto& group : manifest_)
    for (const XELLitManifest& item : group)
      if (item.id.View() == id) return item.fileName;
  // The caller takes an empty result as "not in the manifest" and writes the reference as it
  // stands.
  return {};
}

std::int64_t XELLit::DecodeEntry(const XELLitEntry* entry, Mode mode) {
  ResetDecoder();
  if (entry == nullptr) return -1;
  // The output may already hold earlier documents; only what this call adds is charged.
  const std::size_t before = out_.size();
  const std::int64_t result = DecodeEntryData(*entry, mode);
  // A spine may name one document many times and each reference decodes it
  // again: all documents together stay within a multiple of what the book
  // holds, which real books (each document once, the markup spelt out a few
  // times larger than its binary form) never reach.
  decodedOutput_ += out_.size() > before ? out_.size() - before : 0;
  // A book with 1 MiB of source may produce 8 + 16 = 24 MiB in total. From 30 MiB of source on,
  // the fixed cap of 256 MiB decides.
  if (decodedOutput_ > std::min<std::uint64_t>(kMaxOutputBytes, 8 * sourceBytes_ + kOutputAllowance)) {
    // Takes back this document's text, but the amount stays charged to the book.
    out_.resize(before);
    return -1;
  }
  // For damaged markup the text written before the fault stays in the output.
  return result;
}

std::int64_t XELLit::DecodeEntryData(const XELLitEntry& entry, Mode mode) {
  if (entry.section == 0) {
    if (!entry.hasData) return -1;
    return DecodeMarkup(entry.data.data(), static_cast<std::int64_t>(entry.data.size()), mode, 0);
  }
  // Every document of a section is decoded from the same data: the section
  // is decoded once, however many entries and spine references use it.
  auto cached = decodedSections_.find(entry.section);
  if (cached == decodedSections_.end()) {
    std::vector<std::uint8_t> decoded;
    // A failure is stored as an empty section, so later entries of that section fail at once
    // without another attempt.
    if (!ReadSection(entry, decoded)) decoded.clear();
    // Many small sections could each decode to the largest size.
    if (decoded.size() > kMaxSectionBytes - std::min(sourceBytes_, kMaxSectionBytes)) decoded.clear();
    sourceBytes_ += decoded.size();
    cached = decodedSections_.emplace(entry.section, std::move(decoded)).first;
  }
  const std::vector<std::uint8_t>& section = cached->second;
  if (section.empty() || entry.offset >= section.size()) return -1;
  // An entry that reaches past the end of its section is cut there.
  const std::uint64_t length = std::min<std::uint64_t>(entry.size, section.size() - entry.offset);
  return DecodeMarkup(section.data() + entry.offset, static_cast<std::int64_t>(length), mode, 0);
}

namespace {

// One character of the markup at pos, advancing it; false on an invalid
// sequence or at the end.
bool NextChar(const std::uint8_t* data, std::int64_t length, std::int64_t& pos, std::uint32_t& code) {
  if (pos >= length) return false;
  const int n = XELUtf8DecodeChar(data + pos, length - pos, code);
  if (n < 1) return false;
  pos += n;
  return true;
}

const char* NameOf(const xellit::LitAttribute* map, std::uint32_t number) {
  // Not every tag has a table of its own; null lets the caller go on to the common one. A table
  // ends at the entry whose name is null.
  if (map == nullptr) return nullptr;
  for (; map->name != nullptr; ++map)
    if (map->number == number) return map->name;
  return nullptr;
}

}  // namespace

std::int64_t XELLit::DecodeMarkup(const std::uint8_t* data, std::int64_t length, Mode mode, std::int64_t start) {
  enum class State { Text, Flags, Tag };
  // A zero character leaves the text and is followed by a flags character and a tag number. Flags
  // of 1 open an element, 3 is an element without content and 2 closes one; 4 marks a block.
  State state = State::Text;
  std::int64_t pos = start;
  std::int32_t spaces = 0;  // counted spaces of the text, not yet written
  std::uint32_t flags = 0;
  while (pos < length) {
    std::uint32_t c = 0;
    if (!NextChar(data, length, pos, c)) return -1;
    if (state == State::Text) {
      if (c == 0) {
        state = State::Flags;
      } else if (c == u' ') {
        // Leading spaces are dropped, and later ones are held back until a character or a child
        // element follows. Those still counted at the closing tag are not written.
        if (textSeen_) ++spaces;
      } else {
        textSeen_ = true;
        for (; spaces > 0; --spaces) out_ += ' ';
        WriteChar(c);
      }
    } else if (state == State::Flags) {
      // Two zeros in a row lead back to the text and write nothing.
      if (c == 0) {
        state = State::Text;
      } else if (c > 15 || (c & 3) == 0) {
        return -1;
      } else {
        flags = c;
        state = State::Tag;
      }
    } else {
      // The number read with a closing tag is not compared with the open element. Outside an
      // element a closing tag is damage.
      if ((flags & 1) == 0) return depth_ > 0 ? pos - start : -1;  // a closing tag ends this element
      // Spaces before a child element belong in front of it: "a <i>word</i>"
      // keeps its space.
      for (; spaces > 0; --spaces) out_ += ' ';
      // pos is passed by reference and comes back behind the whole child element.
      const std::int64_t result = DecodeTag(data, length, mode, pos, flags, c);
      if (result < 0) return result;
      state = State::Text;
    }
  }
  // Data that ends without closing tags is accepted; the DecodeTag calls still active then write
  // the closing tags.
  return pos - start;
}

// From after the tag number of an opening tag: the name, the attributes and
// the element's content up to its closing tag.
std::int64_t XELLit::DecodeTag(const std::uint8_t* data, std::int64_t length, Mode mode, std::int64_t& pos,
                               std::uint32_t flags, std::uint32_t tag) {
  const bool package = mode == Mode::Package;
  const bool hasContent = (flags & 2) == 0;
  if (package) out_ += '\n';
  out_ += '<';
  // A length character (count plus one) and that many characters.
  const auto readName = [&](std::string& name) {
    std::uint32_t count = 0;
    // A count of 4 means three characters; 0 is invalid.
    if (!NextChar(data, length, pos, count) || count == 0) return false;
    for (std::uint32_t i = 1; i < count; ++i) {
      std::uint32_t c = 0;
      if (!NextChar(data, length, pos, c)) return false;
      name += static_cast<char>(c & 0x7F);
    }
    return true;
  };
  std::string name;
  const xellit::LitAttribute* map = nullptr;
  if (tag == 0x8000) {
    if (!readName(name)) return -1;
  } else {
    const char* const* table = package ? xellit::kPackageTags : xellit::kDocumentTags;
    const std::uint32_t slots = package ? 43 : 109;
    const char* known = tag < slots ? table[tag] : nullptr;
    // A number without a name stays visible in the output, for example as "?200?".
    name = known != nullptr ? known : "?" + std::to_string(tag) + "?";
    if (!package && tag < 109) map = xellit::kDocumentTagAttributes[tag];
  }
  out_ += name;
  if (tag == 0) return 0;  // its content is read as text
  const xellit::LitAttribute* common = package ? xellit::kPackageAttributes : xellit::kDocumentAttributes;
  for (;;) {
    std::uint32_t attribute = 0;
    if (!NextChar(data, length, pos, attribute)) return -1;
    if (attribute == 0) break;
    bool hidden = false;
    bool reference = false;
    if (attribute == 0x8000) {
      std::string attributeName;
      if (!readName(attributeName)) return -1;
      out_ += ' ';
      for (unsigned char c : attributeName) WriteChar(c);
      out_ += '=';
    } else {
      const char* known = NameOf(map, attribute);
      // The tag's own table goes first, since its meaning of a number takes precedence over the
      // common one.
      if (known == nullptr) known = NameOf(common, attribute);
      if (known == nullptr) {
        out_ += " ?" + std::to_string(attribute) + "?=";
      } else if (known[0] == '<') {
        // The value must still be read to move pos past it, but nothing is written.
        hidden = true;
      } else {
        out_ += ' ';
        out_ += known;
        out_ += '=';
        reference = std::strcmp(known, "href") == 0 || std::strcmp(known, "src") == 0;
      }
    }
    std::uint32_t count = 0;
    if (!NextChar(data, length, pos, count)) return -1;
    if (reference) {
      // At least the leading kind character must be present, and the count cannot exceed the bytes
      // left. This comes before the decoding, which relies on a sensible limit.
      if (count < 2 || count - 1 > static_cast<std::uint64_t>(length - pos)) return -1;
      std::size_t at = static_cast<std::size_t>(pos);
      std::u16string value = DecodeUtf8Chars(data, static_cast<std::size_t>(length), at, count - 1);
      // Fewer characters than announced means an invalid sequence or the end of the data.
      if (value.size() != count - 1) return -1;
      pos = static_cast<std::int64_t>(at);
      // The first character says what kind of reference follows.
      const std::u16string_view target = std::u16string_view(value).substr(1);
      const std::size_t hash = target.find(u'#');
      // For the target "id12#p3" the hash is at 4 and "id12" is looked up. If that item's file is
      // ch1.htm, the result is "ch1.htm#p3". Without a hash the whole target is the id.
      const XELWideString file = ItemPathOfId(target.substr(0, hash));
      out_ += '"';
      if (file.IsEmpty()) {
        WriteText(target);
      } else {
        WriteText(file.View());
        if (hash != std::u16string_view::npos) WriteText(target.substr(hash));
      }
      out_ += '"';
      continue;
    }
    if (!hidden) out_ += '"';
    if (count == 0xFFFF) {
      std::uint32_t number = 0;
      if (!NextChar(data, length, pos, number)) return -1;
      // The number is stored plus one: 101 is written as 100. The signed type lets a stored 0 come
      // out as -1.
      if (!hidden) out_ += std::to_string(static_cast<std::int64_t>(number) - 1);
    } else if (count > 1) {
      if (count - 1 > static_cast<std::uint64_t>(length - pos)) return -1;
      for (std::uint32_t i = 1; i < count; ++i) {
        std::uint32_t c = 0;
        if (!NextChar(data, length, pos, c)) return -1;
        if (!hidden) WriteChar(c);
      }
    }
    if (!hidden) out_ += '"';
  }
  out_ += hasContent ? ">" : " />";
  const bool block = (flags & 4) != 0;
  if (!package && block) out_ += '\n';
  if (!hasContent) return 0;
  // Each level of nesting is a pair of recursive calls, so this limit also bounds the stack. The
  // -2 passes unchanged through the levels above.
  if (depth_ > kMaxDepth) return -2;
  // Text after an inline child continues the text around it; after a block
  // its leading spaces are dropped again.
  const bool textBefore = textSeen_;
  textSeen_ = false;
  ++depth_;
  const std::int64_t consumed = DecodeMarkup(data, length, mode, pos);
  --depth_;
  if (consumed < 0) return consumed;
  const bool childText = textSeen_;
  // In a package the flag is false after a child element, so a parent whose content ends with a
  // child gets its closing tag on a line of its own.
  if (package && !childText) out_ += '\n';
  out_ += "</" + name + ">";
  if (!package && block) out_ += '\n';
  textSeen_ = !package && !block && (textBefore || childText);
  // The nested call worked on a copy of the position; this moves the caller's behind the closing
  // tag.
  pos += consumed;
  return 0;
}
