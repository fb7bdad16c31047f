// The library's record of one book file (a .qlb container): what the library
// window shows of a book without opening it, the same values as stored in the
// book's "PubInfo" stream and in the configuration, and, while the book is in
// use, its reference-counted open container.
//
// Where the operations live:
//   XEL_LibraryFile.cpp    construction and destruction, the stored record
//                          (ToPubInfo, FromPubInfo), value texts, setters,
//                          author forms and preview lines
//   XEL_LibraryEdit.cpp    the edit protocol (BeginUpdate, EndUpdate,
//                          SavePubInfo), SetMissing, RenameFile,
//                          RefreshFileInfo, leftover working copies
//   XEL_LibraryIndex.cpp   filing in the author and category indexes
//   XEL_LibraryBook.cpp    opening the book and counting its references
//                          (OpenContainer, AddRef, PrepareRead, Release):
//                          the edit protocol stands on them, so they came
//                          with it
//   XEL_LibraryStreams.cpp reading and writing book streams
//                          (ReadStreamRecord, WritePubInfo, ReadParagraphText,
//                          ReadFirstParagraphs), with the text-atom reader
//   XEL_LibraryName.cpp    file names from the name template (ExpandTemplate,
//                          CutField, MakeUniquePath, MakeFileNameFromTemplate,
//                          MakeOutputFileName, RenameByTemplate)
//   XEL_LibraryDetect.cpp  author and title detection from the preview
//                          lines, the name-shape test and shared paragraphs
//   XEL_LibrarySurname.cpp surname marks and author propagation
//
// Texts are XELWideString (empty = null); the 8-bit texts (dates, sizes,
// counts) are XELAnsiText (a word each) in the ANSI code page. File times
// are FILETIME values (100 ns since 1601 UTC).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "XELAnsiText.h"
#include "XELWideString.h"
#include "XEL_LibraryLists.h"
#include "platform/win/win_file.h"

class XELContainer;
class XELContainerOpenedFile;
class XELContainerSecurity;
class XELLibrary;
class XELLibraryCacheFile;
class XELLibraryCollection;
class XELLibraryIndexItem;
class XELOpt;

// Ids of the stored record ("PubInfo" stream, configuration subtree 2311).
enum XELPubInfoId : std::uint32_t {
  kPubInfoSizeLow = 0,
  kPubInfoSizeHigh = 1,
  kPubInfoCreatedLow = 2,
  kPubInfoCreatedHigh = 3,
  kPubInfoWrittenLow = 4,
  kPubInfoWrittenHigh = 5,
  kPubInfoFileName = 32,
  kPubInfoAuthor = 33,
  kPubInfoTitle = 34,
  kPubInfoCategory = 35,
  kPubInfoLanguage = 36,
  kPubInfoComments = 37,
  kPubInfoCreatedBy = 38,
  kPubInfoSeries = 39,
  kPubInfoHasOriginal = 40,
  kPubInfoFileSizeText = 48,
  kPubInfoLetterCount = 49,
  kPubInfoSourceDate = 50,
  kPubInfoImportDate = 51,
  kPubInfoLastAccess = 52,
  kPubInfoLastRead = 53,
  kPubInfoLastModified = 54,
  kPubInfoReadTime = 55,
  kPubInfoPercent = 64,
  kPubInfoCompression = 65,
  kPubInfoRightToLeft = 66,
  kPubInfoPreviewIndexed = 67,
  kPubInfoNoAuthorTitle = 80,
  kPubInfoPreviewLines = 96,
};

class XELLibraryFile {
 public:
  // Appends the record to the library's book list and fills it from the
  // stored record when one is given.
  XELLibraryFile(XELLibrary& library, const XELOpt* pubInfo, XELLibraryCollection* collection, std::string bookSizeText,
                 XELWideString path);
  ~XELLibraryFile();
  XELLibraryFile(const XELLibraryFile&) = delete;
  XELLibraryFile& operator=(const XELLibraryFile&) = delete;

  // --- Record (XEL_LibraryFile.cpp) ----------------------------------------
  XELWideString GetCollectionName() const;
  // The archive member's name: the text after the last " | " of fileName.
  XELWideString GetMemberName() const;
  void ClearPreviewLines();
  // The text of a grid column (ids 1-28); empty for unused ids.
  XELWideString GetColumnText(std::int32_t columnId) const;

  // Writes the record into an option node; a missing record writes nothing.
  void ToPubInfo(XELOpt& target, bool withPreviewLines);
  // Fills the record from an option node; a missing record reads nothing.
  void FromPubInfo(const XELOpt& source);
  // The child's text, or empty when absent. A text with a line longer than
  // kMaxStoredLine units is still returned whole (see the .cpp).
  static XELWideString ReadPubInfoText(const XELOpt& node, std::uint32_t id);
  static constexpr std::int32_t kMaxStoredLine = 8192;

  // Value texts.
  std::string GetNegativeTimeText() const;
  void TouchLastModified();
  void AddReadTime(std::int32_t seconds);

  // Setters: each does nothing to a missing book and sets `modified` when it
  // stores something.
  void SetAuthor(XELWideString text);
  void SetTitle(XELWideString text);
  void SetSeries(XELWideString text);
  void SplitSeries();
  void SetCategory(XELWideString text);
  void SetLanguage(XELWideString text);
  void SetComments(XELWideString text);
  void SetPercent(std::int32_t value);
  void SetCompression(std::int32_t value);
  void SetLastAccess(std::string text);
  void SetLastRead(std::string text);
  void SetReadTime(std::string text);
  // authorPlain, authorDisplay, authorSurnames, authorKey, authorMask and
  // surnamesMarked from author and the library's author format.
  void DeriveAuthorForms();
  // The author as every window, caption and export shows it: the library's
  // display form (the marks turned into its author format), never the
  // stored "&" marks.
  const XELWideString& ShownAuthor() const;
  // The author as the editors offer it: the stored lines without their marks.
  const XELWideString& EditedAuthor() const;
  // An edited author text (as EditedAuthor gives it) with the stored marks
  // put back: a line equal to a stored line without its marks becomes that
  // line; in any other line a word equal (ignoring case) to a marked word of
  // the stored text is marked again. Marks typed by the user stay.
  XELWideString RemarkAuthor(const XELWideString& edited) const;

  // Preview lines.
  bool LoadPreview();
  void BuildPreviewLines();
  void SetPreviewLines(const XELOpt& lines);
  void SetPreviewLinesIndexed(bool indexed);

  // --- Edits (XEL_LibraryEdit.cpp) ------------------------------------------
  // Every failure ends in SetMissing(true); nothing is thrown.
  void BeginUpdate(bool prepareRead);
  void EndUpdate();
  void SavePubInfo();
  void RefreshFileInfo();
  void SetMissing(bool value);
  void RenameFile(XELWideString newPath);
  // The path of the working copy of a book path (extension ".ql~").
  static XELWideString WorkingCopyPathOf(const XELWideString& bookPath);
  // A book is edited in place only when it lies in the library's books
  // folder (or the library has none set); others are opened read-only.
  bool IsWritable() const;
  // A working copy left by an interrupted edit whose book file is missing
  // becomes the book file again; true when the book file exists afterwards.
  // A working copy beside an existing book file is left alone.
  static bool RecoverWorkingCopy(const XELWideString& bookPath);

  // --- Tree indexes (XEL_LibraryIndex.cpp) -----------------------------------
  void AddToAuthorTree();
  void RemoveFromAuthorTree();
  void AddToCategoryTree();
  void RemoveFromCategoryTree();
  // The book's next node that the window shows, after the node whose view
  // node is `viewNode` (the first one when null); null when none.
  XELLibraryIndexItem* FindNextAuthorNode(const void* viewNode);
  XELLibraryIndexItem* FindNextCategoryNode(const void* viewNode);

  // The node of the library's index whose key equals `key` with case
  // ignored, or null (only the record's library is used).
  XELLibraryIndexItem* FindAuthorTreeNode(std::u16string_view key) const;
  XELLibraryIndexItem* FindAuthorNameNode(std::u16string_view key) const;
  XELLibraryIndexItem* FindSurnameNode(std::u16string_view key) const;
  XELLibraryIndexItem* FindMarkedNameWordNode(std::u16string_view key) const;
  XELLibraryIndexItem* FindNameWordNode(std::u16string_view key) const;

  // --- Container and book streams (container side) ---------------------------
  // Opens the book file into `container`; the book's security object, or
  // null (file closed, or the record marked missing).
  XELContainerSecurity* OpenContainer();
  // A new tree read from the stream, or null (the record may then be missing).
  std::unique_ptr<XELOpt> ReadStreamRecord(const std::u16string& folder, const std::u16string& name);
  // Builds and stores a first "PubInfo" record; the record, or null.
  std::unique_ptr<XELOpt> WritePubInfo();
  // Plain text of the paragraph between start and end of the "Text" stream.
  XELWideString ReadParagraphText(XELContainerOpenedFile& text, std::int32_t maximumLength, std::uint64_t end,
                                  std::uint64_t start);
  void AddRef();
  // Registers an optional waiter, called when the container is finally released.
  void PrepareRead(XELLibraryFileNotify::Callback callback);
  void Release();
  // Texts of the first `count` paragraphs as children 0, 1, 2 ..., or null.
  std::unique_ptr<XELOpt> ReadFirstParagraphs(std::int32_t count, std::int32_t maximumLength);

  // --- File names from the template (XEL_LibraryName.cpp) ---------------------
  XELWideString ExpandTemplate(const XELWideString& nameTemplate, std::int32_t fieldLimit, bool underscores,
                               bool transliterate) const;
  static XELWideString CutField(std::int32_t limit, const XELWideString& text);
  XELWideString MakeUniquePath(const XELWideString& folder, const XELWideString& extension, bool underscores,
                               bool transliterate, std::int32_t fieldLimit, const XELWideString& nameTemplate) const;
  XELWideString MakeFileNameFromTemplate(const XELWideString& folder, const XELWideString& extension, bool underscores,
                                         bool transliterate, std::int32_t maximumLength,
                                         const XELWideString& nameTemplate) const;
  XELWideString MakeOutputFileName(const XELWideString& folder, const XELWideString& nameTemplate, bool underscores,
                                   bool transliterate, std::int32_t fieldLimit) const;
  void RenameByTemplate();

  // --- Author and title detection (XEL_LibraryDetect.cpp) ----------------------
  // Guesses author and title of a book without either from its preview
  // lines and the author names the library knows; shows its progress under
  // the caption. Changes go through the setters and leave `modified` set for
  // the caller to save.
  void DetectAuthorTitle(const XELWideString& caption);
  // The known author name that starts the line, or empty.
  XELWideString FindAuthorPrefix(std::u16string_view line);
  // Leading units the text shares with its nearest known author names.
  std::int32_t AuthorMatchLength(std::u16string_view text);
  // The known author name of a line typed "D o e  J o h n", or empty.
  XELWideString FindLetterSpacedAuthor(std::u16string_view line);
  void ApplyAuthorCandidate(const XELWideString& candidate, const XELWideString& line);
  // "Author. Title" into author and title: false when both were set, true
  // when the text could not be split (nothing changed then).
  bool SetAuthorTitleFromText(const XELWideString& text);
  void RenameIfModified();
  // The shape test: one preview line written "SURNAME Name" names the
  // author; true when it gave the book an author.
  bool DetectAuthorByCapitals();
  // Two unnamed books that share a name-shaped paragraph followed by two
  // different titles: the paragraph is their author.
  void DetectFromSharedParagraph(XELLibraryFile& other);
  bool IsSharedAuthorParagraph(const XELLibraryTextItem& mine, const XELLibraryTextItem& theirs) const;

  // --- Surname marks and author propagation (XEL_LibrarySurname.cpp) --------
  // Adds "&" marks to the unmarked author lines from the library's surname
  // and name-word indexes; marked lines are never changed.
  void DetectAuthorSurname();
  // Gives this book's author to unnamed books whose preview starts with it,
  // and its surname marks to books holding the same names unmarked.
  void PropagateAuthor();
  // Lines of `other`'s author that equal this book's marked lines without
  // their marks (position by position) take the marked form.
  void CopySurnameMarks(XELLibraryFile& other);

  // --- Fields, in this order ---------------------------------------------------
  std::vector<std::unique_ptr<XELLibraryFullItem>> previewLines;  // entries may be null
  std::uint64_t fileSize = 0;
  std::uint64_t createdTime = 0;
  std::uint64_t writtenTime = 0;
  std::int32_t seriesNumber = 0;
  std::int32_t hasOriginal = 0;
  // The stored record's texts, one block for the fields below that
  // FromPubInfo fills (declared first so that it outlives them).
  XELTextBlock storedTexts;
  XELWideString path;
  XELWideString workingCopyPath;
  XELWideString fileName;
  XELWideString author;
  XELWideString authorPlain;
  XELWideString authorDisplay;
  XELWideString authorSurnames;
  XELWideString authorKey;
  XELAnsiText authorMask;
  XELWideString title;
  XELWideString category;
  XELWideString language;
  XELWideString comments;
  XELWideString createdBy;
  XELWideString series;
  XELWideString seriesName;
  XELWideString seriesNumberText;
  XELAnsiText fileSizeText;
  XELAnsiText letterCountText;
  XELAnsiText bookSizeText;
  XELAnsiText sourceDateText;
  XELAnsiText importDateText;
  XELAnsiText lastAccessText;
  XELAnsiText lastReadText;
  XELAnsiText lastModifiedText;
  XELAnsiText readTimeText;
  XELLibraryCollection* collection = nullptr;
  std::int32_t percent = 0;
  std::int32_t compression = 0;
  XELLibrary* library = nullptr;
  XELLibraryFile* nextBook = nullptr;
  XELLibraryFile* prevBook = nullptr;
  XELLibraryFile* nextShown = nullptr;
  XELLibraryFile* prevShown = nullptr;
  // Made by the first PrepareRead that registers a waiter: most records are
  // never opened, and the list's head is several words.
  std::unique_ptr<XELLibraryFileWaiters> waiters;
  XELLibraryCacheFile* cacheEntry = nullptr;
  std::int32_t row = -1;
  std::int32_t duplicateGroup = 0;
  std::int32_t openCount = 0;
  std::int32_t previewLineCount = 0;  // always previewLines.size()
  std::unique_ptr<XELContainer> container;
  XELContainerSecurity* securityContext = nullptr;  // owned by the container
  bool readPrepared = false;                        // PrepareRead ran for this opening

  bool noAuthorTitle = false;
  bool modified = false;
  bool deleteMark = false;
  std::uint8_t found = 0;  // content search: 0 not searched yet, 1 not found, 2 found
  bool rightToLeft = false;
  bool missing = false;
  bool listed = false;
  bool selected = false;
  bool inAuthorTree = false;
  bool inCategoryTree = false;
  bool workingCopy = false;
  bool seriesNumberValid = false;
  bool surnamesMarked = false;
  bool previewIndexed = false;
  bool workMark = false;
  bool marked = false;

  static void* operator new(std::size_t size);
  static void operator delete(void* block);

 private:
  // Puts the working copy in place of the book file; false when any step
  // failed (the working copy is then still there).
  bool CommitWorkingCopy();
  // The book file opened for reading and writing, permissions untouched.
  static win::FileHandle OpenForWriting(const XELWideString& bookPath);
  // Lets the open container write (a new handle for writing under it); false
  // when the file cannot be written, the container then stays read-only.
  bool MakeWritable();
  bool openForEdit_ = false;  // the next opening is for an edit
  bool savedInEdit_ = false;  // SavePubInfo wrote during the open edit
  XELWideString ownPath_;     // the book file that the open working-copy edit replaces
};
