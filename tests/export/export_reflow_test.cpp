// The reflow's word preparation and line layout, the paragraph text with its
// bookmark blocks, and the loading of a book's streams, on small books
// written atom by atom.
#include <gtest/gtest.h>

#include "XEL_ExportText.h"
#include "XEL_Files.h"
#include "export_books.h"

using namespace export_test;

namespace {

std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(u"\r\n", at)) != std::u16string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  if (at < text.size()) lines.push_back(text.substr(at) + u"<no line end>");
  return lines;
}

std::u16string Walk(const std::vector<Paragraph>& paragraphs, const XELExportSettings& settings,
                    std::int32_t* lineCount = nullptr) {
  MiniBook book(paragraphs);
  XELExportText e;
  e.settings = settings;
  EXPECT_FALSE(e.PrepareStreams(book.container, nullptr));
  std::u16string text;
  std::int32_t lines = 0;
  for (std::int32_t piece = 0; piece < e.PieceCount(); ++piece) {
    e.ReflowPiece(piece);
    text += e.GetParagraphText(lines).View();
  }
  if (lineCount != nullptr) *lineCount = lines;
  return text;
}

// The gaps between the entries of one laid-out line.
std::vector<std::int32_t> Gaps(const XELExportLineObject& line) {
  std::vector<std::int32_t> gaps;
  const auto words = line.Words();
  for (std::size_t k = 1; k < words.size(); ++k)
    gaps.push_back(words[k].Column - words[k - 1].Column - words[k - 1].Width);
  return gaps;
}

struct PrepareCase {
  const char* name;
  std::vector<Paragraph> book;
  XELExportSettings settings;
  std::vector<std::u16string> lines;
};

XELExportSettings Keep(XELExportSettings s) {
  s.ExportRemoveHyphens = false;
  return s;
}
XELExportSettings Indent(XELExportSettings s, std::int32_t indent) {
  s.ExportIndent = indent;
  return s;
}

}  // namespace

TEST(ExportReflow, WordPreparation) {
  const XELExportSettings dos = Settings(true, true);
  const XELExportSettings win = Settings(false, true);
  const std::vector<PrepareCase> cases = {
      {"hyphen joined", {{u"\tThe exam-", u"ple ends."}}, dos, {u"    The example ends."}},
      {"hyphen kept", {{u"\tThe exam-", u"ple ends."}}, Keep(dos), {u"    The exam- ple ends."}},
      {"spaces before the line end", {{u"\tThe exam-   ", u"  ple ends."}}, dos, {u"    The example ends."}},
      {"after a digit", {{u"\tin 1990-", u"2000 it"}}, dos, {u"    in 1990- 2000 it"}},
      {"dash apart", {{u"\ta kind of exam -", u"nobody"}}, dos, {u"    a kind of exam - nobody"}},
      {"chain of joins", {{u"\tx a-", u"b-", u"c y"}}, dos, {u"    x abc y"}},
      {"Cyrillic letters", {{u"\tпри-", u"мер"}}, dos, {u"    пример"}},
      {"dash glued", {{u"\t-Hello there"}}, dos, {u"    - Hello there"}},
      {"dash and space", {{u"\t- Hello there"}}, dos, {u"    - Hello there"}},
      {"indent 0", {{u"\tHello"}}, Indent(dos, 0), {u"Hello"}},
      {"indent 0 dash", {{u"\t-Hello"}}, Indent(dos, 0), {u"- Hello"}},
      {"inner TAB kept", {{u"\ta\tb"}}, dos, {u"    a\tb"}},
      {"spaces and ends only", {{u"   ", u"", u"  "}}, dos, {}},
      // WIN - Original walks raw lines: only the first starts a paragraph.
      {"continued raw line", {{u"\tFirst line", u"second line"}}, win, {u"    First line", u"    second line"}},
      {"continued raw line with a TAB", {{u"\tA", u"\tB"}}, win, {u"    A", u"    \tB"}},
      // Spaces "Original" with "DOS - Reformat": raw line ends become one
      // space, runs of spaces stay, nothing is joined.
      {"DOS, spaces original", {{u"\tThe exam-", u"ple  two"}}, Settings(true, false), {u"    The exam- ple  two"}},
      // Spaces "Original" with "WIN - Original": TABs vanish, the rest stays.
      {"WIN, spaces original", {{u"\tOne", u"  two\tthree"}}, Settings(false, false), {u"One", u"  twothree"}},
      {"empty raw line kept", {{u"\tA", u""}}, Settings(false, false), {u"A", u""}},
      {"empty raw line dropped", {{u"\tA", u""}}, win, {u"    A"}},
  };
  for (const PrepareCase& c : cases) {
    EXPECT_EQ(SplitLines(Walk(c.book, c.settings)), c.lines) << c.name;
  }
}

TEST(ExportReflow, CountsWrittenLinesOnly) {
  std::int32_t lines = -1;
  EXPECT_EQ(Walk({{u"   ", u""}}, Settings(true, true), &lines), u"");
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(Walk({{u"\tA", u""}}, Settings(false, false), &lines), u"A\r\n\r\n");
  EXPECT_EQ(lines, 2);
  // An extra empty line follows a paragraph that wrote text, never one that
  // gave empty lines only.
  XELExportSettings s = Settings(true, true);
  s.ExportAddEmptyLines = true;
  EXPECT_EQ(Walk({{u"\tA"}, {u"  "}, {u"\tB"}}, s, &lines), u"    A\r\n\r\n    B\r\n\r\n");
  EXPECT_EQ(lines, 2);
  s = Settings(false, false);
  s.ExportAddEmptyLines = true;
  EXPECT_EQ(Walk({{u"\tA", u""}}, s, &lines), u"A\r\n\r\n\r\n");
}

TEST(ExportReflow, JustifiedGapsGrowTowardsTheRight) {
  struct Case {
    std::u16string paragraph;
    std::int32_t width;
    std::vector<std::int32_t> gaps;
  } cases[] = {
      // Nine words of 60 characters on a line of 70: E = 10 over g = 8.
      {u"aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee fffffff ggggggg hhhhhhh iiii jjjjjjjjjj",
       70,
       {1, 1, 1, 2, 1, 1, 1, 2}},
      // Four words of 11 characters on a line of 16: E = 5 over 3 gaps.
      {u"aaa bbb ccc dd eeeeeeee", 16, {1, 2, 2}},
  };
  for (const Case& c : cases) {
    MiniBook book({{c.paragraph}});
    XELExportText e;
    e.settings = Indent(Settings(true, true, c.width), 0);
    ASSERT_FALSE(e.PrepareStreams(book.container, nullptr));
    e.ReflowPiece(0);
    ASSERT_EQ(e.ExportLines.LineCount(), 2);
    EXPECT_EQ(Gaps(e.ExportLines.Line(0)), c.gaps);
    EXPECT_EQ(e.ExportLines.Line(0).ToText().Length(), c.width);
    EXPECT_EQ(Gaps(e.ExportLines.Line(1)), std::vector<std::int32_t>{});
  }
}

TEST(ExportReflow, LayoutTable) {
  const std::u16string forty(40, u'x');
  const std::u16string twenty(20, u'c');
  struct Case {
    const char* name;
    std::u16string paragraph;
    XELExportSettings settings;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"40 letters at 16",
       forty,
       Settings(true, true, 16),
       {forty.substr(0, 16), forty.substr(0, 16), forty.substr(0, 8)}},
      {"40 letters after a word",
       u"abc " + forty,
       Settings(true, true, 16),
       {u"abc " + forty.substr(0, 12), forty.substr(0, 16), forty.substr(0, 12)}},
      // No room for a gap and one character: the long word starts a new
      // line and no empty piece is written.
      {"no room left",
       u"aaaaaaa bbbbbbbb " + twenty,
       Settings(true, true, 16),
       {u"aaaaaaa bbbbbbbb", twenty.substr(0, 16), twenty.substr(0, 4)}},
      // Kept spaces, "Full": E = 7 over G = 3; the two-space run gets 4.
      {"kept runs widened", u"a  b c dddddddddd", Settings(true, false, 10), {u"a    b   c", u"dddddddddd"}},
      {"flush left", u"aaa bbb ccc dd eeeeeeee", Settings(true, true, 16, false), {u"aaa bbb ccc dd", u"eeeeeeee"}},
      {"kept runs, flush left", u"a  b c dddddddddd", Settings(true, false, 10, false), {u"a  b c", u"dddddddddd"}},
      {"unlimited",
       u"aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee fffffff ggggggg hhhhhhh iiii jjjjjjjjjj",
       Settings(true, true, 16, true, true),
       {u"aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee fffffff ggggggg hhhhhhh iiii jjjjjjjjjj"}},
      {"style change, reflowed", u"ab|cd ef", Settings(true, true), {u"ab cd ef"}},
      {"style change, kept spaces", u"ab|cd ef", Settings(true, false), {u"abcd ef"}},
      // A word wider than the line in the kept-spaces layout.
      {"kept, long word",
       u"ab " + forty,
       Settings(false, false, 16),
       {u"ab " + forty.substr(0, 13), forty.substr(0, 16), forty.substr(0, 11)}},
  };
  for (const Case& c : cases) {
    XELExportSettings s = Indent(c.settings, 0);
    EXPECT_EQ(SplitLines(Walk({{c.paragraph}}, s)), c.lines) << c.name;
  }
}

TEST(ExportReflow, LeadingSpacesStayWithTheFirstWord) {
  // WIN - Original with original spaces: the source's indent is part of the
  // first word and is not widened; a line of spaces only is an empty line.
  EXPECT_EQ(SplitLines(Walk({{u"   aaa bbbb cccc ddd"}, {u"     "}}, Settings(false, false, 12))),
            (std::vector<std::u16string>{u"   aaa  bbbb", u"cccc ddd", u""}));
}

TEST(ExportReflow, EmptyRangeGivesOneLine) {
  MiniBook book({{u"\tA"}, {u"   "}});
  XELExportText e;
  ASSERT_FALSE(e.PrepareStreams(book.container, nullptr));
  const std::int64_t start = e.ExportParagIndex.PositionAt(1);
  for (bool reformatSpaces : {true, false}) {
    e.settings = Settings(true, reformatSpaces);
    e.ReflowPiece(1);
    ASSERT_EQ(e.ExportLines.LineCount(), 1);
    EXPECT_EQ(e.ExportLines.Line(0).WordCount, 0);
    EXPECT_EQ(e.ExportLines.Line(0).EndPos, reformatSpaces ? -1 : start);
  }
  // Past the end of the text, and before any book was prepared.
  e.ReflowRange(1000, 2000);
  EXPECT_EQ(e.ExportLines.LineCount(), 1);
  XELExportText none;
  none.ReflowRange(0, 10);
  EXPECT_EQ(none.ExportLines.LineCount(), 1);
}

TEST(ExportReflow, EditedParagraphsAreExportedAsEdited) {
  MiniBook book({{u"\tOld text"}, {u"\tSecond"}});
  XELOpt options;
  XELStream edited;
  XELTextAtomWritePatch w(&edited);
  const std::u16string text = u"\tNew words";
  w.Put(kAtomText, 0, static_cast<std::int32_t>(text.size()), text.data());
  w.Put(kAtomParagraphEnd, 0, 0, nullptr);
  std::string bytes(static_cast<std::size_t>(edited.Length()), '\0');
  edited.Read(bytes.data(), 0, static_cast<std::int32_t>(bytes.size()));
  options.FindOrAdd(kBookOptEdits)->SetBlob(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  book.WriteOptions(options);
  XELExportText e;
  ASSERT_FALSE(e.PrepareStreams(book.container, nullptr));
  EXPECT_EQ(e.WalkText(0), u"    New words\r\n    Second\r\n");
}

// Text positions of the paragraph "aaaa bbbb cccc dddd eeee": a text atom of
// four units takes 9 bytes, a space 1.
TEST(ExportReflow, BookmarkBlocksStandBeforeTheirLines) {
  const std::u16string block = u"\r\n_###BOOKMARK#START###_    ";
  MiniBook book({{u"aaaa bbbb cccc dddd eeee"}}, {{0, u"zero"}, {20, u"c"}, {30, u"d1"}, {30, u"d2"}, {70, u"late"}});
  XELExportText e;
  e.settings = Indent(Settings(true, true, 16), 0);
  ASSERT_FALSE(e.PrepareStreams(book.container, nullptr));
  ASSERT_EQ(e.ExportBookmarks.count, 5);
  e.ReflowPiece(0);
  ASSERT_EQ(e.ExportLines.LineCount(), 2);
  EXPECT_EQ(e.ExportLines.Line(0).EndPos, 0);
  EXPECT_EQ(e.ExportLines.Line(1).EndPos, 30);  // where "dddd" begins

  // The preview sets no cursor and shows no blocks.
  std::int32_t lines = 0;
  EXPECT_EQ(e.GetParagraphText(lines).View(), u"aaaa  bbbb  cccc\r\ndddd eeee\r\n");

  e.BookmarkCursor = e.ExportBookmarks.first;
  const std::u16string text(e.GetParagraphText(lines).View());
  const auto at = [&](std::u16string_view s) { return text.find(s); };
  EXPECT_LT(at(u"zero"), at(u"aaaa"));
  EXPECT_LT(at(u"aaaa"), at(u"\r\nc\r\n"));
  EXPECT_LT(at(u"\r\nc\r\n"), at(u"d1"));
  EXPECT_LT(at(u"d1"), at(u"d2"));
  EXPECT_LT(at(u"d2"), at(u"dddd"));
  EXPECT_EQ(at(u"late"), std::u16string::npos);
  EXPECT_EQ(lines, 4);
  // What lies beyond the last line is written after the text.
  const XELWideString rest = e.TakeRemainingBookmarkBlocks();
  EXPECT_NE(rest.View().find(u"late"), std::u16string::npos);
  EXPECT_EQ(e.BookmarkCursor, nullptr);
}

TEST(ExportReflow, KeptSpacesLineEndsAtItsLastWord) {
  MiniBook book({{u"aaaa bbbb cccc dddd eeee"}}, {{20, u"c"}});
  XELExportText e;
  e.settings = Indent(Settings(true, false, 16), 0);
  ASSERT_FALSE(e.PrepareStreams(book.container, nullptr));
  e.ReflowPiece(0);
  ASSERT_EQ(e.ExportLines.LineCount(), 2);
  EXPECT_EQ(e.ExportLines.Line(0).EndPos, 22);  // "cccc" at 20, plus 2
  e.BookmarkCursor = e.ExportBookmarks.first;
  std::int32_t lines = 0;
  const std::u16string text(e.GetParagraphText(lines).View());
  EXPECT_LT(text.find(u"\r\nc\r\n"), text.find(u"aaaa"));
}

TEST(ExportText, LoadsIndexesAndBookmarks) {
  MiniBook book({{u"\tA"}});
  // 10 bytes: two lengths and two bytes too few for a third.
  book.WriteRaw(kStreamIndex, std::string("\x03\0\0\0\x05\0\0\0\x07\0", 10));
  XELOpt options;
  XELOpt* marks = options.FindOrAdd(kBookOptBookmarks);
  marks->SetBlob(0, "\x10\0\0\0", 4);           // no text: skipped
  marks->SetBlob(1, "\x10\0\0\0H\0i\0", 8);     // "Hi" at 16
  marks->SetBlob(2, "\x10\0\0\0H\0i\0", 8);     // the same again
  marks->SetBlob(3, "\x02\0\0\0O\0k\0!", 9);    // odd last byte dropped
  marks->SetBlob(4, "\xff\xff\xff\xff-\0", 6);  // a negative position sorts first
  options.FindOrAdd(kBookOptEdits)->SetBlob(7, "\0", 1);
  book.WriteOptions(options);

  XELExportText e;
  ASSERT_FALSE(e.PrepareStreams(book.container, nullptr));
  ASSERT_EQ(e.ExportParagIndex.count, 3);
  EXPECT_EQ(e.ExportParagIndex.Positions(), (std::vector<std::int64_t>{0, 3, 8}));
  EXPECT_EQ(e.ExportRawIndex.count, 2);
  std::vector<std::pair<std::int32_t, std::u16string>> got;
  for (const XELBookmarkObject* b = e.ExportBookmarks.first; b != nullptr; b = b->next)
    got.emplace_back(b->position, std::u16string(b->text.View()));
  EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::u16string>>{{-1, u"-"}, {2, u"Ok"}, {16, u"Hi"}}));
  EXPECT_EQ(e.ExportBookOptions.Find(kBookOptBookmarks), nullptr);
  ASSERT_NE(e.ExportEditedParagraphs, nullptr);
  EXPECT_NE(e.ExportEditedParagraphs->Find(7), nullptr);

  e.ReleaseBook();
  EXPECT_EQ(e.ExportParagIndex.count, 0);
  EXPECT_EQ(e.ExportBookmarks.count, 0);
  EXPECT_EQ(e.ExportEditedParagraphs, nullptr);
  EXPECT_EQ(e.ExportTextSize, 0);
  e.ReleaseBook();  // nothing prepared: harmless
}

TEST(ExportText, EmptyBookHasNoPiece) {
  MiniBook book({});
  XELExportText e;
  ASSERT_FALSE(e.PrepareStreams(book.container, nullptr));
  EXPECT_EQ(e.ExportParagIndex.count, 1);
  EXPECT_EQ(e.PieceCount(), 0);
  EXPECT_EQ(e.WalkText(0), u"");
}

TEST(ExportText, MissingStreamFailsPreparation) {
  for (std::u16string_view name : {kStreamText, kStreamIndex, kStreamIndexRaw, kStreamOptions}) {
    MiniBook book({{u"\tA"}});
    book.container.DeleteFile(name, kBookRootFolder);
    XELExportText e;
    EXPECT_TRUE(e.PrepareStreams(book.container, nullptr)) << Utf8(name);
    e.ReleaseBook();
  }
}

TEST(ExportText, BookmarkPercentages) {
  struct Case {
    std::int32_t position;
    std::int64_t size;
    std::u16string percent;
  } cases[] = {
      {49, 1600, u"3.0625%"},   {257, 25600, u"1.0039%"},   {193, 1600, u"12.0625%"}, {0, 1000, u"0.0000%"},
      {500, 1000, u"50.0000%"}, {1000, 1000, u"100.0000%"}, {1, 3, u"33.3333%"},      {2, 3, u"66.6666%"},
      {5, 0, u"0.0000%"},       {-25, 1000, u"-2.5000%"},
  };
  XELExportText e;
  for (const Case& c : cases) {
    e.ExportTextSize = c.size;
    XELBookmark list;
    list.Add(c.position, XELWideString(u"Chapter 2"));
    EXPECT_EQ(e.MakeBookmarkBlock(*list.first).View(),
              u"\r\n_###BOOKMARK#START###_    " + c.percent + u"\r\nChapter 2\r\n_###BOOKMARK#FINISH###_\r\n\r\n")
        << c.position << " of " << c.size;
  }
}

TEST(ExportText, HeaderWithoutABook) {
  XELExportText e;
  for (std::int32_t page : {-3, 1251}) {
    e.ExportCodepage = page;
    EXPECT_EQ(e.MakeTaggedHeader().View(),
              u"_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nAUTHOR: \r\nTITLE: \r\n"
              u"CODEPAGE: " +
                  win::Utf8ToUtf16(std::to_string(page)) +
                  u"\r\n_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n\r\n");
  }
}

// Many references to one item: twenty thousand copies of one bookmark are
// one bookmark, and an index of a hundred thousand empty paragraphs walks
// to nothing, each piece one empty line that is not written.
TEST(ExportText, ManyReferencesToOneItem) {
  MiniBook book({{u"\tA"}});
  XELOpt options;
  XELOpt* marks = options.FindOrAdd(kBookOptBookmarks);
  for (std::uint32_t k = 0; k < 20000; ++k) marks->SetBlob(k, "\x01\0\0\0X\0", 6);
  book.WriteOptions(options);
  book.WriteRaw(kStreamIndex, std::string(400000, '\0'));
  XELExportText e;
  ASSERT_FALSE(e.PrepareStreams(book.container, nullptr));
  EXPECT_EQ(e.ExportBookmarks.count, 1);
  EXPECT_EQ(e.PieceCount(), 100000);
  e.BookmarkCursor = e.ExportBookmarks.first;
  EXPECT_EQ(e.WalkText(0), u"");
  EXPECT_EQ(e.ExportLines.LineCount(), 1);
  EXPECT_EQ(e.ExportLines.Line(0).EndPos, -1);
  EXPECT_NE(e.BookmarkCursor, nullptr);  // no line reached it
}

// A long paragraph is reflowed a window of characters at a time. Cutting it
// anywhere must give the lines one pass over the whole paragraph gives: the
// same book walked with windows of a few characters (a cut before nearly
// every word, next to every hyphen joined across a raw line end, every
// dialogue dash, every run of spaces) and with one window for all, under
// every choice of the export window.
TEST(ExportReflow, WindowedLinesEqualOnePass) {
  const std::vector<Paragraph> book = {
      {u"\tThe exam-", u"ple ends here, and a-", u"b-", u"c joins three; in 1990-", u"2000 it rained."},
      {u"\t-Hello there,   said the   man  with  long  spaces", u"   and   a|n inner style."},
      {u"\t- Yes, he", u"  ", u"",
       u"said; a word longer than any line: "
       u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz-",
       u"tail and\tan inner TAB."},
      {u"   "},
      {u"\t-", u"lonely dash", u"x"},
      {u"   leading spaces of a raw line", u"\tand a TAB at the start of the next", u"  ", u"exam-   ",
       u"  ple end   "},
      {u"\tпри-", u"мер по-", u"русски"},
  };
  MiniBook mini(book);
  XELExportText e;
  ASSERT_FALSE(e.PrepareStreams(mini.container, nullptr));
  for (bool reformatText : {true, false})
    for (bool reformatSpaces : {true, false})
      for (std::int32_t width : {8, 16, 70, 0})
        for (bool full : {true, false})
          for (bool removeHyphens : {true, false}) {
            e.settings = Settings(reformatText, reformatSpaces, width == 0 ? 70 : width, full, width == 0);
            e.settings.ExportRemoveHyphens = removeHyphens;
            for (std::int32_t piece = 0; piece < e.PieceCount(); ++piece) {
              const std::string whole = ReflowedLines(e, piece, std::size_t{1} << 30);
              for (std::size_t window : {1, 2, 3, 5, 8, 13, 40})
                EXPECT_EQ(ReflowedLines(e, piece, window), whole)
                    << reformatText << reformatSpaces << " width " << width << " full " << full << " hyphens "
                    << removeHyphens << " piece " << piece << " window " << window;
            }
          }
}

// The text of a paragraph spanning many windows, as the export walk writes
// it, is the text of its lines in order: nothing lost or doubled at the
// windows' seams, and a bookmark block lands before its line.
TEST(ExportReflow, LongParagraphWalksWindowByWindow) {
  std::u16string line;
  std::vector<std::u16string> words;
  for (std::int32_t k = 0; k < 40000; ++k) {
    std::u16string word = u"w" + win::Utf8ToUtf16(std::to_string(k));
    line += word + u" ";
    words.push_back(word);
  }
  MiniBook book({{u"\t" + line}}, {{5000, u"Mark"}});
  XELExportText e;
  ASSERT_FALSE(e.PrepareStreams(book.container, nullptr));
  e.settings = Settings(true, true);
  e.BookmarkCursor = e.ExportBookmarks.first;
  const std::u16string text = e.WalkText(0);
  // Every word once, in order; the block before the line that holds the
  // bookmark's atom.
  std::vector<std::u16string> seen;
  std::size_t at = 0;
  const std::size_t block = text.find(u"_###BOOKMARK#START###_");
  ASSERT_NE(block, std::u16string::npos);
  EXPECT_EQ(text.find(u"_###BOOKMARK#START###_", block + 1), std::u16string::npos);
  std::u16string words16 = text.substr(0, block) + text.substr(text.find(u"_###BOOKMARK#FINISH###_") + 23);
  for (char16_t& u : words16)
    if (u == u'\r' || u == u'\n') u = u' ';
  while (at < words16.size()) {
    const std::size_t end = std::min(words16.find(u' ', at), words16.size());
    if (end > at) seen.push_back(words16.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(seen, words);
}
