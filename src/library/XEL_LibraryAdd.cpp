// Adding a book file to the main collection. Kept apart from the rest of the
// library because it stands on the book-stream operations of the record
// (reading and writing the "PubInfo" stream).
#include "XEL_BookStreams.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"

XELLibraryFile* XELLibrary::AddBookFile(const XELWideString& bookPath) {
  // A book whose edit was cut off before its file came back is restored first.
  XELLibraryFile::RecoverWorkingCopy(bookPath);
  std::int64_t size = XELGetFileSize(bookPath);
  auto* book = new XELLibraryFile(*this, nullptr, firstCollection, std::to_string(size), bookPath);
  LoadRecordFromBook(*book);
  return book;
}

void XELLibrary::LoadRecordFromBook(XELLibraryFile& book) {
  bool referenced = false;
  try {
    book.AddRef();
    referenced = true;
    std::unique_ptr<XELOpt> record =
        book.ReadStreamRecord(std::u16string(kBookRootFolder), std::u16string(kStreamPubInfo));
    if (record == nullptr) {
      book.PrepareRead({});
      record = book.WritePubInfo();
    }
    if (record == nullptr) throw 1;
    book.FromPubInfo(*record);
    record.reset();
    referenced = false;
    book.Release();
  } catch (...) {
    book.SetMissing(true);
    if (referenced) book.Release();
  }
}
