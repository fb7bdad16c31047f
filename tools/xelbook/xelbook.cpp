// xelbook: the import pipeline and a book's content from the command line,
// for tests, fuzzing, benchmarks and anyone debugging an import.
//
//   xelbook import FILE... --to FOLDER [--languages DIR]
//   xelbook dump BOOK.qlb
//   xelbook items FILE [--languages DIR]
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "xelbook_lib.h"

namespace {

int Usage() {
  std::cerr << "usage: xelbook import FILE... --to FOLDER [--languages DIR]\n"
               "       xelbook dump BOOK.qlb\n"
               "       xelbook items FILE [--languages DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> files;
  std::string to, languages;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--to") == 0 && i + 1 < argc)
      to = argv[++i];
    else if (std::strcmp(argv[i], "--languages") == 0 && i + 1 < argc)
      languages = argv[++i];
    else
      files.emplace_back(argv[i]);
  }
  if (command == "import" && !to.empty() && !files.empty())
    return xelbook::Import(files, to, std::cout, std::cerr, languages);
  if (command == "dump" && files.size() == 1) return xelbook::Dump(files[0], std::cout, std::cerr);
  if (command == "items" && files.size() == 1) return xelbook::Items(files[0], std::cout, std::cerr, languages);
  return Usage();
}
