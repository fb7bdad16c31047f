/*
 * Checks the string class, which keeps its count in front of the text, and the block that packs
 * many texts together. The table tests compare a result with the expected text and then run
 * ExpectWellFormed on it; ownership is tested by installing AllocRecorder as the process allocator
 * and looking at which blocks are live. A recorder is made before the strings, and its map is
 * checked after their scope has ended, since a string still alive would look like a leak. The last
 * tests cover XELTextBlock, whose placed texts belong to the block and not to their strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "XELMem.h"
#include "XELShortStrings.h"
#include "XELWideString.h"
#include "platform/win/win_codepage.h"

namespace {

using S = XELWideString;

// The view carries its length, so a NUL inside it stays in the string; the tests of the cutting
// rules depend on that.
S W(std::u16string_view text) {
  return S(text);
}

// Reads the count from the four bytes before the text, through memcpy because that memory is
// reached by a pointer to another type. The string must not be empty, as its Data() is then null.
std::int32_t CountWord(const S& s) {
  std::int32_t count;
  std::memcpy(&count, reinterpret_cast<const char*>(s.Data()) - 4, 4);
  return count;
}

// Checks the invariants every operation keeps: null when empty, the count
// in front, a NUL after the text.
void ExpectWellFormed(const S& s) {
  if (s.Data() == nullptr) {
    EXPECT_EQ(s.Length(), 0);
    return;
  }
  EXPECT_GE(s.Length(), 1) << "a result without units must be null";
  EXPECT_EQ(CountWord(s), s.Length());
  EXPECT_EQ(s.Data()[s.Length()], 0);
}

// Records every block of the process allocator, so that tests can see sizes
// and that nothing leaks or is freed twice.
struct AllocRecorder {
  // Static because Alloc and Free have no object to work on, so two recorders alive at once would
  // share one map.
  static inline std::map<void*, std::size_t> live;
  static inline std::size_t lastSize = 0;
  static void* Alloc(std::size_t size) {
    void* p = std::malloc(size);
    live[p] = lastSize = size;
    return p;
  }
  static void Free(void* p) {
    // erase returns 0 for an address that is not live, which catches both a second free and a
    // block from before the hook was set.
    EXPECT_EQ(live.erase(p), 1u) << "freed a block not allocated or freed twice";
    std::free(p);
  }
  XELAllocHook previous;
  // Clearing first drops what an earlier test left; the hook in force is then kept for the
  // destructor. Strings made under the recorder have to die before it, or their blocks would go to
  // the earlier free function.
  AllocRecorder() {
    live.clear();
    previous = XELSetAllocHook({&Alloc, &Free});
  }
  ~AllocRecorder() { XELSetAllocHook(previous); }
};

}  // namespace

TEST(XELWideString, BlockLayoutThroughProcessAllocator) {
  AllocRecorder recorder;
  {
    S s = W(u"abcd");
    // Four units of 2 bytes, the 4-byte count and the 2-byte NUL: 14 bytes.
    EXPECT_EQ(AllocRecorder::lastSize, 2u * 4 + 6);
    EXPECT_EQ(AllocRecorder::live.size(), 1u);
    EXPECT_EQ(AllocRecorder::live.count(reinterpret_cast<char*>(s.Data()) - 4), 1u);
    ExpectWellFormed(s);
    S copy = s;
    EXPECT_NE(copy.Data(), s.Data()) << "copies own their block";
    EXPECT_EQ(AllocRecorder::live.size(), 2u);
  }
  EXPECT_TRUE(AllocRecorder::live.empty());
}

TEST(XELWideString, AssignmentOwnsAndSelfAssignmentKeepsBlock) {
  AllocRecorder recorder;
  {
    S a = W(u"hello");
    const char16_t* block = a.Data();
    S& alias = a;
    // Freeing the old block before copying would lose the text here, as source and target are the
    // same string.
    a = alias;
    EXPECT_EQ(a.Data(), block);
    EXPECT_EQ(a.View(), u"hello");

    S b = W(u"xy");
    b = a;
    EXPECT_EQ(b.View(), u"hello");
    EXPECT_NE(b.Data(), a.Data());
    b = S();
    EXPECT_EQ(b.Data(), nullptr);

    S moved = std::move(a);
    EXPECT_EQ(moved.Data(), block);
    EXPECT_EQ(a.Data(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is null by contract
    // The copy made by assignment does not cut at an embedded NUL.
    S nul = W(std::u16string_view(u"a\0b", 3));
    b = nul;
    EXPECT_EQ(b.Length(), 3);
  }
  EXPECT_TRUE(AllocRecorder::live.empty());
}

TEST(XELWideString, FromWCharsAndWideString) {
  EXPECT_EQ(S::FromWChars(nullptr).Data(), nullptr);
  EXPECT_EQ(S::FromWChars(u"").Data(), nullptr);
  EXPECT_EQ(S::FromWChars(u"abc").View(), u"abc");
  // The fourth unit is NUL: the text ends there, and a NUL follows it.
  S cut = S::FromWideString(std::u16string(u"abc\0ef", 6));
  EXPECT_EQ(cut.Length(), 3);
  EXPECT_EQ(cut.Data()[3], 0);
  EXPECT_EQ(S::FromWideString(std::u16string(u"\0x", 2)).Data(), nullptr);
  EXPECT_EQ(S::ToWideString(S()), u"");
  EXPECT_EQ(S::ToWideString(W(u"z\u00e9")), u"z\u00e9");
}

TEST(XELWideString, CopyTable) {
  // A negative start becomes 0 with the count kept, so -2, 3 gives "abc" and not "a". With 1,
  // 0x7FFFFFFF the sum of start and count overflows 32 bits, so the end must not be found by
  // adding them in that width.
  struct Case {
    std::int32_t start, count;
    std::u16string_view out;
  } cases[] = {
      {-2, 3, u"abc"},   {4, 10, u"ef"}, {6, 1, u""},   {0, 0, u""},   {2, -1, u""},
      {0, 6, u"abcdef"}, {5, 1, u"f"},   {3, 2, u"de"}, {100, 5, u""}, {1, 0x7FFFFFFF, u"bcdef"},
  };
  S source = W(u"abcdef");
  for (const auto& c : cases) {
    S r = S::Copy(source, c.start, c.count);
    EXPECT_EQ(r.View(), c.out) << c.start << "," << c.count;
    ExpectWellFormed(r);
  }
  EXPECT_EQ(S::Copy(W(std::u16string_view(u"ab\0cd", 5)), 0, 5).View(), u"ab") << "cut at NUL";
  EXPECT_EQ(S::Copy(S(), 0, 3).Data(), nullptr);
}

TEST(XELWideString, DeleteTable) {
  // As in Copy, a negative start becomes 0 and keeps its count: -3, 4 removes "abcd". A start at
  // or past the end removes nothing.
  struct Case {
    std::int32_t start, count;
    std::u16string_view out;
  } cases[] = {
      {2, 2, u"abef"}, {0, 6, u""},       {4, 9, u"abcd"},  {6, 1, u"abcdef"}, {0, 2, u"cdef"},
      {-3, 4, u"ef"},  {9, 0, u"abcdef"}, {5, 1, u"abcde"}, {1, 0, u"abcdef"},
  };
  S source = W(u"abcdef");
  for (const auto& c : cases) {
    S r = S::Delete(source, c.start, c.count);
    EXPECT_EQ(r.View(), c.out) << c.start << "," << c.count;
    ExpectWellFormed(r);
  }
  EXPECT_EQ(source.View(), u"abcdef") << "the source stays unchanged";
  S nul = W(std::u16string_view(u"ab\0cd", 5));
  // Three paths for "ab", NUL, "cd": removing the "b" joins two pieces and keeps 4 units with the
  // NUL among them; a range that reaches the end leaves just the front; a start past the end
  // copies the whole text. The last two stop at the NUL.
  EXPECT_EQ(S::Delete(nul, 1, 1).Length(), 4) << "the two-piece path does not cut";
  EXPECT_EQ(S::Delete(nul, 4, 3).View(), u"ab") << "the tail path cuts at NUL";
  EXPECT_EQ(S::Delete(nul, 7, 1).View(), u"ab") << "the whole-copy path cuts at NUL";
}

TEST(XELWideString, InsertAndReplaceTable) {
  S abc = W(u"abc");
  S xy = W(u"xy");
  struct InsertCase {
    std::int32_t position;
    std::u16string_view out;
  } inserts[] = {{1, u"axybc"}, {3, u"abcxy"}, {99, u"abcxy"}, {0, u"xyabc"}, {-5, u"xyabc"}};
  for (const auto& c : inserts) {
    S r = S::Insert(abc, c.position, xy);
    EXPECT_EQ(r.View(), c.out) << c.position;
    ExpectWellFormed(r);
  }
  EXPECT_EQ(S::Insert(S(), 0, S()).Data(), nullptr);
  EXPECT_EQ(S::Insert(abc, 1, S()).View(), u"abc");
  EXPECT_EQ(S::Insert(W(std::u16string_view(u"a\0", 2)), 1, xy).Length(), 4) << "insert does not cut";

  S abcdef = W(u"abcdef");
  // Replace has the same limits: 5, 3 can remove just the "f", 6, 1 removes nothing and appends,
  // and an empty replacement makes it a plain delete.
  struct ReplaceCase {
    std::int32_t start, count;
    std::u16string_view by, out;
  } replaces[] = {
      {1, 2, u"XY", u"aXYdef"}, {5, 3, u"Z", u"abcdeZ"}, {0, 6, u"", u""},     {0, 0, u"Q", u"Qabcdef"},
      {6, 1, u"Z", u"abcdefZ"}, {-1, 1, u"", u"bcdef"},  {2, 2, u"", u"abef"}, {9, 9, u"", u"abcdef"},
  };
  for (const auto& c : replaces) {
    S r = S::Replace(abcdef, c.start, c.count, W(c.by));
    EXPECT_EQ(r.View(), c.out) << c.start << "," << c.count;
    ExpectWellFormed(r);
  }
}

TEST(XELWideString, TrimTable) {
  // In the case with NULs, the two leading and two trailing blanks go first, which leaves "x",
  // NUL, "y"; the cut at the NUL then leaves "x". Cutting first would give nothing, as that text
  // begins with a NUL.
  struct Case {
    std::u16string_view in, out;
  } cases[] = {
      {u" \t\r\n ", u""},
      {u" a b ", u"a b"},
      {u"abc", u"abc"},
      {u"", u""},
      {std::u16string_view(u"\0 x\0y \x1f", 7), u"x"},  // NUL counts as blank, then cut at NUL
      {u"\u00a0x\u00a0", u"\u00a0x\u00a0"},             // only units up to 32 are blanks
  };
  for (const auto& c : cases) {
    S r = S::Trim(W(c.in));
    EXPECT_EQ(r.View(), c.out);
    ExpectWellFormed(r);
  }
}

TEST(XELWideString, SetLengthAndAdjustLength) {
  AllocRecorder recorder;
  {
    S s = W(u"abc");
    const char16_t* block = s.Data();
    S::SetLength(s, 2);
    EXPECT_EQ(s.Data(), block) << "shrinking keeps the block";
    EXPECT_EQ(s.View(), u"ab");
    EXPECT_EQ(s.Data()[2], 0);
    // Growing keeps the old units; what the new ones hold is not checked, so a caller has to fill
    // them.
    S::SetLength(s, 5);
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(s.View().substr(0, 2), u"ab");
    EXPECT_EQ(s.Data()[5], 0);
    S::SetLength(s, 0);
    EXPECT_EQ(s.Data(), nullptr);
    S::SetLength(s, 3);
    ExpectWellFormed(s);

    S t = W(u"abcd");
    block = t.Data();
    S::AdjustLength(t, -1);
    EXPECT_EQ(t.Data(), block);
    EXPECT_EQ(t.View(), u"abc");
    S::AdjustLength(t, 2);
    EXPECT_EQ(t.View().substr(0, 3), u"abc");
    EXPECT_EQ(t.Length(), 5);
    // A change that would go below zero, here 5 - 9, empties the string instead of giving a
    // negative length.
    S::AdjustLength(t, -9);
    EXPECT_EQ(t.Data(), nullptr);
    S::AdjustLength(t, 0);
    EXPECT_EQ(t.Data(), nullptr);
  }
  EXPECT_TRUE(AllocRecorder::live.empty());
}

TEST(XELWideString, LengthBounded) {
  EXPECT_EQ(S::LengthBounded(u"abc", 10), 3);
  EXPECT_EQ(S::LengthBounded(u"abc", 2), 2);
  EXPECT_EQ(S::LengthBounded(u"", 5), 0);
  EXPECT_EQ(S::LengthBounded(nullptr, 5), 0);
  // Cutting scans four units at a time: a NUL at every offset of every
  // length, and high units that must not pass for NUL.
  for (int length = 1; length <= 11; ++length)
    for (int nul = 0; nul <= length; ++nul) {
      // Lengths up to 11 cover two whole groups of four and a rest of one to three units. When nul
      // equals length no NUL is written, and the full length must come back.
      std::u16string text(static_cast<std::size_t>(length), char16_t(0x8001));
      if (nul < length) text[static_cast<std::size_t>(nul)] = 0;
      EXPECT_EQ(S::FromWideString(text).Length(), nul) << length << " " << nul;
    }
}

// Keeps the process-wide ANSI code page around each test. TearDown also runs after a failed
// ASSERT, so a changed page does not reach later tests.
class XELWideStringAnsi : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = win::GetACP(); }
  void TearDown() override { win::SetACP(saved_); }
  std::uint32_t saved_ = 0;
};

TEST_F(XELWideStringAnsi, ConversionsUseTheAnsiSetting) {
  // The same two bytes are read under two pages, which shows that the setting is looked up at
  // conversion time and not kept from the first call.
  const char bytes[] = "\xC0\xE9";
  win::SetACP(1252);
  EXPECT_EQ(S::FromAnsiChars(bytes).View(), u"\u00c0\u00e9");
  win::SetACP(1251);
  EXPECT_EQ(S::FromAnsiChars(bytes).View(), u"\u0410\u0439");
  EXPECT_EQ(S::ToAnsiString(W(u"\u0410\u0439")), "\xC0\xE9");
  EXPECT_EQ(S::ToAnsiString(W(u"\u00c0")), "?") << "unmappable characters become '?'";

  EXPECT_EQ(S::FromAnsiChars(nullptr).Data(), nullptr);
  EXPECT_EQ(S::FromAnsiString("").Data(), nullptr);
  EXPECT_EQ(S::FromAnsiBuffer("x", 0).Data(), nullptr);
  EXPECT_EQ(S::ToAnsiString(S()), "");
  // Buffer and string conversions cut at NUL; the character form stops at it.
  EXPECT_EQ(S::FromAnsiString(std::string("ab\0cd", 5)).View(), u"ab");
  EXPECT_EQ(S::FromAnsiBuffer("ab\0cd", 5).View(), u"ab");
  EXPECT_EQ(S::FromAnsiBufferTwin("ab\0cd", 5).View(), u"ab");

  S target = W(u"old");
  S::AssignAnsiString(target, "new");
  EXPECT_EQ(target.View(), u"new");
  S::AssignAnsiString(target, "");
  EXPECT_EQ(target.Data(), nullptr);
}

TEST_F(XELWideStringAnsi, ToAnsiStringIsSizedByTheRealLength) {
  // A multi-byte ANSI code page needs more bytes than units: nothing may be
  // cut off.
  win::SetACP(win::CP_UTF8);
  // Seven units, with the last character as a surrogate pair, become 13 bytes: 3 + 3 + 3 + 4. A
  // buffer sized by the unit count would lose the end.
  S text = W(u"\u65e5\u672c x \U0001F600");
  std::string ansi = S::ToAnsiString(text);
  EXPECT_EQ(ansi, "\xE6\x97\xA5\xE6\x9C\xAC x \xF0\x9F\x98\x80");
  EXPECT_EQ(S::FromAnsiString(ansi), text);
}

TEST(XELWideString, FromCodePage) {
  // The page is an argument, so these calls do not depend on the ANSI setting and need no fixture.
  // The count is in bytes: 3 bytes of UTF-8 give 2 units below.
  EXPECT_EQ(S::FromCodePage("\x80\xAE", 2, 866).View(), u"\u0410\u043e");
  EXPECT_EQ(S::FromCodePage("\x80\xAE", 2, 437).View(), u"\u00c7\u00ab");
  EXPECT_EQ(S::FromCodePage("\xC3\xA9!", 3, 65001).View(), u"\u00e9!");
  EXPECT_EQ(S::FromCodePage("a\0b", 3, 1252).View(), u"a");
  EXPECT_EQ(S::FromCodePage("\0b", 2, 1252).Data(), nullptr);
  EXPECT_EQ(S::FromCodePage("abc", 3, 12345).Data(), nullptr) << "an unknown code page gives nothing";
  EXPECT_EQ(S::FromCodePage("abc", -1, 1252).Data(), nullptr);
}

TEST(XELTextBlock, PacksStoredBytesAndOwnTextsIntoOneBlock) {
  AllocRecorder recorder;
  // The texts' block comes from the text blocks' chunks (from the heap
  // under the address sanitizer): blocks in use, wherever they come from.
  const std::int64_t blocksBefore = XELTextBlockLiveBlocks();
  auto blocks = [&] {
    return static_cast<std::int64_t>(AllocRecorder::live.size()) + XELTextBlockLiveBlocks() - blocksBefore;
  };
  {
    XELTextBlock block;  // before the strings placed in it, so that it outlives them
    S name, odd, withNul, empty, mine = W(u"own text"), gone = W(u"stale");
    const char16_t* mineBlock = mine.Data();
    // Stored texts are little-endian UTF-16; an odd last byte is a unit.
    const std::uint8_t nameBytes[] = {'T', 0, 0x16, 0x04, 'x', 0};  // "TЖx"
    const std::uint8_t oddBytes[] = {'a', 0, 'b'};
    const std::uint8_t nulBytes[] = {'a', 0, 0, 0, 'b', 0};
    const XELTextBlock::Source sources[] = {{&name, nameBytes, sizeof nameBytes},
                                            {&odd, oddBytes, sizeof oddBytes},
                                            {&withNul, nulBytes, sizeof nulBytes},
                                            {&empty, nullptr, 0},
                                            XELTextBlock::Own(mine),
                                            {&gone, nullptr, 0}};
    // Pack has to copy the text of mine before it frees mine's block, as the source points into
    // it. The stale text of gone is freed too, which the count of one block below confirms.
    block.Pack(sources);
    EXPECT_EQ(name.View(), u"T\u0416x");
    EXPECT_EQ(odd.View(), u"ab");
    EXPECT_EQ(withNul.View(), std::u16string_view(u"a\0b", 3)) << "NULs inside are kept, as the stored form has them";
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(gone.Data(), nullptr) << "an empty source empties its target";
    EXPECT_EQ(mine.View(), u"own text");
    EXPECT_EQ(AllocRecorder::live.count(const_cast<char16_t*>(mineBlock) - 2), 0u) << "the own block was freed";
    EXPECT_EQ(blocks(), 1) << "one block holds every text";
    for (const S* s : {&name, &odd, &withNul, &mine}) {
      EXPECT_TRUE(block.Holds(*s));
      EXPECT_EQ(s->Data()[s->Length()], 0);
      // The text starts four bytes after its count, so both are aligned alike. "ab" takes 4 + 4 +
      // 2 = 10 bytes, so the next count has to be moved on by 2.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s->Data()) % 4, 0u) << "each count stays aligned";
    }

    // Packing again (new texts for some) frees the old block.
    const std::uint8_t newName[] = {'N', 0};
    // The sources made by Own point into the block that is being replaced, so it has to stay until
    // their texts are copied.
    const XELTextBlock::Source again[] = {{&name, newName, sizeof newName}, XELTextBlock::Own(odd),
                                          XELTextBlock::Own(withNul),       {&empty, nullptr, 0},
                                          XELTextBlock::Own(mine),          {&gone, nullptr, 0}};
    block.Pack(again);
    EXPECT_EQ(name.View(), u"N");
    EXPECT_EQ(odd.View(), u"ab");
    EXPECT_EQ(mine.View(), u"own text");
    EXPECT_EQ(blocks(), 1) << "the old block went back";
  }
  EXPECT_EQ(blocks(), 0) << "placed texts are never freed by their strings";
}

TEST(XELTextBlock, SharedRunsAreOneCountedCopyOfEqualTexts) {
  const std::int64_t runsBefore = XELTextBlockSharedRuns();
  auto runs = [&] { return XELTextBlockSharedRuns() - runsBefore; };
  auto pack = [](XELTextBlock& block, S& a, S& b, S& own, std::u16string_view x, std::u16string_view y) {
    const XELTextBlock::Source sources[] = {{&a, x.data(), 2 * static_cast<std::uint32_t>(x.size())},
                                            {&b, y.data(), 2 * static_cast<std::uint32_t>(y.size())},
                                            {&own, u"own", 6}};
    // The 2 makes one run of the first two sources; the third lies outside it and is stored per
    // block.
    static constexpr std::uint8_t kRun[] = {2};
    block.Pack(sources, kRun);
  };
  {
    XELTextBlock first, second, other;
    S a1, b1, own1, a2, b2, own2, a3, b3, own3;
    pack(first, a1, b1, own1, u"Author", u"AUTHOR");
    pack(second, a2, b2, own2, u"Author", u"AUTHOR");
    pack(other, a3, b3, own3, u"Author", u"AUTHOR ");
    EXPECT_EQ(runs(), 2) << "equal runs are one, a run differing in one text is another";
    EXPECT_EQ(a1.Data(), a2.Data());
    EXPECT_EQ(b1.Data(), b2.Data());
    EXPECT_NE(a1.Data(), a3.Data());
    EXPECT_NE(own1.Data(), own2.Data()) << "texts outside the runs stay each block's own";
    EXPECT_EQ(b3.View(), u"AUTHOR ");
    for (const S* s : {&a1, &b1, &own1}) EXPECT_TRUE(first.Holds(*s));
    EXPECT_FALSE(first.Holds(a3));

    // An edit of one owner's text leaves the others' alone.
    S::SetLength(a1, 2);
    // By now a1 has a block of its own: writing the NUL into the shared run would have cut a2 as
    // well.
    EXPECT_EQ(a1.View(), u"Au");
    EXPECT_EQ(a2.View(), u"Author");

    // Repacking from the texts the block holds keeps the run, and a run of
    // empty texts needs none.
    const XELTextBlock::Source again[] = {XELTextBlock::Own(a2), XELTextBlock::Own(b2), XELTextBlock::Own(own2)};
    static constexpr std::uint8_t kRun[] = {2};
    second.Pack(again, kRun);
    // a1 left the run above, but the first block still holds it, as the count is kept for blocks
    // and not for strings.
    EXPECT_EQ(b2.Data(), b1.Data()) << "the same run, found again";
    EXPECT_EQ(runs(), 2);
    const XELTextBlock::Source empty[] = {{&a3, nullptr, 0}, {&b3, nullptr, 0}, XELTextBlock::Own(own3)};
    other.Pack(empty, kRun);
    EXPECT_EQ(a3.Data(), nullptr);
    EXPECT_EQ(own3.View(), u"own");
    EXPECT_EQ(runs(), 1) << "the other run went with its last block";
  }
  EXPECT_EQ(runs(), 0);
}

TEST(XELTextBlock, CopiesMovesAndEditsOfPlacedTextsOutliveTheBlock) {
  AllocRecorder recorder;
  const std::int64_t blocksBefore = XELTextBlockLiveBlocks();
  auto blocks = [&] {
    return static_cast<std::int64_t>(AllocRecorder::live.size()) + XELTextBlockLiveBlocks() - blocksBefore;
  };
  {
    // Declared outside the inner scope so that they can be read after the block is gone, when a
    // string still pointing into it would show.
    S moved, assigned, copied, edited = W(u"abcdef"), grown = W(u"xy"), replaced = W(u"old");
    {
      S field = W(u"field text");
      XELTextBlock block;
      const XELTextBlock::Source sources[] = {XELTextBlock::Own(field), XELTextBlock::Own(edited),
                                              XELTextBlock::Own(grown), XELTextBlock::Own(replaced)};
      block.Pack(sources);
      // The block keeps ownership of placed texts, so a move cannot hand one over. That is why
      // field is still readable and can be the source twice more.
      moved = S(std::move(field));
      EXPECT_FALSE(block.Holds(moved)) << "a move out of a placed text copies it";
      EXPECT_TRUE(block.Holds(field)) << "and leaves the placed text as it was";  // NOLINT(bugprone-use-after-move)
      assigned = std::move(field);                                                // NOLINT(bugprone-use-after-move)
      copied = field;                                                             // NOLINT(bugprone-use-after-move)
      EXPECT_FALSE(block.Holds(assigned));
      EXPECT_FALSE(block.Holds(copied));

      S::SetLength(edited, 3);  // shrinking too: a placed text may be shared, it never changes
      EXPECT_FALSE(block.Holds(edited));
      EXPECT_EQ(edited.View(), u"abc");
      S::SetLength(grown, 5);  // growing moves into a block of its own
      EXPECT_FALSE(block.Holds(grown));
      replaced = W(u"new");
      edited = S(std::move(edited));  // NOLINT(bugprone-use-after-move)
      EXPECT_FALSE(block.Holds(edited));
      // Six strings have blocks of their own, namely moved, assigned, copied, edited, grown and
      // replaced, and the text block is the seventh; field still lies in it and adds none.
      EXPECT_EQ(blocks(), 7);
      // The block goes first here; the strings placed in it are moved out
      // or replaced, so their destructors touch nothing of it.
      field.Clear();
    }
    EXPECT_EQ(moved.View(), u"field text");
    EXPECT_EQ(assigned.View(), u"field text");
    EXPECT_EQ(copied.View(), u"field text");
    EXPECT_EQ(edited.View(), u"abc");
    EXPECT_EQ(grown.View().substr(0, 2), u"xy");
    EXPECT_EQ(replaced.View(), u"new");
  }
  EXPECT_EQ(blocks(), 0);
}
