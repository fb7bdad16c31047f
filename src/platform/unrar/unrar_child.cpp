// The archive-handle interface of unrar.h: every call runs in the reading
// child, one request and one answer on a socket pair. While a call runs,
// the child may ask the parent about the next volume; the parent answers
// through the caller's callback.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "unrar.h"
#include "unrar_direct.h"
#include "win_socket_io.h"
#include "win_text.h"

extern char** environ;

namespace unrar {

namespace {

// Requests of the parent, answers and questions of the child.
enum : std::uint8_t {
  kOpen = 'O',
  kHeader = 'H',
  kProcess = 'P',
  kResult = 'R',
  kVolume = 'V',
};
// A name or path crossing the socket is capped, so a broken peer cannot
// make the other side allocate at will.
constexpr std::uint32_t kMaxField = 1 << 16;

using win::RecvAll;
using win::SendAll;

template <typename T>
bool Send(int fd, T value) {
  return win::SendValue(fd, value);
}
template <typename T>
bool Recv(int fd, T* value) {
  return win::RecvValue(fd, value);
}
template <typename S>
bool SendText(int fd, const S& text) {
  const auto bytes = static_cast<std::uint32_t>(text.size() * sizeof(typename S::value_type));
  return bytes <= kMaxField && Send(fd, bytes) && SendAll(fd, text.data(), bytes);
}
template <typename S>
bool RecvText(int fd, S* text) {
  std::uint32_t bytes = 0;
  if (!Recv(fd, &bytes) || bytes > kMaxField || bytes % sizeof(typename S::value_type) != 0) return false;
  text->resize(bytes / sizeof(typename S::value_type));
  return RecvAll(fd, text->data(), bytes);
}

RARChildLimits g_limits;

std::string HelperPath() {
#ifdef XEL_UNRAR_HELPER
  return win::ChildProgramPath("velloquintarium-unrar", XEL_UNRAR_HELPER);
#else
  return win::ChildProgramPath("velloquintarium-unrar", nullptr);
#endif
}

}  // namespace

struct RARArchive {
  ~RARArchive() { EndChild(); }

  bool StartChild();
  void EndChild();
  // Sends a request already written by `write` and waits for its result
  // within `seconds`, answering the child's questions on the way.
  template <typename Write>
  int Call(double seconds, Write write);
  // A new child that has opened the archive and passed the entries read so
  // far; false when that cannot be done within the budgets.
  bool Resume();

  std::string path;
  unsigned openMode = RAR_OM_EXTRACT;
  UNRARCALLBACK callback = nullptr;
  std::intptr_t userData = 0;
  std::function<bool()> stop;
  RARChildLimits limits;
  pid_t child = -1;
  int socket = -1;
  std::uint64_t entries = 0;    // headers read, the current one included
  std::uint64_t entrySize = 0;  // the current entry's unpacked size
  bool stopped = false;         // the child of the current entry was ended
};

bool RARArchive::StartChild() {
  return win::StartSocketChild({HelperPath(), "--serve", "--memory=" + std::to_string(limits.memoryBytes)}, true, child,
                               socket);
}

// Nothing of the child is worth waiting for: an answer it owes is lost
// either way, and a stalled one would never end by itself.
void RARArchive::EndChild() {
  win::EndSocketChild(child, socket, true);
}

template <typename Write>
int RARArchive::Call(double seconds, Write write) {
  if (socket < 0 || !write(socket)) {
    EndChild();
    return ERAR_READ_STOPPED;
  }
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    pollfd p{socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if ((stop && stop()) || Clock::now() >= deadline) break;
      continue;
    }
    std::uint8_t kind = 0;
    if (!Recv(socket, &kind)) break;
    if (kind == kResult) {
      std::int32_t result = 0;
      if (!Recv(socket, &result)) break;
      return result;
    }
    if (kind != kVolume) break;
    std::int32_t mode = 0;
    std::string name;
    if (!Recv(socket, &mode) || !RecvText(socket, &name)) break;
    char buffer[kVolumeNameSize] = {};
    std::memcpy(buffer, name.data(), std::min<std::size_t>(name.size(), kVolumeNameSize - 1));
    const auto started = Clock::now();
    const int answer = callback == nullptr
                           ? (mode == RAR_VOL_ASK ? -1 : 0)
                           : callback(UCM_CHANGEVOLUME, userData, reinterpret_cast<std::intptr_t>(buffer), mode);
    // The user's time at the question is not the child's.
    deadline += Clock::now() - started;
    if (mode != RAR_VOL_ASK) continue;
    buffer[kVolumeNameSize - 1] = 0;
    if (!Send(socket, static_cast<std::int32_t>(answer)) || !SendText(socket, std::string(buffer))) break;
  }
  EndChild();
  return ERAR_READ_STOPPED;
}

namespace {

double Budget(const RARChildLimits& limits, std::uint64_t size) {
  return limits.baseSeconds + static_cast<double>(size) / limits.bytesPerSecond;
}

// Starting the child and opening the archive (the library is loaded then)
// may take a busy machine a while; it is given at least this long.
constexpr double kOpenSeconds = 10;

int OpenInChild(RARArchive* a) {
  if (!a->StartChild()) return ERAR_READ_STOPPED;
  return a->Call(std::max(a->limits.baseSeconds, kOpenSeconds), [a](int fd) {
    return Send(fd, kOpen) && Send(fd, static_cast<std::uint32_t>(a->openMode)) && SendText(fd, a->path);
  });
}

int HeaderInChild(RARArchive* a, RARHeaderDataEx* header) {
  std::u16string name;
  std::uint32_t flags = 0;
  std::uint64_t size = 0;
  const int result = a->Call(a->limits.baseSeconds, [](int fd) { return Send(fd, kHeader); });
  if (result != ERAR_SUCCESS) return result;
  if (!Recv(a->socket, &flags) || !Recv(a->socket, &size) || !RecvText(a->socket, &name)) {
    a->EndChild();
    return ERAR_READ_STOPPED;
  }
  if (header != nullptr) {
    std::fill(std::begin(header->FileNameW), std::end(header->FileNameW), u'\0');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kFileNameSize), header->FileNameW);
    header->Flags = flags;
    header->UnpSize = static_cast<unsigned>(size & 0xFFFFFFFFu);
    header->UnpSizeHigh = static_cast<unsigned>(size >> 32);
  }
  a->entrySize = size;
  return ERAR_SUCCESS;
}

int ProcessInChild(RARArchive* a, int operation, const std::string* destination) {
  const int result = a->Call(Budget(a->limits, a->entrySize), [&](int fd) {
    return Send(fd, kProcess) && Send(fd, static_cast<std::int32_t>(operation)) &&
           Send(fd, static_cast<std::uint8_t>(destination != nullptr)) &&
           SendText(fd, destination != nullptr ? *destination : std::string());
  });
  // A child at its memory limit is a stopped read too; it may have lost
  // more than the member, so a new one goes on.
  if (result == ERAR_READ_STOPPED || result == ERAR_NO_MEMORY) {
    a->EndChild();
    a->stopped = true;
    // What the ended child wrote of the member is no member.
    if (operation == RAR_EXTRACT && destination != nullptr) std::remove(destination->c_str());
    return ERAR_READ_STOPPED;
  }
  return result;
}

}  // namespace

bool RARArchive::Resume() {
  EndChild();
  stopped = false;
  if (OpenInChild(this) != ERAR_SUCCESS) return false;
  for (std::uint64_t i = 0; i < entries; ++i) {
    if (HeaderInChild(this, nullptr) != ERAR_SUCCESS) return false;
    if (ProcessInChild(this, RAR_SKIP, nullptr) != ERAR_SUCCESS) return false;
  }
  return true;
}

RARArchive* RAROpenArchiveEx(RAROpenArchiveDataEx* data) {
  if (data == nullptr) return nullptr;
  std::string path;
  if (data->ArcNameW != nullptr)
    path = win::Utf16ToUtf8(std::u16string_view(data->ArcNameW));
  else if (data->ArcName != nullptr)
    path = data->ArcName;
  if (path.empty() || ::access(path.c_str(), R_OK) != 0) {
    data->OpenResult = ERAR_EOPEN;
    return nullptr;
  }
  auto* a = new RARArchive;
  a->path = path;
  a->openMode = data->OpenMode;
  a->callback = data->Callback;
  a->userData = data->UserData;
  a->limits = g_limits;
  const int result = OpenInChild(a);
  if (result != ERAR_SUCCESS) {
    delete a;
    data->OpenResult = static_cast<unsigned>(result == ERAR_READ_STOPPED ? static_cast<int>(ERAR_UNKNOWN) : result);
    return nullptr;
  }
  if (data->CmtBuf != nullptr && data->CmtBufSize > 0) data->CmtBuf[0] = 0;
  data->CmtSize = 0;
  data->CmtState = 0;
  data->OpenResult = ERAR_SUCCESS;
  return a;
}

int RARCloseArchive(RARArchive* archive) {
  if (archive == nullptr) return ERAR_ECLOSE;
  delete archive;
  return ERAR_SUCCESS;
}

void RARSetCallback(RARArchive* archive, UNRARCALLBACK callback, std::intptr_t userData) {
  if (archive == nullptr) return;
  archive->callback = callback;
  archive->userData = userData;
}

void RARSetStopCheck(RARArchive* archive, std::function<bool()> stop) {
  if (archive != nullptr) archive->stop = std::move(stop);
}

int RARReadHeaderEx(RARArchive* archive, RARHeaderDataEx* header) {
  if (archive == nullptr || header == nullptr) return ERAR_BAD_ARCHIVE;
  // After a stopped entry a new child goes on behind it.
  if (archive->stopped && !archive->Resume()) return ERAR_READ_STOPPED;
  if (archive->socket < 0) return ERAR_READ_STOPPED;
  const int result = HeaderInChild(archive, header);
  if (result == ERAR_SUCCESS) ++archive->entries;
  return result;
}

int RARProcessFile(RARArchive* archive, int operation, const char* /*destPath*/, const char* destName) {
  if (archive == nullptr) return ERAR_BAD_ARCHIVE;
  if (archive->socket < 0) return ERAR_READ_STOPPED;
  if (operation != RAR_EXTRACT || destName == nullptr) return ProcessInChild(archive, RAR_SKIP, nullptr);
  const std::string destination(destName);
  return ProcessInChild(archive, operation, &destination);
}

int RARProcessFileW(RARArchive* archive, int operation, const char16_t* /*destPath*/, const char16_t* destName) {
  if (archive == nullptr) return ERAR_BAD_ARCHIVE;
  if (destName == nullptr) return RARProcessFile(archive, operation, nullptr, nullptr);
  return RARProcessFile(archive, operation, nullptr, win::Utf16ToUtf8(std::u16string_view(destName)).c_str());
}

RARChildLimits RARGetChildLimits() {
  return g_limits;
}

void RARSetChildLimits(const RARChildLimits& limits) {
  g_limits = limits;
}

// --- The child's side --------------------------------------------------------------

namespace {

int g_parent = -1;  // the socket of the child's parent

// The library's volume messages, passed on to the parent.
int AskParent(unsigned message, std::intptr_t, std::intptr_t p1, std::intptr_t p2) {
  if (message != UCM_CHANGEVOLUME || p1 == 0) return p2 == RAR_VOL_ASK ? -1 : 0;
  char* buffer = reinterpret_cast<char*>(p1);
  const std::string name(buffer, strnlen(buffer, kVolumeNameSize));
  if (!Send(g_parent, kVolume) || !Send(g_parent, static_cast<std::int32_t>(p2)) || !SendText(g_parent, name))
    return -1;
  if (p2 != RAR_VOL_ASK) return 0;
  std::int32_t answer = -1;
  std::string next;
  if (!Recv(g_parent, &answer) || !RecvText(g_parent, &next)) return -1;
  const std::size_t n = std::min<std::size_t>(next.size(), kVolumeNameSize - 1);
  std::memcpy(buffer, next.data(), n);
  buffer[n] = 0;
  return answer;
}

bool Answer(int fd, int result) {
  return Send(fd, kResult) && Send(fd, static_cast<std::int32_t>(result));
}

}  // namespace

int RARServe(int fd, std::uint64_t memoryBytes) {
  // The limit the parent asked for; a sanitizer's shadow memory takes more
  // address space than any archive, so sanitized builds go by time alone.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) && !__has_feature(memory_sanitizer)
#define XEL_UNRAR_LIMIT_MEMORY 1
#endif
#else
#define XEL_UNRAR_LIMIT_MEMORY 1
#endif
#endif
#ifdef XEL_UNRAR_LIMIT_MEMORY
  if (memoryBytes > 0) {
    const rlimit memory{memoryBytes, memoryBytes};
    ::setrlimit(RLIMIT_AS, &memory);
  }
#else
  (void)memoryBytes;
#endif
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  g_parent = fd;
  direct::Archive* archive = nullptr;
  for (;;) {
    std::uint8_t kind = 0;
    if (!Recv(fd, &kind)) break;
    if (kind == kOpen) {
      std::uint32_t mode = 0;
      std::string path;
      if (!Recv(fd, &mode) || !RecvText(fd, &path)) return 2;
      if (archive != nullptr) direct::Close(archive);
      RAROpenArchiveDataEx data;
      data.ArcName = path.c_str();
      data.OpenMode = mode;
      data.Callback = &AskParent;
      archive = direct::Open(&data);
      if (!Answer(fd, archive == nullptr ? static_cast<int>(data.OpenResult) : ERAR_SUCCESS)) return 2;
    } else if (kind == kHeader) {
      auto header = std::make_unique<RARHeaderDataEx>();
      const int result = archive == nullptr ? ERAR_BAD_ARCHIVE : direct::ReadHeader(archive, header.get());
      if (!Answer(fd, result)) return 2;
      if (result != ERAR_SUCCESS) continue;
      const std::u16string name(header->FileNameW,
                                std::find(std::begin(header->FileNameW), std::end(header->FileNameW), u'\0'));
      const std::uint64_t size = static_cast<std::uint64_t>(header->UnpSizeHigh) << 32 | header->UnpSize;
      if (!Send(fd, static_cast<std::uint32_t>(header->Flags)) || !Send(fd, size) || !SendText(fd, name)) return 2;
    } else if (kind == kProcess) {
      std::int32_t operation = 0;
      std::uint8_t named = 0;
      std::string destination;
      if (!Recv(fd, &operation) || !Recv(fd, &named) || !RecvText(fd, &destination)) return 2;
      const int result = archive == nullptr ? ERAR_BAD_ARCHIVE
                                            : direct::Process(archive, operation, named != 0 ? &destination : nullptr);
      if (!Answer(fd, result)) return 2;
    } else {
      return 2;
    }
  }
  if (archive != nullptr) direct::Close(archive);
  return 0;
}

}  // namespace unrar
