/*
 * Turns the temporary WAV files of spoken pieces into finished audio files. BeginBook creates a
 * file, AppendPiece reads a piece in blocks and hands them to WriteFrames, which writes the
 * samples directly or feeds an MP3 session, and EndBook closes what is open. FramesWritten counts
 * the frames of the current file only; it decides when the next file starts, what the WAV header
 * says and whether the file is kept or deleted on closing. OutputMP3 selects the handle in use, so
 * it must not change while a file is open.
 */
#include "XEL_AudioOutput.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "XELLittleEndian.h"
#include "XEL_FilesSystem.h"
#include "XEL_MP3.h"
#include "win_text.h"

namespace {

constexpr std::array<std::uint32_t, 9> kRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

std::string Utf8(const XELWideString& s) {
  return win::Utf16ToUtf8(s.View());
}

}  // namespace

// Falls back from the strict reader to a frame count taken from the real file size, ignoring the
// sizes the header claims. With 2-byte frames, a file of 1045 bytes gives (1045 - 44) / 2 = 500
// frames, and the odd last byte is dropped.
std::int32_t XELReadPieceHeader(XELWav& wav) {
  if (wav.ReadHeader() == 0) return 0;
  // A speech job that was stopped halfway leaves the plain 44-byte header
  // of a file it was still writing: what it holds is read all the same.
  auto& fs = win::Files();
  const std::int64_t size = fs.Seek(wav.Handle, 0, win::SeekOrigin::End);
  std::uint8_t h[44];
  // A size below 4 GiB keeps the frame count within 32 bits even with one-byte frames.
  if (size < 44 || size >= (std::int64_t{1} << 32) || fs.Seek(wav.Handle, 0, win::SeekOrigin::Begin) != 0 ||
      fs.Read(wav.Handle, h, sizeof h) != static_cast<std::int64_t>(sizeof h))
    return 1;
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0 || XELLe32(h + 16) != 16 ||
      std::memcmp(h + 36, "data", 4) != 0)
    return 1;
  const std::uint16_t channels = XELLe16(h + 22);
  const std::uint32_t rate = XELLe32(h + 24);
  const std::uint16_t align = XELLe16(h + 32);
  const std::uint16_t bits = XELLe16(h + 34);
  // Checking align against channels and bits leaves only 1, 2 or 4, so the division by align below
  // can't meet a zero.
  if (XELLe16(h + 20) != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
      align != channels * bits / 8 || std::find(kRates.begin(), kRates.end(), rate) == kRates.end())
    return 1;
  wav.Stereo = channels == 2;
  wav.Bits16 = bits == 16;
  wav.SampleRate = static_cast<std::int32_t>(rate);
  wav.BlockAlign = align;
  wav.DataOffset = 44;
  wav.FrameCount = static_cast<std::uint32_t>((size - 44) / align);
  return 0;
}

XELAudioOutput::~XELAudioOutput() {
  CloseOutputFile();
}

void XELAudioOutput::Fail(const std::string& what) {
  Failures.push_back(what);
}

// Gives 0 while no rate is known yet, which WriteFrames takes as no split. A day at 48000 Hz is
// 4147200000 frames, more than a signed 32-bit value holds.
std::int64_t XELAudioOutput::SplitFrames() const {
  if (SplitMode == kSplitNone) return 0;
  // 64 bits and a bounded length: a long split at a high rate never turns
  // negative.
  const std::int64_t seconds = std::clamp<std::int64_t>(SplitSeconds, 1, kXELMaxSplitSeconds);
  return seconds * SampleRate;
}

void XELAudioOutput::BeginBook(const XELWideString& base) {
  OutputBase = base;
  OutputNumber = 1;
  SampleRate = 0;
  Channels = 0;
  FramesWritten = 0;
  mp3Failed_ = false;
  OpenOutputFile();
}

void XELAudioOutput::EndBook() {
  CloseOutputFile();
}

void XELAudioOutput::OpenOutputFile() {
  CloseOutputFile();
  FramesWritten = 0;
  const std::u16string extension = OutputMP3 ? u".mp3" : u".wav";
  std::u16string name(OutputBase.View());
  // Without a split the first file has no number; a further one (past the
  // WAV limit) is numbered from 002 so that it never replaces the first.
  if (SplitMode != kSplitNone || OutputNumber > 1) {
    std::u16string number = win::Utf8ToUtf16(std::to_string(OutputNumber));
    while (number.size() < 3) number.insert(number.begin(), u'0');
    name += u" - " + number;
  }
  name += extension;
  OutputPath = XELWideString(name);
  const win::FileHandle h = XELFileCreateWithFolders(OutputPath);
  if (h == win::INVALID_HANDLE_VALUE) {
    Fail("cannot create " + Utf8(OutputPath));
    return;
  }
  if (OutputMP3) {
    MP3File = h;
  } else {
    OutputWav.Handle = h;
    if (OutputWav.ReserveHeader() != 0) Fail("cannot write " + Utf8(OutputPath));
  }
}

// Does nothing without an open file, so OpenOutputFile, EndBook and the destructor can all call
// it.
void XELAudioOutput::CloseOutputFile() {
  auto& fs = win::Files();
  win::FileHandle& handle = OutputMP3 ? MP3File : OutputWav.Handle;
  if (handle == win::INVALID_HANDLE_VALUE) return;
  bool hasAudio = FramesWritten > 0;
  if (hasAudio && !OutputMP3) {
    // ReserveHeader left zeros at the start; the final frame count is known only now.
    if (OutputWav.WriteHeader(static_cast<std::uint32_t>(FramesWritten), SampleRate, Channels == 2) != 0)
      Fail("cannot write " + Utf8(OutputPath));
  } else if (hasAudio) {
    XEL_MP3_Session* session = mp3_.Newest();
    if (session != nullptr && session->stream != 0) {
      if (session->Finish() != 0) {
        Fail("the MP3 encoder failed on " + Utf8(OutputPath));
      } else if (!session->infoTag.empty()) {
        // The frame kept at the start receives the encoder's tag.
        auto& files = win::Files();
        const auto n = static_cast<std::int64_t>(session->infoTag.size());
        if (files.Seek(MP3File, 0, win::SeekOrigin::Begin) != 0 ||
            files.Write(MP3File, session->infoTag.data(), n) != n)
          Fail("cannot write " + Utf8(OutputPath));
      }
    } else {
      mp3Failed_ = true;
    }
    mp3_.CloseSessions();
    if (mp3Failed_) {
      // The encoder refused the stream or broke off: the file lacks audio.
      Fail("the MP3 encoder refused " + Utf8(OutputPath));
      hasAudio = false;
    }
  }
  if (!fs.Close(handle)) {
    Fail("cannot write " + Utf8(OutputPath));
  }
  // The reference resets the member itself, which is what marks the output as closed for the other
  // methods.
  handle = win::INVALID_HANDLE_VALUE;
  if (hasAudio) {
    Written.push_back(OutputPath);
  } else {
    XELDeleteFile(OutputPath);
  }
  mp3Failed_ = false;
}

// Cuts the block wherever the current file is full. With a hard split of 100 frames, 90 written
// and 25 coming in, limit is 100 and m is 10; the next pass finds m = 0 and opens a new file,
// which takes the other 15. Paragraph and chapter splits are left to AppendPiece, so they never
// cut inside a piece.
void XELAudioOutput::WriteFrames(const std::int16_t* samples, std::int64_t frames) {
  const win::FileHandle handle = OutputMP3 ? MP3File : OutputWav.Handle;
  if (handle == win::INVALID_HANDLE_VALUE) return;
  if (!OutputMP3 && (SampleRate <= 0 || Channels <= 0)) return;
  if (OutputMP3 && !MP3Available) return;
  const std::int64_t split = SplitMode == kSplitHard ? SplitFrames() : 0;
  while (frames > 0) {
    std::int64_t limit = FramesWritten + frames;
    // For stereo this is 536870900 frames of 4 bytes, or 2147483600 bytes before the header.
    if (!OutputMP3) limit = std::min(limit, WavLimitFrames / Channels);
    if (split > 0) limit = std::min(limit, split);
    const std::int64_t m = limit - FramesWritten;
    if (m < 1) {
      CloseOutputFile();
      ++OutputNumber;
      OpenOutputFile();
      if ((OutputMP3 ? MP3File : OutputWav.Handle) == win::INVALID_HANDLE_VALUE) return;
      continue;
    }
    const std::int64_t count = m * Channels;
    if (!OutputMP3) {
      if (win::Files().Write(OutputWav.Handle, samples, count * 2) != count * 2)
        Fail("cannot write " + Utf8(OutputPath));
    } else {
      // FramesWritten is 0 only before a file's first frames, so each MP3 file gets a session of
      // its own.
      if (FramesWritten == 0) {
        XEL_MP3_Session& session = mp3_.NewSession();
        // One channel always uses mode 3; with two channels a ChannelMode of 3 is replaced by 1
        // and other values pass unchanged.
        const std::int32_t mode = Channels == 1 ? 3 : (ChannelMode == 3 ? 1 : ChannelMode);
        if (session.Init(Bitrate, SampleRate, mode) != 0) mp3Failed_ = true;
      }
      XEL_MP3_Session* session = mp3_.Newest();
      // After a failure the frames are still counted but no longer encoded; CloseOutputFile then
      // reports the file, deletes it and clears the flag, so the next file starts afresh.
      if (!mp3Failed_ && session->Encode(samples, static_cast<std::uint32_t>(count)) != 0) mp3Failed_ = true;
    }
    samples += count;
    frames -= m;
    FramesWritten += m;
  }
}

// Appends at the current file position, so the stream's bytes must all have arrived before
// CloseOutputFile seeks back to the start for the tag.
void XELAudioOutput::WriteMP3Data(std::int32_t /*tag*/, const std::uint8_t* bytes, std::uint32_t count) {
  if (MP3File == win::INVALID_HANDLE_VALUE) return;
  if (win::Files().Write(MP3File, bytes, count) != static_cast<std::int64_t>(count))
    Fail("cannot write " + Utf8(OutputPath));
}

void XELAudioOutput::AppendPiece(const XELWideString& tempFile) {
  {
    XELWav piece;
    piece.Handle = XELFileOpen(tempFile, false);
    if (piece.Handle != win::INVALID_HANDLE_VALUE && XELReadPieceHeader(piece) == 0) {
      // The WAV header is written at closing with the values of the latest piece read, so the
      // pieces sharing a file need the same rate and channel count.
      SampleRate = piece.SampleRate;
      Channels = piece.Stereo ? 2 : 1;
      if (piece.FrameCount > 0) {
        // 16-bit data fills count x channels samples; 8-bit data is read
        // into the buffer's second half and widened in place, which needs
        // the same room.
        std::vector<std::int16_t> buffer(std::size_t{kXELAudioCopyFrames} * static_cast<std::size_t>(Channels));
        for (std::uint32_t at = 0; at < piece.FrameCount;) {
          const std::uint32_t n = std::min(kXELAudioCopyFrames, piece.FrameCount - at);
          if (piece.ReadFrames(buffer.data(), at, n) != 0) break;  // a cut file gives what it has
          WriteFrames(buffer.data(), n);
          at += n;
        }
      }
    }
    // The piece's file is closed (by the reader) before it is deleted.
  }
  // Checked only after a whole piece, so a file may run longer than the split length. If no piece
  // follows, the file opened here stays without audio and EndBook deletes it.
  if ((SplitMode == kSplitParagraph || SplitMode == kSplitChapter) && SampleRate > 0 &&
      FramesWritten >= SplitFrames()) {
    CloseOutputFile();
    ++OutputNumber;
    OpenOutputFile();
  }
  XELDeleteFile(tempFile);
}
