// The import pipeline without its window: the run over the job queue, the
// archive dispatch and walks, and the dispatch by file type, which refuses
// duplicates, copies ready book files in, queues nested archives and hands
// every other file to the front end of its format through a table.
//
//   XEL_ImportDispatch.cpp  the dispatch by type, book names, the DOC probe,
//                           registration and the duplicate index
//   XEL_ImportArchive.cpp   the archive dispatch and the ZIP walk
//   XEL_ImportRun.cpp       the run loop
//
// Everything runs on the main thread. The window (TQV_Import) fills the
// hooks; tests and tools may run it headless.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "XELListItem.h"
#include "XELWideString.h"
#include "XEL_ImportLog.h"
#include "XEL_ImportQueue.h"

class XELLibrary;
class XELLibraryFile;
// Thrown by a front end's long steps when the user cancelled the run: the
// file ends without a book and without an error line.
struct XELImportCancelled {};

class XELImportPipeline;

// The front ends a file or a queued job can go to.
enum class XELImportFrontEnd : std::int32_t {
  Text,      // plain text
  Markup,    // the HTML family and FictionBook
  Rtf,       // RTF
  Document,  // office documents, converted to RTF first
  Palm,      // PalmDoc, Plucker
  Tcr,
  Lit,
  Chm,
  Epub,
  QueuedText,    // a job of kind 1: the item's Text
  QueuedMarkup,  // kind 2: the item's Text or Data
  QueuedRtf,     // kind 3: the item's Data
  Count
};

// Where a file goes by its name (and, for ".DOC", its first bytes).
enum class XELImportRoute : std::int32_t {
  Book,     // ".QLB": copied into the books folder
  Archive,  // ".ZIP", ".RAR", ".ARJ", ".LZH", ".HA": a later job of the run
  FrontEnd,
};

// What a front end is given.
struct XELImportSource {
  // The file to read; for queued data the name the new book gets.
  XELWideString path;
  // The name the book is known by (the archive's name, " | " and the
  // member's file name for an archive member).
  XELWideString sourceName;
  // Queued text, markup or RTF: the job with its Text or Data; else null.
  const XELImportFileQueueItem* job = nullptr;
};

// A front end reads its source, has the book builder write the book and
// registers it through XELImportPipeline::RegisterBook. Every failure is an
// error line of the log (pipeline.Log); a front end never fails silently. An
// exception that escapes is logged by the dispatch as "ErrImport".
using XELImportFrontEndFn = std::function<void(XELImportPipeline& pipeline, const XELImportSource& source)>;
// An archive walker: (pipeline, archive path, member to import or empty,
// source name).
using XELImportWalkerFn = std::function<void(XELImportPipeline& pipeline, const XELWideString& path,
                                             const XELWideString& member, const XELWideString& sourceName)>;

// Upper-cased extension with its dot ("" without one).
std::u16string XELImportUpperExt(const XELWideString& path);
// 0 a word-processor document (a NUL among the first 1024 bytes), 1 plain
// text (also for a file that cannot be opened or is empty), 2 RTF (more than
// 6 bytes, starting "{\rtf1").
std::int32_t XELImportProbeDocFile(const XELWideString& path);
// The route of a file by its upper-cased extension; for the front-end route
// `frontEnd` names which one (".DOC" is probed).
XELImportRoute XELImportRouteFor(const XELWideString& path, XELImportFrontEnd& frontEnd);
// The files of a folder and its sub-folders, sorted by path: what a caller
// queues for "import a folder" (a job naming a folder is dropped). Links to
// folders are not followed.
std::vector<XELWideString> XELImportFolderFiles(const XELWideString& folder);
// Nesting depth of a source name: how many " | " it holds.
std::int32_t XELImportNestingDepth(const XELWideString& sourceName);

class XELImportPipeline {
 public:
  // Archives nested deeper than this are not followed (a self-containing
  // archive ends), and one walk extracts at most this many bytes.
  static constexpr std::int32_t kMaxNesting = 8;
  static constexpr std::int64_t kMaxArchiveBytes = std::int64_t{4} << 30;
  // Library options read here.
  static constexpr std::uint32_t kOptionSaveOriginal = 39;
  static constexpr std::uint32_t kOptionSkipDuplicates = 43;

  XELImportPipeline();
  ~XELImportPipeline();
  XELImportPipeline(const XELImportPipeline&) = delete;
  XELImportPipeline& operator=(const XELImportPipeline&) = delete;

  // --- Setup ------------------------------------------------------------------
  // The books folder and the temporary folder, each ending with "/". Setting
  // the books folder also points the log at its "LogImport.txt".
  void SetBooksFolder(const XELWideString& folder);
  const XELWideString& BooksFolder() const { return booksFolder_; }
  XELWideString TempFolder;
  XELLibrary* Library = nullptr;
  XELImportLog Log;
  XELImportFileQueue Queue;
  std::array<XELImportFrontEndFn, static_cast<std::size_t>(XELImportFrontEnd::Count)> FrontEnds;
  // By archive kind: 0 ZIP (built in), 1 RAR, 2 ARJ, 3 LZH, 4 HA.
  std::array<XELImportWalkerFn, 5> Walkers;

  // --- Hooks of the run (all optional) ------------------------------------------
  struct RunHooks {
    // Lets pending window messages run.
    std::function<void()> processMessages;
    // The user asked to stop (Cancel, Esc).
    std::function<bool()> cancelRequested;
    // Jobs begun (1-based, the one starting now) and jobs in all; the share
    // done before it.
    std::function<void(std::int32_t begun, std::int32_t total, double ratio)> counter;
    std::function<void(const XELWideString& path)> fileName;
    // Marks the language modules in use; false when none is loaded.
    std::function<bool()> prepareLanguages;
    // Ends the office converters a run started.
    std::function<void()> shutDownConverters;
    // An archive walk with more than one member and no member asked for:
    // lets the user choose (the member chooser); true goes on and extracts
    // the members marked Extract. `names` are the members' names as the
    // reader gave them, by list position (the records hold them in the ANSI
    // code page, which may lack their characters). Unset imports every
    // member.
    std::function<bool(XELArchive& members, const std::vector<XELWideString>& names)> chooseMembers;
    // RAR: an extraction error of a member (not an encrypted or a stopped
    // one, which are logged only); the name of the next volume (empty gives
    // up). No password is asked for: libarchive cannot decrypt RAR members.
    std::function<void(const XELWideString& member, const XELWideString& message)> reportArchiveError;
    std::function<std::string(const XELWideString& volume)> askNextVolume;
  } Hooks;
  // The member list of the archive being walked, filled anew by every walk;
  // the window points it at the member chooser's list.
  XELArchive* Members = &members_;
  // Registers a new book file with the library (the library window's
  // AddImportedBook); by default a record of the library's main collection.
  std::function<XELLibraryFile*(const XELWideString& bookPath)> AddImportedBook;
  // Told once the new book's record holds the author, title and the rest
  // the import found (they come after AddImportedBook), so that the library
  // window can file the book under the node the user has selected.
  std::function<void(XELLibraryFile* record)> BookDescribed;

  // --- The run -------------------------------------------------------------------
  enum class RunResult { Done, Cancelled, Failed };
  // Works the queue until it is empty, the user cancels or a job fails with
  // an exception (the queue is then cleared). Extraction folders of the run
  // are removed on every way out.
  RunResult Run();
  // A job asks for every pending job to be dropped (the book builder after a
  // consistency failure); the run ends after the current job.
  void DropPendingJobs() { dropPending_ = true; }

  // --- State the front ends and the book builder read and set -----------------
  std::uint32_t CurrentFlags = 0;
  XELWideString CurrentAuthor;
  XELWideString CurrentTitle;
  XELWideString CurrentSeries;
  // The source file of which the new book keeps a copy; emptied per job.
  XELWideString OriginalPath;
  // The record of the last book the run registered; null at run start.
  XELLibraryFile* LastImportedBook = nullptr;
  // The Latin-to-Cyrillic look-alike table the book builder folds names with.
  std::unique_ptr<char16_t[]> LookAlikeTable;
  // The per-file bar: a share 0..1, or below 0 to hide it.
  std::function<void(double share)> FileProgress;

  // --- Steps ---------------------------------------------------------------------
  // One kind-0 job: archives go to their walker, other files by type.
  void ImportArchive(const XELWideString& path, const XELWideString& member, const XELWideString& sourceName);
  // True when the caller may delete the file; false when it was queued as a
  // nested archive and must stay.
  bool ImportFileByType(const XELWideString& path, const XELWideString& sourceName);
  // The first free name in the books folder: base + ".qlb", then
  // base + " -  01.qlb" ... " -  09.qlb", " -  10.qlb" ...
  XELWideString UniqueBookFileName(const XELWideString& base) const;
  // Registers a new book file written into the books folder; the record,
  // also kept as LastImportedBook and in the duplicate index.
  XELLibraryFile* RegisterBook(const XELWideString& bookPath);
  // The ZIP walk (Walkers[0]).
  void ImportZipArchive(const XELWideString& path, const XELWideString& member, const XELWideString& sourceName);
  // The RAR walk (Walkers[1]).
  void ImportRarArchive(const XELWideString& path, const XELWideString& member, const XELWideString& sourceName);
  // The ARJ, LZH and HA walks (Walkers[2], [3], [4]): the steps of the ZIP
  // walk with the reader of that kind.
  void ImportSequentialArchive(std::size_t kind, const XELWideString& path, const XELWideString& member,
                               const XELWideString& sourceName);
  template <class Reader>
  void LogEarlyEnd(Reader& reader, const XELWideString& sourceName);
  template <class Reader>
  void WalkArchive(Reader& reader, const XELWideString& path, const XELWideString& member,
                   const XELWideString& sourceName);
  // Calls the front end; a missing one and an escaping exception are logged.
  void CallFrontEnd(XELImportFrontEnd frontEnd, const XELImportSource& source);

  // --- Duplicate index ------------------------------------------------------------
  // Rebuilt from the library at every run start: upper-cased source name and
  // stored size text of every present record of the main collection or a
  // mounted folder. One hash look-up per file, however large the library.
  void RebuildDuplicateIndex();
  bool IsDuplicate(const XELWideString& sourceName, std::int64_t size) const;
  void AddToDuplicateIndex(const XELWideString& sourceName, const std::string& sizeText);

 private:
  bool LibraryOption(std::uint32_t id, std::int32_t fallback) const;
  void CopyInBook(const XELWideString& path, const XELWideString& sourceName);
  bool QueueNestedArchive(const XELWideString& path, const XELWideString& sourceName);
  void RunJob(XELImportFileQueueItem& item);
  void RemoveExtractionFolders();
  // A fresh private folder under the temporary folder ("/" at the end), or
  // empty when none could be made.
  XELWideString MakeExtractionFolder();

  XELWideString booksFolder_;
  XELArchive members_;
  XELImportFileQueueItem* current_ = nullptr;
  std::unordered_set<std::u16string> duplicates_;
  std::vector<std::string> extractionFolders_;
  bool dropPending_ = false;
};
