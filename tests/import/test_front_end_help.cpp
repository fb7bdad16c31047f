// The CHM and LIT front ends through the pipeline: chmcmd-made help files
// and calibre-made LIT books become books in reading order with their
// pictures; hand-built LIT books show each failing step's log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "../formats/lit_builder.h"
#include "XEL_FrontEndHelp.h"
#include "XEL_ImportBin.h"
#include "XEL_Picture.h"
#include "XEL_ReaderBook.h"
#include "XEL_TextAtom.h"
#include "import_test_util.h"

namespace {

using importtest::Fixture;
using importtest::U;
using importtest::W;
using littest::Markup;

const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/";

struct HelpImport : Fixture {
  std::shared_ptr<XELFrontEndContext> context = std::make_shared<XELFrontEndContext>();

  HelpImport() {
    context->languagesFolder = W(std::string(XEL_SOURCE_DIR) + "/data/languages/");
    XELInstallTextFrontEnds(pipeline, context);
    XELInstallHelpFrontEnds(pipeline, context);
    // The fixtures' pictures are small: let every size in.
    library.options.SetInt(kXELOptionMinImageWidth, 1);
    library.options.SetInt(kXELOptionMinImageHeight, 1);
  }
  XELLibraryFile* ImportBytes(const importtest::Bytes& bytes, const std::string& name) {
    importtest::WriteFile(Src(name), bytes);
    lines.clear();
    pipeline.LastImportedBook = nullptr;
    pipeline.Queue.AppendFile(W(Src(name)), {});
    pipeline.Run();
    return pipeline.LastImportedBook;
  }
  XELLibraryFile* Import(const std::string& fixture, const std::string& name) {
    return ImportBytes(importtest::ReadFile(kFixtures + fixture), name);
  }
};

// What the reader shows of a book: its text (paragraphs joined by "|") and
// the names of its pictures.
struct Shown {
  std::string text;
  std::vector<std::string> pictures;
};
Shown Show(XELLibraryFile& record) {
  Shown shown;
  XELRenderParag engine;
  XELReaderBook reader(engine);
  if (reader.Open(record, {}) != XELOpenBookResult::Opened) return shown;
  std::u16string all;
  XELTextAtomRead atoms(reader.textStream, 0, static_cast<std::int64_t>(reader.textSize), &reader.paragraphIndex);
  for (std::int32_t kind; (kind = atoms.Next(false)) != kAtomNone;) {
    if (kind == kAtomText) all += atoms.text.View();
    if (kind == kAtomSpaces) all.append(static_cast<std::size_t>(atoms.countOrLength), u' ');
    if (kind == kAtomParagraphEnd) all += u'|';
  }
  for (XELImageListObject* p = reader.pictures.first; p != nullptr; p = p->next) shown.pictures.push_back(U(p->name));
  reader.Release();
  shown.text = win::Utf16ToUtf8(all);
  return shown;
}

// Each text appears, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << " after " << at << " in " << text;
    at = found + part.size();
  }
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// --- CHM ----------------------------------------------------------------------------------

// The engine's stream after the two CHM steps: one part per page in page
// order, then every other file the engine knows by its extension.
TEST(ChmFrontEnd, PagesInOrderThenPictures) {
  XEL_CHM chm;
  ASSERT_EQ(chm.Open(W(kFixtures + "chm/with_windows.chm")), 0);
  XELImport engine;
  XELChmImportPages(chm, engine);
  XELChmImportImages(chm, engine);
  std::vector<std::string> parts, data;
  std::vector<std::uint32_t> codes;
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next) {
    if (item->kind == kXELBinControl && item->subCode == kXELItemFileStart) parts.push_back(U(item->name));
    if (item->kind == kXELBinControl && item->subCode == 8) codes.push_back(item->value);
    if (item->kind == kXELBinData) data.push_back(U(item->name) + " " + std::to_string(item->subCode));
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"index.htm", "chapter2.htm", "chapter1.htm", "appendix.html",
                                             "chapter3.htm", "notes.txt"}));
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{11, 11, 11, 11, 11, 12})) << "notes.txt is plain text";
  // Every picture, also one no page names; the help file's own files too.
  EXPECT_TRUE(Has(data, "pics/logo.png 2"));
  EXPECT_TRUE(Has(data, "pics/dot.gif 3"));
  EXPECT_TRUE(Has(data, "#SYSTEM 15"));
  for (const std::string& d : data) EXPECT_EQ(d.find(".htm"), std::string::npos) << d << ": pages are not pictures";
}

TEST(ChmFrontEnd, HelpFilesBecomeBooksInPageOrderWithPictures) {
  HelpImport t;
  struct Case {
    const char* fixture;
    const char* title;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      // The contents file: index, chapter 2, chapter 1, then the rest by name.
      {"chm/with_windows.chm",
       "Windows Sample",
       {"Start", "Chapter 2", "Chapter 1", "Appendix AB", "Chapter 3", "plain notes"}},
      // The link walk from the default page: depth first.
      {"chm/link_walk.chm",
       "Walk Sample",
       {"Start", "Chapter 1", "Chapter 2", "Chapter 3", "plain notes", "Appendix AB"}},
      // No contents at all: by name.
      {"chm/no_contents.chm",
       "Plain Sample",
       {"Appendix AB", "Chapter 1", "Chapter 2", "Chapter 3", "Start", "plain notes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    XELLibraryFile* record = t.Import(c.fixture, "help.chm");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(U(record->title), c.title);
    EXPECT_FALSE(t.pipeline.Log.ErrorsLogged);
    const Shown shown = Show(*record);
    ExpectInOrder(shown.text, c.order);
    EXPECT_EQ(shown.text.find("<h1"), std::string::npos) << "no tags in the text";
    EXPECT_TRUE(Has(shown.pictures, "pics/logo.png")) << shown.pictures.size();
    EXPECT_TRUE(Has(shown.pictures, "pics/dot.gif"));
  }
}

// A help file without pages still goes through the analysis and the book
// builder, which decides what an empty engine gives.
TEST(ChmFrontEnd, AHelpFileWithoutPagesStillReachesTheBookBuilder) {
  HelpImport t;
  XEL_CHM chm;
  ASSERT_EQ(chm.Open(W(kFixtures + "chm/pictures_only.chm")), 0);
  EXPECT_TRUE(chm.Pages().empty());
  t.Import("chm/pictures_only.chm", "pictures.chm");
  ASSERT_FALSE(t.lines.empty());
  EXPECT_EQ(win::Utf16ToUtf8(t.lines.back()).find("ERROR: CHM init error"), std::string::npos);
}

// The page-order scanner decodes references in tags with the engine's
// entity table: a named nbsp is U+00A0, a numeric 160 a space.
TEST(ChmFrontEnd, TagReferencesThroughTheEntityTable) {
  XEL_CHM chm;
  chm.SetEntityLookup([](std::u16string_view name) { return XELEntityCodeOfName(name); });
  XEL_CHM_Buf buffer;
  const std::string tag = "<a x=\"&nbsp;&#160;&amp;&#x41;&#173;&bogus;\">";
  buffer.data.assign(tag.begin(), tag.end());
  EXPECT_EQ(chm.ReadTag(buffer).View(), u"a x=\"\u00A0 &A&bogus;\"");
}

TEST(ChmFrontEnd, AFileThatIsNoHelpFileIsLogged) {
  HelpImport t;
  EXPECT_EQ(t.ImportBytes(importtest::Bytes{'I', 'T', 'S', 'F', 0, 0}, "broken.chm"), nullptr);
  ASSERT_FALSE(t.lines.empty());
  EXPECT_EQ(win::Utf16ToUtf8(t.lines.back()), "ERROR: CHM init error - " + t.Src("broken.chm"));
}

// --- LIT ----------------------------------------------------------------------------------

TEST(LitFrontEnd, CalibreBooksBecomeBooksWithTextHeadingsAndPictures) {
  HelpImport t;
  XELLibraryFile* keeper = t.Import("lit/lighthouse.lit", "keeper.lit");
  ASSERT_NE(keeper, nullptr);
  EXPECT_FALSE(t.pipeline.Log.ErrorsLogged);
  EXPECT_EQ(U(keeper->title), "The Lighthouse Keeper");
  const Shown shown = Show(*keeper);
  ExpectInOrder(shown.text, {"Chapter One: Arrival", "He climbed the hundred and twelve steps", "Chapter Two: The Lamp",
                             "gulls & the wind", "Café au lait"});
  EXPECT_EQ(shown.text.find("&#"), std::string::npos) << "references are decoded";
  EXPECT_EQ(shown.pictures, std::vector<std::string>{"logo.png"});

  XELLibraryFile* garden = t.Import("lit/garden.lit", "garden.lit");
  ASSERT_NE(garden, nullptr);
  EXPECT_EQ(U(garden->title), "The Walled Garden");
  EXPECT_NE(U(garden->author).find("Gardener"), std::string::npos) << U(garden->author);
  const Shown fb2 = Show(*garden);
  ExpectInOrder(fb2.text, {"Spring", "and only a shove", "Summer", "looked over it"});
  EXPECT_TRUE(Has(fb2.pictures, "dot.gif"));
}

// The analysed engine of a LIT book: the texts between heading codes.
TEST(LitFrontEnd, HeadingsOfTheDocumentsReachTheEngine) {
  HelpImport t;
  XELLit lit;
  ASSERT_EQ(lit.Open(W(kFixtures + "lit/lighthouse.lit")), 0);
  XELImport& engine = t.context->engine;
  ASSERT_FALSE(XELLitImportPackage(lit, engine));
  ASSERT_EQ(lit.Spine().size(), 3u);
  EXPECT_EQ(U(lit.Spine()[0]->id), "html3");
  EXPECT_EQ(lit.Spine()[0]->references, 1);
  ASSERT_FALSE(XELLitImportCoverImage(lit, engine));
  XELAnalyseDocument(t.pipeline, engine, W(t.Src("keeper.lit")), 28591, true);
  std::vector<std::string> headings;
  bool inHeading = false;
  for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
    if (item->kind == kXELItemControl && item->value == kXELCodeHeadingOn) {
      inHeading = true;
      headings.emplace_back();
    } else if (item->kind == kXELItemControl && item->value == kXELCodeHeadingOff) {
      inHeading = false;
    } else if (inHeading && item->kind == kXELItemWord) {
      headings.back() += U(item->text);
    } else if (inHeading && item->kind == kXELItemSpace) {
      headings.back() += ' ';
    }
  }
  EXPECT_TRUE(Has(headings, "The Lighthouse Keeper")) << headings.size();
  EXPECT_TRUE(Has(headings, "Chapter One: Arrival"));
  EXPECT_TRUE(Has(headings, "Chapter Two: The Lamp"));
  engine.Clear();
}

// A hand-built book: its package, one document and one picture.
importtest::Bytes HandMadeBook(bool withPicture, bool goodPackage) {
  littest::Builder b;
  b.Add("::DataSpace/NameList", littest::NameList({u"Uncompressed"}));
  Markup meta;
  meta.Open(1, 1).End();
  meta.Open(1, 20).End().Open(1, 21).End().Open(1, 2).End().Text("Hand Made").Close(2).Close(21).Close(20);
  meta.Open(1, 16).End();
  meta.Open(3, 17).Attr(6, "t").Attr(7, "\x01t.htm").Attr(8, "text/html").End();
  meta.Open(3, 17).Attr(6, "p").Attr(7, "\x01p.png").Attr(8, "image/png").End();
  meta.Close(16);
  meta.Open(1, 18).End().Open(3, 19).Attr(10, "t").End().Close(18);
  meta.Close(1);
  b.Add("/meta", goodPackage ? meta.bytes : littest::Bytes{0, 4, 1});
  b.Add("/manifest", littest::Manifest({{{{"t", "t.htm", "text/html"}}, {}, {}, {{"p", "p.png", "image/png"}}}}));
  Markup page;
  page.Open(1, 50)
      .End()
      .Open(5, 16)
      .End()
      .Open(5, 74)
      .End()
      .Text("Hand made text, ")
      .Open(1, 51)
      .End()
      .Text("set by hand")
      .Close(51)
      .Text(".")
      .Close(74);
  page.Open(3, 53).Attr(1004, "\x01p").End().Close(16).Close(50);
  b.Add("/data/t/content", page.bytes);
  if (withPicture) b.Add("/data/p", importtest::ReadFile(kFixtures + "lit/src/logo.png"));
  return b.Build();
}

TEST(LitFrontEnd, EachFailingStepHasItsLogLineAndNoBook) {
  HelpImport t;
  XELLibraryFile* good = t.ImportBytes(HandMadeBook(true, true), "hand.lit");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(U(good->title), "Hand Made");
  const Shown shown = Show(*good);
  EXPECT_NE(shown.text.find("Hand made text, set by hand."), std::string::npos) << shown.text;
  EXPECT_EQ(shown.pictures, std::vector<std::string>{"p.png"});

  struct Case {
    const char* what;
    importtest::Bytes bytes;
    const char* line;
  };
  const Case cases[] = {
      {"no LIT book", importtest::Bytes{'I', 'T', 'O', 'L', 'I', 'T', 'L', 'S'}, "ERROR: LIT init error - "},
      {"a package that does not decode", HandMadeBook(true, false), "ERROR: LIT manifest read error - "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.ImportBytes(c.bytes, "bad.lit"), nullptr) << c.what;
    ASSERT_FALSE(t.lines.empty()) << c.what;
    EXPECT_EQ(win::Utf16ToUtf8(t.lines.back()), c.line + t.Src("bad.lit")) << c.what;
  }
}

// A picture of the manifest that cannot be read costs the picture, not the
// book: the text is imported and the picture named in the log.
TEST(LitFrontEnd, AnUnreadablePictureIsSkippedAndLogged) {
  HelpImport t;
  XELLibraryFile* book = t.ImportBytes(HandMadeBook(false, true), "nopic.lit");
  ASSERT_NE(book, nullptr);
  const Shown shown = Show(*book);
  EXPECT_NE(shown.text.find("Hand made text, set by hand."), std::string::npos) << shown.text;
  EXPECT_TRUE(shown.pictures.empty());
  ASSERT_FALSE(t.lines.empty());
  EXPECT_EQ(win::Utf16ToUtf8(t.lines.back()), "ERROR: Picture not read - " + t.Src("nopic.lit") + " | p.png");
}

}  // namespace

namespace {

// A CHM or LIT book whose build fails after the reader succeeded is no
// quiet success: the dispatcher's error line names it, and the run goes on.
TEST(HelpFrontEnds, AFailedBuildHasTheDispatchersErrorLine) {
  for (const char* fixture : {"chm/with_windows.chm", "lit/garden.lit"}) {
    SCOPED_TRACE(fixture);
    HelpImport t;
    t.pipeline.AddImportedBook = [](const XELWideString&) -> XELLibraryFile* {
      throw std::runtime_error("the library refused the book");
    };
    const std::string name = std::filesystem::path(fixture).filename().string();
    EXPECT_EQ(t.Import(fixture, name), nullptr);
    ASSERT_FALSE(t.lines.empty());
    EXPECT_EQ(win::Utf16ToUtf8(t.lines.back()), "ERROR: File import error - " + t.Src(name));
    EXPECT_TRUE(t.pipeline.Log.ErrorsLogged);
  }
}

// A book inside an archive that cannot be read is named "archive | member"
// in its error line, never by the private file it was extracted to.
TEST(HelpFrontEnds, ErrorLinesOfArchiveMembersNameTheMember) {
  HelpImport t;
  const std::string zip = importtest::Zip({{"broken.lit", "ITOLITLS-not-really"}, {"broken.chm", "ITSF-no"}});
  t.ImportBytes(importtest::Bytes(zip.begin(), zip.end()), "books.zip");
  std::vector<std::string> lines;
  for (const auto& line : t.lines)
    if (line.starts_with(u"ERROR")) lines.push_back(win::Utf16ToUtf8(line));
  EXPECT_EQ(lines, (std::vector<std::string>{"ERROR: LIT init error - " + t.Src("books.zip") + " | broken.lit",
                                             "ERROR: CHM init error - " + t.Src("books.zip") + " | broken.chm"}));
}

}  // namespace
