// The archive-handle interface of the RAR library, on libarchive.
//
// An archive is opened as a handle, its headers are read one at a time, and
// each entry is skipped or extracted into a named file. Names come as UTF-16.
// Volumes of a set ("name.part1.rar", "name.part2.rar", ... or "name.rar",
// "name.r00", ...) are found beside the first one, whatever the letter case
// of their names, and read as one archive; when the set goes on and the next
// volume is not there, the callback is asked for it (UCM_CHANGEVOLUME,
// RAR_VOL_ASK), and a refusal ends the walk with ERAR_EOPEN. libarchive
// decrypts no RAR data, so an encrypted entry gives ERAR_MISSING_PASSWORD
// without asking for a password that could not be used.
//
// libarchive runs in a child process of our own (velloquintarium-unrar,
// started with an argument list, never through a shell) under a memory
// limit: a damaged archive can make it allocate or loop without end. Each
// call has a time budget (a base plus a share per byte of the entry's
// unpacked size); a call over its budget, one the stop check ends (Cancel)
// or one whose child died at its limit gives ERAR_READ_STOPPED, the child is
// ended, any partial output removed, and the next header read starts a new
// child that goes on after the stopped entry.
#pragma once
#include <cstdint>
#include <functional>

namespace unrar {

enum : int {
  ERAR_SUCCESS = 0,
  ERAR_END_ARCHIVE = 10,
  ERAR_NO_MEMORY = 11,
  ERAR_BAD_DATA = 12,
  ERAR_BAD_ARCHIVE = 13,
  ERAR_UNKNOWN_FORMAT = 14,
  ERAR_EOPEN = 15,
  ERAR_ECREATE = 16,
  ERAR_ECLOSE = 17,
  ERAR_EREAD = 18,
  ERAR_EWRITE = 19,
  ERAR_SMALL_BUF = 20,
  ERAR_UNKNOWN = 21,
  ERAR_MISSING_PASSWORD = 22,
  // Our own: the child's read was stopped (time budget, memory limit,
  // Cancel, or the child could not be started).
  ERAR_READ_STOPPED = 40,
};
enum : unsigned { RAR_OM_LIST = 0, RAR_OM_EXTRACT = 1 };
enum : int { RAR_SKIP = 0, RAR_TEST = 1, RAR_EXTRACT = 2 };
enum : unsigned { UCM_CHANGEVOLUME = 0, UCM_PROCESSDATA = 1, UCM_NEEDPASSWORD = 2 };
enum : std::intptr_t { RAR_VOL_ASK = 0, RAR_VOL_NOTIFY = 1 };
// Header flags: an encrypted entry, and the value of a directory under 0xE0.
constexpr unsigned RHDF_ENCRYPTED = 0x04;
constexpr unsigned RHDF_DIRECTORY = 0xE0;
// The size of the volume-name buffer handed to UCM_CHANGEVOLUME, NUL included.
constexpr int kVolumeNameSize = 1024;
constexpr int kFileNameSize = 1024;

using UNRARCALLBACK = int (*)(unsigned message, std::intptr_t userData, std::intptr_t p1, std::intptr_t p2);

struct RAROpenArchiveDataEx {
  const char* ArcName = nullptr;       // 8-bit path, used when ArcNameW is null
  const char16_t* ArcNameW = nullptr;  // UTF-16 path
  unsigned OpenMode = RAR_OM_LIST;
  unsigned OpenResult = 0;
  char* CmtBuf = nullptr;
  unsigned CmtBufSize = 0;
  unsigned CmtSize = 0;
  unsigned CmtState = 0;
  unsigned Flags = 0;
  UNRARCALLBACK Callback = nullptr;
  std::intptr_t UserData = 0;
};

struct RARHeaderDataEx {
  char16_t FileNameW[kFileNameSize];  // not NUL-terminated when the name fills it
  unsigned Flags;
  unsigned UnpSize;
  unsigned UnpSizeHigh;
};

struct RARArchive;

// Null on failure, with the reason in data.OpenResult.
RARArchive* RAROpenArchiveEx(RAROpenArchiveDataEx* data);
int RARCloseArchive(RARArchive* archive);
void RARSetCallback(RARArchive* archive, UNRARCALLBACK callback, std::intptr_t userData);
// ERAR_SUCCESS with the next entry's header, ERAR_END_ARCHIVE at the end, or
// ERAR_BAD_ARCHIVE when a header cannot be read.
int RARReadHeaderEx(RARArchive* archive, RARHeaderDataEx* header);
// Skips or extracts the entry of the last header. A destination name is a
// whole path; destPath is not used (extraction goes into named files only).
int RARProcessFile(RARArchive* archive, int operation, const char* destPath, const char* destName);
int RARProcessFileW(RARArchive* archive, int operation, const char16_t* destPath, const char16_t* destName);

// Called about twenty times a second while the child works; true stops the
// call in progress (the user's Cancel). Unset, only the budget stops it.
void RARSetStopCheck(RARArchive* archive, std::function<bool()> stop);

// The child's limits, for archives opened after the change.
struct RARChildLimits {
  std::uint64_t memoryBytes = std::uint64_t{192} << 20;  // address space of the child
  double baseSeconds = 5;                                // every call
  double bytesPerSecond = 2 << 20;                       // and a share of the entry's size
};
RARChildLimits RARGetChildLimits();
void RARSetChildLimits(const RARChildLimits& limits);

// The child's side: serves the calls of one parent on the socket `fd`
// until it closes. Returns the child's exit code.
int RARServe(int fd, std::uint64_t memoryBytes);

}  // namespace unrar
