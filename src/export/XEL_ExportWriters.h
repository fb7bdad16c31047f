// The export's writers: one prepared book (XELExportText) into the export
// folder as a TXT file, an HTML page, a Word document (a UTF-16LE text file
// converted by the office suite) or a text file handed to an e-book
// compiler. Every file is named by the library's export name template in a
// name not yet taken; nothing is overwritten. A file that fails while it is
// written is deleted, so the folder never holds a cut export.
//
// Main thread only; the window and the tests drive it the same way.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XELCodepage.h"
#include "XELWideString.h"
#include "XEL_ExportText.h"

class XELFile;
class XELOpenDocConverter;
class XELOpt;

// The four file-name settings of the library's options tree.
struct XELExportNameSettings {
  XELWideString nameTemplate = XELWideString(u"%A - %T - %F");  // id 5
  std::int32_t maximumLength = 64;                              // id 12
  bool transliterate = false;                                   // id 13
  bool underscores = false;                                     // id 14
  static XELExportNameSettings FromLibraryOptions(const XELOpt& options);
};

// Library option ids the export reads and writes.
inline constexpr std::uint32_t kLibOptExportTemplate = 5;
inline constexpr std::uint32_t kLibOptExportNameLength = 12;
inline constexpr std::uint32_t kLibOptExportTransliterate = 13;
inline constexpr std::uint32_t kLibOptExportUnderscores = 14;
inline constexpr std::uint32_t kLibOptExportFolder = 270;

// The HTML charset name of an export code page (-1 UTF-16LE, -2 UTF-16BE,
// -3 UTF-8, else a code page number); the first row with the number wins.
// Null when the number has no name.
const char* XELExportCharsetName(std::int32_t codepage);

// Every character with an HTML 4.01 entity name as "&name;", everything
// else (CR and LF included) as it is.
std::u16string XELExportEscapeHtml(std::u16string_view text);

// The book as messages and page titles name it: "author - title", either
// alone when the other is empty, and (when asked) the file name when both
// are; line breaks of several authors become "; ".
std::u16string XELExportBookName(const XELLibraryFile& record, bool fileNameWhenEmpty);

// Appends the UTF-8 form of UTF-16 text: surrogate pairs joined into one
// four-byte sequence, a surrogate without its partner as U+FFFD.
void XELExportAppendUtf8(std::string& out, std::u16string_view text);

// The outside e-book compiler's automation object, reached by late binding.
// Every call returns true when the object refuses it.
class XELEBookCompiler {
 public:
  virtual ~XELEBookCompiler() = default;
  // true when no such object can be created (not installed).
  virtual bool Create() = 0;
  virtual bool SetProperty(const std::u16string& name, const std::u16string& value) = 0;
  virtual bool SetText(std::int32_t offset, const std::u16string& chunk, std::uint32_t count) = 0;
  virtual bool RunWizard(std::int32_t mode) = 0;
  virtual void Release() = 0;

  // What the writer knows beyond the hand-over, for a compiler that makes
  // the e-book by itself: the file to make, and where each piece of the
  // text (a paragraph, or a raw line) begins, in characters after the
  // byte-order mark, with its paragraph number and whether it is a heading.
  struct Piece {
    std::int64_t offset = 0;
    std::int32_t paragraph = -1;
    bool heading = false;
  };
  virtual void SetTarget(const XELWideString& path, std::vector<Piece> pieces) {
    (void)path;
    (void)pieces;
  }
  // true when no compiler is there at all (a failure is then no failure of
  // the compiler but its absence).
  virtual bool Missing() { return true; }
};

// The compiler as this system has it: none is ever installed.
class XELEBookCompilerAbsent : public XELEBookCompiler {
 public:
  bool Create() override { return true; }
  bool SetProperty(const std::u16string&, const std::u16string&) override { return true; }
  bool SetText(std::int32_t, const std::u16string&, std::uint32_t) override { return true; }
  bool RunWizard(std::int32_t) override { return true; }
  void Release() override {}
};

// Hands a UTF-16LE text file (with its byte-order mark) to the compiler:
// author, title and comment, the text in chunks of up to 4,096 characters,
// then its wizard. false when the wizard was started, true on any failure;
// the text file stays in every case.
bool XELExportEBook(XELEBookCompiler& compiler, const XELWideString& path, const XELWideString& author,
                    const XELWideString& title);

// What became of one book.
enum class XELExportOutcome {
  Written,           // the file of the chosen format is in the folder
  NotPrepared,       // the book could not be read
  NotCreated,        // the file could not be created
  WriteFailed,       // an error while writing; the partial file was deleted
  ConversionFailed,  // Word: the office suite did not convert; the .txt stays
  NoEBookCompiler,   // e-book: no compiler is installed; the .txt stays
  EBookFailed,       // e-book: the compiler failed on the text; the .txt stays
};

class XELExportWriter {
 public:
  explicit XELExportWriter(XELExportText& text);
  ~XELExportWriter();
  XELExportWriter(const XELExportWriter&) = delete;
  XELExportWriter& operator=(const XELExportWriter&) = delete;

  // The prepared book (`text.ExportBookFile`) into ExportFolder in
  // `text.settings.ExportFileFormat`; `written` gets the path of the file
  // made (the .txt when a conversion failed).
  XELExportOutcome WriteBook(XELWideString* written = nullptr);

  // true when the file could not be created or failed while written (it is
  // then deleted); forceUtf16 writes UTF-16LE whatever the chosen encoding.
  bool WriteTxt(bool forceUtf16, const XELWideString& path);
  bool WriteHtml(const XELWideString& path, const XELWideString& title);
  // The HTML page title of the record: "author - title", CR as ";", LF as a blank.
  XELWideString PageTitle() const;

  // The first of `pages` (code pages of the built-in tables; others are
  // passed over) in which every character of the prepared book's header
  // and text has a byte form; 0 when none does.
  std::int32_t FirstCodepageHoldingBook(const std::vector<std::int32_t>& pages);

  // --- Set by the caller ---------------------------------------------------------
  XELWideString ExportFolder;
  XELExportNameSettings names;
  // The encoding chosen in the window: -1 UTF-16LE, -2 UTF-16BE, -3 UTF-8,
  // else a code page of the built-in tables.
  std::int32_t SelectedCodepage = -3;
  // The office suite that makes Word documents; null: one of our own.
  XELOpenDocConverter* DocConverter = nullptr;
  // The e-book compiler; null: ours (an installed converter makes an ePub).
  XELEBookCompiler* EBookCompiler = nullptr;
  // The HTML writer's progress: started with the number of entries of the
  // walked index, stepped with the pieces done, ended after the walk.
  std::function<void(std::int32_t maximum)> progressStart;
  std::function<void(std::int32_t done)> progressStep;
  std::function<void()> progressEnd;

  // --- Read by the caller after WriteBook ------------------------------------------
  // Characters of the book that the chosen code page cannot hold were
  // written as its replacement character: the text is not the book's.
  bool charactersReplaced = false;

 private:
  void ChooseEncoding(bool forceUtf16);
  bool WriteFile(const XELWideString& path, bool html, const XELWideString& title);
  void WriteEncoded(XELFile& file, std::int64_t& position, std::u16string_view text);
  void WriteBody(XELFile& file, std::int64_t& position, bool html);
  XELWideString TargetPath(const char16_t* extension) const;

  XELExportText& text_;
  XELCodepageConverter converter_;
  std::int32_t converterPage_ = 0;
  std::string bytes_;
  std::unique_ptr<XELOpenDocConverter> ownConverter_;
  // The e-book compiler of our own (looked for at its first use), and the
  // pieces of the text file written for it.
  std::unique_ptr<XELEBookCompiler> ownEBook_;
  bool collectPieces_ = false;
  std::vector<XELEBookCompiler::Piece> pieces_;
  XELEBookCompiler::Piece PieceAt(std::int32_t piece, std::int64_t offset) const;
};
