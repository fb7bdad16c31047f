// The book open in the reader: the library record, one reference of its
// container, and the parts of the book that stay loaded while it is shown.
// The layout engine keeps most of them (the "Text" stream, the book's option
// record, both paragraph indexes, the pictures and the record of edited
// paragraphs, the bookmarks); the "Images" stream is kept here.
//
// The reader shows at most one book. Opening always closes the current one
// first; a failed opening leaves no book open and gives back every reference
// it took, without running its own release callback (that callback closes
// the book, which would re-enter the opening).
//
// This library sits above the book model, the library records and the
// renderer: the reading window owns all of them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "XELWideString.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"
#include "XEL_RenderParag.h"

class XELContainer;
class XELContainerOpenedFile;
class XELContainerSecurity;
class XELLibraryFile;
class XELLibraryFileNotify;
class XELOptions;

// What an opening came to.
enum class XELOpenBookResult : std::uint8_t {
  Opened,      // the book is open
  NotABook,    // the container could not be opened ("Err00")
  NoSecurity,  // the record holds no security object: no message
  Corrupt,     // "Text" or "Images" could not be opened ("Err01")
  LoadFailed,  // the indexes, pictures or option record failed: no message
};

// Go-to display defaults of a book without its own values.
inline constexpr std::int32_t kGoToModeDefault = 0;
inline constexpr std::int32_t kGoToPagesDefault = 100;
inline constexpr std::int32_t kGoToPageSizeDefault = 2500;
// The line's top a quarter down the view, as a 16.16 fraction.
inline constexpr std::int32_t kSubPositionDefault = 0x4000;

// The file name of a book path, without its folder. ":" is an ordinary
// character of Linux file names.
XELWideString XELBookFileName(const XELWideString& path);

class XELReaderBook {
 public:
  explicit XELReaderBook(XELRenderParag& layout);
  ~XELReaderBook();
  XELReaderBook(const XELReaderBook&) = delete;
  XELReaderBook& operator=(const XELReaderBook&) = delete;

  // Makes the record the open book: takes a container reference, registers
  // `onRelease` as the record's waiter (called when the library takes the
  // book file back), opens "Text" and "Images" and loads the indexes, the
  // pictures, the option record, the bookmarks and the edited paragraphs.
  // The caller has closed the previous book. On any result but Opened no
  // book is open and the reference is back.
  XELOpenBookResult Open(XELLibraryFile& record, std::function<void()> onRelease);
  // Gives back everything without saving; harmless when no book is open.
  void Release();
  bool IsOpen() const { return record != nullptr; }
  // The compression level of the open container; -1 without one.
  std::int32_t CompressionLevel() const;

  // The saved reading position of the option record: id 25, else the older
  // 32-bit id 1 (sign-extended), else 0; and the sub-position (id 2).
  void SavedPosition(std::int64_t& position, std::int32_t& subPosition) const;
  // The y of the line's top for a sub-position: the 16.16 fraction of the
  // view height, in 32-bit arithmetic as stored positions expect.
  static std::int32_t SubPositionY(std::int32_t subPosition, std::int32_t viewHeight);
  // Gives the engine the saved position for its next layout, when nothing
  // is laid out yet: the settings applied at the opening then lay the text
  // out at the reader's place, not at its start first.
  void PlaceFirstLayout();
  // Lays out the text at the saved position (the line's top at the
  // sub-position of the surface height) and places the lines around it.
  // Needs the engine's measurements; without them nothing is laid out.
  void GoToSavedPosition();
  // The go-to display values (ids 104, 98, 103) into the settings block.
  void ApplyGoToValues(XELOptions& settings) const;

  // Stores the reading position, the go-to display values, the book's own
  // view values (and its speed values when automatic reading ran while it
  // was open), the bookmarks and the edited paragraphs into the option record and writes it as the
  // book's "Options" stream inside an edit of the book file; sets the
  // record's percent read and last-read date. False when the book is not
  // open or the edit failed (the library has then marked the record
  // missing).
  // `percent` of -1 is computed from the position. The stream is written
  // with the library's compression level for small streams; the record
  // also takes the settings' text direction, and every changed field of
  // the record goes into the book's "PubInfo" in the same edit.
  bool SavePosition(std::int64_t position, std::int32_t subPosition, const XELOptions& settings,
                    const std::string& lastRead, std::int32_t percent = -1, std::int32_t streamLevel = 1);

  // "yyyy-mm-dd  hh:nn:ss" of the current local time.
  static std::string NowText();

  // --- State of the open book, in this order -----------------------------------
  XELLibraryFile* record = nullptr;  // not owned: the library's record
  XELWideString lastBookName;        // set by every opening attempt
  XELContainer* container = nullptr;
  bool opened = false;
  XELContainerSecurity* security = nullptr;
  XELContainerOpenedFile* textStream = nullptr;
  XELContainerOpenedFile* imagesStream = nullptr;
  std::int32_t textStart = 0;
  std::int32_t textEnd = 0;
  std::uint64_t textSize = 0;
  XELRenderParag& engine;
  XELOpt& options;               // the book's option record
  XELParagInfo& paragraphIndex;  // "Index"
  XELParagInfo& lineIndex;       // "IndexRaw"
  XELBookmark& bookmarks;
  XELImageList& pictures;
  XELOpt& edits;  // copy of the record of edited paragraphs
  bool speedMeasuring = false;
  bool autoReadUsed = false;  // automatic reading was started while the book was open

  // Loaders of the streams, public so that tests reach them with odd data.
  static void LoadIndex(XELContainerOpenedFile& stream, XELParagInfo& list);
  static void LoadPictures(XELContainerOpenedFile& stream, XELImageList& list);
  static void TakeBookmarks(XELOpt& options, XELBookmark& bookmarks);

 private:
  // Gives the reference back without calling the waiter of this opening.
  void DropReference();
  XELLibraryFileNotify* waiter_ = nullptr;
  XELLibraryFile* referenced_ = nullptr;  // the record whose reference we hold
};
