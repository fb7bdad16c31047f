#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "vcl_language.h"
#include "vcl_localize.h"

TEST(Localize, TextsByKeyFollowTheActiveLanguageWithEnglishFallback) {
  vcl::TsiLang main("TQV_Main");
  main.SetText("Err00", 1, u"English text");
  main.SetText("Err00", 3, u"Deutscher Text");
  main.SetText("Only", 1, u"only English");
  int changes = 0;
  main.OnLanguageChanged = [&] { ++changes; };
  auto& d = vcl::TsiLangDispatcher::Instance();
  ASSERT_TRUE(d.SetActiveLanguage(3));
  EXPECT_EQ(main.GetText("Err00"), u"Deutscher Text");
  EXPECT_EQ(main.GetText("Only"), u"only English");
  EXPECT_EQ(main.GetText("Missing"), u"");
  EXPECT_FALSE(d.SetActiveLanguage(6));
  EXPECT_EQ(d.ActiveLanguage(), 3);
  d.SetActiveLanguage(1);
  EXPECT_EQ(main.GetText("Err00"), u"English text");
  EXPECT_EQ(changes, 2);
  EXPECT_STREQ(vcl::TsiLangDispatcher::LanguageName(5), "Spanish");
}

TEST(Localize, LanguageFilesReachComponentsMadeBeforeAndAfter) {
  const std::string path = testing::TempDir() + "/lang_ru." + std::to_string(getpid()) + ".txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << "\xEF\xBB\xBF; Russian texts\n"
        << "TQV_Main.Err01=\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0\r\n"
        << "TQV_Library.Title=Two\\nlines\n"
        << "broken line without separator\n"
        << ".NoWindow=x\n";
  }
  vcl::TsiLang main("TQV_Main");
  auto& d = vcl::TsiLangDispatcher::Instance();
  EXPECT_EQ(d.LoadLanguageFile(path, 2), 2);
  EXPECT_EQ(main.GetTextIn("Err01", 2), u"\u041a\u043d\u0438\u0433\u0430");
  vcl::TsiLang library("TQV_Library");  // made after the file was read
  EXPECT_EQ(library.GetTextIn("Title", 2), u"Two\nlines");
  EXPECT_EQ(d.LoadLanguageFile(path + ".missing", 2), -1);
  std::remove(path.c_str());
}

TEST(Localize, ErrorMessagesGoThroughTheHandler) {
  std::u16string shown;
  vcl::SetErrorMessageHandler([&](const std::u16string& t) { shown = t; });
  vcl::ShowErrorMessage(u"boom");
  EXPECT_EQ(shown, u"boom");
  vcl::SetErrorMessageHandler(nullptr);
  vcl::ShowErrorMessage(u"nobody listens");  // no handler: nothing happens
}
