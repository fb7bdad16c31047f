// Archives made by Info-ZIP: nested archives, members of the same name in
// different folders, names that try to leave the extraction folder, and a
// member that does not decode.
#include <gtest/gtest.h>

#include "import_test_util.h"

using namespace importtest;

namespace {

const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/";

// Runs one archive job; the source names the text front end saw.
std::vector<std::u16string> ImportArchiveFixture(Fixture& f, const std::string& fixture) {
  std::vector<std::u16string> seen;
  f.pipeline.FrontEnds[static_cast<std::size_t>(XELImportFrontEnd::Text)] = [&seen](XELImportPipeline&,
                                                                                    const XELImportSource& s) {
    // The member is there, with its bytes, while its front end reads it.
    EXPECT_TRUE(XELFileExists(s.path));
    seen.emplace_back(s.sourceName.View());
  };
  const std::string copy = f.Src(std::filesystem::path(fixture).filename().string());
  std::filesystem::copy_file(kFixtures + fixture, copy);
  f.pipeline.Queue.AppendFile(W(copy));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  EXPECT_EQ(f.TempEntries(), 0u) << fixture;
  return seen;
}

}  // namespace

TEST(ImportArchives, NestedArchiveFromInfoZip) {
  Fixture f;
  const auto seen = ImportArchiveFixture(f, "import/nested.zip");
  const std::u16string z = win::Utf8ToUtf16(f.Src("nested.zip"));
  EXPECT_EQ(seen,
            (std::vector<std::u16string>{z + u" | outer.txt", z + u" | deep.txt", z + u" | inner.zip | inner.txt"}));
  EXPECT_TRUE(f.lines.empty());
}

TEST(ImportArchives, MembersOfTheSameNameInDifferentFolders) {
  Fixture f;
  const auto seen = ImportArchiveFixture(f, "zip/folders.zip");
  const std::u16string z = win::Utf8ToUtf16(f.Src("folders.zip"));
  EXPECT_EQ(seen, (std::vector<std::u16string>{z + u" | text.txt", z + u" | CONFIG.INI", z + u" | text.txt"}));
}

TEST(ImportArchives, NamesCannotLeaveThePrivateFolder) {
  Fixture f;
  const auto seen = ImportArchiveFixture(f, "zip/evilnames.zip");
  const std::u16string z = win::Utf8ToUtf16(f.Src("evilnames.zip"));
  EXPECT_EQ(seen, (std::vector<std::u16string>{z + u" | escape.txt", z + u" | absolute.txt", z + u" | up.txt",
                                               z + u" | ok.txt"}));
  EXPECT_FALSE(Exists(f.dir.File("escape.txt")));
  EXPECT_FALSE(Exists(f.dir.File("up.txt")));
  EXPECT_FALSE(Exists(f.src + "/escape.txt"));
}

TEST(ImportArchives, DamagedMemberIsLoggedAndTheRestImported) {
  Fixture f;
  const auto seen = ImportArchiveFixture(f, "zip/corrupt.zip");
  const std::u16string z = win::Utf8ToUtf16(f.Src("corrupt.zip"));
  EXPECT_EQ(seen, (std::vector<std::u16string>{z + u" | chapter2.txt", z + u" | empty.txt"}));
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], u"ERROR: Archive member not extracted - " + z + u" | chapter1.txt");
  EXPECT_TRUE(f.pipeline.Log.ErrorsLogged);
}

// ARJ and LZH archives take the same walk: a damaged member is logged and
// the members after it are imported.
TEST(ImportArchives, ArjAndLzhMembersAreImported) {
  for (const std::string fixture : {"arj/damaged.arj", "lzh/damaged.lzh"}) {
    SCOPED_TRACE(fixture);
    Fixture f;
    const auto seen = ImportArchiveFixture(f, fixture);
    const std::u16string z = win::Utf8ToUtf16(f.Src(std::filesystem::path(fixture).filename().string()));
    EXPECT_EQ(seen, (std::vector<std::u16string>{z + u" | binary.bin", z + u" | empty.txt", z + u" | notes.txt"}));
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(f.lines[0], u"ERROR: Archive member not extracted - " + z + u" | chapter.txt");
  }
}
