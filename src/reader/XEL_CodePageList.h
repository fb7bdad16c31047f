// The code-page list of the reader: the three Unicode forms first, then every
// code page of the built-in table in table order. The selection starts on the
// first entry, moves to the ANSI code page when the table holds it, and then
// to the configuration's code page (option 3) when one entry has it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct XELCodePageEntry {
  std::int32_t number;    // -1 UTF-16LE, -2 UTF-16BE, -3 UTF-8, else the code page
  std::int32_t maxBytes;  // per character
  std::u16string name;
};

std::vector<XELCodePageEntry> XELBuildCodePageList();
std::int32_t XELSelectCodePage(const std::vector<XELCodePageEntry>& list, std::int32_t ansiCodePage,
                               std::int32_t configured);
