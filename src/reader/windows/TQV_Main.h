// The main window. Its members come from several subsystems; each group below
// is owned by the subsystem named in its comment.
#pragma once
#include <QRegion>
class QKeySequence;
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "XELListItem.h"
#include "XELReplace.h"
#include "XELSAPI4.h"
#include "XELSAPI5.h"
#include "XELSAPIC.h"
#include "XEL_CodePageList.h"
#include "XEL_ColorDict.h"
#include "XEL_Commands.h"
#include "XEL_Config.h"
#include "XEL_DDraw.h"
#include "XEL_DefaultSettings.h"
#include "XEL_DisplaySettings.h"
#include "XEL_Find.h"
#include "XEL_Folders.h"
#include "XEL_Frame.h"
#include "XEL_Help.h"
#include "XEL_HotKeys.h"
#include "XEL_Mailbox.h"
#include "XEL_Motion.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"
#include "XEL_ReaderBook.h"
#include "XEL_ReadingLoop.h"
#include "XEL_ReadingView.h"
#include "XEL_RenderParag.h"
#include "XEL_Settings.h"
#include "XEL_Skin.h"
#include "XEL_TimerTick.h"
#include "XEL_TouchButtons.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"
#include "platform/win/win_folders.h"

class QComboBox;
class QSystemTrayIcon;
class QPushButton;
class QTimer;
class QMenu;
class TQV_Bookmarks;
class TQV_Library;
class TQV_OpenFile;
struct XELLibraryAtStart;
class TQV_Profile;
class TQV_ShortCuts;
class TQV_JumpPos;
class TQV_Percent;
class QPainter;
class QProcess;
namespace media {
class WavePlayer;
}
class QTime;
class QToolBar;
class QToolButton;
class TQV_TelePrompter;
class TQV_Find;
class TQV_Wizard;
class TQV_OptionsPanel;
class TQV_ViewPages;
class TQV_SpeechPages;
class TQV_SpchDictEdit;
class TQV_ColorDictEdit;
namespace optpanel {
class TSpeedButton;
}
class XELXMLData;
struct XELPosFileFields;
class TXELScroll;
class XELLibrary;
class XELLibraryFile;

// Private messages between the program's own windows and threads.
inline constexpr std::uint32_t WM_QV_MAIN_START = vcl::WM_APP + 0x1000;    // start and reading loop
inline constexpr std::uint32_t WM_QV_POOL_RESULTS = vcl::WM_APP + 0x1008;  // worker-pool results

namespace shell {
class DesktopServices;
class ReadingInhibitor;
}  // namespace shell
class XELTimer;

class TQV_Main : public vcl::TForm {
  Q_OBJECT
 public:
  explicit TQV_Main(QWidget* parent = nullptr);
  ~TQV_Main() override;

  // --- Reading window and application shell ---
  // How many times the start message has reached the window.
  int StartMessagesHandled() const { return startMessages_; }

  // The main window's texts by key in the active interface language.
  vcl::TsiLang siLang1{"TQV_Main"};
  // Shows a text of the main window as an error message with one OK button.
  void ShowError(const std::string& key);
  // The settings block of the reader.
  XELOptions Options;
  // The reader's search phrase and its positions in the open book.
  XELFindText FindText;
  // Set until the start has finished: no reading position is saved then.
  bool ProgramStarting = false;
  // Stores the reading position, the go-to values and the bookmarks into the
  // open book; nothing while starting, without a book or while the library
  // is busy.
  void SaveReadingPosition();
  // Invalidates the reading surface.
  void InvalidateView();
  // The start of the reading session (days since 30 December 1899), set
  // once by the first book opened; 0 while none is set.
  double SessionStart = 0;
  void MarkSessionStart();
  // Adds the time since the session's start to the open book's reading
  // time and ends the session.
  void EndReadingSession();

  // --- Reading window and application shell: start, folders, configuration, hand-over ---
  // The creation handler: builds the reader's state while the window is
  // hidden (allocation wrapper, folders, configuration, shortcut tables,
  // profiles). A start-up failure shows its message and ends the process
  // with exit code 0.
  void FormCreate();
  // What the folders are made from and the arguments of this start (set
  // before FormCreate; tests point them at a temporary program folder).
  XELFolderInputs FolderInputs;
  std::vector<std::u16string> CommandLineArgs;
  XELCommandLine CommandLine;
  // ProgramFolder, DataFolder, SharedFolder, BooksFolder and the skin,
  // dictionary and language folders, each ending with "/".
  XELFolders Folders;
  XELWideString BooksFolder;
  XELWideString ImportFileArgument;
  XELWideString PendingPosFile;
  bool NoScanLibrary = false;
  // The private temporary folder (0700), removed with its content when the
  // window goes; TempFolder holds its name.
  std::unique_ptr<win::TempFolder> TempFolderOwner;
  // The speed-variation table: entry i is 20^((50 - i) / 50).
  // Filled at construction too, so that a window not started through the
  // whole start-up (a test's) measures pictures the same way.
  std::array<double, 101> SpeedVariation = [] {
    std::array<double, 101> t{};
    const double base = std::exp(std::log(20.0) * 0.02);
    for (int i = 0; i <= 100; ++i) t[static_cast<std::size_t>(i)] = std::pow(base, 50 - i);
    return t;
  }();
  // The product caption the caption painter shows.
  std::string ProductCaption;
  // The code pages offered for books and which one is selected.
  std::vector<XELCodePageEntry> CodePageList;
  std::int32_t CodePageIndex = 0;
  // The interface languages and the selected one.
  std::vector<std::u16string> LanguageNames;
  std::int32_t LanguageIndex = 0;
  // The global configuration as loaded (emptied by the first loop run) or
  // as last saved, which file it came from, and the profiles.
  XELOpt GlobalConfig;
  XELConfigSource GlobalConfigSource = XELConfigSource::None;
  XELOpt ProfileTree;
  // Window and last-use values of the configuration; saving writes the
  // window's current ones.
  XELStartWindowValues StartValues;
  // Values whose windows are not built yet, carried from load to save; a
  // window that keeps its own values writes them through OnSaveConfig,
  // after the carried ones, when the configuration is saved.
  XELOpt CarriedConfig;
  std::function<void(XELOpt& config)> OnSaveConfig;
  // Loads Global.cfg (else GlobalOld.cfg) and takes its values over.
  void LoadGlobalConfig();
  // Places the window as the configuration says: the stored bounds moved
  // onto a screen's work area (at least 640 x 480), then 0 full screen
  // (through the command, so the window knows it), 1 maximised, else normal.
  void ApplyStartPlacement();
  // Rebuilds the configuration from the current settings and writes it;
  // nothing before the first loop run, after an unexpected failure or while
  // the library is busy. A failure ends the process.
  void SaveAllSettings();
  bool SaveAllowed() const;
  // The agreed close has saved the configuration.
  bool ClosedDown = false;
  // Appends a line to Error.log; usable before the window exists.
  static void WriteErrorLog(const XELWideString& text);
  // The second-instance mailbox and the Esc cancel of long operations. Only
  // the program's running reader opens the mailbox (the entry sets
  // HandOverEnabled), so windows made by tests never take its messages.
  bool HandOverEnabled = false;
  XELFileMemStream HandOverMailbox;
  bool HandOverReady = false;
  bool EscCancelArmed = false;
  bool EscCancelRequested = false;
  // The application's message hook: runs for every event the application
  // delivers; true when the event was handled (Esc while a long operation
  // runs).
  bool AppMessage(QObject* receiver, QEvent* event);
  // What a hand-over does with a file: a ".pos" file is opened through the
  // library window (OpenPendingPosFile), any other is imported through the
  // import window and the book it made opened (true then).
  bool ImportHandedOverFile(const XELWideString& path);
  void OpenPendingPosFile(const XELWideString& path);
  // Set at the end of the start (the last book or the command line's file
  // opened); from then on the hand-over mailbox is read.
  bool StartFinished = false;
  // The start's book: the command line's file imported, else the last book
  // of the configuration, else the library window; then a position file of
  // the command line. The mailbox opens after it.
  void OpenStartBook();
  // Name of the object that last received an event: the sender that the
  // exception handler names.
  QString LastEventReceiver;
  // Shows a start-up failure (error sign, one Abort button) and ends the
  // process: the default of StartFailureHandler, which a test that must
  // live on replaces.
  static void ShowStartFailure(const std::u16string& message, const std::u16string& path);
  static inline void (*StartFailureHandler)(const std::u16string& message,
                                            const std::u16string& path) = &TQV_Main::ShowStartFailure;
  std::unique_ptr<QObject> AppMessageFilter;
  QTimer* HandOverPoll = nullptr;
  bool HandOverMailboxTried = false;

  // --- Library window: the Library command (TQV_MainLibrary.cpp) ---
  // Shows the library window, making it on first use.
  void ToolButtonLibraryClick();
  // The Library button pressed by a command: down, then OpenFileClick.
  void PressLibraryButton();
  // The fields of the position file whose book the library is to find
  // (deferred action 1 of the library window).
  std::unique_ptr<XELPosFileFields> PositionSearch;
  void SearchLibraryForPosition();
  // At the first start message of the program: the books folder scanned
  // into the library (only the cached records under "/NOSCANLIB"), its saved
  // view read, and its state saved with the configuration from then on. The
  // library window, when it is not there yet, is made later (LibraryWindow):
  // the start book shows first.
  void StartLibrary();
  // The library window, made (with the started library and its view) when
  // it is not there yet.
  TQV_Library& LibraryWindow();
  // The library window made at the first idle moment after the book's
  // first paint, so that it is there as before for everything after that.
  void MakeLibraryWindowLater();
  // The library and open-file windows come back where the last run left
  // them (their rectangles, panel widths and columns in the configuration);
  // StoreWindowPlaces writes what they show now.
  void PlaceLibraryWindow(TQV_Library& window);
  void PlaceOpenFileWindow(TQV_OpenFile& window);
  void StoreWindowPlaces(XELOpt& config);
  // The library started without its window, until the window takes it.
  std::shared_ptr<XELLibraryAtStart> LibraryAtStart;

  // --- Reading window and application shell: the reading loop and the motion steps ---
  // The frame clock, the page clock and the statistics of automatic reading
  // (its frame timing is the engine's), and the steps that move the text.
  XELReadingLoop ReaderLoop{Engine.Frame};
  XELMotion Motion{ReaderLoop, Options, Engine};
  // The program's entry sets it: the start message then runs the reading
  // loop until the window closes. Windows made by tests leave it clear and
  // run passes themselves.
  bool ReaderLoopOnStart = false;
  // Loop set-up, then passes while ReaderLoop.Running is set.
  void WMReaderLoop();
  // The loop set-up alone: the settings copies and the clock.
  void StartReaderLoop();
  // One pass with the settings copies refreshed.
  void ReaderLoopPass();
  // The start/stop command of automatic reading.
  void PopMenuScrollChange1Click();
  // Five times a second while automatic reading runs: the frame statistics.
  void TimerThreadTick();
  // The speed settings changed: the frame rate follows.
  void ApplySpeedSettings();
  void SetPixelRate(std::int32_t rate);
  void UpdateScrollRate();
  void ScrollStep(std::int32_t n);
  void PageStep(bool move);
  void JumpStep(bool move);
  // Scrolls the reading surface by dy (negative: the text goes up) and
  // draws what the move uncovered.
  void ScrollSurfaceBy(std::int32_t dy);
  // Moves the text by dy, animated over the seconds as the text-movement
  // setting says.
  void AnimateTextMove(std::int32_t dy, double seconds);
  // The characters on the screen; see XELMeasureVisibleText.
  std::int32_t MeasureVisibleText(std::int32_t count, std::int32_t* distance);

  // --- Reading window and application shell: positions and navigation ---
  // The text position of the screen (see XELGetTextPosition).
  std::int32_t GetTextPosition();
  // Page and line steps: the distance (negative moves the text up); with
  // animate the text moves, else the caller moves it.
  std::int32_t PageDown(bool animate);
  std::int32_t PageUp(bool animate);
  std::int32_t LineDown(bool animate);
  std::int32_t LineUp(bool animate);
  // With pages turning by themselves (book view, Page Down, Speech or
  // Cursor mode) the line keys change the page time instead: true then.
  bool AdjustPageTime(long double seconds);
  // n line steps laid out one after another and shown as one animated move
  // (the mouse wheel).
  void LinesDown(std::int32_t n);
  void LinesUp(std::int32_t n);
  void GoToBookStart();
  void GoToBookEnd();
  // The reader's own page speed from two animated page-downs in a row.
  void MeasurePageSpeed();
  std::int32_t PagePixelRate = 0;
  std::int32_t PageCharRate = 0;
  // Records the screen's position in the position history and returns it;
  // -1 when nothing is on the screen.
  std::int64_t SavePositionToHistory(bool resetBack);

  // --- Book container and book model: the open book ---
  // 0 when the record is the open book, 1 when it could not be opened (the
  // library then marks the record missing).
  std::int32_t OpenLibraryBook(XELLibraryFile* record);
  // Saves the reading position and closes the open book; harmless without one.
  void CloseBook();
  // Closes the open book without saving.
  void ReleaseBook();
  // The library takes the open book's file back.
  void OnBookRelease();

  // --- Book container and book model: rewriting and converting books ---
  // The library whose options (compression level 36) the rewrites use; set
  // by the library window, level 1 while there is none.
  XELLibrary* Library = nullptr;
  // Rewrites a book with another compression level, its edited paragraphs
  // merged in. Automatic reading stops first; the open book is closed
  // before and opened again after. Failures end it silently (the book file
  // is then as it was, or the record is marked missing).
  void ResaveBook(XELLibraryFile* record, std::int32_t level, bool showProgress);
  // The rewrite itself.
  void WriteBookContainer(XELLibraryFile* record, std::int32_t level, bool showProgress);
  // Converts an old ".book" file into a book container at the library's
  // level: the new file's size, or -1 when it is not an old book or the
  // conversion failed.
  std::int64_t ConvertOldBook(const XELWideString& oldPath, XELWideString& newPath);

  // --- Settings, skins and profiles: default settings ---
  // The built-in value of every setting, replaced by the global
  // configuration's when the window is created.
  XELDefaultSettings DefaultSettings;
  // Fills the settings block: with `all` every default first, then in both
  // cases the open book's own values (record values where the book has
  // none) and its library data; one flush of the change callbacks at the end.
  void SetDefaultOptions(bool all);
  // The open book's author, title, series, file names, sizes and
  // compression into the settings block (empty without a book).
  void CopyBookInfoToOptions();

  // --- Text layout and rendering ---
  XELRenderParag Engine;
  XELUndoPos UndoPos;  // the history of reading positions
  // The open book: its record, container reference and loaded streams.
  XELReaderBook OpenBook{Engine};
  // The full-relayout callback of the settings block: skins, side bars,
  // text settings, colouring patterns and the choices the surfaces allow,
  // then the text laid out again.
  void ApplyDisplaySettings(bool value);
  // Set while display settings are applied: nothing is painted then.
  bool SettingsApplying = false;
  XELSkinSlot BookSkin;
  XELSkinSlot ScrollSkin;
  // Folders of the book skins, the scroll skins and temporary files, each
  // ending with "/".
  XELWideString BookSkinFolder;
  XELWideString ScrollSkinFolder;
  XELWideString TempFolder;
  // Widths of the reading surface's side bars.
  XELSideBarWidths SideBars;
  // The colourising dictionaries found at start.
  XELColorize ColorDictionaries;
  // DirectDraw surfaces made for the scroll view.
  std::int32_t DirectDrawSurfaces = 0;
  // Which super-scroll and anti-flicker choices the options page offers.
  XELOptionButtons AllowedChoices;
  // The options page's "no anti-flicker" choice: the level becomes 0.
  void RadioButtonAntiFlicker0Click();
  // The font of a text type (0 proportional, 1 fixed width, 2 book; -1 the
  // current one) as the settings describe it.
  vcl::TFont CreateTextFont(std::int32_t textType) const;
  // The engine's text canvas and its measurements.
  vcl::TBitmap TextBitmap{1, 1};
  XELCanvasMeasure TextMeasure{TextBitmap.Canvas()};
  // The colour behind the text of the current text type.
  vcl::TColor MainPanelColor = 0;
  // References of the speed conversion: f x f over the oversampled area of
  // an "A", and the height of an "A" on the text canvas.
  double SpeedMeasureFactor = 1.0;
  std::int32_t ReferenceHeight = 0;

  // --- Text layout and rendering: the reading surface ---
  // The control the book is shown on (a child of the window) and the view
  // that draws the engine's lines into its picture.
  TXELScroll* Scroll = nullptr;
  XEL_DDraw DirectDraw;
  XELReadingView View{Engine};
  // The surface's paint callback.
  void ScrollPaint();
  // Enables and greys the reading menu's items (the reading view's hook).
  void ApplyMenuState(const XELReadingMenuState& m);
  // Runs the reading menu's item bound to this key when no keyboard command
  // carries it (the menu shows the key; the item is enabled).
  bool RunMenuKey(const QKeySequence& key);
  // Lays the reading surface out for the window (its height changed by
  // `heightChange`) and gives the engine its surface and layout sizes.
  void LayoutReadingSurface(std::int32_t heightChange);
  // The surface's client rectangle on the screen; a change since the last
  // call makes the DirectDraw surfaces' pictures invalid.
  QRect GetSurfaceScreenRect();
  // A blit changed the DirectDraw primary surface (the screen): the part
  // under the reading surface is noted and shown. Its pixels go into the
  // surface's picture once, when the step ends or the surface paints
  // (ShowPrimaryPicture), however many sub-pixel presents a step makes.
  void ShowPrimaryChange(const QRect& screen);
  void ShowPrimaryPicture();
  // The reading menu of the surface (its items are the reading window's).
  QMenu* PopupMenu1 = nullptr;
  // The open book's compression level (0 to 9); disabled without a book.
  QComboBox* ComboBoxCompressionCurrent = nullptr;
  // Copies of display settings the renderers and picture scaling read.
  bool HighQualityScale = false;
  std::int32_t TeleMainMode = 0;
  std::int32_t TeleSecondMode = 0;
  // Geometry of the surface, written only by LayoutReadingSurface: the text
  // area (the surface less its bars, limited by a teleprompter monitor), the
  // whole surface width, and the size the engine lays text out for.
  std::int32_t ViewWidth = 0;
  std::int32_t ViewHeight = 0;
  std::int32_t SurfaceWidth = 0;
  std::int32_t TextWidth = 0;
  std::int32_t TextHeight = 0;
  // The teleprompter window is shown on the other monitor.
  bool TeleprompterShown = false;
  // Paints the teleprompter window from the reading view.
  void TelePrompterPaint();

  // --- Settings, skins and profiles: skin descriptions and pictures ---
  // The decoded picture of each kind of skin (24-bit), or its error picture.
  vcl::TBitmap BookSkinPicture{0, 0};
  vcl::TBitmap ScrollSkinPicture{0, 0};
  // 0 no skin, 1 error picture, 2 skin loaded.
  std::int32_t BookSkinState = 0;
  std::int32_t ScrollSkinState = 0;
  // Set when the next load of that kind is to apply the skin's fonts.
  bool ApplyBookSkinFonts = false;
  bool ApplyScrollSkinFonts = false;
  // Load the skin whose description is read, from its zip; broken rules
  // show the error picture of that kind.
  void LoadBookSkin(const XELWideString& path);
  void LoadScrollSkin(const XELWideString& path);
  // Applies one font section of a scroll skin ("FontProp" when proportional,
  // else "FontMono"); a broken key shows the error picture.
  void LoadScrollSkinFont(const XELOptIni& section, bool proportional);
  // Replaces the picture of that kind by the error picture (state 1).
  void ShowSkinError(XELSkinKind kind, const std::string& message);
  // The loader of a kind for the display settings. When the settings name
  // another skin than the loaded one, the kind is dropped first (state 0,
  // empty picture), so that a skin without a description shows nothing.
  std::function<void(const XELWideString&)> SkinLoader(XELSkinKind kind);

  // --- Settings, skins and profiles: book-mode frames, skin backgrounds, book pictures ---
  // The book-mode background (surface-sized) and the bitmap a frame is
  // composed in. The scroll background is the reading view's ScrollSkin,
  // and its re-scale mark the view's ScrollSkinRescale.
  vcl::TBitmap BookBackground{0, 0};
  vcl::TBitmap FrameBitmap{0, 0};
  bool BookBackgroundDirty = true;
  // The colour-correction table is the view's ColorTable; these are the
  // values it was last built from.
  XELColorCorrectionMemo ColorCorrectionMemo;
  void BuildColorCorrectionTable(std::int32_t brightness, std::int32_t contrast, std::uint8_t* table, double gamma);
  // The settings block's colour-correction callback: the view repaints
  // with the new scope.
  void ColorCorrectionChanged(bool value);
  // What the colour-correction page's controls store (the page itself is
  // not built): the scope's item, a track bar's position, an edit's text.
  // Texts out of range or not numbers change nothing.
  void RadioGroupColorCorrectionClick(std::int32_t item);
  void TrackBarBrightnessChange(std::int32_t position);
  void TrackBarContrastChange(std::int32_t position);
  void TrackBarGammaChange(std::int32_t position);
  void EditBrightnessChange(const QString& text);
  void EditContrastChange(const QString& text);
  void EditGammaChange(const QString& text);
  // The picture upscale percentage (100..1600) from its edit's text.
  void EditImageUpScaleChange(const QString& text);
  // Composes one book-mode frame and draws it at (0, 0) of the canvas;
  // target 0 the reading surface, 1 the teleprompter window.
  void ComposeFrame(std::int32_t target, vcl::TCanvas& canvas);
  // The quick pass of a background at once, the high-quality one on the
  // worker pool.
  void PrepareBookSkinImages();
  void PrepareScrollSkinImages();
  // The background of the current view when it is marked for re-scaling or
  // no longer fits the text area (a scroll background keeps its picture's
  // proportions, so only its width has to fit).
  void PrepareSkinImagesIfNeeded();
  // The skin pages' previews, drawn into a bitmap of the box's size.
  void PaintBoxSkinPaint(vcl::TBitmap& box);
  void PaintBoxScrollSkinPaint(vcl::TBitmap& box);
  // Picture n of the open book into the bitmap at that size (24-bit); the
  // bitmap keeps its content when the picture cannot be shown.
  void LoadBookImage(XELRenderParag& engine, vcl::TBitmap& bitmap, std::int32_t height, std::int32_t width,
                     std::int32_t n);
  void ScaleImageInto(vcl::TBitmap& source, vcl::TBitmap& target, std::int32_t height, std::int32_t width);
  // Worker-pool callbacks of a background scaling (data: the window).
  static void ScaleSkinTask(void* data, XELMultiThreadTask* task);
  static void SkinScaleDone(void* data, XELMultiThreadTask* task);
  // Asks the main thread, through WM_QV_POOL_RESULTS, to run the pool's
  // finished work; callable from any thread.
  void NotifyPoolWork();
  void WMRunMainThreadTasks();
  XELSkinScaler SkinScaler;
  XELMultiThreadGroup* PoolMainGroup = nullptr;
  XELMultiThreadGroup* PoolWorkerGroup = nullptr;
  // The window's worker pool. Declared after everything its tasks reach, so
  // that its threads stop before those members go.
  std::unique_ptr<XELMultiThread> WorkerPool;

  // --- Bookmarks, position files, jump and go-to, touch buttons ---
  // The windows, made on first use and owned by this window.
  TQV_Bookmarks& BookmarksWindow();
  TQV_Percent& PercentDialog();
  TQV_JumpPos& JumpDialog();
  // The go-to dialog filled from the screen; on OK the text moves there and
  // the book keeps the chosen mode, total pages and page size.
  void ShowGoToPercentDialog();
  // The bookmarks window over the current position: OK moves the text to
  // the chosen place, Retry hands the jump dialog's book to OnPositionSearch.
  std::int32_t ShowBookmarks();
  // A bookmark at the top of the screen, or over the selection.
  void AddBookmark();
  // The "Save Position" command of the menu and the keyboard.
  void SavePositionFileAs();
  // The position in millionths of the book (-1 without a book) and the
  // text from the paragraph that holds it.
  std::int32_t GetPositionFragment(XELWideString& fragment);
  // Reads a position file into the record and shows the jump dialog for it:
  // its result (0 when the file names no book, -1 when it cannot be read,
  // after "File Read Error - "); on Jump the target position, else -1.
  std::int32_t ImportPositionFile(const XELWideString& path, XELXMLData& record, std::int64_t& target);
  // A position file opened from outside (a hand-over, the library): Jump
  // moves the text, Search goes to OnPositionSearch.
  void OpenPositionFile(const XELWideString& path);
  std::function<void(const XELPosFileFields&)> OnPositionSearch;
  // Puts the text position at the top of the view, kept in the history.
  void GoToTextPosition(std::int64_t position);
  // The touch buttons, loaded from and saved into the configuration.
  XELTouchButton TouchButtons;
  void LoadTouchButtons(const XELOpt& config);
  void SaveTouchButtons(XELOpt& config) const;
  // Window chrome: the caption, the reading menu, the tool bar with its speed
  // gauge and floating status bar, and the slow timer (TQV_MainChrome.cpp,
  // TQV_MainMenu.cpp, TQV_MainToolBar.cpp, TQV_MainStatus.cpp,
  // TQV_MainTimer.cpp).
  // What the menu, the tool bar and the timer ask of the window. Commands
  // whose windows come later do nothing yet; the values of the menu's are
  // the items' tags.
  enum class ChromeCommand : std::int32_t {
    AutoScroll = 0,
    QualitySpeed = 1,
    Faster = 2,
    Slower = 3,
    FullScreen = 4,
    Options = 5,
    ToolBar = 6,
    Help = 7,
    Copy = 8,
    Find = 9,
    FindNext = 10,
    Edit = 11,
    CloseBook = 12,
    SaveBook = 13,
    CloseApplication = 14,
    Minimize = 15,
    MinimizeToTray = 16,
    SpeechDictionary = 17,
    Back = 18,
    Append = 19,
    SavePosition = 20,
    Library = 100,
    AddBookmark,
    Bookmarks,
    TextMode,
    GoToPosition
  };
  void RunChromeCommand(ChromeCommand command);
  // The window title: the product caption, then " / " and the open book's
  // author and " / " and its title where they are not empty.
  QString MainCaption() const;
  void UpdateCaption();
  // The reading menu's item texts: "Menu_" and the tag with two digits.
  static std::string MenuTextKey(std::int32_t tag);
  void BuildPopupMenu();
  void RetranslateChrome();
  // The tool bar and its controls.
  QToolBar* ToolBar1 = nullptr;
  QToolButton* ToolButtonLibrary = nullptr;
  QToolButton* ToolButtonScroll = nullptr;
  QToolButton* ToolButton3 = nullptr;  // Options
  QToolButton* ToolButton2 = nullptr;  // Add Bookmark
  QToolButton* ToolButton4 = nullptr;  // Bookmarks / Chapters
  QToolButton* ToolButtonDosWin = nullptr;
  QToolButton* ToolButton6 = nullptr;  // Minimize
  QToolButton* ToolButton5 = nullptr;  // Full Screen
  QToolButton* ToolButtonExit = nullptr;
  QWidget* PaintBoxToolBarFloat = nullptr;
  QWidget* PaintBoxToolBarGauge = nullptr;
  // Shows or hides the tool bar, keeping the text where it is on the screen.
  void ShowToolBar(bool visible);
  // The "Show/Hide ToolBar" command: the user's own hiding.
  void HideToolBar1Click();
  bool ToolBarHiddenByUser = false;
  // The dot-matrix glyph of a character, and a glyph string composed into
  // DigitWork; the rectangle used.
  const vcl::TBitmap& GetDigitGlyph(char c);
  QRect DrawDigitString(const std::string& text);
  std::string FormatClockTime(bool withSeconds, const QTime& time) const;
  vcl::TBitmap DigitWork{1, 1};
  // The gauge and the status bar paint themselves on these.
  void PaintBoxToolBarGaugePaint(QPainter& painter);
  void PaintBoxToolBarGaugeMouseDown(Qt::MouseButton button, std::int32_t x, std::int32_t y);
  void PaintBoxToolBarGaugeMouseUp();
  void PaintBoxToolBarFloatPaint(QPainter& painter);
  void PaintBoxToolBarFloatMouseDown(Qt::MouseButton button);
  // The gauge's hint: the exact position, or empty when none is shown.
  QString GaugeHint();
  // Restarted by the Faster and Slower commands (the zones flash) and by a
  // change of the speed settings (the gauge shows the set speed for 2 s).
  XELStopwatch FasterStopwatch;
  XELStopwatch SlowerStopwatch;
  XELStopwatch SpeedStopwatch;
  XELStopwatch MarqueeStopwatch[2];
  // The slow timer (200 ms) and what its tick keeps: the pointer, the
  // gauge's zones, the alarm clock (set by the options page) and the
  // battery alarm.
  QTimer* TimerTime = nullptr;
  XELTimerTick TimeTick;
  void TimerTimeTimer();
  // Where the battery is read; tests point it at a folder of their own.
  std::string PowerSupplyFolder = "/sys/class/power_supply";

  // --- Settings, skins and profiles: the view's option pages and services ---
  // (TQV_MainViewPages.cpp, TQV_MainBars.cpp, TQV_MainAlarm.cpp,
  // TQV_MainViewServices.cpp)
  std::unique_ptr<TQV_ViewPages> ViewPages;
  void BindViewPages();
  void ShowViewPageValues();
  // The skin lists: built once, rebuilt from the folders when forced (the
  // defaults, the program's activation, additions and deletions).
  void FillBookSkinList(bool force);
  void FillScrollSkinList(bool force);
  void RefillSkinLists();
  void TntComboBoxSkinsChange();
  void TntComboBoxScrollSkinsChange();
  void BitBtnBookSkinAddClick();
  void BitBtnScrSkinAddClick();
  void BitBtnBookSkinDelClick();
  void BitBtnScrSkinDelClick();
  // The files to copy as skins (title, Qt filter); tests replace it.
  std::function<std::vector<XELWideString>(const QString& title, const QString& filter)> ChooseSkinFiles;
  // Asks a Yes/No question; true for Yes. Tests replace it.
  std::function<bool(const QString& question)> AskConfirmation;
  // The page bar and the position bar; the 10 ms timer that lets the page
  // bar grow.
  void PaintCursorBar(vcl::TCanvas* canvas, bool forced);
  void PaintPositionBar(vcl::TCanvas* canvas, bool forced);
  QTimer* TimerPosition = nullptr;
  void TimerPositionTimer();
  // The alarm page.
  void PaintBoxTimePaint(QPainter& painter);
  void PaintBoxAlarmPaint(QPainter& painter);
  void DateTimePickerAlarmChange();
  void CheckBoxAlarmClick();
  // Arms the alarm a previous run left armed (read from the configuration).
  void RestoreAlarm();
  void BitBtnPlayClick();
  void BitBtnStopClick();
  void BitBtnBrowseClick();
  // The sound file chosen (title, Qt filter, start file); empty when
  // cancelled. Tests replace it.
  std::function<std::u16string(const QString& title, const QString& filter, const QString& start)> ChooseAlarmSound;
  // "Back", the double click's jump and the mouse-up that takes it.
  void Back1Click();
  void SurfaceDblClick();
  std::int64_t PendingJump = -1;
  void TakePendingJump();

  // --- Settings, skins and profiles: the options panel (TQV_MainOptions*.cpp) ---
  // The panel over the lower left corner of the window, with the options
  // tree and the option pages; its controls are the panel's members.
  TQV_OptionsPanel* PanelOptions = nullptr;
  // The panel's height when it opens, at the factor it is laid out at.
  std::int32_t PanelOptionsHeight = 0;
  std::int32_t OptionsScaleApplied = 1;
  // Set while the tree is rebuilt or a page switched: its events are ignored.
  bool OptionsTreeUpdating = false;
  bool LastBookMode = false;
  vcl::TBitmap AboutImage{0, 0};
  // The Options button, menu item and key: the panel opens or closes.
  void OptionsClick();
  void PopMenuOptions1Click();
  void BuildOptionsTree();
  void TreeViewChange();
  void PaintBoxCaptionPaint(QPainter& painter);
  void EnableOptionPageHints();
  // True with the warning's text when a control of a page that does not
  // apply to the current mode is hovered.
  bool GetSmartHint(QWidget* control, QString& hint);
  void ScaleOptionsPanel(std::int32_t factor);
  void ScaleControlTree(QWidget* control, std::int32_t newFactor, std::int32_t oldFactor);
  void BitBtnScaleClick(std::int32_t factor);
  void PrepareAboutImage();
  void TracePanelGeometry();
  // The general callback of the settings block: the window follows the
  // settings, then the visible page shows them.
  void OptionsChanged(bool value);
  void ShowOptionPageValues();
  void PropFontChanged(bool value);
  void FixFontChanged(bool value);
  void BookFontChanged(bool value);
  // The swatches and preview of a text type's font page, when it shows.
  void RepaintFontPage(std::int32_t textType);
  // Speed steps of the wheel: a negative direction is faster.
  void ChangeSpeedByFactor(std::int32_t direction);
  void ChangeSpeedByStep(std::int32_t direction);
  // The text-mode tool button: the next preset, or Back.
  void ToolButtonDosWinClick();
  void ApplyPreset(bool book);
  // Fonts of the three text types and their previews.
  void StoreTextFont(const vcl::TFont& font, std::int32_t textType);
  void DrawColorSwatch(optpanel::TSpeedButton* button, std::uint32_t color, const std::string& nameKey);
  void DrawFontPreview(optpanel::TSpeedButton* button, std::int32_t textType, std::uint32_t firstLetter,
                       std::uint32_t heading, std::uint32_t text, std::uint32_t background);
  void SpeedButtonFontClick(std::int32_t textType);
  // Asks for a colour (0x00BBGGRR); false when cancelled. Tests replace it.
  std::function<bool(std::uint32_t& color)> PickColor;
  // Asks for a font; false when cancelled. Tests replace it.
  std::function<bool(vcl::TFont& font, bool fixedPitchOnly)> PickFont;

  // --- Settings, skins and profiles: profiles, shortcuts, hot keys, language (TQV_MainProfiles.cpp) ---
  // The profile list and its buttons, the shortcut editor's button and the
  // interface language, on the options panel's "Setup" page.
  QComboBox* ComboBoxProfile = nullptr;
  QToolButton *BitBtnProfileAdd = nullptr, *BitBtnProfileDel = nullptr, *BitBtnProfileDelAll = nullptr,
              *BitBtnProfileEdit = nullptr;
  QPushButton* SpeedButtonShortCuts = nullptr;
  QComboBox* ComboBoxLanguage = nullptr;
  // The registered system-wide hot keys.
  XELGlobalShortCut GlobalShortCuts;
  // The character set of interface fonts: 1 until the first language change, then 238.
  std::int32_t InterfaceCharset = 1;
  void BindProfiles();
  void FillProfileList(const std::string& name);
  void ApplyProfile(const XELOpt& record);
  void CaptureProfile(std::uint32_t id, const std::string& name);
  void ShowProfileInEditor(const XELOpt& record);
  void ResetToFactorySettings();
  void ComboBoxProfileChange();
  void BitBtnProfileAddClick();
  void BitBtnProfileDelClick();
  void BitBtnProfileDelAllClick();
  void BitBtnProfileEditClick();
  // The profile editor and the shortcut editor: made on first use (the
  // start shows the book without them) and owned by this window.
  TQV_Profile& ProfileWindow();
  TQV_ShortCuts& ShortCutsWindow();
  // Set 1 of the reader commands on the menu items, and the hot keys of the
  // Global column and of the profiles registered.
  void ApplyShortCuts();
  // The shortcut editor on page 0 (Reader) or 1 (Library); true after OK.
  bool EditShortCuts(std::int32_t page);
  void SpeedButtonShortCutsClick();
  void ComboBoxLanguageChange();
  // The interface language files beside the program.
  void LoadInterfaceLanguages();
  // A system-wide hot key (WM_HOTKEY): modifiers in the low word of lParam,
  // the virtual key in the high word.
  void WMHotKey(std::intptr_t lParam);
  // The key of a profile when no reader command holds it: true when one was applied.
  bool ApplyProfileByShortCut(win::TShortCut shortCut);

  // --- Commands, mouse, find and copy ---
  // Runs a reader command (a row of the reader's key table); false for a
  // number that is no command.
  bool ExecuteCommand(std::int32_t command);
  // A key pressed in the window: the reader's key table decides what it does;
  // true when it named a command.
  bool ReaderKeyDown(std::uint16_t virtualKey, std::uint8_t shift);
  // Copy (no prefix) and Append (the clipboard's text before the selection,
  // one empty line between): the selection goes to the clipboard and is
  // cleared. Nothing happens without a selection.
  void CopySelectionToClipboard(const std::u16string* prefix);
  void PopMenuCopy1Click();
  void PopMenuAppend1Click();
  void AppendSelectionToClipboard();
  // Set while the window writes the clipboard itself.
  bool OwnClipboardChange = false;
  // Find: asks for a phrase (AskFindPhrase, the find dialog) and searches
  // from the top of the screen; Find Next searches on from the last hit.
  void ShowFindDialog();
  void StartFind(const XELWideString& phrase);
  void FindNextText();
  std::function<bool(XELWideString& phrase)> AskFindPhrase;
  // Speed, Quality/Speed, full screen and the windows of other commands.
  void PopMenuFasterScrollClick();
  void PopMenuSlowerScrollClick();
  void PopMenuConstantVariableSpeed1Click();
  void PopMenuFullscreen1Click();
  void OpenFileClick();
  bool FullScreen() const { return FullScreenMark == 3; }
  std::uint8_t FullScreenMark = 0;
  XELBounds WindowedBounds;
  // Commands 12 and 13: the next bookmark after the screen's position (the
  // previous one before it), passing over those already on the screen.
  void GoToNextBookmark(bool forward);
  // A bookmark's position at the top of the surface (no history entry).
  void GoToBookmark(std::int64_t position);
  // Windows and settings that other parts of the program show; they do
  // nothing yet.
  void ShowOptionsPanel() { PopMenuOptions1Click(); }
  // One step of the font size of the text in view (src/settings/windows).
  void ChangeFontSize(std::int32_t delta);
  // "Edit Selected Text": the paragraph editor on the first selected word's
  // line (library_ui/windows/TQV_TextEdit.cpp).
  void EditSelectedText();
  // The editor on the focused dictionary of "Active" (Ctrl+D, the menu).
  void ShowSpeechDictionary();
  // Mouse on the reading surface (x, y in surface pixels; shift as the
  // reading surface gives it: 1 Shift, 2 Alt, 4 Ctrl, 8 left, 16 right,
  // 32 middle button).
  void SurfaceMouseWheel(std::uint8_t shift, std::int32_t delta, std::int32_t x, std::int32_t y);
  // The wheel over the floating status bar: a page down (towards the end) or up.
  void StatusBarMouseWheel(std::int32_t delta);
  void SurfaceMouseDown(std::int32_t button, std::uint8_t shift, std::int32_t x, std::int32_t y);
  void SurfaceMouseMove(std::uint8_t shift, std::int32_t x, std::int32_t y);
  void SurfaceMouseUp(std::int32_t button, std::uint8_t shift, std::int32_t x, std::int32_t y);
  void SurfaceMouseLeave();
  // Lines a wheel notch moves (the desktop's setting, read when the window
  // is made).
  std::int32_t WheelScrollLines = 3;
  // The drag state of the surface.
  bool DragFlag = false;
  bool SpeedDragFlag = false;
  std::int32_t DragY = 0;
  std::int64_t DragStartPosition = 0;
  std::int32_t DragStartLineY = 0;
  std::int32_t SelectX = 0;
  std::int32_t SelectY = 0;
  std::int64_t PendingLinkPosition = -1;
  // The application's events.
  void AppMinimize();
  void AppActivate();
  void AppDeactivate();
  // Help: shows the topic's page of the program's own help (the "Help"
  // folder beside the program, in the interface language) in the help
  // window; false, with one message naming the missing page, when it cannot.
  // F1 asks for the topic of where the user is (AppHelpHere).
  bool AppHelp(XELHelpTopic topic = XELHelpTopic::Contents);
  bool AppHelpHere();
  // Set by the speech subsystem while it reads aloud: the window does not
  // close then.
  bool SpeechSpeaking = false;
  // The main window's speech drivers, made and filled (voices listed, SAPI 4
  // engines found) as the last step of the start; src/speech/windows.
  std::unique_ptr<XELSAPI4> SAPI4;
  std::unique_ptr<XELSAPI5> SAPI5;
  void StartSpeechDrivers();
  // Reading aloud in the Speech and Cursor modes (src/speech/windows).
  XELSAPIC SAPIC;                    // the silent pacer of the Cursor mode
  XELReplace Replace;                // the pronunciation dictionaries
  std::int64_t SpeechPosition = -1;  // where the next chunk starts; -1: off
  std::int32_t SAPI4VoiceIndex = -1;
  XELWideString SAPI4VoiceName;
  std::int32_t SAPI5VoiceIndex = -1;
  std::int32_t SAPI5OutputIndex = -1;
  // Speech mode without any voice installed: the pacer moves the mark at a
  // voice's pace, and the user is told once per run.
  bool SilentSpeech = false;
  bool NoVoiceNoticeGiven = false;
  // Shows the "no voice" notice (non-modal); tests replace it.
  std::function<void(const QString&)> ShowNoVoiceNotice;
  void BindSpeech();
  void ChooseSpeechVoice();
  void StartSpeaking();
  void StopSpeaking();
  void SpeakNext();
  void OnSpeechWord(std::int64_t position);
  void MarkSpokenText(std::int64_t firstPosition, std::int64_t lastPosition);
  // The speech pages and the pronunciation dictionaries' page
  // (src/speech/windows/TQV_MainSpeechPages.cpp), the colourising page
  // (src/settings/windows/TQV_MainColorPages.cpp) and their editors.
  TQV_SpeechPages* SpeechPages = nullptr;
  void BindSpeechPages();
  void ShowSpeechPages();
  void ComboBoxSAPIInterfaceChange();
  void TntComboBoxSAPIEngineChange();
  void TntComboBoxSAPIOutputChange();
  void TrackBarVolumeChange();
  void TrackBarSpeedChange();
  void TrackBarPitchChange();
  void ButtonSpeechDefaultClick();
  void LoadSpeechDictionaries();
  void AddSpeechDictionary(const XELWideString& path);
  void ShowSpeechDictionaries(bool store);
  void ReadSpeechDictSelection();
  void BitBtnDictAClick();
  void BitBtnDictBClick();
  void BitBtnDictUpClick();
  void BitBtnDictDownClick();
  void BitBtnDictEditClick();
  void BitBtnDictAddClick();
  void BitBtnDictDelClick();
  // The dictionaries' editors are made when first opened: most runs never
  // open them, and each is a window with a menu bar, lists and a sample.
  TQV_SpchDictEdit& SpeechDictEditor();
  TQV_ColorDictEdit& ColorDictEditor();
  // The pronunciation dictionary the reading menu's "Speech Dictionary"
  // would edit (the one focused in the list of those in use), kept here
  // until the editor is made.
  XELReplaceDict* SpeechDictMenuTarget = nullptr;
  void BindColorPages();
  void LoadColorDictionaries();
  void AddColorDictionary(const XELWideString& path);
  void ShowColorDictionaries(bool store);
  void ReadColorDictSelection();
  void BitBtnColorAClick();
  void BitBtnColorBClick();
  void BitBtnColorUpClick();
  void BitBtnColorDownClick();
  void BitBtnColorEditClick();
  void BitBtnColorAddClick();
  void BitBtnColorDelClick();
  void CheckBoxColorizingClick();

  // --- Tray, clipboard monitor, touch buttons, the find window and the
  // wizard (src/settings/windows/TQV_MainDesktop.cpp, TQV_MainTouch.cpp) ---
  void BindDesktop();
  // The window is hidden and its icon is in the notification area.
  bool InTray = false;
  // The icon's tip: the product and its version.
  QString TrayTip;
  // Set while clipboard changes are not acted on: from the window's making
  // until its first showing, and around its own clipboard writes.
  bool IgnoreClipboardChange = true;
  QSystemTrayIcon* TrayIcon = nullptr;
  void MinimizeApplicationtoTray1Click();
  void RestoreFromTray();
  // A mouse button pressed on the tray icon: 1 left, 2 right, 3 middle.
  void WMTrayIcon(std::int32_t button);
  // The clipboard's content changed (another program copied something).
  void WMDrawClipboard();
  // The library's option 38 ("Monitor Clipboard"); 0 without a library.
  std::int32_t ClipboardMonitorOption() const;
  void SetClipboardMonitorOption(std::int32_t value);
  // "Wizard" on the Setup page: the four answers turned into settings.
  void BitBtnWIzardClick();
  // The find window and the wizard: made on first use, owned by this window.
  TQV_Find& FindWindow();
  TQV_Wizard& WizardWindow();
  // The about picture opens the product's home page in the desktop's
  // browser (xdg-open).
  void PaintBoxAboutMouseDown();
  // The touch buttons' column beside the text.
  QRect TouchColumnRect() const;
  void PaintTouchButtons();
  void DrawTouchButton(std::int32_t index, std::int32_t state);
  void BuildTouchButtonImages();
  void RunTouchButton(std::int32_t index);
  void SendKeyStroke(QWidget* target, win::TShortCut shortCut);
  // The button under the mouse or pressed; -1 none.
  std::int32_t TouchTracked = -1;
  // Mouse in the column (x, y in surface pixels); false when outside it.
  bool TouchMouseDown(std::int32_t x, std::int32_t y);
  bool TouchMouseMove(bool leftDown, std::int32_t x, std::int32_t y);
  bool TouchMouseUp(std::int32_t x, std::int32_t y);
  void TouchMouseLeave();
  // The touch page of the options panel.
  bool TouchEditUpdating = false;
  XELTouchButtonItem* TouchCurrent = nullptr;
  void BindTouchPage();
  void ShowTouchPage();
  void ShowTouchButtons(XELTouchButtonItem* button, bool select);
  void BitBtnTouchAddClick();
  void BitBtnTouchDelClick();
  void BitBtnTouchMoveClick(bool up);

 protected:
  void WndProc(vcl::TMessage& message) override;
  void FormShow() override;
  bool FormCloseQuery() override;

 private:
  void HandleStart();
  void BindReadingLoop();
  void AutoReadingChanged(bool on);
  // The settings copies of the loop and of the motion steps.
  void SyncReaderLoopSettings();
  void BindReadingSurface();
  void BindFrame();

  int startMessages_ = 0;
  // The first picture of a book's text on the surface, for the start trace.
  bool bookPainted_ = false;
  QRect lastSurfaceScreenRect_;
  QRegion primaryShown_;   // screen parts of the primary surface not yet in the picture
  QPoint primaryShownAt_;  // the reading surface's screen place for them
  // Clipboard and global hot keys belong to the main window's lifetime.
  std::unique_ptr<shell::DesktopServices> desktop_;
  std::unique_ptr<TQV_TelePrompter> telePrompter_;
  // The reading loop's statistics thread and the screensaver and sleep
  // inhibitor held while the text moves.
  std::unique_ptr<XELTimer> statisticsTimer_;
  std::unique_ptr<shell::ReadingInhibitor> inhibitor_;
  std::int32_t rateCap_ = 0;

  // Bookmarks, position files, jump and go-to, touch buttons
  TQV_Bookmarks* bookmarksWindow_ = nullptr;
  TQV_Profile* profileWindow_ = nullptr;
  TQV_ShortCuts* shortCutsWindow_ = nullptr;
  TQV_Percent* percentDialog_ = nullptr;
  TQV_JumpPos* jumpDialog_ = nullptr;
  // Window chrome.
  void BindChrome();
  void BuildToolBar();
  void BindTimerTime();
  void RepaintToolBar();
  // The reading position for the gauge and its hint.
  XELGaugePosition GaugePositionNow();
  // Draws a glyph string at the right edge of the status bar, d pixels in.
  void DrawStatusGlyphs(QPainter& painter, const std::string& text, std::int32_t& used, std::int32_t width);
  std::map<char, std::unique_ptr<vcl::TBitmap>> digitGlyphs_;
  std::unique_ptr<media::WavePlayer> alarmPlayer_;

  // The options panel.
  void BindOptions();
  // The view's option pages.
  void BindBars();
  void BindAlarmPage();
  void FillSkinList(bool book, bool force);
  void SkinListChange(bool book);
  void AddSkins(bool book);
  void DeleteSkin(bool book);
  bool priorityRaised_ = false;

  // --- Commands, mouse, find and copy ---
  void BindCommands();
  // After a close was agreed: the configuration saved, the temporary folder
  // removed.
  void CloseDown();
  // The first steps of the window's destruction: the library window
  // detached (no book action starts any more), the statistics timer
  // stopped while messages go on, the screensaver given back, the clipboard
  // and the hot keys released.
  void FormDestroy();
  // Places a position at y = 0 with no wave offset and clears the selection.
  void PlaceAtTop(std::int64_t position);
  std::unique_ptr<QObject> commandFilter_;
};

// The one main window of the process (null before it is made and after it goes).
extern TQV_Main* QV_Main;
