// The HTML rows of the tag table, with the handlers FictionBook shares
// (P, A, BODY, TITLE, STYLE, STRONG, SUP). Each handler inserts its line
// breaks, control codes, words and pictures in front of the tag's first
// token; the dispatcher then removes the tag's own text.
#include <string>
#include <string_view>

#include "XEL_Import.h"
#include "core/XELChars.h"
#include "core/XELStringUtils.h"

namespace {

// Element codes of the open-element records.
enum : std::uint8_t {
  kElemStrong = 1,
  kElemEm = 3,
  kElemUnderline = 5,
  kElemStrike = 7,
  // The same value as kFictionBook in the FictionBook handlers. Their opening handler inserts the
  // record and TagSTYLECl looks for it under this code, so the two must stay equal.
  kElemFictionBook = 25,
  kElemTitle = 28,
  kElemStyle = 35,
  kElemScript = 36,
  // The same value as kBody in the FictionBook handlers: TagBODY here opens the record inside
  // which TagSTANZA works.
  kElemBody = 41,
  kElemHead = 42,
  kElemBold = 47,
  // H1 to H6 take 54 to 59, since the heading macro adds the level less one. kElemLink follows
  // directly at 60, so a new code must stay out of that range.
  kElemH1 = 54,
  kElemLink = 60,
};

bool EqualNoCase(const XELWideString& a, std::u16string_view b) {
  return XELCompareNoCase(a.CStr(), a.Length(), b.data(), static_cast<std::int32_t>(b.size())) == 0;
}

}  // namespace

// --- Shared actions --------------------------------------------------------------

void XELImport::InsertParagraphBreak(XELImportItem* before) {
  // The test looks at the direct neighbour, so a control item standing after a line break hides
  // that break and a second one is inserted. Handlers that write a code and a break depend on
  // their order for this reason.
  if (before == nullptr || before->prev == nullptr || before->prev->kind == kXELItemLineBreak) return;
  InsertItemBefore(before, kXELItemLineBreak);
}

void XELImport::InsertLineBreak(XELImportItem* before) {
  // Unconditional, so two BR tags in a row leave an empty line.
  InsertItemBefore(before, kXELItemLineBreak);
}

void XELImport::InsertDivisionBreak(XELImportItem* before) {
  // Judges by what PreviousContentItem finds instead of by the direct neighbour. With no content
  // in front, the division adds no break.
  const XELImportItem* previous = PreviousContentItem(before);
  if (previous == nullptr || previous->kind == kXELItemLineBreak) return;
  InsertItemBefore(before, kXELItemLineBreak);
}

void XELImport::InsertSeparatorSpace(XELImportItem* before) {
  // Unlike InsertParagraphBreak, this takes no null item, and at the start of the list it does
  // insert the space.
  if (before->prev != nullptr && before->prev->kind == kXELItemSpace) return;
  InsertItemBefore(before, kXELItemSpace)->value = 1;
}

namespace {

// Closes the element; the first item of its content, or null when it was
// not open or holds nothing.
XELImportItem* CloseWithContent(XELImport& engine, XELImportItem* tag, std::uint8_t enclosing, std::uint8_t code) {
  // CloseElement gives back the tag itself when nothing stands between the two tags. Turning that
  // into null matters to callers that use tag->prev as the last content item: their range would
  // end before it began.
  XELImportItem* content = engine.CloseElement(enclosing, code);
  return content != nullptr && content != tag ? content : nullptr;
}

// A closing tag of a style element: the on code in front of the content,
// the off code in front of the tag.
void CloseStyle(XELImport& engine, XELImportItem* tag, std::uint8_t element, std::uint8_t on, std::uint8_t off) {
  // Both codes are written at the closing tag, so an element that is never closed leaves no on
  // code without its off code.
  if (XELImportItem* content = CloseWithContent(engine, tag, 0, element)) {
    engine.InsertControlBefore(content, on);
    engine.InsertControlBefore(tag, off);
  }
}

void CloseHeading(XELImport& engine, XELImportItem* tag, std::uint8_t element) {
  if (XELImportItem* content = CloseWithContent(engine, tag, 0, element)) {
    // The order gives break, on code, heading, off code, break. The first break must precede the
    // on code to stay outside the heading. After the off code the tag's direct neighbour is no
    // line break, so the last break is inserted even if the heading's own text ended with one.
    engine.InsertParagraphBreak(content);
    engine.InsertControlBefore(content, kXELCodeHeadingOn);
    engine.InsertControlBefore(tag, kXELCodeHeadingOff);
    engine.InsertParagraphBreak(tag);
  }
}

}  // namespace

// --- Blocks and breaks ---------------------------------------------------------------

void XELImport::TagP(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertParagraphBreak(start);
}

void XELImport::TagBR(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertLineBreak(start);
}

void XELImport::TagDT(XELImportItem* start, XELImportItem*, XELWideString&) {
  // After text this makes two breaks, an empty line before the term. Directly after a line break,
  // or at the start of the list, the first call adds nothing and one break results.
  InsertParagraphBreak(start);
  InsertLineBreak(start);
}

void XELImport::TagDIV(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertDivisionBreak(start);
}

void XELImport::TagDIVCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  // A closing DIV keeps words apart without ending the line: "a</div>b" reads "a b". The break
  // comes with the next opening DIV, so nested closing tags do not pile up empty lines.
  InsertSeparatorSpace(start);
}

void XELImport::TagSUP(XELImportItem* start, XELImportItem*, XELWideString&) {
  // The mark is a word of its own in front of the raised text, so "x<sup>2" reads as "x^2".
  InsertItemBefore(start, kXELItemWord)->text = XELWideString(u"^");
}

void XELImport::TagHTML(XELImportItem*, XELImportItem*, XELWideString&) {}

// --- Lists -------------------------------------------------------------------------------

void XELImport::TagUL(XELImportItem* start, XELImportItem*, XELWideString&) {
  // Lists keep no open-element record: their codes are written as each tag comes, not at the
  // closing tag as with text styles. The break goes first so that the code starts a line.
  InsertParagraphBreak(start);
  InsertControlBefore(start, kXELCodeBulletsOn);
}

void XELImport::TagULCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertParagraphBreak(start);
  InsertControlBefore(start, kXELCodeBulletsOff);
}

void XELImport::TagOL(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertParagraphBreak(start);
  InsertControlBefore(start, kXELCodeNumbersOn);
}

void XELImport::TagOLCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertParagraphBreak(start);
  InsertControlBefore(start, kXELCodeNumbersOff);
}

void XELImport::TagLI(XELImportItem* start, XELImportItem*, XELWideString&) {
  // The break is unconditional because the list's on code may stand directly in front, and the
  // entry must still begin a line of its own.
  InsertLineBreak(start);
  InsertControlBefore(start, kXELCodeListEntry);
}

// --- Preformatted text -------------------------------------------------------------

void XELImport::TagPRE(XELImportItem* start, XELImportItem*, XELWideString&) {
  // A flag, not a depth: one closing PRE clears it, however many were opened.
  preformatted = 1;
  InsertParagraphBreak(start);
  InsertControlBefore(start, kXELCodeReflow);
}

void XELImport::TagPRECl(XELImportItem* start, XELImportItem*, XELWideString&) {
  preformatted = 0;
  // The code goes in before the break, so the break is inserted even when the preformatted text
  // already ended with one.
  InsertControlBefore(start, kXELCodeParagraphPerLine);
  InsertParagraphBreak(start);
}

// --- Text styles ---------------------------------------------------------------------

void XELImport::TagSTRONG(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kElemStrong);
}

void XELImport::TagSTRONGCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseStyle(*this, start, kElemStrong, kXELCodeBoldOn, kXELCodeBoldOff);
}

void XELImport::TagB(XELImportItem* start, XELImportItem*, XELWideString&) {
  // B has a record code apart from STRONG, so a closing B cannot close an open STRONG, though both
  // produce the same bold codes.
  InsertOpenElement(start, kElemBold);
}

void XELImport::TagBCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseStyle(*this, start, kElemBold, kXELCodeBoldOn, kXELCodeBoldOff);
}

void XELImport::TagEM(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kElemEm);
}

void XELImport::TagEMCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseStyle(*this, start, kElemEm, kXELCodeItalicOn, kXELCodeItalicOff);
}

void XELImport::TagU(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kElemUnderline);
}

void XELImport::TagUCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseStyle(*this, start, kElemUnderline, kXELCodeUnderlineOn, kXELCodeUnderlineOff);
}

void XELImport::TagS(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kElemStrike);
}

void XELImport::TagSCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseStyle(*this, start, kElemStrike, kXELCodeStrikeOn, kXELCodeStrikeOff);
}

// --- Headings ------------------------------------------------------------------------

#define XEL_HEADING_HANDLERS(level)                                                       \
  void XELImport::TagH##level(XELImportItem* start, XELImportItem*, XELWideString&) {     \
    InsertOpenElement(start, kElemH1 + (level)-1);                                        \
  }                                                                                       \
  void XELImport::TagH##level##Cl(XELImportItem* start, XELImportItem*, XELWideString&) { \
    CloseHeading(*this, start, kElemH1 + (level)-1);                                      \
  }
// Each level opens and closes under its own code, for example 56 for H3, so a closing H3 does not
// end an open H2. The heading codes in the text are the same for all levels.
XEL_HEADING_HANDLERS(1)
XEL_HEADING_HANDLERS(2)
XEL_HEADING_HANDLERS(3)
XEL_HEADING_HANDLERS(4)
XEL_HEADING_HANDLERS(5)
XEL_HEADING_HANDLERS(6)
#undef XEL_HEADING_HANDLERS

// --- Style sheets and scripts in the text ------------------------------------------

void XELImport::TagSTYLE(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kElemStyle);
}

void XELImport::TagSTYLECl(XELImportItem* start, XELImportItem*, XELWideString&) {
  // The element is closed before the FictionBook test, so its record goes in both cases and only
  // the removal of the text depends on the document type.
  XELImportItem* content = CloseWithContent(*this, start, 0, kElemStyle);
  // Inside a FictionBook document a style element is inline text.
  if (content != nullptr && FindOpenElement(kElemFictionBook) == nullptr) DeleteTextItems(content, start->prev);
}

void XELImport::TagSCRIPT(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kElemScript);
}

void XELImport::TagSCRIPTCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  if (XELImportItem* content = CloseWithContent(*this, start, 0, kElemScript)) DeleteTextItems(content, start->prev);
}

// --- Head, title, body ---------------------------------------------------------------

void XELImport::TagHEAD(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kElemHead);
  // Cleared here and again at the closing tag, so the title run is built only from texts set while
  // this head is open. titleElementText is left alone, as it must remember the first title across
  // heads.
  pendingTitleElement.Clear();
  pendingTitle.Clear();
  pendingAuthor.Clear();
}

void XELImport::TagHEADCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  // The head's text never reaches the book.
  if (XELImportItem* content = CloseWithContent(*this, start, 0, kElemHead)) {
    // Deletes items of whatever kind, not just text as DeleteTextItems does. The successor is read
    // before the delete, because the item is gone afterwards.
    for (XELImportItem* item = content; item != nullptr && item != start;) {
      XELImportItem* following = item->next;
      delete item;
      item = following;
    }
  }
  bool inserted = false;
  if (!pendingAuthor.IsEmpty()) {
    // The runs go in front of the closing tag, the place the loop has just emptied; inserted
    // earlier, they would be deleted with the head. Author comes first, then one title:
    // pendingTitle if set, otherwise the TITLE element's text.
    InsertTitleRun(start, pendingAuthor);
    inserted = true;
  }
  if (!pendingTitle.IsEmpty()) {
    InsertTitleRun(start, pendingTitle);
    inserted = true;
  } else if (!pendingTitleElement.IsEmpty()) {
    InsertTitleRun(start, pendingTitleElement);
    inserted = true;
  }
  // One break ends the whole run; a head that yields neither author nor title adds none.
  if (inserted) InsertItemBefore(start, kXELItemLineBreak);
  pendingTitleElement.Clear();
  pendingTitle.Clear();
  pendingAuthor.Clear();
}

void XELImport::TagTITLE(XELImportItem* start, XELImportItem*, XELWideString&) {
  if (FindOpenElement(kElemHead) != nullptr || FindOpenElement(kElemBody) != nullptr)
    InsertOpenElement(start, kElemTitle);
}

void XELImport::TagTITLECl(XELImportItem* start, XELImportItem*, XELWideString&) {
  // The head is tried first, then the body, because the same tag name means the document's title
  // in one and a visible section title in the other.
  if (XELImportItem* content = CloseWithContent(*this, start, kElemHead, kElemTitle)) {
    XELWideString title;
    GatherText(content, start->prev, title);
    title = XELTrim(title);
    // The first title of the document wins; its tokens go with the head.
    if (titleElementText.IsEmpty()) {
      // A title that is blank after trimming does not take the place, so the next one with text
      // still can. Once this is set, titles of later heads no longer reach pendingTitleElement and
      // so make no title run.
      titleElementText = title;
      pendingTitleElement = title;
    }
    return;
  }
  if (XELImportItem* content = CloseWithContent(*this, start, kElemBody, kElemTitle)) {
    // Here the title's items stay in the text: a break in front, then the codes around them.
    InsertItemBefore(content, kXELItemLineBreak);
    InsertControlBefore(content, kXELCodeFbTitleOn);
    InsertControlBefore(start, kXELCodeFbTitleOff);
  }
}

void XELImport::TagBODY(XELImportItem* start, XELImportItem*, XELWideString&) {
  InsertOpenElement(start, kElemBody);
  InsertParagraphBreak(start);
}

void XELImport::TagBODYCl(XELImportItem* start, XELImportItem*, XELWideString&) {
  CloseElement(0, kElemBody);
  // Text followed by the closing tag gets three breaks, which leaves two empty lines before
  // whatever comes next. If a break already stands there, two are added and the result is the
  // same.
  InsertParagraphBreak(start);
  InsertItemBefore(start, kXELItemLineBreak);
  InsertItemBefore(start, kXELItemLineBreak);
}

void XELImport::TagMETA(XELImportItem*, XELImportItem*, XELWideString& text) {
  // The head's META elements were read by the charset scan.
  if (FindOpenElement(kElemHead) != nullptr) return;
  // The source is set again before each attribute read, here and in TagA. Keep the two calls
  // together when adding another read.
  SetSource(text);
  XELWideString equiv;
  // The false lets attribute names match in any letter case; the package handlers pass true for an
  // exact match.
  if (!ReadAttribute(XELWideString(u"HTTP-EQUIV"), equiv, false)) return;
  if (EqualNoCase(equiv, u"Content-Type")) {
    SetSource(text);
    // In such an element the charset usually stands inside the CONTENT value, as in "text/html;
    // charset=utf-8", so the tag's text is searched for CHARSET itself.
    ReadAttribute(XELWideString(u"CHARSET"), declaredCharset, false);
  } else if (EqualNoCase(equiv, u"Content-Language")) {
    SetSource(text);
    if (ReadAttribute(XELWideString(u"CONTENT"), language, false)) ResolveLanguage();
  }
}

// --- Links and pictures ----------------------------------------------------------------

void XELImport::TagA(XELImportItem* start, XELImportItem*, XELWideString& text) {
  XELImportStyle* link = InsertOpenElement(start, kElemLink);
  SetSource(text);
  // The target is kept in the open record until the closing tag. L:HREF, the prefixed form
  // FictionBook uses, is tried when there is no plain HREF.
  if (!ReadAttribute(XELWideString(u"HREF"), link->text, false)) {
    SetSource(text);
    ReadAttribute(XELWideString(u"L:HREF"), link->text, false);
  }
}

void XELImport::TagACl(XELImportItem* start, XELImportItem*, XELWideString&) {
  XELImportItem* content = CloseWithContent(*this, start, 0, kElemLink);
  // CloseElement leaves the closed record's text in closedElementText, so it must be used before
  // another element is closed. An A without a target, such as a bare anchor, gets no link codes.
  if (content == nullptr || closedElementText.IsEmpty()) return;
  std::u16string target(closedElementText.View());
  // With partName "ch1.html" and partFolder "text/", "#n1" becomes "ch1.html#n1" and then
  // "text/ch1.html#n1", while "#top" becomes "text/ch1.html". "../notes.html" becomes
  // "notes.html", and "a/b.html" stays as it is.
  if (target[0] == u'#') {
    if (EqualNoCase(closedElementText, u"#TOP"))
      target = std::u16string(partName.View());
    else
      target.insert(0, partName.View());
  }
  if (target.starts_with(u"../"))
    target.erase(0, 3);
  else if (target.find(u'/') == std::u16string::npos)
    target.insert(0, partFolder.View());
  const XELWideString name(target);
  InsertControlBefore(content, kXELCodeLinkOn, name);
  // Links to the same target share one entry in the link list, while each occurrence has its own
  // codes in the text.
  if (FindLinkTarget(name) == nullptr) AppendLink(name);
  InsertControlBefore(start, kXELCodeLinkOff);
}

void XELImport::TagIMG(XELImportItem* start, XELImportItem*, XELWideString& text) {
  SetSource(text);
  XELWideString found;
  if (!ReadSrc(found)) return;
  // A picture written into the page itself: its address is its name, so
  // that the same bytes twice make one picture.
  if (IsDataAddress(found.View())) {
    // The flag 0 marks pictures that are not FictionBook BINARY elements, which are filed under 1,
    // so equal names of the two sorts stay apart.
    XELImportImage* picture = FindImage(found, 0);
    if (picture == nullptr) {
      picture = AppendImage(found, 0);
      // Decoded only when the picture is new; a repeat of the same address places the picture
      // already filled.
      DecodeDataAddress(picture, found.View());
    }
    PlacePicture(start, picture);
    return;
  }
  std::u16string source(found.View());
  std::u16string base(partFolder.View());
  // Each "../" taken from the source takes one folder off the base. With base "OPS/text/",
  // "../img/a.png" leaves "OPS/" and gives "OPS/img/a.png"; "../../img/a.png" empties the base and
  // gives "img/a.png". Further "../" are dropped once the base is empty.
  while (source.starts_with(u"../")) {
    source.erase(0, 3);
    if (base.empty()) continue;
    // Up one folder: the last "/" before the folder's own final one.
    const std::size_t slash = base.size() >= 2 ? base.rfind(u'/', base.size() - 2) : std::u16string::npos;
    if (slash == std::u16string::npos || slash + 1 < 2)
      base.clear();
    else
      base.resize(slash + 1);
  }
  // The folder is put in front only when containerPaths is set; otherwise the name is the source
  // without its leading "../" parts.
  if (containerPaths != 0 && base.size() > 1) source.insert(0, base);
  if (source.empty()) return;
  const XELWideString name(source);
  // The lookup uses the resolved name, so parts in different folders that refer to one file share
  // one picture.
  XELImportImage* picture = FindImage(name, 0);
  if (picture == nullptr) picture = AppendImage(name, 0);
  PlacePicture(start, picture);
}
