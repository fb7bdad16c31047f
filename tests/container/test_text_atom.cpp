// The text-atom coding: both writers against the byte layout, the reader over
// stored text, malformed input, paragraph ranges and edited paragraphs.
#include <gtest/gtest.h>

#include <functional>

#include "XEL_Files.h"
#include "XEL_Options.h"
#include "XEL_TextAtom.h"
#include "container_test_util.h"

using namespace containertest;

namespace {

// Cycles through 26 letters from first, so a text joined in the wrong order or with a unit missing
// fails the comparison.
std::u16string Units(std::size_t n, char16_t first = u'a') {
  std::u16string s(n, u' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(first + i % 26);
  return s;
}

Bytes Drain(XELStream& s) {
  Bytes out(static_cast<std::size_t>(s.Length()));
  // An empty stream is not read, since data() of an empty vector may be null.
  if (!out.empty()) s.Read(out.data(), 0, static_cast<std::int32_t>(out.size()));
  return out;
}

// The bytes one Put of the in-memory writer produces.
Bytes PatchBytes(std::int32_t kind, std::int32_t value, std::int32_t count, const void* data = nullptr) {
  XELStream s;
  XELTextAtomWritePatch w(&s);
  w.Put(kind, value, count, data);
  return Drain(s);
}

// An inner brace list such as {255, 1} is one Bytes holding those values, while Bytes(7, 0x5A) in
// parentheses is seven bytes of 0x5A.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Puts the low byte of each unit first, whatever the byte order of the host: U+2011 gives 0x11,
// 0x20.
Bytes TextBytes(const std::u16string& s) {
  Bytes out;
  for (char16_t u : s) {
    out.push_back(static_cast<std::uint8_t>(u));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

// Text goes out in runs of up to 127 units behind a length byte, and a further run of the same
// text has 255 in front: 128 units give 127, the first 127 units, 255, 1 and the last unit. One to
// 11 spaces take one byte, 239 plus the count; 251 and a byte n stand for 12 + n. So 300 spaces
// become 251, 255 for the first 267 and 251, 21 for the other 33.
TEST(TextAtomWrite, CodingOfEveryKind) {
  std::u16string t127 = Units(127), t128 = Units(128);
  // The "object too long" case passes this same buffer with a length of 0x8000000, so Put has to
  // refuse it before reading the data.
  Bytes data2048(2048, 0x5A);
  struct Case {
    const char* name;
    std::int32_t kind, value, count;
    const void* data;
    Bytes expected;
  };
  // An object header packs type and length into one number. Up to 7 bytes it is 254 and type * 8 +
  // length, so type 31 with 7 bytes gives 255. Up to 2047 bytes it is 253 and type * 2048 + length
  // in two bytes, low byte first: type 1 with 2047 gives 0x0FFF. Longer data takes 252 and four
  // bytes with the type from bit 27: type 2 with 2048 gives 0x10000800. Type 32 and length
  // 0x8000000 overflow their fields, and style 112 would land on 240, the code of one space; these
  // write nothing.
  const Case cases[] = {
      {"run of 127", kAtomText, 0, 127, t127.data(), Cat({{127}, TextBytes(t127)})},
      {"run of 128", kAtomText, 0, 128, t128.data(),
       Cat({{127}, TextBytes(t128.substr(0, 127)), {255, 1}, TextBytes(t128.substr(127))})},
      {"text 0", kAtomText, 0, 0, t127.data(), {}},
      {"text -1", kAtomText, 0, -1, t127.data(), {}},
      {"spaces 1", kAtomSpaces, 0, 1, nullptr, {240}},
      {"spaces 11", kAtomSpaces, 0, 11, nullptr, {250}},
      {"spaces 12", kAtomSpaces, 0, 12, nullptr, {251, 0}},
      {"spaces 267", kAtomSpaces, 0, 267, nullptr, {251, 255}},
      {"spaces 268", kAtomSpaces, 0, 268, nullptr, {251, 255, 240}},
      {"spaces 300", kAtomSpaces, 0, 300, nullptr, {251, 255, 251, 21}},
      {"spaces 0", kAtomSpaces, 0, 0, nullptr, {}},
      {"paragraph end", kAtomParagraphEnd, 0, 0, nullptr, {0}},
      {"style 0", kAtomStyle, 0, 0, nullptr, {128}},
      {"style 111", kAtomStyle, 111, 0, nullptr, {239}},
      {"style 112", kAtomStyle, 112, 0, nullptr, {}},
      {"style -1", kAtomStyle, -1, 0, nullptr, {}},
      {"object 0 bytes", kAtomObject, 1, 0, nullptr, {254, 8}},
      {"object 7 bytes", kAtomObject, 31, 7, data2048.data(), Cat({{254, 31 * 8 + 7}, Bytes(7, 0x5A)})},
      {"object 8 bytes", kAtomObject, 0, 8, data2048.data(), Cat({{253, 8, 0}, Bytes(8, 0x5A)})},
      {"object 2047 bytes", kAtomObject, 1, 2047, data2048.data(), Cat({{253, 0xFF, 0x0F}, Bytes(2047, 0x5A)})},
      {"object 2048 bytes", kAtomObject, 2, 2048, data2048.data(),
       Cat({{252, 0x00, 0x08, 0x00, 0x10}, Bytes(2048, 0x5A)})},
      {"object type 32", kAtomObject, 32, 1, data2048.data(), {}},
      {"object negative length", kAtomObject, 0, -1, data2048.data(), {}},
      {"object too long", kAtomObject, 0, 0x8000000, data2048.data(), {}},
      {"unknown kind", 6, 0, 1, data2048.data(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PatchBytes(c.kind, c.value, c.count, c.data), c.expected) << c.name;
}

// A "Text" stream of a book written by the container writer.
struct TextBook {
  // Declared before box because members are destroyed in reverse order: box goes first, then the
  // directory its file was created in.
  TempDir dir;
  Box box{false};
  XELContainerOpenedFile* text = nullptr;
  XELTextAtomWrite writer;

  TextBook() {
    box.Create(dir.File("t.qlb"));
    text = box.c.CreateFile(u"Text", u"", 1, nullptr);
    // The writer needs its stream before the first Put.
    writer.stream = text;
  }
  // Stores bytes as given, without the coding, so a test can plant malformed text. It moves
  // writer.position on, which keeps Size() and Stored() right.
  void PutBytes(const Bytes& b) {
    text->Write(b.data(), static_cast<std::int32_t>(b.size()), static_cast<std::int64_t>(writer.position));
    writer.position += b.size();
  }
  std::int64_t Size() const { return static_cast<std::int64_t>(writer.position); }
  Bytes Stored() {
    Bytes out(writer.position);
    // Read takes buffer, size and position here, while the XELStream call in Drain has the size
    // last.
    if (!out.empty()) text->Read(out.data(), static_cast<std::int32_t>(out.size()), 0);
    return out;
  }
};

// One atom as the reader returned it.
struct Atom {
  explicit Atom(std::int32_t k, std::int32_t v = 0, std::u16string t = {}, Bytes d = {})
      : kind(k), value(v), text(std::move(t)), data(std::move(d)) {}
  std::int32_t kind;
  std::int32_t value;  // style, type, or space count
  std::u16string text;
  Bytes data;
  // Filled by ReadAll from lastAtomStart: a stored offset, or a reference position for an atom of
  // an edited paragraph.
  std::int64_t start = 0;
  // Leaves start out, so expected atoms can be written without working out their offsets; tests
  // compare start on its own.
  bool operator==(const Atom& o) const {
    return kind == o.kind && value == o.value && text == o.text && data == o.data;
  }
};
std::ostream& operator<<(std::ostream& os, const Atom& a) {
  return os << "kind " << a.kind << " value " << a.value << " text length " << a.text.size() << " data "
            << a.data.size();
}

// Copies each atom out before the next call to Next, which reuses the reader's fields. The guard
// ends the loop after 100000 atoms should the reader never return kAtomNone.
std::vector<Atom> ReadAll(XELTextAtomRead& r, bool useEdits) {
  std::vector<Atom> out;
  for (int guard = 0; guard < 100000; ++guard) {
    std::int32_t k = r.Next(useEdits);
    if (k == kAtomNone) break;
    Atom a(k);
    if (k == kAtomText) a.text = XELWideString::ToWideString(r.text);
    if (k == kAtomSpaces) a.value = r.countOrLength;
    if (k == kAtomStyle || k == kAtomObject) a.value = r.styleOrType;
    if (k == kAtomObject) a.data = r.objectData;
    a.start = r.lastAtomStart;
    out.push_back(a);
  }
  return out;
}

TEST(TextAtomRead, EveryKindRoundTripsThroughAContainer) {
  TextBook b;
  std::u16string t128 = Units(128), t300 = Units(300, u'A'), shortText = u"x";
  Bytes o7(7, 1), o8(8, 2), o2047(2047, 3), o2048(2048, 4);
  XELStream mirror;
  XELTextAtomWritePatch patch(&mirror);
  // Feeds the same atom to the container writer and the in-memory one, so their output can be
  // compared byte for byte.
  auto put = [&](std::int32_t kind, std::int32_t value, std::int32_t count, const void* data) {
    b.writer.Put(kind, value, count, data);
    patch.Put(kind, value, count, data);
  };
  put(kAtomText, 0, 128, t128.data());
  put(kAtomSpaces, 0, 300, nullptr);
  put(kAtomStyle, 8, 0, nullptr);
  put(kAtomText, 0, 300, t300.data());
  put(kAtomObject, 0, 0, nullptr);
  put(kAtomObject, 1, 7, o7.data());
  put(kAtomObject, 2, 8, o8.data());
  put(kAtomObject, 30, 2047, o2047.data());
  put(kAtomObject, 31, 2048, o2048.data());
  put(kAtomText, 0, 1, shortText.data());
  put(kAtomParagraphEnd, 0, 0, nullptr);
  // Both writers give the same bytes.
  EXPECT_EQ(b.Stored(), Drain(mirror));

  XELTextAtomRead r(b.text, 0, b.Size());
  std::vector<Atom> got = ReadAll(r, false);
  // Atoms come back whole although some were stored in pieces: 300 spaces as two codes, and the
  // 300 units of t300 as runs of 127, 127 and 46.
  std::vector<Atom> want = {Atom(kAtomText, 0, t128),
                            Atom(kAtomSpaces, 300),
                            Atom(kAtomStyle, 8),
                            Atom(kAtomText, 0, t300),
                            Atom(kAtomObject, 0),
                            Atom(kAtomObject, 1, u"", o7),
                            Atom(kAtomObject, 2, u"", o8),
                            Atom(kAtomObject, 30, u"", o2047),
                            Atom(kAtomObject, 31, u"", o2048),
                            Atom(kAtomText, 0, u"x"),
                            Atom(kAtomParagraphEnd)};
  EXPECT_EQ(got, want);
  // Stops the test on a wrong count, as got[1] is read next.
  ASSERT_EQ(got.size(), want.size());
  // One length byte, 127 units of 2 bytes, the pair 255, 1 and one last unit make 259.
  EXPECT_EQ(got[1].start, 1 + 254 + 2 + 2);  // the spaces follow the two runs of the first text
  EXPECT_EQ(r.Next(false), kAtomNone);
  EXPECT_EQ(r.Next(false), kAtomNone);  // and stays at the end
}

TEST(TextAtomRead, SpacesMergeAndNonBreakingHyphenBecomesHyphen) {
  TextBook b;
  // Two separate Puts, stored as 244 and as 251, 8, must still be read as one atom of 25 spaces.
  b.writer.Put(kAtomSpaces, 0, 5, nullptr);
  b.writer.Put(kAtomSpaces, 0, 20, nullptr);
  std::u16string hy = u"a\u2011b";
  b.writer.Put(kAtomText, 0, 3, hy.data());
  XELTextAtomRead r(b.text, 0, b.Size());
  ASSERT_EQ(r.Next(false), kAtomSpaces);
  EXPECT_EQ(r.countOrLength, 25);
  ASSERT_EQ(r.Next(false), kAtomText);
  EXPECT_EQ(XELWideString::ToWideString(r.text), u"a-b");
}

TEST(TextAtomRead, MalformedBytesEndTheWalk) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::int32_t> kinds;
  };
  // A damaged atom yields nothing, but whole atoms before it are still returned. In the last case
  // the header decodes to type 0 and length 0x7FFFFFF with a single byte behind it, so the length
  // must be checked against the text's end.
  const Case cases[] = {
      {"text run cut", {3, 'a', 0, 'b', 0}, {}},
      {"251 without count", {240, 0, 251}, {kAtomSpaces, kAtomParagraphEnd}},  // merge stops before it
      {"lone 251", {251}, {}},
      {"lone 255", {255, 0}, {}},
      {"continuation without run", {1, 'a', 0, 255}, {kAtomText}},
      {"continuation before a code", {1, 'a', 0, 255, 0}, {kAtomText, kAtomParagraphEnd}},  // the 255 goes, the 0 stays
      {"object header cut", {253, 8}, {}},
      {"object data cut", {254, 3, 1, 2}, {}},
      {"4-byte object longer than the text", {252, 0xFF, 0xFF, 0xFF, 0x07, 1}, {}},
  };
  for (const Case& c : cases) {
    TextBook b;
    b.PutBytes(c.bytes);
    XELTextAtomRead r(b.text, 0, b.Size());
    std::vector<std::int32_t> kinds;
    // No case expects more than two atoms, so ten rounds are enough and a reader that never ends
    // still leaves the loop.
    for (int i = 0; i < 10; ++i) {
      std::int32_t k = r.Next(false);
      if (k == kAtomNone) break;
      kinds.push_back(k);
    }
    EXPECT_EQ(kinds, c.kinds) << c.name;
    // Shows that the reader itself came to the end, not just the loop's limit.
    EXPECT_EQ(r.lastKind, kAtomNone) << c.name;
  }
}

TEST(TextAtomRead, ReadsNothingPastTheRealEndOfTheStream) {
  TextBook b;
  std::u16string t = u"abc";
  b.writer.Put(kAtomText, 0, 3, t.data());
  XELTextAtomRead r(b.text, 0, b.Size() + 1000);  // a caller's end beyond the stream
  EXPECT_EQ(r.Next(false), kAtomText);
  EXPECT_EQ(r.Next(false), kAtomNone);
}

// Three paragraphs "one", "two", "three", each ending with a paragraph end,
// and their line index.
struct IndexedBook : TextBook {
  // Holds each paragraph's start and, as a last entry, the end of the text: 0, 8, 16 and 28. "one"
  // takes a length byte, 6 bytes of text and the paragraph end, 8 in all.
  XELParagInfo index;
  std::vector<std::u16string> words = {u"one", u"two", u"three"};
  IndexedBook() {
    index.Add(0);
    for (const std::u16string& w : words) {
      writer.Put(kAtomText, 0, static_cast<std::int32_t>(w.size()), w.data());
      writer.Put(kAtomParagraphEnd, 0, 0, nullptr);
      index.Add(static_cast<std::int64_t>(writer.position));
    }
  }
};

std::vector<std::u16string> Texts(const std::vector<Atom>& atoms) {
  std::vector<std::u16string> out;
  for (const Atom& a : atoms)
    if (a.kind == kAtomText) out.push_back(a.text);
  return out;
}

TEST(TextAtomRead, WalksTheIndexFromAnyPosition) {
  IndexedBook b;
  struct Case {
    std::int64_t start;
    std::vector<std::u16string> texts;
  };
  // Each start tried is that of a paragraph, the end of the text, or 5 bytes past it; the last two
  // must give no atoms.
  const std::int64_t p1 = b.index.PositionAt(1), p2 = b.index.PositionAt(2), end = b.index.PositionAt(3);
  const Case cases[] = {
      {0, {u"one", u"two", u"three"}}, {p1, {u"two", u"three"}}, {p2, {u"three"}}, {end, {}}, {end + 5, {}},
  };
  for (const Case& c : cases) {
    XELTextAtomRead r(b.text, c.start, b.Size(), &b.index);
    EXPECT_EQ(Texts(ReadAll(r, false)), c.texts) << c.start;
  }
  // A run that would cross the end of its paragraph range is no atom.
  XELParagInfo tight;
  // The first range is bytes 0 to 3, but the run of "one" fills bytes 0 to 6.
  tight.Add(0);
  tight.Add(4);  // inside the run of "one" (1 + 6 bytes)
  tight.Add(b.Size());
  XELTextAtomRead r(b.text, 0, b.Size(), &tight);
  EXPECT_EQ(r.Next(false), kAtomNone);
}

TEST(TextAtomRead, EditedParagraphsComeFromTheRecord) {
  IndexedBook b;
  XELStream patch;
  XELTextAtomWritePatch w(&patch);
  std::u16string edited = u"TWO\u2011X";
  // Added as a single character, because a string built from a literal pointer stops at the first
  // NUL. The Put below passes size(), so "hidden" is stored as well and it is the reader that must
  // cut it off.
  edited += u'\0';
  edited += u"hidden";
  w.Put(kAtomStyle, 2, 0, nullptr);
  w.Put(kAtomText, 0, static_cast<std::int32_t>(edited.size()), edited.data());
  w.Put(kAtomParagraphEnd, 0, 0, nullptr);
  Bytes bytes = Drain(patch);
  XELOpt edits;
  // The key is the paragraph's index, counted from 0, so this replaces "two".
  edits.SetBlob(1, bytes.data(), static_cast<std::uint32_t>(bytes.size()));

  XELTextAtomRead withEdits(b.text, 0, b.Size(), &b.index, &edits);
  std::vector<Atom> got = ReadAll(withEdits, true);
  // Two atoms from "one", three from the edited paragraph (style, text, end) and two from "three".
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[2].kind, kAtomStyle);
  // Edited text keeps U+2011 and ends at its first NUL.
  EXPECT_EQ(Texts(got), (std::vector<std::u16string>{u"one", u"TWO\u2011X", u"three"}));
  // Edited atoms carry reference positions; the next paragraph continues at
  // its stored start.
  EXPECT_EQ(got[2].start, XELReferencePosition(1, 0));
  // Offset 1 within the edited bytes, just after the one-byte style code.
  EXPECT_EQ(got[3].start, XELReferencePosition(1, 1));
  EXPECT_EQ(got[5].start, b.index.PositionAt(2));
  // A reference position resolves to the stored start of its paragraph, here 8, whatever its
  // offset.
  EXPECT_EQ(b.index.ResolvePosition(got[3].start), b.index.PositionAt(1));

  XELTextAtomRead stored(b.text, 0, b.Size(), &b.index, &edits);
  // The edits are attached, yet Next(false) must ignore them.
  EXPECT_EQ(Texts(ReadAll(stored, false)), (std::vector<std::u16string>{u"one", u"two", u"three"}));

  // A reader set on a reference position starts inside the edited paragraph;
  // without edits it falls back to the paragraph's stored start.
  XELTextAtomRead inside(b.text, XELReferencePosition(1, 1), b.Size(), &b.index, &edits);
  EXPECT_EQ(Texts(ReadAll(inside, true)), (std::vector<std::u16string>{u"TWO\u2011X", u"three"}));
  XELTextAtomRead fallback(b.text, XELReferencePosition(1, 1), b.Size(), &b.index, &edits);
  EXPECT_EQ(Texts(ReadAll(fallback, false)), (std::vector<std::u16string>{u"two", u"three"}));
  // Paragraph 7 does not exist in this index of three, so there is nothing to read.
  XELTextAtomRead beyond(b.text, XELReferencePosition(7, 0), b.Size(), &b.index, &edits);
  EXPECT_EQ(beyond.Next(true), kAtomNone);
}

}  // namespace
