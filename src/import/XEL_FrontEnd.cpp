#include "XEL_FrontEnd.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "XELMem.h"
#include "XEL_Compress.h"
#include "XEL_FictionBookScan.h"
#include "XEL_FilesSystem.h"
#include "XEL_ImportFrontEnds.h"
#include "XEL_ImportTextArena.h"
#include "XEL_Language.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "XEL_Picture.h"
#include "XEL_PremadeBlocks.h"
#include "win_folders.h"
#include "win_sync.h"
#include "win_text.h"

using namespace xel_fictionbook_scan;

namespace {

// The book builder's window as the pipeline provides it: book names by the
// pipeline's rule, registration with the library, and a consistency failure
// as an error line that ends the run's pending jobs.
class PipelineHost : public XELBookBuildHost {
 public:
  static constexpr std::int32_t kProgressSteps = 4096;
  PipelineHost(XELImportPipeline& pipeline, const XELWideString& shown) : pipeline_(pipeline), shown_(shown) {}

  XELWideString UniqueBookFileName(const XELWideString& booksFolder, const XELWideString& baseName) override {
    (void)booksFolder;
    XELWideString base = XELMakeValidFileName(baseName);
    if (base.IsEmpty()) base = XELWideString(u"book");
    return pipeline_.UniqueBookFileName(base);
  }
  // The file bar of the window, at a resolution finer than its pixels (the
  // window repaints and lets messages run when its pixel changes).
  std::int32_t ProgressWidth() override { return pipeline_.FileProgress ? kProgressSteps : 0; }
  void SetFileFill(std::int32_t value) override {
    XELBookBuildHost::SetFileFill(value);
    if (pipeline_.FileProgress) pipeline_.FileProgress(value < 0 ? -1.0 : static_cast<double>(value) / kProgressSteps);
  }
  bool Cancelled() override { return pipeline_.Hooks.cancelRequested && pipeline_.Hooks.cancelRequested(); }
  void ConsistencyFailure(std::string_view key) override {
    pipeline_.Log.LogKey(key, shown_);
    pipeline_.DropPendingJobs();
  }
  // Pictures go into the book only when they decode and lie within the
  // library's size limits.
  bool CheckPicture(XELImportImage& picture) override {
    const XELOpt none;
    return XELCheckPicture(picture,
                           XELPictureLimitsOf(pipeline_.Library != nullptr ? pipeline_.Library->options : none));
  }
  // The library files the new book from its file; what the builder decided
  // about author, title, series, language and comments goes into the record
  // and is saved with the book.
  XELLibraryFile* AddImportedBook(const XELImportedBook& book) override {
    XELLibraryFile* record = pipeline_.RegisterBook(book.path);
    if (record == nullptr || record->missing) return record;
    record->BeginUpdate(false);
    if (!book.author.IsEmpty()) record->SetAuthor(book.author);
    // A title without an author may be "Author. Title".
    if (!book.title.IsEmpty() && (!book.author.IsEmpty() || record->SetAuthorTitleFromText(book.title)))
      record->SetTitle(book.title);
    if (!book.series.IsEmpty()) record->SetSeries(book.series);
    if (!book.language.IsEmpty()) record->SetLanguage(book.language);
    if (!book.comments.IsEmpty()) record->SetComments(book.comments);
    record->DeriveAuthorForms();
    // A book that came without author and title is named from its first
    // lines; every new book's author gets the surname marks the library knows.
    if (book.author.IsEmpty() && book.title.IsEmpty())
      record->DetectAuthorTitle(XELWideString(u"Search of the author of the book"));
    record->DetectAuthorSurname();
    record->SavePubInfo();
    record->EndUpdate();
    if (pipeline_.BookDescribed) pipeline_.BookDescribed(record);
    return record;
  }

 private:
  XELImportPipeline& pipeline_;
  const XELWideString& shown_;
};

std::int32_t LibraryInt(const XELImportPipeline& pipeline, std::uint32_t id, std::int32_t fallback) {
  return pipeline.Library != nullptr ? pipeline.Library->options.GetInt(id, fallback) : fallback;
}

// The current local date and time as days since 30 December 1899.
double LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<double>(now + local.tm_gmtoff) / 86400.0 + 25569.0;
}

// Between the long passes over a document the window repaints and takes
// Cancel and Esc: a cancel ends the file here.
void TakeMessages(XELImportPipeline& pipeline) {
  if (pipeline.Hooks.processMessages) pipeline.Hooks.processMessages();
  if (pipeline.Hooks.cancelRequested && pipeline.Hooks.cancelRequested()) throw XELImportCancelled();
}

// Writes the book of the analysed document; its path or empty.
XELWideString BuildBook(XELImportPipeline& pipeline, XELImport& engine, const XELWideString& sourcePath,
                        const XELWideString& documentName, std::int64_t size, double date) {
  XELBookBuildJob job;
  job.sourcePath = sourcePath;
  job.documentName = documentName;
  job.fileSize = size;
  job.fileDate = date;
  job.booksFolder = pipeline.BooksFolder();
  job.originalPath = pipeline.OriginalPath;
  job.level = static_cast<std::uint8_t>(LibraryInt(pipeline, kOptionImportLevel, 1));
  job.lookAlikeTable = pipeline.LookAlikeTable.get();
  job.currentAuthor = pipeline.CurrentAuthor;
  job.currentTitle = pipeline.CurrentTitle;
  job.currentSeries = pipeline.CurrentSeries;
  job.currentFlags = pipeline.CurrentFlags;
  const XELWideString& shown = documentName.IsEmpty() ? sourcePath : documentName;
  PipelineHost host(pipeline, shown);
  const XELBookBuildResult built = XELBuildBook(engine, job, host);
  if (built.status == XELBookBuildStatus::kNotCreated) pipeline.Log.LogKey("ErrImport", shown);
  // A book the library did not take is not imported either.
  if (built.status == XELBookBuildStatus::kBuilt && built.record == nullptr && pipeline.AddImportedBook)
    pipeline.Log.LogKey("ErrImport", shown);
  return built.path;
}

// Runs the steps with the engine emptied before and after, also when one
// of them throws (the dispatcher logs what escapes).
template <typename Steps>
auto WithEmptyEngine(XELImport& engine, Steps steps) {
  engine.Clear();
  try {
    auto result = steps();
    engine.Clear();
    return result;
  } catch (...) {
    engine.Clear();
    throw;
  }
}

}  // namespace

namespace {

// What the detection of a document's first part decided: the code page (null:
// the detector's default), the language and the direction of its script;
// `taggedHeader` when the program's own header in the sample decided.
struct FirstPartDetection {
  const XELSpellCheckCodepage* entry = nullptr;
  XELWideString language;
  std::uint8_t languageFlag = 0;
  bool taggedHeader = false;
};

// What the analysis takes from its caller: the library's values, and where
// progress, the polls between passes and an unknown language go. The
// import window gives its pipeline's; the start's thread its own.
struct AnalysisHooks {
  std::int32_t budget = kDefaultDetectCharacters;
  std::int32_t maxParagraph = kDefaultMaxParagraph;
  std::function<void(double)> progress;
  std::function<void()> poll;
  std::function<void(const XELWideString& sourcePath)> unknownLanguage;
  // The first part's detection as the whole document's analysis makes it:
  // the analysis of a beginning of the document takes it as its own, so
  // that it reads those bytes as the whole is read.
  const FirstPartDetection* given = nullptr;
  // Set: the analysis ends after the first part's detection, which goes here.
  FirstPartDetection* detectOnly = nullptr;
};

// Lines of a document from which the analysis hands its freed pages back.
constexpr std::int32_t kGiveBackFromLines = 1 << 16;

std::int32_t Analyse(XELImport& engine, const XELWideString& sourcePath, std::int32_t preset, bool markup,
                     bool picturesBesideSource, const AnalysisHooks& hooks) {
  XELSpellCheck& detector = engine.detector;
  const std::int32_t parts = engine.CountParts();
  if (parts <= 1 && hooks.progress) hooks.progress(-1);
  XELSpellCheckCodepage* forced = preset != kNoPresetCodepage ? detector.FindCodepage(preset) : nullptr;
  detector.PrepareTasks(forced);  // also resets the hits
  engine.partStart = nullptr;
  // Inside the long walks too, so that Cancel is seen within a second while
  // a 100 MB text is tokenized or a pass runs over its millions of tokens.
  struct PollScope {
    XELImport& engine;
    ~PollScope() {
      engine.pollHook = nullptr;
      engine.foldSpaces = false;
    }
  } pollScope{engine};
  engine.pollHook = hooks.poll;
  engine.foldSpaces = !markup;
  const auto poll = [&hooks] {
    if (hooks.poll) hooks.poll();
  };
  const XELWideString folder = XELExtractFilePath(sourcePath);
  std::int32_t firstPage = 0;
  for (std::int32_t part = 0;; ++part) {
    if (parts > 1 && hooks.progress) hooks.progress(static_cast<double>(part) / parts);
    detector.ResetScores();
    engine.partStart = engine.lastItem;
    XELWideString language;
    const XELSpellCheckCodepage* entry = forced;
    if (part == 0 && hooks.given != nullptr) {
      entry = hooks.given->entry;
      language = hooks.given->language;
      engine.languageFlag = hooks.given->languageFlag;
    } else if (forced == nullptr) {
      entry = engine.DetectEncoding(hooks.budget, markup, language);
    } else {
      engine.SampleLanguage(hooks.budget, markup, language, forced);
    }
    if (!language.IsEmpty() && detector.FindDictByName(language) == nullptr && hooks.unknownLanguage)
      hooks.unknownLanguage(sourcePath);
    if (part == 0) {
      const XELSpellCheckCodepage* used = entry != nullptr ? entry : detector.DefaultCodepage();
      firstPage = used != nullptr ? used->number : 0;
      if (hooks.detectOnly != nullptr) {
        *hooks.detectOnly = {entry, language, engine.languageFlag, engine.headerCodepage != nullptr};
        return firstPage;
      }
    }
    XELImportItem* before = engine.lastItem;
    poll();
    engine.tokenizeWorkers = XELContainer::DefaultWorkers();
    engine.paragraphWorkers = engine.tokenizeWorkers;
    const std::int32_t result = engine.TokenizeStream(entry, 0);
    // The part's language counts by the letters of its text, up to what
    // detection samples: the pictures a reader registers after its last
    // page, a cover or a contents page do not outvote the chapters.
    if (!language.IsEmpty()) {
      std::int32_t letters = 0;
      for (XELImportItem* item = before != nullptr ? before->next : engine.firstItem;
           item != nullptr && letters < hooks.budget; item = item->next)
        if (item->kind == kXELItemWord) letters += item->text.Length();
      detector.CountHit(language, std::min(letters, hooks.budget));
    }
    poll();
    engine.DiscardConsumed();
    engine.partStart = before != nullptr ? before->next : engine.firstItem;
    // The passes read an empty part start as "the whole list". A later part
    // that has no items (the pictures a reader registers after its last
    // page) or that a pass emptied is done; passing it on would run the
    // passes again over every earlier part, folding its line breaks.
    // Messages are taken between passes so that Cancel is seen within one.
    const auto pass = [&](auto step) {
      if (before == nullptr || engine.partStart != nullptr) step();
      poll();
    };
    pass([&] { engine.ReadTaggedHeader(); });
    if (markup) pass([&] { engine.NormaliseMarkup(); });
    pass([&] { engine.ResolveListsAndStyles(); });
    pass([&] { engine.BuildParagraphs(hooks.maxParagraph); });
    pass([&] { engine.DetectHeadings(language); });
    if (picturesBesideSource) pass([&] { engine.LoadPictureFiles(folder); });
    if (result != XELImport::kTokenizePart) break;
  }
  engine.ClearOutput();
  // The passes' lists of a pointer a line (millions in a long text) are
  // freed by now, partly inside the heaps: the book's build that follows
  // would grow into pages of its own beside them. A short document's lists
  // are reused as they are (a run of many takes no walk over the heaps
  // for each).
  if (engine.lastLine != nullptr && engine.lastLine->index >= kGiveBackFromLines) XELGiveBackFreePages();
  const XELSpellCheckDict* most = detector.MostHits();
  if (most != nullptr && engine.language.IsEmpty()) engine.language = most->name;
  if (hooks.progress) hooks.progress(-1);
  return firstPage;
}

AnalysisHooks PipelineAnalysisHooks(XELImportPipeline& pipeline) {
  AnalysisHooks hooks;
  hooks.budget = LibraryInt(pipeline, kOptionDetectCharacters, kDefaultDetectCharacters);
  hooks.maxParagraph = LibraryInt(pipeline, kOptionMaxParagraph, kDefaultMaxParagraph);
  hooks.progress = pipeline.FileProgress;
  hooks.poll = [&pipeline] { TakeMessages(pipeline); };
  hooks.unknownLanguage = [&pipeline](const XELWideString& path) { pipeline.Log.LogKey("ErrSys7", path); };
  return hooks;
}

}  // namespace

XELWideString XELFrontEndContext::LanguagesFolder() const {
  if (!languagesFolder.IsEmpty()) return languagesFolder;
  return XELWideString(win::Utf8ToUtf16(win::ProgramFolder() + "/Languages/"));
}

namespace {

struct WarmedContext {
  std::mutex lock;
  std::shared_ptr<XELFrontEndContext> context;
  XELWideString importPath;  // the file the context's thread analyses
};

WarmedContext& Warmed() {
  static WarmedContext warmed;
  return warmed;
}

// The log lines of the modules loaded ahead, in the order of the library's
// list, for a detector that needs no change.
void ReplayWarmedModules(XELFrontEndContext& context, const std::vector<XELWideString>& enabled,
                         const XELLanguageLog& log) {
  for (const XELWideString& path : enabled) {
    const auto ahead = std::find_if(context.warmedModules.begin(), context.warmedModules.end(),
                                    [&](const auto& m) { return m.first == path; });
    if (ahead != context.warmedModules.end())
      for (const XELFrontEndContext::LoggedLine& line : ahead->second) log(line.key.c_str(), line.rest, line.error);
  }
  context.warmedModules.clear();
}

// Whether the library enables exactly the modules the thread loaded.
bool SameModules(const XELFrontEndContext& context, const XELOpt& list, const XELWideString& folder) {
  std::vector<XELWideString> enabled = XELEnabledLanguageModules(list, folder);
  if (enabled.size() != context.loadedAhead.size()) return false;
  return std::all_of(enabled.begin(), enabled.end(), [&](const XELWideString& path) {
    return std::find(context.loadedAhead.begin(), context.loadedAhead.end(), path) != context.loadedAhead.end();
  });
}

// The sync of the modules loaded ahead with the library's list: the log
// gets what it would have got had the modules been loaded now. A module
// that failed ahead is loaded again, its failure logged here.
void TakeWarmedModules(XELFrontEndContext& context, const XELOpt& list, const XELWideString& folder,
                       const XELLanguageLog& log) {
  XELSpellCheck& detector = context.engine.detector;
  const std::vector<XELWideString> enabled = XELEnabledLanguageModules(list, folder);
  XELDropLanguageModules(detector, enabled);
  for (const XELWideString& path : enabled) {
    const auto ahead = std::find_if(context.warmedModules.begin(), context.warmedModules.end(),
                                    [&](const auto& m) { return m.first == path; });
    if (ahead != context.warmedModules.end() && detector.FindDictByFile(path) != nullptr) {
      for (const XELFrontEndContext::LoggedLine& line : ahead->second) log(line.key.c_str(), line.rest, line.error);
    } else {
      XELLoadLanguageModules(detector, {path}, [&log](const XELWideString&) { return log; });
    }
  }
  context.warmedModules.clear();
}

}  // namespace

namespace {

// The start's early page: the beginning of the book the start imports,
// written as a book of its own into the program's temporary folder, for the
// main window to show while the import writes the whole book. A FictionBook
// whose beginning decides its first page alone (see BeginningStandsAlone)
// gets it from an analysis of that beginning, ahead of the whole; any other
// document gets it cut from the document analysed in full, so that code
// page, paragraphs, headings and the layout values are those of the whole
// book; only the walk ends early. Read by the thread and the window: behind
// the lock.
struct EarlyPageSlot {
  std::mutex lock;
  XELWideString folder;  // where the window wants it; empty: no page wanted
  XELWideString ready;   // the book made and not yet taken
  // Told when `ready` is set; called behind the lock, so that a window that
  // withdraws its want is never told afterwards.
  std::function<void()> told;
  // A page made before any window wanted one (the thread is often done with
  // a beginning before the window is made): kept in a folder of its own
  // until a window names its folder, or withdraws.
  std::unique_ptr<win::TempFolder> holding;
  XELWideString held;
  // Cleared when a page is handed over, set when the window has painted it
  // or wants no page: the thread that made it waits for that.
  bool painted = true;
  std::condition_variable_any paintedChanged;
  std::chrono::milliseconds paintWait{250};
};

EarlyPageSlot& Early() {
  static EarlyPageSlot slot;
  return slot;
}

// Behind the lock: the held page into the wanted folder, and the window told.
void DeliverHeldPage(EarlyPageSlot& slot) {
  if (slot.held.IsEmpty() || slot.folder.IsEmpty() || !slot.ready.IsEmpty()) return;
  const XELWideString moved(std::u16string(slot.folder.View()) + std::u16string(XELExtractFileName(slot.held).View()));
  if (XELMoveFile(slot.held, moved)) {
    slot.ready = moved;
    if (slot.told) slot.told();
  }
  slot.held.Clear();
  slot.holding.reset();
}

// Behind the lock: the held page and its folder go.
void DropHeldPage(EarlyPageSlot& slot) {
  if (!slot.held.IsEmpty()) XELDeleteFile(slot.held);
  slot.held.Clear();
  slot.holding.reset();
}

// A smaller file is imported about as soon as its beginning would be.
constexpr std::int64_t kEarlyPageLeastFile = std::int64_t{1} << 20;

// The items up to the end of the early page's last paragraph; null when the
// document is too short for one or a picture comes first (the builder
// numbers the pictures it writes, in the items: the book's own build must
// find them as the analysis left them).
XELImportItem* EarlyPageEnd(const XELImport& engine) {
  std::int64_t letters = 0;
  for (XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
    if (item->kind == kXELItemPicture) return nullptr;
    if (item->kind == kXELItemWord) letters += item->text.Length();
    if (item->kind == kXELItemLineBreak && letters >= kEarlyPageLetters) return item->next != nullptr ? item : nullptr;
  }
  return nullptr;
}

// Writes the book of the analysed document's items up to `last` into the
// folder; its path, or empty. The document is as it was afterwards.
XELWideString BuildEarlyBook(XELImport& engine, const XELWideString& path, const XELWideString& folder,
                             XELImportItem* last) {
  XELImportItem* const rest = last->next;
  XELImportItem* const end = engine.lastItem;
  last->next = nullptr;
  engine.lastItem = last;
  XELWideString built;
  try {
    XELBookBuildJob job;
    job.sourcePath = path;
    job.booksFolder = folder;
    // The page lives in the temporary folder for this run only, and the
    // window reads it at once: not synced to the disk. It keeps the book's
    // level, which the window's options show while the page is up.
    job.durable = false;
    XELBookBuildHost host;  // no library: the book is registered nowhere
    built = XELBuildBook(engine, job, host).path;
  } catch (...) {
    built.Clear();
  }
  last->next = rest;
  engine.lastItem = end;
  return built;
}

// Builds the early book from the analysed document, when a window wants
// one; the document is as it was afterwards.
void MakeEarlyPage(XELImport& engine, const XELWideString& path, std::int64_t fileSize) {
  XELWideString folder;
  {
    const std::lock_guard<std::mutex> hold(Early().lock);
    folder = Early().folder;
  }
  if (folder.IsEmpty() || fileSize < kEarlyPageLeastFile) return;
  XELImportItem* const last = EarlyPageEnd(engine);
  if (last == nullptr) return;
  const XELWideString built = BuildEarlyBook(engine, path, folder, last);
  if (built.IsEmpty()) return;
  {
    const std::lock_guard<std::mutex> hold(Early().lock);
    if (Early().folder == folder && Early().ready.IsEmpty()) {
      Early().ready = built;
      if (Early().told) Early().told();
      return;
    }
  }
  // The window wants none any more.
  XELDeleteFile(built);
}

// --- A FictionBook's beginning analysed alone ---------------------------------------
//
// A FictionBook is XML: its beginning up to the end of a paragraph, with the
// end tags of the elements open there, is a document of its own, and the
// handlers make of it the items the whole document makes of those bytes.
// The analysis weighs the whole part in three places: the code page and
// language (the beginning is read with those the whole document's
// detection finds), the headings (decided line by line once a FictionBook
// title is among the lines) and the text format (short lines against long
// ones, bounded for the rest of the file by a walk over its bytes). The
// beginning stands alone when none of them can tell it from the whole.

// The letters of the beginning after the early page's end: the lines near
// the cut, which the end tags close early, lie beyond the page.
constexpr std::int64_t kBeginningMarginLetters = 8192;

// How the walk over the rest reads bytes beyond ASCII, by the code page
// the whole document is read with.
TextReading ReadingOf(const XELSpellCheckCodepage& page) {
  if (page.number == kXELCodepageUTF8) return TextReading::kUtf8;
  // Windows Central European, Cyrillic, Western and Baltic, KOI8-R and
  // KOI8-U, ISO Latin-1, Latin-2 and Cyrillic.
  static constexpr std::int32_t kLetterPages[] = {1250, 1251, 1252, 1257, 20866, 21866, 28591, 28592, 28595};
  if (page.maxBytesPerChar == 1 &&
      std::find(std::begin(kLetterPages), std::end(kLetterPages), page.number) != std::end(kLetterPages))
    return TextReading::kUpperQuarterLetters;
  return TextReading::kAsciiOnly;
}

// The early page of a FictionBook's beginning, made before the whole
// document is analysed. Its file goes unless it was handed over.
struct BeginningPage {
  XELWideString path;                        // the book made
  std::unique_ptr<win::TempFolder> holding;  // its folder, when no window wanted a page yet
  XELWideString wantedFolder;                // the window's folder it was made in, else empty
  bool handedOver = false;

  BeginningPage() = default;
  BeginningPage(const BeginningPage&) = delete;
  BeginningPage& operator=(const BeginningPage&) = delete;
  ~BeginningPage() {
    if (!handedOver && !path.IsEmpty()) XELDeleteFile(path);
  }

  // Hands the page to the window that wants one, or keeps it for the window
  // to come; a window that wanted one in another folder gets none.
  void HandOver() {
    if (path.IsEmpty() || handedOver) return;
    const std::lock_guard<std::mutex> hold(Early().lock);
    EarlyPageSlot& slot = Early();
    if (holding == nullptr) {
      if (!(slot.folder == wantedFolder) || !slot.ready.IsEmpty()) return;
      slot.ready = path;
      if (slot.told) slot.told();
    } else {
      if (!slot.held.IsEmpty() || !slot.ready.IsEmpty()) return;
      slot.held = path;
      slot.holding = std::move(holding);
      DeliverHeldPage(slot);
    }
    // Behind the lock: a paint that the telling brings about waits for it.
    slot.painted = false;
    handedOver = true;
  }
};

// Whether the analysed beginning (the items up to the page's end `last`)
// gives the page of the whole document: a FictionBook title among its lines
// (the headings), paragraph mode throughout (no preformatted text), margin
// enough after the page, and a text format that the rest of the bytes
// (bounded as `rest` says; none: they cannot be) cannot turn.
bool BeginningStandsAlone(XELImport& engine, const XELImportItem* last, const std::optional<RestLines>& rest) {
  if (!engine.TitleLineBefore(last)) return false;
  std::int64_t after = 0;
  bool beyond = false;
  for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
    if (item->kind == kXELItemControl && item->value == kXELCodeReflow) return false;
    if (beyond && item->kind == kXELItemWord) after += item->text.Length();
    if (item == last) beyond = true;
  }
  if (after < kBeginningMarginLetters) return false;
  // The format is "as the original lines" when short lines are fewer than
  // five times the long ones; so it must be for the beginning, and for the
  // whole document at its worst.
  const std::int64_t shortLines = engine.shortLines;
  const std::int64_t longLines = engine.longLines;
  if (shortLines >= 5 * longLines) return false;
  return rest.has_value() && shortLines + longLines + rest->lines < 6 * (longLines + rest->longLines);
}

// The early page of a FictionBook's beginning (the bytes `beginning`, then
// `endTags`), analysed in the engine, which holds it afterwards, with the
// whole document's detection; `rest` is the rest of the file. Null when the
// beginning does not stand alone.
std::unique_ptr<BeginningPage> MakeBeginningPage(XELImport& engine, const XELWideString& path,
                                                 std::string_view beginning, std::string_view endTags,
                                                 std::string_view rest, const FirstPartDetection& whole,
                                                 const AnalysisHooks& hooks) {
  // The walks over the bytes read ASCII as ASCII: one-byte pages and UTF-8.
  const XELSpellCheckCodepage* used = whole.entry != nullptr ? whole.entry : engine.detector.DefaultCodepage();
  if (used == nullptr || whole.taggedHeader) return nullptr;
  const TextReading reading = ReadingOf(*used);
  if (reading != TextReading::kUtf8 && (used->number <= 0 || used->maxBytesPerChar != 1)) return nullptr;
  // The walk over the rest's bytes runs beside the beginning's analysis.
  std::optional<RestLines> bound;
  const auto walk = [rest, reading, &bound] {
    try {
      RestLines lines;
      if (BoundRestLines(rest, reading, lines)) bound = lines;
    } catch (...) {
      bound.reset();  // no bound: no page from the beginning
    }
  };
  std::jthread walker;
  try {
    walker = std::jthread(walk);
  } catch (const std::system_error&) {
    walk();
  }
  auto page = std::make_unique<BeginningPage>();
  {
    const std::lock_guard<std::mutex> hold(Early().lock);
    page->wantedFolder = Early().folder;
  }
  std::string document;
  document.reserve(beginning.size() + endTags.size());
  document.append(beginning).append(endTags);
  XELLoadDocument(engine, path, true, document.data(), static_cast<std::int32_t>(document.size()));
  document = std::string();
  // The values of the whole document's analysis; its log lines are that
  // analysis's to give.
  AnalysisHooks alone;
  alone.budget = hooks.budget;
  alone.maxParagraph = hooks.maxParagraph;
  alone.poll = hooks.poll;
  alone.given = &whole;
  Analyse(engine, path, kNoPresetCodepage, true, true, alone);
  XELImportItem* const last = EarlyPageEnd(engine);
  if (walker.joinable()) walker.join();
  if (last == nullptr || !BeginningStandsAlone(engine, last, bound)) return nullptr;
  XELWideString folder = page->wantedFolder;
  if (folder.IsEmpty()) {
    page->holding = std::make_unique<win::TempFolder>("ZOROearly");
    if (!page->holding->Valid()) return nullptr;
    folder = XELWideString(win::Utf8ToUtf16(page->holding->Path() + "/"));
  }
  page->path = BuildEarlyBook(engine, path, folder, last);
  if (page->path.IsEmpty()) return nullptr;
  return page;
}

bool FileStamp(const XELWideString& path, std::uint32_t (&stamp)[5]) {
  std::uint32_t creationLow = 0, creationHigh = 0;
  stamp[0] = static_cast<std::uint32_t>(
      XELGetFileInfo(path, stamp[1], stamp[2], creationLow, creationHigh, stamp[3], stamp[4]));
  return stamp[0] != 0;
}

// The start's file as the thread read it into the engine, not analysed yet.
struct ReadFile {
  std::unique_ptr<XELFrontEndContext::Ahead> ahead;
  std::int64_t size = 0;
  // The bytes, read in place by the engine and coded for the book's copy:
  // the file is in memory once.
  std::shared_ptr<XELMem> file;
};

// Reads the start's file into the engine; nothing when the text front ends
// do not take it or it cannot be read (the engine is then empty). It
// touches the engine's document and not its detector: it runs beside the
// loading of the modules.
ReadFile ReadAhead(XELImport& engine, const XELWideString& path) {
  ReadFile read;
  try {
    XELImportFrontEnd frontEnd;
    if (XELImportRouteFor(path, frontEnd) != XELImportRoute::FrontEnd ||
        (frontEnd != XELImportFrontEnd::Text && frontEnd != XELImportFrontEnd::Markup))
      return read;
    auto ahead = std::make_unique<XELFrontEndContext::Ahead>();
    ahead->path = path;
    ahead->markup = frontEnd == XELImportFrontEnd::Markup;
    if (!FileStamp(path, ahead->stamp)) return read;
    auto file = std::make_shared<XELMem>();
    XELImportLog quiet;
    if (quiet.ReadWholeFile(path, *file) || file->Size() == 0) return read;
    XELLoadDocument(engine, path, ahead->markup, file);
    read.size = static_cast<std::int64_t>(file->Size());
    read.file = std::move(file);
    read.ahead = std::move(ahead);
  } catch (...) {
    engine.Clear();
    read.ahead.reset();
  }
  return read;
}

// Until the window has painted the page handed over (or wants none), for at
// most the slot's bound: a window that is not shown never paints it.
void AwaitEarlyPagePaint(const std::stop_token& stop) {
  std::unique_lock<std::mutex> hold(Early().lock);
  Early().paintedChanged.wait_for(hold, stop, Early().paintWait, [] { return Early().painted; });
}

// The start's file analysed by the thread, with the values a library has
// before its user changes them; the import compares them with its
// library's and takes the result only when all agree. Anything that goes
// wrong here leaves no result and an empty engine: the import then does it
// all itself and logs what it finds.
void AnalyseAhead(XELFrontEndContext& context, ReadFile read, const std::stop_token& stop) {
  XELImport& engine = context.engine;
  std::unique_ptr<XELFrontEndContext::Ahead>& ahead = read.ahead;
  try {
    if (ahead == nullptr || stop.stop_requested()) throw XELImportCancelled();
    AnalysisHooks hooks;
    ahead->budget = hooks.budget;
    ahead->maxParagraph = hooks.maxParagraph;
    hooks.poll = [&stop] {
      if (stop.stop_requested()) throw XELImportCancelled();
    };
    hooks.unknownLanguage = [&ahead](const XELWideString& source) { ahead->log.push_back({"ErrSys7", source, true}); };
    // A FictionBook's page comes from its beginning, read with the whole
    // document's code page and language, ahead of the whole document.
    std::unique_ptr<BeginningPage> early;
    FirstPartDetection whole;
    if (ahead->markup && read.size >= kEarlyPageLeastFile) {
      const std::string_view bytes(reinterpret_cast<const char*>(read.file->Data()), read.file->Size());
      std::string endTags;
      const std::string_view beginning = FictionBookBeginning(bytes, endTags);
      if (!beginning.empty()) {
        AnalysisHooks detect = hooks;
        detect.unknownLanguage = nullptr;
        detect.detectOnly = &whole;
        Analyse(engine, ahead->path, kNoPresetCodepage, true, true, detect);
        engine.Clear();
        early =
            MakeBeginningPage(engine, ahead->path, beginning, endTags, bytes.substr(beginning.size()), whole, hooks);
        if (early != nullptr) early->HandOver();
        // The page is the reader's now: the window opens and paints it,
        // and this thread's analysis of the whole document (with the
        // threads it starts) took the cores the painting needed, in 8 ms
        // turns on a busy machine. It waits for the page's paint, then goes
        // on below the window's priority; the threads it starts from here
        // on inherit that.
        if (early != nullptr && early->handedOver) {
          AwaitEarlyPagePaint(stop);
          win::SetCurrentThreadPriority(win::ThreadPriority::BelowNormal);
        }
        engine.Clear();
        XELLoadDocument(engine, ahead->path, true, read.file);
        // The whole document is detected once.
        hooks.given = &whole;
      }
    }
    // Coded at the library's first import level (a book at another level
    // codes its copy itself), on cores the modules no longer need.
    ahead->original = std::make_shared<XELPremadeBlocks>(std::shared_ptr<const XELMem>(std::move(read.file)), 1,
                                                         XELContainer::DefaultWorkers());
    // Pictures a page names beside it are read here as the import reads
    // them: a book made ahead without them would stand in for the real one.
    Analyse(engine, ahead->path, kNoPresetCodepage, ahead->markup, true, hooks);
    if (early == nullptr || !early->handedOver) MakeEarlyPage(engine, ahead->path, read.size);
    ahead->analysed = true;
    context.ahead = std::move(ahead);
  } catch (...) {
    engine.Clear();
  }
}

// The document analysed ahead is dropped, its thread stopped first.
void DropAhead(XELFrontEndContext& context) {
  if (context.warmUp.joinable()) {
    context.warmUp.request_stop();
    context.warmUp.join();
  }
  if (context.ahead == nullptr) return;
  context.ahead.reset();
  context.engine.Clear();
}

}  // namespace

void XELStartLanguageWarmUp(const XELWideString& languagesFolder, const XELWideString& importPath) {
  {
    // The program starts it as soon as it knows its command line, and the
    // window's creation asks again: the thread at work stays.
    const std::lock_guard<std::mutex> hold(Warmed().lock);
    const std::shared_ptr<XELFrontEndContext>& warmed = Warmed().context;
    if (warmed != nullptr && warmed->languagesFolder == languagesFolder && Warmed().importPath == importPath) return;
  }
  auto context = std::make_shared<XELFrontEndContext>();
  context->languagesFolder = languagesFolder;
  context->stage = 0;
  XELFrontEndContext* target = context.get();
  context->warmUp = std::jthread([target, importPath](std::stop_token stop) {
    XELOpt every;
    const XELWideString folder = target->LanguagesFolder();
    XELLoadLanguageModuleList(every, folder);
    // The log belongs to the import window, which is not there yet: each
    // module's lines are kept for it.
    const std::vector<XELWideString> paths = XELEnabledLanguageModules(every, folder);
    auto& kept = target->warmedModules;
    for (const XELWideString& path : paths) kept.emplace_back(path, std::vector<XELFrontEndContext::LoggedLine>());
    // The file is read into the engine while the modules load: neither
    // waits for the other's disk, and the analysis that needs both starts
    // as soon as the modules are in.
    ReadFile read;
    std::jthread reader;
    if (!importPath.IsEmpty()) {
      try {
        reader = std::jthread([&read, target, &importPath] { read = ReadAhead(target->engine, importPath); });
      } catch (const std::system_error&) {
        read = ReadAhead(target->engine, importPath);
      }
    }
    // The window's thread is making the application and its windows
    // meanwhile, and the file's reader and the start's keys run beside
    // these: reading on every core the process may use left the window's
    // thread a share of one (its application took 55 ms against 25-30 ms
    // alone), and on half of them the page is painted sooner.
    const std::size_t readers = std::max<std::size_t>(1, XELContainer::DefaultWorkers() / 2);
    XELLoadLanguageModules(
        target->engine.detector, paths,
        [&kept](const XELWideString& path) -> XELLanguageLog {
          const auto at = std::find_if(kept.begin(), kept.end(), [&](const auto& m) { return m.first == path; });
          return [&lines = at->second](const char* key, const XELWideString& rest, bool error) {
            lines.push_back({key, rest, error});
          };
        },
        readers);
    for (const XELWideString& path : paths)
      if (target->engine.detector.FindDictByFile(path) != nullptr) target->loadedAhead.push_back(path);
    if (reader.joinable()) reader.join();
    target->SetStage(1);
    if (!importPath.IsEmpty()) AnalyseAhead(*target, std::move(read), stop);
    target->SetStage(2);
  });
  const std::lock_guard<std::mutex> hold(Warmed().lock);
  Warmed().context = std::move(context);
  Warmed().importPath = importPath;
}

void XELWantEarlyPage(const XELWideString& folder, std::function<void()> ready) {
  XELWideString untaken;
  {
    const std::lock_guard<std::mutex> hold(Early().lock);
    Early().folder = folder;
    Early().told = folder.IsEmpty() ? nullptr : std::move(ready);
    std::swap(untaken, Early().ready);
    if (folder.IsEmpty()) {
      DropHeldPage(Early());
      Early().painted = true;
    } else {
      DeliverHeldPage(Early());
    }
  }
  if (folder.IsEmpty()) Early().paintedChanged.notify_all();
  if (!untaken.IsEmpty()) XELDeleteFile(untaken);
}

void XELEarlyPagePainted() {
  {
    const std::lock_guard<std::mutex> hold(Early().lock);
    if (Early().painted) return;
    Early().painted = true;
  }
  Early().paintedChanged.notify_all();
}

void XELSetEarlyPagePaintWait(std::chrono::milliseconds wait) {
  const std::lock_guard<std::mutex> hold(Early().lock);
  Early().paintWait = wait;
}

XELWideString XELTakeEarlyPage() {
  XELWideString taken;
  const std::lock_guard<std::mutex> hold(Early().lock);
  std::swap(taken, Early().ready);
  return taken;
}

std::shared_ptr<XELFrontEndContext> XELTakeFrontEndContext(const XELWideString& languagesFolder) {
  {
    const std::lock_guard<std::mutex> hold(Warmed().lock);
    std::shared_ptr<XELFrontEndContext>& warmed = Warmed().context;
    if (warmed != nullptr && warmed->languagesFolder == languagesFolder) return std::move(warmed);
  }
  auto context = std::make_shared<XELFrontEndContext>();
  context->languagesFolder = languagesFolder;
  return context;
}

bool XELFrontEndPrepareLanguages(XELImportPipeline& pipeline, XELFrontEndContext& context) {
  context.WaitForStage(1);
  const XELWideString folder = context.LanguagesFolder();
  const XELLanguageLog log = [&pipeline](const char* key, const XELWideString& rest, bool error) {
    pipeline.Log.LogLine(XELWideString(pipeline.Log.Text(key) + std::u16string(rest.View())), error);
  };
  const XELOpt* list = pipeline.Library != nullptr ? pipeline.Library->options.Find(kLangListNode) : nullptr;
  XELOpt every;
  if (list == nullptr) {
    XELLoadLanguageModuleList(every, folder);
    list = &every;
  }
  // The document analysed ahead was analysed with every module: it stands
  // only when the library enables exactly the modules that loaded.
  if (!context.warmedModules.empty() && !SameModules(context, *list, folder)) DropAhead(context);
  if (context.warmUp.joinable() && context.warmedModules.empty()) DropAhead(context);
  if (context.warmedModules.empty()) {
    XELSyncLanguageModules(context.engine.detector, *list, folder, log);
  } else if (context.warmUp.joinable()) {
    ReplayWarmedModules(context, XELEnabledLanguageModules(*list, folder), log);
  } else {
    TakeWarmedModules(context, *list, folder, log);
  }
  return context.engine.detector.FirstDict() != nullptr;
}

namespace {

template <typename AppendDocument>
void LoadDocument(XELImport& engine, const XELWideString& name, bool markup, AppendDocument append) {
  engine.Clear();
  engine.AppendControlItem(kXELItemFileStart, 0, XELExtractFileName(name));
  engine.AppendControl(markup ? kXELCodeParagraphPerLine : kXELCodeReflow);
  append();
  engine.AppendControlItem(kXELItemEndOfPart, 0);
}

}  // namespace

void XELLoadDocument(XELImport& engine, const XELWideString& name, bool markup, const void* bytes, std::int32_t size) {
  LoadDocument(engine, name, markup, [&] { engine.AppendBytes(bytes, size); });
}

void XELLoadDocument(XELImport& engine, const XELWideString& name, bool markup, std::shared_ptr<const XELMem> bytes) {
  LoadDocument(engine, name, markup, [&] { engine.AppendSharedBytes(std::move(bytes)); });
}

std::int32_t XELAnalyseDocument(XELImportPipeline& pipeline, XELImport& engine, const XELWideString& sourcePath,
                                std::int32_t preset, bool markup, bool picturesBesideSource) {
  return Analyse(engine, sourcePath, preset, markup, picturesBesideSource, PipelineAnalysisHooks(pipeline));
}

XELWideString XELFrontEndBuildBook(XELImportPipeline& pipeline, XELImport& engine, const XELWideString& sourcePath,
                                   const XELWideString& documentName, std::int64_t size, double date) {
  return BuildBook(pipeline, engine, sourcePath, documentName, size, date);
}

namespace {

// The document analysed ahead, when it is this source's and what the import
// would have made itself: the same file unchanged, the same kind and the
// same library values. Waits for the thread meanwhile, taking messages
// (Cancel and Esc stop the thread and end the file). Null when there is
// none to take; the engine is then empty.
std::unique_ptr<XELFrontEndContext::Ahead> TakeAhead(XELImportPipeline& pipeline, XELFrontEndContext& context,
                                                     const XELImportSource& source, bool markup) {
  if (!context.warmUp.joinable() && context.ahead == nullptr) return nullptr;
  const auto matches = [&](const XELFrontEndContext::Ahead& ahead) {
    std::uint32_t stamp[5] = {};
    return ahead.analysed && ahead.path == source.path && ahead.markup == markup &&
           ahead.budget == LibraryInt(pipeline, kOptionDetectCharacters, kDefaultDetectCharacters) &&
           ahead.maxParagraph == LibraryInt(pipeline, kOptionMaxParagraph, kDefaultMaxParagraph) &&
           FileStamp(source.path, stamp) && std::equal(stamp, stamp + 5, ahead.stamp);
  };
  // Whatever it brings, the thread is done with the engine before the
  // import goes on.
  try {
    while (!context.WaitForStage(2, 20)) TakeMessages(pipeline);
  } catch (const XELImportCancelled&) {
    DropAhead(context);
    throw;
  }
  if (context.warmUp.joinable()) context.warmUp.join();
  std::unique_ptr<XELFrontEndContext::Ahead> ahead = std::move(context.ahead);
  if (ahead != nullptr && matches(*ahead)) return ahead;
  context.engine.Clear();
  return nullptr;
}

}  // namespace

void XELFrontEndDropAhead(XELFrontEndContext& context) {
  DropAhead(context);
}

XELWideString XELImportTextFile(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source,
                                bool markup) {
  XELImport& engine = context.engine;
  if (std::unique_ptr<XELFrontEndContext::Ahead> ahead = TakeAhead(pipeline, context, source, markup)) {
    try {
      for (const XELFrontEndContext::LoggedLine& line : ahead->log) pipeline.Log.LogKey(line.key, line.rest);
      if (pipeline.FileProgress) pipeline.FileProgress(-1);
      TakeMessages(pipeline);
      XELWideString built = BuildBook(pipeline, engine, source.path, source.sourceName, 0, 0);
      engine.Clear();
      return built;
    } catch (...) {
      engine.Clear();
      throw;
    }
  }
  return WithEmptyEngine(engine, [&] {
    auto file = std::make_shared<XELMem>();
    if (pipeline.Log.ReadWholeFile(source.path, *file) || file->Size() == 0) return XELWideString();
    // The engine reads the file's bytes where they are, and the book keeps
    // a copy of the file: its blocks are coded on the idle cores from the
    // same bytes while the text is analysed. Whichever is done last frees
    // them.
    XELLoadDocument(engine, source.path, markup, file);
    const XELPremadeBlocks original(pipeline.OriginalPath == source.path ? file : nullptr,
                                    static_cast<std::uint8_t>(LibraryInt(pipeline, kOptionImportLevel, 1)),
                                    XELContainer::DefaultWorkers());
    file.reset();
    XELAnalyseDocument(pipeline, engine, source.path, kNoPresetCodepage, markup);
    return BuildBook(pipeline, engine, source.path, source.sourceName, 0, 0);
  });
}

void XELImportQueuedText(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source) {
  if (source.job == nullptr) return;
  XELImport& engine = context.engine;
  const XELWideString& name = source.job->Path;
  WithEmptyEngine(engine, [&] {
    LoadDocument(engine, name, false, [&] { engine.AppendWideString(source.job->Text); });
    XELAnalyseDocument(pipeline, engine, name, kXELCodepageUTF16LE, false);
    return BuildBook(pipeline, engine, XELWideString(), name, std::int64_t{source.job->Text.Length()} * 2, LocalNow());
  });
}

void XELImportQueuedMarkup(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source) {
  const XELImportFileQueueItem* job = source.job;
  if (job == nullptr) return;
  XELImport& engine = context.engine;
  const XELWideString& name = job->Path;
  // A document handed over as text is already decoded; one handed over as
  // bytes is detected like a file. The byte count never passes the buffer.
  const bool asText = !job->Text.IsEmpty();
  const std::uint32_t bytes = std::min<std::uint32_t>(job->DataSize, job->Data.Size());
  const std::int64_t size = asText ? std::int64_t{job->Text.Length()} * 2 : std::int64_t{bytes};
  WithEmptyEngine(engine, [&] {
    LoadDocument(engine, name, true, [&] {
      if (asText)
        engine.AppendWideString(job->Text);
      else if (bytes > 0)
        engine.AppendBytes(job->Data.Data(), static_cast<std::int32_t>(bytes));
    });
    XELAnalyseDocument(pipeline, engine, name, asText ? kXELCodepageUTF8 : kNoPresetCodepage, true);
    return BuildBook(pipeline, engine, XELWideString(), name, size, LocalNow());
  });
}

void XELInstallTextFrontEnds(XELImportPipeline& pipeline, std::shared_ptr<XELFrontEndContext> context) {
  const auto slot = [&pipeline](XELImportFrontEnd frontEnd) -> XELImportFrontEndFn& {
    return pipeline.FrontEnds[static_cast<std::size_t>(frontEnd)];
  };
  slot(XELImportFrontEnd::Text) = [context](XELImportPipeline& p, const XELImportSource& s) {
    XELImportTextFile(p, *context, s, false);
  };
  slot(XELImportFrontEnd::Markup) = [context](XELImportPipeline& p, const XELImportSource& s) {
    XELImportTextFile(p, *context, s, true);
  };
  slot(XELImportFrontEnd::QueuedText) = [context](XELImportPipeline& p, const XELImportSource& s) {
    XELImportQueuedText(p, *context, s);
  };
  slot(XELImportFrontEnd::QueuedMarkup) = [context](XELImportPipeline& p, const XELImportSource& s) {
    XELImportQueuedMarkup(p, *context, s);
  };
  if (!pipeline.Hooks.prepareLanguages)
    pipeline.Hooks.prepareLanguages = [&pipeline, context] { return XELFrontEndPrepareLanguages(pipeline, *context); };
  // A document analysed ahead and not imported (the run was cancelled, or
  // it skipped the file) is not kept past the run.
  std::function<void()> before = std::move(pipeline.Hooks.shutDownConverters);
  pipeline.Hooks.shutDownConverters = [before, context] {
    DropAhead(*context);
    // After the run the early page has nothing to stand for.
    XELWantEarlyPage(XELWideString());
    // The text blocks kept for the next trial serve only a run: kept mapped
    // they stayed resident while the user read the book just imported.
    XELImportTextArena::ReleaseSpareBlocks();
    if (before) before();
    // What the run's threads freed stays in their heaps unless given back:
    // the book just imported is read with the heap a reopen would have.
    XELGiveBackFreePages();
  };
}

double XELFrontEndLocalNow() {
  return LocalNow();
}
