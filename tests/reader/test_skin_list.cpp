// The skin lists of the option pages: names from the folder, their order,
// the chosen entry, the neighbour of a deletion and the copies of Add.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../library/library_test_util.h"
#include "XEL_SkinList.h"

using namespace librarytest;

namespace {

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(SkinList, ZipFilesSortedIgnoringCaseAPrefixFirst) {
  TempDir dir;
  for (const char* f : {"c.ZIP", "B.zip", "a.zip", "ab.zip", "A.txt", "zip", "x.zipx"}) Put(dir.File(f), "z");
  std::filesystem::create_directories(dir.File("folder.zip"));
  const std::vector<std::u16string> names = XELListSkinNames(dir.Wide(""));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"ab", u"B", u"c"}));
  const std::vector<std::u16string> entries = XELSkinListEntries(names);
  EXPECT_EQ(entries.front(), u"") << "the empty entry (no skin) comes first";
  EXPECT_EQ(XELFindSkinEntry(entries, XELWideString(u"b")), 3);
  EXPECT_EQ(XELFindSkinEntry(entries, XELWideString(u"gone")), 0);
  EXPECT_EQ(XELFindSkinEntry(entries, XELWideString()), 0);
  EXPECT_TRUE(XELListSkinNames(dir.Wide("missing/")).empty());
}

TEST(SkinList, TheNeighbourOfADeletedSkin) {
  const struct {
    std::int32_t count, deleted, chosen;
  } cases[] = {
      {4, 1, 2},  // the first of three: the next
      {4, 2, 3},  // a middle one: the next
      {4, 3, 2},  // the last: the one before
      {2, 1, 0},  // the only skin: the empty entry
  };
  for (const auto& c : cases) EXPECT_EQ(XELSkinNeighbour(c.count, c.deleted), c.chosen) << c.count << "/" << c.deleted;
}

TEST(SkinList, BookSkinsReplaceScrollSkinsKeep) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("src"));
  std::filesystem::create_directories(dir.File("Skins"));
  Put(dir.File("src/page.zip"), "new");
  Put(dir.File("src/other.zip"), "other");
  Put(dir.File("Skins/page.zip"), "old");
  const std::vector<XELWideString> files{dir.Wide("src/page.zip"), dir.Wide("src/other.zip"),
                                         dir.Wide("src/missing.zip")};
  EXPECT_EQ(XELCopySkinFiles(files, dir.Wide("Skins/"), false), 1);
  EXPECT_EQ(Read(dir.File("Skins/page.zip")), "old") << "a scroll skin of that name stays";
  EXPECT_EQ(Read(dir.File("Skins/other.zip")), "other");
  EXPECT_EQ(XELCopySkinFiles(files, dir.Wide("Skins/"), true), 2);
  EXPECT_EQ(Read(dir.File("Skins/page.zip")), "new") << "a book skin of that name is replaced";
}
