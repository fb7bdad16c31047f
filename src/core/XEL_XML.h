// UTF-8 coding, text decoding by byte-order mark, and the small XML reader
// of the reading-position files.
//
// The UTF-8 coding is the six-byte form (code points up to 2^31 - 1) without
// checks for overlong forms or encoded surrogates: the program's own writers
// encode each UTF-16 unit on its own, so a surrogate pair arrives as two
// three-byte sequences and must decode back to the same two units. A code
// point above U+FFFF that arrives as one sequence becomes a surrogate pair;
// one above U+10FFFF, which UTF-16 cannot hold, becomes U+FFFD.
#pragma once

#include <cstdint>

#include "XELWideString.h"

// --- UTF-8 ---------------------------------------------------------------------
// The length of the sequence at p (1-6), or -1 with out = 0xFFFFFFFF.
int XELUtf8DecodeChar(const std::uint8_t* p, std::int64_t available, std::uint32_t& out);
// The number of bytes written (1-6), or -1 (nothing written) when the buffer
// is too short or c is 2^31 or above.
int XELUtf8EncodeChar(std::uint8_t* buffer, std::int64_t length, std::uint32_t c);
// Decodes up to the first malformed sequence; U+0000 and U+FEFF are dropped.
XELWideString XELUtf8ToWide(const std::uint8_t* p, std::int64_t n);
// The same for a string whose units each hold one byte; empty on any fault
// (a unit above 255, a malformed sequence, a code point 0 or above U+FFFF).
XELWideString XELUtf8BytesToWide(const XELWideString& w);
// True when at least one well-formed 2-4 byte sequence occurs and no
// malformed one (pure ASCII is false).
bool XELLooksLikeUtf8(const std::uint8_t* p, std::int64_t n);
bool XELLooksLikeUtf8W(const XELWideString& w);
// UTF-32LE/BE, UTF-16LE/BE or UTF-8 by the byte-order mark; ANSI otherwise.
XELWideString XELDecodeTextByBom(const std::uint8_t* p, std::int64_t n);

// --- XML -------------------------------------------------------------------------
class XELXMLData;

// One attribute, its value exactly as written between the quotes.
class XELXMLDataValue {
 public:
  XELXMLDataValue(XELXMLData* element, XELWideString name, XELWideString value);
  ~XELXMLDataValue();
  XELXMLDataValue(const XELXMLDataValue&) = delete;
  XELXMLDataValue& operator=(const XELXMLDataValue&) = delete;

  XELXMLDataValue* Next = nullptr;
  XELXMLDataValue* Prev = nullptr;
  XELXMLData* Element;
  XELWideString Name;
  XELWideString Value;
};

// One node. A node owns its children and attributes, both in document order.
class XELXMLData {
 public:
  enum NodeKind : std::uint8_t { kElement = 1, kProcessing = 2, kComment = 3, kText = 4 };

  // A root made by the caller, or a node appended to the parent's children.
  explicit XELXMLData(std::uint8_t kind, XELXMLData* parent = nullptr, XELWideString name = {});
  ~XELXMLData();
  XELXMLData(const XELXMLData&) = delete;
  XELXMLData& operator=(const XELXMLData&) = delete;

  // Replaces the node's children and attributes with the tree read from the
  // text. Never fails: malformed input gives the tree read up to the fault.
  static void Parse(XELXMLData* root, const XELWideString& text);
  // Deletes the children (from the last) and the attributes; the node stays.
  static void Clear(XELXMLData* node);

  XELXMLData* Next = nullptr;
  XELXMLData* Prev = nullptr;
  XELXMLData* FirstChild = nullptr;
  XELXMLData* LastChild = nullptr;
  XELXMLData* Parent = nullptr;
  XELXMLDataValue* FirstAttr = nullptr;
  XELXMLDataValue* LastAttr = nullptr;
  std::uint8_t Kind;
  XELWideString Name;  // element name, processing target, or comment or text content
};
