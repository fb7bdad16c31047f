// The import engine: one object that turns the text an importer hands over
// into the token list, line records, picture and link records and the
// metadata texts from which the book builder makes a book.
//
// The import window keeps one engine for the whole run. Before each document
// the caller resets it with Clear; the tag tables, the name sets, the
// detector and the recognition texts are built once and survive every reset.
// Main thread only; no locks. (Tokenizing a long run of bytes and the
// dictionary trials of detection start threads of their own, each with an
// engine of its own, and join them before they return.)
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "XEL_ImportBin.h"
#include "XEL_ImportLinkTable.h"
#include "XEL_ImportRecords.h"
#include "XEL_MarkupTables.h"
#include "XEL_SpellCheck.h"
#include "core/XELCodepage.h"
#include "core/XELParse.h"
#include "core/XELWideString.h"
#include "core/XEL_BTree.h"

class XELImport;

// Element mode for a scope: the tokenizer makes elements instead of tokens.
class XELImportOEBMode {
 public:
  explicit XELImportOEBMode(XELImport* engine);
  XELImportOEBMode(const XELImportOEBMode&) = delete;
  XELImportOEBMode& operator=(const XELImportOEBMode&) = delete;
  ~XELImportOEBMode();

 private:
  XELImport* engine_;
};

// The largest picture file a document may name, in bytes.
inline constexpr std::int64_t kXELPictureFileMax = 64 * 1024 * 1024;

// A handler of table 1 (HTML, XHTML, FictionBook): the tag's first token,
// its last token (null when the tag has no end) and the tag text.
using XELTagHandlerA = void (XELImport::*)(XELImportItem* start, XELImportItem* end, XELWideString& text);
// A handler of table 2 (package and container files): first and last element.
using XELTagHandlerB = void (XELImport::*)(XELImportOEB* start, XELImportOEB* end);

// A registration of a tag table: the name (in capitals) and its handler,
// bound to the engine. Table 1 holds XELTagItemA, table 2 XELTagItemB.
template <class Handler>
class XELTagBinding : public XELTagItem {
 public:
  XELTagBinding(XELTag* table, const char16_t* name, XELImport* engine, Handler handler)
      : XELTagItem(table, XELWideString::FromWChars(name)), engine(engine), handler(handler) {}
  template <class... Args>
  void Call(Args... args) const;
  XELImport* engine;
  Handler handler;
};
using XELTagItemA = XELTagBinding<XELTagHandlerA>;
using XELTagItemB = XELTagBinding<XELTagHandlerB>;

// clang-format off
// The handlers of table 1, one per name or group of names, in the order of
// the table. Each expands X(method).
#define XEL_TAG_HANDLERS_A(X) \
  X(TagP) \
  X(TagBR) \
  X(TagA) \
  X(TagACl) \
  X(TagHTML) \
  X(TagUL) \
  X(TagULCl) \
  X(TagOL) \
  X(TagOLCl) \
  X(TagDT) \
  X(TagLI) \
  X(TagDIV) \
  X(TagDIVCl) \
  X(TagSTYLE) \
  X(TagSTYLECl) \
  X(TagSCRIPT) \
  X(TagSCRIPTCl) \
  X(TagSTYLESHEET) \
  X(TagSTYLESHEETCl) \
  X(TagGENRE) \
  X(TagGENRECl) \
  X(TagBINARY) \
  X(TagBINARYCl) \
  X(TagDESCRIPTION) \
  X(TagDESCRIPTIONCl) \
  X(TagFICTIONBOOK) \
  X(TagFICTIONBOOKCl) \
  X(TagPRE) \
  X(TagPRECl) \
  X(TagTITLE) \
  X(TagTITLECl) \
  X(TagSUP) \
  X(TagSTANZA) \
  X(TagSTANZACl) \
  X(TagSTRONG) \
  X(TagSTRONGCl) \
  X(TagB) \
  X(TagBCl) \
  X(TagEM) \
  X(TagEMCl) \
  X(TagEMPHASIS) \
  X(TagEMPHASISCl) \
  X(TagU) \
  X(TagUCl) \
  X(TagS) \
  X(TagSCl) \
  X(TagH1) \
  X(TagH1Cl) \
  X(TagH2) \
  X(TagH2Cl) \
  X(TagH3) \
  X(TagH3Cl) \
  X(TagH4) \
  X(TagH4Cl) \
  X(TagH5) \
  X(TagH5Cl) \
  X(TagH6) \
  X(TagH6Cl) \
  X(TagTITLEINFO) \
  X(TagTITLEINFOCl) \
  X(TagAUTHOR) \
  X(TagAUTHORCl) \
  X(TagLASTNAME) \
  X(TagLASTNAMECl) \
  X(TagNamePartCl) \
  X(TagHOMEPAGE) \
  X(TagHOMEPAGECl) \
  X(TagEMAIL) \
  X(TagEMAILCl) \
  X(TagBOOKTITLE) \
  X(TagBOOKTITLECl) \
  X(TagANNOTATION) \
  X(TagANNOTATIONCl) \
  X(TagCOVERPAGE) \
  X(TagCOVERPAGECl) \
  X(TagLANG) \
  X(TagLANGCl) \
  X(TagID) \
  X(TagIDCl) \
  X(TagHEAD) \
  X(TagHEADCl) \
  X(TagBODY) \
  X(TagBODYCl) \
  X(TagIMG) \
  X(TagIMAGE) \
  X(TagSEQUENCE) \
  X(TagMETA)

// The handlers of table 2, in the order of the table.
#define XEL_TAG_HANDLERS_B(X) \
  X(PkgMETADATA) \
  X(PkgMETADATACl) \
  X(PkgMANIFEST) \
  X(PkgMANIFESTCl) \
  X(PkgSPINE) \
  X(PkgSPINECl) \
  X(PkgTOURS) \
  X(PkgTOURSCl) \
  X(PkgTOUR) \
  X(PkgTOURCl) \
  X(PkgGUIDE) \
  X(PkgGUIDECl) \
  X(PkgDCTITLE) \
  X(PkgDCTITLECl) \
  X(PkgDCCREATOR) \
  X(PkgDCCREATORCl) \
  X(PkgDCDESCRIPTION) \
  X(PkgDCDESCRIPTIONCl) \
  X(PkgITEM) \
  X(PkgITEMREF) \
  X(PkgSITE) \
  X(PkgREFERENCE) \
  X(PkgCONTAINER) \
  X(PkgCONTAINERCl) \
  X(PkgROOTFILES) \
  X(PkgROOTFILESCl) \
  X(PkgROOTFILE)
// clang-format on

class XELImport {
 public:
  XELImport();
  XELImport(const XELImport&) = delete;
  XELImport& operator=(const XELImport&) = delete;
  ~XELImport();

  // --- Reset ----------------------------------------------------------------
  // ClearParse, ClearOutput, ClearElements; clears containerPaths and the
  // pending title texts.
  void Clear();
  // Deletes every output item, last first.
  void ClearOutput();
  // Deletes every element, last first.
  void ClearElements();
  // Deletes the tokens and every side record and resets the per-document
  // state; leaves the elements, the output stream and its read position.
  void ClearParse();

  // --- Records ----------------------------------------------------------------
  // A new token of the kind linked in front of `before` (at the end when
  // null), or after `after` (at the start when null).
  XELImportItem* InsertItemBefore(XELImportItem* before, std::uint8_t kind);
  XELImportItem* InsertItemAfter(XELImportItem* after, std::uint8_t kind);
  // A new word right after the word `word`, cut from it: the spaces that
  // followed `word` follow the new word.
  XELImportItem* InsertWordAfter(XELImportItem* word);
  XELImportItem* AppendItem(std::uint8_t kind) { return InsertItemBefore(nullptr, kind); }
  // A control token (kind 8) with the code (and text) in front of `before`.
  XELImportItem* InsertControlBefore(XELImportItem* before, std::uint8_t code, const XELWideString& text = {});
  XELImportItem* InsertControlAfter(XELImportItem* after, std::uint8_t code, const XELWideString& text = {});
  // A new element of the kind at the end of the element list (or in front
  // of `before`).
  XELImportOEB* AppendElement(std::uint8_t kind, XELImportOEB* before = nullptr);
  // New side records at the end of their lists. The linked variants make a
  // token of the right kind in front of `before` and link the two.
  XELImportStyle* AppendStyle();
  XELImportLine* AppendLine();
  XELImportNumber* AppendNumber();
  XELImportClass* AppendClass();
  XELImportCSS* AppendRule();
  XELImportStyleState* AppendState();
  // A named image is also put into the image index.
  XELImportImage* AppendImage(const XELWideString& name, std::uint8_t binary, std::uint8_t kind = 0);
  // A named link target is also put into the link index.
  XELImportUrl* AppendLink(const XELWideString& name);
  // A line-marker token in front of `before` with a new line record.
  XELImportLine* InsertLineMarker(XELImportItem* before);
  // An open-element token in front of `before` with a new record of the code.
  XELImportStyle* InsertOpenElement(XELImportItem* before, std::uint8_t tagCode);
  // An open-element marker element in front of `before` (at the end when
  // null) with a new record of the package code.
  XELImportStyle* InsertOpenPackageElement(XELImportOEB* before, std::uint8_t packageCode);

  // Tree orders: names ignoring case, then (images) the binary flag first.
  static int CompareImages(void* engine, TBTreeItem* a, TBTreeItem* b);
  static int CompareLinks(void* engine, TBTreeItem* a, TBTreeItem* b);
  // The image of exactly that name (ignoring case) and flag; null for an
  // empty name.
  XELImportImage* FindImage(const XELWideString& name, std::uint8_t binary);
  XELImportUrl* FindLinkTarget(const XELWideString& name);

  // --- Output stream --------------------------------------------------------
  void AppendBytes(const void* bytes, std::int32_t count);
  // The bytes as one byte chunk without a copy: the chunk holds a reference
  // to them until it is discarded (a small block is copied as AppendBytes
  // would).
  void AppendSharedBytes(std::shared_ptr<const XELMem> bytes);
  void AppendAnsiString(const std::string& text);
  void AppendByte(std::uint8_t byte);
  void AppendWideChars(const char16_t* units, std::int32_t count);
  void AppendWideString(const XELWideString& text);
  void AppendWideChar(char16_t unit);
  // A control item of sub-code 8 carrying the code.
  void AppendControl(std::uint8_t code);
  // A control item of any sub-code with a 32-bit value (the RTF reader's
  // font size and colour, end of part, document start with its name).
  XELImportBin* AppendControlItem(std::uint8_t subCode, std::uint32_t value, const XELWideString& name = {});
  // A data item: the bytes of an embedded picture or file.
  XELImportBin* AppendData(std::uint8_t pictureKind, std::uint32_t placement, const XELWideString& name,
                           const void* bytes, std::int32_t count);
  // Note the inverted result: false when a last unit was stored, true when
  // the stream does not end with a UTF-16 chunk holding one.
  bool PeekLastWideChar(char16_t& unit) const;
  void DropLastWideChar();
  // Copies up to count bytes from the item at the offset and the byte
  // chunks after it; the number copied.
  std::int32_t ReadBytes(const XELImportBin* start, std::int32_t offset, std::int32_t count, void* destination) const;
  void CloseOpenItem();
  // The number of end-of-part items.
  std::int32_t CountParts();
  // The first 4 bytes from the read position as a little-endian value; 0
  // when the first text is UTF-16 or there is none.
  std::uint32_t PeekLeadBytes();
  // Deletes the items before the read position item (all when unset).
  void DiscardConsumed();

  // --- Picture and document kinds --------------------------------------------
  // The display name of a kind (low 8 bits); empty for 0, 15 and above 15.
  static std::string PictureKindName(std::uint32_t kind);
  // The kind of a file by its extension; 15 without one.
  static std::uint8_t FileKindOfName(const XELWideString& name);

  // --- Tag dispatch -----------------------------------------------------------
  // Dispatches one tag on the token path; takes over the name.
  void DispatchTag(XELImportItem* start, XELImportItem* end, XELWideString& text, XELWideString name);
  // Dispatches one tag on the element path.
  void DispatchPackageTag(const XELWideString& name, XELImportOEB* start, XELImportOEB* end);
  // True when tagStartItem begins a tag; `end` is the token that ends it, or
  // null when none does before the end of the part.
  bool FindTagEndItem(XELImportItem*& end) const;
  bool FindTagEndElement(XELImportOEB*& end) const;
  // Inserts after `after` the codes that switch on each style bit that is
  // set in `bits` and in `values` (strike-through, underline, italic, bold).
  void InsertStyleRestore(XELImportItem* after, std::uint32_t bits, std::uint32_t values);
  // Deletes the tokens of kinds 1 to 4 from first to last inclusive (to the
  // end of the list when last is null).
  void DeleteTextItems(XELImportItem* first, XELImportItem* last);
  // Deletes the elements from first to last inclusive except package items.
  void DeletePackageElements(XELImportOEB* first, XELImportOEB* last);
  // The clean-up's handling of a word that begins with "<" and is longer
  // than that: finds the tag's end, builds its name and text and dispatches
  // it. Returns the item to go on with. A "<" whose tag has no end in its
  // part is left as text.
  XELImportItem* DispatchTagAt(XELImportItem* start);
  // Deletes a comment that begins at the word `start` ("<!--") through the
  // first word that ends with "-->" within its part. A comment without an
  // end deletes nothing: its "<!--" stays a word, like a "<" that opens no
  // tag. Returns the item after what was deleted (after `start` when nothing).
  XELImportItem* DeleteComment(XELImportItem* start);

  // --- Text of token ranges ---------------------------------------------------
  // How a gathered text is decoded: not at all (a tag's text, whose
  // attribute values are decoded one by one as they are read, so that a
  // "&quot;" inside a value cannot end it), its character references (an
  // element's text), or those and "%HH" escapes as well (link targets and
  // file names).
  enum class TextDecoding { kRaw, kReferences, kReferencesAndPercent };
  // The joined text of the tokens first to last inclusive (words, spaces,
  // CR LF for line breaks), decoded as asked. Uses the decoding window as
  // scratch and leaves it empty.
  void GatherText(XELImportItem* first, XELImportItem* last, XELWideString& out,
                  TextDecoding decoding = TextDecoding::kReferences);
  // The same over elements.
  void GatherPackageText(XELImportOEB* first, XELImportOEB* last, XELWideString& out,
                         TextDecoding decoding = TextDecoding::kReferences);

  // --- Character references in the decoding window -----------------------------
  // A numeric reference (or, with percentEscapes, a percent escape) at
  // sourcePos: its character, and the position moves past it, never beyond
  // sourceLength. Characters above U+FFFF are kept whole; 0 and lone
  // surrogates come back as U+FFFD.
  bool DecodeNumericReference(char32_t& code, bool percentEscapes = true);
  // A known named entity at sourcePos.
  bool DecodeNamedReference(char32_t& code);

  // --- Attributes (the decoding window holds the tag text) --------------------
  // Points the decoding window at a text (position 0).
  void SetSource(const XELWideString& text);
  bool ReadAttribute(const XELWideString& name, XELWideString& out, bool exact);
  // An attribute value as the raw tag text holds it, its references and
  // "%HH" escapes decoded once; the decoding window stays where it was.
  XELWideString DecodeAttributeValue(const char16_t* units, std::int32_t length);
  std::int32_t ReadAttributePair(const XELWideString& name1, const XELWideString& name2, bool exact,
                                 XELWideString& out2, XELWideString& out1);

  bool ReadSrc(XELWideString& out);
  // "L:HREF", else "XLINK:HREF".
  bool ReadLinkHref(XELWideString& out);
  // "ID" and "CONTENT-TYPE"; true only when both are there.
  bool ReadBinaryAttributes(XELWideString& id, XELWideString& contentType);

  // --- Open elements ------------------------------------------------------------
  // The innermost open record of the code that has a marker token (element).
  XELImportStyle* FindOpenElement(std::uint8_t code) const;
  XELImportStyle* FindOpenPackageElement(std::uint8_t code) const;
  // Closes the innermost open element of the code, inside the outermost open
  // element of enclosingCode when that is not 0. Records opened after it are
  // dropped and their markers emptied. Returns the token after the marker,
  // or null when nothing was closed; closedElementText gets its text.
  XELImportItem* CloseElement(std::uint8_t enclosingCode, std::uint8_t code);
  XELImportOEB* ClosePackageElement(std::uint8_t enclosingCode, std::uint8_t code);
  // The nearest token before `item` of kind 1, 2, 3, 4 or 13; null at an
  // end of part or the start of the list.
  XELImportItem* PreviousContentItem(XELImportItem* item) const;
  // The words and spaces from the cursor to the next line break (null when
  // empty); the cursor moves past the line break, or to null at the end.
  XELWideString ReadLine(XELImportItem*& cursor) const;
  // Cuts a word in two at 0 < position < length - 1: the new word after it.
  XELImportItem* SplitWordItem(XELImportItem* item, std::int32_t position);
  // Appends the bytes of the base64 text in the words from first up to, not
  // including, end to the picture's data.
  void DecodeBase64(XELImportImage* picture, XELImportItem* first, XELImportItem* end);
  // Whether the address is a "data:" one: the bytes in the address itself.
  static bool IsDataAddress(std::u16string_view address);
  // Fills the picture from a "data:" address that carries base64 bytes (its
  // kind from the media type); false, and no data, for any other address.
  bool DecodeDataAddress(XELImportImage* picture, std::u16string_view address);
  // The picture item with a line break on either side, in front of the tag:
  // a picture amid the words of a paragraph still gets a line of its own.
  void PlacePicture(XELImportItem* start, XELImportImage* picture);

  // --- Pictures and link targets ---------------------------------------------
  // Links an anchor or file-start token with the target of its name (made
  // when new); the first token of a name owns the target.
  void RegisterLinkTarget(XELImportItem* item);
  // Anchors "<part name>#<value>" for the NAME and ID attributes of a tag
  // (one when they are equal ignoring case), in front of its first token.
  void AddIdAnchors(XELImportItem* first, XELImportItem* last, const XELWideString& text);
  // The picture or document kind of a MIME type; 0 when unknown.
  static std::uint8_t KindOfMimeType(const XELWideString& type);
  // Loads the files of the named pictures that have no data yet. A name is
  // resolved inside the folder only: absolute names, drive letters and ".."
  // that leave the folder are refused, as are links out of it, anything but
  // a regular file and files above kXELPictureFileMax bytes.
  void LoadPictureFiles(const XELWideString& folder);

  // --- Tokenizer --------------------------------------------------------------------
  // Results of TokenizeStream.
  static constexpr std::int32_t kTokenizeLimit = 0;     // stopped at the limit; more remains
  static constexpr std::int32_t kTokenizeFinished = 1;  // the stream is used up
  static constexpr std::int32_t kTokenizePart = 2;      // passed an end of part; more follows
  // Tokenizes from the read position in the entry's encoding (the
  // detector's default entry when null) until `limit` units of text were
  // made (0: no limit), an end of part, or the end of the stream.
  std::int32_t TokenizeStream(const XELSpellCheckCodepage* entry, std::int32_t limit);
  // How many threads may tokenize a long run of bytes side by side, each a
  // block of it (1: all on the calling thread). The tokens are the same
  // whatever the count. The import sets it from the worker pool's size.
  std::uint32_t tokenizeWorkers = 1;
  // The blocks the last run of bytes was cut into (1: one walk).
  std::uint32_t tokenizedBlocks = 1;
  // Element mode over the whole stream from its first item, after ClearParse.
  void TokenizeItems(const XELSpellCheckCodepage* entry);
  // Decodes one character from the first `count` bytes of the window and
  // feeds its units to the tokenizer; the bytes consumed, at least 1.
  std::int32_t DecodeChar(const std::uint8_t* window, std::int32_t count, bool asElement);
  void TokenizeChar(char16_t unit);
  void TokenizeCharAsElement(char16_t unit);
  void FlushRun();
  void FlushRunAsElement();
  void EnsureRunRoom();

  // --- Encoding and language detection ------------------------------------
  // Results of ScanMetaCharset.
  static constexpr std::int32_t kMetaCharset = 0;    // the HEAD ended after a charset
  static constexpr std::int32_t kMetaNoCharset = 1;  // the HEAD ended without one
  static constexpr std::int32_t kMetaNoHead = 2;     // no HEAD within the budget or the part
  static constexpr std::int32_t kMetaOpenHead = 3;   // the part ended inside the HEAD
  // The code page of the part at the read position: byte-order mark, META
  // charset (markup), tagged header, then dictionary scores. Sets the
  // language name and languageFlag. Leaves stream, tokens and partStart as
  // they were.
  XELSpellCheckCodepage* DetectEncoding(std::int32_t budget, bool markup, XELWideString& languageName);
  // The language of the part decoded with the entry.
  void SampleLanguage(std::int32_t budget, bool markup, XELWideString& languageName,
                      const XELSpellCheckCodepage* entry);
  std::int32_t ScanMetaCharset(const XELSpellCheckCodepage* entry, std::int32_t budget);
  // `language` as a dictionary's language name (by module name, else as an
  // ISO 639 code); sets languageFlag when a dictionary decides.
  void ResolveLanguage();
  // Scores the tokens after partStart for the task; the text units examined.
  std::int32_t ScanSample(XELSpellCheckTask* task, bool markup);
  // How many threads may score the dictionary trials side by side, each
  // trial on an engine of its own over the same bytes (1: one trial after
  // another on this engine; 0: one per core). The results are the same
  // whatever the count.
  std::uint32_t detectionWorkers = 0;
  // Below this many bytes from the read position to the part's end the
  // trials run one after another whatever the count: together they take
  // less than making the engines and threads would, and a library import of
  // many small files pays that once a file.
  std::int64_t detectionLeastBytes = 16384;
  // Whether the bytes of the part from the read position hold a NUL within
  // what a sample of `budget` units can span: the evidence a UTF-16 or
  // UTF-32 reading needs when no byte-order mark names one.
  bool SampleHasNulBytes(std::int32_t budget);
  // The entry named by a byte-order mark at the read position, or null.
  XELSpellCheckCodepage* EntryOfByteOrderMark();

  // --- Tabs and the tagged header ---------------------------------------------
  // Tabs from partStart on become spaces to the next stop of 8, then the
  // program's own tagged header blocks are read (author, title, code page,
  // language) and removed.
  void ReadTaggedHeader();
  // Tab expansion over the whole element list.
  void ExpandElementTabs();

  // --- Package files on the element path -------------------------------------
  // Groups the element list of a package or container file into tags and
  // dispatches them through the package table; afterwards the list holds
  // only package items, in document order.
  void ParseMarkupElements();
  // The first package item of the sub-code whose text equals the name
  // exactly; null when none.
  XELImportOEB* FindNamedElement(std::uint8_t subCode, const XELWideString& name) const;
  // The manifest item that the element's id (a spine entry's idref) leads
  // to through the fallbacks: the first of a known media type or without a
  // fallback; a chain that comes back ends at the item met twice. Null when
  // an id names no item.
  XELImportOEB* ResolveFallback(XELImportOEB* element);

  // --- Handlers ---------------------------------------------------------------
#define XEL_DECLARE_HANDLER_A(name) void name(XELImportItem* start, XELImportItem* end, XELWideString& text);
  XEL_TAG_HANDLERS_A(XEL_DECLARE_HANDLER_A)
#undef XEL_DECLARE_HANDLER_A
#define XEL_DECLARE_HANDLER_B(name) void name(XELImportOEB* start, XELImportOEB* end);
  XEL_TAG_HANDLERS_B(XEL_DECLARE_HANDLER_B)
#undef XEL_DECLARE_HANDLER_B

  // --- Taking messages inside long walks -------------------------------------------
  // Called now and then from the long walks over a document (tokenizing and
  // the passes), always where every list is whole, so that the window can
  // repaint and take Cancel within a walk over millions of tokens. It may
  // throw to end the document; the caller then clears the engine. Null:
  // nothing is called.
  std::function<void()> pollHook;
  // Counts `steps` (about one a token) and calls the hook after every
  // kPollSteps of them.
  void Poll(std::uint32_t steps = 1) {
    if (!pollHook) return;
    pollSteps_ += steps;
    if (pollSteps_ < kPollSteps) return;
    pollSteps_ = 0;
    pollHook();
  }
  static constexpr std::uint32_t kPollSteps = 1u << 18;

  // --- Fields -------------------------------------------------------------------
  // The blocks of this engine's tokens; a token finds the engine from its
  // block (XELImportItem::Owner).
  XELImportOwnedPool itemPool{sizeof(XELImportItem), alignof(XELImportItem), this};
  // The texts of the tokens; given back when the last token is gone.
  XELImportTextArena texts;
  // The blocks of this engine's line records (XELImportLine::Owner).
  XELImportOwnedPool linePool{sizeof(XELImportLine), alignof(XELImportLine), this};
  // The side records of the tokens, by the handles in their values.
  XELImportLinkTable itemLinks;
  XELImportItem* firstItem = nullptr;
  XELImportItem* lastItem = nullptr;
  // First token of the part being processed; null before the first part.
  XELImportItem* partStart = nullptr;
  XELImportStyle* firstStyle = nullptr;
  XELImportStyle* lastStyle = nullptr;
  XELImportLine* firstLine = nullptr;
  XELImportLine* lastLine = nullptr;
  XELImportImage* firstImage = nullptr;
  XELImportImage* lastImage = nullptr;
  XELImportOEB* firstElement = nullptr;
  XELImportOEB* lastElement = nullptr;
  // The output stream; the last item is the open item.
  XELImportBin* firstOutput = nullptr;
  XELImportBin* lastOutput = nullptr;
  // The read position's item; null = unset (before tokenizing: the first).
  XELImportBin* readItem = nullptr;
  XELImportUrl* firstLink = nullptr;
  XELImportUrl* lastLink = nullptr;
  XELImportNumber* firstNumber = nullptr;
  XELImportNumber* lastNumber = nullptr;
  // The open-tag stack of the dispatcher (last = top).
  XELImportClass* firstClass = nullptr;
  XELImportClass* lastClass = nullptr;
  XELImportCSS* firstRule = nullptr;
  XELImportCSS* lastRule = nullptr;
  XELImportStyleState* firstState = nullptr;
  XELImportStyleState* lastState = nullptr;
  TBTree imageTree;
  TBTree linkTree;
  // Tokenizer run buffer, allocated at first use.
  char16_t* runBuffer = nullptr;
  std::int32_t runCapacity = 0;
  std::int32_t runLength = 0;
  std::uint32_t runFlags = 0;  // 1 the run is spaces; 2 a line break is pending
  std::int32_t shortLines = 0;
  std::int32_t longLines = 0;
  XELTag tagTable;
  XELTag packageTagTable;
  // The decoder, kept open on the last code page decoded.
  XELCodepageConverter converter;
  std::int32_t inputEncoding = 0;  // -1..-5 the Unicode forms, else a code page
  std::int32_t readWindow = 0;
  std::int32_t producedUnits = 0;
  // Offset of the read position inside readItem (bytes or units).
  std::int32_t readOffset = 0;
  XELWideString partName;
  XELWideString partFolder;
  XELWideString closedElementText;
  XELWideString headTag;
  XELWideString headEndTag;
  XELWideString metaTag;
  XELWideString contentAttribute;
  XELWideString authorKey;
  XELWideString titleKey;
  XELWideString codepageKey;
  XELWideString languageKey;
  XELWideString headerStart;
  XELWideString headerFinish;
  // The decoding window: a borrowed text, its length and the position.
  // The position stays within 0..sourceLength.
  const char16_t* sourceText = nullptr;
  std::int32_t sourceLength = 0;
  std::int32_t sourcePos = 0;
  XELImportItem* tagStartItem = nullptr;
  XELImportOEB* tagStartElement = nullptr;
  // Work counter of the tag, comment and open-record searches: every item
  // or record they step over. Tests and fuzz targets bound it by the size
  // of the input, so that a search that walks too far shows.
  mutable std::uint64_t scanSteps = 0;
  // Inside the forward walks of the clean-up and of package files, a search
  // for a tag's ">" (or a comment's "-->") that found none up to the end of
  // its part stays valid for every later "<" (or "<!--") of that part: no
  // item ending so can appear ahead of the walk there, only behind it. So a
  // stray "<" costs one step instead of a walk to the part's end.
  bool inTagWalk = false;
  mutable bool tagEndMissing = false;
  bool commentEndMissing = false;
  // How many open-tag records of each upper-cased name there are, and the
  // open-element records of each code in list order: a closing tag of a
  // name that is not open costs no walk over the stack, and an element is
  // found by its code without walking the records of other codes.
  std::unordered_map<std::u16string, std::int32_t> openTagNames;
  std::vector<XELImportStyle*> openTagRecords[256];
  std::vector<XELImportStyle*> openPackageRecords[256];
  std::uint64_t styleSerial = 0;
  // The code page named by a tagged header's "CODEPAGE:" line; null = none.
  XELSpellCheckCodepage* headerCodepage = nullptr;
  XELWideString headerLanguage;
  XELSpellCheck detector;
  XELHTML_Check_Entities entities;
  XELHTML_Check_Charset charsets;
  XELHTML_Check_LangCode languageCodes;
  std::int32_t fallbackPass = 0;
  XELWideString titleElementText;
  XELWideString bookTitle;
  XELWideString author;
  XELWideString annotation;
  XELWideString declaredCharset;
  XELWideString language;
  XELWideString series;
  XELWideString pendingTitleElement;
  XELWideString pendingTitle;
  XELWideString pendingAuthor;
  std::int32_t elementMode = 0;
  // Set for a text without markup (XELAnalyseDocument): the tokenizer counts
  // a run of spaces after a word on the word (XELImportItem::SpacesAfter).
  // Off for markup, whose tag handlers cut and delete tokens by position.
  bool foldSpaces = false;
  std::uint8_t preformatted = 0;
  std::uint8_t headerAuthor = 0;
  std::uint8_t languageFlag = 0;
  std::uint8_t containerPaths = 0;

 private:
  std::uint32_t pollSteps_ = 0;
  void RegisterTagHandlers();
  void SetEncoding(const XELSpellCheckCodepage* entry);
  // Detection's trials: the state a trial starts from, and the way back.
  struct TrialMark {
    XELImportBin* readItem;
    std::int32_t readOffset;
    XELImportItem* partStart;
    // A trial's words are deleted with their tokens: their room goes too.
    XELImportTextArena::Mark texts;
  };
  TrialMark MarkTrial() const {
    return {readItem, readOffset, partStart, texts.Here()};
  }
  void Rewind(const TrialMark& mark);
  void SetFlagOfLanguage(const XELWideString& name);
  // How often detection set languageFlag: whether a trial did.
  std::uint32_t languageFlagWrites_ = 0;
  // Whether the trial begun at the mark (the read position now at its end)
  // read only bytes below 0x80, through a byte table that reads each as
  // itself, and no picture.
  bool WalkedBelow0x80(const TrialMark& mark) const;
  // One dictionary trial: the task's code page scores the sample; the
  // tagged header, when one is met, sets headerCodepage and headerLanguage.
  // `beforeRewind`, when given, sees the trial's tokens: the last token
  // after each of its tokenizing steps.
  void ScoreTrial(XELSpellCheckTask* task, std::int32_t budget, bool markup,
                  const std::function<void(const TrialMark&, const std::vector<XELImportItem*>&)>& beforeRewind = {});
  // Scores the tokens of a trial for another task whose code page read its
  // bytes alike: step by step, each step seeing the list as it stood then.
  void ReplayTrial(XELSpellCheckTask* task, bool markup, XELImportItem* from, const std::vector<XELImportItem*>& steps);
  // Which byte values the trial begun at the mark read (the read position
  // now at its end); false when it met a picture.
  bool BytesWalked(const TrialMark& mark, bool (&present)[256]) const;
  // How the code page reads each byte alone: its unit, kNoUnit for none,
  // kNoReading where a byte is no character alone (UTF-8 from 0x80). False
  // for a code page that does not read byte by byte.
  static constexpr std::int32_t kNoUnit = -1;
  static constexpr std::int32_t kNoReading = -2;
  bool ReadingOfBytes(const XELSpellCheckCodepage* page, std::int32_t (&reading)[256]);
  // Set by ScanSample when a word holds the tagged header's start.
  bool headerMarkerSeen_ = false;
  // Byte sequences the UTF-8 decoder met since they were last cleared:
  // those it could not read, and the valid ones of more than one byte.
  std::int64_t utf8Unreadable_ = 0;
  std::int64_t utf8MultiByte_ = 0;
  // Every task's trial in list order up to the first whose sample holds the
  // tagged header with a code page: that task, or null.
  XELSpellCheckTask* ScoreTrials(std::int32_t budget, bool markup, bool nulBytes);
  // The same on detectionWorkers threads with the same results; false
  // (nothing done) where the trials cannot be moved off this engine.
  bool ScoreTrialsSideBySide(std::int32_t budget, bool markup, bool nulBytes, XELSpellCheckTask*& found);
  // The Content-Language text as the last META trial read it.
  XELWideString metaLanguageText_;
  // Reads the tagged header beginning at the word `marker`; returns the
  // token to go on with (null at the end of the list).
  XELImportItem* ScanHeaderBlock(XELImportItem* marker);
  // Decodes the byte chunk at the read position from its offset; false when
  // the limit stopped it (the position then stays on the next character).
  bool DecodeBytesAtReadPosition(std::int32_t limit, bool asElement);
  // Tokenizes the byte chunks from the read position to the next item of
  // another kind in blocks on tokenizeWorkers threads, as one walk would,
  // and leaves the read position at their end; false (nothing done) when
  // the run is short, its code page allows no safe cut or no cut was found.
  bool TokenizeBytesSideBySide();
  // Decodes from the read position up to the offset in `endItem` (a byte
  // chunk at or after it); false when `stop` was seen set first.
  bool DecodeBytesUntil(XELImportBin* endItem, std::int32_t endOffset, const std::atomic<bool>* stop);
  // Whether a block may begin at `offset` of the run's bytes, given the
  // `count` (up to 4) bytes before it: one walk has a character boundary
  // there, and nothing pending but a line break, which the next character
  // would only flush.
  bool SafeTokenCut(const std::uint8_t* before, std::int32_t count, std::int64_t offset) const;
  // Runs prepare() here, then block(b, stop) for the blocks 1..count-1 on
  // threads of their own and first() on this thread, then takes messages
  // (Poll) until the others are done, and joins them. A failure anywhere
  // sets `stop` for the other blocks; the first failure (this thread's,
  // else the lowest block's) is returned for the caller to rethrow once
  // every block's records are its own.
  std::exception_ptr RunBlocksSideBySide(std::size_t count, const std::function<void()>& prepare,
                                         const std::function<void(std::size_t, const std::atomic<bool>&)>& block,
                                         const std::function<void()>& first);
  // The lines pass's walk over lines (markers, measures, merges and word
  // splits) from `first` to the end of the list in blocks of whole lines on
  // paragraphWorkers threads, as one walk would; the line records in order
  // go to `lines`. False (nothing done) when the part is short.
  bool WalkLinesSideBySide(XELImportItem* first, bool perLine, std::vector<XELImportLine*>& lines);
  bool LimitReached(std::int32_t limit) const {
    return limit > 0 && producedUnits >= limit;
  }
  // The pending run as a token or element.
  void EmitRun(std::uint8_t kind, std::uint32_t value);
  // Feeds one decoded unit, cleaned up, to the tokenizer.
  void FeedDecoded(char16_t unit, bool asElement);
  // For a single-byte code page: the unit of every byte, built when the
  // page is first decoded, so that a byte costs one look-up.
  void BuildByteTable();
  // Whether inputEncoding is read byte by byte through that table, built
  // here as the first decoded byte would build it.
  bool ReadThroughByteTable();
  std::int32_t byteTablePage_ = -1;
  bool byteTableUsable_ = false;
  char16_t byteTable_[256] = {};
  bool byteMapped_[256] = {};
  XELImportBin* NewOutputItem(std::uint8_t kind);
  template <class Unit>
  void AppendBlock(std::uint8_t kind, const Unit* data, std::int32_t count);
  template <class Unit>
  void AppendOne(std::uint8_t kind, Unit unit);

 public:
  // --- Lines, paragraphs and headings ----------------------------------------
  // The lines pass over the part: cuts it into lines with their records,
  // decides the paragraph starts (a paragraph longer than
  // maxParagraphLength characters is cut at every line; 0 or less: no cut),
  // marks short-line lists, splits words at punctuation and counts the short
  // and long lines.
  void BuildParagraphs(std::int32_t maxParagraphLength);
  // How many threads may walk the lines of a long part side by side, each a
  // block of whole lines (1: all on the calling thread). The tokens and line
  // records are the same whatever the count. The import sets it from the
  // worker pool's size.
  std::uint32_t paragraphWorkers = 1;
  // The blocks the last lines pass was cut into (1: one walk).
  std::uint32_t paragraphBlocks = 1;
  // The level (0 to 5) of a chapter word of the part's language, compared
  // ignoring case; -1 when the word is none.
  using ChapterWordLevel = std::int32_t (*)(const void* context, std::u16string_view word);
  // The heading pass over the line records of the part: headings, verse
  // lines and page numbers, with the chapter words of the named language's
  // dictionary.
  void DetectHeadings(const XELWideString& languageName);
  // The same with any source of chapter words (null: none).
  void DetectHeadings(ChapterWordLevel chapterWordLevel, const void* context);
  // Whether a line before `item` holds words of a FictionBook title. The
  // heading pass then decides each line by its own markup alone, so a
  // document's beginning cut after `item` gets there the headings of the
  // whole; without one the pass weighs the evidence of every line.
  bool TitleLineBefore(const XELImportItem* item) const;

  // --- Markup clean-up, lists and styles, style sheets -------------------------
  // The clean-up pass over the part of a markup document: comments, tags
  // (dispatched to their handlers), character references of body words,
  // white space, file starts, the end of the part, nested headings, white
  // space before line breaks and runs of line breaks.
  void NormaliseMarkup();
  // In front of `before`: code 13, the text as one word, code 14, a line break.
  void InsertTitleRun(XELImportItem* before, const XELWideString& text);
  // `text` decoded from `start` on into `written` (the part before `start`
  // copied as it is). "%HH" is decoded only with percentEscapes: link
  // targets and file names use it, body words never do. Uses the decoding
  // window as scratch and leaves it empty.
  void DecodeReferencesInto(std::u16string_view text, std::size_t start, bool percentEscapes, std::u16string& written);
  // Shared actions of the tag handlers: a line break in front of `before`
  // (a paragraph break only when the item before is no line break), a line
  // break in front of a tag unless the content before it is none or a line
  // break, a space in front of a tag unless a space is there.
  void InsertParagraphBreak(XELImportItem* before);
  void InsertLineBreak(XELImportItem* before);
  void InsertDivisionBreak(XELImportItem* before);
  void InsertSeparatorSpace(XELImportItem* before);
  // The second pass: list marks, style states, tight code pairs, anchors.
  void ResolveListsAndStyles();
  void ResolveStyleStates();
  void TightenCodePair(std::uint8_t opening, std::uint8_t closing);
  // Replaces the engine's class rules by those of a style sheet's bytes.
  void ParseStyleSheet(const std::uint8_t* bytes, std::int64_t count);
};
