// Encoding and language detection with every delivered language module,
// against results recorded from the one-trial-at-a-time detector: the code
// page and language chosen, the engine fields detection sets, and a digest
// of every task's scores, markup counts and word hits (what BestCodepage,
// BestDictName and later passes read). Whatever the trials are run on, and
// in whatever order, these must not move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "XEL_Import.h"
#include "XEL_Language.h"
#include "XEL_Options.h"
#include "win_text.h"

namespace {

// Binary mode keeps CR LF pairs and zero bytes as they lie on disk. A file that can't be opened
// marks the test failed but doesn't stop it: the caller gets an empty string and goes on.
std::string ReadFixture(const std::string& path) {
  std::ifstream in(std::string(XEL_SOURCE_DIR) + "/tests/fixtures/" + path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Utf8(const XELWideString& text) {
  return win::Utf16ToUtf8(text.View());
}

// The engine with every delivered module, loaded once: a module list takes
// a while to read.
XELImport& Engine() {
  // The lambda runs on the first call, and the engine is never deleted, so it lives until the
  // process ends. Every case and every worker count therefore works on the same object, which is
  // why DetectParts clears it before and after use.
  static XELImport* engine = [] {
    auto* e = new XELImport;
    const XELWideString folder(win::Utf8ToUtf16(std::string(XEL_SOURCE_DIR) + "/data/languages/"));
    // The list call comes first because the enabled modules are then asked of this same node, with
    // the same folder. The node is needed just for this walk; the modules themselves go into the
    // detector.
    XELOpt node;
    XELLoadLanguageModuleList(node, folder);
    for (const XELWideString& path : XELEnabledLanguageModules(node, folder))
      XELLoadLanguageModule(e->detector, path, nullptr);
    return e;
  }();
  return *engine;
}

// A running 64-bit FNV-1a hash. It depends on the order of the values as well as on the values, so
// two runs agree only if they feed the same numbers in the same sequence.
struct Digest {
  std::uint64_t hash = 14695981039346656037ull;
  void Add(std::uint64_t value) {
    // Shifting takes the lowest byte first whatever the byte order of the machine: 0x0102 goes in
    // as 02, 01 and six zero bytes. The zero bytes still multiply the hash, so changing the width
    // of a value would invalidate the recorded digests.
    for (int b = 0; b < 8; ++b) hash = (hash ^ ((value >> (8 * b)) & 0xFF)) * 1099511628211ull;
  }
  void Add(const std::string& text) {
    Add(text.size());
    for (char c : text) Add(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
  }
};

// What detection leaves behind, as text and a digest of the scores.
struct Outcome {
  // Readable fields are kept apart from the digest, so a mismatch in the summary shows which
  // choice moved, while a mismatch in the scores alone means the choices held and the numbers
  // beneath them changed.
  std::string summary;
  std::uint64_t scores = 0;
};

// Reads the detector as it stands, so it has to run after DetectEncoding and before the next
// ResetScores. The entry and language are what DetectEncoding answered; a null entry is written as
// 0.
Outcome Describe(XELImport& engine, const XELSpellCheckCodepage* entry, const XELWideString& language) {
  XELSpellCheck& detector = engine.detector;
  // Asked separately because it can differ from the entry chosen. In the OwnHeader case the header
  // settles on 20866 and German, while the scores by themselves give -3 and Arabic; the summary
  // holds both.
  const XELSpellCheckCodepage* best = detector.BestCodepage();
  Outcome out;
  // The text is compared character by character, so the labels and spaces count. Empty fields
  // leave their spaces behind: with no header, language or charset it reads "1252 English flag 0
  // header 0/ lang  charset  best 1252/English".
  out.summary = std::to_string(entry != nullptr ? entry->number : 0) + " " + Utf8(language) + " flag " +
                std::to_string(engine.languageFlag) + " header " +
                std::to_string(engine.headerCodepage != nullptr ? engine.headerCodepage->number : 0) + "/" +
                Utf8(engine.headerLanguage) + " lang " + Utf8(engine.language) + " charset " +
                Utf8(engine.declaredCharset) + " best " + std::to_string(best != nullptr ? best->number : 0) + "/" +
                Utf8(detector.BestDictName(best));
  Digest digest;
  // Tasks and their dictionary entries are hashed in the order of their linked lists. The trials
  // may finish in any order, but the lists must keep theirs, or the digest changes even with equal
  // scores.
  for (const XELSpellCheckTask* task = detector.FirstTask(); task != nullptr; task = task->next) {
    // Code page numbers can be negative. Going through a signed 64-bit value extends the sign the
    // same way everywhere: -3 becomes 0xFFFFFFFFFFFFFFFD.
    digest.Add(static_cast<std::uint64_t>(static_cast<std::int64_t>(task->codepage->number)));
    digest.Add(static_cast<std::uint64_t>(task->wordHits));
    digest.Add(task->nulBytes ? 1u : 0u);
    for (const XELSpellCheckTaskDict* e = task->first; e != nullptr; e = e->next) {
      // Scores are whole numbers however they were summed.
      EXPECT_EQ(e->score, std::floor(e->score));
      // The cast drops any fraction, so 12.5 would hash like 12; the check above catches that. The
      // signed step matters too, since converting a negative floating-point value straight to an
      // unsigned type is undefined.
      digest.Add(static_cast<std::uint64_t>(static_cast<std::int64_t>(e->score)));
      digest.Add(static_cast<std::uint64_t>(e->markupCount));
      digest.Add(e->excluded);
      // The slot ties the numbers to their dictionary, so two dictionaries that swapped scores
      // would not go unnoticed.
      digest.Add(static_cast<std::uint64_t>(e->dict->slot));
    }
  }
  out.scores = digest.hash;
  return out;
}

// Detection of each part in turn as the analysis does it: the part is
// tokenized in the code page found before the next part is detected.
std::vector<Outcome> DetectParts(const std::vector<std::string>& parts, bool markup, std::int32_t budget,
                                 std::uint32_t workers) {
  XELImport& engine = Engine();
  // The engine is shared, so whatever an earlier case left in the stream has to go before this
  // one's bytes are appended.
  engine.Clear();
  // Set on every call, because the same engine serves runs with 1, 3 and 8 workers.
  engine.detectionWorkers = workers;
  engine.detectionLeastBytes = 0;  // small samples side by side too
  for (const std::string& part : parts) {
    engine.AppendBytes(part.data(), static_cast<std::int32_t>(part.size()));
    // With several parts an end marker follows each one, the last included: bytes, end, bytes,
    // end. A single part gets no marker at all.
    if (parts.size() > 1) engine.AppendControlItem(kXELItemEndOfPart, 0);
  }
  // Counting waits until the whole stream is appended. The tasks are then prepared once for all
  // the parts, and the loop just resets their scores.
  engine.CountParts();
  engine.detector.PrepareTasks(nullptr);
  engine.partStart = nullptr;
  std::vector<Outcome> outcomes;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    // Without this the second part would be judged on the first one's scores too. The recorded
    // digests show the separation: the two parts of TwoParts match EnglishCp1252 and RussianKoi8
    // run alone.
    engine.detector.ResetScores();
    engine.partStart = engine.lastItem;
    XELWideString language;
    const XELSpellCheckCodepage* entry = engine.DetectEncoding(budget, markup, language);
    // Taken before tokenizing, so the outcome shows the engine as detection left it. It holds its
    // own text and numbers and outlives the Clear below.
    outcomes.push_back(Describe(engine, entry, language));
    engine.TokenizeStream(entry, 0);
  }
  engine.Clear();
  return outcomes;
}

// Repeats whole sentences until the size is reached, so the result may run over by less than one
// sentence. The sentence must not be empty, or the loop would not end.
std::string Sentences(const std::string& sentence, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += sentence;
  return out;
}

// The sentence is 84 bytes long, so English(20000) gives 239 of them, 20076 bytes. It is plain
// ASCII, which reads the same as UTF-8 and as the single-byte Windows code pages.
std::string English(std::size_t bytes) {
  return Sentences("They said that the day was long, and all of them were there with their name for it. ", bytes);
}

// Puts a zero byte after each character, so "T" becomes 54 00. This is right for ASCII input only.
// No byte order mark is written, leaving detection to work from the bytes.
std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// The closing marker is appended directly, so each line passed in must bring its own CR LF;
// otherwise the last one would run into the marker.
std::string Header(const std::string& lines) {
  return "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\n" + lines +
         "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n";
}

// The rows of Cases fill these fields by position. Each string in parts becomes one part of the
// stream, and markup and budget are handed to DetectEncoding unchanged.
struct Case {
  const char* name;
  std::vector<std::string> parts;
  bool markup;
  std::int32_t budget;
};

// The order matters: row k here is compared with row k of kRecorded, so a new case goes into both
// lists at the same place.
std::vector<Case> Cases() {
  const std::string russian1251 = ReadFixture("markup/russian.cp1251.txt");
  const std::string german1252 = ReadFixture("markup/german.cp1252.txt");
  // Pure ASCII of more than 400000 bytes, far above the budget of its case. The XML declaration
  // names utf-8, yet the recorded charset field is empty, so that field does not reflect the
  // declaration.
  const std::string fictionBook =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook><description><lang>en</lang></description>\n<body>" +
      Sentences("<p>  The licence is a free licence for works of every kind. <emphasis>end</emphasis></p>\n", 400000) +
      "</body></FictionBook>\n";
  // The NoMark rows cut the byte order mark off the fixture, two bytes for UTF-16 and four for
  // UTF-32. On a fixture that came back empty, substr throws std::out_of_range.
  return {
      {"EnglishCp1252", {ReadFixture("markup/english.cp1252.txt")}, false, 32768},
      {"EnglishUtf8", {ReadFixture("markup/english.utf8.txt")}, false, 32768},
      {"RussianCp1251", {russian1251}, false, 32768},
      {"RussianKoi8", {ReadFixture("markup/russian.koi8r.txt")}, false, 32768},
      {"RussianUtf8", {ReadFixture("markup/russian.utf8.txt")}, false, 32768},
      {"RussianUtf16LeNoMark", {ReadFixture("markup/russian.utf16.txt").substr(2)}, false, 32768},
      {"RussianUtf16Mark", {ReadFixture("markup/russian.utf16.txt")}, false, 32768},
      {"RussianUtf32LeNoMark", {ReadFixture("markup/russian.utf32.txt").substr(4)}, false, 32768},
      {"GermanCp1252", {german1252}, false, 32768},
      {"GermanLatin1", {ReadFixture("languages/german.latin1.txt")}, false, 32768},
      {"GermanUtf8", {ReadFixture("languages/german.utf8.txt")}, false, 32768},
      {"GreekCp1253", {ReadFixture("languages/greek.cp1253.txt")}, false, 32768},
      {"GreekIso", {ReadFixture("languages/greek.iso8859-7.txt")}, false, 32768},
      {"ArabicCp1256", {ReadFixture("languages/arabic.cp1256.txt")}, false, 32768},
      {"HebrewIso", {ReadFixture("languages/hebrew.iso8859-8.txt")}, false, 32768},
      {"JapaneseSjis", {ReadFixture("languages/japanese.sjis.txt")}, false, 32768},
      {"EnglishUtf16LeNoMark", {Utf16Le(English(20000))}, false, 32768},
      {"LargerThanBudget", {English(300000)}, false, 32768},
      {"SmallBudget", {russian1251}, false, 700},
      {"OwnHeader", {Header("AUTHOR: Doe\r\nCODEPAGE: 20866\r\nLANGUAGE: German\r\n") + russian1251}, false, 32768},
      {"OwnHeaderLanguageOnly", {Header("LANGUAGE: German\r\n") + russian1251}, false, 32768},
      {"OwnHeaderCodePageOnly", {Header("CODEPAGE: 1251\r\n") + russian1251}, false, 32768},
      {"OwnHeaderInMarkup", {"<p>" + Header("CODEPAGE: 1252\r\n") + german1252 + "</p>"}, true, 32768},
      {"MetaCharset", {ReadFixture("markup/russian.html4.cp1251.html")}, true, 32768},
      {"MetaCharsetKoi8", {ReadFixture("markup/russian.pandoc-html4.koi8r.html")}, true, 32768},
      {"MetaCharsetUtf8", {ReadFixture("markup/russian.html5.utf8.html")}, true, 32768},
      {"MetaCharsetAndLanguage",
       {"<html><head><meta http-equiv=\"Content-Language\" content=\"de\"><meta charset=windows-1252></head><body><p>" +
        german1252 + "</p></body></html>"},
       true,
       32768},
      {"MetaLanguageWithoutCharset",
       {"<html><head><meta http-equiv=\"Content-Language\" content=\"ru\"><title>t</title></head><body><p>" +
        russian1251 + "</p></body></html>"},
       true,
       32768},
      {"MetaRightToLeftLanguage",
       {"<html><head><meta http-equiv=\"Content-Language\" content=\"he\"></head><body><p>" +
        ReadFixture("languages/hebrew.cp1255.txt") + "</p></body></html>"},
       true,
       32768},
      // All below 0x80, so the UTF-8 trial reads what the 1250 one read; a
      // charset nobody knows lets every trial run.
      {"MetaUnknownCharsetAndLanguage",
       {"<html><head><meta charset=no-such-charset><meta http-equiv=\"Content-Language\" content=\"ru\"></head>"
        "<body><p>" +
        English(60000) + "</p></body></html>"},
       true,
       32768},
      {"MetaLanguageHeadNeverCloses",
       {"<head><meta http-equiv=\"Content-Language\" content=\"de\"><p>" + English(60000)},
       true,
       32768},
      {"MetaHeadNeverCloses", {"<head><meta charset=koi8-r><p>" + german1252 + "</p>"}, true, 32768},
      {"MarkupWithoutHead",
       {"<html><body><p>" + russian1251 + "</p><!-- a note --> a < b </body></html>"},
       true,
       32768},
      {"AsciiFictionBook", {fictionBook}, true, 32768},
      {"RussianMarkupUtf16Mark", {ReadFixture("markup/russian.utf16.txt")}, true, 32768},
      {"TwoParts", {ReadFixture("markup/english.cp1252.txt"), ReadFixture("markup/russian.koi8r.txt")}, false, 32768},
      {"TwoPartsMarkup", {"<p>" + german1252 + "</p>", "<p>" + russian1251 + "</p>"}, true, 32768},
  };
}

// Per case, per part: the summary and the digest of the scores, recorded
// from the detector that ran one trial after another.
struct Recorded {
  // Must equal the name of the case at the same index; the test checks this before it compares any
  // result.
  const char* name;
  std::vector<std::pair<const char*, std::uint64_t>> parts;
};
// Some rows share a digest, and a change should keep that in view: SmallBudget scores like
// RussianCp1251 although its budget is 700, GreekIso like GreekCp1253, and RussianMarkupUtf16Mark
// like RussianUtf16Mark.
const std::vector<Recorded> kRecorded = {
    {"EnglishCp1252", {{"1252 English flag 0 header 0/ lang  charset  best 1252/English", 0xd3dfe9a290a6ca0dull}}},
    {"EnglishUtf8", {{"-3 English flag 0 header 0/ lang  charset  best -3/English", 0x51c4d5c0ef131090ull}}},
    {"RussianCp1251", {{"1251 Russian flag 0 header 0/ lang  charset  best 1251/Russian", 0xa88a613726cc5414ull}}},
    {"RussianKoi8", {{"20866 Russian flag 0 header 0/ lang  charset  best 20866/Russian", 0xcd3dc7bc5e6737aeull}}},
    {"RussianUtf8", {{"-3 Russian flag 0 header 0/ lang  charset  best -3/Russian", 0x4105541b3e512a5aull}}},
    {"RussianUtf16LeNoMark", {{"-1 Russian flag 0 header 0/ lang  charset  best -1/Russian", 0x71bd29a70c406962ull}}},
    {"RussianUtf16Mark", {{"-1 Russian flag 0 header 0/ lang  charset  best -1/Russian", 0xa048d2f7900dc1b1ull}}},
    {"RussianUtf32LeNoMark", {{"-4 Russian flag 0 header 0/ lang  charset  best -4/Russian", 0xe6c7bd1dc51282e8ull}}},
    {"GermanCp1252", {{"1252 German flag 0 header 0/ lang  charset  best 1252/German", 0xf16d087580a3d2b1ull}}},
    {"GermanLatin1", {{"1252 German flag 0 header 0/ lang  charset  best 1252/German", 0x1979549a8dbdacc9ull}}},
    {"GermanUtf8", {{"-3 German flag 0 header 0/ lang  charset  best -3/German", 0xd6385ea9b7591896ull}}},
    {"GreekCp1253", {{"1253 Greek flag 0 header 0/ lang  charset  best 1253/Greek", 0xc1e51c9d3426b3f0ull}}},
    {"GreekIso", {{"1253 Greek flag 0 header 0/ lang  charset  best 1253/Greek", 0xc1e51c9d3426b3f0ull}}},
    {"ArabicCp1256", {{"1256 Arabic flag 0 header 0/ lang  charset  best 1256/Arabic", 0x76bea89e53132160ull}}},
    {"HebrewIso", {{"1255 Hebrew flag 0 header 0/ lang  charset  best 1255/Hebrew", 0x7474c769e986f4eaull}}},
    {"JapaneseSjis", {{"932 Japanese flag 0 header 0/ lang  charset  best 932/Japanese", 0x08ae5bd95d663d5cull}}},
    {"EnglishUtf16LeNoMark", {{"-1 English flag 0 header 0/ lang  charset  best -1/English", 0xbab4a7624b726969ull}}},
    {"LargerThanBudget", {{"-3 English flag 0 header 0/ lang  charset  best -3/English", 0x96aafc74d8250055ull}}},
    {"SmallBudget", {{"1251 Russian flag 0 header 0/ lang  charset  best 1251/Russian", 0xa88a613726cc5414ull}}},
    {"OwnHeader", {{"20866 German flag 0 header 20866/German lang  charset  best -3/Arabic", 0x3bb5b6fd36cce3abull}}},
    {"OwnHeaderLanguageOnly",
     {{"1251 Russian flag 0 header 0/German lang  charset  best 1251/Russian", 0xa88a613726cc5414ull}}},
    {"OwnHeaderCodePageOnly",
     {{"1251 Bulgarian flag 0 header 1251/ lang  charset  best -3/Arabic", 0x3bb5b6fd36cce3abull}}},
    {"OwnHeaderInMarkup", {{"1252 Danish flag 0 header 1252/ lang  charset  best -3/Arabic", 0xc75d3f67f97381ebull}}},
    {"MetaCharset",
     {{"1251 Russian flag 0 header 0/ lang  charset windows-1251 best 1251/Russian", 0x3f485cbd0ffe984cull}}},
    {"MetaCharsetKoi8",
     {{"20866 Russian flag 0 header 0/ lang  charset koi8-r best 20866/Russian", 0xfd0bf2ec39ab4002ull}}},
    {"MetaCharsetUtf8", {{"-3 Russian flag 0 header 0/ lang  charset utf-8 best -3/Russian", 0xa957bc9629a276aaull}}},
    {"MetaCharsetAndLanguage",
     {{"1252 German flag 0 header 0/ lang German charset windows-1252 best -3/Arabic", 0x3bb5b6fd36cce3abull}}},
    {"MetaLanguageWithoutCharset",
     {{"1251 Russian flag 0 header 0/ lang Russian charset  best 1251/Russian", 0x66b8ba87ea46b4a6ull}}},
    {"MetaRightToLeftLanguage",
     {{"1255 Hebrew flag 0 header 0/ lang Hebrew charset  best 1255/Hebrew", 0x7e9856ba964f893eull}}},
    {"MetaUnknownCharsetAndLanguage",
     {{"-3 English flag 0 header 0/ lang  charset  best -3/English", 0x3c74f0c757fb5d9aull}}},
    {"MetaLanguageHeadNeverCloses",
     {{"-3 English flag 0 header 0/ lang  charset  best -3/English", 0x9b20329d4f7ba1deull}}},
    {"MetaHeadNeverCloses", {{"1252 German flag 0 header 0/ lang  charset  best 1252/German", 0x7c9bc90d49b9a7c5ull}}},
    {"MarkupWithoutHead", {{"1251 Russian flag 0 header 0/ lang  charset  best 1251/Russian", 0x8845cc6fb3b71b9eull}}},
    {"AsciiFictionBook", {{"-3 English flag 0 header 0/ lang  charset  best -3/English", 0x36f3901a97d0d560ull}}},
    {"RussianMarkupUtf16Mark", {{"-1 Russian flag 0 header 0/ lang  charset  best -1/Russian", 0xa048d2f7900dc1b1ull}}},
    {"TwoParts",
     {{"1252 English flag 0 header 0/ lang  charset  best 1252/English", 0xd3dfe9a290a6ca0dull},
      {"20866 Russian flag 0 header 0/ lang  charset  best 20866/Russian", 0xcd3dc7bc5e6737aeull}}},
    {"TwoPartsMarkup",
     {{"1252 German flag 0 header 0/ lang  charset  best 1252/German", 0xa6620dd2329afcc9ull},
      {"1251 Russian flag 0 header 0/ lang  charset  best 1251/Russian", 0xca5e1526999d4c84ull}}},
};

// The same recorded values serve for all three worker counts, so a result that depends on how the
// trials are spread over threads fails even if the run with one worker passes.
TEST(DetectionRecorded, SameAsRecorded) {
  const std::vector<Case> cases = Cases();
  // XEL_RECORD_DETECTION=1 prints the table instead of comparing with it.
  const bool record = std::getenv("XEL_RECORD_DETECTION") != nullptr;
  // Skipped while recording, since the table may then lag behind the cases. When comparing, it
  // stops the test before kRecorded could be read past its end.
  if (!record) {
    ASSERT_EQ(kRecorded.size(), cases.size());
  }
  // One trial after another, and the trials side by side on a few threads
  // and on as many as a usual machine has.
  for (const std::uint32_t workers : {1u, 3u, 8u}) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[k];
      const std::vector<Outcome> outcomes = DetectParts(c.parts, c.markup, c.budget, workers);
      if (record) {
        // Prints rows in the form of kRecorded, ready to paste. The digest is padded to 16 hex
        // digits, and the comma after the last part is allowed in an initializer list.
        std::printf("    {\"%s\", {", c.name);
        for (const Outcome& o : outcomes)
          std::printf("{\"%s\", 0x%016llxull}, ", o.summary.c_str(), static_cast<unsigned long long>(o.scores));
        std::printf("}},\n");
        continue;
      }
      // Fatal, unlike the comparisons below: once the two lists are out of step, every later row
      // would be held against the wrong case.
      ASSERT_STREQ(kRecorded[k].name, c.name);
      ASSERT_EQ(outcomes.size(), kRecorded[k].parts.size()) << c.name;
      for (std::size_t p = 0; p < outcomes.size(); ++p) {
        // Summary and scores are checked without stopping, so one run reports each part that
        // moved, along with the worker count it moved on.
        EXPECT_EQ(outcomes[p].summary, kRecorded[k].parts[p].first) << c.name << " part " << p << " on " << workers;
        EXPECT_EQ(outcomes[p].scores, kRecorded[k].parts[p].second) << c.name << " part " << p << " on " << workers;
      }
    }
    // Recording ends after the first worker count, 1, so the printed table comes from trials run
    // one after another, and the parallel runs are later measured against it.
    if (record) break;
  }
}

}  // namespace
