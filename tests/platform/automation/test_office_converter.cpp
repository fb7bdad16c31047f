// The converters against a fake office program (a shell script written per
// test): the argument list it is given, activation once, the private
// profile with macros off, the result conventions, the time-out, and that
// nothing but the conversion's own processes is ever ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "XEL_DocConverter.h"
#include "automation_office.h"
#include "automation_process.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

// Drives the office converters against a shell script that logs its arguments and plays success,
// failure, silence or a hang according to the source's file name. A test makes a FakeOffice, hands
// its program path to an OfficeSuite or XELOpenDocConverter, converts, then reads the log and the
// target file to see what happened. The log grows over the life of one FakeOffice, so call counts
// are cumulative. The result conventions differ: OfficeSuite returns true for success, the XEL
// converters return true for failure.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

// A private folder with the fake office program in it. The program writes
// each call's arguments, one a line, and "--" into calls.log; "--version"
// answers; a conversion copies a fixed RTF to <outdir>/<stem>.<ext>. A
// source named *fail* exits 1 without output, *hang* starts a child and
// waits for it, *silent* exits 0 without output; a missing source exits 1.
struct FakeOffice {
  win::TempFolder folder{"xel-automation"};
  std::string program;
  std::string log;

  FakeOffice() {
    // The space in the name makes sure the program path itself is also handled as one piece.
    program = folder.Path() + "/fake office";
    log = folder.Path() + "/calls.log";
    std::ofstream script(program);
    // Arguments are logged before anything else, so failing calls are counted too. Options other
    // than --outdir and --convert-to are skipped, and the last plain argument is the source. The
    // extension is the part before the colon: "rtf:Rich Text Format" gives "rtf", so "one.odt"
    // becomes "one.rtf" in the output folder.
    script << "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
           << log
           << "'\n"
              "echo -- >> '"
           << log
           << "'\n"
              "[ \"$1\" = --version ] && { echo 'FakeOffice 1.0'; exit 0; }\n"
              "outdir=; src=; convert=\n"
              "while [ $# -gt 0 ]; do case \"$1\" in\n"
              "  --outdir) outdir=$2; shift;; --convert-to) convert=$2; shift;;\n"
              "  -*) ;; *) src=$1;; esac; shift; done\n"
              "[ -f \"$src\" ] || exit 1\n"
              "name=$(basename \"$src\"); stem=${name%.*}; ext=${convert%%:*}\n"
              "case \"$name\" in\n"
              "  *fail*) exit 1;;\n"
              "  *silent*) exit 0;;\n"
              "  *hang*) sleep 30 & echo $! > \"$(dirname \"$src\")/child.pid\"; wait; exit 0;;\n"
              "esac\n"
              "printf '{\\\\rtf1 converted %s\\\\par}' \"$name\" > \"$outdir/$stem.$ext\"\n";
    // The script must be completely written and closed before it is started; a program file still
    // open for writing may be refused.
    script.close();
    chmod(program.c_str(), 0700);
  }
  std::string Source(const std::string& name) {
    const std::string path = folder.Path() + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is returned. The file has to exist because the script exits 1 for a missing
    // source.
    std::ofstream(path) << "document";
    return path;
  }
  // Each call's argument list.
  std::vector<std::vector<std::string>> Calls() const {
    // Starts with one open list, and each "--" closes it by opening another. A log of "--version"
    // and "--" therefore gives one call and one empty list, which is removed at the end. An absent
    // log reads as empty text and gives no calls.
    std::vector<std::vector<std::string>> calls(1);
    std::istringstream in(ReadAll(log));
    for (std::string line; std::getline(in, line);) {
      if (line == "--")
        calls.emplace_back();
      else
        calls.back().push_back(line);
    }
    calls.pop_back();
    return calls;
  }
  std::size_t VersionCalls() const {
    std::size_t n = 0;
    // The comparison adds 1 or 0. A conversion has more than one argument, so only activation
    // calls count.
    for (const auto& call : Calls()) n += call.size() == 1 && call[0] == "--version";
    return n;
  }
};

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

TEST(OfficeConverter, ConvertsThroughAnArgumentListWithAPrivateProfile) {
  FakeOffice fake;
  automation::OfficeSuite suite(fake.program, 20000);
  ASSERT_TRUE(suite.Start());
  const std::string profile = suite.Folder() + "/profile";
  // Read before any conversion, so the settings must be in the profile as soon as Start returns.
  const std::string settings = ReadAll(profile + "/user/registrymodifications.xcu");
  // The search text runs on to the "<" after the value, so a longer number beginning with 3 would
  // not match.
  EXPECT_NE(settings.find("\"MacroSecurityLevel\" oor:op=\"fuse\"><value>3<"), std::string::npos);
  EXPECT_NE(settings.find("\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true<"), std::string::npos);

  // A name a shell would act on reaches the program as one argument.
  const std::string source = fake.Source("My Story; rm -rf $HOME #1.docx");
  const std::string target = fake.folder.Path() + "/out.rtf";
  ASSERT_TRUE(suite.Convert(source, "Rich Text Format", target));
  EXPECT_EQ(ReadAll(target), "{\\rtf1 converted My Story; rm -rf $HOME #1.docx\\par}");
  const auto calls = fake.Calls();
  // The first call is the version query made by Start, the second is the conversion.
  ASSERT_EQ(calls.size(), 2u);
  const std::vector<std::string>& args = calls[1];
  // Stops the test here if the list is too short, before the fixed positions below are read.
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ(args.back(), source);
  EXPECT_EQ(args[0], "-env:UserInstallation=" + automation::FileUrl(profile));
  const auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  EXPECT_TRUE(has("--headless"));
  EXPECT_TRUE(has("--norestore"));
  EXPECT_TRUE(has("rtf:Rich Text Format"));
  // The output folder was private to the conversion and is gone.
  const auto outdir = std::find(args.begin(), args.end(), "--outdir");
  // Must stop the test when the option is absent, since the next lines read the argument after it.
  ASSERT_NE(outdir, args.end());
  // A reverse search limited to position 0 is a prefix test: the folder must lie inside the
  // suite's own.
  EXPECT_EQ((outdir + 1)->rfind(suite.Folder() + "/out-", 0), 0u);
  EXPECT_FALSE(Exists(*(outdir + 1)));

  // Kept as a separate string, because the path is still needed after Stop.
  const std::string folder = suite.Folder();
  suite.Stop();
  EXPECT_FALSE(Exists(folder)) << "the profile goes with the connection";
}

TEST(OfficeConverter, ActivatesOnceAndKeepsTheResultConvention) {
  FakeOffice fake;
  XELOpenDocConverter converter(fake.program, 20000);
  const std::string target = fake.folder.Path() + "/a.rtf";
  // Constructing the converter starts nothing; the first conversion activates it.
  EXPECT_FALSE(converter.Active());
  EXPECT_FALSE(converter.Convert(W("Rich Text Format"), W(fake.Source("one.odt")), W(target))) << "false: written";
  EXPECT_TRUE(Exists(target));
  const std::string second = fake.folder.Path() + "/b.rtf";
  EXPECT_FALSE(converter.Convert(W("Rich Text Format"), W(fake.Source("two.docx")), W(second)));
  EXPECT_EQ(fake.VersionCalls(), 1u) << "two conversions, one activation";
  EXPECT_TRUE(converter.Active());

  // Failures: true, and no target from this converter.
  for (const char* name : {"fail.docx", "silent.docx"}) {
    // The two sources fail differently: "fail" exits 1, "silent" exits 0 but writes nothing. A
    // zero exit code alone must not count as a conversion.
    const std::string t = fake.folder.Path() + "/" + name + ".rtf";
    EXPECT_TRUE(converter.Convert(W("Rich Text Format"), W(fake.Source(name)), W(t))) << name;
    EXPECT_FALSE(Exists(t)) << name;
  }
  EXPECT_TRUE(converter.Convert(W("Rich Text Format"), W(fake.folder.Path() + "/missing.doc"), W(target + "2")));
  EXPECT_TRUE(converter.Active()) << "a failed conversion keeps the connection";

  converter.Terminate();
  // The second call finds no connection and must be harmless.
  converter.Terminate();
  EXPECT_FALSE(converter.Active());
  EXPECT_FALSE(converter.Convert(W("Rich Text Format"), W(fake.Source("three.odt")), W(target + "3")));
  // One query from the first conversion and one from the conversion after Terminate.
  EXPECT_EQ(fake.VersionCalls(), 2u) << "after Terminate the next conversion connects again";
}

TEST(OfficeConverter, WithoutTheProgramEveryConversionFails) {
  win::TempFolder folder("xel-automation");
  XELOpenDocConverter converter(folder.Path() + "/no-such-office", 20000);
  EXPECT_TRUE(converter.Convert(W("Rich Text Format"), W(folder.Path() + "/a.doc"), W(folder.Path() + "/a.rtf")));
  EXPECT_FALSE(converter.Active()) << "the next conversion tries again from the start";
  // Terminate must also be accepted when no connection was ever made.
  converter.Terminate();
}

TEST(OfficeConverter, ATimeOutEndsTheConversionsOwnProcessesOnly) {
  FakeOffice fake;
  // Stands for an office instance the user runs.
  const pid_t users = fork();
  ASSERT_GE(users, 0);
  if (users == 0) {
    // The argument list needs a null pointer of the right type at its end, as a variadic call does
    // not convert a plain null.
    execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    // Reached only if sleep could not be started. It leaves at once, so the forked copy does not
    // carry on as a second test run.
    _exit(127);
  }
  // A short limit against the script's 30-second sleep, so the time-out is what ends the
  // conversion.
  XELOpenDocConverter converter(fake.program, 1000);
  const std::string target = fake.folder.Path() + "/hang.rtf";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(converter.Convert(W("Rich Text Format"), W(fake.Source("hang.docx")), W(target)));
  // Less than the 30 seconds of the sleep, which shows that the converter did not simply wait for
  // the script to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(Exists(target));
  // The script records its child's process id beside the source before it waits. Converting empty
  // text throws, so the id must have been written within the time limit.
  const pid_t child = static_cast<pid_t>(std::stol(ReadAll(fake.folder.Path() + "/child.pid")));
  // The conversion's child is gone (reaped by init, so poll briefly).
  bool gone = false;
  // At most 200 waits of 10 ms, about two seconds.
  for (int i = 0; i < 200 && !gone; ++i) {
    // Signal 0 delivers nothing and only asks whether the process exists. An ended process that is
    // not yet reaped still exists, hence the repeated tries.
    gone = kill(child, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the helper the program started was ended with it";
  converter.Terminate();
  EXPECT_EQ(kill(users, 0), 0) << "the user's instance is never ended";
  // The test owns this process and has to end and reap it; otherwise it would sleep on for up to a
  // minute.
  kill(users, SIGKILL);
  waitpid(users, nullptr, 0);
}

TEST(OfficeConverter, FileUrlsEscapeWhatAPathMayHold) {
  // Escaping works on UTF-8 bytes, so the two-byte letter becomes %C3%A9. The percent sign is
  // escaped as well, or the path's own "%" would read as the start of an escape; slashes stay.
  EXPECT_EQ(automation::FileUrl("/home/a b/100%#x/\xc3\xa9t\xc3\xa9.doc"),
            "file:///home/a%20b/100%25%23x/%C3%A9t%C3%A9.doc");
  EXPECT_EQ(win::Utf16ToUtf8(XELOpenDocConverter::MakeFileUrl(W("/tmp/My Books/a.doc")).View()),
            "file:///tmp/My%20Books/a.doc");
}

TEST(WordConverter, ReportsItselfUnavailable) {
  win::TempFolder folder("xel-automation");
  const std::string source = folder.Path() + "/a.doc";
  std::ofstream(source) << "document";
  XELDocConverter word;
  EXPECT_FALSE(XELDocConverter::Available());
  // True means failure here too. The source exists, so a missing file is not the reason.
  EXPECT_TRUE(word.ConvertToRtf(W(source), W(folder.Path() + "/a.rtf")));
  EXPECT_TRUE(word.ConvertToDoc(W(source), W(folder.Path() + "/b.doc")));
  EXPECT_FALSE(Exists(folder.Path() + "/a.rtf"));
  EXPECT_FALSE(word.Active());
  word.Quit();
  word.Quit();
}

TEST(Process, RunsWithoutAShellAndReportsHowItEnded) {
  EXPECT_TRUE(automation::RunProcess({"true"}, 10000).Succeeded());
  // A program that ran and exited 1 still counts as started, unlike one that could not be found.
  const automation::ProcessResult failed = automation::RunProcess({"false"}, 10000);
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(automation::RunProcess({"no-such-program-xel"}, 10000).started);
  // 200 ms against a ten-second sleep: the time-out is reported on its own and rules out success.
  const automation::ProcessResult slow = automation::RunProcess({"sleep", "10"}, 200);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_FALSE(slow.Succeeded());
}

}  // namespace
