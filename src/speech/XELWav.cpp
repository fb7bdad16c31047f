/*
 * Reads and writes PCM WAV files through a file handle that the object closes when destroyed. For
 * reading, ReadHeader must succeed first: it walks the RIFF chunks and sets the format, DataOffset
 * and FrameCount, from which ReadFrames works out its byte range. ReadFrames delivers 16-bit
 * samples whatever the file holds. For writing, ReserveHeader or WriteHeader fills the fixed-size
 * header at the start of the file. XELReadWavFile joins the reading steps into one call. The
 * methods that return a number give 0 for success and 1 for failure.
 */
#include "XELWav.h"

#include <array>
#include <cstring>

#include "XELLittleEndian.h"
#include "media_resample.h"

namespace {

constexpr std::int32_t kHeaderSize = media::kWavHeaderSize;
constexpr std::array<std::uint32_t, 9> kRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

}  // namespace

XELWav::~XELWav() {
  if (Handle != win::INVALID_HANDLE_VALUE) win::Files().Close(Handle);
}

bool XELWav::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
  auto& fs = win::Files();
  if (fs.Seek(Handle, offset, win::SeekOrigin::Begin) != offset) return false;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // A read may return fewer bytes than asked for, so it repeats until count is met; end of file
  // before that is a failure.
  while (count > 0) {
    const std::int64_t n = fs.Read(Handle, out, count);
    if (n <= 0) return false;
    out += n;
    count -= n;
  }
  return true;
}

bool XELWav::WriteAll(const void* data, std::int64_t count) {
  return win::Files().Write(Handle, data, count) == count;
}

std::int32_t XELWav::ReadHeader() {
  if (Handle == win::INVALID_HANDLE_VALUE) return 1;
  const std::int64_t size = win::Files().Seek(Handle, 0, win::SeekOrigin::End);
  // Below 4 GiB each offset and chunk size inside the file fits the 32-bit fields they are stored
  // in later.
  if (size < kHeaderSize || size >= (std::int64_t{1} << 32)) return 1;
  std::uint8_t riff[12];
  if (!ReadAt(0, riff, sizeof riff)) return 1;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return 1;
  // The RIFF size field leaves out its own 8 bytes of id and length, so they are added back to get
  // the end of the file.
  const std::int64_t riffEnd = std::int64_t{XELLe32(riff + 4)} + 8;
  // A file that goes on after its RIFF chunk is not one we wrote or can trust.
  if (riffEnd < size) return 1;

  bool haveFormat = false;
  bool haveData = false;
  std::uint32_t dataSize = 0;
  std::int64_t offset = 12;
  // Stops as soon as both chunks are found, so whatever follows them is not examined. Other chunks
  // on the way are skipped by their size.
  while (offset < riffEnd && !(haveFormat && haveData)) {
    std::uint8_t chunk[8];
    if (offset + 8 > size || !ReadAt(offset, chunk, sizeof chunk)) return 1;
    const std::int64_t chunkSize = XELLe32(chunk + 4);
    // The sums are 64-bit, so a huge chunk size cannot wrap around and pass this test.
    if (offset + 8 + chunkSize > size) return 1;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (chunkSize < 16) return 1;
      std::uint8_t format[16];
      if (!ReadAt(offset + 8, format, sizeof format)) return 1;
      const std::uint16_t tag = XELLe16(format);
      const std::uint16_t channels = XELLe16(format + 2);
      const std::uint32_t rate = XELLe32(format + 4);
      const std::uint16_t align = XELLe16(format + 12);
      const std::uint16_t bits = XELLe16(format + 14);
      if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return 1;
      bool rateKnown = false;
      for (const std::uint32_t r : kRates) rateKnown = rateKnown || r == rate;
      // For 16-bit stereo the frame size must be 2 * 16 / 8 = 4 bytes. The checks above leave 1, 2
      // or 4, so the division for FrameCount never meets 0.
      if (!rateKnown || align != channels * bits / 8) return 1;
      Stereo = channels == 2;
      Bits16 = bits == 16;
      SampleRate = static_cast<std::int32_t>(rate);
      BlockAlign = align;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      DataOffset = static_cast<std::uint32_t>(offset + 8);
      dataSize = static_cast<std::uint32_t>(chunkSize);
      haveData = true;
    }
    // RIFF pads every odd-sized chunk with one byte (an odd LIST chunk of
    // ffmpeg's tags, for one); the next chunk starts after it.
    offset += 8 + chunkSize + (chunkSize & 1);
  }
  if (!haveFormat || !haveData) return 1;
  // Counted only now, so a data chunk ahead of its format chunk reads too.
  FrameCount = dataSize / static_cast<std::uint32_t>(BlockAlign);
  return 0;
}

// The buffer must hold count frames of 16-bit samples, also for 8-bit files: their raw bytes are
// first read into its upper half and then widened from the front.
std::int32_t XELWav::ReadFrames(void* buffer, std::uint32_t firstFrame, std::uint32_t count) {
  if (Handle == win::INVALID_HANDLE_VALUE || BlockAlign <= 0) return 1;
  const std::int64_t start = std::int64_t{DataOffset} + std::int64_t{firstFrame} * BlockAlign;
  const std::int64_t bytes = std::int64_t{count} * BlockAlign;
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (Bits16) return ReadAt(start, out, bytes) ? 0 : 1;
  std::uint8_t* raw = out + bytes;
  if (!ReadAt(start, raw, bytes)) return 1;
  // Widened in order: sample i is written over bytes 2i and 2i+1, which the
  // raw bytes (from byte count on) never overlap.
  auto* samples = static_cast<std::int16_t*>(buffer);
  for (std::int64_t i = 0; i < bytes; ++i) {
    // 8-bit WAV samples are unsigned around 128; flipping the top bit makes them signed, and the
    // shift scales them. So 0x80 becomes 0, 0xFF becomes 32512 and 0x00 becomes -32768.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((raw[i] ^ 0x80) << 8));
  }
  return 0;
}

// Leaves the file position just after the header, so samples can be written next and WriteHeader
// can fill in the frame count once it is known.
std::int32_t XELWav::ReserveHeader() {
  if (Handle == win::INVALID_HANDLE_VALUE) return 1;
  const std::uint8_t zeros[kHeaderSize] = {};
  if (win::Files().Seek(Handle, 0, win::SeekOrigin::Begin) != 0) return 1;
  return WriteAll(zeros, sizeof zeros) ? 0 : 1;
}

std::int32_t XELWav::WriteHeader(std::uint32_t frames, std::int32_t sampleRate, bool stereo) {
  if (Handle == win::INVALID_HANDLE_VALUE) return 1;
  std::uint8_t h[media::kWavHeaderSize];
  media::MakeWavHeader(h, frames, sampleRate, stereo ? 2 : 1);
  if (win::Files().Seek(Handle, 0, win::SeekOrigin::Begin) != 0) return 1;
  return WriteAll(h, sizeof h) ? 0 : 1;
}

bool XELReadWavFile(const std::string& path, std::vector<std::int16_t>& samples, std::int32_t& rate,
                    std::int32_t& channels, std::uint32_t maxFrames) {
  samples.clear();
  XELWav wav;
  wav.Handle = win::Files().Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  // The frame limit is tested before samples is resized, so a large file is turned away without
  // allocating for it. A file without frames also counts as a failure.
  if (wav.Handle == win::INVALID_HANDLE_VALUE || wav.ReadHeader() != 0 || wav.FrameCount == 0 ||
      wav.FrameCount > maxFrames)
    return false;
  rate = wav.SampleRate;
  channels = wav.Stereo ? 2 : 1;
  // ReadFrames widens 8-bit data in place: room for 16-bit samples.
  samples.resize(static_cast<std::size_t>(wav.FrameCount) * static_cast<std::size_t>(channels));
  if (wav.ReadFrames(samples.data(), 0, wav.FrameCount) != 0) {
    samples.clear();
    return false;
  }
  return true;
}
