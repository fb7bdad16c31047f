// The text atoms of a book's "Text" stream: runs of UTF-16 text, runs of
// spaces, style switches, embedded objects and paragraph ends, each led by
// one code byte (the byte layout is in docs/formats.md, "Text atoms").
//
// Two writers share one coding: XELTextAtomWrite appends to an opened
// container stream, XELTextAtomWritePatch to an in-memory XELStream (the
// paragraph editor's edited paragraphs). XELTextAtomRead walks the text range
// by range along a paragraph index and can read edited paragraphs from an
// edits record (an XELOpt whose children, keyed by line number, hold the
// atoms of a whole paragraph) in place of the stored ones.
#pragma once
#include <cstdint>
#include <vector>

#include "XELWideString.h"
#include "XEL_ParagInfo.h"

class XELContainerOpenedFile;
class XELOpt;
class XELStream;

enum XELTextAtomKind : std::int32_t {
  kAtomNone = 0,  // end of the text, or bytes that do not form an atom
  kAtomText = 1,
  kAtomSpaces = 2,
  kAtomParagraphEnd = 3,
  kAtomStyle = 4,
  kAtomObject = 5,
};

// Object types: a link's target number, a picture's number.
enum XELTextAtomObject : std::int32_t {
  kAtomObjectLink = 0,
  kAtomObjectPicture = 1,
};

// Limits of the coding.
inline constexpr std::int32_t kAtomMaxRun = 127;        // units per text run
inline constexpr std::int32_t kAtomMaxStyle = 111;      // style numbers 0-111
inline constexpr std::int32_t kAtomMaxObjectType = 31;  // object types 0-31
inline constexpr std::int32_t kAtomMaxObjectLength = 0x7FFFFFF;

class XELTextAtomWrite {
 public:
  // Appends one atom at the write position and advances it. Kind 1: count
  // units from data; 2: count spaces; 3: paragraph end; 4: style `value`;
  // 5: object of type `value` with count bytes from data. Atoms whose
  // arguments are out of range are dropped silently.
  void Put(std::int32_t kind, std::int32_t value, std::int32_t count, const void* data);

  std::uint64_t position = 0;
  XELContainerOpenedFile* stream = nullptr;  // not owned
};

class XELTextAtomWritePatch {
 public:
  explicit XELTextAtomWritePatch(XELStream* target = nullptr) : stream(target) {}
  // The same coding as XELTextAtomWrite::Put, appended to the stream.
  void Put(std::int32_t kind, std::int32_t value, std::int32_t count, const void* data);

  XELStream* stream = nullptr;  // not owned
};

class XELTextAtomRead {
 public:
  static constexpr std::int64_t kUnknown = -1;  // range end not yet known
  static constexpr std::int32_t kNoIndex = -2;
  static constexpr std::int32_t kLocate = -1;

  // A reader over `text` from `start` (0: the first paragraph) up to `end`.
  // Either list may be null.
  XELTextAtomRead(XELContainerOpenedFile* text, std::int64_t start, std::int64_t end,
                  XELParagInfo* paragraphs = nullptr, const XELOpt* editsRecord = nullptr);
  XELTextAtomRead() = default;
  XELTextAtomRead(const XELTextAtomRead&) = delete;
  XELTextAtomRead& operator=(const XELTextAtomRead&) = delete;

  // Decodes the next atom and returns its kind; its contents are left in
  // text, countOrLength, styleOrType and objectData, its start in
  // lastAtomStart. With useEdits, paragraphs present in the edits record are
  // read from there (their atoms get reference positions).
  std::int32_t Next(bool useEdits);

  // --- Fields, in this order -------------------------------------------------
  const std::uint8_t* editData = nullptr;  // borrowed from the edits record
  std::int32_t editLength = 0;
  std::int64_t rangeEnd = kUnknown;
  std::int32_t paragraph = kLocate;
  std::int32_t nextEntry = -1;  // the index entry that ends the paragraph; -1 none
  std::int64_t position = 0;
  std::int64_t lastAtomStart = 0;
  std::int64_t streamEnd = 0;
  XELContainerOpenedFile* stream = nullptr;  // not owned
  XELParagInfo* index = nullptr;             // not owned
  const XELOpt* edits = nullptr;             // not owned
  std::int32_t lastKind = kAtomNone;
  std::int32_t styleOrType = 0;
  std::int32_t countOrLength = 0;
  std::vector<std::uint8_t> objectData;
  XELWideString text;

 private:
  std::int32_t Finish();
  void LocateParagraph();
  std::int32_t DecodeFromStream();
  std::int32_t DecodeFromEdit();
  template <class Source>
  std::int32_t Decode(Source src, std::int64_t& pos, std::int64_t end);

  std::vector<char16_t> scratch_;  // the units of the text being joined
};
