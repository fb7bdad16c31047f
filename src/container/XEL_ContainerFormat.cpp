/*
 * Turns the container's directory, trailer and bzip2 payloads into bytes and back, working only on
 * memory handed in by the caller. Writing appends little-endian fields to a growing vector;
 * reading walks the same layout field by field, and a failed check throws an XELContainerError
 * carrying that check's line constant. BuildDirectory and ParseDirectory mirror each other, so a
 * change to the order or width of a field has to be made in both. CheckLayout works on a parsed
 * directory, since parsing proves only that the fields fit the buffer, not that the runs make
 * sense. Compress and Decompress can draw their working memory from a CoderMemory that outlives
 * the call.
 */
#include "XEL_ContainerFormat.h"

#include <bzlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "XEL_BlockDecoder.h"
#include "XEL_PremadeBlocks.h"

XELContainerError::XELContainerError(int line)
    : std::runtime_error(std::string("Container error at ") + Unit() + " line " + std::to_string(line)), line_(line) {}

namespace XELContainerFormat {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Lowest byte first, the order Get32 reads: 0x01020304 is appended as 04 03 02 01.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Best fit: the smallest free slot that is large enough wins, which leaves larger ones for larger
// requests. With free slots of 1 MB and 4 MB, a request for 800 kB takes the 1 MB one. A new
// mapping is made only when no slot fits.
void* CoderMemory::Take(std::size_t bytes) {
  Slot* best = nullptr;
  for (Slot& s : slots_)
    if (!s.used && s.size >= bytes && (best == nullptr || s.size < best->size)) best = &s;
  if (best == nullptr) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    slots_.push_back({p, bytes, false});
    best = &slots_.back();
  }
  best->used = true;
  return best->bytes;
}

// Only marks the slot free; the mapping stays for the next Take. A pointer that belongs to no
// slot, null included, changes nothing.
void CoderMemory::Give(void* p) {
  for (Slot& s : slots_)
    if (s.bytes == p) s.used = false;
}

void CoderMemory::Release() {
  // The predicate unmaps as it decides, which works because erase_if asks it exactly once for each
  // slot.
  std::erase_if(slots_, [](const Slot& s) {
    if (s.used) return false;
    munmap(s.bytes, s.size);
    return true;
  });
}

// Unmaps slots still in use as well, so this object must outlive every coder call that draws on
// it.
CoderMemory::~CoderMemory() {
  for (const Slot& s : slots_) munmap(s.bytes, s.size);
}

namespace {

// bzip2's allocation hooks over a CoderMemory (null: its own malloc).
void UseMemory(bz_stream& s, CoderMemory* memory) {
  if (memory == nullptr) return;
  s.opaque = memory;
  s.bzalloc = [](void* opaque, int n, int m) -> void* {
    return static_cast<CoderMemory*>(opaque)->Take(static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
  };
  s.bzfree = [](void* opaque, void* p) { static_cast<CoderMemory*>(opaque)->Give(p); };
}

}  // namespace

// The stream calls below are what bzip2's own one-shot functions do, with
// the working memory hooked in.
int Compress(const std::uint8_t* raw, std::uint32_t length, std::uint8_t level, std::uint32_t digestLength,
             std::vector<std::uint8_t>& out, CoderMemory* memory) {
  if (level == 0 || length == 0) return 0;
  // When a premade block is taken, its result code is returned as it stands and bzip2 is not run.
  if (int premade = 0; XELPremadeBlocks::Take(raw, length, level, out, premade)) return premade;
  unsigned int room = length + length / 64 + digestLength + 608;
  // A worker codes into room it keeps and hands on a block of the coded
  // size, with space for the salt and digest the store appends: a block
  // may wait a while for its store, and would hold a whole cluster's room
  // meanwhile; and the room does not come from the worker's allocator arena.
  std::uint8_t* kept = memory != nullptr ? static_cast<std::uint8_t*>(memory->Take(room)) : nullptr;
  // Without kept room, bzip2 writes straight into out. In that case out still has its full working
  // size after a result of 0 or -1, and its content must not be used.
  if (kept == nullptr) out.resize(room);
  // Rounds up to 100,000-byte units, then caps by level: 250,000 bytes give 3, but level 2 brings
  // that down to 2. Level 0 has already returned, so the value stays in bzip2's range of 1 to 9.
  int blockSize = static_cast<int>((static_cast<std::uint64_t>(length) + 99999) / 100000);
  blockSize = std::clamp(blockSize, 1, 9);
  blockSize = std::min<int>(blockSize, level);
  bz_stream s{};
  UseMemory(s, memory);
  // Stands as the result if Init fails; avail_out is then still 0, and the call ends in -1.
  int r = BZ_MEM_ERROR;
  if (BZ2_bzCompressInit(&s, blockSize, 0, 30) == BZ_OK) {
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(raw));
    s.avail_in = length;
    s.next_out = reinterpret_cast<char*>(kept != nullptr ? kept : out.data());
    s.avail_out = room;
    r = BZ2_bzCompress(&s, BZ_FINISH);
    BZ2_bzCompressEnd(&s);
  }
  // From here room is the coded size, no longer the capacity: 1,643 bytes offered with 1,200 left
  // over means 443 coded bytes.
  room -= s.avail_out;
  int result = 1;
  if (r == BZ_FINISH_OK)
    result = 0;  // the output was full: it would not have been smaller
  else if (r != BZ_STREAM_END)
    result = -1;
  else if (room >= length)
    result = 0;
  if (kept != nullptr) {
    if (result == 1) {
      std::vector<std::uint8_t> coded;
      coded.reserve(room + kSaltLength + digestLength);
      coded.assign(kept, kept + room);
      out = std::move(coded);
    }
    // Given back only after the copy, since a slot marked free may be handed out again.
    memory->Give(kept);
  } else if (result == 1) {
    out.resize(room);
  }
  return result;
}

bool Decompress(const std::uint8_t* src, std::uint32_t length, std::uint8_t* dest, std::uint32_t expected,
                CoderMemory* memory) {
  // Our own block decoder takes what it is sure of, at a good deal less time
  // a cluster; libbz2 has the last word on everything else.
  XELBlockDecoder::Memory hooks;
  if (memory != nullptr) {
    hooks.opaque = memory;
    hooks.take = [](void* opaque, std::size_t bytes) { return static_cast<CoderMemory*>(opaque)->Take(bytes); };
    hooks.give = [](void* opaque, void* p) { static_cast<CoderMemory*>(opaque)->Give(p); };
  }
  if (XELBlockDecoder::Decode(src, length, dest, expected, memory != nullptr ? &hooks : nullptr)) return true;
  // Gives bzip2 a non-null output pointer when dest is null. It has no usable space behind it, so
  // a null dest is only valid with expected 0.
  std::uint8_t none = 0;
  bz_stream s{};
  UseMemory(s, memory);
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(src));
  s.avail_in = length;
  s.next_out = reinterpret_cast<char*>(dest != nullptr ? dest : &none);
  s.avail_out = expected;
  const int r = BZ2_bzDecompress(&s);
  const unsigned int left = s.avail_out;
  BZ2_bzDecompressEnd(&s);
  // Both conditions are needed: a stream longer than expected fills dest without reaching its end,
  // and a shorter one ends with space left over.
  return r == BZ_STREAM_END && left == 0;
}

// Writes 4 + 4 + 4 + 8 = 20 bytes, which is kTrailerRecord; GetTrailer reads the fields at offsets
// 4, 8 and 12.
void PutTrailer(std::vector<std::uint8_t>& out, const Trailer& t) {
  out.insert(out.end(), kMagic, kMagic + 4);
  Put32(out, t.directoryStored);
  Put32(out, t.directoryRaw);
  Put64(out, t.containerStart);
}

// Checks the magic only. Whether the lengths and the start fit the file is left to the caller.
Trailer GetTrailer(const std::uint8_t* record) {
  if (std::memcmp(record, kMagic, 4) != 0) throw XELContainerError(kLineTrailerMagic);
  Trailer t;
  t.directoryStored = Get32(record + 4);
  t.directoryRaw = Get32(record + 8);
  t.containerStart = Get64(record + 12);
  return t;
}

namespace {

void PutUnits(std::vector<std::uint8_t>& out, const std::u16string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) Put16(out, s[i]);
}

// The caller must have checked that 2 * count bytes are there. The result may be shorter than
// count, so the caller advances by count and not by the size of the string.
std::u16string GetUnits(const std::uint8_t* p, std::uint32_t count) {
  std::u16string s;
  s.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    char16_t u = static_cast<char16_t>(Get16(p + 2 * i));
    if (u == 0) break;  // a NUL ends the text
    s.push_back(u);
  }
  return s;
}

}  // namespace

// Counts go into narrow fields, so the caller keeps names and folder suffixes within 65,535 units
// and a cluster within kMaxRunsPerCluster runs; a larger run count would spill into the compressed
// flag.
std::vector<std::uint8_t> BuildDirectory(const Directory& d) {
  std::vector<std::uint8_t> out;
  out.reserve(kDirHead + 16 * d.freeRuns.size() + 64 * d.streams.size());
  out.insert(out.end(), kMagic, kMagic + 4);
  Put32(out, static_cast<std::uint32_t>(d.freeRuns.size()));
  Put32(out, static_cast<std::uint32_t>(d.streams.size()));
  out.push_back(d.level);
  for (const Run& r : d.freeRuns) {
    Put64(out, r.offset);
    Put64(out, r.length);
  }
  const std::u16string* previous = nullptr;
  for (const StreamRecord& s : d.streams) {
    std::size_t shared = 0;
    if (previous != nullptr) {
      // A folder is stored as the length of the prefix it shares with the previous record's
      // folder, plus the rest: "books/b" after "books/a" stores 6 and "b". The cap keeps the
      // prefix length within its 16-bit field.
      std::size_t limit = std::min({previous->size(), s.folder.size(), std::size_t{0xFFFF}});
      while (shared < limit && (*previous)[shared] == s.folder[shared]) ++shared;
    }
    Put32(out, static_cast<std::uint32_t>(s.size));
    Put32(out, static_cast<std::uint32_t>(s.size >> 32));
    Put32(out, static_cast<std::uint32_t>(s.clusters.size()));
    Put16(out, static_cast<std::uint16_t>(s.name.size()));
    Put16(out, static_cast<std::uint16_t>(shared));
    Put16(out, static_cast<std::uint16_t>(s.folder.size() - shared));
    // The level takes the low seven bits and the secured flag the top one: level 9 secured is
    // 0x89. The cluster byte below is packed the same way, so two compressed runs give 0x82.
    out.push_back(static_cast<std::uint8_t>((s.level & 0x7F) | (s.secured ? 0x80 : 0)));
    PutUnits(out, s.name, 0);
    PutUnits(out, s.folder, shared);
    for (const ClusterEntry& c : s.clusters) {
      out.push_back(static_cast<std::uint8_t>(c.runs.size() | (c.compressed ? 0x80 : 0)));
      for (const Run& r : c.runs) {
        Put64(out, r.offset);
        Put64(out, r.length);
      }
    }
    previous = &s.folder;
  }
  return out;
}

Directory ParseDirectory(const std::uint8_t* raw, std::uint32_t length) {
  if (length < kDirHead) throw XELContainerError(kLineDirShort);
  if (std::memcmp(raw, kMagic, 4) != 0) throw XELContainerError(kLineDirMagic);
  Directory d;
  std::uint32_t freeCount = Get32(raw + 4);
  std::uint32_t streamCount = Get32(raw + 8);
  d.level = raw[12];
  std::uint64_t pos = kDirHead;
  // Cannot wrap below zero as long as pos never passes length, so every advance of pos must come
  // after a check against left().
  auto left = [&] { return static_cast<std::uint64_t>(length) - pos; };
  if (static_cast<std::uint64_t>(freeCount) * 16 > left()) throw XELContainerError(kLineDirFreeRuns);
  d.freeRuns.resize(freeCount);
  for (Run& r : d.freeRuns) {
    r.offset = Get64(raw + pos);
    r.length = Get64(raw + pos + 8);
    pos += 16;
  }
  std::u16string previousFolder;
  // streamCount is not used to size anything. A count that is too high runs out of bytes and fails
  // at the stream head check.
  for (std::uint32_t i = 0; i < streamCount; ++i) {
    if (left() < kStreamHead) throw XELContainerError(kLineDirStreamHead);
    const std::uint8_t* h = raw + pos;
    StreamRecord s;
    s.size = static_cast<std::uint64_t>(Get32(h)) | (static_cast<std::uint64_t>(Get32(h + 4)) << 32);
    std::uint32_t clusterCount = Get32(h + 8);
    std::uint32_t nameLength = Get16(h + 12);
    std::uint32_t shared = Get16(h + 14);
    std::uint32_t suffixLength = Get16(h + 16);
    std::uint8_t levelByte = h[18];
    pos += kStreamHead;
    if (2ull * (nameLength + suffixLength) > left()) throw XELContainerError(kLineDirNames);
    // For the first stream the previous folder is empty, so only a shared length of 0 passes.
    if (shared > previousFolder.size()) throw XELContainerError(kLineDirNames);
    s.name = GetUnits(raw + pos, nameLength);
    pos += 2ull * nameLength;
    s.folder = previousFolder.substr(0, shared) + GetUnits(raw + pos, suffixLength);
    pos += 2ull * suffixLength;
    s.level = levelByte & 0x7F;
    s.secured = (levelByte & 0x80) != 0;
    if (s.level >= 10) throw XELContainerError(kLineDirLevel);
    // Each cluster takes at least its count byte: a count beyond the bytes
    // left is corrupt, and is refused before the list is sized.
    if (clusterCount > left()) throw XELContainerError(kLineDirClusterByte);
    std::uint64_t size = ClusterSize(s.level);
    // The stream size rounded up to whole clusters: 650,000 bytes at level 3 need 650,000 /
    // 300,000 = 2 plus 1 for the rest, so 3. An empty stream must have none. Dividing first avoids
    // the overflow that adding size - 1 to a huge stream size could cause.
    if (clusterCount != s.size / size + (s.size % size != 0 ? 1 : 0)) throw XELContainerError(kLineDirClusterCount);
    s.clusters.resize(clusterCount);
    for (ClusterEntry& c : s.clusters) {
      if (left() < 1) throw XELContainerError(kLineDirClusterByte);
      std::uint8_t b = raw[pos++];
      c.compressed = (b & 0x80) != 0;
      std::uint32_t runs = b & 0x7F;
      if (16ull * runs > left()) throw XELContainerError(kLineDirClusterRuns);
      c.runs.resize(runs);
      for (Run& r : c.runs) {
        r.offset = Get64(raw + pos);
        r.length = Get64(raw + pos + 8);
        pos += 16;
      }
    }
    // Copied before the record is moved into the list, because the next stream's prefix is cut
    // from it.
    previousFolder = s.folder;
    d.streams.push_back(std::move(s));
  }
  return d;
}

void CheckLayout(const Directory& d, std::uint64_t start, std::uint64_t dataEnd) {
  struct Span {
    std::uint64_t from, to;
  };
  std::vector<Span> spans;
  auto add = [&](const Run& r) {
    // The order matters: offset is known to be at most dataEnd before the subtraction, so that
    // cannot wrap, and offset + length below cannot overflow.
    if (r.length == 0 || r.offset < start || r.offset > dataEnd || r.length > dataEnd - r.offset)
      throw XELContainerError(kLineLayoutRun);
    spans.push_back({r.offset, r.offset + r.length});
  };
  for (const Run& r : d.freeRuns) add(r);
  for (const StreamRecord& s : d.streams)
    for (const ClusterEntry& c : s.clusters)
      for (std::size_t i = 0; i < c.runs.size(); ++i) {
        add(c.runs[i]);
        if (i > 0 && c.runs[i].offset < c.runs[i - 1].offset) throw XELContainerError(kLineLayoutRun);
      }
  // Once sorted by start, comparing neighbours is enough to find any overlap. The ends are
  // exclusive, so [100, 200) and [200, 300) may touch. Two runs with the same start fail in either
  // order, since add() has refused empty ones.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].from < spans[i - 1].to) throw XELContainerError(kLineLayoutRun);
}

}  // namespace XELContainerFormat
