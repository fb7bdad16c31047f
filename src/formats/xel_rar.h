// XELRar: the members of RAR archives through the unrar archive-handle
// interface (src/platform/unrar), one at a time into files of the
// extraction folder.
//
// Directory entries are skipped inside the reader. Extraction errors, the
// next volume and passwords go through three handlers that the owner sets;
// the library's callback reaches the reader through one process-wide slot,
// so one RAR archive is open at a time. An entry that fails to extract is
// reported and the walk goes on with the next one. Encrypted members cannot
// be decrypted here: they fail with their own message and no password is
// asked for. The library reads in a child process under a time and memory
// budget (platform/unrar); a member whose read is stopped (over budget, or
// by StopCheck, the user's Cancel) fails with LastError Stopped and the walk
// goes on behind it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "XEL_Archive.h"
#include "core/XELWideString.h"

namespace unrar {
struct RARArchive;
struct RARHeaderDataEx;
}  // namespace unrar

class XELRar {
 public:
  using ErrorHandler = std::function<void(const XELWideString& file, const XELWideString& message)>;
  // The next volume's name for the missing one; empty stops the library.
  using ChangeVolumeHandler = std::function<std::string(const XELWideString& volume)>;

  XELRar();
  ~XELRar();
  XELRar(const XELRar&) = delete;
  XELRar& operator=(const XELRar&) = delete;

  // wideNames chooses the UTF-16 or the 8-bit entry points for extraction.
  bool Open(bool wideNames, const XELWideString& path, const XELWideString& folder);
  XELWideString GetEntry(std::int64_t& size);
  void SkipEntry();
  // The path written, or empty when nothing was written (the error is then
  // reported through OnError and LastError, and the walk goes on).
  XELWideString ExtractEntry();
  void Close();

  bool IsOpen() const { return handle_ != nullptr; }
  XELArchiveState State() const { return state_; }
  XELArchiveError LastError() const { return error_; }

  // The message of a library result code.
  static const char* ErrorMessage(int code);
  // The library's callback, routed to the reader in the process-wide slot.
  static int Callback(unsigned message, std::intptr_t userData, std::intptr_t p1, std::intptr_t p2);

  ErrorHandler OnError;
  ChangeVolumeHandler OnChangeVolume;
  // Asked while the library works; true stops the member being read.
  std::function<bool()> StopCheck;

 private:
  bool ReadCurrent();

  unrar::RARArchive* handle_ = nullptr;
  std::unique_ptr<unrar::RARHeaderDataEx> header_;
  XELArchiveState state_ = XELArchiveClosed;
  XELArchiveError error_ = XELArchiveError::NotOpen;
  XELWideString folder_;
  XELWideString memberFile_;
  bool wideNames_ = true;
};
