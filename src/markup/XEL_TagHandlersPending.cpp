// Tag handlers that do nothing yet: the tag still goes through the open-tag
// stack and its text is removed, but nothing is inserted for it. A handler
// leaves this list when its real body is written.
#include "XEL_Import.h"

#define XEL_PENDING_HANDLER_A(name) \
  void XELImport::name(XELImportItem*, XELImportItem*, XELWideString&) {}
#define XEL_PENDING_HANDLER_B(name) \
  void XELImport::name(XELImportOEB*, XELImportOEB*) {}

XEL_TAG_HANDLERS_A(XEL_PENDING_HANDLER_A)
XEL_TAG_HANDLERS_B(XEL_PENDING_HANDLER_B)
