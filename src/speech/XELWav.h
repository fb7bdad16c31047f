// RIFF/WAVE files of the audio export: a strict reader of 8- and 16-bit PCM
// (mono or stereo, nine sample rates) that always delivers 16-bit samples,
// and a writer of the 44-byte header of 16-bit PCM.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "win_file.h"

class XELWav {
 public:
  XELWav() = default;
  XELWav(const XELWav&) = delete;
  XELWav& operator=(const XELWav&) = delete;
  // Closes the attached file.
  ~XELWav();

  // Results: 0 done or accepted, 1 failed or refused.
  std::int32_t ReadHeader();
  // count frames from firstFrame on, as count x channels 16-bit samples. The
  // buffer holds count x BlockAlign bytes for 16-bit data, twice that for
  // 8-bit data.
  std::int32_t ReadFrames(void* buffer, std::uint32_t firstFrame, std::uint32_t count);
  // 44 zero bytes at the start; the file position ends after them.
  std::int32_t ReserveHeader();
  std::int32_t WriteHeader(std::uint32_t frames, std::int32_t sampleRate, bool stereo);

  // Filled by ReadHeader.
  std::uint32_t DataOffset = 0;
  // The owner opens or creates the file and attaches it here.
  win::FileHandle Handle = win::INVALID_HANDLE_VALUE;
  std::int32_t SampleRate = 0;
  std::int32_t BlockAlign = 0;
  std::uint32_t FrameCount = 0;
  bool Stereo = false;
  bool Bits16 = false;

 private:
  // Reads exactly count bytes at offset.
  bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count);
  bool WriteAll(const void* data, std::int64_t count);
};

// Every frame of a WAV file (UTF-8 path) as 16-bit samples, with its rate
// and channels; false when the file is missing, refused by the reader or
// longer than maxFrames.
bool XELReadWavFile(const std::string& path, std::vector<std::int16_t>& samples, std::int32_t& rate,
                    std::int32_t& channels, std::uint32_t maxFrames);
