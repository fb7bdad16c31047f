// The output side of the audio export: the finished pieces of a book, in
// order, copied from their temporary WAV files into the book's WAV or MP3
// file, or a numbered series of them, started by the job's split rule and
// by the WAV size limit. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XELWav.h"
#include "XELWideString.h"

class XEL_MP3;

// A WAV output file holds at most this / channels frames, so that with its
// header it stays below 2 GiB.
inline constexpr std::int64_t kXELWavLimitFrames = 1073741800;
// The longest split the job accepts: a day.
inline constexpr std::int32_t kXELMaxSplitSeconds = 86400;
// Pieces are copied in steps of this many frames.
inline constexpr std::uint32_t kXELAudioCopyFrames = 65536;

enum XELAudioSplitMode : std::int32_t { kSplitNone = 0, kSplitParagraph = 1, kSplitHard = 2, kSplitChapter = 3 };

class XELAudioOutput {
 public:
  explicit XELAudioOutput(XEL_MP3& mp3) : mp3_(mp3) {}
  ~XELAudioOutput();
  XELAudioOutput(const XELAudioOutput&) = delete;
  XELAudioOutput& operator=(const XELAudioOutput&) = delete;

  // The job's part that the output uses.
  bool OutputMP3 = false;
  std::int32_t SplitMode = kSplitNone;
  std::int32_t SplitSeconds = 0;
  std::int32_t Bitrate = 64;
  std::int32_t ChannelMode = 3;
  bool MP3Available = false;
  // The WAV limit's numerator; tests make it small.
  std::int64_t WavLimitFrames = kXELWavLimitFrames;

  // A book begins: its base (folder + name, no extension); the first file is
  // made at once.
  void BeginBook(const XELWideString& base);
  // Copies one finished piece and deletes its temporary file.
  void AppendPiece(const XELWideString& tempFile);
  // The book ends: the file is completed (or deleted when it got nothing).
  void EndBook();

  void OpenOutputFile();
  void CloseOutputFile();
  void WriteFrames(const std::int16_t* samples, std::int64_t frames);
  void WriteMP3Data(std::int32_t tag, const std::uint8_t* bytes, std::uint32_t count);
  // The split length in frames at the current rate (0: no split).
  std::int64_t SplitFrames() const;

  // The output state.
  XELWav OutputWav;
  win::FileHandle MP3File = win::INVALID_HANDLE_VALUE;
  XELWideString OutputBase;
  XELWideString OutputPath;
  std::int32_t OutputNumber = 1;
  std::int32_t SampleRate = 0;
  std::int32_t Channels = 0;
  std::int64_t FramesWritten = 0;
  // The files completed with audio in them, in order (for the summary and
  // the tests).
  std::vector<XELWideString> Written;
  // What went wrong with the book's output; empty when every file was
  // written whole.
  std::vector<std::string> Failures;

 private:
  void Fail(const std::string& what);
  XEL_MP3& mp3_;
  bool mp3Failed_ = false;
};

// Reads the header of a temporary WAV file. A file that was cut short (its
// header claims more than is there) is read for what it holds. 0 accepted.
std::int32_t XELReadPieceHeader(XELWav& wav);
