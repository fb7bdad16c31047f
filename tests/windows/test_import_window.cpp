// The import window on the offscreen platform: the counter and the overall
// bar during a run, jobs handed over while it runs, Cancel, and the error box
// that keeps the window open with its log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "../import/import_test_util.h"
#include "import/windows/TQV_Import.h"
#include "windows_test_app.h"

using namespace importtest;

namespace {

using FE = XELImportFrontEnd;

// The window on a fixture's folders and library.
struct ImportWindow {
  vcl::TApplication& app = WindowsTestApp();
  Fixture f;
  TQV_Import window;
  std::vector<std::u16string> errorBoxes;
  ImportWindow() {
    window.Pipeline.Library = &f.library;
    window.Pipeline.SetBooksFolder(W(f.books + "/"));
    window.Pipeline.TempFolder = W(f.temp + "/");
    // These runs look at the window's own lines, not at loading languages.
    window.Pipeline.Hooks.prepareLanguages = nullptr;
    vcl::SetErrorMessageHandler([this](const std::u16string& text) { errorBoxes.push_back(text); });
  }
  ~ImportWindow() { vcl::SetErrorMessageHandler(nullptr); }
  void OnText(std::function<void(const XELImportSource&)> fn) {
    window.Pipeline.FrontEnds[static_cast<std::size_t>(FE::Text)] =
        [fn = std::move(fn)](XELImportPipeline&, const XELImportSource& s) { fn(s); };
  }
  void AddTexts(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      WriteFile(f.Src(n), Bytes{'x'});
      window.AddFile(W(f.Src(n)));
    }
  }
};

}  // namespace

TEST(ImportWindow, CounterAndOverallBarDuringARun) {
  ImportWindow w;
  std::vector<QString> counters;
  std::vector<std::int32_t> fills;
  w.OnText([&](const XELImportSource&) {
    counters.push_back(w.window.LabelPercent->text());
    fills.push_back(w.window.OverallFill);
  });
  w.AddTexts({"1.txt", "2.txt", "3.txt"});
  EXPECT_EQ(w.window.Execute(), TQV_Import::mrOk);
  EXPECT_EQ(counters, (std::vector<QString>{"1/3", "2/3", "3/3"}));
  const int width = w.window.PaintBoxProgress->width();
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0], 0);
  EXPECT_EQ(fills[1], static_cast<int>(std::floor(width / 3.0 + 0.5)));
  EXPECT_EQ(fills[2], static_cast<int>(std::floor(width * 2 / 3.0 + 0.5)));
  // A run without errors closes the window by itself, with no box.
  EXPECT_FALSE(w.window.isVisible());
  EXPECT_TRUE(w.errorBoxes.empty());
  EXPECT_FALSE(w.window.EscCancelArmed);
  // Nothing queued: nothing shown.
  EXPECT_EQ(w.window.Execute(), TQV_Import::mrNone);
}

TEST(ImportWindow, FilesHandedOverDuringARunJoinIt) {
  ImportWindow w;
  std::vector<QString> counters;
  WriteFile(w.f.Src("late.txt"), Bytes{'x'});
  std::int32_t handOverResult = -1;
  w.OnText([&](const XELImportSource&) {
    counters.push_back(w.window.LabelPercent->text());
    // The window is showing: the files are only queued.
    if (handOverResult < 0) handOverResult = w.window.ImportFiles({W(w.f.Src("late.txt"))});
  });
  w.AddTexts({"1.txt", "2.txt"});
  EXPECT_EQ(w.window.Execute(), TQV_Import::mrOk);
  EXPECT_EQ(handOverResult, TQV_Import::mrNone);
  EXPECT_EQ(counters, (std::vector<QString>{"1/2", "2/3", "3/3"}));
}

TEST(ImportWindow, CancelStopsBeforeTheNextJob) {
  // The Cancel button, Esc and the close box, each pressed during the first job.
  const std::vector<std::pair<const char*, std::function<void(TQV_Import&)>>> ways = {
      {"button", [](TQV_Import& w) { w.Button1->click(); }},
      {"Esc",
       [](TQV_Import& w) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(&w, &esc);
       }},
      {"close box", [](TQV_Import& w) { w.close(); }},
      {"Esc in another window",
       [](TQV_Import&) {
         QWidget other;
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(&other, &esc);
       }},
  };
  for (const auto& [name, press] : ways) {
    ImportWindow w;
    int jobs = 0;
    w.OnText([&, press = press](const XELImportSource&) {
      ++jobs;
      EXPECT_TRUE(w.window.EscCancelArmed);
      press(w.window);
    });
    w.AddTexts({"1.txt", "2.txt", "3.txt"});
    EXPECT_EQ(w.window.Execute(), TQV_Import::mrCancel) << name;
    EXPECT_EQ(jobs, 1) << name;
    EXPECT_FALSE(w.window.isVisible()) << name;
    EXPECT_FALSE(w.window.EscCancelArmed) << name;
    EXPECT_FALSE(w.window.EscCancelRequested) << name;
    EXPECT_TRUE(w.window.Pipeline.Queue.Empty()) << name;
    EXPECT_TRUE(w.errorBoxes.empty()) << name;
  }
}

TEST(ImportWindow, ErrorsKeepTheWindowOpenWithItsLog) {
  ImportWindow w;
  bool openAtBox = false;
  QString logAtBox;
  vcl::SetErrorMessageHandler([&](const std::u16string& text) {
    w.errorBoxes.push_back(text);
    openAtBox = w.window.isVisible();
    logAtBox = w.window.TntMemoLog->toPlainText();
    // The user reads the log, then closes the window.
    QTimer::singleShot(0, w.window.Button1, [&] { w.window.Button1->click(); });
  });
  WriteFile(w.f.Src("a.lit"), Bytes{'x'});
  w.window.AddFile(W(w.f.Src("a.lit")));
  EXPECT_EQ(w.window.Execute(), TQV_Import::mrCancel);
  ASSERT_EQ(w.errorBoxes.size(), 1u);
  EXPECT_EQ(w.errorBoxes[0], u"Errors occurred during import. Check log.");
  EXPECT_TRUE(openAtBox);
  // The run's lines (the language modules it loaded) end with the error.
  EXPECT_TRUE(
      logAtBox.endsWith(QString::fromStdU16String(u"ERROR: LIT init error - " + win::Utf8ToUtf16(w.f.Src("a.lit")))))
      << logAtBox.toStdString();
  // The same line is in the log file.
  EXPECT_TRUE(Exists(w.f.Book("LogImport.txt")));
  // The next showing starts with an empty log view and no errors.
  w.AddTexts({"ok.txt"});
  w.OnText([](const XELImportSource&) {});
  EXPECT_EQ(w.window.Execute(), TQV_Import::mrOk);
  EXPECT_TRUE(w.window.TntMemoLog->toPlainText().isEmpty());
}

TEST(ImportWindow, ReadyBooksEndInTheLibrary) {
  ImportWindow w;
  MakeQlb(w.f.Src("One.qlb"));
  MakeQlb(w.f.Src("Two.qlb"));
  w.window.ImportFiles({W(w.f.Src("One.qlb")), W(w.f.Src("Two.qlb"))});
  EXPECT_EQ(w.f.library.bookCount, 2);
  ASSERT_NE(w.window.LastImportedBook(), nullptr);
  EXPECT_EQ(U(w.window.LastImportedBook()->path), w.f.Book("Two.qlb"));
}

// The window's pipeline reads compiled HTML help and LIT books.
TEST(ImportWindow, HelpFilesAndLitBooksEndInTheLibrary) {
  ImportWindow w;
  const std::string fixtures = std::string(XEL_TEST_DATA) + "/fixtures/";
  WriteFile(w.f.Src("help.chm"), ReadFile(fixtures + "chm/with_windows.chm"));
  WriteFile(w.f.Src("keeper.lit"), ReadFile(fixtures + "lit/lighthouse.lit"));
  w.window.ImportFiles({W(w.f.Src("help.chm")), W(w.f.Src("keeper.lit"))});
  EXPECT_TRUE(w.errorBoxes.empty());
  EXPECT_EQ(w.f.library.bookCount, 2);
  ASSERT_NE(w.window.LastImportedBook(), nullptr);
  EXPECT_EQ(U(w.window.LastImportedBook()->title), "The Lighthouse Keeper");
}

TEST(ImportWindow, LongPathsShowTheirEnd) {
  // One pixel per unit.
  const auto measure = [](std::u16string_view s) { return static_cast<int>(s.size()); };
  const struct {
    std::u16string path;
    int width;
    std::u16string shown;
  } cases[] = {
      {u"/books/tale.txt", 15, u"/books/tale.txt"},
      {u"/books/tale.txt", 14, u"...ks/tale.txt"},
      {u"/books/tale.txt", 4, u"...t"},
      {u"/books/tale.txt", 3, u"/books/tale.txt"},  // nothing fits
      {u"", 0, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(TQV_Import::FitPathToWidth(c.path, measure, c.width), c.shown) << c.width;
  // A measure that is not one unit a pixel: the first fitting end is found.
  const auto wide = [](std::u16string_view s) {
    int n = 0;
    for (char16_t u : s) n += u == u'W' ? 3 : 1;
    return n;
  };
  EXPECT_EQ(TQV_Import::FitPathToWidth(u"WWWWabcWW", wide, 12), u"...abcWW");
  EXPECT_EQ(TQV_Import::FitPathToWidth(u"WWWWabcWW", wide, 11), u"...bcWW");
}
