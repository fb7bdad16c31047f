/*
 * Drives the speaking of a book from one polling loop in SpeakBook. Dispatch takes a piece for a
 * free slot, Prepare builds its text and SendPiece posts it to the worker with the same index as
 * the slot; HandleReplies then either finishes the piece into done_ or calls Restart, which queues
 * it in retry_. Only the piece numbered nextAppend_ is passed on to Output, so pieces may finish
 * in any order. A slot's piece is a number while busy, -1 when free and -2 while its worker is
 * stopping, and ReplaceStoppedWorkers alone leads from -2 back to -1.
 */
#include "XEL_AudioRun.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "XELChars.h"
#include "XELReplace.h"
#include "XELStringUtils.h"
#include "XEL_FilesSystem.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"
#include "XEL_RenderBookText.h"
#include "XEL_Timing.h"
#include "win_text.h"

// Each end is also the start of the next piece, so text before the first chapter becomes a piece
// of its own. With chapter ids 3, 8 and 20 and index.count 11, id 20 is skipped and the ends are
// the positions of paragraphs 3 and 8 and the text's end: three pieces.
std::vector<std::int64_t> XELAudioPieceEnds(const XELParagInfo& index, const XELParagInfo& paragraphs,
                                            const XELOpt* chapters, bool chapterSplit) {
  std::vector<std::int64_t> ends;
  if (chapterSplit && chapters != nullptr && chapters->ChildCount() >= 2 && index.count >= 2) {
    const std::int32_t p = index.count - 1;
    // Children come in ascending id.
    for (const XELOpt* c = chapters->FirstChild(); c != nullptr; c = chapters->NextChild(c)) {
      const std::uint32_t id = c->Id();
      if (id <= static_cast<std::uint32_t>(p)) ends.push_back(index.PositionAt(static_cast<std::int32_t>(id)));
    }
    if (ends.empty() || ends.back() != index.Last()) ends.push_back(index.Last());
    return ends;
  }
  // Starts at 1 because position k closes the piece before it; a count of 4 gives three ends.
  for (std::int32_t k = 1; k < paragraphs.count; ++k) ends.push_back(paragraphs.PositionAt(k));
  return ends;
}

XELAudioRun::XELAudioRun(XELReplace& replace, XEL_MP3& mp3) : Output(mp3), replace_(replace) {}

XELAudioRun::~XELAudioRun() {
  SetWorkerCount(0);
}

void XELAudioRun::Pump() {
  if (ProcessMessages) ProcessMessages();
}

void XELAudioRun::SetWorkerCount(std::int32_t n) {
  n = std::clamp(n, 0, kMaxWorkers);
  if (workers_.empty()) {
    for (std::int32_t i = 0; i < n; ++i) workers_.push_back(MakeWorker());
    return;
  }
  // Every surplus worker is told to stop before the first wait, so they wind down side by side.
  // The resize destroys them only once they no longer run.
  for (std::size_t i = static_cast<std::size_t>(n); i < workers_.size(); ++i) workers_[i]->run = 0;
  for (std::size_t i = static_cast<std::size_t>(n); i < workers_.size(); ++i) {
    while (workers_[i]->running.load() != 0) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  workers_.resize(static_cast<std::size_t>(n));
}

// Derived from the previous end, so an end moved by Prepare moves the next start with it.
std::int64_t XELAudioRun::PieceStart(std::int32_t piece) const {
  return piece == 0 ? 0 : ends_[static_cast<std::size_t>(piece - 1)];
}

// The counter runs on across pieces and books, and names already present in the folder are
// skipped, so a repeated piece gets a new file rather than the one its stopped worker was writing.
XELWideString XELAudioRun::NextTempName() {
  const XELWideString folder = XELIncludeTrailingBackslash(Job.ExportFolder);
  for (;;) {
    std::string number = std::to_string(tempCounter_++);
    while (number.size() < 4) number.insert(number.begin(), '0');
    XELWideString name(std::u16string(folder.View()) + win::Utf8ToUtf16(number) + u".wav");
    if (!XELFileExists(name)) return name;
  }
}

// Collects the runs of a piece, applies the dictionaries to them together and joins the results
// with spaces. Returns false when no word character is left, as with a line of dashes, so that no
// worker is asked to speak it.
bool XELAudioRun::Prepare(const XELAudioBook& book, std::int32_t piece, std::u16string* speech) {
  replace_.ClearChars();
  std::int64_t position = PieceStart(piece);
  const std::int64_t end = ends_[static_cast<std::size_t>(piece)];
  while (position < end) {
    std::int64_t runStart = -1;
    const std::int64_t before = position;
    XELWideString run = XELBookTextReadRunJoined(book.text, book.raw, book.edits, position, end, runStart);
    // Without a run or any advance of position the loop would never end.
    if (runStart == -1 || position == before) break;
    if (run.IsEmpty() || run.View() == u"\t-") continue;
    std::u16string text(run.View());
    if (text[0] == u'\t') text.erase(0, 1);
    const XELWideString trimmed = XELTrim(XELWideString(text));
    if (!trimmed.IsEmpty()) replace_.AppendText(trimmed, runStart);
  }
  // A word joined across the paragraph's end moved the reading past it: the
  // next piece starts where this one stopped.
  if (position > end) {
    // With ends 100, 110 and 200 and a reading that stopped at 112, the ends become 112, 112 and
    // 200: the second piece is empty and the third starts at 112. This works because new pieces
    // are prepared in ascending order.
    ends_[static_cast<std::size_t>(piece)] = position;
    for (std::size_t k = static_cast<std::size_t>(piece) + 1; k < ends_.size() && ends_[k] < position; ++k)
      ends_[k] = position;
  }
  if (Job.UseDictionaries) replace_.ApplyDicts();
  speech->clear();
  XELWideString run;
  std::int64_t at = 0;
  for (XELReplaceSymb* n = replace_.ReadRun(replace_.first, run, at); at != kXELReplaceSeparator;
       n = replace_.ReadRun(n, run, at)) {
    if (run.IsEmpty()) continue;
    if (!speech->empty()) *speech += u' ';
    *speech += run.View();
  }
  replace_.ClearChars();
  return std::any_of(speech->begin(), speech->end(), [](char16_t c) { return XELIsWordChar(c); });
}

void XELAudioRun::SendPiece(std::size_t s, std::int32_t piece, const std::u16string& text) {
  Slot& slot = slots_[s];
  XELAudioWorker& w = *workers_[s];
  slot.piece = piece;
  slot.tempFile = NextTempName();
  // With the default times a text of 3000 units gets 120 s + 3000 x 20 ms = 180 s.
  slot.deadline = std::chrono::steady_clock::now() + PieceTimeoutBase +
                  std::chrono::duration_cast<std::chrono::milliseconds>(PieceTimeoutPerUnit *
                                                                        static_cast<std::int64_t>(text.size()));
  std::int32_t volume = 100, speed = 0, pitch = 0;
  if (VoiceParams) VoiceParams(&volume, &speed, &pitch);
  const XELWideString speech(text);
  Sent.push_back(piece);
  // The four commands belong together in this order, and the reply to the last one completes the
  // piece. The piece number sent with the open command lets HandleReplies tell this piece's
  // replies from older ones. Every SAPIKind other than 1 takes the second branch.
  if (Job.SAPIKind == 1) {
    XELAudioPost(w.input, kAudioOpenSAPI4, {Job.VoiceName, slot.tempFile, piece});
    XELAudioPost(w.input, kAudioParamsSAPI4, {volume, speed, pitch, 65535});
    XELAudioPost(w.input, kAudioSpeakSAPI4, {speech});
    XELAudioPost(w.input, kAudioFinishSAPI4, {});
  } else {
    XELAudioPost(w.input, kAudioOpenSAPI5, {Job.VoiceName, slot.tempFile, Job.SAPI5Format, piece});
    XELAudioPost(w.input, kAudioParamsSAPI5, {volume, speed, pitch});
    XELAudioPost(w.input, kAudioSpeakSAPI5, {speech, static_cast<std::int32_t>(Job.Asynchronous ? 1 : 0)});
    XELAudioPost(w.input, kAudioFinishSAPI5, {});
  }
}

// Pieces to repeat go first: they come before the new ones in the text, and the finished pieces
// behind them can't be appended until they are done.
void XELAudioRun::Dispatch(const XELAudioBook& book, std::size_t s) {
  while (slots_[s].piece == -1) {
    std::int32_t piece = -1;
    if (retry_.first != nullptr) {
      piece = retry_.first->key;
      // The loops over both lists rely on the delete also unlinking the item, since they read
      // first again afterwards.
      delete retry_.first;
    } else if (nextNew_ < static_cast<std::int32_t>(ends_.size())) {
      piece = nextNew_++;
    } else {
      return;
    }
    std::u16string text;
    if (Prepare(book, piece, &text)) {
      SendPiece(s, piece, text);
      return;
    }
    // Nothing to say: done at once, and the slot takes the next piece.
    auto item = std::make_unique<XELAudioQuenueItem>();
    item->key = piece;
    done_.Insert(std::move(item));
    CountProgress(piece);
  }
}

// Called once for each piece, when it is finished or given up, not when it is repeated. 453 of
// 1000 positions give 453 tenths, shown as "45.3%". The cap at 1.0 covers ends that Prepare moved
// past the total.
void XELAudioRun::CountProgress(std::int32_t piece) {
  spoken_ += ends_[static_cast<std::size_t>(piece)] - PieceStart(piece);
  BookFraction = total_ > 0 ? std::min(1.0, static_cast<double>(spoken_) / static_cast<double>(total_)) : 1.0;
  const auto v = static_cast<std::int64_t>(std::floor(BookFraction * 1000 + 0.5));
  LabelProgressB = win::Utf8ToUtf16(std::to_string(v / 10) + "." + std::to_string(v % 10) + "%");
  if (OnProgress) OnProgress();
  Pump();
}

// Only asks the worker to stop; the object stays until ReplaceStoppedWorkers finds it at rest, so
// references to it in HandleReplies remain valid.
void XELAudioRun::Restart(std::size_t s) {
  Slot& slot = slots_[s];
  if (slot.piece < 0) return;
  workers_[s]->run = 0;
  const std::int32_t piece = slot.piece;
  slot.piece = -2;
  // After a cancel the piece is not queued again; the slot just waits for its worker to stop.
  if (Cancelled) return;
  // With MaxRetries 3 a piece is sent up to four times, and the fourth failure drops it. It still
  // enters done_, without a file, because the appending would otherwise wait for its number for
  // ever.
  if (++tries_[static_cast<std::size_t>(piece)] > MaxRetries) {
    // A voice that keeps failing on this text would repeat for ever: the
    // piece is left out and named in the summary.
    Failures.push_back("piece " + std::to_string(piece + 1) + " could not be spoken");
    auto item = std::make_unique<XELAudioQuenueItem>();
    item->key = piece;
    done_.Insert(std::move(item));
    CountProgress(piece);
    return;
  }
  auto item = std::make_unique<XELAudioQuenueItem>();
  item->key = piece;
  retry_.Insert(std::move(item));
}

// The worker is kept and the slot is free at once. The temporary file now belongs to the item in
// done_ until it is appended or a cancel deletes it.
void XELAudioRun::FinishPiece(std::size_t s, std::int32_t piece, const XELWideString& file) {
  auto item = std::make_unique<XELAudioQuenueItem>();
  item->key = piece;
  item->text = file;
  done_.Insert(std::move(item));
  slots_[s].piece = -1;
  CountProgress(piece);
}

void XELAudioRun::HandleReplies(std::size_t s) {
  XELAudioWorker& w = *workers_[s];
  try {
    while (XELChannelNode* node = w.output.Peek()) {
      const std::int32_t code = node->Command();
      std::int32_t job = -1, result = 1;
      const bool parsed = XELAudioParseReply(*node, &job, &result);
      node->MarkConsumed();
      if (code == kAudioEngineFailure) {
        // The reply does not say whose engine failed: every busy slot
        // starts again.
        for (std::size_t k = 0; k < slots_.size(); ++k) Restart(k);
        continue;
      }
      Slot& slot = slots_[s];
      // Skips replies for a slot that is free or restarting, and late ones that carry another
      // piece's number. Successful replies to the commands before the finish need no action.
      if (slot.piece < 0 || !parsed || job != slot.piece) continue;
      if (result != 0) {
        Restart(s);
      } else if (code == kAudioFinishSAPI4 || code == kAudioFinishSAPI5) {
        FinishPiece(s, slot.piece, slot.tempFile);
      }
    }
  } catch (...) {
    Restart(s);
  }
}

void XELAudioRun::ReplaceStoppedWorkers() {
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    if (slots_[s].piece != -2 || workers_[s]->running.load() != 0) continue;
    // The old worker is destroyed before its partial file is deleted, and the slot becomes free
    // only when a new worker stands in its place.
    workers_[s].reset();
    XELDeleteFile(slots_[s].tempFile);
    workers_[s] = MakeWorker();
    slots_[s].piece = -1;
  }
}

// Waits until no slot is restarting, so no worker is still writing, then deletes the files that
// were finished but not yet appended. The pool is full again afterwards.
void XELAudioRun::HandleCancel() {
  for (std::size_t s = 0; s < slots_.size(); ++s)
    if (slots_[s].piece >= 0) Restart(s);
  for (;;) {
    ReplaceStoppedWorkers();
    if (std::none_of(slots_.begin(), slots_.end(), [](const Slot& x) { return x.piece == -2; })) break;
    Pump();
    XELTimerWait(10);
  }
  for (XELAudioQuenueItem* d = done_.first; d != nullptr; d = d->next)
    if (!d->text.IsEmpty()) XELDeleteFile(d->text);
}

void XELAudioRun::WaitForReplies(std::int32_t milliseconds) {
  // A pass waits at most this long, but a reply ends the wait at once: with
  // one worker every piece would otherwise wait out the whole pass.
  for (std::int32_t i = 0; i < milliseconds; ++i) {
    for (const auto& w : workers_)
      if (w->output.Peek() != nullptr) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void XELAudioRun::SpeakBook(const XELAudioBook& book, const XELWideString& base) {
  // A copy, because Prepare may move the ends while the book is spoken.
  ends_ = book.pieceEnds;
  tries_.assign(ends_.size(), 0);
  nextNew_ = nextAppend_ = 0;
  spoken_ = 0;
  total_ = ends_.empty() ? 0 : ends_.back();
  BookFraction = 0;
  Output.OutputMP3 = Job.OutputMP3;
  Output.SplitMode = Job.SplitMode;
  Output.SplitSeconds = Job.SplitSeconds;
  Output.Bitrate = Job.Bitrate;
  Output.ChannelMode = Job.ChannelMode;
  Output.BeginBook(base);
  // An existing pool is kept from book to book; workers are created here only when there are none.
  if (static_cast<std::int32_t>(workers_.size()) < Job.ThreadCount && workers_.empty()) SetWorkerCount(Job.ThreadCount);
  slots_.assign(workers_.size(), Slot{});
  const auto pieces = static_cast<std::int32_t>(ends_.size());
  // A book without a paragraph has nothing to say and is done at once.
  while (nextAppend_ < pieces && !slots_.empty()) {
    for (std::size_t s = 0; s < slots_.size(); ++s) Dispatch(book, s);
    const auto now = std::chrono::steady_clock::now();
    ReplaceStoppedWorkers();
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      HandleReplies(s);
      // A worker whose piece takes far too long is stuck: it is replaced.
      if (slots_[s].piece >= 0 && now > slots_[s].deadline) Restart(s);
    }
    // Slots freed by these replies get their next piece before the
    // finished ones are copied, so the workers speak while the main thread
    // writes.
    ReplaceStoppedWorkers();
    for (std::size_t s = 0; s < slots_.size(); ++s) Dispatch(book, s);
    // Relies on done_ keeping its lowest key first. With pieces 0 and 2 finished, only 0 is
    // appended; 2 stays in the list until 1 is done.
    while (done_.first != nullptr && done_.first->key == nextAppend_) {
      if (!done_.first->text.IsEmpty()) Output.AppendPiece(done_.first->text);
      Appended.push_back(nextAppend_);
      delete done_.first;
      ++nextAppend_;
      LabelProgressC = win::Utf8ToUtf16(std::to_string(nextAppend_) + "/" + std::to_string(pieces));
      if (OnProgress) OnProgress();
      Pump();
    }
    if (nextAppend_ >= pieces) break;
    if (Cancelled) {
      HandleCancel();
      break;
    }
    Pump();
    WaitForReplies(10);
  }
  retry_.Clear();
  done_.Clear();
  slots_.clear();
  // Runs after a cancel too, so the audio appended so far is kept as a complete file. Closing can
  // add failures, so they are collected afterwards and cleared to keep them out of the next
  // book's.
  Output.EndBook();
  for (const std::string& f : Output.Failures) Failures.push_back(f);
  Output.Failures.clear();
}
