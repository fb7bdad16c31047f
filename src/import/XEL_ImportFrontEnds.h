// Every front end of the import, installed into a pipeline: the one place
// that says which formats the program reads. The import window and the
// developer tool both install through it, so they never import differently.
#pragma once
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
