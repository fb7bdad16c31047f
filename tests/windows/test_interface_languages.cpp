// The interface language files: every text a window shows by key has a
// German, French and Spanish text in data/interface, written so that what
// the program joins the texts with survives, and the files hold no text for
// a key no window uses.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <fstream>
#include <set>

#include "all_windows.h"
#include "platform/vcl/vcl_localize.h"
#include "windows_test_app.h"

namespace {

std::string LanguageFile(int language) {
  return std::string(XEL_TEST_DATA) + "/../data/interface/" + vcl::TsiLangDispatcher::LanguageName(language) + ".txt";
}

QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

// What the program joins a text with or fills into it: "%" marks, line
// breaks, a trailing " - ", and file-filter patterns ("*.txt", "|").
QString Shape(const QString& text) {
  QString shape;
  shape += QString::number(text.count(QLatin1Char('%'))) + "%";
  shape += QString::number(text.count(QLatin1Char('\n'))) + "n";
  shape += QString::number(text.count(QLatin1Char('|'))) + "|";
  if (text.endsWith(QStringLiteral(" - "))) shape += " -";
  QStringList patterns;
  auto it = QRegularExpression(QStringLiteral("\\*\\.[A-Za-z0-9*]+")).globalMatch(text);
  while (it.hasNext()) patterns << it.next().captured();
  patterns.sort();
  return shape + " " + patterns.join(QLatin1Char(' '));
}

// Texts a window registers at a later step than its making: the start's
// "Saving", the library's copy and catalogue texts on their first use.
const std::set<std::string> kRegisteredLater = {
    "TQV_Main.Saving",    "TQV_Main.CollectionMain", "TQV_Main.Loading",          "TQV_Library.Copying",
    "TQV_Library.Text01", "TQV_Library.Text12",      "TQV_Library.TextCopyFailed"};

}  // namespace

TEST(InterfaceLanguages, EveryWindowHasEachTextInGermanFrenchAndSpanishAndNoStrayOnes) {
  WindowsTestApp();
  vcl::TsiLangDispatcher& d = vcl::TsiLangDispatcher::Instance();
  for (int language : {3, 4, 5}) ASSERT_GT(d.LoadLanguageFile(LanguageFile(language), language), 0) << language;
  AllWindows windows;
  std::set<std::string> names;
  for (const auto& w : windows.list) names.insert(w.component);
  std::set<std::string> seen;
  std::string missing, english, wrong;
  int keys = 0;
  for (const vcl::TsiLang* c : d.Components()) {
    if (names.count(c->Window()) == 0) continue;
    seen.insert(c->Window());
    std::set<std::string> registered;
    for (const std::string& key : c->Keys(1)) {
      registered.insert(key);
      ++keys;
      const QString en = Q(c->GetTextIn(key, 1));
      // An empty English text (a prefix some languages need) has nothing to translate.
      if (en.isEmpty()) continue;
      bool lacking = false;
      for (int language : {3, 4, 5}) {
        const std::string where =
            std::string(vcl::TsiLangDispatcher::LanguageName(language)) + " " + c->Window() + "." + key;
        const QString text = Q(c->GetTextIn(key, language));
        if (text.isEmpty()) {
          missing += where + "\n";
          lacking = true;
        } else if (Shape(text) != Shape(en)) {
          wrong += where + ": joins differently from \"" + en.toStdString() + "\": \"" + text.toStdString() + "\"\n";
        } else if (text == en && !SameInLanguage(en, language)) {
          wrong += where + ": left in English: \"" + en.toStdString() + "\"\n";
        }
      }
      if (lacking) english += c->Window() + "." + key + "=" + QString(en).replace("\n", "\\n").toStdString() + "\n";
    }
    for (int language : {2, 3, 4, 5})
      for (const std::string& key : c->Keys(language))
        if (registered.count(key) == 0 && kRegisteredLater.count(c->Window() + "." + key) == 0)
          wrong += std::string(vcl::TsiLangDispatcher::LanguageName(language)) + " " + c->Window() + "." + key +
                   ": no window uses this key\n";
  }
  if (const char* dump = std::getenv("XEL_DUMP_MISSING_TEXTS")) std::ofstream(dump) << english;
  EXPECT_EQ(seen, names) << "each window has its component";
  EXPECT_GT(keys, 1000);
  EXPECT_TRUE(missing.empty()) << missing.substr(0, 4000);
  EXPECT_TRUE(wrong.empty()) << wrong.substr(0, 8000);
}

// The member chooser and the password window come with their texts in all
// five languages as they were given; the language files must not replace
// them.
TEST(InterfaceLanguages, TheArchiveWindowsKeepTheirGivenTexts) {
  WindowsTestApp();
  vcl::TsiLangDispatcher& d = vcl::TsiLangDispatcher::Instance();
  for (int language : {3, 4, 5}) ASSERT_GT(d.LoadLanguageFile(LanguageFile(language), language), 0) << language;
  TQV_Password& password = TQV_Password::Instance();
  struct Case {
    const char* key;
    int language;
    std::u16string text;
  } cases[] = {
      {"BitBtn1", 5, u"Ya"},
      {"BitBtn2", 2, u"Отменить"},
      {"Label1", 4, u"Introduisez le mot de passe:"},
      {"Label3", 5, u"Nombre de fichero:"},
      {"TextCaption", 3, u"Geben Sie das Passwort ein"},
  };
  for (const Case& c : cases) EXPECT_EQ(Q(password.siLang1.GetTextIn(c.key, c.language)), Q(c.text)) << c.key;
  EXPECT_EQ(Q(TQV_Files::Instance().siLang1.GetTextIn("Label1", 3)), QStringLiteral("Alles markieren"));
  EXPECT_EQ(Q(TQV_Files::Instance().siLang1.GetTextIn("Label1", 2)), QStringLiteral("Выделить все"));
  for (int language : {3, 4, 5}) {
    std::ifstream file(LanguageFile(language));
    std::string line;
    while (std::getline(file, line)) {
      EXPECT_NE(line.rfind("TQV_Password.", 0), 0u) << line;
      EXPECT_NE(line.rfind("TQV_Files.", 0), 0u) << line;
    }
  }
}
