// Tag and attribute names of the binary markup of LIT books. The package
// ("/meta") and the content documents use different sets.
#pragma once
#include <cstdint>

namespace xellit {

struct LitAttribute {
  std::uint32_t number;  // 0 ends a map
  const char* name;      // a name beginning with '<' is a hidden attribute
};

// Tag names by number; null for an empty slot.
extern const char* const kPackageTags[43];
extern const char* const kDocumentTags[109];
// The attribute maps every tag of the set falls back to.
extern const LitAttribute kPackageAttributes[];
extern const LitAttribute kDocumentAttributes[];
// Per-tag maps of the document set by tag number; null for a tag with none.
extern const LitAttribute* const kDocumentTagAttributes[109];

}  // namespace xellit
