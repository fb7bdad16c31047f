// A real book file of given paragraphs for the speech tests, opened with
// its "Text" stream and the index of its paragraphs.
#pragma once
#include <string>
#include <vector>

#include "../library/library_test_util.h"
#include "XEL_ParagInfo.h"
#include "XEL_SpeechChunk.h"

namespace speech_test {

struct BuiltBook {
  librarytest::TempDir dir;
  XELContainer container;
  XELContainerOpenedFile* text = nullptr;
  XELParagInfo raw;
  XELSpeechBook book;

  // Paragraphs of words (split at spaces; "_" stands for a no-break space).
  explicit BuiltBook(const std::vector<std::u16string>& paragraphs) {
    librarytest::TextBuilder t;
    for (const std::u16string& p : paragraphs) {
      std::size_t i = 0;
      while (i < p.size()) {
        std::size_t e = p.find(u' ', i);
        if (e == std::u16string::npos) e = p.size();
        std::u16string w = p.substr(i, e - i);
        for (char16_t& c : w)
          if (c == u'_') c = 0x00A0;
        t.Word(w);
        if (e < p.size()) t.Space();
        i = e + 1;
      }
      t.End();
    }
    const std::string path = dir.File("book.qlb");
    librarytest::MakeBook(path, {{u"Text", t.Bytes_()}});
    text = librarytest::OpenStream(container, path, u"Text");
    std::int64_t pos = 0;
    raw.Add(0);
    for (std::size_t k = 0; k + 3 < t.lines.size(); k += 4) {
      pos += t.lines[k] | (t.lines[k + 1] << 8) | (t.lines[k + 2] << 16) | (t.lines[k + 3] << 24);
      raw.Add(pos);
    }
    book.text = text;
    book.rawIndex = &raw;
    book.chunkIndex = &raw;
    book.textEnd = pos;
  }
};

}  // namespace speech_test
