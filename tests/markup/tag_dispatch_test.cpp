// Tag tables and dispatch: registration, the open-tag stack with its class
// styles, declarations, mis-nesting, and tags without an end.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "markup_test_util.h"

namespace {

using markup_test::AddTokens;
using markup_test::CheckAllLists;
using markup_test::OpenTags;
using markup_test::Tokens;
using markup_test::W;
using markup_test::WalkTags;

// The cast relies on the records of tagTable being XELTagItemA. A missing name gives null, and two
// nulls would compare equal, so the failure recorded here is what exposes a missing pair.
XELTagHandlerA HandlerA(XELImport& engine, std::string_view name) {
  auto* record = static_cast<XELTagItemA*>(engine.tagTable.Find(W(name)));
  EXPECT_NE(record, nullptr) << name;
  return record != nullptr ? record->handler : nullptr;
}

TEST(TagTables, RegistrationOrderAndSharedHandlers) {
  XELImport engine;
  EXPECT_EQ(engine.tagTable.count, 117);
  EXPECT_EQ(engine.packageTagTable.count, 27);
  EXPECT_EQ(engine.tagTable.first->name.View(), u"P");
  EXPECT_EQ(engine.tagTable.last->name.View(), u"META");
  EXPECT_EQ(engine.packageTagTable.first->name.View(), u"METADATA");
  EXPECT_EQ(engine.packageTagTable.last->name.View(), u"ROOTFILE");

  // The names of a group share one handler and are compared with the group's first name. An
  // opening and a closing name may sit together, as "TABLE" and "/TABLE", or apart: "/DIV" goes
  // with "/SUP", while "DIV" has another handler.
  const std::vector<std::vector<std::string_view>> groups = {
      {"P",         "CENTER", "/CENTER", "BLINK",     "/BLINK", "DL",    "/DL",      "TABLE",       "/TABLE",
       "FORM",      "/FORM",  "DD",      "TH",        "TD",     "TR",    "EPIGRAPH", "TEXT-AUTHOR", "SUBTITLE",
       "/SUBTITLE", "POEM",   "/POEM",   "/EPIGRAPH", "CITE",   "/CITE", "V",        "/V"},
      {"BR", "BR/", "EMPTY-LINE/", "EMPTY-LINE"},
      {"/DIV", "/SUP"},
      {"/FIRST-NAME", "/MIDDLE-NAME"}};
  for (const auto& group : groups) {
    for (std::string_view name : group) EXPECT_TRUE(HandlerA(engine, name) == HandlerA(engine, group[0])) << name;
  }
  // Names outside the groups have handlers of their own.
  EXPECT_FALSE(HandlerA(engine, "B") == HandlerA(engine, "STRONG"));
  EXPECT_FALSE(HandlerA(engine, "DIV") == HandlerA(engine, "/DIV"));
  EXPECT_FALSE(HandlerA(engine, "P") == HandlerA(engine, "BR"));
  // Registered in capitals, looked up exactly; unregistered names find nothing.
  EXPECT_EQ(engine.tagTable.Find(W("br")), nullptr);
  // A closing tag needs no record of its own: "</p>" still takes P off the open-tag stack, as
  // ClosingPClosesOpenP shows.
  for (std::string_view name : {"/P", "/LI", "/TD", "/HTML", "/IMG", "/TEXT-AUTHOR", "SPAN", "FIRST-NAME"})
    EXPECT_EQ(engine.tagTable.Find(W(name)), nullptr) << name;
  EXPECT_NE(engine.packageTagTable.Find(W("/DC:CREATOR")), nullptr);
}

// A tag found through the dispatch's own lookup does what the record of the
// engine's table does: a second engine whose table holds one record more is
// dispatched through its table. Every registered name, written in small
// letters, bare and with a class, and names of neither kind.
TEST(TagTables, DispatchAgreesWithTheTable) {
  // Both engines need the same rule; with it class=bold adds style save and restore tokens, which
  // are then compared as well.
  const auto prepare = [](XELImport& engine) {
    XELImportCSS* bold = engine.AppendRule();
    bold->selector = W(".bold");
    bold->styleBits = bold->styleMask = kXELStyleBold;
  };
  std::vector<std::string> names;
  {
    XELImport engine;
    for (const XELTagItem* item = engine.tagTable.first; item != nullptr; item = item->next) {
      std::string name = XELDumpText(item->name);
      // Small letters make the dispatch match case-blind by itself, since Find is exact. tolower
      // needs the unsigned value: a negative char is undefined there.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      names.push_back(name);
    }
  }
  // x-extra is in the second engine's table alone and is checked apart below; others try odd
  // shapes such as a lone slash or non-ASCII bytes.
  for (const char* other : {"span", "dc:title", "x-extra", "p/", "\xc3\xa9m", "/", "?pi?", "!x"})
    names.emplace_back(other);
  for (const std::string& name : names) {
    for (const bool withClass : {false, true}) {
      XELImport own;
      XELImport table;
      // Without this record both engines would take the same path, and comparing them would show
      // nothing.
      new XELTagItemA(&table.tagTable, u"X-EXTRA", &table, &XELImport::TagBR);
      std::string tokens[2];
      std::string open[2];
      int index = 0;
      // The order matters: index 0 is the engine with its own lookup, index 1 the one with the
      // longer table.
      for (XELImport* engine : {&own, &table}) {
        prepare(*engine);
        const std::string tag = "<" + name + (withClass ? "" : ">");
        if (withClass)
          AddTokens(*engine, {"a", tag, " ", "class=bold>", "b", "</" + name + ">", "c"});
        else
          AddTokens(*engine, {"a", tag, "b", "</" + name + ">", "c"});
        WalkTags(*engine);
        tokens[index] = Tokens(*engine);
        open[index] = OpenTags(*engine);
        CheckAllLists(*engine);
        ++index;
      }
      if (name == "x-extra") {
        // Only the engine whose table names it breaks the line there.
        EXPECT_EQ(tokens[0].find("br\n"), std::string::npos);
        EXPECT_NE(tokens[1].find("br\n"), std::string::npos);
        continue;
      }
      EXPECT_EQ(tokens[0], tokens[1]) << name << (withClass ? " with a class" : "");
      EXPECT_EQ(open[0], open[1]) << name;
    }
  }
}

// One walk: the pieces for AddTokens and the two dumps expected afterwards. The name becomes part
// of the test's name, so GoogleTest needs it unique and made of letters, digits or underscores.
struct DispatchCase {
  const char* name;
  std::vector<std::string_view> tokens;
  std::string left;      // token dump after the walk
  std::string openTags;  // the open-tag stack after the walk
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

// Two of the rules set a style; .plain sets none and so leaves just the class controls. ".Bold"
// matches class=bold whatever the case, but the dump shows the class as the tag wrote it.
TEST_P(Dispatch, WalkLeaves) {
  XELImport engine;
  XELImportCSS* bold = engine.AppendRule();
  bold->selector = W(".Bold");
  bold->styleBits = bold->styleMask = kXELStyleBold;
  XELImportCSS* italic = engine.AppendRule();
  italic->selector = W(".it");
  italic->styleBits = italic->styleMask = kXELStyleItalic;
  XELImportCSS* plain = engine.AppendRule();
  plain->selector = W(".plain");
  // AddTokens takes an initializer_list, which cannot be made from a vector, so the pieces go in
  // one by one.
  for (std::string_view piece : GetParam().tokens) AddTokens(engine, {piece});
  WalkTags(engine);
  EXPECT_EQ(Tokens(engine), GetParam().left);
  EXPECT_EQ(OpenTags(engine), GetParam().openTags);
  CheckAllLists(engine);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Dispatch,
    ::testing::Values(
        // The slash right after the name: one word "BR/", closed at once.
        DispatchCase{"BrSlashJoined", {"a", "<br/>", "b"}, "word \"a\"\nbr\nword \"b\"\n", ""},
        // With a blank the name is "BR"; its end token "/>" closes it at once.
        DispatchCase{"BrSlashApart", {"a", "<br", " ", "/>", "b"}, "word \"a\"\nbr\nword \"b\"\n", ""},
        DispatchCase{"BrWithoutSlashStaysOpen", {"<BR>"}, "br\n", "BR"},
        DispatchCase{
            "ParagraphAnyCase", {"<p>", "<P>", "<p", " ", "class=plain>"}, "control 23 \".plain\"\nbr\n", "P P P"},
        DispatchCase{"XmlDeclaration", {"<?xml", " ", "version=\"1.0\"?>", "x"}, "word \"x\"\n", ""},
        DispatchCase{"DocumentType", {"<!DOCTYPE", " ", "html>", "x"}, "word \"x\"\n", ""},
        DispatchCase{"ClosingWithoutOpenClosesNothing", {"<div>", "</span>"}, "", "DIV"},
        DispatchCase{"SameNameNests", {"<div>", "<div>", "x", "</div>"}, "word \"x\"\nspace 1\n", "DIV"},
        DispatchCase{"ClosingPClosesOpenP", {"<p>", "x", "</p>"}, "word \"x\"\n", ""},
        // Without a blank, "class=" is part of the name: no attribute.
        DispatchCase{"ClassGluedToTheName", {"<spanclass=bold>", "x"}, "word \"x\"\n", "SPANCLASS=BOLD"},
        DispatchCase{"ClassWithoutRule",
                     {"<span", " ", "class=none>", "x", "</span>"},
                     "control 23 \".none\"\nword \"x\"\ncontrol 24 \".none\"\n",
                     ""},
        DispatchCase{"RuleWithoutStyleBits",
                     {"<span", " ", "class=PLAIN>", "x", "</span>"},
                     "control 23 \".PLAIN\"\nword \"x\"\ncontrol 24 \".PLAIN\"\n",
                     ""},
        DispatchCase{"ClassRuleSetsAndRestores",
                     {"<span", " ", "CLASS='bold'>", "x", "</span>"},
                     "control 23 \".bold\"\nsave 1\ncontrol 1\nword \"x\"\nrestore 1\ncontrol 24 \".bold\"\n",
                     ""},
        // B, then I, then /B: the record of I closes with B's, its markers first.
        DispatchCase{
            "MisnestedBoldItalic",
            {"<b", " ", "class=bold>", "one", "<i", " ", "class=it>", "two", "</b>", "three", "</i>"},
            "control 23 \".bold\"\nsave 1\ncontrol 1\ncontrol 1\nword \"one\"\ncontrol 23 \".it\"\nsave 2\n"
            "control 3\nword \"two\"\ncontrol 2\nrestore 2\ncontrol 24 \".it\"\nrestore 1\ncontrol 24 \".bold\"\n"
            "word \"three\"\n",
            ""},
        DispatchCase{"SelfClosingWithClass",
                     {"<img", " ", "class=it", " ", "/>"},
                     "control 23 \".it\"\nsave 2\nrestore 2\ncontrol 24 \".it\"\ncontrol 3\n",
                     ""},
        DispatchCase{"LessThanAloneIsAWord", {"<", "b"}, "word \"<\"\nword \"b\"\n", ""},
        // A "<" whose ">" lies beyond the end of its part is text, and the
        // end of the part stays.
        DispatchCase{"NoTagEndInPart",
                     {"a", "<b", "c", "$end", "d>"},
                     "word \"a\"\nword \"<b\"\nword \"c\"\nend\nword \"d>\"\n",
                     ""},
        DispatchCase{"NoTagEndAtAll", {"x", "<3", "love"}, "word \"x\"\nword \"<3\"\nword \"love\"\n", ""},
        DispatchCase{"Comment", {"a", "<!--", "b", "\n", "-->", "c"}, "word \"a\"\nword \"c\"\n", ""},
        DispatchCase{"CommentInOneWord", {"<!-->", "c", "<!--x-->"}, "word \"c\"\n", ""},
        // A comment that never ends within its part deletes nothing.
        DispatchCase{"UnterminatedCommentKeepsItsText",
                     {"a", "<!--", "b", "$end", "c", "<p>"},
                     "word \"a\"\nword \"<!--\"\nword \"b\"\nend\nword \"c\"\nbr\n",
                     "P"}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

// Called directly with a null end, DispatchTag deletes the words and the line break up to the end
// of the list, even beyond the end of the part, but keeps the end-of-part token and the control.
// DispatchTagAt does not go this way: it leaves a "<" word without a tag end as text.
TEST(Dispatch, TagWithoutEndDeletesOnlyTextThroughTheList) {
  XELImport engine;
  AddTokens(engine, {"<b", "x", "\n", "$end", "y"});
  engine.InsertControlBefore(engine.lastItem, 5);
  XELWideString text = W("<b x");
  engine.DispatchTag(engine.firstItem, nullptr, text, W("b"));
  EXPECT_EQ(Tokens(engine), "open 47\nend\ncontrol 5\n");
  EXPECT_EQ(OpenTags(engine), "B");
}

// FindTagEndItem starts at tagStartItem, which the caller must set to a "<" word; null or another
// word gives false. The end is the first word closing with ">", so "y>" and not "z>".
TEST(Dispatch, TagStartSearch) {
  XELImport engine;
  AddTokens(engine, {"<a", " ", "href=x", "y>", "z>"});
  XELImportItem* end = nullptr;
  engine.tagStartItem = engine.firstItem;
  ASSERT_TRUE(engine.FindTagEndItem(end));
  EXPECT_EQ(end->text.View(), u"y>");
  engine.tagStartItem = engine.firstItem->next->next;  // not a "<" word
  EXPECT_FALSE(engine.FindTagEndItem(end));
  engine.tagStartItem = nullptr;
  EXPECT_FALSE(engine.FindTagEndItem(end));
}

TEST(Dispatch, TagTextIsDecodedAndWindowLeftEmpty) {
  XELImport engine;
  AddTokens(engine, {"<a", "  ", "title=\"Tom", " ", "&amp;", " ", "Jerry\">"});
  XELWideString text;
  // Both ends of the range are included, and a space token yields its full count, here two blanks.
  engine.GatherText(engine.firstItem, engine.lastItem, text);
  EXPECT_EQ(text.View(), u"<a  title=\"Tom & Jerry\">");
  // No text remains in the decoding window, so reading attributes afterwards needs a SetSource
  // call first.
  EXPECT_EQ(engine.sourceText, nullptr);
  EXPECT_EQ(engine.sourceLength, 0);
}

// Decoding is a single pass: "&amp;lt;" gives "&lt;", not "<". Unknown names stay as written, the
// tab and the soft hyphen vanish, a long dash becomes "-", and the invalid codes 0 and 0xD800
// become U+FFFD. 128512 is above 0xFFFF and takes two units.
TEST(Dispatch, GatherTextReferences) {
  struct Case {
    std::u16string_view word;
    std::u16string_view text;
  };
  const Case cases[] = {
      {u"a&amp;b", u"a&b"},
      {u"&#8212;", u"-"},
      {u"x&#9;y&shy;z", u"xyz"},
      {u"%41%2f", u"%41%2f"},  // only where the caller asks for it
      {u"&nosuch;", u"&nosuch;"},
      {u"Tom &amp; Jerry; Bob", u"Tom & Jerry; Bob"},
      {u"&amp;lt;", u"&lt;"},
      {u"&#128512;", u"\U0001F600"},
      {u"&#xD800;&#0;", u"\uFFFD\uFFFD"},
      {u"&#61474;", u"\u2200"},  // U+F022 of the Symbol font
      {u"100%", u"100%"},
  };
  XELImport engine;
  for (const Case& c : cases) {
    // The engine is reused, so the last case's word must go for firstItem to be the new one.
    engine.ClearParse();
    engine.AppendItem(kXELItemWord)->text = XELWideString(c.word);
    XELWideString text;
    engine.GatherText(engine.firstItem, engine.firstItem, text);
    EXPECT_EQ(std::u16string(text.View()), std::u16string(c.text)) << XELDumpText(XELWideString(c.word));
  }
}

// Percent codes are decoded just on request, references unless kRaw is given. Each call replaces
// what text held before.
TEST(Dispatch, GatherTextDecodingAsAsked) {
  XELImport engine;
  engine.AppendItem(kXELItemWord)->text = XELWideString(u"a%41&amp;");
  XELWideString text;
  engine.GatherText(engine.firstItem, engine.firstItem, text, XELImport::TextDecoding::kRaw);
  EXPECT_EQ(text.View(), u"a%41&amp;");
  engine.GatherText(engine.firstItem, engine.firstItem, text, XELImport::TextDecoding::kReferencesAndPercent);
  EXPECT_EQ(text.View(), u"aA&");
}

// Attribute values are decoded one at a time from the raw tag text; the
// decoding window stays on the tag for the next attribute.
TEST(Dispatch, AttributeValuesDecodedOnce) {
  XELImport engine;
  // The end of a value must be found before decoding: in a tag decoded first, the quote from
  // &quot; would cut alt short after "the". ReadSrc also decodes percent codes, and "&amp;amp;"
  // loses one level only, giving "&amp;".
  const XELWideString tag(u"<img alt=\"the &quot;best&quot; one\" title='it&#39;s' src=\"my%20p&amp;amp;.jpg\">");
  engine.SetSource(tag);
  XELWideString alt, title, src;
  EXPECT_TRUE(engine.ReadAttribute(XELWideString(u"ALT"), alt, false));
  EXPECT_TRUE(engine.ReadAttribute(XELWideString(u"TITLE"), title, false));
  EXPECT_TRUE(engine.ReadSrc(src));
  EXPECT_EQ(alt.View(), u"the \"best\" one");
  EXPECT_EQ(title.View(), u"it's");
  EXPECT_EQ(src.View(), u"my p&amp;.jpg");
}

TEST(Dispatch, DecodingWindowNeverPassesItsEnd) {
  struct Case {
    std::u16string_view text;
    bool named;
    std::int32_t position;
  };
  // A final semicolon is consumed if there is one: "&amp" ends at 4, "&amp;" at 5. Text that is no
  // reference, such as "%4", returns false and leaves the position at 0.
  const Case cases[] = {
      {u"&amp", true, 4}, {u"&amp;", true, 5}, {u"&#65", false, 4}, {u"&#x41;", false, 6}, {u"%4", false, 0},
  };
  XELImport engine;
  for (const Case& c : cases) {
    const XELWideString text(c.text);
    engine.SetSource(text);
    char32_t code = 0;
    const bool decoded = c.named ? engine.DecodeNamedReference(code) : engine.DecodeNumericReference(code);
    EXPECT_EQ(decoded, c.position > 0) << XELDumpText(text);
    EXPECT_EQ(engine.sourcePos, c.position) << XELDumpText(text);
    EXPECT_LE(engine.sourcePos, engine.sourceLength);
  }
}

TEST(Dispatch, Attributes) {
  struct Case {
    std::u16string_view tag;
    std::string_view name;
    bool found;
    std::u16string_view value;
  };
  // Blanks may surround "=", and the first of two equal names wins. An unclosed quote, a missing
  // value and an attribute behind a valueless one (WIDTH after nowrap) count as not found.
  const Case cases[] = {
      {u"<img alt='a b' src = 'x.jpg'>", "SRC", true, u"x.jpg"},
      {u"<img src=x.jpg>", "src", true, u"x.jpg"},
      {u"<td nowrap width=5>", "WIDTH", false, u""},
      {u"<a href='x>", "HREF", false, u""},
      {u"<a Href=1 HREF=2>", "href", true, u"1"},
      {u"<a href=\"\">", "HREF", true, u""},
      {u"<br / class=x>", "CLASS", false, u""},
      {u"<a href=", "HREF", false, u""},
  };
  XELImport engine;
  for (const Case& c : cases) {
    const XELWideString tag(c.tag);
    engine.SetSource(tag);
    // A failed read must leave the output untouched. An empty value such as href="" is still a
    // success, so callers must go by the result, not by the text.
    XELWideString value = W("unchanged");
    EXPECT_EQ(engine.ReadAttribute(W(c.name), value, false), c.found) << XELDumpText(tag);
    const std::u16string_view expected = c.found ? c.value : u"unchanged";
    EXPECT_EQ(std::u16string(value.View()), std::u16string(expected));
  }
  const XELWideString tag(u"<binary content-type=image/png id=\"p1\">");
  engine.SetSource(tag);
  XELWideString id;
  XELWideString type;
  // The outputs run the other way round than the names: the fourth argument takes the second
  // name's value, the fifth the first's. 3 means both were found, 0 neither.
  EXPECT_EQ(engine.ReadAttributePair(W("ID"), W("CONTENT-TYPE"), false, type, id), 3);
  EXPECT_EQ(id.View(), u"p1");
  EXPECT_EQ(type.View(), u"image/png");
  EXPECT_EQ(engine.ReadAttributePair(W("ID"), W("CONTENT-TYPE"), true, type, id), 0);  // exact names
}

TEST(Dispatch, PackageItemsSurviveTheirTag) {
  XELImport engine;
  engine.AppendElement(kXELElemText)->text = W("<item");
  engine.AppendElement(kXELElemSpace)->value = 1;
  engine.AppendElement(kXELElemPackageItem)->value = kXELPackageManifestItem;
  engine.AppendElement(kXELElemText)->text = W("id=x/>");
  engine.AppendElement(kXELElemText)->text = W("after");
  engine.tagStartElement = engine.firstElement;
  XELImportOEB* end = nullptr;
  ASSERT_TRUE(engine.FindTagEndElement(end));
  ASSERT_EQ(end, engine.lastElement->prev);
  // Of the four elements in the range the two texts and the space go, the package item between
  // them stays, and the handler puts its own in front; with "after" that makes 3. CheckAllLists
  // totals all lists, so 3 also shows that no record was left on the open-tag stack.
  engine.DispatchPackageTag(W("item"), engine.firstElement, end);
  // The handler's own item from the tag's text comes first.
  ASSERT_EQ(CheckAllLists(engine), 3);
  EXPECT_EQ(engine.firstElement->kind, kXELElemPackageItem);
  EXPECT_EQ(engine.firstElement->next->kind, kXELElemPackageItem);
  EXPECT_EQ(engine.lastElement->text.View(), u"after");
}

// The codes go in after the given token, in this order. Four come out although the two style sets
// differ just in italic and strike.
TEST(Dispatch, StyleRestoreCodesOrder) {
  XELImport engine;
  AddTokens(engine, {"x"});
  engine.InsertStyleRestore(engine.firstItem, kXELStyleBold | kXELStyleItalic | kXELStyleUnderline | kXELStyleStrike,
                            kXELStyleBold | kXELStyleUnderline);
  EXPECT_EQ(Tokens(engine), "word \"x\"\ncontrol 8\ncontrol 5\ncontrol 4\ncontrol 1\n");
}

}  // namespace
