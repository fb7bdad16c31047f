// The main window's creation: the start-up steps in their order, the
// application's message hook (Esc cancel and the hand-over mailbox) and the
// last line of defence for failures.
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <cmath>
#include <cstdlib>

#include "TQV_Main.h"
#include "TQV_MainEarlyPage.h"
#include "XELChars.h"
#include "XELKeys.h"
#include "XEL_ErrorLog.h"
#include "XEL_FilesSystem.h"
#include "XEL_ImportFrontEnds.h"
#include "XEL_Keyboard.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_StartUp.h"
#include "import/windows/TQV_Import.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

// Routes every event the application delivers through AppMessage.
class AppMessageHook : public QObject {
 public:
  explicit AppMessageHook(TQV_Main* window) : window_(window) {}
  bool eventFilter(QObject* receiver, QEvent* event) override { return window_->AppMessage(receiver, event); }

 private:
  TQV_Main* window_;
};

void ShowFailureBox(const char16_t* text) {
  if (QApplication::instance() == nullptr) return;
  QMessageBox::critical(nullptr, QStringLiteral("Velloquintarium Professional"), QString::fromUtf16(text),
                        QMessageBox::Ok);
}

void Step(int n, const char* what) {
  XELStartTrace("step " + std::to_string(n) + " " + what);
}

void StartFailed(const XELStartFailure& failure) {
  TQV_Main::StartFailureHandler(failure.message, failure.path);
}

}  // namespace

// Start-up failures end the process after their message: nothing is saved.
void TQV_Main::ShowStartFailure(const std::u16string& message, const std::u16string& path) {
  // The splash would stand in front of the message.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowType() == Qt::SplashScreen) w->hide();
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Velloquintarium Professional"),
                  QString::fromStdU16String(message + path), QMessageBox::Abort);
  box.exec();
  // A folder the program may not write is a failure the caller must see.
  XELEndProcessAtOnce(message == kXELMsgNoAccess ? 1 : 0);
}

void TQV_Main::WriteErrorLog(const XELWideString& text) {
  XELErrorLog::Write(text);
}

void TQV_Main::FormCreate() {
  Step(1, "allocation wrapper");
  XELInstallMemoryWrapper();

  Step(2, "initial state");
  HandOverReady = false;
  EscCancelArmed = false;
  EscCancelRequested = false;
  FullScreenMark = 0;

  Step(3, "speed-variation table");
  const double base = std::exp(std::log(20.0) * 0.02);
  for (int i = 0; i <= 100; ++i) SpeedVariation[static_cast<std::size_t>(i)] = std::pow(base, 50 - i);

  // Step 4, the counter probe, pins the main thread only when the counter
  // steps back; the monotonic clock of Linux never does, so it is left out.

  // The worker pool is made with the frame (BindFrame), before this.
  if (WorkerPool != nullptr) Step(5, "worker pool");

  Step(6, "application events");
  XELSetFailureDisplay(&ShowFailureBox);
  if (QCoreApplication::instance() != nullptr) {
    AppMessageFilter = std::make_unique<AppMessageHook>(this);
    QCoreApplication::instance()->installEventFilter(AppMessageFilter.get());
  }

  Step(7, "product caption");
  siLang1.SetText("Saving", 1, u"Saving ...");
  // The library scan's texts: the main collection's name and its progress caption.
  siLang1.SetText("CollectionMain", 1, u"MAIN");
  siLang1.SetText("Loading", 1, u"Loading ...");
  ProductCaption = std::string("Velloquintarium Professional ") + kXELVersionText;

  Step(8, "program folder");
  if (FolderInputs.programFolder.empty()) FolderInputs = XELFolderInputs::FromSystem();
  Folders.ProgramFolder = FolderInputs.programFolder;

  Step(9, "key material");
  XELKeys::BookKeyTable();

  Step(10, "Log.txt removed");
  XELDeleteFile(XELWideString(Folders.ProgramFolder + u"Log.txt"));

  Step(11, "command line, Mode.cfg, books folder");
  CommandLine = XELParseCommandLine(CommandLineArgs);
  const XELModeConfig mode = XELReadModeConfig(Folders.ProgramFolder + u"Mode.cfg");
  Folders = XELComputeFolders(FolderInputs, CommandLine, mode);
  // Error.log goes next to the program, or into the data folder when the
  // program folder cannot be written.
  if (!FolderInputs.programFolderWritable) XELForceDirectories(XELWideString(Folders.DataFolder));
  XELErrorLog::SetFolder(FolderInputs.programFolderWritable ? Folders.ProgramFolder : Folders.DataFolder);
  if (XELStartFailure f = XELPrepareBooksFolder(Folders); f.failed) return StartFailed(f);
  BooksFolder = XELWideString(Folders.BooksFolder);
  ImportFileArgument = XELWideString(CommandLine.importFile);
  // The file is imported once the window shows: its language modules load,
  // and the file is read and analysed, while the window is made.
  if (!ImportFileArgument.IsEmpty() && XELFileExists(ImportFileArgument))
    XELStartLanguageWarmUp(XELWideString(Folders.LanguagesFolder), ImportFileArgument);
  PendingPosFile = XELWideString(CommandLine.pendingPosFile);
  NoScanLibrary = CommandLine.noScanLibrary;

  Step(12, "interface languages");
  LanguageNames = {u"English", u"German", u"French", u"Spanish"};
  LanguageIndex = 0;
  LoadInterfaceLanguages();

  Step(13, "shared folders and temporary folder");
  BookSkinFolder = XELWideString(Folders.SkinsFolder);
  ScrollSkinFolder = XELWideString(Folders.ScrollSkinsFolder);
  if (XELStartFailure f = XELCheckSharedFolders(Folders); f.failed) return StartFailed(f);
  TempFolderOwner = std::make_unique<win::TempFolder>("ZOROvoded");
  if (!TempFolderOwner->Valid() || !XELCheckFolderAccess(win::Utf8ToUtf16(TempFolderOwner->Path())))
    return StartFailed({true, kXELMsgNoTempFolder, win::Utf8ToUtf16(TempFolderOwner->Path())});
  TempFolder = XELWideString(win::Utf8ToUtf16(TempFolderOwner->Path() + "/"));

  Step(14, "global configuration");
  LoadGlobalConfig();

  Step(15, "menu shortcuts and global hot keys");
  ApplyShortCuts();
  // The second transform of secured books is built on first use by the
  // book key module.
  Step(16, "code-page list");
  CodePageList = XELBuildCodePageList();
  CodePageIndex = XELSelectCodePage(CodePageList, static_cast<std::int32_t>(win::GetACP()), StartValues.codePage);

  Step(17, "built-in profiles");
  // Only a configuration without a profile list gets the built-in ones: an
  // empty list is the user's own (all deleted) and stays empty.
  if (GlobalConfig.Find(kCfgProfiles) == nullptr) XELCreateBuiltInProfiles(ProfileTree);

  // The parts of the window that its constructor has made (the options
  // panel's pictures and pages, and the hint window come with their own
  // windows).
  if (Scroll != nullptr) Step(25, "reading surface");
  if (Options.OnRelayout) Step(26, "settings callbacks");
  if (statisticsTimer_ != nullptr) Step(28, "timer thread");
  Step(32, "speech drivers");
  StartSpeechDrivers();
}

bool TQV_Main::AppMessage(QObject* receiver, QEvent* event) {
  if (receiver != nullptr) LastEventReceiver = receiver->objectName();
  bool handled = false;
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && EscCancelArmed) {
    EscCancelRequested = true;
    handled = true;
  }
  // Qt offers a key to the shortcuts before it becomes a key press: taken
  // here, Esc stops the operation instead of running a window's Esc command
  // (the library's "Close Library" under its own running repack).
  if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      EscCancelArmed) {
    event->accept();
    handled = true;
  }
  // The mailbox opens at the end of the start, before the reading loop.
  if (HandOverEnabled && !HandOverMailboxTried && StartFinished) {
    HandOverMailboxTried = true;
    const XELWideString name = XELFileMemStream::ProgramMailboxName();
    if (HandOverMailbox.Open(name) == 0 || HandOverMailbox.Create(name, XELFileMemStream::ProgramSlots) == 0) {
      HandOverReady = true;
      // A driver's second start knows from here on that it reaches this reader.
      if (std::getenv("XEL_TRACE_FILE") != nullptr) XELStartTrace("mailbox open");
      // Events alone would leave an idle reader deaf to a second start.
      HandOverPoll = new QTimer(this);
      HandOverPoll->start(100);
    }
  }
  if (!HandOverReady) return handled;
  HandOverReady = false;  // messages of modal windows below must not start a second hand-over
  if (HandOverMailbox.Receive(nullptr)) {
    XELMem bytes;
    if (HandOverMailbox.Receive(&bytes)) {
      XELWideString path;
      if (bytes.Size() >= 2) {
        const auto* units = reinterpret_cast<const char16_t*>(bytes.Data());
        const std::int32_t count = static_cast<std::int32_t>(bytes.Size() / 2);
        path = XELWideString::FromUnits(units, XELWideString::LengthBounded(units, count));
      }
      if (!path.IsEmpty() && XELFileExists(path)) {
        // The reader leaves its place for what comes: automatic reading
        // stops and the place is saved first.
        if (Options.GetAutoScroll() != 0) PopMenuScrollChange1Click();
        SaveReadingPosition();
        XELStartTrace("hand-over " + win::Utf16ToUtf8(path.View()));
        if (XELEndsWithNoCase(path.CStr(), path.Length(), u".pos", 4)) {
          OpenPendingPosFile(path);
        } else {
          ImportHandedOverFile(path);
        }
      }
    }
  }
  HandOverReady = true;
  return handled;
}

void TQV_Main::OpenStartBook() {
  // The last book of the configuration, when its file is still in the
  // books folder.
  XELWideString lastPath;
  if (!StartValues.lastBookName.IsEmpty()) {
    lastPath = XELWideString(std::u16string(BooksFolder.View()) + std::u16string(StartValues.lastBookName.View()));
    StartValues.lastBookName.Clear();
    if (!XELFileExists(lastPath)) lastPath.Clear();
  }
  // The command line's file is imported and shown instead.
  bool opened = false;
  if (!ImportFileArgument.IsEmpty() && XELFileExists(ImportFileArgument)) {
    XELStartTrace("start import " + win::Utf16ToUtf8(ImportFileArgument.View()));
    // A large file's first page shows while the import still runs.
    XELMainWantEarlyPage(*this);
    // The window was shown at its placement, but Qt paints it only once it
    // has read the server's first exposure of it, and the import window's
    // first wait is a while off (the library window is bound and the import
    // window made first): the events already come in are taken now, so a
    // page that is there paints at once. Nothing can hand a file over yet
    // (the mailbox opens at the end of the start), but the user's close can
    // come in with them: as between the start's steps, a window that has
    // closed down starts nothing more.
    if (XELMainShowsEarlyPage(*this)) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      if (ClosedDown) return;
    }
    opened = ImportHandedOverFile(ImportFileArgument);
  }
  if (!opened && !lastPath.IsEmpty() && Library != nullptr) {
    if (XELLibraryFile* book = Library->FindFileByName(XELBookFileName(lastPath))) {
      opened = OpenLibraryBook(book) == 0;
      if (opened) XELStartTrace("last book opened " + win::Utf16ToUtf8(book->path.View()));
    }
  }
  if (!opened) {
    PressLibraryButton();
    XELStartTrace("library window shown");
  }
  // A position file of the command line is opened by the library window.
  if (!PendingPosFile.IsEmpty()) {
    const XELWideString pos = PendingPosFile;
    OpenPendingPosFile(pos);
  }
  StartFinished = true;
}

bool TQV_Main::ImportHandedOverFile(const XELWideString& path) {
  TQV_Import& import = TQV_Import::Instance();
  // A second hand-over while the import window works joins its queue.
  if (import.isVisible()) {
    import.AddFile(path);
    return false;
  }
  // The books go into the library window's library, and its lists take
  // them in.
  if (QV_Library != nullptr || LibraryAtStart != nullptr) LibraryWindow().BindImport(import);
  // Without the library window the import still needs to know where books go.
  if (import.Pipeline.BooksFolder().IsEmpty()) import.Pipeline.SetBooksFolder(BooksFolder);
  if (import.Pipeline.TempFolder.IsEmpty()) import.Pipeline.TempFolder = TempFolder;
  import.ImportFiles({path});
  // The early page goes before anything else opens (or the library window
  // shows): the imported book opens at the same page.
  XELMainDropEarlyPage(*this);
  XELLibraryFile* book = import.LastImportedBook();
  if (book == nullptr || OpenLibraryBook(book) != 0) return false;
  XELStartTrace("opened " + win::Utf16ToUtf8(book->path.View()));
  raise();
  activateWindow();
  return true;
}

void TQV_Main::OpenPendingPosFile(const XELWideString& path) {
  PendingPosFile = path;
  // The library window opens it once it shows (its deferred action 2).
  LibraryWindow().DeferredAction = 2;
  PressLibraryButton();
}
