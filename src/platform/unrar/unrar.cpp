#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "unrar_direct.h"
#include "win_codepage.h"
#include "win_late_library.h"
#include "win_text.h"

namespace unrar::direct {

namespace {

// libarchive, loaded by the first archive opened: linked at build time it
// brought four libraries (itself, nettle, acl and libxml2) into every start
// of the program, for the rare RAR book.
struct ArchiveApi {
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_read_support_format_rar) read_support_format_rar = nullptr;
  decltype(&archive_read_support_format_rar5) read_support_format_rar5 = nullptr;
  decltype(&archive_read_set_read_callback) read_set_read_callback = nullptr;
  decltype(&archive_read_set_skip_callback) read_set_skip_callback = nullptr;
  decltype(&archive_read_set_callback_data) read_set_callback_data = nullptr;
  decltype(&archive_read_open1) read_open1 = nullptr;
  decltype(&archive_read_next_header) read_next_header = nullptr;
  decltype(&archive_read_data) read_data = nullptr;
  decltype(&archive_read_data_skip) read_data_skip = nullptr;
  decltype(&archive_set_error) set_error = nullptr;
  decltype(&archive_errno) error_number = nullptr;
  decltype(&archive_entry_pathname_w) entry_pathname_w = nullptr;
  decltype(&archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
  decltype(&archive_entry_pathname) entry_pathname = nullptr;
  decltype(&archive_entry_is_encrypted) entry_is_encrypted = nullptr;
  decltype(&archive_entry_filetype) entry_filetype = nullptr;
  decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
  decltype(&archive_entry_size) entry_size = nullptr;
  bool loaded = false;
};

const ArchiveApi& Api() {
  static const ArchiveApi api = [] {
    ArchiveApi a;
    a.loaded = win::LoadLateApi(
        "libarchive.so.13", nullptr, win::LateEntry{"archive_read_new", &a.read_new},
        win::LateEntry{"archive_read_free", &a.read_free},
        win::LateEntry{"archive_read_support_format_rar", &a.read_support_format_rar},
        win::LateEntry{"archive_read_support_format_rar5", &a.read_support_format_rar5},
        win::LateEntry{"archive_read_set_read_callback", &a.read_set_read_callback},
        win::LateEntry{"archive_read_set_skip_callback", &a.read_set_skip_callback},
        win::LateEntry{"archive_read_set_callback_data", &a.read_set_callback_data},
        win::LateEntry{"archive_read_open1", &a.read_open1},
        win::LateEntry{"archive_read_next_header", &a.read_next_header},
        win::LateEntry{"archive_read_data", &a.read_data}, win::LateEntry{"archive_read_data_skip", &a.read_data_skip},
        win::LateEntry{"archive_set_error", &a.set_error}, win::LateEntry{"archive_errno", &a.error_number},
        win::LateEntry{"archive_entry_pathname_w", &a.entry_pathname_w},
        win::LateEntry{"archive_entry_pathname_utf8", &a.entry_pathname_utf8},
        win::LateEntry{"archive_entry_pathname", &a.entry_pathname},
        win::LateEntry{"archive_entry_is_encrypted", &a.entry_is_encrypted},
        win::LateEntry{"archive_entry_filetype", &a.entry_filetype},
        win::LateEntry{"archive_entry_hardlink", &a.entry_hardlink},
        win::LateEntry{"archive_entry_size_is_set", &a.entry_size_is_set},
        win::LateEntry{"archive_entry_size", &a.entry_size});
    return a;
  }();
  return api;
}

}  // namespace

struct Archive {
  ~Archive() {
    if (fd >= 0) close(fd);
  }
  archive* reader = nullptr;
  archive_entry* entry = nullptr;  // owned by the reader
  bool encrypted = false;
  bool regular = true;  // a plain file: links and devices are never written
  bool consumed = true;
  UNRARCALLBACK callback = nullptr;
  std::intptr_t userData = 0;
  // The volumes are read as one stream, the next one opened when the
  // current one ends and the set goes on.
  std::string first;    // the volume the archive was opened with
  std::string current;  // the volume being read
  int number = 0;       // its place in the set, 0 for the first
  int fd = -1;
  bool missingVolume = false;  // a volume the set needs was not given
  bool lastVolume = false;     // the set ended with the current volume
  std::unique_ptr<char[]> buffer{new char[1 << 16]};
};

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::u8path(path), error);
}

bool EndsWithNoCase(const std::string& text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

// The name the volume after number `number` of the set that starts with
// `first` has: "name.partN.rar" counts N on in the same width; "name.rar"
// goes on with "name.r00", "name.r01", ... The letter case of the first
// name is kept; empty when the name belongs to no set.
std::string NextVolumeName(const std::string& first, int number) {
  if (!EndsWithNoCase(first, ".rar")) return {};
  const std::string stem = first.substr(0, first.size() - 4);
  const bool upper = first[first.size() - 3] == 'R';
  std::size_t part = stem.size();
  while (part > 0 && std::isdigit(static_cast<unsigned char>(stem[part - 1])) != 0) --part;
  const std::size_t digits = stem.size() - part;
  if (digits > 0 && digits < 9 && EndsWithNoCase(stem.substr(0, part), ".part")) {
    std::string n = std::to_string(std::stol(stem.substr(part)) + number + 1);
    if (n.size() < digits) n.insert(0, digits - n.size(), '0');
    return stem.substr(0, part) + n + first.substr(first.size() - 4);
  }
  if (number >= 100) return {};
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, upper ? "R%02d" : "r%02d", number);
  return stem + "." + suffix;
}

// The file at `path`, or the one beside it whose name differs from it only
// in the letter case of ASCII letters (names from other systems come in
// either case: "BOOK.PART2.RAR"); empty when neither is there.
std::string FindVolume(const std::string& path) {
  if (Exists(path)) return path;
  const fs::path wanted = fs::u8path(path);
  const std::string name = wanted.filename().string();
  std::error_code error;
  std::vector<std::string> matches;
  const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string candidate = it->path().filename().string();
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same =
          std::tolower(static_cast<unsigned char>(candidate[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same && it->is_regular_file(error)) matches.push_back(it->path().string());
  }
  if (matches.empty()) return {};
  // Deterministic when several spellings stand side by side.
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

// Reads a RAR 5 variable-length number at `at`; false past the end.
bool ReadVint(const std::vector<std::uint8_t>& data, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64 && at < data.size(); shift += 7) {
    const std::uint8_t b = data[at++];
    value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

bool ReadAt(int fd, std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& out) {
  out.resize(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the volume says that another one follows: its end-of-archive
// block (or, without one, its last file header) marks the set as going on.
// False when the headers cannot be walked (encrypted headers, damage): the
// set then ends without a question.
bool GoesOn(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::vector<std::uint8_t> head;
  if (!ReadAt(fd, 0, 8, head) || std::memcmp(head.data(), "Rar!\x1a\x07", 6) != 0) return false;
  bool splitAfter = false;
  if (head[6] == 0) {  // RAR 4: 7-byte blocks with an optional added size
    std::uint64_t at = 7;
    for (int blocks = 0; blocks < (1 << 20) && at + 7 <= size; ++blocks) {
      std::vector<std::uint8_t> block;
      if (!ReadAt(fd, at, 11, block) && !ReadAt(fd, at, 7, block)) return false;
      const unsigned type = block[2];
      const unsigned flags = block[3] | (block[4] << 8);
      const std::uint64_t headSize = block[5] | (block[6] << 8);
      if (headSize < 7) return false;
      std::uint64_t added = 0;
      if (type == 0x74 || (flags & 0x8000) != 0) {
        if (block.size() < 11) return false;
        added = block[7] | (block[8] << 8) | (block[9] << 16) | (static_cast<std::uint64_t>(block[10]) << 24);
      }
      if (type == 0x73 && ((flags & 0x0001) == 0 || (flags & 0x0080) != 0)) return false;  // no volume; hidden headers
      if (type == 0x74) splitAfter = (flags & 0x0002) != 0;
      if (type == 0x7B) return (flags & 0x0001) != 0;
      at += headSize + added;
    }
    return splitAfter;
  }
  if (head[6] != 1 || head[7] != 0) return false;
  std::uint64_t at = 8;  // RAR 5: CRC32, header size, header, data
  for (int blocks = 0; blocks < (1 << 20) && at + 5 < size; ++blocks) {
    std::vector<std::uint8_t> block;
    if (!ReadAt(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(size - at, 64)), block)) return false;
    std::size_t pos = 4;
    std::uint64_t headerSize = 0, type = 0, flags = 0, extra = 0, dataSize = 0;
    if (!ReadVint(block, pos, headerSize)) return false;
    const std::uint64_t bodyStart = at + pos;
    if (headerSize == 0 || headerSize > (2u << 20)) return false;
    if (!ReadVint(block, pos, type) || !ReadVint(block, pos, flags)) return false;
    if ((flags & 0x01) != 0 && !ReadVint(block, pos, extra)) return false;
    if ((flags & 0x02) != 0 && !ReadVint(block, pos, dataSize)) return false;
    std::uint64_t own = 0;
    if (type == 1 || type == 5) {
      if (!ReadVint(block, pos, own)) return false;
      if (type == 1 && (own & 0x0001) == 0) return false;  // not a volume
      if (type == 5) return (own & 0x0001) != 0;
    }
    if (type == 4) return false;  // encrypted headers
    if (type == 2) splitAfter = (flags & 0x10) != 0;
    at = bodyStart + headerSize + dataSize;
  }
  return splitAfter;
}

// Bytes in the ANSI code page for the question about a volume, and back.
std::string ToAnsi(const std::string& utf8) {
  const std::u16string wide = win::Utf8ToUtf16(utf8);
  std::string out(wide.size() * 2 + 1, '\0');
  const int n = win::WideCharToMultiByte(0, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(),
                                         static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string FromAnsi(const char* ansi) {
  const int length = static_cast<int>(std::strlen(ansi));
  std::u16string wide(static_cast<std::size_t>(length) + 1, u'\0');
  const int n = win::MultiByteToWideChar(0, 0, ansi, length, wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return win::Utf16ToUtf8(wide);
}

// Opens the volume after the current one: found beside it whatever the
// letter case of its name, or asked for through the callback when the set
// goes on and it is not there. False when the set ends here or the
// question was refused.
bool OpenNextVolume(Archive* a) {
  if (a->missingVolume || a->lastVolume) return false;
  a->lastVolume = true;  // until the next one is open
  const std::string expected = NextVolumeName(a->first, a->number);
  if (expected.empty()) return false;
  std::string found = FindVolume(expected);
  if (found.empty()) {
    if (!GoesOn(a->current)) return false;
    // Asked again while the answer names no file; a caller that keeps
    // answering with a name that is not there still ends.
    for (int asks = 0; asks < 64 && found.empty(); ++asks) {
      char name[kVolumeNameSize] = {};
      const std::string ansi = ToAnsi(expected);
      std::memcpy(name, ansi.data(), std::min<std::size_t>(ansi.size(), kVolumeNameSize - 1));
      if (a->callback == nullptr ||
          a->callback(UCM_CHANGEVOLUME, a->userData, reinterpret_cast<std::intptr_t>(name), RAR_VOL_ASK) != 1)
        break;
      name[kVolumeNameSize - 1] = 0;
      found = FindVolume(FromAnsi(name));
    }
    if (found.empty()) {
      a->missingVolume = true;
      return false;
    }
  }
  const int fd = open(found.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    a->missingVolume = true;
    return false;
  }
  close(a->fd);
  a->fd = fd;
  a->current = found;
  ++a->number;
  a->lastVolume = false;
  if (a->callback != nullptr) {
    char name[kVolumeNameSize] = {};
    const std::string ansi = ToAnsi(found);
    std::memcpy(name, ansi.data(), std::min<std::size_t>(ansi.size(), kVolumeNameSize - 1));
    a->callback(UCM_CHANGEVOLUME, a->userData, reinterpret_cast<std::intptr_t>(name), RAR_VOL_NOTIFY);
  }
  return true;
}

la_ssize_t ReadVolumes(archive* reader, void* data, const void** buffer) {
  auto* a = static_cast<Archive*>(data);
  *buffer = a->buffer.get();
  for (;;) {
    if (a->fd < 0) return 0;
    const ssize_t n = read(a->fd, a->buffer.get(), 1 << 16);
    if (n > 0) return n;
    if (n < 0) {
      if (errno == EINTR) continue;
      Api().set_error(reader, errno, "Read error");
      return -1;
    }
    if (!OpenNextVolume(a)) return 0;
  }
}

// Skips within the current volume; libarchive reads on for the rest.
la_int64_t SkipVolumes(archive*, void* data, la_int64_t request) {
  auto* a = static_cast<Archive*>(data);
  if (a->fd < 0 || request <= 0) return 0;
  struct stat info {};
  const off_t at = lseek(a->fd, 0, SEEK_CUR);
  if (at < 0 || fstat(a->fd, &info) != 0 || info.st_size <= at) return 0;
  const la_int64_t step = std::min<la_int64_t>(request, info.st_size - at);
  return lseek(a->fd, step, SEEK_CUR) < 0 ? 0 : step;
}

// libarchive turns names into wide characters through the current locale;
// inside the layer that is always UTF-8, whatever the program's locale, so
// every name comes through whole.
class Utf8Locale {
 public:
  Utf8Locale() {
    static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) previous_ = uselocale(utf8);
  }
  ~Utf8Locale() {
    if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

// Finishes an entry that was read but not processed.
int SkipData(Archive* a) {
  if (a->consumed) return ERAR_SUCCESS;
  a->consumed = true;
  if (Api().read_data_skip(a->reader) == ARCHIVE_OK) return ERAR_SUCCESS;
  return a->missingVolume ? ERAR_EOPEN : ERAR_BAD_DATA;
}

int ExtractTo(Archive* a, const std::string& destination) {
  // libarchive reads no encrypted RAR data (its readers only flag such
  // entries): no password could be used, so none is asked for.
  if (a->encrypted) {
    SkipData(a);
    return ERAR_MISSING_PASSWORD;
  }
  if (!a->regular) {
    SkipData(a);
    return ERAR_ECREATE;
  }
  a->consumed = true;
  // Never through a link that happens to stand at the destination.
  const int fd = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  FILE* out = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (out == nullptr) {
    if (fd >= 0) close(fd);
    Api().read_data_skip(a->reader);
    return ERAR_ECREATE;
  }
  int result = ERAR_SUCCESS;
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  for (;;) {
    // libarchive reports a failed allocation as damaged data; the errno a
    // failed malloc leaves tells the two apart.
    errno = 0;
    const la_ssize_t n = Api().read_data(a->reader, buffer.get(), 1 << 16);
    if (n == 0) break;
    if (n < 0) {
      // Data cut short because a volume was not given is no damage, nor is
      // a member that needs more memory than the reader may take.
      result = a->missingVolume                                             ? ERAR_EOPEN
               : errno == ENOMEM || Api().error_number(a->reader) == ENOMEM ? ERAR_NO_MEMORY
                                                                            : ERAR_BAD_DATA;
      break;
    }
    if (std::fwrite(buffer.get(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
      result = ERAR_EWRITE;
      break;
    }
  }
  if (std::fclose(out) != 0 && result == ERAR_SUCCESS) result = ERAR_ECLOSE;
  // A member that failed leaves no partial file behind.
  if (result != ERAR_SUCCESS) std::remove(destination.c_str());
  return result;
}

}  // namespace

Archive* Open(RAROpenArchiveDataEx* data) {
  if (data == nullptr) return nullptr;
  Utf8Locale locale;
  std::string path;
  if (data->ArcNameW != nullptr)
    path = win::Utf16ToUtf8(std::u16string_view(data->ArcNameW));
  else if (data->ArcName != nullptr)
    path = data->ArcName;
  if (!Exists(path)) {
    data->OpenResult = ERAR_EOPEN;
    return nullptr;
  }
  // Without the library (a broken installation) no archive can be read.
  if (!Api().loaded) {
    data->OpenResult = ERAR_UNKNOWN;
    return nullptr;
  }
  auto a = std::make_unique<Archive>();
  a->first = path;
  a->current = path;
  a->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (a->fd < 0) {
    data->OpenResult = ERAR_EOPEN;
    return nullptr;
  }
  // The callback is known before the first read: the first header may
  // already need the next volume.
  a->callback = data->Callback;
  a->userData = data->UserData;
  a->reader = Api().read_new();
  if (a->reader == nullptr) {
    data->OpenResult = ERAR_NO_MEMORY;
    return nullptr;
  }
  Api().read_support_format_rar(a->reader);
  Api().read_support_format_rar5(a->reader);
  Api().read_set_read_callback(a->reader, &ReadVolumes);
  Api().read_set_skip_callback(a->reader, &SkipVolumes);
  Api().read_set_callback_data(a->reader, a.get());
  if (Api().read_open1(a->reader) != ARCHIVE_OK) {
    Api().read_free(a->reader);
    data->OpenResult = ERAR_BAD_ARCHIVE;
    return nullptr;
  }
  if (data->CmtBuf != nullptr && data->CmtBufSize > 0) data->CmtBuf[0] = 0;
  data->CmtSize = 0;
  data->CmtState = 0;
  data->OpenResult = ERAR_SUCCESS;
  return a.release();
}

int Close(Archive* archive) {
  if (archive == nullptr) return ERAR_ECLOSE;
  Api().read_free(archive->reader);
  delete archive;
  return ERAR_SUCCESS;
}

void SetCallback(Archive* archive, UNRARCALLBACK callback, std::intptr_t userData) {
  if (archive == nullptr) return;
  archive->callback = callback;
  archive->userData = userData;
}

int ReadHeader(Archive* archive, RARHeaderDataEx* header) {
  if (archive == nullptr || header == nullptr) return ERAR_BAD_ARCHIVE;
  Utf8Locale locale;
  if (SkipData(archive) != ERAR_SUCCESS) return ERAR_BAD_ARCHIVE;
  const int status = Api().read_next_header(archive->reader, &archive->entry);
  if (archive->missingVolume) return ERAR_EOPEN;
  if (status == ARCHIVE_EOF) return ERAR_END_ARCHIVE;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return ERAR_BAD_ARCHIVE;
  archive->consumed = false;
  // The name as UTF-16, surrogate pairs for characters beyond the BMP.
  std::u16string name;
  if (const wchar_t* wide = Api().entry_pathname_w(archive->entry)) {
    for (; *wide != 0; ++wide) {
      const auto c = static_cast<std::uint32_t>(*wide);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        name += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        name += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        name += static_cast<char16_t>(c);
      }
    }
  } else if (const char* utf8 = Api().entry_pathname_utf8(archive->entry)) {
    name = win::Utf8ToUtf16(utf8);
  } else if (const char* raw = Api().entry_pathname(archive->entry)) {
    for (; *raw != 0; ++raw) name += static_cast<char16_t>(static_cast<unsigned char>(*raw));
  }
  const std::size_t units = std::min<std::size_t>(name.size(), kFileNameSize);
  std::fill(std::begin(header->FileNameW), std::end(header->FileNameW), u'\0');
  std::copy(name.begin(), name.begin() + static_cast<long>(units), header->FileNameW);
  archive->encrypted = Api().entry_is_encrypted(archive->entry) != 0;
  archive->regular =
      Api().entry_filetype(archive->entry) == AE_IFREG && Api().entry_hardlink(archive->entry) == nullptr;
  header->Flags = (Api().entry_filetype(archive->entry) == AE_IFDIR ? RHDF_DIRECTORY : 0) |
                  (archive->encrypted ? RHDF_ENCRYPTED : 0);
  const auto size =
      static_cast<std::uint64_t>(Api().entry_size_is_set(archive->entry) ? Api().entry_size(archive->entry) : 0);
  header->UnpSize = static_cast<unsigned>(size & 0xFFFFFFFFu);
  header->UnpSizeHigh = static_cast<unsigned>(size >> 32);
  return ERAR_SUCCESS;
}

int Process(Archive* archive, int operation, const std::string* destination) {
  if (archive == nullptr) return ERAR_BAD_ARCHIVE;
  Utf8Locale locale;
  if (operation != RAR_EXTRACT || destination == nullptr) return SkipData(archive);
  return ExtractTo(archive, *destination);
}

}  // namespace unrar::direct
