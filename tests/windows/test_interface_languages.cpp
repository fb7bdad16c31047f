// The interface language files: every text a built window shows by key has
// a German, French and Spanish text in data/interface, so that switching the
// language leaves no English behind.
#include <gtest/gtest.h>

#include <QString>
#include <cstdlib>
#include <fstream>
#include <set>

#include "TQV_Bookmarks.h"
#include "TQV_GoTo.h"
#include "TQV_Jump.h"
#include "TQV_Main.h"
#include "export/windows/TQV_Video.h"
#include "export/windows/TQV_Video_Codec.h"
#include "import/windows/TQV_Import.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/vcl/vcl_localize.h"
#include "windows_test_app.h"

namespace {

std::string LanguageFile(int language) {
  return std::string(XEL_TEST_DATA) + "/../data/interface/" + vcl::TsiLangDispatcher::LanguageName(language) + ".txt";
}

}  // namespace

TEST(InterfaceLanguages, EveryKeyOfTheBuiltWindowsHasGermanFrenchAndSpanishTexts) {
  WindowsTestApp();
  vcl::TsiLangDispatcher& d = vcl::TsiLangDispatcher::Instance();
  for (int language : {3, 4, 5}) ASSERT_GT(d.LoadLanguageFile(LanguageFile(language), language), 0) << language;
  TQV_Main main;
  main.BookmarksWindow();
  main.PercentDialog();
  main.JumpDialog();
  auto* library = new TQV_Library(&main);
  TQV_Import::Instance();
  TQV_Video::Instance();
  TQV_Video_Codec::Instance();
  const std::set<std::string> windows = {"TQV_Main",   "TQV_Profile",   "TQV_ShortCuts", "TQV_Library",
                                         "TQV_Import", "TQV_Bookmarks", "TQV_Percent",   "TQV_JumpPos",
                                         "TQV_Video",  "TQV_Video_Codec"};
  std::set<std::string> seen;
  std::string missing, english;
  int keys = 0;
  for (const vcl::TsiLang* c : d.Components()) {
    if (windows.count(c->Window()) == 0) continue;
    seen.insert(c->Window());
    for (const std::string& key : c->Keys(1)) {
      ++keys;
      bool lacking = false;
      for (int language : {3, 4, 5})
        if (c->GetTextIn(key, language).empty()) {
          missing += std::string(vcl::TsiLangDispatcher::LanguageName(language)) + " " + c->Window() + "." + key + "\n";
          lacking = true;
        }
      if (lacking)
        english += c->Window() + "." + key + "=" +
                   QString::fromStdU16String(c->GetTextIn(key, 1))
                       .replace(QStringLiteral("\n"), QStringLiteral("\\n"))
                       .toStdString() +
                   "\n";
    }
  }
  if (const char* dump = std::getenv("XEL_DUMP_MISSING_TEXTS")) std::ofstream(dump) << english;
  EXPECT_EQ(seen, windows) << "each window has its component";
  EXPECT_GT(keys, 200);
  EXPECT_TRUE(missing.empty()) << missing.substr(0, 4000);
  delete QV_Video_Codec;
  delete QV_Video;
  delete library;
}
