// The reader's commands: keys through the reader's key table, the pop-up
// menu's text operations (copy, append, find), the speed steps, full screen
// and the application's own events.
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QScreen>
#include <QStyleHints>
#include <QToolButton>
#include <QWindow>
#include <filesystem>

#include "TQV_Help.h"
#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TXELScroll.h"
#include "XEL_Keyboard.h"
#include "XEL_Progress.h"
#include "XEL_StartUp.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/vcl/vcl_keys.h"
#include "platform/vcl/vcl_language.h"
#include "platform/win/win_clipboard.h"
#include "platform/win/win_sync.h"
#include "platform/win/win_text.h"

namespace {

// Keys pressed on the reading surface or the window, and the window's
// minimising, reach the reader's commands here.
class CommandFilter : public QObject {
 public:
  // The window owns this filter through commandFilter_, so the reference stays valid as long as
  // the filter is in use.
  explicit CommandFilter(TQV_Main& main) : main_(main) {}

 protected:
  // Returning true ends the key here; false lets it go on to the widget it was meant for. The
  // reader's key table is asked first, then the menu's keys, and F1 last.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers m = k->modifiers();
      // The keypad flag goes along because Qt reports the same key code for a keypad digit and for
      // one in the main row. A result of 0 means the key has no virtual key, and it is passed on.
      const std::uint16_t vk = vcl::VirtualKeyFromQtKey(k->key(), (m & Qt::KeypadModifier) != 0);
      if (vk == 0) return false;
      std::uint8_t shift = 0;
      if (m & Qt::ShiftModifier) shift |= vcl::ssShift;
      if (m & Qt::ControlModifier) shift |= vcl::ssCtrl;
      if (m & Qt::AltModifier) shift |= vcl::ssAlt;
      if (main_.ReaderKeyDown(vk, shift)) return true;
      if (main_.RunMenuKey(QKeySequence(k->keyCombination()))) return true;
      // Help is the application's own key, unless a command took it.
      if (k->key() == Qt::Key_F1 && shift == 0) {
        main_.AppHelpHere();
        return true;
      }
      return false;
    }
    // The filter sits on the reading surface too, so the window itself is asked for. The same
    // event comes when the window is restored or maximised, hence the test for minimised.
    if (watched == &main_ && event->type() == QEvent::WindowStateChange && main_.isMinimized()) main_.AppMinimize();
    return false;
  }

 private:
  TQV_Main& main_;
};

// The clipboard's Unicode format: each unit with its low byte first, then a two-byte zero. The
// text "A" gives the bytes 41 00 00 00 in hexadecimal.
std::vector<std::uint8_t> Utf16Bytes(const std::u16string& text) {
  std::vector<std::uint8_t> out;
  out.reserve(2 * text.size() + 2);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace

// Scroll must exist before this is called. The filter goes on both the window and the surface,
// because a key goes first to the widget that has the focus.
void TQV_Main::BindCommands() {
  siLang1.SetText("FindText", 1, u"Search");
  commandFilter_ = std::make_unique<CommandFilter>(*this);
  installEventFilter(commandFilter_.get());
  Scroll->installEventFilter(commandFilter_.get());
  Scroll->OnMouseWheel = [this](TXELScroll*, TXELScroll::TShiftState shift, int delta, int x, int y) {
    SurfaceMouseWheel(shift, delta, x, y);
  };
  Scroll->OnMouseDown = [this](TXELScroll*, TXELScroll::TMouseButton b, TXELScroll::TShiftState shift, int x, int y) {
    SurfaceMouseDown(b, shift, x, y);
  };
  Scroll->OnMouseMove = [this](TXELScroll*, TXELScroll::TShiftState shift, int x, int y) {
    SurfaceMouseMove(shift, x, y);
  };
  Scroll->OnMouseUp = [this](TXELScroll*, TXELScroll::TMouseButton b, TXELScroll::TShiftState shift, int x, int y) {
    SurfaceMouseUp(b, shift, x, y);
  };
  Scroll->OnMouseLeave = [this](TXELScroll*) { SurfaceMouseLeave(); };
  if (qApp != nullptr) {
    WheelScrollLines = QApplication::wheelScrollLines();
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      // The application's other states, hidden and suspended, are passed over.
      if (s == Qt::ApplicationActive) AppActivate();
      if (s == Qt::ApplicationInactive) AppDeactivate();
    });
  }
}

// Returns whether the key was used. On false the filter goes on to the menu's keys and F1, so a
// key in the reader's table wins over both.
bool TQV_Main::ReaderKeyDown(std::uint16_t virtualKey, std::uint8_t shift) {
  const win::TShortCut key = vcl::ShortCut(virtualKey, shift);
  const int command = XELFindReaderCommand(ReaderShortCuts, key);
  // A key no command holds may be a profile's.
  if (command < 0) return ApplyProfileByShortCut(key);
  return ExecuteCommand(command);
}

// True means that the command is known, not that it changed anything: starting the scrolling while
// it runs already also gives true. An unknown number gives false, and the key is then offered
// elsewhere.
bool TQV_Main::ExecuteCommand(std::int32_t command) {
  // The scroll click is a switch. The start and stop commands therefore test this first, or a
  // second start would stop the reading.
  const bool running = Options.GetAutoScroll() != 0;
  switch (command) {
    case kReaderCmdAutoScroll:
      PopMenuScrollChange1Click();
      break;
    case kReaderCmdQualitySpeed:
      PopMenuConstantVariableSpeed1Click();
      break;
    case kReaderCmdFaster:
      PopMenuFasterScrollClick();
      break;
    case kReaderCmdSlower:
      PopMenuSlowerScrollClick();
      break;
    case kReaderCmdFullScreen:
      PopMenuFullscreen1Click();
      break;
    case kReaderCmdMaximize:
      // Full screen is left first, so that its mark and the saved window bounds are dealt with
      // before the window is maximised.
      if (FullScreen()) PopMenuFullscreen1Click();
      showMaximized();
      break;
    case kReaderCmdRestore:
      // Leaving full screen already shows the window normally and gives it back its saved bounds,
      // so showNormal is for the other case only.
      if (FullScreen())
        PopMenuFullscreen1Click();
      else
        showNormal();
      break;
    case kReaderCmdOptions:
      ShowOptionsPanel();
      break;
    case kReaderCmdPageDown:
      PageDown(true);
      break;
    case kReaderCmdPageUp:
      PageUp(true);
      break;
    case kReaderCmdLineDown:
      LineDown(true);
      break;
    case kReaderCmdLineUp:
      LineUp(true);
      break;
    case kReaderCmdStartScrolling:
      if (!running) PopMenuScrollChange1Click();
      break;
    case kReaderCmdStopScrolling:
      if (running) PopMenuScrollChange1Click();
      break;
    case kReaderCmdNextBookmark:
    case kReaderCmdPreviousBookmark:
      // One method serves both commands: true goes to the next bookmark, false to the previous
      // one.
      GoToNextBookmark(command == kReaderCmdNextBookmark);
      break;
    case kReaderCmdBookStart:
      GoToBookStart();
      break;
    case kReaderCmdBookEnd:
      GoToBookEnd();
      break;
    case kReaderCmdFind:
      ShowFindDialog();
      break;
    case kReaderCmdFindNext:
      FindNextText();
      break;
    case kReaderCmdAddBookmark:
      AddBookmark();
      break;
    case kReaderCmdEditText:
      EditSelectedText();
      break;
    case kReaderCmdSaveBook:
      SaveReadingPosition();
      break;
    case kReaderCmdSavePosition:
      SavePositionFileAs();
      break;
    case kReaderCmdLibrary:
      PressLibraryButton();
      break;
    case kReaderCmdBookmarks:
      ShowBookmarks();
      break;
    case kReaderCmdMoveToPercent:
      ShowGoToPercentDialog();
      break;
    case kReaderCmdToolBar:
      HideToolBar1Click();
      break;
    case kReaderCmdCopy:
      PopMenuCopy1Click();
      break;
    case kReaderCmdAppend:
      PopMenuAppend1Click();
      break;
    case kReaderCmdClose:
      close();
      break;
    case kReaderCmdMinimize:
      showMinimized();
      break;
    case kReaderCmdMinimizeToTray:
      MinimizeApplicationtoTray1Click();
      break;
    case kReaderCmdFontLarger:
    case kReaderCmdFontSmaller:
      ChangeFontSize(command == kReaderCmdFontLarger ? 1 : -1);
      break;
    case kReaderCmdSpeechDictionary:
      ShowSpeechDictionary();
      break;
    case kReaderCmdBack:
      // Back to where the reader last jumped from.
      Back1Click();
      break;
    case kReaderCmdBringToFront:
      raise();
      break;
    case kReaderCmdSendToBack:
      lower();
      break;
    case kReaderCmdActivate:
      activateWindow();
      break;
    default:
      return false;
  }
  return true;
}

// --- Copy and append ---------------------------------------------------------

void TQV_Main::CopySelectionToClipboard(const std::u16string* prefix) {
  // Without a selection the clipboard keeps what it has, for append as well as for copy.
  if (Engine.SelectionStart == nullptr || Engine.SelectionEnd == nullptr) return;
  // A null prefix is a plain copy. Append passes a pointer even when the old text is empty.
  std::u16string text = prefix != nullptr ? XELAppendPrefix(*prefix) : std::u16string();
  text += XELSelectionText(Engine, Engine.Proportional, Engine.ReformatText);
  // Raised before the clipboard is written and lowered at the very end, so that the change can be
  // told from one made by another program.
  OwnClipboardChange = true;
  if (std::shared_ptr<win::Clipboard> cb = win::GetClipboard()) {
    // The same text for programs that read only ANSI text, closed by a single zero byte.
    std::string ansi = XELWideString::ToAnsiString(XELWideString(text));
    std::vector<std::uint8_t> ansiBytes(ansi.begin(), ansi.end());
    ansiBytes.push_back(0);
    // The locale tells a reader of the ANSI text which code page it is in. It is stored low byte
    // first: 0x0409 becomes 09 04 00 00.
    const std::uint32_t lcid = win::GetSystemDefaultLCID();
    std::vector<std::uint8_t> locale(4);
    for (int k = 0; k < 4; ++k) locale[k] = static_cast<std::uint8_t>(lcid >> (8 * k));
    // All three formats go in with one call, so they describe the same text.
    cb->SetData({{win::CF_UNICODETEXT, Utf16Bytes(text)}, {win::CF_TEXT, ansiBytes}, {win::CF_LOCALE, locale}});
  }
  // The selection is dropped even when there was no clipboard to write to, and the view is redrawn
  // without its marks.
  Engine.SelectionStart = Engine.SelectionEnd = nullptr;
  InvalidateView();
  OwnClipboardChange = false;
}

void TQV_Main::PopMenuCopy1Click() {
  CopySelectionToClipboard(nullptr);
}

void TQV_Main::PopMenuAppend1Click() {
  AppendSelectionToClipboard();
}

// The clipboard cannot be added to in place: its text is read out and written back in front of the
// selection. If it cannot be opened or holds no Unicode text, the old text is empty.
void TQV_Main::AppendSelectionToClipboard() {
  std::u16string old;
  if (std::shared_ptr<win::Clipboard> cb = win::GetClipboard(); cb != nullptr && cb->Open()) {
    std::vector<std::uint8_t> bytes;
    // Units are put together low byte first, so 41 00 gives "A". Reading stops at the first zero
    // unit or at the end of the data, and an odd last byte is left out.
    if (cb->GetData(win::CF_UNICODETEXT, bytes))
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) break;
        old += c;
      }
    // Closed before the copy below, which gets the clipboard anew to write to it.
    cb->Close();
  }
  CopySelectionToClipboard(&old);
}

// --- Find --------------------------------------------------------------------

void TQV_Main::ShowFindDialog() {
  XELWideString phrase;
  // With no dialog bound, or one that was cancelled, the last phrase and its place stay as they
  // were.
  if (!AskFindPhrase || !AskFindPhrase(phrase)) return;
  StartFind(phrase);
}

void TQV_Main::StartFind(const XELWideString& phrase) {
  // The top of the screen; a line that carries a paragraph reference is
  // taken where that paragraph starts, as the saved position takes it.
  std::int64_t a = -1;
  // Without lines on the screen the first paragraph's start serves; with no paragraph either, a
  // stays -1.
  if (Engine.ScreenLines.first != nullptr)
    a = GetTextPosition();
  else if (Engine.Paragraphs.first != nullptr)
    a = Engine.Paragraphs.first->StartPos;
  // The end is exclusive: in a text from 0 to 100, position 100 is refused, and so is the -1 of an
  // empty layout.
  if (a < OpenBook.textStart || a >= OpenBook.textEnd) return;
  // The phrase is set before the range, and both before the search. A phrase that yields no words
  // makes FindNextText open the dialog again.
  FindText.SetPhrase(phrase);
  FindText.Begin(a, OpenBook.textStart, OpenBook.textEnd);
  FindNextText();
}

// Goes on from the state kept in FindText, moves the view to the result and marks the words found
// there.
void TQV_Main::FindNextText() {
  const std::int64_t first = OpenBook.textStart;
  const std::int64_t end = OpenBook.textEnd;
  if (first >= end || Engine.TextStream == nullptr) return;
  // Without a phrase there is nothing to find and no place to go to: the
  // reader is asked for one instead of being moved.
  if (FindText.words.first == nullptr) {
    // The dialog starts the search itself through StartFind, so nothing may follow it here.
    ShowFindDialog();
    return;
  }
  XELBookFindRuns runs(Engine.TextStream, &Engine.LineIndex, &Engine.EditedParagraphs, end);
  XELFindOutcome o;
  {
    // The block ends the progress display before the view moves. It must also outlive the search,
    // whose callback holds a reference to it.
    XELProgressScope progress(256, XELWideString(siLang1.GetText("FindText")));
    o = XELFindNext(FindText, runs, first, end, [&progress](std::int32_t at) { progress.SetPosition(at); });
  }
  // This comes before the marking, which looks for the hit among the paragraphs the engine then
  // holds. It runs without a hit too; only the marking depends on found.
  Engine.GoToPosition(Engine.LineHeight / 20, o.hit);
  Engine.SelectionStart = Engine.SelectionEnd = nullptr;
  if (o.found) {
    for (XELRenderParagObject* p = Engine.Paragraphs.first; p != nullptr; p = p->next) {
      // A paragraph from 100 to 200 holds a hit at 100 but not one at 200, which belongs to the
      // next.
      if (!(p->StartPos <= o.hit && o.hit < p->EndPos)) continue;
      // The first word is matched by its exact start, and objects that stand for spaces are passed
      // over. If no word starts there, nothing is marked and the loop below does not run.
      for (XELRenderLineObject* l = p->first; l != nullptr && Engine.SelectionStart == nullptr; l = l->next)
        for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next)
          if (w->StartPos == o.hit && w->SpaceCount == 0) {
            Engine.SelectionStart = Engine.SelectionEnd = w;
            break;
          }
      break;
    }
    // Extends the mark word by word, over the spaces, while a word starts no later than hitEnd.
    // With words at 100, 106, 112 and 120 and a hitEnd of 112, the mark ends with the word at 112.
    // A word with a negative start ends it too.
    for (XELRenderWordObject* w = Engine.SelectionEnd; w != nullptr;) {
      XELRenderWordObject* n = w->Next();
      while (n != nullptr && n->SpaceCount > 0) n = n->Next();
      if (n == nullptr || n->StartPos > o.hitEnd || n->StartPos < 0) break;
      Engine.SelectionEnd = w = n;
    }
  }
  InvalidateView();
}

// --- Speed, full screen, library ---------------------------------------------

void TQV_Main::PopMenuFasterScrollClick() {
  // Each kind of speed has its own stored value: with constant speed the lines per second are
  // stepped, otherwise the characters per second. The other value is left alone.
  if (Options.GetConstantSpeed() != 0)
    Options.SetLinesPerSecond(XELSpeedStep(Options.GetLinesPerSecond(), 1));
  else
    Options.SetCharsPerSecond(XELSpeedStep(Options.GetCharsPerSecond(), 1));
  FasterStopwatch.Restart(win::QueryPerformanceCounter());
}

void TQV_Main::PopMenuSlowerScrollClick() {
  if (Options.GetConstantSpeed() != 0)
    Options.SetLinesPerSecond(XELSpeedStep(Options.GetLinesPerSecond(), -1));
  else
    Options.SetCharsPerSecond(XELSpeedStep(Options.GetCharsPerSecond(), -1));
  SlowerStopwatch.Restart(win::QueryPerformanceCounter());
}

void TQV_Main::PopMenuConstantVariableSpeed1Click() {
  Options.SetQualityPriority(Options.GetQualityPriority() != 0 ? 0 : 1);
}

void TQV_Main::PopMenuFullscreen1Click() {
  // Held up while the window changes its state and size, and lowered before NotifyAll, so that the
  // options' listeners are told once, when the new bounds are in place.
  ++Options.ControlsUpdating;
  if (!FullScreen()) {
    // Taken before the switch, as the way back needs the bounds of the window and not those of the
    // screen.
    const QRect g = geometry();
    WindowedBounds = {g.left(), g.top(), g.width(), g.height()};
    FullScreenMark = 3;
    // The monitor that holds the window's top-left corner, else the primary.
    QScreen* screen = QGuiApplication::screenAt(g.topLeft());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    // The native window may not exist yet, and then there is no handle to move to the screen.
    if (screen != nullptr && windowHandle() != nullptr) windowHandle()->setScreen(screen);
    // A window not shown yet is mapped at the screen's size straight away.
    if (screen != nullptr && !isVisible()) setGeometry(screen->geometry());
    showFullScreen();
    if (screen != nullptr) setGeometry(screen->geometry());
  } else {
    showNormal();
    FullScreenMark = 0;
    // The monitor is looked up again, since the one that held the window may have been unplugged
    // in the meantime; the primary one then takes its place.
    QScreen* screen = QGuiApplication::screenAt(QPoint(WindowedBounds.left, WindowedBounds.top));
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    // Without any screen the saved bounds serve as their own area. Otherwise it is the available
    // area, which leaves out the task bar.
    XELBounds area = WindowedBounds;
    if (screen != nullptr) {
      const QRect a = screen->availableGeometry();
      area = {a.left(), a.top(), a.width(), a.height()};
    }
    const XELBounds b = XELWindowedBounds(WindowedBounds, area);
    setGeometry(b.left, b.top, b.width, b.height);
  }
  if (Scroll != nullptr) Scroll->setFocus();
  InvalidateView();
  --Options.ControlsUpdating;
  Options.NotifyAll();
}

// The scrolling stops before the position is saved, so the place stored is the one where the
// reader stopped. With no tool button the library is shown, as if the button were down.
void TQV_Main::OpenFileClick() {
  if (Options.GetAutoScroll() != 0) PopMenuScrollChange1Click();
  SaveReadingPosition();
  // The button is a switch: down shows the library, up hides it.
  if (ToolButtonLibrary == nullptr || ToolButtonLibrary->isChecked())
    ToolButtonLibraryClick();
  else if (QV_Library != nullptr && QV_Library->isVisible())
    QV_Library->close();
}

// --- The application's events ------------------------------------------------

namespace {

// Reading that a lost focus stops: not reading aloud, nor the cursor mode.
bool StopsWithFocus(XELOptions& o) {
  const std::uint8_t mode = o.GetReadingMode();
  return o.GetAutoScroll() != 0 && mode != 3 && mode != 4;
}

// A scroll mode of 2 or more counts as watching the focus even when the option itself is off.
bool WatchesFocus(XELOptions& o) {
  return o.GetWatchFocus() != 0 || o.GetScrollMode() >= 2;
}

}  // namespace

void TQV_Main::AppMinimize() {
  // Minimising can also deactivate the application. The test for running scrolling keeps the
  // second of the two events from switching it on again.
  if (WatchesFocus(Options) && StopsWithFocus(Options)) PopMenuScrollChange1Click();
  // Saved whether or not the scrolling was stopped. With a book open this also adds the time read
  // so far to its record and starts a new session.
  SaveReadingPosition();
}

void TQV_Main::AppActivate() {
  // A session that is already running keeps its start, so coming back to the window does not
  // shorten the time counted.
  MarkSessionStart();
  // Skins copied into the folders by other means appear.
  if (isVisible()) RefillSkinLists();
}

// Unlike minimising, losing the focus saves nothing and lets the reading session run on.
void TQV_Main::AppDeactivate() {
  if (!WatchesFocus(Options)) return;
  if (StopsWithFocus(Options)) PopMenuScrollChange1Click();
}

// Full screen is left first, as it would cover the help window. Returns false, after a message
// naming the file, when the page is not found.
bool TQV_Main::AppHelp(XELHelpTopic topic) {
  if (FullScreen()) PopMenuFullscreen1Click();
  const XELHelpPage page =
      XELFindHelpPage(std::filesystem::path(win::Utf16ToUtf8(Folders.ProgramFolder)), vcl::ActiveLanguage(), topic);
  if (!page.found) {
    XELStartTrace("help missing " + page.file.string());
    std::u16string text = siLang1.GetText("HelpMissing");
    text += win::Utf8ToUtf16(page.file.string());
    vcl::ShowErrorMessage(text);
    return false;
  }
  // The new object is not kept here: its constructor is relied on to set QV_Help, which is used
  // just below. Being a child of this window, it is deleted with it.
  if (QV_Help == nullptr) new TQV_Help(this);
  // Arrowing through the options tree over its Help node leaves the keys
  // in the tree.
  const bool activate = !TQV_Help::KeepFocus;
  // The request holds for one page only: once read it is lowered, and the next call activates the
  // help window again. A missing page returns earlier and leaves it raised.
  TQV_Help::KeepFocus = false;
  QV_Help->ShowPage(QString::fromStdString(page.file.string()), activate);
  return true;
}

bool TQV_Main::AppHelpHere() {
  // In the options panel the help speaks of the options; elsewhere of reading.
  QWidget* focus = QApplication::focusWidget();
  // The focus is null when no widget of the program has it, and the reading page is then shown. A
  // panel that is open without holding the focus gives the reading page too.
  const bool inOptions =
      PanelOptions != nullptr && PanelOptions->isVisible() && focus != nullptr && PanelOptions->isAncestorOf(focus);
  return AppHelp(inOptions ? XELHelpTopic::Options : XELHelpTopic::Reading);
}
