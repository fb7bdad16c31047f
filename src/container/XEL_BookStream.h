// Small helpers shared by every reader and writer of a book's streams.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"

// Gives an opened stream back to its container on every way out.
class XELScopedStream {
 public:
  XELScopedStream(XELContainer& c, XELContainerOpenedFile* f) : c_(c), f_(f) {}
  ~XELScopedStream() {
    if (f_ == nullptr) return;
    try {
      c_.CloseFile(f_);
    } catch (...) {
      // Only reached while another failure is on its way out.
    }
  }
  XELScopedStream(const XELScopedStream&) = delete;
  XELScopedStream& operator=(const XELScopedStream&) = delete;
  XELContainerOpenedFile& operator*() const { return *f_; }
  XELContainerOpenedFile* operator->() const { return f_; }
  // Closes now, so that a failure of the close reaches the caller.
  void Close() {
    XELContainerOpenedFile* f = f_;
    f_ = nullptr;
    c_.CloseFile(f);
  }

 private:
  XELContainer& c_;
  XELContainerOpenedFile* f_;
};

// The reading position a book's options hold: the 64-bit value of this
// version (id 25), else the 32-bit one of older versions (id 1), else 0.
inline std::int64_t XELBookReadingPosition(const XELOpt& options) {
  if (const XELOpt* p = options.Find(kBookOptPosition)) return p->AsInt64();
  return options.GetInt(kBookOptPositionOld, 0);
}

// Fills a paragraph index from an "Index" or "IndexRaw" stream: entry 0 is
// 0, each next one the sum of the 32-bit lengths so far (summed in 64 bits);
// a trailing partial value is ignored. The stream is read in blocks.
inline void XELLoadIndex(XELContainerOpenedFile& stream, XELParagInfo& list) {
  list.Clear();
  const std::uint64_t n = stream.Size() / 4;
  list.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n + 1, std::uint64_t{1} << 28)));
  list.Add(0);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(n, 16384) * 4));
  std::uint64_t position = 0;
  for (std::uint64_t i = 0; i < n;) {
    const std::uint64_t count = std::min<std::uint64_t>(n - i, block.size() / 4);
    stream.Read(block.data(), static_cast<std::int32_t>(count * 4), static_cast<std::int64_t>(i * 4));
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint8_t* v = block.data() + 4 * k;
      position += static_cast<std::uint32_t>(v[0] | v[1] << 8 | v[2] << 16 | static_cast<std::uint32_t>(v[3]) << 24);
      list.Add(static_cast<std::int64_t>(position));
    }
    i += count;
  }
}

// Moves the bookmarks of a book's options (id 2048) into the list and
// deletes them from the options. A child is a 32-bit position and the
// UTF-16LE text; a value of 4 bytes or fewer is skipped, an odd last byte
// of the text is dropped, and an entry equal in position and text to one
// already listed is not added again.
inline void XELTakeBookmarks(XELOpt& options, XELBookmark& bookmarks) {
  XELOpt* list = options.Find(kBookOptBookmarks);
  if (list == nullptr) return;
  for (XELOpt* child = list->FirstChild(); child != nullptr; child = list->NextChild(child)) {
    const std::uint32_t length = child->ValueLength();
    if (length <= 4) continue;
    const std::uint8_t* v = child->Value();
    const auto position = static_cast<std::int32_t>(std::uint32_t{v[0]} | std::uint32_t{v[1]} << 8 |
                                                    std::uint32_t{v[2]} << 16 | std::uint32_t{v[3]} << 24);
    std::u16string text((length - 4) / 2, u'\0');
    for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char16_t>(v[4 + 2 * k] | v[5 + 2 * k] << 8);
    bookmarks.Add(position, XELWideString(text));
  }
  delete list;
}
