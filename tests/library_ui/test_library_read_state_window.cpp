// "Set Percent at 0%" / "at 100%" and "Reset Read Time" from the library
// window's menus: only the selected books of the main collection are
// written.
#include <gtest/gtest.h>

#include <QAction>
#include <memory>

#include "../library/library_test_util.h"
#include "../windows/windows_test_app.h"
#include "XEL_BookObject.h"
#include "XEL_BookStreams.h"
#include "library_ui/windows/TQV_Library.h"

namespace {

// Triggers the percent and read-time menu actions on three books written to a temporary folder,
// then checks their in-memory fields and, for the percent, the position stored in the book. SetUp
// fills a main and an outside-folder collection, lists the books through the All Books node and
// selects every row but one. The three books therefore cover a selected main book, an unselected
// one and a selected one outside the main collection; only the first may change.
class ReadStateWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    XELLibrary& library = window->Library;
    main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    outside = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"OUT"));
    chosen = Make("a.qlb", main);
    left = Make("b.qlb", main);
    foreign = Make("c.qlb", outside);
    window->BuildGridColumns();
    // Clearing the selection first makes the next line a change of node, whichever node was
    // current before. The listing must come before the loop below, which sets its flags through
    // the rows.
    window->TntTreeViewOther->SetSelected(nullptr);
    window->TntTreeViewOther->SetSelected(window->FixedNode(kNodeAllBooks));
    for (XELLibraryFile* b : window->Library.rows) b->selected = b != left;
  }
  XELLibraryFile* Make(const std::string& name, XELLibraryCollection* collection) {
    XELOpt options;
    // The text is 1000 bytes long, which fixes the stored position expected for 100 percent.
    librarytest::MakeBook(dir.File(name),
                          {{u"Text", librarytest::Bytes(1000, 0x20)}, {u"Options", librarytest::TreeBytes(options)}});
    auto* book = new XELLibraryFile(window->Library, nullptr, collection, "0", dir.Wide(name));
    book->SetTitle(XELWideString(u"T " + std::u16string(name.begin(), name.end())));
    book->SetReadTime("1:00:00");
    book->modified = false;
    book->AddToAuthorTree();
    return book;
  }
  librarytest::TempDir dir;
  std::unique_ptr<TQV_Library> window;
  XELLibraryCollection* main = nullptr;
  XELLibraryCollection* outside = nullptr;
  XELLibraryFile *chosen = nullptr, *left = nullptr, *foreign = nullptr;
};

TEST_F(ReadStateWindow, SetPercentFromTheMenuWritesTheSelectedMainBooks) {
  ASSERT_EQ(window->Library.rows.size(), 3u);
  QAction* to100 = window->MenuItems[kCmdSetPercent100];
  QAction* to0 = window->MenuItems[kCmdSetPercent0];
  ASSERT_TRUE(to100->isEnabled() && to0->isEnabled());
  to100->trigger();
  EXPECT_EQ(chosen->percent, 100);
  // Positions count from 0, so the last one in a 1000-byte text is 999.
  EXPECT_EQ(librarytest::StoredBookPosition(*chosen), 999);
  EXPECT_EQ(left->percent, 0);
  // The value -3 is what a book made with default options reads back, so it shows that no position
  // was written.
  EXPECT_EQ(librarytest::StoredBookPosition(*left), -3) << "not selected: untouched";
  EXPECT_EQ(foreign->percent, 0);
  EXPECT_EQ(librarytest::StoredBookPosition(*foreign), -3) << "an outside collection's book is skipped";
  to0->trigger();
  EXPECT_EQ(chosen->percent, 0);
  EXPECT_EQ(librarytest::StoredBookPosition(*chosen), 0);
}

TEST_F(ReadStateWindow, ResetReadTimeFromTheEditMenu) {
  auto* reset = window->findChild<QAction*>(QStringLiteral("ResetReadTime1"));
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->text(), QStringLiteral("Reset \"Read Time\""));
  reset->trigger();
  EXPECT_TRUE(chosen->readTimeText.empty());
  EXPECT_FALSE(chosen->modified) << "written into the book";
  EXPECT_EQ(left->readTimeText, "1:00:00");
  EXPECT_EQ(foreign->readTimeText, "1:00:00");
}

}  // namespace
