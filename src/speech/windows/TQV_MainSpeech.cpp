// The main window's side of speech: its drivers, made at the end of the
// start, and what the program installs for every driver of the main thread
// (engine events reach the main thread through the window system's loop,
// drivers that wait for speech keep the windows alive, and the one notice
// of silent speech is shown and logged).
#include <QMessageBox>
#include <QPointer>

#include "TQV_Main.h"
#include "XEL_SAPI.h"
#include "XEL_SpeechChunk.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_language.h"
#include "platform/win/win_post.h"
#include "platform/win/win_text.h"
#include "speech_queue.h"
#include "speech_speaker.h"

void TQV_Main::StartSpeechDrivers() {
  // Events posted to the main thread's queue wake the window system's loop,
  // so they run while the reader reads and pumps nothing of its own.
  std::shared_ptr<speech::OwnerQueue> queue = speech::OwnerQueue::Current();
  // The waker is stored inside the queue itself; a shared pointer in it would keep the queue alive
  // for ever.
  std::weak_ptr<speech::OwnerQueue> weak = queue;
  queue->SetWaker([weak] {
    win::RunOnMainThread(
        [weak] {
          // The call may run after the queue has gone; lock then gives null and nothing happens.
          if (auto q = weak.lock()) q->RunPending();
        },
        false);
  });
  speech::SetWindowPump([] { vcl::ProcessMessages(); });
  // These handlers can outlive the window. A QPointer turns null when the window is destroyed, so
  // they can test for it.
  QPointer<TQV_Main> self(this);
  speech::SetNoticeHandler([self](const std::string& text) {
    const XELWideString wide(win::Utf8ToUtf16(text));
    // Logged before the window is tested, so the notice is recorded even when there is nothing to
    // show it on.
    WriteErrorLog(wide);
    if (self) {
      auto* box = new QMessageBox(QMessageBox::Warning, self->windowTitle(), QString::fromStdString(text),
                                  QMessageBox::Ok, self);
      box->setAttribute(Qt::WA_DeleteOnClose);
      // open returns at once, unlike exec, so reading goes on while the box is up.
      box->open();
    }
  });

  ShowNoVoiceNotice = [self](const QString& text) {
    if (!self) return;
    auto* box = new QMessageBox(QMessageBox::Information, self->windowTitle(), text, QMessageBox::Ok, self);
    box->setObjectName(QStringLiteral("NoVoiceNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  };
  SAPI4 = std::make_unique<XELSAPI4>();
  // Set before Init, so that errors met during Init are logged too.
  SAPI4->OnError = [](const std::string& text) { WriteErrorLog(XELWideString::FromAnsiString(text)); };
  SAPI4->Init(nullptr, !CommandLine.sapi4Old);
  SAPI5 = std::make_unique<XELSAPI5>();
  SAPI5->Init(this);
  // Both drivers report to the same two methods: words move the mark, and the end of a chunk calls
  // SpeakNext, which queues the following one.
  for (auto* onWord : {&SAPI4->OnWord, &SAPI5->OnWord})
    *onWord = [this](std::int64_t position) { OnSpeechWord(position); };
  for (auto* onEnd : {&SAPI4->OnEnd, &SAPI5->OnEnd}) *onEnd = [this] { SpeakNext(); };
  // Comes last because it searches the voice lists of both drivers.
  ChooseSpeechVoice();
}

// --- Reading aloud in the Speech and Cursor modes ----------------------------

namespace {

// In Speech mode a SAPI voice reads; in Cursor mode SAPIC paces the words and no voice is opened.
constexpr std::uint8_t kModeSpeech = 3;
constexpr std::uint8_t kModeCursor = 4;

// A line is laid out for the spoken-word mark when it stands wholly on the
// screen (in book view: when it has a place in a column).
bool LineShown(const XELRenderParag& e, const XELRenderLineObject* l) {
  if (l == nullptr) return false;
  if (e.BookMode) return l->ScreenLine != nullptr;
  // Both edges must lie inside the window: at a height of 600, a line at Y 580 with TextBottom 24
  // reaches 604 and does not count as shown.
  return l->Y + l->TextTop >= 0 && l->Y + l->TextBottom <= e.WindowHeight;
}

// Null when no line is wholly shown; callers must allow for that.
XELRenderLineObject* FirstShownLine(const XELRenderParag& e) {
  for (XELRenderParagObject* p = e.Paragraphs.first; p != nullptr; p = p->next)
    for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next)
      if (LineShown(e, l)) return l;
  return nullptr;
}

// A word the mark can stand on: text with a position.
bool Speakable(const XELRenderWordObject* w) {
  return w->SpaceCount == 0 && w->StartPos != -1;
}

}  // namespace

void TQV_Main::BindSpeech() {
  SAPIC.pool = XELSAPICMultiThreadPool(SAPIC, *WorkerPool, *PoolMainGroup);
  SAPIC.OnWord = [this](std::int64_t position) { OnSpeechWord(position); };
  SAPIC.OnEnd = [this] { SpeakNext(); };
  // A SpeechPosition of -1 means that nothing is being read aloud, here and in all the methods
  // below.
  ReaderLoop.hooks.Speaking = [this] { return SpeechPosition != -1; };
  ReaderLoop.hooks.StopSpeaking = [this] { StopSpeaking(); };
  // Switching automatic reading on in the Speech or Cursor mode starts
  // reading aloud; switching it off stops it.
  auto autoScroll = Options.OnAutoScrollChange;
  // Wraps the handler found there and calls it first. Calling BindSpeech twice would wrap twice
  // and run these steps twice.
  Options.OnAutoScrollChange = [this, autoScroll](bool on) {
    if (autoScroll) autoScroll(on);
    const std::uint8_t mode = Options.GetReadingMode();
    if (on && (mode == kModeSpeech || mode == kModeCursor)) {
      if (SpeechPosition == -1) StartSpeaking();
    } else if (on) {
      // Automatic reading in another mode takes away the word mark, which would otherwise stay on
      // the page.
      Engine.SelectionStart = Engine.SelectionEnd = nullptr;
    } else if (SpeechPosition != -1) {
      StopSpeaking();
    }
  };
  // A new speed re-paces the words of the Cursor mode not yet reached.
  auto speed = Options.OnSpeedChange;
  Options.OnSpeedChange = [this, speed] {
    if (speed) speed();
    if (Options.GetReadingMode() == kModeCursor && SAPIC.running) {
      // The queue is neither cleared nor refilled: Speak goes on with the words already added. Of
      // its two arguments one is zero, and the other sets the pace, by lines or by characters.
      SAPIC.Abort();
      if (Options.GetConstantSpeed() != 0)
        SAPIC.Speak(0, Options.GetLinesPerSecond());
      else
        SAPIC.Speak(Options.GetCharsPerSecond(), 0);
    }
  };
  // The voice follows the settings whenever they are applied.
  for (auto member : {&XELOptions::OnGeneralChange, &XELOptions::OnRelayout}) {
    // Both members are handlers taking a bool, so one loop can wrap them through a pointer to
    // member; the earlier handler is copied and still called first.
    auto before = Options.*member;
    Options.*member = [this, before](bool value) {
      if (before) before(value);
      ChooseSpeechVoice();
      // Applied settings may have switched automatic reading off, in which case the voice must not
      // read on.
      if (Options.GetAutoScroll() == 0 && SpeechPosition != -1) StopSpeaking();
    };
  }
}

void TQV_Main::ChooseSpeechVoice() {
  // Everything is reset first, so a voice that is no longer found leaves -1 and not an old index.
  // At most one driver's voice index is set on return.
  SAPI4VoiceIndex = SAPI5VoiceIndex = SAPI5OutputIndex = -1;
  SAPI4VoiceName = XELWideString();
  const std::int32_t interfaces = Options.GetSAPIInterface();
  if (Options.GetSAPIEngine().IsEmpty()) {
    // A user who never chose a voice reads with one of the interface's
    // language, kept as the choice from then on (the speech page shows it).
    std::vector<XELSpeechVoiceChoice> voices;
    // Bit 1 of the interfaces stands for SAPI 4 and bit 2 for SAPI 5, so 3 allows both. The names
    // are built with the same prefix as in the comparison further down; a change to one must be
    // made to the other.
    if ((interfaces & 1) != 0 && SAPI4 != nullptr)
      for (const XELSAPI4_Voice* v = SAPI4->voices.first; v != nullptr; v = v->next)
        voices.push_back({XELWideString(u"SAPI4 - " + std::u16string(v->modeName.View())), v->language});
    // SAPI 5 voices are offered only if there is an output to play them on.
    if ((interfaces & 2) != 0 && SAPI5 != nullptr && SAPI5->outputs.first != nullptr)
      for (const XELSAPI5_Voice* v = SAPI5->voices.first; v != nullptr; v = v->next)
        voices.push_back({XELWideString(u"SAPI5 - " + std::u16string(v->description.View())), v->language});
    const XELWideString chosen = XELDefaultSpeechEngine(voices, vcl::ActiveLanguage());
    // Storing it applies the settings again, which chooses it.
    if (!chosen.IsEmpty()) {
      Options.SetSAPIEngine(chosen);
      // If the nested call has already set an index, the work is done; otherwise the search below
      // runs with the stored name. The nesting ends because the engine name is no longer empty.
      if (!Options.GetSAPIEngine().IsEmpty() && (SAPI4VoiceIndex >= 0 || SAPI5VoiceIndex >= 0)) return;
    }
  }
  const std::u16string_view engine = Options.GetSAPIEngine().View();
  if ((interfaces & 1) != 0 && SAPI4 != nullptr)
    for (const XELSAPI4_Voice* v = SAPI4->voices.first; v != nullptr; v = v->next)
      if (engine == u"SAPI4 - " + std::u16string(v->modeName.View())) {
        SAPI4VoiceIndex = v->index;
        SAPI4VoiceName = v->modeName;
        return;
      }
  if ((interfaces & 2) == 0 || SAPI5 == nullptr) return;
  for (const XELSAPI5_Voice* v = SAPI5->voices.first; v != nullptr; v = v->next)
    if (engine == u"SAPI5 - " + std::u16string(v->description.View())) {
      if (SAPI5->outputs.first == nullptr) return;  // a voice with no output is no voice
      SAPI5VoiceIndex = v->index;
      for (const XELSAPI5_Output* o = SAPI5->outputs.first; o != nullptr; o = o->next)
        if (o->description == Options.GetSAPIOutput()) {
          // The saved output is still present and is kept.
          SAPI5OutputIndex = o->index;
          return;
        }
      // The saved output is not in the list: the first one takes its place and is stored, so the
      // next call finds it by its description.
      SAPI5OutputIndex = SAPI5->outputs.first->index;
      Options.SetSAPIOutput(SAPI5->outputs.first->description);
      return;
    }
}

namespace {

// A voice at its usual rate speaks about 170 words a minute.
constexpr std::int32_t kVoicePaceCharsPerSecond = 15;

// A SAPI 5 voice counts only with an output, the same rule as in ChooseSpeechVoice.
bool HaveAnyVoice(const TQV_Main& w) {
  return (w.SAPI4 != nullptr && w.SAPI4->voices.first != nullptr) ||
         (w.SAPI5 != nullptr && w.SAPI5->voices.first != nullptr && w.SAPI5->outputs.first != nullptr);
}

void RefreshSpeaking(TQV_Main& w) {
  // Covers the two engines only; words paced by SAPIC do not count as speaking here.
  w.SpeechSpeaking = (w.SAPI4 != nullptr && w.SAPI4->speaking) || (w.SAPI5 != nullptr && w.SAPI5->speaking);
}

}  // namespace

// Starts at the selected word, or else at the first word of the first shown line that has one, and
// moves on to the next speakable word. If there is none, or the voice cannot be opened, automatic
// reading is switched off again.
void TQV_Main::StartSpeaking() {
  const std::uint8_t mode = Options.GetReadingMode();
  XELRenderWordObject* word = Engine.SelectionStart;
  if (word == nullptr) {
    // A book is open but the engine holds no paragraphs, so there would be no line to start from;
    // the view is positioned first.
    if (Engine.Paragraphs.first == nullptr && OpenBook.IsOpen() && Engine.LineIndex.count > 1) {
      for (int i = 0; i < 2; ++i) {
        Engine.GoToPosition(ViewHeight / 4, 0);
        Engine.WaveOffset = Engine.WaveExtraOffset = 0;
      }
      InvalidateView();
    }
    for (XELRenderLineObject* l = FirstShownLine(Engine); l != nullptr && word == nullptr; l = l->Next())
      if (l->first != nullptr) word = l->first;
  }
  while (word != nullptr && !Speakable(word)) word = word->Next();
  // Decided anew at each start, so a voice that has become available since is used.
  SilentSpeech = false;
  if (word != nullptr && mode != kModeCursor && !HaveAnyVoice(*this)) {
    // Without any voice the text is still read, silently, and the user
    // learns why nothing is heard (once a run).
    SilentSpeech = true;
    if (!NoVoiceNoticeGiven) {
      NoVoiceNoticeGiven = true;
      const std::u16string text = siLang1.GetText("NoVoice");
      WriteErrorLog(XELWideString(text));
      XELStartTrace("no voice: reading silently");
      if (ShowNoVoiceNotice) ShowNoVoiceNotice(QString::fromStdU16String(text));
    }
  } else if (word != nullptr && mode != kModeCursor) {
    bool opened = false;
    // Tries only the driver whose index ChooseSpeechVoice set. With voices present but none
    // chosen, `opened` stays false.
    if (SAPI4VoiceIndex >= 0 && SAPI4 != nullptr)
      opened = SAPI4->OpenVoice(SAPI4VoiceName) == 0;
    else if (SAPI5VoiceIndex >= 0 && SAPI5 != nullptr)
      opened = SAPI5->OpenVoice(SAPI5VoiceIndex, SAPI5OutputIndex) == 0;
    // Clearing the word sends a failed voice through the same exit as a page without text.
    if (!opened) word = nullptr;
  }
  if (word == nullptr) {
    // Set before the switch below, so that the handler from BindSpeech finds nothing to stop.
    SpeechPosition = -1;
    if (Options.GetAutoScroll() != 0) PopMenuScrollChange1Click();
    return;
  }
  // Must be set before the call, as SpeakNext returns at once on -1.
  SpeechPosition = word->StartPos;
  SpeakNext();
}

void TQV_Main::StopSpeaking() {
  if (SpeechPosition == -1) return;
  // Cleared before anything is stopped: an end event raised by the stop then finds -1 in SpeakNext
  // and starts no new chunk, and the handler for automatic reading does not call back in here.
  SpeechPosition = -1;
  SilentSpeech = false;
  // The test of `running` also catches silent reading in Speech mode, which uses SAPIC as well.
  if (Options.GetReadingMode() == kModeCursor || SAPIC.running) SAPIC.Stop();
  if (SAPI4VoiceIndex >= 0 && SAPI4 != nullptr) {
    SAPI4->Stop();
    SAPI4->CloseEngine();
    SAPI4->ClearQueue();
  } else if (SAPI5VoiceIndex >= 0 && SAPI5 != nullptr) {
    SAPI5->Stop();
    SAPI5->FinishFileOutput();
    SAPI5->ClearQueue();
  }
  RefreshSpeaking(*this);
  if (Options.GetAutoScroll() != 0) PopMenuScrollChange1Click();
  InvalidateView();
}

// Speaks one chunk per call. StartSpeaking makes the first call and each driver's end event the
// next, until the text runs out or SpeechPosition is set to -1.
void TQV_Main::SpeakNext() {
  RefreshSpeaking(*this);
  if (SpeechPosition == -1) return;
  // Silent reading follows the Cursor path: words go to SAPIC, and both driver pointers below stay
  // null.
  const bool cursor = Options.GetReadingMode() == kModeCursor || SilentSpeech;
  XELSAPI4* sapi4 = !cursor && SAPI4VoiceIndex >= 0 ? SAPI4.get() : nullptr;
  XELSAPI5* sapi5 = !cursor && sapi4 == nullptr && SAPI5VoiceIndex >= 0 ? SAPI5.get() : nullptr;
  // The last chunk's words must go first, or they would be spoken again; OnSpeechWord also takes
  // the head of the queue as the chunk's start.
  if (cursor)
    SAPIC.ClearWords();
  else if (sapi4 != nullptr)
    sapi4->ClearQueue();
  else if (sapi5 != nullptr)
    sapi5->ClearQueue();
  XELSpeechBook book;
  book.text = Engine.TextStream;
  book.rawIndex = &Engine.LineIndex;
  // Reformatted text is cut into chunks by paragraph, other text by the raw lines.
  book.chunkIndex = Engine.ReformatText ? &Engine.ParagraphIndex : &Engine.LineIndex;
  book.edits = &Engine.EditedParagraphs;
  // The last index entry marks the end; without entries the size of the text does.
  book.textEnd = Engine.LineIndex.count > 0 ? Engine.LineIndex.Last() : static_cast<std::int64_t>(Engine.TextSize);
  std::int64_t first = -1, last = -1;
  std::int32_t queued = 0;
  for (;;) {
    if (sapi5 != nullptr) {
      // Set again for each chunk, so a changed volume, speed or pitch is heard from the next chunk
      // on.
      sapi5->xml = Options.GetSpeechXML() != 0;
      sapi5->SetVoiceParams(Options.GetSAPI5Volume(), Options.GetSAPI5Speed(), Options.GetSAPI5Pitch());
    } else if (sapi4 != nullptr) {
      sapi4->SetVoiceParams(Options.GetSAPI4Volume(), Options.GetSAPI4Speed(), Options.GetSAPI4Pitch(), 1);
    }
    queued = 0;
    const bool more = book.text != nullptr && XELReadSpeechChunk(
                                                  book, SpeechPosition, Replace,
                                                  [&](const XELWideString& text, std::int64_t position) {
                                                    ++queued;
                                                    if (cursor)
                                                      SAPIC.AddWord(text, position);
                                                    else if (sapi4 != nullptr)
                                                      sapi4->AddWord(text, position);
                                                    else if (sapi5 != nullptr)
                                                      sapi5->AddWord(text, position);
                                                  },
                                                  first, last);
    // No text is left, or there is no text stream: reading ends here, and automatic reading with
    // it.
    if (!more) {
      StopSpeaking();
      return;
    }
    // Nothing was queued, so no end event would come to continue the chain; the next chunk is read
    // here instead.
    if (queued == 0) continue;
    std::int32_t result = 0;
    if (SilentSpeech) {
      // 15 characters a second at 170 words a minute, or 2.8 a second, allows about 5.3 characters
      // a word.
      SAPIC.Speak(kVoicePaceCharsPerSecond, 0);
    } else if (cursor) {
      if (Options.GetConstantSpeed() != 0)
        SAPIC.Speak(0, Options.GetLinesPerSecond());
      else
        SAPIC.Speak(Options.GetCharsPerSecond(), 0);
    } else if (sapi5 != nullptr) {
      result = sapi5->Speak();
    } else if (sapi4 != nullptr) {
      result = sapi4->Speak();
    }
    if (result != 0) {
      // A voice that cannot speak would never report its end: reading
      // aloud stops here instead of waiting for it.
      WriteErrorLog(XELWideString(u"Speech failed: the voice could not speak; reading aloud stopped"));
      StopSpeaking();
      return;
    }
    break;
  }
  RefreshSpeaking(*this);
  // In this mode the whole chunk is marked once, here, and OnSpeechWord leaves the mark alone.
  if (Options.GetShowSentence() != 0) MarkSpokenText(first, last);
}

void TQV_Main::OnSpeechWord(std::int64_t position) {
  RefreshSpeaking(*this);
  if (Options.GetShowSentence() != 0) return;
  // Each attempt searches the shown lines and, if that fails, moves the view for the next:
  // attempts 0 and 2 go to the chunk's start, attempt 1 to the word itself. Attempt 3 only
  // searches.
  for (int attempt = 0; attempt < 4; ++attempt) {
    Engine.SelectionStart = Engine.SelectionEnd = nullptr;
    bool below = false, above = false;
    XELRenderLineObject* line = FirstShownLine(Engine);
    for (XELRenderWordObject* w = line != nullptr ? line->first : nullptr; w != nullptr && LineShown(Engine, w->Line());
         w = w->Next()) {
      if (!Speakable(w)) continue;
      if (w->StartPos == position) {
        Engine.SelectionStart = Engine.SelectionEnd = w;
        // One word may consist of several objects with the same StartPos; the mark is stretched
        // over all of them.
        for (XELRenderWordObject* n = w->Next(); n != nullptr; n = n->Next()) {
          if (!LineShown(Engine, n->Line())) {
            // The word runs on beyond the shown lines. The first two attempts count this as not
            // found, so the view is moved; from attempt 2 on, the mark on the shown part is
            // accepted.
            if (attempt < 2) Engine.SelectionEnd = nullptr;
            break;
          }
          if (n->StartPos != position) break;
          Engine.SelectionEnd = n;
        }
        break;
      }
      (w->StartPos < position ? below : above) = true;
    }
    // Words before and after the position are both shown, say at 100 and 130 for position 120, so
    // moving the view would not bring up a match.
    if (Engine.SelectionEnd != nullptr || attempt == 3 || (below && above)) break;
    // The word is not on the screen: lay the view out at it (odd attempts)
    // or at the start of the chunk (even ones).
    std::int64_t at = position;
    if (attempt % 2 == 0) {
      if (Options.GetReadingMode() == kModeCursor)
        at = SAPIC.queue.first != nullptr ? SAPIC.queue.first->position : -1;
      else if (SAPI4VoiceIndex >= 0 && SAPI4 != nullptr && SAPI4->queue.first != nullptr)
        at = SAPI4->queue.first->position;
      else if (SAPI5VoiceIndex >= 0 && SAPI5 != nullptr && SAPI5->queue.first != nullptr)
        at = SAPI5->queue.first->position;
      else
        at = -1;
    }
    // An empty queue gives -1: the view stays, and the next attempt tries the word's own position.
    if (at != -1) PlaceAtTop(at);
  }
  InvalidateView();
}

// Marks from the word at firstPosition to the word at lastPosition, with the same four attempts
// and view moves as OnSpeechWord.
void TQV_Main::MarkSpokenText(std::int64_t firstPosition, std::int64_t lastPosition) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    Engine.SelectionStart = Engine.SelectionEnd = nullptr;
    XELRenderLineObject* line = FirstShownLine(Engine);
    for (XELRenderWordObject* w = line != nullptr ? line->first : nullptr; w != nullptr; w = w->Next()) {
      if (!LineShown(Engine, w->Line())) {
        // The chunk is longer than the shown lines. Attempts 0 and 1 leave the end open, so that
        // the view is moved; later ones end the mark at the first word that is not shown.
        if (Engine.SelectionStart != nullptr && attempt > 1) Engine.SelectionEnd = w;
        break;
      }
      if (Engine.SelectionStart == nullptr) {
        if (Speakable(w) && w->StartPos == firstPosition) Engine.SelectionStart = w;
        // Once the start is found the same word goes on to the test for the end, so a chunk of one
        // word, with both positions equal, is marked too.
        if (Engine.SelectionStart == nullptr) continue;
      }
      if (Speakable(w) && w->StartPos == lastPosition) {
        Engine.SelectionEnd = w;
        break;
      }
    }
    // Ends when both ends are set, or after the fourth search, which may leave the mark without an
    // end.
    if (Engine.SelectionEnd != nullptr || attempt > 2) break;
    // Unlike in OnSpeechWord, an empty queue falls back to the chunk's first word, not to -1.
    std::int64_t at = firstPosition;
    if (attempt % 2 == 0) {
      if (SAPI4VoiceIndex >= 0 && SAPI4 != nullptr && SAPI4->queue.first != nullptr)
        at = SAPI4->queue.first->position;
      else if (SAPI5VoiceIndex >= 0 && SAPI5 != nullptr && SAPI5->queue.first != nullptr)
        at = SAPI5->queue.first->position;
    }
    if (at != -1) PlaceAtTop(at);
  }
  InvalidateView();
}
