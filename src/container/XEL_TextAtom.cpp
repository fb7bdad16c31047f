/*
 * Turns text atoms into a compact byte form and reads them back. One templated encoder serves both
 * writers through small sink structs, and one templated decoder serves both sources of the reader,
 * so the two forms of stored text cannot drift apart. The reader goes paragraph by paragraph: it
 * works out where the current range ends, decodes atoms until the position reaches that end, then
 * steps to the next index entry. Its position is either an offset in the stream or a reference
 * position naming a paragraph and an offset in its edited data, and the kind of position decides
 * which source is decoded.
 */
#include "XEL_TextAtom.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "XEL_Compress.h"
#include "XEL_Files.h"
#include "XEL_Options.h"

// Text units pass between memory and the stream as raw bytes in both directions, so a big-endian
// host would swap the two bytes of every unit.
static_assert(std::endian::native == std::endian::little, "text runs are copied as UTF-16LE");

namespace {

constexpr std::uint8_t kCodeParagraphEnd = 0;
// Codes 1 to 127 have no constant: such a code is itself the length of a text run. Styles take 128
// to 239.
constexpr std::uint8_t kCodeStyle = 128;
// 239 itself is style 111; spaces begin at 240, which is one space.
constexpr std::uint8_t kCodeSpaces = 239;  // + 1..11 spaces
constexpr std::uint8_t kCodeSpacesByte = 251;
constexpr std::uint8_t kCodeObject4 = 252;
constexpr std::uint8_t kCodeObject2 = 253;
constexpr std::uint8_t kCodeObject1 = 254;
constexpr std::uint8_t kCodeContinue = 255;
constexpr std::int32_t kSpacesInByte = 267;  // 251 + count byte holds 12..267

// A merged run of spaces stops growing before it could overflow its count.
constexpr std::int32_t kMaxMergedSpaces = std::numeric_limits<std::int32_t>::max() - kSpacesInByte;

// The coding shared by both writers. The sink takes a code byte with its
// header (1, 3 or 5 bytes in all) and then raw data.
template <class Sink>
void Encode(Sink& sink, std::int32_t kind, std::int32_t value, std::int32_t count, const void* data) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  switch (kind) {
    case kAtomText:
      // Each run after the first is led by the continue code, which tells the reader to join it to
      // the text before. 300 units become runs of 127, 127 and 46. A count of zero or less writes
      // nothing, which matters because a run code of 0 would read as a paragraph end.
      for (std::int32_t i = 0; i < count; i += kAtomMaxRun) {
        if (i > 0) sink.Header(&kCodeContinue, 1);
        std::int32_t n = std::min(kAtomMaxRun, count - i);
        std::uint8_t code = static_cast<std::uint8_t>(n);
        sink.Header(&code, 1);
        sink.Data(bytes + 2 * static_cast<std::size_t>(i), 2 * n);
      }
      break;
    case kAtomSpaces:
      while (count >= 1) {
        // Up to 11 spaces fit in the code byte: 5 spaces give 244.
        if (count < 12) {
          std::uint8_t code = static_cast<std::uint8_t>(kCodeSpaces + count);
          sink.Header(&code, 1);
          break;
        }
        std::int32_t b = std::min(count, kSpacesInByte);
        // The second byte holds the count less 12, so 12 is stored as 0 and 267 as 255. 300 spaces
        // are written as 267 and then 33, that is 251, 255, 251, 21.
        std::uint8_t run[2] = {kCodeSpacesByte, static_cast<std::uint8_t>(b - 12)};
        sink.Header(run, 2);
        count -= b;
      }
      break;
    case kAtomParagraphEnd:
      sink.Header(&kCodeParagraphEnd, 1);
      break;
    case kAtomStyle:
      // A style above the limit would run into the codes for spaces: 112 would give 240 and read
      // back as one space.
      if (value >= 0 && value <= kAtomMaxStyle) {
        std::uint8_t code = static_cast<std::uint8_t>(kCodeStyle + value);
        sink.Header(&code, 1);
      }
      break;
    case kAtomObject: {
      // These limits keep type and length from overlapping in the packed header. The largest pair,
      // type 31 with length 0x7FFFFFF, exactly fills 32 bits.
      if (count < 0 || value < 0 || value > kAtomMaxObjectType || count > kAtomMaxObjectLength) break;
      std::uint32_t type = static_cast<std::uint32_t>(value);
      std::uint32_t length = static_cast<std::uint32_t>(count);
      std::uint8_t head[5];
      std::uint32_t size;
      // The shortest header that holds the length is chosen: 3, 11 or 27 bits of length under 5
      // bits of type. Type 1 with 4 bytes is 1 * 8 + 4 = 12 after code 254.
      if (length <= 7) {
        head[0] = kCodeObject1;
        head[1] = static_cast<std::uint8_t>(type * 8 + length);
        size = 2;
      } else if (length <= 2047) {
        head[0] = kCodeObject2;
        // Type 1 with 300 bytes gives 2048 + 300 = 2348, or 0x092C, stored low byte first as 2C
        // 09.
        std::uint32_t h = type * 2048 + length;
        head[1] = static_cast<std::uint8_t>(h);
        head[2] = static_cast<std::uint8_t>(h >> 8);
        size = 3;
      } else {
        head[0] = kCodeObject4;
        std::uint32_t h = type * 0x8000000u + length;
        for (int k = 0; k < 4; ++k) head[1 + k] = static_cast<std::uint8_t>(h >> (8 * k));
        size = 5;
      }
      sink.Header(head, size);
      if (length > 0) sink.Data(bytes, count);
      break;
    }
    default:
      break;
  }
}

// Holds the writer by reference, so each header and data block moves the writer's own position and
// the next atom follows directly.
struct ContainerSink {
  XELTextAtomWrite& w;
  void Header(const std::uint8_t* head, std::uint32_t size) {
    // Code bytes go one at a time and headers as words, through the window.
    w.stream->WriteByte(head[0], static_cast<std::int64_t>(w.position));
    if (size == 2) {
      w.stream->WriteByte(head[1], static_cast<std::int64_t>(w.position + 1));
    } else if (size == 3) {
      w.stream->WriteWord(static_cast<std::uint16_t>(head[1] | head[2] << 8),
                          static_cast<std::int64_t>(w.position + 1));
    } else if (size == 5) {
      std::uint32_t h = static_cast<std::uint32_t>(head[1]) | static_cast<std::uint32_t>(head[2]) << 8 |
                        static_cast<std::uint32_t>(head[3]) << 16 | static_cast<std::uint32_t>(head[4]) << 24;
      w.stream->WriteDWord(h, static_cast<std::int64_t>(w.position + 1));
    }
    // Must move before Data runs, since the data is written at this position.
    w.position += size;
  }
  void Data(const std::uint8_t* data, std::int32_t count) {
    if (count <= 0) return;
    w.stream->Write(data, count, static_cast<std::int64_t>(w.position));
    w.position += static_cast<std::uint64_t>(count);
  }
};

// Keeps no position of its own: each write relies on where the stream stands.
struct StreamSink {
  XELStream& s;
  void Header(const std::uint8_t* head, std::uint32_t size) { s.Write(head, static_cast<std::int32_t>(size)); }
  void Data(const std::uint8_t* data, std::int32_t count) {
    if (count > 0) s.Write(data, count);
  }
};

}  // namespace

void XELTextAtomWrite::Put(std::int32_t kind, std::int32_t value, std::int32_t count, const void* data) {
  ContainerSink sink{*this};
  Encode(sink, kind, value, count, data);
}

void XELTextAtomWritePatch::Put(std::int32_t kind, std::int32_t value, std::int32_t count, const void* data) {
  StreamSink sink{*stream};
  Encode(sink, kind, value, count, data);
}

// ---------------------------------------------------------------------------
// Reading.

XELTextAtomRead::XELTextAtomRead(XELContainerOpenedFile* text, std::int64_t start, std::int64_t end,
                                 XELParagInfo* paragraphs, const XELOpt* editsRecord)
    : position(start), lastAtomStart(start), streamEnd(end), stream(text), index(paragraphs), edits(editsRecord) {}

// Leaves the position as it is, so the reader still shows where it stopped.
std::int32_t XELTextAtomRead::Finish() {
  lastKind = kAtomNone;
  return kAtomNone;
}

// Finds the paragraph that holds the position and the entry that ends it. A reference position
// already carries its paragraph number, so the index is not searched for it.
void XELTextAtomRead::LocateParagraph() {
  if (XELIsReferencePosition(position)) {
    paragraph = XELReferenceParagraph(position);
  } else {
    // Position 0 stands for the first paragraph, whose text need not begin at offset 0.
    if (position == 0 && index->count > 0) position = index->PositionAt(0);
    paragraph = index->Locate(position);
  }
  std::int64_t following = static_cast<std::int64_t>(paragraph) + 1;
  nextEntry = following < index->count ? static_cast<std::int32_t>(following) : -1;
}

std::int32_t XELTextAtomRead::Next(bool useEdits) {
  if (stream == nullptr) return Finish();
  // Nothing past the stream's real end is read, whatever the caller asked.
  std::int64_t limit = std::min<std::int64_t>(streamEnd, static_cast<std::int64_t>(stream->Size()));
  // Without an index the whole text is one range up to the limit, and edits, which are found by
  // paragraph number, cannot apply. nextEntry is not set here, so with its initial -1 the reader
  // finishes when that range is used up.
  if (index == nullptr) {
    paragraph = kNoIndex;
    rangeEnd = limit;
    useEdits = false;
  } else if (paragraph == kLocate) {
    LocateParagraph();
  }
  for (;;) {
    if (rangeEnd == kUnknown) {
      // A paragraph's end is the start of the next entry, so an entry with none after it is not
      // read; it only closes the one before.
      if (nextEntry < 0 || index == nullptr) return Finish();
      if (!XELIsReferencePosition(position) && position >= limit) return Finish();
      const XELOpt* edited =
          useEdits && edits != nullptr && paragraph >= 0 ? edits->Find(static_cast<std::uint32_t>(paragraph)) : nullptr;
      if (edited != nullptr) {
        editData = edited->Value();
        editLength = static_cast<std::int32_t>(std::min<std::uint32_t>(edited->ValueLength(), 0x7FFFFFFF));
        rangeEnd = XELReferencePosition(paragraph, static_cast<std::uint32_t>(editLength));
        // A position already inside this paragraph's edit is kept, so reading can resume midway. A
        // stream position means nothing in the edited data, so reading then starts at its
        // beginning.
        if (!XELIsReferencePosition(position) || XELReferenceParagraph(position) != paragraph)
          position = XELReferencePosition(paragraph, 0);
      } else {
        // The position refers to an edit that is not being used, so reading restarts at the
        // paragraph's stored beginning.
        if (XELIsReferencePosition(position)) {
          position = paragraph >= 0 ? index->PositionAt(paragraph) : 0;
        }
        rangeEnd = std::min(index->PositionAt(nextEntry), limit);
      }
    }
    // An empty range, such as an edit of length 0, fails this test and the loop goes on to the
    // next paragraph.
    if (position < rangeEnd) {
      lastAtomStart = position;
      lastKind = XELIsReferencePosition(position) ? DecodeFromEdit() : DecodeFromStream();
      return lastKind;
    }
    rangeEnd = kUnknown;
    if (nextEntry < 0) return Finish();
    // Taken from the index rather than from where decoding stopped, so after an edited paragraph
    // its stored atoms are passed over.
    position = index->PositionAt(nextEntry);
    ++paragraph;
    nextEntry = nextEntry + 1 < index->count ? nextEntry + 1 : -1;
  }
}

namespace {

// Where the decoder takes its bytes from: the opened "Text" stream, or the
// edited data of one paragraph. Positions are offsets in that source.
struct StreamSource {
  XELContainerOpenedFile& f;
  static constexpr bool kMapHyphen = true;  // stored U+2011 reads as "-"
  std::uint8_t Byte(std::int64_t p) { return f.ReadByte(p); }
  std::uint32_t Header(std::int64_t p, std::int64_t size) {
    return size == 4 ? f.ReadDWord(p) : size == 2 ? f.ReadWord(p) : f.ReadByte(p);
  }
  void Units(std::int64_t p, std::int32_t n, std::vector<char16_t>& out) {
    std::size_t old = out.size();
    // Appends after the units already there, as a joined text is gathered from several runs.
    out.resize(old + static_cast<std::size_t>(n));
    f.Read(out.data() + old, 2 * n, p);
  }
  void Data(std::int64_t p, std::uint32_t n, std::vector<std::uint8_t>& out) {
    out.resize(n);
    // Keeps a small object from holding the room of a larger one read before it.
    out.shrink_to_fit();
    f.Read(out.data(), static_cast<std::int32_t>(n), p);
  }
};

struct EditSource {
  const std::uint8_t* d;
  static constexpr bool kMapHyphen = false;  // edited text keeps U+2011
  std::uint8_t Byte(std::int64_t p) { return d[p]; }
  std::uint32_t Header(std::int64_t p, std::int64_t size) {
    std::uint32_t h = 0;
    // Low byte first, the order in which Encode lays out the header.
    for (std::int64_t k = 0; k < size; ++k) h |= static_cast<std::uint32_t>(d[p + k]) << (8 * k);
    return h;
  }
  // An edited run ends at its first NUL unit.
  void Units(std::int64_t p, std::int32_t n, std::vector<char16_t>& out) {
    for (std::int32_t i = 0; i < n; ++i) {
      char16_t u = static_cast<char16_t>(d[p + 2 * i] | d[p + 2 * i + 1] << 8);
      if (u == 0) break;
      out.push_back(u);
    }
  }
  void Data(std::int64_t p, std::uint32_t n, std::vector<std::uint8_t>& out) { out.assign(d + p, d + p + n); }
};

}  // namespace

// Decodes the atom at `pos` of the source, which must lie before `end`;
// `pos` ends past the bytes taken.
template <class Source>
std::int32_t XELTextAtomRead::Decode(Source src, std::int64_t& pos, std::int64_t end) {
  std::uint8_t code = src.Byte(pos++);
  if (code == kCodeParagraphEnd) return kAtomParagraphEnd;
  if (code < kCodeStyle) {
    std::int32_t n = code;
    // A run reaching past the end of the range is not an atom; the check comes before any of its
    // units are read.
    if (pos + 2 * n > end) return kAtomNone;
    scratch_.clear();
    src.Units(pos, n, scratch_);
    // Moves by the stored size of the run even when an edited run was cut at a NUL, so the next
    // code byte is still found.
    pos += 2 * n;
    // Joins the pieces of a long run: 127, 127 and 46 units come back as one text of 300. If what
    // follows the continue code is no valid run, the text ends there with that code already taken.
    while (pos < end && src.Byte(pos) == kCodeContinue) {
      ++pos;
      if (pos >= end) break;
      std::int32_t v = src.Byte(pos);
      if (v == 0 || v >= kCodeStyle || pos + 1 + 2 * v > end) break;
      src.Units(pos + 1, v, scratch_);
      pos += 1 + 2 * v;
    }
    if constexpr (Source::kMapHyphen) std::replace(scratch_.begin(), scratch_.end(), u'\u2011', u'-');
    text = XELWideString::FromUnits(scratch_.data(), static_cast<std::int32_t>(scratch_.size()));
    return kAtomText;
  }
  if (code <= kCodeSpaces) {
    styleOrType = code - kCodeStyle;
    return kAtomStyle;
  }
  if (code <= kCodeSpacesByte) {
    std::int32_t spaces = code - kCodeSpaces;
    if (code == kCodeSpacesByte) {
      if (pos >= end) return kAtomNone;
      spaces = src.Byte(pos++) + 12;
    }
    // Neighbouring space runs are reported as one atom, so 267 and 33 come back as 300. One step
    // adds at most 267, which the bound on the total leaves room for.
    while (pos < end && spaces < kMaxMergedSpaces) {
      std::uint8_t b = src.Byte(pos);
      if (b <= kCodeSpaces || b > kCodeSpacesByte) break;
      if (b == kCodeSpacesByte) {
        // The count byte is cut off by the end of the range; the code is left untaken and the
        // spaces so far are returned.
        if (pos + 1 >= end) break;
        spaces += src.Byte(pos + 1) + 12;
        pos += 2;
      } else {
        spaces += b - kCodeSpaces;
        ++pos;
      }
    }
    countOrLength = spaces;
    return kAtomSpaces;
  }
  // A continue code has meaning only after a text run, where the loop above takes it.
  if (code == kCodeContinue) return kAtomNone;
  std::int64_t headerSize = code == kCodeObject4 ? 4 : code == kCodeObject2 ? 2 : 1;
  if (pos + headerSize > end) return kAtomNone;
  std::uint32_t h = src.Header(pos, headerSize);
  // Undoes the packing in Encode: 2348 in a two-byte header gives type 2348 >> 11 = 1 and length
  // 2348 & 0x7FF = 300.
  std::uint32_t type = headerSize == 4 ? h >> 27 : headerSize == 2 ? h >> 11 : h >> 3;
  std::uint32_t length = headerSize == 4 ? h & 0x7FFFFFF : headerSize == 2 ? h & 0x7FF : h & 7;
  // Checked before objectData is resized, so a length beyond the range never causes an allocation.
  // The sum is made in 64 bits and cannot wrap.
  if (pos + headerSize + static_cast<std::int64_t>(length) > end) return kAtomNone;
  if (length == 0)
    std::vector<std::uint8_t>().swap(objectData);
  else
    src.Data(pos + headerSize, length, objectData);
  pos += headerSize + length;
  styleOrType = static_cast<std::int32_t>(type);
  countOrLength = static_cast<std::int32_t>(length);
  return kAtomObject;
}

std::int32_t XELTextAtomRead::DecodeFromStream() {
  std::int64_t pos = position;
  // The paragraph's range end is the bound, so an atom cannot run over into the next paragraph.
  std::int32_t kind = Decode(StreamSource{*stream}, pos, rangeEnd);
  position = pos;
  return kind;
}

std::int32_t XELTextAtomRead::DecodeFromEdit() {
  std::int64_t pos = XELReferenceOffset(position);
  if (editData == nullptr || pos >= editLength) return kAtomNone;
  std::int32_t kind = Decode(EditSource{editData}, pos, editLength);
  // Puts the new offset back into a reference position of the same paragraph, which Next compares
  // with rangeEnd.
  position = XELReferencePosition(XELReferenceParagraph(position), static_cast<std::uint32_t>(pos));
  return kind;
}
