// Loading a book's first paragraphs into the preview cache, and the preview
// lines taken from them.
#include "XEL_Compress.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"

namespace {

constexpr std::int32_t kPreviewParagraphs = 300;
constexpr std::int32_t kPreviewParagraphLength = 256;
constexpr std::size_t kMaxPreviewLines = 16;
constexpr std::uint32_t kPreviewBytes = 2048;

// The lines of a first-paragraph record: non-empty paragraphs in order,
// until 16 are taken or their bytes reach the budget (the line that reaches
// it still counts).
std::vector<XELWideString> TakeLines(const XELOpt& paragraphs) {
  std::vector<XELWideString> lines;
  std::uint32_t total = 0;
  for (const XELOpt* child = paragraphs.FirstChild(); child != nullptr; child = paragraphs.NextChild(child)) {
    if (child->ValueLength() == 0) continue;
    XELWideString text = child->AsText();
    std::size_t nul = text.View().find(u'\0');
    if (nul != std::u16string_view::npos) text = XELWideString(text.View().substr(0, nul));
    lines.push_back(std::move(text));
    total += child->ValueLength();
    if (lines.size() >= kMaxPreviewLines || total >= kPreviewBytes) break;
  }
  return lines;
}

}  // namespace

bool XELLibraryFile::LoadPreview() {
  if (cacheEntry != nullptr) {
    cacheEntry->MoveToFront();
    return false;
  }
  if (collection != nullptr && collection->kind == XELLibraryCollection::kOutsideIndex) return true;
  XELLibraryBusy busy(library);
  try {
    AddRef();
    PrepareRead({});
    if (container == nullptr || !container->IsOpen() || securityContext == nullptr || !readPrepared) {
      SetMissing(true);
      // A failed first opening had no container to drop the reference with.
      if (openCount > 0) Release();
      return true;
    }
    bool unreadable = true;
    if (std::unique_ptr<XELOpt> paragraphs = ReadFirstParagraphs(kPreviewParagraphs, kPreviewParagraphLength)) {
      XELLibraryCacheFile& entry = library->cache.Add(this, std::move(paragraphs));
      // Looking at a book writes nothing, with one exception the user asks
      // for: the main collection's books keep their preview lines with the
      // record (option "Store Book Preview in Index"), written once, when
      // the lines are first taken. Outside collections are only read.
      const bool store =
          library->storePreviewLines && (collection == nullptr || collection->kind == XELLibraryCollection::kMain);
      if (previewLineCount == 0) {
        SetPreviewLinesIndexed(false);
      } else if (author.IsEmpty() && title.IsEmpty() && !previewIndexed) {
        // The index is the library's own, filled again as books are looked
        // at: its state alone is no reason to rewrite the book (the store of
        // this state made every look at an untitled book a write).
        SetPreviewLinesIndexed(true);
      }
      if (previewLineCount == 0) {
        for (XELWideString& text : TakeLines(*entry.preview)) {
          auto line = std::unique_ptr<XELLibraryFullItem>(new XELLibraryFullItem(this, std::move(text)));
          if (previewIndexed) {
            library->previewIndex.Insert(line.get());
            library->previewIndexChanged = true;
          }
          previewLines.push_back(std::move(line));
        }
        previewLineCount = static_cast<std::int32_t>(previewLines.size());
        // A book without a line to take has nothing to store: it is not
        // rewritten at every look.
        if (store && previewLineCount > 0) modified = true;
      }
      unreadable = false;
    }
    Release();
    return unreadable;
  } catch (...) {
    SetMissing(true);
    return true;
  }
}

void XELLibraryFile::BuildPreviewLines() {
  if (missing || noAuthorTitle || previewLineCount > 0 || !author.IsEmpty() || !title.IsEmpty()) return;
  LoadPreview();
  // Nothing to take the lines from when the book could not be read.
  if (cacheEntry == nullptr || cacheEntry->preview == nullptr) return;
  XELOpt lines;
  std::uint32_t id = 0;
  for (XELWideString& text : TakeLines(*cacheEntry->preview)) lines.SetText(id++, text);
  SetPreviewLines(lines);
}
