// Records of the engine: every delete cascade from either end, the two
// indexes, the part start, and Clear.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "XEL_ImportPool.h"
#include "markup_test_util.h"

namespace {

using markup_test::AddTokens;
using markup_test::CheckAllLists;
using markup_test::Tokens;
using markup_test::W;

// A fresh engine holding, between the words "a" and "z", one linked pair
// of a kind; `erase` deletes one end of it. After it the other end must be
// gone too, and only the two words remain.
struct CascadeCase {
  const char* name;
  std::function<void(XELImport&)> make;
  std::function<void(XELImport&)> erase;
};

XELImportItem* Middle(XELImport& engine) {
  return engine.firstItem->next;
}

class Cascades : public ::testing::TestWithParam<CascadeCase> {};

TEST_P(Cascades, DeletingEitherEndTakesTheOther) {
  XELImport engine;
  AddTokens(engine, {"a", "z"});
  GetParam().make(engine);
  GetParam().erase(engine);
  EXPECT_EQ(Tokens(engine), "word \"a\"\nword \"z\"\n");
  EXPECT_EQ(CheckAllLists(engine), 2);
  EXPECT_TRUE(engine.imageTree.Empty());
  EXPECT_TRUE(engine.linkTree.Empty());
}

void MakeLine(XELImport& e) {
  e.InsertLineMarker(e.lastItem);
}
void MakeOpen(XELImport& e) {
  e.InsertOpenElement(e.lastItem, 47);
}
void MakeState(XELImport& e) {
  XELImportStyleState* state = e.AppendState();
  state->saveToken = e.InsertItemBefore(e.lastItem, kXELItemStyleSave);
  state->saveToken->SetLink(state);
  state->restoreToken = e.InsertItemBefore(e.lastItem, kXELItemStyleRestore);
  state->restoreToken->SetLink(state);
  XELImportClass* open = e.AppendClass();  // the open tag keeps the state: only its link is cleared
  open->state = state;
  state->openTag = open;
}
void MakeAnchor(XELImport& e) {
  XELImportItem* anchor = e.InsertItemBefore(e.lastItem, kXELItemAnchor);
  anchor->text = W("f.html#x");
  XELImportUrl* url = e.AppendLink(anchor->text);
  url->token = anchor;
  anchor->SetLink(url);
}
void MakeElementMarker(XELImport& e) {
  XELImportStyle* style = e.InsertOpenElement(e.lastItem, 0);
  XELImportOEB* element = e.AppendElement(kXELElemOpenElement);
  style->element = element;
  element->style = style;
}

INSTANTIATE_TEST_SUITE_P(
    Records, Cascades,
    ::testing::Values(CascadeCase{"LineMarkerToken", MakeLine, [](XELImport& e) { delete Middle(e); }},
                      CascadeCase{"LineRecord", MakeLine, [](XELImport& e) { delete e.firstLine; }},
                      CascadeCase{"OpenElementToken", MakeOpen, [](XELImport& e) { delete Middle(e); }},
                      CascadeCase{"OpenElementRecord", MakeOpen, [](XELImport& e) { delete e.firstStyle; }},
                      CascadeCase{"StyleSaveToken", MakeState,
                                  [](XELImport& e) {
                                    delete Middle(e);
                                    EXPECT_EQ(e.firstClass->state, nullptr);
                                    delete e.firstClass;
                                  }},
                      CascadeCase{"StyleRestoreToken", MakeState,
                                  [](XELImport& e) {
                                    delete Middle(e)->next;
                                    EXPECT_EQ(e.firstClass->state, nullptr);
                                    delete e.firstClass;
                                  }},
                      CascadeCase{"StyleState", MakeState,
                                  [](XELImport& e) {
                                    delete e.firstState;
                                    delete e.firstClass;
                                  }},
                      CascadeCase{"OpenTagFirstThenState", MakeState,
                                  [](XELImport& e) {
                                    delete e.firstClass;  // clears the state's link, deletes nothing else
                                    EXPECT_EQ(e.firstState->openTag, nullptr);
                                    delete e.firstState;
                                  }},
                      CascadeCase{"AnchorToken", MakeAnchor, [](XELImport& e) { delete Middle(e); }},
                      CascadeCase{"LinkTarget", MakeAnchor, [](XELImport& e) { delete e.firstLink; }},
                      CascadeCase{"ElementMarkerElement", MakeElementMarker,
                                  [](XELImport& e) { delete e.firstElement; }},
                      CascadeCase{"ElementMarkerToken", MakeElementMarker, [](XELImport& e) { delete Middle(e); }},
                      CascadeCase{"ElementMarkerRecord", MakeElementMarker, [](XELImport& e) { delete e.firstStyle; }}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) { return std::string(info.param.name); });

TEST(Records, FileStartTokenTakesItsLinkTarget) {
  XELImport engine;
  XELImportItem* start = engine.AppendItem(kXELItemFileStart);
  start->text = W("OEBPS/ch1.html");
  XELImportUrl* url = engine.AppendLink(start->text);
  url->token = start;
  start->SetLink(url);
  EXPECT_EQ(engine.FindLinkTarget(W("oebps/CH1.HTML")), url);
  delete start;
  EXPECT_EQ(engine.firstLink, nullptr);
  EXPECT_EQ(engine.FindLinkTarget(W("OEBPS/ch1.html")), nullptr);
}

// Side records are named by handles in pages of the engine's table: across
// pages, after handles were freed and given out again, every marker finds
// its own line; a kind without a record reads none whatever its value; and
// a cleared engine holds no handle and at most one page.
TEST(Records, SideRecordHandlesSurviveReuseAcrossPages) {
  XELImport engine;
  std::vector<XELImportLine*> lines;
  for (int i = 0; i < 10000; ++i) lines.push_back(engine.InsertLineMarker(nullptr));
  for (std::size_t i = 0; i < lines.size(); i += 2) delete lines[i];
  for (std::size_t i = 0; i < lines.size(); i += 2) lines[i] = engine.InsertLineMarker(nullptr);
  for (int i = 0; i < 5000; ++i) lines.push_back(engine.InsertLineMarker(nullptr));
  EXPECT_EQ(engine.itemLinks.Live(), 15000);
  for (XELImportLine* line : lines) {
    ASSERT_NE(line->marker, nullptr);
    ASSERT_EQ(line->marker->Line(), line);
  }
  XELImportItem* space = engine.AppendItem(kXELItemSpace);
  space->value = 3;  // a count, not a handle
  EXPECT_EQ(space->Link(), nullptr);
  EXPECT_THROW(space->SetLink(lines[0]), std::logic_error);
  engine.Clear();
  EXPECT_EQ(engine.itemLinks.Live(), 0);
  EXPECT_LE(engine.itemLinks.Pages(), 1u);
  // The table is used again from its first handle.
  XELImportLine* again = engine.InsertLineMarker(nullptr);
  EXPECT_EQ(again->marker->value, 1u);
  EXPECT_EQ(again->marker->Line(), again);
}

TEST(Records, PicturesStayWithTheImageList) {
  XELImport engine;
  XELImportImage* image = engine.AppendImage(W("cover.jpg"), 0, 1);
  XELImportItem* picture = engine.AppendItem(kXELItemPicture);
  picture->SetLink(image);
  delete picture;  // the picture record is not the token's to delete
  EXPECT_EQ(engine.firstImage, image);
  delete image;  // the only picture: list and index empty
  EXPECT_EQ(engine.firstImage, nullptr);
  EXPECT_EQ(engine.lastImage, nullptr);
  EXPECT_TRUE(engine.imageTree.Empty());
}

TEST(Records, ImageIndexKeys) {
  XELImport engine;
  XELImportImage* file = engine.AppendImage(W("Pic.PNG"), 0);
  XELImportImage* binary = engine.AppendImage(W("pic.png"), 1);
  XELImportImage* unnamed = engine.AppendImage(XELWideString(), 0);
  EXPECT_EQ(engine.FindImage(W("PIC.png"), 0), file);
  EXPECT_EQ(engine.FindImage(W("PIC.png"), 1), binary);
  EXPECT_EQ(engine.FindImage(W("other.png"), 0), nullptr);
  EXPECT_EQ(engine.FindImage(XELWideString(), 0), nullptr);
  EXPECT_EQ(unnamed->BTreeNode(0), nullptr);    // listed, not indexed
  EXPECT_EQ(engine.imageTree.First(), binary);  // the binary flag sorts first
  EXPECT_EQ(XELImport::CompareImages(&engine, file, binary), 1);
  EXPECT_EQ(CheckAllLists(engine), 3);
}

TEST(Records, LinkNamesIgnoreCase) {
  XELImport engine;
  XELImportUrl* url = engine.AppendLink(W("a.html#Top"));
  EXPECT_EQ(engine.FindLinkTarget(W("A.HTML#top")), url);
  EXPECT_EQ(engine.FindLinkTarget(W("a.html#to")), nullptr);
}

TEST(Records, PartStartMovesOffADeletedToken) {
  XELImport engine;
  AddTokens(engine, {"a", "b"});
  engine.partStart = engine.firstItem;
  delete engine.firstItem;
  EXPECT_EQ(engine.partStart, engine.firstItem);
  delete engine.firstItem;  // it was the last one
  EXPECT_EQ(engine.partStart, nullptr);
}

TEST(Records, ElementsFreeTheirTexts) {
  XELImport engine;
  XELImportOEB* item = engine.AppendElement(kXELElemPackageItem);
  item->text = W("id1");
  item->href = W("a.html");
  item->mediaType = W("text/html");
  item->fallback = W("id2");
  engine.AppendElement(kXELElemText)->text = W("run");
  engine.ClearElements();
  EXPECT_EQ(CheckAllLists(engine), 0);
}

TEST(Records, NumberingListClearsLastFirst) {
  XELImport engine;
  XELImportNum list;
  XELImportNumItem* first = list.Append();
  list.Append();
  list.Append();
  EXPECT_EQ(first->owner, &list);
  delete first->next;  // one from the middle
  EXPECT_EQ(first->next, list.last);
  list.Clear();
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  list.Clear();
}

// Every kind of record, linked as the passes link them.
void Populate(XELImport& engine) {
  AddTokens(engine, {"<p", "class=x>", "word", " ", "\n", "$end"});
  MakeLine(engine);
  MakeOpen(engine);
  MakeState(engine);
  MakeAnchor(engine);
  MakeElementMarker(engine);
  engine.AppendImage(W("a.gif"), 0, 3)->data = static_cast<std::uint8_t*>(XELAllocBlock(16));
  engine.AppendNumber()->counter = 2;
  engine.AppendRule()->selector = W(".x");
  engine.AppendElement(kXELElemPackageItem)->text = W("id");
  engine.AppendBytes("bytes", 5);
  engine.AppendControl(1);
  engine.readItem = engine.lastOutput;
  engine.partStart = engine.firstItem->next;
  engine.tagStartItem = engine.firstItem;
  for (XELWideString* text :
       {&engine.titleElementText, &engine.bookTitle, &engine.author, &engine.annotation, &engine.declaredCharset,
        &engine.language, &engine.series, &engine.partName, &engine.partFolder, &engine.pendingTitleElement,
        &engine.pendingTitle, &engine.pendingAuthor})
    *text = W("left over");
  engine.preformatted = engine.headerAuthor = engine.languageFlag = engine.containerPaths = 1;
  engine.shortLines = 4;
  engine.longLines = 5;
  engine.elementMode = 1;
}

TEST(Clear, EmptiesEveryListAndTheDocumentTexts) {
  XELImport engine;
  EXPECT_EQ(CheckAllLists(engine), 0);  // a new engine is already clear
  for (int round = 0; round < 2; ++round) {
    Populate(engine);
    EXPECT_GT(CheckAllLists(engine), 20);
    engine.Clear();
    engine.Clear();  // twice in a row changes nothing further
    EXPECT_EQ(CheckAllLists(engine), 0);
    EXPECT_TRUE(engine.imageTree.Empty());
    EXPECT_TRUE(engine.linkTree.Empty());
    EXPECT_EQ(engine.readItem, nullptr);
    EXPECT_EQ(engine.partStart, nullptr);
    EXPECT_EQ(engine.tagStartItem, nullptr);
    for (const XELWideString* text :
         {&engine.titleElementText, &engine.bookTitle, &engine.author, &engine.annotation, &engine.declaredCharset,
          &engine.language, &engine.series, &engine.partName, &engine.partFolder, &engine.pendingTitleElement,
          &engine.pendingTitle, &engine.pendingAuthor})
      EXPECT_TRUE(text->IsEmpty());
    EXPECT_EQ(engine.preformatted + engine.headerAuthor + engine.languageFlag + engine.containerPaths, 0);
    EXPECT_EQ(engine.shortLines + engine.longLines + engine.elementMode, 0);
  }
  // What outlives a document: the tables and the recognition texts.
  EXPECT_EQ(engine.tagTable.count, 117);
  EXPECT_EQ(engine.headerStart.View(), u"_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_");
}

TEST(Clear, ReturnsEveryPooledRecord) {
  {
    XELImport engine;
    Populate(engine);
    EXPECT_GT(engine.itemPool.LiveBlocks(), 0);
    EXPECT_GT(engine.linePool.LiveBlocks(), 0);
    engine.Clear();
    EXPECT_EQ(engine.itemPool.LiveBlocks(), 0);
    EXPECT_EQ(engine.linePool.LiveBlocks(), 0);
    EXPECT_EQ(XELImportPoolOf<XELImportBin>().LiveBlocks(), 0);
    EXPECT_EQ(XELImportPoolOf<XELImportStyleState>().LiveBlocks(), 0);
    Populate(engine);  // the destructor clears what is left
  }
  EXPECT_EQ(XELImportPoolOf<XELImportUrl>().LiveBlocks(), 0);
}

TEST(Clear, ParseLeavesTheStreamAndElements) {
  XELImport engine;
  Populate(engine);
  engine.ClearParse();
  EXPECT_EQ(engine.firstItem, nullptr);
  EXPECT_NE(engine.firstOutput, nullptr);
  EXPECT_NE(engine.readItem, nullptr);
  EXPECT_NE(engine.firstElement, nullptr);
  EXPECT_EQ(engine.pendingTitle.View(), u"left over");  // only Clear drops the pending texts
}

TEST(Pool, ChunksGoBackWhenEmpty) {
  XELImportPoolBase pool(40, 8);
  std::vector<void*> blocks;
  for (int i = 0; i < 5000; ++i) blocks.push_back(pool.Alloc());
  EXPECT_EQ(pool.LiveBlocks(), 5000);
  for (void* block : blocks) pool.Free(block);
  EXPECT_EQ(pool.LiveBlocks(), 0);
  EXPECT_LE(pool.ChunkCount(), 1);
  pool.Trim();
  EXPECT_EQ(pool.ChunkCount(), 0);
}

// A token is the record a text has millions of: it stays at 16 bytes, its
// engine's pool hands out blocks of that size, and every token, wherever in
// the chunks it lies and after blocks were freed and reused, finds the
// engine it was made by.
TEST(Pool, TokensTakeNoPaddingAndFindTheirEngine) {
#if !defined(__SANITIZE_ADDRESS__)
  static_assert(sizeof(XELImportItem) == 16);
#endif
  XELImport one;
  XELImport other;
  std::vector<XELImportItem*> tokens;
  for (int i = 0; i < 40000; ++i) tokens.push_back((i % 3 == 0 ? other : one).AppendItem(kXELItemSpace));
#if !defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer every record is a block of its own.
  EXPECT_EQ(reinterpret_cast<char*>(tokens[2]) - reinterpret_cast<char*>(tokens[1]),
            static_cast<std::ptrdiff_t>(sizeof(XELImportItem)));
  EXPECT_GT(one.itemPool.ChunkCount(), 1);
#endif
  for (std::size_t i = 0; i < tokens.size(); i += 2) delete tokens[i];
  for (std::size_t i = 0; i < tokens.size(); i += 2) tokens[i] = (i % 3 == 0 ? other : one).AppendItem(kXELItemWord);
  for (std::size_t i = 0; i < tokens.size(); ++i) ASSERT_EQ(tokens[i]->Owner(), i % 3 == 0 ? &other : &one) << i;
  EXPECT_EQ(one.itemPool.LiveBlocks() + other.itemPool.LiveBlocks(), 40000);
  one.Clear();
  EXPECT_EQ(one.itemPool.LiveBlocks(), 0);
  EXPECT_LE(one.itemPool.ChunkCount(), 1);
  EXPECT_EQ(other.firstItem->Owner(), &other);
}

// A text has a line record per line: it keeps no engine field, finds its
// engine from its block, and leaves the right list when deleted in any
// order.
TEST(Pool, LineRecordsFindTheirEngine) {
#if !defined(__SANITIZE_ADDRESS__)
  static_assert(sizeof(void*) != 8 || sizeof(XELImportLine) <= 64);
#endif
  XELImport one;
  XELImport other;
  std::vector<XELImportLine*> lines;
  for (int i = 0; i < 9000; ++i) lines.push_back((i % 3 == 0 ? other : one).InsertLineMarker(nullptr));
  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i]->Owner(), i % 3 == 0 ? &other : &one) << i;
  for (std::size_t i = 1; i < lines.size(); i += 2) delete lines[i];
  std::size_t left = 0;
  for (const XELImportLine* line = one.firstLine; line != nullptr; line = line->next, ++left)
    ASSERT_EQ(line->Owner(), &one);
  for (const XELImportLine* line = other.firstLine; line != nullptr; line = line->next, ++left)
    ASSERT_EQ(line->Owner(), &other);
  EXPECT_EQ(left, lines.size() / 2);
  EXPECT_EQ(one.linePool.LiveBlocks() + other.linePool.LiveBlocks(), static_cast<std::int64_t>(left));
  one.Clear();
  EXPECT_EQ(one.linePool.LiveBlocks(), 0);
  EXPECT_EQ(one.firstLine, nullptr);
  EXPECT_EQ(other.lastLine->Owner(), &other);
}

// Tokens name each other by chunk number and place: the lists of two
// engines whose tokens lie in many chunks walk the same both ways, also
// after one engine gave its chunks back and took them again (the numbers
// given back are reused) and after tokens in the middle were deleted.
TEST(Pool, TokenLinksHoldAcrossChunksAndEngines) {
  XELImport one;
  XELImport other;
  const auto walk = [](XELImport& engine) {
    std::vector<std::uint32_t> values;
    XELImportItem* before = nullptr;
    for (XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
      EXPECT_EQ(item->prev, before);
      EXPECT_EQ(item->Owner(), &engine);
      values.push_back(item->value);
      before = item;
    }
    EXPECT_EQ(engine.lastItem, before);
    return values;
  };
  std::vector<std::uint32_t> expectOther;
  for (std::uint32_t round = 0; round < 2; ++round) {
    for (std::uint32_t i = 0; i < 30000; ++i) {
      one.AppendItem(kXELItemSpace)->value = i;
      if (round == 0) {
        other.AppendItem(kXELItemSpace)->value = i;
        expectOther.push_back(i);
      }
    }
    if (round == 0) one.Clear();
  }
  // Every third token of the other engine goes, and one goes in front of
  // each tenth that is left.
  std::vector<std::uint32_t> expect;
  XELImportItem* item = other.firstItem;
  for (std::uint32_t i = 0; item != nullptr; ++i) {
    XELImportItem* next = item->next;
    if (i % 3 == 0) {
      delete item;
    } else {
      if (i % 10 == 1) {
        other.InsertItemBefore(item, kXELItemWord)->value = 100000 + i;
        expect.push_back(100000 + i);
      }
      expect.push_back(expectOther[i]);
    }
    item = next;
  }
  std::vector<std::uint32_t> expectOne(30000);
  for (std::uint32_t i = 0; i < 30000; ++i) expectOne[i] = i;
  EXPECT_EQ(walk(one), expectOne);
  EXPECT_EQ(walk(other), expect);
}

// A token's text lies in its engine's text blocks: it reads as a string,
// a token of the same engine shares its room, a new value takes new room
// and leaves the old text of any token that shared it as it was, texts of
// any length come back whole (count in one unit or in two, in the block
// being filled or in one of their own), and the blocks go back when the
// engine's tokens are gone.
TEST(TokenText, ReadsAsAStringAndChangesTakeNewRoom) {
  XELImport engine;
  XELImportItem* a = engine.AppendItem(kXELItemWord);
  XELImportItem* b = engine.AppendItem(kXELItemWord);
  a->text = XELWideString(u"word");
  EXPECT_EQ(a->text.View(), u"word");
  EXPECT_EQ(a->text.Length(), 4);
  EXPECT_EQ(a->text[1], u'o');
  EXPECT_TRUE(a->text == XELWideString(u"word"));
  EXPECT_EQ(a->text.Wide().View(), u"word");
  b->text = a->text;
  EXPECT_EQ(b->text.Ref(), a->text.Ref());
  a->text = std::u16string_view(u"other");
  EXPECT_EQ(a->text.View(), u"other");
  EXPECT_EQ(b->text.View(), u"word");
  a->text = XELWideString();
  EXPECT_TRUE(a->text.IsEmpty());
  EXPECT_EQ(a->text.Ref(), 0u);
  constexpr std::size_t block = XELImportTextArena::kBlockUnits;
  for (const std::size_t n : {std::size_t{1}, std::size_t{0x7FFF}, std::size_t{0x8000}, std::size_t{0x12345},
                              block / 4 + 1, block - 1, block + 5}) {
    std::u16string text(n, u'x');
    text.back() = u'y';
    a->text = text;
    ASSERT_EQ(a->text.View(), text) << n;
  }
  EXPECT_EQ(b->text.View(), u"word");

  // A token of another engine gets a copy in that engine's blocks.
  XELImport other;
  XELImportItem* c = other.AppendItem(kXELItemWord);
  c->text = b->text;
  EXPECT_NE(c->text.Ref(), b->text.Ref());
  EXPECT_EQ(c->text.View(), u"word");
  other.Clear();
  EXPECT_EQ(other.texts.Blocks(), 0u);
  EXPECT_GT(engine.texts.Blocks(), 1u);
  engine.Clear();
  EXPECT_EQ(engine.texts.Blocks(), 0u);
  EXPECT_EQ(engine.texts.Bytes(), 0u);

  // Block numbers given back are taken again: texts made after that read
  // right, beside texts of an engine that kept its blocks.
  XELImport kept;
  XELImportItem* keep = kept.AppendItem(kXELItemWord);
  keep->text = std::u16string_view(u"kept");
  std::vector<XELImportItem*> words;
  for (int i = 0; i < 3000; ++i) {
    words.push_back(engine.AppendItem(kXELItemWord));
    words.back()->text = std::u16string(200, static_cast<char16_t>(u'a' + i % 26));
  }
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(words[i]->text.View(), std::u16string(200, u'a' + i % 26)) << i;
  EXPECT_EQ(keep->text.View(), u"kept");
}

// A trial's texts go back with its tokens: the room used since the mark,
// blocks of their own included, is given back, and texts placed before it
// and after the roll-back read right. A mark from before a release is
// ignored.
TEST(TokenText, RollingBackGivesBackATrialsRoom) {
  XELImport engine;
  XELImportItem* before = engine.AppendItem(kXELItemWord);
  before->text = std::u16string_view(u"before");
  const XELImportTextArena::Mark mark = engine.texts.Here();
  const std::size_t bytes = engine.texts.Bytes();
  for (int i = 0; i < 5000; ++i) engine.AppendItem(kXELItemWord)->text = std::u16string(150, u'x');
  engine.AppendItem(kXELItemWord)->text = std::u16string(XELImportTextArena::kBlockUnits - 10, u'y');
  EXPECT_GT(engine.texts.Blocks(), 2u);
  while (engine.lastItem != before) delete engine.lastItem;
  engine.texts.RollBack(mark);
  EXPECT_EQ(engine.texts.Bytes(), bytes);
  EXPECT_EQ(engine.texts.Blocks(), 1u);
  XELImportItem* after = engine.AppendItem(kXELItemWord);
  after->text = std::u16string_view(u"after");
  EXPECT_EQ(before->text.View(), u"before");
  EXPECT_EQ(after->text.View(), u"after");
  EXPECT_EQ(after->text.Ref(), mark.fillNumber << XELImportTextArena::kPlaceBits | mark.fillUsed);
  engine.Clear();
  engine.texts.RollBack(mark);
  EXPECT_EQ(engine.texts.Blocks(), 0u);
}

// Blocks given back stay mapped for the next arena of the process: one
// taken again serves as a fresh one would. The same texts placed again
// read the same, and a word the table knew from before the release is not
// taken from the stale copy still in the block (the next text would
// overwrite it).
TEST(TokenText, ABlockTakenAgainServesAsAFreshOne) {
  XELImportTextArena arena;
  std::vector<std::u16string> texts;
  for (int i = 0; i < 40000; ++i) {
    std::u16string word;
    for (int n = i % 7000; n > 0 || word.empty(); n /= 26) word += static_cast<char16_t>(u'a' + n % 26);
    texts.push_back(i % 9 == 0 ? std::u16string(100 + i % 50, word[0]) : word);
  }
  const auto place = [&] {
    std::vector<std::uint32_t> refs;
    for (const std::u16string& text : texts) refs.push_back(arena.PutWord(text));
    return refs;
  };
  const std::vector<std::uint32_t> fresh = place();
  const std::size_t freshBytes = arena.Bytes();
  EXPECT_GT(arena.Blocks(), 1u);
  arena.Release();
  const std::vector<std::uint32_t> again = place();
  EXPECT_EQ(arena.Bytes(), freshBytes);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(XELImportTextArena::At(again[i]), texts[i]) << i;
    // The same room in the same order: the same references as before.
    ASSERT_EQ(again[i] & XELImportTextArena::kPlaceMask, fresh[i] & XELImportTextArena::kPlaceMask) << i;
  }
  arena.Release();

  const std::uint32_t the = arena.PutWord(u"the");
  arena.Release();
  const std::uint32_t word = arena.PutWord(u"the");
  const std::uint32_t next = arena.Put(u"dog");
  EXPECT_EQ(word & XELImportTextArena::kPlaceMask, the & XELImportTextArena::kPlaceMask);
  EXPECT_EQ(XELImportTextArena::At(word), u"the");
  EXPECT_EQ(XELImportTextArena::At(next), u"dog");
}

// The tokenizer's words that repeat share one copy: a text's thousands of
// "the" take the room of one. Words of any spelling read back as placed,
// also when many of them meet in the table; long words are not looked up;
// after a roll-back a word seen in the trial takes new room rather than the
// trial's (given back) copy.
TEST(TokenText, RepeatedWordsShareOneCopy) {
  XELImport engine;
  XELImportTextArena& arena = engine.texts;
  const std::uint32_t the = arena.PutWord(u"the");
  const std::size_t bytes = arena.Bytes();
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(arena.PutWord(u"the"), the);
  EXPECT_EQ(arena.Bytes(), bytes);
  EXPECT_NE(arena.PutWord(u"The"), the);
  EXPECT_NE(arena.PutWord(u"th"), the);

  // Distinct words, more than the table has slots: each reads back as it was.
  std::vector<std::pair<std::u16string, std::uint32_t>> placed;
  for (int i = 0; i < 100000; ++i) {
    std::u16string word;
    for (int n = i; n > 0 || word.empty(); n /= 26) word += static_cast<char16_t>(u'a' + n % 26);
    placed.emplace_back(word, arena.PutWord(word));
  }
  for (const auto& [word, ref] : placed) ASSERT_EQ(XELImportTextArena::At(ref), word);
  EXPECT_EQ(XELImportTextArena::At(the), u"the");
  const std::u16string longWord(33, u'w');
  const std::uint32_t once = arena.PutWord(longWord);
  EXPECT_NE(arena.PutWord(longWord), once);
  EXPECT_EQ(XELImportTextArena::At(once), longWord);

  const XELImportTextArena::Mark mark = arena.Here();
  const std::uint32_t trial = arena.PutWord(u"trial");
  EXPECT_EQ(arena.PutWord(u"trial"), trial);
  arena.RollBack(mark);
  arena.PutWord(u"filler");
  const std::uint32_t again = arena.PutWord(u"trial");
  EXPECT_NE(again, trial);
  EXPECT_EQ(XELImportTextArena::At(again), u"trial");
  EXPECT_EQ(XELImportTextArena::At(the), u"the");

  // The tokenizer's words come through it, on every block of a long text
  // too; a copy into another engine still takes its own room.
  XELImport text;
  std::string bytes8;
  while (bytes8.size() < 3u << 20) bytes8 += "the cat sat on the mat\nthe end\n";
  text.AppendBytes(bytes8.data(), static_cast<std::int32_t>(bytes8.size()));
  text.tokenizeWorkers = 4;
  text.TokenizeStream(text.detector.FindCodepage(1252), 0);
  std::size_t words = 0;
  for (const XELImportItem* item = text.firstItem; item != nullptr; item = item->next)
    words += item->kind == kXELItemWord;
  EXPECT_GT(words, 700000u);
  EXPECT_LE(text.texts.Bytes(), 4u * 2 * XELImportTextArena::kBlockUnits);
  XELImportItem* copy = engine.AppendItem(kXELItemWord);
  copy->text = text.firstItem->text;
  EXPECT_EQ(copy->text.View(), u"the");
  text.Clear();
  EXPECT_EQ(copy->text.View(), u"the");
}

// The kind shares its word with the value: a value keeps 27 bits, and a
// colour token's "none" (all bits set) reads back as it was given.
TEST(TokenText, ValueAndKindShareAWord) {
  XELImport engine;
  XELImportItem* colour = engine.AppendItem(kXELItemColour);
  // As the tokenizer copies it from the RTF reader's control item.
  const std::uint32_t none = engine.AppendControlItem(kXELItemColour, 0xFFFFFFFFu)->value;
  colour->value = none;
  EXPECT_EQ(colour->kind, kXELItemColour);
  EXPECT_EQ(colour->Colour(), 0xFFFFFFFFu);
  colour->value = 0x00FF8040u;
  EXPECT_EQ(colour->Colour(), 0x00FF8040u);
  XELImportItem* word = engine.AppendItem(kXELItemWord);
  word->SetSpacesAfter(XELImportItem::kMaxValue);
  EXPECT_EQ(word->SpacesAfter(), XELImportItem::kMaxValue);
  EXPECT_EQ(word->kind, kXELItemWord);
  word->kind = kXELItemEndOfPart;
  EXPECT_EQ(word->value, XELImportItem::kMaxValue);
}

}  // namespace
