// FictionBook handlers: metadata of TITLE-INFO, pictures from BINARY
// elements in either order, and the body's structure, over pandoc-made and
// hand-made books and small tag sequences.
//
// The documents go through the tokenizer and a walk that does what the
// markup clean-up does with tags, comments and white space; word references
// stay as written, which is what the handlers meet in tag texts anyway.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "markup_test_util.h"

namespace {

using markup_test::AddTokens;
using markup_test::CheckAllLists;
using markup_test::Tokens;
using markup_test::W;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(XEL_TEST_DATA) + "/fixtures/fb2/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Narrow(const XELWideString& text) {
  std::string out;
  for (char16_t unit : text.View()) out.push_back(unit < 128 ? static_cast<char>(unit) : '?');
  return out;
}

void Import(XELImport& engine, const std::string& document) {
  engine.Clear();
  engine.AppendBytes(document.data(), static_cast<std::int32_t>(document.size()));
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
  engine.DiscardConsumed();
  engine.partStart = engine.firstItem;
  markup_test::WalkTags(engine, true);
}

// The words of the token list joined by single blanks.
std::string Words(const XELImport& engine) {
  std::string out;
  for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next)
    if (item->kind == kXELItemWord) out += (out.empty() ? "" : " ") + Narrow(item->text);
  return out;
}

std::vector<std::string> PictureItems(const XELImport& engine, std::uint8_t kind) {
  std::vector<std::string> names;
  for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next)
    if (item->kind == kind) names.push_back(Narrow(item->Image()->name));
  return names;
}

std::string Bytes(const XELImportImage* picture) {
  return picture->size > 0 ? std::string(reinterpret_cast<const char*>(picture->data), picture->size) : "";
}

// True once the shared HTML handler of `name` puts a line break before the
// tag; the handlers that FictionBook shares with HTML are written apart.
bool LineBreakHandlerWritten(std::string_view tag) {
  XELImport engine;
  AddTokens(engine, {"x", tag});
  markup_test::WalkTags(engine);
  return Tokens(engine).find("br") != std::string::npos;
}

TEST(FictionBook, PandocBookGivesMetadataPicturesAndStructure) {
  XELImport engine;
  Import(engine, ReadFixture("pandoc.fb2"));

  EXPECT_EQ(Narrow(engine.author), "First Middle &Last\r\nSecond &Writer");
  EXPECT_EQ(engine.pendingAuthor.View(), engine.author.View());
  EXPECT_EQ(engine.headerAuthor, 1);
  // "&amp;" decoded once: the title keeps its ampersand.
  EXPECT_EQ(Narrow(engine.bookTitle), "The Lantern & the Key");
  EXPECT_EQ(engine.pendingTitle.View(), engine.bookTitle.View());
  EXPECT_EQ(engine.language.View(), engine.languageCodes.NameOfCode(W("en")).View());
  EXPECT_TRUE(engine.series.IsEmpty());
  const std::string annotation = Narrow(engine.annotation);
  if (LineBreakHandlerWritten("<p>")) {
    EXPECT_EQ(annotation, "A short story about a lantern.\r\nIts second paragraph.");
  } else {
    EXPECT_EQ(annotation, "A short story about a lantern.Its second paragraph.");
  }

  // Pictures are linked before their BINARY: the IMAGE makes the record,
  // the BINARY fills it.
  EXPECT_EQ(PictureItems(engine, kXELItemPicture), (std::vector<std::string>{"image1", "image2"}));
  EXPECT_EQ(PictureItems(engine, kXELItemPictureData), (std::vector<std::string>{"image2", "image1"}));
  ASSERT_NE(engine.FindImage(W("image1"), 1), nullptr);
  EXPECT_EQ(engine.FindImage(W("image1"), 0), nullptr);
  EXPECT_EQ(Bytes(engine.FindImage(W("image1"), 1)), ReadFixture("red.png"));
  EXPECT_EQ(Bytes(engine.FindImage(W("image2"), 1)), ReadFixture("blue.png"));
  EXPECT_EQ(engine.FindImage(W("image2"), 1)->kind, 2);
  int pictures = 0;
  for (const XELImportImage* picture = engine.firstImage; picture != nullptr; picture = picture->next) ++pictures;
  EXPECT_EQ(pictures, 2);

  // The description is gone, the body and its codes stay; no base64 is left.
  const std::string words = Words(engine);
  EXPECT_EQ(words.find("unrecognised"), std::string::npos);
  EXPECT_EQ(words.find("pandoc"), std::string::npos);
  EXPECT_EQ(words.find("iVBOR"), std::string::npos);
  EXPECT_NE(words.find("It was a dark night."), std::string::npos);
  EXPECT_NE(words.find("After an empty line"), std::string::npos);
  const std::string tokens = Tokens(engine);
  EXPECT_EQ(tokens.find("control "), tokens.find("control 25"));
  EXPECT_EQ(tokens.rfind("control "), tokens.rfind("control 26"));
  EXPECT_NE(tokens.find("control 3\nword \"emphasis\"\ncontrol 4\n"), std::string::npos);
  EXPECT_EQ(tokens.find("open "), std::string::npos);
  EXPECT_EQ(engine.firstStyle, nullptr);
  CheckAllLists(engine);
}

// Paragraphs of an annotation written one a line keep no blank before
// their line break.
TEST(FictionBook, AnnotationLinesEndWithoutBlank) {
  XELImport engine;
  Import(engine,
         "<FictionBook><description><title-info><annotation>\n<p>One.</p>\n<p>Two. </p>\n"
         "<p>Three.</p>\n</annotation></title-info></description><body><p>x</p></body></FictionBook>");
  EXPECT_EQ(Narrow(engine.annotation), "One.\r\nTwo.\r\nThree.");
}

TEST(FictionBook, HandMadeBookImportsWhole) {
  XELImport engine;
  Import(engine, ReadFixture("handmade.fb2"));

  // Only the first word of a surname is marked; SRC-TITLE-INFO adds nothing.
  EXPECT_EQ(Narrow(engine.author), "Anna &Van Dyke");
  // The last BOOK-TITLE wins, its "&amp;" decoded once: a later ";" does not
  // make a reference of it.
  EXPECT_EQ(Narrow(engine.bookTitle), "Tom & Jerry; Bob");
  EXPECT_EQ(Narrow(engine.series), "Harbour Tales\\3");
  // An entity that no DTD declares stays as written, and nothing is lost.
  EXPECT_EQ(Narrow(engine.annotation), "One line about &Mystery; it.");
  EXPECT_EQ(Words(engine), "Before &SomeName; after the entity. Middle text. Last words.");

  // early.png comes before its IMAGE, cover.png after its two references;
  // the second BINARY of cover.png neither replaces nor extends the first.
  EXPECT_EQ(PictureItems(engine, kXELItemPicture), (std::vector<std::string>{"cover.png", "early.png", "cover.png"}));
  EXPECT_EQ(PictureItems(engine, kXELItemPictureData), (std::vector<std::string>{"early.png", "cover.png"}));
  const XELImportImage* cover = engine.FindImage(W("cover.png"), 1);
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(Bytes(cover), ReadFixture("red.png"));
  EXPECT_EQ(cover->kind, 2);
  EXPECT_EQ(Bytes(engine.FindImage(W("early.png"), 1)), ReadFixture("blue.png"));
  CheckAllLists(engine);
}

struct TagCase {
  const char* name;
  std::vector<std::string_view> tokens;
  std::string left;  // token dump after the walk
};

class FictionBookTags : public ::testing::TestWithParam<TagCase> {};

// `<body>` is a handler shared with HTML; an open BODY record stands in.
TEST_P(FictionBookTags, Leave) {
  XELImport engine;
  engine.InsertOpenElement(nullptr, 41);
  for (std::string_view piece : GetParam().tokens) AddTokens(engine, {piece});
  markup_test::WalkTags(engine);
  EXPECT_EQ(Tokens(engine), "open 41\n" + GetParam().left);
  CheckAllLists(engine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FictionBookTags,
    ::testing::Values(
        TagCase{"Stanza",
                {"x", "<stanza>", "v", "</stanza>", "y"},
                "word \"x\"\nbr\ncontrol 17\nword \"v\"\ncontrol 18\nbr\nword \"y\"\n"},
        TagCase{"EmptyStanza", {"x", "<stanza>", "</stanza>"}, "word \"x\"\n"},
        TagCase{"Emphasis", {"<emphasis>", "x", "</emphasis>"}, "control 3\nword \"x\"\ncontrol 4\n"},
        TagCase{"EmphasisUnclosed", {"<emphasis>", "x"}, "open 48\nword \"x\"\n"},
        TagCase{"ImageAfterWord", {"x", "<image", " ", "l:href=\"#p\"/>"}, "word \"x\"\nbr\npicture \"p\"\nbr\n"},
        TagCase{"ImageAfterSpace",
                {"x", " ", "<image", " ", "xlink:href='../p.jpg'", " ", "/>"},
                "word \"x\"\nspace 1\nbr\npicture \"p.jpg\"\nbr\n"},
        TagCase{"ImageWithoutName", {"<image", " ", "l:href=\"#\"/>", "<image/>"}, ""},
        TagCase{"BinaryWithoutType", {"<binary", " ", "id=\"p\">", "QUJD", "</binary>"}, ""},
        TagCase{"Binary",
                {"<binary", " ", "id=p", " ", "content-type=image/gif>", "QU", "\n", "JD", "</binary>"},
                "picture-data \"p\"\n"},
        TagCase{"LangOutsideTitleInfo", {"<lang>", "ru", "</lang>"}, "word \"ru\"\n"},
        TagCase{"StyleSheetAndGenre",
                {"<stylesheet>", "a{}", "</stylesheet>", "<genre>", "sf", "</genre>", "z"},
                "word \"z\"\n"}),
    [](const ::testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

TEST(FictionBookTags, StanzaOutsideBodyHasNoCodes) {
  XELImport engine;
  AddTokens(engine, {"x", "<stanza>", "v", "</stanza>"});
  markup_test::WalkTags(engine);
  EXPECT_EQ(Tokens(engine), "word \"x\"\nword \"v\"\n");
}

TEST(FictionBookTags, BinaryBytesAndKind) {
  XELImport engine;
  AddTokens(engine, {"<binary", " ", "id=p", " ", "content-type=IMAGE/GIF>", "QU", "\n", "JD", "</binary>"});
  markup_test::WalkTags(engine);
  const XELImportImage* picture = engine.FindImage(W("p"), 1);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(Bytes(picture), "ABC");
  EXPECT_EQ(picture->kind, 3);
}

TEST(FictionBookTags, SequenceForms) {
  struct Case {
    std::vector<std::string_view> tokens;
    const char* series;
  };
  const Case cases[] = {
      {{"<sequence", " ", "name='S'", " ", "number='3'/>"}, "S\\3"},
      {{"<sequence", " ", "number='3'/>"}, "\\3"},
      {{"<sequence", " ", "name=\"S\"", " ", "number=\"\"/>"}, "S"},
      {{"<sequence", " ", "NAME=\"A", " ", "B\"/>"}, "A B"},
      {{"<sequence", " ", "/>"}, "\\"},
      // Written as one word the tag is SEQUENCE/, which no row reads.
      {{"<sequence/>"}, ""},
      {{"<sequence", " ", "name='S'", " ", "number='3'/>", "<sequence", " ", "name='T'", " ", "number='4'/>"}, "S\\3"},
  };
  for (const Case& c : cases) {
    XELImport engine;
    for (std::string_view piece : c.tokens) AddTokens(engine, {piece});
    markup_test::WalkTags(engine);
    EXPECT_EQ(Narrow(engine.series), c.series);
    EXPECT_EQ(engine.firstItem, nullptr);
  }
}

TEST(FictionBookTags, MetadataOnlyInsideTitleInfo) {
  XELImport engine;
  AddTokens(engine,
            {"<author>", "<last-name>", "Out", "</last-name>", "</author>", "<book-title>", "T", "</book-title>"});
  AddTokens(engine, {"<title-info>", "<author>", "<first-name>", "A", "</first-name>", "</author>", "<author>",
                     "<nickname>", "Nick", "</nickname>", "</author>"});
  AddTokens(engine, {"<author>", " ", "<email>", "a@b", "</email>", " ", "</author>", "<id>", "123", "</id>",
                     "</title-info>", "</author>"});
  markup_test::WalkTags(engine);
  // The author with only an e-mail address adds no empty line.
  EXPECT_EQ(Narrow(engine.author), "A\r\nNick");
  EXPECT_EQ(engine.headerAuthor, 0);
  EXPECT_TRUE(engine.bookTitle.IsEmpty());
  // The text outside TITLE-INFO stays (a DESCRIPTION would remove it).
  EXPECT_EQ(Tokens(engine), "word \"Out\"\nword \"T\"\n");
}

TEST(FictionBookTags, EmptyLineInBothSpellingsIsALineBreak) {
  XELImport engine;
  const auto handler = [&](std::string_view name) {
    auto* record = static_cast<XELTagItemA*>(engine.tagTable.Find(W(name)));
    return record != nullptr ? record->handler : nullptr;
  };
  EXPECT_TRUE(handler("EMPTY-LINE") == handler("BR"));
  EXPECT_TRUE(handler("EMPTY-LINE/") == handler("BR"));
  if (!LineBreakHandlerWritten("<br>")) GTEST_SKIP() << "the line-break handler is written apart";
  for (const std::vector<std::string_view>& tokens :
       {std::vector<std::string_view>{"x", "<empty-line/>", "y"}, {"x", "<empty-line", " ", "/>", "y"}}) {
    XELImport document;
    for (std::string_view piece : tokens) AddTokens(document, {piece});
    markup_test::WalkTags(document);
    EXPECT_EQ(Tokens(document), "word \"x\"\nbr\nword \"y\"\n");
  }
}

}  // namespace
