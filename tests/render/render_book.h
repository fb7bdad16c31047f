// A small book for engine tests: paragraphs of words, one position per
// UTF-16 unit, served as text and space atoms with a paragraph end.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "XEL_RenderParag.h"

class TextBookSource : public XELRenderAtomSource {
 public:
  explicit TextBookSource(std::vector<XELRenderAtom> atoms) : atoms_(std::move(atoms)) {}
  bool Next(XELRenderAtom& atom) override {
    if (i_ >= atoms_.size()) return false;
    atom = atoms_[i_++];
    return true;
  }

 private:
  std::vector<XELRenderAtom> atoms_;
  std::size_t i_ = 0;
};

// Gives the engine paragraph (and line) start positions, the end of the
// text last, and serves the atoms of a range from the list, which must
// outlive the engine's use of it.
inline void ServeAtoms(XELRenderParag& engine, const std::vector<std::int64_t>& index,
                       const std::vector<XELRenderAtom>& atoms) {
  engine.ParagraphIndex.Clear();
  engine.LineIndex.Clear();
  for (std::int64_t at : index) {
    engine.ParagraphIndex.Add(at);
    engine.LineIndex.Add(at);
  }
  engine.AtomSource = [&atoms](std::int64_t s, std::int64_t e) {
    std::vector<XELRenderAtom> range;
    for (const XELRenderAtom& a : atoms)
      if (a.start >= s && a.start < e) range.push_back(a);
    return std::make_unique<TextBookSource>(std::move(range));
  };
}

// Paragraphs are the strings; words are split at single spaces. Style code
// 2/3 (italic on/off) wraps a word written as "/word/".
class TextBook {
 public:
  void Set(XELRenderParag& engine, const std::vector<std::u16string>& paragraphs) {
    atoms_.clear();
    std::vector<std::int64_t> index;
    std::int64_t pos = 0;
    for (const std::u16string& p : paragraphs) {
      index.push_back(pos);
      std::size_t i = 0;
      while (i <= p.size()) {
        std::size_t j = p.find(u' ', i);
        if (j == std::u16string::npos) j = p.size();
        std::u16string word = p.substr(i, j - i);
        const bool italic = word.size() > 2 && word.front() == u'/' && word.back() == u'/';
        if (italic) Add(XELRenderAtom::Style, 2, u"", pos, pos);
        if (italic) word = word.substr(1, word.size() - 2);
        if (!word.empty()) Add(XELRenderAtom::Text, 0, word, pos, pos + static_cast<std::int64_t>(word.size()));
        pos += static_cast<std::int64_t>(j - i);
        if (italic) Add(XELRenderAtom::Style, 3, u"", pos, pos);
        if (j < p.size()) {
          Add(XELRenderAtom::Spaces, 0, u"", pos, pos + 1, 1);
          ++pos;
        }
        i = j + 1;
      }
      Add(XELRenderAtom::ParagraphEnd, 0, u"", pos, pos + 1);
      ++pos;
    }
    index.push_back(pos);
    ServeAtoms(engine, index, atoms_);
  }

 private:
  void Add(int kind, int value, const std::u16string& text, std::int64_t start, std::int64_t end, int count = 0) {
    XELRenderAtom a;
    a.kind = kind;
    a.value = value;
    a.count = count;
    a.text = XELWideString(text);
    a.start = start;
    a.end = end;
    atoms_.push_back(std::move(a));
  }
  std::vector<XELRenderAtom> atoms_;
};
