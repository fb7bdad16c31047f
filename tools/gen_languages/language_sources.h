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
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdio>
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
};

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

// The selected words in their stored form (mapped, upper case).
inline bool SelectWords(const Recipe& r, const XELSpellCheck& detector, std::vector<std::u16string>& selected,
                        std::string* error) {
  std::unordered_set<std::u16string> known;
  if (r.units == Units::kWords && !ReadWordList(r, known, error)) return false;
  std::vector<std::string> pages = ManPages(r.manPackage, r.manFilter);
  if (pages.empty()) {
    if (error) *error = std::string("no manual pages of ") + r.manPackage;
    return false;
  }
  std::unordered_map<std::u16string, std::uint64_t> counts;
  for (const std::string& page : pages) {
    std::u16string text = ManText(ReadGzip(page));
    if (r.units == Units::kTrigrams) {
      CountTrigrams(detector, text, counts);
      continue;
    }
    std::size_t i = 0;
    while (i < text.size()) {
      if (!XELIsLetter(text[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      // Letters, and apostrophes between letters ("don't", "aujourd'hui").
      while (end < text.size() &&
             (XELIsLetter(text[end]) || ((text[end] == u'\'' || text[end] == 0x2019) && end + 1 < text.size() &&
                                         XELIsLetter(text[end + 1]) && end > i)))
        ++end;
      // A word right after a hyphen is a command option ("-l", "--all").
      const bool option = i > 0 && text[i - 1] == u'-';
      std::u16string word = text.substr(i, end - i);
      i = end;
      if (option) continue;
      for (char16_t& c : word)
        if (c == 0x2019) c = u'\'';
      std::u16string lower = word;
      for (char16_t& c : lower) c = XELToLower(c);
      if (!known.count(word) && !known.count(lower)) {
        // Capitalised at the start of a sentence.
        std::u16string capital = lower;
        capital[0] = XELToUpper(capital[0]);
        if (!known.count(capital)) continue;
      }
      ++counts[XELLanguageWordForm(detector, word)];
    }
  }
  std::vector<std::pair<std::u16string, std::uint64_t>> ranked(counts.begin(), counts.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (ranked.size() > kWordsPerModule) ranked.resize(kWordsPerModule);
  selected.clear();
  for (auto& [w, n] : ranked) selected.push_back(w);
  std::sort(selected.begin(), selected.end());
  return true;
}

}  // namespace gen_languages
