// The import log and the whole-file reader every importer uses. Each message
// is shown in the import window (through OnLine) and appended to
// "LogImport.txt" in the books folder: FF FE when the file is empty, then the
// message as UTF-16LE units and CR LF. The file is opened and closed for
// every line, so it is complete after each message.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "XELMem.h"
#include "XELWideString.h"

// The English texts of the import window by key ("ErrFile1", ...); empty
// for an unknown key.
std::u16string XELImportEnglishText(std::string_view key);
// Every key with its English text, for the window's localisation component.
struct XELImportTextEntry {
  const char* key;
  const char16_t* text;
};
const XELImportTextEntry* XELImportEnglishTexts(std::size_t& count);

// A file this large or larger is not read (1 GiB).
inline constexpr std::int64_t kImportMaxFileSize = std::int64_t{1} << 30;
inline bool XELImportSizeAccepted(std::int64_t size) {
  return size >= 0 && size < kImportMaxFileSize;
}
// The import of a text needs about this many bytes of memory for each of
// its bytes at its peak. A book's text needs 9-11 at 20-100 MB
// (bench_import_sizes), but each word and each line costs a token and a
// line record whatever its length, so a text of one- and two-letter words a
// few to a line needs about 37 (measured on 8 MB of it, beside the
// program's fixed 33 MB; 44 before tokens took 16 bytes). An archive member
// is capped by that dense case: a small archive must not be able to ask for
// more memory than the cap promises, whatever its member holds.
inline constexpr std::int64_t kImportPeakBytesPerSourceByte = 40;
// The largest archive member extracted for import: what the import can
// hold in half of this computer's memory, and never more than a file.
std::int64_t XELImportMaxMemberSize();

class XELImportLog {
 public:
  // The log file: the books folder (ending with "/") + "LogImport.txt".
  static XELWideString LogPathFor(const XELWideString& booksFolder);

  // Appends one line. An error line sets ErrorsLogged. A log file that cannot
  // be opened is skipped in silence; the window still shows the line.
  void LogLine(const XELWideString& text, bool isError);
  // The text of the key followed by the path (the texts end with " - ").
  void LogKey(std::string_view key, const XELWideString& path, bool isError = true);
  // The text of a key in the window's language (English without one).
  std::u16string Text(std::string_view key) const;

  // Reads the file whole into the buffer. False on success; true on failure,
  // with one error line ("ErrFile1" cannot open, "ErrFile2" 1 GiB or larger or
  // no memory, "ErrFile3" short read), except for an empty file, which gives
  // no line and no data.
  bool ReadWholeFile(const XELWideString& path, XELMem& buffer);

  // Appends the line to the file in the log's format; false when the file
  // could not be opened or written.
  static bool AppendToFile(const XELWideString& path, std::u16string_view text);

  XELWideString FilePath;
  // While an archive member is imported, lines that would name its private
  // extracted file (ExtractedPath) name "archive | member" (ShownName).
  XELWideString ExtractedPath;
  XELWideString ShownName;
  bool ErrorsLogged = false;
  std::function<void(const XELWideString& text)> OnLine;
  // Error lines only, after OnLine (tools print them apart).
  std::function<void(const XELWideString& text)> OnErrorLine;
  std::function<std::u16string(std::string_view key)> Texts;
};
