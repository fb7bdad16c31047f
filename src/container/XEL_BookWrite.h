// Writing a whole new book container: the host file with the signature in
// front, the one security object of the book, the streams in the root
// folder, and the paragraph-index streams. Used where a book is written
// from scratch rather than changed: converting an old-format book and
// re-saving a book with another compression level.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "XELWideString.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"

// An index difference out of range (0, or 2^32 and more): the paragraph
// positions do not describe a text. Unit "Unit1", as the old program named
// the writer of the index streams.
class XELBookWriteError : public std::runtime_error {
 public:
  explicit XELBookWriteError(int line);
  static const char* Unit() { return "Unit1"; }
  int Line() const { return line_; }
  static constexpr int kIndexDifference = 1;

 private:
  int line_;
};

inline constexpr std::uint32_t kBookSignatureSize = 16;
inline constexpr std::uint32_t kBookDigestLength = 8;

class XELBookWriter {
 public:
  XELBookWriter() = default;
  // A writer that was begun but not finished removes its file.
  ~XELBookWriter();
  XELBookWriter(const XELBookWriter&) = delete;
  XELBookWriter& operator=(const XELBookWriter&) = delete;

  // Creates the file (an existing one is emptied), writes the signature and
  // starts an empty container at 16 with the book keys. False when the file
  // cannot be created or the signature not written (nothing is left on
  // disk). Errors of the container engine are thrown; the file is then
  // removed by Abandon or the destructor.
  bool Begin(const XELWideString& path, std::uint8_t level, std::uint32_t cacheLimit);

  XELContainer& Container() { return *container_; }
  XELContainerSecurity* Security() const { return security_; }
  // The level of the streams made at the writer's level; the container
  // keeps the level it was begun with.
  std::uint8_t Level() const { return level_; }
  void SetStreamLevel(std::uint8_t level) { level_ = level; }

  // A new secured stream in the root folder at the writer's level (or the
  // level given).
  XELContainerOpenedFile* CreateStream(std::u16string_view name);
  XELContainerOpenedFile* CreateStream(std::u16string_view name, std::uint8_t level);
  // An index stream: u32 differences of consecutive positions, the first
  // position not stored. A difference of 0 or of 2^32 and more throws
  // XELBookWriteError before anything of the stream is kept.
  void WriteIndex(std::u16string_view name, const std::vector<std::int64_t>& positions);

  // Commits the directory and trailer (synced) and closes the file.
  void Finish();
  // Closes the file, ignoring errors, and removes it.
  void Abandon();

  const XELWideString& Path() const { return path_; }

 private:
  XELWideString path_;
  std::unique_ptr<XELContainer> container_;
  XELContainerSecurity* security_ = nullptr;
  std::uint8_t level_ = 0;
  bool open_ = false;
};

// The differences that an index stream stores, checked.
std::vector<std::uint32_t> XELIndexDifferences(const std::vector<std::int64_t>& positions);
