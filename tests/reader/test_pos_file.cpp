// Reading-position files: the writer's exact bytes, what the reader makes of
// files written by hand, and a written file read back to the same position.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "XELStringUtils.h"
#include "XEL_PosFile.h"
#include "XEL_XML.h"

namespace {

XELWideString W(std::u16string_view s) {
  return XELWideString(s);
}

// A private folder per test: tests run side by side.
struct Folder {
  std::string path;
  Folder() {
    // The name has to be a writable array: mkdtemp replaces the six X's in place and returns the
    // same buffer, which is copied into path before the array goes out of scope.
    char name[] = "/tmp/xel_posfile_XXXXXX";
    path = mkdtemp(name);
  }
  // The whole folder goes when the test's scope ends, also when an ASSERT leaves the test early,
  // so a test may write several files and delete none.
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string File(const std::string& name) const { return path + "/" + name; }
  static XELWideString Wide(const std::string& s) { return XELWideString::FromAnsiString(s); }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parses bytes held in memory, so hand-written cases need no file. The parser's own result is not
// looked at: even garbage goes on to XELInterpretPosFile, whose result alone decides named. The
// fields come back in either case, so a test can also check what they hold when no book is named.
XELPosFileFields Interpret(const std::string& bytes, bool* named = nullptr) {
  XELXMLData root(XELXMLData::kElement);
  XELParsePosFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()), root);
  XELPosFileFields f;
  const bool ok = XELInterpretPosFile(root, f);
  if (named != nullptr) *named = ok;
  return f;
}

// Sets the decimal separator for one block. The setter takes no object, so its value would reach
// later tests if it were not put back. The destructor sets a point, not the earlier character, so
// an inner scope would also end the setting of an outer one.
struct SeparatorScope {
  explicit SeparatorScope(char16_t c) { XELSetDecimalSeparator(c); }
  ~SeparatorScope() { XELSetDecimalSeparator(u'.'); }
};

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

}  // namespace

// Two steps make the text: 123456 millionths is 12.3456 percent, five significant digits turn it
// into 12.346, and four decimals pad that to 12.3460. 99.9999 already rounds up to 100 in the
// first step, while 1.2346 has just five digits and stays as it is.
TEST(PosFile, PercentHasFourDecimalsAfterFiveSignificantDigits) {
  const struct {
    std::int32_t millionths;
    const char* text;
  } cases[] = {
      {0, "0.0000"},         {12346, "1.2346"}, {99999, "9.9999"},   {123456, "12.3460"}, {999999, "100.0000"},
      {1000000, "100.0000"}, {5, "0.0005"},     {999949, "99.9950"}, {500000, "50.0000"}, {123449, "12.3450"},
  };
  for (const auto& c : cases) EXPECT_EQ(XELPosPercentText(c.millionths), c.text) << c.millionths;
  SeparatorScope comma(u',');
  EXPECT_EQ(XELPosPercentText(123456), "12.3460") << "a comma locale still writes a point";
}

// The tab, the ampersand and the angle brackets are dropped, not escaped, so "Smith & Sons" keeps
// both spaces round the gap; quotation marks stay in the title's text. An author of one tab has
// nothing left and loses its line, as do an empty title, a position of -1 and an empty fragment.
TEST(PosFile, WriterBytesAreExact) {
  const std::string bytes = XELPosFileBytes(W(u"Book\tOne"), W(u"Smith & Sons"), W(u"A <b>bold</b> \"title\" it's"),
                                            123456, W(u"First paragraph\r\nsecond \U0001F600 \u00E9\u4E2D"));
  // U+1F600 is the pair D83D DE00. Each unit becomes three bytes, D83D as ED A0 BD and DE00 as ED
  // B8 80, where standard UTF-8 would hold one four-byte sequence. The line break inside the
  // fragment is written unchanged.
  const std::string expected = std::string(kDeclaration) +
                               "<book filename=\"BookOne\">\r\n"
                               "<author>Smith  Sons</author>\r\n"
                               "<title>A bbold/b \"title\" it's</title>\r\n"
                               "<percent>12.3460</percent>\r\n"
                               "<fragment>First paragraph\r\nsecond "
                               "\xED\xA0\xBD\xED\xB8\x80"  // the surrogate pair, each unit on its own
                               " \xC3\xA9\xE4\xB8\xAD</fragment>\r\n"
                               "</book>\r\n";
  EXPECT_EQ(bytes, expected);

  // Optional lines: no author, no title, no position, no fragment.
  EXPECT_EQ(XELPosFileBytes(W(u"b"), W(u"\t"), {}, -1, {}),
            std::string(kDeclaration) + "<book filename=\"b\">\r\n</book>\r\n");
  EXPECT_EQ(XELPosFileBytes(W(u"b"), {}, {}, 1000000, {}),
            std::string(kDeclaration) + "<book filename=\"b\">\r\n<percent>100.0000</percent>\r\n</book>\r\n");
  // A name of nothing but removed characters: the declaration alone, which
  // names no book.
  const std::string bare = XELPosFileBytes(W(u"<\t>\""), W(u"a"), W(u"t"), 5, W(u"f"));
  EXPECT_EQ(bare, kDeclaration);
  // Starts as true, so the false expected below has to come from Interpret.
  bool named = true;
  Interpret(bare, &named);
  EXPECT_FALSE(named);
}

TEST(PosFile, QuoteInTheFileNameCannotCutTheAttribute) {
  // A Linux file name may hold a quotation mark; written raw it would end
  // the attribute and the rest would be lost.
  const std::string bytes = XELPosFileBytes(W(u"say \"hi\" & go"), W(u"R&D"), {}, 0, {});
  bool named = false;
  const XELPosFileFields f = Interpret(bytes, &named);
  ASSERT_TRUE(named);
  // The two spaces are those that stood on either side of the dropped ampersand.
  EXPECT_EQ(f.fileName, W(u"say hi  go"));
  EXPECT_EQ(f.author, W(u"RD"));
  EXPECT_EQ(bytes.find('&'), std::string::npos) << "no raw ampersand breaks the document";
}

TEST(PosFile, WrittenFileReadsBackToTheSamePosition) {
  Folder dir;
  const XELWideString path = Folder::Wide(dir.File("book.pos"));
  const XELWideString fragment = W(u"Line one\r\nLine \U0001F600 two");
  // 456789 millionths is 45.6789 percent; the file holds it rounded to five digits, so the checks
  // below expect 45.679.
  const std::string bytes = XELPosFileBytes(W(u"My Book"), W(u"Ann"), W(u"Tale"), 456789, fragment);
  ASSERT_TRUE(XELWritePosFile(path, bytes));
  EXPECT_EQ(ReadAll(dir.File("book.pos")), bytes);
  XELXMLData root(XELXMLData::kElement);
  ASSERT_TRUE(XELReadPosFile(path, root));
  XELPosFileFields f;
  ASSERT_TRUE(XELInterpretPosFile(root, f));
  EXPECT_EQ(f.fileName, W(u"My Book"));
  EXPECT_EQ(f.author, W(u"Ann"));
  EXPECT_EQ(f.title, W(u"Tale"));
  EXPECT_EQ(f.percent, W(u"45.6790"));
  EXPECT_EQ(f.fragment, fragment) << "surrogates decode back to the same two units";
  EXPECT_DOUBLE_EQ(XELPosPercentValue(f.percent), 45.679);
  // The same percent gives the same position again.
  EXPECT_EQ(XELPercentToPosition(0, 10001, XELPosPercentValue(f.percent)), 4567);

  // Failures of the reader and the writer.
  EXPECT_FALSE(XELReadPosFile(Folder::Wide(dir.File("missing.pos")), root));
  // Creates a file of no bytes: it exists, yet reading it counts as a failure just like a file
  // that is not there.
  std::ofstream(dir.File("empty.pos")).close();
  EXPECT_FALSE(XELReadPosFile(Folder::Wide(dir.File("empty.pos")), root));
  EXPECT_FALSE(XELWritePosFile(Folder::Wide(dir.File("no/such/folder.pos")), "x"));
}

// Matching ignores case, only the first book element counts, and references are not decoded.
// Because of the last, a writer that escaped "&" as "&amp;" would get the five characters back as
// text; dropping the character avoids that.
TEST(PosFile, ReaderKeepsItsQuirks) {
  const struct {
    const char* name;
    std::string bytes;
    bool named;
    const char16_t* fileName;
    const char16_t* author;
    const char16_t* percent;
  } cases[] = {
      {"names without case", "<BOOK FileName=\"x\"><AUTHOR>A</AUTHOR><Percent>1.5</Percent></BOOK>", true, u"x", u"A",
       u"1.5"},
      {"first book lacks filename", "<book><author>A</author></book><book filename=\"y\"/>", false, u"", u"", u""},
      {"blank author has no text", "<book filename=\"x\"><author>   </author></book>", true, u"x", u"", u""},
      {"byte-order mark", "\xEF\xBB\xBF<book filename=\"x\"><author>B</author></book>", true, u"x", u"B", u""},
      {"later element wins", "<book filename=\"x\"><author>A</author><author>C</author></book>", true, u"x", u"C", u""},
      {"references stay literal", "<book filename=\"a&amp;b\"><author>&lt;x</author></book>", true, u"a&amp;b",
       u"&lt;x", u""},
      {"no book", "<?xml version=\"1.0\"?><other filename=\"x\"/>", false, u"", u"", u""},
      {"not xml", "\x01\x02garbage", false, u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected answer, so the check passes only if Interpret stored
    // its result.
    bool named = !c.named;
    const XELPosFileFields f = Interpret(c.bytes, &named);
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(f.fileName, W(c.fileName));
    EXPECT_EQ(f.author, W(c.author));
    EXPECT_EQ(f.percent, W(c.percent));
  }
}

TEST(PosFile, ReaderStopsAtItsLimit) {
  // A huge file is read only up to the limit: the position at its start
  // still comes through, the rest is not looked at.
  Folder dir;
  std::string bytes = "<book filename=\"x\"><percent>12.5</percent><fragment>";
  // The filler alone is as long as the limit, so the closing tags and the title lie beyond it. The
  // document is cut inside the fragment, and the reader still has to accept it.
  bytes += std::string(static_cast<std::size_t>(kPosFileReadLimit), 'a');
  bytes += "</fragment><title>late</title></book>";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the reader opens it.
  std::ofstream(dir.File("big.pos"), std::ios::binary) << bytes;
  XELXMLData root(XELXMLData::kElement);
  ASSERT_TRUE(XELReadPosFile(Folder::Wide(dir.File("big.pos")), root));
  XELPosFileFields f;
  ASSERT_TRUE(XELInterpretPosFile(root, f));
  EXPECT_EQ(f.percent, W(u"12.5"));
  EXPECT_TRUE(f.title.IsEmpty());
  // The tags before the first 'a' use up part of the limit too, so the fragment must be shorter
  // than it.
  EXPECT_LT(f.fragment.Length(), kPosFileReadLimit);
}

// A point is accepted under either separator, a comma only while it is the separator set. Text
// that is not wholly a number gives -1. 150 is still returned as 150: the range is checked by
// XELPercentToPosition, which refuses 100.5.
TEST(PosFile, PercentTextAndTargetPosition) {
  const struct {
    const char16_t* text;
    char16_t separator;
    double value;
  } cases[] = {
      {u"45.5", u'.', 45.5}, {u"45.5", u',', 45.5}, {u"45,5", u',', 45.5}, {u"45,5", u'.', -1}, {u"abc", u'.', -1},
      {u"", u'.', -1},       {u"150", u'.', 150},   {u" 7 ", u'.', 7},     {u"1e1", u'.', 10},  {u"12.5x", u'.', -1},
  };
  for (const auto& c : cases) {
    SeparatorScope scope(c.separator);
    EXPECT_DOUBLE_EQ(XELPosPercentValue(W(c.text)), c.value) << std::string(c.text, c.text + 4).c_str();
  }
  // The percent is taken of end minus start minus one, here 9999: 100 gives 100 + 9999 = 10099,
  // and 50 gives 4999.5, cut to 4999.
  EXPECT_EQ(XELPercentToPosition(100, 10100, 100), 10099) << "100 never reaches the end position";
  EXPECT_EQ(XELPercentToPosition(100, 10100, 0), 100);
  EXPECT_EQ(XELPercentToPosition(100, 10100, 50), 100 + 4999);
  EXPECT_EQ(XELPercentToPosition(100, 10100, 100.5), -1);
  EXPECT_EQ(XELPercentToPosition(100, 100, 50), -1) << "a book without text";
}

TEST(PosFile, FilesWrittenByOtherProgramsAreUnderstood) {
  // Python's ElementTree (single-quoted declaration, one line, a four-byte
  // sequence) and the same file re-indented by xmllint.
  for (const char* name : {"python-etree.pos", "xmllint-format.pos"}) {
    SCOPED_TRACE(name);
    XELXMLData root(XELXMLData::kElement);
    ASSERT_TRUE(XELReadPosFile(Folder::Wide(std::string(XEL_TEST_DATA) + "/fixtures/pos/" + name), root));
    XELPosFileFields f;
    ASSERT_TRUE(XELInterpretPosFile(root, f));
    // The four-byte form decodes to the same two units as the writer's pair of three-byte forms,
    // so the reader has to know both.
    EXPECT_EQ(f.fileName, W(u"Смех и \U0001F600 слёзы"));
    EXPECT_EQ(f.author, W(u"Jérôme K. Jérôme"));
    EXPECT_EQ(f.title, W(u"Three Men in a Boat"));
    EXPECT_DOUBLE_EQ(XELPosPercentValue(f.percent), 12.346);
    EXPECT_EQ(f.fragment.View().substr(0, 26), u"It was a glorious morning,");
  }
}
