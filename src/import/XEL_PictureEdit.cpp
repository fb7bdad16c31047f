#include "XEL_PictureEdit.h"

#include <algorithm>
#include <vector>

#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_Import.h"
#include "XEL_LibraryFile.h"
#include "XEL_ParagInfo.h"
#include "XEL_ReaderBook.h"
#include "win_file.h"

namespace {

bool ReadWholeFile(const XELWideString& path, std::vector<std::uint8_t>& bytes) {
  win::FileHandle h = XELFileOpen(path, false);
  if (h == win::INVALID_HANDLE_VALUE) return false;
  win::FileSystem& fs = win::Files();
  const std::int64_t size = fs.Size(h);
  bool ok = size > 0 && size < kXELPictureFileMaxBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    ok = fs.Read(h, bytes.data(), size) == size;
  }
  fs.Close(h);
  return ok;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The table of the new stream, everything before the pictures' bytes: count
// and data offset, then per picture width, height, kind, size and name
// length before the name's units.
std::vector<std::uint8_t> PictureTable(XELImageList& pictures) {
  std::vector<std::uint8_t> table;
  Put32(table, static_cast<std::uint32_t>(pictures.count));
  Put32(table, 0);  // the data offset, known at the end
  for (XELImageListObject* p = pictures.first; p != nullptr; p = p->next) {
    const std::u16string_view name = p->name.View();
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), kXELPictureNameMax));
    Put16(table, p->width);
    Put16(table, p->height);
    table.push_back(p->kind);
    Put32(table, p->data.Size());
    Put16(table, length);
    for (std::uint32_t i = 0; i < length; ++i) Put16(table, name[i]);
  }
  const auto dataStart = static_cast<std::uint32_t>(table.size());
  for (int i = 0; i < 4; ++i) table[4 + i] = static_cast<std::uint8_t>(dataStart >> (8 * i));
  return table;
}

}  // namespace

bool XELAddPictureFile(XELImageList& pictures, const XELWideString& path, const XELPictureLimits& limits) {
  const std::uint8_t kind = XELImport::FileKindOfName(path);
  if (kind != kXELPictureJpeg && kind != kXELPicturePng && kind != kXELPictureGif && kind != kXELPictureBmp)
    return false;
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  XELImportImage record;
  record.data = bytes.data();
  record.size = static_cast<std::int32_t>(bytes.size());
  record.kind = kind;
  record.width = record.height = -1;
  const bool accepted = XELCheckPicture(record, limits);
  const std::uint8_t checkedKind = record.kind;
  const std::int32_t width = record.width, height = record.height;
  record.data = nullptr;  // the bytes are the vector's
  record.size = 0;
  if (!accepted) return false;

  XELImageListObject& entry = pictures.Append();
  entry.width = static_cast<std::uint16_t>(width);
  entry.height = static_cast<std::uint16_t>(height);
  entry.kind = checkedKind;
  entry.position = 0;
  entry.size = static_cast<std::uint32_t>(bytes.size());
  entry.name = XELExtractFileName(path);
  entry.data.Allocate(static_cast<std::uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), entry.data.Data());
  return true;
}

bool XELDeleteLastPicture(XELImageList& pictures) {
  if (pictures.last == nullptr) return false;
  delete pictures.last;
  return true;
}

bool XELSavePictures(XELReaderBook& book, std::uint8_t level, const std::function<void(std::int32_t)>& progress) {
  XELLibraryFile* record = book.record;
  if (record == nullptr || book.container == nullptr || record->missing) return false;
  XELImageList& pictures = book.pictures;

  // Every picture into memory first, while the old stream is untouched. A
  // picture that cannot be read stops the save before anything changes.
  try {
    std::int32_t i = 0;
    for (XELImageListObject* p = pictures.first; p != nullptr; p = p->next, ++i) {
      if (p->data.Size() == 0) {
        XELContainerOpenedFile* old = book.imagesStream;
        if (old == nullptr || p->size == 0 || p->position < 0 ||
            static_cast<std::uint64_t>(p->position) + p->size > old->Size())
          return false;
        p->data.Allocate(p->size);
        old->Read(p->data.Data(), static_cast<std::int32_t>(p->size), static_cast<std::int64_t>(p->position));
      }
      if (progress) progress(i);
    }
  } catch (...) {
    return false;
  }
  const std::vector<std::uint8_t> table = PictureTable(pictures);

  bool written = false;
  record->BeginUpdate(false);
  if (record->missing) return false;
  XELContainer& c = *record->container;
  if (c.ReadOnly()) {
    // A book the library only reads: nothing can change in it.
    record->EndUpdate();
    return false;
  }
  try {
    if (book.imagesStream != nullptr) {
      XELContainerOpenedFile* old = book.imagesStream;
      book.imagesStream = nullptr;
      c.CloseFile(old);
    }
    if (pictures.count == 0) {
      c.DeleteFile(kStreamImages, kBookRootFolder);
    } else {
      // Creating the stream replaces the old one; its new content comes
      // wholly from memory.
      XELContainerOpenedFile* s = c.CreateFile(kStreamImages, kBookRootFolder, level, record->securityContext);
      std::int64_t at = 0;
      s->Write(table.data(), static_cast<std::int32_t>(table.size()), at);
      at += static_cast<std::int64_t>(table.size());
      std::int32_t i = 0;
      for (XELImageListObject* p = pictures.first; p != nullptr; p = p->next, ++i) {
        s->Write(p->data.Data(), static_cast<std::int32_t>(p->data.Size()), at);
        at += p->data.Size();
        if (progress) progress(pictures.count + i);
      }
      c.CloseFile(s);
    }
    written = true;
  } catch (...) {
    written = false;
  }
  if (!written) {
    // The book file keeps its last committed state: the library takes the
    // book back without writing what is in memory.
    record->SetMissing(true);
    return false;
  }
  record->EndUpdate();
  if (record->missing) return false;

  // The pictures live in the new stream from now on.
  try {
    if (pictures.count > 0) {
      book.imagesStream = c.OpenFile(kStreamImages, kBookRootFolder, record->securityContext);
      std::uint64_t at = table.size();
      for (XELImageListObject* p = pictures.first; p != nullptr; p = p->next) {
        p->position = at;
        p->size = p->data.Size();
        at += p->size;
        p->data.Free();
      }
    }
  } catch (...) {
    // The book file is saved; the pictures stay in memory.
  }
  return true;
}
