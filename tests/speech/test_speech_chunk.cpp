// What reading aloud speaks next, read from a real book file: chunks end at
// paragraph starts and sentence ends, dialogue dashes and tabs are dropped,
// the dictionaries rewrite them, and the end of the text ends reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XELReplace.h"
#include "XEL_ParagInfo.h"
#include "XEL_SpeechChunk.h"
#include "speech_book_util.h"

namespace {

struct Book : speech_test::BuiltBook {
  using speech_test::BuiltBook::BuiltBook;

  // Every chunk as its runs joined by spaces, chunks by " | ", as reading
  // aloud goes through the book (chunks with nothing left are skipped).
  std::string ReadAloud(XELReplace& replace) {
    std::string out;
    std::int64_t position = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      std::string chunk;
      std::int64_t first = -1, last = -1;
      const bool more = XELReadSpeechChunk(
          book, position, replace,
          [&](const XELWideString& run, std::int64_t) {
            if (!chunk.empty()) chunk += ' ';
            chunk += win::Utf16ToUtf8(run.View());
          },
          first, last);
      if (!more) return out;
      if (chunk.empty()) continue;
      if (!out.empty()) out += " | ";
      out += chunk;
    }
    return "(no end)";
  }
};

TEST(SpeechChunk, ChunksOfABuiltBook) {
  struct Case {
    std::vector<std::u16string> paragraphs;
    bool oneEntryIndex;
    std::string spoken;
  };
  const Case cases[] = {
      {{u"Hello world", u"Second paragraph"}, false, "Hello world | Second paragraph"},
      {{u"I met Dr. Smith today. Then home!"}, false, "I met Dr. | Smith today. | Then home!"},
      {{u"Plan A. then B! and so on"}, false, "Plan A. then B! and so on"},
      {{u"Who; me? Yes: you"}, false, "Who; | me? | Yes: | you"},
      {{u"\t- Run, he said", u"\tNext one", u"\t-"}, false, "Run, he said | Next one"},
      {{u"\t-", u"dash alone"}, false, "dash alone"},
      {{u"no_break space"}, false, "no break space"},
      {{u"One two", u"three. Four", u"five"}, true, "One two three. | Four five"},
  };
  for (const Case& c : cases) {
    Book b(c.paragraphs);
    XELParagInfo single;
    single.Add(0);
    if (c.oneEntryIndex) b.book.chunkIndex = &single;
    XELReplace replace;
    EXPECT_EQ(b.ReadAloud(replace), c.spoken) << c.spoken;
  }
}

TEST(SpeechChunk, ReplacedAwayChunkIsSkippedAndPositionsKept) {
  Book b({u"Hello world", u"kept words"});
  XELReplace replace;
  XELReplaceDict& d = replace.AddDict(XELWideString(u"d"), {});
  d.notLoaded = false;
  d.order = 0;
  d.ParseLine(XELWideString(u"hello="));
  d.ParseLine(XELWideString(u"world="));
  d.ParseLine(XELWideString(u"kept=held"));
  EXPECT_EQ(b.ReadAloud(replace), "held words");

  // The runs carry the positions of their words.
  std::int64_t position = 0, first = -1, last = -1;
  std::vector<std::int64_t> at;
  XELReplace plain;
  ASSERT_TRUE(XELReadSpeechChunk(
      b.book, position, plain, [&](const XELWideString&, std::int64_t p) { at.push_back(p); }, first, last));
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(first, at[0]);
  EXPECT_EQ(last, at[1]);
  EXPECT_LT(at[0], at[1]);
  EXPECT_EQ(position, b.raw.PositionAt(1));
}

TEST(SpeechChunk, EndOfTextEndsReading) {
  Book b({u"Only words."});
  XELReplace replace;
  std::int64_t position = b.book.textEnd, first = 0, last = 0;
  int runs = 0;
  EXPECT_FALSE(XELReadSpeechChunk(
      b.book, position, replace, [&](const XELWideString&, std::int64_t) { ++runs; }, first, last));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(first, -1);
}

}  // namespace
