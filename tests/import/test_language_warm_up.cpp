// Language modules loaded ahead of the first import (a start with a file on
// its command line): the import that takes them must end as one that loads
// its modules itself, with the library's list and the loader's error lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "XEL_BuildStreams.h"
#include "XEL_FrontEnd.h"
#include "XEL_ImportFrontEnds.h"
#include "XEL_Language.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "XEL_ReaderBook.h"
#include "XEL_TextAtom.h"
#include "import_test_util.h"

namespace {

using importtest::Fixture;
using importtest::U;
using importtest::W;

const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/";

struct Outcome {
  std::string language;
  std::vector<std::u16string> lines;
};

// Writes the file with one fixed date: the book keeps its source's date,
// and imports of the same bytes are compared byte for byte.
void Put(const std::string& path, const importtest::Bytes& bytes) {
  importtest::WriteFile(path, bytes);
  std::filesystem::last_write_time(path, std::filesystem::file_time_type(std::chrono::hours(24 * 365 * 50)));
}

enum class Warm { kNo, kModules, kModulesAndFile };

// A library that lists the modules of `folder` with those in `disabled`
// turned off.
void ListModules(Fixture& f, const std::string& folder, const std::vector<std::string>& disabled) {
  XELInitLanguageOptions(f.library.options, W(folder));
  XELOpt& list = *f.library.options.Find(kLangListNode);
  for (XELOpt* c = list.FirstChild(); c; c = list.NextChild(c))
    for (const std::string& name : disabled)
      if (U(c->GetText(kLangListFileName, XELWideString())) == name) c->SetBool(kLangListEnabled, false);
}

// The streams of the one book of the fixture's books folder that its
// import makes of the source (its options and record hold dates), one
// after the other.
importtest::Bytes TheBook(const Fixture& f) {
  importtest::Bytes out;
  for (const auto& e : std::filesystem::directory_iterator(f.books)) {
    if (e.path().extension() != ".qlb") continue;
    for (const char16_t* name : {u"Text", u"Index", u"IndexRaw", u"Original"}) {
      const importtest::Bytes stream = librarytest::ReadStream(e.path().string(), name);
      out.push_back(static_cast<std::uint8_t>(stream.size() & 0xFF));
      out.insert(out.end(), stream.begin(), stream.end());
    }
  }
  return out;
}

// One import of `source` (the fixture copied there) by a pipeline whose
// library lists the modules of `folder` with those in `disabled` turned
// off; the modules (and the file) were loaded ahead as `warm` says.
Outcome ImportOnce(const std::string& folder, const std::string& fixture, const std::vector<std::string>& disabled,
                   Warm warm, const std::string& path, importtest::Bytes* book = nullptr) {
  Fixture f;
  ListModules(f, folder, disabled);
  Put(path, importtest::ReadFile(kFixtures + fixture));
  if (warm != Warm::kNo) XELStartLanguageWarmUp(W(folder), warm == Warm::kModulesAndFile ? W(path) : XELWideString());
  XELInstallFrontEnds(f.pipeline, W(folder));
  f.pipeline.Queue.AppendFile(W(path), {});
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  // The pipeline took the warmed engine: what is left for the folder is new.
  if (warm != Warm::kNo) {
    EXPECT_EQ(XELTakeFrontEndContext(W(folder))->engine.detector.FirstDict(), nullptr);
  }
  Outcome out;
  if (f.pipeline.LastImportedBook != nullptr) out.language = U(f.pipeline.LastImportedBook->language);
  out.lines = f.lines;
  if (book != nullptr) *book = TheBook(f);
  return out;
}

TEST(LanguageWarmUp, TheImportEndsAsWithModulesLoadedByItself) {
  const std::string modules = std::string(XEL_SOURCE_DIR) + "/data/languages/";
  librarytest::TempDir dir;
  // A folder with a module that does not load: its line comes either way.
  const std::string mixed = dir.File("mixed") + "/";
  std::filesystem::create_directories(mixed);
  for (const char* name : {"English.lng", "German.lng", "Russian.lng", "French.lng"})
    std::filesystem::copy_file(modules + name, mixed + name);
  importtest::WriteFile(mixed + "Broken.lng",
                        importtest::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'});
  struct Case {
    std::string folder, fixture;
    std::vector<std::string> disabled;
    const char* language;  // what the import decides, warm or not
  };
  const Case cases[] = {
      {modules, "languages/german.utf8.txt", {}, "German"},
      // A module the library turned off is not used, though loaded ahead.
      {modules, "languages/german.utf8.txt", {"German.lng"}, nullptr},
      {mixed, "languages/russian.cp1251.txt", {}, "Russian"},
      {mixed, "languages/french.latin1.txt", {"French.lng"}, nullptr},
  };
  // One source path for every import: the book names its source.
  const std::string source = dir.File("source") + "/x.txt";
  std::filesystem::create_directories(dir.File("source"));
  for (const Case& c : cases) {
    const std::string what = c.folder + " " + c.fixture + (c.disabled.empty() ? "" : " without " + c.disabled[0]);
    importtest::Bytes coldBook, aheadBook;
    const Outcome cold = ImportOnce(c.folder, c.fixture, c.disabled, Warm::kNo, source, &coldBook);
    const Outcome warm = ImportOnce(c.folder, c.fixture, c.disabled, Warm::kModules, source);
    // The file analysed ahead too: taken when the library enables every
    // module that loaded, else analysed again; the same either way.
    const Outcome ahead = ImportOnce(c.folder, c.fixture, c.disabled, Warm::kModulesAndFile, source, &aheadBook);
    EXPECT_EQ(ahead.language, cold.language) << what;
    EXPECT_EQ(ahead.lines, cold.lines) << what;
    EXPECT_FALSE(coldBook.empty()) << what;
    EXPECT_TRUE(aheadBook == coldBook) << "the book differs: " << what;
    if (c.language != nullptr) {
      EXPECT_EQ(cold.language, c.language) << what;
    }
    if (c.language == nullptr) {
      EXPECT_NE(cold.language, "German") << what;
    }
    if (c.language == nullptr) {
      EXPECT_NE(cold.language, "French") << what;
    }
    EXPECT_EQ(warm.language, cold.language) << what;
    EXPECT_EQ(warm.lines, cold.lines) << what;
    if (c.folder == mixed) {
      EXPECT_FALSE(warm.lines.empty()) << "the broken module's line is missing: " << what;
    }
  }
}

// The file analysed ahead is taken only as it was read, with the values
// it was analysed with: a file changed since, or a library that asks for
// other values, is imported anew. The book is the one an import without
// the thread makes of the file as it is by then.
TEST(LanguageWarmUp, TheFileAnalysedAheadIsTakenOnlyWhenNothingChanged) {
  const std::string modules = std::string(XEL_SOURCE_DIR) + "/data/languages/";
  librarytest::TempDir dir;
  std::filesystem::create_directories(dir.File("source"));
  const std::string path = dir.File("source") + "/x.txt";
  const std::string german = kFixtures + "languages/german.utf8.txt";
  const std::string russian = kFixtures + "languages/russian.cp1251.txt";
  struct Case {
    const char* what;
    bool rewrite;            // the file replaced by the Russian text after its analysis
    std::int32_t paragraph;  // the library's longest paragraph; 0: as the analysis had it
    const char* language;
  };
  const Case cases[] = {
      {"unchanged", false, 0, "German"},
      {"file changed", true, 0, "Russian"},
      {"other paragraph length", false, 40, "German"},
  };
  const auto run = [&](const Case& c, const std::shared_ptr<XELFrontEndContext>& context, importtest::Bytes& book) {
    Fixture f;
    ListModules(f, modules, {});
    if (c.paragraph != 0) f.library.options.SetInt(kOptionMaxParagraph, c.paragraph);
    if (context != nullptr) {
      XELInstallTextFrontEnds(f.pipeline, context);
    } else {
      XELInstallFrontEnds(f.pipeline, W(modules));
    }
    f.pipeline.Queue.AppendFile(W(path), {});
    EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done) << c.what;
    book = TheBook(f);
    return f.pipeline.LastImportedBook != nullptr ? U(f.pipeline.LastImportedBook->language) : std::string();
  };
  for (const Case& c : cases) {
    Put(path, importtest::ReadFile(c.rewrite ? russian : german));
    importtest::Bytes cold, ahead;
    EXPECT_EQ(run(c, nullptr, cold), c.language) << c.what;
    Put(path, importtest::ReadFile(german));
    XELStartLanguageWarmUp(W(modules), W(path));
    const std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(W(modules));
    context->WaitForStage(2);
    ASSERT_TRUE(context->ahead != nullptr && context->ahead->analysed) << c.what;
    if (c.rewrite) Put(path, importtest::ReadFile(russian));
    EXPECT_EQ(run(c, context, ahead), c.language) << c.what;
    EXPECT_FALSE(cold.empty()) << c.what;
    EXPECT_TRUE(ahead == cold) << "the book differs: " << c.what;
    EXPECT_EQ(context->ahead, nullptr) << c.what;
    EXPECT_FALSE(context->warmUp.joinable()) << c.what;
  }
}

// The modules, and a folder for the early page and one for the source.
struct EarlyPageFolders {
  const std::string modules = std::string(XEL_SOURCE_DIR) + "/data/languages/";
  librarytest::TempDir dir;
  const std::string scratch = dir.File("scratch") + "/";
  const std::string source = dir.File("source") + "/";
  EarlyPageFolders() {
    std::filesystem::create_directories(scratch);
    std::filesystem::create_directories(source);
  }
};

// Two option trees alike: the same ids, values and children.
bool SameTree(const XELOpt& a, const XELOpt& b) {
  if (a.Id() != b.Id() || a.ChildCount() != b.ChildCount() || a.ValueLength() != b.ValueLength() ||
      !std::equal(a.Value(), a.Value() + a.ValueLength(), b.Value()))
    return false;
  for (const XELOpt *x = a.FirstChild(), *y = b.FirstChild(); x != nullptr; x = a.NextChild(x), y = b.NextChild(y))
    if (!SameTree(*x, *y)) return false;
  return true;
}

// The page's layout values are the book's, and its headings the book's
// first ones: all those of the paragraphs it holds (a heading names its
// paragraph; the Index has one entry of 4 bytes per paragraph and one for
// the end).
void ExpectOptionsOfThePage(const std::string& pagePath, const std::string& bookPath) {
  const importtest::Bytes pageBytes = librarytest::ReadStream(pagePath, u"Options");
  const importtest::Bytes bookBytes = librarytest::ReadStream(bookPath, u"Options");
  const std::size_t paragraphs = librarytest::ReadStream(pagePath, u"Index").size() / 4 - 1;
  XELOpt page, book;
  XELOpt::ReadFromMemory(page, pageBytes.data(), pageBytes.size());
  XELOpt::ReadFromMemory(book, bookBytes.data(), bookBytes.size());
  ASSERT_EQ(page.ChildCount(), book.ChildCount());
  for (const XELOpt *x = page.FirstChild(), *y = book.FirstChild(); x != nullptr;
       x = page.NextChild(x), y = book.NextChild(y)) {
    if (x->Id() != kBuildOptHeadings) {
      EXPECT_TRUE(SameTree(*x, *y)) << "value " << x->Id();
      continue;
    }
    ASSERT_EQ(y->Id(), kBuildOptHeadings);
    std::int32_t within = 0;
    for (const XELOpt* b = y->FirstChild(); b != nullptr && b->Id() < paragraphs; b = y->NextChild(b)) ++within;
    ASSERT_EQ(x->ChildCount(), within) << "headings of the page's " << paragraphs << " paragraphs";
    const XELOpt* b = y->FirstChild();
    for (const XELOpt* a = x->FirstChild(); a != nullptr; a = x->NextChild(a), b = y->NextChild(b))
      EXPECT_TRUE(SameTree(*a, *b)) << "heading of paragraph " << a->Id();
  }
}

// The one book a folder holds.
std::string OnlyBook(const std::string& folder) {
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".qlb") {
      EXPECT_TRUE(found.empty()) << "two books in " << folder;
      found = e.path().string();
    }
  return found;
}

// A plain text whose first 150 KB indent every line and the rest none: a
// page analysed from the beginning alone would break those lines into
// paragraphs differently.
std::string TextInTwoStyles() {
  std::string text;
  for (int i = 0; text.size() < (150u << 10); ++i)
    text += "      Paragraph " + std::to_string(i) + " begins here, indented as the old books did it,\n" +
            "  and goes on over a second line that is indented a little too.\n";
  for (int i = 0; text.size() < (3u << 20); ++i)
    text += "Paragraph " + std::to_string(i) + " of the second part stands as a block\nof two lines.\n\n";
  return text;
}

// A FictionBook that begins with verse, emphasis and untitled sections and
// goes on with numbered chapters of plain paragraphs: the headings and the
// verse are decided over the whole document.
std::string FictionBookInTwoStyles() {
  std::string book =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">\n<description><title-info>"
      "<genre>prose</genre><author><first-name>Anna</first-name><last-name>Weaver</last-name></author>"
      "<book-title>Two Styles</book-title><lang>en</lang></title-info></description>\n<body>\n";
  for (int i = 0; book.size() < (150u << 10); ++i)
    book += "<section><poem><stanza><v>Verse " + std::to_string(i) + " of the opening song,</v>" +
            "<v>sung &amp; sung again <emphasis>softly</emphasis></v></stanza></poem>\n" +
            "<p>Then a <strong>short</strong> prose line " + std::to_string(i) + ".</p></section>\n";
  for (int i = 1; book.size() < (3u << 20); ++i) {
    book += "<section><title><p>Chapter " + std::to_string(i) + "</p></title>\n";
    for (int p = 0; p < 12; ++p)
      book += "<p>Paragraph " + std::to_string(p) + " of chapter " + std::to_string(i) +
              " goes on in plain words about the harbour and the ships that came in.</p>\n";
    book += "</section>\n";
  }
  return book + "</body>\n</FictionBook>\n";
}

// The early page of the start's file is the beginning of the book its
// import makes: the same text stream up to where it ends, and the same
// layout values and headings (as far as it goes), although the file begins
// in another style than the rest. The book itself is byte for byte as
// without the page.
TEST(LanguageWarmUp, TheEarlyPageIsTheBeginningOfTheBookToCome) {
  struct Case {
    const char* name;
    std::string bytes;
    bool headings;  // the book has headings beyond the page
  };
  for (const Case& c :
       {Case{"novel.txt", TextInTwoStyles(), false}, Case{"novel.fb2", FictionBookInTwoStyles(), true}}) {
    SCOPED_TRACE(c.name);
    const EarlyPageFolders folders;
    const std::string& modules = folders.modules;
    const librarytest::TempDir& dir = folders.dir;
    const std::string& scratch = folders.scratch;
    const std::string path = folders.source + c.name;
    Put(path, importtest::Bytes(c.bytes.begin(), c.bytes.end()));

    const auto import = [&](const std::shared_ptr<XELFrontEndContext>& context, std::string& book) {
      Fixture f;
      ListModules(f, modules, {});
      if (context != nullptr) {
        XELInstallTextFrontEnds(f.pipeline, context);
      } else {
        XELInstallFrontEnds(f.pipeline, W(modules));
      }
      f.pipeline.Queue.AppendFile(W(path), {});
      EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
      std::filesystem::create_directories(dir.File("books"));
      book = dir.File("books") + (context != nullptr ? "/ahead.qlb" : "/cold.qlb");
      std::filesystem::copy_file(OnlyBook(f.books), book);
    };
    std::string cold, ahead;
    import(nullptr, cold);

    // The window is told once, when the page can be taken.
    std::atomic<int> told{0};
    XELWantEarlyPage(W(scratch), [&told] { ++told; });
    XELStartLanguageWarmUp(W(modules), W(path));
    const std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(W(modules));
    context->WaitForStage(2);
    EXPECT_EQ(told.load(), 1);
    const XELWideString early = XELTakeEarlyPage();
    XELWantEarlyPage(XELWideString());
    ASSERT_FALSE(early.IsEmpty());
    EXPECT_TRUE(XELTakeEarlyPage().IsEmpty()) << "given once";
    EXPECT_EQ(U(early), OnlyBook(scratch));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch), {}), 1) << "nothing but the page";
    import(context, ahead);
    for (const char16_t* name : {u"Text", u"Index", u"IndexRaw", u"Original"})
      EXPECT_TRUE(librarytest::ReadStream(cold, name) == librarytest::ReadStream(ahead, name))
          << U(XELWideString(name));

    const importtest::Bytes page = librarytest::ReadStream(U(early), u"Text");
    const importtest::Bytes book = librarytest::ReadStream(cold, u"Text");
    EXPECT_GT(page.size(), 100000u);
    ASSERT_LT(page.size(), book.size());
    EXPECT_TRUE(std::equal(page.begin(), page.end(), book.begin())) << "the page is not the book's beginning";
    ExpectOptionsOfThePage(U(early), cold);
    EXPECT_EQ(c.headings, librarytest::ReadStream(U(early), u"Options") != librarytest::ReadStream(cold, u"Options"))
        << "the book's headings beyond the page are not the page's";
    std::filesystem::remove(U(early));
  }
}

// The words of a book's paragraphs as the reader walks its text.
std::vector<std::vector<std::u16string>> ParagraphWords(const std::string& path) {
  XELLibrary library;
  new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  XELLibraryFile* record = library.AddBookFile(W(path));
  EXPECT_TRUE(record != nullptr && !record->missing) << path;
  std::vector<std::vector<std::u16string>> paragraphs(1);
  if (record == nullptr) return paragraphs;
  XELRenderParag engine;
  XELReaderBook reader(engine);
  EXPECT_EQ(reader.Open(*record, {}), XELOpenBookResult::Opened) << path;
  std::u16string word;
  const auto endWord = [&] {
    if (!word.empty()) paragraphs.back().push_back(word);
    word.clear();
  };
  XELTextAtomRead atoms(reader.textStream, 0, static_cast<std::int64_t>(reader.textSize), &reader.paragraphIndex);
  for (std::int32_t kind; (kind = atoms.Next(false)) != kAtomNone;) {
    if (kind == kAtomText) {
      for (const char16_t unit : atoms.text.View()) {
        if (unit == u'\t' || unit == u' ')
          endWord();
        else
          word.push_back(unit);
      }
    } else if (kind == kAtomSpaces) {
      endWord();
    } else if (kind == kAtomParagraphEnd) {
      endWord();
      paragraphs.emplace_back();
    }
  }
  endWord();
  reader.Release();
  return paragraphs;
}

// The paragraphs of a source text: runs of lines between blank lines, or
// between "%" lines (the sayings of the language fixtures), their lines
// joined; each escaped for XML.
std::vector<std::string> SourceParagraphs(const importtest::Bytes& text) {
  std::vector<std::string> paragraphs;
  std::string paragraph, line;
  const auto endLine = [&] {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line == "%") {
      if (!paragraph.empty()) paragraphs.push_back(paragraph);
      paragraph.clear();
    } else {
      paragraph += (paragraph.empty() ? "" : " ") + line;
    }
    line.clear();
  };
  for (const std::uint8_t byte : text) {
    if (byte == '\n') {
      endLine();
    } else {
      const char c = static_cast<char>(byte);
      line += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '\t' ? " " : std::string(1, c);
    }
  }
  endLine();
  if (!paragraph.empty()) paragraphs.push_back(paragraph);
  return paragraphs;
}

// A FictionBook of 3 MB or more in chapters with titles, the paragraphs of
// `text` over and over (`joined` of them a paragraph), in the encoding
// declared; `front` comes first in the body and `description` in the
// metadata block, and `tail` (its verse, say) after the chapters.
std::string TitledFictionBook(const importtest::Bytes& text, std::size_t joined, const std::string& encoding,
                              const std::string& description, const std::string& front, const std::string& tail,
                              const std::string& binary = {}) {
  const std::vector<std::string> source = SourceParagraphs(text);
  std::string book = "<?xml version=\"1.0\" encoding=\"" + encoding +
                     "\"?>\n<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
                     "xmlns:l=\"http://www.w3.org/1999/xlink\">\n<description><title-info>"
                     "<genre>prose</genre><author><first-name>Anna</first-name><last-name>Weaver</last-name></author>"
                     "<book-title>Titled</book-title>" +
                     description + "</title-info></description>\n<body>\n" + front;
  std::size_t next = 0;
  for (int chapter = 1; book.size() < (3u << 20); ++chapter) {
    book += "<section><title><p>Chapter " + std::to_string(chapter) + "</p></title>\n";
    for (int p = 0; p < 30; ++p) {
      book += "<p>";
      for (std::size_t k = 0; k < joined; ++k) book += (k == 0 ? "" : " ") + source[next++ % source.size()];
      book += p % 7 == 3 ? " <emphasis>so</emphasis> <strong>it</strong> went.</p>\n" : "</p>\n";
    }
    book += "</section>\n";
  }
  return book + tail + "</body>\n" + binary + "</FictionBook>\n";
}

// A FictionBook whose beginning gives its first page gets that page from
// an analysis of the beginning, before the whole file is analysed (so the
// page waits for the window that asks after the thread has ended): the
// same paragraphs word for word as the book's first ones, the same text
// stream and values. A beginning that cannot stand for the whole (a
// picture first; verse after it that turns the book's text format) gets no
// such page. The book itself is byte for byte as without the page.
TEST(LanguageWarmUp, AFictionBooksBeginningGivesTheEarlyPageOfTheWholeBook) {
  const importtest::Bytes licence =
      importtest::ReadFile(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/text/gpl-3.txt");
  const importtest::Bytes russian = importtest::ReadFile(kFixtures + "languages/russian.cp1251.txt");
  const std::string annotation =
      "<annotation><p>A book about the licence,</p><p>and its <emphasis>terms</emphasis>.</p></annotation>"
      "<lang>en</lang>";
  const std::string front =
      "<title><p>Titled</p><p>A Book in Chapters</p></title>\n<epigraph><p>Freedom is a word.</p>"
      "<text-author>Someone</text-author></epigraph>\n";
  std::string verse = "<section><title><p>Songs</p></title>\n";
  for (int i = 0; verse.size() < (4u << 20); ++i)
    verse += "<poem><stanza><v>Line " + std::to_string(i) + " of the song</v><v>and its echo</v></stanza></poem>\n";
  verse += "</section>\n";
  const std::string cover = "<coverpage><image l:href=\"#cover.png\"/></coverpage><lang>en</lang>";
  const std::string coverBinary =
      "<binary id=\"cover.png\" content-type=\"image/png\">iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4"
      "z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC</binary>\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool fromBeginning;  // the page comes from the beginning alone
  };
  const Case cases[] = {
      {"licence.fb2", TitledFictionBook(licence, 1, "utf-8", "<lang>en</lang>", "", ""), true},
      {"front.fb2", TitledFictionBook(licence, 1, "utf-8", annotation, front, ""), true},
      {"russian.fb2", TitledFictionBook(russian, 4, "windows-1251", "<lang>ru</lang>", front, ""), true},
      {"cover.fb2", TitledFictionBook(licence, 1, "utf-8", cover, front, "", coverBinary), false},
      {"songs.fb2", TitledFictionBook(licence, 1, "utf-8", "<lang>en</lang>", front, verse), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EarlyPageFolders folders;
    const std::string path = folders.source + c.name;
    Put(path, importtest::Bytes(c.bytes.begin(), c.bytes.end()));
    const auto import = [&](const std::shared_ptr<XELFrontEndContext>& context, const std::string& book) {
      Fixture f;
      ListModules(f, folders.modules, {});
      if (context != nullptr) {
        XELInstallTextFrontEnds(f.pipeline, context);
      } else {
        XELInstallFrontEnds(f.pipeline, W(folders.modules));
      }
      f.pipeline.Queue.AppendFile(W(path), {});
      EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
      std::filesystem::copy_file(OnlyBook(f.books), book);
    };
    const std::string cold = folders.dir.File("cold.qlb");
    const std::string ahead = folders.dir.File("ahead.qlb");
    import(nullptr, cold);

    XELStartLanguageWarmUp(W(folders.modules), W(path));
    const std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(W(folders.modules));
    context->WaitForStage(2);
    // Only a page made before the whole analysis is there for a window that
    // asks now, at once.
    std::atomic<int> told{0};
    XELWantEarlyPage(W(folders.scratch), [&told] { ++told; });
    const XELWideString early = XELTakeEarlyPage();
    EXPECT_EQ(told.load(), c.fromBeginning ? 1 : 0);
    EXPECT_EQ(early.IsEmpty(), !c.fromBeginning);
    import(context, ahead);
    XELWantEarlyPage(XELWideString());
    for (const char16_t* name : {u"Text", u"Index", u"IndexRaw", u"Original", u"Options"})
      EXPECT_TRUE(librarytest::ReadStream(cold, name) == librarytest::ReadStream(ahead, name))
          << U(XELWideString(name));
    if (early.IsEmpty()) {
      EXPECT_TRUE(std::filesystem::is_empty(folders.scratch)) << "a page not taken stays behind";
      continue;
    }
    EXPECT_EQ(U(early), OnlyBook(folders.scratch));

    const auto page = ParagraphWords(U(early));
    const auto book = ParagraphWords(cold);
    ASSERT_GT(page.size(), 100u);
    ASSERT_LT(page.size(), book.size());
    // The page's last paragraph entry is the empty one after its end.
    for (std::size_t i = 0; i + 1 < page.size(); ++i) ASSERT_EQ(page[i], book[i]) << "paragraph " << i;
    const importtest::Bytes pageText = librarytest::ReadStream(U(early), u"Text");
    const importtest::Bytes bookText = librarytest::ReadStream(cold, u"Text");
    EXPECT_TRUE(std::equal(pageText.begin(), pageText.end(), bookText.begin()))
        << "the page is not the book's beginning";
    ExpectOptionsOfThePage(U(early), cold);
    std::filesystem::remove(U(early));
  }
}

// A page made before any window wants one waits in a folder of its own
// under the temporary folder; the end of the run (no folder named) takes it
// away with its folder, and a window that asks afterwards gets nothing.
TEST(LanguageWarmUp, APageMadeBeforeAnyWantGoesWhenNoneIsWanted) {
  const EarlyPageFolders folders;
  const std::string tmp = folders.dir.File("tmp");
  std::filesystem::create_directories(tmp);
  const importtest::Bytes licence =
      importtest::ReadFile(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/text/gpl-3.txt");
  const std::string bytes = TitledFictionBook(licence, 1, "utf-8", "<lang>en</lang>", "", "");
  const std::string path = folders.source + "book.fb2";
  Put(path, importtest::Bytes(bytes.begin(), bytes.end()));
  const char* was = std::getenv("TMPDIR");
  const std::string saved = was != nullptr ? was : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  XELStartLanguageWarmUp(W(folders.modules), W(path));
  const std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(W(folders.modules));
  context->WaitForStage(2);
  if (was != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::size_t books = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp)) books += e.path().extension() == ".qlb";
  EXPECT_EQ(books, 1u) << "the page waits";
  XELWantEarlyPage(XELWideString());
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  std::atomic<int> told{0};
  XELWantEarlyPage(W(folders.scratch), [&told] { ++told; });
  EXPECT_TRUE(XELTakeEarlyPage().IsEmpty());
  EXPECT_EQ(told.load(), 0);
  XELWantEarlyPage(XELWideString());
  EXPECT_TRUE(std::filesystem::is_empty(folders.scratch));
  XELFrontEndDropAhead(*context);
}

// The rest of a FictionBook's analysis waits for its early page's paint, so
// that the window paints the page on cores of its own: the window's word
// that it painted the page, or that it wants none any more, lets it go on.
TEST(LanguageWarmUp, TheWholeAnalysisWaitsForTheEarlyPagesPaint) {
  struct Bound {
    // Beyond any wait of the test: only the window's word ends the hold.
    Bound() { XELSetEarlyPagePaintWait(std::chrono::minutes(10)); }
    ~Bound() { XELSetEarlyPagePaintWait(std::chrono::milliseconds(250)); }
  } bound;
  const importtest::Bytes licence =
      importtest::ReadFile(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/text/gpl-3.txt");
  const std::string bytes = TitledFictionBook(licence, 1, "utf-8", "<lang>en</lang>", "", "");
  for (const bool painted : {true, false}) {
    SCOPED_TRACE(painted ? "painted" : "no page wanted");
    const EarlyPageFolders folders;
    const std::string path = folders.source + "book.fb2";
    Put(path, importtest::Bytes(bytes.begin(), bytes.end()));
    std::mutex lock;
    std::condition_variable toldChanged;
    bool told = false;
    XELWantEarlyPage(W(folders.scratch), [&] {
      {
        const std::lock_guard<std::mutex> hold(lock);
        told = true;
      }
      toldChanged.notify_all();
    });
    XELStartLanguageWarmUp(W(folders.modules), W(path));
    const std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(W(folders.modules));
    {
      std::unique_lock<std::mutex> hold(lock);
      ASSERT_TRUE(toldChanged.wait_for(hold, std::chrono::minutes(2), [&] { return told; }));
    }
    EXPECT_FALSE(context->WaitForStage(2, 1000)) << "the analysis went on before the page was painted";
    if (painted)
      XELEarlyPagePainted();
    else
      XELWantEarlyPage(XELWideString());
    ASSERT_TRUE(context->WaitForStage(2, 120000));
    ASSERT_NE(context->ahead, nullptr);
    EXPECT_TRUE(context->ahead->analysed);
    XELWantEarlyPage(XELWideString());
    XELFrontEndDropAhead(*context);
  }
}

// A FictionBook whose root holds `prefix` before its description, then a
// body of one long paragraph; the start's thread is given it and must end
// with the whole file analysed.
void ExpectCraftedFictionBookAnalysedWhole(const EarlyPageFolders& folders, const std::string& prefix,
                                           const std::string& title) {
  std::string bytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook>" + prefix;
  bytes += "<description><title-info><book-title>" + title + "</book-title></title-info></description><body>";
  bytes += "<title><p>" + title + "</p></title><p>";
  for (int i = 0; i < 200000; ++i) bytes += "word ";
  bytes += "</p></body></FictionBook>\n";
  const std::string path = folders.source + title + ".fb2";
  Put(path, importtest::Bytes(bytes.begin(), bytes.end()));
  XELStartLanguageWarmUp(W(folders.modules), W(path));
  const std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(W(folders.modules));
  context->WaitForStage(2);
  ASSERT_NE(context->ahead, nullptr);
  EXPECT_TRUE(context->ahead->analysed);
  XELFrontEndDropAhead(*context);
}

// A FictionBook nesting 300,000 elements before its body: the walk that
// looks for the beginning's end keeps to one pass over the bytes (it once
// searched the open elements at each run of text, and the start's thread
// then never reached the analysis). The thread ends with the whole file
// analysed, and the page, not cut from the beginning, from that analysis.
TEST(LanguageWarmUp, AFictionBookNestedDeepBeforeItsBodyIsAnalysedInOnePass) {
  const EarlyPageFolders folders;
  constexpr int kDepth = 300000;
  std::string prefix;
  for (int i = 0; i < kDepth; ++i) prefix += "<d>y";
  for (int i = 0; i < kDepth; ++i) prefix += "</d>";
  std::atomic<int> told{0};
  XELWantEarlyPage(W(folders.scratch), [&told] { ++told; });
  ExpectCraftedFictionBookAnalysedWhole(folders, prefix, "Deep");
  XELWantEarlyPage(XELWideString());
  EXPECT_TRUE(std::filesystem::is_empty(folders.scratch));
}

// A FictionBook with 300,000 declarations before its body and no '[' in it:
// the walk that looks for the beginning's end keeps to one pass over the
// bytes (it once looked for a '[' to the end of the file at each
// declaration). The thread ends with the whole file analysed.
TEST(LanguageWarmUp, AFictionBookOfManyDeclarationsIsAnalysedInOnePass) {
  const EarlyPageFolders folders;
  std::string prefix;
  for (int i = 0; i < 300000; ++i) prefix += "<!x>";
  ExpectCraftedFictionBookAnalysedWhole(folders, prefix, "Marks");
}

// No page where none is wanted any more, and none of a small file (it is
// imported as soon): the thread leaves no file behind.
TEST(LanguageWarmUp, AnEarlyPageNoLongerWantedOrOfASmallFileLeavesNoFile) {
  const EarlyPageFolders folders;
  const std::string& modules = folders.modules;
  const std::string& scratch = folders.scratch;
  const importtest::Bytes german = importtest::ReadFile(kFixtures + "languages/german.utf8.txt");
  importtest::Bytes large;
  while (large.size() < (2u << 20)) large.insert(large.end(), german.begin(), german.end());
  struct Case {
    const char* what;
    const importtest::Bytes& bytes;
    bool withdrawn;  // the window wants no page any more before the thread ends
  };
  for (const Case& c : {Case{"withdrawn", large, true}, Case{"small file", german, false}}) {
    const std::string path = folders.source + "x.txt";
    Put(path, c.bytes);
    std::atomic<int> told{0};
    XELWantEarlyPage(W(scratch), [&told] { ++told; });
    XELStartLanguageWarmUp(W(modules), W(path));
    const std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(W(modules));
    if (c.withdrawn) XELWantEarlyPage(XELWideString());
    context->WaitForStage(2);
    EXPECT_TRUE(XELTakeEarlyPage().IsEmpty()) << c.what;
    EXPECT_EQ(told.load(), 0) << c.what;
    XELWantEarlyPage(XELWideString());
    EXPECT_TRUE(std::filesystem::is_empty(scratch)) << c.what;
    XELFrontEndDropAhead(*context);
  }
}

// A run cancelled before it reaches the file stops the thread and drops what
// it analysed: no book, and the engine is empty for the next run.
TEST(LanguageWarmUp, ACancelledRunDropsTheFileAnalysedAhead) {
  const std::string modules = std::string(XEL_SOURCE_DIR) + "/data/languages/";
  Fixture f;
  ListModules(f, modules, {});
  const std::string path = f.Src("x.txt");
  // Large enough that the thread is likely still at it when the run ends.
  const importtest::Bytes text = importtest::ReadFile(kFixtures + "languages/german.utf8.txt");
  importtest::Bytes big;
  while (big.size() < (8u << 20)) big.insert(big.end(), text.begin(), text.end());
  importtest::WriteFile(path, big);
  XELStartLanguageWarmUp(W(modules), W(path));
  const std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(W(modules));
  XELInstallTextFrontEnds(f.pipeline, context);
  f.pipeline.Hooks.cancelRequested = [] { return true; };
  f.pipeline.Queue.AppendFile(W(path), {});
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Cancelled);
  EXPECT_EQ(f.BookFiles(), 0u);
  EXPECT_EQ(context->ahead, nullptr);
  EXPECT_FALSE(context->warmUp.joinable());
  EXPECT_EQ(context->engine.firstItem, nullptr);
}

// Runs of one pipeline one after another (the text blocks of each given
// back when it ends) each find their document's language.
TEST(LanguageWarmUp, RunsOfOnePipelineEachFindTheirLanguage) {
  const std::string modules = std::string(XEL_SOURCE_DIR) + "/data/languages/";
  Fixture f;
  ListModules(f, modules, {});
  XELStartLanguageWarmUp(W(modules), XELWideString());
  const std::shared_ptr<XELFrontEndContext> context = XELTakeFrontEndContext(W(modules));
  XELInstallTextFrontEnds(f.pipeline, context);
  const struct {
    const char* fixture;
    const char* language;
  } runs[] = {{"languages/german.utf8.txt", "German"}, {"languages/french.latin1.txt", "French"}};
  int n = 0;
  for (const auto& run : runs) {
    const std::string path = f.Src("run" + std::to_string(++n) + ".txt");
    Put(path, importtest::ReadFile(kFixtures + run.fixture));
    f.pipeline.Queue.AppendFile(W(path), {});
    ASSERT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done) << run.fixture;
    ASSERT_NE(f.pipeline.LastImportedBook, nullptr) << run.fixture;
    EXPECT_EQ(U(f.pipeline.LastImportedBook->language), run.language);
  }
}

}  // namespace
