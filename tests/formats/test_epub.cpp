// The ePub reader over real packages (pandoc's epub2 and epub3, a hand-made
// one) and hostile ones: the reading order it builds from spine and guide,
// what it hands to the markup engine, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "XEL_Import.h"
#include "formats/xel_epub.h"
#include "platform/win/win_text.h"
#include "zip_builder.h"

namespace {

namespace fs = std::filesystem;

const std::string kEpubFixtures = std::string(XEL_TEST_DATA) + "/fixtures/epub/";

XELWideString W(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}
std::string U(const XELWideString& wide) {
  return win::Utf16ToUtf8(wide.View());
}

// A private folder per test, removed at the end.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "xel_epub_XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// The reading order as full paths, the spine records marked with "*".
std::vector<std::string> Order(const XEL_ePub& epub) {
  std::vector<std::string> out;
  for (const XEL_ePub_File_Spine* r = epub.order.first; r != nullptr; r = r->next)
    out.push_back((r->fromSpine != 0 ? "*" : "") + U(r->fullPath));
  return out;
}

// What Import put into the engine's stream: documents by name, pictures by
// name and placement.
std::vector<std::string> Stream(const XELImport& engine) {
  std::vector<std::string> out;
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next) {
    if (item->kind == kXELBinControl && item->subCode == kXELItemFileStart) out.push_back("doc " + U(item->name));
    if (item->kind == kXELBinData)
      out.push_back("pic " + U(item->name) + " " + std::to_string(item->value) + " " + std::to_string(item->used));
  }
  return out;
}

// The bytes of every document in the stream, joined.
std::string StreamText(const XELImport& engine) {
  std::string out;
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next)
    if (item->kind == kXELBinBytes) out.append(reinterpret_cast<const char*>(item->Bytes()), item->used);
  return out;
}

TEST(Epub, PandocPackagesReadInSpineOrderWithTheGuidePageFirstAndPicturesAfter) {
  for (const char* name : {"pandoc2.epub", "pandoc3.epub"}) {
    SCOPED_TRACE(name);
    XELImport engine;
    XEL_ePub epub;
    ASSERT_FALSE(epub.Open(W(kEpubFixtures + name), engine));
    EXPECT_EQ(U(epub.PackageFolder()), "EPUB/");
    // The guide's "toc" names the navigation page, which the spine leaves out.
    EXPECT_EQ(Order(epub),
              (std::vector<std::string>{"EPUB/nav.xhtml", "*EPUB/text/title_page.xhtml", "*EPUB/text/ch001.xhtml",
                                        "*EPUB/text/ch002.xhtml", "*EPUB/text/ch003.xhtml"}));
    EXPECT_EQ(U(engine.bookTitle), "The Keeper\u2019s Garden");
    EXPECT_EQ(U(engine.author), "Ada Marsh");
    epub.Import();
    EXPECT_EQ(Stream(engine), (std::vector<std::string>{"doc EPUB/nav.xhtml", "doc EPUB/text/title_page.xhtml",
                                                        "doc EPUB/text/ch001.xhtml", "doc EPUB/text/ch002.xhtml",
                                                        "doc EPUB/text/ch003.xhtml", "pic EPUB/media/file1.png 1 148",
                                                        "pic EPUB/media/file0.png 1 162"}));
    const std::string text = StreamText(engine);
    EXPECT_LT(text.find(">Spring</h1>"), text.find(">Summer</h1>"));
    EXPECT_LT(text.find(">Summer</h1>"), text.find(">Autumn</h1>"));
    EXPECT_EQ(text.find("urn:uuid"), std::string::npos) << "the package itself is no document";
    epub.Clear();
    EXPECT_EQ(epub.files.count, 0);
  }
}

TEST(Epub, HandMadePackageResolvesEscapedUtf8AndParentHrefsAndPutsTheCoverFirst) {
  XELImport engine;
  XEL_ePub epub;
  ASSERT_FALSE(epub.Open(W(kEpubFixtures + "handmade.epub"), engine));
  EXPECT_EQ(U(epub.PackageFolder()), "OPS/");
  // The cover only the guide names comes first; the guide's "text" page is
  // in the spine already and is not added again. The third spine entry
  // reaches its page through two fallbacks and "../OPS/"; "Case.xhtml"
  // finds the first of two members that differ only in case.
  EXPECT_EQ(Order(epub),
            (std::vector<std::string>{"OPS/cover.xhtml", "*OPS/Text/Chapter One.xhtml", "*OPS/Text/Глава.xhtml",
                                      "*OPS/Text/three.xhtml", "*OPS/Case.xhtml"}));
  EXPECT_EQ(U(epub.order.last->file->name), "OPS/case.xhtml");
  EXPECT_EQ(U(epub.FindFile(W("ops/CASE.XHTML"))->name), "OPS/case.xhtml");
  epub.Import();
  EXPECT_EQ(Stream(engine), (std::vector<std::string>{"doc OPS/cover.xhtml", "doc OPS/Text/Chapter One.xhtml",
                                                      "doc OPS/Text/Глава.xhtml", "doc OPS/Text/three.xhtml",
                                                      "doc OPS/Case.xhtml", "pic OPS/Images/red.png 1 162"}));
  const std::string text = StreamText(engine);
  EXPECT_NE(text.find("Снег шёл весь день."), std::string::npos);
  EXPECT_NE(text.find("The first of the two."), std::string::npos);
  EXPECT_EQ(text.find("The second of the two."), std::string::npos);
}

TEST(Epub, HrefsResolveInsideThePackageOnly) {
  struct Case {
    const char* folder;
    const char* href;
    const char* member;  // empty: names nothing
  };
  const Case cases[] = {
      {"OPS/", "Text/a.xhtml", "OPS/Text/a.xhtml"},
      {"OPS/", "Text/a%20b.xhtml#frag", "OPS/Text/a b.xhtml"},
      {"OPS/", "Text/%D0%93.xhtml", "OPS/Text/Г.xhtml"},
      {"OPS/", "./Text/../a.xhtml?x=1", "OPS/a.xhtml"},
      {"OPS/Text/", "../Images/p.png", "OPS/Images/p.png"},
      {"", "a.xhtml", "a.xhtml"},
      {"OPS/", "/root.xhtml", "root.xhtml"},
      {"OPS/", "../a.xhtml", "a.xhtml"},
      {"OPS/", "../../a.xhtml", ""},
      {"", "../a.xhtml", ""},
      {"OPS/", "%2E%2E/%2E%2E/etc/passwd", ""},
      {"OPS/", "http://example.org/a.xhtml", ""},
      {"OPS/", "file:///etc/passwd", ""},
      {"OPS/", "#only-a-fragment", ""},
      {"OPS/", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U(XEL_ePub::ResolveHref(W(c.folder), W(c.href))), c.member) << c.folder << " + " << c.href;
}

TEST(Epub, HostilePackageImportsOnlyItsOwnPage) {
  Scratch scratch;
  const std::string path = (scratch.dir / "hostile.epub").string();
  fs::copy_file(kEpubFixtures + "hostile.epub", path);
  scratch.Write("outside.xhtml", "<html><body><p>OUTSIDE TEXT</p></body></html>");
  XELImport engine;
  XEL_ePub epub;
  ASSERT_FALSE(epub.Open(W(path), engine));
  EXPECT_EQ(Order(epub), (std::vector<std::string>{"*inside.xhtml"}));
  epub.Import();
  EXPECT_EQ(Stream(engine), (std::vector<std::string>{"doc inside.xhtml"}));
  EXPECT_EQ(StreamText(engine).find("OUTSIDE"), std::string::npos);
}

// Packages built member by member for what no tool writes.
constexpr const char* kOnePageOpf =
    "<package><manifest><item id=\"a\" href=\"a.html\" media-type=\"text/html\"/></manifest>"
    "<spine><itemref idref=\"a\"/></spine></package>";

std::string Package(std::vector<ziptest::Member> extra, const std::string& mimetype = "application/epub+zip",
                    const std::string& opf = kOnePageOpf) {
  const std::string container =
      "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"p.opf\" "
      "media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
  std::vector<ziptest::Member> members;
  members.emplace_back("mimetype", mimetype, 0);
  members.emplace_back("META-INF/container.xml", container, 8);
  members.emplace_back("p.opf", opf, 8);
  members.emplace_back("a.html", "<p>page a</p>", 8);
  for (auto& m : extra) members.push_back(std::move(m));
  ziptest::Builder b;
  for (auto& m : members) b.AddLocal(m);
  b.Finish();
  return b.bytes;
}

TEST(Epub, MimetypeAndContainerDecideWhetherThePackageOpens) {
  struct Case {
    std::string mimetype;
    bool refused;
  };
  const Case cases[] = {
      {"application/epub+zip", false},
      {" application/epub+zip\r\n", false},
      {"APPLICATION/EPUB+ZIP; more", false},
      {"application/zip", true},
      {"", true},
  };
  Scratch scratch;
  for (const Case& c : cases) {
    XELImport engine;
    XEL_ePub epub;
    EXPECT_EQ(epub.Open(W(scratch.Write("m.epub", Package({}, c.mimetype))), engine), c.refused) << c.mimetype;
  }
  XELImport engine;
  XEL_ePub epub;
  EXPECT_TRUE(epub.Open(W(scratch.Write("none.epub", "not a zip at all")), engine));
  ziptest::Builder only;
  ziptest::Member m("mimetype", "application/epub+zip", 0);
  only.AddLocal(m);
  only.Finish();
  EXPECT_TRUE(epub.Open(W(scratch.Write("one.epub", only.bytes)), engine)) << "one member is no package";
  // A reader opens again from a clean state.
  EXPECT_FALSE(epub.Open(W(scratch.Write("ok.epub", Package({}))), engine));
  EXPECT_EQ(epub.order.count, 1);
}

TEST(Epub, SpineRepeatsGuideKindsAndManifestLeftovers) {
  // A page listed twice is read twice; a guide page without extension takes
  // its member out of the manifest pass and reads nothing; a style sheet is
  // parsed, not appended; a picture only in the manifest is registered.
  const std::string opf =
      "<package><manifest>"
      "<item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>"
      "<item id=\"n\" href=\"notes\" media-type=\"text/html\"/>"
      "<item id=\"t\" href=\"plain.txt\" media-type=\"text/plain\"/>"
      "<item id=\"c\" href=\"s.css\" media-type=\"text/css\"/>"
      "<item id=\"p\" href=\"p.gif\" media-type=\"image/gif\"/>"
      "</manifest><spine><itemref idref=\"a\"/><itemref idref=\"t\"/><itemref idref=\"a\"/></spine>"
      "<guide><reference type=\"notes\" href=\"notes\"/><reference type=\"index\" href=\"a.html\"/></guide>"
      "</package>";
  std::vector<ziptest::Member> extra;
  extra.emplace_back("notes", "<p>notes</p>", 8);
  extra.emplace_back("plain.txt", "plain words", 8);
  extra.emplace_back("s.css", "p { font-weight: bold }", 8);
  extra.emplace_back("p.gif", "GIF89a", 0);
  Scratch scratch;
  XELImport engine;
  XEL_ePub epub;
  ASSERT_FALSE(
      epub.Open(W(scratch.Write("spine.epub", Package(std::move(extra), "application/epub+zip", opf))), engine));
  EXPECT_EQ(Order(epub), (std::vector<std::string>{"notes", "*a.html", "*plain.txt", "*a.html"}));
  epub.Import();
  EXPECT_EQ(Stream(engine), (std::vector<std::string>{"doc a.html", "doc plain.txt", "doc a.html", "pic p.gif 1 6"}));
}

TEST(Epub, MembersBeyondTheCapsAreNotExtractedAndTheWalkAlwaysEnds) {
  Scratch scratch;
  {
    // A member that claims more than the cap keeps no data; the rest of
    // the book still reads.
    std::vector<ziptest::Member> extra;
    extra.emplace_back("bomb.html", std::string(3 << 20, 'x'), 8);
    XELImport engine;
    XEL_ePub epub;
    epub.maxMemberBytes = 1 << 20;
    ASSERT_FALSE(epub.Open(W(scratch.Write("bomb.epub", Package(std::move(extra)))), engine));
    const XEL_ePub_File* bomb = epub.FindFile(W("bomb.html"));
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(bomb->data.Size(), 0u);
  }
  {
    // Members that add up beyond the package cap refuse the file.
    std::vector<ziptest::Member> extra;
    for (int i = 0; i < 4; ++i) extra.emplace_back("big" + std::to_string(i), std::string(600 << 10, 'y'), 8);
    XELImport engine;
    XEL_ePub epub;
    epub.maxPackageBytes = 2 << 20;
    EXPECT_TRUE(epub.Open(W(scratch.Write("many.epub", Package(std::move(extra)))), engine));
  }
  {
    // A central directory entry that points at no local header is passed
    // over, once: the member stays listed without data.
    std::string bytes = Package({});
    const std::size_t local = bytes.find("a.html") - 30;
    bytes[local] = 'X';
    XELImport engine;
    XEL_ePub epub;
    ASSERT_FALSE(epub.Open(W(scratch.Write("broken.epub", bytes)), engine));
    EXPECT_EQ(epub.files.count, 4);
    EXPECT_EQ(epub.FindFile(W("a.html"))->data.Size(), 0u);
  }
}

}  // namespace
