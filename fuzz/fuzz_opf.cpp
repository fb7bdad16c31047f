// A package or container file from outside: any bytes, tokenized into
// elements as UTF-8, go through the package walk without a crash. After
// it the element list holds package items only and no open element is
// left; every spine entry's and manifest item's fallback chain ends at a
// manifest item or at none, and Clear takes everything.
#include <cstddef>
#include <cstdint>

#include "XEL_Import.h"
#include "fuzz_markup_checks.h"

using fuzz_markup::Check;
using fuzz_markup::CheckList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XELImport engine;
  engine.AppendBytes(data, static_cast<std::int32_t>(size));
  engine.TokenizeItems(engine.detector.FindCodepage(-3));
  engine.ExpandElementTabs();
  engine.ParseMarkupElements();

  const std::size_t items = CheckList(engine, engine.firstElement, engine.lastElement);
  Check(engine.firstStyle == nullptr);
  for (XELImportOEB* element = engine.firstElement; element != nullptr; element = element->next) {
    Check(element->kind == kXELElemPackageItem);
    Check(element->value >= kXELPackageManifestItem && element->value <= kXELPackageRootFile);
    Check(engine.FindNamedElement(static_cast<std::uint8_t>(element->value), element->text) != nullptr);
    if (element->value == kXELPackageSpineItemRef || element->value == kXELPackageManifestItem) {
      // Each call visits an item at most twice.
      const XELImportOEB* resolved = engine.ResolveFallback(element);
      Check(resolved == nullptr || resolved->value == kXELPackageManifestItem);
    }
  }
  Check(items <= size);

  engine.Clear();
  Check(engine.firstElement == nullptr && engine.firstItem == nullptr && engine.author.IsEmpty() &&
        engine.bookTitle.IsEmpty());
  return 0;
}
