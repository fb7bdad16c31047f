// What the language modules of data/languages/ are made from, shared by the
// builder (gen_languages.cpp) and the test that rebuilds them.
//
// Each module holds the kWordsPerModule most frequent words of one
// language: the words of the Linux manual pages translated into it (the
// Debian package named in its recipe, files listed by dpkg) are counted,
// only words that the language's Debian word list knows are kept (in any
// letter case), and the most frequent forms are taken, ties in code-unit
// order. Languages written without spaces keep character sequences instead
// (Units below). Everything is read from the installed packages, so a
// rebuild with the same package versions gives the same word lists:
//   wamerican 2020.12.07-2, wngerman 20161207-11, wfrench 1.2.7-2,
//   wspanish 1.0.30, hunspell-ru/-cs/-pl/-el/-hu/-uk/-it 7.5.0-1,
//   hunspell-nl 2.20.19-2 (expanded by hunspell-tools' unmunch), manpages
//   6.03-2, manpages-de/-fr/-es/-ru/-cs/-pl/-el/-hu/-uk/-it/-nl 4.18.1-1,
//   manpages-ja 0.5.0.0.20221215+dfsg-1, manpages-zh 1.6.4.0-1.
// The modules added later (Slovak to Macedonian in Recipes()) count the
// words of manual pages or, where none are translated, of the translated
// program messages (gettext catalogs), and ask hunspell 1.7.1 (`hunspell
// -G`) which are words of the language: hunspell-sk/-sl/-hr/-ro/-bg/-sr/
// -tr/-lt/-he/-pt-br/-da/-no/-sv 7.5.0-1, hunspell-lv 1.4.0-4, myspell-et
// 20030606-32, hunspell-ar 3.2-1.2, hunspell-ko 0.7.92-1; manpages-ro/-sr/
// -mk/-pt-br/-da/-nb/-sv/-fi 4.18.1-1, manpages-tr 2.0.6-2; the catalogs of
// iso-codes 4.15.0-1, libglib2.0-data 2.74.6-2+deb12u9, libpam-runtime
// 1.5.2-6+deb12u1 and Debian 12's coreutils, grep, sed, findutils, tar,
// bash, dpkg and apt. Finnish and Macedonian have no dictionary here: their
// words are those of the translated pages that the English manual pages
// (manpages 6.03-2) do not use.
#pragma once
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "XELChars.h"
#include "XEL_Language.h"
#include "XEL_SpellCheck.h"
#include "win_text.h"

namespace gen_languages {

inline constexpr std::size_t kWordsPerModule = 5000;

// What a module's entries are. Languages written with spaces between words
// store words. For those written without (Chinese, Japanese), the detector
// sees a whole line as one run between spaces and scores it by walking the
// trie from each point (the split-into-parts flag): an entry of n characters
// met inside a run counts as n-1 matched characters. Such modules store the
// most frequent three-character sequences of the language's script, so that
// every pair of characters that begins one of them scores 4.
enum class Units { kWords, kTrigrams };

struct Recipe {
  const char* file;  // module file name
  XELLanguageModuleInfo info;
  const char* wordList;             // a UTF-8 word list, one word a line
  const char* hunspellDic;          // or a hunspell dictionary, expanded with unmunch
  const char* manPackage;           // the package of translated manual pages
  const char* manFilter = nullptr;  // only pages whose path holds this ("/zh_CN/")
  Units units = Units::kWords;
  // A hunspell dictionary that checks the words of the text one by one
  // (`hunspell -G`): for dictionaries whose expansion by unmunch fails or
  // runs to tens of millions of forms.
  const char* hunspellCheck = nullptr;
  // Translated program messages (gettext catalogs of the locale, domains
  // separated by spaces), for languages whose manual pages are not
  // translated; read in place of the manual pages.
  const char* catalogLocale = nullptr;
  const char* catalogs = nullptr;
  // With no dictionary: words that also stand in these (English) manual
  // pages are left out.
  const char* excludeManPackage = nullptr;
  // Words of ASCII letters only are left out (dictionaries of other
  // scripts accept Latin words).
  bool ownScriptOnly = false;
  // Romanian: words with s and t comma below are also stored with the
  // cedilla, the letters the legacy code pages hold.
  bool cedillaForms = false;
  // Korean: Hangul syllables are letters of its words.
  bool hangulWords = false;
};

// The message catalogs read for a language without translated manual
// pages: those of iso-codes, GLib and Linux-PAM, which every such language
// has, then those of the essential tools that the language has (Debian's
// packages of one release carry the same set everywhere).
inline constexpr const char* kCatalogs = "iso_639-3 iso_3166-1 glib20 Linux-PAM";
inline constexpr const char* kCatalogsIfTranslated = "iso_15924 coreutils grep sed findutils tar bash dpkg apt";

inline Recipe Checked(const char* file, const XELLanguageModuleInfo& info, const char* dictionary,
                      const char* manPackage, const char* catalogLocale, bool ownScript = false) {
  Recipe r{file, info, nullptr, nullptr, manPackage};
  r.hunspellCheck = dictionary;
  r.catalogLocale = catalogLocale;
  r.catalogs = catalogLocale ? kCatalogs : nullptr;
  r.ownScriptOnly = ownScript;
  r.cedillaForms = std::string(file) == "Romanian.lng";
  r.hangulWords = std::string(file) == "Korean.lng";
  return r;
}

inline Recipe Unchecked(const char* file, const XELLanguageModuleInfo& info, const char* manPackage,
                        const char* excludeManPackage, bool ownScript = false, const char* catalogLocale = nullptr) {
  Recipe r{file, info, nullptr, nullptr, manPackage};
  r.excludeManPackage = excludeManPackage;
  r.catalogLocale = catalogLocale;
  r.catalogs = catalogLocale ? kCatalogs : nullptr;
  r.ownScriptOnly = ownScript;
  return r;
}

inline std::vector<Recipe> Recipes() {
  auto info = [](const char* name, int id, const char* code, const char16_t* description, const char* codepages,
                 const char16_t* keywords, bool split = false) {
    XELLanguageModuleInfo i;
    i.name = name;
    i.moduleId = id;
    i.flags = XELSpellCheckDict::kFlagCurrentFormat | (split ? XELSpellCheckDict::kFlagSplitCompounds : 0);
    i.languageCode = code;
    i.description = description;
    i.codepages = codepages;
    i.keywords = keywords;
    return i;
  };
  return {
      {"English.lng",
       info("English", 1, "en", u"English: 5000 frequent words (Debian wamerican, Linux manual pages)", "1252",
            u"0=Chapter\n1=Part\n1=Book\n2=Prologue\n2=Preface\n3=Introduction\n4=Epilogue\n5=Afterword"),
       "/usr/share/dict/american-english", nullptr, "manpages"},
      {"German.lng",
       info("German", 2, "de", u"German: 5000 frequent words (Debian wngerman, Linux manual pages)", "1252, 850",
            u"0=Kapitel\n1=Teil\n1=Buch\n2=Prolog\n2=Vorwort\n3=Einleitung\n4=Epilog\n5=Nachwort"),
       "/usr/share/dict/ngerman", nullptr, "manpages-de"},
      {"French.lng",
       info("French", 3, "fr", u"French: 5000 frequent words (Debian wfrench, Linux manual pages)", "1252, 850",
            u"0=Chapitre\n1=Partie\n1=Livre\n2=Prologue\n2=Préface\n3=Introduction\n4=Épilogue\n5=Postface"),
       "/usr/share/dict/french", nullptr, "manpages-fr"},
      {"Spanish.lng",
       info("Spanish", 4, "es", u"Spanish: 5000 frequent words (Debian wspanish, Linux manual pages)", "1252, 850",
            u"0=Capítulo\n1=Parte\n1=Libro\n2=Prólogo\n2=Prefacio\n3=Introducción\n4=Epílogo\n5=Posfacio"),
       "/usr/share/dict/spanish", nullptr, "manpages-es"},
      {"Russian.lng",
       info("Russian", 5, "ru", u"Russian: 5000 frequent words (Debian hunspell-ru, Linux manual pages)",
            "1251, 20866, 866, 28595",
            u"0=Глава\n1=Часть\n1=Книга\n2=Пролог\n2=Предисловие\n3=Введение\n4=Эпилог\n5=Послесловие"),
       nullptr, "/usr/share/hunspell/ru_RU", "manpages-ru"},
      {"Czech.lng",
       info("Czech", 6, "cs", u"Czech: 5000 frequent words (Debian hunspell-cs, Linux manual pages)", "1250, 28592",
            u"0=Kapitola\n1=Část\n1=Kniha\n2=Prolog\n2=Předmluva\n3=Úvod\n4=Epilog\n5=Doslov"),
       nullptr, "/usr/share/hunspell/cs_CZ", "manpages-cs"},
      {"Polish.lng",
       info("Polish", 7, "pl", u"Polish: 5000 frequent words (Debian hunspell-pl, Linux manual pages)", "1250, 28592",
            u"0=Rozdział\n1=Część\n1=Księga\n2=Prolog\n2=Przedmowa\n3=Wstęp\n4=Epilog\n5=Posłowie"),
       nullptr, "/usr/share/hunspell/pl_PL", "manpages-pl"},
      {"Greek.lng",
       info("Greek", 8, "el", u"Greek: frequent words (Debian hunspell-el, Linux manual pages)", "1253, 28597",
            u"0=Κεφάλαιο\n1=Μέρος\n1=Βιβλίο\n2=Πρόλογος\n3=Εισαγωγή\n4=Επίλογος"),
       nullptr, "/usr/share/hunspell/el_GR", "manpages-el"},
      {"Hungarian.lng",
       info("Hungarian", 12, "hu", u"Hungarian: 5000 frequent words (Debian hunspell-hu, Linux manual pages)",
            "1250, 28592", u"0=Fejezet\n1=Rész\n1=Könyv\n2=Prológus\n2=Előszó\n3=Bevezetés\n4=Epilógus\n5=Utószó"),
       nullptr, "/usr/share/hunspell/hu_HU", "manpages-hu"},
      {"Ukrainian.lng",
       info("Ukrainian", 14, "uk", u"Ukrainian: 5000 frequent words (Debian hunspell-uk, Linux manual pages)",
            "1251, 21866, 28595",
            u"0=Розділ\n1=Частина\n1=Книга\n2=Пролог\n2=Передмова\n3=Вступ\n4=Епілог\n5=Післямова"),
       nullptr, "/usr/share/hunspell/uk_UA", "manpages-uk"},
      {"Italian.lng",
       info("Italian", 16, "it", u"Italian: 5000 frequent words (Debian hunspell-it, Linux manual pages)", "1252, 850",
            u"0=Capitolo\n1=Parte\n1=Libro\n2=Prologo\n2=Prefazione\n3=Introduzione\n4=Epilogo\n5=Postfazione"),
       nullptr, "/usr/share/hunspell/it_IT", "manpages-it"},
      {"Dutch.lng",
       info("Dutch", 17, "nl", u"Dutch: 5000 frequent words (Debian hunspell-nl, Linux manual pages)", "1252, 850",
            u"0=Hoofdstuk\n1=Deel\n1=Boek\n2=Proloog\n2=Voorwoord\n3=Inleiding\n4=Epiloog\n5=Nawoord"),
       nullptr, "/usr/share/hunspell/nl", "manpages-nl"},
      {"Japanese.lng",
       info("Japanese", 9, "ja", u"Japanese: 5000 frequent three-character sequences (Linux manual pages)",
            "932, 20932, 51932", u"0=章\n2=序章\n2=序文\n3=はじめに\n4=終章\n5=あとがき", true),
       nullptr, nullptr, "manpages-ja", nullptr, Units::kTrigrams},
      {"Chinese-Simplified.lng",
       info("Chinese (Simplified)", 10, "zh-cn",
            u"Chinese (Simplified): 5000 frequent three-character sequences (Linux manual pages)", "936, 54936",
            u"0=章\n1=部\n2=序幕\n2=序言\n3=引言\n4=尾声\n5=后记", true),
       nullptr, nullptr, "manpages-zh", "/zh_CN/", Units::kTrigrams},
      {"Chinese-Traditional.lng",
       info("Chinese (Traditional)", 11, "zh-tw",
            u"Chinese (Traditional): 5000 frequent three-character sequences (Linux manual pages)", "950",
            u"0=章\n1=部\n2=序幕\n2=序言\n3=引言\n4=尾聲\n5=後記", true),
       nullptr, nullptr, "manpages-zh", "/zh_TW/", Units::kTrigrams},
      // Languages added later: their hunspell dictionaries check the words.
      Checked("Slovak.lng", info("Slovak", 18, "sk", u"Slovak: frequent words (Debian hunspell-sk, translated program messages)", "1250, 28592",
                                 u"0=Kapitola\n1=Časť\n1=Kniha\n2=Prológ\n2=Predslov\n3=Úvod\n4=Epilóg\n5=Doslov"),
              "sk_SK", nullptr, "sk"),
      Checked("Slovene.lng", info("Slovene", 19, "sl", u"Slovene: frequent words (Debian hunspell-sl, translated program messages)", "1250, 28592",
                                  u"0=Poglavje\n1=Del\n1=Knjiga\n2=Prolog\n2=Predgovor\n3=Uvod\n4=Epilog\n5=Spremna beseda"),
              "sl_SI", nullptr, "sl"),
      Checked("Croatian.lng", info("Croatian", 20, "hr", u"Croatian: frequent words (Debian hunspell-hr, translated program messages)", "1250, 28592",
                                   u"0=Poglavlje\n1=Dio\n1=Knjiga\n2=Prolog\n2=Predgovor\n3=Uvod\n4=Epilog\n5=Pogovor"),
              "hr_HR", nullptr, "hr"),
      Checked("Romanian.lng", info("Romanian", 21, "ro", u"Romanian: 5000 frequent words (Debian hunspell-ro, Linux manual pages)", "1250, 28592",
                                   u"0=Capitolul\n1=Partea\n1=Cartea\n2=Prolog\n2=Prefață\n3=Introducere\n4=Epilog\n5=Postfață"),
              "ro_RO", "manpages-ro", nullptr),
      Checked("Bulgarian.lng", info("Bulgarian", 22, "bg", u"Bulgarian: frequent words (Debian hunspell-bg, translated program messages)", "1251, 28595",
                                    u"0=Глава\n1=Част\n1=Книга\n2=Пролог\n2=Предговор\n3=Увод\n4=Епилог\n5=Послеслов"),
              "bg_BG", nullptr, "bg"),
      Checked("Serbian.lng", info("Serbian", 23, "sr", u"Serbian: 5000 frequent words (Debian hunspell-sr, Linux manual pages)", "1251, 28595",
                                  u"0=Поглавље\n1=Део\n1=Књига\n2=Пролог\n2=Предговор\n3=Увод\n4=Епилог\n5=Поговор"),
              "sr_RS", "manpages-sr", nullptr),
      Checked("Turkish.lng", info("Turkish", 24, "tr", u"Turkish: 5000 frequent words (Debian hunspell-tr, Linux manual pages)", "1254, 28599",
                                  u"0=Bölüm\n1=Kısım\n1=Kitap\n2=Önsöz\n3=Giriş\n4=Sonsöz"),
              "tr_TR", "manpages-tr", nullptr),
      Checked("Lithuanian.lng", info("Lithuanian", 25, "lt", u"Lithuanian: frequent words (Debian hunspell-lt, translated program messages)", "28603, 1257",
                                     u"0=Skyrius\n1=Dalis\n1=Knyga\n2=Prologas\n2=Pratarmė\n3=Įvadas\n4=Epilogas\n5=Pabaigos žodis"),
              "lt_LT", nullptr, "lt"),
      Checked("Latvian.lng", info("Latvian", 26, "lv", u"Latvian: frequent words (Debian hunspell-lv, translated program messages)", "28603, 1257",
                                  u"0=Nodaļa\n1=Daļa\n1=Grāmata\n2=Prologs\n2=Priekšvārds\n3=Ievads\n4=Epilogs\n5=Pēcvārds"),
              "lv_LV", nullptr, "lv"),
      Checked("Estonian.lng", info("Estonian", 27, "et", u"Estonian: frequent words (Debian myspell-et, translated program messages)", "28603, 1257",
                                   u"0=Peatükk\n1=Osa\n1=Raamat\n2=Proloog\n2=Eessõna\n3=Sissejuhatus\n4=Epiloog\n5=Järelsõna"),
              "et_EE", nullptr, "et"),
      Checked("Hebrew.lng", info("Hebrew", 28, "he", u"Hebrew: frequent words (Debian hunspell-he, translated program messages)", "1255, 28598, 38598",
                                 u"0=פרק\n1=חלק\n1=ספר\n2=פרולוג\n2=הקדמה\n3=מבוא\n4=אפילוג\n5=אחרית דבר"),
              "he_IL", nullptr, "he", true),
      Checked("Arabic.lng", info("Arabic", 29, "ar", u"Arabic: frequent words (Debian hunspell-ar, translated program messages)", "1256, 28596",
                                 u"0=الفصل\n1=الجزء\n1=الكتاب\n2=تمهيد\n2=مقدمة\n3=مدخل\n4=خاتمة"),
              "ar", nullptr, "ar", true),
      Checked("Korean.lng", info("Korean", 30, "ko", u"Korean: frequent words (Debian hunspell-ko, translated program messages)", "949, 51949",
                                 u"0=장\n1=부\n1=권\n2=프롤로그\n2=서문\n3=머리말\n4=에필로그\n5=후기"),
              "ko_KR", nullptr, "ko", true),
      Checked("Portuguese.lng", info("Portuguese", 31, "pt", u"Portuguese: 5000 frequent words (Debian hunspell-pt-br, Linux manual pages)", "1252, 850",
                                     u"0=Capítulo\n1=Parte\n1=Livro\n2=Prólogo\n2=Prefácio\n3=Introdução\n4=Epílogo\n5=Posfácio"),
              "pt_BR", "manpages-pt-br", nullptr),
      Checked("Danish.lng", info("Danish", 32, "da", u"Danish: 5000 frequent words (Debian hunspell-da, Linux manual pages)", "1252, 850",
                                 u"0=Kapitel\n1=Del\n1=Bog\n2=Prolog\n2=Forord\n3=Indledning\n4=Epilog\n5=Efterskrift"),
              "da_DK", "manpages-da", nullptr),
      Checked("Norwegian.lng", info("Norwegian", 33, "no", u"Norwegian: 5000 frequent words (Debian hunspell-no, Linux manual pages)", "1252, 850",
                                    u"0=Kapittel\n1=Del\n1=Bok\n2=Prolog\n2=Forord\n3=Innledning\n4=Epilog\n5=Etterord"),
              "nb_NO", "manpages-nb", nullptr),
      Checked("Swedish.lng", info("Swedish", 34, "sv", u"Swedish: 5000 frequent words (Debian hunspell-sv, Linux manual pages)", "1252, 850",
                                  u"0=Kapitel\n1=Del\n1=Bok\n2=Prolog\n2=Förord\n3=Inledning\n4=Epilog\n5=Efterord"),
              "sv_SE", "manpages-sv", nullptr),
      Unchecked("Finnish.lng", info("Finnish", 35, "fi", u"Finnish: 5000 frequent words (Linux manual pages)", "1252, 850",
                                    u"0=Luku\n1=Osa\n1=Kirja\n2=Prologi\n2=Esipuhe\n3=Johdanto\n4=Epilogi\n5=Jälkisanat"),
                "manpages-fi", "manpages"),
      Unchecked("Macedonian.lng", info("Macedonian", 36, "mk", u"Macedonian: frequent words (Linux manual pages, translated program messages)", "1251, 28595",
                                       u"0=Поглавје\n1=Дел\n1=Книга\n2=Пролог\n2=Предговор\n3=Вовед\n4=Епилог\n5=Поговор"),
                "manpages-mk", "manpages", true, "mk"),
  };
}

inline bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return true;
}

// The character set of a hunspell dictionary (its affix file's SET line),
// cut to the characters of a character-set name since it goes into a command.
inline std::string HunspellCharset(const std::string& aff) {
  std::vector<std::string> lines;
  ReadLines(aff, lines);
  for (const std::string& l : lines) {
    if (l.compare(0, 4, "SET ") != 0) continue;
    std::string set;
    for (char c : l.substr(4))
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') set += c;
    if (set == "ISO8859-2" || set == "ISO8859-7") set.insert(3, "-");
    return set;
  }
  return {};
}

// The words of the recipe's word list, as UTF-16 (none for a recipe of
// character sequences).
inline bool ReadWordList(const Recipe& r, std::unordered_set<std::u16string>& words, std::string* error) {
  std::vector<std::string> lines;
  if (r.wordList) {
    if (!ReadLines(r.wordList, lines)) {
      if (error) *error = std::string("cannot read ") + r.wordList;
      return false;
    }
  } else if (r.hunspellDic) {
    std::string command = std::string("unmunch ") + r.hunspellDic + ".dic " + r.hunspellDic + ".aff 2>/dev/null";
    // The expanded words come in the dictionary's own character set.
    const std::string set = HunspellCharset(std::string(r.hunspellDic) + ".aff");
    if (!set.empty() && set != "UTF-8") command += " | iconv -f " + set + " -t UTF-8";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    std::string all;
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
    if (pclose(p) != 0 || all.empty()) {
      if (error) *error = "unmunch failed (hunspell-tools and hunspell-ru installed?)";
      return false;
    }
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  for (std::string& line : lines) {
    // hunspell lists may carry flags after a slash.
    auto slash = line.find('/');
    if (slash != std::string::npos) line.erase(slash);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) words.insert(win::Utf8ToUtf16(line));
  }
  return true;
}

inline std::string ReadGzip(const std::string& path) {
  std::string out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

// The running text of a manual page: comments dropped, the names of
// requests and the escapes of the formatter removed.
inline std::u16string ManText(const std::string& source) {
  std::u16string text = win::Utf8ToUtf16(source);
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  bool lineStart = true;
  while (i < text.size()) {
    char16_t c = text[i];
    if (lineStart && (c == u'.' || c == u'\'')) {
      if (i + 2 < text.size() && text[i + 1] == u'\\' && text[i + 2] == u'"') {
        while (i < text.size() && text[i] != u'\n') ++i;
        continue;
      }
      while (i < text.size() && text[i] != u' ' && text[i] != u'\n') ++i;  // the request's name
      lineStart = false;
      continue;
    }
    lineStart = c == u'\n';
    if (c == u'\\' && i + 1 < text.size()) {
      char16_t e = text[i + 1];
      if (e == u'f' || e == u's') {
        i += 3;  // font or size change: \fB, \s0
        if (i - 1 < text.size() && text[i - 1] == u'[')
          while (i < text.size() && text[i - 1] != u']') ++i;
      } else if (e == u'(') {
        i += 4;
        out += u' ';
      } else if (e == u'[') {
        while (i < text.size() && text[i] != u']') ++i;
        ++i;
        out += u' ';
      } else if (e == u'*') {
        i += 3;
        if (i - 1 < text.size() && text[i - 1] == u'(') i += 2;
        out += u' ';
      } else if (e == u'-') {
        out += u'-';
        i += 2;
      } else if (e == u'"') {
        while (i < text.size() && text[i] != u'\n') ++i;
      } else {
        i += 2;  // \& \, \/ \e \~ and the like
        if (e == u'e' || e == u'~' || e == u' ') out += u' ';
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// The manual pages of a package, as dpkg lists them.
inline std::vector<std::string> ManPages(const std::string& package, const char* filter = nullptr) {
  std::vector<std::string> lines, pages;
  ReadLines("/var/lib/dpkg/info/" + package + ".list", lines);
  for (const std::string& l : lines)
    if (l.size() > 3 && l.compare(l.size() - 3, 3, ".gz") == 0 && l.find("/man/") != std::string::npos &&
        (!filter || l.find(filter) != std::string::npos))
      pages.push_back(l);
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Characters of the scripts written without spaces: kana, CJK ideographs
// and the ideographic punctuation that stands between them.
inline bool IsIdeographicScript(char16_t c) {
  return (c >= 0x3001 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF5E);
}

// Counts the three-character sequences of those scripts in the text, in the
// form the detector looks them up.
inline void CountTrigrams(const XELSpellCheck& detector, const std::u16string& text,
                          std::unordered_map<std::u16string, std::uint64_t>& counts) {
  std::size_t run = 0;  // characters of the script just before i
  for (std::size_t i = 0; i < text.size(); ++i) {
    run = IsIdeographicScript(text[i]) ? run + 1 : 0;
    if (run >= 3) ++counts[XELLanguageWordForm(detector, std::u16string_view(text).substr(i - 2, 3))];
  }
}

// The translated texts (msgstr) of a gettext catalog; empty when the file
// is missing or not a catalog.
inline std::u16string CatalogText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](std::size_t at, bool swap) -> std::uint32_t {
    if (at + 4 > data.size()) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(data[at + (swap ? 3 - i : i)])) << (8 * i);
    return v;
  };
  const std::uint32_t magic = word(0, false);
  if (magic != 0x950412de && magic != 0xde120495) return {};
  const bool swap = magic == 0xde120495;
  const std::uint32_t count = word(8, swap), table = word(16, swap);
  std::string out;
  for (std::uint32_t i = 1; i < count; ++i) {  // entry 0 is the catalog's header
    const std::size_t entry = std::size_t(table) + std::size_t(i) * 8;
    const std::uint32_t length = word(entry, swap), offset = word(entry + 4, swap);
    if (std::size_t(offset) + length > data.size()) break;
    std::string text = data.substr(offset, length);
    std::replace(text.begin(), text.end(), '\0', '\n');  // plural forms
    out += text;
    out += '\n';
  }
  return win::Utf8ToUtf16(out);
}

inline std::string CatalogPath(const std::string& locale, const std::string& domain) {
  return "/usr/share/locale/" + locale + "/LC_MESSAGES/" + domain + ".mo";
}

inline std::vector<std::string> CatalogDomains(const Recipe& r) {
  std::vector<std::string> domains;
  std::istringstream in(r.catalogs ? r.catalogs : "");
  for (std::string d; in >> d;) domains.push_back(d);
  return domains;
}

// The running texts a recipe counts words in.
inline std::vector<std::u16string> SourceTexts(const Recipe& r) {
  std::vector<std::u16string> texts;
  if (r.catalogLocale) {
    for (const std::string& d : CatalogDomains(r)) texts.push_back(CatalogText(CatalogPath(r.catalogLocale, d)));
    std::istringstream more(kCatalogsIfTranslated);
    for (std::string d; more >> d;)
      if (std::ifstream(CatalogPath(r.catalogLocale, d)).good())
        texts.push_back(CatalogText(CatalogPath(r.catalogLocale, d)));
  }
  if (r.manPackage)
    for (const std::string& page : ManPages(r.manPackage, r.manFilter)) texts.push_back(ManText(ReadGzip(page)));
  return texts;
}

// Whether everything a recipe is made from is installed.
inline bool SourcesInstalled(const Recipe& r) {
  auto exists = [](const std::string& path) { return std::ifstream(path).good(); };
  if (r.wordList && !exists(r.wordList)) return false;
  if (r.hunspellDic && (std::system("command -v unmunch >/dev/null") != 0 || !exists(std::string(r.hunspellDic) + ".dic")))
    return false;
  if (r.hunspellCheck && (std::system("command -v hunspell >/dev/null") != 0 ||
                          !exists("/usr/share/hunspell/" + std::string(r.hunspellCheck) + ".dic")))
    return false;
  if (r.excludeManPackage && ManPages(r.excludeManPackage).empty()) return false;
  if (r.catalogLocale)
    for (const std::string& d : CatalogDomains(r))
      if (!exists(CatalogPath(r.catalogLocale, d))) return false;
  return !r.manPackage || !ManPages(r.manPackage, r.manFilter).empty();
}

// Calls `each(word)` for every word of the text: letters, and apostrophes
// between letters ("don't", "aujourd'hui"); a word right after a hyphen is
// a command option ("-l", "--all") and is skipped. Typographic apostrophes
// come out as plain ones.
template <class Each>
void ForEachWord(const std::u16string& text, Each each, bool hangul = false) {
  auto letter = [hangul](char16_t c) { return XELIsLetter(c) || (hangul && c >= 0xAC00 && c <= 0xD7A3); };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!letter(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() &&
           (letter(text[end]) || ((text[end] == u'\'' || text[end] == 0x2019) && end + 1 < text.size() &&
                                       letter(text[end + 1]) && end > i)))
      ++end;
    const bool option = i > 0 && text[i - 1] == u'-';
    std::u16string word = text.substr(i, end - i);
    i = end;
    if (option) continue;
    for (char16_t& c : word)
      if (c == 0x2019) c = u'\'';
    each(word);
  }
}

// The words of `candidates` that hunspell's dictionary accepts as written
// (`hunspell -G` prints the correct words of its input).
inline bool HunspellAccepts(const std::string& dictionary, const std::unordered_set<std::u16string>& candidates,
                            std::unordered_set<std::u16string>& accepted, std::string* error) {
  char name[] = "/tmp/gen-languages-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    if (error) *error = "cannot make a temporary file";
    return false;
  }
  close(fd);
  std::vector<std::u16string> sorted(candidates.begin(), candidates.end());
  std::sort(sorted.begin(), sorted.end());
  {
    std::ofstream out(name, std::ios::binary);
    for (const std::u16string& w : sorted) out << win::Utf16ToUtf8(w) << '\n';
  }
  // The dictionary's name is a constant of the recipes and the file name
  // ours: nothing from outside goes into the command.
  const std::string command =
      "hunspell -d /usr/share/hunspell/" + dictionary + " -i utf-8 -G < " + name + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    std::remove(name);
    if (error) *error = "cannot run hunspell";
    return false;
  }
  std::string output;
  char buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  const int status = pclose(pipe);
  std::remove(name);
  if (status != 0) {
    if (error) *error = "hunspell failed (hunspell and the dictionary " + dictionary + " installed?)";
    return false;
  }
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::u16string w = win::Utf8ToUtf16(line);
    if (candidates.count(w)) accepted.insert(w);
  }
  return true;
}

inline bool AsciiOnly(const std::u16string& w) {
  return std::all_of(w.begin(), w.end(), [](char16_t c) { return c < 0x80; });
}

// The selected words in their stored form (mapped, upper case).
inline bool SelectWords(const Recipe& r, const XELSpellCheck& detector, std::vector<std::u16string>& selected,
                        std::string* error) {
  std::unordered_set<std::u16string> known;
  if (r.units == Units::kWords && (r.wordList || r.hunspellDic) && !ReadWordList(r, known, error)) return false;
  const std::vector<std::u16string> texts = SourceTexts(r);
  if (texts.empty() || std::all_of(texts.begin(), texts.end(), [](const auto& t) { return t.empty(); })) {
    if (error) *error = std::string("no texts of ") + (r.catalogLocale ? r.catalogLocale : r.manPackage);
    return false;
  }
  // Dictionaries that check words one by one see each distinct word once.
  std::unordered_set<std::u16string> accepted, excluded;
  if (r.hunspellCheck) {
    std::unordered_set<std::u16string> candidates;
    for (const std::u16string& text : texts)
      ForEachWord(text, [&](const std::u16string& w) {
        if (!r.ownScriptOnly || !AsciiOnly(w)) candidates.insert(w);
      }, r.hangulWords);
    if (!HunspellAccepts(r.hunspellCheck, candidates, accepted, error)) return false;
  }
  if (r.excludeManPackage)
    for (const std::string& page : ManPages(r.excludeManPackage))
      ForEachWord(ManText(ReadGzip(page)), [&](const std::u16string& w) {
        std::u16string lower = w;
        for (char16_t& c : lower) c = XELToLower(c);
        excluded.insert(lower);
      });
  std::unordered_map<std::u16string, std::uint64_t> counts;
  for (const std::u16string& text : texts) {
    if (r.units == Units::kTrigrams) {
      CountTrigrams(detector, text, counts);
      continue;
    }
    ForEachWord(text, [&](const std::u16string& word) {
      if (r.ownScriptOnly && AsciiOnly(word)) return;
      if (r.hunspellCheck) {
        if (!accepted.count(word)) return;
      } else if (r.excludeManPackage) {
        std::u16string lower = word;
        for (char16_t& c : lower) c = XELToLower(c);
        if (excluded.count(lower)) return;
      } else {
        std::u16string lower = word;
        for (char16_t& c : lower) c = XELToLower(c);
        if (!known.count(word) && !known.count(lower)) {
          // Capitalised at the start of a sentence.
          std::u16string capital = lower;
          capital[0] = XELToUpper(capital[0]);
          if (!known.count(capital)) return;
        }
      }
      ++counts[XELLanguageWordForm(detector, word)];
    }, r.hangulWords);
  }
  std::vector<std::pair<std::u16string, std::uint64_t>> ranked(counts.begin(), counts.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (ranked.size() > kWordsPerModule) ranked.resize(kWordsPerModule);
  selected.clear();
  for (auto& [w, n] : ranked) selected.push_back(w);
  if (r.cedillaForms) {
    const std::size_t n = selected.size();
    for (std::size_t i = 0; i < n; ++i) {
      std::u16string legacy = selected[i];
      for (char16_t& c : legacy) {
        if (c == 0x0218) c = 0x015E;  // S comma below -> S cedilla
        if (c == 0x021A) c = 0x0162;  // T comma below -> T cedilla
      }
      legacy = XELLanguageWordForm(detector, legacy);
      if (legacy != selected[i]) selected.push_back(legacy);
    }
  }
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  return true;
}

}  // namespace gen_languages
