// The main window filling its settings block from the defaults and from the
// open book, and keeping a book's own view values across close and reopen.
#include <gtest/gtest.h>

#include <QApplication>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "XEL_BookStreams.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

// Checks which settings change when the defaults are applied, when a book is opened, and when it
// is closed and opened again. Each test builds a TQV_Main and reads the results back from its
// Options block; the book tests open a library file that OneBook writes to a temporary folder from
// an XELOpt record. Calls swaps the block's callbacks for counters, so it is built only after the
// set-up changes that must not be counted. App() runs before the window is made, because Qt needs
// its application object before any widget.
vcl::TApplication& App() {
  return WindowsTestApp();
}

// A library book with a line of text and the given option record.
struct OneBook {
  // Declared first, so it is destroyed last and outlives the library that uses its files.
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  // The option record is turned into bytes during this call, so callers must fill it beforehand.
  // Author, title and similar data are not written here; a test sets them on the returned object.
  XELLibraryFile* Make(const std::string& name, XELOpt& options) {
    TextBuilder t;
    t.Word(u"Hello").Space().Word(u"world").End();
    MakeBook(dir.File(name),
             {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
    return new XELLibraryFile(library, nullptr, main, "0", dir.Wide(name));
  }
};

// Counts the callbacks of the settings block, the main window's own
// relayout still running.
struct Calls {
  int general = 0, prop = 0, fix = 0, book = 0, relayout = 0, colour = 0, speed = 0;
  std::vector<bool> autoScroll;
  // The lambdas hold this object's address, so a copy would leave the original's counters being
  // raised.
  explicit Calls(TQV_Main& m) {
    XELOptions& o = m.Options;
    o.OnGeneralChange = [this](bool) { ++general; };
    o.OnPropLayoutChange = [this](bool) { ++prop; };
    o.OnFixLayoutChange = [this](bool) { ++fix; };
    o.OnBookLayoutChange = [this](bool) { ++book; };
    // Assigning here replaces the handler that was set, so the call is passed on to
    // ApplyDisplaySettings; otherwise settings would be counted but not applied.
    o.OnRelayout = [this, &m](bool v) {
      ++relayout;
      m.ApplyDisplaySettings(v);
    };
    o.OnColorCorrectionChange = [this](bool) { ++colour; };
    o.OnSpeedChange = [this] { ++speed; };
    o.OnAutoScrollChange = [this](bool v) { autoScroll.push_back(v); };
  }
  void Reset() {
    general = prop = fix = book = relayout = colour = speed = 0;
    autoScroll.clear();
  }
};

}  // namespace

TEST(MainDefaults, OneCallIsOneBatchOfCallbacks) {
  App();
  TQV_Main main;
  // Switched on before the counters exist, so the list below holds only the switch-off made by the
  // defaults.
  main.Options.SetAutoScroll(1);
  Calls calls(main);

  main.SetDefaultOptions(true);
  EXPECT_EQ(calls.autoScroll, std::vector<bool>{false}) << "automatic reading stops first";
  EXPECT_EQ(calls.general, 1);
  EXPECT_EQ(calls.prop, 1);
  EXPECT_EQ(calls.fix, 1);
  EXPECT_EQ(calls.book, 1);
  EXPECT_EQ(calls.relayout, 1);
  EXPECT_EQ(calls.colour, 1);
  // Eight speed values with all defaults, then the speed kind and the lines
  // per second of the (absent) book.
  EXPECT_EQ(calls.speed, 10);
  EXPECT_EQ(main.Options.UpdateLock, 0);
  EXPECT_EQ(main.Options.Applying, 0);
  EXPECT_EQ(main.Options.GetPropFontName(), "Comic Sans MS");
  EXPECT_EQ(main.Options.GetLinesPerSecond(), 50);
  EXPECT_EQ(main.Options.TotalPages, 100);
  EXPECT_EQ(main.Options.GetCurrentCompression(), -1) << "no book is open";

  calls.Reset();
  // With false the eight speed values are left out, so 10 speed callbacks become 2.
  main.SetDefaultOptions(false);
  EXPECT_EQ(calls.general, 1);
  EXPECT_EQ(calls.relayout, 1);
  EXPECT_EQ(calls.speed, 2);
}

TEST(MainDefaults, OpeningABookTakesItsOwnValuesAndLeavesTheRest) {
  App();
  TQV_Main main;
  main.SetDefaultOptions(true);
  // These values differ from the defaults (77 against 50 lines per second), so an opening that
  // reset them would show.
  main.Options.SetPropFontSize(40);
  main.Options.SetPropBackColor(0x123456);
  main.Options.SetLinesPerSecond(77);
  main.Options.SetJumpLines(7);

  OneBook shelf;
  XELOpt options;
  // The distinct numbers 22, 33 and 40 come back below under different getters, so a mixed-up key
  // would be noticed.
  options.SetInt(263, 2);
  options.SetBool(258, false);
  options.SetInt(257, 22);
  options.SetInt(309, 33);
  options.SetBool(285, false);
  options.SetBool(292, true);
  options.SetInt(kBookOptGoToPages, 40);
  XELLibraryFile* book = shelf.Make("story.qlb", options);
  book->author = XELWideString(u"Ann Author");
  book->title = XELWideString(u"A Title");
  book->series = XELWideString(u"Tales");
  // Differs from the story.qlb on disk, so the two file name getters cannot be confused.
  book->fileName = XELWideString(u"story.txt");
  book->fileSizeText = "1 234";
  book->bookSizeText = "567";
  book->compression = 5;
  ASSERT_EQ(main.OpenLibraryBook(book), 0);

  // A reference to the live block, so the checks after CloseBook see the cleared values.
  const XELOptions& o = main.Options;
  EXPECT_EQ(o.GetScrollTextFormat(), 1) << "format 2 opens as \"Original\"";
  EXPECT_EQ(o.GetConstantSpeed(), 0);
  EXPECT_EQ(o.GetCharsPerSecond(), 22);
  EXPECT_EQ(o.GetCharsPerSecondImage(), 33);
  EXPECT_EQ(o.GetLinesPerSecond(), 77) << "a variable-speed book leaves the lines per second";
  EXPECT_EQ(o.GetScrollSpaces(), 0);
  EXPECT_EQ(o.GetRightToLeft(), 1);
  // The book's direction changes the current value only, not the default beside it.
  EXPECT_EQ(o.DefaultRightToLeft, 0);
  EXPECT_EQ(o.TotalPages, 40);
  // Everything else as it was.
  EXPECT_EQ(o.GetPropFontSize(), 40);
  EXPECT_EQ(o.GetPropBackColor(), 0x123456);
  EXPECT_EQ(o.GetJumpLines(), 7);
  // The book's library data.
  EXPECT_EQ(o.GetCurrentAuthor(), XELWideString(u"Ann Author"));
  EXPECT_EQ(o.GetCurrentTitle(), XELWideString(u"A Title"));
  EXPECT_EQ(o.GetCurrentSeries(), XELWideString(u"Tales"));
  EXPECT_EQ(o.GetCurrentFileName(), XELWideString(u"story.txt"));
  EXPECT_EQ(o.GetCurrentBookFileName(), XELWideString(u"story.qlb"));
  EXPECT_EQ(o.GetCurrentFileSize(), "1 234");
  EXPECT_EQ(o.GetCurrentBookSize(), "567");
  EXPECT_EQ(o.GetCurrentCompression(), 5);

  main.CloseBook();
  EXPECT_TRUE(o.GetCurrentAuthor().IsEmpty());
  EXPECT_EQ(o.GetCurrentCompression(), -1);
}

TEST(MainDefaults, ABooksViewValuesSurviveCloseAndReopen) {
  App();
  TQV_Main main;
  main.SetDefaultOptions(true);
  OneBook shelf;
  // Left empty, so the values found after reopening cannot come from the record the book was made
  // with.
  XELOpt options;
  XELLibraryFile* book = shelf.Make("book.qlb", options);

  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  main.Options.SetScrollHyphenation(0);
  main.Options.SetScrollSpaces(0);
  main.Options.SetBookTextFormat(1);
  main.Options.SetScrollFontWidth(0);
  main.Options.SetLinesPerSecond(33);
  main.CloseBook();
  // Must come between close and reopen: it wipes the window's own settings, so only values kept
  // with the book can return.
  main.SetDefaultOptions(true);  // as at the next start
  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  EXPECT_EQ(main.Options.GetScrollHyphenation(), 0);
  EXPECT_EQ(main.Options.GetScrollSpaces(), 0);
  EXPECT_EQ(main.Options.GetBookTextFormat(), 1);
  EXPECT_EQ(main.Options.GetScrollFontWidth(), 0);
  EXPECT_EQ(main.Options.GetLinesPerSecond(), 50) << "a book read without automatic reading keeps no speed";

  // Once automatic reading has run, the book keeps its speed too.
  main.OpenBook.autoReadUsed = true;
  // Set again because the reopening brought back 50; with the flag now on, closing keeps the 33.
  main.Options.SetLinesPerSecond(33);
  main.CloseBook();
  main.SetDefaultOptions(true);
  ASSERT_EQ(main.OpenLibraryBook(book), 0);
  EXPECT_EQ(main.Options.GetLinesPerSecond(), 33);
  main.CloseBook();
}
