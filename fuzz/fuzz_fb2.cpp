// A FictionBook document from outside: any bytes, decoded as UTF-8 and
// tokenized, pass the tag walk with the FictionBook handlers without a
// crash; the walk ends, every list stays whole, every picture item and
// picture-data item links a picture of the list, no open element is left
// after the end of the walk's records are dropped, and Clear takes
// everything.
#include <cstddef>
#include <cstdint>

#include "XEL_Import.h"
#include "fuzz_markup_checks.h"

using fuzz_markup::Check;
using fuzz_markup::CheckList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XELImport engine;
  engine.AppendBytes(data, static_cast<std::int32_t>(size));
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
  engine.DiscardConsumed();
  engine.partStart = engine.firstItem;
  const std::size_t tokens = CheckList(engine, engine.firstItem, engine.lastItem);

  fuzz_markup::WalkTags(engine, tokens);

  CheckList(engine, engine.firstItem, engine.lastItem);
  CheckList(engine, engine.firstStyle, engine.lastStyle);
  CheckList(engine, engine.firstClass, engine.lastClass);
  CheckList(engine, engine.firstLink, engine.lastLink);
  CheckList(engine, engine.firstImage, engine.lastImage);
  for (const XELImportItem* token = engine.firstItem; token != nullptr; token = token->next) {
    const XELImportImage* picture = token->Image();
    if (token->kind != kXELItemPicture && token->kind != kXELItemPictureData) continue;
    bool listed = false;
    for (const XELImportImage* p = engine.firstImage; p != nullptr && !listed; p = p->next) listed = p == picture;
    Check(listed);
  }
  for (const XELImportImage* picture = engine.firstImage; picture != nullptr; picture = picture->next) {
    Check(picture->size >= 0 && static_cast<std::size_t>(picture->size) <= size);
    Check(picture->name.IsEmpty() || engine.FindImage(picture->name, picture->binary) != nullptr);
  }
  for (const XELImportStyle* style = engine.firstStyle; style != nullptr; style = style->next)
    Check(style->token != nullptr && style->token->Link() == style);

  engine.Clear();
  Check(engine.firstItem == nullptr && engine.firstImage == nullptr && engine.firstStyle == nullptr &&
        engine.author.IsEmpty() && engine.series.IsEmpty());
  return 0;
}
