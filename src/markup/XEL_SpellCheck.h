// The language and code-page detector that the import engine embeds.
//
// For every candidate code page (a task) it keeps one score per loaded
// language dictionary; the engine's detection adds the scores of the words
// it decodes with that code page, and the verdicts are the task and the
// dictionary with the best scores. Dictionaries hold their word list as a
// compiled trie, searched in place. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/XELListItem.h"
#include "core/XELMem.h"
#include "core/XELWideString.h"

class XELSpellCheck;
class XELSpellCheckTask;

// A trie block as NewDictionary takes it (header byte first, 4-byte child
// pointers) holding the words; for tests and developer tools that need a
// dictionary without a language module.
std::vector<std::uint8_t> XELSpellCheckCompileWords(std::vector<std::u16string> words);

// A code page offered for detection: a Windows code page or a Unicode form
// (-1 UTF-16LE, -2 UTF-16BE, -3 UTF-8, -4 UTF-32LE, -5 UTF-32BE).
class XELSpellCheckCodepage : public XELOwnedItem<XELSpellCheckCodepage> {
 public:
  ~XELSpellCheckCodepage() { Detach(); }
  std::int32_t number = 0;
  std::int32_t maxBytes = 1;
  std::string displayText;
  XELSpellCheckTask* task = nullptr;  // the task that tests it, or none
};

// A code page in which a language is written.
class XELSpellCheckDictCodepage : public XELOwnedItem<XELSpellCheckDictCodepage> {
 public:
  ~XELSpellCheckDictCodepage() { Detach(); }
  std::int32_t number = 0;
  XELSpellCheckCodepage* entry = nullptr;  // resolved, or none
};

// A keyword line of a language module; the chapter words of the heading
// pass carry their level (0 to 5) as the number.
class XELSpellCheckDictKeyword : public XELOwnedItem<XELSpellCheckDictKeyword> {
 public:
  ~XELSpellCheckDictKeyword() { Detach(); }
  XELWideString text;
  std::int32_t number = -1;
};

// One language.
class XELSpellCheckDict : public XELOwnedItem<XELSpellCheckDict> {
 public:
  ~XELSpellCheckDict() { Detach(); }

  // Flag bit: split unknown words into known parts.
  static constexpr std::int32_t kCompoundWords = 2;

  // The whole word is in the trie.
  bool Contains(const XELWideString& word) const;
  // The number of leading units that walk the trie.
  std::int32_t PrefixLength(const XELWideString& word) const;
  // The length squared for a known word; with compound words the squares of
  // its longest known pieces of 2 or more units; otherwise 0.
  std::int32_t ScoreWord(const XELWideString& word) const;

  XELSpellCheck* detector = nullptr;
  XELOwnedList<XELSpellCheckDictCodepage> codepages;
  XELOwnedList<XELSpellCheckDictKeyword> keywords;
  XELMem trie;  // the compiled word list, without its header byte
  std::int32_t pointerWidth = 2;
  std::int32_t score = 0;
  std::int32_t hits = 0;
  std::uint8_t rightToLeft = 0;  // the engine's language flag byte
  XELWideString name;            // the language's display name ("Russian")
  std::int32_t moduleId = -1;
  std::int32_t flags = -1;
  std::string languageCode;  // the module name matched against a document's language
  XELWideString description;
  XELWideString moduleFile;
};

// Per task and dictionary: the score the detection adds to.
class XELSpellCheckTaskDict : public XELOwnedItem<XELSpellCheckTaskDict> {
 public:
  ~XELSpellCheckTaskDict() { Detach(); }
  XELSpellCheckDict* dict = nullptr;
  double score = 0;
  std::int32_t markupCount = 0;
  std::uint8_t excluded = 0;  // the dictionary does not list this code page
};

// One code page under test.
class XELSpellCheckTask : public XELOwnedItem<XELSpellCheckTask> {
 public:
  ~XELSpellCheckTask();
  XELSpellCheckCodepage* codepage = nullptr;
  XELOwnedList<XELSpellCheckTaskDict> entries;
};

class XELSpellCheck {
 public:
  // Builds the character classes and the code-page list: the built-in code
  // pages, then the five Unicode forms.
  XELSpellCheck();
  XELSpellCheck(const XELSpellCheck&) = delete;
  XELSpellCheck& operator=(const XELSpellCheck&) = delete;
  ~XELSpellCheck();

  // A dictionary from a trie block (its first byte the header), linked at
  // the end; null when the block is refused. Clears the tasks.
  XELSpellCheckDict* NewDictionary(const std::uint8_t* block, std::int32_t length);
  // Clears the tasks, then deletes every dictionary.
  void ClearDictionaries();
  void ResetHits();
  // Deletes every task, unlinks them from their code pages, resets the hits.
  void ClearTasks();

  XELSpellCheckCodepage* FindCodepage(std::int32_t number) const;
  // The dictionary whose name equals the trimmed name ignoring case, the
  // last hit tried first.
  XELSpellCheckDict* FindDictByName(const XELWideString& name);
  // With an entry: one task for it. Without: the Unicode forms first, then
  // one per code page named by a dictionary; every task has an entry for
  // every dictionary, flagged where the dictionary does not cover it.
  void PrepareTasks(XELSpellCheckCodepage* forced);
  void ResetScores();
  XELSpellCheckCodepage* BestCodepage() const;
  XELSpellCheckDict* BestDict(const XELSpellCheckCodepage* entry) const;
  XELWideString BestDictName(const XELSpellCheckCodepage* entry) const;

  // False for a separator below U+2400.
  bool IsWordChar(char16_t unit) const { return unit >= kClassUnits || classes_[unit] != 1; }
  // A copy with the replaced units below U+2400 mapped ("`" to "'", dashes to "-").
  XELWideString MapLetters(const XELWideString& word) const;

  static constexpr std::int32_t kClassUnits = 9216;

  XELOwnedList<XELSpellCheckDict> dictionaries;
  XELSpellCheckDict* lastFound = nullptr;
  XELOwnedList<XELSpellCheckCodepage> codepages;
  XELSpellCheckCodepage* defaultCodepage = nullptr;
  XELOwnedList<XELSpellCheckTask> tasks;

 private:
  XELSpellCheckTask* AddTask(XELSpellCheckCodepage* entry);

  std::uint8_t classes_[kClassUnits] = {};
};
