// The RTF front ends and the conversion of office documents: an RTF file,
// an RTF document queued from memory (a job of kind 3), and a Word or
// office document (.doc, .docx, .odt) that the word processor or the office
// suite converts into a temporary RTF file first.
//
// Each call reads with a fresh RTF reader into the shared engine, runs the
// analysis (preset code page 1250, plain text) and the book builder, and
// leaves the engine empty. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "XEL_DocConverter.h"
#include "XEL_FrontEnd.h"
#include "platform/win/win_folders.h"

// Library option "Prefer to use for import": 0 the word processor, 1 the
// office suite.
inline constexpr std::uint32_t kOptionPreferConverter = 37;
inline constexpr std::int32_t kRtfPresetCodepage = 1250;

// The converters of the import window, alive for the whole run of the
// program; the run loop shuts them down after its last job.
class XELDocumentConverters {
 public:
  XELDocConverter word;
  XELOpenDocConverter office;
  // The temporary folder for converted files when the pipeline has none.
  std::optional<win::TempFolder> ownTemp;

  explicit XELDocumentConverters(std::string officeProgram = "soffice", int timeoutMs = 180000)
      : office(std::move(officeProgram), timeoutMs) {}
  void ShutDown() {
    word.Quit();
    office.Terminate();
  }
};

// An RTF file into a book: the new book's path, or empty. "ErrRTF1" when the
// file is no RTF, "ErrRTF2" when reading it failed; an exception leaves the
// engine empty and goes on to the dispatcher, which logs it.
XELWideString XELImportRtfFile(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELWideString& path,
                               const XELWideString& sourceName);
// A queued RTF document (its Data), named by the job's Path.
void XELImportQueuedRtf(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source);
// A document converted to RTF and imported; the temporary RTF is deleted
// whatever happens. A document no converter can convert is logged as
// "ErrDocConvert".
XELWideString XELImportDocumentFile(XELImportPipeline& pipeline, XELFrontEndContext& context,
                                    XELDocumentConverters& converters, const XELImportSource& source);
// The first free temporary name for the document's RTF in the folder
// (ending with "/"): <name>.rtf, then "<name> -  01.rtf" ... "<name> -  09.rtf",
// "<name> -  10.rtf" ...
XELWideString XELDocumentTempRtfName(const XELWideString& folder, const XELWideString& documentPath);
// Converts with the preferred converter, then with the other; the RTF's
// path, or empty when neither wrote it.
XELWideString XELConvertDocumentToRtf(XELImportPipeline& pipeline, XELDocumentConverters& converters,
                                      const XELWideString& documentPath);
// One converter (0 the word processor, else the office suite); false when
// the RTF was written.
bool XELRunDocumentConverter(XELDocumentConverters& converters, const XELWideString& documentPath,
                             const XELWideString& target, std::int32_t converter);

// Puts the Rtf, Document and QueuedRtf front ends into the pipeline's table
// and the converters' shut-down into its run hooks.
void XELInstallRtfFrontEnds(XELImportPipeline& pipeline, std::shared_ptr<XELFrontEndContext> context,
                            std::shared_ptr<XELDocumentConverters> converters);
