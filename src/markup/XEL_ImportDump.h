// Developer dumps of the engine's streams, one line per item, in plain
// ASCII (other units as \uXXXX), for golden files and test failures.
//
// Output item lines:   bytes <used> <hex>  |  wide <used> "<text>"
//                      control <sub-code> <value> ["<name>"]
//                      data <kind> <kind name> <placement> "<name>" <size> <hex>
// Token lines:         word "<text>" | space <n> | br | tab | special <n>
//                      line <index> | open <code> | control <code> ["<text>"]
//                      save <bits> | restore <bits> | font <n> | colour <n>
//                      picture "<name>" | picture-data "<name>"
//                      anchor "<text>" | file "<text>" | end | empty
//                      kind <k> <value> for any other kind
// Long buffers show their first 32 bytes and "...".
#pragma once
#include <string>

#include "XEL_Import.h"

std::string XELDumpText(const XELWideString& text);
std::string XELDumpOutput(const XELImport& engine);
// From `from` (the first token when null) to the end of the list.
std::string XELDumpTokens(const XELImport& engine, const XELImportItem* from = nullptr);
// One token's line, without the line break.
std::string XELDumpToken(const XELImportItem& item);
