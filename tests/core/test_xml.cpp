/*
 * Table-driven checks of the UTF-8 helpers, the decoding of text by its byte order mark, and the
 * forgiving XML parser. Library strings are copied into std::u16string before they are compared,
 * so a mismatch shows in whole values. Parsed trees are mostly flattened into one string, which
 * lets a single comparison cover nesting, order, names and attributes. The later tests work on the
 * nodes themselves to check their links, deletion and very deep nesting. Fixture files supply
 * input too long or too varied to spell out here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/XEL_XML.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A function that returns a value can't use ASSERT_TRUE, so a file that fails to open is recorded
// as a failure and the caller goes on with an empty vector. Binary mode keeps the bytes exactly as
// stored.
Bytes Fixture(const std::string& name) {
  std::ifstream f(std::string(XEL_TEST_DATA) + "/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Copies by the length of the view, so an embedded NUL takes part in the comparison instead of
// ending it.
std::u16string Wide(const XELWideString& w) {
  return std::u16string(w.View());
}

std::u16string FromUtf8(const Bytes& b) {
  return Wide(XELUtf8ToWide(b.data(), static_cast<std::int64_t>(b.size())));
}

XELWideString W(std::u16string_view s) {
  return XELWideString(s);
}

}  // namespace

TEST(Utf8, DecodeChar) {
  struct Case {
    Bytes in;
    int length;
    std::uint32_t cp;
  } cases[] = {
      {{0x41}, 1, 0x41},
      {{0xC3, 0xA9}, 2, 0xE9},
      {{0xE2, 0x82, 0xAC}, 3, 0x20AC},
      {{0xF0, 0x9F, 0x98, 0x80}, 4, 0x1F600},
      {{0xC0, 0x80}, 2, 0},             // overlong forms pass
      {{0xED, 0xA0, 0xBD}, 3, 0xD83D},  // so do encoded surrogates
      {{0xFD, 0x81, 0x80, 0x80, 0x80, 0x80}, 6, 0x41000000},
      {{0x80}, -1, 0xFFFFFFFF},
      {{0xFE}, -1, 0xFFFFFFFF},
      {{0xFF}, -1, 0xFFFFFFFF},
      {{0xE2, 0x82}, -1, 0xFFFFFFFF},        // fewer bytes than announced
      {{0xE2, 0x41, 0xAC}, -1, 0xFFFFFFFF},  // bad following byte
      {{}, -1, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a failing decode has to write 0xFFFFFFFF itself. For a
    // good one, E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC.
    std::uint32_t cp = 12345;
    EXPECT_EQ(XELUtf8DecodeChar(c.in.data(), static_cast<std::int64_t>(c.in.size()), cp), c.length);
    EXPECT_EQ(cp, c.cp);
  }
}

TEST(Utf8, EncodeCharRoundTripsEveryLength) {
  std::uint8_t buf[6];
  EXPECT_EQ(XELUtf8EncodeChar(buf, 2, 0x20AC), -1);
  EXPECT_EQ(XELUtf8EncodeChar(buf, 0, 0x41), -1);
  // The six-byte form carries 1 + 5 * 6 = 31 bits, so 0x7FFFFFFF is the largest value that fits
  // and this one is refused even with room for six bytes.
  EXPECT_EQ(XELUtf8EncodeChar(buf, 6, 0x80000000u), -1);
  ASSERT_EQ(XELUtf8EncodeChar(buf, 3, 0x20AC), 3);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0xE2, 0x82, 0xAC}));
  // Apart from zero, these are the last value of each length and the first of the next: 0x7FF
  // still fits two bytes (11 bits), 0x800 needs three.
  for (std::uint32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x1FFFFFu, 0x200000u, 0x3FFFFFFu,
                           0x4000000u, 0x7FFFFFFFu}) {
    int k = XELUtf8EncodeChar(buf, 6, cp);
    ASSERT_GT(k, 0) << cp;
    std::uint32_t back;
    EXPECT_EQ(XELUtf8DecodeChar(buf, k, back), k) << cp;
    EXPECT_EQ(back, cp);
    // One byte less than needed must be refused. For code point 0, k is 1, so this also tries a
    // capacity of zero.
    EXPECT_EQ(XELUtf8EncodeChar(buf, k - 1, cp), -1) << cp;
  }
}

// U+1F600 becomes a pair by taking off 0x10000: 0xF600 >> 10 is 0x3D, giving D83D, and the low ten
// bits 0x200 give DE00. The case written unit by unit encodes these same two halves as three bytes
// each, so both must end as the same string.
TEST(Utf8, ToWide) {
  struct Case {
    Bytes in;
    std::u16string out;
  } cases[] = {
      {{0xEF, 0xBB, 0xBF, 0x41, 0x42}, u"AB"},                // the mark is dropped
      {{0x41, 0xEF, 0xBB, 0xBF, 0x42}, u"AB"},                // wherever it stands
      {{0x41, 0x00, 0x42}, u"AB"},                            // so is NUL
      {{0x41, 0xFF, 0x42}, u"A"},                             // decoding stops at a fault
      {{0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},              // a surrogate pair, not U+F600
      {{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, u"\U0001F600"},  // a pair written unit by unit
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, u"\uFFFD"},            // beyond UTF-16
      {{}, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.in), c.out);
  // Empty input yields a null data pointer, not merely a string of length zero.
  EXPECT_EQ(XELUtf8ToWide(nullptr, 0).Data(), nullptr);
}

// Each UTF-16 unit of the input stands for one byte: 00C3 00A9 decodes to (3 << 6) | 0x29 = 00E9.
// Unlike XELUtf8ToWide, which keeps what precedes a fault, one bad unit here empties the whole
// result.
TEST(Utf8, BytesToWideIsAllOrNothing) {
  struct Case {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"Caf\u00C3\u00A9", u"Caf\u00E9"},
      {u"\u00EF\u00BB\u00BFA", u"A"},
      {u"\u00F0\u009F\u0098\u0080", u""},  // above U+FFFF
      {u"A\u00FFB", u""},                  // malformed
      {u"A\u0100", u""},                   // not a byte
      {std::u16string{u'A', u'\0'}, u""},  // NUL
  };
  for (const auto& c : cases) EXPECT_EQ(Wide(XELUtf8BytesToWide(W(c.in))), c.out) << Wide(W(c.in)).size();
}

TEST(Utf8, LooksLikeUtf8) {
  struct Case {
    Bytes in;
    bool yes;
  } cases[] = {
      {{0x41, 0x42}, false},  // pure ASCII
      {{0x41, 0xC3, 0xA9}, true},
      {{0x41, 0xC3, 0x41}, false},
      {{0xE9}, false},
      {{0xF0, 0x9F, 0x98, 0x80}, true},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, false},  // five-byte forms are not text
      {{0xE2, 0x82}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XELLooksLikeUtf8(c.in.data(), static_cast<std::int64_t>(c.in.size())), c.yes);
    // Widens each byte to one unit, so the byte and wide versions must give the same verdict on
    // the same data.
    std::u16string w(c.in.begin(), c.in.end());
    EXPECT_EQ(XELLooksLikeUtf8W(W(w)), c.yes);
  }
  // 0x100 can't be a byte, so it spoils text whose first two units would pass alone.
  EXPECT_FALSE(XELLooksLikeUtf8W(W(u"\u00C3\u00A9\u0100")));
}

// The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one has to be
// tried first. Taken as UTF-16, the first case would be cut at the NUL right after the mark and
// come out empty.
TEST(Utf8, DecodeTextByBom) {
  struct Case {
    Bytes in;
    std::u16string out;
  } cases[] = {
      {{0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}, u"A"},
      {{0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, u"AB"},
      {{0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, u"A"},  // cut at NUL
      {{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}, u"AB"},
      {{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, std::u16string{u'A', u'\0', u'B'}},  // no cut
      {{0x00, 0x00, 0xFE, 0xFF, 0x00, 0x01, 0xF6, 0x00}, u"\U0001F600"},
      {{0xEF, 0xBB, 0xBF, 0x41}, u"A"},
      {{0xFF, 0xFE, 0x41}, u"\u00FF\u00FEA"},  // too short for a mark: ANSI
      {{0x41, 0x42, 0x00, 0x43}, u"AB"},       // ANSI, cut at NUL
  };
  for (const auto& c : cases)
    EXPECT_EQ(Wide(XELDecodeTextByBom(c.in.data(), static_cast<std::int64_t>(c.in.size()))), c.out);
}

TEST(Utf8, DecodeTextByBomOfIconvFiles) {
  const std::u16string line = u"Caf\u00E9 \u20AC \U0001F600\n";
  for (const char* name :
       {"utf16le-bom.txt", "utf16be-bom.txt", "utf32le-bom.txt", "utf32be-bom.txt", "utf8-bom.txt"}) {
    Bytes b = Fixture(std::string("bom/") + name);
    EXPECT_EQ(Wide(XELDecodeTextByBom(b.data(), static_cast<std::int64_t>(b.size()))), line) << name;
  }
  Bytes ansi = Fixture("bom/cp1252.txt");
  // The expected line lacks U+1F600 because code page 1252 has no code for it.
  EXPECT_EQ(Wide(XELDecodeTextByBom(ansi.data(), static_cast<std::int64_t>(ansi.size()))), u"Caf\u00E9 \u20AC\n");
}

namespace {

// The pointers are borrowed from the tree: deleting a node or parsing into the root again leaves
// them dangling.
std::vector<XELXMLData*> Children(const XELXMLData* n) {
  std::vector<XELXMLData*> v;
  for (XELXMLData* c = n->FirstChild; c; c = c->Next) v.push_back(c);
  return v;
}

std::vector<std::pair<std::u16string, std::u16string>> Attrs(const XELXMLData* n) {
  std::vector<std::pair<std::u16string, std::u16string>> v;
  for (XELXMLDataValue* a = n->FirstAttr; a; a = a->Next) v.emplace_back(Wide(a->Name), Wide(a->Value));
  return v;
}

// A compact picture of a tree: kind, name and attributes, children in [].
std::u16string Shape(const XELXMLData* n) {
  std::u16string s;
  for (XELXMLData* c = n->FirstChild; c; c = c->Next) {
    // Kind is printed as one digit, and in the tables below 1 is an element, 2 a processing
    // instruction, 3 a comment and 4 text. Comments and text carry their content in Name.
    s += std::u16string(1, static_cast<char16_t>(u'0' + c->Kind)) + u":" + Wide(c->Name);
    for (auto& [k, v] : Attrs(c)) s += u" " + k + u"=" + v;
    if (c->FirstChild) s += u"[" + Shape(c) + u"]";
    if (c->Next) s += u",";
  }
  return s;
}

// Shape prints the children of the node it is given, so the root itself is absent from the result.
// The string is built before the root is destroyed.
std::u16string ParseShape(std::u16string_view text) {
  XELXMLData root(XELXMLData::kElement);
  XELXMLData::Parse(&root, W(text));
  return Shape(&root);
}

}  // namespace

// Malformed input still yields a tree. In k='v w' the value ends at the space, leaving 'v, and w'
// is dropped for want of an "=". Runs of pure white space between tags make no node, yet "text "
// keeps its trailing space.
TEST(Xml, ParsesTheShapesOfPositionFiles) {
  struct Case {
    std::u16string in;
    std::u16string shape;
  } cases[] = {
      {u"<book filename=\"a b\"><author>Jerome</author></book>", u"1:book filename=a b[1:author[4:Jerome]]"},
      {u"<a/><b></b>", u"1:a,1:b"},
      {u"<a></x><b/></a>", u"1:a[1:b]"},              // an end tag for a name not open
      {u"<book><x></BOOK><y/>", u"1:book[1:x],1:y"},  // closes ignoring case, and what is inside it
      {u"<a/><!-- a --><b/>", u"1:a,3: a ,1:b"},
      {u"<!-->x", u"3:,4:x"},      // the dashes of the opening count
      {u"<!-- open", u"3: open"},  // a comment without an end
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", u"2:xml version=1.0 encoding=UTF-8,1:r"},
      {u"<!DOCTYPE html><p>", u"1:!DOCTYPE[1:p]"},               // every other tag is an element
      {u"<a x=1 y = \"2\" z=\"3>text", u"1:a x=1 z=3[4:text]"},  // "y" lacks its "=": dropped
      {u"<a k='v w'/>", u"1:a k='v"},                            // single quotes mean nothing
      {u"<a x=1/>", u"1:a x=1"},
      {u"<a>text <b>more", u"1:a[4:text ,1:b[4:more]]"},
      {u"  <a>\r\n\t<b/>\r\n</a>  ", u"1:a[1:b]"},
      {u"<a>one<b", u"1:a[4:one]"},                  // an unterminated tag ends the text
      {u"<a>&amp;&#38;</a>", u"1:a[4:&amp;&#38;]"},  // no references are decoded
  };
  for (const auto& c : cases) EXPECT_EQ(ParseShape(c.in), c.shape) << std::string(c.in.begin(), c.in.end());
  // A text node ends at its first NUL.
  EXPECT_EQ(ParseShape(std::u16string{u'a', u'\0', u'b', u'<', u'x', u'/', u'>'}), u"4:a,1:x");
}

TEST(Xml, ParseReplacesTheRootContentAndKeepsTheRoot) {
  // The root is given a name so that the end tag </position> further down really matches it.
  XELXMLData root(XELXMLData::kElement, nullptr, W(u"position"));
  XELXMLData::Parse(&root, W(u"<a k=\"1\"/><b/>"));
  XELXMLData::Parse(&root, W(u"<c/>"));
  EXPECT_EQ(Shape(&root), u"1:c");
  EXPECT_EQ(Wide(root.Name), u"position");
  // An end tag never closes the root itself.
  XELXMLData::Parse(&root, W(u"</position><d/>"));
  EXPECT_EQ(Shape(&root), u"1:d");
  XELXMLData::Clear(&root);
  EXPECT_EQ(root.FirstChild, nullptr);
  EXPECT_EQ(root.LastChild, nullptr);
}

TEST(Xml, DestructorsUnlink) {
  XELXMLData root(XELXMLData::kElement);
  XELXMLData::Parse(&root, W(u"<a p=\"1\" q=\"2\" r=\"3\"/><b/><c/>"));
  // Collected before any deletion. Once kids[1] is deleted, that entry must not be touched again.
  auto kids = Children(&root);
  ASSERT_EQ(kids.size(), 3u);
  delete kids[1];
  EXPECT_EQ(Shape(&root), u"1:a p=1 q=2 r=3,1:c");
  EXPECT_EQ(kids[0]->Next, kids[2]);
  EXPECT_EQ(kids[2]->Prev, kids[0]);
  // Removes q from the middle, then r from the tail, so p is left as both ends of the list. The
  // second delete relies on LastAttr still being right after the first.
  delete kids[0]->FirstAttr->Next;
  delete kids[0]->LastAttr;
  EXPECT_EQ(Attrs(kids[0]), (std::vector<std::pair<std::u16string, std::u16string>>{{u"p", u"1"}}));
  delete kids[2];
  EXPECT_EQ(root.LastChild, kids[0]);
}

// Recursion per level could exhaust the stack at this depth. Freeing is covered too, since the
// root is destroyed when the test body ends.
TEST(Xml, DeepNestingIsParsedAndFreedWithoutRecursion) {
  std::u16string deep;
  for (int i = 0; i < 200000; ++i) deep += u"<a>";
  XELXMLData root(XELXMLData::kElement);
  XELXMLData::Parse(&root, W(deep));
  int depth = 0;
  // Counted with a loop because Shape calls itself once per level.
  for (XELXMLData* n = root.FirstChild; n; n = n->FirstChild) ++depth;
  EXPECT_EQ(depth, 200000);
}

// Files from two different writers must give the same tree. Exactly two top nodes also shows that
// line breaks around the book element add no text nodes.
TEST(Xml, PositionFilesOfOtherWriters) {
  for (const char* name : {"pos/python-etree.pos", "pos/xmllint-format.pos"}) {
    Bytes b = Fixture(name);
    XELXMLData root(XELXMLData::kElement);
    XELXMLData::Parse(&root, XELUtf8ToWide(b.data(), static_cast<std::int64_t>(b.size())));
    auto top = Children(&root);
    ASSERT_EQ(top.size(), 2u) << name;
    EXPECT_EQ(top[0]->Kind, XELXMLData::kProcessing);
    XELXMLData* book = top[1];
    EXPECT_EQ(Wide(book->Name), u"book");
    EXPECT_EQ(Attrs(book),
              (std::vector<std::pair<std::u16string, std::u16string>>{
                  {u"filename", u"\u0421\u043C\u0435\u0445 \u0438 \U0001F600 \u0441\u043B\u0451\u0437\u044B"}}));
    std::vector<std::u16string> texts;
    for (XELXMLData* e : Children(book)) {
      ASSERT_EQ(e->Kind, XELXMLData::kElement);
      // Stops the test before the next line would dereference a null child, as an element without
      // content has none.
      ASSERT_NE(e->FirstChild, nullptr) << std::string(name);
      texts.push_back(Wide(e->Name) + u"=" + Wide(e->FirstChild->Name));
    }
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], u"author=J\u00E9r\u00F4me K. J\u00E9r\u00F4me");
    EXPECT_EQ(texts[2], u"percent=12.3460");
    // substr counts UTF-16 units: 9 for "fragment=", 27 up to the emoji, 2 for its surrogate pair
    // and 2 for " l" make 40.
    EXPECT_EQ(texts[3].substr(0, 40), u"fragment=It was a glorious morning, \U0001F600 l");
  }
}
