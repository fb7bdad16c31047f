/*
 * Turns a help topic and an interface language into a page path under the program's Help folder,
 * trying the language's own folder first and then English.
 */
#include "XEL_Help.h"

#include <system_error>

const char* XELHelpTopicFile(XELHelpTopic topic) {
  switch (topic) {
    case XELHelpTopic::Reading:
      return "reading.html";
    case XELHelpTopic::Options:
      return "options.html";
    case XELHelpTopic::Contents:
      break;
  }
  return "index.html";
}

const char* XELHelpLanguageFolder(int language) {
  switch (language) {
    case 3:
      return "German";
    case 4:
      return "French";
    case 5:
      return "Spanish";
    // Language 2 has no case and lands here, so both lookups in XELFindHelpPage then test the same
    // path.
    default:
      return "English";
  }
}

XELHelpPage XELFindHelpPage(const std::filesystem::path& programFolder, int language, XELHelpTopic topic) {
  const std::filesystem::path help = programFolder / "Help";
  const char* page = XELHelpTopicFile(topic);
  XELHelpPage own{help / XELHelpLanguageFolder(language) / page, false};
  std::error_code error;
  // With an error code passed in, a failed lookup counts as not found instead of throwing.
  own.found = std::filesystem::is_regular_file(own.file, error);
  if (own.found) return own;
  XELHelpPage english{help / "English" / page, false};
  english.found = std::filesystem::is_regular_file(english.file, error);
  return english.found ? english : own;
}
