// Book containers from arbitrary bytes: opening them and reading every
// stream must give data or an XELContainerError, never a crash, a read out
// of bounds or an allocation the file merely claims. The first byte picks
// what is tried on the rest:
//   0  the raw directory parser and the layout check alone;
//   1  a whole container without digests (so that mutations reach the
//      directory and cluster decoders instead of stopping at a digest);
//   2  a whole book with the real book keys (secured directory and streams).
// Seeds in corpus/container/ are written by the test
// ContainerEngine.FuzzSeedsOpen (set XEL_FUZZ_CORPUS_OUT to a folder).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "XELKeys.h"
#include "XEL_Compress.h"

namespace {

void ReadEverything(XELContainer& c, XELContainerSecurity* security) {
  std::vector<std::uint8_t> buffer;
  for (XELContainerFile* f : c.Files()) {
    XELContainerOpenedFile* o = c.OpenFile(f->Name(), f->Folder(), f->Secured() ? security : nullptr);
    std::uint64_t size = f->Size();
    // Read in steps, some through the window and some around it.
    for (std::uint64_t pos = 0; pos < size && pos < (8u << 20);) {
      std::uint32_t step = pos % 3 == 0 ? 700 : 5;
      std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(step, size - pos));
      buffer.resize(n);
      o->Read(buffer.data(), static_cast<std::int32_t>(n), static_cast<std::int64_t>(pos));
      pos += n;
    }
    c.CloseFile(o);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t mode = data[0] % 3;
  const std::uint8_t* body = data + 1;
  const std::size_t length = size - 1;
  if (mode == 0) {
    try {
      auto d = XELContainerFormat::ParseDirectory(body, static_cast<std::uint32_t>(length));
      XELContainerFormat::CheckLayout(d, 16, length);
      auto again = XELContainerFormat::BuildDirectory(d);
      (void)again;
    } catch (const XELContainerError&) {
    }
    return 0;
  }
  // Live users of both pair tables, so that each run shares them instead of
  // building them again.
  static const XELCrypt digestTable = XELKeys::Crypt(XELKeyId::ContainerDigest);
  static const XELCrypt bookTable = [] {
    XELCrypt t;
    t.SetSeedArray(XELKeys::BookKeyTable());
    return t;
  }();
  (void)digestTable;
  (void)bookTable;
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/fuzz_container_" + std::to_string(getpid()) + ".qlb";
  win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  if (h == win::INVALID_HANDLE_VALUE) return 0;
  win::Files().Write(h, body, static_cast<std::int64_t>(length));
  win::Files().Close(h);
  h = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  XELContainer c;
  XELContainerSecurity* security = nullptr;
  std::uint32_t digest = 0;
  if (mode == 2) {
    security = c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
    digest = 8;
  }
  try {
    c.Open(h, u"", 1u << 20, security, digest, XELKeys::Seed(XELKeyId::ContainerDigest), /*readOnly*/ true);
    ReadEverything(c, security);
  } catch (const XELContainerError&) {
  }
  try {
    c.Close();
  } catch (const XELContainerError&) {
  }
  return 0;
}
