/*
 * Creates, links and destroys the records the import engine works on: tokens, package elements and
 * their side records. The engine's lists own them through intrusive links, and a record's
 * destructor takes it out of its list, so a plain delete is enough. Some records come in pairs,
 * such as a line marker and its line record, and deleting either side deletes the other; the side
 * that goes first cuts both pointers before it deletes its partner, which ends the recursion.
 * Tokens name their partners by a handle in the value, elements by a pointer. The Append and
 * Insert methods build these links, and Clear and its parts tear them down.
 */
#include "XEL_Import.h"

#include <stdexcept>
#include <utility>

#include "core/XELChars.h"
#include "core/XELListItem.h"
#include "core/XELMem.h"

namespace {

// A null owner means the record was never linked, as with the search keys of FindImage and
// FindLinkTarget, and there is nothing to undo. Resetting the owner makes a second call do
// nothing.
template <auto First, auto Last, class Record>
void UnlinkFromEngine(Record* record) {
  if (record->owner == nullptr) return;
  XELListUnlink<&Record::next, &Record::prev>(record, record->owner->*First, record->owner->*Last);
  record->owner = nullptr;
}

// Derives the record type from a list-end member: &XELImport::firstStyle has the type
// XELImportStyle* XELImport::*, so RecordOf gives XELImportStyle and callers of LinkNew need not
// name it.
template <class Member>
struct RecordOfMember;
template <class Owner, class Record>
struct RecordOfMember<Record * Owner::*> {
  using type = Record;
};
template <auto Member>
using RecordOf = typename RecordOfMember<decltype(Member)>::type;

// The new record goes in front of `before`, or to the end when that is null. The list owns it from
// then on; the returned pointer is only borrowed.
template <auto First, auto Last, class Record = RecordOf<First>>
Record* LinkNew(XELImport* engine, Record* before = nullptr) {
  auto* record = new Record();
  record->owner = engine;
  XELListLinkBefore<&Record::next, &Record::prev>(record, before, engine->*First, engine->*Last);
  return record;
}

// The end is read afresh in each round because a destructor may delete partners in this or another
// list, which would leave a saved neighbour dangling. The loop ends only because each destructor
// unlinks its own record.
template <auto Last>
void DeleteAllLastFirst(XELImport* engine) {
  while (engine->*Last != nullptr) delete (engine->*Last);
}

// The list operations of XELListItem.h, for tokens, whose links are not
// pointers.
void LinkTokenBefore(XELImportItem* item, XELImportItem* before, XELImportItem*& first, XELImportItem*& last) {
  // With no `before` the item goes to the end, so its predecessor is the present last token, or
  // null in an empty list, in which case the item becomes both first and last.
  XELImportItem* const after = before != nullptr ? static_cast<XELImportItem*>(before->prev) : last;
  item->next = before;
  item->prev = after;
  if (after != nullptr)
    after->next = item;
  else
    first = item;
  if (before != nullptr)
    before->prev = item;
  else
    last = item;
}

void UnlinkToken(XELImportItem* item, XELImportItem*& first, XELImportItem*& last) {
  XELImportItem* const before = item->prev;
  XELImportItem* const after = item->next;
  if (before != nullptr)
    before->next = after;
  else
    first = after;
  if (after != nullptr)
    after->prev = before;
  else
    last = before;
  // The destructor tells a linked token by its `prev`, so stale links here would make it unlink
  // the token a second time.
  item->next = nullptr;
  item->prev = nullptr;
}

int CompareNames(const XELWideString& a, const XELWideString& b) {
  return XELCompareNoCase(a.CStr(), a.Length(), b.CStr(), b.Length());
}

}  // namespace

// --- Record destructors ---------------------------------------------------------

void* XELImportItem::LinkNamed(std::uint32_t handle) const {
  return Owner()->itemLinks.At(handle);
}

// Value 0 means no partner. A first record gets a new handle, a further one replaces the record
// under the same handle, and null gives the handle back. The token's kind must be set before the
// call, since it decides whether the value is a handle at all.
void XELImportItem::SetLink(void* record) {
  XELImportLinkTable& links = Owner()->itemLinks;
  if (!HasLink(kind)) {
    // A kind without a side record keeps a count or code in the value.
    if (record != nullptr) throw std::logic_error("side record for a token kind without one");
    // The value stays as it is here: for these kinds it is data, not a handle to release.
    return;
  }
  if (value != 0) {
    if (record != nullptr) {
      links.Set(value, record);
      return;
    }
    links.Remove(value);
    value = 0;
  } else if (record != nullptr) {
    value = links.Add(record);
  }
}

// Deleting one token can take others with it: a style-save token deletes its state record, which
// deletes the style-restore token as well. A walk that deletes tokens must therefore not rely on a
// `next` it saved beforehand.
XELImportItem::~XELImportItem() {
  if (void* partner = Link()) {
    // Gives the handle back while the kind and value are still intact; the partner pointer was
    // fetched above and stays usable.
    SetLink(nullptr);
    switch (kind) {
      case kXELItemLineMarker:
        static_cast<XELImportLine*>(partner)->marker = nullptr;
        delete static_cast<XELImportLine*>(partner);
        break;
      case kXELItemOpenElement:
        static_cast<XELImportStyle*>(partner)->token = nullptr;
        delete static_cast<XELImportStyle*>(partner);
        break;
      case kXELItemStyleSave:
        static_cast<XELImportStyleState*>(partner)->saveToken = nullptr;
        delete static_cast<XELImportStyleState*>(partner);
        break;
      case kXELItemStyleRestore:
        static_cast<XELImportStyleState*>(partner)->restoreToken = nullptr;
        delete static_cast<XELImportStyleState*>(partner);
        break;
      case kXELItemAnchor:
      case kXELItemFileStart:
        static_cast<XELImportUrl*>(partner)->token = nullptr;
        delete static_cast<XELImportUrl*>(partner);
        break;
      // Only the handle is released here; the picture record stays in its list until it is deleted
      // there.
      default:  // pictures belong to the image list
        break;
    }
  }
  XELImport* const engine = Owner();
  // The part then begins at the following token. This must precede the unlinking, which sets
  // `next` to null.
  if (engine->partStart == this) engine->partStart = next;
  if (engine->tagStartItem == this) engine->tagStartItem = nullptr;
  // A scratch token was never linked.
  if (prev != nullptr || engine->firstItem == this) UnlinkToken(this, engine->firstItem, engine->lastItem);
}

// The size is ignored because the pool's blocks are made for exactly one XELImportItem. The block
// also leads back to the engine, so a token needs no owner field but must come from this pool for
// Owner to work.
void* XELImportItem::operator new(std::size_t, XELImport* engine) {
  return engine->itemPool.Alloc();
}

XELImportOEB::~XELImportOEB() {
  if (style != nullptr) {
    XELImportStyle* partner = style;
    style = nullptr;
    partner->element = nullptr;
    delete partner;
  }
  // Has to come before the unlinking, which clears the owner.
  if (owner != nullptr && owner->tagStartElement == this) owner->tagStartElement = nullptr;
  UnlinkFromEngine<&XELImport::firstElement, &XELImport::lastElement>(this);
}

// A record sits in at most one of the two per-code vectors, under the code it was inserted with;
// the search of the other one finds nothing. The codes must not change while the record is listed,
// or the search misses it and a dangling pointer stays behind.
XELImportStyle::~XELImportStyle() {
  if (owner != nullptr) {
    // Records mostly go innermost first: look from the back.
    for (std::vector<XELImportStyle*>* records :
         {&owner->openTagRecords[tagCode], &owner->openPackageRecords[packageCode]}) {
      for (auto at = records->end(); at != records->begin();) {
        if (*--at == this) {
          records->erase(at);
          // The erase invalidates the iterator, so the loop must stop here; a record is listed
          // only once.
          break;
        }
      }
    }
  }
  if (token != nullptr) {
    XELImportItem* partner = token;
    token = nullptr;
    // Clears the token's handle first, so that its destructor finds no partner and does not delete
    // this record again.
    partner->SetLink(nullptr);
    delete partner;
  }
  if (element != nullptr) {
    XELImportOEB* partner = element;
    element = nullptr;
    partner->style = nullptr;
    delete partner;
  }
  UnlinkFromEngine<&XELImport::firstStyle, &XELImport::lastStyle>(this);
}

XELImportLine::~XELImportLine() {
  if (marker != nullptr) {
    XELImportItem* partner = marker;
    marker = nullptr;
    partner->SetLink(nullptr);
    delete partner;
  }
  // A record is in its engine's list from the moment it is made.
  XELImport* const engine = Owner();
  XELListUnlink<&XELImportLine::next, &XELImportLine::prev>(this, engine->firstLine, engine->lastLine);
}

void* XELImportLine::operator new(std::size_t, XELImport* engine) {
  return engine->linePool.Alloc();
}

// The fields are reset along with the block, so the record remains usable as a picture without
// data.
void XELImportImage::FreeData() {
  XELFreeBlock(data);
  data = nullptr;
  size = 0;
  capacity = 0;
}

XELImportImage::~XELImportImage() {
  // A missing tree node means the picture was never indexed, which is the case without a name. The
  // removal needs the owner and so comes before the unlinking.
  if (owner != nullptr && BTreeNode(0) != nullptr) owner->imageTree.Remove(this);
  FreeData();
  UnlinkFromEngine<&XELImport::firstImage, &XELImport::lastImage>(this);
}

XELImportUrl::~XELImportUrl() {
  if (token != nullptr) {
    XELImportItem* partner = token;
    token = nullptr;
    partner->SetLink(nullptr);
    delete partner;
  }
  if (owner != nullptr && BTreeNode(0) != nullptr) owner->linkTree.Remove(this);
  UnlinkFromEngine<&XELImport::firstLink, &XELImport::lastLink>(this);
}

XELImportNumber::~XELImportNumber() {
  UnlinkFromEngine<&XELImport::firstNumber, &XELImport::lastNumber>(this);
}

// Keeps the count of open tags by name in step: with two open DIV records the first deletion
// leaves 1, the second reaches 0 and erases the entry, so that names no longer open do not pile up
// in the map.
XELImportClass::~XELImportClass() {
  if (owner != nullptr && !tagName.IsEmpty()) {
    const auto counted = owner->openTagNames.find(std::u16string(tagName.View()));
    if (counted != owner->openTagNames.end() && --counted->second <= 0) owner->openTagNames.erase(counted);
  }
  // Not an owning pair: the state record outlives its open tag and only loses the pointer to it.
  if (state != nullptr) {
    state->openTag = nullptr;
    state = nullptr;
  }
  UnlinkFromEngine<&XELImport::firstClass, &XELImport::lastClass>(this);
}

XELImportCSS::~XELImportCSS() {
  UnlinkFromEngine<&XELImport::firstRule, &XELImport::lastRule>(this);
}

// Takes whichever of the two tokens still exists with it. When one of them started the deletion,
// it has already cleared its own pointer and only the other is deleted here.
XELImportStyleState::~XELImportStyleState() {
  for (XELImportItem** end : {&saveToken, &restoreToken}) {
    if (*end == nullptr) continue;
    XELImportItem* partner = *end;
    *end = nullptr;
    partner->SetLink(nullptr);
    delete partner;
  }
  if (openTag != nullptr) {
    openTag->state = nullptr;
    openTag = nullptr;
  }
  UnlinkFromEngine<&XELImport::firstState, &XELImport::lastState>(this);
}

// The owner here is the XELImportNum whose list holds the item, not the engine.
XELImportNumItem::~XELImportNumItem() {
  if (owner == nullptr) return;
  XELListUnlink<&XELImportNumItem::next, &XELImportNumItem::prev>(this, owner->first, owner->last);
  owner = nullptr;
}

XELImportNumItem* XELImportNum::Append() {
  auto* item = new XELImportNumItem();
  item->owner = this;
  XELListLinkBefore<&XELImportNumItem::next, &XELImportNumItem::prev>(item, nullptr, first, last);
  return item;
}

// Each deletion moves `last` back through the item's destructor until the list is empty.
void XELImportNum::Clear() {
  while (last != nullptr) delete last;
}

// --- The engine -------------------------------------------------------------------

XELImport::XELImport() : imageTree(0, &XELImport::CompareImages, this), linkTree(0, &XELImport::CompareLinks, this) {
  Clear();
  RegisterTagHandlers();
  headTag = XELWideString(u"HEAD");
  headEndTag = XELWideString(u"/HEAD");
  metaTag = XELWideString(u"META");
  contentAttribute = XELWideString(u"CONTENT");
  authorKey = XELWideString(u"AUTHOR:");
  titleKey = XELWideString(u"TITLE:");
  codepageKey = XELWideString(u"CODEPAGE:");
  languageKey = XELWideString(u"LANGUAGE:");
  headerStart = XELWideString(u"_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_");
  headerFinish = XELWideString(u"_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_");
}

// The records must go while the pools, trees, link table and per-code vectors still exist, because
// their destructors reach into them; member destruction would be too late.
XELImport::~XELImport() {
  Clear();
}

void XELImport::Clear() {
  ClearParse();
  ClearOutput();
  ClearElements();
  containerPaths = 0;
  // A document whose HEAD never closed must not hand its title or author to
  // the next document.
  pendingTitleElement.Clear();
  pendingTitle.Clear();
  pendingAuthor.Clear();
}

// The read position points into the deleted items, so it goes back to unset along with them.
void XELImport::ClearOutput() {
  DeleteAllLastFirst<&XELImport::lastOutput>(this);
  readItem = nullptr;
  readOffset = 0;
}

void XELImport::ClearElements() {
  DeleteAllLastFirst<&XELImport::lastElement>(this);
}

// Lines and styles take their marker tokens along, and the remaining tokens then take their own
// partners. Tokens go before images, so no picture token is left holding a handle to a freed
// picture. Since styles also delete their paired marker elements, some elements can disappear here
// too.
void XELImport::ClearParse() {
  DeleteAllLastFirst<&XELImport::lastClass>(this);
  DeleteAllLastFirst<&XELImport::lastLine>(this);
  DeleteAllLastFirst<&XELImport::lastStyle>(this);
  DeleteAllLastFirst<&XELImport::lastItem>(this);
  DeleteAllLastFirst<&XELImport::lastImage>(this);
  DeleteAllLastFirst<&XELImport::lastLink>(this);
  DeleteAllLastFirst<&XELImport::lastNumber>(this);
  DeleteAllLastFirst<&XELImport::lastRule>(this);
  DeleteAllLastFirst<&XELImport::lastState>(this);
  // The tokens' texts go with the last token (a scratch token may outlive
  // the list).
  if (itemPool.LiveBlocks() == 0) texts.Release();
  partStart = nullptr;
  tagStartItem = nullptr;

  XELFreeBlock(runBuffer);
  runBuffer = nullptr;
  runCapacity = runLength = 0;
  runFlags = 0;
  shortLines = longLines = 0;
  fallbackPass = 0;
  elementMode = 0;
  preformatted = headerAuthor = languageFlag = 0;
  inTagWalk = tagEndMissing = commentEndMissing = false;

  // The pending title and author texts are not in this list: a caller that uses ClearParse alone
  // keeps them, and only Clear drops them.
  for (XELWideString* text : {&titleElementText, &bookTitle, &author, &annotation, &declaredCharset, &language, &series,
                              &partName, &partFolder})
    text->Clear();
  converter = XELCodepageConverter();
}

// --- Making records -------------------------------------------------------------

XELImportItem* XELImport::InsertItemBefore(XELImportItem* before, std::uint8_t kind) {
  auto* item = new (this) XELImportItem();
  LinkTokenBefore(item, before, firstItem, lastItem);
  item->kind = kind;
  return item;
}

// When `after` is the last token its `next` is null, which InsertItemBefore takes as the end, so
// no special case is needed. A null `after` gives the front, also in an empty list.
XELImportItem* XELImport::InsertItemAfter(XELImportItem* after, std::uint8_t kind) {
  return InsertItemBefore(after != nullptr ? after->next : firstItem, kind);
}

// Moves only the space count: a word followed by 3 spaces ends up with 0 and the new word with 3.
// Dividing the text is left to the caller.
XELImportItem* XELImport::InsertWordAfter(XELImportItem* word) {
  XELImportItem* tail = InsertItemAfter(word, kXELItemWord);
  tail->SetSpacesAfter(word->SpacesAfter());
  word->SetSpacesAfter(0);
  return tail;
}

XELImportItem* XELImport::InsertControlBefore(XELImportItem* before, std::uint8_t code, const XELWideString& text) {
  XELImportItem* item = InsertItemBefore(before, kXELItemControl);
  // For a control token the value is the code itself, not a handle into the link table.
  item->value = code;
  item->text = text;
  return item;
}

XELImportItem* XELImport::InsertControlAfter(XELImportItem* after, std::uint8_t code, const XELWideString& text) {
  return InsertControlBefore(after != nullptr ? after->next : firstItem, code, text);
}

XELImportOEB* XELImport::AppendElement(std::uint8_t kind, XELImportOEB* before) {
  XELImportOEB* element = LinkNew<&XELImport::firstElement, &XELImport::lastElement>(this, before);
  element->kind = kind;
  return element;
}

XELImportStyle* XELImport::AppendStyle() {
  return LinkNew<&XELImport::firstStyle, &XELImport::lastStyle>(this);
}
XELImportLine* XELImport::AppendLine() {
  auto* line = new (this) XELImportLine();
  XELListLinkBefore<&XELImportLine::next, &XELImportLine::prev>(line, nullptr, firstLine, lastLine);
  // Indexes rise along the list from 0 but are not renumbered on deletion: after 0, 1, 2 lose 1,
  // the next line still gets 3.
  line->index = line->prev != nullptr ? line->prev->index + 1 : 0;
  return line;
}
XELImportNumber* XELImport::AppendNumber() {
  return LinkNew<&XELImport::firstNumber, &XELImport::lastNumber>(this);
}
XELImportClass* XELImport::AppendClass() {
  return LinkNew<&XELImport::firstClass, &XELImport::lastClass>(this);
}
XELImportCSS* XELImport::AppendRule() {
  return LinkNew<&XELImport::firstRule, &XELImport::lastRule>(this);
}
XELImportStyleState* XELImport::AppendState() {
  return LinkNew<&XELImport::firstState, &XELImport::lastState>(this);
}

XELImportImage* XELImport::AppendImage(const XELWideString& name, std::uint8_t binary, std::uint8_t kind) {
  XELImportImage* image = LinkNew<&XELImport::firstImage, &XELImport::lastImage>(this);
  image->name = name;
  image->binary = binary;
  image->kind = kind;
  // The name and binary flag must be set before this point because the tree orders by them, and
  // they must not change while the picture is indexed. The kind plays no part in the order.
  if (!name.IsEmpty()) imageTree.Insert(image);
  return image;
}

XELImportUrl* XELImport::AppendLink(const XELWideString& name) {
  XELImportUrl* url = LinkNew<&XELImport::firstLink, &XELImport::lastLink>(this);
  url->name = name;
  if (!name.IsEmpty()) linkTree.Insert(url);
  return url;
}

// The marker goes in front of `before`, but the record is put at the end of the line list. Records
// and their indexes therefore follow document order only if the markers are inserted from front to
// back.
XELImportLine* XELImport::InsertLineMarker(XELImportItem* before) {
  XELImportItem* marker = InsertItemBefore(before, kXELItemLineMarker);
  XELImportLine* line = AppendLine();
  line->marker = marker;
  // Both directions are needed: the destructors of token and record find each other through them.
  marker->SetLink(line);
  return line;
}

XELImportStyle* XELImport::InsertOpenElement(XELImportItem* before, std::uint8_t tagCode) {
  XELImportItem* marker = InsertItemBefore(before, kXELItemOpenElement);
  XELImportStyle* style = AppendStyle();
  style->token = marker;
  style->tagCode = tagCode;
  // One counter serves both tag and package records and is not reset by Clear, so a higher serial
  // means opened later even between records in different per-code vectors.
  style->serial = ++styleSerial;
  openTagRecords[tagCode].push_back(style);
  marker->SetLink(style);
  return style;
}

// The counterpart of InsertOpenElement for package files: the marker is an element and holds its
// record by plain pointer instead of a handle.
XELImportStyle* XELImport::InsertOpenPackageElement(XELImportOEB* before, std::uint8_t packageCode) {
  XELImportOEB* marker = AppendElement(kXELElemOpenElement, before);
  XELImportStyle* style = AppendStyle();
  style->element = marker;
  style->packageCode = packageCode;
  style->serial = ++styleSerial;
  openPackageRecords[packageCode].push_back(style);
  marker->style = style;
  return style;
}

// --- The two indexes ---------------------------------------------------------------

int XELImport::CompareImages(void*, TBTreeItem* a, TBTreeItem* b) {
  auto* imageA = static_cast<XELImportImage*>(a);
  auto* imageB = static_cast<XELImportImage*>(b);
  const int names = CompareNames(imageA->name, imageB->name);
  if (names != 0) return names;
  // Any nonzero flag counts as binary, and binary pictures sort first: "a.png" with flag 1 against
  // "A.PNG" with flag 0 gives -1, while flags 1 and 2 compare equal.
  if ((imageA->binary != 0) == (imageB->binary != 0)) return 0;
  return imageA->binary != 0 ? -1 : 1;
}

int XELImport::CompareLinks(void*, TBTreeItem* a, TBTreeItem* b) {
  return CompareNames(static_cast<XELImportUrl*>(a)->name, static_cast<XELImportUrl*>(b)->name);
}

// Searches with a temporary record as the key. It is in neither list nor tree, so its destructor
// leaves the engine alone.
XELImportImage* XELImport::FindImage(const XELWideString& name, std::uint8_t binary) {
  if (name.IsEmpty()) return nullptr;
  XELImportImage key;
  key.name = name;
  key.binary = binary;
  auto* found = static_cast<XELImportImage*>(imageTree.Find(&key));
  // The tree's answer is compared with the key once more, so only a picture equal in both name and
  // flag is returned.
  return found != nullptr && CompareImages(this, found, &key) == 0 ? found : nullptr;
}

XELImportUrl* XELImport::FindLinkTarget(const XELWideString& name) {
  if (name.IsEmpty()) return nullptr;
  XELImportUrl key;
  key.name = name;
  auto* found = static_cast<XELImportUrl*>(linkTree.Find(&key));
  return found != nullptr && CompareLinks(this, found, &key) == 0 ? found : nullptr;
}
