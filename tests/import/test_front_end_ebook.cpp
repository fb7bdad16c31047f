// The e-book front ends through the pipeline: ePub packages made by pandoc
// and by hand, Palm databases and TCR books become books whose chapter
// order, headings and pictures the reader shows; unreadable files give the
// error line of their format and no book.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "XEL_BuildStreams.h"
#include "XEL_FrontEnd.h"
#include "XEL_FrontEndEbook.h"
#include "XEL_ReaderBook.h"
#include "XEL_TextAtom.h"
#include "import_test_util.h"

namespace {

using importtest::Fixture;
using importtest::U;
using importtest::W;

const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/";

// Both sets of front ends get the same context and therefore work on the same engine. The context
// is kept as a member so that a test can look at that engine after a run.
struct EbookImport : Fixture {
  std::shared_ptr<XELFrontEndContext> context = std::make_shared<XELFrontEndContext>();

  EbookImport() {
    context->languagesFolder = W(std::string(XEL_SOURCE_DIR) + "/data/languages/");
    XELInstallTextFrontEnds(pipeline, context);
    XELInstallEbookFrontEnds(pipeline, context);
  }
  // Imports a copy of the fixture under the name; the new record or null.
  XELLibraryFile* Import(const std::string& fixture, const std::string& name) {
    // The copy's name is chosen apart from the fixture's, so one test can import a .pdb fixture as
    // a .prc file.
    const std::string path = Src(name);
    importtest::WriteFile(path, importtest::ReadFile(kFixtures + fixture));
    // Cleared before the run, so a failed import gives null and not the book of an earlier call.
    pipeline.LastImportedBook = nullptr;
    pipeline.Queue.AppendFile(W(path), {});
    pipeline.Run();
    return pipeline.LastImportedBook;
  }
};

// What the reader shows of a book: its paragraphs (without the leading
// tab), the paragraphs that are headings, and its pictures by name with
// the size of their data.
struct Shown {
  // The position in this list is the reader's paragraph number. Empty paragraphs are kept, since
  // heading ids and the results of Find depend on it.
  std::vector<std::string> paragraphs;
  std::vector<std::string> headings;
  std::vector<std::string> pictures;
  // Counts the picture objects met in the text, while the list above holds the pictures stored in
  // the book. A picture can be stored without being placed, so tests check both.
  std::size_t placedPictures = 0;

  std::string Text() const {
    std::string all;
    for (const std::string& p : paragraphs) all += p + "|";
    return all;
  }
  // The paragraph index of the first paragraph holding the words; -1 when none.
  std::ptrdiff_t Find(const std::string& words) const {
    // The words must lie within one paragraph; a phrase that runs over a paragraph end is not
    // found.
    for (std::size_t i = 0; i < paragraphs.size(); ++i)
      if (paragraphs[i].find(words) != std::string::npos) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
};

Shown Show(XELLibraryFile& record) {
  Shown shown;
  XELRenderParag engine;
  XELReaderBook reader(engine);
  // A book that does not open gives an empty result, not a failure of its own. A test that expects
  // something to be absent therefore also needs a check that some text is present.
  if (reader.Open(record, {}) != XELOpenBookResult::Opened) return shown;
  // Each atom belongs to the paragraph the reader is in.
  std::vector<std::u16string> paragraphs;
  // The paragraph index lets the atom reader tell which paragraph it is in; the loop below sorts
  // the atoms by that number.
  XELTextAtomRead atoms(reader.textStream, 0, static_cast<std::int64_t>(reader.textSize), &reader.paragraphIndex);
  for (std::int32_t kind; (kind = atoms.Next(false)) != kAtomNone;) {
    // A negative paragraph number is raised to 0 before the cast, which would otherwise turn it
    // into a huge index.
    const auto at = static_cast<std::size_t>(std::max(atoms.paragraph, 0));
    // Growing to at + 1 leaves empty entries for paragraphs that were passed over: going from
    // paragraph 2 to 5 makes 6 entries, with 3 and 4 empty.
    if (paragraphs.size() <= at) paragraphs.resize(at + 1);
    if (kind == kAtomText) paragraphs[at] += atoms.text.View();
    // Spaces arrive as a count, not as text, and have to be put back for phrases of several words
    // to be found.
    if (kind == kAtomSpaces) paragraphs[at].append(static_cast<std::size_t>(atoms.countOrLength), u' ');
    if (kind == kAtomObject && atoms.styleOrType == 1) ++shown.placedPictures;
  }
  for (const std::u16string& p : paragraphs) {
    // Headings are compared as whole strings, so tabs and spaces are cut from both ends; "\tSpring
    // " has to equal "Spring".
    std::string text = win::Utf16ToUtf8(p);
    while (!text.empty() && (text[0] == '\t' || text[0] == ' ')) text.erase(0, 1);
    while (!text.empty() && (text.back() == '\t' || text.back() == ' ')) text.pop_back();
    shown.paragraphs.push_back(text);
  }
  // A heading's id is its paragraph number. The list ends at the last paragraph that gave an atom,
  // so an id beyond it is skipped and not used as an index.
  if (const XELOpt* headings = reader.options.Find(kBuildOptHeadings))
    for (const XELOpt* h = headings->FirstChild(); h != nullptr; h = headings->NextChild(h))
      if (h->Id() < shown.paragraphs.size()) shown.headings.push_back(shown.paragraphs[h->Id()]);
  for (XELImageListObject* picture : reader.pictures.BuildIndex())
    shown.pictures.push_back(U(picture->name) + " " + std::to_string(picture->size));
  // Sorted so that the expected lists do not depend on the order of the picture index.
  std::sort(shown.pictures.begin(), shown.pictures.end());
  // Everything shown has been copied into strings by now, so the result does not need the open
  // reader.
  reader.Release();
  return shown;
}

TEST(EpubFrontEnd, PandocBooksKeepChapterOrderHeadingsAndPictures) {
  for (const char* fixture : {"epub/pandoc2.epub", "epub/pandoc3.epub"}) {
    SCOPED_TRACE(fixture);
    EbookImport t;
    XELLibraryFile* record = t.Import(fixture, "garden.epub");
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(t.pipeline.Log.ErrorsLogged);
    EXPECT_EQ(U(record->title), "The Keeper\u2019s Garden");
    EXPECT_EQ(U(record->author).find("Marsh") != std::string::npos, true) << U(record->author);
    EXPECT_EQ(U(record->language), "English");
    const Shown shown = Show(*record);
    const std::ptrdiff_t spring = shown.Find("Spring"), summer = shown.Find("Summer"), autumn = shown.Find("Autumn");
    // Only the first position needs its own check. In the chain below a missing text gives -1,
    // which cannot be greater than the position before it, so the comparison fails. The strict
    // order also demands that each heading is a paragraph apart from its text.
    ASSERT_GE(spring, 0) << shown.Text();
    EXPECT_LT(spring, shown.Find("The first seeds went in under a grey sky."));
    EXPECT_LT(spring, summer);
    EXPECT_LT(summer, shown.Find("The garden hummed with bees."));
    EXPECT_LT(summer, autumn);
    EXPECT_LT(autumn, shown.Find("Apples came down in the wind."));
    // (In pandoc's epub2 the heading "Summer" is followed at once by a
    // picture, which the heading pass does not take as a heading.)
    for (const char* heading : {"Spring", "Autumn"})
      EXPECT_NE(std::find(shown.headings.begin(), shown.headings.end(), heading), shown.headings.end())
          << heading << " is a heading: " << testing::PrintToString(shown.headings);
    // The names keep their path within the package, and the number is the size of the picture data
    // in bytes.
    EXPECT_EQ(shown.pictures, (std::vector<std::string>{"EPUB/media/file0.png 162", "EPUB/media/file1.png 148"}));
    EXPECT_EQ(shown.placedPictures, 2u) << "each chapter shows its picture";
    // Searched without the closing bracket, so a tag with attributes would be found too.
    EXPECT_EQ(shown.Text().find("<h1"), std::string::npos);
  }
}

TEST(EpubFrontEnd, HandMadeBookFollowsCoverSpineAndFallbacks) {
  EbookImport t;
  XELLibraryFile* record = t.Import("epub/handmade.epub", "handmade.epub");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(U(record->title), "Hand Made");
  const Shown shown = Show(*record);
  std::vector<std::ptrdiff_t> at;
  for (const char* words :
       {"Cover Page", "First Chapter", "Вторая глава", "Снег шёл весь день.", "Third Chapter", "The first of the two."})
    at.push_back(shown.Find(words));
  // Together with the sorted check this proves that all six texts were found: after a first
  // position of 0 or more, a later -1 would break the order.
  EXPECT_GE(at[0], 0) << shown.Text();
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << shown.Text();
  // The first of the two alternatives was found above; the other must not be shown as well.
  EXPECT_EQ(shown.Find("The second of the two."), -1);
  for (const char* heading : {"Cover Page", "First Chapter", "Вторая глава", "Third Chapter"})
    EXPECT_NE(std::find(shown.headings.begin(), shown.headings.end(), heading), shown.headings.end())
        << heading << " is a heading: " << testing::PrintToString(shown.headings);
  EXPECT_EQ(shown.pictures, (std::vector<std::string>{"OPS/Images/red.png 162"}));
  EXPECT_EQ(shown.placedPictures, 1u);
}

TEST(EpubFrontEnd, HostileBookTakesNothingFromBesideThePackage) {
  EbookImport t;
  // Both files lie in the folder of the imported package. The page is the cover of the hand-made
  // book, so the words "Cover Page" would show that it had been taken in.
  importtest::WriteFile(t.Src("outside.xhtml"), importtest::ReadFile(kFixtures + "epub/src/handmade/OPS/cover.xhtml"));
  importtest::WriteFile(t.Src("secret.png"), importtest::ReadFile(kFixtures + "fb2/red.png"));
  XELLibraryFile* record = t.Import("epub/hostile.epub", "hostile.epub");
  ASSERT_NE(record, nullptr);
  const Shown shown = Show(*record);
  // This has to hold for the next two checks to mean anything, since a book that did not open
  // would also lack the cover and the pictures.
  EXPECT_GE(shown.Find("Only this page belongs to the book."), 0) << shown.Text();
  EXPECT_EQ(shown.Find("Cover Page"), -1) << shown.Text();
  // The message is evaluated only when the check fails, that is when there is a first picture to
  // name.
  EXPECT_TRUE(shown.pictures.empty()) << shown.pictures[0];
}

// The readers keep the accented letters of these Windows-1252 texts (see
// the formats tests); which code page the books are read in is the
// detection's decision, so only unaccented words are looked for here.
TEST(PalmFrontEnd, PalmDatabasesAndTcrBooksBecomeBooks) {
  struct Case {
    const char* fixture;
    const char* name;
    const char* words;
    const char* title;    // null: not checked
    const char* heading;  // null: plain text, whose headings the heading pass decides
  };
  // The words of the first case run across a full stop, from "chapter one." to "Rows of beans". As
  // Find stays within one paragraph, the case also shows that the two sentences were not torn
  // apart.
  const Case cases[] = {
      {"palm/garden-plain.pdb", "plain.pdb", "at dawn, line 1 of chapter one. Rows of beans", "Keeper's Garden",
       nullptr},
      {"palm/garden-compressed.pdb", "compressed.prc", "In winter the keeper opened the Caf", "Keeper's Garden",
       nullptr},
      {"palm/calibre-palmdoc.pdb", "calibre.pdb", "at dawn, line 6 of chapter five.", nullptr, nullptr},
      {"palm/plucker-v2.pdb", "plucker.pdb", "A dash \u2014 in the middle.", "Plucker Garden", "The Keeper's Garden"},
      {"palm/built.tcr", "built.tcr", "at dawn, line 3 of chapter three.", nullptr, nullptr},
      {"palm/calibre.tcr", "calibre.tcr", "line 2 of chapter two.", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // A new import for each case, so an error logged for one file cannot count against the next.
    EbookImport t;
    XELLibraryFile* record = t.Import(c.fixture, c.name);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(t.pipeline.Log.ErrorsLogged);
    // The test for null is needed because a std::string must not be compared with a null pointer.
    if (c.title != nullptr) {
      EXPECT_EQ(U(record->title), c.title) << "the database name";
    }
    const Shown shown = Show(*record);
    EXPECT_GE(shown.Find(c.words), 0) << shown.Text();
    if (c.heading != nullptr) {
      EXPECT_NE(std::find(shown.headings.begin(), shown.headings.end(), c.heading), shown.headings.end())
          << c.heading << " is a heading: " << testing::PrintToString(shown.headings);
    }
  }
  EbookImport t;
  // Kept out of the table because only the heading is checked for this book.
  XELLibraryFile* record = t.Import("palm/plucker-v1.pdb", "plucker.pdb");
  ASSERT_NE(record, nullptr);
  const Shown shown = Show(*record);
  EXPECT_NE(std::find(shown.headings.begin(), shown.headings.end(), "The Keeper's Garden"), shown.headings.end())
      << "the heading style makes a heading: " << shown.Text();
}

TEST(EbookFrontEnds, UnreadableFilesGiveTheirErrorLineAndNoBook) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
  };
  // Each line is only the beginning of the expected message; the path of the source file is added
  // in the loop.
  const Case cases[] = {
      {"broken.epub", "PK not really", "ERROR: ePub read error - "},
      {"text.tcr", "plain text, no signature", "ERROR: PALM convert error - "},
      {"short.pdb", "too short", "ERROR: PALM convert error - "},
  };
  for (const Case& c : cases) {
    EbookImport t;
    importtest::WriteFile(t.Src(c.name), importtest::Bytes(c.bytes.begin(), c.bytes.end()));
    t.pipeline.Queue.AppendFile(W(t.Src(c.name)), {});
    t.pipeline.Run();
    EXPECT_EQ(t.pipeline.LastImportedBook, nullptr) << c.name;
    EXPECT_EQ(t.BookFiles(), 0u) << c.name;
    // The whole line must match, for example "ERROR: PALM convert error - " followed by the path
    // of short.pdb.
    const std::string expected = c.line + t.Src(c.name);
    // The entire log is searched, so other lines may stand before or after the error.
    EXPECT_NE(std::find_if(t.lines.begin(), t.lines.end(),
                           [&](const std::u16string& l) { return win::Utf16ToUtf8(l) == expected; }),
              t.lines.end())
        << c.name;
    // The front ends share this engine, so output left by a failed file could end up in the next
    // book.
    EXPECT_EQ(t.context->engine.firstOutput, nullptr) << "the engine is left empty";
  }
}

}  // namespace
