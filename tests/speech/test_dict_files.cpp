// Dictionary files of the dictionary pages: the import's decoding and
// conversion of the other list syntax, the copy into the folder, the order
// of the dictionaries in use, and what the editors write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "XEL_DictFiles.h"
#include "XEL_DictOrder.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;

std::u16string U(const std::string& s) {
  return win::Utf8ToUtf16(s);
}

std::string Fixture(const char* name) {
  return std::string(XEL_SOURCE_DIR) + "/tests/fixtures/dicimport/" + name;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file's UTF-16LE text after its byte-order mark, as UTF-8 ("" without the mark).
std::string Utf16File(const std::string& path) {
  const std::string b = ReadBytes(path);
  if (b.size() < 2 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xFE)
    return "<no mark>";
  std::u16string u;
  for (std::size_t i = 2; i + 1 < b.size(); i += 2)
    u.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8));
  return win::Utf16ToUtf8(u);
}

class DictFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xel-dictfiles-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    win::SetACP(1252);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::u16string Folder() const { return U(dir_.string() + "/"); }
  XELDictImportResult Import(const char* fixture, const char16_t* ext = u".dic", bool convert = true) {
    return XELImportDictionaryFile(U(Fixture(fixture)), Folder(), ext, convert);
  }
  std::string Stored(const std::string& name) const { return Utf16File((dir_ / name).string()); }
  fs::path dir_;
};

TEST(DictConvert, OtherSyntaxLinesBecomeDicLines) {
  struct Case {
    const char* source;
    const char* converted;
  } cases[] = {
      // Enough lines of the other syntax that the text is converted.
      {"Köln : <kölen> // city\n", "$Köln=kölen\r\n"},
      {"Köln /i : <kölen>\n", "Köln=kölen\r\n"},
      {"New##York : <nu york>\n", "$New York=nu york\r\n"},
      {"a=b : <c>\nx : <y>\nz : <w>\n", "$x=y\r\n$z=w\r\n"},
      {"  wide   gap  : <a  b>  tail\n", "$wide gap=a b\r\n"},
      {"only // comment\n", "$only\r\n"},
      {"t\tab : <x>\n", "$t ab=x\r\n"},
      {"a : <b>\r\n\r\n   \r\n", "$a=b\r\n$\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win::Utf16ToUtf8(XELConvertDictionaryText(XELWideString(U(c.source))).View()), c.converted) << c.source;
}

TEST(DictConvert, DicTextAndTiesStayUnchanged) {
  for (const char* text : {
           "cat=dog\r\n",              // '=' votes for .dic
           ";header\r\na : <b>\r\n",   // a tie
           "x=y\r\nfoo : <bar> // c",  // a tie
           "a : b\r\nc\r\n",           // no votes at all
           "",
       }) {
    const XELWideString in(U(text));
    EXPECT_EQ(XELConvertDictionaryText(in), in) << text;
  }
}

TEST(DictConvert, DecodesEachEncoding) {
  win::SetACP(1252);
  const unsigned char utf16[] = {0xFF, 0xFE, 'a', 0, '=', 0, 'b', 0, 0, 0, 'c', 0, 'x'};
  EXPECT_EQ(XELDecodeDictionaryBytes(utf16, sizeof utf16).View(), u"a=b");
  const unsigned char utf8[] = {0xEF, 0xBB, 0xBF, 'K', 0xC3, 0xB6, 'l', 'n'};
  EXPECT_EQ(XELDecodeDictionaryBytes(utf8, sizeof utf8).View(), u"Köln");
  const unsigned char ansi[] = {'K', 0xF6, 'l', 'n'};
  EXPECT_EQ(XELDecodeDictionaryBytes(ansi, sizeof ansi).View(), u"Köln");
}

TEST_F(DictFolder, ImportsConvertsAndNeverOverwrites) {
  EXPECT_EQ(Import("other.txt"), XELDictImportResult::Imported);
  EXPECT_EQ(Stored("other.dic"), "$Köln=kölen\r\nKöln=kölen\r\n$New York=nu york\r\n$\r\n$Tab here=t\r\n");
  EXPECT_EQ(Import("other_ansi.txt"), XELDictImportResult::Imported);
  EXPECT_EQ(Stored("other_ansi.dic"), "$Köln=kölen\r\n");
  // UTF-8 and 8-bit .dic files are stored as UTF-16LE, otherwise unchanged.
  EXPECT_EQ(Import("utf8.dic"), XELDictImportResult::Imported);
  EXPECT_EQ(Stored("utf8.dic"), ";Dictionary\r\nstraße=strasse\r\n$Köln=kölen\r\n");
  EXPECT_EQ(Import("ansi.dic"), XELDictImportResult::Imported);
  EXPECT_EQ(Stored("ansi.dic"), ";Dictionary\r\nstraße=strasse\r\nKöln=kölen\r\n");
  EXPECT_EQ(Import("utf16.dic"), XELDictImportResult::Imported);
  EXPECT_EQ(Stored("utf16.dic"), "cat=dog\r\n");
  EXPECT_EQ(Import("tie.txt"), XELDictImportResult::Imported);
  EXPECT_EQ(Stored("tie.dic"), "x=y\r\nfoo : <bar> // c\r\n");
  // Tiny files and existing targets are skipped; the target keeps its bytes.
  EXPECT_EQ(Import("tiny.dic"), XELDictImportResult::SourceUnusable);
  EXPECT_FALSE(fs::exists(dir_ / "tiny.dic"));
  const std::string before = ReadBytes((dir_ / "other.dic").string());
  EXPECT_EQ(Import("other.txt"), XELDictImportResult::TargetExists);
  EXPECT_EQ(ReadBytes((dir_ / "other.dic").string()), before);
  EXPECT_EQ(XELImportDictionaryFile(U(Fixture("missing.txt")), Folder(), u".dic", true),
            XELDictImportResult::SourceUnusable);
  // Colourising dictionaries are copied without conversion.
  EXPECT_EQ(Import("other.txt", u".clr", false), XELDictImportResult::Imported);
  EXPECT_EQ(Stored("other.clr"), win::Utf16ToUtf8(win::Utf8ToUtf16(ReadBytes(Fixture("other.txt")))));
}

// --- Order of the dictionaries in use -------------------------------------------------

struct Row {
  std::int32_t order = -1;
  bool selected = false;
};

const XELDictAccess<Row> kAccess{[](Row& r) -> std::int32_t& { return r.order; },
                                 [](const Row& r) { return r.selected; }};

std::vector<std::int32_t> Orders(const std::vector<Row>& rows) {
  std::vector<std::int32_t> out;
  for (const Row& r : rows) out.push_back(r.order);
  return out;
}

std::vector<Row*> Pointers(std::vector<Row>& rows) {
  std::vector<Row*> out;
  for (Row& r : rows) out.push_back(&r);
  return out;
}

TEST(DictOrder, ListCommands) {
  // Four in use; rows 2 and 3 of "Active" (orders 1 and 2) move up together.
  std::vector<Row> rows = {{0, false}, {1, true}, {2, true}, {3, false}};
  XELDictMoveUp(Pointers(rows), kAccess);
  EXPECT_EQ(Orders(rows), (std::vector<std::int32_t>{2, 0, 1, 3}));
  // A block at the top stays.
  XELDictMoveUp(Pointers(rows), kAccess);
  EXPECT_EQ(Orders(rows), (std::vector<std::int32_t>{2, 0, 1, 3}));
  XELDictMoveDown(Pointers(rows), kAccess);
  EXPECT_EQ(Orders(rows), (std::vector<std::int32_t>{0, 1, 2, 3}));
  // Out of use and back in: at the end of "Active".
  rows = {{0, true}, {1, false}, {-1, false}};
  XELDictTakeOutOfUse(Pointers(rows), kAccess);
  EXPECT_EQ(Orders(rows), (std::vector<std::int32_t>{-1, 1, -1}));
  XELDictPutInUse(Pointers(rows), kAccess);
  EXPECT_EQ(Orders(rows), (std::vector<std::int32_t>{2, 1, -1}));
  const auto active = XELDictActiveRows(Pointers(rows), kAccess);
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0], &rows[1]);
  EXPECT_EQ(XELDictAvailableRows(Pointers(rows), kAccess).size(), 1u);
}

// --- What the editors write -------------------------------------------------------------

TEST(DictWrite, EscapesAsTheParserReadsBack) {
  // Every entry line read, written with its list's prefix and read again
  // gives the same text in the same list.
  for (const char16_t* line : {u"a==b=p", u"$$x=p", u"**x=p", u"$$*x=p", u"*$x=p", u"$*$x=p", u"$**x=p", u"$Ab=p",
                               u"*ab=p", u"$*ab=p", u"plain=p", u"$$=p"}) {
    XELReplaceDict d;
    XELReplaceListItem* e = d.ParseLine(XELWideString(line));
    ASSERT_NE(e, nullptr) << win::Utf16ToUtf8(line);
    std::int32_t kind = 0;
    while (static_cast<XELReplaceList*>(e->owner) != &d.lists[kind]) ++kind;
    const std::u16string written = std::u16string(XELDictListPrefix(kind)) + XELEscapeDictText(e->text.View(), kind);
    XELReplaceDict back;
    XELReplaceListItem* b = back.ParseLine(XELWideString(written + u"=p"));
    ASSERT_NE(b, nullptr) << win::Utf16ToUtf8(written);
    EXPECT_EQ(b->text, e->text) << win::Utf16ToUtf8(line) << " written " << win::Utf16ToUtf8(written);
    EXPECT_EQ(static_cast<XELReplaceList*>(b->owner), &back.lists[kind]) << win::Utf16ToUtf8(line);
  }
  EXPECT_EQ(XELEscapeDictText(u"a=b", XELReplaceDict::Plain), u"a==b");
}

TEST_F(DictFolder, SpeechDictionaryIsWrittenOnlyWhenItsBytesChange) {
  XELReplaceDict d;
  for (const char16_t* line : {u"cat=dog", u"$Ph=F", u"*ph*=f", u"$*X=y", u"a==b=c", u"ant=insect"})
    d.ParseLine(XELWideString(line));
  d.BuildIndexes();
  const std::u16string text = XELSpeechDictFileText(d);
  EXPECT_EQ(win::Utf16ToUtf8(text),
            ";Dictionary created by Velloquintarium Professional - https://velloquintarium.org\r\n\r\n"
            "$*X=y\r\n\r\n$Ph=F\r\n\r\n*ph*=f\r\n\r\na==b=c\r\nant=insect\r\ncat=dog\r\n");
  const std::u16string path = Folder() + u"d.dic";
  ASSERT_TRUE(XELWriteDictionaryFile(path, text));
  // The same text again leaves the file as it is (same inode, same time).
  struct stat a {};
  ::stat((dir_ / "d.dic").c_str(), &a);
  ASSERT_TRUE(XELWriteDictionaryFile(path, text));
  struct stat b {};
  ::stat((dir_ / "d.dic").c_str(), &b);
  EXPECT_EQ(a.st_ino, b.st_ino);
  // A change goes to a new file moved over the old one.
  ASSERT_TRUE(XELWriteDictionaryFile(path, text + u"x=y\r\n"));
  struct stat c {};
  ::stat((dir_ / "d.dic").c_str(), &c);
  EXPECT_NE(a.st_ino, c.st_ino);
  // Read back, the file gives the same entries.
  XELReplaceDict back;
  back.path = XELWideString(path);
  back.LoadFile();
  EXPECT_EQ(back.lists[XELReplaceDict::Plain].count, 4);
  EXPECT_EQ(back.lists[XELReplaceDict::DollarStar].count, 1);
}

TEST(DictWrite, ColourDictionaryLines) {
  XELColorizeDict d;
  auto add = [&](std::int32_t state, const char16_t* mask, const char16_t* comment) {
    auto e = std::make_unique<XELColorizeItem>();
    e->State = state;
    e->Mask = XELWideString(mask);
    e->Comment = XELWideString(comment);
    d.Append(std::move(e));
  };
  add(1, u"", u"");
  add(0, u"(abc)", u"x");
  add(1, u"", u"note");
  EXPECT_EQ(win::Utf16ToUtf8(XELColorDictFileText(d)),
            ";Dictionary for colorizing text created by Velloquintarium Professional - "
            "https://velloquintarium.org\r\n\r\n1 \r\n0 (abc)  x\r\n1   note\r\n");
  // Read back, the empty mask's comment becomes its mask.
  XELColorizeDict back;
  for (const char* line : {"1 ", "0 (abc)  x", "1   note"}) back.AddLine(XELWideString(U(line)));
  ASSERT_EQ(back.count, 3);
  EXPECT_EQ(back.first->next->Mask.View(), u"(abc)");
  EXPECT_EQ(back.first->next->Comment.View(), u"x");
  EXPECT_EQ(back.last->Mask.View(), u"note");
}

}  // namespace
