#include "unrar.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "win_text.h"

namespace unrar {

struct RARArchive {
  archive* reader = nullptr;
  archive_entry* entry = nullptr;  // owned by the reader
  bool encrypted = false;
  bool regular = true;  // a plain file: links and devices are never written
  bool consumed = true;
  UNRARCALLBACK callback = nullptr;
  std::intptr_t userData = 0;
  std::vector<std::string> volumes;
  std::vector<const char*> volumeNames;
};

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::u8path(path), error);
}

// The volumes of the set that starts with `first`, in order: the numbered
// "partN.rar" names of the same width, or the old ".r00", ".r01", ... names.
std::vector<std::string> Volumes(const std::string& first) {
  std::vector<std::string> volumes{first};
  const std::size_t part = first.rfind(".part");
  const bool rar = first.size() > 4 && first.compare(first.size() - 4, 4, ".rar") == 0;
  if (part != std::string::npos && rar && part + 5 < first.size() - 4) {
    const std::string digits = first.substr(part + 5, first.size() - 4 - part - 5);
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 9) {
      for (long n = std::stol(digits) + 1;; ++n) {
        std::string number = std::to_string(n);
        if (number.size() < digits.size()) number.insert(0, digits.size() - number.size(), '0');
        const std::string name = first.substr(0, part + 5) + number + ".rar";
        if (!Exists(name)) break;
        volumes.push_back(name);
      }
      return volumes;
    }
  }
  if (rar) {
    for (int n = 0; n < 100; ++n) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "r%02d", n);
      const std::string name = first.substr(0, first.size() - 3) + suffix;
      if (!Exists(name)) break;
      volumes.push_back(name);
    }
  }
  return volumes;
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
int SkipData(RARArchive* a) {
  if (a->consumed) return ERAR_SUCCESS;
  a->consumed = true;
  return archive_read_data_skip(a->reader) == ARCHIVE_OK ? ERAR_SUCCESS : ERAR_BAD_DATA;
}

int ExtractTo(RARArchive* a, const std::string& destination) {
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
    archive_read_data_skip(a->reader);
    return ERAR_ECREATE;
  }
  int result = ERAR_SUCCESS;
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  for (;;) {
    const la_ssize_t n = archive_read_data(a->reader, buffer.get(), 1 << 16);
    if (n == 0) break;
    if (n < 0) {
      result = ERAR_BAD_DATA;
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

RARArchive* RAROpenArchiveEx(RAROpenArchiveDataEx* data) {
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
  auto a = std::make_unique<RARArchive>();
  a->volumes = Volumes(path);
  for (const auto& volume : a->volumes) a->volumeNames.push_back(volume.c_str());
  a->volumeNames.push_back(nullptr);
  a->reader = archive_read_new();
  if (a->reader == nullptr) {
    data->OpenResult = ERAR_NO_MEMORY;
    return nullptr;
  }
  archive_read_support_format_rar(a->reader);
  archive_read_support_format_rar5(a->reader);
  if (archive_read_open_filenames(a->reader, a->volumeNames.data(), 1 << 16) != ARCHIVE_OK) {
    archive_read_free(a->reader);
    data->OpenResult = ERAR_BAD_ARCHIVE;
    return nullptr;
  }
  if (data->CmtBuf != nullptr && data->CmtBufSize > 0) data->CmtBuf[0] = 0;
  data->CmtSize = 0;
  data->CmtState = 0;
  data->OpenResult = ERAR_SUCCESS;
  a->callback = data->Callback;
  a->userData = data->UserData;
  return a.release();
}

int RARCloseArchive(RARArchive* archive) {
  if (archive == nullptr) return ERAR_ECLOSE;
  archive_read_free(archive->reader);
  delete archive;
  return ERAR_SUCCESS;
}

void RARSetCallback(RARArchive* archive, UNRARCALLBACK callback, std::intptr_t userData) {
  if (archive == nullptr) return;
  archive->callback = callback;
  archive->userData = userData;
}

int RARReadHeaderEx(RARArchive* archive, RARHeaderDataEx* header) {
  if (archive == nullptr || header == nullptr) return ERAR_BAD_ARCHIVE;
  Utf8Locale locale;
  if (SkipData(archive) != ERAR_SUCCESS) return ERAR_BAD_ARCHIVE;
  const int status = archive_read_next_header(archive->reader, &archive->entry);
  if (status == ARCHIVE_EOF) return ERAR_END_ARCHIVE;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return ERAR_BAD_ARCHIVE;
  archive->consumed = false;
  // The name as UTF-16, surrogate pairs for characters beyond the BMP.
  std::u16string name;
  if (const wchar_t* wide = archive_entry_pathname_w(archive->entry)) {
    for (; *wide != 0; ++wide) {
      const auto c = static_cast<std::uint32_t>(*wide);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        name += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        name += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        name += static_cast<char16_t>(c);
      }
    }
  } else if (const char* utf8 = archive_entry_pathname_utf8(archive->entry)) {
    name = win::Utf8ToUtf16(utf8);
  } else if (const char* raw = archive_entry_pathname(archive->entry)) {
    for (; *raw != 0; ++raw) name += static_cast<char16_t>(static_cast<unsigned char>(*raw));
  }
  const std::size_t units = std::min<std::size_t>(name.size(), kFileNameSize);
  std::fill(std::begin(header->FileNameW), std::end(header->FileNameW), u'\0');
  std::copy(name.begin(), name.begin() + static_cast<long>(units), header->FileNameW);
  archive->encrypted = archive_entry_is_encrypted(archive->entry) != 0;
  archive->regular =
      archive_entry_filetype(archive->entry) == AE_IFREG && archive_entry_hardlink(archive->entry) == nullptr;
  header->Flags = (archive_entry_filetype(archive->entry) == AE_IFDIR ? RHDF_DIRECTORY : 0) |
                  (archive->encrypted ? RHDF_ENCRYPTED : 0);
  const auto size =
      static_cast<std::uint64_t>(archive_entry_size_is_set(archive->entry) ? archive_entry_size(archive->entry) : 0);
  header->UnpSize = static_cast<unsigned>(size & 0xFFFFFFFFu);
  header->UnpSizeHigh = static_cast<unsigned>(size >> 32);
  return ERAR_SUCCESS;
}

int RARProcessFile(RARArchive* archive, int operation, const char* /*destPath*/, const char* destName) {
  if (archive == nullptr) return ERAR_BAD_ARCHIVE;
  Utf8Locale locale;
  if (operation != RAR_EXTRACT || destName == nullptr) return SkipData(archive);
  return ExtractTo(archive, destName);
}

int RARProcessFileW(RARArchive* archive, int operation, const char16_t* /*destPath*/, const char16_t* destName) {
  if (archive == nullptr) return ERAR_BAD_ARCHIVE;
  Utf8Locale locale;
  if (operation != RAR_EXTRACT || destName == nullptr) return SkipData(archive);
  return ExtractTo(archive, win::Utf16ToUtf8(std::u16string_view(destName)));
}

}  // namespace unrar
