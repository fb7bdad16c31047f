// The drive list on Linux: the mount table in place of the shell's My
// Computer folder, volume labels from the links udev keeps by label.
#include "XEL_Drives.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "win_text.h"

namespace {

namespace fs = std::filesystem;

// File systems of the kernel and of memory: nothing a user opens books from.
bool IsPseudoFileSystem(const std::string& type) {
  static const std::set<std::string> kPseudo = {
      "proc",    "sysfs",     "tmpfs",           "devtmpfs",    "devpts",   "cgroup",     "cgroup2",
      "mqueue",  "debugfs",   "tracefs",         "securityfs",  "pstore",   "bpf",        "configfs",
      "fusectl", "hugetlbfs", "autofs",          "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",
      "ramfs",   "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "squashfs"};
  return kPseudo.count(type) != 0;
}

// The mount table writes space, tab, line feed and backslash as "\040",
// "\011", "\012" and "\134".
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// udev writes unsafe units of a label as "\xHH".
std::string UnescapeLabel(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(name[i + 2]) &&
        std::isxdigit(name[i + 3])) {
      out += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

// Device (resolved) -> label.
std::map<std::string, std::string> ReadLabels(const std::string& folder) {
  std::map<std::string, std::string> labels;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path device =
        fs::weakly_canonical(fs::absolute(it->path().parent_path() / fs::read_symlink(it->path(), ec)), ec);
    if (ec) {
      ec.clear();
      continue;
    }
    labels[device.string()] = UnescapeLabel(it->path().filename().string());
  }
  return labels;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string LastPart(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed == "/") return trimmed;
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

void XELShellDrives::Fill() {
  Clear();
  // Places are told apart by the text the list shows: mount points whose
  // names differ only in bytes that are no UTF-8 convert to the same text.
  std::set<std::u16string> listed;
  std::map<std::string, std::string> labels = ReadLabels(labelFolder);
  auto add = [&](const std::string& where, const std::string& label) {
    if (where.empty() || where[0] != '/') return;
    std::u16string path = win::Utf8ToUtf16(WithSlash(where));
    if (!listed.insert(path).second) return;
    auto item = std::make_unique<XELShellDrivesItem>();
    item->path = XELWideString(path);
    item->displayName = XELWideString(win::Utf8ToUtf16(label.empty() ? LastPart(WithSlash(where)) : label));
    Append(std::move(item));
  };
  struct Mount {
    std::string device, point, type;
  };
  std::vector<Mount> mounts;
  std::ifstream table(mountTablePath);
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    Mount m;
    if (fields >> m.device >> m.point >> m.type) mounts.push_back({Unescape(m.device), Unescape(m.point), m.type});
  }
  auto labelOf = [&](const std::string& point) {
    for (const Mount& m : mounts) {
      if (m.point != point) continue;
      std::error_code ec;
      fs::path device = fs::weakly_canonical(m.device, ec);
      auto found = labels.find(ec ? m.device : device.string());
      if (found != labels.end()) return found->second;
    }
    return std::string();
  };

  add("/", labelOf("/"));
  const char* home = std::getenv("HOME");
  std::string homePath = !homeFolder.empty() ? homeFolder : home != nullptr ? std::string(home) : std::string();
  if (!homePath.empty()) add(homePath, {});
  for (const Mount& m : mounts)
    if (!IsPseudoFileSystem(m.type)) add(m.point, labelOf(m.point));
}
