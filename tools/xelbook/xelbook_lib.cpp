/*
 * Runs the book import, a book's record and text, a file's markup tokens and the plain text export
 * as plain functions that write results to one stream and complaints to another. Each returns 0 or
 * 1 as an exit status. Callers pass UTF-8 strings, which are made absolute and turned into UTF-16
 * on the way in; what comes back is turned into UTF-8 just before printing. Every function builds
 * its own library or pipeline on the stack, so calls share no state through this code.
 */
#include "xelbook_lib.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "XEL_BuildStreams.h"
#include "XEL_Compress.h"
#include "XEL_ExportText.h"
#include "XEL_FrontEnd.h"
#include "XEL_ImportDispatch.h"
#include "XEL_ImportDump.h"
#include "XEL_ImportFrontEnds.h"
#include "XEL_Library.h"
#include "XEL_ReaderBook.h"
#include "XEL_RenderParag.h"
#include "XEL_TextAtom.h"
#include "win_text.h"

namespace xelbook {
namespace {

namespace fs = std::filesystem;

XELWideString Wide(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}
std::string Utf8(const XELWideString& wide) {
  return win::Utf16ToUtf8(wide.View());
}
std::string Utf8(std::u16string_view wide) {
  return win::Utf16ToUtf8(wide);
}

// Never fails: when the current folder can't be resolved, the path comes back unchanged.
// Normalising works on the text alone, so "a/../b" becomes "b" under the current folder without
// symbolic links being followed.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// Ends with "/" as the pipeline wants its folders.
std::string Folder(const std::string& path) {
  // "books" under /home gives "/home/books/"; a path that already ends in a slash keeps just the
  // one.
  std::string f = Absolute(path);
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

// A private temporary folder, removed with its content when the scope ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so it needs this
    // writable string, and path_ is set only on success: an empty Path() is how the caller learns
    // of a failure.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/xelbook-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    // With the error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A library with only its main collection, on a books folder.
struct ToolLibrary {
  XELLibrary library;
  explicit ToolLibrary(const std::string& booksFolder) {
    new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    library.booksFolder = Wide(booksFolder);
  }
};

}  // namespace

int Import(const std::vector<std::string>& files, const std::string& folder, std::ostream& out, std::ostream& err,
           const std::string& languages) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) {
    err << "cannot make the folder " << folder << "\n";
    return 1;
  }
  // Declared before the pipeline, as is the shelf, so both outlive it: the pipeline holds a
  // pointer into the shelf and works in this folder.
  ScratchFolder temp;
  if (temp.Path().empty()) {
    err << "cannot make a temporary folder\n";
    return 1;
  }
  const std::string books = Folder(folder);
  // The library takes the folder without its final slash, the pipeline with it: "/home/books" and
  // "/home/books/".
  ToolLibrary shelf(books.substr(0, books.size() - 1));
  XELImportPipeline pipeline;
  pipeline.Library = &shelf.library;
  pipeline.SetBooksFolder(Wide(books));
  pipeline.TempFolder = Wide(temp.Path() + "/");
  pipeline.Log.OnErrorLine = [&err](const XELWideString& text) { err << Utf8(text) << "\n"; };
  XELInstallFrontEnds(pipeline, languages.empty() ? XELWideString() : Wide(Folder(languages)));

  // The records, not the paths they were registered under: the import may
  // still rename a book after it detected the author and title.
  std::vector<const XELLibraryFile*> made;
  // The hook already in place is kept and called by the new one, which only notes the record and
  // passes it on, so registration itself is unchanged.
  const auto registerDefault = pipeline.AddImportedBook;
  pipeline.AddImportedBook = [&](const XELWideString& bookPath) {
    XELLibraryFile* record = registerDefault(bookPath);
    if (record != nullptr && !record->missing) made.push_back(record);
    return record;
  };
  bool everyFileGaveABook = true;
  for (const std::string& file : files) {
    made.clear();
    // One file is queued per run, so that the books in made can be credited to that file. An
    // archive may add several.
    pipeline.Queue.AppendFile(Wide(Absolute(file)), {});
    const XELImportPipeline::RunResult result = pipeline.Run();
    for (const XELLibraryFile* book : made) out << Utf8(book->path) << "\n";
    // A failed run counts against the file even if it made books, which are still listed. Only a
    // file without any gets the message here.
    if (made.empty() || result == XELImportPipeline::RunResult::Failed) {
      everyFileGaveABook = false;
      if (made.empty()) err << file << ": no book was made\n";
    }
  }
  return everyFileGaveABook ? 0 : 1;
}

int Dump(const std::string& book, std::ostream& out, std::ostream& err) {
  const std::string path = Absolute(book);
  ToolLibrary shelf({});
  XELLibraryFile* record = shelf.library.AddBookFile(Wide(path));
  if (record == nullptr || record->missing) {
    err << book << ": not a readable book\n";
    return 1;
  }
  // A field of several lines (one author a line) gives one "Name: value"
  // line per line.
  const auto field = [&out](const char* name, const XELWideString& value) {
    // "A\r\nB" under "Author" gives "Author: A" and "Author: B". An empty value yields no line
    // from getline, so the bare name is printed after the loop.
    std::istringstream lines(Utf8(value));
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out << name << ": " << line << "\n";
      any = true;
    }
    if (!any) out << name << ": \n";
  };
  field("Title", record->title);
  field("Author", record->author);
  field("Series", record->series);
  field("Category", record->category);
  field("Language", record->language);
  field("Source", record->fileName);
  out << "Size: " << record->fileSizeText << "\n";

  XELRenderParag engine;
  XELReaderBook reader(engine);
  if (reader.Open(*record, {}) != XELOpenBookResult::Opened) {
    err << book << ": the text cannot be opened\n";
    return 1;
  }
  for (const XELContainerFile* stream : reader.container->Files())
    out << "Stream: " << Utf8(stream->Folder()) << Utf8(stream->Name()) << " " << stream->Size() << "\n";
  out << "--\n";

  // The ids of the heading nodes are paragraph numbers, gathered in a set for the lookup at each
  // line end.
  std::set<std::uint32_t> headings;
  if (const XELOpt* node = reader.options.Find(kBuildOptHeadings))
    for (const XELOpt* child = node->FirstChild(); child != nullptr; child = node->NextChild(child))
      headings.insert(child->Id());
  std::vector<const XELImageListObject*> pictures;
  // The linked list is copied to a vector because the text refers to pictures by their position in
  // it.
  for (const XELImageListObject* p = reader.pictures.first; p != nullptr; p = p->next) pictures.push_back(p);

  // Headings are numbered by the paragraphs of "Index"; a text kept in its
  // original lines ends several lines within one such paragraph.
  std::u16string line;
  std::int64_t lineStart = 0;
  const auto endLine = [&](std::int64_t next) {
    // The paragraph is looked up from where the line began, since the position after its end may
    // already belong to the next one. A negative result must be refused before the cast, which
    // would turn it into a huge number.
    const std::int32_t paragraph = reader.paragraphIndex.Locate(lineStart);
    const bool heading = paragraph >= 0 && headings.count(static_cast<std::uint32_t>(paragraph)) != 0;
    out << (heading && !line.empty() ? "# " : "") << Utf8(line) << "\n";
    line.clear();
    lineStart = next;
  };
  XELTextAtomRead atoms(reader.textStream, 0, static_cast<std::int64_t>(reader.textSize), &reader.paragraphIndex);
  for (std::int32_t kind; (kind = atoms.Next(false)) != kAtomNone;) {
    if (kind == kAtomText) line += atoms.text.View();
    if (kind == kAtomSpaces) line.append(static_cast<std::size_t>(atoms.countOrLength), u' ');
    if (kind == kAtomParagraphEnd) endLine(atoms.position);
    if (kind == kAtomObject && atoms.styleOrType == kAtomObjectPicture) {
      std::uint32_t number = 0;
      // The picture number is stored lowest byte first, so the bytes are read from the last back:
      // 02 01 gives 1, then 1 * 256 + 2 = 258. A number beyond the list prints "?" for its size.
      for (std::size_t k = atoms.objectData.size(); k-- > 0;) number = number << 8 | atoms.objectData[k];
      const XELImageListObject* p = number < pictures.size() ? pictures[number] : nullptr;
      const std::string size = p != nullptr ? std::to_string(p->width) + "x" + std::to_string(p->height) : "?";
      line += win::Utf8ToUtf16("[picture " + std::to_string(number) + " " + size + "]");
    }
  }
  // Text after the last paragraph end would otherwise be lost; when the text ends with one, line
  // is empty and no extra line appears.
  if (!line.empty()) endLine(atoms.position);
  reader.Release();
  return 0;
}

int Items(const std::string& file, std::ostream& out, std::ostream& err, const std::string& languages) {
  const XELWideString path = Wide(Absolute(file));
  XELImportFrontEnd frontEnd = XELImportFrontEnd::Text;
  // The call also fills frontEnd, so it has to stand before the tests of that value.
  if (XELImportRouteFor(path, frontEnd) != XELImportRoute::FrontEnd ||
      (frontEnd != XELImportFrontEnd::Text && frontEnd != XELImportFrontEnd::Markup)) {
    err << file << ": items are shown for plain text and markup files only\n";
    return 1;
  }
  const bool markup = frontEnd == XELImportFrontEnd::Markup;
  XELImportPipeline pipeline;
  pipeline.Log.OnErrorLine = [&err](const XELWideString& text) { err << Utf8(text) << "\n"; };
  XELFrontEndContext context;
  if (!languages.empty()) context.languagesFolder = Wide(Folder(languages));
  XELFrontEndPrepareLanguages(pipeline, context);
  XELMem bytes;
  // True means the read failed.
  if (pipeline.Log.ReadWholeFile(path, bytes)) return 1;
  XELImport& engine = context.engine;
  XELLoadDocument(engine, path, markup, bytes.Data(), static_cast<std::int32_t>(bytes.Size()));
  // The raw bytes are given up before the analysis, which works from the engine alone.
  bytes.Free();
  // Must run before the output below, which prints the language it leaves in the engine.
  const std::int32_t page = XELAnalyseDocument(pipeline, engine, path, kNoPresetCodepage, markup);
  out << "Codepage: " << page << "\n"
      << "Language: " << Utf8(engine.language) << "\n"
      << "--\n"
      << XELDumpTokens(engine);
  engine.Clear();
  return 0;
}

int ExportText(const std::string& book, const XELExportSettings& settings, std::int32_t codepage, bool mixBookmarks,
               std::ostream& out, std::ostream& err) {
  ToolLibrary shelf({});
  XELLibraryFile* record = shelf.library.AddBookFile(Wide(Absolute(book)));
  XELExportText exporter;
  exporter.ExportBookFile = record;
  // PrepareBook returns true on failure, and is not called for a null record.
  if (record == nullptr || exporter.PrepareBook()) {
    err << book << ": not a readable book\n";
    return 1;
  }
  exporter.settings = settings;
  exporter.ExportCodepage = codepage;
  // Set after PrepareBook, so that it starts at the prepared book's first bookmark; null keeps the
  // blocks out of the text.
  exporter.BookmarkCursor = mixBookmarks ? exporter.ExportBookmarks.first : nullptr;
  std::u16string text(exporter.MakeTaggedHeader().View());
  text += exporter.WalkText(0);
  // Taken after the walk, since only then is it known which bookmarks lie beyond the last line.
  text += exporter.TakeRemainingBookmarkBlocks().View();
  // The output is UTF-8 whatever codepage says.
  out << Utf8(text);
  exporter.ReleaseBook();
  return 0;
}

}  // namespace xelbook
