// The TCR reader: "!!8-Bit!!", a dictionary of 256 length-prefixed
// entries, then one byte per entry of text. The text goes to the markup
// import engine as 8-bit bytes; its code page is decided later.
//
// Clears the engine first; false when text was delivered (also none), true
// when the file is no TCR book, is damaged, or decodes to more than
// kXELPalmMaxText bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/XELWideString.h"

class XELImport;

bool TcrRead(const XELWideString& path, XELImport& engine);
bool XELTcrReadData(const std::uint8_t* data, std::size_t size, XELImport& engine);
