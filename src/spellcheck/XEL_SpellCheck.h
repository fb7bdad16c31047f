// The language and code-page detector.
//
// Detection counts how many words of a text each loaded language dictionary
// knows, once per candidate code page, and takes the code page (and then
// the language) with the best score. One detector lives inside the markup
// import engine; the dictionaries come from the language modules
// (XEL_Language.h).
//
// The records are plain doubly linked lists, as the engine walks them:
//   XELSpellCheck          the detector: dictionaries, code pages, tasks
//   XELSpellCheckCodepage  one code page offered for detection
//   XELSpellCheckDict      one language: its compiled word list (trie)
//   XELSpellCheckTask      one code page under test, with one
//   XELSpellCheckTaskDict  score record per dictionary
//
// How the engine scores a sample (one rule, XELSpellCheckTask::ScoreWord):
// every word is mapped (MapLetters), upper-cased, and the units at both ends
// for which IsWordChar is false are cut off and counted (s). A word with
// nothing left scores nothing. Otherwise every record of the task that
// covers the task's code page gets s, plus the dictionary's ScoreWord when
// that is above 0. Records of dictionaries that do not list the code page
// ("excluded") are never scored: PrepareTasks puts them after every
// covering record, so the walk simply stops at the first one.
//
// Trie layout (the "Dict" stream of a module, after its header byte): a
// node is a count c of branch characters (1 byte: b + 1 for b < 128; 2
// bytes: ((b & 63) << 8 | next) + 129 for b = 10xxxxxx; 3 bytes: ((b & 63)
// << 16 | next two) + 16,513 for b = 11xxxxxx), then c UTF-16LE units in
// ascending order, then c little-endian child pointers of the dictionary's
// pointer width (2 to 5 bytes). A pointer's top bit (bit 15, 23, or bit 31
// of its first four bytes) marks a word end; the rest, less the bias
// 0x4000 / 0x400000 / 0x40000000, is the child's offset from the start of
// this node; 0 means no child. Every count and offset is checked against
// the block before it is used: a damaged trie answers "not found".
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "XELWideString.h"

class XELSpellCheck;
class XELSpellCheckTask;

// Code-page numbers of the Unicode forms.
enum : std::int32_t {
  kXELCodepageUTF16LE = -1,
  kXELCodepageUTF16BE = -2,
  kXELCodepageUTF8 = -3,
  kXELCodepageUTF32LE = -4,
  kXELCodepageUTF32BE = -5,
};

class XELSpellCheckCodepage {
 public:
  XELSpellCheckCodepage* next = nullptr;
  XELSpellCheckCodepage* prev = nullptr;
  XELSpellCheck* owner = nullptr;
  // A Windows code page; 0, 1 and 2 the program's ANSI, OEM and Macintosh
  // code pages; -1 to -5 the Unicode forms.
  std::int32_t number = 0;
  std::int32_t maxBytesPerChar = 1;
  std::string display;
  XELSpellCheckTask* task = nullptr;  // the task testing it, or none
};

struct XELSpellCheckDictCodepage {
  std::int32_t number;
  XELSpellCheckCodepage* codepage;  // none when the detector lacks it
};

struct XELSpellCheckDictKeyword {
  XELWideString text;
  std::int32_t number;  // -1 when the line gave none
};

// The code-page numbers of a module's list ("1251, 20866, 866"), in its
// order, each once; anything but a positive 32-bit number is passed over.
std::vector<std::int32_t> XELParseCodepageNumbers(std::string_view text);

class XELSpellCheckDict {
 public:
  static constexpr std::int32_t kFlagCurrentFormat = 1;
  static constexpr std::int32_t kFlagSplitCompounds = 2;

  XELSpellCheck* owner = nullptr;
  XELSpellCheckDict* next = nullptr;
  XELSpellCheckDict* prev = nullptr;
  std::vector<XELSpellCheckDictCodepage> codepages;
  std::vector<XELSpellCheckDictKeyword> keywords;
  std::vector<std::uint8_t> trie;  // without its header byte
  // One bit for each unit the root node branches on: most words of a text
  // start with a unit that most dictionaries (other scripts) never do, and
  // the bit turns them away before any search of the root.
  std::vector<std::uint64_t> rootUnits;
  // Likewise the root's units that have a child, and a filter of the first
  // two units of the words (a pair that misses it starts no word).
  std::vector<std::uint64_t> rootParents;
  std::vector<std::uint64_t> firstPairs;
  std::int32_t pointerWidth = 2;
  std::int32_t score = 0;
  std::int32_t hits = 0;
  std::uint8_t rightToLeft = 0;  // the engine's languageFlag
  XELWideString name;            // the language's display name ("Russian")
  std::int32_t moduleId = -1;
  std::int32_t flags = -1;   // all bits until a module sets it
  std::string languageCode;  // matched against a document's declared language
  XELWideString description;
  XELWideString moduleFile;
  std::int32_t slot = 0;  // its place in the detector's list, set by PrepareTasks

  // The dictionary's lookup table: 65,536 bytes, all 255. Nothing reads it
  // yet, so it is made when first asked for: made with each dictionary, the
  // 34 delivered modules kept 2.2 MB of it resident in every import.
  const std::uint8_t* Lookup() const;

  // Replaces the code pages by every decimal number of the text (any other
  // character separates); 0 and below, numbers beyond 32 bits and repeats
  // are skipped.
  void SetCodepages(std::string_view text);
  // Replaces the keyword lines ("number=word" or "word", one per line).
  void SetKeywords(const XELWideString& text);

  // The word is in the trie (right-to-left dictionaries store words
  // reversed; U+2018 and U+2019 are looked up as U+0027).
  bool Contains(const char16_t* word, std::int32_t length) const;
  bool Contains(const XELWideString& word) const { return Contains(word.CStr(), word.Length()); }
  // How many leading units walk the trie.
  std::int32_t PrefixLength(const char16_t* word, std::int32_t length) const;
  // n x n for a known word of n units; with compound splitting the squares
  // of the known leading pieces of 2 or more units; else 0.
  std::int32_t Score(const char16_t* word, std::int32_t length) const;
  std::int32_t Score(const XELWideString& word) const { return Score(word.CStr(), word.Length()); }
  // The markup engine's name of Score.
  std::int32_t ScoreWord(const char16_t* word, std::int32_t length) const { return Score(word, length); }

  // The level (0 to 5) of a chapter word: a keyword line "level=word" whose
  // word equals this one ignoring case; -1 for any other word.
  std::int32_t ChapterWordLevel(std::u16string_view word) const;

  // The engine's names of two fields.
  std::uint8_t LanguageFlag() const { return rightToLeft; }
  const std::string& ModuleName() const { return languageCode; }

  // Fills rootUnits from the trie; call again whenever the trie changes.
  void IndexRootUnits();

 private:
  // Walks the word; sets *found to whether the last unit ended a word and
  // returns the number of units walked as PrefixLength defines it.
  std::int32_t Walk(const char16_t* word, std::int32_t length, bool* wordEnd) const;

  mutable std::once_flag lookupOnce_;
  mutable std::unique_ptr<std::uint8_t[]> lookup_;
};

class XELSpellCheckTaskDict {
 public:
  XELSpellCheckTaskDict* next = nullptr;
  XELSpellCheckTaskDict* prev = nullptr;
  XELSpellCheckTask* owner = nullptr;
  XELSpellCheckDict* dict = nullptr;
  double score = 0;
  std::int32_t markupCount = 0;
  std::uint8_t excluded = 0;  // the dictionary does not list this code page
};

class XELSpellCheckTask {
 public:
  ~XELSpellCheckTask();
  XELSpellCheckTask* next = nullptr;
  XELSpellCheckTask* prev = nullptr;
  XELSpellCheck* owner = nullptr;
  XELSpellCheckCodepage* codepage = nullptr;
  XELSpellCheckTaskDict* first = nullptr;
  XELSpellCheckTaskDict* last = nullptr;
  // Evidence for a UTF-16 or UTF-32 reading without a byte-order mark: the
  // words any dictionary knew, and whether the sample's bytes held a NUL
  // (which 8-bit and UTF-8 text never has). Reset with the scores.
  std::int32_t wordHits = 0;
  bool nulBytes = false;
  // Of the words scored, those holding a letter beyond ASCII, and how many
  // of them a dictionary knew: the 8-bit pages read ASCII alike, so only
  // these words tell them apart.
  std::int32_t wideWords = 0;
  std::int32_t wideWordHits = 0;
  // The UTF-8 task's sample: its bytes held at least one multi-byte
  // sequence and none that UTF-8 cannot read. Such a sample is UTF-8
  // whatever the dictionaries say: an 8-bit text almost never forms valid
  // sequences by chance. Not part of the scores; reset with them.
  bool validMultiByteUtf8 = false;

  XELSpellCheckTaskDict* Add(XELSpellCheckDict* dict, bool excluded);
  XELSpellCheckTaskDict* Find(const XELSpellCheckDict* dict) const;

  // Scores one word that is already mapped and upper-cased; `stripped` is
  // the number of non-word units cut from its ends. Only covering records
  // are scored (see the top of this file). `times` scores that many
  // occurrences of the word at once.
  void ScoreWord(const char16_t* word, std::int32_t length, std::int32_t stripped, std::int32_t times = 1);
  // Subtracts `amount` from every record (noise next to special characters,
  // a tag that never closes).
  void Penalise(double amount);
  // Adds `units` of markup to every record.
  void AddMarkup(std::int32_t units);
  // Cuts a raw text run into the word the engine scores: mapped,
  // upper-cased, non-word units cut from both ends (counted in *stripped).
  // Then ScoreWord (`times` occurrences). Returns the run's length.
  std::int32_t ScoreRun(const char16_t* run, std::int32_t length, std::int32_t times = 1);
};

class XELSpellCheckScoreMemo;

class XELSpellCheck {
 public:
  static constexpr std::int32_t kClassUnits = 9216;

  XELSpellCheck();
  ~XELSpellCheck();
  XELSpellCheck(const XELSpellCheck&) = delete;
  XELSpellCheck& operator=(const XELSpellCheck&) = delete;

  void ClearDictionaries();
  void ResetHits();
  void ClearTasks();

  XELSpellCheckCodepage* FindCodepage(std::int32_t number);
  // A dictionary from a compiled word list (its first byte the header), or
  // none when the block is refused: shorter than 2 bytes, or header bits 0-3
  // not zero. Clears the tasks.
  XELSpellCheckDict* NewDictionary(const std::uint8_t* block, std::size_t length);
  // Unlinks and deletes a dictionary; clears the tasks.
  void DeleteDictionary(XELSpellCheckDict* dict);

  XELWideString NormalizeWord(const XELWideString& word) const;
  XELWideString MapLetters(const XELWideString& word) const { return NormalizeWord(word); }
  // The same in place on units.
  void NormalizeUnits(char16_t* units, std::int32_t length) const;
  bool IsWordChar(char16_t unit) const { return unit >= kClassUnits || classes_[unit] != 1; }
  // The class of a unit below 9216: 1 separator, above 31 its replacement, 0 a word unit.
  std::uint8_t ClassOf(char16_t unit) const { return unit < kClassUnits ? classes_[unit] : 0; }

  void PrepareTasks(XELSpellCheckCodepage* preset);
  void ResetScores();
  // The task whose best record scores highest. Detection asks only when no
  // byte-order mark decided, so a UTF-16 or UTF-32 reading needs evidence
  // of its own (wordHits or nulBytes) and loses a tie to a byte reading.
  XELSpellCheckCodepage* BestCodepage() const;
  // UTF-16 and UTF-32, the forms whose reading of 8-bit bytes makes words
  // of unrelated letters.
  static bool IsWideForm(std::int32_t number) {
    return number == kXELCodepageUTF16LE || number == kXELCodepageUTF16BE || number == kXELCodepageUTF32LE ||
           number == kXELCodepageUTF32BE;
  }
  XELSpellCheckDict* BestDictionary(const XELSpellCheckCodepage* codepage) const;
  XELWideString BestLanguage(const XELSpellCheckCodepage* codepage) const;
  // The markup engine's names.
  XELSpellCheckDict* BestDict(const XELSpellCheckCodepage* codepage) const { return BestDictionary(codepage); }
  XELWideString BestDictName(const XELSpellCheckCodepage* codepage) const { return BestLanguage(codepage); }

  XELSpellCheckDict* FindDictByName(const XELWideString& name);
  // One part of a document found in this language: the dictionary of that
  // name gets `weight` hits (the part's letters, so that a book's language
  // is that of most of its text, not of most of its parts); none when no
  // dictionary has the name (the caller logs "ErrSys7" with the source path).
  XELSpellCheckDict* CountHit(const XELWideString& language, std::int32_t weight = 1);
  // The dictionary with the most hits, the first of equals (the first
  // dictionary when nothing was found); none without dictionaries.
  XELSpellCheckDict* MostHits() const;
  XELSpellCheckDict* FindDictByFile(const XELWideString& path) const;

  XELSpellCheckDict* FirstDict() const { return firstDict_; }
  XELSpellCheckDict* LastDict() const { return lastDict_; }
  XELSpellCheckCodepage* FirstCodepage() const { return firstCodepage_; }
  XELSpellCheckCodepage* DefaultCodepage() const { return defaultCodepage_; }
  XELSpellCheckTask* FirstTask() const { return firstTask_; }
  std::int32_t CodepageCount() const { return codepageCount_; }

  // The scores of one word by the dictionaries, remembered for the current
  // detection: a text repeats its words, and every candidate code page that
  // reads a word alike asks for the same scores again. Entries start at -1
  // (not yet asked); none when the word is not remembered (too long, or the
  // memo is full). Forgotten when the tasks or the scores are reset. Tasks
  // may be scored on several threads at once (each task on one thread):
  // the memo is shared, and an entry is read and written atomically.
  std::int32_t* RememberedScores(const char16_t* word, std::int32_t length);

 private:
  void AddCodepage(std::int32_t number, std::int32_t maxBytes, std::string display);
  XELSpellCheckTask* NewTask(XELSpellCheckCodepage* codepage);

  XELSpellCheckDict* firstDict_ = nullptr;
  XELSpellCheckDict* lastDict_ = nullptr;
  XELSpellCheckDict* lastFound_ = nullptr;
  XELSpellCheckCodepage* firstCodepage_ = nullptr;
  XELSpellCheckCodepage* lastCodepage_ = nullptr;
  XELSpellCheckCodepage* defaultCodepage_ = nullptr;
  XELSpellCheckTask* firstTask_ = nullptr;
  XELSpellCheckTask* lastTask_ = nullptr;
  std::unique_ptr<std::uint8_t[]> classes_;
  std::int32_t codepageCount_ = 0;
  // Entries sorted by number (stable), built on demand.
  std::vector<XELSpellCheckCodepage*> index_;
  std::unique_ptr<XELSpellCheckScoreMemo> memo_;
  std::int32_t dictCount_ = 0;
};

// The compiled word list of the words (duplicates and empty words dropped),
// with its header byte, as NewDictionary takes it; a right-to-left list
// stores every word reversed. The pointer width is the smallest that holds
// every offset. The module builder writes these; tests and developer tools
// make dictionaries of them without a language module.
std::vector<std::uint8_t> XELSpellCheckCompileWords(std::vector<std::u16string> words, bool rightToLeft = false);

// Detection of one plain-text sample without the markup engine (the
// developer tools and tests): the bytes are decoded with each task's code
// page, cut into words at spaces, tabs and line breaks, and scored up to
// `budget` units per task. The detector's tasks must be prepared. Returns
// the best code page (none without tasks) and sets *language to its best
// dictionary's name.
XELSpellCheckCodepage* XELSpellCheckDetect(XELSpellCheck& detector, const std::uint8_t* bytes, std::size_t size,
                                           std::int32_t budget, XELWideString* language);
// Decodes bytes with a detector code page (the Unicode forms, 0-2 through
// the program's ANSI, OEM and Macintosh settings, or a built-in table);
// at most `maxUnits` units. Unmapped bytes become U+FFFD or "?".
std::u16string XELSpellCheckDecode(std::int32_t number, const std::uint8_t* bytes, std::size_t size,
                                   std::size_t maxUnits);
