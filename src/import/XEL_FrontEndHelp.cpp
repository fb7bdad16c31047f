/*
 * Replays compiled HTML help and LIT books into the shared XELImport engine as one stream of
 * control items, page bytes and pictures, then builds a book from that stream. Each front end
 * opens a reader local to the call, fills the engine, lets go of the reader and then starts the
 * analysis. The order of steps is fixed: the CHM page step and the LIT package step both empty the
 * engine, so nothing may be appended before them. The LIT package step also leaves the elements
 * and the spine in which the later LIT steps look things up.
 */
#include "XEL_FrontEndHelp.h"

#include <algorithm>
#include <string>
#include <utility>

#include "XEL_ImportBin.h"
#include "XEL_ImportRecords.h"
#include "core/XELChars.h"

namespace {

// Code pages and flags the analysis runs with.
constexpr std::int32_t kLitCodepage = 28591;  // the decoded documents are ASCII with numeric references
// Passed to FindCodepage for the rebuilt package text; kLitCodepage is the preset for analysing
// the finished stream.
constexpr std::int32_t kUtf8 = -3;

bool EqualsNoCase(const XELWideString& a, const XELWideString& b) {
  return XELCompareNoCase(a.CStr(), a.Length(), b.CStr(), b.Length()) == 0;
}

// Runs a front end's steps with the engine emptied before and after. An
// exception goes on to the dispatcher, which logs the file's error line as
// for every other front end.
template <typename Steps>
XELWideString Guarded(XELImport& engine, Steps steps) {
  engine.Clear();
  try {
    // The reader is a local of the steps, so it is destroyed before the engine is cleared, on a
    // normal return and on an exception alike.
    XELWideString result = steps();
    engine.Clear();
    return result;
  } catch (...) {
    engine.Clear();
    throw;
  }
}

}  // namespace

// --- CHM ----------------------------------------------------------------------------------

void XELChmImportPages(XEL_CHM& chm, XELImport& engine) {
  engine.Clear();
  for (XEL_CHM_File* page : chm.Pages()) {
    engine.AppendControlItem(kXELItemFileStart, 0, page->name);
    engine.AppendControl(page->plainText ? kXELCodeReflow : kXELCodeParagraphPerLine);
    if (page->hasData) engine.AppendBytes(page->data.data(), static_cast<std::int32_t>(page->data.size()));
    engine.AppendControlItem(kXELItemEndOfPart, 0);
  }
}

void XELChmImportImages(XEL_CHM& chm, XELImport& engine) {
  for (XEL_CHM_File* file : chm.FilesByOffset()) {
    // Empty files are no pictures, and a file whose bytes are already loaded, such as an imported
    // page, must not be read again.
    if (file->length == 0 || file->hasData || !file->data.empty()) continue;
    file->kind = XELImport::FileKindOfName(file->name);
    // The kind carries the result to the second loop: a file of unknown extension or one that
    // fails to load ends with 0 and is left out without a log line.
    if (file->kind != 0 && !chm.LoadOnce(file, file->data)) file->kind = 0;
  }
  for (const auto& file : chm.Files()) {
    if (file->kind == 0) continue;
    engine.AppendData(file->kind, kXELBinDataRegister, file->name, file->data.data(),
                      static_cast<std::int32_t>(file->data.size()));
    // Swapping with an empty vector gives the picture's memory back at once; clear() would keep
    // the capacity for every picture until the reader goes.
    std::vector<std::uint8_t>().swap(file->data);
  }
}

XELWideString XELImportChmFile(XELImportPipeline& pipeline, XELFrontEndContext& context,
                               const XELImportSource& source) {
  XELImport& engine = context.engine;
  const XELWideString& shown = source.sourceName.IsEmpty() ? source.path : source.sourceName;
  return Guarded(engine, [&] {
    XEL_CHM chm;
    chm.SetEntityLookup([](std::u16string_view name) { return XELEntityCodeOfName(name); });
    // The pages are imported together: no more than the import can hold.
    chm.maxTotalLoad = std::min<std::uint64_t>(chm.maxTotalLoad, static_cast<std::uint64_t>(XELImportMaxMarkupLoad()));
    if (chm.Open(source.path) != 0) {
      pipeline.Log.LogKey("ErrCHM1", shown);
      return XELWideString();
    }
    // Must run before the pictures are added, because it starts by emptying the engine.
    XELChmImportPages(chm, engine);
    // The help file's title (window definition or #SYSTEM) names the book.
    engine.bookTitle = chm.Title();
    XELChmImportImages(chm, engine);
    // Pages and pictures are in the engine by now, and nothing below needs the reader.
    chm.Close();
    XELAnalyseDocument(pipeline, engine, source.path, kNoPresetCodepage, true);
    return XELFrontEndBuildBook(pipeline, engine, source.path, source.sourceName, 0, 0);
  });
}

// --- LIT ----------------------------------------------------------------------------------

bool XELLitImportPackage(XELLit& lit, XELImport& engine) {
  const XELLitEntry* meta = lit.FindEntry(u"/meta");
  if (meta == nullptr) return true;
  std::string& out = lit.Output();
  // The XML prologue is put into the reader's output first, and the decoded "/meta" is expected to
  // follow it in the same string, so that the engine gets one complete package document.
  out =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE package\n"
      "  PUBLIC \"+ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN\"\n"
      "  \"http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd\">";
  if (lit.DecodeEntry(meta, XELLit::Mode::Package) < 0) {
    out.clear();
    return true;
  }
  const std::string package = std::move(out);
  // A moved-from string has no guaranteed content, so it is cleared before the next decode uses
  // the output.
  out.clear();
  engine.Clear();
  engine.AppendBytes(package.data(), static_cast<std::int32_t>(package.size()));
  engine.TokenizeItems(engine.detector.FindCodepage(kUtf8));
  engine.ParseMarkupElements();
  // The package was loaded for its elements alone. Its text must not become part of the book,
  // while the element list has to survive this call because the spine is built from it.
  engine.ClearOutput();
  XELLitBuildSpine(lit, engine);
  return false;
}

void XELLitBuildSpine(XELLit& lit, XELImport& engine) {
  lit.Spine().clear();
  // Every stamp is reset before the first fallback is resolved, so that none left by an earlier
  // pass is taken for a current one.
  for (XELImportOEB* element = engine.firstElement; element != nullptr; element = element->next) element->passStamp = 0;
  for (XELImportOEB* element = engine.firstElement; element != nullptr; element = element->next) {
    if (element->kind != kXELElemPackageItem || element->value != kXELPackageSpineItemRef) continue;
    const XELImportOEB* item = engine.ResolveFallback(element);
    if (item == nullptr || item->text.IsEmpty()) continue;
    // A lambda is used so that one return leaves both loops at the first match; without it a later
    // group with the same id would add the item a second time.
    [&] {
      for (int group = 0; group < 4; ++group)
        for (XELLitManifest& entry : lit.Manifest(group))
          if (EqualsNoCase(entry.id, item->text)) {
            // The spine points into the manifest, so the entries must outlive it. Two references
            // to one id give two spine entries and raise that entry's count by 2.
            lit.Spine().push_back(&entry);
            ++entry.references;
            return;
          }
    }();
  }
}

bool XELLitImportItem(XELLit& lit, XELImport& engine, const XELLitManifest& item, bool placePicture) {
  std::string& out = lit.Output();
  out.clear();
  const std::u16string data = u"/data/" + std::u16string(item.id.View());
  // The group decides where the bytes lie: for the id "a1", groups 0 and 1 decode
  // "/data/a1/content", group 2 decodes "/data/a1", and the rest take the stored bytes of
  // "/data/a1" undecoded.
  if (item.group <= 1) {
    if (lit.DecodeEntry(lit.FindEntry(data + u"/content"), XELLit::Mode::Document) < 0) return true;
  } else if (item.group == 2) {
    if (lit.DecodeEntry(lit.FindEntry(data), XELLit::Mode::Document) < 0) return true;
  } else {
    const XELLitEntry* entry = lit.FindEntry(data);
    if (entry == nullptr || !entry->hasData) return true;
    out.assign(entry->data.begin(), entry->data.end());
  }
  const std::uint8_t kind = XELImport::KindOfMimeType(item.mediaType);
  const std::string bytes = std::move(out);
  out.clear();
  // An item of unknown type or without content is passed over as a success, so it does not cost
  // the whole book.
  if (kind == 0 || bytes.empty()) return false;
  switch (kind) {
    case 12:
    case 13: {
      engine.AppendControlItem(kXELItemFileStart, 0, item.fileName);
      engine.AppendControl(kind == 12 ? kXELCodeParagraphPerLine : kXELCodeReflow);
      // The site element of the same file name may hold a heading in its mediaType field. It goes
      // in ahead of the page's bytes, between the title codes, so that it opens the page.
      const XELImportOEB* site = engine.FindNamedElement(kXELPackageSite, item.fileName);
      if (site != nullptr && !site->mediaType.IsEmpty()) {
        engine.AppendControl(kXELCodeFbTitleOn);
        engine.AppendWideString(XELWideString(std::u16string(site->mediaType.View()) + u"<br><br>"));
        engine.AppendControl(kXELCodeFbTitleOff);
      }
      engine.AppendBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      engine.AppendControlItem(kXELItemEndOfPart, 0);
      return false;
    }
    case 1:
    case 2:
    case 3:
    case 10:
      // A picture is entered under its file name; without one no reference could reach it, so this
      // counts as a failure.
      if (item.fileName.IsEmpty()) return true;
      engine.AppendData(kind, placePicture ? kXELBinDataPlace : kXELBinDataRegister, item.fileName, bytes.data(),
                        static_cast<std::int32_t>(bytes.size()));
      return false;
    case 14:
      engine.ParseStyleSheet(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<std::int64_t>(bytes.size()));
      return false;
    // A type that was recognised but has no case here is a failure, unlike an unknown type above.
    default:
      return true;
  }
}

namespace {

// An item whose import throws has failed like any other.
bool ImportItemGuarded(XELLit& lit, XELImport& engine, const XELLitManifest& item, bool placePicture) {
  try {
    // The caller decides what a failure means: it ends the book for the cover, the stylesheet and
    // the documents, but merely skips one of the other pictures.
    return XELLitImportItem(lit, engine, item, placePicture);
  } catch (...) {
    return true;
  }
}

}  // namespace

// Only the cover is imported with placePicture set; other pictures are just registered. The last
// loop compares addresses to leave out the cover, which is already in the engine. The stylesheet
// goes in before the documents.
bool XELLitImportCoverImage(XELLit& lit, XELImport& engine,
                            const std::function<void(const XELLitManifest&)>& pictureSkipped) {
  const XELLitManifest* cover = nullptr;
  const XELImportOEB* guide = engine.FindNamedElement(kXELPackageGuideReference, XELWideString(u"other.ms-coverimage"));
  if (guide != nullptr && !guide->href.IsEmpty()) {
    // The guide gives a file name, not an id, so all four groups are searched by file name. The
    // break leaves the inner loop and the test for a null cover ends the outer one.
    for (int group = 0; group < 4 && cover == nullptr; ++group)
      for (const XELLitManifest& item : lit.Manifest(group))
        if (EqualsNoCase(item.fileName, guide->href)) {
          cover = &item;
          break;
        }
    if (cover != nullptr && ImportItemGuarded(lit, engine, *cover, true)) return true;
  }
  if (!lit.Manifest(2).empty() && ImportItemGuarded(lit, engine, lit.Manifest(2).front(), false)) return true;
  for (const XELLitManifest* item : lit.Spine())
    if (ImportItemGuarded(lit, engine, *item, false)) return true;
  // The documents' pictures: without them an <img> of the book finds nothing.
  for (const XELLitManifest& item : lit.Manifest(3))
    if (&item != cover && ImportItemGuarded(lit, engine, item, false) && pictureSkipped) pictureSkipped(item);
  return false;
}

XELWideString XELImportLitFile(XELImportPipeline& pipeline, XELFrontEndContext& context,
                               const XELImportSource& source) {
  XELImport& engine = context.engine;
  const XELWideString& shown = source.sourceName.IsEmpty() ? source.path : source.sourceName;
  return Guarded(engine, [&] {
    XELLit lit;
    const auto fail = [&](const char* key) {
      pipeline.Log.LogKey(key, shown);
      return XELWideString();
    };
    if (lit.Open(source.path) != 0) return fail("ErrLit1");
    if (XELLitImportPackage(lit, engine)) return fail("ErrLit2");
    // Gives a line such as "book.lit | pic.jpg", so the log shows both the book and the picture it
    // lost.
    const auto skipped = [&](const XELLitManifest& item) {
      pipeline.Log.LogKey("ErrPicture",
                          XELWideString(std::u16string(shown.View()) + u" | " + std::u16string(item.fileName.View())));
    };
    if (XELLitImportCoverImage(lit, engine, skipped)) return fail("ErrLit3");
    // Cover and spine pointers lead into the reader's manifest, so it can be cleared only after
    // the import above has finished.
    lit.Clear();
    XELAnalyseDocument(pipeline, engine, source.path, kLitCodepage, true);
    return XELFrontEndBuildBook(pipeline, engine, source.path, source.sourceName, 0, 0);
  });
}

// The table entries hold the context by shared pointer, so it lives as long as they do. The
// pipeline is not captured but arrives with each call. The returned book path is dropped here.
void XELInstallHelpFrontEnds(XELImportPipeline& pipeline, std::shared_ptr<XELFrontEndContext> context) {
  pipeline.FrontEnds[static_cast<std::size_t>(XELImportFrontEnd::Chm)] =
      [context](XELImportPipeline& p, const XELImportSource& s) { XELImportChmFile(p, *context, s); };
  pipeline.FrontEnds[static_cast<std::size_t>(XELImportFrontEnd::Lit)] =
      [context](XELImportPipeline& p, const XELImportSource& s) { XELImportLitFile(p, *context, s); };
}
