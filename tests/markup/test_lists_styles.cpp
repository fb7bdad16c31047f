// The lists and styles pass on token lists built by hand: style states,
// code pairs without a closer, and anchors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup_test_util.h"
#include "test_html_passes_util.h"

namespace {

using html_test::Compact;
using markup_test::AddTokens;

// A class that sets italic and ends while italic is on puts italic back to
// what it was before the class, and only then.
TEST(ListsStyles, StyleRestoreGoesBackToTheSavedFlags) {
  for (const bool italicBefore : {false, true}) {
    XELImport engine;
    if (italicBefore) engine.InsertControlBefore(nullptr, kXELCodeItalicOn);
    XELImportStyleState* state = engine.AppendState();
    state->styleBits = kXELStyleItalic | kXELStyleBold;
    XELImportItem* save = engine.AppendItem(kXELItemStyleSave);
    save->SetLink(state);
    state->saveToken = save;
    engine.InsertControlBefore(nullptr, kXELCodeItalicOn);
    AddTokens(engine, {"x"});
    XELImportItem* restore = engine.AppendItem(kXELItemStyleRestore);
    restore->SetLink(state);
    state->restoreToken = restore;
    AddTokens(engine, {"y", "$end"});
    engine.ResolveStyleStates();
    EXPECT_EQ(Compact(engine), italicBefore ? "{3} (9) {3} x y $" : "(9) {3} x {4} y $");
    // The state stays with its save item.
    EXPECT_EQ(engine.firstState, state);
    EXPECT_EQ(state->saveToken, save);
    EXPECT_EQ(state->restoreToken, nullptr);
  }
}

struct PairCase {
  const char* name;
  std::vector<std::string> tokens;  // "{1}" a bold opener, "{2}" a closer
  const char* after;
};

class CodePairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(CodePairs, Tightened) {
  XELImport engine;
  for (const std::string& piece : GetParam().tokens) {
    if (piece == "{1}")
      engine.InsertControlBefore(nullptr, kXELCodeBoldOn);
    else if (piece == "{2}")
      engine.InsertControlBefore(nullptr, kXELCodeBoldOff);
    else
      AddTokens(engine, {std::string_view(piece)});
  }
  engine.TightenCodePair(kXELCodeBoldOn, kXELCodeBoldOff);
  EXPECT_EQ(Compact(engine), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Bold, CodePairs,
    ::testing::Values(PairCase{"OpenAtEnd", {"a", "{1}", "b", "c", "\n"}, "a {1} b c {2} |"},
                      PairCase{"AroundBreaksOnly", {"a", "{1}", "\n", "{2}", "b"}, "a | b"},
                      PairCase{"Loose", {"{1}", "\n", "a", " ", "b", "\n", "{2}"}, "| {1} a _ b {2} |"},
                      PairCase{"NestedKeepsOne", {"{1}", "a", "{1}", "b", "{2}", "c", "{2}"}, "{1} a b {2} c {2}"},
                      PairCase{"AcrossParts", {"{1}", "$end", "{2}"}, "$"}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// Anchors in front of breaks and codes move onto the word after them, in
// their order, and their link targets follow.
TEST(ListsStyles, AnchorsMoveOntoTheText) {
  XELImport engine;
  AddTokens(engine, {"a"});
  for (const char16_t* name : {u"#one", u"#two"}) {
    XELImportItem* anchor = engine.AppendItem(kXELItemAnchor);
    anchor->text = XELWideString(name);
    engine.RegisterLinkTarget(anchor);
    AddTokens(engine, {"\n"});
  }
  engine.InsertControlBefore(nullptr, kXELCodeHeadingOn);
  AddTokens(engine, {"word", "$end"});
  engine.ResolveListsAndStyles();
  EXPECT_EQ(Compact(engine), "a | | {9} ##one ##two word {10} $");
  const XELImportUrl* one = engine.FindLinkTarget(XELWideString(u"#one"));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(one->token, nullptr);
  EXPECT_EQ(one->token->next->next->text.View(), u"word");
  // An anchor with nothing after it in its part stays.
  XELImport other;
  AddTokens(other, {"a"});
  other.AppendItem(kXELItemAnchor)->text = XELWideString(u"#end");
  AddTokens(other, {"\n", "$end", "b"});
  other.ResolveListsAndStyles();
  EXPECT_EQ(Compact(other), "a ##end | $ b");
}

}  // namespace
