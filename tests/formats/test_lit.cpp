// The LIT reader: calibre-made books (tests/fixtures/lit), hand-built
// containers (lit_builder.h) whose compressed section is either real LZX
// data of a compiled HTML help fixture or stored LZX blocks, and the binary
// markup decoder over a table of cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/xel_chm.h"
#include "formats/xel_lit.h"
#include "lit_builder.h"

namespace {

using littest::B;
using littest::Builder;
using littest::Bytes;
using littest::Markup;

// XEL_TEST_DATA is wrapped in std::string so that the + operators work, and the value ends in a
// slash, so callers append a relative name directly.
const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/";

XELWideString W(const std::string& text) {
  return XELWideString::FromAnsiString(text);
}
// Turns UTF-16 text into something that can be compared and printed. Each code unit of 128 or more
// becomes one '?', so the length stays the same and a surrogate pair gives two question marks.
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// A private scratch folder per test process.
class Scratch {
 public:
  // The process id keeps test processes that run side by side out of each other's folder. Two
  // Scratch objects alive in one process would share a folder, and the first one destroyed would
  // empty it for the other, so a test holds just one.
  Scratch() {
    dir_ = std::filesystem::temp_directory_path() / ("xel-lit-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  // Removes the folder with everything in it, so a path returned by Write is good only while this
  // object lives.
  ~Scratch() { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // path goes back to a caller who opens it for reading. Writing a name again replaces the file,
    // which the loops over "bad.lit" and "damaged.lit" rely on.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::filesystem::path dir_;
};

// The smallest book the reader opens: names, "/meta" and a manifest.
Builder MinimalBook(const std::array<std::vector<littest::Item>, 4>& manifest = {}) {
  // The position in the name list is the section number used by AddRaw: 0 is "Uncompressed", 1 is
  // "MSCompressed". Section 1 is only named here; a test that puts entries into it adds its data
  // with AddSection. The four manifest groups come back as Manifest(0) to Manifest(3).
  Builder b;
  b.Add("::DataSpace/NameList", littest::NameList({u"Uncompressed", u"MSCompressed"}));
  b.Add("/meta", Markup().Open(1, 1).End().Close(1).bytes);
  b.Add("/manifest", littest::Manifest(manifest));
  return b;
}

// Decodes one entry and returns its text. The output is cleared first so that text of an earlier
// call cannot end up in the result. The name is widened character by character, which is right for
// ASCII names only. A negative result becomes "<failed>", which no expected text contains.
std::string Decoded(XELLit& lit, const std::string& entry, XELLit::Mode mode) {
  lit.Output().clear();
  const std::u16string name(entry.begin(), entry.end());
  if (lit.DecodeEntry(lit.FindEntry(name), mode) < 0) return "<failed>";
  return lit.Output();
}

// --- Books made by calibre --------------------------------------------------------------

TEST(Lit, CalibreBooksOpenListAndDecode) {
  XELLit lit;
  ASSERT_EQ(lit.Open(W(kFixtures + "lit/lighthouse.lit")), 0);
  std::string manifest;
  for (int g = 0; g < 4; ++g)
    for (const XELLitManifest& item : lit.Manifest(g))
      manifest += std::to_string(g) + " " + Narrow(item.id.View()) + " " + Narrow(item.fileName.View()) + " " +
                  Narrow(item.mediaType.View()) + "\n";
  // One string for all four groups checks group number, order, id, file name and media type at
  // once. The order is that of the book, not of the ids: html3 is the first document.
  EXPECT_EQ(manifest,
            "0 html3 lighthouse_split_000.html application/xhtml+xml\n"
            "0 html2 lighthouse_split_001.html application/xhtml+xml\n"
            "0 html1 lighthouse_split_002.html application/xhtml+xml\n"
            "1 contents contents.xhtml application/xhtml+xml\n"
            "2 manglecase manglecase.css text/css\n"
            "2 page_css page_styles.css text/css\n"
            "2 css stylesheet.css text/css\n"
            "2 tocstyle tocstyle.css text/css\n"
            "3 added logo.png image/png\n");
  ASSERT_EQ(lit.Sections().size(), 4u);
  EXPECT_EQ(Narrow(lit.Sections()[1].View()), "MSCompressed");

  const std::string package = Decoded(lit, "/meta", XELLit::Mode::Package);
  for (const char* part : {"\n<package unique-identifier=\"uuid_id\">", "\n<dc:Title>The Lighthouse Keeper</dc:Title>",
                           "\n<itemref idref=\"html3\" />\n<itemref idref=\"html2\" />",
                           "<site title=\"Chapter One: Arrival\" href=\"lighthouse_split_001.html#calibre_toc_2\" />"})
    EXPECT_NE(package.find(part), std::string::npos) << part << " in " << package;

  // The documents live in the LZX-compressed section.
  const std::string chapter = Decoded(lit, "/data/html2/content", XELLit::Mode::Document);
  // The space in front of a child element stays in front of it.
  EXPECT_NE(chapter.find("He climbed the <i class=\"calibre5\">hundred and twelve</i> steps"), std::string::npos)
      << chapter;
  // Attributes are compared together with their order, and the picture is referred to by its
  // manifest file name, "logo.png".
  EXPECT_NE(chapter.find("<img src=\"logo.png\" alt=\"The swirl\" class=\"calibre6\" />"), std::string::npos);
  const std::string second = Decoded(lit, "/data/html1/content", XELLit::Mode::Document);
  EXPECT_NE(second.find("<h2 id=\"calibre_toc_3\" class=\"calibre3\">\nChapter Two: The Lamp</h2>"), std::string::npos)
      << second;
  EXPECT_NE(second.find("and <b class=\"calibre7\">nothing</b> answered it but the gulls &amp; the wind."),
            std::string::npos);
  // Characters beyond ASCII come out as decimal references: U+00E9 is 233 and U+2014 is 8212.
  EXPECT_NE(second.find("Caf&#233; au lait was a luxury he remembered &#8212; from the mainland."), std::string::npos);
  // Plain char may be signed, and then a byte such as 0xC3 would be negative and pass the
  // comparison; the cast prevents that.
  for (char c : second) EXPECT_LT(static_cast<unsigned char>(c), 128) << "decoded documents are ASCII";

  // A picture is stored as it is.
  const XELLitEntry* picture = lit.FindEntry(u"/DATA/ADDED");
  // The manifest id is "added" while the lookup uses capitals, so this also covers
  // case-insensitive search. It has to be an ASSERT because the next line dereferences the
  // pointer.
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->data, lzxtest::Slurp(kFixtures + "lit/src/logo.png"));

  // A second reader for a book with other metadata: here the creator element carries attributes,
  // which must appear in the package text.
  XELLit fb2;
  ASSERT_EQ(fb2.Open(W(kFixtures + "lit/garden.lit")), 0);
  EXPECT_NE(
      Decoded(fb2, "/meta", XELLit::Mode::Package).find("<dc:Creator file-as=\"Unknown\" role=\"aut\">Ada Gardener"),
      std::string::npos);
  const std::string spring = Decoded(fb2, "/data/id22/content", XELLit::Mode::Document);
  EXPECT_NE(spring.find("and <em class=\"calibre8\">only</em> a shove"), std::string::npos) << spring;
}

// A book of about 1 MB: its section spans eight windows of 128 KiB.
TEST(Lit, CalibreBookOfManyWindows) {
  XELLit lit;
  ASSERT_EQ(lit.Open(W(kFixtures + "lit/long.lit")), 0);
  std::string all;
  for (const XELLitManifest& item : lit.Manifest(0)) {
    const std::string text = Decoded(lit, "/data/" + Narrow(item.id.View()) + "/content", XELLit::Mode::Document);
    // Stops at the first document that fails, before the failure marker could be counted as book
    // text.
    ASSERT_NE(text, "<failed>") << Narrow(item.id.View());
    all += text;
  }
  EXPECT_GT(all.size(), 1000000u);
  // Headings from the start, the middle and the later part of the book show that decoding goes on
  // past the first windows. The closing tag in the pattern keeps "Chapter 1" from matching
  // "Chapter 10".
  for (const char* heading : {">\nChapter 1</h2>", ">\nChapter 10</h2>", ">\nChapter 20</h2>"})
    EXPECT_NE(all.find(heading), std::string::npos) << heading;
}

// --- Hand-built containers ----------------------------------------------------------------

TEST(Lit, ContainerChecksAndDirectory) {
  Scratch scratch;
  Builder book = MinimalBook({{{}, {}, {}, {{"pic", "images\\pic 1?.jpg", "image/jpeg"}}}});
  // AddRaw takes section, offset and length. The three entries from here on must be found but
  // carry no data, each for its own reason: "/" has length 0, "/empty" has no bytes, and "/far"
  // starts at 1 GiB, far behind the end of this small file.
  book.AddRaw("/", 0, 0, 0);
  book.Add("/empty", {});
  book.AddRaw("/far", 0, 1u << 30, 10);
  XELLit lit;
  ASSERT_EQ(lit.Open(W(scratch.Write("ok.lit", book.Build()))), 0);
  EXPECT_NE(lit.FindEntry(u"/META"), nullptr) << "names are found regardless of case";
  ASSERT_NE(lit.FindEntry(u"/"), nullptr);
  EXPECT_FALSE(lit.FindEntry(u"/")->hasData);
  EXPECT_FALSE(lit.FindEntry(u"/empty")->hasData);
  EXPECT_FALSE(lit.FindEntry(u"/far")->hasData) << "data outside the file is not read";
  ASSERT_EQ(lit.Manifest(3).size(), 1u);
  // The stored name was "images\pic 1?.jpg": the folder part is cut at the backslash and '?'
  // becomes '_', while the space stays.
  EXPECT_EQ(Narrow(lit.Manifest(3)[0].fileName.View()), "pic 1_.jpg");

  // Many entries spread over several chunks; with every trailing count 0
  // (65536) the byte budget still ends each chunk.
  Builder many = MinimalBook();
  // Each item holds its own number as text, so an entry that is found with a neighbour's offset
  // would show the wrong data.
  for (int i = 0; i < 200; ++i) many.Add("/data/item" + std::to_string(i), B("x" + std::to_string(i)));
  for (bool zero : {false, true}) {
    littest::Options o;
    o.countZero = zero;
    XELLit big;
    ASSERT_EQ(big.Open(W(scratch.Write("many.lit", many.Build(o)))), 0) << zero;
    ASSERT_NE(big.FindEntry(u"/data/item199"), nullptr) << zero;
    EXPECT_EQ(big.FindEntry(u"/data/item199")->data, B("x199"));
  }

  // Each case changes one option of the book that opened as "ok.lit" above, so a refusal can only
  // come from that option.
  struct Broken {
    const char* what;
    littest::Options options;
  };
  std::vector<Broken> broken(4);
  broken[0] = {"version 2", {}};
  broken[0].options.version = 2;
  broken[1] = {"secondary header longer than its blocks", {}};
  broken[1].options.secondaryExtra = 4;
  broken[2] = {"four pieces", {}};
  broken[2].options.pieces = 4;
  broken[3] = {"piece 3 not 16 bytes", {}};
  broken[3].options.piece3Size = 24;
  for (const Broken& b : broken) {
    XELLit bad;
    EXPECT_EQ(bad.Open(W(scratch.Write("bad.lit", book.Build(b.options)))), 1) << b.what;
  }
  // Half a file is refused as a whole. The calls below reuse the reader that already holds a good
  // book, so a failure must be reported even after an earlier success.
  Bytes cut = book.Build();
  cut.resize(cut.size() / 2);
  EXPECT_EQ(lit.Open(W(scratch.Write("cut.lit", cut))), 1);
  // The file written is "missing.lit" but the path opened has ".none" added, so it names a file
  // that does not exist.
  EXPECT_EQ(lit.Open(W(scratch.Write("missing.lit", {}) + ".none")), 1);

  // Without "/meta", with a manifest running past its data, with a bad
  // section name list.
  const auto without = [&](const std::string& name, const Bytes* replacement) {
    // Rebuilds the book with its entries in the same order, leaving out the named one, or putting
    // other bytes in its place when a replacement is given. A null replacement therefore means
    // "remove".
    Builder b;
    for (const auto& e : book.entries)
      if (e.name != name)
        b.entries.push_back(e);
      else if (replacement != nullptr)
        b.Add(name, *replacement);
    return b.Build();
  };
  EXPECT_EQ(lit.Open(W(scratch.Write("nometa.lit", without("/meta", nullptr)))), 1);
  Bytes shortManifest = littest::Manifest({{{{"a", "a.htm", "text/html"}}, {}, {}, {}}});
  // With the last three bytes gone, the only item of the manifest ends before its fields do.
  shortManifest.resize(shortManifest.size() - 3);
  EXPECT_EQ(lit.Open(W(scratch.Write("manifest.lit", without("/manifest", &shortManifest)))), 1);
  Bytes names = littest::NameList({u"Uncompressed"});
  // The list still holds a single name, so reading the announced nine must run out of data.
  names[2] = 9;  // nine names announced
  EXPECT_EQ(lit.Open(W(scratch.Write("names.lit", without("::DataSpace/NameList", &names)))), 1);
}

// A LIT section made of the compressed section of a chmcmd-made help file:
// the same LZX stream, window and frames, so the decoded section must equal
// what the CHM reader reads.
TEST(Lit, CompressedSectionFromRealLzxData) {
  XEL_CHM chm;
  ASSERT_EQ(chm.Open(W(kFixtures + "chm/with_windows.chm")), 0);
  // The control data written further down says 16 window bits, so the borrowed stream must really
  // use a 64 KiB window, with a reset interval of the same size. If the fixture is ever rebuilt
  // with other settings, the test stops here instead of failing obscurely later.
  ASSERT_EQ(chm.WindowBits(), 16u);
  ASSERT_EQ(chm.BytesPerInterval(), 65536u);
  const auto whole = [&](const char* name) {
    // ASSERT macros return without a value and cannot be used in a lambda that returns one. EXPECT
    // records the failure, and the caller goes on with whatever was read.
    std::vector<std::uint8_t> data;
    EXPECT_TRUE(chm.ReadWhole(chm.FindFile(W(name)), data)) << name;
    return data;
  };
  const Bytes content = whole("::DataSpace/Storage/MSCompressed/Content");
  Bytes table = whole(
      "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable");
  // One of the damaged cases copies the first 39 bytes of the table, so it has to be longer than
  // that.
  ASSERT_GT(table.size(), 48u);

  Builder book = MinimalBook();
  littest::AddSection(book, "MSCompressed", content, littest::LzxControl(16), table);
  // An entry for every compressed file of the help file, at its offset.
  std::vector<XEL_CHM_File*> files;
  // Files in section 0 are not compressed and empty files have nothing to compare, so both are
  // passed over. The raw pointers collected here belong to chm, which outlives their use.
  for (const auto& f : chm.Files())
    if (f->section != 0 && f->length > 0) {
      files.push_back(f.get());
      // Section 1 is "MSCompressed". The offset can be taken over unchanged because it counts
      // bytes of the decompressed section, which is the same in both containers.
      book.AddRaw("/chm/" + Narrow(f->name.View()), 1, f->offset, f->length);
    }
  // Keeps the comparison loop below from passing merely because it had nothing to compare.
  ASSERT_GT(files.size(), 5u);
  Scratch scratch;
  XELLit lit;
  ASSERT_EQ(lit.Open(W(scratch.Write("chm.lit", book.Build()))), 0);
  std::vector<std::uint8_t> section;
  // ReadSection returns the whole decompressed section, not just the part of the entry it is
  // given, so one call serves all the files and each is cut out by its offset and length.
  ASSERT_TRUE(lit.ReadSection(*lit.FindEntry(u"/chm/chapter2.htm"), section));
  EXPECT_GT(section.size(), 150000u) << "several windows";
  for (XEL_CHM_File* f : files) {
    const std::vector<std::uint8_t> expected = whole(Narrow(f->name.View()).c_str());
    const std::vector<std::uint8_t> got(section.begin() + static_cast<std::ptrdiff_t>(f->offset),
                                        section.begin() + static_cast<std::ptrdiff_t>(f->offset + f->length));
    EXPECT_EQ(got, expected) << Narrow(f->name.View());
  }

  // Damaged sections give no data: a window of 22 bits, an unknown
  // transform, a reset table too short, a size the table cannot hold.
  struct Case {
    const char* what;
    Bytes control, table, transforms;
  };
  // One flipped bit is enough to make the identifier of the transform an unknown one.
  Bytes unknown = littest::LzxGuid();
  unknown[0] ^= 1;
  // 10 * 65536 is 655360 bytes, which takes 20 frames of 32768 bytes, but the table lists only
  // one.
  const Bytes beyondFrames = littest::ResetTable(10 * 65536, content.size(), 32768, {0});
  // 300 MiB: more than a section may hold, although the table could.
  const Bytes aboveCap =
      littest::ResetTable(std::uint64_t{300} << 20, content.size(), 32768, std::vector<std::uint64_t>(9600, 0));
  // The 9600 entries of the last table match its size exactly (9600 * 32768 bytes are 300 MiB), so
  // only the limit on the section size can refuse it. Each case differs from the working section
  // above in one of control data, table or transform.
  const Case cases[] = {
      {"window bits 22", littest::LzxControl(22), table, littest::LzxGuid()},
      {"unknown transform", littest::LzxControl(16), table, unknown},
      {"reset table too short", littest::LzxControl(16), Bytes(table.begin(), table.begin() + 39), littest::LzxGuid()},
      {"a size beyond the frames", littest::LzxControl(16), beyondFrames, littest::LzxGuid()},
      {"a size above the cap", littest::LzxControl(16), aboveCap, littest::LzxGuid()},
  };
  for (const Case& c : cases) {
    Builder damaged = MinimalBook();
    littest::AddSection(damaged, "MSCompressed", content, c.control, c.table, c.transforms);
    damaged.AddRaw("/doc", 1, 0, 100);
    XELLit bad;
    // The book itself must still open: a damaged section shows only when something is read from
    // it, first through ReadSection and then through DecodeEntry.
    ASSERT_EQ(bad.Open(W(scratch.Write("damaged.lit", damaged.Build()))), 0) << c.what;
    EXPECT_FALSE(bad.ReadSection(*bad.FindEntry(u"/doc"), section)) << c.what;
    bad.Output().clear();
    EXPECT_EQ(bad.DecodeEntry(bad.FindEntry(u"/doc"), XELLit::Mode::Document), -1) << c.what;
  }
}

// 100000 bytes with a 64 KiB window and 32 KiB frames: one window from the
// bytes before the third table entry, then 34464 bytes from the rest.
TEST(Lit, SectionDecodesWindowByWindow) {
  Bytes data(100000);
  // i * 7 alone repeats every 256 bytes. Mixing in i >> 9 gives each block of 512 bytes a
  // different pattern over the whole length, so a repeated, lost or misplaced window cannot go
  // unnoticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
  const littest::Stored stored = littest::StoredWindows(data, 16);
  // 100000 bytes fill three frames of 32768 (98304 bytes) and start a fourth, which holds the last
  // 1696.
  ASSERT_EQ(stored.frames.size(), 4u);
  Builder book = MinimalBook();
  littest::AddSection(book, "MSCompressed", stored.stream, littest::LzxControl(16),
                      littest::ResetTable(data.size(), stored.stream.size(), 32768, stored.frames));
  // Bytes 65530 to 65549 lie across the border between the first and second window at 65536. Even
  // for these 20 bytes the whole section is returned, as the comparison with all of the data
  // shows.
  book.AddRaw("/part", 1, 65530, 20);
  Scratch scratch;
  XELLit lit;
  ASSERT_EQ(lit.Open(W(scratch.Write("stored.lit", book.Build()))), 0);
  std::vector<std::uint8_t> section;
  ASSERT_TRUE(lit.ReadSection(*lit.FindEntry(u"/part"), section));
  EXPECT_EQ(section, data);
}

// --- The markup decoder -------------------------------------------------------------------

TEST(Lit, MarkupDecoderCases) {
  // Tag numbers of Document mode. Package mode has its own table, so the same number means another
  // element there: in the cases below 1 is "package", 2 is "dc:Title" and 17 is "item".
  constexpr std::uint32_t kP = 74, kB = 8, kI = 51, kA = 3, kImg = 53, kHtml = 50, kBody = 16;
  struct Case {
    const char* what;
    Bytes markup;
    XELLit::Mode mode;
    const char* expected;
    std::int64_t result = 0;  // 0: the length of the markup
  };
  // An attribute put together by hand: number 32838, then a length character of 100, then a single
  // character of the value. The decoder must notice that the data ends inside the value.
  Bytes longValue = Markup().Open(3, kP).bytes;
  littest::Utf8(longValue, 32838);
  littest::Utf8(longValue, 100);
  longValue.push_back('a');
  const auto doc = XELLit::Mode::Document;
  const auto pkg = XELLit::Mode::Package;
  // The first argument of Open holds the flags: 1 opens an element with content, 3 one without,
  // written with " />", and 5 one with content and a line break after both its opening and its
  // closing tag; 4 is refused. In the references, "\x01" is a literal of its own because a hex
  // escape would otherwise swallow the "c" of "chap1".
  const Case cases[] = {
      {"spaces inside text stay, leading ones go", Markup().Open(1, kP).End().Text("  a  b").Close(kP).bytes, doc,
       "<p>a  b</p>"},
      {"a space before a child element stays before it, and after it",
       Markup().Open(1, kP).End().Text("x ").Open(1, kB).End().Text("y").Close(kB).Text(" z").Close(kP).bytes, doc,
       "<p>x <b>y</b> z</p>"},
      {"an inline child first, then a space",
       Markup().Open(1, kP).End().Open(1, kI).End().Text("x").Close(kI).Text(" y").Close(kP).bytes, doc,
       "<p><i>x</i> y</p>"},
      {"spaces at the end of an element are dropped", Markup().Open(1, kP).End().Text("a   ").Close(kP).bytes, doc,
       "<p>a</p>"},
      {"an element without content", Markup().Open(3, kImg).Attr(1003, "alt").End().bytes, doc, "<img alt=\"alt\" />"},
      {"block elements end their lines", Markup().Open(5, kP).End().Text("a").Close(kP).bytes, doc, "<p>\na</p>\n"},
      {"an empty slot", Markup().Open(3, 25).End().bytes, doc, "<?25? />"},
      {"a number beyond the table", Markup().Open(3, 500).End().bytes, doc, "<?500? />"},
      {"an attribute neither map knows", Markup().Open(3, kP).Attr(4242, "v").End().bytes, doc, "<p ?4242?=\"v\" />"},
      {"the per-tag map first, then the common one", Markup().Open(3, 71).Attr(33770, "c").Attr(32784, "1").End().bytes,
       doc, "<object class=\"c\" tabindex=\"1\" />"},
      {"embed's first 35775 is codebase", Markup().Open(3, 35).Attr(35775, "x").End().bytes, doc,
       "<embed codebase=\"x\" />"},
      {"a number value", Markup().Open(3, 93).Number(1003, 2).End().bytes, doc, "<table border=\"2\" />"},
      {"names given in the stream", Markup().Named(3, "svg").NamedAttr("viewBox", "0 0 1 1").End().bytes, doc,
       "<svg viewBox=\"0 0 1 1\" />"},
      {"characters beyond ASCII become references", Markup().Text("Caf\xC3\xA9 & <x>").bytes, doc,
       "Caf&#233; &amp; &lt;x&gt;"},
      {"a reference through the manifest",
       Markup()
           .Open(1, kA)
           .Attr(1,
                 "\x01"
                 "chap1#sec")
           .End()
           .Text("go")
           .Close(kA)
           .bytes,
       doc, "<a href=\"chap1.htm#sec\">go</a>"},
      {"a reference the manifest does not know",
       Markup()
           .Open(3, kImg)
           .Attr(1004,
                 "\x01"
                 "pics/a b.png")
           .End()
           .bytes,
       doc, "<img src=\"pics/a b.png\" />"},
      {"hidden package attributes leave no trace",
       Markup().Open(3, 17).Attr(3, "g").Attr(4, "1").Attr(5, "x").Attr(6, "id1").End().bytes, pkg,
       "\n<item id=\"id1\" />"},
      {"package elements on their own lines",
       Markup().Open(1, 1).End().Open(1, 2).End().Text("T").Close(2).Close(1).bytes, pkg,
       "\n<package>\n<dc:Title>T</dc:Title>\n</package>"},
      {"a closing tag at depth 0", Markup().Close(kP).bytes, doc, "", -1},
      {"bad flags", Markup().Open(4, kP).End().bytes, doc, "<", -1},
      {"a value longer than the data", longValue, doc, "", -1},
      {"an invalid UTF-8 sequence", Bytes{'a', 0xC3, 'b'}, doc, "a", -1},
      {"a document", Markup().Open(1, kHtml).End().Open(5, kBody).End().Text("t").Close(kBody).Close(kHtml).bytes, doc,
       "<html><body>\nt</body>\n</html>"},
  };
  for (const Case& c : cases) {
    XELLit lit;
    // No book is opened here, so the one manifest item is put in directly. It lets the reference
    // "chap1#sec" resolve to "chap1.htm#sec": the id is replaced by the file name and the fragment
    // is kept.
    lit.Manifest(0).push_back({0, 0, W("chap1"), W("chap1.htm"), W("text/html")});
    // DecodeMarkup is called directly here, without DecodeEntry, so the decoder state is reset by
    // hand first.
    lit.ResetDecoder();
    const std::int64_t result =
        lit.DecodeMarkup(c.markup.data(), static_cast<std::int64_t>(c.markup.size()), c.mode, 0);
    // On success the result is the number of bytes used, so a decoder that stopped early without
    // an error would be caught too.
    EXPECT_EQ(result, c.result == 0 ? static_cast<std::int64_t>(c.markup.size()) : c.result) << c.what;
    // For failing cases only the result is compared; their expected text just shows how far
    // decoding gets.
    if (result >= 0) {
      EXPECT_EQ(lit.Output(), c.expected) << c.what;
    }
  }

  // Nesting: 101 levels decode, 102 do not.
  for (int levels : {101, 102}) {
    Markup m;
    // Every level opened is closed again below, so the two runs differ in depth alone. Too deep a
    // nesting gives -2, which sets it apart from the -1 of malformed markup.
    for (int i = 0; i < levels; ++i) m.Open(1, 87).End();
    m.Text("deep");
    for (int i = 0; i < levels; ++i) m.Close(87);
    XELLit lit;
    lit.ResetDecoder();
    const std::int64_t result = lit.DecodeMarkup(m.bytes.data(), static_cast<std::int64_t>(m.bytes.size()), doc, 0);
    EXPECT_EQ(result, levels == 101 ? static_cast<std::int64_t>(m.bytes.size()) : -2) << levels;
  }
}

}  // namespace
