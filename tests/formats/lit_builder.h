// A builder of LIT containers for tests, and of the binary markup they hold.
//
// Builder lays out what a LIT reader expects: the primary header and its
// piece table (five pieces), the secondary header (CAOL and ITSF blocks),
// piece 0, the directory piece with its AOLL chunks, the count piece,
// pieces 3 and 4, and the content area behind them holding the data of
// every section-0 entry. Options break one thing at a time.
//
// A compressed section is three entries under "::DataSpace/Storage/<name>/"
// (Transform/List, Content, ControlData) and the LZX reset table; its LZX
// stream is either real (the compressed section of a compiled HTML help
// fixture, whose 64 KiB window and reset interval match a LIT section) or a
// stored one made by StoredWindows (uncompressed LZX blocks, one stream per
// window).
//
// Markup writes the binary markup: characters in UTF-8, U+0000 before a
// tag's flags, tag and attribute numbers as characters, values as a length
// character (count plus one) and the characters.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lzx_oracle.h"

namespace littest {

using Bytes = std::vector<std::uint8_t>;

inline void Le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Le32(Bytes& b, std::uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
inline void Le64(Bytes& b, std::uint64_t v) {
  Le32(b, static_cast<std::uint32_t>(v));
  Le32(b, static_cast<std::uint32_t>(v >> 32));
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void EncInt(Bytes& b, std::uint64_t v) {
  Bytes groups;
  do {
    groups.insert(groups.begin(), static_cast<std::uint8_t>(v & 0x7F));
    v >>= 7;
  } while (v != 0);
  for (std::size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  b.insert(b.end(), groups.begin(), groups.end());
}
inline void Utf8(Bytes& b, std::uint32_t c) {
  if (c < 0x80) {
    b.push_back(static_cast<std::uint8_t>(c));
  } else if (c < 0x800) {
    b.push_back(static_cast<std::uint8_t>(0xC0 | c >> 6));
    b.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    b.push_back(static_cast<std::uint8_t>(0xE0 | c >> 12));
    b.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    b.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else {
    b.push_back(static_cast<std::uint8_t>(0xF0 | c >> 18));
    b.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
    b.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    b.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  }
}
inline Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

struct Options {
  std::uint32_t version = 1;
  std::uint32_t pieces = 5;
  std::uint32_t chunkSize = 512;
  std::uint32_t secondaryExtra = 0;  // bytes claimed by the secondary header beyond its blocks
  bool countZero = false;            // every AOLL chunk's trailing count 0 (65536)
  std::uint32_t piece3Size = 16;
};

class Builder {
 public:
  struct Entry {
    std::string name;
    std::uint64_t section = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    Bytes data;  // section 0 entries placed in the content area
    bool place = false;
  };
  // A section-0 entry whose data lies in the content area.
  void Add(const std::string& name, const Bytes& data) { entries.push_back({name, 0, 0, data.size(), data, true}); }
  // Any directory entry as given (nothing placed).
  void AddRaw(const std::string& name, std::uint64_t section, std::uint64_t offset, std::uint64_t size) {
    entries.push_back({name, section, offset, size, {}, false});
  }

  Bytes Build(const Options& o = {}) const {
    Bytes content;
    std::vector<Entry> placed = entries;
    for (Entry& e : placed)
      if (e.place) {
        e.offset = content.size();
        content.insert(content.end(), e.data.begin(), e.data.end());
      }
    // AOLL chunks: entries until the next would reach the quick-reference
    // area (the trailing count).
    std::vector<Bytes> chunks;
    Bytes chunk;
    std::uint32_t count = 0;
    const auto finish = [&] {
      chunk.resize(o.chunkSize, 0);
      const std::uint32_t trailing = o.countZero ? 0 : count;
      chunk[o.chunkSize - 2] = static_cast<std::uint8_t>(trailing);
      chunk[o.chunkSize - 1] = static_cast<std::uint8_t>(trailing >> 8);
      chunks.push_back(chunk);
      chunk.clear();
      count = 0;
    };
    const auto start = [&] {
      chunk = B("AOLL");
      Le32(chunk, 2);  // the quick-reference area: the count
      chunk.resize(48, 0);
    };
    start();
    for (const Entry& e : placed) {
      Bytes record;
      EncInt(record, e.name.size());
      record.insert(record.end(), e.name.begin(), e.name.end());
      EncInt(record, e.section);
      EncInt(record, e.offset);
      EncInt(record, e.size);
      if (chunk.size() + record.size() > o.chunkSize - 2) {
        finish();
        start();
      }
      chunk.insert(chunk.end(), record.begin(), record.end());
      ++count;
    }
    finish();

    constexpr std::uint32_t kCaolDelta = 8;
    const std::uint32_t secondaryLength = kCaolDelta + 80 + o.secondaryExtra;
    const std::uint64_t secondary = 40 + 16 * std::uint64_t{o.pieces};
    const std::uint64_t afterHeaders = secondary + kCaolDelta + 80 + o.secondaryExtra;
    // Pieces: 0 (24 bytes), 1 directory, 2 count, 3 and 4.
    const std::uint64_t directorySize = 32 + chunks.size() * std::uint64_t{o.chunkSize};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
    std::uint64_t at = afterHeaders;
    for (std::uint64_t size :
         {std::uint64_t{24}, directorySize, std::uint64_t{32}, std::uint64_t{o.piece3Size}, std::uint64_t{16}}) {
      pieces.emplace_back(at, size);
      at += size;
    }
    const std::uint64_t contentOffset = at;

    Bytes f = B("ITOLITLS");
    Le32(f, o.version);
    Le32(f, 40);
    Le32(f, o.pieces);
    Le32(f, secondaryLength);
    f.resize(40, 0x11);
    for (std::uint32_t i = 0; i < o.pieces; ++i) {
      Le64(f, i < pieces.size() ? pieces[i].first : 0);
      Le64(f, i < pieces.size() ? pieces[i].second : 0);
    }
    Le32(f, 2);
    Le32(f, kCaolDelta);
    f.resize(secondary + kCaolDelta, 0);
    constexpr std::uint32_t kDirectoryCheck = 0x2222, kCountCheck = 0x3333, kCountChunk = 0x200;
    const std::size_t caol = f.size();
    f.insert(f.end(), {'C', 'A', 'O', 'L'});
    Le32(f, 2);
    f.resize(caol + 20, 0);
    Le32(f, o.chunkSize);
    Le32(f, kCountChunk);
    Le32(f, kDirectoryCheck);
    Le32(f, kCountCheck);
    f.resize(caol + 48, 0);
    f.insert(f.end(), {'I', 'T', 'S', 'F'});
    Le32(f, 4);
    f.resize(caol + 48 + 16, 0);
    Le64(f, contentOffset);
    f.resize(caol + 80, 0);
    f.resize(afterHeaders, 0);
    // Piece 0.
    Le32(f, 0x1FE);
    Le32(f, 0);
    f.resize(pieces[1].first, 0);
    // Piece 1: the directory.
    f.insert(f.end(), {'I', 'F', 'C', 'M'});
    Le32(f, 1);
    Le32(f, o.chunkSize);
    Le32(f, kDirectoryCheck);
    f.resize(pieces[1].first + 24, 0);
    Le32(f, static_cast<std::uint32_t>(chunks.size()));
    f.resize(pieces[1].first + 32, 0);
    for (const Bytes& c : chunks) f.insert(f.end(), c.begin(), c.end());
    // Piece 2: the count piece, 3 and 4.
    f.insert(f.end(), {'I', 'F', 'C', 'M'});
    Le32(f, 1);
    Le32(f, kCountChunk);
    Le32(f, kCountCheck);
    f.resize(contentOffset, 0);
    f.insert(f.end(), content.begin(), content.end());
    return f;
  }

  std::vector<Entry> entries;
};

inline Bytes NameList(const std::vector<std::u16string>& names) {
  Bytes b;
  Le16(b, 0);
  Le16(b, static_cast<std::uint32_t>(names.size()));
  for (const auto& name : names) {
    Le16(b, static_cast<std::uint32_t>(name.size()));
    for (char16_t c : name) Le16(b, c);
    Le16(b, 0);
  }
  return b;
}

struct Item {
  std::string id, path, type;
};
inline Bytes Manifest(const std::array<std::vector<Item>, 4>& groups) {
  Bytes b = {1, '/'};
  const auto text = [&](const std::string& s) {
    b.push_back(static_cast<std::uint8_t>(s.size()));  // ASCII: characters = bytes
    b.insert(b.end(), s.begin(), s.end());
  };
  for (const auto& group : groups) {
    Le32(b, static_cast<std::uint32_t>(group.size()));
    for (const Item& item : group) {
      Le32(b, 0);
      text(item.id);
      text(item.path);
      text(item.type);
      b.push_back(0);
    }
  }
  return b;
}

// The binary markup of a document or package.
class Markup {
 public:
  Markup& Text(const std::string& utf8) {
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    return *this;
  }
  // U+0000, the flags and the tag number; attributes follow, then End.
  Markup& Open(std::uint32_t flags, std::uint32_t tag) {
    bytes.push_back(0);
    Utf8(bytes, flags);
    Utf8(bytes, tag);
    return *this;
  }
  Markup& Named(std::uint32_t flags, const std::string& name) {
    Open(flags, 0x8000);
    Utf8(bytes, static_cast<std::uint32_t>(name.size()) + 1);
    return Text(name);
  }
  Markup& Attr(std::uint32_t number, const std::string& value) {
    Utf8(bytes, number);
    Utf8(bytes, static_cast<std::uint32_t>(value.size()) + 1);
    return Text(value);
  }
  Markup& NamedAttr(const std::string& name, const std::string& value) {
    Utf8(bytes, 0x8000);
    Utf8(bytes, static_cast<std::uint32_t>(name.size()) + 1);
    Text(name);
    Utf8(bytes, static_cast<std::uint32_t>(value.size()) + 1);
    return Text(value);
  }
  Markup& Number(std::uint32_t attribute, std::uint32_t value) {
    Utf8(bytes, attribute);
    Utf8(bytes, 0xFFFF);
    Utf8(bytes, value + 1);
    return *this;
  }
  // The end of a start tag.
  Markup& End() {
    Utf8(bytes, 0);
    return *this;
  }
  Markup& Close(std::uint32_t tag) {
    bytes.push_back(0);
    Utf8(bytes, 2);
    Utf8(bytes, tag);
    return *this;
  }
  Bytes bytes;
};

// LZX streams of uncompressed blocks, one per window of 2^bits bytes, each
// starting after a reset; the offsets (in the concatenated stream) where
// every frame of 32 KiB starts, as the reset table lists them.
struct Stored {
  Bytes stream;
  std::vector<std::uint64_t> frames;
};
inline Stored StoredWindows(const Bytes& data, int windowBits) {
  Stored s;
  const std::size_t window = std::size_t{1} << windowBits;
  for (std::size_t from = 0; from < data.size(); from += window) {
    const std::size_t length = std::min(window, data.size() - from);
    lzxtest::BitWriter w;
    w.Put(0, 1);  // no E8 translation
    w.Put(3, 3);
    w.Put(static_cast<std::uint32_t>(length) >> 8, 16);
    w.Put(static_cast<std::uint32_t>(length) & 0xFF, 8);
    w.AlignUncompressed();
    for (int i = 0; i < 3; ++i) w.Le32(1);
    const std::size_t header = w.out.size();
    for (std::size_t i = 0; i < length; ++i) w.Byte(data[from + i]);
    if (length & 1) w.Byte(0);
    for (std::size_t f = 0; f < length; f += 32768) s.frames.push_back(s.stream.size() + (f == 0 ? 0 : header + f));
    s.stream.insert(s.stream.end(), w.out.begin(), w.out.end());
  }
  return s;
}

// The LZX control data of a section: the window size in 32 KiB units.
inline Bytes LzxControl(int windowBits) {
  Bytes b;
  Le32(b, 7);
  b.insert(b.end(), {'L', 'Z', 'X', 'C'});
  Le32(b, 3);
  Le32(b, 1u << (windowBits - 15));
  Le32(b, 1u << (windowBits - 15));
  Le32(b, 2);
  Le32(b, 0);
  Le32(b, 0);
  return b;
}

inline Bytes ResetTable(std::uint64_t uncompressed, std::uint64_t compressed, std::uint32_t frame,
                        const std::vector<std::uint64_t>& entries) {
  Bytes b;
  Le32(b, 3);
  Le32(b, static_cast<std::uint32_t>(entries.size()));
  Le32(b, 8);
  Le32(b, 40);
  Le64(b, uncompressed);
  Le64(b, compressed);
  Le64(b, frame);
  for (std::uint64_t e : entries) Le64(b, e);
  return b;
}

inline const std::string kLzxGuidName = "{0A9007C6-4076-11D3-8789-0000F8105754}";
inline Bytes LzxGuid() {
  return {0xC6, 0x07, 0x90, 0x0A, 0x76, 0x40, 0xD3, 0x11, 0x87, 0x89, 0x00, 0x00, 0xF8, 0x10, 0x57, 0x54};
}

// The storage entries of a compressed section.
inline void AddSection(Builder& b, const std::string& name, const Bytes& compressed, const Bytes& control,
                       const Bytes& resetTable, const Bytes& transforms = LzxGuid()) {
  const std::string storage = "::DataSpace/Storage/" + name;
  b.Add(storage + "/Transform/List", transforms);
  b.Add(storage + "/Content", compressed);
  b.Add(storage + "/ControlData", control);
  b.Add(storage + "/Transform/" + kLzxGuidName + "/InstanceData/ResetTable", resetTable);
}

}  // namespace littest
