// Books for the export tests: small containers written atom by atom (the
// edge cases of the reflow need exact atoms), and the real book that the
// import makes of tests/fixtures/export/story.txt.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_ExportText.h"
#include "XEL_Options.h"
#include "XEL_TextAtom.h"
#include "win_file.h"
#include "win_text.h"

namespace export_test {

// A paragraph of raw lines; in a raw line a blank is a spaces atom (runs of
// blanks one atom), '|' ends a text atom without a blank (a style change
// inside a word), everything else is text. Each raw line ends with a
// paragraph end, as the import writes them.
using Paragraph = std::vector<std::u16string>;

struct Bookmark {
  std::uint32_t position;
  std::u16string text;
};

// A container in a private file holding "Text", "Index", "IndexRaw" and
// "Options", open for an XELExportText to prepare from.
class MiniBook {
 public:
  explicit MiniBook(const std::vector<Paragraph>& paragraphs, const std::vector<Bookmark>& bookmarks = {}) {
    static int serial = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("xel_export_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".qlb"))
                .string();
    win::FileHandle h = win::Files().Open(path_, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    win::Files().Write(h, "XELContainer 1.0", 16);
    container.Create(h, win::Utf8ToUtf16(path_), 16u << 20, nullptr, 1, 16, 8, 0.25L);

    XELTextAtomWrite w;
    w.stream = container.CreateFile(kStreamText, kBookRootFolder, 1, nullptr);
    std::vector<std::uint32_t> raw, index;
    for (const Paragraph& p : paragraphs) {
      const std::uint64_t paragraphStart = w.position;
      for (const std::u16string& line : p) {
        const std::uint64_t lineStart = w.position;
        PutLine(w, line);
        w.Put(kAtomParagraphEnd, 0, 0, nullptr);
        raw.push_back(static_cast<std::uint32_t>(w.position - lineStart));
      }
      index.push_back(static_cast<std::uint32_t>(w.position - paragraphStart));
    }
    container.CloseFile(w.stream);
    WriteLengths(kStreamIndex, index);
    WriteLengths(kStreamIndexRaw, raw);
    XELOpt options;
    for (std::size_t k = 0; k < bookmarks.size(); ++k) {
      std::string value(4, '\0');
      for (int b = 0; b < 4; ++b) value[b] = static_cast<char>(bookmarks[k].position >> (8 * b));
      for (char16_t u : bookmarks[k].text) {
        value += static_cast<char>(u & 0xFF);
        value += static_cast<char>(u >> 8);
      }
      options.FindOrAdd(kBookOptBookmarks)
          ->SetBlob(static_cast<std::uint32_t>(k), value.data(), static_cast<std::uint32_t>(value.size()));
    }
    WriteOptions(options);
  }
  ~MiniBook() {
    try {
      container.Close();
    } catch (...) {
    }
    std::filesystem::remove(path_);
  }

  void WriteRaw(std::u16string_view name, const std::string& bytes) {
    container.DeleteFile(name, kBookRootFolder);
    XELContainerOpenedFile* f = container.CreateFile(name, kBookRootFolder, 1, nullptr);
    if (!bytes.empty()) f->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
    container.CloseFile(f);
  }
  void WriteOptions(XELOpt& options) {
    container.DeleteFile(kStreamOptions, kBookRootFolder);
    XELContainerOpenedFile* f = container.CreateFile(kStreamOptions, kBookRootFolder, 1, nullptr);
    XELOpt::WriteToContainer(options, *f, 0);
    container.CloseFile(f);
  }

  XELContainer container;

 private:
  static void PutText(XELTextAtomWrite& w, const std::u16string& text) {
    if (!text.empty()) w.Put(kAtomText, 0, static_cast<std::int32_t>(text.size()), text.data());
  }
  static void PutLine(XELTextAtomWrite& w, const std::u16string& line) {
    std::u16string run;
    std::int32_t spaces = 0;
    for (char16_t u : line) {
      if (u == u' ') {
        PutText(w, run);
        run.clear();
        ++spaces;
        continue;
      }
      if (spaces > 0) w.Put(kAtomSpaces, 0, spaces, nullptr);
      spaces = 0;
      if (u == u'|') {
        PutText(w, run);
        run.clear();
        w.Put(kAtomStyle, 1, 0, nullptr);
        continue;
      }
      run += u;
    }
    PutText(w, run);
    if (spaces > 0) w.Put(kAtomSpaces, 0, spaces, nullptr);
  }
  void WriteLengths(std::u16string_view name, const std::vector<std::uint32_t>& values) {
    std::string bytes;
    for (std::uint32_t v : values)
      for (int b = 0; b < 4; ++b) bytes += static_cast<char>(v >> (8 * b));
    WriteRaw(name, bytes);
  }

  std::string path_;
};

// The settings of one of the four "Text Formating" x "Spaces" choices.
inline XELExportSettings Settings(bool reformatText, bool reformatSpaces, std::int32_t width = 70, bool full = true,
                                  bool unlimited = false) {
  XELExportSettings s;
  s.ExportReformatText = reformatText;
  s.ExportReformatSpaces = reformatSpaces;
  s.ExportLineWidth = width;
  s.ExportAlignment = full ? 0 : 1;
  s.ExportUnlimited = unlimited;
  return s;
}

inline std::string Utf8(std::u16string_view text) {
  return win::Utf16ToUtf8(text);
}

// Every line of one piece of a prepared export, as XELExportText reflows it
// but with a reflow of the given window: each line's text and EndPos.
inline std::string ReflowedLines(XELExportText& e, std::int32_t piece, std::size_t window) {
  std::int64_t start = 0, end = 0;
  bool startsParagraph = true;
  if (e.settings.ExportReformatText) {
    start = e.ExportParagIndex.PositionAt(piece);
    end = e.ExportParagIndex.PositionAt(piece + 1);
  } else {
    start = e.ExportRawIndex.PositionAt(piece);
    end = e.ExportRawIndex.PositionAt(piece + 1);
    const std::int32_t entry = e.ExportParagIndex.Locate(start);
    startsParagraph = entry >= 0 && e.ExportParagIndex.PositionAt(entry) == start;
  }
  XELTextAtomRead reader(e.ExportTextStream, start, end, &e.ExportRawIndex, e.ExportEditedParagraphs);
  XELExportReflow reflow(window);
  XELExportParagObject lines;
  std::string out;
  reflow.Run(reader, start, startsParagraph, e.settings, lines);
  do {
    for (const XELExportLineObject& line : lines.Lines())
      out += Utf8(line.ToText().View()) + "|" + std::to_string(line.EndPos) + "\n";
  } while (reflow.More(lines));
  return out;
}

}  // namespace export_test
