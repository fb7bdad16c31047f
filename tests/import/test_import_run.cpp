// The run over the job queue and the archive walk: counters, jobs added
// while running, cancel, failures, nested archives and the caps.
#include <gtest/gtest.h>

#include <stdexcept>

#include "XEL_LibraryFile.h"
#include "import_test_util.h"

using namespace importtest;

namespace {

using FE = XELImportFrontEnd;

struct Counter {
  std::int32_t begun, total;
  double ratio;
};

// Text files go to a front end that records their source names.
void RecordTexts(Fixture& f, std::vector<std::u16string>& seen) {
  f.pipeline.FrontEnds[static_cast<std::size_t>(FE::Text)] = [&seen](XELImportPipeline&, const XELImportSource& s) {
    seen.emplace_back(s.sourceName.View());
  };
}

void RecordCounters(Fixture& f, std::vector<Counter>& counters) {
  f.pipeline.Hooks.counter = [&counters](std::int32_t b, std::int32_t t, double r) { counters.push_back({b, t, r}); };
}

std::string ZipOfBook(const std::string& bookPath) {
  const Bytes b = ReadFile(bookPath);
  return std::string(b.begin(), b.end());
}

}  // namespace

TEST(ImportRun, CountersRiseWithJobsAddedWhileRunning) {
  Fixture f;
  std::vector<std::u16string> seen;
  RecordTexts(f, seen);
  std::vector<Counter> counters;
  RecordCounters(f, counters);
  for (const char* n : {"1.txt", "2.txt", "3.txt"}) {
    WriteFile(f.Src(n), Bytes{'x'});
    f.pipeline.Queue.AppendFile(W(f.Src(n)));
  }
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  ASSERT_EQ(counters.size(), 4u);
  EXPECT_EQ(counters[0].begun, 0);  // "0/3" before the first job
  EXPECT_EQ(counters[0].total, 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(counters[i].begun, i);
    EXPECT_EQ(counters[i].total, 3);
    EXPECT_DOUBLE_EQ(counters[i].ratio, (i - 1) / 3.0);  // never full after the last job
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(f.pipeline.Queue.Empty());

  // A job handed over while the run is under way (its message processed by
  // the loop) is worked by the same run and raises the total.
  counters.clear();
  seen.clear();
  WriteFile(f.Src("late.txt"), Bytes{'x'});
  bool handedOver = false;
  f.pipeline.Hooks.processMessages = [&] {
    if (!handedOver && !seen.empty()) {
      handedOver = true;
      f.pipeline.Queue.AppendFile(W(f.Src("late.txt")));
    }
  };
  f.pipeline.Queue.AppendFile(W(f.Src("1.txt")));
  f.pipeline.Queue.AppendFile(W(f.Src("2.txt")));
  f.pipeline.Run();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], win::Utf8ToUtf16(f.Src("late.txt")));
  EXPECT_EQ(counters.back().begun, 3);
  EXPECT_EQ(counters.back().total, 3);
}

TEST(ImportRun, CancelDropsPendingJobs) {
  Fixture f;
  std::vector<std::u16string> seen;
  RecordTexts(f, seen);
  bool cancel = false;
  f.pipeline.Hooks.cancelRequested = [&] { return cancel; };
  int shutDowns = 0;
  f.pipeline.Hooks.shutDownConverters = [&] { ++shutDowns; };
  for (const char* n : {"1.txt", "2.txt", "3.txt"}) {
    WriteFile(f.Src(n), Bytes{'x'});
    f.pipeline.Queue.AppendFile(W(f.Src(n)));
  }
  // Cancel pressed during the first job takes effect before the second.
  f.pipeline.FrontEnds[static_cast<std::size_t>(FE::Text)] = [&](XELImportPipeline&, const XELImportSource& s) {
    seen.emplace_back(s.sourceName.View());
    cancel = true;
  };
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Cancelled);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(f.pipeline.Queue.Empty());
  EXPECT_EQ(shutDowns, 1);
}

TEST(ImportRun, FailuresMissingFilesAndDroppedJobs) {
  Fixture f;
  std::vector<std::u16string> seen;
  RecordTexts(f, seen);
  // A file gone by its turn is dropped without a line.
  f.pipeline.Queue.AppendFile(W(f.Src("gone.txt")));
  WriteFile(f.Src("a.txt"), Bytes{'x'});
  f.pipeline.Queue.AppendFile(W(f.Src("a.txt")));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(f.lines.empty());

  // A job that drops every pending job ends the run after itself.
  f.pipeline.FrontEnds[static_cast<std::size_t>(FE::Text)] = [&](XELImportPipeline& p, const XELImportSource& s) {
    seen.emplace_back(s.sourceName.View());
    p.DropPendingJobs();
  };
  seen.clear();
  f.pipeline.Queue.AppendFile(W(f.Src("a.txt")));
  f.pipeline.Queue.AppendFile(W(f.Src("a.txt")));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(f.pipeline.Queue.Empty());

  // Something that escapes the dispatch's guard ends the run.
  f.pipeline.Hooks.fileName = [](const XELWideString&) { throw std::runtime_error("x"); };
  f.pipeline.Queue.AppendFile(W(f.Src("a.txt")));
  f.pipeline.Queue.AppendFile(W(f.Src("a.txt")));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Failed);
  EXPECT_TRUE(f.pipeline.Queue.Empty());
}

TEST(ImportRun, NoLanguageModuleIsWarnedFirst) {
  Fixture f;
  f.pipeline.Hooks.prepareLanguages = [] { return false; };
  f.pipeline.Run();
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], u"WARNING: There is not languages installed");
  EXPECT_TRUE(f.pipeline.Log.ErrorsLogged);
}

TEST(ImportRun, QueuedDataGoesToItsFrontEnd) {
  Fixture f;
  std::u16string text;
  f.pipeline.FrontEnds[static_cast<std::size_t>(FE::QueuedText)] = [&](XELImportPipeline&, const XELImportSource& s) {
    ASSERT_NE(s.job, nullptr);
    text = std::u16string(s.job->Text.View());
  };
  XELImportFileQueueItem* job = f.pipeline.Queue.Append();
  job->Path = XELWideString(u"2026.12.14 10-00");
  job->Text = XELWideString(u"clipboard words");
  job->Kind = kImportJobText;
  // The RTF front end is not there: the job is not lost in silence.
  XELImportFileQueueItem* rtf = f.pipeline.Queue.Append();
  rtf->Path = XELWideString(u"2026.12.14 10-01");
  rtf->Kind = kImportJobRtf;
  f.pipeline.Run();
  EXPECT_EQ(text, u"clipboard words");
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], u"ERROR: This file type cannot be imported - 2026.12.14 10-01");
}

TEST(ImportRun, ZipMembersAreImportedAndTheirFilesGo) {
  Fixture f;
  std::vector<std::u16string> seen;
  RecordTexts(f, seen);
  MakeQlb(f.Src("inner.qlb"));
  WriteFile(f.Src("books.zip"), [&] {
    const std::string z =
        Zip({{"dir/Story.qlb", ZipOfBook(f.Src("inner.qlb"))}, {"notes/readme.txt", "hello"}, {"empty-folder/", ""}});
    return Bytes(z.begin(), z.end());
  }());
  f.pipeline.Queue.AppendFile(W(f.Src("books.zip")));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  // Members are known by the archive's name and their file name only.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], win::Utf8ToUtf16(f.Src("books.zip")) + u" | readme.txt");
  EXPECT_EQ(f.library.bookCount, 1);
  EXPECT_TRUE(Exists(f.Book("Story.qlb")));
  ASSERT_NE(f.pipeline.LastImportedBook, nullptr);
  EXPECT_EQ(U(f.pipeline.LastImportedBook->path), f.Book("Story.qlb"));
  // Nothing is left in the temporary folder.
  EXPECT_EQ(f.TempEntries(), 0u);
  EXPECT_TRUE(f.lines.empty());
}

TEST(ImportRun, NamedMemberOnlyWhateverItsCase) {
  Fixture f;
  std::vector<std::u16string> seen;
  RecordTexts(f, seen);
  const std::string z = Zip({{"a.txt", "1"}, {"B.TXT", "2"}, {"c.txt", "3"}});
  WriteFile(f.Src("lib.zip"), Bytes(z.begin(), z.end()));
  f.pipeline.Queue.AppendFile(W(f.Src("lib.zip")), XELWideString(u"b.txt"));
  f.pipeline.Run();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], win::Utf8ToUtf16(f.Src("lib.zip")) + u" | B.TXT");
}

TEST(ImportRun, ZipInsideZipIsALaterJobAndIsDeleted) {
  Fixture f;
  std::vector<std::u16string> seen;
  RecordTexts(f, seen);
  std::vector<Counter> counters;
  RecordCounters(f, counters);
  MakeQlb(f.Src("inner.qlb"));
  const std::string inner = Zip({{"Inner.qlb", ZipOfBook(f.Src("inner.qlb"))}, {"t.txt", "x"}});
  const std::string outer = Zip({{"first.txt", "y"}, {"nested/in.zip", inner}});
  WriteFile(f.Src("outer.zip"), Bytes(outer.begin(), outer.end()));
  WriteFile(f.Src("after.txt"), Bytes{'z'});
  f.pipeline.Queue.AppendFile(W(f.Src("outer.zip")));
  f.pipeline.Queue.AppendFile(W(f.Src("after.txt")));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  const std::u16string outerName = win::Utf8ToUtf16(f.Src("outer.zip"));
  // The inner archive runs right after the outer one, before later jobs.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], outerName + u" | first.txt");
  EXPECT_EQ(seen[1], outerName + u" | in.zip | t.txt");
  EXPECT_EQ(seen[2], win::Utf8ToUtf16(f.Src("after.txt")));
  EXPECT_EQ(f.library.bookCount, 1);
  EXPECT_TRUE(Exists(f.Book("Inner.qlb")));
  // Two jobs were inserted: the inner walk and the delete job.
  EXPECT_EQ(counters.back().total, 4);
  EXPECT_EQ(f.TempEntries(), 0u);
}

TEST(ImportRun, SelfContainingArchiveEnds) {
  Fixture f;
  // An archive whose member is the archive again, at every level.
  std::string z = Zip({{"x.txt", "1"}});
  for (int i = 0; i < 12; ++i) z = Zip({{"loop.zip", z}});
  WriteFile(f.Src("loop.zip"), Bytes(z.begin(), z.end()));
  f.pipeline.Queue.AppendFile(W(f.Src("loop.zip")));
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0].substr(0, 35), u"ERROR: Archive nested too deeply - ");
  EXPECT_EQ(XELImportNestingDepth(XELWideString(f.lines[0])), XELImportPipeline::kMaxNesting);
  EXPECT_EQ(f.TempEntries(), 0u);
}

TEST(ImportRun, HostileMemberNamesStayInThePrivateFolder) {
  Fixture f;
  std::vector<std::u16string> seen;
  RecordTexts(f, seen);
  const std::string z = Zip({{"../escape.txt", "a"}, {"/etc/abs.txt", "b"}, {"..\\win.txt", "c"}});
  WriteFile(f.Src("evil.zip"), Bytes(z.begin(), z.end()));
  f.pipeline.Queue.AppendFile(W(f.Src("evil.zip")));
  f.pipeline.Run();
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_FALSE(Exists(f.dir.File("escape.txt")));
  EXPECT_FALSE(Exists(f.temp + "/../escape.txt"));
  EXPECT_EQ(f.TempEntries(), 0u);
}

TEST(ImportRun, CancelAfterANestedArchiveLeavesNoFiles) {
  Fixture f;
  bool cancel = false;
  f.pipeline.Hooks.cancelRequested = [&] { return cancel; };
  const std::string inner = Zip({{"t.txt", "x"}});
  const std::string outer = Zip({{"in.zip", inner}});
  WriteFile(f.Src("outer.zip"), Bytes(outer.begin(), outer.end()));
  f.pipeline.Queue.AppendFile(W(f.Src("outer.zip")));
  // The user cancels once the outer archive has been walked: its nested
  // archive and delete job are dropped, and the extracted file goes anyway.
  f.pipeline.Hooks.fileName = [&](const XELWideString& path) {
    if (U(path) != f.Src("outer.zip")) cancel = true;
  };
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Cancelled);
  EXPECT_EQ(f.TempEntries(), 0u);
}
