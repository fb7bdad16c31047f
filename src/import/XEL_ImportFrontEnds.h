// Every front end of the import, installed into a pipeline: the one place
// that says which formats the program reads. The import window and the
// developer tool both install through it, so they never import differently.
#pragma once
#include <chrono>
#include <functional>

#include "XELWideString.h"

class XELImportPipeline;

// `languagesFolder` is where the language modules are ("/" at the end);
// empty means the "Languages" folder beside the program.
void XELInstallFrontEnds(XELImportPipeline& pipeline, const XELWideString& languagesFolder = {});

// Starts loading every language module of `languagesFolder` on a thread of
// its own, into the engine that the next XELInstallFrontEnds for the same
// folder installs: a start that is sure to import (a file on its command
// line) has the modules by the time its window is made. Modules that fail to
// load here are loaded again, and their failure logged, when the import
// prepares its languages. With `importPath` (the file the start imports),
// the thread then reads and analyses that file too, as the import would
// with the library's first values; the import takes the result when file,
// modules and values are still the same, else it drops it and does it all
// itself.
void XELStartLanguageWarmUp(const XELWideString& languagesFolder, const XELWideString& importPath = {});

// The start's early page: the thread writes the beginning of the book to
// come (the same text laid out with the same values) as a book of its own
// into `folder`, when the file is large enough for the wait to matter:
// after its analysis of the whole file, or, for a FictionBook whose
// beginning gives the same page, from an analysis of that beginning before
// the whole (a page made before any window named a folder waits in a
// folder of its own for the first one that does). The window names the
// folder before the import runs, takes the book once it is there (empty
// until then; given once, the taker deletes it), and names no folder when
// the import has ended: a book made and not taken is then deleted, and one
// the thread finishes later too. `ready` is called as soon as the book can
// be taken (on the thread that made it, or within this call for a page that
// waited), and never once this call's want has been replaced by the next
// one: it must neither block nor call these functions (a window posts
// itself a message).
void XELWantEarlyPage(const XELWideString& folder, std::function<void()> ready = {});
XELWideString XELTakeEarlyPage();
// The window has painted the page it took. The thread that made a page
// from a FictionBook's beginning holds the rest of that document's analysis
// back until then (or until no window wants a page, or for at most the
// wait below), so that the page is painted on cores of its own.
void XELEarlyPagePainted();
// That wait's bound (250 ms; tests lengthen it).
void XELSetEarlyPagePaintWait(std::chrono::milliseconds wait);
