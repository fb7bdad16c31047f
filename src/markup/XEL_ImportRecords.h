// The records of the import engine: token items, elements and the side
// records that the passes hang on them.
//
// Every record sits in a doubly linked list whose first and last pointers
// are fields of the engine (numbering items: of their XELImportNum).
// Deleting a record is the one way to remove it: its destructor unlinks it
// and deletes what it owns. Records that point at each other clear the
// partner's back-link before deleting it, so either end can be deleted first
// and nothing is freed twice. Records are made with new (they come from the
// engine's pools) and linked with the engine's insert operations.
#pragma once
#include <cstddef>
#include <cstdint>

#include "XEL_ImportPool.h"
#include "XEL_ImportTextArena.h"
#include "core/XELWideString.h"
#include "core/XEL_BTree.h"

class XELImport;
class XELImportItem;
class XELImportLine;
class XELImportStyle;
class XELImportStyleState;
class XELImportImage;
class XELImportUrl;
class XELImportCSS;
class XELImportNum;

// Token kinds. A control item of the output stream with another sub-code
// becomes a token of that kind unchanged.
enum : std::uint8_t {
  kXELItemEmpty = 0,          // left by a handler; removed by the clean-up
  kXELItemWord = 1,           // text: the characters (before dispatch also a piece of a tag);
                              // value: the spaces that follow it (SpacesAfter)
  kXELItemSpace = 2,          // value: number of spaces
  kXELItemLineBreak = 3,      //
  kXELItemTab = 4,            // becomes a space item before the passes
  kXELItemSpecial = 5,        // value: the character, 0 or 128..159
  kXELItemLineMarker = 6,     // link: its XELImportLine
  kXELItemOpenElement = 7,    // link: its XELImportStyle
  kXELItemControl = 8,        // value: code byte (kXELCode...); text: class or element name for 23, 24
  kXELItemStyleSave = 9,      // link: its XELImportStyleState
  kXELItemStyleRestore = 10,  // link: the same XELImportStyleState
  kXELItemFontSize = 11,      // value: the size, from the RTF reader
  kXELItemColour = 12,        // value: 32-bit, from the RTF reader
  kXELItemPicture = 13,       // link: an XELImportImage (owned by the image list)
  kXELItemPictureData = 14,   // link: the XELImportImage whose data it carried
  kXELItemAnchor = 15,        // text: the target name; link: its XELImportUrl
  kXELItemFileStart = 16,     // text: the part's file name; link: its XELImportUrl
  kXELItemEndOfPart = 17,     //
};

// Control codes carried by control items (kind 8); pairs open and close.
enum : std::uint8_t {
  kXELCodeBoldOn = 1,
  kXELCodeBoldOff = 2,
  kXELCodeItalicOn = 3,
  kXELCodeItalicOff = 4,
  kXELCodeUnderlineOn = 5,
  kXELCodeUnderlineOff = 6,
  kXELCodeStrikeOn = 7,
  kXELCodeStrikeOff = 8,
  kXELCodeHeadingOn = 9,
  kXELCodeHeadingOff = 10,
  kXELCodeParagraphPerLine = 11,
  kXELCodeReflow = 12,
  kXELCodeDocTitleOn = 13,
  kXELCodeDocTitleOff = 14,
  kXELCodeFbTitleOn = 15,
  kXELCodeFbTitleOff = 16,
  kXELCodeStanzaOn = 17,
  kXELCodeStanzaOff = 18,
  kXELCodeLinkOn = 19,  // text: the target name
  kXELCodeLinkOff = 20,
  kXELCodeClassOpen = 23,   // text: ".class"
  kXELCodeClassClose = 24,  // text: ".class" or the element name
  kXELCodeBodyOn = 25,
  kXELCodeBodyOff = 26,
  kXELCodeBulletsOn = 49,
  kXELCodeBulletsOff = 50,
  kXELCodeNumbersOn = 51,
  kXELCodeNumbersOff = 52,
  kXELCodeListEntry = 53,
};

// Style bits of class rules and style states.
enum : std::uint32_t {
  kXELStyleBold = 1,
  kXELStyleItalic = 2,
  kXELStyleUnderline = 4,
  kXELStyleStrike = 8,
};

// Element kinds.
enum : std::uint8_t {
  kXELElemText = 1,         // text: the run's characters
  kXELElemSpace = 2,        // value: number of spaces
  kXELElemLineBreak = 3,    //
  kXELElemTab = 4,          //
  kXELElemSpecial = 5,      // value: the character
  kXELElemOpenElement = 6,  // link: its XELImportStyle
  kXELElemPackageItem = 7,  // value: sub-code (kXELPackage...)
};

// Sub-codes of package items (element kind 7).
enum : std::uint8_t {
  kXELPackageManifestItem = 1,
  kXELPackageSpineItemRef = 2,
  kXELPackageTour = 3,
  kXELPackageSite = 4,
  kXELPackageGuideReference = 5,
  kXELPackageRootFile = 6,
};

// A record's link to a record of its type from an engine's own pool
// (tokens, line records): converts to and from Record*. Outside
// AddressSanitizer builds it holds the record's 32-bit block name
// (XELImportOwnedPool::NameOf), so a token's two links take 8 bytes and a
// line record's three take 12. Its members are used once Record is whole.
template <class Record>
class XELImportRecordRef {
 public:
  XELImportRecordRef() = default;
  XELImportRecordRef& operator=(Record* record) {
#if XEL_IMPORT_POOL_DIRECT
    record_ = record;
#else
    name_ = XELImportOwnedPool::NameOf<sizeof(Record)>(record);
#endif
    return *this;
  }
  operator Record*() const {
    return Get();
  }
  Record* operator->() const {
    return Get();
  }

 private:
  Record* Get() const {
#if XEL_IMPORT_POOL_DIRECT
    return record_;
#else
    return static_cast<Record*>(XELImportOwnedPool::BlockNamed<sizeof(Record)>(name_));
#endif
  }
#if XEL_IMPORT_POOL_DIRECT
  Record* record_ = nullptr;
#else
  std::uint32_t name_ = 0;
#endif
};
using XELImportItemRef = XELImportRecordRef<XELImportItem>;
using XELImportLineRef = XELImportRecordRef<XELImportLine>;

// A token of the token list.
class XELImportItem {
 public:
  // Tokens are made by their engine only (XELImport::InsertItemBefore and
  // the engine's scratch tokens), from the engine's own pool.
  static void* operator new(std::size_t size, XELImport* engine);
  static void operator delete(void* block) { XELImportOwnedPool::Free(block); }
  static void operator delete(void* block, XELImport*) { XELImportOwnedPool::Free(block); }
  static void* operator new(std::size_t) = delete;
  static void* operator new[](std::size_t) = delete;
  static void operator delete[](void*) = delete;
  XELImportItem() = default;
  XELImportItem(const XELImportItem&) = delete;
  XELImportItem& operator=(const XELImportItem&) = delete;
  // Deletes the side record the token owns (line, open-element record,
  // style state with its other token, link target), moves the engine's part
  // start off the token, unlinks it (when it is in the list) and frees its
  // text.
  ~XELImportItem();

  // Whether tokens of the kind have a side record (kinds 6, 7, 9, 10, 13,
  // 14, 15 and 16). Their value holds the record's handle and nothing else.
  static constexpr bool HasLink(std::uint32_t kind) { return kind < 32 && ((1u << kind) & kLinkKinds) != 0; }
  // The side record (typed by the accessors below); null when none or when
  // the kind has none.
  void* Link() const { return HasLink(kind) && value != 0 ? LinkNamed(value) : nullptr; }
  // Sets or (with null) drops the side record. Only for the kinds that have
  // one: set the kind first, and drop the record before the kind changes.
  void SetLink(void* record);

  XELImportLine* Line() const { return kind == kXELItemLineMarker ? static_cast<XELImportLine*>(Link()) : nullptr; }
  XELImportStyle* Style() const { return kind == kXELItemOpenElement ? static_cast<XELImportStyle*>(Link()) : nullptr; }
  XELImportStyleState* State() const {
    return kind == kXELItemStyleSave || kind == kXELItemStyleRestore ? static_cast<XELImportStyleState*>(Link())
                                                                     : nullptr;
  }
  XELImportImage* Image() const {
    return kind == kXELItemPicture || kind == kXELItemPictureData ? static_cast<XELImportImage*>(Link()) : nullptr;
  }
  XELImportUrl* Url() const {
    return kind == kXELItemAnchor || kind == kXELItemFileStart ? static_cast<XELImportUrl*>(Link()) : nullptr;
  }

  // The spaces that follow a word without a token of their own. Half of a
  // plain text's runs are spaces after a word, so the tokenizer counts them
  // on the word; a run anywhere else (at the start of a line or a part, after
  // a tab or any other token) stays a space token. A word and its count read
  // as the word followed by a space token of that count.
  std::uint32_t SpacesAfter() const { return kind == kXELItemWord ? value : 0; }
  void SetSpacesAfter(std::uint32_t count) { value = count; }

  // The engine whose pool the token came from.
  XELImport* Owner() const { return static_cast<XELImport*>(XELImportOwnedPool::OwnerOf(this)); }

  // The largest value a token holds; a larger one is cut to its low bits.
  static constexpr std::uint32_t kMaxValue = (1u << 27) - 1;
  // A colour token's colour: the RTF reader's "none" (all bits set) is kept
  // as the largest value.
  std::uint32_t Colour() const { return value == kMaxValue ? 0xFFFFFFFFu : value; }

  // A text has a token per word and per run of spaces, so the text is a
  // reference into the engine's text blocks, the links are block names, a
  // side record is named by a handle in the value (no kind has both), the
  // kind shares the value's word and the engine is found from the token's
  // address rather than kept in it: the token takes 16 bytes. The text
  // must stay the first field (it finds its token from its own address).
  XELImportTokenText text;
  XELImportItemRef next;
  XELImportItemRef prev;
  // A count, a code byte or a size, by kind; for the kinds with a side
  // record its handle in the engine's link table (0: none), written only
  // through SetLink.
  std::uint32_t value : 27 = 0;
  std::uint32_t kind : 5 = kXELItemEmpty;

 private:
  static constexpr std::uint32_t kLinkKinds = (1u << kXELItemLineMarker) | (1u << kXELItemOpenElement) |
                                              (1u << kXELItemStyleSave) | (1u << kXELItemStyleRestore) |
                                              (1u << kXELItemPicture) | (1u << kXELItemPictureData) |
                                              (1u << kXELItemAnchor) | (1u << kXELItemFileStart);
  void* LinkNamed(std::uint32_t handle) const;
};

static_assert(offsetof(XELImportItem, text) == 0, "a token's text finds its token from its own address");
#if !XEL_IMPORT_POOL_DIRECT
static_assert(sizeof(XELImportItem) == 16);
#endif

// An element of the element list (package files and element mode).
class XELImportOEB {
 public:
  XEL_IMPORT_POOLED(XELImportOEB);
  XELImportOEB() = default;
  XELImportOEB(const XELImportOEB&) = delete;
  XELImportOEB& operator=(const XELImportOEB&) = delete;
  // Kind 6 deletes its open-element record (and that record's token);
  // unlinks the element and frees its four texts.
  ~XELImportOEB();

  XELImportOEB* next = nullptr;
  XELImportOEB* prev = nullptr;
  XELImport* owner = nullptr;
  std::uint8_t kind = 0;
  XELWideString text;       // the run's characters; a package item's id or main attribute
  XELWideString mediaType;  // package item
  XELWideString href;       // package item
  XELWideString fallback;   // package item: id of its fallback item
  std::int32_t passStamp = 0;
  std::uint32_t value = 0;          // space count, character, or package sub-code
  XELImportStyle* style = nullptr;  // kind 6: its open-element record
};

// An open element of the tag handlers: where it began and which it is.
class XELImportStyle {
 public:
  XEL_IMPORT_POOLED(XELImportStyle);
  XELImportStyle() = default;
  XELImportStyle(const XELImportStyle&) = delete;
  XELImportStyle& operator=(const XELImportStyle&) = delete;
  // Deletes its marker token and marker element (clearing their links first),
  // unlinks the record and frees its text.
  ~XELImportStyle();

  XELImportStyle* next = nullptr;
  XELImportStyle* prev = nullptr;
  XELImport* owner = nullptr;
  XELImportItem* token = nullptr;   // token path: the kind-7 marker
  XELImportOEB* element = nullptr;  // element path: the kind-6 marker
  std::uint8_t tagCode = 0;         // token-path element code
  std::uint8_t packageCode = 0;     // element-path element code
  XELWideString text;               // kept for the closing handler (A: the target)
  // Records are only ever appended: a larger serial stands later in the list.
  std::uint64_t serial = 0;
};

// A line of the part: its marker token and its measures.
class XELImportLine {
 public:
  // Line records are made by their engine only (XELImport::AppendLine),
  // from the engine's own pool, so that a record finds its engine from its
  // address as a token does: a text has a line record per line.
  XEL_IMPORT_OWNED_POOLED(XELImport);
  XELImportLine() = default;
  XELImportLine(const XELImportLine&) = delete;
  XELImportLine& operator=(const XELImportLine&) = delete;
  // Deletes its marker token (clearing the token's link first) and unlinks.
  ~XELImportLine();

  // Flag bits of `flags`.
  static constexpr std::int32_t kFirstLetter = 0x1;
  static constexpr std::int32_t kFirstDash = 0x4;
  static constexpr std::int32_t kFirstDigit = 0x10;
  static constexpr std::int32_t kFirstLower = 0x20;
  static constexpr std::int32_t kShortList = 0x40;
  static constexpr std::int32_t kSentenceEnd = 0x80;

  // The engine whose line list holds the record.
  XELImport* Owner() const { return static_cast<XELImport*>(XELImportOwnedPool::OwnerOf(this)); }

  XELImportLineRef next;
  XELImportLineRef prev;
  XELImportItemRef marker;  // the kind-6 token that starts the line
  std::int32_t index = 0;   // 0 for the first line record, then +1
  std::int32_t chars = 0;
  std::int32_t letters = 0;  // 0: an empty line
  std::int32_t compactLength = 0;
  std::int32_t indent = 0;
  std::int32_t indentClass = -1;
  // The heading pass's words of the line, and two bits for each kind of word
  // it tells apart (title, bold, capital ...): some of the words are of the
  // kind, all of them are. The pass only ever compares a kind's count with
  // 0 or with the words, so the bits stand for the count at a fraction of the
  // room; a line with no words has every kind on all of its words.
  static constexpr std::uint16_t kNoHeadingWords = 0xAAAA;
  std::int32_t headingWords = 0;
  std::uint16_t headingKinds = kNoHeadingWords;
  // The flags of both passes (the heading pass's go up to 0x4000).
  std::uint16_t flags = 0;
  std::uint8_t paragraphStart = 0;
  std::uint8_t heading = 0;
  std::uint8_t verse = 0;
};

#if !XEL_IMPORT_POOL_DIRECT
static_assert(sizeof(XELImportLine) == 48);
#endif

// A picture or embedded file of the document.
class XELImportImage : public TBTreeItem {
 public:
  XEL_IMPORT_POOLED(XELImportImage);
  XELImportImage() = default;
  XELImportImage(const XELImportImage&) = delete;
  XELImportImage& operator=(const XELImportImage&) = delete;
  // Leaves the image index, unlinks and frees name and data.
  ~XELImportImage();

  // Frees the data; size and capacity become 0.
  void FreeData();

  XELImportImage* next = nullptr;
  XELImportImage* prev = nullptr;
  XELImport* owner = nullptr;
  std::uint8_t* data = nullptr;  // owned (XELAllocBlock); null while not loaded
  std::int32_t size = 0;         // bytes in data
  std::size_t capacity = 0;      // bytes allocated in data
  std::uint8_t kind = 0;         // picture or document kind; 0 not known yet
  std::int32_t spare = 0;
  std::int32_t pictureNumber = -1;  // -1 not numbered, -2 unusable, else the index in the book
  std::int32_t width = 0;
  std::int32_t height = 0;
  XELWideString name;       // file name, or the FictionBook binary id
  std::uint8_t binary = 0;  // 1: a FictionBook binary (name is its id)
};

// A link target: an anchor or the start of a part file.
class XELImportUrl : public TBTreeItem {
 public:
  XEL_IMPORT_POOLED(XELImportUrl);
  XELImportUrl() = default;
  XELImportUrl(const XELImportUrl&) = delete;
  XELImportUrl& operator=(const XELImportUrl&) = delete;
  // Deletes its token (clearing the token's link first), leaves the link
  // index, unlinks and frees the name.
  ~XELImportUrl();

  XELImportUrl* next = nullptr;
  XELImportUrl* prev = nullptr;
  XELImport* owner = nullptr;
  XELWideString name;
  XELImportItem* token = nullptr;  // its anchor or file-start token
};

// An open list numbering.
class XELImportNumber {
 public:
  XEL_IMPORT_POOLED(XELImportNumber);
  XELImportNumber() = default;
  XELImportNumber(const XELImportNumber&) = delete;
  XELImportNumber& operator=(const XELImportNumber&) = delete;
  ~XELImportNumber();

  XELImportNumber* next = nullptr;
  XELImportNumber* prev = nullptr;
  XELImport* owner = nullptr;
  std::int32_t counter = 0;  // -1 bullets, else the entries given so far
};

// An open tag of the dispatcher's stack.
class XELImportClass {
 public:
  XEL_IMPORT_POOLED(XELImportClass);
  XELImportClass() = default;
  XELImportClass(const XELImportClass&) = delete;
  XELImportClass& operator=(const XELImportClass&) = delete;
  // Clears its style state's link to it, unlinks, frees the texts.
  ~XELImportClass();

  XELImportClass* next = nullptr;
  XELImportClass* prev = nullptr;
  XELImport* owner = nullptr;
  XELWideString tagName;    // upper-cased, as written ("BR/")
  XELWideString classText;  // "." and the CLASS value, or empty
  XELImportCSS* rule = nullptr;
  XELImportStyleState* state = nullptr;
};

// A style-sheet class rule.
class XELImportCSS {
 public:
  XEL_IMPORT_POOLED(XELImportCSS);
  XELImportCSS() = default;
  XELImportCSS(const XELImportCSS&) = delete;
  XELImportCSS& operator=(const XELImportCSS&) = delete;
  ~XELImportCSS();

  XELImportCSS* next = nullptr;
  XELImportCSS* prev = nullptr;
  XELImport* owner = nullptr;
  XELWideString selector;
  std::uint32_t styleBits = 0;  // kXELStyle... bits the rule turns on
  std::uint32_t styleMask = 0;  // the bits the rule sets
};

// The style of a class rule applied to an element: its save and restore
// tokens and the styles in force before it.
class XELImportStyleState {
 public:
  XEL_IMPORT_POOLED(XELImportStyleState);
  XELImportStyleState() = default;
  XELImportStyleState(const XELImportStyleState&) = delete;
  XELImportStyleState& operator=(const XELImportStyleState&) = delete;
  // Deletes both tokens (clearing their links first), clears the open-tag
  // record's link to it and unlinks.
  ~XELImportStyleState();

  XELImportStyleState* next = nullptr;
  XELImportStyleState* prev = nullptr;
  XELImport* owner = nullptr;
  XELImportItem* saveToken = nullptr;     // kind 9
  XELImportItem* restoreToken = nullptr;  // kind 10
  XELImportClass* openTag = nullptr;
  std::uint32_t styleBits = 0;
  std::uint32_t styleFlags = 0;
};

// An entry of a numbering candidate list of the heading pass.
class XELImportNumItem {
 public:
  XEL_IMPORT_POOLED(XELImportNumItem);
  XELImportNumItem() = default;
  XELImportNumItem(const XELImportNumItem&) = delete;
  XELImportNumItem& operator=(const XELImportNumItem&) = delete;
  ~XELImportNumItem();

  XELImportNumItem* next = nullptr;
  XELImportNumItem* prev = nullptr;
  XELImportLine* line = nullptr;
  XELImportNum* owner = nullptr;
  XELImportNumItem* chainNext = nullptr;  // the next line of a number chain
  std::int32_t number = 0;
};

// A list of numbering items, held by a pass.
class XELImportNum {
 public:
  XELImportNum() = default;
  XELImportNum(const XELImportNum&) = delete;
  XELImportNum& operator=(const XELImportNum&) = delete;
  ~XELImportNum() { Clear(); }

  // A new item at the end of the list.
  XELImportNumItem* Append();
  // Frees every item, the last first.
  void Clear();

  XELImportNumItem* first = nullptr;
  XELImportNumItem* last = nullptr;
};
