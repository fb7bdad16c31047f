// WAV files come back from engines and from users' folders: any file must be
// refused or read within its own bytes. The input is the whole file; an
// accepted header's frames are read back in pieces.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win_file.h"
#include "speech/XELWav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An in-memory file, reached by path like any WAV file.
  static const int fd = memfd_create("fuzz.wav", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  XELWav wav;
  wav.Handle = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  if (wav.Handle == win::INVALID_HANDLE_VALUE || wav.ReadHeader() != 0) return 0;
  // What was accepted lies inside the file.
  if (wav.DataOffset + std::uint64_t{wav.FrameCount} * static_cast<std::uint32_t>(wav.BlockAlign) > size) {
    __builtin_trap();
  }
  if (wav.BlockAlign != (wav.Stereo ? 2 : 1) * (wav.Bits16 ? 2 : 1)) __builtin_trap();
  constexpr std::uint32_t kPiece = 1024;
  std::vector<std::int16_t> buffer(kPiece * 4);
  for (std::uint32_t first = 0; first < wav.FrameCount; first += kPiece) {
    const std::uint32_t n = std::min(kPiece, wav.FrameCount - first);
    if (wav.ReadFrames(buffer.data(), first, n) != 0) __builtin_trap();
  }
  // Far past the file's end a read fails.
  if (wav.ReadFrames(buffer.data(), static_cast<std::uint32_t>(size), 1) == 0) __builtin_trap();
  return 0;
}
