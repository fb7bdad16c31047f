// xelbook: the import pipeline and a book's content from the command line,
// for tests, fuzzing, benchmarks and anyone debugging an import.
//
//   xelbook import FILE... --to FOLDER [--languages DIR]
//   xelbook dump BOOK.qlb
//   xelbook items FILE [--languages DIR]
//   xelbook export-text BOOK.qlb [--width N | --unlimited] [--left] [--win]
//                       [--original-spaces] [--keep-hyphens] [--indent N]
//                       [--empty-lines] [--bookmarks]
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "XELMem.h"
#include "xelbook_lib.h"

namespace {

int Usage() {
  std::cerr << "usage: xelbook import FILE... --to FOLDER [--languages DIR]\n"
               "       xelbook dump BOOK.qlb\n"
               "       xelbook items FILE [--languages DIR]\n"
               "       xelbook export-text BOOK.qlb [--width N | --unlimited] [--left] [--win]\n"
               "                           [--original-spaces] [--keep-hyphens] [--indent N]\n"
               "                           [--empty-lines] [--bookmarks]\n";
  return 2;
}

// The export's settings from the command line; true when argv[i] was one
// (i then points at its last word).
bool ExportOption(int argc, char** argv, int& i, XELExportSettings& s, bool& mixBookmarks) {
  const std::string option = argv[i];
  const auto number = [&](std::int32_t& target) {
    if (i + 1 >= argc) return false;
    target = std::atoi(argv[++i]);
    return true;
  };
  if (option == "--width") return number(s.ExportLineWidth);
  if (option == "--indent") return number(s.ExportIndent);
  if (option == "--unlimited")
    s.ExportUnlimited = true;
  else if (option == "--left")
    s.ExportAlignment = 1;
  else if (option == "--win")
    s.ExportReformatText = false;
  else if (option == "--original-spaces")
    s.ExportReformatSpaces = false;
  else if (option == "--keep-hyphens")
    s.ExportRemoveHyphens = false;
  else if (option == "--empty-lines")
    s.ExportAddEmptyLines = true;
  else if (option == "--bookmarks")
    mixBookmarks = true;
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The same allocator limits as the program, so that an import here holds
  // the memory the program's import window does.
  XELReturnFreedMemoryEarly();
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> files;
  std::string to, languages;
  XELExportSettings exportSettings;
  bool mixBookmarks = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--to") == 0 && i + 1 < argc)
      to = argv[++i];
    else if (std::strcmp(argv[i], "--languages") == 0 && i + 1 < argc)
      languages = argv[++i];
    else if (!ExportOption(argc, argv, i, exportSettings, mixBookmarks))
      files.emplace_back(argv[i]);
  }
  if (command == "import" && !to.empty() && !files.empty())
    return xelbook::Import(files, to, std::cout, std::cerr, languages);
  if (command == "dump" && files.size() == 1) return xelbook::Dump(files[0], std::cout, std::cerr);
  if (command == "items" && files.size() == 1) return xelbook::Items(files[0], std::cout, std::cerr, languages);
  // The text is written in UTF-8, so the header names code page -3.
  if (command == "export-text" && files.size() == 1)
    return xelbook::ExportText(files[0], exportSettings, -3, mixBookmarks, std::cout, std::cerr);
  return Usage();
}
