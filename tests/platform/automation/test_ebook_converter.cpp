// The e-book converter against fake converter programs (shell scripts
// written per test): which program the probe finds, the argument list each
// is given (no shell reads it), the output moved to the target only when
// the program succeeded, and the time-out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "automation_ebook.h"
#include "platform/win/win_folders.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fake converter named `name` in the folder: it writes its arguments,
// one a line, into calls.log; pandoc's form takes the output from
// "--output=", calibre's from its second argument. `behaviour` is "ok"
// (writes "EPUB" there), "fail" (exit 1 after writing), "hang" (sleeps).
std::string FakeConverter(const std::string& folder, const std::string& name, const std::string& behaviour) {
  const std::string program = folder + "/" + name;
  std::ofstream script(program);
  script << "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
         << folder
         << "/calls.log'\n"
            "out=\"$2\"\n"
            "for a in \"$@\"; do case \"$a\" in --output=*) out=\"${a#--output=}\";; esac; done\n"
            "case '"
         << behaviour
         << "' in\n"
            "  hang) sleep 30;;\n"
            "  fail) printf EPUB > \"$out\"; exit 1;;\n"
            "  *) printf EPUB > \"$out\";;\n"
            "esac\n";
  script.close();
  chmod(program.c_str(), 0755);
  return program;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(EBookConverter, TheProbeTakesTheFirstInstalledProgramOnce) {
  win::TempFolder dir{"xel-ebook"};
  automation::EBookConverter none({dir.Path() + "/absent", "no-such-converter-here"});
  EXPECT_EQ(none.Probe(), automation::EBookConverter::Kind::None);
  EXPECT_TRUE(none.Program().empty());
  EXPECT_FALSE(none.Convert(dir.Path() + "/book.xhtml", {}, dir.Path() + "/book.epub"));

  const std::string calibre = FakeConverter(dir.Path(), "ebook-convert", "ok");
  automation::EBookConverter c({dir.Path() + "/absent", calibre});
  EXPECT_EQ(c.Probe(), automation::EBookConverter::Kind::Calibre);
  EXPECT_EQ(c.Program(), calibre);
  // Found once: a program installed later is not looked for again.
  const std::string pandoc = FakeConverter(dir.Path(), "pandoc", "ok");
  automation::EBookConverter p({pandoc, calibre});
  EXPECT_EQ(p.Probe(), automation::EBookConverter::Kind::Pandoc);
  std::filesystem::remove(pandoc);
  EXPECT_EQ(p.Probe(), automation::EBookConverter::Kind::Pandoc);
}

TEST(EBookConverter, EveryValueReachesTheProgramAsOneArgument) {
  win::TempFolder dir{"xel-ebook"};
  const std::string html = dir.Path() + "/the book.xhtml";
  std::ofstream(html) << "<html/>";
  automation::EBookMetadata meta;
  meta.title = "-v $(touch " + dir.Path() + "/owned) \"quoted\" & ;";
  meta.authors = {"Anna Smith", "Bob `id`"};
  meta.comment = "A comment\twith a tab";
  struct Case {
    const char* name;
    std::vector<std::string> expected;
  } cases[] = {
      {"pandoc", {"--from=html", "--to=epub3", "--epub-chapter-level=1", "--output=*", html}},
      {"ebook-convert",
       {html, "*", "--title=" + meta.title, "--comments=" + meta.comment, "--chapter=//h:h1", "--level1-toc=//h:h1",
        "--page-breaks-before=//h:h1", "--authors=Anna Smith & Bob `id`"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = FakeConverter(dir.Path(), c.name, "ok");
    automation::EBookConverter converter({program});
    const std::string target = dir.Path() + "/out " + c.name + ".epub";
    ASSERT_TRUE(converter.Convert(html, meta, target));
    EXPECT_EQ(ReadAll(target), "EPUB");
    const std::vector<std::string> got = Lines(ReadAll(dir.Path() + "/calls.log"));
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The output goes to a private folder first, never straight to the target.
      if (c.expected[i].back() == '*')
        EXPECT_EQ(got[i].find(target), std::string::npos) << got[i];
      else
        EXPECT_EQ(got[i], c.expected[i]);
    }
    std::filesystem::remove(program);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/owned")) << "no shell ran the title";
}

TEST(EBookConverter, AFailedOrTimedOutRunLeavesNoTarget) {
  win::TempFolder dir{"xel-ebook"};
  const std::string html = dir.Path() + "/book.xhtml";
  std::ofstream(html) << "<html/>";
  for (const char* behaviour : {"fail", "hang"}) {
    SCOPED_TRACE(behaviour);
    const std::string program = FakeConverter(dir.Path(), std::string("pandoc-") + behaviour, behaviour);
    automation::EBookConverter converter({program}, 300);
    const std::string target = dir.Path() + "/" + behaviour + ".epub";
    EXPECT_FALSE(converter.Convert(html, {}, target));
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  // A relative page path is refused before anything runs.
  automation::EBookConverter converter({FakeConverter(dir.Path(), "pandoc", "ok")});
  EXPECT_FALSE(converter.Convert("book.xhtml", {}, dir.Path() + "/rel.epub"));
}
