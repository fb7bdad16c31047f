// The e-book compiler of this system: the text handed over through the
// compiler's calls becomes an ePub, made by an e-book converter program
// (pandoc, or calibre's ebook-convert) when one is installed. Its "wizard"
// is that conversion: it runs without asking, and the ePub is written
// beside the text file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XEL_ExportWriters.h"
#include "platform/automation/automation_ebook.h"

class XELEBookCompilerConvert : public XELEBookCompiler {
 public:
  // programs: the converters tried in order (names on PATH, or paths).
  explicit XELEBookCompilerConvert(std::vector<std::string> programs = {"pandoc", "ebook-convert"},
                                   int timeoutMs = 180000);

  // Looks for a converter at the first call; true when there is none.
  bool Create() override;
  bool SetProperty(const std::u16string& name, const std::u16string& value) override;
  bool SetText(std::int32_t offset, const std::u16string& chunk, std::uint32_t count) override;
  // Makes the ePub at the target; true when none was written.
  bool RunWizard(std::int32_t mode) override;
  void Release() override;
  void SetTarget(const XELWideString& path, std::vector<Piece> pieces) override;
  bool Missing() override;

  // The page the converter reads (UTF-8 XHTML): the title, authors and
  // comment in its head, a heading piece as an h1 (a chapter), any other
  // piece as a paragraph; the text before the first piece (the tagged
  // header) is left out.
  std::string MakePage() const;

 private:
  automation::EBookConverter converter_;
  std::u16string author_, title_, comment_;
  std::u16string text_;
  std::u16string target_;
  std::vector<Piece> pieces_;
};
