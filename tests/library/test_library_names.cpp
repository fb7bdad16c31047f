// File names from the name template.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "library_test_util.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

XELWideString W(const std::u16string& s) {
  return XELWideString(s);
}
std::u16string S(const XELWideString& s) {
  return std::u16string(s.View());
}

class NameTest : public ::testing::Test {
 protected:
  NameTest() : book(new XELLibraryFile(library, nullptr, nullptr, "", XELWideString())) {}
  // The record is deleted in the destructor's body, while the library it refers to still exists;
  // members are destroyed after the body.
  ~NameTest() override { delete book; }
  // The defaults are a limit of 128 units, spaces kept and no transliteration, so a test names
  // just the settings it changes.
  std::u16string Expand(const std::u16string& t, int limit = 128, bool underscores = false, bool translit = false) {
    return S(book->ExpandTemplate(W(t), limit, underscores, translit));
  }
  // Must stay declared before the record: members are built in this order, and the record's
  // constructor is given the library.
  XELLibrary library;
  XELLibraryFile* book;
};

// Creates a small file so that its name counts as taken.
void Touch(const std::string& path) {
  std::ofstream(path) << "x";
}

}  // namespace

TEST_F(NameTest, FieldsConditionalGroupsAndCleaning) {
  book->author = W(u"Smith");
  book->title = W(u"Tales");
  EXPECT_EQ(Expand(u"%A - %T - %F"), u"Smith - Tales");  // trailing " - " of the empty series goes
  // The quoted text after *F appears only when the series has a value, so the brackets vanish
  // together with an empty series.
  EXPECT_EQ(Expand(u"%A - %T*F\" (%F)\""), u"Smith - Tales");
  book->series = W(u"Saga");
  EXPECT_EQ(Expand(u"%A - %T*F\" (%F)\""), u"Smith - Tales (Saga)");
  // Covers the cleaning of a field's value: the backslash becomes "-", the colon is dropped, and
  // the CR LF pair gives a single ";".
  book->title = W(u"A\\B: c\r\nd");
  EXPECT_EQ(Expand(u"%T"), u"A-B c;d");
  book->title = W(u"Tales");
  EXPECT_EQ(Expand(u"%A\\%T"), u"Smith/Tales");                    // the template's folder separator
  EXPECT_EQ(Expand(u"%A\\%T", 128, false, true), u"Smith_Tales");  // transliterated: flat
  EXPECT_EQ(Expand(u"%A %T", 128, true), u"Smith_Tales");
  EXPECT_EQ(Expand(u"%Q%A%"), u"Smith");  // unknown % and a last % give nothing
}

TEST_F(NameTest, FallsBackToTheOriginalName) {
  // With author and title empty nothing of the template is left, so the original name is used
  // without its folder and extension.
  book->fileName = W(u"/home/u/novel.txt");
  EXPECT_EQ(Expand(u"%A - %T"), u"novel");
  EXPECT_EQ(Expand(u"plain literal text"), u"novel");  // no % field: always the original
  // For a book from an archive the part after " | " counts: its backslash becomes a folder
  // separator and its extension goes.
  book->fileName = W(u"books.zip | fiction\\story.txt");
  EXPECT_EQ(Expand(u"%A"), u"fiction/story");
  book->fileName = XELWideString();
  // Neither the template nor the file name gives anything here, so the fixed name is the last
  // resort.
  EXPECT_EQ(Expand(u"\"\""), u"Book");
}

TEST_F(NameTest, NoFieldOrMemberNameCanLeaveTheFolder) {
  struct Case {
    std::u16string title, fileName, expected;
  } cases[] = {
      {u"../../etc/passwd", u"", u"....etcpasswd"},                  // a field's "/" is no separator
      {u"..", u"", u"-"},                                            // a dot-only name
      {u"", u"x.zip | ../../../home/u/.bashrc", u"-/-/-/home/u/-"},  // member folders cleaned like the rest
      {u"", u"x.zip | /etc/cron.d/job.txt", u"-/etc/cron.d/job"},    // no absolute path
      {u"", u"x.zip | a\\..\\..\\b.txt", u"a/-/-/b"},
  };
  // The title is tried first; in the cases where it is empty the member path after " | " supplies
  // the name. There each ".." becomes "-", and so does the empty part before a leading "/".
  for (const auto& c : cases) {
    book->title = W(c.title);
    book->fileName = W(c.fileName);
    EXPECT_EQ(Expand(u"%T"), c.expected) << std::string(c.title.begin(), c.title.end());
  }
  win::TempFolder tmp;
  const XELWideString folder(win::Utf8ToUtf16(tmp.Path()));
  book->fileName = W(u"x.zip | ../../escape.txt");
  // The empty title forces the fallback to the member name, whose ".." parts must not lead out of
  // the temporary folder.
  book->title = XELWideString();
  const std::u16string path = S(book->MakeUniquePath(folder, W(u".qlb"), false, false, 128, W(u"%T")));
  EXPECT_EQ(path.rfind(S(folder) + u"/", 0), 0u);
  EXPECT_EQ(path.find(u"/../"), std::u16string::npos);
}

TEST_F(NameTest, CutFieldSteps) {
  const std::u16string long128(128, u'x');
  // A text exactly as long as the limit is already cut: 125 units and three dots make 128 again.
  // At limit 8 the cut has no dots.
  EXPECT_EQ(S(XELLibraryFile::CutField(128, W(long128))), std::u16string(125, u'x') + u"...");
  EXPECT_EQ(S(XELLibraryFile::CutField(8, W(long128))), std::u16string(8, u'x'));
  EXPECT_EQ(S(XELLibraryFile::CutField(8, W(u"short"))), u"short");
  // Never between the halves of a surrogate pair.
  std::u16string pairs = u"abcdef";
  for (int i = 0; i < 10; ++i) pairs += u"\U0001F600";
  const std::u16string cut = S(XELLibraryFile::CutField(8, W(pairs)));
  // Six letters and one pair fill the 8 units. At limit 7 half a pair would remain, so the whole
  // pair is dropped and 6 units are left.
  EXPECT_EQ(cut, u"abcdef\U0001F600");
  EXPECT_EQ(S(XELLibraryFile::CutField(7, W(pairs))), u"abcdef");
}

TEST_F(NameTest, UniquePathsAndFieldSteps) {
  win::TempFolder tmp;
  const std::string dir = tmp.Path();
  const XELWideString folder(win::Utf8ToUtf16(dir));
  book->author = W(u"Smith");
  book->title = W(u"Tales");
  const XELWideString t = W(u"%A - %T");
  EXPECT_EQ(S(book->MakeUniquePath(folder, W(u".qlb"), false, false, 128, t)),
            win::Utf8ToUtf16(dir + "/Smith - Tales.qlb"));
  Touch(dir + "/Smith - Tales.qlb");
  EXPECT_EQ(S(book->MakeUniquePath(folder, W(u".qlb"), false, false, 128, t)),
            win::Utf8ToUtf16(dir + "/Smith - Tales-01.qlb"));
  // Occupies -01 to -09, so the number grows to two full digits, -10.
  for (int k = 1; k <= 9; ++k) Touch(dir + "/Smith - Tales-0" + std::to_string(k) + ".qlb");
  EXPECT_EQ(S(book->MakeUniquePath(folder, W(u".qlb"), false, false, 128, t)),
            win::Utf8ToUtf16(dir + "/Smith - Tales-10.qlb"));
  // The book's own file (in any case) is its own name.
  book->path = W(win::Utf8ToUtf16(dir + "/SMITH - TALES.qlb"));
  // That file exists on disk, yet the name is accepted without a number because the book's path
  // differs from it only in case.
  EXPECT_EQ(S(book->MakeUniquePath(folder, W(u".qlb"), false, false, 128, t)),
            win::Utf8ToUtf16(dir + "/Smith - Tales.qlb"));

  // The field limits tried depend on the maximum length.
  book->title = W(std::u16string(300, u't'));
  // Cleared so that the rule for the book's own file plays no part in the length checks.
  book->path = XELWideString();
  const std::u16string fits = S(book->MakeFileNameFromTemplate(folder, W(u".qlb"), false, false, 128, W(u"%T")));
  // The field is cut to 128 units, 125 letters and three dots; the fourth dot belongs to the
  // extension.
  EXPECT_EQ(fits.substr(fits.rfind(u'/') + 1), std::u16string(125, u't') + u"....qlb");
  const std::u16string small = S(book->MakeFileNameFromTemplate(folder, W(u".qlb"), false, false, 10, W(u"%T")));
  // With a maximum of 10 the field is cut at 8 units, where no dots are added.
  EXPECT_EQ(small.substr(small.rfind(u'/') + 1), std::u16string(8, u't') + u".qlb");

  // Output names: any file beginning with the candidate takes it.
  win::TempFolder out;
  const XELWideString outFolder(win::Utf8ToUtf16(out.Path()));
  book->title = W(u"Tales");
  // Output names come back without folder and extension, and their numbers start at -0 with a
  // single digit, unlike the -01 of book paths.
  EXPECT_EQ(S(book->MakeOutputFileName(outFolder, t, false, false, 128)), u"Smith - Tales");
  Touch(out.Path() + "/Smith - Tales.mp3");
  // The .mp3 file blocks the plain name although no extension was passed in; the .wav file below
  // blocks -0 in the same way.
  EXPECT_EQ(S(book->MakeOutputFileName(outFolder, t, false, false, 128)), u"Smith - Tales-0");
  Touch(out.Path() + "/Smith - Tales-0.wav");
  EXPECT_EQ(S(book->MakeOutputFileName(outFolder, t, false, false, 128)), u"Smith - Tales-1");
}

TEST(NameRename, BooksOfTheMainCollectionMoveToTheirTemplateName) {
  librarytest::TempDir dir;
  XELLibrary lib;
  auto* main = new XELLibraryCollection(lib, XELLibraryCollection::kMain, W(u"Main"));
  auto* outside = new XELLibraryCollection(lib, XELLibraryCollection::kOutsideFolder, W(u"Outside"));
  librarytest::MakeBook(dir.File("import-1.qlb"), {});
  librarytest::MakeBook(dir.File("other.qlb"), {});
  auto* book = new XELLibraryFile(lib, nullptr, main, "0", dir.Wide("import-1.qlb"));
  book->author = W(u"Smith");
  book->title = W(u"Tales");
  // The rename takes its template from the library's options, so this must be set before the call.
  lib.options.SetText(XELLibrary::kOptionNameTemplate, W(u"%A - %T"));
  book->RenameByTemplate();
  // The record's path and the file on disk have to change together, so both are checked.
  EXPECT_EQ(S(book->path), S(dir.Wide("Smith - Tales.qlb")));
  EXPECT_TRUE(librarytest::Exists(dir.File("Smith - Tales.qlb")));
  EXPECT_FALSE(librarytest::Exists(dir.File("import-1.qlb")));
  book->RenameByTemplate();  // already named so: its own path is accepted
  EXPECT_EQ(S(book->path), S(dir.Wide("Smith - Tales.qlb")));

  // Books of outside collections are never moved.
  auto* foreign = new XELLibraryFile(lib, nullptr, outside, "0", dir.Wide("other.qlb"));
  // The author gives the template something to work with, so the file staying put is due to its
  // collection and not to an empty name.
  foreign->author = W(u"Jones");
  foreign->RenameByTemplate();
  EXPECT_TRUE(librarytest::Exists(dir.File("other.qlb")));
}
