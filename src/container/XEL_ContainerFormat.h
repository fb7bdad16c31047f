// The bytes of a book container on disk: stored blocks, the trailer record,
// the raw directory, and the bzip2 coding of directories and clusters.
// Everything here is pure (no file, no keys), so that the parser can be
// tested and fuzzed on its own. The engine (XEL_Compress.h) adds the host
// file, the digests and the scrambling of secured blocks.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The one exception of the container: the unit name and the line of the
// failing check identify the failure, as every engine error does.
class XELContainerError : public std::runtime_error {
 public:
  explicit XELContainerError(int line);
  static const char* Unit() { return "XEL_Compress"; }
  int Line() const { return line_; }

 private:
  int line_;
};

// The lines of the checks. Reading a container:
enum XELContainerLine : int {
  kLineBlockNegative = 813,    // block position before the start of the file
  kLineBlockSeek = 814,        // seek did not reach the block
  kLineBlockShortRead = 817,   // short read of a block
  kLineBlockDigest = 827,      // digest mismatch (also: block shorter than its digest)
  kLineTrailerMagic = 880,     // trailer magic is not "XEL1"
  kLineTrailerBad = 881,       // trailer lengths do not fit the file
  kLineDirDecompress = 903,    // directory does not decompress to its recorded length
  kLineDirShort = 911,         // raw directory shorter than 13 bytes
  kLineDirMagic = 914,         // directory magic is not "XEL1"
  kLineDirFreeRuns = 925,      // a free run passes the end of the directory
  kLineDirStreamHead = 936,    // a stream head passes the end
  kLineDirNames = 941,         // a name or folder suffix passes the end (or a bad prefix)
  kLineDirLevel = 951,         // stream level 10 or more
  kLineDirClusterByte = 965,   // a cluster byte passes the end
  kLineDirClusterRuns = 970,   // a cluster's runs pass the end
  kLineDirClusterCount = 975,  // cluster count does not match the stream size
  kLineDirDuplicate = 980,     // two records of one stream
  kLineLayoutRun = 990,        // a run outside [start, data end), empty or overlapping
  kLineSecurityTable = 779,    // key table of the wrong length
  // Streams.
  kLineWriteRange = 326,     // write: bad position or count, or a gap
  kLineReadRange = 355,      // read: outside the stream
  kLineOpenMissing = 1438,   // open: no such stream
  kLineOpenSecurity = 1439,  // open: secured flag does not match the security
  // Engine.
  kLineCreateLevel = 1077,        // create: level above 9
  kLineFlushCompress = 1293,      // flush: directory compression failed
  kLineFlushSeek = 1333,          // flush: seek to the directory position failed
  kLineFlushDirWrite = 1334,      // flush: directory block not written whole
  kLineFlushTrailerWrite = 1370,  // flush: trailer block not written whole
  kLineFlushSync = 1375,          // flush: the host could not be synced or cut to length
  kLineReadOnly = 1380,           // a change to a container opened for reading only
  kLineClusterShort = 1794,       // cluster: stored length not larger than the digest
  kLineClusterSeek = 1803,        // cluster: seek failed
  kLineClusterRead = 1804,        // cluster: short read
  kLineClusterRuns = 1808,        // cluster: run lengths do not add up
  kLineClusterDigest = 1818,      // cluster: digest mismatch
  kLineClusterDecompress = 1842,  // cluster: decompression failed, or a wrong length
  kLineStoreClosed = 1942,        // store: host closed
  kLineStoreCompress = 1960,      // store: cluster compression failed
  kLineStoreSeek = 2130,          // store: seek failed
  kLineStoreWrite = 2151,         // store: write failed, also after reopening
  kLineStoreRuns = 2159,          // store: run lengths do not add up
};

namespace XELContainerFormat {

inline constexpr char kMagic[4] = {'X', 'E', 'L', '1'};
inline constexpr std::uint32_t kTrailerRecord = 20;
inline constexpr std::uint32_t kSaltLength = 8;
inline constexpr std::uint32_t kDirHead = 13;
inline constexpr std::uint32_t kStreamHead = 19;
inline constexpr std::uint32_t kMaxRunsPerCluster = 127;
// A directory is a few kilobytes for a book; a claim beyond this is corrupt,
// and refusing it keeps a forged trailer from making us allocate gigabytes.
inline constexpr std::uint32_t kMaxRawDirectory = 64u << 20;

inline std::uint32_t ClusterSize(std::uint8_t level) {
  return (level < 1 ? 1u : level) * 100000u;
}

// Little-endian helpers.
inline std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Get32(p)) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v);
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v);
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v);

// The working memory of bzip2 (about 7.6 MB to compress a 900,000-byte
// block, 3.6 MB to decode one) kept between calls on one thread. Without it
// every cluster maps and unmaps those megabytes; on a worker pool each unmap
// stops every thread of the process to flush its address translations, so
// eight decoding workers were slower than one. The blocks are mapped from
// the system directly, so that Release really gives them back (freed
// through the allocator they would stay in the thread's arena). Not shared
// between threads.
class CoderMemory {
 public:
  CoderMemory() = default;
  ~CoderMemory();
  CoderMemory(const CoderMemory&) = delete;
  CoderMemory& operator=(const CoderMemory&) = delete;
  // Null when the system has no memory to give (bzip2 then fails cleanly).
  void* Take(std::size_t bytes);
  void Give(void* p);
  // Unmaps what no call holds (a worker between jobs gives its megabytes
  // back this way when it goes idle).
  void Release();
  bool Empty() const { return slots_.empty(); }

 private:
  struct Slot {
    void* bytes = nullptr;
    std::size_t size = 0;
    bool used = false;
  };
  std::vector<Slot> slots_;
};

// bzip2 one-shot coding. Compress keeps the compressed form only when it is
// shorter than the input: the result is 1 (compressed, in out), 0 (store
// raw) or -1 (the library failed). The block size is the input's size in
// 100,000-byte units, clamped to 1..9 and to the level; work factor 30.
// With `memory` the coder's working memory comes from it (the bytes made
// are the same).
int Compress(const std::uint8_t* raw, std::uint32_t length, std::uint8_t level, std::uint32_t digestLength,
             std::vector<std::uint8_t>& out, CoderMemory* memory = nullptr);
// True when src decompresses to exactly `expected` bytes into dest (which
// has room for exactly that many); nothing is written past it.
bool Decompress(const std::uint8_t* src, std::uint32_t length, std::uint8_t* dest, std::uint32_t expected,
                CoderMemory* memory = nullptr);

struct Trailer {
  std::uint32_t directoryStored = 0;  // payload, salt and digest of the directory block
  std::uint32_t directoryRaw = 0;     // 0: the directory payload is raw
  std::uint64_t containerStart = 0;
};
void PutTrailer(std::vector<std::uint8_t>& out, const Trailer& t);
// Raises kLineTrailerMagic on a wrong magic; `record` holds 20 bytes.
Trailer GetTrailer(const std::uint8_t* record);

struct Run {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
struct ClusterEntry {
  bool compressed = false;
  std::vector<Run> runs;
};
struct StreamRecord {
  std::u16string folder;
  std::u16string name;
  std::uint64_t size = 0;
  std::uint8_t level = 0;
  bool secured = false;
  std::vector<ClusterEntry> clusters;
};
struct Directory {
  std::uint8_t level = 0;
  std::vector<Run> freeRuns;
  std::vector<StreamRecord> streams;  // in index order: folder, then name
};

std::vector<std::uint8_t> BuildDirectory(const Directory& d);
// Parses a raw directory, checking every length against the end of the
// buffer before anything is taken or allocated.
Directory ParseDirectory(const std::uint8_t* raw, std::uint32_t length);
// Every free run and cluster run lies in [start, dataEnd), is not empty and
// overlaps no other run; otherwise kLineLayoutRun. A cluster's runs are in
// rising order, so that the block reads back as it was written.
void CheckLayout(const Directory& d, std::uint64_t start, std::uint64_t dataEnd);

}  // namespace XELContainerFormat
