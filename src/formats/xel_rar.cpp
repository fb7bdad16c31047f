/*
 * Walks an archive one file at a time. Open arms the header state, ReadCurrent loads the next
 * file's header and keeps it, and SkipEntry or ExtractEntry uses it up so that the following call
 * moves on. GetEntry can therefore be repeated without advancing. A header that cannot be read
 * closes the archive, while a member that fails to extract leaves it open for the next one.
 */
#include "xel_rar.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/unrar/unrar.h"
#include "platform/win/win_text.h"

namespace {

// Set by a successful Open and cleared only by that reader's destructor, so it never outlives the
// object; Close leaves it in place.
XELRar* g_current = nullptr;  // the reader whose archive was opened last

}  // namespace

XELRar::XELRar() : header_(std::make_unique<unrar::RARHeaderDataEx>()) {}

XELRar::~XELRar() {
  Close();
  if (g_current == this) g_current = nullptr;
}

// The texts are literals, so the pointer stays valid. Codes without a case, success and end of
// archive among them, give the default text.
const char* XELRar::ErrorMessage(int code) {
  switch (code) {
    case unrar::ERAR_BAD_DATA:
      return "File CRC error";
    case unrar::ERAR_BAD_ARCHIVE:
      return "Volume is not valid RAR archive";
    case unrar::ERAR_UNKNOWN_FORMAT:
      return "Unknown archive format";
    case unrar::ERAR_EOPEN:
      return "Volume open error";
    case unrar::ERAR_ECREATE:
      return "File create error";
    case unrar::ERAR_ECLOSE:
      return "File close error";
    case unrar::ERAR_EREAD:
      return "Read error";
    case unrar::ERAR_EWRITE:
      return "Write error";
    case unrar::ERAR_MISSING_PASSWORD:
      return "Encrypted file: cannot be decrypted";
    case unrar::ERAR_READ_STOPPED:
      return "Archive read stopped";
    default:
      return "Unknown Error";
  }
}

bool XELRar::Open(bool wideNames, const XELWideString& path, const XELWideString& folder) {
  Close();
  wideNames_ = wideNames;
  std::error_code ignored;
  // The error_code overload keeps a failed lookup from throwing; a folder or a missing file ends
  // here as CannotOpen.
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(win::Utf16ToUtf8(path.View())), ignored)) {
    error_ = XELArchiveError::CannotOpen;
    return false;
  }
  std::u16string name(path.View());
  unrar::RAROpenArchiveDataEx data;
  char comment[256] = {};
  data.ArcNameW = name.c_str();
  data.OpenMode = unrar::RAR_OM_EXTRACT;
  data.CmtBuf = comment;
  data.CmtBufSize = sizeof comment;
  handle_ = unrar::RAROpenArchiveEx(&data);
  if (handle_ == nullptr) {
    error_ = XELArchiveError::CannotOpen;
    return false;
  }
  // A handle can come back together with a failure code, so it is released before returning.
  if (data.OpenResult != 0) {
    Close();
    error_ = XELArchiveError::CannotOpen;
    return false;
  }
  folder_ = XELArchiveFolder(folder);
  // The callback is registered with user data 0 and finds its reader only through this slot, so
  // the slot is filled first.
  g_current = this;
  unrar::RARSetCallback(handle_, &XELRar::Callback, 0);
  // StopCheck is looked up at each call, so the owner may set or replace it after Open.
  unrar::RARSetStopCheck(handle_, [this] { return StopCheck && StopCheck(); });
  state_ = XELArchiveReadHeader;
  error_ = XELArchiveError::None;
  return true;
}

// Can be called repeatedly. error_ is kept, so LastError still tells why a walk ended after the
// archive was closed.
void XELRar::Close() {
  if (handle_ != nullptr) {
    unrar::RARCloseArchive(handle_);
    handle_ = nullptr;
  }
  state_ = XELArchiveClosed;
}

bool XELRar::ReadCurrent() {
  if (handle_ == nullptr) return false;
  if (state_ == XELArchiveEntryCurrent) return true;
  for (;;) {
    const int result = unrar::RARReadHeaderEx(handle_, header_.get());
    if (result != unrar::ERAR_SUCCESS) {
      // The normal end of the archive also comes through here: callers get false and tell it from
      // a failure by EndOfArchive.
      error_ = result == unrar::ERAR_END_ARCHIVE    ? XELArchiveError::EndOfArchive
               : result == unrar::ERAR_EOPEN        ? XELArchiveError::MissingVolume
               : result == unrar::ERAR_READ_STOPPED ? XELArchiveError::Stopped
                                                    : XELArchiveError::BadHeader;
      Close();
      return false;
    }
    if ((header_->Flags & unrar::RHDF_DIRECTORY) == unrar::RHDF_DIRECTORY) {
      // A directory's entry has to be processed too before the next header can be read.
      if (unrar::RARProcessFileW(handle_, unrar::RAR_SKIP, nullptr, nullptr) != unrar::ERAR_SUCCESS) {
        error_ = XELArchiveError::BadHeader;
        Close();
        return false;
      }
      continue;
    }
    // Forces a terminator into the last unit, so a name that fills the whole array cannot be read
    // past its end.
    header_->FileNameW[unrar::kFileNameSize - 1] = 0;
    if (header_->FileNameW[0] == 0) {
      // A nameless entry cannot be told from the end of the walk.
      error_ = XELArchiveError::BadHeader;
      Close();
      return false;
    }
    state_ = XELArchiveEntryCurrent;
    return true;
  }
}

XELWideString XELRar::GetEntry(std::int64_t& size) {
  if (!ReadCurrent()) return {};
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
  // give 4294967301. When no entry is left, size keeps the caller's value.
  size = static_cast<std::int64_t>(static_cast<std::uint64_t>(header_->UnpSizeHigh) << 32 | header_->UnpSize);
  return XELWideString::FromWChars(header_->FileNameW);
}

void XELRar::SkipEntry() {
  if (!ReadCurrent()) return;
  if (wideNames_)
    unrar::RARProcessFileW(handle_, unrar::RAR_SKIP, nullptr, nullptr);
  else
    unrar::RARProcessFile(handle_, unrar::RAR_SKIP, nullptr, nullptr);
  state_ = XELArchiveReadHeader;
}

XELWideString XELRar::ExtractEntry() {
  std::int64_t size = 0;
  const XELWideString name = GetEntry(size);
  if (name.IsEmpty()) return {};
  memberFile_ = XELArchiveMemberFileName(name);
  XELWideString path = XELArchiveOutputPath(folder_, name);
  if (path.IsEmpty()) {
    // No file name of its own ("", ".", ".."), or no folder: nothing written.
    SkipEntry();
    error_ = folder_.IsEmpty() ? XELArchiveError::NoFolder : XELArchiveError::NoFileName;
    return {};
  }
  // On this system file names are UTF-8 either way, so the 8-bit entry point
  // takes the same bytes as the wide one.
  const std::u16string wide(path.View());
  const int result =
      wideNames_ ? unrar::RARProcessFileW(handle_, unrar::RAR_EXTRACT, nullptr, wide.c_str())
                 : unrar::RARProcessFile(handle_, unrar::RAR_EXTRACT, nullptr, win::Utf16ToUtf8(path.View()).c_str());
  // Set whatever the result, so a failed member is not tried again and the next call reads a new
  // header.
  state_ = XELArchiveReadHeader;
  if (result == unrar::ERAR_SUCCESS) {
    error_ = XELArchiveError::None;
    return path;
  }
  error_ = result == unrar::ERAR_MISSING_PASSWORD ? XELArchiveError::Encrypted
           : result == unrar::ERAR_ECREATE        ? XELArchiveError::CannotCreate
           : result == unrar::ERAR_EOPEN          ? XELArchiveError::MissingVolume
           : result == unrar::ERAR_READ_STOPPED   ? XELArchiveError::Stopped
                                                  : XELArchiveError::CorruptData;
  if (OnError) OnError(memberFile_, XELWideString::FromAnsiChars(ErrorMessage(result)));
  return {};
}

int XELRar::Callback(unsigned message, std::intptr_t /*userData*/, std::intptr_t p1, std::intptr_t p2) {
  XELRar* reader = g_current;
  if (message == unrar::UCM_CHANGEVOLUME) {
    // p2 tells a question from a mere notice; only the question needs an answer. Then 1 means the
    // buffer holds a new name to try, and -1 gives up.
    if (p2 != unrar::RAR_VOL_ASK) return 0;
    if (reader == nullptr || !reader->OnChangeVolume || p1 == 0) return -1;
    char* buffer = reinterpret_cast<char*>(p1);
    // strnlen keeps the read inside the buffer even if the name has no terminator.
    const std::string next = reader->OnChangeVolume(
        XELWideString::FromAnsiChars(std::string(buffer, strnlen(buffer, unrar::kVolumeNameSize)).c_str()));
    if (next.empty()) return -1;
    // The buffer holds kVolumeNameSize bytes: a longer name is cut.
    const std::size_t n = std::min<std::size_t>(next.size(), unrar::kVolumeNameSize - 1);
    std::memcpy(buffer, next.data(), n);
    buffer[n] = 0;
    return 1;
  }
  if (message == unrar::UCM_NEEDPASSWORD) {
    // Encrypted members cannot be decrypted here, so nobody is asked: the
    // library gets the empty password and the member fails with its error.
    if (p1 == 0 || p2 < 1) return 0;
    reinterpret_cast<char*>(p1)[0] = 0;
    return 0;
  }
  return 0;
}
