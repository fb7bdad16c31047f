#include "win_find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "win_text.h"

namespace win {

namespace {

// Mask units after the translation of the wildcards, as the Windows file
// systems match them: a "*" before a dot stops before the last dot of the
// name, a "?" before a dot or at the end may match nothing, and a dot
// before a wildcard or at the end may match the end of the name.
constexpr char16_t kStar = 0xF000;     // any run
constexpr char16_t kDosStar = 0xF001;  // any run that does not take the name's last dot
constexpr char16_t kDosQm = 0xF002;    // one character, or nothing at a dot or the end
constexpr char16_t kDosDot = 0xF003;   // a dot, or nothing at the end

std::u16string Translate(std::u16string_view mask) {
  if (mask == u"*.*") return std::u16string(1, kStar);
  std::u16string out;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    char16_t c = mask[i];
    char16_t next = i + 1 < mask.size() ? mask[i + 1] : 0;
    if (c == u'*') {
      out += next == u'.' ? kDosStar : kStar;
    } else if (c == u'?') {
      out += kDosQm;
    } else if (c == u'.' && (next == 0 || next == u'?' || next == u'*')) {
      out += kDosDot;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool MatchesMask(std::u16string_view name, std::u16string_view mask, CharFold fold) {
  if (mask.empty()) return false;
  const std::u16string m = Translate(mask);
  const std::size_t n = name.size();
  const std::size_t lastDot = name.rfind(u'.');
  // reach[j]: the mask read so far can end with the first j units of the name.
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (char16_t pc : m) {
    std::fill(next.begin(), next.end(), 0);
    if (pc == kStar || pc == kDosStar) {
      // One pass: a run may start at any reachable position; the DOS star
      // may not take the name's last dot.
      bool active = false;
      for (std::size_t k = 0; k <= n; ++k) {
        active = active || reach[k];
        next[k] = active;
        if (pc == kDosStar && k == lastDot) active = false;
      }
      reach.swap(next);
      continue;
    }
    for (std::size_t j = 0; j <= n; ++j) {
      if (!reach[j]) continue;
      switch (pc) {
        case kDosQm:
          if (j < n && name[j] != u'.') next[j + 1] = 1;
          if (j == n || name[j] == u'.') next[j] = 1;
          break;
        case kDosDot:
          if (j < n && name[j] == u'.') next[j + 1] = 1;
          if (j == n) next[j] = 1;
          break;
        default:
          if (j < n && fold(name[j]) == fold(pc)) next[j + 1] = 1;
          break;
      }
    }
    reach.swap(next);
  }
  return reach[n] != 0;
}

bool DirectorySearch::First(const std::string& folder, std::u16string_view mask, CharFold fold) {
  Close();
  folder_ = folder.empty() ? std::string(".") : folder;
  DIR* dir = opendir(folder_.c_str());
  if (!dir) return false;
  struct Named {
    std::u16string folded;
    std::string raw;
  };
  std::vector<Named> found;
  errno = 0;
  while (struct dirent* e = readdir(dir)) {
    std::string raw = e->d_name;
    std::u16string wide = Utf8ToUtf16(raw);
    if (!MatchesMask(wide, mask, fold)) continue;
    std::u16string folded = wide;
    for (auto& c : folded) c = fold(c);
    found.push_back({std::move(folded), std::move(raw)});
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const Named& a, const Named& b) { return a.folded != b.folded ? a.folded < b.folded : a.raw < b.raw; });
  names_.clear();
  for (auto& f : found) names_.push_back(std::move(f.raw));
  next_ = 0;
  open_ = true;
  if (!Take()) {
    Close();
    errno = ENOENT;
    return false;
  }
  return true;
}

bool DirectorySearch::Next() {
  return open_ && Take();
}

bool DirectorySearch::Take() {
  while (next_ < names_.size()) {
    const std::string& raw = names_[next_++];
    std::string path = folder_ == "/" ? "/" + raw : folder_ + "/" + raw;
    FileStatus st;
    // Gone since the listing: skip it.
    if (!Files().Stat(path, &st, true)) continue;
    data_.attributes = st.attributes;
    data_.creationTime = st.creationTime;
    data_.lastAccessTime = st.lastAccessTime;
    data_.lastWriteTime = st.lastWriteTime;
    data_.size = st.size;
    data_.name = Utf8ToUtf16(raw);
    return true;
  }
  return false;
}

void DirectorySearch::Close() {
  open_ = false;
  names_.clear();
  next_ = 0;
}

}  // namespace win
