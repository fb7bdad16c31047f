// FictionBook tag handlers: the metadata of TITLE-INFO goes into the
// engine's texts (author, title, annotation, language, series), the body's
// structure into line breaks and control codes, BINARY elements into
// picture data.
#include <string>

#include "XEL_Import.h"
#include "core/XELStringUtils.h"

namespace {

// FictionBook element codes of the open-element records.
enum : std::uint8_t {
  kFictionBook = 25,
  kTitleInfo = 27,
  kAuthor = 29,
  kLastName = 30,
  kBookTitle = 31,
  kHomePage = 32,
  kEmail = 33,
  kAnnotation = 34,
  kStyleSheet = 37,
  kGenre = 38,
  kBinary = 39,
  kDescription = 40,
  kBody = 41,
  kStanza = 43,
  kCoverPage = 44,
  kLang = 45,
  kId = 46,
  kEmphasis = 48,
};

// A line break in front of the item unless one stands directly before it
// or nothing does.
void ParagraphBreak(XELImport& engine, XELImportItem* before) {
  if (before->prev == nullptr || before->prev->kind == kXELItemLineBreak) return;
  engine.InsertItemBefore(before, kXELItemLineBreak);
}

// One space in front of the tag unless a space stands directly before it.
void SeparatorSpace(XELImport& engine, XELImportItem* tag) {
  if (tag->prev != nullptr && tag->prev->kind == kXELItemSpace) return;
  engine.InsertItemBefore(tag, kXELItemSpace)->value = 1;
}

// Closes the element; the first item of its content, or null when nothing
// was closed or the element is empty.
XELImportItem* CloseWithContent(XELImport& engine, std::uint8_t enclosing, std::uint8_t code, XELImportItem* tag) {
  XELImportItem* content = engine.CloseElement(enclosing, code);
  return content != tag ? content : nullptr;
}

// The element's text, trimmed. Its references were decoded by the
// gathering; decoding once more would eat "&amp;lt;" and any "&" that a
// later ";" follows.
// The blank that separates a paragraph from the next one's tag is no part
// of the paragraph's line: each line loses its trailing blanks.
XELWideString ContentText(XELImport& engine, XELImportItem* content, XELImportItem* tag) {
  XELWideString gathered;
  engine.GatherText(content, tag->prev, gathered);
  const XELWideString trimmed = XELTrim(gathered);
  std::u16string text;
  for (char16_t unit : trimmed.View()) {
    if (unit == u'\r')
      while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.pop_back();
    text.push_back(unit);
  }
  return XELWideString(text);
}

// Closes the element and removes the text of its content; pictures,
// control items and markers stay.
void CloseRemovingContent(XELImport& engine, std::uint8_t enclosing, std::uint8_t code, XELImportItem* tag) {
  if (XELImportItem* content = CloseWithContent(engine, enclosing, code, tag))
    engine.DeleteTextItems(content, tag->prev);
}

void OpenInside(XELImport& engine, std::uint8_t enclosing, std::uint8_t code, XELImportItem* tag) {
  if (engine.FindOpenElement(enclosing) != nullptr) engine.InsertOpenElement(tag, code);
}

// The picture of that name and flag, made when new.
XELImportImage* PictureOf(XELImport& engine, const XELWideString& name, std::uint8_t binary) {
  XELImportImage* picture = engine.FindImage(name, binary);
  return picture != nullptr ? picture : engine.AppendImage(name, binary);
}

}  // namespace

void XELImport::TagFICTIONBOOK(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kFictionBook);
}

void XELImport::TagFICTIONBOOKCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  if (XELImportItem* content = CloseWithContent(*this, 0, kFictionBook, start)) {
    InsertControlBefore(content, kXELCodeBodyOn);
    InsertControlBefore(start, kXELCodeBodyOff);
  }
}

// Elements whose text never reaches the book: the metadata block, contacts,
// genres and style sheets.
void XELImport::TagDESCRIPTION(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kDescription);
}
void XELImport::TagDESCRIPTIONCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseRemovingContent(*this, 0, kDescription, start);
}
void XELImport::TagTITLEINFO(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kTitleInfo);
}
void XELImport::TagTITLEINFOCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseRemovingContent(*this, 0, kTitleInfo, start);
}
void XELImport::TagHOMEPAGE(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kHomePage);
}
void XELImport::TagHOMEPAGECl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseRemovingContent(*this, 0, kHomePage, start);
}
void XELImport::TagEMAIL(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kEmail);
}
void XELImport::TagEMAILCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseRemovingContent(*this, 0, kEmail, start);
}
void XELImport::TagGENRE(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kGenre);
}
void XELImport::TagGENRECl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseRemovingContent(*this, 0, kGenre, start);
}
void XELImport::TagSTYLESHEET(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kStyleSheet);
}
void XELImport::TagSTYLESHEETCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseRemovingContent(*this, 0, kStyleSheet, start);
}
void XELImport::TagID(XELImportItem* start, XELImportItem*, XELWideString&) {
  OpenInside(*this, kTitleInfo, kId, start);
}
void XELImport::TagIDCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseRemovingContent(*this, kTitleInfo, kId, start);
}
// The cover's picture item stays where it stands, before the first body.
void XELImport::TagCOVERPAGE(XELImportItem* start, XELImportItem*, XELWideString&) {
  OpenInside(*this, kTitleInfo, kCoverPage, start);
}
void XELImport::TagCOVERPAGECl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseRemovingContent(*this, kTitleInfo, kCoverPage, start);
}

// --- Authors -----------------------------------------------------------------------

void XELImport::TagAUTHOR(XELImportItem* start, XELImportItem*, XELWideString&) {
  OpenInside(*this, kTitleInfo, kAuthor, start);
}

// Every author of TITLE-INFO, one a line. An author with no name text (only
// an e-mail address, say) adds no empty line, which the library would file
// as a nameless author.
void XELImport::TagAUTHORCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  XELImportItem* content = CloseWithContent(*this, kTitleInfo, kAuthor, start);
  if (content == nullptr) return;
  const XELWideString name = ContentText(*this, content, start);
  DeleteTextItems(content, start->prev);
  if (name.IsEmpty()) return;
  author =
      author.IsEmpty() ? name : XELWideString(std::u16string(author.View()) + u"\r\n" + std::u16string(name.View()));
  pendingAuthor = author;
}

void XELImport::TagLASTNAME(XELImportItem* start, XELImportItem*, XELWideString&) {
  OpenInside(*this, kAuthor, kLastName, start);
}

// The first word of the surname carries the surname mark "&".
void XELImport::TagLASTNAMECl(XELImportItem* start, XELImportItem*, XELWideString&) {
  XELImportItem* content = CloseWithContent(*this, kAuthor, kLastName, start);
  if (content == nullptr) return;
  for (XELImportItem* item = content; item != start; item = item->next) {
    if (item->kind != kXELItemWord) continue;
    item->text = std::u16string(u"&").append(item->text.View());
    headerAuthor = 1;
    break;
  }
  SeparatorSpace(*this, start);
}

// The first and middle names end with a space before the next part.
void XELImport::TagNamePartCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  SeparatorSpace(*this, start);
}

// --- Title, annotation, language, series ----------------------------------------------

void XELImport::TagBOOKTITLE(XELImportItem* start, XELImportItem*, XELWideString&) {
  OpenInside(*this, kTitleInfo, kBookTitle, start);
}

void XELImport::TagBOOKTITLECl(XELImportItem* start, XELImportItem*, XELWideString&) {
  XELImportItem* content = CloseWithContent(*this, kTitleInfo, kBookTitle, start);
  if (content == nullptr) return;
  bookTitle = ContentText(*this, content, start);
  pendingTitle = bookTitle;
  DeleteTextItems(content, start->prev);
}

void XELImport::TagANNOTATION(XELImportItem* start, XELImportItem*, XELWideString&) {
  OpenInside(*this, kTitleInfo, kAnnotation, start);
}

void XELImport::TagANNOTATIONCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  XELImportItem* content = CloseWithContent(*this, kTitleInfo, kAnnotation, start);
  if (content == nullptr) return;
  annotation = ContentText(*this, content, start);
  DeleteTextItems(content, start->prev);
}

void XELImport::TagLANG(XELImportItem* start, XELImportItem*, XELWideString&) {
  OpenInside(*this, kTitleInfo, kLang, start);
}

void XELImport::TagLANGCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  XELImportItem* content = CloseWithContent(*this, kTitleInfo, kLang, start);
  if (content == nullptr) return;
  language = ContentText(*this, content, start);
  ResolveLanguage();
  DeleteTextItems(content, start->prev);
}

// The series text is the name, "\" and the number; the first SEQUENCE wins.
void XELImport::TagSEQUENCE(XELImportItem*, XELImportItem*, XELWideString& text) {
  if (!series.IsEmpty()) return;
  SetSource(text);
  XELWideString name;
  XELWideString number;
  const bool hasName =
      (ReadAttributePair(XELWideString(u"NAME"), XELWideString(u"NUMBER"), false, number, name) & 1) != 0;
  if (!hasName) {
    series = XELWideString(u"\\" + std::u16string(number.View()));
  } else if (!number.IsEmpty()) {
    series = XELWideString(std::u16string(name.View()) + u"\\" + std::u16string(number.View()));
  } else {
    series = name;
  }
}

// --- Pictures ------------------------------------------------------------------------

void XELImport::TagBINARY(XELImportItem* start, XELImportItem*, XELWideString& text) {
  InsertOpenElement(start, kBinary);
  SetSource(text);
  XELWideString id;
  XELWideString contentType;
  if (!ReadBinaryAttributes(id, contentType)) return;
  XELImportImage* picture = PictureOf(*this, id, 1);
  // A second BINARY of an id already filled is dropped: appending its bytes
  // would corrupt the first picture.
  if (picture->size != 0) return;
  InsertItemBefore(start, kXELItemPictureData)->SetLink(picture);
  picture->kind = KindOfMimeType(contentType);
}

void XELImport::TagBINARYCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  XELImportItem* content = CloseWithContent(*this, 0, kBinary, start);
  if (content == nullptr) return;
  if (content->kind == kXELItemPictureData) DecodeBase64(content->Image(), content->next, start);
  DeleteTextItems(content, start->prev);
}

// A picture reference: "#id" names a BINARY of the document, anything else
// a file. The picture stands in a paragraph of its own.
void XELImport::TagIMAGE(XELImportItem* start, XELImportItem*, XELWideString& text) {
  SetSource(text);
  XELWideString href;
  if (!ReadLinkHref(href) || href.IsEmpty()) return;
  std::u16string name(href.View());
  std::uint8_t binary = 0;
  if (name[0] == u'#') {
    name.erase(0, 1);
    binary = 1;
  }
  if (name.starts_with(u"../")) name.erase(0, 3);
  if (name.empty()) return;
  PlacePicture(start, PictureOf(*this, XELWideString(name), binary));
}

// --- Body structure -------------------------------------------------------------------

void XELImport::TagSTANZA(XELImportItem* start, XELImportItem*, XELWideString&) {
  OpenInside(*this, kBody, kStanza, start);
}

void XELImport::TagSTANZACl(XELImportItem* start, XELImportItem*, XELWideString&) {
  XELImportItem* content = CloseWithContent(*this, kBody, kStanza, start);
  if (content == nullptr) return;
  ParagraphBreak(*this, content);
  InsertControlBefore(content, kXELCodeStanzaOn);
  InsertControlBefore(start, kXELCodeStanzaOff);
  InsertItemBefore(start, kXELItemLineBreak);
}

void XELImport::TagEMPHASIS(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kEmphasis);
}

void XELImport::TagEMPHASISCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  if (XELImportItem* content = CloseWithContent(*this, 0, kEmphasis, start)) {
    InsertControlBefore(content, kXELCodeItalicOn);
    InsertControlBefore(start, kXELCodeItalicOff);
  }
}
