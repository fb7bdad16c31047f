// The RTF front ends through the pipeline: RTF files written by other
// programs (also as archive members) and RTF queued from memory become
// books; office documents convert through a fake office program and, where
// LibreOffice is installed, through the real one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "XEL_FrontEndRtf.h"
#include "XEL_LibraryFile.h"
#include "XEL_ReaderBook.h"
#include "XEL_TextAtom.h"
#include "automation_process.h"
#include "import_test_util.h"

namespace {

using importtest::Fixture;
using importtest::U;
using importtest::W;

// Each test builds a throwaway import pipeline, feeds it RTF or office documents and checks the
// book, the log and the folders left behind. RtfImport sets up the front ends and document
// converters, then queues a file and runs the pipeline, and BookText reads the resulting book back
// through the reader. The office program is a shell script written into the source folder unless a
// test names another one. A run that makes no book is expected to return null, so tests assert on
// the record before using it.
const std::string kRtf = std::string(XEL_TEST_DATA) + "/fixtures/rtf/";

// A fake office program: converts any existing source whose name holds no
// "fail" into a small RTF naming it, in the folder and type it is asked for.
std::string WriteFakeOffice(const std::string& folder) {
  const std::string program = folder + "/fake-soffice";
  std::ofstream script(program);
  // The script takes the last argument without a dash as the source and answers --version with
  // success. Four backslashes here become two in the script, which printf turns into the single
  // one RTF needs. A type such as "rtf:filter" is cut at its colon, so Story.DOCX gives Story.rtf
  // in the asked folder. Only the file name is tested for "fail", not its folder.
  script << "#!/bin/sh\n"
            "[ \"$1\" = --version ] && exit 0\n"
            "outdir=; src=; convert=\n"
            "while [ $# -gt 0 ]; do case \"$1\" in\n"
            "  --outdir) outdir=$2; shift;; --convert-to) convert=$2; shift;;\n"
            "  -*) ;; *) src=$1;; esac; shift; done\n"
            "[ -f \"$src\" ] || exit 1\n"
            "name=$(basename \"$src\"); stem=${name%.*}\n"
            "case \"$name\" in *fail*) exit 1;; esac\n"
            "printf '{\\\\rtf1{\\\\info{\\\\title Converted}}Converted from %s.\\\\par}' \"$name\" > "
            "\"$outdir/$stem.${convert%%:*}\"\n";
  // The script must be flushed and closed before it is run: its text may still be buffered, and
  // Linux refuses to execute a file that is open for writing.
  script.close();
  // A file made by ofstream has no execute permission, so without this the converter could not
  // start the script.
  chmod(program.c_str(), 0700);
  return program;
}

// One import environment per case. The Fixture base is built first, so the constructor can already
// use its pipeline and source folder. An empty office name selects the fake program; any other
// string is passed on as the program to run. The converters stay reachable as a member so that a
// test can look at their state after the run.
struct RtfImport : Fixture {
  std::shared_ptr<XELFrontEndContext> context = std::make_shared<XELFrontEndContext>();
  std::shared_ptr<XELDocumentConverters> converters;

  explicit RtfImport(const std::string& office = "") {
    context->languagesFolder = W(std::string(XEL_SOURCE_DIR) + "/data/languages/");
    XELInstallTextFrontEnds(pipeline, context);
    converters = std::make_shared<XELDocumentConverters>(office.empty() ? WriteFakeOffice(src) : office, 120000);
    XELInstallRtfFrontEnds(pipeline, context, converters);
  }
  XELLibraryFile* Import(const std::string& path) {
    pipeline.Queue.AppendFile(W(path), {});
    pipeline.Run();
    return pipeline.LastImportedBook;
  }
  // The copy's name, not the fixture's, gives the extension the pipeline sees and the path that
  // appears in the log.
  XELLibraryFile* ImportCopy(const std::string& fixture, const std::string& name) {
    importtest::WriteFile(Src(name), importtest::ReadFile(kRtf + fixture));
    return Import(Src(name));
  }
  // Matches a part of a line, so a test may give just the start of a message. Lines are UTF-16 and
  // are converted first, because expected texts and paths are UTF-8.
  bool Logged(const std::string& text) const {
    for (const std::u16string& line : lines)
      if (win::Utf16ToUtf8(line).find(text) != std::string::npos) return true;
    return false;
  }
};

// The book's text as the reader reads it, paragraphs ended by "\n".
std::string BookText(XELLibraryFile& record) {
  // The reader is built on the engine, so the engine is declared first and destroyed last.
  XELRenderParag engine;
  XELReaderBook reader(engine);
  // A readable marker instead of an empty string: the caller's search then fails and its message
  // can show why.
  if (reader.Open(record, {}) != XELOpenBookResult::Opened) return "(not opened)";
  std::u16string text;
  XELTextAtomRead atoms(reader.textStream, 0, static_cast<std::int64_t>(reader.textSize), &reader.paragraphIndex);
  for (std::int32_t kind; (kind = atoms.Next(false)) != kAtomNone;) {
    if (kind == kAtomText) text += atoms.text.View();
    // A run of spaces arrives as one atom with a count, so a count of 3 must be written out as
    // three spaces or phrases would not match.
    if (kind == kAtomSpaces) text.append(static_cast<std::size_t>(atoms.countOrLength), u' ');
    if (kind == kAtomParagraphEnd) text += u'\n';
  }
  // The atoms' text has been copied into the string by now, so the book can be let go.
  reader.Release();
  return win::Utf16ToUtf8(text);
}

TEST(RtfFrontEnd, RtfFilesWrittenByOtherProgramsBecomeBooks) {
  struct Case {
    const char* fixture;
    const char* author;
    const char* title;
    const char* language;
    const char* text;
  };
  const Case cases[] = {
      {"story.libreoffice.rtf", "Martha Quill", "The Lighthouse Keeper", "English",
       "the lamp was always lit before the first ship passed the rocks."},
      {"story.pandoc.rtf", "", "", "English", "She kept a log of every storm \u2014 the dates"},
      {"russian.libreoffice.rtf", "Евгений Кащеев", "Афоризмы", "Russian", "Аппетит приходит"},
      {"russian.pandoc.rtf", "", "", "Russian", "Лучше поздно, чем никогда"},
  };
  for (const Case& c : cases) {
    // A fresh environment per fixture keeps the error flag and the temporary file count of one
    // case out of the next.
    RtfImport t;
    XELLibraryFile* record = t.ImportCopy(c.fixture, "book.rtf");
    ASSERT_NE(record, nullptr) << c.fixture;
    EXPECT_FALSE(t.pipeline.Log.ErrorsLogged) << c.fixture;
    EXPECT_EQ(U(record->language), c.language) << c.fixture;
    // An empty author or title in the table means "not compared", not "expected to be empty".
    if (*c.author != '\0') {
      EXPECT_EQ(U(record->author), c.author) << c.fixture;
    }
    if (*c.title != '\0') {
      EXPECT_EQ(U(record->title), c.title) << c.fixture;
    }
    const std::string text = BookText(*record);
    EXPECT_NE(text.find(c.text), std::string::npos) << c.fixture << ":\n" << text;
    EXPECT_EQ(t.TempEntries(), 0u) << c.fixture;
  }
}

TEST(RtfFrontEnd, AnRtfMemberOfAZipImports) {
  RtfImport t;
  const importtest::Bytes rtf = importtest::ReadFile(kRtf + "story.libreoffice.rtf");
  const std::string zip = importtest::Zip({{"inner/story.rtf", std::string(rtf.begin(), rtf.end())}});
  importtest::WriteFile(t.Src("stories.zip"), importtest::Bytes(zip.begin(), zip.end()));
  XELLibraryFile* record = t.Import(t.Src("stories.zip"));
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(t.pipeline.Log.ErrorsLogged);
  EXPECT_EQ(U(record->title), "The Lighthouse Keeper");
  EXPECT_NE(BookText(*record).find("hundred and twelve steps"), std::string::npos);
}

TEST(RtfFrontEnd, WhatIsNoRtfIsLoggedWithItsPath) {
  RtfImport t;
  // These bytes lack the RTF opening, so the failure is an init error; the next file opens
  // correctly and fails later, as a convert error.
  importtest::WriteFile(t.Src("fake.rtf"), importtest::Bytes{'n', 'o', 't', ' ', 'r', 't', 'f'});
  EXPECT_EQ(t.Import(t.Src("fake.rtf")), nullptr);
  EXPECT_TRUE(t.Logged("ERROR: RTF init error - " + t.Src("fake.rtf")));
  // A \bin count beyond the end of the file.
  const std::string broken = "{\\rtf1 text\\bin999 xy}";
  // The count promises 999 raw bytes, but only the three of "xy}" follow the space.
  importtest::WriteFile(t.Src("broken.rtf"), importtest::Bytes(broken.begin(), broken.end()));
  EXPECT_EQ(t.Import(t.Src("broken.rtf")), nullptr);
  EXPECT_TRUE(t.Logged("ERROR: RTF convert error - " + t.Src("broken.rtf")));
  EXPECT_EQ(t.BookFiles(), 0u);
}

TEST(RtfFrontEnd, QueuedRtfJobs) {
  RtfImport t;
  // Fills a job by hand in place of a file: the path serves as the name in the log, and the kind
  // marks the data as RTF. The bytes are copied without a closing zero, so DataSize has to state
  // their length.
  const auto queue = [&](const std::string& path, const std::string& data) {
    XELImportFileQueueItem* job = t.pipeline.Queue.Append();
    job->Path = W(path);
    job->Data.Allocate(static_cast<std::uint32_t>(data.size()));
    std::memcpy(job->Data.Data(), data.data(), data.size());
    job->DataSize = static_cast<std::uint32_t>(data.size());
    job->Kind = kImportJobRtf;
  };
  queue("Clipboard text", "{\\rtf1{\\info{\\title Pasted}}The pasted text stays.\\par}");
  // Four bytes, one short of the opening "{\rtf". Queued after the good job, it also shows that a
  // failure leaves LastImportedBook on the earlier book.
  queue("Too short", "{\\rt");
  t.pipeline.Run();
  ASSERT_NE(t.pipeline.LastImportedBook, nullptr);
  EXPECT_EQ(U(t.pipeline.LastImportedBook->title), "Pasted");
  EXPECT_NE(BookText(*t.pipeline.LastImportedBook).find("The pasted text stays."), std::string::npos);
  EXPECT_TRUE(t.Logged("ERROR: RTF init error - Too short"));
  EXPECT_EQ(t.BookFiles(), 1u);
}

TEST(RtfFrontEnd, TemporaryNamesCountUpPastTakenOnes) {
  RtfImport t;
  const std::string folder = t.temp + "/";
  EXPECT_EQ(U(XELDocumentTempRtfName(W(folder), W("/x/Story.docx"))), folder + "Story.rtf");
  importtest::WriteFile(folder + "Story.rtf", {});
  importtest::WriteFile(folder + "Story -  01.rtf", {});
  EXPECT_EQ(U(XELDocumentTempRtfName(W(folder), W("/x/Story.docx"))), folder + "Story -  02.rtf");
  // The literal zero suits one-digit numbers, hence the stop at 9. With 01 to 09 taken, the next
  // name must be 10, not 010.
  for (int n = 2; n <= 9; ++n) importtest::WriteFile(folder + "Story -  0" + std::to_string(n) + ".rtf", {});
  EXPECT_EQ(U(XELDocumentTempRtfName(W(folder), W("/x/Story.docx"))), folder + "Story -  10.rtf");
}

TEST(RtfFrontEnd, DocumentsConvertThroughTheOfficeSuiteAfterTheWordProcessorFails) {
  // Whichever converter is preferred, the result must be the same: the title "Converted" can come
  // only from the fake script.
  for (const std::int32_t preferred : {0, 1}) {
    RtfImport t;
    t.library.options.SetInt(kOptionPreferConverter, preferred);
    // Three bytes are enough, since the script checks only that the file exists. The capital
    // extension must still be recognised as a document.
    importtest::WriteFile(t.Src("Story.DOCX"), importtest::Bytes{'d', 'o', 'c'});
    XELLibraryFile* record = t.Import(t.Src("Story.DOCX"));
    ASSERT_NE(record, nullptr) << preferred;
    EXPECT_EQ(U(record->title), "Converted");
    EXPECT_NE(BookText(*record).find("Converted from Story.DOCX."), std::string::npos);
    EXPECT_FALSE(t.pipeline.Log.ErrorsLogged);
    EXPECT_EQ(t.TempEntries(), 0u) << "the temporary RTF is gone";
    EXPECT_FALSE(t.converters->office.Active()) << "the run shut the converters down";
  }
}

TEST(RtfFrontEnd, ADocumentNoConverterTakesIsLogged) {
  RtfImport t;
  importtest::WriteFile(t.Src("fail.odt"), importtest::Bytes{'o', 'd', 't'});
  EXPECT_EQ(t.Import(t.Src("fail.odt")), nullptr);
  EXPECT_TRUE(t.pipeline.Log.ErrorsLogged);
  EXPECT_TRUE(t.Logged("ERROR: Document conversion error (is LibreOffice installed?) - " + t.Src("fail.odt")));
  EXPECT_EQ(t.TempEntries(), 0u);
  // The converted RTF goes also when reading it fails.
  RtfImport broken(t.src + "/no-such-office");
  importtest::WriteFile(t.Src("a.doc"), importtest::Bytes(1100, 0));
  EXPECT_EQ(broken.Import(t.Src("a.doc")), nullptr);
  EXPECT_TRUE(broken.Logged("ERROR: Document conversion error"));
}

TEST(RtfFrontEnd, RealOfficeDocumentsConvertThroughLibreOffice) {
  if (automation::FindProgram("soffice").empty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // A binary .doc goes to the conversion by its first bytes.
  for (const char* fixture : {"story.docx", "story.odt", "story.doc"}) {
    // A non-empty name bypasses the fake script, so the installed program does the conversion.
    RtfImport t("soffice");
    XELLibraryFile* record = t.ImportCopy(fixture, fixture);
    ASSERT_NE(record, nullptr) << fixture;
    EXPECT_FALSE(t.pipeline.Log.ErrorsLogged) << fixture;
    EXPECT_EQ(U(record->language), "English") << fixture;
    EXPECT_NE(BookText(*record).find("hundred and twelve steps"), std::string::npos) << fixture;
    EXPECT_EQ(t.TempEntries(), 0u) << fixture;
  }
}

}  // namespace
