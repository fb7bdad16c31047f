// Text tests of the author and title detection, usable on their own.
#pragma once
#include <cstdint>
#include <string_view>

#include "XELWideString.h"

class XELLibraryTextItem;

// At least 3 units after trimming, no run of five equal units, and at least
// a third of it letters that have case.
bool XELIsTitleLike(std::u16string_view text);
// The shape of a personal name: "J. Doe", "J.K.Doe", "Doe John", up to five
// words of letters; the first unit is not examined.
bool XELIsNameShaped(std::u16string_view text);
// -1, 0 or 1 by the texts through the upper-case table.
int XELCompareTextItemsNoCase(const XELLibraryTextItem* a, const XELLibraryTextItem* b);
// The shape flags of a preview line for the name-shape test: 1 not exactly
// one space, 2 a unit without case, 4/8 the first word in upper/title case,
// 16/32 the second word (with its space) in upper/title case.
std::uint32_t XELNameShapeFlags(std::u16string_view line);

// Look-ups in the library's name indexes, shared by the detection and the
// surname marking. Each sets the library's search key.
class XELLibraryIndex;
class XELLibraryIndexItem;
class XELLibrary;
namespace xel_library_lookup {
// The first node not below the key; null when every node is below it.
XELLibraryIndexItem* FirstNotBelow(XELLibrary& library, XELLibraryIndex& index, std::u16string_view key);
// The first node not below the key, or the last node when every node is
// below it; null for an empty index.
XELLibraryIndexItem* FirstNotBelowOrLast(XELLibrary& library, XELLibraryIndex& index, std::u16string_view key);
XELLibraryIndexItem* Before(XELLibraryIndex& index, XELLibraryIndexItem* node);
// The name is not empty and the text starts with it (case ignored).
bool IsPrefixNoCase(std::u16string_view name, std::u16string_view text);
// The text starts with the name (case ignored) and either ends there or
// continues with a space.
bool IsWordPrefixNoCase(std::u16string_view name, std::u16string_view text);
// Units up to U+0020 off both ends.
std::u16string_view TrimBlanks(std::u16string_view text);
}  // namespace xel_library_lookup
