// Open-element records, token ranges and lines, and base64 picture data:
// the toolkit the tag handlers share.
#include <cstring>
#include <limits>
#include <string>

#include "XEL_Import.h"
#include "core/XELChars.h"
#include "core/XELMem.h"

bool XELImport::ReadSrc(XELWideString& out) {
  return ReadAttribute(XELWideString(u"SRC"), out, false);
}

bool XELImport::ReadLinkHref(XELWideString& out) {
  return ReadAttribute(XELWideString(u"L:HREF"), out, false) || ReadAttribute(XELWideString(u"XLINK:HREF"), out, false);
}

bool XELImport::ReadBinaryAttributes(XELWideString& id, XELWideString& contentType) {
  return ReadAttributePair(XELWideString(u"ID"), XELWideString(u"CONTENT-TYPE"), false, contentType, id) == 3;
}

// --- Open elements -----------------------------------------------------------------

namespace {

// The innermost (last) record of the list that still has its marker.
template <class Marker>
XELImportStyle* Innermost(const XELImport& engine, const std::vector<XELImportStyle*>& records,
                          Marker* XELImportStyle::*marker) {
  for (auto at = records.rbegin(); at != records.rend(); ++at) {
    ++engine.scanSteps;
    if ((*at)->*marker != nullptr) return *at;
  }
  return nullptr;
}

// The outermost (first) record of the list that still has its marker.
template <class Marker>
XELImportStyle* Outermost(const XELImport& engine, const std::vector<XELImportStyle*>& records,
                          Marker* XELImportStyle::*marker) {
  for (XELImportStyle* record : records) {
    ++engine.scanSteps;
    if (record->*marker != nullptr) return record;
  }
  return nullptr;
}

// Finds the record to close: the innermost of `wanted` with a marker, inside
// the outermost of `enclosingCode` (when not 0). Null when there is none.
template <class Marker>
XELImportStyle* FindToClose(const XELImport& engine, const std::vector<XELImportStyle*> (&records)[256],
                            Marker* XELImportStyle::*marker, std::uint8_t enclosingCode, std::uint8_t wanted) {
  const XELImportStyle* enclosing = nullptr;
  if (enclosingCode != 0) {
    enclosing = Outermost(engine, records[enclosingCode], marker);
    if (enclosing == nullptr) return nullptr;
  }
  XELImportStyle* found = Innermost(engine, records[wanted], marker);
  if (found == nullptr || (enclosing != nullptr && found->serial <= enclosing->serial)) return nullptr;
  return found;
}

}  // namespace

XELImportStyle* XELImport::FindOpenElement(std::uint8_t code) const {
  return Innermost(*this, openTagRecords[code], &XELImportStyle::token);
}

XELImportStyle* XELImport::FindOpenPackageElement(std::uint8_t code) const {
  return Innermost(*this, openPackageRecords[code], &XELImportStyle::element);
}

XELImportItem* XELImport::CloseElement(std::uint8_t enclosingCode, std::uint8_t code) {
  closedElementText.Clear();
  XELImportStyle* found = FindToClose(*this, openTagRecords, &XELImportStyle::token, enclosingCode, code);
  if (found == nullptr) return nullptr;
  closedElementText = found->text;
  XELImportItem* result = found->token->next;
  // Elements left open inside the closed one are discarded: their markers
  // stay as empty tokens, so no closing action ever happens for them.
  while (lastStyle != found) {
    XELImportStyle* inner = lastStyle;
    if (XELImportItem* marker = inner->token) {
      marker->SetLink(nullptr);
      marker->kind = kXELItemEmpty;
      inner->token = nullptr;
    }
    delete inner;  // deletes its marker element, if any
  }
  delete found;  // with its marker token and element
  return result;
}

XELImportOEB* XELImport::ClosePackageElement(std::uint8_t enclosingCode, std::uint8_t code) {
  closedElementText.Clear();
  XELImportStyle* found = FindToClose(*this, openPackageRecords, &XELImportStyle::element, enclosingCode, code);
  if (found == nullptr) return nullptr;
  closedElementText = found->text;
  XELImportOEB* result = found->element->next;
  while (lastStyle != found) {
    XELImportStyle* inner = lastStyle;
    if (XELImportOEB* marker = inner->element) {
      marker->kind = 0;
      marker->style = nullptr;
      inner->element = nullptr;
    }
    delete inner;  // deletes its marker token, if any
  }
  delete found;
  return result;
}

// --- Tokens ---------------------------------------------------------------------------

XELImportItem* XELImport::PreviousContentItem(XELImportItem* item) const {
  if (item == nullptr) return nullptr;
  for (XELImportItem* before = item->prev; before != nullptr; before = before->prev) {
    switch (before->kind) {
      case kXELItemEndOfPart:
        return nullptr;
      case kXELItemWord:
      case kXELItemSpace:
      case kXELItemLineBreak:
      case kXELItemTab:
      case kXELItemPicture:
        return before;
      default:
        break;
    }
  }
  return nullptr;
}

XELWideString XELImport::ReadLine(XELImportItem*& cursor) const {
  std::u16string line;
  while (cursor != nullptr && cursor->kind != kXELItemLineBreak) {
    if (cursor->kind == kXELItemWord) line.append(cursor->text.View()).append(cursor->SpacesAfter(), u' ');
    if (cursor->kind == kXELItemSpace) line.append(cursor->value, u' ');
    cursor = cursor->next;
  }
  if (cursor != nullptr) cursor = cursor->next;
  return XELWideString(line);
}

XELImportItem* XELImport::SplitWordItem(XELImportItem* item, std::int32_t position) {
  if (item == nullptr || item->kind != kXELItemWord || position <= 0 || position >= item->text.Length() - 1)
    return item;
  XELImportItem* tail = InsertWordAfter(item);
  tail->text = item->text.View().substr(static_cast<std::size_t>(position));
  item->text = item->text.View().substr(0, static_cast<std::size_t>(position));
  return tail;
}

// --- Base64 ----------------------------------------------------------------------------

namespace {

int Base64Value(char16_t unit) {
  if (unit >= u'A' && unit <= u'Z') return unit - u'A';
  if (unit >= u'a' && unit <= u'z') return unit - u'a' + 26;
  if (unit >= u'0' && unit <= u'9') return unit - u'0' + 52;
  if (unit == u'+') return 62;
  if (unit == u'/') return 63;
  return -1;
}

// Appends bytes to a picture's data; the buffer doubles, so that a long
// binary costs a linear number of copies. False when the data would pass
// what a picture's 32-bit size can hold.
bool AppendPictureBytes(XELImportImage* picture, const std::uint8_t* bytes, std::size_t count) {
  const std::size_t size = static_cast<std::size_t>(picture->size);
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - size) return false;
  if (size + count > picture->capacity) {
    std::size_t capacity = picture->capacity < 4096 ? 4096 : picture->capacity;
    while (capacity < size + count) capacity *= 2;
    auto* grown = static_cast<std::uint8_t*>(XELAllocBlock(capacity));
    if (size > 0) std::memcpy(grown, picture->data, size);
    XELFreeBlock(picture->data);
    picture->data = grown;
    picture->capacity = capacity;
  }
  std::memcpy(picture->data + size, bytes, count);
  picture->size = static_cast<std::int32_t>(size + count);
  return true;
}

// Base64 text fed in pieces into a picture's data.
class Base64Reader {
 public:
  explicit Base64Reader(XELImportImage* picture) : picture_(picture) {}

  // False once the text has ended (padding) or the data is full.
  bool Feed(std::u16string_view text) {
    for (char16_t unit : text) {
      if (unit == u'=') {
        // Padding: what the partial group holds, then nothing more.
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(group_ >> 16), static_cast<std::uint8_t>(group_ >> 8)};
        if (characters_ >= 2) AppendPictureBytes(picture_, bytes, static_cast<std::size_t>(characters_ - 1));
        return false;
      }
      const int value = Base64Value(unit);
      if (value < 0) continue;  // line breaks, blanks, foreign characters
      group_ |= static_cast<std::uint32_t>(value) << (18 - 6 * characters_);
      if (++characters_ == 4) {
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(group_ >> 16), static_cast<std::uint8_t>(group_ >> 8),
                                       static_cast<std::uint8_t>(group_)};
        if (!AppendPictureBytes(picture_, bytes, 3)) return false;
        group_ = 0;
        characters_ = 0;
      }
    }
    return true;
  }

  // A partial group without "=" is dropped. Trims the buffer to its bytes.
  void Finish();

 private:
  XELImportImage* picture_;
  std::uint32_t group_ = 0;
  int characters_ = 0;
};

void Base64Reader::Finish() {
  XELImportImage* picture = picture_;
  if (picture->size == 0) {
    picture->FreeData();
  } else if (static_cast<std::size_t>(picture->size) < picture->capacity) {
    auto* trimmed = static_cast<std::uint8_t*>(XELAllocBlock(static_cast<std::size_t>(picture->size)));
    std::memcpy(trimmed, picture->data, static_cast<std::size_t>(picture->size));
    XELFreeBlock(picture->data);
    picture->data = trimmed;
    picture->capacity = static_cast<std::size_t>(picture->size);
  }
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view start) {
  return text.size() >= start.size() && XELCompareNoCase(text.data(), static_cast<std::int32_t>(start.size()),
                                                         start.data(), static_cast<std::int32_t>(start.size())) == 0;
}

}  // namespace

void XELImport::DecodeBase64(XELImportImage* picture, XELImportItem* first, XELImportItem* end) {
  if (picture == nullptr) return;
  Base64Reader reader(picture);
  for (XELImportItem* item = first; item != nullptr && item != end; item = item->next)
    if (item->kind == kXELItemWord && !reader.Feed(item->text.View())) break;
  reader.Finish();
}

bool XELImport::IsDataAddress(std::u16string_view address) {
  return StartsWithNoCase(address, u"data:");
}

bool XELImport::DecodeDataAddress(XELImportImage* picture, std::u16string_view address) {
  if (picture == nullptr || !IsDataAddress(address)) return false;
  const std::size_t comma = address.find(u',');
  if (comma == std::u16string_view::npos) return false;
  std::u16string_view type = address.substr(5, comma - 5);
  constexpr std::u16string_view kBase64 = u";base64";
  if (type.size() < kBase64.size() || !StartsWithNoCase(type.substr(type.size() - kBase64.size()), kBase64))
    return false;  // bytes written as text: no picture format of the book
  type.remove_suffix(kBase64.size());
  if (const std::size_t parameter = type.find(u';'); parameter != std::u16string_view::npos)
    type = type.substr(0, parameter);
  if (picture->size == 0) {
    Base64Reader reader(picture);
    reader.Feed(address.substr(comma + 1));
    reader.Finish();
  }
  // An unknown type is probed by the picture check like a name without
  // extension.
  const std::uint8_t kind = KindOfMimeType(XELWideString(type));
  picture->kind = kind != 0 ? kind : 15;
  return true;
}

void XELImport::PlacePicture(XELImportItem* start, XELImportImage* picture) {
  XELImportItem* before = start->prev;
  while (before != nullptr && before->kind == kXELItemSpace) before = before->prev;
  if (before != nullptr && before->kind == kXELItemWord) InsertItemBefore(start, kXELItemLineBreak);
  InsertItemBefore(start, kXELItemPicture)->SetLink(picture);
  InsertItemBefore(start, kXELItemLineBreak);
}
