// Options of the panel checked by what they change in the reader: the disk
// cache of the library's books, the colour of a selection in the scroll view,
// the page of book mode without a skin, and controls that stay clear of each
// other on every page in every interface language.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TXELScroll.h"
#include "XEL_Library.h"
#include "XEL_Skin.h"
#include "windows_test_app.h"

namespace {

void Show(TQV_Main& main) {
  main.resize(1000, 700);
  main.show();
  vcl::ProcessMessages();
  main.SetDefaultOptions(true);
  vcl::ProcessMessages();
  if (!main.ToolButton3->isChecked()) QTest::mouseClick(main.ToolButton3, Qt::LeftButton);
  vcl::ProcessMessages();
}

void SelectPage(TQV_Main& main, QWidget* page) {
  TQV_OptionsPanel& P = *main.PanelOptions;
  for (std::size_t i = 0; i < P.OptionPages.size(); ++i)
    if (P.OptionPages[i] == page) {
      std::vector<vcl::TTreeNode*> stack{&P.TreeView->Items()};
      while (!stack.empty()) {
        vcl::TTreeNode* n = stack.back();
        stack.pop_back();
        if (n->Data == reinterpret_cast<void*>(static_cast<std::intptr_t>(256 + i))) {
          P.TreeView->SetSelected(n);
          vcl::ProcessMessages();
          return;
        }
        for (int k = 0; k < n->Count(); ++k) stack.push_back(n->Item(k));
      }
    }
}

}  // namespace

// Each step of "Cache - Disk", chosen with the keys as a user does, becomes
// the library's cache limit for the books it opens.
TEST(MainOptionEffects, DiskCacheBoxSetsTheLibrarysCache) {
  WindowsTestApp();
  TQV_Main main;
  XELLibrary library;
  main.Library = &library;
  Show(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  SelectPage(main, P.QV_TabSheetSetup);
  ASSERT_TRUE(P.ComboBoxDiskCache->isVisible());
  P.ComboBoxDiskCache->setFocus();
  QTest::keyClick(P.ComboBoxDiskCache, Qt::Key_Home);
  EXPECT_EQ(main.Options.GetDiskCache(), 0);
  EXPECT_EQ(library.diskCacheBytes, 1 << 20);
  for (int step = 1; step <= 8; ++step) {
    QTest::keyClick(P.ComboBoxDiskCache, Qt::Key_Down);
    EXPECT_EQ(main.Options.GetDiskCache(), step);
    EXPECT_EQ(library.diskCacheBytes, (1 << 20) << step) << P.ComboBoxDiskCache->currentText().toStdString();
  }
  main.Library = nullptr;
}

// The scroll view marks a selection in the "selected background" of the
// font it shows, and follows a change of it.
TEST(MainOptionEffects, ScrollSelectionTakesTheFontsSelectedBackground) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  main.Options.SetPropBackColorSelected(0x123456);
  main.Options.SetFixBackColorSelected(0x654321);
  main.Options.SetScrollFontWidth(1);
  EXPECT_EQ(main.View.SelectionColor, 0x123456);
  main.Options.SetScrollFontWidth(0);
  EXPECT_EQ(main.View.SelectionColor, 0x654321);
  main.Options.SetFixBackColorSelected(0x00FF00);
  EXPECT_EQ(main.View.SelectionColor, 0x00FF00);
}

// Book mode with no skin chosen is a plain page in the colour behind the
// book font's text; a chosen skin that cannot be found keeps the cross that
// tells the user something is wrong.
TEST(MainOptionEffects, BookModeWithoutASkinShowsAPlainPage) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  main.Options.SetBookFontWidth(1);
  main.Options.SetPropBackColor(0x2040A0);  // red A0, green 40, blue 20
  main.Options.SetBookMode(1);
  main.PrepareSkinImagesIfNeeded();
  ASSERT_GT(main.BookBackground.Width(), 10);
  const QImage& page = main.BookBackground.Image();
  const QColor expected(0xA0, 0x40, 0x20);
  for (const QPoint p : {QPoint(0, 0), QPoint(page.width() / 2, page.height() / 2),
                         QPoint(page.width() - 1, page.height() - 1), QPoint(page.width() - 1, 0)})
    EXPECT_EQ(page.pixelColor(p), expected) << p.x() << "," << p.y();

  main.Options.SetBookSkin(XELWideString(u"Gone"));
  main.PrepareSkinImagesIfNeeded();
  const QImage& cross = main.BookBackground.Image();
  EXPECT_EQ(cross.pixelColor(cross.width() / 2, cross.height() / 2), QColor(255, 0, 0));
  EXPECT_EQ(cross.pixelColor(cross.width() / 2, 5), QColor(0, 0, 0));
}

// No control of the Setup and Mode pages covers another, whatever language
// the texts are in (the pages are laid out by hand).
TEST(MainOptionEffects, NoControlOfTheSetupOrModePageOverlapsAnother) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  for (std::int32_t language = 0; language < 4; ++language) {
    main.LanguageIndex = language;
    main.ComboBoxLanguageChange();
    vcl::ProcessMessages();
    for (QWidget* page : {P.QV_TabSheetSetup, P.QV_TabSheetModeNew}) {
      SelectPage(main, page);
      std::vector<QWidget*> controls;
      for (QObject* o : page->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w != nullptr && !w->isHidden() && w->width() > 0 && w->height() > 0) controls.push_back(w);
      }
      for (std::size_t a = 0; a < controls.size(); ++a)
        for (std::size_t b = a + 1; b < controls.size(); ++b)
          EXPECT_FALSE(controls[a]->geometry().intersects(controls[b]->geometry()))
              << "language " << language << ", " << page->objectName().toStdString() << ": "
              << controls[a]->objectName().toStdString() << " and " << controls[b]->objectName().toStdString();
    }
  }
}
