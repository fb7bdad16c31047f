// Language modules loaded ahead of the first import (a start with a file on
// its command line): the import that takes them must end as one that loads
// its modules itself, with the library's list and the loader's error lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "XEL_FrontEnd.h"
#include "XEL_ImportFrontEnds.h"
#include "XEL_Language.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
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

// One import of the fixture by a pipeline whose library lists the modules
// of `folder` with those in `disabled` turned off; with `warm`, the modules
// were loaded ahead.
Outcome ImportOnce(const std::string& folder, const std::string& fixture, const std::vector<std::string>& disabled,
                   bool warm) {
  Fixture f;
  XELInitLanguageOptions(f.library.options, W(folder));
  XELOpt& list = *f.library.options.Find(kLangListNode);
  for (XELOpt* c = list.FirstChild(); c; c = list.NextChild(c))
    for (const std::string& name : disabled)
      if (U(c->GetText(kLangListFileName, XELWideString())) == name) c->SetBool(kLangListEnabled, false);
  if (warm) XELStartLanguageWarmUp(W(folder));
  XELInstallFrontEnds(f.pipeline, W(folder));
  const std::string path = f.Src("x.txt");
  importtest::WriteFile(path, importtest::ReadFile(kFixtures + fixture));
  f.pipeline.Queue.AppendFile(W(path), {});
  EXPECT_EQ(f.pipeline.Run(), XELImportPipeline::RunResult::Done);
  // The pipeline took the warmed engine: what is left for the folder is new.
  if (warm) {
    EXPECT_EQ(XELTakeFrontEndContext(W(folder))->engine.detector.FirstDict(), nullptr);
  }
  Outcome out;
  if (f.pipeline.LastImportedBook != nullptr) out.language = U(f.pipeline.LastImportedBook->language);
  out.lines = f.lines;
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
  for (const Case& c : cases) {
    const std::string what = c.folder + " " + c.fixture + (c.disabled.empty() ? "" : " without " + c.disabled[0]);
    const Outcome cold = ImportOnce(c.folder, c.fixture, c.disabled, false);
    const Outcome warm = ImportOnce(c.folder, c.fixture, c.disabled, true);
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

}  // namespace
