// The pictures editor on the offscreen platform: adding through the open
// dialog, stepping, deleting the last picture and closing, which rewrites
// the book's "Images" stream only after a change.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "../library/library_test_util.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_Library.h"
#include "XEL_ReaderBook.h"
#include "import/windows/TQV_PicturesEdit.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

// A picture of the fixtures, as typed into the open dialog.
std::string Path(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/pictures/" + name;
}

// A book without pictures, open in a reader, and the editor on it.
struct Editor {
  vcl::TApplication& app = WindowsTestApp();
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  XELLibraryFile* record = nullptr;
  XELRenderParag engine;
  XELReaderBook reader{engine};
  TQV_ImagesEdit window;
  FileDialogs dialogs;  // the open dialog's answers, one per dialog, in order
  std::vector<std::int32_t> drawn;

  Editor() {
    TextBuilder t;
    t.Word(u"Hello").End();
    XELOpt options;
    MakeBook(dir.File("a.qlb"),
             {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
    record = new XELLibraryFile(library, nullptr, main, "0", dir.Wide("a.qlb"));
    EXPECT_EQ(reader.Open(*record, [this] { reader.Release(); }), XELOpenBookResult::Opened);
    window.Book = &reader;
    window.LibraryOptions = &library.options;
    window.LoadImage = [this](vcl::TBitmap&, std::int32_t, std::int32_t, std::int32_t n) { drawn.push_back(n); };
  }
  ~Editor() { reader.Release(); }
  std::vector<std::u16string> StoredNames() {
    XELLibrary other;
    auto* c = new XELLibraryCollection(other, XELLibraryCollection::kMain, XELWideString(u"Main"));
    XELLibraryFile* book = new XELLibraryFile(other, nullptr, c, "0", dir.Wide("a.qlb"));
    XELRenderParag e;
    XELReaderBook fresh(e);
    std::vector<std::u16string> names;
    if (fresh.Open(*book, {}) != XELOpenBookResult::Opened) return {u"<not a book>"};
    for (XELImageListObject* p = fresh.pictures.first; p != nullptr; p = p->next) names.emplace_back(p->name.View());
    if (names.empty() && fresh.container->FileExists(kStreamImages, kBookRootFolder))
      names.push_back(u"<empty stream>");
    fresh.Release();
    return names;
  }
};

}  // namespace

TEST(PicturesEditor, AddStepDeleteAndCloseRewriteTheImages) {
  Editor e;
  e.window.show();
  e.window.FormShowHandler();
  EXPECT_EQ(e.window.EditTotal->text(), "0");
  EXPECT_TRUE(e.window.EditFormat->text().isEmpty());

  // A PNG named ".gif" goes in as PNG; a picture below the minimum does not.
  e.dialogs.answers = {{Path("narrow63.png"), Path("png-named.gif"), Path("interlaced.png")}};
  e.window.ButtonAdd->click();
  ASSERT_EQ(e.dialogs.titles.size(), 1u);
  EXPECT_EQ(e.dialogs.titles[0], "Import Images");
  EXPECT_EQ(e.dialogs.filters[0],
            "Any images (*.jpg *.jpeg *.bmp *.gif *.png);;JPEG (*.jpg *.jpeg);;BMP (*.bmp);;GIF (*.gif);;PNG (*.png)");
  EXPECT_EQ(e.window.EditTotal->text(), "2");
  EXPECT_EQ(e.window.EditNum->text(), "1");
  EXPECT_EQ(e.window.TntEditFileName->text(), "interlaced.png");
  EXPECT_EQ(e.window.EditWidth->text(), "80");
  EXPECT_EQ(e.window.EditHeight->text(), "70");
  EXPECT_TRUE(e.window.Modified);

  // Stepping back shows the first; a number outside the list shows nothing.
  e.window.SpeedButtonDecClick();
  EXPECT_EQ(e.window.EditNum->text(), "0");
  EXPECT_EQ(e.window.TntEditFileName->text(), "png-named.gif");
  EXPECT_EQ(e.window.EditFormat->text(), "PNG");
  EXPECT_EQ(e.drawn.back(), 0);
  e.window.EditNum->setText("7");
  EXPECT_TRUE(e.window.EditFormat->text().isEmpty());
  EXPECT_TRUE(e.window.TntEditFileName->text().isEmpty());
  e.window.EditNum->setText("x");
  e.window.SpeedButtonIncClick();  // from no number to the first
  EXPECT_EQ(e.window.EditNum->text(), "0");

  // A cancelled dialog still moves the view to the last picture.
  e.window.ButtonAddClick();
  EXPECT_EQ(e.window.EditNum->text(), "1");

  // Nothing reaches the book file before the window closes.
  EXPECT_TRUE(e.StoredNames().empty());
  e.window.FormCloseQuery();
  EXPECT_FALSE(e.window.Modified);
  EXPECT_EQ(e.StoredNames(), (std::vector<std::u16string>{u"png-named.gif", u"interlaced.png"}));

  // Deleting down to none removes the stream at the next close.
  e.window.FormShowHandler();
  e.window.ButtonDel->click();
  EXPECT_EQ(e.window.EditTotal->text(), "1");
  EXPECT_EQ(e.window.EditNum->text(), "0");
  e.window.ButtonDelClick();
  EXPECT_EQ(e.window.EditTotal->text(), "0");
  e.window.ButtonDelClick();  // nothing left to delete
  e.window.FormCloseQuery();
  EXPECT_TRUE(e.StoredNames().empty());
  EXPECT_FALSE(e.record->missing);
  e.window.hide();
}

TEST(PicturesEditor, ClosingWithoutAChangeLeavesTheBookFileAlone) {
  Editor e;
  const Bytes before = ReadFile(e.dir.File("a.qlb"));
  e.window.show();
  e.window.FormShowHandler();
  e.window.ButtonAddClick();  // cancelled
  e.window.ButtonDelClick();  // nothing to delete
  e.window.FormCloseQuery();
  EXPECT_EQ(ReadFile(e.dir.File("a.qlb")), before);
  e.window.hide();
}

TEST(PicturesEditor, CloseButtonEndsTheModalShowAndSaves) {
  Editor e;
  e.dialogs.answers = {{Path("png-named.gif")}};
  QTimer::singleShot(0, &e.window, [&] {
    e.window.ButtonAdd->click();
    e.window.ButtonClose->click();
  });
  EXPECT_EQ(e.window.ShowModal(), TQV_ImagesEdit::mrCancel);
  EXPECT_FALSE(e.window.isVisible());
  EXPECT_EQ(e.StoredNames(), (std::vector<std::u16string>{u"png-named.gif"}));
}
