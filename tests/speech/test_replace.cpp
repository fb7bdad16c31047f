// The pronunciation dictionaries: entry syntax, matching, order and files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "XELReplace.h"
#include "platform/win/win_text.h"

namespace {

XELWideString W(const std::u16string& s) {
  return XELWideString(s);
}

std::u16string U(const char* s) {
  return win::Utf8ToUtf16(s);
}

// The words of `text` (split at spaces) appended with positions 10, 20, ...,
// the dictionaries applied, and the runs read back as "text@position".
std::string Speak(XELReplace& r, const std::string& text) {
  // A test calls Speak several times on the same XELReplace, so each call starts from an empty
  // list.
  r.ClearChars();
  std::int64_t pos = 10;
  std::size_t i = 0;
  while (i < text.size()) {
    // min turns the npos of the last word into the end of the text, so e + 1 then ends the loop.
    const std::size_t e = std::min(text.find(' ', i), text.size());
    // An empty piece between two spaces is not appended but still uses up a position: "a  b" gives
    // a@10 and b@30.
    if (e > i) r.AppendText(W(U(text.substr(i, e - i).c_str())), pos);
    pos += 10;
    i = e + 1;
  }
  r.ApplyDicts();
  std::string out;
  XELWideString run;
  std::int64_t p = 0;
  // The end is read from the position, not from the returned node: a read that finds no run leaves
  // kXELReplaceSeparator in p, also when it starts from null.
  for (XELReplaceSymb* n = r.ReadRun(r.first, run, p); p != kXELReplaceSeparator; n = r.ReadRun(n, run, p)) {
    if (!out.empty()) out += ' ';
    out += win::Utf16ToUtf8(run.View()) + "@" + std::to_string(p);
  }
  r.ClearChars();
  return out;
}

// Builds a dictionary from lines in memory. It has no path, and notLoaded is cleared so that
// applying the dictionaries does not go looking for a file.
XELReplaceDict& DictOf(XELReplace& r, const char* name, const std::vector<std::string>& lines) {
  XELReplaceDict& d = r.AddDict(W(U(name)), {});
  d.notLoaded = false;
  for (const std::string& l : lines) d.ParseLine(W(U(l.c_str())));
  d.order = 0;
  // The order is one more than the highest among the dictionaries before this one, so they apply
  // in the order they were added: the first gets 0, the second 1. The loop relies on AddDict
  // putting the new one in the list.
  for (const XELReplaceDict* o = r.dicts.first; o != &d; o = o->next) d.order = std::max(d.order, o->order + 1);
  return d;
}

// One dictionary's lines, the text given to Speak, and the "text@position" string expected back.
struct Case {
  std::vector<std::string> entries;
  std::string text;
  std::string spoken;
};

// Each line is read as text=replacement. A star at an end lets the word go on at that end, and the
// part outside the match stays: "cat*=dog" turns "cats" into "dogs" but leaves "scat". A leading $
// makes the case count. A doubled mark stands for the mark itself, so "a==b=c" matches "a=b", and
// only the first single '=' splits the line. An empty replacement removes the match, and a
// position with nothing left gives no run.
TEST(Replace, EntriesAndMatching) {
  const Case cases[] = {
      {{"cat=dog"}, "cat Cat. cats concat", "dog@10 dog.@20 cats@30 concat@40"},
      {{"cat*=dog"}, "cats cat scat", "dogs@10 dog@20 scat@30"},
      {{"*ph=f"}, "graph phone", "graf@10 phone@20"},
      {{"*ph*=f"}, "phone alphabet", "fone@10 alfabet@20"},
      {{"$Cat=dog"}, "Cat CAT cat", "dog@10 CAT@20 cat@30"},
      {{"Cat=dog"}, "Cat CAT cat", "dog@10 dog@20 dog@30"},
      {{"cat="}, "the cat. cat sat", "the@10 .@20 sat@40"},
      {{"a==b=c"}, "a=b a", "c@10 a@20"},
      {{"x=y=z"}, "x", "y=z@10"},
      {{"$$x=y"}, "$x x", "y@10 x@20"},
      {{"**x=y"}, "*x x", "y@10 x@20"},
      {{"new=old", "new york=big apple"}, "new york", "old@10 york@20"},
      // A match that runs over the separator keeps the first word's position.
      {{"new york=big apple"}, "new york city", "big apple@10 city@30"},
      // Lines that add nothing.
      {{"$=x", "*=x", "$*=x", "=x", "abc", "**=x", "$**=x"}, "a b abc", "a@10 b@20 abc@30"},
      // The sorted search alone would miss "ab*" behind "abc".
      {{"ab*=X", "abc=Y"}, "abd abc", "Xd@10 Xc@20"},
      // Letters with marks are letters: no whole-word match inside.
      {{"cafe=kafe"}, "cafe\xcc\x81 cafe", "cafe\xcc\x81@10 kafe@20"},
  };
  for (const Case& c : cases) {
    // A new object for each case keeps the entries of one case out of the next.
    XELReplace r;
    DictOf(r, "d", c.entries);
    EXPECT_EQ(Speak(r, c.text), c.spoken) << c.entries[0] << " / " << c.text;
  }
}

TEST(Replace, StoredEntries) {
  XELReplace r;
  XELReplaceDict& d = DictOf(r, "d", {});
  // What ParseLine should keep of a line: the leading marks choose the list and are dropped from
  // the text, and doubled marks shrink to one. A trailing star stays in the text, as in "cat*".
  struct Stored {
    const char* line;
    int list;  // -1: refused
    const char* text;
    const char* pronunciation;
  };
  const Stored table[] = {
      {"a==b=c", XELReplaceDict::Plain, "a=b", "c"},
      {"x=y=z", XELReplaceDict::Plain, "x", "y=z"},
      {"$$x=y", XELReplaceDict::Plain, "$x", "y"},
      {"**x=y", XELReplaceDict::Plain, "*x", "y"},
      {"$*Ph=F", XELReplaceDict::DollarStar, "Ph", "F"},
      {"cat*=dog", XELReplaceDict::Plain, "cat*", "dog"},
      {"*ph=f", XELReplaceDict::Star, "ph", "f"},
      {"cat=", XELReplaceDict::Plain, "cat", ""},
      {"$=x", -1, "", ""},
      {"*=x", -1, "", ""},
      {"$*=x", -1, "", ""},
      {"=x", -1, "", ""},
      {"abc", -1, "", ""},
      {"**=x", -1, "", ""},
      {"$**=x", -1, "", ""},
  };
  for (const Stored& s : table) {
    // All lines go into the same dictionary, and a refused line gives null instead of an entry.
    XELReplaceListItem* e = d.ParseLine(W(U(s.line)));
    if (s.list < 0) {
      EXPECT_EQ(e, nullptr) << s.line;
      continue;
    }
    ASSERT_NE(e, nullptr) << s.line;
    // The owner pointer is compared by address, which proves the entry sits in that very list.
    EXPECT_EQ(e->owner, &d.lists[s.list]) << s.line;
    EXPECT_EQ(win::Utf16ToUtf8(e->text.View()), s.text) << s.line;
    EXPECT_EQ(win::Utf16ToUtf8(e->pronunciation.View()), s.pronunciation) << s.line;
  }
  // Nothing has been matched since the lines were added, so the indexes have not been rebuilt.
  EXPECT_TRUE(d.indexesStale);
}

TEST(Replace, DictionariesInOrder) {
  XELReplace r;
  DictOf(r, "first", {"a=b"});
  DictOf(r, "second", {"b=c"});
  // The dictionaries work one after the other on the same text: "a" becomes "b" in the first and
  // "c" in the second, while "b" is changed by the second alone.
  EXPECT_EQ(Speak(r, "a b"), "c@10 c@20");
  // Order by the stored text: the second first, so "a" only becomes "b".
  r.SetDictOrder(W(u"second\r\nfirst\r\nsecond\r\nmissing\r\n"));
  // Only the order numbers change; the list keeps the sequence of adding, so its first member now
  // has order 1. The repeated "second" and the unknown "missing" count for nothing.
  EXPECT_EQ(r.dicts.first->order, 1);
  EXPECT_EQ(r.dicts.last->order, 0);
  EXPECT_EQ(win::Utf16ToUtf8(r.GetDictNames().View()), "second\r\nfirst\r\n");
  EXPECT_EQ(Speak(r, "a b"), "b@10 c@20");
  // A dictionary that the order text does not name is switched off, so an empty text leaves the
  // words as they are.
  r.SetDictOrder(W(u""));
  EXPECT_TRUE(r.GetDictNames().IsEmpty());
  EXPECT_EQ(Speak(r, "a b"), "a@10 b@20");
}

TEST(Replace, EmptyListAndNoRun) {
  XELReplace r;
  DictOf(r, "d", {"a=b"});
  r.ApplyDicts();
  EXPECT_EQ(r.first, nullptr);
  XELWideString text = W(u"x");
  // The position and the text start with other values, so the checks show that a read without a
  // run overwrites both.
  std::int64_t p = 5;
  EXPECT_EQ(r.ReadRun(nullptr, text, p), nullptr);
  EXPECT_EQ(p, kXELReplaceSeparator);
  EXPECT_TRUE(text.IsEmpty());
}

std::string Fixture(const char* name) {
  return std::string(XEL_SOURCE_DIR) + "/tests/fixtures/dic/" + name;
}

// Registers a dictionary by its file, named by the part between the last slash and the last dot.
// notLoaded is left alone here, unlike in DictOf, so the file is read when the dictionaries are
// first applied.
XELReplaceDict& FileDict(XELReplace& r, const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  name = name.substr(0, name.rfind('.'));
  XELReplaceDict& d = r.AddDict(W(U(name.c_str())), W(U(path.c_str())));
  d.order = 0;
  for (const XELReplaceDict* o = r.dicts.first; o != &d; o = o->next) d.order = std::max(d.order, o->order + 1);
  return d;
}

TEST(Replace, FilesMadeWithPrintfAndIconv) {
  {
    XELReplace r;
    XELReplaceDict& d = FileDict(r, Fixture("entries.dic"));
    EXPECT_EQ(Speak(r, "Cat cat graph Phone $x *x x=y colour na\xc3\xafve"),
              "dog@10 dog@20 graf@30 fone@40 dollar@50 star@60 y=z=y@70 color@80 naive@90");
    // FileDict read nothing itself; the load happened inside Speak.
    EXPECT_FALSE(d.notLoaded);
    std::int32_t entries = 0;
    for (const XELReplaceList& l : d.lists) entries += l.count;
    EXPECT_EQ(entries, 10);  // the header line holds no '='
  }
  {
    XELReplace r;
    XELReplaceDict& d = FileDict(r, Fixture("no_bom.dic"));
    EXPECT_EQ(Speak(r, "cat"), "cat@10");
    // The flag says that the file has been dealt with, not that it gave a matching entry.
    EXPECT_FALSE(d.notLoaded);
  }
  {
    XELReplace r;
    FileDict(r, Fixture("first.dic"));
    FileDict(r, Fixture("second.dic"));
    EXPECT_EQ(Speak(r, "a"), "c@10");
  }
  {
    XELReplace r;
    FileDict(r, Fixture("controls.dic"));
    EXPECT_EQ(Speak(r, "cat dog bird"), "dog@10 cow@20");
  }
  {
    XELReplace r;
    // A file that cannot be opened changes nothing and stops nothing.
    FileDict(r, "/nonexistent/none.dic");
    EXPECT_EQ(Speak(r, "cat"), "cat@10");
  }
}

TEST(Replace, LongLineIsCut) {
  // A 20,000-unit line keeps its first 16,384 units: an entry whose text is
  // 16,380 'a' has its '=' and pronunciation beyond the cut only when the
  // text is longer.
  const std::string path = ::testing::TempDir() + "replace_" + std::to_string(getpid()) + ".dic";
  std::u16string units = u"\xFEFF";
  // 16,380 letters and the four units of "=bcd" make exactly 16,384, so the cut falls right after
  // the 'd'. The 3,616 'e' fill the line up to 20,000.
  units += std::u16string(16380, u'a') + u"=bcd" + std::u16string(20000 - 16384, u'e') + u"\r\n";
  // The short entry "q=r" shows that after a cut line reading goes on at the next line, not in the
  // rest of the long one.
  units += std::u16string(16384, u'b') + u"=x\r\nq=r\r\n";  // no '=' within the cut: ignored
  {
    // The inner block closes the stream, so everything is on disk before the dictionary reads it.
    std::ofstream f(path, std::ios::binary);
    for (char16_t c : units) {
      // The low byte goes first, which makes the file UTF-16 little-endian with its byte order
      // mark at the start.
      f.put(static_cast<char>(c & 0xFF));
      f.put(static_cast<char>(c >> 8));
    }
  }
  XELReplace r;
  XELReplaceDict& d = FileDict(r, path);
  d.LoadFile();
  ASSERT_EQ(d.lists[XELReplaceDict::Plain].count, 2);
  const XELReplaceListItem* e = d.lists[XELReplaceDict::Plain].first;
  EXPECT_EQ(e->text.Length(), 16380);
  EXPECT_EQ(e->pronunciation.Length(), 3);  // "bcd" and the cut leave no 'e'
  EXPECT_EQ(win::Utf16ToUtf8(d.lists[XELReplaceDict::Plain].last->text.View()), "q");
  std::remove(path.c_str());
}

TEST(Replace, EditedEntryIsUsedAtOnce) {
  XELReplace r;
  XELReplaceDict& d = DictOf(r, "d", {"cat=dog"});
  EXPECT_EQ(Speak(r, "cat"), "dog@10");
  // The first Speak has already matched with the old entries, so this line must make the indexes
  // stale again. The entry with $ then wins over the plain "cat=dog".
  d.ParseLine(W(u"$cat=kitten"));
  EXPECT_EQ(Speak(r, "cat"), "kitten@10");
}

}  // namespace
