// Sample-rate conversion of 16-bit mono speech (libsamplerate) and the RIFF
// header of 16-bit PCM files.
#pragma once
#include <cstdint>
#include <vector>

namespace media {

// The samples at toRate; the same samples when the rates are equal. Empty
// when the converter refuses.
std::vector<std::int16_t> ResampleMono16(const std::vector<std::int16_t>& samples, std::int32_t fromRate,
                                         std::int32_t toRate);

// Interleaves each sample channels times (mono speech played as stereo).
std::vector<std::int16_t> DuplicateChannels(const std::vector<std::int16_t>& samples, std::int32_t channels);

inline constexpr std::int32_t kWavHeaderSize = 44;
// The 44-byte header of frames of 16-bit PCM at rate with channels.
void MakeWavHeader(std::uint8_t header[kWavHeaderSize], std::uint32_t frames, std::int32_t rate, std::int32_t channels);

}  // namespace media
