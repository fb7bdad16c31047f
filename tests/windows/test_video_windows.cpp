// The video export's settings window and its codec chooser: the validation
// that paints wrong values red and keeps Start Export off, the stored
// settings, the codec list's first entry, and the chooser's quality
// controls; the chooser is reached through the settings window's button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "XEL_Options.h"
#include "export/XEL_ExportWriters.h"
#include "export/windows/TQV_Video.h"
#include "export/windows/TQV_Video_Codec.h"
#include "windows_test_app.h"

namespace {

class VideoWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    options_ = std::make_unique<XELOpt>();
    window_ = &TQV_Video::Instance();
    window_->LibraryOptions = options_.get();
    window_->PickFolder = [](const QString&) { return QString(); };
  }
  void TearDown() override {
    delete QV_Video_Codec;
    delete QV_Video;
  }
  void Show() { window_->FormShowHandler(); }
  // Types into an edit, as the user does.
  static void Type(QLineEdit* edit, const QString& text) { edit->setText(text); }
  std::unique_ptr<XELOpt> options_;
  TQV_Video* window_ = nullptr;
};

TEST_F(VideoWindows, DefaultsAreValid) {
  Show();
  EXPECT_EQ(window_->EditWidth->text(), "720");
  EXPECT_EQ(window_->EditHeight->text(), "568");
  EXPECT_EQ(window_->EditBefore->text(), "100");
  EXPECT_EQ(window_->EditAfter->text(), "50");
  EXPECT_EQ(window_->EditQuality->text(), "90");
  EXPECT_EQ(window_->EditMaxFiles->text(), "200");
  EXPECT_TRUE(window_->RadioButtonJPEG->isChecked());
  EXPECT_TRUE(window_->ButtonExport->isEnabled());
  EXPECT_EQ(window_->Codecs.Selected(), window_->Codecs.First());
}

TEST_F(VideoWindows, WrongValuesTurnTheirEditsRed) {
  struct Case {
    const char* name;
    std::vector<std::pair<QLineEdit * TQV_Video::*, QString>> typed;
    std::vector<QLineEdit * TQV_Video::*> red;
  } cases[] = {
      {"width 170 leaves 130 between margins 20",
       {{&TQV_Video::EditWidth, "170"}},
       {&TQV_Video::EditLeft, &TQV_Video::EditRight}},
      {"height 200 with 50/50",
       {{&TQV_Video::EditHeight, "200"}, {&TQV_Video::EditTop, "50"}, {&TQV_Video::EditBottom, "50"}},
       {&TQV_Video::EditTop, &TQV_Video::EditBottom}},
      {"quality 101", {{&TQV_Video::EditQuality, "101"}}, {&TQV_Video::EditQuality}},
      {"quality x", {{&TQV_Video::EditQuality, "x"}}, {&TQV_Video::EditQuality}},
      {"width 159", {{&TQV_Video::EditWidth, "159"}}, {&TQV_Video::EditWidth}},
      {"negative blank frames", {{&TQV_Video::EditBefore, "-1"}}, {&TQV_Video::EditBefore}},
      {"max files 0 is valid", {{&TQV_Video::EditMaxFiles, "0"}}, {}},
      // A wrong width hides the margin test: only the width is red.
      {"width x", {{&TQV_Video::EditWidth, "x"}, {&TQV_Video::EditLeft, "100"}}, {&TQV_Video::EditWidth}},
  };
  QLineEdit* TQV_Video::*all[] = {&TQV_Video::EditBefore,  &TQV_Video::EditAfter,  &TQV_Video::EditWidth,
                                  &TQV_Video::EditHeight,  &TQV_Video::EditLeft,   &TQV_Video::EditTop,
                                  &TQV_Video::EditRight,   &TQV_Video::EditBottom, &TQV_Video::EditQuality,
                                  &TQV_Video::EditMaxFiles};
  for (const Case& c : cases) {
    Show();
    for (const auto& [edit, text] : c.typed) Type(window_->*edit, text);
    for (QLineEdit* TQV_Video::*e : all) {
      const bool expected = std::find(c.red.begin(), c.red.end(), e) != c.red.end();
      EXPECT_EQ(TQV_Video::IsRed(window_->*e), expected) << c.name << " " << (window_->*e)->objectName().toStdString();
    }
    EXPECT_EQ(window_->ButtonExport->isEnabled(), c.red.empty()) << c.name;
  }
}

TEST_F(VideoWindows, DisabledHeaderGreysTheHeaderKind) {
  Show();
  EXPECT_TRUE(window_->RadioGroupHeader->isEnabled());
  window_->ModeButtons->button(0)->click();
  EXPECT_FALSE(window_->RadioGroupHeader->isEnabled());
  window_->ModeButtons->button(2)->click();
  EXPECT_TRUE(window_->RadioGroupHeader->isEnabled());
}

TEST_F(VideoWindows, StoredSettingsComeBackAsTyped) {
  options_->SetInt(kLibOptVideoFormat, 2);
  options_->SetWideString(kLibOptVideoCodecName, u"Stored codec");
  Show();
  // Format 2 checks AVI with the uncompressed entry, while the box keeps
  // the stored name.
  EXPECT_TRUE(window_->RadioButtonAVI->isChecked());
  EXPECT_EQ(window_->Codecs.Selected(), window_->Codecs.First());
  EXPECT_EQ(window_->TntEditCodec->text(), "Stored codec");
  EXPECT_EQ(window_->OutputKind, 2);

  // Without a folder, and the picker cancelled, nothing starts.
  window_->ButtonExport->click();
  EXPECT_EQ(window_->ModalResult, TQV_Video::mrNone);
  // A typed folder that does not exist yet is the run's to make.
  Type(window_->TntEditPath, "/nonexistent-folder-of-the-test/out");
  Type(window_->EditWidth, "0800");
  Type(window_->EditMaxFiles, "0");
  window_->ModeButtons->button(2)->click();
  window_->HeaderButtons->button(0)->click();
  window_->RadioButtonBMP->click();
  window_->ButtonExport->click();
  EXPECT_EQ(window_->ModalResult, TQV_Video::mrOk);
  EXPECT_EQ(options_->GetAnsiString(kLibOptVideoWidth, ""), "0800");
  EXPECT_EQ(options_->GetAnsiString(kLibOptVideoMaxFiles, ""), "0");
  EXPECT_EQ(options_->GetInt(kLibOptVideoHeaderMode, -1), 2);
  EXPECT_EQ(options_->GetInt(kLibOptVideoHeaderKind, -1), 0);
  EXPECT_EQ(options_->GetInt(kLibOptVideoFormat, -1), 1);
  EXPECT_EQ(window_->ImageWidth, 800);
  EXPECT_EQ(window_->MaxFiles, 0);
  EXPECT_EQ(window_->OutputKind, 1);
  EXPECT_EQ(options_->GetWideString(kLibOptExportFolder, u""), u"/nonexistent-folder-of-the-test/out");

  Type(window_->EditWidth, "1");
  Show();
  EXPECT_EQ(window_->EditWidth->text(), "0800");
  EXPECT_TRUE(window_->RadioButtonBMP->isChecked());
}

TEST_F(VideoWindows, ChooserShowsTheUncompressedEntry) {
  Show();
  TQV_Video_Codec& chooser = TQV_Video_Codec::Instance();
  chooser.Codecs = &window_->Codecs;
  chooser.FormShowHandler();
  EXPECT_EQ(chooser.TntListBox1->count(), 2);
  EXPECT_EQ(chooser.TntListBox1->currentRow(), 0);
  EXPECT_EQ(chooser.EditCode->text(), "DIB ");
  // The uncompressed entry is written by the program itself and says so.
  EXPECT_EQ(chooser.TntEditDescr->text(), "DIB");
  EXPECT_EQ(chooser.TntEditDriver->text(), "velloquintarium");
  EXPECT_TRUE(chooser.BitBtnOK->isEnabled());
  EXPECT_FALSE(chooser.BitBtnAbout->isEnabled());
  EXPECT_FALSE(chooser.BitBtnConfig->isEnabled());
  EXPECT_FALSE(chooser.TrackBarQuality->isEnabled());
  EXPECT_FALSE(chooser.CheckBoxDataRate->isEnabled());
  EXPECT_TRUE(chooser.EditFrameRate->isEnabled());

  chooser.TntListBox1->setCurrentRow(1);
  EXPECT_EQ(chooser.EditCode->text(), "MJPG");
  EXPECT_TRUE(chooser.TrackBarQuality->isEnabled());
  EXPECT_FALSE(chooser.BitBtnAbout->isEnabled());

  // Without a selection nothing can be confirmed.
  window_->Codecs.SetSelected(nullptr);
  chooser.FormShowHandler();
  EXPECT_EQ(chooser.TntListBox1->currentRow(), -1);
  EXPECT_FALSE(chooser.BitBtnOK->isEnabled());
  EXPECT_TRUE(chooser.EditCode->text().isEmpty());
}

TEST_F(VideoWindows, QualityEditAndTrackBarFollowEachOther) {
  TQV_Video_Codec& chooser = TQV_Video_Codec::Instance();
  chooser.TrackBarQuality->setValue(50);
  chooser.EditQuality->setText("101");
  EXPECT_EQ(chooser.TrackBarQuality->value(), 50);
  chooser.EditQuality->setText("x");
  EXPECT_EQ(chooser.TrackBarQuality->value(), 50);
  chooser.EditQuality->setText("0");
  EXPECT_EQ(chooser.TrackBarQuality->value(), 0);
  chooser.TrackBarQuality->setValue(37);
  EXPECT_EQ(chooser.EditQuality->text(), "37");
  EXPECT_EQ(chooser.TrackBarQuality->value(), 37);
  EXPECT_FALSE(chooser.Updating);
}

// The codec button checks AVI, shows the chooser and takes its choice: the
// entry gets the quality, the rate in bytes per second and the key frames.
TEST_F(VideoWindows, CodecButtonTakesTheChoice) {
  Show();
  TQV_Video_Codec& chooser = TQV_Video_Codec::Instance();
  WhileModal([this] { window_->BitBtnCodec->click(); },
             [&chooser](QWidget* shown) {
               EXPECT_EQ(shown, &chooser);
               chooser.TntListBox1->setCurrentRow(1);
               chooser.TrackBarQuality->setValue(80);
               chooser.CheckBoxDataRate->setChecked(true);
               chooser.EditDataRate->setText("50");
               chooser.CheckBoxKeyFrame->setChecked(true);
               chooser.EditKeyFrame->setText("0");
               chooser.EditFrameRate->setText("30");
               chooser.EditTimeScale->setText("2");
               chooser.BitBtnOK->click();
             });
  EXPECT_TRUE(window_->RadioButtonAVI->isChecked());
  XELAVICodec* c = window_->Codecs.Selected();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->FourCCText, "MJPG");
  EXPECT_EQ(window_->TntEditCodec->text(), "MJPG");
  EXPECT_EQ(c->Quality, 80);
  EXPECT_TRUE(c->DataRateFlag);
  EXPECT_EQ(c->DataRate, 51200);
  EXPECT_FALSE(c->KeyFramesFlag);  // an interval below 1 clears the flag
  EXPECT_EQ(window_->FrameRate, 30);
  EXPECT_EQ(window_->TimeScale, 2);
  EXPECT_EQ(window_->OutputKind, 2);

  // A frame rate that is no number keeps Start Export off.
  WhileModal([this] { window_->BitBtnCodec->click(); },
             [&chooser](QWidget* shown) {
               EXPECT_EQ(shown, &chooser);
               chooser.EditFrameRate->setText("fast");
               chooser.BitBtnOK->click();
             });
  EXPECT_EQ(window_->FrameRate, -1);
  EXPECT_FALSE(window_->ButtonExport->isEnabled());
}

// The font button changes the reader's own font of the view mode's text
// type, with its paragraph interval, and redraws the preview.
TEST_F(VideoWindows, FontButtonSetsTheReadersFontOfTheViewMode) {
  TQV_Main main;
  window_->LibraryOptions = options_.get();
  main.Options.SetScrollFontWidth(1);
  // Dark text on a light page, so that the preview shows the font.
  main.Options.SetPropBackColor(0xFFFFFF);
  main.Options.SetPropFontName("DejaVu Sans");
  main.Options.SetPropFontSize(12);
  int asked = 0;
  bool askedFixed = true;
  main.PickFont = [&](vcl::TFont& font, bool fixedOnly) {
    ++asked;
    askedFixed = fixedOnly;
    font.Name = QStringLiteral("Liberation Serif");
    font.Size = 27;
    return true;
  };
  Show();
  const QImage before = window_->SpeedButtonFont->Glyph.Image().copy();
  window_->SpeedButtonFont->click();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(askedFixed);
  EXPECT_EQ(main.Options.GetPropFontName(), "Liberation Serif");
  EXPECT_EQ(main.Options.GetPropParagInterval(), 9);
  EXPECT_NE(window_->SpeedButtonFont->Glyph.Image(), before) << "the preview shows the new font";

  // Book mode: the book font.
  window_->ViewModeButtons->button(1)->click();
  window_->SpeedButtonFont->click();
  EXPECT_EQ(main.Options.GetBookFontName(), "Liberation Serif");
  EXPECT_EQ(main.Options.GetBookFontSize(), 27);
  EXPECT_EQ(main.Options.GetBookParagInterval(), 9);

  // A fixed-width scroll font asks for fixed-pitch fonts and keeps the
  // proportional one.
  main.Options.SetPropFontName("DejaVu Sans");
  main.Options.SetScrollFontWidth(0);
  window_->ViewModeButtons->button(0)->click();
  window_->SpeedButtonFont->click();
  EXPECT_TRUE(askedFixed);
  EXPECT_EQ(main.Options.GetFixFontName(), "Liberation Serif");
  EXPECT_EQ(main.Options.GetPropFontName(), "DejaVu Sans");
}

}  // namespace
