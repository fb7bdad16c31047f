#include "XEL_Options.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "XEL_Files.h"
#include "XEL_OptionsShared.h"

XELOptError::XELOptError(int line)
    : std::runtime_error(std::string("XEL_Options, line ") + std::to_string(line)), FLine(line) {}

namespace {

// Little-endian byte order regardless of the host.
void PutLE(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t GetLE(const std::uint8_t* p, std::uint32_t available, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes && static_cast<std::uint32_t>(i) < available; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

// The number of bytes, 1 to max, that hold v.
int BytesFor(std::uint64_t v, int max) {
  int n = 1;
  while (n < max && (v >> (8 * n)) != 0) ++n;
  return n;
}

[[noreturn]] void BadContent() {
  throw XELOptError(kXELOptLineContent);
}

// A memory block read front to back without the positioned adapter's
// virtual calls: trees of a million records make a few million reads of a
// byte or four, and their cost was most of a load.
struct MemoryCursor {
  const std::uint8_t* at;
  const std::uint8_t* end;
  // Set when the tree may keep the bytes (XELOptSharedBlock).
  const std::shared_ptr<const std::uint8_t[]>* keep = nullptr;
  // The root's child whose children are left as bytes, if any.
  bool leave = false;
  std::uint32_t leaveId = 0;
};

bool MemoryRead(void* context, void* buffer, std::uint32_t count) {
  auto* c = static_cast<MemoryCursor*>(context);
  const bool missing = static_cast<std::uint64_t>(c->end - c->at) < count;
  if (!buffer) return missing;
  if (missing) throw XELOptError(kXELOptLineMemory);
  if (count == 1)
    *static_cast<std::uint8_t*>(buffer) = *c->at;
  else
    std::memcpy(buffer, c->at, count);
  c->at += count;
  return false;
}

// Nodes whose children are still the bytes they were read from (see
// XELOptSharedBlock::LeaveUnparsed): where those bytes are, and how deep the
// children sit. The entries belong to their tree's store, which counts them
// so that other trees never look here; they go when the node's children are
// first needed, when the node goes, or with the store's blocks.
struct Unparsed {
  const XELOpt* node;
  const void* store;
  const std::uint8_t* begin;
  const std::uint8_t* end;
  int depth;
};

std::mutex& UnparsedLock() {
  static std::mutex lock;
  return lock;
}

std::vector<Unparsed>& UnparsedNodes() {
  static std::vector<Unparsed> nodes;
  return nodes;
}

// Takes the node's entry out, if it has one.
bool TakeUnparsed(const XELOpt* node, Unparsed* taken) {
  std::lock_guard<std::mutex> hold(UnparsedLock());
  auto& nodes = UnparsedNodes();
  const auto at = std::find_if(nodes.begin(), nodes.end(), [node](const Unparsed& u) { return u.node == node; });
  if (at == nodes.end()) return false;
  if (taken) *taken = *at;
  nodes.erase(at);
  return true;
}

bool FindUnparsed(const XELOpt* node, Unparsed& found) {
  std::lock_guard<std::mutex> hold(UnparsedLock());
  for (const Unparsed& u : UnparsedNodes()) {
    if (u.node == node) {
      found = u;
      return true;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The store of a root

// Blocks of 16 to 256 bytes carved from chunks that double in size (so that
// the many small trees of books and dialogs stay small while a settings file
// of a million records takes a few hundred chunks), with a list per size of
// the blocks given back. Longer values go to the heap. When the last block
// comes back, or the whole tree goes at once, the chunks go back together.
class XELOpt::Store {
 public:
  static constexpr std::size_t kGrain = 16;
  static constexpr std::size_t kLargest = 256;

  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() { ReleaseChunks(); }

  void* Alloc(std::size_t n) {
    if (n > kLargest) return ::operator new(n);
    const std::size_t size = (n + kGrain - 1) / kGrain;
    if (void* p = FFree[size]) {
      FFree[size] = *static_cast<void**>(p);
      ++FLive;
      return p;
    }
    const std::size_t bytes = size * kGrain;
    if (static_cast<std::size_t>(FEnd - FNext) < bytes) NewChunk();
    void* p = FNext;
    FNext += bytes;
    ++FLive;
    return p;
  }

  void Free(void* p, std::size_t n) {
    if (Kept(p)) return;
    if (n > kLargest) {
      ::operator delete(p);
      return;
    }
    const std::size_t size = (n + kGrain - 1) / kGrain;
    *static_cast<void**>(p) = FFree[size];
    FFree[size] = p;
    if (--FLive == 0) ReleaseChunks();
  }

  // The bytes a tree was read from, where its long values stay (see
  // XEL_OptionsShared.h): never a block of the store's own, and let go with
  // the chunks, when no node is left to point into them.
  void Keep(std::shared_ptr<const std::uint8_t[]> bytes, std::uint64_t size) {
    FKept = std::move(bytes);
    FKeptEnd = FKept.get() + size;
  }
  bool Kept(const void* p) const {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return FKept && b >= FKept.get() && b < FKeptEnd;
  }

  // A node of this tree left unparsed (its entry in UnparsedNodes).
  void AddUnparsed(const Unparsed& u) {
    {
      std::lock_guard<std::mutex> hold(UnparsedLock());
      UnparsedNodes().push_back(u);
    }
    FUnparsed.push_back(u.node);
  }

  // Takes the node's entry out, if it has one; the other trees, and the
  // other nodes of this one, pass without a lock.
  static bool Take(const XELOpt* node, Unparsed* taken) {
    Store* store = node->FRoot->FStore;
    if (!store || store->FUnparsed.empty()) return false;
    const auto at = std::find(store->FUnparsed.begin(), store->FUnparsed.end(), node);
    if (at == store->FUnparsed.end()) return false;
    store->FUnparsed.erase(at);
    return TakeUnparsed(node, taken);
  }

  // Makes the node's children, when they are still bytes: every call that
  // looks at or changes a node's children comes here first.
  static void Parse(const XELOpt* node) {
    Unparsed u{};
    if (!Take(node, &u)) return;
    Store* store = node->FRoot->FStore;
    auto* n = const_cast<XELOpt*>(node);
    n->FCount = 0;
    MemoryCursor cursor{u.begin, u.end, &store->FKept};
    n->ReadChildren(MemoryRead, &cursor, u.depth);
  }

  // The node's children go before they were ever made.
  static void Drop(const XELOpt* node) {
    if (!Take(node, nullptr)) return;
    const_cast<XELOpt*>(node)->FCount = 0;
  }

  // Every block at once: whoever used them is gone.
  void ReleaseChunks() {
    if (!FUnparsed.empty()) {
      std::lock_guard<std::mutex> hold(UnparsedLock());
      std::erase_if(UnparsedNodes(), [this](const Unparsed& u) { return u.store == this; });
      FUnparsed.clear();
    }
    FKept.reset();
    FKeptEnd = nullptr;
    while (FChunks) {
      Chunk* next = FChunks->next;
      if (FChunks->fromNew)
        ::operator delete (FChunks, std::align_val_t{kGrain});
      else
        std::free(FChunks);
      FChunks = next;
    }
    std::fill(std::begin(FFree), std::end(FFree), nullptr);
    FNext = FEnd = nullptr;
    FChunkBytes = kFirstChunk;
    FLive = 0;
  }

 private:
  struct alignas(kGrain) Chunk {
    Chunk* next;
    bool fromNew;
  };
  static constexpr std::size_t kFirstChunk = 1024;
  // The largest chunks are huge pages where the system has them: a tree of a
  // million records faults in a few dozen pages instead of tens of thousands.
  static constexpr std::size_t kHugePage = std::size_t{1} << 21;

  void NewChunk() {
    const bool huge = FChunkBytes >= kHugePage;
    void* block = huge ? std::aligned_alloc(kHugePage, kHugePage) : std::malloc(FChunkBytes);
    bool fromNew = false;
    if (block) {
      if (huge) madvise(block, kHugePage, MADV_HUGEPAGE);
    } else {
      // Out of memory goes the program's way (its operator new ends the
      // process in order where it is told to).
      block = ::operator new (FChunkBytes, std::align_val_t{kGrain});
      fromNew = true;
    }
    auto* chunk = static_cast<Chunk*>(block);
    chunk->fromNew = fromNew;
    chunk->next = FChunks;
    FChunks = chunk;
    FNext = reinterpret_cast<char*>(chunk + 1);
    FEnd = static_cast<char*>(block) + FChunkBytes;
    if (FChunkBytes < kHugePage) FChunkBytes *= 2;
  }

  void* FFree[kLargest / kGrain + 1] = {};
  Chunk* FChunks = nullptr;
  char* FNext = nullptr;
  char* FEnd = nullptr;
  std::size_t FChunkBytes = kFirstChunk;
  std::size_t FLive = 0;
  std::shared_ptr<const std::uint8_t[]> FKept;
  const std::uint8_t* FKeptEnd = nullptr;
  std::vector<const XELOpt*> FUnparsed;
};

static_assert(sizeof(XELOpt) <= 256 && sizeof(TBTree) <= 256, "nodes and indexes come from a store's blocks");

// ---------------------------------------------------------------------------
// Nodes

XELOpt::XELOpt() : FRoot(this) {}

XELOpt::XELOpt(XELOpt* parent, std::uint32_t id) : FParent(parent), FRoot(parent->FRoot), FId(id) {
  if (!parent->FChildren) {
    void* block = FRoot->FStore->Alloc(sizeof(TBTree));
    parent->FChildren = new (block) TBTree(0, CompareId, nullptr);
  }
  ++parent->FCount;
  if (parent->FSecond) parent->FSecond->Insert(this);
}

XELOpt* XELOpt::XELOptChild(XELOpt* parent, std::uint32_t id) {
  Store::Parse(parent);
  XELOpt* root = parent->FRoot;
  if (!root->FStore) root->FStore = new Store;
  void* block = root->FStore->Alloc(sizeof(XELOpt));
  try {
    return ::new (block) XELOpt(parent, id);
  } catch (...) {
    root->FStore->Free(block, sizeof(XELOpt));
    throw;
  }
}

void* XELOpt::operator new(std::size_t size) {
  return ::operator new(size);
}

void XELOpt::operator delete(XELOpt* node, std::destroying_delete_t) {
  if (node->FRoot == node) {
    node->~XELOpt();
    ::operator delete(node);
    return;
  }
  Store* store = node->FRoot->FStore;
  node->~XELOpt();
  store->Free(node, sizeof(XELOpt));
}

XELOpt* XELOpt::NewChild(std::uint32_t id) {
  XELOpt* child = XELOptChild(this, id);
  FChildren->Insert(child);
  return child;
}

XELOpt::~XELOpt() {
  Detach();
  DeleteChildren();
  FreeValue();
  delete FStore;
}

void XELOpt::Detach() {
  XELOpt* p = FParent;
  if (!p) return;
  if (p->FSecond) p->FSecond->Remove(this);
  if (BTreeNode(0)) p->FChildren->Remove(this);
  if (--p->FCount == 0) {
    p->FChildren->~TBTree();
    FRoot->FStore->Free(p->FChildren, sizeof(TBTree));
    p->FChildren = nullptr;
  }
  if (FId < p->FFreeHint) p->FFreeHint = FId;
  FParent = nullptr;
}

// Deletes all children at once: they leave the indexes together instead of
// one removal and rebalance each, which matters for trees of many thousands.
void XELOpt::DeleteChildren() {
  Store::Drop(this);
  if (!FChildren) return;
  if (FRoot == this) {
    DeleteTree();
    return;
  }
  std::vector<XELOpt*> kids;
  kids.reserve(static_cast<std::size_t>(FCount));
  for (TBTreeItem* it = FChildren->First(); it; it = FChildren->CursorNext()) kids.push_back(static_cast<XELOpt*>(it));
  if (FSecond) FSecond->Clear();
  FChildren->~TBTree();
  FRoot->FStore->Free(FChildren, sizeof(TBTree));
  FChildren = nullptr;
  FCount = 0;
  if (!kids.empty() && kids.front()->FId < FFreeHint) FFreeHint = kids.front()->FId;
  for (XELOpt* k : kids) {
    k->FParent = nullptr;
    delete k;
  }
}

// The whole tree below a root: every block of the store belongs to it, so
// only what lives elsewhere (second indexes, the children indexes' nodes,
// long values) goes back one by one, and the store's chunks all at once.
void XELOpt::DeleteTree() {
  if (const XELOpt* first = FirstChild(); first && first->FId < FFreeHint) FFreeHint = first->FId;
  if (FSecond) FSecond->Clear();
  std::vector<XELOpt*> pending{this};
  while (!pending.empty()) {
    XELOpt* node = pending.back();
    pending.pop_back();
    if (node->FChildren) {
      for (TBTreeItem* it = node->FChildren->First(); it; it = node->FChildren->CursorNext())
        pending.push_back(static_cast<XELOpt*>(it));
      node->FChildren->~TBTree();
      node->FChildren = nullptr;
    }
    if (node == this) continue;
    node->FSecond.reset();
    if (node->FLength > Store::kLargest && !FStore->Kept(node->FValue)) ::operator delete(node->FValue);
  }
  FCount = 0;
  FStore->ReleaseChunks();
}

void XELOpt::ClearChildren() {
  DeleteChildren();
  FreeValue();
}

int XELOpt::CompareId(void*, TBTreeItem* a, TBTreeItem* b) {
  return static_cast<XELOpt*>(a)->FId < static_cast<XELOpt*>(b)->FId ? -1 : 1;
}

XELOpt* XELOpt::Find(std::uint32_t id) const {
  Store::Parse(this);
  if (!FChildren) return nullptr;
  XELOpt key;
  key.FId = id;
  auto* c = static_cast<XELOpt*>(FChildren->Find(&key));
  return c && c->FId == id ? c : nullptr;
}

XELOpt* XELOpt::FindOrAdd(std::uint32_t id) {
  // Files and most callers add ids in ascending order: a new largest id
  // needs no search.
  Store::Parse(this);
  if (FChildren && static_cast<XELOpt*>(FChildren->Last())->FId < id) return NewChild(id);
  XELOpt* c = Find(id);
  return c ? c : NewChild(id);
}

XELOpt* XELOpt::FirstChild() const {
  Store::Parse(this);
  return FChildren ? static_cast<XELOpt*>(FChildren->First()) : nullptr;
}

XELOpt* XELOpt::NextChild(const XELOpt* child) const {
  return FChildren ? static_cast<XELOpt*>(FChildren->Next(const_cast<XELOpt*>(child))) : nullptr;
}

XELOpt* XELOpt::AddChild() {
  Store::Parse(this);
  if (!FChildren) return NewChild(0);
  std::uint32_t h = FFreeHint;
  XELOpt key;
  key.FId = h;
  for (auto* c = static_cast<XELOpt*>(FChildren->Find(&key)); c && c->FId == h;
       c = static_cast<XELOpt*>(FChildren->CursorNext()))
    ++h;
  XELOpt* child = NewChild(h);
  FFreeHint = h + 1;
  return child;
}

void XELOpt::SetSecondIndex(TBTree::CompareFn compare, void* context) {
  Store::Parse(this);
  FSecond.reset();
  FSecond = std::make_unique<TBTree>(1, compare, context);
  for (XELOpt* c = FirstChild(); c; c = NextChild(c)) FSecond->Insert(c);
}

void XELOpt::Assign(const XELOpt& source) {
  if (&source == this) return;
  // Clearing this node would delete a source that lies inside it.
  for (const XELOpt* p = source.FParent; p; p = p->FParent) {
    if (p == this) {
      XELOpt copy;
      copy.Assign(source);
      Assign(copy);
      return;
    }
  }
  ClearChildren();
  SetValueBytes(source.Value(), source.FLength);
  for (XELOpt* c = source.FirstChild(); c; c = source.NextChild(c)) FindOrAdd(c->FId)->Assign(*c);
}

// ---------------------------------------------------------------------------
// Values

std::uint8_t* XELOpt::NewValue(std::uint32_t length) {
  // A root's own value outlives its store's chunks when the tree is emptied.
  if (FRoot == this) return static_cast<std::uint8_t*>(::operator new(length));
  return static_cast<std::uint8_t*>(FRoot->FStore->Alloc(length));
}

void XELOpt::FreeValue() {
  if (FLength > kInline) {
    if (FRoot == this)
      ::operator delete(FValue);
    else
      FRoot->FStore->Free(FValue, FLength);
  }
  FValue = nullptr;
  FLength = 0;
}

void XELOpt::ValueChanged() {
  if (FParent && FParent->FSecond) FParent->FSecond->ReKey(this);
}

void XELOpt::SetValueBytes(const void* bytes, std::uint32_t length) {
  if (length <= kInline) {
    // The bytes may be this node's own.
    std::uint8_t copy[kInline];
    if (length) std::memcpy(copy, bytes, length);
    FreeValue();
    if (length) std::memcpy(FInline, copy, length);
  } else {
    std::uint8_t* v = NewValue(length);
    std::memcpy(v, bytes, length);
    FreeValue();
    FValue = v;
  }
  FLength = length;
  ValueChanged();
}

void XELOpt::SetUIntValue(std::uint32_t v) {
  std::uint8_t b[4];
  PutLE(b, v, 4);
  SetValueBytes(b, v == 0 ? 0 : static_cast<std::uint32_t>(BytesFor(v, 4)));
}

void XELOpt::SetInt64Value(std::int64_t v) {
  std::uint8_t b[8];
  auto u = static_cast<std::uint64_t>(v);
  PutLE(b, u, 8);
  SetValueBytes(b, static_cast<std::uint32_t>(BytesFor(u, 8)));
}

void XELOpt::SetBoolValue(bool v) {
  std::uint8_t b = v ? 1 : 0;
  SetValueBytes(&b, 1);
}

void XELOpt::SetDoubleValue(double v) {
  std::uint8_t b[8];
  PutLE(b, std::bit_cast<std::uint64_t>(v), 8);
  SetValueBytes(b, 8);
}

void XELOpt::SetAnsiValue(const std::string& v) {
  SetValueBytes(v.data(), static_cast<std::uint32_t>(v.size()));
}

void XELOpt::SetWideValue(const std::u16string& v) {
  std::vector<std::uint8_t> b(v.size() * 2);
  for (std::size_t i = 0; i < v.size(); ++i) PutLE(&b[2 * i], v[i], 2);
  SetValueBytes(b.data(), static_cast<std::uint32_t>(b.size()));
}

void XELOpt::SetTextValue(const XELWideString& v) {
  SetWideValue(std::u16string(v.View()));
}

void XELOpt::SetBlobValue(const void* bytes, std::uint32_t length) {
  SetValueBytes(bytes, length);
}

std::uint32_t XELOpt::AsUInt() const {
  return static_cast<std::uint32_t>(GetLE(Value(), FLength, 4));
}

std::int64_t XELOpt::AsInt64() const {
  return static_cast<std::int64_t>(GetLE(Value(), FLength, 8));
}

double XELOpt::AsDouble() const {
  return std::bit_cast<double>(GetLE(Value(), FLength, 8));
}

std::string XELOpt::AsAnsiString() const {
  return FLength ? std::string(reinterpret_cast<const char*>(Value()), FLength) : std::string();
}

std::u16string XELOpt::AsWideString() const {
  std::u16string s((FLength + 1) / 2, u'\0');
  const std::uint8_t* v = Value();
  for (std::uint32_t i = 0; i < FLength; ++i) s[i / 2] = static_cast<char16_t>(s[i / 2] | (v[i] << (8 * (i % 2))));
  return s;
}

XELWideString XELOpt::AsText() const {
  return XELWideString(AsWideString());
}

// ---------------------------------------------------------------------------
// Children by id

XELOpt* XELOpt::SetInt(std::uint32_t id, std::int32_t v) {
  XELOpt* c = FindOrAdd(id);
  c->SetIntValue(v);
  return c;
}
XELOpt* XELOpt::SetUInt(std::uint32_t id, std::uint32_t v) {
  XELOpt* c = FindOrAdd(id);
  c->SetUIntValue(v);
  return c;
}
XELOpt* XELOpt::SetInt64(std::uint32_t id, std::int64_t v) {
  XELOpt* c = FindOrAdd(id);
  c->SetInt64Value(v);
  return c;
}
XELOpt* XELOpt::SetBool(std::uint32_t id, bool v) {
  XELOpt* c = FindOrAdd(id);
  c->SetBoolValue(v);
  return c;
}
XELOpt* XELOpt::SetDouble(std::uint32_t id, double v) {
  XELOpt* c = FindOrAdd(id);
  c->SetDoubleValue(v);
  return c;
}
XELOpt* XELOpt::SetAnsiString(std::uint32_t id, const std::string& v) {
  XELOpt* c = FindOrAdd(id);
  c->SetAnsiValue(v);
  return c;
}
XELOpt* XELOpt::SetWideString(std::uint32_t id, const std::u16string& v) {
  XELOpt* c = FindOrAdd(id);
  c->SetWideValue(v);
  return c;
}
XELOpt* XELOpt::SetText(std::uint32_t id, const XELWideString& v) {
  XELOpt* c = FindOrAdd(id);
  c->SetTextValue(v);
  return c;
}
XELOpt* XELOpt::SetBlob(std::uint32_t id, const void* bytes, std::uint32_t length) {
  XELOpt* c = FindOrAdd(id);
  c->SetBlobValue(bytes, length);
  return c;
}

std::int32_t XELOpt::GetInt(std::uint32_t id, std::int32_t def) const {
  const XELOpt* c = Find(id);
  return c ? c->AsInt() : def;
}
std::uint32_t XELOpt::GetUInt(std::uint32_t id, std::uint32_t def) const {
  const XELOpt* c = Find(id);
  return c ? c->AsUInt() : def;
}
bool XELOpt::GetBool(std::uint32_t id, bool def) const {
  const XELOpt* c = Find(id);
  return c ? c->AsBool() : def;
}
double XELOpt::GetDouble(std::uint32_t id, double def) const {
  const XELOpt* c = Find(id);
  return c ? c->AsDouble() : def;
}
std::string XELOpt::GetAnsiString(std::uint32_t id, const std::string& def) const {
  const XELOpt* c = Find(id);
  return c ? c->AsAnsiString() : def;
}
std::u16string XELOpt::GetWideString(std::uint32_t id, const std::u16string& def) const {
  const XELOpt* c = Find(id);
  return c ? c->AsWideString() : def;
}
XELWideString XELOpt::GetText(std::uint32_t id, const XELWideString& def) const {
  const XELOpt* c = Find(id);
  return c ? c->AsText() : def;
}

// ---------------------------------------------------------------------------
// Compact binary form

int XELOpt::Write(WriteFn write, void* context) {
  if (!FParent) {
    FId = 0;
    FreeValue();
  }
  return WriteNode(write, context);
}

int XELOpt::WriteNode(WriteFn write, void* context) {
  std::uint8_t head[9];
  int idBytes = BytesFor(FId, 4);
  int lenBytes = FLength <= 58 ? 0 : BytesFor(FLength, 4);
  head[0] = static_cast<std::uint8_t>((idBytes - 1) * 64 + (lenBytes ? 58 + lenBytes : static_cast<int>(FLength)));
  PutLE(head + 1, FId, idBytes);
  PutLE(head + 1 + idBytes, FLength, lenBytes);
  write(context, head, static_cast<std::uint32_t>(1 + idBytes + lenBytes));
  if (FLength) write(context, Value(), FLength);
  for (XELOpt* c = FirstChild(); c; c = NextChild(c)) c->WriteNode(write, context);
  const std::uint8_t end = 0xFF;
  return write(context, &end, 1);
}

namespace {

std::uint32_t ReadLE(XELOpt::ReadFn read, void* context, int bytes) {
  std::uint8_t b[4];
  read(context, b, static_cast<std::uint32_t>(bytes));
  return static_cast<std::uint32_t>(GetLE(b, 4, bytes));
}

// The two sources of compact records: any read callback, and a memory block
// read in place (a settings file of a large library has a million records,
// and four calls through a callback for each were a good part of its load).
struct CallbackSource {
  XELOpt::ReadFn read;
  void* context;
  std::uint8_t Byte() {
    std::uint8_t b;
    read(context, &b, 1);
    return b;
  }
  std::uint32_t LE(int bytes) { return ReadLE(read, context, bytes); }
};

struct BlockSource {
  MemoryCursor* c;
  const std::uint8_t* Take(std::uint32_t count) {
    if (static_cast<std::uint64_t>(c->end - c->at) < count) throw XELOptError(kXELOptLineMemory);
    const std::uint8_t* at = c->at;
    c->at += count;
    return at;
  }
  std::uint8_t Byte() { return *Take(1); }
  std::uint32_t LE(int bytes) {
    return static_cast<std::uint32_t>(GetLE(Take(static_cast<std::uint32_t>(bytes)), 4, bytes));
  }
};

// The header of the next compact record: its id and its value's length;
// false at the end byte that closes a list of children. A record below the
// deepest level allowed is refused.
template <typename Source>
void RecordAfter(Source& source, std::uint8_t header, std::uint32_t& id, std::uint32_t& length) {
  id = source.LE((header >> 6) + 1);
  const int code = header & 63;
  if (code == 63) BadContent();  // never written; 0xFF is the end byte
  length = code <= 58 ? static_cast<std::uint32_t>(code) : source.LE(code - 58);
}

template <typename Source>
bool NextRecord(Source& source, bool tooDeep, std::uint32_t& id, std::uint32_t& length) {
  const std::uint8_t header = source.Byte();
  if (header == 0xFF) return false;
  if (tooDeep) BadContent();
  RecordAfter(source, header, id, length);
  return true;
}

// Passes over a list of children in the block, checking them as reading
// them would, without making them (a loop rather than a call per level: a
// large library's records are a million nodes, most of them leaves). Counts
// the list's own children, and tells whether their ids ascend (reading
// files a later duplicate id into an earlier child).
void SkipChildren(BlockSource& source, int depth, std::int32_t& count, bool& ascending) {
  int below = 0;  // how many levels under the list the walk is
  std::uint32_t id = 0, length = 0, last = 0;
  for (;;) {
    const std::uint8_t header = source.Byte();
    if (header == 0xFF) {
      if (below == 0) return;
      --below;
      continue;
    }
    if (depth + below > XELOpt::kMaxDepth) BadContent();
    RecordAfter(source, header, id, length);
    source.Take(length);
    if (below == 0) {
      if (count > 0 && id <= last) ascending = false;
      last = id;
      ++count;
    }
    ++below;  // the record's own children follow, closed by an end byte
  }
}

}  // namespace

void XELOpt::ReadValue(ReadFn read, void* context, std::uint32_t length) {
  FreeValue();
  if (read == MemoryRead && length > kInline && FRoot != this) {
    if (auto* c = static_cast<MemoryCursor*>(context); c->keep) {
      if (static_cast<std::uint64_t>(c->end - c->at) < length) BadContent();
      // Never written through: a new value always goes to a block of its own.
      FValue = const_cast<std::uint8_t*>(c->at);
      FLength = length;
      c->at += length;
      ValueChanged();
      return;
    }
  }
  if (length > 0) {
    // Refused before allocating when the source cannot supply the bytes.
    if (read(context, nullptr, length)) BadContent();
    if (length > kInline) FValue = NewValue(length);
    FLength = length;
    read(context, length > kInline ? FValue : FInline, length);
  }
  ValueChanged();
}

void XELOpt::Read(ReadFn read, void* context) {
  ClearChildren();
  if (read == MemoryRead) {
    if (auto* c = static_cast<MemoryCursor*>(context); c->keep) {
      if (FRoot == this) {
        // Emptied above: no node points into bytes kept before.
        if (!FStore) FStore = new Store;
        FStore->Keep(*c->keep, static_cast<std::uint64_t>(c->end - c->keep->get()));
      } else {
        c->keep = nullptr;  // a subtree's values go to its root's store
        c->leave = false;
      }
    }
  }
  CallbackSource source{read, context};
  std::uint32_t id = 0, length = 0;  // the root's id is not kept
  RecordAfter(source, source.Byte(), id, length);
  ReadValue(read, context, length);
  ReadChildren(read, context, 1);
}

void XELOpt::ReadChildren(ReadFn read, void* context, int depth) {
  Store::Parse(this);
  const auto readAll = [&](auto& source) {
    std::uint32_t id = 0, length = 0;
    while (NextRecord(source, depth > kMaxDepth, id, length)) {
      XELOpt* child = FindOrAdd(id);
      child->ReadValue(read, context, length);
      if constexpr (std::is_same_v<std::remove_reference_t<decltype(source)>, BlockSource>) {
        MemoryCursor* c = source.c;
        if (depth == 1 && c->leave && id == c->leaveId && child->FCount == 0) {
          // Left as the bytes they are, once they have been checked: the
          // children are made when something asks for them, or read one at
          // a time by XELOptForEachChild.
          const std::uint8_t* begin = c->at;
          std::int32_t count = 0;
          bool ascending = true;
          SkipChildren(source, depth + 1, count, ascending);
          if (ascending && count > 0) {
            child->FCount = count;
            FRoot->FStore->AddUnparsed(Unparsed{child, FRoot->FStore, begin, c->at, depth + 1});
            continue;
          }
          c->at = begin;
        }
      }
      child->ReadChildren(read, context, depth + 1);
    }
  };
  if (read == MemoryRead) {
    BlockSource source{static_cast<MemoryCursor*>(context)};
    readAll(source);
  } else {
    CallbackSource source{read, context};
    readAll(source);
  }
}

// ---------------------------------------------------------------------------
// Legacy form: u16 id, u16 length, value, children, 0xFFFF.

void XELOpt::ReadLegacy(ReadFn read, void* context) {
  ClearChildren();
  ReadLE(read, context, 2);  // the root's id is not kept
  ReadValue(read, context, ReadLE(read, context, 2));
  ReadLegacyChildren(read, context, 1);
}

void XELOpt::ReadLegacyChildren(ReadFn read, void* context, int depth) {
  for (;;) {
    std::uint32_t id = ReadLE(read, context, 2);
    if (id == 0xFFFF) return;
    if (depth > kMaxDepth) BadContent();
    XELOpt* child = FindOrAdd(id);
    child->ReadValue(read, context, ReadLE(read, context, 2));
    child->ReadLegacyChildren(read, context, depth + 1);
  }
}

// ---------------------------------------------------------------------------
// Adapters

bool XELOptReadCallback(void* context, void* buffer, std::uint32_t count) {
  auto* c = static_cast<XELOptCursor*>(context);
  std::uint64_t size = c->target->Size();
  bool missing = c->position > size || size - c->position < count;
  if (!buffer) return missing;
  if (missing) throw XELOptError(c->line);
  c->target->ReadAt(c->position, buffer, count);
  c->position += count;
  return false;
}

int XELOptWriteCallback(void* context, const void* bytes, std::uint32_t count) {
  auto* c = static_cast<XELOptCursor*>(context);
  c->target->WriteAt(c->position, bytes, count);
  c->position += count;
  return 0;
}

void XELOptMemoryBlock::ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) {
  std::memcpy(buffer, FData + position, count);
}

// A memory block is only ever read.
void XELOptMemoryBlock::WriteAt(std::uint64_t, const void*, std::uint32_t) {
  throw XELOptError(kXELOptLineMemory);
}

void XELOptSharedBlock::ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) {
  std::memcpy(buffer, FBytes.get() + position, count);
}

void XELOptSharedBlock::WriteAt(std::uint64_t, const void*, std::uint32_t) {
  throw XELOptError(kXELOptLineMemory);
}

std::uint64_t XELOpt::WriteTo(XELOpt& tree, XELOptRandomAccess& target, std::uint64_t position) {
  XELOptCursor c{&target, position, 0};
  tree.Write(XELOptWriteCallback, &c);
  return c.position;
}

void XELOpt::ReadFrom(XELOpt& tree, XELOptRandomAccess& source, std::uint64_t position, int line, bool legacy) {
  if (auto* shared = dynamic_cast<XELOptSharedBlock*>(&source); shared && !legacy && position <= shared->Size()) {
    const std::uint8_t* bytes = shared->Bytes().get();
    MemoryCursor cursor{bytes + position, bytes + shared->Size(), &shared->Bytes(), shared->Unparsed().has_value(),
                        shared->Unparsed().value_or(0)};
    try {
      tree.Read(MemoryRead, &cursor);
    } catch (const XELOptError& e) {
      if (e.Line() == kXELOptLineContent || e.Line() == kXELOptLineMemory) throw XELOptError(line);
      throw;
    }
    return;
  }
  XELOptReadWith(source, position, line, [&](ReadFn read, void* context) {
    if (legacy)
      tree.ReadLegacy(read, context);
    else
      tree.Read(read, context);
  });
}

void XELOpt::ReadFromMemory(XELOpt& tree, const void* data, std::uint64_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  MemoryCursor cursor{bytes, bytes + size};
  try {
    tree.Read(MemoryRead, &cursor);
  } catch (const XELOptError& e) {
    if (e.Line() == kXELOptLineContent) throw XELOptError(kXELOptLineMemory);
    throw;
  }
}

void XELOpt::ReadLegacyFromMemory(XELOpt& tree, const void* data, std::uint64_t size) {
  XELOptMemoryBlock block(data, size);
  ReadFrom(tree, block, 0, kXELOptLineMemory, true);
}

namespace {

// XELFile takes signed 32-bit lengths: larger transfers go in pieces.
class FileAccess final : public XELOptRandomAccess {
 public:
  explicit FileAccess(XELFile& file) : FFile(file) {}
  std::uint64_t Size() override { return static_cast<std::uint64_t>(FFile.FileSize()); }
  void ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) override {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t done = 0; done < count;) {
      std::uint32_t n = std::min<std::uint32_t>(count - done, kPiece);
      FFile.Read(p + done, static_cast<std::int32_t>(n), static_cast<std::int64_t>(position + done));
      done += n;
    }
  }
  void WriteAt(std::uint64_t position, const void* bytes, std::uint32_t count) override {
    auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::uint32_t done = 0; done < count;) {
      std::uint32_t n = std::min<std::uint32_t>(count - done, kPiece);
      FFile.Write(p + done, static_cast<std::int32_t>(n), static_cast<std::int64_t>(position + done));
      done += n;
    }
  }

 private:
  static constexpr std::uint32_t kPiece = 1u << 30;
  XELFile& FFile;
};

}  // namespace

std::uint64_t XELOpt::WriteToFile(XELOpt& tree, XELFile& file, std::uint32_t position) {
  FileAccess access(file);
  return WriteTo(tree, access, position);
}

void XELOpt::ReadFromFile(XELOpt& tree, XELFile& file, std::uint32_t position) {
  FileAccess access(file);
  ReadFrom(tree, access, position, kXELOptLineFile, false);
}

void XELOpt::ReadLegacyFromFile(XELOpt& tree, XELFile& file, std::uint32_t position) {
  FileAccess access(file);
  ReadFrom(tree, access, position, kXELOptLineFile, true);
}

void XELOptForEachChild(const XELOpt& node, const std::function<void(const XELOpt&)>& each) {
  Unparsed u{};
  if (!FindUnparsed(&node, u)) {
    for (const XELOpt* c = node.FirstChild(); c; c = node.NextChild(c)) each(*c);
    return;
  }
  // One child at a time in a scratch node: its nodes and value blocks come
  // back to the scratch tree's store for the next one, so a million records
  // make a few dozen nodes. The bytes were checked when the tree was read.
  XELOpt scratch;
  XELOpt* child = scratch.FindOrAdd(0);
  MemoryCursor cursor{u.begin, u.end};
  while (cursor.at < cursor.end && *cursor.at != 0xFF) {
    child->Read(MemoryRead, &cursor);
    each(*child);
  }
}

bool XELOptChildrenUnparsed(const XELOpt& node) {
  Unparsed u{};
  return FindUnparsed(&node, u);
}
