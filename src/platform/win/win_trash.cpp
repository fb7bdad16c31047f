/*
 * Moves an item into a trash folder by renaming it, after writing a record of where it came from.
 * The path is first made absolute, then the device number decides between the trash beside the
 * user's data folder and one at the top of the item's own file system. A shared routine then
 * reserves a name, writes the record and renames. The record has to be complete before the item
 * moves, so that its old place is known.
 */
#include "win_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "win_file.h"
#include "win_folders.h"

namespace win {

namespace {

std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The absolute path without resolving the item itself (it may be a link).
std::string AbsolutePath(const std::string& path) {
  // Only the parent goes through realpath, so the parent has to exist. Trailing slashes are
  // dropped first, or the name after the last slash would be empty.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  char buf[PATH_MAX];
  if (!realpath(ParentOf(p).c_str(), buf)) return {};
  std::string parent = buf;
  return parent == "/" ? "/" + NameOf(p) : parent + "/" + NameOf(p);
}

std::string PercentEncoded(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0..15 as a table index. Bytes are encoded one by one: a
  // blank becomes %20, a UTF-8 é becomes %C3%A9.
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool EnsureFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st;
  // errno is tested before lstat can overwrite it. lstat does not follow links, so a link standing
  // in the folder's place is refused.
  return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The mount point holding the path: the highest parent on the same device.
std::string TopFolder(const std::string& absolute, dev_t device) {
  std::string top = ParentOf(absolute);
  // Climbs while the parent is still on the item's device; a parent that cannot be read ends the
  // climb as well.
  for (;;) {
    if (top == "/") return top;
    std::string up = ParentOf(top);
    struct stat st;
    if (stat(up.c_str(), &st) != 0 || st.st_dev != device) return top;
    top = up;
  }
}

bool MoveInto(const std::string& trash, const std::string& absolute, const std::string& recordedPath) {
  if (!EnsureFolder(trash) || !EnsureFolder(trash + "/files") || !EnsureFolder(trash + "/info")) return false;
  std::string base = NameOf(absolute);
  // Taken names get a suffix: a.txt, then a.txt.2, a.txt.3 and so on up to .9999.
  for (int n = 1; n < 10000; ++n) {
    std::string name = n == 1 ? base : base + "." + std::to_string(n);
    std::string info = trash + "/info/" + name + ".trashinfo";
    // The record is made first and exclusively: it reserves the name.
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    char date[32];
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = "[Trash Info]\nPath=" + PercentEncoded(recordedPath) + "\nDeletionDate=" + date + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands on the left of && so that it also runs after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok && Files().Rename(absolute, trash + "/files/" + name, false)) return true;
    if (errno == EEXIST) {
      ::unlink(info.c_str());
      continue;
    }
    ::unlink(info.c_str());
    return false;
  }
  return false;
}

}  // namespace

std::string HomeTrashFolder() {
  return ParentOf(UserDataFolder()) + "/Trash";
}

bool MoveToTrash(const std::string& path) {
  if (path.empty()) return false;
  std::string absolute = AbsolutePath(path);
  struct stat item;
  if (absolute.empty() || lstat(absolute.c_str(), &item) != 0) return false;
  std::string home = HomeTrashFolder();
  std::string dataHome = ParentOf(home);
  CreateFolderTree(dataHome);
  struct stat homeSt;
  // A rename cannot cross file systems, so the device numbers have to match. The item was read
  // with lstat, so a link counts by where it lies itself, not by its target.
  if (stat(dataHome.c_str(), &homeSt) == 0 && homeSt.st_dev == item.st_dev) {
    return MoveInto(home, absolute, absolute);
  }
  std::string top = TopFolder(absolute, item.st_dev);
  // For /media/usb/a/b.txt with the mount point /media/usb, user 1000 gets /media/usb/.Trash-1000
  // and the record holds a/b.txt. The root is handled apart because it already ends in a slash.
  std::string trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(getuid());
  std::string relative = absolute.substr(top == "/" ? 1 : top.size() + 1);
  return MoveInto(trash, absolute, relative);
}

}  // namespace win
