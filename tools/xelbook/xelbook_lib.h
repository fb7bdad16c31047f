// The developer tool's commands as functions, so that tests call them
// directly: the import pipeline without its window, a book's record and
// text, and the markup engine's tokens of a file.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "XEL_ExportReflow.h"

namespace xelbook {

// Imports each file (archives too) into `folder` as the import window would;
// one line per book made on `out`, the import log's error lines on `err`.
// 0 when every file gave at least one book, 1 otherwise. `languages` is the
// folder of the language modules (empty: "Languages" beside the program).
int Import(const std::vector<std::string>& files, const std::string& folder, std::ostream& out, std::ostream& err,
           const std::string& languages = {});

// The record's fields ("Name: value"), the streams with their sizes, "--",
// then the text: one paragraph a line, headings with a leading "# ",
// pictures as "[picture N WxH]". 0, or 1 when the book cannot be read.
int Dump(const std::string& book, std::ostream& out, std::ostream& err);

// The code page and language the analysis decided, then the tokens the
// book builder would read, one a line. For plain text and the markup
// family (HTML, FictionBook); 1 for any other file or a read failure.
int Items(const std::string& file, std::ostream& out, std::ostream& err, const std::string& languages = {});

// The text the export writes of a book, in UTF-8: the tagged header block
// (with `settings`' code page number) and the text reflowed by the settings;
// with `mixBookmarks` the book's bookmark blocks stand before their lines
// and those beyond the last line follow the text. 0, or 1 when the book
// cannot be prepared.
int ExportText(const std::string& book, const XELExportSettings& settings, std::int32_t codepage, bool mixBookmarks,
               std::ostream& out, std::ostream& err);

}  // namespace xelbook
