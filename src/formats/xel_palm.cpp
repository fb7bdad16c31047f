/*
 * Reads Palm database books held in memory and passes their text to an XELImport engine. Both
 * readers split the file into records by the offsets in its header. The Plucker reader then
 * follows a chain of text records and interprets the functions inside them, while the PalmDoc
 * reader gathers its text records into one buffer before appending it. They share the record list,
 * the title and one decompressor. The readers return true on failure, whereas XELPalmReadFile
 * returns true on success.
 */
#include "xel_palm.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "XEL_Import.h"
#include "core/XEL_FilesSystem.h"
#include "platform/win/win_file.h"

namespace {

constexpr std::size_t kHeaderSize = 78;
constexpr std::size_t kTextBlock = 64 * 1024;

std::uint32_t Be16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
}
std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A record of the database, clamped to the file: a record whose offset lies
// outside the file, or behind the next record's, is empty.
struct Record {
  // Points into the caller's file buffer, which must outlive the record.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t uniqueId = 0;
};

// The record list of a header already checked to hold `count` entries.
std::vector<Record> ReadRecords(const std::uint8_t* file, std::size_t size, std::size_t count) {
  std::vector<Record> records(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* entry = file + kHeaderSize + 8 * k;
    const std::size_t start = Be32(entry);
    // A record has no stored length: it ends where the next one starts, the last at the end of the
    // file. With offsets 100 and 300 in a file of 250 bytes, the first record gets 150 bytes and
    // the second stays empty.
    std::size_t end = k + 1 < count ? Be32(entry + 8) : size;
    end = std::min(end, size);
    // The top byte of this field holds attributes; the id is the low 24 bits.
    records[k].uniqueId = Be32(entry + 4) & 0xFFFFFF;
    if (start < end) {
      records[k].data = file + start;
      records[k].size = end - start;
    }
  }
  return records;
}

// The database name up to its first NUL, at most 32 bytes, as the title.
void SetTitle(const std::uint8_t* file, XELImport& engine) {
  // Reads up to 32 bytes unchecked, so callers first make sure the file holds a whole header.
  const void* nul = std::memchr(file, 0, 32);
  const auto length = nul != nullptr ? static_cast<const std::uint8_t*>(nul) - file : 32;
  engine.bookTitle = XELWideString::FromAnsiBuffer(file, static_cast<std::int32_t>(length));
}

// The Plucker text of one decoded record, in the engine's stream.
class PluckerText {
 public:
  // One object serves the whole chain of records, so style, alignment and the text count carry
  // over from one record to the next.
  explicit PluckerText(XELImport& engine) : engine_(engine) {}

  // False once the text grew past the cap.
  bool Interpret(const std::uint8_t* text, std::size_t length) {
    for (std::size_t i = 0; i < length;) {
      const std::uint8_t byte = text[i];
      if (byte != 0) {
        Byte(byte);
        ++i;
        continue;
      }
      if (i + 1 >= length) break;
      const std::uint8_t code = text[i + 1];
      // The low three bits of a function code give its argument count: 0x29 has one, 0x83 has
      // three. Unknown functions can therefore be skipped correctly.
      const std::size_t count = code & 7;
      // A function cut off by the end of the record ends the record without an error.
      if (i + 2 + count > length) break;
      const std::uint8_t* args = text + i + 2;
      i += 2 + count;
      Function(code, args);
      if (code == 0x83) i += args[0];  // the alternative text of the character
      if (written_ > kXELPalmMaxText) return false;
    }
    return written_ <= kXELPalmMaxText;
  }
  void LineBreak() {
    Byte(13);
    Byte(10);
  }

 private:
  void Byte(std::uint8_t byte) {
    engine_.AppendByte(byte);
    ++written_;
  }
  void Control(std::uint8_t code) { engine_.AppendControl(code); }
  // Each case may read only as many arguments as the low three bits of its code promise; Interpret
  // has checked just those.
  void Function(std::uint8_t code, const std::uint8_t* args) {
    switch (code) {
      case 0x11:  // style
        // The old style is closed before the line break and the new one opened after it. Going
        // from style 2 to 7 gives heading off, line break, bold on.
        if (style_ >= 1 && style_ <= 6) Control(kXELCodeHeadingOff);
        if (style_ == 7) Control(kXELCodeBoldOff);
        style_ = args[0];
        LineBreak();
        if (style_ >= 1 && style_ <= 6) Control(kXELCodeHeadingOn);
        if (style_ == 7) Control(kXELCodeBoldOn);
        break;
      case 0x22:  // margins
      case 0x38:  // new line
        LineBreak();
        break;
      case 0x29:  // alignment
        if (args[0] != alignment_) {
          alignment_ = args[0];
          LineBreak();
        }
        break;
      case 0x40:
        Control(kXELCodeItalicOn);
        break;
      case 0x48:
        Control(kXELCodeItalicOff);
        break;
      case 0x60:
        Control(kXELCodeUnderlineOn);
        break;
      case 0x68:
        Control(kXELCodeUnderlineOff);
        break;
      case 0x70:
        Control(kXELCodeStrikeOn);
        break;
      case 0x78:
        Control(kXELCodeStrikeOff);
        break;
      case 0x83:  // a Unicode character
        engine_.AppendWideChar(static_cast<char16_t>(args[1] << 8 | args[2]));
        written_ += 2;
        break;
      default:
        break;
    }
  }

  XELImport& engine_;
  std::uint8_t style_ = 0;
  std::uint8_t alignment_ = 0;
  // Counts text bytes, with a wide character as two; control codes are left out.
  std::size_t written_ = 0;
};

// The 8-byte header of a Plucker data record; false when the record is too
// short to hold one.
struct DataHeader {
  // Number of 4-byte entries between this header and the text.
  std::uint32_t paragraphs = 0;
  // Size of the text once decoded, at most 65535.
  std::uint32_t size = 0;
  std::uint8_t type = 0;
  // Bit 0 says that the text goes on in a later record.
  std::uint8_t flags = 0;
};
bool ReadDataHeader(const Record& record, DataHeader& header) {
  if (record.size < 8) return false;
  header.paragraphs = Be16(record.data + 2);
  header.size = Be16(record.data + 4);
  header.type = record.data[6];
  header.flags = record.data[7];
  return true;
}

}  // namespace

void XELPalmDocDecompress(const std::uint8_t* in, std::size_t count, std::vector<std::uint8_t>& out,
                          std::size_t limit) {
  // `out` may already hold earlier records. Back-references reach only into what this call
  // produced, while `limit` applies to the whole vector.
  const std::size_t start = out.size();
  const auto emit = [&](std::uint8_t byte) {
    if (out.size() < limit) out.push_back(byte);
  };
  for (std::size_t i = 0; i < count && out.size() < limit;) {
    const std::uint8_t byte = in[i++];
    if (byte >= 0xC0) {
      emit(' ');
      // One byte stands for a space and a character: 0xE1 gives a space and 'a'.
      emit(byte & 0x7F);
    } else if (byte >= 0x80) {
      if (i >= count) break;  // a half back-reference at the end is dropped
      const std::uint32_t v = static_cast<std::uint32_t>(byte) << 8 | in[i++];
      // Eleven bits of distance, then three of length less 3: the bytes 0x80 0x2D mean distance 5
      // and length 8. The copy may overlap its own output, so it goes byte by byte and repeats the
      // last five bytes.
      const std::size_t distance = (v >> 3) & 0x7FF;
      const std::size_t length = (v & 7) + 3;
      const std::size_t produced = out.size() - start;
      // An impossible reference is skipped and decoding goes on behind it.
      if (distance == 0 || distance > produced) continue;
      for (std::size_t k = 0; k < length && out.size() < limit; ++k) out.push_back(out[out.size() - distance]);
    } else if (byte >= 1 && byte <= 8) {
      // A byte from 1 to 8 announces that many literal bytes, cut at the end of the input.
      const std::size_t run = std::min<std::size_t>(byte, count - i);
      for (std::size_t k = 0; k < run; ++k, ++i) emit(in[i] == 13 ? 10 : in[i]);
    } else {
      emit(byte == 13 ? 10 : byte);
    }
  }
}

bool XELPalmReadFile(const XELWideString& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const win::FileHandle handle = XELFileOpen(path, false);
  if (handle == win::INVALID_HANDLE_VALUE) return false;
  win::FileSystem& files = win::Files();
  const std::int64_t size = files.Size(handle);
  bool done = false;
  // The size is checked before the buffer is allocated; a short read later also counts as failure
  // and leaves `bytes` empty.
  if (size >= 0 && size <= kXELPalmMaxFile) {
    bytes.resize(static_cast<std::size_t>(size));
    done = files.Read(handle, bytes.data(), size) == size;
  }
  files.Close(handle);
  if (!done) bytes.clear();
  return done;
}

void XELPalmAppendText(XELImport& engine, const std::vector<std::uint8_t>& text) {
  for (std::size_t at = 0; at < text.size(); at += kTextBlock)
    engine.AppendBytes(text.data() + at, static_cast<std::int32_t>(std::min(kTextBlock, text.size() - at)));
}

bool XELPluckerReadData(const std::uint8_t* data, std::size_t size, XELImport& engine) {
  engine.Clear();
  if (size < kHeaderSize || std::memcmp(data + 60, "DataPlkr", 8) != 0) return true;
  SetTitle(data, engine);
  const std::size_t count = Be16(data + 76);
  // A further record list, announced by a nonzero field here, is not followed.
  if (Be32(data + 72) != 0 || count < 1 || kHeaderSize + 8 * count > size) return true;
  const std::vector<Record> records = ReadRecords(data, size, count);

  const Record& index = records[0];
  if (index.size < 6 || Be16(index.data) != 1) return true;
  const std::uint32_t version = Be16(index.data + 2);
  if (version != 1 && version != 2) return true;
  // Ids have 24 bits, so -1 matches no record and a missing entry 0 makes the search below fail.
  std::int64_t reserved[5] = {-1, -1, -1, -1, -1};
  const std::size_t pairs = Be16(index.data + 4);
  for (std::size_t j = 0; j < pairs && 6 + 4 * j + 4 <= index.size; ++j) {
    const std::uint32_t name = Be16(index.data + 6 + 4 * j);
    if (name < 5) reserved[name] = Be16(index.data + 8 + 4 * j);
  }
  std::size_t current = count;
  for (std::size_t k = 0; k < count && current == count; ++k)
    if (records[k].uniqueId == reserved[0]) current = k;
  if (current == count) return true;

  PluckerText text(engine);
  std::vector<std::uint8_t> decoded;
  for (;;) {
    const Record& record = records[current];
    DataHeader header;
    // From here on a malformed record ends the book as a success with the text gathered so far,
    // whereas a failed decompression or too much text returns true.
    if (!ReadDataHeader(record, header) || header.paragraphs < 1 || header.type > 1) return false;
    const std::size_t skip = 8 + 4 * std::size_t{header.paragraphs};
    if (skip > record.size) return false;
    const std::uint8_t* packed = record.data + skip;
    const std::size_t packedSize = record.size - skip;
    decoded.clear();
    if (version == 2) {
      decoded.resize(header.size);
      uLongf length = header.size;
      // Data that would decode to more than the declared size fails here; less is accepted and the
      // buffer shrunk to fit.
      if (uncompress(decoded.data(), &length, packed, static_cast<uLong>(packedSize)) != Z_OK) return true;
      decoded.resize(length);
    } else {
      XELPalmDocDecompress(packed, packedSize, decoded, header.size);
    }
    if (!text.Interpret(decoded.data(), decoded.size())) return true;
    if ((header.flags & 1) == 0) return false;
    // The text continues in the next record of the same type.
    std::size_t next = current + 1;
    // The search only moves forward, passing records of other types, so the chain always ends.
    for (DataHeader candidate; next < count; ++next)
      if (ReadDataHeader(records[next], candidate) && candidate.paragraphs != 0 && candidate.type == header.type) break;
    if (next >= count) return false;
    text.LineBreak();
    current = next;
  }
}

bool XELPalmDocReadData(const std::uint8_t* data, std::size_t size, XELImport& engine) {
  engine.Clear();
  if (size < kHeaderSize) return true;
  SetTitle(data, engine);
  const std::size_t count = Be16(data + 76);
  // At least one byte must follow the record list, and there must be a text record besides record
  // 0.
  if (count < 2 || kHeaderSize + 8 * count >= size) return true;
  const std::size_t first = Be32(data + kHeaderSize + 8);
  if (first >= size) return true;
  const std::vector<Record> records = ReadRecords(data, size, count);

  // Record 0 says how the text is stored and how many records hold it;
  // the records after those (pictures, bookmarks) are no text. Only the
  // two PalmDoc compressions are read.
  const Record& header = records[0];
  // A record 0 too short for a field gets a default: compression 2, and all remaining records as
  // text.
  const std::uint32_t compression = header.size >= 2 ? Be16(header.data) : 2;
  std::size_t textRecords = header.size >= 10 ? Be16(header.data + 8) : count - 1;
  // With 10 records, a stored count of 0 or 12 becomes 9.
  if (textRecords == 0 || textRecords > count - 1) textRecords = count - 1;
  if (compression != 1 && compression != 2) return true;

  std::vector<std::uint8_t> text;
  for (std::size_t k = 1; k <= textRecords; ++k) {
    const Record& record = records[k];
    if (record.size == 0) continue;
    if (compression == 1)
      text.insert(text.end(), record.data, record.data + record.size);
    else
      XELPalmDocDecompress(record.data, record.size, text, kXELPalmMaxText + 1);
    // The decompressor may go one byte past the cap, so that text that is too long is noticed here
    // and not silently cut. Nothing has been appended to the engine yet.
    if (text.size() > kXELPalmMaxText) return true;
  }
  XELPalmAppendText(engine, text);
  return false;
}

bool XELPalmReadData(const std::uint8_t* data, std::size_t size, XELImport& engine) {
  // Plucker goes first because it checks the type in the header; the PalmDoc reader does not, and
  // clears the engine before its own attempt.
  if (!XELPluckerReadData(data, size, engine)) return false;
  return XELPalmDocReadData(data, size, engine);
}

bool XELPalmReadPath(const XELWideString& path, XELImport& engine,
                     bool (*read)(const std::uint8_t* data, std::size_t size, XELImport& engine)) {
  std::vector<std::uint8_t> bytes;
  if (!XELPalmReadFile(path, bytes)) {
    // An unreadable file also leaves the engine cleared, as the readers do when they reject one.
    engine.Clear();
    return true;
  }
  return read(bytes.data(), bytes.size(), engine);
}

bool PluckerRead(const XELWideString& path, XELImport& engine) {
  return XELPalmReadPath(path, engine, XELPluckerReadData);
}

bool PalmRead(const XELWideString& path, XELImport& engine) {
  return XELPalmReadPath(path, engine, XELPalmReadData);
}
