/*
 * Speaks a text into a WAV file, in this process or in a helper process reached over a socket. On
 * the main thread Speak calls SpeakToFileHere directly; on other threads, or with forceChild_ set,
 * it sends the job to a child running ServeFileJobs, which calls the same function and returns
 * status, word marks and message. The stream carries bare values without names, so both sides must
 * keep the same fields, types and order. A child is started when first needed and serves further
 * jobs until an exchange fails or the FileSpeaker is destroyed.
 */
#include "speech_file.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media_resample.h"
#include "win_file.h"
#include "win_socket_io.h"

extern char** environ;

namespace speech {

namespace {

constexpr std::uint32_t kJobMagic = 0x4A505358;  // "XSPJ"
// A job's text and names are capped, so a broken peer cannot make the
// other side allocate at will.
constexpr std::uint32_t kMaxField = 64u << 20;

using win::RecvAll;
using win::RecvValue;
using win::SendAll;
using win::SendValue;

// The length in bytes goes first; RecvBytes reads the same layout.
bool SendBytes(int fd, const void* data, std::uint32_t size) {
  return SendValue(fd, size) && SendAll(fd, data, size);
}

// unit is the size of one element in bytes: with 2, a size of 10 gives five UTF-16 units and 11 is
// refused. The checks come before resize, so a bad length allocates nothing.
template <typename S>
bool RecvBytes(int fd, S* out, std::size_t unit) {
  std::uint32_t size = 0;
  if (!RecvValue(fd, &size) || size > kMaxField || size % unit != 0) return false;
  out->resize(size / unit);
  return RecvAll(fd, out->data(), size);
}

// On Linux the first thread's id equals the process id.
bool IsMainThread() {
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

}  // namespace

bool SpeakToFileHere(const SpeechJob& job, const std::string& path, FileFormat format, std::vector<WordMark>* words,
                     std::string* error) {
  // Comes before all other work, since the values may have come over the socket and channels goes
  // into a divisor below.
  if (format.rate < 1000 || format.rate > 384000 || format.channels < 1 || format.channels > 8) {
    if (error != nullptr) *error = "unsupported audio format";
    return false;
  }
  std::vector<std::int16_t> samples;
  // Synthesis is complete before the file is opened, so a failure here leaves an existing file
  // untouched.
  if (!SynthesizeAll(job, &samples, words, error)) return false;
  if (format.rate != kEngineRate) {
    samples = media::ResampleMono16(samples, kEngineRate, format.rate);
    if (words != nullptr) {
      // Marks follow the new rate: frame 11025 becomes 22050 at 44100 Hz. Multiplying before
      // dividing keeps the precision.
      for (WordMark& w : *words) w.frame = w.frame * format.rate / kEngineRate;
    }
  }
  // Counted while the sound is still mono, when one sample is one frame.
  auto frames = static_cast<std::uint32_t>(samples.size());
  samples = media::DuplicateChannels(samples, format.channels);
  auto& fs = win::Files();
  const win::FileHandle h =
      fs.Open(path, win::FileAccess::ReadWrite,
              format.append ? win::FileDisposition::OpenExisting : win::FileDisposition::CreateAlways);
  if (h == win::INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::uint8_t header[media::kWavHeaderSize];
  bool ok = true;
  if (format.append) {
    // Only a file of ours in the same format, with its real sizes, is
    // continued.
    std::uint8_t expected[media::kWavHeaderSize];
    const std::int64_t size = fs.Size(h);
    const std::int64_t frameBytes = std::int64_t{format.channels} * 2;
    // The frame count comes from the file's size: 400 bytes of stereo samples are 400 / 4 = 100
    // frames. The header made from it must match the file's byte for byte.
    const std::uint32_t before =
        size < media::kWavHeaderSize ? 0 : static_cast<std::uint32_t>((size - media::kWavHeaderSize) / frameBytes);
    media::MakeWavHeader(expected, before, format.rate, format.channels);
    ok = size >= media::kWavHeaderSize &&
         fs.Read(h, header, sizeof header) == static_cast<std::int64_t>(sizeof header) &&
         std::memcmp(header, expected, sizeof header) == 0 && fs.Seek(h, 0, win::SeekOrigin::End) == size;
    if (ok && words != nullptr) {
      // New marks count from the start of the file, so the frames already there are added.
      for (WordMark& w : *words) w.frame += before;
    }
    frames += before;
  } else {
    media::MakeWavHeader(header, 0, format.rate, format.channels);
    ok = fs.Write(h, header, sizeof header) == static_cast<std::int64_t>(sizeof header);
  }
  const auto bytes = static_cast<std::int64_t>(samples.size() * 2);
  ok = ok && fs.Write(h, samples.data(), bytes) == bytes;
  // The header is written again last, when the total is known; for an appended file, frames
  // includes the old ones.
  media::MakeWavHeader(header, frames, format.rate, format.channels);
  ok = ok && fs.Seek(h, 0, win::SeekOrigin::Begin) == 0 &&
       fs.Write(h, header, sizeof header) == static_cast<std::int64_t>(sizeof header);
  // Runs even after a failure, so the handle is released; a failed close counts as a failed write.
  const bool closed = fs.Close(h);
  if ((!ok || !closed) && error != nullptr) *error = "cannot write " + path;
  return ok && closed;
}

std::string SpeechHelperPath() {
#ifdef XEL_SPEECH_HELPER
  return win::ChildProgramPath("velloquintarium-speech", XEL_SPEECH_HELPER);
#else
  return win::ChildProgramPath("velloquintarium-speech", nullptr);
#endif
}

FileSpeaker::~FileSpeaker() {
  StopChild();
}

bool FileSpeaker::StartChild(std::string* error) {
  return win::StartSocketChild({SpeechHelperPath(), "--serve"}, false, child_, socket_, error);
}

// The child ends when its socket closes.
void FileSpeaker::StopChild() {
  win::EndSocketChild(child_, socket_, false);
}

// Each object has one socket and takes no lock, so calls on the same object must not overlap. The
// call waits until the child has finished the job.
bool FileSpeaker::Speak(const SpeechJob& job, const std::string& path, FileFormat format, std::vector<WordMark>* words,
                        std::string* error) {
  if (!forceChild_ && IsMainThread()) return SpeakToFileHere(job, path, format, words, error);
  if (socket_ < 0 && !StartChild(error)) return false;
  const int fd = socket_;
  bool sent = SendValue(fd, kJobMagic) && SendValue(fd, job.volume) && SendValue(fd, job.rate) &&
              SendValue(fd, job.pitch) && SendValue(fd, job.wordsPerMinute) && SendValue(fd, job.enginePitch) &&
              SendValue<std::int32_t>(fd, job.ssml ? 1 : 0) && SendValue(fd, format.rate) &&
              SendValue(fd, format.channels) && SendValue<std::int32_t>(fd, format.append ? 1 : 0) &&
              SendBytes(fd, job.voice.data(), static_cast<std::uint32_t>(job.voice.size())) &&
              SendBytes(fd, path.data(), static_cast<std::uint32_t>(path.size())) &&
              SendBytes(fd, job.text.data(), static_cast<std::uint32_t>(job.text.size() * 2));
  std::int32_t status = 1;
  std::uint32_t count = 0;
  std::string message;
  // A mark takes 12 bytes, 8 for the frame and 4 for the offset, so the cap allows 5592405 marks.
  bool received = sent && RecvValue(fd, &status) && RecvValue(fd, &count) && count <= kMaxField / 12;
  if (received) {
    if (words != nullptr) words->clear();
    for (std::uint32_t i = 0; i < count && received; ++i) {
      WordMark w;
      received = RecvValue(fd, &w.frame) && RecvValue(fd, &w.offset);
      if (received && words != nullptr) words->push_back(w);
    }
    // Read even after a success, when it is empty: its length left in the stream would be taken
    // for the next job's status.
    received = received && RecvBytes(fd, &message, 1);
  }
  if (!received) {
    // The child died or broke the protocol: the next job starts a new one.
    StopChild();
    if (error != nullptr) *error = "the speech child process ended";
    return false;
  }
  // A failed job is still a complete exchange, so the child stays for the next one.
  if (status != 0 && error != nullptr) *error = message;
  return status == 0;
}

int ServeFileJobs(int fd) {
  for (;;) {
    std::uint32_t magic = 0;
    // No further job is the normal end: the parent has closed its socket.
    if (!RecvValue(fd, &magic)) return 0;
    // A wrong first value means the two sides are out of step, and nothing after it could be read
    // reliably.
    if (magic != kJobMagic) return 2;
    SpeechJob job;
    std::int32_t ssml = 0;
    std::int32_t append = 0;
    FileFormat format;
    std::string path;
    if (!RecvValue(fd, &job.volume) || !RecvValue(fd, &job.rate) || !RecvValue(fd, &job.pitch) ||
        !RecvValue(fd, &job.wordsPerMinute) || !RecvValue(fd, &job.enginePitch) || !RecvValue(fd, &ssml) ||
        !RecvValue(fd, &format.rate) || !RecvValue(fd, &format.channels) || !RecvValue(fd, &append) ||
        !RecvBytes(fd, &job.voice, 1) || !RecvBytes(fd, &path, 1) || !RecvBytes(fd, &job.text, 2)) {
      return 2;
    }
    job.ssml = ssml != 0;
    format.append = append != 0;
    std::vector<WordMark> words;
    std::string error;
    // A job that fails does not end the loop; its reason travels back in the reply.
    const bool ok = SpeakToFileHere(job, path, format, &words, &error);
    bool sent = SendValue<std::int32_t>(fd, ok ? 0 : 1) && SendValue(fd, static_cast<std::uint32_t>(words.size()));
    for (const WordMark& w : words) sent = sent && SendValue(fd, w.frame) && SendValue(fd, w.offset);
    sent = sent && SendBytes(fd, error.data(), static_cast<std::uint32_t>(error.size()));
    if (!sent) return 2;
  }
}

}  // namespace speech
