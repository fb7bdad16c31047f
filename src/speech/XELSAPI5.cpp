#include "XELSAPI5.h"

#include <array>

#include "XELStringUtils.h"
#include "XELWav.h"
#include "speech_engine.h"
#include "speech_file.h"
#include "speech_queue.h"
#include "speech_speaker.h"
#include "win_file.h"
#include "win_text.h"

namespace {

constexpr std::array<std::int32_t, 9> kFormatRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

XELWideString Wide(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}

std::string Utf8(const XELWideString& text) {
  return win::Utf16ToUtf8(text.View());
}

}  // namespace

// What stands for the platform's voice and file stream objects.
struct XELSAPI5::Voice {
  std::shared_ptr<speech::OwnerQueue> owner;
  std::unique_ptr<speech::Speaker> speaker;
  // Shared with the owner when it keeps one speech child for many drivers.
  std::shared_ptr<speech::FileSpeaker> files = std::make_shared<speech::FileSpeaker>();
  std::string engineVoice;  // the engine's name of the selected voice
  // The open output file: its path, format and the frames written so far.
  std::string path;
  std::int32_t fileRate = speech::kEngineRate;
  std::int32_t fileChannels = 1;
  std::uint32_t filePieces = 0;  // utterances written into it
  // Events of an utterance that was stopped or replaced are not words of
  // the current one: each utterance has its number.
  std::uint64_t utterance = 0;
  // The volume the running utterance to the speakers was made at: a later
  // volume scales what is still to be played.
  std::int32_t spokenVolume = 100;
  // Posted events run only while the driver exists.
  std::shared_ptr<XELSAPI5*> self;
};

XELSAPI5::XELSAPI5() = default;

XELSAPI5::~XELSAPI5() {
  ReleaseVoice();
  ClearQueue();
}

void XELSAPI5::ReleaseVoice() {
  if (voice == nullptr) return;
  *voice->self = nullptr;
  if (voice->speaker) voice->speaker->Stop();
  voice.reset();
  speaking = false;
  fileOpen = false;
}

void XELSAPI5::UseFileSpeaker(std::shared_ptr<speech::FileSpeaker> files) {
  if (voice != nullptr && files != nullptr) voice->files = std::move(files);
}

bool XELSAPI5::HadSound() const {
  return voice != nullptr && voice->speaker != nullptr && voice->speaker->HadSound();
}

std::int32_t XELSAPI5::Init(void* /*ownerComponent*/) {
  ReleaseVoice();
  voices.Clear();
  outputs.Clear();
  ClearQueue();
  XEL_SAPI_Mutex lock;
  const std::vector<speech::VoiceInfo>& list = speech::Voices();
  if (list.empty()) {
    error = true;
    return 1;
  }
  voice = std::make_unique<Voice>();
  voice->owner = speech::OwnerQueue::Current();
  voice->speaker = std::make_unique<speech::Speaker>(voice->owner);
  voice->self = std::make_shared<XELSAPI5*>(this);
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto& entry = voices.Append();
    entry.index = static_cast<std::int32_t>(i);
    entry.description = Wide(list[i].name);
    entry.name = Wide(list[i].name);
    entry.gender = list[i].gender == 1   ? XELWideString(u"Male")
                   : list[i].gender == 2 ? XELWideString(u"Female")
                                         : XELWideString();
    entry.language = XELLanguageIdToName(XELFirstHexNumber(Wide(speech::LanguageIdText(list[i].language))));
  }
  // The sound server's default device is the one output.
  auto& output = outputs.Append();
  output.index = 0;
  output.description = XELWideString(u"Default");
  return 0;
}

std::int32_t XELSAPI5::OpenVoice(std::int32_t voiceIndex, std::int32_t /*outputIndex*/) {
  if (voice == nullptr) {
    error = true;
    return 1;
  }
  XEL_SAPI_Mutex lock;
  outputMode = 0;
  // One output exists.
  SelectVoice(voiceIndex);
  return 0;
}

void XELSAPI5::SelectVoice(std::int32_t voiceIndex) {
  // An index that no voice has selects nothing.
  for (auto* v = voices.first; v != nullptr; v = v->next) {
    if (v->index == voiceIndex) voice->engineVoice = Utf8(v->name);
  }
}

bool XELSAPI5::FormatOfType(std::int32_t formatType, std::int32_t* rate, std::int32_t* channels) {
  const std::int32_t i = (formatType - 6) / 4;
  const std::int32_t rest = (formatType - 6) % 4;
  if (formatType < 6 || i >= static_cast<std::int32_t>(kFormatRates.size()) || rest > 1) return false;
  *rate = kFormatRates[static_cast<std::size_t>(i)];
  *channels = rest + 1;
  return true;
}

std::int32_t XELSAPI5::OpenVoiceToFile(std::int32_t voiceIndex, std::int32_t formatType,
                                       const XELWideString& fileName) {
  std::int32_t fileRate = 0;
  std::int32_t fileChannels = 0;
  if (voice == nullptr || !FormatOfType(formatType, &fileRate, &fileChannels)) {
    error = true;
    return 1;
  }
  XEL_SAPI_Mutex lock;
  outputMode = 0;
  SelectVoice(voiceIndex);
  // The file is made at once, as an empty but complete WAV file, so that a
  // path that cannot be written fails here.
  const std::string path = Utf8(fileName);
  XELWav wav;
  wav.Handle = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
  if (wav.Handle == win::INVALID_HANDLE_VALUE || wav.WriteHeader(0, fileRate, fileChannels == 2) != 0) {
    error = true;
    return 1;
  }
  voice->path = path;
  voice->fileRate = fileRate;
  voice->fileChannels = fileChannels;
  voice->filePieces = 0;
  outputMode = 1;
  fileOpen = true;
  return 0;
}

std::int32_t XELSAPI5::SetVoiceParams(std::int32_t newVolume, std::int32_t newRate, std::int32_t newPitch) {
  volume = newVolume;
  rate = newRate;
  pitch = newPitch;
  if (voice == nullptr) {
    error = true;
    return 1;
  }
  // The rate is live: a running utterance changes its pace. So is the
  // volume, as a gain over the level the utterance was made at.
  voice->speaker->SetRate(newRate);
  if (speaking && voice->spokenVolume > 0) voice->speaker->SetGain(newVolume * 100 / voice->spokenVolume);
  return 0;
}

XELSAPI5_Word& XELSAPI5::AddWord(const XELWideString& text, std::int64_t position) {
  auto& word = queue.Append();
  word.text = text;
  word.position = position;
  word.volume = volume;
  word.rate = rate;
  word.pitch = pitch;
  return word;
}

void XELSAPI5::ClearQueue() {
  tags.Clear();
  queue.Clear();
}

void XELSAPI5::BuildSpeechText() {
  std::u16string text;
  for (auto* w = queue.first; w != nullptr; w = w->next) w->offset = -1;
  if (!xml) {
    for (auto* w = queue.first; w != nullptr; w = w->next) {
      const XELWideString trimmed = XELTrim(w->text);
      if (trimmed.IsEmpty()) continue;
      if (!text.empty()) text += u' ';
      w->offset = static_cast<std::int32_t>(text.size());
      text += trimmed.View();
    }
    speechText = XELWideString(text);
    return;
  }
  static constexpr const char16_t* kOpen[3] = {u"<volume level=\"", u"<rate absspeed=\"", u"<pitch absmiddle=\""};
  static constexpr const char16_t* kClose[3] = {u"</volume>\r\n", u"</rate>\r\n", u"</pitch>\r\n"};
  tags.Clear();
  bool spacePending = false;
  for (auto* w = queue.first; w != nullptr; w = w->next) {
    const std::int32_t values[3] = {w->volume, w->rate, w->pitch};
    for (std::int32_t kind = 0; kind < 3; ++kind) {
      XELSAPI5_XMLTag* open = nullptr;
      for (auto* t = tags.last; t != nullptr && open == nullptr; t = t->prev) {
        if (t->kind == kind) open = t;
      }
      if (open != nullptr && open->value == values[kind]) continue;
      text += kOpen[kind];
      for (const char c : std::to_string(values[kind])) text += static_cast<char16_t>(c);
      text += u"\">\r\n";
      auto& tag = tags.Append();
      tag.kind = kind;
      tag.value = values[kind];
      spacePending = false;
    }
    std::u16string prepared;
    const XELWideString trimmed = XELTrim(w->text);
    for (const char16_t c : trimmed.View()) {
      const char16_t unit = c == u'\u00A0' ? u' ' : c;
      // Every character with an entity name is written by name, so the
      // book's '<', '>' and '&' never reach the engine as markup.
      const char* name = entities.NameOfCode(unit);
      if (name == nullptr) {
        prepared += unit;
        continue;
      }
      prepared += u'&';
      for (const char* p = name; *p != 0; ++p) prepared += static_cast<char16_t>(*p);
      prepared += u';';
    }
    if (spacePending) text += u' ';
    w->offset = static_cast<std::int32_t>(text.size());
    text += prepared;
    spacePending = true;
  }
  while (tags.last != nullptr) {
    text += kClose[tags.last->kind];
    delete tags.last;
  }
  speechText = XELWideString(text);
}

std::u16string XELSAPI5::EngineText(const XELWideString& speechText, bool xmlText, std::vector<std::int32_t>* offsets) {
  const std::u16string_view in = speechText.View();
  std::u16string out;
  offsets->clear();
  auto put = [&](std::u16string_view piece, std::int32_t from) {
    out += piece;
    offsets->insert(offsets->end(), piece.size(), from);
  };
  if (!xmlText) {
    for (std::size_t i = 0; i < in.size(); ++i) put(in.substr(i, 1), static_cast<std::int32_t>(i));
    return out;
  }
  static const XELHTML_Check_Entities entitySet;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto at = static_cast<std::int32_t>(i);
    if (in[i] == u'<') {
      const std::size_t end = in.find(u'>', i);
      if (end == std::u16string_view::npos) {
        put(u"&lt;", at);
        continue;
      }
      const std::u16string_view tag = in.substr(i + 1, end - i - 1);
      i = end;
      if (!tag.empty() && tag[0] == u'/') {
        put(u"</prosody>", at);
        continue;
      }
      const std::size_t quote = tag.find(u'"');
      std::int32_t value = 0;
      bool negative = false;
      for (std::size_t k = quote == std::u16string_view::npos ? tag.size() : quote + 1; k < tag.size(); ++k) {
        if (tag[k] == u'-') {
          negative = true;
        } else if (tag[k] >= u'0' && tag[k] <= u'9') {
          value = value * 10 + (tag[k] - u'0');
          if (value > 100000) break;
        } else {
          break;
        }
      }
      if (negative) value = -value;
      // espeak-ng reads prosody percentages against the voice's base values
      // (volume 100, 175 words a minute, pitch 50).
      std::string prosody;
      if (tag.starts_with(u"volume")) {
        prosody = "<prosody volume=\"" + std::to_string(speech::EngineVolume(value)) + "%\">";
      } else if (tag.starts_with(u"rate")) {
        prosody = "<prosody rate=\"" + std::to_string(speech::WordsPerMinute(value) * 100 / 175) + "%\">";
      } else if (tag.starts_with(u"pitch")) {
        prosody = "<prosody pitch=\"" + std::to_string(speech::EnginePitch(value) * 2) + "%\">";
      } else {
        prosody = "<prosody>";
      }
      put(std::u16string(prosody.begin(), prosody.end()), at);
      continue;
    }
    if (in[i] == u'&') {
      const std::size_t end = in.find(u';', i);
      if (end != std::u16string_view::npos && end - i <= 10) {
        const std::u16string_view name = in.substr(i + 1, end - i - 1);
        if (name == u"amp" || name == u"lt" || name == u"gt" || name == u"quot" || name == u"apos") {
          // The engine knows XML's own entities.
          put(in.substr(i, end - i + 1), at);
          i = end;
          continue;
        }
        const std::int32_t code = entitySet.CodeOfName(XELWideString(name));
        if (code > 0 && code <= 0xFFFF) {
          const char16_t unit = static_cast<char16_t>(code);
          put(std::u16string_view(&unit, 1), at);
          i = end;
          continue;
        }
      }
      put(u"&amp;", at);
      continue;
    }
    put(in.substr(i, 1), at);
  }
  return out;
}

void XELSAPI5::PostEnd() {
  std::shared_ptr<XELSAPI5*> self = voice->self;
  voice->owner->Post([self] {
    if (*self != nullptr) (*self)->OnEndStream();
  });
}

std::int32_t XELSAPI5::Speak() {
  if (voice == nullptr || queue.count == 0) {
    error = true;
    return 1;
  }
  if (speaking) WaitUntilDone();
  BuildSpeechText();
  const std::uint64_t utterance = ++voice->utterance;
  if (speechText.IsEmpty()) {
    // The end is posted like every end, so an owner that queues again from
    // OnEnd never runs inside its own Speak.
    PostEnd();
    return 0;
  }
  auto offsets = std::make_shared<std::vector<std::int32_t>>();
  speech::SpeechJob job;
  job.text = EngineText(speechText, xml, offsets.get());
  job.ssml = xml;
  job.voice = voice->engineVoice;
  // In XML form the tags carry volume, rate and pitch over the base values.
  job.volume = xml ? 100 : volume;
  job.rate = xml ? 0 : rate;
  job.pitch = xml ? 0 : pitch;
  std::shared_ptr<XELSAPI5*> self = voice->self;
  auto onWord = [self, utterance, offsets](std::int32_t offset) {
    XELSAPI5* driver = *self;
    if (driver == nullptr || driver->voice->utterance != utterance) return;
    if (offset >= 0 && offset < static_cast<std::int32_t>(offsets->size())) {
      driver->OnWordBoundary((*offsets)[static_cast<std::size_t>(offset)]);
    }
  };
  if (outputMode == 0) {
    speaking = true;
    voice->spokenVolume = volume;
    voice->speaker->Start(std::move(job), onWord, [self] {
      if (*self != nullptr) (*self)->OnEndStream();
    });
    return 0;
  }
  // Into the file: the call returns when the text is written; the words and
  // the end arrive when the owner next pumps.
  std::vector<speech::WordMark> words;
  std::string message;
  speech::FileFormat format{voice->fileRate, voice->fileChannels, voice->filePieces > 0};
  if (!voice->files->Speak(job, voice->path, format, &words, &message)) {
    error = true;
    return 1;
  }
  ++voice->filePieces;
  for (const speech::WordMark& w : words) {
    voice->owner->Post([onWord, offset = w.offset] { onWord(offset); });
  }
  PostEnd();
  return 0;
}

std::int32_t XELSAPI5::Stop() {
  if (voice == nullptr) return 1;
  if (speaking) {
    // The stopped utterance still ends with its end event.
    voice->speaker->Stop();
  }
  return 0;
}

std::int32_t XELSAPI5::FinishFileOutput() {
  if (voice == nullptr) {
    error = true;
    return 1;
  }
  if (!fileOpen) {
    WaitUntilDone();
    return 0;
  }
  // Every Speak left the file complete with its real sizes: closing only
  // ends the output.
  fileOpen = false;
  voice->path.clear();
  return 0;
}

void XELSAPI5::WaitUntilDone() {
  if (voice == nullptr) return;
  while (speaking) PumpMessages();
}

void XELSAPI5::PumpMessages() {
  std::shared_ptr<speech::OwnerQueue> owner = voice != nullptr ? voice->owner : speech::OwnerQueue::Current();
  owner->RunPending();
  speech::RunWindowPump();
  if (speaking) owner->WaitAndRun(20);
}

void XELSAPI5::OnWordBoundary(std::int32_t characterPosition) {
  XELSafeFPU fpu;
  XELSAPI5_Word* w = queue.current;
  if (w == nullptr || characterPosition < w->offset) w = queue.first;
  for (; w != nullptr; w = w->next) {
    queue.current = w;
    if (w->offset == characterPosition) {
      if (OnWord) OnWord(w->position);
      return;
    }
  }
  queue.current = nullptr;
}

void XELSAPI5::OnEndStream() {
  XELSafeFPU fpu;
  speaking = false;
  if (OnEnd) OnEnd();
}
