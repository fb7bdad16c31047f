// Pictures and link targets: anchors from attributes, MIME kinds, picture
// kinds by name, and loading picture files only from inside the document's
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "markup_test_util.h"

namespace {

using markup_test::AddTokens;
using markup_test::Tokens;
using markup_test::W;

// Kind 15, which FileKindOfName gives for a name without an extension, has no kind name, just like
// 0 and 16. The low byte of 257 (0x101) is 1, hence "JPEG".
TEST(Kinds, PictureKindNames) {
  EXPECT_EQ(XELImport::PictureKindName(0), "");
  EXPECT_EQ(XELImport::PictureKindName(1), "JPEG");
  EXPECT_EQ(XELImport::PictureKindName(9), "MetaFile");
  EXPECT_EQ(XELImport::PictureKindName(14), "CSS");
  EXPECT_EQ(XELImport::PictureKindName(15), "");
  EXPECT_EQ(XELImport::PictureKindName(16), "");
  EXPECT_EQ(XELImport::PictureKindName(257), "JPEG");  // only the low byte counts
}

// Two results mean no known kind: 15 when the name has no extension, 0 when it has one that is not
// recognised. Of the two slashes just the backslash cuts off a folder's dot: "dir.v2\file" has no
// extension, while "dir.v2/file" is read as having an unknown one. A final dot counts as an
// extension too, so "dot." gives 0.
TEST(Kinds, FileKindOfName) {
  struct Case {
    const char* name;
    int kind;
  };
  for (const Case& c : {Case{"a.JPG", 1}, Case{"b.jpeg", 1}, Case{"c.Png", 2}, Case{"d.gif", 3}, Case{"e.bmp", 10},
                        Case{"f.txt", 13}, Case{"g.css", 14}, Case{"h.XHTML", 12}, Case{"i.htm", 12}, Case{"j.php", 12},
                        Case{"k.text", 0}, Case{"l.xml", 0}, Case{"noext", 15}, Case{"dot.", 0}, Case{"dir.v2/file", 0},
                        Case{"dir.v2\\file", 15}, Case{"c:file", 15}, Case{"", 15}})
    EXPECT_EQ(XELImport::FileKindOfName(W(c.name)), c.kind) << c.name;
}

// Case and the parameters after ";" are ignored. An empty type gives 0, where an empty file name
// gives 15.
TEST(Kinds, MimeTypes) {
  struct Case {
    const char* type;
    int kind;
  };
  for (const Case& c :
       {Case{"IMAGE/JPEG", 1}, Case{"image/png; mode=24bit", 2}, Case{"text/x-oeb1-document", 12},
        Case{"application/xhtml+xml", 12}, Case{"text/plain", 13}, Case{"image/svg+xml", 0}, Case{"", 0}})
    EXPECT_EQ(XELImport::KindOfMimeType(W(c.type)), c.kind) << c.type;
}

TEST(Links, AnchorsFromNameAndId) {
  XELImport engine;
  engine.partName = W("ch1.html");
  AddTokens(engine, {"<a", " ", "name=x", " ", "id=X>", "<p", " ", "id=y", " ", "name=z>", "<div", " ", "id=y>"});
  // name=x and id=X differ in case alone, so the tag gets one anchor, not two.
  engine.AddIdAnchors(engine.firstItem, engine.firstItem->next->next->next->next, W("<a name=x id=X>"));
  // The first call added one token, so "<p" is now six links from the start instead of five.
  XELImportItem* p = engine.firstItem->next->next->next->next->next->next;
  ASSERT_EQ(p->text.View(), u"<p");
  engine.AddIdAnchors(p, nullptr, W("<p id=y name=z>"));
  engine.AddIdAnchors(engine.lastItem->prev->prev, nullptr, W("<div id=y>"));
  std::string anchors;
  for (XELImportItem* item = engine.firstItem; item != nullptr; item = item->next)
    if (item->kind == kXELItemAnchor) anchors += XELDumpToken(*item) + (item->Link() != nullptr ? " owns\n" : "\n");
  EXPECT_EQ(anchors,
            "anchor \"ch1.html#x\" owns\n"
            "anchor \"ch1.html#z\" owns\n"
            "anchor \"ch1.html#y\" owns\n"
            "anchor \"ch1.html#y\"\n");
  // The anchor stands directly before its tag. The later DIV with the same id gets a token that
  // owns no link, so the target stays with "<p".
  EXPECT_EQ(engine.FindLinkTarget(W("CH1.HTML#Y"))->token->next->text.View(), u"<p");
}

// Each process gets a tree named after its id, so parallel runs do not share one. "book" plays the
// document's folder; secret.txt lies one level above it, so a load that returns its bytes has left
// the folder.
class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("xel_markup_pictures_" + std::to_string(::getpid()));
    // Leftovers must go first: create_symlink throws if link.png already exists.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "book" / "img");
    Write(root_ / "book" / "img" / "a.png", "PNGDATA");
    Write(root_ / "book" / "\xD0\xBA.gif", "GIF");  // a Cyrillic name
    Write(root_ / "secret.txt", "SECRET");
    Write(root_ / "book" / "empty.png", "");
    // Both names lie inside the folder, but the link leads out of it, and opening the fifo for
    // reading would block without a writer.
    std::filesystem::create_symlink(root_ / "secret.txt", root_ / "book" / "link.png");
    ::mkfifo((root_ / "book" / "fifo.png").c_str(), 0600);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Gives "" both for an empty file and for a name that loaded nothing.
  std::string Load(std::string_view name) {
    XELImport engine;
    XELImportImage* picture = engine.AppendImage(W(name), 0);
    engine.LoadPictureFiles(W((root_ / "book").string()));
    return std::string(reinterpret_cast<const char*>(picture->data), static_cast<std::size_t>(picture->size));
  }
  std::filesystem::path root_;
};

TEST_F(PictureFiles, InsideTheFolderOnly) {
  EXPECT_EQ(Load("img/a.png"), "PNGDATA");
  EXPECT_EQ(Load("img\\a.png"), "PNGDATA");
  EXPECT_EQ(Load("./img/../img/a.png"), "PNGDATA");
  EXPECT_EQ(Load("\xD0\xBA.gif"), "GIF");  // the name arrives as UTF-8 bytes
  EXPECT_EQ(Load("empty.png"), "");
  // Attempts to read outside the document's folder.
  for (std::string_view escape : {"../secret.txt", "img/../../secret.txt", "link.png", "C:\\secret.txt", "/etc/passwd",
                                  "\\secret.txt", "img", "fifo.png", "missing.png"})
    EXPECT_EQ(Load(escape), "") << escape;
  const std::string absolute = (root_ / "book" / "img" / "a.png").string();
  EXPECT_EQ(Load(absolute), "");  // absolute names are refused even inside
}

TEST_F(PictureFiles, BinariesAndLoadedPicturesAreLeftAlone) {
  XELImport engine;
  // The file exists in the folder, so size 0 comes from the 1 passed to AppendImage, not from a
  // missing file.
  XELImportImage* binary = engine.AppendImage(W("img/a.png"), 1);
  engine.LoadPictureFiles(W((root_ / "book").string()));
  EXPECT_EQ(binary->size, 0);
  XELImportImage* file = engine.AppendImage(W("img/a.png"), 0);
  engine.LoadPictureFiles(XELWideString());  // no folder: nothing to resolve against
  EXPECT_EQ(file->size, 0);
}

}  // namespace
