// The front ends of compiled HTML help (".CHM") and LIT books (".LIT"): the
// reader of the format fills the markup engine with the book's pages and
// pictures, then the analysis and the book builder run as for HTML.
//
// A fresh reader serves every file and is released on every way out. A
// failing reader step gives one error line ("ErrCHM1"; "ErrLit1", "ErrLit2",
// "ErrLit3") and no book; an exception leaves the engine empty and the file
// without a book and without a log line.
#pragma once
#include <functional>
#include <memory>

#include "XEL_FrontEnd.h"
#include "formats/xel_chm.h"
#include "formats/xel_lit.h"

// --- CHM steps -----------------------------------------------------------------
// Empties the engine and appends every page in reading order: a file-begin
// item with the page's name, markup or plain text, its bytes, the end of
// the part.
void XELChmImportPages(XEL_CHM& chm, XELImport& engine);
// Every other file the engine can classify by its extension, in directory
// order, as a picture item registered under its name. Files are read in
// offset order first, so that the compressed section decodes forward.
void XELChmImportImages(XEL_CHM& chm, XELImport& engine);

// --- LIT steps (true on failure, like the reader's steps) ----------------------------
// Rebuilds the package from "/meta", loads it into the engine's element
// list and builds the reading order.
bool XELLitImportPackage(XELLit& lit, XELImport& engine);
// The reading order: for each spine entry of the package, the manifest item
// of its id (through the fallbacks), first match by id ignoring case.
void XELLitBuildSpine(XELLit& lit, XELImport& engine);
// The cover named by the guide, the first stylesheet, every document of the
// reading order, then every other picture of the manifest (registered so
// that the documents' references find it). A picture of the manifest that
// cannot be read is skipped and named to `pictureSkipped`; the book goes on.
bool XELLitImportCoverImage(XELLit& lit, XELImport& engine,
                            const std::function<void(const XELLitManifest&)>& pictureSkipped = {});
// One manifest item into the engine's output stream.
bool XELLitImportItem(XELLit& lit, XELImport& engine, const XELLitManifest& item, bool placePicture);

// --- The front ends ------------------------------------------------------------------
XELWideString XELImportChmFile(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source);
XELWideString XELImportLitFile(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source);
// Puts both into the pipeline's table (Chm, Lit).
void XELInstallHelpFrontEnds(XELImportPipeline& pipeline, std::shared_ptr<XELFrontEndContext> context);
