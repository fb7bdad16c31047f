// The named text tree of skin descriptions ("CONFIG.INI" in a skin's zip).
//
// The text format: 8-bit lines of key "=" value; ";" starts a comment; a
// line "{" opens a block of children under the last key read, a line "}"
// closes it. Control bytes are dropped, keys and values trimmed; a key
// without "=" has the empty value; a repeated key keeps its node and takes
// the last value.
//
// Keys are matched exactly (case-sensitive). The children are ordered by the
// bytes of their keys, which gives the same matches as a locale's ordering
// without depending on the system locale; only look-ups rely on the order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "XEL_BTree.h"
#include "XEL_Options.h"

class XELOptIni : public TBTreeItem {
 public:
  // Blocks nested deeper than this are refused (skins are shared files and
  // the parser recurses once per block).
  static constexpr int kMaxDepth = 64;

  XELOptIni();  // a root
  ~XELOptIni();
  XELOptIni(const XELOptIni&) = delete;
  XELOptIni& operator=(const XELOptIni&) = delete;

  // A new child whose key is the text without blanks, control bytes, "{"
  // and "}" at both ends; counted, but not yet in the parent's index.
  static XELOptIni* XELOptIniChild(XELOptIni* parent, const std::string& key);
  void ClearChildren();
  static int CompareKey(void* context, TBTreeItem* a, TBTreeItem* b);
  void SetValue(const std::string& value) { FValue = value; }
  // Only for a node outside an index (a root, or before insertion).
  void SetKey(const std::string& key) { FKey = key; }

  XELOptIni* Find(const std::string& key) const;
  XELOptIni* FindOrAdd(const std::string& key);
  std::string GetValue(const std::string& key) const;

  // Deletes the children, then parses the source into this node.
  void Load(XELOpt::ReadFn read, void* context);
  // Reads lines into this node: 0 when a "}" line closed the block, 1 at the
  // end of the source.
  int Parse(XELOpt::ReadFn read, void* context);
  // Load from a memory block; never reads past it. Nesting beyond kMaxDepth
  // throws XELOptError with the memory adapter's line.
  static void LoadFromMemory(XELOptIni& tree, const void* data, std::uint64_t size);

  XELOptIni* Parent() const { return FParent; }
  XELOptIni* Root() const { return FRoot; }
  const std::string& Key() const { return FKey; }
  const std::string& Value() const { return FValue; }
  std::int32_t ChildCount() const { return FCount; }
  // Children in key order.
  XELOptIni* FirstChild() const;
  XELOptIni* NextChild(const XELOptIni* child) const;

 private:
  XELOptIni(XELOptIni* parent, std::string key);
  int ParseLevel(XELOpt::ReadFn read, void* context, int depth);

  XELOptIni* FParent = nullptr;
  XELOptIni* FRoot;
  std::unique_ptr<TBTree> FIndex;
  std::int32_t FCount = 0;
  std::string FKey;
  std::string FValue;
};
