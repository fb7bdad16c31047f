// Encoding and language detection on real texts made by iconv: byte-order
// marks, META charsets, the program's own tagged header, dictionary scores,
// and that every trial leaves the engine as it found it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "markup_test_util.h"

namespace {

using markup_test::AddDict;
using markup_test::Tokens;
using markup_test::W;

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(XEL_TEST_DATA) + "/fixtures/markup/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Upper-cased words, one blank between them.
std::vector<std::u16string> Words(std::u16string_view list) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (char16_t unit : std::u16string(list) + u" ") {
    if (unit == u' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(unit);
    }
  }
  return words;
}

// Two small dictionaries stand in for the language modules: frequent words
// of each language, none taken from the fixtures' own word lists.
void LoadDictionaries(XELSpellCheck& detector) {
  XELSpellCheckDict* russian = AddDict(detector,
                                       Words(u"И В НЕ НА Я ЧТО ОН С КАК А ТО ВСЕ ОНА ТАК ЕГО НО ДА ТЫ К У ЖЕ ВЫ ЗА БЫ "
                                             u"ПО ТОЛЬКО ЕЕ МНЕ БЫЛО ВОТ ОТ МЕНЯ ЕЩЕ НЕТ О ИЗ ЕМУ ТЕПЕРЬ КОГДА ДАЖЕ "
                                             u"ВДРУГ ЛИ ЕСЛИ УЖЕ ИЛИ БЫТЬ БЫЛ НЕГО ДО ВАС ОПЯТЬ ВЕДЬ ТАМ ПОТОМ СЕБЯ "
                                             u"НИЧЕГО ЕЙ МОЖЕТ ОНИ ТУТ ГДЕ ЕСТЬ НАДО НЕЙ ДЛЯ МЫ ТЕБЯ ИХ ЧЕМ БЫЛА САМ "
                                             u"БЕЗ РАЗ ТОЖЕ СЕБЕ ПОД БУДЕТ ТОГДА КТО ЭТОТ ЭТО ЛУЧШЕ НИКОГДА БОЛЬШЕ"),
                                       "Russian", {1251, 20866, 866});
  russian->languageCode = "ru";
  XELSpellCheckDict* english =
      AddDict(detector,
              Words(u"THE OF AND TO A IN IS IT YOU THAT HE WAS FOR ON ARE WITH AS I HIS THEY BE AT ONE HAVE THIS "
                    u"FROM OR HAD BY NOT BUT WHAT SOME WE CAN OUT OTHER WERE ALL THERE WHEN UP YOUR HOW SAID AN "
                    u"EACH SHE WHICH DO THEIR IF WILL ABOUT MANY THEN THEM WOULD LIKE SO THESE HER NOW WHO "
                    u"CAFÉ NAÏVE MOST DAY NAME"),
              "English", {1252});
  english->languageCode = "en";
  XELSpellCheckDict* german =
      AddDict(detector,
              Words(u"DER DIE UND IN DEN VON ZU DAS MIT SICH DES AUF FÜR IST IM DEM NICHT EIN EINE ALS AUCH ES AN "
                    u"AUS ER HAT DASS SIE NACH WIRD BEI EINER UM AM SIND NOCH WIE EINEM ÜBER EINEN SO ZUM WAR "
                    u"HABEN NUR ODER ABER VOR ZUR BIS MEHR DURCH MAN SEHR WENN ICH SCHON WIR DU WAS HIER "
                    u"STRASSE STRAßE HÄNDE MÜDE KÜCHE"),
              "German", {1252});
  german->languageCode = "de";
}

struct Detected {
  std::int32_t codePage = 0;
  std::string language;
};

Detected Detect(const std::string& bytes, bool markup, std::int32_t budget = 32768) {
  XELImport engine;
  LoadDictionaries(engine.detector);
  engine.AppendBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  engine.CountParts();
  engine.detector.PrepareTasks(nullptr);
  engine.detector.ResetScores();
  XELWideString language;
  const XELSpellCheckCodepage* entry = engine.DetectEncoding(budget, markup, language);
  // Detection consumed nothing.
  EXPECT_EQ(engine.firstItem, nullptr);
  EXPECT_EQ(engine.readItem, nullptr);
  EXPECT_EQ(engine.partStart, nullptr);
  return {entry != nullptr ? entry->number : 0, XELDumpText(language)};
}

TEST(Detection, RealTextsByDictionaryScores) {
  EXPECT_EQ(Detect(Fixture("russian.cp1251.txt"), false).codePage, 1251);
  EXPECT_EQ(Detect(Fixture("russian.koi8r.txt"), false).codePage, 20866);
  EXPECT_EQ(Detect(Fixture("russian.utf8.txt"), false).codePage, -3);
  EXPECT_EQ(Detect(Fixture("russian.cp1251.txt"), false).language, "Russian");
  EXPECT_EQ(Detect(Fixture("english.cp1252.txt"), false).codePage, 1252);
  EXPECT_EQ(Detect(Fixture("english.cp1252.txt"), false).language, "English");
  EXPECT_EQ(Detect(Fixture("german.cp1252.txt"), false).codePage, 1252);
  EXPECT_EQ(Detect(Fixture("german.cp1252.txt"), false).language, "German");
}

// The base64 text of `count` pseudo-random bytes: what a picture inline as
// a data URI looks like to the detector.
std::string Base64Noise(std::size_t count) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count * 4 / 3; ++i) {
    state = state * 1103515245u + 12345u;
    out.push_back(kAlphabet[(state >> 16) & 63]);
  }
  return out;
}

std::string EnglishSentences(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes)
    out += "They said that the day was long, and all of them were there with their name for it. ";
  return out;
}

std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string out;
  for (char c : ascii) {
    if (bigEndian) out.push_back('\0');
    out.push_back(c);
    if (!bigEndian) out.push_back('\0');
  }
  return out;
}

// Without a byte-order mark a UTF-16 or UTF-32 reading needs evidence of its
// own (NUL bytes, or words a dictionary knows) and loses a tie to the byte
// readings: 8-bit text whose words no dictionary knows is no CJK text.
TEST(Detection, WideFormsNeedEvidence) {
  struct Case {
    const char* name;
    std::string bytes;
    bool markup;
    std::int32_t codePage;
    const char* language;  // null: no dictionary knows the words
  };
  const std::string png = Base64Noise(6200);
  const std::string jpeg = Base64Noise(8600);
  std::string divs;
  for (int i = 0; i < 200000; ++i) divs += "<div>";
  const Case cases[] = {
      {"PageWithInlinePng",
       "<html><body><p>" + EnglishSentences(4000) + "<img src=\"data:image/png;base64," + png + "\"></p><p>" +
           EnglishSentences(4000) + "</p></body></html>",
       true, -3, "English"},
      {"PageWithInlineJpeg",
       "<html><body><img alt=\"x\" src=\"data:image/jpeg;base64," + jpeg + "\"><p>" + EnglishSentences(3600) +
           "</p></body></html>",
       true, -3, "English"},
      {"NamesNoDictionaryKnows", "Kowalski Nowak Wisniewski Wojcik Kowalczyk", false, -3, nullptr},
      {"ManyDivsOneWord", "<html><body>" + divs + "word</body></html>", true, -3, nullptr},
      {"Utf16LeWithoutMark", Utf16(EnglishSentences(3000), false), false, -1, "English"},
      {"Utf16BeWithoutMark", Utf16(EnglishSentences(3000), true), false, -2, "English"},
  };
  for (const Case& c : cases) {
    const Detected detected = Detect(c.bytes, c.markup);
    EXPECT_EQ(detected.codePage, c.codePage) << c.name;
    if (c.language != nullptr) {
      EXPECT_EQ(detected.language, c.language) << c.name;
    }
  }
}

TEST(Detection, ByteOrderMarkMatrix) {
  const std::pair<const char*, std::int32_t> files[] = {{"russian.utf16.txt", -1},
                                                        {"russian.utf16be.txt", -2},
                                                        {"russian.utf8bom.txt", -3},
                                                        {"russian.utf32.txt", -4},
                                                        {"russian.utf32be.txt", -5}};
  for (const auto& [name, codePage] : files) {
    for (bool markup : {false, true}) {
      const Detected detected = Detect(Fixture(name), markup);
      EXPECT_EQ(detected.codePage, codePage) << name;
      EXPECT_EQ(detected.language, "Russian") << name;
    }
  }
}

TEST(Detection, TrialsRewind) {
  // The second part is detected while the first one's tokens stand.
  XELImport engine;
  LoadDictionaries(engine.detector);
  const std::string first = Fixture("english.cp1252.txt");
  const std::string second = Fixture("russian.koi8r.txt");
  engine.AppendBytes(first.data(), static_cast<std::int32_t>(first.size()));
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.AppendBytes(second.data(), static_cast<std::int32_t>(second.size()));
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.detector.PrepareTasks(nullptr);
  ASSERT_EQ(engine.TokenizeStream(engine.detector.FindCodepage(1252), 0), XELImport::kTokenizePart);
  engine.partStart = engine.lastItem;
  XELImportBin* const readItem = engine.readItem;
  const std::string before = Tokens(engine);
  XELWideString language;
  for (bool markup : {false, true}) {
    engine.detector.ResetScores();
    const XELSpellCheckCodepage* entry = engine.DetectEncoding(32768, markup, language);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->number, 20866);
    EXPECT_EQ(language.View(), u"Russian");
    EXPECT_EQ(Tokens(engine), before);
    EXPECT_EQ(engine.partStart, engine.lastItem);
    EXPECT_EQ(engine.readItem, readItem);
    EXPECT_EQ(engine.readOffset, 0);
    EXPECT_EQ(engine.runLength, 0);
  }
}

TEST(Detection, ByteOrderMarks) {
  const Detected utf16 = Detect(Fixture("russian.utf16.txt"), false);
  EXPECT_EQ(utf16.codePage, -1);
  EXPECT_EQ(utf16.language, "Russian");
  EXPECT_EQ(Detect(std::string("\xFF\xFE\x41\x00", 4), false).codePage, -1);
  EXPECT_EQ(Detect(std::string("\xFF\xFE\x00\x00\x41\x00\x00\x00", 8), false).codePage, -4);
  EXPECT_EQ(Detect(std::string("\x00\x00\xFE\xFF\x00\x00\x00\x41", 8), false).codePage, -5);
  EXPECT_EQ(Detect(std::string("\xFE\xFF\x00\x41", 4), false).codePage, -2);
  EXPECT_EQ(Detect("\xEF\xBB\xBF" + Fixture("russian.utf8.txt"), true).codePage, -3);
}

TEST(Detection, MetaCharset) {
  EXPECT_EQ(Detect(Fixture("russian.html4.cp1251.html"), true).codePage, 1251);
  EXPECT_EQ(Detect(Fixture("russian.html4.cp1251.html"), true).language, "Russian");
  // The HTML5 form <meta charset="utf-8">.
  EXPECT_EQ(Detect(Fixture("russian.html5.utf8.html"), true).codePage, -3);
  // Pandoc's pages: a style sheet of some 3 KB in the HEAD before the charset.
  for (const auto& [name, codePage] :
       {std::pair{"russian.pandoc-html4.cp1251.html", 1251}, std::pair{"russian.pandoc-html4.koi8r.html", 20866},
        std::pair{"russian.pandoc-html5.utf8.html", -3}}) {
    const Detected detected = Detect(Fixture(name), true);
    EXPECT_EQ(detected.codePage, codePage) << name;
    EXPECT_EQ(detected.language, "Russian") << name;
  }
  struct Case {
    std::string head;
    std::int32_t codePage;
  };
  const std::string body = "<body><p>" + Fixture("german.cp1252.txt") + "</p></body>";
  const Case cases[] = {
      {"<head><meta http-equiv=content-type content=\"text/html;charset=KOI8-R\"></head>", 20866},
      {"<HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-16BE\"></HEAD>", -2},
      {"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=unicode\"></head>", -1},
      {"<head><!-- <meta charset=koi8-r> --><meta charset='windows-1251'></head>", 1251},
      // A HEAD that closes without a charset: dictionary scores decide.
      {"<head><title>t</title></head>", 1252},
      // A charset nobody knows counts as none.
      {"<head><meta charset=no-such-charset></head>", 1252},
      // A HEAD that never closes: the charset found in it is not taken.
      {"<head><meta charset=koi8-r>", 1252},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.head + body, true).codePage, c.codePage) << c.head;
}

TEST(Detection, MetaLanguage) {
  const std::string head =
      "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
      "<meta http-equiv=\"Content-Language\" content=\"%s\"></head><p>";
  for (const auto& [code, name] : {std::pair{"de", "German"}, std::pair{"ru", "Russian"}, std::pair{"fr", "French"}}) {
    std::string text = head;
    text.replace(text.find("%s"), 2, code);
    const Detected detected = Detect(text + Fixture("english.cp1252.txt"), true);
    EXPECT_EQ(detected.codePage, 1252);
    EXPECT_EQ(detected.language, name) << code;
  }
}

TEST(Detection, HeadBudgetHoldsInsideTheHead) {
  XELImport engine;
  std::string text = "<html><head><title>";
  for (int i = 0; i < 20000; ++i) text += "word ";
  engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(engine.ScanMetaCharset(engine.detector.FindCodepage(1250), 1000), XELImport::kMetaNoHead);
  std::int32_t tokens = 0;
  for (XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) ++tokens;
  EXPECT_LT(tokens, 2000);  // a sample, not the whole part
}

TEST(Detection, TaggedHeaderDecides) {
  const std::string header =
      "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nAUTHOR: A\r\nTITLE: T\r\nCODEPAGE: 1251\r\n"
      "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n\r\n";
  // The text below would score as German in 1252; the header settles 1251.
  const Detected detected = Detect(header + Fixture("german.cp1252.txt"), false);
  EXPECT_EQ(detected.codePage, 1251);
  const std::string withLanguage =
      "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nCODEPAGE: -3\r\nLANGUAGE: Russian\r\n"
      "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n\r\n";
  const Detected both = Detect(withLanguage + Fixture("english.cp1252.txt"), false);
  EXPECT_EQ(both.codePage, -3);
  EXPECT_EQ(both.language, "Russian");
}

// Everything detection leaves behind: the answer, the header fields and
// every task's scores, markup counts and word hits.
std::string DetectAll(const std::string& bytes, bool markup, std::uint32_t workers, bool twoParts = false) {
  XELImport engine;
  engine.detectionWorkers = workers;
  engine.detectionLeastBytes = 0;  // small samples side by side too
  LoadDictionaries(engine.detector);
  if (twoParts) {
    // A first part whose tokens stand while the second is detected.
    engine.AppendBytes("Erster Teil.\r\n", 15);
    engine.AppendControlItem(kXELItemEndOfPart, 0);
  }
  engine.AppendBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  engine.CountParts();
  engine.detector.PrepareTasks(nullptr);
  if (twoParts) {
    engine.TokenizeStream(engine.detector.FindCodepage(1252), 0);
    engine.partStart = engine.lastItem;
  }
  engine.detector.ResetScores();
  XELWideString language;
  const XELSpellCheckCodepage* entry = engine.DetectEncoding(32768, markup, language);
  std::ostringstream out;
  out << (entry != nullptr ? entry->number : 0) << " " << XELDumpText(language) << " flag " << int{engine.languageFlag}
      << " header " << (engine.headerCodepage != nullptr ? engine.headerCodepage->number : 0) << "/"
      << XELDumpText(engine.headerLanguage) << "\n";
  for (const XELSpellCheckTask* task = engine.detector.FirstTask(); task != nullptr; task = task->next) {
    out << task->codepage->number << ": " << task->wordHits << " " << task->nulBytes;
    for (const XELSpellCheckTaskDict* e = task->first; e != nullptr; e = e->next)
      out << " " << e->score << "/" << e->markupCount;
    out << "\n";
  }
  out << Tokens(engine);
  return out.str();
}

// The trials run on several threads give what they give one after another:
// the same answer, header fields and scores of every task, also where a
// tagged header stops the trials part way down the list (the tasks after
// it keep no scores).
TEST(Detection, SideBySideSameAsOneAfterAnother) {
  const std::string header =
      "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nCODEPAGE: 20866\r\n"
      "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n\r\n";
  const std::string languageOnly =
      "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nLANGUAGE: German\r\n"
      "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool markup;
    bool twoParts;
  };
  const Case cases[] = {
      {"Cp1251", Fixture("russian.cp1251.txt"), false, false},
      {"Koi8", Fixture("russian.koi8r.txt"), false, false},
      {"Utf8", Fixture("russian.utf8.txt"), false, false},
      {"Utf16NoMark", Fixture("russian.utf16.txt").substr(2), false, false},
      {"German", Fixture("german.cp1252.txt"), false, false},
      {"Header", header + Fixture("german.cp1252.txt"), false, false},
      {"HeaderLanguageOnly", languageOnly + Fixture("russian.koi8r.txt"), false, false},
      {"HeaderInMarkup", "<p>" + header + "</p>" + Fixture("german.cp1252.txt"), true, false},
      {"Markup", "<html><body><p>" + Fixture("english.cp1252.txt") + "</p> a < b &amp; c</body></html>", true, false},
      {"MetaLanguage",
       "<head><meta http-equiv=\"Content-Language\" content=\"ru\"></head><p>" + Fixture("russian.koi8r.txt"), true,
       false},
      {"SecondPart", Fixture("russian.koi8r.txt"), false, true},
      {"SecondPartMarkup", "<p>" + Fixture("english.cp1252.txt"), true, true},
  };
  for (const Case& c : cases) {
    const std::string alone = DetectAll(c.bytes, c.markup, 1, c.twoParts);
    for (std::uint32_t workers : {2u, 4u, 16u})
      EXPECT_EQ(DetectAll(c.bytes, c.markup, workers, c.twoParts), alone) << c.name << " on " << workers;
  }
}

class SampleScan : public ::testing::Test {
 protected:
  SampleScan() {
    LoadDictionaries(engine.detector);
    // Whole words only, so that each score below is plain to count.
    for (XELSpellCheckDict* dict = engine.detector.FirstDict(); dict != nullptr; dict = dict->next) dict->flags = 0;
    engine.detector.PrepareTasks(engine.detector.FindCodepage(1252));
    task = engine.detector.FirstTask();
  }
  std::int32_t Scan(const std::string& text, bool markup) {
    engine.ClearParse();
    engine.ClearOutput();
    engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
    engine.TokenizeStream(task->codepage, 0);
    engine.detector.ResetScores();
    engine.headerCodepage = nullptr;
    engine.headerLanguage.Clear();
    return engine.ScanSample(task, markup);
  }
  double Score(int record) const {
    const XELSpellCheckTaskDict* entry = task->first;
    for (int i = 0; i < record; ++i) entry = entry->next;
    return entry->score;
  }
  XELImport engine;
  XELSpellCheckTask* task = nullptr;
};

TEST_F(SampleScan, MarkupWordsNoiseAndStripping) {
  // Records: Russian, English, German (in dictionary order).
  EXPECT_EQ(Scan("<p class=x>", true), 0);
  EXPECT_EQ(task->first->markupCount, 10);
  EXPECT_EQ(Scan("<p class=x>", false), 10);  // without the markup flag: words
  EXPECT_EQ(Scan("(the),", false), 6);
  EXPECT_EQ(Score(1), 3 + 9);  // 3 units stripped, THE known
  EXPECT_EQ(Score(2), 3);
  EXPECT_EQ(Scan(std::string("the\0", 4), false), 3);
  EXPECT_EQ(Score(0), -4);  // the word next to a special character: noise
  EXPECT_EQ(Score(1), -4);
  // A "<" that no ">" follows within 64 K units is text that argues
  // against the reading; a long tag that closes (a picture as a data URI)
  // is markup.
  std::string stray = "<";
  stray += std::string(70000, 'a');
  const std::int32_t strayUnits = Scan(stray, true);
  EXPECT_GT(strayUnits, 65536);
  EXPECT_LT(Score(2), -65536);
  EXPECT_EQ(Scan("<img src=" + std::string(9000, 'a') + ">", true), 0);
  EXPECT_EQ(task->first->markupCount, 4 + 9005);
  EXPECT_EQ(Score(2), 0);
}

TEST_F(SampleScan, HeaderLines) {
  const std::string start = "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_";
  const std::string finish = "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_";
  Scan("intro" + start + "\r\nCODEPAGE: 1251\r\n" + finish + "\r\nthe the", false);
  ASSERT_NE(engine.headerCodepage, nullptr);
  EXPECT_EQ(engine.headerCodepage->number, 1251);
  EXPECT_EQ(Score(1), 0);                              // the scan ended at the header
  EXPECT_EQ(engine.firstItem->text.View(), u"intro");  // split off, not scored

  Scan(start + "\r\nLANGUAGE:  Russian \r\n" + finish + "\r\nthe", false);
  EXPECT_EQ(engine.headerCodepage, nullptr);
  EXPECT_EQ(engine.headerLanguage.View(), u"Russian");
  EXPECT_EQ(Score(1), 9);  // the text after the header is scored

  Scan(start + "\r\nCODEPAGE: x1251\r\n" + finish, false);
  EXPECT_EQ(engine.headerCodepage, nullptr);

  EXPECT_EQ(Scan(start + "\r\nAUTHOR: A\r\nthe end\r\n" + finish, false), 3 + 3 + 50);
  // The third line ended the header and was scored, the finish marker too
  // (as a word: its 8 separators at the ends stripped).
  EXPECT_EQ(Score(1), 9 + 8);
}

}  // namespace
