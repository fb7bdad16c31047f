#include "XEL_Compress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "XEL_ClusterPool.h"
#include "core/XEL_Cores.h"
#include "win_sync.h"
#include "win_text.h"

namespace F = XELContainerFormat;

namespace {

// How far behind the end of the file the search for the last complete state
// of a cut-short save reaches.
constexpr std::uint64_t kTornTailLimit = 4u << 20;

// Local date and time as days since 1899-12-30 (the fraction being the time
// of day) and the low half of the performance counter: the salt of a
// secured block, so that equal data never gives equal stored bytes.
std::atomic<XELContainer::SaltSource> saltSource{nullptr};

void AppendSalt(std::vector<std::uint8_t>& out) {
  if (XELContainer::SaltSource source = saltSource.load(std::memory_order_acquire)) {
    std::uint8_t salt[F::kSaltLength] = {};
    source(salt);
    out.insert(out.end(), salt, salt + F::kSaltLength);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::int64_t days = 0;
  {
    // Days between 1899-12-30 and the local date, by the civil calendar.
    auto daysFromCivil = [](std::int64_t y, unsigned m, unsigned d) {
      y -= m <= 2;
      std::int64_t era = (y >= 0 ? y : y - 399) / 400;
      unsigned yoe = static_cast<unsigned>(y - era * 400);
      unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
      unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
      return era * 146097 + static_cast<std::int64_t>(doe);
    };
    days = daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday)) -
           daysFromCivil(1899, 12, 30);
  }
  double fraction = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
  float stamp = static_cast<float>(static_cast<double>(days) + fraction);
  std::uint32_t bits;
  std::memcpy(&bits, &stamp, 4);
  F::Put32(out, bits);
  F::Put32(out, static_cast<std::uint32_t>(win::QueryPerformanceCounter()));
}

}  // namespace

namespace {

std::atomic<std::uint32_t> defaultWorkers{0};

}  // namespace

// ---------------------------------------------------------------------------
// Securities.

XELContainerSecurity::XELContainerSecurity(XELCrypt transform, std::uint32_t blockSize, XELContainer* owner)
    : transform_(std::move(transform)), blockSize_(blockSize), owner_(owner) {}

void XELContainerSecurity::Scramble(std::uint8_t* b, std::uint32_t length) const {
  const std::uint32_t B = blockSize_;
  if (B >= 8 && length >= 2ull * B) {
    std::uint32_t s0 = F::Get32(b + length - 8);
    std::uint32_t s1 = F::Get32(b + length - 4);
    std::uint32_t n = B * ((length - B) / B);
    for (std::uint32_t k = 0; k < n; k += B) {
      std::uint32_t v0 = F::Get32(b + k) ^ s0;
      std::uint32_t v1 = F::Get32(b + k + 4) ^ s1;
      for (int i = 0; i < 4; ++i) {
        b[k + i] = static_cast<std::uint8_t>(v0 >> (8 * i));
        b[k + 4 + i] = static_cast<std::uint8_t>(v1 >> (8 * i));
      }
      transform_.Scramble(b + k, B);
    }
    transform_.Scramble(b + n, length - n);
  } else {
    transform_.Scramble(b, length);
  }
}

void XELContainerSecurity::Unscramble(std::uint8_t* b, std::uint32_t length) const {
  const std::uint32_t B = blockSize_;
  if (B >= 8 && length >= 2ull * B) {
    std::uint32_t n = B * ((length - B) / B);
    transform_.Unscramble(b + n, length - n);
    std::uint32_t s0 = F::Get32(b + length - 8);
    std::uint32_t s1 = F::Get32(b + length - 4);
    for (std::uint32_t k = 0; k < n; k += B) {
      transform_.Unscramble(b + k, B);
      std::uint32_t v0 = F::Get32(b + k) ^ s0;
      std::uint32_t v1 = F::Get32(b + k + 4) ^ s1;
      for (int i = 0; i < 4; ++i) {
        b[k + i] = static_cast<std::uint8_t>(v0 >> (8 * i));
        b[k + 4 + i] = static_cast<std::uint8_t>(v1 >> (8 * i));
      }
    }
  } else {
    transform_.Unscramble(b, length);
  }
}

// ---------------------------------------------------------------------------
// Names.

std::u16string XELContainer::NormaliseFolder(std::u16string_view folder) {
  std::size_t from = 0;
  while (from < folder.size() && folder[from] <= 0x20) ++from;
  std::size_t to = folder.size();
  while (to > from && (folder[to - 1] <= 0x20 || folder[to - 1] == u'\\')) --to;
  return std::u16string(folder.substr(from, to - from));
}

std::u16string XELContainer::NormaliseName(std::u16string_view name) {
  std::size_t from = 0;
  while (from < name.size() && name[from] <= 0x20) ++from;
  std::size_t to = name.size();
  while (to > from && name[to - 1] <= 0x20) --to;
  std::u16string out;
  out.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    char16_t u = name[i];
    if (u < 0x20) continue;
    switch (u) {
      case u'"':
      case u'*':
      case u'/':
      case u':':
      case u'<':
      case u'>':
      case u'?':
      case u'@':
      case u'\\':
      case u'|':
      case 0x7F:
        continue;
      default:
        out.push_back(u);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Construction, securities, lifecycle.

XELContainer::XELContainer() = default;

XELContainer::~XELContainer() {
  try {
    Close();
  } catch (...) {
    // The host is closed and the last complete state is on disk; a
    // destructor has no one to report to.
  }
}

XELContainerSecurity* XELContainer::AddSecurityFromTable(const void* table, std::size_t length,
                                                         std::uint32_t blockSize) {
  if (length != XELCrypt::kTableBytes) throw XELContainerError(kLineSecurityTable);
  XELCrypt transform;
  if (!transform.SetSeedArrayBytes(table, length)) throw XELContainerError(kLineSecurityTable);
  securities_.insert(securities_.begin(),
                     std::make_unique<XELContainerSecurity>(std::move(transform), blockSize, this));
  return securities_.front().get();
}

void XELContainer::FreeSecurities() {
  for (auto& [key, f] : files_) f->security_ = nullptr;
  directorySecurity_ = nullptr;
  securities_.clear();  // each transform wipes its table when the last user goes
}

void XELContainer::Attach(win::FileHandle host, std::u16string_view hostName, std::uint32_t cacheLimit,
                          XELContainerSecurity* directorySecurity, std::uint32_t digestLength, long double digestSeed) {
  const bool wasOpen = IsOpen();
  if (wasOpen) Close();
  host_ = host;
  hostName_ = std::u16string(hostName);
  // Closing destroyed every security: one passed in from before would
  // dangle. Securities are added again after the close.
  if (wasOpen && directorySecurity != nullptr) throw XELContainerError(kLineOpenSecurity);
  cacheLimit_ = cacheLimit;
  digestLength_ = digestLength;
  directorySecurity_ = directorySecurity;
  digest_ = XELCrypt();
  digest_.SetSeed(digestSeed);
  committedEnd_ = 0;
  committedTrailer_ = 0;
}

void XELContainer::Create(win::FileHandle host, std::u16string_view hostName, std::uint32_t cacheLimit,
                          XELContainerSecurity* directorySecurity, std::uint8_t level, std::uint64_t containerStart,
                          std::uint32_t digestLength, long double digestSeed) {
  Attach(host, hostName, cacheLimit, directorySecurity, digestLength, digestSeed);
  readOnly_ = false;
  if (level > 9) throw XELContainerError(kLineCreateLevel);
  level_ = level;
  containerStart_ = containerStart;
  space_.Reset(containerStart);
  modified_ = true;
}

void XELContainer::Open(win::FileHandle host, std::u16string_view hostName, std::uint32_t cacheLimit,
                        XELContainerSecurity* directorySecurity, std::uint32_t digestLength, long double digestSeed,
                        bool readOnly) {
  Attach(host, hostName, cacheLimit, directorySecurity, digestLength, digestSeed);
  readOnly_ = readOnly;
  std::int64_t length = win::Files().Size(host_);
  if (length < 0) throw XELContainerError(kLineBlockShortRead);
  recovered_ = false;
  trailerIntact_ = false;
  try {
    ReadState(static_cast<std::uint64_t>(length));
  } catch (const XELContainerError&) {
    // A write that did not finish leaves a torn end of file: the last
    // complete trailer and directory before it describe the container as
    // it was. A complete trailer at the end means no save was cut short
    // (a damaged directory, another key): that error stands, unsearched.
    if (trailerIntact_ || !FindEarlierState(static_cast<std::uint64_t>(length))) throw;
    // Nothing is rewritten here: the torn end goes with the next save,
    // which the caller makes knowing of the recovery.
    recovered_ = true;
  }
  modified_ = false;
}

void XELContainer::CloseHostOnly() {
  if (host_ != win::INVALID_HANDLE_VALUE) win::Files().Close(host_);
  host_ = win::INVALID_HANDLE_VALUE;
  hostName_.clear();
}

void XELContainer::Close() {
  std::exception_ptr failure;
  if (IsOpen()) {
    try {
      Flush();
    } catch (...) {
      failure = std::current_exception();
    }
    CloseHostOnly();
  }
  // A flush that failed left the queue empty; a container already without
  // its host has nowhere to store what is queued.
  for (XELContainerFileCluster* c : storeQueue_) c->storeQueued_ = false;
  storeQueue_.clear();
  closeAhead_ = false;
  syncCommits_ = true;
  // Jobs in flight use the securities and the cluster buffers. The workers
  // are the process's and stay for the next container.
  DrainJobs();
  pool_ = nullptr;
  workers_ = 0;
  coderBytes_ = 0;
  FreeSecurities();
  while (!files_.empty()) {
    auto it = files_.begin();
    DestroyFile(*it->second);
    files_.erase(it);
  }
  space_.Reset(0);
  digest_ = XELCrypt();
  modified_ = false;
  readOnly_ = false;
  committedEnd_ = 0;
  if (failure) std::rethrow_exception(failure);
}

void XELContainer::SetHostName(win::FileHandle host, std::u16string_view hostName) {
  DrainStores();  // to the host they were closed for
  host_ = host;
  hostName_ = std::u16string(hostName);
}

win::FileHandle XELContainer::CopyHostTo(std::u16string_view fileName) {
  DrainStores();
  std::string path = win::Utf16ToUtf8(fileName);
  win::FileSystem& fs = win::Files();
  win::FileHandle copy = fs.Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  if (copy == win::INVALID_HANDLE_VALUE) return win::INVALID_HANDLE_VALUE;
  std::int64_t size = fs.Size(host_);
  bool ok = size >= 0 && fs.Seek(host_, 0, win::SeekOrigin::Begin) == 0;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, 1 << 20)));
  for (std::int64_t done = 0; ok && done < size;) {
    std::int64_t want = std::min<std::int64_t>(size - done, static_cast<std::int64_t>(buffer.size()));
    ok = fs.Read(host_, buffer.data(), want) == want && fs.Write(copy, buffer.data(), want) == want;
    done += want;
  }
  ok = ok && fs.Sync(copy);
  if (!ok) {
    fs.Close(copy);
    fs.Remove(path);
    return win::INVALID_HANDLE_VALUE;
  }
  return copy;
}

void XELContainer::CheckWritable() const {
  if (readOnly_) throw XELContainerError(kLineReadOnly);
}

// ---------------------------------------------------------------------------
// Host I/O.

bool XELContainer::WriteAt(std::uint64_t position, const std::uint8_t* data, std::uint32_t length) {
  win::FileSystem& fs = win::Files();
  if (fs.Seek(host_, static_cast<std::int64_t>(position), win::SeekOrigin::Begin) !=
      static_cast<std::int64_t>(position))
    return false;
  return fs.Write(host_, data, length) == length;
}

bool XELContainer::ReadAt(std::uint64_t position, std::uint8_t* data, std::uint32_t length) const {
  win::FileSystem& fs = win::Files();
  if (fs.Seek(host_, static_cast<std::int64_t>(position), win::SeekOrigin::Begin) !=
      static_cast<std::int64_t>(position))
    return false;
  return fs.Read(host_, data, length) == length;
}

void XELContainer::Sync(bool truncate, std::uint64_t length) {
  win::FileSystem& fs = win::Files();
  if (syncCommits_ && !fs.Sync(host_)) throw XELContainerError(kLineFlushSync);
  if (truncate && fs.Size(host_) != static_cast<std::int64_t>(length)) {
    if (!fs.Truncate(host_, static_cast<std::int64_t>(length)) || (syncCommits_ && !fs.Sync(host_)))
      throw XELContainerError(kLineFlushSync);
  }
}

// ---------------------------------------------------------------------------
// Stored blocks.

void XELContainer::Digest(const std::uint8_t* data, std::uint32_t length, std::uint8_t* out) const {
  if (digestLength_ == 0) return;
  XELCrypt d = digest_;  // shares the table; the digest state is its own
  d.Begin(static_cast<std::int32_t>(digestLength_), 1);
  d.AddData(data, length);
  std::vector<std::uint8_t> result = d.End();
  std::memcpy(out, result.data(), digestLength_);
}

bool XELContainer::DigestMatches(const std::uint8_t* block, std::uint32_t length) const {
  if (length < digestLength_) return false;
  if (digestLength_ == 0) return true;
  std::vector<std::uint8_t> expected(digestLength_);
  Digest(block, length - digestLength_, expected.data());
  return std::memcmp(expected.data(), block + length - digestLength_, digestLength_) == 0;
}

std::vector<std::uint8_t> XELContainer::MakeBlock(std::vector<std::uint8_t> payload,
                                                  XELContainerSecurity* security) const {
  if (security != nullptr) {
    AppendSalt(payload);
    security->Scramble(payload.data(), static_cast<std::uint32_t>(payload.size()));
  }
  std::size_t body = payload.size();
  payload.resize(body + digestLength_);
  Digest(payload.data(), static_cast<std::uint32_t>(body), payload.data() + body);
  return payload;
}

std::vector<std::uint8_t> XELContainer::ReadBlock(std::int64_t position, std::uint32_t length) const {
  if (position < 0) throw XELContainerError(kLineBlockNegative);
  win::FileSystem& fs = win::Files();
  if (fs.Seek(host_, position, win::SeekOrigin::Begin) != position) throw XELContainerError(kLineBlockSeek);
  std::vector<std::uint8_t> block(length);
  if (fs.Read(host_, block.data(), length) != length) throw XELContainerError(kLineBlockShortRead);
  if (!DigestMatches(block.data(), length)) throw XELContainerError(kLineBlockDigest);
  return block;
}

std::uint32_t XELContainer::TrailerBlockLength() const {
  return F::kTrailerRecord + (directorySecurity_ != nullptr ? F::kSaltLength : 0) + digestLength_;
}

// ---------------------------------------------------------------------------
// Reading the directory.

void XELContainer::ReadState(std::uint64_t end) {
  const std::uint32_t t = digestLength_ + (directorySecurity_ != nullptr ? F::kSaltLength : 0);
  const std::uint32_t T = F::kTrailerRecord + t;
  std::vector<std::uint8_t> trailer = ReadBlock(static_cast<std::int64_t>(end) - T, T);
  trailerIntact_ = true;
  if (directorySecurity_ != nullptr) directorySecurity_->Unscramble(trailer.data(), F::kTrailerRecord + F::kSaltLength);
  F::Trailer tr = F::GetTrailer(trailer.data());
  // The directory lies between the container start and the trailer.
  std::uint64_t before = end - T;
  if (tr.directoryStored < t || tr.directoryStored > before || tr.containerStart > before - tr.directoryStored)
    throw XELContainerError(kLineTrailerBad);
  std::uint64_t dataEnd = before - tr.directoryStored;
  std::vector<std::uint8_t> block = ReadBlock(static_cast<std::int64_t>(dataEnd), tr.directoryStored);
  std::uint32_t payload = tr.directoryStored - t;
  if (directorySecurity_ != nullptr) directorySecurity_->Unscramble(block.data(), payload + F::kSaltLength);
  F::Directory dir;
  if (tr.directoryRaw == 0) {
    dir = F::ParseDirectory(block.data(), payload);
  } else {
    if (tr.directoryRaw > F::kMaxRawDirectory) throw XELContainerError(kLineDirDecompress);
    std::vector<std::uint8_t> raw(tr.directoryRaw);
    if (!F::Decompress(block.data(), payload, raw.data(), tr.directoryRaw)) throw XELContainerError(kLineDirDecompress);
    dir = F::ParseDirectory(raw.data(), tr.directoryRaw);
  }
  F::CheckLayout(dir, tr.containerStart, dataEnd);
  // Every stored block must at least hold its digest, and its payload can
  // never be larger than its cluster: refuse such a claim here, before a
  // load would allocate for it.
  std::map<Key, std::unique_ptr<XELContainerFile>> files;
  for (F::StreamRecord& s : dir.streams) {
    auto f = std::make_unique<XELContainerFile>();
    f->owner_ = this;
    f->folder_ = std::move(s.folder);
    f->name_ = std::move(s.name);
    f->size_ = s.size;
    f->level_ = s.level;
    f->secured_ = s.secured;
    f->clusterSize_ = F::ClusterSize(s.level);
    for (std::size_t i = 0; i < s.clusters.size(); ++i) {
      auto c = std::make_unique<XELContainerFileCluster>();
      c->owner_ = f.get();
      c->number_ = static_cast<std::uint32_t>(i);
      c->rangeStart_ = static_cast<std::uint64_t>(i) * f->clusterSize_;
      c->rangeEnd_ = std::min<std::uint64_t>(c->rangeStart_ + f->clusterSize_, f->size_);
      c->compressed_ = s.clusters[i].compressed;
      std::uint64_t stored = 0;
      for (const F::Run& r : s.clusters[i].runs) {
        XELContainerFileBlock b;
        b.start = r.offset;
        b.end = r.offset + r.length;
        b.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.length, UINT32_MAX));
        b.committed = true;
        stored += r.length;
        c->runs_.push_back(b);
      }
      std::uint64_t most = static_cast<std::uint64_t>(f->clusterSize_) + F::kSaltLength + digestLength_;
      c->storedLength_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(stored, most + 1));
      f->clusters_.push_back(std::move(c));
    }
    Key key{f->folder_, f->name_};
    if (!files.emplace(std::move(key), std::move(f)).second) throw XELContainerError(kLineDirDuplicate);
  }
  // All checks passed: take the state.
  while (!files_.empty()) {
    auto it = files_.begin();
    DestroyFile(*it->second);
    files_.erase(it);
  }
  files_ = std::move(files);
  level_ = dir.level;
  containerStart_ = tr.containerStart;
  // Everything below the end of the trailer is accounted for: the
  // committed directory and trailer stay reserved until the next commit,
  // so new blocks go to free runs or past the old trailer.
  space_.Reset(end);
  for (const F::Run& r : dir.freeRuns) space_.AddFreeRun(r.offset, r.offset + r.length);
  space_.AddPending(dataEnd, end);
  committedEnd_ = end;
  committedTrailer_ = T;
}

bool XELContainer::FindEarlierState(std::uint64_t fileLength) {
  const std::uint32_t T = TrailerBlockLength();
  const std::uint32_t R = digestLength_;
  const std::uint32_t body = T - R;
  // Every byte position of the file is a candidate end, so the trailer's
  // digest (chaining mode: each run of R bytes scrambled and added into the
  // result, a short last run padded with zeros) is taken here without the
  // digest object's buffers, and the scrambled run at each position is
  // computed once for all the candidates that contain it. A candidate that
  // passes is read in full, with every check, by ReadState.
  const bool quick = R > 0 && R <= 64;
  const std::uint32_t chunk = 1u << 20;
  std::vector<std::uint8_t> buffer, runs;
  std::uint64_t end = fileLength;
  // A cut-short save writes the clusters and directory of one change past
  // the old trailer: a few streams of a book. A longer torn tail is damage
  // of another kind, and the search ends there rather than read the file.
  const std::uint64_t lowest =
      std::max<std::uint64_t>(T, fileLength > kTornTailLimit ? fileLength - kTornTailLimit : 0);
  while (end > lowest) {
    --end;
    std::uint64_t lowEnd = end > chunk + lowest ? end - chunk : lowest;
    std::uint64_t from = lowEnd - T;
    std::uint32_t span = static_cast<std::uint32_t>(end - from);
    buffer.resize(span);
    if (!ReadAt(from, buffer.data(), span)) return false;
    if (quick) {
      std::uint32_t count = span - R + 1;
      runs.resize(static_cast<std::size_t>(count) * R);
      for (std::uint32_t q = 0; q < count; ++q) {
        std::memcpy(&runs[static_cast<std::size_t>(q) * R], buffer.data() + q, R);
        digest_.Scramble(&runs[static_cast<std::size_t>(q) * R], R);
      }
    }
    for (std::uint64_t e = end; e >= lowEnd; --e) {
      const std::uint32_t p = static_cast<std::uint32_t>(e - T - from);
      const std::uint8_t* block = buffer.data() + p;
      bool candidate = directorySecurity_ != nullptr || std::memcmp(block, F::kMagic, 4) == 0;
      if (candidate && quick) {
        std::uint8_t result[64] = {};
        std::uint32_t at = 0;
        for (; at + R <= body; at += R) {
          const std::uint8_t* run = &runs[static_cast<std::size_t>(p + at) * R];
          for (std::uint32_t k = 0; k < R; ++k) result[k] = static_cast<std::uint8_t>(result[k] + run[k]);
        }
        if (at < body) {
          std::uint8_t tail[64] = {};
          std::memcpy(tail, block + at, body - at);
          digest_.Scramble(tail, R);
          for (std::uint32_t k = 0; k < R; ++k) result[k] = static_cast<std::uint8_t>(result[k] + tail[k]);
        }
        candidate = std::memcmp(result, block + body, R) == 0;
      }
      if (candidate) {
        try {
          ReadState(e);
          return true;
        } catch (const XELContainerError&) {
        }
      }
      if (e == lowEnd) break;
    }
    end = lowEnd;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The worker pool: clusters of long streams are coded ahead while the
// caller goes on. Placing and writing blocks (and reading them) stays on the
// caller's thread in the order of the one-thread engine, so the host file
// is the same whatever the number of workers.

std::uint32_t XELContainer::DefaultWorkers() {
  std::uint32_t n = defaultWorkers.load(std::memory_order_relaxed);
  if (n == 0) n = XELUsableCores();
  return std::clamp<std::uint32_t>(n, 1, kMaxWorkers);
}

void XELContainer::SetDefaultWorkers(std::uint32_t workers) {
  defaultWorkers.store(std::min(workers, kMaxWorkers), std::memory_order_relaxed);
}

void XELContainer::SetSaltSource(SaltSource source) {
  saltSource.store(source, std::memory_order_release);
}

bool XELContainer::Parallel(const XELContainerFile& f) {
  if (f.clusters_.size() < kParallelFrom) return false;
  if (workers_ == 0) workers_ = DefaultWorkers();
  return workers_ > 1;
}

void XELContainer::SubmitJob(const std::shared_ptr<XELClusterJob>& job) {
  if (pool_ == nullptr) pool_ = &XELClusterPool::Shared(workers_);
  SubmitJob(job, *pool_);
}

XELClusterPool& XELContainer::CompressPool(std::uint8_t level) {
  // bzip2's coder for blocks of `level` x 100,000 bytes: two arrays of four
  // bytes a block byte, and a 256 KB table.
  const std::uint64_t coder = std::uint64_t{std::max<std::uint8_t>(level, 1)} * 800000 + (256u << 10);
  const std::uint64_t coders = std::max(kCoderMemory, coderBytes_) / coder;
  return XELClusterPool::Shared(static_cast<std::uint32_t>(std::min<std::uint64_t>(coders, workers_)));
}

void XELContainer::SubmitJob(const std::shared_ptr<XELClusterJob>& job, XELClusterPool& pool) {
  // Memory in flight stays bounded: the oldest job is waited for (its
  // result stays with its cluster) before another one goes out.
  while (inFlight_.size() >= static_cast<std::size_t>(workers_) * kJobsPerWorker) {
    inFlight_.front()->Wait();
    inFlight_.pop_front();
  }
  inFlight_.push_back(job);
  pool.Submit(job);
}

void XELContainer::SettleJob(XELContainerFileCluster& c) {
  if (!c.job_) return;
  c.job_->Wait();
  c.job_.reset();
}

void XELContainer::DrainJobs() {
  while (!inFlight_.empty()) {
    inFlight_.front()->Wait();
    inFlight_.pop_front();
  }
}

void XELContainer::CompressAhead(XELContainerFile& f) {
  if (f.secured_ && f.security_ == nullptr) return;  // the store reports it
  const std::size_t n = f.clusters_.size();
  for (std::size_t i = n > kParallelFrom ? n - kParallelFrom : 0; i < n; ++i) {
    XELContainerFileCluster& c = *f.clusters_[i];
    if (c.job_ || c.state_ != XELContainerFileCluster::kDirty || !c.data_ ||
        c.rangeEnd_ - c.rangeStart_ != f.clusterSize_)
      continue;
    SubmitCompress(f, c);
  }
}

void XELContainer::SubmitCompress(XELContainerFile& f, XELContainerFileCluster& c) {
  auto job = std::make_shared<XELClusterJob>();
  const std::uint8_t* raw = c.data_.get();
  const std::uint32_t length = c.rawLength_;
  const std::uint8_t level = f.level_;
  XELContainerSecurity* security = f.secured_ ? f.security_ : nullptr;
  job->work = [this, raw, length, level, security](XELClusterJob& j) {
    std::vector<std::uint8_t> packed;
    int r = F::Compress(raw, length, level, digestLength_, packed, XELThreadCoderMemory::Current());
    if (r < 0) throw XELContainerError(kLineStoreCompress);
    if (r == 0) packed.assign(raw, raw + length);
    j.block = MakeBlock(std::move(packed), security);
    j.compressed = r == 1;
  };
  c.job_ = job;
  coderBytes_ += length;
  SubmitJob(job, CompressPool(level));
}

void XELContainer::QueueStores(XELContainerFile& f) {
  for (auto& p : f.clusters_) {
    XELContainerFileCluster& c = *p;
    if (c.state_ != XELContainerFileCluster::kDirty || c.storeQueued_) continue;
    if (!c.job_) SubmitCompress(f, c);
    // The cache as a store would leave it: the cluster first in line, and
    // anything over the limit stored and let go meanwhile.
    LruRemove(c);
    TrimCache();
    LruPushFront(c);
    c.storeQueued_ = true;
    storeQueue_.push_back(&c);
  }
  // The blocks made wait with their clusters until stored: what is ready
  // goes to the host now, and no more than a few clusters a worker stay
  // queued.
  DrainStores(static_cast<std::size_t>(workers_) * kJobsPerWorker);
}

void XELContainer::DrainStores(std::size_t keep) {
  std::size_t i = 0;
  try {
    for (; i < storeQueue_.size(); ++i) {
      XELContainerFileCluster& c = *storeQueue_[i];
      if (storeQueue_.size() - i <= keep && c.job_ && !c.job_->Done()) break;
      c.storeQueued_ = false;
      PlaceCluster(c);
      c.state_ = XELContainerFileCluster::kLoaded;
    }
  } catch (...) {
    for (++i; i < storeQueue_.size(); ++i) storeQueue_[i]->storeQueued_ = false;
    storeQueue_.clear();
    throw;
  }
  storeQueue_.erase(storeQueue_.begin(), storeQueue_.begin() + static_cast<std::ptrdiff_t>(i));
}

void XELContainer::ReadAhead(XELContainerFile& f, std::uint32_t from) {
  // A window of clusters a worker ahead: every load of the stream tops it up
  // again, so the workers stay busy while the caller copies and few decoded
  // clusters wait outside the cache.
  const std::size_t window = static_cast<std::size_t>(workers_) * kAheadPerWorker;
  // A read the caller announced ends where it said; a read through goes on
  // to the end of the stream.
  const std::size_t limit = f.expectedEnd_ > from ? f.expectedEnd_ : f.clusters_.size();
  const std::size_t end = std::min({f.clusters_.size(), limit, from + window});
  for (std::size_t i = from; i < end; ++i) {
    XELContainerFileCluster& c = *f.clusters_[i];
    if (c.job_ || c.state_ != XELContainerFileCluster::kOnDisk) continue;
    auto job = std::make_shared<XELClusterJob>();
    c.job_ = job;
    try {
      job->block = ReadClusterBlock(c);
    } catch (...) {
      // Reported when the cluster itself is loaded, as without the pool.
      job->failure = std::current_exception();
      job->done = true;
      continue;
    }
    const bool secured = f.secured_;
    const XELContainerSecurity* security = f.security_;
    const bool compressed = c.compressed_;
    const std::uint32_t expected = static_cast<std::uint32_t>(c.rangeEnd_ - c.rangeStart_);
    const std::uint32_t size = BufferBytes(f, expected);
    job->capacity = size;
    job->work = [this, secured, security, compressed, size, expected](XELClusterJob& j) {
      j.data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      if (int line = DecodeClusterBlock(secured, security, compressed, j.block, expected, j.data.get()); line != 0)
        throw XELContainerError(line);
      j.block = {};
    };
    SubmitJob(job);
  }
}

// ---------------------------------------------------------------------------
// Flush: store dirty clusters, then commit a directory and trailer.

void XELContainer::Flush() {
  if (!IsOpen()) return;
  for (auto& o : attachedFiles_) {
    o->WriteBack();
    o->Empty();
  }
  if (!modified_) return;
  CheckWritable();
  DrainStores();
  std::vector<XELContainerFileCluster*> dirty;
  for (XELContainerFileCluster* c = lruHead_; c != nullptr; c = c->lruNext_)
    if (c->state_ == XELContainerFileCluster::kDirty) dirty.push_back(c);
  for (XELContainerFileCluster* c : dirty) StoreCluster(*c, false);
  // A directory that had to go past the old trailer leaves a gap; once it
  // is committed, the old state's space is free and a second commit can
  // move the directory back down and cut the file short.
  if (Commit()) Commit();
}

bool XELContainer::Commit() {
  // The space as it will be once this commit is on disk: the pending runs
  // (old blocks and the old directory) are free there.
  XELContainerSpace next = space_;
  next.ReleasePending();
  const std::uint64_t dataEnd = next.DataEnd();

  F::Directory dir;
  dir.level = level_;
  for (const auto& r : next.FreeRuns()) dir.freeRuns.push_back({r.start, r.end - r.start});
  for (const auto& [key, f] : files_) {
    F::StreamRecord s;
    s.folder = f->folder_;
    s.name = f->name_;
    s.size = f->size_;
    s.level = f->level_;
    s.secured = f->secured_;
    for (const auto& c : f->clusters_) {
      F::ClusterEntry e;
      e.compressed = c->compressed_;
      for (const XELContainerFileBlock& b : c->runs_) e.runs.push_back({b.start, b.end - b.start});
      s.clusters.push_back(std::move(e));
    }
    dir.streams.push_back(std::move(s));
  }
  const std::uint32_t T = TrailerBlockLength();
  auto encode = [&](std::uint32_t& rawLength) {
    std::vector<std::uint8_t> raw = F::BuildDirectory(dir);
    std::vector<std::uint8_t> packed;
    int r = F::Compress(raw.data(), static_cast<std::uint32_t>(raw.size()), level_, digestLength_, packed);
    if (r < 0) throw XELContainerError(kLineFlushCompress);
    rawLength = r == 1 ? static_cast<std::uint32_t>(raw.size()) : 0;
    return MakeBlock(r == 1 ? std::move(packed) : std::move(raw), directorySecurity_);
  };
  std::uint32_t rawLength = 0;
  std::vector<std::uint8_t> block = encode(rawLength);
  // The new directory goes to the new data end when it fits there without
  // touching anything the committed state still refers to; otherwise past
  // all of that (past the old trailer), with the gap listed as free.
  std::uint64_t position = dataEnd;
  std::uint64_t pendingEnd = 0;
  bool fits = true;
  for (const auto& p : space_.Pending()) {
    pendingEnd = std::max(pendingEnd, p.end);
    if (p.end > dataEnd && p.start < dataEnd + block.size() + T) fits = false;
  }
  if (!fits) {
    position = std::max(dataEnd, pendingEnd);
    if (position > dataEnd) dir.freeRuns.push_back({dataEnd, position - dataEnd});
    block = encode(rawLength);
  }
  F::Trailer tr;
  tr.directoryStored = static_cast<std::uint32_t>(block.size());
  tr.directoryRaw = rawLength;
  tr.containerStart = containerStart_;
  std::vector<std::uint8_t> record;
  F::PutTrailer(record, tr);
  std::vector<std::uint8_t> trailer = MakeBlock(std::move(record), directorySecurity_);
  const std::uint64_t end = position + block.size() + trailer.size();

  win::FileSystem& fs = win::Files();
  if (fs.Seek(host_, static_cast<std::int64_t>(position), win::SeekOrigin::Begin) !=
      static_cast<std::int64_t>(position))
    throw XELContainerError(kLineFlushSeek);
  if (fs.Write(host_, block.data(), static_cast<std::int64_t>(block.size())) != static_cast<std::int64_t>(block.size()))
    throw XELContainerError(kLineFlushDirWrite);
  // Clusters and directory are on disk before the trailer that makes them
  // the container's state; the cut to length comes last.
  Sync(false, 0);
  if (fs.Write(host_, trailer.data(), static_cast<std::int64_t>(trailer.size())) !=
      static_cast<std::int64_t>(trailer.size()))
    throw XELContainerError(kLineFlushTrailerWrite);
  Sync(true, end);

  // Committed. Free what the old state held and reserve the new directory.
  const std::uint64_t oldEnd = committedEnd_;
  const std::uint32_t oldTrailer = committedTrailer_;
  space_ = std::move(next);
  space_.SetDataEnd(end);
  if (position > dataEnd) space_.AddFreeRun(dataEnd, position);
  space_.AddPending(position, end);
  for (auto& [key, f] : files_)
    for (auto& c : f->clusters_)
      for (XELContainerFileBlock& b : c->runs_) b.committed = true;
  committedEnd_ = end;
  committedTrailer_ = static_cast<std::uint32_t>(trailer.size());
  modified_ = false;
  // An old trailer left inside free space could pass for a container state
  // if the file were ever damaged at its end; wipe it.
  if (oldEnd != 0 && oldEnd <= position && oldTrailer != 0) {
    std::vector<std::uint8_t> zeros(oldTrailer, 0);
    WriteAt(oldEnd - oldTrailer, zeros.data(), oldTrailer);
  }
  return position > dataEnd;
}

// ---------------------------------------------------------------------------
// Clusters.

void XELContainer::LruRemove(XELContainerFileCluster& c) {
  if (!c.inLru_) return;
  (c.lruPrev_ != nullptr ? c.lruPrev_->lruNext_ : lruHead_) = c.lruNext_;
  (c.lruNext_ != nullptr ? c.lruNext_->lruPrev_ : lruTail_) = c.lruPrev_;
  c.lruPrev_ = c.lruNext_ = nullptr;
  c.inLru_ = false;
  cachedTotal_ -= c.cachedBytes_;
  c.cachedBytes_ = 0;
}

void XELContainer::LruPushFront(XELContainerFileCluster& c) {
  c.lruPrev_ = nullptr;
  c.lruNext_ = lruHead_;
  (lruHead_ != nullptr ? lruHead_->lruPrev_ : lruTail_) = &c;
  lruHead_ = &c;
  c.inLru_ = true;
  c.cachedBytes_ = c.owner_->clusterSize_;
  cachedTotal_ += c.cachedBytes_;
}

void XELContainer::FreeBuffer(XELContainerFileCluster& c) {
  LruRemove(c);
  c.data_.reset();
  c.state_ = XELContainerFileCluster::kOnDisk;
}

void XELContainer::TrimCache() {
  while (cachedTotal_ > cacheLimit_ && lruTail_ != nullptr) {
    XELContainerFileCluster& victim = *lruTail_;
    StoreCluster(victim, true);
  }
}

std::vector<std::uint8_t> XELContainer::ReadClusterBlock(const XELContainerFileCluster& c) const {
  const XELContainerFile& f = *c.owner_;
  const std::uint32_t R = digestLength_;
  const std::uint32_t salt = f.secured_ ? F::kSaltLength : 0;
  if (c.storedLength_ <= R) throw XELContainerError(kLineClusterShort);
  // A payload never exceeds its cluster (a compressed one is kept only when
  // smaller): a larger claim is corrupt and is refused before allocating.
  if (c.storedLength_ > static_cast<std::uint64_t>(f.clusterSize_) + salt + R)
    throw XELContainerError(kLineClusterDecompress);
  std::vector<std::uint8_t> block(c.storedLength_);
  std::uint64_t at = 0;
  for (const XELContainerFileBlock& r : c.runs_) {
    std::uint64_t length = r.end - r.start;
    if (at + length > block.size()) throw XELContainerError(kLineClusterRuns);
    win::FileSystem& fs = win::Files();
    if (fs.Seek(host_, static_cast<std::int64_t>(r.start), win::SeekOrigin::Begin) !=
        static_cast<std::int64_t>(r.start))
      throw XELContainerError(kLineClusterSeek);
    if (fs.Read(host_, block.data() + at, static_cast<std::int64_t>(length)) != static_cast<std::int64_t>(length))
      throw XELContainerError(kLineClusterRead);
    at += length;
  }
  if (at != c.storedLength_) throw XELContainerError(kLineClusterRuns);
  return block;
}

int XELContainer::DecodeClusterBlock(bool secured, const XELContainerSecurity* security, bool compressed,
                                     std::vector<std::uint8_t>& block, std::uint32_t expected,
                                     std::uint8_t* out) const {
  const auto length = static_cast<std::uint32_t>(block.size());
  if (!DigestMatches(block.data(), length)) return kLineClusterDigest;
  std::uint32_t payload = length - digestLength_;
  if (secured) {
    if (security == nullptr) return kLineOpenSecurity;
    if (payload < F::kSaltLength) return kLineClusterShort;
    security->Unscramble(block.data(), payload);
    payload -= F::kSaltLength;
  }
  if (compressed) {
    if (!F::Decompress(block.data(), payload, out, expected, XELThreadCoderMemory::Current()))
      return kLineClusterDecompress;
  } else {
    if (payload != expected) return kLineClusterDecompress;
    std::memcpy(out, block.data(), payload);
  }
  return 0;
}

std::uint32_t XELContainer::BufferBytes(const XELContainerFile& f, std::uint32_t length) const {
  // A container that cannot be written never fills a cluster beyond what it
  // read: a small stream (a language module's, the last cluster of a book's)
  // takes its own length, not the cluster size. Every new block is filled
  // by the allocation wrapper, so the difference is memory touched at each
  // load, not only memory held.
  return readOnly_ ? length : f.clusterSize_;
}

void XELContainer::LoadCluster(XELContainerFileCluster& c) {
  if (c.state_ != XELContainerFileCluster::kOnDisk) return;
  XELContainerFile& f = *c.owner_;
  const std::uint32_t expected = static_cast<std::uint32_t>(c.rangeEnd_ - c.rangeStart_);
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t capacity = 0;
  if (c.job_) {
    std::shared_ptr<XELClusterJob> job = std::move(c.job_);
    job->Wait();
    if (job->failure) std::rethrow_exception(job->failure);
    data = std::move(job->data);
    capacity = job->capacity;
  } else {
    std::vector<std::uint8_t> block = ReadClusterBlock(c);
    capacity = BufferBytes(f, expected);
    data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (int line = DecodeClusterBlock(f.secured_, f.security_, c.compressed_, block, expected, data.get()); line != 0)
      throw XELContainerError(line);
  }
  // A load of the cluster after the last one loaded, or inside a read the
  // caller announced: the stream is being read through, so the clusters
  // after it are decoded ahead.
  const bool sequential = c.number_ != 0 && c.number_ == f.lastLoaded_ + 1;
  const bool announced = c.number_ + 1 < f.expectedEnd_;    // and more of it to come
  if (c.number_ + 1 >= f.expectedEnd_) f.expectedEnd_ = 0;  // the announced read is done
  const bool through = sequential || announced;
  f.lastLoaded_ = c.number_;
  TrimCache();
  c.data_ = std::move(data);
  c.capacity_ = capacity;
  c.rawLength_ = expected;
  c.state_ = XELContainerFileCluster::kLoaded;
  LruPushFront(c);
  if (through && Parallel(f)) ReadAhead(f, c.number_ + 1);
}
void XELContainer::StoreCluster(XELContainerFileCluster& c, bool evict) {
  // Blocks go to the host in the order of the stores: the closes before
  // this one come first.
  if (c.storeQueued_ || (c.state_ == XELContainerFileCluster::kDirty && !storeQueue_.empty())) DrainStores();
  if (c.state_ == XELContainerFileCluster::kOnDisk) return;
  if (c.state_ == XELContainerFileCluster::kLoaded) {
    if (evict) FreeBuffer(c);
    return;
  }
  LruRemove(c);
  try {
    PlaceCluster(c);
  } catch (...) {
    // Still dirty: the data stays in memory and a later store retries it.
    if (c.data_) LruPushFront(c);
    throw;
  }
  c.state_ = XELContainerFileCluster::kLoaded;
  if (evict) {
    c.data_.reset();
    c.state_ = XELContainerFileCluster::kOnDisk;
  } else {
    TrimCache();
    LruPushFront(c);
  }
}

void XELContainer::PlaceCluster(XELContainerFileCluster& c) {
  if (!IsOpen()) throw XELContainerError(kLineStoreClosed);
  CheckWritable();
  XELContainerFile& f = *c.owner_;
  std::vector<std::uint8_t> block;
  if (c.job_) {
    // Made ahead on the pool from exactly these bytes (a write since
    // would have dropped the job).
    std::shared_ptr<XELClusterJob> job = std::move(c.job_);
    job->Wait();
    if (job->failure) std::rethrow_exception(job->failure);
    block = std::move(job->block);
    c.compressed_ = job->compressed;
  } else {
    std::vector<std::uint8_t> packed;
    int r = F::Compress(c.data_.get(), c.rawLength_, f.level_, digestLength_, packed);
    if (r < 0) throw XELContainerError(kLineStoreCompress);
    if (r == 0) packed.assign(c.data_.get(), c.data_.get() + c.rawLength_);
    block = MakeBlock(std::move(packed), f.secured_ ? f.security_ : nullptr);
    if (f.secured_ && f.security_ == nullptr) throw XELContainerError(kLineOpenSecurity);
    c.compressed_ = r == 1;
  }
  // Runs that the committed directory refers to are never rewritten: the
  // block goes elsewhere and they become free with the next commit.
  std::uint32_t old = c.storedLength_;
  bool committed = std::any_of(c.runs_.begin(), c.runs_.end(), [](const auto& b) { return b.committed; });
  if (committed || c.runs_.empty()) {
    space_.ReleaseAll(c.runs_);
    old = 0;
  }
  space_.Fit(c.runs_, old, static_cast<std::uint32_t>(block.size()));
  c.storedLength_ = static_cast<std::uint32_t>(block.size());
  std::uint64_t at = 0;
  win::FileSystem& fs = win::Files();
  for (const XELContainerFileBlock& run : c.runs_) {
    std::uint64_t length = run.end - run.start;
    if (at + length > block.size()) throw XELContainerError(kLineStoreRuns);
    if (fs.Seek(host_, static_cast<std::int64_t>(run.start), win::SeekOrigin::Begin) !=
        static_cast<std::int64_t>(run.start))
      throw XELContainerError(kLineStoreSeek);
    if (fs.Write(host_, block.data() + at, static_cast<std::int64_t>(length)) != static_cast<std::int64_t>(length)) {
      // A lost handle (a network share that went away) gets one more try
      // through a fresh one.
      bool retried = false;
      if (!hostName_.empty()) {
        fs.Close(host_);
        host_ = fs.Open(win::Utf16ToUtf8(hostName_), win::FileAccess::ReadWrite, win::FileDisposition::OpenExisting);
        retried = host_ != win::INVALID_HANDLE_VALUE &&
                  WriteAt(run.start, block.data() + at, static_cast<std::uint32_t>(length));
      }
      if (!retried) throw XELContainerError(kLineStoreWrite);
    }
    at += length;
  }
  if (at != block.size()) throw XELContainerError(kLineStoreRuns);
}

void XELContainer::DestroyFile(XELContainerFile& f) {
  // Its runs go back to free space only after the closes queued before.
  DrainStores();
  if (f.attached_ != nullptr) Park(*f.attached_);
  for (auto it = f.clusters_.rbegin(); it != f.clusters_.rend(); ++it) {
    XELContainerFileCluster& c = **it;
    SettleJob(c);
    LruRemove(c);
    c.data_.reset();
    if (!c.runs_.empty()) modified_ = true;
    space_.ReleaseAll(c.runs_);
  }
  f.clusters_.clear();
}

// ---------------------------------------------------------------------------
// Streams.

XELContainerFile* XELContainer::FindFile(std::u16string_view name, std::u16string_view folder) const {
  auto it = files_.find(Key{NormaliseFolder(folder), NormaliseName(name)});
  return it == files_.end() ? nullptr : it->second.get();
}

XELContainerFile* XELContainer::AddFileEntry(std::u16string_view name, std::u16string_view folder) {
  Key key{NormaliseFolder(folder), NormaliseName(name)};
  if (key.first.size() > 0xFFFF || key.second.size() > 0xFFFF) throw XELContainerError(kLineDirNames);
  auto it = files_.find(key);
  if (it != files_.end()) {
    DestroyFile(*it->second);
    files_.erase(it);
  }
  auto f = std::make_unique<XELContainerFile>();
  f->owner_ = this;
  f->folder_ = key.first;
  f->name_ = key.second;
  XELContainerFile* raw = f.get();
  files_.emplace(std::move(key), std::move(f));
  modified_ = true;
  return raw;
}

XELContainerOpenedFile* XELContainer::CreateFile(std::u16string_view name, std::u16string_view folder,
                                                 std::uint8_t level, XELContainerSecurity* security) {
  CheckWritable();
  if (level > 9) throw XELContainerError(kLineCreateLevel);
  XELContainerFile* f = AddFileEntry(name, folder);
  f->size_ = 0;
  f->level_ = level;
  f->clusterSize_ = F::ClusterSize(level);
  f->secured_ = security != nullptr;
  f->security_ = security;
  return AttachOpenedFile(*f);
}

XELContainerOpenedFile* XELContainer::OpenFile(std::u16string_view name, std::u16string_view folder,
                                               XELContainerSecurity* security) {
  XELContainerFile* f = FindFile(name, folder);
  if (f == nullptr) throw XELContainerError(kLineOpenMissing);
  if (f->secured_ != (security != nullptr)) throw XELContainerError(kLineOpenSecurity);
  XELContainerOpenedFile* o = f->attached_;
  if (o == nullptr) {
    f->security_ = security;
    o = AttachOpenedFile(*f);
  }
  ++o->refs_;
  return o;
}

bool XELContainer::DeleteFile(std::u16string_view name, std::u16string_view folder) {
  CheckWritable();
  auto it = files_.find(Key{NormaliseFolder(folder), NormaliseName(name)});
  if (it == files_.end()) return false;
  DestroyFile(*it->second);
  files_.erase(it);
  modified_ = true;
  return true;
}

bool XELContainer::FileExists(std::u16string_view name, std::u16string_view folder) const {
  return FindFile(name, folder) != nullptr;
}

std::uint64_t XELContainer::FileSize(std::u16string_view name, std::u16string_view folder) const {
  XELContainerFile* f = FindFile(name, folder);
  return f == nullptr ? ~std::uint64_t{0} : f->size_;
}

std::vector<XELContainerFile*> XELContainer::Files() const {
  std::vector<XELContainerFile*> out;
  for (const auto& [key, f] : files_) out.push_back(f.get());
  return out;
}

void XELContainer::CloseFile(XELContainerOpenedFile* o) {
  if (o == nullptr || o->stream_ == nullptr) return;
  XELContainerFile& s = *o->stream_;
  if (closeAhead_ && workers_ == 0) workers_ = DefaultWorkers();
  if (closeAhead_ && workers_ > 1 && !(s.secured_ && s.security_ == nullptr)) {
    o->WriteBack();
    QueueStores(s);
  } else {
    s.Flush(false);
  }
  if (o->refs_ > 0) --o->refs_;
  if (o->refs_ > 0) return;
  // Clusters decoded ahead for a read that stopped early (a search that
  // found its phrase) are not kept past the last close.
  XELContainerFile& f = *o->stream_;
  f.expectedEnd_ = 0;
  for (auto& c : f.clusters_)
    if (c->job_ && c->state_ == XELContainerFileCluster::kOnDisk) {
      c->job_->Wait();
      c->job_->data.reset();
      c->job_.reset();
    }
  Park(*o);
}

XELContainerOpenedFile* XELContainer::AttachOpenedFile(XELContainerFile& f) {
  if (f.attached_ != nullptr) return f.attached_;
  std::unique_ptr<XELContainerOpenedFile> o;
  if (!parkedFiles_.empty()) {
    o = std::move(parkedFiles_.front());
    parkedFiles_.erase(parkedFiles_.begin());
  } else {
    o = std::make_unique<XELContainerOpenedFile>();
  }
  o->owner_ = this;
  o->stream_ = &f;
  o->refs_ = 0;
  o->Empty();
  f.attached_ = o.get();
  attachedFiles_.push_back(std::move(o));
  return f.attached_;
}

void XELContainer::Park(XELContainerOpenedFile& o) {
  o.Empty();
  if (o.stream_ != nullptr) o.stream_->attached_ = nullptr;
  o.stream_ = nullptr;
  o.refs_ = 0;
  auto it = std::find_if(attachedFiles_.begin(), attachedFiles_.end(), [&](const auto& p) { return p.get() == &o; });
  if (it != attachedFiles_.end()) {
    parkedFiles_.push_back(std::move(*it));
    attachedFiles_.erase(it);
  }
}

// ---------------------------------------------------------------------------
// Stream ranges.

void XELContainerFile::WriteRange(const void* bytes, std::int32_t count, std::int64_t position) {
  XELContainer& box = *owner_;
  box.CheckWritable();
  if (position < 0 || count <= 0 || static_cast<std::uint64_t>(position) > size_)
    throw XELContainerError(kLineWriteRange);
  const std::uint64_t C = clusterSize_;
  const std::uint64_t from = static_cast<std::uint64_t>(position);
  const std::uint64_t to = from + static_cast<std::uint64_t>(count);
  const auto* src = static_cast<const std::uint8_t*>(bytes);
  for (std::uint64_t i = from / C; i <= (to - 1) / C; ++i) {
    if (i >= clusters_.size()) {
      auto c = std::make_unique<XELContainerFileCluster>();
      c->owner_ = this;
      c->number_ = static_cast<std::uint32_t>(i);
      c->rangeStart_ = c->rangeEnd_ = i * C;
      c->data_ = std::make_unique_for_overwrite<std::uint8_t[]>(clusterSize_);
      c->capacity_ = clusterSize_;
      c->state_ = XELContainerFileCluster::kLoaded;
      box.TrimCache();
      box.LruPushFront(*c);
      clusters_.push_back(std::move(c));
    }
    XELContainerFileCluster& c = *clusters_[i];
    const bool last = i + 1 == clusters_.size();
    const std::uint64_t cEnd = last ? c.rangeStart_ + C : c.rangeEnd_;
    const std::uint64_t a = std::max(from, c.rangeStart_);
    const std::uint64_t b = std::min(to, cEnd);
    if (a >= b) continue;
    box.LoadCluster(c);
    if (c.storeQueued_) box.DrainStores();
    box.SettleJob(c);
    if (c.capacity_ < b - c.rangeStart_) {
      // Loaded while the container was read-only, in a buffer of the
      // cluster's own length: the write may take it up to the cluster size.
      auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(clusterSize_);
      std::memcpy(grown.get(), c.data_.get(), c.rawLength_);
      c.data_ = std::move(grown);
      c.capacity_ = clusterSize_;
    }
    std::memcpy(c.data_.get() + (a - c.rangeStart_), src + (a - from), b - a);
    c.state_ = XELContainerFileCluster::kDirty;
    box.modified_ = true;
    if (last && b > c.rangeEnd_) {
      c.rangeEnd_ = b;
      c.rawLength_ = static_cast<std::uint32_t>(b - c.rangeStart_);
      size_ = b;
      box.LruRemove(c);
      box.LruPushFront(c);
      if (b == c.rangeStart_ + C && clusters_.size() >= XELContainer::kParallelFrom && box.Parallel(*this))
        box.CompressAhead(*this);
    }
  }
}

void XELContainerFile::ExpectRead(std::uint64_t from, std::uint64_t to) {
  to = std::min(to, size_);
  if (from >= to || clusterSize_ == 0) return;
  const auto first = static_cast<std::uint32_t>(from / clusterSize_);
  const auto end = static_cast<std::uint32_t>((to - 1) / clusterSize_ + 1);
  expectedEnd_ = std::max(expectedEnd_, end);
  if (end - first >= 2 && owner_->Parallel(*this)) owner_->ReadAhead(*this, first);
}

void XELContainerFile::ReadRange(void* buffer, std::int32_t count, std::int64_t position) {
  XELContainer& box = *owner_;
  if (position < 0 || count <= 0 || static_cast<std::uint64_t>(position) + static_cast<std::uint64_t>(count) > size_)
    throw XELContainerError(kLineReadRange);
  const std::uint64_t C = clusterSize_;
  const std::uint64_t from = static_cast<std::uint64_t>(position);
  const std::uint64_t to = from + static_cast<std::uint64_t>(count);
  // A read across several clusters decodes them side by side.
  if ((to - 1) / C > from / C) ExpectRead(from, to);
  auto* dst = static_cast<std::uint8_t*>(buffer);
  for (std::uint64_t i = from / C; i <= (to - 1) / C; ++i) {
    if (i >= clusters_.size()) throw XELContainerError(kLineDirClusterCount);
    XELContainerFileCluster& c = *clusters_[i];
    box.LoadCluster(c);
    const std::uint64_t a = std::max(from, c.rangeStart_);
    const std::uint64_t b = std::min(to, c.rangeEnd_);
    if (a < b) std::memcpy(dst + (a - from), c.data_.get() + (a - c.rangeStart_), b - a);
  }
}

void XELContainerFile::Flush(bool evict) {
  if (attached_ != nullptr) attached_->WriteBack();
  for (auto& c : clusters_) owner_->StoreCluster(*c, evict);
}

// ---------------------------------------------------------------------------
// The windowed stream.

std::uint64_t XELContainerOpenedFile::Size() const {
  if (stream_ == nullptr) return 0;
  return std::max<std::uint64_t>(stream_->Size(), dirty_ ? validEnd_ : 0);
}

void XELContainerOpenedFile::CheckWritable() const {
  owner_->CheckWritable();
}

void XELContainerOpenedFile::Empty() {
  dirty_ = false;
  start_ = validEnd_ = limit_ = 0;
}

void XELContainerOpenedFile::WriteBack() {
  if (!dirty_ || start_ >= validEnd_ || stream_ == nullptr) return;
  if (start_ > stream_->Size()) {
    // Bytes past the end of the stream can never land (a stream has no
    // gaps); keeping them would make every later flush fail as well.
    Empty();
    throw XELContainerError(kLineWriteRange);
  }
  stream_->WriteRange(window_, static_cast<std::int32_t>(validEnd_ - start_), static_cast<std::int64_t>(start_));
  dirty_ = false;
}

void XELContainerOpenedFile::LoadWindow(std::int64_t position) {
  WriteBack();
  Empty();
  if (position < 0 || static_cast<std::uint64_t>(position) >= stream_->Size()) throw XELContainerError(kLineReadRange);
  std::uint64_t p = static_cast<std::uint64_t>(position);
  std::uint64_t end = std::min<std::uint64_t>(p + kWindow, stream_->Size());
  stream_->ReadRange(window_, static_cast<std::int32_t>(end - p), position);
  start_ = p;
  validEnd_ = end;
  limit_ = p + kWindow;
}

void XELContainerOpenedFile::Write(const void* bytes, std::int32_t count, std::int64_t position) {
  CheckWritable();
  if (count <= 0) return;
  if (count >= static_cast<std::int32_t>(kWindow)) {
    WriteBack();
    Empty();
    stream_->WriteRange(bytes, count, position);
    return;
  }
  std::uint64_t p = static_cast<std::uint64_t>(position);
  if (position < 0) throw XELContainerError(kLineWriteRange);
  if (!WindowEmpty() && (p < start_ || p + count > limit_ || p > validEnd_)) {
    WriteBack();
    Empty();
  }
  dirty_ = true;
  if (!WindowEmpty()) {
    std::memcpy(window_ + (p - start_), bytes, static_cast<std::size_t>(count));
    validEnd_ = std::max<std::uint64_t>(validEnd_, p + count);
  } else {
    std::memcpy(window_, bytes, static_cast<std::size_t>(count));
    start_ = p;
    validEnd_ = p + count;
    limit_ = p + kWindow;
  }
}

void XELContainerOpenedFile::Read(void* buffer, std::int32_t count, std::int64_t position) {
  if (count <= 0) throw XELContainerError(kLineReadRange);
  if (position < 0) throw XELContainerError(kLineReadRange);
  std::uint64_t p = static_cast<std::uint64_t>(position);
  if (count >= static_cast<std::int32_t>(kWindow)) {
    WriteBack();
    Empty();
    std::uint64_t size = stream_->Size();
    if (p >= size) throw XELContainerError(kLineReadRange);
    std::uint64_t n = std::min<std::uint64_t>(p + count, size) - p;
    stream_->ReadRange(buffer, static_cast<std::int32_t>(n), position);
    return;
  }
  if (!WindowEmpty() && (p < start_ || p + count > validEnd_)) {
    WriteBack();
    Empty();
  }
  if (WindowEmpty()) LoadWindow(position);
  // Bytes past the end of the stream are not the caller's to see: they stay
  // as the caller had them.
  std::uint64_t n = std::min<std::uint64_t>(count, validEnd_ - p);
  std::memcpy(buffer, window_ + (p - start_), n);
}

std::uint8_t XELContainerOpenedFile::ReadByte(std::int64_t position) {
  std::uint64_t p = static_cast<std::uint64_t>(position);
  if (position < 0 || p < start_ || p >= validEnd_) LoadWindow(position);
  return window_[p - start_];
}

void XELContainerOpenedFile::WriteByte(std::uint8_t value, std::int64_t position) {
  CheckWritable();
  if (position < 0) throw XELContainerError(kLineWriteRange);
  std::uint64_t p = static_cast<std::uint64_t>(position);
  if (WindowEmpty() || p < start_ || p > validEnd_ || p >= limit_) {
    WriteBack();
    Empty();
    start_ = p;
    validEnd_ = p;
    limit_ = p + kWindow;
  }
  window_[p - start_] = value;
  validEnd_ = std::max<std::uint64_t>(validEnd_, p + 1);
  dirty_ = true;
}

std::uint16_t XELContainerOpenedFile::ReadWord(std::int64_t position) {
  std::uint8_t b[2];
  std::uint64_t p = static_cast<std::uint64_t>(position);
  if (position >= 0 && p >= start_ && p + 2 <= validEnd_)
    std::memcpy(b, window_ + (p - start_), 2);
  else
    Read(b, 2, position);
  return F::Get16(b);
}

std::uint32_t XELContainerOpenedFile::ReadDWord(std::int64_t position) {
  std::uint8_t b[4];
  std::uint64_t p = static_cast<std::uint64_t>(position);
  if (position >= 0 && p >= start_ && p + 4 <= validEnd_)
    std::memcpy(b, window_ + (p - start_), 4);
  else
    Read(b, 4, position);
  return F::Get32(b);
}

void XELContainerOpenedFile::WriteWord(std::uint16_t value, std::int64_t position) {
  std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  std::uint64_t p = static_cast<std::uint64_t>(position);
  if (position >= 0 && !WindowEmpty() && p >= start_ && p <= validEnd_ && p + 2 <= limit_) {
    CheckWritable();
    std::memcpy(window_ + (p - start_), b, 2);
    validEnd_ = std::max<std::uint64_t>(validEnd_, p + 2);
    dirty_ = true;
  } else {
    Write(b, 2, position);
  }
}

void XELContainerOpenedFile::WriteDWord(std::uint32_t value, std::int64_t position) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  std::uint64_t p = static_cast<std::uint64_t>(position);
  if (position >= 0 && !WindowEmpty() && p >= start_ && p <= validEnd_ && p + 4 <= limit_) {
    CheckWritable();
    std::memcpy(window_ + (p - start_), b, 4);
    validEnd_ = std::max<std::uint64_t>(validEnd_, p + 4);
    dirty_ = true;
  } else {
    Write(b, 4, position);
  }
}
