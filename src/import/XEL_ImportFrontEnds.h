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
// prepares its languages.
void XELStartLanguageWarmUp(const XELWideString& languagesFolder);
