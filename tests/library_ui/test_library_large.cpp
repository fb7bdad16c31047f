// A large library through the program's own start: the books folder's
// cached records read under "/NOSCANLIB", filed into the library window's
// trees inside the start-up's update bracket. Authors that arrive in random
// order must give the same trees as authors that arrive in key order, with
// every node's children in the index's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../windows/windows_test_app.h"
#include "TQV_Main.h"
#include "XELChars.h"
#include "XEL_Config.h"
#include "XEL_ErrorLog.h"
#include "XEL_LibraryFile.h"
#include "XEL_Options.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

constexpr int kAuthors = 40000;

std::u16string U(const std::string& s) {
  return win::Utf8ToUtf16(s);
}

// The author of book i: distinct names whose digits make the natural order
// differ from the plain one ("Name 9" before "Name 10").
std::u16string AuthorOf(int i) {
  static const char* const kSurnames[] = {"Adams", "baker", "Carter", "Dunn", "evans", "Fox"};
  return U(std::string(kSurnames[i % 6]) + " Name " + std::to_string(i / 6));
}

// A Global.cfg whose cached records list one book per author, in the order
// given, every fifth with a series (a node below its author) and a category
// of two levels.
void WriteConfig(const XELWideString& booksFolder, const std::vector<int>& order) {
  XELOpt config;
  XELOpt* books = config.FindOrAdd(kCfgBooks);
  std::uint32_t id = 0;
  for (int i : order) {
    XELOpt* b = books->FindOrAdd(id++);
    b->SetTextValue(XELWideString(U("b" + std::to_string(i) + ".qlb")));
    b->SetInt(kPubInfoSizeLow, 1000);
    b->SetText(kPubInfoAuthor, XELWideString(AuthorOf(i)));
    b->SetText(kPubInfoTitle, XELWideString(U("Title " + std::to_string(i))));
    if (i % 5 == 0) b->SetText(kPubInfoSeries, XELWideString(U("Saga " + std::to_string(i % 7) + "\\1")));
    b->SetText(kPubInfoCategory,
               XELWideString(U("Genre " + std::to_string(i % 13) + "\\Sub " + std::to_string(i % 4))));
  }
  XELSaveGlobalConfig(booksFolder, config);
}

// Every node below the root as (depth, text), depth first.
void Flatten(vcl::TTreeNode& node, int depth, std::vector<std::pair<int, QString>>& out) {
  for (std::int32_t i = 0; i < node.Count(); ++i) {
    out.emplace_back(depth, node.Item(i)->Text);
    Flatten(*node.Item(i), depth + 1, out);
  }
}

// Each node's children stand in the index's order.
bool SiblingsInIndexOrder(vcl::TTreeNode& node) {
  for (std::int32_t i = 0; i < node.Count(); ++i) {
    if (i > 0 && TQV_Library::CompareTreeNodes(node.Item(i - 1), node.Item(i)) >= 0) return false;
    if (!SiblingsInIndexOrder(*node.Item(i))) return false;
  }
  return true;
}

struct Trees {
  std::vector<std::pair<int, QString>> authors, categories;
  std::int32_t authorCount = 0;
  std::int32_t modelRows = 0;
  bool ordered = false;
  bool configEmptied = false;
};

class LargeLibraryStart : public ::testing::Test {
 protected:
  void SetUp() override { WindowsTestApp(); }
  void TearDown() override {
    XELRemoveMemoryWrapper();
    XELSaveBlocked().store(false);
  }

  // `windowFirst`: the library window is there before the scan and files
  // its nodes as they come; otherwise it is made after the start and takes
  // the library's nodes at once, as the program does after the book shows.
  Trees Start(const std::vector<int>& order, bool windowFirst = false) {
    const std::string data = folder_.Path() + "/run" + std::to_string(++runs_) + "/";
    std::filesystem::create_directories(data + "Books-anna");
    WriteConfig(XELWideString(U(data + "Books-anna/")), order);
    TQV_Main w;
    w.FolderInputs.programFolder = U(data);
    w.FolderInputs.fallbackDataFolder = w.FolderInputs.programFolder;
    w.FolderInputs.userName = u"anna";
    w.CommandLineArgs = {u"/NOSCANLIB"};
    w.FormCreate();
    if (windowFirst) new TQV_Library(&w);
    w.StartLibrary();
    Trees t;
    TQV_Library& library = w.LibraryWindow();
    vcl::TTreeNode* authors = library.FixedNode(kNodeAuthorsRoot);
    t.authorCount = authors->Count();
    Flatten(*authors, 0, t.authors);
    Flatten(*library.FixedNode(kNodeCategoriesRoot), 0, t.categories);
    t.ordered = SiblingsInIndexOrder(*authors) && SiblingsInIndexOrder(*library.FixedNode(kNodeCategoriesRoot));
    QAbstractItemModel* model = library.TntTreeViewAuthor->model();
    t.modelRows = model->rowCount(model->index(0, 0, {}));
    t.configEmptied = w.GlobalConfig.ChildCount() == 0;
    return t;
  }

  win::TempFolder folder_{"xel-large-library-test"};
  int runs_ = 0;
};

TEST_F(LargeLibraryStart, AuthorsInRandomOrderGiveTheTreesOfAuthorsInKeyOrder) {
  std::vector<int> keyOrder(kAuthors);
  std::iota(keyOrder.begin(), keyOrder.end(), 0);
  std::stable_sort(keyOrder.begin(), keyOrder.end(), [](int a, int b) {
    const std::u16string x = AuthorOf(a), y = AuthorOf(b);
    return XELCompareNaturalNoCase(x.data(), static_cast<std::int32_t>(x.size()), y.data(),
                                   static_cast<std::int32_t>(y.size())) < 0;
  });
  std::vector<int> randomOrder = keyOrder;
  std::shuffle(randomOrder.begin(), randomOrder.end(), std::mt19937(61));

  const Trees sorted = Start(keyOrder);
  const Trees shuffled = Start(randomOrder);
  EXPECT_EQ(sorted.authorCount, kAuthors);
  EXPECT_EQ(sorted.modelRows, kAuthors);  // the view's model shows them all
  EXPECT_TRUE(sorted.ordered);
  EXPECT_TRUE(shuffled.ordered);
  EXPECT_EQ(shuffled.authorCount, kAuthors);
  EXPECT_TRUE(shuffled.authors == sorted.authors);
  EXPECT_TRUE(shuffled.categories == sorted.categories);
  ASSERT_GE(sorted.authors.size(), 3u);
  // The natural order: "Name 2" before "Name 10".
  EXPECT_EQ(sorted.authors[0].second, "Adams Name 0");
  // A series is the child of its author.
  EXPECT_EQ(sorted.authors[1], (std::pair<int, QString>(1, "Saga 0")));
  // The loaded configuration is not kept once the library holds the books.
  EXPECT_TRUE(sorted.configEmptied);
}

TEST_F(LargeLibraryStart, AWindowMadeAfterTheStartHasTheTreesOfOneThereDuringTheScan) {
  std::vector<int> order(kAuthors);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  const Trees later = Start(order);
  const Trees during = Start(order, true);
  EXPECT_EQ(later.authorCount, kAuthors);
  EXPECT_EQ(later.modelRows, kAuthors);
  EXPECT_TRUE(later.ordered);
  EXPECT_TRUE(later.authors == during.authors);
  EXPECT_TRUE(later.categories == during.categories);
  EXPECT_FALSE(later.categories.empty());
}

}  // namespace
