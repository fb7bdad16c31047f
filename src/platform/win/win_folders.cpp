/*
 * Finds the folders the program uses through /proc and the environment, and makes and removes
 * folder trees. DefaultDataFolder joins the two lookups: the executable's folder wins if files can
 * be created in it, otherwise the per-user one is returned, which may not exist yet and needs
 * CreateFolderTree. TempFolder hands its folder to RemoveTree, and its path_ is empty whenever it
 * owns none.
 */
#include "win_folders.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace win {

std::string ProgramFolder() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating null, so the length it returned bounds the string.
  std::string path(buf.data(), static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/app" the slash is at index 0 and substr(0, 0) would be empty, so the root is named
  // outright.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/velloquintarium";
}

bool IsWritableFolder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Creating a file in a folder takes search permission as well as write permission.
  return access(path.c_str(), W_OK | X_OK) == 0;
}

std::string DefaultDataFolder() {
  std::string program = ProgramFolder();
  if (IsWritableFolder(program)) return program;
  return UserDataFolder();
}

bool CreateFolderTree(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t pos = 0;
  // For "/a/b" the prefixes are "", which is skipped, then "/a" and "/a/b"; pos then becomes 5,
  // past the size of 4, and the loop ends.
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    pos = next + 1;
  }
  struct stat st;
  // EEXIST above also covers a plain file of that name, so the end result is checked here.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  // A non-zero return would stop the nftw walk; an entry that has already gone counts as removed.
  return ::remove(path) == 0 || errno == ENOENT ? 0 : -1;
}
}  // namespace

bool RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // FTW_DEPTH: content before its folder; FTW_PHYS: never follow links.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  // The walk's own result is not used: what counts is whether the path is still there.
  return lstat(path.c_str(), &st) != 0;
}

TempFolder::TempFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  std::string pattern = base + "/" + prefix + "-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) {  // mkdtemp makes the folder with mode 0700
    path_ = buf.data();
  }
}

TempFolder::~TempFolder() {
  Remove();
}

void TempFolder::Remove() {
  if (!path_.empty()) {
    RemoveTree(path_);
    path_.clear();
  }
}

}  // namespace win
