// The plain-text front end through the pipeline: real texts in several code
// pages become books that the library files and the reader opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "XEL_FrontEnd.h"
#include "XEL_ReaderBook.h"
#include "XEL_TextAtom.h"
#include "import_test_util.h"

namespace {

using importtest::Fixture;
using importtest::U;
using importtest::W;

const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/";

struct TextImport : Fixture {
  std::shared_ptr<XELFrontEndContext> context = std::make_shared<XELFrontEndContext>();

  TextImport() {
    context->languagesFolder = W(std::string(XEL_SOURCE_DIR) + "/data/languages/");
    XELInstallTextFrontEnds(pipeline, context);
  }
  // Imports a copy of the fixture under the name; the new record or null.
  XELLibraryFile* Import(const std::string& fixture, const std::string& name) {
    const std::string path = Src(name);
    importtest::WriteFile(path, importtest::ReadFile(kFixtures + fixture));
    pipeline.Queue.AppendFile(W(path), {});
    pipeline.Run();
    return pipeline.LastImportedBook;
  }
};

// The book's paragraphs as the reader walks them, tabs and all.
std::vector<std::u16string> Paragraphs(XELLibraryFile& record) {
  XELRenderParag engine;
  XELReaderBook reader(engine);
  std::vector<std::u16string> paragraphs(1);
  if (reader.Open(record, {}) != XELOpenBookResult::Opened) return {};
  XELTextAtomRead atoms(reader.textStream, 0, static_cast<std::int64_t>(reader.textSize), &reader.paragraphIndex);
  for (std::int32_t kind; (kind = atoms.Next(false)) != kAtomNone;) {
    if (kind == kAtomText) paragraphs.back() += atoms.text.View();
    if (kind == kAtomSpaces) paragraphs.back().append(static_cast<std::size_t>(atoms.countOrLength), u' ');
    if (kind == kAtomParagraphEnd) paragraphs.emplace_back();
  }
  reader.Release();
  return paragraphs;
}

// The code page the analysis decoded the fixture with, and its language.
std::pair<std::int32_t, std::string> DetectedBytes(TextImport& t, const importtest::Bytes& bytes) {
  XELImport& engine = t.context->engine;
  XELLoadDocument(engine, W(t.Src("x.txt")), false, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  const std::int32_t page = XELAnalyseDocument(t.pipeline, engine, W(t.Src("x.txt")), kNoPresetCodepage, false);
  const std::string language = U(engine.language);
  engine.Clear();
  return {page, language};
}

std::pair<std::int32_t, std::string> Detected(TextImport& t, const std::string& fixture) {
  return DetectedBytes(t, importtest::ReadFile(kFixtures + fixture));
}

// A file's bytes shared with the book's copy are read where they are: the
// same tokens as from a copy, and once they are read the engine holds no
// reference to them (else a long text is in memory twice to the end).
TEST(TextFrontEnd, SharedBytesGiveTheTokensOfACopyAndAreLetGoOnceRead) {
  TextImport t;
  ASSERT_TRUE(XELFrontEndPrepareLanguages(t.pipeline, *t.context));
  std::string text;
  for (int i = 0; text.size() < 3 * kXELBinChunk; ++i)
    text += "Line " + std::to_string(i) + " of a text that is long enough to be shared.\n\n";
  const auto words = [&](XELImport& engine) {
    std::vector<std::u16string> found;
    for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next)
      if (item->kind == kXELItemWord) found.emplace_back(item->text.View());
    return found;
  };
  XELImport& engine = t.context->engine;
  XELLoadDocument(engine, W(t.Src("x.txt")), false, text.data(), static_cast<std::int32_t>(text.size()));
  XELAnalyseDocument(t.pipeline, engine, W(t.Src("x.txt")), kNoPresetCodepage, false);
  const std::vector<std::u16string> copied = words(engine);
  engine.Clear();
  auto bytes = std::make_shared<XELMem>(static_cast<std::uint32_t>(text.size()));
  std::copy(text.begin(), text.end(), bytes->Data());
  XELLoadDocument(engine, W(t.Src("x.txt")), false, bytes);
  EXPECT_GT(bytes.use_count(), 1);
  XELAnalyseDocument(t.pipeline, engine, W(t.Src("x.txt")), kNoPresetCodepage, false);
  EXPECT_EQ(bytes.use_count(), 1);
  EXPECT_FALSE(copied.empty());
  EXPECT_EQ(words(engine), copied);
  engine.Clear();
}

// An English text whose only accented word is in no dictionary: the bytes
// that are not UTF-8 make it Windows-1252, and valid UTF-8 sequences make
// it UTF-8 (both tied before, and each was read in the other's page).
TEST(TextFrontEnd, AccentedWordsOutsideTheDictionariesDecideBetweenUtf8And1252) {
  TextImport t;
  ASSERT_TRUE(XELFrontEndPrepareLanguages(t.pipeline, *t.context));
  std::string latin1, utf8;
  for (int i = 0; i < 40; ++i) {
    const std::string line = "Paragraph " + std::to_string(i) + " talks about the caf";
    const std::string rest = " near the river and the people who drink coffee there every morning.\n\n";
    latin1 += line + "\xE9" + rest;
    utf8 += line + "\xC3\xA9" + rest;
  }
  EXPECT_EQ(DetectedBytes(t, importtest::Bytes(utf8.begin(), utf8.end())).first, kXELCodepageUTF8);
  EXPECT_EQ(DetectedBytes(t, importtest::Bytes(latin1.begin(), latin1.end())).first, 1252);
}

TEST(TextFrontEnd, RealTextsBecomeBooksInTheirLanguageAndCodePage) {
  struct Case {
    const char* fixture;
    std::int32_t codePage;
    const char* language;
    const char* firstParagraph;  // its start, after the paragraph's tab
  };
  const Case cases[] = {
      {"text/gpl-3.txt", -3, "English", "GNU GENERAL PUBLIC LICENSE"},
      {"text/novel.txt", -3, "English", "THE LIGHTHOUSE KEEPER"},
      {"languages/russian.cp1251.txt", 1251, "Russian", "Аппетит приходит... и уходит, а кушать хочется всегда."},
      {"languages/russian.koi8r.txt", 20866, "Russian", "Аппетит приходит... и уходит, а кушать хочется всегда."},
      {"text/russian.utf16le-bom.txt", -1, "Russian", "Аппетит приходит... и уходит, а кушать хочется всегда."},
      {"text/russian.utf16le.txt", -1, "Russian", "Аппетит приходит... и уходит, а кушать хочется всегда."},
      {"text/russian.utf16be.txt", -2, "Russian", "Аппетит приходит... и уходит, а кушать хочется всегда."},
      {"languages/german.utf8.txt", -3, "German", "Ein Mathematikprofessor trägt sein Fahrrad über den"},
      // Latin-1 bytes read the same in Windows-1252, which French lists first.
      {"languages/french.latin1.txt", 1252, "French", "1.2.\u00A0Qu'est-ce que Debian GNU/Linux"},
  };
  for (const Case& c : cases) {
    TextImport t;
    XELLibraryFile* record = t.Import(c.fixture, "x.txt");
    ASSERT_NE(record, nullptr) << c.fixture;
    EXPECT_FALSE(t.pipeline.Log.ErrorsLogged) << c.fixture;
    EXPECT_EQ(U(record->fileName), t.Src("x.txt")) << "the name the dispatcher passed on";
    EXPECT_EQ(U(record->language), c.language) << c.fixture;
    const std::vector<std::u16string> paragraphs = Paragraphs(*record);
    ASSERT_FALSE(paragraphs.empty()) << c.fixture;
    const std::string first = win::Utf16ToUtf8(paragraphs[0]);
    EXPECT_NE(first.find(std::string("\t") + c.firstParagraph), std::string::npos) << c.fixture << ": " << first;
    EXPECT_EQ(Detected(t, c.fixture), std::make_pair(c.codePage, std::string(c.language))) << c.fixture;
  }
}

// Text with runs of blanks, tabs and line breaks as single blanks, and
// without blanks at either end.
std::string Collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Hard-wrapped novels: every block of lines between blank lines is one
// paragraph of the book, however short its last line and whatever word
// opens it ("...have you heard that" / "Netherfield Park is let at last?"
// is one paragraph, not two). The GPL as Debian ships it is a long real
// text wrapped at 70-odd columns that nobody here typed.
TEST(TextFrontEnd, NovelsKeepOneParagraphPerBlockOfLines) {
  for (const char* fixture : {"text/pride-and-prejudice.opening.txt", "text/emma.opening.txt", "text/gpl-3.txt"}) {
    SCOPED_TRACE(fixture);
    TextImport t;
    XELLibraryFile* record = t.Import(fixture, "novel.txt");
    ASSERT_NE(record, nullptr);
    std::vector<std::string> expected;
    std::string source = importtest::FileText(kFixtures + fixture);
    // The import reads the em dash as "-".
    for (std::size_t at; (at = source.find("\xE2\x80\x94")) != std::string::npos;) source.replace(at, 3, "-");
    std::string block;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
      if (Collapsed(line).empty()) {
        if (!Collapsed(block).empty()) expected.push_back(Collapsed(block));
        block.clear();
      } else {
        // A line indented deeper than the text around it starts a paragraph
        // by the indent rule (one line of the first novel begins with a
        // blank, as Project Gutenberg has it).
        if (line[0] == ' ' && !Collapsed(block).empty()) {
          expected.push_back(Collapsed(block));
          block.clear();
        }
        block += line + "\n";
      }
    }
    if (!Collapsed(block).empty()) expected.push_back(Collapsed(block));
    // The book's paragraphs by its paragraph index; a line end of the
    // source inside one reads as a blank.
    std::vector<std::string> got;
    {
      XELRenderParag layout;
      XELReaderBook reader(layout);
      ASSERT_EQ(reader.Open(*record, {}), XELOpenBookResult::Opened);
      XELParagInfo& index = reader.paragraphIndex;
      XELTextAtomRead atoms(reader.textStream, 0, static_cast<std::int64_t>(reader.textSize), &reader.paragraphIndex);
      std::int32_t next = 1;
      std::u16string paragraph;
      const auto close = [&] {
        const std::string text = Collapsed(win::Utf16ToUtf8(paragraph));
        if (!text.empty()) got.push_back(text);
        paragraph.clear();
      };
      for (std::int32_t kind; (kind = atoms.Next(false)) != kAtomNone;) {
        while (next < index.count && atoms.lastAtomStart >= index.PositionAt(next)) {
          close();
          ++next;
        }
        if (kind == kAtomText) paragraph += atoms.text.View();
        if (kind == kAtomSpaces || kind == kAtomParagraphEnd) paragraph += u' ';
      }
      close();
      reader.Release();
    }
    ASSERT_GT(expected.size(), 40u);
    EXPECT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < std::min(got.size(), expected.size()); ++k)
      ASSERT_EQ(got[k], expected[k]) << "paragraph " << k;
  }
}

TEST(TextFrontEnd, OneTextInEveryCodePageGivesTheSameBookText) {
  std::vector<std::vector<std::u16string>> books;
  for (const char* fixture : {"languages/russian.cp1251.txt", "languages/russian.koi8r.txt", "text/russian.utf16le.txt",
                              "text/russian.utf16be.txt"}) {
    TextImport t;
    XELLibraryFile* record = t.Import(fixture, "aphorisms.txt");
    ASSERT_NE(record, nullptr) << fixture;
    books.push_back(Paragraphs(*record));
  }
  ASSERT_GT(books[0].size(), 10u);
  for (std::size_t i = 1; i < books.size(); ++i) EXPECT_EQ(books[i], books[0]) << i;
}

TEST(TextFrontEnd, TheProgramsOwnHeaderNamesAuthorTitleAndCodePage) {
  TextImport t;
  XELLibraryFile* record = t.Import("text/headed.koi8r.txt", "headed.txt");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(U(record->author), "Евгений Кащеев");
  EXPECT_EQ(U(record->title), "Афоризмы на каждый день");
  EXPECT_EQ(U(record->language), "Russian");
  const std::vector<std::u16string> paragraphs = Paragraphs(*record);
  ASSERT_FALSE(paragraphs.empty());
  EXPECT_EQ(win::Utf16ToUtf8(paragraphs[0]).find("_###"), std::string::npos) << "the header is not book text";
  EXPECT_EQ(Detected(t, "text/headed.koi8r.txt").first, 20866);
}

TEST(TextFrontEnd, EmptyMissingAndBinaryFiles) {
  {
    TextImport t;
    importtest::WriteFile(t.Src("empty.txt"), {});
    t.pipeline.Queue.AppendFile(W(t.Src("empty.txt")), {});
    t.pipeline.Run();
    EXPECT_EQ(t.BookFiles(), 0u);
    EXPECT_FALSE(t.pipeline.Log.ErrorsLogged) << "an empty file is no error";
  }
  {
    TextImport t;
    const XELImportSource missing{W(t.Src("gone.txt")), W(t.Src("gone.txt")), nullptr};
    EXPECT_TRUE(XELImportTextFile(t.pipeline, *t.context, missing, false).IsEmpty());
    ASSERT_FALSE(t.lines.empty());
    EXPECT_EQ(win::Utf16ToUtf8(t.lines.back()), "ERROR: File not found - " + t.Src("gone.txt"));
    EXPECT_EQ(t.BookFiles(), 0u);
  }
  {
    // Bytes of every value, NULs and C1 controls among them: still a book,
    // and the engine is empty afterwards.
    TextImport t;
    importtest::Bytes noise;
    for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
    importtest::WriteFile(t.Src("noise.txt"), noise);
    t.pipeline.Queue.AppendFile(W(t.Src("noise.txt")), {});
    t.pipeline.Run();
    EXPECT_EQ(t.BookFiles(), 1u);
    EXPECT_EQ(t.context->engine.firstItem, nullptr);
  }
}

// Cancel is seen inside the long walks of the analysis (tokenizing and each
// pass over millions of tokens), not only between them: a text of 6 MB
// takes messages many times more often than it has passes, and a cancel at
// one of those looks ends the file there, without a book.
TEST(TextFrontEnd, CancelIsSeenInsideTheLongPasses) {
  const importtest::Bytes one = importtest::ReadFile(kFixtures + "text/gpl-3.txt");
  importtest::Bytes text;
  while (text.size() < (6u << 20)) text.insert(text.end(), one.begin(), one.end());
  std::int32_t looks = 0;
  {
    TextImport t;
    importtest::WriteFile(t.Src("long.txt"), text);
    t.pipeline.Hooks.processMessages = [&] { ++looks; };
    t.pipeline.Queue.AppendFile(W(t.Src("long.txt")), {});
    t.pipeline.Run();
    EXPECT_EQ(t.BookFiles(), 1u);
  }
  // Several times as many looks as the analysis has passes (the count
  // follows the walks over the tokens, which passes share where they can,
  // and detection's trials side by side look between their blocks only).
  EXPECT_GT(looks, 20);
  for (const std::int32_t cancelAt : {3, looks / 2}) {
    SCOPED_TRACE(cancelAt);
    TextImport t;
    importtest::WriteFile(t.Src("long.txt"), text);
    std::int32_t seen = 0;
    t.pipeline.Hooks.processMessages = [&] { ++seen; };
    t.pipeline.Hooks.cancelRequested = [&] { return seen >= cancelAt; };
    t.pipeline.Queue.AppendFile(W(t.Src("long.txt")), {});
    EXPECT_EQ(t.pipeline.Run(), XELImportPipeline::RunResult::Cancelled);
    EXPECT_EQ(seen, cancelAt);
    EXPECT_EQ(t.BookFiles(), 0u);
    EXPECT_EQ(t.context->engine.firstItem, nullptr);
    EXPECT_FALSE(t.context->engine.pollHook);
  }
}

TEST(TextFrontEnd, WithoutLanguageModulesTheRunWarnsAndStillImports) {
  TextImport t;
  t.context->languagesFolder = W(t.Src("no-modules/"));
  XELLibraryFile* record = t.Import("text/novel.txt", "novel.txt");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(win::Utf16ToUtf8(t.lines.front()), "WARNING: There is not languages installed");
  EXPECT_NE(win::Utf16ToUtf8(Paragraphs(*record)[0]).find("THE LIGHTHOUSE KEEPER"), std::string::npos);
}

TEST(TextFrontEnd, QueuedTextIsNamedByItsPathAndSizedInBytes) {
  TextImport t;
  XELImportFileQueueItem* job = t.pipeline.Queue.AppendFile(W("clipboard/Заметка.txt"), {});
  job->Kind = kImportJobText;
  const XELWideString text(u"Это короткая заметка о том, что было вчера и что будет завтра.");
  job->Text = text;
  t.pipeline.Run();
  XELLibraryFile* record = t.pipeline.LastImportedBook;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(U(record->fileName), "clipboard/Заметка.txt");
  EXPECT_EQ(record->fileSizeText, std::to_string(2 * text.Length()));
  EXPECT_EQ(U(record->language), "Russian");
  EXPECT_EQ(win::Utf16ToUtf8(Paragraphs(*record)[0]), "\t" + U(text));
}

// A job without a file is named by its name: a dot inside a time stamp
// starts no extension, one before a blank-free tail does.
TEST(TextFrontEnd, QueuedJobsNameTheirBooksByTheWholeName) {
  const struct {
    const char* name;
    const char* book;
  } cases[] = {
      {"ClipBoard - 2026.12.17 04-05", "ClipBoard - 2026.12.17 04-05.qlb"},
      {"notes.txt", "notes.qlb"},
      {"ClipBoard - 2011.03.05 14-07", "ClipBoard - 2011.03.05 14-07.qlb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextImport t;
    XELImportFileQueueItem* job = t.pipeline.Queue.Append();
    job->Path = W(c.name);
    job->Title = W(c.name);
    job->Kind = kImportJobText;
    job->Text = XELWideString(u"a few words copied from somewhere else");
    t.pipeline.Run();
    XELLibraryFile* record = t.pipeline.LastImportedBook;
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(importtest::Exists(t.Book(c.book)));
    EXPECT_EQ(U(record->title), c.name) << "the job's title, as nothing in the text names one";
  }
}

// Queued HTML: a decoded text, or bytes detected like a file (here KOI8-R
// named by its META); a byte count beyond the buffer reads only the buffer.
TEST(TextFrontEnd, QueuedMarkupAsTextOrAsBytes) {
  const std::string koi8 = importtest::FileText(kFixtures + "languages/russian.koi8r.txt").substr(0, 200);
  const std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"
      "</head><body><h1>Title</h1><p>" +
      koi8 + "</p></body></html>";
  struct Case {
    bool asText;
    std::uint32_t extraCount;
  };
  for (const Case c : {Case{true, 0}, Case{false, 0}, Case{false, 4096}}) {
    SCOPED_TRACE(c.asText ? "text" : "bytes");
    TextImport t;
    XELImportFileQueueItem* job = t.pipeline.Queue.AppendFile(W("clipboard/page.html"), {});
    job->Kind = kImportJobHtml;
    std::int64_t size = 0;
    if (c.asText) {
      job->Text = XELWideString(u"<p><b>Это</b> короткая заметка о том, что было вчера и что будет завтра.</p>");
      size = 2 * job->Text.Length();
    } else {
      job->Data.Allocate(static_cast<std::uint32_t>(page.size()));
      std::copy(page.begin(), page.end(), reinterpret_cast<char*>(job->Data.Data()));
      job->DataSize = static_cast<std::uint32_t>(page.size()) + c.extraCount;
      size = static_cast<std::int64_t>(page.size());  // what was read
    }
    t.pipeline.Run();
    XELLibraryFile* record = t.pipeline.LastImportedBook;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(U(record->fileName), "clipboard/page.html");
    EXPECT_EQ(record->fileSizeText, std::to_string(size));
    EXPECT_EQ(U(record->language), "Russian");
    std::u16string all;
    for (const std::u16string& p : Paragraphs(*record)) all += p;
    const std::string text = win::Utf16ToUtf8(all);
    EXPECT_NE(text.find(c.asText ? "Это короткая заметка" : "Аппетит приходит"), std::string::npos) << text;
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
  }
}

TEST(TextFrontEnd, MarkupFilesRunTheSameStepsWithTheMarkupFlag) {
  TextImport t;
  const std::string html =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"></head><body><p>" +
      importtest::FileText(kFixtures + "languages/russian.koi8r.txt").substr(0, 200) + "</p></body></html>";
  importtest::WriteFile(t.Src("page.html"), importtest::Bytes(html.begin(), html.end()));
  t.pipeline.Queue.AppendFile(W(t.Src("page.html")), {});
  t.pipeline.Run();
  XELLibraryFile* record = t.pipeline.LastImportedBook;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(U(record->language), "Russian");
  std::u16string all;
  for (const std::u16string& p : Paragraphs(*record)) all += p;
  EXPECT_NE(win::Utf16ToUtf8(all).find("Аппетит приходит"), std::string::npos) << win::Utf16ToUtf8(all);
}

}  // namespace

namespace {

// All the book's text in one string, paragraphs joined by "|".
std::string BookText(XELLibraryFile& record) {
  std::u16string all;
  for (const std::u16string& p : Paragraphs(record)) all += p + u"|";
  return win::Utf16ToUtf8(all);
}

// A FictionBook made by pandoc and an HTML5 page made by pandoc become books
// with their title, author and text, through the whole markup chain.
TEST(MarkupFrontEnd, FictionBookAndHtmlPagesBecomeBooks) {
  TextImport t;
  XELLibraryFile* fb2 = t.Import("fb2/pandoc.fb2", "lantern.fb2");
  ASSERT_NE(fb2, nullptr);
  EXPECT_EQ(U(fb2->title), "The Lantern & the Key");
  EXPECT_NE(U(fb2->author).find("Last"), std::string::npos) << U(fb2->author);
  const std::string story = BookText(*fb2);
  for (const char* words : {"Chapter One", "It was a dark night. The lantern glowed.", "Chapter Two", "The end."})
    EXPECT_NE(story.find(words), std::string::npos) << words << " in " << story;
  EXPECT_EQ(story.find("<p>"), std::string::npos) << "no tags in the text";
  EXPECT_EQ(story.find("iVBORw0KGgo"), std::string::npos) << "no picture data in the text";

  XELLibraryFile* html = t.Import("html/pandoc-html5.html", "keeper.html");
  ASSERT_NE(html, nullptr);
  // An HTML page's title stands at the head of its text (the library names
  // such books from their first lines).
  const std::string page = BookText(*html);
  for (const char* words : {"The Lighthouse Keeper", "Arrival", "The Lamp", "Night Watch"})
    EXPECT_NE(page.find(words), std::string::npos) << words << " in " << page;
  EXPECT_EQ(page.find("<h1"), std::string::npos) << "no tags in the text";
  EXPECT_FALSE(t.pipeline.Log.ErrorsLogged);
}

}  // namespace
