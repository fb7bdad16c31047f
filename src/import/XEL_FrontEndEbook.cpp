#include "XEL_FrontEndEbook.h"

#include "xel_epub.h"
#include "xel_palm.h"
#include "xel_tcr.h"

namespace {

struct EbookSteps {
  const char* errorKey;
  std::int32_t preset;  // the code page the documents are decoded with, or none
  bool markup;
};

EbookSteps StepsOf(XELEbookKind kind) {
  switch (kind) {
    case XELEbookKind::Palm:
    case XELEbookKind::Tcr:
      // A TCR book that cannot be read is reported as a Palm one.
      return {"ErrPALM", kNoPresetCodepage, false};
    case XELEbookKind::Epub:
      break;
  }
  return {"ErrEpub1", kXELCodepageUTF8, true};
}

// The reader's part: true when it refused the file. A fresh ePub reader
// serves each file; the Palm and TCR readers are single calls.
bool ReadInto(XELImport& engine, const XELWideString& path, XELEbookKind kind, XEL_ePub& epub) {
  switch (kind) {
    case XELEbookKind::Palm:
      return PalmRead(path, engine);
    case XELEbookKind::Tcr:
      return TcrRead(path, engine);
    case XELEbookKind::Epub:
      break;
  }
  if (epub.Open(path, engine)) return true;
  return !epub.Import();
}

}  // namespace

XELWideString XELImportEbookFile(XELImportPipeline& pipeline, XELFrontEndContext& context,
                                 const XELImportSource& source, XELEbookKind kind) {
  XELImport& engine = context.engine;
  const XELWideString& shown = source.sourceName.IsEmpty() ? source.path : source.sourceName;
  const EbookSteps steps = StepsOf(kind);
  XEL_ePub epub;
  engine.Clear();
  try {
    XELWideString book;
    if (ReadInto(engine, source.path, kind, epub)) {
      pipeline.Log.LogKey(steps.errorKey, shown);
    } else {
      // A package's pages take their pictures from the package only.
      XELAnalyseDocument(pipeline, engine, source.path, steps.preset, steps.markup, kind != XELEbookKind::Epub);
      book = XELFrontEndBuildBook(pipeline, engine, source.path, source.sourceName, 0, 0);
    }
    engine.Clear();
    epub.Clear();
    return book;
  } catch (...) {
    engine.Clear();
    epub.Clear();
    throw;
  }
}

void XELInstallEbookFrontEnds(XELImportPipeline& pipeline, std::shared_ptr<XELFrontEndContext> context) {
  const auto install = [&](XELImportFrontEnd frontEnd, XELEbookKind kind) {
    pipeline.FrontEnds[static_cast<std::size_t>(frontEnd)] =
        [context, kind](XELImportPipeline& p, const XELImportSource& s) { XELImportEbookFile(p, *context, s, kind); };
  };
  install(XELImportFrontEnd::Palm, XELEbookKind::Palm);
  install(XELImportFrontEnd::Tcr, XELEbookKind::Tcr);
  install(XELImportFrontEnd::Epub, XELEbookKind::Epub);
}
