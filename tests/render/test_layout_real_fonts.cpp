// The layout on real fonts (Liberation Sans, Serif and Mono, measured through
// the canvas at one and two times oversampling). Real advances move the line
// breaks, so the expectations are properties that hold for any font, checked
// against the face's advances measured again straight through Qt.
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "XEL_CanvasText.h"
#include "XEL_ReadingView.h"
#include "real_font_util.h"

using realfont::Face;
using realfont::RealEngine;

namespace {

const Face kFaces[] = {
    {"Liberation Sans", 16, 1},  {"Liberation Sans", 16, 2},        {"Liberation Serif", 17, 1},
    {"Liberation Serif", 17, 2}, {"Liberation Mono", 15, 1, false}, {"Liberation Mono", 15, 2},
};

constexpr vcl::TColor kFirstLetter = 0x3050C0;
constexpr vcl::TColor kHeader = 0x802020;

std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// A word as it shows: the first-letter split joined back, in left-to-right
// coordinates (a right-to-left line mirrored back inside the text area).
struct Shown {
  std::u16string text;
  std::int32_t x = 0;
  std::int32_t width = 0;
  int measured = 0;  // the face's own width of the text, in the word's styles
  std::vector<const XELRenderWordObject*> parts;
};

struct ShownLine {
  const XELRenderLineObject* line;
  std::vector<Shown> words;
  bool picture = false;
};

// The width the words of a line may fill: negative kerning takes from it.
std::int32_t Available(const XELRenderParag& e) {
  return e.TextWidth + std::min(e.Kerning, 0);
}

std::vector<ShownLine> Lines(const realfont::FontUnderTest& font, const XELRenderParag& e,
                             const XELRenderParagObject& p) {
  const std::int32_t M = e.LeftMargin, A = Available(e);
  std::vector<ShownLine> out;
  for (const XELRenderLineObject* l = p.first; l != nullptr; l = l->next) {
    ShownLine s{l, {}, l->first != nullptr && l->first->PictureIndex >= 0};
    for (const XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
      const std::int32_t x = e.RightToLeft ? A + 2 * M - w->X - w->Width : w->X;
      int measured = 0;
      for (std::int32_t i = 0; i < w->Text.Length(); ++i) {
        const bool bold = i < static_cast<std::int32_t>(w->Styles.size()) && (w->Styles[i] & XELStyleBold) != 0;
        const int advance = w->Text[i] == u' ' ? font.Space() : font.Advance(w->Text[i], bold);
        measured += std::max(advance + e.Kerning, 1);
      }
      if (w->Joined && !s.words.empty()) {
        Shown& before = s.words.back();
        // The continuation starts where the first part ends.
        EXPECT_EQ(x, before.x + before.width) << Narrow(before.text);
        before.text += w->Text.View();
        before.width += w->Width;
        before.measured += measured;
        before.parts.push_back(w);
        continue;
      }
      s.words.push_back({std::u16string(w->Text.View()), x, w->Width, measured, {w}});
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Every property of the lines of one paragraph: the words in order with
// nothing lost or made up, each as wide as the face says, each line as full
// as it can be (the next word would not fit), and placed as the alignment
// says.
void CheckLines(const realfont::FontUnderTest& font, const XELRenderParag& e, const XELRenderParagObject& p,
                const std::vector<std::u16string>& expected) {
  const std::int32_t M = e.LeftMargin, A = Available(e), G = std::max(font.Space() + e.Kerning, 1);
  if (font.face().proportional) {
    ASSERT_EQ(e.SpaceWidth, font.Advance(u' '));
  }
  const std::vector<ShownLine> lines = Lines(font, e, p);
  std::vector<std::u16string> seen;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const ShownLine& l = lines[n];
    SCOPED_TRACE(testing::Message() << "line " << n);
    if (l.picture) {
      EXPECT_EQ(l.words.size(), 1u) << "a picture sits alone on its line";
      continue;
    }
    std::int32_t natural = 0;
    for (const Shown& w : l.words) {
      seen.push_back(w.text);
      EXPECT_EQ(w.width, w.measured) << Narrow(w.text);
      EXPECT_EQ(w.parts.front()->PictureIndex, -1);
      natural += w.width;
    }
    if (l.words.empty()) continue;
    natural += static_cast<std::int32_t>(l.words.size() - 1) * G;
    EXPECT_LE(natural, A);
    const bool followed = n + 1 < lines.size() && !lines[n + 1].picture && !lines[n + 1].words.empty();
    if (followed) {
      EXPECT_GT(natural + G + lines[n + 1].words.front().width, A) << "the next word would fit";
    }

    const Shown& first = l.words.front();
    const Shown& last = l.words.back();
    // Full alignment spreads every line but the paragraph's last (a line
    // closed by a picture too); a single word stays at the margin.
    const bool justified = e.Alignment == 0 && n + 1 < lines.size() && l.words.size() >= 2;
    if (e.Alignment == 2) {
      const std::int32_t left = first.x - M, right = M + A - (last.x + last.width);
      EXPECT_LE(std::abs(left - right), 1) << "centred: " << left << " against " << right;
    } else {
      EXPECT_EQ(first.x, M) << "the line starts at the margin";
    }
    if (justified) {
      EXPECT_EQ(last.x + last.width, M + A) << "a full line ends at the right edge";
    }
    std::int32_t smallest = INT32_MAX, largest = 0;
    for (std::size_t i = 0; i + 1 < l.words.size(); ++i) {
      const std::int32_t gap = l.words[i + 1].x - (l.words[i].x + l.words[i].width);
      smallest = std::min(smallest, gap);
      largest = std::max(largest, gap);
      if (!justified) {
        EXPECT_EQ(gap, G) << "between " << Narrow(l.words[i].text);
      }
    }
    if (justified) {
      EXPECT_GE(smallest, G);
      EXPECT_LE(largest - smallest, 1) << "the spare room is shared evenly";
    }
  }
  EXPECT_EQ(seen, expected);
}

std::vector<std::u16string> Split(std::u16string_view text) {
  std::vector<std::u16string> out(1);
  for (char16_t c : text)
    if (c == u' ')
      out.emplace_back();
    else if (c != u'*')
      out.back() += c;
  return out;
}

const std::u16string kSentence =
    u"The quick brown fox jumps over the lazy dog while *WWWW waits* in the illuminated hall, "
    u"and a minimal lilliputian tale of jumbled quartz glyphs makes every reader wonder how many "
    u"words fit on one line of this small window.";

}  // namespace

TEST(LayoutRealFonts, FacesAreTheLiberationFamilies) {
  for (const Face& face : kFaces) {
    realfont::FontUnderTest font(face);
    EXPECT_TRUE(font.IsInstalled()) << realfont::Describe(face) << ": scripts/install-deps.sh installs them";
    // The layout measures the same advances and cell height as the face.
    for (char16_t c : std::u16string_view(u"aWm .-iQ"))
      EXPECT_EQ(font.measure->CharWidth(c), font.Advance(c)) << realfont::Describe(face) << " " << char(c);
    EXPECT_EQ(font.measure->FontHeight(), font.CellHeight());
  }
}

TEST(LayoutRealFonts, AlignmentsBreakAndPlaceLinesByTheMeasuredAdvances) {
  const std::vector<std::u16string> words = Split(kSentence);
  struct Variant {
    std::uint8_t alignment;
    bool rtl;
    std::int32_t kerning;  // oversampled pixels added to every advance
  };
  std::vector<Variant> variants;
  for (std::uint8_t alignment : {0, 1, 2})
    for (bool rtl : {false, true})
      for (std::int32_t kerning : {0, -1, 2}) variants.push_back({alignment, rtl, kerning});
  for (const Face& face : kFaces)
    for (const auto [alignment, rtl, kerning] : variants) {
      SCOPED_TRACE(realfont::Describe(face) + " alignment " + std::to_string(alignment) + (rtl ? " rtl" : "") +
                   " kerning " + std::to_string(kerning));
      RealEngine t(face, 300, 400, alignment);
      t.e.MarginSetting = 5;
      t.e.RightToLeft = rtl;
      t.e.Kerning = kerning;
      t.e.FirstLetterColor = kFirstLetter;
      t.Lay({kSentence});
      ASSERT_NE(t.e.Paragraphs.first, nullptr);
      const XELRenderParagObject& p = *t.e.Paragraphs.first;
      EXPECT_GE(p.count, 4);
      EXPECT_EQ(t.e.LineHeight, (t.font.CellHeight() + 4 * face.f) / face.f);
      CheckLines(t.font, t.e, p, words);
      // The first letter alone takes its colour; the rest of the word joins it.
      const XELRenderWordObject* w = p.first->first;
      EXPECT_EQ(w->Text.View(), u"T");
      EXPECT_EQ(w->Color, kFirstLetter);
      ASSERT_NE(w->next, nullptr);
      EXPECT_TRUE(w->next->Joined);
      EXPECT_EQ(w->next->Color, t.font.measure->FontColor());
    }
}

TEST(LayoutRealFonts, AFontChangeRelaysOutWithTheNewAdvances) {
  // The reading font changes on the canvas the layout measures on; the
  // advances measured for the old font must not survive.
  const std::pair<Face, Face> changes[] = {
      {{"Liberation Sans", 16, 1}, {"Liberation Serif", 24, 1}},
      {{"Liberation Serif", 17, 2}, {"Liberation Sans", 12, 2}},
      {{"Liberation Mono", 15, 1, false}, {"Liberation Mono", 22, 1, false}},
  };
  for (const auto& [before, after] : changes) {
    SCOPED_TRACE(realfont::Describe(before) + " to " + realfont::Describe(after));
    RealEngine t(before, 300, 400, 0);
    t.Lay({kSentence});
    const realfont::FontUnderTest next(after);
    t.font.canvas().Font.Name = QString::fromLatin1(after.name);
    t.font.canvas().Font.Height = -after.px * after.f;
    t.e.Relayout();
    ASSERT_NE(t.e.Paragraphs.first, nullptr);
    EXPECT_EQ(t.e.LineHeight, (next.CellHeight() + 4 * after.f) / after.f);
    EXPECT_EQ(t.e.WidestChar, next.Widest());
    CheckLines(next, t.e, *t.e.Paragraphs.first, Split(kSentence));
  }
}

TEST(LayoutRealFonts, HyphensDashesAndIndentsUseTheMeasuredWidths) {
  // Indents are four inserted spaces; a centred line has none.
  struct Case {
    std::u16string text;
    std::uint8_t alignment;
    bool removeHyphenation;
    std::vector<std::u16string> expected;
  } cases[] = {
      {u"xy abc-\ndef gh", 1, true, {u"xy", u"abcdef", u"gh"}},
      {u"xy 12-\ndef", 1, true, {u"xy", u"12-", u"def"}},
      {u"xy a--\ndef", 1, true, {u"xy", u"a--", u"def"}},
      {u"xy ab-\ndef", 1, false, {u"xy", u"ab-", u"def"}},
      {u"\t-Hi yo", 1, true, {u"    - Hi", u"yo"}},
      {u"\t- Hi yo", 1, true, {u"    - Hi", u"yo"}},
      {u"\t-Hi yo", 2, true, {u"- Hi", u"yo"}},
      {u"\tHi yo", 1, true, {u"    Hi", u"yo"}},
      {u"\tHi yo", 0, true, {u"    Hi", u"yo"}},
      {u"\tHi yo", 2, true, {u"Hi", u"yo"}},
  };
  for (const Face& face : kFaces)
    for (const Case& c : cases)
      for (bool rtl : {false, true}) {
        SCOPED_TRACE(realfont::Describe(face) + " \"" + Narrow(c.text) + "\"" + (rtl ? " rtl" : ""));
        RealEngine t(face, 300, 300, c.alignment);
        t.e.RightToLeft = rtl;
        t.e.RemoveHyphenation = c.removeHyphenation;
        t.Lay({c.text});
        ASSERT_NE(t.e.Paragraphs.first, nullptr);
        CheckLines(t.font, t.e, *t.e.Paragraphs.first, c.expected);
      }
}

TEST(LayoutRealFonts, AWordWiderThanTheLineIsCutWhereTheNextLetterWouldNotFit) {
  const std::u16string word = u"Pneumonoultramicroscopicsilicovolcanoconiosisandmorewordsjoinedtogether";
  for (const Face& face : kFaces) {
    SCOPED_TRACE(realfont::Describe(face));
    RealEngine t(face, 120, 400, 1);
    t.Lay({u"ab " + word + u" cd"});
    const std::int32_t M = t.e.LeftMargin, A = t.e.TextWidth;
    std::u16string joined;
    std::size_t taken = 0;
    int pieces = 0;
    for (const ShownLine& l : Lines(t.font, t.e, *t.e.Paragraphs.first))
      for (const Shown& w : l.words) {
        if (w.text == u"ab" || w.text == u"cd") continue;
        ++pieces;
        joined += w.text;
        taken += w.text.size();
        EXPECT_EQ(w.width, w.measured);
        EXPECT_LE(w.x + w.width, M + A);
        // Every piece but the last ends its line because its next letter would not fit.
        if (taken < word.size()) {
          EXPECT_GT(w.x + w.width + t.font.Advance(word[taken]), M + A) << Narrow(w.text);
        }
      }
    EXPECT_EQ(joined, word);
    EXPECT_GE(pieces, 3);
  }
}

TEST(LayoutRealFonts, PicturesSitAloneOnTheirLinesAndFitTheTextWidth) {
  for (const Face& face : kFaces) {
    SCOPED_TRACE(realfont::Describe(face));
    RealEngine t(face, 200, 300, 0);
    t.e.ParagraphInterval = 3;
    XELImageListObject& wide = t.e.Pictures.Append();
    wide.width = 400;
    wide.height = 300;
    XELImageListObject& small = t.e.Pictures.Append();
    small.width = 30;
    small.height = 20;
    t.Lay({u"Above the pictures @0 between @1 below them and on"});
    const XELRenderParagObject& p = *t.e.Paragraphs.first;
    CheckLines(t.font, t.e, p, Split(u"Above the pictures between below them and on"));
    int pictures = 0;
    for (const XELRenderLineObject* l = p.first; l != nullptr; l = l->next) {
      if (l->first == nullptr || l->first->PictureIndex < 0) continue;
      ++pictures;
      const XELImageListObject* picture = t.e.Pictures.At(l->first->PictureIndex);
      ASSERT_NE(picture, nullptr);
      // Enlarged up to twice its size, never past the text width, in its proportions.
      EXPECT_LE(l->PictureWidth * face.f, t.e.TextWidth);
      EXPECT_LE(l->PictureWidth, 2 * picture->width);
      EXPECT_NEAR(l->PictureHeight * picture->width, l->PictureWidth * picture->height, picture->width);
      EXPECT_EQ(l->TextBottom - l->TextTop, l->PictureHeight);
      EXPECT_EQ(l->Height, l->TextBottom + 3);
    }
    EXPECT_EQ(pictures, 2);
  }
}

TEST(LayoutRealFonts, HeaderWordsFirstLettersAndDictionaryColours) {
  // Text wrapped in a narrow window so that colours run across line breaks.
  const std::vector<std::u16string> text = {
      u"Header words run over into the next line of text",
      u"The cat saw a dog and the other cat saw that dog too while a bird sang",
  };
  for (const Face& face : kFaces) {
    SCOPED_TRACE(realfont::Describe(face));
    RealEngine t(face, 140, 400, 0);
    t.e.HeaderColor = kHeader;
    t.e.FirstLetterColor = kFirstLetter;
    t.e.BookOptions.FindOrAdd(2306)->FindOrAdd(0)->SetIntValue(5);
    t.e.Patterns.Append().Pattern = XELWideString::FromWChars(u"#FF0000(cat)");
    t.e.Patterns.Append().Pattern = XELWideString::FromWChars(u"#00A000(dog)");
    t.Lay(text);
    const vcl::TColor plain = t.font.measure->FontColor();
    const XELRenderParagObject* header = t.e.FindParagraph(0);
    const XELRenderParagObject* body = t.e.FindParagraph(1);
    ASSERT_NE(header, nullptr);
    ASSERT_NE(body, nullptr);
    CheckLines(t.font, t.e, *header, Split(text[0]));
    CheckLines(t.font, t.e, *body, Split(text[1]));
    ASSERT_LT(header->first->count, 5) << "the header words should reach the second line";
    int n = 0;
    for (const ShownLine& l : Lines(t.font, t.e, *header))
      for (const Shown& w : l.words) {
        EXPECT_EQ(w.parts.size(), 1u) << "header words keep their first letter";
        EXPECT_EQ(w.parts[0]->Color, n < 5 ? kHeader : plain) << Narrow(w.text);
        ++n;
      }
    n = 0;
    for (const ShownLine& l : Lines(t.font, t.e, *body))
      for (const Shown& w : l.words) {
        vcl::TColor want = w.text == u"cat" ? 0x0000FF : w.text == u"dog" ? 0x00A000 : plain;
        if (n++ == 0) {
          ASSERT_EQ(w.parts.size(), 2u);
          EXPECT_EQ(w.parts[0]->Color, kFirstLetter);
          EXPECT_EQ(w.parts[1]->Color, plain);
          continue;
        }
        EXPECT_EQ(w.parts[0]->Color, want) << Narrow(w.text);
      }
  }
}

TEST(LayoutRealFonts, GoToPositionPutsTheLineOfEveryWordAtY) {
  const std::vector<std::u16string> text = {kSentence, u"\t" + kSentence, kSentence};
  for (const Face& face : kFaces) {
    SCOPED_TRACE(realfont::Describe(face));
    RealEngine t(face, 260, 120, 0);
    t.e.ParagraphInterval = 2;
    t.Lay(text);
    int checked = 0;
    for (const realfont::MarkedBook::WordAt& word : t.book.words) {
      if (word.paragraph != 1) continue;
      const std::int32_t y = 17 + checked % 50;
      t.e.GoToPosition(y, word.start);
      const XELRenderParagObject* p = t.e.FindParagraph(1);
      ASSERT_NE(p, nullptr);
      const XELRenderLineObject* found = nullptr;
      for (const XELRenderLineObject* l = p->first; l != nullptr && found == nullptr; l = l->next)
        for (const XELRenderWordObject* w = l->first; w != nullptr; w = w->next)
          if (!w->Joined && w->StartPos == word.start) found = l;
      ASSERT_NE(found, nullptr) << Narrow(word.text);
      EXPECT_EQ(found->Y, y) << Narrow(word.text);
      if (found->prev != nullptr) {
        EXPECT_EQ(found->prev->Y, y - found->prev->Height);
      }
      if (found->next != nullptr) {
        EXPECT_EQ(found->next->Y, y + found->Height);
      }
      ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(Split(kSentence).size()));
  }
}

// --- Screenshots compared by content ----------------------------------------
//
// A short text laid out on a real face and rendered by the reading view's row
// renderer (word images from the engine's own glyph renderer) is reduced to
// what a reader sees: the bands of rows holding ink (the text lines and
// pictures), with each band's ink box, ink count, ink runs parted by blank
// columns (the words) and ink sorted by colour. The reference holds the same
// summary, so a wrong break, a lost word, a wrong colour, a mirrored line or a
// shifted indent shows, while a glyph a pixel wider does not.

namespace {

constexpr vcl::TColor kPaper = 0xE0F0F8;
constexpr vcl::TColor kInk = 0x202020;
constexpr vcl::TColor kCardFrame = 0xA04010;
constexpr vcl::TColor kCardBlock = 0x10C0F0;

vcl::TColor PixelColour(const QImage& image, int x, int y) {
  const std::uint8_t* p = image.constScanLine(y) + 3 * x;
  return static_cast<vcl::TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}

int Channel(vcl::TColor c, int k) {
  return static_cast<int>((c >> (8 * k)) & 0xFF);
}

bool IsInk(vcl::TColor c) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(Channel(c, k) - Channel(kPaper, k)) >= 48) return true;
  return false;
}

// Book picture n drawn as a test card: a frame with a block in its left third.
void TestCard(vcl::TBitmap& bitmap, std::int32_t height, std::int32_t width, std::int32_t) {
  bitmap.SetPixelFormat(vcl::pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const bool frame = x < 3 || y < 3 || x >= width - 3 || y >= height - 3;
      const bool block = x >= 8 && x < width / 3 && y >= 8 && y < height - 8;
      const vcl::TColor c = frame ? kCardFrame : block ? kCardBlock : kPaper;
      row[3 * x] = static_cast<std::uint8_t>(c >> 16);
      row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(c);
    }
  }
}

struct ScreenCase {
  const char* name;
  const char* about;
  Face face;
  bool antialiased;
  int width, height;
  std::uint8_t alignment;
  bool rtl;
  std::vector<std::u16string> text;
  std::function<void(XELRenderParag&)> setup;
  std::vector<vcl::TColor> palette;  // the colours ink is sorted into
  // Ink columns this many blank columns apart are different runs: more than
  // the gaps between the face's letters, fewer than between its words.
  int runGap;
};

// Whatever the face, a text line's ink lies inside its words' boxes (a
// pixel either side for antialiased edges): the glyphs are drawn where the
// layout put the words.
void CheckInkInsideWords(const XELRenderParag& e, const QImage& image) {
  const int f = e.Oversampling;
  for (const XELRenderParagObject* p = e.Paragraphs.first; p != nullptr; p = p->next)
    for (const XELRenderLineObject* l = p->first; l != nullptr; l = l->next) {
      if (l->first == nullptr || l->first->PictureIndex >= 0 || l->Y + l->TextBottom > image.height()) continue;
      std::vector<bool> inside(static_cast<std::size_t>(image.width()), false);
      for (const XELRenderWordObject* w = l->first; w != nullptr; w = w->next)
        for (int x = std::max(w->X / f - 1, 0); x <= std::min((w->X + w->Width) / f + 1, image.width() - 1); ++x)
          inside[static_cast<std::size_t>(x)] = true;
      int stray = 0;
      for (int y = std::max(l->Y + l->TextTop, 0); y < l->Y + l->TextBottom; ++y)
        for (int x = 0; x < image.width(); ++x)
          stray += !inside[static_cast<std::size_t>(x)] && IsInk(PixelColour(image, x, y));
      EXPECT_EQ(stray, 0) << "ink outside the words of the line at y " << l->Y;
    }
}

QImage Shoot(const ScreenCase& s) {
  RealEngine t(s.face, s.width, s.height, s.alignment, s.antialiased);
  t.e.RightToLeft = s.rtl;
  t.e.MarginSetting = 8;
  t.e.ParagraphInterval = 4;
  t.e.FirstLetterColor = kInk;
  t.font.canvas().Font.Color = kInk;
  if (s.setup) s.setup(t.e);
  t.Lay(s.text);
  XELReadingView view(t.e);
  QImage surface(s.width, s.height, QImage::Format_BGR888);
  vcl::TCanvas surfaceCanvas(&surface);
  surfaceCanvas.Brush.Color = kPaper;
  view.SurfaceCanvas = &surfaceCanvas;
  view.LoadBookImage = TestCard;
  QImage out(s.width, s.height, QImage::Format_BGR888);
  out.fill(Qt::black);
  vcl::TCanvas canvas(&out);
  // The teleprompter's target: the same rows as the surface, without the
  // end-of-book mark, which the toolkit draws and the layout has no part in.
  view.RenderScrollRows(1, canvas, true, 0, s.height, 0, 0, QRect(0, 0, s.width, s.height));
  CheckInkInsideWords(t.e, out);
  return out;
}

struct Band {
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;  // the ink box, inclusive
  int ink = 0;
  std::vector<std::pair<int, int>> runs;               // columns of ink parted by blank ones (the words)
  std::map<vcl::TColor, std::pair<int, int>> colours;  // ink count and mean column per colour
  std::vector<std::pair<int, int>> blanks;             // every blank stretch inside the box (not stored)
};

struct Summary {
  int width = 0, height = 0;
  std::vector<Band> bands;
};

// Ink of none of the expected colours.
constexpr vcl::TColor kOther = 0xFFFFFFFF;

// The palette colour whose blend with the paper comes nearest the pixel, or
// kOther when none comes near.
vcl::TColor Nearest(vcl::TColor c, const std::vector<vcl::TColor>& palette) {
  vcl::TColor best = kOther;
  double bestDistance = 1e18;
  for (vcl::TColor p : palette) {
    double dot = 0, len = 0;
    for (int k = 0; k < 3; ++k) {
      const double d = Channel(p, k) - Channel(kPaper, k);
      dot += (Channel(c, k) - Channel(kPaper, k)) * d;
      len += d * d;
    }
    const double a = std::clamp(len > 0 ? dot / len : 0.0, 0.0, 1.0);
    double distance = 0;
    for (int k = 0; k < 3; ++k) {
      const double v = Channel(kPaper, k) + a * (Channel(p, k) - Channel(kPaper, k)) - Channel(c, k);
      distance += v * v;
    }
    if (distance < bestDistance) bestDistance = distance, best = p;
  }
  return bestDistance <= 64 * 64 ? best : kOther;
}

Summary Summarise(const QImage& image, const ScreenCase& c) {
  Summary s{image.width(), image.height(), {}};
  auto rowHasInk = [&](int y) {
    for (int x = 0; x < image.width(); ++x)
      if (IsInk(PixelColour(image, x, y))) return true;
    return false;
  };
  for (int y = 0; y < image.height();) {
    if (!rowHasInk(y)) {
      ++y;
      continue;
    }
    Band b;
    b.y0 = y;
    while (y < image.height() && rowHasInk(y)) ++y;
    b.y1 = y - 1;
    std::vector<int> columns(static_cast<std::size_t>(image.width()), 0);
    for (int r = b.y0; r <= b.y1; ++r)
      for (int x = 0; x < image.width(); ++x) {
        const vcl::TColor colour = PixelColour(image, x, r);
        if (!IsInk(colour)) continue;
        ++columns[static_cast<std::size_t>(x)];
        ++b.ink;
        auto& [n, sum] = b.colours[Nearest(colour, c.palette)];
        ++n;
        sum += x;
      }
    for (auto& [colour, counts] : b.colours) counts.second /= counts.first;
    int blank = c.runGap;
    for (int x = 0; x < image.width(); ++x) {
      if (columns[static_cast<std::size_t>(x)] == 0) {
        ++blank;
        continue;
      }
      if (blank >= c.runGap)
        b.runs.emplace_back(x, x);
      else
        b.runs.back().second = x;
      blank = 0;
    }
    b.x0 = b.runs.front().first;
    b.x1 = b.runs.back().second;
    for (int x = b.x0; x <= b.x1; ++x)
      if (columns[static_cast<std::size_t>(x)] == 0) {
        if (b.blanks.empty() || b.blanks.back().second != x - 1)
          b.blanks.emplace_back(x, x);
        else
          b.blanks.back().second = x;
      }
    s.bands.push_back(std::move(b));
  }
  return s;
}

std::string Write(const Summary& s, const ScreenCase& c) {
  std::ostringstream out;
  out << "# " << c.name << ": " << c.about << "\n";
  out << "# " << realfont::Describe(c.face) << "; made by test_layout_real_fonts with XEL_UPDATE_SCREENS=1\n";
  out << "size " << s.width << " " << s.height << "\n";
  for (const Band& b : s.bands) {
    out << "band " << b.y0 << " " << b.y1 << " " << b.x0 << " " << b.x1 << " ink " << b.ink << " colours";
    for (const auto& [colour, counts] : b.colours) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(colour));
      out << " " << (colour == kOther ? "other" : hex) << ":" << counts.first << "@" << counts.second;
    }
    out << " runs";
    for (const auto& [from, to] : b.runs) out << " " << from << "-" << to;
    out << "\n";
  }
  return out.str();
}

bool Read(const std::string& text, Summary& s) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream l(line);
    std::string key, word;
    l >> key;
    if (key == "size") {
      l >> s.width >> s.height;
      continue;
    }
    if (key != "band") return false;
    Band b;
    l >> b.y0 >> b.y1 >> b.x0 >> b.x1 >> word >> b.ink >> word;
    if (word != "colours") return false;
    while (l >> word && word != "runs") {
      const std::size_t colon = word.find(':'), at = word.find('@');
      if (colon == std::string::npos || at == std::string::npos || at < colon) return false;
      const std::string name = word.substr(0, colon);
      b.colours[name == "other" ? kOther : static_cast<vcl::TColor>(std::stoul(name, nullptr, 16))] = {
          std::stoi(word.substr(colon + 1, at - colon - 1)), std::stoi(word.substr(at + 1))};
    }
    while (l >> word) {
      const std::size_t dash = word.find('-');
      if (dash == std::string::npos) return false;
      b.runs.emplace_back(std::stoi(word.substr(0, dash)), std::stoi(word.substr(dash + 1)));
    }
    s.bands.push_back(std::move(b));
  }
  return s.width > 0;
}

// Within a pixel or two and a few percent of ink.
void Compare(const Summary& got, const Summary& want, int runGap) {
  constexpr int kPixels = 2;
  auto near = [](int a, int b, int slack) { return std::abs(a - b) <= slack; };
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  ASSERT_EQ(got.bands.size(), want.bands.size()) << "another number of lines";
  for (std::size_t i = 0; i < got.bands.size(); ++i) {
    const Band& g = got.bands[i];
    const Band& w = want.bands[i];
    SCOPED_TRACE(testing::Message() << "band " << i << " (rows " << w.y0 << "-" << w.y1 << ")");
    EXPECT_TRUE(near(g.y0, w.y0, kPixels) && near(g.y1, w.y1, kPixels)) << "rows " << g.y0 << "-" << g.y1;
    EXPECT_TRUE(near(g.x0, w.x0, kPixels) && near(g.x1, w.x1, kPixels)) << "columns " << g.x0 << "-" << g.x1;
    const int slack = w.ink / 16 + 12;
    EXPECT_TRUE(near(g.ink, w.ink, slack)) << "ink " << g.ink << " against " << w.ink;
    // Each colour's ink: as much, and centred on the same column (a
    // mirrored line or picture moves it).
    std::map<vcl::TColor, std::pair<int, int>> colours = w.colours;
    for (const auto& [colour, counts] : g.colours) colours.try_emplace(colour, std::pair<int, int>{0, 0});
    for (const auto& [colour, counts] : colours) {
      const auto it = g.colours.find(colour);
      const std::pair<int, int> have = it != g.colours.end() ? it->second : std::pair<int, int>{0, 0};
      const int colourSlack = std::max(have.first, counts.first) / 16 + 8;
      EXPECT_TRUE(near(have.first, counts.first, colourSlack))
          << std::hex << "colour " << colour << std::dec << ": " << have.first << " against " << counts.first;
      if (have.first > colourSlack && counts.first > colourSlack) {
        EXPECT_TRUE(near(have.second, counts.second, kPixels))
            << std::hex << "colour " << colour << std::dec << " centred at " << have.second << " against "
            << counts.second;
      }
    }
    // The gaps between the words: each one of the reference is still there
    // (a pixel or two narrower or moved at most), and no new one as wide as
    // a word gap opened. A gap between letters may come and go.
    auto hasGap = [&](const std::vector<std::pair<int, int>>& gaps, std::pair<int, int> gap) {
      for (const auto& [from, to] : gaps)
        if (near(from, gap.first, kPixels) && near(to, gap.second, kPixels)) return true;
      return false;
    };
    std::vector<std::pair<int, int>> wordGaps;
    for (std::size_t k = 0; k + 1 < w.runs.size(); ++k)
      wordGaps.emplace_back(w.runs[k].second + 1, w.runs[k + 1].first - 1);
    for (const auto& gap : wordGaps)
      EXPECT_TRUE(hasGap(g.blanks, gap)) << "the gap at columns " << gap.first << "-" << gap.second << " closed";
    for (const auto& gap : g.blanks)
      if (gap.second - gap.first + 1 >= runGap + kPixels) {
        EXPECT_TRUE(hasGap(wordGaps, gap)) << "a gap opened at columns " << gap.first << "-" << gap.second;
      }
  }
}

std::vector<ScreenCase> Screens() {
  const vcl::TColor red = 0x1010C0, green = 0x109010, header = 0x902020;
  return {
      {"full",
       "full justification, an indent, a hyphen joined over a line end, the first letter in its colour",
       {"Liberation Serif", 18, 2},
       false,
       300,
       150,
       0,
       false,
       {u"\tThe reader opened the old book at the page where the story of the long voyage re-\nturns to "
        u"the harbour and its quiet streets."},
       [=](XELRenderParag& e) { e.FirstLetterColor = red; },
       {kInk, red},
       4},
      {"centred",
       "a header line with two header words, then centred lines",
       {"Liberation Sans", 18, 1},
       true,
       300,
       150,
       2,
       false,
       {u"#Chapter One: The Harbour", u"Ships came in with the tide and left again before the lamps were lit."},
       [=](XELRenderParag& e) {
         e.HeaderColor = header;
         e.BookOptions.FindOrAdd(2306)->FindOrAdd(0)->SetIntValue(2);
       },
       {kInk, header},
       4},
      {"right-to-left",
       "Hebrew right to left: a dialogue dash and its indent at the right edge, lines ending there, digits in order",
       {"Liberation Sans", 18, 2},
       false,
       300,
       150,
       1,
       true,
       {u"\t-לאן הולכת הדרך, שאל הילד בשער 12.", u"איש לא ידע את התשובה בשנת 1948."},
       nullptr,
       {kInk},
       4},
      {"dictionary",
       "colourising dictionary words on the fixed-width font",
       {"Liberation Mono", 16, 1, false},
       false,
       300,
       150,
       1,
       false,
       {u"The cat sat by the door while the dog slept and another cat watched the dog."},
       [=](XELRenderParag& e) {
         e.Patterns.Append().Pattern = XELWideString::FromWChars(u"#C01010(cat)");
         e.Patterns.Append().Pattern = XELWideString::FromWChars(u"#109010(dog)");
       },
       {kInk, red, green},
       6},
      {"picture",
       "a picture alone on its line between two lines of text, enlarged twice",
       {"Liberation Serif", 20, 2},
       false,
       300,
       170,
       1,
       false,
       {u"Above the picture. @0 Below the picture."},
       [](XELRenderParag& e) {
         XELImageListObject& picture = e.Pictures.Append();
         picture.width = 80;
         picture.height = 40;
       },
       {kInk, kCardFrame, kCardBlock},
       4},
  };
}

}  // namespace

TEST(LayoutRealFontScreens, ScreenshotsMatchTheirReferencesByContent) {
  const bool update = std::getenv("XEL_UPDATE_SCREENS") != nullptr;
  const std::string folder = std::string(XEL_TEST_DATA) + "/fixtures/screens/";
  for (const ScreenCase& c : Screens()) {
    SCOPED_TRACE(c.name);
    const QImage image = Shoot(c);
    const Summary got = Summarise(image, c);
    const std::string path = folder + c.name + ".txt";
    if (update) {
      std::ofstream(path) << Write(got, c);
      image.save(QString::fromStdString(folder + c.name + ".png"));
      continue;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path << " is missing: run with XEL_UPDATE_SCREENS=1";
    std::stringstream text;
    text << in.rdbuf();
    Summary want;
    ASSERT_TRUE(Read(text.str(), want)) << path << " cannot be read";
    Compare(got, want, c.runGap);
  }
}
