/*
 * Runs a worker thread that turns posted commands into calls on a SAPI 4 or SAPI 5 driver and
 * posts the outcome back. Execute takes one node at a time from input, Handle picks the handler,
 * and the handlers answer through SendReply, which tags the reply with the job id stored by the
 * last open. An open must come first, since speak, parameter and finish commands act on the driver
 * it made; finish destroys that driver. While input is empty, the loop runs queued speech events
 * instead. A speak that starts well is answered later, by the driver's OnEnd callback.
 */
#include "XEL_AudioThread.h"

#include <chrono>
#include <vector>

#include "XELSAPI4.h"
#include "XELSAPI5.h"
#include "XEL_SAPI.h"
#include "speech_file.h"
#include "speech_queue.h"

namespace {

// A text item cut at its first NUL unit.
XELWideString TextOf(const XELOptTinyItem& item) {
  std::u16string text = item.GetWideString();
  const std::size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return XELWideString(text);
}

}  // namespace

void XELAudioPost(XELChannel& channel, std::int32_t code, std::initializer_list<XELAudioItem> items) {
  XELOptTiny list;
  // Sized up front because the loop writes by index. The items keep their order, and the handlers
  // read them by position.
  list.Resize(static_cast<std::uint32_t>(items.size()));
  std::uint32_t i = 0;
  for (const XELAudioItem& item : items) {
    if (item.isText)
      list[i].SetText(item.text);
    else
      list[i].Id = item.id;
    ++i;
  }
  channel.Post(code, list);
}

bool XELAudioParseReply(const XELChannelNode& node, std::int32_t* jobId, std::int32_t* result) {
  if (node.Payload() == nullptr) return false;
  XELOptTiny list;
  list.Parse(node.Payload(), node.PayloadSize());
  // Both outputs are written only past this check, so on false the caller's variables keep their
  // old values.
  if (list.Count() != 2) return false;
  *jobId = static_cast<std::int32_t>(list[0].Id);
  *result = static_cast<std::int32_t>(list[1].Id & 0xFF);
  return true;
}

// The thread starts inside the initializer list, so thread_ must stay the last member declared:
// Execute may use the other members at once, and they have to be constructed by then.
QV_Audio_Thread::QV_Audio_Thread(XELSAPI4* sapi4Source, bool speechXml)
    : sapi4Source_(sapi4Source),
      speechXml_(speechXml),
      files_(std::make_shared<speech::FileSpeaker>()),
      thread_([this] { Execute(); }) {}

QV_Audio_Thread::~QV_Audio_Thread() {
  // The owner destroys a worker after its running flag fell; a worker
  // destroyed while it runs is stopped first all the same.
  run = 0;
  // Execute works on this object's members, so they may not be destroyed before the thread has
  // ended.
  if (thread_.joinable()) thread_.join();
}

// The run flag is looked at only between commands: a command under way is completed, while those
// still queued when the flag falls are never handled.
void QV_Audio_Thread::Execute() {
  while (run.load() != 0) {
    if (XELChannelNode* node = input.Peek()) {
      XELOptTiny items;
      // Payload and command code are read before the node is marked consumed; nothing below
      // touches the node again.
      if (node->Payload() != nullptr) items.Parse(node->Payload(), node->PayloadSize());
      const std::int32_t code = node->Command();
      node->MarkConsumed();
      // An exception that left the thread function would terminate the whole process.
      try {
        Handle(code, items);
      } catch (...) {
        // A command that broke off is answered as failed, so that its
        // owner restarts the job instead of waiting for it for ever.
        if (code != kAudioEngineFailure && code >= 0 && code <= kAudioParamsSAPI5) SendReply(code, 1);
      }
      continue;
    }
    {
      // The lock's scope ends before the sleep, so other speech threads can take the mutex
      // meanwhile.
      XEL_SAPI_Mutex lock;
      RunEngineEvents();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The drivers are released here, on the thread that made them. The running flag falls last,
  // because the owner may destroy the worker as soon as it reads 0.
  sapi4_.reset();
  sapi5_.reset();
  files_.reset();
  running = 0;
}

void QV_Audio_Thread::RunEngineEvents() {
  speech::OwnerQueue::Current()->RunPending();
}

// An engine failure goes out with neither job id nor result, so the result argument is ignored for
// that code.
void QV_Audio_Thread::SendReply(std::int32_t code, std::int32_t result) {
  if (code == kAudioEngineFailure) {
    output.Post(code, nullptr, 0);
    return;
  }
  XELOptTiny list;
  list.Resize(2);
  list[0].Id = static_cast<std::uint32_t>(jobId_);
  list[1].Id = static_cast<std::uint32_t>(result & 0xFF);
  output.Post(code, list);
}

// A handler returns without any reply when the item count or the driver's state does not fit, for
// example on a speak before an open.
void QV_Audio_Thread::Handle(std::int32_t code, XELOptTiny& items) {
  switch (code) {
    case kAudioOpenSAPI4:
      OpenSAPI4File(items);
      break;
    case kAudioSpeakSAPI4:
      SpeakSAPI4(items);
      break;
    case kAudioFinishSAPI4:
      FinishSAPI4();
      break;
    case kAudioParamsSAPI4:
      SetSAPI4Params(items);
      break;
    case kAudioOpenSAPI5:
      OpenSAPI5File(items);
      break;
    case kAudioSpeakSAPI5:
      SpeakSAPI5(items);
      break;
    case kAudioFinishSAPI5:
      FinishSAPI5();
      break;
    case kAudioParamsSAPI5:
      SetSAPI5Params(items);
      break;
    default:
      break;  // 4 and unknown codes: consumed without effect
  }
}

void QV_Audio_Thread::OpenSAPI4File(XELOptTiny& items) {
  if (items.Count() != 3 || sapi4_ != nullptr) return;
  sapi4_ = std::make_unique<XELSAPI4>();
  // This is the only answer to a speak that succeeded. The callback reads sapi4_ and jobId_ when
  // it fires, so the driver must still exist then.
  sapi4_->OnEnd = [this] { SendReply(sapi4_->waitFailed ? kAudioEngineFailure : kAudioSpeakSAPI4, 0); };
  jobId_ = static_cast<std::int32_t>(items[2].Id);
  // Stays 1 without a source driver, so the open is answered as failed. The new driver remains
  // even so, and a finish is needed before the next open is accepted.
  std::int32_t result = 1;
  if (sapi4Source_ != nullptr) {
    sapi4_->Init(sapi4Source_, false);
    result = sapi4_->OpenVoiceToFile(TextOf(items[0]), TextOf(items[1]));
  }
  SendReply(sapi4_->waitFailed ? kAudioEngineFailure : kAudioOpenSAPI4, result);
}

void QV_Audio_Thread::SpeakSAPI4(XELOptTiny& items) {
  if (items.Count() != 1 || sapi4_ == nullptr) return;
  sapi4_->ClearQueue();
  sapi4_->AddWord(TextOf(items[0]), -1);
  const std::int32_t result = sapi4_->Speak();
  if (sapi4_->waitFailed)
    SendReply(kAudioEngineFailure, 0);
  else if (result != 0)
    SendReply(kAudioSpeakSAPI4, 1);
}

// Only a failure is answered; parameters that were accepted produce no reply.
void QV_Audio_Thread::SetSAPI4Params(XELOptTiny& items) {
  if (items.Count() != 4 || sapi4_ == nullptr) return;
  const std::int32_t result =
      sapi4_->SetVoiceParams(static_cast<std::int32_t>(items[0].Id), static_cast<std::int32_t>(items[1].Id),
                             static_cast<std::int32_t>(items[2].Id), static_cast<std::int32_t>(items[3].Id));
  if (sapi4_->waitFailed)
    SendReply(kAudioEngineFailure, 0);
  else if (result != 0)
    SendReply(kAudioParamsSAPI4, 1);
}

void QV_Audio_Thread::FinishSAPI4() {
  if (sapi4_ == nullptr) return;
  std::int32_t result = 1;
  bool failed = false;
  {
    XEL_SAPI_Mutex lock;
    result = sapi4_->CloseEngine();
    sapi4_->ClearQueue();
    // Read before the driver is destroyed, since it decides the reply code below.
    failed = sapi4_->waitFailed;
    // The end of the utterance reaches its owner before the finish reply.
    RunEngineEvents();
  }
  sapi4_.reset();
  SendReply(failed ? kAudioEngineFailure : kAudioFinishSAPI4, result);
}

void QV_Audio_Thread::OpenSAPI5File(XELOptTiny& items) {
  if (items.Count() != 4 || sapi5_ != nullptr) return;
  sapi5_ = std::make_unique<XELSAPI5>();
  sapi5_->OnEnd = [this] { SendReply(kAudioSpeakSAPI5, 0); };
  jobId_ = static_cast<std::int32_t>(items[3].Id);
  sapi5_->Init(nullptr);
  // The driver is replaced with each job, but files_ is shared by all of them and outlives each
  // one.
  sapi5_->UseFileSpeaker(files_);
  const XELWideString wanted = TextOf(items[0]);
  for (XELSAPI5_Voice* v = sapi5_->voices.first; v != nullptr; v = v->next) {
    // Ordinal: a description that differs in case is another voice.
    if (v->description.View() == wanted.View()) {
      SendReply(kAudioOpenSAPI5,
                sapi5_->OpenVoiceToFile(v->index, static_cast<std::int32_t>(items[2].Id), TextOf(items[1])));
      return;
    }
  }
  // No voice has the wanted description. As with SAPI 4, the driver stays until a finish.
  SendReply(kAudioOpenSAPI5, 1);
}

void QV_Audio_Thread::SetSAPI5Params(XELOptTiny& items) {
  if (items.Count() != 3 || sapi5_ == nullptr) return;
  // The text mode reaches the driver only through this command.
  sapi5_->xml = speechXml_;
  if (sapi5_->SetVoiceParams(static_cast<std::int32_t>(items[0].Id), static_cast<std::int32_t>(items[1].Id),
                             static_cast<std::int32_t>(items[2].Id)) != 0)
    SendReply(kAudioParamsSAPI5, 1);
}

void QV_Audio_Thread::SpeakSAPI5(XELOptTiny& items) {
  if (items.Count() != 2 || sapi5_ == nullptr) return;
  sapi5_->ClearQueue();
  sapi5_->AddWord(TextOf(items[0]), -1);
  // A zero flag leaves outputMode as it is rather than setting it back.
  if ((items[1].Id & 0xFF) != 0) sapi5_->outputMode = 2;
  if (sapi5_->Speak() != 0) SendReply(kAudioSpeakSAPI5, 1);
}

void QV_Audio_Thread::FinishSAPI5() {
  if (sapi5_ == nullptr) return;
  // The end of the utterance reaches its owner before the finish reply.
  RunEngineEvents();
  const std::int32_t result = sapi5_->FinishFileOutput();
  sapi5_->ClearQueue();
  sapi5_.reset();
  SendReply(kAudioFinishSAPI5, result);
}
