// Converting old-format books (see XEL_OldBookConvert.h).
#include "XEL_OldBookConvert.h"

#include <string>
#include <vector>

#include "XEL_BookWrite.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "XEL_OldBook.h"
#include "XEL_TextAtom.h"
#include "win_text.h"

namespace {

// The text pass writes atoms and collects the new positions of the line
// and paragraph starts.
class ConvertSink final : public XELOldBookTextSink {
 public:
  explicit ConvertSink(XELTextAtomWrite& writer) : writer_(writer) {}
  void Text(const char16_t* units, std::int32_t count) override { writer_.Put(kAtomText, 0, count, units); }
  void Spaces(std::int32_t count) override { writer_.Put(kAtomSpaces, 0, count, nullptr); }
  void ParagraphEnd() override { writer_.Put(kAtomParagraphEnd, 0, 0, nullptr); }
  void LineEnd(std::int32_t, bool paragraphEnds) override {
    const auto at = static_cast<std::int64_t>(writer_.position);
    lines.push_back(at);
    if (paragraphEnds) paragraphs.push_back(at);
  }

  std::vector<std::int64_t> paragraphs{0};
  std::vector<std::int64_t> lines{0};

 private:
  XELTextAtomWrite& writer_;
};

constexpr int kBlockBits = 20;
constexpr int kBlockCount = 5;

// The new book's path: the old name with ".qlb", or, when a file of that
// name exists already (another book), the first free "-01", "-02" ...
// "-10" ... variant, so that a conversion never writes over another book.
XELWideString FreeBookPath(const XELWideString& oldPath) {
  const XELWideString base = XELChangeFileExt(oldPath, XELWideString());
  XELWideString candidate = XELChangeFileExt(oldPath, XELWideString(u".qlb"));
  for (int k = 1; XELFileExists(candidate); ++k) {
    const std::string digits = (k < 10 ? "-0" : "-") + std::to_string(k) + ".qlb";
    candidate = XELWideString(std::u16string(base.View()) + std::u16string(digits.begin(), digits.end()));
  }
  return candidate;
}

}  // namespace

std::int64_t XELConvertOldBook(const XELWideString& oldPath, XELWideString& newPath, std::uint8_t level,
                               std::uint32_t cacheLimit) {
  win::FileHandle handle = XELFileOpen(oldPath, false);
  if (handle == win::INVALID_HANDLE_VALUE) return -1;
  XELFile old;
  XELOldBook book;
  try {
    old.Open(handle, kBlockBits, kBlockCount);
    if (!XELReadOldBook(old, book)) return -1;
  } catch (const std::exception&) {
    // A damaged option record or a read error: not a book we can convert.
    return -1;
  }
  if (XELOpt* marks = book.options.Find(kBookOptBookmarks)) delete marks;  // positions of the old file
  book.options.SetInt64(kBookOptPosition, 0);

  newPath = FreeBookPath(oldPath);
  XELBookWriter out;
  try {
    if (!out.Begin(newPath, level, cacheLimit)) return -1;
    XELTextAtomWrite writer;
    writer.stream = out.CreateStream(kStreamText);
    ConvertSink sink(writer);
    XELOldBookReadText(old, book, sink);
    out.Container().CloseFile(writer.stream);
    out.WriteIndex(kStreamIndex, sink.paragraphs);
    out.WriteIndex(kStreamIndexRaw, sink.lines);
    XELContainerOpenedFile* options = out.CreateStream(kStreamOptions);
    XELOpt::WriteToContainer(book.options, *options, 0);
    out.Container().CloseFile(options);
    out.Finish();
  } catch (const std::exception&) {
    out.Abandon();
    return -1;
  }
  const std::int64_t size = XELGetFileSize(newPath);
  if (size <= 0) {
    // A result of -1 tells the caller there is no new book: keep it so.
    XELDeleteFile(newPath);
    return -1;
  }
  try {
    old.Close();
  } catch (const std::exception&) {
    // Only read from: nothing of it can be lost.
  }
  // The new book is complete and synced, and its name in the folder too,
  // before the old one goes.
  win::Files().SyncFolder(win::Utf16ToUtf8(XELExtractFilePath(newPath).View()));
  XELDeleteFile(oldPath);
  return size;
}
