// The engine's reference decoders: the shared decoders applied at the
// decoding window's position.
#include "XEL_Import.h"
#include "XEL_References.h"

bool XELImport::DecodeNumericReference(char32_t& code, bool percentEscapes) {
  return XELDecodeNumericReference(sourceText, sourceLength, sourcePos, code, percentEscapes);
}

bool XELImport::DecodeNamedReference(char32_t& code) {
  return XELDecodeNamedReference(sourceText, sourceLength, sourcePos, code);
}
