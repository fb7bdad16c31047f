// All the key material of the program lives here: the constants of the
// generator behind the key schedule, the 80-bit seeds of the keyed digests,
// and the key table of secured books. The built-in values are derived
// deterministically from their names (see docs/architecture/core.md, "Core
// files, keys and the keyed transform"); a key file named by a setting may
// replace any of them. Values
// are never logged.
//
// Pair tables of the built-in keys are built once per process and shared
// read-only: XELKeys::Crypt returns an XELCrypt that shares the table.
#pragma once
#include <cstdint>
#include <string>

#include "XELCrypt.h"

enum class XELKeyId {
  ConfigCurrent,    // Global.cfg, collection databases and index files
  ConfigLegacy,     // the older configuration form, still accepted on reading
  ContainerDigest,  // the digest that closes a book container's directory
  OldBookA,         // old-format books whose option record is compact
  OldBookB,         // old-format books whose option record is legacy
  BookTable,        // scrambles the key text into the key table of books
  BookKeyDerived,   // the second transform: security objects made from a key block
  LanguageTable,    // scrambles the language key text into the key table of language modules
  Count
};

namespace XELKeys {

// The divisor and the increment of XELRandom in the key schedule.
long double CryptDivisor();
long double RandomIncrement();

// An 80-bit seed.
long double Seed(XELKeyId id);
// The name of a key in key files ("config-current", ...).
const char* Name(XELKeyId id);

// The 8-bit text that the book key table is made from (repeated with its
// terminating NUL until 262,144 bytes are full, then scrambled).
const std::string& BookKeyText();
// The 65,536 32-bit values of the key table of secured books (a block of
// 262,144 bytes), built once and kept for the whole run.
const std::uint32_t* BookKeyTable();
inline constexpr std::int32_t kBookSecurityBlockSize = 256;

// The 8-bit text that the key table of language modules is made from.
const std::string& LanguageKeyText();
// Fills `block` (XELCrypt::kTableBytes bytes) with the key table of language
// modules: the text repeated with its NUL, scrambled under the
// "language-table" seed (its scrambler is shared like every built-in key's).
// Unlike the book table it is not kept: the caller wipes the block as soon
// as the module is read.
void MakeLanguageKeyTable(std::uint8_t* block);
inline constexpr std::int32_t kLanguageSecurityBlockSize = 256;

// An XELCrypt whose table is built from Seed(id), shared by every caller.
XELCrypt Crypt(XELKeyId id);

// Reads a key file: UTF-8 lines "name = value", '#' starts a comment; a value
// is 20 hexadecimal digits (the 80-bit seed, sign and exponent first) or, for
// "book-key-text" and "language-key-text", the text itself. Keys that the file does not name keep
// their built-in values. Only possible before any key was used; false with a
// reason otherwise, or when the file cannot be read or has a bad line (then
// nothing changes).
bool LoadKeyFile(const std::string& utf8Path, std::string* error);
// Checks key-file text without using it; false with the reason.
bool CheckKeyText(const std::string& text, std::string* error);

// The seed's 10 bytes as a value and back (x87 layout, little-endian).
long double SeedFromBytes(const std::uint8_t bytes[10]);
void SeedToBytes(long double seed, std::uint8_t bytes[10]);

}  // namespace XELKeys
