// Package and container files on the element path: pandoc-made epub2 and
// epub3 packages and their container, a hand-made package with fallback
// chains, and the readers' look-ups.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "markup_test_util.h"

namespace {

using markup_test::CheckAllLists;
using markup_test::W;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(XEL_TEST_DATA) + "/fixtures/opf/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Narrow(const XELWideString& text) {
  std::string out;
  for (char16_t unit : text.View()) out.push_back(unit < 128 ? static_cast<char>(unit) : '?');
  return out;
}

// What an ePub reader does with a package file.
void ParsePackage(XELImport& engine, const std::string& document) {
  engine.Clear();
  engine.AppendBytes(document.data(), static_cast<std::int32_t>(document.size()));
  engine.TokenizeItems(engine.detector.FindCodepage(-3));
  engine.ExpandElementTabs();
  engine.ParseMarkupElements();
}

// One line per package item: sub-code, then its four texts.
std::string Items(const XELImport& engine) {
  std::string out;
  for (const XELImportOEB* element = engine.firstElement; element != nullptr; element = element->next) {
    out += std::to_string(element->value) + " " + Narrow(element->text);
    for (const XELWideString* field : {&element->mediaType, &element->href, &element->fallback})
      if (!field->IsEmpty()) out += " | " + Narrow(*field);
    out += '\n';
  }
  return out;
}

constexpr const char* kPandocItems =
    "1 ncx | application/x-dtbncx+xml | toc.ncx\n"
    "1 nav | application/xhtml+xml | nav.xhtml\n"
    "1 stylesheet1 | text/css | styles/stylesheet1.css\n"
    "1 title_page_xhtml | application/xhtml+xml | text/title_page.xhtml\n"
    "1 ch001_xhtml | application/xhtml+xml | text/ch001.xhtml\n"
    "1 ch002_xhtml | application/xhtml+xml | text/ch002.xhtml\n"
    "1 file1_png | image/png | media/file1.png\n"
    "1 file0_png | image/png | media/file0.png\n"
    "2 title_page_xhtml\n"
    "2 ch001_xhtml\n"
    "2 ch002_xhtml\n"
    "5 toc | The Lantern & the Key | nav.xhtml\n";

TEST(Package, PandocEpubPackagesGiveManifestSpineAndGuideInOrder) {
  for (const char* name : {"epub2.opf", "epub3.opf"}) {
    SCOPED_TRACE(name);
    XELImport engine;
    ParsePackage(engine, ReadFixture(name));
    EXPECT_EQ(Items(engine), kPandocItems);
    EXPECT_EQ(Narrow(engine.bookTitle), "The Lantern & the Key");
    EXPECT_EQ(engine.pendingTitle.View(), engine.bookTitle.View());
    EXPECT_EQ(Narrow(engine.author), "First Middle Last\r\nSecond Writer");
    EXPECT_EQ(engine.pendingAuthor.View(), engine.author.View());
    EXPECT_TRUE(engine.annotation.IsEmpty());
    EXPECT_EQ(engine.firstStyle, nullptr);
    CheckAllLists(engine);

    // Every spine entry leads straight to its XHTML item.
    for (XELImportOEB* entry = engine.firstElement; entry != nullptr; entry = entry->next) {
      if (entry->value != kXELPackageSpineItemRef) continue;
      const XELImportOEB* item = engine.ResolveFallback(entry);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->value, kXELPackageManifestItem);
      EXPECT_EQ(item->text.View(), entry->text.View());
    }
    EXPECT_EQ(engine.FindNamedElement(kXELPackageManifestItem, W("NAV")), nullptr);
    EXPECT_NE(engine.FindNamedElement(kXELPackageManifestItem, W("nav")), nullptr);
  }
}

TEST(Package, ContainerGivesItsRootFile) {
  XELImport engine;
  ParsePackage(engine, ReadFixture("container.xml"));
  EXPECT_EQ(Items(engine), "6 application/oebps-package+xml | EPUB/content.opf\n");
  const XELImportOEB* root = engine.FindNamedElement(kXELPackageRootFile, W("application/oebps-package+xml"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Narrow(root->href), "EPUB/content.opf");
}

TEST(Package, HandMadeFallbacksAndMetadata) {
  XELImport engine;
  ParsePackage(engine, ReadFixture("fallbacks.opf"));
  // Attribute names match exactly: the item written in capitals keeps no
  // fields. The ROOTFILE outside ROOTFILES adds nothing; the tour and its
  // site do.
  EXPECT_EQ(Items(engine),
            "1 loop-a | image/svg+xml | a.svg | loop-b\n"
            "1 loop-b | application/x-unknown | b.dat | loop-a\n"
            "1 odd | application/x-odd | odd.dat | plain\n"
            "1 plain | application/xhtml+xml | plain.xhtml\n"
            "1 lost | application/x-lost | lost.dat | nowhere\n"
            "1 \n"
            "2 loop-a\n"
            "2 odd\n"
            "2 lost\n"
            "3 t1 | First tour\n"
            "4 plain.xhtml | Start\n");
  // The DC:TITLE outside METADATA is not recorded; in the inner one the
  // source line break is one blank, its "&amp;" decoded once.
  EXPECT_EQ(Narrow(engine.bookTitle), "Cycles & Chains");
  // Both named creators are kept; the empty one adds no line.
  EXPECT_EQ(Narrow(engine.author), "Ann Author\r\nBob <Second> Writer");
  EXPECT_EQ(Narrow(engine.annotation), "Tom &amp; Jerry; Bob");

  const auto resolve = [&](const char* idref) -> std::string {
    const XELImportOEB* item = engine.ResolveFallback(engine.FindNamedElement(kXELPackageSpineItemRef, W(idref)));
    return item != nullptr ? Narrow(item->text) : "none";
  };
  // The cycle ends at the first item met twice; resolving again starts a
  // new pass and ends the same way.
  EXPECT_EQ(resolve("loop-a"), "loop-a");
  EXPECT_EQ(resolve("loop-a"), "loop-a");
  EXPECT_EQ(resolve("odd"), "plain");
  EXPECT_EQ(resolve("lost"), "none");
  EXPECT_EQ(engine.ResolveFallback(nullptr), nullptr);
}

// A creator wrapped over two source lines is one author.
TEST(Package, WrappedMetadataIsOneValue) {
  XELImport engine;
  ParsePackage(engine,
               "<package><metadata><dc:creator>Ann\n     Author</dc:creator>\n"
               "<dc:creator>Bob\r\n\tWriter</dc:creator><dc:title>Long\n  Title</dc:title></metadata></package>");
  EXPECT_EQ(Narrow(engine.author), "Ann Author\r\nBob Writer");
  EXPECT_EQ(Narrow(engine.bookTitle), "Long Title");
}

TEST(Package, TagsOutOfPlace) {
  struct Case {
    const char* document;
    const char* items;
    const char* author;
  };
  const Case cases[] = {
      // A creator outside METADATA, a ROOTFILE inside CONTAINER but outside
      // ROOTFILES, a TOUR outside TOURS.
      {"<dc:creator>X</dc:creator><container><rootfile full-path=\"a\"/></container><tour id=\"t\"/>", "", ""},
      // METADATA left open: the creator still counts; an unclosed DC:CREATOR
      // records nothing.
      {"<metadata><dc:creator>A</dc:creator><dc:creator>B", "", "A"},
      // A "<" that no ">" follows stays text and goes.
      {"<manifest><item id=\"i\" href=\"x\"/></manifest> < <spine", "1 i | x\n", ""},
      // A comment is a tag without a handler that runs to the first ">":
      // the item commented out there is not recorded.
      {"<!-- <item id=\"c\"/> --><item id=\"d\"/>", "1 d\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    XELImport engine;
    ParsePackage(engine, c.document);
    EXPECT_EQ(Items(engine), c.items);
    EXPECT_EQ(Narrow(engine.author), c.author);
    EXPECT_EQ(engine.firstStyle, nullptr);
    CheckAllLists(engine);
  }
}

}  // namespace
