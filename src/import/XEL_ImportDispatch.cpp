/*
 * Decides what becomes of one file of an import, by its extension and, for ".DOC", by its first
 * bytes, and keeps the duplicate index and the book names this needs. The path starts in
 * ImportFileByType, which first refuses a file whose name and size are indexed, then copies a
 * ready book in, puts an archive back on the queue or calls a front end through the FrontEnds
 * table. New books come back through RegisterBook, which indexes them for the files that follow.
 * Without a Library the options take their fallbacks and the default registration gives no record.
 */
#include "XEL_ImportDispatch.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "XELStringUtils.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

// One row of the routing table. frontEnd matters only when route is FrontEnd; the Book and Archive
// rows carry Text as a filler.
struct ExtRoute {
  // Upper case and with the dot, because it is compared exactly with the result of
  // XELImportUpperExt; a lower-case entry would not match.
  const char16_t* ext;
  XELImportRoute route;
  XELImportFrontEnd frontEnd;
};

// ".DOC" has no row because its front end depends on the file's content. An extension without a
// row ends at the Text front end, so a new format needs a row here as well as a front end in its
// slot.
constexpr ExtRoute kRoutes[] = {
    {u".QLB", XELImportRoute::Book, XELImportFrontEnd::Text},
    {u".ZIP", XELImportRoute::Archive, XELImportFrontEnd::Text},
    {u".RAR", XELImportRoute::Archive, XELImportFrontEnd::Text},
    {u".ARJ", XELImportRoute::Archive, XELImportFrontEnd::Text},
    {u".LZH", XELImportRoute::Archive, XELImportFrontEnd::Text},
    {u".HA", XELImportRoute::Archive, XELImportFrontEnd::Text},
    {u".RTF", XELImportRoute::FrontEnd, XELImportFrontEnd::Rtf},
    {u".DOCX", XELImportRoute::FrontEnd, XELImportFrontEnd::Document},
    {u".ODT", XELImportRoute::FrontEnd, XELImportFrontEnd::Document},
    {u".HTM", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".HTML", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".FB2", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".FB1", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".XHTML", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".SHTML", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".ASP", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".PL", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".CGI", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".JSP", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".PHP", XELImportRoute::FrontEnd, XELImportFrontEnd::Markup},
    {u".PDB", XELImportRoute::FrontEnd, XELImportFrontEnd::Palm},
    {u".PRC", XELImportRoute::FrontEnd, XELImportFrontEnd::Palm},
    {u".TCR", XELImportRoute::FrontEnd, XELImportFrontEnd::Tcr},
    {u".LIT", XELImportRoute::FrontEnd, XELImportFrontEnd::Lit},
    {u".CHM", XELImportRoute::FrontEnd, XELImportFrontEnd::Chm},
    {u".EPUB", XELImportRoute::FrontEnd, XELImportFrontEnd::Epub},
};

// The NUL keeps name and size apart: without it "A1" with size "23" and "A" with size "123" would
// both give "A123". Upper-casing the name makes the comparison ignore case.
std::u16string DuplicateKey(const XELWideString& sourceName, const std::string& sizeText) {
  std::u16string key = XELUpperCaseW(std::u16string(sourceName.View()));
  key.push_back(u'\0');
  key.append(sizeText.begin(), sizeText.end());
  return key;
}

}  // namespace

std::u16string XELImportUpperExt(const XELWideString& path) {
  return XELUpperCaseW(XELExtractFileExtW(std::u16string(path.View())));
}

std::int32_t XELImportProbeDocFile(const XELWideString& path) {
  win::FileHandle h = XELFileOpen(path, false);
  if (h == win::INVALID_HANDLE_VALUE) return 1;
  std::uint8_t head[1024];
  const std::int64_t n = win::Files().Read(h, head, sizeof(head));
  win::Files().Close(h);
  // This test comes before the RTF test and wins over it, so an RTF file with a NUL in the bytes
  // read gives 0. With nothing read the loop does not run and the result is 1.
  for (std::int64_t i = 0; i < n; ++i)
    if (head[i] == 0) return 0;
  // The count is tested first so that the six characters compared are bytes really read. A file of
  // exactly "{\rtf1" has n = 6 and counts as plain text.
  if (n > 6 && std::string_view(reinterpret_cast<const char*>(head), 6) == "{\\rtf1") return 2;
  return 1;
}

XELImportRoute XELImportRouteFor(const XELWideString& path, XELImportFrontEnd& frontEnd) {
  const std::u16string ext = XELImportUpperExt(path);
  // Set before any return, so the caller has a defined value for books, archives and unknown
  // extensions too.
  frontEnd = XELImportFrontEnd::Text;
  if (ext == u".DOC") {
    const std::int32_t kind = XELImportProbeDocFile(path);
    frontEnd = kind == 0 ? XELImportFrontEnd::Document : kind == 2 ? XELImportFrontEnd::Rtf : XELImportFrontEnd::Text;
    return XELImportRoute::FrontEnd;
  }
  for (const ExtRoute& r : kRoutes)
    if (ext == r.ext) {
      frontEnd = r.frontEnd;
      return r.route;
    }
  return XELImportRoute::FrontEnd;
}

std::int32_t XELImportNestingDepth(const XELWideString& sourceName) {
  std::int32_t depth = 0;
  const std::u16string_view s = sourceName.View();
  // Each search resumes three characters on, past the separator just found. "A.ZIP | B.ZIP |
  // C.TXT" gives 2, a plain "C.TXT" gives 0.
  for (std::size_t at = s.find(u" | "); at != std::u16string_view::npos; at = s.find(u" | ", at + 3)) ++depth;
  return depth;
}

std::vector<XELWideString> XELImportFolderFiles(const XELWideString& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  std::error_code ec;
  // An error on opening the folder or on stepping ends the walk without an exception; the files
  // found up to then are still returned.
  for (fs::recursive_directory_iterator
           it(win::Utf16ToUtf8(folder.View()), fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) paths.push_back(it->path().string());
  // Directory iteration has no fixed order, so sorting makes the import order repeatable.
  std::sort(paths.begin(), paths.end());
  std::vector<XELWideString> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) out.emplace_back(win::Utf8ToUtf16(p));
  return out;
}

XELImportPipeline::XELImportPipeline() : LookAlikeTable(XELBuildLookAlikeTable()) {
  Walkers[0] = [](XELImportPipeline& p, const XELWideString& path, const XELWideString& member,
                  const XELWideString& sourceName) { p.ImportZipArchive(path, member, sourceName); };
  Walkers[1] = [](XELImportPipeline& p, const XELWideString& path, const XELWideString& member,
                  const XELWideString& sourceName) { p.ImportRarArchive(path, member, sourceName); };
  // One walker serves kinds 2 to 4. Each lambda captures kind by value, as the loop variable is
  // gone when the walker is called.
  for (std::size_t kind = 2; kind <= 4; ++kind)
    Walkers[kind] = [kind](XELImportPipeline& p, const XELWideString& path, const XELWideString& member,
                           const XELWideString& sourceName) {
      p.ImportSequentialArchive(kind, path, member, sourceName);
    };
  // Library is read when the hook runs, not here, so it may be set after construction. The
  // captured this ties the hook to this object, which must not be copied or moved.
  AddImportedBook = [this](const XELWideString& bookPath) -> XELLibraryFile* {
    if (Library == nullptr || Library->firstCollection == nullptr) return nullptr;
    return Library->AddBookFile(bookPath);
  };
}

XELImportPipeline::~XELImportPipeline() {
  RemoveExtractionFolders();
}

void XELImportPipeline::SetBooksFolder(const XELWideString& folder) {
  booksFolder_ = folder;
  // An empty folder empties the log path too; AppendToFile then writes nothing, while the log's
  // line callbacks still run.
  Log.FilePath = folder.IsEmpty() ? XELWideString() : XELImportLog::LogPathFor(folder);
}

bool XELImportPipeline::LibraryOption(std::uint32_t id, std::int32_t fallback) const {
  return (Library != nullptr ? Library->options.GetInt(id, fallback) : fallback) != 0;
}

void XELImportPipeline::RebuildDuplicateIndex() {
  // Cleared before the null test, so a pipeline without a library does not keep the entries of an
  // earlier one.
  duplicates_.clear();
  if (Library == nullptr) return;
  for (XELLibraryFile* b = Library->firstBook; b != nullptr; b = b->nextBook)
    if (!b->missing && b->collection != nullptr && b->collection->kind < XELLibraryCollection::kOutsideIndex)
      duplicates_.insert(DuplicateKey(b->fileName, b->fileSizeText));
}

void XELImportPipeline::AddToDuplicateIndex(const XELWideString& sourceName, const std::string& sizeText) {
  duplicates_.insert(DuplicateKey(sourceName, sizeText));
}

// The size is compared as text, so it matches only a stored size text of plain decimal digits:
// 1234 matches "1234" but not "1 234".
bool XELImportPipeline::IsDuplicate(const XELWideString& sourceName, std::int64_t size) const {
  return duplicates_.count(DuplicateKey(sourceName, std::to_string(size))) != 0;
}

// Gives the name without the folder and creates nothing, so a second call with the same base gives
// the same name until the first file exists.
XELWideString XELImportPipeline::UniqueBookFileName(const XELWideString& base) const {
  const std::u16string b(base.View());
  std::u16string name = b + u".qlb";
  // Taken by anything at all: a folder, a link (even a broken one) or the
  // file the builder writes first and renames at the end.
  const auto taken = [this](const std::u16string& file) {
    const auto there = [](const std::u16string& path) {
      std::error_code error;
      const auto type = std::filesystem::symlink_status(std::filesystem::u8path(win::Utf16ToUtf8(path)), error).type();
      return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
    };
    const std::u16string path = std::u16string(booksFolder_.View()) + file;
    // Cuts the four characters of ".qlb": for "Novel.qlb" it also looks for "Novel.tmp" in the
    // same folder.
    return there(path) || there(path.substr(0, path.size() - 4) + u".tmp");
  };
  for (std::int32_t n = 1; taken(name); ++n) {
    std::string digits = std::to_string(n);
    name = b + (n < 10 ? u" -  0" : u" -  ") + std::u16string(digits.begin(), digits.end()) + u".qlb";
  }
  return XELWideString(name);
}

XELLibraryFile* XELImportPipeline::RegisterBook(const XELWideString& bookPath) {
  XELLibraryFile* record = AddImportedBook ? AddImportedBook(bookPath) : nullptr;
  if (record == nullptr) return nullptr;
  LastImportedBook = record;
  // Uses the same two record fields as RebuildDuplicateIndex, so keys added during a run agree
  // with those of a rebuild.
  if (!record->missing) AddToDuplicateIndex(record->fileName, record->fileSizeText);
  return record;
}

void XELImportPipeline::CopyInBook(const XELWideString& path, const XELWideString& sourceName) {
  const XELWideString name = UniqueBookFileName(XELExtractFileNameNoExt(path));
  const XELWideString target(std::u16string(booksFolder_.View()) + std::u16string(name.View()));
  // A failed copy is reported and the partial file removed; a book that is
  // not there is never registered.
  if (booksFolder_.IsEmpty() || XELCopyFile(path, target, 18) != 0) {
    XELDeleteFile(target);
    Log.LogKey("ErrFile3", sourceName);
    return;
  }
  XELLibraryFile* record = RegisterBook(target);
  // RegisterBook can also return a record marked missing, which it does not index, so both results
  // need the error line.
  if (record == nullptr || record->missing) Log.LogKey("ErrFile3", sourceName);
}

// The result is passed on by ImportFileByType: true means nothing was queued and the caller may
// delete the file, false that the queued jobs still need it.
bool XELImportPipeline::QueueNestedArchive(const XELWideString& path, const XELWideString& sourceName) {
  // A source name with seven separators is still queued; one with eight is refused. This ends an
  // archive that contains itself.
  if (XELImportNestingDepth(sourceName) >= kMaxNesting) {
    Log.LogKey("ErrNested", sourceName);
    return true;
  }
  XELImportFileQueueItem* job = Queue.InsertAfter(current_ != nullptr ? current_ : Queue.first);
  job->Path = path;
  job->SourceName = sourceName;
  job->Kind = kImportJobFile;
  // The delete job goes in after the import job, so the archive is still on disk when it is read.
  // It takes over the deletion that the false result denies the caller.
  XELImportFileQueueItem* remove = Queue.InsertAfter(job);
  remove->Path = path;
  remove->Kind = kImportJobDelete;
  return false;
}

void XELImportPipeline::CallFrontEnd(XELImportFrontEnd frontEnd, const XELImportSource& source) {
  const XELImportFrontEndFn& fn = FrontEnds[static_cast<std::size_t>(frontEnd)];
  const XELWideString& shown = source.sourceName.IsEmpty() ? source.path : source.sourceName;
  if (!fn) {
    Log.LogKey("ErrFormat", shown);
    return;
  }
  // Makes log lines that name the extracted file show the source name instead. The old values come
  // back on every way out, and since the scope is opened outside the try block, it still holds
  // while a handler logs.
  struct ShownScope {
    XELImportLog& log;
    XELWideString path, name;
    ShownScope(XELImportLog& l, const XELImportSource& s) : log(l), path(l.ExtractedPath), name(l.ShownName) {
      if (s.sourceName.IsEmpty()) return;
      log.ExtractedPath = s.path;
      log.ShownName = s.sourceName;
    }
    ~ShownScope() {
      log.ExtractedPath = path;
      log.ShownName = name;
    }
  } scope(Log, source);
  // Whatever a reader throws (the tag types, an integer code, a failed
  // allocation) ends this file with its error line; the run goes on.
  try {
    fn(*this, source);
  } catch (const XELImportCancelled&) {
    // The run loop sees the cancel and stops.
  } catch (...) {
    Log.LogKey("ErrImport", shown);
  }
}

bool XELImportPipeline::ImportFileByType(const XELWideString& path, const XELWideString& sourceName) {
  const std::int64_t size = XELGetFileSize(path);
  // Tested before routing, so it covers ready books and archives as well. A size of 0 or below
  // skips the look-up, so an empty file is not refused here.
  if (size > 0 && LibraryOption(kOptionSkipDuplicates, 1) && IsDuplicate(sourceName, size)) {
    Log.LogKey("ErrDuplicate", sourceName);
    return true;
  }
  XELImportFrontEnd frontEnd;
  switch (XELImportRouteFor(path, frontEnd)) {
    case XELImportRoute::Book:
      CopyInBook(path, sourceName);
      return true;
    case XELImportRoute::Archive:
      return QueueNestedArchive(path, sourceName);
    case XELImportRoute::FrontEnd:
      break;
  }
  // Must be set before the front end runs, as the new book's copy of its source is taken from this
  // path. Copied books and queued archives return earlier and leave it alone.
  if (LibraryOption(kOptionSaveOriginal, 1)) OriginalPath = path;
  CallFrontEnd(frontEnd, XELImportSource{path, sourceName, nullptr});
  return true;
}
