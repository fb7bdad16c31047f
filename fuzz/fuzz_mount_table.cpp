// The drive list's reading of the mount table: any bytes give a list whose
// places are absolute paths ending in "/", each listed once.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "XEL_Drives.h"

namespace {

// A table file of this process, removed at exit.
struct TableFile {
  std::string path = "/tmp/fuzz_mount_table." + std::to_string(getpid());
  ~TableFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TableFile file;
  const std::string& table = file.path;
  if (std::FILE* f = std::fopen(table.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  XELShellDrives drives;
  drives.mountTablePath = table;
  drives.labelFolder = table + ".no-labels";
  drives.homeFolder = "/home/fuzz";
  drives.Fill();
  std::set<std::u16string> seen;
  for (XELShellDrivesItem* d = drives.first; d != nullptr; d = d->next) {
    std::u16string path(d->path.View());
    if (path.empty() || path.front() != u'/' || path.back() != u'/' || !seen.insert(path).second) std::abort();
  }
  return 0;
}
