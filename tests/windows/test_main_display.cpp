// The main window applying display settings through the settings block's
// full-relayout callback.
#include <gtest/gtest.h>

#include <QApplication>

#include "../formats/zip_builder.h"
#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

vcl::TApplication& App() {
  return WindowsTestApp();
}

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

  // A skin without a description is no skin, without a message; its name
  // is kept so that it is not read again, and the other settings still
  // reach the engine.
  main.Options.SetBookMode(0);
  main.Options.SetScrollFontWidth(1);
  ++main.Options.UpdateLock;
  main.Options.SetQualityPriority(1);
  main.Options.SetScrollAntialiasing(1);
  main.Options.SetScrollSkin(XELWideString(u"Bare"));
  --main.Options.UpdateLock;
  EXPECT_NO_THROW(main.Options.FlushChanges());
  EXPECT_FALSE(main.ScrollSkin.present);
  EXPECT_FALSE(main.SettingsApplying);
  EXPECT_EQ(main.ScrollSkin.loadedName, XELWideString(u"Bare"));
  EXPECT_EQ(main.Engine.Oversampling, 2);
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

TEST(MainDisplay, DirectDrawSurfacesFollowTheScrollTechniqueAndAllowTheirChoices) {
  App();
  TQV_Main main;
  XELOptions& o = main.Options;
  o.Applying = 1;
  o.SetScrollMode(2);  // "Direct X"
  EXPECT_EQ(main.DirectDrawSurfaces, 4);
  EXPECT_EQ(main.Engine.DirectDrawLevel, 1);
  EXPECT_TRUE(main.View.DirectDraw == &main.DirectDraw);
  o.SetScrollMode(3);  // "Direct X - Fast": the surfaces are kept
  EXPECT_EQ(main.Engine.DirectDrawLevel, 2);
  EXPECT_EQ(main.DirectDraw.SurfaceCount(), 4);

  // "3x3" with super scroll 3: levels 1 and 3 need other factors.
  o.SetScrollAntialiasing(3);
  o.SetSuperScroll(3);
  o.SetScrollAntialiasing(2);
  EXPECT_EQ(main.Engine.Oversampling, 3);
  EXPECT_EQ(o.GetSuperScroll(), 0) << "super scroll falls back to \"Disabled\"";
  EXPECT_FALSE(main.AllowedChoices.superScroll[1]);
  EXPECT_TRUE(main.AllowedChoices.superScroll[2]);
  EXPECT_FALSE(main.AllowedChoices.superScroll[3]);
  // A wave mode allows no super scroll and no anti-flicker.
  o.SetReadingMode(2);
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(main.AllowedChoices.superScroll[k]);
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(main.AllowedChoices.antiFlicker[k]);
  o.SetReadingMode(0);

  // A teleprompter picture on a second monitor cannot use the shift.
  o.SetTeleprompterSecondMonitor(2);
  EXPECT_EQ(main.Engine.DirectDrawLevel, 0);
  EXPECT_EQ(main.View.SecondMonitor, 2);
  EXPECT_EQ(main.DirectDraw.SurfaceCount(), 4) << "the surfaces stay made";
  o.SetTeleprompterSecondMonitor(0);
  EXPECT_EQ(main.Engine.DirectDrawLevel, 2);

  // Book view never uses DirectDraw.
  o.SetBookMode(1);
  EXPECT_EQ(main.Engine.DirectDrawLevel, 0);
  EXPECT_EQ(main.DirectDraw.SurfaceCount(), 0);
  EXPECT_EQ(main.DirectDrawSurfaces, 0);
}

TEST(MainDisplay, MouseClickActionChoosesTheMenuAndTheCursorOfTheSurface) {
  App();
  TQV_Main main;
  struct Case {
    std::uint8_t action;
    bool menu;
    Qt::CursorShape cursor;
  } cases[] = {{0, true, Qt::ArrowCursor}, {3, false, Qt::ArrowCursor}, {4, true, Qt::CrossCursor}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    main.Options.SetMouseClickAction(c.action);
    EXPECT_EQ(main.Scroll->PopupMenu != nullptr, c.menu);
    EXPECT_EQ(main.Scroll->cursor().shape(), c.cursor);
  }
}
