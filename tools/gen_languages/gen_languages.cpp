// The builder of the language modules of data/languages/ (see
// language_sources.h for what each is made from).
//
// Rebuild from the repository root (needs the Debian packages wamerican,
// wngerman, wfrench, wspanish, hunspell-ru, hunspell-cs, hunspell-pl,
// hunspell-el, hunspell-hu, hunspell-uk, hunspell-it, hunspell-nl,
// hunspell-tools, manpages, manpages-de, manpages-fr, manpages-es,
// manpages-ru, manpages-cs, manpages-pl, manpages-el, manpages-hu,
// manpages-uk, manpages-it, manpages-nl, manpages-ja and manpages-zh, and
// for the later modules the packages scripts/install-deps.sh lists beside
// them):
//   cmake --build build/release --target gen_languages
//   build/release/tools/gen_languages/gen_languages data/languages
// Naming module files after the folder rebuilds only those:
//   build/release/tools/gen_languages/gen_languages data/languages Czech.lng
// The streams of the modules ("Info" and "Dict") come out the same on every
// run; the files' bytes differ, because every secured block of a container
// carries a time salt.
// Writing the modules of a folder again as the writer writes them now (their
// streams as they are, without their word lists):
//   build/release/tools/gen_languages/gen_languages --rewrite data/languages
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "language_sources.h"
#include "win_text.h"

namespace {

int Rewrite(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".lng") files.push_back(entry.path().filename().string());
  if (error) {
    std::fprintf(stderr, "%s: cannot list (%s)\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const XELWideString path(win::Utf8ToUtf16(folder + file));
    std::vector<std::uint8_t> info, dict;
    if (const int read = XELReadLanguageModule(path, &info, &dict); read != kLangReadOk) {
      std::fprintf(stderr, "%s%s: cannot read (%d)\n", folder.c_str(), file.c_str(), read);
      return 1;
    }
    // Written beside it and put in its place only when whole: a failed
    // write leaves the module as it was.
    const std::string written = folder + file + ".new";
    try {
      XELWriteLanguageModuleStreams(XELWideString(win::Utf8ToUtf16(written)), &info, &dict);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s%s: cannot write (%s)\n", folder.c_str(), file.c_str(), e.what());
      return 1;
    }
    std::filesystem::rename(written, folder + file, error);
    if (error) {
      std::fprintf(stderr, "%s%s: cannot replace (%s)\n", folder.c_str(), file.c_str(), error.message().c_str());
      std::filesystem::remove(written, error);
      return 1;
    }
    std::printf("%s%s: rewritten\n", folder.c_str(), file.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: gen_languages <output folder> [module file...]\n       gen_languages --rewrite <folder>\n");
    return 2;
  }
  if (std::string(argv[1]) == "--rewrite") {
    if (argc != 3) {
      std::fprintf(stderr, "usage: gen_languages --rewrite <folder>\n");
      return 2;
    }
    return Rewrite(argv[2]);
  }
  const std::vector<std::string> only(argv + 2, argv + argc);
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  XELSpellCheck detector;
  for (const gen_languages::Recipe& r : gen_languages::Recipes()) {
    if (!only.empty() && std::find(only.begin(), only.end(), r.file) == only.end()) continue;
    std::vector<std::u16string> words;
    std::string error;
    if (!gen_languages::SelectWords(r, detector, words, &error)) {
      std::fprintf(stderr, "%s: %s\n", r.file, error.c_str());
      return 1;
    }
    std::vector<std::uint8_t> dict = XELSpellCheckCompileWords(words, false);
    const std::string path = folder + r.file;
    try {
      XELWriteLanguageModule(XELWideString(win::Utf8ToUtf16(path)), r.info, dict);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: cannot write (%s)\n", path.c_str(), e.what());
      return 1;
    }
    std::printf("%s: %zu words, word list of %zu bytes\n", path.c_str(), words.size(), dict.size());
  }
  return 0;
}
