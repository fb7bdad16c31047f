/*
 * Copies a list of books into one folder under names built from the library's template options,
 * and leaves a collection database beside them if the folder had none. Each book is named, copied
 * and, on success, added to the database writer; a failed one is listed in the result and the loop
 * goes on. The database is written once, after the last book.
 */
#include "XEL_LibraryCopy.h"

#include <cstdio>

#include "XEL_CollectionDatabase.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_Timing.h"
#include "platform/win/win_text.h"

namespace {

constexpr std::int32_t kCopyBufferBits = 18;

void RemoveFile(const XELWideString& path) {
  std::remove(win::Utf16ToUtf8(path.View()).c_str());
}

}  // namespace

XELCopyBooksResult XELCopyBooksToFolder(
    XELLibrary& library, const std::vector<XELLibraryFile*>& books, const XELWideString& folder,
    const std::function<std::int32_t(XELLibraryFile& book, const XELWideString& target)>& copy,
    const std::function<void(std::int32_t done)>& progress) {
  XELCopyBooksResult result;
  const XELWideString into = XELIncludeTrailingBackslash(folder);
  const XELOpt& o = library.options;
  const XELWideString nameTemplate = o.GetText(XELLibrary::kOptionNameTemplate, XELWideString(u"%A - %T - %F"));
  const std::int32_t maximum = o.GetInt(XELLibrary::kOptionNameLength, 128);
  const bool transliterate = o.GetBool(XELLibrary::kOptionTransliterate, false);
  const bool underscores = o.GetBool(XELLibrary::kOptionUnderscores, false);
  const XELWideString database(std::u16string(into.View()) + u"Global.cfg");
  // Decided before the first copy, so an existing database is left as it is.
  const bool writeDatabase = !XELFileExists(database);
  XELCollectionDatabaseWriter writer;
  std::int32_t done = 0;
  for (XELLibraryFile* book : books) {
    const XELWideString target =
        book->MakeFileNameFromTemplate(into, XELWideString(u".qlb"), underscores, transliterate, maximum, nameTemplate);
    // An empty name counts as a failure at once, without a copy attempt; -1 means that the copy is
    // still to be made.
    std::int32_t code = target.IsEmpty() ? 2 : -1;
    if (code < 0) code = copy ? copy(*book, target) : XELCopyFile(book->path, target, kCopyBufferBits);
    if (code != 0) {
      if (!target.IsEmpty()) RemoveFile(target);
      result.failed.push_back(book);
    } else {
      ++result.copied;
      if (writeDatabase) {
        XELOpt& record = writer.Add(*book, XELExtractFileName(target));
        std::uint32_t sizeLow = 0, sizeHigh = 0, createdLow = 0, createdHigh = 0, writtenLow = 0, writtenHigh = 0;
        // Size and times are read from the copy, not the source, so the record describes the file
        // lying beside the database.
        if (XELGetFileInfo(target, sizeLow, sizeHigh, createdLow, createdHigh, writtenLow, writtenHigh) != 0) {
          record.SetUInt(kPubInfoSizeLow, sizeLow);
          record.SetUInt(kPubInfoSizeHigh, sizeHigh);
          record.SetUInt(kPubInfoCreatedLow, createdLow);
          record.SetUInt(kPubInfoCreatedHigh, createdHigh);
          record.SetUInt(kPubInfoWrittenLow, writtenLow);
          record.SetUInt(kPubInfoWrittenHigh, writtenHigh);
        }
      }
    }
    // Failed books count as done too.
    if (progress) progress(++done);
  }
  if (writeDatabase && writer.Count() > 0) {
    try {
      writer.Write(database);
      result.databaseWritten = true;
    } catch (const XELCollectionDatabaseError&) {
      // The copies stay in place; only the flag reports the failure.
      result.databaseError = true;
    }
  }
  return result;
}
