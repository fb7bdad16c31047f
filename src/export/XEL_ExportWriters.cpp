/*
 * Turns one prepared book into a file on disk and, for Word and e-books, hands the text file on to
 * a converter. WriteBook picks the format and a name; ChooseEncoding then settles the code page in
 * text_.ExportCodepage, which the tagged header and WriteEncoded both read, so it has to run
 * before any byte is written. WriteFile creates the file and frames it, WriteBody walks the
 * pieces, and WriteEncoded turns each stretch of text into bytes at a running position. The bool
 * results of the writing and converting steps mean failure when true.
 */
#include "XEL_ExportWriters.h"

#include <utility>

#include "XEL_DocConverter.h"
#include "XEL_ExportEBook.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryFile.h"
#include "XEL_MarkupTables.h"
#include "XEL_Options.h"
#include "import/XEL_BuildStreams.h"
#include "platform/win/win_file.h"
#include "platform/win/win_text.h"

namespace {

// The title goes between the first two parts and the charset between kPageHead2 and kPageHead3.
// The content attribute is left open after "text/html;", so when no charset name is known
// kPageHead3 simply closes the quote there.
constexpr std::u16string_view kPageHead1 = u"<html>\r\n<head>\r\n<title>";
constexpr std::u16string_view kPageHead2 = u"</title>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html;";
constexpr std::u16string_view kCharsetPrefix = u" charset=";
constexpr std::u16string_view kPageHead3 = u"\">\r\n</head>\r\n\r\n<body>\r\n<pre>";
constexpr std::u16string_view kPageTail = u"</pre>\r\n</body>\r\n</html>\r\n";

struct CharsetRow {
  std::int32_t codepage;
  const char* name;
};

// Searched from the top: a number that appears twice keeps its first name.
constexpr CharsetRow kCharsets[] = {
    {708, "ASMO-708"},
    {720, "DOS-720"},
    {28596, "iso-8859-6"},
    {10004, "x-mac-arabic"},
    {1256, "windows-1256"},
    {775, "ibm775"},
    {28594, "iso-8859-4"},
    {1257, "windows-1257"},
    {852, "ibm852"},
    {28592, "iso-8859-2"},
    {10029, "x-mac-ce"},
    {1250, "windows-1250"},
    {51936, "EUC-CN"},
    {936, "gb2312"},
    {52936, "hz-gb-2312"},
    {10008, "x-mac-chinesesimp"},
    {950, "big5"},
    {20000, "x-Chinese-CNS"},
    {20002, "x-Chinese-Eten"},
    {10002, "x-mac-chinesetrad"},
    {866, "cp866"},
    {28595, "iso-8859-5"},
    {20866, "koi8-r"},
    {21866, "koi8-u"},
    {10007, "x-mac-cyrillic"},
    {1251, "windows-1251"},
    {29001, "x-Europa"},
    {20106, "x-IA5-German"},
    {737, "ibm737"},
    {28597, "iso-8859-7"},
    {10006, "x-mac-greek"},
    {1253, "windows-1253"},
    {869, "ibm869"},
    {862, "DOS-862"},
    {38598, "iso-8859-8-i"},
    {28598, "iso-8859-8"},
    {10005, "x-mac-hebrew"},
    {1255, "windows-1255"},
    {20420, "x-EBCDIC-Arabic"},
    {20880, "x-EBCDIC-CyrillicRussian"},
    {21025, "x-EBCDIC-CyrillicSerbianBulgarian"},
    {20277, "x-EBCDIC-DenmarkNorway"},
    {1142, "x-ebcdic-denmarknorway-euro"},
    {20278, "x-EBCDIC-FinlandSweden"},
    {1143, "x-ebcdic-finlandsweden-euro"},
    {1147, "x-ebcdic-france-euro"},
    {20273, "x-EBCDIC-Germany"},
    {1141, "x-ebcdic-germany-euro"},
    {875, "x-EBCDIC-GreekModern"},
    {20423, "x-EBCDIC-Greek"},
    {20424, "x-EBCDIC-Hebrew"},
    {20871, "x-EBCDIC-Icelandic"},
    {1149, "x-ebcdic-icelandic-euro"},
    {1148, "x-ebcdic-international-euro"},
    {20280, "x-EBCDIC-Italy"},
    {1144, "x-ebcdic-italy-euro"},
    {50930, "x-EBCDIC-JapaneseAndKana"},
    {50939, "x-EBCDIC-JapaneseAndJapaneseLatin"},
    {50931, "x-EBCDIC-JapaneseAndUSCanada"},
    {20290, "x-EBCDIC-JapaneseKatakana"},
    {50933, "x-EBCDIC-KoreanAndKoreanExtended"},
    {20833, "x-EBCDIC-KoreanExtended"},
    {870, "CP870"},
    {50935, "x-EBCDIC-SimplifiedChinese"},
    {20284, "X-EBCDIC-Spain"},
    {1145, "x-ebcdic-spain-euro"},
    {20838, "x-EBCDIC-Thai"},
    {50937, "x-EBCDIC-TraditionalChinese"},
    {1026, "CP1026"},
    {20905, "x-EBCDIC-Turkish"},
    {20285, "x-EBCDIC-UK"},
    {1146, "x-ebcdic-uk-euro"},
    {37, "ebcdic-cp-us"},
    {1140, "x-ebcdic-cp-us-euro"},
    {861, "ibm861"},
    {10079, "x-mac-icelandic"},
    {57006, "x-iscii-as"},
    {57003, "x-iscii-be"},
    {57002, "x-iscii-de"},
    {57010, "x-iscii-gu"},
    {57008, "x-iscii-ka"},
    {57009, "x-iscii-ma"},
    {57007, "x-iscii-or"},
    {57011, "x-iscii-pa"},
    {57004, "x-iscii-ta"},
    {57005, "x-iscii-te"},
    {51932, "euc-jp"},
    {50220, "iso-2022-jp"},
    {50222, "iso-2022-jp"},
    {50221, "csISO2022JP"},
    {10001, "x-mac-japanese"},
    {932, "shift_jis"},
    {949, "ks_c_5601-1987"},
    {51949, "euc-kr"},
    {50225, "iso-2022-kr"},
    {1361, "Johab"},
    {10003, "x-mac-korean"},
    {28593, "iso-8859-3"},
    {28605, "iso-8859-15"},
    {20108, "x-IA5-Norwegian"},
    {437, "IBM437"},
    {20107, "x-IA5-Swedish"},
    {874, "windows-874"},
    {857, "ibm857"},
    {28599, "iso-8859-9"},
    {10081, "x-mac-turkish"},
    {1254, "windows-1254"},
    {1200, "unicode"},
    {1201, "unicodeFFFE"},
    {65000, "utf-7"},
    {65001, "utf-8"},
    {20127, "us-ascii"},
    {1258, "windows-1258"},
    {850, "ibm850"},
    {20105, "x-IA5"},
    {28591, "iso-8859-1"},
    {10000, "macintosh"},
    {1252, "Windows-1252"},
    {-1, "unicode"},
    {-2, "unicodeFFFE"},
    {-3, "UTF-8"},
};

std::string Utf8Path(const XELWideString& path) {
  return win::Utf16ToUtf8(path.View());
}

}  // namespace

// ---------------------------------------------------------------------------

XELExportNameSettings XELExportNameSettings::FromLibraryOptions(const XELOpt& options) {
  // Each member's built-in value goes in as the second argument of its own read, so the struct's
  // initialisers are the one place where these defaults are written.
  XELExportNameSettings s;
  s.nameTemplate = options.GetText(kLibOptExportTemplate, s.nameTemplate);
  s.maximumLength = options.GetInt(kLibOptExportNameLength, s.maximumLength);
  s.transliterate = options.GetBool(kLibOptExportTransliterate, s.transliterate);
  s.underscores = options.GetBool(kLibOptExportUnderscores, s.underscores);
  return s;
}

const char* XELExportCharsetName(std::int32_t codepage) {
  for (const CharsetRow& row : kCharsets)
    if (row.codepage == codepage) return row.name;
  return nullptr;
}

// Builds a new string, so the ampersands it adds are not looked at again. Escape a text once only:
// "<" becomes "&lt;", and a second pass would make that "&amp;lt;".
std::u16string XELExportEscapeHtml(std::u16string_view text) {
  std::u16string out;
  // A guess at the growth, not a limit: 800 characters reserve 916, and text with more entities
  // just makes the string grow.
  out.reserve(text.size() + text.size() / 8 + 16);
  for (char16_t u : text) {
    const char* name = XELEntityNameOfCode(u);
    if (name == nullptr) {
      out += u;
      continue;
    }
    out += u'&';
    for (const char* p = name; *p != 0; ++p) out += static_cast<char16_t>(*p);
    out += u';';
  }
  return out;
}

void XELExportAppendUtf8(std::string& out, std::u16string_view text) {
  win::AppendUtf8(out, text);
}

// ---------------------------------------------------------------------------

bool XELExportEBook(XELEBookCompiler& compiler, const XELWideString& path, const XELWideString& author,
                    const XELWideString& title) {
  // A refused Create returns without Release; from here on every way out releases the compiler
  // once.
  if (compiler.Create()) return true;
  const win::FileHandle h = XELFileOpen(path, false);
  if (h == win::INVALID_HANDLE_VALUE) {
    compiler.Release();
    return true;
  }
  bool failed = true;
  const std::int64_t size = win::Files().Seek(h, 0, win::SeekOrigin::End);
  // Two bytes or fewer mean there is no text behind the byte-order mark. The chain stops at the
  // first property the compiler refuses, and `failed` then keeps its initial true.
  if (size > 2 && !compiler.SetProperty(u"AUTHOR", std::u16string(author.View())) &&
      !compiler.SetProperty(u"NAME", std::u16string(title.View())) &&
      !compiler.SetProperty(u"COMMENT",
                            u"Book exported from Velloquintarium Professional (https://velloquintarium.org)")) {
    failed = false;
    std::string buffer;
    // Starts behind the byte-order mark and moves 8,192 bytes, or 4,096 characters, at a time. A
    // file of 10,002 bytes gives a chunk of 4,096 characters at offset 0 and one of 904 at offset
    // 4,096.
    for (std::int64_t p = 2; p < size && !failed; p += 8192) {
      std::int64_t n = std::min<std::int64_t>(8192, size - p);
      // Rounds down to whole UTF-16 units. A single byte left at the end gives 0, which ends the
      // loop without counting as a failure.
      n &= ~static_cast<std::int64_t>(1);
      if (n < 1) break;
      buffer.resize(static_cast<std::size_t>(n));
      // A short read is a failure too, since the compiler would otherwise be given the buffer's
      // old contents as text.
      if (win::Files().Seek(h, p, win::SeekOrigin::Begin) != p ||
          win::Files().Read(h, buffer.data(), static_cast<std::int32_t>(n)) != n) {
        failed = true;
        break;
      }
      std::u16string chunk(static_cast<std::size_t>(n / 2), u'\0');
      // Joins the bytes low one first: 16 04 becomes U+0416. The casts to uint8_t keep a byte of
      // 0x80 or more from being sign-extended where char is signed, which would overwrite the high
      // half.
      for (std::size_t k = 0; k < chunk.size(); ++k)
        chunk[k] = static_cast<char16_t>(static_cast<std::uint8_t>(buffer[2 * k]) |
                                         (static_cast<std::uint8_t>(buffer[2 * k + 1]) << 8));
      failed =
          compiler.SetText(static_cast<std::int32_t>((p - 2) / 2), chunk, static_cast<std::uint32_t>(chunk.size()));
    }
    // The wizard starts only after every chunk has been accepted.
    if (!failed) failed = compiler.RunWizard(0);
  }
  win::Files().Close(h);
  compiler.Release();
  return failed;
}

// ---------------------------------------------------------------------------

XELExportWriter::XELExportWriter(XELExportText& text) : text_(text) {}

// Defined here because deleting ownConverter_ needs the complete XELOpenDocConverter, which the
// header only declares.
XELExportWriter::~XELExportWriter() = default;

// Needs a record in text_.ExportBookFile, which WriteBook checks first. The name is not reserved
// by asking for it; it is taken only when a file is created under it.
XELWideString XELExportWriter::TargetPath(const char16_t* extension) const {
  return text_.ExportBookFile->MakeFileNameFromTemplate(ExportFolder, XELWideString(extension), names.underscores,
                                                        names.transliterate, names.maximumLength, names.nameTemplate);
}

std::u16string XELExportBookName(const XELLibraryFile& record, bool fileNameWhenEmpty) {
  std::u16string name;
  if (!record.author.IsEmpty()) name += record.ShownAuthor().View();
  if (!record.title.IsEmpty()) {
    // Tests the name built so far rather than the author field, so an author that is shown as
    // nothing leaves no leading separator.
    if (!name.empty()) name += u" - ";
    name += record.title.View();
  }
  // A book that knows neither is named by its file, never by a bare " - ".
  if (name.empty() && fileNameWhenEmpty) {
    // Accepts both kinds of slash, and a path with neither is used whole: "books\a.txt" gives
    // "a.txt".
    const std::u16string_view path = record.path.View();
    const std::size_t slash = path.find_last_of(u"/\\");
    name = std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
  }
  // Replaces one character by one, so a CR LF pair turns into "; " and the length stays the same.
  // Line breaks in the title or file name are treated alike.
  for (char16_t& u : name) {
    if (u == u'\r') u = u';';
    if (u == u'\n') u = u' ';
  }
  return name;
}

// Passes false, so a book with neither author nor title gets an empty page title and not its file
// name.
XELWideString XELExportWriter::PageTitle() const {
  const XELLibraryFile* record = text_.ExportBookFile;
  return record != nullptr ? XELWideString(XELExportBookName(*record, false)) : XELWideString();
}

XELExportOutcome XELExportWriter::WriteBook(XELWideString* written) {
  // Cleared for each book, because WriteEncoded only ever sets it; read it before the next call.
  charactersReplaced = false;
  // Checks the record pointer only. The streams must already have been loaded by PrepareBook,
  // which is not called here.
  if (text_.ExportBookFile == nullptr) return XELExportOutcome::NotPrepared;
  switch (text_.settings.ExportFileFormat) {
    case 0: {
      const XELWideString path = TargetPath(u".txt");
      // Set before the writing starts, so after a failed write it still names the file that was
      // tried.
      if (written != nullptr) *written = path;
      return WriteTxt(false, path) ? XELExportOutcome::WriteFailed : XELExportOutcome::Written;
    }
    case 1: {
      const XELWideString path = TargetPath(u".htm");
      if (written != nullptr) *written = path;
      return WriteHtml(path, PageTitle()) ? XELExportOutcome::WriteFailed : XELExportOutcome::Written;
    }
    case 2: {
      const XELWideString path = TargetPath(u".txt");
      if (written != nullptr) *written = path;
      if (WriteTxt(true, path)) return XELExportOutcome::WriteFailed;
      // The document's name is taken while the text file exists, so the two
      // never share a name with another book's files.
      const XELWideString doc = TargetPath(u".doc");
      XELOpenDocConverter* converter = DocConverter;
      if (converter == nullptr) {
        // Made for the first Word export and kept for the following books.
        if (!ownConverter_) ownConverter_ = std::make_unique<XELOpenDocConverter>();
        converter = ownConverter_.get();
      }
      if (converter->Convert(XELWideString(u"MS Word 97"), path, doc)) return XELExportOutcome::ConversionFailed;
      // Reached only after a successful conversion; until then the text file is the one result
      // there is, and `written` points to it.
      XELDeleteFile(path);
      if (written != nullptr) *written = doc;
      return XELExportOutcome::Written;
    }
    case 3: {
      const XELWideString path = TargetPath(u".txt");
      if (written != nullptr) *written = path;
      // A write that failed earlier may have left pieces behind, and their offsets would belong to
      // another text.
      pieces_.clear();
      collectPieces_ = true;
      const bool failed = WriteTxt(true, path);
      collectPieces_ = false;
      if (failed) return XELExportOutcome::WriteFailed;
      if (EBookCompiler == nullptr && !ownEBook_) ownEBook_ = std::make_unique<XELEBookCompilerConvert>();
      XELEBookCompiler& compiler = EBookCompiler != nullptr ? *EBookCompiler : *ownEBook_;
      // The e-book's name is taken while the text file exists, as the Word
      // document's is.
      compiler.SetTarget(TargetPath(u".epub"), std::move(pieces_));
      // A moved-from vector has no specified contents, so it is emptied explicitly.
      pieces_.clear();
      if (!XELExportEBook(compiler, path, text_.ExportBookFile->ShownAuthor(), text_.ExportBookFile->title))
        return XELExportOutcome::Written;
      // Asked only after a failure, to tell an absent compiler from one that refused the text.
      return compiler.Missing() ? XELExportOutcome::NoEBookCompiler : XELExportOutcome::EBookFailed;
    }
    default:
      return XELExportOutcome::NotCreated;
  }
}

void XELExportWriter::ChooseEncoding(bool forceUtf16) {
  // An encoding the tables do not hold would write no text at all: such a
  // choice falls back to UTF-8.
  std::int32_t page = forceUtf16 ? -1 : SelectedCodepage;
  // Lets through -1 to -3 and the positive numbers found in the tables; 0, an unknown number or,
  // say, -4 becomes -3. SelectedCodepage itself is left as the caller set it.
  if (page == 0 || (page > 0 && XELCodepageFind(page) == nullptr) || page < -3) page = -3;
  text_.ExportCodepage = page;
}

// Tries the pages in the order given, so the caller lists the preferred ones first. The walk
// replaces the lines held in text_, so this must not run in the middle of a write.
std::int32_t XELExportWriter::FirstCodepageHoldingBook(const std::vector<std::int32_t>& pages) {
  std::u16string text;
  for (const std::int32_t page : pages) {
    if (page <= 0 || XELCodepageFind(page) == nullptr) continue;
    // Built once, at the first usable page, and reused for the rest; a list without usable pages
    // costs no walk.
    if (text.empty()) text = std::u16string(text_.MakeTaggedHeader().View()) + text_.WalkText(0);
    XELCodepageConverter converter;
    if (converter.Open(page, XELCodepageConverterBase::kEncode)) continue;
    // Room for the worst case: 1,000 characters at 2 bytes each take 2,001 bytes. The bytes are
    // thrown away, as only the `replaced` flag matters.
    std::vector<std::uint8_t> bytes(text.size() * static_cast<std::size_t>(converter.Selected()->maxBytesPerChar) + 1);
    bool replaced = false;
    converter.EncodeInto(text.data(), static_cast<std::int32_t>(text.size()), bytes.data(), &replaced);
    if (!replaced) return page;
  }
  return 0;
}

bool XELExportWriter::WriteTxt(bool forceUtf16, const XELWideString& path) {
  ChooseEncoding(forceUtf16);
  return WriteFile(path, false, XELWideString());
}

// The title is passed as plain text; WriteFile escapes it.
bool XELExportWriter::WriteHtml(const XELWideString& path, const XELWideString& title) {
  ChooseEncoding(false);
  return WriteFile(path, true, title);
}

bool XELExportWriter::WriteFile(const XELWideString& path, bool html, const XELWideString& title) {
  XELForceDirectories(XELExtractFilePath(path));
  // A new file only: a name taken between the choice and here is not overwritten.
  const win::FileHandle h =
      win::Files().Open(Utf8Path(path), win::FileAccess::ReadWrite, win::FileDisposition::CreateNew);
  // Returns without deleting, because the file under this name may belong to someone else.
  if (h == win::INVALID_HANDLE_VALUE) return true;
  bool failed = false;
  {
    // The inner block ends the life of `file` before a failed export is deleted below.
    XELFile file;
    try {
      file.Open(h, 18, 2);
      std::int64_t position = 0;
      // The mark is written as raw bytes, outside the encoder. UTF-8 and the code pages get none.
      if (text_.ExportCodepage == -1) file.WriteBlockAt(position, "\xFF\xFE", 2);
      if (text_.ExportCodepage == -2) file.WriteBlockAt(position, "\xFE\xFF", 2);
      if (html) {
        WriteEncoded(file, position, kPageHead1);
        WriteEncoded(file, position, XELExportEscapeHtml(title.View()));
        WriteEncoded(file, position, kPageHead2);
        if (const char* charset = XELExportCharsetName(text_.ExportCodepage)) {
          WriteEncoded(file, position, kCharsetPrefix);
          WriteEncoded(file, position, win::Utf8ToUtf16(charset));
        }
        WriteEncoded(file, position, kPageHead3);
      }
      WriteBody(file, position, html);
      if (html) WriteEncoded(file, position, kPageTail);
      // Closed inside the try, so that an exception from closing also counts as a failed write.
      file.Close();
    } catch (...) {
      failed = true;
      // A second exception while cleaning up is swallowed, so the caller still gets the plain
      // failure result and the partial file is still deleted.
      try {
        file.Close();
      } catch (...) {
      }
    }
  }
  if (failed) XELDeleteFile(path);
  return failed;
}

void XELExportWriter::WriteBody(XELFile& file, std::int64_t& position, bool html) {
  // Characters written after the byte-order mark: where each piece begins
  // for an e-book made of the text.
  std::int64_t written = 0;
  // Counts UTF-16 units before escaping and encoding. With a header of 120 characters and a first
  // piece of 30, the pieces begin at 120 and 150.
  auto put = [&](std::u16string_view text) {
    if (text.empty()) return;
    written += static_cast<std::int64_t>(text.size());
    if (html)
      WriteEncoded(file, position, XELExportEscapeHtml(text));
    else
      WriteEncoded(file, position, text);
  };
  const std::int32_t mode = text_.settings.ExportMode;
  // Mode 3 mixes bookmark blocks into the text, so the cursor must be set before the walk. Mode 1
  // writes bookmarks without text, mode 2 puts them after the text, and other modes leave them
  // out.
  text_.BookmarkCursor = mode == 3 ? text_.ExportBookmarks.first : nullptr;
  put(text_.MakeTaggedHeader().View());
  if (mode != 1) {
    const std::int32_t pieces = text_.PieceCount();
    if (html && progressStart) progressStart(pieces + 1);
    std::int32_t lines = 0;
    for (std::int32_t k = 0; k < pieces; ++k) {
      text_.ReflowPiece(k);
      // Has to come before the piece is written, while `written` still holds its starting offset.
      if (collectPieces_) pieces_.push_back(PieceAt(k, written));
      text_.WriteParagraphText(lines, put);
      if (html && progressStep) progressStep(k + 1);
    }
    // Bookmarks beyond the last line still belong to the book.
    if (mode == 3) put(text_.TakeRemainingBookmarkBlocks().View());
    if (html && progressEnd) progressEnd();
  }
  // Marks where the bookmark blocks begin, with paragraph number -1, so that they are not taken
  // for a part of the last paragraph.
  if (collectPieces_ && (mode == 1 || mode == 2)) pieces_.push_back({written, -1, false});
  if (mode == 1 || mode == 2)
    for (const XELBookmarkObject* b = text_.ExportBookmarks.first; b != nullptr; b = b->next)
      put(text_.MakeBookmarkBlock(*b).View());
  // Later walks over the same book, such as the preview's, must not find a cursor left set.
  text_.BookmarkCursor = nullptr;
}

XELEBookCompiler::Piece XELExportWriter::PieceAt(std::int32_t piece, std::int64_t offset) const {
  // The import files the numbers of the heading paragraphs in the book's
  // options; a raw line belongs to the paragraph of "Index" it lies in.
  std::int32_t paragraph = piece;
  if (!text_.settings.ExportReformatText)
    paragraph = text_.ExportParagIndex.Locate(text_.ExportRawIndex.PositionAt(piece));
  // A heading is known by the mere presence of a child with the paragraph's number. The test for a
  // negative number comes first, since -1 cast to unsigned would be looked up as 4294967295.
  const XELOpt* headings = text_.ExportBookOptions.Find(kBuildOptHeadings);
  const bool heading =
      headings != nullptr && paragraph >= 0 && headings->Find(static_cast<std::uint32_t>(paragraph)) != nullptr;
  return {offset, paragraph, heading};
}

// Each call is encoded by itself, so both halves of a surrogate pair must arrive together; in
// UTF-8 a lone half becomes U+FFFD.
void XELExportWriter::WriteEncoded(XELFile& file, std::int64_t& position, std::u16string_view text) {
  if (text.empty()) return;
  bytes_.clear();
  const std::int32_t page = text_.ExportCodepage;
  if (page == -1 || page == -2) {
    bytes_.resize(text.size() * 2);
    // Index of the low byte within each pair: U+0416 is written as 16 04 for page -1 and as 04 16
    // for page -2.
    const int lo = page == -1 ? 0 : 1;
    for (std::size_t k = 0; k < text.size(); ++k) {
      bytes_[2 * k + lo] = static_cast<char>(text[k] & 0xFF);
      bytes_[2 * k + 1 - lo] = static_cast<char>(text[k] >> 8);
    }
  } else if (page < 0) {
    XELExportAppendUtf8(bytes_, text);
  } else {
    // The converter stays open between calls and books and is reopened only when the page changes.
    // The initial 0 matches no page, as ChooseEncoding never yields 0.
    if (converterPage_ != page) {
      if (converter_.Open(page, XELCodepageConverterBase::kEncode)) return;
      converterPage_ = page;
    }
    // Sized for the longest possible result, then cut to the bytes really made.
    bytes_.resize(text.size() * static_cast<std::size_t>(converter_.Selected()->maxBytesPerChar));
    bool replaced = false;
    const std::int32_t n = converter_.EncodeInto(text.data(), static_cast<std::int32_t>(text.size()),
                                                 reinterpret_cast<std::uint8_t*>(bytes_.data()), &replaced);
    bytes_.resize(static_cast<std::size_t>(n));
    if (replaced) charactersReplaced = true;
  }
  // The cache takes at most 2 GiB per call; books are written piece by piece.
  file.WriteBlockAt(position, bytes_.data(), static_cast<std::int32_t>(bytes_.size()));
}
