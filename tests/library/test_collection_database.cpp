// Collection databases: the writer's round trip and its failures at every
// file call, files built byte by byte in the compact and the legacy form,
// the Global.cfg / GlobalOld.cfg fall-back, short and damaged files, and the
// records of another installation's whole configuration.
#include <gtest/gtest.h>

#include <filesystem>

#include "XELKeys.h"
#include "XEL_CollectionDatabase.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "library_test_util.h"
#include "platform/win/win_file_fault.h"

using namespace librarytest;

namespace {

// Bytes followed by their digest under the key, as a file.
void WriteSigned(const std::string& path, const Bytes& tree, XELKeyId key) {
  WriteFile(path, tree);
  XELFile f;
  f.Open(XELFileOpen(XELWideString(win::Utf8ToUtf16(path)), true), 12, 2);
  XELCrypt crypt = XELKeys::Crypt(key);
  f.WriteChecksumWith(16, crypt, 1, 0, static_cast<std::int64_t>(tree.size()));
  f.Close();
}

// Record keys and titles of list 2311 in id order.
std::vector<std::pair<std::u16string, std::u16string>> Records(const XELOpt& tree) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  const XELOpt* list = tree.Find(kCollectionRecordList);
  if (list == nullptr) return out;
  for (XELOpt* r = list->FirstChild(); r != nullptr; r = list->NextChild(r))
    out.emplace_back(r->AsWideString(), r->GetWideString(kPubInfoTitle, u""));
  return out;
}

// A tree whose list holds one record "a.qlb" titled with the text.
XELOpt& OneRecord(XELOpt& tree, const std::u16string& title) {
  XELOpt* record = tree.FindOrAdd(kCollectionRecordList)->SetText(0, XELWideString(u"a.qlb"));
  record->SetText(kPubInfoTitle, XELWideString(title));
  return tree;
}

struct Books {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));

  XELLibraryFile& Book(const std::string& path, const std::u16string& title, int previewLines = 0) {
    XELOpt record;
    record.SetText(kPubInfoTitle, XELWideString(title));
    record.SetUInt(kPubInfoSizeLow, 1234);
    record.SetInt(kPubInfoPercent, 40);
    XELOpt* lines = previewLines > 0 ? record.FindOrAdd(kPubInfoPreviewLines) : nullptr;
    for (int i = 0; i < previewLines; ++i)
      lines->SetText(static_cast<std::uint32_t>(i), XELWideString(u"line " + std::u16string(1, u'a' + i)));
    return *new XELLibraryFile(library, &record, main, "1234", dir.Wide(path));
  }
};

}  // namespace

TEST(CollectionDatabase, RoundTripIsTheTreePlusSixteenBytes) {
  Books books;
  XELCollectionDatabaseWriter writer;
  writer.Add(books.Book("one.qlb", u"First", 17));
  writer.Add(books.Book("sub/two.qlb", u"Second"));
  // Two books of one name in different folders: both records stay.
  writer.Add(books.Book("other/two.qlb", u"Third"));
  const std::string path = books.dir.File("index.cfg");
  writer.Write(XELWideString(win::Utf8ToUtf16(path)));

  const Bytes tree = TreeBytes(writer.Root());
  EXPECT_EQ(std::filesystem::file_size(path), tree.size() + 16);
  EXPECT_FALSE(Exists(path + ".tmp~"));

  std::unique_ptr<XELOpt> back = XELLoadCollectionDatabase(false, XELWideString(win::Utf8ToUtf16(path)));
  EXPECT_EQ(TreeBytes(*back), tree);
  EXPECT_EQ(Records(*back), (std::vector<std::pair<std::u16string, std::u16string>>{
                                {u"one.qlb", u"First"}, {u"two.qlb", u"Second"}, {u"two.qlb", u"Third"}}));
  const XELOpt* list = back->Find(kCollectionRecordList);
  std::vector<std::uint32_t> ids;
  for (XELOpt* r = list->FirstChild(); r != nullptr; r = list->NextChild(r)) ids.push_back(r->Id());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2}));
  // All 17 preview lines of the first book are written and read.
  EXPECT_EQ(list->Find(0)->Find(kPubInfoPreviewLines)->ChildCount(), 17);
  EXPECT_EQ(list->Find(0)->GetInt(kPubInfoPercent, -1), 40);
}

// Files built byte by byte: list 2311 with one record "a.qlb" titled "Hi".
TEST(CollectionDatabase, HandBuiltCompactAndLegacyFiles) {
  // clang-format off
  const Bytes compact = {0x00, 0x00,                                                        // root
                         0x40, 0x07, 0x09,                                                  // 2311, no value
                         0x0A, 0x00, 'a',  0,    '.',  0,    'q',  0,    'l',  0,    'b', 0,  // record 0
                         0x04, 0x22, 'H',  0,    'i',  0,    0xFF,                          // title
                         0xFF, 0xFF, 0xFF};
  const Bytes legacy = {0x00, 0x00, 0x00, 0x00,                                                 // root
                        0x07, 0x09, 0x00, 0x00,                                                 // 2311
                        0x00, 0x00, 0x0A, 0x00, 'a',  0,    '.',  0,   'q', 0, 'l', 0, 'b', 0,  // record 0
                        0x22, 0x00, 0x04, 0x00, 'H',  0,    'i',  0,    0xFF, 0xFF,             // title
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // clang-format on
  TempDir dir;
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {{u"a.qlb", u"Hi"}};
  struct Case {
    const Bytes* bytes;
    XELKeyId key;
    XELCollectionForm form;
  } cases[] = {
      {&compact, XELKeyId::ConfigCurrent, XELCollectionForm::Compact},
      {&legacy, XELKeyId::ConfigLegacy, XELCollectionForm::Legacy},
      // The key tells the form: the compact bytes under the older key do
      // not read as a legacy tree, nor the legacy bytes as a compact one.
      {&compact, XELKeyId::ConfigLegacy, XELCollectionForm::None},
      {&legacy, XELKeyId::ConfigCurrent, XELCollectionForm::None},
      // Another key entirely.
      {&compact, XELKeyId::ContainerDigest, XELCollectionForm::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form));
    WriteSigned(dir.File("x.cfg"), *c.bytes, c.key);
    const Bytes before = ReadFile(dir.File("x.cfg"));
    XELOpt tree;
    tree.SetInt(5, 5);  // emptied first
    EXPECT_EQ(XELReadCollectionDatabaseFile(dir.Wide("x.cfg"), tree), c.form);
    if (c.form == XELCollectionForm::None)
      EXPECT_EQ(tree.ChildCount(), 0);
    else
      EXPECT_EQ(Records(tree), expected);
    // Read only: a legacy file stays as it was.
    EXPECT_EQ(ReadFile(dir.File("x.cfg")), before);
  }
}

TEST(CollectionDatabase, FolderFallsBackToGlobalOldCfg) {
  TempDir dir;
  XELOpt old;
  WriteSigned(dir.File("GlobalOld.cfg"), TreeBytes(OneRecord(old, u"old")), XELKeyId::ConfigCurrent);
  XELOpt current;
  const Bytes good = TreeBytes(OneRecord(current, u"current"));

  // A good Global.cfg wins, with or without the trailing separator.
  WriteSigned(dir.File("Global.cfg"), good, XELKeyId::ConfigCurrent);
  EXPECT_EQ(Records(*XELLoadCollectionDatabase(true, dir.Wide(""))).at(0).second, u"current");
  std::string bare = dir.File("");
  bare.pop_back();
  EXPECT_EQ(Records(*XELLoadCollectionDatabase(true, XELWideString(win::Utf8ToUtf16(bare)))).at(0).second, u"current");

  // Damaged ways: a changed byte, cut short, 16 bytes, empty, a tree that
  // runs past its end under a valid digest, nesting past the cap.
  Bytes flipped = ReadFile(dir.File("Global.cfg"));
  flipped[3] ^= 1;
  Bytes pastEnd = good;
  pastEnd.resize(pastEnd.size() - 2);
  Bytes deep = {0x00, 0x00};
  for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {0x00, 0x01});
  for (int i = 0; i < 201; ++i) deep.push_back(0xFF);
  const struct {
    const char* name;
    Bytes bytes;
    bool sign;
  } damaged[] = {
      {"flipped", flipped, false},      {"cut", Bytes(flipped.begin(), flipped.end() - 1), false},
      {"sixteen", Bytes(16, 0), false}, {"empty", {}, false},
      {"past the end", pastEnd, true},  {"too deep", deep, true},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    if (d.sign)
      WriteSigned(dir.File("Global.cfg"), d.bytes, XELKeyId::ConfigCurrent);
    else
      WriteFile(dir.File("Global.cfg"), d.bytes);
    EXPECT_EQ(Records(*XELLoadCollectionDatabase(true, dir.Wide(""))).at(0).second, u"old");
    // As a file of its own it gives an empty tree, never an exception.
    std::unique_ptr<XELOpt> alone = XELLoadCollectionDatabase(false, dir.Wide("Global.cfg"));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->ChildCount(), 0);
  }
  // Neither file readable, a missing folder, an empty path: an empty tree.
  std::filesystem::remove(dir.File("GlobalOld.cfg"));
  EXPECT_EQ(XELLoadCollectionDatabase(true, dir.Wide(""))->ChildCount(), 0);
  EXPECT_EQ(XELLoadCollectionDatabase(true, dir.Wide("none/"))->ChildCount(), 0);
  EXPECT_EQ(XELLoadCollectionDatabase(false, XELWideString())->ChildCount(), 0);
  // A folder given as a file is no database.
  EXPECT_EQ(XELLoadCollectionDatabase(false, dir.Wide(""))->ChildCount(), 0);
}

TEST(CollectionDatabase, WriteFailingAtAnyCallKeepsTheOldFile) {
  Books books;
  const std::string path = books.dir.File("index.cfg");
  const XELWideString target(win::Utf8ToUtf16(path));
  XELOpt old;
  XELWriteCollectionDatabase(target, OneRecord(old, u"old"));
  const Bytes oldBytes = ReadFile(path);

  XELCollectionDatabaseWriter writer;
  for (int i = 0; i < 50; ++i) writer.Add(books.Book("b" + std::to_string(i) + ".qlb", u"New"));
  Bytes newBytes;
  win::FaultyFileSystem faults;
  bool sawOld = false, sawNew = false;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    {
      win::ScopedFileSystem use(faults);
      faults.Reset();
      faults.FailCall(n);
      bool threw = false;
      try {
        writer.Write(target);
      } catch (const XELCollectionDatabaseError&) {
        threw = true;
      }
      if (!faults.Fired()) {
        EXPECT_FALSE(threw);
        break;
      }
      // A fault that changes nothing on disk (closing a handle whose data
      // is synced already) may pass unnoticed; the file is then the new one.
      if (!threw) {
        EXPECT_NE(ReadFile(path), oldBytes);
      }
    }
    // The old file or the whole new one, and no temporary file left.
    const Bytes now = ReadFile(path);
    if (now == oldBytes) {
      sawOld = true;
    } else {
      EXPECT_EQ(now.size(), TreeBytes(writer.Root()).size() + 16);
      EXPECT_EQ(Records(*XELLoadCollectionDatabase(false, target)).size(), 50u);
      sawNew = true;
      XELWriteCollectionDatabase(target, old);  // back to the old file for the next step
    }
    EXPECT_FALSE(Exists(path + ".tmp~"));
    ASSERT_LT(n, 1000);
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);  // only the folder sync after the rename comes late
  EXPECT_EQ(Records(*XELLoadCollectionDatabase(false, target)).size(), 50u);
}

TEST(CollectionDatabase, CannotCreateTheFileThrowsAndChangesNothing) {
  TempDir dir;
  XELOpt tree;
  EXPECT_THROW(XELWriteCollectionDatabase(dir.Wide("missing/index.cfg"), OneRecord(tree, u"x")),
               XELCollectionDatabaseError);
  EXPECT_FALSE(Exists(dir.File("missing")));
}

TEST(CollectionDatabase, ListsWithoutRecords) {
  TempDir dir;
  XELOpt none;
  none.SetInt(517, 3);
  WriteSigned(dir.File("a.cfg"), TreeBytes(none), XELKeyId::ConfigCurrent);
  EXPECT_TRUE(Records(*XELLoadCollectionDatabase(false, dir.Wide("a.cfg"))).empty());
  XELOpt empty;
  empty.FindOrAdd(kCollectionRecordList);
  WriteSigned(dir.File("b.cfg"), TreeBytes(empty), XELKeyId::ConfigCurrent);
  std::unique_ptr<XELOpt> tree = XELLoadCollectionDatabase(false, dir.Wide("b.cfg"));
  ASSERT_NE(tree->Find(kCollectionRecordList), nullptr);
  EXPECT_EQ(tree->Find(kCollectionRecordList)->ChildCount(), 0);
}
