// The speech child process: speaks the file jobs of one parent into WAV
// files, one after another, on the socket it was given as standard input.
#include <cstring>

#include "speech_file.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) return 2;
  return speech::ServeFileJobs(0);
}
