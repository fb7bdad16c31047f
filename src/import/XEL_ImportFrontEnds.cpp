#include "XEL_ImportFrontEnds.h"

#include <memory>

#include "XEL_FrontEnd.h"
#include "XEL_FrontEndHelp.h"

void XELInstallFrontEnds(XELImportPipeline& pipeline, const XELWideString& languagesFolder) {
  // The front ends share one engine, whose detector holds the language modules.
  auto context = std::make_shared<XELFrontEndContext>();
  context->languagesFolder = languagesFolder;
  XELInstallTextFrontEnds(pipeline, context);
  XELInstallHelpFrontEnds(pipeline, context);
}
