// Dictionary files as the dictionary pages import them and the editors write
// them: decoding a chosen file (UTF-16LE with its byte-order mark, UTF-8 or
// the 8-bit code page), recognising and converting the other pronunciation
// list syntax ("text : <pronunciation> // comment", "/i", "##"), copying a
// file into a dictionary folder without overwriting, the ".dic" text of a
// pronunciation dictionary, and writing a dictionary only when its bytes
// change, as a new file moved over the old one.
#pragma once
#include <cstdint>
#include <string>

#include "XELReplace.h"
#include "XELWideString.h"
#include "XEL_ColorDict.h"

// The web address in the header lines the editors write.
inline constexpr const char16_t* kXELProductAddress = u"https://velloquintarium.org";

// Sources larger than this are not imported: a dictionary is a text file,
// and the copy is built in memory.
inline constexpr std::int64_t kXELDictImportMaxBytes = std::int64_t{64} << 20;

// The text of a chosen file: after FF FE its UTF-16LE units (an odd last
// byte ignored) up to the first NUL; else UTF-8 when it reads as UTF-8
// (every U+FEFF dropped); else the 8-bit code page.
XELWideString XELDecodeDictionaryBytes(const std::uint8_t* bytes, std::int64_t count);

// The text unchanged when its lines vote for the ".dic" syntax (or tie),
// else converted line by line from the other syntax.
XELWideString XELConvertDictionaryText(const XELWideString& text);

enum class XELDictImportResult { Imported, TargetExists, SourceUnusable, TargetNotCreated };

// Copies one source into the folder (ending with "/") as its base name +
// extension (".dic", ".clr"), stored as FF FE and UTF-16LE units; `convert`
// runs the text through XELConvertDictionaryText. An existing target is
// never replaced; a source of 2 bytes or fewer, unreadable or too large is
// skipped.
XELDictImportResult XELImportDictionaryFile(const std::u16string& source, const std::u16string& folder,
                                            const std::u16string& extension, bool convert);

// An entry's text of a list (XELReplaceDict::ListKind) as a file line and an
// editor row show it after the list's prefix: a leading '$' (plain list) or
// '*' (plain and dollar lists) doubled, then every '=' doubled.
std::u16string XELEscapeDictText(std::u16string_view text, std::int32_t kind);
// The flag prefix of a list ("$*", "$", "*" or nothing).
const char16_t* XELDictListPrefix(std::int32_t kind);
// The four lists in the order of the file and the editor's rows.
inline constexpr std::int32_t kXELDictRowOrder[4] = {XELReplaceDict::DollarStar, XELReplaceDict::Dollar,
                                                     XELReplaceDict::Star, XELReplaceDict::Plain};

// The whole ".dic" file's units after the byte-order mark: header line, an
// empty line, then the four groups in row order separated by empty lines,
// each in its sorted order. The indexes must be built.
std::u16string XELSpeechDictFileText(const XELReplaceDict& dict);

// The ".clr" file's units after the byte-order mark: its header line, an
// empty line, then per entry its state in decimal, a space, the mask and,
// when there is a comment, two spaces and the comment.
std::u16string XELColorDictFileText(const XELColorizeDict& dict);

// Writes FF FE and the units to the path unless the file already holds
// exactly those bytes. The new content goes to a file beside it, synced and
// moved over the old one, so a failure never loses the old file. False when
// writing failed.
bool XELWriteDictionaryFile(const std::u16string& path, const std::u16string& units);
