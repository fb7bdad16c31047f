// Reading the stored texts of records into buffers kept by the caller: the
// start-up reads two of them for each of 10^5 records, and a new string per
// read was most of what those reads cost.
#pragma once
#include <string>
#include <string_view>

class XELOpt;

// The node's value as XELOpt::AsWideString reads it (little-endian units; an
// odd last byte is a unit of its own), into `units`.
void XELReadStoredUnits(const XELOpt& node, std::u16string& units);

// The path of a book whose name a configuration stores, into `path`: only a
// plain file name (no folder part, not "." or "..", no NUL) is joined to the
// folder; false, and `path` empty, for any other name.
bool XELStoredNamePath(std::u16string_view folder, std::u16string_view name, std::u16string& path);
