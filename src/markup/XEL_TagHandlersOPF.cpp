// The package file of an OEB/ePub book and its "container.xml" on the
// element path: the walk that groups elements into tags, the handlers that
// turn manifest, spine, tours, guide and root files into package items, and
// the readers' two questions (an item by name, and a usable item behind a
// chain of fallbacks).
//
// Hand-over to the readers: the href and full-path texts of the package
// items are kept as the package wrote them (only their references decoded).
// Nothing here resolves or checks them; the reader that opens a part must
// resolve each one inside its own package and refuse what leaves it.
#include <string>
#include <string_view>

#include "XEL_Import.h"
#include "core/XELStringUtils.h"

namespace {

// Element-path codes of the open-element records.
enum : std::uint8_t {
  kMetadata = 7,
  kManifest = 8,
  kSpine = 9,
  kTours = 10,
  kTour = 11,
  kGuide = 12,
  kTitle = 13,
  kCreator = 14,
  kDescription = 15,
  kContainer = 16,
  kRootFiles = 17,
};

void OpenPackageElement(XELImport& engine, XELImportOEB* tag, std::uint8_t code) {
  engine.InsertOpenPackageElement(tag, code);
}

void OpenInside(XELImport& engine, XELImportOEB* tag, std::uint8_t enclosing, std::uint8_t code) {
  if (engine.FindOpenPackageElement(enclosing) != nullptr) OpenPackageElement(engine, tag, code);
}

// Closes the element; the first element of its content, or null when
// nothing was closed or the element is empty.
XELImportOEB* CloseWithContent(XELImport& engine, XELImportOEB* tag, std::uint8_t enclosing, std::uint8_t code) {
  XELImportOEB* content = engine.ClosePackageElement(enclosing, code);
  return content != tag ? content : nullptr;
}

// Closes the element and deletes its content except the package items.
void CloseKeepingItems(XELImport& engine, XELImportOEB* tag, std::uint8_t enclosing, std::uint8_t code) {
  if (XELImportOEB* content = CloseWithContent(engine, tag, enclosing, code))
    engine.DeletePackageElements(content, tag->prev);
}

// Closes a metadata element: its trimmed text, or null when it was not
// open; the text's elements are deleted. The gathering decodes the
// references once. A package wraps long values over several source lines:
// that white space is one blank, never a second author.
bool CloseMetadata(XELImport& engine, XELImportOEB* tag, std::uint8_t code, XELWideString& text) {
  XELImportOEB* content = engine.ClosePackageElement(kMetadata, code);
  if (content == nullptr) return false;
  text.Clear();
  if (content == tag) return true;
  engine.GatherPackageText(content, tag->prev, text);
  std::u16string folded(text.View());
  for (char16_t& unit : folded)
    if (unit < u' ') unit = u' ';
  text = XELCollapseSpaces(XELTrim(XELWideString(folded)));
  engine.DeletePackageElements(content, tag->prev);
  return true;
}

struct ItemFields {
  const char16_t* text;
  const char16_t* mediaType;
  const char16_t* href;
  const char16_t* fallback;
};

// A package item in front of the tag, its fields read from the tag's
// attributes. Package attribute names match exactly.
XELImportOEB* AddPackageItem(XELImport& engine, XELImportOEB* start, XELImportOEB* end, std::uint8_t subCode,
                             const ItemFields& fields) {
  XELWideString tagText;
  engine.GatherPackageText(start, end, tagText, XELImport::TextDecoding::kRaw);
  XELImportOEB* item = engine.AppendElement(kXELElemPackageItem, start);
  item->value = subCode;
  const auto read = [&](const char16_t* name, XELWideString& out) {
    if (name == nullptr) return;
    engine.SetSource(tagText);
    engine.ReadAttribute(XELWideString(name), out, true);
  };
  read(fields.text, item->text);
  read(fields.mediaType, item->mediaType);
  read(fields.href, item->href);
  read(fields.fallback, item->fallback);
  engine.SetSource(XELWideString());
  return item;
}

bool StartsWithTagMark(const XELImportOEB* element) {
  return element->kind == kXELElemText && !element->text.IsEmpty() && element->text[0] == u'<';
}

}  // namespace

// --- Containers of items ---------------------------------------------------------------

void XELImport::PkgMETADATA(XELImportOEB* start, XELImportOEB*) {
  OpenPackageElement(*this, start, kMetadata);
}
void XELImport::PkgMETADATACl(XELImportOEB* start, XELImportOEB*) {
  CloseKeepingItems(*this, start, 0, kMetadata);
}
void XELImport::PkgMANIFEST(XELImportOEB* start, XELImportOEB*) {
  OpenPackageElement(*this, start, kManifest);
}
void XELImport::PkgMANIFESTCl(XELImportOEB* start, XELImportOEB*) {
  CloseKeepingItems(*this, start, 0, kManifest);
}
void XELImport::PkgSPINE(XELImportOEB* start, XELImportOEB*) {
  OpenPackageElement(*this, start, kSpine);
}
void XELImport::PkgSPINECl(XELImportOEB* start, XELImportOEB*) {
  CloseKeepingItems(*this, start, 0, kSpine);
}
void XELImport::PkgTOURS(XELImportOEB* start, XELImportOEB*) {
  OpenPackageElement(*this, start, kTours);
}
void XELImport::PkgTOURSCl(XELImportOEB* start, XELImportOEB*) {
  CloseKeepingItems(*this, start, 0, kTours);
}
void XELImport::PkgTOUR(XELImportOEB* start, XELImportOEB* end) {
  if (FindOpenPackageElement(kTours) == nullptr) return;
  OpenPackageElement(*this, start, kTour);
  AddPackageItem(*this, start, end, kXELPackageTour, {u"id", u"title", nullptr, nullptr});
}
void XELImport::PkgTOURCl(XELImportOEB* start, XELImportOEB*) {
  CloseKeepingItems(*this, start, 0, kTour);
}
void XELImport::PkgGUIDE(XELImportOEB* start, XELImportOEB*) {
  OpenPackageElement(*this, start, kGuide);
}
void XELImport::PkgGUIDECl(XELImportOEB* start, XELImportOEB*) {
  CloseKeepingItems(*this, start, 0, kGuide);
}
void XELImport::PkgCONTAINER(XELImportOEB* start, XELImportOEB*) {
  OpenPackageElement(*this, start, kContainer);
}
void XELImport::PkgCONTAINERCl(XELImportOEB* start, XELImportOEB*) {
  CloseKeepingItems(*this, start, 0, kContainer);
}
void XELImport::PkgROOTFILES(XELImportOEB* start, XELImportOEB*) {
  OpenInside(*this, start, kContainer, kRootFiles);
}
void XELImport::PkgROOTFILESCl(XELImportOEB* start, XELImportOEB*) {
  CloseKeepingItems(*this, start, kContainer, kRootFiles);
}

// --- Items ------------------------------------------------------------------------------

void XELImport::PkgITEM(XELImportOEB* start, XELImportOEB* end) {
  AddPackageItem(*this, start, end, kXELPackageManifestItem, {u"id", u"media-type", u"href", u"fallback"});
}
void XELImport::PkgITEMREF(XELImportOEB* start, XELImportOEB* end) {
  AddPackageItem(*this, start, end, kXELPackageSpineItemRef, {u"idref", nullptr, nullptr, nullptr});
}
void XELImport::PkgSITE(XELImportOEB* start, XELImportOEB* end) {
  AddPackageItem(*this, start, end, kXELPackageSite, {u"href", u"title", nullptr, nullptr});
}
void XELImport::PkgREFERENCE(XELImportOEB* start, XELImportOEB* end) {
  AddPackageItem(*this, start, end, kXELPackageGuideReference, {u"type", u"title", u"href", nullptr});
}
void XELImport::PkgROOTFILE(XELImportOEB* start, XELImportOEB* end) {
  if (FindOpenPackageElement(kRootFiles) == nullptr) return;
  AddPackageItem(*this, start, end, kXELPackageRootFile, {u"media-type", nullptr, u"full-path", nullptr});
}

// --- Metadata ---------------------------------------------------------------------------

void XELImport::PkgDCTITLE(XELImportOEB* start, XELImportOEB*) {
  OpenInside(*this, start, kMetadata, kTitle);
}
void XELImport::PkgDCTITLECl(XELImportOEB* start, XELImportOEB*) {
  XELWideString text;
  if (!CloseMetadata(*this, start, kTitle, text)) return;
  bookTitle = text;
  pendingTitle = bookTitle;
}
void XELImport::PkgDCCREATOR(XELImportOEB* start, XELImportOEB*) {
  OpenInside(*this, start, kMetadata, kCreator);
}
// Every creator is kept, one a line; an empty one adds no blank line.
void XELImport::PkgDCCREATORCl(XELImportOEB* start, XELImportOEB*) {
  XELWideString text;
  if (!CloseMetadata(*this, start, kCreator, text) || text.IsEmpty()) return;
  author =
      author.IsEmpty() ? text : XELWideString(std::u16string(author.View()) + u"\r\n" + std::u16string(text.View()));
  pendingAuthor = author;
}
void XELImport::PkgDCDESCRIPTION(XELImportOEB* start, XELImportOEB*) {
  OpenInside(*this, start, kMetadata, kDescription);
}
void XELImport::PkgDCDESCRIPTIONCl(XELImportOEB* start, XELImportOEB*) {
  XELWideString text;
  if (CloseMetadata(*this, start, kDescription, text)) annotation = text;
}

// --- The walk and the readers' questions -------------------------------------------------

void XELImport::ParseMarkupElements() {
  XELImportOEB* element = firstElement;
  inTagWalk = true;
  tagEndMissing = false;
  while (element != nullptr) {
    XELImportOEB* following = element->next;
    if (StartsWithTagMark(element)) {
      tagStartElement = element;
      XELImportOEB* end = nullptr;
      // A "<" alone, or one that no ">" follows, stays text and goes at the end.
      if (FindTagEndElement(end) && end != nullptr) {
        following = end->next;
        std::u16string_view name = element->text.View().substr(1);
        if (element == end) name.remove_suffix(1);
        DispatchPackageTag(XELWideString(name), element, end);
      }
      tagStartElement = nullptr;
    } else if (element->kind == kXELElemSpace) {
      // References are left in the text runs: the handlers gather and decode
      // the text once. Spaces fold into one; none follows a line break.
      while (element->prev != nullptr && element->prev->kind == kXELElemSpace) {
        element->value += element->prev->value;
        delete element->prev;
      }
      if (element->value > 1) element->value = 1;
      if (element->prev != nullptr && element->prev->kind == kXELElemLineBreak) delete element;
    } else if (element->kind == kXELElemLineBreak) {
      const XELImportOEB* before = element->prev;
      const bool leading = before == nullptr;
      const bool third = before != nullptr && before->kind == kXELElemLineBreak &&
                         (before->prev == nullptr || before->prev->kind == kXELElemLineBreak);
      if (leading || third) delete element;
    }
    element = following;
  }
  inTagWalk = tagEndMissing = false;
  while (lastStyle != nullptr) delete lastStyle;
  for (element = firstElement; element != nullptr;) {
    XELImportOEB* following = element->next;
    if (element->kind != kXELElemPackageItem) delete element;
    element = following;
  }
}

XELImportOEB* XELImport::FindNamedElement(std::uint8_t subCode, const XELWideString& name) const {
  for (XELImportOEB* element = firstElement; element != nullptr; element = element->next) {
    if (element->kind == kXELElemPackageItem && element->value == subCode && element->text.View() == name.View())
      return element;
  }
  return nullptr;
}

// Each call stamps the items it visits with a new pass number, so a chain
// that comes back to an item ends there instead of looping.
XELImportOEB* XELImport::ResolveFallback(XELImportOEB* element) {
  if (element == nullptr) return nullptr;
  ++fallbackPass;
  XELWideString id = element->text;
  for (;;) {
    XELImportOEB* item = FindNamedElement(kXELPackageManifestItem, id);
    if (item == nullptr) return nullptr;
    if (item->passStamp == fallbackPass) return item;
    item->passStamp = fallbackPass;
    if (item->fallback.IsEmpty() || KindOfMimeType(item->mediaType) != 0) return item;
    id = item->fallback;
  }
}
