// Rewriting and converting books from the main window.
#include <exception>

#include "TQV_Main.h"
#include "TQV_Progress.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryResave.h"
#include "XEL_OldBookConvert.h"

namespace {
constexpr std::uint32_t kConvertCacheLimit = 1u << 22;
}

void TQV_Main::WriteBookContainer(XELLibraryFile* record, std::int32_t level, bool showProgress) {
  // Failures are reported through the record (missing) and the result.
  if (record == nullptr || level < 0 || level > 9) return;
  if (!showProgress) {
    XELWriteBookContainer(*record, static_cast<std::uint8_t>(level));
    return;
  }
  XELProgress progress(this, 256, QString::fromStdU16String(siLang1.GetText("TextConvert")));
  XELWriteBookContainer(*record, static_cast<std::uint8_t>(level),
                        [&progress](std::int32_t position) { progress.SetPosition(position); });
}

void TQV_Main::ResaveBook(XELLibraryFile* record, std::int32_t level, bool showProgress) {
  if (record == nullptr) return;
  try {
    if (Options.GetAutoScroll()) Options.SetAutoScroll(0);
    const bool wasOpen = OpenBook.record == record;
    if (wasOpen) CloseBook();
    WriteBookContainer(record, level, showProgress);
    if (wasOpen) OpenLibraryBook(record);
  } catch (const std::exception&) {
    // Nothing is reported: the book file is as it was or marked missing.
  }
}

std::int64_t TQV_Main::ConvertOldBook(const XELWideString& oldPath, XELWideString& newPath) {
  const std::int32_t level = Library != nullptr ? Library->CompressionLevel() : 1;
  return XELConvertOldBook(oldPath, newPath, static_cast<std::uint8_t>(level), kConvertCacheLimit);
}
