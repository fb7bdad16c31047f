// The main window applying display settings through the settings block's
// full-relayout callback.
#include <gtest/gtest.h>

#include <QApplication>

#include "../formats/zip_builder.h"
#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

vcl::TApplication& App() { return WindowsTestApp(); }

TEST(MainDisplay, SettingsChangesReachTheViewThroughTheRelayoutCallback) {
  App();
  TQV_Main main;
  TempDir dir;
  main.BookSkinFolder = XELWideString(win::Utf8ToUtf16(dir.File("")));
  main.ScrollSkinFolder = main.BookSkinFolder;
  main.TempFolder = main.BookSkinFolder;
  std::string paper = ziptest::MakeZip({{"CONFIG.INI", "Name=Paper\r\n"}});
  WriteFile(dir.File("Paper.zip"), Bytes(paper.begin(), paper.end()));
  std::string bare = ziptest::MakeZip({{"back.bmp", "pixels"}});
  WriteFile(dir.File("Bare.zip"), Bytes(bare.begin(), bare.end()));

  // The book skin relays out the book view, the scroll skin the scroll view
  // with the proportional font.
  main.Options.SetBookMode(1);
  main.Options.SetBookSkin(XELWideString(u"Paper"));
  EXPECT_TRUE(main.BookSkin.present);
  EXPECT_EQ(main.BookSkin.description.GetValue("Name"), "Paper");
  EXPECT_FALSE(main.SettingsApplying);

  // A skin without a description stops the flush once; its name is kept.
  main.Options.SetBookMode(0);
  main.Options.SetScrollFontWidth(1);
  EXPECT_THROW(main.Options.SetScrollSkin(XELWideString(u"Bare")), XELSkinError);
  EXPECT_FALSE(main.SettingsApplying);
  EXPECT_EQ(main.ScrollSkin.loadedName, XELWideString(u"Bare"));
  main.Options.SetTouchButtonSize(30);
  main.Options.SetTouchPanel(1);
  EXPECT_EQ(main.SideBars.touchPanel, 30);
  main.Options.SetTouchPanel(0);
  EXPECT_EQ(main.SideBars.total, 0) << "switching the touch panel off removes its column";

  // Without DirectDraw surfaces no super scroll is possible.
  main.Options.Applying = 1;
  main.Options.SetScrollAntialiasing(3);
  main.Options.SetSuperScroll(3);
  EXPECT_EQ(main.Options.GetSuperScroll(), 0);
  EXPECT_EQ(main.Engine.Oversampling, 4);
  EXPECT_GT(main.ReferenceHeight, 0);
  EXPECT_GT(main.SpeedMeasureFactor, 0.0);
  EXPECT_LT(main.SpeedMeasureFactor, 1.0) << "an \"A\" covers more than f x f pixels";
}

}  // namespace
