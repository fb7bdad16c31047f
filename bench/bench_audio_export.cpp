// The audio export of one book of 300 paragraphs (about an hour of speech)
// through the export's run with its speech workers, as the run window
// drives it: into a 22050 Hz mono WAV file with 1 and 4 workers, against the
// espeak-ng command writing the same text with -w; and into a 64 kbit/s MP3
// file with 4 workers, against espeak-ng -w followed by lame -b 64. One
// round each (a round is minutes of speech synthesis).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "XELReplace.h"
#include "XEL_AudioRun.h"
#include "XEL_AudioThread.h"
#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_MP3.h"
#include "XEL_TextAtom.h"
#include "bench_compare.h"
#include "platform/win/win_folders.h"
#include "speech_engine.h"
#include "win_text.h"

// Times a synthetic book being spoken to WAV and MP3 and relates the results to command-line tools
// run as child processes. Paragraphs makes the words, Book stores them in a container and exposes
// them as an XELAudioBook, Export speaks that book, and Run launches the tools. The same
// paragraphs go into a plain text file, so both sides speak the same words. Exports and baselines
// share the book's temporary folder, and espeak-ng has to run before lame, which reads its
// base.wav.
extern char** environ;

namespace {

const char* const kWords[] = {"the",   "reader", "turned",  "another", "page",  "while",  "rain",  "fell",
                              "over",  "quiet",  "harbour", "and",     "ships", "waited", "for",   "morning",
                              "light", "across", "grey",    "water",   "near",  "old",    "stone", "walls"};

// 300 paragraphs of 30 words (XEL_BENCH_AUDIO_WORDS to change it), the same
// every run.
std::vector<std::string> Paragraphs() {
  const char* env = std::getenv("XEL_BENCH_AUDIO_WORDS");
  // atoi gives 0 for text that is not a number, and max lifts that and negative values to 1, so a
  // paragraph has at least one word.
  const int words = env != nullptr ? std::max(1, std::atoi(env)) : 30;
  std::vector<std::string> paragraphs(300);
  unsigned seed = 12345;
  for (auto& p : paragraphs) {
    for (int w = 0; w < words; ++w) {
      // Unsigned arithmetic wraps, so the sequence repeats exactly from the fixed seed. The word
      // is picked from bit 16 up because the low bits of such a generator have short periods.
      seed = seed * 1103515245u + 12345u;
      if (w > 0) p += ' ';
      p += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
    }
    p += '.';
  }
  return paragraphs;
}

// The book as the import writes it: one raw line per paragraph.
struct Book {
  // Members are destroyed in reverse order, so the folder object outlives the container; path is
  // built from tmp and has to follow it.
  win::TempFolder tmp{"xel-bench-audio"};
  std::string path = tmp.Path() + "/book.qlb";
  XELContainer c;
  XELContainerOpenedFile* text = nullptr;
  XELParagInfo raw;
  // Points at text and raw of this same object, so a copied Book would still refer to its source.
  XELAudioBook book;

  explicit Book(const std::vector<std::string>& paragraphs) {
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    win::Files().Write(h, "XELContainer 1.0", 16);
    c.Create(h, win::Utf8ToUtf16(path), 256u << 20, nullptr, 1, 16, 8, 0.25L);
    XELTextAtomWrite w;
    w.stream = c.CreateFile(kStreamText, kBookRootFolder, 1, nullptr);
    std::string index;
    for (const std::string& p : paragraphs) {
      const std::uint64_t start = w.position;
      std::size_t i = 0;
      // For "the rain." find gives e = 3: the word is put, then one space, and i becomes 4. The
      // last word finds no space, so e becomes 9, no space atom follows, and i = 10 ends the loop.
      while (i < p.size()) {
        std::size_t e = p.find(' ', i);
        if (e == std::string::npos) e = p.size();
        const std::u16string word = win::Utf8ToUtf16(p.substr(i, e - i));
        w.Put(kAtomText, 0, static_cast<std::int32_t>(word.size()), word.data());
        if (e < p.size()) w.Put(kAtomSpaces, 0, 1, nullptr);
        i = e + 1;
      }
      w.Put(kAtomParagraphEnd, 0, 0, nullptr);
      const std::uint64_t length = w.position - start;
      // The index holds each paragraph's length in bytes, not its offset, as four bytes with the
      // lowest first: 300 becomes 2C 01 00 00.
      for (int b = 0; b < 4; ++b) index += static_cast<char>(length >> (8 * b));
    }
    c.CloseFile(w.stream);
    XELContainerOpenedFile* f = c.CreateFile(kStreamIndexRaw, kBookRootFolder, 1, nullptr);
    f->Write(index.data(), static_cast<std::int32_t>(index.size()), 0);
    c.CloseFile(f);
    // This handle stays open for as long as the book is spoken; the destructor closes it before
    // the container.
    text = c.OpenFile(kStreamText, kBookRootFolder, nullptr);
    XELScopedStream s(c, c.OpenFile(kStreamIndexRaw, kBookRootFolder, nullptr));
    // Has to come before XELAudioPieceEnds, which works from the loaded index.
    XELLoadIndex(*s, raw);
    s.Close();
    book.text = text;
    book.raw = &raw;
    book.pieceEnds = XELAudioPieceEnds(raw, raw, nullptr, false);
  }
  ~Book() {
    c.CloseFile(text);
    c.Close();
  }
};

// Finds the program through PATH, passes args[0] as its name and waits for it to end. Gives true
// only for a normal exit with code 0; a failed start or death by a signal gives false. The list
// must not be empty.
bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings of args, which outlive the child's start.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Discards only the error output; standard output is inherited.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Waiting here makes a timed call cover the child's whole run, and it also reaps the child.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Speaks the book with n workers into the folder; the seconds it took.
double Export(Book& b, const std::string& folder, std::int32_t workers, bool mp3) {
  XELReplace replace;
  XELAudioRun run(replace, XELProgramMP3());
  run.Job.ThreadCount = workers;
  run.Job.SAPIKind = 2;
  run.Job.VoiceName = XELWideString(u"English (America)");
  run.Job.SAPI5Format = 22;  // 22050 Hz mono
  run.Job.ExportFolder = XELWideString(win::Utf8ToUtf16(folder));
  run.Job.UseDictionaries = false;
  run.Job.OutputMP3 = mp3;
  run.Job.Bitrate = 64;
  run.Output.MP3Available = mp3;
  // The handler refers to this call's run, so each export installs its own before its workers
  // start.
  XELProgramMP3().WriteHandler = [&run](std::int32_t t, const std::uint8_t* bytes, std::uint32_t n) {
    run.Output.WriteMP3Data(t, bytes, n);
  };
  run.MakeWorker = [] { return std::make_unique<QV_Audio_Thread>(nullptr, false); };
  return bench::Seconds(1, [&] {
    // The setup above is not timed. Setting the count back to 0 is, so the cost of stopping the
    // workers belongs to the result.
    run.SetWorkerCount(workers);
    run.SpeakBook(b.book, XELWideString(win::Utf8ToUtf16(folder + "/book")));
    run.SetWorkerCount(0);
  });
}

void BM_AudioExport300Paragraphs(benchmark::State& state) {
  // Load gives 0 on success, and it is tried only when there is a voice.
  if (speech::Voices().empty() || XELProgramMP3().Load() != 0) {
    state.SkipWithError("no speech engine or no encoder");
    return;
  }
  const auto paragraphs = Paragraphs();
  Book b(paragraphs);
  const std::string dir = b.tmp.Path();
  {
    // The inner block closes the stream, so the text is flushed before espeak-ng reads it.
    std::ofstream text(dir + "/book.txt");
    for (const auto& p : paragraphs) text << p << "\n\n";
  }
  double one = 0, four = 0, mp3 = 0;
  for (auto _ : state) {
    // The times are overwritten, not summed, which fits the single iteration set at the
    // registration.
    one = Export(b, dir, 1, false);
    std::remove((dir + "/book.wav").c_str());
    four = Export(b, dir, 4, false);
    mp3 = Export(b, dir, 4, true);
  }
  const std::string base = dir + "/base.wav";
  const double espeak = bench::Seconds(1, [&] {
    Run({"espeak-ng", "-v", "en-us", "-w", base, "-f", dir + "/book.txt"});
  });
  const double lame = bench::Seconds(1, [&] { Run({"lame", "--quiet", "-b", "64", base, dir + "/base.mp3"}); });
  state.counters["espeak_s"] = espeak;
  state.counters["lame_s"] = lame;
  state.counters["workers1_s"] = one;
  state.counters["workers4_s"] = four;
  state.counters["mp3_workers4_s"] = mp3;
  state.counters["ratio_1"] = espeak > 0 ? one / espeak : 0;
  state.counters["ratio_4"] = espeak > 0 ? four / espeak : 0;
  // The tools need both steps to reach an MP3, so their times are added: 40 s against 60 + 20 s
  // gives 0.5.
  state.counters["ratio_mp3_4"] = espeak + lame > 0 ? mp3 / (espeak + lame) : 0;
}
BENCHMARK(BM_AudioExport300Paragraphs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
