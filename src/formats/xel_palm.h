// Readers of Palm databases (".PDB", ".PRC"): Plucker documents and PalmDoc
// books. They turn the database's text into the output stream of the markup
// import engine as 8-bit text (its code page is decided later by the
// import's detection), Plucker's styles as the engine's control codes and
// its Unicode characters as 16-bit units. Pictures, links and other records
// are not read.
//
// Every reader clears the engine first and returns false when text was
// delivered, true when the file cannot be read. The readers work from the
// file's bytes in memory; every record is clamped to the file, and record
// 0's compression and text-record count decide how a PalmDoc book is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/XELWideString.h"

class XELImport;

// Plucker first; when the file is no Plucker document, PalmDoc.
bool PalmRead(const XELWideString& path, XELImport& engine);
bool PluckerRead(const XELWideString& path, XELImport& engine);

// The same over bytes already in memory.
bool XELPalmReadData(const std::uint8_t* data, std::size_t size, XELImport& engine);
bool XELPluckerReadData(const std::uint8_t* data, std::size_t size, XELImport& engine);
bool XELPalmDocReadData(const std::uint8_t* data, std::size_t size, XELImport& engine);

// PalmDoc decompression of one record, appended to `out` until it holds
// `limit` bytes (later bytes are dropped). A CR of literal text becomes LF.
void XELPalmDocDecompress(const std::uint8_t* in, std::size_t count, std::vector<std::uint8_t>& out, std::size_t limit);

// The largest Palm or TCR file read, and the most text a file may decode
// to; beyond either the file is refused.
inline constexpr std::int64_t kXELPalmMaxFile = 64 << 20;
inline constexpr std::size_t kXELPalmMaxText = std::size_t{256} << 20;

// Reads a whole file of at most kXELPalmMaxFile bytes; false when it
// cannot be read or is larger.
bool XELPalmReadFile(const XELWideString& path, std::vector<std::uint8_t>& bytes);
// Reads the file and runs `read` over its bytes; true (the engine cleared)
// when the file cannot be read.
bool XELPalmReadPath(const XELWideString& path, XELImport& engine,
                     bool (*read)(const std::uint8_t* data, std::size_t size, XELImport& engine));
// Hands collected 8-bit text to the engine in blocks of 64 KiB.
void XELPalmAppendText(XELImport& engine, const std::vector<std::uint8_t>& text);
