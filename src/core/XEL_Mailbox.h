// The second-instance mailbox: a second start of the program hands the file
// named on its command line to the running instance through named shared
// memory of the user.
//
// The slot table (the block named by the base name), little-endian u32:
//   0  slot count n           4  next sequence number
//   8 + 16 i: owner process id (0 = free), ready mark (= owner once the
//   message is in place), sequence number, message size in bytes.
// Each message is a block of its own named "<base>=<sequence number>".
//
// Everything in the table and the message blocks comes from another
// process: counts are clamped to the table that is mapped, and a message is
// copied only when its claimed size fits the block that is really there and
// the size cap.
#pragma once
#include <cstdint>

#include "core/XELMem.h"
#include "core/XELWideString.h"
#include "platform/win/win_shm.h"

// One named shared-memory block.
class XELFileMapping {
 public:
  // Creates (or opens, when the name exists) a block of that size, mapped
  // for writing; the view, or null.
  void* Create(const XELWideString& name, std::uint32_t size) { return memory_.Create(name.View(), size); }
  // Opens an existing block and maps all of it; the view, or null.
  void* Open(const XELWideString& name) { return memory_.Open(name.View()); }
  void* View() const { return memory_.View(); }
  std::uint32_t Size() const { return memory_.Size(); }
  void Close() { memory_.Close(); }
  win::SharedMemory& Memory() { return memory_; }

 private:
  win::SharedMemory memory_;
};

class XELFileMemStream {
 public:
  // The program's mailbox and its use.
  static constexpr char16_t ProgramMailbox[] = u"Velloquintarium Professional Map";
  // The mailbox of the reader that holds the instance lock: keyed by the
  // runtime folder as the lock is, so that a second start reaches only the
  // reader of its own login.
  static XELWideString ProgramMailboxName();
  static constexpr std::uint32_t ProgramSlots = 4;
  static constexpr std::uint32_t HandOverTimeout = 30000;  // ms a second start waits for the hand-over
  // A hand-over is one path: a message above this is not taken.
  static constexpr std::uint32_t MaxMessageSize = 1u << 20;
  static constexpr std::uint32_t MaxSlots = 1024;
  // Attempts at a message block before a sender gives up.
  static constexpr int MaxBlockAttempts = 8;

  XELFileMemStream() = default;
  XELFileMemStream(const XELFileMemStream&) = delete;
  XELFileMemStream& operator=(const XELFileMemStream&) = delete;

  // Creates (or takes over) the slot table and clears it; 0 on success, 1 on failure.
  int Create(const XELWideString& baseName, std::uint32_t slots);
  // Opens the slot table another process made; 0 on success, 1 on failure.
  int Open(const XELWideString& baseName);
  // Posts one message and waits, in 10 ms steps, until it is taken or the
  // time-out passes. A message that finds no slot is dropped silently.
  void Send(const void* data, std::uint32_t size, std::uint32_t timeoutMs);
  // True when a published message was found; with an output it is taken
  // into the output and its slot freed, without one nothing changes.
  bool Receive(XELMem* output);

  std::uint32_t SlotCount() const;
  // The mapped table, for tests and the fuzz target.
  std::uint8_t* Table() const { return static_cast<std::uint8_t*>(table_.View()); }
  // The name of the message block with that sequence number.
  XELWideString BlockName(std::uint32_t sequence) const;
  // Frees the slots of processes that no longer exist and removes their
  // message blocks (shared memory outlives a crash).
  void SweepDeadSlots();

 private:
  XELFileMapping table_;
  XELWideString baseName_;
};
