// The mailbox takes a slot table and message blocks that another process
// wrote. Input: one flag byte (bit 0: slot 0 is published by a live process),
// up to 72 bytes of slot table (count, next number, four slots), and the
// bytes of the message block that slot 0 names.
//
// The seeds in corpus/mailbox were written with Python's struct module in
// that layout: published_path (a 28-byte UTF-16LE path, correctly described),
// claims_more_than_block (4096 claimed, 4 there), huge_count_dead_owner (a
// count of 0xFFFFFFFF, owners that do not exist), empty_message (size 0).
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/XEL_Mailbox.h"

namespace {
constexpr std::uint32_t kTableSize = 8 + 16 * 4;

XELWideString BaseName() {
  std::u16string name = u"XELFuzzMailbox-";
  for (char c : std::to_string(getpid())) name += static_cast<char16_t>(c);
  return XELWideString(name);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The table's name goes when the run ends: shared memory outlives the process.
  static const struct Table {
    XELWideString name = BaseName();
    ~Table() { win::SharedMemory::Remove(name.View()); }
  } table;
  const XELWideString& base = table.name;
  if (size < 1) return 0;
  XELFileMemStream mailbox;
  if (mailbox.Create(base, 4) != 0) return 0;
  std::uint8_t flags = data[0];
  std::size_t tableBytes = size - 1 < kTableSize ? size - 1 : kTableSize;
  std::memcpy(mailbox.Table(), data + 1, tableBytes);
  std::uint32_t sequence;
  std::memcpy(&sequence, mailbox.Table() + 16, 4);
  if (flags & 1) {
    std::uint32_t self = static_cast<std::uint32_t>(getpid());
    std::memcpy(mailbox.Table() + 8, &self, 4);
    std::memcpy(mailbox.Table() + 12, &self, 4);
  }
  std::size_t blockBytes = size - 1 - tableBytes;
  win::SharedMemory block;
  if (blockBytes > 0 && block.CreateNew(mailbox.BlockName(sequence).View(), static_cast<std::uint32_t>(blockBytes)))
    std::memcpy(block.View(), data + 1 + tableBytes, blockBytes);

  XELMem message;
  mailbox.Receive(nullptr);
  if (mailbox.Receive(&message) && message.Size() > blockBytes) __builtin_trap();
  win::SharedMemory::Remove(mailbox.BlockName(sequence).View());
  return 0;
}
