// Checks shared by the fuzz targets of the markup engine: a failed check
// aborts, which the fuzzer reports with the input that caused it.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "XEL_Import.h"

namespace fuzz_markup {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The engine a record belongs to: tokens and lines find it from their
// memory block.
template <class Record>
const XELImport* EngineOf(const Record* record) {
  return record->owner;
}
inline const XELImport* EngineOf(const XELImportLine* line) {
  return line->Owner();
}
inline const XELImport* EngineOf(const XELImportItem* token) {
  return token->Owner();
}

// Every record of the list belongs to the engine and links both ways; the
// number of records.
template <class Record>
std::size_t CheckList(const XELImport& engine, Record* first, Record* last) {
  std::size_t count = 0;
  const Record* previous = nullptr;
  for (const Record* record = first; record != nullptr; record = record->next) {
    Check(EngineOf(record) == &engine && record->prev == previous);
    previous = record;
    ++count;
  }
  Check(previous == last);
  return count;
}

// The tag and comment steps of the markup clean-up over the list. Handlers
// insert a few items per tag at most, so the walk must end within twice the
// tokens it started with.
inline void WalkTags(XELImport& engine, std::size_t tokens) {
  std::size_t steps = 0;
  XELImportItem* item = engine.firstItem;
  while (item != nullptr) {
    Check(++steps <= 2 * tokens + 2);
    const std::u16string_view text = item->text.View();
    if (item->kind == kXELItemWord && text.substr(0, 4) == u"<!--") {
      item = engine.DeleteComment(item);
    } else if (item->kind == kXELItemWord && text.size() >= 2 && text[0] == u'<') {
      item = engine.DispatchTagAt(item);
    } else {
      item = item->next;
    }
  }
}

}  // namespace fuzz_markup
