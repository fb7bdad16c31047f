// Skin descriptions: real skin zips made by zip and netpbm, every rule of a
// description with its message, the font sections applied to the settings,
// the pictures and the error picture.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../formats/zip_builder.h"
#include "../library/library_test_util.h"
#include "../render/render_gui.h"
#include "XEL_DisplaySettings.h"
#include "XEL_Settings.h"
#include "XEL_Skin.h"
#include "XEL_SpeedControl.h"

using namespace librarytest;

namespace {

// Joins the compiled-in data path and a name under fixtures/skins. Nothing checks that the file
// exists here.
std::string Fixture(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/skins/" + name;
}

// Gives the bytes as a string and not as Bytes, because the tests cut, patch and concatenate them
// and hand them to MakeZip. Zero bytes survive, since the string is built from the iterator range
// and not from a C string.
std::string FixtureBytes(const std::string& name) {
  Bytes b = ReadFile(Fixture(name));
  return std::string(b.begin(), b.end());
}

// The pixel at (x, y) of a 24-bit picture as 0x00BBGGRR.
std::uint32_t Pixel(vcl::TBitmap& b, int x, int y) {
  // A 24-bit row stores each pixel as blue, green, red, so the offset is 3 * x and p[2] is the red
  // byte. A red pixel with bytes 00 00 FF comes out as 0x0000FF, the same order as the colour
  // settings. The picture must be pf24bit and (x, y) inside it; nothing is checked here, which is
  // why callers assert format and size first.
  const std::uint8_t* p = b.ScanLine(y) + 3 * x;
  return p[2] | (p[1] << 8) | (p[0] << 16);
}

// One skin kind as the main window keeps it, with the messages it was shown.
struct Kind {
  vcl::TBitmap picture{0, 0};
  std::int32_t state = 0;
  bool applyFonts = false;
  std::vector<std::string> messages;
  // The target leads back to these fields: after a load the tests read picture, state and
  // applyFonts from the Kind itself. The Kind therefore has to outlive the call that uses the
  // target.
  XELSkinTarget Target() { return {picture, state, applyFonts}; }
  XELSkinReport Report() {
    // Captures this, so the callback must not be used after its Kind is gone. A report both
    // records the text and turns the state into an error; the tests can tell "nothing loaded" from
    // "loaded badly" by that state.
    return [this](const std::string& m) {
      messages.push_back(m);
      state = kSkinError;
    };
  }
  // Applies a scroll skin's font section, reporting a broken key.
  XELSkinFontLoader FontLoader(XELOptions& options) {
    // The options are captured by reference and must outlive the loader. An empty message means
    // the section was applied. A broken key is reported but not thrown, so control returns to the
    // scroll loader, which can go on with its other font section.
    return [this, &options](const XELOptIni& section, bool proportional) {
      const std::string m =
          XELApplySkinFont(options, section, proportional ? XELSkinFont::Proportional : XELSkinFont::FixedWidth);
      if (!m.empty()) Report()(m);
    };
  }
};

// Shared state for the skin tests. googletest builds a new object for each TEST_F, so settings,
// geometry and messages start fresh per test; within one test they carry over from load to load
// and from case to case, and several checks build on that.
struct SkinTest : ::testing::Test {
  TempDir dir;
  XELOptions options;
  XELSkinColumn geometry;
  Kind kind;
  int bookFlushes = 0;
  void SetUp() override {
    options.SetQualityPriority(1);  // the antialiasing setters store only then
    // Counts the layout notifications, so a test can show that many changed settings lead to a
    // single round.
    options.OnBookLayoutChange = [this](bool) { ++bookFlushes; };
  }

  // Loads a skin zip through the display settings' slot, as the main window
  // does; false when the archive has no description.
  bool LoadBook(const std::string& path) { return Load(path, true, 0); }
  bool LoadScroll(const std::string& path, std::int32_t textWidth = 500) { return Load(path, false, textWidth); }
  // Splits the path into what the slot takes: "/t/skin.zip" becomes folder "/t/" and name "skin".
  // The last four characters are cut off unseen, so the file name needs a four-character
  // extension; a name shorter than that would make the size wrap around and resize throw.
  bool Load(const std::string& path, bool book, std::int32_t textWidth) {
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::string name = path.substr(folder.size());
    name.resize(name.size() - 4);
    XELSkinSlot slot;
    // The lambda holds the slot by reference and so reads the description as it stands when
    // slot.Load calls it, not as it is here, where the slot is still new.
    auto load = [&](const XELWideString& zip) {
      if (book) {
        XELLoadBookSkin(slot.description, zip, kind.Target(), geometry, options, kind.Report());
      } else {
        XELLoadScrollSkin(slot.description, zip, kind.Target(), options, textWidth, kind.Report(),
                          kind.FontLoader(options));
      }
    };
    // Only XELSkinError becomes false; another exception leaves Load and fails the test. True does
    // not mean that the skin is good: a broken rule arrives as a message, so tests look at
    // kind.messages as well.
    try {
      slot.Load(XELWideString(win::Utf8ToUtf16(folder)), XELWideString(win::Utf8ToUtf16(name)),
                XELWideString(win::Utf8ToUtf16(dir.File(""))), load);
    } catch (const XELSkinError&) {
      return false;
    }
    return true;
  }

  // A skin zip of this test's folder holding the description and pictures.
  std::string MakeSkin(const std::string& description) {
    // Each archive holds all the pictures, and a case chooses one by its FileName alone. The mixed
    // case of CONFIG.INI and shot.Jpeg is on purpose, as the descriptions spell them differently
    // and must still find them. junk.bmp has the two signature bytes of a BMP followed by filler,
    // so it fails on its header and not on its name.
    std::string zip = ziptest::MakeZip({{"CONFIG.INI", description},
                                        {"page.bmp", FixtureBytes("page.bmp")},
                                        {"shot.Jpeg", FixtureBytes("page.jpg")},
                                        {"progressive.jpg", FixtureBytes("progressive.jpg")},
                                        {"palette.bmp", FixtureBytes("palette.bmp")},
                                        {"grey.jpg", FixtureBytes("grey.jpg")},
                                        {"narrow.bmp", FixtureBytes("narrow.bmp")},
                                        {"cut.jpg", FixtureBytes("cut.jpg")},
                                        {"junk.bmp", "BM" + std::string(100, '\x7f')}});
    // The path is the same for each call, so a new skin overwrites the one before. Load a skin
    // before making the next.
    const std::string path = dir.File("skin.zip");
    WriteFile(path, Bytes(zip.begin(), zip.end()));
    return path;
  }
};

// The base book description; each case replaces parts of it.
const std::string kBook =
    "Mode=0\nImage[0]\n{\nFileName=page.bmp\n}\nImageWidth=800\nImageHeight=600\nTextWidth=350\n"
    "Column[0]\n{\nLeft=40\nTop=30\nHeight=540\n}\n";

// Applies the edits in order, each to the result of the one before, and replaces the first match
// only. A text that is not found fails the test, because otherwise a case would quietly run on the
// unedited description.
std::string Replace(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(SkinTest, ARealBookSkinLoadsItsPictureColumnsAndFonts) {
  ASSERT_TRUE(LoadBook(Fixture("book.zip")));
  EXPECT_TRUE(kind.messages.empty());
  EXPECT_EQ(kind.state, kSkinLoaded);
  // The description names "page.bmp", the archive holds "Page.BMP".
  ASSERT_EQ(kind.picture.PixelFormat(), vcl::pf24bit);
  // The size is asserted and not just expected, because the pixel reads below go to row 129, the
  // last of 130.
  ASSERT_EQ(kind.picture.Width(), 128);
  ASSERT_EQ(kind.picture.Height(), 130);
  EXPECT_EQ(Pixel(kind.picture, 5, 0), 0x0000FFu) << "bottom-up rows: red on top";
  EXPECT_EQ(Pixel(kind.picture, 5, 129), 0xFF0000u);
  // The geometry is in the description's own units, 800 by 600, while the bitmap stays at 128 by
  // 130 pixels. Column positions are to be read against the former.
  EXPECT_EQ(geometry.PictureWidth, 800);
  EXPECT_EQ(geometry.PictureHeight, 600);
  EXPECT_EQ(geometry.TextWidth, 350);
  std::vector<std::array<int, 3>> columns;
  // A column object has no width; it comes from the common TextWidth. Here the first column covers
  // 40 to 390 and the second 410 to 760, both within 800.
  for (XELSkinColumnObject* c = geometry.first; c != nullptr; c = c->next)
    columns.push_back({c->Left, c->Top, c->Height});
  EXPECT_EQ(columns, (std::vector<std::array<int, 3>>{{40, 30, 540}, {410, 30, 540}}));
  // Loads at start leave the fonts alone.
  EXPECT_EQ(options.GetBookFontName(), "");
  EXPECT_EQ(bookFlushes, 0);

  // Picked by the user: the "Font" section goes to the settings in one round
  // of notifications.
  kind.applyFonts = true;
  // The same Kind is loaded a second time with the font request set. A load that succeeds clears
  // the request, so it counts for one load.
  ASSERT_TRUE(LoadBook(Fixture("book.zip")));
  EXPECT_TRUE(kind.messages.empty());
  EXPECT_FALSE(kind.applyFonts);
  EXPECT_EQ(options.GetBookFontName(), "Liberation Serif");
  EXPECT_EQ(options.GetBookFontSize(), 14);
  EXPECT_EQ(options.GetBookFontBold(), 1);
  EXPECT_EQ(options.GetBookAlignment(), 2);
  EXPECT_EQ(options.GetBookFontColor(), 0x0000FF);
  // Red sits in the lowest byte, so this value is red 0, green 128, blue 255, which a description
  // writes as 0080FF.
  EXPECT_EQ(options.GetBookFontColorHeader(), 0xFF8000);
  // The lock is back at zero and one notification was counted although several settings changed:
  // the setters ran under the lock and the layout was announced once at its end.
  EXPECT_EQ(options.UpdateLock, 0);
  EXPECT_EQ(bookFlushes, 1);
}

TEST_F(SkinTest, ARealScrollSkinLoadsItsJpegAndBothFontSections) {
  // A value set beforehand makes it visible that the section leaves this setting alone; with the
  // default, a skipped store could not be told from a store of the default.
  options.SetPropParagInterval(7);
  ASSERT_TRUE(LoadScroll(Fixture("scroll.zip")));
  EXPECT_TRUE(kind.messages.empty());
  EXPECT_EQ(kind.state, kSkinLoaded);
  ASSERT_EQ(kind.picture.PixelFormat(), vcl::pf24bit);
  ASSERT_EQ(kind.picture.Width(), 128);
  // JPEG is lossy, so the colours are checked as strong red at the top and strong blue at the
  // bottom instead of exact values. The shift by 16 leaves just the blue byte, as the top byte is
  // zero.
  const std::uint32_t top = Pixel(kind.picture, 60, 10), bottom = Pixel(kind.picture, 60, 120);
  EXPECT_GT(top & 0xFF, 0xE0u) << std::hex << top;
  EXPECT_GT(bottom >> 16, 0xE0u) << std::hex << bottom;
  EXPECT_EQ(options.GetPropFontName(), "") << "no fonts at start";

  kind.applyFonts = true;
  ASSERT_TRUE(LoadScroll(Fixture("scroll.zip"), 500));
  EXPECT_TRUE(kind.messages.empty());
  EXPECT_EQ(options.GetScrollFontWidth(), 0) << "FixedWidth in Image[0]";
  EXPECT_EQ(options.GetPropMargins(), 50) << "100 of 1000 picture units of 500 pixels";
  EXPECT_EQ(options.GetFixMargins(), 50);
  EXPECT_EQ(options.GetPropFontName(), "Liberation Sans");
  EXPECT_EQ(options.GetPropFontSize(), 16);
  EXPECT_EQ(options.GetFixFontName(), "Liberation Mono");
  EXPECT_EQ(options.GetFixFontSize(), 12);
  EXPECT_EQ(options.GetScrollSpaces(), 1) << "the shared setting keeps FontMono's value";
  EXPECT_EQ(options.GetFixBackColor(), 0x302010);
  EXPECT_EQ(options.GetPropParagInterval(), 7) << "the fixed-width section's ParagSize is not stored";
  EXPECT_EQ(options.UpdateLock, 0);
}

TEST_F(SkinTest, ADescriptionOnlyInsideAFolderIsNoSkin) {
  // A missing description is signalled by the exception that Load turns into false, not through
  // the report, so the state does not become kSkinError.
  EXPECT_FALSE(LoadBook(Fixture("nested.zip")));
  EXPECT_EQ(kind.state, kSkinNone);
  EXPECT_TRUE(kind.messages.empty());
}

TEST_F(SkinTest, EachBrokenBookRuleGivesItsMessage) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> edits;
    std::string message;  // empty: the skin loads
  };
  // Each case breaks one rule of the base description or sits right at its limit. A column must
  // end inside the picture: Left 0 with TextWidth 800 just fits in 800, Left 1 would end at 801;
  // likewise Top 0 with Height 600 fits in 600 and Top 1 does not. Renaming Column[0] to Column[1]
  // leaves no column at all, since reading starts at 0 and stops at the first number that is
  // absent.
  const std::vector<Case> cases = {
      {{{"Mode=0", "mode=0"}}, "Wrong <Mode>"},
      {{{"Mode=0", "Mode=1"}}, "Wrong <Mode>"},
      {{{"Mode=0", "Mode=zero"}}, "Wrong <Mode>"},
      {{{"Image[0]\n{\nFileName=page.bmp\n}\n", ""}}, "Section <Image[0]> is not found"},
      {{{"FileName=page.bmp", "FileName="}}, "Wrong <Image[0]><FileName>"},
      {{{"page.bmp", "page.png"}}, "Unknown image format FileName"},
      {{{"page.bmp", "page"}}, "Unknown image format FileName"},
      {{{"page.bmp", "SHOT.jpeg"}}, ""},
      {{{"page.bmp", "progressive.jpg"}}, ""},
      {{{"page.bmp", "palette.bmp"}}, "Image palette.bmp is not true color image"},
      {{{"page.bmp", "grey.jpg"}}, "Image grey.jpg is not true color image"},
      {{{"page.bmp", "narrow.bmp"}}, "Image narrow.bmp is too small"},
      {{{"page.bmp", "cut.jpg"}}, "File cut.jpg is corrupted"},
      {{{"page.bmp", "junk.bmp"}}, "File junk.bmp is corrupted"},
      {{{"page.bmp", "nowhere.bmp"}}, "File nowhere.bmp is not found"},
      {{{"ImageWidth=800", "ImageWidth=127"}}, "Wrong <ImageWidth>"},
      {{{"ImageWidth=800", ""}}, "Wrong <ImageWidth>"},
      {{{"ImageHeight=600", "ImageHeight=12x"}}, "Wrong <ImageHeight>"},
      {{{"TextWidth=350", "TextWidth=15"}}, "Wrong <TextWidth>"},
      {{{"TextWidth=350", "TextWidth=801"}}, "Wrong <TextWidth>"},
      {{{"TextWidth=350", "TextWidth=800"}, {"Left=40", "Left=0"}}, ""},
      {{{"TextWidth=350", "TextWidth=800"}, {"Left=40", "Left=1"}}, "Wrong Column[0]"},
      {{{"Left=40", "Left=-1"}}, "Wrong Column[0]"},
      {{{"Top=30", "Top=-1"}}, "Wrong Column[0]"},
      {{{"Top=30\n", ""}}, "Wrong Column[0]"},
      {{{"Height=540", "Height=15"}}, "Wrong Column[0]"},
      {{{"Top=30", "Top=0"}, {"Height=540", "Height=600"}}, ""},
      {{{"Top=30", "Top=1"}, {"Height=540", "Height=600"}}, "Wrong Column[0]"},
      {{{"Column[0]", "Column[1]"}}, "At least one column should exist"},
  };
  for (const Case& c : cases) {
    const std::string description = Replace(kBook, c.edits);
    XELOptIni tree;
    // The tree is parsed straight from the text and passed in, so the zip made below serves for
    // the pictures. The copy of the description inside it is there to keep the archive complete.
    XELOptIni::LoadFromMemory(tree, description.data(), description.size());
    // A new Kind for each case, or the messages and the state of an earlier case would be compared
    // too.
    Kind k;
    XELLoadBookSkin(tree, XELWideString(win::Utf8ToUtf16(MakeSkin(description))), k.Target(), geometry, options,
                    k.Report());
    if (c.message.empty()) {
      // front() on an empty vector would be undefined, but googletest evaluates the streamed
      // values only when the expectation fails, and then there is a message.
      EXPECT_TRUE(k.messages.empty()) << description << k.messages.front();
      EXPECT_EQ(k.state, kSkinLoaded) << description;
    } else {
      // Comparing the whole vector also shows that a broken book skin gives one message: loading
      // ends at the first rule that fails.
      EXPECT_EQ(k.messages, std::vector<std::string>{c.message}) << description;
    }
  }
}

TEST_F(SkinTest, ColumnsEndAtTheFirstGapAndAfterSixteen) {
  // Builds a description with the given column numbers, reads it and returns the Left values
  // found. Left equals the column number, so the result tells which sections were read. Height 16
  // is just enough, as 15 is refused in the rule cases.
  auto columns = [&](const std::vector<int>& numbers) {
    std::string d = Replace(kBook, {{"Column[0]\n{\nLeft=40\nTop=30\nHeight=540\n}\n", ""}});
    for (int n : numbers)
      d += "Column[" + std::to_string(n) + "]\n{\nLeft=" + std::to_string(n) + "\nTop=0\nHeight=16\n}\n";
    // A seventeenth column would be broken; it is never read.
    d += "Column[16]\n{\nLeft=-5\n}\n";
    XELOptIni tree;
    XELOptIni::LoadFromMemory(tree, d.data(), d.size());
    // The same geometry is used for both calls. The second result holds no columns of the first,
    // so reading replaces the list and does not add to it.
    EXPECT_EQ(XELReadBookSkinGeometry(tree, geometry), "");
    std::vector<int> lefts;
    for (XELSkinColumnObject* c = geometry.first; c != nullptr; c = c->next) lefts.push_back(c->Left);
    return lefts;
  };
  // Number 2 is absent, so Column[3] is not reached, nor is the broken Column[16].
  EXPECT_EQ(columns({0, 1, 3}), (std::vector<int>{0, 1}));
  std::vector<int> all;
  for (int n = 0; n < 16; ++n) all.push_back(n);
  // Sixteen columns, 0 to 15, are the limit. Without it the negative Left of Column[16] would give
  // a message here instead of an empty string.
  EXPECT_EQ(columns(all), all);
}

TEST_F(SkinTest, AFailedLoadKeepsWhatPassedAndTheFontRequest) {
  // Column[0] is good, Column[1] is too low with a height of 8, and the Font section would be
  // applied if loading got that far.
  const std::string d = kBook + "Column[1]\n{\nLeft=10\nTop=0\nHeight=8\n}\nFont\n{\nSize=20\n}\n";
  XELOptIni tree;
  XELOptIni::LoadFromMemory(tree, d.data(), d.size());
  kind.applyFonts = true;
  XELLoadBookSkin(tree, XELWideString(win::Utf8ToUtf16(MakeSkin(d))), kind.Target(), geometry, options, kind.Report());
  EXPECT_EQ(kind.messages, std::vector<std::string>{"Wrong Column[1]"});
  EXPECT_EQ(kind.state, kSkinError);
  EXPECT_TRUE(kind.applyFonts) << "the next load of this kind still applies the fonts";
  // Nothing is rolled back: sizes and columns read before the broken rule stay in the geometry,
  // here with Column[0] as the only column.
  EXPECT_EQ(geometry.PictureWidth, 800);
  EXPECT_EQ(geometry.TextWidth, 350);
  ASSERT_NE(geometry.first, nullptr);
  EXPECT_EQ(geometry.first->next, nullptr);
  // Still the untouched value and not 20, because the fonts come after the geometry check that
  // failed.
  EXPECT_EQ(options.GetBookFontSize(), 0);
}

TEST_F(SkinTest, FontSectionKeysAreCheckedInOrder) {
  struct Case {
    const char* section;
    const char* message;
  };
  // Ranges are tested from both sides, such as 7 and 8 or 1638 and 1639 for Size. An empty value
  // counts as no value and passes, except for a colour, which has a message of its own. Colours
  // fail in three ways: empty, an odd number of digits (F00), or a first pair that is not
  // hexadecimal (zz0000).
  const Case cases[] = {
      {"Size=7", "Wrong <Font><Size>"},
      {"Size=8", ""},
      {"Size=1638", ""},
      {"Size=1639", "Wrong <Font><Size>"},
      {"Size=", ""},
      {"Bold=YES", ""},
      {"Bold=true", "Wrong <Font><Bold>"},
      {"Italic=1", "Wrong <Font><Italic>"},
      {"Kerning=wide", "Wrong <Font><Kerning>"},
      {"Kerning=-100", ""},
      {"ParagSize=101", "Wrong <Font><ParagSize>"},
      {"Interval=-101", "Wrong <Font><Interval>"},
      {"FirstLineIndent=33", "Wrong <Font><FirstLineIndent>"},
      {"AntiAlias=0", "Wrong <Font><AntiAlias>"},
      {"AntiAlias=5", "Wrong <Font><AntiAlias>"},
      {"Alingment=Right", "Wrong <Font><Alingment>"},
      {"Alignment=Right", ""},
      {"TextFormat=Wrapped", "Wrong <Font><TextFormat>"},
      {"FontWidth=Mono", "Wrong <Font><FontWidth>"},
      {"Spaces=Keep", "Wrong <Font><Spaces>"},
      {"Hyphenations=Do not remove", "Wrong <Font><Hyphenations>"},
      {"Color\n{\nText=\n}", "Empty color code in <Font><Color><Text>"},
      {"Color\n{\nText=F00\n}", "Wrong <Font><Color><Text>"},
      {"Color\n{\nText=zz0000\n}", "Wrong color code in <Font><Color><Text>"},
      {"Color\n{\nSelected=1\n}", "Wrong <Font><Color><Selected>"},
      {"Color\n{\nBackground=zz\n}", ""},  // the book font has no background colour
      // The first broken key ends the section: Size before Bold.
      {"Bold=maybe\nSize=1", "Wrong <Font><Size>"},
  };
  for (const Case& c : cases) {
    // Each case has its own tree but all share the settings, so only the returned message is
    // checked; what earlier cases stored is still there.
    XELOptIni tree;
    XELOptIni::LoadFromMemory(tree, c.section, std::strlen(c.section));
    EXPECT_EQ(XELApplySkinFont(options, tree, XELSkinFont::Book), c.message) << c.section;
  }
}

TEST_F(SkinTest, FontSectionValuesReachTheirSettings) {
  const std::string section =
      "Name=Liberation Mono\nSize=8\nBold=yes\nItalic=No\nKerning=-3\nParagSize=12\nInterval=4\n"
      "FirstLineIndent=32\nAntiAlias=4\nAlingment=center\nTextFormat=original\nFontWidth=FixedWidth\n"
      "Spaces=Original\nHyphenations=DoNotRemove\nAlignment=Left\n"
      "Color\n{\nText=FF0000\nFirstLetter=FFzz00\nMarked=0102030405\nSelected=00FF\n}\n";
  XELOptIni tree;
  XELOptIni::LoadFromMemory(tree, section.data(), section.size());
  // Set to 1 first, so that the 0 expected below proves that the section wrote them.
  options.SetBookSpaces(1);
  options.SetBookHyphenation(1);
  ASSERT_EQ(XELApplySkinFont(options, tree, XELSkinFont::Book), "");
  EXPECT_EQ(options.GetBookFontName(), "Liberation Mono");
  EXPECT_EQ(options.GetBookFontSize(), 8);
  EXPECT_EQ(options.GetBookFontBold(), 1);
  EXPECT_EQ(options.GetBookFontItalic(), 0);
  EXPECT_EQ(options.GetBookKerning(), -3);
  EXPECT_EQ(options.GetBookParagInterval(), 12);
  EXPECT_EQ(options.GetBookInterval(), 4);
  EXPECT_EQ(options.GetBookFirstLineIndent(), 32);
  // The stored number is one less than the number in the description: AntiAlias=4 is kept as 3.
  EXPECT_EQ(options.GetBookAntialiasing(), 3) << "4x4";
  EXPECT_EQ(options.GetBookAlignment(), 2) << "centred; the key spelled Alignment is not read";
  EXPECT_EQ(options.GetBookTextFormat(), 1);
  EXPECT_EQ(options.GetBookFontWidth(), 0);
  EXPECT_EQ(options.GetBookSpaces(), 0);
  EXPECT_EQ(options.GetBookHyphenation(), 0);
  EXPECT_EQ(options.GetBookFontColor(), 0x0000FF) << "pure red";
  EXPECT_EQ(options.GetBookFontColorFirstLetter(), 0x0000FF) << "reading stopped after the first pair";
  // The pairs fill the value from the lowest byte up: 01, 02, 03, 04 make 0x04030201 and the fifth
  // pair, 05, is dropped.
  EXPECT_EQ(options.GetBookFontColorHeader(), 0x04030201) << "four pairs at most";
  // Two pairs are enough: red 00 and green FF, with blue left at zero.
  EXPECT_EQ(options.GetBookBackColorSelected(), 0x00FF00);

  // Settings applied before a broken key stay.
  const char* broken = "Name=Other\nSize=7";
  XELOptIni again;
  XELOptIni::LoadFromMemory(again, broken, std::strlen(broken));
  // Name comes before Size and is stored at once, so the failed section changes the name and keeps
  // the old size of 8. A caller that gets a message must expect a section applied in part.
  EXPECT_EQ(XELApplySkinFont(options, again, XELSkinFont::Book), "Wrong <Font><Size>");
  EXPECT_EQ(options.GetBookFontName(), "Other");
  EXPECT_EQ(options.GetBookFontSize(), 8);
}

TEST_F(SkinTest, ScrollSkinRulesAndMargins) {
  // Margins=450 is the largest value that passes; the cases below try 451 and -1.
  const std::string base = "Mode=1\nImage[0]\n{\nFileName=shot.jpeg\n}\nImageWidth=1000\nMargins=450\n";
  struct Case {
    std::vector<std::pair<std::string, std::string>> edits;
    bool fonts;
    // A list, because a scroll skin does not stop at a broken font section and so could report
    // more than once.
    std::vector<std::string> messages;
  };
  // Replace takes the first match, so the edit of "}\n" puts FontWidth=Serif inside Image[0],
  // where a scroll skin has this key. In the last case the message comes from FontProp, and the
  // name set by FontMono is checked after the loop.
  const std::vector<Case> cases = {
      {{}, true, {}},
      {{{"Mode=1", "Mode=0"}}, false, {"Wrong <Mode>"}},
      {{{"shot.jpeg", "narrow.bmp"}}, false, {"Image narrow.bmp is too small"}},
      {{{"ImageWidth=1000", "ImageWidth=100"}}, false, {"Wrong <ImageWidth>"}},
      {{{"Margins=450", "Margins=451"}}, true, {"Wrong <Margins>"}},
      {{{"Margins=450", "Margins=451"}}, false, {}},  // margins are read only with the fonts
      {{{"Margins=450", "Margins=-1"}}, true, {"Wrong <Margins>"}},
      {{{"}\n", "FontWidth=Serif\n}\n"}}, true, {"Wrong <Font><FontWidth>"}},
      // A broken FontProp does not stop FontMono.
      {{{"Margins=450\n", "Margins=450\nFontProp\n{\nSize=3\n}\nFontMono\n{\nName=Mono\n}\n"}},
       true,
       {"Wrong <Font><Size>"}},
  };
  for (const Case& c : cases) {
    const std::string description = Replace(base, c.edits);
    XELOptIni tree;
    XELOptIni::LoadFromMemory(tree, description.data(), description.size());
    Kind k;
    k.applyFonts = c.fonts;
    XELLoadScrollSkin(tree, XELWideString(win::Utf8ToUtf16(MakeSkin(description))), k.Target(), options, 400,
                      k.Report(), k.FontLoader(options));
    EXPECT_EQ(k.messages, c.messages) << description;
    // The update lock has to be released on the failing paths too. The settings are shared by all
    // cases, so a lock left behind would hold back the notifications of later ones.
    EXPECT_EQ(options.UpdateLock, 0) << description;
  }
  // These values were left in the shared settings by the last case, so a case added after it can
  // change them.
  EXPECT_EQ(options.GetFixFontName(), "Mono");
  EXPECT_EQ(options.GetFixMargins(), 180) << "450 of 1000 units of 400 pixels";
}

TEST(SkinValues, IntegersAndColourCodes) {
  // The whole text must be a decimal number that fits 32 bits: -2147483648 is the lowest value and
  // passes, 2147483648 is one above the highest. The number of twenty nines does not fit 64 bits
  // either, so reading into a wider type and comparing afterwards would not be enough.
  const std::pair<const char*, bool> ints[] = {{"12", true},  {"+7", true},    {"-2147483648", true},
                                               {"", false},   {"-", false},    {"2147483648", false},
                                               {"1x", false}, {"0x10", false}, {"99999999999999999999", false}};
  for (const auto& [text, ok] : ints) {
    std::int32_t n = 0;
    EXPECT_EQ(XELSkinInt(text, n), ok) << text;
  }
  // Starts at -1, so that the value expected below can only come from the call.
  std::int32_t c = -1;
  EXPECT_EQ(XELSkinColor("FF8000", c), XELSkinColorCode::Ok);
  EXPECT_EQ(c, 0x0080FF) << "red 255, green 128, blue 0";
  EXPECT_EQ(XELSkinColor("", c), XELSkinColorCode::Empty);
  // All three digits are valid, so this is refused for their number alone; G0 has the right number
  // and is refused for its digit.
  EXPECT_EQ(XELSkinColor("ABC", c), XELSkinColorCode::Odd);
  EXPECT_EQ(XELSkinColor("G0", c), XELSkinColorCode::NotHex);
}

TEST(SkinPictures, HeadersBeyondTheCapsAreRefusedBeforeDecoding) {
  // A BMP header claiming 60000 x 60000 pixels in 60 bytes.
  std::string bmp = FixtureBytes("page.bmp").substr(0, 60);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    // BMP headers are little-endian, so the lowest byte goes first: 60000 is 0xEA60 and is written
    // as 60 EA 00 00. Width is at offset 18 and height at 22.
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(18, 60000);
  put32(22, 60000);
  XELSkinPictureInfo info;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bmp.data());
  // Reading the header alone already refuses the size, so no memory for 60000 x 60000 pixels is
  // asked for.
  EXPECT_FALSE(XELSkinBmpInfo(data, bmp.size(), info));
  vcl::TBitmap picture;
  std::int32_t bits = 0;
  // The third argument tells the format: false for a BMP, true for a JPEG.
  EXPECT_FALSE(XELDecodeSkinPicture(data, bmp.size(), false, picture, bits));
  // The real picture's header, but its rows cut short.
  const std::string page = FixtureBytes("page.bmp");
  // The header is good here, but the size passed is one byte short, so the last row is not
  // complete.
  EXPECT_FALSE(
      XELDecodeSkinPicture(reinterpret_cast<const std::uint8_t*>(page.data()), page.size() - 1, false, picture, bits));

  // A JPEG frame header claiming 65000 x 65000 pixels.
  std::string jpeg = FixtureBytes("page.jpg");
  const std::size_t sof = jpeg.find("\xFF\xC0");
  // Must stop the test: npos + 5 wraps around to 4, and the lines below would then patch the start
  // of the file.
  ASSERT_NE(sof, std::string::npos);
  // After the two marker bytes come two of length and one of precision, then height at 5 and 6 and
  // width at 7 and 8, high byte first. FD E8 is 253 * 256 + 232 = 65000.
  jpeg[sof + 5] = jpeg[sof + 7] = '\xFD';
  jpeg[sof + 6] = jpeg[sof + 8] = '\xE8';
  data = reinterpret_cast<const std::uint8_t*>(jpeg.data());
  EXPECT_FALSE(XELSkinJpegInfo(data, jpeg.size(), info));
  EXPECT_FALSE(XELDecodeSkinPicture(data, jpeg.size(), true, picture, bits));

  const std::string grey = FixtureBytes("grey.jpg");
  // A grey picture within the caps has a readable header, reported with 8 bits per pixel. That it
  // cannot be a skin is a separate rule, checked with grey.jpg in the book cases.
  ASSERT_TRUE(XELSkinJpegInfo(reinterpret_cast<const std::uint8_t*>(grey.data()), grey.size(), info));
  EXPECT_EQ(info.width, 128);
  EXPECT_EQ(info.height, 130);
  EXPECT_EQ(info.bits, 8);
}

TEST(SkinPictures, TheErrorPictureShowsNameAndMessageWhiteOnBlack) {
  Gui();
  vcl::TBitmap picture;
  XELDrawSkinError(picture, XELWideString(u"Paper"), "Wrong <Mode>");
  vcl::TCanvas& canvas = picture.Canvas();
  // The texts are measured on the picture's own canvas after the drawing, so the expected sizes
  // follow the font in use and do not depend on which fonts the machine has.
  const QSize first = canvas.TextExtent(u"Skin filename - Paper");
  const QSize message = canvas.TextExtent(u"Wrong <Mode>");
  const QSize pad = canvas.TextExtent(u"AAAA");
  EXPECT_EQ(picture.PixelFormat(), vcl::pf24bit);
  // The wider of the two lines sets the width, and one "AAAA" is added as padding in each
  // direction.
  EXPECT_EQ(picture.Width(), std::max(first.width(), message.width()) + pad.width());
  EXPECT_EQ(picture.Height(), first.height() + message.height() + pad.height());
  // Counts pure white pixels in the rows from top up to but not including bottom. Grey pixels at
  // smoothed glyph edges are not counted, so the checks ask for more than zero and not for a
  // number.
  auto whiteIn = [&](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < picture.Width(); ++x) n += Pixel(picture, x, y) == 0xFFFFFFu;
    return n;
  };
  EXPECT_GT(whiteIn(0, first.height()), 0);
  EXPECT_GT(whiteIn(first.height(), first.height() + message.height()), 0);
  // The rows below the second line are the padding, so the text has to start at the very top and
  // leave them black.
  EXPECT_EQ(whiteIn(first.height() + message.height(), picture.Height()), 0);
  // The top right corner lies in the padding beside the text and shows the black background.
  EXPECT_EQ(Pixel(picture, picture.Width() - 1, 0), 0u);
}

}  // namespace
