#include "XEL_ImportFrontEnds.h"

#include <memory>

#include "XEL_FrontEnd.h"
#include "XEL_FrontEndEbook.h"
#include "XEL_FrontEndHelp.h"
#include "XEL_FrontEndRtf.h"

void XELInstallFrontEnds(XELImportPipeline& pipeline, const XELWideString& languagesFolder) {
  // The front ends share one engine, whose detector holds the language modules.
  auto context = std::make_shared<XELFrontEndContext>();
  context->languagesFolder = languagesFolder;
  XELInstallTextFrontEnds(pipeline, context);
  XELInstallHelpFrontEnds(pipeline, context);
  XELInstallRtfFrontEnds(pipeline, context, std::make_shared<XELDocumentConverters>());
  XELInstallEbookFrontEnds(pipeline, context);
}
