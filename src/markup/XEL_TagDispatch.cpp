// The two tag tables and the dispatch of a tag to its handler: on the token
// path with the open-tag stack and the class styles kept around each call,
// on the element path plainly.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "XEL_Import.h"
#include "core/XELChars.h"
#include "core/XELStringUtils.h"

namespace {

struct RegistrationA {
  const char16_t* name;
  XELTagHandlerA handler;
};

struct RegistrationB {
  const char16_t* name;
  XELTagHandlerB handler;
};

bool IsBlank(char16_t unit) {
  return unit <= 32;
}

bool EndsWith(const auto& text, std::u16string_view suffix) {
  const std::u16string_view view = text.View();
  return view.size() >= suffix.size() && view.substr(view.size() - suffix.size()) == suffix;
}

bool NamesEqual(std::u16string_view a, const XELWideString& b, bool exact) {
  if (exact) return a == b.View();
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.CStr(), b.Length()) == 0;
}

using I = XELImport;

// Table 1, in registration order. Names sharing a handler: the paragraph
// group (TagP), the line-break group (TagBR), /DIV with /SUP, and the
// closing name parts of an author.
constexpr RegistrationA kTableA[] = {
    {u"P", &I::TagP},
    {u"BR", &I::TagBR},
    {u"BR/", &I::TagBR},
    {u"A", &I::TagA},
    {u"/A", &I::TagACl},
    {u"HTML", &I::TagHTML},
    {u"CENTER", &I::TagP},
    {u"/CENTER", &I::TagP},
    {u"BLINK", &I::TagP},
    {u"/BLINK", &I::TagP},
    {u"DL", &I::TagP},
    {u"/DL", &I::TagP},
    {u"UL", &I::TagUL},
    {u"/UL", &I::TagULCl},
    {u"OL", &I::TagOL},
    {u"/OL", &I::TagOLCl},
    {u"TABLE", &I::TagP},
    {u"/TABLE", &I::TagP},
    {u"FORM", &I::TagP},
    {u"/FORM", &I::TagP},
    {u"DD", &I::TagP},
    {u"TH", &I::TagP},
    {u"TD", &I::TagP},
    {u"TR", &I::TagP},
    {u"DT", &I::TagDT},
    {u"LI", &I::TagLI},
    {u"DIV", &I::TagDIV},
    {u"/DIV", &I::TagDIVCl},
    {u"STYLE", &I::TagSTYLE},
    {u"/STYLE", &I::TagSTYLECl},
    {u"SCRIPT", &I::TagSCRIPT},
    {u"/SCRIPT", &I::TagSCRIPTCl},
    {u"STYLESHEET", &I::TagSTYLESHEET},
    {u"/STYLESHEET", &I::TagSTYLESHEETCl},
    {u"GENRE", &I::TagGENRE},
    {u"/GENRE", &I::TagGENRECl},
    {u"BINARY", &I::TagBINARY},
    {u"/BINARY", &I::TagBINARYCl},
    {u"DESCRIPTION", &I::TagDESCRIPTION},
    {u"/DESCRIPTION", &I::TagDESCRIPTIONCl},
    {u"EMPTY-LINE/", &I::TagBR},
    // Written with a blank before the slash, as XML writers do, the tag
    // arrives as EMPTY-LINE; it is the same empty line.
    {u"EMPTY-LINE", &I::TagBR},
    {u"EPIGRAPH", &I::TagP},
    {u"TEXT-AUTHOR", &I::TagP},
    {u"SUBTITLE", &I::TagP},
    {u"/SUBTITLE", &I::TagP},
    {u"POEM", &I::TagP},
    {u"/POEM", &I::TagP},
    {u"/EPIGRAPH", &I::TagP},
    {u"CITE", &I::TagP},
    {u"/CITE", &I::TagP},
    {u"V", &I::TagP},
    {u"/V", &I::TagP},
    {u"FICTIONBOOK", &I::TagFICTIONBOOK},
    {u"/FICTIONBOOK", &I::TagFICTIONBOOKCl},
    {u"PRE", &I::TagPRE},
    {u"/PRE", &I::TagPRECl},
    {u"TITLE", &I::TagTITLE},
    {u"/TITLE", &I::TagTITLECl},
    {u"SUP", &I::TagSUP},
    {u"/SUP", &I::TagDIVCl},
    {u"STANZA", &I::TagSTANZA},
    {u"/STANZA", &I::TagSTANZACl},
    {u"STRONG", &I::TagSTRONG},
    {u"/STRONG", &I::TagSTRONGCl},
    {u"B", &I::TagB},
    {u"/B", &I::TagBCl},
    {u"EM", &I::TagEM},
    {u"/EM", &I::TagEMCl},
    {u"EMPHASIS", &I::TagEMPHASIS},
    {u"/EMPHASIS", &I::TagEMPHASISCl},
    {u"U", &I::TagU},
    {u"/U", &I::TagUCl},
    {u"S", &I::TagS},
    {u"/S", &I::TagSCl},
    {u"H1", &I::TagH1},
    {u"/H1", &I::TagH1Cl},
    {u"H2", &I::TagH2},
    {u"/H2", &I::TagH2Cl},
    {u"H3", &I::TagH3},
    {u"/H3", &I::TagH3Cl},
    {u"H4", &I::TagH4},
    {u"/H4", &I::TagH4Cl},
    {u"H5", &I::TagH5},
    {u"/H5", &I::TagH5Cl},
    {u"H6", &I::TagH6},
    {u"/H6", &I::TagH6Cl},
    {u"TITLE-INFO", &I::TagTITLEINFO},
    {u"/TITLE-INFO", &I::TagTITLEINFOCl},
    {u"AUTHOR", &I::TagAUTHOR},
    {u"/AUTHOR", &I::TagAUTHORCl},
    {u"LAST-NAME", &I::TagLASTNAME},
    {u"/LAST-NAME", &I::TagLASTNAMECl},
    {u"/FIRST-NAME", &I::TagNamePartCl},
    {u"/MIDDLE-NAME", &I::TagNamePartCl},
    {u"HOME-PAGE", &I::TagHOMEPAGE},
    {u"/HOME-PAGE", &I::TagHOMEPAGECl},
    {u"EMAIL", &I::TagEMAIL},
    {u"/EMAIL", &I::TagEMAILCl},
    {u"BOOK-TITLE", &I::TagBOOKTITLE},
    {u"/BOOK-TITLE", &I::TagBOOKTITLECl},
    {u"ANNOTATION", &I::TagANNOTATION},
    {u"/ANNOTATION", &I::TagANNOTATIONCl},
    {u"COVERPAGE", &I::TagCOVERPAGE},
    {u"/COVERPAGE", &I::TagCOVERPAGECl},
    {u"LANG", &I::TagLANG},
    {u"/LANG", &I::TagLANGCl},
    {u"ID", &I::TagID},
    {u"/ID", &I::TagIDCl},
    {u"HEAD", &I::TagHEAD},
    {u"/HEAD", &I::TagHEADCl},
    {u"BODY", &I::TagBODY},
    {u"/BODY", &I::TagBODYCl},
    {u"IMG", &I::TagIMG},
    {u"IMAGE", &I::TagIMAGE},
    {u"SEQUENCE", &I::TagSEQUENCE},
    {u"META", &I::TagMETA},
};

// The dispatch finds a name of table 1 through this open-addressed hash
// instead of the sorted index of the engine's table: the search key of that
// index is a copy of the name, made per tag. Each slot holds an index into
// kTableA plus one, 0 for none; the first registration of a name wins, as
// it does in the table's own search.
class TableALookup {
 public:
  TableALookup() {
    for (std::size_t i = 0; i < std::size(kTableA); ++i) {
      const std::u16string_view name = kTableA[i].name;
      std::size_t slot = Hash(name);
      while (slots_[slot] != 0 && kTableA[slots_[slot] - 1].name != name) slot = (slot + 1) & kMask;
      if (slots_[slot] == 0) slots_[slot] = static_cast<std::uint8_t>(i + 1);
    }
  }

  const RegistrationA* Find(std::u16string_view name) const {
    for (std::size_t slot = Hash(name);; slot = (slot + 1) & kMask) {
      const std::uint8_t entry = slots_[slot];
      if (entry == 0) return nullptr;
      if (kTableA[entry - 1].name == name) return &kTableA[entry - 1];
    }
  }

 private:
  static constexpr std::size_t kSlots = 512;
  static constexpr std::size_t kMask = kSlots - 1;
  static_assert(std::size(kTableA) < 255 && std::size(kTableA) * 2 < kSlots);
  static std::size_t Hash(std::u16string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char16_t unit : name) hash = (hash ^ unit) * 16777619u;
    return (hash ^ (hash >> 16)) & kMask;
  }
  std::uint8_t slots_[kSlots] = {};
};

const TableALookup& LookupA() {
  static const TableALookup lookup;
  return lookup;
}

// True when some unit of the text is a blank: only then can a tag carry an
// attribute after its name.
bool HasBlank(std::u16string_view text) {
  for (const char16_t unit : text) {
    if (IsBlank(unit)) return true;
  }
  return false;
}

}  // namespace

// GCC's flow analysis under -O1 with sanitizers takes the parts of a member
// pointer read from the table for uninitialised; they are always set.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <class Handler>
template <class... Args>
void XELTagBinding<Handler>::Call(Args... args) const {
  (engine->*handler)(args...);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void XELImport::RegisterTagHandlers() {
  using I = XELImport;
  static const RegistrationB kTableB[] = {
      {u"METADATA", &I::PkgMETADATA},
      {u"/METADATA", &I::PkgMETADATACl},
      {u"MANIFEST", &I::PkgMANIFEST},
      {u"/MANIFEST", &I::PkgMANIFESTCl},
      {u"SPINE", &I::PkgSPINE},
      {u"/SPINE", &I::PkgSPINECl},
      {u"TOURS", &I::PkgTOURS},
      {u"/TOURS", &I::PkgTOURSCl},
      {u"TOUR", &I::PkgTOUR},
      {u"/TOUR", &I::PkgTOURCl},
      {u"GUIDE", &I::PkgGUIDE},
      {u"/GUIDE", &I::PkgGUIDECl},
      {u"DC:TITLE", &I::PkgDCTITLE},
      {u"/DC:TITLE", &I::PkgDCTITLECl},
      {u"DC:CREATOR", &I::PkgDCCREATOR},
      {u"/DC:CREATOR", &I::PkgDCCREATORCl},
      {u"DC:DESCRIPTION", &I::PkgDCDESCRIPTION},
      {u"/DC:DESCRIPTION", &I::PkgDCDESCRIPTIONCl},
      {u"ITEM", &I::PkgITEM},
      {u"ITEMREF", &I::PkgITEMREF},
      {u"SITE", &I::PkgSITE},
      {u"REFERENCE", &I::PkgREFERENCE},
      {u"CONTAINER", &I::PkgCONTAINER},
      {u"/CONTAINER", &I::PkgCONTAINERCl},
      {u"ROOTFILES", &I::PkgROOTFILES},
      {u"/ROOTFILES", &I::PkgROOTFILESCl},
      {u"ROOTFILE", &I::PkgROOTFILE},
  };
  // The records belong to their table, which deletes them.
  for (const RegistrationA& entry : kTableA) new XELTagItemA(&tagTable, entry.name, this, entry.handler);
  for (const RegistrationB& entry : kTableB) new XELTagItemB(&packageTagTable, entry.name, this, entry.handler);
}

// --- Token path ---------------------------------------------------------------------

bool XELImport::FindTagEndItem(XELImportItem*& end) const {
  const XELImportItem* start = tagStartItem;
  if (start == nullptr || start->text.Length() <= 1 || start->text[0] != u'<') return false;
  end = nullptr;
  if (inTagWalk && tagEndMissing) return true;
  for (XELImportItem* item = tagStartItem; item != nullptr; item = item->next) {
    ++scanSteps;
    // A tag never reaches into the next part: a "<" whose ">" would only come
    // after the end of its part has no end.
    if (item->kind == kXELItemEndOfPart) break;
    if (item->kind == kXELItemWord && EndsWith(item->text, u">")) {
      end = item;
      break;
    }
  }
  if (end == nullptr && inTagWalk) tagEndMissing = true;
  return true;
}

void XELImport::DispatchTag(XELImportItem* start, XELImportItem* end, XELWideString& text, XELWideString name) {
  // The parameter is this call's own copy: upper-cased where it lies.
  for (std::int32_t i = 0; i < name.Length(); ++i) name[i] = XELToUpper(name[i]);
  // Insertions "after the tag" go after its last token, or at the end of the
  // list when the tag has none.
  XELImportItem* const after = end != nullptr ? end : lastItem;

  // The handler is looked up before the name moves into its open record.
  // The static lookup stands for the engine's table while that holds just
  // what RegisterTagHandlers put there.
  XELTagHandlerA handler = nullptr;
  XELTagItemA* record = nullptr;
  if (!name.IsEmpty()) {
    if (tagTable.count == static_cast<std::int32_t>(std::size(kTableA))) {
      if (const RegistrationA* entry = LookupA().Find(name.View())) handler = entry->handler;
    } else {
      record = static_cast<XELTagItemA*>(tagTable.Find(name));
    }
  }

  XELImportClass* closeFrom = nullptr;
  if (!name.IsEmpty() && name[0] != u'?' && name[0] != u'!') {
    if (name[0] == u'/') {
      const std::u16string_view closed = name.View().substr(1);
      // Only a name that is open is looked for; the walk then passes just
      // the records that close with it.
      const bool isOpen = openTagNames.find(std::u16string(closed)) != openTagNames.end();
      for (XELImportClass* open = isOpen ? lastClass : nullptr; open != nullptr; open = open->prev) {
        ++scanSteps;
        if (open->tagName.View() == closed) {
          closeFrom = open;
          break;
        }
      }
    } else {
      XELImportClass* open = AppendClass();
      open->tagName = std::move(name);
      ++openTagNames[std::u16string(open->tagName.View())];
      SetSource(text);
      // The CLASS attribute follows the name after a blank; a tag text
      // without one has no attribute to read.
      XELWideString value;
      if (HasBlank(text.View()) && ReadAttribute(XELWideString(u"CLASS"), value, false)) {
        open->classText = XELWideString::Insert(value, 0, XELWideString(u"."));
        InsertControlBefore(start, kXELCodeClassOpen, open->classText);
        for (XELImportCSS* rule = firstRule; rule != nullptr; rule = rule->next) {
          if (XELCompareNoCase(rule->selector.CStr(), rule->selector.Length(), open->classText.CStr(),
                               open->classText.Length()) != 0)
            continue;
          open->rule = rule;
          if (rule->styleBits != 0) {
            XELImportStyleState* state = AppendState();
            state->styleBits = rule->styleBits;
            XELImportItem* save = InsertItemBefore(start, kXELItemStyleSave);
            save->SetLink(state);
            state->saveToken = save;
            state->openTag = open;
            open->state = state;
            InsertStyleRestore(after, rule->styleBits, rule->styleMask);
          }
          break;
        }
      }
      if (end != nullptr && end->kind == kXELItemWord && EndsWith(end->text, u"/>")) closeFrom = open;
    }
  }

  if (handler != nullptr) {
    (this->*handler)(start, end, text);
  } else if (record != nullptr) {
    record->Call(start, end, std::ref(text));
  }

  // Close the found record and every record opened after it. Each marker
  // goes directly after the tag, so the innermost record's come first.
  while (closeFrom != nullptr) {
    XELImportClass* open = closeFrom;
    closeFrom = open->next;
    if (!open->classText.IsEmpty()) InsertControlAfter(after, kXELCodeClassClose, open->classText);
    if (XELImportStyleState* state = open->state) {
      XELImportItem* restore = InsertItemAfter(after, kXELItemStyleRestore);
      restore->SetLink(state);
      state->restoreToken = restore;
      state->openTag = nullptr;
      open->state = nullptr;
    }
    delete open;
  }

  DeleteTextItems(start, end);
}

void XELImport::InsertStyleRestore(XELImportItem* after, std::uint32_t bits, std::uint32_t values) {
  struct Style {
    std::uint32_t bit;
    std::uint8_t on;
    std::uint8_t off;
  };
  // Each code goes directly after `after`, so they end up strike-through,
  // underline, italic, bold.
  static constexpr Style kStyles[] = {{kXELStyleBold, kXELCodeBoldOn, kXELCodeBoldOff},
                                      {kXELStyleItalic, kXELCodeItalicOn, kXELCodeItalicOff},
                                      {kXELStyleUnderline, kXELCodeUnderlineOn, kXELCodeUnderlineOff},
                                      {kXELStyleStrike, kXELCodeStrikeOn, kXELCodeStrikeOff}};
  for (const Style& style : kStyles) {
    if ((bits & style.bit) != 0) InsertControlAfter(after, (values & style.bit) != 0 ? style.on : style.off);
  }
}

void XELImport::DeleteTextItems(XELImportItem* first, XELImportItem* last) {
  XELImportItem* item = first;
  while (item != nullptr) {
    XELImportItem* following = item->next;
    const bool done = item == last;
    if (item->kind >= kXELItemWord && item->kind <= kXELItemTab) delete item;
    if (done) break;
    item = following;
  }
}

// --- Element path -------------------------------------------------------------------

bool XELImport::FindTagEndElement(XELImportOEB*& end) const {
  const XELImportOEB* start = tagStartElement;
  if (start == nullptr || start->text.Length() <= 1 || start->text[0] != u'<') return false;
  end = nullptr;
  if (inTagWalk && tagEndMissing) return true;
  for (XELImportOEB* element = tagStartElement; element != nullptr; element = element->next) {
    ++scanSteps;
    if (element->kind == kXELElemText && EndsWith(element->text, u">")) {
      end = element;
      break;
    }
  }
  if (end == nullptr && inTagWalk) tagEndMissing = true;
  return true;
}

void XELImport::DispatchPackageTag(const XELWideString& name, XELImportOEB* start, XELImportOEB* end) {
  const XELWideString upper = XELUpperCase(name);
  if (!upper.IsEmpty()) {
    if (auto* record = static_cast<XELTagItemB*>(packageTagTable.Find(upper))) record->Call(start, end);
  }
  DeletePackageElements(start, end);
}

void XELImport::DeletePackageElements(XELImportOEB* first, XELImportOEB* last) {
  XELImportOEB* element = first;
  while (element != nullptr) {
    XELImportOEB* following = element->next;
    const bool done = element == last;
    if (element->kind != kXELElemPackageItem) delete element;
    if (done) break;
    element = following;
  }
}

// --- Attributes ---------------------------------------------------------------------

void XELImport::SetSource(const XELWideString& text) {
  sourceText = text.CStr();
  sourceLength = text.Length();
  sourcePos = 0;
}

std::int32_t XELImport::ReadAttributePair(const XELWideString& name1, const XELWideString& name2, bool exact,
                                          XELWideString& out2, XELWideString& out1) {
  const char16_t* s = sourceText;
  const std::int32_t n = sourceText != nullptr ? sourceLength : 0;
  const bool wantSecond = !name2.IsEmpty();
  std::int32_t found = 0;
  std::int32_t p = 0;
  while (p < n && !IsBlank(s[p])) ++p;  // "<" and the tag name
  for (;;) {
    while (p < n && IsBlank(s[p])) ++p;
    if (p >= n || s[p] == u'/') return found;
    const std::int32_t nameStart = p;
    while (p < n && !IsBlank(s[p]) && s[p] != u'=') ++p;
    const std::u16string_view name(s + nameStart, static_cast<std::size_t>(p - nameStart));
    while (p < n && IsBlank(s[p])) ++p;
    if (p >= n || s[p] != u'=') return found;  // a name without a value ends the scan
    ++p;
    while (p < n && IsBlank(s[p])) ++p;
    if (p >= n) return found;
    std::int32_t valueStart;
    std::int32_t valueEnd;
    if (s[p] == u'"' || s[p] == u'\'') {
      const char16_t quote = s[p++];
      valueStart = p;
      while (p < n && s[p] != quote) ++p;
      if (p >= n) return found;  // an unterminated quote
      valueEnd = p++;
    } else {
      valueStart = p;
      while (p < n && !IsBlank(s[p]) && s[p] != u'>') ++p;
      valueEnd = p;
    }
    const auto value = [&] { return DecodeAttributeValue(s + valueStart, valueEnd - valueStart); };
    if ((found & 1) == 0 && NamesEqual(name, name1, exact)) {
      out1 = value();
      found |= 1;
    } else if (wantSecond && (found & 2) == 0 && NamesEqual(name, name2, exact)) {
      out2 = value();
      found |= 2;
    }
    if (found == (wantSecond ? 3 : 1)) return found;
  }
}

bool XELImport::ReadAttribute(const XELWideString& name, XELWideString& out, bool exact) {
  XELWideString unused;
  return ReadAttributePair(name, XELWideString(), exact, unused, out) != 0;
}
