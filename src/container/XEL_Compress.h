// The book container engine: a small file system of named, compressed
// streams inside one host file (see docs/formats.md for the bytes).
//
// A container is opened or created on a host file handle and owns it until
// Close. Streams are split into clusters of max(level, 1) x 100,000 bytes,
// each stored as one bzip2 block (or raw when that is not smaller) with a
// keyed digest, scrambled with a salt when the stream is secured. Clusters
// are loaded on first use and kept under a byte limit.
//
// Every change is written so that a crash at any moment leaves a file that
// opens as it was before the change or as it is after it: nothing that the
// last directory on disk refers to is overwritten before a new directory is
// on disk (new blocks go to free space or past the old trailer; the host is
// synced before the new trailer is written and before it is cut to length).
// An open that finds a torn end of file (a write that did not finish)
// falls back to the last complete directory before it.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "XELCrypt.h"
#include "XELWideString.h"
#include "XEL_ContainerFormat.h"
#include "XEL_ContainerSpace.h"
#include "win_file.h"

class XELContainer;
class XELContainerFile;
class XELContainerOpenedFile;
class XELClusterPool;
struct XELClusterJob;

// The scrambler of secured blocks: a pair table from a 65,536-value key
// table and a block size. One per book.
class XELContainerSecurity {
 public:
  XELContainerSecurity(XELCrypt transform, std::uint32_t blockSize, XELContainer* owner);
  // Scrambles `length` bytes in place; the last 8 bytes are the salt.
  void Scramble(std::uint8_t* buffer, std::uint32_t length) const;
  // The exact inverse.
  void Unscramble(std::uint8_t* buffer, std::uint32_t length) const;
  std::uint32_t BlockSize() const { return blockSize_; }
  XELContainer* Owner() const { return owner_; }

 private:
  XELCrypt transform_;
  std::uint32_t blockSize_;
  XELContainer* owner_;
};

class XELContainerFileCluster {
 public:
  enum State : std::uint8_t { kOnDisk = 1, kLoaded = 2, kDirty = 3 };

  std::uint32_t Number() const { return number_; }
  State GetState() const { return state_; }
  std::uint32_t RawLength() const { return rawLength_; }
  std::uint32_t StoredLength() const { return storedLength_; }
  bool Compressed() const { return compressed_; }
  const std::vector<XELContainerFileBlock>& Runs() const { return runs_; }

 private:
  friend class XELContainer;
  friend class XELContainerFile;

  XELContainerFile* owner_ = nullptr;
  std::uint32_t number_ = 0;
  std::uint64_t rangeStart_ = 0;
  std::uint64_t rangeEnd_ = 0;
  std::uint32_t storedLength_ = 0;
  std::uint32_t rawLength_ = 0;
  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t capacity_ = 0;  // bytes data_ holds: the cluster size, or its length when read read-only
  std::uint32_t cachedBytes_ = 0;
  State state_ = kOnDisk;
  bool compressed_ = false;
  std::vector<XELContainerFileBlock> runs_;
  // The loaded list, most recently used first.
  XELContainerFileCluster* lruPrev_ = nullptr;
  XELContainerFileCluster* lruNext_ = nullptr;
  bool inLru_ = false;
  // A block being made ahead on the worker pool: the stored form of this
  // dirty buffer, or the decoded bytes of this on-disk cluster.
  std::shared_ptr<XELClusterJob> job_;
  // Closed with its stream and waiting in the container's store queue: the
  // cache holds it as a stored cluster, the host does not have it yet.
  bool storeQueued_ = false;
};

// One stream of the container.
class XELContainerFile {
 public:
  const std::u16string& Folder() const { return folder_; }
  const std::u16string& Name() const { return name_; }
  std::uint64_t Size() const { return size_; }
  std::uint8_t Level() const { return level_; }
  bool Secured() const { return secured_; }
  std::uint32_t ClusterSize() const { return clusterSize_; }
  std::uint32_t ClusterCount() const { return static_cast<std::uint32_t>(clusters_.size()); }
  const XELContainerFileCluster& Cluster(std::uint32_t i) const { return *clusters_[i]; }
  XELContainerSecurity* Security() const { return security_; }

  // Stream bytes through the clusters. A write may start at most at the
  // size (appending); a read must lie inside the stream.
  void WriteRange(const void* bytes, std::int32_t count, std::int64_t position);
  void ReadRange(void* buffer, std::int32_t count, std::int64_t position);
  // Writes back the attached window and stores every dirty cluster,
  // evicting each when asked.
  void Flush(bool evict);
  // The caller is about to read the bytes from `from` to `to` in order (a
  // whole-stream read: a copy, a search, an export): on a long stream their
  // clusters are decoded ahead on the pool from the first one on.
  void ExpectRead(std::uint64_t from, std::uint64_t to);

 private:
  friend class XELContainer;

  XELContainer* owner_ = nullptr;
  std::u16string folder_;
  std::u16string name_;
  std::uint64_t size_ = 0;
  std::uint32_t clusterSize_ = 100000;
  std::uint8_t level_ = 0;
  bool secured_ = false;
  XELContainerSecurity* security_ = nullptr;
  XELContainerOpenedFile* attached_ = nullptr;
  std::vector<std::unique_ptr<XELContainerFileCluster>> clusters_;
  // The cluster the last load from disk brought in: a load of the one after
  // it means the stream is being read through, and the rest is decoded ahead.
  std::uint32_t lastLoaded_ = ~std::uint32_t{0};
  // The end (a cluster number) of a read the caller announced: loads before
  // it keep the clusters after them decoding ahead.
  std::uint32_t expectedEnd_ = 0;
};

// An opened stream with its 256-byte window, shared by every opener of the
// stream. Returned by XELContainer::CreateFile and XELContainer::OpenFile
// and given back with XELContainer::CloseFile; the container owns it.
class XELContainerOpenedFile {
 public:
  static constexpr std::uint32_t kWindow = 256;

  void Write(const void* bytes, std::int32_t count, std::int64_t position);
  void Read(void* buffer, std::int32_t count, std::int64_t position);
  std::uint8_t ReadByte(std::int64_t position);
  void WriteByte(std::uint8_t value, std::int64_t position);
  std::uint16_t ReadWord(std::int64_t position);
  void WriteWord(std::uint16_t value, std::int64_t position);
  std::uint32_t ReadDWord(std::int64_t position);
  void WriteDWord(std::uint32_t value, std::int64_t position);

  // The stream, or null once the object is parked (its stream closed,
  // replaced or destroyed).
  XELContainerFile* File() const { return stream_; }
  // The stream's size, counting bytes that the window holds past it.
  std::uint64_t Size() const;
  std::int32_t References() const { return refs_; }
  bool WindowEmpty() const { return start_ >= validEnd_; }
  // The whole stream is about to be read in order (see
  // XELContainerFile::ExpectRead).
  void ExpectReadThrough() {
    if (stream_ != nullptr) stream_->ExpectRead(0, stream_->Size());
  }

 private:
  friend class XELContainer;
  friend class XELContainerFile;

  void WriteBack();
  void Empty();
  void LoadWindow(std::int64_t position);
  void CheckWritable() const;

  XELContainerFile* stream_ = nullptr;
  std::uint8_t window_[kWindow] = {};
  std::uint64_t start_ = 0;
  std::uint64_t validEnd_ = 0;
  std::uint64_t limit_ = 0;
  std::int32_t refs_ = 0;
  bool dirty_ = false;
  XELContainer* owner_ = nullptr;
};

class XELContainer {
 public:
  XELContainer();
  ~XELContainer();
  XELContainer(const XELContainer&) = delete;
  XELContainer& operator=(const XELContainer&) = delete;

  // A security from a 262,144-byte key table (65,536 little-endian 32-bit
  // values); line 779 for any other length. Add securities while closed:
  // Create and Open close an open container first, which destroys them
  // (passing one from before then raises 1439).
  XELContainerSecurity* AddSecurityFromTable(const void* table, std::size_t length, std::uint32_t blockSize);

  // Starts an empty container at `containerStart` of the host (the caller
  // has written what lies before it). The container owns the handle.
  void Create(win::FileHandle host, std::u16string_view hostName, std::uint32_t cacheLimit,
              XELContainerSecurity* directorySecurity, std::uint8_t level, std::uint64_t containerStart,
              std::uint32_t digestLength, long double digestSeed);
  // Reads the trailer and directory of the host. With readOnly set the
  // container never writes (the handle may be opened for reading only) and
  // every change raises an error. A failed open leaves the host attached.
  void Open(win::FileHandle host, std::u16string_view hostName, std::uint32_t cacheLimit,
            XELContainerSecurity* directorySecurity, std::uint32_t digestLength, long double digestSeed,
            bool readOnly = false);
  // Writes back the windows, stores dirty clusters and, when anything
  // changed, commits a new directory and trailer.
  void Flush();
  // Flushes, closes the host, and forgets streams, securities and keys.
  // The host is closed even when the flush fails; the error is raised after.
  void Close();

  // A copy of the whole host file under a new name: its handle, or -1.
  win::FileHandle CopyHostTo(std::u16string_view fileName);
  // Switches to another handle and name (a working copy) without any other change.
  void SetHostName(win::FileHandle host, std::u16string_view hostName);
  // A container opened read-only may write from now on; the caller has
  // switched it to a handle opened for writing first (SetHostName).
  void AllowWrites() { readOnly_ = false; }

  XELContainerFile* FindFile(std::u16string_view name, std::u16string_view folder) const;
  XELContainerFile* AddFileEntry(std::u16string_view name, std::u16string_view folder);
  XELContainerOpenedFile* CreateFile(std::u16string_view name, std::u16string_view folder, std::uint8_t level,
                                     XELContainerSecurity* security);
  XELContainerOpenedFile* OpenFile(std::u16string_view name, std::u16string_view folder,
                                   XELContainerSecurity* security);
  bool FileExists(std::u16string_view name, std::u16string_view folder) const;
  // Takes a stream out of the container; its opened object is parked and its
  // clusters become free space at the next Flush. False when it is missing.
  bool DeleteFile(std::u16string_view name, std::u16string_view folder);
  // The size, or all ones when the stream is missing.
  std::uint64_t FileSize(std::u16string_view name, std::u16string_view folder) const;
  void CloseFile(XELContainerOpenedFile* file);
  // The same with the program's counted strings.
  XELContainerFile* FindFile(const XELWideString& name, const XELWideString& folder) const {
    return FindFile(name.View(), folder.View());
  }
  XELContainerOpenedFile* CreateFile(const XELWideString& name, const XELWideString& folder, std::uint8_t level,
                                     XELContainerSecurity* security) {
    return CreateFile(name.View(), folder.View(), level, security);
  }
  XELContainerOpenedFile* OpenFile(const XELWideString& name, const XELWideString& folder,
                                   XELContainerSecurity* security) {
    return OpenFile(name.View(), folder.View(), security);
  }
  bool FileExists(const XELWideString& name, const XELWideString& folder) const {
    return FileExists(name.View(), folder.View());
  }
  std::uint64_t FileSize(const XELWideString& name, const XELWideString& folder) const {
    return FileSize(name.View(), folder.View());
  }

  void AddFreeRun(std::uint64_t start, std::uint64_t end) { space_.AddFreeRun(start, end); }
  void TakeFreeRun(std::uint64_t runStart, std::uint64_t start, std::uint64_t end) {
    space_.TakeFreeRun(runStart, start, end);
  }

  static std::u16string NormaliseName(std::u16string_view name);
  static std::u16string NormaliseFolder(std::u16string_view folder);

  bool IsOpen() const { return host_ != win::INVALID_HANDLE_VALUE; }
  bool ReadOnly() const { return readOnly_; }
  bool Modified() const { return modified_; }
  // The end of the file held no complete state (a save that did not
  // finish), and the last complete one before it was opened instead. The
  // next save makes that state the book's for good, so a caller tells the
  // user before it writes.
  bool RecoveredEarlierState() const { return recovered_; }
  win::FileHandle Host() const { return host_; }
  const std::u16string& HostName() const { return hostName_; }
  std::uint8_t Level() const { return level_; }
  std::uint64_t ContainerStart() const { return containerStart_; }
  std::uint64_t DataEnd() const { return space_.DataEnd(); }
  const XELContainerSpace& Space() const { return space_; }
  std::uint64_t CachedBytes() const { return cachedTotal_; }
  XELContainerSecurity* DirectorySecurity() const { return directorySecurity_; }
  // The streams in index order (folder, then name).
  std::vector<XELContainerFile*> Files() const;

  // Clusters of long streams are compressed and decoded on a pool of this
  // many workers (1: all on the caller's thread, as on a one-core machine).
  // The file is the same byte for byte whatever the count: blocks are placed
  // and written in the same order on the caller's thread; only the coding
  // moves. The default follows the machine; a container takes it when it
  // first needs its pool.
  static std::uint32_t DefaultWorkers();
  // 0 goes back to the machine's count.
  static void SetDefaultWorkers(std::uint32_t workers);
  // Streams shorter than this many clusters are coded on the caller's thread.
  static constexpr std::uint32_t kParallelFrom = 3;
  // The salt of a secured block comes from the clock, so two saves of one
  // book differ; tests that compare files byte for byte fix it with their
  // own source of 8 bytes (null: the clock again).
  using SaltSource = void (*)(std::uint8_t* salt);
  static void SetSaltSource(SaltSource source);
  // Blocks in flight on the pool, per worker.
  static constexpr std::uint32_t kJobsPerWorker = 3;
  // Every compressing worker keeps its coder: about 0.8 MB a level of the
  // stream, 7.5 MB at 9. Compression runs on as many workers as keep the
  // coders' memory under the bytes handed to them so far, and never under
  // kCoderMemory (4 coders at level 9, every worker at the low levels): a
  // short book at level 9 does not pay a coder on every core, and a long
  // one, whose coding time the cores matter to, soon has them all.
  static constexpr std::uint64_t kCoderMemory = 32u << 20;
  static constexpr std::uint32_t kMaxWorkers = 32;
  // A writer of a whole new book, which leaves no file behind on any
  // failure, lets a close go on at once: the stream's clusters not yet
  // stored are coded on the pool while the caller writes the next stream,
  // and stored, in the order the close would have stored them, before
  // anything else reaches the host (the next store, a flush, a delete, a
  // copy of the host). A failure is raised there, not by the close. With one
  // worker a close stores as always.
  void SetCloseAhead(bool on) { closeAhead_ = on; }
  // A file that lives only while this process uses it (a scratch book in
  // the temporary folder) need not wait for the disk: its commits write in
  // the same order but without syncing the host. A crash leaves at worst a
  // file nobody opens again.
  void SetSyncCommits(bool on) { syncCommits_ = on; }

 private:
  friend class XELContainerFile;
  friend class XELContainerOpenedFile;

  using Key = std::pair<std::u16string, std::u16string>;  // folder, name

  void Attach(win::FileHandle host, std::u16string_view hostName, std::uint32_t cacheLimit,
              XELContainerSecurity* directorySecurity, std::uint32_t digestLength, long double digestSeed);
  void CloseHostOnly();
  // Reads the trailer ending at `end` and its directory; fills the
  // container only when all of it checks out.
  void ReadState(std::uint64_t end);
  bool FindEarlierState(std::uint64_t fileLength);
  // Writes a directory and trailer for the current state, crash-safely;
  // true when it had to leave a free gap before the directory.
  bool Commit();
  std::uint32_t TrailerBlockLength() const;

  // Stored blocks.
  std::vector<std::uint8_t> MakeBlock(std::vector<std::uint8_t> payload, XELContainerSecurity* security) const;
  void Digest(const std::uint8_t* data, std::uint32_t length, std::uint8_t* out) const;
  bool DigestMatches(const std::uint8_t* block, std::uint32_t length) const;
  std::vector<std::uint8_t> ReadBlock(std::int64_t position, std::uint32_t length) const;

  // Host I/O.
  bool WriteAt(std::uint64_t position, const std::uint8_t* data, std::uint32_t length);
  bool ReadAt(std::uint64_t position, std::uint8_t* data, std::uint32_t length) const;
  void Sync(bool truncate, std::uint64_t length);

  // Clusters.
  void LoadCluster(XELContainerFileCluster& c);
  void StoreCluster(XELContainerFileCluster& c, bool evict);
  // Makes (or takes from its job) a dirty cluster's block, places it and
  // writes it to the host; the cache and the cluster's state are the
  // caller's.
  void PlaceCluster(XELContainerFileCluster& c);
  // The close of a stream with the close ahead: its dirty clusters go to
  // the pool and the store queue.
  void QueueStores(XELContainerFile& f);
  // Stores the queued clusters in order; on a failure the rest stay dirty
  // (a later store retries them) and the error is raised. With `keep`, it
  // stops at the first cluster still coding once no more than `keep` are
  // left.
  void DrainStores(std::size_t keep = 0);
  void TrimCache();
  void LruRemove(XELContainerFileCluster& c);
  void LruPushFront(XELContainerFileCluster& c);
  void FreeBuffer(XELContainerFileCluster& c);
  void DestroyFile(XELContainerFile& f);
  // The stored bytes of an on-disk cluster, read run by run and checked
  // against its digest; and their decoding into `out` (the cluster's raw
  // bytes): 0, or the error line. Decoding touches no container state.
  std::vector<std::uint8_t> ReadClusterBlock(const XELContainerFileCluster& c) const;
  int DecodeClusterBlock(bool secured, const XELContainerSecurity* security, bool compressed,
                         std::vector<std::uint8_t>& block, std::uint32_t expected, std::uint8_t* out) const;

  // The worker pool of long streams.
  bool Parallel(const XELContainerFile& f);
  void SubmitJob(const std::shared_ptr<XELClusterJob>& job);
  void SubmitJob(const std::shared_ptr<XELClusterJob>& job, XELClusterPool& pool);
  // The pool that compresses the next cluster of `level` (see kCoderMemory).
  XELClusterPool& CompressPool(std::uint8_t level);
  // Waits for a cluster's job and forgets it (its buffer is about to change
  // or go away).
  void SettleJob(XELContainerFileCluster& c);
  // Waits for every job in flight.
  void DrainJobs();
  // Hands the full dirty clusters of a long stream to the pool.
  void CompressAhead(XELContainerFile& f);
  // Codes a dirty cluster's bytes as they are now into its job on the pool.
  void SubmitCompress(XELContainerFile& f, XELContainerFileCluster& c);
  // Reads the on-disk clusters from `from` on (up to the read-ahead
  // window) and decodes them on the pool.
  void ReadAhead(XELContainerFile& f, std::uint32_t from);
  // Decoded clusters waiting outside the cache, per worker.
  static constexpr std::uint32_t kAheadPerWorker = 2;

  // Opened streams.
  XELContainerOpenedFile* AttachOpenedFile(XELContainerFile& f);
  void Park(XELContainerOpenedFile& o);
  void CheckWritable() const;
  // The bytes of a buffer for a cluster of `length` bytes of `f`.
  std::uint32_t BufferBytes(const XELContainerFile& f, std::uint32_t length) const;

  void FreeSecurities();

  win::FileHandle host_ = win::INVALID_HANDLE_VALUE;
  std::u16string hostName_;
  bool readOnly_ = false;
  std::uint32_t digestLength_ = 8;
  std::uint32_t cacheLimit_ = 0;
  std::uint8_t level_ = 0;
  bool modified_ = false;
  bool recovered_ = false;
  // Set by ReadState once the trailer at its end passed its digest.
  bool trailerIntact_ = false;
  std::uint64_t containerStart_ = 0;
  // The end of the last committed trailer (0 before the first commit) and
  // the length of that trailer block.
  std::uint64_t committedEnd_ = 0;
  std::uint32_t committedTrailer_ = 0;
  XELCrypt digest_;
  XELContainerSecurity* directorySecurity_ = nullptr;
  std::vector<std::unique_ptr<XELContainerSecurity>> securities_;  // newest first
  std::map<Key, std::unique_ptr<XELContainerFile>> files_;
  XELContainerSpace space_;
  XELContainerFileCluster* lruHead_ = nullptr;
  XELContainerFileCluster* lruTail_ = nullptr;
  std::uint64_t cachedTotal_ = 0;
  std::vector<std::unique_ptr<XELContainerOpenedFile>> attachedFiles_;
  std::vector<std::unique_ptr<XELContainerOpenedFile>> parkedFiles_;
  std::uint32_t workers_ = 0;                            // 0 until the pool is first needed
  XELClusterPool* pool_ = nullptr;                       // the shared pool of workers_ threads
  std::uint64_t coderBytes_ = 0;                         // raw bytes handed to the pool's coders
  std::deque<std::shared_ptr<XELClusterJob>> inFlight_;  // oldest first
  bool closeAhead_ = false;
  bool syncCommits_ = true;
  std::vector<XELContainerFileCluster*> storeQueue_;  // closed, not stored yet; in store order
};

// Coder memory of the calling thread's own for its lifetime, for a thread
// that decodes or codes cluster after cluster outside the pool (a language
// module reader, a thread of premade blocks): the coder's work arrays are
// mapped once, reused, and unmapped at the end, instead of coming from the
// thread's allocator arena, which keeps them resident for the rest of the
// process. Does nothing on a thread that has some (a pool worker).
class XELThreadCoderMemory {
 public:
  XELThreadCoderMemory();
  ~XELThreadCoderMemory();
  XELThreadCoderMemory(const XELThreadCoderMemory&) = delete;
  XELThreadCoderMemory& operator=(const XELThreadCoderMemory&) = delete;
  // The calling thread's coder memory (a pool worker's, or a scope's), or null.
  static XELContainerFormat::CoderMemory* Current();

 private:
  std::unique_ptr<XELContainerFormat::CoderMemory> memory_;
};
