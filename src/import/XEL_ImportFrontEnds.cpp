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
  // The text front ends take the start's file analysed ahead, or drop it;
  // every other one drops it (and stops its thread) before it uses the engine.
  for (std::size_t i = 0; i < pipeline.FrontEnds.size(); ++i) {
    XELImportFrontEndFn& slot = pipeline.FrontEnds[i];
    if (!slot || i == static_cast<std::size_t>(XELImportFrontEnd::Text) ||
        i == static_cast<std::size_t>(XELImportFrontEnd::Markup))
      continue;
    slot = [context, inner = std::move(slot)](XELImportPipeline& p, const XELImportSource& s) {
      XELFrontEndDropAhead(*context);
      inner(p, s);
    };
  }
}
