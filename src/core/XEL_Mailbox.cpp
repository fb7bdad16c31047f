#include "XEL_Mailbox.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Fields of the table are shared with other processes: every access is an
// atomic one on the mapped word (the table is page-aligned, the fields 4-aligned).
std::atomic_ref<std::uint32_t> Field(std::uint8_t* table, std::uint32_t offset) {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(table + offset));
}

struct Slot {
  std::uint8_t* table;
  std::uint32_t base;
  std::atomic_ref<std::uint32_t> Owner() const { return Field(table, base); }
  std::atomic_ref<std::uint32_t> Ready() const { return Field(table, base + 4); }
  std::atomic_ref<std::uint32_t> Sequence() const { return Field(table, base + 8); }
  std::atomic_ref<std::uint32_t> Size() const { return Field(table, base + 12); }
};

Slot SlotAt(std::uint8_t* table, std::uint32_t i) {
  return Slot{table, 8 + 16 * i};
}

// Clears a word only when it still holds the expected value, so that a
// slot taken over meanwhile is left to its new owner.
void ClearIf(std::atomic_ref<std::uint32_t> word, std::uint32_t expected) {
  word.compare_exchange_strong(expected, 0);
}

}  // namespace

XELWideString XELFileMemStream::ProgramMailboxName() {
  const std::u16string key = win::RuntimeFolderKey();
  std::u16string name(ProgramMailbox);
  if (!key.empty()) name += u" " + key;
  return XELWideString(name);
}

int XELFileMemStream::Create(const XELWideString& baseName, std::uint32_t slots) {
  table_.Close();
  baseName_.Clear();
  if (slots == 0 || slots > MaxSlots) return 1;
  std::uint32_t size = 8 + 16 * slots;
  auto* view = static_cast<std::uint8_t*>(table_.Create(baseName, size));
  if (view == nullptr) return 1;
  std::memset(view, 0, size);
  Field(view, 0).store(slots);
  baseName_ = baseName;
  return 0;
}

int XELFileMemStream::Open(const XELWideString& baseName) {
  table_.Close();
  baseName_.Clear();
  if (table_.Open(baseName) == nullptr) return 1;
  if (table_.Size() < 8 + 16) {
    table_.Close();
    return 1;
  }
  baseName_ = baseName;
  return 0;
}

std::uint32_t XELFileMemStream::SlotCount() const {
  if (Table() == nullptr) return 0;
  // The count is written by another process: never beyond the mapped table.
  std::uint32_t n = Field(Table(), 0).load();
  std::uint32_t room = (table_.Size() - 8) / 16;
  return n < room ? n : room;
}

XELWideString XELFileMemStream::BlockName(std::uint32_t sequence) const {
  std::string digits = std::to_string(sequence);
  std::u16string name(baseName_.View());
  name += u'=';
  for (char c : digits) name += static_cast<char16_t>(c);
  return XELWideString(name);
}

void XELFileMemStream::SweepDeadSlots() {
  std::uint8_t* table = Table();
  if (table == nullptr) return;
  for (std::uint32_t i = 0, n = SlotCount(); i < n; ++i) {
    Slot slot = SlotAt(table, i);
    std::uint32_t owner = slot.Owner().load();
    if (owner == 0 || win::ProcessExists(owner)) continue;
    // The sender writes the sequence number before it makes the block, so
    // the name is known whatever step the dead process reached.
    win::SharedMemory::Remove(BlockName(slot.Sequence().load()).View());
    ClearIf(slot.Ready(), owner);
    ClearIf(slot.Owner(), owner);
  }
}

void XELFileMemStream::Send(const void* data, std::uint32_t size, std::uint32_t timeoutMs) {
  std::uint8_t* table = Table();
  if (table == nullptr) return;
  if (data == nullptr) size = 0;
  // A block of no bytes cannot be made; the program sends only paths.
  if (size == 0 || size > MaxMessageSize) return;
  SweepDeadSlots();
  const std::uint32_t self = win::GetCurrentProcessId();
  for (std::uint32_t i = 0, n = SlotCount(); i < n; ++i) {
    Slot slot = SlotAt(table, i);
    std::uint32_t expected = 0;
    if (!slot.Owner().compare_exchange_strong(expected, self)) continue;  // in use or lost to another sender

    XELFileMapping block;
    XELWideString name;
    for (int attempt = 0; attempt < MaxBlockAttempts && block.View() == nullptr; ++attempt) {
      std::uint32_t sequence = Field(table, 4).fetch_add(1);
      slot.Sequence().store(sequence);
      slot.Size().store(size);
      name = BlockName(sequence);
      block.Memory().CreateNew(name.View(), size);
    }
    if (block.View() == nullptr) {
      ClearIf(slot.Owner(), self);
      return;
    }
    std::memcpy(block.View(), data, size);

    if (slot.Owner().load() == self) {
      slot.Ready().store(self);  // published
      for (std::uint32_t step = 0; step < timeoutMs / 10; ++step) {
        if (slot.Owner().load() != self) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (slot.Owner().load() == self) {
        // Nobody took it: withdraw.
        ClearIf(slot.Ready(), self);
        ClearIf(slot.Owner(), self);
      }
      block.Close();
      win::SharedMemory::Remove(name.View());
      return;
    }
    // The slot was taken from us (a sweep that thought us gone): next slot.
    block.Close();
    win::SharedMemory::Remove(name.View());
  }
}

bool XELFileMemStream::Receive(XELMem* output) {
  std::uint8_t* table = Table();
  if (table == nullptr) return false;
  SweepDeadSlots();
  for (std::uint32_t i = 0, n = SlotCount(); i < n; ++i) {
    Slot slot = SlotAt(table, i);
    std::uint32_t owner = slot.Owner().load();
    std::uint32_t ready = slot.Ready().load();
    if (owner == 0 || ready != owner) continue;
    if (output == nullptr) return true;
    // Taking the ready mark makes this receiver the only one that copies.
    if (!slot.Ready().compare_exchange_strong(ready, 0)) continue;

    std::uint32_t size = slot.Size().load();
    XELFileMapping block;
    bool taken = false;
    if (block.Open(BlockName(slot.Sequence().load())) != nullptr && size <= MaxMessageSize && size <= block.Size()) {
      if (size > 0) {
        output->Allocate(size);
        std::memcpy(output->Data(), block.View(), size);
      } else {
        output->Free();
      }
      taken = true;
    }
    block.Close();
    ClearIf(slot.Owner(), owner);
    if (taken) return true;
  }
  return false;
}
