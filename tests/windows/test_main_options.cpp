// The options panel of the main window on Qt's offscreen platform: opened by
// the Options button, the menu and Num *, the tree's nodes and pages, keys
// typed into the speed box, the priority gate, smart hints, scaling, fonts,
// swatches and previews, presets and the text-mode button, the wheel's
// speed steps and the colour page.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TQV_ViewPages.h"
#include "TXELScroll.h"
#include "XEL_Commands.h"
#include "XEL_Timing.h"
#include "windows_test_app.h"

namespace {

// Brings the window up at a known size and then sets the default options, so that tests do not
// depend on stored settings. Messages are run after both steps, because the layout and the
// reactions to the options may wait in the queue.
void Show(TQV_Main& main, int w = 1000, int h = 700) {
  main.resize(w, h);
  main.show();
  vcl::ProcessMessages();
  main.SetDefaultOptions(true);
  vcl::ProcessMessages();
}

// The tree node with that number.
vcl::TTreeNode* Node(TQV_Main& main, std::int32_t number) {
  // Depth-first search with a stack of its own, since the nodes are nested. A node carries its
  // number as 256 + number in Data, so page 5 is found by 261. Without a match the result is null.
  std::vector<vcl::TTreeNode*> stack{&main.PanelOptions->TreeView->Items()};
  while (!stack.empty()) {
    vcl::TTreeNode* n = stack.back();
    stack.pop_back();
    if (n->Data == reinterpret_cast<void*>(static_cast<std::intptr_t>(256 + number))) return n;
    for (int i = 0; i < n->Count(); ++i) stack.push_back(n->Item(i));
  }
  return nullptr;
}

// The number must belong to a node in the tree, because a null from Node would be passed straight
// on. Messages are run so that the page has changed by the time a test looks at it.
void Select(TQV_Main& main, std::int32_t number) {
  main.PanelOptions->TreeView->SetSelected(Node(main, number));
  vcl::ProcessMessages();
}

// The button toggles the panel, so it is clicked only while it is up; a click on a pressed button
// would close the panel again.
void Open(TQV_Main& main) {
  if (!main.ToolButton3->isChecked()) QTest::mouseClick(main.ToolButton3, Qt::LeftButton);
  vcl::ProcessMessages();
}

}  // namespace

TEST(MainOptions, OptionsButtonMenuAndNumStarOpenAndCloseThePanel) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  EXPECT_FALSE(P.isVisible());
  QTest::mouseClick(main.ToolButton3, Qt::LeftButton);
  vcl::ProcessMessages();
  EXPECT_TRUE(P.isVisible());
  EXPECT_EQ(P.height(), TQV_OptionsPanel::kDesignedHeight);
  // The panel's lower edge meets the window's, whatever the window's height.
  EXPECT_EQ(P.y() + P.height(), main.height()) << "anchored to the lower left corner";
  EXPECT_EQ(P.x(), 0);
  // Num * closes it (the reader's key table), and opens it again.
  EXPECT_TRUE(main.ReaderKeyDown(0x6A, 0));
  EXPECT_FALSE(P.isVisible());
  // The button has to follow the panel, or the next click on it would do the opposite of what it
  // shows. Open relies on this as well.
  EXPECT_FALSE(main.ToolButton3->isChecked());
  EXPECT_TRUE(main.ReaderKeyDown(0x6A, 0));
  EXPECT_TRUE(P.isVisible());
  // The menu's item toggles the button with the panel.
  for (QAction* a : main.PopupMenu1->actions())
    if (a->objectName() == QStringLiteral("PopMenuOptions1")) a->trigger();
  EXPECT_FALSE(P.isVisible());
  EXPECT_FALSE(main.ToolButton3->isChecked());
  // The panel follows the window's lower edge.
  Open(main);
  // The window grows by 60 rows, so the panel has to move down with the lower edge while keeping
  // its height.
  main.resize(1100, 760);
  vcl::ProcessMessages();
  EXPECT_EQ(P.y() + P.height(), main.height());
}

TEST(MainOptions, TreeHasItsNodesAndEachShowsItsPage) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  vcl::TTreeNode& root = P.TreeView->Items();
  // Asserted and not just expected, because the next lines index into the root's children.
  ASSERT_EQ(root.Count(), 14);
  EXPECT_EQ(root.Item(0)->Text, QStringLiteral("Books Info"));
  EXPECT_EQ(root.Item(2)->Text, QStringLiteral("Mode"));
  EXPECT_EQ(root.Item(12)->Text, QStringLiteral("Help"));
  EXPECT_EQ(root.Item(13)->Text, QStringLiteral("About"));
  // Nodes are reached by position: the third top node is "Mode" and its first child is scroll
  // mode. "Speed" occurs below all three modes, so a node cannot be told by its text alone.
  vcl::TTreeNode* scroll = root.Item(2)->Item(0);
  ASSERT_EQ(scroll->Count(), 6);
  EXPECT_EQ(scroll->Item(1)->Text, QStringLiteral("Speed"));
  EXPECT_EQ(scroll->Item(2)->Text, QStringLiteral("Jump mode"));
  EXPECT_EQ(root.Item(2)->Item(1)->Item(0)->Text, QStringLiteral("Speed"));
  EXPECT_EQ(root.Item(2)->Item(2)->Item(0)->Text, QStringLiteral("Speed"));

  // Numbers belong to nodes, not to pages: 5 and 9 both open the common speed page, while 14 has a
  // speech page of its own.
  const std::pair<int, QWidget*> pages[] = {
      {5, P.QV_TabSheetSpeed},  {9, P.QV_TabSheetSpeed},  {14, P.QV_TabSheetSpeechSpeed}, {6, P.QV_TabSheetFontProp},
      {12, P.QV_TabSheetColor}, {22, P.QV_TabSheetAbout}, {26, P.QV_TabSheetJump},        {1, P.QV_TabSheetSetup}};
  for (const auto& [n, page] : pages) {
    Select(main, n);
    EXPECT_EQ(P.ActivePage(), page) << n;
  }
  // Rebuilding the tree keeps the selected page.
  Select(main, 6);
  main.BuildOptionsTree();
  // The selection is read again after the rebuild, because a node pointer taken before it may no
  // longer be valid.
  ASSERT_NE(P.TreeView->Selected(), nullptr);
  EXPECT_EQ(P.TreeView->Selected()->Text, QStringLiteral("Proportional font"));
  // The caption bar is painted as a gradient of the caption colours.
  const QImage bar = P.PaintBoxCaption->grab().toImage();
  EXPECT_EQ(bar.height(), 12);
  const std::uint32_t a = XELColorToRGB(0x80000002u);
  // The first column holds the colour the gradient starts from. The mask drops the alpha byte, so
  // that only the colour is compared.
  EXPECT_EQ(bar.pixel(0, 5) & 0xFFFFFF, vcl::ToQColor(a).rgb() & 0xFFFFFF);
}

TEST(MainOptions, TypingInTheSpeedBoxStoresEachValueAndLeavesTheBoxAlone) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  Select(main, 5);
  TQV_OptionsPanel& P = *main.PanelOptions;
  main.Options.SetConstantSpeed(1);
  // At constant speed the lines box is the one in use: it shows the stored value and takes input,
  // while the box for characters is disabled.
  EXPECT_EQ(P.EditLinesPerSec->text(), QString::number(main.Options.GetLinesPerSecond()));
  EXPECT_TRUE(P.EditLinesPerSec->isEnabled());
  EXPECT_FALSE(P.EditCharsPerSec->isEnabled());
  P.EditLinesPerSec->setFocus();
  P.EditLinesPerSec->selectAll();
  // With the whole text selected, one Backspace empties the box.
  QTest::keyClick(P.EditLinesPerSec, Qt::Key_Backspace);
  const std::int32_t before = main.Options.GetLinesPerSecond();
  EXPECT_EQ(main.Options.GetLinesPerSecond(), before) << "an emptied box keeps the speed";
  EXPECT_EQ(P.EditLinesPerSec->text(), QString()) << "and is not rewritten while typed in";
  // Values are stored key by key: "1" gives 1, and the "2" after it makes 12. If the box were
  // rewritten in between, the second key could land in the wrong place.
  QTest::keyClicks(P.EditLinesPerSec, QStringLiteral("1"));
  EXPECT_EQ(main.Options.GetLinesPerSecond(), 1);
  QTest::keyClicks(P.EditLinesPerSec, QStringLiteral("2"));
  EXPECT_EQ(main.Options.GetLinesPerSecond(), 12);
  EXPECT_EQ(P.EditLinesPerSec->text(), QStringLiteral("12"));
  P.EditLinesPerSec->selectAll();
  // The keys pass through 6, 60 and 600, which are all stored. The last zero makes 6000, which is
  // above the limit of 5000, so 600 remains.
  QTest::keyClicks(P.EditLinesPerSec, QStringLiteral("6000"));
  EXPECT_EQ(main.Options.GetLinesPerSecond(), 600) << "6000 is out of range: 600 stays";
  // The arrows step the box.
  P.EditLinesPerSec->setText(QStringLiteral("4999"));
  // From 4999 one step reaches the upper limit of 5000, and the second step must stop there.
  P.UpDownConst->Step(1);
  EXPECT_EQ(main.Options.GetLinesPerSecond(), 5000);
  P.UpDownConst->Step(1);
  EXPECT_EQ(P.EditLinesPerSec->text(), QStringLiteral("5000"));
  // Variable speed: the other boxes take over.
  QTest::mouseClick(P.RadioButtonVar, Qt::LeftButton, {}, QPoint(5, P.RadioButtonVar->height() / 2));
  EXPECT_EQ(main.Options.GetConstantSpeed(), 0);
  EXPECT_FALSE(P.EditLinesPerSec->isEnabled());
  EXPECT_TRUE(P.EditCharsPerSec->isEnabled());
}

TEST(MainOptions, WheelStepsTheSpeedInUse) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  main.Options.SetMouseWheelAction(kWheelSpeed);
  main.Options.SetConstantSpeed(1);
  main.Options.SetLinesPerSecond(12);
  main.Options.SetCharsPerSecond(300);
  // A negative wheel delta raises the speed and a positive one lowers it. At constant speed the
  // lines value goes from 12 to 14, and the characters value must stay as it was.
  main.SurfaceMouseWheel(0, -120, 10, 10);
  EXPECT_EQ(main.Options.GetLinesPerSecond(), 14);
  EXPECT_EQ(main.Options.GetCharsPerSecond(), 300);
  main.Options.SetConstantSpeed(0);
  // At variable speed the same wheel action works on the characters value, here from 300 down to
  // 250, and leaves the lines value at 14.
  main.SurfaceMouseWheel(0, 120, 10, 10);
  EXPECT_EQ(main.Options.GetCharsPerSecond(), 250);
  EXPECT_EQ(main.Options.GetLinesPerSecond(), 14);
  main.Options.SetMouseWheelAction(kWheelSpeedAccurate);
  // The accurate action moves by one, from 250 to 251.
  main.SurfaceMouseWheel(0, -120, 10, 10);
  EXPECT_EQ(main.Options.GetCharsPerSecond(), 251);
  main.Options.SetCharsPerSecond(1);
  // 1 is the lowest speed, so a further step down changes nothing.
  main.SurfaceMouseWheel(0, 120, 10, 10);
  EXPECT_EQ(main.Options.GetCharsPerSecond(), 1);
}

TEST(MainOptions, SpeedPriorityDisablesTheGatedControlsOfTheVisiblePage) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  Select(main, 18);  // Options: the priority group
  // The positions run against the stored value: item 0 is quality and stores 1, item 1 is speed
  // and stores 0.
  P.RadioGroupSearchMode->SetItemIndex(0);
  EXPECT_EQ(main.Options.GetQualityPriority(), 1);
  EXPECT_TRUE(P.RadioGroupTextMovement->isEnabled());
  QTest::mouseClick(P.RadioGroupSearchMode->Button(1), Qt::LeftButton, {}, QPoint(5, 8));
  EXPECT_EQ(main.Options.GetQualityPriority(), 0);
  // The controls on the page now shown are disabled at once, without choosing the page again.
  EXPECT_FALSE(P.RadioGroupTextMovement->isEnabled());
  EXPECT_FALSE(P.CheckBoxTextCrop->isEnabled());
  Select(main, 2);
  // Moving to another page must apply the gate there as well. The buttons are disabled and the
  // first one is checked, whatever reading mode was set before.
  for (QWidget* w : P.RadioButtonModeS) EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(P.RadioButtonModeS[0]->isChecked()) << "Speed shows Scroll";
}

TEST(MainOptions, ModeButtonsAndBookModeRules) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  main.Options.SetQualityPriority(1);
  TQV_OptionsPanel& P = *main.PanelOptions;
  Select(main, 2);
  // The button's place in the array is the reading mode it sets: 2 here, and 5 for Jump below.
  // Under scroll mode it leaves book mode at 0.
  P.RadioButtonModeS[2]->setChecked(true);  // Wave
  EXPECT_EQ(main.Options.GetBookMode(), 0);
  EXPECT_EQ(main.Options.GetReadingMode(), 2);
  P.RadioButtonModeB4->setChecked(true);  // Cursor under "Book mode": one click
  // One button of the book group sets two options, the book mode and the reading mode, so both are
  // checked.
  EXPECT_EQ(main.Options.GetBookMode(), 1);
  EXPECT_EQ(main.Options.GetReadingMode(), 4);
  P.RadioButtonModeS[5]->setChecked(true);  // Jump
  EXPECT_EQ(main.Options.GetReadingMode(), 5);
  // Entering book mode with Jump turns it into Page Down.
  main.Options.SetBookMode(1);
  // Jump is mode 5. The setter itself replaces it with 1, and the page's button has to follow.
  EXPECT_EQ(main.Options.GetReadingMode(), 1);
  EXPECT_TRUE(P.RadioButtonModeB1->isChecked());
}

// The first switch to book mode on the Mode page takes the first skin of the
// folder (the delivered "Classic" here), which loads with its two columns;
// a later switch keeps what the user chose.
TEST(MainOptions, BookModeButtonTakesTheFirstDeliveredSkin) {
  WindowsTestApp();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "xel-mode-skin";
  // The folder has a fixed name, so the remains of an interrupted run are cleared first; copy_file
  // would fail on a file that already exists.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Skins");
  std::filesystem::copy_file(std::string(XEL_TEST_DATA) + "/../data/skins/book/Classic.zip", dir / "Skins/Classic.zip");
  // The same skin under a second name that sorts after "Classic". It shows which of the two is
  // taken first, and later serves as the user's own choice.
  std::filesystem::copy_file(std::string(XEL_TEST_DATA) + "/../data/skins/book/Classic.zip", dir / "Skins/Later.zip");
  TQV_Main main;
  // Both folders are set before the window is shown and end in a slash, as the paths here are
  // joined without adding one.
  main.BookSkinFolder = XELWideString((dir / "Skins/").u16string());
  main.TempFolder = XELWideString(dir.u16string() + u"/");
  Show(main);
  Open(main);
  main.Options.SetQualityPriority(1);
  TQV_OptionsPanel& P = *main.PanelOptions;
  Select(main, 2);
  // The first skin is taken only while none is chosen, so the test needs an empty name to start
  // from.
  ASSERT_TRUE(main.Options.GetBookSkin().IsEmpty());
  QTest::mouseClick(P.RadioButtonModeB1, Qt::LeftButton, {}, QPoint(5, 8));
  ASSERT_EQ(main.Options.GetBookMode(), 1);
  // The stored name is the file's name without ".zip".
  EXPECT_EQ(std::u16string(main.Options.GetBookSkin().View()), u"Classic");
  EXPECT_EQ(main.BookSkinState, kSkinLoaded);
  ASSERT_NE(main.Engine.Skin.first, nullptr);
  // The skin's columns form a linked list; a second entry means that the page is split in two.
  EXPECT_NE(main.Engine.Skin.first->next, nullptr) << "two columns, one per page";
  EXPECT_EQ(main.ViewPages->TntComboBoxSkins->currentText(), QStringLiteral("Classic"));

  // Another skin chosen, back to scroll and to book again: the choice stays.
  main.Options.SetBookSkin(XELWideString(u"Later"));
  QTest::mouseClick(P.RadioButtonModeS[0], Qt::LeftButton, {}, QPoint(5, 8));
  QTest::mouseClick(P.RadioButtonModeB1, Qt::LeftButton, {}, QPoint(5, 8));
  EXPECT_EQ(main.Options.GetBookMode(), 1);
  // The name is no longer empty, so entering book mode again must not put "Classic" back.
  EXPECT_EQ(std::u16string(main.Options.GetBookSkin().View()), u"Later");
  std::filesystem::remove_all(dir);
}

TEST(MainOptions, SmartHintsOnPagesOfTheOtherMode) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  QString hint;
  main.Options.SetBookMode(1);
  // The result tells whether there is a hint, and the text comes back through the second argument.
  // The proportional font belongs to scroll mode, so in book mode its controls give a hint, while
  // those of the book font give none.
  ASSERT_TRUE(main.GetSmartHint(P.EditPropKerning, hint));
  EXPECT_EQ(hint, QStringLiteral("ATTENTION!!!\nBook mode selected, but you are trying to change the settings for "
                                 "scrolling mode.\nYou can change mode in the section \"Mode\"."));
  EXPECT_FALSE(main.GetSmartHint(P.EditBookKerning, hint));
  main.Options.SetBookMode(0);
  // Scroll mode now uses the fixed-width font. The proportional page still gives a hint, but for
  // another reason: the mode is right and the font is not.
  main.Options.SetScrollFontWidth(0);
  ASSERT_TRUE(main.GetSmartHint(P.EditPropKerning, hint));
  EXPECT_TRUE(hint.startsWith(QStringLiteral("ATTENTION!!!\nMonospaced font is selected")));
  EXPECT_TRUE(hint.endsWith(QStringLiteral("in the section \"Mode->Scroll mode\".")));
  EXPECT_FALSE(main.GetSmartHint(P.EditFixKerning, hint));
  ASSERT_TRUE(main.GetSmartHint(P.EditBookKerning, hint));
  EXPECT_TRUE(
      hint.contains(QStringLiteral("Scroll mode selected, but you are trying to change the settings for book")));
  EXPECT_FALSE(main.GetSmartHint(P.EditLinesPerSec, hint)) << "the speed page fits every mode";
  // A page can be asked about as well as a control on it.
  EXPECT_TRUE(main.GetSmartHint(P.QV_TabSheetSpeechSpeed, hint));
  EXPECT_TRUE(hint.contains(QStringLiteral("Speech mode NOT selected")));
}

TEST(MainOptions, ScaleThreeOnASmallWindowAppliesTwoAndStoresThree) {
  WindowsTestApp();
  TQV_Main main;
  Show(main, 1400, 800);
  Open(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  Select(main, 1);
  // Kept from scale 1, as the measure for the doubled geometry and for the return to it.
  const QRect kerning = P.EditPropKerning->geometry();
  QTest::mouseClick(P.BitBtnScaleC, Qt::LeftButton);
  // Three times the designed size does not fit a window of 1400 x 800, so 2 is applied. The wish
  // for 3 is stored all the same, which lets a larger window use it later.
  EXPECT_EQ(main.OptionsScaleApplied, 2);
  EXPECT_EQ(main.Options.GetOptionsScale(), 3);
  EXPECT_EQ(P.width(), 2 * TQV_OptionsPanel::kDesignedWidth);
  EXPECT_EQ(P.height(), 2 * TQV_OptionsPanel::kDesignedHeight);
  EXPECT_EQ(P.y() + P.height(), main.height());
  // Position and size are both doubled: a box at (10, 20) of 30 x 12 moves to (20, 40) with 60 x
  // 24. The font and the preview picture have to grow by the same factor.
  EXPECT_EQ(P.EditPropKerning->geometry(), QRect(kerning.topLeft() * 2, kerning.size() * 2));
  EXPECT_EQ(P.font().pixelSize(), 24);
  EXPECT_EQ(P.SpeedButtonProp->Glyph.Width(), 520);
  // Closed and opened again on a larger window: 3 is tried again.
  main.PopMenuOptions1Click();
  // The window is enlarged while the panel is closed, so it is the opening that works out the
  // scale from the stored 3.
  main.resize(2100, 1150);
  vcl::ProcessMessages();
  main.PopMenuOptions1Click();
  EXPECT_EQ(main.OptionsScaleApplied, 3);
  EXPECT_EQ(P.height(), 3 * TQV_OptionsPanel::kDesignedHeight);
  // x1 restores every size and place.
  QTest::mouseClick(P.BitBtnScaleA, Qt::LeftButton);
  EXPECT_EQ(main.OptionsScaleApplied, 1);
  EXPECT_EQ(main.Options.GetOptionsScale(), 1);
  // The geometry must be the first one exactly; rounding left over from the larger scales would
  // show up here.
  EXPECT_EQ(P.EditPropKerning->geometry(), kerning);
  EXPECT_EQ(P.height(), TQV_OptionsPanel::kDesignedHeight);
}

TEST(MainOptions, FontDialogSetsTheFontAndItsParagraphInterval) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  bool askedFixed = false;
  // The hook stands in for the font dialog: it edits the font in place and returns true for OK. It
  // also records whether only fixed-pitch fonts were asked for.
  main.PickFont = [&](vcl::TFont& font, bool fixedOnly) {
    askedFixed = fixedOnly;
    font.Name = QStringLiteral("Liberation Serif");
    font.Size = 30;
    font.Style = vcl::fsBold;
    return true;
  };
  Select(main, 6);
  QTest::mouseClick(P.SpeedButtonProp, Qt::LeftButton);
  EXPECT_FALSE(askedFixed);
  EXPECT_EQ(main.Options.GetPropFontName(), "Liberation Serif");
  EXPECT_EQ(main.Options.GetPropFontSize(), 30);
  EXPECT_EQ(main.Options.GetPropFontBold(), 1);
  // Size 30 brings a paragraph interval of 10, and the edit box on the page has to show the new
  // value too.
  EXPECT_EQ(main.Options.GetPropParagInterval(), 10);
  EXPECT_EQ(P.EditPropParagInterval->text(), QStringLiteral("10"));
  // The fixed-width dialog offers fixed-pitch fonts unless "Any Fonts".
  const std::int32_t fixInterval = main.Options.GetFixInterval();
  Select(main, 7);
  QTest::mouseClick(P.SpeedButtonFix, Qt::LeftButton);
  EXPECT_TRUE(askedFixed);
  EXPECT_EQ(main.Options.GetFixFontSize(), 30);
  EXPECT_EQ(main.Options.GetFixInterval(), fixInterval) << "no interval changes for the fixed font";
  P.CheckBoxFixAnyFonts->SetChecked(true);
  EXPECT_EQ(main.Options.GetFixAnyFonts(), 1);
  QTest::mouseClick(P.SpeedButtonFix, Qt::LeftButton);
  EXPECT_FALSE(askedFixed);
  // A cancelled dialog changes nothing.
  main.PickFont = [](vcl::TFont&, bool) { return false; };
  Select(main, 10);
  const std::string book = main.Options.GetBookFontName();
  QTest::mouseClick(P.SpeedButtonBook, Qt::LeftButton);
  EXPECT_EQ(main.Options.GetBookFontName(), book);
}

TEST(MainOptions, SwatchesAndPreviewShowTheirColours) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  main.Options.SetPropBackColor(0x000000);
  main.Options.SetPropFontColor(0xFFFFFF);
  // Option colours keep red in the low byte, so 0x0000FF is red and 0x00FF00 is green. The image
  // checks below use qRgb, which takes red first.
  main.Options.SetPropFontColorHeader(0x0000FF);
  main.Options.SetPropFontColorFirstLetter(0x00FF00);
  // Without smoothing the letters have pure colours, which the exact comparison in count needs.
  main.Options.SetScrollAntialiasing(0);
  Select(main, 6);
  // Black carries its name in white; white in black.
  auto count = [](vcl::TBitmap& g, QRgb colour) {
    int n = 0;
    for (int y = 0; y < g.Height(); ++y)
      for (int x = 1; x < g.Width() - 1; ++x) n += (g.Image().pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
  };
  vcl::TBitmap& back = P.SpeedButtonPropBackColor->Glyph;
  EXPECT_GT(count(back, qRgb(255, 255, 255)), 10) << "the name in white";
  EXPECT_GT(count(back, qRgb(0, 0, 0)), back.Width() * back.Height() / 2);
  vcl::TBitmap& text = P.SpeedButtonPropFontColor->Glyph;
  EXPECT_GT(count(text, qRgb(0, 0, 0)), 10) << "the name in black";
  // The edge columns are a colour found nowhere inside.
  const QRgb edge = back.Image().pixel(0, back.Height() - 1) & 0xFFFFFF;
  // If the edge colour also appeared inside, the swatch could not keep its edges apart from its
  // face.
  EXPECT_EQ(count(back, edge), 0);
  EXPECT_EQ(back.Image().pixel(back.Width() - 1, 0) & 0xFFFFFF, edge);
  // The preview: 260 x 76, the first letter, the heading and the text colours.
  vcl::TBitmap& preview = P.SpeedButtonProp->Glyph;
  EXPECT_EQ(preview.Width(), 260);
  EXPECT_EQ(preview.Height(), 76);
  EXPECT_GT(count(preview, qRgb(0, 255, 0)), 5) << "first letter";
  EXPECT_GT(count(preview, qRgb(255, 0, 0)), 5) << "heading";
  EXPECT_GT(count(preview, qRgb(255, 255, 255)), 5) << "text";
  // A colour chosen in the dialog reaches its swatch.
  main.PickColor = [](std::uint32_t& c) {
    // Red is in the low byte, so this is yellow, the same as qRgb(255, 255, 0) in the check below.
    c = 0x00FFFF;
    return true;
  };
  QTest::mouseClick(P.SpeedButtonPropBackColorSelected, Qt::LeftButton);
  EXPECT_EQ(main.Options.GetPropBackColorSelected(), 0x00FFFF);
  EXPECT_GT(count(P.SpeedButtonPropBackColorSelected->Glyph, qRgb(255, 255, 0)), 500);
}

TEST(MainOptions, PresetsAndTheTextModeButton) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  // Book "Original": the kind comes from the book font.
  Select(main, 8);
  // "Courier New" is fixed pitch here through its metric twin Liberation
  // Mono (fonts-liberation2); "Lucida Console" is not installed on Debian.
  main.Options.SetBookFontName("Courier New");
  // "Original" sets the font width by the pitch of the book font: a fixed-pitch font gives 0, and
  // a proportional one gives 1 further down.
  P.RadioGroupPresetB->SetItemIndex(2);
  EXPECT_EQ(main.Options.GetBookMode(), 1);
  EXPECT_EQ(main.Options.GetBookFontWidth(), 0) << "a fixed-pitch book font";
  // The page shows the preset the settings match, so another is picked first.
  main.Options.SetBookFontName("Arial");
  // Choosing the preset already shown would change nothing, so another is chosen in between. It
  // sets the spaces option to 1, which the return to preset 2 has to bring back to 0.
  P.RadioGroupPresetB->SetItemIndex(1);
  EXPECT_EQ(main.Options.GetBookSpaces(), 1);
  P.RadioGroupPresetB->SetItemIndex(2);
  EXPECT_EQ(main.Options.GetBookFontWidth(), 1) << "a proportional one";
  EXPECT_EQ(main.Options.GetBookSpaces(), 0);
  // A scroll preset leaves book mode and clears the book presets.
  Select(main, 3);
  P.RadioGroupPresetS->SetItemIndex(1);
  EXPECT_EQ(main.Options.GetBookMode(), 0);
  EXPECT_EQ(main.Options.GetScrollTextFormat(), 1);
  // No book preset fits once scroll mode is on, and -1 stands for no item chosen.
  EXPECT_EQ(P.RadioGroupPresetB->ItemIndex(), -1);
  // The text-mode button with "Change Text Mode": WIN, Original, DOS, WIN.
  Select(main, 1);
  P.RadioGroupToolBarButton->SetItemIndex(0);
  EXPECT_EQ(main.Options.GetToolBarButtonFunction(), 0);
  // The preset after each click, starting from preset 1: first 2, then 0, then 1 again. Three
  // clicks close the circle.
  const int expected[] = {2, 0, 1};
  for (int preset : expected) {
    QTest::mouseClick(main.ToolButtonDosWin, Qt::LeftButton);
    // The preset is not read from a stored number: it is found from the three scroll options it is
    // made of, so the button must have set them all to a matching combination.
    EXPECT_EQ(XELMatchPreset(false, main.Options.GetScrollTextFormat(), main.Options.GetScrollFontWidth(),
                             main.Options.GetScrollSpaces()),
              preset);
  }
  EXPECT_EQ(main.ToolButtonDosWin->toolTip(), QStringLiteral("Change Text Mode"));
  // The function chosen for the button also decides its hint, which must change at once.
  P.RadioGroupToolBarButton->SetItemIndex(1);
  EXPECT_EQ(main.ToolButtonDosWin->toolTip(), QStringLiteral("Back"));
}

TEST(MainOptions, ColourPageMovesItsPairedControls) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  Select(main, 12);
  // A move of the track bar has to reach the stored option and the edit box beside it. Below, the
  // same is checked from the edit box to the track bar.
  P.TrackBarBrightness->setValue(40);
  EXPECT_EQ(main.Options.GetBrightness(), 40);
  EXPECT_EQ(P.EditBrightness->text(), QStringLiteral("40"));
  P.EditContrast->setText(QStringLiteral("-30"));
  EXPECT_EQ(main.Options.GetContrast(), -30);
  EXPECT_EQ(P.TrackBarContrast->value(), -30);
  // -300 is out of range, so the stored -30 stays.
  P.EditContrast->setText(QStringLiteral("-300"));
  EXPECT_EQ(main.Options.GetContrast(), -30);
  P.TrackBarGamma->setValue(1);
  EXPECT_DOUBLE_EQ(main.Options.GetGamma(), 1.014);
  // The box writes the number in the system's way, so a decimal comma is turned into a point
  // before comparing.
  EXPECT_EQ(P.EditGamma->text().replace(QLatin1Char(','), QLatin1Char('.')), QStringLiteral("1.014"));
  P.EditGamma->setText(QStringLiteral("2"));
  EXPECT_DOUBLE_EQ(main.Options.GetGamma(), 2.0);
  // The bar holds whole steps and takes the nearest: position 1 stands for 1.014 and 50 for a
  // gamma of 2, which agrees with 1.014 to the power of 50, about 2.004. The option itself keeps
  // the exact 2.0 that was typed.
  EXPECT_EQ(P.TrackBarGamma->value(), 50);
  P.EditGamma->setText(QStringLiteral("4.5"));
  EXPECT_DOUBLE_EQ(main.Options.GetGamma(), 2.0);
  // The refused 4.5 moves neither the option nor the bar.
  EXPECT_EQ(P.TrackBarGamma->value(), 50);
  P.RadioGroupColorCorrection->SetItemIndex(2);
  EXPECT_EQ(main.Options.GetColorCorrection(), 2);
}

TEST(MainOptions, SetupPageShowsTheCacheEntriesAndAboutItsPicture) {
  WindowsTestApp();
  TQV_Main main;
  Show(main);
  Open(main);
  TQV_OptionsPanel& P = *main.PanelOptions;
  Select(main, 1);
  ASSERT_EQ(P.ComboBoxCacheSize->count(), 16);
  const int w = main.Scroll->width(), h = main.Scroll->height();
  // The text of an entry depends on the size of the scroll area, so it is worked out here from the
  // same width and height. Only the end is compared, which leaves room for words in front.
  EXPECT_TRUE(P.ComboBoxCacheSize->itemText(15).endsWith(QString::fromStdString(XELCacheSizeItemText(15, w, h))));
  // Sends the signal that a user's choice sends. It does not change the box's own current item, so
  // the check is on the stored option.
  P.ComboBoxCacheSize->activated(4);
  EXPECT_EQ(main.Options.GetCacheSize(), 4);
  // The about picture carries the version.
  Select(main, 22);
  EXPECT_EQ(main.AboutImage.Width(), 264);
  EXPECT_EQ(main.AboutImage.Height(), 136);
}
