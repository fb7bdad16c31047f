// The HTML tag handlers through the clean-up pass: what each tag leaves in
// the token list, one row a case.
#include <gtest/gtest.h>

#include "test_html_passes_util.h"

namespace {

using html_test::Compact;
using html_test::Part;
using html_test::RunParts;
using html_test::Stop;

struct HandlerCase {
  const char* name;
  const char* part;  // the part's file name, or ""
  const char* html;
  const char* tokens;  // Compact() after the clean-up
};

class HtmlHandlers : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HtmlHandlers, Tokens) {
  XELImport engine;
  RunParts(engine, {{GetParam().part, GetParam().html}}, Stop::kNormalised);
  EXPECT_EQ(Compact(engine), GetParam().tokens) << GetParam().html;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HtmlHandlers,
    ::testing::Values(
        // Paragraph and line breaks; a P at the very start adds nothing.
        HandlerCase{"PTwiceOneBreak", "", "a<p><p>x", "{11} a | x $"},
        HandlerCase{"BrTwiceTwoBreaks", "", "x<br><br>y", "{11} x | | y $"},
        HandlerCase{"PAtStartNothing", "", "<p>x", "{11} x $"}, HandlerCase{"BrAtStart", "", "<br>x", "{11} x $"},
        HandlerCase{"LiWithClass", "", "<ul><li class='a'>x<li>y</ul>",
                    "{11} {49} {23:.a} {53} x | {53} y | {50} {24:.a} $"},
        HandlerCase{"BoldAroundWord", "", "<b>x</b>", "{11} {1} x {2} $"},
        HandlerCase{"BoldEmpty", "", "a<b></b>b", "{11} a b $"}, HandlerCase{"BoldUnclosed", "", "<b>x", "{11} x $"},
        HandlerCase{"ItalicIsNoRow", "", "<b><i>x</b></i>", "{11} {1} x {2} $"},
        HandlerCase{"BoldEmptiesEm", "", "<b><em>x</b>y</em>", "{11} {1} x {2} y $"},
        HandlerCase{"StrongEmUS", "", "<strong>a</strong><em>b</em><u>c</u><s>d</s>",
                    "{11} {1} a {2} {3} b {4} {5} c {6} {7} d {8} $"},
        HandlerCase{"HeadingOtherLevel", "", "<h2>x</h3>", "{11} x $"},
        HandlerCase{"Heading", "", "a<h2>x</h2>b", "{11} a | {9} x {10} | b $"},
        HandlerCase{"Sup", "", "x<sup>2</sup>y", "{11} x ^ 2 _ y $"},
        HandlerCase{"Pre", "", "<pre>a   b\nc</pre>d", "{11} {12} a _3 b | c {11} | d $"},
        HandlerCase{"DivBreaks", "", "a<div>b</div>c", "{11} a | b _ c $"},
        HandlerCase{"Dt", "", "a<dt>b", "{11} a | | b $"},
        HandlerCase{"StyleRemoved", "", "a<style>p{color:red}</style>b", "{11} a b $"},
        HandlerCase{"ScriptRemoved", "", "a<script>var x = 1;</script>b", "{11} a b $"},
        HandlerCase{"TitleRun", "", "<html><head><title> The  Book </title></head><body>text</body></html>",
                    "{11} {13} The Book {14} | | text | | $"},
        HandlerCase{"FirstTitleWins", "", "<head><title>One</title><title>Two</title></head>x",
                    "{11} {13} One {14} | | x $"},
        HandlerCase{"HeadTextWiped", "", "<head>junk <b>more</b></head>x", "{11} x $"},
        HandlerCase{"TitleOutsideHeadAndBody", "", "<title>t</title>x", "{11} t x $"},
        HandlerCase{"TitleInBody", "", "<body>a<title>T</title>b", "{11} a | {15} T {16} b $"},
        HandlerCase{"BodyEnd", "", "<body>x</body>y", "{11} x | | y $"},
        HandlerCase{"LinkTop", "c/d.htm", "<a href='#TOP'>x</a>", "{11} @c/d.htm {19:c/d.htm} x {20} $"},
        HandlerCase{"LinkFragment", "d.htm", "<a href='#n1'>x</a>", "{11} @d.htm {19:d.htm#n1} x {20} $"},
        HandlerCase{"LinkSibling", "c/d.htm", "<a href='e.htm'>x</a>", "{11} @c/d.htm {19:c/e.htm} x {20} $"},
        HandlerCase{"LinkUp", "c/d.htm", "<a href='../e.htm'>x</a>", "{11} @c/d.htm {19:e.htm} x {20} $"},
        HandlerCase{"LinkWithSlashStays", "c/d.htm", "<a href='f/e.htm'>x</a>", "{11} @c/d.htm {19:f/e.htm} x {20} $"},
        HandlerCase{"LinkPercentDecoded", "", "<a href='a%20b.htm'>x</a>", "{11} {19:a b.htm} x {20} $"},
        HandlerCase{"AnchorNoHref", "d.htm", "<a name='x'>y</a>", "{11} @d.htm #d.htm#x y $"},
        HandlerCase{"LinkEmpty", "", "<a href='e.htm'></a>x", "{11} x $"},
        HandlerCase{"ImgAfterWord", "", "x<img src='p.jpg'>y", "{11} x | [p.jpg] | y $"},
        HandlerCase{"ImgAfterSpace", "", "x <img src='p.jpg'>", "{11} x | [p.jpg] | $"},
        HandlerCase{"ImgUpFolders", "a/b/c/d.htm", "<img src='../../p.jpg'>", "{11} @a/b/c/d.htm [p.jpg] | $"},
        HandlerCase{"ImgNoSrc", "", "x<img alt='p'>y", "{11} x y $"},
        // Attributes are read from the tag as written, then each value is
        // decoded: a quote written as a reference does not end its value.
        HandlerCase{"ImgAltWithQuoteReference", "", "x<img alt=\"the &quot;best&quot; one\" src=\"p.jpg\">",
                    "{11} x | [p.jpg] | $"},
        HandlerCase{"LinkTitleWithApostropheReference", "", "<a title='it&#39;s' href=\"f.htm\">x</a>",
                    "{11} {19:f.htm} x {20} $"},
        HandlerCase{"LinkTitleWithPercentQuote", "", "<a title=\"a%22b\" href=\"g.htm\">x</a>",
                    "{11} {19:g.htm} x {20} $"},
        HandlerCase{"ImgSrcReferenceDecodedOnce", "", "<img src=\"a&amp;amp;b.jpg\">", "{11} [a&amp;b.jpg] | $"},
        // A comment that never ends leaves the text after it.
        HandlerCase{"CommentUnterminated", "", "a<!-- b <b>c</b>", "{11} a <!-- _ b _ {1} c {2} $"},
        HandlerCase{"CommentClosed", "", "a<!-- b -->c", "{11} a c $"},
        HandlerCase{"MetaLanguageAfterHead", "", "<head></head><meta http-equiv='Content-Language' content='xx'>t",
                    "{11} t $"}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });

// Inside a container the picture keeps the folders that remain.
TEST(HtmlHandlersImg, ContainerPathsKeepTheBase) {
  XELImport engine;
  engine.containerPaths = 1;
  engine.AppendControlItem(kXELItemFileStart, 0, XELWideString(u"a/b/c/d.htm"));
  const std::string html = "<img src='../../p.jpg'>";
  engine.AppendBytes(html.data(), static_cast<std::int32_t>(html.size()));
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
  engine.partStart = engine.firstItem;
  engine.NormaliseMarkup();
  EXPECT_EQ(Compact(engine), "@a/b/c/d.htm [a/p.jpg] | $");
  ASSERT_NE(engine.firstImage, nullptr);
  EXPECT_EQ(engine.firstImage, engine.lastImage);
}

// A META in the head is left to the charset scan; after the head it sets
// the declared charset.
TEST(HtmlHandlersMeta, OnlyAfterTheHead) {
  XELImport engine;
  RunParts(engine, {{"", "<head><meta http-equiv='Content-Type' charset='koi8-r'></head>x"}}, Stop::kNormalised);
  EXPECT_TRUE(engine.declaredCharset.IsEmpty());
  RunParts(engine, {{"", "<head></head><meta http-equiv='content-type' charset='koi8-r'>x"}}, Stop::kNormalised);
  EXPECT_EQ(engine.declaredCharset.View(), u"koi8-r");
}

// The element title fills the book title only once and is kept for the
// book even though its tokens went with the head.
TEST(HtmlHandlersTitle, FirstTitleIsKept) {
  XELImport engine;
  RunParts(engine, {{"", "<head><title>A &amp; B</title><title>C</title></head>x"}}, Stop::kNormalised);
  EXPECT_EQ(engine.titleElementText.View(), u"A & B");
  EXPECT_TRUE(engine.pendingTitleElement.IsEmpty());
}

// An element's text decodes references but not "%HH": that escape belongs
// to link targets and file names.
TEST(HtmlHandlersTitle, PercentStaysInText) {
  XELImport engine;
  RunParts(engine, {{"", "<head><title>100%41 &amp; 5%</title></head>x"}}, Stop::kNormalised);
  EXPECT_EQ(engine.titleElementText.View(), u"100%41 & 5%");
}

}  // namespace
