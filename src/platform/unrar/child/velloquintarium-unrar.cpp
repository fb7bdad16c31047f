// The reading child of RAR archives: serves the archive calls of one parent
// on the socket it was given as standard input, under the memory limit the
// parent names ("--serve --memory=BYTES").
#include <cstdlib>
#include <cstring>

#include "unrar.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--serve") != 0 || std::strncmp(argv[2], "--memory=", 9) != 0) return 2;
  return unrar::RARServe(0, std::strtoull(argv[2] + 9, nullptr, 10));
}
