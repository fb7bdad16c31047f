// Re-saving a book: a complete new container written next to the book file
// under the extension ".tmp", with another compression level and with the
// book's edited paragraphs merged into its "Text" stream (every stored
// position moved to match), then put in the book file's place.
#pragma once
#include <cstdint>
#include <functional>

class XELLibraryFile;

enum class XELResaveResult {
  kDone,       // the book file is the new container
  kNotOpened,  // the book could not be opened; nothing was written
  kMissing,    // the book's content does not hold together: the record is marked missing
  kFailed,     // writing or replacing failed; the book file is as it was
  kBusy,       // another holder (the preview, an edit) has the book open; nothing was written
};

// The rewrite of one book. The book file is replaced only by a rename of the
// complete, synced ".tmp" over it, never deleted first; on every failure the
// ".tmp" is removed and the book stays as it was. Progress, when given, is
// called with 0..256.
XELResaveResult XELWriteBookContainer(XELLibraryFile& record, std::uint8_t level,
                                      const std::function<void(std::int32_t)>& progress = {});
