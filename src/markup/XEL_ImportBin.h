// One item of the import engine's output stream.
//
// Importers hand a document to the engine by appending to this stream: raw
// bytes whose encoding is decided later, UTF-16 text, control items and the
// data of embedded pictures and files. Appending never decodes; the
// tokenizer reads the stream later from the engine's read position. The
// append operations live on XELImport (XEL_Import.h).
#pragma once
#include <cstdint>
#include <memory>

#include "XEL_ImportPool.h"
#include "core/XELMem.h"
#include "core/XELWideString.h"

class XELImport;

// Kinds of output items.
enum : std::uint8_t {
  kXELBinBytes = 1,    // byte chunk: bytes in an encoding decided later
  kXELBinWide = 2,     // UTF-16 chunk
  kXELBinControl = 3,  // control item: subCode becomes the token kind
  kXELBinData = 5,     // data item: an embedded picture or file
};

// The size of a chunk that appends share; a block this size or larger gets
// an item of its own.
inline constexpr std::int32_t kXELBinChunk = 4096;

// Placement of a data item (low byte of value).
enum : std::uint32_t {
  kXELBinDataRegister = 1,  // register the picture only
  kXELBinDataPlace = 2,     // register it and place a picture reference here
};

class XELImportBin {
 public:
  XEL_IMPORT_POOLED(XELImportBin);

  XELImportBin() = default;
  XELImportBin(const XELImportBin&) = delete;
  XELImportBin& operator=(const XELImportBin&) = delete;
  // Moves the engine's read position off the item, frees the buffer, unlinks
  // the item and frees the name.
  ~XELImportBin();

  // Trims the buffer to what is used (freeing it when nothing is); only
  // chunks and data items hold a buffer.
  void Shrink();
  // Reallocates the buffer to n bytes (kinds 1, 5) or units (kind 2),
  // keeping what fits and zero-filling the rest; n below 1 frees it. used is
  // clamped to the new capacity.
  void Resize(std::int32_t n);
  // Frees the buffer, or lets go of the shared bytes; null afterwards.
  void ReleaseBuffer();

  // Bytes per element of the buffer: 2 for a UTF-16 chunk, else 1.
  std::int32_t ElementSize() const { return kind == kXELBinWide ? 2 : 1; }
  const std::uint8_t* Bytes() const { return buffer; }
  const char16_t* Units() const { return reinterpret_cast<const char16_t*>(buffer); }
  char16_t* Units() { return reinterpret_cast<char16_t*>(buffer); }

  XELImportBin* next = nullptr;
  XELImportBin* prev = nullptr;
  XELImport* owner = nullptr;
  std::uint8_t kind = 0;
  // Control item: the kind of the token it becomes; data item: the picture
  // or document kind (XELImport::PictureKindName).
  std::uint8_t subCode = 0;
  // Control item: its value (the code byte for sub-code 8); data item: the
  // placement in the low byte.
  std::uint32_t value = 0;
  // Bytes for kinds 1 and 5, UTF-16 units for kind 2; null when empty.
  std::uint8_t* buffer = nullptr;
  std::int32_t used = 0;      // bytes or units in use
  std::int32_t capacity = 0;  // bytes or units allocated
  // A byte chunk over a document's bytes that others hold too (the book's
  // copy of its source codes them meanwhile): `buffer` points into them,
  // this keeps them alive, and the item neither frees nor writes them.
  std::shared_ptr<const XELMem> shared;
  // Scratch count of a producer that fills a data item in steps.
  std::uint32_t counter = 0;
  // Document start (sub-code 16): the document's file name; data item: the
  // file name.
  XELWideString name;
};
