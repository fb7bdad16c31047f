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

// A file named for later is read at the first need of its language: its
// activation, or a text asked for in it. Until then no component holds its
// texts; the file is read once, and a file loaded at once for the same
// language afterwards still comes after it.
TEST(Localize, LanguageFilesNamedForLaterAreReadAtFirstNeed) {
  const std::string base = testing::TempDir() + "/lang_later." + std::to_string(getpid());
  const auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  write(base + ".fr", "TQV_Later.A=Bonjour\n");
  write(base + ".fr2", "TQV_Later.B=Second\n");
  write(base + ".es", "TQV_Later.A=Hola\n");
  vcl::TsiLang early("TQV_Later");
  early.SetText("A", 1, u"Hello");
  auto& d = vcl::TsiLangDispatcher::Instance();
  d.LoadLanguageFileLater(base + ".fr", 4);
  d.LoadLanguageFileLater(base + ".es", 5);
  // The file is only named: removing it now would lose its texts, so a
  // changed file shows that nothing was read yet.
  write(base + ".fr", "TQV_Later.A=Salut\nTQV_Later.B=Premier\n");
  ASSERT_TRUE(d.SetActiveLanguage(4));
  EXPECT_EQ(early.GetText("A"), u"Salut");
  vcl::TsiLang late("TQV_Later");  // made after the read: takes the texts too
  EXPECT_EQ(late.GetTextIn("A", 4), u"Salut");
  // Asked for in a language not active: read then.
  EXPECT_EQ(early.GetTextIn("A", 5), u"Hola");
  // A direct load after the named one overrides it, and the named one is
  // not read again over it.
  d.LoadLanguageFileLater(base + ".fr", 3);
  EXPECT_EQ(d.LoadLanguageFile(base + ".fr2", 3), 1);
  EXPECT_EQ(early.GetTextIn("B", 3), u"Second");
  d.SetActiveLanguage(3);
  EXPECT_EQ(early.GetText("B"), u"Second");
  d.SetActiveLanguage(1);
  for (const char* ext : {".fr", ".fr2", ".es"}) std::remove((base + ext).c_str());
}

TEST(Localize, ErrorMessagesGoThroughTheHandler) {
  std::u16string shown;
  vcl::SetErrorMessageHandler([&](const std::u16string& t) { shown = t; });
  vcl::ShowErrorMessage(u"boom");
  EXPECT_EQ(shown, u"boom");
  vcl::SetErrorMessageHandler(nullptr);
  vcl::ShowErrorMessage(u"nobody listens");  // no handler: nothing happens
}
