// The main window's chrome as a whole: its texts, its caption, and the
// commands that its menu, tool bar and timer run.
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "TQV_Main.h"
#include "TXELScroll.h"
#include "platform/win/win_sync.h"

namespace {

// The English texts of the chrome; the other languages come from the
// language files.
const struct {
  const char* key;
  const char16_t* text;
} kChromeEnglish[] = {
    {"Menu_00", u"Auto Scroll Start/Stop"},
    {"Menu_01", u"Quality / Speed"},
    {"Menu_02", u"Faster to Scroll"},
    {"Menu_03", u"Slower to Scroll"},
    {"Menu_04", u"Full screen"},
    {"Menu_05", u"Options"},
    {"Menu_06", u"Show/Hide ToolBar"},
    {"Menu_07", u"Help"},
    {"Menu_08", u"Copy"},
    {"Menu_09", u"Find"},
    {"Menu_10", u"Find Next"},
    {"Menu_11", u"Edit Selected Text"},
    {"Menu_12", u"Close the Book"},
    {"Menu_13", u"Save the Book"},
    {"Menu_14", u"Close Application"},
    {"Menu_15", u"Minimize Application"},
    {"Menu_16", u"Minimize Application to Tray"},
    {"Menu_17", u"Speech Dictionary"},
    {"Menu_18", u"Back"},
    {"Menu_19", u"Append"},
    {"SavePosition1", u"Save Position"},
    {"SpeedConst", u"Constant"},
    {"SpeedVar", u"Variable"},
    {"SpeedReal", u"Speed"},
    {"AlarmClock", u"Alarm - "},
    {"HelpMissing", u"The help page is missing: "},
    {"NoVoice", u"No voice is installed for reading aloud: the words are marked silently at a voice's pace."},
    {"ToolButtonLibrary.Hint", u"Library"},
    {"ToolButtonScroll.Hint", u"Scroll text automatically"},
    {"ToolButton3.Hint", u"Options"},
    {"ToolButton2.Hint", u"Add Bookmark"},
    {"ToolButton4.Hint", u"Bookmarks / Chapters"},
    {"ToolButtonDosWin.Hint", u"Change Text Mode"},
    {"ToolButton6.Hint", u"Minimize"},
    {"ToolButton5.Hint", u"Full Screen"},
    {"ToolButtonExit.Hint", u"Exit"},
};

}  // namespace

void TQV_Main::BindChrome() {
  for (const auto& t : kChromeEnglish) siLang1.SetText(t.key, 1, t.text);
  BuildToolBar();
  BuildPopupMenu();
  BindTimerTime();
  // A change of the speed settings shows the set speed on the gauge for 2 s.
  auto speedChanged = Options.OnSpeedChange;
  Options.OnSpeedChange = [this, speedChanged] {
    if (speedChanged) speedChanged();
    SpeedStopwatch.Restart(win::QueryPerformanceCounter());
    if (ToolBar1 != nullptr && ToolBar1->isVisible()) PaintBoxToolBarGauge->repaint();
  };
  // The interface language changes every text of the chrome.
  auto languageChanged = siLang1.OnLanguageChanged;
  siLang1.OnLanguageChanged = [this, languageChanged] {
    if (languageChanged) languageChanged();
    RetranslateChrome();
  };
  RetranslateChrome();
}

void TQV_Main::RetranslateChrome() {
  auto text = [this](const std::string& key) { return QString::fromStdU16String(siLang1.GetText(key)); };
  const std::pair<QToolButton*, const char*> hints[] = {
      {ToolButtonLibrary, "ToolButtonLibrary"},
      {ToolButtonScroll, "ToolButtonScroll"},
      {ToolButton3, "ToolButton3"},
      {ToolButton2, "ToolButton2"},
      {ToolButton4, "ToolButton4"},
      {ToolButtonDosWin, "ToolButtonDosWin"},
      {ToolButton6, "ToolButton6"},
      {ToolButton5, "ToolButton5"},
      {ToolButtonExit, "ToolButtonExit"},
  };
  for (const auto& [button, name] : hints)
    if (button != nullptr) button->setToolTip(text(std::string(name) + ".Hint"));
  if (PopupMenu1 != nullptr) {
    for (QAction* action : PopupMenu1->actions()) {
      const QVariant tag = action->property("tag");
      if (tag.isValid())
        action->setText(text(MenuTextKey(tag.toInt())));
      else if (!action->isSeparator())  // an item with its own caption, keyed by its name
        action->setText(text(action->objectName().toStdString()));
    }
  }
  TimeTick.AlarmText = siLang1.GetText("AlarmClock");
  RepaintToolBar();
}

QString TQV_Main::MainCaption() const {
  QString caption =
      ProductCaption.empty() ? QStringLiteral("Velloquintarium Professional") : QString::fromStdString(ProductCaption);
  const XELWideString& author = Options.GetCurrentAuthor();
  const XELWideString& title = Options.GetCurrentTitle();
  if (!author.IsEmpty()) caption += QStringLiteral(" / ") + QString::fromStdU16String(std::u16string(author.View()));
  if (!title.IsEmpty()) caption += QStringLiteral(" / ") + QString::fromStdU16String(std::u16string(title.View()));
  return caption;
}

void TQV_Main::UpdateCaption() {
  const QString caption = MainCaption();
  if (Caption() != caption) SetCaption(caption);
}

void TQV_Main::RunChromeCommand(ChromeCommand command) {
  switch (command) {
    case ChromeCommand::AutoScroll:
      PopMenuScrollChange1Click();
      break;
    case ChromeCommand::Faster:
      // The step restarts the zone's stopwatch, so the zone flashes.
      PopMenuFasterScrollClick();
      break;
    case ChromeCommand::Slower:
      PopMenuSlowerScrollClick();
      break;
    case ChromeCommand::QualitySpeed:
      PopMenuConstantVariableSpeed1Click();
      break;
    case ChromeCommand::FullScreen:
      PopMenuFullscreen1Click();
      break;
    case ChromeCommand::Help:
      AppHelp();
      break;
    case ChromeCommand::Copy:
      PopMenuCopy1Click();
      break;
    case ChromeCommand::Append:
      PopMenuAppend1Click();
      break;
    case ChromeCommand::Find:
      ShowFindDialog();
      break;
    case ChromeCommand::FindNext:
      FindNextText();
      break;
    case ChromeCommand::Back:
      ExecuteCommand(kReaderCmdBack);
      break;
    case ChromeCommand::MinimizeToTray:
      MinimizeApplicationtoTray1Click();
      break;
    case ChromeCommand::ToolBar:
      HideToolBar1Click();
      break;
    case ChromeCommand::SaveBook:
      SaveReadingPosition();
      break;
    case ChromeCommand::CloseBook:
      CloseBook();
      // The closed book's page leaves the screen at once.
      InvalidateView();
      if (Scroll != nullptr) Scroll->RepaintAll();
      break;
    case ChromeCommand::SpeechDictionary:
      ShowSpeechDictionary();
      break;
    case ChromeCommand::CloseApplication:
      close();
      break;
    case ChromeCommand::Minimize:
      showMinimized();
      break;
    case ChromeCommand::Options:
      // The button went down or up before this: the panel follows it.
      OptionsClick();
      break;
    case ChromeCommand::TextMode:
      ToolButtonDosWinClick();
      break;
    case ChromeCommand::Library:
      // The button went down or up before this: the library follows it.
      OpenFileClick();
      break;
    case ChromeCommand::AddBookmark:
      AddBookmark();
      break;
    case ChromeCommand::Bookmarks:
      ShowBookmarks();
      break;
    case ChromeCommand::Edit:
      EditSelectedText();
      break;
    case ChromeCommand::GoToPosition:
      ShowGoToPercentDialog();
      break;
    case ChromeCommand::SavePosition:
      SavePositionFileAs();
      break;
    default:
      // The window or command behind it comes later (options panel, speech
      // dictionary, text mode): nothing yet.
      break;
  }
  RepaintToolBar();
}
