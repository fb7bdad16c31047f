// An e-book converter program: pandoc, or calibre's ebook-convert, makes an
// ePub from an XHTML page whose h1 headings start the chapters.
//
// Which of them is installed is looked up at the first conversion, not at
// program start (the export of e-books is rare; a PATH walk at every start
// is not). Each run gets an argument list (no shell), a time-out, and a
// private output folder from which the one expected file is moved to the
// target, so that a run cut short never leaves half an ePub behind.
#pragma once
#include <string>
#include <vector>

namespace automation {

struct EBookMetadata {
  std::string title;                 // UTF-8
  std::vector<std::string> authors;  // UTF-8, one per author
  std::string comment;               // UTF-8
};

class EBookConverter {
 public:
  enum class Kind { None, Pandoc, Calibre };
  // programs: names (searched on PATH) or paths, tried in this order.
  explicit EBookConverter(std::vector<std::string> programs = {"pandoc", "ebook-convert"}, int timeoutMs = 180000);

  // Looks for the programs once; later calls give the same answer.
  Kind Probe();
  // The program's path as the probe found it (empty before or without one).
  const std::string& Program() const { return found_; }
  // The argument list of one conversion (for the found kind).
  std::vector<std::string> Arguments(const std::string& html, const EBookMetadata& meta,
                                     const std::string& output) const;
  // Converts the XHTML file (absolute path) into an ePub at the target
  // path. True when the target was written.
  bool Convert(const std::string& html, const EBookMetadata& meta, const std::string& target);

 private:
  std::vector<std::string> programs_;
  int timeoutMs_;
  bool probed_ = false;
  Kind kind_ = Kind::None;
  std::string found_;
};

// The names of the programs that make e-books, for the message that says
// what to install when none is there.
inline constexpr const char* kEBookConverterNames = "pandoc, calibre (ebook-convert)";

}  // namespace automation
