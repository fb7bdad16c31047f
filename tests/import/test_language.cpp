// Language modules: reading and loading, the log lines of bad modules, the
// module list of the library options, the delivered modules and detection
// of real texts with them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "../../tools/gen_languages/language_sources.h"
#include "XELChars.h"
#include "XELKeys.h"
#include "XEL_Compress.h"
#include "XEL_Language.h"
#include "XEL_Options.h"
#include "XEL_SpellCheck.h"
#include "win_text.h"

namespace fs = std::filesystem;

namespace {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "xel-lang-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Path(const std::string& name = "") const { return path_ + "/" + name; }
  XELWideString Wide(const std::string& name = "") const { return XELWideString(win::Utf8ToUtf16(Path(name))); }

 private:
  std::string path_;
};

XELWideString W(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}

std::string Utf8(const XELWideString& s) {
  return win::Utf16ToUtf8(s.View());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

XELLanguageModuleInfo Info(const char* name, std::int32_t flags = XELSpellCheckDict::kFlagCurrentFormat) {
  XELLanguageModuleInfo i;
  i.name = name;
  i.moduleId = 7;
  i.flags = flags;
  i.languageCode = "xx";
  i.description = std::u16string(u"About it\0hidden", 15);
  i.codepages = "1252";
  i.keywords = u"0=Chapter";
  return i;
}

struct LogLine {
  std::string key, rest;
  bool error;
};

struct Recorder {
  std::vector<LogLine> lines;
  XELLanguageLog Log() {
    return [this](const char* key, const XELWideString& rest, bool error) {
      lines.push_back({key, Utf8(rest), error});
    };
  }
};

const std::string kModules = std::string(XEL_SOURCE_DIR) + "/data/languages/";
const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/languages/";

}  // namespace

TEST(LanguageModule, WrittenModuleLoadsWithEveryField) {
  TempFolder dir;
  XELSpellCheck sc;
  std::vector<std::uint8_t> dict = XELSpellCheckCompileWords({u"HOUSE", u"TREE"}, false);
  XELWriteLanguageModule(dir.Wide("a.lng"), Info("Testish"), dict);
  EXPECT_EQ(ReadFile(dir.Path("a.lng")).substr(0, 16), "XEL Language 1.0");
  Recorder rec;
  XELSpellCheckDict* d = XELLoadLanguageModule(sc, dir.Wide("a.lng"), rec.Log());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Utf8(d->name), "Testish");
  EXPECT_EQ(d->moduleId, 7);
  EXPECT_EQ(d->flags, 1);
  EXPECT_EQ(d->languageCode, "xx");
  EXPECT_EQ(d->description.View(), u"About it");
  ASSERT_EQ(d->codepages.size(), 1u);
  EXPECT_EQ(d->codepages[0].codepage, sc.FindCodepage(1252));
  ASSERT_EQ(d->keywords.size(), 1u);
  EXPECT_EQ(d->keywords[0].number, 0);
  EXPECT_TRUE(d->Contains(XELWideString(u"TREE")));
  EXPECT_EQ(d->moduleFile, dir.Wide("a.lng"));
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0].key, "ErrLang6");
  EXPECT_EQ(rec.lines[0].rest, "Testish");
  EXPECT_FALSE(rec.lines[0].error);
  // Loaded once, it is not read again, and nothing is logged.
  EXPECT_EQ(XELLoadLanguageModule(sc, dir.Wide("a.lng"), rec.Log()), nullptr);
  EXPECT_EQ(rec.lines.size(), 1u);
  // The streams are secured: the word list is not in the file as it is.
  std::vector<std::uint8_t> info, dictBack;
  EXPECT_EQ(XELReadLanguageModule(dir.Wide("a.lng"), &info, &dictBack), kLangReadOk);
  EXPECT_EQ(dictBack, dict);
  EXPECT_EQ(ReadFile(dir.Path("a.lng")).find("Testish"), std::string::npos);
}

TEST(LanguageModule, BadModulesGiveTheirLogLines) {
  TempFolder dir;
  const std::vector<std::uint8_t> dict = XELSpellCheckCompileWords({u"A"}, false);
  XELOpt emptyName;
  emptyName.SetInt(kLangInfoModuleId, 1);
  std::vector<std::uint8_t> emptyNameBytes;
  emptyName.Write(
      [](void* c, const void* b, std::uint32_t n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(c);
        v->insert(v->end(), static_cast<const std::uint8_t*>(b), static_cast<const std::uint8_t*>(b) + n);
        return static_cast<int>(n);
      },
      &emptyNameBytes);
  const std::vector<std::uint8_t> garbageInfo{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::vector<std::uint8_t> refusedDict{0x01, 0x00, 0x00};

  WriteFile(dir.Path("short.lng"), "XEL Lang");
  WriteFile(dir.Path("other.lng"), "XELContainer 1.0 and more bytes after it");
  WriteFile(dir.Path("cut.lng"), "XEL Language 1.0");
  WriteFile(dir.Path("junk.lng"), "XEL Language 1.0" + std::string(3000, '\x5A'));
  XELWriteLanguageModuleStreams(dir.Wide("noname.lng"), &emptyNameBytes, &dict);
  XELWriteLanguageModuleStreams(dir.Wide("nodict.lng"), &emptyNameBytes, nullptr);
  XELWriteLanguageModuleStreams(dir.Wide("badinfo.lng"), &garbageInfo, &dict);
  XELWriteLanguageModule(dir.Wide("refused.lng"), Info("Refused"), refusedDict);
  XELWriteLanguageModule(dir.Wide("first.lng"), Info("Same"), dict);
  XELWriteLanguageModule(dir.Wide("second.lng"), Info("same "), dict);
  XELWriteLanguageModule(dir.Wide("old.lng"), Info("Old", 0), dict);
  {
    // A module cut in its middle.
    std::string bytes = ReadFile(dir.Path("first.lng"));
    WriteFile(dir.Path("torn.lng"), bytes.substr(0, bytes.size() / 2));
  }

  struct Case {
    std::string file;
    std::vector<std::string> keys;
    std::string rest;
    bool loads;
  };
  const Case cases[] = {
      {"missing.lng", {"ErrLang1"}, "missing.lng", false},
      {"short.lng", {"ErrLang2"}, "short.lng", false},
      {"other.lng", {"ErrLang3"}, "other.lng", false},
      {"cut.lng", {"ErrLang4"}, "cut.lng", false},
      {"junk.lng", {"ErrLang4"}, "junk.lng", false},
      {"torn.lng", {"ErrLang4"}, "torn.lng", false},
      {"noname.lng", {"ErrLang4"}, "noname.lng", false},
      {"nodict.lng", {"ErrLang4"}, "nodict.lng", false},
      {"badinfo.lng", {"ErrLang4"}, "badinfo.lng", false},
      {"refused.lng", {"ErrLang4"}, "refused.lng", false},
      {"first.lng", {"ErrLang6"}, "Same", true},
      {"second.lng", {"ErrLang5"}, "first.lng, " + dir.Path("second.lng"), false},
      {"old.lng", {"ErrLang6", "ErrLang7"}, "old.lng", true},
  };
  XELSpellCheck sc;
  for (const Case& c : cases) {
    Recorder rec;
    XELSpellCheckDict* d = XELLoadLanguageModule(sc, dir.Wide(c.file), rec.Log());
    EXPECT_EQ(d != nullptr, c.loads) << c.file;
    ASSERT_EQ(rec.lines.size(), c.keys.size()) << c.file;
    for (std::size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(rec.lines[i].key, c.keys[i]) << c.file;
    // The error lines end with the path (or, for ErrLang7, the file name).
    const LogLine& last = rec.lines.back();
    EXPECT_TRUE(last.rest.size() >= c.rest.size() &&
                last.rest.compare(last.rest.size() - c.rest.size(), c.rest.size(), c.rest) == 0)
        << c.file << ": " << last.rest;
    EXPECT_EQ(last.error, last.key != "ErrLang6") << c.file;
  }
  // A failed module is not half loaded: only "Same" and "Old" are there.
  int count = 0;
  for (XELSpellCheckDict* d = sc.FirstDict(); d; d = d->next) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(XELLanguageMessage("ErrLang5")), "Attempt to add two language modules with the same ID - ");
  EXPECT_EQ(std::string(XELLanguageMessage("ErrLang7")), "WARNING: Please UPDATE language module - ");
}

TEST(LanguageModuleList, EnablingFollowsTheFolder) {
  TempFolder dir;
  const XELWideString folder = dir.Wide();
  XELOpt options;
  XELInitLanguageOptions(options, folder);
  ASSERT_NE(options.Find(kLangListNode), nullptr);
  EXPECT_EQ(options.Find(kLangListNode)->ChildCount(), 0);  // no ".lng" files
  EXPECT_EQ(options.GetInt(32, 0), 32768);
  EXPECT_EQ(options.GetInt(36, 0), 1);
  EXPECT_EQ(options.Find(256)->ChildCount(), 24);
  EXPECT_EQ(options.Find(257)->Find(0)->GetInt(2, 0), 25);
  // Existing values stay.
  options.SetInt(33, 5);
  options.Find(259)->Find(0)->SetInt(2, 99);
  XELInitLanguageOptions(options, folder);
  EXPECT_EQ(options.GetInt(33, 0), 5);
  EXPECT_EQ(options.Find(259)->Find(0)->GetInt(2, 0), 99);

  XELOpt& node = *options.Find(kLangListNode);
  auto listed = [&] {
    std::string s;
    for (XELOpt* c = node.FirstChild(); c; c = node.NextChild(c))
      s += Utf8(c->GetText(kLangListFileName, XELWideString())) + (c->GetBool(kLangListEnabled, false) ? "+ " : "- ");
    return s;
  };
  for (const char* f : {"b.lng", "A.LNG", "c.lng", "notes.txt"}) WriteFile(dir.Path(f), "x");
  fs::create_directory(dir.Path("folder.lng"));
  // None enabled before: every module is enabled.
  XELLoadLanguageModuleList(node, folder);
  EXPECT_EQ(listed(), "A.LNG+ b.lng+ c.lng+ ");
  node.Find(0)->SetBool(kLangListEnabled, false);
  node.Find(2)->SetBool(kLangListEnabled, false);
  // A new file is listed disabled while others are enabled; a gone file drops out.
  WriteFile(dir.Path("a2.lng"), "x");
  fs::remove(dir.Path("c.lng"));
  XELLoadLanguageModuleList(node, folder);
  EXPECT_EQ(listed(), "A.LNG- a2.lng- b.lng+ ");
  EXPECT_EQ(XELEnabledLanguageModules(node, folder).size(), 1u);
  EXPECT_EQ(XELEnabledLanguageModules(node, folder)[0], dir.Wide("b.lng"));
  // The only enabled file gone: the list starts anew with everything enabled.
  fs::remove(dir.Path("b.lng"));
  XELLoadLanguageModuleList(node, folder);
  EXPECT_EQ(listed(), "A.LNG+ a2.lng+ ");
  // No folder: an empty list.
  XELLoadLanguageModuleList(node, dir.Wide("none/"));
  EXPECT_EQ(node.ChildCount(), 0);
}

TEST(LanguageDelivered, ModulesLoadAndDetectRealTexts) {
  XELSpellCheck sc;
  XELOpt node;
  XELLoadLanguageModuleList(node, W(kModules));
  const std::vector<XELWideString> paths = XELEnabledLanguageModules(node, W(kModules));
  // Every delivered module is enabled by default, and each is one recipe.
  ASSERT_EQ(paths.size(), gen_languages::Recipes().size());
  Recorder rec;
  for (const XELWideString& p : paths) ASSERT_NE(XELLoadLanguageModule(sc, p, rec.Log()), nullptr) << Utf8(p);
  for (const LogLine& l : rec.lines) EXPECT_EQ(l.key, "ErrLang6");
  for (const gen_languages::Recipe& r : gen_languages::Recipes())
    EXPECT_NE(sc.FindDictByName(W(r.info.name)), nullptr) << r.info.name;
  EXPECT_EQ(sc.FindDictByName(W("Russian"))->languageCode, "ru");

  sc.PrepareTasks(nullptr);
  struct Case {
    const char* file;
    std::int32_t codepage;
    const char* language;
  };
  // No sample carries a byte-order mark or a declaration of its code page
  // (see fixtures/languages/README.md for where each comes from).
  const Case cases[] = {
      {"russian.cp1251.txt", 1251, "Russian"},
      {"russian.koi8r.txt", 20866, "Russian"},
      {"german.latin1.txt", 1252, "German"},
      {"french.latin1.txt", 1252, "French"},
      {"spanish.latin1.txt", 1252, "Spanish"},
      {"german.utf8.txt", kXELCodepageUTF8, "German"},
      {"czech.cp1250.txt", 1250, "Czech"},
      {"czech.latin2.txt", 28592, "Czech"},
      {"polish.cp1250.txt", 1250, "Polish"},
      {"polish.latin2.txt", 28592, "Polish"},
      {"greek.cp1253.txt", 1253, "Greek"},
      {"greek.iso8859-7.txt", 28597, "Greek"},
      {"hungarian.cp1250.txt", 1250, "Hungarian"},
      {"hungarian.latin2.txt", 28592, "Hungarian"},
      {"ukrainian.cp1251.txt", 1251, "Ukrainian"},
      {"ukrainian.koi8u.txt", 21866, "Ukrainian"},
      {"ukrainian.iso8859-5.txt", 28595, "Ukrainian"},
      {"italian.cp1252.txt", 1252, "Italian"},
      {"dutch.cp1252.txt", 1252, "Dutch"},
      {"japanese.sjis.txt", 932, "Japanese"},
      {"japanese.eucjp.txt", 20932, "Japanese"},
      {"japanese.utf8.txt", kXELCodepageUTF8, "Japanese"},
      {"chinese-simplified.gbk.txt", 936, "Chinese (Simplified)"},
      {"chinese-simplified.gb18030.txt", 54936, "Chinese (Simplified)"},
      {"chinese-traditional.big5.txt", 950, "Chinese (Traditional)"},
      {"chinese-traditional.utf8.txt", kXELCodepageUTF8, "Chinese (Traditional)"},
      {"slovak.cp1250.txt", 1250, "Slovak"},
      {"slovak.latin2.txt", 28592, "Slovak"},
      {"slovene.cp1250.txt", 1250, "Slovene"},
      {"slovene.latin2.txt", 28592, "Slovene"},
      {"croatian.cp1250.txt", 1250, "Croatian"},
      {"croatian.latin2.txt", 28592, "Croatian"},
      {"romanian.cp1250.txt", 1250, "Romanian"},
      {"romanian.latin2.txt", 28592, "Romanian"},
      {"bulgarian.cp1251.txt", 1251, "Bulgarian"},
      {"bulgarian.iso8859-5.txt", 28595, "Bulgarian"},
      {"serbian.cp1251.txt", 1251, "Serbian"},
      {"serbian.iso8859-5.txt", 28595, "Serbian"},
      {"macedonian.cp1251.txt", 1251, "Macedonian"},
      {"turkish.cp1254.txt", 1254, "Turkish"},
      {"turkish.latin5.txt", 28599, "Turkish"},
      {"lithuanian.cp1257.txt", 1257, "Lithuanian"},
      {"lithuanian.iso8859-13.txt", 28603, "Lithuanian"},
      {"latvian.cp1257.txt", 1257, "Latvian"},
      {"latvian.iso8859-13.txt", 28603, "Latvian"},
      {"estonian.cp1257.txt", 1257, "Estonian"},
      {"estonian.iso8859-13.txt", 28603, "Estonian"},
      {"hebrew.cp1255.txt", 1255, "Hebrew"},
      {"hebrew.iso8859-8.txt", 28598, "Hebrew"},
      {"arabic.cp1256.txt", 1256, "Arabic"},
      {"arabic.iso8859-6.txt", 28596, "Arabic"},
      {"korean.cp949.txt", 949, "Korean"},
      {"korean.euckr.txt", 51949, "Korean"},
      {"korean.utf8.txt", kXELCodepageUTF8, "Korean"},
      {"portuguese.cp1252.txt", 1252, "Portuguese"},
      {"danish.cp1252.txt", 1252, "Danish"},
      {"norwegian.cp1252.txt", 1252, "Norwegian"},
      {"swedish.cp1252.txt", 1252, "Swedish"},
      {"finnish.cp1252.txt", 1252, "Finnish"},
  };
  for (const Case& c : cases) {
    const std::string bytes = ReadFile(kFixtures + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    XELWideString language;
    XELSpellCheckCodepage* cp = XELSpellCheckDetect(sc, data, bytes.size(), 32768, &language);
    ASSERT_NE(cp, nullptr) << c.file;
    // Code pages that agree on every byte of the sample (ISO-8859-7 and 1253
    // on Greek without a capital with tonos, GB18030 and GBK on text inside
    // GBK) cannot be told apart; the reader gets the same text from either.
    if (cp->number != c.codepage) {
      EXPECT_EQ(XELSpellCheckDecode(cp->number, data, bytes.size(), bytes.size()),
                XELSpellCheckDecode(c.codepage, data, bytes.size(), bytes.size()))
          << c.file << " read as " << cp->number;
    }
    EXPECT_EQ(Utf8(language), c.language) << c.file;
  }
  // A preset code page: the language only.
  sc.PrepareTasks(sc.FindCodepage(1251));
  const std::string ru = ReadFile(kFixtures + "russian.cp1251.txt");
  XELWideString language;
  XELSpellCheckDetect(sc, reinterpret_cast<const std::uint8_t*>(ru.data()), ru.size(), 32768, &language);
  EXPECT_EQ(Utf8(language), "Russian");
}

// Detection scores each distinct word once and counts its repeats, and
// reads the one-byte code pages and UTF-8 run by run. The scores of every
// task must be those of decoding the sample whole and scanning it word by
// word: real texts in every code page, noise bytes, blanks and cut
// characters where the budget and the sample's end fall.
TEST(LanguageDelivered, DetectionScoresAreThoseOfScanningTheWholeDecodedText) {
  XELSpellCheck sc;
  XELOpt node;
  XELLoadLanguageModuleList(node, W(kModules));
  for (const XELWideString& p : XELEnabledLanguageModules(node, W(kModules)))
    ASSERT_NE(XELLoadLanguageModule(sc, p, nullptr), nullptr) << Utf8(p);
  sc.PrepareTasks(nullptr);

  struct Snapshot {
    std::vector<double> scores;
    std::vector<std::int32_t> hits;
  };
  auto snapshot = [&] {
    Snapshot s;
    for (XELSpellCheckTask* t = sc.FirstTask(); t; t = t->next) {
      s.hits.push_back(t->wordHits);
      for (XELSpellCheckTaskDict* e = t->first; e; e = e->next) s.scores.push_back(e->score);
    }
    return s;
  };
  // The scan as it reads on a whole decoded sample.
  auto reference = [&](const std::string& bytes, std::int32_t budget) {
    sc.ResetScores();
    const std::size_t limit = budget > 0 ? static_cast<std::size_t>(budget) : 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto space = [](char16_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; };
    auto noise = [](char16_t c) { return c == 0 || (c >= 0x80 && c <= 0x9F); };
    for (XELSpellCheckTask* t = sc.FirstTask(); t; t = t->next) {
      const std::u16string text = XELSpellCheckDecode(t->codepage->number, data, bytes.size(), limit + 256);
      std::size_t i = 0, scored = 0;
      const std::size_t n = text.size();
      while (i < n && scored < limit) {
        if (space(text[i]) || noise(text[i])) {
          ++i;
          continue;
        }
        std::size_t end = i;
        while (end < n && !space(text[end]) && !noise(text[end])) ++end;
        const auto length = static_cast<std::int32_t>(end - i);
        const int noisy = (i > 0 && noise(text[i - 1])) + (end < n && noise(text[end]));
        if (noisy) {
          t->Penalise(length + noisy);
        } else {
          // Mapped, upper-cased, cut to its word units, and looked up in
          // each covering dictionary itself.
          std::u16string w = text.substr(i, static_cast<std::size_t>(length));
          sc.NormalizeUnits(w.data(), length);
          for (char16_t& c : w) c = XELToUpper(c);
          std::size_t a = 0, b = w.size();
          while (a < b && !sc.IsWordChar(w[a])) ++a;
          while (b > a && !sc.IsWordChar(w[b - 1])) --b;
          bool known = false;
          for (XELSpellCheckTaskDict* e = t->first; b > a && e && !e->excluded; e = e->next) {
            e->score += static_cast<double>(w.size() - (b - a));
            const std::int32_t points = e->dict->Score(w.data() + a, static_cast<std::int32_t>(b - a));
            if (points > 0) e->score += points;
            known |= points > 0;
          }
          t->wordHits += known;
        }
        scored += static_cast<std::size_t>(length);
        i = end;
      }
    }
    return snapshot();
  };

  std::vector<std::pair<std::string, std::string>> samples;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures))
    if (entry.path().extension() == ".txt")
      samples.push_back({entry.path().filename().string(), ReadFile(entry.path().string())});
  ASSERT_GE(samples.size(), 10u);
  std::sort(samples.begin(), samples.end());
  // Noise, blanks and the lead bytes of UTF-8 sprinkled into real text, and
  // a sample ending inside a UTF-8 character.
  std::mt19937 random(87);
  const std::uint8_t sprinkled[] = {0x00, 0x81, 0x9F, 0x20, 0x0A, 0x0D, 0x09, 0xC3, 0xE2, 0xF0, 0xA9, 0x80};
  for (const char* name : {"german.utf8.txt", "russian.cp1251.txt", "japanese.sjis.txt", "chinese-traditional.big5.txt",
                           "korean.cp949.txt"}) {
    std::string mixed = ReadFile(kFixtures + name);
    for (int k = 0; k < 200; ++k)
      mixed.insert(mixed.begin() + static_cast<std::ptrdiff_t>(random() % mixed.size()),
                   static_cast<char>(sprinkled[random() % std::size(sprinkled)]));
    samples.push_back({std::string("sprinkled ") + name, mixed});
  }
  // Long enough for the runs of a text read as UTF-16 or UTF-32 that the
  // compound-splitting dictionaries score together.
  for (const char* name : {"russian.cp1251.txt", "japanese.sjis.txt", "korean.cp949.txt"}) {
    std::string repeated;
    while (repeated.size() < 40000) repeated += ReadFile(kFixtures + name);
    samples.push_back({std::string("repeated ") + name, repeated});
  }
  samples.push_back({"cut character", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x80\x9C\x77ort\xE2\x80"});
  samples.push_back({"blanks only", " \t\r\n  "});

  for (const auto& [name, bytes] : samples) {
    for (std::int32_t budget : {1 << 20, 32768, 1000, 37, 1, 0}) {
      const Snapshot fast = [&] {
        XELSpellCheckDetect(sc, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), budget, nullptr);
        return snapshot();
      }();
      const Snapshot slow = reference(bytes, budget);
      EXPECT_EQ(fast.hits, slow.hits) << name << " budget " << budget;
      ASSERT_EQ(fast.scores.size(), slow.scores.size());
      for (std::size_t k = 0; k < fast.scores.size(); ++k)
        ASSERT_EQ(fast.scores[k], slow.scores[k]) << name << " budget " << budget << " record " << k;
    }
  }
}

// Each module whose packages are installed is rebuilt; the others are left
// out, so that a machine with some of the word lists still checks those.
TEST(LanguageDelivered, ModulesRebuildFromTheWordListsToTheSameStreams) {
#if defined(__SANITIZE_ADDRESS__)
  // A check of the delivered data, not of memory use: the release run makes
  // it, while the instrumented rebuild of every module takes a quarter hour.
  GTEST_SKIP() << "the modules' rebuild is checked by the release build";
#endif
  XELSpellCheck sc;
  TempFolder dir;
  std::vector<std::string> missing;
  for (const gen_languages::Recipe& r : gen_languages::Recipes()) {
    if (!gen_languages::SourcesInstalled(r)) {
      missing.push_back(r.file);
      continue;
    }
    std::vector<std::u16string> words;
    std::string error;
    ASSERT_TRUE(gen_languages::SelectWords(r, sc, words, &error)) << error;
    std::vector<std::uint8_t> dict = XELSpellCheckCompileWords(words, false);
    XELWriteLanguageModule(dir.Wide(r.file), r.info, dict);
    std::vector<std::uint8_t> infoNew, dictNew, infoOld, dictOld;
    ASSERT_EQ(XELReadLanguageModule(dir.Wide(r.file), &infoNew, &dictNew), kLangReadOk);
    ASSERT_EQ(XELReadLanguageModule(W(kModules + r.file), &infoOld, &dictOld), kLangReadOk) << r.file;
    EXPECT_EQ(infoNew, infoOld) << r.file;
    EXPECT_EQ(dictNew, dictOld) << r.file;
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += " " + m;
    GTEST_SKIP() << "the word lists or manual pages of" << list << " are not installed";
  }
}

TEST(LanguageModuleList, DialogButtonsAndTheRunLoopFollowTheList) {
  TempFolder src, dir;
  const XELWideString folder = dir.Wide("Languages/");
  const std::vector<std::uint8_t> dict = XELSpellCheckCompileWords({u"A"}, false);
  XELWriteLanguageModule(src.Wide("a.lng"), Info("Alpha"), dict);
  XELWriteLanguageModule(src.Wide("b.lng"), Info("Beta"), dict);
  XELOpt node;
  auto listed = [&] {
    std::string s;
    for (XELOpt* c = node.FirstChild(); c; c = node.NextChild(c))
      s += Utf8(c->GetText(kLangListFileName, XELWideString())) + (c->GetBool(kLangListEnabled, false) ? "+ " : "- ");
    return s;
  };
  EXPECT_TRUE(XELAddLanguageModuleFiles({src.Wide("a.lng"), src.Wide("b.lng")}, folder, node));
  EXPECT_EQ(listed(), "a.lng+ b.lng+ ");
  // Picking the folder's own file keeps it whole; a missing file fails and leaves nothing behind.
  const auto size = fs::file_size(dir.Path("Languages/a.lng"));
  EXPECT_TRUE(XELAddLanguageModuleFiles({dir.Wide("Languages/a.lng")}, folder, node));
  EXPECT_EQ(fs::file_size(dir.Path("Languages/a.lng")), size);
  EXPECT_FALSE(XELAddLanguageModuleFiles({src.Wide("gone.lng")}, folder, node));
  EXPECT_FALSE(fs::exists(dir.Path("Languages/gone.lng.new")));

  XELSpellCheck sc;
  Recorder rec;
  XELSyncLanguageModules(sc, node, folder, rec.Log());
  EXPECT_NE(sc.FindDictByName(W("Alpha")), nullptr);
  EXPECT_NE(sc.FindDictByName(W("Beta")), nullptr);
  node.Find(1)->SetBool(kLangListEnabled, false);
  XELSyncLanguageModules(sc, node, folder, rec.Log());
  EXPECT_NE(sc.FindDictByName(W("Alpha")), nullptr);
  EXPECT_EQ(sc.FindDictByName(W("Beta")), nullptr);

  EXPECT_FALSE(XELRemoveLanguageModuleFile(W("../a.lng"), folder, node));
  // A name from an edited configuration: "\\" and ".." never name a file to delete.
  std::ofstream(dir.Path("Languages/x\\..y.lng")) << "kept";
  EXPECT_FALSE(XELRemoveLanguageModuleFile(W("x\\..y.lng"), folder, node));
  EXPECT_TRUE(fs::exists(dir.Path("Languages/x\\..y.lng")));
  fs::remove(dir.Path("Languages/x\\..y.lng"));
  EXPECT_TRUE(XELRemoveLanguageModuleFile(W("a.lng"), folder, node));
  EXPECT_FALSE(fs::exists(dir.Path("Languages/a.lng")));
  EXPECT_EQ(listed(), "b.lng+ ");  // the only enabled module gone: all enabled
  XELSyncLanguageModules(sc, node, folder, rec.Log());
  EXPECT_EQ(sc.FindDictByName(W("Alpha")), nullptr);
  EXPECT_NE(sc.FindDictByName(W("Beta")), nullptr);
}

// A folder's modules are read side by side; the detector and the log must
// still get them in the list's order, exactly as one reader gives them:
// a duplicate name loses to the earlier file, and bad files keep their lines.
TEST(LanguageModuleList, ManyReadersLoadAFolderAsOneReaderDoes) {
  TempFolder dir;
  const std::vector<std::uint8_t> dict = XELSpellCheckCompileWords({u"A", u"WORD"}, false);
  for (int i = 0; i < 9; ++i) {
    const std::string name = "Lang" + std::to_string(i);
    XELWriteLanguageModule(dir.Wide("m" + std::to_string(i) + ".lng"), Info(name.c_str()), dict);
  }
  XELWriteLanguageModule(dir.Wide("m3b.lng"), Info("lang3"), dict);  // the name of m3.lng, ignoring case
  XELWriteLanguageModule(dir.Wide("m5old.lng"), Info("Old", 0), dict);
  WriteFile(dir.Path("m2junk.lng"), "XEL Language 1.0" + std::string(3000, '\x5A'));
  WriteFile(dir.Path("m7short.lng"), "XEL Lang");
  {
    std::string bytes = ReadFile(dir.Path("m1.lng"));
    WriteFile(dir.Path("m6torn.lng"), bytes.substr(0, bytes.size() / 2));
  }
  XELOpt node;
  XELLoadLanguageModuleList(node, dir.Wide());

  struct Loaded {
    std::vector<std::string> log, names;
  };
  // `readers` 0 syncs as an import run does; otherwise the list is loaded
  // on at most that many readers, as the start's warm-up does.
  const auto load = [&](std::uint32_t workers, std::size_t readers = 0) {
    XELContainer::SetDefaultWorkers(workers);
    XELSpellCheck sc;
    Recorder rec;
    if (readers == 0) {
      XELSyncLanguageModules(sc, node, dir.Wide(), rec.Log());
    } else {
      const XELLanguageLog log = rec.Log();
      XELLoadLanguageModules(
          sc, XELEnabledLanguageModules(node, dir.Wide()), [&log](const XELWideString&) { return log; }, readers);
    }
    // A second run loads nothing again (the bad files are tried again).
    Recorder again;
    XELSyncLanguageModules(sc, node, dir.Wide(), again.Log());
    for (const LogLine& l : again.lines) EXPECT_TRUE(l.error) << l.key << " " << l.rest;
    XELContainer::SetDefaultWorkers(0);
    Loaded out;
    for (const LogLine& l : rec.lines) out.log.push_back(l.key + (l.error ? " ! " : " ") + l.rest);
    for (XELSpellCheckDict* d = sc.FirstDict(); d; d = d->next) out.names.push_back(Utf8(d->name));
    return out;
  };
  const Loaded one = load(1);
  // A reader for every file: the calling thread waits for the next result
  // in order while later ones are done.
  for (const std::uint32_t workers : {4u, 16u}) {
    const Loaded many = load(workers);
    EXPECT_EQ(many.log, one.log) << workers;
    EXPECT_EQ(many.names, one.names) << workers;
  }
  for (const std::size_t readers : {std::size_t{1}, std::size_t{2}}) {
    const Loaded capped = load(16, readers);
    EXPECT_EQ(capped.log, one.log) << readers;
    EXPECT_EQ(capped.names, one.names) << readers;
  }
  std::vector<std::string> keys;
  for (const std::string& line : one.log) keys.push_back(line.substr(0, 8));
  // m0 m1 m2 m2junk m3 m3b m4 m5 m5old (loaded, then the format warning) m6 m6torn m7 m7short m8
  const std::vector<std::string> expected = {"ErrLang6", "ErrLang6", "ErrLang6", "ErrLang4", "ErrLang6",
                                             "ErrLang5", "ErrLang6", "ErrLang6", "ErrLang6", "ErrLang7",
                                             "ErrLang6", "ErrLang4", "ErrLang6", "ErrLang2", "ErrLang6"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(one.names.size(), 10u);  // nine names and "Old"
}

TEST(LanguageModule, KeyTableIsItsOwnAndAKeyFileMayReplaceIt) {
  std::vector<std::uint8_t> a(XELCrypt::kTableBytes), b(XELCrypt::kTableBytes);
  XELKeys::MakeLanguageKeyTable(a.data());
  XELKeys::MakeLanguageKeyTable(b.data());
  EXPECT_EQ(a, b);
  EXPECT_NE(std::memcmp(a.data(), XELKeys::BookKeyTable(), a.size()), 0);
  std::string error;
  EXPECT_TRUE(XELKeys::CheckKeyText("language-key-text = other text\nlanguage-table = 3FFE8000000000000000\n", &error))
      << error;
  EXPECT_FALSE(XELKeys::CheckKeyText("language-key-text =\n", &error));
}
