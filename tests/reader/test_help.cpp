// The program's help: which page a topic opens in which language, and the
// pages delivered with the program (every language has every topic, and
// every link of a page leads to a page and a place that exist).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "XEL_Help.h"
#include "platform/win/win_folders.h"

namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders as well. The contents do not matter, because the lookup is
// judged by whether a page exists.
void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "<html></html>";
}

TEST(Help, TheTopicsPageInTheInterfaceLanguageElseEnglishElseNamed) {
  win::TempFolder folder("xel-help-test");
  const fs::path program = folder.Path();
  Touch(program / "Help/English/index.html");
  Touch(program / "Help/English/reading.html");
  // German gets a contents page alone, French has no folder, and no language has an options page.
  // The cases below need exactly these gaps.
  Touch(program / "Help/German/index.html");
  struct Case {
    int language;
    XELHelpTopic topic;
    const char* file;
    bool found;
  } cases[] = {
      {3, XELHelpTopic::Contents, "Help/German/index.html", true},
      {3, XELHelpTopic::Reading, "Help/English/reading.html", true},  // no German page: the English one
      {1, XELHelpTopic::Reading, "Help/English/reading.html", true},
      {2, XELHelpTopic::Contents, "Help/English/index.html", true},   // Russian has no pages of its own
      {4, XELHelpTopic::Options, "Help/French/options.html", false},  // nowhere: the page asked for is named
      {1, XELHelpTopic::Options, "Help/English/options.html", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The lookup tries the asked language, then English. If both fail, the page of the asked
    // language is returned with found false, so the caller can name what is missing.
    const XELHelpPage page = XELFindHelpPage(program, c.language, c.topic);
    EXPECT_EQ(page.file, program / c.file);
    EXPECT_EQ(page.found, c.found);
  }
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Help, EveryLanguageHasEveryTopicAndEveryLinkArrives) {
  const fs::path help = fs::path(XEL_SOURCE_DIR) / "data/help";
  // Group 1 is the file and group 3 the place in it: "reading.html#top" gives "reading.html" and
  // "top". A link to a web address would also be taken for a file and fail below.
  const QRegularExpression href(QStringLiteral("href=\"([^\"#]*)(#([^\"]*))?\""));
  const QRegularExpression id(QStringLiteral("id=\"([^\"]+)\""));
  const QRegularExpression title(QStringLiteral("<title>[^<]+</title>"));
  // Language 2 is left out because it has no pages of its own and uses the English ones.
  for (int language : {1, 3, 4, 5}) {
    const fs::path folder = help / XELHelpLanguageFolder(language);
    for (XELHelpTopic topic : {XELHelpTopic::Contents, XELHelpTopic::Reading, XELHelpTopic::Options}) {
      const fs::path page = folder / XELHelpTopicFile(topic);
      SCOPED_TRACE(page.string());
      ASSERT_TRUE(fs::is_regular_file(page));
      const QString text = QString::fromStdString(Slurp(page));
      EXPECT_TRUE(title.match(text).hasMatch()) << "the window shows the page's title";
      for (auto links = href.globalMatch(text); links.hasNext();) {
        const QRegularExpressionMatch m = links.next();
        const std::string file = m.captured(1).toStdString();
        // A link that starts with "#" has no file part and points into its own page.
        const fs::path target = file.empty() ? page : folder / file;
        ASSERT_TRUE(fs::is_regular_file(target)) << m.captured(0).toStdString();
        // Without a "#" there is no place to look up. A bare "#" at the end does count as a place,
        // an empty one, and fails because the id pattern needs at least one character.
        if (!m.hasCaptured(3)) continue;
        const QString targetText = QString::fromStdString(Slurp(target));
        std::set<QString> ids;
        for (auto i = id.globalMatch(targetText); i.hasNext();) ids.insert(i.next().captured(1));
        EXPECT_TRUE(ids.count(m.captured(3))) << m.captured(0).toStdString();
      }
    }
  }
}

}  // namespace
