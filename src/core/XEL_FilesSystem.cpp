/*
 * Turns UTF-16 paths into UTF-8 and passes them to the platform layer, and adds path helpers that
 * work on the text alone, a chunked file copy and time conversion. Where a function comes in two
 * forms, the logic sits once, in the W form or in a shared helper, and the XELWideString form only
 * converts. The code keeps no state of its own between calls. An opened handle belongs to the
 * caller, except in XELCopyFile, which opens and closes both of its handles itself. Failures
 * travel back as return values, so callers have to check them.
 */
#include "XEL_FilesSystem.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

#include "XELParse.h"
#include "XEL_Timing.h"
#include "platform/win/win_text.h"
#include "platform/win/win_time.h"
#include "platform/win/win_trash.h"

namespace {

std::string Utf8(std::u16string_view path) {
  return win::Utf16ToUtf8(path);
}
std::string Utf8(const XELWideString& path) {
  return win::Utf16ToUtf8(path.View());
}
XELWideString Wide(const std::u16string& s) {
  return XELWideString(s);
}
std::u16string Std(const XELWideString& s) {
  return std::u16string(s.View());
}

// The attributes are read before a writable open because a read-only mark would make that open
// fail. The missing-file test must come first: the invalid value has its bits set, so it would
// otherwise pass for a read-only file. A lifted mark is not put back afterwards, even when the
// open then fails.
win::FileHandle OpenPath(const std::string& path, bool forWriting) {
  auto& fs = win::Files();
  if (forWriting) {
    std::uint32_t a = win::GetFileAttributes(path);
    if (a == win::INVALID_FILE_ATTRIBUTES) return win::INVALID_HANDLE_VALUE;
    // Writing was asked for: a read-only mark is lifted first (hidden is a
    // dot name here and needs nothing). Reading leaves the user's marks alone.
    if ((a & win::FILE_ATTRIBUTE_READONLY) != 0 && !fs.SetReadOnly(path, false)) {
      return win::INVALID_HANDLE_VALUE;
    }
    return fs.Open(path, win::FileAccess::ReadWrite, win::FileDisposition::OpenExisting);
  }
  return fs.Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
}

std::size_t LastDelimiter(std::u16string_view path) {
  return path.rfind(u'/');
}

// Position of the extension's '.', or npos.
std::size_t ExtensionDot(std::u16string_view path) {
  // A dot counts only behind the last separator. In "/a.b/c" the dot is at 2 and the slash at 4,
  // so there is no extension; in "/a/.rc" the dot at 3 follows the slash at 2, so the whole name
  // is the extension.
  std::size_t dot = path.rfind(u'.');
  std::size_t slash = LastDelimiter(path);
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) {
    return std::u16string_view::npos;
  }
  return dot;
}

bool RemovedFromNames(char16_t c) {
  return c < 32 || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' || c == u'?' ||
         c == u'@' || c == u'|' || c == 127;
}

bool RemovedFromPaths(char16_t c) {
  return c < 32 || c == u'"' || c == u'*' || c == u'<' || c == u'>' || c == u'?' || c == u'@' || c == u'|' || c == 127;
}

}  // namespace

// --- Files and folders ----------------------------------------------------------

win::FileHandle XELFileCreateW(const std::u16string& path) {
  return win::Files().Open(Utf8(path), win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
}
win::FileHandle XELFileCreate(const XELWideString& path) {
  return XELFileCreateW(Std(path));
}

win::FileHandle XELFileCreateWithFolders(const XELWideString& path) {
  // The result is deliberately not tested: a bare name such as "a.txt" has an empty folder part,
  // for which XELForceDirectories returns false although nothing needs creating. If a folder
  // really is missing, the create call below reports it through its handle.
  XELForceDirectories(XELExtractFilePath(path));
  return XELFileCreate(path);
}

win::FileHandle XELFileOpenW(const std::u16string& path, bool forWriting) {
  return OpenPath(Utf8(path), forWriting);
}
win::FileHandle XELFileOpen(const XELWideString& path, bool forWriting) {
  return OpenPath(Utf8(path), forWriting);
}

win::FileHandle XELFileOpenAlways(const XELWideString& path) {
  std::string p = Utf8(path);
  std::uint32_t a = win::GetFileAttributes(p);
  // A missing file is expected here and gets created by the open, so it must not be taken for a
  // read-only one. The result of lifting the mark is ignored, since the open that follows decides
  // the outcome.
  if (a != win::INVALID_FILE_ATTRIBUTES && (a & win::FILE_ATTRIBUTE_READONLY) != 0) win::Files().SetReadOnly(p, false);
  return win::Files().Open(p, win::FileAccess::ReadWrite, win::FileDisposition::OpenAlways);
}

bool XELDeleteFile(const XELWideString& path) {
  return win::Files().Remove(Utf8(path));
}
bool XELDeleteToRecycleBin(const XELWideString& path) {
  return win::MoveToTrash(Utf8(path));
}
bool XELRemoveDirectory(const XELWideString& path) {
  return win::Files().RemoveFolder(Utf8(path));
}
bool XELMoveFile(const XELWideString& from, const XELWideString& to) {
  return win::Files().Rename(Utf8(from), Utf8(to), false);
}
bool XELCreateDirectory(const XELWideString& path) {
  return win::Files().CreateFolder(Utf8(path));
}

std::int32_t XELGetFileAttributesW(const std::u16string& path) {
  return static_cast<std::int32_t>(win::GetFileAttributes(Utf8(path)));
}
std::int32_t XELGetFileAttributes(const XELWideString& path) {
  return XELGetFileAttributesW(Std(path));
}

bool XELSetFileAttributesW(const std::u16string& path, std::int32_t attributes) {
  // Only the read-only bit of the argument is looked at, and its absence clears the mark: passing
  // 0 or just the hidden bit makes the file writable.
  return win::Files().SetReadOnly(Utf8(path),
                                  (attributes & static_cast<std::int32_t>(win::FILE_ATTRIBUTE_READONLY)) != 0);
}
bool XELSetFileAttributes(const XELWideString& path, std::int32_t attributes) {
  return XELSetFileAttributesW(Std(path), attributes);
}

bool XELFileExistsW(const std::u16string& path) {
  std::int32_t a = XELGetFileAttributesW(path);
  return a != -1 && (a & static_cast<std::int32_t>(win::FILE_ATTRIBUTE_DIRECTORY)) == 0;
}
bool XELFileExists(const XELWideString& path) {
  return XELFileExistsW(Std(path));
}

bool XELDirectoryExistsW(const std::u16string& path) {
  std::u16string p = XELExcludeTrailingBackslashW(path);
  if (p.empty() && !path.empty()) p = u"/";  // the root itself
  std::int32_t a = XELGetFileAttributesW(p);
  // The test against -1 is essential, because -1 has the folder bit set too and a missing path
  // would otherwise count as an existing folder.
  return a != -1 && (a & static_cast<std::int32_t>(win::FILE_ATTRIBUTE_DIRECTORY)) != 0;
}
bool XELDirectoryExists(const XELWideString& path) {
  return XELDirectoryExistsW(Std(path));
}

bool XELPathExists(const XELWideString& path) {
  return XELGetFileAttributes(path) != -1;
}

XELWideString XELExpandFileName(const XELWideString& path) {
  std::u16string p = Std(path);
  if (p.empty()) return {};
  if (p[0] != u'/') {
    std::vector<char> buf(4096);
    // getcwd reports ERANGE when the buffer is too small, so the buffer doubles from 4096 bytes
    // and the call is repeated. Any other error, or a buffer already above 1 MiB, ends the attempt
    // with an empty result.
    while (!getcwd(buf.data(), buf.size())) {
      if (errno != ERANGE || buf.size() > (1u << 20)) return {};
      buf.resize(buf.size() * 2);
    }
    // When the current folder is the root this yields a doubled "/", which does no harm because
    // the folding below drops empty parts.
    p = win::Utf8ToUtf16(buf.data()) + u"/" + p;
  }
  // Fold "." and ".." by name, as the system's full-path call does.
  std::vector<std::u16string> parts;
  std::size_t at = 0;
  // Parts are kept as a stack: ".." removes the last one and is ignored at the root, while "." and
  // empty parts are skipped. "/a/./b/../c/" leaves a and c and becomes "/a/c/". The bound includes
  // p.size() so that the step past the last separator ends the loop.
  while (at <= p.size()) {
    std::size_t slash = p.find(u'/', at);
    if (slash == std::u16string::npos) slash = p.size();
    std::u16string part = p.substr(at, slash - at);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::u16string out;
  for (const auto& part : parts) out += u"/" + part;
  // A trailing separator stays: it says the path names a folder.
  if (p.back() == u'/' || out.empty()) out += u"/";
  return Wide(out);
}

void* XELLoadLibrary(const XELWideString& path) {
  if (path.IsEmpty()) return nullptr;
  // RTLD_NOW resolves the symbols at load time, so a library with unresolved ones fails here and
  // not at a later call. RTLD_LOCAL keeps its symbols from being used to resolve libraries loaded
  // afterwards.
  return dlopen(Utf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

// --- Path helpers --------------------------------------------------------------

std::u16string XELExtractFilePathW(const std::u16string& path) {
  std::size_t slash = LastDelimiter(path);
  // The separator stays with the folder part, so folder and file name joined give the path again:
  // "/a/b.txt" splits into "/a/" and "b.txt".
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}
XELWideString XELExtractFilePath(const XELWideString& path) {
  return Wide(XELExtractFilePathW(Std(path)));
}

std::u16string XELExtractFileNameW(const std::u16string& path) {
  std::size_t slash = LastDelimiter(path);
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}
XELWideString XELExtractFileName(const XELWideString& path) {
  return Wide(XELExtractFileNameW(Std(path)));
}

std::u16string XELExtractFileExtW(const std::u16string& path) {
  std::size_t dot = ExtensionDot(path);
  return dot == std::u16string::npos ? std::u16string() : path.substr(dot);
}
XELWideString XELExtractFileExt(const XELWideString& path) {
  return Wide(XELExtractFileExtW(Std(path)));
}

std::u16string XELExtractFileNameNoExtW(const std::u16string& path) {
  std::u16string name = XELExtractFileNameW(path);
  // The folder part is already cut off, so a plain search for the last dot is enough. "a.tar.gz"
  // gives "a.tar", and ".rc" gives an empty name.
  std::size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(0, dot);
}
XELWideString XELExtractFileNameNoExt(const XELWideString& path) {
  return Wide(XELExtractFileNameNoExtW(Std(path)));
}

XELWideString XELChangeFileExt(const XELWideString& path, const XELWideString& extension) {
  std::u16string p = Std(path);
  std::size_t dot = ExtensionDot(p);
  // The new extension is appended as given and must bring its own dot: "/a/b.txt" with ".bak"
  // becomes "/a/b.bak". An empty extension just removes the old one, and a path without one gets
  // the new one added.
  if (dot != std::u16string::npos) p.resize(dot);
  return Wide(p + Std(extension));
}

std::u16string XELMakeValidFileNameW(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name) {
    // The backslash is replaced rather than dropped, so the words on both sides stay apart:
    // "a\b:c?" becomes "a_bc". A name made only of removed characters comes back empty.
    if (c == u'\\') {
      out += u'_';
    } else if (!RemovedFromNames(c)) {
      out += c;
    }
  }
  return out;
}
XELWideString XELMakeValidFileName(const XELWideString& name) {
  return Wide(XELMakeValidFileNameW(Std(name)));
}

std::u16string XELMakeValidPathW(const std::u16string& path) {
  std::u16string out;
  std::copy_if(path.begin(), path.end(), std::back_inserter(out), [](char16_t c) { return !RemovedFromPaths(c); });
  return out;
}

bool XELForceDirectories(const XELWideString& path) {
  if (path.IsEmpty()) return false;
  if (XELDirectoryExists(path)) return true;
  // The trailing separator has to go first, or the extracted parent of "/a/b/" would be "/a/b/"
  // again and the recursion would not move up. Without it the parent is "/a/", and the calls climb
  // until a folder exists, then create the levels on the way back.
  XELWideString parent = XELExtractFilePath(XELExcludeTrailingBackslash(path));
  bool parentOk = true;
  // An empty parent (a relative name) or the root counts as present.
  if (!parent.IsEmpty() && parent.View() != u"/") parentOk = XELForceDirectories(parent);
  bool created = XELCreateDirectory(XELExcludeTrailingBackslash(path));
  return parentOk && created;
}

// --- Copies, sizes and times -----------------------------------------------------

std::int32_t XELCopyFileData(win::FileHandle source, win::FileHandle target, std::int32_t bufferBits) {
  if (source == win::INVALID_HANDLE_VALUE) return 1;
  if (target == win::INVALID_HANDLE_VALUE) return 2;
  auto& fs = win::Files();
  std::int64_t size = fs.Seek(source, 0, win::SeekOrigin::End);
  if (size < 0 || fs.Seek(source, 0, win::SeekOrigin::Begin) != 0) return 3;
  std::int64_t chunk = std::int64_t{1} << std::clamp(bufferBits, 0, 30);
  chunk = std::min(chunk, size);
  // An empty source makes the chunk 0, yet the buffer keeps one byte; the loop is then skipped and
  // only the sync runs. With 16 bits and 200000 bytes the chunk is 65536, giving three full chunks
  // and a last one of 3392 if the reads come back full.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::int64_t>(chunk, 1)));
  std::int64_t remaining = size;
  while (remaining > 0) {
    std::int64_t want = std::min(chunk, remaining);
    std::int64_t got = fs.Read(source, buffer.data(), want);
    if (got <= 0) return 3;
    // A short read is fine, because only the bytes received are written and subtracted. A short
    // write is not retried and counts as a failure.
    if (fs.Write(target, buffer.data(), got) != got) return 4;
    remaining -= got;
  }
  // A copy that did not reach the disk is not a copy.
  if (!fs.Sync(target)) return 4;
  return 0;
}

std::int32_t XELCopyFile(const XELWideString& source, const XELWideString& target, std::int32_t bufferBits) {
  win::FileHandle in = XELFileOpen(source, false);
  if (in == win::INVALID_HANDLE_VALUE) return 1;
  // The source is opened first, so a source that cannot be opened leaves an existing target
  // untouched; creating the target empties it.
  win::FileHandle out = XELFileCreate(target);
  if (out == win::INVALID_HANDLE_VALUE) {
    win::Files().Close(in);
    return 2;
  }
  std::int32_t code = XELCopyFileData(in, out, bufferBits);
  win::Files().Close(in);
  // Closing the target can still report a write error, which turns a success into code 4 but never
  // hides an earlier code. A failed copy leaves the partly written target in place.
  if (!win::Files().Close(out) && code == 0) code = 4;
  return code;
}

std::int64_t XELGetFileSize(const XELWideString& path) {
  win::FileStatus st;
  if (path.IsEmpty() || !win::Files().Stat(Utf8(path), &st, true)) return -1;
  return st.size;
}

std::int32_t XELGetFileInfo(const XELWideString& path, std::uint32_t& sizeLow, std::uint32_t& sizeHigh,
                            std::uint32_t& creationLow, std::uint32_t& creationHigh, std::uint32_t& writeLow,
                            std::uint32_t& writeHigh) {
  win::FileStatus st;
  if (path.IsEmpty() || !win::Files().Stat(Utf8(path), &st, true)) return 0;
  auto size = static_cast<std::uint64_t>(st.size);
  auto created = static_cast<std::uint64_t>(st.creationTime);
  auto written = static_cast<std::uint64_t>(st.lastWriteTime);
  sizeLow = static_cast<std::uint32_t>(size);
  // The halves join as high * 2^32 + low: a size of 5 GiB, 0x140000000, gives high 1 and low
  // 0x40000000.
  sizeHigh = static_cast<std::uint32_t>(size >> 32);
  creationLow = static_cast<std::uint32_t>(created);
  creationHigh = static_cast<std::uint32_t>(created >> 32);
  writeLow = static_cast<std::uint32_t>(written);
  writeHigh = static_cast<std::uint32_t>(written >> 32);
  return 1;
}

double XELFileTimeToDateTime(std::int32_t kind, std::uint32_t low, std::uint32_t high) {
  win::SYSTEMTIME st;
  // Kind 1 joins both halves and is shifted to local time before it is split into fields. Kind 2
  // uses only the low word and is converted without any time zone shift.
  if (kind == 1) {
    auto utc = static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32 | low);
    std::int64_t local;
    if (!win::FileTimeToLocalFileTime(utc, &local) || !win::FileTimeToSystemTime(local, &st)) return 0;
  } else if (kind == 2) {
    if (!win::DosDateTimeToSystemTime(low, &st)) return 0;
  } else {
    return 0;
  }
  // The date gives whole days and the time adds the fraction of a day, so noon adds 0.5.
  return XELEncodeDate(st.wYear, st.wMonth, st.wDay) +
         XELEncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}
