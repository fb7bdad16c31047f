// Reading aloud from the main window through its own paths: the voice that
// the settings name, chosen whenever they are applied; the Cursor mode
// started by the start/stop command, moving the mark through the words in
// reading order and stopping at the end of the text; a stop keeps the mark.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <vector>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "XEL_ErrorLog.h"
#include "XEL_StartUp.h"
#include "platform/win/win_text.h"
#include "windows_test_app.h"

using namespace librarytest;

namespace {

class ReadingAloud : public ::testing::Test {
 protected:
  void SetUp() override { WindowsTestApp(); }
  void TearDown() override {
    XELRemoveMemoryWrapper();
    XELSaveBlocked().store(false);
  }
  win::TempFolder folder_{"xel-reading-aloud-test"};
};

TEST_F(ReadingAloud, TheVoiceFollowsTheSettings) {
  TQV_Main w;
  w.FolderInputs.programFolder = win::Utf8ToUtf16(folder_.Path() + "/");
  w.FolderInputs.fallbackDataFolder = w.FolderInputs.programFolder;
  w.FolderInputs.userName = u"anna";
  w.FormCreate();
  ASSERT_NE(w.SAPI4, nullptr);
  ASSERT_NE(w.SAPI5, nullptr);
  ASSERT_NE(w.SAPI4->voices.first, nullptr);
  ASSERT_NE(w.SAPI5->voices.first, nullptr);
  XELOptions& o = w.Options;
  const XELSAPI4_Voice& v4 = *w.SAPI4->voices.first->next;
  const XELSAPI5_Voice& v5 = *w.SAPI5->voices.last;
  const XELWideString sapi4(u"SAPI4 - " + std::u16string(v4.modeName.View()));
  const XELWideString sapi5(u"SAPI5 - " + std::u16string(v5.description.View()));

  o.SetSAPIInterface(2);
  o.SetSAPIEngine(sapi4);
  EXPECT_EQ(w.SAPI4VoiceIndex, -1) << "a SAPI 4 voice with SAPI 5 only";
  EXPECT_EQ(w.SAPI5VoiceIndex, -1);
  o.SetSAPIInterface(3);
  EXPECT_EQ(w.SAPI4VoiceIndex, v4.index);
  EXPECT_EQ(w.SAPI4VoiceName, v4.modeName);

  // A stored output that is gone: the first output, written back.
  o.SetSAPIOutput(XELWideString(u"Headphones that were unplugged"));
  o.SetSAPIEngine(sapi5);
  EXPECT_EQ(w.SAPI4VoiceIndex, -1);
  EXPECT_EQ(w.SAPI5VoiceIndex, v5.index);
  EXPECT_EQ(w.SAPI5OutputIndex, w.SAPI5->outputs.first->index);
  EXPECT_EQ(o.GetSAPIOutput(), w.SAPI5->outputs.first->description);

  o.SetSAPIEngine(XELWideString(u"sapi5 - " + std::u16string(v5.description.View())));
  EXPECT_EQ(w.SAPI5VoiceIndex, -1) << "the names are compared with their case";
}

TEST_F(ReadingAloud, CursorModeMovesTheMarkToTheEndOfTheText) {
  TQV_Main main;
  TempDir dir;
  XELLibrary library;
  auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  TextBuilder t;
  for (int p = 0; p < 3; ++p) {
    t.Word(u"First").Space().Word(u"words.").Space().Word(u"Then").Space().Word(u"more").End();
  }
  XELOpt options;
  MakeBook(dir.File("cursor.qlb"),
           {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
  auto* record = new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("cursor.qlb"));
  main.show();
  // The start message of a shown window resets the settings: let it pass.
  for (int i = 0; i < 200 && main.StartMessagesHandled() == 0; ++i) QApplication::processEvents();
  ASSERT_EQ(main.OpenLibraryBook(record), 0);
  XELOptions& o = main.Options;
  o.SetQualityPriority(1);
  o.SetReadingMode(4);
  o.SetConstantSpeed(0);
  o.SetCharsPerSecond(200);
  main.StartReaderLoop();

  // The command that Ins, the tool bar and the menu run.
  std::vector<std::int64_t> marks;
  main.PopMenuScrollChange1Click();
  EXPECT_NE(main.SpeechPosition, -1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (o.GetAutoScroll() != 0 && std::chrono::steady_clock::now() < end) {
    main.ReaderLoopPass();
    if (main.Engine.SelectionStart != nullptr &&
        (marks.empty() || marks.back() != main.Engine.SelectionStart->StartPos))
      marks.push_back(main.Engine.SelectionStart->StartPos);
  }
  EXPECT_EQ(o.GetAutoScroll(), 0) << "the end of the text switches automatic reading off";
  EXPECT_EQ(main.SpeechPosition, -1);
  ASSERT_GE(marks.size(), 10u) << "most of the 12 words are marked in turn";
  for (std::size_t i = 1; i < marks.size(); ++i) EXPECT_LT(marks[i - 1], marks[i]);
  // The mark stays where reading stopped, and the next start resumes there.
  ASSERT_NE(main.Engine.SelectionStart, nullptr);
  EXPECT_EQ(main.Engine.SelectionStart->StartPos, marks.back());

  // Stopped half-way by the same command: the pacer stops, the mark stays.
  main.Engine.SelectionStart = main.Engine.SelectionEnd = nullptr;
  o.SetCharsPerSecond(5);
  main.PopMenuScrollChange1Click();
  for (int i = 0; i < 50; ++i) main.ReaderLoopPass();
  main.PopMenuScrollChange1Click();
  EXPECT_EQ(main.SpeechPosition, -1);
  EXPECT_FALSE(main.SAPIC.running);
  EXPECT_NE(main.Engine.SelectionStart, nullptr);
  main.CloseBook();
}

}  // namespace
