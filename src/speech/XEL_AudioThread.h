// The audio export's speech worker: a thread that speaks text into WAV
// files with speech drivers of its own. It takes commands from one channel
// and answers on another; every job opens a fresh driver and the finish
// command destroys it. The SAPI 5 drivers of one worker speak through one
// speech child kept for the worker's life.
//
// Commands (code: items):
//   0 open a SAPI 4 voice on a file: mode name, WAV path, job id
//   1 speak with SAPI 4: text            2 finish the SAPI 4 file
//   3 SAPI 4 parameters: volume, speed, pitch, real-time value
//   5 open a SAPI 5 voice on a file: description, WAV path, format type, job id
//   6 speak with SAPI 5: text, asynchronous flag   7 finish the SAPI 5 file
//   8 SAPI 5 parameters: volume, rate, pitch
// Replies carry the code answered (4: a SAPI 4 engine wait failed, no
// payload) and two items: the job id and the result (0 done, 1 failed).
#pragma once
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <thread>

#include "XELWideString.h"
#include "XEL_Channel.h"

class XELSAPI4;
class XELSAPI5;
namespace speech {
class FileSpeaker;
}

enum XELAudioCommand : std::int32_t {
  kAudioOpenSAPI4 = 0,
  kAudioSpeakSAPI4 = 1,
  kAudioFinishSAPI4 = 2,
  kAudioParamsSAPI4 = 3,
  kAudioEngineFailure = 4,
  kAudioOpenSAPI5 = 5,
  kAudioSpeakSAPI5 = 6,
  kAudioFinishSAPI5 = 7,
  kAudioParamsSAPI5 = 8,
};

// What the export and the settings window see of a worker: its two
// channels and its two flags. The owner clears run to stop it and destroys
// it once running has fallen to 0.
class XELAudioWorker {
 public:
  virtual ~XELAudioWorker() = default;
  XELChannel input;   // commands: the owner posts, the worker reads
  XELChannel output;  // replies: the worker posts, the owner reads
  std::atomic<std::uint8_t> running{1};
  std::atomic<std::uint8_t> run{1};
};

// One item of a command: a text, or a number in the id field.
struct XELAudioItem {
  XELAudioItem(const XELWideString& t) : text(t), isText(true) {}      // NOLINT: both forms read alike
  XELAudioItem(std::uint32_t n) : id(n) {}                             // NOLINT
  XELAudioItem(std::int32_t n) : id(static_cast<std::uint32_t>(n)) {}  // NOLINT
  XELWideString text;
  std::uint32_t id = 0;
  bool isText = false;
};

// Posts a command with its items (owner's thread).
void XELAudioPost(XELChannel& channel, std::int32_t code, std::initializer_list<XELAudioItem> items);
// The job id and result of a reply; false unless it has exactly two items.
bool XELAudioParseReply(const XELChannelNode& node, std::int32_t* jobId, std::int32_t* result);

class QV_Audio_Thread : public XELAudioWorker {
 public:
  // sapi4Source: the main window's SAPI 4 driver, whose engine and voice
  // lists the SAPI 4 jobs copy (may be null: SAPI 4 jobs then fail);
  // speechXml: the reader's speech text mode, for the SAPI 5 parameters.
  QV_Audio_Thread(XELSAPI4* sapi4Source, bool speechXml);
  ~QV_Audio_Thread() override;

 private:
  void Execute();
  void Handle(std::int32_t code, XELOptTiny& items);
  void SendReply(std::int32_t code, std::int32_t result);
  void OpenSAPI4File(XELOptTiny& items);
  void SpeakSAPI4(XELOptTiny& items);
  void FinishSAPI4();
  void SetSAPI4Params(XELOptTiny& items);
  void OpenSAPI5File(XELOptTiny& items);
  void SpeakSAPI5(XELOptTiny& items);
  void FinishSAPI5();
  void SetSAPI5Params(XELOptTiny& items);
  void RunEngineEvents();

  std::unique_ptr<XELSAPI4> sapi4_;
  std::unique_ptr<XELSAPI5> sapi5_;
  std::int32_t jobId_ = 0;
  XELSAPI4* sapi4Source_;
  bool speechXml_;
  std::shared_ptr<speech::FileSpeaker> files_;
  std::thread thread_;
};
