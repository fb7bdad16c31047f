// A plain text imported without author and title is named from its first
// lines by the library, and the book file follows the name.
#include <gtest/gtest.h>

#include <memory>

#include "XEL_FrontEnd.h"
#include "XEL_Library.h"
#include "import_test_util.h"

namespace {

using importtest::U;
using importtest::W;

// Each test builds its own instance as a local variable and runs several imports through it,
// because what an earlier book leaves in the library decides how a later one is named.
struct PlainImport : importtest::Fixture {
  std::shared_ptr<XELFrontEndContext> context = std::make_shared<XELFrontEndContext>();

  PlainImport() {
    context->languagesFolder = W(std::string(XEL_SOURCE_DIR) + "/data/languages/");
    XELInstallTextFrontEnds(pipeline, context);
  }
  // Takes the whole path through the pipeline: the text is written to a source file, queued and
  // run. The returned record stays with the pipeline, so callers only read or change it.
  XELLibraryFile* Import(const std::string& name, const std::string& text) {
    const std::string path = Src(name);
    importtest::WriteFile(path, importtest::Bytes(text.begin(), text.end()));
    pipeline.Queue.AppendFile(W(path), {});
    pipeline.Run();
    return pipeline.LastImportedBook;
  }
};

// Enough text that the library takes the file for a book (tiny files are
// not named).
std::string Story() {
  std::string story;
  // One round is 168 bytes, so the story comes to 40 * 168 = 6720 bytes. Each sentence ends in an
  // empty line and so stands apart from the lines a test puts in front.
  for (int i = 0; i < 40; ++i)
    story +=
        "Once upon a time a keeper lived by the sea and watched the lamp every night of the year.\r\n\r\n"
        "He wrote down the ships that passed and the weather that came with them.\r\n\r\n";
  return story;
}

}  // namespace

TEST(ImportDetection, PlainTextIsNamedFromItsFirstLines) {
  PlainImport t;
  XELLibraryFile* first = t.Import("first.txt", std::string("Some words\r\n\r\n") + Story());
  ASSERT_NE(first, nullptr);
  first->SetAuthor(W("Doe John"));  // the library now knows the name
  XELLibraryFile* marked = t.Import("second.txt", std::string("Other words\r\n\r\n") + Story());
  ASSERT_NE(marked, nullptr);
  marked->SetAuthor(W("&Roe Peter"));  // and a marked surname

  // The first line differs from the known "Doe John" only in case, and the author is expected in
  // the known spelling, not as "DOE John". The next line with text then becomes the title.
  XELLibraryFile* book = t.Import("road.txt", std::string("DOE John\r\n\r\nThe Long Road\r\n\r\n") + Story());
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(U(book->author), "Doe John");
  EXPECT_EQ(U(book->title), "The Long Road");
  // Only the title is looked for in the path, so the test does not fix the folder or the rest of
  // the file name.
  const std::string path = U(book->path);
  EXPECT_NE(path.find("The Long Road"), std::string::npos) << path;
  EXPECT_TRUE(std::filesystem::exists(path));
  // The names are stored in the book itself.
  std::unique_ptr<XELOpt> stored = librarytest::ReadPubInfo(path);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(U(stored->GetText(kPubInfoTitle, XELWideString())), "The Long Road");
}

TEST(ImportDetection, OneSurnameFirstLineNamesTheBook) {
  PlainImport t;
  // Nothing was imported before, so no author is known here. The title comes first and the name
  // second, and "DOE John" keeps its capitals because there is no known spelling to replace it.
  XELLibraryFile* book = t.Import(
      "lamp.txt", std::string("THE LIGHTHOUSE LAMP\r\n\r\nDOE John\r\n\r\nNovel\r\n\r\n2009\r\n\r\n") + Story());
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(U(book->author), "DOE John");
  EXPECT_EQ(U(book->title), "THE LIGHTHOUSE LAMP");
}

TEST(ImportDetection, AnImportedAuthorGetsTheSurnameMarksTheLibraryKnows) {
  PlainImport t;
  XELLibraryFile* first = t.Import("first.txt", std::string("Some words\r\n\r\n") + Story());
  ASSERT_NE(first, nullptr);
  first->SetAuthor(W("&Roe Peter"));
  // The header names a different person with the same surname: "Roe Mary" becomes "&Roe Mary"
  // after "&Roe Peter", so the mark goes with the surname and not with the full name.
  XELLibraryFile* book = t.Import("headed.txt",
                                  "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\n"
                                  "AUTHOR: Roe Mary\r\n"
                                  "TITLE: The Short Walk\r\n"
                                  "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n" +
                                      Story());
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(U(book->author), "&Roe Mary");
  EXPECT_EQ(U(book->title), "The Short Walk");
}

TEST(ImportDetection, ATitleWithoutAuthorIsSplitAtItsFirstFullStop) {
  PlainImport t;
  // Writes a header that has a title line but no author line, which is the condition for the
  // split.
  auto headed = [&](const std::string& name, const std::string& title) {
    return t.Import(name, "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nTITLE: " + title +
                              "\r\n_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n" + Story());
  };
  XELLibraryFile* split = headed("split.txt", "Doe John. The Long Road");
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(U(split->author), "Doe John");
  EXPECT_EQ(U(split->title), "The Long Road");
  // Without a full stop there is nothing to split, so the title stays whole and the author empty.
  XELLibraryFile* whole = headed("whole.txt", "The Long Road");
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(U(whole->author), "");
  EXPECT_EQ(U(whole->title), "The Long Road");
  // A full stop alone is not enough: "Doe" and "Ro" are too short to be taken for an author and a
  // title, so the text stays one title.
  XELLibraryFile* shortTitle = headed("short.txt", "Doe. Ro");
  ASSERT_NE(shortTitle, nullptr);
  EXPECT_EQ(U(shortTitle->author), "");
  EXPECT_EQ(U(shortTitle->title), "Doe. Ro");
}
