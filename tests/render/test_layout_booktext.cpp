// Reading the book's text as runs, over a "Text" stream written by the
// container writer.
#include <gtest/gtest.h>

#include "../container/container_test_util.h"
#include "XEL_Files.h"
#include "XEL_Options.h"
#include "XEL_RenderBookText.h"
#include "XEL_TextAtom.h"
#include "layout_test_util.h"

namespace {

// Builds a "Text" stream atom by atom in a temporary container. The atom methods return the stream
// so calls chain in reading order, and Here() taken between two calls gives the boundary between
// their atoms. The index starts with 0 and gains an entry at each Close(), so Close() must follow
// the last atom of a paragraph before the stream is read. Members are destroyed in reverse order,
// so box goes before the directory holding its file.
struct TextStream {
  containertest::TempDir dir;
  containertest::Box box{false};
  XELTextAtomWrite writer;
  XELParagInfo index;

  TextStream() {
    box.Create(dir.File("t.qlb"));
    writer.stream = box.c.CreateFile(u"Text", u"", 1, nullptr);
    index.Add(0);
  }
  TextStream& Text(std::u16string t) {
    // The length is counted in UTF-16 units, not bytes.
    writer.Put(kAtomText, 0, static_cast<std::int32_t>(t.size()), t.data());
    return *this;
  }
  TextStream& Spaces(int n) {
    writer.Put(kAtomSpaces, 0, n, nullptr);
    return *this;
  }
  TextStream& End() {
    writer.Put(kAtomParagraphEnd, 0, 0, nullptr);
    return *this;
  }
  TextStream& Style(int code) {
    // The code goes in the second argument, where the other atoms pass 0; the length stays 0.
    writer.Put(kAtomStyle, code, 0, nullptr);
    return *this;
  }
  // Closes the index at the current end.
  std::int64_t Close() {
    index.Add(Here());
    return Here();
  }
  std::int64_t Here() const { return static_cast<std::int64_t>(writer.position); }
  XELContainerOpenedFile* Stream() const { return writer.stream; }
};

std::u16string S(const XELWideString& w) {
  return std::u16string(w.View());
}

}  // namespace

TEST(BookTextRuns, RunsSkipWhatLiesBetweenThemAndCountParagraphEnds) {
  TextStream t;
  t.End().End().Spaces(3).Style(0);
  const std::int64_t one = t.Here();
  t.Text(u"one");
  const std::int64_t afterOne = t.Here();
  t.Spaces(1).Text(u"two");
  const std::int64_t end = t.Close();

  EXPECT_EQ(XELBookTextSkipToText(t.Stream(), &t.index, nullptr, 0, end), one);
  // The one-position range starts at the Spaces atom, so no text is found and the range's end
  // comes back.
  EXPECT_EQ(XELBookTextSkipToText(t.Stream(), &t.index, nullptr, afterOne, afterOne + 1), afterOne + 1);

  std::int64_t pos = 0;
  // Starts at -1 so that the check below proves the call sets the count.
  std::int32_t ends = -1;
  EXPECT_EQ(S(XELBookTextReadRun(t.Stream(), &t.index, nullptr, pos, end, ends)), u"one");
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(pos, afterOne);
  EXPECT_EQ(S(XELBookTextReadRun(t.Stream(), &t.index, nullptr, pos, end, ends)), u"two");
  // The count starts afresh on each call: the two ends before "one" are not carried over.
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(S(XELBookTextReadRun(t.Stream(), &t.index, nullptr, pos, end, ends)), u"");
  EXPECT_EQ(pos, end);
}

TEST(BookTextRuns, JoinedRunsMendLineEndHyphensAndAdjacentRuns) {
  struct Case {
    const char* name;
    std::function<void(TextStream&)> write;
    std::u16string expected;
    std::u16string endsAfter;  // the run the position is left behind
  };
  // A hyphen after a letter is dropped at both a paragraph end and spaces, but only the paragraph
  // end joins the next run: "exam-" and "ple" give "example", and the adjacent "s" stays unread.
  // After a digit the hyphen stays and nothing is joined. Without a hyphen, touching runs merge
  // until another atom, here the style, parts them.
  const Case cases[] = {
      {"hyphen, paragraph end", [](TextStream& t) { t.Text(u"exam-").End().Spaces(1).Text(u"ple").Text(u"s"); },
       u"example", u"ple"},
      {"hyphen, spaces", [](TextStream& t) { t.Text(u"exam-").Spaces(2).Text(u"ple"); }, u"exam", u"exam-"},
      {"digit before the hyphen", [](TextStream& t) { t.Text(u"2-").End().Text(u"3"); }, u"2-", u"2-"},
      {"adjacent runs", [](TextStream& t) { t.Text(u"ab").Text(u"cd").Style(0).Text(u"ef"); }, u"abcd", u"cd"},
  };
  for (const Case& c : cases) {
    TextStream t;
    c.write(t);
    const std::int64_t end = t.Close();
    // Where each run ends, to check the position.
    std::int64_t pos = 0, expectedPos = -1, firstEnd = -1;
    std::int32_t ends = 0;
    while (pos < end) {
      const XELWideString run = XELBookTextReadRun(t.Stream(), &t.index, nullptr, pos, end, ends);
      if (firstEnd < 0) firstEnd = pos;
      if (S(run) == c.endsAfter && expectedPos < 0) expectedPos = pos;
      if (run.IsEmpty()) break;
    }
    pos = 0;
    // Neither a position nor the -1 that means no text, so a call that left it alone would fail.
    std::int64_t start = -2;
    // The caller's end, just after the first run, does not stop the joining:
    // the rest is read up to the end of the text.
    EXPECT_EQ(S(XELBookTextReadRunJoined(t.Stream(), &t.index, nullptr, pos, firstEnd, start)), c.expected) << c.name;
    EXPECT_EQ(start, 0) << c.name;
    EXPECT_EQ(pos, expectedPos) << c.name;
  }
  TextStream empty;
  empty.Spaces(2).End();
  std::int64_t pos = 0, start = 0;
  EXPECT_TRUE(XELBookTextReadRunJoined(empty.Stream(), &empty.index, nullptr, pos, empty.Close(), start).IsEmpty());
  EXPECT_EQ(start, -1);
}

TEST(BookTextRuns, EditedParagraphsAreReadInPlaceOfTheStoredOnes) {
  TextStream t;
  t.Text(u"old").End();
  // Closing here as well as at the end gives each of the two paragraphs its own index entry.
  const std::int64_t second = t.Close();
  t.Text(u"next").End();
  const std::int64_t end = t.Close();
  XELOpt edits;
  PutEditedParagraph(edits, 0, u"new");
  std::int64_t pos = 0;
  std::int32_t ends = 0;
  EXPECT_EQ(S(XELBookTextReadRun(t.Stream(), &t.index, &edits, pos, end, ends)), u"new");
  EXPECT_LT(pos, 0);  // a place inside the edited paragraph
  // Reading resumes from the negative position, leaves the edited paragraph, counting its end, and
  // goes on in the stored text without returning "old".
  EXPECT_EQ(S(XELBookTextReadRun(t.Stream(), &t.index, &edits, pos, end, ends)), u"next");
  EXPECT_EQ(ends, 1);
  EXPECT_GT(pos, second);
}
