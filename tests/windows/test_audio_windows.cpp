// The audio export's settings window on the main window's drivers: the
// job it writes for each choice (format codes, bit rates by frequency,
// split bounds), a SAPI 4 voice's format learnt by its probe, and an MP3
// job refused before it starts when the encoder library is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "XEL_ErrorLog.h"
#include "XEL_StartUp.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_text.h"
#include "speech/windows/TQV_Audio.h"
#include "speech/windows/TQV_AudioDo.h"
#include "speech/windows/XEL_AudioExport.h"
#include "windows_test_app.h"

namespace {

// Fixture that gives each test its own main window on a temporary folder and takes the audio
// windows down again afterwards. The tests fill in the window's controls as a user would and read
// the result from the job the window writes into.
class AudioWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    main_ = std::make_unique<TQV_Main>();
    main_->FolderInputs.programFolder = win::Utf8ToUtf16(folder_.Path() + "/");
    main_->FolderInputs.fallbackDataFolder = main_->FolderInputs.programFolder;
    main_->FolderInputs.userName = u"anna";
    main_->FormCreate();
  }
  // The two audio windows go first, while the main window still exists. The last two calls reset
  // state that lives outside the fixture, so that one test cannot influence the next.
  void TearDown() override {
    delete QV_Audio;
    delete QV_Audio_Do;
    main_.reset();
    XELRemoveMemoryWrapper();
    XELSaveBlocked().store(false);
  }
  // Qt emits activated() only for a choice made by the user, not for setCurrentIndex, so it is
  // emitted by hand. Matching by prefix lets "22050" find "22050 Hz". A failed ASSERT leaves only
  // this helper; the calling test goes on.
  static void Choose(QComboBox* box, const QString& text) {
    const int i = box->findText(text, Qt::MatchStartsWith);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
    emit box->activated(i);
  }
  static QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
  win::TempFolder folder_{"xel-audio-window-test"};
  std::unique_ptr<TQV_Main> main_;
};

TEST_F(AudioWindows, JobFollowsTheChoices) {
  TQV_Audio& w = TQV_Audio::Instance();
  XELAudioJob job;
  // The window writes each choice straight into this job, so the checks below can read it without
  // closing the window. The job must outlive that use.
  w.Job = &job;
  w.show();
  w.FormShowHandler();
  w.ComboBoxSAPIInterface->setCurrentIndex(1);
  w.ComboBoxSAPIInterfaceChange();
  EXPECT_TRUE(w.TntComboBoxSAPIEngine->itemText(0).startsWith("SAPI5 - "));
  Choose(w.TntComboBoxSAPIEngine, "SAPI5 - English (America)");
  EXPECT_EQ(job.SAPIKind, 2);
  EXPECT_EQ(job.VoiceName.View(), u"English (America)");
  // The defaults of a SAPI 5 voice: 44100 Hz, "Mono", 64 kbit/s.
  EXPECT_EQ(w.ComboBoxFrequency->currentText(), "44100 Hz");
  EXPECT_EQ(w.ComboBoxChannels->currentText(), "Mono");
  EXPECT_EQ(w.ComboBoxBitrate->currentText(), "64 Kbps");
  EXPECT_TRUE(w.ButtonExport->isEnabled());

  struct Case {
    const char* frequency;
    const char* channels;
    std::int32_t format;
  };
  // One code carries both the frequency and the channels, so the code is checked after both boxes
  // are set. Joint stereo at 22050 Hz gives 23, a stereo format, because the joining is a matter
  // of the MP3 encoder and not of the voice.
  for (const Case& c : {Case{"22050", "Joint Stereo", 23}, Case{"8000", "Mono", 6}, Case{"44100", "Stereo", 35}}) {
    Choose(w.ComboBoxFrequency, c.frequency);
    Choose(w.ComboBoxChannels, c.channels);
    EXPECT_EQ(job.SAPI5Format, c.format) << c.frequency << " " << c.channels;
  }
  // 22050 Hz belongs to MPEG-2, whose Layer III rates end at 160 and include 144. The MPEG-1
  // frequencies have a different list, so a change of frequency has to check the chosen rate
  // again.
  Choose(w.ComboBoxFrequency, "22050");
  EXPECT_EQ(Items(w.ComboBoxBitrate).front(), "8 Kbps");
  EXPECT_EQ(Items(w.ComboBoxBitrate).back(), "160 Kbps");
  Choose(w.ComboBoxBitrate, "144");
  EXPECT_EQ(job.Bitrate, 144);
  Choose(w.ComboBoxFrequency, "44100");
  // A rate that the new list lacks is dropped, not rounded to a neighbour, and export stays off
  // until the user picks another.
  EXPECT_EQ(w.ComboBoxBitrate->currentIndex(), -1) << "144 is no MPEG-1 bit rate";
  EXPECT_FALSE(w.ButtonExport->isEnabled());
  Choose(w.ComboBoxFrequency, "22050");
  // 128 is in both lists, so it survives the step from 22050 to 32000 Hz while the list around it
  // changes and now ends at 320.
  Choose(w.ComboBoxBitrate, "128");
  Choose(w.ComboBoxFrequency, "32000");
  EXPECT_EQ(w.ComboBoxBitrate->currentText(), "128 Kbps");
  EXPECT_EQ(Items(w.ComboBoxBitrate).back(), "320 Kbps");
  // WAV has no bit rate, so here the empty box must not block the export as it did for MP3.
  Choose(w.ComboBoxFileFormat, "WAV");
  EXPECT_EQ(w.ComboBoxBitrate->count(), 0);
  EXPECT_FALSE(job.OutputMP3);
  EXPECT_TRUE(w.ButtonExport->isEnabled());

  // A split length is accepted from 60 to 86400 seconds, which is 24 * 60 * 60. The values 59 and
  // 86401 lie just outside, and each turns the export button off.
  w.RadioButtonSplitC->setChecked(true);
  w.EditSplitC->setText("59");
  EXPECT_FALSE(w.ButtonExport->isEnabled());
  w.EditSplitC->setText("60");
  EXPECT_TRUE(w.ButtonExport->isEnabled());
  EXPECT_EQ(job.SplitMode, kSplitHard);
  EXPECT_EQ(job.SplitSeconds, 60);
  w.EditSplitC->setText("86401");
  EXPECT_FALSE(w.ButtonExport->isEnabled()) << "longer than a day";
  Choose(w.ComboBoxMulti, "4x");
  EXPECT_EQ(job.ThreadCount, 4);
  EXPECT_FALSE(w.ThreadWarningPending) << "the note on threads was shown";
  // hide() sends no close event, so the close handler is called directly before it.
  w.FormCloseQueryHandler();
  w.hide();
}

TEST_F(AudioWindows, SapiFourVoiceFormatComesFromItsProbe) {
  TQV_Audio& w = TQV_Audio::Instance();
  XELAudioJob job;
  w.Job = &job;
  w.show();
  w.FormShowHandler();
  w.ComboBoxSAPIInterface->setCurrentIndex(0);
  w.ComboBoxSAPIInterfaceChange();
  // The bare prefix picks the first SAPI 4 voice in the list, whatever its name.
  Choose(w.TntComboBoxSAPIEngine, "SAPI4 - ");
  EXPECT_FALSE(w.ButtonExport->isEnabled()) << "not usable until probed";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The probe answers through the event loop, so events are pumped until the frequency appears.
  // The 60 seconds are only an upper limit: a probe that never answers fails the checks below
  // instead of hanging the test.
  while (w.ComboBoxFrequency->currentText().isEmpty() && std::chrono::steady_clock::now() < end) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(w.ComboBoxFrequency->currentText(), "22050 Hz");
  EXPECT_EQ(w.ComboBoxChannels->currentText(), "Mono");
  EXPECT_EQ(job.SAPIKind, 1);
  EXPECT_TRUE(w.ButtonExport->isEnabled());
  // The answered probe must also have left the list of pending ones.
  EXPECT_EQ(w.Probes.count, 0);
  w.FormCloseQueryHandler();
  w.hide();
}

TEST_F(AudioWindows, Mp3WithoutTheEncoderIsRefusedBeforeTheStart) {
  TQV_Audio_Do& run = TQV_Audio_Do::Instance();
  // A name that no library has makes loading fail on any machine, even one with the encoder
  // installed. It has to be set before the export starts.
  run.EncoderLibrary = "libxel-no-such-encoder.so";
  TQV_Audio& settings = TQV_Audio::Instance();
  TQV_Library library;
  librarytest::TempDir dir;
  librarytest::TextBuilder text;
  librarytest::AddParagraphs(text, {u"Hello there", u"and goodbye"});
  librarytest::MakeBook(dir.File("b.qlb"), {{u"Text", text.Bytes_()}, {u"IndexRaw", text.lines}, {u"Options", {}}});
  auto* collection = new XELLibraryCollection(library.Library, XELLibraryCollection::kMain,
                                              XELWideString(std::u16string_view(u"Main")));
  auto* book = new XELLibraryFile(library.Library, nullptr, collection, "0", dir.Wide("b.qlb"));
  std::filesystem::create_directories(dir.File("out"));
  // The export call blocks in the modal settings window, so the choices are made by the second
  // function, which runs while that window is up. False means that no export took place.
  WhileModal([&] { EXPECT_FALSE(XELRunAudioExport(library, {book})); },
             [&](QWidget* shown) {
               EXPECT_EQ(shown, &settings);
               settings.ComboBoxSAPIInterface->setCurrentIndex(1);
               settings.ComboBoxSAPIInterfaceChange();
               Choose(settings.TntComboBoxSAPIEngine, "SAPI5 - English (America)");
               Choose(settings.ComboBoxFileFormat, "MP3");
               settings.TntEditPath->setText(QString::fromStdString(dir.File("out")));
               // Export is enabled although the encoder is missing: the refusal comes only after
               // the click.
               ASSERT_TRUE(settings.ButtonExport->isEnabled());
               settings.ButtonExport->click();
             });
  EXPECT_FALSE(run.MP3Available);
  EXPECT_TRUE(run.Books.empty()) << "the run window was not shown";
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("out")));
  bool told = false;
  // The message is looked up by its object name among the top-level windows, since the export call
  // has already returned and hands out no pointer to it.
  for (QWidget* w : QApplication::topLevelWidgets())
    told = told || (w->objectName() == "AudioExportSummary" && w->isVisible());
  EXPECT_TRUE(told) << "the user is told why";
}

}  // namespace
