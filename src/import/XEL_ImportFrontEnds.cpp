#include "XEL_ImportFrontEnds.h"

#include <memory>

#include "XEL_FrontEnd.h"
#include "XEL_FrontEndEbook.h"

void XELInstallFrontEnds(XELImportPipeline& pipeline, const XELWideString& languagesFolder) {
  auto context = std::make_shared<XELFrontEndContext>();
  context->languagesFolder = languagesFolder;
  XELInstallTextFrontEnds(pipeline, context);
  XELInstallEbookFrontEnds(pipeline, context);
}
