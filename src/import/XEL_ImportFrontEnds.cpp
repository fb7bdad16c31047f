#include "XEL_ImportFrontEnds.h"

#include <memory>

#include "XEL_FrontEnd.h"
#include "XEL_FrontEndEbook.h"
#include "XEL_FrontEndHelp.h"
#include "XEL_FrontEndRtf.h"

void XELInstallFrontEnds(XELImportPipeline& pipeline, const XELWideString& languagesFolder) {
  // The front ends share one engine, whose detector holds the language modules.
  // The context a start warmed up for this folder, when there is one.
  auto context = XELTakeFrontEndContext(languagesFolder);
  XELInstallTextFrontEnds(pipeline, context);
  XELInstallHelpFrontEnds(pipeline, context);
  XELInstallRtfFrontEnds(pipeline, context, std::make_shared<XELDocumentConverters>());
  XELInstallEbookFrontEnds(pipeline, context);
}
