// The e-book front ends: Palm databases (".PDB", ".PRC"), TCR books and
// ePub packages. Each has its reader fill the shared engine with the book's
// documents and pictures, then runs the analysis and the book builder as
// the plain-text front end does. A file the reader refuses gives one error
// line of the log (the key of its format followed by the file's name) and
// no book; the engine is empty before and after every file.
#pragma once
#include <memory>

#include "XEL_FrontEnd.h"

enum class XELEbookKind { Palm, Tcr, Epub };

// One file into a book; its path, or empty when none was built. An
// exception leaves the engine empty and goes on to the dispatcher, which
// logs it.
XELWideString XELImportEbookFile(XELImportPipeline& pipeline, XELFrontEndContext& context,
                                 const XELImportSource& source, XELEbookKind kind);

// Puts the Palm, TCR and ePub front ends into the pipeline's table; they
// share the engine of the context with the text front ends.
void XELInstallEbookFrontEnds(XELImportPipeline& pipeline, std::shared_ptr<XELFrontEndContext> context);
