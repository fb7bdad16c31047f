// Copying chosen books into a folder that can later be connected as an
// outside library: each book file under a name made by the book-file name
// template (library options 4, 9, 10, 11; ".qlb"), and a Global.cfg with
// their records when the folder has none yet (an existing one is never
// read or changed).
//
// Every copy is checked: a book that fails leaves no partial file and no
// record, and is reported. Records are keyed by the copy's file name and
// carry the copy's size and times, so that connecting the folder finds
// them; the rest of each record is the source book's.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "XELWideString.h"

class XELLibrary;
class XELLibraryFile;

struct XELCopyBooksResult {
  std::int32_t copied = 0;
  // The books that could not be copied (no file, no record left of them).
  std::vector<XELLibraryFile*> failed;
  // Global.cfg was absent and has been written; `databaseError` when it was
  // absent and could not be written (nothing was left in its place).
  bool databaseWritten = false;
  bool databaseError = false;
};

// Copies the books, in the order given, into the existing folder. `copy`
// copies one book to its target (the default copies the book's file; the
// window passes one that copies the reader's open file of the open book);
// it returns 0 on success. `progress` sees the number of books done.
XELCopyBooksResult XELCopyBooksToFolder(
    XELLibrary& library, const std::vector<XELLibraryFile*>& books, const XELWideString& folder,
    const std::function<std::int32_t(XELLibraryFile& book, const XELWideString& target)>& copy = {},
    const std::function<void(std::int32_t done)>& progress = {});
