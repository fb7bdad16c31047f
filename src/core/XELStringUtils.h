// Text helpers on top of the character tables: case conversion by words and
// lines, trims, removal and replacement, transliteration into ASCII, folding
// of Latin look-alike letters into Cyrillic ones, lines of a multi-line text
// and the decimal separator of numbers written as text.
//
// Most helpers come twice: for XELWideString and, with a name ending in W,
// for the outside world's wide string (std::u16string); both give the same
// result. Every helper returns a new string and leaves its argument as it is.
// Case mapping goes through XELUpperMap and XELLowerMap, unit by unit; a word
// character is a letter or a digit of XELCharClass.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "XELWideString.h"

// --- Case ------------------------------------------------------------------
// Every unit through XELUpperMap (XELLowerMap); null stays null.
XELWideString XELUpperCase(const XELWideString& text);
XELWideString XELLowerCase(const XELWideString& text);
std::u16string XELUpperCaseW(const std::u16string& text);
std::u16string XELLowerCaseW(const std::u16string& text);

// The first unit of every word upper case, the rest of the word lower case.
XELWideString XELCapitaliseWords(const XELWideString& text);
std::u16string XELCapitaliseWordsW(const std::u16string& text);
// Per line (CR or LF ends one): upper case up to and including the first word
// character, lower case after it.
XELWideString XELCapitaliseLines(const XELWideString& text);
std::u16string XELCapitaliseLinesW(const std::u16string& text);
// Per line: words capitalised, then the last word and everything after it
// upper case ("hugo, victor." gives "Hugo, VICTOR.").
XELWideString XELCapitaliseWordsLastUpper(const XELWideString& text);
std::u16string XELCapitaliseWordsLastUpperW(const std::u16string& text);

// --- Trims, removal, replacement --------------------------------------------
// Without the units at or below U+0020 at both ends. XELTrim also ends at an
// embedded NUL, as XELWideString::Copy does.
XELWideString XELTrim(const XELWideString& text);
std::u16string XELTrimW(const std::u16string& text);
// Without the units that are not word characters at both ends.
XELWideString XELTrimNonLetters(const XELWideString& text);
std::u16string XELTrimNonLettersW(const std::u16string& text);
// Every run of spaces (U+0020) becomes one space.
XELWideString XELCollapseSpaces(const XELWideString& text);
XELWideString XELRemoveChar(const XELWideString& text, char16_t unit);
std::u16string XELRemoveCharW(const std::u16string& text, char16_t unit);
// Without any unit that occurs in the set.
XELWideString XELRemoveChars(const XELWideString& text, const XELWideString& set);

// Every unit c replaced by the inserted text, left to right. Inserted text is
// never searched again, so it may contain c anywhere. With an empty inserted
// text the unit that moves into a removed place is not examined: "cc" loses
// only its first c.
XELWideString XELReplaceCharWithString(const XELWideString& text, char16_t unit, const XELWideString& inserted);
std::u16string XELReplaceCharWithStringW(const std::u16string& text, char16_t unit, const std::u16string& inserted);
// Every occurrence of the needle replaced, left to right, the inserted text
// not examined again ("aaa", "aa" -> "b" gives "ba"). An empty needle changes
// nothing.
XELWideString XELReplaceAll(const XELWideString& text, const XELWideString& needle, const XELWideString& inserted);
// Occurrences replaced one at a time, each time searching again from the
// start, until none is left ("a   b", "  " -> " " gives "a b"). When the
// inserted text itself contains the needle that would never end; then every
// occurrence is replaced once, as XELReplaceAll does. An inserted text that
// is not shorter than the needle can still rewrite without end, so it is
// inserted at most as many times as the text has units plus one.
XELWideString XELReplaceAllRepeat(const XELWideString& text, const XELWideString& needle,
                                  const XELWideString& inserted);

// --- Transliteration and look-alikes ------------------------------------------
// ASCII form of a text through XELTranslitTable: ASCII units stay, units
// without a record are dropped, a case pair follows the case of its unit and
// of the next one (Ж gives "Zh" before a lower-case letter, "ZH" otherwise).
std::string XELTransliterate(const XELWideString& text);

// Number of entries of a look-alike table.
inline constexpr std::int32_t XELLookAlikeTableSize = 1106;
// A new table: every unit maps to itself except the Latin letters
// "ABCEHKMOPTXYaceknopxy", which map to their Cyrillic look-alikes.
std::unique_ptr<char16_t[]> XELBuildLookAlikeTable();
// When the text holds a Russian letter (U+0401 or U+0410..U+0451), every unit
// below the table size goes through the table; otherwise a plain copy.
XELWideString XELFoldLookAlikes(const char16_t* table, const XELWideString& text);

// --- Lines ---------------------------------------------------------------------
// 1 + the number of LF units.
std::int32_t XELLineCountW(const std::u16string& text);
// Line n (0-based, split at LF) without its leading and trailing CR units;
// empty when there is no such line.
std::u16string XELGetLineW(const std::u16string& text, std::int32_t n);

// --- Decimal separator ------------------------------------------------------------
// The user's decimal separator of the class library's format settings: a
// process value, "." until someone sets it. Nothing reads the C locale.
char16_t XELDecimalSeparator();
void XELSetDecimalSeparator(char16_t separator);
// Numbers are stored with "." and shown with the user's separator: with
// toStored every separator becomes ".", otherwise every "." becomes the
// separator. Nothing changes while the separator is ".".
XELWideString XELFixDecimalSeparator(bool toStored, XELWideString text);
