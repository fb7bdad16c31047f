// Old-format books from arbitrary bytes: the header checks, the tables, the
// option record and the text pass must give a result or a clean refusal,
// never a crash, a read out of bounds, an endless pass or an allocation the
// header merely claims. The first byte picks the way in:
//   even  digests skipped (so that mutations reach the tables, the option
//         record and the text pass), the option record read in the compact form;
//   odd   the same, with the option record read in the legacy form; and the
//         whole check with the real digests.
// Seeds in corpus/oldbook/ are written by the test
// OldBookConvert.FuzzSeeds (set XEL_FUZZ_CORPUS_OUT to a folder).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "XEL_Files.h"
#include "XEL_OldBook.h"

namespace {

class CountingSink final : public XELOldBookTextSink {
 public:
  void Text(const char16_t* units, std::int32_t count) override {
    for (std::int32_t i = 0; i < count; ++i) sum += units[i];
  }
  void Spaces(std::int32_t count) override { sum += static_cast<std::uint64_t>(count); }
  void ParagraphEnd() override { ++sum; }
  void LineEnd(std::int32_t line, bool paragraphEnds) override {
    sum += static_cast<std::uint64_t>(line) + paragraphEnds;
  }
  std::uint64_t sum = 0;
};

bool Read(const std::string& path, bool checkDigests, bool legacy) {
  win::FileHandle h = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  if (h == win::INVALID_HANDLE_VALUE) return false;
  XELFile file;
  XELOldBook book;
  book.legacy = legacy;
  try {
    file.Open(h, 12, 4);
    if (!XELReadOldBook(file, book, checkDigests)) return false;
    CountingSink sink;
    XELOldBookReadText(file, book, sink);
  } catch (const XELOptError&) {
  } catch (const XELFileError&) {
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz_oldbook_" +
                                  std::to_string(getpid()) + ".book";
  win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  if (h == win::INVALID_HANDLE_VALUE) return 0;
  win::Files().Write(h, data + 1, static_cast<std::int64_t>(size - 1));
  win::Files().Close(h);
  const bool legacy = (data[0] & 1) != 0;
  Read(path, false, legacy);
  if (legacy) Read(path, true, false);
  return 0;
}
