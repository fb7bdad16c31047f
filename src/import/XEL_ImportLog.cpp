#include "XEL_ImportLog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "XEL_FilesSystem.h"
#include "platform/win/win_text.h"

namespace {

const XELImportTextEntry kEnglish[] = {
    {"TextCaption", u"Importing..."},
    {"ErrSys6", u"WARNING: There is not languages installed"},
    {"Text04", u"Next Volume is Required"},
    {"ErrDuplicate", u"WARNING: The file already exists in the library - "},
    {"ErrRTF1", u"ERROR: RTF init error - "},
    {"ErrRTF2", u"ERROR: RTF convert error - "},
    {"ErrPALM", u"ERROR: PALM convert error - "},
    {"ErrLit1", u"ERROR: LIT init error - "},
    {"ErrLit2", u"ERROR: LIT manifest read error - "},
    {"ErrLit3", u"ERROR: Export error - "},
    {"ErrCHM1", u"ERROR: CHM init error - "},
    {"ErrEpub1", u"ERROR: ePub read error - "},
    {"ErrFile1", u"ERROR: File not found - "},
    {"ErrFile2", u"ERROR: File too large - "},
    {"ErrFile3", u"ERROR: File read error - "},
    {"ErrSys2", u"FATAL ERROR: Wrong paragraph offset"},
    {"ErrSys3", u"FATAL ERROR: Wrong raw paragraph offset"},
    {"ErrSys4", u"FATAL ERROR: Wrong image counter"},
    {"ErrSys7", u"ERROR: Language and codepage not detected for file - "},
    {"ErrLang1", u"File open error - "},
    {"ErrLang2", u"File read error - "},
    {"ErrLang3", u"Not language module - "},
    {"ErrLang4", u"Language module is corrupted - "},
    {"ErrLang5", u"Attempt to add two language modules with the same ID - "},
    {"ErrLang6", u"Loaded language module - "},
    {"ErrLang7", u"WARNING: Please UPDATE language module - "},
    // Lines of our own: a type whose reader this build lacks, an archive
    // nested deeper than the run follows, a member the run does not extract,
    // a reader that failed with an exception.
    {"ErrFormat", u"ERROR: This file type cannot be imported - "},
    {"ErrNested", u"ERROR: Archive nested too deeply - "},
    {"ErrMember", u"ERROR: Archive member not extracted - "},
    {"ErrEncrypted", u"ERROR: Encrypted archive member cannot be decrypted - "},
    {"ErrImport", u"ERROR: File import error - "},
    // A picture of a book that could not be read (the book goes on without
    // it), an archive whose walk ended before its end, an LZH header layout
    // the reader does not know, a volume of a RAR set that is not there.
    {"ErrPicture", u"ERROR: Picture not read - "},
    {"ErrArchiveEnd", u"ERROR: Archive read stopped early - "},
    {"ErrLzhLevel", u"ERROR: LZH header level %d is not supported - "},
    {"ErrVolume", u"ERROR: Archive volume missing - "},
    // A member whose read ran over its time or memory budget, or was
    // cancelled: the archive's reader was stopped there.
    {"ErrReadStopped", u"ERROR: Archive read stopped - "},
    // A document no converter could turn into RTF (LibreOffice is needed).
    {"ErrDocConvert", u"ERROR: Document conversion error (is LibreOffice installed?) - "},
};

}  // namespace

const XELImportTextEntry* XELImportEnglishTexts(std::size_t& count) {
  count = sizeof(kEnglish) / sizeof(kEnglish[0]);
  return kEnglish;
}

std::u16string XELImportEnglishText(std::string_view key) {
  for (const auto& e : kEnglish)
    if (key == e.key) return e.text;
  return {};
}

namespace {

// Half of this computer's memory; 0 when the system does not say.
std::int64_t HalfMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::int64_t>(pages) * page / 2;
}

}  // namespace

std::int64_t XELImportMaxMemberSize() {
  const std::int64_t half = HalfMemory();
  if (half == 0) return kImportMaxFileSize;
  return std::clamp<std::int64_t>(half / kImportPeakBytesPerSourceByte, 1 << 20, kImportMaxFileSize);
}

std::int64_t XELImportMaxMarkupLoad() {
  const std::int64_t half = HalfMemory();
  if (half == 0) return kImportMaxFileSize;
  return std::clamp<std::int64_t>(half / (kImportPeakBytesPerSourceByte + kImportPeakBytesPerBreak / 3), 1 << 20,
                                  kImportMaxFileSize);
}

std::int64_t XELImportPeakEstimate(const XELWideString& path) {
  std::FILE* f = std::fopen(win::Utf16ToUtf8(path.View()).c_str(), "rb");
  if (f == nullptr) return -1;
  // Read in steps small enough for the stack: a member of a few kilobytes
  // (most of an archive's) then costs no large block zeroed for it.
  unsigned char buffer[1 << 16];
  std::int64_t size = 0, breaks = 0;
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    size += static_cast<std::int64_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = buffer[i];
      breaks += c == '\n' || c == '\r' || c == '<' || c == '{' || c == '\\';
    }
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return -1;
  return size * kImportPeakBytesPerSourceByte + breaks * kImportPeakBytesPerBreak;
}

bool XELImportMemberFits(const XELWideString& path) {
  const std::int64_t estimate = XELImportPeakEstimate(path);
  if (estimate < 0) return false;
  const std::int64_t half = HalfMemory();
  return half == 0 || estimate <= half;
}

XELWideString XELImportLog::LogPathFor(const XELWideString& booksFolder) {
  return XELWideString(std::u16string(booksFolder.View()) + u"LogImport.txt");
}

std::u16string XELImportLog::Text(std::string_view key) const {
  if (Texts) {
    std::u16string t = Texts(key);
    if (!t.empty()) return t;
  }
  return XELImportEnglishText(key);
}

bool XELImportLog::AppendToFile(const XELWideString& path, std::u16string_view text) {
  if (path.IsEmpty()) return false;
  win::FileHandle h = XELFileOpenAlways(path);
  if (h == win::INVALID_HANDLE_VALUE) return false;
  win::FileSystem& fs = win::Files();
  bool ok = false;
  const std::int64_t end = fs.Seek(h, 0, win::SeekOrigin::End);
  if (end >= 0) {
    // One write per line: the mark (when the file is empty), the text, CR LF.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2 + 6);
    auto put = [&bytes](char16_t u) {
      bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    if (end == 0) put(0xFEFF);
    for (char16_t u : text) put(u);
    put(u'\r');
    put(u'\n');
    ok = fs.Write(h, bytes.data(), static_cast<std::int64_t>(bytes.size())) == static_cast<std::int64_t>(bytes.size());
  }
  fs.Close(h);
  return ok;
}

void XELImportLog::LogLine(const XELWideString& text, bool isError) {
  if (isError) ErrorsLogged = true;
  if (OnLine) OnLine(text);
  if (isError && OnErrorLine) OnErrorLine(text);
  AppendToFile(FilePath, text.View());
}

void XELImportLog::LogKey(std::string_view key, const XELWideString& path, bool isError) {
  const bool extracted = !ExtractedPath.IsEmpty() && path.View() == ExtractedPath.View();
  LogLine(XELWideString(Text(key) + std::u16string((extracted ? ShownName : path).View())), isError);
}

bool XELImportLog::ReadWholeFile(const XELWideString& path, XELMem& buffer) {
  win::FileHandle h = XELFileOpen(path, false);
  if (h == win::INVALID_HANDLE_VALUE) {
    LogKey("ErrFile1", path);
    return true;
  }
  win::FileSystem& fs = win::Files();
  struct Closer {
    win::FileSystem& fs;
    win::FileHandle h;
    ~Closer() { fs.Close(h); }
  } closer{fs, h};
  const std::int64_t size = fs.Seek(h, 0, win::SeekOrigin::End);
  if (!XELImportSizeAccepted(size)) {
    LogKey("ErrFile2", path);
    return true;
  }
  if (size == 0) return true;
  try {
    buffer.Allocate(static_cast<std::uint32_t>(size));
  } catch (const std::bad_alloc&) {
    LogKey("ErrFile2", path);
    return true;
  }
  if (buffer.Data() == nullptr) {
    LogKey("ErrFile2", path);
    return true;
  }
  if (fs.Seek(h, 0, win::SeekOrigin::Begin) != 0 || fs.Read(h, buffer.Data(), size) != size) {
    LogKey("ErrFile3", path);
    return true;
  }
  return false;
}
