// Speaking into WAV files. The engine makes 22050 Hz mono; the file gets the
// rate and channels asked for (resampled, the channel duplicated) with its
// real sizes in the header.
//
// espeak-ng has one synthesiser per process: file jobs of the main thread
// run in this process, those of other threads (the export's workers) in a
// speech child process of ours, started once per FileSpeaker and kept for
// its life, because every start of the engine costs a noticeable fraction of
// a second.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "speech_engine.h"

namespace speech {

struct FileFormat {
  std::int32_t rate = kEngineRate;
  std::int32_t channels = 1;
  // Append to a file that an earlier job of the same format wrote, instead
  // of making a new one; the word marks then count from its start.
  bool append = false;
};

// In this process, on the calling thread.
bool SpeakToFileHere(const SpeechJob& job, const std::string& path, FileFormat format, std::vector<WordMark>* words,
                     std::string* error);

class FileSpeaker {
 public:
  FileSpeaker() = default;
  ~FileSpeaker();
  FileSpeaker(const FileSpeaker&) = delete;
  FileSpeaker& operator=(const FileSpeaker&) = delete;

  // Writes the WAV file; words get the word marks (sample frames at the
  // file's rate). Runs here on the main thread, in the child otherwise.
  bool Speak(const SpeechJob& job, const std::string& path, FileFormat format, std::vector<WordMark>* words,
             std::string* error);
  // Tests: every job goes to the child.
  void ForceChild(bool force) { forceChild_ = force; }
  pid_t ChildId() const { return child_; }

 private:
  bool StartChild(std::string* error);
  void StopChild();

  pid_t child_ = -1;
  int socket_ = -1;
  bool forceChild_ = false;
};

// The child's side: serves jobs from the socket on descriptor fd until it
// closes. The speech helper program's whole work.
int ServeFileJobs(int fd);

// The helper program: beside the running program, else where the build
// made it.
std::string SpeechHelperPath();

}  // namespace speech
