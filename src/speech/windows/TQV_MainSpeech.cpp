// The main window's side of speech: its drivers, made at the end of the
// start, and what the program installs for every driver of the main thread
// (engine events reach the main thread through the window system's loop,
// drivers that wait for speech keep the windows alive, and the one notice
// of silent speech is shown and logged).
#include <QMessageBox>
#include <QPointer>

#include "TQV_Main.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_post.h"
#include "platform/win/win_text.h"
#include "speech_queue.h"
#include "speech_speaker.h"

void TQV_Main::StartSpeechDrivers() {
  // Events posted to the main thread's queue wake the window system's loop,
  // so they run while the reader reads and pumps nothing of its own.
  std::shared_ptr<speech::OwnerQueue> queue = speech::OwnerQueue::Current();
  std::weak_ptr<speech::OwnerQueue> weak = queue;
  queue->SetWaker([weak] {
    win::RunOnMainThread(
        [weak] {
          if (auto q = weak.lock()) q->RunPending();
        },
        false);
  });
  speech::SetWindowPump([] { vcl::ProcessMessages(); });
  QPointer<TQV_Main> self(this);
  speech::SetNoticeHandler([self](const std::string& text) {
    const XELWideString wide(win::Utf8ToUtf16(text));
    WriteErrorLog(wide);
    if (self) {
      auto* box = new QMessageBox(QMessageBox::Warning, self->windowTitle(), QString::fromStdString(text),
                                  QMessageBox::Ok, self);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->open();
    }
  });

  SAPI4 = std::make_unique<XELSAPI4>();
  SAPI4->OnError = [](const std::string& text) { WriteErrorLog(XELWideString::FromAnsiString(text)); };
  SAPI4->Init(nullptr, !CommandLine.sapi4Old);
  SAPI5 = std::make_unique<XELSAPI5>();
  SAPI5->Init(this);
}
