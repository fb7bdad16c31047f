// Line breaking and placement with fixed metrics: every character 10 pixels
// wide (bold 12), a space 5, a hyphen 6, cells 16 high, the widest 12.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../container/container_test_util.h"
#include "XEL_Files.h"
#include "XEL_RenderParag.h"
#include "layout_test_util.h"
#include "render_gui.h"

namespace {

class FakeMeasure : public XELRenderMeasure {
 public:
  void SetStyle(std::uint8_t styleBits, std::int32_t) override { bold_ = (styleBits & 1) != 0; }
  std::int32_t CharWidth(char16_t unit) override {
    ++calls;
    if (unit == u' ') return 5;
    if (unit == u'-') return 6;
    return bold_ ? 12 : 10;
  }
  std::int32_t FontHeight() override { return 16; }
  std::int32_t MaxCharWidth() override { return 12; }
  vcl::TColor FontColor() override { return 0x111111; }
  int calls = 0;

 private:
  bool bold_ = false;
};

using Atoms = std::vector<XELRenderAtom>;

void SetIndex(XELParagInfo& index, std::initializer_list<std::int64_t> positions) {
  index.Clear();
  for (std::int64_t p : positions) index.Add(p);
}

// Builds atoms with consecutive positions, 1 per unit or atom.
class AtomBuilder {
 public:
  AtomBuilder& Text(const std::u16string& t) { return Add(XELRenderAtom::Text, 0, 0, t, {}); }
  AtomBuilder& Spaces(int n) { return Add(XELRenderAtom::Spaces, 0, n, u"", {}); }
  AtomBuilder& End() { return Add(XELRenderAtom::ParagraphEnd, 0, 0, u"", {}); }
  AtomBuilder& Style(int code) { return Add(XELRenderAtom::Style, code, 0, u"", {}); }
  AtomBuilder& Picture(std::uint8_t index) { return Add(XELRenderAtom::Object, 1, 0, u"", {index}); }
  AtomBuilder& Link(std::uint8_t value) { return Add(XELRenderAtom::Object, 0, 0, u"", {value}); }
  Atoms atoms;
  std::int64_t pos = 0;

 private:
  AtomBuilder& Add(int kind, int value, int count, const std::u16string& t, std::vector<std::uint8_t> data) {
    XELRenderAtom a;
    a.kind = kind;
    a.value = value;
    a.count = count;
    a.text = XELWideString(t);
    a.data = std::move(data);
    a.start = pos;
    pos += std::max<std::int64_t>(1, static_cast<std::int64_t>(t.size()));
    a.end = pos;
    atoms.push_back(std::move(a));
    return *this;
  }
};

class VectorSource : public XELRenderAtomSource {
 public:
  VectorSource(const Atoms& atoms, std::int64_t start, std::int64_t end) {
    for (const auto& a : atoms)
      if (a.start >= start && a.start < end) list_.push_back(&a);
  }
  bool Next(XELRenderAtom& atom) override {
    if (i_ >= list_.size()) return false;
    const XELRenderAtom& a = *list_[i_++];
    atom.kind = a.kind;
    atom.value = a.value;
    atom.count = a.count;
    atom.text = a.text;
    atom.data = a.data;
    atom.start = a.start;
    atom.end = a.end;
    return true;
  }

 private:
  std::vector<const XELRenderAtom*> list_;
  std::size_t i_ = 0;
};

struct Engine {
  FakeMeasure measure;
  XELRenderParag e;
  Atoms atoms;
  // fromBook: the engine's own source, the book's "Text" stream.
  explicit Engine(bool fromBook = false) {
    e.Measure = &measure;
    e.Proportional = true;
    e.ReformatText = true;
    e.RemoveHyphenation = true;
    e.WindowWidth = 100;
    e.WindowHeight = 600;
    e.FirstLineIndent = 4;
    if (!fromBook)
      e.AtomSource = [this](std::int64_t s, std::int64_t t) { return std::make_unique<VectorSource>(atoms, s, t); };
  }
  // Lays out one paragraph spanning all the atoms.
  XELRenderParagObject& Lay(const AtomBuilder& b) {
    atoms = b.atoms;
    SetIndex(e.ParagraphIndex, {0, b.pos});
    SetIndex(e.LineIndex, {0, b.pos});
    e.Relayout();
    EXPECT_NE(e.Paragraphs.first, nullptr);
    return *e.Paragraphs.first;
  }
};

// "text@x" per word, words by " ", lines by "|"; space words as "_n@x",
// pictures as "#index@x". A joined word (the first-letter split) is shown as
// part of the word before it.
std::string Dump(const XELRenderParagObject& p) {
  std::string out;
  for (XELRenderLineObject* l = p.first; l != nullptr; l = l->next) {
    if (l != p.first) out += "|";
    std::vector<std::pair<std::string, int>> words;
    for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
      std::string text;
      if (w->SpaceCount > 0)
        text = "_" + std::to_string(w->SpaceCount);
      else if (w->PictureIndex >= 0)
        text = "#" + std::to_string(w->PictureIndex);
      else
        for (char16_t c : w->Text.View()) text += static_cast<char>(c);
      if (w->Joined && !words.empty())
        words.back().first += text;
      else
        words.emplace_back(text, w->X);
    }
    for (std::size_t i = 0; i < words.size(); ++i)
      out += (i ? " " : "") + words[i].first + "@" + std::to_string(words[i].second);
  }
  return out;
}

AtomBuilder Words(std::initializer_list<std::u16string> words) {
  AtomBuilder b;
  bool firstWord = true;
  for (const auto& w : words) {
    if (!firstWord) b.Spaces(1);
    b.Text(w);
    firstWord = false;
  }
  return b;
}

}  // namespace

TEST(Layout, AlignmentsPlaceTheSameBreaks) {
  // Widths 20, 20, 40, 80 with gaps of 5 in 100: three words, then one.
  const AtomBuilder text = Words({u"ab", u"cd", u"efgh", u"ijklmnop"});
  struct Case {
    std::uint8_t alignment;
    bool rtl;
    const char* expected;
  } cases[] = {
      {0, false, "ab@0 cd@30 efgh@60|ijklmnop@0"},  {1, false, "ab@0 cd@25 efgh@50|ijklmnop@0"},
      {2, false, "ab@5 cd@30 efgh@55|ijklmnop@10"}, {1, true, "ab@90 cd@55 efgh@10|ijklmnop@20"},
      {0, true, "ab@90 cd@50 efgh@0|ijklmnop@20"},
  };
  for (const Case& c : cases) {
    Engine t;
    t.e.Alignment = c.alignment;
    t.e.RightToLeft = c.rtl;
    EXPECT_EQ(Dump(t.Lay(text)), c.expected) << int(c.alignment) << c.rtl;
  }
}

TEST(Layout, MetricsComeFromTheFont) {
  Engine t;
  t.e.Oversampling = 2;
  t.e.MarginSetting = 10;
  t.e.Kerning = -1;
  t.Lay(Words({u"ab"}));
  EXPECT_EQ(t.e.LineHeight, (16 + 8) / 2);
  EXPECT_EQ(t.e.SpaceWidth, 5);
  EXPECT_EQ(t.e.LeftMargin, 20);
  EXPECT_EQ(t.e.TextWidth, 160);
  // Margins that leave no room for eight of the widest characters shrink.
  t.e.MarginSetting = 45;
  t.e.Relayout();
  EXPECT_EQ(t.e.Margin, (200 - 96) / 4);
  t.e.Oversampling = 1;
  t.e.Relayout();
  EXPECT_EQ(t.e.Margin, 2);
  // A negative cache-pages value keeps just the window laid out.
  t.e.CachePages = -3;
  t.e.Relayout();
  EXPECT_EQ(t.e.LayoutTop, 0);
  EXPECT_EQ(t.e.LayoutBottom, t.e.WindowHeight);
}

TEST(Layout, HyphenAtALineEndJoinsTheWordsAfterALetterOnly) {
  {
    Engine t;
    XELRenderParagObject& p = t.Lay(AtomBuilder().Text(u"xy").Spaces(1).Text(u"abc-").End().Text(u"def"));
    EXPECT_EQ(Dump(p), "xy@0 abcdef@25");
    EXPECT_EQ(p.first->last->StartPos, 3);  // the start of the atom holding "abc-"
  }
  {
    Engine t;
    EXPECT_EQ(Dump(t.Lay(AtomBuilder().Text(u"12-").End().Text(u"def"))), "12-@0 def@31");
  }
  {
    Engine t;
    t.e.RemoveHyphenation = false;
    EXPECT_EQ(Dump(t.Lay(AtomBuilder().Text(u"ab-").End().Text(u"def"))), "ab-@0 def@31");
  }
}

TEST(Layout, DialogueDashAndIndent) {
  struct Case {
    AtomBuilder atoms;
    std::uint8_t alignment;
    const char* expected;
  } cases[] = {
      {AtomBuilder().Text(u"\t-").Spaces(1).Text(u"Hi"), 1, "    - Hi@0"},
      {AtomBuilder().Text(u"\t-Hi"), 1, "    - Hi@0"},
      {AtomBuilder().Text(u"\t-Hi"), 2, "- Hi@34"},
      {AtomBuilder().Text(u"\tHi").Spaces(1).Text(u"yo"), 1, "    Hi@0 yo@45"},
      {AtomBuilder().Text(u"\tHi").Spaces(1).Text(u"yo"), 2, "Hi@27 yo@52"},
  };
  for (Case& c : cases) {
    Engine t;
    t.e.Alignment = c.alignment;
    EXPECT_EQ(Dump(t.Lay(c.atoms)), c.expected);
  }
}

TEST(Layout, LineOfAnOriginalTextThatIsNoParagraphStartGetsAnIndent) {
  Engine t;
  t.e.ReformatText = false;
  t.e.Alignment = 1;
  AtomBuilder b = AtomBuilder().Text(u"ab").End().Text(u"cd");
  t.atoms = b.atoms;
  SetIndex(t.e.LineIndex, {0, 3, b.pos});
  SetIndex(t.e.ParagraphIndex, {0, b.pos});
  t.e.Relayout();
  EXPECT_TRUE(t.e.Paragraphs.first->TrueParagraphStart);
  XELRenderParagObject& second = XELRenderParagObject::Create(&t.e, 1);
  EXPECT_FALSE(second.TrueParagraphStart);
  EXPECT_EQ(Dump(second), "    cd@0");
}

TEST(Layout, LongWordsAreCutToFillLines) {
  Engine t;
  t.e.Alignment = 1;
  EXPECT_EQ(Dump(t.Lay(Words({u"abcdefghijklmnopqrstuvwxy"}))), "abcdefghij@0|klmnopqrst@0|uvwxy@0");
  // After a short word, the cut starts on the same line.
  Engine u;
  u.e.Alignment = 1;
  EXPECT_EQ(Dump(u.Lay(Words({u"ab", u"cdefghijklmn"}))), "ab@0 cdefghi@25|jklmn@0");
  // A character wider than the line still goes on a line of its own.
  Engine v;
  v.e.WindowWidth = 8;
  v.e.Alignment = 1;
  EXPECT_EQ(Dump(v.Lay(Words({u"abc"}))), "a@0|b@0|c@0");
}

TEST(Layout, PictureSitsAloneOnItsLineScaledToFit) {
  Engine t;
  t.e.Alignment = 1;
  t.e.ParagraphInterval = 3;
  XELImageListObject& picture = t.e.Pictures.Append();
  picture.width = 400;
  picture.height = 300;
  XELRenderParagObject& p = t.Lay(AtomBuilder().Text(u"ab").Picture(0).Text(u"cd").Picture(7));
  EXPECT_EQ(Dump(p), "ab@0|#0@0|cd@0");
  XELRenderLineObject* pic = p.first->next;
  EXPECT_EQ(pic->PictureWidth, 100);
  EXPECT_EQ(pic->PictureHeight, 75);
  EXPECT_EQ(pic->Height, 3 + 3 + 75);
  EXPECT_EQ(p.first->Height, t.e.LineHeight + 3);
  EXPECT_EQ(p.last->Height, t.e.LineHeight + 3);
  // The allowed height is never below 64 pixels.
  t.e.WindowHeight = 10;
  t.e.Relayout();
  EXPECT_EQ(t.e.Paragraphs.first->first->next->PictureHeight, 64);
}

TEST(Layout, OriginalSpacesAreKeptAsSpaceWords) {
  Engine t;
  t.e.ReformatSpaces = false;
  t.e.ReformatText = false;
  t.e.Alignment = 1;
  EXPECT_EQ(Dump(t.Lay(AtomBuilder().Spaces(2).Text(u"ab").Spaces(3).Text(u"cd").Spaces(2))), "  ab@0 _3@30 cd@45");
  Engine f;
  f.e.ReformatSpaces = false;
  f.e.Alignment = 0;
  // Full: the spare room goes to the space words of all but the last line.
  EXPECT_EQ(Dump(f.Lay(AtomBuilder().Text(u"ab").Spaces(1).Text(u"cd").Spaces(2).Text(u"efghijkl"))),
            "ab@0 _1@20 cd@80|efghijkl@0");
}

TEST(Layout, EmptyParagraphsGiveOneEmptyLine) {
  Engine t;
  XELRenderParagObject& p = t.Lay(AtomBuilder().Spaces(3).End().Spaces(1));
  ASSERT_EQ(p.count, 1);
  EXPECT_EQ(p.first->count, 0);
}

TEST(Layout, SplitCodeLaysOutPiecesIntoOneParagraph) {
  Engine t;
  t.e.Alignment = 1;
  XELRenderParagObject& p = t.Lay(AtomBuilder().Text(u"ab").Style(10).Text(u"cd").Style(10).Text(u"ef"));
  EXPECT_EQ(Dump(p), "ab@0|    cd@0|    ef@0");  // each piece starts a first line
  EXPECT_EQ(t.e.Paragraphs.count, 1);
  EXPECT_EQ(p.first->next->StartPos, 2);
  EXPECT_EQ(p.last->StartPos, 5);
}

TEST(Layout, HeaderLinesTakeTheParagraphGapAboveOnly) {
  Engine t;
  t.e.ParagraphInterval = 4;
  t.e.Alignment = 1;
  XELRenderParagObject& p = t.Lay(AtomBuilder().Style(8).Text(u"Title"));
  EXPECT_TRUE(p.first->Header);
  EXPECT_EQ(p.first->TextTop, 4);
  EXPECT_EQ(p.first->Height, t.e.LineHeight + 4);
}

TEST(Layout, StylesAndLinksReachTheWords) {
  Engine t;
  t.e.Alignment = 1;
  XELRenderParagObject& p = t.Lay(AtomBuilder().Style(0).Text(u"ab").Style(1).Text(u"c").Link(5).Text(u"d"));
  // A link change starts a new word; bold characters measure 12.
  EXPECT_EQ(Dump(p), "abc@0 d@39");
  // The first word is split after its first letter.
  XELRenderWordObject* w = p.first->first;
  EXPECT_EQ(w->Width + w->next->Width, 34);
  EXPECT_EQ(w->next->Styles, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(w->next->next->LinkValue, 5);
  t.e.DisableStyles = true;
  t.e.Relayout();
  w = t.e.Paragraphs.first->first->first;
  EXPECT_EQ(w->Width + w->next->Width, 30);
}

TEST(Layout, FirstLetterAndHeaderWordColours) {
  struct Case {
    std::initializer_list<std::u16string> words;
    const char* coloured;  // the texts in the first-letter colour, by "|"
  } cases[] = {
      {{u"12abc", u"de"}, "12"}, {{u"...Hello"}, "...H"}, {{u"--", u"Yes"}, "--|Y"},
      {{u"A", u"cat"}, "A"},     {{u"123"}, "123|"},
  };
  for (const Case& c : cases) {
    Engine t;
    t.e.Alignment = 1;
    t.e.FirstLetterColor = 0xABCDEF;
    XELRenderParagObject& p = t.Lay(Words(c.words));
    std::string got;
    for (XELRenderWordObject* w = p.first->first; w != nullptr; w = w->next)
      if (w->Color == 0xABCDEF || (w->Joined && w->prev->Color == 0xABCDEF && w->Text.IsEmpty())) {
        if (!got.empty()) got += "|";
        for (char16_t ch : w->Text.View()) got += static_cast<char>(ch);
      }
    EXPECT_EQ(got, c.coloured);
  }
  // The split keeps the line's width: the second part joins at the first's end.
  Engine t;
  t.e.Alignment = 1;
  XELRenderParagObject& p = t.Lay(Words({u"12abc"}));
  XELRenderWordObject* first = p.first->first;
  ASSERT_NE(first->next, nullptr);
  EXPECT_TRUE(first->next->Joined);
  EXPECT_EQ(first->Width, 20);
  EXPECT_EQ(first->next->X, 20);
  EXPECT_EQ(first->next->Width, 30);

  for (int n : {0, 1, 2}) {
    Engine h;
    h.e.HeaderColor = 0x123456;
    h.e.BookOptions.FindOrAdd(2306)->FindOrAdd(0)->SetIntValue(n);
    h.e.BookOptions.FindOrAdd(2306)->FindOrAdd(1)->SetIntValue(5);  // another paragraph's
    XELRenderParagObject& q = h.Lay(Words({u"One", u"two", u"three"}));
    int coloured = 0;
    for (XELRenderWordObject* w = q.first->first; w != nullptr; w = w->next) coloured += w->Color == 0x123456;
    EXPECT_EQ(coloured, std::max(n, 1)) << n;
  }
}

TEST(Layout, GoToPositionPutsTheLineHoldingThePositionAtY) {
  Engine t;
  t.e.Alignment = 1;
  AtomBuilder b;
  b.Text(u"abcdefghij").Text(u"klmnopqrst").End();  // paragraph 0: two lines
  const std::int64_t second = b.pos;
  b.Text(u"uv").End();
  t.atoms = b.atoms;
  SetIndex(t.e.ParagraphIndex, {0, second, b.pos});
  t.e.Relayout();
  t.e.GoToPosition(40, 5);
  XELRenderParagObject* p = t.e.FindParagraph(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->first->next->Y, 40);
  EXPECT_EQ(p->first->Y, 40 - p->first->Height);
  t.e.GoToPosition(7, second);
  ASSERT_NE(t.e.FindParagraph(1), nullptr);
  EXPECT_EQ(t.e.FindParagraph(1)->first->Y, 7);
  EXPECT_EQ(t.e.Paragraphs.first->Number, 0);  // chain in number order
  // -1 changes nothing; past the end gives the last entry's layout.
  t.e.GoToPosition(99, -1);
  EXPECT_EQ(t.e.FindParagraph(1)->first->Y, 7);
  t.e.GoToPosition(0, 1000);
  ASSERT_NE(t.e.FindParagraph(2), nullptr);
  EXPECT_TRUE(t.e.FindParagraph(2)->LastParagraph);
  // Relayout keeps the top line's position.
  t.e.GoToPosition(0, 5);
  t.e.Relayout();
  EXPECT_EQ(t.e.FindParagraph(0)->first->next->Y, 0);
  // A place inside an edited paragraph with line number 0: the first paragraph.
  t.e.GoToPosition(3, XELReferencePosition(0, 0));
  EXPECT_EQ(t.e.FindParagraph(0)->first->Y, 3);
  // Closing the book leaves an empty text: placing does nothing.
  t.e.Clear();
  EXPECT_EQ(t.e.Paragraphs.count, 0);
  EXPECT_EQ(t.e.ParagraphIndex.count, 0);
  t.e.GoToPosition(0, 5);
  t.e.Relayout();
  EXPECT_EQ(t.e.Paragraphs.count, 0);
}

// A place in an edited paragraph whose line number lies far past the book
// (a damaged or foreign saved position) lands on the book's last entry,
// with no layouts made for the lines that do not exist.
TEST(Layout, AnEditedPlacePastTheLastLineLandsOnTheLastEntry) {
  Engine t;
  t.e.ReformatText = false;
  AtomBuilder b;
  b.Text(u"abc").End();
  const std::int64_t second = b.pos;
  b.Text(u"de").End();
  t.atoms = b.atoms;
  SetIndex(t.e.LineIndex, {0, second, b.pos});
  t.e.Relayout();
  t.e.GoToPosition(0, XELReferencePosition(0x7FFFFFFF, 0));
  EXPECT_LE(t.e.Paragraphs.count, 3);
  ASSERT_NE(t.e.FindParagraph(2), nullptr);
  EXPECT_TRUE(t.e.FindParagraph(2)->LastParagraph);
}

TEST(Layout, FreeingWordsMovesTheSelectionAndReadyCounts) {
  Engine t;
  t.e.Alignment = 1;
  XELRenderParagObject& p = t.Lay(Words({u"ab", u"cd", u"efgh", u"ij"}));
  XELRenderLineObject* l1 = p.first;
  XELRenderLineObject* l2 = l1->next;
  ASSERT_NE(l2, nullptr);
  t.e.SelectionStart = l1->last;
  t.e.SelectionEnd = l2->first;
  for (XELRenderWordObject* w = l1->first; w != nullptr; w = w->next) w->ImageReady = true;
  const int words = l1->count;
  l1->ReadyWords = words;
  p.ReadyLines = 1;
  t.e.RenderWord = l1->last;
  t.e.RenderLine = l1;
  t.e.RenderState = 5;
  delete l1->last;
  EXPECT_EQ(t.e.SelectionStart, l2->first);
  EXPECT_EQ(t.e.RenderWord, nullptr);
  EXPECT_EQ(t.e.RenderState, 0);
  EXPECT_EQ(p.ReadyLines, 0);
  EXPECT_EQ(l1->ReadyWords, words - 1);
  delete l2->first;  // the selection held only that word
  EXPECT_EQ(t.e.SelectionStart, nullptr);
  EXPECT_EQ(t.e.SelectionEnd, nullptr);
  // Placing the text gave the visible lines their screen lines.
  ASSERT_NE(l1->ScreenLine, nullptr);
  t.e.FreeParagraphs();
  EXPECT_EQ(t.e.ScreenLines.count, 0);
}

// The same layout on a real font: Liberation Sans measured through the
// canvas, at twice its size.

TEST(LayoutRealFont, FullLinesFillTheWidthAndNoWordWouldFitAbove) {
  Gui();
  vcl::TBitmap bmp(8, 8);
  vcl::TCanvas& canvas = bmp.Canvas();
  canvas.Font.Name = QStringLiteral("Liberation Sans");
  canvas.Font.Height = -32;
  canvas.Font.Antialiased = false;
  XELCanvasMeasure measure(canvas);
  Engine t;
  t.e.Measure = &measure;
  t.e.Oversampling = 2;
  t.e.WindowWidth = 300;
  t.e.MarginSetting = 5;
  XELRenderParagObject& p = t.Lay(Words({u"The", u"quick", u"brown", u"fox", u"jumps", u"over", u"the", u"lazy", u"dog",
                                         u"while", u"WWWW", u"waits", u"in", u"the", u"illuminated", u"hall."}));
  const int A = t.e.TextWidth;
  const int G = t.e.SpaceWidth;
  ASSERT_GE(p.count, 3);
  EXPECT_EQ(t.e.LineHeight, (measure.FontHeight() + 8) / 2);
  for (XELRenderLineObject* l = p.first; l != nullptr; l = l->next) {
    int sum = 0, words = 0;
    for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
      sum += w->Width;
      words += !w->Joined;
      EXPECT_GE(w->X, t.e.LeftMargin);
      EXPECT_LE(w->X + w->Width, t.e.LeftMargin + A);
    }
    EXPECT_LE(sum + (words - 1) * G, A);
    if (l->next != nullptr) {
      // Justified: the last word ends at the right edge.
      EXPECT_EQ(l->last->X + l->last->Width, t.e.LeftMargin + A);
      EXPECT_GT(sum + words * G + l->next->first->Width, A);
    }
  }
  // Bold is wider, and a new font drops what was measured.
  measure.SetStyle(0, -1);
  const int plain = measure.CharWidth(u'm');
  measure.SetStyle(1, -1);
  EXPECT_GT(measure.CharWidth(u'm'), plain);
  canvas.Font.Height = -64;
  measure.SetStyle(0, -1);
  EXPECT_GT(measure.CharWidth(u'm'), plain + plain / 2);
}

TEST(Layout, DictionaryPatternsColourTheWordsTheyMatch) {
  // The first word takes the first-letter colour (black here).
  auto colours = [](Engine& t, std::initializer_list<std::u16string> words) {
    std::string out;
    for (XELRenderLineObject* l = t.Lay(Words(words)).first; l != nullptr; l = l->next)
      for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06X ", static_cast<unsigned>(w->Color));
        out += buf;
      }
    return out;
  };
  auto addPattern = [](Engine& t, const char16_t* pattern) {
    t.e.Patterns.Append().Pattern = XELWideString::FromWChars(pattern);
  };
  {
    // "#RRGGBB" becomes the class library's blue-green-red value.
    Engine t;
    t.e.Alignment = 1;
    addPattern(t, u"#FF0000(cat)");
    EXPECT_EQ(colours(t, {u"1", u"cat", u"dog", u"cat"}), "000000 0000FF 111111 0000FF ");
    addPattern(t, u"#00FF00(dog)");
    addPattern(t, u"#0000FF(ca)");
    // A word takes the colour of its last coloured unit: "t" stays red.
    EXPECT_EQ(colours(t, {u"1", u"cat", u"dog", u"cat"}), "000000 0000FF 00FF00 0000FF ");
    t.e.Colourising = false;
    EXPECT_EQ(colours(t, {u"1", u"cat"}), "000000 111111 ");
  }
  {
    Engine t;
    t.e.Alignment = 1;
    addPattern(t, u"#FF0000(cat)");
    addPattern(t, u"#0000FF(at)");
    // The later pattern wins.
    EXPECT_EQ(colours(t, {u"1", u"cat"}), "000000 FF0000 ");
  }
  {
    // Fixed-width words without trailing spaces meet in the searched text.
    Engine t;
    t.e.Proportional = false;
    t.e.Alignment = 1;
    addPattern(t, u"#FF0000(bc)");
    EXPECT_EQ(colours(t, {u"1", u"ab", u"cd"}), "000000 0000FF 0000FF ");
  }
}

TEST(Layout, ReadsTheBookTextWithItsEditedParagraphs) {
  using namespace containertest;
  TempDir dir;
  Box box{false};
  box.Create(dir.File("t.qlb"));
  XELTextAtomWrite writer;
  writer.stream = box.c.CreateFile(u"Text", u"", 1, nullptr);
  Engine t(true);
  t.e.TextStream = writer.stream;
  t.e.Alignment = 1;
  t.e.ParagraphIndex.Add(0);
  for (std::u16string w : {u"one", u"two"}) {
    writer.Put(kAtomStyle, 0, 0, nullptr);
    writer.Put(kAtomText, 0, static_cast<std::int32_t>(w.size()), w.data());
    writer.Put(kAtomSpaces, 0, 1, nullptr);
    writer.Put(kAtomText, 0, 3, u"end");
    writer.Put(kAtomParagraphEnd, 0, 0, nullptr);
    t.e.ParagraphIndex.Add(static_cast<std::int64_t>(writer.position));
  }
  for (std::int64_t p : t.e.ParagraphIndex.Positions()) t.e.LineIndex.Add(p);
  t.e.ReformatText = true;
  t.e.Relayout();
  XELRenderParagObject* p = t.e.FindParagraph(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Dump(*p), "one@0 end@41");  // bold "one": 3 x 12
  EXPECT_EQ(p->first->first->Styles[0], 1);
  // The second line, edited: its atoms come from the edits record.
  PutEditedParagraph(t.e.EditedParagraphs, 1, u"edited");
  // Placing the text laid out its neighbours too: lay them out anew.
  t.e.FreeParagraphs();
  t.e.GoToPosition(0, t.e.ParagraphIndex.PositionAt(1));
  ASSERT_NE(t.e.FindParagraph(1), nullptr);
  EXPECT_EQ(Dump(*t.e.FindParagraph(1)), "edited@0");
}

// Random paragraphs under every text option: the layout never breaks, every
// word lies inside the text area unless it is a single character wider than
// it, and no letter of the text is lost or made up.
TEST(Layout, RandomParagraphsKeepTheirLettersInsideTheTextArea) {
  std::uint32_t x = 12345;
  auto next = [&](std::uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  for (int round = 0; round < 300; ++round) {
    AtomBuilder b;
    std::size_t letters = 0;
    const int atoms = 1 + static_cast<int>(next(30));
    for (int i = 0; i < atoms; ++i) switch (next(8)) {
        case 0:
          b.Spaces(1 + static_cast<int>(next(4)));
          break;
        case 1:
          b.End();
          break;
        case 2:
          b.Style(static_cast<int>(next(11)));
          break;
        case 3:
          b.Link(static_cast<std::uint8_t>(next(3)));
          break;
        default: {
          std::u16string w;
          const int n = 1 + static_cast<int>(next(14));
          for (int k = 0; k < n; ++k) {
            const char16_t pool[] = u"ab-\t.1";
            w.push_back(pool[next(6)]);
            letters += w.back() == u'a' || w.back() == u'b';
          }
          b.Text(w);
        }
      }
    Engine t;
    t.e.Alignment = static_cast<std::uint8_t>(next(3));
    t.e.ReformatSpaces = next(2) == 0;
    t.e.ReformatText = next(2) == 0;
    t.e.RightToLeft = next(4) == 0;
    t.e.Proportional = next(3) != 0;
    t.e.Kerning = static_cast<std::int32_t>(next(5)) - 2;
    t.e.WindowWidth = 40 + static_cast<std::int32_t>(next(100));
    XELRenderParagObject& p = t.Lay(b);
    const int A = t.e.TextWidth + std::min(t.e.Kerning, 0);
    std::size_t seen = 0;
    for (XELRenderLineObject* l = p.first; l != nullptr; l = l->next)
      for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
        for (char16_t c : w->Text.View()) seen += c == u'a' || c == u'b';
        if (w->Text.Length() > 1 && w->SpaceCount == 0) {
          EXPECT_GE(w->X, t.e.LeftMargin - 1) << round;
          EXPECT_LE(w->X + w->Width, t.e.LeftMargin + A + 1) << round;
        }
      }
    EXPECT_EQ(seen, letters) << round;
  }
}

TEST(Layout, EngineTablesAndTimingBase) {
  XELRenderParag e;
  EXPECT_GT(e.Speed.SecondsPerTick, 0);
  const std::pair<int, int> gray[] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {765, 255}, {767, 255}};
  for (auto [i, v] : gray) EXPECT_EQ(e.GrayTable[i], v) << i;
  auto blend = [](int j, int k) { return XELRenderParag::BlendStep(j, k); };
  EXPECT_EQ(blend(-255, 255), -255 * 256);
  EXPECT_EQ(blend(100, 128), 50 * 256);
  EXPECT_EQ(blend(-100, 128), -50 * 256);
  EXPECT_EQ(blend(0, 0), 0);
  EXPECT_EQ(blend(1, 1), 0);

  // The row blend works the table out instead of reading it: for every
  // colour byte c, pixel byte p and coverage m, every path this processor
  // has gives p + table[c - p][m] / 256 on the pixels asked for and leaves
  // the others of the row alone. A whole row of 256 pixels runs whole
  // blocks; the mask rotates so every lane meets every coverage; spans of 53
  // and 37 pixels end in part blocks (one at the row's end, where the last
  // block cannot reach past the span), and spans of 7 and 6 are shorter than
  // a block (one at the row's end).
  std::vector<std::uint8_t> row(3 * 256), got(3 * 256), mask(256);
  const std::pair<int, int> spans[] = {{0, 256}, {3, 53}, {200, 37}, {219, 37}, {5, 7}, {250, 6}};
  for (XELBlendPath path : {XELBlendPath::Portable, XELBlendPath::Ssse3, XELBlendPath::Avx2}) {
    if (!XELBlendPathAvailable(path)) continue;
    for (int c = 0; c < 256; ++c)
      for (int shift = 0; shift < 256; ++shift) {
        for (int k = 0; k < 256; ++k) {
          mask[k] = static_cast<std::uint8_t>(k + shift);
          row[3 * k] = static_cast<std::uint8_t>(k);
          row[3 * k + 1] = static_cast<std::uint8_t>(255 - k);
          row[3 * k + 2] = static_cast<std::uint8_t>(k * 7 + shift);
        }
        const std::uint32_t colour = static_cast<std::uint32_t>(c) * 0x010101u ^ 0x5500AAu;
        const int cb[3] = {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                           static_cast<int>(colour & 0xFF)};
        for (auto [x, n] : spans) {
          // Every triple goes through the whole row; the part spans at a sample.
          if (n != 256 && (c % 15 != 0 || shift % 7 != 0)) continue;
          got = row;
          XELBlendRow24MaskedOn(path, got.data(), 256, x, mask.data(), n, colour);
          for (int b = 0; b < 3 * 256; ++b) {
            const int pixel = b / 3;
            const int m = pixel >= x && pixel < x + n ? mask[pixel - x] : 0;
            const int want = (row[b] * 256 + blend(cb[b % 3] - row[b], m)) >> 8;
            ASSERT_EQ(got[b], want) << "path " << int(path) << " c " << cb[b % 3] << " p " << int(row[b]) << " m " << m
                                    << " span " << x << "+" << n;
          }
        }
      }
  }
}
