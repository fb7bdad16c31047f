// The program's own help: HTML pages in "Help" beside the program, one
// folder per interface language, one page per topic. The window that shows
// them is the main window's (TQV_Help); this finds the page.
#pragma once
#include <filesystem>
#include <string>

enum class XELHelpTopic {
  Contents,  // the table of contents: the menu's Help item, the options tree's Help node
  Reading,   // reading a book, its keys and the reading menu: F1 over the book
  Options,   // the options panel and its pages: F1 in the panel
};

// The page's file name of a topic, e.g. "index.html".
const char* XELHelpTopicFile(XELHelpTopic topic);

// The folder of an interface language (1 English, 2 Russian, 3 German,
// 4 French, 5 Spanish); English for a language without pages of its own.
const char* XELHelpLanguageFolder(int language);

struct XELHelpPage {
  std::filesystem::path file;  // the page to show, or the one that was looked for
  bool found = false;
};

// The topic's page in the interface language, else in English. When
// neither exists, `file` names the page of the interface language, for the
// message that says which file is missing.
XELHelpPage XELFindHelpPage(const std::filesystem::path& programFolder, int language, XELHelpTopic topic);
