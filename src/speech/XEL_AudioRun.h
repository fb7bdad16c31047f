// The audio export's run over one book: the book cut into pieces (one per
// paragraph, or one per chapter with the chapter split), the pieces spoken
// by a pool of workers side by side into temporary WAV files, and the
// finished pieces appended to the output strictly in text order. A failed
// piece is spoken again by a fresh worker, at most a few times; a piece
// that takes far too long restarts its worker. Main thread only; the
// interface stays alive through ProcessMessages.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XELListItem.h"
#include "XELWideString.h"
#include "XEL_AudioOutput.h"
#include "XEL_AudioThread.h"

class XELContainerOpenedFile;
class XELParagInfo;
class XELOpt;
class XELReplace;
class XEL_MP3;

// What the settings window hands the run.
struct XELAudioJob {
  std::int32_t ThreadCount = 1;  // 1 to 96 workers
  bool OutputMP3 = false;
  std::int32_t SAPIKind = 0;  // 1 SAPI 4, 2 SAPI 5, 0 none
  std::int32_t SplitMode = kSplitNone;
  std::int32_t SplitSeconds = 300;
  std::int32_t Bitrate = 64;
  std::int32_t ChannelMode = 3;
  std::int32_t SAPI5Format = 35;
  XELWideString VoiceName;  // without its "SAPI4 - " or "SAPI5 - "
  XELWideString ExportFolder;
  bool UseDictionaries = true;
  bool Asynchronous = false;
};

// One opened book as the run reads it.
struct XELAudioBook {
  XELContainerOpenedFile* text = nullptr;
  XELParagInfo* raw = nullptr;  // the original paragraphs, for the text reader
  const XELOpt* edits = nullptr;
  std::vector<std::int64_t> pieceEnds;  // ascending; the last is the text's end
};

// The piece ends of a book: with the chapter split and at least two
// chapters (ids of "Index" paragraphs), one piece per chapter; otherwise
// one per paragraph of `paragraphs` ("Index" or "IndexRaw" as the book was
// read).
std::vector<std::int64_t> XELAudioPieceEnds(const XELParagInfo& index, const XELParagInfo& paragraphs,
                                            const XELOpt* chapters, bool chapterSplit);

class XELAudioRun {
 public:
  static constexpr std::int32_t kMaxWorkers = 96;
  static constexpr std::int32_t kMaxRetries = 3;

  XELAudioRun(XELReplace& replace, XEL_MP3& mp3);
  ~XELAudioRun();
  XELAudioRun(const XELAudioRun&) = delete;
  XELAudioRun& operator=(const XELAudioRun&) = delete;

  XELAudioJob Job;
  // Makes one worker; the program's makes a speech thread.
  std::function<std::unique_ptr<XELAudioWorker>()> MakeWorker;
  // The voice's volume, speed and pitch, read each time a piece is sent.
  std::function<void(std::int32_t* volume, std::int32_t* speed, std::int32_t* pitch)> VoiceParams;
  // Lets the interface work; called at every point the run may wait.
  std::function<void()> ProcessMessages;
  // The piece counter or the percentage changed.
  std::function<void()> OnProgress;
  // A piece still unanswered after this restarts its worker: the base plus
  // a time per unit of its text (a chapter takes long).
  std::chrono::milliseconds PieceTimeoutBase{120000};
  std::chrono::microseconds PieceTimeoutPerUnit{20000};
  std::int32_t MaxRetries = kMaxRetries;

  bool Cancelled = false;
  XELAudioOutput Output;

  // Starts n workers (from none) or stops those beyond n.
  void SetWorkerCount(std::int32_t n);
  std::int32_t WorkerCount() const { return static_cast<std::int32_t>(workers_.size()); }

  // Speaks the book into files named `base` (folder + name, no extension).
  void SpeakBook(const XELAudioBook& book, const XELWideString& base);

  // Progress of the book.
  double BookFraction = 0;
  std::u16string LabelProgressB;  // "45.3%"
  std::u16string LabelProgressC;  // "12/340"
  // Pieces appended in order (their numbers), for tests and the summary.
  std::vector<std::int32_t> Appended;
  // What went wrong (pieces skipped after their retries, output failures).
  std::vector<std::string> Failures;
  // Pieces sent to a worker (their numbers, in order of sending).
  std::vector<std::int32_t> Sent;

 private:
  struct Slot {
    std::int32_t piece = -1;  // -1 free, -2 restarting
    XELWideString tempFile;
    std::chrono::steady_clock::time_point deadline;
  };
  void Dispatch(const XELAudioBook& book, std::size_t s);
  bool Prepare(const XELAudioBook& book, std::int32_t piece, std::u16string* text);
  void SendPiece(std::size_t s, std::int32_t piece, const std::u16string& text);
  void HandleReplies(std::size_t s);
  void Restart(std::size_t s);
  void FinishPiece(std::size_t s, std::int32_t piece, const XELWideString& file);
  void CountProgress(std::int32_t piece);
  void ReplaceStoppedWorkers();
  void HandleCancel();
  XELWideString NextTempName();
  std::int64_t PieceStart(std::int32_t piece) const;
  void Pump();
  void WaitForReplies(std::int32_t milliseconds);

  XELReplace& replace_;
  std::vector<std::unique_ptr<XELAudioWorker>> workers_;
  std::vector<Slot> slots_;
  XELAudioQuenue retry_;
  XELAudioQuenue done_;
  std::vector<std::int64_t> ends_;
  std::vector<std::int32_t> tries_;
  std::int32_t nextNew_ = 0;
  std::int32_t nextAppend_ = 0;
  std::int32_t tempCounter_ = 0;
  std::int64_t spoken_ = 0;
  std::int64_t total_ = 0;
};
