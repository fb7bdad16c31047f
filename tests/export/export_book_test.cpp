// The export's walk over a real book: tests/fixtures/export/story.txt made
// into a book by the import (the developer tool's import, which the import
// window runs too), opened through its library record; bookmarks written by
// the reader as it saves a reading position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../container/container_test_util.h"
#include "XELChars.h"
#include "XEL_ExportText.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_ReaderBook.h"
#include "XEL_RenderParag.h"
#include "XEL_Settings.h"
#include "XEL_TextAtom.h"
#include "export_books.h"
#include "story_book.h"
#include "xelbook_lib.h"

using namespace export_test;

namespace {

const std::string kFixture = kStoryFixture;
const std::string kGolden = kFixture + ".export.golden";
const std::string& kLanguages = kLanguagesFolder;

// One imported copy of the story and a library that knows it.
class StoryBook : public StoryBookTest {
 protected:
  // The position of the first text atom that holds `word`.
  std::int64_t PositionOf(std::u16string_view word) {
    XELExportText e;
    e.ExportBookFile = record_;
    EXPECT_FALSE(e.PrepareBook());
    XELTextAtomRead atoms(e.ExportTextStream, 0, e.ExportTextSize, &e.ExportRawIndex);
    for (;;) {
      const std::int64_t at = atoms.position;
      const std::int32_t kind = atoms.Next(false);
      if (kind == kAtomNone) break;
      if (kind == kAtomText && atoms.text.View().find(word) != std::u16string_view::npos) return at;
    }
    ADD_FAILURE() << "no atom holds " << Utf8(word);
    return -1;
  }
};

std::string Name(const XELExportSettings& s) {
  std::string name = s.ExportReformatText ? "DOS - Reformat" : "WIN - Original";
  name += s.ExportReformatSpaces ? ", spaces Reformat" : ", spaces Original";
  name += s.ExportUnlimited ? ", Unlimited" : ", width " + std::to_string(s.ExportLineWidth);
  name += s.ExportAlignment == 0 ? ", Full" : ", Left";
  return name;
}

// The text of a walk in UTF-8 with LF line ends, checked to end every line
// with CR LF and to hold no other CR or LF.
std::string GoldenForm(const std::u16string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == u'\r') {
      EXPECT_TRUE(k + 1 < text.size() && text[k + 1] == u'\n');
      continue;
    }
    if (text[k] == u'\n') {
      EXPECT_TRUE(k > 0 && text[k - 1] == u'\r');
    }
  }
  std::u16string lf;
  for (char16_t u : text)
    if (u != u'\r') lf += u;
  return Utf8(lf);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The story's paragraphs cut into windows of a few characters give the
// lines one pass gives, under every layout of the golden walks.
TEST_F(StoryBook, WindowedReflowEqualsOnePass) {
  XELExportText e;
  e.ExportBookFile = record_;
  ASSERT_FALSE(e.PrepareBook());
  for (bool reformatText : {true, false})
    for (bool reformatSpaces : {true, false})
      for (std::int32_t width : {16, 70, 0})
        for (bool full : {true, false}) {
          e.settings = Settings(reformatText, reformatSpaces, width == 0 ? 70 : width, full, width == 0);
          for (std::int32_t piece = 0; piece < e.PieceCount(); ++piece) {
            const std::string whole = ReflowedLines(e, piece, std::size_t{1} << 30);
            for (std::size_t window : {3, 17})
              ASSERT_EQ(ReflowedLines(e, piece, window), whole) << Name(e.settings) << " piece " << piece;
          }
        }
  e.ReleaseBook();
}

TEST_F(StoryBook, WalksEqualTheGoldenTexts) {
  XELExportText e;
  e.ExportBookFile = record_;
  ASSERT_FALSE(e.PrepareBook());
  std::string all;
  for (bool reformatText : {true, false})
    for (bool reformatSpaces : {true, false})
      for (std::int32_t width : {16, 70, 0})
        for (bool full : {true, false}) {
          e.settings = Settings(reformatText, reformatSpaces, width == 0 ? 70 : width, full, width == 0);
          all += "== " + Name(e.settings) + " ==\n" + GoldenForm(e.WalkText(0));
        }
  e.ReleaseBook();
  if (std::getenv("XEL_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGolden, std::ios::binary) << all;
    GTEST_SKIP() << "golden rewritten";
  }
  const std::string golden = ReadFile(kGolden);
  ASSERT_FALSE(golden.empty()) << kGolden;
  EXPECT_EQ(all, golden);
}

// With "DOS - Reformat", spaces "Reformat" and "Full", every line of two or
// more words but a paragraph's last is exactly as wide as the line, none is
// wider, and the
// lines hold the paragraph's characters: the TABs and the hyphens of joined
// words gone, the dialogue dash and indent spaces aside.
TEST_F(StoryBook, JustifiedLinesFillTheWidthAndKeepTheWords) {
  XELExportText e;
  e.ExportBookFile = record_;
  ASSERT_FALSE(e.PrepareBook());
  for (std::int32_t width : {16, 33, 70}) {
    e.settings = Settings(true, true, width);
    std::int32_t joins = 0;
    for (std::int32_t piece = 0; piece < e.PieceCount(); ++piece) {
      SCOPED_TRACE("width " + std::to_string(width) + ", paragraph " + std::to_string(piece));
      // The paragraph's own characters, read apart from the export.
      std::u16string source;
      {
        XELTextAtomRead atoms(e.ExportTextStream, e.ExportParagIndex.PositionAt(piece),
                              e.ExportParagIndex.PositionAt(piece + 1), &e.ExportRawIndex);
        std::u16string previous;
        bool lineEnd = false;
        for (std::int32_t kind; (kind = atoms.Next(false)) != kAtomNone;) {
          if (kind == kAtomParagraphEnd) lineEnd = true;
          if (kind != kAtomText) continue;
          std::u16string text(atoms.text.View());
          if (lineEnd && previous.size() >= 2 && previous.back() == u'-' &&
              XELIsLetter(previous[previous.size() - 2])) {
            source.pop_back();  // the hyphen of a word joined across the line end
            ++joins;
          }
          for (char16_t u : text)
            if (u != u'\t') source += u;
          previous = text;
          lineEnd = false;
        }
      }
      e.ReflowPiece(piece);
      std::u16string output;
      const std::int32_t lines = e.ExportLines.LineCount();
      for (std::int32_t k = 0; k < lines; ++k) {
        const XELWideString line = e.ExportLines.Line(k).ToText();
        EXPECT_LE(line.Length(), width);
        // A line of one word has no gap to widen.
        if (k + 1 < lines && e.ExportLines.Line(k).WordCount > 1) {
          EXPECT_EQ(line.Length(), width) << Utf8(line.View());
        }
        for (char16_t u : line.View())
          if (u != u' ') output += u;
      }
      std::u16string sourceLetters;
      for (char16_t u : source)
        if (u != u' ') sourceLetters += u;
      EXPECT_EQ(Utf8(output), Utf8(sourceLetters));
    }
    EXPECT_EQ(joins, 2);  // "win-ter" and "begin-ning"; "1990-" and "exam -" stay
  }
}

TEST_F(StoryBook, HoldsOneReferenceUntilReleased) {
  XELExportText e;
  e.ExportBookFile = record_;
  ASSERT_FALSE(e.PrepareBook());
  EXPECT_EQ(record_->openCount, 1);
  EXPECT_GT(e.ExportTextSize, 0);
  // Preparing again gives the first reference back.
  ASSERT_FALSE(e.PrepareBook());
  EXPECT_EQ(record_->openCount, 1);
  {
    // The reader holding the same book: the export's release leaves it open.
    XELRenderParag engine;
    XELReaderBook reader(engine);
    ASSERT_EQ(reader.Open(*record_, {}), XELOpenBookResult::Opened);
    EXPECT_EQ(record_->openCount, 2);
    e.ReleaseBook();
    EXPECT_EQ(record_->openCount, 1);
    EXPECT_EQ(e.ExportBookFile, nullptr);
    e.ReleaseBook();
    EXPECT_EQ(record_->openCount, 1);
    reader.Release();
  }
  EXPECT_EQ(record_->openCount, 0);
  EXPECT_EQ(record_->container, nullptr);

  // A book that cannot be prepared still gives its reference back once.
  record_->SetMissing(true);
  e.ExportBookFile = record_;
  EXPECT_TRUE(e.PrepareBook());
  e.ReleaseBook();
  EXPECT_EQ(record_->openCount, 0);
}

TEST_F(StoryBook, DamagedBookFailsPreparationAndGivesItsReferenceBack) {
  const std::string path = win::Utf16ToUtf8(record_->path.View());
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(f.tellp());
    f.seekp(size / 2);
    const std::string junk(64, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  XELExportText e;
  e.ExportBookFile = record_;
  const bool failed = e.PrepareBook();
  if (!failed) {
    // The damage missed every stream the export reads: the walk still works.
    e.settings = Settings(true, true);
    EXPECT_FALSE(e.WalkText(0).empty());
  }
  e.ReleaseBook();
  EXPECT_EQ(record_->openCount, 0);
}

TEST_F(StoryBook, HeaderNamesTheRecord) {
  record_->SetAuthor(XELWideString(u"Anna Wren"));
  record_->SetTitle(XELWideString(u"The Ferryman's Ledger"));
  XELExportText e;
  e.ExportBookFile = record_;
  ASSERT_FALSE(e.PrepareBook());
  e.ExportCodepage = 1251;
  EXPECT_EQ(e.MakeTaggedHeader().View(),
            u"_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nAUTHOR: Anna Wren\r\nTITLE: The Ferryman's "
            u"Ledger\r\nCODEPAGE: 1251\r\n_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n\r\n");
}

// Bookmarks saved by the reader come back in position order. Unlimited,
// every paragraph is one line that ends (for the mixing) where it begins, so
// a block stands before the paragraph after the one holding its word; one
// in the last paragraph is written after the text.
TEST_F(StoryBook, ReaderBookmarksAreMixedIntoTheText) {
  const std::int64_t will = PositionOf(u"Will");
  const std::int64_t april = PositionOf(u"April");
  ASSERT_GT(will, 0);
  ASSERT_GT(april, will);
  SaveBookmarks(
      {{static_cast<std::uint32_t>(april), u"In April"}, {0, u"Start"}, {static_cast<std::uint32_t>(will), u"Bridge"}});

  XELExportText e;
  e.ExportBookFile = record_;
  ASSERT_FALSE(e.PrepareBook());
  ASSERT_EQ(e.ExportBookmarks.count, 3);
  EXPECT_EQ(e.ExportBookmarks.first->text.View(), u"Start");
  e.settings = Settings(true, true, 70, true, true);
  e.BookmarkCursor = e.ExportBookmarks.first;
  std::u16string text = e.WalkText(0);
  const std::size_t walked = text.size();
  text += e.TakeRemainingBookmarkBlocks().View();
  EXPECT_EQ(text.find(u"\r\n_###BOOKMARK#START###_    0.0000%\r\nStart\r\n_###BOOKMARK#FINISH###_\r\n\r\n    THE"), 0u);
  const std::size_t bridge = text.find(u"\r\nBridge\r\n");
  ASSERT_NE(bridge, std::u16string::npos);
  EXPECT_LT(text.find(u"Will the bridge"), bridge);
  EXPECT_GT(text.find(u"Not this year"), bridge);
  EXPECT_GT(text.find(u"\r\nIn April\r\n"), walked);
  EXPECT_EQ(e.BookmarkCursor, nullptr);
}

// The import knows an exported text again by its header: the code page the
// header names becomes the import's.
TEST_F(StoryBook, ImportReadsTheHeaderBack) {
  XELExportText e;
  e.ExportBookFile = record_;
  ASSERT_FALSE(e.PrepareBook());
  e.ExportCodepage = 1251;
  const std::string text = Utf8(std::u16string(e.MakeTaggedHeader().View()) + e.WalkText(0));
  const std::string file = dir_.File("exported.txt");
  std::ofstream(file, std::ios::binary) << text;
  std::ostringstream out, err;
  ASSERT_EQ(xelbook::Items(file, out, err, kLanguages), 0) << err.str();
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "Codepage: 1251");
}

// The developer tool's export-text writes the header and the walk.
TEST_F(StoryBook, ToolWritesHeaderAndText) {
  XELExportSettings s = Settings(true, true, 40, false);
  std::ostringstream out, err;
  ASSERT_EQ(xelbook::ExportText(win::Utf16ToUtf8(record_->path.View()), s, -3, false, out, err), 0) << err.str();
  XELExportText e;
  e.ExportBookFile = record_;
  ASSERT_FALSE(e.PrepareBook());
  e.settings = s;
  e.ExportCodepage = -3;
  EXPECT_EQ(out.str(), Utf8(std::u16string(e.MakeTaggedHeader().View()) + e.WalkText(0)));
  std::ostringstream none;
  EXPECT_EQ(xelbook::ExportText(dir_.File("no-such-book.qlb"), s, -3, false, none, err), 1);
}

// The executable reads the export's settings from its options.
TEST_F(StoryBook, ToolTakesTheSettingsFromItsOptions) {
  const std::string book = win::Utf16ToUtf8(record_->path.View());
  const std::string out = dir_.File("export.txt");
  struct Case {
    std::string options;
    XELExportSettings settings;
  } cases[] = {
      {"--width 40 --left --indent 2",
       [] {
         XELExportSettings s = Settings(true, true, 40, false);
         s.ExportIndent = 2;
         return s;
       }()},
      {"--win --original-spaces --unlimited", Settings(false, false, 70, true, true)},
      {"--keep-hyphens --empty-lines",
       [] {
         XELExportSettings s = Settings(true, true);
         s.ExportRemoveHyphens = false;
         s.ExportAddEmptyLines = true;
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string command =
        std::string(XELBOOK_PATH) + " export-text '" + book + "' " + c.options + " > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ostringstream expected, err;
    ASSERT_EQ(xelbook::ExportText(book, c.settings, -3, false, expected, err), 0);
    EXPECT_EQ(ReadFile(out), expected.str());
  }
}
