// The text export's walk over a real book (tests/fixtures/export/story.qlb,
// the import's book of story.txt) whose "Index", "IndexRaw" and "Options"
// streams come from the fuzzer. Input: a mode byte; with bit 0 set the
// book's own three streams, patched by the rest of the input as records of
// (stream 0-2, offset byte, length byte, bytes); else the three streams
// themselves, the first two each led by a 16-bit length, the rest being the
// options. Bits 1-2 pick the width (16, 70, 7, unlimited), bit 3 flush left.
// Every preparation must end, and every walk must yield its text and lines
// within bounds set by the streams' sizes. Seeds in corpus/export_reflow/.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_ExportText.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "win_file.h"
#include "win_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadStream(XELContainer& c, XELContainerSecurity* security, std::u16string_view name) {
  XELContainerOpenedFile* f = c.OpenFile(name, kBookRootFolder, security);
  Bytes bytes(static_cast<std::size_t>(f->Size()));
  if (!bytes.empty()) f->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
  c.CloseFile(f);
  return bytes;
}

struct Book {
  Bytes text, index, raw, options;
  XELContainer box;  // a private container: the book's text and the fuzzed streams
};

Book& TheBook() {
  static Book* book = [] {
    auto* b = new Book;
    // The fixture is read from a copy: opening a book may write to it.
    const std::string copy = "/tmp/fuzz_export_reflow_" + std::to_string(getpid()) + ".qlb";
    std::filesystem::copy_file(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/export/story.qlb", copy,
                               std::filesystem::copy_options::overwrite_existing);
    {
      XELLibrary library;
      new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
      XELLibraryFile* record = library.AddBookFile(XELWideString(win::Utf8ToUtf16(copy)));
      if (record == nullptr || record->missing) __builtin_trap();
      record->AddRef();
      if (record->container == nullptr) __builtin_trap();
      XELContainer& c = *record->container;
      b->text = ReadStream(c, record->securityContext, kStreamText);
      b->index = ReadStream(c, record->securityContext, kStreamIndex);
      b->raw = ReadStream(c, record->securityContext, kStreamIndexRaw);
      b->options = ReadStream(c, record->securityContext, kStreamOptions);
      record->Release();
    }
    std::filesystem::remove(copy);

    const std::string path = "/tmp/fuzz_export_reflow_box_" + std::to_string(getpid()) + ".qlb";
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    win::Files().Write(h, "XELContainer 1.0", 16);
    b->box.Create(h, win::Utf8ToUtf16(path), 64u << 20, nullptr, 1, 16, 8, 0.25L);
    unlink(path.c_str());  // only the open handle keeps it
    XELContainerOpenedFile* f = b->box.CreateFile(kStreamText, kBookRootFolder, 1, nullptr);
    f->Write(b->text.data(), static_cast<std::int32_t>(b->text.size()), 0);
    b->box.CloseFile(f);
    return b;
  }();
  return *book;
}

void Replace(XELContainer& box, std::u16string_view name, const Bytes& bytes) {
  box.DeleteFile(name, kBookRootFolder);
  XELContainerOpenedFile* f = box.CreateFile(name, kBookRootFolder, 1, nullptr);
  if (!bytes.empty()) f->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
  box.CloseFile(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Book& book = TheBook();
  std::size_t at = 0;
  auto take = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  const std::uint8_t mode = take();
  Bytes streams[3];
  if (mode & 1) {
    streams[0] = book.index;
    streams[1] = book.raw;
    streams[2] = book.options;
    while (at + 3 <= size) {
      Bytes& s = streams[take() % 3];
      const std::size_t offset = take();
      const std::size_t length = std::min<std::size_t>(take(), size - at);
      if (s.size() < offset + length) s.resize(offset + length);
      std::copy(data + at, data + at + length, s.begin() + static_cast<std::ptrdiff_t>(offset));
      at += length;
    }
  } else {
    for (int k = 0; k < 2; ++k) {
      std::size_t length = take();
      length |= static_cast<std::size_t>(take()) << 8;
      length = std::min(length, size - std::min(size, at));
      streams[k].assign(data + at, data + at + length);
      at += length;
    }
    streams[2].assign(data + std::min(at, size), data + size);
  }
  Replace(book.box, kStreamIndex, streams[0]);
  Replace(book.box, kStreamIndexRaw, streams[1]);
  Replace(book.box, kStreamOptions, streams[2]);

  XELExportText e;
  if (e.PrepareStreams(book.box, nullptr)) {
    e.ReleaseBook();
    return 0;
  }
  // Nothing larger than the streams is held: an index has one entry per
  // 32-bit value and one more; each bookmark needs more than 4 bytes.
  if (static_cast<std::size_t>(e.ExportParagIndex.count) != streams[0].size() / 4 + 1 ||
      static_cast<std::size_t>(e.ExportRawIndex.count) != streams[1].size() / 4 + 1 ||
      static_cast<std::size_t>(e.ExportBookmarks.count) * 5 > streams[2].size())
    __builtin_trap();

  static const std::int32_t widths[4] = {16, 70, 7, 0};
  const std::int32_t width = widths[(mode >> 1) & 3];
  std::size_t blocks = 0;
  for (const XELBookmarkObject* b = e.ExportBookmarks.first; b != nullptr; b = b->next)
    blocks += 100 + static_cast<std::size_t>(b->text.Length());
  for (int formatting = 0; formatting < 4; ++formatting) {
    e.settings.ExportReformatText = (formatting & 1) != 0;
    e.settings.ExportReformatSpaces = (formatting & 2) != 0;
    e.settings.ExportUnlimited = width == 0;
    e.settings.ExportLineWidth = width;
    e.settings.ExportAlignment = (mode >> 3) & 1;
    e.settings.ExportAddEmptyLines = (mode & 16) != 0;
    e.BookmarkCursor = e.ExportBookmarks.first;
    std::u16string text = e.WalkText(0);
    text += e.TakeRemainingBookmarkBlocks().View();
    // Every piece gives lines of the book's characters, each at most the
    // width wide unless a run of spaces or the indent makes it wider; the
    // pieces of a damaged index may read the same text again, so the bound
    // grows with the pieces, never with a size the streams claim.
    const std::size_t pieces = static_cast<std::size_t>(e.PieceCount());
    const std::size_t perPiece = 2 * (book.text.size() * 135 + 4 * 70 + 8);
    if (text.size() > blocks + (pieces + 1) * perPiece) __builtin_trap();
  }
  e.ReleaseBook();
  if (e.ExportTextStream != nullptr || e.ExportParagIndex.count != 0) __builtin_trap();
  return 0;
}
