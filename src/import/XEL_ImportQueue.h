// The import window's job queue: a doubly linked list that owns its jobs.
// Jobs are appended by the callers (start-up, hand-over, library window,
// clipboard) and inserted right after the running job for nested archives;
// the run loop takes them from the front.
#pragma once
#include <cstdint>

#include "XELMem.h"
#include "XELWideString.h"

class XELImportFileQueue;

enum XELImportJobKind : std::int32_t {
  kImportJobFilling = -1,  // being filled: the run loop passes over it
  kImportJobFile = 0,
  kImportJobText = 1,
  kImportJobHtml = 2,
  kImportJobRtf = 3,
  kImportJobDelete = 4,
};

// Flags bits: the job's author (title) stays; one found in the document
// fills it only when it is empty.
inline constexpr std::uint32_t kImportKeepAuthor = 1;
inline constexpr std::uint32_t kImportKeepTitle = 2;
// The job's series (with its number) stays; without the bit the document's
// series replaces it, even by nothing.
inline constexpr std::uint32_t kImportKeepSeries = 4;

class XELImportFileQueueItem {
 public:
  ~XELImportFileQueueItem();
  XELImportFileQueueItem(const XELImportFileQueueItem&) = delete;
  XELImportFileQueueItem& operator=(const XELImportFileQueueItem&) = delete;

  XELImportFileQueueItem* next = nullptr;
  XELImportFileQueueItem* previous = nullptr;
  XELImportFileQueue* owner = nullptr;
  std::int32_t Kind = kImportJobFilling;
  std::uint32_t Flags = 0;
  XELWideString Path;
  XELWideString Member;
  XELWideString SourceName;
  XELWideString Text;
  XELWideString Author;
  XELWideString Title;
  XELWideString Series;
  XELMem Data;
  std::uint32_t DataSize = 0;

  // The name the book is known by: SourceName, or Path when it is empty.
  const XELWideString& KnownAs() const { return SourceName.IsEmpty() ? Path : SourceName; }

 private:
  friend class XELImportFileQueue;
  XELImportFileQueueItem() = default;
};

class XELImportFileQueue {
 public:
  XELImportFileQueue() = default;
  ~XELImportFileQueue() { Clear(); }
  XELImportFileQueue(const XELImportFileQueue&) = delete;
  XELImportFileQueue& operator=(const XELImportFileQueue&) = delete;

  // A new empty job (kind -1) at the end; the caller fills it and sets Kind last.
  XELImportFileQueueItem* Append();
  // A new empty job right after `after` (at the front when null).
  XELImportFileQueueItem* InsertAfter(XELImportFileQueueItem* after);
  // Appends a file job.
  XELImportFileQueueItem* AppendFile(const XELWideString& path, const XELWideString& member = {});
  // Destroys every job, last first.
  void Clear();
  bool Empty() const { return count == 0; }

  XELImportFileQueueItem* first = nullptr;
  XELImportFileQueueItem* last = nullptr;
  std::int32_t count = 0;

 private:
  friend class XELImportFileQueueItem;
  void Unlink(XELImportFileQueueItem* item);
};
