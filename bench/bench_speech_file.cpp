// Speaking a book into a WAV file: 300 paragraphs through the SAPI 5 driver
// into one 22050 Hz mono file, against the espeak-ng command writing the
// same text with -w. Both synthesise with the same engine; the ratio shows
// what the driver, the speech text and the file writing add. One round each
// (a round is several minutes of speech).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "XELSAPI5.h"
#include "bench_compare.h"
#include "speech_queue.h"

extern char** environ;

namespace {

const char* const kWords[] = {"the",   "reader", "turned",  "another", "page",  "while",  "rain",  "fell",
                              "over",  "quiet",  "harbour", "and",     "ships", "waited", "for",   "morning",
                              "light", "across", "grey",    "water",   "near",  "old",    "stone", "walls"};

// 300 paragraphs of 8 words each, the same every run.
std::vector<std::vector<std::string>> Paragraphs() {
  std::vector<std::vector<std::string>> paragraphs(300);
  unsigned seed = 12345;
  for (auto& p : paragraphs) {
    for (int w = 0; w < 8; ++w) {
      seed = seed * 1103515245u + 12345u;
      p.emplace_back(kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])]);
    }
    p.back() += ".";
  }
  return paragraphs;
}

bool RunEspeak(const std::string& textFile, const std::string& wavFile) {
  const char* argv[] = {"espeak-ng", "-v", "en-us", "-w", wavFile.c_str(), "-f", textFile.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_SpeechFile300Paragraphs(benchmark::State& state) {
  char folder[] = "/tmp/xel-bench-speech-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = folder;
  const auto paragraphs = Paragraphs();
  {
    std::ofstream text(dir + "/book.txt");
    for (const auto& p : paragraphs) {
      for (const auto& w : p) text << w << ' ';
      text << "\n\n";
    }
  }
  XELSAPI5 driver;
  if (driver.Init() != 0) {
    state.SkipWithError("no speech engine");
    return;
  }
  std::int32_t voice = 0;
  for (auto* v = driver.voices.first; v != nullptr; v = v->next) {
    if (v->description.View() == u"English (America)") voice = v->index;
  }
  const std::string out = dir + "/ours.wav";
  auto ours = [&] {
    driver.OpenVoiceToFile(voice, 22, XELWideString(std::u16string(out.begin(), out.end())));
    for (const auto& p : paragraphs) {
      driver.ClearQueue();
      std::int64_t position = 0;
      for (const auto& w : p) driver.AddWord(XELWideString(std::u16string(w.begin(), w.end())), position++);
      driver.Speak();
    }
    driver.FinishFileOutput();
    speech::OwnerQueue::Current()->RunPending();
  };
  auto baseline = [&] { RunEspeak(dir + "/book.txt", dir + "/base.wav"); };
  for (auto _ : state) ours();
  const double base = bench::Seconds(1, baseline);
  const double mine = bench::Seconds(1, ours);
  state.counters["ratio"] = base > 0 ? mine / base : 0;
  state.counters["ours_s"] = mine;
  state.counters["espeak_s"] = base;
  std::remove(out.c_str());
  std::remove((dir + "/base.wav").c_str());
  std::remove((dir + "/book.txt").c_str());
  rmdir(folder);
}
BENCHMARK(BM_SpeechFile300Paragraphs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
