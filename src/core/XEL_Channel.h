// Tagged value lists with a flat binary form, and the one-way message queue
// between two threads that carries them (commands of the audio export to its
// speech thread and the answers back).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/XELWideString.h"

// Base of objects that a tagged value may own. Such values live only in
// memory: they are never part of the flat form.
class XELOptTinyItemData {
 public:
  virtual ~XELOptTinyItemData() = default;
};

// One tagged value: an id, a type code chosen by the sender, and either no
// value, an owned byte block (size 1 or more) or an owned object (size 0).
class XELOptTinyItem {
 public:
  XELOptTinyItem() = default;
  XELOptTinyItem(const XELOptTinyItem&) = delete;
  XELOptTinyItem& operator=(const XELOptTinyItem&) = delete;
  XELOptTinyItem(XELOptTinyItem&&) noexcept = default;
  XELOptTinyItem& operator=(XELOptTinyItem&&) noexcept = default;

  std::uint32_t Id = 0;
  std::uint32_t Type = 0;

  // Frees the old value; keeps a copy of n bytes when n is above 0.
  void SetBytes(const void* data, std::int32_t n);
  // An owned object as the value (replacing any bytes); null clears it.
  void SetData(std::unique_ptr<XELOptTinyItemData> data);
  // The UTF-16 units of the text, without a terminator.
  void SetWideString(const std::u16string& text);
  void SetText(const XELWideString& text);
  // Copies min(n, size) bytes and fills the rest of the n bytes with zeros.
  void ReadBytes(void* buffer, std::int32_t n) const;
  // size / 2 units of the value; an odd last byte is dropped.
  std::u16string GetWideString() const;
  XELWideString GetText() const;

  const std::uint8_t* Bytes() const { return bytes_.get(); }
  std::int32_t Size() const { return size_; }
  XELOptTinyItemData* Data() const { return data_.get(); }
  void Clear();

  // Writes id, type and the value bytes; returns the position after them.
  std::uint8_t* Serialise(std::uint8_t* out) const;
  // Reads a record of length L (id, type, L - 8 value bytes) that starts
  // after its length word; returns the position after it. The caller has
  // checked that L bytes are there and that L is at least 8.
  const std::uint8_t* Parse(const std::uint8_t* record, std::uint32_t length);

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::int32_t size_ = 0;
  std::unique_ptr<XELOptTinyItemData> data_;
};

class XELOptTiny {
 public:
  // A count in a flat form above this is not believed: the list only ever
  // carries the few values of one command.
  static constexpr std::uint32_t MaxParsedItems = 65536;

  XELOptTiny() = default;
  XELOptTiny(const XELOptTiny&) = delete;
  XELOptTiny& operator=(const XELOptTiny&) = delete;

  // n items: the first min(old, n) keep their values, later ones are
  // destroyed, new ones are empty.
  void Resize(std::uint32_t n);
  std::uint32_t Count() const { return count_; }
  XELOptTinyItem& operator[](std::uint32_t i) { return items_[i]; }
  const XELOptTinyItem& operator[](std::uint32_t i) const { return items_[i]; }

  std::size_t SerialisedSize() const;
  // Writes the flat form into a buffer of SerialisedSize() bytes.
  void Serialise(std::uint8_t* buffer) const;
  // Rebuilds the list from a flat form; records that are missing or cut
  // leave their items empty, and nothing is read beyond count bytes.
  void Parse(const std::uint8_t* buffer, std::size_t count);

 private:
  std::unique_ptr<XELOptTinyItem[]> items_;
  std::uint32_t count_ = 0;
};

class XELChannel;

// One message of a channel. The reader marks it consumed once it has taken
// the command and payload; the poster never looks at it again after posting.
class XELChannelNode {
 public:
  static constexpr std::int32_t Consumed = -1;

  std::int32_t Command() const { return command_.load(std::memory_order_relaxed); }
  void MarkConsumed() { command_.store(Consumed, std::memory_order_relaxed); }
  const std::uint8_t* Payload() const { return payload_.get(); }
  std::uint32_t PayloadSize() const { return size_; }
  XELChannel* Channel() const { return channel_; }

 private:
  friend class XELChannel;
  XELChannelNode(XELChannel* channel, std::int32_t command, const void* payload, std::uint32_t size);

  // Written by the poster before it publishes the node, read by the reader.
  std::atomic<XELChannelNode*> next_{nullptr};
  XELChannel* channel_;
  std::atomic<std::int32_t> command_;
  std::unique_ptr<std::uint8_t[]> payload_;
  std::uint32_t size_;
};

// Exactly one thread posts and exactly one other thread reads; no lock. The
// poster completes a node before linking it (release), the reader follows
// links with acquire, and the last node is never freed, so neither side
// touches memory the other may free.
class XELChannel {
 public:
  XELChannel();
  ~XELChannel();
  XELChannel(const XELChannel&) = delete;
  XELChannel& operator=(const XELChannel&) = delete;

  // Posting thread only.
  void Post(std::int32_t command, const void* payload, std::uint32_t size);
  // Posts a command with a tagged list in its flat form.
  void Post(std::int32_t command, const XELOptTiny& list);
  // Reading thread only: the first pending message, or null; drops the
  // consumed ones before it (but never the last node).
  XELChannelNode* Peek();
  // Reading thread only: marks every pending message consumed and drops it.
  void DropPending();

 private:
  XELChannelNode* head_;  // reader's side
  XELChannelNode* tail_;  // poster's side
};
