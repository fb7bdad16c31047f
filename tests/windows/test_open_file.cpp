// The open-file dialog on the offscreen platform, over a real folder: the
// type filters, a typed path, quoted names, double-clicks and Escape.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>
#include <algorithm>
#include <functional>

#include "../library/library_test_util.h"
#include "import/windows/TQV_OpenFile.h"
#include "windows_test_app.h"

using librarytest::TempDir;

namespace {

bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 5000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

struct Dialog {
  vcl::TApplication& app = WindowsTestApp();
  TempDir dir;
  TQV_OpenFile window;
  QString root;

  Dialog() {
    for (const char* f : {"book.zip", "book.txt", "lower.txt", "README", "x_y.txt", "sub/inner.txt"}) {
      std::filesystem::create_directories(std::filesystem::path(dir.File(f)).parent_path());
      std::ofstream(dir.File(f)) << "x";
    }
    std::filesystem::create_directories(dir.File("folder.zip.d"));
    root = QDir::cleanPath(QString::fromStdString(dir.File("")));
    window.StartingFolder = root;
    window.show();
    window.FormShowHandler();
  }
  ~Dialog() { window.hide(); }

  // The names the list shows in its current folder, sorted.
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    QAbstractItemModel* model = window.JamShellList1->model();
    const QModelIndex rootIndex = window.JamShellList1->rootIndex();
    for (int r = 0; r < model->rowCount(rootIndex); ++r)
      names.push_back(model->index(r, 0, rootIndex).data().toString().toStdString());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Selected() {
    std::vector<std::string> names;
    for (const QString& p : window.SelectedPaths()) names.push_back(QFileInfo(p).fileName().toStdString());
    return names;
  }
  bool ListShows(std::size_t count) {
    return WaitFor([&] { return Listed().size() == count; });
  }
};

}  // namespace

TEST(OpenFile, MatchesFilterComparesUpperCasedExtensions) {
  struct Case {
    const char16_t* path;
    const char16_t* filter;
    bool matches;
  };
  const Case cases[] = {
      {u"/b/a.txt", u".TXT", true},  // upper-cased before the comparison
      {u"/b/a.TxT", u".RTF;.TXT", true}, {u"/b/a.txtx", u".TXT", false},
      {u"/b/a.tx", u".TXT", false},      {u"/b/README", u".TXT", false},
      {u"/b/README", u"", true},  // no filter: everything
      {u"/b.d/README", u".D", false},    {u"/b/book.zip", u".ZIP;.RAR;.ARJ;.LZH;.HA", true},
      {u"/b/book.tar.gz", u".GZ", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TQV_OpenFile::MatchesFilter(XELWideString(c.path), XELWideString(c.filter)), c.matches)
        << QString::fromStdU16String(c.path).toStdString() << " / "
        << QString::fromStdU16String(c.filter).toStdString();
}

TEST(OpenFile, TheFileTypeChoosesWhichFilesAreListed) {
  Dialog d;
  ASSERT_EQ(d.window.CurrentFolder(), d.root);
  ASSERT_EQ(d.window.TntComboBox1->count(), TQV_OpenFile::kFilterCount);
  EXPECT_EQ(d.window.TntComboBox1->itemText(9), "Archives ZIP, RAR, ARJ, LZH, HA");
  struct Case {
    int type;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      // Archives: the zip and every folder, a folder named like an archive too.
      {9, {"book.zip", "folder.zip.d", "sub"}},
      // Lower-case extensions match the upper-case entries.
      {1, {"book.txt", "folder.zip.d", "lower.txt", "sub", "x_y.txt"}},
      // A file without extension only under "Any files".
      {10, {"README", "book.txt", "book.zip", "folder.zip.d", "lower.txt", "sub", "x_y.txt"}},
      {0, {"book.txt", "book.zip", "folder.zip.d", "lower.txt", "sub", "x_y.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    d.window.TntComboBox1->setCurrentIndex(c.type);
    ASSERT_TRUE(d.ListShows(c.listed.size())) << d.Listed().size();
    EXPECT_EQ(d.Listed(), c.listed);
  }
  // The chosen type survives the next showing.
  d.window.FormShowHandler();
  EXPECT_EQ(d.window.TntComboBox1->currentIndex(), 0);
  d.window.TntComboBox1->setCurrentIndex(9);
  d.window.FormShowHandler();
  EXPECT_EQ(d.window.TntComboBox1->currentIndex(), 9);
  EXPECT_EQ(d.window.Filter, XELWideString(u".ZIP;.RAR;.ARJ;.LZH;.HA"));
}

TEST(OpenFile, TypedPathsAndQuotedNamesSelectItems) {
  Dialog d;
  d.window.TntComboBox1->setCurrentIndex(10);
  ASSERT_TRUE(d.ListShows(7));

  // Two quoted names; a separator inside a quoted name becomes "_".
  d.window.TntEditFilenames->setText("\"book.zip\" \"x/y.txt\"");
  EXPECT_EQ(d.Selected(), (std::vector<std::string>{"book.zip", "x_y.txt"}));
  EXPECT_EQ(d.window.TntEditFilenames->text(), "\"book.zip\" \"x/y.txt\"") << "the typed text stays";
  // One plain name, compared without case.
  d.window.TntEditFilenames->setText("BOOK.TXT");
  EXPECT_EQ(d.Selected(), (std::vector<std::string>{"book.txt"}));

  // Choosing items in the list writes their names into the field.
  d.window.JamShellList1->selectAll();
  EXPECT_EQ(d.window.TntEditFilenames->text().count('"'), 14);
  d.window.TntEditFilenames->setText("\"lower.txt\"");
  EXPECT_EQ(d.Selected(), (std::vector<std::string>{"lower.txt"}));

  // The full path of a file elsewhere: the list moves there and selects it.
  d.window.TntEditFilenames->setText(d.root + "/sub/inner.txt");
  EXPECT_EQ(d.window.CurrentFolder(), d.root + "/sub");
  ASSERT_TRUE(WaitFor([&] { return d.Selected() == std::vector<std::string>{"inner.txt"}; })) << d.Selected().size();
  // A folder's path only moves the list.
  d.window.TntEditFilenames->setText(d.root);
  EXPECT_EQ(d.window.CurrentFolder(), d.root);
  EXPECT_TRUE(d.Selected().empty());
}

TEST(OpenFile, DoubleClickOpensFoldersAndTakesFiles) {
  Dialog d;
  d.window.TntComboBox1->setCurrentIndex(10);
  ASSERT_TRUE(d.ListShows(7));
  d.window.TntEditFilenames->setText("sub");
  ASSERT_EQ(d.Selected(), (std::vector<std::string>{"sub"}));
  d.window.JamShellList1DblClick();
  EXPECT_EQ(d.window.CurrentFolder(), d.root + "/sub");
  EXPECT_EQ(d.window.ModalResult, TQV_OpenFile::mrNone);
  ASSERT_TRUE(d.ListShows(1));
  d.window.TntEditFilenames->setText("inner.txt");
  d.window.JamShellList1DblClick();
  EXPECT_EQ(d.window.ModalResult, TQV_OpenFile::mrOk);
  EXPECT_EQ(d.window.SelectedPaths(), (std::vector<QString>{d.root + "/sub/inner.txt"}));

  // Escape cancels; the label puts the column widths back.
  d.window.ModalResult = TQV_OpenFile::mrNone;
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&d.window, &escape);
  EXPECT_EQ(d.window.ModalResult, TQV_OpenFile::mrCancel);
  d.window.Label1Click();
  EXPECT_EQ(d.window.JamShellList1->columnWidth(1), 160);
}
