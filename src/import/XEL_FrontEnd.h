// The plain-text front end (and the markup one, which runs the same steps
// with the markup flag): a file or a queued text goes into the markup
// engine, the detector decides code page and language part by part, the
// engine's passes give it structure, and the book builder writes the book.
//
// The engine and its detector live in an XELFrontEndContext that the
// pipeline's front ends share; it is emptied before and after every
// document, so nothing passes from one document to the next.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "XELWideString.h"
#include "XEL_BookBuilder.h"
#include "XEL_Import.h"
#include "XEL_ImportDispatch.h"

// Library options read for every document.
inline constexpr std::uint32_t kOptionDetectCharacters = 32;  // "Number of characters for language detecting"
inline constexpr std::int32_t kDefaultDetectCharacters = 32768;
inline constexpr std::uint32_t kOptionMaxParagraph = 33;
inline constexpr std::int32_t kDefaultMaxParagraph = 16384;
inline constexpr std::uint32_t kOptionImportLevel = 36;
// No code page given: detect it.
inline constexpr std::int32_t kNoPresetCodepage = -256;

class XELPremadeBlocks;

class XELFrontEndContext {
 public:
  XELImport engine;
  // Where the language modules are, ending with "/"; empty: the program
  // folder's "Languages".
  XELWideString languagesFolder;
  // The lines each module loaded ahead gave, by module path, for the import
  // log once the import prepares its languages.
  struct LoggedLine {
    std::string key;
    XELWideString rest;
    bool error = false;
  };
  std::vector<std::pair<XELWideString, std::vector<LoggedLine>>> warmedModules;
  // The modules of warmedModules whose dictionary the thread loaded.
  std::vector<XELWideString> loadedAhead;

  // The document the thread read and analysed after the modules (the file
  // the start imports), with what it needs to be taken for that file's
  // import: the file as it was read, the library values the analysis used,
  // the copy of the file coded for the book, and the log lines it gave.
  struct Ahead {
    XELWideString path;
    bool markup = false;
    std::uint32_t stamp[5] = {};  // size and last write, halves, as read
    std::int32_t budget = 0, maxParagraph = 0;
    std::shared_ptr<XELPremadeBlocks> original;
    std::vector<LoggedLine> log;
    bool analysed = false;
  };
  std::unique_ptr<Ahead> ahead;
  // Where the thread is: 0 loading modules, 1 analysing, 2 done. The
  // engine and the members above are the thread's until its stage says so.
  std::mutex stageLock;
  std::condition_variable stageChanged;
  std::int32_t stage = 2;
  void SetStage(std::int32_t value) {
    {
      const std::lock_guard<std::mutex> hold(stageLock);
      stage = value;
    }
    stageChanged.notify_all();
  }
  // Waits (at most `wait` ms, or for good with a negative one) for the
  // stage; true when it has been reached.
  bool WaitForStage(std::int32_t value, std::int32_t wait = -1) {
    std::unique_lock<std::mutex> hold(stageLock);
    if (wait < 0) {
      stageChanged.wait(hold, [&] { return stage >= value; });
      return true;
    }
    return stageChanged.wait_for(hold, std::chrono::milliseconds(wait), [&] { return stage >= value; });
  }

  // Loads every module of the folder into the detector ahead of the first
  // import (XELStartLanguageWarmUp), then may analyse the start's file;
  // nothing else touches the engine before its stage allows it. Declared
  // last: it is stopped and joined before the members it writes go.
  std::jthread warmUp;

  XELWideString LanguagesFolder() const;
};

// The warmed context for `languagesFolder`, given once; else a new one.
std::shared_ptr<XELFrontEndContext> XELTakeFrontEndContext(const XELWideString& languagesFolder);

// Stops the start's thread and drops what it analysed ahead: a front end
// other than the text ones is about to use the engine.
void XELFrontEndDropAhead(XELFrontEndContext& context);

// Loads the enabled language modules of the library's list (every module of
// the folder when the library has no list yet) into the detector and drops
// those no longer enabled; the loader's lines go to the import log. False
// when no dictionary is loaded.
bool XELFrontEndPrepareLanguages(XELImportPipeline& pipeline, XELFrontEndContext& context);

// Empties the engine and puts one document into its output stream: the
// file-begin item with the file-name part of `name`, the document kind
// (plain text or markup), the bytes, and the end of the part.
void XELLoadDocument(XELImport& engine, const XELWideString& name, bool markup, const void* bytes, std::int32_t size);
// The same over bytes the engine shares rather than copies (a large file is
// then in memory once while it is read).
void XELLoadDocument(XELImport& engine, const XELWideString& name, bool markup, std::shared_ptr<const XELMem> bytes);

// Decides code page and language of every part in the engine's output stream
// and runs the passes over it (tagged header, paragraphs, headings,
// pictures from the source's folder). `preset` is a code-page number or
// kNoPresetCodepage. A language that names no loaded dictionary is logged
// as "ErrSys7" with the source path. Pictures that the document names and
// does not carry are read from the source's folder only with
// `picturesBesideSource` (a package's pages must not reach outside it). The engine's output items are freed
// afterwards; its tokens are what the book builder reads. The code-page
// number the first part was decoded with (the detector's default when
// nothing decided), for the caller's information.
std::int32_t XELAnalyseDocument(XELImportPipeline& pipeline, XELImport& engine, const XELWideString& sourcePath,
                                std::int32_t preset, bool markup, bool picturesBesideSource = true);

// One file into a book (the dispatcher's Text front end; Markup with
// `markup`). The new book's path, or empty when none was built. Failures
// are error lines of the log; an exception leaves the engine empty and goes
// on to the dispatcher, which logs it.
XELWideString XELImportTextFile(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source,
                                bool markup);
// A queued job of kind 1: its UTF-16 Text, named by its Path.
void XELImportQueuedText(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source);
// A queued job of kind 2: an HTML document, its Text when not empty (already
// decoded), else its Data bytes (detected like a file), named by its Path.
void XELImportQueuedMarkup(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source);

// Puts the text front ends into the pipeline's table (Text, Markup,
// QueuedText, QueuedMarkup) and, when the pipeline has none, its language preparation
// hook. Markup runs the same steps with the markup flag; what its tags mean
// is the engine's tag handlers' business.
void XELInstallTextFrontEnds(XELImportPipeline& pipeline, std::shared_ptr<XELFrontEndContext> context);

// For the other front ends: the book of the analysed document (its path or
// empty), as the text front end writes it, and the current local date and
// time as days since 30 December 1899.
XELWideString XELFrontEndBuildBook(XELImportPipeline& pipeline, XELImport& engine, const XELWideString& sourcePath,
                                   const XELWideString& documentName, std::int64_t size, double date);
double XELFrontEndLocalNow();
