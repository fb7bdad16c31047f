// Every front end of the import, installed into a pipeline: the one place
// that says which formats the program reads. The import window and the
// developer tool both install through it, so they never import differently.
#pragma once
#include "XELWideString.h"

class XELImportPipeline;

// `languagesFolder` is where the language modules are ("/" at the end);
// empty means the "Languages" folder beside the program.
void XELInstallFrontEnds(XELImportPipeline& pipeline, const XELWideString& languagesFolder = {});
