#include "automation_ebook.h"

#include <utility>

#include "automation_process.h"
#include "platform/win/win_folders.h"

namespace automation {

EBookConverter::EBookConverter(std::vector<std::string> programs, int timeoutMs)
    : programs_(std::move(programs)), timeoutMs_(timeoutMs) {}

EBookConverter::Kind EBookConverter::Probe() {
  if (probed_) return kind_;
  probed_ = true;
  for (const std::string& name : programs_) {
    found_ = FindProgram(name);
    if (found_.empty()) continue;
    // Told apart by the program's name: calibre's converter is called so
    // wherever it is installed; anything else is taken for pandoc.
    const std::size_t slash = found_.rfind('/');
    const std::string base = slash == std::string::npos ? found_ : found_.substr(slash + 1);
    kind_ = base == "ebook-convert" ? Kind::Calibre : Kind::Pandoc;
    return kind_;
  }
  return kind_;
}

std::vector<std::string> EBookConverter::Arguments(const std::string& html, const EBookMetadata& meta,
                                                   const std::string& output) const {
  if (kind_ == Kind::Calibre) {
    // calibre separates several authors by "&". Every value is glued to its
    // option, so a title that begins with "-" is no option.
    std::string authors;
    for (const std::string& a : meta.authors) authors += (authors.empty() ? "" : " & ") + a;
    std::vector<std::string> argv = {found_,
                                     html,
                                     output,
                                     "--title=" + meta.title,
                                     "--comments=" + meta.comment,
                                     "--chapter=//h:h1",
                                     "--level1-toc=//h:h1",
                                     "--page-breaks-before=//h:h1"};
    if (!authors.empty()) argv.push_back("--authors=" + authors);
    return argv;
  }
  // pandoc reads the title, the authors and the description from the
  // page's head (text, never markup), and starts a chapter at every h1.
  return {found_, "--from=html", "--to=epub3", "--epub-chapter-level=1", "--output=" + output, html};
}

bool EBookConverter::Convert(const std::string& html, const EBookMetadata& meta, const std::string& target) {
  if (Probe() == Kind::None || html.empty() || html[0] != '/') return false;
  const std::string out = MakePrivateFolder("velloquintarium-ebook-");
  if (out.empty()) return false;
  const std::string produced = out + "/book.epub";
  const ProcessResult run = RunProcess(Arguments(html, meta, produced), timeoutMs_);
  const bool written = run.Succeeded() && NonEmptyFile(produced) && MoveFile(produced, target);
  win::RemoveTree(out);
  return written;
}

}  // namespace automation
