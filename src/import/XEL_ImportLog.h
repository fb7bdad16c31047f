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
// The import of a text needs at most about this many bytes of memory for
// each of its bytes at its peak, beside what its line breaks and markup
// openings cost (below): a book's text needs 9-11 at 20-100 MB
// (bench_import_sizes), a text of one- and two-letter words many to a line
// about 14, one of words and tabs 21.
inline constexpr std::int64_t kImportPeakBytesPerSourceByte = 30;
// Each line break and each opening of markup ('<', '{', '\\') can start a
// line record and tokens whatever is between them: 8 MB of empty lines needs
// 130 bytes a byte, of "<b>" 63, of one-letter lines 78 (each CR, LF, '<',
// '{' and '\\' byte counted; a CR LF pair twice).
inline constexpr std::int64_t kImportPeakBytesPerBreak = 120;
// The largest archive member extracted for import: what the import can
// hold in half of this computer's memory, and never more than a file.
std::int64_t XELImportMaxMemberSize();
// The most markup pages imported together (the pages of a help file, which
// are not looked at one by one before): what the import can hold in half
// of this computer's memory when every third byte opens a tag ("<b>", the
// shortest), and never more than a file.
std::int64_t XELImportMaxMarkupLoad();
// The import's peak memory for the file, estimated from its size and its
// line breaks and markup openings (one read of the file; -1 when it cannot
// be read), and whether that fits in half of this computer's memory. An
// archive member is checked once extracted: a small archive must not be
// able to ask for more memory than the cap promises, whatever its member
// holds.
std::int64_t XELImportPeakEstimate(const XELWideString& path);
bool XELImportMemberFits(const XELWideString& path);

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
