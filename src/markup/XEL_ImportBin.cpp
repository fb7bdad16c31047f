/*
 * Collects an import's input as a linked list of items, each holding a run of bytes, wide
 * characters or data, or a control code. Appends fill the last item while its kind matches and the
 * whole block fits; otherwise the item is trimmed and a new one is linked behind it. Readers
 * follow the list from readItem, and an item unlinks itself from its owner when deleted, so the
 * list and the read position stay valid. Sizes and counts are in elements of the item's kind, not
 * in bytes.
 */
#include "XEL_ImportBin.h"

#include <algorithm>
#include <cstring>

#include "XEL_Import.h"
#include "core/XELListItem.h"
#include "core/XELMem.h"

namespace {

// Control items fail this test, so Shrink and Resize leave them untouched.
bool HoldsBuffer(std::uint8_t kind) {
  return kind == kXELBinBytes || kind == kXELBinWide || kind == kXELBinData;
}

}  // namespace

// --- The item ---------------------------------------------------------------------

XELImportBin::~XELImportBin() {
  ReleaseBuffer();
  if (owner == nullptr) return;
  // Moving the reader on to the start of the next item keeps readItem from pointing at freed
  // memory. Deleting the last item under the reader leaves readItem null.
  if (owner->readItem == this) {
    owner->readItem = next;
    owner->readOffset = 0;
  }
  XELListUnlink<&XELImportBin::next, &XELImportBin::prev>(this, owner->firstOutput, owner->lastOutput);
  owner = nullptr;
}

// A shared buffer belongs to its XELMem, so only the reference is dropped; any other buffer is the
// item's own block and is freed. used and capacity are left for the caller to set.
void XELImportBin::ReleaseBuffer() {
  if (shared != nullptr)
    shared.reset();
  else
    XELFreeBlock(buffer);
  buffer = nullptr;
}

void XELImportBin::Shrink() {
  if (!HoldsBuffer(kind) || used >= capacity) return;
  if (used <= 0) {
    ReleaseBuffer();
    used = capacity = 0;
    return;
  }
  // The copy is made before the release, because ReleaseBuffer frees the old block and nulls the
  // pointer.
  const std::size_t bytes = static_cast<std::size_t>(used) * ElementSize();
  auto* trimmed = static_cast<std::uint8_t*>(XELAllocBlock(bytes));
  std::memcpy(trimmed, buffer, bytes);
  ReleaseBuffer();
  buffer = trimmed;
  capacity = used;
}

// Sets the capacity to n elements and always moves to a block of the item's own. With used 5 and
// capacity 8, n = 3 keeps 3 elements and lowers used to 3; n = 12 keeps 5, zeroes the other 7 and
// leaves used at 5.
void XELImportBin::Resize(std::int32_t n) {
  if (!HoldsBuffer(kind)) return;
  if (n < 1) {
    ReleaseBuffer();
    capacity = 0;
  } else {
    const std::size_t element = ElementSize();
    auto* grown = static_cast<std::uint8_t*>(XELAllocBlock(static_cast<std::size_t>(n) * element));
    // Only the used part holds data; what lies beyond it was never written
    // and reads as zero like the rest of the new room.
    const std::size_t kept = static_cast<std::size_t>(std::clamp(std::min(n, used), 0, capacity)) * element;
    if (kept > 0) std::memcpy(grown, buffer, kept);
    std::memset(grown + kept, 0, static_cast<std::size_t>(n) * element - kept);
    ReleaseBuffer();
    buffer = grown;
    capacity = n;
  }
  used = std::clamp(used, 0, capacity);
}

// --- Appending ----------------------------------------------------------------------

XELImportBin* XELImport::NewOutputItem(std::uint8_t kind) {
  // Appends look only at lastOutput, so the item about to lose that place will get no more data
  // and can give up its spare room.
  if (lastOutput != nullptr) lastOutput->Shrink();
  auto* item = new XELImportBin();
  item->owner = this;
  item->kind = kind;
  XELListLinkBefore<&XELImportBin::next, &XELImportBin::prev>(item, nullptr, firstOutput, lastOutput);
  return item;
}

template <class Unit>
void XELImport::AppendBlock(std::uint8_t kind, const Unit* data, std::int32_t count) {
  if (count < 1) return;
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Unit);
  if (count >= kXELBinChunk) {
    // A large block gets an item of exactly its size: never split, never copied again.
    XELImportBin* item = NewOutputItem(kind);
    item->buffer = static_cast<std::uint8_t*>(XELAllocBlock(bytes));
    std::memcpy(item->buffer, data, bytes);
    item->used = item->capacity = count;
    return;
  }
  XELImportBin* item = lastOutput;
  // A block is not split to fill a gap: with room for 10 units left, a block of 12 opens a new
  // chunk and the old item is trimmed to what it holds.
  if (item == nullptr || item->kind != kind || item->capacity - item->used < count) {
    item = NewOutputItem(kind);
    item->buffer = static_cast<std::uint8_t*>(XELAllocBlock(kXELBinChunk * sizeof(Unit)));
    item->capacity = kXELBinChunk;
  }
  std::memcpy(item->buffer + static_cast<std::size_t>(item->used) * sizeof(Unit), data, bytes);
  item->used += count;
}

template <class Unit>
void XELImport::AppendOne(std::uint8_t kind, Unit unit) {
  AppendBlock(kind, &unit, 1);
}

void XELImport::AppendBytes(const void* bytes, std::int32_t count) {
  AppendBlock(kXELBinBytes, static_cast<const std::uint8_t*>(bytes), count);
}

void XELImport::AppendSharedBytes(std::shared_ptr<const XELMem> bytes) {
  if (bytes == nullptr || bytes->Size() == 0) return;
  // Small blocks are copied so that neighbouring appends can go into the same item. used is a
  // signed 32-bit count, so a larger size also takes the copying path, cut at 0x7FFFFFFF bytes.
  if (bytes->Size() > 0x7FFFFFFFu || bytes->Size() < static_cast<std::uint32_t>(kXELBinChunk)) {
    AppendBytes(bytes->Data(), static_cast<std::int32_t>(std::min<std::uint32_t>(bytes->Size(), 0x7FFFFFFFu)));
    return;
  }
  XELImportBin* item = NewOutputItem(kXELBinBytes);
  // Never written through: a byte chunk is only read once appended, and
  // one that is full (used == capacity) takes no appends.
  item->buffer = const_cast<std::uint8_t*>(bytes->Data());
  item->used = item->capacity = static_cast<std::int32_t>(bytes->Size());
  // The reference keeps the borrowed memory alive and makes ReleaseBuffer skip the free. The move
  // comes last because bytes is empty afterwards.
  item->shared = std::move(bytes);
}

void XELImport::AppendAnsiString(const std::string& text) {
  AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
}

void XELImport::AppendByte(std::uint8_t byte) {
  AppendOne(kXELBinBytes, byte);
}

void XELImport::AppendWideChars(const char16_t* units, std::int32_t count) {
  AppendBlock(kXELBinWide, units, count);
}

void XELImport::AppendWideString(const XELWideString& text) {
  AppendWideChars(text.Data(), text.Length());
}

void XELImport::AppendWideChar(char16_t unit) {
  AppendOne(kXELBinWide, unit);
}

void XELImport::AppendControl(std::uint8_t code) {
  AppendControlItem(kXELItemControl, code);
}

XELImportBin* XELImport::AppendControlItem(std::uint8_t subCode, std::uint32_t value, const XELWideString& name) {
  XELImportBin* item = NewOutputItem(kXELBinControl);
  item->subCode = subCode;
  item->value = value;
  item->name = name;
  return item;
}

// Each call adds an item of its own, even when count is zero or less, since the kind, placement
// and name belong to this one block.
XELImportBin* XELImport::AppendData(std::uint8_t pictureKind, std::uint32_t placement, const XELWideString& name,
                                    const void* bytes, std::int32_t count) {
  XELImportBin* item = NewOutputItem(kXELBinData);
  item->subCode = pictureKind;
  item->value = placement;
  item->name = name;
  if (count > 0) {
    item->buffer = static_cast<std::uint8_t*>(XELAllocBlock(static_cast<std::size_t>(count)));
    std::memcpy(item->buffer, bytes, static_cast<std::size_t>(count));
    item->used = item->capacity = count;
  }
  return item;
}

// --- The end of the stream ----------------------------------------------------------

bool XELImport::PeekLastWideChar(char16_t& unit) const {
  // True means there is no character to give, and unit is then left unchanged.
  if (lastOutput == nullptr || lastOutput->kind != kXELBinWide || lastOutput->used < 1) return true;
  unit = lastOutput->Units()[lastOutput->used - 1];
  return false;
}

void XELImport::DropLastWideChar() {
  if (lastOutput == nullptr || lastOutput->kind != kXELBinWide || lastOutput->used < 1) return;
  // An emptied item is removed at once, so the next peek or drop sees the item before it.
  if (--lastOutput->used == 0) delete lastOutput;
}

void XELImport::CloseOpenItem() {
  // After trimming, the item has no room left, so the next append starts a new one.
  if (lastOutput != nullptr) lastOutput->Shrink();
}

// --- Reading --------------------------------------------------------------------------

std::int32_t XELImport::ReadBytes(const XELImportBin* start, std::int32_t offset, std::int32_t count,
                                  void* destination) const {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::int32_t copied = 0;
  // The offset applies to the first item only. With items of 10 and 20 bytes, offset 8 and count 6
  // take 2 bytes from the first and 4 from the start of the second.
  for (const XELImportBin* item = start; item != nullptr && copied < count; item = item->next, offset = 0) {
    // An item of another kind ends the run, so the result can be less than count.
    if (item->kind != kXELBinBytes) break;
    if (offset < 0) offset = 0;
    if (offset >= item->used) continue;
    const std::int32_t take = std::min(count - copied, item->used - offset);
    std::memcpy(out + copied, item->buffer + offset, static_cast<std::size_t>(take));
    copied += take;
  }
  return copied;
}

// Counts end markers, so content after the last marker adds no part.
std::int32_t XELImport::CountParts() {
  CloseOpenItem();
  std::int32_t parts = 0;
  for (const XELImportBin* item = firstOutput; item != nullptr; item = item->next)
    if (item->kind == kXELBinControl && item->subCode == kXELItemEndOfPart) ++parts;
  return parts;
}

namespace {

// The least room a discard frees before it hands the free pages back: a
// small document's buffers are reused by the next one as they are.
constexpr std::int64_t kGiveBackFrom = 1 << 20;

}  // namespace

std::uint32_t XELImport::PeekLeadBytes() {
  CloseOpenItem();
  const XELImportBin* item = readItem != nullptr ? readItem : firstOutput;
  while (item != nullptr && item->kind != kXELBinBytes && item->kind != kXELBinWide) item = item->next;
  if (item == nullptr || item->kind == kXELBinWide) return 0;
  // Bytes that are not there stay zero: a stream holding only 41 42 gives 0x00004241.
  std::uint8_t lead[4] = {0, 0, 0, 0};
  ReadBytes(item, 0, 4, lead);
  // The first byte lands lowest whatever the machine's byte order: 01 02 03 04 gives 0x04030201.
  return static_cast<std::uint32_t>(lead[0]) | static_cast<std::uint32_t>(lead[1]) << 8 |
         static_cast<std::uint32_t>(lead[2]) << 16 | static_cast<std::uint32_t>(lead[3]) << 24;
}

void XELImport::DiscardConsumed() {
  std::int64_t freed = 0;
  // Summed before anything is deleted. A shared buffer counts only if this item is its last
  // holder, as otherwise the memory stays in use.
  for (const XELImportBin* item = firstOutput; item != nullptr && item != readItem; item = item->next)
    if (item->shared == nullptr || item->shared.use_count() == 1)
      freed += std::int64_t{item->capacity} * item->ElementSize();
  // With no read position the whole list goes. Otherwise items are deleted from the front, each
  // destructor advancing firstOutput, and the item being read stays whole.
  if (readItem == nullptr) {
    ClearOutput();
  } else {
    while (firstOutput != nullptr && firstOutput != readItem) delete firstOutput;
  }
  // The bytes of a whole document were read by now: the passes and the
  // book that follow grow into pages of their own, and these would stay
  // resident beside them to the end of the import.
  if (freed >= kGiveBackFrom) XELGiveBackFreePages();
}
