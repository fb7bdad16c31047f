// The numbered option tree: the program's settings and metadata record.
//
// A node has a 32-bit id, unique among its siblings, and an untyped value of
// any number of bytes; what an id means is fixed by the code that uses the
// tree. Children are kept in a TBTree ordered by id (item slot 0), and a node
// may carry a second index of its children in a caller's order (item slot 1).
// A tree's nodes, their children indexes and their values live in blocks
// that the root owns: a settings file of a million records is made without a
// million heap calls, and emptying the root gives the blocks back at once.
//
// Two serialised forms: the compact binary form, written into every settings
// file and book and fixed byte for byte, and the older legacy form, which is
// only read. Both are read through a callback, so that the same code reads
// from a file, a container stream or a memory block (the adapters below).
//
// Texts: AnsiString is std::string (8-bit, the ANSI code page), the outside
// wide string is std::u16string, the engine's text XELWideString.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "XELWideString.h"
#include "XEL_BTree.h"

class XELFile;
class XELContainerOpenedFile;

// The failure of every adapter: a short source, or content that cannot be a
// tree. Carries the code 1, the unit "XEL_Options" and the adapter's line.
class XELOptError : public std::runtime_error {
 public:
  explicit XELOptError(int line);
  static const char* Unit() { return "XEL_Options"; }
  int Code() const { return 1; }
  int Line() const { return FLine; }

 private:
  int FLine;
};

enum XELOptLine : int {
  kXELOptLineContainer = 1182,
  kXELOptLineFile = 1201,
  kXELOptLineMemory = 1261,
  // The tree reader's own refusal (nesting too deep, an unused size code);
  // the adapters report it under their own line, as they do a short source.
  kXELOptLineContent = 0,
};

// A positioned byte target for the adapters. XELFile and the memory block
// have theirs here; the container's opened files implement one in the
// container library.
class XELOptRandomAccess {
 public:
  virtual ~XELOptRandomAccess() = default;
  virtual std::uint64_t Size() = 0;
  virtual void ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) = 0;
  virtual void WriteAt(std::uint64_t position, const void* bytes, std::uint32_t count) = 0;
};

// A memory block as a read-only source.
class XELOptMemoryBlock final : public XELOptRandomAccess {
 public:
  XELOptMemoryBlock(const void* data, std::uint64_t size)
      : FData(static_cast<const std::uint8_t*>(data)), FSize(size) {}
  std::uint64_t Size() override { return FSize; }
  void ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) override;
  void WriteAt(std::uint64_t position, const void* bytes, std::uint32_t count) override;

 private:
  const std::uint8_t* FData;
  std::uint64_t FSize;
};

// The position of one adapter call. Its read callback throws XELOptError
// with the adapter's line when the bytes asked for pass the end.
struct XELOptCursor {
  XELOptRandomAccess* target;
  std::uint64_t position;
  int line;
};
bool XELOptReadCallback(void* cursor, void* buffer, std::uint32_t count);
int XELOptWriteCallback(void* cursor, const void* bytes, std::uint32_t count);

// Runs body(readCallback, context) over the source; a refusal of the content
// is reported under the adapter's line, as a short source is.
template <typename Body>
void XELOptReadWith(XELOptRandomAccess& source, std::uint64_t position, int line, Body body);

class XELOpt : public TBTreeItem {
 public:
  // Returns its own result; Write returns the last one.
  using WriteFn = int (*)(void* context, const void* bytes, std::uint32_t count);
  // With a buffer: fill count bytes or throw. Without: true when count bytes
  // are NOT available, changing nothing.
  using ReadFn = bool (*)(void* context, void* buffer, std::uint32_t count);

  // Records nested deeper than this are refused: the trees come from files
  // that other people make (shared books, collection databases, language
  // modules), and reading recurses once per level.
  static constexpr int kMaxDepth = 64;

  XELOpt();  // a root
  ~XELOpt();
  XELOpt(const XELOpt&) = delete;
  XELOpt& operator=(const XELOpt&) = delete;
  // A child lives in its root's store, a root on the heap or wherever its
  // owner put it: delete sends each back to where it came from.
  static void* operator new(std::size_t size);
  static void operator delete(XELOpt* node, std::destroying_delete_t);

  // --- Node management ----------------------------------------------------
  // A new child with that id, counted and put into the second index but not
  // into the children index (every caller below does that).
  static XELOpt* XELOptChild(XELOpt* parent, std::uint32_t id);
  void ClearChildren();
  XELOpt* AddChild();
  void SetSecondIndex(TBTree::CompareFn compare, void* context);
  static int CompareId(void* context, TBTreeItem* a, TBTreeItem* b);
  void Assign(const XELOpt& source);

  XELOpt* Find(std::uint32_t id) const;
  XELOpt* FindOrAdd(std::uint32_t id);
  // Children in id order: FirstChild, then NextChild.
  XELOpt* FirstChild() const;
  XELOpt* NextChild(const XELOpt* child) const;
  // Children in the order of the second index (null without one).
  TBTree* SecondIndex() const { return FSecond.get(); }

  XELOpt* Parent() const { return FParent; }
  XELOpt* Root() const { return FRoot; }
  std::uint32_t Id() const { return FId; }
  std::int32_t ChildCount() const { return FCount; }
  std::uint32_t FreeIdHint() const { return FFreeHint; }
  const std::uint8_t* Value() const { return FLength == 0 ? nullptr : FLength <= kInline ? FInline : FValue; }
  std::uint32_t ValueLength() const { return FLength; }

  // --- Own value ------------------------------------------------------------
  void SetIntValue(std::int32_t v) { SetUIntValue(static_cast<std::uint32_t>(v)); }
  void SetUIntValue(std::uint32_t v);
  void SetInt64Value(std::int64_t v);
  void SetBoolValue(bool v);
  void SetDoubleValue(double v);
  void SetAnsiValue(const std::string& v);
  void SetTextValue(const XELWideString& v);
  void SetWideValue(const std::u16string& v);
  void SetBlobValue(const void* bytes, std::uint32_t length);

  std::int32_t AsInt() const { return static_cast<std::int32_t>(AsUInt()); }
  std::uint32_t AsUInt() const;
  std::int64_t AsInt64() const;
  bool AsBool() const { return FLength > 0 && Value()[0] != 0; }
  double AsDouble() const;
  std::string AsAnsiString() const;
  std::u16string AsWideString() const;
  XELWideString AsText() const;

  // --- Children by id -------------------------------------------------------
  XELOpt* SetInt(std::uint32_t id, std::int32_t v);
  XELOpt* SetUInt(std::uint32_t id, std::uint32_t v);
  XELOpt* SetInt64(std::uint32_t id, std::int64_t v);
  XELOpt* SetBool(std::uint32_t id, bool v);
  XELOpt* SetDouble(std::uint32_t id, double v);
  XELOpt* SetAnsiString(std::uint32_t id, const std::string& v);
  XELOpt* SetWideString(std::uint32_t id, const std::u16string& v);
  XELOpt* SetText(std::uint32_t id, const XELWideString& v);
  XELOpt* SetBlob(std::uint32_t id, const void* bytes, std::uint32_t length);

  std::int32_t GetInt(std::uint32_t id, std::int32_t def) const;
  std::uint32_t GetUInt(std::uint32_t id, std::uint32_t def) const;
  bool GetBool(std::uint32_t id, bool def) const;
  double GetDouble(std::uint32_t id, double def) const;
  std::string GetAnsiString(std::uint32_t id, const std::string& def) const;
  std::u16string GetWideString(std::uint32_t id, const std::u16string& def) const;
  XELWideString GetText(std::uint32_t id, const XELWideString& def) const;

  // --- Binary forms -----------------------------------------------------------
  int Write(WriteFn write, void* context);
  void Read(ReadFn read, void* context);
  void ReadLegacy(ReadFn read, void* context);

  // --- Adapters (a short source or bad content throws XELOptError) ----------
  static std::uint64_t WriteToFile(XELOpt& tree, XELFile& file, std::uint32_t position);
  static void ReadFromFile(XELOpt& tree, XELFile& file, std::uint32_t position);
  static void ReadLegacyFromFile(XELOpt& tree, XELFile& file, std::uint32_t position);
  static void ReadFromMemory(XELOpt& tree, const void* data, std::uint64_t size);
  static void ReadLegacyFromMemory(XELOpt& tree, const void* data, std::uint64_t size);
  // Defined by the container library, which owns XELContainerOpenedFile.
  static std::uint64_t WriteToContainer(XELOpt& tree, XELContainerOpenedFile& file, std::uint32_t position);
  static void ReadFromContainer(XELOpt& tree, XELContainerOpenedFile& file, std::uint32_t position);
  // The shared core of the positioned adapters; `line` names the adapter.
  static std::uint64_t WriteTo(XELOpt& tree, XELOptRandomAccess& target, std::uint64_t position);
  static void ReadFrom(XELOpt& tree, XELOptRandomAccess& source, std::uint64_t position, int line, bool legacy);

 private:
  // Where a tree's nodes and the values of its nodes live (XEL_Options.cpp).
  class Store;
  // Values of up to this many bytes (numbers, dates, flags) sit in the node.
  static constexpr std::uint32_t kInline = 8;

  XELOpt(XELOpt* parent, std::uint32_t id);
  XELOpt* NewChild(std::uint32_t id);
  void Detach();
  void DeleteChildren();
  void DeleteTree();
  std::uint8_t* NewValue(std::uint32_t length);
  void SetValueBytes(const void* bytes, std::uint32_t length);
  void ValueChanged();
  void FreeValue();
  int WriteNode(WriteFn write, void* context);
  void ReadValue(ReadFn read, void* context, std::uint32_t length);
  void ReadChildren(ReadFn read, void* context, int depth);
  void ReadLegacyChildren(ReadFn read, void* context, int depth);

  XELOpt* FParent = nullptr;
  TBTree* FChildren = nullptr;  // in the root's store
  std::unique_ptr<TBTree> FSecond;
  XELOpt* FRoot;
  Store* FStore = nullptr;  // a root's, made with its first child or value
  union {
    std::uint8_t* FValue;  // longer values: the store's (a root's own: the heap's)
    std::uint8_t FInline[kInline];
  };
  std::uint32_t FId = 0;
  std::int32_t FCount = 0;
  std::uint32_t FFreeHint = 0;
  std::uint32_t FLength = 0;
};

template <typename Body>
void XELOptReadWith(XELOptRandomAccess& source, std::uint64_t position, int line, Body body) {
  XELOptCursor cursor{&source, position, line};
  try {
    body(XELOptReadCallback, static_cast<void*>(&cursor));
  } catch (const XELOptError& e) {
    if (e.Line() == kXELOptLineContent) throw XELOptError(line);
    throw;
  }
}
