// The main window's book and scroll skins, loaded by the display settings
// from the real skin zips of the fixtures.
#include <gtest/gtest.h>

#include <filesystem>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

std::string Fixture(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/skins/" + name;
}

struct MainSkins : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    WindowsTestApp();
    std::filesystem::create_directories(dir.File("Skins"));
    std::filesystem::create_directories(dir.File("SkinsScr"));
  }
  void Put(const std::string& fixture, const std::string& target) {
    std::filesystem::copy_file(Fixture(fixture), dir.File(target));
  }
  void Folders(TQV_Main& main) {
    main.BookSkinFolder = dir.Wide("Skins/");
    main.ScrollSkinFolder = dir.Wide("SkinsScr/");
    main.TempFolder = dir.Wide("");
  }
};

TEST_F(MainSkins, ABookSkinIsLoadedOncePerNameAndABrokenOneShowsItsErrorPicture) {
  TQV_Main main;
  Folders(main);
  Put("book.zip", "Skins/Paper.zip");
  Put("scroll.zip", "Skins/Strip.zip");
  Put("scroll.zip", "SkinsScr/Strip.zip");
  main.Options.SetBookMode(1);

  main.Options.SetBookSkin(XELWideString(u"Paper"));
  EXPECT_EQ(main.BookSkinState, kSkinLoaded);
  EXPECT_EQ(main.BookSkinPicture.Width(), 128);
  ASSERT_NE(main.Engine.Skin.first, nullptr);
  EXPECT_EQ(main.Engine.Skin.TextWidth, 350);

  // The same name in other case is the loaded skin: nothing is read again,
  // as the archive's absence shows.
  std::filesystem::remove(dir.File("Skins/Paper.zip"));
  main.Options.SetBookSkin(XELWideString(u"PAPER"));
  EXPECT_EQ(main.BookSkinState, kSkinLoaded);
  EXPECT_EQ(main.BookSkinPicture.Width(), 128);

  // A scroll skin in the book skins' folder: the error picture.
  main.Options.SetBookSkin(XELWideString(u"Strip"));
  EXPECT_EQ(main.BookSkinState, kSkinError);
  EXPECT_GT(main.BookSkinPicture.Width(), 0);
  EXPECT_EQ(main.BookSkinPicture.PixelFormat(), vcl::pf24bit);
  // The columns of the skin before are gone: the default single-column
  // page stands in.
  ASSERT_NE(main.Engine.Skin.first, nullptr);
  EXPECT_EQ(main.Engine.Skin.first->next, nullptr);
  EXPECT_NE(main.Engine.Skin.TextWidth, 350);

  // The same file among the scroll skins loads, and with its fonts asked for
  // it sets the scroll view's fonts. (The scroll skin relays out the scroll
  // view with the proportional font.)
  main.Options.SetBookMode(0);
  main.Options.SetScrollFontWidth(1);
  main.ApplyScrollSkinFonts = true;
  main.Options.SetScrollSkin(XELWideString(u"Strip"));
  EXPECT_EQ(main.ScrollSkinState, kSkinLoaded);
  EXPECT_FALSE(main.ApplyScrollSkinFonts);
  EXPECT_EQ(main.Options.GetPropFontName(), "Liberation Sans");
  EXPECT_EQ(main.Options.GetFixFontName(), "Liberation Mono");
  EXPECT_EQ(main.Options.GetScrollFontWidth(), 0);
  EXPECT_EQ(main.Options.UpdateLock, 0);
  EXPECT_FALSE(main.SettingsApplying);
}

TEST_F(MainSkins, AnArchiveWithoutADescriptionLeavesNoSkin) {
  TQV_Main main;
  Folders(main);
  Put("scroll.zip", "SkinsScr/Strip.zip");
  Put("nested.zip", "SkinsScr/Nested.zip");
  main.Options.SetScrollFontWidth(1);
  main.Options.SetScrollSkin(XELWideString(u"Strip"));
  ASSERT_EQ(main.ScrollSkinState, kSkinLoaded);

  // No message and no exception out of the settings change.
  EXPECT_NO_THROW(main.Options.SetScrollSkin(XELWideString(u"Nested")));
  EXPECT_EQ(main.ScrollSkinState, kSkinNone);
  EXPECT_EQ(main.ScrollSkinPicture.Width(), 0);

  // A name with no file drops the skin the same way.
  main.Options.SetScrollSkin(XELWideString(u"Strip"));
  ASSERT_EQ(main.ScrollSkinState, kSkinLoaded);
  main.Options.SetScrollSkin(XELWideString(u"Gone"));
  EXPECT_EQ(main.ScrollSkinState, kSkinNone);
  EXPECT_EQ(main.ScrollSkinPicture.Height(), 0);
}

}  // namespace
