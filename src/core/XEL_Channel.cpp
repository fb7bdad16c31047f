/*
 * Packs lists of small typed items into a flat byte form and passes commands with such payloads
 * from a poster to a reader. A list is written as an item count followed by length-prefixed
 * records, and parsing walks the same layout under bounds checks. The channel is a linked queue
 * that always holds at least one node: posting appends at the tail, while peeking frees used nodes
 * at the head. The two ends meet only in a node's next pointer, so the queue takes no lock.
 */
#include "XEL_Channel.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetU32(const std::uint8_t* p) {
  // Widening before the shift keeps a top byte of 128 or more out of the sign bit of an int.
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

// ---- XELOptTinyItem ----

void XELOptTinyItem::Clear() {
  bytes_.reset();
  data_.reset();
  size_ = 0;
}

// The old bytes go before the copy, so data must not point into this item's own buffer. Null or
// empty input leaves the item empty.
void XELOptTinyItem::SetBytes(const void* data, std::int32_t n) {
  Clear();
  if (n <= 0 || data == nullptr) return;
  bytes_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(n));
  std::memcpy(bytes_.get(), data, static_cast<std::size_t>(n));
  size_ = n;
}

void XELOptTinyItem::SetData(std::unique_ptr<XELOptTinyItemData> data) {
  Clear();
  data_ = std::move(data);
}

void XELOptTinyItem::SetWideString(const std::u16string& text) {
  SetBytes(text.data(), static_cast<std::int32_t>(text.size() * sizeof(char16_t)));
}

void XELOptTinyItem::SetText(const XELWideString& text) {
  SetBytes(text.Data(), text.Length() * static_cast<std::int32_t>(sizeof(char16_t)));
}

XELWideString XELOptTinyItem::GetText() const {
  return XELWideString::FromUnits(reinterpret_cast<const char16_t*>(bytes_.get()), size_ / 2);
}

// Always fills n bytes: with 3 stored and 8 asked for, 3 are copied and 5 zeroed.
void XELOptTinyItem::ReadBytes(void* buffer, std::int32_t n) const {
  if (n <= 0) return;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t have = std::min(n, size_);
  if (have > 0) std::memcpy(out, bytes_.get(), static_cast<std::size_t>(have));
  std::memset(out + std::max(have, 0), 0, static_cast<std::size_t>(n - std::max(have, 0)));
}

std::u16string XELOptTinyItem::GetWideString() const {
  // An odd trailing byte is dropped: 5 bytes give 2 units.
  std::u16string text(static_cast<std::size_t>(size_ / 2), u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes_.get(), text.size() * sizeof(char16_t));
  return text;
}

std::uint8_t* XELOptTinyItem::Serialise(std::uint8_t* out) const {
  PutU32(out, Id);
  PutU32(out + 4, Type);
  out += 8;
  if (size_ > 0) {
    std::memcpy(out, bytes_.get(), static_cast<std::size_t>(size_));
    out += size_;
  }
  return out;
}

// The caller must ensure that length is at least 8, since id and type are read unconditionally.
const std::uint8_t* XELOptTinyItem::Parse(const std::uint8_t* record, std::uint32_t length) {
  Id = GetU32(record);
  Type = GetU32(record + 4);
  if (length > 8)
    SetBytes(record + 8, static_cast<std::int32_t>(length - 8));
  else
    Clear();
  return record + length;
}

// ---- XELOptTiny ----

void XELOptTiny::Resize(std::uint32_t n) {
  if (n == count_) return;
  if (n == 0) {
    items_.reset();
    count_ = 0;
    return;
  }
  // Allocated before the old array is released, so a failed allocation leaves the list intact.
  auto items = std::make_unique<XELOptTinyItem[]>(n);
  std::uint32_t keep = std::min(n, count_);
  for (std::uint32_t i = 0; i < keep; ++i) items[i] = std::move(items_[i]);
  items_ = std::move(items);
  count_ = n;
}

std::size_t XELOptTiny::SerialisedSize() const {
  std::size_t size = 4;
  // 12 is the length word plus id and type; items of 0 and 5 bytes total 4 + 12 + 17 = 33.
  for (std::uint32_t i = 0; i < count_; ++i) size += 12 + static_cast<std::size_t>(items_[i].Size());
  return size;
}

void XELOptTiny::Serialise(std::uint8_t* buffer) const {
  PutU32(buffer, count_);
  buffer += 4;
  for (std::uint32_t i = 0; i < count_; ++i) {
    // The length counts id, type and bytes but not itself: 3 bytes of data give 11.
    PutU32(buffer, static_cast<std::uint32_t>(items_[i].Size()) + 8);
    buffer = items_[i].Serialise(buffer + 4);
  }
}

void XELOptTiny::Parse(const std::uint8_t* buffer, std::size_t count) {
  Resize(0);
  if (buffer == nullptr || count < 4) return;
  std::uint32_t n = GetU32(buffer);
  // Checked before Resize, so a corrupt count cannot force a huge allocation; the list stays
  // empty.
  if (n > MaxParsedItems) return;
  Resize(n);
  const std::uint8_t* p = buffer + 4;
  std::size_t remaining = count - 4;
  for (std::uint32_t i = 0; i < n && remaining >= 12; ++i) {
    std::uint32_t length = GetU32(p);
    // A record longer than what is left (or one that cannot hold id and
    // type) ends the parse; the items after it stay empty.
    if (length < 8 || remaining - 4 < length) break;
    p = items_[i].Parse(p + 4, length);
    remaining -= 4 + static_cast<std::size_t>(length);
  }
}

// ---- XELChannel ----

XELChannelNode::XELChannelNode(XELChannel* channel, std::int32_t command, const void* payload, std::uint32_t size)
    : channel_(channel), command_(command), size_(payload != nullptr ? size : 0) {
  if (size_ > 0) {
    payload_ = std::make_unique<std::uint8_t[]>(size_);
    std::memcpy(payload_.get(), payload, size_);
  }
}

XELChannel::XELChannel() {
  // A consumed placeholder gives the first Post a node to link behind.
  head_ = tail_ = new XELChannelNode(this, XELChannelNode::Consumed, nullptr, 0);
}

XELChannel::~XELChannel() {
  DropPending();
  XELChannelNode* node = head_;
  while (node != nullptr) {
    XELChannelNode* next = node->next_.load(std::memory_order_acquire);
    delete node;
    node = next;
  }
}

// Calls must not overlap: two posters reading the same tail would lose a message.
void XELChannel::Post(std::int32_t command, const void* payload, std::uint32_t size) {
  auto* node = new XELChannelNode(this, command, payload, size);
  // The node is complete before the reader can reach it.
  tail_->next_.store(node, std::memory_order_release);
  tail_ = node;
}

void XELChannel::Post(std::int32_t command, const XELOptTiny& list) {
  // May be freed on return, because the node copies its payload.
  auto buffer = std::make_unique<std::uint8_t[]>(list.SerialisedSize());
  list.Serialise(buffer.get());
  Post(command, buffer.get(), static_cast<std::uint32_t>(list.SerialisedSize()));
}

// Returns the same node until it is marked consumed; a later call then frees it once a successor
// exists, so its pointer must not be kept.
XELChannelNode* XELChannel::Peek() {
  if (head_ == nullptr) return nullptr;
  while (head_->Command() == XELChannelNode::Consumed) {
    XELChannelNode* next = head_->next_.load(std::memory_order_acquire);
    // The last node stays: the poster links the next message behind it.
    if (next == nullptr) return nullptr;
    delete head_;
    head_ = next;
  }
  return head_;
}

void XELChannel::DropPending() {
  while (XELChannelNode* node = Peek()) node->MarkConsumed();
}
