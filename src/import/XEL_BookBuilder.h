// The book builder: turns the markup engine's items for one document into a
// new book file in the books folder ("Text", "Index", "IndexRaw", "Images",
// "Original", "Options" and "PubInfo"), and hands it to the library.
//
// The import window calls XELBuildBook once per document after the engine's
// passes. What belongs to the window (progress bar, picture check, unique
// file names, the import log and queue, the library window) is reached
// through XELBookBuildHost, so the builder runs the same in the window, in
// the developer tool and in tests.
//
// Every stream of the book is secured with the book's one security object.
// No failure leaves a book file behind: the book is written as "<name>.tmp",
// which is deleted on every way out (an error of the container, of the file
// system or of the item list's consistency) and renamed to "<name>.qlb" only
// when it is complete.
#pragma once
#include <cstdint>
#include <string_view>

#include "XELWideString.h"

class XELImport;
class XELImportImage;
class XELLibraryFile;

// What the builder hands to the library window for the new book.
struct XELImportedBook {
  XELWideString path;
  XELWideString author;
  XELWideString title;
  XELWideString series;
  XELWideString language;
  XELWideString comments;
  bool headerAuthor = false;  // the author came from the program's own tagged header
};

// The import window as the builder sees it.
class XELBookBuildHost {
 public:
  virtual ~XELBookBuildHost() = default;
  // The file progress bar: its width in pixels, its current value, and a new
  // value (-1: the bar is cleared), after which the window repaints it and
  // lets pending messages run. The builder only sets values that differ.
  virtual std::int32_t ProgressWidth() { return 0; }
  // Asked after each new value of the bar: true when the user cancelled the
  // run, which ends the book unwritten (kCancelled).
  virtual bool Cancelled() { return false; }
  virtual std::int32_t FileFill() { return fileFill_; }
  virtual void SetFileFill(std::int32_t value) { fileFill_ = value; }
  // Decodes and measures a referenced picture (it may set another kind and
  // sets width and height); false refuses it for now.
  virtual bool CheckPicture(XELImportImage& picture);
  // The first book file name in the books folder that is still free for
  // a base name (without folder; ".qlb" added).
  virtual XELWideString UniqueBookFileName(const XELWideString& booksFolder, const XELWideString& baseName);
  // The item list does not describe a book ("ErrSys2", "ErrSys3",
  // "ErrSys4"): the window logs the localised text as an error line and
  // empties the import queue.
  virtual void ConsistencyFailure(std::string_view key) { (void)key; }
  // Registers the finished book; the library's new record, or null.
  virtual XELLibraryFile* AddImportedBook(const XELImportedBook& book) {
    (void)book;
    return nullptr;
  }

 private:
  std::int32_t fileFill_ = 0;
};

// One document to build. The author, title and series texts are the job's;
// the builder decides them against the engine's (see XELBuildDecideText)
// and leaves the decision in them.
struct XELBookBuildJob {
  XELWideString sourcePath;    // the imported file; empty for a document from memory
  XELWideString documentName;  // names the file without a source path; stored as the source name
  std::int64_t fileSize = 0;   // used without a source path
  double fileDate = 0;         // used without a source path; 0 unknown
  XELWideString booksFolder;   // ends with "/"
  XELWideString originalPath;  // the file the book keeps a copy of; empty: none
  std::uint8_t level = 1;      // library option 36
  std::uint32_t cacheBytes = 4194304;
  bool rightToLeftMode = false;              // the import window runs right to left
  const char16_t* lookAlikeTable = nullptr;  // folds preview lines; null: as they are
  XELWideString currentAuthor;
  XELWideString currentTitle;
  XELWideString currentSeries;
  std::uint32_t currentFlags = 0;  // bit 0: the job's author wins; bit 1: its title wins
  // False for a scratch book that this run alone reads and then deletes:
  // it is written without waiting for the disk.
  bool durable = true;
};

enum class XELBookBuildStatus : std::uint8_t {
  kBuilt,         // the book file is complete and handed to the library
  kNotCreated,    // the file could not be created or its signature not written
  kInconsistent,  // the item list failed a consistency check (reported to the host)
  kCancelled,     // the host reported a cancel while the book was written
};

struct XELBookBuildResult {
  XELBookBuildStatus status = XELBookBuildStatus::kNotCreated;
  XELWideString path;                // the new book file; empty unless built
  XELLibraryFile* record = nullptr;  // what the host's AddImportedBook returned
  const char* errorKey = nullptr;    // "ErrSys2", "ErrSys3" or "ErrSys4" when inconsistent
};

// Builds one book from the engine's items and results. Errors of the
// container and of the file system are thrown (the book file is gone by
// then); the statuses above are returned.
XELBookBuildResult XELBuildBook(XELImport& engine, XELBookBuildJob& job, XELBookBuildHost& host);
