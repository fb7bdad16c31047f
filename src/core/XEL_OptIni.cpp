/*
 * Builds and searches a tree of text keys and values. Loading empties a node and parses lines
 * recursively: a key line goes through FindOrAdd, which cleans the key and inserts a child only
 * when none matches, and an opening brace descends into the node of the last key. A node's index
 * exists only while it counts children, so look-ups take a null index as empty. Deleting a child
 * unhooks it from its parent, whereas clearing a parent cuts that link first.
 */
#include "XEL_OptIni.h"

#include <vector>

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

std::string TrimBlanks(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// A key never starts or ends with a blank or a brace.
std::string KeyOf(const std::string& s) {
  auto cut = [](char c) { return IsBlank(c) || c == '{' || c == '}'; };
  std::size_t a = 0, b = s.size();
  while (a < b && cut(s[a])) ++a;
  while (b > a && cut(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

XELOptIni::XELOptIni() : FRoot(this) {}

XELOptIni::XELOptIni(XELOptIni* parent, std::string key) : FParent(parent), FRoot(parent->FRoot), FKey(std::move(key)) {
  ++parent->FCount;
  if (!parent->FIndex) parent->FIndex = std::make_unique<TBTree>(0, CompareKey, nullptr);
}

XELOptIni* XELOptIni::XELOptIniChild(XELOptIni* parent, const std::string& key) {
  return new XELOptIni(parent, KeyOf(key));
}

XELOptIni::~XELOptIni() {
  if (FParent) {
    // A child from XELOptIniChild may never have been inserted, so removal is conditional, while
    // the count drops either way.
    if (BTreeNode(0)) FParent->FIndex->Remove(this);
    if (--FParent->FCount == 0) FParent->FIndex.reset();
  }
  ClearChildren();
}

void XELOptIni::ClearChildren() {
  if (!FIndex) return;
  std::vector<XELOptIni*> kids;
  for (TBTreeItem* it = FIndex->First(); it; it = FIndex->CursorNext()) kids.push_back(static_cast<XELOptIni*>(it));
  FIndex.reset();
  FCount = 0;
  for (XELOptIni* k : kids) {
    // Without a parent, the destructor skips the index and count that were already reset above.
    k->FParent = nullptr;
    delete k;
  }
}

int XELOptIni::CompareKey(void*, TBTreeItem* a, TBTreeItem* b) {
  int c = static_cast<XELOptIni*>(a)->FKey.compare(static_cast<XELOptIni*>(b)->FKey);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

XELOptIni* XELOptIni::Find(const std::string& key) const {
  if (!FIndex) return nullptr;
  XELOptIni probe;
  probe.FKey = key;
  auto* c = static_cast<XELOptIni*>(FIndex->Find(&probe));
  return c && c->FKey == key ? c : nullptr;
}

// The key is looked up as the new child would store it, so that "Key{" finds
// the child "Key" instead of adding a second one.
XELOptIni* XELOptIni::FindOrAdd(const std::string& key) {
  std::string k = KeyOf(key);
  if (XELOptIni* c = Find(k)) return c;
  auto* c = new XELOptIni(this, std::move(k));
  FIndex->Insert(c);
  return c;
}

std::string XELOptIni::GetValue(const std::string& key) const {
  const XELOptIni* c = Find(key);
  return c ? c->FValue : std::string();
}

XELOptIni* XELOptIni::FirstChild() const {
  return FIndex ? static_cast<XELOptIni*>(FIndex->First()) : nullptr;
}

XELOptIni* XELOptIni::NextChild(const XELOptIni* child) const {
  return FIndex ? static_cast<XELOptIni*>(FIndex->Next(const_cast<XELOptIni*>(child))) : nullptr;
}

void XELOptIni::Load(XELOpt::ReadFn read, void* context) {
  // This node's own key and value stay; its old children are gone even if parsing then throws.
  ClearChildren();
  Parse(read, context);
}

int XELOptIni::Parse(XELOpt::ReadFn read, void* context) {
  return ParseLevel(read, context, 0);
}

int XELOptIni::ParseLevel(XELOpt::ReadFn read, void* context, int depth) {
  XELOptIni* last = nullptr;
  std::string line;
  // A null buffer consumes nothing and only asks whether the byte is missing, so true means the
  // end.
  while (!read(context, nullptr, 1)) {
    line.clear();
    while (!read(context, nullptr, 1)) {
      char c;
      read(context, &c, 1);
      if (c == '\n') break;
      // Tabs and carriage returns vanish here, even inside a key or value.
      if (static_cast<unsigned char>(c) >= 0x20) line.push_back(c);
    }
    std::size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) line.resize(semicolon);
    line = TrimBlanks(line);
    if (line.empty()) continue;
    if (line[0] == '}') return 0;
    if (line[0] == '{') {
      // A block before any key fills this node itself. Depth starts at 0, so 64 nested blocks pass
      // and the 65th throws.
      if (depth >= kMaxDepth) throw XELOptError(kXELOptLineContent);
      (last ? last : this)->ParseLevel(read, context, depth + 1);
      continue;
    }
    // Only the first "=" splits: "a=b=c" stores "b=c" under "a".
    std::size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? line : TrimBlanks(line.substr(0, eq));
    last = FindOrAdd(key);
    last->FValue = eq == std::string::npos ? std::string() : TrimBlanks(line.substr(eq + 1));
  }
  return 1;
}

void XELOptIni::LoadFromMemory(XELOptIni& tree, const void* data, std::uint64_t size) {
  XELOptMemoryBlock block(data, size);
  XELOptReadWith(block, 0, kXELOptLineMemory, [&](XELOpt::ReadFn read, void* context) { tree.Load(read, context); });
}
