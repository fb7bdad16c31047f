// Surname marks from the library's name indexes, copying marks between
// books, and spreading an author to the books that share it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library_test_util.h"

using namespace librarytest;

namespace {

std::u16string S(const XELWideString& text) {
  return std::u16string(text.View());
}

using Library = ParagraphLibrary;

// The marks DetectAuthorSurname gives an author, with the given authors
// already in the library.
std::u16string Marked(const std::vector<std::u16string_view>& library, std::u16string_view author) {
  Library l;
  for (std::u16string_view known : library) l.Author(known);
  XELLibraryFile& book = l.Author(author);
  book.DetectAuthorSurname();
  return S(book.author);
}

}  // namespace

TEST(SurnameMarks, Table) {
  struct Case {
    std::vector<std::u16string_view> library;
    std::u16string_view author, marked;
  };
  const Case cases[] = {
      {{u"&Doe Peter"}, u"Doe John", u"&Doe John"},
      {{u"&Doe Peter"}, u"John Doe", u"John &Doe"},
      {{u"&Doe Peter"}, u"Doerr John", u"Doerr John"},  // the unit after "DOE" is a letter
      {{u"&Doe Peter"}, u"Doe   John", u"&Doe John"},   // single spaces once changed
      // "Doe" is someone's given name: never a surname; the two-word test
      // then takes the other word.
      {{u"&Doe Peter", u"&Smith Doe Ann"}, u"Doe John", u"Doe &John"},
      {{u"&Doe Peter", u"&Smith Doe Ann"}, u"John Doe", u"&John Doe"},
      {{u"Peter &Van &Dyke"}, u"Mary Van Dyke", u"Mary &Van &Dyke"},
      // Two words: a known given name leaves the other as surname.
      {{u"&Roe John"}, u"John Smith", u"John &Smith"},
      {{u"&Roe John"}, u"Smith John", u"&Smith John"},
      {{u"&Roe John"}, u"John Paul Smith", u"John Paul Smith"},
      {{u"&Roe John"}, u"John Smith2", u"John Smith2"},
      {{u"&Roe John"}, u"John Smith-Jones", u"John Smith-Jones"},
      {{u"&Roe John", u"&Roe Smith"}, u"John Smith", u"John Smith"},  // both known
      {{}, u"John Smith", u"John Smith"},
      // A marked line stays as written; the unmarked one is examined.
      {{u"&Doe Peter"}, u"&Roe Mary\r\nDoe John", u"&Roe Mary\r\n&Doe John"},
      {{u"&Doe Peter"}, u"&Doe John", u"&Doe John"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Marked(c.library, c.author), c.marked) << std::string(c.author.begin(), c.author.end());
}

TEST(SurnameMarks, MarkingRenamesTheBookFile) {
  Library l;
  l.Author(u"&Doe Peter");
  XELLibraryFile& book = l.Author(u"Doe John");
  book.RenameIfModified();
  std::string before = win::Utf16ToUtf8(book.path.View());
  book.modified = false;
  book.DetectAuthorSurname();
  EXPECT_EQ(S(book.author), u"&Doe John");
  EXPECT_TRUE(book.surnamesMarked);
  std::string after = win::Utf16ToUtf8(book.path.View());
  EXPECT_NE(before, after);
  EXPECT_TRUE(Exists(after));
  // Unchanged: not stored, not renamed.
  XELLibraryFile& other = l.Author(u"Nobody Known Here");
  other.RenameIfModified();
  other.modified = false;
  other.DetectAuthorSurname();
  EXPECT_FALSE(other.modified);
}

TEST(SurnameMarks, CopyMatchesLinesByPosition) {
  Library l;
  XELLibraryFile& source = l.Author(u"&Doe John\r\n&Roe Mary");
  XELLibraryFile& same = l.Author(u"doe john\r\nSomebody Else");
  source.CopySurnameMarks(same);
  EXPECT_EQ(S(same.author), u"&Doe John\r\nSomebody Else");
  XELLibraryFile& swapped = l.Author(u"Roe Mary\r\nDoe John");
  source.CopySurnameMarks(swapped);
  EXPECT_EQ(S(swapped.author), u"Roe Mary\r\nDoe John") << "a name on another line is not copied";
  XELLibraryFile& shorter = l.Author(u"Someone\r\nRoe Mary\r\nThird");
  source.CopySurnameMarks(shorter);
  EXPECT_EQ(S(shorter.author), u"Someone\r\n&Roe Mary\r\nThird");
}

TEST(AuthorPropagation, NamesUnnamedBooksStartingWithTheAuthor) {
  Library l;
  XELLibraryFile& plain = l.Unnamed({u"Doe John", u"The Long Road"});
  XELLibraryFile& comma = l.Unnamed({u"DOE JOHN, The Short Walk", u"Chapter one"});
  XELLibraryFile& longer = l.Unnamed({u"Doe Johnson", u"Other Road"});
  XELLibraryFile& elsewhere = l.Unnamed({u"Roe Mary", u"Third Book"});
  XELLibraryFile& source = l.Author(u"Doe John");
  source.PropagateAuthor();
  EXPECT_EQ(S(plain.author), u"Doe John");
  EXPECT_EQ(S(plain.title), u"The Long Road");
  EXPECT_EQ(S(comma.author), u"Doe John");
  EXPECT_EQ(S(comma.title), u"The Short Walk");
  EXPECT_EQ(S(longer.author), u"Doe John") << "the test is a plain prefix";
  EXPECT_TRUE(elsewhere.author.IsEmpty());
}

TEST(AuthorPropagation, EndsWithBooksThatCannotBeNamed) {
  // Books whose line starts with the name but that give no title, and a book
  // whose file is gone, stay in the index; the walk still ends.
  Library l;
  std::vector<XELLibraryFile*> untitled;
  for (int i = 0; i < 5; ++i) untitled.push_back(&l.Unnamed({u"Doe John", u"1234"}));
  XELLibraryFile& gone = l.Unnamed({u"Doe John", u"The Lost Book"});
  l.library.cache.Clear();
  std::filesystem::remove(win::Utf16ToUtf8(gone.path.View()));
  std::vector<XELLibraryFile*> named;
  for (int i = 0; i < 5; ++i) named.push_back(&l.Unnamed({u"Doe John", u"Story " + std::u16string(1, u'A' + i)}));
  XELLibraryFile& source = l.Author(u"Doe John");
  source.PropagateAuthor();
  for (XELLibraryFile* b : untitled) EXPECT_TRUE(b->author.IsEmpty());
  for (XELLibraryFile* b : named) EXPECT_EQ(S(b->author), u"Doe John");
  EXPECT_TRUE(gone.missing);
  EXPECT_TRUE(gone.author.IsEmpty());
}

TEST(AuthorPropagation, EmptyOrUnmarkedAuthor) {
  Library l;
  XELLibraryFile& unnamed = l.Unnamed({u"Doe John", u"The Long Road"});
  XELLibraryFile& empty = l.Book({u"x"});
  empty.PropagateAuthor();
  EXPECT_TRUE(unnamed.author.IsEmpty());
  // Unmarked: only the unnamed books; "Doe John" elsewhere gets no marks.
  XELLibraryFile& holder = l.Author(u"Doe John");
  XELLibraryFile& source = l.Author(u"Doe John");
  source.PropagateAuthor();
  EXPECT_EQ(S(unnamed.author), u"Doe John");
  EXPECT_EQ(S(holder.author), u"Doe John");
  // Several author lines are looked for as one text.
  XELLibraryFile& later = l.Unnamed({u"Roe Mary", u"Another Road"});
  l.Author(u"Roe Mary\r\nDoe John").PropagateAuthor();
  EXPECT_TRUE(later.author.IsEmpty());
}

TEST(AuthorPropagation, MarksForWholeNamesAndSurnames) {
  Library l;
  XELLibraryFile& same = l.Author(u"Doe John");
  XELLibraryFile& reversed = l.Author(u"John Doe");
  XELLibraryFile& longer = l.Author(u"Doe Johnson");
  XELLibraryFile& secondLine = l.Author(u"Roe Mary\r\nDoe John");
  XELLibraryFile& displayed = l.Unnamed({u"DOE John", u"The Long Road"});
  XELLibraryFile& source = l.Author(u"&Doe John");
  source.PropagateAuthor();
  EXPECT_EQ(S(same.author), u"&Doe John");
  EXPECT_EQ(S(reversed.author), u"John &Doe") << "the surname marking finds DOE";
  EXPECT_EQ(S(longer.author), u"&Doe Johnson");
  EXPECT_EQ(S(secondLine.author), u"Roe Mary\r\n&Doe John");
  // An unnamed book takes the name and then the marks from the surname index.
  EXPECT_EQ(S(displayed.author), u"&Doe John");
  EXPECT_EQ(S(displayed.title), u"The Long Road");
}
